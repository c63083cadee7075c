// The editor's screen as the end-to-end tests expect to see it in a grab.
#include "screen.h"

#include <gtest/gtest.h>
#include <utility>

// Spells out the expected screen as fixed coordinates and colours and compares a grab with it,
// pixel by pixel. The drawing checks assert nothing themselves: they pass each expectation to the
// caller's Look, which collects mismatches from one Shot, so a test has to read wrong()
// afterwards. Look words only the first eight mismatches, so the order of the checks decides which
// get reported. start_screen builds on colour and glyph_is, while title_shown reads the Shot
// directly and returns its own message.
Rgb colour(int index) {
    static const struct {
        int index;
        Rgb rgb;
    } known[] = {
        {0, six(0, 0, 0)},      {1, six(0, 0, 42)},     {4, six(42, 0, 0)},
        {15, six(63, 63, 63)},  {16, six(0, 0, 0)},     {32, six(0, 0, 63)},
        {33, six(16, 0, 63)},   {34, six(31, 0, 63)},   {35, six(47, 0, 63)},
        {36, six(63, 0, 63)},   {37, six(63, 0, 47)},   {38, six(63, 0, 31)},
        {39, six(63, 0, 16)},   {40, six(63, 0, 0)},    {41, six(63, 16, 0)},
        {42, six(63, 31, 0)},   {43, six(63, 47, 0)},   {44, six(63, 63, 0)},
        {48, six(0, 63, 0)},    {253, six(31, 31, 63)}, {254, six(40, 40, 40)},
        {255, six(63, 63, 63)},
    };
    for (const auto &k : known)
        if (k.index == index) return k.rgb;
    // Not fatal: the test is marked failed but runs on with black, so an index used in a check
    // needs its row in the table.
    ADD_FAILURE() << "no expected colour for palette entry " << index;
    return {0, 0, 0};
}

// The whole glyph: every cell and preview pixel as the picture says, the cursor's cell marked.
void glyph_is(Look &l, int w, int h, const std::function<Rgb(int, int)> &picture, int cx, int cy) {
    for (int x = 0; x < w; x++)
        for (int y = 0; y < h; y++) {
            // The mark hides the picture's colour in the cursor's cell, so only the preview pixel
            // checks the glyph there.
            l.cell(x, y, x == cx && y == cy ? MARK : picture(x, y));
            l.preview(x, y, picture(x, y));
        }
}

// The editing screen as drawn at the start, for a glyph of w x h.
void start_screen(Look &l, int w, int h) {
    static const struct {
        int l, t, r, b;
    } boxes[] = {{0, 0, 128, 199},   {0, 379, 128, 404},   {0, 406, 128, 479},
                 {130, 0, 530, 400}, {130, 402, 530, 433}, {130, 435, 530, 479},
                 {532, 0, 635, 103}, {532, 105, 635, 479}};
    for (const auto &b : boxes) l.outline(b.l, b.t, b.r, b.b, WHITE, "box outline");
    // One pixel outside the preview, which starts at (534, 2): for w = 10 the pixels take columns
    // 534 to 543 and the frame stands at 533 and 544.
    l.outline(533, 1, 534 + w, 2 + h, WHITE, "preview frame");
    for (int k = 0; k <= 16; k++) {
        l.block(0, 201 + 11 * k, 128, 201 + 11 * k, WHITE, "swatch line");
        l.block(8 * k, 201, 8 * k, 377, WHITE, "swatch line");
    }
    // Entries run down the columns: 40 is column 2, row 8, so its inside is x 17 to 23, y 290 to
    // 299.
    for (int i : {0, 1, 4, 15, 32, 40, 44, 48, 253, 254, 255})
        l.block(8 * (i / 16) + 1, 202 + 11 * (i % 16), 8 * (i / 16) + 7, 211 + 11 * (i % 16),
                colour(i), "swatch " + std::to_string(i));
    /* every fifth grid line from the top-left in 255, the others in 254 */
    for (int k = 0; k <= w; k++)
        for (int y = 0; y <= 4 * h; y++)
            l.pixel(130 + 4 * k, y, k % 5 == 0 || (y % 20 == 0) ? WHITE : MINOR, "grid line");
    // Both loops visit the crossings and must expect the same colour there: 20 pixels are five
    // cells, so a crossing is white if either of its lines is a fifth one.
    for (int k = 0; k <= h; k++)
        for (int x = 130; x <= 130 + 4 * w; x++)
            l.pixel(x, 4 * k, k % 5 == 0 || ((x - 130) % 20 == 0) ? WHITE : MINOR, "grid line");
    glyph_is(
        l, w, h, [](int, int) { return BLACK; }, 0, 0);
    static const struct {
        int x, y;
        const char *text;
    } texts[] = {{35, 110, "Ver. 1.0"},
                 {40, 435, "NO USE"},
                 {132, 404, "Max X size ="},
                 {132, 414, "Max Y size ="},
                 {132, 424, "Tab = 1"},
                 {300, 404, "Current X coordinate = 1"},
                 {300, 414, "Current Y coordinate = 1"},
                 {300, 424, "File Name = NONAME.TSG"},
                 {132, 437, "Current cursor color ="},
                 {132, 447, "Current color ="},
                 {132, 457, "Before color ="},
                 {132, 467, "Current background color ="},
                 {350, 437, "File Name = NONAME.COL"}};
    for (const auto &t : texts) l.text(t.x, t.y, t.text);
    static const char *const help[] = {"8:Up",        "2:Down",   "4:Left",   "6:Right", "7:U & L",
                                       "9:U & R",     "1:D & L",  "3:D & R",  "c:Color", "d:Clear",
                                       "p:B-G Color", "e:Eraser", "Space:put"};
    // The count is written out, so it has to change with the list.
    for (int n = 0; n < 13; n++) l.text(534, 107 + 10 * n, help[n]);
    // Each readout starts one character after its label: 132 + 12 * 8 + 8 = 236.
    l.readout(236, 404, w, "width");
    l.readout(236, 414, h, "height");
    for (auto [x, y] : {std::pair{316, 437}, {260, 447}, {252, 457}, {348, 467}})
        l.readout(x, y, 0, "colour");
    l.block(2, 381, 126, 402, BLACK, "sample box before any pick");
}

// The edge of the old selection frame that the new one does not share is a swatch line again.
void left_behind(Look &l, int from, int to) {
    // From 32 to 33 the frame moves down one swatch: the old bottom edge is now the new top, and
    // only the old top, y = 201 for x 16 to 24, is checked. A diagonal step checks two edges, an
    // unchanged index none.
    int c = from / 16, r = from % 16, x = 8 * c, y = 201 + 11 * r;
    if (to / 16 > c) l.block(x, y, x, y + 11, WHITE, "old frame's left edge");
    if (to / 16 < c) l.block(x + 8, y, x + 8, y + 11, WHITE, "old frame's right edge");
    if (to % 16 > r) l.block(x, y, x + 8, y, WHITE, "old frame's top edge");
    if (to % 16 < r) l.block(x, y + 11, x + 8, y + 11, WHITE, "old frame's bottom edge");
}

// Enough of the stroked title to know it is there, inside the title box.
std::string title_shown(const Shot &s) {
    int lit = 0;
    // Starts inside the box's outline, whose white pixels would count as lit, and stops above the
    // version text at y = 110.
    for (int y = 1; y < 105; y++)
        for (int x = 1; x < 128; x++) lit += s.at(x, y) == WHITE;
    return lit > 150 ? "" : "title: only " + std::to_string(lit) + " lit pixels\n";
}

std::vector<std::string> keysyms(const std::string &typed) {
    std::vector<std::string> k;
    // A letter or digit is its own keysym name, but a space needs the word: "5 c" gives "5",
    // "space", "c".
    for (char c : typed) k.push_back(c == ' ' ? "space" : std::string(1, c));
    return k;
}
