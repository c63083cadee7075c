// The Debian package as a user gets it: its fields and files, lintian's verdict, the desktop
// entry and manual page as their checkers and man see them, the icons against the icon's
// pinned picture, and the unpacked program run in a private X server.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

#include "../e2e/harness.h"
#include "../e2e/icon_golden.h"

// After gtest, whose names Xlib's macros (None, Bool, Status) would otherwise replace.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;

namespace {

constexpr int TOOL_MS = 60000; /* lintian reads the whole package */

// A file that cannot be opened reads as "", so a missing file shows up in the callers as content
// that differs, not as an error of its own.
std::string read_file(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Only position 0 of each line is tried against the prefix. Matches keep their order and each ends
// in a newline, even a last line that had none; no match gives "".
std::string lines_starting(const std::string &text, const std::string &prefix) {
    std::string found, line;
    std::istringstream in(text);
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) found += line + "\n";
    return found;
}

// The value of KEY=value in the desktop entry's text, or "(missing)".
std::string entry_value(const std::string &entry, const std::string &key) {
    // The "=" belongs to the prefix, so the key Icon does not pick up a longer key that merely
    // begins with it. Where a key stands twice, the first line wins.
    std::string line = lines_starting(entry, key + "=");
    if (line.empty()) return "(missing)";
    // For "Icon=tessaglyph\n" the value starts at 5 and the newline is at 15, so 15 - 4 - 1 = 10
    // characters are taken.
    return line.substr(key.size() + 1, line.find('\n') - key.size() - 1);
}

// The package in the build folder, unpacked once into a temporary root for all the tests.
class Package : public ::testing::Test {
  protected:
    // Shared by all the tests, which read from one unpacked tree. An empty deb means that the
    // folder did not hold exactly one package; an empty root means that no temporary folder was
    // made.
    static inline fs::path deb, root;

    // Runs once, before the first test. When it finds no single package or gets no folder it
    // returns quietly and leaves the paths empty; SetUp then turns that into a failure of each
    // test.
    static void SetUpTestSuite() {
        std::vector<fs::path> found;
        std::error_code ec;
        // With the error code, a build folder that does not exist gives an empty loop instead of
        // an exception, and found stays empty.
        for (const auto &e : fs::directory_iterator(TG_DEB_DIR, ec))
            if (e.path().filename().string().rfind("tessaglyph_", 0) == 0 &&
                e.path().extension() == ".deb")
                found.push_back(e.path());
        // Two packages, say of two versions, are refused like none at all: nothing here could tell
        // which of them to test.
        if (found.size() != 1) return;
        deb = found[0];
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmp[] = "/tmp/tg_deb_XXXXXX";
        if (!mkdtemp(tmp)) return;
        // Set before the unpacking, so that TearDownTestSuite also removes the remains of an
        // unpacking that failed halfway.
        root = tmp;
        Ran r = run({"dpkg-deb", "-x", deb.string(), root.string()}, clean_env(), TOOL_MS);
        if (!r.ok()) ADD_FAILURE() << "dpkg-deb -x: " << r.err;
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        // The suite may have stopped before it had a root. Errors of the removal go into ec and
        // are dropped, so they cannot fail tests that have already run.
        if (!root.empty()) fs::remove_all(root, ec);
    }
    void SetUp() override {
        // The tools are looked for before the package: on a machine without them the answer is
        // "cannot run", not a complaint about a package that could not have been made there. The
        // list is split at white space.
        std::istringstream tools(TG_DEB_TOOLS); /* as the deb_build test looks for them */
        for (std::string tool; tools >> tool;)
            if (!on_path(tool)) E2E_CANNOT_RUN("no Debian package tools here (no " + tool + ")");
        ASSERT_FALSE(deb.empty()) << "no single tessaglyph_*.deb in " << TG_DEB_DIR
                                  << " (the deb_build test makes it)";
        ASSERT_FALSE(root.empty()) << "could not make a temporary root";
    }

    // The value comes back as dpkg-deb prints it, with its final newline, which is why the callers
    // compare with "\n" at the end. A failed call is recorded but does not stop the test.
    static std::string field(const std::string &name) {
        Ran r = run({"dpkg-deb", "-f", deb.string(), name}, clean_env(), TOOL_MS);
        EXPECT_TRUE(r.ok()) << "dpkg-deb -f " << name << ": " << r.err;
        return r.out;
    }
};

TEST_F(Package, ControlFieldsNameTheVersionTheDescriptionAndComputedDepends) {
    EXPECT_EQ(field("Package"), "tessaglyph\n");
    // The newline is joined to TG_VERSION by the compiler, so the macro must be a string literal.
    EXPECT_EQ(field("Version"), TG_VERSION "\n");
    EXPECT_EQ(field("Section"), "graphics\n");
    std::string description = field("Description");
    // One newline ends the synopsis, so three ask for at least two lines of extended description
    // below it.
    EXPECT_GE(std::count(description.begin(), description.end(), '\n'), 3)
        << "a synopsis and an extended description: " << description;
    // dpkg-shlibdeps gives each library the version the program needs at least.
    std::string depends = field("Depends");
    // These are searched as substrings. An entry that stops at "(>= " accepts whatever version
    // follows, one with a number pins it, and a bare name passes with or without a version.
    for (const char *lib :
         {"libc6 (>= ", "libstdc++6 (>= ", "libx11-6", "libxext6",
          "libpng16-16 (>= ", "libwayland-client0 (>= 1.20.0)", "libxkbcommon0 (>= 0.5.0)"})
        EXPECT_NE(depends.find(lib), std::string::npos) << lib << " not in: " << depends;
    EXPECT_EQ(field("Recommends"), "libdecor-0-0\n") << "the Wayland window's frame, where needed";
    // libSDL2, loaded at run time, is given by hand: as a whole entry of the list, with the
    // oldest version that has every function the SDL room calls.
    std::vector<std::string> entries;
    // The final newline is cut off first; otherwise it would stick to the last entry and make the
    // whole-entry comparison below fail for it.
    std::istringstream list(depends.substr(0, depends.find('\n')));
    // Splitting "a, b" at the comma gives "a" and " b"; the leading blank is then dropped, so that
    // entries compare equal wherever they stand in the list.
    for (std::string e; std::getline(list, e, ',');)
        entries.push_back(e.substr(e.find_first_not_of(' ')));
    EXPECT_NE(std::find(entries.begin(), entries.end(), "libsdl2-2.0-0 (>= 2.0.12)"), entries.end())
        << "no entry \"libsdl2-2.0-0 (>= 2.0.12)\" in: " << depends;
    // The changelog and the manual page carry the version too, written by hand.
    Ran log = run({"zcat", (root / "usr/share/doc/tessaglyph/changelog.gz").string()}, clean_env(),
                  TOOL_MS);
    EXPECT_EQ(log.out.substr(0, log.out.find('\n')),
              "tessaglyph (" TG_VERSION ") unstable; urgency=medium");
    Ran page =
        run({"zcat", (root / "usr/share/man/man1/tessaglyph.1.gz").string()}, clean_env(), TOOL_MS);
    EXPECT_NE(page.out.find("\"Tessaglyph " TG_VERSION "\""), std::string::npos)
        << "the manual's .TH line";
}

TEST_F(Package, InstallsTheProgramManualDesktopEntryIconsAndDocuments) {
    // The ELF mark is written as two literals because a hex escape takes every hex digit that
    // follows: in one piece, the E would be read as part of \x7f. The P of PNG is no hex digit and
    // needs no such split.
    static const struct {
        const char *path;
        const char *starts; /* the file's first bytes, or "" */
    } files[] = {
        {"usr/bin/tessaglyph", "\x7f"
                               "ELF"},
        {"usr/share/man/man1/tessaglyph.1.gz", "\x1f\x8b"},
        {"usr/share/applications/tessaglyph.desktop", "[Desktop Entry]\n"},
        {"usr/share/icons/hicolor/scalable/apps/tessaglyph.svg", "<svg "},
        {"usr/share/icons/hicolor/32x32/apps/tessaglyph.png", "\x89PNG"},
        {"usr/share/icons/hicolor/64x64/apps/tessaglyph.png", "\x89PNG"},
        {"usr/share/icons/hicolor/128x128/apps/tessaglyph.png", "\x89PNG"},
        {"usr/share/doc/tessaglyph/copyright", "Format: "},
        {"usr/share/doc/tessaglyph/changelog.gz", "\x1f\x8b"},
    };
    for (const auto &f : files) {
        std::string bytes = read_file(root / f.path);
        // A missing file reads as "" and so fails here too, since every prefix in the table has at
        // least one byte.
        EXPECT_EQ(bytes.substr(0, std::strlen(f.starts)), f.starts) << f.path;
    }
    auto perms = fs::status(root / "usr/bin/tessaglyph").permissions();
    EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none) << "the program is executable";
    // gzip -n: no file name and no time stamp in the header (bytes 3 to 7).
    for (const char *gz :
         {"usr/share/man/man1/tessaglyph.1.gz", "usr/share/doc/tessaglyph/changelog.gz"}) {
        std::string head = read_file(root / gz).substr(0, 8);
        ASSERT_EQ(head.size(), 8u) << gz;
        // Byte 3 holds the header's flags, among them the one for a stored name, and bytes 4 to 7
        // the time. The expected string is built by count, because a literal of NULs would end at
        // its first.
        EXPECT_EQ(head.substr(3, 5), std::string(5, '\0')) << gz << ": name or time stamp kept";
    }
}

TEST_F(Package, LintianFindsNoErrorOrWarning) {
    Ran r = run({"lintian", "--fail-on", "error,warning", deb.string()}, clean_env(), TOOL_MS);
    EXPECT_TRUE(r.ok()) << "lintian: " << r.out << r.err;
    // Beside the exit status this looks at the printed tags themselves, so that a failure lists
    // just the errors and warnings.
    EXPECT_EQ(lines_starting(r.out, "E: ") + lines_starting(r.out, "W: "), "");
}

TEST_F(Package, DesktopEntryIsValidAndStartsTheProgramInATerminal) {
    fs::path file = root / "usr/share/applications/tessaglyph.desktop";
    Ran r = run({"desktop-file-validate", file.string()}, clean_env(), TOOL_MS);
    // Silence is asked for as well as status 0, so a remark that leaves the status at 0 still
    // fails the test.
    EXPECT_TRUE(r.ok() && r.out.empty() && r.err.empty()) << r.out << r.err;
    std::string entry = read_file(file);
    EXPECT_EQ(entry_value(entry, "Exec"), "tessaglyph %f") << "a file opened with it";
    EXPECT_EQ(entry.find("MimeType"), std::string::npos) << "most PNGs are no glyphs";
    EXPECT_EQ(entry_value(entry, "Icon"), "tessaglyph");
    EXPECT_EQ(entry_value(entry, "Terminal"), "true") << "the size prompt needs a terminal";
    EXPECT_EQ(entry_value(entry, "Categories"), "Graphics;2DGraphics;RasterGraphics;");
    EXPECT_EQ(entry_value(entry, "StartupWMClass"), "Tessaglyph");
}

TEST_F(Package, ManualPageIsCleanAndRendersEverySection) {
    fs::path page = root / "usr/share/man/man1/tessaglyph.1.gz";
    Ran lint = run({"mandoc", "-Tlint", page.string()}, clean_env(), TOOL_MS);
    EXPECT_TRUE(lint.ok() && lint.out.empty()) << "mandoc -Tlint: " << lint.out << lint.err;

    // The fixed width settles where lines break: a phrase searched for below is found only if it
    // stands on one line. With cat as the pager, man prints and ends instead of waiting for a key.
    Env env = with(with(with(clean_env(), "MANWIDTH=80"), "MANPAGER=cat"), "LC_ALL=C.UTF-8");
    Ran man = run({"man", "--warnings", "-l", page.string()}, env, TOOL_MS);
    ASSERT_TRUE(man.ok()) << "man -l: " << man.err;
    EXPECT_EQ(man.err, "") << "man's warnings";
    for (const char *text : {"NAME",
                             "tessaglyph - editor for one colour bitmap glyph",
                             "SYNOPSIS",
                             "DESCRIPTION",
                             "Font Size X(1 - 100) =",
                             "EXIT STATUS",
                             "130",
                             "143",
                             "255",
                             "ENVIRONMENT",
                             "DISPLAY",
                             "WAYLAND_DISPLAY",
                             "FILES",
                             "reads no file and writes none",
                             "does not list this key",
                             "OPTIONS",
                             "--size=WxH",
                             "Ctrl+S",
                             "FILE.save",
                             "status 2"})
        EXPECT_NE(man.out.find(text), std::string::npos) << "\"" << text << "\" not shown";
}

// An icon file's pixels as ImageMagick reads them: blocks of size / 32 pixels of one colour
// each, which make the pinned picture.
std::string icon_mismatch(const std::string &rgba, int size) {
    // Checked first because at() reads without a bound of its own. At 32px this asks for 32 * 32 *
    // 4 = 4096 bytes.
    if (rgba.size() != size_t(size) * size * 4)
        return std::to_string(rgba.size()) + " bytes of RGBA for " + std::to_string(size) + "px";
    // Packs the bytes R, G, B, A into one number with alpha on top: 7D 7D FF FF becomes
    // 0xFF7D7DFF. The cast to unsigned bytes keeps values above 127 from turning negative.
    auto at = [&](int x, int y) {
        const auto *q = reinterpret_cast<const uint8_t *>(rgba.data()) + 4 * (y * size + x);
        return uint32_t(q[3]) << 24 | q[0] << 16 | q[1] << 8 | q[2];
    };
    int scale = size / ICON_PIXELS, blurred = 0;
    std::vector<uint32_t> picture;
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            // Each pixel is held against the top left one of its block. At 128px the scale is 4,
            // so (6, 9) is compared with (4, 8).
            blurred += at(x, y) != at(x / scale * scale, y / scale * scale);
            if (x % scale == 0 && y % scale == 0) picture.push_back(at(x, y));
        }
    // One sample stands for its block only if the whole block has that colour, so this comes
    // before the comparison with the picture.
    if (blurred) return std::to_string(blurred) + " pixels unlike the rest of their block";
    return icon_unlike_the_picture(picture);
}

TEST_F(Package, IconsShowTheIconsPicture) {
    fs::path icons = root / "usr/share/icons/hicolor";
    // Inside the temporary root, so it goes away with it; both sizes of the SVG are drawn into
    // this same file.
    fs::path tmp = root / "svg.png";
    for (int size : {32, 64, 128}) {
        std::string s = std::to_string(size);
        fs::path png = icons / (s + "x" + s) / "apps/tessaglyph.png";
        // "rgba:-" sends bare pixels to standard output with no header, which lets icon_mismatch
        // check the exact byte count.
        Ran r = run({"convert", png.string(), "rgba:-"}, clean_env(), TOOL_MS);
        ASSERT_TRUE(r.ok()) << "convert: " << r.err;
        EXPECT_EQ(icon_mismatch(r.out, size), "") << png;
    }
    // The SVG as the desktop's own renderer (librsvg) draws it, at two sizes.
    for (int size : {32, 128}) {
        std::string s = std::to_string(size);
        Ran svg = run({"rsvg-convert", "-w", s, "-h", s, "-o", tmp.string(),
                       (icons / "scalable/apps/tessaglyph.svg").string()},
                      clean_env(), TOOL_MS);
        // Must stop the test: after a failed second drawing, the file would still hold the 32px
        // picture of the first.
        ASSERT_TRUE(svg.ok()) << "rsvg-convert: " << svg.err;
        Ran r = run({"convert", tmp.string(), "rgba:-"}, clean_env(), TOOL_MS);
        ASSERT_TRUE(r.ok()) << "convert: " << r.err;
        EXPECT_EQ(icon_mismatch(r.out, size), "") << "the SVG at " << size << "px";
    }
}

// The unpacked program, end to end: its window opens with the class the desktop entry
// names, takes a key, and q ends it with status 0.
TEST_F(Package, UnpackedProgramOpensItsWindowTakesAKeyAndQuits) {
    Xvfb x;
    if (!x.start("1024x768x24")) E2E_CANNOT_RUN("no X server: " + x.why());
    Env env = x.env();
    // Declared after the X server and therefore destroyed before it, on every way out of the test.
    Child editor;
    ASSERT_TRUE(editor.start({(root / "usr/bin/tessaglyph").string()}, env, SIGKILL))
        << editor.error();
    // Answers the size prompt on standard input, ahead of the wait for the window.
    ASSERT_TRUE(editor.write("8 8\n"));
    std::string why;
    std::string win = find_window(env, editor, 20000, why);
    ASSERT_FALSE(win.empty()) << why;

    Display *d = XOpenDisplay(x.display().c_str());
    ASSERT_NE(d, nullptr);
    XClassHint hint{};
    // Base 0 lets stoul take the window's number in decimal or, with 0x, in hexadecimal.
    ASSERT_TRUE(XGetClassHint(d, Window(std::stoul(win, nullptr, 0)), &hint));
    // Copied into strings here because Xlib's own buffers are freed on the next line.
    std::string name = hint.res_name, cls = hint.res_class;
    XFree(hint.res_name), XFree(hint.res_class), XCloseDisplay(d);
    EXPECT_EQ(name, "tessaglyph");
    EXPECT_EQ(cls, "Tessaglyph") << "the desktop entry's StartupWMClass";

    ASSERT_TRUE(focus_window(env, win, why)) << why;
    const Rgb mark{125, 125, 255}, black{0, 0, 0};
    // Looks again every 20 ms for up to 5 s, as the program draws in its own time. Cells are 4
    // pixels apart: for cx = 0 the pixel at x = 131 must have the mark and 135 be black, for cx =
    // 1 the other way round. Asking for both proves that the mark moved and left nothing behind.
    // Since the other cell is 1 - cx, cx can only be 0 or 1.
    auto cursor_at = [&](int cx) {
        Shot s;
        for (long end = now_ms() + 5000; now_ms() < end; sleep_ms(20))
            if (grab_window(env, win, s, why) && s.at(131 + 4 * cx, 1) == mark &&
                s.at(131 + 4 * (1 - cx), 1) == black)
                return true;
        return false;
    };
    EXPECT_TRUE(cursor_at(0)) << "the cursor mark on the first cell " << why;
    ASSERT_TRUE(send_keys(env, {"6"}, why)) << why;
    EXPECT_TRUE(cursor_at(1)) << "6 moves the cursor mark one cell right " << why;
    ASSERT_TRUE(send_keys(env, {"q"}, why)) << why;
    // Fatal, because the exit status below means something only once the program has ended.
    ASSERT_TRUE(editor.wait(10000)) << "q did not end the program";
    EXPECT_TRUE(editor.exited_with(0)) << editor.how_it_ended() << "; stderr: " << editor.err();
}

} // namespace
