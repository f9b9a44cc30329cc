#include "sim/simframereader.h"

#include <algorithm>

#include "protocol/protocoldefs.h"
#include "sim/simframe.h"
#include "sim/simlog.h"

void CSimFrameReader::Feed(const uint8_t* p, size_t n) {
    m_buf.insert(m_buf.end(), p, p + n);
    if (m_buf.size() > kMaxBuffered)
        Drop(m_buf.size() - kMaxBuffered, "overflow");
}

void CSimFrameReader::Clear() { m_buf.clear(); }

void CSimFrameReader::Drop(size_t n, const char* pszWhy) {
    n = std::min(n, m_buf.size());
    if (n == 0)
        return;
    // Only the count: dropped bytes may hold the password of a broken lock-block frame.
    if (SimLogEnabled())
        SimLog(std::string("dropped ") + std::to_string(n) + " byte(s): " + pszWhy);
    m_buf.erase(m_buf.begin(), m_buf.begin() + static_cast<std::ptrdiff_t>(n));
    m_nDropped += n;
}

bool CSimFrameReader::Next(std::vector<uint8_t>& frame) {
    for (;;) {
        if (m_buf.size() < 4)
            return false;
        if (!SimHasStartMark(m_buf.data(), m_buf.size())) {
            static const uint8_t kMark[4] = {FRAME_START_0, FRAME_START_0, FRAME_START_0, FRAME_START_3};
            auto it = std::search(m_buf.begin() + 1, m_buf.end(), kMark, kMark + 4);
            if (it == m_buf.end()) {
                // Keep a tail that may be the beginning of a start mark.
                Drop(m_buf.size() - 3, "garbage");
                return false;
            }
            Drop(static_cast<size_t>(it - m_buf.begin()), "garbage");
            continue;
        }
        if (m_buf.size() < static_cast<size_t>(FRAME_HEADER_SIZE))
            return false;
        const int nSize = SimFrameSize(m_buf.data());
        if (nSize == 0) {
            Drop(1, "oversize");
            continue;
        }
        if (m_buf.size() < static_cast<size_t>(nSize))
            return false;
        if (!SimFrameIntact(m_buf.data(), nSize)) {
            Drop(1, "broken");
            continue;
        }
        frame.assign(m_buf.begin(), m_buf.begin() + nSize);
        m_buf.erase(m_buf.begin(), m_buf.begin() + nSize);
        return true;
    }
}
