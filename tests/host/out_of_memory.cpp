// A program that asks for more memory than any machine has, after a prompt, through the
// real console, with a room's restore in place: what a run does when an allocation fails.
// With "again", every allocation after that one fails too, as when memory is truly gone.
// A signal save stands for a FILE's: kept only when the normal way out cannot run.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

#include "host/console.h"
#include "host/host.h"

static bool all_fail;

// The standard loop of operator new, over malloc, so that the failures can be made.
void *operator new(size_t n) {
    for (;;) {
        if (void *p = all_fail ? nullptr : std::malloc(n ? n : 1)) return p;
        std::new_handler h = std::get_new_handler();
        if (!h) throw std::bad_alloc();
        h();
    }
}
void operator delete(void *p) noexcept {
    std::free(p);
}
void operator delete(void *p, size_t) noexcept {
    std::free(p);
}

/* the signal save a FILE's run has, which needs no memory */
static void signal_save() {
    (void)!write(STDOUT_FILENO, "[kept]", 6);
}

static void restore() {
    (void)!write(STDOUT_FILENO, "[modes given back]", 18);
}

int main(int argc, char **argv) {
    host_write("Font Size X(1 - 100) = ");
    console_room_restore = restore;
    host_at_signal = signal_save;
    all_fail = argc > 1 && std::strcmp(argv[1], "again") == 0;
    volatile size_t huge = size_t(1) << 46; /* 64 TiB */
    void *p = ::operator new(huge);
    all_fail = false;
    host_write(p ? "allocated\n" : "no memory\n");
    return 0;
}
