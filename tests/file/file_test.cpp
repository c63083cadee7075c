// Runs with a FILE through the scripted host: reading any PNG, saving, the rescue file,
// the signal save, undo and redo, and FILE's name on the screen.
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../param_name.h"
#include "core/state.h"
#include "display/graphics.h"
#include "file/file.h"
#include "host/script.h"
#include "png_fixture.h"
#include "run_fixture.h"
#include "support.h"

namespace {

std::vector<uint8_t> glyph_png(int w, int h, int bkgd, const std::function<int(int, int)> &f);
int index_of(int x, int y);

class FileRun : public CommandLineRun {
  protected:
    // run, with what was written to descriptor 2 (the signal save's line) in said.
    int run_said(std::vector<std::string> args, std::string &said) {
        std::string err = path("fd2");
        int saved = dup(2), to = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(to, 2), close(to);
        int status = run(std::move(args));
        dup2(saved, 2), close(saved);
        std::vector<uint8_t> b = read_file(err);
        unlink(err.c_str());
        said.assign(b.begin(), b.end());
        return status;
    }

    // FILE in a folder of its own, which goes away at the wait before a key when as many
    // keys are left as an entry of away says, and comes back as back says: the run's status,
    // FILE's path in f; the folder away is "moved".
    int run_with_a_moving_folder(const char *keys, std::vector<int> away, std::vector<int> back,
                                 std::string &f) {
        mkdir(path("work").c_str(), 0755);
        f = path("work/g.png");
        if (!write_file(f, glyph_png(4, 4, 0, index_of))) return -1;
        static std::string from, to;
        static std::vector<int> gone, again;
        from = path("work"), to = path("moved"), gone = away, again = back;
        script_keys(keys);
        script_on_wait = [] {
            int left = script_keys_left();
            if (std::count(gone.begin(), gone.end(), left)) rename(from.c_str(), to.c_str());
            if (std::count(again.begin(), again.end(), left)) rename(to.c_str(), from.c_str());
        };
        return run({f});
    }
};

// The editor's palette as a PNG's PLTE.
std::vector<uint8_t> editor_plte() {
    file_screen_palette();
    std::vector<uint8_t> p;
    for (auto &c : file_rgb) p.insert(p.end(), c, c + 3);
    return p;
}

// A glyph of w x h in the editor's palette, index (x, y) given by f.
std::vector<uint8_t> glyph_png(int w, int h, int bkgd, const std::function<int(int, int)> &f) {
    PngPicture s;
    s.w = w, s.h = h, s.plte = editor_plte(), s.bkgd = bkgd;
    s.pixel = [f](int x, int y) { return Sample{{uint16_t(f(x, y))}}; };
    return make_png(s);
}

int index_of(int x, int y) {
    return (x * 16 + y) & 255;
}

// Cell and preview of glyph pixel (x, y) on screen.
int cell(int x, int y) {
    return px(132 + 4 * x, 2 + 4 * y);
}
int preview(int x, int y) {
    return px(534 + x, 2 + y);
}

TEST_F(FileRun, EveryIndexAndTheBackgroundSurviveASaveAndAReopen) {
    std::string f = path("all.png");
    ASSERT_TRUE(write_file(f, glyph_png(16, 16, 200, index_of)));
    tg_reset();
    script_keys("c2 6 q"); /* colour 1 put at (1, 0), which held 16 */
    ASSERT_EQ(run({f}), 0);
    EXPECT_EQ(background_color, 200);
    Indexed back;
    ASSERT_TRUE(read_indexed(read_file(f), back));
    EXPECT_EQ(back.w, 16);
    EXPECT_EQ(back.h, 16);
    EXPECT_EQ(back.depth, 8);
    EXPECT_EQ(back.bkgd, 200);
    EXPECT_EQ(back.plte, editor_plte());
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            ASSERT_EQ(back.index[size_t(y * 16 + x)], x == 1 && y == 0 ? 1 : index_of(x, y))
                << x << "," << y;

    tg_reset(); /* and open again: the screen shows it */
    script_keys("3q");
    ASSERT_EQ(run({f}), 0);
    EXPECT_EQ(background_color, 200);
    EXPECT_TRUE(text_at(348, 467, "200"));
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            int want = x == 1 && y == 0 ? 1 : index_of(x, y);
            ASSERT_EQ(preview(x, y), want) << x << "," << y;
            if (x == 1 && y == 1) continue; /* the cursor's mark */
            ASSERT_EQ(cell(x, y), want) << x << "," << y;
        }
    EXPECT_EQ(script_stderr(), "");
}

// The glyph's colours the run handed the screen, as it handed them.
struct Shown {
    int calls = 0, n = 0;
    uint8_t rgb[256][3] = {};
};
Shown shown;
void show(const uint8_t (*rgb)[3], int n) {
    shown.calls++, shown.n = n;
    std::memcpy(shown.rgb, rgb, size_t(n) * 3);
}

// Runs whose colours the test looks at: what goes to the screen caught on the way.
class ColourRun : public FileRun {
  protected:
    void SetUp() override {
        FileRun::SetUp();
        shown = {};
        file_show_colours = show;
    }
    void TearDown() override {
        file_show_colours = gfx_glyph_palette;
        FileRun::TearDown();
    }
};

struct Picture {
    const char *name;
    int type, depth;
    bool interlaced;
};
void PrintTo(const Picture &p, std::ostream *os) {
    *os << p.name;
}

class Pictures : public ColourRun, public ::testing::WithParamInterface<Picture> {};

// An 8-bit colour of pixel (x, y) and its alpha: 0 on a diagonal, 128 at (1, 1).
struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba &) const = default;
};
Rgba colour_at(int x, int y, bool grey) {
    int r = (x * 37 + y * 11) & 255, g = (y * 51 + 7) & 255, b = (x * y * 13) & 255;
    if (grey) g = b = r;
    int a = (x + y) % 4 == 3 ? 0 : x == 1 && y == 1 ? 128 : 255;
    return {r, g, b, a};
}

// Pixel (x, y) of an RGBA buffer of width w.
Rgba rgba_of(const std::vector<uint8_t> &rgba, int w, int x, int y) {
    const uint8_t *p = &rgba[size_t(4 * (y * w + x))];
    return {p[0], p[1], p[2], p[3]};
}

// A picture of 63 colours or fewer keeps every one: its colours are the palette in the order
// they first appear, none changes, and a save after one put gives back every other pixel's
// RGBA (a transparent one's alpha) through an independent decoder.
TEST_P(Pictures, KeepEveryColourThroughASave) {
    const Picture &p = GetParam();
    bool grey = p.type == 0 || p.type == 4, alpha = p.type == 4 || p.type == 6;
    int top = (1 << p.depth) - 1;
    PngPicture s;
    s.w = 9, s.h = 7, s.type = p.type, s.depth = p.depth, s.interlaced = p.interlaced;
    s.bkgd = grey ? top : -1; /* white, where there is a background */
    s.pixel = [&](int x, int y) {
        Rgba c = colour_at(x, y, grey);
        auto at = [&](int v) { return uint16_t(p.depth == 1 ? (v >= 128) : v * top / 255); };
        if (grey) return Sample{{at(c.r), at(c.a)}};
        return Sample{{at(c.r), at(c.g), at(c.b), at(c.a)}};
    };
    auto want = [&](int x,
                    int y) { /* the colour the file holds at (x, y) */
                             Rgba c = colour_at(x, y, grey);
                             if (p.depth == 1) {
                                 c.r = c.g = c.b = c.r >= 128 ? 255 : 0;
                             } else if (p.depth < 8) { /* the sample's own levels, widened again */
                                 c.r = c.r * top / 255 * 255 / top, c.g = c.b = c.r;
                             } else if (p.depth ==
                                        16) { /* v * 65535 / 255 is v * 257: back to v exactly */
                             }
                             if (!alpha) c.a = 255;
                             return c;
    };
    std::string f = path("picture.png");
    editor_plte();
    ASSERT_TRUE(write_file(f, make_png(s)));
    script_keys("c2 2 q"); /* colour 1 put at (0, 1) */
    ASSERT_EQ(run({f}), 0);
    EXPECT_EQ(script_stderr(), "");
    ASSERT_EQ(shown.calls, 1);
    std::vector<Rgba> order; /* the colours as they first appear, rows top to bottom */
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 9; x++) {
            Rgba c = want(x, y);
            auto same = [&](const Rgba &o) { return c.a == 0 ? o.a == 0 : o == c; };
            size_t i = size_t(std::find_if(order.begin(), order.end(), same) - order.begin());
            if (i == order.size()) order.push_back(c);
            if (x == 0 && y == 1) continue; /* the put */
            ASSERT_EQ(font_size[x][y], i) << x << "," << y;
            Rgba got = {shown.rgb[i][0], shown.rgb[i][1], shown.rgb[i][2], 0};
            got.a = int(i) < file_alpha_n ? file_alpha[i] : 255;
            if (c.a == 0)
                ASSERT_EQ(got.a, 0) << x << "," << y;
            else
                ASSERT_EQ(got, c) << x << "," << y;
        }
    EXPECT_EQ(shown.n, int(order.size()));
    ASSERT_NE(font_size[0][1], std::find(order.begin(), order.end(), want(0, 1)) - order.begin());
    Rgba first_other = order[1];
    if (grey) { /* bKGD white: an opaque white entry, else the nearest to white */
        Rgba bk = {shown.rgb[background_color][0], shown.rgb[background_color][1],
                   shown.rgb[background_color][2], 0};
        EXPECT_TRUE(bk.r == 255 || (bk.r == bk.g && bk.g == bk.b)) << bk.r;
    } else {
        EXPECT_EQ(background_color, 0);
    }

    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(read_rgba(read_file(f), w, h, rgba));
    ASSERT_EQ(w, 9);
    ASSERT_EQ(h, 7);
    Indexed back;
    ASSERT_TRUE(read_indexed(read_file(f), back)) << "saved as an indexed PNG";
    EXPECT_EQ(back.trns.empty(), !alpha);
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 9; x++) {
            Rgba c = x == 0 && y == 1 ? first_other : want(x, y), got = rgba_of(rgba, w, x, y);
            if (c.a == 0)
                ASSERT_EQ(got.a, 0) << x << "," << y;
            else
                ASSERT_EQ(got, c) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(
    AnyPng, Pictures,
    ::testing::Values(Picture{"rgb8", 2, 8, false}, Picture{"rgb16", 2, 16, false},
                      Picture{"rgba8", 6, 8, false}, Picture{"rgba16_interlaced", 6, 16, true},
                      Picture{"grey8", 0, 8, false}, Picture{"grey1", 0, 1, false},
                      Picture{"grey_alpha16", 4, 16, false},
                      Picture{"grey4_interlaced", 0, 4, true},
                      Picture{"rgb8_interlaced", 2, 8, true}),
    [](const auto &info) { return std::string(info.param.name); });

// An indexed picture's palette is the glyph's: every index kept, its colours handed to the
// screen exactly, and a save writes the same PLTE, tRNS and bKGD back entry for entry, longer
// only by the editor's colours of the indices the glyph now uses past it.
struct OwnPalette {
    const char *name;
    int entries, depth, bkgd;
    std::vector<uint8_t> trns;
};
void PrintTo(const OwnPalette &p, std::ostream *os) {
    *os << p.name;
}
class OwnPalettes : public ColourRun, public ::testing::WithParamInterface<OwnPalette> {};

TEST_P(OwnPalettes, AreKeptThroughALoadAndASave) {
    const OwnPalette &p = GetParam();
    PngPicture s;
    s.w = 4, s.h = 4, s.depth = p.depth, s.trns = p.trns, s.bkgd = p.bkgd;
    for (int i = 0; i < p.entries; i++) /* colours none of which the editor's palette has */
        s.plte.insert(s.plte.end(), {uint8_t(3 + 16 * i), uint8_t(250 - 7 * i), uint8_t(i * i)});
    int base = p.entries - 16; /* a 256-entry palette: 240 to 255, so 253-255 too */
    auto index = [&](int x, int y) { return p.entries == 1 ? 0 : base + 4 * y + x; };
    s.pixel = [&](int x, int y) { return Sample{{uint16_t(index(x, y))}}; };
    ASSERT_TRUE(write_file(path("p.png"), make_png(s)));
    script_keys("c2 2 q"); /* colour 1 put at (0, 1) */
    ASSERT_EQ(run({path("p.png")}), 0);
    EXPECT_EQ(script_stderr(), "");
    ASSERT_EQ(shown.calls, 1);
    ASSERT_EQ(shown.n, p.entries);
    for (int i = 0; i < p.entries; i++)
        ASSERT_EQ(std::vector<uint8_t>(shown.rgb[i], shown.rgb[i] + 3),
                  std::vector<uint8_t>(&s.plte[size_t(3 * i)], &s.plte[size_t(3 * i + 3)]))
            << i;
    EXPECT_EQ(background_color, p.bkgd);
    Indexed back;
    ASSERT_TRUE(read_indexed(read_file(path("p.png")), back));
    std::vector<uint8_t> plte = s.plte;
    if (p.entries == 1) plte.insert(plte.end(), file_rgb[1], file_rgb[1] + 3);
    EXPECT_EQ(back.plte, plte);
    EXPECT_EQ(back.trns, s.trns);
    EXPECT_EQ(back.bkgd, p.bkgd);
    EXPECT_EQ(back.depth, 8);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(back.index[size_t(4 * y + x)], x == 0 && y == 1 ? 1 : index(x, y))
                << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(
    Indexed, OwnPalettes,
    ::testing::Values(OwnPalette{"entries_16", 16, 4, 5, {255, 255, 128, 0, 255}},
                      OwnPalette{"entries_256_253_to_255_used", 256, 8, 254, {}},
                      OwnPalette{"entries_256_all_translucent", 256, 8, 253,
                                 std::vector<uint8_t>(256, 77)},
                      OwnPalette{"one_entry_grown_by_the_put", 1, 1, 0, {0}}),
    [](const auto &info) { return std::string(info.param.name); });

// A new glyph's PNG is the editor's 256 colours and no tRNS, as before a palette was kept.
TEST_F(ColourRun, ANewGlyphIsSavedInTheEditorsPalette) {
    script_keys("c2 6 q");
    ASSERT_EQ(run({"--size=3x2", path("new.png")}), 0);
    EXPECT_EQ(shown.calls, 0);
    Indexed back;
    ASSERT_TRUE(read_indexed(read_file(path("new.png")), back));
    EXPECT_EQ(back.plte, editor_plte());
    EXPECT_TRUE(back.trns.empty());
    EXPECT_EQ(back.index, (std::vector<uint8_t>{0, 1, 0, 0, 0, 0}));
}

// A picture of more colours than a palette holds: each pixel the nearest colour of a palette
// of 256 made for it, which is nearer the picture than the editor's, and stderr counts the
// pixels that changed.
TEST_F(ColourRun, ManyColoursTakeAPaletteMadeForThePicture) {
    PngPicture s;
    s.w = 30, s.h = 20, s.type = 2;
    s.pixel = [](int x, int y) { /* 600 colours, all different */
                                 return Sample{{uint16_t(8 * x + 3), uint16_t(12 * y + 1),
                                                uint16_t((x * y * 7) & 255)}};
    };
    ASSERT_TRUE(write_file(path("many.png"), make_png(s)));
    editor_plte();
    script_keys("q");
    ASSERT_EQ(run({path("many.png")}), 0);
    ASSERT_EQ(shown.calls, 1);
    ASSERT_EQ(shown.n, 256);
    long changed = 0, made_error = 0, editor_error = 0;
    auto distance = [](const uint8_t *c, const Sample &p) {
        long d = 0;
        for (int k = 0; k < 3; k++) d += (c[k] - p.c[k]) * (c[k] - p.c[k]);
        return d;
    };
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 30; x++) {
            Sample p = s.pixel(x, y);
            long best = 1L << 40, editor_best = 1L << 40;
            for (int i = 0; i < 256; i++) {
                best = std::min(best, distance(shown.rgb[i], p));
                editor_best = std::min(editor_best, distance(file_rgb[i], p));
            }
            long got = distance(shown.rgb[font_size[x][y]], p);
            ASSERT_EQ(got, best) << x << "," << y; /* the nearest entry */
            changed += got != 0, made_error += got, editor_error += editor_best;
        }
    EXPECT_LT(made_error * 4, editor_error) << made_error << " " << editor_error;
    /* under 9 a channel, root mean square: boxes coloured by their mean give 8.3, by their
       first colour 9.7 */
    EXPECT_LT(made_error, 9 * 9 * 3 * 600) << made_error;
    EXPECT_GE(changed, 600 - 256);
    EXPECT_EQ(script_stderr(), "tessaglyph: '" + path("many.png") +
                                   "': " + std::to_string(changed) +
                                   " pixels took the nearest colour of the palette\n");
}

struct stat stat_of(const std::string &f) {
    struct stat st = {};
    stat(f.c_str(), &st);
    return st;
}

// A picture of many colours, as the backup tests open it.
std::vector<uint8_t> many_colours() {
    PngPicture s;
    s.w = 30, s.h = 20, s.type = 2;
    s.pixel = [](int x, int y) {
        return Sample{{uint16_t(8 * x + 3), uint16_t(12 * y + 1), uint16_t((x * y * 7) & 255)}};
    };
    return make_png(s);
}

// The backups already there before the run, and the name the original is then kept in.
struct Backup {
    const char *name;
    std::vector<std::string> there;
    std::string kept;
};
void PrintTo(const Backup &b, std::ostream *os) {
    *os << b.name;
}
class Backups : public FileRun, public ::testing::WithParamInterface<Backup> {};

// A FILE that took other colours is never replaced without its original: the first save
// makes its backup new, with the original's bytes and mode, says so once, and a later
// save (Ctrl+S, then q after another put) makes none; backups already there are untouched.
TEST_P(Backups, KeepTheOriginalOnceBeforeTheFirstSave) {
    const Backup &c = GetParam();
    std::string f = path("photo.png");
    std::vector<uint8_t> original = many_colours();
    ASSERT_TRUE(write_file(f, original));
    chmod(f.c_str(), 0640);
    for (const std::string &b : c.there) ASSERT_TRUE(write_file(path(b), {'o', 'l', 'd'}));
    script_keys("c2  \x13"
                "6 q"); /* a put, Ctrl+S, another put, q */
    ASSERT_EQ(run({f}), 0);
    EXPECT_EQ(read_file(path(c.kept)), original);
    EXPECT_EQ(stat_of(path(c.kept)).st_mode & 07777, 0640u);
    for (const std::string &b : c.there)
        EXPECT_EQ(read_file(path(b)), (std::vector<uint8_t>{'o', 'l', 'd'})) << b;
    std::vector<std::string> names; /* everything in the folder but FILE and TMPDIR */
    DIR *d = opendir(dir_.c_str());
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.' && std::string(e->d_name) != "tmp") names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    std::vector<std::string> want = c.there;
    want.push_back("photo.png"), want.push_back(c.kept);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want);
    std::string err = script_stderr();
    std::string line = "tessaglyph: '" + f + "' took other colours; its original is kept in '" +
                       path(c.kept) + "'\n";
    ASSERT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find(line), err.rfind(line)) << "said once";
    Indexed back;
    ASSERT_TRUE(read_indexed(read_file(f), back));
    EXPECT_EQ(back.index[0], 1);
    EXPECT_EQ(back.index[1], 1);
}

INSTANTIATE_TEST_SUITE_P(
    Names, Backups,
    ::testing::Values(Backup{"tilde", {}, "photo.png~"},
                      Backup{"numbered_after_a_tilde", {"photo.png~"}, "photo.png.~1~"},
                      Backup{"the_first_free_number",
                             {"photo.png~", "photo.png.~1~", "photo.png.~3~"},
                             "photo.png.~2~"}),
    [](const auto &info) { return std::string(info.param.name); });

// A FILE that opened with every colour kept makes no backup, nor does a new one.
TEST_F(FileRun, NoBackupWhereNoColourWasLost) {
    std::string f = path("g.png");
    ASSERT_TRUE(write_file(f, glyph_png(4, 4, 0, index_of)));
    script_keys("c2  q");
    ASSERT_EQ(run({f}), 0);
    tg_reset();
    script_keys("c2  q");
    ASSERT_EQ(run({"--size=2x2", path("new.png")}), 0);
    DIR *d = opendir(dir_.c_str());
    int n = 0;
    while (dirent *e = readdir(d)) n += e->d_name[0] != '.' && std::string(e->d_name) != "tmp";
    closedir(d);
    EXPECT_EQ(n, 2);
}

TEST_F(FileRun, AnUnchangedFileIsNotRewritten) {
    std::string f = path("g.png");
    ASSERT_TRUE(write_file(f, glyph_png(5, 5, 0, index_of)));
    struct stat before = stat_of(f);
    /* moves, a pick, a put undone, a clear undone: nothing is left changed */
    script_keys("3c6 7 udu2q");
    ASSERT_EQ(run({f}), 0);
    struct stat after = stat_of(f);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

TEST_F(FileRun, ASaveFollowsASymlinkAndKeepsTheModeBits) {
    std::string real = path("real.png"), link = path("link.png");
    ASSERT_TRUE(write_file(real, glyph_png(3, 3, 0, index_of)));
    ASSERT_EQ(chmod(real.c_str(), 0604), 0);
    bool root = geteuid() == 0; /* then the owner can be another's, and must stay */
    if (root) {
        ASSERT_EQ(chown(real.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(symlink("real.png", link.c_str()), 0);
    script_keys("c2  q");
    ASSERT_EQ(run({link}), 0);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(stat_of(real).st_mode & 07777, 0604u);
    if (root) {
        EXPECT_EQ(stat_of(real).st_uid, 65534u);
        EXPECT_EQ(stat_of(real).st_gid, 65534u);
    }
    Indexed back;
    ASSERT_TRUE(read_indexed(read_file(real), back));
    EXPECT_EQ(back.index[0], 1);
}

std::vector<std::string> listing(const std::string &dir) {
    return tg_listing(dir);
}

// A backup that cannot be made (past the file size limit) fails the save: FILE keeps its
// bytes, stderr says why, and no backup or temporary file is left.
TEST_F(FileRun, NoBackupNoSave) {
    std::string f = path("photo.png");
    std::vector<uint8_t> original = many_colours();
    ASSERT_GT(original.size(), 300u);
    ASSERT_TRUE(write_file(f, original));
    pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_DFL);
        rlimit small = {300, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &small);
        script_keys("c2  q");
        std::string line = "tessaglyph: cannot save '" + f +
                           "': its original could not be kept in '" + f + "~' (File too large)";
        _exit(run({f}) == 1 && script_stderr().find(line) != std::string::npos ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(f), original);
    EXPECT_EQ(listing(dir_), (std::vector<std::string>{"photo.png", "tmp"}));
}

// A new FILE is written at q even unchanged; the close button saves as q does; Ctrl+S saves
// and the run goes on.
TEST_F(FileRun, ANewFileIsCreatedAndEveryEndingSaves) {
    script_keys("q");
    ASSERT_EQ(run({"-s", "3x2", path("new.png")}), 0);
    Indexed back;
    ASSERT_TRUE(read_indexed(read_file(path("new.png")), back));
    EXPECT_EQ(back.w, 3);
    EXPECT_EQ(back.h, 2);
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(stat_of(path("new.png")).st_mode & 0777, 0666u & ~mask);

    tg_reset();
    script_keys("c2  "); /* and the window closes */
    ASSERT_EQ(run({path("new.png")}), 0);
    ASSERT_TRUE(read_indexed(read_file(path("new.png")), back));
    EXPECT_EQ(back.index[0], 1);

    tg_reset();
    script_keys("c2 6 ");
    script_key(19);
    script_keys("6 uq");
    static std::string file;
    static Indexed during;
    file = path("new.png");
    script_on_wait = [] {
        if (script_keys_left() == 4) read_indexed(read_file(file), during);
    };
    ASSERT_EQ(run({file}), 0);
    ASSERT_EQ(during.index.size(), 6u);
    EXPECT_EQ(during.index[1], 1); /* saved by Ctrl+S while the run went on */
    ASSERT_TRUE(read_indexed(read_file(file), back));
    EXPECT_EQ(back.index[1], 1);
    EXPECT_EQ(back.index[2], 0); /* put at (2, 0) undone before q */
    EXPECT_EQ(listing(dir_), (std::vector<std::string>{"new.png", "tmp"}));
}

// A save cut short by the file size limit: FILE as it was, no temporary file left, status 1.
// SIGXFSZ at its default, as a shell's ulimit -f leaves it: it must not end the run.
TEST_F(FileRun, ASaveThatFailsHalfWayLeavesTheFileAsItWas) {
    std::string f = path("g.png");
    ASSERT_TRUE(write_file(f, glyph_png(20, 20, 0, index_of)));
    std::vector<uint8_t> before = read_file(f);
    pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_DFL);
        rlimit small = {300, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &small);
        script_keys("d");
        _exit(run({f}) == 1 && script_stderr().find("File too large") != std::string::npos ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(f), before);
    EXPECT_EQ(listing(dir_), (std::vector<std::string>{"g.png", "tmp"}));
    EXPECT_EQ(listing(dir_ + "/tmp"), std::vector<std::string>{});
}

// FILE's folder gone before q: the glyph goes whole to $TMPDIR, stderr says where and why.
TEST_F(FileRun, AFailedSaveKeepsTheGlyphInARescueFile) {
    std::string f;
    EXPECT_EQ(run_with_a_moving_folder("c2  q", {1}, {}, f), 1);
    std::string rescue = dir_ + "/tmp/g.png.save";
    EXPECT_EQ(script_stderr(), "tessaglyph: cannot save '" + f +
                                   "': No such file or directory; the glyph is kept in '" + rescue +
                                   "'\n");
    Indexed back;
    ASSERT_TRUE(read_indexed(read_file(rescue), back));
    EXPECT_EQ(back.index[0], 1);
    EXPECT_EQ(back.index[1], index_of(1, 0));
    EXPECT_EQ(read_file(path("moved/g.png")), glyph_png(4, 4, 0, index_of));
}

// A failed Ctrl+S, then q once FILE's folder is back: FILE holds the glyph, the run has
// not failed, and stderr says the rescue file from the failed save is the older copy.
TEST_F(FileRun, ASaveThatWorksAfterAFailedOneEndsTheRunWell) {
    std::string f;
    EXPECT_EQ(run_with_a_moving_folder("c2  \x13q", {2}, {1}, f), 0);
    std::string rescue = dir_ + "/tmp/g.png.save";
    EXPECT_EQ(script_stderr(), "tessaglyph: '" + f + "' is saved; '" + rescue +
                                   "' holds an older copy, kept when an earlier save failed\n");
    Indexed back;
    ASSERT_TRUE(read_indexed(read_file(f), back));
    EXPECT_EQ(back.index[0], 1);
    ASSERT_TRUE(read_indexed(read_file(rescue), back));
    EXPECT_EQ(back.index[0], 1);
}

// FILE's name keeps its unsaved mark through a Ctrl+S that failed, and loses it at one
// that works once the folder is back.
TEST_F(FileRun, AFailedCtrlSLeavesTheUnsavedMark) {
    std::string f;
    EXPECT_EQ(run_with_a_moving_folder("c2  \x13", {1}, {}, f), 1);
    EXPECT_TRUE(text_at(396, 424, "g.png*"));
    tg_reset();
    (void)!system(("rm -rf '" + path("work") + "' '" + path("moved") + "'").c_str());
    EXPECT_EQ(run_with_a_moving_folder("c2  \x13\x13", {2}, {1}, f), 0);
    EXPECT_TRUE(text_at(396, 424, "g.png "));
}

// A failed Ctrl+S, a Ctrl+S that works, more drawing, then a q that fails again: the run
// has failed, and stderr names the new rescue file that holds the newest glyph, with no word
// left of the save that worked; the first failure's rescue file is said to be older.
TEST_F(FileRun, ASaveThatFailsAfterOneThatWorkedIsTheLastWord) {
    std::string f;
    EXPECT_EQ(run_with_a_moving_folder("c2  \x13\x13"
                                       "3 q",
                                       {5, 1}, {4}, f),
              1);
    std::string older = dir_ + "/tmp/g.png.save", rescue = older + ".1";
    EXPECT_EQ(script_stderr(), "tessaglyph: cannot save '" + f +
                                   "': No such file or directory; the glyph is kept in '" + rescue +
                                   "'\ntessaglyph: '" + older +
                                   "' holds an older copy, kept when an earlier save failed\n");
    Indexed back;
    ASSERT_TRUE(read_indexed(read_file(rescue), back));
    EXPECT_EQ(back.index[0], 1);
    EXPECT_EQ(back.index[5], 1) << "the rescue file without the last put";
    ASSERT_TRUE(read_indexed(read_file(older), back));
    EXPECT_EQ(back.index[0], 1);
    EXPECT_EQ(back.index[5], index_of(1, 1)) << "the first rescue file was replaced";
}

// A stop signal with unsaved changes: FILE.save beside FILE, from the signal handler's PNG
// made before the wait, or made afresh when the run ends through host_exit. The two puts
// come before two different waits: a PNG not made again after the first is not the glyph.
TEST_F(FileRun, AStopSignalKeepsUnsavedChangesBesideTheFile) {
    for (bool in_handler : {true, false}) {
        tg_reset();
        std::string f = path(in_handler ? "h.png" : "e.png");
        ASSERT_TRUE(write_file(f, glyph_png(4, 4, 0, index_of)));
        script_keys("c2  6 3");
        static bool handler;
        handler = in_handler;
        script_on_wait = [] {
            if (script_keys_left() > 0) return;
            if (handler) {
                file_signal_save();
                host_exit(143);
            }
            host_exit(130);
        };
        EXPECT_EQ(run({f}), in_handler ? 143 : 130);
        EXPECT_EQ(read_file(f), glyph_png(4, 4, 0, index_of));
        Indexed back;
        ASSERT_TRUE(read_indexed(read_file(f + ".save"), back)) << in_handler;
        EXPECT_EQ(back.index[0], 1);
        EXPECT_EQ(back.index[1], 1) << "the PNG of the first put only";
        EXPECT_EQ(back.index[2], index_of(2, 0));
    }
}

TEST_F(FileRun, NoUnsavedChangesNoSignalSave) {
    std::string f = path("g.png");
    ASSERT_TRUE(write_file(f, glyph_png(4, 4, 0, index_of)));
    script_keys("c2  ");
    script_key(19);
    script_on_wait = [] {
        if (script_keys_left() == 0) host_exit(143);
    };
    EXPECT_EQ(run({f}), 143);
    EXPECT_EQ(listing(dir_), (std::vector<std::string>{"g.png", "tmp"}));

    tg_reset(); /* a new FILE with nothing drawn: nothing to keep, nothing created */
    script_keys("3c2 ");
    script_on_wait = [] {
        if (script_keys_left() == 0) host_exit(130);
    };
    EXPECT_EQ(run({"-s", "3x3", path("new.png")}), 130);
    EXPECT_EQ(listing(dir_), (std::vector<std::string>{"g.png", "tmp"}));
}

struct Edit {
    const char *keys;       /* R is Ctrl+R */
    std::vector<int> glyph; /* the 3 x 1 glyph after them */
    int background;
};
void PrintTo(const Edit &e, std::ostream *os) {
    *os << '"' << e.keys << '"';
}

class Undo : public FileRun, public ::testing::WithParamInterface<Edit> {};

TEST_P(Undo, UndoesAndRedoesChangesToTheGlyph) {
    const Edit &e = GetParam();
    for (const char *k = e.keys; *k; k++) script_key(*k == 'R' ? 18 : *k);
    script_key('q');
    ASSERT_EQ(run({"-s", "3x1", path("u.png")}), 0);
    for (int x = 0; x < 3; x++) {
        EXPECT_EQ(font_size[x][0], e.glyph[size_t(x)]) << x;
        EXPECT_EQ(preview(x, 0), e.glyph[size_t(x)]) << x;
    }
    EXPECT_EQ(background_color, e.background);
    EXPECT_TRUE(text_at(348, 467, std::to_string(e.background).c_str()));
    Indexed back;
    ASSERT_TRUE(read_indexed(read_file(path("u.png")), back));
    EXPECT_EQ(std::vector<int>(back.index.begin(), back.index.end()), e.glyph);
    EXPECT_EQ(back.bkgd, e.background);
}

INSTANTIATE_TEST_SUITE_P(
    Journal, Undo,
    ::testing::Values(Edit{"c2  6 uu", {0, 0, 0}, 0},        /* puts */
                      Edit{"uuRc2  uuu", {0, 0, 0}, 0},      /* past the start */
                      Edit{"c2  6 uuRR", {1, 1, 0}, 0},      /* redo */
                      Edit{"c2  6 uuRRR", {1, 1, 0}, 0},     /* redo past the end */
                      Edit{"c2  6 6 dueRuu", {1, 1, 0}, 0},  /* a new change ends redo */
                      Edit{"c2  eu", {1, 0, 0}, 0},          /* erase */
                      Edit{"c2  6 du", {1, 1, 0}, 0},        /* clear */
                      Edit{"c2  p22 ", {3, 3, 3}, 3},        /* fill */
                      Edit{"c2  p22 u", {1, 0, 0}, 0},       /* fill undone */
                      Edit{"c2  p22 uR", {3, 3, 3}, 3},      /* and redone */
                      Edit{"c2  p22 6 du6 u", {3, 1, 3}, 3}, /* a clear after a fill undone */
                      Edit{"c2  66 7uuuuRRRR", {1, 0, 1}, 0} /* moves are no steps */
                      ),
    [](const auto &info) { return param_name(info.index, info.param.keys); });

// Without a FILE, u, Ctrl+R and Ctrl+S do nothing.
TEST_F(FileRun, WithoutAFileTheFileKeysDoNothing) {
    script_keys("c2  u");
    script_key(18);
    script_key(19);
    script_keys("6 uq");
    ASSERT_EQ(run({"-s", "3x1"}), 0);
    EXPECT_EQ(font_size[0][0], 1);
    EXPECT_EQ(font_size[1][0], 1);
    EXPECT_EQ(listing(dir_), std::vector<std::string>{"tmp"});
}

struct Name {
    const char *file, *shown;
};
class Names : public FileRun, public ::testing::WithParamInterface<Name> {};

TEST_P(Names, StandForNonameInTheSizeBox) {
    script_keys("q");
    ASSERT_EQ(run({"-s", "2x2", path(GetParam().file)}), 0);
    EXPECT_TRUE(text_at(300, 424, (std::string("File Name = ") + GetParam().shown).c_str()));
    int end = 396 + 8 * int(std::string(GetParam().shown).size());
    for (int y = 424; y <= 431; y++)
        for (int x = end; x <= 529; x++) ASSERT_EQ(px(x, y), 0) << x << "," << y;
    EXPECT_EQ(px(530, 424), 255);
}

INSTANTIATE_TEST_SUITE_P(Shown, Names,
                         ::testing::Values(Name{"a.png", "a.png"},
                                           Name{"a-very-long-file-name.png", "a-very-long-file"},
                                           Name{"na\xc3\xafve.png", "na?ve.png"},
                                           Name{"tab\tand\x7f.png", "tab?and?.png"},
                                           Name{"\x80\xff\x80x.png", "??x.png"}),
                         [](const auto &info) { return param_name(info.index, info.param.file); });

// ---- names, modes and rescue files ----

struct Length {
    int bytes;     /* of FILE's base name */
    bool existing; /* FILE there before, else made with --size */
};
void PrintTo(const Length &l, std::ostream *os) {
    *os << l.bytes << (l.existing ? " existing" : " new");
}
class NameLengths : public FileRun, public ::testing::WithParamInterface<Length> {};

// Every name the program takes leaves room for its rescue files (NAME.save up to
// NAME.save.999) within the 255 bytes of a name: up to 246 bytes a FILE is saved and
// rescued, twice; longer, it is refused at once with the reason, nothing written.
TEST_P(NameLengths, AreTakenOnlyWhenEveryRescueNameFits) {
    const Length &l = GetParam();
    std::string name = std::string(size_t(l.bytes) - 4, 'n') + ".png", f = path(name);
    std::vector<std::string> args = {f};
    if (l.existing)
        ASSERT_TRUE(write_file(f, glyph_png(4, 4, 0, index_of)));
    else
        args = {"-s", "4x4", f};
    script_keys("c2  q");
    int status = run(args);
    if (l.bytes > 246) {
        EXPECT_EQ(status, 2);
        EXPECT_EQ(script_stderr(), "tessaglyph: '" + f +
                                       "': has too long a name: 246 bytes at most here, to leave "
                                       "room for a rescue file's name\n");
        EXPECT_EQ(listing(dir_), l.existing ? (std::vector<std::string>{name, "tmp"})
                                            : std::vector<std::string>{"tmp"});
        return;
    }
    ASSERT_EQ(status, 0) << script_stderr();
    Indexed back;
    ASSERT_TRUE(read_indexed(read_file(f), back));
    EXPECT_EQ(back.index[0], 1);
    for (const char *keys : {"c2 6 ", "c2 66 "}) { /* two stopped runs: NAME.save, .save.1 */
        tg_reset();
        script_keys(keys);
        script_on_wait = [] {
            if (script_keys_left() == 0) host_exit(143);
        };
        std::string said;
        EXPECT_EQ(run_said({f}, said), 143);
        EXPECT_EQ(script_stderr(), "");
    }
    EXPECT_EQ(listing(dir_),
              (std::vector<std::string>{name, name + ".save", name + ".save.1", "tmp"}));
    ASSERT_TRUE(read_indexed(read_file(f + ".save"), back));
    EXPECT_EQ(back.index[1], 1);
    EXPECT_EQ(back.index[2], l.existing ? index_of(2, 0) : 0);
    ASSERT_TRUE(read_indexed(read_file(f + ".save.1"), back));
    EXPECT_EQ(back.index[1], l.existing ? index_of(1, 0) : 0);
    EXPECT_EQ(back.index[2], 1);
}

INSTANTIATE_TEST_SUITE_P(Bytes, NameLengths,
                         ::testing::Values(Length{240, true}, Length{246, true}, Length{246, false},
                                           Length{247, true}, Length{247, false}, Length{250, true},
                                           Length{254, false}, Length{255, true}),
                         [](const auto &info) {
                             return std::to_string(info.param.bytes) +
                                    (info.param.existing ? "_existing" : "_new");
                         });

class Modes : public FileRun, public ::testing::WithParamInterface<mode_t> {};

// A save keeps FILE's permission bits exactly, whatever the umask; a rescue file is the
// user's alone (0600), whatever FILE's were.
TEST_P(Modes, ASaveKeepsThemAndARescueIsTheUsersAlone) {
    mode_t m = GetParam();
    std::string f = path("g.png");
    ASSERT_TRUE(write_file(f, glyph_png(3, 3, 0, index_of)));
    ASSERT_EQ(chmod(f.c_str(), m), 0);
    mode_t mask = umask(077);
    script_keys("c2  q");
    int status = run({f});
    EXPECT_EQ(status, 0) << script_stderr();
    EXPECT_EQ(stat_of(f).st_mode & 07777, m);
    tg_reset();
    umask(0);
    script_keys("6 ");
    script_on_wait = [] {
        if (script_keys_left() == 0) host_exit(129);
    };
    std::string said;
    EXPECT_EQ(run_said({f}, said), 129);
    umask(mask);
    EXPECT_EQ(stat_of(f).st_mode & 07777, m);
    EXPECT_EQ(stat_of(f + ".save").st_mode & 07777, 0600u);
    EXPECT_EQ(stat_of(f + ".save").st_uid, geteuid());
}

INSTANTIATE_TEST_SUITE_P(Bits, Modes,
                         ::testing::Values(0600, 0604, 0640, 0644, 0660, 0666, 0700, 0755, 0777,
                                           0602, 0620),
                         [](const auto &info) {
                             char s[8];
                             std::snprintf(s, sizeof s, "%04o", unsigned(info.param));
                             return std::string("mode_") + s;
                         });

struct Spot {
    const char *moves; /* from (0, 0) */
    int x, y;
};
void PrintTo(const Spot &s, std::ostream *os) {
    *os << s.x << "," << s.y;
}
class Edges : public FileRun, public ::testing::WithParamInterface<Spot> {};

// A put on any pixel, the glyph's last row and column included, is an unsaved change: q
// writes it, and a stop signal keeps it.
TEST_P(Edges, APutAnywhereIsAnUnsavedChange) {
    const Spot &p = GetParam();
    std::string f = path("g.png");
    ASSERT_TRUE(write_file(f, glyph_png(5, 4, 0, index_of)));
    script_keys((std::string("c2 ") + p.moves + " q").c_str());
    ASSERT_EQ(run({f}), 0);
    Indexed back;
    ASSERT_TRUE(read_indexed(read_file(f), back));
    EXPECT_EQ(back.index[size_t(p.y * 5 + p.x)], 1);

    tg_reset();
    ASSERT_TRUE(write_file(f, glyph_png(5, 4, 0, index_of)));
    script_keys((std::string("c2 ") + p.moves + " ").c_str());
    script_on_wait = [] {
        if (script_keys_left() == 0) host_exit(143);
    };
    std::string said;
    EXPECT_EQ(run_said({f}, said), 143);
    ASSERT_TRUE(read_indexed(read_file(f + ".save"), back));
    EXPECT_EQ(back.index[size_t(p.y * 5 + p.x)], 1);
}

INSTANTIATE_TEST_SUITE_P(Pixels, Edges,
                         ::testing::Values(Spot{"", 0, 0}, Spot{"6666", 4, 0}, Spot{"222", 0, 3},
                                           Spot{"3336", 4, 3}),
                         [](const auto &info) {
                             return "at_" + std::to_string(info.param.x) + "_" +
                                    std::to_string(info.param.y);
                         });

// A failed Ctrl+S, then q failing the same way with nothing changed since: one line, naming
// the one rescue file, which holds the glyph.
TEST_F(FileRun, TwoFailedSavesOfOneGlyphSayItOnce) {
    std::string f;
    EXPECT_EQ(run_with_a_moving_folder("c2  \x13q", {2}, {}, f), 1);
    std::string rescue = dir_ + "/tmp/g.png.save";
    EXPECT_EQ(script_stderr(), "tessaglyph: cannot save '" + f +
                                   "': No such file or directory; the glyph is kept in '" + rescue +
                                   "'\n");
    EXPECT_EQ(listing(dir_ + "/tmp"), std::vector<std::string>{"g.png.save"});
    Indexed back;
    ASSERT_TRUE(read_indexed(read_file(rescue), back));
    EXPECT_EQ(back.index[0], 1);
}

// The same, but the rescue file was removed before q: q keeps the glyph again.
TEST_F(FileRun, ARescueFileGoneIsWrittenAgain) {
    mkdir(path("work").c_str(), 0755);
    std::string f = path("work/g.png");
    ASSERT_TRUE(write_file(f, glyph_png(4, 4, 0, index_of)));
    static std::string from, to, rescue;
    from = path("work"), to = path("moved"), rescue = dir_ + "/tmp/g.png.save";
    script_keys("c2  \x13q");
    script_on_wait = [] {
        if (script_keys_left() == 2) rename(from.c_str(), to.c_str());
        if (script_keys_left() == 1) unlink(rescue.c_str());
    };
    EXPECT_EQ(run({f}), 1);
    EXPECT_EQ(script_stderr(), "tessaglyph: cannot save '" + f +
                                   "': No such file or directory; the glyph is kept in '" + rescue +
                                   "'\n");
    Indexed back;
    ASSERT_TRUE(read_indexed(read_file(rescue), back));
    EXPECT_EQ(back.index[0], 1);
}

// FILE in $TMPDIR, whose folder is gone before q: the one rescue place is tried and said once.
TEST_F(FileRun, AFileInTmpdirHasOneRescuePlace) {
    std::string f = path("tmp/g.png");
    ASSERT_TRUE(write_file(f, glyph_png(4, 4, 0, index_of)));
    static std::string from, to;
    from = path("tmp"), to = path("moved");
    script_keys("c2  q");
    script_on_wait = [] {
        if (script_keys_left() == 1) rename(from.c_str(), to.c_str());
    };
    EXPECT_EQ(run({f}), 1);
    EXPECT_EQ(script_stderr(), "tessaglyph: cannot save '" + f +
                                   "': No such file or directory; it could not be kept in '" + f +
                                   ".save' (No such file or directory)\n");
    EXPECT_EQ(listing(path("moved")), std::vector<std::string>{"g.png"});
}

// A stopped run's rescue file never replaces an earlier run's: the second takes the next
// name, and its line names it.
TEST_F(FileRun, ASecondRunsRescueNeverReplacesTheFirsts) {
    std::string f = path("g.png");
    ASSERT_TRUE(write_file(f, glyph_png(4, 4, 0, index_of)));
    std::string said[2];
    for (int i = 0; i < 2; i++) {
        tg_reset();
        script_keys(i ? "c2 6 " : "c2  ");
        script_on_wait = [] {
            if (script_keys_left() == 0) host_exit(143);
        };
        EXPECT_EQ(run_said({f}, said[i]), 143);
    }
    EXPECT_EQ(said[0],
              "tessaglyph: stopped with unsaved changes; the glyph is kept in '" + f + ".save'\n");
    EXPECT_EQ(said[1], "tessaglyph: stopped with unsaved changes; the glyph is kept in '" + f +
                           ".save.1'\n");
    Indexed first, second;
    ASSERT_TRUE(read_indexed(read_file(f + ".save"), first));
    ASSERT_TRUE(read_indexed(read_file(f + ".save.1"), second));
    EXPECT_EQ(first.index[0], 1);
    EXPECT_EQ(first.index[1], index_of(1, 0));
    EXPECT_EQ(second.index[0], index_of(0, 0));
    EXPECT_EQ(second.index[1], 1);
    EXPECT_EQ(read_file(f), glyph_png(4, 4, 0, index_of));
}

// FILE in $TMPDIR, where FILE.save and $TMPDIR/NAME.save are one name, which another user
// has taken: it is left alone, and the rescue goes to the next name, the user's own.
TEST_F(FileRun, ARescueNameTakenInTmpdirIsSkipped) {
    std::string f = path("tmp/g.png"), planted = f + ".save";
    ASSERT_TRUE(write_file(f, glyph_png(4, 4, 0, index_of)));
    ASSERT_TRUE(write_file(planted, {'n', 'o', 't', ' ', 'y', 'o', 'u', 'r', 's'}));
    ASSERT_EQ(chmod(planted.c_str(), 0644), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
    }
    struct stat before = stat_of(planted);
    script_keys("c2  ");
    script_on_wait = [] {
        if (script_keys_left() == 0) host_exit(129);
    };
    std::string said;
    EXPECT_EQ(run_said({f}, said), 129);
    EXPECT_EQ(said, "tessaglyph: stopped with unsaved changes; the glyph is kept in '" + f +
                        ".save.1'\n");
    EXPECT_EQ(read_file(planted),
              (std::vector<uint8_t>{'n', 'o', 't', ' ', 'y', 'o', 'u', 'r', 's'}));
    EXPECT_EQ(stat_of(planted).st_ino, before.st_ino);
    EXPECT_EQ(stat_of(planted).st_uid, before.st_uid);
    EXPECT_EQ(stat_of(f + ".save.1").st_uid, geteuid());
    EXPECT_EQ(stat_of(f + ".save.1").st_mode & 07777, 0600u);
    Indexed back;
    ASSERT_TRUE(read_indexed(read_file(f + ".save.1"), back));
    EXPECT_EQ(back.index[0], 1);
}

} // namespace
