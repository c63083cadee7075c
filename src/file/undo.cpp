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
constexpr int UNDO_CAP = 1 << 20; /* records, 4 MiB: at least 104 clears of 100 x 100 */
constexpr int STEP_MAX = 1 + 100 * 100;

static undo_record journal[UNDO_CAP];
static int top;                  /* records before top are done; journal[0] heads a step */
static int end;                  /* records from top to end are undone, ready to redo */
static bool on;                  /* a FILE is given */
static uint8_t shadow[100][100]; /* the glyph as the journal leaves it */
static uint8_t shadow_background;

void undo_reset() {
    top = end = 0;
    on = false;
}

void undo_start() {
    undo_reset();
    on = true;
    std::memcpy(shadow, font_size, sizeof shadow);
    shadow_background = background_color;
}

static bool unchanged() {
    if (background_color != shadow_background) return false;
    for (int x = 0; x < font_sizeX; x++)
        if (std::memcmp(font_size[x], shadow[x], size_t(font_sizeY)) != 0) return false;
    return true;
}

// Room for one more step: the oldest steps go, as few as give it.
static void make_room() {
    if (top + STEP_MAX <= UNDO_CAP) return;
    int from = top + STEP_MAX - UNDO_CAP;
    while (from < top && journal[from].pos != STEP) from++;
    std::memmove(journal, journal + from, size_t(top - from) * sizeof journal[0]);
    top -= from;
}

void undo_note() {
    if (!on || unchanged()) return;
    make_room();
    end = top; /* a new change ends what could be redone */
    journal[end++] = {STEP, shadow_background, background_color};
    for (int x = 0; x < font_sizeX; x++)
        for (int y = 0; y < font_sizeY; y++)
            if (font_size[x][y] != shadow[x][y])
                journal[end++] = {uint16_t(x * 100 + y), shadow[x][y], font_size[x][y]};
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
    if (!on || top == 0) return;
    int head = top - 1;
    while (journal[head].pos != STEP) head--;
    for (int i = top - 1; i > head; i--) show_pixel(journal[i].pos, journal[i].was);
    show_background(journal[head].was);
    top = head;
}

void undo_forward() {
    if (!on || top == end) return;
    int head = top++;
    for (; top < end && journal[top].pos != STEP; top++)
        show_pixel(journal[top].pos, journal[top].now);
    show_background(journal[head].now);
}
