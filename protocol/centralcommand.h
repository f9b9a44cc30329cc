#pragma once
// The byte strings an outside room-control system sends to drive the processor without this
// program: write or read an input channel's AFC, ANR and AEQ levels, load or save a device
// program. Each is a 13-byte record shown as upper-case hexadecimal text
// ("6A 6A 6A 01 CD 02 01 00 00 00 00 00 CF").
//
// One record serves all three strings, so the program string carries in bytes 8 and 9 the ANR
// and AEQ values of the last write/read rebuild: room-control systems already programmed with
// such strings rely on exactly these bytes.

#include <array>
#include <cstdint>
#include <string>

constexpr int CENTRAL_COMMAND_SIZE = 13;
constexpr uint8_t CENTRAL_MARK = 0x6A;        // bytes 0..2
constexpr uint8_t CENTRAL_SEPARATOR = 0xCD;   // byte 4
// Byte 5: what the string does.
constexpr uint8_t CENTRAL_READ = 0x01;
constexpr uint8_t CENTRAL_WRITE = 0x02;
constexpr uint8_t CENTRAL_PROGRAM = 0x03;
// Byte 6 of the program string.
constexpr uint8_t CENTRAL_SAVE = 0x01;
constexpr uint8_t CENTRAL_LOAD = 0x02;

class CCentralCommand {
public:
    CCentralCommand();

    // The write string (byte 5 = 0x02), then the read string (0x01), of one input channel:
    // nChannel 1 = CH1, 2 = CH2; nDeviceId 1..250. Values outside their ranges (levels as the
    // processor takes them) are limited to the range, so no string ever carries a wrapped byte.
    void BuildWriteReadStrings(int nDeviceId, int nChannel, int nAfc, int nAnr, int nAeq, std::string& strWrite,
                               std::string& strRead);
    // Load (or save) device program nProgram (1..30) on device nDeviceId. Bytes 8 and 9 keep
    // the ANR and AEQ of the last BuildWriteReadStrings.
    std::string BuildProgramString(int nDeviceId, bool bLoad, int nProgram);

    const std::array<uint8_t, CENTRAL_COMMAND_SIZE>& GetBytes() const { return m_abyCmd; }

    // "%02X" for the first byte, then " %02X" for each further one.
    static std::string ToText(const uint8_t* pBytes, int nLen);

private:
    // Byte 12: XOR of bytes 3 to 11.
    void Seal();
    std::string Text() const { return ToText(m_abyCmd.data(), CENTRAL_COMMAND_SIZE); }

    std::array<uint8_t, CENTRAL_COMMAND_SIZE> m_abyCmd{};
};
