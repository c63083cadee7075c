// Reading and writing a 100 x 100 glyph file: libpng's decode onto the palette and the
// indexed encode, in memory, as a run does them (make bench-file).
#include <benchmark/benchmark.h>
#include <cstdint>
#include <vector>

#include "core/state.h"
#include "file/file.h"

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

BENCHMARK_MAIN();
