// The size prompt through pipes, as a script or another program drives it: each prompt
// before its reply, a non-blocking standard input waited on, the output byte for byte.
#include <csignal>
#include <gtest/gtest.h>
#include <string>

#include "harness.h"
#include "screen.h"
#include "session.h"

namespace {

const std::string PX = "Font Size X(1 - 100) = ", PY = "Font Size Y(1 - 100) = ";
const std::string FAILURE = "\nBGI Error: Graphics not initialized (use 'initgraph')\n\n";

// A reply sent only once its prompt has come: a prompt left in a buffer never comes.
TEST(Pipes, EachPromptArrivesBeforeItsReplyIsSent) {
    Child editor;
    ASSERT_TRUE(editor.start({TG_EDITOR}, clean_env(), SIGKILL)) << editor.error();
    ASSERT_TRUE(editor.wait_output(PX, EXIT_MS)) << "no width prompt: \"" << editor.out() << "\"";
    ASSERT_TRUE(editor.write("0\n"));
    ASSERT_TRUE(editor.wait_output(PX + PX, EXIT_MS))
        << "no width prompt again after 0: \"" << editor.out() << "\"";
    ASSERT_TRUE(editor.write("5\n"));
    ASSERT_TRUE(editor.wait_output(PX + PX + PY, EXIT_MS))
        << "no height prompt: \"" << editor.out() << "\"";
    ASSERT_TRUE(editor.write("6\n"));
    ASSERT_TRUE(editor.wait(EXIT_MS)) << "the program did not end";
    EXPECT_TRUE(editor.exited_with(255)) << editor.how_it_ended();
    EXPECT_EQ(editor.out(), PX + PX + PY + FAILURE);
}

// A standard input left non-blocking by whoever started the program, the answer half a
// second late: the program waits for it rather than taking the empty pipe for its end.
TEST(Pipes, ANonBlockingStdinIsWaitedOn) {
    Child editor;
    editor.nonblocking_stdin();
    ASSERT_TRUE(editor.start({TG_EDITOR}, clean_env(), SIGKILL)) << editor.error();
    sleep_ms(500);
    ASSERT_TRUE(editor.write("10 10\n"));
    ASSERT_TRUE(editor.wait(EXIT_MS)) << "the program did not end";
    EXPECT_TRUE(editor.exited_with(255)) << editor.how_it_ended() << ": " << editor.err();
    EXPECT_EQ(editor.out(), PROMPTS + FAILURE);
}

// The end of input, through a non-blocking pipe too, still ends the run with status 1.
TEST(Pipes, EndOfANonBlockingStdinEndsTheRun) {
    Child editor;
    editor.nonblocking_stdin();
    ASSERT_TRUE(editor.start({TG_EDITOR}, clean_env(), SIGKILL)) << editor.error();
    sleep_ms(200);
    ASSERT_TRUE(editor.write("10"));
    editor.close_stdin();
    ASSERT_TRUE(editor.wait(EXIT_MS)) << "the program did not end";
    EXPECT_TRUE(editor.exited_with(1)) << editor.how_it_ended();
    EXPECT_EQ(editor.out(), PX + PY + "\n");
    EXPECT_EQ(editor.err(), "tessaglyph: no glyph size given before the end of input\n");
}

} // namespace
