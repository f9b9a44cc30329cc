// Outcomes that come later than the action that asked for them: said in a box over the window that
// asked while the user is still there, on the main window's status line once the user moved on
// (closed the dialog, opened another, a box is already open), never two boxes at once; and what
// an operation waits for, with a busy cursor, until the processor has answered.

#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>

#include <functional>

#include "dialogs/busynote.h"
#include "dialogs/system/syssystemdlg.h"
#include "tests/common/testframe.h"
#include "tests/program/programdlgtestsupport.h"
#include "window/messageboxprompts.h"

namespace {

// Prompts that decide "on top" as the program's own do, and hold a box open (a nested event loop,
// as QMessageBox::exec runs) while whileOpen runs: outcomes arriving meanwhile meet an open box.
class CModalPrompts : public CRecordingPrompts {
public:
    void ShowMessage(QObject* pParent, const QString& strText, const QString& strCaption) override {
        ++m_nOpen;
        nMostOpen = std::max(nMostOpen, m_nOpen);
        CRecordingPrompts::ShowMessage(pParent, strText, strCaption);
        parents << pParent;
        if (whileOpen) {
            auto run = std::move(whileOpen);
            whileOpen = nullptr;
            run();
        }
        --m_nOpen;
    }
    bool IsOnTop(QObject* pAsker) override { return m_Real.IsOnTop(pAsker); }

    std::function<void()> whileOpen;
    QList<QObject*> parents;
    int nMostOpen = 0;

private:
    CMessageBoxPrompts m_Real;
    int m_nOpen = 0;
};

struct OutcomeFixture {
    OutcomeFixture() {
        t.dlg->Controller().SetManualTicks(true);
        t.dlg->Controller().PretendLinkOpen(LINK_NETWORK);
        Ui::SetPrompts(&prompts);
        t.dlg->show();
        t.Online();
    }
    ~OutcomeFixture() { Ui::SetPrompts(&t.prompts); }

    // The processor answers every queued frame (or the first nFrames), one a tick, as the send
    // timer would have it.
    void AnswerAll(int nFrames = 200) {
        CCommand& command = *t.app->m_pCommand;
        for (int i = 0; i < 2 * nFrames && command.GetSendDataCount() > 0; ++i) {
            t.dlg->Controller().OnTimer(TIMER_SEND_NETWORK);
            std::vector<uint8_t> reply;
            {
                auto lock = command.Lock();
                const CSendData* pHead = command.GetHeadSendData();
                if (!pHead || !pHead->WasWritten())
                    continue;
                reply = ReplyTo(pHead->GetData(), Bytes(pHead->GetData()[FRAME_OFS_OP] == OP_READ ? 16 : 0, 0));
            }
            command.OnNetReceive(reply.data(), static_cast<int>(reply.size()));
        }
        // The next tick sees the operations done; their outcomes run from the event loop.
        t.dlg->Controller().OnTimer(TIMER_SEND_NETWORK);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    QString Status() const { return t.dlg->StatusText(); }

    ProgramFixture t;
    CModalPrompts prompts;
};

// A modal dialog of its own over the main window, as the lock or system dialog would be.
std::unique_ptr<QDialog> OpenOtherDialog(QWidget* pMainWnd) {
    auto other = std::make_unique<QDialog>(pMainWnd);
    other->setWindowModality(Qt::ApplicationModal);
    other->show();
    return other;
}

}   // namespace

class TestOutcomes : public QObject {
    Q_OBJECT

private slots:
    // A store in the program dialog, and what stands open when the processor answers it.
    void storeOutcome_data() {
        QTest::addColumn<int>("situation");
        QTest::addColumn<bool>("box");   // a box over the dialog (else the status line)
        QTest::newRow("dialog still open and on top") << 0 << true;
        QTest::newRow("dialog closed") << 1 << false;
        QTest::newRow("dialog closed, another dialog opened") << 2 << false;
        QTest::newRow("another box open over the dialog") << 3 << false;
    }
    void storeOutcome() {
        QFETCH(int, situation);
        QFETCH(bool, box);
        OutcomeFixture f;
        CProgramDlgDriver d(f.t);
        d.Open();
        d.ClickRow(6);
        d.Click(IDC_PROG_DEVICE_ACTION);
        QVERIFY(f.t.app->m_pCommand->GetSendDataCount() > 0);
        // Waiting: the dialog says for what, with a busy cursor; nothing is said as done yet.
        const QString waiting = gText[TEXT_BUSY_STORING].arg(7);
        auto* busy = d.Ctl<QLabel>(IDC_PROG_BUSY);
        QVERIFY(busy->isVisibleTo(d.Dlg()));
        QCOMPARE(busy->text(), waiting);
        QCOMPARE(d.Dlg()->cursor().shape(), Qt::BusyCursor);
        QVERIFY(f.prompts.messages.isEmpty());

        std::unique_ptr<QDialog> other;
        if (situation == 1 || situation == 2) {
            // Escape, as the user closes it.
            QTest::keyClick(d.Dlg(), Qt::Key_Escape);
            QVERIFY(!d.Dlg()->isVisible());
            d.Close();
            // The main window takes over saying what is waited for.
            QVERIFY2(f.Status().contains(waiting), qPrintable(f.Status()));
            QCOMPARE(f.t.dlg->cursor().shape(), Qt::BusyCursor);
        }
        if (situation == 2)
            other = OpenOtherDialog(f.t.dlg.get());
        const QString done = gText[15];   // the system's own "saved" text
        if (situation == 3) {
            f.prompts.whileOpen = [&f] { f.AnswerAll(); };
            Ui::ShowMessage(d.Dlg(), "a box the user has not closed yet");
        } else {
            f.AnswerAll();
        }

        QVERIFY(f.prompts.nMostOpen <= 1);
        const bool boxed = std::any_of(f.prompts.messages.begin(), f.prompts.messages.end(),
                                       [&done](const QString& m) { return m.startsWith(done); });
        QCOMPARE(boxed, box);
        QCOMPARE(f.Status().contains(done), !box);
        if (!box) {
            QVERIFY2(f.Status().contains(gText[TEXT_PROGRAM_N_SAVED].arg(7)), qPrintable(f.Status()));
        }
        // The wait is over wherever it was said.
        QVERIFY2(!f.Status().contains(waiting), qPrintable(f.Status()));
        QVERIFY(f.t.dlg->cursor().shape() != Qt::BusyCursor);
        if (d.Dlg()) {
            QVERIFY(!busy->isVisibleTo(d.Dlg()));
            QVERIFY(d.Dlg()->cursor().shape() != Qt::BusyCursor);
        }
    }

    // Outcomes of the main window's own operations (a recall from P1..P10) and of a setting
    // asked for in the system dialog, against what else is open.
    void otherOutcomes_data() {
        QTest::addColumn<int>("asker");        // 0: P3 on the main window, 1: the system dialog
        QTest::addColumn<int>("askerState");   // the system dialog: 0 open, 1 closed, 2 closed and gone
        QTest::addColumn<bool>("otherOpen");   // a dialog opened over the main window meanwhile
        QTest::addColumn<bool>("box");
        QTest::newRow("recall, nothing else open") << 0 << 0 << false << true;
        QTest::newRow("recall, a dialog opened since") << 0 << 0 << true << false;
        QTest::newRow("setting, its dialog still open") << 1 << 0 << false << true;
        QTest::newRow("setting, its dialog closed") << 1 << 1 << false << false;
        QTest::newRow("setting, its dialog closed and gone") << 1 << 2 << false << false;
        QTest::newRow("setting, its dialog gone, another opened") << 1 << 2 << true << false;
    }
    void otherOutcomes() {
        QFETCH(int, asker);
        QFETCH(int, askerState);
        QFETCH(bool, otherOpen);
        QFETCH(bool, box);
        OutcomeFixture f;
        QString done;
        std::unique_ptr<CSysSystemDlg> system;
        if (asker == 0) {
            f.t.dlg->RecallProgram(3);
            done = gText[TEXT_PROGRAM_CALLED_L];
            const QString waiting = gText[TEXT_BUSY_RECALLING].arg(3);
            QVERIFY2(f.Status().contains(waiting), qPrintable(f.Status()));
            QCOMPARE(f.t.dlg->cursor().shape(), Qt::BusyCursor);
        } else {
            system = std::make_unique<CSysSystemDlg>(*f.t.app, f.t.dlg.get());
            system->show();
            QVERIFY(QTest::qWaitForWindowExposed(system.get()));
            system->OnAeqCheck();
            done = gText[TEXT_AEQ_CHECK_STARTED];
            if (askerState >= 1)
                system->reject();
            if (askerState == 2)
                system.reset();
        }
        QVERIFY(f.t.app->m_pCommand->GetSendDataCount() > 0);
        std::unique_ptr<QDialog> other;
        if (otherOpen)
            other = OpenOtherDialog(f.t.dlg.get());
        f.AnswerAll();
        QCOMPARE(f.prompts.messages.contains(done), box);
        QCOMPARE(f.Status().contains(done), !box);
        if (box) {
            QObject* want = asker == 0 ? static_cast<QObject*>(f.t.dlg.get()) : system.get();
            QCOMPARE(f.prompts.parents.value(f.prompts.messages.indexOf(done)), want);
        }
        QVERIFY(!f.Status().contains(gText[TEXT_BUSY_RECALLING].arg(3)));
        QVERIFY(f.t.dlg->cursor().shape() != Qt::BusyCursor);
    }

    // Two settings: the first one's answer opens its box; the second is answered while that box
    // is open (the send timer runs in the box's event loop) and goes to the status line.
    void secondOutcomeWhileABoxIsOpen() {
        OutcomeFixture f;
        CSysSystemDlg system(*f.t.app, f.t.dlg.get());
        system.show();
        QVERIFY(QTest::qWaitForWindowExposed(&system));
        system.OnAeqCheck();
        system.OnAeqCheck();
        f.prompts.whileOpen = [&f] {
            // As QMessageBox::exec runs its own loop until the user clicks OK.
            QEventLoop loop;
            QTimer::singleShot(0, &loop, [&f] { f.AnswerAll(); });
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            loop.exec();
        };
        f.AnswerAll(1);
        QCOMPARE(f.prompts.nMostOpen, 1);
        QCOMPARE(f.prompts.messages, QStringList{gText[TEXT_AEQ_CHECK_STARTED]});
        QVERIFY2(f.Status().contains(gText[TEXT_AEQ_CHECK_STARTED]), qPrintable(f.Status()));
    }
};

QTEST_MAIN(TestOutcomes)
#include "tst_outcomes.moc"
