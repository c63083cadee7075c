// The PNG reader on its own and through a run: where it stops reading, the sizes it takes
// and refuses, the background index, transparency, and Adam7 pictures pixel for pixel.
#include <cstring>
#include <string>
#include <vector>
#include <zlib.h>

#include "../param_name.h"
#include "core/state.h"
#include "file/file.h"
#include "png_bomb.h"
#include "png_fixture.h"
#include "run_fixture.h"

namespace {

uint32_t be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
void set32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (24 - 8 * i));
}

// The offset of each chunk of a PNG, in order.
std::vector<size_t> chunks(const std::vector<uint8_t> &png) {
    std::vector<size_t> at;
    for (size_t i = 8; i + 12 <= png.size(); i += 12 + be32(&png[i])) at.push_back(i);
    return at;
}
void fix_crc(std::vector<uint8_t> &png, size_t chunk) {
    uint32_t len = be32(&png[chunk]);
    set32(&png[chunk + 8 + len], uint32_t(crc32(0, &png[chunk + 4], len + 4)));
}
std::vector<uint8_t> chunk(const char *type, std::vector<uint8_t> data) {
    std::vector<uint8_t> c(8);
    set32(c.data(), uint32_t(data.size()));
    std::memcpy(&c[4], type, 4);
    c.insert(c.end(), data.begin(), data.end());
    c.resize(c.size() + 4);
    fix_crc(c, 0);
    return c;
}

// The editor's palette as a PNG's PLTE, its first n entries.
std::vector<uint8_t> editor_plte(int n = 256) {
    file_screen_palette();
    std::vector<uint8_t> p;
    for (int i = 0; i < n; i++) p.insert(p.end(), file_rgb[i], file_rgb[i] + 3);
    return p;
}

class PngRead : public Clean {
  protected:
    void SetUp() override {
        Clean::SetUp();
        file_screen_palette();
    }
};

// A 100 x 100 picture whose deflate stream goes on with 64 MiB of zeros after its rows:
// the reader hands libpng at most one piece past the IDAT that holds the rows, and the rest
// is only checked.
TEST_F(PngRead, StopsWhereTheImageEnds) {
    PngBomb b = make_png_bomb(100, 100, 64);
    ASSERT_GT(b.bytes.size(), b.image_end + 10 * FILE_PNG_PIECE);
    ASSERT_EQ(file_read_png(b.bytes.data(), b.bytes.size()), nullptr);
    EXPECT_EQ(file_width, 100);
    EXPECT_EQ(file_height, 100);
    EXPECT_LE(file_png_used, b.image_end + FILE_PNG_PIECE);
    EXPECT_GE(file_png_used, b.image_end - 4); /* the rows, all but the IDAT's CRC */
    for (int x = 0; x < 100; x++)
        for (int y = 0; y < 100; y++) ASSERT_EQ(file_pixels[x][y], 0) << x << "," << y;
}

// What follows the image is still checked, though not inflated.
struct Tail {
    const char *name;
    const char *reason; /* null: accepted */
};
void PrintTo(const Tail &t, std::ostream *os) {
    *os << t.name;
}
class AfterTheImage : public PngRead, public ::testing::WithParamInterface<Tail> {};

TEST_P(AfterTheImage, IsCheckedUpToIEND) {
    PngBomb b = make_png_bomb(10, 10, 8);
    std::vector<uint8_t> &png = b.bytes;
    std::vector<size_t> at = chunks(png);
    size_t last_idat = at[at.size() - 2], iend = at.back();
    std::string name = GetParam().name;
    if (name == "crc_of_the_last_idat") png[last_idat + 9] ^= 0x40;
    if (name == "crc_of_an_idat_after") png[at[3] + 100] ^= 1; /* IHDR PLTE IDAT IDAT ... */
    if (name == "no_iend") png.resize(iend);
    if (name == "half_an_iend") png.resize(iend + 6);
    auto insert = [&](const char *type, bool good_crc) {
        std::vector<uint8_t> c = chunk(type, {1, 2, 3});
        if (!good_crc) c.back() ^= 1;
        png.insert(png.begin() + long(iend), c.begin(), c.end());
    };
    if (name == "critical_unknown") insert("QXYZ", true);
    if (name == "palette_after") insert("PLTE", true);
    if (name == "ancillary_with_a_bad_crc") insert("tEXt", false);
    if (name == "ancillary") insert("tIME", true);
    if (name == "idat_after_another_chunk") {
        iend = last_idat;
        insert("tIME", true);
    }
    if (name == "length_past_the_end") set32(&png[last_idat], 0x10000);
    if (name == "length_over_2_31") set32(&png[last_idat], 0x80000000u);
    const char *why = file_read_png(png.data(), png.size());
    if (GetParam().reason)
        EXPECT_STREQ(why, GetParam().reason);
    else
        EXPECT_EQ(why, nullptr) << why;
    EXPECT_LT(file_png_used, b.image_end + FILE_PNG_PIECE); /* all of it past libpng */
}

INSTANTIATE_TEST_SUITE_P(
    Tails, AfterTheImage,
    ::testing::Values(Tail{"intact", nullptr}, Tail{"crc_of_the_last_idat", "corrupt PNG"},
                      Tail{"crc_of_an_idat_after", "corrupt PNG"}, Tail{"no_iend", "truncated"},
                      Tail{"half_an_iend", "truncated"}, Tail{"critical_unknown", "corrupt PNG"},
                      Tail{"palette_after", "corrupt PNG"},
                      Tail{"ancillary_with_a_bad_crc", nullptr}, Tail{"ancillary", nullptr},
                      Tail{"idat_after_another_chunk", "corrupt PNG"},
                      Tail{"length_past_the_end", "truncated"},
                      Tail{"length_over_2_31", "corrupt PNG"}),
    [](const auto &info) { return std::string(info.param.name); });

// A file that is all there, IEND included, but whose image data ends before the rows do
// (the header says 20 rows, the stream holds 10): corrupt, not truncated.
TEST_F(PngRead, ImageDataEndingBeforeTheRowsIsCorrupt) {
    PngBomb b = make_png_bomb(10, 10, 0);
    set32(&b.bytes[20], 20);
    fix_crc(b.bytes, 8);
    EXPECT_STREQ(file_read_png(b.bytes.data(), b.bytes.size()), "corrupt PNG");
    b.bytes.resize(b.bytes.size() - 12); /* and without IEND: it may yet come */
    EXPECT_STREQ(file_read_png(b.bytes.data(), b.bytes.size()), "truncated");
}

// A picture of w x h: every index of the editor's palette in turn, 8 bits a pixel.
std::vector<uint8_t> indexed_picture(int w, int h) {
    PngPicture s;
    s.w = w, s.h = h, s.plte = editor_plte();
    s.pixel = [](int x, int y) { return Sample{{uint16_t((x * 3 + y * 7) & 255)}}; };
    return make_png(s);
}

// Sizes said in IHDR; beyond what libpng takes too, the size and the limit are said.
struct Size {
    uint32_t w, h;
    const char *reason; /* null: accepted */
};
void PrintTo(const Size &s, std::ostream *os) {
    *os << s.w << "x" << s.h;
}
class Sizes : public PngRead, public ::testing::WithParamInterface<Size> {};

TEST_P(Sizes, UpTo100ASide) {
    const Size &c = GetParam();
    std::vector<uint8_t> png;
    if (c.w && c.h && c.w <= 101 && c.h <= 101) {
        png = indexed_picture(int(c.w), int(c.h)); /* a real picture of that size */
    } else {
        png = indexed_picture(5, 5); /* its header says otherwise */
        set32(&png[16], c.w), set32(&png[20], c.h);
        fix_crc(png, 8);
    }
    const char *why = file_read_png(png.data(), png.size());
    if (c.reason) {
        EXPECT_STREQ(why, c.reason);
        return;
    }
    ASSERT_EQ(why, nullptr) << why;
    ASSERT_EQ(file_width, int(c.w));
    ASSERT_EQ(file_height, int(c.h));
    for (int x = 0; x < file_width; x++)
        for (int y = 0; y < file_height; y++)
            ASSERT_EQ(file_pixels[x][y], (x * 3 + y * 7) & 255) << x << "," << y;
    EXPECT_EQ(file_recoloured, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Header, Sizes,
    ::testing::Values(
        Size{100, 100, nullptr}, Size{100, 1, nullptr}, Size{1, 100, nullptr},
        Size{101, 100, "101 x 100 pixels is larger than a glyph (at most 100 x 100)"},
        Size{100, 101, "100 x 101 pixels is larger than a glyph (at most 100 x 100)"},
        Size{2147483647u, 1, "2147483647 x 1 pixels is larger than a glyph (at most 100 x 100)"},
        Size{2147483648u, 1, "2147483648 x 1 pixels is larger than a glyph (at most 100 x 100)"},
        Size{3, 4294967295u, "3 x 4294967295 pixels is larger than a glyph (at most 100 x 100)"},
        Size{1000000, 1000000,
             "1000000 x 1000000 pixels is larger than a glyph (at most 100 x 100)"},
        Size{0, 5, "corrupt PNG"}, Size{0, 200, "corrupt PNG"}),
    [](const auto &info) {
        return std::to_string(info.param.w) + "x" + std::to_string(info.param.h);
    });

// --size takes 100 a side and refuses 101, either way.
struct SizeOption {
    const char *size;
    int status, w, h;
};
void PrintTo(const SizeOption &s, std::ostream *os) {
    *os << s.size;
}
class SizeOptions : public CommandLineRun, public ::testing::WithParamInterface<SizeOption> {};

TEST_P(SizeOptions, Take1To100ASide) {
    const SizeOption &c = GetParam();
    script_keys("q");
    EXPECT_EQ(run({"-s", c.size, path("new.png")}), c.status);
    Indexed back;
    bool made = read_indexed(read_file(path("new.png")), back);
    if (c.status != 0) {
        EXPECT_FALSE(made);
        EXPECT_FALSE(script_window_open());
        return;
    }
    ASSERT_TRUE(made);
    EXPECT_EQ(font_sizeX, c.w);
    EXPECT_EQ(font_sizeY, c.h);
    EXPECT_EQ(back.w, c.w);
    EXPECT_EQ(back.h, c.h);
}

INSTANTIATE_TEST_SUITE_P(Option, SizeOptions,
                         ::testing::Values(SizeOption{"100x100", 0, 100, 100},
                                           SizeOption{"1x100", 0, 1, 100},
                                           SizeOption{"100x1", 0, 100, 1},
                                           SizeOption{"101x100", 2, 0, 0},
                                           SizeOption{"100x101", 2, 0, 0}),
                         [](const auto &info) { return param_name(info.index, info.param.size); });

// An index whose colour another, lower index shares.
int shared_index() {
    file_screen_palette();
    for (int i = 255; i > 0; i--)
        for (int j = 0; j < i; j++)
            if (std::memcmp(file_rgb[i], file_rgb[j], 3) == 0) return i;
    return -1;
}

// bKGD names the background by index, kept as the file has it, even where a lower index
// has that colour too.
TEST_F(PngRead, TheBackgroundKeepsTheFilesIndex) {
    int i = shared_index();
    ASSERT_GT(i, 0);
    int lower = 0;
    while (std::memcmp(file_rgb[lower], file_rgb[i], 3) != 0) lower++;
    PngPicture s;
    s.w = 2, s.h = 1, s.plte = editor_plte(), s.bkgd = i;
    s.pixel = [i](int x, int) { return Sample{{uint16_t(x ? i : 1)}}; };
    std::vector<uint8_t> png = make_png(s);
    ASSERT_EQ(file_read_png(png.data(), png.size()), nullptr);
    EXPECT_EQ(file_background, i);
    EXPECT_EQ(file_pixels[1][0], i);
    EXPECT_EQ(file_recoloured, 0);

    int other = i == 255 ? 254 : i + 1; /* the file gives index other the colour of i */
    ASSERT_NE(std::memcmp(file_rgb[other], file_rgb[i], 3), 0);
    s.plte = editor_plte();
    std::memcpy(&s.plte[size_t(3 * other)], file_rgb[i], 3);
    s.bkgd = other;
    png = make_png(s);
    ASSERT_EQ(file_read_png(png.data(), png.size()), nullptr);
    EXPECT_EQ(file_background, other);
    EXPECT_NE(file_background, lower);
}

// Every alpha is kept as the glyph palette's tRNS, however low: only alpha 0 is transparent,
// and 16-bit alphas keep 1 to 254 for what is neither (so 1 of 65535 is 1, not 0).
struct Alpha {
    const char *name;
    int type, depth;
};
void PrintTo(const Alpha &a, std::ostream *os) {
    *os << a.name;
}
class Transparency : public PngRead, public ::testing::WithParamInterface<Alpha> {};

TEST_P(Transparency, EachAlphaIsKept) {
    const Alpha &c = GetParam();
    const int alphas[] = {0, 1, 64, 127, 128, 254, 255};
    const int alphas16[] = {0, 1, 128, 255, 32767, 65534, 65535}; /* 16-bit: as low as 1 */
    const int kept16[] = {0, 1, 1, 1, 127, 254, 255};             /* ... at 8 bits */
    const int index16[] = {0, 1, 1, 1, 2, 3, 4}; /* the same 8-bit alpha, the same entry */
    const int n = 7, colour = 12;                /* light red in the editor's palette */
    int top = (1 << c.depth) - 1;
    auto at_depth = [top](int v8) { return uint16_t(v8 * top / 255); };
    PngPicture s;
    s.w = n, s.h = 1, s.type = c.type, s.depth = c.depth;
    s.bkgd = 9;              /* an index (type 3) or a grey */
    bool own = c.depth == 4; /* indexed, each index the editor's own colour */
    if (c.type == 3) {
        s.plte = editor_plte(own ? 16 : 256);
        for (int a : alphas) s.trns.push_back(uint8_t(a));
        if (!own)
            for (int k = 0; k < n; k++) std::memcpy(&s.plte[size_t(3 * k)], file_rgb[colour], 3);
        s.bkgd = 9;
    }
    s.pixel = [&](int x, int) {
        const uint8_t *rgb = file_rgb[colour];
        int a = c.depth == 16 ? alphas16[x] : alphas[x] * top / 255;
        if (c.type == 3) return Sample{{uint16_t(x)}};
        if (c.type == 4) return Sample{{at_depth(rgb[0]), uint16_t(a)}};
        return Sample{{at_depth(rgb[0]), at_depth(rgb[1]), at_depth(rgb[2]), uint16_t(a)}};
    };
    if (c.type == 4) s.bkgd = 9 * top / 255;
    std::vector<uint8_t> png = make_png(s);
    ASSERT_EQ(file_read_png(png.data(), png.size()), nullptr);
    if (c.type == 3) {
        EXPECT_EQ(file_background, 9);
    }
    const uint8_t *rgb = file_rgb[colour];
    for (int x = 0; x < n; x++) {
        int i = file_pixels[x][0], a = c.depth == 16 ? kept16[x] : alphas[x];
        EXPECT_EQ(i, c.depth == 16 ? index16[x] : x) << "alpha " << alphas[x];
        EXPECT_EQ(i < file_alpha_n ? file_alpha[i] : 255, a) << "alpha " << alphas[x];
        if (a == 0) continue;
        const uint8_t *own_rgb = own ? file_rgb[x] : rgb;
        int want[3] = {own_rgb[0], c.type == 4 ? rgb[0] : own_rgb[1],
                       c.type == 4 ? rgb[0] : own_rgb[2]};
        for (int k = 0; k < 3; k++) EXPECT_EQ(file_colours[i][k], want[k]) << x;
    }
    EXPECT_EQ(file_recoloured, 0);
}

INSTANTIATE_TEST_SUITE_P(Alphas, Transparency,
                         ::testing::Values(Alpha{"indexed", 3, 8},
                                           Alpha{"indexed_in_the_editors_colours", 3, 4},
                                           Alpha{"rgba8", 6, 8}, Alpha{"rgba16", 6, 16},
                                           Alpha{"grey_alpha16", 4, 16},
                                           Alpha{"grey_alpha8", 4, 8}),
                         [](const auto &info) { return std::string(info.param.name); });

// Adam7: the pass each pixel is in.
int pass_of(int x, int y) {
    if (y % 8 == 0 && x % 8 == 0) return 0;
    if (y % 8 == 0 && x % 8 == 4) return 1;
    if (y % 8 == 4 && x % 4 == 0) return 2;
    if (y % 4 == 0 && x % 4 == 2) return 3;
    if (y % 4 == 2 && x % 2 == 0) return 4;
    if (y % 2 == 0) return 5;
    return 6;
}

struct Interlace {
    int type, depth, w, h;
};
void PrintTo(const Interlace &c, std::ostream *os) {
    *os << "type" << c.type << "_" << c.depth << "bit_" << c.w << "x" << c.h;
}
class Interlaced : public PngRead, public ::testing::WithParamInterface<Interlace> {};

// The same picture with Adam7 and without: the same glyph, pixel for pixel. Each sample
// mixes its pass into it, so a pass lost, repeated or laid in the wrong place shows.
TEST_P(Interlaced, ReadsAsTheSamePictureNotInterlaced) {
    const Interlace &c = GetParam();
    int top = (1 << c.depth) - 1;
    PngPicture s;
    s.w = c.w, s.h = c.h, s.type = c.type, s.depth = c.depth;
    if (c.type == 3) s.plte = editor_plte(1 << c.depth);
    s.pixel = [&](int x, int y) {
        Sample v;
        for (int k = 0; k < 4; k++) {
            uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^
                         uint32_t(pass_of(x, y) + 1) * 83492791u ^ uint32_t(k) * 2654435761u;
            h ^= h >> 13, h *= 0x5bd1e995, h ^= h >> 15;
            v.c[k] = uint16_t(h % uint32_t(top + 1));
        }
        return v;
    };
    std::vector<uint8_t> plain = make_png(s);
    s.interlaced = true;
    std::vector<uint8_t> adam7 = make_png(s);
    ASSERT_EQ(adam7[28], 1); /* IHDR's interlace method */
    ASSERT_EQ(file_read_png(plain.data(), plain.size()), nullptr);
    uint8_t want[100][100];
    std::memcpy(want, file_pixels, sizeof want);
    long recoloured = file_recoloured;
    int background = file_background;
    // Sound only if the passes differ: some pixel of every later pass unlike its block's
    // first pixel, which a reader showing pass 0 alone would spread over the block.
    for (int p = 1; p < 7; p++) {
        bool in = false, differs = false;
        for (int x = 0; x < c.w; x++)
            for (int y = 0; y < c.h; y++)
                if (pass_of(x, y) == p) in = true, differs |= want[x][y] != want[x & ~7][y & ~7];
        if (in && c.w * c.h > 16) {
            EXPECT_TRUE(differs) << "pass " << p;
        }
    }
    ASSERT_EQ(file_read_png(adam7.data(), adam7.size()), nullptr);
    ASSERT_EQ(file_width, c.w);
    ASSERT_EQ(file_height, c.h);
    for (int x = 0; x < c.w; x++)
        for (int y = 0; y < c.h; y++)
            ASSERT_EQ(file_pixels[x][y], want[x][y]) << x << "," << y << " pass " << pass_of(x, y);
    EXPECT_EQ(file_recoloured, recoloured);
    EXPECT_EQ(file_background, background);
}

std::vector<Interlace> interlace_cases() {
    const int kinds[][2] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                            {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    std::vector<Interlace> v;
    for (auto &k : kinds) v.push_back({k[0], k[1], 37, 23});
    // Sizes whose last pass is not 6, and passes with no columns or no rows.
    const int sizes[][2] = {{1, 1}, {2, 1}, {5, 1}, {1, 2}, {1, 5}, {3, 3}, {4, 9}, {100, 100}};
    for (auto &z : sizes) v.push_back({6, 8, z[0], z[1]}), v.push_back({3, 2, z[0], z[1]});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Adam7, Interlaced, ::testing::ValuesIn(interlace_cases()),
                         [](const auto &info) {
                             const Interlace &c = info.param;
                             return "type" + std::to_string(c.type) + "_" +
                                    std::to_string(c.depth) + "bit_" + std::to_string(c.w) + "x" +
                                    std::to_string(c.h);
                         });

} // namespace
