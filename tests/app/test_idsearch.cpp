// The id search's wait for each probe at every baud rate the port offers: long enough for the
// probe and the device's answer to cross the line with time to spare, and no longer than the
// usual 200 ms where the line is fast.

#include <gtest/gtest.h>

#include "app/idsearch.h"

namespace {

TEST(IdSearch, EveryBaudWaitsLongEnoughForAnAnswer) {
    for (int baud : gBaudRates) {
        const int waitMs = (IdSearchWaitTicks(baud) + 1) * SEARCH_ID_PERIOD_MS;
        // 20 bytes out, 28 back, ten bits a byte, and the device's 150 ms.
        const int neededMs = (48 * 10 * 1000 + baud - 1) / baud + 150;
        EXPECT_GE(waitMs, neededMs) << baud;
        EXPECT_LT(waitMs, neededMs + SEARCH_ID_PERIOD_MS) << baud;
        if (baud >= 9600) {
            EXPECT_EQ(IdSearchWaitTicks(baud), SEARCH_ID_WAIT_TICKS) << baud;
        }
    }
    EXPECT_EQ(IdSearchWaitTicks(0), SEARCH_ID_WAIT_TICKS);
}

}   // namespace
