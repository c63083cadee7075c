// Builds the PNG of png_bomb.h: zlib compresses a MiB of zeros once, and that piece of the
// stream, which only refers back to zeros, is repeated as often as asked.
#include "png_bomb.h"

#include <cstring>
#include <string>
#include <zlib.h>

namespace {

void put32(std::vector<uint8_t> &out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

void chunk(std::vector<uint8_t> &out, const char *type, const uint8_t *data, size_t n) {
    put32(out, uint32_t(n));
    size_t at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + n);
    put32(out, uint32_t(crc32(0, out.data() + at, uInt(n + 4))));
}

// The next piece of the stream: n zeros, flushed to a byte boundary.
std::vector<uint8_t> deflate_zeros(z_stream &z, size_t n, int flush) {
    static const std::vector<uint8_t> zeros(1 << 20);
    std::vector<uint8_t> out;
    uint8_t buf[1 << 16];
    size_t left = n;
    do {
        size_t take = left < zeros.size() ? left : zeros.size();
        left -= take;
        z.next_in = const_cast<Bytef *>(zeros.data());
        z.avail_in = uInt(take);
        int f = left ? Z_NO_FLUSH : flush;
        do {
            z.next_out = buf;
            z.avail_out = sizeof buf;
            deflate(&z, f);
            out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
        } while (z.avail_out == 0);
    } while (left);
    return out;
}

} // namespace

PngBomb make_png_bomb(int w, int h, long zeros_mib) {
    PngBomb b;
    const uint8_t sig[] = {137, 80, 78, 71, 13, 10, 26, 10};
    b.bytes.assign(sig, sig + 8);
    std::vector<uint8_t> ihdr;
    put32(ihdr, uint32_t(w)), put32(ihdr, uint32_t(h));
    ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0}); /* 8-bit indexed, not interlaced */
    chunk(b.bytes, "IHDR", ihdr.data(), ihdr.size());
    const uint8_t plte[] = {0, 0, 0};
    chunk(b.bytes, "PLTE", plte, 3);

    z_stream z = {};
    deflateInit(&z, 9);
    size_t rows = size_t(h) * size_t(1 + w); /* a filter byte and w indices a row */
    std::vector<uint8_t> head = deflate_zeros(z, rows, Z_SYNC_FLUSH);
    chunk(b.bytes, "IDAT", head.data(), head.size());
    b.image_end = b.bytes.size();
    if (zeros_mib > 0) {
        // The first MiB as zlib makes it; the second, which refers back only to zeros, once
        // for each MiB after it.
        std::vector<uint8_t> idat = deflate_zeros(z, 1 << 20, Z_SYNC_FLUSH);
        std::vector<uint8_t> piece = deflate_zeros(z, 1 << 20, Z_SYNC_FLUSH);
        for (long i = 1; i <= zeros_mib; i++) {
            if (i > 1) idat.insert(idat.end(), piece.begin(), piece.end());
            if (idat.size() >= (1 << 20) || i + 1 == zeros_mib) {
                chunk(b.bytes, "IDAT", idat.data(), idat.size());
                idat.clear();
            }
        }
    }
    // The stream's end: an empty final block and the Adler-32 of all those zeros (its low
    // half stays 1, its high half counts the bytes).
    uint64_t total = rows + uint64_t(zeros_mib) * (1 << 20);
    std::vector<uint8_t> tail = {0x03, 0x00};
    put32(tail, uint32_t(total % 65521) << 16 | 1);
    chunk(b.bytes, "IDAT", tail.data(), tail.size());
    chunk(b.bytes, "IEND", nullptr, 0);
    deflateEnd(&z);
    return b;
}
