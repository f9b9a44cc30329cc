#pragma once
// Reassembles request frames from a byte stream (one per TCP connection, one per serial bus).
// Unlike the PC's parser the device resynchronises: garbage, broken frames and oversize lengths
// are dropped byte by byte until the next start mark, so one bad byte never silences it.

#include <cstddef>
#include <cstdint>
#include <vector>

class CSimFrameReader {
public:
    void Feed(const uint8_t* p, size_t n);
    // Takes the next complete, intact frame out of the buffer; false when none is complete yet.
    bool Next(std::vector<uint8_t>& frame);
    size_t DroppedBytes() const { return m_nDropped; }
    size_t Buffered() const { return m_buf.size(); }
    void Clear();

    // A stream that never completes a frame is cut here.
    static constexpr size_t kMaxBuffered = 4096;

private:
    void Drop(size_t n, const char* pszWhy);
    std::vector<uint8_t> m_buf;
    size_t m_nDropped = 0;
};
