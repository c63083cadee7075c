// The least a program drawing in the terminal does for a key: a bare program that shows a
// 640 x 480 image once, then for each key writes one changed cell as one image, in the
// kitty graphics protocol or as sixel. The terminal's floor for make bench-term.
//
//   tg_term_floor kitty|sixel     (q ends it)
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

static void put(const std::string &s) {
    for (size_t at = 0; at < s.size();) {
        ssize_t n = write(STDOUT_FILENO, s.data() + at, s.size() - at);
        if (n <= 0) return;
        at += size_t(n);
    }
}

static std::string base64(const std::string &s) {
    static const char d[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 3 <= s.size(); i += 3) {
        unsigned v =
            unsigned(uint8_t(s[i])) << 16 | unsigned(uint8_t(s[i + 1])) << 8 | uint8_t(s[i + 2]);
        out += d[v >> 18], out += d[(v >> 12) & 63], out += d[(v >> 6) & 63], out += d[v & 63];
    }
    if (i < s.size()) {
        unsigned v = unsigned(uint8_t(s[i])) << 16 |
                     (i + 1 < s.size() ? unsigned(uint8_t(s[i + 1])) << 8 : 0);
        out += d[v >> 18], out += d[(v >> 12) & 63];
        out += i + 1 < s.size() ? d[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

/* an RGB image of one colour, sent in the kitty protocol's chunks */
static std::string kitty(const std::string &keys, int w, int h, uint8_t grey) {
    std::string b = base64(std::string(size_t(w) * h * 3, char(grey))), out;
    for (size_t at = 0; at < b.size(); at += 4096) {
        bool more = at + 4096 < b.size();
        out += "\x1b_G" + (at ? std::string(more ? "m=1" : "m=0") : keys + (more ? ",m=1" : ""));
        out += ";" + b.substr(at, 4096) + "\x1b\\";
    }
    return out;
}

/* a sixel image of one colour */
static std::string sixel(int w, int h, int percent) {
    std::string p = std::to_string(percent);
    std::string out = "\x1bP0;1;0q\"1;1;" + std::to_string(w) + ";" + std::to_string(h) + "#1;2;" +
                      p + ";" + p + ";" + p;
    for (int y = 0; y < h; y += 6) {
        int rows = h - y < 6 ? h - y : 6;
        out += "#1!" + std::to_string(w) + char(63 + (1 << rows) - 1);
        if (y + 6 < h) out += "-";
    }
    return out + "\x1b\\";
}

int main(int argc, char **argv) {
    bool use_kitty = argc > 1 && std::strcmp(argv[1], "kitty") == 0;
    termios saved, raw;
    tcgetattr(STDIN_FILENO, &saved);
    raw = saved;
    cfmakeraw(&raw);
    raw.c_lflag |= ISIG;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    winsize ws = {};
    ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws);
    int cw = ws.ws_col ? ws.ws_xpixel / ws.ws_col : 8,
        ch = ws.ws_row ? ws.ws_ypixel / ws.ws_row : 16;
    put("\x1b[?1049h\x1b[?25l\x1b[2J\x1b[2;2H");
    if (use_kitty)
        put(kitty("a=T,i=9,p=1,f=24,s=640,v=480,C=1,q=2", 640, 480, 0));
    else
        put(sixel(640, 480, 0));
    bool lit = false;
    for (;;) {
        char c;
        if (read(STDIN_FILENO, &c, 1) != 1 || c == 'q') break;
        lit = !lit;
        /* one cell of the screen changes: one image of one cell */
        if (use_kitty)
            put(kitty("a=f,i=9,r=1,x=132,y=2,s=4,v=4,X=1,f=24,q=2", 4, 4, lit ? 255 : 0));
        else
            put("\x1b[2;" + std::to_string(2 + 132 / cw) + "H" + sixel(cw, ch, lit ? 100 : 0));
    }
    put(use_kitty ? "\x1b_Ga=d,d=I,i=9,q=2\x1b\\\x1b[?25h\x1b[?1049l" : "\x1b[?25h\x1b[?1049l");
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return 0;
}
