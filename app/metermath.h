#pragma once
// How the live meter words map onto the panel: the level lamp's step and the lit segments of
// the pick-up and suppression bars.

#include <cstdint>

constexpr int LAMP_STEP_MAX = 39;
constexpr int BAR_SEGMENTS = 20;

// Level word 70 is the scale's -30 dBu mark (step 1), 120 its +20 dBu mark (step 39).
int LevelLampStep(uint16_t wLevel);

// Lit segments of a 20-segment bar: word / 1.2 rounded half up, at most 20.
int BarSegmentsLit(uint16_t wValue);
