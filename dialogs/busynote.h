#pragma once
// What a window waits for from the processor: while an operation it started is not answered yet,
// the window says what it waits for ("Waiting for the processor: storing program 7…") and shows
// a busy cursor. The window stays live: the cursor says "working", it blocks nothing.

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

class CBusyNote : public QObject {
    Q_OBJECT

public:
    // pWindow gets the cursor; changed runs whenever the text to show changes (empty: none).
    CBusyNote(QWidget* pWindow, std::function<void(const QString&)> changed);
    // A note said on pLine, a line of pWindow's that wraps rather than widen the window as it
    // comes and goes, hidden while nothing is waited for, its words its accessible name.
    static CBusyNote* OnLine(QWidget* pWindow, QLabel* pLine);

    // Operation nOperation waits; text makes its words in the language of the moment. Several
    // may wait at once: the newest is said.
    void Begin(uint64_t nOperation, std::function<QString()> text);
    // Its answer (or failure) came.
    void End(uint64_t nOperation);
    // Takes over what other still waits for (its window is closing).
    void TakeOver(CBusyNote& other);
    // This note's window closes: the nearest window above it with a note of its own (the dialog
    // it was opened from, else the main window) says what it still waits for.
    void HandOver();
    // Begin, and what ends the wait wherever it is said by then: here, or in the note of
    // pMainWnd or of any window under it that took it over. For the outcome's report to run
    // before it says anything.
    std::function<void()> Wait(QObject* pMainWnd, uint64_t nOperation, std::function<QString()> text);
    // The note of pWindow itself, or null.
    static CBusyNote* Of(QObject* pWindow);
    bool IsBusy() const { return !m_Waiting.empty(); }
    QString Text() const;
    // The language changed: say it again.
    void Retranslate();

private:
    void Update();

    struct SWait {
        uint64_t nOperation;
        std::function<QString()> text;
    };
    QPointer<QWidget> m_pWindow;
    std::function<void(const QString&)> m_Changed;
    std::vector<SWait> m_Waiting;
    bool m_bCursor = false;
};
