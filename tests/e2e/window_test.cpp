// The real program in a real window: a private Xvfb, keys typed with xdotool, the window
// grabbed with import and its pixels checked at the screen layout's coordinates.
#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "display/fonts.h"
#include "harness.h"

namespace {

const std::string PROMPTS = "Font Size X(1 - 100) = Font Size Y(1 - 100) = ";

constexpr int STEP_MS = 5000;   /* for one key's effect to show */
constexpr int START_MS = 20000; /* for the window to show, sanitizers included */
constexpr int EXIT_MS = 10000;  /* for the program to end */

constexpr uint8_t level8(int v) {
    return uint8_t(v << 2 | v >> 4);
}
constexpr Rgb six(int r, int g, int b) {
    return {level8(r), level8(g), level8(b)};
}

// The palette entries the tests meet: 253-255 as the editor sets them, the rest the
// conventional defaults of the 256-colour VGA mode (6-bit values).
Rgb colour(int index) {
    static const struct {
        int index;
        Rgb rgb;
    } known[] = {
        {0, six(0, 0, 0)},      {1, six(0, 0, 42)},     {4, six(42, 0, 0)},
        {15, six(63, 63, 63)},  {16, six(0, 0, 0)},     {32, six(0, 0, 63)},
        {33, six(16, 0, 63)},   {34, six(31, 0, 63)},   {35, six(47, 0, 63)},
        {36, six(63, 0, 63)},   {37, six(63, 0, 47)},   {38, six(63, 0, 31)},
        {39, six(63, 0, 16)},   {40, six(63, 0, 0)},    {41, six(63, 16, 0)},
        {42, six(63, 31, 0)},   {43, six(63, 47, 0)},   {44, six(63, 63, 0)},
        {48, six(0, 63, 0)},    {253, six(31, 31, 63)}, {254, six(40, 40, 40)},
        {255, six(63, 63, 63)},
    };
    for (const auto &k : known)
        if (k.index == index) return k.rgb;
    ADD_FAILURE() << "no expected colour for palette entry " << index;
    return {0, 0, 0};
}

const Rgb BLACK = six(0, 0, 0), WHITE = six(63, 63, 63);
const Rgb MARK = six(31, 31, 63), MINOR = six(40, 40, 40), FRAME = six(0, 0, 42);

// Collects what a grab shows that it should not; empty when all is as expected.
class Look {
  public:
    explicit Look(const Shot &s) : s_(s) {}
    const std::string &wrong() const { return wrong_; }

    void pixel(int x, int y, Rgb c, const std::string &what) {
        Rgb got = s_.at(x, y);
        if (got == c || ++count_ > 8) return;
        wrong_ += what + ": (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + str(got) +
                  ", not " + str(c) + "\n";
    }
    void block(int l, int t, int r, int b, Rgb c, const std::string &what) {
        for (int y = t; y <= b; y++)
            for (int x = l; x <= r; x++) pixel(x, y, c, what);
    }
    void outline(int l, int t, int r, int b, Rgb c, const std::string &what) {
        block(l, t, r, t, c, what), block(l, b, r, b, c, what);
        block(l, t, l, b, c, what), block(r, t, r, b, c, what);
    }
    /* 8x8 text in colour 255 on 0, every pixel of each character cell */
    void text(int x, int y, const std::string &t) { chars(x, y, t, 8 * int(t.size()), 8, t); }
    /* a readout's 23x7 box: the number from its top-left, the rest blank */
    void readout(int x, int y, int n, const std::string &what) {
        chars(x, y, std::to_string(n), 23, 7, what + " readout " + std::to_string(n));
    }
    void cell(int x, int y, Rgb c) {
        block(131 + 4 * x, 1 + 4 * y, 133 + 4 * x, 3 + 4 * y, c,
              "cell " + std::to_string(x) + "," + std::to_string(y));
    }
    void preview(int x, int y, Rgb c) {
        pixel(534 + x, 2 + y, c, "preview " + std::to_string(x) + "," + std::to_string(y));
    }
    void swatch_frame(int c, int r, Rgb rgb) {
        outline(8 * c, 201 + 11 * r, 8 * c + 8, 212 + 11 * r, rgb,
                "frame of swatch " + std::to_string(c) + "," + std::to_string(r));
    }

  private:
    void chars(int x, int y, const std::string &t, int w, int h, const std::string &what) {
        for (int dy = 0; dy < h; dy++)
            for (int dx = 0; dx < w; dx++) {
                size_t i = size_t(dx / 8);
                unsigned ch = i < t.size() ? uint8_t(t[i]) : ' ';
                bool set = font8x8[ch - 32][dy] & (0x80 >> dx % 8);
                pixel(x + dx, y + dy, set ? WHITE : BLACK, "text \"" + what + "\"");
            }
    }
    const Shot &s_;
    std::string wrong_;
    int count_ = 0;
};

// The whole glyph: every cell and preview pixel as the picture says, the cursor's cell marked.
void glyph_is(Look &l, int w, int h, const std::function<Rgb(int, int)> &picture, int cx, int cy) {
    for (int x = 0; x < w; x++)
        for (int y = 0; y < h; y++) {
            l.cell(x, y, x == cx && y == cy ? MARK : picture(x, y));
            l.preview(x, y, picture(x, y));
        }
}

// The editing screen as drawn at the start, for a glyph of w x h.
void start_screen(Look &l, int w, int h) {
    static const struct {
        int l, t, r, b;
    } boxes[] = {{0, 0, 128, 199},   {0, 379, 128, 404},   {0, 406, 128, 479},
                 {130, 0, 530, 400}, {130, 402, 530, 433}, {130, 435, 530, 479},
                 {532, 0, 635, 103}, {532, 105, 635, 479}};
    for (const auto &b : boxes) l.outline(b.l, b.t, b.r, b.b, WHITE, "box outline");
    l.outline(533, 1, 534 + w, 2 + h, WHITE, "preview frame");
    for (int k = 0; k <= 16; k++) {
        l.block(0, 201 + 11 * k, 128, 201 + 11 * k, WHITE, "swatch line");
        l.block(8 * k, 201, 8 * k, 377, WHITE, "swatch line");
    }
    for (int i : {0, 1, 4, 15, 32, 40, 44, 48, 253, 254, 255})
        l.block(8 * (i / 16) + 1, 202 + 11 * (i % 16), 8 * (i / 16) + 7, 211 + 11 * (i % 16),
                colour(i), "swatch " + std::to_string(i));
    /* every fifth grid line from the top-left in 255, the others in 254 */
    for (int k = 0; k <= w; k++)
        for (int y = 0; y <= 4 * h; y++)
            l.pixel(130 + 4 * k, y, k % 5 == 0 || (y % 20 == 0) ? WHITE : MINOR, "grid line");
    for (int k = 0; k <= h; k++)
        for (int x = 130; x <= 130 + 4 * w; x++)
            l.pixel(x, 4 * k, k % 5 == 0 || ((x - 130) % 20 == 0) ? WHITE : MINOR, "grid line");
    glyph_is(
        l, w, h, [](int, int) { return BLACK; }, 0, 0);
    static const struct {
        int x, y;
        const char *text;
    } texts[] = {{35, 110, "Ver. 1.0"},
                 {40, 435, "NO USE"},
                 {132, 404, "Max X size ="},
                 {132, 414, "Max Y size ="},
                 {132, 424, "Tab = 1"},
                 {300, 404, "Current X coordinate = 1"},
                 {300, 414, "Current Y coordinate = 1"},
                 {300, 424, "File Name = NONAME.TSG"},
                 {132, 437, "Current cursor color ="},
                 {132, 447, "Current color ="},
                 {132, 457, "Before color ="},
                 {132, 467, "Current background color ="},
                 {350, 437, "File Name = NONAME.COL"}};
    for (const auto &t : texts) l.text(t.x, t.y, t.text);
    static const char *const help[] = {"8:Up",        "2:Down",   "4:Left",   "6:Right", "7:U & L",
                                       "9:U & R",     "1:D & L",  "3:D & R",  "c:Color", "d:Clear",
                                       "p:B-G Color", "e:Eraser", "Space:put"};
    for (int n = 0; n < 13; n++) l.text(534, 107 + 10 * n, help[n]);
    l.readout(236, 404, w, "width");
    l.readout(236, 414, h, "height");
    for (auto [x, y] : {std::pair{316, 437}, {260, 447}, {252, 457}, {348, 467}})
        l.readout(x, y, 0, "colour");
    l.block(2, 381, 126, 402, BLACK, "sample box before any pick");
}

// The edge of the old selection frame that the new one does not share is a swatch line again.
void left_behind(Look &l, int from, int to) {
    int c = from / 16, r = from % 16, x = 8 * c, y = 201 + 11 * r;
    if (to / 16 > c) l.block(x, y, x, y + 11, WHITE, "old frame's left edge");
    if (to / 16 < c) l.block(x + 8, y, x + 8, y + 11, WHITE, "old frame's right edge");
    if (to % 16 > r) l.block(x, y, x + 8, y, WHITE, "old frame's top edge");
    if (to % 16 < r) l.block(x, y + 11, x + 8, y + 11, WHITE, "old frame's bottom edge");
}

// Enough of the stroked title to know it is there, inside the title box.
std::string title_shown(const Shot &s) {
    int lit = 0;
    for (int y = 1; y < 105; y++)
        for (int x = 1; x < 128; x++) lit += s.at(x, y) == WHITE;
    return lit > 150 ? "" : "title: only " + std::to_string(lit) + " lit pixels\n";
}

std::vector<std::string> keysyms(const std::string &typed) {
    std::vector<std::string> k;
    for (char c : typed) k.push_back(c == ' ' ? "space" : std::string(1, c));
    return k;
}

// A private X server, the program in it, and its window.
class Window : public ::testing::Test {
  protected:
    virtual std::string screen() const { return "1024x768x24"; }

    void SetUp() override {
        if (!x_.start(screen())) GTEST_SKIP() << "no X server for the window tests: " << x_.why();
        env_ = x_.env();
    }
    void TearDown() override {
        editor_.kill_now();
        x_.stop();
    }

    // Starts the program, answers the size prompt, waits for its window and focuses it.
    void launch(const std::string &answer) {
        ASSERT_TRUE(editor_.start({TG_EDITOR}, env_, SIGKILL)) << editor_.error();
        ASSERT_TRUE(editor_.write(answer));
        std::string why;
        win_ = find_window(env_, editor_, START_MS, why);
        ASSERT_FALSE(win_.empty()) << why;
        ASSERT_TRUE(focus_window(env_, win_, why)) << why;
    }

    // Types keys, then grabs the window until the check finds nothing wrong.
    void step(const std::string &keys, const std::string &what,
              const std::function<void(Look &)> &check) {
        std::string why;
        if (!keys.empty()) {
            ASSERT_TRUE(send_keys(env_, keysyms(keys), why)) << why;
        }
        long end = now_ms() + STEP_MS * (keys.size() > 20 ? 4 : 1);
        std::string wrong;
        do {
            if (!grab_window(env_, win_, shot_, why)) {
                wrong = why;
                if (!editor_.wait(0)) continue;
                break;
            }
            Look l(shot_);
            check(l);
            wrong = l.wrong();
            if (wrong.empty()) break;
            sleep_ms(10);
        } while (now_ms() < end);
        keep_shot(what, !wrong.empty());
        ASSERT_TRUE(wrong.empty()) << "after keys \"" << keys << "\" (" << what << "):\n"
                                   << wrong << "the program: " << editor_.how_it_ended();
    }

    // The last grab goes to $TG_E2E_SHOTS/ when that is set, and to the test's
    // directory when a check failed.
    void keep_shot(const std::string &what, bool failed) {
        if (shot_.w == 0) return;
        const char *dir = std::getenv("TG_E2E_SHOTS");
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::string n = std::to_string(++steps_);
        std::string name =
            test + "_" + std::string(3 - std::min<size_t>(n.size(), 3), '0') + n + "_";
        for (char c : what) name += std::isalnum(uint8_t(c)) ? c : '_';
        if (dir && *dir) save_ppm(shot_, std::string(dir) + "/" + name + ".ppm");
        if (failed && save_ppm(shot_, "e2e_" + name + ".ppm"))
            ADD_FAILURE() << "the window as last grabbed: e2e_" << name << ".ppm";
    }

    // q ends the run: status 0, nothing on stderr, nothing on stdout after the prompts.
    void quit() {
        std::string why;
        ASSERT_TRUE(send_keys(env_, {"q"}, why)) << why;
        ASSERT_TRUE(editor_.wait(EXIT_MS)) << "q did not end the program";
        EXPECT_TRUE(editor_.exited_with(0)) << editor_.how_it_ended() << "\n" << editor_.err();
        EXPECT_EQ(editor_.out(), PROMPTS);
        EXPECT_EQ(editor_.err(), "");
    }

    Xvfb x_;
    Env env_;
    Child editor_;
    std::string win_;
    Shot shot_;
    int steps_ = 0;
};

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
                    env_, 10000);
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
    Ran r = run({TG_WM_CLOSE, win_}, env_, 10000);
    ASSERT_TRUE(r.ok()) << r.err;
    ASSERT_TRUE(editor_.wait(EXIT_MS)) << "the close button did not end the program";
    EXPECT_TRUE(editor_.exited_with(0)) << editor_.how_it_ended() << "\n" << editor_.err();
    EXPECT_EQ(editor_.out(), PROMPTS);
    EXPECT_EQ(editor_.err(), "");
}

struct Stop {
    const char *name;
    int sig;
    int status;
};
void PrintTo(const Stop &s, std::ostream *os) {
    *os << s.name << " gives status " << s.status;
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

INSTANTIATE_TEST_SUITE_P(Stops, Signal,
                         ::testing::Values(Stop{"SIGTERM", SIGTERM, 143},
                                           Stop{"SIGINT", SIGINT, 130}),
                         [](const auto &p) { return std::string(p.param.name); });

// With no display at all the mode switch fails and the library's message ends the run.
TEST(NoDisplay, FailsWithTheGraphicsMessageAndStatus255) {
    Child editor;
    ASSERT_TRUE(editor.start({TG_EDITOR}, clean_env(), SIGKILL)) << editor.error();
    ASSERT_TRUE(editor.write("5 5\n"));
    ASSERT_TRUE(editor.wait(EXIT_MS)) << "the program did not end";
    EXPECT_TRUE(editor.exited_with(255)) << editor.how_it_ended();
    EXPECT_EQ(editor.out(),
              PROMPTS + "\nBGI Error: Graphics not initialized (use 'initgraph')\n\n");
    const std::string &err = editor.err();
    EXPECT_TRUE(!err.empty() && err.find('\n') == err.size() - 1)
        << "stderr is not one line: \"" << err << "\"";
}

} // namespace
