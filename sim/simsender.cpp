#include "sim/simsender.h"

#include <algorithm>

CSimSender::CSimSender(WriteFn write, CloseFn close, QObject* parent)
    : QObject(parent), m_write(std::move(write)), m_close(std::move(close)) {
    m_clock.start();
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &CSimSender::Pump);
}

void CSimSender::Clear() {
    m_queue.clear();
    m_timer.stop();
}

void CSimSender::Send(CSimFaultOutcome outcome) {
    const qint64 now = m_clock.elapsed();
    // Pieces never overtake each other: each is due after the one queued before it.
    qint64 due = m_queue.empty() ? now : std::max(now, m_nLastDueMs);
    for (SimChunk& c : outcome.chunks) {
        due += c.nDelayMs;
        m_queue.push_back({std::move(c.bytes), due, false});
    }
    if (outcome.bClose)
        m_queue.push_back({{}, due, true});
    m_nLastDueMs = due;
    Pump();
}

void CSimSender::Pump() {
    while (!m_queue.empty()) {
        const qint64 now = m_clock.elapsed();
        Item& head = m_queue.front();
        if (head.nDueMs > now) {
            m_timer.start(static_cast<int>(head.nDueMs - now));
            return;
        }
        Item item = std::move(head);
        m_queue.pop_front();
        if (item.bClose) {
            m_queue.clear();
            if (m_close)
                m_close();
            return;   // the close may delete the owner of this sender
        }
        if (m_write)
            m_write(item.bytes);
    }
}
