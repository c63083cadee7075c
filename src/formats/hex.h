// Unifont's .hex: one glyph a line, CODE:DIGITS, 16 pixels high, 8 to 32 wide.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/font.h"

// The first line is CODE:DIGITS (a code of 1 to 8 hex digits, then hex digits).
bool hex_detect(const uint8_t *data, size_t size);
// Reads font.bytes into font's glyphs; "" on success, else why, naming the line.
std::string hex_read(Font &font);
// The glyph's pixels (already sized) from its line's digits.
void hex_decode(const Font &font, FontGlyph &glyph);
// font.bytes with every edited glyph's digits redone in place (same length, same case).
std::vector<uint8_t> hex_write(const Font &font);
