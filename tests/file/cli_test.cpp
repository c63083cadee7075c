// The real program's command line and its refusals: one line on stderr, status 2, nothing
// else happening (no prompt, no window), and FILE left exactly as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "../e2e/harness.h"
#include "../param_name.h"
#include "png_fixture.h"

namespace {

constexpr int RUN_MS = 20000;
// Second line of stderr after a bad option or a second FILE. The Refused tests below compare
// stderr without it: a FILE turned down gets one line and no hint.
const std::string TRY = "Try 'tessaglyph --help' for more information.\n";

// One bad command line. args leaves out the program name, and error leaves out the "tessaglyph: "
// prefix and the newline; the test adds all three.
struct Usage {
    std::vector<std::string> args;
    std::string error; /* the first line on stderr */
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Usage. A
// failing case then prints its arguments instead of raw bytes.
void PrintTo(const Usage &u, std::ostream *os) {
    for (auto &a : u.args) *os << a << ' ';
}

// The plain TESTs below share this name but not the fixture. The parameterized cases are
// registered with the Options prefix, so the two groups stay apart.
class CommandLine : public ::testing::TestWithParam<Usage> {};

TEST_P(CommandLine, ABadOneNamesWhatIsWrongAndEndsWith2) {
    std::vector<std::string> argv = {TG_EDITOR};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    Ran r = run(argv, clean_env(), RUN_MS);
    ASSERT_TRUE(r.finished) << r.err;
    // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED comes first; a run killed
    // by a signal fails here.
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 2) << r.status;
    // The whole stream is compared, not searched, so one extra warning or a missing newline fails
    // the case.
    EXPECT_EQ(r.err, "tessaglyph: " + GetParam().error + "\n" + TRY);
    EXPECT_EQ(r.out, "");
}

// Some cases pin down parsing: -s5 has the attached value '5', which lacks a height, and after --
// a name such as -a.png counts as a FILE. The two cases with bytes 1b and 9b expect them back as
// the visible text \x1b and \x9b, so a quoted argument cannot send control sequences to the
// terminal.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLine,
    ::testing::Values(Usage{{"--bogus"}, "unknown option '--bogus'"},
                      Usage{{"-x"}, "unknown option '-x'"},
                      Usage{{"-s"}, "option needs a value: '-s'"},
                      Usage{{"--size"}, "option needs a value: '--size'"},
                      Usage{{"--help=x"}, "option takes no value: '--help=x'"},
                      Usage{{"-s", "0x5"}, "invalid size (WxH, each side 1 to 100): '0x5'"},
                      Usage{{"--size=101x1"}, "invalid size (WxH, each side 1 to 100): '101x1'"},
                      Usage{{"-s5"}, "invalid size (WxH, each side 1 to 100): '5'"},
                      Usage{{"-s", "5x"}, "invalid size (WxH, each side 1 to 100): '5x'"},
                      Usage{{"-s", "+5x5"}, "invalid size (WxH, each side 1 to 100): '+5x5'"},
                      Usage{{"-s", "5x5x5"}, "invalid size (WxH, each side 1 to 100): '5x5x5'"},
                      Usage{{"-s", "5x\x1b[2J"},
                            "invalid size (WxH, each side 1 to 100): '5x\\x1b[2J'"},
                      Usage{{"-s", "1\x9b"}, "invalid size (WxH, each side 1 to 100): '1\\x9b'"},
                      Usage{{"a.png", "b.png"}, "more than one FILE: 'b.png'"},
                      Usage{{"--", "-a.png", "-b.png"}, "more than one FILE: '-b.png'"}),
    [](const auto &info) {
        // Test names may hold only letters, digits and underscores and must be unique, which raw
        // arguments such as --size=101x1 are not; param_name gets the index along with the joined
        // text.
        std::string args;
        for (const std::string &a : info.param.args) args += " " + a;
        return param_name(info.index, args);
    });

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
    Ran help = run({TG_EDITOR, "--help"}, clean_env(), RUN_MS);
    EXPECT_TRUE(help.ok()) << help.status;
    // rfind with position 0 can match only at the start, so this is a prefix test: text before the
    // usage line fails it.
    EXPECT_EQ(help.out.rfind("Usage: tessaglyph [OPTION]... [FILE]\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--size=WxH"), std::string::npos);
    EXPECT_EQ(help.err, "");
    /* the keys and the mouse of a run with a FILE, in lines that fit an 80-column terminal */
    for (const char *row :
         {"\n  8 2 4 6, arrows, k j h l   move up, down, left, right\n",
          "\n  7 9 1 3, Home, Page Up,    move diagonally", "\n    End, Page Down\n",
          "\n  i                          take the colour under the cursor",
          "\n  left / right click         put the drawing / the background colour",
          "\n  click on a swatch          make it the drawing colour\n",
          "\n  Esc                        leave the picker with nothing changed\n",
          "\nFILE's name shows '*' after it while the glyph is not saved.\n"})
        EXPECT_NE(help.out.find(row), std::string::npos) << "no line\n"
                                                         << row << "\nin\n"
                                                         << help.out;
    // The limit of 79 counts bytes without the newline and leaves the last of 80 columns free.
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
    Ran h = run({TG_EDITOR, "-h"}, clean_env(), RUN_MS);
    EXPECT_EQ(h.out, help.out);
    Ran version = run({TG_EDITOR, "--version"}, clean_env(), RUN_MS);
    EXPECT_TRUE(version.ok());
    // The literals are joined by the compiler, so TG_VERSION must be defined as a string literal,
    // quotes included.
    EXPECT_EQ(version.out, "tessaglyph " TG_VERSION "\n");
}

// --size skips the prompt: with no display the run goes straight to the graphics failure.
TEST(CommandLine, SizeSkipsThePrompt) {
    Ran r = run({TG_EDITOR, "--size=7x9"}, clean_env(), RUN_MS);
    ASSERT_TRUE(r.finished);
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 255);
    // Since all of stdout is compared, a size prompt printed before the graphics error would fail
    // here.
    EXPECT_EQ(r.out, "\nBGI Error: Graphics not initialized (use 'initgraph')\n\n");
}

// One FILE that must be turned down. name selects the branch in Refused::make and also becomes the
// test name, so it must be unique and made of letters, digits and underscores.
struct Refusal {
    const char *name;
    // Left empty where the message names the temporary folder, which is not known until SetUp has
    // run; the test body fills it in.
    std::string reason; /* after "tessaglyph: 'FILE': " */
    bool as_user;       /* needs a user whom permissions bind: as root, run as nobody */
    bool root = false;  /* its FILE can only be made by root (inode flags, owners, mounts) */
};
void PrintTo(const Refusal &r, std::ostream *os) {
    *os << r.name;
}

class Refused : public ::testing::TestWithParam<Refusal> {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char t[] = "/tmp/tg_refuse_XXXXXX";
        ASSERT_TRUE(mkdtemp(t));
        dir_ = t;
        // mkdtemp creates the folder with mode 0700. Without this, a run as nobody could not reach
        // FILE at all and would be refused for another reason than the one tested.
        chmod(t, 0755);
    }
    void TearDown() override {
        // Undoes what would stop rm: an ordinary user cannot empty a folder of mode 0555, and the
        // append-only and immutable flags hold back even root. In cases that lack these paths the
        // calls just fail, and the results are ignored.
        chmod((dir_ + "/locked").c_str(), 0755);
        for (const char *f : {"/glyph.png", "/log"}) set_flags(dir_ + f, 0);
        (void)!system(("rm -rf '" + dir_ + "'").c_str());
    }
    // Makes the case's FILE; its path.
    std::string make(const std::string &name);
    // An inode flag (chattr) set on path, or all cleared with 0; false if it cannot be.
    static bool set_flags(const std::string &path, int flags) {
        // TearDown comes here for glyph.png in the fifo case too, where a plain read-only open
        // would wait for a writer; O_NONBLOCK returns at once.
        int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd < 0) return false;
        // The ioctl replaces the whole set of flags rather than adding to it, which is why 0
        // clears them.
        bool ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        return ok;
    }
    std::string dir_;
    std::string bound_; /* a file bind-mounted on FILE for the run */
};

std::vector<uint8_t> small_png(int w, int h) {
    PngPicture s;
    s.w = w, s.h = h, s.type = 2;
    s.pixel = [](int x, int y) { return Sample{{uint16_t(x * 9), uint16_t(y * 7), 3}}; };
    return make_png(s);
}

// Builds FILE for the case called name. Branches that use glyph.png fall through to the final
// return, while those needing another path mostly return it themselves. Modes and flags are set
// after the content is written, since they could block the writing.
std::string Refused::make(const std::string &name) {
    std::string f = dir_ + "/glyph.png";
    std::vector<uint8_t> good = small_png(10, 10);
    if (name == "not_png") write_file(f, {'h', 'e', 'l', 'l', 'o', '\n'});
    if (name == "truncated") write_file(f, {good.begin(), good.begin() + long(good.size() / 2)});
    // The closing IEND chunk is 12 bytes: length, type and CRC of 4 each, with no data. Cutting it
    // off leaves the image data complete, yet the file must still count as truncated.
    if (name == "no_end") write_file(f, {good.begin(), good.end() - 12});
    if (name == "corrupt") {
        // Counting from the end: 12 bytes of IEND, then 4 of the previous chunk's CRC, so 20 back
        // falls in that chunk's last four data bytes.
        good[good.size() - 20] ^= 0x55; /* inside the image data: its CRC fails */
        write_file(f, good);
    }
    if (name == "too_wide") write_file(f, small_png(101, 1));
    if (name == "too_tall") write_file(f, small_png(3, 101));
    if (name == "directory") mkdir(f.c_str(), 0755);
    if (name == "fifo") mkfifo(f.c_str(), 0644);
    if (name == "socket") {
        int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", f.c_str());
        // bind is what creates the socket file, and closing the descriptor does not remove it, so
        // FILE stays behind for the run.
        bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a);
        close(s);
    }
    if (name == "device") return "/dev/null";
    if (name == "unreadable") write_file(f, good), chmod(f.c_str(), 0200);
    // as_user is false for this case, so root must be refused as well, although the mode bits
    // would not stop root from writing.
    if (name == "read_only") write_file(f, good), chmod(f.c_str(), 0444);
    if (name == "folder_locked") {
        mkdir((dir_ + "/locked").c_str(), 0555);
        return dir_ + "/locked/new.png";
    }
    if (name == "in_locked_folder") {
        // The folder starts out writable so that old.png can be put in it, and is locked last.
        // With the file at 0666, the folder is the one obstacle left.
        mkdir((dir_ + "/locked").c_str(), 0755);
        write_file(dir_ + "/locked/old.png", good);
        chmod((dir_ + "/locked/old.png").c_str(), 0666); /* writable itself */
        chmod((dir_ + "/locked").c_str(), 0555);
        return dir_ + "/locked/old.png";
    }
    if (name == "dangling") symlink("nowhere.png", f.c_str());
    if (name == "append_only") write_file(f, good), set_flags(f, FS_APPEND_FL);
    if (name == "immutable") write_file(f, good), set_flags(f, FS_IMMUTABLE_FL);
    if (name == "folder_append_only") {
        mkdir((dir_ + "/log").c_str(), 0755);
        write_file(dir_ + "/log/g.png", good);
        // An append-only folder accepts new entries but lets none be renamed or removed, so g.png
        // cannot be replaced although it carries no flag itself.
        set_flags(dir_ + "/log", FS_APPEND_FL);
        return dir_ + "/log/g.png";
    }
    if (name == "sticky") { /* another user's file anyone may write, in a folder like /tmp */
        mkdir((dir_ + "/shared").c_str(), 0755);
        // A separate chmod, because the mode given to mkdir is cut down by the umask.
        chmod((dir_ + "/shared").c_str(), 01777);
        write_file(dir_ + "/shared/g.png", good);
        // In a sticky folder an entry may be replaced by its owner, the folder's owner or root.
        // User 1 owns the file and root the folder, so the run as user 65534 is none of these.
        chown((dir_ + "/shared/g.png").c_str(), 1, 1);
        chmod((dir_ + "/shared/g.png").c_str(), 0666);
        return dir_ + "/shared/g.png";
    }
    if (name == "bind_mounted") {
        // The covered file is 2 x 2 and the one mounted over it 10 x 10. The mount exists only in
        // the run's own namespace, so contents() sees the covered file both times.
        write_file(f, small_png(2, 2));
        bound_ = dir_ + "/elsewhere.png";
        write_file(bound_, good);
    }
    if (name == "new_in_proc") return "/proc/tg_new.png";
    if (name == "new_in_sys") return "/sys/tg_new.png";
    // The suffix .save.999 takes 9 bytes: 247 + 9 = 256 is one too many, while 246 + 9 = 255 just
    // fits, hence the 246 in the message.
    if (name == "long_name") { /* 247 bytes: NAME.save.999 would not fit in 255 */
        f = dir_ + "/" + std::string(243, 'n') + ".png";
        write_file(f, good);
    }
    // Not created. At 250 bytes the name itself is still valid, so the refusal must come from the
    // room kept for the rescue file.
    if (name == "long_new_name") f = dir_ + "/" + std::string(250, 'n');
    return f;
}

// A fingerprint of FILE: mode, modification time to the nanosecond, and bytes. The time exposes a
// rewrite with identical bytes, and "(none)" exposes a file created by a refused run. lstat looks
// at a symbolic link itself, and only regular files are read, since reading a FIFO could block.
std::string contents(const std::string &f) {
    struct stat st;
    if (lstat(f.c_str(), &st) != 0) return "(none)";
    std::vector<uint8_t> d = S_ISREG(st.st_mode) ? read_file(f) : std::vector<uint8_t>();
    return std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + " " + std::string(d.begin(), d.end());
}

TEST_P(Refused, BeforeThePromptWithStatus2AndTheFileUntouched) {
    const Refusal &c = GetParam();
    if (c.root && geteuid() != 0) GTEST_SKIP() << "making this FILE needs root";
    std::string f = make(c.name);
    std::string before = contents(f);
    std::vector<std::string> argv;
    // After -c, the word sh becomes $0, bound_ is $1 and f is $2. The script mounts, shifts those
    // two away and execs whatever is appended below, so the status seen is that of the editor.
    if (!bound_.empty()) /* in a mount namespace of its own, with bound_ mounted on FILE */
        argv = {
            "unshare", "-m",   "sh", "-c", "mount --bind \"$1\" \"$2\" && shift 2 && exec \"$@\"",
            "sh",      bound_, f};
    // Root passes most permission checks, so the run drops to user 65534, and --clear-groups sheds
    // group rights it would otherwise keep. A tester who is not root is already bound by
    // permissions and needs no wrapper.
    if (c.as_user && geteuid() == 0)
        argv.insert(argv.end(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    argv.push_back(TG_EDITOR);
    argv.push_back(f);
    Ran r = run(argv, clean_env(), RUN_MS);
    ASSERT_TRUE(r.finished) << r.err;
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 2) << r.status << " " << r.err;
    std::string reason = c.reason;
    if (std::string(c.name) == "folder_locked")
        reason = "cannot be created: its folder '" + dir_ + "/locked' is not writable";
    if (std::string(c.name) == "in_locked_folder")
        reason = "cannot be saved: its folder '" + dir_ + "/locked' is not writable";
    if (std::string(c.name) == "folder_append_only")
        reason = "cannot be saved: its folder '" + dir_ + "/log' is append-only (chattr +a)";
    if (std::string(c.name) == "sticky")
        reason = "is another user's file in the sticky folder '" + dir_ +
                 "/shared', where only its owner may replace it";
    // For these two the table holds just the tail of the message. As root, /proc normally passes
    // the access check and the text ends in "takes no new file (No such file or directory)"; an
    // ordinary user gets "is not writable".
    for (std::string sys : {"/proc", "/sys"}) /* a read-only /sys (containers) is said so */
        if (f == sys + "/tg_new.png")
            reason = "cannot be created: its folder '" + sys + "' " +
                     (access(sys.c_str(), W_OK) == 0 ? c.reason : "is not writable");
    EXPECT_EQ(r.err, "tessaglyph: '" + f + "': " + reason + "\n");
    EXPECT_EQ(r.out, ""); /* no prompt */
    EXPECT_EQ(contents(f), before);
}

// The flags after the reason are as_user, then root, which defaults to false. Only sticky sets
// both: root has to make the file, and nobody has to run the editor.
INSTANTIATE_TEST_SUITE_P(
    Files, Refused,
    ::testing::Values(
        Refusal{"not_png", "not a PNG file", false}, Refusal{"truncated", "truncated", false},
        Refusal{"no_end", "truncated", false}, Refusal{"corrupt", "corrupt PNG", false},
        Refusal{"too_wide", "101 x 1 pixels is larger than a glyph (at most 100 x 100)", false},
        Refusal{"too_tall", "3 x 101 pixels is larger than a glyph (at most 100 x 100)", false},
        Refusal{"directory", "is a directory", false}, Refusal{"fifo", "is a FIFO", false},
        Refusal{"socket", "is a socket", false}, Refusal{"device", "is a device", false},
        Refusal{"unreadable", "cannot be read: Permission denied", true},
        Refusal{"read_only", "is read-only", false}, Refusal{"folder_locked", "", true},
        Refusal{"in_locked_folder", "", true},
        Refusal{"dangling", "is a symbolic link to a file that does not exist", false},
        Refusal{"append_only", "is append-only (chattr +a), so no save can replace it", false,
                true},
        Refusal{"immutable", "is immutable (chattr +i), so no save can replace it", false, true},
        Refusal{"folder_append_only", "", false, true}, Refusal{"sticky", "", true, true},
        Refusal{"bind_mounted", "is a mount point, which a save cannot replace", false, true},
        Refusal{"new_in_proc", "takes no new file (No such file or directory)", false},
        Refusal{"new_in_sys", "takes no new file (Permission denied)", false},
        Refusal{"long_name",
                "has too long a name: 246 bytes at most here, to leave room for a rescue "
                "file's name",
                false},
        Refusal{"long_new_name",
                "has too long a name: 246 bytes at most here, to leave room for a rescue "
                "file's name",
                false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
