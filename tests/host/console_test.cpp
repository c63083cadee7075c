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

TEST(OutOfMemory, EndsTheRunWithOneLineAndStatus1) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer ends a run whose allocation fails itself";
#endif
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(err[1], 2);
        execl(TG_OUT_OF_MEMORY, TG_OUT_OF_MEMORY, (char *)nullptr);
        _exit(127);
    }
    close(err[1]);
    std::string out = read_all(master);
    std::string e = read_all(err[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(master);
    close(err[0]);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(e, "tessaglyph: out of memory\n");
    EXPECT_EQ(out, "Font Size X(1 - 100) = \r\n[modes given back]");
}

} // namespace
