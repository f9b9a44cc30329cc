#pragma once
// Puts the pieces of replies on a link in order, each after its delay. Without a delay a piece is
// written at once, inside the call that produced the reply, so answers leave well within 1 ms.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>
#include <vector>

#include "sim/simfaults.h"

class CSimSender : public QObject {
    Q_OBJECT

public:
    using WriteFn = std::function<void(const std::vector<uint8_t>&)>;
    using CloseFn = std::function<void()>;

    CSimSender(WriteFn write, CloseFn close, QObject* parent = nullptr);
    // Queues the outcome of one request: its pieces, then the close if it asks for one.
    void Send(CSimFaultOutcome outcome);
    bool Idle() const { return m_queue.empty(); }
    void Clear();

private:
    struct Item {
        std::vector<uint8_t> bytes;
        qint64 nDueMs = 0;
        bool bClose = false;
    };
    void Pump();

    WriteFn m_write;
    CloseFn m_close;
    std::deque<Item> m_queue;
    QElapsedTimer m_clock;
    QTimer m_timer;
    qint64 m_nLastDueMs = 0;
};
