// Outcomes that come later than the action that asked for them: said in a box over the window that
// asked while the user is still there, on the main window's status line once the user moved on
// (closed the dialog, opened another, a box is already open), never two boxes at once; and what
// an operation waits for, with a busy cursor, until the processor has answered.

#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <functional>

#include "dialogs/busynote.h"
#include "dialogs/connect/sysdeviceiddlg.h"
#include "dialogs/lock/syslockiteminchdlg.h"
#include "dialogs/lock/syslockitemsysdlg.h"
#include "dialogs/lock/syslockmaindlg.h"
#include "dialogs/system/ipaddressedit.h"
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
    explicit OutcomeFixture(int nLanguage = LANG_ENGLISH) : t(nLanguage) {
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

// A write from the system, device id or lock dialogs, as the user starts it.
enum EWrite { BaudRate, Startup, AeqCheck, IpAddress, DeviceId, InputLock, SystemLock };

// The dialog a write is started in, and the window that then says what it waits for: the dialog
// itself, or (when sending closes it) the lock dialog below it, else the main window.
struct WriteDialogs {
    std::unique_ptr<QDialog> lockMain;
    std::unique_ptr<QDialog> asker;
    std::unique_ptr<CLockContext> ctx;
    // The open dialog the wait is said in (null: the main window's status line), and its label.
    QDialog* pHolder = nullptr;
    int nBusyLabel = 0;
};

void StartWrite(OutcomeFixture& f, EWrite eWrite, WriteDialogs& w) {
    QWidget* pMain = f.t.dlg.get();
    switch (eWrite) {
    case BaudRate:
    case Startup:
    case AeqCheck:
    case IpAddress: {
        auto system = std::make_unique<CSysSystemDlg>(*f.t.app, pMain);
        system->show();
        QVERIFY(QTest::qWaitForWindowExposed(system.get()));
        if (eWrite == BaudRate)
            Find<QComboBox>(system.get(), IDC_SYS_BAUD)->setCurrentIndex(2);
        else if (eWrite == Startup)
            Find<QComboBox>(system.get(), IDC_SYS_STARTUP)->setCurrentIndex(4);
        else if (eWrite == AeqCheck)
            Find<QPushButton>(system.get(), IDC_SYS_AEQ_CHECK)->click();
        else {
            Find<CIpAddressEdit>(system.get(), IDC_SYS_IP)->SetText("127.0.0.9");
            f.prompts.okCancelAnswers << true;   // yes, the new address
            Find<QPushButton>(system.get(), IDC_SYS_IP_OK)->click();
        }
        w.pHolder = eWrite == IpAddress ? nullptr : system.get();
        w.nBusyLabel = IDC_SYS_BUSY;
        w.asker = std::move(system);
        break;
    }
    case DeviceId: {
        auto id = std::make_unique<CSysDeviceIDDlg>(*f.t.app, pMain);
        id->show();
        QVERIFY(QTest::qWaitForWindowExposed(id.get()));
        Find<QComboBox>(id.get(), IDC_ID_NEW_LIST)->setCurrentIndex(4);
        Find<QPushButton>(id.get(), IDC_ID_OK)->click();
        w.nBusyLabel = IDC_ID_BUSY;
        w.asker = std::move(id);
        break;
    }
    case InputLock:
    case SystemLock: {
        w.ctx = std::make_unique<CLockContext>(CLockContext{*f.t.app, pMain});
        w.ctx->m_nLockKind = eWrite == SystemLock ? LOCK_SYSTEM : LOCK_INPUT;
        w.lockMain = std::make_unique<CSysLockMainDlg>(*w.ctx, pMain);
        w.lockMain->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.lockMain.get()));
        std::unique_ptr<CSysLockItemDlg> items;
        if (eWrite == SystemLock)
            items = std::make_unique<CSysLockItemSysDlg>(*w.ctx, w.lockMain.get());
        else
            items = std::make_unique<CSysLockItemInCHDlg>(*w.ctx, w.lockMain.get());
        items->show();
        QVERIFY(QTest::qWaitForWindowExposed(items.get()));
        items->OnOk();   // sends, and closes: the chain is back in the lock dialog
        QVERIFY(!items->isVisible());
        w.pHolder = w.lockMain.get();
        w.nBusyLabel = IDC_LOCK_BUSY;
        w.asker = std::move(items);
        break;
    }
    }
}

QString WaitingText(EWrite eWrite) {
    switch (eWrite) {
    case BaudRate: return gText[TEXT_BUSY_WRITING_BAUD];
    case Startup: return gText[TEXT_BUSY_WRITING_STARTUP];
    case AeqCheck: return gText[TEXT_BUSY_STARTING_AEQ];
    case IpAddress: return gText[TEXT_BUSY_WRITING_IP];
    case DeviceId: return gText[TEXT_BUSY_WRITING_DEVICE_ID].arg(5);
    case InputLock: return gText[TEXT_BUSY_WRITING_INPUT_LOCK];
    case SystemLock: return gText[TEXT_BUSY_WRITING_SYSTEM_LOCK];
    }
    return QString();
}

}   // namespace

class TestOutcomes : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        gLanguage = LANG_ENGLISH;
        FillTextTables(LANG_ENGLISH);
    }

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

    // A setting, a new device id or a lock block: what the dialog says while the processor has
    // not answered it, where that goes when the dialog closes first, and the outcome said once.
    void writeWaits_data() {
        QTest::addColumn<int>("write");
        QTest::addColumn<int>("language");      // 2: English, switched to Chinese while waiting
        QTest::addColumn<bool>("closeFirst");   // the user closes the dialog that says the wait
        QTest::addColumn<bool>("answered");     // else the link is lost before the answer
        const struct {
            const char* name;
            EWrite eWrite;
        } writes[] = {{"baud rate", BaudRate},    {"start-up program", Startup}, {"AEQ check", AeqCheck},
                      {"IP address", IpAddress},  {"device id", DeviceId},       {"input lock", InputLock},
                      {"system lock", SystemLock}};
        for (const auto& w : writes) {
            for (int closeFirst = 0; closeFirst < 2; ++closeFirst) {
                for (int answered = 0; answered < 2; ++answered) {
                    // The IP address and device id dialogs close as they send.
                    if (closeFirst && (w.eWrite == IpAddress || w.eWrite == DeviceId))
                        continue;
                    const int language = closeFirst ? LANG_ENGLISH : answered ? LANG_CHINESE : 2;
                    QTest::addRow("%s%s, %s%s", w.name, closeFirst ? ", closed first" : "",
                                  answered ? "answered" : "link lost",
                                  language == LANG_CHINESE ? ", zh"
                                  : language == 2          ? ", en then zh"
                                                           : "")
                        << int(w.eWrite) << language << bool(closeFirst) << bool(answered);
                }
            }
        }
    }
    void writeWaits() {
        QFETCH(int, write);
        QFETCH(int, language);
        QFETCH(bool, closeFirst);
        QFETCH(bool, answered);
        const auto eWrite = static_cast<EWrite>(write);
        OutcomeFixture f(language == LANG_CHINESE ? LANG_CHINESE : LANG_ENGLISH);
        WriteDialogs w;
        StartWrite(f, eWrite, w);
        QVERIFY(f.t.app->m_pCommand->GetSendDataCount() > 0);
        QVERIFY(f.prompts.messages.isEmpty());
        if (language == 2) {
            // What is waited for is said again in the new language.
            QLabel* pLabel = w.pHolder ? Find<QLabel>(w.pHolder, w.nBusyLabel) : nullptr;
            QCOMPARE(pLabel ? pLabel->text() : f.Status().section('\n', 0, 0), WaitingText(eWrite));
            f.t.dlg->ToggleLanguage();
        }
        const QString waiting = WaitingText(eWrite);
        QVERIFY(!waiting.isEmpty());
        QCOMPARE(waiting.contains(QString::fromUtf8("等待处理器应答")), language != LANG_ENGLISH);

        // Waiting: said by the dialog the user is in, with a busy cursor, and by no other window.
        QLabel* pBusy = w.pHolder ? Find<QLabel>(w.pHolder, w.nBusyLabel) : nullptr;
        auto saidInDialog = [&] { return pBusy && pBusy->isVisibleTo(w.pHolder) && pBusy->text() == waiting; };
        if (w.pHolder) {
            QVERIFY2(saidInDialog(), qPrintable(pBusy->text()));
            QCOMPARE(pBusy->accessibleName(), waiting);
            QCOMPARE(w.pHolder->cursor().shape(), Qt::BusyCursor);
            QVERIFY2(!f.Status().contains(waiting), qPrintable(f.Status()));
            QVERIFY(f.t.dlg->cursor().shape() != Qt::BusyCursor);
        }
        if (closeFirst) {
            QTest::keyClick(w.pHolder, Qt::Key_Escape);
            QVERIFY(!w.pHolder->isVisible());
            QVERIFY(!pBusy->isVisibleTo(w.pHolder));
            QVERIFY(w.pHolder->cursor().shape() != Qt::BusyCursor);
            w.pHolder = nullptr;
        }
        if (!w.pHolder) {
            // The main window says it, with the busy cursor.
            QVERIFY2(f.Status().contains(waiting), qPrintable(f.Status()));
            QCOMPARE(f.t.dlg->cursor().shape(), Qt::BusyCursor);
        }

        if (answered)
            f.AnswerAll();
        else {
            f.t.dlg->Controller().CloseOpenLink();
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        }

        // The wait is over wherever it was said.
        QVERIFY2(!f.Status().contains(waiting), qPrintable(f.Status()));
        QVERIFY(f.t.dlg->cursor().shape() != Qt::BusyCursor);
        for (QDialog* pDlg : {w.asker.get(), w.lockMain.get()}) {
            if (!pDlg)
                continue;
            QVERIFY(pDlg->cursor().shape() != Qt::BusyCursor);
            auto* pLabel = Find<QLabel>(pDlg, pDlg == w.lockMain.get() ? IDC_LOCK_BUSY : w.nBusyLabel);
            QVERIFY(!pLabel->isVisibleTo(pDlg));
        }
        // The outcome, once: in a box over the dialog the user is still in, else on the status line.
        const int nFailed =
            eWrite == InputLock || eWrite == SystemLock ? TEXT_LOCK_NOT_WRITTEN : TEXT_SETTING_NOT_WRITTEN;
        const QString said =
            answered ? (eWrite == AeqCheck ? gText[TEXT_AEQ_CHECK_STARTED] : QString()) : gText[nFailed];
        if (said.isEmpty()) {
            QCOMPARE(f.prompts.messages, QStringList());
            QVERIFY2(!f.Status().contains(gText[nFailed]), qPrintable(f.Status()));
            return;
        }
        const int nBoxes = static_cast<int>(f.prompts.messages.count(said));
        const int nStatus = static_cast<int>(f.Status().count(said));
        QCOMPARE(nBoxes + nStatus, 1);
        QCOMPARE(nBoxes, w.pHolder ? 1 : 0);
        if (w.pHolder)
            QCOMPARE(f.prompts.parents.value(f.prompts.messages.indexOf(said)), w.pHolder);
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
