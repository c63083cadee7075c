// The text console: the terminal the program was started from, and the end of a run.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "host/host.h"

void host_clrscr() {
    if (!isatty(STDOUT_FILENO)) return;
    std::fputs("\x1b[2J\x1b[H", stdout);
    std::fflush(stdout);
}

void host_write(const char *s) {
    std::fputs(s, stdout);
    std::fflush(stdout);
}

void host_error(const char *s) {
    std::fprintf(stderr, "%s\n", s);
}

int host_getc() {
    int c = std::getchar();
    return c == EOF ? -1 : c;
}

[[noreturn]] void host_exit(int status) {
    host_close();
    std::fflush(stdout);
    std::exit(status);
}
