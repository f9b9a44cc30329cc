#pragma once
// A message sink that records what the engine tells the window, for tests without a window.

#include <cstdint>
#include <vector>

#include "protocol/messages.h"

struct RecordedMsg {
    int nMsg;
    bool bSend;   // sent (handled before the sender continued) rather than posted
    uintptr_t wParam;
    intptr_t lParam = 0;   // the operation of the request answered, where the message names one
    bool operator==(const RecordedMsg&) const = default;
};

class CRecordingSink : public CMessageSink {
public:
    void SendMsg(int nMsg, uintptr_t wParam, intptr_t lParam) override {
        m_Msgs.push_back({nMsg, true, wParam, lParam});
    }
    void PostMsg(int nMsg, uintptr_t wParam, intptr_t lParam) override {
        m_Msgs.push_back({nMsg, false, wParam, lParam});
    }
    bool Has(int nMsg) const {
        for (const auto& m : m_Msgs)
            if (m.nMsg == nMsg)
                return true;
        return false;
    }
    std::vector<RecordedMsg> m_Msgs;
};
