// Every console font Debian ships (console-setup-linux, fonts-spleen) and Unifont's .hex,
// through the codecs: read, checked against the tests' own reader, written back unchanged,
// and with one pixel changed, that pixel alone changed in the file; Unifont's is never
// taken for a Lospec .hex of colours.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

#include "../param_name.h"
#include "font_fixture.h"
#include "formats/font.h"
#include "formats/palette.h"

namespace {

// Checks the font codecs on installed fonts by decoding each one twice: font_read and font_glyph
// on one side, the fixture's hand_psf or hand_hex_digits on the raw bytes on the other. The
// console fonts are listed while GoogleTest registers its tests, one set of tests per file, so on
// a machine without them only AreThere reports the lack. Each path then writes the font back,
// first untouched, then with a glyph marked edited, and compares bytes with the file read. PSF
// fonts are compared after gunzip once edited, Unifont's text directly.
const char *const unifont_hex = "/usr/share/unifont/unifont.hex";

// FAIL and GTEST_SKIP both return from the enclosing function, so this works only in the body of a
// test, not in a helper that returns a value. The do/while keeps it one statement after an
// unbraced if.
#define FONTS_MISSING(why)                                                                         \
    do {                                                                                           \
        if (under_ci()) FAIL() << "make test installs the fonts: " << (why);                       \
        GTEST_SKIP() << (why);                                                                     \
    } while (0)

TEST(DebianFonts, AreThere) {
    size_t psf = 0, spleen = 0;
    for (const std::string &n : console_fonts()) {
        // Found anywhere in the name, as a suffix such as .gz may follow; a name like
        // spleen-8x16.psfu.gz adds one to both counts.
        psf += n.find(".psf") != std::string::npos;
        spleen += n.rfind("spleen-", 0) == 0;
    }
    if (psf < 400 || spleen < 6)
        FONTS_MISSING(std::to_string(psf) + " PSF fonts, " + std::to_string(spleen) + " Spleen");
    if (slurp(unifont_hex).empty()) FONTS_MISSING("no Unifont .hex");
}

class ConsoleFont : public ::testing::TestWithParam<std::string> {};

// The pixel a test changes: the middle of the glyph.
void flip_middle(FontGlyph &g) {
    // One byte per pixel, row by row: in an 8x16 glyph this is 8 * 8 + 4 = 68. The glyph must come
    // from font_glyph, since pixels stay empty until it decodes them.
    uint8_t &p = g.pixels[size_t(g.height / 2) * g.width + g.width / 2];
    p = !p;
    g.edited = true;
}

TEST_P(ConsoleFont, ReadsAsTheHandReaderAndWritesBackUnchanged) {
    std::vector<uint8_t> file = slurp("/usr/share/consolefonts/" + GetParam());
    ASSERT_FALSE(file.empty());
    std::vector<uint8_t> plain = gunzip(file);
    ASSERT_FALSE(plain.empty()) << "every Debian console font is gzip-compressed";
    // The hand reader takes the unpacked bytes while font_read gets the gzip file itself, so the
    // codec's own unpacking is tested too.
    HandPsf hand = hand_psf(plain);
    ASSERT_TRUE(hand.ok);

    Font font;
    ASSERT_EQ(font_read(file.data(), file.size(), font), "");
    EXPECT_EQ(font.kind, hand.version == 1 ? FontKind::psf1 : FontKind::psf2);
    EXPECT_TRUE(font.gzip);
    ASSERT_EQ(font.glyphs.size(), hand.count);
    EXPECT_EQ(font.cell_width, hand.width);
    EXPECT_EQ(font.cell_height, hand.height);
    EXPECT_EQ(font.has_table, hand.table);
    for (size_t i = 0; i < hand.count; i++) {
        const FontGlyph &g = font_glyph(font, i);
        ASSERT_EQ(g.width, hand.width);
        ASSERT_EQ(g.height, hand.height);
        for (int y = 0; y < g.height; y++)
            for (int x = 0; x < g.width; x++)
                ASSERT_EQ(g.pixels[size_t(y) * g.width + x], hand.ink(plain, i, x, y))
                    << "glyph " << i << " (" << x << ", " << y << ")";
        // Compares order as well as content: the single characters in the order of the table,
        // without those that belong to sequences.
        ASSERT_EQ(g.codes, hand.codes[i]) << "glyph " << i;
    }
    // Both sides give the first glyph that lists 'A', the index 65 in a font without a table, or
    // -1.
    EXPECT_EQ(font_lookup(font, 'A'), hand.glyph_of('A'));

    EXPECT_EQ(font_write(font), file) << "nothing edited: the file's own bytes";
    font.glyphs[0].edited = true; /* written again, but with the same pixels */
    // Compared unpacked, because compressing again need not give the same gzip bytes even when the
    // font inside is identical.
    EXPECT_EQ(gunzip(font_write(font)), plain);
}

TEST_P(ConsoleFont, OnePixelChangedChangesThatBitAlone) {
    std::vector<uint8_t> file = slurp("/usr/share/consolefonts/" + GetParam());
    std::vector<uint8_t> plain = gunzip(file);
    HandPsf hand = hand_psf(plain);
    ASSERT_TRUE(hand.ok);
    Font font;
    ASSERT_EQ(font_read(file.data(), file.size(), font), "");
    int a = font_lookup(font, 'A');
    // A font without an 'A' gives -1, which must not become a size_t; glyph 0 stands in.
    size_t i = a >= 0 ? size_t(a) : 0;
    flip_middle(font_glyph(font, i));

    std::vector<uint8_t> written = font_write(font);
    ASSERT_EQ(written[0], 0x1f) << "saved gzip-compressed";
    ASSERT_EQ(written[1], 0x8b);
    std::vector<uint8_t> out = gunzip(written);
    ASSERT_EQ(out.size(), plain.size());
    // The byte that holds the middle pixel. For glyph 65 of an 8x16 PSF1 font: 4 + 65 * 16 + 8 * 1
    // + 4 / 8 = 1052, and the mask below is 0x80 >> 4 = 0x08. At 16 wide the column is 8, so it
    // moves to the row's second byte with mask 0x80.
    size_t at = hand.glyphs_at + i * hand.charsize + size_t(hand.height / 2) * hand.rowbytes +
                size_t(hand.width / 2) / 8;
    // Runs over the header and the character table too, so a change outside the glyphs also fails.
    for (size_t k = 0; k < plain.size(); k++) {
        uint8_t expect = k == at ? uint8_t(plain[k] ^ (0x80 >> (hand.width / 2 % 8))) : plain[k];
        ASSERT_EQ(out[k], expect) << "byte " << k << " (glyph " << i << " at " << at << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Debian, ConsoleFont, ::testing::ValuesIn(console_fonts()),
                         [](const auto &info) { return param_name(info.index, info.param); });
// Without this GoogleTest reports a failure of its own when console_fonts() is empty, and the skip
// in AreThere could not keep such a run green.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ConsoleFont);

// Unifont's lines read by hand: the digits of the line for code.
std::string hand_hex_digits(const std::string &text, uint32_t code) {
    char key[16];
    std::snprintf(key, sizeof key, "%04X:", code);
    // The newline in front ties the key to the start of a line; rfind takes the last such line if
    // a code is repeated.
    size_t at = text.rfind(std::string("\n") + key);
    // The first line of the text has no newline before it, so it is tried separately as a prefix;
    // otherwise the + 1 steps over the newline.
    at = at == std::string::npos ? (text.rfind(key, 0) == 0 ? 0 : at) : at + 1;
    if (at == std::string::npos) return "";
    size_t start = at + std::strlen(key), end = text.find('\n', start);
    // On a last line without a newline end is npos, and substr stops at the end of the text.
    return text.substr(start, end - start);
}

TEST(Unifont, WholeHexReadEditedAndWrittenBack) {
    std::vector<uint8_t> file = slurp(unifont_hex);
    if (file.empty()) FONTS_MISSING("no Unifont .hex");
    std::string text = text_of(file);
    Font font;
    ASSERT_EQ(font_read(file.data(), file.size(), font), "");
    EXPECT_EQ(font.kind, FontKind::hex);
    // Holds because each line of Unifont's file is one glyph and the last one ends in a newline
    // too.
    size_t lines = size_t(std::count(text.begin(), text.end(), '\n'));
    EXPECT_EQ(font.glyphs.size(), lines);
    EXPECT_EQ(font_write(font), file);
    PaletteKind palette;
    EXPECT_FALSE(palette_detect(file.data(), file.size(), palette)) << "a font, not colours";
    std::vector<uint8_t> hashed = bytes_of("#ff0000\n" + text); /* a colour or a comment */
    EXPECT_FALSE(palette_detect(hashed.data(), hashed.size(), palette));
    FontKind kind;
    EXPECT_TRUE(font_detect(hashed.data(), hashed.size(), kind));

    // U+0041 and U+4E00 (16 wide) against the hand reader's digits
    for (uint32_t code : {0x41u, 0x4e00u}) {
        std::string digits = hand_hex_digits(text, code);
        ASSERT_FALSE(digits.empty());
        int i = font_lookup(font, code);
        ASSERT_GE(i, 0);
        const FontGlyph &g = font_glyph(font, size_t(i));
        // Sixteen rows of size / 16 digits, four pixels to a digit, make the width size / 4: 32
        // digits are 8 wide, 64 digits 16 wide.
        ASSERT_EQ(g.width, int(digits.size() / 4));
        ASSERT_EQ(g.height, 16);
        for (size_t k = 0; k < g.pixels.size(); k++) {
            // Widths of 8 and 16 fill whole digits, so pixel k lies in digit k / 4 with no padding
            // to skip, leftmost pixel in the top bit: pixel 5 is bit 2 of digit 1.
            int v = std::stoi(digits.substr(k / 4, 1), nullptr, 16);
            ASSERT_EQ(g.pixels[k], (v >> (3 - k % 4)) & 1) << std::hex << code << " pixel " << k;
        }
    }

    int a = font_lookup(font, 'A');
    ASSERT_GE(a, 0);
    FontGlyph &g = font_glyph(font, size_t(a));
    g.pixels[0] = !g.pixels[0]; /* the top left pixel: the first digit's top bit */
    g.edited = true;
    std::string out = text_of(font_write(font));
    // The sizes must agree before the loop below indexes both texts with one k.
    ASSERT_EQ(out.size(), text.size());
    std::string digits = hand_hex_digits(text, 'A');
    // The newline, four digits and colon are six characters, so this lands on the glyph's first
    // digit.
    size_t digit_at = text.find("\n0041:") + 6;
    for (size_t k = 0; k < text.size(); k++) {
        if (k != digit_at) {
            ASSERT_EQ(out[k], text[k]) << "byte " << k;
            continue;
        }
        // Flipping bit 3 turns a 0 into an 8; the expected digit is upper case, as in the rest of
        // the file.
        int v = std::stoi(digits.substr(0, 1), nullptr, 16) ^ 8;
        EXPECT_EQ(out[k], "0123456789ABCDEF"[v]);
    }
}

} // namespace
