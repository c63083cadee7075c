// The program: the six steps of a run; a command line goes to the glyph file's run.
#include "core/hooks.h"
#include "core/state.h"
#include "display/display.h"
#include "display/graphics.h"
#include "editing/editing.h"

int main(int argc, char **argv) {
    if (argc > 1) return file_main(argc, argv);
    input_size();
    init_card();
    start();
    screen_make();
    key_rtn();
    closegraph();
    return 0;
}
