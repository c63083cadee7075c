// Text from outside the program made safe to write to a terminal.
#include "host/escape.h"

/* the length of the UTF-8 sequence at s[0] if it is whole, valid and no C1 control; else 0 */
static size_t utf8_length(std::string_view s) {
    unsigned char c = s[0];
    size_t n = c >= 0xC2 && c <= 0xDF   ? 2
               : c >= 0xE0 && c <= 0xEF ? 3
               : c >= 0xF0 && c <= 0xF4 ? 4
                                        : 0;
    if (!n || s.size() < n) return 0;
    unsigned cp = c & (0x7F >> n);
    for (size_t i = 1; i < n; i++) {
        unsigned char t = s[i];
        if ((t & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (t & 0x3F);
    }
    static const unsigned least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return cp <= 0x9F ? 0 : n; /* U+0080 to U+009F: the C1 controls */
}

std::string host_escaped(std::string_view s) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        if (c == '\\') {
            out += "\\\\", i++;
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c), i++;
        } else if (size_t n = c >= 0x80 ? utf8_length(s.substr(i)) : 0) {
            out.append(s, i, n), i += n;
        } else {
            out += "\\x", out += hex[c >> 4], out += hex[c & 15], i++;
        }
    }
    return out;
}
