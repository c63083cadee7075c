// The console services: the key read shows the screen first, then waits.
#include "display/graphics.h"
#include "host/host.h"

int getch() {
    gfx_present();
    return host_getch();
}

void clrscr() {
    host_clrscr();
}
