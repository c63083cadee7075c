// gzip around a font (Debian ships its console fonts so): bounded inflate, deflate back.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/font.h"

bool gzip_detect(const uint8_t *data, size_t size);
// Inflates every member into out, keeping the first header's fields in font; refuses more
// than limit bytes out (and stops inflating there). "" on success, else why.
std::string gzip_inflate(const uint8_t *data, size_t size, size_t limit, std::vector<uint8_t> &out,
                         Font &font);
// The first bytes it inflates to, at most n of them (as many as it can when broken).
void gzip_peek(const uint8_t *data, size_t size, size_t n, std::vector<uint8_t> &out);
// bytes as one gzip member with font's header fields, at the best compression.
std::vector<uint8_t> gzip_deflate(const std::vector<uint8_t> &bytes, const Font &font);
