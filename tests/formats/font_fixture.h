// The font tests' own readers and makers, written apart from the codecs: files, gzip, a PSF
// parsed by hand, and fonts built byte by byte.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> slurp(const std::string &path); /* empty when it cannot be read */
bool spill(const std::string &path, const std::vector<uint8_t> &bytes);
std::vector<uint8_t> gunzip(const std::vector<uint8_t> &gz); /* empty when broken */
std::vector<uint8_t> gzip_of(const std::vector<uint8_t> &bytes, const char *name = nullptr,
                             uint32_t mtime = 0);
std::vector<uint8_t> bytes_of(const std::string &text);
std::string text_of(const std::vector<uint8_t> &bytes);
bool under_ci();
std::vector<std::string> console_fonts(); /* every file of /usr/share/consolefonts, sorted */

// A PSF (either version) read by hand: where its glyphs lie and its characters.
struct HandPsf {
    int version = 0;
    size_t glyphs_at = 0, count = 0, charsize = 0, rowbytes = 0;
    int width = 0, height = 0;
    bool table = false;
    std::vector<std::vector<uint32_t>> codes; /* single characters, sequences left out */
    bool ok = false;
    bool ink(const std::vector<uint8_t> &b, size_t glyph, int x, int y) const {
        return b[glyphs_at + glyph * charsize + size_t(y) * rowbytes + size_t(x) / 8] >>
                   (7 - x % 8) &
               1;
    }
    int glyph_of(uint32_t code) const; /* through the table, else the index; -1 */
};
HandPsf hand_psf(const std::vector<uint8_t> &b);

// A PSF2 of count glyphs of w x h, glyph i's pixel (x, y) ink when ink(i, x, y); a table
// from codes (one list per glyph, a 0xFE in a list written as the sequence mark) when given.
std::vector<uint8_t> make_psf2(int count, int w, int h, bool (*ink)(int, int, int),
                               const std::vector<std::vector<uint32_t>> &codes = {},
                               uint32_t headersize = 32);
void put_utf8(std::vector<uint8_t> &out, uint32_t cp);
