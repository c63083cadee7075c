// PSF console fonts, versions 1 and 2, with their Unicode tables.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/font.h"

bool psf1_detect(const uint8_t *data, size_t size); /* 36 04 */
bool psf2_detect(const uint8_t *data, size_t size); /* 72 b5 4a 86 */
// Reads font.bytes (either version) into font's glyphs; "" on success, else why.
std::string psf_read(Font &font);
// The glyph's pixels (already sized) from its bitmap.
void psf_decode(const Font &font, FontGlyph &glyph);
// font.bytes with every edited glyph's bitmap redone (its padding bits kept).
std::vector<uint8_t> psf_write(const Font &font);
