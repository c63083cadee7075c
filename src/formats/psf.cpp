// PSF console fonts: a header, glyph bitmaps (rows padded to whole bytes, the leftmost pixel
// in the top bit), then optionally a Unicode table giving each glyph its characters
// (version 1: 16-bit little-endian values, FFFE before sequences, FFFF after each glyph;
// version 2: UTF-8, FE before sequences, FF after each glyph).
#include "formats/psf.h"

namespace {

// Checks a version 1 or 2 header, lays glyph records over the bitmaps in font.bytes, then reads
// the Unicode table behind them. Each header reader proves that all bitmaps fit the file before
// read_bitmaps stores their offsets, which is why psf_decode and psf_write index the bytes without
// checks. read_bitmaps must also run before the table readers, since they walk font.glyphs to know
// how many entries to expect. Pixels stay packed until psf_decode, and psf_write patches a copy,
// so the header and table come through unchanged.
constexpr uint8_t psf1_512 = 0x01, psf1_table = 0x02, psf1_seq = 0x04;
constexpr uint32_t psf2_table = 0x01;

uint32_t le32(const uint8_t *p) {
    // The top byte is widened before its shift, as 0x80 or more shifted by 24 would not fit an
    // int.
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}

std::string at(size_t offset, const std::string &what) {
    return "offset " + std::to_string(offset) + ": " + what;
}

// The glyphs: their bitmaps stride bytes apart from start.
std::string read_bitmaps(Font &font, size_t start, size_t count, size_t stride, int width,
                         int height) {
    // Tested before the resize, so that a refused font allocates no glyphs.
    if (count * size_t(width) * size_t(height) > font_max_pixels)
        return "more than " + std::to_string(font_max_pixels >> 20) + " Mi pixels of glyphs";
    font.glyphs.resize(count);
    for (size_t i = 0; i < count; i++) {
        FontGlyph &g = font.glyphs[i];
        g.width = width, g.height = height;
        g.offset = start + i * stride, g.length = stride;
    }
    return "";
}

// Version 1's table from offset: each glyph's values up to FFFF, FFFE starting sequences.
std::string read_table1(Font &font, size_t offset) {
    const std::vector<uint8_t> &b = font.bytes;
    for (FontGlyph &g : font.glyphs) {
        bool in_seq = false;
        for (;;) {
            if (offset + 2 > b.size())
                return at(offset, "the Unicode table ends inside a glyph's entry");
            uint32_t v = b[offset] | b[offset + 1] << 8;
            offset += 2;
            if (v == 0xffff) break;
            // in_seq holds until the glyph's FFFF, so only single characters before the first FFFE
            // are kept: 0041 FFFE 0041 0301 FFFF yields just 0041.
            if (v == 0xfffe)
                in_seq = true;
            else if (!in_seq)
                g.codes.push_back(v);
        }
    }
    return "";
}

// One UTF-8 character at b[offset]; its length, 0 when it is not one.
size_t utf8(const std::vector<uint8_t> &b, size_t offset, uint32_t &cp) {
    uint8_t c = b[offset];
    size_t n = c < 0x80             ? 1
               : (c & 0xe0) == 0xc0 ? 2
               : (c & 0xf0) == 0xe0 ? 3
               : (c & 0xf8) == 0xf0 ? 4
                                    : 0;
    if (!n || offset + n > b.size()) return 0;
    // The mask keeps the lead byte's payload: 0x1f, 0x0f or 0x07 for 2, 3 or 4 bytes. E2 82 AC
    // starts as 2, becomes 0x82, then 0x20AC.
    cp = n == 1 ? c : c & (0x7f >> n);
    for (size_t k = 1; k < n; k++) {
        if ((b[offset + k] & 0xc0) != 0x80) return 0;
        cp = cp << 6 | (b[offset + k] & 0x3f);
    }
    // The least value for each length, indexed by n, refuses characters written longer than
    // needed: C0 80 decodes to 0, below 0x80.
    static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10ffff) return 0;
    return n;
}

// Version 2's table from offset: each glyph's UTF-8 up to FF, FE starting sequences.
std::string read_table2(Font &font, size_t offset) {
    const std::vector<uint8_t> &b = font.bytes;
    for (FontGlyph &g : font.glyphs) {
        bool in_seq = false;
        for (;;) {
            if (offset >= b.size())
                return at(offset, "the Unicode table ends inside a glyph's entry");
            // FF and FE never occur in UTF-8, so they are told apart here before utf8 would refuse
            // them as broken.
            if (b[offset] == 0xff) {
                offset++;
                break;
            }
            if (b[offset] == 0xfe) {
                in_seq = true, offset++;
                continue;
            }
            uint32_t cp = 0;
            // Decoded inside sequences too, though not stored there: the length is needed to move
            // on, and broken bytes are refused anywhere.
            size_t n = utf8(b, offset, cp);
            if (!n) return at(offset, "broken UTF-8 in the Unicode table");
            if (!in_seq) g.codes.push_back(cp);
            offset += n;
        }
    }
    return "";
}

std::string read_psf1(Font &font) {
    const std::vector<uint8_t> &b = font.bytes;
    if (b.size() < 4) return "PSF1 header truncated";
    uint8_t mode = b[2], height = b[3];
    if (height == 0) return "PSF1 glyphs of height 0";
    size_t count = mode & psf1_512 ? 512 : 256;
    // Glyphs are 8 wide, one byte a row, so height is also a glyph's size in bytes: 256 glyphs of
    // height 16 need 4 + 4096 = 4100 bytes.
    if (4 + count * height > b.size())
        return "PSF1 truncated: " + std::to_string(count) + " glyphs of " + std::to_string(height) +
               " bytes need " + std::to_string(4 + count * height) + " bytes, the file has " +
               std::to_string(b.size());
    font.kind = FontKind::psf1;
    font.cell_width = 8, font.cell_height = height;
    // Either flag means that a table follows; a file with only the sequence flag is read the same
    // way.
    font.has_table = mode & (psf1_table | psf1_seq);
    std::string why = read_bitmaps(font, 4, count, height, 8, height);
    if (why.empty() && font.has_table) why = read_table1(font, 4 + count * height);
    return why;
}

std::string read_psf2(Font &font) {
    const std::vector<uint8_t> &b = font.bytes;
    if (b.size() < 32) return "PSF2 header truncated";
    uint32_t version = le32(&b[4]), headersize = le32(&b[8]), flags = le32(&b[12]);
    uint32_t count = le32(&b[16]), charsize = le32(&b[20]), height = le32(&b[24]),
             width = le32(&b[28]);
    if (version != 0) return "PSF2 version " + std::to_string(version) + " (only 0 is known)";
    // A header longer than 32 bytes is accepted and its extra bytes passed over, because the
    // bitmaps start at headersize.
    if (headersize < 32 || headersize > b.size())
        return "PSF2 header size " + std::to_string(headersize) + " does not fit the file";
    if (width < 1 || height < 1 || width > font_max_side || height > font_max_side)
        return "PSF2 glyphs of " + std::to_string(width) + " x " + std::to_string(height) +
               " (1 to " + std::to_string(font_max_side) + " a side)";
    // Rows round up to whole bytes: 12 x 24 needs 24 * 2 = 48. A larger charsize is allowed, the
    // surplus being skipped through the stride.
    uint64_t need = uint64_t(height) * ((width + 7) / 8);
    if (charsize < need)
        return "PSF2 glyphs of " + std::to_string(charsize) + " bytes, too few for " +
               std::to_string(width) + " x " + std::to_string(height);
    if (count == 0) return "PSF2 font of no glyph";
    // In 64 bits the largest 32-bit count, charsize and headersize cannot wrap, so the comparison
    // with the file's size holds.
    uint64_t end = headersize + uint64_t(count) * charsize;
    if (end > b.size())
        return "PSF2 truncated: " + std::to_string(count) + " glyphs of " +
               std::to_string(charsize) + " bytes need " + std::to_string(end) +
               " bytes, the file has " + std::to_string(b.size());
    font.kind = FontKind::psf2;
    font.cell_width = int(width), font.cell_height = int(height);
    font.has_table = flags & psf2_table;
    std::string why = read_bitmaps(font, headersize, count, charsize, int(width), int(height));
    if (why.empty() && font.has_table) why = read_table2(font, size_t(end));
    return why;
}

} // namespace

bool psf1_detect(const uint8_t *data, size_t size) {
    return size >= 2 && data[0] == 0x36 && data[1] == 0x04;
}

bool psf2_detect(const uint8_t *data, size_t size) {
    return size >= 4 && data[0] == 0x72 && data[1] == 0xb5 && data[2] == 0x4a && data[3] == 0x86;
}

std::string psf_read(Font &font) {
    const uint8_t *d = font.bytes.data();
    size_t n = font.bytes.size();
    std::string why = psf2_detect(d, n)   ? read_psf2(font)
                      : psf1_detect(d, n) ? read_psf1(font)
                                          : "not a PSF font";
    // A table that fails leaves glyphs already laid out; clearing them means a refused font has
    // none, though its kind and cell size may be set.
    if (!why.empty()) font.glyphs.clear();
    return why;
}

void psf_decode(const Font &font, FontGlyph &g) {
    size_t rowbytes = (size_t(g.width) + 7) / 8;
    const uint8_t *bits = font.bytes.data() + g.offset;
    // Writes one byte a pixel, 0 or 1, into g.pixels, which must already hold width * height.
    // Pixel x = 10 is in byte 1 of its row, shifted down by 7 - 2 = 5.
    for (int y = 0; y < g.height; y++)
        for (int x = 0; x < g.width; x++)
            g.pixels[size_t(y) * g.width + x] =
                (bits[y * rowbytes + (x >> 3)] >> (7 - (x & 7))) & 1;
}

std::vector<uint8_t> psf_write(const Font &font) {
    std::vector<uint8_t> out = font.bytes;
    for (const FontGlyph &g : font.glyphs) {
        // A glyph without pixels was not decoded, so there is nothing to pack and its bytes stay
        // as read.
        if (!g.edited || g.pixels.empty()) continue;
        size_t rowbytes = (size_t(g.width) + 7) / 8;
        uint8_t *bits = out.data() + g.offset;
        for (int y = 0; y < g.height; y++)
            for (int x = 0; x < g.width; x++) {
                uint8_t &byte = bits[y * rowbytes + (x >> 3)], bit = uint8_t(0x80 >> (x & 7));
                // Only the bits of real pixels are set or cleared one by one; padding bits and any
                // bytes beyond the last row keep their values.
                byte = g.pixels[size_t(y) * g.width + x] ? byte | bit : byte & ~bit;
            }
    }
    return out;
}
