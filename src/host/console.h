// The text console and the end of a run, as the rooms share them.
#pragma once

/* Ends a prompt line left hanging and throws away what was typed into the terminal,
   then runs the open room's own restore. Async-signal-safe: signal handlers call it. */
void console_hand_back();

/* The open room's async-signal-safe restore of the terminal (modes, screen), or null. */
extern void (*volatile console_room_restore)();

/* Stop signals: SIGINT, SIGTERM and SIGHUP, unless they were ignored at start.
   Without an open room they end the program at once, the terminal handed back, by the
   signal's own action. While a room is open they are recorded and make signals_fd()
   readable, so the room's wait ends the run through host_exit with 128 + the signal;
   a room that does not get there within a moment (blocked on a server that does not
   answer) is ended from the handler, the terminal handed back all the same. */
void signals_room(bool open); /* a room opened or closed */
int signals_fd();             /* readable once a stop signal came; poll it with the room's own */
int signals_pending();        /* the stop signal that came, or 0 */
[[noreturn]] void signals_exit(); /* ends the run for the pending signal: host_exit(128 + it) */
/* the room is closed (host_close): in a run that is ending (host_ending, host_exit) stop
   signals are held from here to its end, the grace alarm disarmed */
void signals_closed();
