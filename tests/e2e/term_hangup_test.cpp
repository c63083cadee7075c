// A run with a FILE in a terminal that closes under it: the kernel's hangup, then the
// shell's a moment later, during a burst of keys after an edit. Every time the glyph is
// kept whole in a rescue file, and stderr says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "term_pty.h"

namespace {

constexpr int WAIT_MS = 20000;

std::vector<uint8_t> bytes_of(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(TermHangup, TheTerminalClosedDuringABurstLeavesAWholeRescue) {
    const std::vector<uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'},
                               end = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
    for (int i = 0; i < 6; i++) {
        char t[] = "/tmp/tg_hangup_XXXXXX";
        ASSERT_TRUE(mkdtemp(t));
        std::string dir = t, f = dir + "/g.png";
        pty_run r;
        ASSERT_TRUE(r.start(fake_terminal{}, {}, {"-s", "6x6", f}));
        ASSERT_TRUE(r.wait_for("\x1bP0;1;0q", WAIT_MS)) << r.err() << r.how_it_ended();
        ASSERT_TRUE(r.wait_quiet(200, WAIT_MS));
        r.send("c2  ");
        ASSERT_TRUE(r.wait_quiet(200, WAIT_MS)); /* the put is on the screen */
        r.send("6 6 3 3 1 2 4 4 ");
        usleep(useconds_t(300 * i));
        r.hang_up();
        usleep(useconds_t(500 * (i % 3)));
        kill(r.pid(), SIGHUP);
        ASSERT_TRUE(r.wait_end(WAIT_MS)) << "the hangups did not end the run";
        EXPECT_TRUE(r.exited_with(129)) << i << ": " << r.how_it_ended() << "\n" << r.err();
        EXPECT_EQ(r.err(), "tessaglyph: stopped with unsaved changes; the glyph is kept in '" + f +
                               ".save'\n")
            << i;
        std::vector<uint8_t> kept = bytes_of(f + ".save");
        ASSERT_GT(kept.size(), signature.size() + end.size()) << i;
        EXPECT_TRUE(std::equal(signature.begin(), signature.end(), kept.begin())) << i;
        EXPECT_TRUE(std::equal(end.begin(), end.end(), kept.end() - long(end.size()))) << i;
        (void)!system(("rm -rf '" + dir + "'").c_str());
    }
}

} // namespace
