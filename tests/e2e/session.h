// A run of the real program on a private display, driven as a user would: the size answer
// on its standard input, keys typed with xdotool, its screen grabbed and checked, q to end.
#pragma once
#include <functional>
#include <gtest/gtest.h>
#include <string>

#include "harness.h"
#include "screen.h"

constexpr int STEP_MS = 5000;   /* for one key's effect to show */
constexpr int START_MS = 20000; /* for the window to show, sanitizers included */
constexpr int EXIT_MS = 10000;  /* for the program to end */

class Session : public ::testing::Test {
  protected:
    /* the private Xvfb's screen, for the display that the default open_display starts */
    virtual std::string screen() const { return "1024x768x24"; }
    /* starts the display and sets env_ and xenv_; false, with why, if it cannot run here */
    virtual bool open_display(std::string &why);
    virtual void close_display() { x_.stop(); }
    /* the X window that shows the program's screen, once the program is running */
    virtual std::string screen_window(std::string &why);

    void SetUp() override;
    void TearDown() override;

    // Starts the program, answers the size prompt, waits for its window and focuses it.
    void launch(const std::string &answer);
    // Types keys, then grabs the window until the check finds nothing wrong.
    void step(const std::string &keys, const std::string &what,
              const std::function<void(Look &)> &check, int ms = STEP_MS);
    // The last grab goes to $TG_E2E_SHOTS/ when that is set, and to the test's
    // directory when a check failed.
    void keep_shot(const std::string &what, bool failed);
    // q ends the run: status 0, nothing on stderr, nothing on stdout after the prompts.
    void quit();

    Xvfb x_;
    Env env_;  /* the program's */
    Env xenv_; /* the X tools': xdotool, import */
    Child editor_;
    std::string win_;
    Shot shot_;
    int steps_ = 0;
};
