// The glyph as a PNG: read with libpng from memory, any colour type and depth, stopping where
// the image ends, its colours kept as the glyph's palette (or one made for it where there are
// more than 256); written as an 8-bit indexed PNG with that palette, its tRNS and bKGD.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <vector>
#include <zlib.h>

#include "core/state.h"
#include "display/display.h"
#include "display/graphics.h"
#include "file/file.h"
#include "host/pixels.h"

uint8_t file_rgb[256][3];
uint8_t file_colours[256][3];
int file_colours_n = 256;
uint8_t file_alpha[256];
int file_alpha_n;
bool file_own_colours;
uint8_t file_pixels[100][100];
int file_width, file_height;
int file_background;
long file_recoloured;

// The glyph's palette as a new glyph has it: the screen's 256 colours, no tRNS.
static void default_colours() {
    std::memcpy(file_colours, file_rgb, sizeof file_colours);
    file_colours_n = 256;
    file_alpha_n = 0;
    file_own_colours = false;
}

void file_screen_palette() {
    gfx_default_palette(gfx_palette);
    start(); /* entries 253-255, as the run sets them */
    for (int i = 0; i < 256; i++)
        for (int k = 0; k < 3; k++) {
            file_rgb[i][k] = level8(gfx_palette[i][k]); /* as the windows show it */
        }
    default_colours();
}

// The glyph palette's index nearest to a colour (squared distance, the lower index on a tie).
static int last = -1, last_index; /* pictures repeat colours: the last one answered */

static int nearest(int r, int g, int b) {
    int key = r << 16 | g << 8 | b;
    if (key == last) return last_index;
    int best = 0, best_d = 1 << 30;
    for (int i = 0; i < file_colours_n && best_d; i++) {
        int dr = r - file_colours[i][0], dg = g - file_colours[i][1], db = b - file_colours[i][2];
        int d = dr * dr + dg * dg + db * db;
        if (d < best_d) best = i, best_d = d;
    }
    last = key, last_index = best;
    return best;
}

// A pixel of colour (r, g, b, a): transparent takes the background, others the nearest.
static uint8_t mapped(int r, int g, int b, int a) {
    if (a == 0) {
        file_recoloured++;
        return uint8_t(file_background);
    }
    int i = nearest(r, g, b);
    if (a != 255 || file_colours[i][0] != r || file_colours[i][1] != g || file_colours[i][2] != b)
        file_recoloured++;
    return uint8_t(i);
}

// The read in progress. libpng's progressive reader is handed the file a piece at a time,
// and no more once the image's last row is in, so image data past what the rows need is
// not inflated (libpng itself stops inflating a row past the image): a deflate bomb after
// the image costs no more than its bytes.
static struct {
    long rows_needed, rows_decoded; /* rows as the file stores them, all passes */
    bool image_done, ended;         /* the last row is in; libpng reached IEND */
    const char *reason;             /* why the read stopped, if not corrupt */
} rd;
size_t file_png_used;

static void on_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
static void on_warning(png_structp, png_const_charp) {}

static void stop(png_structp png, const char *reason) {
    rd.reason = reason;
    png_error(png, reason);
}

// Chunks a glyph never uses, dropped unread: text and colour profiles can be large.
// Only the critical chunks, tRNS and bKGD are read.
static void skip_chunks(png_structp png) {
    static const png_byte keep[] = "bKGD";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, keep, 1);
    png_set_user_limits(png, 100, 100);
    png_set_chunk_malloc_max(png, 1 << 20);
    png_set_chunk_cache_max(png, 32);
}
static uint8_t rows[100][800]; /* the rows as libpng gives them: indices or RGBA, 8 or 16 bits */

// bKGD: an index into the file's palette, kept as it is, or a grey or RGB value at the
// file's own depth (so read before any transform), matched once the palette is known.
static int bk_rgb[3] = {-1, -1, -1};

static void read_background(png_structp png, png_infop info) {
    png_color_16p bk;
    png_colorp plte = nullptr;
    int nplte = 0;
    png_get_PLTE(png, info, &plte, &nplte);
    file_background = 0;
    bk_rgb[0] = -1;
    if (!png_get_bKGD(png, info, &bk)) return;
    int type = png_get_color_type(png, info), depth = png_get_bit_depth(png, info);
    if (type == PNG_COLOR_TYPE_PALETTE) {
        if (bk->index < nplte) file_background = bk->index;
        return;
    }
    int top = (1 << depth) - 1;
    auto scale = [top](int v) { return v > top ? 255 : v * 255 / top; };
    bool colour = type & PNG_COLOR_MASK_COLOR;
    bk_rgb[0] = scale(colour ? bk->red : bk->gray);
    bk_rgb[1] = scale(colour ? bk->green : bk->gray);
    bk_rgb[2] = scale(colour ? bk->blue : bk->gray);
}

// The background once the glyph's palette is made: an opaque entry of bKGD's colour, else
// the nearest.
static void match_background() {
    if (bk_rgb[0] < 0) return;
    for (int i = 0; i < file_colours_n; i++)
        if ((i >= file_alpha_n || file_alpha[i] == 255) && file_colours[i][0] == bk_rgb[0] &&
            file_colours[i][1] == bk_rgb[1] && file_colours[i][2] == bk_rgb[2]) {
            file_background = i;
            return;
        }
    file_background = nearest(bk_rgb[0], bk_rgb[1], bk_rgb[2]);
}

// An indexed picture: its palette and tRNS become the glyph's, its indices the glyph.
static const char *map_indexed(png_structp png, png_infop info) {
    png_colorp plte = nullptr;
    int nplte = 0;
    png_get_PLTE(png, info, &plte, &nplte);
    png_bytep alpha = nullptr;
    int nalpha = 0;
    png_get_tRNS(png, info, &alpha, &nalpha, nullptr);
    for (int y = 0; y < file_height; y++)
        for (int x = 0; x < file_width; x++) {
            if (rows[y][x] >= nplte) return "a pixel's colour is not in its palette";
            file_pixels[x][y] = rows[y][x];
        }
    for (int i = 0; i < nplte; i++)
        file_colours[i][0] = plte[i].red, file_colours[i][1] = plte[i].green,
        file_colours[i][2] = plte[i].blue;
    file_colours_n = nplte;
    file_alpha_n = nalpha < nplte ? nalpha : nplte;
    if (file_alpha_n) std::memcpy(file_alpha, alpha, size_t(file_alpha_n));
    file_own_colours = true;
    return nullptr;
}

// A 16-bit sample to the nearest 8-bit one.
static int to8(const uint8_t *p) {
    return ((p[0] << 8 | p[1]) * 255 + 32767) / 65535;
}

static uint32_t picture[100][100]; /* [y][x] as 8-bit RGBA, red in the top byte */

static int channel(uint32_t c, int k) {
    return int(c >> (24 - 8 * k) & 255);
}

// Each pixel's RGBA at 8 bits. 16-bit samples stay 16-bit up to here so that an alpha of 1 to
// 128 (of 65535), which 8 bits would make 0, is not taken for transparent; any alpha but the
// top is not opaque. Every fully transparent pixel takes the first one's colour.
static void gather(bool wide) {
    bool clear_seen = false;
    uint32_t clear = 0;
    for (int y = 0; y < file_height; y++)
        for (int x = 0; x < file_width; x++) {
            const uint8_t *p = &rows[y][wide ? 8 * x : 4 * x];
            int r = p[0], g = p[1], b = p[2], a = p[3];
            if (wide) {
                int a16 = p[6] << 8 | p[7], a8 = to8(p + 6);
                r = to8(p), g = to8(p + 2), b = to8(p + 4);
                a = a16 == 0 ? 0 : a16 == 65535 ? 255 : a8 < 1 ? 1 : a8 > 254 ? 254 : a8;
            }
            uint32_t c = uint32_t(r) << 24 | uint32_t(g) << 16 | uint32_t(b) << 8 | uint32_t(a);
            if (a == 0 && !clear_seen) clear = c, clear_seen = true;
            picture[y][x] = a == 0 ? clear : c;
        }
}

// The picture's colours as the glyph's palette, in the order they first appear (rows top to
// bottom, each left to right); false when there are more than 256.
static bool own_colours() {
    static uint32_t list[256];
    int n = 0, at = -1;
    for (int y = 0; y < file_height; y++)
        for (int x = 0; x < file_width; x++) {
            uint32_t c = picture[y][x];
            if (at < 0 || list[at] != c) {
                at = 0;
                while (at < n && list[at] != c) at++;
                if (at == n) {
                    if (n == 256) return false;
                    list[n++] = c;
                }
            }
            file_pixels[x][y] = uint8_t(at);
        }
    file_alpha_n = 0;
    for (int i = 0; i < n; i++) {
        for (int k = 0; k < 3; k++) file_colours[i][k] = uint8_t(channel(list[i], k));
        file_alpha[i] = uint8_t(list[i]);
        if (file_alpha[i] != 255) file_alpha_n = i + 1;
    }
    file_colours_n = n;
    file_own_colours = true;
    return true;
}

// Median cut: the picture's opaque and translucent pixels split into up to 256 boxes, each
// time the box widest along one of red, green and blue cut across that one where half its
// pixels lie; a box's colour is its pixels' mean.
static uint32_t pool[100 * 100]; /* the pixels' RGB, a box a run of it */
struct span {
    int lo, hi, axis, range; /* [lo, hi) of pool, its widest channel and how wide */
};

static span measured(int lo, int hi) {
    span s = {lo, hi, 0, -1};
    for (int k = 0; k < 3; k++) {
        int low = 255, high = 0;
        for (int i = lo; i < hi; i++) {
            int v = channel(pool[i], k);
            low = v < low ? v : low, high = v > high ? v : high;
        }
        if (high - low > s.range) s.axis = k, s.range = high - low;
    }
    return s;
}

// Where a box is cut: the boundary between two values of its channel nearest its middle.
static int cut_at(const span &s) {
    auto key = [&](int i) { return channel(pool[i], s.axis); };
    int mid = (s.lo + s.hi) / 2, down = mid, up = mid;
    while (down > s.lo && key(down - 1) == key(down)) down--;
    while (up < s.hi && key(up - 1) == key(up)) up++;
    if (down == s.lo) return up;
    if (up == s.hi) return down;
    return mid - down <= up - mid ? down : up;
}

static void made_palette() {
    int n = 0;
    for (int y = 0; y < file_height; y++)
        for (int x = 0; x < file_width; x++)
            if (picture[y][x] & 255) pool[n++] = picture[y][x] | 255;
    static span boxes[256];
    int boxes_n = 1;
    boxes[0] = measured(0, n);
    while (boxes_n < 256) {
        int widest = 0;
        for (int i = 1; i < boxes_n; i++)
            if (boxes[i].range > boxes[widest].range) widest = i;
        span s = boxes[widest];
        if (s.range <= 0) break;
        std::sort(pool + s.lo, pool + s.hi, [k = s.axis](uint32_t a, uint32_t b) {
            int ca = channel(a, k), cb = channel(b, k);
            return ca != cb ? ca < cb : a < b;
        });
        int cut = cut_at(s);
        boxes[widest] = measured(s.lo, cut);
        boxes[boxes_n++] = measured(cut, s.hi);
    }
    for (int i = 0; i < boxes_n; i++) {
        long sum[3] = {};
        int count = boxes[i].hi - boxes[i].lo;
        for (int j = boxes[i].lo; j < boxes[i].hi; j++)
            for (int k = 0; k < 3; k++) sum[k] += channel(pool[j], k);
        for (int k = 0; k < 3; k++)
            file_colours[i][k] = uint8_t(count ? (sum[k] + count / 2) / count : 0);
    }
    file_colours_n = boxes_n;
    file_alpha_n = 0;
    file_own_colours = true;
    last = -1;
}

// A picture of colours: its own palette where it has 256 colours or fewer, else each pixel
// the nearest colour of one made for it, a transparent one the background.
static void map_rgba(bool wide) {
    gather(wide);
    if (own_colours()) {
        match_background();
        return;
    }
    made_palette();
    match_background();
    for (int y = 0; y < file_height; y++)
        for (int x = 0; x < file_width; x++) {
            uint32_t c = picture[y][x];
            file_pixels[x][y] = mapped(channel(c, 0), channel(c, 1), channel(c, 2), int(c & 255));
        }
}

// Everything but an indexed picture becomes RGBA at 8 or 16 bits; an indexed one one byte an
// index.
static void set_transforms(png_structp png, png_infop info) {
    int type = png_get_color_type(png, info);
    if (type == PNG_COLOR_TYPE_PALETTE) {
        png_set_packing(png);
    } else {
        png_set_expand(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER); /* 0xFF at 8 bits */
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
}

static char size_reason[80];

static const char *too_large(uint32_t w, uint32_t h) {
    std::snprintf(size_reason, sizeof size_reason,
                  "%lu x %lu pixels is larger than a glyph (at most 100 x 100)",
                  static_cast<unsigned long>(w), static_cast<unsigned long>(h));
    return size_reason;
}

static uint32_t be32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The rows the file stores: one a line, or with Adam7 one a line of each pass that has
// pixels in it.
static long rows_stored(png_uint_32 w, png_uint_32 h, bool interlaced) {
    if (!interlaced) return long(h);
    long n = 0;
    for (int pass = 0; pass < 7; pass++)
        if (PNG_PASS_COLS(w, pass) > 0) n += long(PNG_PASS_ROWS(h, pass));
    return n;
}

static void on_info(png_structp png, png_infop info) {
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    if (w > 100 || h > 100) stop(png, too_large(w, h));
    file_width = int(w), file_height = int(h);
    read_background(png, info);
    set_transforms(png, info);
    if (png_get_rowbytes(png, info) > sizeof rows[0]) stop(png, "corrupt PNG");
    rd.rows_needed = rows_stored(w, h, png_get_interlace_type(png, info) != PNG_INTERLACE_NONE);
}

// Called for each row the file stores, before it is spread over its pass's lines.
static void count_row(png_structp, png_row_infop, png_bytep) {
    rd.rows_decoded++;
}

// A line of the picture: libpng lays each pass's pixels over what came before.
static void on_row(png_structp png, png_bytep row, png_uint_32 y, int) {
    if (row && y < 100) png_progressive_combine_row(png, rows[y], row);
    if (rd.rows_decoded == rd.rows_needed) rd.image_done = true;
}

static void on_end(png_structp, png_infop) {
    rd.ended = true;
}

// The chunks libpng did not wholly read once the image was done: each sound (a critical
// one's CRC right, no critical chunk but IDAT, the IDATs in one run), up to IEND. Their
// image data is not inflated.
static const char *check_rest(const uint8_t *data, size_t size) {
    int idats = 0; /* 0 before the IDATs, 1 among them, 2 after them */
    for (size_t at = 8;;) {
        if (size - at < 12) return "truncated";
        uint32_t len = be32(data + at);
        if (len > 0x7FFFFFFF) return "corrupt PNG";
        if (size - at - 12 < len) return "truncated";
        const uint8_t *type = data + at + 4;
        size_t next = at + 12 + len;
        bool critical = !(type[0] & 0x20), iend = std::memcmp(type, "IEND", 4) == 0;
        bool idat = std::memcmp(type, "IDAT", 4) == 0;
        if (idat && idats == 2) return "corrupt PNG";
        idats = idat ? 1 : idats ? 2 : 0;
        if (next > file_png_used) { /* libpng has not checked it */
            if (critical && !iend && !idat) return "corrupt PNG";
#ifndef TG_FUZZING /* as libpng is told to: mutated chunks keep going */
            if (critical && crc32(crc32(0, nullptr, 0), type, len + 4) != be32(data + next - 4))
                return "corrupt PNG";
#endif
        }
        if (iend) return nullptr;
        at = next;
    }
}

// The read itself: the pieces handed to libpng until the image is done. libpng's errors
// come back through longjmp, so nothing here owns memory.
static const char *decode(png_structp png, png_infop info, const uint8_t *data, size_t size) {
    png_set_progressive_read_fn(png, nullptr, on_info, on_row, on_end);
    png_set_read_user_transform_fn(png, count_row);
    size_t at = 0;
    while (at < size && !rd.image_done) {
        size_t n = size - at < FILE_PNG_PIECE ? size - at : FILE_PNG_PIECE;
        png_process_data(png, info, const_cast<png_bytep>(data + at), n);
        at += n;
    }
    if (!rd.image_done) return rd.ended ? "corrupt PNG" : "truncated";
    file_png_used = at;
    if (const char *why = check_rest(data, size)) return why;
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE) return map_indexed(png, info);
    map_rgba(png_get_bit_depth(png, info) == 16);
    return nullptr;
}

const char *file_read_png(const uint8_t *data, size_t size) {
    file_width = file_height = 0;
    file_background = 0;
    file_recoloured = 0;
    file_png_used = 0;
    last = -1;
    rd = {};
    default_colours();
    if (size < 8 || png_sig_cmp(data, 0, 8) != 0) return "not a PNG file";
    // The size said before libpng checks the header: beyond what a PNG may hold (2^31 and
    // more) it is still too large for a glyph, not a corrupt file.
    if (size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0) {
        uint32_t w = be32(data + 16), h = be32(data + 20);
        if (w && h && (w > 100 || h > 100)) return too_large(w, h);
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (!png) return "out of memory";
    png_infop info = png_create_info_struct(png);
    const char *volatile why = "out of memory";
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        skip_chunks(png);
#ifdef TG_FUZZING /* mutated chunks get past their checksums, deeper into the reader */
        png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#endif
        why = decode(png, info, data, size);
    } else if (info) {
        why = rd.reason ? rd.reason : "corrupt PNG";
    }
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return why;
}

struct png_sink {
    uint8_t *out;
    size_t cap, at;
    bool full;
};

static void write_bytes(png_structp png, png_bytep in, size_t n) {
    png_sink *s = static_cast<png_sink *>(png_get_io_ptr(png));
    if (n > s->cap - s->at) {
        s->full = true;
        png_error(png, "full");
    }
    std::memcpy(s->out + s->at, in, n);
    s->at += n;
}
static void flush_bytes(png_structp) {}

// The glyph's palette as saved: its own entries, and past them, where the glyph or its
// background uses an index beyond, the screen's default colours up to that index.
static int saved_colours(png_color *plte) {
    int n = file_colours_n > background_color ? file_colours_n : background_color + 1;
    for (int x = 0; x < font_sizeX; x++)
        for (int y = 0; y < font_sizeY; y++)
            if (font_size[x][y] >= n) n = font_size[x][y] + 1;
    for (int i = 0; i < n; i++) {
        const uint8_t *c = i < file_colours_n ? file_colours[i] : file_rgb[i];
        plte[i] = {c[0], c[1], c[2]};
    }
    return n;
}

static void encode(png_structp png, png_infop info) {
    png_color plte[256];
    int n = saved_colours(plte);
    png_set_IHDR(png, info, png_uint_32(font_sizeX), png_uint_32(font_sizeY), 8,
                 PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_PLTE(png, info, plte, n);
    if (file_alpha_n) png_set_tRNS(png, info, file_alpha, file_alpha_n, nullptr);
    png_color_16 bk = {};
    bk.index = background_color;
    png_set_bKGD(png, info, &bk);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    uint8_t row[100];
    for (int y = 0; y < font_sizeY; y++) {
        for (int x = 0; x < font_sizeX; x++) row[x] = font_size[x][y];
        png_write_row(png, row);
    }
    png_write_end(png, info);
}

size_t file_write_png(uint8_t *out, size_t cap) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (!png) return 0;
    png_infop info = png_create_info_struct(png);
    png_sink sink = {out, cap, 0, false};
    volatile size_t n = 0;
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &sink, write_bytes, flush_bytes);
        encode(png, info);
        n = sink.at;
    }
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return n;
}

// A palette from a PNG: an indexed one's PLTE entry for entry, any other its first row's
// colours in the order they first appear (a row of swatches, each as wide as it likes).
static const char *palette_png(png_structp png, png_infop info, uint8_t (*rgb)[3], int *n) {
    png_read_info(png, info);
    png_colorp plte = nullptr;
    int nplte = 0;
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE) {
        if (!png_get_PLTE(png, info, &plte, &nplte) || nplte < 1) return "no colour at all";
        for (int i = 0; i < nplte; i++)
            rgb[i][0] = plte[i].red, rgb[i][1] = plte[i].green, rgb[i][2] = plte[i].blue;
        *n = nplte;
        return nullptr;
    }
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    std::vector<png_byte> first(png_get_rowbytes(png, info)), other(first.size());
    /* an interlaced picture's first row is whole only once every pass is read */
    for (int pass = 0; pass < passes; pass++)
        for (png_uint_32 y = 0; y < (passes > 1 ? h : 1); y++)
            png_read_row(png, y ? other.data() : first.data(), nullptr);
    *n = 0;
    for (png_uint_32 x = 0; x < w; x++) {
        const png_byte *c = &first[3 * x];
        int i = 0;
        while (i < *n && std::memcmp(rgb[i], c, 3) != 0) i++;
        if (i < *n) continue;
        if (*n == 256) return "more than 256 colours";
        std::memcpy(rgb[(*n)++], c, 3);
    }
    return nullptr;
}

struct png_source {
    const uint8_t *data;
    size_t size, at;
};
static void read_bytes(png_structp png, png_bytep out, size_t n) {
    png_source *s = static_cast<png_source *>(png_get_io_ptr(png));
    if (n > s->size - s->at) png_error(png, "truncated");
    std::memcpy(out, s->data + s->at, n);
    s->at += n;
}

const char *file_read_palette_png(const uint8_t *data, size_t size, uint8_t (*rgb)[3], int *n) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
    if (!png) return "out of memory";
    png_infop info = png_create_info_struct(png);
    png_source source = {data, size, 0};
    const char *volatile why = "out of memory";
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
        png_set_user_limits(png, 16384, 16384);
        png_set_chunk_malloc_max(png, 1 << 20);
        png_set_read_fn(png, &source, read_bytes);
        why = palette_png(png, info, rgb, n);
    } else if (info) {
        why = "corrupt PNG";
    }
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return why;
}
