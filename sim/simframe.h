#pragma once
// Frame sizing on the device side. The upgrade head and end frames carry a block length in their
// Length field while their payload is empty, so the size of a frame depends on its group.

#include <cstddef>
#include <cstdint>

// Size of the frame whose 18 header bytes start at p (start mark already checked), or 0 when the
// announced payload is above the 400-byte limit.
int SimFrameSize(const uint8_t* p);
// True when p[0..3] is the start mark.
bool SimHasStartMark(const uint8_t* p, size_t n);
// End byte and check of a complete frame of nSize bytes.
bool SimFrameIntact(const uint8_t* p, int nSize);
bool SimIsUpgradeGroup(uint8_t byGroup);
