// PNG fixtures made at test time with libpng: any colour type, depth and interlace.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Sample {
    uint16_t c[4]; /* grey, grey+alpha, RGB or RGBA samples, or an index, at the file's depth */
};

struct PngPicture {
    int w = 1, h = 1;
    int type = 3;  /* PNG_COLOR_TYPE_*: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA */
    int depth = 8; /* bits a sample */
    bool interlaced = false;
    std::vector<uint8_t> plte; /* r, g, b ... for type 3 */
    std::vector<uint8_t> trns; /* alpha per index, for type 3 */
    int bkgd = -1;             /* bKGD: an index, or a grey value; -1 for none */
    std::function<Sample(int, int)> pixel;
};

std::vector<uint8_t> make_png(const PngPicture &p);
// A 12 x 10 indexed picture of 16 colours of its own, entry 0 white, pixel (x, y) index
// (x + 3y) % 16: what the windows and terminals must show exactly.
PngPicture own_sixteen_colours();
bool write_file(const std::string &path, const std::vector<uint8_t> &bytes);
std::vector<uint8_t> read_file(const std::string &path);

// An indexed picture read back: its size, indices, palette and bKGD index (-1 if none).
struct Indexed {
    int w = 0, h = 0, depth = 0, type = -1, bkgd = -1;
    std::vector<uint8_t> index; /* [y * w + x] */
    std::vector<uint8_t> plte;
    std::vector<uint8_t> trns; /* tRNS as the file has it, empty without */
};
bool read_indexed(const std::vector<uint8_t> &png, Indexed &out);
// Any PNG decoded by libpng's simplified reader to 8-bit RGBA, [4 * (y * w + x)].
bool read_rgba(const std::vector<uint8_t> &png, int &w, int &h, std::vector<uint8_t> &rgba);
