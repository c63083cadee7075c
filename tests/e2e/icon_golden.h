// The window icon's picture, pinned by a checksum of its 32 x 32 pixels: the icons a window
// and the package show are checked against the picture itself, not against the table that
// makes them. Changed only on purpose, with the picture; a mismatch prints the new value.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr int ICON_PIXELS = 32;                        /* a side of the picture */
constexpr uint64_t ICON_CHECKSUM = 0x1e01352d0760b8b6; /* of the lower-case g in the grid */

/* FNV-1a over 0xAARRGGBB pixels, rows top to bottom, each pixel's low byte first */
inline uint64_t icon_checksum(const std::vector<uint32_t> &argb) {
    uint64_t h = 1469598103934665603u;
    for (uint32_t v : argb)
        for (int b = 0; b < 4; b++) h = (h ^ (v >> (8 * b) & 0xFF)) * 1099511628211u;
    return h;
}

/* "" when the pixels are the pinned picture, else what they are */
inline std::string icon_unlike_the_picture(const std::vector<uint32_t> &argb) {
    if (argb.size() != size_t(ICON_PIXELS * ICON_PIXELS))
        return std::to_string(argb.size()) + " pixels, not 32 x 32";
    uint64_t h = icon_checksum(argb);
    if (h == ICON_CHECKSUM) return "";
    char s[96];
    std::snprintf(s, sizeof s, "pixels with checksum 0x%016llx, not the icon's picture",
                  (unsigned long long)h);
    return s;
}
