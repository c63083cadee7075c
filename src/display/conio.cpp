// The console services: the key read shows the screen before it waits, not before a key
// that is already there.
#include "display/graphics.h"
#include "file/file.h"
#include "host/host.h"

int getch() {
    if (!host_key_ready()) {
        file_ready(); /* with a FILE: the signal save's PNG, made only before a wait */
        gfx_present();
    }
    return host_getch();
}

void clrscr() {
    host_clrscr();
}
