#pragma once
// The communication log: every frame written and every reply received, one line each (time,
// direction, link, kind, bytes with the password masked as in the trace lines). Bounded: the
// oldest lines go, so a day of meter polls keeps memory flat. The meter polls and their replies
// are held apart from the rest, each with its own bound, so that polls only ever push out older
// polls: the actions and answers of the last hours stay however long the meters ran. Lines are
// recorded on whichever thread the engine runs; readers take them on the UI thread, in order.
// A frame is kept as its bytes (password and check byte blanked) and made into its line only
// when someone reads it: meter polls nobody looks at cost a copy, not a formatted line.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <vector>

#include "protocol/trace.h"

inline constexpr int COMM_LOG_MAX_LINES = 5000;

// One recorded frame: its bytes with the password and the check byte blanked (zero), the time
// in UTC, the link, the direction and whether the link found its check and end bytes right.
// eNote: a resend, a give-up (the request's bytes, nothing written) or bytes the engine dropped
// (any frame inside them blanked as well).
struct SCommLogFrame {
    qint64 nMsecsSinceEpoch = 0;
    int nLinkType = 0;
    bool bOut = false;
    bool bIntact = true;
    QByteArray bytes;
    EFrameNote eNote = EFrameNote::None;
};

// A meter poll (SYS_REALTIME read) or its reply, found sound by the link: held with the polls.
// A damaged one stays with the other lines, where it is worth looking at.
bool IsCommLogPoll(const SCommLogFrame& frame);

// "12:34:56.789  PC>DEV  TCP  SYS_REALTIME read  5A 5A 5A CC ..."; nMsecsOfDay is the time. A
// note follows the kind ("SYS_STATUS read (resend)").
QString FormatCommLogLine(int nMsecsOfDay, bool bOut, int nLinkType, const uint8_t* pData, int nLen, bool bIntact,
                          EFrameNote eNote = EFrameNote::None);

// The columns before the meaning ("12:34:56.789  PC>DEV  TCP    SYS_REALTIME read   ", local
// time, COMM_LOG_PREFIX_WIDTH characters) and the bytes ("5A 5A 5A CC ...", the password and
// check byte as "**").
inline constexpr int COMM_LOG_KIND_WIDTH = 26;
inline constexpr int COMM_LOG_PREFIX_WIDTH = 12 + 2 + 6 + 2 + 5 + 2 + COMM_LOG_KIND_WIDTH;
QString CommLogPrefix(const SCommLogFrame& frame);
QString CommLogBytes(const SCommLogFrame& frame);

class CCommLog : public QObject, public CFrameObserver {
    Q_OBJECT

public:
    // At most nMaxLines lines besides the polls, and nMaxPollLines polls (-1: nMaxLines).
    explicit CCommLog(int nMaxLines = COMM_LOG_MAX_LINES, int nMaxPollLines = -1, QObject* pParent = nullptr);
    ~CCommLog() override;

    // Becomes the process-wide frame observer (the last one installed records); the destructor
    // lets go if it still is.
    void Install();

    // Also writes each line to pEcho as it is recorded (qm3ctl --verbose: stderr).
    void SetEcho(FILE* pEcho) { m_pEcho = pEcho; }

    void OnFrame(bool bOut, int nLinkType, const uint8_t* pData, int nLen, bool bIntact) override;
    void OnNote(EFrameNote eNote, bool bOut, int nLinkType, const uint8_t* pData, int nLen) override;

    // Lines recorded after line number nAfter (numbers count from 1 and never repeat), at most
    // the ones still held; *pLast gets the number of the newest line.
    QStringList LinesAfter(uint64_t nAfter, uint64_t* pLast) const;
    // The frames themselves, as LinesAfter counts them: a reader that makes only the lines it
    // shows pays nothing for the others.
    std::vector<SCommLogFrame> FramesAfter(uint64_t nAfter, uint64_t* pLast) const;
    void Clear();
    int Size() const;   // lines held, polls included
    int MaxLines() const { return m_nMaxLines; }
    int MaxPollLines() const { return m_nMaxPollLines; }

signals:
    // New lines were recorded; emitted once per event-loop pass however many came, and only
    // while something is connected to it.
    void linesAdded();

private:
    using SFrame = SCommLogFrame;
    static QString LineOf(const SFrame& frame);
    void Record(SFrame frame);
    void Announce();

    struct SHeld {
        uint64_t nNumber;
        SFrame frame;
    };

    mutable std::mutex m_Mutex;
    // Oldest first in each; the numbers say how they interleave.
    std::deque<SHeld> m_Lines;
    std::deque<SHeld> m_Polls;
    uint64_t m_nLast = 0;   // number of the newest line
    int m_nMaxLines;
    int m_nMaxPollLines;
    bool m_bAnnounced = false;
    FILE* m_pEcho = nullptr;
};
