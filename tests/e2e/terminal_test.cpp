// The terminal the program was started from, as it is handed back: the program run from a
// shell in xterm (through tmux, which reads the screen's text back), its window on the same
// X server. Keys typed into the terminal while the window is open must not reach the shell,
// and the shell's prompt must start a line of its own, however the run ends.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "harness.h"
#include "session.h"

namespace {

using Lines = std::vector<std::string>;

std::string show(const Lines &lines) {
    std::string s;
    for (const auto &l : lines) s += "  |" + l + "\n";
    return s;
}

class Terminal : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char *tool : {"xterm", "tmux", "bash", "xdotool"})
            if (!on_path(tool)) E2E_CANNOT_RUN(std::string(tool) + " is not installed");
        if (!x_.start("1280x1024x24"))
            E2E_CANNOT_RUN("no X server for the terminal tests: " + x_.why());
        char dir[] = "/tmp/tg-terminal-XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        dir_ = dir;
        socket_ = dir_ + "/tmux";
        env_ = with(x_.env(), "HISTFILE=/dev/null");
        /* the tmux server in the foreground, so it ends with the test */
        ASSERT_TRUE(server_.start({"tmux", "-S", socket_, "-f", "/dev/null", "-D"}, env_, SIGTERM))
            << server_.error();
        long end = now_ms() + START_MS;
        while (access(socket_.c_str(), F_OK) != 0) {
            ASSERT_LT(now_ms(), end) << "tmux did not start: " << server_.err();
            sleep_ms(10);
        }
        Ran r = tmux({"new-session", "-d", "-s", "tg", "-x", "100", "-y", "30",
                      "env PS1='[$?]$ ' bash --norc --noprofile -i"});
        ASSERT_TRUE(r.ok()) << r.err;
        ASSERT_TRUE(xterm_.start(
            {"xterm", "-geometry", "100x30+0+0", "-e", "tmux", "-S", socket_, "attach", "-t", "tg"},
            env_, SIGKILL))
            << xterm_.error();
        std::string why;
        term_win_ = find_window(env_, xterm_, START_MS, why);
        ASSERT_FALSE(term_win_.empty()) << why;
        ASSERT_TRUE(wait_pane([](const Lines &l) { return !l.empty() && l.back() == "[0]$"; }))
            << "no shell prompt:\n"
            << show(pane());
    }

    void TearDown() override {
        if (!socket_.empty()) tmux({"kill-server"});
        xterm_.kill_now();
        server_.terminate(SIGTERM, 3000);
        x_.stop();
        if (!socket_.empty()) unlink(socket_.c_str());
        if (!dir_.empty()) rmdir(dir_.c_str());
    }

    Ran tmux(std::vector<std::string> args) {
        args.insert(args.begin(), {"tmux", "-S", socket_});
        return run(args, env_, 5000);
    }

    // The terminal's text: each line without trailing blanks, the empty lines at the end gone.
    Lines pane() {
        Ran r = tmux({"capture-pane", "-p", "-t", "tg"});
        Lines lines;
        for (size_t a = 0; a < r.out.size();) {
            size_t b = r.out.find('\n', a);
            if (b == std::string::npos) b = r.out.size();
            std::string l = r.out.substr(a, b - a);
            l.erase(l.find_last_not_of(' ') + 1);
            lines.push_back(l);
            a = b + 1;
        }
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        return lines;
    }

    bool wait_pane(const std::function<bool(const Lines &)> &ready, int ms = STEP_MS) {
        long end = now_ms() + ms;
        do {
            if (ready(pane())) return true;
            sleep_ms(20);
        } while (now_ms() < end);
        return false;
    }

    bool pane_ends_with(const std::string &text) {
        return wait_pane([&](const Lines &l) {
            return !l.empty() && l.back().size() >= text.size() &&
                   l.back().compare(l.back().size() - text.size(), text.size(), text) == 0;
        });
    }

    // The shell runs a command line, as if typed.
    void shell(const std::string &command) {
        ASSERT_TRUE(tmux({"send-keys", "-t", "tg", "-l", command}).ok());
        ASSERT_TRUE(tmux({"send-keys", "-t", "tg", "Enter"}).ok());
    }

    // Types into the terminal's window with the keyboard, Return after it if asked.
    void type(const std::string &text, bool enter) {
        std::string why;
        ASSERT_TRUE(focus_window(env_, term_win_, why)) << why;
        if (!text.empty()) {
            Ran r = run({"xdotool", "type", "--delay", "5", text}, env_, 10000);
            ASSERT_TRUE(r.ok()) << r.err;
        }
        if (enter) {
            ASSERT_TRUE(send_keys(env_, {"Return"}, why)) << why;
        }
    }

    void key_in_terminal(const std::string &keysym) {
        std::string why;
        ASSERT_TRUE(focus_window(env_, term_win_, why)) << why;
        ASSERT_TRUE(send_keys(env_, {keysym}, why)) << why;
    }

    // Starts the program from the shell and answers the size prompt as typed.
    void start_editor(const std::string &prefix = "") {
        ASSERT_NO_FATAL_FAILURE(shell(prefix + TG_EDITOR));
        ASSERT_TRUE(pane_ends_with("Font Size X(1 - 100) =")) << show(pane());
    }

    // The program's window, once it shows.
    void window_opens() {
        long end = now_ms() + START_MS;
        for (;;) {
            Ran r =
                run({"xdotool", "search", "--onlyvisible", "--name", "^Tessaglyph$"}, env_, 5000);
            if (r.ok() && !r.out.empty()) {
                editor_win_ = r.out.substr(0, r.out.find('\n'));
                return;
            }
            ASSERT_LT(now_ms(), end) << "no window:\n" << show(pane());
            sleep_ms(20);
        }
    }

    void key_in_window(const std::string &keysym) {
        std::string why;
        ASSERT_TRUE(focus_window(env_, editor_win_, why)) << why;
        ASSERT_TRUE(send_keys(env_, {keysym}, why)) << why;
    }

    // The program, as the shell's child.
    pid_t editor_pid() {
        Ran r = tmux({"display", "-p", "-t", "tg", "#{pane_pid}"});
        std::string shell_pid = r.out.substr(0, r.out.find('\n'));
        std::string path = "/proc/" + shell_pid + "/task/" + shell_pid + "/children";
        FILE *f = std::fopen(path.c_str(), "r");
        int pid = 0;
        if (f) {
            if (std::fscanf(f, "%d", &pid) != 1) pid = 0;
            std::fclose(f);
        }
        return pid;
    }

    // The run is over when the shell prompts again: alone on its line, with this status.
    void ends_with_status(int status) {
        std::string prompt = "[" + std::to_string(status) + "]$";
        ASSERT_TRUE(wait_pane(
            [&](const Lines &l) {
                return l.size() > 1 && l.back().size() >= 2 &&
                       l.back().compare(l.back().size() - 2, 2, "]$") == 0;
            },
            START_MS))
            << show(pane());
        Lines l = pane();
        ASSERT_EQ(l.back(), prompt) << "the shell's prompt is not on a line of its own, or the "
                                       "status is not "
                                    << status << ":\n"
                                    << show(l);
    }

    // Nothing typed into the terminal during the run reached the shell: it runs the next
    // command line alone.
    void shell_runs_only_what_comes_next() {
        ASSERT_NO_FATAL_FAILURE(type("echo DONE", true));
        ASSERT_TRUE(wait_pane([](const Lines &l) {
            return l.size() >= 2 && l[l.size() - 2] == "DONE" && l.back() == "[0]$";
        })) << show(pane());
        for (const auto &line : pane()) {
            EXPECT_NE(line, "LEAKED") << show(pane());
            EXPECT_EQ(line.find("command not found"), std::string::npos) << show(pane());
        }
    }

    Xvfb x_;
    Env env_;
    Child server_, xterm_;
    std::string dir_, socket_, term_win_, editor_win_;
};

TEST_F(Terminal, QuitWithQThrowsAwayWhatWasTypedIntoTheTerminal) {
    ASSERT_NO_FATAL_FAILURE(start_editor());
    ASSERT_NO_FATAL_FAILURE(type("5 5", true));
    ASSERT_NO_FATAL_FAILURE(window_opens());
    ASSERT_NO_FATAL_FAILURE(type("echo LEAKED", true));
    ASSERT_NO_FATAL_FAILURE(type("8888 q", false));
    ASSERT_TRUE(pane_ends_with("8888 q")) << show(pane());
    ASSERT_NO_FATAL_FAILURE(key_in_window("q"));
    ASSERT_NO_FATAL_FAILURE(ends_with_status(0));
    EXPECT_EQ(pane(), (Lines{"Font Size X(1 - 100) = 5 5", "Font Size Y(1 - 100) = echo LEAKED",
                             "8888 q", "[0]$"}));
    shell_runs_only_what_comes_next();
}

// An answer on each line: each line ended as it was typed, so no empty line follows.
TEST_F(Terminal, AnswersOnTwoLinesLeaveNoEmptyLine) {
    ASSERT_NO_FATAL_FAILURE(start_editor());
    ASSERT_NO_FATAL_FAILURE(type("7", true));
    ASSERT_TRUE(pane_ends_with("Font Size Y(1 - 100) =")) << show(pane());
    ASSERT_NO_FATAL_FAILURE(type("3", true));
    ASSERT_NO_FATAL_FAILURE(window_opens());
    ASSERT_NO_FATAL_FAILURE(key_in_window("q"));
    ASSERT_NO_FATAL_FAILURE(ends_with_status(0));
    EXPECT_EQ(pane(), (Lines{"Font Size X(1 - 100) = 7", "Font Size Y(1 - 100) = 3", "[0]$"}));
}

TEST_F(Terminal, CloseButtonHandsTheTerminalBack) {
    ASSERT_NO_FATAL_FAILURE(start_editor());
    ASSERT_NO_FATAL_FAILURE(type("5 5", true));
    ASSERT_NO_FATAL_FAILURE(window_opens());
    ASSERT_NO_FATAL_FAILURE(type("echo LEAKED", true));
    ASSERT_TRUE(pane_ends_with("echo LEAKED")) << show(pane());
    Ran r = run({TG_WM_CLOSE, editor_win_}, env_, 10000);
    ASSERT_TRUE(r.ok()) << r.err;
    ASSERT_NO_FATAL_FAILURE(ends_with_status(0));
    shell_runs_only_what_comes_next();
}

TEST_F(Terminal, SigtermHandsTheTerminalBack) {
    ASSERT_NO_FATAL_FAILURE(start_editor());
    ASSERT_NO_FATAL_FAILURE(type("5 5", true));
    ASSERT_NO_FATAL_FAILURE(window_opens());
    ASSERT_NO_FATAL_FAILURE(type("8888 q", false));
    ASSERT_TRUE(pane_ends_with("8888 q")) << show(pane());
    pid_t pid = editor_pid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    ASSERT_NO_FATAL_FAILURE(ends_with_status(143));
    EXPECT_EQ(pane(),
              (Lines{"Font Size X(1 - 100) = 5 5", "Font Size Y(1 - 100) = 8888 q", "[143]$"}));
    shell_runs_only_what_comes_next();
}

// Ctrl+C typed into the terminal while the window is open: the terminal shows ^C, and the
// prompt comes on the next line.
TEST_F(Terminal, CtrlCInTheTerminalHandsItBack) {
    ASSERT_NO_FATAL_FAILURE(start_editor());
    ASSERT_NO_FATAL_FAILURE(type("5", true));
    ASSERT_TRUE(pane_ends_with("Font Size Y(1 - 100) =")) << show(pane());
    ASSERT_NO_FATAL_FAILURE(type("5", true));
    ASSERT_NO_FATAL_FAILURE(window_opens());
    ASSERT_NO_FATAL_FAILURE(type("echo LEAKED", false));
    ASSERT_TRUE(pane_ends_with("echo LEAKED")) << show(pane());
    ASSERT_NO_FATAL_FAILURE(key_in_terminal("ctrl+c"));
    ASSERT_NO_FATAL_FAILURE(ends_with_status(130));
    EXPECT_EQ(pane(), (Lines{"Font Size X(1 - 100) = 5", "Font Size Y(1 - 100) = 5",
                             "echo LEAKED^C", "[130]$"}));
    shell_runs_only_what_comes_next();
}

// Ctrl+C at the size prompt, before any window: the prompt's line is ended.
TEST_F(Terminal, CtrlCAtThePromptEndsItsLine) {
    ASSERT_NO_FATAL_FAILURE(start_editor());
    ASSERT_NO_FATAL_FAILURE(key_in_terminal("ctrl+c"));
    ASSERT_NO_FATAL_FAILURE(ends_with_status(130));
    Lines l = pane();
    EXPECT_EQ(l.front(), "Font Size X(1 - 100) = ^C") << show(l);
}

// No window at all: the reason and the library's message each start a line of their own.
TEST_F(Terminal, GraphicsFailureStartsItsOwnLines) {
    ASSERT_NO_FATAL_FAILURE(start_editor("env -u DISPLAY -u WAYLAND_DISPLAY "));
    ASSERT_NO_FATAL_FAILURE(type("5 5", true));
    ASSERT_NO_FATAL_FAILURE(ends_with_status(255));
    Lines l = pane();
    ASSERT_EQ(l.size(), 7u) << show(l);
    EXPECT_EQ(l[0], "Font Size X(1 - 100) = 5 5");
    EXPECT_EQ(l[1], "Font Size Y(1 - 100) =");
    EXPECT_EQ(l[2].rfind("tessaglyph: cannot open a window: ", 0), 0u) << show(l);
    EXPECT_EQ(l[3], "");
    EXPECT_EQ(l[4], "BGI Error: Graphics not initialized (use 'initgraph')");
    EXPECT_EQ(l[5], "");
    EXPECT_EQ(l[6], "[255]$");
}

} // namespace
