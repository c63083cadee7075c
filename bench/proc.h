// What /proc says of a measured program: its status fields and the CPU time it used.
#pragma once
#include <string>
#include <sys/types.h>

std::string status_field(pid_t pid, const char *key); /* "VmHWM", "Threads" ...; "" if none */
long cpu_ticks(pid_t pid);                            /* user + system clock ticks, -1 if gone */
