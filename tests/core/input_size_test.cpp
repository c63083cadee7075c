// The size prompt: what is written and what is accepted for a given standard input.
#include <string>

#include "core/state.h"
#include "host/script.h"
#include "support.h"

namespace {

// Neither prompt ends in a newline, so repeated prompts run together in the output and the
// expected text is plain concatenation.
const std::string PX = "Font Size X(1 - 100) = ";
const std::string PY = "Font Size Y(1 - 100) = ";

struct PromptCase {
    const char *name;
    std::string input;
    std::string prompts; /* everything written to standard output */
    int x, y;            /* sizes accepted; 0, 0 when the run ends */
    int end_status;      /* -1 when input_size returns */
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PromptCase; failures then show the case name.
void PrintTo(const PromptCase &c, std::ostream *os) {
    *os << c.name;
}

std::string rep(const std::string &s, int n) {
    std::string r;
    while (n-- > 0) r += s;
    return r;
}

// In out_of_range_rejected the width prompt refuses 0, -5 and 101 and takes 3, hence four PX; the
// height prompt refuses 0 and 200 and takes 4, hence three PY. A refused number leaves the rest of
// its line to be read (1009 7 gives 7), while a line with no number is dropped whole (+ 4).
const PromptCase cases[] = {
    {"plain", "7\n9\n", PX + PY, 7, 9, -1},
    {"both_on_one_line", "12 34\n", PX + PY, 12, 34, -1},
    {"bounds", "1\n100\n", PX + PY, 1, 100, -1},
    {"out_of_range_rejected", "0\n-5\n101\n3\n0\n200\n4\n", rep(PX, 4) + rep(PY, 3), 3, 4, -1},
    {"no_number_asks_again", "abc\n5\nzz top\n6\n", PX + PX + PY + PY, 5, 6, -1},
    {"empty_lines_skipped", "\n\n  \n8\n\n2\n", PX + PY, 8, 2, -1},
    {"no_16_bit_wrap", "65537\n65636\n2\n3\n", rep(PX, 3) + PY, 2, 3, -1},
    {"four_digits_from_100", "1000\n1001\n100\n1009 7\n", rep(PX, 3) + rep(PY, 2), 100, 7, -1},
    {"very_long_number", std::string(40, '9') + "\n" + "-" + std::string(40, '9') + "\n9 9\n",
     rep(PX, 3) + PY, 9, 9, -1},
    {"sign_accepted", "+7 +8\n", PX + PY, 7, 8, -1},
    {"trailing_text_meets_next_prompt", "5x\n6\n", PX + PY + PY, 5, 6, -1},
    {"lone_sign_is_no_number", "-\n+ 4\n5 6\n", rep(PX, 3) + PY, 5, 6, -1},
    {"crlf_lines", "10\r\n20\r\n", PX + PY, 10, 20, -1},
    {"end_before_width", "", PX + "\n", 0, 0, 1},
    {"end_after_rejects", "0\n", PX + PX + "\n", 0, 0, 1},
    {"end_before_height", "4\n", PX + PY + "\n", 4, 0, 1},
    {"end_inside_garbage_line", "4 abc", PX + PY + "\n", 4, 0, 1},
    {"end_after_lone_sign", "-", PX + "\n", 0, 0, 1},
};

class SizePrompt : public ::testing::TestWithParam<PromptCase> {
  protected:
    void SetUp() override { tg_reset(); }
};

TEST_P(SizePrompt, WritesPromptsAndAcceptsOnlyOneToHundred) {
    const PromptCase &c = GetParam();
    script_stdin(c.input);
    int status = ended_with(input_size);
    EXPECT_EQ(script_stdout(), c.prompts);
    EXPECT_EQ(status, c.end_status);
    // One clear is expected however often the prompts repeat, even when the input ends early.
    EXPECT_EQ(script_clears(), 1);
    if (c.end_status < 0) {
        EXPECT_EQ(font_sizeX, c.x);
        EXPECT_EQ(font_sizeY, c.y);
    } else {
        EXPECT_FALSE(script_stderr().empty());
        // A width taken before the input ended stays set, as 4 does in end_before_height; 0 skips
        // the check.
        if (c.x) {
            EXPECT_EQ(font_sizeX, c.x);
        }
    }
}

// Case names become test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SizePrompt, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
