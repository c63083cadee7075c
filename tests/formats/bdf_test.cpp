// BDF fonts: one written by hand (properties, comments, CRLF, a glyph beyond the bounding
// box, an empty one), read onto exact grids and written back with only the edited glyphs'
// BBX and rows changed; each malformed line refused by its number; and BDF fonts made here
// from Debian's console fonts (proportional boxes, negative offsets), round-tripped and read
// by bdftopcf.
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "../param_name.h"
#include "font_fixture.h"
#include "formats/font.h"

namespace {

const std::vector<std::string> hand = {
    "STARTFONT 2.1",                                               // 1
    "COMMENT made by hand",                                        // 2
    "FONT -hand-test-medium-r-normal--8-80-75-75-c-60-iso10646-1", // 3
    "SIZE 8 75 75",                                                // 4
    "FONTBOUNDINGBOX 6 8 -1 -2",                                   // 5
    "STARTPROPERTIES 3",                                           // 6
    "FONT_ASCENT 6",                                               // 7
    "FONT_DESCENT 2",                                              // 8
    "COPYRIGHT \"a STARTCHAR and an ENDFONT in a string\"",        // 9
    "ENDPROPERTIES",                                               // 10
    "CHARS 4",                                                     // 11
    "STARTCHAR A",                                                 // 12
    "ENCODING 65",                                                 // 13
    "SWIDTH 750 0",                                                // 14
    "DWIDTH 6 0",                                                  // 15
    "BBX 4 5 0 0",                                                 // 16
    "BITMAP",                                                      // 17
    "60",
    "90",
    "F0",
    "90",
    "90",                     // 18-22
    "ENDCHAR",                // 23
    "COMMENT between glyphs", // 24
    "STARTCHAR g",            // 25
    "ENCODING 103",           // 26
    "SWIDTH 750 0",           // 27
    "DWIDTH 6 0",             // 28
    "BBX 4 5 0 -2",           // 29
    "BITMAP",                 // 30
    "70",
    "90",
    "70",
    "10",
    "e0",              // 31-35
    "ENDCHAR",         // 36
    "STARTCHAR space", // 37
    "ENCODING 32",     // 38
    "SWIDTH 750 0",    // 39
    "DWIDTH 6 0",      // 40
    "BBX 0 0 0 0",     // 41
    "BITMAP",          // 42
    "ENDCHAR",         // 43
    "STARTCHAR wide",  // 44
    "ENCODING -1 200", // 45
    "SWIDTH 1500 0",   // 46
    "DWIDTH 12 0",     // 47
    "BBX 10 2 -2 7",   // 48
    "ATTRIBUTES 0000", // 49: kept between BBX and BITMAP
    "BITMAP",          // 50
    "FFC0",            // 51
    "8040",            // 52
    "ENDCHAR",         // 53
    "ENDFONT",         // 54
};

// The last line gets its ending too, so the text ends in eol. The result is compared byte for byte
// with what font_write returns.
std::string joined(const std::vector<std::string> &lines, const char *eol = "\n") {
    std::string s;
    for (const std::string &l : lines) s += l + eol;
    return s;
}

// A glyph as rows of '#' (ink) and '.'.
std::vector<std::string> picture(const FontGlyph &g) {
    // Pixels are stored row by row from the top, width to a row. The glyph's own width is the
    // stride, because a glyph that reaches past the bounding box has a wider grid than the cell.
    std::vector<std::string> rows;
    for (int y = 0; y < g.height; y++) {
        std::string r;
        for (int x = 0; x < g.width; x++) r += g.pixels[size_t(y) * g.width + x] ? '#' : '.';
        rows.push_back(r);
    }
    return rows;
}

TEST(Bdf, GlyphsOnTheBoundingBoxPlacedByTheirOffsets) {
    std::vector<uint8_t> b = bytes_of(joined(hand));
    Font font;
    ASSERT_EQ(font_read(b.data(), b.size(), font), "");
    EXPECT_EQ(font.kind, FontKind::bdf);
    EXPECT_EQ(font.cell_width, 6);
    EXPECT_EQ(font.cell_height, 8);
    EXPECT_EQ(font.cell_x, -1);
    EXPECT_EQ(font.cell_y, -2);
    ASSERT_EQ(font.glyphs.size(), 4u);
    const std::vector<std::string> empty(8, "......");
    // The box 6 8 -1 -2 covers x -1 to 4 and y 5 down to -2, top row first. A's BBX 4 5 0 0 has
    // its left column at 0 - (-1) = 1 and its top at y 4, which is row 1. Its first row 60 is
    // 0110, hence "..##..".
    EXPECT_EQ(picture(font_glyph(font, 0)),
              (std::vector<std::string>{"......", "..##..", ".#..#.", ".####.", ".#..#.", ".#..#.",
                                        "......", "......"}));
    // With a bottom offset of -2, the five rows of g run from y 2 to y -2, which are rows 3 to 7
    // of the grid, so the descender ends on the last row.
    EXPECT_EQ(picture(font_glyph(font, 1)),
              (std::vector<std::string>{"......", "......", "......", "..###.", ".#..#.", "..###.",
                                        "....#.", ".###.."}));
    EXPECT_EQ(picture(font_glyph(font, 2)), empty);
    // BBX 10 2 -2 7 reaches past the box left, right and above: the grid takes it in
    std::vector<std::string> wide(11, "..........");
    // The grid is the union of both boxes: x -2 to 7 is 10 columns, y 8 to -2 is 11 rows. FFC0 is
    // ten set bits and 8040 sets the first and the tenth; the nine rows below stay blank.
    wide[0] = "##########", wide[1] = "#........#";
    EXPECT_EQ(picture(font_glyph(font, 3)), wide);
    EXPECT_EQ(font.glyphs[3].left, -2);
    EXPECT_EQ(font.glyphs[3].bottom, -2);
    // The glyph's line is that of its STARTCHAR, counted from 1.
    EXPECT_EQ(font.glyphs[0].line, 12);
    EXPECT_EQ(font.glyphs[0].codes, (std::vector<uint32_t>{65}));
    EXPECT_TRUE(font.glyphs[3].codes.empty()) << "ENCODING -1: no standard code";
    EXPECT_EQ(font_lookup(font, 'g'), 1);
    EXPECT_EQ(font_lookup(font, ' '), 2);
    // The 200 after the -1 in "ENCODING -1 200" is not taken as a code.
    EXPECT_EQ(font_lookup(font, 200), -1);
    EXPECT_EQ(font_lookup(font, 3), -1) << "a BDF names its glyphs: no index lookup";
    // With no glyph marked edited, the file must come back byte for byte, comments and properties
    // included.
    EXPECT_EQ(font_write(font), b);

    std::vector<std::string> astral = hand;
    // This replaces the "ENCODING -1 200" of the wide glyph, so glyph 3, which had no code before,
    // can now be looked up.
    astral[44] = "ENCODING 128512"; /* U+1F600, beyond 16 bits */
    b = bytes_of(joined(astral));
    ASSERT_EQ(font_read(b.data(), b.size(), font), "");
    EXPECT_EQ(font_lookup(font, 0x1f600), 3);
}

class BdfLineEnds : public ::testing::TestWithParam<const char *> {};

// Three kinds of edit go into one write: a box that grows, one that empties and one that both
// shrinks and grows. The expected text is built by applying the same changes to a copy of hand
// from top to bottom, so each later index carries the shift of the changes above it.
TEST_P(BdfLineEnds, EditedGlyphsGetTheBoxOfTheirInkEveryOtherLineKept) {
    const char *eol = GetParam();
    std::vector<uint8_t> b = bytes_of(joined(hand, eol));
    Font font;
    ASSERT_EQ(font_read(b.data(), b.size(), font), "");
    FontGlyph &a = font_glyph(font, 0);
    a.pixels[7 * 6 + 0] = 1; /* bottom left corner: x -1, y -2 */
    a.edited = true;
    FontGlyph &g = font_glyph(font, 1);
    std::fill(g.pixels.begin(), g.pixels.end(), 0);
    g.edited = true;
    FontGlyph &w = font_glyph(font, 3);
    // This grid is 10 wide, so indexes 0 and 10 are column x -2 in its two inked rows. Clearing
    // them lets the box start at x -1.
    w.pixels[0] = 0, w.pixels[10] = 0; /* the wide glyph's left column */
    w.pixels[10 * 10 + 5] = 1;         /* and a pixel at x 3, y -2: the box's fifth column */
    w.edited = true;
    std::vector<std::string> expect = hand;
    // A's ink was x 0 to 3, y 4 to 0. With the new corner it is x -1 to 3, y 4 to -2, so 5 by 7.
    expect[15] = "BBX 5 7 -1 -2";
    expect.erase(expect.begin() + 17, expect.begin() + 22);
    // Each old row moves one bit right because the box now starts a column earlier: 60 (0110)
    // becomes 00110, or 30. Row y -1 has no ink but lies inside the box, so it is written as 00,
    // and the new corner pixel is 80. Seven rows replace five, which moves everything below down
    // by 2.
    expect.insert(expect.begin() + 17, {"30", "48", "78", "48", "48", "00", "80"});
    // g (now 2 lines further down): emptied, it stays a glyph of no box
    expect[28 + 2] = "BBX 0 0 0 0";
    // The rows of g were at indexes 30 to 34, now 32 to 36. All five go and none replace them,
    // since a box of no height has no rows.
    expect.erase(expect.begin() + 32, expect.begin() + 37);
    // wide: columns x -1 to 7, rows y 8 to -2
    size_t at = size_t(47 + 2 - 5);
    // Guards the index arithmetic: 47 is the place of this BBX in hand, plus 2 for A's rows, minus
    // 5 for those of g. If hand changes, the test stops here rather than editing the wrong line.
    ASSERT_EQ(expect[at], "BBX 10 2 -2 7");
    expect[at] = "BBX 9 11 -1 -2";
    // The rows start at + 3 because ATTRIBUTES and BITMAP stand between them and the BBX.
    expect.erase(expect.begin() + long(at) + 3, expect.begin() + long(at) + 5);
    // Nine columns take two bytes, so four digits a row: nine set bits are FF80, and the ninth
    // alone is 0080. Eight blank rows follow for y 6 to -1, then 0800 for the fifth column at y
    // -2, making the 11 rows of the BBX.
    std::vector<std::string> rows = {"FF80", "0080"};
    for (int k = 0; k < 8; k++) rows.push_back("0000");
    rows.push_back("0800");
    expect.insert(expect.begin() + long(at) + 3, rows.begin(), rows.end());
    // The inserted rows must use the file's own line ending as well, which the CRLF run checks.
    EXPECT_EQ(text_of(font_write(font)), joined(expect, eol));

    std::vector<uint8_t> again = font_write(font);
    Font back;
    ASSERT_EQ(font_read(again.data(), again.size(), back), "");
    EXPECT_EQ(picture(font_glyph(back, 0)), picture(a));
    EXPECT_EQ(picture(font_glyph(back, 1)), picture(g));
    EXPECT_EQ(back.glyphs[3].width, 9) << "the new box: x -1 to 7, inside the old grid";
}

// The test names follow the order of the values: index 0 is "\n" and index 1 is "\r\n".
INSTANTIATE_TEST_SUITE_P(Bdf, BdfLineEnds, ::testing::Values("\n", "\r\n"),
                         [](const auto &info) { return info.index ? "crlf" : "lf"; });

struct Broken {
    const char *name;
    std::vector<std::pair<int, const char *>> changes; /* line, its new text (null: gone) */
    const char *reason;
    size_t keep_lines = 0; /* cut the file after this many lines */
};

std::string broken_text(const Broken &c) {
    std::vector<const char *> lines;
    for (const std::string &l : hand) lines.push_back(l.c_str());
    // Removed lines stay in the vector as null, so several changes can all use the original
    // numbers.
    for (auto [line, text] : c.changes) lines[size_t(line - 1)] = text;
    std::string s;
    size_t n = 0;
    for (const char *l : lines) {
        // The cut counts lines of hand, removed ones included; keep_lines of 0 means no cut.
        if (c.keep_lines && n == c.keep_lines) break;
        n++;
        if (l) s += std::string(l) + "\n";
    }
    return s;
}

class BdfRefusal : public ::testing::TestWithParam<Broken> {};

TEST_P(BdfRefusal, NamesTheLine) {
    std::vector<uint8_t> b = bytes_of(broken_text(GetParam()));
    Font font;
    EXPECT_EQ(font_read(b.data(), b.size(), font), GetParam().reason);
    EXPECT_TRUE(font.glyphs.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Bdf, BdfRefusal,
    ::testing::Values(
        Broken{"no bounding box", {{5, nullptr}}, "line 11: no FONTBOUNDINGBOX before the glyphs"},
        Broken{"bounding box short",
               {{5, "FONTBOUNDINGBOX 6 8 -1"}},
               "line 5: FONTBOUNDINGBOX needs four numbers"},
        Broken{"bounding box of no width",
               {{5, "FONTBOUNDINGBOX 0 8 -1 -2"}},
               "line 5: FONTBOUNDINGBOX of 0 x 8 (1 to 1024 a side)"},
        Broken{"bounding box huge",
               {{5, "FONTBOUNDINGBOX 6 2000 -1 -2"}},
               "line 5: FONTBOUNDINGBOX of 6 x 2000 (1 to 1024 a side)"},
        Broken{"number too long",
               {{5, "FONTBOUNDINGBOX 6 8 -1 -99999999999999999999"}},
               "line 5: FONTBOUNDINGBOX needs four numbers"},
        Broken{"properties never end",
               {{10, nullptr}},
               "line 6: STARTPROPERTIES without ENDPROPERTIES"},
        Broken{"no chars", {{11, nullptr}}, "line 11: no CHARS before the glyphs"},
        Broken{"chars not a number", {{11, "CHARS four"}}, "line 11: CHARS needs a number"},
        Broken{"chars miscounted", {{11, "CHARS 5"}}, "line 11: CHARS 5 but 4 glyphs follow"},
        Broken{"chars many", {{11, "CHARS 1114112"}}, "line 11: CHARS 1114112 but 4 glyphs follow"},
        Broken{"chars too many", {{11, "CHARS 9999999999"}}, "line 11: CHARS needs a number"},
        Broken{"encoding not a number", {{26, "ENCODING g"}}, "line 26: ENCODING needs a number"},
        Broken{"bbx short", {{29, "BBX 4 5 0"}}, "line 29: BBX needs four numbers"},
        Broken{"bbx with a word", {{29, "BBX 4 5 0 -2 x"}}, "line 29: BBX needs four numbers"},
        Broken{"bbx negative", {{29, "BBX 4 -5 0 -2"}}, "line 29: BBX of a negative size"},
        Broken{"bbx far away",
               {{29, "BBX 4 5 5000 -2"}},
               "line 29: BBX reaches more than 1024 pixels beyond FONTBOUNDINGBOX"},
        Broken{"bitmap before bbx",
               {{29, "BITMAP"}, {30, "BBX 4 5 0 -2"}},
               "line 29: BITMAP before BBX"},
        Broken{"no bbx", {{29, "COMMENT no box"}}, "line 30: BITMAP before BBX"},
        Broken{"row short", {{32, "9"}}, "line 32: a BITMAP row of fewer than 2 hex digits"},
        Broken{"row not hex", {{33, "7G"}}, "line 33: a BITMAP row that is not hex digits"},
        Broken{"a row too many",
               {{29, "BBX 4 4 0 -2"}},
               "line 35: ENDCHAR expected after 4 BITMAP rows"},
        Broken{"no bitmap", {{42, nullptr}}, "line 42: glyph without BITMAP"},
        Broken{"endchar gone", {{36, nullptr}}, "line 36: ENDCHAR expected after 5 BITMAP rows"},
        Broken{"stray endchar", {{24, "ENDCHAR"}}, "line 24: outside a glyph"},
        Broken{"cut in a bitmap", {}, "line 51: the file ends inside BITMAP", 50},
        Broken{"cut in a glyph", {}, "line 44: the file ends inside this glyph", 46},
        Broken{"no endfont", {{54, nullptr}}, "line 54: the file ends without ENDFONT"},
        Broken{"cut in the header", {}, "line 6: the file ends before its glyphs", 5}),
    [](const auto &info) { return param_name(info.index, info.param.name); });

TEST(Bdf, AFontOfNoGlyphIsRefused) {
    std::vector<std::string> lines(hand.begin(), hand.begin() + 10);
    lines.push_back("CHARS 0");
    lines.push_back("ENDFONT");
    std::vector<uint8_t> b = bytes_of(joined(lines));
    Font font;
    EXPECT_EQ(font_read(b.data(), b.size(), font), "line 12: a font of no glyph");
}

// ---- BDF made from console fonts ----

// The tests' own BDF writer: a console font's glyphs in boxes of their ink, the cell's left
// column at x -1 and its bottom quarter below the baseline, so that offsets go negative.
std::string bdf_from(const std::vector<uint8_t> &psf, const HandPsf &p,
                     const std::vector<std::vector<uint8_t>> *pixels = nullptr) {
    int descent = p.height / 4;
    std::ostringstream o;
    o << "STARTFONT 2.1\nCOMMENT made from a console font\nCOMMENT second comment\n"
      << "FONT -test-console-medium-r-normal--" << p.height << "-" << p.height * 10 << "-75-75-c-"
      << p.width * 10 << "-iso10646-1\n"
      << "SIZE " << p.height << " 75 75\n"
      << "FONTBOUNDINGBOX " << p.width << " " << p.height << " -1 " << -descent << "\n"
      << "STARTPROPERTIES 4\nFONT_ASCENT " << p.height - descent << "\nFONT_DESCENT " << descent
      << "\nCHARSET_REGISTRY \"ISO10646\"\nDEFAULT_CHAR 0\nENDPROPERTIES\n"
      << "CHARS " << p.count << "\n";
    for (size_t i = 0; i < p.count; i++) {
        // Given pixels replace the console font's own, so the same writer also produces the text
        // expected after edits.
        auto ink = [&](int x, int y) {
            return pixels ? (*pixels)[i][size_t(y) * p.width + x] != 0 : p.ink(psf, i, x, y);
        };
        // The limits start inside out, so the first ink pixel sets all four, and a glyph without
        // ink leaves x1 at -1, which is the test for an empty box below.
        int x0 = p.width, x1 = -1, y0 = p.height, y1 = -1;
        for (int y = 0; y < p.height; y++)
            for (int x = 0; x < p.width; x++)
                if (ink(x, y))
                    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y),
                    y1 = std::max(y1, y);
        // With a table the glyph takes its first code only, or -1 if it has none; without one its
        // index is its code.
        long code = p.table ? (p.codes[i].empty() ? -1 : long(p.codes[i][0])) : long(i);
        // The widths vary with i so that neighbouring glyphs differ, and a line kept from the
        // wrong glyph would show in the comparison.
        o << "STARTCHAR g" << i << "\nENCODING " << code << "\nSWIDTH " << 600 + i % 7 << " 0\n"
          << "DWIDTH " << p.width + int(i % 3) << " 0\n";
        if (x1 < 0) {
            o << "BBX 0 0 0 0\nBITMAP\nENDCHAR\n";
            continue;
        }
        int w = x1 - x0 + 1;
        // Cell column 0 is at x -1, hence x0 - 1. The bottom offset is the count of blank rows
        // under the ink less the descent: in a cell 16 high with descent 4, ink ending at row 13
        // gives 2 - 4 = -2.
        o << "BBX " << w << " " << y1 - y0 + 1 << " " << x0 - 1 << " "
          << (p.height - 1 - y1) - descent << "\nBITMAP\n";
        for (int y = y0; y <= y1; y++) {
            char digits[300] = {0};
            // Rows are padded to whole bytes, two digits each: a box 5 wide takes 2 digits, one 9
            // wide takes 4. The zeroed array ends the string after them.
            for (int d = 0; d < (w + 7) / 8 * 2; d++) {
                int v = 0;
                // The leftmost pixel is the highest bit of its digit, and positions past the box's
                // width stay 0. A row .##.# of width 5 gives 6, then 8.
                for (int k = 0; k < 4; k++)
                    if (d * 4 + k < w && ink(x0 + d * 4 + k, y)) v |= 8 >> k;
                // Upper case is needed here, as the rows font_write makes for edited glyphs are
                // compared with these as text.
                digits[d] = "0123456789ABCDEF"[v];
            }
            o << digits << "\n";
        }
        o << "ENDCHAR\n";
    }
    o << "ENDFONT\n";
    return o.str();
}

// bdftopcf's verdict on a BDF: "" when it converted it with nothing to say.
std::string bdftopcf_says(const std::string &bdf) {
    // A writable array, since mkdtemp puts the name it made in place of the X's.
    char dir[] = "/tmp/tg_bdf_XXXXXX";
    if (!mkdtemp(dir)) return "no temporary folder";
    std::string in = std::string(dir) + "/font.bdf", out = std::string(dir) + "/font.pcf",
                err = std::string(dir) + "/err";
    spill(in, bytes_of(bdf));
    std::string cmd = "bdftopcf -o " + out + " " + in + " 2>" + err;
    int status = std::system(cmd.c_str());
    // Both results are read before the folder is removed, and the folder goes before any verdict
    // is returned, so a failed conversion leaves nothing behind.
    std::string said = text_of(slurp(err));
    bool made = !slurp(out).empty();
    std::system(("rm -rf " + std::string(dir)).c_str());
    // The status is as system returns it, not the plain exit code: on Linux an exit of 1 reads as
    // 256. A warning with status 0 and a PCF made still comes back as text, so a caller expecting
    // "" fails on it.
    if (status != 0) return "status " + std::to_string(status) + ": " + said;
    if (!made) return "no PCF made";
    return said;
}

class BdfFromConsole : public ::testing::TestWithParam<std::string> {};

TEST_P(BdfFromConsole, RoundTripsEditsAndIsReadByBdftopcf) {
    std::vector<uint8_t> psf = gunzip(slurp("/usr/share/consolefonts/" + GetParam()));
    if (psf.empty()) {
        if (under_ci()) FAIL() << "make test installs the console fonts";
        GTEST_SKIP() << "no " << GetParam();
    }
    // hand_psf and p.ink give the expected pixels straight from the console font, so the BDF
    // reader is not checked against itself.
    HandPsf p = hand_psf(psf);
    ASSERT_TRUE(p.ok);
    std::string bdf = bdf_from(psf, p);
    std::vector<uint8_t> b = bytes_of(bdf);
    Font font;
    ASSERT_EQ(font_read(b.data(), b.size(), font), "");
    ASSERT_EQ(font.glyphs.size(), p.count);
    // Copies of all the grids as read; after the edits two of them are replaced and the set goes
    // to bdf_from to make the expected file.
    std::vector<std::vector<uint8_t>> pixels;
    for (size_t i = 0; i < p.count; i++) {
        const FontGlyph &g = font_glyph(font, i);
        // The boxes bdf_from writes lie inside the bounding box, so each grid is exactly the cell,
        // even for a glyph without ink.
        ASSERT_EQ(g.width, p.width);
        ASSERT_EQ(g.height, p.height);
        for (int y = 0; y < p.height; y++)
            for (int x = 0; x < p.width; x++)
                ASSERT_EQ(g.pixels[size_t(y) * g.width + x], p.ink(psf, i, x, y))
                    << "glyph " << i << " at " << x << "," << y;
        pixels.push_back(g.pixels);
    }
    EXPECT_EQ(font_write(font), b);
    // Marking every glyph without touching a pixel makes font_write work out each box and row
    // anew, and the text must still be the same.
    for (FontGlyph &g : font.glyphs) g.edited = true;
    EXPECT_EQ(text_of(font_write(font)), bdf) << "every glyph redone: the same boxes and rows";

    // the glyph for A gains a pixel in the corner farthest from its ink; the one after it
    // loses all of its ink
    int a = font_lookup(font, 'A');
    ASSERT_GE(a, 0);
    // The marks are cleared so that only the two glyphs changed below are redone.
    for (FontGlyph &g : font.glyphs) g.edited = false;
    // The glyph after A must exist too, so a font added to the list needs A somewhere before its
    // last glyph.
    FontGlyph &ga = font_glyph(font, size_t(a)), &gb = font_glyph(font, size_t(a) + 1);
    ga.pixels[size_t(p.height - 1) * p.width] = 1, ga.edited = true;
    std::fill(gb.pixels.begin(), gb.pixels.end(), 0), gb.edited = true;
    pixels[size_t(a)] = ga.pixels, pixels[size_t(a) + 1] = gb.pixels;
    std::string written = text_of(font_write(font));
    EXPECT_EQ(written, bdf_from(psf, p, &pixels));
    EXPECT_EQ(bdftopcf_says(written), "");
}

INSTANTIATE_TEST_SUITE_P(Debian, BdfFromConsole,
                         ::testing::Values("Lat15-Fixed16.psf.gz", "Greek-VGA8.psf.gz",
                                           "Uni2-Terminus32x16.psf.gz", "spleen-5x8.psfu.gz",
                                           "spleen-32x64.psfu.gz"),
                         [](const auto &info) { return param_name(info.index, info.param); });

TEST(Bdf, HandFontAndItsEditsReadByBdftopcf) {
    // The shell's own lookup tells whether the program is installed; its absence is a failure
    // under CI and a skip elsewhere.
    if (system("command -v bdftopcf >/dev/null") != 0) {
        if (under_ci()) FAIL() << "make test installs bdftopcf (xfonts-utils)";
        GTEST_SKIP() << "no bdftopcf";
    }
    EXPECT_EQ(bdftopcf_says(joined(hand)), "");
}

} // namespace
