// A PNG whose image is followed by a long deflate stream of zeros, to read in tests and
// benchmarks: the image's rows are in the first IDAT, the rest in the IDATs after it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct PngBomb {
    std::vector<uint8_t> bytes;
    size_t image_end; /* where the first IDAT ends: the rows need nothing after it */
};

// A w x h indexed picture, every pixel index 0, then zeros_mib MiB more of inflated zeros.
PngBomb make_png_bomb(int w, int h, long zeros_mib);
