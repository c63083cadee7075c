// The font codecs behind one door: the kind told from the bytes (through gzip), read, write
// back, and a character's glyph.
#include "formats/font.h"

#include "formats/bdf.h"
#include "formats/gzip.h"
#include "formats/hex.h"
#include "formats/psf.h"

namespace {

// Takes plain bytes only, as gzip is dealt with by the callers. The first kind that matches wins,
// and kind is left unset when none does.
bool detect_plain(const uint8_t *data, size_t size, FontKind &kind) {
    if (psf1_detect(data, size))
        kind = FontKind::psf1;
    else if (psf2_detect(data, size))
        kind = FontKind::psf2;
    else if (bdf_detect(data, size))
        kind = FontKind::bdf;
    else if (hex_detect(data, size))
        kind = FontKind::hex;
    else
        return false;
    return true;
}

} // namespace

// Empty pixels mean not yet decoded, so edits to a decoded glyph are not overwritten by a later
// call. The index is not checked, and the reference lasts only while font.glyphs is not resized.
FontGlyph &font_glyph(Font &font, size_t index) {
    FontGlyph &g = font.glyphs[index];
    if (!g.pixels.empty()) return g;
    // Sized and zeroed first: bdf_decode writes only the pixels inside the BBX and leaves the rest
    // of the grid as paper.
    g.pixels.assign(size_t(g.width) * size_t(g.height), 0);
    if (font.kind == FontKind::bdf)
        bdf_decode(font, g);
    else if (font.kind == FontKind::hex)
        hex_decode(font, g);
    else
        psf_decode(font, g);
    return g;
}

bool font_detect(const uint8_t *data, size_t size, FontKind &kind) {
    if (!gzip_detect(data, size)) return detect_plain(data, size, kind);
    std::vector<uint8_t> head;
    // The first 4096 decompressed bytes are enough to judge by; damage further on goes unnoticed
    // until font_read.
    gzip_peek(data, size, 4096, head);
    return detect_plain(head.data(), head.size(), kind);
}

std::string font_read(const uint8_t *data, size_t size, Font &font) {
    // Clears all that an earlier font left. data must therefore not point into this font's own
    // vectors, which are emptied here.
    font = Font();
    // Bounds the bytes as given, compressed or not; gzip_inflate relies on it when it narrows size
    // to zlib's uInt. The decompressed size is held to the same limit separately.
    if (size > font_max_bytes) return "more than " + std::to_string(font_max_bytes >> 20) + " MiB";
    if (gzip_detect(data, size)) {
        font.gzip = true;
        font.gzip_bytes.assign(data, data + size);
        if (std::string why = gzip_inflate(data, size, font_max_bytes, font.bytes, font);
            !why.empty())
            return why;
    } else {
        font.bytes.assign(data, data + size);
    }
    FontKind kind;
    if (!detect_plain(font.bytes.data(), font.bytes.size(), kind))
        return "not a font: neither PSF, BDF nor .hex";
    return kind == FontKind::bdf   ? bdf_read(font)
           : kind == FontKind::hex ? hex_read(font)
                                   : psf_read(font);
}

std::vector<uint8_t> font_write(const Font &font) {
    bool edited = false;
    // The same test as the writers use: an edited mark on a glyph without pixels has nothing to
    // write.
    for (const FontGlyph &g : font.glyphs) edited = edited || (g.edited && !g.pixels.empty());
    // Returns the stored compressed bytes, since compressing again could give a different file
    // from the same content.
    if (!edited) return font.gzip ? font.gzip_bytes : font.bytes;
    std::vector<uint8_t> out = font.kind == FontKind::bdf   ? bdf_write(font)
                               : font.kind == FontKind::hex ? hex_write(font)
                                                            : psf_write(font);
    return font.gzip ? gzip_deflate(out, font) : out;
}

int font_lookup(const Font &font, uint32_t code) {
    bool named = false;
    for (size_t i = 0; i < font.glyphs.size(); i++) {
        // When several glyphs claim a character, the first in the file's order wins.
        for (uint32_t c : font.glyphs[i].codes)
            if (c == code) return int(i);
        named = named || !font.glyphs[i].codes.empty();
    }
    // An index stands for a character only if no glyph has a code, and never in BDF or hex. In a
    // PSF of 256 glyphs without codes, 65 gives 65 and 300 gives -1.
    if (named || font.kind == FontKind::bdf || font.kind == FontKind::hex) return -1;
    return code < font.glyphs.size() ? int(code) : -1;
}
