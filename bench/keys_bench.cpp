// In-process benchmarks: the editor's own work per key, and the window's presents, at every
// start-up scale.
//
// The real key_rtn runs on a 100x100 glyph; getch's wait is replaced by a key queue, so
// each measured time runs from getch returning a key to the loop's next wait: the key's
// command, the readouts, the cursor mark and gfx_present. The host is this program's host
// too (the dispatcher's getch and present renamed at compile time, see CMakeLists.txt), so
// the presents go to whichever room opens, into a real window: one on each screen of
// bench_displays, a scale each. A present is timed from the call to the room until the
// server has drawn it (a damage notice on a connection of our own), and reported apart from
// the key's own work. Every present is compared with the frame shown before it, and each
// case checks that every key it measures changes the pixels its name promises.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common.h"
#include "core/state.h"
#include "display/display.h"
#include "display/graphics.h"
#include "editing/editing.h"
#include "host/host.h"
#include "xvfb.h"

// Xlib last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <unistd.h>

// The host's own getch and present (the dispatcher's, which forward to the open room).
int room_host_getch();
void room_host_present(const uint8_t (*screen)[640], const uint8_t (*palette)[3],
                       const host_rect *rects, int nrects);

using bench_clock = std::chrono::steady_clock;

constexpr int ROUNDS = 5;            /* the median of these is judged: the machine may be busy */
constexpr double MIN_TIME = 0.1;     /* seconds of measured keys per benchmark and round */
constexpr uint8_t PAINT_COLOR = 200; /* what a primed glyph is painted with */

static double seconds(bench_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// One run of key_rtn: keys handed out in turn, some of them measured.
static struct {
    benchmark::State *state;
    const char *prefix;   /* keys given once first, not measured */
    const char *cycle;    /* keys given round and round */
    const char *measured; /* '1' for each key of cycle that is measured */
    const char *primed;   /* '1' for each key of cycle before which the whole glyph is painted */
    bool present;         /* hand what changed to the room */
    size_t given;         /* keys handed out so far */
    bool timing;          /* the key last handed out is being measured */
    bench_clock::time_point returned;
    bench_clock::duration present_time, uncounted; /* of the key being measured */
    double present_s;                              /* presents of all measured keys */
    long key_px;                                   /* changed pixels presented for this key */
    long px, min_px, max_px;                       /* over all measured keys */
} run;

struct bench_stop {}; /* thrown from getch to leave key_rtn when the measuring is done */

static uint8_t seen[GFX_H][GFX_W]; /* the screen as last presented */

// Counts the pixels of the rectangles that differ from the frame shown before, and keeps them.
static long count_changed(const uint8_t (*screen)[640], const host_rect *rects, int nrects) {
    long n = 0;
    for (int i = 0; i < nrects; i++)
        for (int y = std::max(rects[i].t, 0); y <= std::min(rects[i].b, GFX_H - 1); y++)
            for (int x = std::max(rects[i].l, 0); x <= std::min(rects[i].r, GFX_W - 1); x++) {
                n += screen[y][x] != seen[y][x];
                seen[y][x] = screen[y][x];
            }
    return n;
}

// The window the room shows, watched from a connection of our own: a present counts as
// done when the server has drawn it, whether the room waits for that (SDL) or not (X11).
static struct {
    Display *dpy;
    int damage_base;
    Window win;
    Damage damage;
    long unseen; /* presents whose drawing was never seen */
} watch;

static long window_pid(Window w) {
    Atom type;
    int format;
    unsigned long n, left;
    unsigned char *data = nullptr;
    long pid = -1;
    Atom pid_atom = XInternAtom(watch.dpy, "_NET_WM_PID", False);
    if (XGetWindowProperty(watch.dpy, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &n,
                           &left, &data) == Success &&
        data && n == 1)
        pid = long(*reinterpret_cast<unsigned long *>(data));
    if (data) XFree(data);
    return pid;
}

static int ignore_x_error(Display *, XErrorEvent *) {
    return 0; /* a window that went away mid-request */
}

// Watches this process's window on the display the room just opened on; false if none.
static bool watch_window(const std::string &display) {
    if (watch.dpy) XCloseDisplay(watch.dpy);
    watch = {};
    watch.dpy = XOpenDisplay(display.c_str());
    int error_base;
    if (!watch.dpy || !XDamageQueryExtension(watch.dpy, &watch.damage_base, &error_base))
        return false;
    XSetErrorHandler(ignore_x_error);
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    XQueryTree(watch.dpy, DefaultRootWindow(watch.dpy), &root, &parent, &children, &n);
    for (unsigned i = 0; i < n && !watch.win; i++)
        if (window_pid(children[i]) == long(getpid())) watch.win = children[i];
    if (children) XFree(children);
    if (!watch.win) return false;
    watch.damage = XDamageCreate(watch.dpy, watch.win, XDamageReportNonEmpty);
    XSync(watch.dpy, False);
    return true;
}

// Waits for the server to draw into the window; false if it does not within a second.
static bool window_drawn() {
    auto start = bench_clock::now();
    for (;;) {
        while (XPending(watch.dpy)) {
            XEvent e;
            XNextEvent(watch.dpy, &e);
            if (e.type != watch.damage_base + XDamageNotify) continue;
            XDamageSubtract(watch.dpy, watch.damage, 0, 0);
            return true;
        }
        int left = 1000 - int(seconds(bench_clock::now() - start) * 1000);
        if (left <= 0) return false;
        struct pollfd f = {ConnectionNumber(watch.dpy), POLLIN, 0};
        poll(&f, 1, left);
    }
}

// Hands the present to the room and waits until the window shows it; then, once every reply
// of that drawing is surely out (a round trip of our own), lets the room read its events,
// so that nothing it put is still in flight when the next key comes.
static void present_shown(const uint8_t (*screen)[640], const uint8_t (*palette)[3],
                          const host_rect *rects, int nrects, bench_clock::duration *took) {
    auto t0 = bench_clock::now();
    room_host_present(screen, palette, rects, nrects);
    if (watch.dpy && !window_drawn()) watch.unseen++;
    auto t1 = bench_clock::now();
    *took = t1 - t0;
    if (watch.dpy) XSync(watch.dpy, False);
    host_key_ready();
}

void host_present(const uint8_t (*screen)[640], const uint8_t (*palette)[3], const host_rect *rects,
                  int nrects) {
    auto t0 = bench_clock::now();
    long n = count_changed(screen, rects, nrects);
    bench_clock::duration took = {};
    if (run.present) present_shown(screen, palette, rects, nrects, &took);
    if (!run.timing) return;
    run.key_px += n;
    run.uncounted += bench_clock::now() - t0 - took;
    run.present_time += took;
}

// Paints every pixel of the glyph, so that a clear or a fill after it changes the whole
// glyph band; the cursor mark stays at the first cell, where these cases keep the cursor.
static void paint_glyph() {
    uint8_t background = background_color;
    background_color = background == PAINT_COLOR ? PAINT_COLOR + 1 : PAINT_COLOR;
    glyph_fill();
    background_color = background;
    setfillstyle(1, 253);
    bar(131, 1, 133, 3);
    gfx_present();
}

// The end of a measured key: its time without the presents' pixel counting, and its pixels.
static void end_key(bench_clock::time_point now) {
    run.timing = false;
    auto spent = now - run.returned - run.uncounted;
    run.state->SetIterationTime(seconds(spent));
    run.present_s += seconds(run.present_time);
    run.px += run.key_px;
    run.min_px = std::min(run.min_px, run.key_px);
    run.max_px = std::max(run.max_px, run.key_px);
}

int host_getch() {
    if (run.timing) end_key(bench_clock::now());
    size_t np = std::strlen(run.prefix), nc = std::strlen(run.cycle);
    size_t i = run.given++;
    char key = i < np ? run.prefix[i] : run.cycle[(i - np) % nc];
    if (i >= np && run.primed[(i - np) % nc] == '1') paint_glyph();
    if (i >= np && run.measured[(i - np) % nc] == '1') {
        if (!run.state->KeepRunning()) throw bench_stop{};
        run.timing = true;
        run.key_px = 0;
        run.present_time = run.uncounted = {};
    }
    run.returned = bench_clock::now();
    return key;
}

// Starts a run as main does, with a 100x100 glyph and a drawing colour that shows.
static void start_editor() {
    state_reset();
    font_sizeX = font_sizeY = 100;
    choice_color = 40;
    init_card();
    start();
    screen_make();
    gfx_present();
}

/* name, keys first, keys round and round, which are measured, before which the glyph is
   painted, and the changed pixels each measured key must present */
static const struct bench_case {
    const char *name, *prefix, *cycle, *measured, *primed;
    long min_px, max_px;
    const char *promise;
    bool typical;   /* a key of everyday editing, for the present target */
    int iterations; /* fixed, where a key not measured is slow (0: as the library sees fit) */
} cases[] = {
    {"move_6_4", "", "64", "11", "00", 18, 400, "the mark leaves a cell and lands on the next",
     true, 0},
    {"move_3_7", "", "37", "11", "00", 18, 400, "the mark moves diagonally", true, 0},
    {"move_at_edge_4", "", "4", "1", "0", 0, 0, "nothing: the cursor is at the edge", false, 0},
    {"put_space", "", " e", "10", "00", 2, 400, "the preview pixel and the colour readout", true,
     0},
    {"erase_e", "", " e", "01", "00", 2, 400, "the preview pixel and the colour readout", true, 0},
    {"clear_d", "", "d", "1", "1", 9 * 9999 + 10000, 9 * 10000 + 10400,
     "every cell but the cursor's, every preview pixel", false, 0},
    {"pick_c", "", "c ", "10", "00", 38, 8000, "the picker frame appears", false, 0},
    {"pick_choose_space", "", "c ", "01", "00", 38, 8000, "the picker frame goes", false, 0},
    {"picker_move_6_4", "c", "64", "11", "00", 52, 8000, "the frame moves, the sample changes",
     true, 0},
    {"background_p", "", "p ", "10", "00", 38, 8000, "the picker frame appears", false, 100},
    {"background_fill_space", "", "p ", "01", "10", 9 * 9999 + 10000 + 38, 9 * 10000 + 14000,
     "every cell but the cursor's, every preview pixel, the frame goes", false, 0},
};

static std::vector<bench_display> displays;
static int open_display = -1;                     /* the display the room is open on, -1 if none */
static std::map<std::string, std::string> broken; /* what each case's keys did, if not
                                                       what they promise, by benchmark */

static std::string scaled(const char *what, int d, const char *name) {
    return std::string(what) + "/x" + std::to_string(displays[size_t(d)].scale) + "/" + name;
}

// Opens the room on display d (closing it on another first); false if it does not open.
static bool use_display(int d) {
    if (d == open_display) return true;
    host_close();
    setenv("DISPLAY", displays[size_t(d)].name.c_str(), 1);
    open_display = host_open() && watch_window(displays[size_t(d)].name) ? d : -1;
    return open_display == d;
}

static void keys(benchmark::State &state, const bench_case *c, bool present, int d) {
    if (!use_display(d)) {
        state.SkipWithError("no window opens on this display");
        return;
    }
    run = {};
    run.state = &state;
    run.prefix = c->prefix, run.cycle = c->cycle;
    run.measured = c->measured, run.primed = c->primed;
    run.present = present;
    run.min_px = LONG_MAX, run.max_px = -1;
    start_editor();
    try {
        key_rtn();
    } catch (bench_stop &) {
    }
    double n = double(state.iterations());
    state.counters["px"] = double(run.px) / n;
    state.counters["present_us"] = run.present_s / n * 1e6;
    if (run.min_px < c->min_px || run.max_px > c->max_px) {
        char text[256];
        std::snprintf(text, sizeof text, "%s: %ld to %ld changed pixels a key, not %ld to %ld (%s)",
                      c->name, run.min_px, run.max_px, c->min_px, c->max_px, c->promise);
        broken[present ? scaled("key+present", d, c->name) : std::string("key/") + c->name] = text;
    }
}

// A full-frame present: every pixel converted and shown.
static void full_present(benchmark::State &state, int d) {
    if (!use_display(d)) {
        state.SkipWithError("no window opens on this display");
        return;
    }
    run = {};
    run.present = true; /* the first frame shows, as in a run */
    start_editor();
    host_rect all = {0, 0, GFX_W - 1, GFX_H - 1};
    for (auto _ : state) {
        bench_clock::duration took;
        present_shown(gfx_screen, gfx_palette, &all, 1, &took);
        state.SetIterationTime(seconds(took));
    }
    state.counters["px"] = double(GFX_W * GFX_H);
}

// Rounds that go through every case at every scale in turn, so a busy spell of the machine
// spreads over them all; each benchmark runs once a round.
static void register_all() {
    for (int r = 0; r < ROUNDS; r++) {
        for (const auto &c : cases) {
            auto *b = benchmark::RegisterBenchmark((std::string("key/") + c.name).c_str(), keys, &c,
                                                   false, 0);
            b->UseManualTime()->Unit(benchmark::kMicrosecond);
            c.iterations ? b->Iterations(c.iterations) : b->MinTime(MIN_TIME);
        }
        for (int d = 0; d < int(displays.size()); d++) {
            for (const auto &c : cases) {
                auto *b = benchmark::RegisterBenchmark(scaled("key+present", d, c.name).c_str(),
                                                       keys, &c, true, d);
                b->UseManualTime()->Unit(benchmark::kMicrosecond);
                c.iterations ? b->Iterations(c.iterations) : b->MinTime(MIN_TIME);
            }
            benchmark::RegisterBenchmark(scaled("present", d, "full_frame").c_str(), full_present,
                                         d)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond)
                ->MinTime(MIN_TIME);
        }
    }
}

struct figure {
    double us = -1, present_us = -1, px = -1; /* medians over the rounds */
};

// Keeps every round's time per iteration, present time and changed pixels, by benchmark
// name without the suffixes the library adds ("/manual_time", "/min_time:..."), and prints
// one short line a run.
class collecting_reporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, std::vector<double>> us, present_us, px;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const auto &r : runs) {
            std::string name = r.run_name.function_name;
            if (r.error_occurred) {
                std::printf("%-44s skipped: %s\n", name.c_str(), r.error_message.c_str());
                continue;
            }
            double t =
                r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e6;
            us[name].push_back(t);
            auto c = r.counters.find("present_us");
            if (c != r.counters.end()) present_us[name].push_back(c->second);
            c = r.counters.find("px");
            if (c != r.counters.end()) px[name].push_back(c->second);
            std::printf("%-44s %10.2f us %12.0f px\n", name.c_str(), t,
                        c != r.counters.end() ? double(c->second) : 0.0);
        }
        std::fflush(stdout);
    }
    figure get(const std::string &name) const {
        figure f;
        f.us = median(us, name), f.present_us = median(present_us, name), f.px = median(px, name);
        return f;
    }

  private:
    static double median(const std::map<std::string, std::vector<double>> &m,
                         const std::string &name) {
        auto it = m.find(name);
        if (it == m.end() || it->second.empty()) return -1;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
};

// The table: per case its changed pixels and own work, then at each scale the key with its
// present and, in brackets, the present's part of it; the full-frame present last.
static void print_table(const collecting_reporter &rep) {
    std::printf("\nMedians of %d rounds, 100 x 100 glyph, load average %s at the end.\n", ROUNDS,
                load_average().c_str());
    std::printf("Times in us. Own work: the key's command, readouts, mark and finding what\n"
                "changed, without a present. Then at each scale: the key with the present of "
                "what\nchanged (the present's own part in brackets).\n\n");
    std::printf("%-22s %10s %9s", "", "changed px", "own work");
    for (const auto &d : displays)
        std::printf("   %-15s", ("scale " + std::to_string(d.scale)).c_str());
    std::printf(" %9s\n", "last/1st");
    for (const auto &c : cases) {
        figure work = rep.get(std::string("key/") + c.name);
        bool any = work.us >= 0; /* a filter may have left a case out */
        for (int d = 0; d < int(displays.size()); d++)
            any = any || rep.get(scaled("key+present", d, c.name)).us >= 0;
        if (!any) continue;
        std::printf("%-22s %10.0f %9.1f", c.name, work.px, work.us);
        double first = -1, last = -1;
        for (int d = 0; d < int(displays.size()); d++) {
            figure f = rep.get(scaled("key+present", d, c.name));
            char cell[32] = "-";
            if (f.us >= 0) std::snprintf(cell, sizeof cell, "%.1f (%.1f)", f.us, f.present_us);
            std::printf("   %-15s", cell);
            if (d == 0) first = f.us;
            last = f.us;
        }
        std::printf(" %8.2fx\n", first > 0 ? last / first : -1);
    }
    std::printf("%-22s %10d %9s", "full-frame present", GFX_W * GFX_H, "");
    double first = -1, last = -1;
    for (int d = 0; d < int(displays.size()); d++) {
        figure f = rep.get(scaled("present", d, "full_frame"));
        char cell[32] = "-";
        if (f.us >= 0) std::snprintf(cell, sizeof cell, "%.1f", f.us);
        std::printf("   %-15s", cell);
        if (d == 0) first = f.us;
        last = f.us;
    }
    std::printf(" %8.2fx\n", first > 0 ? last / first : -1);
}

static bool verdict(const std::string &what, double value, double limit, double full) {
    bool ok = value >= 0 && value <= limit;
    std::printf("%-4s %-60s %8.2f us = %5.1f%% of a full present (limit %.0f%%)\n",
                ok ? "ok" : "MISS", what.c_str(), value, 100 * value / full, 100 * limit / full);
    return ok;
}

// The targets: the costliest key's own work within a tenth of a full-frame present at the
// smallest scale, and at every scale a typical key with its present within a quarter of one.
static bool check_targets(const collecting_reporter &rep) {
    bool ok = true;
    std::printf("\nTargets:\n");
    double full1 = rep.get(scaled("present", 0, "full_frame")).us;
    std::string costliest;
    double worst = -1;
    for (const auto &c : cases) {
        double us = rep.get(std::string("key/") + c.name).us;
        if (us > worst) worst = us, costliest = c.name;
    }
    if (full1 > 0 && worst >= 0)
        ok &= verdict("costliest key's own work (" + costliest + "), against scale " +
                          std::to_string(displays[0].scale),
                      worst, full1 / 10, full1);
    for (int d = 0; d < int(displays.size()); d++) {
        double full = rep.get(scaled("present", d, "full_frame")).us;
        if (full <= 0) continue;
        for (const auto &c : cases) {
            if (!c.typical) continue;
            double us = rep.get(scaled("key+present", d, c.name)).us;
            ok &= verdict("scale " + std::to_string(displays[size_t(d)].scale) +
                              ", typical key with its present: " + c.name,
                          us, full / 4, full);
        }
    }
    return ok;
}

int main(int argc, char **argv) {
    unsetenv("SDL_VIDEODRIVER"); /* the window of a run, on each screen in turn */
    unsetenv("WAYLAND_DISPLAY");
    std::string why;
    displays = bench_displays(why);
    if (displays.empty()) {
        std::fprintf(stderr, "keys_bench: %s\n", why.c_str());
        return 1;
    }
    register_all();
    benchmark::Initialize(&argc, argv);
    collecting_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_table(reporter);
    bool ok = check_targets(reporter);
    for (const auto &b : broken) std::printf("FAIL %s: %s\n", b.first.c_str(), b.second.c_str());
    if (watch.unseen) std::printf("FAIL %ld presents never showed in the window\n", watch.unseen);
    host_close();
    xvfb_stop_all();
    return ok && broken.empty() && !watch.unseen ? 0 : 1;
}
