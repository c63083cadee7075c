// Random-key soak of whole runs through the scripted host, checking the screen after every key.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct soak_result {
    long keys = 0;                   /* getch reads handed out */
    int sessions = 0;                /* whole runs started */
    int faults = 0;                  /* sessions that broke an invariant */
    int quits = 0;                   /* sessions that ended on q rather than out of keys */
    long picks = 0;                  /* colour picks confirmed, drawing and background */
    long clears = 0;                 /* d commands */
    std::vector<std::string> report; /* the first few faults, with how to find them again */
};

// Called once per wait with the number of reads handed out so far in the soak,
// before the checks; tests use it to plant a fault and see that it is caught.
using soak_tamper = void (*)(long keys);

// Runs sessions of random glyph sizes and keys, seeded, until `keys` reads were given
// (or 100 sessions broke, so a fault at every start still ends the soak).
soak_result soak_run(uint64_t seed, long keys, soak_tamper tamper = nullptr);
