// Saves and rescue files watched from inside: fsync, rename and linkat are defined here and
// forward to the C library's, to see the order of a save's steps, to cut it off at its worst
// point and to play a second editor; libpng's writer can be made to fail as when memory has
// run out, or to run the signal save while it makes a PNG.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <png.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "../param_name.h"
#include "core/state.h"
#include "file/file.h"
#include "file/file_write.h"
#include "host/script.h"
#include "png_fixture.h"
#include "support.h"

int tessaglyph_main(int argc = 1, char **argv = nullptr);

namespace {
std::function<void(const char *call, int fd, const char *from, const char *to)> before_call;
bool png_fails;                         /* png_create_write_struct gives null, as out of memory */
std::function<void()> inside_png_write; /* run from png_write_end, while a PNG is being made */

void watch(const char *call, int fd, const char *from, const char *to) {
    if (!before_call) return;
    auto f = before_call;
    before_call = nullptr; /* a nested save (the second editor) is not watched */
    f(call, fd, from, to);
    before_call = f;
}
} // namespace

template <class F> F next_of(const char *name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

extern "C" int fsync(int fd) {
    static auto real = next_of<int (*)(int)>("fsync");
    watch("fsync", fd, nullptr, nullptr);
    return real(fd);
}

extern "C" int rename(const char *from, const char *to) {
    static auto real = next_of<int (*)(const char *, const char *)>("rename");
    watch("rename", -1, from, to);
    return real(from, to);
}

extern "C" int linkat(int dfd, const char *from, int tfd, const char *to, int flags) {
    static auto real = next_of<int (*)(int, const char *, int, const char *, int)>("linkat");
    watch("linkat", -1, from, to);
    return real(dfd, from, tfd, to, flags);
}

extern "C" png_structp png_create_write_struct(png_const_charp v, png_voidp p, png_error_ptr e,
                                               png_error_ptr w) {
    static auto real =
        next_of<png_structp (*)(png_const_charp, png_voidp, png_error_ptr, png_error_ptr)>(
            "png_create_write_struct");
    return png_fails ? nullptr : real(v, p, e, w);
}

extern "C" void png_write_end(png_structp png, png_infop info) {
    static auto real = next_of<void (*)(png_structp, png_infop)>("png_write_end");
    if (auto f = inside_png_write) inside_png_write = nullptr, f();
    real(png, info);
}

namespace {

std::vector<std::string> listing(const std::string &dir) {
    return tg_listing(dir, true);
}

std::vector<uint8_t> bytes(const std::string &s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

long size_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? long(st.st_size) : -1;
}

/* random letters as a queue gives them: 0 names .tg-aaaaaaaaaaaa.tmp, 1 .tg-baaaaaaaaaaa.tmp */
std::vector<uint64_t> randoms;
uint64_t from_queue() {
    uint64_t r = randoms.empty() ? 7 : randoms.front();
    if (!randoms.empty()) randoms.erase(randoms.begin());
    return r;
}
const char *const NAME_0 = ".tg-aaaaaaaaaaaa.tmp";
const char *const NAME_1 = ".tg-baaaaaaaaaaa.tmp";

class Writes : public Clean {
  protected:
    void SetUp() override {
        Clean::SetUp();
        /* a folder whose file system makes unnamed files: /tmp's, else a tmpfs */
        for (const char *base : {"/tmp", "/dev/shm"}) {
            std::string t = std::string(base) + "/tg_save_XXXXXX";
            ASSERT_TRUE(mkdtemp(t.data()));
            dir_ = t;
            int fd = open(dir_.c_str(), O_TMPFILE | O_WRONLY, 0600);
            if (fd >= 0 && close(fd) == 0) break;
            rmdir(dir_.c_str());
        }
        int fd = open(dir_.c_str(), O_TMPFILE | O_WRONLY, 0600);
        ASSERT_GE(fd, 0) << "no folder for unnamed files: " << std::strerror(errno);
        close(fd);
        file_ = dir_ + "/g.png";
        old_mask_ = umask(022);
    }
    void TearDown() override {
        umask(old_mask_);
        before_call = nullptr;
        write_named_temp = false;
        write_random = nullptr;
        randoms.clear();
        png_fails = false;
        inside_png_write = nullptr;
        (void)!system(("rm -rf '" + dir_ + "'").c_str());
    }
    /* a step's record: the call, what it saw, and FILE's size at that moment */
    std::string step(const char *call, int fd, const char *from) {
        std::string s = call;
        if (fd >= 0) {
            struct stat st;
            fstat(fd, &st);
            s += S_ISDIR(st.st_mode) ? " folder" : " file of " + std::to_string(st.st_size);
        } else if (from && std::string(call) == "rename") {
            s += " of " + std::to_string(size_of(from));
        }
        return s + ", FILE " + std::to_string(size_of(file_));
    }
    std::string dir_, file_;
    mode_t old_mask_ = 0;
};

// ---- the order of a save's steps ----

struct Order {
    const char *name;
    bool named;  /* a named temporary file, as where O_TMPFILE is not had */
    bool rescue; /* write_rescue, else write_replace */
    std::vector<std::string> steps;
};
void PrintTo(const Order &o, std::ostream *os) {
    *os << o.name;
}
class Steps : public Writes, public ::testing::WithParamInterface<Order> {};

// The bytes are written before the file is flushed, the file flushed before it is given
// its name, and the folder flushed once FILE holds the new bytes.
TEST_P(Steps, WriteFlushRenameFlushTheFolder) {
    const Order &o = GetParam();
    ASSERT_TRUE(write_file(file_, bytes("old")));
    write_named_temp = o.named;
    std::vector<std::string> seen;
    before_call = [&](const char *call, int fd, const char *from, const char *) {
        seen.push_back(step(call, fd, from));
    };
    const std::string glyph = "a new glyph of 22 bytes";
    char written[WRITE_PATH];
    int e = o.rescue ? write_rescue((file_ + ".save").c_str(), bytes(glyph).data(), glyph.size(),
                                    written)
                     : write_replace(file_.c_str(), bytes(glyph).data(), glyph.size(), 0644,
                                     uid_t(-1), gid_t(-1));
    before_call = nullptr;
    ASSERT_EQ(e, 0) << std::strerror(e);
    EXPECT_EQ(seen, o.steps);
    EXPECT_EQ(read_file(o.rescue ? file_ + ".save" : file_), bytes(glyph));
    EXPECT_EQ(listing(dir_), o.rescue ? (std::vector<std::string>{"g.png", "g.png.save"})
                                      : std::vector<std::string>{"g.png"});
}

INSTANTIATE_TEST_SUITE_P(
    Saves, Steps,
    ::testing::Values(
        Order{"unnamed_replace",
              false,
              false,
              {"fsync file of 23, FILE 3", "linkat, FILE 3", "rename of 23, FILE 3",
               "fsync folder, FILE 23"}},
        Order{"named_replace",
              true,
              false,
              {"fsync file of 23, FILE 3", "rename of 23, FILE 3", "fsync folder, FILE 23"}},
        Order{"unnamed_rescue",
              false,
              true,
              {"fsync file of 23, FILE 3", "linkat, FILE 3", "fsync folder, FILE 3"}},
        Order{"named_rescue", true, true, {"fsync file of 23, FILE 3", "fsync folder, FILE 3"}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- names no other writer shares ----

// Two editors whose temporary names collide (two processes of one PID in two namespaces,
// or two machines): the second, saving while the first writes, takes a fresh name; each
// save lands whole, FILE is never empty, and neither removes the other's file.
TEST_F(Writes, TwoEditorsWithOneTemporaryNameNeverEmptyTheFile) {
    ASSERT_TRUE(write_file(file_, bytes("old")));
    write_named_temp = true;
    write_random = from_queue;
    randoms = {0, 0, 1};
    const std::string first = "the first editor's glyph", second = "the second's";
    int second_status = -1;
    std::vector<std::string> file_at_renames;
    before_call = [&](const char *call, int, const char *, const char *) {
        if (std::string(call) != "fsync" || second_status != -1) return;
        EXPECT_EQ(listing(dir_), (std::vector<std::string>{NAME_0, "g.png"}));
        second_status = write_replace(file_.c_str(), bytes(second).data(), second.size(), 0644,
                                      uid_t(-1), gid_t(-1));
        std::vector<uint8_t> now = read_file(file_);
        file_at_renames.push_back(std::string(now.begin(), now.end()));
    };
    int first_status =
        write_replace(file_.c_str(), bytes(first).data(), first.size(), 0644, uid_t(-1), gid_t(-1));
    before_call = nullptr;
    EXPECT_EQ(second_status, 0) << std::strerror(second_status);
    EXPECT_EQ(file_at_renames, std::vector<std::string>{second});
    EXPECT_EQ(first_status, 0) << std::strerror(first_status);
    EXPECT_EQ(read_file(file_), bytes(first));
    EXPECT_EQ(listing(dir_), std::vector<std::string>{"g.png"});
}

// A temporary name left by another writer (or planted): skipped for a fresh one, itself left
// as it was; a save does not fail for it.
TEST_F(Writes, ATemporaryNameAlreadyThereIsSkippedAndLeftAlone) {
    for (bool named : {false, true}) {
        ASSERT_TRUE(write_file(file_, bytes("old")));
        ASSERT_TRUE(write_file(dir_ + "/" + NAME_0, bytes("not ours")));
        write_named_temp = named;
        write_random = from_queue;
        randoms = {0, 1};
        int links = 0;
        before_call = [&](const char *call, int, const char *, const char *) {
            links += std::string(call) == "linkat";
        };
        int e = write_replace(file_.c_str(), bytes("new").data(), 3, 0644, uid_t(-1), gid_t(-1));
        before_call = nullptr;
        EXPECT_EQ(links, named ? 0 : 2) << "the unnamed file not named afresh";
        EXPECT_EQ(e, 0) << named << " " << std::strerror(e);
        EXPECT_EQ(read_file(file_), bytes("new")) << named;
        EXPECT_EQ(read_file(dir_ + "/" + NAME_0), bytes("not ours")) << named;
        EXPECT_EQ(listing(dir_), (std::vector<std::string>{NAME_0, "g.png"})) << named;
        ASSERT_EQ(unlink((dir_ + "/" + NAME_0).c_str()), 0);
    }
}

// A save that fails half way (here: the file system refuses the rename) leaves FILE as it
// was and no temporary file.
TEST_F(Writes, AFailedRenameLeavesNothingBehind) {
    for (bool named : {false, true}) {
        ASSERT_TRUE(write_file(file_, bytes("old")));
        write_named_temp = named;
        ASSERT_EQ(mkdir((dir_ + "/d").c_str(), 0755), 0);
        std::string target = dir_ + "/d"; /* a folder: a file cannot be renamed over it */
        int e = write_replace(target.c_str(), bytes("new").data(), 3, 0644, uid_t(-1), gid_t(-1));
        EXPECT_EQ(e, EISDIR) << named << " " << std::strerror(e);
        EXPECT_EQ(listing(dir_), (std::vector<std::string>{"d", "g.png"})) << named;
        rmdir(target.c_str());
    }
}

// A write cut short by the file size limit (ulimit -f): the errno said, FILE as it was, no
// temporary file and no rescue file left.
TEST_F(Writes, AWriteCutShortLeavesNothingBehind) {
    ASSERT_TRUE(write_file(file_, bytes("old")));
    for (bool named : {false, true}) {
        pid_t child = fork();
        if (child == 0) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit small = {4, RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &small);
            write_named_temp = named;
            std::string big(100, 'x');
            char written[WRITE_PATH];
            int a = write_replace(file_.c_str(), bytes(big).data(), big.size(), 0644, uid_t(-1),
                                  gid_t(-1));
            int b = write_rescue((file_ + ".save").c_str(), bytes(big).data(), big.size(), written);
            _exit(a == EFBIG && b == EFBIG ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << named << " " << status;
        EXPECT_EQ(listing(dir_), std::vector<std::string>{"g.png"}) << named;
        EXPECT_EQ(read_file(file_), bytes("old"));
    }
}

// Killed while the new file is flushed: with an unnamed temporary file nothing is left, of
// the save or of a rescue, and FILE is as it was.
TEST_F(Writes, KilledDuringTheFlushLeavesNoFile) {
    ASSERT_TRUE(write_file(file_, bytes("old")));
    for (bool rescue : {false, true}) {
        pid_t child = fork();
        if (child == 0) {
            before_call = [](const char *call, int, const char *, const char *) {
                if (std::string(call) == "fsync") raise(SIGKILL);
            };
            char written[WRITE_PATH];
            if (rescue)
                write_rescue((file_ + ".save").c_str(), bytes("new").data(), 3, written);
            else
                write_replace(file_.c_str(), bytes("new").data(), 3, 0644, uid_t(-1), gid_t(-1));
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        EXPECT_EQ(listing(dir_), std::vector<std::string>{"g.png"}) << rescue;
        EXPECT_EQ(read_file(file_), bytes("old"));
    }
}

// ---- rescue files ----

struct Planted {
    const char *name;
    std::vector<std::string> there; /* files there before: "name" a file, "name>" a symlink */
    const char *written;
};
void PrintTo(const Planted &p, std::ostream *os) {
    *os << p.name;
}
class Rescues : public Writes, public ::testing::WithParamInterface<std::tuple<Planted, bool>> {};

// A rescue goes under the first free name, new, the user's own, mode 0600 whatever the
// umask; nothing that was there is changed, a symlink not followed.
TEST_P(Rescues, TakeTheFirstFreeNameAndNeverReplaceOne) {
    const Planted &p = std::get<0>(GetParam());
    write_named_temp = std::get<1>(GetParam());
    for (const std::string &t : p.there) {
        if (t.back() == '>')
            ASSERT_EQ(symlink("aim", (dir_ + "/" + t.substr(0, t.size() - 1)).c_str()), 0);
        else
            ASSERT_TRUE(write_file(dir_ + "/" + t, bytes("planted " + t)));
    }
    umask(0);
    char written[WRITE_PATH];
    int e = write_rescue((dir_ + "/g.png.save").c_str(), bytes("glyph").data(), 5, written);
    ASSERT_EQ(e, 0) << std::strerror(e);
    EXPECT_EQ(std::string(written), dir_ + "/" + p.written);
    EXPECT_EQ(read_file(written), bytes("glyph"));
    struct stat st;
    ASSERT_EQ(lstat(written, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    for (const std::string &t : p.there) {
        if (t.back() != '>') {
            EXPECT_EQ(read_file(dir_ + "/" + t), bytes("planted " + t)) << t;
        }
    }
    EXPECT_EQ(access((dir_ + "/aim").c_str(), F_OK), -1) << "a planted symlink was followed";
    std::vector<std::string> want = {p.written};
    for (const std::string &t : p.there)
        want.push_back(t.back() == '>' ? t.substr(0, t.size() - 1) : t);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(listing(dir_), want);
}

INSTANTIATE_TEST_SUITE_P(
    Names, Rescues,
    ::testing::Combine(
        ::testing::Values(Planted{"none", {}, "g.png.save"},
                          Planted{"one", {"g.png.save"}, "g.png.save.1"},
                          Planted{"two", {"g.png.save", "g.png.save.1"}, "g.png.save.2"},
                          Planted{"a_gap", {"g.png.save.1"}, "g.png.save"},
                          Planted{"a_symlink", {"g.png.save>"}, "g.png.save.1"},
                          Planted{"ten",
                                  {"g.png.save", "g.png.save.1", "g.png.save.2", "g.png.save.3",
                                   "g.png.save.4", "g.png.save.5", "g.png.save.6", "g.png.save.7",
                                   "g.png.save.8", "g.png.save.9"},
                                  "g.png.save.10"}),
        ::testing::Bool()),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "_named" : "_unnamed");
    });

// ---- through a run ----

class Run : public Writes {
  protected:
    int run(std::vector<std::string> args) { return tg_run(std::move(args)); }
};

// q with no memory left to make a PNG: the signal save's PNG, made before the wait for q,
// shows the glyph, and is what FILE gets.
TEST_F(Run, QWithNoMemoryForAPngSavesTheSignalSavesPng) {
    setenv("TMPDIR", dir_.c_str(), 1);
    script_keys("c2  6 q");
    script_on_wait = [] {
        if (script_keys_left() == 1) png_fails = true;
    };
    EXPECT_EQ(run({"-s", "3x2", file_}), 0);
    unsetenv("TMPDIR");
    png_fails = false;
    EXPECT_EQ(script_stderr(), "");
    Indexed back;
    ASSERT_TRUE(read_indexed(read_file(file_), back));
    EXPECT_EQ(back.w, 3);
    EXPECT_EQ(back.index, (std::vector<uint8_t>{1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(listing(dir_), std::vector<std::string>{"g.png"});
}

// No memory for any PNG since the run began: q says the glyph could not be saved, status 1,
// FILE as it was.
TEST_F(Run, QWithNoPngAtAllSaysSoAndLeavesTheFile) {
    setenv("TMPDIR", dir_.c_str(), 1);
    PngPicture p;
    p.w = 3, p.h = 2, p.plte = {0, 0, 0}; /* black: the editor's colour 0 */
    p.pixel = [](int, int) { return Sample{{0}}; };
    std::vector<uint8_t> before = make_png(p);
    ASSERT_TRUE(write_file(file_, before));
    png_fails = true;
    script_keys("c2  q");
    EXPECT_EQ(run({file_}), 1);
    png_fails = false;
    unsetenv("TMPDIR");
    EXPECT_EQ(script_stderr(),
              "tessaglyph: cannot save '" + file_ + "': the PNG could not be made\n");
    EXPECT_EQ(read_file(file_), before);
    EXPECT_EQ(listing(dir_), std::vector<std::string>{"g.png"});
}

// A stop signal while the next PNG is being made: the signal save writes the PNG published
// before, whole (a new PNG is made in the other buffer, never in the one it may read).
TEST_F(Run, TheSignalSaveWhileAPngIsMadeWritesThePublishedOneWhole) {
    setenv("TMPDIR", dir_.c_str(), 1);
    static std::string published_png;
    script_keys("c2  6 3");
    script_on_wait = [] {
        if (script_keys_left() == 3) { /* the first put is published: its PNG, as made */
            static uint8_t png[1 << 16];
            size_t n = file_write_png(png, sizeof png);
            published_png.assign(png, png + n);
            inside_png_write = [] { file_signal_save(); }; /* at the next PNG's end */
        }
        if (script_keys_left() == 0) host_exit(143);
    };
    std::string err = dir_ + "/stderr"; /* what the handler writes goes to descriptor 2 */
    int saved_err = dup(2), to = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(to, 2), close(to);
    int status = run({"-s", "3x2", file_});
    dup2(saved_err, 2), close(saved_err);
    EXPECT_EQ(status, 143);
    unsetenv("TMPDIR");
    std::vector<uint8_t> said = read_file(err);
    unlink(err.c_str());
    EXPECT_EQ(std::string(said.begin(), said.end()),
              "tessaglyph: stopped with unsaved changes; the glyph is kept in '" + file_ +
                  ".save'\n");
    ASSERT_FALSE(published_png.empty());
    std::vector<uint8_t> got = read_file(file_ + ".save");
    EXPECT_EQ(std::string(got.begin(), got.end()), published_png);
    Indexed back;
    ASSERT_TRUE(read_indexed(got, back));
    EXPECT_EQ(back.index, (std::vector<uint8_t>{1, 0, 0, 0, 0, 0}));
}

} // namespace
