// The pointer event a room hands to getch, shared by the real hosts and the scripted one.
#include "host/host.h"

bool host_pointer_wanted;
static host_pointer_event pointer_last;

host_pointer_event host_pointer() {
    return pointer_last;
}

void host_pointer_set(const host_pointer_event &e) {
    pointer_last = e;
}
