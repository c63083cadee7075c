// Undo and redo with a FILE: a journal of the pixels each key changed, not copies.
#include <cstring>

#include "core/state.h"
#include "display/display.h"
#include "display/graphics.h"
#include "file/file.h"

// One pixel's change, or with pos STEP the head of a step and its background change.
struct undo_record {
    uint16_t pos; /* x * 100 + y */
    uint8_t was, now;
};
constexpr uint16_t STEP = 0xFFFF;
static_assert((UNDO_RECORDS & (UNDO_RECORDS - 1)) == 0, "the ring's index is a mask");

// A ring: record n is journal[n % UNDO_RECORDS]. The counters only grow (until a reset), so
// dropping the oldest step moves nothing.
static undo_record journal[UNDO_RECORDS];
static long first;               /* the head of the oldest step kept */
static long top;                 /* records from first to top are done */
static long end;                 /* records from top to end are undone, ready to redo */
static bool on;                  /* a FILE is given */
static uint8_t shadow[100][100]; /* the glyph as the journal leaves it */
static uint8_t shadow_background;

static undo_record &at(long n) {
    return journal[n & (UNDO_RECORDS - 1)];
}

void undo_reset() {
    first = top = end = 0;
    on = false;
}

void undo_start() {
    undo_reset();
    on = true;
    std::memcpy(shadow, font_size, sizeof shadow);
    shadow_background = background_color;
}

// The records a step for the latest key takes: its head and a record per changed pixel; 0
// when nothing changed.
static long step_size() {
    long n = 0;
    for (int x = 0; x < font_sizeX; x++)
        for (int y = 0; y < font_sizeY; y++) n += font_size[x][y] != shadow[x][y];
    return n || background_color != shadow_background ? n + 1 : 0;
}

// Room for a step of n records: the oldest steps go, whole, as few as give it. Each record
// is passed over once when it goes, so a full journal costs a step no more than an empty one.
static void make_room(long n) {
    while (top - first + n > UNDO_RECORDS) {
        first++;
        while (first < top && at(first).pos != STEP) first++;
    }
}

void undo_note() {
    if (!on) return;
    long n = step_size();
    if (n == 0) return;
    end = top; /* a new change ends what could be redone */
    make_room(n);
    at(end++) = {STEP, shadow_background, background_color};
    for (int x = 0; x < font_sizeX; x++)
        for (int y = 0; y < font_sizeY; y++)
            if (font_size[x][y] != shadow[x][y])
                at(end++) = {uint16_t(x * 100 + y), shadow[x][y], font_size[x][y]};
    top = end;
    std::memcpy(shadow, font_size, sizeof shadow);
    shadow_background = background_color;
}

static void show_pixel(int pos, uint8_t c) {
    int x = pos / 100, y = pos % 100;
    font_size[x][y] = shadow[x][y] = c;
    before_pixelput(x, y);
    layout_put(x, y);
}

static void show_background(uint8_t c) {
    if (c == background_color) return;
    background_color = shadow_background = c;
    setfillstyle(1, 0);
    setcolor(255);
    bar(348, 467, 370, 473);
    int_put(background_color, 348, 467);
}

void undo_back() {
    if (!on || top == first) return;
    long head = top - 1;
    while (at(head).pos != STEP) head--;
    for (long i = top - 1; i > head; i--) show_pixel(at(i).pos, at(i).was);
    show_background(at(head).was);
    top = head;
}

void undo_forward() {
    if (!on || top == end) return;
    long head = top++;
    for (; top < end && at(top).pos != STEP; top++) show_pixel(at(top).pos, at(top).now);
    show_background(at(head).now);
}
