// The terminal's answers to the start-up queries: device attributes, the kitty graphics
// and keyboard queries, window and cell sizes, xterm's sixel limits, the terminal's name.
// Everything else the terminal sends meanwhile is keys, kept in order for the room.
#include "host/term/term_probe.h"

#include <cstring>

constexpr char ESC = 0x1b;
constexpr size_t MAX_ANSWER = 256; /* longer, and it was no answer */

void term_probe_reset(term_probe &p) {
    p = term_probe{};
    p.registers = p.max_w = p.max_h = -1;
    p.pixel_mouse = -1;
}

/* the numbers of a parameter string like "4;400;639", at most n of them */
static int numbers(const std::string &s, size_t from, size_t to, long out[], int n) {
    int count = 0;
    bool digits = false;
    long v = 0;
    for (size_t i = from; i <= to; i++) {
        char c = i < to ? s[i] : ';';
        if (c >= '0' && c <= '9') {
            if (v < 100000) v = v * 10 + (c - '0');
            digits = true;
            continue;
        }
        if (c != ';') return count; /* sub-fields and the like: the rest is not ours */
        if (count < n) out[count++] = digits ? v : 0;
        v = 0, digits = false;
    }
    return count;
}

static void device_attributes(term_probe &p, const std::string &s, size_t from, size_t to) {
    long a[32];
    int n = numbers(s, from, to, a, 32);
    for (int i = 1; i < n; i++) p.sixel = p.sixel || a[i] == 4; /* a[0] is the terminal class */
    p.answered = true;
}

static void graphics_attributes(term_probe &p, const std::string &s, size_t from, size_t to) {
    long a[4];
    int n = numbers(s, from, to, a, 4);
    if (n >= 3 && a[0] == 1 && a[1] == 0) p.registers = int(a[2]);
    if (n >= 4 && a[0] == 2 && a[1] == 0) p.max_w = int(a[2]), p.max_h = int(a[3]);
}

/* CSI 4 ; height ; width t and CSI 6 ; height ; width t: three numbers, no more */
static void window_report(term_probe &p, const std::string &s, size_t from, size_t to) {
    long a[4];
    if (numbers(s, from, to, a, 4) != 3) return;
    if (a[0] == 4) p.area_h = int(a[1]), p.area_w = int(a[2]);
    if (a[0] == 6) p.cell_h = int(a[1]), p.cell_w = int(a[2]);
}

/* CSI ? mode ; state $ y: DECRQM's answer; 1 set, 2 reset, 0 a mode not known */
static void mode_report(term_probe &p, const std::string &s, size_t from, size_t to) {
    long a[2];
    if (numbers(s, from, to, a, 2) == 2 && a[0] == 1016) p.pixel_mouse = int(a[1]);
}

// ESC [ ... : the bytes of an answer taken, 0 if it may still become one, -1 if it is none.
static long csi_answer(term_probe &p, const std::string &s) {
    bool priv = s.size() > 2 && s[2] == '?';
    size_t i = priv ? 3 : 2;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';' || s[i] == ':')) i++;
    size_t end = i;
    while (priv && i < s.size() && s[i] >= 0x20 && s[i] <= 0x2f) i++; /* DECRQM's '$' */
    if (i >= s.size()) return 0;
    char final = s[i];
    if (priv) {
        bool mode = i == end + 1 && s[end] == '$';
        if (final == 'c' && i == end) device_attributes(p, s, 3, i);
        if (final == 'u') p.kitty_keys = true;
        if (final == 'S') graphics_attributes(p, s, 3, i);
        if (final == 'y' && mode) mode_report(p, s, 3, end);
        return long(i + 1); /* any private-marker reply is the terminal's, not a key */
    }
    if (final != 't') return -1;
    window_report(p, s, 2, i);
    return long(i + 1);
}

// ESC _ G ... ESC \ : the kitty graphics protocol's answer.
static long apc_answer(term_probe &p, const std::string &s) {
    size_t end = s.find("\x1b\\", 3);
    if (end == std::string::npos) return 0;
    std::string body = s.substr(3, end - 3);
    size_t semi = body.find(';');
    std::string keys = body.substr(0, semi),
                message = semi == std::string::npos ? "" : body.substr(semi + 1);
    std::string id = "i=" + std::to_string(TERM_PROBE_ID);
    bool ours =
        keys == id || keys.rfind(id + ",", 0) == 0 || keys.find("," + id) != std::string::npos;
    if (ours && message == "OK") p.kitty = true;
    return long(end + 2);
}

// ESC P > | name ESC \ : the terminal's name and version.
static long dcs_answer(term_probe &p, const std::string &s) {
    if (s.size() < 4) return 0;
    if (s[2] != '>' || s[3] != '|') return -1; /* Alt+P, or no answer to our queries */
    size_t end = s.find("\x1b\\", 4);
    if (end == std::string::npos) return 0;
    p.version = s.substr(4, end - 4);
    return long(end + 2);
}

static long answer(term_probe &p, const std::string &s) {
    if (s.size() < 2) return 0;
    if (s[1] == '[') return csi_answer(p, s);
    if (s[1] == 'P') return s.size() < 3 ? 0 : dcs_answer(p, s);
    if (s[1] != '_') return -1;
    if (s.size() < 3) return 0;
    return s[2] == 'G' ? apc_answer(p, s) : -1;
}

void term_probe_add(term_probe &p, const uint8_t *s, int n) {
    p.held.append(reinterpret_cast<const char *>(s), size_t(n));
    while (!p.held.empty()) {
        size_t esc = p.held.find(ESC);
        if (esc != 0) {
            size_t keys = esc == std::string::npos ? p.held.size() : esc;
            p.keys.append(p.held, 0, keys);
            p.held.erase(0, keys);
            continue;
        }
        long used = answer(p, p.held);
        if (used == 0 && p.held.size() < MAX_ANSWER) return;
        if (used <= 0) { /* no answer: the Esc was typed, and what follows is keys */
            p.keys += ESC;
            used = 1;
        }
        p.held.erase(0, size_t(used));
    }
}

void term_probe_end(term_probe &p) {
    p.keys += p.held;
    p.held.clear();
}
