// The terminal key decoder: bytes as terminals send them, in one read or split across
// reads, and the getch reads that come out.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "host/term/term_keys.h"

namespace {

// Runs byte strings through one decoder and compares the list of reads with what a table row
// expects. Each row goes through decode, which resets the decoder, feeds or expires it step by
// step, and drains it after each step. The tests after the table call the decoder directly, to see
// what it answers between reads: nothing held, unfinished or ready. Those tests also cover a
// 2000-byte burst and a terminal without signal keys.
constexpr const char *EXPIRE = "\x01wait ran out"; /* a step: no byte came within the wait */
// These share one int list with ordinary reads, so a row can tell a signal from a character:
// ESC[99;5u must give INT, while ESC[100;5u must give 4.
constexpr int INT = TERM_KEYS_SIGINT, TSTP = TERM_KEYS_SIGTSTP, FOCUS = TERM_KEYS_FOCUS;

// Each string in steps is one call of term_keys_add, so where a row cuts its strings is where the
// sequence is split. A key without a character takes two entries in reads, 0 and then its code: Up
// is 0, 72.
struct keys_case {
    // Becomes part of the gtest name, so it must be unique and made of letters, digits and
    // underscores.
    const char *name;
    std::vector<std::string> steps; /* bytes as they arrive, or EXPIRE */
    std::vector<int> reads;
};

// Feeds the steps, taking every read that is there after each one.
std::vector<int> decode(const std::vector<std::string> &steps) {
    // One decoder serves all the rows, so the reset has to come before the first byte. The row
    // alt_o_then_no_final ends with an Esc still waiting, which would otherwise run into the next
    // row decoded.
    static term_keys k;
    // 3 and 26 are Ctrl+C and Ctrl+Z, set as the interrupt and suspend keys. They matter for the
    // ESC[...u form; the raw byte 0x1a in ctrl_letters still reads as 26.
    term_keys_reset(k, 3, 26);
    std::vector<int> got;
    for (const std::string &s : steps) {
        // This compares the text, not the pointer, so it works on the copy held in the vector.
        if (s == EXPIRE)
            term_keys_expire(k);
        else
            term_keys_add(k, reinterpret_cast<const uint8_t *>(s.data()), int(s.size()));
        // WAIT must end the loop as NONE does, or it would be stored as a read. With the steps
        // ESC[ and A, the first round stores nothing and the second stores 0, 72.
        for (int r; (r = term_keys_next(k)) != TERM_KEYS_NONE && r != TERM_KEYS_WAIT;)
            got.push_back(r);
    }
    return got;
}

/* each byte as its own read: an Esc, then the rest as characters */
std::vector<int> as_typed(const std::string &s) {
    // Meant for ASCII: where char is signed, a byte above 0x7f would come out negative.
    return std::vector<int>(s.begin(), s.end());
}

// Some literals are cut in two because a hex escape takes in every hex digit after it: "\x1bd"
// would be one escape, not Esc and d. In the ESC[code;modifiers u rows the second number is 1 plus
// 2 for Alt plus 4 for Ctrl, so 100;3 is Alt+D (0, 32), 100;5 is Ctrl+D (4), and 113;7 has both
// and reads as Alt+Q (0, 16). In utf8_latin1, C3 A9 is 3 * 64 + 41 = 233.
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
    {"too_long_a_sequence_reads_as_typed",
     {"\x1b[" + std::string(60, '1') + "A"},
     as_typed("\x1b[" + std::string(60, '1') + "A")},
};

class TermKeys : public ::testing::TestWithParam<keys_case> {};

TEST_P(TermKeys, Reads) {
    std::vector<int> got = decode(GetParam().steps);
    // The whole lists are compared, so a read too many fails as surely as a missing or misplaced
    // one.
    EXPECT_EQ(got, GetParam().reads);
}

INSTANTIATE_TEST_SUITE_P(Cases, TermKeys, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Waiting: nothing held is NONE (wait as long as it takes); an unfinished sequence is
// WAIT (wait the Esc time, then expire), and a complete key is there at once.
TEST(TermKeysWait, SaysHowLongToWait) {
    static term_keys k;
    term_keys_reset(k, 3, 26);
    EXPECT_EQ(term_keys_next(k), TERM_KEYS_NONE);
    EXPECT_FALSE(term_keys_ready(k));
    term_keys_add(k, reinterpret_cast<const uint8_t *>("\x1b["), 2);
    // ESC[ may begin a longer key or be Esc and a bracket typed by hand; only the next byte or the
    // end of the wait can tell.
    EXPECT_EQ(term_keys_next(k), TERM_KEYS_WAIT);
    EXPECT_FALSE(term_keys_ready(k));
    // The two bytes from the earlier add are still held, and this one completes ESC[B, the Down
    // key.
    term_keys_add(k, reinterpret_cast<const uint8_t *>("B"), 1);
    // Asked before term_keys_next, so readiness must follow from the add alone.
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
    // Even turns add one byte and odd turns three: 500 + 1500 = 2000 bytes, which must come out as
    // 500 + 1000 = 1500 reads.
    for (int i = 0; i < 1000; i++) flood += i % 2 ? "\x1b[A" : "x";
    // The burst has to fit in the room an empty decoder reports; if it does not, the test stops
    // before adding it.
    ASSERT_LE(int(flood.size()), term_keys_space(k));
    term_keys_add(k, reinterpret_cast<const uint8_t *>(flood.data()), int(flood.size()));
    for (int i = 0; i < 1000; i++) {
        // The same parity as in the building loop, so a lost or swapped byte shows up at its own
        // index; the assertions stop there instead of reporting each later key too.
        if (i % 2) {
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
    // With -1 for both, no key code can match a signal key.
    term_keys_reset(k, -1, -1);
    // The 7 counts ESC [ 9 9 ; 5 u. The same bytes give INT after the reset in decode.
    term_keys_add(k, reinterpret_cast<const uint8_t *>("\x1b[99;5u"), 7);
    EXPECT_EQ(term_keys_next(k), 3);
}

} // namespace
