#pragma once
// Waiting on the event loop in tests: bounded, never a bare sleep.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

// Runs the event loop until pred holds or ms have passed; false on time-out.
template <class Pred>
bool WaitUntil(Pred pred, int ms = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!pred()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Runs the event loop for ms (for "nothing happens" checks; keep these short).
inline void Pump(int ms) {
    WaitUntil([] { return false; }, ms);
}
