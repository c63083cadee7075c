// A program that asks for more memory than any machine has, after a prompt, through the
// real console: what a run does when an allocation fails.
#include <cstddef>
#include <new>

#include "host/host.h"

int main() {
    host_write("Font Size X(1 - 100) = ");
    volatile size_t huge = size_t(1) << 46; /* 64 TiB */
    void *p = ::operator new(huge);
    host_write(p ? "allocated\n" : "no memory\n");
    return 0;
}
