// Every palette GIMP ships in Debian's gimp-data, through the palette codecs: each read to
// its count, Name, Columns and entries written here from the files (or refused, the two of
// more than 256 colours, naming the line of the 257th), written back unchanged as its own
// bytes and afresh as a .gpl that reads again as the same colours; none of them a font.
#include <algorithm>
#include <dirent.h>
#include <gtest/gtest.h>

#include "../param_name.h"
#include "font_fixture.h"
#include "formats/font.h"
#include "formats/palette.h"

namespace {

// Holds the palette codecs to a table written by hand, one row for each .gpl file expected in this
// folder. One test compares the folder's listing with the table; the other runs once per row,
// through detection, reading, an unchanged write, a fresh write and a second read. Rows drive the
// second test, so a file with no row is noticed only by the first. Missing files skip a test on a
// developer's machine and fail it under CI.
const std::string folder = "/usr/share/gimp/2.0/palettes/";

// One colour to check: index counts from 0 in the palette's colours, and name is compared by its
// text.
struct Entry {
    size_t index;
    int r, g, b;
    const char *name;
};

// Rows fill these fields by position, so a new field belongs at the end with a default, or the
// existing rows shift. A refused palette gives just the first three.
struct G {
    const char *file;
    // Also the size the colours must have after the read. Zero ends the test early, so a palette
    // that reads well but holds no colours cannot be described by a row.
    size_t count;       /* 0 when refused */
    const char *reason; /* "" when read */
    const char *title = "";
    int columns = 0;
    // A sample and not the full palette: the first colour, number count / 2 - 1 and the last, so
    // 0, 127 and 255 of 256, or 0, 10 and 22 of 23. An entry lost or doubled on the way moves the
    // later ones and shows up here.
    std::vector<Entry> entries = {};
};

// Kept in the byte order that std::sort gives the file names, where capitals come before small
// letters: GrayViolet stands before Grayblue because 'V' is less than 'b'. A row put elsewhere
// fails AreTheOnesListedHere even when its contents are right.
const std::vector<G> gimp_palettes = {
    G{"Bears.gpl",
      256,
      "",
      "Bears",
      0,
      {{0, 8, 8, 8, "grey3"}, {127, 116, 68, 56, ""}, {255, 0, 0, 0, "grey0"}}},
    G{"Bgold.gpl",
      256,
      "",
      "Bgold",
      0,
      {{0, 236, 216, 20, ""}, {127, 188, 140, 16, ""}, {255, 68, 72, 112, ""}}},
    G{"Blues.gpl",
      256,
      "",
      "Blues",
      0,
      {{0, 0, 0, 0, "grey0"}, {127, 92, 252, 252, ""}, {255, 0, 0, 0, "grey0"}}},
    G{"Borders.gpl",
      256,
      "",
      "Borders",
      0,
      {{0, 204, 52, 180, ""}, {127, 24, 4, 24, ""}, {255, 208, 56, 172, ""}}},
    G{"Browns_And_Yellows.gpl",
      22,
      "",
      "Browns And Yellows",
      0,
      {{0, 189, 183, 107, "Dark Khaki"},
       {10, 188, 143, 143, "Rosy Brown"},
       {21, 255, 140, 0, "Dark Orange"}}},
    G{"Caramel.gpl",
      256,
      "",
      "Caramel",
      0,
      {{0, 48, 48, 48, "grey19"}, {127, 156, 152, 72, ""}, {255, 136, 216, 176, ""}}},
    G{"Cascade.gpl",
      256,
      "",
      "Cascade",
      0,
      {{0, 108, 88, 128, ""}, {127, 136, 148, 200, ""}, {255, 112, 88, 128, ""}}},
    G{"China.gpl",
      256,
      "",
      "China",
      0,
      {{0, 224, 76, 240, ""}, {127, 64, 16, 244, ""}, {255, 140, 96, 168, ""}}},
    G{"Coldfire.gpl",
      256,
      "",
      "Coldfire",
      0,
      {{0, 0, 172, 252, ""}, {127, 160, 76, 48, ""}, {255, 252, 252, 252, "grey99"}}},
    G{"Cool_Colors.gpl",
      8,
      "",
      "Cool Colors",
      0,
      {{0, 17, 42, 198, ""}, {3, 64, 35, 76, ""}, {7, 4, 66, 44, ""}}},
    G{"Cranes.gpl",
      256,
      "",
      "Cranes",
      0,
      {{0, 8, 8, 8, "grey3"}, {127, 76, 68, 56, ""}, {255, 148, 140, 124, ""}}},
    G{"Dark_pastels.gpl",
      256,
      "",
      "Dark pastels",
      0,
      {{0, 56, 104, 184, ""}, {127, 192, 148, 212, ""}, {255, 56, 104, 184, ""}}},
    G{"Default.gpl",
      23,
      "",
      "Default",
      0,
      {{0, 255, 0, 0, "Red"}, {10, 0, 127, 0, "Dark Green"}, {22, 255, 255, 255, "White"}}},
    G{"Ega.gpl",
      240,
      "",
      "Ega",
      16,
      {{0, 0, 0, 0, "grey0"}, {119, 252, 252, 168, ""}, {239, 84, 84, 84, "grey33"}}},
    G{"Firecode.gpl",
      256,
      "",
      "Firecode",
      0,
      {{0, 0, 0, 0, "grey0"}, {127, 252, 180, 0, ""}, {255, 252, 252, 252, "grey99"}}},
    G{"Gold.gpl",
      256,
      "",
      "Gold",
      0,
      {{0, 252, 252, 128, ""}, {127, 128, 68, 0, ""}, {255, 0, 0, 0, "grey0"}}},
    G{"GrayViolet.gpl",
      256,
      "",
      "GrayViolet",
      0,
      {{0, 0, 0, 0, "grey0"}, {127, 216, 224, 236, ""}, {255, 8, 12, 12, ""}}},
    G{"Grayblue.gpl",
      256,
      "",
      "Grayblue",
      0,
      {{0, 124, 164, 128, ""}, {127, 24, 40, 48, ""}, {255, 92, 108, 164, ""}}},
    G{"Grays.gpl",
      32,
      "",
      "Grays",
      0,
      {{0, 0, 0, 0, "gray0"}, {15, 119, 119, 119, "gray46"}, {31, 247, 247, 247, "gray96"}}},
    G{"Greens.gpl",
      256,
      "",
      "Greens",
      0,
      {{0, 0, 0, 0, "grey0"}, {127, 252, 252, 92, ""}, {255, 0, 0, 0, "grey0"}}},
    G{"Hilite.gpl",
      256,
      "",
      "Hilite",
      0,
      {{0, 164, 144, 180, ""}, {127, 156, 128, 64, ""}, {255, 156, 180, 176, ""}}},
    G{"Khaki.gpl",
      256,
      "",
      "Khaki",
      0,
      {{0, 144, 132, 108, ""}, {127, 224, 196, 124, ""}, {255, 60, 92, 36, ""}}},
    G{"Lights.gpl",
      25,
      "",
      "Lights",
      0,
      {{0, 255, 250, 250, "Snow"},
       {11, 255, 218, 185, "Peach Puff"},
       {24, 255, 255, 255, "White"}}},
    G{"Muted.gpl",
      78,
      "",
      "Muted",
      0,
      {{0, 139, 137, 137, "Snow"},
       {38, 110, 139, 61, "Dark Olive Green"},
       {77, 139, 123, 139, "Thistle"}}},
    G{"Named_Colors.gpl", 0, "line 261: more than 256 colours"},
    G{"News3.gpl",
      256,
      "",
      "News3",
      0,
      {{0, 236, 232, 4, ""}, {127, 4, 188, 176, ""}, {255, 84, 60, 36, ""}}},
    G{"Op2.gpl",
      256,
      "",
      "Op2",
      0,
      {{0, 204, 144, 100, ""}, {127, 112, 132, 160, ""}, {255, 176, 212, 180, ""}}},
    G{"Paintjet.gpl",
      16,
      "",
      "Paintjet",
      0,
      {{0, 24, 20, 12, ""}, {7, 40, 116, 196, ""}, {15, 40, 116, 196, ""}}},
    G{"Pastels.gpl",
      18,
      "",
      "Pastels",
      0,
      {{0, 226, 145, 145, ""}, {8, 223, 229, 146, ""}, {17, 255, 101, 101, ""}}},
    G{"Plasma.gpl",
      256,
      "",
      "Plasma",
      16,
      {{0, 240, 240, 0, ""}, {127, 128, 112, 0, ""}, {255, 0, 240, 0, ""}}},
    G{"Reds.gpl",
      256,
      "",
      "Reds",
      0,
      {{0, 0, 0, 0, "grey0"}, {127, 252, 232, 232, ""}, {255, 80, 0, 0, ""}}},
    G{"Reds_And_Purples.gpl",
      30,
      "",
      "Reds And Purples",
      0,
      {{0, 205, 92, 92, "Indian Red"},
       {14, 255, 182, 193, "Light Pink"},
       {29, 216, 191, 216, "Thistle"}}},
    G{"Royal.gpl",
      256,
      "",
      "Royal",
      0,
      {{0, 0, 0, 0, "grey0"}, {127, 252, 252, 252, "grey99"}, {255, 60, 0, 80, ""}}},
    G{"Tango.gpl",
      27,
      "",
      "Tango Icon Theme",
      3,
      {{0, 252, 233, 79, "Butter 1"},
       {12, 173, 127, 168, "Plum 1"},
       {26, 46, 52, 54, "Aluminium 6"}}},
    G{"Topographic.gpl",
      256,
      "",
      "Topographic",
      0,
      {{0, 0, 0, 0, "grey0"}, {127, 124, 204, 84, ""}, {255, 252, 252, 252, "grey99"}}},
    G{"Visibone.gpl", 0, "line 267: more than 256 colours"},
    G{"Visibone_2.gpl",
      256,
      "",
      "Visibone 2",
      16,
      {{0, 255, 255, 255, "(255 255 255) #FFFFFF"},
       {127, 102, 0, 102, "(102   0 102) #660066"},
       {255, 255, 255, 255, "(255 255 255) #FFFFFF"}}},
    G{"Volcano.gpl",
      256,
      "",
      "Volcano",
      0,
      {{0, 0, 0, 0, "grey0"}, {127, 252, 208, 0, ""}, {255, 0, 0, 0, "grey0"}}},
    G{"Warm_Colors.gpl",
      7,
      "",
      "Warm Colors",
      0,
      {{0, 196, 9, 9, ""}, {2, 237, 110, 0, ""}, {6, 117, 0, 0, ""}}},
    G{"Web.gpl",
      216,
      "",
      "Web",
      6,
      {{0, 255, 255, 255, ""}, {107, 153, 0, 0, ""}, {215, 0, 0, 0, ""}}},
};

// Written afresh, every other palette is its file byte for byte (GIMP's own form, "%3d %3d
// %3d<tab>name"); these are not: comments of their own, no "#" line after the header (Grays),
// names after several tabs (Cranes).
const std::vector<std::string> not_in_gimps_form = {
    "Blues.gpl", "Cranes.gpl", "Grays.gpl", "Paintjet.gpl", "Topographic.gpl", "Visibone_2.gpl"};

// The names alone, without the folder, to match the file field of the table; empty when the folder
// cannot be opened.
std::vector<std::string> gpl_files() {
    std::vector<std::string> names;
    DIR *d = opendir(folder.c_str());
    if (!d) return names;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        // The length is tested first so that size() - 4 cannot wrap below zero; a file called just
        // ".gpl" is left out as well.
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".gpl") == 0) names.push_back(n);
    }
    closedir(d);
    // readdir gives names in no promised order, and the test below compares position by position.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(GimpPalettes, AreTheOnesListedHere) {
    std::vector<std::string> listed;
    for (const G &g : gimp_palettes) listed.push_back(g.file);
    std::vector<std::string> found = gpl_files();
    // Without this a machine that lacks the package would show a long mismatch instead of a skip.
    // Both FAIL and GTEST_SKIP return, so the comparison is not reached.
    if (found.empty()) {
        if (under_ci()) FAIL() << "make test installs gimp-data: no " << folder;
        GTEST_SKIP() << "no " << folder << " (Debian's gimp-data)";
    }
    // Works both ways: a palette added to the folder fails as much as one that is gone. A folder
    // only partly there therefore fails here, while the missing palettes' own tests skip outside
    // CI.
    EXPECT_EQ(found, listed);
}

// Empty, since TEST_P only needs a fixture type that carries the row. Each row is a test of its
// own, so one bad palette does not hide the others.
class GimpPalette : public ::testing::TestWithParam<G> {};

TEST_P(GimpPalette, ReadsToItsEntriesAndWritesBack) {
    const G &g = GetParam();
    std::vector<uint8_t> file = slurp(folder + g.file);
    if (file.empty()) {
        if (under_ci()) FAIL() << "make test installs gimp-data: no " << g.file;
        GTEST_SKIP() << "no " << folder << g.file;
    }
    FontKind fk;
    // The two detectors must not both claim a file. A refused palette passes through here too: it
    // is still recognised as a .gpl, and only the read turns it down.
    EXPECT_FALSE(font_detect(file.data(), file.size(), fk));
    PaletteKind kind;
    ASSERT_TRUE(palette_detect(file.data(), file.size(), kind));
    EXPECT_EQ(kind, PaletteKind::gpl);
    Palette p;
    // An empty reason means the read must succeed, so one comparison serves both kinds of row.
    ASSERT_EQ(palette_read(file.data(), file.size(), p), g.reason);
    // An assertion that stops the test, because the entries below index into colours; for a
    // refused palette it also checks that no colours were left behind.
    ASSERT_EQ(p.colours.size(), g.count);
    if (g.count == 0) return;
    EXPECT_EQ(p.name, g.title);
    EXPECT_EQ(p.columns, g.columns);
    for (const Entry &e : g.entries) {
        const PaletteColour &c = p.colours[e.index];
        // As ints both sides print as numbers in a failure. These are EXPECTs, so one run shows
        // each wrong channel.
        EXPECT_EQ(int(c.r), e.r) << "colour " << e.index;
        EXPECT_EQ(int(c.g), e.g) << "colour " << e.index;
        EXPECT_EQ(int(c.b), e.b) << "colour " << e.index;
        EXPECT_EQ(c.name, e.name) << "colour " << e.index;
    }

    // Comes before the bytes are cleared: while p still holds those it was read from, the writer
    // must give them back, comments and odd spacing included.
    EXPECT_EQ(palette_write_gpl(p), file) << "unchanged: the file's own bytes";
    // With no bytes to return, the writer has to build the file from the name, columns and colours
    // alone.
    p.bytes.clear(); /* written afresh */
    std::vector<uint8_t> fresh = palette_write_gpl(p);
    // True for a palette absent from the list of exceptions, which is searched by file name and
    // not by title.
    bool own_form = std::find(not_in_gimps_form.begin(), not_in_gimps_form.end(), g.file) ==
                    not_in_gimps_form.end();
    // Checks equality in both directions. Tango.gpl is not an exception, so its fresh form must
    // match the file; Cranes.gpl is one, so its fresh form must differ. An exception that no
    // longer applies thus fails instead of lingering in the list.
    EXPECT_EQ(fresh == file, own_form);
    // Reading the fresh form again covers the exceptions as well: their bytes differ from the
    // file, but colours, name and columns must survive.
    Palette back;
    ASSERT_EQ(palette_read(fresh.data(), fresh.size(), back), "");
    EXPECT_EQ(back.colours, p.colours);
    EXPECT_EQ(back.name, p.name);
    EXPECT_EQ(back.columns, p.columns);
}

// Tests are named from the row's index and file through param_name, since GoogleTest wants unique
// names of letters, digits and underscores, and a file name has a dot.
INSTANTIATE_TEST_SUITE_P(Gimp, GimpPalette, ::testing::ValuesIn(gimp_palettes),
                         [](const auto &info) { return param_name(info.index, info.param.file); });

} // namespace
