// Terminal keys: the bytes a terminal sends for keys and mouse reports, decoded into what
// getch returns.
#pragma once
#include <cstdint>

#include "host/host.h"

constexpr int TERM_KEYS_BYTES = 4096; /* undecoded bytes held at most */
constexpr int TERM_ESC_MS = 30;       /* a lone Esc is told from a sequence by this wait */
constexpr int TERM_REPORT_MS = 500;   /* a mouse report begun (Esc [ <) is held this long */

/* what term_keys_next returns besides reads (0-255) */
constexpr int TERM_KEYS_NONE = -1;    /* nothing yet: wait for more bytes */
constexpr int TERM_KEYS_WAIT = -2;    /* an unfinished sequence: wait TERM_ESC_MS, then expire */
constexpr int TERM_KEYS_SIGINT = -3;  /* the terminal's interrupt key, sent as a key */
constexpr int TERM_KEYS_SIGTSTP = -4; /* its suspend key, sent as a key */
constexpr int TERM_KEYS_FOCUS = -5;   /* the terminal's window got the focus (CSI I) */
constexpr int TERM_KEYS_POINTER = -6; /* a mouse report (SGR form): pointer says what it was */
/* an unfinished mouse report: wait TERM_REPORT_MS, then expire (it is dropped, no key) */
constexpr int TERM_KEYS_WAIT_REPORT = -7;

struct term_keys {
    uint8_t in[TERM_KEYS_BYTES]; /* bytes not yet decoded, from head to tail */
    int head, tail;
    int reads[2]; /* the reads of the key decoded last, from next on */
    int nreads, next;
    bool expired;        /* the wait after the unfinished sequence at head ran out */
    int intr, susp;      /* control codes of the terminal's interrupt and suspend keys, or -1 */
    bool pointer_wanted; /* mouse reports give TERM_KEYS_POINTER; else they give nothing */
    bool skipping;       /* the rest of an overlong mouse report is being dropped */
    /* the report of the latest TERM_KEYS_POINTER: its kind and button as host_pointer()
       gives them, x and y as the terminal sent them (cells from 1, or pixels) */
    host_pointer_event pointer;
};

/* pointer_wanted off: set it after the reset where the run asks for the pointer */
void term_keys_reset(term_keys &k, int intr, int susp);
int term_keys_space(const term_keys &k); /* bytes term_keys_add takes now */
void term_keys_add(term_keys &k, const uint8_t *s, int n);
/* the next read, or one of the TERM_KEYS_ values above; reads are taken, the rest are not */
int term_keys_next(term_keys &k);
/* a read is there, so term_keys_next returns it without any wait */
bool term_keys_ready(term_keys &k);
/* no byte came within TERM_ESC_MS of an unfinished sequence: its bytes read as typed; or
   within TERM_REPORT_MS of an unfinished mouse report: it is dropped */
void term_keys_expire(term_keys &k);

/* where the screen is shown in the terminal, for mouse reports */
struct term_place {
    bool pixels;        /* reports give pixels of the text area; else cells, from 1 */
    int origin;         /* what a pixel report gives the text area's first pixel */
    int cell_w, cell_h; /* a cell in pixels */
    int col0, row0;     /* the screen's top-left cell, from 0 */
    int scale;          /* terminal pixels to a screen pixel, either way */
};
/* the report's event at the screen pixel under it (for cells, under the cell's centre) */
host_pointer_event term_pointer_on_screen(host_pointer_event e, const term_place &at);
