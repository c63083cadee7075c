// stub: replaced by the SDL host
#include "host/host.h"
#include <cstdio>
#include <cstdlib>
bool host_open() {
    return false;
}
void host_close() {}
void host_present(const uint8_t (*)[640], const uint8_t (*)[3], const host_rect *, int) {}
int host_getch() {
    return 'q';
}
void host_clrscr() {}
void host_write(const char *s) {
    fputs(s, stdout);
    fflush(stdout);
}
int host_getc() {
    return getchar();
}
void host_exit(int status) {
    exit(status);
}
