// Terminal keys: the CSI, SS3 and kitty keyboard forms, UTF-8 text and control bytes,
// decoded into the reads getch gives for the same keys in the window; and the terminal's
// mouse reports in SGR form, never read as keys.
#include "host/term/term_keys.h"

#include <cstring>

#include "host/pc_keys.h"

constexpr uint8_t ESC = 0x1b;
constexpr int MAX_SEQUENCE = 40; /* a longer CSI is no key: its Esc reads as typed */
constexpr int MAX_PARAMS = 4;
constexpr long MAX_POSITION = 100000; /* a mouse report's numbers are cut to this */
constexpr int MAX_STRING = 256;       /* a kitty graphics answer longer is none of ours */

/* kitty's code points for keypad keys and the navigation keys among them */
constexpr long KP_0 = 57399, KP_9 = 57408, KP_LEFT = 57417, KP_DELETE = 57426;

void term_keys_reset(term_keys &k, int intr, int susp) {
    k.head = k.tail = 0;
    k.nreads = k.next = 0;
    k.expired = false;
    k.intr = intr, k.susp = susp;
    k.pointer_wanted = false;
    k.skipping = false;
    k.pointer = {0, 0, 0, 0};
}

int term_keys_space(const term_keys &k) {
    return TERM_KEYS_BYTES - (k.tail - k.head);
}

void term_keys_add(term_keys &k, const uint8_t *s, int n) {
    if (n > term_keys_space(k)) n = term_keys_space(k);
    if (n <= 0) return;
    if (k.tail + n > TERM_KEYS_BYTES) {
        std::memmove(k.in, k.in + k.head, size_t(k.tail - k.head));
        k.tail -= k.head, k.head = 0;
    }
    std::memcpy(k.in + k.tail, s, size_t(n));
    k.tail += n;
}

// What one decoded key gives: up to two reads, or a mouse report.
struct key_out {
    int reads[2];
    int n;
    host_pointer_event pointer; /* of a TERM_KEYS_POINTER read */
    bool report;                /* not complete yet, and a mouse report: the longer wait */
    bool skip;                  /* an overlong mouse report: drop the rest of it too */
};

static void put(key_out &o, int read) {
    o.reads[o.n++] = read;
}

static void put_pc(key_out &o, pc_key key) {
    o.n = pc_key_reads(key, o.reads);
}

static bool letter(long c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Ctrl+letter, or the terminal's interrupt or suspend key when it sends that as a key.
static void put_ctrl(key_out &o, long c, const term_keys &k) {
    int code = pc_ctrl_code(int(c));
    if (code == k.intr) return put(o, TERM_KEYS_SIGINT);
    if (code == k.susp) return put(o, TERM_KEYS_SIGTSTP);
    put(o, code);
}

/* keypad keys by their kitty code points: the digits and signs as characters, the rest
   as navigation keys */
static bool keypad_key(key_out &o, long code) {
    static const char signs[] = "./*-+\r=,"; /* 57409 to 57416 */
    static const pc_key nav[] = {PC_LEFT,      PC_RIGHT, PC_UP,  PC_DOWN,   PC_PAGE_UP,
                                 PC_PAGE_DOWN, PC_HOME,  PC_END, PC_INSERT, PC_DELETE};
    if (code >= KP_0 && code <= KP_9) return put(o, int('0' + code - KP_0)), true;
    if (code > KP_9 && code < KP_LEFT) return put(o, signs[code - KP_9 - 1]), true;
    if (code >= KP_LEFT && code <= KP_DELETE) return put_pc(o, nav[code - KP_LEFT]), true;
    return false;
}

// A key given by its code point and modifiers (kitty's CSI u, xterm's CSI 27 ~).
static void unicode_key(key_out &o, long code, int mods, const term_keys &k) {
    bool alt = mods & 2, ctrl = mods & 4;
    if (keypad_key(o, code)) return;
    if (code == 27 || code == 13 || code == 9) return put(o, int(code));
    if (code == 127 || code == 8) return put(o, 8);
    if (letter(code) && alt) {
        o.n = pc_alt_reads(int(code), o.reads);
        return;
    }
    if (letter(code) && ctrl) return put_ctrl(o, code, k);
    if (alt || ctrl) return; /* as in the window: nothing for Alt or Ctrl with other keys */
    if ((code >= 32 && code < 127) || (code >= 160 && code < 256)) put(o, int(code));
}

static bool legacy_letter_key(key_out &o, uint8_t final) {
    switch (final) {
    case 'A':
        return put_pc(o, PC_UP), true;
    case 'B':
        return put_pc(o, PC_DOWN), true;
    case 'C':
        return put_pc(o, PC_RIGHT), true;
    case 'D':
        return put_pc(o, PC_LEFT), true;
    case 'H':
        return put_pc(o, PC_HOME), true;
    case 'F':
        return put_pc(o, PC_END), true;
    case 'P':
        return put_pc(o, PC_F1), true;
    case 'Q':
        return put_pc(o, PC_F2), true;
    case 'R':
        return put_pc(o, PC_F3), true;
    case 'S':
        return put_pc(o, PC_F4), true;
    }
    return false;
}

// CSI number ~ : the editing keys and function keys of the VT220 and its successors.
static void tilde_key(key_out &o, const long p[], int np, const term_keys &k) {
    static const struct {
        int number;
        pc_key key;
    } keys[] = {{1, PC_HOME},      {2, PC_INSERT}, {3, PC_DELETE}, {4, PC_END},  {5, PC_PAGE_UP},
                {6, PC_PAGE_DOWN}, {7, PC_HOME},   {8, PC_END},    {11, PC_F1},  {12, PC_F2},
                {13, PC_F3},       {14, PC_F4},    {15, PC_F5},    {17, PC_F6},  {18, PC_F7},
                {19, PC_F8},       {20, PC_F9},    {21, PC_F10},   {23, PC_F11}, {24, PC_F12}};
    if (p[0] == 27 && np >= 3) return unicode_key(o, p[2], int(p[1] - 1), k);
    for (const auto &key : keys)
        if (key.number == p[0]) return put_pc(o, key.key);
}

static bool param_byte(uint8_t c) {
    return c >= 0x30 && c <= 0x3f;
}

// The numbers of a mouse report's body "b;x;y" (xterm sends x and y below 1 for the
// pointer on its border, as "-1"); false if the body is not three such numbers.
static bool report_numbers(const uint8_t *s, int n, long v[3]) {
    int count = 0, i = 0;
    while (count < 3) {
        bool minus = i < n && s[i] == '-' && count > 0, digits = false;
        if (minus) i++;
        long x = 0;
        for (; i < n && s[i] >= '0' && s[i] <= '9'; i++, digits = true)
            if (x < MAX_POSITION) x = x * 10 + (s[i] - '0');
        if (!digits) return false;
        v[count++] = minus ? -x : x;
        if (count < 3 && (i >= n || s[i++] != ';')) return false;
    }
    return i == n;
}

// A report's button code as the pointer's event: press (M), release (m), or a move with
// a button held (32 added); false for the wheel, the extra buttons and a move with no
// button. Shift, Alt and Ctrl (4, 8, 16) change nothing.
static bool report_event(long b, uint8_t final, host_pointer_event &e) {
    if (b < 0 || (b & (64 | 128)) || (b & 3) == 3) return false;
    e.button = int(b & 3) + 1;
    e.kind = final == 'm' ? HOST_RELEASE : (b & 32) ? HOST_MOVE : HOST_PRESS;
    return true;
}

// ESC [ < b ; x ; y M or m: a mouse report in SGR form. Returns the bytes it takes, 0 if
// it is not complete yet (after the wait it is dropped). Whatever else follows ESC [ < is
// dropped whole, up to the byte that ends it: a final byte with it, a byte that belongs to
// no sequence without it (that byte reads on its own); an overlong one, with the rest of it.
static int mouse_report(const uint8_t *s, int n, bool expired, key_out &o, const term_keys &k) {
    int i = 3;
    for (; i < n && s[i] >= 0x20 && s[i] <= 0x3f; i++)
        if (i >= MAX_SEQUENCE) return o.skip = true, i;
    if (i >= n) {
        o.report = true;
        return expired ? i : 0;
    }
    uint8_t final = s[i];
    if (final < 0x40 || final > 0x7e) return i;
    long v[3];
    bool sgr = final == 'M' || final == 'm';
    if (sgr && k.pointer_wanted && report_numbers(s + 3, i - 3, v) &&
        report_event(v[0], final, o.pointer)) {
        o.pointer.x = int(v[1]), o.pointer.y = int(v[2]);
        put(o, TERM_KEYS_POINTER);
    }
    return i + 1;
}

// ESC [ ... final. Returns the bytes it takes, 0 if it is not complete yet, -1 if it is no
// sequence at all (its Esc then reads as typed).
static int csi(const uint8_t *s, int n, key_out &o, const term_keys &k) {
    int i = 2;
    bool reply = i < n && s[i] >= '<' && s[i] <= '?'; /* a private marker: a terminal's reply */
    long p[MAX_PARAMS] = {0};
    int last = 0; /* the parameter being read */
    bool sub = false, any = false;
    for (; i < n && param_byte(s[i]); i++) {
        if (i >= MAX_SEQUENCE) return -1;
        uint8_t c = s[i];
        if (c == ';') {
            if (last < MAX_PARAMS - 1) last++;
            sub = false;
            any = true;
        } else if (c == ':') {
            sub = true; /* sub-fields: alternate keys and event types, not asked for */
        } else if (c >= '0' && c <= '9' && !sub && p[last] < 1000000) {
            p[last] = p[last] * 10 + (c - '0');
            any = true;
        }
    }
    while (i < n && s[i] >= 0x20 && s[i] <= 0x2f) i++; /* intermediates: none of our keys */
    if (i >= n) return i >= MAX_SEQUENCE ? -1 : 0;
    uint8_t final = s[i];
    if (final < 0x40 || final > 0x7e) return -1;
    int np = any ? last + 1 : 0;
    if (reply) return i + 1;
    if (final == '~' && np >= 1)
        tilde_key(o, p, np, k);
    else if (final == 'u' && np >= 1)
        unicode_key(o, p[0], np >= 2 && p[1] > 0 ? int(p[1] - 1) : 0, k);
    else if (final == 'Z')
        put(o, 9);
    else if (final == 'I' && np == 0)
        put(o, TERM_KEYS_FOCUS); /* focus out, CSI O, gives nothing */
    else
        legacy_letter_key(o, final);
    return i + 1;
}

// ESC O final, with modifier digits in some terminals: cursor and F1-F4 keys, and the
// keypad in application mode. Returns as csi does; -1 when it is Alt+O instead.
static int ss3(const uint8_t *s, int n, key_out &o) {
    static const char keypad[] = "pqrstuvwxynMkmjoXl";
    static const char keypad_reads[] = "0123456789.\r+-*/=,";
    int i = 2;
    while (i < n && s[i] >= '0' && s[i] <= '9' && i < 6) i++;
    if (i >= n) return 0;
    uint8_t final = s[i];
    if (legacy_letter_key(o, final)) return i + 1;
    if (final == 'E') return i + 1; /* keypad 5 with Num Lock off: no key */
    if (const char *at = final ? std::strchr(keypad, final) : nullptr) {
        put(o, keypad_reads[at - keypad]);
        return i + 1;
    }
    return -1;
}

// ESC [ M and three bytes: a mouse report in the oldest form (X10), which another program
// may have left on; never asked for here. No key: dropped whole, held as an SGR one is.
static int old_mouse_report(int n, bool expired, key_out &o) {
    if (n >= 6) return 6;
    o.report = true;
    return expired ? n : 0;
}

// ESC _ G ... ESC \ : a kitty graphics answer that came after the start-up probe gave up
// on it. No key: dropped whole, held as a mouse report is; an overlong one is dropped as
// far as MAX_STRING. Returns as mouse_report does; -1 if it is no such string.
static int graphics_answer(const uint8_t *s, int n, bool expired, key_out &o) {
    if (n < 3) return expired ? -1 : 0;
    if (s[2] != 'G') return -1;
    for (int i = 3; i + 1 < n && i < MAX_STRING; i++)
        if (s[i] == ESC && s[i + 1] == '\\') return i + 2;
    if (n >= MAX_STRING) return MAX_STRING;
    o.report = true;
    return expired ? n : 0;
}

static int escape(const uint8_t *s, int n, bool expired, key_out &o, const term_keys &k) {
    if (n < 2) {
        if (expired) put(o, 27);
        return expired ? 1 : 0;
    }
    if (s[1] == '[' && n >= 3 && s[2] == '<') return mouse_report(s, n, expired, o, k);
    if (s[1] == '[' && n >= 3 && s[2] == 'M') return old_mouse_report(n, expired, o);
    if (s[1] == '_') {
        int taken = graphics_answer(s, n, expired, o);
        if (taken >= 0) return taken;
        return put(o, 27), 1; /* Alt with '_', or a lone Esc */
    }
    int used = 0;
    if (s[1] == '[')
        used = csi(s, n, o, k);
    else if (s[1] == 'O')
        used = ss3(s, n, o);
    else if (letter(s[1])) {
        o.n = pc_alt_reads(s[1], o.reads);
        return 2;
    } else
        used = -1;
    if (used > 0) return used;
    if (used == 0 && !expired) return 0;
    if (s[1] == 'O') { /* Alt+O, and what follows reads on its own */
        o.n = pc_alt_reads('O', o.reads);
        return 2;
    }
    put(o, 27); /* a lone Esc; what follows reads on its own */
    return 1;
}

static int utf8_length(uint8_t c) {
    return c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
}

// UTF-8 text: a character of Latin-1 reads as its code, as in the window; wider ones,
// overlong forms and malformed bytes give nothing.
static int text(const uint8_t *s, int n, bool expired, key_out &o) {
    int len = utf8_length(s[0]);
    if (!len) return 1;
    for (int i = 1; i < len; i++) {
        if (i >= n) return expired ? 1 : 0;
        if ((s[i] & 0xc0) != 0x80) return 1;
    }
    long cp = s[0] & (0x3f >> (len - 1));
    for (int i = 1; i < len; i++) cp = cp << 6 | (s[i] & 0x3f);
    if (len == 2 && cp >= 160)
        put(o, int(cp)); /* Latin-1's are all two bytes; longer forms of them are overlong */
    return len;
}

// Decodes the key at the start of s; the bytes it takes, 0 if it is not complete yet.
static int decode(const uint8_t *s, int n, bool expired, key_out &o, const term_keys &k) {
    uint8_t c = s[0];
    if (c == ESC) return escape(s, n, expired, o, k);
    if (c >= 0x80) return text(s, n, expired, o);
    if (c == 0x7f || c == 0x08)
        put(o, 8);
    else if (c >= 1 && c <= 26)
        put(o, c);
    else if (c >= 0x20)
        put(o, c);
    return 1; /* NUL and the other control bytes: no key */
}

// Drops what is left of an overlong mouse report: its parameter and intermediate bytes,
// and the final byte that ends it. Ends at any other byte (which reads on its own), or
// when the wait for more ran out.
static void skip_report(term_keys &k) {
    bool ended = k.expired;
    while (!ended && k.head < k.tail) {
        uint8_t c = k.in[k.head];
        if (c < 0x20 || c > 0x7e) break;
        k.head++;
        ended = c >= 0x40;
    }
    if (ended || k.head < k.tail) k.skipping = false, k.expired = false;
    if (k.head == k.tail) k.head = k.tail = 0;
}

static int fill(term_keys &k) {
    while (k.next >= k.nreads) {
        if (k.skipping) skip_report(k);
        if (k.skipping) return TERM_KEYS_WAIT_REPORT;
        if (k.head == k.tail) return TERM_KEYS_NONE;
        key_out o = {};
        int used = decode(k.in + k.head, k.tail - k.head, k.expired, o, k);
        if (!used) return o.report ? TERM_KEYS_WAIT_REPORT : TERM_KEYS_WAIT;
        k.head += used;
        k.expired = false;
        k.skipping = o.skip;
        if (k.head == k.tail) k.head = k.tail = 0;
        k.reads[0] = o.reads[0], k.reads[1] = o.reads[1];
        k.nreads = o.n, k.next = 0;
        if (o.n && o.reads[0] == TERM_KEYS_POINTER) k.pointer = o.pointer;
    }
    return 0;
}

int term_keys_next(term_keys &k) {
    int r = fill(k);
    return r < 0 ? r : k.reads[k.next++];
}

bool term_keys_ready(term_keys &k) {
    return fill(k) == 0;
}

void term_keys_expire(term_keys &k) {
    if (k.head != k.tail || k.skipping) k.expired = true;
}

static int floor_div(long a, int b) {
    return int(a >= 0 ? a / b : -((-a + b - 1) / b));
}

host_pointer_event term_pointer_on_screen(host_pointer_event e, const term_place &at) {
    long x = at.pixels ? e.x - at.origin : (e.x - 1L) * at.cell_w + at.cell_w / 2;
    long y = at.pixels ? e.y - at.origin : (e.y - 1L) * at.cell_h + at.cell_h / 2;
    e.x = floor_div(x - long(at.col0) * at.cell_w, at.scale);
    e.y = floor_div(y - long(at.row0) * at.cell_h, at.scale);
    return e;
}
