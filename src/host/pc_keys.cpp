// The PC keyboard codes that getch returns, shared by every room.
#include "host/pc_keys.h"

// Indexed by pc_key, so the order must follow the enum: PC_UP gives 72, PC_F1 59. A key added to
// the enum without a code here would silently get 0.
static const unsigned char codes[PC_KEYS] = {72, 80, 75, 77, 71, 79, 73, 81, 82, 83,  59,
                                             60, 61, 62, 63, 64, 65, 66, 67, 68, 133, 134};

/* scan codes of the letter keys a to z */
static const unsigned char letter_scan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                              49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

static int lower(int c) {
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// An out-of-range k, PC_KEYS included, gives 0; pc_key_reads still stores that and returns 2.
int pc_code(pc_key k) {
    return k >= 0 && k < PC_KEYS ? codes[k] : 0;
}

int pc_key_reads(pc_key k, int out[2]) {
    out[0] = 0;
    out[1] = pc_code(k);
    return 2;
}

int pc_alt_reads(int letter, int out[2]) {
    letter = lower(letter);
    // Leaves out untouched; a 0 from letter_of ends here, so Alt with a non-letter gives no reads.
    if (letter < 'a' || letter > 'z') return 0;
    out[0] = 0;
    out[1] = letter_scan[letter - 'a'];
    return 2;
}

int pc_ctrl_code(int letter) {
    letter = lower(letter);
    // Either case of C gives 3; codes start at 1, so 0 can mean no letter.
    return letter >= 'a' && letter <= 'z' ? letter - 'a' + 1 : 0;
}

int pc_scan_letter(int scan) {
    // Searches letter_scan backwards: scan 30 is at index 0, giving 'a'.
    for (int i = 0; i < 26; i++)
        if (letter_scan[i] == scan) return 'a' + i;
    return 0;
}

// digit is the character, '8' and not 8; k is written only on a match.
bool pc_keypad_nav(int digit, pc_key *k) {
    static const struct {
        int digit;
        pc_key key;
    } nav[] = {{'8', PC_UP},     {'2', PC_DOWN},  {'4', PC_LEFT},    {'6', PC_RIGHT},
               {'7', PC_HOME},   {'1', PC_END},   {'9', PC_PAGE_UP}, {'3', PC_PAGE_DOWN},
               {'0', PC_INSERT}, {'.', PC_DELETE}};
    for (const auto &n : nav)
        if (n.digit == digit) {
            *k = n.key;
            return true;
        }
    return false;
}
