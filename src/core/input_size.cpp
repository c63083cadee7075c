#include "core/state.h"
void input_size() {}
