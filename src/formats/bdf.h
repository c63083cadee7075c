// BDF 2.1 bitmap fonts: every glyph in the font's bounding box, every other line kept.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/font.h"

bool bdf_detect(const uint8_t *data, size_t size); /* STARTFONT */
// Reads font.bytes into font's glyphs, each on a grid of FONTBOUNDINGBOX (widened where its
// BBX reaches outside); "" on success, else why, naming the line.
std::string bdf_read(Font &font);
// The glyph's pixels (already sized) from its BITMAP rows.
void bdf_decode(const Font &font, FontGlyph &glyph);
// font.bytes with every edited glyph's BBX and bitmap redone: the BBX of its ink, or
// BBX 0 0 0 0 and no rows when it has none; every other line as it was.
std::vector<uint8_t> bdf_write(const Font &font);
