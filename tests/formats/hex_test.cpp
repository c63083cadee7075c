// Unifont .hex files written out here: glyphs of each width, codes, kept lines (comments,
// empty lines, CRLF, a last line without its end), an edit in the line's own case, and each
// malformed line refused by its number.
#include <gtest/gtest.h>

#include "../param_name.h"
#include "font_fixture.h"
#include "formats/font.h"

namespace {

// Two digits make one row of eight pixels: fourteen zeros are rows 0 to 6, FF is row 7, the six
// 81s are rows 8 to 13 with only the outer columns set, then FF is row 14 and 00 row 15.
const std::string eight = "00000000000000FF818181818181FF00"; /* 8 x 16: a box in rows 7-14 */
const std::string sixteen(64, 'f');

const std::string sample = "# made by hand\n"
                           "0041:" +
                           eight +
                           "\n"
                           "\n"
                           "4e00:" +
                           sixteen +
                           "\r\n"
                           "10FFFF:" +
                           std::string(96, '0') +
                           "\n"
                           "1F600:" +
                           std::string(127, '0') + "1";

TEST(Hex, ReadsEachWidthAndItsCode) {
    std::vector<uint8_t> b = bytes_of(sample);
    Font font;
    ASSERT_EQ(font_read(b.data(), b.size(), font), "");
    EXPECT_EQ(font.kind, FontKind::hex);
    ASSERT_EQ(font.glyphs.size(), 4u);
    // The cell takes the widest glyph's width, here glyph 3 with 128 / 16 = 8 digits a row.
    EXPECT_EQ(font.cell_width, 32);
    EXPECT_EQ(font.cell_height, 16);
    const FontGlyph &a = font_glyph(font, 0);
    ASSERT_EQ(a.width, 8);
    ASSERT_EQ(a.height, 16);
    EXPECT_EQ(a.line, 2);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 8; x++) {
            // Rows 7 and 14 are solid; between them only x 0 and x 7 are ink, which is 0x81.
            bool box = y >= 7 && y <= 14 && (y == 7 || y == 14 || x == 0 || x == 7);
            EXPECT_EQ(a.pixels[size_t(y) * 8 + x], box) << x << "," << y;
        }
    EXPECT_EQ(font.glyphs[1].width, 16);
    EXPECT_EQ(font.glyphs[1].line, 4);
    EXPECT_EQ(font.glyphs[2].width, 24);
    EXPECT_EQ(font.glyphs[3].width, 32);
    // The last digit 1 is 0001, so only the rightmost pixel of the last row is ink; its left
    // neighbour on the next line being 0 pins the bit order.
    EXPECT_EQ(font_glyph(font, 3).pixels.back(), 1);
    EXPECT_EQ(font.glyphs[3].pixels[font.glyphs[3].pixels.size() - 2], 0);
    EXPECT_EQ(font_lookup(font, 0x41), 0);
    EXPECT_EQ(font_lookup(font, 0x4e00), 1);
    EXPECT_EQ(font_lookup(font, 0x10ffff), 2);
    EXPECT_EQ(font_lookup(font, 0x1f600), 3);
    EXPECT_EQ(font_lookup(font, 0x42), -1);
    EXPECT_EQ(font_lookup(font, 1), -1) << "a .hex names its glyphs: no index lookup";
    // With no glyph edited, the CRLF, the empty line and the missing last line end must all come
    // back as read.
    EXPECT_EQ(font_write(font), b);
}

TEST(Hex, EditRewritesTheDigitsInTheLinesCase) {
    std::vector<uint8_t> b = bytes_of(sample);
    Font font;
    ASSERT_EQ(font_read(b.data(), b.size(), font), "");
    // Pixel 0 is the high bit of the first digit, so 0000 becomes 1000.
    font_glyph(font, 0).pixels[0] = 1;            /* first digit 0 -> 8 */
    // Index 16 * 15 + 15 = 255 is the last of 256 pixels, the low bit of the last digit: 1111
    // becomes 1110.
    font_glyph(font, 1).pixels[16 * 15 + 15] = 0; /* last digit f -> e, lower case kept */
    font_glyph(font, 3).pixels.back() = 0;        /* the line without a line end */
    // Glyph 2 stays unmarked, so its line must pass through as it was read.
    font.glyphs[0].edited = font.glyphs[1].edited = font.glyphs[3].edited = true;
    std::string expect = "# made by hand\n"
                         "0041:8" +
                         eight.substr(1) +
                         "\n"
                         "\n"
                         "4e00:" +
                         std::string(63, 'f') +
                         "e\r\n"
                         "10FFFF:" +
                         std::string(96, '0') +
                         "\n"
                         "1F600:" +
                         std::string(128, '0');
    EXPECT_EQ(text_of(font_write(font)), expect);
}

TEST(Hex, MixedCaseLineIsRewrittenInUpperCase) {
    // Thirty a's and "Bb" make the 32 digits of an 8 wide glyph.
    std::vector<uint8_t> b = bytes_of("0041:" + std::string(30, 'a') + "Bb\n");
    Font font;
    ASSERT_EQ(font_read(b.data(), b.size(), font), "");
    // The flag alone has the line written again, which shows here because the case changes while
    // the pixels do not.
    font_glyph(font, 0).edited = true; /* same pixels */
    EXPECT_EQ(text_of(font_write(font)), "0041:" + std::string(30, 'A') + "BB\n");
}

struct Bad {
    const char *name;
    std::string text;
    const char *reason;
};

class HexRefusal : public ::testing::TestWithParam<Bad> {};

TEST_P(HexRefusal, NamesTheLine) {
    std::vector<uint8_t> b = bytes_of(GetParam().text);
    Font font;
    EXPECT_EQ(font_read(b.data(), b.size(), font), GetParam().reason);
    // A refusal leaves no glyph behind, not even those from the good lines before the bad one.
    EXPECT_TRUE(font.glyphs.empty());
}

const std::string ok = "0041:" + eight + "\n";

// The "not hex" row keeps 32 characters after the colon, 31 digits and a g, so the length passes
// and the digit is what fails. A trailing space is not trimmed but counted, hence 33 digits. 48
// and 160 are whole rows of 3 and 10 digits, 12 and 40 pixels wide, and still refused.
INSTANTIATE_TEST_SUITE_P(
    Hex, HexRefusal,
    ::testing::Values(Bad{"no colon", ok + "0042" + eight + "\n",
                          "line 2: not CODE:DIGITS (a code of 1 to 8 hex digits, a colon)"},
                      Bad{"nine digit code", ok + "\n000000041:" + eight + "\n",
                          "line 3: not CODE:DIGITS (a code of 1 to 8 hex digits, a colon)"},
                      Bad{"code beyond unicode", ok + "110000:" + eight + "\n",
                          "line 2: code point beyond U+10FFFF"},
                      Bad{"31 digits", ok + "0042:" + eight.substr(1) + "\n",
                          "line 2: 31 digits (32, 64, 96 or 128: 8 to 32 wide)"},
                      Bad{"48 digits", ok + "0042:" + std::string(48, '0') + "\n",
                          "line 2: 48 digits (32, 64, 96 or 128: 8 to 32 wide)"},
                      Bad{"160 digits", ok + "0042:" + std::string(160, '0') + "\n",
                          "line 2: 160 digits (32, 64, 96 or 128: 8 to 32 wide)"},
                      Bad{"no digits", ok + "0042:\n",
                          "line 2: 0 digits (32, 64, 96 or 128: 8 to 32 wide)"},
                      Bad{"not hex", ok + ok + "0043:" + eight.substr(0, 31) + "g\n",
                          "line 3: not a hex digit after the colon"},
                      Bad{"space before the end", ok + "0043:" + eight + " \n",
                          "line 2: 33 digits (32, 64, 96 or 128: 8 to 32 wide)"},
                      Bad{"only comments", "# nothing\n\n0041:" + eight.substr(2) + "\n",
                          "line 3: 30 digits (32, 64, 96 or 128: 8 to 32 wide)"}),
    [](const auto &info) { return param_name(info.index, info.param.name); });

TEST(Hex, NoGlyphLineIsNoFont) {
    Font font;
    std::vector<uint8_t> b = bytes_of("# only\n0041:" + eight + "\n");
    ASSERT_EQ(font_read(b.data(), b.size(), font), "");
    // Without the glyph line the same sort of comment is not enough to be taken for a .hex font.
    b = bytes_of("# only a comment\n");
    EXPECT_EQ(font_read(b.data(), b.size(), font), "not a font: neither PSF, BDF nor .hex");
}

} // namespace
