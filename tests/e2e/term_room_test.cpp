// The terminal room and the console from outside: the real program in a pseudo-terminal
// that plays kitty or xterm as a VT340 (term_pty.h), with the sizes, answers and reading
// habits of real terminals and of hostile ones. Every way out must give back each mode the
// room set, and the terminal's own modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "term_pty.h"

namespace {

constexpr int WAIT_MS = 20000; /* for the prompt or a screen (sanitizers, a busy machine) */
const char *const PROMPT_X = "Font Size X(1 - 100) = ";
const char *const PROMPT_Y = "Font Size Y(1 - 100) = ";

fake_terminal kitty() {
    fake_terminal t;
    t.kitty = true;
    return t;
}

fake_terminal xterm() {
    return fake_terminal{};
}

// The first image the room sends once it is open.
const char *first_image(const fake_terminal &t) {
    return t.kitty ? "\x1b_Ga=T," : "\x1bP0;1;0q";
}

// Starts the program, answers both prompts and waits for its first screen.
void start_drawn(pty_run &r, const fake_terminal &t, const std::vector<int> &ignored = {}) {
    ASSERT_TRUE(r.start(t, ignored));
    ASSERT_TRUE(r.wait_for(PROMPT_X, WAIT_MS)) << r.out();
    r.send("10\n");
    ASSERT_TRUE(r.wait_for(PROMPT_Y, WAIT_MS)) << r.out();
    r.send("10\n");
    ASSERT_TRUE(r.wait_for(first_image(t), WAIT_MS)) << r.err() << r.how_it_ended();
    ASSERT_TRUE(r.wait_quiet(200, WAIT_MS));
}

// The terminal as the run found it: every mode the room set given back, no string left
// open, the line discipline's modes as they were.
void expect_given_back(const pty_run &r, const fake_terminal &t, bool cut = false) {
    term_modes m;
    m.registers = t.registers;
    follow(m, r.out());
    EXPECT_FALSE(m.alt) << "still on the alternate screen";
    EXPECT_FALSE(m.cursor_hidden) << "the cursor is still hidden";
    EXPECT_EQ(m.kitty_keys, 0) << "kitty's keyboard protocol pushes left";
    EXPECT_FALSE(m.alt_esc) << "xterm's Alt-as-Esc mode left on";
    EXPECT_FALSE(m.focus) << "xterm's focus reports left on";
    EXPECT_EQ(m.registers, t.registers) << "sixel colour registers not given back";
    EXPECT_FALSE(m.in_string) << "a graphics string left open";
    EXPECT_FALSE(m.mouse_buttons) << "mouse button reports (1002) left on";
    EXPECT_FALSE(m.mouse_sgr) << "SGR mouse reports (1006) left on";
    EXPECT_FALSE(m.mouse_pixels) << "mouse reports in pixels (1016) left on";
    if (!cut) {
        EXPECT_EQ(m.stray_st, 0) << "a string terminator with no string open";
    }
    termios a = r.modes_at_start(), b = r.modes_now();
    EXPECT_EQ(a.c_lflag, b.c_lflag);
    EXPECT_EQ(a.c_iflag, b.c_iflag);
    EXPECT_EQ(a.c_oflag, b.c_oflag);
    EXPECT_EQ(a.c_cc[VQUIT], b.c_cc[VQUIT]);
    EXPECT_EQ(a.c_cc[VMIN], b.c_cc[VMIN]);
}

// q ends a drawn run with status 0 and every mode given back.
void quit_gives_back(pty_run &r, const fake_terminal &t) {
    r.send("q");
    ASSERT_TRUE(r.wait_end(WAIT_MS)) << "the run did not end";
    EXPECT_TRUE(r.exited_with(0)) << r.how_it_ended() << r.err();
    expect_given_back(r, t);
}

// ---- the way out ----

struct way_out {
    const char *name;
    bool kitty;
    std::string keys; /* typed, or */
    int sig;          /* sent */
    int status;
};

const way_out WAYS[] = {
    {"kitty_q", true, "q", 0, 0},
    {"xterm_q", false, "q", 0, 0},
    {"kitty_ctrl_c", true, "\x03", 0, 130},
    {"xterm_ctrl_c", false, "\x03", 0, 130},
    {"kitty_sigterm", true, "", SIGTERM, 143},
    {"xterm_sigterm", false, "", SIGTERM, 143},
    {"kitty_sighup", true, "", SIGHUP, 129},
    {"xterm_sigint", false, "", SIGINT, 130},
};

void PrintTo(const way_out &w, std::ostream *os) {
    *os << w.name;
}

class WayOut : public ::testing::TestWithParam<way_out> {};

TEST_P(WayOut, GivesEveryModeBack) {
    const way_out &w = GetParam();
    fake_terminal t = w.kitty ? kitty() : xterm();
    t.hold_input = true;
    pty_run r;
    ASSERT_NO_FATAL_FAILURE(start_drawn(r, t));
    if (w.sig)
        kill(r.pid(), w.sig);
    else
        r.send(w.keys);
    ASSERT_TRUE(r.wait_end(WAIT_MS)) << "the run did not end";
    EXPECT_TRUE(r.exited_with(w.status)) << r.how_it_ended();
    expect_given_back(r, t);
    EXPECT_EQ(r.err(), "");
    /* xterm answers the registers' setting back (16 here): the program read that answer */
    EXPECT_EQ(r.left_in_input(), "") << "left for the shell";
    /* without a FILE, no mouse reports are asked for, nor given back */
    for (const char *mode : {"\x1b[?1002", "\x1b[?1006", "\x1b[?1016"})
        EXPECT_EQ(r.out().find(mode), std::string::npos) << ::testing::PrintToString(mode);
}

INSTANTIATE_TEST_SUITE_P(Ways, WayOut, ::testing::ValuesIn(WAYS),
                         [](const auto &info) { return std::string(info.param.name); });

// A run with a FILE (a fresh one of 10 x 10 in a folder of its own): no prompt, its first
// screen drawn.
struct file_run {
    std::string dir;
    file_run() {
        char tmpl[] = "/tmp/tg-pty-file-XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "";
    }
    ~file_run() {
        if (dir.empty()) return;
        for (const char *f : {"/g.png", "/g.png.save"}) unlink((dir + f).c_str());
        rmdir(dir.c_str());
    }
};

void start_file_drawn(pty_run &r, const fake_terminal &t, const file_run &f) {
    ASSERT_FALSE(f.dir.empty());
    ASSERT_TRUE(r.start(t, {}, {"-s", "10x10", f.dir + "/g.png"}));
    ASSERT_TRUE(r.wait_for(first_image(t), WAIT_MS)) << r.err() << r.how_it_ended();
    ASSERT_TRUE(r.wait_quiet(200, WAIT_MS));
}

const std::string MOUSE_ON = "\x1b[?1002h\x1b[?1006h\x1b[?1016h";
const std::string MOUSE_OFF = "\x1b[?1016l\x1b[?1006l\x1b[?1002l";

class WayOutWithAFile : public ::testing::TestWithParam<way_out> {};

// With a FILE the mouse reports are on while the screen shows (in pixels: the terminal
// confirms 1016 when asked), and every way out gives them back with the rest, once.
TEST_P(WayOutWithAFile, GivesTheMouseModesBack) {
    const way_out &w = GetParam();
    fake_terminal t = w.kitty ? kitty() : xterm();
    pty_run r;
    file_run f;
    ASSERT_NO_FATAL_FAILURE(start_file_drawn(r, t, f));
    term_modes on;
    follow(on, r.out());
    EXPECT_TRUE(on.mouse_buttons && on.mouse_sgr && on.mouse_pixels) << "mouse reports not on";
    EXPECT_NE(r.out().find(MOUSE_ON + "\x1b[?1016$p\x1b[c"), std::string::npos);
    size_t before = r.out().size();
    if (w.sig)
        kill(r.pid(), w.sig);
    else
        r.send(w.keys);
    ASSERT_TRUE(r.wait_end(WAIT_MS)) << "the run did not end";
    EXPECT_TRUE(r.exited_with(w.status)) << r.how_it_ended();
    expect_given_back(r, t);
    std::string after = r.out().substr(before);
    size_t off = after.find(MOUSE_OFF);
    EXPECT_NE(off, std::string::npos) << "the mouse modes not reset in that order";
    EXPECT_EQ(after.find(MOUSE_OFF, off + 1), std::string::npos) << "reset twice";
    EXPECT_EQ(r.err(), "");
}

INSTANTIATE_TEST_SUITE_P(Ways, WayOutWithAFile, ::testing::ValuesIn(WAYS),
                         [](const auto &info) { return std::string(info.param.name); });

// Ctrl+Z gives the mouse modes back with the others before the run stops (here it cannot:
// nothing runs it again, so it goes on at once), and takes them again when it goes on.
TEST(TermRoom, CtrlZGivesTheMouseBackAndTakesItAgain) {
    for (bool k : {true, false}) {
        fake_terminal t = k ? kitty() : xterm();
        pty_run r;
        file_run f;
        ASSERT_NO_FATAL_FAILURE(start_file_drawn(r, t, f));
        size_t before = r.out().size();
        r.send("\x1a");
        for (long end = pty_now_ms() + WAIT_MS;
             r.out().find(first_image(t), before) == std::string::npos && pty_now_ms() < end;)
            r.pump(10);
        ASSERT_TRUE(r.wait_quiet(200, WAIT_MS));
        std::string stop = r.out().substr(before);
        size_t off = stop.find(MOUSE_OFF), on = stop.find(MOUSE_ON);
        EXPECT_NE(off, std::string::npos) << k;
        EXPECT_NE(on, std::string::npos) << k;
        EXPECT_LT(off, on) << k;
        EXPECT_LT(stop.find("\x1b[?1049l"), on) << k;
        term_modes m;
        follow(m, r.out());
        EXPECT_TRUE(m.mouse_buttons && m.mouse_sgr && m.mouse_pixels) << k;
        ASSERT_NO_FATAL_FAILURE(quit_gives_back(r, t));
    }
}

// Mouse reports never read as keys: a stray one in a run without a FILE (another program
// left the mode on), and one split across reads over a slow link in a run with one. Each
// is off the screen (the screen starts at cell 28, 13), so nothing may change on it: a
// key read from the report's bytes (its 6s move the cursor) would redraw. A report cut
// short is dropped after its wait: the q after it ends the run.
TEST(TermRoom, MouseReportsNeverReadAsKeys) {
    for (bool with_file : {false, true}) {
        fake_terminal t = kitty();
        pty_run r;
        file_run f;
        if (with_file)
            ASSERT_NO_FATAL_FAILURE(start_file_drawn(r, t, f));
        else
            ASSERT_NO_FATAL_FAILURE(start_drawn(r, t));
        size_t before = r.out().size();
        r.send("\x1b[<0;6");
        r.pump(100); /* more than a lone Esc's wait, less than a report's */
        r.send(";6M\x1b[<32;16;6M\x1b[<0;16;6m");
        ASSERT_TRUE(r.wait_quiet(300, WAIT_MS));
        EXPECT_EQ(r.out().substr(before), "")
            << "a report read as keys, with a FILE: " << with_file;
        r.send("\x1b[<0;6");
        r.pump(1000);
        ASSERT_NO_FATAL_FAILURE(quit_gives_back(r, t));
    }
}

std::string file_bytes(const std::string &path) {
    std::string s;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

// What a run on a fresh 10 x 10 FILE leaves in it after these bytes from the terminal, then q.
std::string file_after(const fake_terminal &t, const std::string &sent) {
    pty_run r;
    file_run f;
    start_file_drawn(r, t, f);
    r.send(sent);
    r.wait_quiet(300, WAIT_MS);
    r.send("q");
    if (!r.wait_end(WAIT_MS) || !r.exited_with(0))
        return "the run did not end: " + r.how_it_ended();
    return file_bytes(f.dir + "/g.png");
}

struct click_case {
    const char *name;
    bool kitty, pixels;
    const char *report; /* a left click, press and release, on the grid's cell (1, 2) */
};

/* the screen from cell 28, 13 of 10 x 20 pixels at scale 1 (28, 12 for sixel, which keeps
   the bottom row free); the grid's cell (1, 2) is screen pixels 134-137, 8-11: under the
   middle of cell 42, 14 (42, 13 for sixel); kitty's pixel 414, 268 is its first (from 0),
   xterm's 418, 252 its last (from 1), so a pixel miscounted by one misses it */
const click_case CLICKS[] = {
    {"kitty_cells", true, false, "\x1b[<0;42;14M\x1b[<0;42;14m"},
    {"xterm_cells", false, false, "\x1b[<0;42;13M\x1b[<0;42;13m"},
    {"kitty_pixels_from_0", true, true, "\x1b[<0;414;268M\x1b[<0;414;268m"},
    {"xterm_pixels_from_1", false, true, "\x1b[<0;418;252M\x1b[<0;418;252m"},
};

void PrintTo(const click_case &c, std::ostream *os) {
    *os << c.name;
}

class MouseClick : public ::testing::TestWithParam<click_case> {};

// A click reported in cells or in pixels, as each terminal counts them, puts the drawing
// colour in the cell under it: FILE ends as after the keys that move there and put it
// (compared whole; the keys alone are shown to change FILE).
TEST_P(MouseClick, PutsTheCellUnderIt) {
    const click_case &c = GetParam();
    fake_terminal t = c.kitty ? kitty() : xterm();
    t.pixel_mouse = c.pixels ? 1 : -1;
    /* colour 1 chosen first (c, a move down, space): a fresh glyph is all colour 0 */
    std::string clicked = file_after(t, "c2 " + std::string(c.report)),
                typed = file_after(t, "c2 622 ");
    EXPECT_TRUE(clicked == typed) << "the click left another FILE than the keys";
    EXPECT_TRUE(typed != file_after(t, "c2 ")) << "the keys put nothing";
}

INSTANTIATE_TEST_SUITE_P(Terminals, MouseClick, ::testing::ValuesIn(CLICKS),
                         [](const auto &info) { return std::string(info.param.name); });

// A terminal that does not confirm it reports in pixels (it gives no answer, does not know
// the mode, or says it is reset): 1016 is reset at once and SGR set again (xterm keeps one
// form), so reports come in cells; the way out resets only the two modes still set.
TEST(TermRoom, MouseInCellsWhereTheTerminalDoesNotConfirmPixels) {
    for (int answer : {-1, 0, 2}) {
        bool k = answer != 0;
        fake_terminal t = k ? kitty() : xterm();
        t.pixel_mouse = answer;
        pty_run r;
        file_run f;
        ASSERT_NO_FATAL_FAILURE(start_file_drawn(r, t, f));
        term_modes on;
        follow(on, r.out());
        EXPECT_TRUE(on.mouse_buttons && on.mouse_sgr) << answer;
        EXPECT_FALSE(on.mouse_pixels) << answer;
        EXPECT_NE(r.out().find(MOUSE_ON + "\x1b[?1016$p\x1b[c"), std::string::npos) << answer;
        size_t reset = r.out().find("\x1b[?1016l\x1b[?1006h");
        EXPECT_NE(reset, std::string::npos) << answer;
        size_t before = r.out().size();
        ASSERT_NO_FATAL_FAILURE(quit_gives_back(r, t));
        std::string after = r.out().substr(before);
        EXPECT_NE(after.find("\x1b[?1006l\x1b[?1002l"), std::string::npos) << answer;
        EXPECT_EQ(after.find("\x1b[?1016"), std::string::npos) << answer;
    }
}

// Ctrl+\ is a key in graphics mode, not the quit signal: the run goes on.
TEST(TermRoom, CtrlBackslashDoesNotEndTheRun) {
    for (bool k : {true, false}) {
        fake_terminal t = k ? kitty() : xterm();
        pty_run r;
        ASSERT_NO_FATAL_FAILURE(start_drawn(r, t));
        r.send("\x1c");
        EXPECT_FALSE(r.wait_end(500)) << r.how_it_ended();
        ASSERT_NO_FATAL_FAILURE(quit_gives_back(r, t));
    }
}

// ---- terminals that claim sizes beyond reason ----

// kitty with the largest pixel size a terminal can tell: the image stays at scale 6
// (3840 x 2880), centred, and the run goes on as usual.
TEST(TermRoom, HugeTerminalGetsTheLargestScaleOnly) {
    fake_terminal t = kitty();
    t.cols = 200, t.rows = 100, t.xpixel = 65535, t.ypixel = 65535;
    pty_run r;
    ASSERT_NO_FATAL_FAILURE(start_drawn(r, t));
    size_t at = r.out().find(first_image(t));
    std::string keys = r.out().substr(at, r.out().find(';', at) - at);
    EXPECT_NE(keys.find(",s=3840,v=2880,"), std::string::npos) << keys;
    ASSERT_NO_FATAL_FAILURE(quit_gives_back(r, t));
}

// A cell size no terminal has, told where the kernel has no pixel size: the room is not
// used, the reason given, the terminal untouched.
TEST(TermRoom, ImpossibleCellSizeIsAClearFailure) {
    for (const char *reply : {"\x1b[6;999999;999999t", "\x1b[6;20;0t"}) {
        fake_terminal t = xterm();
        t.xpixel = t.ypixel = 0;
        t.cell_reply = reply;
        pty_run r;
        ASSERT_TRUE(r.start(t));
        ASSERT_TRUE(r.wait_for(PROMPT_X, WAIT_MS));
        r.send("10\n10\n");
        ASSERT_TRUE(r.wait_end(WAIT_MS)) << "the run did not end";
        EXPECT_TRUE(r.exited_with(255)) << r.how_it_ended();
        EXPECT_NE(r.err().find("the terminal tells no size in pixels"), std::string::npos)
            << r.err();
        expect_given_back(r, t);
        EXPECT_EQ(r.out().find("\x1bP"), std::string::npos) << "an image was sent";
    }
}

// xterm saying its largest sixel image is a single pixel: every cell is still sent, one
// image each.
TEST(TermRoom, TinyLargestSixelImageStillCoversTheScreen) {
    fake_terminal t = xterm();
    t.max_image = "1;1";
    t.cols = 70, t.rows = 26, t.xpixel = 700, t.ypixel = 520; /* 10 x 20 cells, scale 1 */
    pty_run r;
    ASSERT_NO_FATAL_FAILURE(start_drawn(r, t));
    term_modes m;
    follow(m, r.out());
    EXPECT_GE(m.images, 64 * 24); /* 640 x 480 in 10 x 20 cells */
    r.send("q");
    ASSERT_TRUE(r.wait_end(WAIT_MS));
    EXPECT_TRUE(r.exited_with(0)) << r.how_it_ended();
}

// A large sixel change (the clear that ends a pick with p: every cell of a 100 x 100 glyph)
// goes out in strips at most 64 pixels high (three 20-pixel cell rows), top first, each at
// its cell, so the top shows before the terminal has read the rest.
TEST(TermRoom, LargeSixelChangeGoesOutInStripsFromTheTop) {
    fake_terminal t = xterm(); /* 10 x 20 cells, scale 1 */
    pty_run r;
    ASSERT_TRUE(r.start(t));
    ASSERT_TRUE(r.wait_for(PROMPT_X, WAIT_MS));
    r.send("100\n");
    ASSERT_TRUE(r.wait_for(PROMPT_Y, WAIT_MS));
    r.send("100\n");
    ASSERT_TRUE(r.wait_for(first_image(t), WAIT_MS)) << r.err();
    ASSERT_TRUE(r.wait_quiet(200, WAIT_MS));
    r.send("p6");
    ASSERT_TRUE(r.wait_quiet(200, WAIT_MS));
    size_t at = r.out().size();
    r.send(" ");
    ASSERT_TRUE(r.wait_quiet(300, WAIT_MS));
    const std::string intro = "\x1bP0;1;0q\"1;1;";
    int images = 0, last_row = 0, rows_covered = 0;
    while ((at = r.out().find(intro, at)) != std::string::npos) {
        size_t csi = r.out().rfind("\x1b[", at);
        int row = 0, col = 0, w = 0, h = 0;
        ASSERT_EQ(std::sscanf(r.out().c_str() + csi, "\x1b[%d;%dH", &row, &col), 2)
            << "an image not at a cell of its own";
        ASSERT_EQ(std::sscanf(r.out().c_str() + at + intro.size(), "%d;%d", &w, &h), 2);
        EXPECT_LE(h, 64) << "an image " << h << " pixels high";
        EXPECT_GE(row, last_row) << "an image above the one before";
        last_row = row, rows_covered += h / 20;
        images++;
        at += intro.size();
    }
    EXPECT_GE(images, 2) << "the clear went out as one image";
    EXPECT_GE(rows_covered, 10) << "the clear covers less than the glyph";
    ASSERT_NO_FATAL_FAILURE(quit_gives_back(r, t));
}

// ---- kitty's images ----

// The kitty commands in what was written: for each image sent, its id and whether the id
// was one shown already; the ids shown at the end.
struct kitty_images {
    std::set<long> shown;
    long highest = 0;
    int sent = 0, reused = 0, below = 0; /* below: a new id under one shown, drawn beneath it */
};

kitty_images follow_images(const std::string &out) {
    kitty_images k;
    for (size_t at = 0; (at = out.find("\x1b_G", at)) != std::string::npos; at += 3) {
        size_t end = out.find_first_of(";\x1b", at + 3);
        std::string keys = "," + out.substr(at + 3, end - at - 3) + ",";
        auto key = [&](const char *name) {
            size_t p = keys.find("," + std::string(name) + "=");
            return p == std::string::npos ? std::string()
                                          : keys.substr(p + 3, keys.find(',', p + 1) - p - 3);
        };
        long id = std::atol(key("i").c_str());
        if (key("a") == "T") {
            k.sent++;
            if (k.shown.count(id))
                k.reused++;
            else if (id < k.highest)
                k.below++;
            k.shown.insert(id), k.highest = std::max(k.highest, id);
        }
        if (key("a") == "d" && key("d") == "I") k.shown.erase(id);
        if (key("a") == "d" && key("d") == "A") k.shown.clear();
    }
    return k;
}

// 60 cursor moves, each shown before the next is typed: each change an image of its own, an
// image covered by a later one deleted or its id taken again, so the terminal holds about one
// image for each place changed, however long the run; a new id is above every id shown, as
// kitty stacks images by id. The way out deletes them all.
TEST(TermRoom, KittyKeepsNoMoreImagesThanItShows) {
    fake_terminal t = kitty();
    pty_run r;
    ASSERT_NO_FATAL_FAILURE(start_drawn(r, t));
    for (int i = 0; i < 60; i++) {
        r.send(i / 9 % 2 ? "4" : "6");
        ASSERT_TRUE(r.wait_quiet(30, WAIT_MS));
    }
    kitty_images k = follow_images(r.out());
    EXPECT_GE(k.sent, 120) << "fewer images than changes";
    EXPECT_GE(k.reused, 5) << "ids of covered images not taken again";
    EXPECT_EQ(k.below, 0) << "a new image under one it should cover";
    /* the whole screen, the readouts and one or two for each of the 10 cells gone over */
    EXPECT_LE(k.shown.size(), 16u) << "images the terminal keeps, covered";
    ASSERT_NO_FATAL_FAILURE(quit_gives_back(r, t));
    EXPECT_EQ(follow_images(r.out()).shown.size(), 0u) << "images left at the end";
}

// A resize to a smaller scale, then to a terminal too small, then back: the images of the
// screen before are deleted each time, only the new screen's (or none, with the message) left.
TEST(TermRoom, KittyResizeLeavesOnlyTheNewScreen) {
    fake_terminal t = kitty();
    t.cols = 140, t.rows = 52, t.xpixel = 1400, t.ypixel = 1040; /* scale 2 */
    pty_run r;
    ASSERT_NO_FATAL_FAILURE(start_drawn(r, t));
    for (const char *k : {"6", "3", " ", "6"}) {
        r.send(k);
        ASSERT_TRUE(r.wait_quiet(30, WAIT_MS));
    }
    ASSERT_GE(follow_images(r.out()).shown.size(), 3u);
    struct {
        int cols, rows;
        size_t images;
    } sizes[] = {{70, 26, 1}, {60, 20, 0}, {140, 52, 1}};
    for (const auto &z : sizes) {
        r.resize(z.cols, z.rows, z.cols * 10, z.rows * 20);
        ASSERT_TRUE(r.wait_quiet(300, WAIT_MS));
        EXPECT_EQ(follow_images(r.out()).shown.size(), z.images) << z.cols << " x " << z.rows;
        r.send("6");
        ASSERT_TRUE(r.wait_quiet(100, WAIT_MS));
    }
    ASSERT_NO_FATAL_FAILURE(quit_gives_back(r, t));
}

// What kitty's images show, put together as a terminal does: each image placed at the cursor
// cell (10 x 20 pixels) plus its offsets, the screen's pixels counted from the last whole
// screen image's place; stacked by id (kitty) or by the time each was last sent (as a
// terminal that keeps placements in order would).
struct kitty_canvas {
    struct image {
        int x, y, w, h; /* screen pixels */
        long seq;
        std::vector<uint8_t> rgb;
    };
    std::map<long, image> images;
    int sw = 0, sh = 0; /* the whole screen image's size */
    int ox = 0, oy = 0; /* its place in the terminal */
    long seq = 0;
    std::string why;

    static std::vector<uint8_t> unbase64(const std::string &s) {
        std::vector<uint8_t> out;
        uint32_t v = 0;
        int bits = 0;
        for (char c : s) {
            int d = c >= 'A' && c <= 'Z'   ? c - 'A'
                    : c >= 'a' && c <= 'z' ? c - 'a' + 26
                    : c >= '0' && c <= '9' ? c - '0' + 52
                    : c == '+'             ? 62
                    : c == '/'             ? 63
                                           : -1;
            if (d < 0) continue;
            v = v << 6 | uint32_t(d), bits += 6;
            if (bits >= 8) out.push_back(uint8_t(v >> (bits - 8))), bits -= 8;
        }
        return out;
    }

    void feed(const std::string &s) {
        int row = 1, col = 1;
        std::map<std::string, std::string> keys;
        std::string payload;
        for (size_t i = 0; i < s.size(); i++) {
            if (s[i] != '\x1b' || i + 1 >= s.size()) continue;
            if (s[i + 1] == '[') {
                int r, c, n = 0;
                if (std::sscanf(s.c_str() + i, "\x1b[%d;%dH%n", &r, &c, &n) == 2 && n > 0)
                    row = r, col = c;
                continue;
            }
            if (s.compare(i, 3, "\x1b_G") != 0) continue;
            size_t end = s.find("\x1b\\", i);
            std::string body = s.substr(i + 3, end - i - 3);
            i = end + 1;
            size_t semi = body.find(';');
            std::map<std::string, std::string> these;
            std::string ks = body.substr(0, semi);
            for (size_t a = 0; a < ks.size();) {
                size_t b = ks.find(',', a);
                if (b == std::string::npos) b = ks.size();
                std::string kv = ks.substr(a, b - a);
                these[kv.substr(0, kv.find('='))] = kv.substr(kv.find('=') + 1);
                a = b + 1;
            }
            bool first = !these.count("m") || these.size() > 1;
            if (first) keys = these, payload.clear();
            if (semi != std::string::npos) payload += body.substr(semi + 1);
            if (these["m"] == "1") continue;
            apply(keys, payload, row, col);
        }
    }

    void apply(std::map<std::string, std::string> &k, const std::string &payload, int row,
               int col) {
        auto num = [&](const char *n) { return k.count(n) ? std::stoi(k[n]) : 0; };
        long id = num("i");
        if (k["a"] == "d") {
            if (k["d"] == "A") images.clear();
            if (k["d"] == "I") images.erase(id);
            return;
        }
        if (k["a"] != "T") return;
        image im;
        im.w = num("s"), im.h = num("v"), im.seq = seq++;
        std::vector<uint8_t> data = unbase64(payload);
        if (k["o"] == "z") {
            uLongf n = uLongf(im.w) * im.h * 3;
            im.rgb.resize(n);
            if (uncompress(im.rgb.data(), &n, data.data(), uLong(data.size())) != Z_OK)
                why += "bad deflate; ";
        } else {
            im.rgb = data;
        }
        int px = (col - 1) * 10 + num("X"), py = (row - 1) * 20 + num("Y");
        if (sw == 0 || (im.w >= sw && im.h >= sh)) sw = im.w, sh = im.h, ox = px, oy = py;
        im.x = px - ox, im.y = py - oy;
        images[id] = im;
    }

    // The screen's pixels, the images stacked by id or by when they were sent.
    std::vector<uint8_t> pixels(bool by_id) const {
        std::vector<const image *> order;
        for (const auto &[id, im] : images) order.push_back(&im);
        if (!by_id)
            std::sort(order.begin(), order.end(),
                      [](const image *a, const image *b) { return a->seq < b->seq; });
        std::vector<uint8_t> px(size_t(sw) * sh * 3, 0);
        for (const image *im : order)
            for (int j = 0; j < im->h; j++)
                for (int i = 0; i < im->w; i++) {
                    int x = im->x + i, y = im->y + j;
                    if (x < 0 || y < 0 || x >= sw || y >= sh) continue;
                    std::memcpy(&px[(size_t(y) * sw + x) * 3],
                                &im->rgb[(size_t(j) * im->w + i) * 3], 3);
                }
        return px;
    }
};

// Where two pixel sets first differ, as "(x, y)", or "" if they are the same.
std::string first_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int w) {
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (size_t p = 0; p < a.size(); p += 3)
        if (std::memcmp(&a[p], &b[p], 3))
            return "(" + std::to_string(p / 3 % size_t(w)) + ", " +
                   std::to_string(p / 3 / size_t(w)) + ")";
    return "";
}

struct kitty_session {
    const char *name;
    const char *version; /* the terminal's name: kitty's images exact, others' whole cells */
    int scale;
};

const kitty_session KITTY_SESSIONS[] = {
    {"kitty_scale1", "kitty(0.26.5)", 1},
    {"kitty_scale2", "kitty(0.26.5)", 2},
    {"konsole_scale1", "Konsole 22.12.3", 1},
    {"konsole_scale2", "Konsole 22.12.3", 2},
};

void PrintTo(const kitty_session &k, std::ostream *os) {
    *os << k.name;
}

class KittyImages : public ::testing::TestWithParam<kitty_session> {};

// A session of moves, puts, picker moves (whose frames overlap their neighbours'), a
// background pick that fills the glyph and a clear, each key shown before the next: the
// images sent show the same screen stacked by id as stacked by the order they came in, and
// that screen is the one the editor sends whole when the terminal is resized.
TEST_P(KittyImages, ShowTheScreenWhicheverWayTheyAreStacked) {
    const kitty_session &c = GetParam();
    fake_terminal t = kitty();
    t.version = c.version;
    t.cols = 70 * c.scale + 10, t.rows = 26 * c.scale + 4;
    t.xpixel = t.cols * 10, t.ypixel = t.rows * 20;
    pty_run r;
    ASSERT_NO_FATAL_FAILURE(start_drawn(r, t));
    for (const char *k : {"6", "6", "3", " ", "c", "6", "6", "2", "4", "8", "3", " ", "9",
                          " ", "1", "e", "c", "1", "1", "7", " ", "p", "2", "6", " ", "4",
                          " ", "d", "3", " ", "c", "2", "2", "2", "9", " ", "8", " "}) {
        r.send(k);
        ASSERT_TRUE(r.wait_quiet(30, WAIT_MS));
    }
    kitty_canvas before;
    before.feed(r.out());
    ASSERT_EQ(before.why, "");
    ASSERT_EQ(before.sw, 640 * c.scale);
    std::vector<uint8_t> by_id = before.pixels(true), in_order = before.pixels(false);
    EXPECT_EQ(first_difference(by_id, in_order, before.sw), "")
        << "the images show another screen stacked by id than in the order sent";
    size_t at = r.out().size();
    r.resize(t.cols + 2, t.rows, t.xpixel + 20, t.ypixel);
    ASSERT_TRUE(r.wait_quiet(300, WAIT_MS));
    kitty_canvas fresh;
    fresh.feed(r.out().substr(at));
    ASSERT_EQ(fresh.sw, 640 * c.scale) << "no whole screen after the resize";
    EXPECT_EQ(first_difference(fresh.pixels(true), by_id, fresh.sw), "")
        << "the images stacked by id show another screen than the editor's";
    EXPECT_EQ(first_difference(fresh.pixels(true), in_order, fresh.sw), "")
        << "the images in the order sent show another screen than the editor's";
    ASSERT_NO_FATAL_FAILURE(quit_gives_back(r, t));
}

INSTANTIATE_TEST_SUITE_P(Sessions, KittyImages, ::testing::ValuesIn(KITTY_SESSIONS),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the protocol chosen ----

struct graphics_case {
    const char *name;
    bool kitty, sixel_too; /* the terminal played */
    const char *graphics;  /* TESSAGLYPH_GRAPHICS */
    const char *image;     /* the first image's introducer, or null for the graphics failure */
    const char *reason;    /* the end of the failure's line */
};

const graphics_case GRAPHICS[] = {
    {"both_offered_kitty_taken", true, true, nullptr, "\x1b_Ga=T,", nullptr},
    {"both_offered_sixel_chosen", true, true, "sixel", "\x1bP0;1;0q", nullptr},
    {"both_offered_kitty_chosen", true, true, "kitty", "\x1b_Ga=T,", nullptr},
    {"empty_is_unset", false, false, "", "\x1bP0;1;0q", nullptr},
    {"sixel_chosen_in_kitty", true, false, "sixel", nullptr,
     "the terminal shows no sixel graphics"},
    {"kitty_chosen_in_xterm", false, false, "kitty", nullptr,
     "the terminal shows no kitty graphics"},
    {"none", true, true, "none", nullptr,
     "the terminal's graphics are turned off (TESSAGLYPH_GRAPHICS=none)"},
    {"unknown_value", false, false, "Sixel\x1b]", nullptr,
     "TESSAGLYPH_GRAPHICS is 'Sixel\\x1b]', not sixel, kitty or none"},
};

void PrintTo(const graphics_case &c, std::ostream *os) {
    *os << c.name;
}

class Graphics : public ::testing::TestWithParam<graphics_case> {};

// TESSAGLYPH_GRAPHICS picks the protocol; a terminal without the one chosen, none, or a value
// that is no protocol gives the graphics failure with the reason, the terminal as it was.
// With none the terminal is not even asked.
TEST_P(Graphics, ChoosesTheProtocol) {
    const graphics_case &c = GetParam();
    fake_terminal t = c.kitty ? kitty() : xterm();
    t.sixel_too = c.sixel_too, t.graphics = c.graphics;
    pty_run r;
    ASSERT_TRUE(r.start(t));
    ASSERT_TRUE(r.wait_for(PROMPT_X, WAIT_MS));
    r.send("10\n");
    ASSERT_TRUE(r.wait_for(PROMPT_Y, WAIT_MS));
    r.send("10\n");
    if (c.image) {
        ASSERT_TRUE(r.wait_for(c.image, WAIT_MS)) << r.err();
        ASSERT_TRUE(r.wait_quiet(200, WAIT_MS));
        EXPECT_NE(r.out().find(c.image), std::string::npos) << "not the protocol asked for";
        const char *other = std::string(c.image) == "\x1b_Ga=T," ? "\x1bP" : "\x1b_Ga=T";
        EXPECT_EQ(r.out().find(other), std::string::npos) << "the other protocol too";
        ASSERT_NO_FATAL_FAILURE(quit_gives_back(r, t));
        return;
    }
    ASSERT_TRUE(r.wait_end(WAIT_MS)) << "the run did not end";
    EXPECT_TRUE(r.exited_with(255)) << r.how_it_ended();
    EXPECT_EQ(r.err(), std::string("tessaglyph: cannot open a window: no display (DISPLAY is not "
                                   "set); ") +
                           c.reason + "\n");
    EXPECT_NE(r.out().find("BGI Error: Graphics not initialized (use 'initgraph')"),
              std::string::npos);
    if (std::string(c.graphics) == "none") {
        EXPECT_EQ(r.out().find("\x1b[c"), std::string::npos) << "the terminal was asked";
    }
    expect_given_back(r, t);
}

INSTANTIATE_TEST_SUITE_P(Choices, Graphics, ::testing::ValuesIn(GRAPHICS),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- sixel's unset pixels ----

// The pixels each sixel image in s sets and leaves unset.
void sixel_pixels(const std::string &s, long &set, long &unset) {
    set = unset = 0;
    for (size_t at = 0; (at = s.find("\x1bP0;1;0q\"1;1;", at)) != std::string::npos;) {
        size_t i = at + 13, end = s.find("\x1b\\", at);
        int w = 0, h = 0, n = 0;
        std::sscanf(s.c_str() + i, "%d;%d%n", &w, &h, &n);
        std::vector<char> px(size_t(w) * h, 0);
        int x = 0, band = 0;
        for (i += size_t(n); i < end; i++) {
            char c = s[i];
            int count = 1;
            if (c == '#') {
                while (i + 1 < end && (std::isdigit(uint8_t(s[i + 1])) || s[i + 1] == ';')) i++;
                continue;
            }
            if (c == '$' || c == '-') {
                x = 0, band += c == '-';
                continue;
            }
            if (c == '!') {
                count = std::atoi(s.c_str() + i + 1);
                while (std::isdigit(uint8_t(s[i + 1]))) i++;
                c = s[++i];
            }
            for (int k = 0; k < count; k++, x++)
                for (int j = 0; j < 6; j++)
                    if ((c - '?') >> j & 1 && x < w && band * 6 + j < h)
                        px[size_t(band * 6 + j) * w + x] = 1;
        }
        for (char p : px) (p ? set : unset)++;
        at = end;
    }
}

// A cursor move in xterm (which keeps what unset pixels cover) sends only the pixels that
// changed; in a sixel terminal that does not tell its name (mlterm, which paints them in
// its background) every pixel of the cells changed.
TEST(TermRoom, SixelLeavesPixelsUnsetOnlyWhereTheTerminalKeepsThem) {
    for (bool named : {true, false}) {
        fake_terminal t = xterm();
        if (!named) t.xterm_version = "";
        pty_run r;
        ASSERT_NO_FATAL_FAILURE(start_drawn(r, t));
        size_t at = r.out().size();
        r.send("6");
        ASSERT_TRUE(r.wait_quiet(200, WAIT_MS));
        long set, unset;
        sixel_pixels(r.out().substr(at), set, unset);
        EXPECT_GT(set, 0) << named;
        if (named) {
            EXPECT_GT(unset, set) << "xterm: pixels that did not change sent";
        } else {
            EXPECT_EQ(unset, 0) << "pixels left unset for a terminal that paints them";
        }
        ASSERT_NO_FATAL_FAILURE(quit_gives_back(r, t));
    }
}

// ---- a terminal that does not read ----

// The terminal stops reading in the middle of the first screen (a 100 x 100 glyph's screen
// at scale 6 is 700 KB of sixel, 1.2 MB for kitty, far more than the pseudo-terminal holds):
// a stop signal still ends the run at once with its status. Once the terminal reads again,
// the image cut off is ended and the modes given back, once. Ctrl+C typed meanwhile is the
// same, and the terminal's own queue keeps what it holds (a flush would cut an image where
// the program cannot know).
TEST(TermRoom, StopSignalEndsARunTheTerminalDoesNotRead) {
    for (int i = 0; i < 6; i++) {
        bool reads_again = i < 2 || i >= 4, ctrl_c = i >= 4;
        fake_terminal t = i % 2 ? kitty() : xterm();
        t.cols = 390, t.rows = 150, t.xpixel = 3900, t.ypixel = 3000; /* scale 6 */
        pty_run r;
        ASSERT_TRUE(r.start(t));
        ASSERT_TRUE(r.wait_for(PROMPT_X, WAIT_MS));
        r.send("100\n");
        ASSERT_TRUE(r.wait_for(PROMPT_Y, WAIT_MS));
        r.send("100\n");
        ASSERT_TRUE(r.wait_for(first_image(t), WAIT_MS)) << r.err();
        r.stop_reading();
        r.pump(300); /* the pseudo-terminal fills up */
        long sent = pty_now_ms();
        if (ctrl_c)
            r.send("\x03");
        else
            kill(r.pid(), SIGTERM);
        if (reads_again) {
            r.pump(100);
            r.read_again();
        }
        ASSERT_TRUE(r.wait_end(5000)) << "a stop signal did not end a run blocked on the terminal";
        EXPECT_TRUE(r.exited_with(ctrl_c ? 130 : 143)) << r.how_it_ended();
        EXPECT_LT(pty_now_ms() - sent, 3000);
        if (reads_again) {
            expect_given_back(r, t, true);
        }
    }
}

// kitty's image id holds the process id's low bits: "i=" and its digits left out.
std::string without_image_ids(const std::string &s) {
    std::string o;
    for (size_t i = 0; i < s.size(); i++) {
        if (s.compare(i, 2, "i=") == 0 && i && (s[i - 1] == ',' || s[i - 1] == 'G')) {
            i += 2;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++;
            i--;
            continue;
        }
        o += s[i];
    }
    return o;
}

// Ctrl+C while the terminal is not reading, with SIGINT ignored: the run goes on, and the
// terminal still gets every byte the program sent (the terminal's queue is not flushed, which
// would cut an image where the program cannot know, and leave the terminal inside it).
TEST(TermRoom, CtrlCLosesNoOutput) {
    for (bool k : {false, true}) {
        fake_terminal t = k ? kitty() : xterm();
        std::string shown[2];
        for (int ctrl_c = 0; ctrl_c < 2; ctrl_c++) {
            pty_run r;
            ASSERT_TRUE(r.start(t, {SIGINT}));
            ASSERT_TRUE(r.wait_for(PROMPT_X, WAIT_MS));
            r.send("10\n");
            ASSERT_TRUE(r.wait_for(PROMPT_Y, WAIT_MS));
            r.send("10\n");
            ASSERT_TRUE(r.wait_for(first_image(t), WAIT_MS)) << r.err();
            if (ctrl_c) {
                r.stop_reading();
                r.pump(300); /* the first screen waits in the queue, or in the write */
                r.send("\x03");
                r.pump(100);
                r.read_again();
            }
            ASSERT_TRUE(r.wait_quiet(300, WAIT_MS));
            shown[ctrl_c] = without_image_ids(r.out());
            ASSERT_NO_FATAL_FAILURE(quit_gives_back(r, t));
        }
        EXPECT_EQ(shown[1].size(), shown[0].size());
        size_t d = 0;
        while (d < shown[0].size() && d < shown[1].size() && shown[0][d] == shown[1][d]) d++;
        EXPECT_EQ(d, shown[0].size()) << "the output differs after Ctrl+C from byte " << d << ": "
                                      << ::testing::PrintToString(shown[1].substr(d, 40)) << " for "
                                      << ::testing::PrintToString(shown[0].substr(d, 40));
    }
}

// ---- the start-up probe ----

struct probe_habit {
    const char *name;
    bool kitty, split;
    int late_ms;
};

const probe_habit HABITS[] = {
    {"kitty_a_byte_at_a_time", true, true, 0},
    {"xterm_a_byte_at_a_time", false, true, 0},
    {"kitty_late", true, false, 300},
    {"xterm_late", false, false, 300},
};

void PrintTo(const probe_habit &h, std::ostream *os) {
    *os << h.name;
}

class Probe : public ::testing::TestWithParam<probe_habit> {};

// Answers split across reads, or late as over a slow link, still find the graphics; a key
// typed while the queries are answered is kept for the editor (q ends the run before any
// screen is shown).
TEST_P(Probe, FindsTheGraphicsAndKeepsTypedKeys) {
    const probe_habit &h = GetParam();
    fake_terminal t = h.kitty ? kitty() : xterm();
    t.split = h.split, t.late_ms = h.late_ms;
    t.typed_in_probe = "q";
    pty_run r;
    ASSERT_TRUE(r.start(t));
    ASSERT_TRUE(r.wait_for(PROMPT_X, WAIT_MS));
    r.send("10\n");
    ASSERT_TRUE(r.wait_for(PROMPT_Y, WAIT_MS));
    r.send("10\n");
    ASSERT_TRUE(r.wait_end(WAIT_MS)) << "the typed q did not end the run";
    EXPECT_TRUE(r.exited_with(0)) << r.how_it_ended() << r.err();
    EXPECT_NE(r.out().find("\x1b[?1049h"), std::string::npos) << "no graphics: " << r.err();
    expect_given_back(r, t);
}

INSTANTIATE_TEST_SUITE_P(Habits, Probe, ::testing::ValuesIn(HABITS),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- the hand-back at the prompt ----

// A stop signal at the prompt ends the prompt's line, so the shell's prompt starts its own.
TEST(Console, StopSignalAtThePromptEndsItsLine) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        pty_run r;
        ASSERT_TRUE(r.start(xterm()));
        ASSERT_TRUE(r.wait_for(PROMPT_X, WAIT_MS));
        kill(r.pid(), sig);
        ASSERT_TRUE(r.wait_end(WAIT_MS));
        EXPECT_EQ(r.how_it_ended(), "killed by signal " + std::to_string(sig));
        EXPECT_EQ(r.out(), "\x1b[2J\x1b[H" + std::string(PROMPT_X) + "\r\n") << sig;
    }
}

// A stop signal at the prompt while the terminal has stopped the program's output (Ctrl+S):
// the run still ends by the signal, the newline that would end the prompt's line given up
// rather than waited for.
TEST(Console, StopSignalAtThePromptEndsTheRunWhileOutputIsStopped) {
    pty_run r;
    ASSERT_TRUE(r.start(xterm()));
    ASSERT_TRUE(r.wait_for(PROMPT_X, WAIT_MS));
    ASSERT_TRUE(r.stop_output(true));
    kill(r.pid(), SIGTERM);
    bool ended = r.wait_end(5000);
    r.stop_output(false);
    ASSERT_TRUE(ended) << "a stop signal did not end a run whose output is stopped";
    EXPECT_EQ(r.how_it_ended(), "killed by signal " + std::to_string(SIGTERM));
}

// Both answers typed before the first prompt shows: each prompt takes its own, the screen
// opens. Their echo came before the prompts, so the prompts' line is still open at the end
// and is ended then.
TEST(Console, AnswersTypedAheadAreTakenInOrder) {
    fake_terminal t = kitty();
    /* typed while the program starts: the terminal echoes them before the first prompt,
       unless a busy machine starts the program first; then the case is run again */
    std::unique_ptr<pty_run> run;
    for (int tries = 0; tries < 20; tries++) {
        run = std::make_unique<pty_run>();
        ASSERT_TRUE(run->start(t));
        run->send("12\n34\n");
        ASSERT_TRUE(run->wait_for(first_image(t), WAIT_MS)) << run->out();
        if (run->out().find("12\r\n34\r\n") < run->out().find(PROMPT_X)) break;
    }
    pty_run &r = *run;
    ASSERT_LT(r.out().find("12\r\n34\r\n"), r.out().find(PROMPT_X)) << "not typed ahead";
    EXPECT_NE(r.out().find(std::string(PROMPT_X) + PROMPT_Y), std::string::npos) << r.out();
    ASSERT_NO_FATAL_FAILURE(quit_gives_back(r, t));
    EXPECT_EQ(r.out().substr(r.out().size() - 10), "\x1b[?1049l\r\n");
}

// Signals ignored at start (nohup, a background job of a script) stay ignored: at the
// prompt and while the screen is open.
TEST(Console, SignalsIgnoredAtStartStayIgnored) {
    fake_terminal t = xterm();
    pty_run r;
    ASSERT_TRUE(r.start(t, {SIGHUP, SIGINT}));
    ASSERT_TRUE(r.wait_for(PROMPT_X, WAIT_MS));
    kill(r.pid(), SIGHUP);
    kill(r.pid(), SIGINT);
    EXPECT_FALSE(r.wait_end(300)) << r.how_it_ended();
    r.send("10\n10\n");
    ASSERT_TRUE(r.wait_for(first_image(t), WAIT_MS)) << r.err();
    ASSERT_TRUE(r.wait_quiet(200, WAIT_MS));
    kill(r.pid(), SIGHUP);
    kill(r.pid(), SIGINT);
    r.send("\x03");
    EXPECT_FALSE(r.wait_end(300)) << r.how_it_ended();
    ASSERT_NO_FATAL_FAILURE(quit_gives_back(r, t));
}

// ---- too small ----

// A terminal too small says what it needs in its own cells, sixel's extra row included,
// and draws once it is made larger.
TEST(TermRoom, TooSmallSaysWhatItNeedsThenDraws) {
    struct {
        bool kitty;
        const char *message;
    } cases[] = {
        {true, "Tessaglyph needs 640 x 480 pixels: 92 x 37 cells of this font; the terminal "
               "has 60 x 20. Make it larger or its font smaller."},
        {false, "Tessaglyph needs 640 x 480 pixels and one text row below them: 92 x 38 cells "
                "of this font; the terminal has 60 x 20. Make it larger or its font smaller."},
    };
    for (const auto &c : cases) {
        fake_terminal t = c.kitty ? kitty() : xterm();
        t.cols = 60, t.rows = 20, t.xpixel = 420, t.ypixel = 260; /* 7 x 13 cells */
        pty_run r;
        ASSERT_TRUE(r.start(t));
        ASSERT_TRUE(r.wait_for(PROMPT_X, WAIT_MS));
        r.send("10\n10\n");
        EXPECT_TRUE(r.wait_for(c.message, WAIT_MS)) << r.out().substr(r.out().size() - 200);
        r.send("6 q"); /* dropped while the screen cannot show */
        EXPECT_FALSE(r.wait_end(300)) << "a q typed while too small ended the run";
        /* one row short still: the message again, no image */
        size_t before = r.out().size();
        int rows = c.kitty ? 37 : 38;
        r.resize(92, rows - 1, 92 * 7, (rows - 1) * 13);
        EXPECT_TRUE(r.wait_for("the terminal has 92 x " + std::to_string(rows - 1), WAIT_MS));
        EXPECT_EQ(r.out().find(first_image(t), before), std::string::npos);
        r.resize(92, rows, 92 * 7, rows * 13);
        EXPECT_TRUE(r.wait_for(first_image(t), WAIT_MS)) << r.err();
        ASSERT_NO_FATAL_FAILURE(quit_gives_back(r, t));
    }
}

} // namespace
