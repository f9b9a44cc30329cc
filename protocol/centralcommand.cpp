#include "protocol/centralcommand.h"

#include <algorithm>

#include "protocol/protocoldefs.h"

namespace {
uint8_t Limited(int n, int nMin, int nMax) { return static_cast<uint8_t>(std::clamp(n, nMin, nMax)); }
}   // namespace

CCentralCommand::CCentralCommand() {
    m_abyCmd[0] = m_abyCmd[1] = m_abyCmd[2] = CENTRAL_MARK;
    m_abyCmd[4] = CENTRAL_SEPARATOR;
}

void CCentralCommand::BuildWriteReadStrings(int nDeviceId, int nChannel, int nAfc, int nAnr, int nAeq,
                                            std::string& strWrite, std::string& strRead) {
    m_abyCmd[3] = Limited(nDeviceId, 1, DEVICE_ID_MAX);
    m_abyCmd[6] = Limited(nChannel, 1, CHANNEL_COUNT);
    m_abyCmd[7] = Limited(nAfc, 0, AFC_MAX);
    m_abyCmd[8] = Limited(nAnr, 0, ANR_MAX);
    m_abyCmd[9] = Limited(nAeq, 0, AEQ_MAX);
    m_abyCmd[10] = m_abyCmd[11] = 0;

    m_abyCmd[5] = CENTRAL_WRITE;
    Seal();
    strWrite = Text();
    m_abyCmd[5] = CENTRAL_READ;
    Seal();
    strRead = Text();
}

std::string CCentralCommand::BuildProgramString(int nDeviceId, bool bLoad, int nProgram) {
    m_abyCmd[3] = Limited(nDeviceId, 1, DEVICE_ID_MAX);
    m_abyCmd[5] = CENTRAL_PROGRAM;
    m_abyCmd[6] = bLoad ? CENTRAL_LOAD : CENTRAL_SAVE;
    m_abyCmd[7] = Limited(nProgram, 1, PROGRAM_COUNT);
    m_abyCmd[10] = m_abyCmd[11] = 0;
    Seal();
    return Text();
}

void CCentralCommand::Seal() {
    uint8_t x = 0;
    for (int i = 3; i <= 11; ++i)
        x ^= m_abyCmd[static_cast<size_t>(i)];
    m_abyCmd[12] = x;
}

std::string CCentralCommand::ToText(const uint8_t* pBytes, int nLen) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < nLen; ++i) {
        if (i > 0)
            out.push_back(' ');
        out.push_back(kHex[pBytes[i] >> 4]);
        out.push_back(kHex[pBytes[i] & 0x0F]);
    }
    return out;
}
