// PNG fixtures through libpng's full interface, so every colour type and depth is reachable.
#include "png_fixture.h"

#include <csetjmp>
#include <cstdio>
#include <png.h>

// Turns PngPicture descriptions into PNG bytes in memory and PNG bytes back into indices or RGBA,
// so that a test can compare what was written with what a run saved. make_png packs every row
// through pack_row, then libpng hands its output to to_vector, which appends it to the result.
// Reading goes the other way: from_vector feeds libpng from a Source cursor. A libpng error in
// either direction jumps back to the setjmp of the calling function, which frees the structs and
// reports failure.
static void to_vector(png_structp png, png_bytep data, size_t n) {
    auto *out = static_cast<std::vector<uint8_t> *>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
static void no_flush(png_structp) {}

static int channels(int type) {
    return type == 0 || type == 3 ? 1 : type == 4 ? 2 : type == 2 ? 3 : 4;
}

// One row packed at the file's depth, most significant bits first.
static std::vector<uint8_t> pack_row(const PngPicture &s, int y) {
    int ch = channels(s.type);
    // Rounded up to whole bytes: 3 one-channel pixels at depth 2 are 6 bits, so 1 byte. The zero
    // fill matters, as samples below 16 bits are ORed in.
    std::vector<uint8_t> row(size_t((s.w * ch * s.depth + 7) / 8));
    long bit = 0;
    for (int x = 0; x < s.w; x++) {
        Sample p = s.pixel(x, y);
        for (int k = 0; k < ch; k++, bit += s.depth) {
            unsigned v = p.c[k];
            if (s.depth == 16) {
                row[size_t(bit / 8)] = uint8_t(v >> 8), row[size_t(bit / 8 + 1)] = uint8_t(v);
            } else {
                // At depth 2, x = 1 has bit = 2, so the shift is 4 and a value of 3 sets 0x30. A
                // value must fit the depth, or its high bits land in the pixel before it.
                row[size_t(bit / 8)] |= uint8_t(v << (8 - s.depth - bit % 8));
            }
        }
    }
    return row;
}

std::vector<uint8_t> make_png(const PngPicture &s) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, to_vector, no_flush);
    png_set_IHDR(png, info, png_uint_32(s.w), png_uint_32(s.h), s.depth, s.type,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> plte;
    // Stops before an incomplete last triple.
    for (size_t i = 0; i + 2 < s.plte.size(); i += 3)
        plte.push_back({s.plte[i], s.plte[i + 1], s.plte[i + 2]});
    if (!plte.empty()) png_set_PLTE(png, info, plte.data(), int(plte.size()));
    if (!s.trns.empty()) png_set_tRNS(png, info, s.trns.data(), int(s.trns.size()), nullptr);
    if (s.bkgd >= 0) {
        png_color_16 bk = {};
        bk.index = uint8_t(s.bkgd);
        // One number serves all colour types: libpng writes the index, the grey or the RGB fields
        // according to the type in IHDR.
        bk.gray = bk.red = bk.green = bk.blue = uint16_t(s.bkgd);
        png_set_bKGD(png, info, &bk);
    }
    png_write_info(png, info);
    std::vector<std::vector<uint8_t>> rows;
    std::vector<png_bytep> pointers;
    for (int y = 0; y < s.h; y++) rows.push_back(pack_row(s, y));
    for (auto &r : rows) pointers.push_back(r.data());
    // Takes the whole image at once and makes the Adam7 passes itself, so rows must stay alive
    // until here.
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

bool write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closes even after a short write, and counts a failed flush at closing as failure.
    return std::fclose(f) == 0 && ok;
}

// A file that cannot be opened gives the same empty vector as an empty one.
std::vector<uint8_t> read_file(const std::string &path) {
    std::vector<uint8_t> data;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return data;
    int c;
    while ((c = std::fgetc(f)) != EOF) data.push_back(uint8_t(c));
    std::fclose(f);
    return data;
}

struct Source {
    const std::vector<uint8_t> *data;
    size_t at;
};
static void from_vector(png_structp png, png_bytep out, size_t n) {
    auto *s = static_cast<Source *>(png_get_io_ptr(png));
    if (n > s->data->size() - s->at) png_error(png, "truncated");
    std::copy(s->data->begin() + long(s->at), s->data->begin() + long(s->at + n), out);
    s->at += n;
}

// Needs a fresh Indexed: PLTE entries are appended, and trns and bkgd keep their old values when
// the file lacks those chunks.
bool read_indexed(const std::vector<uint8_t> &data, Indexed &out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Source src = {&data, 0};
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &src, from_vector);
    png_read_info(png, info);
    out.w = int(png_get_image_width(png, info));
    out.h = int(png_get_image_height(png, info));
    out.depth = png_get_bit_depth(png, info);
    out.type = png_get_color_type(png, info);
    png_colorp plte;
    int n = 0;
    if (png_get_PLTE(png, info, &plte, &n))
        for (int i = 0; i < n; i++)
            out.plte.insert(out.plte.end(), {plte[i].red, plte[i].green, plte[i].blue});
    png_color_16p bk;
    if (png_get_bKGD(png, info, &bk)) out.bkgd = bk->index;
    png_bytep alpha;
    int nalpha = 0;
    if (png_get_tRNS(png, info, &alpha, &nalpha, nullptr)) out.trns.assign(alpha, alpha + nalpha);
    // Spreads 1, 2 and 4-bit indices to a byte each, so a row takes w bytes; out.depth, read
    // earlier, still holds the file's own depth.
    png_set_packing(png);
    png_read_update_info(png, info);
    out.index.resize(size_t(out.w * out.h));
    std::vector<png_bytep> rows;
    for (int y = 0; y < out.h; y++) rows.push_back(out.index.data() + y * out.w);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return out.type == PNG_COLOR_TYPE_PALETTE;
}

bool read_rgba(const std::vector<uint8_t> &png, int &w, int &h, std::vector<uint8_t> &rgba) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return false;
    // Set before PNG_IMAGE_SIZE, which works out the buffer size from the format.
    image.format = PNG_FORMAT_RGBA;
    w = int(image.width), h = int(image.height);
    rgba.assign(PNG_IMAGE_SIZE(image), 0);
    bool ok = png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr);
    png_image_free(&image);
    return ok;
}

// Colour 0 is white, colour 1 is (19, 237, 8). Each row starts 3 indices further on, so all 16
// have appeared by the third row, which runs from 6 to 15 and then 0, 1.
PngPicture own_sixteen_colours() {
    PngPicture p;
    p.w = 12, p.h = 10;
    for (int i = 0; i < 16; i++)
        p.plte.insert(p.plte.end(), {uint8_t(i ? 16 * i + 3 : 255), uint8_t(i ? 250 - 13 * i : 255),
                                     uint8_t(i ? 7 * i + 1 : 255)});
    p.pixel = [](int x, int y) { return Sample{{uint16_t((x + 3 * y) % 16)}}; };
    return p;
}
