// What /proc says of a measured program: its status fields and the CPU time it used.
#include "proc.h"

#include <cstdio>
#include <cstring>

std::string status_field(pid_t pid, const char *key) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", int(pid));
    FILE *f = std::fopen(path, "r");
    if (!f) return "";
    char line[256];
    std::string value;
    size_t n = std::strlen(key);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, n) == 0 && line[n] == ':') value = line + n + 1;
    std::fclose(f);
    return value;
}

long cpu_ticks(pid_t pid) {
    char path[64], buf[1024];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE *f = std::fopen(path, "r");
    if (!f) return -1;
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char *p = std::strrchr(buf, ')'); /* the name may hold spaces */
    if (!p) return -1;
    unsigned long utime = 0, stime = 0;
    /* after the name: state, then fields 4..13, then utime (14) and stime (15) */
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) !=
        2)
        return -1;
    return long(utime + stime);
}
