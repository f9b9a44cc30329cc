#pragma once
// The serial port as the protocol engine sees it; the RS485 link implements it.

#include <cstdint>
#include <string>

class CSerialPortIo {
public:
    virtual ~CSerialPortIo() = default;
    // Opens the device path at the baud rate, 8N1, no flow control. On failure returns false
    // and, when pError is given, says why (busy, permission, missing device).
    virtual bool Open(const std::string& portName, int nBaud, std::string* pError) = 0;
    virtual bool IsOpen() const = 0;
    virtual void Close() = 0;
    // Reads at most nMax bytes; returns the number read (0 when nothing arrived in time).
    virtual int Read(uint8_t* pBuf, int nMax, int nTimeoutMs) = 0;
    // Writes the bytes in one call; returns the number written.
    virtual int Write(const uint8_t* pData, int nLen, int nTimeoutMs) = 0;
};
