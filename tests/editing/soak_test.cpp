// The random-key soak in short: 20,000 seeded keys, and proof that its checks catch faults.
#include "editing/soak.h"

#include <gtest/gtest.h>

#include "core/state.h"
#include "display/graphics.h"

namespace {

TEST(Soak, TwentyThousandKeysKeepEveryInvariant) {
    soak_result r = soak_run(20260101, 20000);
    EXPECT_EQ(r.keys, 20000);
    EXPECT_GE(r.sessions, 4); /* the four extreme sizes at least */
    EXPECT_GT(r.quits, 0);    /* some runs end on q, not only out of keys */
    EXPECT_GT(r.picks, 50);
    EXPECT_GT(r.clears, 50);
    EXPECT_EQ(r.faults, 0);
    for (const auto &line : r.report) ADD_FAILURE() << line;
}

// A planted fault of each kind must be reported, by the check meant for it.
struct Plant {
    const char *name;
    soak_tamper tamper;
    const char *caught; /* part of the first report */
};

void PrintTo(const Plant &p, std::ostream *os) {
    *os << p.name;
}

// From the 500th read on, each breaks one thing the soak checks.
void help_box_pixel(long k) {
    if (k >= 500) gfx_screen[300][600] ^= 1;
}
void preview_pixel(long k) {
    if (k >= 500) gfx_screen[2][534] = uint8_t(font_size[0][0] + 1);
}
void top_left_cell(long k) {
    if (k >= 500) gfx_screen[2][132] = gfx_screen[2][132] == 253 ? 0 : 253;
}
void readout_dot(long k) {
    if (k >= 500) gfx_screen[410][506] = 255;
}
void swatch_line(long k) {
    if (k >= 500) gfx_screen[201][64] = 7;
}
void sample_box(long k) {
    if (k >= 500) gfx_screen[390][60] ^= 1;
}
void glyph_outside(long k) {
    if (k >= 500) font_size[99][99] ^= 1;
}
void drawing_colour(long k) {
    if (k >= 500) choice_color ^= 1;
}

const Plant plants[] = {
    {"pixel_in_help_box", help_box_pixel, "pixel (600, 300) outside every region"},
    {"preview_pixel", preview_pixel, "preview pixel of (0, 0)"},
    {"cell_of_top_left", top_left_cell, "(0, 0)"},
    {"dot_in_readout", readout_dot, "cursor column readout shows \"?\""},
    {"swatch_line", swatch_line, "swatch line pixel (64, 201)"},
    {"sample_box", sample_box, "sample box pixel (60, 390)"},
    {"glyph_outside_its_size", glyph_outside, "font_size(99, 99)"},
    {"drawing_colour", drawing_colour, "choice_color"},
};

class SoakChecks : public ::testing::TestWithParam<Plant> {};

TEST_P(SoakChecks, ReportPlantedFault) {
    soak_result r = soak_run(7, 1500, GetParam().tamper);
    EXPECT_GT(r.faults, 0);
    ASSERT_FALSE(r.report.empty());
    EXPECT_NE(r.report[0].find(GetParam().caught), std::string::npos) << r.report[0];
}

INSTANTIATE_TEST_SUITE_P(Plants, SoakChecks, ::testing::ValuesIn(plants),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
