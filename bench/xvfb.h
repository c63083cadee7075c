// The displays the benchmarks measure on: private Xvfb screens, one for each start-up scale,
// or displays already running, chosen with TG_BENCH_DISPLAY.
#pragma once
#include <string>
#include <vector>

constexpr int BENCH_SCALES = 4; /* private screens for scales 1 to this */

struct bench_display {
    std::string name; /* e.g. ":5" */
    int w, h;         /* the screen's size */
    int scale;        /* the start-up scale the editor takes on it */
    bool own;         /* a private Xvfb, ended at exit */
};

/* the largest integer scale of 640 x 480 that fits w x h less room for a window frame */
int bench_start_scale(int w, int h);
/* the displays to measure on: those TG_BENCH_DISPLAY lists (commas between them), else
   private Xvfb screens for scales 1 to BENCH_SCALES; empty, with the reason in why, on failure */
std::vector<bench_display> bench_displays(std::string &why);
/* ends the private Xvfbs (also done at exit and by SIGINT, SIGTERM, SIGHUP) */
void xvfb_stop_all();

/* one private 1280 x 1024 Xvfb, its display set in DISPLAY; false if it did not come up */
bool xvfb_start();
/* ends it, and any other private Xvfb */
void xvfb_stop();
