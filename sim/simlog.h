#pragma once
// One process-wide log hook for the simulator's --verbose output. Lines are only built while a
// hook is installed, so a quiet simulator pays nothing. Frames go through FormatFrameBytes, which
// masks the six password bytes of a lock block.

#include <cstdint>
#include <functional>
#include <string>

#include "sim/simfaults.h"

void SetSimLog(std::function<void(const std::string&)> fn);   // empty function: off
bool SimLogEnabled();
void SimLog(const std::string& line);
// "<where> <dir> (n bytes) 5A 5A ..." with passwords masked.
void SimLogFrame(const char* pszWhere, const char* pszDir, const uint8_t* p, size_t n);
// What went out for a reply of nReply bytes once its faults were applied: "<where> -> (n bytes)
// ..." with the bytes as sent (a damaged check or end byte, a stray byte in front, the pieces of
// a split joined), or "<where> -> dropped (n bytes)". Nothing when there was no reply.
void SimLogReply(const char* pszWhere, size_t nReply, const CSimFaultOutcome& out);
