// Feeds arbitrary byte streams, cut into arbitrary pieces, through every receive entry point
// with requests queued and the bulk and recall flags set from the input.

#include <cstddef>
#include <cstdint>

#include "protocol/audiodata.h"
#include "protocol/command.h"
#include "protocol/sequences.h"

namespace {
class CCountingSink : public CMessageSink {
public:
    void SendMsg(int, uintptr_t, intptr_t) override { ++m_n; }
    void PostMsg(int, uintptr_t, intptr_t) override { ++m_n; }
    int m_n = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    ResetProcessTables();
    CAudioData audio;
    CCommand command;
    CCountingSink sink;
    command.SetMessageSink(&sink);
    gBulkReadPending = data[0] & 1;
    gLoadProgramPending = (data[0] >> 1) & 1;
    QueueConnectSequence(audio, command);
    size_t pos = 2;
    uint8_t mode = data[1];
    while (pos < size) {
        // Piece length from the stream itself: 1..256 bytes.
        size_t n = static_cast<size_t>(data[pos - 1]) + 1;
        if (n > size - pos)
            n = size - pos;
        const int len = static_cast<int>(n);
        switch (mode & 3) {
        case 0: command.OnNetReceive(data + pos, len); break;
        case 1: command.OnWifiReceive(data + pos, len); break;
        case 2: command.OnHidReceive(data + pos, len); break;
        default: command.OnUpdateHidReceive(data + pos, len); break;
        }
        if (command.GetRxCount() > RX_BUF_SIZE)
            __builtin_trap();
        mode = static_cast<uint8_t>(mode >> 2 | mode << 6);
        pos += n;
    }
    return 0;
}
