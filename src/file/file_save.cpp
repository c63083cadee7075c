// FILE on disk: the checks before a run, atomic saves, the rescue file and the signal save.
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/state.h"
#include "file/file.h"
#include "file/file_meta.h"
#include "file/file_write.h"
#include "host/escape.h"
#include "host/host.h"

constexpr size_t PNG_CAP = 1 << 16;  /* a 100 x 100 indexed PNG is under 12 KB */
constexpr off_t READ_CAP = 16 << 20; /* more than any glyph's PNG, metadata and all */

static std::string target;       /* the file a save renames onto: FILE, its link followed */
static std::string rescue[2];    /* FILE.save beside FILE, then in $TMPDIR: the first names */
static int rescue_places;        /* 1 when they are one folder */
static std::string kept_line[2]; /* the signal save's message for each, up to the name's end */
static std::string lost_line;    /* and for neither */
static mode_t mode;              /* FILE's permission bits, or a new file's */
static bool is_new;              /* FILE does not exist yet: the first save creates it */
static bool loaded;              /* FILE was read: its picture is in file_pixels */
static bool hooked;              /* the exit hooks are set */
static int status;               /* 1 once a save failed */
static std::vector<std::string> notes;   /* said on stderr when the screen is closed */
static std::vector<std::string> rescued; /* the rescue files failed saves wrote */
static uint8_t rescued_glyph[100][100];  /* what the newest of them holds */
static int rescued_background;

static uint8_t saved_glyph[100][100]; /* what FILE holds */
static int saved_background;
static uint8_t saved_colours[256][3]; /* and its palette */
static int saved_colours_n;

static void saved_palette() {
    std::memcpy(saved_colours, file_colours, sizeof saved_colours);
    saved_colours_n = file_colours_n;
}

static uint8_t encoded[2][PNG_CAP]; /* the signal save's PNG: one published, one being made */
static size_t encoded_size[2];
static uint8_t encoded_glyph[100][100]; /* the state the published PNG shows */
static int encoded_background = -1;
static volatile sig_atomic_t published = -1; /* its buffer, + 2 when it differs from FILE */
static volatile sig_atomic_t signal_saved;   /* the signal save ran */

static bool refuse(const std::string &why) {
    host_error(("tessaglyph: " + file_quoted(file_name) + ": " + why).c_str());
    return false;
}

static std::string folder_of(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
static std::string base_of(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
static std::string real_path(const std::string &path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}
static bool writable_folder(const std::string &dir) {
    return access(dir.c_str(), W_OK | X_OK) == 0;
}

// Every name a save may write, made now: the signal save cannot build strings.
static void prepare_paths() {
    const char *tmpdir = std::getenv("TMPDIR");
    std::string temp = tmpdir && *tmpdir ? tmpdir : "/tmp";
    rescue[0] = std::string(file_name) + ".save";
    rescue[1] = temp + "/" + base_of(file_name) + ".save";
    std::string here = real_path(folder_of(rescue[0]));
    rescue_places = !here.empty() && here == real_path(temp) ? 1 : 2; /* FILE in $TMPDIR */
    for (int i = 0; i < 2; i++) /* written by the handler, so escaped here; it ends the line */
        kept_line[i] = host_escaped("tessaglyph: stopped with unsaved changes; the glyph is "
                                    "kept in '" +
                                    rescue[i]);
    lost_line = "tessaglyph: stopped with unsaved changes, which could not be kept\n";
}

// A name every derived name fits: the rescue's beside FILE within the folder's name limit,
// the temporary file's and the rescue's within the longest path.
static bool names_fit(const std::string &dir) {
    long name_max = pathconf(dir.c_str(), _PC_NAME_MAX);
    if (name_max <= 0 || name_max > NAME_MAX) name_max = NAME_MAX;
    size_t longest = size_t(name_max) - RESCUE_SUFFIX;
    if (base_of(file_name).size() > longest)
        return refuse("has too long a name: " + std::to_string(longest) +
                      " bytes at most here, to leave room for a rescue file's name");
    if (std::strlen(file_name) + RESCUE_SUFFIX >= size_t(WRITE_PATH) ||
        target.size() + TEMP_NAME + 1 >= size_t(WRITE_PATH))
        return refuse("has too long a path to be saved safely");
    return true;
}

static bool open_new() {
    struct stat st;
    if (lstat(file_name, &st) == 0)
        return refuse("is a symbolic link to a file that does not exist");
    std::string base = base_of(file_name);
    if (base.empty() || base == "." || base == "..") return refuse("is not a file name");
    std::string dir = real_path(folder_of(file_name));
    if (dir.empty()) return refuse(std::string("cannot be created: ") + std::strerror(errno));
    if (!writable_folder(dir))
        return refuse("cannot be created: its folder " + file_quoted(dir.c_str()) +
                      " is not writable");
    std::string no = meta_open_new(dir); /* /proc, /sys: a folder that takes no file */
    if (!no.empty()) return refuse(no);
    target = (dir == "/" ? "" : dir) + "/" + base;
    if (!names_fit(folder_of(file_name))) return false;
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
    is_new = true;
    return true;
}

static const char *kind_of(mode_t m) {
    if (S_ISDIR(m)) return "is a directory";
    if (S_ISFIFO(m)) return "is a FIFO";
    if (S_ISSOCK(m)) return "is a socket";
    if (S_ISCHR(m) || S_ISBLK(m)) return "is a device";
    return "is not a regular file";
}

// Reads FILE whole; never opens what is not a regular file, so a FIFO cannot block.
static bool read_whole(std::vector<uint8_t> &data, struct stat &st) {
    int fd = open(file_name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return refuse(std::string("cannot be read: ") + std::strerror(errno));
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return refuse(kind_of(st.st_mode));
    }
    if (st.st_size > READ_CAP) {
        close(fd);
        return refuse("is too large to be a glyph (" + std::to_string(st.st_size) + " bytes)");
    }
    data.resize(size_t(st.st_size));
    size_t at = 0;
    while (at < data.size()) {
        ssize_t n = read(fd, data.data() + at, data.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int e = n < 0 ? errno : 0;
            close(fd);
            if (e) return refuse(std::string("cannot be read: ") + std::strerror(e));
            data.resize(at);
            break;
        }
        at += size_t(n);
    }
    close(fd);
    return true;
}

bool file_open() {
    struct stat st;
    file_screen_palette();
    if (!*file_name) return refuse("is not a file name");
    if (stat(file_name, &st) != 0) {
        if (errno != ENOENT) return refuse(std::strerror(errno));
        if (!open_new()) return false;
        prepare_paths();
        return true;
    }
    if (!S_ISREG(st.st_mode)) return refuse(kind_of(st.st_mode));
    std::vector<uint8_t> data;
    if (!read_whole(data, st)) return false;
    target = real_path(file_name);
    if (target.empty()) return refuse(std::strerror(errno));
    std::string never =
        meta_open(target, st, data.data(), data.size()); /* what no save could replace */
    if (!never.empty()) return refuse(never);
    if ((st.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0)
        return refuse("is read-only");
    std::string dir = folder_of(target);
    if (!writable_folder(dir))
        return refuse("cannot be saved: its folder " + file_quoted(dir.c_str()) +
                      " is not writable");
    never = meta_open_folder(target);
    if (!never.empty()) return refuse(never);
    if (!names_fit(folder_of(file_name))) return false;
    if (const char *why = file_read_png(data.data(), data.size())) return refuse(why);
    if (file_recoloured) file_original(data.data(), data.size());
    mode = st.st_mode & 07777;
    loaded = true;
    saved_palette(); /* before --palette changes it */
    prepare_paths();
    if (file_recoloured)
        host_error(("tessaglyph: " + file_quoted(file_name) + ": " +
                    std::to_string(file_recoloured) +
                    (file_recoloured == 1 ? " pixel" : " pixels") +
                    " took the nearest colour of the palette")
                       .c_str());
    return true;
}

// Stop signals and the grace alarm wait while a save writes, so none ends it half way;
// the mask is put back as it was (the run's ending keeps them held to its end).
static sigset_t hold_signals() {
    sigset_t s, old;
    sigemptyset(&s);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGALRM}) sigaddset(&s, sig);
    sigprocmask(SIG_BLOCK, &s, &old);
    return old;
}
static void release_signals(const sigset_t &old) {
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

static int rescue_held(int i, const uint8_t *buf, size_t n, std::string &written) {
    char name[WRITE_PATH];
    sigset_t old = hold_signals();
    int e = write_rescue(rescue[i].c_str(), buf, n, name);
    release_signals(old);
    written = name;
    return e;
}

static bool same_glyph(const uint8_t (*a)[100], int a_bg, const uint8_t (*b)[100], int b_bg) {
    if (a_bg != b_bg) return false;
    for (int x = 0; x < font_sizeX; x++)
        if (std::memcmp(a[x], b[x], size_t(font_sizeY)) != 0) return false;
    return true;
}

bool file_changed() {
    return !same_glyph(font_size, background_color, saved_glyph, saved_background) ||
           saved_colours_n != file_colours_n ||
           std::memcmp(saved_colours, file_colours, size_t(3 * file_colours_n)) != 0;
}

void file_ready() {
    if (!hooked) return;
    if (!file_changed()) { /* nothing unsaved: the signal save has nothing to write */
        if (published >= 0) published = published & 1;
        return;
    }
    int at = published & 1;
    if (published < 0 ||
        !same_glyph(font_size, background_color, encoded_glyph, encoded_background)) {
        at = published < 0 ? 0 : 1 - at; /* the buffer the signal save does not read */
        size_t n = file_write_png(encoded[at], PNG_CAP);
        if (!n) return;
        encoded_size[at] = n;
        std::memcpy(encoded_glyph, font_size, sizeof encoded_glyph);
        encoded_background = background_color;
    }
    std::atomic_signal_fence(std::memory_order_release); /* the PNG and its size first */
    published = at | 2; /* one store: the handler sees the old PNG or the new one, whole */
}

// Async-signal-safe: the published PNG in a new rescue file, said on stderr.
void file_signal_save() {
    sig_atomic_t p = published;
    std::atomic_signal_fence(std::memory_order_acquire);
    if (signal_saved || p < 0 || !(p & 2)) return;
    signal_saved = 1;
    const uint8_t *buf = encoded[p & 1];
    size_t n = encoded_size[p & 1];
    char written[WRITE_PATH];
    for (int i = 0; i < rescue_places; i++)
        if (write_rescue(rescue[i].c_str(), buf, n, written) == 0) {
            const char *suffix = written + rescue[i].size(); /* "" or ".N" */
            size_t len = 0;
            while (suffix[len]) len++;
            (void)!write(STDERR_FILENO, kept_line[i].data(), kept_line[i].size());
            (void)!write(STDERR_FILENO, suffix, len);
            (void)!write(STDERR_FILENO, "'\n", 2);
            return;
        }
    (void)!write(STDERR_FILENO, lost_line.data(), lost_line.size());
}

// The PNG of the glyph as it is now: the signal save's when it shows it (it needs no memory
// to make), else made in buf; its length in n, 0 if it could not be made.
static const uint8_t *current_png(uint8_t *buf, size_t &n) {
    sig_atomic_t p = published;
    if (p >= 0 && same_glyph(font_size, background_color, encoded_glyph, encoded_background)) {
        n = encoded_size[p & 1];
        return encoded[p & 1];
    }
    n = file_write_png(buf, PNG_CAP);
    return buf;
}

static bool there(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The rescue files of earlier failed saves that are still there.
static void forget_gone_rescues() {
    std::vector<std::string> kept;
    for (const std::string &r : rescued)
        if (there(r)) kept.push_back(r);
    rescued = kept;
}

// The rescue files of earlier failed saves, as the older copies they now are.
static void say_older(const std::string &lead, size_t count) {
    for (size_t i = 0; i < count; i++)
        notes.push_back("tessaglyph: " + lead + file_quoted(rescued[i].c_str()) +
                        " holds an older copy, kept when an earlier save failed");
}

// The glyph in a new rescue file, after what went wrong: says where, or that it is lost.
// The newest failure is the one said; the rescue files before it hold older glyphs.
// A glyph already in the newest rescue file is not written again while that file is there.
static void keep_rescue(const std::string &what, const uint8_t *buf, size_t n) {
    status = 1;
    notes.clear();
    bool held = !rescued.empty() && there(rescued.back()) &&
                same_glyph(font_size, background_color, rescued_glyph, rescued_background);
    forget_gone_rescues();
    if (held) {
        notes.push_back("tessaglyph: " + what + "; the glyph is kept in " +
                        file_quoted(rescued.back().c_str()));
        return say_older("", rescued.size() - 1);
    }
    std::string errors, written;
    for (int i = 0; i < rescue_places; i++) {
        int e = rescue_held(i, buf, n, written);
        if (!e) {
            notes.push_back("tessaglyph: " + what + "; the glyph is kept in " +
                            file_quoted(written.c_str()));
            say_older("", rescued.size());
            rescued.push_back(written);
            std::memcpy(rescued_glyph, font_size, sizeof rescued_glyph);
            rescued_background = background_color;
            return;
        }
        errors += (i ? ", nor in " : "; it could not be kept in ") +
                  file_quoted(rescue[i].c_str()) + " (" + std::strerror(e) + ")";
    }
    notes.push_back("tessaglyph: " + what + errors);
    say_older("", rescued.size());
}

// A save that worked after one that failed (Ctrl+S, then q): FILE holds everything, so
// the run has not failed, and a rescue file left earlier holds only an older glyph.
static void supersede_failures(const std::string &name) {
    if (!status) return;
    status = 0;
    notes.clear();
    forget_gone_rescues();
    say_older(name + " is saved; ", rescued.size());
}

// Said when the run ends (last: q or the close button) that FILE went away, with nothing to save.
static void unchanged(bool last) {
    if (last && meta_check(target, false) == META_GONE)
        notes.push_back("tessaglyph: " + file_quoted(file_name) +
                        " was deleted during the run; nothing was written, as the glyph was "
                        "not changed");
}

static bool save(bool last) {
    if (!is_new && !file_changed()) return unchanged(last), true;
    static uint8_t made[PNG_CAP];
    size_t n = 0;
    const uint8_t *buf = current_png(made, n);
    std::string name = file_quoted(file_name);
    if (!n) {
        status = 1;
        notes.clear();
        forget_gone_rescues();
        notes.push_back("tessaglyph: cannot save " + name + ": the PNG could not be made");
        say_older("", rescued.size());
        return false;
    }
    /* FILE as opened or last saved: another program's glyph is never written over */
    int was = meta_check(target, is_new);
    if (was == META_CHANGED) {
        keep_rescue(name + (is_new ? " was made" : " was changed") +
                        " by another program during the run, so it is left as it is",
                    buf, n);
        return false;
    }
    /* a FILE that took other colours: its original kept beside it before it is replaced */
    std::string kept, unkept = is_new ? "" : file_keep_original(target, kept);
    if (!unkept.empty()) {
        keep_rescue("cannot save " + name + ": " + unkept, buf, n);
        return false;
    }
    /* held until the signal save knows FILE holds the glyph, so a stop signal that came
       meanwhile writes no rescue file for what was just saved */
    sigset_t old = hold_signals();
    /* what FILE has kept on the new file; FILE written in place where a rename cannot keep
       it; a FILE deleted during the run made again with what it had, as far as it goes */
    static const write_keep keep_all = {meta_apply, meta_kept, meta_write_in_place, meta_touched},
                            keep_try = {meta_apply, nullptr, nullptr, nullptr};
    const write_keep *keep = is_new ? nullptr : was == META_GONE ? &keep_try : &keep_all;
    int e = write_replace(target.c_str(), buf, n, mode, uid_t(-1), gid_t(-1), keep);
    std::string lost = e ? "" : meta_saved(target, is_new, buf, n);
    if (!e) {
        std::memcpy(saved_glyph, font_size, sizeof saved_glyph);
        saved_background = background_color;
        saved_palette();
        is_new = false;
        file_ready();
    }
    release_signals(old);
    if (e) {
        keep_rescue("cannot save " + name + ": " + std::strerror(e), buf, n);
        if (!kept.empty()) notes.push_back(kept); /* said once: the next save keeps none */
        return false;
    }
    supersede_failures(name);
    if (!kept.empty()) notes.push_back(kept);
    if (was == META_GONE)
        notes.push_back("tessaglyph: " + name + " was deleted during the run; it is made again");
    if (!lost.empty())
        notes.push_back("tessaglyph: " + name + " is saved, but " + lost + " could not be kept");
    return true;
}

void file_save_key() {
    if (hooked) save(false);
}

// How a run ends from inside the host: the close button (0) saves as q does; a stop signal
// leaves FILE as it was and keeps unsaved changes in a rescue file; any other end too.
static int at_exit(int how) {
    if (how == 0) {
        save(true);
        how = status;
    } else if (how == 128 + SIGINT || how == 128 + SIGTERM || how == 128 + SIGHUP) {
        file_ready();
        sigset_t old = hold_signals();
        file_signal_save();
        release_signals(old);
    } else if (file_changed()) {
        static uint8_t made[PNG_CAP];
        size_t n = 0;
        const uint8_t *buf = current_png(made, n);
        if (n) keep_rescue("the run ended before " + file_quoted(file_name) + " was saved", buf, n);
    }
    file_report();
    return how;
}

void file_begin() {
    if (!file_name) return;
    std::memcpy(saved_glyph, font_size, sizeof saved_glyph);
    saved_background = background_color;
    if (!loaded) saved_palette(); /* a new FILE: is_new saves it whatever its colours */
    hooked = true;
    /* past the file size limit (ulimit -f) a write fails with EFBIG, so the save reports it
       and keeps the glyph elsewhere, instead of the signal ending the run half way */
    signal(SIGXFSZ, SIG_IGN);
    undo_start();
    host_at_exit = at_exit;
    host_at_signal = file_signal_save;
}

int file_quit() {
    if (hooked) save(true); /* the screen already closed: its descriptors are free */
    return status;
}

void file_report() {
    for (const std::string &n : notes) host_error(n.c_str());
    notes.clear();
}

bool file_loaded() {
    return loaded;
}

void file_reset() {
    file_name = nullptr;
    file_size_x = file_size_y = 0;
    file_palette_name = nullptr;
    file_original_reset();
    loaded = is_new = hooked = false;
    meta_reset();
    file_own_colours = false;
    status = 0;
    notes.clear();
    rescued.clear();
    encoded_background = -1;
    published = -1;
    signal_saved = 0;
    host_at_exit = nullptr;
    host_at_signal = nullptr;
    undo_reset();
}
