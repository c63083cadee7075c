// The seam: what a run with a command line adds to the editor, through hooks null without one.
#pragma once

int file_main(int argc, char **argv); /* a run with a command line: the glyph file's layer */

/* before getch waits for a key: the signal save's PNG made current */
extern void (*hook_before_wait)();
/* a read of the editing loop, before its command: what is the run's own (the pointer, the
   keys that move, i, u, Ctrl+R, Ctrl+S) done, the cursor perhaps moved; the key the loop then
   acts on, 0 for none */
extern int (*hook_key)(int read, int *x, int *y);
/* after each read of the editing loop: undo's step, the unsaved mark */
extern void (*hook_after_key)();
/* a read of the picker, its frame at (x, y): the key the picker then acts on, PICK_CANCEL to
   leave it with nothing changed; a swatch chosen by the pointer moves the frame first */
extern int (*hook_picker_key)(int read, int *x, int *y);
constexpr int PICK_CANCEL = -1;
/* the run's own state back to none (tests): called, then every hook cleared, by state_reset */
extern void (*hook_reset)();
