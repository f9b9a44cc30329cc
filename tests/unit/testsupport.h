#pragma once
// Shared helpers of the protocol tests: hex literals, device replies and a recording sink.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/audiodata.h"
#include "protocol/command.h"
#include "protocol/sequences.h"
#include "tests/common/recordingsink.h"
#include "tests/common/testframe.h"

using Bytes = std::vector<uint8_t>;

inline Bytes Hex(const std::string& text) {
    Bytes out;
    std::istringstream in(text);
    std::string tok;
    while (in >> tok)
        out.push_back(static_cast<uint8_t>(std::stoul(tok, nullptr, 16)));
    return out;
}

inline Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes FrameBytes(const CSendData* p) {
    return p ? Bytes(p->GetData(), p->GetData() + p->GetLength()) : Bytes{};
}

// The payload of a complete frame.
inline Bytes Payload(const Bytes& frame) {
    return frame.size() < 20 ? Bytes{} : Bytes(frame.begin() + 18, frame.end() - 2);
}

inline std::string ToHex(const Bytes& b) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    for (uint8_t v : b) {
        if (!s.empty())
            s += ' ';
        s += kHex[v >> 4];
        s += kHex[v & 15];
    }
    return s;
}

// A frame as the processor sends it.
inline Bytes Reply(uint8_t op, uint8_t group, uint8_t code, uint16_t index = 0, uint8_t sub = 0,
                   const Bytes& payload = {}, uint8_t deviceId = 1) {
    return TestFrame({op, group, code, index, sub, deviceId}, payload);
}

inline Bytes Words(std::initializer_list<uint16_t> words) {
    Bytes out;
    for (uint16_t w : words) {
        out.push_back(static_cast<uint8_t>(w & 0xFF));
        out.push_back(static_cast<uint8_t>(w >> 8));
    }
    return out;
}

inline Bytes Ack(uint8_t op = OP_ACK_51) { return Reply(op, GROUP_SYSTEM, CODE_SYS_PROGRAM); }

// Every test starts from the tables and flags of a freshly started program.
class ProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProcessTables();
        m_Command.SetMessageSink(&m_Sink);
    }
    void TearDown() override { ResetProcessTables(); }

    // Requests already written to the link, so that a reply can answer them.
    void QueueNormal(int n = 1) {
        for (int i = 0; i < n; ++i) {
            auto f = m_Audio.MakeSysRealtime();
            f->SetToSend(0);
            m_Command.AddSendData(std::move(f));
        }
    }
    // Queues, as already written, the request that reply answers: a read for a data reply, a write
    // for an acknowledgement, with the reply's group, code, index, sub and device id.
    CSendData* Ask(const Bytes& reply, int nKind = KIND_NORMAL, uint64_t nOperation = 0, int nRole = SEND_ROLE_NONE) {
        const bool bData = reply[FRAME_OFS_OP] == OP_REPLY_DATA;
        const Bytes request =
            TestFrame({bData ? OP_READ : OP_WRITE, reply[FRAME_OFS_GROUP], reply[FRAME_OFS_CODE],
                       ReadLe16(reply.data() + FRAME_OFS_INDEX), reply[FRAME_OFS_SUB], reply[FRAME_OFS_DEVICE]},
                      Bytes(8, 0));
        auto f = CSendData::FromBytes(request.data(), static_cast<int>(request.size()));
        f->SetKind(nKind);
        f->SetOperation(nOperation);
        f->SetRole(nRole);
        f->SetToSend(0);
        CSendData* p = f.get();
        m_Command.AddSendData(std::move(f));
        return p;
    }
    void Net(const Bytes& b) { m_Command.OnNetReceive(b.data(), static_cast<int>(b.size())); }
    void Usb(const Bytes& frame) {
        Bytes report(USB_REPORT_SIZE, 0);
        std::copy(frame.begin(), frame.end(), report.begin() + 1);
        m_Command.OnHidReceive(report.data(), USB_REPORT_SIZE);
    }
    void UsbUpdate(const Bytes& frame) {
        Bytes report(USB_REPORT_SIZE, 0);
        std::copy(frame.begin(), frame.end(), report.begin() + 1);
        m_Command.OnUpdateHidReceive(report.data(), USB_REPORT_SIZE);
    }

    CAudioData m_Audio;
    CCommand m_Command;
    CRecordingSink m_Sink;
};
