// What the benchmark tools share: what /proc says of a measured program and of the machine,
// medians, and the programs built beside them.
#include "common.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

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

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string beside_me(const char *rel) {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return rel;
    exe[n] = 0;
    std::string dir(exe);
    return dir.substr(0, dir.rfind('/') + 1) + rel;
}

std::string load_average() {
    FILE *f = std::fopen("/proc/loadavg", "r");
    double one = -1;
    if (f && std::fscanf(f, "%lf", &one) != 1) one = -1;
    if (f) std::fclose(f);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", one);
    return text;
}
