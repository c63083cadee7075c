// The console services: the key read shows the screen before it waits, not before a key
// that is already there.
#include "core/hooks.h"
#include "display/graphics.h"
#include "host/host.h"

int getch() {
    if (!host_key_ready()) {
        if (hook_before_wait) hook_before_wait();
        gfx_present();
    }
    return host_getch();
}

void clrscr() {
    host_clrscr();
}
