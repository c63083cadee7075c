// The terminal key decoder: bytes as terminals send them, in one read or split across
// reads, and the getch reads and pointer events that come out; what it holds meanwhile.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "host/term/term_keys.h"

namespace {

// Steps are matched against this by content, not by address, so a case can't feed these exact
// bytes as input: they would be taken for the end of a wait.
constexpr const char *EXPIRE = "\x01wait ran out"; /* a step: no byte came within the wait */
constexpr int INT = TERM_KEYS_SIGINT, TSTP = TERM_KEYS_SIGTSTP, FOCUS = TERM_KEYS_FOCUS;

// One row of the decoder table. The steps arrive in order with every available read taken after
// each, so where a sequence is cut into steps is part of the case.
struct keys_case {
    // Becomes the end of the test's name, so it must be unique in the table and use just letters,
    // digits and underscores, as googletest demands.
    const char *name;
    std::vector<std::string> steps; /* bytes as they arrive, or EXPIRE */
    // A key with no character of its own takes two entries, 0 and then its code: the up arrow is
    // 0, 72. An Alt letter does the same, Alt+D being 0, 32.
    std::vector<int> reads;
};

// Feeds the steps, taking every read that is there after each one.
std::vector<int> decode(const std::vector<std::string> &steps) {
    // Static, so the same decoder serves every call. The reset below is what keeps bytes left by
    // one case out of the next.
    static term_keys k;
    // 3 and 26 are the terminal's interrupt and suspend characters, Ctrl+C and Ctrl+Z. With them
    // set, the escape sequence for Ctrl+C (99;5u) gives INT, yet a plain byte 26 still reads as
    // 26.
    term_keys_reset(k, 3, 26);
    std::vector<int> got;
    for (const std::string &s : steps) {
        // No real time passes in these tests: this call stands for the wait running out, which
        // turns a held Esc into 27 and drops a character cut short.
        if (s == EXPIRE)
            term_keys_expire(k);
        else
            term_keys_add(k, reinterpret_cast<const uint8_t *>(s.data()), int(s.size()));
        // Three results mean there is nothing to take now, and none of them is recorded. They are
        // named one by one because INT, TSTP and FOCUS are results to keep, so the loop can't
        // simply stop at the first special value.
        for (int r; (r = term_keys_next(k)) != TERM_KEYS_NONE && r != TERM_KEYS_WAIT &&
                    r != TERM_KEYS_WAIT_REPORT;)
            got.push_back(r);
    }
    return got;
}

/* each byte as its own read: an Esc, then the rest as characters */
std::vector<int> as_typed(const std::string &s) {
    // Each char becomes an int as it stands, which suits the ASCII text given here. Where char is
    // signed, a byte above 127 would come out negative and match no read.
    return std::vector<int>(s.begin(), s.end());
}

// In the kitty and xterm forms the modifier number is 1 plus Shift 1, Alt 2 and Ctrl 4. So 100;3u
// is Alt+D and reads 0, 32, while 100;5u is Ctrl+D and reads 4. Some literals are cut in two
// because a hex escape takes in every hex digit after it: the d of Alt+D would become part of the
// escape. The row with a NUL states its length, since the string would otherwise end there. The
// 256-byte row counts the three opening bytes and 253 letters, so b and c are the first to read as
// keys.
const keys_case cases[] = {
    {"printable", {"aZ~ 8"}, {'a', 'Z', '~', ' ', '8'}},
    {"enter_tab_esc_bytes", {"\r\t"}, {13, 9}},
    {"backspace_127_and_8", {"\x7f\x08"}, {8, 8}},
    {"ctrl_letters", {"\x01\x04\x1a\n"}, {1, 4, 26, 10}},
    {"nul_and_other_controls_give_nothing", {std::string("\0\x1c\x1f", 3) + "x"}, {'x'}},
    {"csi_arrows", {"\x1b[A\x1b[B\x1b[D\x1b[C"}, {0, 72, 0, 80, 0, 75, 0, 77}},
    {"csi_home_end", {"\x1b[H\x1b[F"}, {0, 71, 0, 79}},
    {"ss3_arrows_home_end",
     {"\x1bOA\x1bOB\x1bOD\x1bOC\x1bOH\x1bOF"},
     {0, 72, 0, 80, 0, 75, 0, 77, 0, 71, 0, 79}},
    {"ss3_f1_to_f4", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, {0, 59, 0, 60, 0, 61, 0, 62}},
    {"csi_f1_to_f4_with_modifiers",
     {"\x1b[1;2P\x1b[1;5Q\x1b[1;3R\x1b[1;6S"},
     {0, 59, 0, 60, 0, 61, 0, 62}},
    {"arrows_with_modifiers",
     {"\x1b[1;2A\x1b[1;5B\x1b[1;3C\x1b[1;8D"},
     {0, 72, 0, 80, 0, 77, 0, 75}},
    {"editing_keys", {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}, {0, 82, 0, 83, 0, 73, 0, 81}},
    {"home_end_vt220_and_rxvt", {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~"}, {0, 71, 0, 79, 0, 71, 0, 79}},
    {"f1_to_f5_vt220",
     {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~"},
     {0, 59, 0, 60, 0, 61, 0, 62, 0, 63}},
    {"f6_to_f12",
     {"\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"},
     {0, 64, 0, 65, 0, 66, 0, 67, 0, 68, 0, 133, 0, 134}},
    {"delete_and_f12_with_modifiers", {"\x1b[3;5~\x1b[24;2~"}, {0, 83, 0, 134}},
    {"keys_beyond_f12_give_nothing", {"\x1b[25~\x1b[29~x"}, {'x'}},
    {"shift_tab", {"\x1b[Z"}, {9}},
    {"keypad_5_gives_nothing", {"\x1b[E\x1bOEx"}, {'x'}},
    {"keypad_application_mode",
     {"\x1bOp\x1bOy\x1bOn\x1bOM\x1bOk\x1bOm\x1bOj\x1bOo"},
     {'0', '9', '.', 13, '+', '-', '*', '/'}},
    {"alt_letter",
     {"\x1b"
      "d\x1bq\x1b"
      "D"},
     {0, 32, 0, 16, 0, 32}},
    {"lone_esc_after_the_wait", {"\x1b", EXPIRE}, {27}},
    {"esc_then_a_letter_after_the_wait", {"\x1b", EXPIRE, "q"}, {27, 'q'}},
    {"esc_esc", {"\x1b\x1b[A"}, {27, 0, 72}},
    {"esc_then_a_digit",
     {"\x1b"
      "1"},
     {27, '1'}},
    {"alt_o_after_the_wait", {"\x1bO", EXPIRE}, {0, 24}},
    {"alt_o_then_no_final", {"\x1bO\x1b"}, {0, 24}},
    {"alt_bracket_after_the_wait", {"\x1b[", EXPIRE}, {27, '['}},
    {"csi_split_across_reads", {"\x1b[", "A"}, {0, 72}},
    {"csi_split_three_ways", {"\x1b", "[1;5", "P"}, {0, 59}},
    {"ss3_split", {"\x1bO", "P"}, {0, 59}},
    {"split_key_then_more_keys", {"\x1b[2", "4~ab"}, {0, 134, 'a', 'b'}},
    {"kitty_escape", {"\x1b[27u"}, {27}},
    {"kitty_enter_tab_backspace", {"\x1b[13u\x1b[9;2u\x1b[127u"}, {13, 9, 8}},
    {"kitty_alt_letter", {"\x1b[100;3u\x1b[100;4u\x1b[113;7u"}, {0, 32, 0, 32, 0, 16}},
    {"kitty_ctrl_letter", {"\x1b[100;5u\x1b[97;6u"}, {4, 1}},
    {"kitty_interrupt_and_suspend", {"\x1b[99;5u\x1b[122;5u"}, {INT, TSTP}},
    {"kitty_ctrl_other_keys_give_nothing", {"\x1b[91;5u\x1b[32;5u\x1b[49;3ux"}, {'x'}},
    {"kitty_event_type_subfield", {"\x1b[100;3:1u"}, {0, 32}},
    {"kitty_keypad_digits_and_enter",
     {"\x1b[57399u\x1b[57407u\x1b[57409u\x1b[57414u"},
     {'0', '8', '.', 13}},
    {"kitty_keypad_every_sign",
     {"\x1b[57409u\x1b[57410u\x1b[57411u\x1b[57412u\x1b[57413u\x1b[57414u\x1b[57415u"
      "\x1b[57416u"},
     {'.', '/', '*', '-', '+', 13, '=', ','}},
    {"kitty_keypad_every_digit",
     {"\x1b[57399u\x1b[57400u\x1b[57401u\x1b[57402u\x1b[57403u\x1b[57404u\x1b[57405u"
      "\x1b[57406u\x1b[57407u\x1b[57408u"},
     as_typed("0123456789")},
    {"kitty_keypad_every_navigation_key",
     {"\x1b[57417u\x1b[57418u\x1b[57419u\x1b[57420u\x1b[57421u\x1b[57422u\x1b[57423u"
      "\x1b[57424u\x1b[57425u\x1b[57426u"},
     {0, 75, 0, 77, 0, 72, 0, 80, 0, 73, 0, 81, 0, 71, 0, 79, 0, 82, 0, 83}},
    {"keypad_application_mode_every_key",
     {"\x1bOp\x1bOq\x1bOr\x1bOs\x1bOt\x1bOu\x1bOv\x1bOw\x1bOx\x1bOy\x1bOn\x1bOM\x1bOk"
      "\x1bOm\x1bOj\x1bOo\x1bOX\x1bOl"},
     {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '.', 13, '+', '-', '*', '/', '=', ','}},
    {"kitty_keypad_navigation",
     {"\x1b[57419u\x1b[57417u\x1b[57423u\x1b[57426u"},
     {0, 72, 0, 75, 0, 71, 0, 83}},
    {"kitty_functional_keys", {"\x1b[1P\x1b[11~\x1b[1;5H"}, {0, 59, 0, 59, 0, 71}},
    {"xterm_modify_other_keys", {"\x1b[27;3;100~\x1b[27;5;100~"}, {0, 32, 4}},
    {"utf8_latin1", {"\xc3\xa9\xc2\xa0"}, {233, 160}},
    {"utf8_split", {"\xc3", "\xa9"}, {233}},
    {"utf8_c1_controls_give_nothing", {"\xc2\x80\xc2\x9f\xc2\x85z"}, {'z'}},
    {"utf8_overlong_forms_give_nothing", {"\xe0\x82\xa0\xf0\x80\x83\xa9z"}, {'z'}},
    {"utf8_wider_than_latin1_gives_nothing",
     {"\xe2\x82\xac"
      "a"},
     {'a'}},
    {"utf8_malformed_gives_nothing",
     {"\xff\xc3"
      "a\x80"
      "b"},
     {'a', 'b'}},
    {"utf8_cut_short_after_the_wait", {"\xe2\x82", EXPIRE, "z"}, {'z'}},
    {"focus_in_is_told_focus_out_gives_nothing", {"\x1b[I\x1b[Ox"}, {FOCUS, 'x'}},
    {"terminal_replies_give_nothing", {"\x1b[?62;c\x1b[?0u\x1b[?1;0;256Sa"}, {'a'}},
    {"late_kitty_graphics_answer_gives_nothing", {"\x1b_Gi=31;OK\x1b\\a"}, {'a'}},
    {"late_kitty_graphics_answer_split", {"\x1b_Gi=31;E", "NOENT:no\x1b", "\\a"}, {'a'}},
    {"late_kitty_graphics_answer_cut_short_after_the_wait", {"\x1b_Gi=3", EXPIRE, "1"}, {'1'}},
    {"overlong_kitty_graphics_answer_dropped_as_far_as_256_bytes",
     {"\x1b_G" + std::string(253, 'a') + "bc"},
     {'b', 'c'}},
    {"alt_underscore_reads_as_typed_after_the_wait", {"\x1b_", EXPIRE}, {27, '_'}},
    {"esc_underscore_then_a_letter_not_g", {"\x1b_x"}, {27, '_', 'x'}},
    {"too_long_a_sequence_reads_as_typed",
     {"\x1b[" + std::string(60, '1') + "A"},
     as_typed("\x1b[" + std::string(60, '1') + "A")},
};

class TermKeys : public ::testing::TestWithParam<keys_case> {};

TEST_P(TermKeys, Reads) {
    std::vector<int> got = decode(GetParam().steps);
    // The lists are compared whole, so a read too many, such as a stray byte of a sequence that
    // should give nothing, fails just as a missing one does.
    EXPECT_EQ(got, GetParam().reads);
}

INSTANTIATE_TEST_SUITE_P(Cases, TermKeys, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Waiting: nothing held is NONE (wait as long as it takes); an unfinished sequence is
// WAIT (wait the Esc time, then expire), and a complete key is there at once.
TEST(TermKeysWait, SaysHowLongToWait) {
    static term_keys k;
    term_keys_reset(k, 3, 26);
    // An empty decoder must not ask for a timed wait, as there is nothing that a timeout could
    // settle.
    EXPECT_EQ(term_keys_next(k), TERM_KEYS_NONE);
    EXPECT_FALSE(term_keys_ready(k));
    // These two bytes may be Alt+[ or the start of a longer key, and just the next byte or the
    // timeout can tell which.
    term_keys_add(k, reinterpret_cast<const uint8_t *>("\x1b["), 2);
    EXPECT_EQ(term_keys_next(k), TERM_KEYS_WAIT);
    // Ready means that a read can be taken, not that bytes are held: two bytes are waiting here
    // and the answer is still no.
    EXPECT_FALSE(term_keys_ready(k));
    term_keys_add(k, reinterpret_cast<const uint8_t *>("B"), 1);
    // Asking must not use up the key: the 0 that starts the down arrow is still there for the next
    // call.
    EXPECT_TRUE(term_keys_ready(k));
    EXPECT_EQ(term_keys_next(k), 0);
    EXPECT_TRUE(term_keys_ready(k)); /* the second read of the same key */
    EXPECT_EQ(term_keys_next(k), 80);
    EXPECT_EQ(term_keys_next(k), TERM_KEYS_NONE);
}

// A flood of keys in one read comes out whole and in order.
TEST(TermKeysWait, FloodInOrder) {
    static term_keys k;
    term_keys_reset(k, 3, 26);
    std::string flood;
    // Even turns add one byte and odd turns three, so the flood is 500 + 1500 = 2000 bytes and
    // must give 500 + 1000 = 1500 reads.
    for (int i = 0; i < 1000; i++) flood += i % 2 ? "\x1b[A" : "x";
    // The decoder's buffer has a fixed room that the caller has to respect. Stopping here keeps a
    // buffer made too small from showing up as lost keys further down.
    ASSERT_LE(int(flood.size()), term_keys_space(k));
    term_keys_add(k, reinterpret_cast<const uint8_t *>(flood.data()), int(flood.size()));
    for (int i = 0; i < 1000; i++) {
        if (i % 2) {
            // ASSERT rather than EXPECT, because one lost read shifts all those after it and would
            // bury the first failure under hundreds more.
            ASSERT_EQ(term_keys_next(k), 0) << i;
            ASSERT_EQ(term_keys_next(k), 72) << i;
        } else {
            ASSERT_EQ(term_keys_next(k), 'x') << i;
        }
    }
    EXPECT_EQ(term_keys_next(k), TERM_KEYS_NONE);
}

// Without ISIG the terminal's interrupt key is an ordinary Ctrl+C.
TEST(TermKeysWait, NoSignalKeysWhenTheTerminalHasNone) {
    static term_keys k;
    // -1 matches no character, which is how a terminal without signal keys is described.
    term_keys_reset(k, -1, -1);
    // The same seven bytes give INT when the interrupt character is 3. Here they must fall through
    // to the plain control code, 99 & 31 = 3.
    term_keys_add(k, reinterpret_cast<const uint8_t *>("\x1b[99;5u"), 7);
    EXPECT_EQ(term_keys_next(k), 3);
}

// ---- mouse reports ----

constexpr int P = TERM_KEYS_POINTER;

// What a run gives, in two lists: the reads keep the order of keys and pointer events together,
// and the events say what each P stood for.
struct decoded {
    std::vector<int> reads;
    std::vector<std::string> events; /* one for each P among the reads */
};

// Turns all four fields into text such as "press 1 at 10,20", so that one string comparison covers
// them and a failure can be read as it is. A kind outside the three known ones shows as "?" and
// matches no expected text.
std::string event_text(const host_pointer_event &e) {
    const char *kind = e.kind == HOST_PRESS     ? "press"
                       : e.kind == HOST_MOVE    ? "move"
                       : e.kind == HOST_RELEASE ? "release"
                                                : "?";
    return std::string(kind) + " " + std::to_string(e.button) + " at " + std::to_string(e.x) + "," +
           std::to_string(e.y);
}

// Feeds the steps with the pointer wanted or not, taking every read there after each.
decoded decode_pointer(const std::vector<std::string> &steps, bool wanted) {
    static term_keys k;
    term_keys_reset(k, 3, 26);
    // Set after the reset and on every call, for true and false alike, so that the value from an
    // earlier case can't decide this one.
    k.pointer_wanted = wanted;
    decoded d;
    for (const std::string &s : steps) {
        if (s == EXPIRE)
            term_keys_expire(k);
        else
            term_keys_add(k, reinterpret_cast<const uint8_t *>(s.data()), int(s.size()));
        for (int r; (r = term_keys_next(k)) != TERM_KEYS_NONE && r != TERM_KEYS_WAIT &&
                    r != TERM_KEYS_WAIT_REPORT;) {
            d.reads.push_back(r);
            // The decoder has a single place for the event, so it must be copied before the next
            // read. With a press and a release in one step, reading both first would leave just
            // the release.
            if (r == P) d.events.push_back(event_text(k.pointer));
        }
    }
    return d;
}

// One row of the mouse table. The bytes are a single string, not steps, because the test itself
// cuts them up in every way.
struct report_case {
    const char *name;
    std::string bytes;
    bool wanted; /* the run asked for the pointer */
    std::vector<int> reads;
    std::vector<std::string> events;
};

// Long enough to overflow what the decoder holds for one report. It must stay above the table that
// uses it, since objects in one source file are initialised in the order they are defined.
const std::string LONG_NUMBER(60, '7');

// The first number of a report holds the button in its low two bits (0, 1, 2 become 1, 2, 3; 3 is
// none), Shift, Alt and Ctrl as 4, 8 and 16, and 32 for a move. So 60 = 32 + 16 + 8 + 4 + 0 is a
// move with button 1, while 35 and 51 are moves with no button and give nothing. A final M is a
// press or move, m a release. Broken or overlong reports vanish, unlike an overlong key sequence,
// which reads as typed, but a control byte that cuts one short still counts as a key.
const report_case reports[] = {
    {"left_press_and_release",
     "\x1b[<0;10;20M\x1b[<0;10;20m",
     true,
     {P, P},
     {"press 1 at 10,20", "release 1 at 10,20"}},
    {"middle_and_right",
     "\x1b[<1;3;4M\x1b[<2;5;6M\x1b[<2;5;6m",
     true,
     {P, P, P},
     {"press 2 at 3,4", "press 3 at 5,6", "release 3 at 5,6"}},
    {"moves_with_a_button_held",
     "\x1b[<32;11;21M\x1b[<33;12;22M\x1b[<34;13;23M",
     true,
     {P, P, P},
     {"move 1 at 11,21", "move 2 at 12,22", "move 3 at 13,23"}},
    {"shift_alt_ctrl_change_nothing",
     "\x1b[<4;1;2M\x1b[<8;3;4M\x1b[<16;5;6m\x1b[<60;7;8M",
     true,
     {P, P, P, P},
     {"press 1 at 1,2", "press 1 at 3,4", "release 1 at 5,6", "move 1 at 7,8"}},
    {"pixel_positions", "\x1b[<0;3840;2880M", true, {P}, {"press 1 at 3840,2880"}},
    {"positions_off_the_text_area",
     "\x1b[<0;-1;-3M\x1b[<0;0;5m",
     true,
     {P, P},
     {"press 1 at -1,-3", "release 1 at 0,5"}},
    {"between_keys", "a\x1b[<0;1;2Mb\x1b[A", true, {'a', P, 'b', 0, 72}, {"press 1 at 1,2"}},
    {"wheel_and_extra_buttons_give_nothing",
     "\x1b[<64;1;1M\x1b[<65;1;1M\x1b[<66;1;1m\x1b[<128;1;1M\x1b[<129;1;1mx",
     true,
     {'x'},
     {}},
    {"moves_without_a_button_give_nothing", "\x1b[<35;5;5M\x1b[<51;5;5Mx", true, {'x'}, {}},
    {"oldest_form_reports_give_nothing", "\x1b[M !!\x1b[M#\xff\xe0\x1b[M`55x", true, {'x'}, {}},
    {"oldest_form_report_unwanted", "\x1b[M \x7f\x7fx", false, {'x'}, {}},
    {"unwanted_reports_give_nothing", "\x1b[<0;1;1M\x1b[<32;2;2M\x1b[<0;2;2mx", false, {'x'}, {}},
    {"malformed_reports_dropped_whole",
     "\x1b[<0;1M\x1b[<0;1;2;3M\x1b[<;1;2M\x1b[<0;;2M\x1b[<0;1;2q\x1b[<0:1;2;3M\x1b[<-1;2;3M"
     "\x1b[<0;1;2$M\x1b[<0;--1;2M\x1b[<0;1;2-M\x1b[<0:1:2M\x1b[<0;1<2Mx",
     true,
     {'x'},
     {}},
    {"malformed_report_ended_by_a_control_byte", "\x1b[<0;1\r\x1b[<5\x1b[B", true, {13, 0, 80}, {}},
    {"overlong_report_dropped_with_its_rest", "\x1b[<0;" + LONG_NUMBER + ";1Mx", true, {'x'}, {}},
    {"overlong_report_ended_by_a_control_byte",
     "\x1b[<" + LONG_NUMBER + "\x7f" + "5",
     true,
     {8, '5'},
     {}},
    {"report_after_an_overlong_one",
     "\x1b[<" + LONG_NUMBER + "M\x1b[<2;8;9M",
     true,
     {P},
     {"press 3 at 8,9"}},
};

// googletest finds this by the argument's type, so it has to share the namespace of the struct.
// Without it a failure would print the struct as raw bytes.
void PrintTo(const report_case &c, std::ostream *os) {
    *os << c.name;
}

class TermReports : public ::testing::TestWithParam<report_case> {};

// The same reads and events whether the bytes come in one read, in two split anywhere, or a
// byte at a time: a report is held until it is complete, and no byte of it is a key.
TEST_P(TermReports, SplitAnywhere) {
    const report_case &c = GetParam();
    // The uncut run is checked first, so a failure here means the decoding is wrong, and a failure
    // in the splits alone means that the holding is.
    decoded whole = decode_pointer({c.bytes}, c.wanted);
    EXPECT_EQ(whole.reads, c.reads);
    EXPECT_EQ(whole.events, c.events);
    // Both parts are never empty: 15 bytes give 14 splits. No wait runs out between the parts, so
    // even a first part of a lone Esc must be held and not read as 27.
    for (size_t at = 1; at < c.bytes.size(); at++) {
        decoded d = decode_pointer({c.bytes.substr(0, at), c.bytes.substr(at)}, c.wanted);
        EXPECT_EQ(d.reads, c.reads) << "split at " << at;
        EXPECT_EQ(d.events, c.events) << "split at " << at;
    }
    std::vector<std::string> bytes;
    // The hardest case for the holding: the decoder is asked for a read after every byte, and each
    // time must give nothing until the sequence ends.
    for (char b : c.bytes) bytes.push_back(std::string(1, b));
    decoded d = decode_pointer(bytes, c.wanted);
    EXPECT_EQ(d.reads, c.reads) << "a byte at a time";
    EXPECT_EQ(d.events, c.events) << "a byte at a time";
}

INSTANTIATE_TEST_SUITE_P(Cases, TermReports, ::testing::ValuesIn(reports),
                         [](const auto &info) { return std::string(info.param.name); });

// A report cut short: no byte of it reads as a key once its wait runs out, and what comes
// after reads on its own.
TEST(TermReportWait, CutShortReportIsDroppedAfterItsWait) {
    // Each row stops inside a report, lets the wait end and then sends what might have been its
    // rest. That rest must read as plain keys, 4M as '4' and 'M', which shows that the decoder no
    // longer remembers the report.
    const struct {
        std::vector<std::string> steps;
        std::vector<int> reads;
    } cases[] = {
        {{"\x1b[<", EXPIRE, "5q"}, {'5', 'q'}},
        {{"\x1b[<0;12;3", EXPIRE, "4M"}, {'4', 'M'}},
        {{"\x1b[<" + LONG_NUMBER, EXPIRE, "6"}, {'6'}}, /* overlong: its rest after the wait */
        {{"\x1b[M !", EXPIRE, "6"}, {'6'}},
    };
    for (const auto &c : cases) {
        // The pointer is wanted here, so an empty event list means that the cut report was
        // dropped, not that reports were turned off.
        decoded d = decode_pointer(c.steps, true);
        EXPECT_EQ(d.reads, c.reads) << c.steps[0];
        EXPECT_TRUE(d.events.empty()) << c.steps[0];
    }
}

// ---- what the decoder holds between reads ----

std::string held(const term_keys &k) {
    // The bytes taken in but not yet used lie from head up to, but not including, tail. Equal
    // values give an empty string.
    return std::string(reinterpret_cast<const char *>(k.in + k.head), size_t(k.tail - k.head));
}

struct held_case {
    const char *name;
    std::string partial;     /* the bytes so far */
    std::vector<int> before; /* the reads they give at once */
    std::string kept;        /* what is held then */
    // An opening that could still be a key, such as Esc or Esc [, gives TERM_KEYS_WAIT. One that
    // can just be a report or an answer, such as Esc [ < or Esc _ G, gives TERM_KEYS_WAIT_REPORT.
    int wait;                /* what term_keys_next says */
    std::string next;        /* the bytes that follow */
    std::vector<int> after;  /* the reads then */
};

// The two rows broken by a control byte show the difference in treatment: an unfinished key
// sequence is given back as typed, 27, '[', '1', ';', '5' and then 3, while an unfinished mouse
// report disappears and leaves just the 13.
const held_case helds[] = {
    {"csi", "\x1b[1;5", {}, "\x1b[1;5", TERM_KEYS_WAIT, "P", {0, 59}},
    {"csi_after_a_key", "a\x1b[2", {'a'}, "\x1b[2", TERM_KEYS_WAIT, "4~", {0, 134}},
    {"csi_broken_by_a_control_byte",
     "\x1b[1;5",
     {},
     "\x1b[1;5",
     TERM_KEYS_WAIT,
     "\x03",
     {27, '[', '1', ';', '5', 3}},
    {"ss3", "\x1bO", {}, "\x1bO", TERM_KEYS_WAIT, "A", {0, 72}},
    {"esc", "\x1b", {}, "\x1b", TERM_KEYS_WAIT, "d", {0, 32}},
    {"apc", "\x1b_Gi=31;O", {}, "\x1b_Gi=31;O", TERM_KEYS_WAIT_REPORT, "K\x1b\\x", {'x'}},
    {"apc_begun", "\x1b_", {}, "\x1b_", TERM_KEYS_WAIT, "G;OK\x1b\\y", {'y'}},
    {"sgr_mouse_report", "\x1b[<0;12;3", {}, "\x1b[<0;12;3", TERM_KEYS_WAIT_REPORT, "4M", {P}},
    {"sgr_mouse_report_begun", "\x1b[<", {}, "\x1b[<", TERM_KEYS_WAIT_REPORT, "2;1;1m", {P}},
    {"sgr_mouse_report_broken_by_enter",
     "\x1b[<0;1",
     {},
     "\x1b[<0;1",
     TERM_KEYS_WAIT_REPORT,
     "\r",
     {13}},
    {"utf8", "\xc3", {}, "\xc3", TERM_KEYS_WAIT, "\xa9", {233}},
};

void PrintTo(const held_case &c, std::ostream *os) {
    *os << c.name;
}

class TermKeysHeld : public ::testing::TestWithParam<held_case> {};

TEST_P(TermKeysHeld, KeepsExactlyTheUnfinishedBytes) {
    const held_case &c = GetParam();
    static term_keys k;
    term_keys_reset(k, 3, 26);
    // Needed by the mouse rows, which expect a P once their report is complete; the other rows are
    // not affected.
    k.pointer_wanted = true;
    term_keys_add(k, reinterpret_cast<const uint8_t *>(c.partial.data()), int(c.partial.size()));
    std::vector<int> got;
    // Declared outside the loops because the value that ends each of them is checked afterwards:
    // the kind of wait first, then TERM_KEYS_NONE.
    int r;
    while ((r = term_keys_next(k)) >= 0) got.push_back(r);
    EXPECT_EQ(got, c.before);
    EXPECT_EQ(r, c.wait);
    EXPECT_EQ(held(k), c.kept);
    // Finding out whether a read is there means looking into the unfinished bytes, so the held
    // bytes are compared again after the call.
    EXPECT_FALSE(term_keys_ready(k));
    EXPECT_EQ(held(k), c.kept) << "asking whether a key is there changed what is held";
    term_keys_add(k, reinterpret_cast<const uint8_t *>(c.next.data()), int(c.next.size()));
    // The loop that follows names P as well, since a pointer event is a result to collect and not
    // a reason to stop.
    got.clear();
    while ((r = term_keys_next(k)) >= 0 || r == P) got.push_back(r);
    EXPECT_EQ(got, c.after);
    EXPECT_EQ(r, TERM_KEYS_NONE);
    EXPECT_EQ(held(k), "");
    EXPECT_EQ(k.head, 0); /* the buffer starts over once it is empty */
}

INSTANTIATE_TEST_SUITE_P(Cases, TermKeysHeld, ::testing::ValuesIn(helds),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- where a report is on the screen ----

struct place_case {
    const char *name;
    // In order: whether reports are in pixels, the number of the first pixel, a cell's width and
    // height, the column and row where the screen starts, and the scale. For a pixel, 660 - 1 - 2
    // * 10 = 639. For a cell 10 wide, column 3 is (3 - 1 - 2) * 10 + 5 = 5, its centre. The scale
    // divides last and rounds down: at scale 2, one pixel left of the screen is -1, not 0.
    term_place at;
    int x, y;   /* as reported */
    int sx, sy; /* the screen pixel */
};

/* xterm: pixels from 1; kitty: from 0; cells from 1, each mapped through its centre */
const place_case places[] = {
    {"xterm_pixel_at_the_screen_corner", {true, 1, 10, 20, 2, 1, 1}, 21, 21, 0, 0},
    {"xterm_pixel_at_the_far_corner", {true, 1, 10, 20, 2, 1, 1}, 660, 500, 639, 479},
    {"xterm_pixel_past_the_far_corner", {true, 1, 10, 20, 2, 1, 1}, 661, 501, 640, 480},
    {"xterm_pixel_on_its_border", {true, 1, 10, 20, 0, 0, 1}, -1, -1, -2, -2},
    {"kitty_pixel_at_scale_2", {true, 0, 9, 18, 3, 2, 2}, 27, 36, 0, 0},
    {"kitty_pixel_rounds_down_at_scale_2", {true, 0, 9, 18, 3, 2, 2}, 28, 37, 0, 0},
    {"kitty_pixel_next_at_scale_2", {true, 0, 9, 18, 3, 2, 2}, 29, 39, 1, 1},
    {"kitty_pixel_left_of_the_screen_at_scale_2", {true, 0, 9, 18, 3, 2, 2}, 26, 35, -1, -1},
    {"cell_centre", {false, 1, 10, 20, 2, 1, 1}, 3, 2, 5, 10},
    {"cell_left_of_the_screen", {false, 1, 10, 20, 2, 1, 1}, 1, 1, -15, -10},
    {"cell_centre_at_scale_3", {false, 1, 7, 13, 0, 0, 3}, 1, 1, 1, 2},
    {"far_cell_at_scale_3", {false, 1, 7, 13, 0, 0, 3}, 10, 5, 22, 19},
};

void PrintTo(const place_case &c, std::ostream *os) {
    *os << c.name;
}

class TermPointerPlace : public ::testing::TestWithParam<place_case> {};

TEST_P(TermPointerPlace, ScreenPixelUnderTheReport) {
    const place_case &c = GetParam();
    // Kind and button must come through unchanged while the position is mapped, so a move with
    // button 3 goes in and the same is expected back.
    host_pointer_event e = term_pointer_on_screen({HOST_MOVE, 3, c.x, c.y}, c.at);
    // Comparing the texts checks all the fields at once, and a failure shows both positions.
    EXPECT_EQ(event_text(e), event_text({HOST_MOVE, 3, c.sx, c.sy}));
}

INSTANTIATE_TEST_SUITE_P(Cases, TermPointerPlace, ::testing::ValuesIn(places),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
