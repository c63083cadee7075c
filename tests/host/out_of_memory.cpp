// A program that asks for more memory than any machine has, after a prompt, through the
// real console, with a room's restore in place: what a run does when an allocation fails.
#include <cstddef>
#include <new>
#include <unistd.h>

#include "host/console.h"
#include "host/host.h"

static void restore() {
    (void)!write(STDOUT_FILENO, "[modes given back]", 18);
}

int main() {
    host_write("Font Size X(1 - 100) = ");
    console_room_restore = restore;
    volatile size_t huge = size_t(1) << 46; /* 64 TiB */
    void *p = ::operator new(huge);
    host_write(p ? "allocated\n" : "no memory\n");
    return 0;
}
