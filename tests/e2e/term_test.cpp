// The editor drawn in real terminals: xterm as a VT340 (sixel graphics, with 256, 16 and 1024
// colour registers), kitty (its own graphics protocol), mlterm (sixel), Konsole (kitty's
// protocol) in a private Xvfb, and foot (sixel) under weston, each with a shell inside. The
// size and the keys are typed into the terminal's window with xdotool; the terminal's
// pixels are compared with the screen the editor draws for the same keys through the
// scripted host.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/state.h"
#include "display/graphics.h"
#include "file/png_fixture.h"
#include "harness.h"
#include "host/script.h"

int tessaglyph_main(int argc = 1, char **argv = nullptr); /* main, as the tests link it */

namespace {

constexpr int WAIT_MS = 20000; /* for a terminal, a prompt or a screen to show (sanitizers) */
constexpr int FIND_MS = 15000; /* for the terminal to show the screen a key leads to */

enum class Term { kitty, xterm_sixel, xterm_vt100, xterm_16, xterm_1024, mlterm, konsole, foot };

const char *name(Term t) {
    switch (t) {
    case Term::kitty:
        return "kitty";
    case Term::xterm_sixel:
        return "xterm-vt340";
    case Term::xterm_vt100:
        return "xterm-vt100";
    case Term::xterm_16:
        return "xterm-vt340-16";
    case Term::xterm_1024:
        return "xterm-vt340-1024";
    case Term::mlterm:
        return "mlterm";
    case Term::konsole:
        return "konsole";
    case Term::foot:
        return "foot";
    }
    return "?";
}

bool is_xterm(Term t) {
    return t == Term::xterm_sixel || t == Term::xterm_vt100 || t == Term::xterm_16 ||
           t == Term::xterm_1024;
}

/* the terminals whose text the test can read back: kitty's remote control, xterm's print */
bool reads_text(Term t) {
    return t == Term::kitty || is_xterm(t);
}

const char *program(Term t) {
    return is_xterm(t) ? "xterm" : t == Term::kitty ? "kitty" : name(t);
}

bool missing(const std::string &program, std::string &why) {
    if (on_path(program)) return false;
    why = program + " is not installed";
    return true;
}

// ---- the screen the editor draws ----

struct Expected {
    uint8_t screen[480][640];
    uint8_t palette[256][3];
    bool has_rgb = false;     /* rgb holds the colours the scripted host was shown */
    uint8_t rgb[480][640][3]; /* exactly, for a terminal that shows them exactly */
};

// The colours the scripted host was shown, 8 bits a component, into e.rgb.
void keep_shown_rgb(Expected &e) {
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            std::array<uint8_t, 3> c = script_shown(x, y);
            std::memcpy(e.rgb[y][x], c.data(), 3);
        }
    e.has_rgb = true;
}

// What the editor shows after the size answer and these reads, run through the scripted host.
void expected_screen(Expected &e, int w, int h, const std::vector<int> &reads) {
    state_reset();
    gfx_reset();
    script_reset();
    script_stdin(std::to_string(w) + "\n" + std::to_string(h) + "\n");
    for (int r : reads) script_key(r);
    try {
        tessaglyph_main();
    } catch (const script_end &) {
    }
    std::memcpy(e.screen, gfx_screen, sizeof e.screen);
    std::memcpy(e.palette, gfx_palette, sizeof e.palette);
}

int level8(int v) {
    return (v & 63) << 2 | (v & 63) >> 4;
}

// What xterm shows for each 6-bit palette value, as read from its pixels: the sixel
// percentage it shows nearest the window's value, within 1 of it.
const uint8_t XTERM_LEVELS[64] = {0,   5,   7,   12,  15,  20,  23,  28,  33,  35,  40,  43,  48,
                                  51,  56,  61,  66,  69,  74,  76,  81,  84,  89,  92,  97,  102,
                                  104, 110, 112, 117, 120, 125, 130, 133, 138, 143, 145, 151, 153,
                                  158, 161, 166, 171, 174, 179, 181, 186, 189, 194, 199, 202, 207,
                                  212, 215, 220, 222, 227, 230, 235, 238, 243, 248, 250, 255};

// The sixel percentage the editor sends for a 6-bit value: the one xterm shows nearest the
// 8-bit value the window shows.
int sixel_percent(int v) {
    int best = 0;
    auto off = [&](int p) { return std::abs(((p * 65535 / 100) >> 8) - level8(v)); };
    for (int p = 1; p <= 100; p++)
        if (off(p) < off(best)) best = p;
    return best;
}

// The 8-bit value a terminal shows for a 6-bit palette value: exact with kitty's protocol;
// with sixel, the percentage sent as the terminal shows it (read from each one's pixels:
// xterm's table, mlterm and foot p * 255 / 100 rounded down).
int shown(Term t, int v) {
    if (t == Term::kitty || t == Term::konsole) return level8(v);
    if (t == Term::mlterm || t == Term::foot) return sixel_percent(v) * 255 / 100;
    return XTERM_LEVELS[v & 63];
}

// ---- grabs ----

struct Image {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    const uint8_t *at(int x, int y) const { return &rgb[(size_t(y) * w + x) * 3]; }
};

bool parse_any_ppm(const std::string &d, Image &img) {
    int w, h, max, used = 0;
    if (std::sscanf(d.c_str(), "P6 %d %d %d%n", &w, &h, &max, &used) != 3 || max != 255)
        return false;
    size_t at = size_t(used) + 1, n = size_t(w) * h * 3;
    if (d.size() < at + n) return false;
    img.w = w, img.h = h;
    img.rgb.assign(d.begin() + long(at), d.begin() + long(at + n));
    return true;
}

void save_image(const Image &img, const std::string &path) {
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fprintf(f, "P6\n%d %d\n255\n", img.w, img.h);
        std::fwrite(img.rgb.data(), 1, img.rgb.size(), f);
        std::fclose(f);
    }
}

struct Found {
    int x = -1, y = -1, k = 0; /* where the screen is in the grab, and its scale */
    long wrong = -1;           /* pixels that differ there; -1 if no place came close */
    std::string first;         /* the first of them */
};

// Looks for the editor's screen in a grab of the terminal window, at any place and scale:
// a few scattered pixels pick the candidates, every pixel decides.
Found find_screen(const Image &img, const Expected &e, Term t) {
    static uint8_t want[480][640][3];
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            for (int i = 0; i < 3; i++)
                want[y][x][i] = e.has_rgb && (t == Term::kitty || t == Term::konsole)
                                    ? e.rgb[y][x][i]
                                    : uint8_t(shown(t, e.palette[e.screen[y][x]][i]));
    std::vector<std::pair<int, int>> samples;
    for (unsigned i = 0, s = 12345; i < 400; i++) {
        s = s * 1103515245u + 12345u;
        samples.push_back({int((s >> 8) % 640), int((s >> 20) % 480)});
    }
    Found best;
    for (int k = 1; 640 * k <= img.w && 480 * k <= img.h; k++)
        for (int oy = 0; oy + 480 * k <= img.h; oy++)
            for (int ox = 0; ox + 640 * k <= img.w; ox++) {
                bool close = true;
                for (auto [x, y] : samples)
                    if (std::memcmp(img.at(ox + x * k, oy + y * k), want[y][x], 3) != 0) {
                        close = false;
                        break;
                    }
                if (!close) continue;
                Found f{ox, oy, k, 0, ""};
                for (int y = 0; y < 480 * k; y++)
                    for (int x = 0; x < 640 * k; x++) {
                        const uint8_t *g = img.at(ox + x, oy + y), *w = want[y / k][x / k];
                        if (std::memcmp(g, w, 3) == 0) continue;
                        if (!f.wrong++) {
                            std::ostringstream m;
                            m << "screen pixel (" << x / k << ", " << y / k << ") shows ("
                              << int(g[0]) << ", " << int(g[1]) << ", " << int(g[2]) << "), not ("
                              << int(w[0]) << ", " << int(w[1]) << ", " << int(w[2]) << ")";
                            f.first = m.str();
                        }
                    }
                if (f.wrong == 0) return f;
                if (best.wrong < 0 || f.wrong < best.wrong) best = f;
            }
    return best;
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        while (!l.empty() && (l.back() == ' ' || l.back() == '\r')) l.pop_back();
        lines.push_back(l);
    }
    return lines;
}

std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct Key {
    const char *keysym;     /* as xdotool types it */
    std::vector<int> reads; /* what getch gives for it */
};

// Cursor moves, puts, a colour pick, an eraser, a background pick: most of the screen's parts.
const std::vector<Key> EDITING = {
    {"6", {'6'}}, {"KP_6", {'6'}},  {"3", {'3'}},     {"space", {' '}}, {"c", {'c'}},
    {"6", {'6'}}, {"6", {'6'}},     {"2", {'2'}},     {"space", {' '}}, {"space", {' '}},
    {"4", {'4'}}, {"space", {' '}}, {"9", {'9'}},     {"e", {'e'}},     {"p", {'p'}},
    {"2", {'2'}}, {"2", {'2'}},     {"space", {' '}}, {"1", {'1'}},
};

// A read, or (read -1) a pointer event, for the scripted host.
struct Step {
    int read;
    host_pointer_event e;
};

// A terminal in a private X server, a shell in it, and the editor started from the shell.
class TermTest : public ::testing::Test {
  protected:
    void TearDown() override {
        term_.kill_now();
        x_.stop();
        weston_.stop();
        if (!dir_.empty()) run({"rm", "-rf", dir_}, clean_env(), 5000);
    }

    // Starts the terminal at size (cells for xterm and mlterm, pixels for the others) with a
    // shell in a directory of its own that holds the script starting the editor.
    void open(Term t, int w, int h) {
        kind_ = t;
        std::string why;
        if (missing(program(t), why) || missing("xdotool", why) || missing("import", why))
            E2E_CANNOT_RUN(why);
        if (t == Term::foot) {
            if (!weston_.start(w, h)) E2E_CANNOT_RUN(weston_.why());
            xenv_ = weston_.xenv();
        } else {
            if (!x_.start("1600x1200x24")) E2E_CANNOT_RUN(x_.why());
            xenv_ = x_.env();
        }
        char tmpl[] = "/tmp/tg-term-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        std::ofstream script(dir_ + "/run");
        /* the editor is the shell's job itself, as when a user starts it: exec keeps the pid */
        script << "#!/bin/sh\necho $$ > pid\nstty -g > stty.before\nexec " << TG_EDITOR
               << " \"$@\" 2> err\n";
        script.close();
        chmod((dir_ + "/run").c_str(), 0755);
        /* the terminal's modes as it reports them itself: DECRQM for the cursor, the
           alternate screen, focus reports and Alt as Esc, kitty's keyboard flags, then the
           device attributes, which every terminal answers; each byte in octal */
        std::ofstream modes(dir_ + "/modes");
        modes << "#!/bin/sh\nstty -g > stty.after\nstty raw -echo min 0 time 10\n"
                 "printf '\\033[?25$p\\033[?1049$p\\033[?1004$p\\033[?1036$p\\033[?1002$p"
                 "\\033[?1006$p\\033[?1016$p\\033[?u\\033[c'\n"
                 "r=''; i=0\n"
                 "while [ $i -lt 30 ]; do\n"
                 "  r=\"$r$(dd bs=256 count=1 2>/dev/null | od -An -v -c | tr -d ' \\n')\"\n"
                 "  case \"$r\" in *c) break;; esac; i=$((i+1))\n"
                 "done\n"
                 "stty \"$(cat stty.after)\"\necho \"$r\" > modes.txt\n";
        modes.close();
        chmod((dir_ + "/modes").c_str(), 0755);
        /* what waits on the terminal's input once a run is over: whatever comes within half
           a second, in octal; the file is written only if the shell ran the script, which it
           does not when an answer left in its input spoils the command line */
        std::ofstream left(dir_ + "/left");
        left << "#!/bin/sh\nstty -g > left.stty\nstty raw -echo min 0 time 5\n"
                "dd bs=4096 count=1 2>/dev/null | od -An -v -c | tr -d ' \\n' > left.part\n"
                "stty \"$(cat left.stty)\"\nmv left.part left.txt\n";
        left.close();
        chmod((dir_ + "/left").c_str(), 0755);
        Env env = with(with(t == Term::foot ? weston_.env() : x_.env(), "PS1=$ "), "LANG=C.UTF-8");
        env = with(with(with(env, "HOME=" + dir_), "XDG_CONFIG_HOME=" + dir_),
                   "XDG_CACHE_HOME=" + dir_);
        std::vector<std::string> shell = {
            "env", "-u",  "DISPLAY", "-u", "WAYLAND_DISPLAY",
            "-u",  "ENV", "sh",      "-c", "cd \"$0\" && : > ready && exec sh -i",
            dir_};
        std::vector<std::string> argv;
        if (t == Term::mlterm) {
            argv = {"mlterm", "-g", std::to_string(w) + "x" + std::to_string(h), "-e"};
        } else if (t == Term::konsole) {
            env = with(with(env, "QT_QPA_PLATFORM=xcb"), "XDG_DATA_HOME=" + dir_);
            argv = {"konsole",
                    "--nofork",
                    "--hide-menubar",
                    "--hide-tabbar",
                    "-qwindowgeometry",
                    std::to_string(w) + "x" + std::to_string(h) + "+0+0",
                    "-e"};
        } else if (t == Term::foot) {
            argv = {"foot", "-o", "pad=0x0"};
        } else if (t == Term::kitty) {
            env = with(with(with(env, "LIBGL_ALWAYS_SOFTWARE=1"), "XDG_CONFIG_HOME=" + dir_),
                       "XDG_CACHE_HOME=" + dir_);
            argv = {"kitty",
                    "--config",
                    "NONE",
                    "-o",
                    "allow_remote_control=yes",
                    "-o",
                    "remember_window_size=no",
                    "-o",
                    "initial_window_width=" + std::to_string(w),
                    "-o",
                    "initial_window_height=" + std::to_string(h),
                    "-o",
                    "cursor_blink_interval=0",
                    "--listen-on",
                    "unix:" + dir_ + "/kitty.sock"};
        } else {
            std::string id = t == Term::xterm_vt100 ? "vt100" : "vt340";
            argv = {"xterm", "-ti", id, "-xrm", "*decTerminalID: " + id};
            const char *registers = t == Term::xterm_16     ? "16"
                                    : t == Term::xterm_1024 ? "1024"
                                                            : "256";
            if (t != Term::xterm_vt100)
                argv.insert(argv.end(), {"-xrm", std::string("*numColorRegisters: ") + registers});
            argv.insert(argv.end(),
                        {"-geometry", std::to_string(w) + "x" + std::to_string(h), "-xrm",
                         "XTerm*printerCommand: cat > " + dir_ + "/screen", "-xrm",
                         "XTerm*printerAutoClose: true", "-xrm", "XTerm*printAttributes: 0", "-xrm",
                         "XTerm*VT100.translations: #override Ctrl Shift <Key>P: print()", "-e"});
        }
        argv.insert(argv.end(), shell.begin(), shell.end());
        ASSERT_TRUE(term_.start(argv, env, SIGKILL)) << term_.error();
        if (t == Term::foot) {
            win_ = weston_.window();
        } else {
            win_ = find_window(x_.env(), term_, WAIT_MS, why);
            ASSERT_FALSE(win_.empty()) << why;
            ASSERT_TRUE(focus_window(x_.env(), win_, why)) << why;
        }
        if (!reads_text(t)) {
            ASSERT_TRUE(wait_exists("ready"))
                << name(t) << " started no shell: " << term_.how_it_ended() << term_.err();
            sleep_ms(300); /* the shell reads its first line */
            return;
        }
        ASSERT_TRUE(wait_text([](const std::vector<std::string> &l) {
            for (const auto &s : l)
                if (s.rfind("$", 0) == 0) return true;
            return false;
        })) << "no shell prompt in "
            << name(t) << ":\n"
            << text_;
    }

    void type(const std::string &s) {
        Ran r = run({"xdotool", "type", "--delay", "10", s}, xenv_, 20000);
        ASSERT_TRUE(r.ok()) << "xdotool type: " << r.err;
    }

    void keys(const std::vector<std::string> &syms) {
        std::string why;
        ASSERT_TRUE(send_keys(xenv_, syms, why)) << why;
    }

    // The text the terminal shows, line by line.
    std::vector<std::string> screen_text() {
        if (kind_ == Term::kitty) {
            Ran r = run({"kitty", "@", "--to", "unix:" + dir_ + "/kitty.sock", "get-text"},
                        x_.env(), 10000);
            text_ = r.out;
            return lines_of(r.out);
        }
        std::string file = dir_ + "/screen";
        unlink(file.c_str());
        std::string why;
        send_keys(x_.env(), {"ctrl+shift+p"}, why);
        long end = now_ms() + 5000;
        std::string last = "-";
        while (now_ms() < end) {
            sleep_ms(50);
            std::string now = read_file(file);
            if (!now.empty() && now == last) break;
            last = now;
        }
        text_ = last;
        return lines_of(last);
    }

    bool wait_text(const std::function<bool(const std::vector<std::string> &)> &ok,
                   int ms = WAIT_MS) {
        long end = now_ms() + ms;
        do {
            if (ok(screen_text())) return true;
            sleep_ms(100);
        } while (now_ms() < end);
        return false;
    }

    bool wait_line(const std::string &prefix) {
        return wait_text([&](const std::vector<std::string> &l) {
            for (const auto &s : l)
                if (s.find(prefix) != std::string::npos) return true;
            return false;
        });
    }

    bool wait_exists(const std::string &name, int ms = WAIT_MS) {
        long end = now_ms() + ms;
        while (access((dir_ + "/" + name).c_str(), F_OK) != 0) {
            if (now_ms() > end) return false;
            sleep_ms(50);
        }
        return true;
    }

    std::string wait_file(const std::string &name, int ms = WAIT_MS) {
        long end = now_ms() + ms;
        std::string path = dir_ + "/" + name;
        do {
            std::string s = read_file(path);
            if (!s.empty() && s.back() == '\n') return s;
            sleep_ms(50);
        } while (now_ms() < end);
        return read_file(path);
    }

    // Starts the editor from the shell and answers its size prompts as typed.
    void start_editor(int w = 10, int h = 10) {
        if (!reads_text(kind_)) { /* the answers typed ahead, once the editor runs */
            run({"rm", "-f", dir_ + "/pid"}, clean_env(), 5000);
            type("./run\n");
            pid_ = std::atoi(wait_file("pid").c_str());
            ASSERT_GT(pid_, 0) << "the editor did not start";
            type(std::to_string(w) + "\n" + std::to_string(h) + "\n");
            return;
        }
        type("./run\n");
        ASSERT_TRUE(wait_line("Font Size X(1 - 100) =")) << "no first prompt:\n" << text_;
        pid_ = std::atoi(wait_file("pid").c_str());
        type(std::to_string(w) + "\n");
        ASSERT_TRUE(wait_line("Font Size Y(1 - 100) =")) << "no second prompt:\n" << text_;
        type(std::to_string(h) + "\n");
    }

    // Waits for the terminal to show the editor's screen after these keys.
    Found wait_screen(const std::vector<Key> &typed, int scale = 0, int w = 10, int h = 10) {
        static Expected e;
        std::vector<int> reads;
        for (const Key &k : typed) reads.insert(reads.end(), k.reads.begin(), k.reads.end());
        expected_screen(e, w, h, reads);
        long end = now_ms() + FIND_MS;
        Found f;
        Image img;
        do {
            Ran r =
                run({"import", "-silent", "-window", win_, "-depth", "8", "ppm:-"}, xenv_, 10000);
            if (r.ok() && parse_any_ppm(r.out, img)) {
                f = find_screen(img, e, kind_);
                if (f.wrong == 0 && (!scale || f.k == scale)) return f;
            }
            sleep_ms(100);
        } while (now_ms() < end);
        std::string base = std::string("term_") + name(kind_) + "_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(base.begin(), base.end(), '/', '_');
        save_image(img, base + "_grab.ppm");
        ADD_FAILURE() << name(kind_) << " does not show the editor's screen after " << typed.size()
                      << " keys; "
                      << (f.wrong < 0 ? "nothing like it in the grab"
                                      : std::to_string(f.wrong) + " pixels differ at (" +
                                            std::to_string(f.x) + ", " + std::to_string(f.y) +
                                            ") scale " + std::to_string(f.k) + ", first " + f.first)
                      << "; grab saved as " << base << "_grab.ppm";
        return f;
    }

    // The same with a FILE: the scripted run given these options and its own copy of FILE
    // (holding start, or none if empty) with the same base name; the bytes it saved.
    std::string wait_file_screen(const std::vector<std::string> &options, const std::string &start,
                                 const std::vector<Key> &typed) {
        static Expected e;
        std::string sdir = dir_ + "/scripted", file = sdir + "/g.png";
        mkdir(sdir.c_str(), 0755);
        unlink(file.c_str());
        if (!start.empty()) std::ofstream(file, std::ios::binary) << start;
        std::vector<std::string> args = {"tessaglyph"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(file);
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        state_reset(), gfx_reset(), script_reset();
        for (const Key &k : typed)
            for (int r : k.reads) script_key(r);
        try {
            tessaglyph_main(int(args.size()), argv.data());
        } catch (const script_end &) {
        }
        std::memcpy(e.screen, gfx_screen, sizeof e.screen);
        std::memcpy(e.palette, gfx_palette, sizeof e.palette);
        keep_shown_rgb(e);
        file_screen_ = &e;
        long end = now_ms() + FIND_MS;
        Image img;
        Found f;
        do {
            Ran r =
                run({"import", "-silent", "-window", win_, "-depth", "8", "ppm:-"}, xenv_, 10000);
            if (r.ok() && parse_any_ppm(r.out, img) && (f = find_screen(img, e, kind_)).wrong == 0)
                return read_file(file);
            sleep_ms(100);
        } while (now_ms() < end);
        ADD_FAILURE() << name(kind_) << " does not show the screen of the run with a FILE after "
                      << typed.size() << " keys: " << f.wrong << " pixels differ, first "
                      << f.first;
        return read_file(file);
    }

    // What the scripted host shows for a run with these options on a fresh FILE after these
    // steps (a read, or a pointer event where read is -1), and the bytes it leaves in FILE.
    std::string scripted_file_run(const std::vector<std::string> &options,
                                  const std::vector<Step> &steps, Expected &e) {
        std::string sdir = dir_ + "/scripted", file = sdir + "/g.png";
        mkdir(sdir.c_str(), 0755);
        unlink(file.c_str());
        std::vector<std::string> args = {"tessaglyph"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(file);
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        state_reset(), gfx_reset(), script_reset();
        for (const Step &st : steps)
            if (st.read >= 0)
                script_key(st.read);
            else
                script_pointer(st.e.kind, st.e.button, st.e.x, st.e.y);
        try {
            tessaglyph_main(int(args.size()), argv.data());
        } catch (const script_end &) {
        }
        std::memcpy(e.screen, gfx_screen, sizeof e.screen);
        std::memcpy(e.palette, gfx_palette, sizeof e.palette);
        return read_file(file);
    }

    void type_keys(const std::vector<Key> &typed) {
        std::vector<std::string> syms;
        for (const Key &k : typed) syms.push_back(k.keysym);
        keys(syms);
    }

    // After the run: the prompts shown again as they were, the shell working, nothing typed
    // left over for it.
    void expect_terminal_back(int w = 10, int h = 10) {
        if (!reads_text(kind_)) {
            run({"rm", "-f", dir_ + "/after"}, clean_env(), 5000);
            type("echo after > after\n");
            EXPECT_EQ(wait_file("after"), "after\n") << "the shell did not take a command";
            return;
        }
        std::vector<std::string> l = screen_text();
        ASSERT_GE(l.size(), 2u) << text_;
        EXPECT_EQ(l[0], "Font Size X(1 - 100) = " + std::to_string(w)) << text_;
        EXPECT_EQ(l[1], "Font Size Y(1 - 100) = " + std::to_string(h)) << text_;
        type("echo after > after\n");
        EXPECT_EQ(wait_file("after"), "after\n") << "the shell did not take a command:\n"
                                                 << (screen_text(), text_);
    }

    // The editor's exit status, as the shell tells it once the editor has ended; this is
    // also the first command the shell takes after the run.
    // Another window over the terminal, taking the focus as a window manager gives it, then
    // gone, the focus back.
    void cover_and_uncover() {
        Child cover;
        ASSERT_TRUE(cover.start({"xterm", "-geometry", "260x95+0+0", "-e", "sleep", "60"}, x_.env(),
                                SIGKILL))
            << cover.error();
        std::string why, other = find_window(x_.env(), cover, WAIT_MS, why);
        ASSERT_FALSE(other.empty()) << why;
        ASSERT_TRUE(focus_window(x_.env(), other, why)) << why;
        sleep_ms(300);
        ASSERT_TRUE(cover.terminate(SIGTERM, WAIT_MS)) << "the covering window did not go";
        ASSERT_TRUE(focus_window(x_.env(), win_, why)) << why;
    }

    // The terminal's modes after the run, as it reports them: the cursor shown, the main
    // screen, no focus reports, Alt not as Esc, kitty's keyboard flags 0; the line
    // discipline's modes as before the run.
    void expect_modes_back() {
        type("./modes\n");
        std::string m = wait_file("modes.txt");
        auto reset = [&](const std::string &mode) {
            /* 2: reset, 0: a mode the terminal does not know */
            return m.find("033[?" + mode + ";2$y") != std::string::npos ||
                   m.find("033[?" + mode + ";0$y") != std::string::npos;
        };
        EXPECT_NE(m.find("033[?25;1$y"), std::string::npos) << "the cursor is hidden: " << m;
        EXPECT_TRUE(reset("1049")) << "the alternate screen is on: " << m;
        EXPECT_TRUE(reset("1004")) << "focus reports are on: " << m;
        EXPECT_TRUE(reset("1036")) << "Alt is sent as Esc: " << m;
        EXPECT_TRUE(reset("1002")) << "mouse button reports are on: " << m;
        EXPECT_TRUE(reset("1006")) << "SGR mouse reports are on: " << m;
        EXPECT_TRUE(reset("1016")) << "mouse reports in pixels are on: " << m;
        if (kind_ == Term::kitty) {
            EXPECT_NE(m.find("033[?0u"), std::string::npos) << "kitty keyboard flags: " << m;
        }
        EXPECT_EQ(read_file(dir_ + "/stty.after"), read_file(dir_ + "/stty.before"));
    }

    // Waits for the terminal to show this screen (any scale, any place); where it is.
    Found wait_shown(const Expected &e) {
        long end = now_ms() + FIND_MS;
        Found f;
        Image img;
        do {
            Ran r = run({"import", "-silent", "-window", win_, "-depth", "8", "ppm:-"}, x_.env(),
                        10000);
            if (r.ok() && parse_any_ppm(r.out, img) && (f = find_screen(img, e, kind_)).wrong == 0)
                return f;
            sleep_ms(100);
        } while (now_ms() < end);
        ADD_FAILURE() << name(kind_) << " does not show the screen: " << f.wrong
                      << " pixels differ, first " << f.first;
        return f;
    }

    // xdotool's words with the pointer at screen pixel (x, y): the middle of its square in
    // the terminal window where the screen was found.
    std::vector<std::string> at(const Found &f, int x, int y) {
        return {"mousemove", "--window", win_, std::to_string(f.x + x * f.k + f.k / 2),
                std::to_string(f.y + y * f.k + f.k / 2)};
    }

    void pointer(const std::vector<std::vector<std::string>> &steps) {
        std::vector<std::string> argv = {"xdotool"};
        for (const auto &s : steps) argv.insert(argv.end(), s.begin(), s.end());
        Ran r = run(argv, x_.env(), 20000);
        ASSERT_TRUE(r.ok()) << "xdotool: " << r.err;
    }

    std::string status() {
        long end = now_ms() + WAIT_MS;
        while (pid_ > 0 && kill(pid_, 0) == 0 && now_ms() < end) sleep_ms(50);
        type("echo \"status $?\" > status\n");
        return wait_file("status");
    }
    std::string err() { return read_file(dir_ + "/err"); }

    // Nothing of the terminal's waits on its input for the shell: the left script runs (no
    // answer spoilt its command line) and reads nothing within half a second.
    void expect_nothing_left(const std::string &when) {
        run({"rm", "-f", dir_ + "/left.txt"}, clean_env(), 5000);
        type("./left\n");
        EXPECT_TRUE(wait_exists("left.txt"))
            << "after " << when << " the shell did not run ./left: an answer in its input?"
            << (reads_text(kind_) ? (screen_text(), text_) : "");
        EXPECT_EQ(read_file(dir_ + "/left.txt"), "") << "waiting on the input after " << when;
    }

    // Whether the editor is stopped (Ctrl+Z), as /proc tells.
    bool wait_stopped() {
        long end = now_ms() + WAIT_MS;
        do {
            std::string st = read_file("/proc/" + std::to_string(pid_) + "/stat");
            size_t paren = st.rfind(')');
            if (paren != std::string::npos && paren + 2 < st.size() && st[paren + 2] == 'T')
                return true;
            sleep_ms(50);
        } while (now_ms() < end);
        return false;
    }

    Term kind_ = Term::kitty;
    Weston weston_;
    Env xenv_; /* for the X tools: the terminal's X server (weston's, for foot) */
    Xvfb x_;
    Child term_;
    std::string dir_, win_, text_;
    int pid_ = 0;
    const Expected *file_screen_ = nullptr; /* what wait_file_screen last waited for */
};

// ---- the tests, each in kitty and in xterm as a VT340 ----

struct TermSize {
    Term term;
    int w, h; /* kitty: pixels; xterm: cells */
};

class InTerminal : public TermTest, public ::testing::WithParamInterface<TermSize> {
  protected:
    void SetUp() override { open(GetParam().term, GetParam().w, GetParam().h); }
};

const TermSize BOTH[] = {{Term::kitty, 720, 560}, {Term::xterm_sixel, 110, 40}};

std::string term_name(const ::testing::TestParamInfo<TermSize> &info) {
    return info.param.term == Term::kitty ? "kitty" : "xterm_sixel";
}

TEST_P(InTerminal, DrawsEditsAndGivesTheTerminalBack) {
    ASSERT_NO_FATAL_FAILURE(start_editor());
    EXPECT_EQ(wait_screen({}).wrong, 0);
    type_keys(EDITING);
    EXPECT_EQ(wait_screen(EDITING, 1).wrong, 0);
    keys({"q"});
    EXPECT_EQ(status(), "status 0\n") << err();
    ASSERT_NO_FATAL_FAILURE(expect_terminal_back());
    ASSERT_NO_FATAL_FAILURE(expect_modes_back());
    EXPECT_EQ(err(), "");
}

TEST_P(InTerminal, CtrlCEndsWith130) {
    ASSERT_NO_FATAL_FAILURE(start_editor());
    EXPECT_EQ(wait_screen({}).wrong, 0);
    keys({"ctrl+c"});
    EXPECT_EQ(status(), "status 130\n") << err();
    ASSERT_NO_FATAL_FAILURE(expect_terminal_back());
}

TEST_P(InTerminal, CtrlZStopsAndFgDrawsAgain) {
    ASSERT_NO_FATAL_FAILURE(start_editor());
    type_keys({EDITING.begin(), EDITING.begin() + 4});
    EXPECT_EQ(wait_screen({EDITING.begin(), EDITING.begin() + 4}).wrong, 0);
    keys({"ctrl+z"});
    ASSERT_TRUE(wait_line("Stopped")) << text_;
    std::vector<std::string> l = screen_text();
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(l[0], "Font Size X(1 - 100) = 10") << text_;
    EXPECT_EQ(l[1], "Font Size Y(1 - 100) = 10") << text_;
    type("fg\n");
    EXPECT_EQ(wait_screen({EDITING.begin(), EDITING.begin() + 4}).wrong, 0);
    type_keys({EDITING.begin() + 4, EDITING.end()});
    EXPECT_EQ(wait_screen(EDITING).wrong, 0);
    keys({"q"});
    EXPECT_EQ(status(), "status 0\n") << err();
}

class SmallTerminal : public TermTest, public ::testing::WithParamInterface<TermSize> {
  protected:
    void SetUp() override { open(GetParam().term, GetParam().w, GetParam().h); }
};

TEST_P(SmallTerminal, SaysSoThenDrawsOnceLarger) {
    ASSERT_NO_FATAL_FAILURE(start_editor());
    ASSERT_TRUE(wait_line("Tessaglyph needs 640 x 480 pixels"))
        << "no message in a small terminal:\n"
        << text_;
    keys({"6", "space"}); /* dropped: the screen cannot show */
    run({"xdotool", "windowsize", win_, "800", "640"}, x_.env(), 5000);
    EXPECT_EQ(wait_screen({}).wrong, 0);
    type_keys({EDITING.begin(), EDITING.begin() + 4});
    EXPECT_EQ(wait_screen({EDITING.begin(), EDITING.begin() + 4}).wrong, 0);
    keys({"q"});
    EXPECT_EQ(status(), "status 0\n") << err();
    ASSERT_NO_FATAL_FAILURE(expect_terminal_back());
}

TEST_P(InTerminal, ResizeDrawsAgainAtTheNewScale) {
    ASSERT_NO_FATAL_FAILURE(start_editor());
    EXPECT_EQ(wait_screen({}).wrong, 0);
    run({"xdotool", "windowsize", win_, "1500", "1100"}, x_.env(), 5000);
    EXPECT_EQ(wait_screen({}, 2).wrong, 0);
    type_keys({EDITING.begin(), EDITING.begin() + 4});
    EXPECT_EQ(wait_screen({EDITING.begin(), EDITING.begin() + 4}, 2).wrong, 0);
    keys({"q"});
    EXPECT_EQ(status(), "status 0\n") << err();
    ASSERT_NO_FATAL_FAILURE(expect_terminal_back());
}

// Another window over the terminal and gone again: the terminal paints the screen anew
// from what it kept of it (xterm keeps only its last sixel images), all of it still there.
TEST_P(InTerminal, CoveredAndUncoveredShowsItAll) {
    ASSERT_NO_FATAL_FAILURE(start_editor());
    type_keys(EDITING);
    EXPECT_EQ(wait_screen(EDITING).wrong, 0);
    sleep_ms(500);
    ASSERT_NO_FATAL_FAILURE(cover_and_uncover());
    EXPECT_EQ(wait_screen(EDITING).wrong, 0);
    keys({"q"});
    EXPECT_EQ(status(), "status 0\n") << err();
    /* the terminal's focus reports are off again: none reaches the shell */
    ASSERT_NO_FATAL_FAILURE(cover_and_uncover());
    ASSERT_NO_FATAL_FAILURE(expect_terminal_back());
}

TEST_P(InTerminal, StopSignalsGiveTheTerminalBack) {
    for (int sig : {SIGTERM, SIGHUP}) {
        run({"rm", "-f", dir_ + "/status", dir_ + "/pid", dir_ + "/after"}, clean_env(), 5000);
        ASSERT_NO_FATAL_FAILURE(start_editor());
        EXPECT_EQ(wait_screen({}).wrong, 0);
        ASSERT_GT(pid_, 0);
        kill(pid_, sig);
        EXPECT_EQ(status(), "status " + std::to_string(128 + sig) + "\n") << err();
        ASSERT_NO_FATAL_FAILURE(expect_terminal_back());
    }
}

// With a FILE: drawn, saved at q, opened again as drawn; a stop signal after an edit leaves
// g.png.save (what the scripted host saves for the same keys), g.png itself as it was.
TEST_P(InTerminal, AFileIsSavedReopenedAndKeptOnStopSignals) {
    type("./run -s 10x10 g.png\n");
    pid_ = std::atoi(wait_file("pid").c_str());
    wait_file_screen({"-s", "10x10"}, "", {});
    type_keys(EDITING);
    std::string saved = wait_file_screen({"-s", "10x10"}, "", EDITING);
    keys({"q"});
    EXPECT_EQ(status(), "status 0\n") << err();
    EXPECT_EQ(err(), "");
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(read_file(dir_ + "/g.png"), saved);
    const std::vector<Key> edit = {{"c", {'c'}}, {"2", {'2'}}, {"space", {' '}}, {"space", {' '}}};
    /* a second put typed once the first is on the screen: the rescue must not be the PNG
       of the first alone */
    const std::vector<Key> more = {{"6", {'6'}}, {"space", {' '}}};
    std::vector<Key> both = edit;
    both.insert(both.end(), more.begin(), more.end());
    for (int sig : {SIGTERM, SIGHUP}) {
        run({"rm", "-f", dir_ + "/status", dir_ + "/pid", dir_ + "/g.png.save"}, clean_env(), 5000);
        type("./run g.png\n");
        pid_ = std::atoi(wait_file("pid").c_str());
        wait_file_screen({}, saved, {});
        type_keys(edit);
        wait_file_screen({}, saved, edit);
        type_keys(more);
        std::string kept = wait_file_screen({}, saved, both);
        ASSERT_GT(pid_, 0);
        kill(pid_, sig);
        EXPECT_EQ(status(), "status " + std::to_string(128 + sig) + "\n") << err();
        EXPECT_EQ(read_file(dir_ + "/g.png"), saved);
        EXPECT_EQ(read_file(dir_ + "/g.png.save"), kept) << sig;
        EXPECT_EQ(err(), "tessaglyph: stopped with unsaved changes; the glyph is kept in "
                         "'g.png.save'\n");
    }
    /* Ctrl+S reaches the editor (no flow control in its mode) and saves while it runs */
    run({"rm", "-f", dir_ + "/status", dir_ + "/pid"}, clean_env(), 5000);
    type("./run g.png\n");
    pid_ = std::atoi(wait_file("pid").c_str());
    std::vector<Key> save = edit;
    save.push_back({"ctrl+s", {19}});
    wait_file_screen({}, saved, {});
    type_keys(save);
    std::string want = wait_file_screen({}, saved, save);
    long end = now_ms() + WAIT_MS;
    while (read_file(dir_ + "/g.png") != want && now_ms() < end) sleep_ms(50);
    EXPECT_EQ(read_file(dir_ + "/g.png"), want) << "Ctrl+S did not save";
    keys({"q"});
    EXPECT_EQ(status(), "status 0\n") << err();
    EXPECT_EQ(read_file(dir_ + "/g.png"), want);
}

// The pointer through the terminal's SGR reports in pixels (xterm and kitty both give
// them), at the screen pixel under it wherever and at whatever scale the screen is shown:
// presses and releases of each button, a drag as press, move, release; the wheel and moves
// with no button give nothing. The modes are given back at the end.
TEST_P(InTerminal, PointerEventsReachTheProgram) {
    static Expected e;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++) e.screen[y][x] = uint8_t(x * 7 + y * 13);
    for (int i = 0; i < 256; i++)
        e.palette[i][0] = uint8_t(i & 63), e.palette[i][1] = uint8_t((i >> 6) * 21),
        e.palette[i][2] = uint8_t((i * 5) & 63);
    std::ofstream script(dir_ + "/pointer");
    script << "#!/bin/sh\necho $$ > pid\nstty -g > stty.before\nexec " << TG_POINTER_EVENTS
           << " events 2> err\n";
    script.close();
    chmod((dir_ + "/pointer").c_str(), 0755);
    type("./pointer\n");
    pid_ = std::atoi(wait_file("pid").c_str());
    Found f = wait_shown(e);
    ASSERT_EQ(f.wrong, 0);
    ASSERT_NO_FATAL_FAILURE(pointer({at(f, 100, 50), {"click", "1"}}));
    ASSERT_NO_FATAL_FAILURE(pointer({at(f, 600, 400), {"click", "3"}}));
    ASSERT_NO_FATAL_FAILURE(pointer({at(f, 3, 477), {"click", "2"}}));
    ASSERT_NO_FATAL_FAILURE(pointer({at(f, 320, 240), {"click", "4"}, at(f, 330, 250)}));
    ASSERT_NO_FATAL_FAILURE(
        pointer({at(f, 200, 200), {"mousedown", "1"}, at(f, 300, 250), {"mouseup", "1"}}));
    const std::string want = "press 1 at 100,50\nrelease 1 at 100,50\n"
                             "press 3 at 600,400\nrelease 3 at 600,400\n"
                             "press 2 at 3,477\nrelease 2 at 3,477\n"
                             "press 1 at 200,200\nmove 1 at 300,250\nrelease 1 at 300,250\n";
    long end = now_ms() + WAIT_MS;
    while (read_file(dir_ + "/events") != want && now_ms() < end) sleep_ms(50);
    EXPECT_EQ(read_file(dir_ + "/events"), want)
        << "screen found at (" << f.x << ", " << f.y << ") scale " << f.k;
    /* larger: the screen at scale 2, placed anew */
    run({"xdotool", "windowsize", win_, "1500", "1100"}, x_.env(), 5000);
    end = now_ms() + FIND_MS;
    do f = wait_shown(e);
    while (f.k != 2 && now_ms() < end);
    ASSERT_EQ(f.k, 2);
    ASSERT_NO_FATAL_FAILURE(pointer({at(f, 639, 479), {"click", "1"}}));
    ASSERT_NO_FATAL_FAILURE(pointer({at(f, 0, 1), {"click", "3"}}));
    const std::string larger =
        want + "press 1 at 639,479\nrelease 1 at 639,479\npress 3 at 0,1\nrelease 3 at 0,1\n";
    end = now_ms() + WAIT_MS;
    while (read_file(dir_ + "/events") != larger && now_ms() < end) sleep_ms(50);
    EXPECT_EQ(read_file(dir_ + "/events"), larger)
        << "screen found at (" << f.x << ", " << f.y << ") scale " << f.k;
    keys({"q"});
    EXPECT_EQ(status(), "status 0\n") << err();
    EXPECT_EQ(err(), "");
    ASSERT_NO_FATAL_FAILURE(expect_modes_back());
}

// The grid's cell (x, y): a screen pixel inside it.
int cell_x(int x) {
    return 132 + 4 * x;
}
int cell_y(int y) {
    return 2 + 4 * y;
}

// With a FILE the mouse edits in the terminal as in the window: colour 1 chosen with keys,
// a click puts it, a right click puts the background, a drag across the grid paints every
// cell it crosses; the terminal shows the scripted host's screen for the same events, and q
// leaves the same FILE.
TEST_P(InTerminal, ClicksAndADragPaintTheGrid) {
    const std::vector<Key> choose = {{"c", {'c'}}, {"2", {'2'}}, {"space", {' '}}};
    std::vector<Step> steps;
    for (const Key &k : choose)
        for (int r : k.reads) steps.push_back({r, {}});
    std::vector<Step> blank = steps;
    auto event = [&](int kind, int button, int x, int y) {
        steps.push_back({-1, {kind, button, x, y}});
    };
    event(HOST_PRESS, 1, cell_x(4), cell_y(3)), event(HOST_RELEASE, 1, cell_x(4), cell_y(3));
    event(HOST_PRESS, 3, cell_x(5), cell_y(3)), event(HOST_RELEASE, 3, cell_x(5), cell_y(3));
    event(HOST_PRESS, 1, cell_x(0), cell_y(5)), event(HOST_MOVE, 1, cell_x(9), cell_y(7));
    event(HOST_RELEASE, 1, cell_x(9), cell_y(7));
    static Expected start, before, painted, ended;
    scripted_file_run({"-s", "10x8"}, {}, start);
    scripted_file_run({"-s", "10x8"}, blank, before);
    scripted_file_run({"-s", "10x8"}, steps, painted);
    steps.push_back({'q', {}});
    std::string saved = scripted_file_run({"-s", "10x8"}, steps, ended);
    ASSERT_NE(std::memcmp(before.screen, painted.screen, sizeof before.screen), 0)
        << "the clicks paint nothing through the scripted host";
    type("./run -s 10x8 g.png\n");
    pid_ = std::atoi(wait_file("pid").c_str());
    ASSERT_EQ(wait_shown(start).wrong, 0);
    type_keys(choose);
    Found f = wait_shown(before);
    ASSERT_EQ(f.wrong, 0);
    ASSERT_NO_FATAL_FAILURE(pointer({at(f, cell_x(4), cell_y(3)), {"click", "1"}}));
    ASSERT_NO_FATAL_FAILURE(pointer({at(f, cell_x(5), cell_y(3)), {"click", "3"}}));
    ASSERT_NO_FATAL_FAILURE(pointer({at(f, cell_x(0), cell_y(5)),
                                     {"mousedown", "1"},
                                     at(f, cell_x(9), cell_y(7)),
                                     {"mouseup", "1"}}));
    EXPECT_EQ(wait_shown(painted).wrong, 0);
    keys({"q"});
    EXPECT_EQ(status(), "status 0\n") << err();
    EXPECT_EQ(err(), "");
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(read_file(dir_ + "/g.png"), saved);
    ASSERT_NO_FATAL_FAILURE(expect_modes_back());
}

INSTANTIATE_TEST_SUITE_P(Terminals, InTerminal, ::testing::ValuesIn(BOTH), term_name);

// The terminal that shows colours exactly.
class InKitty : public InTerminal {};

// An indexed PNG of 16 colours of its own, entry 0 white: kitty shows exactly what the
// scripted host was shown, and that is the file's colours in the swatches, the cells and
// the preview, the screen's own around them.
TEST_P(InKitty, AnIndexedPngShowsItsOwnColoursExactly) {
    PngPicture p = own_sixteen_colours();
    std::vector<uint8_t> png = make_png(p);
    ASSERT_TRUE(write_file(dir_ + "/g.png", png));
    type("./run g.png\n");
    pid_ = std::atoi(wait_file("pid").c_str());
    wait_file_screen({}, std::string(png.begin(), png.end()), {});
    ASSERT_TRUE(file_screen_);
    auto at = [&](int x, int y) {
        const uint8_t *c = file_screen_->rgb[y][x];
        return std::vector<int>{c[0], c[1], c[2]};
    };
    auto plte = [&](int i) {
        return std::vector<int>{p.plte[3 * i], p.plte[3 * i + 1], p.plte[3 * i + 2]};
    };
    for (int i = 0; i < 16; i++) EXPECT_EQ(at(4, 206 + 11 * i), plte(i)) << "swatch " << i;
    for (int y = 0; y < 10; y++)
        for (int x = 0; x < 12; x++) {
            EXPECT_EQ(at(534 + x, 2 + y), plte((x + 3 * y) % 16)) << x << "," << y;
            if (x || y) {
                EXPECT_EQ(at(132 + 4 * x, 2 + 4 * y), plte((x + 3 * y) % 16));
            }
        }
    EXPECT_EQ(at(132, 2), (std::vector<int>{125, 125, 255})) << "the cursor mark";
    EXPECT_EQ(at(132, 404), (std::vector<int>{255, 255, 255})) << "text";
    EXPECT_EQ(at(1, 380), (std::vector<int>{0, 0, 0})) << "beside the sample box";
    keys({"q"});
    EXPECT_EQ(status(), "status 0\n") << err();
    EXPECT_EQ(err(), "");
}

const TermSize KITTY[] = {{Term::kitty, 720, 560}};
INSTANTIATE_TEST_SUITE_P(Exact, InKitty, ::testing::ValuesIn(KITTY), term_name);

const TermSize SMALL[] = {{Term::kitty, 500, 400}, {Term::xterm_sixel, 80, 30}};
INSTANTIATE_TEST_SUITE_P(Terminals, SmallTerminal, ::testing::ValuesIn(SMALL), term_name);

// A terminal without graphics: the graphics failure exactly as today, on the screen the
// same as when the terminal is not even asked (TERM=dumb), the reason on standard error.
TEST_F(TermTest, NoGraphicsGivesTheGraphicsFailure) {
    open(Term::xterm_vt100, 110, 40);
    if (IsSkipped() || HasFatalFailure()) return;
    std::vector<std::string> shown[2];
    for (int asked = 0; asked < 2; asked++) {
        run({"rm", "-f", dir_ + "/status", dir_ + "/pid"}, clean_env(), 5000);
        type(asked ? "./run\n" : "TERM=dumb ./run\n");
        ASSERT_TRUE(wait_line("Font Size X(1 - 100) =")) << text_;
        pid_ = std::atoi(wait_file("pid").c_str());
        type("10\n");
        ASSERT_TRUE(wait_line("Font Size Y(1 - 100) =")) << text_;
        type("10\n");
        EXPECT_EQ(status(), "status 255\n") << err();
        ASSERT_TRUE(wait_line("$"));
        shown[asked] = screen_text();
        std::string e = err();
        EXPECT_EQ(e.rfind("tessaglyph: cannot open a window: ", 0), 0u) << e;
        EXPECT_NE(e.find("the terminal shows no graphics\n"), std::string::npos) << e;
        EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 1) << e;
    }
    EXPECT_EQ(shown[1], shown[0]) << text_;
    ASSERT_GE(shown[1].size(), 2u) << text_;
    EXPECT_EQ(shown[1][0], "Font Size X(1 - 100) = 10") << text_;
    EXPECT_EQ(shown[1][1], "Font Size Y(1 - 100) = 10") << text_;
    EXPECT_NE(std::find(shown[1].begin() + 2, shown[1].end(),
                        "BGI Error: Graphics not initialized (use 'initgraph')"),
              shown[1].end())
        << text_;
    type("echo after > after\n");
    EXPECT_EQ(wait_file("after"), "after\n");
}

// ---- every terminal, every step ----

struct StepRun {
    Term term;
    int w, h; /* cells for xterm and mlterm, pixels for the others */
    int scale;
};

std::string step_name(const ::testing::TestParamInfo<StepRun> &info) {
    std::string n = name(info.param.term);
    std::replace(n.begin(), n.end(), '-', '_');
    return n + "_scale" + std::to_string(info.param.scale);
}

class EveryStep : public TermTest, public ::testing::WithParamInterface<StepRun> {
  protected:
    void SetUp() override { open(GetParam().term, GetParam().w, GetParam().h); }
};

// Moves, puts, a colour pick, the eraser, a background pick that fills the glyph, a clear:
// after each key the terminal shows exactly the scripted host's screen, at the scale asked.
const std::vector<Key> SESSION = [] {
    std::vector<Key> k = EDITING;
    k.insert(k.end(), {{"d", {'d'}}, {"7", {'7'}}, {"space", {' '}}, {"e", {'e'}}});
    return k;
}();

TEST_P(EveryStep, ShowsWhatTheScriptedHostShows) {
    int scale = GetParam().scale;
    ASSERT_NO_FATAL_FAILURE(start_editor());
    ASSERT_EQ(wait_screen({}, scale).wrong, 0) << "the first screen";
    for (size_t i = 0; i < SESSION.size(); i++) {
        type_keys({SESSION[i]});
        std::vector<Key> done(SESSION.begin(), SESSION.begin() + long(i) + 1);
        ASSERT_EQ(wait_screen(done, scale).wrong, 0)
            << "after key " << i + 1 << ", " << SESSION[i].keysym;
    }
    keys({"q"});
    EXPECT_EQ(status(), "status 0\n") << err();
    ASSERT_NO_FATAL_FAILURE(expect_terminal_back());
    ASSERT_NO_FATAL_FAILURE(expect_nothing_left("q"));
    EXPECT_EQ(err(), "");
}

const StepRun STEP_RUNS[] = {
    {Term::xterm_sixel, 110, 40, 1}, {Term::xterm_sixel, 220, 78, 2}, {Term::kitty, 720, 560, 1},
    {Term::kitty, 1400, 1100, 2},    {Term::mlterm, 80, 30, 1},       {Term::mlterm, 132, 46, 2},
    {Term::konsole, 900, 700, 1},    {Term::konsole, 1500, 1150, 2},  {Term::foot, 900, 700, 1},
    {Term::foot, 1400, 1100, 2},
};
INSTANTIATE_TEST_SUITE_P(Terminals, EveryStep, ::testing::ValuesIn(STEP_RUNS), step_name);

// ---- nothing left for the shell ----

class NothingLeft : public TermTest, public ::testing::WithParamInterface<StepRun> {
  protected:
    void SetUp() override { open(GetParam().term, GetParam().w, GetParam().h); }
    void fresh() {
        run({"rm", "-f", dir_ + "/status", dir_ + "/pid"}, clean_env(), 5000);
        ASSERT_NO_FATAL_FAILURE(start_editor());
        ASSERT_EQ(wait_screen({}).wrong, 0);
    }
};

// q, Ctrl+C, Ctrl+Z (then fg, then q) and a stop signal: after each, the shell takes the next
// command as typed and nothing the terminal sent waits on its input: xterm's answer to the
// setting of its colour registers back (with 16 of them, or 1024) read by the editor itself.
TEST_P(NothingLeft, AfterEveryWayOut) {
    ASSERT_NO_FATAL_FAILURE(fresh());
    keys({"q"});
    EXPECT_EQ(status(), "status 0\n") << err();
    ASSERT_NO_FATAL_FAILURE(expect_terminal_back());
    ASSERT_NO_FATAL_FAILURE(expect_nothing_left("q"));

    ASSERT_NO_FATAL_FAILURE(fresh());
    keys({"ctrl+c"});
    EXPECT_EQ(status(), "status 130\n") << err();
    ASSERT_NO_FATAL_FAILURE(expect_terminal_back());
    ASSERT_NO_FATAL_FAILURE(expect_nothing_left("Ctrl+C"));

    ASSERT_NO_FATAL_FAILURE(fresh());
    keys({"ctrl+z"});
    ASSERT_TRUE(wait_stopped()) << "Ctrl+Z did not stop the editor";
    ASSERT_NO_FATAL_FAILURE(expect_nothing_left("Ctrl+Z"));
    type("fg\n");
    EXPECT_EQ(wait_screen({}).wrong, 0) << "fg";
    keys({"q"});
    EXPECT_EQ(status(), "status 0\n") << err();
    ASSERT_NO_FATAL_FAILURE(expect_terminal_back());
    ASSERT_NO_FATAL_FAILURE(expect_nothing_left("Ctrl+Z, fg and q"));

    ASSERT_NO_FATAL_FAILURE(fresh());
    kill(pid_, SIGTERM);
    EXPECT_EQ(status(), "status 143\n") << err();
    ASSERT_NO_FATAL_FAILURE(expect_terminal_back());
    ASSERT_NO_FATAL_FAILURE(expect_nothing_left("SIGTERM"));
}

const StepRun LEFT_RUNS[] = {
    {Term::xterm_16, 110, 40, 1}, {Term::xterm_sixel, 110, 40, 1}, {Term::xterm_1024, 110, 40, 1},
    {Term::kitty, 720, 560, 1},   {Term::mlterm, 80, 30, 1},       {Term::konsole, 900, 700, 1},
    {Term::foot, 900, 700, 1},
};
INSTANTIATE_TEST_SUITE_P(Terminals, NothingLeft, ::testing::ValuesIn(LEFT_RUNS), step_name);

} // namespace
