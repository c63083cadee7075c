// PSF fonts built byte by byte: pixels from padded rows, the Unicode tables of both
// versions with their sequences, lookup, a write that changes only an edited glyph's pixel
// bits, and the refusals.
#include <gtest/gtest.h>

#include "../param_name.h"
#include "font_fixture.h"
#include "formats/font.h"

namespace {

// Glyph i of a 10-wide font: a diagonal from (i, 0), and its left column.
bool diagonal(int i, int x, int y) {
    // The column moves with glyph and row, so a reader that mixes up glyphs, rows or bit order
    // fails: glyph 3, row 1 has columns 0 and 4 set. The constant left column gives each row's
    // first byte its top bit.
    return x == (i + y) % 10 || x == 0;
}

// Lays out a four-byte header, one byte per glyph row, then the table. The table is appended
// whatever the mode says, so a caller passing one must also set a table bit (2 or 4) in mode.
std::vector<uint8_t> psf1(uint8_t mode, uint8_t height, const std::vector<uint16_t> &table) {
    std::vector<uint8_t> b = {0x36, 0x04, mode, height};
    // Bit 0 of the mode doubles the glyph count, so modes 1 and 3 give 512 glyphs. Row bytes wrap
    // at 256, which makes glyph 256 + k the same picture as glyph k.
    size_t count = mode & 1 ? 512 : 256;
    for (size_t i = 0; i < count; i++)
        for (int y = 0; y < height; y++) b.push_back(uint8_t(i + y)); /* row y of glyph i */
    // Table values are 16 bits, low byte first: 0x391 goes out as 91 03.
    for (uint16_t v : table) b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8));
    return b;
}

// PSF1 table entries: glyph 0 is U+0041 and U+0391, then the sequence U+0041 U+0301;
// glyph 1 is U+00C9; every other glyph has none.
std::vector<uint16_t> psf1_table(size_t count) {
    // 0xfffe opens a sequence and 0xffff closes a glyph's entry.
    std::vector<uint16_t> t = {0x41, 0x391, 0xfffe, 0x41, 0x301, 0xffff, 0xc9, 0xffff};
    // A glyph without characters still needs its closing 0xffff, or later entries would slide onto
    // the wrong glyphs. Starting at 2 skips the two entries already written.
    for (size_t i = 2; i < count; i++) t.push_back(0xffff);
    return t;
}

TEST(Psf1, PixelsAreTheBitsOfEachRowLeftmostInTheTopBit) {
    // Height 9 differs from the fixed width of 8, so swapped dimensions would show.
    std::vector<uint8_t> b = psf1(0, 9, {});
    Font font;
    ASSERT_EQ(font_read(b.data(), b.size(), font), "");
    EXPECT_EQ(font.kind, FontKind::psf1);
    ASSERT_EQ(font.glyphs.size(), 256u);
    EXPECT_EQ(font.cell_width, 8);
    EXPECT_EQ(font.cell_height, 9);
    const FontGlyph &g = font_glyph(font, 0x81); /* row y is the byte 0x81 + y */
    EXPECT_EQ(std::vector<uint8_t>(g.pixels.begin(), g.pixels.begin() + 8),
              (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(std::vector<uint8_t>(g.pixels.begin() + 8 * 3, g.pixels.begin() + 8 * 4),
              (std::vector<uint8_t>{1, 0, 0, 0, 0, 1, 0, 0})); /* 0x84 */
    EXPECT_FALSE(font.has_table);
    EXPECT_EQ(font_lookup(font, 'A'), 'A') << "no table: a character's code is its index";
    EXPECT_EQ(font_lookup(font, 255), 255);
    EXPECT_EQ(font_lookup(font, 256), -1);
}

TEST(Psf1, TableGivesCharactersAndLeavesSequencesOut) {
    for (uint8_t mode : {uint8_t(0x03), uint8_t(0x04)}) { /* 512 + table; sequences alone */
        size_t count = mode & 1 ? 512 : 256;
        std::vector<uint8_t> b = psf1(mode, 4, psf1_table(count));
        Font font;
        ASSERT_EQ(font_read(b.data(), b.size(), font), "") << int(mode);
        ASSERT_EQ(font.glyphs.size(), count);
        EXPECT_TRUE(font.has_table);
        EXPECT_EQ(font.glyphs[0].codes, (std::vector<uint32_t>{0x41, 0x391}));
        EXPECT_EQ(font.glyphs[1].codes, (std::vector<uint32_t>{0xc9}));
        EXPECT_TRUE(font.glyphs[2].codes.empty());
        EXPECT_EQ(font_lookup(font, 0x391), 0);
        EXPECT_EQ(font_lookup(font, 0xc9), 1);
        EXPECT_EQ(font_lookup(font, 0x301), -1) << "only in a sequence";
        // Glyph 2 exists but its entry is empty, so the fallback from code to index must be off
        // once a table is present.
        EXPECT_EQ(font_lookup(font, 2), -1) << "with a table, an index is no character";
    }
}

TEST(Psf1, EditedGlyphAloneRewritten) {
    std::vector<uint8_t> b = psf1(0x02, 4, psf1_table(256));
    Font font;
    ASSERT_EQ(font_read(b.data(), b.size(), font), "");
    FontGlyph &g = font_glyph(font, 1); /* rows 01 02 03 04 */
    g.pixels[0 * 8 + 0] = 1;            /* row 0 becomes 81 */
    // Column 6 is the bit of value 2, the only one set in 02.
    g.pixels[1 * 8 + 6] = 0;            /* row 1 becomes 00 */
    g.edited = true;
    std::vector<uint8_t> expect = b;
    expect[4 + 4] = 0x81, expect[4 + 5] = 0x00;
    // The whole file is compared, so header, table and the other 255 glyphs must come back byte
    // for byte.
    EXPECT_EQ(font_write(font), expect);
}

// Decoding is lazy: font_read leaves each glyph's pixels empty and font_glyph fills them on
// request. A write therefore has to cope with a glyph that is marked edited but has no pixels to
// pack.
TEST(Psf1, ReadDecodesNoGlyphAndAGlyphNeverDecodedIsNotRewritten) {
    std::vector<uint8_t> b = psf1(0, 4, {});
    Font font;
    ASSERT_EQ(font_read(b.data(), b.size(), font), "");
    for (const FontGlyph &g : font.glyphs) ASSERT_TRUE(g.pixels.empty());
    font.glyphs[5].edited = true; /* marked, never decoded: nothing can have changed */
    EXPECT_EQ(font_write(font), b);
    FontGlyph &six = font_glyph(font, 6); /* rows 06 07 08 09 */
    six.pixels[0] = 1, six.edited = true;
    std::vector<uint8_t> expect = b;
    expect[4 + 6 * 4] = 0x86;
    EXPECT_EQ(font_write(font), expect) << "glyph 5 still untouched beside an edit";
    EXPECT_EQ(font_glyph(font, 5).pixels.size(), 32u);
    // font_glyph hands back the glyph stored in the font, not a copy, which is why edits through
    // its reference reach font_write.
    EXPECT_EQ(&font_glyph(font, 5), &font.glyphs[5]);
    font.glyphs[5].pixels[0] = 1; /* a second call keeps what was changed */
    EXPECT_EQ(font_glyph(font, 5).pixels[0], 1);
}

// A PSF2 font of 10 x 3 glyphs (rows of two bytes, padding bits set on every other row),
// its header 40 bytes long, with a table of one-, two-, three- and four-byte characters.
const std::vector<std::vector<uint32_t>> table2 = {
    {'A'}, {0xe9, 0xfe, 'e', 0x301}, {0x2588, 0x1f600}, {}, {0xfe, 'x', 'y'}};

TEST(Psf2, PaddedRowsLongerHeaderAndTable) {
    // The 40-byte header puts the glyphs 8 bytes later than the plain 32, so a reader that ignores
    // the header size field gets wrong pixels.
    std::vector<uint8_t> b = make_psf2(5, 10, 3, diagonal, table2, 40);
    Font font;
    ASSERT_EQ(font_read(b.data(), b.size(), font), "");
    EXPECT_EQ(font.kind, FontKind::psf2);
    ASSERT_EQ(font.glyphs.size(), 5u);
    EXPECT_EQ(font.cell_width, 10);
    EXPECT_EQ(font.cell_height, 3);
    for (int i = 0; i < 5; i++) {
        const FontGlyph &g = font_glyph(font, size_t(i));
        ASSERT_EQ(g.width, 10);
        ASSERT_EQ(g.height, 3);
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 10; x++)
                EXPECT_EQ(g.pixels[size_t(y) * 10 + x], diagonal(i, x, y))
                    << i << " " << x << "," << y;
    }
    EXPECT_EQ(font.glyphs[0].codes, (std::vector<uint32_t>{'A'}));
    // In table2, 0xfe opens a sequence, so the 'e' and U+0301 after it belong to no single
    // character of glyph 1. Glyph 4 starts with 0xfe and so ends up with no codes at all.
    EXPECT_EQ(font.glyphs[1].codes, (std::vector<uint32_t>{0xe9}));
    EXPECT_EQ(font.glyphs[2].codes, (std::vector<uint32_t>{0x2588, 0x1f600}));
    EXPECT_TRUE(font.glyphs[4].codes.empty());
    EXPECT_EQ(font_lookup(font, 0x1f600), 2);
    EXPECT_EQ(font_lookup(font, 'x'), -1) << "only in a sequence";
    EXPECT_EQ(font_lookup(font, 3), -1);
}

TEST(Psf2, WriteChangesThePixelBitsAndKeepsPadding) {
    std::vector<uint8_t> b = make_psf2(5, 10, 3, diagonal, table2, 40);
    Font font;
    ASSERT_EQ(font_read(b.data(), b.size(), font), "");
    FontGlyph &g = font_glyph(font, 3); /* bytes 40 + 3 * 6 on */
    // Ten set pixels fill the first byte and the top two bits of the second; the low six bits are
    // padding and must keep their old value.
    for (uint8_t &p : g.pixels) p = 1;
    g.edited = true;
    std::vector<uint8_t> expect = b;
    size_t at = 40 + 3 * 6;
    // rows 3+0 and 3+2 are odd: padding clear (FF C0); row 3+1 even: padding set (FF FF)
    expect[at + 0] = 0xff, expect[at + 1] = 0xc0;
    expect[at + 2] = 0xff, expect[at + 3] = 0xff;
    expect[at + 4] = 0xff, expect[at + 5] = 0xc0;
    EXPECT_EQ(font_write(font), expect);
}

struct Refusal {
    const char *name;
    std::vector<uint8_t> bytes;
    const char *reason;
};

// Overwrites a header field, low byte first. The vector comes by value, so good2 stays intact for
// the next case; at + 4 must not pass the end.
std::vector<uint8_t> with32(std::vector<uint8_t> b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; k++) b[at + size_t(k)] = uint8_t(v >> (8 * k));
    return b;
}

// n must not exceed the size, or the subtraction wraps. Cutting size - 31 keeps 31 bytes, one
// short of a PSF2 header.
std::vector<uint8_t> cut(std::vector<uint8_t> b, size_t n) {
    b.resize(b.size() - n);
    return b;
}

std::vector<uint8_t> swapped(std::vector<uint8_t> b, size_t at, uint8_t v) {
    b[at] = v;
    return b;
}

// Built from table2 during static initialisation, which follows the order of definition, so table2
// has to stay above it.
const std::vector<uint8_t> good2 = make_psf2(5, 10, 3, diagonal, table2);
// Five glyphs of 6 bytes after a 32-byte header put the table at 62. Its 22 bytes make the file 84
// long, the figures the expected messages quote.
const size_t table2_at = 32 + 5 * 6;

class PsfRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(PsfRefusal, SaysWhy) {
    Font font;
    EXPECT_EQ(font_read(GetParam().bytes.data(), GetParam().bytes.size(), font), GetParam().reason);
    // A refused file must leave no glyphs behind in the font.
    EXPECT_TRUE(font.glyphs.empty());
}

// The overflow case needs 64-bit sums: in 32 bits the product of count and glyph size wraps to 1,
// and 33 bytes would seem to fit in 84. A cut table is reported where the unfinished item starts:
// 1550 for half a PSF1 value, 83, the file's end, for a missing PSF2 terminator.
INSTANTIATE_TEST_SUITE_P(
    Psf, PsfRefusal,
    ::testing::Values(
        Refusal{"psf1 header cut", {0x36, 0x04, 0}, "PSF1 header truncated"},
        Refusal{"psf1 height 0", {0x36, 0x04, 0, 0}, "PSF1 glyphs of height 0"},
        Refusal{"psf1 glyphs cut", cut(psf1(1, 8, {}), 1),
                "PSF1 truncated: 512 glyphs of 8 bytes need 4100 bytes, the file has 4099"},
        Refusal{"psf1 table cut", cut(psf1(2, 4, psf1_table(256)), 1),
                "offset 1550: the Unicode table ends inside a glyph's entry"},
        Refusal{"psf2 header cut", cut(good2, good2.size() - 31), "PSF2 header truncated"},
        Refusal{"psf2 version", with32(good2, 4, 1), "PSF2 version 1 (only 0 is known)"},
        Refusal{"psf2 header size small", with32(good2, 8, 31),
                "PSF2 header size 31 does not fit the file"},
        Refusal{"psf2 header size large", with32(good2, 8, 1u << 31),
                "PSF2 header size 2147483648 does not fit the file"},
        Refusal{"psf2 width 0", with32(good2, 28, 0), "PSF2 glyphs of 0 x 3 (1 to 1024 a side)"},
        Refusal{"psf2 height huge", with32(good2, 24, 1025),
                "PSF2 glyphs of 10 x 1025 (1 to 1024 a side)"},
        Refusal{"psf2 charsize small", with32(good2, 20, 5),
                "PSF2 glyphs of 5 bytes, too few for 10 x 3"},
        Refusal{"psf2 no glyph", with32(good2, 16, 0), "PSF2 font of no glyph"},
        Refusal{"psf2 count overflows", with32(with32(good2, 16, ~0u), 20, ~0u),
                "PSF2 truncated: 4294967295 glyphs of 4294967295 bytes need "
                "18446744065119617057 bytes, the file has 84"},
        Refusal{"psf2 glyphs cut", cut(with32(good2, 12, 0), good2.size() - table2_at + 1),
                "PSF2 truncated: 5 glyphs of 6 bytes need 62 bytes, the file has 61"},
        Refusal{"psf2 table cut", cut(good2, 1),
                "offset 83: the Unicode table ends inside a glyph's entry"},
        Refusal{"psf2 table stray continuation", swapped(good2, table2_at + 1, 0x80),
                "offset 63: broken UTF-8 in the Unicode table"},
        Refusal{"psf2 table overlong",
                swapped(swapped(good2, table2_at + 2, 0xc1), table2_at + 3, 0x81),
                "offset 64: broken UTF-8 in the Unicode table"},
        Refusal{"psf2 table surrogate beyond", swapped(good2, table2_at + 8, 0xf5),
                "offset 70: broken UTF-8 in the Unicode table"},
        Refusal{"neither", bytes_of("hello\n"), "not a font: neither PSF, BDF nor .hex"}),
    [](const auto &info) { return param_name(info.index, info.param.name); });

// More pixels than a document holds: 65 glyphs of 1024 x 1024, 8 MiB of bitmaps.
TEST(Psf2, RefusesMoreThanItsPixelLimit) {
    std::vector<uint8_t> b = make_psf2(1, 8, 1, diagonal);
    // Sets count, bytes per glyph, height and width in turn; a row of 1024 pixels is 128 bytes,
    // hence 128 * 1024 per glyph.
    b = with32(with32(with32(with32(b, 16, 65), 20, 128 * 1024), 24, 1024), 28, 1024);
    // The file is grown to hold all 65 glyphs, so that it is not truncated and only the pixel
    // total is at fault.
    b.resize(32 + size_t(65) * 128 * 1024);
    Font font;
    EXPECT_EQ(font_read(b.data(), b.size(), font), "more than 64 Mi pixels of glyphs");
    // 64 glyphs of 1 Mi pixels reach the limit without passing it. The 65th glyph's bytes stay at
    // the end and do not cause a refusal.
    b = with32(b, 16, 64);
    EXPECT_EQ(font_read(b.data(), b.size(), font), "") << "64 glyphs are exactly the limit";
}

} // namespace
