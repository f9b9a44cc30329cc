#include "sim/simfleet.h"

#include <cstring>

CSimFleet::CSimFleet(QObject* parent) : QObject(parent) {}

CSimFleet::~CSimFleet() { Stop(); }

void CSimFleet::Stop() { m_sims.clear(); }

CSimulator* CSimFleet::At(int n) const {
    return n >= 1 && n <= Count() ? m_sims[static_cast<size_t>(n - 1)].get() : nullptr;
}

void CSimFleet::GiveOwnPrograms(CSimProcessor& p, int n) {
    const int id = p.DeviceId();
    for (int prog = 5; prog <= PROGRAM_COUNT; ++prog) {
        SimProgram s = p.Program(prog);
        for (int ch = 0; ch < CHANNEL_COUNT; ++ch)
            s.ch[ch] = {static_cast<uint16_t>((n + prog + ch + id) % (AFC_MAX + 1)),
                        static_cast<uint16_t>((n * 3 + prog + ch) % (AEQ_MAX + 1)),
                        static_cast<uint16_t>((n * 7 + prog + 5 * ch) % (ANR_MAX + 1))};
        std::memset(s.name.data(), ' ', s.name.size());
        const QByteArray name = QStringLiteral("S%1d%2 P%3")
                                    .arg(n)
                                    .arg(id)
                                    .arg(prog)
                                    .toLatin1()
                                    .left(static_cast<qsizetype>(s.name.size()));
        std::memcpy(s.name.data(), name.constData(), static_cast<size_t>(name.size()));
        p.SetProgram(prog, s);
    }
}

bool CSimFleet::ParseFaultOn(const QString& strText, std::map<int, std::vector<std::string>>* pFaults,
                             QString* pError) {
    const qsizetype colon = strText.indexOf(QLatin1Char(':'));
    const QString fault = strText.mid(colon + 1);
    if (colon <= 0 || fault.isEmpty()) {
        *pError = QStringLiteral("--fault-on %1: expected LIST:FAULT (LIST like 5,7-9)").arg(strText);
        return false;
    }
    std::string error;
    if (!CSimFaultTable().Add(fault.toStdString(), &error)) {
        *pError = QStringLiteral("--fault-on %1: %2").arg(strText, QString::fromStdString(error));
        return false;
    }
    for (const QString& item : strText.left(colon).split(QLatin1Char(','))) {
        bool okFirst = false;
        bool okLast = false;
        const int first = item.section(QLatin1Char('-'), 0, 0).toInt(&okFirst);
        const int last = item.contains(QLatin1Char('-')) ? item.section(QLatin1Char('-'), 1).toInt(&okLast) : first;
        if (!okFirst || (item.contains(QLatin1Char('-')) && !okLast) || first < 1 || last < first) {
            *pError = QStringLiteral("--fault-on %1: '%2' is not a simulator number or range").arg(strText, item);
            return false;
        }
        for (int n = first; n <= last; ++n)
            (*pFaults)[n].push_back(fault.toStdString());
    }
    return true;
}

bool CSimFleet::Start(const CSimOptions& base, int nCount, const std::map<int, std::vector<std::string>>& faultsOn,
                      QString* pError) {
    Stop();
    auto fail = [&](const QString& why) {
        if (pError)
            *pError = why;
        Stop();
        return false;
    };
    bool ok = false;
    const quint32 first = base.bind.toIPv4Address(&ok);
    if (!ok)
        return fail(QStringLiteral("a fleet needs an IPv4 address to start from"));
    if (nCount < 1)
        return fail(QStringLiteral("a fleet has at least one simulator"));
    if (!base.usbSocket.isEmpty())
        return fail(QStringLiteral("a fleet has no USB device (one USB device per machine)"));
    // Every address stays in the first one's /8 (127.x.x.x for loopback): never wraps into another net.
    if ((first >> 24) != ((first + static_cast<quint32>(nCount - 1)) >> 24) ||
        first + static_cast<quint32>(nCount - 1) < first)
        return fail(QStringLiteral("%1 addresses from %2 leave its /8").arg(nCount).arg(base.bind.toString()));
    for (const auto& [n, faults] : faultsOn)
        if (n > nCount)
            return fail(QStringLiteral("--fault-on names simulator %1 of %2").arg(n).arg(nCount));
    for (int n = 1; n <= nCount; ++n) {
        CSimOptions o = base;
        o.bind = QHostAddress(first + static_cast<quint32>(n - 1));
        o.nSeed = base.nSeed + static_cast<uint32_t>(n - 1) * 256u;   // ids 1..250 of one never meet the next
        if (o.bPty && !base.ptyLink.isEmpty())
            o.ptyLink = QStringLiteral("%1-%2").arg(base.ptyLink).arg(n);
        if (auto it = faultsOn.find(n); it != faultsOn.end())
            for (const std::string& f : it->second)
                o.faults.Add(f);
        auto sim = std::make_unique<CSimulator>();
        QString why;
        if (!sim->Start(o, &why))
            return fail(QStringLiteral("simulator %1 (%2): %3").arg(n).arg(o.bind.toString(), why));
        for (size_t i = 0; sim->Processor(i); ++i)
            GiveOwnPrograms(*sim->Processor(i), n);
        m_sims.push_back(std::move(sim));
    }
    return true;
}

QStringList CSimFleet::ServiceLines() const {
    QStringList lines;
    for (int n = 1; n <= Count(); ++n)
        lines << QStringLiteral("sim %1 %2").arg(n).arg(At(n)->ServiceLines().join(QStringLiteral(" | ")));
    return lines;
}
