// The host: window, keyboard and text console; the editor's only contact with the machine.
#pragma once
#include <cstdint>

struct host_rect {
    int l, t, r, b; /* inclusive screen corners */
};

bool host_open();  /* open the 640x480 window; false, with the reason on stderr, if none */
void host_close(); /* close the window */
/* show the screen in the palette's colours, 8 bits a component; only the listed rectangles
   changed since the last call */
void host_present(const uint8_t (*screen)[640], const uint8_t (*palette)[3], const host_rect *rects,
                  int nrects);
bool host_key_ready(); /* a key is already there: it needs no present before it is read */
int host_getch();      /* wait for one key and return what getch returns for it */

void host_clrscr();                      /* clear the text screen, only when stdout is a terminal */
void host_write(const char *s);          /* write to standard output and flush */
int host_getc();                         /* next byte of standard input, or -1 at its end */
void host_error(const char *s);          /* write one line to standard error */
[[noreturn]] void host_exit(int status); /* end the run: window closed, terminal as it was */
/* the run is ending (host_exit says so itself): a stop signal from now on neither ends it
   before its saves are done nor changes its status; while the window is still open, one
   ends a run that does not get it closed within a moment */
void host_ending();

/* Pointer input, only in a run with a glyph file: host_pointer_wanted, set before host_open,
   asks the room for it. A button press, a release, or a move while a button is held reaches
   getch as one HOST_POINTER read, in order with the keys; host_pointer() then says what it was. */
enum host_pointer_kind { HOST_PRESS = 1, HOST_MOVE, HOST_RELEASE };
struct host_pointer_event {
    int kind;   /* HOST_PRESS, HOST_MOVE or HOST_RELEASE */
    int button; /* 1 left, 2 middle, 3 right; for a move, the button held (left before right) */
    int x, y;   /* the screen pixel under the pointer; outside 0-639, 0-479 off the screen */
};
constexpr int HOST_POINTER = 0x100;                 /* a getch read no key gives */
extern bool host_pointer_wanted;                    /* the room should report the pointer */
host_pointer_event host_pointer();                  /* the event of the latest HOST_POINTER read */
void host_pointer_set(const host_pointer_event &e); /* rooms: the event getch now returns */

/* Set only by a run with a glyph file. host_exit calls the first once the window is closed,
   for the status to end with; the second, async-signal-safe, runs when a stop signal ends
   the run from inside its handler. */
extern int (*host_at_exit)(int status);
extern void (*volatile host_at_signal)();
