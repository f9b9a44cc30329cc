#pragma once
// Many simulated processors in one process, one per loopback address from the first one on
// (127.0.1.1, .2, ...): each a whole CSimulator with its own programs, meter seed and faults. One
// process with a hundred simulators costs a fraction of a hundred processes: no start-up each,
// one event loop, nothing polled while nobody talks to them.

#include <QObject>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

#include "sim/simulator.h"

class CSimFleet : public QObject {
    Q_OBJECT

public:
    explicit CSimFleet(QObject* parent = nullptr);
    ~CSimFleet() override;

    // nCount simulators from base.bind on; simulator N (1-based) gets base's options with the
    // N-th address, its own seed, pty link "LINK-N", and the faults of faultsOn[N] added to
    // base's. base.usbSocket must be empty: a machine has one USB device here. On failure stops
    // what was started and says why.
    bool Start(const CSimOptions& base, int nCount, const std::map<int, std::vector<std::string>>& faultsOn,
               QString* pError = nullptr);
    void Stop();

    int Count() const { return static_cast<int>(m_sims.size()); }
    CSimulator* At(int n) const;   // 1-based; nullptr outside 1..Count()
    // "sim N SERVICE | SERVICE ...", one per simulator (services as CSimulator::ServiceLines).
    QStringList ServiceLines() const;

    // Programs 5..30 of simulator n named and levelled after n and the device id ("S7d1 P5"), so
    // that no two processors of a fleet hold the same programs (a file read from one is never
    // mistaken for another's).
    static void GiveOwnPrograms(CSimProcessor& p, int n);

    // "5,7-9:tcp:drop=all" -> {5, 7, 8, 9} each with "tcp:drop=all".
    static bool ParseFaultOn(const QString& strText, std::map<int, std::vector<std::string>>* pFaults, QString* pError);

private:
    std::vector<std::unique_ptr<CSimulator>> m_sims;
};
