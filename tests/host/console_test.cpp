// The console's end of a run where an allocation fails: through the normal hand-back (the
// prompt's line ended, the room's restore run), one line on standard error, status 1.
#include <cerrno>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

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

} // namespace
