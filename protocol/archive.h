#pragma once
// Little-endian binary archive over a byte buffer, in the storing or the loading direction.
// One Serialize routine per object serves both directions. A load past the end fails the
// archive and leaves the destination unchanged, so a caller can check before it applies.

#include <cstddef>
#include <cstdint>
#include <vector>

class CArchive {
public:
    enum Mode { store, load };

    CArchive() : m_eMode(store) {}                       // storing into an internal buffer
    explicit CArchive(std::vector<uint8_t> data) : m_eMode(load), m_Buf(std::move(data)) {}

    bool IsStoring() const { return m_eMode == store; }
    bool IsLoading() const { return m_eMode == load; }
    bool Failed() const { return m_bFailed; }
    const std::vector<uint8_t>& Buffer() const { return m_Buf; }
    size_t Position() const { return m_nPos; }

    void WriteU8(uint8_t v) { m_Buf.push_back(v); }
    void WriteU16(uint16_t v);
    void WriteU32(uint32_t v);
    void WriteBytes(const uint8_t* p, size_t n) { m_Buf.insert(m_Buf.end(), p, p + n); }

    bool ReadU8(uint8_t& v);
    bool ReadU16(uint16_t& v);
    bool ReadU32(uint32_t& v);
    bool ReadBytes(uint8_t* p, size_t n);

private:
    bool Take(size_t n);

    Mode m_eMode;
    std::vector<uint8_t> m_Buf;
    size_t m_nPos = 0;
    bool m_bFailed = false;
};
