#include "app/metermath.h"

namespace {
// Steps for level words 70..120: the lamp's 39 segments spread over the printed dBu scale.
constexpr int LAMP_STEPS[51] = {1,  2,  2,  3,  4,  5,  6,  7,  8,  9,  9,  10, 10, 11, 12, 13, 14,
                                14, 15, 16, 17, 18, 18, 19, 20, 21, 22, 22, 23, 24, 25, 26, 26, 27,
                                27, 28, 29, 29, 30, 31, 32, 33, 33, 34, 35, 36, 37, 37, 38, 38, 39};
}  // namespace

int LevelLampStep(uint16_t wLevel) {
    if (wLevel < 70)
        return 0;
    if (wLevel > 120)
        return LAMP_STEP_MAX;
    return LAMP_STEPS[wLevel - 70];
}

int BarSegmentsLit(uint16_t wValue) {
    const int n = static_cast<int>(wValue / 1.2 + 0.5);
    return n > BAR_SEGMENTS ? BAR_SEGMENTS : n;
}
