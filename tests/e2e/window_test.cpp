// The real program in a real window: a private Xvfb, keys typed with xdotool, the window
// grabbed with import and its pixels checked at the screen layout's coordinates.
#include <algorithm>
#include <cctype>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <functional>
#include <gtest/gtest.h>
#include <link.h>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "screen.h"
#include "session.h"

namespace {

// A private X server, the program in it, and its window.
class Window : public Session {};

TEST_F(Window, PickPutEraseClearAndBackgroundThenQuit) {
    constexpr int W = 10, H = 8;
    ASSERT_NO_FATAL_FAILURE(launch("10 8\n"));
    ASSERT_NO_FATAL_FAILURE(step("", "the editing screen", [](Look &l) { start_screen(l, W, H); }));
    EXPECT_EQ(title_shown(shot_), "");
    EXPECT_EQ(shot_.scale, 1);

    /* the drawing colour: the frame starts on colour 0, the sample box follows the frame */
    ASSERT_NO_FATAL_FAILURE(step("c", "picker opens", [](Look &l) {
        l.swatch_frame(0, 0, FRAME);
        l.block(2, 381, 126, 402, BLACK, "sample box not drawn before a key");
        l.readout(252, 457, 0, "before colour");
    }));
    struct Pick {
        const char *keys;
        int colour;
    } picks[] = {{"6", 16}, {"6", 32}, {"6", 48}, {"84", 32}, {"2", 33}, {"2", 34},
                 {"2", 35}, {"2", 36}, {"2", 37}, {"2", 38},  {"2", 39}, {"2", 40}};
    int was = 0;
    for (const Pick &p : picks) {
        ASSERT_NO_FATAL_FAILURE(step(p.keys, "picker at " + std::to_string(p.colour), [&](Look &l) {
            l.swatch_frame(p.colour / 16, p.colour % 16, FRAME);
            left_behind(l, was, p.colour);
            l.block(2, 381, 126, 402, colour(p.colour), "sample box");
            l.readout(260, 447, p.colour, "drawing colour");
        }));
        was = p.colour;
    }
    ASSERT_NO_FATAL_FAILURE(step(" ", "colour 40 chosen", [](Look &l) {
        l.swatch_frame(2, 8, WHITE);
        l.block(2, 381, 126, 402, colour(40), "sample box keeps the colour");
        l.readout(260, 447, 40, "drawing colour");
        l.readout(252, 457, 0, "before colour");
        l.cell(0, 0, MARK);
    }));

    /* put, move, erase */
    const Rgb RED = colour(40), YELLOW = colour(44);
    ASSERT_NO_FATAL_FAILURE(step(" ", "put at 0,0", [&](Look &l) {
        l.preview(0, 0, RED);
        l.cell(0, 0, MARK);
        l.readout(316, 437, 40, "cursor colour");
    }));
    ASSERT_NO_FATAL_FAILURE(step("3", "down right to 1,1", [&](Look &l) {
        l.cell(0, 0, RED);
        l.cell(1, 1, MARK);
        l.readout(484, 404, 2, "cursor x");
        l.readout(484, 414, 2, "cursor y");
        l.readout(316, 437, 0, "cursor colour");
    }));
    ASSERT_NO_FATAL_FAILURE(step(" ", "put at 1,1", [&](Look &l) {
        l.preview(1, 1, RED);
        l.readout(316, 437, 40, "cursor colour");
    }));
    ASSERT_NO_FATAL_FAILURE(step("e", "erase at 1,1", [&](Look &l) {
        l.preview(1, 1, BLACK);
        l.cell(1, 1, MARK);
        l.readout(316, 437, 0, "cursor colour");
    }));
    ASSERT_NO_FATAL_FAILURE(step("6", "right to 2,1", [&](Look &l) {
        l.cell(1, 1, BLACK);
        l.cell(2, 1, MARK);
        l.readout(484, 404, 3, "cursor x");
        l.preview(0, 0, RED);
    }));
    ASSERT_NO_FATAL_FAILURE(step("d", "clear", [&](Look &l) {
        glyph_is(
            l, W, H, [](int, int) { return BLACK; }, 2, 1);
    }));

    /* the background: the picker starts on the drawing colour, the glyph fills */
    ASSERT_NO_FATAL_FAILURE(step("p", "background picker opens", [](Look &l) {
        l.swatch_frame(2, 8, FRAME);
        l.readout(348, 467, 0, "background colour");
        l.readout(252, 457, 0, "before colour");
    }));
    for (int c = 41; c <= 44; c++)
        ASSERT_NO_FATAL_FAILURE(
            step("2", "background picker at " + std::to_string(c), [&](Look &l) {
                l.swatch_frame(2, c % 16, FRAME);
                l.block(2, 381, 126, 402, colour(c), "sample box");
                l.readout(348, 467, c, "background colour");
                l.readout(260, 447, 40, "drawing colour");
            }));
    ASSERT_NO_FATAL_FAILURE(step(" ", "background 44", [&](Look &l) {
        glyph_is(
            l, W, H, [&](int, int) { return YELLOW; }, 2, 1);
        l.swatch_frame(2, 12, WHITE);
        l.readout(348, 467, 44, "background colour");
        l.readout(316, 437, 44, "cursor colour");
        l.readout(260, 447, 40, "drawing colour");
        l.readout(252, 457, 0, "before colour");
        l.cell(W, 0, BLACK); /* beyond the glyph */
        l.pixel(545, 12, BLACK, "preview beyond the glyph");
    }));
    /* the picker again, on drawing colour 40 while the sample box shows 44: no sample
       of 40 before the first key */
    ASSERT_NO_FATAL_FAILURE(step("c", "picker opens on 40", [&](Look &l) {
        l.swatch_frame(2, 8, FRAME);
        l.block(2, 381, 126, 402, YELLOW, "sample box not drawn before a key");
        l.readout(260, 447, 40, "drawing colour");
        l.readout(252, 457, 40, "before colour");
    }));
    ASSERT_NO_FATAL_FAILURE(step(" ", "colour 40 again", [&](Look &l) {
        l.swatch_frame(2, 8, WHITE);
        l.block(2, 381, 126, 402, RED, "sample box");
    }));
    ASSERT_NO_FATAL_FAILURE(
        step(" ", "put on the background", [&](Look &l) { l.preview(2, 1, RED); }));
    ASSERT_NO_FATAL_FAILURE(step("e", "erase to the new background", [&](Look &l) {
        l.preview(2, 1, YELLOW);
        l.readout(316, 437, 44, "cursor colour");
    }));
    ASSERT_NO_FATAL_FAILURE(step(" 6", "put, then right", [&](Look &l) {
        l.cell(2, 1, RED);
        l.cell(3, 1, MARK);
    }));
    ASSERT_NO_FATAL_FAILURE(step("d", "clear to the new background", [&](Look &l) {
        glyph_is(
            l, W, H, [&](int, int) { return YELLOW; }, 3, 1);
    }));
    quit();
}

// A heart in three colours on a blue background, drawn key by key at window scale 2.
const char *const heart[16] = {
    "................", "..OOOO....OOOO..", ".ORRRRO..ORRRRO.", "ORWWRRROORRRRRRO",
    "ORWRRRRRRRRRRRRO", "ORRRRRRRRRRRRRRO", "ORRRRRRRRRRRRRRO", ".ORRRRRRRRRRRRO.",
    "..ORRRRRRRRRRO..", "...ORRRRRRRRO...", "....ORRRRRRO....", ".....ORRRRO.....",
    "......ORRO......", ".......OO.......", "................", "................",
};
int heart_colour(char c) {
    return c == 'R' ? 40 : c == 'O' ? 4 : c == 'W' ? 15 : 1;
}

// The keys that draw a picture: picks from the swatch grid, keypad moves, puts.
struct Plan {
    std::string keys;
    int x = 0, y = 0, drawing = 0;

    void go(int tx, int ty) {
        static const char pad[3][3] = {{'7', '8', '9'}, {'4', '5', '6'}, {'1', '2', '3'}};
        while (x != tx || y != ty) {
            int dx = (tx > x) - (tx < x), dy = (ty > y) - (ty < y);
            keys += pad[dy + 1][dx + 1];
            x += dx, y += dy;
        }
    }
    /* c for the drawing colour, p for the background: both start on the drawing colour */
    void pick(char command, int colour) {
        keys += command;
        int dx = colour / 16 - drawing / 16, dy = colour % 16 - drawing % 16;
        keys += std::string(std::abs(dx), dx > 0 ? '6' : '4');
        keys += std::string(std::abs(dy), dy > 0 ? '2' : '8');
        keys += ' ';
        if (command == 'c') drawing = colour;
    }
};

class ScaledWindow : public Window {
  protected:
    std::string screen() const override { return "1600x1200x24"; }
};

TEST_F(ScaledWindow, DrawsAPictureKeyByKey) {
    ASSERT_NO_FATAL_FAILURE(launch("16 16\n"));
    ASSERT_NO_FATAL_FAILURE(
        step("", "the editing screen", [](Look &l) { start_screen(l, 16, 16); }));
    EXPECT_EQ(shot_.scale, 2);

    Plan plan;
    plan.pick('p', 1);
    for (char ink : {'R', 'O', 'W'}) {
        plan.pick('c', heart_colour(ink));
        for (int y = 0; y < 16; y++)
            for (int i = 0; i < 16; i++) {
                int x = y % 2 ? 15 - i : i; /* to and fro */
                if (heart[y][x] != ink) continue;
                plan.go(x, y);
                plan.keys += ' ';
            }
    }
    plan.go(12, 4);
    auto picture = [](int x, int y) { return colour(heart_colour(heart[y][x])); };
    ASSERT_NO_FATAL_FAILURE(step(plan.keys, "the heart", [&](Look &l) {
        glyph_is(l, 16, 16, picture, 12, 4);
        l.readout(484, 404, 13, "cursor x");
        l.readout(484, 414, 5, "cursor y");
        l.readout(316, 437, 40, "cursor colour");
        l.readout(260, 447, 15, "drawing colour");
        l.readout(252, 457, 4, "before colour");
        l.readout(348, 467, 1, "background colour");
        l.block(2, 381, 126, 402, WHITE, "sample box");
    }));

    /* sharp integer scaling: each screen pixel is a uniform 2x2 block */
    int blurred = 0;
    for (int y = 0; y < shot_.h; y++)
        for (int x = 0; x < shot_.w; x++) blurred += !(shot_.raw(x, y) == shot_.at(x / 2, y / 2));
    EXPECT_EQ(blurred, 0);

    const char *png = std::getenv("TG_SCREENSHOT");
    if (png && *png) {
        Ran r = run({"import", "-silent", "-window", win_, "-depth", "8", "-strip",
                     std::string("png:") + png},
                    xenv_, 10000);
        EXPECT_TRUE(r.ok()) << "could not write " << png << ": " << r.err;
    }
    quit();
}

// The close button ends the run from inside the colour picker, with status 0.
TEST_F(Window, CloseButtonInThePickerEndsTheRun) {
    ASSERT_NO_FATAL_FAILURE(launch("5 5\n"));
    ASSERT_NO_FATAL_FAILURE(step("c", "picker opens", [](Look &l) {
        l.cell(0, 0, MARK);
        l.swatch_frame(0, 0, FRAME);
    }));
    Ran r = run({TG_WM_CLOSE, win_}, xenv_, 10000);
    ASSERT_TRUE(r.ok()) << r.err;
    ASSERT_TRUE(editor_.wait(EXIT_MS)) << "the close button did not end the program";
    EXPECT_TRUE(editor_.exited_with(0)) << editor_.how_it_ended() << "\n" << editor_.err();
    EXPECT_EQ(editor_.out(), PROMPTS);
    EXPECT_EQ(editor_.err(), "");
}

// Another window over this one and away again: what it covered is drawn again.
TEST_F(Window, RedrawsWhatAnotherWindowCovered) {
    ASSERT_NO_FATAL_FAILURE(launch("7 6\n"));
    ASSERT_NO_FATAL_FAILURE(step("", "the editing screen", [](Look &l) { start_screen(l, 7, 6); }));
    Ran r = run({TG_COVER, win_}, xenv_, 10000);
    ASSERT_TRUE(r.ok()) << r.err;
    ASSERT_NO_FATAL_FAILURE(step("", "uncovered", [](Look &l) { start_screen(l, 7, 6); }));
    quit();
}

class Signal : public Window, public ::testing::WithParamInterface<Stop> {};

// A stop signal while the window waits for a key ends the run through its own exit.
TEST_P(Signal, EndsTheRunWithTheSignalsStatus) {
    ASSERT_NO_FATAL_FAILURE(launch("5 5\n"));
    ASSERT_NO_FATAL_FAILURE(step("", "the editing screen", [](Look &l) { l.cell(0, 0, MARK); }));
    ASSERT_EQ(kill(editor_.pid(), GetParam().sig), 0);
    ASSERT_TRUE(editor_.wait(EXIT_MS)) << "the signal did not end the program";
    EXPECT_TRUE(editor_.exited_with(GetParam().status)) << editor_.how_it_ended() << "\n"
                                                        << editor_.err();
    EXPECT_EQ(editor_.err(), "");
}

INSTANTIATE_TEST_SUITE_P(Stops, Signal, ::testing::ValuesIn(stops),
                         [](const auto &p) { return std::string(p.param.name); });

// With no display at all the mode switch fails and the library's message ends the run;
// SDL's drivers that show nothing count as none, even when chosen. The reason is one whole
// line, each room that was tried saying its part, text from the environment escaped.
struct Failing {
    const char *name;
    Env env;            /* entries beside the clean environment */
    bool few_files;     /* run with at most 5 open files */
    const char *reason; /* after "tessaglyph: cannot open a window: " */
};
void PrintTo(const Failing &f, std::ostream *os) {
    *os << f.name;
}

class NoDisplay : public ::testing::TestWithParam<Failing> {};

TEST_P(NoDisplay, FailsWithTheGraphicsMessageAndStatus255) {
    Child editor;
    Env env = clean_env();
    for (const std::string &e : GetParam().env) env = with(env, e);
    std::vector<std::string> argv = {TG_EDITOR};
    if (GetParam().few_files)
        argv = {"sh", "-c", "exec 3<&- 4<&- && ulimit -n 5 && exec \"$0\"", TG_EDITOR};
    ASSERT_TRUE(editor.start(argv, env, SIGKILL)) << editor.error();
    ASSERT_TRUE(editor.write("5 5\n"));
    ASSERT_TRUE(editor.wait(EXIT_MS)) << "the program did not end";
    EXPECT_TRUE(editor.exited_with(255)) << editor.how_it_ended();
    EXPECT_EQ(editor.out(),
              PROMPTS + "\nBGI Error: Graphics not initialized (use 'initgraph')\n\n");
    EXPECT_EQ(editor.err(),
              std::string("tessaglyph: cannot open a window: ") + GetParam().reason + "\n");
}

const std::string ESCAPES = "\x1b]2;owned\x07:99"; /* a title change, were it written raw */

INSTANTIATE_TEST_SUITE_P(
    Envs, NoDisplay,
    ::testing::Values(
        Failing{"nothing", {}, false, "no display (DISPLAY is not set)"},
        Failing{"dummy", {"SDL_VIDEODRIVER=dummy"}, false, "SDL's dummy driver shows no window"},
        Failing{"offscreen",
                {"SDL_VIDEODRIVER=offscreen"},
                false,
                "SDL's offscreen driver shows no window"},
        Failing{"evdev", {"SDL_VIDEODRIVER=evdev"}, false, "SDL's evdev driver shows no window"},
        Failing{"DisplayWithEscapes",
                {"DISPLAY=" + ESCAPES},
                false,
                "cannot open the X display \\x1b]2;owned\\x07:99; no display at "
                "\\x1b]2;owned\\x07:99"},
        Failing{"WaylandDisplayWithEscapes",
                {"WAYLAND_DISPLAY=w\x1b[31m\x9b", "XDG_RUNTIME_DIR=/nonexistent"},
                false,
                "cannot connect to the Wayland display w\\x1b[31m\\x9b; no display (DISPLAY is not "
                "set), no Wayland compositor at w\\x1b[31m\\x9b"},
        Failing{"SdlWaylandWithoutARuntimeDir", /* libwayland's words in the one line */
                {"SDL_VIDEODRIVER=wayland", "XDG_RUNTIME_DIR="},
                false,
                "SDL cannot start wayland: wayland not available (error: XDG_RUNTIME_DIR is "
                "invalid or not set in the environment.)"},
        Failing{"FiveOpenFiles",
                {"DISPLAY=:0", "LSAN_OPTIONS=detect_leaks=0"}, /* it needs files at exit */
                true,
                "cannot open the X display :0: Too many open files; libSDL2-2.0.so.0 cannot be "
                "loaded: libSDL2-2.0.so.0: cannot open shared object file: Too many open files"},
        Failing{"FiveOpenFilesOnWayland",
                {"WAYLAND_DISPLAY=wl-none", "LSAN_OPTIONS=detect_leaks=0"},
                true,
                "libwayland-client.so.0 cannot be loaded: libwayland-client.so.0: cannot open "
                "shared object file: Too many open files; libSDL2-2.0.so.0 cannot be loaded: "
                "libSDL2-2.0.so.0: cannot open shared object file: Too many open files"}),
    [](const auto &p) { return std::string(p.param.name); });

// The SDL room loads libSDL2 when it is tried; where that fails the reason says so. The
// program runs in a mount namespace of its own where another file stands for the library.
struct Stand_in {
    const char *name;
    const char *file; /* what the library's file is bound to */
    const char *env;  /* one more entry, or "" */
    const char *reason;
};
void PrintTo(const Stand_in &s, std::ostream *os) {
    *os << s.name;
}

class NoSdl : public ::testing::TestWithParam<Stand_in> {};

std::string real_path(const char *file) {
    char buf[PATH_MAX];
    return realpath(file, buf) ? buf : "";
}

/* the file the dynamic loader opens for name, or "" */
std::string library_file(const char *name) {
    void *lib = dlopen(name, RTLD_LAZY | RTLD_LOCAL);
    link_map *map = nullptr;
    std::string file = lib && dlinfo(lib, RTLD_DI_LINKMAP, &map) == 0 ? real_path(map->l_name) : "";
    if (lib) dlclose(lib);
    return file;
}

TEST_P(NoSdl, TheReasonNamesTheLibrary) {
    std::string sdl = library_file("libSDL2-2.0.so.0"), stand_in = library_file(GetParam().file);
    if (std::string(GetParam().file) == "/dev/null") stand_in = "/dev/null";
    ASSERT_NE(sdl, "") << "libSDL2-2.0.so.0 is not here to hide";
    ASSERT_NE(stand_in, "") << GetParam().file << " is not here";
    if (!run({"unshare", "--mount", "--propagation", "private", "true"}, clean_env(), EXIT_MS).ok())
        E2E_CANNOT_RUN("no mount namespace of the test's own (unshare --mount, as root)");
    Child editor;
    Env env = *GetParam().env ? with(clean_env(), GetParam().env) : clean_env();
    ASSERT_TRUE(
        editor.start({"unshare", "--mount", "--propagation", "private", "sh", "-c",
                      "mount --bind \"$1\" \"$2\" && exec \"$3\"", "sh", stand_in, sdl, TG_EDITOR},
                     env, SIGKILL))
        << editor.error();
    ASSERT_TRUE(editor.write("5 5\n"));
    ASSERT_TRUE(editor.wait(EXIT_MS)) << "the program did not end";
    EXPECT_TRUE(editor.exited_with(255)) << editor.how_it_ended() << "\n" << editor.err();
    EXPECT_EQ(editor.out(),
              PROMPTS + "\nBGI Error: Graphics not initialized (use 'initgraph')\n\n");
    std::string want = std::string("tessaglyph: cannot open a window: ") + GetParam().reason;
    const std::string &err = editor.err();
    EXPECT_TRUE(err.rfind(want, 0) == 0 && err.find('\n') == err.size() - 1)
        << "stderr is not one line starting \"" << want << "\": \"" << err << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, NoSdl,
    ::testing::Values(
        Stand_in{"NotInstalled", "/dev/null", "SDL_VIDEODRIVER=wayland",
                 "libSDL2-2.0.so.0 is not installed: "},
        Stand_in{"NotInstalledAndNoDisplay", "/dev/null", "",
                 "no display (DISPLAY is not set), and libSDL2-2.0.so.0 is not installed: "},
        Stand_in{"WithoutItsFunctions", "libz.so.1", "SDL_VIDEODRIVER=wayland",
                 "libSDL2-2.0.so.0 has no SDL_ClearError: "}),
    [](const auto &p) { return std::string(p.param.name); });

} // namespace
