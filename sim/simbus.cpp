#include "sim/simbus.h"

#include "protocol/protocoldefs.h"

void CSimBus::Add(std::shared_ptr<CSimProcessor> p) {
    if (!p)
        return;
    p->SetAcceptRenumber(false);
    m_devices.push_back(std::move(p));
}

std::vector<SimExchange> CSimBus::Feed(const uint8_t* p, size_t n) {
    std::vector<SimExchange> out;
    m_reader.Feed(p, n);
    std::vector<uint8_t> frame;
    while (m_reader.Next(frame)) {
        std::vector<uint8_t> reply = Dispatch(frame);
        out.push_back({std::move(frame), std::move(reply)});
        frame.clear();
    }
    return out;
}

std::vector<uint8_t> CSimBus::Dispatch(const std::vector<uint8_t>& frame) {
    const int n = static_cast<int>(frame.size());
    std::vector<uint8_t> reply;
    bool bTaken = false;
    for (const auto& dev : m_devices) {
        if (!dev->Accepts(frame.data(), n))
            continue;
        bTaken = true;
        m_pLastHeard = dev;
        CSimResult r = dev->HandleFrame(frame.data(), n);
        // Two devices with one id would both talk at once; the first one wins the line.
        if (reply.empty())
            reply = std::move(r.reply);
    }
    const bool bRenumber = frame[FRAME_OFS_OP] == OP_WRITE && frame[FRAME_OFS_GROUP] == GROUP_SYSTEM &&
                           frame[FRAME_OFS_CODE] == CODE_SYS_DEVICE_ID;
    if (!bTaken && bRenumber && m_pLastHeard)
        reply = m_pLastHeard->HandleRenumber(frame.data(), n).reply;
    return reply;
}
