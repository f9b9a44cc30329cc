#include "app/commlog.h"

#include <QTime>
#include <algorithm>

#include "protocol/protocoldefs.h"

namespace {
const char* LinkLabel(int nLinkType) {
    switch (nLinkType) {
    case LINK_USB_HID: return "USB";
    case LINK_RS485: return "RS485";
    case LINK_WIFI: return "WIFI";
    case LINK_NETWORK: return "TCP";
    default: return "-";
    }
}
}   // namespace

QString FormatCommLogLine(int nMsecsOfDay, bool bOut, int nLinkType, const uint8_t* pData, int nLen, bool bIntact) {
    const QString time = QTime::fromMSecsSinceStartOfDay(nMsecsOfDay).toString("HH:mm:ss.zzz");
    QString kind = QString::fromStdString(FrameKindText(pData, nLen));
    if (!bIntact)
        kind += " (bad check)";
    return QString("%1  %2  %3  %4  %5")
        .arg(time, bOut ? "PC>DEV" : "DEV>PC", QString(LinkLabel(nLinkType)).leftJustified(5), kind.leftJustified(24))
        .arg(QString::fromStdString(FormatFrameBytes(pData, nLen)).trimmed());
}

CCommLog::CCommLog(int nMaxLines, QObject* pParent) : QObject(pParent), m_nMaxLines(std::max(nMaxLines, 1)) {}

CCommLog::~CCommLog() { RemoveFrameObserver(this); }

void CCommLog::Install() { SetFrameObserver(this); }

void CCommLog::OnFrame(bool bOut, int nLinkType, const uint8_t* pData, int nLen, bool bIntact) {
    const QString line =
        FormatCommLogLine(QTime::currentTime().msecsSinceStartOfDay(), bOut, nLinkType, pData, nLen, bIntact);
    bool bAnnounce = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Lines.push_back(line);
        ++m_nLast;
        while (static_cast<int>(m_Lines.size()) > m_nMaxLines)
            m_Lines.pop_front();
        bAnnounce = !m_bAnnounced;
        m_bAnnounced = true;
        if (m_pEcho) {
            std::fputs(line.toUtf8().constData(), m_pEcho);
            std::fputc('\n', m_pEcho);
            std::fflush(m_pEcho);
        }
    }
    if (bAnnounce)
        QMetaObject::invokeMethod(this, &CCommLog::Announce, Qt::QueuedConnection);
}

void CCommLog::Announce() {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_bAnnounced = false;
    }
    emit linesAdded();
}

QStringList CCommLog::LinesAfter(uint64_t nAfter, uint64_t* pLast) const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    const uint64_t nFirst = m_nLast - m_Lines.size() + 1;   // number of the oldest line held
    QStringList out;
    for (uint64_t n = std::max(nAfter + 1, nFirst); n <= m_nLast; ++n)
        out << m_Lines[static_cast<size_t>(n - nFirst)];
    if (pLast)
        *pLast = m_nLast;
    return out;
}

QStringList CCommLog::Lines() const { return LinesAfter(0, nullptr); }

void CCommLog::Clear() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Lines.clear();
}

int CCommLog::Size() const {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return static_cast<int>(m_Lines.size());
}
