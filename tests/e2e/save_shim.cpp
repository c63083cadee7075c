// Preloaded into the real program by the save tests: its fsync notes, in the file
// TG_SHIM_LOG, how many sockets the process holds as each file is flushed, and sends the
// process the signal TG_SHIM_SIGNAL at the first flush. Async-signal-safe, as the signal
// save that may call it.
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

size_t put_number(char *to, long v) {
    char d[24];
    size_t n = 0, at = 0;
    do d[n++] = char('0' + v % 10);
    while (v /= 10);
    while (n) to[at++] = d[--n];
    return at;
}

int sockets_open() {
    int count = 0;
    for (int fd = 0; fd < 1024; fd++) {
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) count++;
    }
    return count;
}

} // namespace

extern "C" int fsync(int fd) {
    static int (*real)(int) = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    static int calls;
    static const char *log = getenv("TG_SHIM_LOG"), *sig = getenv("TG_SHIM_SIGNAL");
    struct stat st;
    bool folder = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (log && !folder) {
        char line[64] = "file flushed, sockets open: ";
        size_t at = sizeof "file flushed, sockets open: " - 1;
        at += put_number(line + at, sockets_open());
        line[at++] = '\n';
        int l = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (l >= 0) (void)!write(l, line, at), close(l);
    }
    if (sig && !folder && ++calls == 1) kill(getpid(), atoi(sig));
    return real(fd);
}
