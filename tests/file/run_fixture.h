// A run with a command line through the scripted host, in a folder of its own: the fixture
// the undo and PNG reader tests share.
#pragma once
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "support.h"

int tessaglyph_main(int argc = 1, char **argv = nullptr); /* main, as the tests link it */

class CommandLineRun : public Clean {
  protected:
    void SetUp() override {
        Clean::SetUp();
        char t[] = "/tmp/tg_run_XXXXXX";
        ASSERT_TRUE(mkdtemp(t));
        dir_ = t;
        setenv("TMPDIR", (dir_ + "/tmp").c_str(), 1);
        mkdir((dir_ + "/tmp").c_str(), 0700);
    }
    void TearDown() override {
        unsetenv("TMPDIR");
        (void)!system(("rm -rf '" + dir_ + "'").c_str());
    }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }

    // The program with these arguments; the status it ended with, returned or through exit.
    static int run(std::vector<std::string> args) { return tg_run(std::move(args)); }
    std::string dir_;
};
