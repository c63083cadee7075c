// A run of the real program on a private display, driven as a user would.
#include "session.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>

// Runs the editor as a child process on an X display and drives it with sent keys and window
// grabs. SetUp opens the display, launch starts the child and finds its window, step sends keys
// and grabs again until a check passes, and quit ends the run. TearDown kills the child before it
// closes the display. step relies on win_, so launch must come first.
bool Session::open_display(std::string &why) {
    if (!x_.start(screen())) {
        why = "no X server for the window tests: " + x_.why();
        return false;
    }
    env_ = xenv_ = x_.env();
    return true;
}

std::string Session::screen_window(std::string &why) {
    return find_window(xenv_, editor_, START_MS, why);
}

void Session::SetUp() {
    std::string why;
    if (!open_display(why)) E2E_CANNOT_RUN(why);
}

void Session::TearDown() {
    editor_.kill_now();
    close_display();
}

void Session::launch(const std::string &answer) {
    ASSERT_TRUE(editor_.start({TG_EDITOR}, env_, SIGKILL)) << editor_.error();
    ASSERT_TRUE(editor_.write(answer));
    std::string why;
    win_ = screen_window(why);
    ASSERT_FALSE(win_.empty()) << why;
    ASSERT_TRUE(focus_window(xenv_, win_, why)) << why;
}

void Session::step(const std::string &keys, const std::string &what,
                   const std::function<void(Look &)> &check, int ms) {
    std::string why;
    if (!keys.empty()) {
        ASSERT_TRUE(send_keys(xenv_, keysyms(keys), why)) << why;
    }
    // More than 20 characters of keys get four times the limit: 21 of them at 5000 ms may take
    // 20000 ms.
    long end = now_ms() + ms * (keys.size() > 20 ? 4 : 1);
    std::string wrong;
    do {
        if (!grab_screen(xenv_, win_, shot_, why)) {
            wrong = why;
            // A failed grab is tried again while the program runs; once it has ended, waiting
            // longer is no use.
            if (!editor_.wait(0)) continue;
            break;
        }
        Look l(shot_);
        check(l);
        wrong = l.wrong();
        if (wrong.empty()) break;
        sleep_ms(10);
    } while (now_ms() < end);
    keep_shot(what, !wrong.empty());
    ASSERT_TRUE(wrong.empty()) << "after keys \"" << keys << "\" (" << what << "):\n"
                               << wrong << "the program: " << editor_.how_it_ended();
}

void Session::keep_shot(const std::string &what, bool failed) {
    if (shot_.w == 0) return;
    const char *dir = std::getenv("TG_E2E_SHOTS");
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string n = std::to_string(++steps_);
    // Pads the step number to three digits, 7 giving 007; min keeps the subtraction from wrapping
    // at four digits or more.
    std::string name = test + "_" + std::string(3 - std::min<size_t>(n.size(), 3), '0') + n + "_";
    for (char c : what) name += std::isalnum(uint8_t(c)) ? c : '_';
    if (dir && *dir) save_ppm(shot_, std::string(dir) + "/" + name + ".ppm");
    if (failed && save_ppm(shot_, "e2e_" + name + ".ppm"))
        ADD_FAILURE() << "the window as last grabbed: e2e_" << name << ".ppm";
}

void Session::quit() {
    std::string why;
    ASSERT_TRUE(send_keys(xenv_, {"q"}, why)) << why;
    ASSERT_TRUE(editor_.wait(EXIT_MS)) << "q did not end the program";
    EXPECT_TRUE(editor_.exited_with(0)) << editor_.how_it_ended() << "\n" << editor_.err();
    EXPECT_EQ(editor_.out(), PROMPTS);
    EXPECT_EQ(editor_.err(), "");
}
