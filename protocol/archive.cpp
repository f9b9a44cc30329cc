/*
 * Packs integers low byte first onto the end of a byte buffer and unpacks them from a read
 * position. The loaders here go through Take, which checks the remaining length before anything is
 * copied.
 */
#include "protocol/archive.h"

#include <cstring>

void CArchive::WriteU16(uint16_t v) {
    m_Buf.push_back(static_cast<uint8_t>(v & 0xFF));
    m_Buf.push_back(static_cast<uint8_t>(v >> 8));
}

void CArchive::WriteU32(uint32_t v) {
    for (int i = 0; i < 4; ++i)
        m_Buf.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xFF));
}

bool CArchive::Take(size_t n) {
    // m_nPos never passes the end, so the subtraction cannot wrap, whereas m_nPos + n could. The
    // failure sticks: after one short read even a smaller one is refused.
    if (m_bFailed || m_Buf.size() - m_nPos < n) {
        m_bFailed = true;
        return false;
    }
    return true;
}

bool CArchive::ReadU8(uint8_t& v) {
    if (!Take(1))
        return false;
    v = m_Buf[m_nPos++];
    return true;
}

bool CArchive::ReadU16(uint16_t& v) {
    if (!Take(2))
        return false;
    v = static_cast<uint16_t>(m_Buf[m_nPos] | (m_Buf[m_nPos + 1] << 8));
    m_nPos += 2;
    return true;
}

bool CArchive::ReadU32(uint32_t& v) {
    if (!Take(4))
        return false;
    uint32_t r = 0;
    for (size_t i = 0; i < 4; ++i)
        r |= static_cast<uint32_t>(m_Buf[m_nPos + i]) << (8 * i);
    v = r;
    m_nPos += 4;
    return true;
}

bool CArchive::ReadBytes(uint8_t* p, size_t n) {
    if (!Take(n))
        return false;
    if (n)
        std::memcpy(p, m_Buf.data() + m_nPos, n);
    m_nPos += n;
    return true;
}
