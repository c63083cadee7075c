// The original of a FILE whose pixels changed colour on opening, kept beside it before the
// first save replaces it: FILE~, or where that exists the first free FILE.~N~.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "file/file.h"
#include "file/file_meta.h"

static std::vector<uint8_t> original; /* FILE's bytes as opened, while not yet kept */
static bool needed;                   /* FILE lost colours: its original must be kept */

void file_original(const uint8_t *data, size_t size) {
    original.assign(data, data + size);
    needed = true;
}

void file_original_reset() {
    original.clear();
    original.shrink_to_fit();
    needed = false;
}

// Writes the bytes to a file made new at path (never one that exists), with FILE's owner,
// group, mode and attributes as a save keeps them; 0 or the errno.
static int write_new(const std::string &path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return errno;
    int e = meta_apply(fd);
    for (size_t at = 0; !e && at < original.size();) {
        ssize_t w = write(fd, original.data() + at, original.size() - at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0)
            e = w < 0 ? errno : EIO;
        else
            at += size_t(w);
    }
    if (!e && fsync(fd) != 0) e = errno;
    if (close(fd) != 0 && !e) e = errno;
    if (e) unlink(path.c_str());
    return e;
}

std::string file_keep_original(const std::string &target, std::string &note) {
    if (!needed) return "";
    std::string path = target + "~";
    int e = write_new(path);
    for (int n = 1; e == EEXIST && n < 1000000; n++) {
        path = target + ".~" + std::to_string(n) + "~";
        e = write_new(path);
    }
    if (e)
        return "its original could not be kept in " + file_quoted(path.c_str()) + " (" +
               std::strerror(e) + ")";
    note = "tessaglyph: " + file_quoted(file_name) +
           " took other colours; its original is kept in " + file_quoted(path.c_str());
    file_original_reset();
    return "";
}
