// In-process benchmarks: the editor's own work per key, and the SDL host's presents.
//
// The real key_rtn runs on a 100x100 glyph; getch's wait is replaced by a key queue, so
// each measured time runs from getch returning a key to the loop's next wait: the key's
// command, the readouts, the cursor mark and gfx_present. The SDL host is this program's
// host too (its getch and present renamed at compile time, see CMakeLists.txt), so the
// presents are the real ones into a real window: run under Xvfb, which main starts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "core/state.h"
#include "display/display.h"
#include "display/graphics.h"
#include "editing/editing.h"
#include "host/host.h"
#include "xvfb.h"

// The SDL host's own getch and present, renamed.
int sdl_host_getch();
void sdl_host_present(const uint8_t (*screen)[640], const uint8_t (*palette)[3],
                      const host_rect *rects, int nrects);

using bench_clock = std::chrono::steady_clock;

// One run of key_rtn: keys handed out in turn, some of them measured.
static struct {
    benchmark::State *state;
    const char *prefix;   /* keys given once first, not measured */
    const char *cycle;    /* keys given round and round */
    const char *measured; /* '1' for each key of cycle that is measured */
    bool present;         /* hand the dirty rectangles to the SDL host */
    size_t given;         /* keys handed out so far */
    bool timing;          /* the key last handed out is being measured */
    bench_clock::time_point returned;
    long pixels; /* dirty pixels presented during measured keys */
    long rects;
} run;

struct bench_stop {}; /* thrown from getch to leave key_rtn when the measuring is done */

void host_present(const uint8_t (*screen)[640], const uint8_t (*palette)[3], const host_rect *rects,
                  int nrects) {
    if (run.timing)
        for (int i = 0; i < nrects; i++) {
            run.pixels += long(rects[i].r - rects[i].l + 1) * (rects[i].b - rects[i].t + 1);
            run.rects++;
        }
    if (run.present) sdl_host_present(screen, palette, rects, nrects);
}

int host_getch() {
    auto now = bench_clock::now();
    if (run.timing)
        run.state->SetIterationTime(std::chrono::duration<double>(now - run.returned).count());
    run.timing = false;
    size_t np = std::strlen(run.prefix), nc = std::strlen(run.cycle);
    size_t i = run.given++;
    char key = i < np ? run.prefix[i] : run.cycle[(i - np) % nc];
    if (i >= np && run.measured[(i - np) % nc] == '1') {
        if (!run.state->KeepRunning()) throw bench_stop{};
        run.timing = true;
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

static void keys(benchmark::State &state, const char *prefix, const char *cycle,
                 const char *measured, bool present) {
    run = {&state, prefix, cycle, measured, present, 0, false, {}, 0, 0};
    start_editor();
    try {
        key_rtn();
    } catch (bench_stop &) {
    }
    double n = double(state.iterations());
    state.counters["px"] = double(run.pixels) / n;
    state.counters["rects"] = double(run.rects) / n;
}

// A full-frame present: every pixel converted and shown.
static void full_present(benchmark::State &state) {
    run = {};
    run.present = true; /* the first frame shows, as in a run */
    start_editor();
    host_rect all = {0, 0, GFX_W - 1, GFX_H - 1};
    for (auto _ : state) sdl_host_present(gfx_screen, gfx_palette, &all, 1);
    state.counters["px"] = double(GFX_W * GFX_H);
}

/* name, keys first, keys round and round, which of them are measured */
static const struct {
    const char *name, *prefix, *cycle, *measured;
    bool typical;   /* a key of everyday editing, for the present target */
    int iterations; /* fixed, where a key not measured is slow (0: as the library sees fit) */
} cases[] = {
    {"move_6_4", "", "64", "11", true, 0},
    {"move_3_7", "", "37", "11", true, 0},
    {"move_at_edge_4", "", "4", "1", false, 0},
    {"put_space", "", " ", "1", true, 0},
    {"erase_e", "", "e", "1", true, 0},
    {"clear_d", "", "d", "1", false, 0},
    {"pick_c", "", "c ", "10", false, 0},
    {"pick_choose_space", "", "c ", "01", false, 0},
    {"picker_move_6_4", "c", "64", "11", true, 0},
    {"background_p", "", "p ", "10", false, 1000}, /* each p is followed by a whole fill */
    {"background_fill_space", "", "p ", "01", false, 0},
};

constexpr int REPETITIONS = 3; /* the median of these is judged: the machine may be busy */

static void register_all() {
    for (bool present : {false, true})
        for (const auto &c : cases) {
            std::string name = std::string(present ? "key+present/" : "key/") + c.name;
            auto *b = benchmark::RegisterBenchmark(name.c_str(), keys, c.prefix, c.cycle,
                                                   c.measured, present);
            b->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(REPETITIONS);
            b->ReportAggregatesOnly(true);
            if (c.iterations) b->Iterations(c.iterations);
        }
    benchmark::RegisterBenchmark("present/full_frame", full_present)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(REPETITIONS)
        ->ReportAggregatesOnly(true);
}

// Keeps each benchmark's median time per iteration, in microseconds, by its name without
// the suffixes the library adds ("/manual_time", "_median").
class collecting_reporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> us;
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const auto &r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Aggregate || r.aggregate_name != "median")
                continue;
            std::string name = r.run_name.function_name;
            us[name] =
                r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit) * 1e6;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

static bool verdict(const char *what, double value, double limit, double full) {
    bool ok = value <= limit;
    std::printf("%-4s %-50s %8.2f us = %5.1f%% of a full present (limit %.0f%%)\n",
                ok ? "ok" : "MISS", what, value, 100 * value / full, 100 * limit / full);
    return ok;
}

// The targets: the costliest key's own work within a tenth of a full-frame present, and a
// typical key with its present within a quarter of one.
static bool check_targets(const std::map<std::string, double> &us) {
    auto full = us.find("present/full_frame");
    if (full == us.end()) return true; /* filtered out: nothing to judge */
    std::printf("\nTargets (full-frame present %.2f us):\n", full->second);
    bool ok = true;
    std::string costliest;
    double worst = -1;
    for (const auto &c : cases) {
        auto k = us.find(std::string("key/") + c.name);
        if (k != us.end() && k->second > worst) worst = k->second, costliest = c.name;
    }
    if (worst >= 0)
        ok &= verdict(("costliest key's own work: " + costliest).c_str(), worst, full->second / 10,
                      full->second);
    for (const auto &c : cases) {
        if (!c.typical) continue;
        auto k = us.find(std::string("key+present/") + c.name);
        if (k == us.end()) continue;
        ok &= verdict(("typical key with its present: " + std::string(c.name)).c_str(), k->second,
                      full->second / 4, full->second);
    }
    return ok;
}

int main(int argc, char **argv) {
    unsetenv("SDL_VIDEODRIVER"); /* the X11 window of a run */
    if (!xvfb_start()) {
        std::fprintf(stderr, "keys_bench: could not start Xvfb\n");
        return 1;
    }
    register_all();
    benchmark::Initialize(&argc, argv);
    collecting_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bool ok = check_targets(reporter.us);
    host_close();
    xvfb_stop();
    return ok ? 0 : 1;
}
