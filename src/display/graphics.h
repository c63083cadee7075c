// Graphics operations the editor draws with: a 640x480 screen of palette indices.
#pragma once
#include <cstdint>

constexpr int GFX_W = 640;
constexpr int GFX_H = 480;

// The screen and the palette (6-bit red, green, blue, handed to the host at 8 bits) it shows.
extern uint8_t gfx_screen[GFX_H][GFX_W]; /* palette index per pixel, [y][x] */
extern uint8_t gfx_palette[256][3];      /* 6-bit r, g, b per entry */

int installuserdriver(const char *name, int (*detect)());
void initgraph(int *driver, int *mode, const char *path);
void closegraph();
void cleardevice();
void setcolor(int c);
void setfillstyle(int pattern, int c);
void bar(int l, int t, int r, int b);
void rectangle(int l, int t, int r, int b);
void line(int x1, int y1, int x2, int y2);
void putpixel(int x, int y, int c);
void outtextxy(int x, int y, const char *text);
void settextstyle(int font, int direction, int size);
void setusercharsize(int multx, int divx, int multy, int divy);
void outportb(unsigned port, uint8_t value);

// Console services of the same platform.
int getch();
void clrscr();

// Helpers of this layer.
void gfx_reset();     /* back to the state before initgraph (tests) */
void gfx_present();   /* hand what changed since the last present to the host */
int gfx_color();      /* current drawing colour */
int gfx_fill_color(); /* current fill colour */
void gfx_default_palette(uint8_t (*palette)[3]); /* the mode's palette as initgraph sets it */
/* a run with a glyph file: the glyph's own colours, 8 bits a component, for indices 0..n-1,
   as the cells, the preview, the swatches and the sample box show them */
void gfx_glyph_palette(const uint8_t (*rgb)[3], int n);
/* bar and putpixel draw in the screen's own colours while on, even in the glyph's places
   (the cursor mark); lines and text always do */
void gfx_own_colours(bool on);

// For a loop that draws over many rows at once (the whole-glyph fill): its rows marked as
// drawn on once, then bar and putpixel that leave the marking to that call.
void gfx_mark_rows(int t, int b); /* rows t..b drawn on: the next present compares them */
void gfx_marked_bar(int l, int t, int r, int b); /* bar on rows already marked */
void gfx_marked_putpixel(int x, int y, int c);   /* putpixel on a row already marked */
