// Terminal keys: the bytes a terminal sends for keys, decoded into what getch returns.
#pragma once
#include <cstdint>

constexpr int TERM_KEYS_BYTES = 4096; /* undecoded bytes held at most */
constexpr int TERM_ESC_MS = 30;       /* a lone Esc is told from a sequence by this wait */

/* what term_keys_next returns besides reads (0-255) */
constexpr int TERM_KEYS_NONE = -1;    /* nothing yet: wait for more bytes */
constexpr int TERM_KEYS_WAIT = -2;    /* an unfinished sequence: wait TERM_ESC_MS, then expire */
constexpr int TERM_KEYS_SIGINT = -3;  /* the terminal's interrupt key, sent as a key */
constexpr int TERM_KEYS_SIGTSTP = -4; /* its suspend key, sent as a key */
constexpr int TERM_KEYS_FOCUS = -5;   /* the terminal's window got the focus (CSI I) */

struct term_keys {
    uint8_t in[TERM_KEYS_BYTES]; /* bytes not yet decoded, from head to tail */
    int head, tail;
    int reads[2]; /* the reads of the key decoded last, from next on */
    int nreads, next;
    bool expired;   /* the wait after the unfinished sequence at head ran out */
    int intr, susp; /* control codes of the terminal's interrupt and suspend keys, or -1 */
};

void term_keys_reset(term_keys &k, int intr, int susp);
int term_keys_space(const term_keys &k); /* bytes term_keys_add takes now */
void term_keys_add(term_keys &k, const uint8_t *s, int n);
/* the next read, or one of the TERM_KEYS_ values above; reads are taken, the rest are not */
int term_keys_next(term_keys &k);
/* a read is there, so term_keys_next returns it without any wait */
bool term_keys_ready(term_keys &k);
/* no byte came within TERM_ESC_MS of an unfinished sequence: its bytes read as typed */
void term_keys_expire(term_keys &k);
