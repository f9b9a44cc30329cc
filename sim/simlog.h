#pragma once
// One process-wide log hook for the simulator's --verbose output. Lines are only built while a
// hook is installed, so a quiet simulator pays nothing. Frames go through FormatFrameBytes, which
// masks the six password bytes of a lock block.

#include <cstdint>
#include <functional>
#include <string>

void SetSimLog(std::function<void(const std::string&)> fn);   // empty function: off
bool SimLogEnabled();
void SimLog(const std::string& line);
// "<where> <dir> (n bytes) 5A 5A ..." with passwords masked.
void SimLogFrame(const char* pszWhere, const char* pszDir, const uint8_t* p, size_t n);
