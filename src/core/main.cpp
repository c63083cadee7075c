// The program: the six steps of a run.
#include "core/state.h"
#include "display/display.h"
#include "display/graphics.h"
#include "editing/editing.h"

int main() {
    input_size();
    init_card();
    start();
    screen_make();
    key_rtn();
    closegraph();
    return 0;
}
