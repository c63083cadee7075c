// The random-key soak: whole runs through main, each key drawn while the editor waits for it,
// and before every key a check of the editor state and of every pixel of the screen.
#include "editing/soak.h"

#include <cstring>
#include <string>

#include "core/state.h"
#include "display/fonts.h"
#include "display/graphics.h"
#include "host/script.h"

int tessaglyph_main(int argc = 1, char **argv = nullptr); /* main, as the tests link it */

namespace {

// Thrown from the wait hook when an invariant breaks; ends the session.
struct soak_fault {
    std::string what;
};

// splitmix64: the same keys from the same seed on every machine.
uint64_t rng_state;

uint64_t rng_next() {
    uint64_t z = (rng_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int below(int n) {
    return int(rng_next() % uint64_t(n));
}

enum soak_mode { EDITING, PICK_DRAWING, PICK_BACKGROUND };

// What the screen must show, followed from the keys handed out.
struct soak_model {
    int w, h;
    soak_mode mode;
    int cx, cy;     /* cursor */
    int fx, fy;     /* picker frame */
    int pick_keys;  /* keys read since the picker opened */
    int sample;     /* colour of the sample box, 0 until a picker key */
    uint8_t choice; /* drawing colour */
    uint8_t before; /* former drawing colour */
    uint8_t back;   /* background colour */
    bool quit;      /* q was handed out to the editing loop */
    uint8_t glyph[100][100];
};

soak_model m;
constexpr int MAX_FAULTS = 100; /* a fault at every start would otherwise never end the soak */

// The screen as it must be: as screen_make left it at the first wait, with the cells,
// preview pixels, readouts, selection frame and sample box painted from the model.
uint8_t expect[GFX_H][GFX_W];
uint8_t expect_palette[256][3];
int shown[100][100]; /* the colour expect holds in each cell, -1 before the first paint */
int frame_x = -1, frame_y;
bool first_wait;
long total_keys, target_keys, session_left, session_keys;
int pending = -1; /* second read of an extended key, -1 if none */
int recent[16];   /* last reads, for the report */
soak_tamper tamper;
soak_result *counts;

// The six readout boxes that change while editing: left, top.
const int readout_boxes[6][2] = {{484, 404}, {484, 414}, {316, 437},
                                 {260, 447}, {252, 457}, {348, 467}};
const char *const readout_names[6] = {"cursor column",  "cursor row",    "cursor colour",
                                      "drawing colour", "former colour", "background colour"};

[[noreturn]] void fail(const std::string &what) {
    throw soak_fault{what};
}

std::string at(int x, int y) {
    return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

std::string num(int n) {
    return std::to_string(n);
}

void paint(int l, int t, int r, int b, int c) {
    for (int y = t; y <= b; y++) std::memset(&expect[y][l], c, r - l + 1);
}

// A number in the 8x8 font in colour 255 on 0, kept inside its 23 x 7 box.
void paint_readout(int l, int t, int value) {
    paint(l, t, l + 22, t + 6, 0);
    std::string text = num(value);
    for (size_t n = 0; n < text.size(); n++)
        for (int row = 0; row < 7; row++)
            for (int col = 0; col < 8 && 8 * int(n) + col < 23; col++)
                if (font8x8[text[n] - 32][row] & (0x80 >> col))
                    expect[t + row][l + 8 * n + col] = 255;
}

void paint_frame(int x, int y, int c) {
    int l = 8 * x, t = 201 + 11 * y;
    paint(l, t, l + 8, t, c);
    paint(l, t + 11, l + 8, t + 11, c);
    paint(l, t, l, t + 11, c);
    paint(l + 8, t, l + 8, t + 11, c);
}

bool picking() {
    return m.mode != EDITING;
}

int frame_colour() {
    return m.fx * 16 + m.fy;
}

// What each readout must show now; while the picker is open, the drawing colour or (after
// its first key) the background colour readout follows the frame.
void readout_values(int *v) {
    v[0] = m.cx + 1;
    v[1] = m.cy + 1;
    v[2] = m.glyph[m.cx][m.cy];
    v[3] = m.mode == PICK_DRAWING ? frame_colour() : m.choice;
    v[4] = m.before;
    v[5] = m.mode == PICK_BACKGROUND && m.pick_keys > 0 ? frame_colour() : m.back;
}

// Brings expect up to the model: only cells whose colour changed are painted again.
void paint_expected() {
    for (int x = 0; x < m.w; x++)
        for (int y = 0; y < m.h; y++) {
            int want = x == m.cx && y == m.cy ? 253 : m.glyph[x][y];
            expect[2 + y][534 + x] = m.glyph[x][y];
            if (shown[x][y] == want) continue;
            paint(131 + 4 * x, 1 + 4 * y, 133 + 4 * x, 3 + 4 * y, want);
            shown[x][y] = want;
        }
    int v[6];
    readout_values(v);
    for (int i = 0; i < 6; i++) paint_readout(readout_boxes[i][0], readout_boxes[i][1], v[i]);
    if (frame_x >= 0) paint_frame(frame_x, frame_y, 255);
    frame_x = -1;
    if (picking()) paint_frame(frame_x = m.fx, frame_y = m.fy, 1);
    paint(2, 381, 126, 402, m.sample);
}

// Marks the glyph matrix outside the glyph, so a stray write there shows.
void plant_sentinel() {
    for (int x = 0; x < 100; x++)
        for (int y = 0; y < 100; y++)
            if (x >= m.w || y >= m.h) font_size[x][y] = m.glyph[x][y] = uint8_t(x * 7 + y * 13 + 1);
}

// The swatch lines as screen_make leaves them: all 255.
void check_swatch_lines() {
    for (int k = 0; k <= 16; k++) {
        for (int x = 0; x <= 128; x++)
            if (expect[201 + 11 * k][x] != 255) fail("swatch line pixel " + at(x, 201 + 11 * k));
        for (int y = 201; y <= 377; y++)
            if (expect[y][8 * k] != 255) fail("swatch line pixel " + at(8 * k, y));
    }
}

void check_state() {
    if (font_sizeX != m.w || font_sizeY != m.h)
        fail("glyph size is " + num(font_sizeX) + " x " + num(font_sizeY));
    if (choice_color != m.choice)
        fail("choice_color " + num(choice_color) + ", expected " + num(m.choice));
    if (before_color != m.before)
        fail("before_color " + num(before_color) + ", expected " + num(m.before));
    if (background_color != m.back)
        fail("background_color " + num(background_color) + ", expected " + num(m.back));
    for (int c = 0; c < 16; c++)
        for (int r = 0; r < 16; r++)
            if (color_table[c][r] != c * 16 + r) fail("color_table changed at " + at(c, r));
    if (std::memcmp(font_size, m.glyph, sizeof font_size) == 0) return;
    for (int x = 0; x < 100; x++)
        for (int y = 0; y < 100; y++)
            if (font_size[x][y] != m.glyph[x][y])
                fail("font_size" + at(x, y) + " is " + num(font_size[x][y]) + ", expected " +
                     num(m.glyph[x][y]));
}

// Reads the number in a 23 x 7 readout box: digits of the 8x8 font in colour 255 from its
// left edge, nothing else. "?" when the box holds anything else.
std::string read_readout(int l, int t) {
    std::string text;
    bool ended = false;
    for (int n = 0; n < 3; n++) {
        int cols = n < 2 ? 8 : 7;
        uint8_t rows[7];
        for (int row = 0; row < 7; row++) {
            rows[row] = 0;
            for (int col = 0; col < cols; col++) {
                int p = gfx_screen[t + row][l + 8 * n + col];
                if (p != 0 && p != 255) return "?";
                if (p) rows[row] |= uint8_t(0x80 >> col);
            }
        }
        bool blank = true;
        for (uint8_t r : rows) blank = blank && r == 0;
        if (blank) {
            ended = true;
            continue;
        }
        if (ended) return "?";
        char found = 0;
        uint8_t keep = n < 2 ? 0xFF : 0xFE;
        for (char d = '0'; d <= '9' && !found; d++) {
            bool same = true;
            for (int row = 0; row < 7; row++)
                same = same && (font8x8[d - 32][row] & keep) == rows[row];
            if (same) found = d;
        }
        if (!found) return "?";
        text += found;
    }
    return text;
}

bool inside(int x, int y, int l, int t, int r, int b) {
    return x >= l && x <= r && y >= t && y <= b;
}

// Where the screen shows a mark instead, for the report.
std::string marks() {
    std::string found;
    for (int x = 0; x < m.w; x++)
        for (int y = 0; y < m.h; y++)
            if (gfx_screen[2 + 4 * y][132 + 4 * x] == 253 && m.glyph[x][y] != 253)
                found += " " + at(x, y);
    return found.empty() ? "" : "; marks at" + found;
}

// Says what is wrong at a pixel that differs from the expected screen.
[[noreturn]] void fail_at(int x, int y) {
    int got = gfx_screen[y][x], want = expect[y][x];
    int v[6];
    readout_values(v);
    for (int i = 0; i < 6; i++) {
        int l = readout_boxes[i][0], t = readout_boxes[i][1];
        if (inside(x, y, l, t, l + 22, t + 6))
            fail(std::string(readout_names[i]) + " readout shows \"" + read_readout(l, t) +
                 "\", expected " + num(v[i]));
    }
    int gx = (x - 131) / 4, gy = (y - 1) / 4;
    if (x >= 131 && y >= 1 && (x - 131) % 4 < 3 && (y - 1) % 4 < 3 && gx < m.w && gy < m.h) {
        if (want == 253 && gx == m.cx && gy == m.cy)
            fail("no cursor mark at " + at(gx, gy) + marks());
        if (got == 253) fail("cursor mark at " + at(gx, gy) + ", cursor at " + at(m.cx, m.cy));
        fail("cell " + at(gx, gy) + " shows " + num(got) + ", stored " + num(want));
    }
    if (inside(x, y, 534, 2, 533 + m.w, 1 + m.h))
        fail("preview pixel of " + at(x - 534, y - 2) + " is " + num(got) + ", stored " +
             num(want));
    if (inside(x, y, 0, 201, 128, 377) && (x % 8 == 0 || (y - 201) % 11 == 0))
        fail("swatch line pixel " + at(x, y) + " is " + num(got) + ", expected " + num(want));
    if (inside(x, y, 2, 381, 126, 402))
        fail("sample box pixel " + at(x, y) + " is " + num(got) + ", expected " + num(want));
    fail("pixel " + at(x, y) + " outside every region changed from " + num(want) + " to " +
         num(got));
}

void check_screen() {
    if (std::memcmp(gfx_palette, expect_palette, sizeof expect_palette) != 0)
        fail("the palette changed");
    paint_expected();
    if (std::memcmp(gfx_screen, expect, sizeof expect) == 0) return;
    for (int y = 0; y < GFX_H; y++)
        for (int x = 0; x < GFX_W; x++)
            if (gfx_screen[y][x] != expect[y][x]) fail_at(x, y);
}

void check_all() {
    if (m.cx < 0 || m.cx >= m.w || m.cy < 0 || m.cy >= m.h) fail("cursor left the glyph");
    check_state();
    check_screen();
}

// Extended codes of real keys: arrows, Home, End, Page Up/Down, Insert, Delete, F1-F12,
// Alt+D (32, acts as a put) and 113 (acts as q).
const int extended_codes[] = {72, 80, 75, 77, 71, 79, 73, 81, 82,  83,  59, 60,
                              61, 62, 63, 64, 65, 66, 67, 68, 133, 134, 32, 113};

int extended_code() {
    if (below(2)) return extended_codes[below(int(sizeof extended_codes / sizeof(int)))];
    return below(256);
}

// In the editing loop q ends the run, so it comes only from the rare draw below.
int no_q(int k) {
    while (k == 'q') k = below(256);
    return k;
}

// In the editing loop: mostly moves and puts, now and then a pick, a clear, a stray byte;
// about one key in 4000 quits, as q or as an extended 113.
int editing_key() {
    if (below(4000) == 0) {
        if (session_left < 2 || below(2)) return 'q';
        pending = 'q';
        return 0;
    }
    int r = below(1000);
    if (r < 450) return "12346789"[r % 8];
    if (r < 550) return ' ';
    if (r < 600) return 'e';
    if (r < 612) return 'd';
    if (r < 642) return 'c';
    if (r < 654) return 'p';
    if (r < 714 && session_left >= 2) {
        pending = no_q(extended_code());
        return 0;
    }
    return no_q(below(256));
}

// In the picker: mostly frame moves, a space now and then to confirm.
int picker_key() {
    int r = below(1000);
    if (r < 720) return "2468"[r % 4];
    if (r < 790) return ' ';
    if (r < 840 && session_left >= 2) {
        pending = extended_code();
        return 0;
    }
    return below(256);
}

int next_key() {
    if (pending >= 0) {
        int k = pending;
        pending = -1;
        return k;
    }
    return picking() ? picker_key() : editing_key();
}

void fill_glyph(uint8_t c) {
    for (int x = 0; x < m.w; x++)
        for (int y = 0; y < m.h; y++) m.glyph[x][y] = c;
}

void follow_editing(int k) {
    static const int step[10][2] = {{0, 0}, {-1, 1}, {0, 1},   {1, 1},  {-1, 0},
                                    {0, 0}, {1, 0},  {-1, -1}, {0, -1}, {1, -1}};
    if (k >= '1' && k <= '9' && k != '5') {
        int nx = m.cx + step[k - '0'][0], ny = m.cy + step[k - '0'][1];
        if (nx >= 0 && nx < m.w && ny >= 0 && ny < m.h) m.cx = nx, m.cy = ny;
        return;
    }
    if (k == ' ') m.glyph[m.cx][m.cy] = m.choice;
    if (k == 'e') m.glyph[m.cx][m.cy] = m.back;
    if (k == 'd') {
        fill_glyph(m.back);
        counts->clears++;
    }
    if (k == 'q') m.quit = true;
    if (k != 'c' && k != 'p') return;
    m.mode = k == 'c' ? PICK_DRAWING : PICK_BACKGROUND;
    if (k == 'c') m.before = m.choice;
    m.fx = m.choice / 16, m.fy = m.choice % 16;
    m.pick_keys = 0;
}

void follow_picker(int k) {
    if (k == '8' && m.fy > 0) m.fy--;
    if (k == '2' && m.fy < 15) m.fy++;
    if (k == '4' && m.fx > 0) m.fx--;
    if (k == '6' && m.fx < 15) m.fx++;
    m.pick_keys++;
    m.sample = m.fx * 16 + m.fy;
    if (k != ' ') return;
    counts->picks++;
    if (m.mode == PICK_DRAWING) {
        m.choice = uint8_t(m.sample);
    } else {
        m.back = uint8_t(m.sample);
        fill_glyph(m.back);
    }
    m.mode = EDITING;
}

// The editor waits for a key: check everything, then hand out the next one.
void on_wait() {
    if (m.quit) fail("the editing loop read a key after q");
    if (first_wait) {
        std::memcpy(expect, gfx_screen, sizeof expect);
        std::memcpy(expect_palette, gfx_palette, sizeof expect_palette);
        std::memset(shown, -1, sizeof shown);
        frame_x = -1;
        plant_sentinel();
        check_swatch_lines();
        first_wait = false;
    }
    if (tamper) tamper(total_keys);
    check_all();
    if (session_left == 0) return; /* no key: the run ends as the close button ends it */
    int k = next_key();
    if (picking())
        follow_picker(k);
    else
        follow_editing(k);
    script_key(k);
    recent[session_keys % 16] = k;
    session_keys++, total_keys++, session_left--;
}

std::string recent_keys() {
    std::string s;
    long from = session_keys > 16 ? session_keys - 16 : 0;
    for (long i = from; i < session_keys; i++) s += " " + std::to_string(recent[i % 16]);
    return s;
}

void start_session(int n, int w, int h) {
    state_reset();
    gfx_reset();
    script_reset();
    std::string sizes = std::to_string(w) + (n % 2 ? " " : "\n") + std::to_string(h) + "\n";
    script_stdin(sizes);
    script_on_wait = on_wait;
    std::memset(&m, 0, sizeof m);
    m.w = w, m.h = h;
    first_wait = true;
    pending = -1;
    session_keys = 0;
    long left = target_keys - total_keys, budget = 100 + below(5900);
    session_left = budget < left ? budget : left;
}

// The four extreme sizes first, then a mix of extreme, small and any sizes.
void pick_size(int n, int *w, int *h) {
    static const int extreme[4][2] = {{1, 1}, {1, 100}, {100, 1}, {100, 100}};
    int r = below(10);
    if (n < 4 || r < 2) {
        const int *e = extreme[n < 4 ? n : below(4)];
        *w = e[0], *h = e[1];
    } else if (r < 5) {
        *w = 1 + below(10), *h = 1 + below(10);
    } else {
        *w = 1 + below(100), *h = 1 + below(100);
    }
}

// One whole run; returns what went wrong, or an empty string.
std::string run_session() {
    try {
        int status = tessaglyph_main();
        if (!m.quit) return "the run returned without q";
        if (status != 0) return "the run returned " + std::to_string(status);
        if (script_window_open()) return "the window stayed open after q";
        check_all(); /* what q left: the readouts refreshed, nothing else */
    } catch (const script_end &e) {
        if (e.status != 0) return "the run ended with status " + std::to_string(e.status);
        if (m.quit) return "the run ended without returning after q";
    } catch (const soak_fault &f) {
        return f.what;
    }
    return "";
}

} // namespace

soak_result soak_run(uint64_t seed, long keys, soak_tamper t) {
    soak_result result;
    counts = &result;
    rng_state = seed;
    total_keys = 0;
    target_keys = keys;
    tamper = t;
    for (int n = 0; total_keys < target_keys && result.faults < MAX_FAULTS; n++) {
        int w, h;
        pick_size(n, &w, &h);
        start_session(n, w, h);
        std::string fault = run_session();
        result.sessions++;
        result.quits += m.quit;
        if (fault.empty()) continue;
        result.faults++;
        if (result.report.size() < 10)
            result.report.push_back(
                "seed " + std::to_string(seed) + ", session " + std::to_string(n) + " (" +
                std::to_string(w) + " x " + std::to_string(h) + "), after read " +
                std::to_string(session_keys) + ": " + fault + "; last reads:" + recent_keys());
    }
    script_reset();
    result.keys = total_keys;
    return result;
}
