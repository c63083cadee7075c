// Palette files written out here: .gpl, JASC-PAL and Lospec .hex read to exact colours and
// names, each refusal's reason and line, the detectors against fonts and PNG, and the .gpl
// writer's bytes and round trips.
#include <gtest/gtest.h>

#include "../param_name.h"
#include "font_fixture.h"
#include "formats/font.h"
#include "formats/hex.h"
#include "formats/palette.h"

namespace {

using Colours = std::vector<PaletteColour>;

// The input must have bare \n line ends, as an existing \r\n would become \r\r\n.
std::string crlf(const std::string &s) {
    std::string out;
    // Both branches are made std::string so that the conditional has one type.
    for (char c : s) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// n colours as lines of the given shape: colour i is (k, 255 - k, k / 2), k = i % 256.
std::string lines_of(int n, const char *shape) {
    std::string out;
    char line[64];
    for (int i = 0; i < n; i++) {
        // The wrap matters for the 257th line: i = 256 gives k = 0 and the valid colour (0, 255,
        // 0), so only the count can be what a reader refuses.
        int k = i % 256;
        // The shape must take exactly three ints; for k = 200 it gets 200, 55 and 100.
        std::snprintf(line, sizeof line, shape, k, 255 - k, k / 2);
        out += line;
    }
    return out;
}

// Matches the colours lines_of writes for n up to 256. Past that they part: at i = 256 the blue
// here is 128, while lines_of has wrapped to 0.
Colours ramp(int n) {
    Colours c;
    for (int i = 0; i < n; i++) c.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), ""});
    return c;
}

// Each line tries something the reader has to bear: a Name with two inner spaces and a trailing
// one, tabs and spaces between values, indented lines, leading zeros, numbers after the third
// value, and a last line without its end.
const std::string gpl_sample = "GIMP Palette\n"
                               "Name: Sample  set \n"
                               "Columns: 4\n"
                               "# a comment, then a blank line\n"
                               "\n"
                               "  0   0   0\tblack\n"
                               "255 255 255  white  \n"
                               "\t18\t52 86\n"
                               "   # an indented comment\n"
                               "007 128 0255\tDark  green\t (ish)\n"
                               "1 2 3 4 5\n"
                               "9 8 7";

// Blanks around a name are dropped but those inside it stay. 007 and 0255 are decimal 7 and 255,
// not octal, and in "1 2 3 4 5" everything after the third value is the name, so "4 5".
const Colours gpl_sample_colours = {{0, 0, 0, "black"}, {255, 255, 255, "white"},
                                    {18, 52, 86, ""},   {7, 128, 255, "Dark  green\t (ish)"},
                                    {1, 2, 3, "4 5"},   {9, 8, 7, ""}};

// The last two fields have defaults so that rows without a Name or Columns, which includes the
// JASC and .hex rows, can leave them out and still have them checked as empty and 0.
struct Good {
    const char *name;
    std::string text;
    PaletteKind kind;
    Colours colours;
    std::string title = ""; /* the .gpl's Name: */
    int columns = 0;
};

class PaletteReads : public ::testing::TestWithParam<Good> {};

TEST_P(PaletteReads, ExactColoursInFileOrder) {
    const Good &c = GetParam();
    std::vector<uint8_t> b = bytes_of(c.text);
    // Left unset on purpose of the assertion below: it is read only once palette_detect has
    // returned true.
    PaletteKind kind;
    ASSERT_TRUE(palette_detect(b.data(), b.size(), kind));
    EXPECT_EQ(kind, c.kind);
    Palette p;
    ASSERT_EQ(palette_read(b.data(), b.size(), p), "");
    EXPECT_EQ(p.kind, c.kind);
    EXPECT_EQ(p.name, c.title);
    EXPECT_EQ(p.columns, c.columns);
    // Stops the test on a wrong count, since the loop indexes both lists by the expected size.
    ASSERT_EQ(p.colours.size(), c.colours.size());
    for (size_t i = 0; i < c.colours.size(); i++) {
        // Cast to int so that a failure prints numbers; gtest would show a uint8_t as a character.
        EXPECT_EQ(int(p.colours[i].r), int(c.colours[i].r)) << "colour " << i;
        EXPECT_EQ(int(p.colours[i].g), int(c.colours[i].g)) << "colour " << i;
        EXPECT_EQ(int(p.colours[i].b), int(c.colours[i].b)) << "colour " << i;
        EXPECT_EQ(p.colours[i].name, c.colours[i].name) << "colour " << i;
    }
    // The palette keeps the whole input, byte order mark and line ends included; the write tests
    // below depend on it to get an unchanged .gpl back exactly.
    EXPECT_EQ(p.bytes, b);
}

// The UTF-8 byte order mark. As a plain pointer it has to be wrapped in std::string before + can
// join it to a literal.
const char *const bom = "\xEF\xBB\xBF";

// The CRLF copy of the sample expects the same colours and title as the original, so no \r may end
// up in a name. The row with "Columns:0" and an empty "Name:" expects the defaults, the same as if
// both lines were absent. Blank lines are skipped in JASC-PAL even between the count and the
// colours, and in .hex before the first colour. Three rows hold 256 colours, the largest count
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Palette, PaletteReads,
    ::testing::Values(
        Good{"gpl sample", gpl_sample, PaletteKind::gpl, gpl_sample_colours, "Sample  set", 4},
        Good{"gpl sample crlf", crlf(gpl_sample), PaletteKind::gpl, gpl_sample_colours,
             "Sample  set", 4},
        Good{"gpl least", "GIMP Palette\n1 2 3\n", PaletteKind::gpl, {{1, 2, 3, ""}}},
        Good{"gpl columns before name, empty name",
             "GIMP Palette\r\nColumns:0\r\nName:\r\n#\r\n10 20 30 x\r\n",
             PaletteKind::gpl,
             {{10, 20, 30, "x"}}},
        Good{"gpl header after comments",
             "GIMP Palette\n# c\n\nName: N\n#\nColumns: 256\n4 5 6\n",
             PaletteKind::gpl,
             {{4, 5, 6, ""}},
             "N",
             256},
        Good{"gpl byte order mark",
             std::string(bom) + "GIMP Palette\n255 0 0 Red\n",
             PaletteKind::gpl,
             {{255, 0, 0, "Red"}}},
        Good{"gpl 256 colours", "GIMP Palette\n" + lines_of(256, "%d %d %d\n"), PaletteKind::gpl,
             ramp(256)},
        Good{"jasc",
             "JASC-PAL\n0100\n3\n0 0 0\n255 128 64\n1 2 3\n",
             PaletteKind::jasc,
             {{0, 0, 0, ""}, {255, 128, 64, ""}, {1, 2, 3, ""}}},
        Good{"jasc crlf blanks around",
             "JASC-PAL \r\n 0100\r\n2 \r\n\r\n  12  34\t56 \r\n\r\n78 90 255\r\n\r\n",
             PaletteKind::jasc,
             {{12, 34, 56, ""}, {78, 90, 255, ""}}},
        Good{"jasc no last line end",
             std::string(bom) + "JASC-PAL\n0100\n1\n9 9 9",
             PaletteKind::jasc,
             {{9, 9, 9, ""}}},
        Good{"jasc 256 colours", "JASC-PAL\n0100\n256\n" + lines_of(256, "%d %d %d\n"),
             PaletteKind::jasc, ramp(256)},
        Good{"hex",
             "ff0000\n00FF00\n0000fF\n",
             PaletteKind::hex,
             {{255, 0, 0, ""}, {0, 255, 0, ""}, {0, 0, 255, ""}}},
        Good{"hex with hashes, blanks, crlf",
             "\r\n\n#1a2B3c\r\n  \r\n 9F8e7D \r\n#000000",
             PaletteKind::hex,
             {{0x1a, 0x2b, 0x3c, ""}, {0x9f, 0x8e, 0x7d, ""}, {0, 0, 0, ""}}},
        Good{"hex byte order mark",
             std::string(bom) + "#abcdef\n",
             PaletteKind::hex,
             {{0xab, 0xcd, 0xef, ""}}},
        Good{"hex 256 colours", lines_of(256, "%02x%02X%02x\n"), PaletteKind::hex, ramp(256)}),
    [](const auto &info) { return param_name(info.index, info.param.name); });

struct Bad {
    const char *name;
    std::string text;
    // A std::string, unlike the names, because some reasons are put together by at().
    std::string reason;
};

class PaletteRefusal : public ::testing::TestWithParam<Bad> {};

TEST_P(PaletteRefusal, SaysWhyAndKeepsNoColour) {
    std::vector<uint8_t> b = bytes_of(GetParam().text);
    Palette p;
    // Starts with three colours so that a reader which refused the input but left the palette
    // alone would fail the last check.
    p.colours.assign(3, PaletteColour{});
    EXPECT_EQ(palette_read(b.data(), b.size(), p), GetParam().reason);
    EXPECT_TRUE(p.colours.empty());
}

const std::string gpl_head = "GIMP Palette\nName: x\n";
const char *const gpl_malformed = "not R G B (three values from 0 to 255, then a name or not)";
const char *const jasc_head = "JASC-PAL\n0100\n";

std::string at(int line, const char *why) {
    return "line " + std::to_string(line) + ": " + why;
}

INSTANTIATE_TEST_SUITE_P(
    Palette, PaletteRefusal,
    ::testing::Values(
        Bad{"gpl 256", gpl_head + "1 2 3\n0 256 0\n", "line 4: a value over 255"},
        Bad{"gpl 1000", gpl_head + "1000 0 0 big\n", "line 3: a value over 255"},
        Bad{"gpl twenty digits", gpl_head + "0 0 99999999999999999999\n",
            "line 3: a value over 255"},
        Bad{"gpl 2 to the 32", gpl_head + "4294967296 0 0\n", "line 3: a value over 255"},
        Bad{"gpl negative", gpl_head + "1 -2 3\n", at(3, gpl_malformed)},
        Bad{"gpl two values", gpl_head + "# c\n1 2\n", at(4, gpl_malformed)},
        Bad{"gpl name touching value", gpl_head + "1 2 3x\n", at(3, gpl_malformed)},
        Bad{"gpl commas", gpl_head + "1,2,3\n", at(3, gpl_malformed)},
        Bad{"gpl plus", gpl_head + "+1 2 3\n", at(3, gpl_malformed)},
        Bad{"gpl name line after a colour", "GIMP Palette\n1 2 3\nName: late\n",
            at(3, gpl_malformed)},
        Bad{"gpl unknown header", "GIMP Palette\nChannels: RGBA\n1 2 3 4\n", at(2, gpl_malformed)},
        Bad{"gpl second name", "GIMP Palette\nName: a\nName: b\n1 2 3\n",
            "line 3: a second Name: line"},
        Bad{"gpl second columns", "GIMP Palette\nColumns: 2\r\n#\r\nColumns: 2\n1 2 3\n",
            "line 4: a second Columns: line"},
        Bad{"gpl columns 257", gpl_head + "Columns: 257\n1 2 3\n",
            "line 3: Columns is not a number from 0 to 256"},
        Bad{"gpl columns word", gpl_head + "Columns: six\n1 2 3\n",
            "line 3: Columns is not a number from 0 to 256"},
        Bad{"gpl columns empty", gpl_head + "Columns:\n1 2 3\n",
            "line 3: Columns is not a number from 0 to 256"},
        Bad{"gpl 257 colours", gpl_head + "#\n" + lines_of(257, "%d %d %d\n"),
            "line 260: more than 256 colours"},
        Bad{"gpl no colour", gpl_head + "Columns: 3\n# nothing\n\n", "no colour at all"},
        Bad{"gpl first line only", "GIMP Palette", "no colour at all"},
        Bad{"jasc version", "JASC-PAL\n0101\n1\n1 2 3\n", "line 2: not 0100, the JASC-PAL version"},
        Bad{"jasc no version", "JASC-PAL\r\n", "line 2: not 0100, the JASC-PAL version"},
        Bad{"jasc count word", std::string(jasc_head) + "sixteen\n1 2 3\n",
            "line 3: not a count of colours"},
        Bad{"jasc no count", jasc_head, "line 3: not a count of colours"},
        Bad{"jasc count 0", std::string(jasc_head) + "0\n", "line 3: no colour at all"},
        Bad{"jasc count 257", std::string(jasc_head) + "257\n" + lines_of(257, "%d %d %d\n"),
            "line 3: more than 256 colours"},
        Bad{"jasc fewer", std::string(jasc_head) + "3\n1 2 3\n\n4 5 6\n\n",
            "line 3: a count of 3, but 2 colours follow"},
        Bad{"jasc none follow", std::string(jasc_head) + "16\n",
            "line 3: a count of 16, but 0 colours follow"},
        Bad{"jasc more", std::string(jasc_head) + "2\n1 2 3\n4 5 6\n\n7 8 9\n",
            "line 7: more colours than the count on line 3 (2)"},
        Bad{"jasc over 255", std::string(jasc_head) + "2\n1 2 3\n4 256 6\n",
            "line 5: a value over 255"},
        Bad{"jasc a name", std::string(jasc_head) + "1\n1 2 3 red\n",
            "line 4: not R G B (three values from 0 to 255)"},
        Bad{"jasc four values", std::string(jasc_head) + "1\n1 2 3 255\n",
            "line 4: not R G B (three values from 0 to 255)"},
        Bad{"jasc two values", std::string(jasc_head) + "1\n1 2\n",
            "line 4: not R G B (three values from 0 to 255)"},
        Bad{"hex five digits", "ff0000\nff000\n",
            "line 2: not RRGGBB (six hex digits, # before them or not)"},
        Bad{"hex seven digits", "ff0000\n\nff00000\n",
            "line 3: not RRGGBB (six hex digits, # before them or not)"},
        Bad{"hex with alpha", "#ff0000\n#ff0000ff\n",
            "line 2: not RRGGBB (six hex digits, # before them or not)"},
        Bad{"hex not a digit", "ff0000\n00gg00\n",
            "line 2: not RRGGBB (six hex digits, # before them or not)"},
        Bad{"hex two hashes", "ff0000\n##ff0000\n",
            "line 2: not RRGGBB (six hex digits, # before them or not)"},
        Bad{"hex two on a line", "ff0000\nff0000 00ff00\n",
            "line 2: not RRGGBB (six hex digits, # before them or not)"},
        Bad{"hex then a unifont line", "ff0000\n0041:" + std::string(32, '0') + "\n",
            "line 2: not RRGGBB (six hex digits, # before them or not)"},
        Bad{"hex 257 colours", lines_of(257, "%02x%02x%02x\n"), "line 257: more than 256 colours"},
        Bad{"empty", "", "not a palette: neither GIMP, JASC-PAL nor .hex colours"},
        Bad{"blank lines", "\n \r\n\t\n", "not a palette: neither GIMP, JASC-PAL nor .hex colours"},
        Bad{"gimp palette lower case", "gimp palette\n1 2 3\n",
            "not a palette: neither GIMP, JASC-PAL nor .hex colours"},
        Bad{"gimp palette and more", "GIMP Palette 2\n1 2 3\n",
            "not a palette: neither GIMP, JASC-PAL nor .hex colours"},
        Bad{"a comment before hex", "# colours\nff0000\n",
            "not a palette: neither GIMP, JASC-PAL nor .hex colours"},
        Bad{"unifont line", "0041:" + std::string(32, '0') + "\n",
            "not a palette: neither GIMP, JASC-PAL nor .hex colours"},
        Bad{"unifont after a hash colour", "#ff0000\n0041:" + std::string(32, '0') + "\n",
            "not a palette: neither GIMP, JASC-PAL nor .hex colours"}),
    [](const auto &info) { return param_name(info.index, info.param.name); });

// A .gpl of exactly size bytes: one colour, then a comment filling the rest.
std::vector<uint8_t> gpl_of_size(size_t size) {
    // These are 13 + 6 + 1 = 20 bytes, and the closing line end makes 21.
    std::string s = "GIMP Palette\n1 2 3\n#";
    // Fills with size - 21 letters. A size below 21 would wrap the unsigned subtraction, so
    // callers must ask for at least that.
    s += std::string(size - s.size() - 1, 'x') + "\n";
    return bytes_of(s);
}

TEST(Palette, ReadsUpToOneMiBAndNoMore) {
    Palette p;
    std::vector<uint8_t> b = gpl_of_size(palette_max_bytes);
    ASSERT_EQ(palette_read(b.data(), b.size(), p), "");
    ASSERT_EQ(p.colours.size(), 1u);
    // One byte more in a comment, which is valid at any length below the limit, so the size is the
    // only ground for refusal.
    b = gpl_of_size(palette_max_bytes + 1);
    EXPECT_EQ(palette_read(b.data(), b.size(), p), "more than 1 MiB");
    // The palette still held the colour of the first read, so this shows that the size refusal
    // clears it too.
    EXPECT_TRUE(p.colours.empty());
}

// What each detector says of bytes that are one kind or another.
struct Detect {
    const char *name;
    // A std::string with explicit lengths where needed, as the binary rows contain zero bytes that
    // would end a C string.
    std::string bytes;
    int palette; /* the PaletteKind said, -1 for none */
    int font;    /* the FontKind said, -1 for none */
};

class Detectors : public ::testing::TestWithParam<Detect> {};

// Asks both detectors about the same bytes, then checks that the readers agree with them: what is
// no palette is refused with the detector's reason, and what is a palette is refused by font_read.
// The palette reader's own verdict is not checked when detection succeeds, because some rows are
// detected as a palette yet have a bad line further on.
TEST_P(Detectors, NeverBothPaletteAndFont) {
    const Detect &c = GetParam();
    const uint8_t *d = (const uint8_t *)c.bytes.data();
    // Neither kind is set here; each is looked at only when its detector returned true.
    PaletteKind pk;
    FontKind fk;
    bool palette = palette_detect(d, c.bytes.size(), pk), font = font_detect(d, c.bytes.size(), fk);
    EXPECT_EQ(palette ? int(pk) : -1, c.palette);
    EXPECT_EQ(font ? int(fk) : -1, c.font);
    EXPECT_FALSE(palette && font);
    // hex_detect is asked directly as well as through font_detect, since .hex is the extension the
    // two formats share.
    EXPECT_FALSE(palette && hex_detect(d, c.bytes.size()));
    Palette p;
    Font f;
    std::string why = palette_read(d, c.bytes.size(), p);
    if (!palette) {
        EXPECT_EQ(why, "not a palette: neither GIMP, JASC-PAL nor .hex colours");
    } else {
        EXPECT_EQ(font_read(d, c.bytes.size(), f), "not a font: neither PSF, BDF nor .hex");
    }
}

// A blank 8 x 16 glyph for U+0041, the shortest line of digits a .hex font takes.
const std::string glyph = "0041:" + std::string(32, '0') + "\n";
// As ints, so that a table row can hold either a kind or -1 for none.
const int gpl = int(PaletteKind::gpl), jasc = int(PaletteKind::jasc), hex = int(PaletteKind::hex);

// Compressed bytes carried in a std::string, which keeps any zero bytes among them.
std::string text_gz(const std::string &s) {
    return text_of(gzip_of(bytes_of(s)));
}

// The hard cases are where the two .hex formats meet. "#ff0000" is a colour to one and a comment
// to the other, so a glyph line after it makes the file a font. With a line holding one space
// before it, the same text is a palette, whereas truly empty lines leave it a font. A bare
// "ff0000" settles on palette whatever follows. "ff0000:0" is a font by its colon and digit, but
// "ff0000:" is neither. Gzip is looked through for fonts and not for palettes.
INSTANTIATE_TEST_SUITE_P(
    Palette, Detectors,
    ::testing::Values(Detect{"gpl", "GIMP Palette\n1 2 3\n", gpl, -1},
                      Detect{"jasc", "JASC-PAL\n0100\n1\n1 2 3\n", jasc, -1},
                      Detect{"hex", "ff0000\n", hex, -1},
                      Detect{"hex with a hash", "#ff0000\n#00ff00\n", hex, -1},
                      Detect{"hex after blank lines", "\n\r\n#ABCDEF\n", hex, -1},
                      Detect{"hex of decimal digits", "123456\n", hex, -1},
                      Detect{"hex then a glyph line", "ff0000\n" + glyph, hex, -1},
                      Detect{"blank line, hash colour, glyph", " \n#ff0000\n" + glyph, hex, -1},
                      Detect{"unifont glyph", glyph, -1, int(FontKind::hex)},
                      Detect{"unifont after a hash colour", "#ff0000\n" + glyph, -1,
                             int(FontKind::hex)},
                      Detect{"unifont after hash colours and blanks",
                             "#ff0000\n\n#00ff00\r\n" + glyph, -1, int(FontKind::hex)},
                      Detect{"colour and colon", "ff0000:0\n", -1, int(FontKind::hex)},
                      Detect{"eight digit code", "00FFFFFF:00\n", -1, int(FontKind::hex)},
                      Detect{"six digits then a colon alone", "ff0000:\n", -1, -1},
                      Detect{"a comment then a colour", "# c\nff0000\n", -1, -1},
                      Detect{"psf1", std::string("\x36\x04\x00\x10", 4) + std::string(4096, '\0'),
                             -1, int(FontKind::psf1)},
                      Detect{"psf2", std::string("\x72\xb5\x4a\x86", 4) + std::string(28, '\0'), -1,
                             int(FontKind::psf2)},
                      Detect{"bdf", "STARTFONT 2.1\n", -1, int(FontKind::bdf)},
                      Detect{"png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), -1, -1},
                      Detect{"gzip of a gpl", text_gz("GIMP Palette\n1 2 3\n"), -1, -1},
                      Detect{"gzip of a glyph", text_gz(glyph), -1, int(FontKind::hex)},
                      Detect{"empty", "", -1, -1}),
    [](const auto &info) { return param_name(info.index, info.param.name); });

TEST(PaletteWrite, UnchangedGplIsItsOwnBytes) {
    // CRLF and the sample's uneven spacing would both be lost in a fresh writing, so equal bytes
    // show that the kept ones were returned.
    std::vector<uint8_t> b = bytes_of(crlf(gpl_sample));
    Palette p;
    ASSERT_EQ(palette_read(b.data(), b.size(), p), "");
    EXPECT_EQ(palette_write_gpl(p), b);
}

// The fresh .gpl of the sample, whatever changed in it.
const std::string sample_written = "GIMP Palette\n"
                                   "Name: Sample  set\n"
                                   "Columns: 4\n"
                                   "#\n"
                                   "  0   0   0\tblack\n"
                                   "255 255 255\twhite\n"
                                   " 18  52  86\n"
                                   "  7 128 255\tDark  green\t (ish)\n"
                                   "  1   2   3\t4 5\n"
                                   "  9   8   7\n";

struct Change {
    const char *name;
    // A plain function pointer, which the rows fill with lambdas that capture nothing.
    void (*change)(Palette &);
    std::string written;
};

class PaletteEdit : public ::testing::TestWithParam<Change> {};

// Reads the sample, changes one thing, and expects a complete fresh file: LF line ends, values
// padded to three places, comments reduced to a single #. Reading that file again must give the
// changed palette, so the text is checked both against a fixed string and for meaning.
TEST_P(PaletteEdit, WritesAFreshGplThatReadsBackTheSame) {
    std::vector<uint8_t> b = bytes_of(gpl_sample);
    Palette p;
    ASSERT_EQ(palette_read(b.data(), b.size(), p), "");
    // The change leaves p.bytes alone, so those still hold the old file; the writer has to notice
    // that they no longer match the palette.
    GetParam().change(p);
    std::vector<uint8_t> out = palette_write_gpl(p);
    EXPECT_EQ(text_of(out), GetParam().written);
    Palette back;
    ASSERT_EQ(palette_read(out.data(), out.size(), back), "");
    EXPECT_EQ(back.colours, p.colours);
    EXPECT_EQ(back.name, p.name);
    EXPECT_EQ(back.columns, p.columns);
}

// Only the first match is replaced, so the pattern must be chosen to hit the right row. It must
// also occur: otherwise find gives npos and replace throws std::out_of_range.
std::string replaced(std::string s, const std::string &from, const std::string &to) {
    return s.replace(s.find(from), from.size(), to);
}

// Patterns take in a line end or a neighbouring value to stay unique: " 86\n" is the end of the
// third colour, and "  8   7\n" that of the last. An empty title or 0 columns drops the whole line
// rather than writing it empty. The last row changes nothing but the kind, and still gets the
// fresh text, since the original bytes are returned only for a palette marked as .gpl.
INSTANTIATE_TEST_SUITE_P(
    Palette, PaletteEdit,
    ::testing::Values(Change{"one value", [](Palette &p) { p.colours[2].b = 87; },
                             replaced(sample_written, " 86\n", " 87\n")},
                      Change{"a name", [](Palette &p) { p.colours[5].name = "seven"; },
                             replaced(sample_written, "  8   7\n", "  8   7\tseven\n")},
                      Change{"the title", [](Palette &p) { p.name = "Other"; },
                             replaced(sample_written, "Sample  set", "Other")},
                      Change{"no title", [](Palette &p) { p.name.clear(); },
                             replaced(sample_written, "Name: Sample  set\n", "")},
                      Change{"columns", [](Palette &p) { p.columns = 0; },
                             replaced(sample_written, "Columns: 4\n", "")},
                      Change{"one colour more",
                             [](Palette &p) {
                                 // Goes after the last colour, each value right-aligned to three
                                 // places: 1, 10, 100 becomes "  1  10 100", then a tab and the
                                 // name.
                                 p.colours.push_back({1, 10, 100, "new"});
                             },
                             sample_written + "  1  10 100\tnew\n"},
                      Change{"one colour fewer",
                             [](Palette &p) { p.colours.erase(p.colours.begin()); },
                             replaced(sample_written, "  0   0   0\tblack\n", "")},
                      Change{"read as another kind", [](Palette &p) { p.kind = PaletteKind::hex; },
                             sample_written}),
    [](const auto &info) { return param_name(info.index, info.param.name); });

TEST(PaletteWrite, JascAndHexAsGpl) {
    std::vector<uint8_t> b = bytes_of("JASC-PAL\r\n0100\r\n2\r\n0 10 200\r\n255 255 255\r\n");
    Palette p;
    ASSERT_EQ(palette_read(b.data(), b.size(), p), "");
    // Neither source has a title or columns, so # follows the first line at once, and a colour
    // without a name ends at its third value with no tab.
    EXPECT_EQ(text_of(palette_write_gpl(p)), "GIMP Palette\n#\n  0  10 200\n255 255 255\n");
    // The kind alone must not make the writer hand back p.bytes, which are JASC-PAL text here.
    p.kind = PaletteKind::gpl; /* said to be one, but its bytes are not */
    EXPECT_EQ(text_of(palette_write_gpl(p)), "GIMP Palette\n#\n  0  10 200\n255 255 255\n");
    b = bytes_of("#0a0b0c\nFFFEFD\n");
    // The same palette is read into again, so its colours and bytes, and the kind set by hand
    // above, must give way to the new file's. 0a0b0c is 10, 11, 12 and FFFEFD is 255, 254, 253.
    ASSERT_EQ(palette_read(b.data(), b.size(), p), "");
    EXPECT_EQ(text_of(palette_write_gpl(p)), "GIMP Palette\n#\n 10  11  12\n255 254 253\n");
}

// A palette filled in by code can hold what no .gpl line can. The writer has to tidy it, because a
// line end inside a name would start a new line that the reader takes for a colour or refuses.
TEST(PaletteWrite, NamesMadeElsewhereKeptToOneLine) {
    Palette p;
    // The inner line end becomes a space, and the blanks and line ends at both ends go, leaving
    // "Two lines".
    p.name = " Two\nlines\r\n";
    // Written as 256, the largest value the reader accepts; 257 is already refused.
    p.columns = 300;
    // The second name is nothing but blanks and line ends, so it comes out empty and its line
    // carries no tab.
    p.colours = {{1, 2, 3, "\tsky\nblue "}, {4, 5, 6, " \r\n"}};
    std::vector<uint8_t> out = palette_write_gpl(p);
    EXPECT_EQ(text_of(out), "GIMP Palette\nName: Two lines\nColumns: 256\n#\n"
                            "  1   2   3\tsky blue\n  4   5   6\n");
    Palette back;
    ASSERT_EQ(palette_read(out.data(), out.size(), back), "");
    // Compared with the tidied names, not with p.colours, which still hold the line ends.
    EXPECT_EQ(back.colours, (Colours{{1, 2, 3, "sky blue"}, {4, 5, 6, ""}}));
}

} // namespace
