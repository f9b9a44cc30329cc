#include "sim/simfaults.h"

#include <charconv>

namespace {

bool Hits(int nEvery, int nCount) { return nEvery > 0 && nCount % nEvery == 0; }

bool ParseInt(const std::string& s, int nMin, int nMax, int* pOut) {
    int v = 0;
    const char* pEnd = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(s.data(), pEnd, v);
    if (ec != std::errc() || ptr != pEnd || v < nMin || v > nMax)
        return false;
    *pOut = v;
    return true;
}

}  // namespace

bool CSimFaults::Any() const { return !(*this == CSimFaults{}); }

CSimFaultOutcome CSimFaultState::Apply(const CSimFaults& f, std::vector<uint8_t> reply) {
    CSimFaultOutcome out;
    ++m_nFrames;
    out.bClose = f.nCloseAfter > 0 && m_nFrames >= f.nCloseAfter;
    auto note = [&out](const std::string& s) { out.note += (out.note.empty() ? "" : ", ") + s; };
    if (out.bClose)
        note("close after this frame");
    if (reply.empty())
        return out;
    ++m_nReplies;
    if (Hits(f.nDropEvery, m_nReplies)) {
        note("reply dropped");
        return out;
    }
    const size_t n = reply.size();
    if (n >= 2 && Hits(f.nBadCheckEvery, m_nReplies)) {
        reply[n - 2] = static_cast<uint8_t>(reply[n - 2] ^ 0xFF);
        note("check byte corrupted");
    }
    if (n >= 1 && Hits(f.nBadEndEvery, m_nReplies)) {
        reply[n - 1] = SIM_BAD_END;
        note("end byte CD");
    }
    if (Hits(f.nStrayEvery, m_nReplies)) {
        reply.insert(reply.begin(), SIM_STRAY_BYTE);
        note("stray byte EE in front");
    }
    if (f.nDelayMs > 0)
        note("delayed " + std::to_string(f.nDelayMs) + " ms");
    if (f.nSplitPauseMs >= 0 && reply.size() >= 2) {
        note("split, pause " + std::to_string(f.nSplitPauseMs) + " ms");
        const auto half = static_cast<std::ptrdiff_t>(reply.size() / 2);
        out.chunks.push_back({std::vector<uint8_t>(reply.begin(), reply.begin() + half), f.nDelayMs});
        out.chunks.push_back({std::vector<uint8_t>(reply.begin() + half, reply.end()), f.nSplitPauseMs});
    } else {
        out.chunks.push_back({std::move(reply), f.nDelayMs});
    }
    return out;
}

bool CSimFaultTable::Add(const std::string& text, std::string* pError) {
    auto fail = [&](const std::string& why) {
        if (pError)
            *pError = "bad fault \"" + text + "\": " + why;
        return false;
    };
    std::string rest = text;
    std::vector<size_t> targets;
    const size_t colon = rest.find(':');
    std::string where = colon == std::string::npos ? "all" : rest.substr(0, colon);
    if (colon != std::string::npos)
        rest = rest.substr(colon + 1);
    if (where == "all")
        targets = {0, 1, 2, 3, 4};
    else if (where == "tcp")
        targets = {static_cast<size_t>(SimTransport::Tcp)};
    else if (where == "wifi")
        targets = {static_cast<size_t>(SimTransport::Wifi)};
    else if (where == "udp")
        targets = {static_cast<size_t>(SimTransport::Udp)};
    else if (where == "pty" || where == "rs485")
        targets = {static_cast<size_t>(SimTransport::Pty)};
    else if (where == "usb")
        targets = {static_cast<size_t>(SimTransport::Usb)};
    else
        return fail("unknown transport \"" + where + "\" (tcp, wifi, udp, pty, usb, all)");

    const size_t eq = rest.find('=');
    const std::string kind = rest.substr(0, eq);
    const bool bHasValue = eq != std::string::npos;
    const std::string value = bHasValue ? rest.substr(eq + 1) : std::string();
    constexpr int kMaxMs = 600000;
    constexpr int kMaxCount = 1000000;

    int v = 0;
    int CSimFaults::*pField = nullptr;
    if (kind == "drop") {
        pField = &CSimFaults::nDropEvery;
        if (value == "all")
            v = 1;
        else if (!ParseInt(value, 1, kMaxCount, &v))
            return fail("drop needs N >= 1 or \"all\"");
    } else if (kind == "delay") {
        pField = &CSimFaults::nDelayMs;
        if (!ParseInt(value, 0, kMaxMs, &v))
            return fail("delay needs milliseconds");
    } else if (kind == "badcheck" || kind == "badend" || kind == "stray") {
        pField = kind == "badcheck" ? &CSimFaults::nBadCheckEvery
                 : kind == "badend" ? &CSimFaults::nBadEndEvery
                                    : &CSimFaults::nStrayEvery;
        v = 1;
        if (bHasValue && !ParseInt(value, 1, kMaxCount, &v))
            return fail(kind + " takes an optional N >= 1");
    } else if (kind == "split") {
        pField = &CSimFaults::nSplitPauseMs;
        if (!ParseInt(value, 0, kMaxMs, &v))
            return fail("split needs the pause in milliseconds");
    } else if (kind == "close") {
        pField = &CSimFaults::nCloseAfter;
        if (!ParseInt(value, 1, kMaxCount, &v))
            return fail("close needs N >= 1");
    } else {
        return fail("unknown kind \"" + kind + "\" (drop, delay, badcheck, badend, stray, split, close)");
    }
    for (size_t t : targets)
        m_faults[t].*pField = v;
    return true;
}
