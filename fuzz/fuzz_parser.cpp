// Feeds arbitrary byte streams, cut into arbitrary pieces, through every receive entry point
// (the serial one through a port that hands out the pieces) with the connect sequence queued, or
// as the input says a recall and the read of all programs, so that replies can match requests of
// every kind.
// Byte 0: bit 0 the read of all programs, bit 1 a recall, bit 2 build reply frames from the
// pieces (fuzzshape.h), bit 3 keep the head unsent. Byte 1: the entry points, three bits per piece.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzzshape.h"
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

// An RS485 port whose line carries one piece of the input per read.
class CPieceSerialPort : public CSerialPortIo {
public:
    bool Open(const std::string&, int, std::string*) override {
        m_bOpen = true;
        return true;
    }
    bool IsOpen() const override { return m_bOpen; }
    void Close() override { m_bOpen = false; }
    int Read(uint8_t* pBuf, int nMax, int) override {
        // The engine reads into its own buffer: asking for more than it holds would overrun it.
        if (nMax <= 0 || nMax > RX_BUF_SIZE)
            __builtin_trap();
        const int n = m_nPiece < nMax ? m_nPiece : nMax;
        if (!m_bOpen || n <= 0)
            return 0;
        std::memcpy(pBuf, m_pPiece, static_cast<size_t>(n));
        m_pPiece += n;
        m_nPiece -= n;
        return n;
    }
    int Write(const uint8_t* pData, int nLen, int) override {
        if (!pData || nLen <= 0 || nLen > FRAME_MAX_SIZE)
            __builtin_trap();
        return nLen;
    }
    void SetPiece(const uint8_t* p, int n) {
        m_pPiece = p;
        m_nPiece = n;
    }

private:
    bool m_bOpen = false;
    const uint8_t* m_pPiece = nullptr;
    int m_nPiece = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    ResetProcessTables();
    CAudioData audio;
    CCommand command;
    CCountingSink sink;
    CPieceSerialPort port;
    command.SetMessageSink(&sink);
    command.SetSerialPort(&port);
    if (command.OpenComPort("fuzz", DEFAULT_BAUD_INDEX) != 1)
        __builtin_trap();
    // The connect sequence, or what a connected window queues: the first request is the one in
    // flight, and only a reply that matches it is taken.
    if ((data[0] & 3) == 0)
        QueueConnectSequence(audio, command);
    gConnected = 1;
    if (data[0] & 2)
        QueueProgramRecall(audio, command, 3);
    if (data[0] & 1)
        QueueReadAllPrograms(audio, command);
    const bool bShape = (data[0] & 4) != 0;
    size_t pos = 2;
    // Three bits per piece choose the entry point; rotating by three visits all eight positions.
    uint8_t mode = data[1];
    std::vector<uint8_t> piece;
    while (pos < size) {
        // Piece length from the stream itself: 1..256 bytes.
        size_t n = static_cast<size_t>(data[pos - 1]) + 1;
        if (n > size - pos)
            n = size - pos;
        const int nEntry = (mode & 7) % 5;
        piece.assign(data + pos, data + pos + n);
        if (bShape) {
            ShapePiece(piece, OP_REPLY_DATA, OP_ACK_51);
            if (nEntry == 2 || nEntry == 3)
                piece.insert(piece.begin(), 0);   // the report number in front of a USB report
        }
        const uint8_t* p = piece.data();
        const int len = static_cast<int>(piece.size());
        // Mostly the request in flight has gone out, as the send tick does before a reply can
        // come; bit 3 of the first byte keeps it unsent (a late reply to a dropped request).
        if (!(data[0] & 8))
            if (CSendData* pHead = command.GetHeadSendData())
                pHead->SetToSend(0);
        switch (nEntry) {
        case 0: command.OnNetReceive(p, len); break;
        case 1: command.OnWifiReceive(p, len); break;
        case 2: command.OnHidReceive(p, len); break;
        case 3: command.OnUpdateHidReceive(p, len); break;
        default:
            // The serial link writes the head, then reads what the line brings.
            command.WriteHeadToSerial();
            port.SetPiece(p, len);
            command.OnComReceive();
            break;
        }
        if (command.GetRxCount() > RX_BUF_SIZE)
            __builtin_trap();
        mode = static_cast<uint8_t>(mode >> 3 | mode << 5);
        pos += n;
    }
    command.CloseComPort();
    return 0;
}
