/*
 * Keeps one process-wide log callback under a mutex, with an atomic flag beside it so that callers
 * skip building text while nobody listens. The callback runs with the mutex held, so it must not
 * call SimLog or SetSimLog itself: the mutex is not recursive.
 */
#include "sim/simlog.h"

#include <atomic>
#include <mutex>

#include "protocol/trace.h"

namespace {
std::mutex gSimLogMutex;
std::function<void(const std::string&)> gSimLogFn;
std::atomic<bool> gSimLogOn{false};
}  // namespace

void SetSimLog(std::function<void(const std::string&)> fn) {
    std::lock_guard<std::mutex> lock(gSimLogMutex);
    gSimLogOn = static_cast<bool>(fn);
    gSimLogFn = std::move(fn);
}

bool SimLogEnabled() { return gSimLogOn.load(std::memory_order_relaxed); }

void SimLog(const std::string& line) {
    if (!SimLogEnabled())
        return;
    std::lock_guard<std::mutex> lock(gSimLogMutex);
    // Tested again because the hook may have been removed after the flag was read.
    if (gSimLogFn)
        gSimLogFn(line);
}

void SimLogFrame(const char* pszWhere, const char* pszDir, const uint8_t* p, size_t n) {
    if (!SimLogEnabled() || n == 0)
        return;
    std::string line = std::string(pszWhere) + " " + pszDir + " (" + std::to_string(n) + " bytes) " +
                       FormatFrameBytes(p, static_cast<int>(n));
    SimLog(line);
}
