// The scripted host: keys and standard input come from queues, the screen stays in memory.
#include <array>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "host/escape.h"
#include "host/host.h"
#include "host/script.h"

// Implements the host interface in memory, so a run can be driven and checked without a window or
// terminal. The script_ functions queue keys, pointer events and standard input; the host_
// functions consume them and record frames, output and errors for the script_ getters to read
// back. All state is file-wide, so script_reset comes before each new script. A run ends by an
// exception, script_end, which carries the exit status.
bool script_open_fails;
int (*host_at_exit)(int);
void (*volatile host_at_signal)();
void (*script_on_wait)();

static std::deque<int> keys;
static std::deque<host_pointer_event> pointers; /* one for each HOST_POINTER in keys */
static std::string input;
static size_t input_pos;
static int input_reads;
static std::string output;
static std::string errors;
static int frames;
static std::vector<host_rect> presented;
static uint8_t window[480][640];   /* what the window shows: the rectangles presented */
static uint8_t window_rgb[256][3]; /* in the colours of the latest present */
static int clears;
static bool window_open;

// host_at_exit and host_at_signal keep their values across a reset.
void script_reset() {
    keys.clear();
    pointers.clear();
    host_pointer_wanted = false;
    host_pointer_set({});
    input.clear();
    input_pos = 0;
    input_reads = 0;
    output.clear();
    errors.clear();
    frames = clears = 0;
    presented.clear();
    std::memset(window, 0, sizeof window);
    std::memset(window_rgb, 0, sizeof window_rgb);
    window_open = false;
    script_open_fails = false;
    script_on_wait = nullptr;
}

void script_key(int code) {
    keys.push_back(code);
}

// Pushes to both queues together: host_getch pops one event for each HOST_POINTER it meets, so the
// two must stay in step.
void script_pointer(int kind, int button, int x, int y) {
    keys.push_back(HOST_POINTER);
    pointers.push_back({kind, button, x, y});
}

void script_keys(const char *s) {
    for (; *s; s++) keys.push_back(static_cast<unsigned char>(*s));
}

// Replaces any input still unread; the read count runs on.
void script_stdin(const std::string &data) {
    input = data;
    input_pos = 0;
}

const std::string &script_stdout() {
    return output;
}
int script_keys_left() {
    return int(keys.size());
}
int script_frames() {
    return frames;
}
int script_clears() {
    return clears;
}
bool script_window_open() {
    return window_open;
}

bool host_open() {
    if (script_open_fails) return false;
    window_open = true;
    return true;
}

void host_close() {
    window_open = false;
}

void host_present(const uint8_t (*screen)[640], const uint8_t (*palette)[3], const host_rect *rects,
                  int n) {
    frames++;
    presented.assign(rects, rects + n);
    for (int i = 0; i < n; i++)
        for (int y = rects[i].t; y <= rects[i].b; y++)
            std::memcpy(&window[y][rects[i].l], &screen[y][rects[i].l],
                        size_t(rects[i].r - rects[i].l + 1));
    // The whole palette is taken even with no rectangles, so a palette change recolours pixels
    // presented earlier.
    std::memcpy(window_rgb, palette, sizeof window_rgb);
}

std::array<uint8_t, 3> script_shown(int x, int y) {
    const uint8_t *c = window_rgb[window[y][x]];
    return {c[0], c[1], c[2]};
}

const std::vector<host_rect> &script_rects() {
    return presented;
}

// Each scripted key is typed after the screen was shown.
bool host_key_ready() {
    return false;
}

// Out of keys, the run ends as the close button ends it, so a test never hangs.
int host_getch() {
    // Runs before the empty check, so the hook can still queue the key this call returns.
    if (script_on_wait) script_on_wait();
    if (keys.empty()) host_exit(0);
    int k = keys.front();
    keys.pop_front();
    if (k == HOST_POINTER) {
        host_pointer_set(pointers.front());
        pointers.pop_front();
    }
    return k;
}

void host_clrscr() {
    clears++;
}
void host_write(const char *s) {
    output += s;
}

void host_error(const char *s) {
    errors += host_escaped(s); /* as the real console writes it */
    errors += "\n";
}

const std::string &script_stderr() {
    return errors;
}

int script_stdin_reads() {
    return input_reads;
}

int host_getc() {
    // Reads at the end of input count too.
    input_reads++;
    if (input_pos >= input.size()) return -1;
    // Through unsigned char, byte 0xFF reads as 255 and stays distinct from the -1 at the end.
    return static_cast<unsigned char>(input[input_pos++]);
}

void host_ending() {}

[[noreturn]] void host_exit(int status) {
    // The window is marked closed before host_at_exit runs, and the status that hook returns
    // replaces the one passed in.
    window_open = false;
    if (host_at_exit) status = host_at_exit(status);
    throw script_end{status};
}
