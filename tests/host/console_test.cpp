// The console's end of a run where an allocation fails: through the normal hand-back (the
// prompt's line ended, the room's restore run), one line on standard error, status 1. And
// stop signals that come once the run is ending: they cut no save short, the status is the
// first's.
#include <cerrno>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "host/console.h"
#include "host/host.h"

namespace {

std::string read_all(int fd) {
    std::string s;
    char buf[4096];
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) break;
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break; /* EIO: the other end is closed */
        s.append(buf, size_t(n));
    }
    return s;
}

struct ended {
    std::string out, err;
    int status = 0;
};

// Runs the out-of-memory program (with arg, if any) in a pseudo-terminal, stderr apart.
void run_out_of_memory(const char *arg, ended &e) {
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(err[1], 2);
        execl(TG_OUT_OF_MEMORY, TG_OUT_OF_MEMORY, arg, (char *)nullptr);
        _exit(127);
    }
    close(err[1]);
    e.out = read_all(master);
    e.err = read_all(err[0]);
    ASSERT_EQ(waitpid(pid, &e.status, 0), pid);
    close(master);
    close(err[0]);
}

TEST(OutOfMemory, EndsTheRunWithOneLineAndStatus1) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer ends a run whose allocation fails itself";
#endif
    ended e;
    ASSERT_NO_FATAL_FAILURE(run_out_of_memory(nullptr, e));
    ASSERT_TRUE(WIFEXITED(e.status)) << "ended by signal " << WTERMSIG(e.status);
    EXPECT_EQ(WEXITSTATUS(e.status), 1);
    EXPECT_EQ(e.err, "tessaglyph: out of memory\n");
    EXPECT_EQ(e.out, "Font Size X(1 - 100) = \r\n[modes given back]");
}

// Every allocation failing, the line's own included: the line still comes, the terminal is
// handed back and the run ends with status 1, not in a loop of handlers.
TEST(OutOfMemory, AFailureOnTheWayOutStillHandsBackWithStatus1) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer ends a run whose allocation fails itself";
#endif
    ended e;
    ASSERT_NO_FATAL_FAILURE(run_out_of_memory("again", e));
    ASSERT_TRUE(WIFEXITED(e.status)) << "ended by signal " << WTERMSIG(e.status);
    EXPECT_EQ(WEXITSTATUS(e.status), 1);
    EXPECT_EQ(e.err, "tessaglyph: out of memory\n");
    EXPECT_EQ(e.out, "Font Size X(1 - 100) = \r\n[modes given back][kept]")
        << "unsaved work not kept as a stop signal keeps it";
}

// ---- stop signals while the run ends ----

int said_to = -1; /* the child's end of the pipe its saves are said on */
void say(const char *s) {
    (void)!write(said_to, s, std::char_traits<char>::length(s));
}

struct ending {
    const char *name;
    void (*child)(); /* ends the run as a room or q would, a second signal at its worst point */
    int status;      /* it exits with */
    const char *said;
};
void PrintTo(const ending &e, std::ostream *os) {
    *os << e.name;
}

// A stop signal while the window is open, the room's wait ending the run; the window
// closes, then another signal comes while the unsaved glyph is being kept.
void signal_then_another_while_saving() {
    signals_room(true);
    kill(getpid(), SIGHUP);
    kill(getpid(), SIGTERM); /* one more before the wait sees the first: it changes nothing */
    host_at_exit = [](int how) {
        signals_room(false); /* the room closed, as host_close closes it */
        say("[saving]");
        usleep(200 * 1000); /* a slow flush: longer than a room's grace */
        kill(getpid(), SIGTERM);
        kill(getpid(), SIGINT);
        say("[kept]");
        return how;
    };
    signals_exit();
}

// q: the run is ending, the window closes, and a signal comes during the save.
void quit_then_a_signal_while_saving() {
    signals_room(true);
    host_ending();
    signals_room(false); /* the room's own close, inside closegraph's host_close */
    host_close();
    say("[saving]");
    kill(getpid(), SIGHUP);
    kill(getpid(), SIGTERM);
    usleep(200 * 1000); /* a slow flush: longer than a room's grace */
    say("[saved]");
    std::exit(0);
}

// A room that does not answer: the grace alarm ends the run from its handler, and another
// signal comes during the handler's save.
void signal_while_the_room_hangs() {
    signals_room(true);
    host_at_signal = [] {
        say("[saving]");
        kill(getpid(), SIGTERM);
        say("[kept]");
    };
    kill(getpid(), SIGINT);
    for (;;) pause();
}

class Ending : public ::testing::TestWithParam<ending> {};

TEST_P(Ending, ASecondStopSignalCutsNoSaveShortAndKeepsTheFirstsStatus) {
    const ending &e = GetParam();
    int said[2];
    ASSERT_EQ(pipe(said), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(said[0]);
        said_to = said[1];
        e.child();
        _exit(99);
    }
    close(said[1]);
    std::string got = read_all(said[0]);
    close(said[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << " after " << got;
    EXPECT_EQ(WEXITSTATUS(status), e.status);
    EXPECT_EQ(got, e.said);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, Ending,
    ::testing::Values(ending{"signal", signal_then_another_while_saving, 129, "[saving][kept]"},
                      ending{"quit", quit_then_a_signal_while_saving, 0, "[saving][saved]"},
                      ending{"hung_room", signal_while_the_room_hangs, 130, "[saving][kept]"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
