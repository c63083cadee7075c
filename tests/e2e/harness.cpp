// The end-to-end harness: child processes, a private Xvfb, keys through XTEST, window grabs.
#include "harness.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

// CI unset, empty, "0" or "false" in any letter case means no; any other text, such as "1" or
// "true", means yes.
bool under_ci() {
    const char *ci = std::getenv("CI");
    return ci && *ci && std::strcmp(ci, "0") != 0 && strcasecmp(ci, "false") != 0;
}

Env clean_env() {
    // Each name ends in '=' and is matched from the start of the entry, so "DISPLAY=" does not
    // take WAYLAND_DISPLAY with it. An inherited LSAN_OPTIONS goes too, leaving the one pushed
    // below as the only one.
    static const char *const dropped[] = {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=",
                                          "SDL_FRAMEBUFFER_ACCELERATION=", "LSAN_OPTIONS="};
    Env env;
    for (char **e = environ; *e; e++) {
        bool keep = true;
        for (const char *d : dropped) keep = keep && std::strncmp(*e, d, std::strlen(d)) != 0;
        if (keep) env.push_back(*e);
    }
    /* SDL 2.26 leaves D-Bus allocations behind at exit; nothing of ours */
    env.push_back(std::string("LSAN_OPTIONS=suppressions=") + TG_LSAN_SUPP +
                  ":print_suppressions=0");
    return env;
}

// Replaces or adds one NAME=value in a copy of the environment. The entry must contain '=':
// without it the name would be empty and match every entry.
Env with(Env env, const std::string &entry) {
    std::string name = entry.substr(0, entry.find('=') + 1);
    std::erase_if(env, [&](const std::string &e) { return e.compare(0, name.size(), name) == 0; });
    env.push_back(entry);
    return env;
}

// Deadlines here are now_ms() plus a limit; the monotonic clock keeps them right when the wall
// clock is set.
long now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

void sleep_ms(int ms) {
    timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    // An interrupted nanosleep stores the time left back in t, so each retry sleeps only for the
    // remainder.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

bool on_path(const std::string &program) {
    const char *path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    // For "/usr/bin:/bin" the first pass takes characters 0 to 7 and the second starts at 9; the
    // end, 13, then puts a at 14 and stops the loop.
    for (size_t a = 0; a <= dirs.size();) {
        size_t b = dirs.find(':', a);
        if (b == std::string::npos) b = dirs.size();
        std::string file = dirs.substr(a, b - a) + "/" + program;
        if (access(file.c_str(), X_OK) == 0) return true;
        a = b + 1;
    }
    return false;
}

// In the forked child, before exec: only async-signal-safe calls.
[[noreturn]] static void exec_child(char *const argv[], char *const envp[], const int fds[3],
                                    int fd3, int report, pid_t parent, int death_signal) {
    // The kernel sends this signal to the child when its parent dies, so a crashed test leaves no
    // server running. The setting survives exec.
    prctl(PR_SET_PDEATHSIG, death_signal);
    if (getppid() != parent) _exit(127); /* the test died before prctl */
    // The copies made by dup2 stay open across exec while the close-on-exec originals vanish. The
    // standard streams go first because one of the pipe ends may itself sit on descriptor 3, which
    // the next line overwrites.
    for (int i = 0; i < 3; i++) dup2(fds[i], i);
    if (fd3 >= 0) dup2(fd3, 3);
    /* signals as a fresh program gets them, whatever the test runner set */
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    // Ignored signals stay ignored across exec, and start() ignores SIGPIPE in the parent. The
    // calls for SIGKILL and SIGSTOP fail, which does no harm.
    for (int sig = 1; sig < NSIG; sig++) sigaction(sig, &dfl, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvpe(argv[0], argv, envp);
    // Reached only if exec failed. The errno goes up the report pipe, where start() is waiting for
    // it.
    int e = errno;
    (void)!::write(report, &e, sizeof e);
    // Not exit(), which would run the parent's exit handlers and flush its copied stdio buffers a
    // second time.
    _exit(127);
}

// Close-on-exec is set as the pipe is made, so a child started later does not inherit an end and
// hold the pipe open after its owner is done.
static bool cloexec_pipe(int p[2]) {
    return pipe2(p, O_CLOEXEC) == 0;
}

// Returns true only once the program has really been executed; a missing program is reported here
// and not as an early exit. The argv must name at least the program.
bool Child::start(const std::vector<std::string> &argv, const Env &env, int death_signal, int fd3) {
    signal(SIGPIPE, SIG_IGN); /* a child gone before we wrote to it is an error, not our death */
    // Built before the fork because the child must not allocate. The pointers lead into argv and
    // env, which outlive the call.
    std::vector<char *> args, envs;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const auto &e : env) envs.push_back(const_cast<char *>(e.c_str()));
    envs.push_back(nullptr);
    int in[2], out[2], err[2], report[2];
    if (!cloexec_pipe(in) || !cloexec_pipe(out) || !cloexec_pipe(err) || !cloexec_pipe(report)) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    if (nonblocking_stdin_) fcntl(in[0], F_SETFL, O_NONBLOCK); /* the child's side only */
    // Taken before the fork, for the child to compare with getppid().
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        int fds[3] = {in[0], out[1], err[1]};
        exec_child(args.data(), envs.data(), fds, fd3, report[1], parent, death_signal);
    }
    // The parent must drop its copies of the child's ends, or the reads on stdout, stderr and the
    // report pipe would never see end of file.
    for (int fd : {in[0], out[1], err[1], report[1]}) close(fd);
    in_ = in[1], out_fd_ = out[0], err_fd_ = err[0];
    fcntl(out_fd_, F_SETFL, O_NONBLOCK);
    fcntl(err_fd_, F_SETFL, O_NONBLOCK);
    if (pid < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        close(report[0]);
        close_fds();
        return false;
    }
    pid_ = pid;
    ended_ = false;
    int e = 0;
    ssize_t n;
    // A successful exec closes the report pipe and the read gives 0; a failed one delivers the
    // errno and the read gives its size.
    while ((n = read(report[0], &e, sizeof e)) < 0 && errno == EINTR) {
    }
    close(report[0]);
    if (n > 0) {
        error_ = "cannot run " + argv[0] + ": " + std::strerror(e);
        // The child is already exiting with 127; this reaps it and closes our pipe ends.
        kill_now();
        return false;
    }
    return true;
}

// Blocks until the child has taken everything, carrying on after partial writes. A child that has
// closed its input makes it return false, since SIGPIPE is ignored.
bool Child::write(const std::string &s) {
    size_t done = 0;
    while (in_ >= 0 && done < s.size()) {
        ssize_t n = ::write(in_, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return done == s.size();
}

void Child::close_stdin() {
    if (in_ >= 0) close(in_);
    in_ = -1;
}

void Child::close_fds() {
    close_stdin();
    for (int *fd : {&out_fd_, &err_fd_})
        if (*fd >= 0) close(*fd), *fd = -1;
}

// Collects stdout and stderr for the whole of ms, returning early only when both are closed or
// poll fails. With 0 it takes what is ready now and does not wait.
void Child::drain(int ms) {
    long end = now_ms() + ms;
    for (;;) {
        // poll skips negative descriptors, so a stream that has been closed simply drops out.
        pollfd p[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
        if (out_fd_ < 0 && err_fd_ < 0) return;
        long left = end - now_ms();
        int r = poll(p, 2, left > 0 ? int(left) : 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return;
        std::string *into[2] = {&out_, &err_};
        int *fds[2] = {&out_fd_, &err_fd_};
        for (int i = 0; i < 2; i++) {
            // A writer that has gone may show as a hangup without POLLIN; the read then returns 0
            // and the stream is closed below.
            if (*fds[i] < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            ssize_t n = read(*fds[i], buf, sizeof buf);
            if (n > 0) into[i]->append(buf, size_t(n));
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                close(*fds[i]), *fds[i] = -1;
        }
    }
}

// Waits until the output collected so far ends in text. For "? ", the output "Size? " matches but
// "Size? 5" does not, so nothing may follow the awaited text. Gives up early once both streams are
// closed.
bool Child::wait_output(const std::string &text, int ms) {
    long end = now_ms() + ms;
    auto there = [&] {
        return out_.size() >= text.size() &&
               out_.compare(out_.size() - text.size(), text.size(), text) == 0;
    };
    while (!there()) {
        long left = end - now_ms();
        if (left <= 0 || (out_fd_ < 0 && err_fd_ < 0)) return false;
        // Short slices, because drain() does not return when data arrives but uses up its time.
        drain(left < 10 ? int(left) : 10);
    }
    return true;
}

bool Child::reap() {
    // Once reaped, the pid may belong to another process, so waitpid is not called for it again.
    if (pid_ <= 0 || ended_) return ended_;
    int st;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) ended_ = true, status_ = st;
    return ended_;
}

// Keeps draining while it waits: a child blocked on a full pipe would never exit. A child that was
// never started counts as ended.
bool Child::wait(int ms) {
    if (pid_ <= 0) return true;
    long end = now_ms() + ms;
    while (!reap()) {
        long left = end - now_ms();
        if (left <= 0) return false;
        drain(left < 10 ? int(left) : 10);
        // With both streams closed drain() returns at once, and without this sleep the loop would
        // spin.
        if (out_fd_ < 0 && err_fd_ < 0) sleep_ms(left < 5 ? int(left) : 5);
    }
    drain(200); /* what is still in the pipes; a leftover grandchild may hold them open */
    return true;
}

// True if the child had ended already or ended within ms of the signal; false if it took SIGKILL.
bool Child::terminate(int sig, int ms) {
    if (!running()) return true;
    ::kill(pid_, sig);
    if (wait(ms)) return true;
    kill_now();
    return false;
}

void Child::kill_now() {
    if (running()) {
        ::kill(pid_, SIGKILL);
        // A blocking wait is enough here, as SIGKILL cannot be caught or ignored.
        int st;
        while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
        }
        ended_ = true, status_ = st;
    }
    // Text already collected in out_ and err_ stays readable.
    close_fds();
}

bool Child::exited_with(int code) const {
    return ended_ && WIFEXITED(status_) && WEXITSTATUS(status_) == code;
}

std::string Child::how_it_ended() const {
    if (pid_ <= 0) return "never started";
    if (!ended_) return "still running";
    if (WIFEXITED(status_)) return "exit status " + std::to_string(WEXITSTATUS(status_));
    if (WIFSIGNALED(status_)) return "killed by signal " + std::to_string(WTERMSIG(status_));
    return "stopped";
}

bool Ran::ok() const {
    return finished && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs a program to its end with empty input. On a timeout the program is killed, stdout is not
// passed on, and err holds its stderr with a note of the limit.
Ran run(const std::vector<std::string> &argv, const Env &env, int ms) {
    Ran r;
    Child c;
    if (!c.start(argv, env, SIGKILL)) {
        r.err = c.error();
        return r;
    }
    // A program that reads its input gets end of file instead of hanging until the limit.
    c.close_stdin();
    r.finished = c.wait(ms);
    if (!r.finished) {
        c.kill_now();
        r.err = c.err() + "(timed out after " + std::to_string(ms) + " ms)";
        return r;
    }
    r.out = c.out();
    r.err = c.err();
    r.status = c.status();
    return r;
}

// Starts the server on a display number it picks itself, so that tests can run side by side. A
// wrapper's words come before "Xvfb", and it must pass descriptor 3 on.
bool Xvfb::start(const std::string &screen, const std::vector<std::string> &wrapper,
                 const std::vector<std::string> &options) {
    if (!on_path("Xvfb")) {
        why_ = "Xvfb is not installed";
        return false;
    }
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) {
        why_ = "pipe failed";
        return false;
    }
    /* Xvfb writes the display number it took to descriptor 3 once it accepts clients */
    std::vector<std::string> argv = wrapper;
    for (const char *a :
         {"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0"})
        argv.push_back(a);
    argv.push_back(screen);
    argv.insert(argv.end(), options.begin(), options.end());
    bool started = server_.start(argv, clean_env(), SIGTERM, p[1]);
    // With our copy closed, a server that dies gives end of file at once instead of using up the
    // ten seconds.
    close(p[1]);
    if (!started) {
        close(p[0]);
        why_ = server_.error();
        return false;
    }
    std::string number;
    long end = now_ms() + 10000;
    // The number may arrive in pieces; only the newline proves it whole. "99" and a newline become
    // the display ":99".
    while (number.empty() || number.back() != '\n') {
        long left = end - now_ms();
        pollfd pf = {p[0], POLLIN, 0};
        if (left <= 0 || poll(&pf, 1, int(left)) <= 0) break;
        char buf[16];
        ssize_t n = read(p[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, size_t(n));
    }
    close(p[0]);
    server_.drain(0);
    if (number.empty() || number.back() != '\n') {
        // Stopped first, so that the message can say how the server ended.
        stop();
        why_ = "Xvfb did not start (" + server_.how_it_ended() + "): " + server_.err();
        return false;
    }
    number.pop_back();
    display_ = ":" + number;
    return true;
}

Env Xvfb::env() const {
    return with(clean_env(), "DISPLAY=" + display_);
}

std::string str(Rgb c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
           ")";
}

Rgb Shot::raw(int x, int y) const {
    // Points outside the image read as black, so callers may probe past its edges.
    if (x < 0 || y < 0 || x >= w || y >= h) return {0, 0, 0};
    const uint8_t *p = &rgb[(size_t(y) * w + x) * 3];
    return {p[0], p[1], p[2]};
}

// Takes screen coordinates and reads the top left pixel of the scaled block: at scale 2, (10, 5)
// is image pixel (20, 10).
Rgb Shot::at(int x, int y) const {
    return raw(x * scale, y * scale);
}

// P6 with 8-bit samples: "P6", width, height, maximum, one white-space byte, then the pixels.
static bool parse_image(const std::string &data, Shot &shot, std::string &why) {
    size_t pos = 0;
    // Reads one header number after any mix of white space and comment lines; false if no digit
    // follows. The bound on v stops it after at most six significant digits, well before overflow.
    auto field = [&](long &v) {
        for (;;) {
            while (pos < data.size() && std::isspace(uint8_t(data[pos]))) pos++;
            if (pos < data.size() && data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n') pos++;
                continue;
            }
            break;
        }
        size_t start = pos;
        v = 0;
        while (pos < data.size() && std::isdigit(uint8_t(data[pos])) && v < 100000)
            v = v * 10 + (data[pos++] - '0');
        return pos > start;
    };
    long w, h, max;
    // The comma sets pos past the magic only when that has matched, before the first field is
    // read.
    if (data.compare(0, 2, "P6") != 0 || (pos = 2, !field(w)) || !field(h) || !field(max)) {
        why = "not a PPM (P6) image";
        return false;
    }
    if (max != 255) {
        why = "PPM samples are not 8-bit (maximum " + std::to_string(max) + ")";
        return false;
    }
    // Exactly one byte is skipped, since the first pixel may have the value of a space or newline.
    pos++;
    size_t bytes = size_t(w) * size_t(h) * 3;
    if (data.size() - pos < bytes) {
        why = "PPM image is cut short";
        return false;
    }
    shot.w = int(w), shot.h = int(h), shot.scale = 1;
    shot.rgb.assign(data.begin() + long(pos), data.begin() + long(pos + bytes));
    return true;
}

/* the integer scale at which an image of w x h is the screen, 0 if none */
static int screen_scale(int w, int h) {
    // 1280 by 960 gives 2. A width of 1300 also divides to 2 but fails the exact comparison, and
    // anything narrower than 640 gives 0.
    int k = w / 640;
    return k >= 1 && w == 640 * k && h == 480 * k ? k : 0;
}

bool parse_ppm(const std::string &data, Shot &shot, std::string &why) {
    if (!parse_image(data, shot, why)) return false;
    shot.scale = screen_scale(shot.w, shot.h);
    if (shot.scale) return true;
    why = "window is " + std::to_string(shot.w) + "x" + std::to_string(shot.h) +
          ", not 640x480 at an integer scale";
    // The image was parsed but is not a screen; it is emptied so that no caller reads it as one.
    shot = Shot();
    return false;
}

// The screen's top row: the outlines of its three upper boxes, black between them and at
// the right; its left column: the first box's outline down to row 199, black at row 200.
static bool screen_at(const Shot &g, int ox, int oy, int k) {
    const Rgb white = {255, 255, 255}, black = {0, 0, 0};
    static const struct {
        int from, to;
        bool lit;
    } top[] = {{0, 128, true},    {129, 129, false}, {130, 530, true},
               {531, 531, false}, {532, 635, true},  {636, 639, false}};
    for (const auto &run : top) {
        /* both ends of the run, so that a scaled screen is found at its first pixel */
        if (!(g.raw(ox + run.from * k, oy) == (run.lit ? white : black))) return false;
        // At scale 2 the first run ends at pixel 257. Tried one pixel too far right, that test
        // would land on 258, the black gap, and the position is refused.
        if (!(g.raw(ox + run.to * k + k - 1, oy) == (run.lit ? white : black))) return false;
        for (int x = run.from; x <= run.to; x++)
            if (!(g.raw(ox + x * k, oy) == (run.lit ? white : black))) return false;
    }
    for (int y = 0; y < 200; y++)
        if (!(g.raw(ox, oy + y * k) == white)) return false;
    // The same check downwards: at scale 2, pixel row 399 must still be white and 400 black, which
    // fixes the vertical position exactly.
    return g.raw(ox, oy + 200 * k) == black && g.raw(ox, oy + 200 * k - 1) == white;
}

// Tries scales from 1 up, then rows, then columns, and takes the first match. The position, in
// pixels of the grab, is stored only where the caller passed a pointer.
bool find_screen(const Shot &g, Shot &screen, std::string &why, int *at_x, int *at_y) {
    for (int k = 1; 640 * k <= g.w && 480 * k <= g.h; k++)
        for (int oy = 0; oy + 480 * k <= g.h; oy++)
            for (int ox = 0; ox + 640 * k <= g.w; ox++) {
                if (!screen_at(g, ox, oy, k)) continue;
                screen.w = 640 * k, screen.h = 480 * k, screen.scale = k;
                if (at_x) *at_x = ox;
                if (at_y) *at_y = oy;
                screen.rgb.resize(size_t(screen.w) * screen.h * 3);
                // Copied row by row because a row of the grab may be wider than the screen's.
                for (int y = 0; y < screen.h; y++)
                    std::memcpy(&screen.rgb[size_t(y) * screen.w * 3],
                                &g.rgb[(size_t(oy + y) * g.w + ox) * 3], size_t(screen.w) * 3);
                return true;
            }
    why = "no editor screen in the " + std::to_string(g.w) + "x" + std::to_string(g.h) + " grab";
    return false;
}

bool save_ppm(const Shot &shot, const std::string &path) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", shot.w, shot.h);
    bool ok = std::fwrite(shot.rgb.data(), 1, shot.rgb.size(), f) == shot.rgb.size();
    // fclose comes first so that the file is closed even after a short write, and because buffered
    // data may fail only then.
    return std::fclose(f) == 0 && ok;
}

// Polls until the process shows a visible window and returns the first id found, or an empty
// string with the reason in why.
std::string find_window(const Env &xenv, Child &owner, int ms, std::string &why) {
    long end = now_ms() + ms;
    std::string pid = std::to_string(owner.pid());
    for (;;) {
        Ran r = run({"xdotool", "search", "--onlyvisible", "--pid", pid}, xenv, 5000);
        if (r.ok() && !r.out.empty()) return r.out.substr(0, r.out.find('\n'));
        owner.drain(0);
        // wait(0) reaps without blocking, so a program that died early is reported at once and not
        // after the full limit.
        if (!owner.running() || owner.wait(0)) {
            why = "the program ended before its window showed (" + owner.how_it_ended() +
                  "); stdout: " + owner.out() + " stderr: " + owner.err();
            return "";
        }
        if (now_ms() > end) {
            why = "no visible window of pid " + pid + " after " + std::to_string(ms) +
                  " ms; xdotool: " + r.err;
            return "";
        }
        sleep_ms(20);
    }
}

// Keys sent through XTEST go to whichever window has the focus, so this comes before send_keys();
// --sync returns only once the focus has moved.
bool focus_window(const Env &xenv, const std::string &id, std::string &why) {
    Ran r = run({"xdotool", "windowfocus", "--sync", id}, xenv, 5000);
    if (!r.ok()) why = "xdotool windowfocus failed: " + r.err;
    return r.ok();
}

bool send_keys(const Env &xenv, const std::vector<std::string> &keysyms, std::string &why) {
    // One xdotool process sends all the keys, which keeps their order. At 4 ms a key, the 30
    // second limit allows for roughly 7500 of them.
    std::vector<std::string> argv = {"xdotool", "key", "--delay", "4"};
    argv.insert(argv.end(), keysyms.begin(), keysyms.end());
    Ran r = run(argv, xenv, 30000);
    if (!r.ok()) why = "xdotool key failed: " + r.err;
    return r.ok();
}

static bool import_window(const Env &xenv, const std::string &id, std::string &ppm,
                          std::string &why) {
    // Eight bits a sample gives the maximum of 255 that parse_image() insists on.
    Ran r = run({"import", "-silent", "-window", id, "-depth", "8", "ppm:-"}, xenv, 10000);
    if (!r.ok()) why = "import failed: " + r.err;
    ppm = r.out;
    return r.ok();
}

// For windows that must be exactly the screen at an integer scale; grab_screen() also accepts a
// larger window with the screen somewhere inside.
bool grab_window(const Env &xenv, const std::string &id, Shot &shot, std::string &why) {
    std::string ppm;
    return import_window(xenv, id, ppm, why) && parse_ppm(ppm, shot, why);
}

bool grab_screen(const Env &xenv, const std::string &id, Shot &shot, std::string &why) {
    std::string ppm;
    Shot g;
    if (!import_window(xenv, id, ppm, why) || !parse_image(ppm, g, why)) return false;
    g.scale = screen_scale(g.w, g.h);
    if (g.scale) {
        shot = std::move(g);
        return true;
    }
    return find_screen(g, shot, why);
}

constexpr const char *WESTON_SOCKET = "tg-wayland";

// Removes plain entries only; a subdirectory would stay and make the rmdir fail, which is ignored.
static void remove_dir(const std::string &dir) {
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                unlink((dir + "/" + e->d_name).c_str());
        closedir(d);
    }
    rmdir(dir.c_str());
}

static std::string file_text(const std::string &path) {
    std::string text;
    if (FILE *f = std::fopen(path.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// Runs weston nested, as a client of a private Xvfb, so that its output is an X window xdotool and
// import can reach. The X server comes first, then the runtime directory for the socket and log,
// then weston itself.
bool Weston::start(int w, int h, const std::string &shell, const std::string &ini) {
    if (!on_path("weston")) {
        why_ = "weston is not installed";
        return false;
    }
    // 64 pixels to spare each way, so that weston's window fits: 1280 by 960 asks for
    // "1344x1024x24".
    if (!x_.start(std::to_string(w + 64) + "x" + std::to_string(h + 64) + "x24")) {
        why_ = x_.why();
        return false;
    }
    char dir[] = "/tmp/tg-weston-XXXXXX"; /* made 0700, as a runtime dir must be */
    if (!mkdtemp(dir)) {
        why_ = std::string("mkdtemp: ") + std::strerror(errno);
        return false;
    }
    dir_ = dir;
    std::string log = dir_ + "/weston.log", config = "--no-config";
    if (!ini.empty()) {
        std::string path = dir_ + "/weston.ini";
        std::FILE *f = std::fopen(path.c_str(), "w");
        if (!f || std::fputs(ini.c_str(), f) < 0 || std::fclose(f) != 0) {
            why_ = "cannot write " + path;
            return false;
        }
        config = "--config=" + path;
    }
    if (!server_.start({"weston", "--backend=x11-backend.so", "--use-pixman",
                        "--width=" + std::to_string(w), "--height=" + std::to_string(h),
                        std::string("--socket=") + WESTON_SOCKET, config, "--idle-time=0",
                        "--shell=" + shell, "--log=" + log},
                       with(x_.env(), "XDG_RUNTIME_DIR=" + dir_), SIGTERM)) {
        why_ = server_.error();
        return false;
    }
    std::string socket = dir_ + "/" + WESTON_SOCKET;
    long end = now_ms() + 20000;
    for (;;) {
        // The socket alone is not enough: the pointer and focus calls below need weston's window
        // to be visible as well.
        if (access(socket.c_str(), F_OK) == 0) {
            Ran r =
                run({"xdotool", "search", "--onlyvisible", "--classname", "^weston"}, xenv(), 5000);
            if (r.ok() && !r.out.empty()) {
                window_ = r.out.substr(0, r.out.find('\n'));
                break;
            }
        }
        if (server_.wait(0) || now_ms() > end) {
            // The log must be read before stop(), which deletes the directory it is in.
            why_ = "weston did not come up (" + server_.how_it_ended() + "): " + file_text(log);
            stop();
            return false;
        }
        sleep_ms(20);
    }
    /* weston draws its pointer into its output: out of the way, in the far corner */
    Ran r = run(
        {"xdotool", "mousemove", "--window", window_, std::to_string(w - 1), std::to_string(h - 1)},
        xenv(), 5000);
    std::string focus_why;
    if (!r.ok() || !focus_window(xenv(), window_, focus_why)) {
        why_ = "cannot point at or focus weston's window: " + r.err + focus_why;
        stop();
        return false;
    }
    return true;
}

// Weston goes before the X server it is a client of, and the directory last, when nothing uses it.
// Clearing dir_ keeps a second call from removing it again.
void Weston::stop() {
    server_.terminate(SIGTERM, 3000);
    x_.stop();
    if (!dir_.empty()) remove_dir(dir_);
    dir_.clear();
}

// Under Wayland SDL 2.26 shows its window framebuffer through the GL driver, which it loads
// and unloads again: what that driver, libdecor and libwayland-client leave behind at exit
// can no longer be told from the program's own leaks (their frames have no module left, and
// full stacks make the GL driver far too slow under the sanitizers). Leak checking is off
// for the program here only; the same code runs with it in the X window tests.
Env Weston::env() const {
    // clean_env() has dropped DISPLAY, so the program is offered only the Wayland socket. The next
    // line replaces the leak suppressions that clean_env() added.
    Env e = with(clean_env(), "XDG_RUNTIME_DIR=" + dir_);
    e = with(e, "LSAN_OPTIONS=detect_leaks=0");
    return with(e, std::string("WAYLAND_DISPLAY=") + WESTON_SOCKET);
}

// For tools that act on weston's window from outside, such as key sending and grabs; the program
// under test gets env().
Env Weston::xenv() const {
    return x_.env();
}
