// --palette=PALFILE: a palette file (GIMP .gpl, JASC-PAL, Lospec .hex or a PNG) read as the
// glyph's colours, and its base name in place of NONAME.COL.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "display/graphics.h"
#include "file/file.h"
#include "formats/palette.h"
#include "host/host.h"

static bool refuse(const std::string &why) {
    host_error(("tessaglyph: " + file_quoted(file_palette_name) + ": " + why).c_str());
    return false;
}

// PALFILE whole, up to what any palette holds; never opens what is not a regular file.
static bool read_palette_file(std::vector<uint8_t> &data) {
    int fd = open(file_palette_name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return refuse(std::string("cannot be read: ") + std::strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return refuse("is not a regular file");
    }
    data.resize(palette_max_bytes + 1);
    size_t at = 0;
    while (at < data.size()) {
        ssize_t n = read(fd, data.data() + at, data.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            close(fd);
            return refuse(std::string("cannot be read: ") + std::strerror(e));
        }
        if (n == 0) break;
        at += size_t(n);
    }
    close(fd);
    data.resize(at);
    return true;
}

// The colours of PALFILE in file_colours; false, refused on stderr, if it has none to give.
static bool read_colours() {
    std::vector<uint8_t> data;
    if (!read_palette_file(data)) return false;
    if (data.size() >= 8 && std::memcmp(data.data(), "\x89PNG\r\n\x1a\n", 8) == 0) {
        static uint8_t rgb[256][3];
        int n = 0;
        if (const char *why = file_read_palette_png(data.data(), data.size(), rgb, &n))
            return refuse(why);
        std::memcpy(file_colours, rgb, sizeof rgb);
        file_colours_n = n;
        return true;
    }
    Palette palette;
    std::string why = palette_read(data.data(), data.size(), palette);
    if (!why.empty()) return refuse(why);
    for (size_t i = 0; i < palette.colours.size(); i++) {
        const PaletteColour &c = palette.colours[i];
        file_colours[i][0] = c.r, file_colours[i][1] = c.g, file_colours[i][2] = c.b;
    }
    file_colours_n = int(palette.colours.size());
    return true;
}

// The glyph takes PALFILE's colours: a new glyph as its palette, an existing FILE's indices
// kept with these colours (its alphas kept for the entries that remain).
bool file_use_palette() {
    if (!file_name) file_screen_palette();
    if (!read_colours()) return false;
    if (file_alpha_n > file_colours_n) file_alpha_n = file_colours_n;
    file_own_colours = true;
    return true;
}
