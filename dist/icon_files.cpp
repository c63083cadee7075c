// Writes the window icon as desktop icon files at build time: an SVG of the pixel picture and
// PNGs at whole multiples of its size, laid out as the hicolor theme's folders.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/icon.h"

static uint32_t crc_table[256];

static void make_crc_table() {
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_table[n] = c;
    }
}

static uint32_t crc32(const std::string &bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = crc_table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

static uint32_t adler32(const std::string &bytes) {
    uint32_t a = 1, b = 0;
    for (unsigned char c : bytes) a = (a + c) % 65521, b = (b + a) % 65521;
    return b << 16 | a;
}

static void put32(std::string &s, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += char(v >> shift & 0xFF);
}

static void put_chunk(std::string &png, const char *type, const std::string &data) {
    std::string body = type + data;
    put32(png, uint32_t(data.size()));
    png += body;
    put32(png, crc32(body));
}

// A zlib stream of stored (uncompressed) blocks: no compressor needed, and the package
// compresses its contents anyway.
static std::string zlib_stored(const std::string &raw) {
    std::string z = "\x78\x01";
    size_t at = 0;
    do {
        size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
        bool last = at + n == raw.size();
        z += char(last ? 1 : 0);
        z += char(n & 0xFF), z += char(n >> 8);
        z += char(~n & 0xFF), z += char(~n >> 8 & 0xFF);
        z.append(raw, at, n);
        at += n;
    } while (at < raw.size());
    put32(z, adler32(raw));
    return z;
}

static std::string icon_png(int scale) {
    int size = ICON_SIZE * scale;
    std::string raw;
    for (int y = 0; y < size; y++) {
        raw += '\0'; /* filter: none */
        for (int x = 0; x < size; x++) {
            uint32_t p = host_icon[(y / scale) * ICON_SIZE + x / scale];
            raw += char(p >> 16 & 0xFF), raw += char(p >> 8 & 0xFF), raw += char(p & 0xFF);
            raw += char(p >> 24);
        }
    }
    std::string header;
    put32(header, uint32_t(size));
    put32(header, uint32_t(size));
    header += "\x08\x06"; /* 8 bits a channel, RGBA */
    header += std::string(3, '\0');
    std::string png = "\x89PNG\r\n\x1a\n";
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", zlib_stored(raw));
    put_chunk(png, "IEND", "");
    return png;
}

// The colour most pixels have, when no pixel is transparent: drawn once as the whole square.
static uint32_t icon_backdrop() {
    int best = 0, best_count = 0;
    for (int i = 0; i < ICON_SIZE * ICON_SIZE; i++) {
        if (host_icon[i] >> 24 != 0xFF) return 0;
        int count = 0;
        for (int j = 0; j < ICON_SIZE * ICON_SIZE; j++) count += host_icon[j] == host_icon[i];
        if (count > best_count) best = i, best_count = count;
    }
    return host_icon[best];
}

static std::string svg_rect(int x, int y, int w, int h, uint32_t p) {
    char rect[160];
    std::snprintf(rect, sizeof rect,
                  "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#%06X\"", x, y, w, h,
                  unsigned(p & 0xFFFFFF));
    std::string s = rect;
    if (p >> 24 != 0xFF) {
        std::snprintf(rect, sizeof rect, " fill-opacity=\"%.3f\"", (p >> 24) / 255.0);
        s += rect;
    }
    return s + "/>\n";
}

// The backdrop, then one rectangle for each run of equal pixels along a row that differs
// from it; transparent pixels are left out.
static std::string icon_svg() {
    char head[160];
    std::snprintf(head, sizeof head,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                  "viewBox=\"0 0 %d %d\" shape-rendering=\"crispEdges\">\n",
                  ICON_SIZE, ICON_SIZE, ICON_SIZE, ICON_SIZE);
    std::string svg = head;
    uint32_t backdrop = icon_backdrop();
    if (backdrop) svg += svg_rect(0, 0, ICON_SIZE, ICON_SIZE, backdrop);
    for (int y = 0; y < ICON_SIZE; y++) {
        const uint32_t *row = host_icon + y * ICON_SIZE;
        for (int x = 0; x < ICON_SIZE;) {
            int end = x + 1;
            while (end < ICON_SIZE && row[end] == row[x]) end++;
            if (row[x] >> 24 && row[x] != backdrop) svg += svg_rect(x, y, end - x, 1, row[x]);
            x = end;
        }
    }
    return svg + "</svg>\n";
}

static bool write_file(const std::string &dir, const std::string &name, const std::string &bytes) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    std::string path = dir + "/" + name;
    FILE *f = ec ? nullptr : std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "tg_icon_files: cannot write %s\n", path.c_str());
    return ok;
}

// Usage: tg_icon_files DIR SIZE...: DIR/scalable/apps/tessaglyph.svg, and for each SIZE (a
// whole multiple of the icon's own) DIR/SIZExSIZE/apps/tessaglyph.png.
int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tg_icon_files DIR SIZE...\n");
        return 2;
    }
    make_crc_table();
    std::string dir = argv[1];
    bool ok = write_file(dir + "/scalable/apps", "tessaglyph.svg", icon_svg());
    for (int i = 2; i < argc; i++) {
        int size = std::atoi(argv[i]);
        if (size < ICON_SIZE || size % ICON_SIZE != 0) {
            std::fprintf(stderr, "tg_icon_files: %s is not a multiple of %d\n", argv[i], ICON_SIZE);
            return 2;
        }
        std::string folder = dir + "/" + argv[i] + "x" + argv[i] + "/apps";
        ok = write_file(folder, "tessaglyph.png", icon_png(size / ICON_SIZE)) && ok;
    }
    return ok ? 0 : 1;
}
