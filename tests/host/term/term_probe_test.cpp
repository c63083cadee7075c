// The start-up probe: terminals' answers as they come, split or mixed with typed keys.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "host/term/term_probe.h"

namespace {

// Feeds byte sequences, as a terminal would send them, to the probe and checks the state it ends
// in. The strings of a row go in one at a time, so an answer cut between two of them tests that
// parsing carries over from one term_probe_add to the next. The parameterised test compares each
// value a row expects, typed bytes included, so a row also states what must stay untouched. The
// version string has a table of its own in a separate test further down.
struct probe_case {
    const char *name;
    std::vector<std::string> reads; /* what the terminal sent, read by read */
    // answered goes with the attributes reply, Esc [ ? ... c: the two rows without one expect
    // false. sixel needs a 4 after the first parameter, so ?62;4c sets it and ?4;6c does not.
    bool answered, sixel, kitty, kitty_keys;
    // Typed bytes in arrival order, joined across the answers between them. An answer that is not
    // used, such as a cell size with four fields, must not turn up here.
    std::string keys; /* what was typed meanwhile */
    // A row that stops early takes these values, which stand for nothing reported. The report
    // gives height before width: 6;20;9 must read as cell_w 9 and cell_h 20.
    int cell_w = 0, cell_h = 0, registers = -1, max_w = -1, max_h = -1;
    // -1 means no answer came, which is distinct from an answer of 0.
    int pixel_mouse = -1; /* DECRQM's answer for mouse reports in pixels */
};

term_probe run(const std::vector<std::string> &reads) {
    term_probe p;
    term_probe_reset(p);
    for (const std::string &r : reads)
        term_probe_add(p, reinterpret_cast<const uint8_t *>(r.data()), int(r.size()));
    // Must follow the last read: it settles input that is still incomplete, so the Esc ending
    // "xy\x1b" is expected in keys.
    term_probe_end(p);
    return p;
}

// Stands above cases because both are initialised at run time, in order of definition, and rows
// build their strings from it. The id counts: the same reply with i=7 must leave kitty false.
const std::string KITTY_OK = "\x1b_Gi=31;OK\x1b\\";

// A \x escape takes in every hex digit after it, so Esc followed by d is written as two literals,
// "\x1b" "d". Values are positional: to set pixel_mouse a row has to write out the five before it.
const probe_case cases[] = {
    {"kitty", {KITTY_OK + "\x1b[?0u\x1b[6;20;9t\x1b[?62;c"}, true, false, true, true, "", 9, 20},
    {"xterm_vt340",
     {"\x1b[?1;0;256S\x1b[?2;0;1000;1000S\x1b[?63;1;2;4;6;9;15;16;22;28c"},
     true,
     true,
     false,
     false,
     "",
     0,
     0,
     256,
     1000,
     1000},
    {"xterm_vt100",
     {"\x1b[?1;3S\x1b[?2;3S\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c"},
     true,
     false,
     false,
     false,
     ""},
    {"class_4_alone_is_no_sixel", {"\x1b[?4;6c"}, true, false, false, false, ""},
    {"kitty_and_sixel", {KITTY_OK + "\x1b[?62;4c"}, true, true, true, false, ""},
    {"kitty_error_is_no_kitty",
     {"\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?62c"},
     true,
     false,
     false,
     false,
     ""},
    {"another_image_is_not_ours", {"\x1b_Gi=7;OK\x1b\\\x1b[?62c"}, true, false, false, false, ""},
    {"split_everywhere",
     {"\x1b_Gi=3", "1;OK\x1b", "\\\x1b[?6", "2;", "c"},
     true,
     false,
     true,
     false,
     ""},
    {"keys_before_the_answers",
     {"ab\x1b[A" + KITTY_OK + "\x1b[?62;c"},
     true,
     false,
     true,
     false,
     "ab\x1b[A"},
    {"keys_between_the_answers",
     {KITTY_OK + "q\x1b"
                 "d\x1b[?62;c"},
     true,
     false,
     true,
     false,
     "q\x1b"
     "d"},
    {"a_lone_esc_before_an_answer", {"\x1b", "\x1b[?62;c"}, true, false, false, false, "\x1b"},
    {"a_key_split_before_an_answer",
     {"\x1b[1;5", "P\x1b[?62;c"},
     true,
     false,
     false,
     false,
     "\x1b[1;5P"},
    {"keys_after_the_answer", {"\x1b[?62;cq\x1b[B"}, true, false, false, false, "q\x1b[B"},
    {"cell_size", {"\x1b[6;13;6t\x1b[?62;c"}, true, false, false, false, "", 6, 13},
    /* the cell size report has three fields: with more or fewer it is no cell size */
    {"cell_size_of_seven_fields", {"\x1b[6;2;1;4;5;6;7t\x1b[?62;c"}, true, false, false, false, ""},
    {"cell_size_of_four_fields", {"\x1b[6;13;6;1t\x1b[?62;c"}, true, false, false, false, ""},
    {"cell_size_of_two_fields", {"\x1b[6;13t\x1b[?62;c"}, true, false, false, false, ""},
    {"cell_size_split_late",
     {"\x1b[6;1", "3;6", "t", "\x1b[?62;c"},
     true,
     false,
     false,
     false,
     "",
     6,
     13},
    {"registers_and_image_size",
     {"\x1b[?1;0;16S\x1b[?2;0;1920;1080S\x1b[?63;4c"},
     true,
     true,
     false,
     false,
     "",
     0,
     0,
     16,
     1920,
     1080},
    {"failed_graphics_attributes_are_none",
     {"\x1b[?1;3;0S\x1b[?2;1;0;0S\x1b[?63;4c"},
     true,
     true,
     false,
     false,
     ""},
    {"pixel_mouse_set",
     {"\x1b[?1016;1$y\x1b[?1006;2$y\x1b[?63;4c"},
     true,
     true,
     false,
     false,
     "",
     0,
     0,
     -1,
     -1,
     -1,
     1},
    {"pixel_mouse_not_known",
     {"\x1b[?1016;0$y\x1b[?62;c"},
     true,
     false,
     false,
     false,
     "",
     0,
     0,
     -1,
     -1,
     -1,
     0},
    {"pixel_mouse_answer_split",
     {"\x1b[?101", "6;2$", "y", "\x1b[?62;c"},
     true,
     false,
     false,
     false,
     "",
     0,
     0,
     -1,
     -1,
     -1,
     2},
    {"other_mode_answers_change_nothing",
     {"\x1b[?1006;1$y\x1b[?1016;1y\x1b[?62;c"},
     true,
     false,
     false,
     false,
     ""},
    {"mouse_report_meanwhile_is_kept_for_the_keys",
     {"\x1b[<0;5;6M\x1b[?62;c\x1b[<0;5", ";6m"},
     true,
     false,
     false,
     false,
     "\x1b[<0;5;6M\x1b[<0;5;6m"},
    {"no_answer", {}, false, false, false, false, ""},
    {"keys_but_no_answer", {"xy\x1b"}, false, false, false, false, "xy\x1b"},
};

class TermProbe : public ::testing::TestWithParam<probe_case> {};

// EXPECT rather than ASSERT, so that one failing row shows all its wrong fields at once.
TEST_P(TermProbe, Answers) {
    const probe_case &c = GetParam();
    term_probe p = run(c.reads);
    EXPECT_EQ(p.answered, c.answered);
    EXPECT_EQ(p.sixel, c.sixel);
    EXPECT_EQ(p.kitty, c.kitty);
    EXPECT_EQ(p.kitty_keys, c.kitty_keys);
    EXPECT_EQ(p.keys, c.keys);
    EXPECT_EQ(p.cell_w, c.cell_w);
    EXPECT_EQ(p.cell_h, c.cell_h);
    EXPECT_EQ(p.registers, c.registers);
    EXPECT_EQ(p.max_w, c.max_w);
    EXPECT_EQ(p.max_h, c.max_h);
    EXPECT_EQ(p.pixel_mouse, c.pixel_mouse);
}

// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, TermProbe, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

// The terminal's name (XTVERSION), whole or split across reads, among the other answers; an
// Esc P that does not go on with ">|" was typed (Alt+P), and stays keys.
TEST(TermProbeVersion, NameOrKeys) {
    struct {
        // Needs at least one read, as the first one labels the failure messages.
        std::vector<std::string> reads;
        std::string version, keys;
        bool sixel;
    } cases[] = {
        {{"\x1bP>|XTerm(379)\x1b\\\x1b[?63;1;2;4c"}, "XTerm(379)", "", true},
        {{"\x1bP", ">|foo", "t(1.13.1)\x1b", "\\\x1b[?62;4;22c"}, "foot(1.13.1)", "", true},
        {{"\x1bP>|Konsole 22.12.3\x1b\\" + KITTY_OK + "\x1b[?62;1;4c"},
         "Konsole 22.12.3",
         "",
         true},
        {{"\x1bPq\x1b[?62;c"}, "", "\x1bPq", false},
        {{"\x1bP>x\x1b[?62;c"}, "", "\x1bP>x", false},
        {{"\x1b[?63;4c"}, "", "", true},
    };
    for (const auto &c : cases) {
        term_probe p = run(c.reads);
        // Each row ends with an attributes reply, so this is the same for them all and has no
        // column.
        EXPECT_TRUE(p.answered) << c.reads[0];
        EXPECT_EQ(p.version, c.version) << c.reads[0];
        // In Esc P > x only the fourth byte rules a version out, so the three before it must come
        // back as keys too.
        EXPECT_EQ(p.keys, c.keys) << c.reads[0];
        EXPECT_EQ(p.sixel, c.sixel) << c.reads[0];
    }
}

} // namespace
