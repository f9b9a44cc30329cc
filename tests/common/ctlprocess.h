#pragma once
// Running qm3ctl (or a program that runs it) as a process to its end while this process's event
// loop keeps serving the simulated processors the test holds in-process.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

struct CtlRun {
    int nExit = -1;   // -2: it crashed; -1: it never ended (killed at the time-out)
    QString strOut;
    QString strErr;
    qint64 nMs = 0;
};

// onOutput, when given, sees the standard output gathered so far each time more comes, and may act
// on the running process (send it a signal).
inline CtlRun RunProcessToEnd(const QString& strProgram, const QStringList& args, const QProcessEnvironment& env,
                              int nTimeoutMs = 120000,
                              const std::function<void(QProcess&, const QString&)>& onOutput = {}) {
    QProcess p;
    p.setProcessEnvironment(env);
    QString out;
    QEventLoop loop;
    if (onOutput)
        QObject::connect(&p, &QProcess::readyReadStandardOutput, [&] {
            out += QString::fromUtf8(p.readAllStandardOutput());
            onOutput(p, out);
        });
    QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&p, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(nTimeoutMs, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    p.start(strProgram, args);
    loop.exec();
    CtlRun r;
    r.nMs = clock.elapsed();
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        r.strErr = "(killed: timed out)";
        return r;
    }
    r.nExit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.strOut = out + QString::fromUtf8(p.readAllStandardOutput());
    r.strErr = QString::fromUtf8(p.readAllStandardError());
    return r;
}

inline QString Why(const CtlRun& r) {
    return QString("exit %1\nstdout: %2\nstderr: %3").arg(r.nExit).arg(r.strOut, r.strErr);
}
