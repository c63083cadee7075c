// The font tests' own readers and makers (see font_fixture.h).
#include "font_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <zlib.h>

// Gives the font tests a second opinion that shares no code with the codecs: file and gzip helpers
// on stdio and zlib, a PSF parser and a PSF2 builder. A test usually goes from slurp through
// gunzip to hand_psf, then asks the resulting HandPsf for pixels and characters, passing the same
// unpacked bytes again since it keeps offsets and not the data. Failures come back as empty
// vectors, false, or a HandPsf whose ok is false, so callers must look at those first.
std::vector<uint8_t> slurp(const std::string &path) {
    std::vector<uint8_t> out;
    FILE *f = std::fopen(path.c_str(), "rb");
    // A missing file and an empty one look the same to the caller.
    if (!f) return out;
    uint8_t buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

bool spill(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write, and because a full
    // disk may only show when the buffer is flushed.
    return std::fclose(f) == 0 && ok;
}

std::vector<uint8_t> gunzip(const std::vector<uint8_t> &gz) {
    std::vector<uint8_t> out;
    z_stream z{};
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
    // format.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return out;
    z.next_in = const_cast<Bytef *>(gz.data()), z.avail_in = uInt(gz.size());
    uint8_t buf[1 << 16];
    int r;
    do {
        z.next_out = buf, z.avail_out = sizeof buf;
        // Cut-off input ends the loop as well: once inflate can make no progress it returns
        // Z_BUF_ERROR, not Z_OK. Only the first gzip member is read, as its end is Z_STREAM_END.
        r = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
    } while (r == Z_OK);
    inflateEnd(&z);
    // Drops what was unpacked before an error, so a caller cannot take half a font for a whole
    // one.
    if (r != Z_STREAM_END) out.clear();
    return out;
}

std::vector<uint8_t> gzip_of(const std::vector<uint8_t> &bytes, const char *name, uint32_t mtime) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    gz_header h{};
    // The header points into this string and deflate reads it while writing, so it must live until
    // then; a null name leaves the field out, unlike an empty one.
    std::string n = name ? name : "";
    h.name = name ? (Bytef *)n.data() : Z_NULL;
    h.time = mtime;
    h.os = 3;
    // Must come after deflateInit2 and before the first deflate, which writes the header.
    deflateSetHeader(&z, &h);
    // Room for the whole result, since deflate is called just once, with Z_FINISH.
    std::vector<uint8_t> out(deflateBound(&z, uLong(bytes.size())) + 64 + n.size());
    z.next_in = const_cast<Bytef *>(bytes.data()), z.avail_in = uInt(bytes.size());
    z.next_out = out.data(), z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::vector<uint8_t> bytes_of(const std::string &text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string text_of(const std::vector<uint8_t> &bytes) {
    return std::string(bytes.begin(), bytes.end());
}

bool under_ci() {
    const char *ci = std::getenv("CI");
    // Unset, empty, "0" and "false" in any case mean no; any other value, such as "1" or "true",
    // means yes.
    return ci && *ci && std::strcmp(ci, "0") != 0 && strcasecmp(ci, "false") != 0;
}

std::vector<std::string> console_fonts() {
    std::vector<std::string> names;
    DIR *d = opendir("/usr/share/consolefonts");
    if (!d) return names;
    while (dirent *e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    // readdir promises no order; sorting keeps the index of each font's test steady from run to
    // run.
    std::sort(names.begin(), names.end());
    return names;
}

// The caller checks that four bytes are there. The top byte is cast before its shift because 0x86
// << 24 does not fit an int: 72 B5 4A 86 gives 0x864AB572.
static uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// Every early return leaves ok false with the fields only partly filled; ok is set once the glyphs
// fit and the table, if there is one, has been read to its last glyph.
HandPsf hand_psf(const std::vector<uint8_t> &b) {
    HandPsf p;
    size_t table_at;
    if (b.size() >= 4 && b[0] == 0x36 && b[1] == 0x04) {
        // Bit 0 of the mode byte chooses 512 glyphs over 256 and either of the next two bits means
        // a table: mode 3 is 512 glyphs with a table.
        p.version = 1, p.glyphs_at = 4, p.count = b[2] & 1 ? 512 : 256;
        p.charsize = b[3], p.width = 8, p.height = b[3], p.rowbytes = 1, p.table = b[2] & 6;
    } else if (b.size() >= 32 && le32(b, 0) == 0x864ab572) {
        // The glyphs start where the header says it ends, so a header longer than 32 bytes is
        // stepped over.
        p.version = 2, p.glyphs_at = le32(b, 8), p.count = le32(b, 16), p.charsize = le32(b, 20);
        p.height = int(le32(b, 24)), p.width = int(le32(b, 28));
        p.rowbytes = size_t(p.width + 7) / 8, p.table = le32(b, 12) & 1;
    } else {
        return p;
    }
    // The table follows the last glyph directly: 256 glyphs of 16 bytes in a PSF1 put it at 4 +
    // 4096 = 4100.
    table_at = p.glyphs_at + p.count * p.charsize;
    if (table_at > b.size()) return p;
    p.codes.resize(p.count);
    for (size_t i = 0; p.table && i < p.count; i++) {
        // Starts afresh for each glyph; after the first sequence mark the rest of the entry is
        // sequences. 0041 FFFE 0041 0301 FFFF yields just 0x41.
        bool seq = false;
        if (p.version == 1) {
            for (;;) {
                if (table_at + 2 > b.size()) return p;
                uint32_t v = b[table_at] | b[table_at + 1] << 8;
                table_at += 2;
                if (v == 0xffff) break;
                if (v == 0xfffe)
                    seq = true;
                else if (!seq)
                    p.codes[i].push_back(v);
            }
            continue;
        }
        for (;;) {
            if (table_at >= b.size()) return p;
            uint8_t c = b[table_at];
            // FF and FE cannot occur in UTF-8, so they can mark the end of an entry and a sequence
            // without being mistaken for text.
            if (c == 0xff) {
                table_at++;
                break;
            }
            if (c == 0xfe) {
                seq = true, table_at++;
                continue;
            }
            int n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
            // Keeps the payload bits of the lead byte: for C3 A9, n is 2, the mask 0x1F leaves 3,
            // and 3 << 6 | 0x29 is 0xE9.
            uint32_t cp = n == 1 ? c : c & (0xff >> (n + 1));
            for (int k = 1; k < n; k++) cp = cp << 6 | (b[table_at + k] & 0x3f);
            table_at += size_t(n);
            if (!seq) p.codes[i].push_back(cp);
        }
    }
    p.ok = true;
    return p;
}

int HandPsf::glyph_of(uint32_t code) const {
    // Without a table the code is itself the glyph's index, as long as there is such a glyph.
    if (!table) return code < count ? int(code) : -1;
    for (size_t i = 0; i < count; i++)
        for (uint32_t c : codes[i])
            if (c == code) return int(i);
    return -1;
}

// Picks the shortest form by range, the first byte carrying the length: 0xE9 becomes C3 A9 and
// 0x4E00 becomes E4 B8 80.
void put_utf8(std::vector<uint8_t> &out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(uint8_t(cp));
    } else if (cp < 0x800) {
        out.push_back(uint8_t(0xc0 | cp >> 6)), out.push_back(uint8_t(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
        out.push_back(uint8_t(0xe0 | cp >> 12)), out.push_back(uint8_t(0x80 | (cp >> 6 & 0x3f)));
        out.push_back(uint8_t(0x80 | (cp & 0x3f)));
    } else {
        out.push_back(uint8_t(0xf0 | cp >> 18)), out.push_back(uint8_t(0x80 | (cp >> 12 & 0x3f)));
        out.push_back(uint8_t(0x80 | (cp >> 6 & 0x3f))), out.push_back(uint8_t(0x80 | (cp & 0x3f)));
    }
}

static void put32(std::vector<uint8_t> &out, uint32_t v) {
    for (int k = 0; k < 4; k++) out.push_back(uint8_t(v >> (8 * k)));
}

std::vector<uint8_t> make_psf2(int count, int w, int h, bool (*ink)(int, int, int),
                               const std::vector<std::vector<uint32_t>> &codes,
                               uint32_t headersize) {
    std::vector<uint8_t> out = {0x72, 0xb5, 0x4a, 0x86};
    size_t rowbytes = size_t(w + 7) / 8;
    // The order of these fields is what hand_psf reads back at offsets 8 to 28, so neither can
    // change alone.
    put32(out, 0), put32(out, headersize), put32(out, codes.empty() ? 0 : 1);
    put32(out, uint32_t(count)), put32(out, uint32_t(rowbytes * h));
    put32(out, uint32_t(h)), put32(out, uint32_t(w));
    // headersize must be at least 32, or this would cut off fields just written.
    out.resize(headersize, 0x5a); /* a longer header's bytes: anything, kept */
    for (int i = 0; i < count; i++)
        for (int y = 0; y < h; y++)
            for (size_t k = 0; k < rowbytes; k++) {
                uint8_t byte = 0;
                // At w = 12 a row takes two bytes and x 12 to 15 are padding. Setting those bits
                // when i + y is even means a codec must keep them to give the same bytes back.
                for (int bit = 0; bit < 8; bit++) {
                    int x = int(k) * 8 + bit;
                    if (x < w ? ink(i, x, y)
                              : (i + y) % 2 == 0) /* padding bits set on every other row */
                        byte |= uint8_t(0x80 >> bit);
                }
                out.push_back(byte);
            }
    for (const auto &list : codes) {
        // 0xFE is taken as the mark and written raw, so U+00FE as a character (C3 BE) cannot be
        // asked for here.
        for (uint32_t c : list) c == 0xfe ? out.push_back(0xfe) : put_utf8(out, c);
        out.push_back(0xff);
    }
    return out;
}
