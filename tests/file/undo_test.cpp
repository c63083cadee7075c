// The undo journal through a run with a FILE: the glyph and background after every u and
// Ctrl+R, what a new change does to redo, background steps, and a journal that is full.
#include <string>
#include <vector>

#include "../param_name.h"
#include "core/state.h"
#include "file/file.h"
#include "host/script.h"
#include "run_fixture.h"

namespace {

constexpr int CTRL_R = 18;

// The glyph and background as u and Ctrl+R leave them, one entry after each of those keys.
std::vector<std::string> seen;
std::string given; /* the keys queued, R standing for Ctrl+R */
std::string (*snapshot)();

void queue(const std::string &keys) {
    given = keys;
    for (char k : keys) script_key(k == 'R' ? CTRL_R : k);
    seen.clear();
    script_on_wait = [] {
        size_t used = given.size() - size_t(script_keys_left());
        if (used > 0 && (given[used - 1] == 'u' || given[used - 1] == 'R'))
            seen.push_back(snapshot());
    };
}

// Pixel (x, y)'s preview on screen.
int preview(int x, int y) {
    return px(534 + x, 2 + y);
}

// The background readout shows background_color; "" or why not.
std::string readout() {
    return text_at(348, 467, std::to_string(background_color).c_str()) ? "" : " readout!";
}

// A 3 x 1 glyph: its pixels, then the background ("112/1"); the preview and the readout
// must agree with them.
std::string row_of_three() {
    std::string s;
    for (int x = 0; x < 3; x++) {
        s += std::to_string(font_size[x][0]);
        if (preview(x, 0) != font_size[x][0])
            s += "(preview " + std::to_string(preview(x, 0)) + ")";
    }
    return s + "/" + std::to_string(background_color) + readout();
}

struct Journal {
    const char *keys;               /* R is Ctrl+R */
    std::vector<std::string> after; /* row_of_three() after each u and R */
};
void PrintTo(const Journal &j, std::ostream *os) {
    *os << '"' << j.keys << '"';
}

class Steps : public CommandLineRun, public ::testing::WithParamInterface<Journal> {};

TEST_P(Steps, AfterEachUndoAndRedo) {
    snapshot = row_of_three;
    queue(std::string(GetParam().keys) + "q");
    ASSERT_EQ(run({"-s", "3x1", path("u.png")}), 0);
    EXPECT_EQ(seen, GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Journal, Steps,
    ::testing::Values(
        // Three puts of 1, a clear undone, a put of 2: redo has nothing left, and undo goes
        // back through the put and the three puts, never through the clear.
        Journal{"c2  6 6 du"
                "c2  R"
                "uuuuu"
                "RRRRR",
                {"111/0", "112/0", "111/0", "110/0", "100/0", "000/0", "000/0", "100/0", "110/0",
                 "111/0", "112/0", "112/0"}},
        // A new change after two undos (a put at x = 2, where 6 can go no further): both are
        // gone from redo.
        Journal{"c2  6 6 uu"
                "6 R"
                "uuu"
                "RRR",
                {"110/0", "100/0", "101/0", "100/0", "000/0", "000/0", "100/0", "101/0", "101/0"}},
        // p picking the drawing colour 1 over a glyph all 1: the background alone changes,
        // and that is a step; then p picking the background again over a put of 2: the
        // pixels alone change, and that is a step.
        Journal{"c2  6 6 p uRuuRRR"
                "c2  p8 uRuuu",
                {"111/0", "111/1", "111/0", "110/0", "111/0", "111/1", "111/1", "112/1", "111/1",
                 "112/1", "111/1", "111/0"}},
        // A put of 1, p (background 1), a put of 2, then e: the erase is a step of its own.
        Journal{"c2  p 6 c2  euuR", {"121/1", "111/1", "121/1"}},
        // A clear that changes nothing (all already the background) is no step.
        Journal{"c2  6 6 p duu", {"111/0", "110/0"}}),
    [](const auto &info) { return param_name(info.index, info.param.keys); });

// The picker's keys from colour 0 to colour c: 16 a column to the right, 1 a row down.
std::string pick(int c) {
    return std::string(size_t(c / 16), '6') + std::string(size_t(c % 16), '2') + " ";
}

// A 100 x 100 glyph: its colour everywhere but (0, 0), that pixel, the background
// ("7/0/7"), or "mixed" when the rest is not one colour.
std::string uniform_glyph() {
    int c = font_size[1][0];
    for (int x = 0; x < 100; x++)
        for (int y = 0; y < 100; y++) {
            if ((x || y) && font_size[x][y] != c)
                return "mixed at " + std::to_string(x) + "," + std::to_string(y);
            if (preview(x, y) != font_size[x][y])
                return "preview at " + std::to_string(x) + "," + std::to_string(y);
        }
    return std::to_string(c) + "/" + std::to_string(font_size[0][0]) + "/" +
           std::to_string(background_color) + readout();
}

// What the journal must do, told as whole glyphs: a list of states, the one shown, and the
// oldest one undo can reach, which moves on while the steps kept need more than the journal.
struct Model {
    struct State {
        int fill, corner, background;
        long records; /* the step that made it: its head and one record per pixel */
    };
    std::vector<State> states{{0, 0, 0, 0}};
    size_t at = 0, oldest = 0;

    void step(State s) {
        states.resize(at + 1);
        states.push_back(s);
        at++;
        auto kept = [this] {
            long n = 0;
            for (size_t i = oldest + 1; i <= at; i++) n += states[i].records;
            return n;
        };
        while (kept() > UNDO_RECORDS) oldest++;
    }
    void undo() { at -= at > oldest; }
    void redo() { at += at + 1 < states.size(); }
    std::string shown() const {
        const State &s = states[at];
        return std::to_string(s.fill) + "/" + std::to_string(s.corner) + "/" +
               std::to_string(s.background);
    }
};

class FullJournal : public CommandLineRun {};

// 100 puts, then 105 backgrounds picked (each fills all 10000 pixels, 10001 records) and a
// put of 0 at (0, 0) after each (2 records): more than the journal holds, and the first
// fill that does not fit drops all the puts at once. Undo back to the oldest step kept and
// redo to the newest, then five fills more and the same, then a new change among the undone. Undo
// reaches back exactly to the oldest step that fits, whole, and redo forward to the newest, then a
// change made among the undone steps ends redo there.
TEST_F(FullJournal, KeepsTheNewestWholeStepsThatFit) {
    Model m;
    std::string keys;
    std::vector<std::string> want;
    keys += "c2 "; /* first 100 puts of 1 down the first column, small steps to drop at once */
    for (int y = 0; y < 100; y++) keys += " 2", m.step({-1, -1, 0, 2});
    keys += std::string(99, '8') + "c8 "; /* back to (0, 0) and to colour 0 */
    auto fill = [&](int c) { keys += "p" + pick(c), m.step({c, c, c, 10001}); };
    auto put = [&](int c) { keys += " ", m.step({c, 0, c, 2}); }; /* the drawing colour is 0 */
    auto fills = [&](int from, int to) {
        for (int c = from; c <= to; c++) fill(c), put(c);
    };
    auto keys_of = [&](char k, int times) {
        for (int i = 0; i < times; i++) {
            keys += k;
            k == 'u' ? m.undo() : m.redo();
            want.push_back(m.shown());
        }
    };
    fills(1, 104);
    fill(105); /* the first that does not fit */
    keys_of('u', 215), keys_of('R', 215);
    put(105);
    fills(106, 110);
    keys_of('u', 215), keys_of('R', 215), keys_of('u', 5);
    fill(120);
    keys_of('R', 1), keys_of('u', 2), keys_of('R', 1);
    ASSERT_GT(m.oldest, 1u); /* steps were dropped */
    snapshot = uniform_glyph;
    queue(keys + "q");
    ASSERT_EQ(run({"-s", "100x100", path("full.png")}), 0);
    ASSERT_EQ(seen.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) ASSERT_EQ(seen[i], want[i]) << "key " << i;
}

} // namespace
