#pragma once
// The RS485 link: a QSerialPort behind the engine's CSerialPortIo. Lives on the UI thread;
// Qt's notifications replace the listener thread, so the link needs no lock of its own.

#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include <string>

#include "protocol/serialportio.h"

// Why the last Open failed, for the window to say in its own words.
enum class ESerialOpenError { None, NoPermission, NotFound, Busy, Other };

class CSerialPort : public QObject, public CSerialPortIo {
    Q_OBJECT
public:
    explicit CSerialPort(QObject* pParent = nullptr);
    ~CSerialPort() override;

    // portName is a device path (/dev/ttyUSB0) or a bare name (ttyUSB0, looked up under /dev).
    // Closes first when open; then 8N1, no flow control, DTR and RTS inactive.
    bool Open(const std::string& portName, int nBaud, std::string* pError) override;
    bool IsOpen() const override;
    void Close() override;
    // What is buffered now, at most nMax bytes; never waits.
    int Read(uint8_t* pBuf, int nMax, int nTimeoutMs) override;
    // Hands the bytes to the port in one call and returns at once; writeTimedOut follows when
    // they are not all on the line within nTimeoutMs.
    int Write(const uint8_t* pData, int nLen, int nTimeoutMs) override;

    qint32 GetBaudRate() const { return m_Port.baudRate(); }
    QString GetPortPath() const { return m_Port.portName(); }
    QString GetLastError() const { return m_strLastError; }
    ESerialOpenError GetOpenError() const { return m_eOpenError; }

    // The device path that Open uses for a port name.
    static QString PortPath(const QString& portName);

signals:
    // Bytes are waiting: the main window calls CCommand::OnComReceive.
    void dataReceived();
    // The bytes of a write were not sent in time (the "Time out" case).
    void writeTimedOut();
    // Any other port failure after the open. A device gone or a failing read also closes
    // the port (it would fail every read at once); the next Open opens it again.
    void portError(const QString& strText);
    // The port failed for good and was closed (device gone, line hung up): the link is lost.
    // Follows portError. Other errors (an ioctl a pseudo-terminal does not know) leave it open.
    void portLost(const QString& strText);

private:
    void OnReadyRead();
    void OnPortError(QSerialPort::SerialPortError eError);
    void OnWriteTimer();
    static QString DescribeOpenError(QSerialPort::SerialPortError eError, const QString& strPath,
                                     const QString& strQtText);

    QSerialPort m_Port;
    QTimer m_WriteTimer;
    QString m_strLastError;
    ESerialOpenError m_eOpenError = ESerialOpenError::None;
    bool m_bReadPending = false;
};
