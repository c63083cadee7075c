// Atomic writes and rescue files. Async-signal-safe, every function: no allocation, no stdio,
// names built on the stack, since the signal save calls them from its handler.
#include "file/file_write.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

constexpr int TEMP_TRIES = 64; /* fresh names tried before a folder full of them is given up */

bool write_named_temp;
uint64_t (*write_random)();

static bool append(char *to, size_t &at, const char *s) {
    for (; *s; s++) {
        if (at + 1 >= size_t(WRITE_PATH)) return false;
        to[at++] = *s;
    }
    to[at] = 0;
    return true;
}

static bool append_number(char *to, size_t &at, unsigned long v) {
    char digits[24];
    int i = int(sizeof digits) - 1;
    digits[i] = 0;
    do digits[--i] = char('0' + v % 10);
    while (v /= 10);
    return append(to, at, digits + i);
}

/* the folder part of path: "." when it has none, "/" for the root's files */
static bool folder_of(const char *path, char *dir) {
    size_t at = 0, slash = 0;
    dir[0] = 0;
    if (!append(dir, at, path)) return false;
    for (size_t i = 0; i < at; i++)
        if (dir[i] == '/') slash = i + 1;
    if (slash == 0) return at = 0, append(dir, at, ".");
    dir[slash == 1 ? 1 : slash - 1] = 0;
    return true;
}

static uint64_t random_bits() {
    if (write_random) return write_random();
    uint64_t r;
    if (getrandom(&r, sizeof r, GRND_NONBLOCK) == ssize_t(sizeof r)) return r;
    static volatile sig_atomic_t count; /* without the kernel's: time, process and a count */
    timespec t = {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    count = count + 1;
    return (uint64_t(t.tv_nsec) ^ uint64_t(t.tv_sec) << 30 ^ uint64_t(getpid()) << 40) +
           uint64_t(count) * 0x9E3779B97F4A7C15u;
}

/* dir/.tg-XXXXXXXXXXXX.tmp, its twelve letters fresh */
static bool temp_name(const char *dir, char *out) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    char name[TEMP_NAME + 1];
    size_t at = 0;
    for (const char *p = TEMP_PREFIX; *p; p++) name[at++] = *p;
    uint64_t r = random_bits();
    for (int i = 0; i < 12; i++, r /= 36) name[at++] = letters[r % 36];
    for (const char *p = ".tmp"; *p; p++) name[at++] = *p;
    name[at] = 0;
    size_t len = 0;
    out[0] = 0;
    return append(out, len, dir) && append(out, len, "/") && append(out, len, name);
}

/* base, or base.k for k > 0 */
static bool rescue_name(const char *base, int k, char *out) {
    size_t at = 0;
    out[0] = 0;
    if (!append(out, at, base)) return false;
    return k == 0 || (append(out, at, ".") && append_number(out, at, unsigned(k)));
}

/* an unnamed file in dir where its file system makes them; -1 and errno otherwise */
static int open_unnamed(const char *dir) {
    if (write_named_temp) return errno = EOPNOTSUPP, -1;
    return open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
}

/* the file system has no unnamed files (or the kernel does not know them) */
static bool no_unnamed(int e) {
    return e == EOPNOTSUPP || e == EISDIR || e == EINVAL;
}

/* gives the unnamed file fd the name path, never over an existing file: through /proc, or
   (without it) as a user who may link a descriptor */
static int link_unnamed(int fd, const char *path) {
    char proc[WRITE_PATH];
    size_t at = 0;
    append(proc, at, "/proc/self/fd/");
    append_number(proc, at, unsigned(fd));
    if (linkat(AT_FDCWD, proc, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) return 0;
    int e = errno;
    if (e == EEXIST) return e;
    if (linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return 0;
    return errno == EEXIST ? EEXIST : e;
}

/* owner and group as we may (a user who cannot give the file away may still keep its group,
   being one of its members), the mode, the bytes, flushed to disk */
static int fill(int fd, const uint8_t *buf, size_t n, mode_t m, uid_t uid, gid_t gid,
                const write_keep *keep = nullptr) {
    if (!keep) {
        if ((uid != uid_t(-1) || gid != gid_t(-1)) && fchown(fd, uid, gid) != 0 && gid != gid_t(-1))
            (void)!fchown(fd, uid_t(-1), gid);
        if (fchmod(fd, m) != 0) return errno;
    }
    for (size_t at = 0; at < n;) {
        ssize_t w = write(fd, buf + at, n - at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return w < 0 ? errno : EIO;
        at += size_t(w);
    }
    /* what the replaced file has, once the bytes are in: a write by a user clears set-id bits */
    if (keep && keep->apply)
        if (int e = keep->apply(fd)) return e;
    return fsync(fd) == 0 ? 0 : errno;
}

static void sync_folder(const char *dir) {
    int d = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) fsync(d), close(d);
}

/* a new O_EXCL file under a fresh name in dir, named in tmp: its descriptor, or -1 */
static int open_named(const char *dir, char *tmp) {
    for (int tries = 0; tries < TEMP_TRIES; tries++) {
        if (!temp_name(dir, tmp)) return errno = ENAMETOOLONG, -1;
        int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return errno = EEXIST, -1;
}

/* names the unnamed file fd with a fresh name in dir, in tmp */
static int name_unnamed(int fd, const char *dir, char *tmp) {
    for (int tries = 0; tries < TEMP_TRIES; tries++) {
        if (!temp_name(dir, tmp)) return ENAMETOOLONG;
        int e = link_unnamed(fd, tmp);
        if (e != EEXIST) return e;
    }
    return EEXIST;
}

/* the new content whole on disk in a temporary file of dir, named in tmp */
static int make_temp(const char *dir, char *tmp, const uint8_t *buf, size_t n, mode_t m, uid_t uid,
                     gid_t gid, const write_keep *keep) {
    int fd = open_unnamed(dir);
    if (fd >= 0) {
        int e = fill(fd, buf, n, m, uid, gid, keep);
        int named = e ? e : name_unnamed(fd, dir, tmp);
        if (close(fd) != 0 && !e && !named) e = errno, unlink(tmp);
        if (!e && !named) return 0;
        if (e) return e;
        /* it could not be named here (no /proc): written again under a name */
    } else if (!no_unnamed(errno)) {
        return errno;
    }
    fd = open_named(dir, tmp);
    if (fd < 0) return errno;
    int e = fill(fd, buf, n, m, uid, gid, keep);
    if (close(fd) != 0 && !e) e = errno;
    if (e) unlink(tmp); /* ours: created by this call, O_EXCL */
    return e;
}

int write_replace(const char *path, const uint8_t *buf, size_t n, mode_t m, uid_t uid, gid_t gid,
                  const write_keep *keep) {
    char dir[WRITE_PATH], tmp[WRITE_PATH];
    if (!folder_of(path, dir)) return ENAMETOOLONG;
    if (int e = make_temp(dir, tmp, buf, n, m, uid, gid, keep)) return e;
    if (keep && keep->kept && keep->in_place && !keep->kept()) {
        int e = keep->in_place(path, buf, n);
        if (!e || !keep->touched || !keep->touched()) unlink(tmp); /* else: the whole copy */
        return e;
    }
    if (rename(tmp, path) != 0) {
        int e = errno;
        unlink(tmp);
        return e;
    }
    sync_folder(dir);
    return 0;
}

/* the unnamed file fd linked under the first free rescue name */
static int link_rescue(int fd, const char *base, char *written) {
    for (int k = 0; k <= RESCUE_LAST; k++) {
        if (!rescue_name(base, k, written)) return ENAMETOOLONG;
        int e = link_unnamed(fd, written);
        if (e != EEXIST) return e;
    }
    return EEXIST;
}

/* the first free rescue name created O_EXCL: its descriptor, or -1 */
static int create_rescue(const char *base, char *written) {
    for (int k = 0; k <= RESCUE_LAST; k++) {
        if (!rescue_name(base, k, written)) return errno = ENAMETOOLONG, -1;
        int fd = open(written, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return errno = EEXIST, -1;
}

int write_rescue(const char *base, const uint8_t *buf, size_t n, char *written) {
    char dir[WRITE_PATH];
    written[0] = 0;
    if (!folder_of(base, dir)) return ENAMETOOLONG;
    int fd = open_unnamed(dir);
    if (fd >= 0) { /* seen only once whole */
        int e = fill(fd, buf, n, 0600, uid_t(-1), gid_t(-1));
        int linked = e ? e : link_rescue(fd, base, written);
        if (close(fd) != 0 && !e && !linked) e = errno, unlink(written);
        if (!e && !linked) return sync_folder(dir), 0;
        if (e || linked == EEXIST || linked == ENAMETOOLONG) return e ? e : linked;
        /* it could not be named here: written again under its name */
    } else if (!no_unnamed(errno)) {
        return errno;
    }
    fd = create_rescue(base, written);
    if (fd < 0) return errno;
    int e = fill(fd, buf, n, 0600, uid_t(-1), gid_t(-1));
    if (close(fd) != 0 && !e) e = errno;
    if (e) return unlink(written), e; /* ours: created by this call, O_EXCL */
    sync_folder(dir);
    return 0;
}
