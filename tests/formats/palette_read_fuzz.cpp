// libFuzzer target for the palette readers: a palette accepted was detected as its kind and
// never as a font; it holds 1 to 256 colours; an unchanged .gpl writes as its own bytes, and
// any palette written afresh as a .gpl reads again as the same colours, names, Name and
// Columns, and writes again as the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/font.h"
#include "formats/hex.h"
#include "formats/palette.h"

namespace {

[[noreturn]] void broken(const char *what) {
    std::fprintf(stderr, "palette reader: %s\n", what);
    std::abort();
}

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// A name as a .gpl line can carry it: no line end, no blank at either end.
bool one_line(const std::string &s) {
    return s.find('\n') == std::string::npos &&
           (s.empty() || (!blank(s.front()) && !blank(s.back())));
}

void check(const Palette &p, PaletteKind kind) {
    if (p.kind != kind) broken("read as another kind than detected");
    if (p.colours.empty() || p.colours.size() > palette_max_colours)
        broken("a palette of no colour or more than 256");
    if (p.columns < 0 || p.columns > 256) broken("Columns outside 0-256");
    if (!one_line(p.name)) broken("a Name a .gpl line cannot carry");
    for (const PaletteColour &c : p.colours) {
        if (!one_line(c.name)) broken("a colour's name a .gpl line cannot carry");
        if (kind != PaletteKind::gpl && !c.name.empty()) broken("a name outside a .gpl");
    }
    if (kind != PaletteKind::gpl && (!p.name.empty() || p.columns != 0))
        broken("a Name or Columns outside a .gpl");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    PaletteKind kind = PaletteKind::gpl;
    FontKind font;
    bool detected = palette_detect(data, size, kind);
    if (detected && (hex_detect(data, size) || font_detect(data, size, font)))
        broken("bytes detected as a palette and as a font");
    Palette p;
    std::string why = palette_read(data, size, p);
    if (!why.empty()) {
        if (!p.colours.empty()) broken("a refused palette kept colours");
        if (size > palette_max_bytes) return 0;
        if (detected == (why == "not a palette: neither GIMP, JASC-PAL nor .hex colours"))
            broken("the refusal disagrees with the detection");
        return 0;
    }
    if (!detected) broken("a palette read that was not detected");
    check(p, kind);

    std::vector<uint8_t> out = palette_write_gpl(p);
    if (kind == PaletteKind::gpl && out != std::vector<uint8_t>(data, data + size))
        broken("an unchanged .gpl written as other bytes");
    p.bytes.clear(); /* written afresh */
    out = palette_write_gpl(p);
    Palette back;
    if (std::string again = palette_read(out.data(), out.size(), back); !again.empty()) {
        std::fprintf(stderr, "%s\n", again.c_str());
        broken("a written .gpl was refused");
    }
    check(back, PaletteKind::gpl);
    if (back.colours != p.colours) broken("colours or names changed");
    if (back.name != p.name || back.columns != p.columns) broken("Name or Columns changed");
    back.bytes.clear();
    if (palette_write_gpl(back) != out) broken("a fresh .gpl written again as other bytes");
    return 0;
}
