// The glyph size prompt on the text console, read as a stream the way "%d" reads it.
#include <climits>

#include "core/state.h"
#include "display/graphics.h"
#include "host/host.h"

static int pushed = INT_MIN; /* one byte read ahead and given back, INT_MIN if none */

static int next_byte() {
    if (pushed == INT_MIN) return host_getc();
    int c = pushed;
    pushed = INT_MIN;
    return c;
}

static bool is_space(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
static bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

// Drops the rest of a line that held no number; true if the input ended first.
static bool discard_line() {
    int c;
    do c = next_byte();
    while (c != '\n' && c != -1);
    return c == -1;
}

[[noreturn]] static void no_more_input() {
    host_write("\n");
    host_error("tessaglyph: no glyph size given before the end of input");
    host_exit(1);
}

// Reads one number: skips white space, takes a sign and digits, and leaves the byte
// that ends it unread. Numbers of any length saturate far outside 1-100 rather than
// wrap. Returns false, with the rest of the line discarded, when no number is there.
static bool read_number(int *value) {
    int c;
    do c = next_byte();
    while (is_space(c));
    if (c == -1) no_more_input();
    bool negative = c == '-';
    if (c == '-' || c == '+') c = next_byte();
    if (!is_digit(c)) {
        if (c == -1 || (c != '\n' && discard_line())) no_more_input();
        return false;
    }
    int n = 0;
    for (; is_digit(c); c = next_byte())
        if (n < 100000) n = n * 10 + (c - '0');
    pushed = c;
    *value = negative ? -n : n;
    return true;
}

// Writes the prompt and reads the answer; a reply without a number leaves it unchanged.
static void ask(const char *prompt, int16_t *size) {
    do {
        host_write(prompt);
        int n;
        if (read_number(&n)) *size = int16_t(n > SHRT_MAX ? SHRT_MAX : n < SHRT_MIN ? SHRT_MIN : n);
    } while (*size < 1 || *size > 100);
}

void input_size() {
    pushed = INT_MIN;
    clrscr();
    ask("Font Size X(1 - 100) = ", &font_sizeX);
    ask("Font Size Y(1 - 100) = ", &font_sizeY);
}
