// stub: replaced by the real stroked font
#include "display/fonts.h"
void stroke_outtext(int, int, const char *, int, int, int, int) {}
