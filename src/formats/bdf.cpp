// BDF bitmap fonts: lines of keywords. The reader follows STARTFONT, FONTBOUNDINGBOX,
// STARTPROPERTIES..ENDPROPERTIES, CHARS, STARTCHAR..ENDCHAR (ENCODING, BBX, BITMAP and its
// rows) and ENDFONT, and passes every other line by; the writer replaces an edited glyph's
// BBX line and rows alone.
#include "formats/bdf.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr long far = 1 << 16;      /* sizes and offsets beyond this are refused */
constexpr long counted = 1L << 31; /* so are counts and codes beyond this */

// A view into the reader's bytes, not a copy: p has no terminating zero, so each use must stay
// within n, and it is good only while those bytes neither move nor change.
struct Line {
    const char *p;
    size_t n;    /* without its line end */
    size_t at;   /* where it starts in the bytes */
    size_t next; /* where the next line starts */
    int number;  /* from 1 */
};

// The one cursor over the font's bytes. The header, the glyphs and the rows all read through it,
// so what one function consumes the next never sees. At the end next gives false and leaves l as
// it was, which read_header uses to look at the last line again.
struct Reader {
    const std::vector<uint8_t> &b;
    size_t at = 0;
    int number = 0;
    bool next(Line &l) {
        if (at >= b.size()) return false;
        size_t end = at;
        while (end < b.size() && b[end] != '\n') end++;
        // next is settled before a carriage return is trimmed, so it always skips the whole line
        // end: "AB\r\n" at 0 gives n 2 and next 4. A last line without a newline still counts as a
        // line.
        l.at = at, l.next = end < b.size() ? end + 1 : end, l.number = ++number;
        if (end > at && b[end - 1] == '\r') end--;
        l.p = (const char *)b.data() + at, l.n = end - at;
        at = l.next;
        return true;
    }
};

std::string on_line(int line, const std::string &what) {
    return "line " + std::to_string(line) + ": " + what;
}

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// The line's keyword: is it word?
bool is(const Line &l, const char *word) {
    // The word must be followed by a blank or the line's end, so that CHARS does not match a
    // longer keyword that begins with it.
    size_t k = std::strlen(word);
    return l.n >= k && std::memcmp(l.p, word, k) == 0 && (l.n == k || blank(l.p[k]));
}

// Reads count integers after the keyword, each within +-limit; false if not exactly so
// (more numbers are allowed when extra is set).
bool numbers(const Line &l, long *v, int count, long limit = far, bool extra = false) {
    // Passes over the keyword itself; is has already matched it.
    size_t i = 0;
    while (i < l.n && !blank(l.p[i])) i++;
    for (int k = 0; k < count; k++) {
        while (i < l.n && blank(l.p[i])) i++;
        bool neg = i < l.n && l.p[i] == '-';
        if (neg || (i < l.n && l.p[i] == '+')) i++;
        if (i >= l.n || l.p[i] < '0' || l.p[i] > '9') return false;
        long x = 0;
        // The limit is tested after every digit, so a long run of digits is refused before x can
        // overflow. The sign is applied only afterwards, which makes the range symmetric.
        for (; i < l.n && l.p[i] >= '0' && l.p[i] <= '9'; i++)
            if ((x = x * 10 + (l.p[i] - '0')) > limit) return false;
        // A number must end at a blank or the line's end: "12a" and "1.5" are refused rather than
        // read as 12 and 1.
        if (i < l.n && !blank(l.p[i])) return false;
        v[k] = neg ? -x : x;
    }
    while (i < l.n && blank(l.p[i])) i++;
    return extra || i == l.n;
}

// The value of one hex digit in either case, or -1, which check_row takes as a refusal. bdf_decode
// shifts the result without a test, relying on that earlier check.
int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

struct Box {
    long w, h, x, y; /* BDF's order: size, then the lower left corner's offset */
};

// The glyph's grid: the font's box, widened to take the glyph's own.
std::string place(FontGlyph &g, const Box &cell, const Box &bbx, int line) {
    // Edges in the font's coordinates, y upward; right and top lie one past the last pixel. A cell
    // of 8 x 16 at 0,-4 with a BBX of 10 x 12 at -1,-2 gives left -1, right 9, bottom -4, top 12:
    // a grid of 10 x 16.
    long left = cell.x, bottom = cell.y, right = cell.x + cell.w, top = cell.y + cell.h;
    // A BBX without area holds no pixel, so its offsets must not widen the grid.
    if (bbx.w > 0 && bbx.h > 0) {
        left = std::min(left, bbx.x), bottom = std::min(bottom, bbx.y);
        right = std::max(right, bbx.x + bbx.w), top = std::max(top, bbx.y + bbx.h);
    }
    // Tested while the sides are still long. It bounds one glyph's grid, and so the casts to int
    // and the product of the sides that follow.
    if (right - left > font_max_side || top - bottom > font_max_side)
        return on_line(line, "BBX reaches more than " + std::to_string(font_max_side) +
                                 " pixels beyond FONTBOUNDINGBOX");
    g.width = int(right - left), g.height = int(top - bottom);
    g.left = int(left), g.bottom = int(bottom);
    return "";
}

// One BITMAP row of the glyph's BBX: enough hex digits, nothing else.
std::string check_row(const Line &l, const Box &bbx) {
    // Rows are padded to whole bytes, two digits each: a width of 8 needs 2 digits, 9 needs 4, and
    // 0 needs none, so an empty line passes.
    size_t digits = size_t(bbx.w + 7) / 8 * 2;
    size_t n = l.n;
    while (n > 0 && blank(l.p[n - 1])) n--;
    if (n < digits)
        return on_line(l.number,
                       "a BITMAP row of fewer than " + std::to_string(digits) + " hex digits");
    // Digits past the needed ones are allowed but must be hex too; bdf_decode reads no further
    // than the BBX's width.
    for (size_t k = 0; k < n; k++)
        if (nibble(l.p[k]) < 0) return on_line(l.number, "a BITMAP row that is not hex digits");
    return "";
}

// What is gathered across the whole file: the header fills the cell and CHARS, and each glyph adds
// to pixels. chars stays -1 until a CHARS line is seen, which a read count can't be, as negative
// ones are refused.
struct Font_state {
    Box cell{0, 0, 0, 0};
    bool have_cell = false;
    long chars = -1;
    int chars_line = 0;
    size_t pixels = 0;
};

// STARTCHAR (line l) to ENDCHAR into g.
std::string read_glyph(Reader &r, const Line &start, Font_state &fs, FontGlyph &g) {
    // offset is where STARTCHAR's line begins; length is set only at ENDCHAR, so a glyph that
    // fails on the way is not complete.
    g.line = start.number, g.offset = start.at;
    bool have_bbx = false;
    Box bbx{0, 0, 0, 0};
    Line l;
    while (r.next(l)) {
        long v[4];
        if (is(l, "ENCODING")) {
            if (!numbers(l, v, 1, counted, true))
                return on_line(l.number, "ENCODING needs a number");
            // A later ENCODING replaces an earlier one. A negative code, as in ENCODING -1, leaves
            // the glyph without a character, though it is still kept in the list.
            g.codes.clear();
            if (v[0] >= 0) g.codes.push_back(uint32_t(v[0]));
        } else if (is(l, "BBX")) {
            if (!numbers(l, v, 4)) return on_line(l.number, "BBX needs four numbers");
            bbx = {v[0], v[1], v[2], v[3]};
            if (bbx.w < 0 || bbx.h < 0) return on_line(l.number, "BBX of a negative size");
            // The cell is already known here, because read_header lets no glyph begin without
            // FONTBOUNDINGBOX.
            if (std::string why = place(g, fs.cell, bbx, l.number); !why.empty()) return why;
            // Counts what decoding would take, though nothing is allocated yet: many large grids
            // in a small file are refused here, before font_glyph ever sizes them.
            fs.pixels += size_t(g.width) * g.height;
            if (fs.pixels > font_max_pixels)
                return on_line(l.number, "more than " + std::to_string(font_max_pixels >> 20) +
                                             " Mi pixels of glyphs");
            // The line's place in the bytes, its line end included, lets bdf_write cut out exactly
            // this line; the BBX as read is kept for bdf_decode, which needs it to place the rows
            // in the grid.
            g.bbx_at = l.at, g.bbx_end = l.next;
            g.bbx_w = int(bbx.w), g.bbx_h = int(bbx.h), g.bbx_x = int(bbx.x), g.bbx_y = int(bbx.y);
            have_bbx = true;
        } else if (is(l, "BITMAP")) {
            // Without a BBX neither the number of rows nor their length is known.
            if (!have_bbx) return on_line(l.number, "BITMAP before BBX");
            g.rows_at = l.next;
            // Exactly bbx.h lines are taken as rows, whatever they hold. If there are too few,
            // ENDCHAR is itself read as a row and check_row refuses it.
            for (long row = 0; row < bbx.h; row++) {
                Line rl;
                if (!r.next(rl))
                    return on_line(l.number + int(row) + 1, "the file ends inside BITMAP");
                if (std::string why = check_row(rl, bbx); !why.empty()) return why;
            }
            // Just past the last row's line end, where ENDCHAR's line starts. With a height of 0
            // it equals rows_at, so the range is empty but still marks where new rows go.
            g.rows_end = r.at;
            Line end;
            // One row too many lands here and is refused, so a glyph that is accepted has as many
            // rows as its BBX says.
            if (!r.next(end) || !is(end, "ENDCHAR"))
                return on_line(r.number,
                               "ENDCHAR expected after " + std::to_string(bbx.h) + " BITMAP rows");
            g.length = end.next - g.offset;
            return "";
        } else if (is(l, "STARTCHAR") || is(l, "ENDCHAR") || is(l, "ENDFONT")) {
            return on_line(l.number, "glyph without BITMAP");
        }
    }
    return on_line(start.number, "the file ends inside this glyph");
}

// The header's lines up to the first STARTCHAR (or ENDFONT): the cell and CHARS.
std::string read_header(Reader &r, Font_state &fs, Line &l) {
    // Nothing may come before STARTFONT, not even an empty line. On success l is left on the first
    // STARTCHAR or ENDFONT, which read_font handles without reading another line.
    if (!r.next(l) || !is(l, "STARTFONT")) return on_line(1, "STARTFONT expected");
    while (r.next(l)) {
        long v[4];
        if (is(l, "FONTBOUNDINGBOX")) {
            if (!numbers(l, v, 4)) return on_line(l.number, "FONTBOUNDINGBOX needs four numbers");
            if (v[0] < 1 || v[1] < 1 || v[0] > font_max_side || v[1] > font_max_side)
                return on_line(l.number, "FONTBOUNDINGBOX of " + std::to_string(v[0]) + " x " +
                                             std::to_string(v[1]) + " (1 to " +
                                             std::to_string(font_max_side) + " a side)");
            fs.cell = {v[0], v[1], v[2], v[3]}, fs.have_cell = true;
        } else if (is(l, "STARTPROPERTIES")) {
            int start = l.number;
            // The properties are passed over as a block, so a property that is named like a
            // keyword is not taken for one.
            while (r.next(l) && !is(l, "ENDPROPERTIES")) {
            }
            // The loop also ends when the bytes run out; l then still holds the last line read,
            // which tells the two cases apart.
            if (!is(l, "ENDPROPERTIES"))
                return on_line(start, "STARTPROPERTIES without ENDPROPERTIES");
        } else if (is(l, "CHARS")) {
            if (!numbers(l, v, 1, counted) || v[0] < 0)
                return on_line(l.number, "CHARS needs a number");
            fs.chars = v[0], fs.chars_line = l.number;
        } else if (is(l, "STARTCHAR") || is(l, "ENDFONT")) {
            if (!fs.have_cell) return on_line(l.number, "no FONTBOUNDINGBOX before the glyphs");
            if (fs.chars < 0) return on_line(l.number, "no CHARS before the glyphs");
            return "";
        }
    }
    return on_line(r.number + 1, "the file ends before its glyphs");
}

void put_line(std::vector<uint8_t> &out, const std::string &s, const char *eol) {
    out.insert(out.end(), s.begin(), s.end());
    out.insert(out.end(), eol, eol + std::strlen(eol));
}

// The rows an edited glyph's ink spans, top first, and its columns: false when it has none.
bool ink(const FontGlyph &g, int &x0, int &y0, int &x1, int &y1) {
    // Starts from an inverted box, so the first ink pixel sets all four edges; x1 still at -1
    // means there was none. The edges are inclusive.
    x0 = g.width, y0 = g.height, x1 = -1, y1 = -1;
    for (int y = 0; y < g.height; y++)
        for (int x = 0; x < g.width; x++)
            if (g.pixels[size_t(y) * g.width + x])
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y),
                y1 = std::max(y1, y);
    return x1 >= 0;
}

// An edited glyph's BBX line, from its ink.
void write_bbx(std::vector<uint8_t> &out, const FontGlyph &g, const char *eol) {
    int x0, y0, x1, y1;
    if (!ink(g, x0, y0, x1, y1)) return put_line(out, "BBX 0 0 0 0", eol);
    // Grid rows count down from the top, BDF's y counts up, so the lowest ink row gives the
    // offset. On an 8 x 16 grid with left 0 and bottom -4, ink in columns 1 to 5 and rows 3 to 11
    // gives by = -4 + (15 - 11) = 0, and the line BBX 5 9 1 0.
    int bx = g.left + x0, by = g.bottom + (g.height - 1 - y1);
    put_line(out,
             "BBX " + std::to_string(x1 - x0 + 1) + " " + std::to_string(y1 - y0 + 1) + " " +
                 std::to_string(bx) + " " + std::to_string(by),
             eol);
}

// An edited glyph's BITMAP rows, from its ink: whole bytes of hex digits, upper case.
void write_rows(std::vector<uint8_t> &out, const FontGlyph &g, const char *eol) {
    int x0, y0, x1, y1;
    // No ink means no rows, in step with the height of 0 that write_bbx gives; both take their box
    // from ink, so size and rows agree.
    if (!ink(g, x0, y0, x1, y1)) return;
    static const char digit[] = "0123456789ABCDEF";
    int w = x1 - x0 + 1;
    for (int y = y0; y <= y1; y++) {
        std::string row;
        // The width is rounded up to whole bytes and the columns past w count as 0. With w 5, a
        // row of ink 10001 becomes 1000 and 1000, written 88.
        for (int x = 0; x < (w + 7) / 8 * 8; x += 4) {
            int v = 0;
            for (int k = 0; k < 4; k++)
                if (x + k < w && g.pixels[size_t(y) * g.width + x0 + x + k]) v |= 8 >> k;
            row += digit[v];
        }
        put_line(out, row, eol);
    }
}

} // namespace

bool bdf_detect(const uint8_t *data, size_t size) {
    return size >= 10 && std::memcmp(data, "STARTFONT", 9) == 0 && blank(char(data[9]));
}

static std::string read_font(Font &font) {
    font.kind = FontKind::bdf;
    Reader r{font.bytes};
    Font_state fs;
    Line l;
    if (std::string why = read_header(r, fs, l); !why.empty()) return why;
    font.cell_width = int(fs.cell.w), font.cell_height = int(fs.cell.h);
    font.cell_x = int(fs.cell.x), font.cell_y = int(fs.cell.y);
    // read_glyph works on a Line of its own, so after a glyph l is still its STARTCHAR while the
    // reader stands past ENDCHAR; the next at the loop's foot moves on. What follows ENDFONT is
    // not looked at, but bdf_write copies it.
    while (!is(l, "ENDFONT")) {
        if (is(l, "STARTCHAR")) {
            FontGlyph g;
            if (std::string why = read_glyph(r, l, fs, g); !why.empty()) return why;
            font.glyphs.push_back(std::move(g));
        } else if (is(l, "ENDCHAR") || is(l, "BITMAP") || is(l, "BBX")) {
            return on_line(l.number, "outside a glyph");
        }
        if (!r.next(l)) return on_line(r.number + 1, "the file ends without ENDFONT");
    }
    // Reported at the CHARS line, since that is the line that disagrees with the glyphs found.
    if (long(font.glyphs.size()) != fs.chars)
        return on_line(fs.chars_line, "CHARS " + std::to_string(fs.chars) + " but " +
                                          std::to_string(font.glyphs.size()) + " glyphs follow");
    if (font.glyphs.empty()) return on_line(l.number, "a font of no glyph");
    return "";
}

void bdf_decode(const Font &font, FontGlyph &g) {
    // Starts at the rows' stored offset rather than from the top of the file, so one glyph is
    // decoded without reading the others.
    Reader r{font.bytes};
    r.at = g.rows_at;
    Line l;
    for (int row = 0; row < g.bbx_h && r.next(l); row++) {
        // The grid's top row in font coordinates less this row's. With bottom -4 and height 16 the
        // grid's top is 11; a BBX of height 12 at y -2 has its top at 9, so row 0 lands on grid
        // row 2.
        int y = (g.bottom + g.height - 1) - (g.bbx_y + g.bbx_h - 1 - row); /* top first */
        for (int col = 0; col < g.bbx_w; col++) {
            // Four columns to a digit, the leftmost in the highest bit: column 5 is digit 1
            // shifted right by 2.
            int bit = (nibble(l.p[col / 4]) >> (3 - col % 4)) & 1;
            g.pixels[size_t(y) * g.width + size_t(g.bbx_x + col - g.left)] = uint8_t(bit);
        }
    }
}

std::string bdf_read(Font &font) {
    std::string why = read_font(font);
    // A failed read leaves no glyphs, not even those read before the error, so none can be used by
    // mistake.
    if (!why.empty()) font.glyphs.clear();
    return why;
}

std::vector<uint8_t> bdf_write(const Font &font) {
    const std::vector<uint8_t> &b = font.bytes;
    std::vector<uint8_t> out;
    out.reserve(b.size() + 256);
    // from is the first byte of the original not yet copied. The glyphs must stay in the file's
    // order, or the ranges below would run backwards.
    size_t from = 0;
    for (const FontGlyph &g : font.glyphs) {
        if (!g.edited || g.pixels.empty()) continue;
        // The new lines take the line end of the BBX line they replace. That line always ends in a
        // newline, as BITMAP follows it, so the byte two before bbx_end is the one to look at.
        bool crlf = g.bbx_end >= 2 && b[g.bbx_end - 2] == '\r';
        const char *eol = crlf ? "\r\n" : "\n";
        out.insert(out.end(), b.begin() + long(from), b.begin() + long(g.bbx_at));
        write_bbx(out, g, eol);
        /* the lines from BBX to the rows (BITMAP itself among them) stay */
        out.insert(out.end(), b.begin() + long(g.bbx_end), b.begin() + long(g.rows_at));
        write_rows(out, g, eol);
        from = g.rows_end;
    }
    out.insert(out.end(), b.begin() + long(from), b.end());
    return out;
}
