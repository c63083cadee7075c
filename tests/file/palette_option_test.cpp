// --palette=PALFILE through the scripted host: every GIMP palette as a new glyph's saved
// PLTE, a palette swap on an existing FILE, PNGs as palettes, the refusals, and the name
// shown for NONAME.COL.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "../param_name.h"
#include "core/state.h"
#include "display/graphics.h"
#include "file/file.h"
#include "host/script.h"
#include "png_fixture.h"
#include "run_fixture.h"

namespace {

using Colours = std::vector<uint8_t>; /* r, g, b ... */

// The glyph's colours the run handed the screen.
int shown_calls;
Colours shown;
void show(const uint8_t (*rgb)[3], int n) {
    shown_calls++;
    shown.assign(&rgb[0][0], &rgb[0][0] + 3 * n);
}

class PaletteRun : public CommandLineRun {
  protected:
    void SetUp() override {
        CommandLineRun::SetUp();
        shown_calls = 0, shown.clear();
        file_show_colours = show;
    }
    void TearDown() override {
        file_show_colours = gfx_glyph_palette;
        CommandLineRun::TearDown();
    }
    std::string palette_file(const std::string &name, const std::string &text) {
        std::string f = path(name);
        write_file(f, std::vector<uint8_t>(text.begin(), text.end()));
        return f;
    }
    // A new 2 x 2 glyph with PALFILE's colours, colour 1 put at (0, 0), saved: its PLTE.
    Colours saved_plte(const std::string &palfile) {
        script_keys("c2  q"); /* colour 1 chosen and put */
        EXPECT_EQ(run({"--palette=" + palfile, "--size=2x2", path("new.png")}), 0);
        Indexed back;
        EXPECT_TRUE(read_indexed(read_file(path("new.png")), back));
        EXPECT_EQ(back.index, (std::vector<uint8_t>{1, 0, 0, 0}));
        EXPECT_TRUE(back.trns.empty());
        return back.plte;
    }
};

// A .gpl's colours read by the test itself: every line of three numbers after the header;
// the line of the 257th in line257.
Colours gpl_colours(const std::string &f, int *line257 = nullptr) {
    std::ifstream in(f);
    std::string line;
    Colours c;
    for (int number = 1; std::getline(in, line); number++) {
        if (c.size() == 3 * 256 && line257 && !*line257) *line257 = number;
        int r, g, b;
        if (line.rfind("GIMP", 0) == 0 || line.rfind("Name:", 0) == 0 ||
            line.rfind("Columns:", 0) == 0 || line.rfind("#", 0) == 0)
            continue;
        if (std::sscanf(line.c_str(), "%d %d %d", &r, &g, &b) == 3)
            c.insert(c.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
    }
    return c;
}

const char *const gimp_folder = "/usr/share/gimp/2.0/palettes/";

std::vector<std::string> gimp_palettes() {
    std::vector<std::string> names;
    if (DIR *d = opendir(gimp_folder)) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.substr(n.size() - 4) == ".gpl") names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(GimpPalettes, AreAllThere) {
    EXPECT_EQ(gimp_palettes().size(), 40u) << "gimp-data is installed by scripts/deps.sh";
}

class GimpPalette : public PaletteRun, public ::testing::WithParamInterface<std::string> {};

// Each of 256 colours or fewer is the glyph's colours on screen exactly, the saved PLTE entry
// for entry, and its name, cut to 10 characters, stands for NONAME.COL. The two of more
// (Named_Colors, Visibone) are refused.
TEST_P(GimpPalette, IsTheSavedPaletteOfANewGlyph) {
    std::string f = gimp_folder + GetParam();
    int line257 = 0;
    Colours want = gpl_colours(f, &line257);
    ASSERT_FALSE(want.empty());
    if (want.size() > 3 * 256) {
        script_keys("q");
        EXPECT_EQ(run({"--palette=" + f, path("new.png")}), 2);
        EXPECT_EQ(script_stderr(), "tessaglyph: '" + f + "': line " + std::to_string(line257) +
                                       ": more than 256 colours\n");
        EXPECT_EQ(shown_calls, 0);
        EXPECT_TRUE(read_file(path("new.png")).empty());
        return;
    }
    EXPECT_EQ(saved_plte(f), want);
    EXPECT_EQ(shown_calls, 1);
    EXPECT_EQ(shown, want);
    EXPECT_EQ(script_stderr(), "");
    EXPECT_TRUE(text_at(446, 437, GetParam().substr(0, 10).c_str()));
}

INSTANTIATE_TEST_SUITE_P(Gimp, GimpPalette, ::testing::ValuesIn(gimp_palettes()),
                         [](const auto &info) { return param_name(info.index, info.param); });

// An existing indexed FILE keeps its indices, tRNS and background with the palette's colours,
// and is saved for them even when no pixel changed.
TEST_F(PaletteRun, SwapsAnIndexedFilesColours) {
    PngPicture s;
    s.w = 4, s.h = 1, s.depth = 2;
    s.plte = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    s.trns = {255, 0};
    s.bkgd = 2;
    s.pixel = [](int x, int) { return Sample{{uint16_t(x)}}; };
    ASSERT_TRUE(write_file(path("g.png"), make_png(s)));
    std::string hex = palette_file("six.hex", "ff0000\n#00ff00\n0000FF\n123456\nabcdef\n000000\n");
    Colours six = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0x12, 0x34, 0x56, 0xab, 0xcd, 0xef, 0, 0, 0};
    script_keys("q");
    ASSERT_EQ(run({"--palette=" + hex, path("g.png")}), 0);
    EXPECT_EQ(shown, six);
    EXPECT_EQ(script_stderr(), "");
    Indexed back;
    ASSERT_TRUE(read_indexed(read_file(path("g.png")), back));
    EXPECT_EQ(back.plte, six);
    EXPECT_EQ(back.index, (std::vector<uint8_t>{0, 1, 2, 3}));
    EXPECT_EQ(back.trns, s.trns);
    EXPECT_EQ(back.bkgd, 2);
}

// A shorter palette than the indices a FILE uses: the indices past it keep the editor's
// colours when saved.
TEST_F(PaletteRun, AShorterPaletteLeavesTheEditorsColoursPastIt) {
    PngPicture s;
    s.w = 3, s.h = 1, s.depth = 2;
    s.plte = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    s.pixel = [](int x, int) { return Sample{{uint16_t(x)}}; };
    ASSERT_TRUE(write_file(path("g.png"), make_png(s)));
    std::string hex = palette_file("one.hex", "FF8000\n");
    script_keys("q");
    ASSERT_EQ(run({"--palette=" + hex, path("g.png")}), 0);
    Indexed back;
    ASSERT_TRUE(read_indexed(read_file(path("g.png")), back));
    Colours want = {255, 128, 0};
    for (int i = 1; i < 3; i++) want.insert(want.end(), file_rgb[i], file_rgb[i] + 3);
    EXPECT_EQ(back.plte, want);
    EXPECT_EQ(back.index, (std::vector<uint8_t>{0, 1, 2}));
}

// A PNG as PALFILE: an indexed one's PLTE, any other its first row's colours in order,
// however wide.
TEST_F(PaletteRun, APngGivesItsPlteOrItsFirstRow) {
    PngPicture indexed;
    indexed.w = 1, indexed.h = 1;
    indexed.plte = {9, 8, 7, 6, 5, 4, 3, 2, 1, 250, 251, 252, 100, 0, 100};
    indexed.pixel = [](int, int) { return Sample{{0}}; };
    ASSERT_TRUE(write_file(path("plte.png"), make_png(indexed)));
    EXPECT_EQ(saved_plte(path("plte.png")), indexed.plte);

    PngPicture row;
    row.w = 200, row.h = 3, row.type = 2, row.depth = 16;
    row.pixel = [](int x, int y) { /* four swatches 50 wide; the rows below other colours */
                                   int k = y ? 3 : x / 50;
                                   return Sample{{uint16_t(257 * (10 * k)),
                                                  uint16_t(257 * (255 - k)), uint16_t(257 * 7)}};
    };
    ASSERT_TRUE(write_file(path("row.png"), make_png(row)));
    tg_reset();
    EXPECT_EQ(saved_plte(path("row.png")),
              (Colours{0, 255, 7, 10, 254, 7, 20, 253, 7, 30, 252, 7}));
}

struct Refusal {
    const char *name, *text, *reason;
};
void PrintTo(const Refusal &r, std::ostream *os) {
    *os << r.name;
}
class Refused : public PaletteRun, public ::testing::WithParamInterface<Refusal> {};

// Refused before the prompt and any window with one line and status 2, FILE not created.
TEST_P(Refused, WithOneLineAndStatus2) {
    const Refusal &c = GetParam();
    std::string f = path(std::string(c.name) + ".pal");
    std::string name = c.name;
    if (name == "many_hex") {
        std::string t;
        for (int i = 0; i < 257; i++) {
            char line[8];
            std::snprintf(line, sizeof line, "%06x\n", i);
            t += line;
        }
        palette_file(name + ".pal", t);
    } else if (name == "wide_row_png") {
        PngPicture p;
        p.w = 257, p.h = 1, p.type = 2;
        p.pixel = [](int x, int) { return Sample{{uint16_t(x & 255), uint16_t(x >> 8), 0}}; };
        write_file(f, make_png(p));
    } else if (name == "folder") {
        mkdir(f.c_str(), 0755);
    } else if (name != "missing") {
        palette_file(name + ".pal", c.text);
    }
    script_keys("q");
    EXPECT_EQ(run({"--palette=" + f, path("new.png")}), 2);
    EXPECT_EQ(script_stderr(), "tessaglyph: '" + f + "': " + c.reason + "\n");
    EXPECT_EQ(script_stdout(), ""); /* no prompt */
    EXPECT_EQ(shown_calls, 0);
    EXPECT_TRUE(read_file(path("new.png")).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Palettes, Refused,
    ::testing::Values(Refusal{"missing", "", "cannot be read: No such file or directory"},
                      Refusal{"folder", "", "is not a regular file"},
                      Refusal{"over_255", "GIMP Palette\n0 0 0 black\n256 0 0 too red\n",
                              "line 3: a value over 255"},
                      Refusal{"no_colour", "GIMP Palette\nName: Empty\n", "no colour at all"},
                      Refusal{"many_hex", "", "line 257: more than 256 colours"},
                      Refusal{"wide_row_png", "", "more than 256 colours"},
                      Refusal{"not_a_palette", "hello\n",
                              "not a palette: neither GIMP, JASC-PAL nor .hex colours"}),
    [](const auto &info) { return std::string(info.param.name); });

// NONAME.COL's place shows PALFILE's base name, escaped and cut to the box as FILE's is.
struct Shown {
    const char *file, *shown;
};
void PrintTo(const Shown &s, std::ostream *os) {
    *os << s.file;
}
class PaletteName : public PaletteRun, public ::testing::WithParamInterface<Shown> {};

TEST_P(PaletteName, StandsForNonameCol) {
    std::string f = palette_file(GetParam().file, "102030\n");
    script_keys("q");
    ASSERT_EQ(run({"--palette=" + f, "--size=1x1"}), 0);
    std::string shown_text = GetParam().shown;
    EXPECT_TRUE(text_at(350, 437, "File Name = "));
    EXPECT_TRUE(text_at(446, 437, shown_text.c_str()));
    for (int y = 437; y < 445; y++) /* nothing of NONAME.COL left after it */
        for (int x = 446 + 8 * int(shown_text.size()); x <= 529; x++)
            ASSERT_EQ(px(x, y), 0) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Names, PaletteName,
                         ::testing::Values(Shown{"a.hex", "a.hex"},
                                           Shown{"pico-8.hex", "pico-8.hex"},
                                           Shown{"endesga-32.hex", "endesga-32"},
                                           Shown{"caf\xc3\xa9.hex", "caf?.hex"},
                                           Shown{"x\x1b[2J.hex", "x?[2J.hex"}),
                         [](const auto &info) { return param_name(info.index, info.param.file); });

// Without --palette a new FILE's glyph goes on in the editor's colours: none handed over.
TEST_F(PaletteRun, WithoutItNoColoursAreHandedOver) {
    script_keys("q");
    ASSERT_EQ(run({"--size=1x1", path("new.png")}), 0);
    EXPECT_EQ(shown_calls, 0);
    EXPECT_TRUE(text_at(350, 437, "File Name = NONAME.COL"));
}

} // namespace
