#pragma once
// Walks through the lock dialog chain as a user does: a script of steps, each naming the dialog
// expected on top and what the user does there, run inside the dialogs' own modal loops. The
// walker notes every dialog it saw on top, the one left on top at the end, and whether two
// dialogs of the chain were ever open at once; whatever is still open at the end is closed
// with Escape, so a script that goes wrong never leaves a test waiting.

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

#include "controls/numspin.h"
#include "dialogs/lock/syslockdlgbase.h"
#include "protocol/audiodata.h"
#include "protocol/command.h"
#include "tests/common/eventloopwait.h"
#include "tests/common/programfixture.h"

// The resource number of a dialog, 0 for none.
inline int DialogNumber(const QWidget* pWidget) { return pWidget ? pWidget->objectName().toInt() : 0; }

class CLockWalker {
public:
    // Steps: "5512 type 5517 abc123", "5500 click 5501", "5524 key Return", "5512 focus 5517"
    // (the focus is there), "5524 do" (run the walker's hook, e.g. to drop the connection).
    explicit CLockWalker(QStringList script) : m_Script(std::move(script)) {}

    void Start() {
        m_Clock.start();
        QTimer::singleShot(0, &m_Context, [this] { Poll(); });
    }

    // Runs while the walk is on its step "<dialog> do".
    std::function<void()> hook;

    QList<int> seen;           // dialogs on top, in order, without repeats in a row
    int reached = -1;          // the dialog on top once the script has run (5500 the lock dialog, 0 none)
    QString failure;           // what went wrong, empty when the script ran
    bool bTwoAtOnce = false;   // two dialogs of the chain were visible together
    bool bDone = false;

private:
    static QWidget* Top() { return QApplication::activeModalWidget(); }

    void Poll() {
        if (bDone)
            return;
        // Armed again before acting: a click may run the next dialog's modal loop.
        QTimer::singleShot(1, &m_Context, [this] { Poll(); });
        CheckOneAtATime();
        if (m_bClosing) {
            CloseAll();
            return;
        }
        QWidget* top = Top();
        const int number = DialogNumber(top);
        if (top && top->isVisible() && (seen.isEmpty() || seen.last() != number))
            seen << number;
        if (m_Clock.elapsed() > 5000) {
            failure = QString("step '%1' timed out, %2 on top").arg(m_Script.value(0)).arg(number);
            CloseAll();
            return;
        }
        if (!top && m_Script.isEmpty()) {
            reached = 0;   // the lock dialog itself was closed
            bDone = true;
            return;
        }
        if (!top || !top->isVisible()) {
            m_nStable = 0;
            return;
        }
        if (m_Script.isEmpty()) {
            // What stays on top for a few polls is where the walk ended.
            if (number != m_nLastTop) {
                m_nLastTop = number;
                m_nStable = 0;
                return;
            }
            if (++m_nStable < 10)
                return;
            reached = number;
            CloseAll();
            return;
        }
        const QStringList step = m_Script.first().split(' ');
        if (step.value(0).toInt() != number)
            return;   // the expected dialog has not come up (yet)
        m_Script.removeFirst();
        m_Clock.restart();
        Act(top, step);
    }

    void Act(QWidget* top, const QStringList& step) {
        const QString what = step.value(1);
        const int id = step.value(2).toInt();
        if (what == "click") {
            auto* b = Find<QAbstractButton>(top, id);
            if (!b->isEnabled() || !b->isVisible())
                failure = QString("%1: %2 cannot be clicked").arg(DialogNumber(top)).arg(id);
            b->click();
        } else if (what == "type") {
            auto* e = Find<QLineEdit>(top, id);
            e->setFocus();
            QTest::keyClicks(e, step.value(3));
        } else if (what == "key") {
            const Qt::Key key = step.value(2) == "Escape" ? Qt::Key_Escape : Qt::Key_Return;
            QWidget* target = top->focusWidget() ? top->focusWidget() : top;
            QTest::keyClick(target, key);
        } else if (what == "focus") {
            if (DialogNumber(top->focusWidget()) != id)
                failure = QString("%1: focus on %2, not %3")
                              .arg(DialogNumber(top))
                              .arg(DialogNumber(top->focusWidget()))
                              .arg(id);
        } else if (what == "do") {
            if (hook)
                hook();
        } else {
            failure = "unknown step " + step.join(' ');
        }
    }

    void CheckOneAtATime() {
        int open = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<CSysLockDlgBase*>(w) && w->isVisible() && DialogNumber(w) != 5500)
                ++open;
        if (open > 1)
            bTwoAtOnce = true;
    }

    // Escape on whatever is open until nothing modal is left; then the walk is over.
    void CloseAll() {
        m_bClosing = true;
        if (m_nCloseTries++ > 50) {
            bDone = true;
            return;
        }
        QWidget* top = Top();
        if (!top) {
            bDone = true;
            return;
        }
        if (top->isVisible())
            QTest::keyClick(top, Qt::Key_Escape);
    }

    QObject m_Context;
    QStringList m_Script;
    QElapsedTimer m_Clock;
    int m_nLastTop = -1;
    int m_nStable = 0;
    bool m_bClosing = false;
    int m_nCloseTries = 0;
};

// Runs the lock dialog from the main window's Lock button with a script inside it; true when
// the script ran to its end.
inline bool WalkLockChain(ProgramFixture& p, CLockWalker& walker) {
    walker.Start();
    p.Button(IDC_BTN_LOCK)->click();
    // The lock dialog has closed; the walker may still be asked to end.
    WaitUntil([&] { return walker.bDone; }, 6000);
    return walker.failure.isEmpty() && walker.reached >= 0;
}

// The SYS_LOCK_BLOCK writes queued so far, as "kind: the ten block bytes in hex".
inline QStringList QueuedLockWrites(CCommand& command) {
    QStringList out;
    auto lock = command.Lock();
    for (int i = 0; i < command.GetSendDataCount(); ++i) {
        const CSendData* d = command.GetSendDataAt(i);
        const uint8_t* f = d->GetData();
        if (d->GetLength() != 30 || f[4] != OP_WRITE || f[12] != GROUP_SYSTEM || f[13] != CODE_SYS_LOCK_BLOCK)
            continue;
        out << QString("%1: %2").arg(f[14]).arg(
            QString(QByteArray(reinterpret_cast<const char*>(f + 18), 10).toHex(' ').toUpper()));
    }
    return out;
}
