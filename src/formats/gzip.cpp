// gzip around a font through zlib: every member inflated, never past a stated size, and a
// write compressed again with the header's name, time and system kept.
#include "formats/gzip.h"

#include <algorithm>
#include <cstring>
#include <zlib.h>

bool gzip_detect(const uint8_t *data, size_t size) {
    return size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
}

namespace {

// The first member's header fields, copied out of zlib's buffers.
struct header_buffers {
    gz_header head{};
    unsigned char name[1024], comment[1024], extra[1024];
};

// Called once the first member has ended, when zlib has filled the header. zlib sets the pointer
// of an absent field to null, so each test tells whether the file had that field.
void keep_header(const header_buffers &h, Font &font) {
    font.gzip_mtime = uint32_t(h.head.time);
    font.gzip_os = h.head.os;
    font.gzip_hcrc = h.head.hcrc;
    if (h.head.name)
        font.gzip_name.assign((const char *)h.name, strnlen((const char *)h.name, sizeof h.name));
    if (h.head.comment)
        font.gzip_comment.assign((const char *)h.comment,
                                 strnlen((const char *)h.comment, sizeof h.comment));
    // extra_len is the length the header states, which may exceed what zlib copied into the
    // buffer, so it is cut to the buffer's size.
    if (h.head.extra)
        font.gzip_extra.assign(h.extra,
                               h.extra + std::min<size_t>(h.head.extra_len, sizeof h.extra));
}

} // namespace

std::string gzip_inflate(const uint8_t *data, size_t size, size_t limit, std::vector<uint8_t> &out,
                         Font &font) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib expect a gzip wrapper, and check its CRC and length,
    // instead of a zlib one.
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return "gzip: zlib could not start";
    header_buffers h;
    h.head.name = h.name, h.head.name_max = sizeof h.name - 1;
    h.head.comment = h.comment, h.head.comm_max = sizeof h.comment - 1;
    h.head.extra = h.extra, h.head.extra_max = sizeof h.extra;
    // Must come after the start and before the first inflate, which parses the header. zlib keeps
    // the pointer, so h has to outlive the reading of that header.
    inflateGetHeader(&z, &h.head);
    out.clear();
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = uInt(size); /* the caller bounds size */
    bool first = true;
    std::string why;
    uint8_t chunk[1 << 16];
    for (;;) {
        z.next_out = chunk, z.avail_out = sizeof chunk;
        int r = inflate(&z, Z_NO_FLUSH);
        size_t got = sizeof chunk - z.avail_out;
        // Tested before the chunk is added, so out never grows past limit, however much the data
        // would expand to.
        if (out.size() + got > limit) {
            why = "gzip: more than " + std::to_string(limit >> 20) + " MiB decompressed";
            break;
        }
        out.insert(out.end(), chunk, chunk + got);
        // How many input bytes are consumed so far, used for the messages and to see whether
        // anything follows a member.
        size_t at = size - z.avail_in;
        if (r == Z_STREAM_END) {
            // Only the first member's header is kept; later members add their bytes alone.
            if (first) keep_header(h, font), first = false;
            if (at == size) break;
            if (!gzip_detect(data + at, size - at)) {
                why = "gzip: bytes after the compressed data at offset " + std::to_string(at);
                break;
            }
            // The reset leaves next_in and avail_in alone, so inflating goes on at the next
            // member's first byte.
            inflateReset(&z); /* another member follows: gunzip reads them all */
            continue;
        }
        if (r == Z_OK) continue;
        // Each call gets an empty chunk, so no progress with no input left means the stream
        // stopped short of its end.
        if (r == Z_BUF_ERROR && z.avail_in == 0)
            why = "gzip: truncated at offset " + std::to_string(size);
        else
            why = "gzip: corrupt data at offset " + std::to_string(at) +
                  (z.msg ? std::string(" (") + z.msg + ")" : std::string());
        break;
    }
    inflateEnd(&z);
    // What was inflated before an error is dropped, so a caller never gets part of a font.
    if (!why.empty()) out.clear();
    return why;
}

// The first n decompressed bytes at most, from the first member alone. Errors are not reported:
// out just holds what came before them, possibly nothing.
void gzip_peek(const uint8_t *data, size_t size, size_t n, std::vector<uint8_t> &out) {
    out.assign(n, 0);
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return out.clear();
    z.next_in = const_cast<Bytef *>(data), z.avail_in = uInt(std::min<size_t>(size, UINT32_MAX));
    z.next_out = out.data(), z.avail_out = uInt(n);
    // Ends when n bytes are out, or at any result but Z_OK, the stream's end included.
    while (z.avail_out > 0 && inflate(&z, Z_NO_FLUSH) == Z_OK) {
    }
    out.resize(n - z.avail_out);
    inflateEnd(&z);
}

std::vector<uint8_t> gzip_deflate(const std::vector<uint8_t> &bytes, const Font &font) {
    z_stream z{};
    std::vector<uint8_t> out;
    if (deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) return out;
    gz_header head{};
    // Copies, because font is const and zlib's header takes pointers to writable bytes. They must
    // live until deflate has written the header.
    std::string name = font.gzip_name, comment = font.gzip_comment;
    std::vector<uint8_t> extra = font.gzip_extra;
    head.time = font.gzip_mtime;
    head.os = font.gzip_os;
    head.hcrc = font.gzip_hcrc;
    head.name = name.empty() ? Z_NULL : (Bytef *)name.data(); /* zlib wants them writable */
    head.comment = comment.empty() ? Z_NULL : (Bytef *)comment.data();
    head.extra = extra.empty() ? Z_NULL : extra.data();
    head.extra_len = uInt(extra.size());
    // Has to stand between deflateInit2 and the first deflate, which writes the header.
    deflateSetHeader(&z, &head);
    // Room for the whole result, header fields included, because deflate is called just once below
    // and can't ask for more.
    out.resize(deflateBound(&z, uLong(bytes.size())) + 64 + name.size() + comment.size() +
               extra.size());
    z.next_in = const_cast<Bytef *>(bytes.data()), z.avail_in = uInt(bytes.size());
    z.next_out = out.data(), z.avail_out = uInt(out.size());
    int r = deflate(&z, Z_FINISH);
    // Only Z_STREAM_END means a complete stream; anything else gives an empty vector, which no
    // gzip stream can be.
    out.resize(r == Z_STREAM_END ? z.total_out : 0);
    deflateEnd(&z);
    return out;
}
