// The editor's screen as the end-to-end tests expect to see it in a grab: the palette
// entries they meet, and checks of the layout, the glyph and the readouts.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "display/fonts.h"
#include "harness.h"

/* what the size prompt writes when both answers come at once */
inline const std::string PROMPTS = "Font Size X(1 - 100) = Font Size Y(1 - 100) = ";

constexpr uint8_t level8(int v) {
    return uint8_t(v << 2 | v >> 4);
}
constexpr Rgb six(int r, int g, int b) {
    return {level8(r), level8(g), level8(b)};
}

// The palette entries the tests meet: 253-255 as the editor sets them, the rest the
// conventional defaults of the 256-colour VGA mode (6-bit values).
Rgb colour(int index);

inline const Rgb BLACK = six(0, 0, 0), WHITE = six(63, 63, 63);
inline const Rgb MARK = six(31, 31, 63), MINOR = six(40, 40, 40), FRAME = six(0, 0, 42);

// Collects what a grab shows that it should not; empty when all is as expected.
class Look {
  public:
    explicit Look(const Shot &s) : s_(s) {}
    const std::string &wrong() const { return wrong_; }

    void pixel(int x, int y, Rgb c, const std::string &what) {
        Rgb got = s_.at(x, y);
        if (got == c || ++count_ > 8) return;
        wrong_ += what + ": (" + std::to_string(x) + ", " + std::to_string(y) + ") is " + str(got) +
                  ", not " + str(c) + "\n";
    }
    void block(int l, int t, int r, int b, Rgb c, const std::string &what) {
        for (int y = t; y <= b; y++)
            for (int x = l; x <= r; x++) pixel(x, y, c, what);
    }
    void outline(int l, int t, int r, int b, Rgb c, const std::string &what) {
        block(l, t, r, t, c, what), block(l, b, r, b, c, what);
        block(l, t, l, b, c, what), block(r, t, r, b, c, what);
    }
    /* 8x8 text in colour 255 on 0, every pixel of each character cell */
    void text(int x, int y, const std::string &t) { chars(x, y, t, 8 * int(t.size()), 8, t); }
    /* a readout's 23x7 box: the number from its top-left, the rest blank */
    void readout(int x, int y, int n, const std::string &what) {
        chars(x, y, std::to_string(n), 23, 7, what + " readout " + std::to_string(n));
    }
    void cell(int x, int y, Rgb c) {
        block(131 + 4 * x, 1 + 4 * y, 133 + 4 * x, 3 + 4 * y, c,
              "cell " + std::to_string(x) + "," + std::to_string(y));
    }
    void preview(int x, int y, Rgb c) {
        pixel(534 + x, 2 + y, c, "preview " + std::to_string(x) + "," + std::to_string(y));
    }
    void swatch_frame(int c, int r, Rgb rgb) {
        outline(8 * c, 201 + 11 * r, 8 * c + 8, 212 + 11 * r, rgb,
                "frame of swatch " + std::to_string(c) + "," + std::to_string(r));
    }

  private:
    void chars(int x, int y, const std::string &t, int w, int h, const std::string &what) {
        for (int dy = 0; dy < h; dy++)
            for (int dx = 0; dx < w; dx++) {
                size_t i = size_t(dx / 8);
                unsigned ch = i < t.size() ? uint8_t(t[i]) : ' ';
                bool set = font8x8[ch - 32][dy] & (0x80 >> dx % 8);
                pixel(x + dx, y + dy, set ? WHITE : BLACK, "text \"" + what + "\"");
            }
    }
    const Shot &s_;
    std::string wrong_;
    int count_ = 0;
};

// The whole glyph: every cell and preview pixel as the picture says, the cursor's cell marked.
void glyph_is(Look &l, int w, int h, const std::function<Rgb(int, int)> &picture, int cx, int cy);

// The editing screen as drawn at the start, for a glyph of w x h.
void start_screen(Look &l, int w, int h);

// The edge of the old selection frame that the new one does not share is a swatch line again.
void left_behind(Look &l, int from, int to);

// Enough of the stroked title to know it is there, inside the title box: "" if it is.
std::string title_shown(const Shot &s);

// The keysyms that type a string of plain characters and spaces.
std::vector<std::string> keysyms(const std::string &typed);
