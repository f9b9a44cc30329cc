#pragma once
// The RS485 line on a pseudo-terminal made in-process with openpty(). The program opens the slave
// side (or the symlink) as its serial port; all devices of the bus listen on the master side.

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <memory>

#include "sim/simbus.h"
#include "sim/simfaults.h"

class CSimSender;

class CSimPtyBus : public QObject {
    Q_OBJECT

public:
    explicit CSimPtyBus(QObject* parent = nullptr);
    ~CSimPtyBus() override;

    void AddDevice(std::shared_ptr<CSimProcessor> p) { m_bus.Add(std::move(p)); }
    std::vector<std::shared_ptr<CSimProcessor>> Devices() const { return m_bus.Devices(); }
    // Raw mode. With a link path, a symlink is made there; an existing symlink is replaced,
    // anything else at that path is left alone and the open fails.
    bool Open(const QString& linkPath = {});
    void Close();
    bool IsOpen() const { return m_nMaster >= 0; }
    QString SlavePath() const { return m_slavePath; }
    QString LinkPath() const { return m_linkPath; }
    QString ErrorString() const { return m_error; }
    void SetFaults(const CSimFaults& f) { m_faults = f; }
    bool IsSilent() const { return m_bSilent; }

signals:
    void FrameHandled();

private:
    void OnReadable();
    void Write(const std::vector<uint8_t>& bytes);

    CSimBus m_bus;
    int m_nMaster = -1;
    int m_nSlave = -1;   // kept open so the master never sees a hang-up between two clients
    QString m_slavePath;
    QString m_linkPath;
    QString m_error;
    std::unique_ptr<QSocketNotifier> m_pNotifier;
    std::unique_ptr<CSimSender> m_pSender;
    CSimFaults m_faults;
    CSimFaultState m_state;
    bool m_bSilent = false;
};
