// The PC keyboard codes every room shares, pinned to the PC's own numbers: extended codes,
// the letters' scan codes for Alt, Ctrl's control codes and the keypad's navigation keys.
#include <gtest/gtest.h>

#include "host/pc_keys.h"

namespace {

TEST(PcKeys, EachKeyWithoutACharacterReadsZeroThenItsExtendedCode) {
    static const struct {
        pc_key key;
        int code;
    } codes[] = {
        {PC_UP, 72},   {PC_DOWN, 80},    {PC_LEFT, 75},      {PC_RIGHT, 77},  {PC_HOME, 71},
        {PC_END, 79},  {PC_PAGE_UP, 73}, {PC_PAGE_DOWN, 81}, {PC_INSERT, 82}, {PC_DELETE, 83},
        {PC_F1, 59},   {PC_F2, 60},      {PC_F3, 61},        {PC_F4, 62},     {PC_F5, 63},
        {PC_F6, 64},   {PC_F7, 65},      {PC_F8, 66},        {PC_F9, 67},     {PC_F10, 68},
        {PC_F11, 133}, {PC_F12, 134},
    };
    // A key added to pc_key without a row here stops the build, so the loop cannot silently skip
    // one.
    static_assert(sizeof codes / sizeof codes[0] == PC_KEYS);
    for (const auto &c : codes) {
        // Starts as -1, which is no code, so a slot left unwritten shows up as a mismatch.
        int out[PC_MAX_READS] = {-1, -1};
        EXPECT_EQ(pc_key_reads(c.key, out), 2) << c.code;
        EXPECT_EQ(out[0], 0) << c.code;
        EXPECT_EQ(out[1], c.code);
        EXPECT_EQ(pc_code(c.key), c.code);
    }
    // PC_KEYS is the count, one past the last key, and has to give 0 and not a code.
    EXPECT_EQ(pc_code(PC_KEYS), 0);
}

/* the PC's scan codes of the letter keys a to z */
const int scan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                      49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

TEST(PcKeys, AltWithALetterReadsZeroThenTheLetterKeysScanCodeInEitherCase) {
    for (int i = 0; i < 26; i++)
        for (int letter : {'a' + i, 'A' + i}) {
            int out[PC_MAX_READS] = {-1, -1};
            EXPECT_EQ(pc_alt_reads(letter, out), 2) << char(letter);
            EXPECT_EQ(out[0], 0) << char(letter);
            EXPECT_EQ(out[1], scan[i]) << char(letter);
        }
    // The characters on either side of both letter ranges catch a bound that is off by one; 0xe9
    // is a letter, but not an ASCII one.
    for (int other : {int('a' - 1), 'z' + 1, 'A' - 1, 'Z' + 1, int('0'), int(' '), 0, 0xe9}) {
        int out[PC_MAX_READS];
        EXPECT_EQ(pc_alt_reads(other, out), 0) << other;
    }
}

TEST(PcKeys, EachLetterKeyIsFoundByItsScanCodeAndNoOtherKeyIs) {
    for (int i = 0; i < 26; i++) EXPECT_EQ(pc_scan_letter(scan[i]), 'a' + i) << scan[i];
    // Mostly codes bordering the three letter rows: 15 and 26 to 29 around q to p and a, 39 and 42
    // between l and z, 51 just after m.
    for (int other : {0, 1, 2, 11, 15, 26, 27, 28, 29, 39, 42, 51, 56, 57, 59, 72, 255})
        EXPECT_EQ(pc_scan_letter(other), 0) << other;
}

TEST(PcKeys, CtrlWithALetterIsOneToTwentySixInEitherCase) {
    for (int i = 0; i < 26; i++) {
        EXPECT_EQ(pc_ctrl_code('a' + i), i + 1);
        EXPECT_EQ(pc_ctrl_code('A' + i), i + 1);
    }
    // Masking with 31 alone would turn '[' into 27 and '0' into 16, so the zeros expected here
    // need a real check for a letter.
    for (int other : {int('@'), int('['), int('`'), int('{'), int('0'), int(' '), 0})
        EXPECT_EQ(pc_ctrl_code(other), 0) << other;
}

TEST(PcKeys, KeypadDigitsWithoutNumLockAreTheNavigationKeys) {
    static const struct {
        int digit;
        pc_key key;
    } nav[] = {{'8', PC_UP},     {'2', PC_DOWN},  {'4', PC_LEFT},    {'6', PC_RIGHT},
               {'7', PC_HOME},   {'1', PC_END},   {'9', PC_PAGE_UP}, {'3', PC_PAGE_DOWN},
               {'0', PC_INSERT}, {'.', PC_DELETE}};
    for (const auto &n : nav) {
        // Starts as the value that is no key, so a true return that sets nothing fails the
        // comparison below.
        pc_key k = PC_KEYS;
        EXPECT_TRUE(pc_keypad_nav(n.digit, &k)) << char(n.digit);
        EXPECT_EQ(k, n.key) << char(n.digit);
    }
    pc_key k = PC_KEYS;
    // The 5 has no navigation key on the keypad, and + types itself whatever Num Lock says.
    EXPECT_FALSE(pc_keypad_nav('5', &k));
    EXPECT_FALSE(pc_keypad_nav('+', &k));
}

} // namespace
