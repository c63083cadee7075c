// A private Xvfb for the benchmarks: started on a free display, ended whatever happens.
#pragma once

/* starts Xvfb -noreset on a display it picks, sets DISPLAY; false if it did not come up */
bool xvfb_start();
/* ends it (also done at exit and by SIGINT, SIGTERM, SIGHUP) */
void xvfb_stop();
