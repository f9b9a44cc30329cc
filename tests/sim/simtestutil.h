#pragma once
// Small helpers shared by the simulator's tests: the program's own request builders and reply
// parser play the PC side.

#include <cstdint>
#include <memory>
#include <vector>

#include "protocol/audiodata.h"
#include "protocol/command.h"
#include "protocol/frame.h"
#include "protocol/tables.h"
#include "sim/simprocessor.h"
#include "tests/common/testframe.h"

namespace simtest {

inline std::vector<uint8_t> Bytes(const std::unique_ptr<CSendData>& p) {
    return std::vector<uint8_t>(p->GetData(), p->GetData() + p->GetLength());
}

// A frame by hand, for requests the builders cannot make (bad ids, odd payloads).
inline std::vector<uint8_t> Frame(uint8_t byOp, uint8_t byGroup, uint8_t byCode, uint16_t wIndex = 0,
                                  std::vector<uint8_t> payload = {}, uint8_t byDevice = 1, uint8_t bySub = 0) {
    return TestFrame({byOp, byGroup, byCode, wIndex, bySub, byDevice}, payload);
}

inline std::vector<uint8_t> Ask(CSimProcessor& sim, const std::vector<uint8_t>& frame) {
    return sim.HandleFrame(frame.data(), static_cast<int>(frame.size())).reply;
}

inline std::vector<uint8_t> Ask(CSimProcessor& sim, const std::unique_ptr<CSendData>& p) {
    return Ask(sim, Bytes(p));
}

// Works through the engine's queue against the processor, as the send timer and the parser
// would on a network link; returns the number of frames answered.
inline int Drive(CCommand& cmd, CSimProcessor& sim, int nMax = 1000) {
    int nAnswered = 0;
    for (int i = 0; i < nMax && cmd.GetSendDataCount() > 0; ++i) {
        std::vector<uint8_t> req;
        {
            auto lock = cmd.Lock();
            CSendData* pHead = cmd.GetHeadSendData();
            req.assign(pHead->GetData(), pHead->GetData() + pHead->GetLength());
            pHead->SetToSend(0);
        }
        const std::vector<uint8_t> reply = Ask(sim, req);
        if (reply.empty())
            break;
        cmd.OnNetReceive(reply.data(), static_cast<int>(reply.size()));
        ++nAnswered;
    }
    return nAnswered;
}

}  // namespace simtest
