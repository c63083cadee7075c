// Reading and writing a 100 x 100 glyph file: libpng's decode onto the palette and the
// indexed encode, in memory, as a run does them; a PNG followed by a deflate bomb; the undo
// journal's step for one put once it is full (make bench-file).
#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

#include "core/state.h"
#include "file/file.h"
#include "file/png_bomb.h"

// A busy 100 x 100 glyph: every index somewhere, runs and noise, so deflate has work.
static void busy_glyph() {
    file_screen_palette(); /* first: it runs start(), which fills the glyph */
    font_sizeX = font_sizeY = 100;
    uint32_t r = 12345;
    for (int x = 0; x < 100; x++)
        for (int y = 0; y < 100; y++) {
            r = r * 1103515245 + 12345;
            font_size[x][y] = uint8_t((x + y) % 7 == 0 ? r >> 24 : (x * 3 + y) & 255);
        }
    background_color = 17;
}

static void BM_write_100x100(benchmark::State &state) {
    busy_glyph();
    static uint8_t out[1 << 16];
    size_t n = 0;
    for (auto _ : state) {
        n = file_write_png(out, sizeof out);
        benchmark::DoNotOptimize(out[0]);
    }
    state.counters["bytes"] = double(n);
}
BENCHMARK(BM_write_100x100)->Unit(benchmark::kMicrosecond);

static void BM_read_100x100(benchmark::State &state) {
    busy_glyph();
    std::vector<uint8_t> png(1 << 16);
    png.resize(file_write_png(png.data(), png.size()));
    for (auto _ : state) {
        const char *why = file_read_png(png.data(), png.size());
        if (why) state.SkipWithError(why);
        benchmark::DoNotOptimize(file_pixels[99][99]);
    }
    state.counters["bytes"] = double(png.size());
}
BENCHMARK(BM_read_100x100)->Unit(benchmark::kMicrosecond);

// A 100 x 100 picture followed by 1 or 16 GiB of zeros in 1 or 16 MB of deflate stream: the
// reader must stop where the rows end.
static void BM_read_bomb_MiB(benchmark::State &state) {
    file_screen_palette();
    PngBomb b = make_png_bomb(100, 100, long(state.range(0)));
    for (auto _ : state) {
        const char *why = file_read_png(b.bytes.data(), b.bytes.size());
        if (why) state.SkipWithError(why);
        benchmark::DoNotOptimize(file_pixels[99][99]);
    }
    state.counters["bytes"] = double(b.bytes.size());
}
BENCHMARK(BM_read_bomb_MiB)
    ->Arg(1 << 10)
    ->Arg(16 << 10)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// One put on a 100 x 100 glyph noted as a step, after as many one-pixel steps as asked:
// 600000 fill the journal, and then the oldest step goes for each new one.
static void BM_note_put_after_steps(benchmark::State &state) {
    busy_glyph();
    undo_start();
    int n = 0;
    auto put = [&n] {
        font_size[n % 100][n / 100 % 100] ^= 1;
        n++;
        undo_note();
    };
    for (long i = 0; i < state.range(0); i++) put();
    for (auto _ : state) put();
    state.counters["puts/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    undo_reset();
}
BENCHMARK(BM_note_put_after_steps)->Arg(0)->Arg(600000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
