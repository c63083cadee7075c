void key_rtn() {}
