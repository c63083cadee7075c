// A font as the format codecs read and write it: its glyphs as one byte a pixel, its cell,
// and the bytes it was read from, so that a write changes only the glyphs marked edited.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Sizes a reader refuses beyond, whatever the file says.
constexpr int font_max_side = 1024;                  /* pixels, either side of a glyph */
constexpr size_t font_max_pixels = size_t(64) << 20; /* all glyphs' pixels together */
constexpr size_t font_max_bytes = size_t(64) << 20;  /* the font's bytes, decompressed */

enum class FontKind { psf1, psf2, bdf, hex };

struct FontGlyph {
    int width = 0, height = 0;   /* pixels */
    std::vector<uint8_t> pixels; /* [y * width + x], top row first: 1 ink, 0 paper; empty
                                    until font_glyph decodes it */
    std::vector<uint32_t> codes; /* the characters the font gives it, if any */
    bool edited = false;         /* set by whoever changes pixels: the writer redoes it */
    int line = 0;                /* BDF, hex: its first line in the file, from 1 */
    // Where it lies in the font's bytes: PSF its bitmap; hex its line without the line end;
    // BDF from STARTCHAR to the end of ENDCHAR's line.
    size_t offset = 0, length = 0;
    // BDF: where its BBX line and its bitmap rows lie in the bytes (line ends included),
    // the BBX as read, and the grid's lower left corner in the font's coordinates (x to the
    // right, y up from the baseline): the grid is FONTBOUNDINGBOX, widened only for a glyph
    // whose BBX reaches outside it.
    size_t bbx_at = 0, bbx_end = 0, rows_at = 0, rows_end = 0;
    int bbx_w = 0, bbx_h = 0, bbx_x = 0, bbx_y = 0;
    int left = 0, bottom = 0;
};

struct Font {
    FontKind kind = FontKind::psf2;
    int cell_width = 0, cell_height = 0; /* PSF: width, height; BDF: FONTBOUNDINGBOX; hex:
                                            the widest glyph, 16 */
    int cell_x = 0, cell_y = 0;          /* BDF: the bounding box's offsets */
    bool has_table = false;              /* PSF: it carries a Unicode table */
    std::vector<FontGlyph> glyphs;       /* in the file's order */
    std::vector<uint8_t> bytes;          /* as read, decompressed */
    // gzip: the file was compressed; its bytes as given and its header's fields, kept for
    // the write.
    bool gzip = false;
    std::vector<uint8_t> gzip_bytes;
    std::string gzip_name, gzip_comment;
    std::vector<uint8_t> gzip_extra;
    uint32_t gzip_mtime = 0;
    int gzip_os = 255;
    bool gzip_hcrc = false; /* the header carried its own CRC */
};

// What kind of font the bytes are, told from their start (gzip looked through); false when
// they are none of the kinds.
bool font_detect(const uint8_t *data, size_t size, FontKind &kind);
// Reads any kind (gzip included) into font; "" on success, else why it cannot be a font.
std::string font_read(const uint8_t *data, size_t size, Font &font);
// The font's bytes with every edited glyph redone (one never decoded has not changed): the
// bytes as read when none is edited, gzip-compressed again when it was read so.
std::vector<uint8_t> font_write(const Font &font);
// The glyph of a character: through the font's codes, or its index when the font names
// none (a PSF without a table); -1 when it has none.
int font_lookup(const Font &font, uint32_t code);
// Glyph index with its pixels, decoded from the bytes on first use (a reader checks every
// glyph's bytes, so this cannot fail; reading a large font decodes nothing).
FontGlyph &font_glyph(Font &font, size_t index);
