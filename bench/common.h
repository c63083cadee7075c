// What the benchmark tools share: what /proc says of a measured program and of the machine,
// medians, and the programs built beside them.
#pragma once
#include <string>
#include <sys/types.h>
#include <vector>

std::string status_field(pid_t pid, const char *key); /* "VmHWM", "Threads" ...; "" if none */
long cpu_ticks(pid_t pid);                            /* user + system clock ticks, -1 if gone */
std::string load_average();                           /* the last minute's, as text */
double median(std::vector<double> v);                 /* -1 for none */
std::string beside_me(const char *rel);               /* a path beside this program */
