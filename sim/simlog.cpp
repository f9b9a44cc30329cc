/*
 * Passes log lines to one replaceable hook and renders frames and replies as text for it.
 * SimLogFrame and SimLogReply both end in SimLog, which calls the hook under gSimLogMutex. That
 * mutex is not recursive, so a hook must not call SimLog or SetSimLog itself.
 */
#include "sim/simlog.h"

#include <atomic>
#include <mutex>

#include "protocol/decoder.h"
#include "protocol/trace.h"

namespace {
std::mutex gSimLogMutex;
std::function<void(const std::string&)> gSimLogFn;
// Read without the mutex, so a disabled log costs one atomic load.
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
    // Checked again under the lock, since the hook may have been removed after the first test.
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

void SimLogReply(const char* pszWhere, size_t nReply, const CSimFaultOutcome& out) {
    if (!SimLogEnabled() || nReply == 0)
        return;
    if (out.chunks.empty()) {
        SimLog(std::string(pszWhere) + " -> dropped (" + std::to_string(nReply) + " bytes)");
        return;
    }
    CFrameScanner scanner;
    // Counts bytes after the faults, so it can differ from nReply: a stray byte turns 24 into 25.
    size_t nSent = 0;
    for (const SimChunk& c : out.chunks) {
        scanner.Feed(c.bytes.data(), c.bytes.size());
        nSent += c.bytes.size();
    }
    // Frame by frame, so that a stray byte in front does not move the password out of the place
    // where FormatFrameBytes masks it.
    std::string bytes;
    CFrameScanner::SItem item;
    auto add = [&] { bytes += FormatFrameBytes(item.bytes.data(), static_cast<int>(item.bytes.size())); };
    while (scanner.Next(&item))
        add();
    // Finish yields what the scanner still holds once input ends, so a cut-off reply is logged
    // too.
    if (scanner.Finish(&item))
        add();
    if (!bytes.empty())
        bytes.pop_back();   // the blank after the last byte
    SimLog(std::string(pszWhere) + " -> (" + std::to_string(nSent) + " bytes) " + bytes);
}
