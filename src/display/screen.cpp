void screen_make() {}
