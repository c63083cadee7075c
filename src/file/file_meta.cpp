// What a save keeps of FILE, as cp -a keeps it where the user may: owner, group, mode bits,
// extended attributes (POSIX ACLs are the attributes system.posix_acl_*); the check that FILE
// is still the one opened; the refusals at open of what no save could replace; the write in
// place where a new file could not keep FILE's owner, ACL or attributes.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "file/file.h"
#include "file/file_meta.h"

using Attrs = std::vector<std::pair<std::string, std::string>>; /* name, value */

static bool known;   /* FILE's identity is recorded */
static dev_t id_dev; /* its device, inode, size and modification time */
static ino_t id_ino;
static off_t id_size;
static struct timespec id_mtime;
static struct timespec id_ctime;   /* and its status change: when only that moved, the bytes */
static uint64_t id_hash;           /* are compared with these, FILE's as the run last knew it */
static uid_t want_uid = uid_t(-1); /* what a save keeps: FILE's owner, group, mode bits */
static gid_t want_gid = gid_t(-1);
static mode_t want_mode;
static Attrs want_attrs; /* and its extended attributes */
static bool kept;        /* meta_apply kept all of it */
static bool touched;     /* the write in place had begun on FILE's bytes */

static std::string folder_of(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Every extended attribute of fd with its value; false if they cannot be listed (a file
// system without attributes has none).
static bool read_attrs(int fd, Attrs &out) {
    out.clear();
    std::vector<char> names(1024);
    ssize_t n;
    while ((n = flistxattr(fd, names.data(), names.size())) < 0) {
        if (errno == ENOTSUP) return true;
        ssize_t need = errno == ERANGE ? flistxattr(fd, nullptr, 0) : -1;
        if (need < 0) return false;
        names.resize(size_t(need) + 1);
    }
    for (const char *p = names.data(); p < names.data() + n; p += std::strlen(p) + 1) {
        std::string value(256, '\0');
        ssize_t v;
        while ((v = fgetxattr(fd, p, value.data(), value.size())) < 0 && errno == ERANGE) {
            ssize_t need = fgetxattr(fd, p, nullptr, 0);
            if (need < 0) break;
            value.resize(size_t(need) + 1);
        }
        if (v < 0) {
            if (errno == ENODATA) continue; /* removed since it was listed */
            return false;
        }
        value.resize(size_t(v));
        out.emplace_back(p, value);
    }
    return true;
}

static uint64_t hash_of(const uint8_t *p, size_t n) { /* FNV-1a */
    uint64_t h = 0xcbf29ce484222325u;
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 0x100000001b3u;
    return h;
}

static void remember(const struct stat &st, const uint8_t *bytes, size_t n) {
    known = true;
    id_dev = st.st_dev, id_ino = st.st_ino, id_size = st.st_size, id_mtime = st.st_mtim;
    id_ctime = st.st_ctim;
    id_hash = hash_of(bytes, n);
}

static bool same_time(const struct timespec &a, const struct timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

static bool same_file(const struct stat &st) {
    return known && S_ISREG(st.st_mode) && st.st_dev == id_dev && st.st_ino == id_ino &&
           st.st_size == id_size && same_time(st.st_mtim, id_mtime);
}

// The bytes of fd as the run last knew them: asked only when FILE's status changed, as a
// writer that puts the modification time back (touch -r, rsync -t) also changes that; a
// change of mode, owner or attributes alone leaves the bytes as they were.
static bool same_bytes(int fd, const struct stat &st) {
    if (same_time(st.st_ctim, id_ctime)) return true;
    std::vector<uint8_t> data(size_t(st.st_size));
    size_t at = 0;
    while (at < data.size()) {
        ssize_t r = pread(fd, data.data() + at, data.size() - at, off_t(at));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        at += size_t(r);
    }
    return hash_of(data.data(), data.size()) == id_hash;
}

static void want(const struct stat &st) {
    want_uid = st.st_uid, want_gid = st.st_gid, want_mode = st.st_mode & 07777;
}

// The inode flags (chattr) of a file or folder, 0 where the file system has none.
static int flags_of(const char *path, int how) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | how);
    if (fd < 0) return 0;
    int flags = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = 0;
    close(fd);
    return flags;
}

static const char *flag_reason(int flags) {
    if (flags & FS_IMMUTABLE_FL) return "is immutable (chattr +i)";
    if (flags & FS_APPEND_FL) return "is append-only (chattr +a)";
    return nullptr;
}

static bool mount_id(const char *path, uint64_t &id) {
    struct statx sx;
    if (statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) != 0) return false;
    id = sx.stx_mnt_id;
    return sx.stx_mask & STATX_MNT_ID;
}

// A file made and removed again in dir, as a save's temporary file will be: why it cannot
// be, or "". A full disk or quota is no reason: room may be made before the first save.
static std::string try_create(const std::string &dir) {
    std::string probe = (dir == "/" ? "" : dir) + "/.tessaglyph-XXXXXX";
    int fd = mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0 && (errno == ENOSPC || errno == EDQUOT)) return "";
    if (fd < 0) return std::strerror(errno);
    close(fd);
    unlink(probe.c_str());
    return "";
}

// Why the folder of a FILE that exists keeps a save from replacing it, or "".
static std::string folder_refusal(const std::string &target, const std::string &dir,
                                  const struct stat &st) {
    std::string shown = file_quoted(dir.c_str());
    struct stat ds;
    if (stat(dir.c_str(), &ds) != 0) return std::string("cannot be saved: ") + std::strerror(errno);
    if (const char *why = flag_reason(flags_of(dir.c_str(), O_DIRECTORY)))
        return std::string("cannot be saved: its folder ") + shown + " " + why;
    /* by the mount id: st_dev cannot tell a bind mount from the same file system, and
       overlayfs gives its files the st_dev of the layer below */
    uint64_t file_mnt, dir_mnt;
    if (mount_id(target.c_str(), file_mnt) && mount_id(dir.c_str(), dir_mnt) && file_mnt != dir_mnt)
        return "is a mount point, which a save cannot replace";
    uid_t me = geteuid();
    if ((ds.st_mode & S_ISVTX) && me != 0 && me != st.st_uid && me != ds.st_uid)
        return "is another user's file in the sticky folder " + shown +
               ", where only its owner may replace it";
    return "";
}

std::string meta_open(const std::string &target, const struct stat &st, const uint8_t *bytes,
                      size_t n) {
    int fd = open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::string("cannot be read: ") + std::strerror(errno);
    struct stat now;
    int flags = 0;
    if (fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        close(fd);
        return "was replaced while it was being opened";
    }
    if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = 0;
    bool listed = read_attrs(fd, want_attrs);
    close(fd);
    if (const char *why = flag_reason(flags))
        return std::string(why) + ", so no save can replace it";
    if (!listed) return "its extended attributes cannot be read";
    remember(st, bytes, n);
    want(now);
    return "";
}

std::string meta_open_folder(const std::string &target) {
    struct stat st;
    if (stat(target.c_str(), &st) != 0)
        return std::string("cannot be read: ") + std::strerror(errno);
    return folder_refusal(target, folder_of(target), st);
}

std::string meta_open_new(const std::string &dir) {
    std::string no = try_create(dir);
    if (no.empty()) return "";
    return "cannot be created: its folder " + file_quoted(dir.c_str()) + " takes no new file (" +
           no + ")";
}

int meta_check(const std::string &target, bool is_new) {
    struct stat st;
    if (is_new) return lstat(target.c_str(), &st) == 0 ? META_CHANGED : META_SAME;
    int fd = open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return META_GONE;
        /* unreadable now: the same file still, if its identity says so (what it keeps as
           read before) */
        return lstat(target.c_str(), &st) == 0 && same_file(st) ? META_SAME : META_CHANGED;
    }
    Attrs attrs;
    bool same = fstat(fd, &st) == 0 && same_file(st) && same_bytes(fd, st);
    bool listed = same && read_attrs(fd, attrs); /* if not, those read before */
    close(fd);
    if (!same) return META_CHANGED;
    want(st);
    if (listed) want_attrs = attrs;
    return META_SAME;
}

static bool has_attr(const std::string &name) {
    for (auto &a : want_attrs)
        if (a.first == name) return true;
    return false;
}

int meta_apply(int fd) {
    kept = true;
    /* a user who cannot give the file away may still keep its group, being a member */
    if (fchown(fd, want_uid, want_gid) != 0) (void)!fchown(fd, uid_t(-1), want_gid);
    /* an ACL the new file took from its folder's default and FILE has not; other attributes
       the system gave it (a security label) stay, as with cp -a */
    Attrs own;
    if (!read_attrs(fd, own)) kept = false;
    for (auto &a : own)
        if (a.first.rfind("system.posix_acl_", 0) == 0 && !has_attr(a.first) &&
            fremovexattr(fd, a.first.c_str()) != 0 && errno != ENODATA)
            kept = false;
    struct stat st;
    if (fstat(fd, &st) != 0) return errno;
    mode_t m = want_mode; /* set-id bits only for the same owner and group */
    if (st.st_uid != want_uid) m &= ~mode_t(S_ISUID);
    if (st.st_gid != want_gid) m &= ~mode_t(S_ISGID);
    if (fchmod(fd, m) != 0) return errno;
    for (auto &a : want_attrs)
        if (fsetxattr(fd, a.first.c_str(), a.second.data(), a.second.size(), 0) != 0) kept = false;
    if (fstat(fd, &st) != 0) return errno;
    if (st.st_uid != want_uid || st.st_gid != want_gid || (st.st_mode & 07777) != want_mode)
        kept = false;
    return 0;
}

bool meta_kept() {
    return kept;
}

bool meta_touched() {
    return touched;
}

int meta_write_in_place(const char *target, const uint8_t *buf, size_t n) {
    touched = false;
    int fd = open(target, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno;
    struct stat st;
    if (fstat(fd, &st) != 0 || !same_file(st)) { /* replaced since the check: left alone */
        close(fd);
        return ESTALE;
    }
    int e = 0;
    /* the room first, beyond the end: a full disk stops the save before FILE changes */
    if (off_t(n) > st.st_size && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(n)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        e = errno;
    touched = !e;
    for (size_t at = 0; !e && at < n;) {
        ssize_t w = pwrite(fd, buf + at, n - at, off_t(at));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0)
            e = w < 0 ? errno : EIO;
        else
            at += size_t(w);
    }
    if (!e && ftruncate(fd, off_t(n)) != 0) e = errno;
    if (!e && fsync(fd) != 0) e = errno;
    if (close(fd) != 0 && !e) e = errno;
    return e;
}

static std::string octal(mode_t m) {
    char s[8];
    std::snprintf(s, sizeof s, "%04o", unsigned(m));
    return s;
}

static std::string attr_name(const std::string &name) {
    if (name == "system.posix_acl_access") return "its ACL";
    return "its attribute " + file_quoted(name.c_str());
}

std::string meta_saved(const std::string &target, bool is_new, const uint8_t *bytes, size_t n) {
    int fd = open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    Attrs now;
    bool seen = fd >= 0 && fstat(fd, &st) == 0;
    bool listed = seen && read_attrs(fd, now);
    if (fd >= 0) close(fd);
    if (!seen) return "";
    remember(st, bytes, n);
    if (is_new) return "";
    std::vector<std::string> lost;
    if (st.st_uid != want_uid) lost.push_back("its owner (uid " + std::to_string(want_uid) + ")");
    if (st.st_gid != want_gid) lost.push_back("its group (gid " + std::to_string(want_gid) + ")");
    if ((st.st_mode & 07777) != want_mode)
        lost.push_back("its mode " + octal(want_mode) + " (now " + octal(st.st_mode & 07777) + ")");
    for (auto &a : want_attrs) {
        bool same = false;
        for (auto &b : now) same = same || (a == b);
        if (listed && !same) lost.push_back(attr_name(a.first));
    }
    std::string said;
    for (auto &l : lost) said += (said.empty() ? "" : ", ") + l;
    return said;
}

void meta_reset() {
    known = kept = touched = false;
    want_uid = uid_t(-1), want_gid = gid_t(-1), want_mode = 0;
    want_attrs.clear();
}
