/*
 * Drives one serial device from the event loop and turns Qt's notifications into its own signals.
 * After Open has set up the line, OnReadyRead announces bytes that the listener fetches with Read,
 * while Write queues bytes and starts a timer that later looks for unsent ones. OnPortError
 * handles failures after the open and closes the port on those that would repeat. Close also ends
 * the write deadline and resets the pending-read flag.
 */
#include "links/serialport.h"

#include "protocol/frame.h"
#include "protocol/protocoldefs.h"
#include "protocol/trace.h"

CSerialPort::CSerialPort(QObject* pParent) : QObject(pParent) {
    m_WriteTimer.setSingleShot(true);
    connect(&m_Port, &QSerialPort::readyRead, this, &CSerialPort::OnReadyRead);
    connect(&m_Port, &QSerialPort::errorOccurred, this, &CSerialPort::OnPortError);
    connect(&m_WriteTimer, &QTimer::timeout, this, &CSerialPort::OnWriteTimer);
}

CSerialPort::~CSerialPort() { Close(); }

QString CSerialPort::PortPath(const QString& portName) {
    // Any slash marks a path that is used unchanged; ttyUSB0 becomes /dev/ttyUSB0.
    return portName.contains(QLatin1Char('/')) ? portName : QStringLiteral("/dev/") + portName;
}

QString CSerialPort::DescribeOpenError(QSerialPort::SerialPortError eError, const QString& strPath,
                                       const QString& strQtText) {
    switch (eError) {
    case QSerialPort::PermissionError:
        // Qt reports both missing rights and a device held by another process as PermissionError,
        // so the text names both. Passing both values in one arg call keeps a % in the path from
        // being taken for a placeholder.
        return QStringLiteral("%1: permission denied or in use (%2). Is the user in the 'dialout' group?")
            .arg(strPath, strQtText);
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral("%1: no such device (%2).").arg(strPath, strQtText);
    case QSerialPort::OpenError:
        return QStringLiteral("%1: already open (%2).").arg(strPath, strQtText);
    default:
        return QStringLiteral("%1: %2").arg(strPath, strQtText);
    }
}

bool CSerialPort::Open(const std::string& portName, int nBaud, std::string* pError) {
    if (m_Port.isOpen())
        Close();
    m_strLastError.clear();
    m_eOpenError = ESerialOpenError::None;
    const QString strPath = PortPath(QString::fromStdString(portName));
    // Every failure leaves through here: it records the reason, closes a port that was already
    // opened and returns false. The callers build strWhy first, so the close cannot wipe Qt's
    // error text out of it.
    auto fail = [&](const QString& strWhy, ESerialOpenError eWhy = ESerialOpenError::Other) {
        m_strLastError = strWhy;
        m_eOpenError = eWhy;
        TraceF(TraceArea::Serial, "open %s failed: %s", strPath.toLocal8Bit().constData(),
               strWhy.toLocal8Bit().constData());
        if (m_Port.isOpen())
            m_Port.close();
        if (pError)
            *pError = strWhy.toStdString();
        return false;
    };
    // Tests portName, not strPath, since an empty name has already become "/dev/" there.
    if (portName.empty())
        return fail(QStringLiteral("no port given"));
    if (nBaud <= 0)
        return fail(QStringLiteral("%1: invalid baud rate %2").arg(strPath).arg(nBaud));

    m_Port.setPortName(strPath);
    if (!m_Port.open(QIODevice::ReadWrite)) {
        // Kept once, so that the code for the window and the text describe the same error.
        const QSerialPort::SerialPortError e = m_Port.error();
        const ESerialOpenError why = e == QSerialPort::PermissionError       ? ESerialOpenError::NoPermission
                                     : e == QSerialPort::DeviceNotFoundError ? ESerialOpenError::NotFound
                                     : e == QSerialPort::OpenError           ? ESerialOpenError::Busy
                                                                             : ESerialOpenError::Other;
        return fail(DescribeOpenError(e, strPath, m_Port.errorString()), why);
    }
    // Evaluation stops at the first refused setting, and fail then closes the port: a line with
    // only part of its settings is never left open.
    if (!m_Port.setBaudRate(nBaud) || !m_Port.setDataBits(QSerialPort::Data8) ||
        !m_Port.setParity(QSerialPort::NoParity) || !m_Port.setStopBits(QSerialPort::OneStop) ||
        !m_Port.setFlowControl(QSerialPort::NoFlowControl))
        return fail(QStringLiteral("%1: settings refused (%2)").arg(strPath, m_Port.errorString()));
    // Adapters without modem lines (and pseudo-terminals) refuse these; the line still works.
    if (!m_Port.setDataTerminalReady(false) || !m_Port.setRequestToSend(false)) {
        TraceF(TraceArea::Serial, "DTR/RTS not set: %s", m_Port.errorString().toLocal8Bit().constData());
        // The refusal is tolerated, so it must not remain as the port's current error.
        m_Port.clearError();
    }
    TraceF(TraceArea::Serial, "open %s at %d", strPath.toLocal8Bit().constData(), nBaud);
    return true;
}

bool CSerialPort::IsOpen() const { return m_Port.isOpen(); }

void CSerialPort::Close() {
    m_WriteTimer.stop();
    // A re-announcement already queued by OnReadyRead still runs after this; it checks for itself
    // that the port is open.
    m_bReadPending = false;
    if (m_Port.isOpen())
        m_Port.close();
}

int CSerialPort::Read(uint8_t* pBuf, int nMax, int /*nTimeoutMs*/) {
    if (!m_Port.isOpen() || !pBuf || nMax <= 0)
        return 0;
    const qint64 n = m_Port.read(reinterpret_cast<char*>(pBuf), nMax);
    // Nothing buffered and a failed read both give 0; failures are told apart through OnPortError.
    return n > 0 ? static_cast<int>(n) : 0;
}

int CSerialPort::Write(const uint8_t* pData, int nLen, int nTimeoutMs) {
    if (!m_Port.isOpen() || !pData || nLen <= 0)
        return 0;
    if (TraceEnabled())
        TraceF(TraceArea::Serial, "Com -- PC TO MCU:(%dByte) %s", nLen, FormatFrameBytes(pData, nLen).c_str());
    const qint64 n = m_Port.write(reinterpret_cast<const char*>(pData), nLen);
    // Restarts a running timer, so the deadline counts from the latest write. A write without a
    // time-out leaves an earlier deadline running.
    if (n > 0 && nTimeoutMs > 0)
        m_WriteTimer.start(nTimeoutMs);
    return n > 0 ? static_cast<int>(n) : 0;
}

void CSerialPort::OnReadyRead() {
    // Measured before the signal to see whether the listener took anything. With 1000 bytes
    // waiting and 400 read per signal, 600 remain, then 200, then none: two extra announcements,
    // each in its own event-loop turn.
    const qint64 nBefore = m_Port.bytesAvailable();
    emit dataReceived();
    // Qt announces new bytes only once; when the reader took its 400 and more are waiting,
    // announce the rest again. Nothing read means nobody is listening: do not spin.
    const qint64 nAfter = m_Port.bytesAvailable();
    if (nAfter > 0 && nAfter < nBefore && !m_bReadPending) {
        m_bReadPending = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the call below, which may need to queue the next announcement.
            m_bReadPending = false;
            if (m_Port.isOpen() && m_Port.bytesAvailable() > 0)
                OnReadyRead();
        });
    }
}

void CSerialPort::OnWriteTimer() {
    // Counts all bytes still queued, including those of later writes. They are not discarded here;
    // only the signal goes out.
    if (m_Port.isOpen() && m_Port.bytesToWrite() > 0) {
        TraceLine(TraceArea::Serial, "Time out");
        emit writeTimedOut();
    }
}

void CSerialPort::OnPortError(QSerialPort::SerialPortError eError) {
    // With the port closed, as after a failed open, Open itself reports the error through its
    // result.
    if (eError == QSerialPort::NoError || !m_Port.isOpen())
        return;
    if (eError == QSerialPort::TimeoutError) {
        emit writeTimedOut();
        return;
    }
    // Copied before Close, because closing can reset the port's text and both signals need it.
    const QString strText = m_Port.errorString();
    TraceF(TraceArea::Serial, "serial error %d: %s", static_cast<int>(eError), strText.toLocal8Bit().constData());
    // A vanished adapter or a hung-up line keeps failing every read at once, which would spin
    // the UI thread: close it. The link then looks silent, as it would anyway, and the next
    // OpenComPort opens it again.
    const bool bLost = eError == QSerialPort::ReadError || eError == QSerialPort::ResourceError;
    if (bLost)
        Close();
    // A lost port is already closed here, so a slot sees IsOpen() as false and may open it again.
    emit portError(strText);
    if (bLost)
        emit portLost(strText);
}
