#pragma once
// The clock the tests run real-time sessions on. Links, searches and the upgrade divide their
// periods by it (SetClockDivisor; QM3CTL_CLOCK_DIVISOR for the test build of qm3ctl), and the
// tests divide the simulator's delays alike, so every ratio of ticks, waits, resends and delays
// stays what the program meets at its own pace. QM3_TEST_CLOCK_DIVISOR=1 runs them at that pace.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "app/sendroutine.h"

inline int TestClockDivisor() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("QM3_TEST_CLOCK_DIVISOR", &ok);
    return ok && n >= 1 ? n : 4;
}

// Puts this process and the qm3ctl processes it starts with env on the test clock.
inline void UseTestClock(QProcessEnvironment* pEnv = nullptr) {
    SetClockDivisor(TestClockDivisor());
    if (pEnv)
        pEnv->insert("QM3CTL_CLOCK_DIVISOR", QString::number(TestClockDivisor()));
}

// Simulator faults ("delay=1300 drop=7") with their times on the test clock.
inline QString FaultsOnTestClock(const QString& faults) {
    QStringList out;
    for (const QString& f : faults.split(' ', Qt::SkipEmptyParts)) {
        const qsizetype eq = f.indexOf('=');
        const QString kind = f.left(eq);
        const QString kindOnly = kind.mid(kind.indexOf(':') + 1);
        if (eq > 0 && (kindOnly == "delay" || kindOnly == "split"))
            out << kind + "=" + QString::number(f.mid(eq + 1).toInt() / TestClockDivisor());
        else
            out << f;
    }
    return out.join(' ');
}
