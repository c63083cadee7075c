// The font codecs on Unifont's whole .hex (57,086 glyphs, 3.7 MB) in memory: reading it, a
// character's lookup, and the write after one glyph's edit (make bench-fonts).
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

#include "formats/font.h"

// Loads the font file once, on the first call, into a static buffer that the three benchmarks
// share, so disk reads stay out of their timed loops. The read benchmark parses that buffer on
// each pass, while the other two parse it once beforehand. A file that can't be opened leaves the
// buffer empty, and the benchmarks then skip with an error.
static const std::vector<uint8_t> &unifont() {
    static std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b;
        if (FILE *f = std::fopen("/usr/share/unifont/unifont.hex", "rb")) {
            uint8_t buf[1 << 16];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
            std::fclose(f);
        }
        return b;
    }();
    return bytes;
}

static void BM_read_unifont_hex(benchmark::State &state) {
    const std::vector<uint8_t> &b = unifont();
    if (b.empty()) return state.SkipWithError("no /usr/share/unifont/unifont.hex (unifont)");
    for (auto _ : state) {
        // A new Font for each pass keeps glyphs from piling up; its destruction is timed too.
        Font font;
        std::string why = font_read(b.data(), b.size(), font);
        if (!why.empty()) return state.SkipWithError(why.c_str());
        benchmark::DoNotOptimize(font.glyphs.data());
    }
    state.counters["bytes"] = double(b.size());
}
BENCHMARK(BM_read_unifont_hex)->Unit(benchmark::kMillisecond);

static void BM_lookup_unifont(benchmark::State &state) {
    const std::vector<uint8_t> &b = unifont();
    Font font;
    if (b.empty() || !font_read(b.data(), b.size(), font).empty())
        return state.SkipWithError("no Unifont");
    // Arg('A') arrives here as 65, Arg(0xfffd) as 65533.
    uint32_t code = uint32_t(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(font_lookup(font, code));
}
BENCHMARK(BM_lookup_unifont)->Arg('A')->Arg(0xfffd)->Unit(benchmark::kMicrosecond);

static void BM_write_unifont_one_edit(benchmark::State &state) {
    const std::vector<uint8_t> &b = unifont();
    Font font;
    if (b.empty() || !font_read(b.data(), b.size(), font).empty())
        return state.SkipWithError("no Unifont");
    FontGlyph &g = font_glyph(font, size_t(font_lookup(font, 0x41)));
    // Zero becomes 1 and anything else 0, so the pixel surely changes.
    g.pixels[0] = !g.pixels[0];
    g.edited = true;
    // The edit stays outside the loop, so each pass writes the same font.
    for (auto _ : state) {
        std::vector<uint8_t> out = font_write(font);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_write_unifont_one_edit)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
