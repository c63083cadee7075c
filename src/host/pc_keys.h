// The PC keyboard codes that getch returns, shared by every room.
#pragma once

/* keys without a character, read as 0 and then their PC code */
enum pc_key {
    PC_UP,
    PC_DOWN,
    PC_LEFT,
    PC_RIGHT,
    PC_HOME,
    PC_END,
    PC_PAGE_UP,
    PC_PAGE_DOWN,
    PC_INSERT,
    PC_DELETE,
    PC_F1,
    PC_F2,
    PC_F3,
    PC_F4,
    PC_F5,
    PC_F6,
    PC_F7,
    PC_F8,
    PC_F9,
    PC_F10,
    PC_F11,
    PC_F12,
    PC_KEYS
};

constexpr int PC_MAX_READS = 2;

int pc_code(pc_key k);                    /* the extended code: up 72, F1 59, F12 134 ... */
int pc_key_reads(pc_key k, int out[2]);   /* 0, then the code; returns 2 */
int pc_alt_reads(int letter, int out[2]); /* Alt+letter (a-z, either case): 0, then its scan
                                              code; 0 reads for anything else */
int pc_ctrl_code(int letter);             /* Ctrl+letter (a-z, either case): 1-26; 0 otherwise */
int pc_scan_letter(int scan);             /* the letter (a-z) whose key has this scan code, or 0 */
/* the navigation key a keypad digit (or '.') stands for with Num Lock off; false if none */
bool pc_keypad_nav(int digit, pc_key *k);
