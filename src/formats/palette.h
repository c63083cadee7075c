// Palette files as the format codecs read and write them: GIMP .gpl, JASC-PAL .pal and
// Lospec .hex read into up to 256 RGB colours in the file's order; .gpl written back.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Limits a reader refuses beyond, whatever the file says.
constexpr size_t palette_max_colours = 256;
constexpr size_t palette_max_bytes = size_t(1) << 20; /* a palette file's bytes */

enum class PaletteKind {
    gpl,  /* "GIMP Palette", then optional Name: and Columns:, then R G B [name] lines */
    jasc, /* "JASC-PAL", "0100", a count, then that many R G B lines */
    hex   /* one RRGGBB a line, '#' before it or not (Lospec's .hex) */
};

struct PaletteColour {
    uint8_t r = 0, g = 0, b = 0;
    std::string name; /* .gpl: the text after the values, without the blanks around it */
    bool operator==(const PaletteColour &) const = default;
};

struct Palette {
    PaletteKind kind = PaletteKind::gpl;
    std::string name;                   /* .gpl: its Name: line's text, if any */
    int columns = 0;                    /* .gpl: its Columns: line (0 to 256), 0 without */
    std::vector<PaletteColour> colours; /* 1 to 256 once read, in the file's order */
    std::vector<uint8_t> bytes;         /* as read, so that an unchanged .gpl writes as itself */
};

// What kind of palette the bytes are, told from their content; false when none. A Lospec
// .hex is never said to be one where a Unifont .hex font is (hex_detect), nor the other way.
bool palette_detect(const uint8_t *data, size_t size, PaletteKind &kind);
// Reads any kind into palette; "" on success, else why it cannot be one (naming the line
// where there is one). A refused palette is left with no colour.
std::string palette_read(const uint8_t *data, size_t size, Palette &palette);
// The palette as a .gpl: the bytes it was read from when it is a .gpl read and left as it
// was (colours, names, Name and Columns), else written afresh, one "R G B<tab>name" a line.
std::vector<uint8_t> palette_write_gpl(const Palette &palette);
