#include "app/commlog.h"

#include <QDateTime>
#include <QMetaMethod>
#include <QTime>
#include <algorithm>
#include <vector>

#include "protocol/catalogue.h"
#include "protocol/decoder.h"
#include "protocol/frame.h"
#include "protocol/protocoldefs.h"

namespace {
QString Time(int nMsecsOfDay) {
    // By hand: a format string goes through the locale and calendar for every line.
    const QTime t = QTime::fromMSecsSinceStartOfDay(nMsecsOfDay);
    return QString::asprintf("%02d:%02d:%02d.%03d", t.hour(), t.minute(), t.second(), t.msec());
}

const uint8_t* BytesOf(const SCommLogFrame& frame) { return reinterpret_cast<const uint8_t*>(frame.bytes.constData()); }
}   // namespace

QString FormatCommLogLine(int nMsecsOfDay, bool bOut, int nLinkType, const uint8_t* pData, int nLen, bool bIntact,
                          EFrameNote eNote) {
    QString kind = QString::fromStdString(FrameKindText(pData, nLen));
    // What the link found wrong: the end byte stays in the line, the check byte of a lock block
    // does not, so the end is named from the bytes and the rest is the check.
    if (!bIntact)
        kind += nLen > 0 && pData[nLen - 1] != FRAME_END ? " (bad end)" : " (bad check)";
    static const char* const kNotes[] = {"", " (resend)", " (gave up)", " (stray bytes, dropped)",
                                         " (broken frame, dropped)"};
    kind += kNotes[static_cast<int>(eNote)];
    return QString("%1  %2  %3  %4  %5")
        .arg(Time(nMsecsOfDay), bOut ? "PC>DEV" : "DEV>PC", QString(LinkTypeName(nLinkType)).leftJustified(5),
             kind.leftJustified(24))
        .arg(QString::fromStdString(FormatFrameBytes(pData, nLen)).trimmed());
}

QString CommLogPrefix(const SCommLogFrame& frame) {
    const int nMsecsOfDay = QDateTime::fromMSecsSinceEpoch(frame.nMsecsSinceEpoch).time().msecsSinceStartOfDay();
    // The widest kind, "SYS_SEARCH_DEVICE_ID reply", fits; what is wrong is said by the meaning.
    return QString("%1  %2  %3  %4")
        .arg(Time(nMsecsOfDay), frame.bOut ? "PC>DEV" : "DEV>PC",
             QString(LinkTypeName(frame.nLinkType)).leftJustified(5),
             QString::fromStdString(FrameKindText(BytesOf(frame), static_cast<int>(frame.bytes.size())))
                 .leftJustified(COMM_LOG_KIND_WIDTH));
}

QString CommLogBytes(const SCommLogFrame& frame) {
    return QString::fromStdString(FormatFrameBytes(BytesOf(frame), static_cast<int>(frame.bytes.size()))).trimmed();
}

bool IsCommLogPoll(const SCommLogFrame& frame) {
    const uint8_t* p = BytesOf(frame);
    const auto n = static_cast<size_t>(frame.bytes.size());
    if (!frame.bIntact || frame.eNote != EFrameNote::None || n < FRAME_OVERHEAD || p[0] != FRAME_START_0 ||
        p[1] != FRAME_START_0 || p[2] != FRAME_START_0 || p[3] != FRAME_START_3)
        return false;
    const uint8_t byOp = p[FRAME_OFS_OP];
    const int nSize = FrameSizeFromHeader(p, n);
    return p[FRAME_OFS_GROUP] == GROUP_SYSTEM && p[FRAME_OFS_CODE] == CODE_SYS_REALTIME &&
           (byOp == OP_READ || byOp == OP_REPLY_DATA) && nSize > 0 && static_cast<size_t>(nSize) == n &&
           p[nSize - 1] == FRAME_END;
}

CCommLog::CCommLog(int nMaxLines, int nMaxPollLines, QObject* pParent)
    : QObject(pParent), m_nMaxLines(std::max(nMaxLines, 1)),
      m_nMaxPollLines(nMaxPollLines < 0 ? m_nMaxLines : std::max(nMaxPollLines, 1)) {}

CCommLog::~CCommLog() { RemoveFrameObserver(this); }

void CCommLog::Install() { SetFrameObserver(this); }

void CCommLog::OnFrame(bool bOut, int nLinkType, const uint8_t* pData, int nLen, bool bIntact) {
    // The clock in UTC: local time, which asks the system for its zone each time, is worked out
    // when the line is made.
    SFrame frame{QDateTime::currentMSecsSinceEpoch(),
                 nLinkType,
                 bOut,
                 bIntact,
                 QByteArray(reinterpret_cast<const char*>(pData), std::max(nLen, 0)),
                 EFrameNote::None};
    // The line shows the password and the check byte as "**" whatever they are: the copy held
    // for it need not keep them either.
    const SSecretSpan secret = FrameSecretSpan(pData, nLen);
    if (secret.Any()) {
        char* p = frame.bytes.data();
        for (int i = 0; i < nLen; ++i)
            if (secret.Covers(i))
                p[i] = '\0';
    }
    Record(std::move(frame));
}

void CCommLog::OnNote(EFrameNote eNote, bool bOut, int nLinkType, const uint8_t* pData, int nLen) {
    if (eNote == EFrameNote::None || !pData || nLen <= 0)
        return;
    const bool bDropped = eNote == EFrameNote::Stray || eNote == EFrameNote::Broken;
    // bIntact speaks of a received frame's check: dropped bytes were never taken for one.
    SFrame frame{QDateTime::currentMSecsSinceEpoch(),
                 nLinkType,
                 bOut,
                 true,
                 QByteArray(reinterpret_cast<const char*>(pData), nLen),
                 eNote};
    // Dropped bytes can hold whole frames (a second reply in one read): each one found is
    // blanked as a frame would be.
    char* p = frame.bytes.data();
    auto blank = [&](int nAt) {
        const SSecretSpan secret = FrameSecretSpan(pData + nAt, nLen - nAt);
        for (int i = 0; secret.Any() && nAt + i < nLen; ++i)
            if (secret.Covers(i))
                p[nAt + i] = '\0';
    };
    if (!bDropped)
        blank(0);
    for (int at = 0; bDropped && at + 4 <= nLen; ++at)
        if (pData[at] == FRAME_START_0 && pData[at + 1] == FRAME_START_0 && pData[at + 2] == FRAME_START_0 &&
            pData[at + 3] == FRAME_START_3)
            blank(at);
    Record(std::move(frame));
}

void CCommLog::Record(SFrame frame) {
    // Only a window that shows the lines listens; with none, nothing is posted.
    static const QMetaMethod added = QMetaMethod::fromSignal(&CCommLog::linesAdded);
    const bool bListened = isSignalConnected(added);
    bool bAnnounce = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_pEcho) {
            std::fputs(LineOf(frame).toUtf8().constData(), m_pEcho);
            // The meaning beside the bytes; the password is masked there as in the line.
            const auto* pBytes = reinterpret_cast<const uint8_t*>(frame.bytes.constData());
            // A frame that went ("=", a resend too) beside what did not: a give-up, bytes dropped.
            const bool bWent = frame.eNote == EFrameNote::None || frame.eNote == EFrameNote::Resend;
            std::fputs(bWent ? "  = " : "  ! ", m_pEcho);
            std::fputs(
                DecodeBlankedFrame(pBytes, static_cast<size_t>(frame.bytes.size()), frame.bIntact).summary.c_str(),
                m_pEcho);
            std::fputc('\n', m_pEcho);
            std::fflush(m_pEcho);
        }
        const bool bPoll = IsCommLogPoll(frame);
        std::deque<SHeld>& ring = bPoll ? m_Polls : m_Lines;
        ring.push_back({++m_nLast, std::move(frame)});
        while (static_cast<int>(ring.size()) > (bPoll ? m_nMaxPollLines : m_nMaxLines))
            ring.pop_front();
        bAnnounce = bListened && !m_bAnnounced;
        m_bAnnounced = m_bAnnounced || bListened;
    }
    if (bAnnounce)
        QMetaObject::invokeMethod(this, &CCommLog::Announce, Qt::QueuedConnection);
}

QString CCommLog::LineOf(const SFrame& frame) {
    const int nMsecsOfDay = QDateTime::fromMSecsSinceEpoch(frame.nMsecsSinceEpoch).time().msecsSinceStartOfDay();
    return FormatCommLogLine(nMsecsOfDay, frame.bOut, frame.nLinkType, BytesOf(frame),
                             static_cast<int>(frame.bytes.size()), frame.bIntact, frame.eNote);
}

void CCommLog::Announce() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bAnnounced = false;
    }
    emit linesAdded();
}

std::vector<SCommLogFrame> CCommLog::FramesAfter(uint64_t nAfter, uint64_t* pLast) const {
    std::vector<SFrame> frames;
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto after = [nAfter](const std::deque<SHeld>& ring) {
        return std::partition_point(ring.begin(), ring.end(), [nAfter](const SHeld& h) { return h.nNumber <= nAfter; });
    };
    auto line = after(m_Lines);
    auto poll = after(m_Polls);
    frames.reserve(static_cast<size_t>((m_Lines.end() - line) + (m_Polls.end() - poll)));
    // The two rings merged back into the order the frames went and came.
    while (line != m_Lines.end() || poll != m_Polls.end()) {
        const bool bLine = poll == m_Polls.end() || (line != m_Lines.end() && line->nNumber < poll->nNumber);
        frames.push_back(bLine ? (line++)->frame : (poll++)->frame);
    }
    if (pLast)
        *pLast = m_nLast;
    return frames;
}

QStringList CCommLog::LinesAfter(uint64_t nAfter, uint64_t* pLast) const {
    // Made into lines outside the lock: the engine records on while a long log is shown.
    const std::vector<SFrame> frames = FramesAfter(nAfter, pLast);
    QStringList out;
    out.reserve(static_cast<qsizetype>(frames.size()));
    for (const SFrame& frame : frames)
        out << LineOf(frame);
    return out;
}

void CCommLog::Clear() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Lines.clear();
    m_Polls.clear();
}

int CCommLog::Size() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return static_cast<int>(m_Lines.size() + m_Polls.size());
}
