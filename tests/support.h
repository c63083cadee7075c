// Shared test helpers: a clean editor, the graphics mode, pixels and golden images.
#pragma once
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/script.h"

void tg_reset();      /* editor state, graphics and scripted host back to zero */
void tg_graphics();   /* registered driver, mode set, screen cleared */
int px(int x, int y); /* palette index at a screen pixel */

// Compares the whole screen with tests/golden/NAME.pgm; on a mismatch writes
// NAME_actual.pgm and NAME_diff.pgm beside it. TG_UPDATE_GOLDEN=1 rewrites it on purpose.
::testing::AssertionResult screen_matches_golden(const std::string &name);

// A fixture that starts every test from a clean editor.
class Clean : public ::testing::Test {
  protected:
    void SetUp() override { tg_reset(); }
};

// Starts the editor's display as a run does, for a glyph of the given size.
void tg_screen(int width, int height);

// Checks that text in the 8x8 font stands at (x, y): each cell's set bits in colour c,
// its clear bits in colour 0.
::testing::AssertionResult text_at(int x, int y, const char *text, int c = 255);

// The program with these arguments through the scripted host: the status it ended with,
// returned or through exit.
int tg_run(std::vector<std::string> args);

// The names in a folder, sorted; those starting with '.' only when hidden is true ("." and
// ".." never).
std::vector<std::string> tg_listing(const std::string &dir, bool hidden = false);

// Runs f; the status the run ended with, or -1 when f returned.
template <class F> int ended_with(F f) {
    try {
        f();
    } catch (const script_end &e) {
        return e.status;
    }
    return -1;
}
