// stub: replaced by the real 8x8 font
#include "display/fonts.h"
const uint8_t font8x8[96][8] = {};
