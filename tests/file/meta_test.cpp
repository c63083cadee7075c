// What a save keeps of FILE (mode, owner, group, ACL entries, extended attributes), a save
// by a group member of another user's file, and FILE replaced, changed or deleted by another
// program during the run: runs through the scripted host, checked on the file system.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "../param_name.h"
#include "core/state.h"
#include "file/file.h"
#include "host/script.h"
#include "png_fixture.h"
#include "support.h"

int tessaglyph_main(int argc = 1, char **argv = nullptr); /* main, as the tests link it */

namespace {

constexpr uid_t DAEMON = 1, NOBODY = 65534;
constexpr gid_t STAFF = 50, NOGROUP = 65534;
const char *const ACL = "system.posix_acl_access";
const char *const DEFAULT_ACL = "system.posix_acl_default";

// An ACL as the kernel keeps it in its attribute: a version, then (tag, permissions, id) per
// entry, sorted by tag and id.
struct AclEntry {
    uint16_t tag, perm;
    uint32_t id;
};
enum : uint16_t { USER_OBJ = 1, USER = 2, GROUP_OBJ = 4, GROUP = 8, MASK = 0x10, OTHER = 0x20 };
constexpr uint32_t NO_ID = 0xFFFFFFFF;

std::string acl_bytes(const std::vector<AclEntry> &entries) {
    std::string b = {2, 0, 0, 0};
    for (const AclEntry &e : entries) {
        uint8_t r[8] = {uint8_t(e.tag),       uint8_t(e.tag >> 8), uint8_t(e.perm),
                        uint8_t(e.perm >> 8), uint8_t(e.id),       uint8_t(e.id >> 8),
                        uint8_t(e.id >> 16),  uint8_t(e.id >> 24)};
        b.append(reinterpret_cast<char *>(r), 8);
    }
    return b;
}

// An ACL attribute as getfacl writes it, one line: "user::rw-,user:1:rw-,...".
std::string acl_text(const std::string &b) {
    if (b.size() < 4 || (b.size() - 4) % 8) return "(not an ACL: " + std::to_string(b.size()) + ")";
    std::string t;
    for (size_t at = 4; at < b.size(); at += 8) {
        auto u = [&](size_t i) { return unsigned(uint8_t(b[at + i])); };
        unsigned tag = u(0) | u(1) << 8, perm = u(2) | u(3) << 8;
        uint32_t id = u(4) | u(5) << 8 | u(6) << 16 | uint32_t(u(7)) << 24;
        const char *name = tag == USER_OBJ || tag == USER     ? "user"
                           : tag == GROUP_OBJ || tag == GROUP ? "group"
                           : tag == MASK                      ? "mask"
                                                              : "other";
        t += (t.empty() ? "" : ",") + std::string(name) + ":" +
             (tag == USER || tag == GROUP ? std::to_string(id) : "") + ":" +
             (perm & 4 ? "r" : "-") + (perm & 2 ? "w" : "-") + (perm & 1 ? "x" : "-");
    }
    return t;
}

// Every extended attribute of path as "name=value" lines, sorted; "" for none.
std::string attrs_of(const std::string &path) {
    char names[4096];
    ssize_t n = llistxattr(path.c_str(), names, sizeof names);
    if (n < 0) return std::string("(") + std::strerror(errno) + ")";
    std::vector<std::string> lines;
    for (char *p = names; p < names + n; p += std::strlen(p) + 1) {
        char value[4096];
        ssize_t v = lgetxattr(path.c_str(), p, value, sizeof value);
        std::string shown = v < 0 ? "?" : std::string(value, size_t(v));
        if (std::string(p) == ACL || std::string(p) == DEFAULT_ACL) shown = acl_text(shown);
        lines.push_back(std::string(p) + "=" + shown);
    }
    std::sort(lines.begin(), lines.end());
    std::string all;
    for (auto &l : lines) all += l + "\n";
    return all;
}

bool set_attr(const std::string &path, const char *name, const std::string &value) {
    return setxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

struct stat stat_of(const std::string &f) {
    struct stat st = {};
    stat(f.c_str(), &st);
    return st;
}

std::vector<std::string> listing(const std::string &dir) {
    return tg_listing(dir, true);
}

// A 4 x 4 glyph in the editor's palette; pixel (x, y) holds index 16 * x + y + base.
std::vector<uint8_t> glyph(int base = 0) {
    file_screen_palette();
    PngPicture s;
    s.w = s.h = 4;
    for (auto &c : file_rgb) s.plte.insert(s.plte.end(), c, c + 3);
    s.bkgd = 0;
    s.pixel = [base](int x, int y) { return Sample{{uint16_t(16 * x + y + base)}}; };
    return make_png(s);
}

// The index at (0, 0) of the glyph in f, -1 if f is no glyph.
int first_index(const std::string &f) {
    Indexed back;
    if (!read_indexed(read_file(f), back)) return -1;
    return back.index[0];
}

const char *const PUT = "c2  q"; /* colour 1 put at (0, 0), then q */

class Meta : public Clean {
  protected:
    void SetUp() override {
        Clean::SetUp();
        char t[] = "/tmp/tg_meta_XXXXXX";
        ASSERT_TRUE(mkdtemp(t));
        dir_ = t;
        chmod(t, 0755); /* other users go through to the folders made for them */
        setenv("TMPDIR", (dir_ + "/tmp").c_str(), 1);
        mkdir((dir_ + "/tmp").c_str(), 0700);
    }
    void TearDown() override {
        unsetenv("TMPDIR");
        if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
        (void)!system(("rm -rf '" + dir_ + "'").c_str());
    }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }

    int run(std::vector<std::string> args) { return tg_run(std::move(args)); }
    // The run as uid with primary group gid and the supplementary groups, in a child: its
    // status, and its stderr in err. With root_saved the child keeps root as its saved user,
    // so that a hook may act for another program of root's (seteuid(0)) during the run.
    int run_as(uid_t uid, gid_t gid, std::vector<gid_t> groups, std::vector<std::string> args,
               std::string &err, bool root_saved = false) {
        int p[2];
        if (pipe(p) != 0) return -1;
        pid_t pid = fork();
        if (pid == 0) {
            close(p[0]);
            if (setgroups(groups.size(), groups.data()) != 0 || setresgid(gid, gid, gid) != 0 ||
                setresuid(uid, uid, root_saved ? 0 : uid) != 0)
                _exit(99);
            int status = run(args);
            const std::string &e = script_stderr();
            (void)!write(p[1], e.data(), e.size());
            _exit(status);
        }
        close(p[1]);
        err.clear();
        char buf[4096];
        for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) err.append(buf, size_t(n));
        close(p[0]);
        int ws = 0;
        waitpid(pid, &ws, 0);
        return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    }
    // Whether the folder's file system keeps user attributes and ACLs; if not, and we may,
    // a tmpfs of our own (in a mount namespace of this test program) takes its place.
    bool keeps_attributes() {
        if (probe()) return true;
        if (geteuid() != 0 || unshare(CLONE_NEWNS) != 0 ||
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", dir_.c_str(), "tmpfs", 0, "mode=0755") != 0)
            return false;
        mounted_ = true;
        mkdir((dir_ + "/tmp").c_str(), 0700);
        return probe();
    }
    bool probe() {
        std::string f = path("probe");
        bool ok = write_file(f, {1}) && set_attr(f, "user.probe", "1") &&
                  set_attr(f, ACL,
                           acl_bytes({{USER_OBJ, 6, NO_ID},
                                      {USER, 6, DAEMON},
                                      {GROUP_OBJ, 4, NO_ID},
                                      {MASK, 6, NO_ID},
                                      {OTHER, 4, NO_ID}}));
        unlink(f.c_str());
        return ok;
    }
    std::string dir_;
    bool mounted_ = false; /* a tmpfs of the test's own on dir_ */
};

// A save keeps FILE's ACL entries (the mask stays the mask, the owning group's own entry
// stays r--) and every attribute, names and values, binary ones too; the new file replaces
// FILE by rename, as the user owns it.
TEST_F(Meta, ASaveKeepsTheAclAndEveryAttribute) {
    if (!keeps_attributes()) GTEST_SKIP() << "no file system here keeps user attributes and ACLs";
    std::string f = path("g.png");
    ASSERT_TRUE(write_file(f, glyph()));
    gid_t group = geteuid() == 0 ? STAFF : getegid();
    ASSERT_EQ(chown(f.c_str(), uid_t(-1), group), 0);
    ASSERT_EQ(chmod(f.c_str(), 0640), 0);
    ASSERT_TRUE(set_attr(f, ACL,
                         acl_bytes({{USER_OBJ, 6, NO_ID},
                                    {USER, 6, DAEMON},
                                    {GROUP_OBJ, 4, NO_ID},
                                    {MASK, 6, NO_ID},
                                    {OTHER, 4, NO_ID}})));
    ASSERT_TRUE(set_attr(f, "user.author", "Ada"));
    ASSERT_TRUE(set_attr(f, "user.bytes", std::string("\0\x01\xff\n", 4)));
    std::string attrs = "system.posix_acl_access=user::rw-,user:1:rw-,group::r--,mask::rw-,"
                        "other::r--\nuser.author=Ada\nuser.bytes=" +
                        std::string("\0\x01\xff\n", 4) + "\n";
    /* more names and a longer value than a first guess at their size holds */
    std::string lines;
    for (int i = 0; i < 24; i++) {
        std::string name = "user.many_" + std::string(40, char('a' + i));
        ASSERT_TRUE(set_attr(f, name.c_str(), std::to_string(i)));
        lines += name + "=" + std::to_string(i) + "\n";
    }
    std::string value(1000, 'v');
    ASSERT_TRUE(set_attr(f, "user.long", value));
    attrs += "user.long=" + value + "\n" + lines;
    ASSERT_EQ(attrs_of(f), attrs);
    ino_t before = stat_of(f).st_ino;

    script_keys(PUT);
    ASSERT_EQ(run({f}), 0);
    EXPECT_EQ(first_index(f), 1);
    EXPECT_EQ(attrs_of(f), attrs);
    EXPECT_EQ(stat_of(f).st_mode & 07777, 0664u); /* the group bits show the mask, as before */
    EXPECT_EQ(stat_of(f).st_gid, group);
    EXPECT_EQ(stat_of(f).st_uid, geteuid());
    EXPECT_NE(stat_of(f).st_ino, before) << "a file of the user's own is saved by rename";
    EXPECT_EQ(script_stderr(), "");
    EXPECT_EQ(listing(dir_), (std::vector<std::string>{"g.png", "tmp"}));
}

// A folder's default ACL, which a new file takes, is not put on FILE, which had none.
TEST_F(Meta, ASaveGivesFileNoAclFromItsFolder) {
    if (!keeps_attributes()) GTEST_SKIP() << "no file system here keeps user attributes and ACLs";
    std::string f = path("g.png");
    ASSERT_TRUE(write_file(f, glyph()));
    ASSERT_EQ(chmod(f.c_str(), 0644), 0);
    ASSERT_TRUE(set_attr(dir_, DEFAULT_ACL,
                         acl_bytes({{USER_OBJ, 7, NO_ID},
                                    {USER, 7, DAEMON},
                                    {GROUP_OBJ, 5, NO_ID},
                                    {MASK, 7, NO_ID},
                                    {OTHER, 5, NO_ID}})));
    script_keys(PUT);
    ASSERT_EQ(run({f}), 0);
    EXPECT_EQ(first_index(f), 1);
    EXPECT_EQ(attrs_of(f), "");
    EXPECT_EQ(stat_of(f).st_mode & 07777, 0644u);
}

struct Mode {
    mode_t mode;
    uid_t uid; /* FILE's owner and group; -1: the user's own */
    gid_t gid;
    bool by_nobody = false; /* saved by nobody, FILE and its folder nobody's: a user whom a
                               write strips of set-id bits, unlike root */
};
void PrintTo(const Mode &m, std::ostream *os) {
    *os << std::oct << m.mode;
}

class SetIdModes : public Meta, public ::testing::WithParamInterface<Mode> {};

// Every mode bit survives a save, the set-id ones included where the owner is unchanged
// (a change of owner clears them, so they are set after it).
TEST_P(SetIdModes, SurviveASave) {
    const Mode &m = GetParam();
    if ((m.uid != uid_t(-1) || m.by_nobody) && geteuid() != 0)
        GTEST_SKIP() << "another user's file needs root";
    std::string folder = path("own"), f = folder + "/g.png";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chown(folder.c_str(), m.by_nobody ? NOBODY : uid_t(-1), gid_t(-1)), 0);
    ASSERT_TRUE(write_file(f, glyph()));
    ASSERT_EQ(chown(f.c_str(), m.uid, m.gid), 0);
    ASSERT_EQ(chmod(f.c_str(), m.mode), 0);
    ASSERT_EQ(chmod((dir_ + "/tmp").c_str(), 0777), 0);
    struct stat before = stat_of(f);
    script_keys(PUT);
    std::string err;
    ASSERT_EQ(m.by_nobody ? run_as(NOBODY, NOGROUP, {}, {f}, err) : run({f}), 0) << err;
    if (!m.by_nobody) err = script_stderr();
    EXPECT_EQ(first_index(f), 1);
    struct stat after = stat_of(f);
    EXPECT_EQ(after.st_mode & 07777, m.mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_NE(after.st_ino, before.st_ino) << "all of it kept, so saved by rename";
    EXPECT_EQ(err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, SetIdModes,
    ::testing::Values(Mode{0604, uid_t(-1), gid_t(-1)}, Mode{0640, uid_t(-1), gid_t(-1)},
                      Mode{0666, uid_t(-1), gid_t(-1)}, Mode{0600, uid_t(-1), gid_t(-1)},
                      Mode{0660, uid_t(-1), gid_t(-1)}, Mode{01644, uid_t(-1), gid_t(-1)},
                      Mode{02755, uid_t(-1), gid_t(-1)}, Mode{04755, uid_t(-1), gid_t(-1)},
                      Mode{06755, uid_t(-1), gid_t(-1)}, Mode{04755, DAEMON, STAFF},
                      Mode{06750, DAEMON, STAFF}, Mode{04755, NOBODY, NOGROUP, true},
                      Mode{02755, NOBODY, NOGROUP, true}, Mode{06711, NOBODY, NOGROUP, true}),
    [](const auto &info) {
        char s[32];
        std::snprintf(s, sizeof s, "%04o %s", unsigned(info.param.mode),
                      info.param.by_nobody          ? "nobody own"
                      : info.param.uid == uid_t(-1) ? "own"
                                                    : "daemon");
        return param_name(info.index, s);
    });

struct Shared {
    mode_t mode, after; /* FILE's mode before and after the save */
    const char *said;   /* stderr after "tessaglyph: 'FILE'", or "" */
};
void PrintTo(const Shared &m, std::ostream *os) {
    *os << std::oct << m.mode;
}

class SharedFolder : public Meta, public ::testing::WithParamInterface<Shared> {};

// A group member saves another user's file in a shared setgid folder: FILE is written in
// place (the same inode), so it stays its owner's, with its group, mode and attributes; no
// temporary file is left. Nothing is said, but for a set-user-ID bit, which the kernel clears
// when another user writes the file.
TEST_P(SharedFolder, AGroupMemberSavingAnotherUsersFileLeavesItTheirs) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
    const Shared &m = GetParam();
    std::string shared = path("shared"), f = shared + "/g.png";
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(chown(shared.c_str(), 0, STAFF), 0);
    ASSERT_EQ(chmod(shared.c_str(), 02775), 0);
    std::vector<uint8_t> old = glyph();
    old.resize(old.size() + 4096, 'x'); /* longer than any save: the rest must go */
    ASSERT_TRUE(write_file(f, old));
    ASSERT_EQ(chown(f.c_str(), DAEMON, STAFF), 0);
    ASSERT_EQ(chmod(f.c_str(), m.mode), 0);
    bool attrs = set_attr(f, "user.author", "daemon");
    ino_t before = stat_of(f).st_ino;
    ASSERT_EQ(chmod((dir_ + "/tmp").c_str(), 0777), 0);

    std::string err;
    script_keys(PUT);
    ASSERT_EQ(run_as(NOBODY, NOGROUP, {STAFF}, {f}, err), 0) << err;
    EXPECT_EQ(err, *m.said ? "tessaglyph: '" + f + "'" + m.said + "\n" : "");
    struct stat st = stat_of(f);
    EXPECT_EQ(st.st_uid, DAEMON);
    EXPECT_EQ(st.st_gid, STAFF);
    EXPECT_EQ(st.st_mode & 07777, m.after);
    EXPECT_EQ(st.st_ino, before);
    EXPECT_EQ(first_index(f), 1);
    std::vector<uint8_t> now = read_file(f);
    ASSERT_GE(now.size(), 12u);
    EXPECT_EQ(std::string(now.end() - 12, now.end()),
              std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12))
        << "FILE ends at the end of the new PNG";
    if (attrs) {
        EXPECT_EQ(attrs_of(f), "user.author=daemon\n");
    }
    EXPECT_EQ(listing(shared), std::vector<std::string>{"g.png"});
}

INSTANTIATE_TEST_SUITE_P(
    Files, SharedFolder,
    ::testing::Values(Shared{0664, 0664, ""}, Shared{0660, 0660, ""},
                      Shared{04664, 0664,
                             " is saved, but its mode 4664 (now 0664) could not be kept"}),
    [](const auto &info) {
        char s[16];
        std::snprintf(s, sizeof s, "%04o", unsigned(info.param.mode));
        return param_name(info.index, s);
    });

struct Sticky {
    const char *name;
    uid_t file_owner, folder_owner;
    int status;      /* of nobody's run */
    uid_t owner_now; /* FILE's owner after it */
};
void PrintTo(const Sticky &c, std::ostream *os) {
    *os << c.name;
}

class StickyFolder : public Meta, public ::testing::WithParamInterface<Sticky> {};

// In a sticky folder (as /tmp) nobody opens and saves a 0666 FILE: refused only when neither
// FILE nor the folder is nobody's, as only their owners may replace FILE there.
TEST_P(StickyFolder, RefusesOnlyWhatTheUserMayNotReplace) {
    if (geteuid() != 0) GTEST_SKIP() << "files of other users need root";
    const Sticky &c = GetParam();
    std::string folder = path("sticky"), f = folder + "/g.png";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(chown(folder.c_str(), c.folder_owner, gid_t(-1)), 0);
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    ASSERT_TRUE(write_file(f, glyph()));
    ASSERT_EQ(chown(f.c_str(), c.file_owner, gid_t(-1)), 0);
    ASSERT_EQ(chmod(f.c_str(), 0666), 0);
    ASSERT_EQ(chmod((dir_ + "/tmp").c_str(), 0777), 0);
    std::string err;
    script_keys(PUT);
    ASSERT_EQ(run_as(NOBODY, NOGROUP, {}, {f}, err), c.status) << err;
    EXPECT_EQ(err, c.status == 2
                       ? "tessaglyph: '" + f + "': is another user's file in the sticky folder '" +
                             folder + "', where only its owner may replace it\n"
                       : "");
    EXPECT_EQ(first_index(f), c.status == 2 ? 0 : 1);
    EXPECT_EQ(stat_of(f).st_uid, c.owner_now);
}

INSTANTIATE_TEST_SUITE_P(Files, StickyFolder,
                         ::testing::Values(Sticky{"own_file", NOBODY, 0, 0, NOBODY},
                                           Sticky{"own_folder", DAEMON, NOBODY, 0, DAEMON},
                                           Sticky{"neither", DAEMON, 0, 2, DAEMON}),
                         [](const auto &info) { return std::string(info.param.name); });

// FILE's owner takes the group's write permission away during the run: the group member's
// save in place cannot open FILE, so FILE stays as it was, the glyph goes to the rescue file
// and the temporary file (FILE was never touched) is gone.
TEST_F(Meta, AWriteInPlaceThatCannotBeginLeavesFileAndNoTemporaryFile) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
    static std::string shared, f;
    shared = path("shared"), f = shared + "/g.png";
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(chown(shared.c_str(), 0, STAFF), 0);
    ASSERT_EQ(chmod(shared.c_str(), 02775), 0);
    std::vector<uint8_t> old = glyph();
    ASSERT_TRUE(write_file(f, old));
    ASSERT_EQ(chown(f.c_str(), DAEMON, STAFF), 0);
    ASSERT_EQ(chmod(f.c_str(), 0664), 0);
    ASSERT_EQ(chmod((dir_ + "/tmp").c_str(), 0777), 0);
    std::string err;
    script_keys(PUT);
    script_on_wait = [] {
        if (script_keys_left() != 1) return;
        uid_t me = geteuid(); /* FILE's owner (root here) does it, not the run's user */
        if (seteuid(0) == 0) chmod(f.c_str(), 0644), (void)!seteuid(me);
    };
    ASSERT_EQ(run_as(NOBODY, NOGROUP, {STAFF}, {f}, err, true), 1) << err;
    EXPECT_EQ(err, "tessaglyph: cannot save '" + f +
                       "': Permission denied; the glyph is kept in '" + f + ".save'\n");
    EXPECT_EQ(read_file(f), old);
    EXPECT_EQ(first_index(f + ".save"), 1);
    EXPECT_EQ(listing(shared), (std::vector<std::string>{"g.png", "g.png.save"}));
}

// A group member's save of another user's FILE, deleted during the run, in a group's folder
// (not setgid): FILE is made again, the saver's now but in FILE's group, its set-user-ID bit
// dropped with its owner, and stderr says what could not be kept.
TEST_F(Meta, AnotherUsersDeletedFileIsMadeAgainAndWhatIsLostIsSaid) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
    static std::string shared, f;
    shared = path("shared"), f = shared + "/g.png";
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(chown(shared.c_str(), 0, STAFF), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0775), 0);
    ASSERT_TRUE(write_file(f, glyph()));
    ASSERT_EQ(chown(f.c_str(), DAEMON, STAFF), 0);
    ASSERT_EQ(chmod(f.c_str(), 06775), 0);
    bool attrs = set_attr(f, "user.author", "daemon");
    ASSERT_EQ(chmod((dir_ + "/tmp").c_str(), 0777), 0);

    std::string err;
    script_keys(PUT);
    script_on_wait = [] {
        if (script_keys_left() == 1) unlink(f.c_str());
    };
    ASSERT_EQ(run_as(NOBODY, NOGROUP, {STAFF}, {f}, err), 0) << err;
    EXPECT_EQ(err, "tessaglyph: '" + f + "' was deleted during the run; it is made again\n" +
                       "tessaglyph: '" + f +
                       "' is saved, but its owner (uid 1), its mode 6775 (now 2775) could not "
                       "be kept\n");
    struct stat st = stat_of(f);
    EXPECT_EQ(st.st_uid, NOBODY);
    EXPECT_EQ(st.st_gid, STAFF);
    EXPECT_EQ(st.st_mode & 07777, 02775u);
    EXPECT_EQ(first_index(f), 1);
    if (attrs) {
        EXPECT_EQ(attrs_of(f), "user.author=daemon\n") << "what FILE had when it was opened";
    }
    EXPECT_EQ(listing(shared), std::vector<std::string>{"g.png"});
}

// What another program does to FILE while the run goes on, at the wait before the last key.
struct Meddling {
    const char *name;
    void (*act)(const std::string &f); /* what the other program does */
    bool edit;                         /* the run changed the glyph */
    int status;
    const char *said; /* stderr after "tessaglyph: 'FILE'", with RESCUE for the rescue file */
    int left_index;   /* FILE's (0, 0) after the run: -2 for no FILE */
    int rescue_index; /* the rescue file's (0, 0): -2 for none */
};
void PrintTo(const Meddling &m, std::ostream *os) {
    *os << m.name;
}

std::vector<uint8_t> other_glyph; /* the other program's: made before the run, as making a
                                     PNG here starts the palette afresh */

void replace_by_rename(const std::string &f) {
    write_file(f + ".other", other_glyph);
    rename((f + ".other").c_str(), f.c_str());
}
void replace_keeping_size_and_time(const std::string &f) {
    /* a copy of FILE put over it by rename with FILE's times, as a sync tool may: only the
       inode tells it from the file that was read */
    struct stat st;
    if (stat(f.c_str(), &st) != 0) return;
    write_file(f + ".other", read_file(f));
    timespec times[2] = {st.st_atim, st.st_mtim};
    utimensat(AT_FDCWD, (f + ".other").c_str(), times, 0);
    rename((f + ".other").c_str(), f.c_str());
}
void rewrite_in_place(const std::string &f) {
    FILE *out = fopen(f.c_str(), "w"); /* the same inode */
    if (!out) return;
    fwrite(other_glyph.data(), 1, other_glyph.size(), out);
    fclose(out);
}
void delete_it(const std::string &f) {
    unlink(f.c_str());
}
void touch_mode(const std::string &f) {
    chmod(f.c_str(), 0640); /* a change of mode alone: the same glyph, saved with it */
}

class Meddled : public Meta, public ::testing::WithParamInterface<Meddling> {};

TEST_P(Meddled, IsNeverOverwrittenWithoutAWord) {
    const Meddling &m = GetParam();
    static std::string f;
    static void (*act)(const std::string &);
    f = path("g.png"), act = m.act;
    other_glyph = glyph(7);
    ASSERT_TRUE(write_file(f, glyph()));
    ASSERT_EQ(chmod(f.c_str(), 0644), 0);
    script_keys(m.edit ? PUT : "3q");
    script_on_wait = [] {
        if (script_keys_left() == 1) act(f);
    };
    EXPECT_EQ(run({f}), m.status);
    std::string rescue = f + ".save";
    std::string said = m.said;
    if (size_t at = said.find("RESCUE"); at != std::string::npos)
        said.replace(at, 6, "'" + rescue + "'");
    EXPECT_EQ(script_stderr(), "tessaglyph: '" + f + "'" + said + "\n");
    struct stat st;
    if (m.left_index == -2)
        EXPECT_NE(stat(f.c_str(), &st), 0) << "FILE made again";
    else
        EXPECT_EQ(first_index(f), m.left_index);
    if (m.rescue_index == -2)
        EXPECT_NE(stat(rescue.c_str(), &st), 0) << "a rescue file";
    else
        EXPECT_EQ(first_index(rescue), m.rescue_index);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Meddled,
    ::testing::Values(
        Meddling{"replaced_by_rename", replace_by_rename, true, 1,
                 " was changed by another program during the run, so it is left as it is; the "
                 "glyph is kept in RESCUE",
                 7, 1},
        Meddling{"replaced_keeping_size_and_time", replace_keeping_size_and_time, true, 1,
                 " was changed by another program during the run, so it is left as it is; the "
                 "glyph is kept in RESCUE",
                 0, 1},
        Meddling{"rewritten_in_place", rewrite_in_place, true, 1,
                 " was changed by another program during the run, so it is left as it is; the "
                 "glyph is kept in RESCUE",
                 7, 1},
        Meddling{"deleted_then_changed", delete_it, true, 0,
                 " was deleted during the run; it is made again", 1, -2},
        Meddling{"deleted_unchanged", delete_it, false, 0,
                 " was deleted during the run; nothing was written, as the glyph was not changed",
                 -2, -2}),
    [](const auto &info) { return std::string(info.param.name); });

// Another program rewrites FILE with bytes of the same length and puts its modification time
// back (as touch -r or rsync -t do): its status change time tells, and the bytes differ.
TEST_F(Meta, ARewriteThatPutsTheTimeBackIsSeen) {
    static std::string f;
    f = path("g.png");
    std::vector<uint8_t> mine = glyph();
    other_glyph = mine;
    for (size_t i = 8; i + 8 < mine.size(); i++) /* one colour of the PLTE, its CRC made again */
        if (std::string(mine.begin() + long(i), mine.begin() + long(i) + 4) == "PLTE") {
            uint32_t len =
                uint32_t(mine[i - 4]) << 24 | mine[i - 3] << 16 | mine[i - 2] << 8 | mine[i - 1];
            other_glyph[i + 4 + 3 * 255] ^= 1;
            uint32_t crc = uint32_t(crc32(0, other_glyph.data() + i, 4 + len));
            for (int k = 0; k < 4; k++) other_glyph[i + 4 + len + k] = uint8_t(crc >> (24 - 8 * k));
        }
    ASSERT_NE(other_glyph, mine);
    ASSERT_TRUE(write_file(f, mine));
    script_keys(PUT);
    script_on_wait = [] {
        if (script_keys_left() != 1) return;
        struct stat before = stat_of(f);
        FILE *out = fopen(f.c_str(), "r+");
        fwrite(other_glyph.data(), 1, other_glyph.size(), out);
        fclose(out);
        struct timespec times[2] = {before.st_atim, before.st_mtim};
        utimensat(AT_FDCWD, f.c_str(), times, 0);
    };
    EXPECT_EQ(run({f}), 1);
    EXPECT_EQ(script_stderr(), "tessaglyph: '" + f +
                                   "' was changed by another program during the run, so it is "
                                   "left as it is; the glyph is kept in '" +
                                   f + ".save'\n");
    EXPECT_EQ(read_file(f), other_glyph);
    EXPECT_EQ(first_index(f + ".save"), 1);
}

// A new FILE that another program makes before the first save is left as it is.
TEST_F(Meta, ANewFileAnotherProgramMadeIsLeftAlone) {
    static std::string f;
    f = path("new.png");
    other_glyph = glyph(7);
    script_keys(PUT);
    script_on_wait = [] {
        if (script_keys_left() == 1) replace_by_rename(f);
    };
    EXPECT_EQ(run({"-s", "4x4", f}), 1);
    EXPECT_EQ(script_stderr(), "tessaglyph: '" + f +
                                   "' was made by another program during the run, so it is left "
                                   "as it is; the glyph is kept in '" +
                                   f + ".save'\n");
    EXPECT_EQ(first_index(f), 7);
    Indexed back; /* the rescue file holds the run's glyph */
    ASSERT_TRUE(read_indexed(read_file(f + ".save"), back));
    ASSERT_EQ(back.w, 4);
    ASSERT_EQ(back.h, 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) EXPECT_EQ(back.index[size_t(y * 4 + x)], font_size[x][y]);
}

// FILE's mode changed by another program during the run, before the first save or after
// one (Ctrl+S): the save keeps the new mode, as what a save keeps is read again before each
// save, and a change of mode is no change of the glyph (only its status change time moves).
class ModeChanged : public Meta, public ::testing::WithParamInterface<const char *> {};

TEST_P(ModeChanged, IsKept) {
    static std::string f;
    f = path("g.png");
    ASSERT_TRUE(write_file(f, glyph()));
    ASSERT_EQ(chmod(f.c_str(), 0644), 0);
    script_keys(GetParam());
    script_on_wait = [] {
        if (script_keys_left() == 1) touch_mode(f);
    };
    EXPECT_EQ(run({f}), 0);
    EXPECT_EQ(script_stderr(), "");
    Indexed back;
    ASSERT_TRUE(read_indexed(read_file(f), back));
    EXPECT_EQ(back.index[0], 1);
    EXPECT_EQ(back.index[1], 1);
    EXPECT_EQ(stat_of(f).st_mode & 07777, 0640u);
}

INSTANTIATE_TEST_SUITE_P(Files, ModeChanged,
                         ::testing::Values("c2  6 q", "c2  \x13"
                                                      "6 q"),
                         [](const auto &info) {
                             return std::string(info.index ? "after_a_save" : "before_a_save");
                         });

// Two saves in one run: the second knows FILE as the first left it, not as it was opened.
TEST_F(Meta, ASecondSaveKnowsTheFirst) {
    std::string f = path("g.png");
    ASSERT_TRUE(write_file(f, glyph()));
    script_keys("c2  ");
    script_key(19);
    script_keys("6 q");
    EXPECT_EQ(run({f}), 0);
    EXPECT_EQ(script_stderr(), "");
    Indexed back;
    ASSERT_TRUE(read_indexed(read_file(f), back));
    EXPECT_EQ(back.index[0], 1);
    EXPECT_EQ(back.index[1], 1);
}

} // namespace
