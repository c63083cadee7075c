// The program in a pseudo-terminal that plays kitty or xterm (see term_pty.h).
#include "term_pty.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Milliseconds on a clock that changes to the system time do not move, so a deadline made as now
// plus ms holds. Only differences between two calls mean anything.
long pty_now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// compare clips at the end of s, so a text shorter than with gives false. at must not exceed
// s.size(), or compare throws.
static bool starts(const std::string &s, size_t at, const char *with) {
    return s.compare(at, std::strlen(with), with) == 0;
}

// CSI sequences, DCS and APC strings, as far as the modes go; the rest is text.
void follow(term_modes &m, const std::string &s) {
    // m carries over from call to call, but a sequence cut off by the end of s is dropped, so the
    // bytes should be split only between sequences.
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '\x1b') continue;
        if (m.in_string) {
            if (i + 1 < s.size() && s[i + 1] == '\\') m.in_string = false, i++;
            continue;
        }
        if (i + 1 >= s.size()) break;
        char c = s[i + 1];
        if (c == '\\') {
            m.stray_st++, i++;
            continue;
        }
        if (c == 'P' || c == '_') {
            m.in_string = true;
            // Every DCS or APC introducer counts, whatever follows it, so a query such as ESC
            // _Gi=31, adds one too.
            m.images++;
            size_t end = s.find("\x1b\\", i);
            // The + 2 takes in both bytes of the terminator: from i = 10 to end = 50 is 42 bytes.
            // An unterminated string is kept as far as it goes.
            m.last_image = s.substr(i, end == std::string::npos ? std::string::npos : end + 2 - i);
            i++;
            continue;
        }
        if (c != '[') continue;
        size_t j = i + 2;
        while (j < s.size() && ((s[j] >= '0' && s[j] <= '?') || s[j] == ';')) j++;
        if (j >= s.size()) break;
        std::string body = s.substr(i + 2, j - i - 2);
        // The first byte outside '0' to '?' is taken as the final one. For ESC [?1016$p that is
        // '$', which matches neither h nor l, so a query leaves the mode as it was.
        char fin = s[j];
        if (body == "?1049" && (fin == 'h' || fin == 'l')) m.alt = fin == 'h';
        if (body == "?25" && (fin == 'h' || fin == 'l')) m.cursor_hidden = fin == 'l';
        if (body == ">1" && fin == 'u') m.kitty_keys++;
        if (body == "<" && fin == 'u') m.kitty_keys--;
        if (body == "?1036;1004") {
            if (fin == 's') m.saved = true, m.saved_alt_esc = m.alt_esc, m.saved_focus = m.focus;
            if (fin == 'h') m.alt_esc = m.focus = true;
            if (fin == 'l') m.alt_esc = m.focus = false;
            // A restore with no save before it changes nothing.
            if (fin == 'r' && m.saved) m.alt_esc = m.saved_alt_esc, m.focus = m.saved_focus;
        }
        // The prefix is five characters long, so "?1;3;256" gives 256.
        if (fin == 'S' && starts(body, 0, "?1;3;")) m.registers = std::atoi(body.c_str() + 5);
        bool *mouse = body == "?1002"   ? &m.mouse_buttons
                      : body == "?1006" ? &m.mouse_sgr
                      : body == "?1016" ? &m.mouse_pixels
                                        : nullptr;
        if (mouse && (fin == 'h' || fin == 'l')) *mouse = fin == 'h';
        if (mouse && fin == 'h') m.mouse_sets++;
        i = j;
    }
}

pty_run::~pty_run() {
    // Once ended_ is set the process has been reaped and its number may belong to another, so it
    // is not signalled. Otherwise the wait after SIGKILL leaves no zombie.
    if (pid_ > 0 && !ended_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    if (err_fd_ >= 0) close(err_fd_);
    if (!err_path_.empty()) unlink(err_path_.c_str());
}

bool pty_run::start(const fake_terminal &t, const std::vector<int> &ignored,
                    const std::vector<std::string> &args) {
    // Nothing from an earlier run is cleared here (out_, answered_, ended_), so one object serves
    // one run.
    t_ = t;
    registers_ = t.registers;
    char path[] = "/tmp/tg-pty-err-XXXXXX";
    // The program's stderr goes to a file of its own, so that its messages do not mix with the
    // screen's bytes and can still be read after the end.
    err_fd_ = mkstemp(path);
    if (err_fd_ < 0) return false;
    err_path_ = path;
    winsize ws = {};
    ws.ws_col = (unsigned short)t.cols, ws.ws_row = (unsigned short)t.rows;
    ws.ws_xpixel = (unsigned short)t.xpixel, ws.ws_ypixel = (unsigned short)t.ypixel;
    termios modes = {};
    cfmakeraw(&modes);
    /* a terminal's usual modes: cooked, echoing, the usual control keys */
    modes.c_iflag = ICRNL | IXON | IUTF8;
    modes.c_oflag = OPOST | ONLCR;
    modes.c_cflag = CS8 | CREAD;
    modes.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | ECHOCTL | ECHOKE | IEXTEN;
    modes.c_cc[VINTR] = 3, modes.c_cc[VQUIT] = 28, modes.c_cc[VERASE] = 127;
    modes.c_cc[VKILL] = 21, modes.c_cc[VEOF] = 4, modes.c_cc[VSUSP] = 26;
    modes.c_cc[VMIN] = 1;
    cfsetspeed(&modes, B38400);
    // The size and modes are in place before the child runs, and the child gets the
    // pseudo-terminal as its controlling terminal, which the hangup and the control keys rely on.
    pid_ = forkpty(&master_, nullptr, &modes, &ws);
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        // The setting lasts through execv, so a test that dies does not leave the program running.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(err_fd_, 2);
        /* signals as a fresh program gets them, whatever the test runner set (a shell's
           background job ignores SIGINT), then those the case ignores */
        for (int sig = 1; sig < NSIG; sig++) signal(sig, SIG_DFL);
        // A blocked signal stays blocked through execv, so the mask is emptied as well as the
        // handlers reset.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // SIG_IGN survives execv, unlike a handler. This must follow the loop above, which would
        // undo it.
        for (int sig : ignored) signal(sig, SIG_IGN);
        unsetenv("DISPLAY"), unsetenv("WAYLAND_DISPLAY"), unsetenv("SDL_VIDEODRIVER");
        setenv("TERM", t.kitty ? "xterm-kitty" : "xterm", 1);
        if (t.graphics)
            setenv("TESSAGLYPH_GRAPHICS", t.graphics, 1);
        else
            unsetenv("TESSAGLYPH_GRAPHICS");
        std::vector<char *> argv = {const_cast<char *>(TG_EDITOR)};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(TG_EDITOR, argv.data());
        // Reached only if execv fails. _exit keeps the child from running the test's exit handlers
        // or flushing its copied buffers; the run then shows exit status 127.
        _exit(127);
    }
    // A full input queue now gives EAGAIN instead of blocking the test, which send() counts on.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    tcgetattr(master_, &start_modes_);
    if (t.hold_input) {
        const char *name = ptsname(master_);
        // A second open end keeps unread input alive after the program has closed its own.
        // O_NOCTTY keeps the test from taking the terminal as its controlling one.
        slave_ = name ? open(name, O_RDWR | O_NOCTTY | O_NONBLOCK) : -1;
        if (slave_ < 0) return false;
    }
    return true;
}

void pty_run::write_answer(const std::string &a, bool late) {
    if (a.empty()) return;
    if (late && t_.late_ms) usleep(useconds_t(t_.late_ms) * 1000);
    for (size_t i = 0; i < a.size();) {
        // Split, an answer goes out a byte at a time with 3 ms after each, so the five bytes of
        // ESC [?0u take at least 15 ms.
        size_t n = t_.split ? 1 : a.size() - i;
        ssize_t w = write(master_, a.data() + i, n);
        if (w > 0) i += size_t(w);
        if (t_.split) usleep(3000);
    }
}

// Answers each query in what was read, in order, as the terminal played would.
void pty_run::answer() {
    struct query {
        const char *q;
        std::string kitty, xterm;
    };
    const std::string da_xterm = "\x1b[?63;1;2;4;6;9;15;16;22;28c";
    for (;;) {
        // Built anew on each pass, because a request handled in the pass before may have changed
        // registers_. An empty answer sends nothing. The tests of which below go by position, 5
        // and 7, so a new entry must not shift those.
        const query qs[] = {
            {"\x1b_Gi=31,", "\x1b_Gi=31;OK\x1b\\", ""},
            {"\x1b[16t", t_.cell_reply, t_.cell_reply},
            {"\x1b[?u", "\x1b[?0u", ""},
            {"\x1b[>0q", "\x1bP>|" + t_.version + "\x1b\\",
             t_.xterm_version.empty() ? "" : "\x1bP>|" + t_.xterm_version + "\x1b\\"},
            {"\x1b[?1;1;0S", "", "\x1b[?1;0;" + std::to_string(registers_) + "S"},
            {"\x1b[?1;3;", "", ""}, /* xterm answers with the number it set */
            {"\x1b[?2;1;0S", "", "\x1b[?2;0;" + t_.max_image + "S"},
            {"\x1b[c", t_.sixel_too ? "\x1b[?62;4c" : "\x1b[?62;c", da_xterm},
            {"\x1b[?1016$p", "", ""},
        };
        size_t best = std::string::npos;
        int which = -1;
        for (int i = 0; i < int(sizeof qs / sizeof qs[0]); i++) {
            // The earliest query after answered_ wins, which keeps the answers in the order asked.
            // One cut off by the end of a read is not found yet; answered_ stays before it, and
            // the next read completes it.
            size_t at = out_.find(qs[i].q, answered_);
            if (at < best) best = at, which = i;
        }
        if (which < 0) return;
        answered_ = best + std::strlen(qs[which].q);
        if (which == 5) {
            size_t end = out_.find('S', answered_);
            if (end == std::string::npos) { /* the rest of the request is still to come */
                answered_ = best;
                return;
            }
            // For ESC [?1;3;256S n is "256": xterm replies ESC [?1;0;256S, and a later ESC
            // [?1;1;0S is told 256 as well.
            std::string n = out_.substr(answered_, end - answered_);
            answered_ = end + 1;
            if (!t_.kitty) write_answer("\x1b[?1;0;" + n + "S", true);
            registers_ = std::atoi(n.c_str());
            continue;
        }
        if (!std::strcmp(qs[which].q, "\x1b[?1016$p")) {
            /* the state of 1016 as the bytes before the query leave it */
            term_modes m;
            follow(m, out_.substr(0, best));
            // With pixel_mouse 1 the answer is 1 if the mode is set and 2 if it is reset. Values 0
            // and 2 are sent as they are, and -1 sends nothing.
            int state = t_.pixel_mouse == 1 ? (m.mouse_pixels ? 1 : 2) : t_.pixel_mouse;
            if (state >= 0) write_answer("\x1b[?1016;" + std::to_string(state) + "$y", true);
            continue;
        }
        // Entry 7 is ESC [c. The typed keys go in just before its first answer, without the delay,
        // and once in a run.
        if (which == 7 && !typed_) {
            typed_ = true;
            write_answer(t_.typed_in_probe, false);
        }
        write_answer(t_.kitty ? qs[which].kitty : qs[which].xterm, true);
    }
}

void pty_run::pump(int ms, const std::string &until) {
    long end = pty_now_ms() + ms;
    do {
        pollfd p = {master_, short(reading_ ? POLLIN : 0), 0};
        // Kept from going below zero, since a negative timeout would make poll wait without end.
        // The loop runs at least once, even for ms = 0.
        int left = int(std::max(0L, end - pty_now_ms()));
        if (!reading_) {
            usleep(useconds_t(std::min(left, 10)) * 1000);
            continue;
        }
        if (poll(&p, 1, std::min(left, 10)) <= 0) continue;
        char buf[65536];
        ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) {
            out_.append(buf, size_t(n));
            answer();
            // All of out_ is searched, but only after a read, so text already there does not stop
            // the call until more arrives.
            if (!until.empty() && out_.find(until) != std::string::npos) return;
        } else if (n < 0 && errno == EIO) {
            // poll returns at once in this state, so without the sleep the loop would spin until
            // its deadline.
            usleep(1000); /* the program's end of the terminal is closed */
        }
    } while (pty_now_ms() < end);
}

bool pty_run::wait_for(const std::string &text, int ms) {
    // Text from any earlier moment of the run counts, so this cannot wait for a second showing of
    // the same text.
    long end = pty_now_ms() + ms;
    while (out_.find(text) == std::string::npos && pty_now_ms() < end) pump(10, text);
    return out_.find(text) != std::string::npos;
}

bool pty_run::wait_quiet(int quiet_ms, int ms) {
    long end = pty_now_ms() + ms;
    while (pty_now_ms() < end) {
        size_t before = out_.size();
        pump(quiet_ms);
        // out_ only grows, so an equal size means nothing came for quiet_ms. With reading stopped
        // the first slice already counts as quiet.
        if (out_.size() == before) return true;
    }
    return false;
}

// On the program's end, so that the suspension holds before the call returns (a Ctrl+S
// sent would be taken by the line discipline some time later).
bool pty_run::stop_output(bool stop) {
    const char *name = ptsname(master_);
    int fd = name ? open(name, O_RDWR | O_NOCTTY) : -1;
    if (fd < 0) return false;
    bool done = tcflow(fd, stop ? TCOOFF : TCOON) == 0;
    close(fd);
    return done;
}

void pty_run::send(const std::string &keys) {
    for (size_t i = 0; i < keys.size();) {
        ssize_t w = write(master_, keys.data() + i, keys.size() - i);
        // A full queue is tried again at once, without reading output meanwhile. Any other error
        // drops the rest of the keys.
        if (w > 0)
            i += size_t(w);
        else if (w < 0 && errno != EAGAIN && errno != EINTR)
            return;
    }
}

void pty_run::resize(int cols, int rows, int xpixel, int ypixel) {
    winsize ws = {};
    ws.ws_col = (unsigned short)cols, ws.ws_row = (unsigned short)rows;
    ws.ws_xpixel = (unsigned short)xpixel, ws.ws_ypixel = (unsigned short)ypixel;
    // The kernel sends SIGWINCH to the foreground process group when the size differs from the one
    // before.
    ioctl(master_, TIOCSWINSZ, &ws);
}

void pty_run::hang_up() {
    if (master_ >= 0) close(master_);
    // Keeps the destructor from closing the descriptor a second time.
    master_ = -1;
    reading_ = false; /* nothing more to read */
}

bool pty_run::wait_end(int ms) {
    long end = pty_now_ms() + ms;
    while (!ended_) {
        pid_t r = waitpid(pid_, &status_, WNOHANG);
        if (r == pid_) {
            ended_ = true;
            break;
        }
        if (pty_now_ms() >= end) return false;
        // Reading goes on between the checks, because a program blocked on a full terminal could
        // not reach its end.
        pump(5);
    }
    if (reading_) drain(); /* what it wrote last */
    return true;
}

// Reads what the program left in the pseudo-terminal, to its end (the program's side is
// closed: EIO once it is all read), answering as ever.
void pty_run::drain() {
    long end = pty_now_ms() + 10000;
    int quiet = 0;
    while (pty_now_ms() < end) {
        pollfd p = {master_, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) {
            // A held slave_ means the end never shows as an error, so three silent polls in a row,
            // about 300 ms, count as the end.
            if (slave_ >= 0 && ++quiet >= 3) return; /* no EIO while the input is held */
            continue;
        }
        quiet = 0;
        char buf[65536];
        ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) {
            out_.append(buf, size_t(n));
            answer();
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            return;
        }
    }
}

bool pty_run::exited_with(int code) const {
    // status_ starts at 0, which would read as a clean exit, so ended_ has to be checked first.
    return ended_ && WIFEXITED(status_) && WEXITSTATUS(status_) == code;
}

std::string pty_run::how_it_ended() const {
    if (!ended_) return "still running";
    if (WIFEXITED(status_)) return "exit status " + std::to_string(WEXITSTATUS(status_));
    return "killed by signal " + std::to_string(WTERMSIG(status_));
}

std::string pty_run::err() const {
    err_.clear();
    char buf[4096];
    ssize_t n;
    // The program's stderr shares its file offset with err_fd_. pread leaves that offset alone, so
    // reading during the run does not make later messages overwrite earlier ones.
    for (off_t at = 0; (n = pread(err_fd_, buf, sizeof buf, at)) > 0; at += n)
        err_.append(buf, size_t(n));
    return err_;
}

std::string pty_run::left_in_input() {
    std::string left;
    termios t;
    if (slave_ < 0 || tcgetattr(slave_, &t) != 0) return "(the input is not held)";
    termios r = t;
    // In canonical mode read would return only finished lines, and keys typed without Enter would
    // stay unseen.
    r.c_lflag &= ~tcflag_t(ICANON | ECHO);
    // With both at 0 an empty queue ends the loop instead of waiting for a key.
    r.c_cc[VMIN] = 0, r.c_cc[VTIME] = 0;
    // TCSANOW keeps the queued input; a flushing change would discard what is to be read.
    tcsetattr(slave_, TCSANOW, &r);
    char buf[4096];
    for (ssize_t n; (n = read(slave_, buf, sizeof buf)) > 0;) left.append(buf, size_t(n));
    tcsetattr(slave_, TCSANOW, &t);
    return left;
}

termios pty_run::modes_now() const {
    termios t = {};
    // Asked through the master, which reports the modes the program's side has. After hang_up()
    // this fails and the result is all zero.
    tcgetattr(master_, &t);
    return t;
}
