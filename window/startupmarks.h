#pragma once
// Start-up timing for bench/startup_ratio.sh. With QM3_STARTUP_MARKS set, the stages of the
// start-up and the first frame of the main window go to stderr as "startup-mark STAGE MICROSECONDS
// CPU_MICROSECONDS": wall-clock time, which the bench subtracts from the moment it started the
// program, and the processor time of all its threads so far, which a busy machine inflates less. With
// QM3_STARTUP_MARKS=quit the process ends right after its first frame, without the tear-down, so
// that a profile of the run holds the start-up alone. With QM3_STARTUP_MARKS=warm the program ends
// by itself, normally, once it has started what it does after its first frame (its tear-down waits
// for that): a start that leaves in place what the next start takes up, such as the kept
// background.
// Without the variable this costs one look at the environment. Header-only: the bench's bare
// window uses the same marks.

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

inline const char* StartupMarksSetting() {
    static const char* const setting = std::getenv("QM3_STARTUP_MARKS");
    return setting;
}

inline bool StartupWarmUp() { return StartupMarksSetting() && std::strcmp(StartupMarksSetting(), "warm") == 0; }

inline void StartupMark(const char* strStage) {
    if (!StartupMarksSetting())
        return;
    timespec now{};
    timespec cpu{};
    clock_gettime(CLOCK_REALTIME, &now);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    std::fprintf(stderr, "startup-mark %s %lld %lld\n", strStage,
                 static_cast<long long>(now.tv_sec) * 1000000LL + now.tv_nsec / 1000,
                 static_cast<long long>(cpu.tv_sec) * 1000000LL + cpu.tv_nsec / 1000);
    std::fflush(stderr);
}

// Marks "first-frame" once the window's first paint has reached the screen: a zero timer started
// during that paint runs after the repaint manager has painted every child and flushed the
// window, which all happens within the same event.
class CFirstFrameMark : public QObject {
public:
    explicit CFirstFrameMark(QWidget* pWindow) : QObject(pWindow) { pWindow->installEventFilter(this); }

    bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
        if (pEvent->type() == QEvent::Paint && !m_bSeen) {
            m_bSeen = true;
            pWatched->removeEventFilter(this);
            QTimer::singleShot(0, this, [] {
                StartupMark("first-frame");
                if (std::strcmp(StartupMarksSetting(), "quit") == 0)
                    std::_Exit(0);
            });
        }
        return false;
    }

private:
    bool m_bSeen = false;
};

inline void MarkFirstFrame(QWidget* pWindow) {
    if (StartupMarksSetting())
        new CFirstFrameMark(pWindow);
}
