// Unifont's .hex: each line a code point in hex, a colon, and the glyph's rows in hex, top
// row first, 16 rows of 8, 16, 24 or 32 pixels (32, 64, 96 or 128 digits). Empty lines and
// lines starting with # are kept as they are.
#include "formats/hex.h"

#include <algorithm>
#include <cstring>

namespace {

// Parses the text in font.bytes into glyph records, unpacks a glyph's pixels on demand, and puts
// edited pixels back into a copy of the text. hex_read goes through the lines once and stores a
// code, a size and the line's offset and length, but no pixels. hex_decode and hex_write return to
// the line through that offset, so font.bytes must not change in between. Both look for the colon
// without a bound, relying on read_line having found one.
int8_t nibble_of[256];

// The -1 fill must come first, as it would wipe the digits; -1 is what marks a byte as no hex
// digit.
bool nibbles_made = [] {
    for (int c = 0; c < 256; c++) nibble_of[c] = -1;
    for (int c = 0; c < 10; c++) nibble_of['0' + c] = int8_t(c);
    for (int c = 0; c < 6; c++) nibble_of['A' + c] = nibble_of['a' + c] = int8_t(10 + c);
    return true;
}();

constexpr int height = 16;

std::string on_line(int line, const std::string &what) {
    return "line " + std::to_string(line) + ": " + what;
}

// Every byte a hex digit: written without a table so that the compiler can vectorise it.
bool all_hex(const uint8_t *d, size_t n) {
    unsigned bad = 0;
    // The subtraction wraps below the range ('/' - '0' is 255), so one compare tests both ends;
    // 0x20 folds A-F onto a-f.
    for (size_t k = 0; k < n; k++)
        bad |= !(uint8_t(d[k] - '0') < 10 || uint8_t((d[k] | 0x20) - 'a') < 6);
    return !bad;
}

// A glyph's line, CODE:DIGITS (its '\r' already cut), into g.
std::string read_line(const uint8_t *p, size_t n, int line, FontGlyph &g) {
    size_t colon = 0;
    uint32_t code = 0;
    // Up to nine digits are taken, so that a ninth leaves colon at 9 and is refused below; by then
    // code has lost its top digit, but it is not used.
    while (colon < n && colon <= 8 && nibble_of[p[colon]] >= 0)
        code = code << 4 | uint32_t(nibble_of[p[colon++]]);
    if (colon == 0 || colon > 8 || colon >= n || p[colon] != ':')
        return on_line(line, "not CODE:DIGITS (a code of 1 to 8 hex digits, a colon)");
    if (code > 0x10ffff) return on_line(line, "code point beyond U+10FFFF");
    size_t digits = n - colon - 1;
    if (digits == 0 || digits % 32 != 0 || digits > 128)
        return on_line(line, std::to_string(digits) + " digits (32, 64, 96 or 128: 8 to 32 wide)");
    const uint8_t *d = p + colon + 1;
    if (!all_hex(d, digits)) return on_line(line, "not a hex digit after the colon");
    // 16 rows of width / 4 digits make 4 * width digits: 64 digits give a width of 16.
    g.width = int(digits / 4), g.height = height;
    g.codes.assign(1, code);
    return "";
}

} // namespace

bool hex_detect(const uint8_t *data, size_t size) {
    size_t at = 0; /* past empty and # lines */
    while (at < size && (data[at] == '\n' || data[at] == '\r' || data[at] == '#')) {
        if (data[at] == '#')
            while (at < size && data[at] != '\n') at++;
        // Steps over the newline; after a # line that has none, at ends past size, the scan below
        // does not run and the answer is false.
        at++;
    }
    size_t i = at;
    while (i < size && i - at < 8 && nibble_of[data[i]] >= 0) i++;
    return i > at && i + 1 < size && data[i] == ':' && nibble_of[data[i + 1]] >= 0;
}

static std::string read_lines(Font &font) {
    const std::vector<uint8_t> &b = font.bytes;
    font.kind = FontKind::hex;
    font.cell_height = height;
    size_t pixels = 0;
    int line = 0;
    font.glyphs.reserve(size_t(std::count(b.begin(), b.end(), '\n')) + 1); /* one a line */
    for (size_t at = 0; at < b.size();) {
        line++;
        const void *nl = std::memchr(&b[at], '\n', b.size() - at);
        size_t end = nl ? size_t((const uint8_t *)nl - b.data()) : b.size();
        // Taken before the '\r' is cut: from the shortened end, next would land on the '\n' and
        // count an extra empty line.
        size_t next = end < b.size() ? end + 1 : end;
        if (end > at && b[end - 1] == '\r') end--;
        if (end == at || b[at] == '#') {
            at = next;
            continue;
        }
        FontGlyph g;
        if (std::string why = read_line(&b[at], end - at, line, g); !why.empty()) return why;
        pixels += size_t(g.width) * g.height;
        if (pixels > font_max_pixels)
            return on_line(line,
                           "more than " + std::to_string(font_max_pixels >> 20) + " Mi pixels");
        // The offset is that of the code, not of the first digit, and the length leaves out the
        // line end.
        g.offset = at, g.length = end - at, g.line = line;
        font.cell_width = std::max(font.cell_width, g.width);
        font.glyphs.push_back(std::move(g));
        at = next;
    }
    if (font.glyphs.empty()) return "no glyph line";
    return "";
}

// The line's digits are in lower case: some a-f, no A-F (upper case otherwise).
static bool lower_case(const uint8_t *p, const uint8_t *end) {
    bool lower = false;
    for (; p < end; p++) {
        if (*p >= 'A' && *p <= 'F') return false;
        lower = lower || (*p >= 'a' && *p <= 'f');
    }
    return lower;
}

void hex_decode(const Font &font, FontGlyph &g) {
    const uint8_t *p = font.bytes.data() + g.offset;
    while (*p != ':') p++;
    uint8_t *px = g.pixels.data();
    for (size_t k = 0; k < g.pixels.size() / 4; k++) {
        // p starts on the colon, hence the step before the read. Digit A (10) gives the pixels 1,
        // 0, 1, 0.
        int v = nibble_of[*++p];
        for (int b = 0; b < 4; b++) *px++ = (v >> (3 - b)) & 1;
    }
}

std::string hex_read(Font &font) {
    std::string why = read_lines(font);
    if (!why.empty()) font.glyphs.clear();
    return why;
}

std::vector<uint8_t> hex_write(const Font &font) {
    std::vector<uint8_t> out = font.bytes;
    for (const FontGlyph &g : font.glyphs) {
        if (!g.edited || g.pixels.empty()) continue;
        uint8_t *p = out.data() + g.offset, *end = p + g.length;
        while (*p != ':') p++;
        p++;
        // The case is read from the old digits, before the loop overwrites them.
        const char *digit = lower_case(p, end) ? "0123456789abcdef" : "0123456789ABCDEF";
        const uint8_t *px = g.pixels.data();
        for (; p < end; p++, px += 4)
            *p = uint8_t(
                digit[(px[0] != 0) << 3 | (px[1] != 0) << 2 | (px[2] != 0) << 1 | (px[3] != 0)]);
    }
    return out;
}
