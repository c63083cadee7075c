// The scripted host for tests: keys and standard input from queues, no window.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

// Thrown by host_exit: the run ended, as the close button or q would end it.
struct script_end {
    int status;
};

void script_reset();             /* empty queues, window closed, counters zero */
void script_key(int code);       /* queue one getch read */
void script_keys(const char *s); /* queue each character of s as a read */
/* queue one pointer event (HOST_PRESS, HOST_MOVE, HOST_RELEASE) as a HOST_POINTER read */
void script_pointer(int kind, int button, int x, int y);
void script_stdin(const std::string &data); /* what standard input holds */
int script_stdin_reads();                   /* host_getc calls so far, end of input included */
const std::string &script_stdout();         /* all that was written to standard output */
const std::string &script_stderr();         /* all lines written to standard error */
int script_keys_left();
int script_frames();                          /* presents so far */
const std::vector<host_rect> &script_rects(); /* what the latest present said changed */
/* the colour, 8 bits a component, the window shows at screen pixel (x, y): the rectangles
   presented so far in the latest present's palette */
std::array<uint8_t, 3> script_shown(int x, int y);
int script_clears(); /* text screen clears so far */
bool script_window_open();
extern bool script_open_fails;   /* make host_open fail, as with no display */
extern void (*script_on_wait)(); /* called before each key is handed out */
