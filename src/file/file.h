// The glyph file, undo and the command line: all of it only when the command line asks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The command line (file_cli.cpp).
extern const char *file_name;            /* FILE as given, or null when there is none */
extern int file_size_x, file_size_y;     /* --size, or 0 */
extern const char *file_palette_name;    /* --palette's PALFILE, or null */
int file_options(int argc, char **argv); /* -1 to run, else the status to end with at once */
std::string file_quoted(const char *s);  /* 's' for an error line, escaped as the line is */

// PNG reading and writing with libpng (file_png.cpp).
extern uint8_t file_rgb[256][3];        /* the screen's palette, 8 bits a component */
extern uint8_t file_colours[256][3];    /* the glyph's own palette, as a save writes its PLTE */
extern int file_colours_n;              /* its entries, 1 to 256 */
extern uint8_t file_alpha[256];         /* its tRNS, an alpha per entry */
extern int file_alpha_n;                /* its length, 0 for none */
extern bool file_own_colours;           /* the palette is the picture's, not file_rgb */
extern uint8_t file_pixels[100][100];   /* the picture read, [x][y] palette indices */
extern int file_width, file_height;     /* its size */
extern int file_background;             /* its bKGD as a palette index, 0 without one */
extern long file_recoloured;            /* its pixels that took another colour */
extern size_t file_png_used;            /* its bytes handed to libpng until the image was whole */
constexpr size_t FILE_PNG_PIECE = 4096; /* ... a piece at a time */
void file_screen_palette();             /* file_rgb as start() leaves the screen's palette,
                                           and the glyph's palette the same */
/* reads a PNG into file_pixels; null, or why it cannot be a glyph */
const char *file_read_png(const uint8_t *data, size_t size);
/* a PNG's PLTE, or without one its first row's colours in order; null, or why not */
const char *file_read_palette_png(const uint8_t *data, size_t size, uint8_t (*rgb)[3], int *n);
/* the glyph and background as an 8-bit indexed PNG; its length, 0 if it did not fit in cap */
size_t file_write_png(uint8_t *out, size_t cap);

// --palette (file_palette.cpp).
bool file_use_palette(); /* PALFILE's colours the glyph's; false, refused on stderr, if not */

// Saving (file_save.cpp).
bool file_open();        /* checks and reads FILE; false, refused on stderr, if it cannot */
bool file_loaded();      /* FILE existed and its picture is in file_pixels */
void file_begin();       /* the glyph is on screen: what FILE holds now, the exit hooks set */
bool file_changed();     /* the glyph or background differs from what FILE holds */
void file_ready();       /* before a wait for a key: the signal save's PNG made current */
void file_save_key();    /* Ctrl+S */
int file_quit();         /* q: FILE saved if it must be; the status to end with */
void file_report();      /* the save messages, once the screen is closed */
void file_signal_save(); /* async-signal-safe: unsaved changes to a new FILE.save(.N) */
void file_reset();       /* all of it back to no FILE (tests) */

// The original of a FILE that took other colours (file_backup.cpp).
void file_original(const uint8_t *data, size_t size); /* FILE's bytes, to keep at the first save */
/* before FILE is first replaced: its original made new as FILE~ (or FILE.~N~), the line to
   say so in note; "" when kept or when none is needed, else why it could not be */
std::string file_keep_original(const std::string &target, std::string &note);
void file_original_reset();

// Undo (undo.cpp).
constexpr long UNDO_RECORDS = 1 << 20; /* the journal: a step takes 1 + 1 per pixel changed */
void undo_start();                     /* the glyph as it is now: the journal's start */
void undo_note();                      /* after each key: what it changed becomes one step */
void undo_back();                      /* u */
void undo_forward();                   /* Ctrl+R */
void undo_reset();

// The run's own keys and pointer (file_input.cpp).
void file_input_hooks(); /* the editor's hooks for them set */
void file_input_reset();

int file_main(int argc, char **argv); /* a run with a command line (file_run.cpp) */
/* where the glyph's own colours go for the screen: gfx_glyph_palette (tests look in) */
extern void (*file_show_colours)(const uint8_t (*rgb)[3], int n);
void file_mark(); /* FILE's name marked while the glyph is not saved */
