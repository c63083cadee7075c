// The terminal room: the screen drawn in the terminal the program runs in, with the kitty
// graphics protocol or sixel images, its keys read from the same terminal.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "host/console.h"
#include "host/host.h"
#include "host/room.h"
#include "host/term/term_keys.h"
#include "host/term/term_kitty.h"
#include "host/term/term_probe.h"
#include "host/term/term_sixel.h"

constexpr int W = 640, H = 480;
constexpr int PROBE_MS = 1000;  /* for the terminal's answers; only a silent one waits it out */
constexpr int HANGUP_MS = 100;  /* for the hangup signal after the terminal went away */
constexpr int REGISTERS = 256;  /* sixel colour registers the palette needs */
constexpr int SIXEL_MAX = 1000; /* image size where the terminal does not say (xterm's default) */
constexpr int STRIP_H = 64;     /* a large change goes out in strips this high at most, top first */
constexpr int GAP_CELLS = 4;    /* unchanged cells that one image spans to the next changed one */
/* The image at most 3840 x 2880 pixels (33 MB as kitty's RGB), whatever size a terminal
   claims; larger terminals show it centred. */
constexpr int MAX_SCALE = 6;
constexpr int MAX_CELL = 1000;   /* pixels of a cell, either way; more is no real terminal's */
constexpr int RESTORE_MS = 1000; /* for a terminal that takes no bytes to take the way out */
/* kitty image ids count up from 1, as kitty shows the image of the higher id above where
   two overlap; the alternate screen's images are all ours */
constexpr uint32_t ID_COUNT = 1u << 30;
constexpr size_t MAX_IMAGES = 200; /* kitty images shown at once; past that, the screen anew */

enum term_kind { TERM_SIXEL, TERM_KITTY };

struct tile {
    int x, y, w, h; /* scaled pixels from the screen's top-left */
};

static bool opened;
static term_kind kind;
static bool kitty_keys;                  /* the kitty keyboard protocol is on: no Esc wait */
static bool mouse_on;                    /* mouse reports asked for (a run with a glyph file) */
static bool mouse_pixels;                /* ... in pixels (1016), as the terminal confirmed */
static termios saved, raw;               /* the terminal's modes as found, and ours */
static int cols, rows;                   /* the terminal's size in cells */
static int cell_w, cell_h;               /* a cell in pixels */
static int probed_cell_w, probed_cell_h; /* a cell as the terminal told it, 0 if not */
static int scale, col0, row0;            /* the screen's scale and its top-left cell, 0-based */
static int area_w, area_h;               /* the pixels the screen may use */
static bool fits;                        /* the screen fits at scale 1 at least */
static bool in_graphics;                 /* alternate screen, our modes */
static bool drawn;                       /* the whole screen is shown at its current place */
static int max_w, max_h;                 /* the largest sixel image the terminal takes */
static int old_registers = -1;           /* sixel colour registers to give back, -1 if unchanged */
static uint32_t image_count;             /* kitty image ids given since the count began */
static bool keeps_unset;  /* the terminal's sixel images leave unset pixels as shown */
static bool exact_images; /* the terminal stacks kitty images by pixel, not by cell */
static const uint8_t (*screen_shown)[640]; /* the editor's screen, for redraws */
static const uint8_t (*palette_shown)[3];
static uint8_t sent[H][W]; /* the screen as the sixel images sent show it */
struct shown_image {
    uint32_t id;
    tile at; /* scaled pixels */
};
static std::vector<shown_image> images; /* the kitty images on the screen, oldest first */
static term_keys keys;
static std::string out;

/* what the async-signal-safe restore writes, set before it may be needed, and whether the
   terminal answers it (then it ends with the device attributes request, read back) */
static char restore_bytes[256];
static volatile sig_atomic_t restore_len, restore_answered;
/* a write to the terminal stopped part-way: it may be inside an image's string */
static volatile sig_atomic_t cut;
static int tty = STDOUT_FILENO; /* the terminal, opened again non-blocking where it can be */

/* the room's own signals: stop, continue, resize; each wakes the wait through a pipe */
static int wake[2] = {-1, -1};
static volatile sig_atomic_t got_tstp, got_cont, got_winch;
static struct sigaction old_tstp, old_cont, old_winch;
static bool tstp_caught;

static long now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// Writes all of s to the terminal, waiting while it is full, until a stop signal comes (if
// stop) or the time end_ms (if not -1) has come; false then, or if the terminal went away.
// Async-signal-safe. The stop signals interrupt a write even where it blocks.
static bool write_all(const char *s, size_t n, bool stop, long end_ms) {
    const sig_atomic_t was_cut = cut;
    bool part = false; /* some of s is sent, not all */
    while (n) {
        if (stop && signals_pending()) return false;
        cut = 1; /* a handler running during the write may find the terminal in a sequence */
        ssize_t w = write(tty, s, n);
        int e = errno;
        if (w > 0) s += w, n -= size_t(w), part = n > 0;
        cut = was_cut || part;
        if (w > 0) continue;
        if (w < 0 && e == EINTR) continue;
        if (w == 0 || (e != EAGAIN && e != EWOULDBLOCK)) return false;
        long left = end_ms < 0 ? -1 : end_ms - now_ms();
        if (end_ms >= 0 && left <= 0) return false;
        pollfd p[2] = {{tty, POLLOUT, 0}, {stop ? signals_fd() : -1, POLLIN, 0}};
        poll(p, 2, int(left));
    }
    cut = 0;
    return true;
}

// Sends what is queued; a stop signal drops what is not sent yet, as the way out comes first.
static void flush_out() {
    write_all(out.data(), out.size(), true, -1);
    out.clear();
}

// What leaves graphics mode, at most RESTORE_MS long: a string terminator first where a
// write was cut off, since the terminal may still be reading an image.
static bool write_restore(const char *s, size_t n) {
    long end = now_ms() + RESTORE_MS;
    if (cut && !write_all("\x1b\\", 2, false, end)) return false;
    return write_all(s, n, false, end);
}

// Reads what the terminal sends until the device attributes' answer (ESC [ ? ... c) comes,
// at most PROBE_MS: the answers to the requests before it are read then, none left for the
// shell, which would read them as typed. Async-signal-safe; the input still raw.
static void read_answers() {
    long end = now_ms() + PROBE_MS;
    int state = 0; /* 1: after Esc, 2: Esc [, 3: Esc [ ? and parameters */
    for (;;) {
        long left = end - now_ms();
        pollfd in = {STDIN_FILENO, POLLIN, 0};
        int r = left > 0 ? poll(&in, 1, int(left)) : 0;
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || !(in.revents & POLLIN)) return;
        char buf[256];
        ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; i++) {
            char c = buf[i];
            if (c == '\x1b')
                state = 1;
            else if (state == 3 && c == 'c')
                return;
            else if (state == 1 || state == 2)
                state = c == (state == 1 ? '[' : '?') ? state + 1 : 0;
            else if (state == 3 && !((c >= '0' && c <= '9') || c == ';'))
                state = 0;
        }
    }
}

// Leaves graphics mode with s; reads the terminal's answers to it where it asks for any.
static void restore_with(const char *s, size_t n, bool answered) {
    if (write_restore(s, n) && answered) read_answers();
}

// Async-signal-safe: every exit path runs it through the console's hand-back, which flushes
// the input after it.
static void term_restore() {
    size_t n = size_t(restore_len);
    if (n) restore_with(restore_bytes, n, restore_answered);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

static bool asks_answer(const std::string &s) {
    return s.find("\x1b[c") != std::string::npos;
}

static void set_restore(const std::string &s) {
    restore_len = 0;
    size_t n = std::min(s.size(), sizeof restore_bytes);
    std::memcpy(restore_bytes, s.data(), n);
    restore_answered = asks_answer(s);
    restore_len = sig_atomic_t(n);
}

/* mouse reports of buttons, and of moves while one is held (1002), in SGR form (1006), in
   pixels where the terminal takes it (1016, which replaces 1006 while set); what ends them */
static std::string mouse_enter() {
    if (!mouse_on) return "";
    return mouse_pixels ? "\x1b[?1002h\x1b[?1006h\x1b[?1016h" : "\x1b[?1002h\x1b[?1006h";
}

static std::string mouse_leave() {
    if (!mouse_on) return "";
    return std::string(mouse_pixels ? "\x1b[?1016l" : "") + "\x1b[?1006l\x1b[?1002l";
}

/* the input modes in graphics mode: kitty's keyboard protocol where there is one; else (in
   xterm) Alt sent as Esc and the key, and focus reports, since xterm keeps only its last
   16 sixel images to paint again when its window is exposed: the screen is sent again
   when the window gets the focus back. And what puts back the terminal's own modes. */
static std::string keyboard_enter() {
    if (kitty_keys) return "\x1b[>1u";
    return kind == TERM_SIXEL ? "\x1b[?1036;1004s\x1b[?1036;1004h" : "";
}

static std::string keyboard_leave() {
    if (kitty_keys) return "\x1b[<u";
    return kind == TERM_SIXEL ? "\x1b[?1036;1004r" : "";
}

/* what leaves graphics mode: our images and modes undone; xterm answers the setting of its
   colour registers, so the device attributes request follows to know when that is in */
static std::string leave_bytes() {
    std::string s;
    if (kind == TERM_KITTY) kitty_delete_all(s); /* the alternate screen's: all ours */
    s += keyboard_leave();
    s += mouse_leave();
    if (old_registers >= 0) s += "\x1b[?1;3;" + std::to_string(old_registers) + "S";
    s += "\x1b[?25h\x1b[?1049l";
    if (old_registers >= 0) s += "\x1b[c";
    return s;
}

// The terminal opened again for writing: an open file of our own, so it can be non-blocking
// without changing the shell's. Standard output itself where that cannot be done.
static void open_tty() {
    int fd = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat a, b;
    if (fd >= 0 && fstat(fd, &a) == 0 && fstat(STDOUT_FILENO, &b) == 0 && a.st_rdev == b.st_rdev)
        tty = fd;
    else if (fd >= 0)
        close(fd);
}

static void close_tty() {
    if (tty != STDOUT_FILENO) close(tty);
    tty = STDOUT_FILENO;
}

static bool same_terminal(std::string &why) {
    struct stat in, outs;
    /* not a terminal at all: this room does not apply, and the others say why */
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || fstat(STDIN_FILENO, &in) != 0 ||
        fstat(STDOUT_FILENO, &outs) != 0)
        return false;
    if (in.st_rdev != outs.st_rdev) {
        why = "standard input and output are not the same terminal";
        return false;
    }
    return true;
}

// Raw, unechoed input; Ctrl+C and Ctrl+Z still raise their signals, Ctrl+\ is a key. Those
// keys flush nothing: output the terminal has not read yet could be cut inside an image,
// where no string terminator of ours would follow.
static termios raw_modes(const termios &t) {
    termios r = t;
    r.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    r.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | IEXTEN);
    r.c_lflag |= NOFLSH;
    r.c_cflag &= ~tcflag_t(CSIZE | PARENB);
    r.c_cflag |= CS8;
    r.c_cc[VMIN] = 1;
    r.c_cc[VTIME] = 0;
    r.c_cc[VQUIT] = _POSIX_VDISABLE;
    return r;
}

// The terminals whose sixel images leave the pixels they do not set as they are shown, as
// seen in each: xterm and foot. Others (mlterm) paint them in the background colour.
static bool keeps_unset_pixels(const std::string &version) {
    return version.rfind("XTerm(", 0) == 0 || version.rfind("foot(", 0) == 0;
}

// Sends the queries, then reads answers until the device attributes come or time runs out.
static void ask(term_probe &p, const std::string &queries) {
    term_probe_reset(p);
    write_all(queries.data(), queries.size(), true, -1);
    long end = now_ms() + PROBE_MS;
    while (!p.answered) {
        long left = end - now_ms();
        pollfd in = {STDIN_FILENO, POLLIN, 0};
        if (left <= 0 || poll(&in, 1, int(left)) == 0) break;
        uint8_t buf[512];
        ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0)
            term_probe_add(p, buf, int(n));
        else if (n == 0 || (errno != EINTR && errno != EAGAIN))
            break;
    }
    term_probe_end(p);
}

static bool real_cell(int w, int h) {
    return w > 0 && h > 0 && w <= MAX_CELL && h <= MAX_CELL;
}

// The terminal's size in cells and pixels; false if it tells no pixel size, or one no
// terminal has.
static bool measure() {
    winsize ws = {};
    cell_w = cell_h = 0;
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || !ws.ws_col || !ws.ws_row) return false;
    cols = ws.ws_col, rows = ws.ws_row;
    cell_w = ws.ws_xpixel / cols, cell_h = ws.ws_ypixel / rows;
    if (!cell_w || !cell_h) cell_w = probed_cell_w, cell_h = probed_cell_h;
    return real_cell(cell_w, cell_h);
}

// The largest integer scale that fits, up to MAX_SCALE, the screen centred on cell
// boundaries. A sixel image that reaches the bottom row scrolls the terminal, so sixel
// leaves that row free.
static void place() {
    area_w = cols * cell_w;
    area_h = (rows - (kind == TERM_SIXEL ? 1 : 0)) * cell_h;
    scale = std::min({area_w / W, area_h / H, MAX_SCALE});
    fits = scale >= 1;
    if (!fits) scale = 1;
    col0 = std::max(0, (area_w - W * scale) / 2 / cell_w);
    row0 = std::max(0, (area_h - H * scale) / 2 / cell_h);
}

static void move_to(int row, int col) {
    out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

// What the screen needs, in the terminal's own cells where it told their size: 640 x 480
// pixels, and for sixel one text row below them.
static void too_small_message() {
    out += "\x1b[2J\x1b[H";
    out += "Tessaglyph needs " + std::to_string(W) + " x " + std::to_string(H) + " pixels";
    if (kind == TERM_SIXEL) out += " and one text row below them";
    if (!real_cell(cell_w, cell_h)) {
        out += "; the terminal tells no size in pixels.";
        return;
    }
    int need_cols = (W + cell_w - 1) / cell_w,
        need_rows = (H + cell_h - 1) / cell_h + (kind == TERM_SIXEL ? 1 : 0);
    out += ": " + std::to_string(need_cols) + " x " + std::to_string(need_rows) +
           " cells of this font; the terminal has " + std::to_string(cols) + " x " +
           std::to_string(rows) + ". Make it larger or its font smaller.";
}

// Sends the scaled rectangle [x0, x1) x [y0, y1), widened to whole cells, as sixel images
// at their cells, each within the terminal's largest image (and a cell at least); given
// was, only the pixels that differ from it.
static void sixel_rect(int x0, int y0, int x1, int y1, const uint8_t (*was)[640] = nullptr) {
    int sw = W * scale, sh = H * scale;
    x0 = x0 / cell_w * cell_w, y0 = y0 / cell_h * cell_h;
    x1 = std::min((x1 + cell_w - 1) / cell_w * cell_w, sw);
    y1 = std::min((y1 + cell_h - 1) / cell_h * cell_h, sh);
    int tw = std::max(cell_w, max_w / cell_w * cell_w),
        th = std::max(cell_h, max_h / cell_h * cell_h);
    for (int y = y0; y < y1; y += th)
        for (int x = x0; x < x1; x += tw) {
            move_to(row0 + y / cell_h, col0 + x / cell_w);
            sixel_image(out, screen_shown, palette_shown, scale, x, y, std::min(tw, x1 - x),
                        std::min(th, y1 - y), was);
        }
}

static bool inside(const tile &a, const tile &b) {
    return a.x >= b.x && a.y >= b.y && a.x + a.w <= b.x + b.w && a.y + a.h <= b.y + b.h;
}

static bool overlap(const tile &a, const tile &b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The scaled rectangle t as a kitty image at its place, above every image it overlaps; those
// it covers are deleted, so that the terminal keeps no more than it shows. Where nothing but
// images it covers (and the whole screen's, below all) is under it, it takes the id of one of
// those, which replaces that image without a deletion, whichever order the terminal stacks
// images in.
static void kitty_tile(const tile &t) {
    bool others = false;
    const shown_image *reuse = nullptr;
    for (const shown_image &i : images) {
        if (inside(i.at, t)) {
            if (!reuse) reuse = &i;
        } else if (&i != &images[0] && overlap(i.at, t)) {
            others = true;
        }
    }
    uint32_t id = reuse && !others ? reuse->id : ++image_count;
    move_to(row0 + t.y / cell_h, col0 + t.x / cell_w);
    kitty_image(out, id, screen_shown, palette_shown, scale, t.x, t.y, t.w, t.h, t.x % cell_w,
                t.y % cell_h);
    for (const shown_image &i : images)
        if (inside(i.at, t) && i.id != id) kitty_delete(out, i.id);
    auto gone = [&](const shown_image &i) { return inside(i.at, t) && i.id != id; };
    images.erase(std::remove_if(images.begin(), images.end(), gone), images.end());
    auto same = std::find_if(images.begin(), images.end(),
                             [&](const shown_image &i) { return i.id == id; });
    if (same != images.end())
        same->at = t;
    else
        images.push_back({id, t});
}

// The whole screen as one kitty image; the count of ids starts again where it ran out, the
// images before it deleted first so that none is above the new one.
static void kitty_screen() {
    if (image_count >= ID_COUNT) {
        for (const shown_image &i : images) kitty_delete(out, i.id);
        images.clear();
        image_count = 0;
    }
    kitty_tile({0, 0, W * scale, H * scale});
}

static void sixel_screen() {
    sixel_rect(0, 0, W * scale, H * scale);
    std::memcpy(sent, screen_shown, sizeof sent);
}

// The whole screen again at its place, or the message when it does not fit.
static void redraw() {
    out += "\x1b[2J";
    drawn = false;
    if (kind == TERM_KITTY && !images.empty()) { /* at another place or scale, or none now */
        kitty_delete_all(out);
        images.clear();
    }
    if (!fits) too_small_message();
    if (fits && screen_shown) {
        if (kind == TERM_KITTY) {
            kitty_screen();
        } else {
            sixel_screen();
        }
        drawn = true;
    }
    flush_out();
}

static void enter_graphics() {
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    if (in_graphics) return;
    set_restore(leave_bytes()); /* before the modes it undoes: a signal may come meanwhile */
    out += "\x1b[?1049h\x1b[?25l";
    /* keys without ambiguity: kitty's protocol, else Alt as Esc and the key (xterm) */
    out += keyboard_enter();
    out += mouse_enter();
    if (old_registers >= 0) out += "\x1b[?1;3;" + std::to_string(REGISTERS) + "S";
    flush_out();
    in_graphics = true;
}

// Back to the terminal's text and modes. The console's grace alarm waits meanwhile, so the
// restore is not sent twice; a terminal that takes nothing holds it up RESTORE_MS at most.
static void leave_graphics() {
    if (in_graphics) {
        sigset_t alarm, old;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        sigprocmask(SIG_BLOCK, &alarm, &old);
        std::string s = leave_bytes();
        restore_with(s.data(), s.size(), asks_answer(s));
        set_restore("");
        sigprocmask(SIG_SETMASK, &old, nullptr);
    }
    in_graphics = false;
    drawn = false;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved); /* input modes only: no need to wait for output */
}

static void room_signal(int sig) {
    int e = errno;
    if (sig == SIGTSTP) got_tstp = 1;
    if (sig == SIGCONT) got_cont = 1;
    if (sig == SIGWINCH) got_winch = 1;
    (void)!write(wake[1], "", 1);
    errno = e;
}

static void catch_room_signals() {
    if (wake[0] < 0 && pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) wake[0] = wake[1] = -1;
    struct sigaction sa = {};
    sa.sa_handler = room_signal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    got_tstp = 0;
    got_cont = 0;
    got_winch = 0;
    sigaction(SIGCONT, &sa, &old_cont);
    sigaction(SIGWINCH, &sa, &old_winch);
    sigaction(SIGTSTP, nullptr, &old_tstp);
    tstp_caught = old_tstp.sa_handler != SIG_IGN;
    if (tstp_caught) sigaction(SIGTSTP, &sa, nullptr);
}

static void release_room_signals() {
    sigaction(SIGCONT, &old_cont, nullptr);
    sigaction(SIGWINCH, &old_winch, nullptr);
    if (tstp_caught) sigaction(SIGTSTP, &old_tstp, nullptr);
}

// Ctrl+Z: back to the text the terminal showed, stopped until fg; the screen then again.
// A shell that saw the rest of the job stop may continue it before this process got to
// stop itself (leaving graphics waits for the terminal): then it does not stop at all.
static void suspend() {
    leave_graphics();
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    struct sigaction ours;
    sigaction(SIGTSTP, &dfl, &ours);
    if (!got_cont) raise(SIGTSTP);
    sigaction(SIGTSTP, &ours, nullptr);
    got_cont = 1;
}

static void drain_wake() {
    char buf[64];
    while (read(wake[0], buf, sizeof buf) > 0) {
    }
}

// xterm's largest sixel image follows its window's size.
static void ask_sixel_size() {
    term_probe p;
    ask(p, "\x1b[?2;1;0S\x1b[c");
    if (p.max_w > 0 && p.max_h > 0) max_w = p.max_w, max_h = p.max_h;
    term_keys_add(keys, reinterpret_cast<const uint8_t *>(p.keys.data()), int(p.keys.size()));
}

// The signals that came: stop the run, suspend, come back, or follow a resize.
static void room_events() {
    if (signals_pending()) signals_exit();
    if (!got_tstp && !got_cont && !got_winch) return;
    drain_wake();
    if (got_tstp) {
        got_tstp = 0;
        suspend();
    }
    if (signals_pending()) signals_exit();
    bool again = got_cont, resized = got_winch;
    got_cont = 0;
    got_winch = 0;
    if (again) enter_graphics();
    if (again || resized) {
        if (kind == TERM_SIXEL) ask_sixel_size();
        if (measure())
            place();
        else
            fits = false;
        redraw();
    }
}

// Mouse reports for a run that wants the pointer: in pixels where the terminal says the
// mode is set once asked (DECRQM), else in cells, 1016 reset and SGR set again (xterm keeps
// one form of report: without 1016 it would fall back to the oldest, not to SGR).
static void start_mouse(term_probe &p, std::string &typed) {
    mouse_on = mouse_pixels = true;
    set_restore(leave_bytes()); /* before the modes it undoes: a signal may come meanwhile */
    ask(p, mouse_enter() + "\x1b[?1016$p\x1b[c");
    typed += p.keys;
    if (p.pixel_mouse == 1 || p.pixel_mouse == 3) return; /* set, or set for good */
    mouse_pixels = false;
    out += "\x1b[?1016l\x1b[?1006h";
    flush_out();
    set_restore(leave_bytes());
}

static bool term_open(std::string &why) {
    if (opened) return true;
    if (!same_terminal(why)) return false;
    /* the Linux console and dumb terminals would show the queries as text */
    const char *term = getenv("TERM");
    if (term && (!std::strcmp(term, "linux") || !std::strcmp(term, "dumb"))) {
        why = "the terminal shows no graphics";
        return false;
    }
    /* the protocol the user chose, or none at all: then the terminal is not asked */
    const char *choice = getenv("TESSAGLYPH_GRAPHICS");
    if (choice && !*choice) choice = nullptr;
    bool only_sixel = choice && !std::strcmp(choice, "sixel"),
         only_kitty = choice && !std::strcmp(choice, "kitty");
    if (choice && !std::strcmp(choice, "none")) {
        why = "the terminal's graphics are turned off (TESSAGLYPH_GRAPHICS=none)";
        return false;
    }
    if (choice && !only_sixel && !only_kitty) {
        why = "TESSAGLYPH_GRAPHICS is '" + std::string(choice) + "', not sixel, kitty or none";
        return false;
    }
    if (tcgetattr(STDIN_FILENO, &saved) != 0) {
        why = "cannot read the terminal's modes";
        return false;
    }
    raw = raw_modes(saved);
    restore_len = 0;
    cut = 0;
    open_tty();
    console_room_restore = term_restore;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    winsize ws = {};
    ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws);
    /* kitty's graphics query, the cell size if the kernel has no pixel size, and the
       device attributes last: every terminal answers those */
    std::string queries =
        "\x1b_Gi=" + std::to_string(TERM_PROBE_ID) + ",s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
    if (!ws.ws_xpixel || !ws.ws_ypixel) queries += "\x1b[16t";
    queries += "\x1b[c";
    term_probe p;
    ask(p, queries);
    probed_cell_w = p.cell_w, probed_cell_h = p.cell_h;
    std::string typed = p.keys;
    /* kitty's protocol where the terminal has both: every change a whole image at its cell
       works alike in every terminal with it, and its colours are exact */
    bool use_kitty = p.kitty && !only_sixel, use_sixel = p.sixel && !only_kitty;
    std::string none = only_sixel   ? "the terminal shows no sixel graphics"
                       : only_kitty ? "the terminal shows no kitty graphics"
                                    : "the terminal shows no graphics";
    const char *no = !p.answered                ? "the terminal answered no query"
                     : !use_kitty && !use_sixel ? none.c_str()
                     : !measure()               ? "the terminal tells no size in pixels"
                                                : nullptr;
    if (no) {
        tcsetattr(STDIN_FILENO, TCSADRAIN, &saved);
        console_room_restore = nullptr;
        close_tty();
        why = no;
        return false;
    }
    kind = use_kitty ? TERM_KITTY : TERM_SIXEL;
    kitty_keys = false;
    keeps_unset = false;
    exact_images = false;
    image_count = 0;
    images.clear();
    old_registers = -1;
    max_w = max_h = SIXEL_MAX;
    in_graphics = false;
    enter_graphics();
    if (kind == TERM_KITTY) {
        /* asked only where kitty graphics answered: elsewhere it may read as CSI u, which
           restores the cursor */
        ask(p, "\x1b[?u\x1b[>0q\x1b[c");
        typed += p.keys;
        exact_images = p.version.rfind("kitty(", 0) == 0;
        if (p.kitty_keys) {
            kitty_keys = true;
            out += keyboard_enter();
            flush_out();
            set_restore(leave_bytes());
        }
    }
    if (kind == TERM_SIXEL) {
        /* xterm's limits: colour registers (raised to 256 if fewer) and image size; the
           terminal's name, for whether its images keep what their unset pixels cover */
        ask(p, "\x1b[?1;1;0S\x1b[?2;1;0S\x1b[>0q\x1b[c");
        typed += p.keys;
        keeps_unset = keeps_unset_pixels(p.version);
        if (p.max_w > 0 && p.max_h > 0) max_w = p.max_w, max_h = p.max_h;
        if (p.registers >= 0 && p.registers < REGISTERS) {
            old_registers = p.registers;
            set_restore(leave_bytes()); /* before they are raised, so a signal lowers them */
            ask(p, "\x1b[?1;3;" + std::to_string(REGISTERS) + "S\x1b[?1;1;0S\x1b[c");
            typed += p.keys;
            if (p.registers >= 0 && p.registers < REGISTERS) {
                leave_graphics();
                console_room_restore = nullptr;
                close_tty();
                why = "the terminal has " + std::to_string(p.registers) +
                      " sixel colour registers, not " + std::to_string(REGISTERS);
                return false;
            }
        }
    }
    if (host_pointer_wanted) start_mouse(p, typed);
    term_keys_reset(keys, (saved.c_lflag & ISIG) ? saved.c_cc[VINTR] : -1,
                    (saved.c_lflag & ISIG) ? saved.c_cc[VSUSP] : -1);
    keys.pointer_wanted = host_pointer_wanted;
    term_keys_add(keys, reinterpret_cast<const uint8_t *>(typed.data()), int(typed.size()));
    catch_room_signals();
    signals_room(true);
    opened = true;
    screen_shown = nullptr;
    place();
    redraw();
    return true;
}

static void term_close() {
    if (!opened) return;
    opened = false;
    leave_graphics();
    mouse_on = mouse_pixels = false;
    console_room_restore = nullptr;
    close_tty();
    release_room_signals();
    signals_room(false);
    screen_shown = nullptr;
    palette_shown = nullptr;
}

// The scaled rectangle [x0, x1) x [y0, y1) widened to whole cells, within the screen.
static tile widened(int x0, int y0, int x1, int y1) {
    x0 = x0 / cell_w * cell_w, y0 = y0 / cell_h * cell_h;
    x1 = std::min((x1 + cell_w - 1) / cell_w * cell_w, W * scale);
    y1 = std::min((y1 + cell_h - 1) / cell_h * cell_h, H * scale);
    return {x0, y0, x1 - x0, y1 - y0};
}

// Whether the screen under cell (cx, cy), counted from the screen's top-left cell, differs
// from what the images sent show.
static bool cell_changed(int cx, int cy) {
    int x0 = cx * cell_w / scale, x1 = std::min(((cx + 1) * cell_w - 1) / scale, W - 1);
    int y0 = cy * cell_h / scale, y1 = std::min(((cy + 1) * cell_h - 1) / scale, H - 1);
    for (int y = y0; y <= y1; y++)
        if (std::memcmp(&screen_shown[y][x0], &sent[y][x0], size_t(x1 - x0 + 1))) return true;
    return false;
}

// The runs of changed cells in cell row cy, as tiles one cell high; runs with fewer than
// GAP_CELLS unchanged cells between them are one.
static void changed_runs(const std::vector<char> &changed, int ncols, int cy,
                         std::vector<tile> &runs) {
    runs.clear();
    auto add = [&](int first, int last) {
        int x1 = std::min((last + 1) * cell_w, W * scale);
        runs.push_back({first * cell_w, cy * cell_h, x1 - first * cell_w, cell_h});
    };
    int first = -1, last = -1;
    for (int cx = 0; cx < ncols; cx++) {
        if (!changed[size_t(cy) * ncols + cx]) continue;
        if (first >= 0 && cx - last > GAP_CELLS) add(first, last), first = -1;
        if (first < 0) first = cx;
        last = cx;
    }
    if (first >= 0) add(first, last);
}

// Whether run r, in the cell row below strip o, joins it: the two as wide within GAP_CELLS
// on either side, and the strip still no higher than most.
static bool joins(const tile &o, const tile &r, int most) {
    int gap = GAP_CELLS * cell_w;
    return o.h + r.h <= most && std::abs(o.x - r.x) <= gap &&
           std::abs((o.x + o.w) - (r.x + r.w)) <= gap;
}

// The changed cells as strips: runs of changed cells, runs in the rows below about as wide
// joined to them up to STRIP_H pixels, in order from the top.
static void changed_strips(const std::vector<char> &changed, int ncols, int nrows,
                           std::vector<tile> &strips) {
    int most = std::max(1, STRIP_H / cell_h) * cell_h;
    std::vector<tile> open, runs, still;
    for (int cy = 0; cy <= nrows; cy++) {
        if (cy < nrows) changed_runs(changed, ncols, cy, runs);
        if (cy == nrows) runs.clear();
        still.clear();
        for (const tile &o : open) {
            auto r = std::find_if(runs.begin(), runs.end(),
                                  [&](const tile &t) { return joins(o, t, most); });
            if (r == runs.end()) {
                strips.push_back(o);
                continue;
            }
            int x0 = std::min(o.x, r->x), x1 = std::max(o.x + o.w, r->x + r->w);
            still.push_back({x0, o.y, x1 - x0, o.h + r->h});
            runs.erase(r);
        }
        still.insert(still.end(), runs.begin(), runs.end());
        open.swap(still);
    }
    std::stable_sort(strips.begin(), strips.end(),
                     [](const tile &a, const tile &b) { return a.y < b.y; });
}

// The cells the changed rectangles touch whose pixels changed, sent as sixel images at their
// cells: strips of bounded height from the top, so that the first of a large change shows
// before the terminal has read all of it. Every pixel of those cells is sent, except in a
// terminal known to leave an image's unset pixels as they are (others, mlterm among them,
// paint them in the terminal's background): there only the pixels that changed.
static void sixel_present(const host_rect *rects, int nrects) {
    int ncols = (W * scale + cell_w - 1) / cell_w, nrows = (H * scale + cell_h - 1) / cell_h;
    std::vector<char> changed(size_t(ncols) * nrows, 0);
    for (int i = 0; i < nrects; i++) {
        tile t = widened(rects[i].l * scale, rects[i].t * scale, (rects[i].r + 1) * scale,
                         (rects[i].b + 1) * scale);
        for (int cy = t.y / cell_h; cy < (t.y + t.h + cell_h - 1) / cell_h; cy++)
            for (int cx = t.x / cell_w; cx < (t.x + t.w + cell_w - 1) / cell_w; cx++) {
                char &c = changed[size_t(cy) * ncols + cx];
                if (!c) c = cell_changed(cx, cy) ? 2 : 1;
            }
    }
    for (char &c : changed) c = c == 2;
    std::vector<tile> strips;
    changed_strips(changed, ncols, nrows, strips);
    for (const tile &s : strips)
        sixel_rect(s.x, s.y, s.x + s.w, s.y + s.h, keeps_unset ? sent : nullptr);
    for (int i = 0; i < nrects; i++)
        for (int y = std::max(rects[i].t, 0); y <= std::min(rects[i].b, H - 1); y++) {
            int l = std::max(rects[i].l, 0), r = std::min(rects[i].r, W - 1);
            if (l <= r) std::memcpy(&sent[y][l], &screen_shown[y][l], size_t(r - l + 1));
        }
}

// Each changed rectangle as a kitty image of its own at its place; the screen as one image
// again once the terminal holds too many. Widened to whole cells except in kitty itself:
// Konsole drops an image when a later one covers all the cells it touches, whatever pixels
// each sets in them.
static void kitty_present(const host_rect *rects, int nrects) {
    for (int i = 0; i < nrects; i++) {
        int l = std::max(rects[i].l, 0), t = std::max(rects[i].t, 0);
        int r = std::min(rects[i].r, W - 1), b = std::min(rects[i].b, H - 1);
        if (l > r || t > b) continue;
        int x0 = l * scale, y0 = t * scale, x1 = (r + 1) * scale, y1 = (b + 1) * scale;
        kitty_tile(exact_images ? tile{x0, y0, x1 - x0, y1 - y0} : widened(x0, y0, x1, y1));
    }
    if (images.size() > MAX_IMAGES || image_count >= ID_COUNT) kitty_screen();
}

static void term_present(const uint8_t (*screen)[640], const uint8_t (*palette)[3],
                         const host_rect *rects, int nrects) {
    screen_shown = screen, palette_shown = palette;
    room_events();
    if (!fits) return;
    if (!drawn) return redraw();
    if (kind == TERM_KITTY)
        kitty_present(rects, nrects);
    else
        sixel_present(rects, nrects);
    flush_out();
}

// The terminal went away: the hangup signal is on its way, so wait a moment for it.
[[noreturn]] static void terminal_gone() {
    pollfd p = {signals_fd(), POLLIN, 0};
    poll(&p, 1, HANGUP_MS);
    if (signals_pending()) signals_exit();
    host_error("tessaglyph: the terminal closed");
    host_exit(1);
}

// Reads what the terminal sent, or waits at most ms (-1: no limit); false if ms ran out.
static bool wait_input(int ms) {
    pollfd p[3] = {{STDIN_FILENO, POLLIN, 0}, {signals_fd(), POLLIN, 0}, {wake[0], POLLIN, 0}};
    int r = poll(p, 3, ms);
    if (r < 0 && errno == EINTR) return true;
    if (r <= 0) return r != 0;
    if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) return true;
    uint8_t buf[TERM_KEYS_BYTES];
    int room = term_keys_space(keys);
    if (room <= 0) return true;
    ssize_t n = read(STDIN_FILENO, buf, size_t(room));
    if (n > 0)
        term_keys_add(keys, buf, int(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
        terminal_gone();
    return true;
}

static bool term_key_ready() {
    if (!fits) return false;
    if (term_keys_ready(keys)) return true;
    pollfd p = {STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return false;
    uint8_t buf[TERM_KEYS_BYTES];
    int room = term_keys_space(keys);
    ssize_t n = room > 0 ? read(STDIN_FILENO, buf, size_t(room)) : 0;
    if (n > 0) term_keys_add(keys, buf, int(n));
    return term_keys_ready(keys);
}

// The screen pixel under a mouse report; xterm counts the text area's pixels from 1, kitty
// from 0.
static host_pointer_event on_screen(const host_pointer_event &e) {
    term_place at = {mouse_pixels, kind == TERM_KITTY ? 0 : 1, cell_w, cell_h, col0, row0, scale};
    return term_pointer_on_screen(e, at);
}

static int term_getch() {
    for (;;) {
        room_events();
        int r = term_keys_next(keys);
        /* the interrupt and suspend keys, when the keyboard protocol sends them as keys */
        if (r == TERM_KEYS_SIGINT) kill(0, SIGINT);
        if (r == TERM_KEYS_SIGTSTP && tstp_caught) kill(0, SIGTSTP);
        if (r == TERM_KEYS_FOCUS && kind == TERM_SIXEL && fits && drawn) {
            sixel_screen(); /* over what is shown: no clear, no flicker */
            flush_out();
        }
        if (r == TERM_KEYS_SIGINT || r == TERM_KEYS_SIGTSTP || r == TERM_KEYS_FOCUS) continue;
        if (r == TERM_KEYS_POINTER && fits) {
            host_pointer_set(on_screen(keys.pointer));
            return HOST_POINTER;
        }
        if (r >= 0 && fits) return r;
        if (r >= 0 || r == TERM_KEYS_POINTER) continue; /* dropped while the screen cannot show */
        int ms = r == TERM_KEYS_WAIT          ? TERM_ESC_MS
                 : r == TERM_KEYS_WAIT_REPORT ? TERM_REPORT_MS
                                              : -1;
        if (!wait_input(ms)) term_keys_expire(keys);
    }
}

extern const host_room term_room = {"terminal",   term_open,      term_close,
                                    term_present, term_key_ready, term_getch};
