// The real program on Wayland: weston with its X11 backend in a private Xvfb, the program
// with no X display in its environment, so through SDL's Wayland driver. Keys go through
// weston's X window and its grab shows the program's screen, found in weston's output.
#include <csignal>
#include <gtest/gtest.h>
#include <string>

#include "harness.h"
#include "screen.h"
#include "session.h"

namespace {

class Wayland : public Session {
  protected:
    bool open_display(std::string &why) override {
        if (!weston_.start(800, 600)) {
            why = "no Wayland compositor for the Wayland tests: " + weston_.why();
            return false;
        }
        env_ = weston_.env();
        xenv_ = weston_.xenv();
        return true;
    }
    void close_display() override { weston_.stop(); }
    /* weston's window shows the program's; the first step waits for it to */
    std::string screen_window(std::string &why) override {
        if (editor_.wait(0)) {
            why = "the program ended at once (" + editor_.how_it_ended() + "): " + editor_.err();
            return "";
        }
        return weston_.window();
    }

    Weston weston_;
};

TEST_F(Wayland, PickPutMoveAndQuit) {
    ASSERT_NO_FATAL_FAILURE(launch("6 4\n"));
    ASSERT_NO_FATAL_FAILURE(step(
        "", "the editing screen", [](Look &l) { start_screen(l, 6, 4); }, START_MS));
    EXPECT_EQ(title_shown(shot_), "");
    ASSERT_NO_FATAL_FAILURE(step("c66 ", "colour 32 chosen", [](Look &l) {
        l.swatch_frame(2, 0, WHITE);
        l.block(2, 381, 126, 402, colour(32), "sample box");
        l.readout(260, 447, 32, "drawing colour");
    }));
    const Rgb BLUE = colour(32);
    ASSERT_NO_FATAL_FAILURE(step(" 3 6", "put, down right, put, right", [&](Look &l) {
        l.cell(0, 0, BLUE);
        l.cell(1, 1, BLUE);
        l.cell(2, 1, MARK);
        l.preview(0, 0, BLUE);
        l.preview(1, 1, BLUE);
        l.preview(2, 1, BLACK);
        l.readout(484, 404, 3, "cursor x");
        l.readout(484, 414, 2, "cursor y");
    }));
    quit();
}

TEST_F(Wayland, SigtermEndsTheRunWith143) {
    ASSERT_NO_FATAL_FAILURE(launch("5 5\n"));
    ASSERT_NO_FATAL_FAILURE(step(
        "", "the editing screen", [](Look &l) { start_screen(l, 5, 5); }, START_MS));
    ASSERT_EQ(kill(editor_.pid(), SIGTERM), 0);
    ASSERT_TRUE(editor_.wait(EXIT_MS)) << "SIGTERM did not end the program";
    EXPECT_TRUE(editor_.exited_with(143)) << editor_.how_it_ended() << "\n" << editor_.err();
    EXPECT_EQ(editor_.out(), PROMPTS);
    EXPECT_EQ(editor_.err(), "");
}

// The compositor going away ends the run with one line and status 1, as the X server's does.
TEST_F(Wayland, TheCompositorGoingAwayEndsTheRunWithAReason) {
    ASSERT_NO_FATAL_FAILURE(launch("5 5\n"));
    ASSERT_NO_FATAL_FAILURE(step(
        "", "the editing screen", [](Look &l) { start_screen(l, 5, 5); }, START_MS));
    weston_.stop();
    ASSERT_TRUE(editor_.wait(EXIT_MS)) << "the run went on without its compositor";
    EXPECT_TRUE(editor_.exited_with(1)) << editor_.how_it_ended();
    EXPECT_EQ(editor_.err(), "tessaglyph: lost the Wayland display tg-wayland\n");
    EXPECT_EQ(editor_.out(), PROMPTS);
}

// SDL's own framebuffer is the only one on Wayland: ruling it out leaves a reason that says so.
TEST_F(Wayland, NoSurfaceAtAllGivesTheReason) {
    Child editor;
    ASSERT_TRUE(
        editor.start({TG_EDITOR}, with(env_, "SDL_FRAMEBUFFER_ACCELERATION=software"), SIGKILL))
        << editor.error();
    ASSERT_TRUE(editor.write("5 5\n"));
    ASSERT_TRUE(editor.wait(START_MS)) << "the program did not end";
    EXPECT_TRUE(editor.exited_with(255)) << editor.how_it_ended();
    EXPECT_EQ(editor.out(),
              PROMPTS + "\nBGI Error: Graphics not initialized (use 'initgraph')\n\n");
    EXPECT_EQ(editor.err(),
              "tessaglyph: cannot open a window: no window surface on SDL's wayland driver, and "
              "SDL_FRAMEBUFFER_ACCELERATION=software rules out SDL's own\n");
}

} // namespace
