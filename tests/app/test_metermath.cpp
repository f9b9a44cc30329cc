// Meter words to lamp steps and lit bar segments.

#include <gtest/gtest.h>

#include "app/metermath.h"

namespace {

TEST(MeterMathTest, LevelLampSteps) {
    // The rows pin both ends of the range: 69 still gives step 0, 70 is the first lit step, and
    // from 120 up to the largest word the step stays at 39.
    const std::pair<uint16_t, int> cases[] = {{0, 0},   {69, 0},  {70, 1},   {71, 2},   {72, 2},
                                              {95, 21}, {119, 38}, {120, 39}, {121, 39}, {65535, 39}};
    for (auto [word, step] : cases)
        EXPECT_EQ(LevelLampStep(word), step) << word;
    int previous = 0;
    // Equal neighbours pass, since 71 and 72 share step 2.
    for (uint16_t w = 70; w <= 120; ++w) {
        EXPECT_GE(LevelLampStep(w), previous) << "the lamp never drops while the level rises, at " << w;
        previous = LevelLampStep(w);
    }
}

TEST(MeterMathTest, BarSegments) {
    // The rows up to 24 fit word * 20 / 24 rounded to nearest: 23 gives 19.17, so 19.
    const std::pair<uint16_t, int> cases[] = {{0, 0},   {1, 1},   {2, 2},   {12, 10}, {23, 19},
                                              {24, 20}, {25, 20}, {100, 20}, {65535, 20}};
    for (auto [word, lit] : cases)
        EXPECT_EQ(BarSegmentsLit(word), lit) << word;
}

}  // namespace
