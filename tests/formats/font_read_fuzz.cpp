// libFuzzer target for one font reader (TG_FUZZ_FONT: 1 PSF, 2 BDF, 3 .hex, 4 any through
// gzip): a font it accepts must write back as its own bytes, and with every glyph redone
// must read again as the same glyphs. No bytes are both a font and a palette to the detectors.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <tuple>

#include "formats/bdf.h"
#include "formats/font.h"
#include "formats/hex.h"
#include "formats/palette.h"
#include "formats/psf.h"

namespace {

[[noreturn]] void broken(const char *what) {
    std::fprintf(stderr, "font reader: %s\n", what);
    std::abort();
}

std::string read(const uint8_t *data, size_t size, Font &font) {
#if TG_FUZZ_FONT == 4
    return font_read(data, size, font);
#else
    font = Font();
    font.bytes.assign(data, data + size);
#if TG_FUZZ_FONT == 1
    return psf_read(font);
#elif TG_FUZZ_FONT == 2
    return bdf_read(font);
#else
    return hex_read(font);
#endif
#endif
}

// A glyph's ink in the font's own coordinates (x right, y up), so that a BDF glyph on a
// smaller grid after its new box still compares.
std::set<std::pair<int, int>> ink(const FontGlyph &g) {
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < g.height; y++)
        for (int x = 0; x < g.width; x++)
            if (g.pixels[size_t(y) * g.width + x])
                s.insert({g.left + x, g.bottom + g.height - 1 - y});
    return s;
}

void check_glyphs(Font &font) {
    if (font.glyphs.empty()) broken("a font of no glyph accepted");
    size_t pixels = 0;
    for (size_t i = 0; i < font.glyphs.size(); i++) {
        if (!font.glyphs[i].pixels.empty()) broken("a glyph decoded by the read");
        const FontGlyph &g = font_glyph(font, i);
        if (g.width < 1 || g.height < 1 || g.width > font_max_side || g.height > font_max_side)
            broken("a glyph outside 1-1024 a side");
        if (g.pixels.size() != size_t(g.width) * g.height) broken("pixels of the wrong count");
        for (uint8_t p : g.pixels)
            if (p > 1) broken("a pixel neither ink nor paper");
        pixels += g.pixels.size();
    }
    if (pixels > font_max_pixels) broken("more pixels than the limit");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FontKind kind;
    PaletteKind palette;
    if (font_detect(data, size, kind) && palette_detect(data, size, palette))
        broken("bytes detected as a font and as a palette");
    Font font;
    if (!read(data, size, font).empty()) {
        if (!font.glyphs.empty()) broken("a refused font kept glyphs");
        return 0;
    }
    check_glyphs(font);
    font_lookup(font, 'A');
    std::vector<uint8_t> same = font_write(font);
    if (same != std::vector<uint8_t>(data, data + size)) broken("an unedited write changed bytes");

    for (FontGlyph &g : font.glyphs) g.edited = true; /* check_glyphs decoded them all */
    std::vector<uint8_t> out = font_write(font);
    if (out.empty()) broken("an edited write gave nothing");
    Font back;
    if (std::string why = read(out.data(), out.size(), back); !why.empty()) {
        std::fprintf(stderr, "%s\n", why.c_str());
        broken("a written font was refused");
    }
    if (back.glyphs.size() != font.glyphs.size()) broken("glyph count changed");
    for (size_t i = 0; i < font.glyphs.size(); i++) {
        const FontGlyph &a = font.glyphs[i], &b = font_glyph(back, i);
        if (a.codes != b.codes) broken("codes changed");
        if (font.kind != FontKind::bdf && (a.width != b.width || a.height != b.height))
            broken("size changed");
        if (ink(a) != ink(b)) broken("pixels changed");
    }
    if ((font.kind == FontKind::psf1 || font.kind == FontKind::psf2) && !font.gzip && out != same)
        broken("a PSF glyph redone with its own pixels changed bytes");
    return 0;
}
