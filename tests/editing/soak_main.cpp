// The long soak: tg_soak [keys] [seed], or TG_SOAK_KEYS and TG_SOAK_SEED; exits 1 on a fault.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "editing/soak.h"

// An argument given on the command line wins over the environment; an empty string from either
// yields the fallback, and text with no leading number reads as 0.
static long long arg_or_env(int argc, char **argv, int n, const char *name, long long fallback) {
    const char *s = argc > n ? argv[n] : std::getenv(name);
    return s && *s ? std::atoll(s) : fallback;
}

int main(int argc, char **argv) {
    // A total over all sessions: one session takes at most 5999 reads, so a fault-free default run
    // needs at least 167.
    long keys = long(arg_or_env(argc, argv, 1, "TG_SOAK_KEYS", 1000000));
    uint64_t seed = uint64_t(arg_or_env(argc, argv, 2, "TG_SOAK_SEED", 1));
    auto t0 = std::chrono::steady_clock::now();
    soak_result r = soak_run(seed, keys);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The report stops at ten entries, so the fault count below can exceed the lines printed here.
    for (const auto &line : r.report) std::printf("fault: %s\n", line.c_str());
    std::printf("soak: seed %llu, %ld keys, %d sessions (%d ended on q), %ld picks, %ld clears, "
                "%.1f s, %d faults\n",
                (unsigned long long)seed, r.keys, r.sessions, r.quits, r.picks, r.clears, s,
                r.faults);
    return r.faults ? 1 : 0;
}
