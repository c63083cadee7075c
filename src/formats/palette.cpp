// GIMP .gpl, JASC-PAL and Lospec .hex palettes: read line by line (LF or CRLF, a UTF-8 byte
// order mark skipped), every value checked before it is kept; .gpl written back.
#include "formats/palette.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "formats/hex.h"

namespace {

struct Line {
    const char *p;
    size_t n;   /* without its line end */
    int number; /* from 1 */
};

struct Lines {
    const uint8_t *b;
    size_t size, at = 0;
    int number = 0;
    Lines(const uint8_t *data, size_t n) : b(data), size(n) {
        if (n >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) at = 3;
    }
    bool next(Line &l) {
        if (at >= size) return false;
        const void *nl = std::memchr(b + at, '\n', size - at);
        size_t end = nl ? size_t((const uint8_t *)nl - b) : size;
        l.p = (const char *)b + at, l.n = end - at, l.number = ++number;
        at = end + 1;
        return true;
    }
};

// Spaces, tabs and carriage returns: what separates values and what a line or name is
// trimmed of.
bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

Line trimmed(Line l) {
    while (l.n > 0 && blank(l.p[0])) l.p++, l.n--;
    while (l.n > 0 && blank(l.p[l.n - 1])) l.n--;
    return l;
}

std::string text(Line l) {
    l = trimmed(l);
    return std::string(l.p, l.n);
}

bool is(const Line &l, const char *word) {
    return l.n == std::strlen(word) && std::memcmp(l.p, word, l.n) == 0;
}

// The line (trimmed) starts with word: the rest of it after word in rest.
bool starts(const Line &l, const char *word, Line &rest) {
    size_t k = std::strlen(word);
    if (l.n < k || std::memcmp(l.p, word, k) != 0) return false;
    rest = Line{l.p + k, l.n - k, l.number};
    return true;
}

std::string on_line(int line, const std::string &what) {
    return "line " + std::to_string(line) + ": " + what;
}

// A whole line (trimmed) of decimal digits, as a number up to cap (cap + 1 for any more).
bool number(const Line &l, unsigned cap, unsigned &v) {
    v = 0;
    for (size_t i = 0; i < l.n; i++) {
        if (l.p[i] < '0' || l.p[i] > '9') return false;
        v = std::min(v * 10 + unsigned(l.p[i] - '0'), cap + 1);
    }
    return l.n > 0;
}

enum class Rgb { ok, malformed, over };

// Three decimal values at the start of the trimmed line l, apart by blanks, each ending at a
// blank or the line's end; end is where the third ends.
Rgb values(const Line &l, PaletteColour &c, size_t &end) {
    unsigned v[3];
    size_t i = 0;
    for (unsigned &value : v) {
        while (i < l.n && blank(l.p[i])) i++;
        size_t from = i;
        while (i < l.n && !blank(l.p[i])) i++;
        if (!number(Line{l.p + from, i - from, l.number}, 255, value)) return Rgb::malformed;
    }
    end = i;
    if (v[0] > 255 || v[1] > 255 || v[2] > 255) return Rgb::over;
    c.r = uint8_t(v[0]), c.g = uint8_t(v[1]), c.b = uint8_t(v[2]);
    return Rgb::ok;
}

const char *const too_many = "more than 256 colours";
const char *const none = "no colour at all";

// One more colour, unless the palette holds all it can.
std::string add(Palette &p, const Line &l, PaletteColour c) {
    if (p.colours.size() == palette_max_colours) return on_line(l.number, too_many);
    p.colours.push_back(std::move(c));
    return "";
}

// A Name: or Columns: line of the .gpl's header; false for any other line.
bool header(const Line &l, Palette &p, bool seen[2], std::string &why) {
    Line rest;
    if (starts(l, "Name:", rest)) {
        if (seen[0]) why = on_line(l.number, "a second Name: line");
        p.name = text(rest), seen[0] = true;
        return true;
    }
    if (!starts(l, "Columns:", rest)) return false;
    unsigned columns;
    if (seen[1])
        why = on_line(l.number, "a second Columns: line");
    else if (!number(trimmed(rest), 256, columns) || columns > 256)
        why = on_line(l.number, "Columns is not a number from 0 to 256");
    else
        p.columns = int(columns);
    seen[1] = true;
    return true;
}

// After "GIMP Palette": Name: and Columns: (each once, before the first colour), comments
// (#) and blank lines anywhere, and lines of R G B, each maybe followed by a name.
std::string read_gpl(Lines &lines, Palette &p) {
    Line l;
    bool seen[2] = {false, false};
    while (lines.next(l)) {
        l = trimmed(l);
        if (l.n == 0 || l.p[0] == '#') continue;
        std::string why;
        if (p.colours.empty() && header(l, p, seen, why)) {
            if (!why.empty()) return why;
            continue;
        }
        PaletteColour c;
        size_t end = 0;
        Rgb v = values(l, c, end);
        if (v == Rgb::malformed)
            return on_line(l.number, "not R G B (three values from 0 to 255, then a name or not)");
        if (v == Rgb::over) return on_line(l.number, "a value over 255");
        c.name = text(Line{l.p + end, l.n - end, l.number});
        if (std::string full = add(p, l, std::move(c)); !full.empty()) return full;
    }
    return p.colours.empty() ? none : "";
}

// After "JASC-PAL": "0100", the count, then exactly that many R G B lines (blank lines
// passed by).
std::string read_jasc(Lines &lines, Palette &p) {
    Line l;
    if (!lines.next(l) || !is(trimmed(l), "0100"))
        return on_line(2, "not 0100, the JASC-PAL version");
    unsigned count = 0;
    if (!lines.next(l) || !number(trimmed(l), 256, count))
        return on_line(3, "not a count of colours");
    const int count_line = 3;
    if (count == 0) return on_line(count_line, none);
    if (count > palette_max_colours) return on_line(count_line, too_many);
    while (lines.next(l)) {
        l = trimmed(l);
        if (l.n == 0) continue;
        if (p.colours.size() == count)
            return on_line(l.number, "more colours than the count on line " +
                                         std::to_string(count_line) + " (" + std::to_string(count) +
                                         ")");
        PaletteColour c;
        size_t end = 0;
        Rgb v = values(l, c, end);
        if (v == Rgb::malformed || end != l.n)
            return on_line(l.number, "not R G B (three values from 0 to 255)");
        if (v == Rgb::over) return on_line(l.number, "a value over 255");
        p.colours.push_back(c);
    }
    if (p.colours.size() < count)
        return on_line(count_line, "a count of " + std::to_string(count) + ", but " +
                                       std::to_string(p.colours.size()) + " colours follow");
    return "";
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
    return -1;
}

// A trimmed line of RRGGBB, '#' before it or not.
bool hex_colour(Line l, PaletteColour &c) {
    if (l.n == 7 && l.p[0] == '#') l.p++, l.n--;
    if (l.n != 6) return false;
    uint8_t rgb[3];
    for (int k = 0; k < 3; k++) {
        int hi = hex_digit(l.p[2 * k]), lo = hex_digit(l.p[2 * k + 1]);
        if (hi < 0 || lo < 0) return false;
        rgb[k] = uint8_t(hi << 4 | lo);
    }
    c.r = rgb[0], c.g = rgb[1], c.b = rgb[2];
    return true;
}

std::string read_hex(Lines &lines, Palette &p) {
    Line l;
    while (lines.next(l)) {
        l = trimmed(l);
        if (l.n == 0) continue;
        PaletteColour c;
        if (!hex_colour(l, c))
            return on_line(l.number, "not RRGGBB (six hex digits, # before them or not)");
        if (std::string full = add(p, l, c); !full.empty()) return full;
    }
    return p.colours.empty() ? none : "";
}

// The name as one line of a .gpl: no line end inside, no blanks around.
std::string one_line(std::string s) {
    std::replace(s.begin(), s.end(), '\n', ' ');
    return text(Line{s.data(), s.size(), 0});
}

} // namespace

bool palette_detect(const uint8_t *data, size_t size, PaletteKind &kind) {
    Lines lines(data, size);
    Line l;
    if (!lines.next(l)) return false;
    l = trimmed(l);
    if (is(l, "GIMP Palette")) {
        kind = PaletteKind::gpl;
        return true;
    }
    if (is(l, "JASC-PAL")) {
        kind = PaletteKind::jasc;
        return true;
    }
    // Lospec's .hex: its first line that is not blank is a colour. A '#' before it makes it
    // a comment to a Unifont .hex, so a font's first glyph line after it makes this a font.
    while (l.n == 0 && lines.next(l)) l = trimmed(l);
    PaletteColour c;
    if (!hex_colour(l, c) || hex_detect(data, size)) return false;
    kind = PaletteKind::hex;
    return true;
}

std::string palette_read(const uint8_t *data, size_t size, Palette &palette) {
    palette = Palette();
    if (size > palette_max_bytes)
        return "more than " + std::to_string(palette_max_bytes >> 20) + " MiB";
    if (!palette_detect(data, size, palette.kind))
        return "not a palette: neither GIMP, JASC-PAL nor .hex colours";
    palette.bytes.assign(data, data + size);
    Lines lines(data, size);
    Line first;
    if (palette.kind != PaletteKind::hex) lines.next(first); /* the detected line */
    std::string why = palette.kind == PaletteKind::gpl    ? read_gpl(lines, palette)
                      : palette.kind == PaletteKind::jasc ? read_jasc(lines, palette)
                                                          : read_hex(lines, palette);
    if (!why.empty()) palette.colours.clear();
    return why;
}

std::vector<uint8_t> palette_write_gpl(const Palette &palette) {
    if (palette.kind == PaletteKind::gpl && !palette.bytes.empty()) {
        Palette was;
        if (palette_read(palette.bytes.data(), palette.bytes.size(), was).empty() &&
            was.kind == PaletteKind::gpl && was.name == palette.name &&
            was.columns == palette.columns && was.colours == palette.colours)
            return palette.bytes;
    }
    std::string out = "GIMP Palette\n";
    if (std::string name = one_line(palette.name); !name.empty()) out += "Name: " + name + "\n";
    if (palette.columns > 0)
        out += "Columns: " + std::to_string(std::min(palette.columns, 256)) + "\n";
    out += "#\n";
    for (const PaletteColour &c : palette.colours) {
        char rgb[16];
        std::snprintf(rgb, sizeof rgb, "%3d %3d %3d", c.r, c.g, c.b);
        out += rgb;
        if (std::string name = one_line(c.name); !name.empty()) out += "\t" + name;
        out += "\n";
    }
    return std::vector<uint8_t>(out.begin(), out.end());
}
