// The firmware upgrade dialog against the simulated processor's loader behind the fake hidapi,
// by counted ticks of its timers: the image arrives byte for byte, a silent loader uses up the
// upgrade's five resends, an unplugged device ends the upgrade at once, a second press starts
// over cleanly; and what is refused before anything is sent.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <memory>

#include "app/connectioncontroller.h"
#include "app/processstate.h"
#include "controls/gradientprogressctrl.h"
#include "controls/numspin.h"
#include "dialogs/firmware/sysdeviceversionupdatedlg.h"
#include "links/usbhid.h"
#include "protocol/updatequeue.h"
#include "sim/fakehid/fakehidcontrol.h"
#include "sim/simprocessor.h"
#include "tests/common/eventloopwait.h"
#include "tests/common/fifowatchdog.h"
#include "tests/common/programfixture.h"

namespace {

using EPhase = CSysDeviceVersionUpdateDlg::EPhase;
using Report = std::vector<uint8_t>;

constexpr int kLoaderDelayMs = 20;

QByteArray Image(int nSize) {
    QByteArray b(nSize, '\0');
    for (int i = 0; i < nSize; ++i)
        b[i] = static_cast<char>((i * 131 + i / 2048 * 7 + 1) & 0xFF);
    return b;
}

uint64_t HashOf(const QByteArray& b) {
    return SimImageHash(reinterpret_cast<const uint8_t*>(b.constData()), static_cast<size_t>(b.size()));
}

// Upgrade commands among the reports written, by group byte (data reports do not count).
int Written(uint8_t byGroup) {
    int n = 0;
    for (const Report& r : FakeHid::WrittenReports())
        if (r[1] == 0x5A && r[2] == 0x5A && r[3] == 0x5A && r[4] == 0xCC && r[13] == byGroup)
            ++n;
    return n;
}

// The program with the upgrade dialog open over its main window, the loader in process.
struct Upgrade : ProgramFixture {
    explicit Upgrade(int nLanguage = LANG_ENGLISH) : ProgramFixture(nLanguage) {
        FakeHid::Reset();
        FakeHid::SetLoaderDelay(kLoaderDelayMs);
        sim = std::make_shared<CSimProcessor>(1, 3);
        FakeHid::Attach(sim);
        dlg->show();
        upd = std::make_unique<CSysDeviceVersionUpdateDlg>(*app, dlg.get());
        upd->SetManualTicks(true);
        upd->show();
    }
    ~Upgrade() {
        upd.reset();
        FakeHid::Reset();
    }

    CCommand& Command() const { return *app->m_pCommand; }

    // Writes the image to a file and chooses it with Browse.
    QString Choose(const QByteArray& bytes, const QString& name = "fw.bin") {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        f.close();
        prompts.fileNames << path;
        Find<QPushButton>(upd.get(), IDC_UPD_BROWSE)->click();
        return path;
    }
    void Press() { Find<QPushButton>(upd.get(), IDC_UPD_START)->click(); }

    // Jump: the frame on the first tick, then the worker and the loader's wait; the wait ends as
    // soon as the loader is back on the bus. True when the transfer runs.
    bool JumpAndWait() {
        if (upd->GetPhase() != EPhase::Jump)
            return false;
        upd->OnTimer(TIMER_UPDATE_JUMP);
        // A loader already there answers the jump before the timer's next tick, 200 ms on.
        if (sim->InLoader())
            WaitUntil([&] { return Command().GetSendDataCount() == 0; }, 2000);
        upd->OnTimer(TIMER_UPDATE_JUMP);
        if (upd->GetPhase() != EPhase::LoaderWait || !upd->IsTimerRunning(TIMER_UPDATE_WAIT))
            return false;
        WaitUntil([] { return FakeHid::IsPresent(); }, 2000);
        upd->OnTimer(TIMER_UPDATE_WAIT);
        return WaitUntil([&] { return upd->GetPhase() != EPhase::LoaderWait; }, 3000) &&
               upd->GetPhase() == EPhase::Transfer;
    }

    // One tick of the send timer. A command that waits for its reply gets the time to receive
    // it (the loader in process answers at once); a lost reply costs only the grace.
    void Tick() {
        const CSendData* head = Command().GetHeadSendData();
        const bool bWaits = head && head->IsToSend() && head->GetKind() != KIND_UPDATE_NORMAL;
        const int nQueued = Command().GetSendDataCount();
        upd->OnTimer(TIMER_UPDATE_SEND);
        if (bWaits)
            WaitUntil([&] { return Command().GetSendDataCount() < nQueued || upd->GetPhase() != EPhase::Transfer; },
                      m_nGraceMs);
        else
            QCoreApplication::processEvents();
    }
    // Ticks while the transfer runs; then the number of ticks, -1 when nMax were not enough.
    int TickUntilEnd(int nMax, const std::function<void(int)>& onTick = {}) {
        for (int i = 0; i < nMax; ++i) {
            if (upd->GetPhase() != EPhase::Transfer)
                return i;
            if (onTick)
                onTick(i);
            Tick();
        }
        return -1;
    }

    QString Status() const { return Find<QLabel>(upd.get(), IDC_UPD_STATUS)->text(); }
    // Every line of the status fits its label once the layout has settled (none cut off).
    bool StatusFullyShown() const {
        Pump(20);
        const auto* l = Find<QLabel>(upd.get(), IDC_UPD_STATUS);
        return l->isVisible() && l->height() >= l->heightForWidth(l->width());
    }
    int Progress() const { return Find<CGradientProgressCtrl>(upd.get(), IDC_UPD_PROGRESS)->GetPos(); }

    std::shared_ptr<CSimProcessor> sim;
    std::unique_ptr<CSysDeviceVersionUpdateDlg> upd;
    QTemporaryDir dir;
    int m_nGraceMs = 2000;
};

// Ticks the main window's USB link until connected.
bool ConnectMainUsb(Upgrade& u) {
    CConnectionController& c = u.dlg->Controller();
    c.SetManualTicks(true);
    gLinkType = LINK_USB_HID;
    c.OpenLink(LINK_USB_HID, LinkChoice{});
    for (int i = 0; i < 200 && !gConnected && c.IsLinkOpen(); ++i) {
        const int n = u.Command().GetSendDataCount();
        const CSendData* head = u.Command().GetHeadSendData();
        const bool bWrites = head && head->IsToSend();
        c.OnTimer(TIMER_SEND_HID);
        if (bWrites)
            WaitUntil([&] { return u.Command().GetSendDataCount() < n || gConnected; }, 2000);
    }
    return gConnected != 0;
}

}  // namespace

class TestFirmware : public QObject {
    Q_OBJECT

private slots:
    // 100 KiB: START, 50 blocks of head, 32 reports and end, END; the loader keeps exactly the
    // image; the progress bar ends on its last step and the status says done.
    void imageArrivesIntact() {
        Upgrade u;
        const QByteArray image = Image(100 * 1024);
        const QString path = u.Choose(image);
        QCOMPARE(Find<QLineEdit>(u.upd.get(), IDC_UPD_PATH)->text(), path);
        u.Press();
        QVERIFY(u.messages.isEmpty());
        QVERIFY(u.JumpAndWait());
        QCOMPARE(u.upd->GetTotalSteps(), 51);
        QCOMPARE(gBlockCount, 50);
        QCOMPARE(u.Command().GetSendDataCount(), 2 + 34 * 50);
        const int ticks = u.TickUntilEnd(4000, [&](int i) {
            if (i == 1000)
                QVERIFY(u.Status().contains("of 50"));
        });
        // One frame per tick, none of them resent.
        QCOMPARE(ticks, 2 + 34 * 50);
        QCOMPARE(u.upd->GetPhase(), EPhase::Done);
        QCOMPARE(u.Status(), gText[TEXT_UPD_DONE]);
        QCOMPARE(u.Progress(), 50);
        QVERIFY(WaitUntil([&] { return !u.sim->InLoader(); }));
        QCOMPARE(u.sim->LoaderImageHash(), HashOf(image));
        QCOMPARE(u.sim->LoaderImage().size(), size_t(image.size()));
        QCOMPARE(u.sim->LoaderBlockErrors(), 0);
        QCOMPARE(FakeHid::OpenHandles(), 0);   // END closes the link
        QVERIFY(!u.upd->IsTimerRunning(TIMER_UPDATE_SEND));
        QCOMPARE(gRetryCount, uint8_t(0));
    }

    // The loader takes the head of a block but never answers it: written again after more
    // than 60 ticks, five times in all, then the upgrade is abandoned and says so.
    void loaderSilentOnDataHead() {
        Upgrade u;
        u.m_nGraceMs = 20;
        u.Choose(Image(3000));
        u.Press();
        QVERIFY(u.JumpAndWait());
        u.sim->SetLoaderMute(GROUP_UPDATE_DATAHEAD);
        u.Tick();   // START, answered
        QCOMPARE(u.Command().GetHeadSendData()->GetKind(), KIND_UPDATE_DATAHEAD);
        const int ticks = u.TickUntilEnd(1000);
        // Written, 60 ticks of waiting, the 61st prepares the resend (or, the sixth time, gives
        // up): 62 ticks a round, six rounds.
        QCOMPARE(ticks, 6 * 62);
        QCOMPARE(Written(GROUP_UPDATE_DATAHEAD), 6);
        QCOMPARE(u.upd->GetPhase(), EPhase::Abandoned);
        // The processor stays in its loader, and the user is told what brings it back.
        QCOMPARE(u.Status(), gText[TEXT_UPD_NO_ANSWER] + "\n" + gText[TEXT_UPD_LOADER_SEND_AGAIN].arg(gText[60]));
        QCOMPARE(gRetryCount, uint8_t(0));
        QCOMPARE(FakeHid::OpenHandles(), 0);
        QVERIFY(!u.upd->IsTimerRunning(TIMER_UPDATE_SEND));
        // Nothing more goes out.
        const size_t n = FakeHid::WrittenReports().size();
        u.upd->OnTimer(TIMER_UPDATE_SEND);
        QCOMPARE(FakeHid::WrittenReports().size(), n);
        QVERIFY(u.sim->InLoader());
    }

    // Unplugged during block 3: the upgrade ends at once, not after the resends.
    void unpluggedMidTransfer() {
        Upgrade u;
        u.Choose(Image(6 * 2048));
        u.Press();
        QVERIFY(u.JumpAndWait());
        int nUnplugTick = -1;
        const int ticks = u.TickUntilEnd(1000, [&](int i) {
            if (nUnplugTick < 0 && u.Progress() == 3) {
                nUnplugTick = i;
                FakeHid::SetPlugged(false);
            }
        });
        QVERIFY(nUnplugTick > 0);
        QVERIFY2(ticks >= 0 && ticks - nUnplugTick < 5, qPrintable(QString::number(ticks - nUnplugTick)));
        QCOMPARE(u.upd->GetPhase(), EPhase::Abandoned);
        QCOMPARE(u.Status(), gText[TEXT_UPD_ABANDONED].arg(gText[TEXT_REASON_UNPLUGGED]) + "\n" +
                                 gText[TEXT_UPD_LOADER_SEND_AGAIN].arg(gText[60]));
        QCOMPARE(FakeHid::OpenHandles(), 0);
        QVERIFY(u.sim->LoaderImage().empty());

        // Plugged in again, the user starts over: the leftovers are discarded, the jump goes to
        // the loader (which stays where it is, and answers it: the user hears where it was) and
        // the whole image arrives.
        FakeHid::SetPlugged(true);
        const QByteArray image = Image(6 * 2048);
        u.Press();
        QCOMPARE(u.Command().GetSendDataCount(), 1);
        QVERIFY(u.JumpAndWait());
        QVERIFY(u.Status().endsWith(gText[TEXT_UPD_FOUND_IN_LOADER]));
        QVERIFY(u.TickUntilEnd(1000) > 0);
        QCOMPARE(u.upd->GetPhase(), EPhase::Done);
        QVERIFY(WaitUntil([&] { return !u.sim->InLoader(); }));
        QCOMPARE(u.sim->LoaderImageHash(), HashOf(image));
    }

    // Two presses in a row send one jump; a press during the transfer is refused with a word and
    // writes nothing (a START would reach the loader in the middle of the image); the loader still
    // ends with exactly the image (the short tail report zero-filled).
    void pressedTwice() {
        Upgrade u;
        const QByteArray image = Image(4100);
        u.Choose(image);
        u.Press();
        u.Press();
        QCOMPARE(u.Command().GetSendDataCount(), 1);
        QCOMPARE(u.prompts.messages, QStringList{gText[TEXT_UPD_ALREADY_RUNNING]});
        QVERIFY(u.JumpAndWait());
        QCOMPARE(Written(GROUP_UPDATE_START), 1);
        for (int i = 0; i < 20; ++i)
            u.Tick();
        QCOMPARE(u.Progress(), 1);   // within block 1

        const int queued = u.Command().GetSendDataCount();
        u.Press();
        QCOMPARE(u.upd->GetPhase(), EPhase::Transfer);
        QCOMPARE(u.Command().GetSendDataCount(), queued);
        QCOMPARE(u.prompts.messages.size(), 2);
        QVERIFY(u.TickUntilEnd(1000) > 0);
        QCOMPARE(u.upd->GetPhase(), EPhase::Done);
        QCOMPARE(Written(GROUP_UPDATE_START), 2);   // the jump and the loader's own: no third
        QVERIFY(WaitUntil([&] { return !u.sim->InLoader(); }));
        QCOMPARE(u.sim->LoaderImageHash(), HashOf(image));
        QCOMPARE(u.sim->LoaderBlockErrors(), 0);

        // The 4-byte tail went out as [0][4 image bytes][60 zero bytes].
        const std::vector<Report> written = FakeHid::WrittenReports();
        Report tail(65, 0);
        std::copy(image.end() - 4, image.end(), tail.begin() + 1);
        QVERIFY(std::find(written.begin(), written.end(), tail) != written.end());
    }

    // The real timers: 40 ms ticks, the 200 ms jump timer and the 3 s wait, the window live
    // throughout.
    void realTimers() {
        Upgrade u;
        u.upd->SetManualTicks(false);
        const QByteArray image = Image(2100);
        u.Choose(image);
        u.Press();
        QElapsedTimer t;
        t.start();
        qint64 nLongestGap = 0;
        qint64 nLast = 0;
        QVERIFY(WaitUntil(
            [&] {
                nLongestGap = std::max(nLongestGap, t.elapsed() - nLast);
                nLast = t.elapsed();
                return u.upd->GetPhase() == EPhase::Done || u.upd->GetPhase() == EPhase::Abandoned;
            },
            15000));
        QCOMPARE(u.upd->GetPhase(), EPhase::Done);
        // Two jump ticks, the wait, then START, 34 + 3 frames of the two blocks and END: 39
        // ticks of 40 ms, the first at once.
        QVERIFY2(t.elapsed() >= 400 + 3000 + 38 * 40, qPrintable(QString::number(t.elapsed())));
        QVERIFY2(nLongestGap < 500, qPrintable(QString::number(nLongestGap)));
        QVERIFY(WaitUntil([&] { return !u.sim->InLoader(); }));
        QCOMPARE(u.sim->LoaderImageHash(), HashOf(image));
    }

    // Connected over USB, the user is asked first. OK closes the main window's link, so the
    // upgrade has the queue to itself; Cancel leaves that link as it was and starts nothing.
    void mainLinkClosedFirst_data() {
        QTest::addColumn<bool>("ok");
        QTest::newRow("ok") << true;
        QTest::newRow("cancel") << false;
    }
    void mainLinkClosedFirst() {
        QFETCH(bool, ok);
        Upgrade u;
        QVERIFY(ConnectMainUsb(u));
        u.Choose(Image(100));
        u.prompts.okCancelAnswers = {ok};
        const int queuedBefore = u.Command().GetSendDataCount();
        u.Press();
        QCOMPARE(u.prompts.questions.size(), 1);
        QCOMPARE(u.prompts.questions[0].section('\n', 0, 0), gText[TEXT_UPD_MAIN_LINK_CLOSED]);
        QCOMPARE(u.prompts.questions[0].section('\n', 1), gText[TEXT_UPD_MAIN_LINK_ASK]);
        QVERIFY(u.messages.isEmpty());
        if (!ok) {
            QVERIFY(u.dlg->Controller().IsLinkOpen());
            QCOMPARE(gConnected, 1);
            QCOMPARE(u.upd->GetPhase(), EPhase::Idle);
            QVERIFY(!u.upd->IsTimerRunning(TIMER_UPDATE_JUMP));
            QCOMPARE(u.Command().GetSendDataCount(), queuedBefore);
            for (int i = 0; i < u.Command().GetSendDataCount(); ++i)
                QVERIFY(u.Command().GetSendDataAt(i)->GetKind() != KIND_UPDATE_APP_JUMP);
            QVERIFY(u.Status().isEmpty());
            return;
        }
        QVERIFY(!u.dlg->Controller().IsLinkOpen());
        QCOMPARE(gConnected, 0);
        QCOMPARE(u.Command().GetSendDataCount(), 1);
        QCOMPARE(u.Command().GetHeadSendData()->GetKind(), KIND_UPDATE_APP_JUMP);
        QVERIFY(u.JumpAndWait());
        QVERIFY(u.TickUntilEnd(200) > 0);
        QCOMPARE(u.upd->GetPhase(), EPhase::Done);
    }

    // No device: nothing is queued, the status line says why, every line of it in view.
    void noDevice_data() {
        QTest::addColumn<int>("language");
        QTest::newRow("english") << int(LANG_ENGLISH);
        QTest::newRow("chinese") << int(LANG_CHINESE);
    }
    void noDevice() {
        QFETCH(int, language);
        Upgrade u(language);
        FakeHid::Attach(nullptr);
        u.Choose(Image(100));
        u.Press();
        QCOMPARE(u.upd->GetPhase(), EPhase::Idle);
        QCOMPARE(u.Status(), gText[TEXT_UPD_NOT_STARTED].arg(gText[TEXT_USB_NOT_FOUND]));
        QVERIFY(
            u.Status().startsWith(QString::fromUtf8(language == LANG_CHINESE ? "升级未开始" : "Upgrade not started")));
        QVERIFY(u.StatusFullyShown());
        QCOMPARE(u.Command().GetSendDataCount(), 0);
        QVERIFY(u.messages.isEmpty());
        QVERIFY(!u.upd->IsTimerRunning(TIMER_UPDATE_JUMP));
    }

    // Closed while an upgrade runs, by each way a user closes it, the user is asked first. No:
    // the dialog stays and the upgrade goes on to the end. Yes: it stops at once, nothing of it
    // stays queued or goes out later, the device is closed, and the dialog says over the main
    // window where the processor is left.
    void closedDuringUpgrade_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<bool>("jumped");   // the jump went out before the close
        for (const char* how : {"escape", "close event", "close button"}) {
            QTest::newRow(qPrintable(QString("%1, no").arg(how))) << QString(how) << false << true;
            QTest::newRow(qPrintable(QString("%1, yes").arg(how))) << QString(how) << true << true;
        }
        QTest::newRow("escape before the jump, yes") << "escape" << true << false;
        QTest::newRow("escape before the jump, no") << "escape" << false << false;
    }
    void closedDuringUpgrade() {
        QFETCH(QString, how);
        QFETCH(bool, yes);
        QFETCH(bool, jumped);
        Upgrade u;
        u.upd->activateWindow();
        QApplication::setActiveWindow(u.upd.get());
        const QByteArray image = Image(3 * 2048);
        u.Choose(image);
        u.Press();
        if (jumped) {
            QVERIFY(u.JumpAndWait());
            for (int i = 0; i < 20; ++i)
                u.Tick();
            QCOMPARE(u.Progress(), 1);   // within block 1
        }
        const EPhase running = u.upd->GetPhase();
        u.prompts.okCancelAnswers = {yes};
        if (how == "escape")
            QTest::keyClick(u.upd.get(), Qt::Key_Escape);
        else if (how == "close event")
            u.upd->close();   // the close box and Alt+F4
        else
            Find<QPushButton>(u.upd.get(), IDC_UPD_CLOSE)->click();
        QCOMPARE(u.prompts.questions, QStringList{gText[TEXT_UPD_ABANDON_ASK]});
        if (!yes) {
            QVERIFY(u.upd->isVisible());
            QCOMPARE(u.upd->GetPhase(), running);
            QVERIFY(!u.upd->WasAbandoned());
            if (!jumped)
                QVERIFY(u.JumpAndWait());
            QVERIFY(u.TickUntilEnd(1000) > 0);
            QCOMPARE(u.upd->GetPhase(), EPhase::Done);
            QVERIFY(WaitUntil([&] { return !u.sim->InLoader(); }));
            QCOMPARE(u.sim->LoaderImageHash(), HashOf(image));
            QCOMPARE(gLoaderAwaitsImage, 0);
            return;
        }
        QVERIFY(!u.upd->isVisible());
        QVERIFY(u.upd->WasAbandoned());
        QCOMPARE(u.upd->WasAbandonedAfterJump(), jumped);
        QCOMPARE(u.upd->GetPhase(), EPhase::Abandoned);
        QCOMPARE(u.Command().GetSendDataCount(), 0);
        QCOMPARE(FakeHid::OpenHandles(), 0);
        for (int id : {TIMER_UPDATE_SEND, TIMER_UPDATE_JUMP, TIMER_UPDATE_WAIT})
            QVERIFY(!u.upd->IsTimerRunning(id));
        const size_t written = FakeHid::WrittenReports().size();
        for (int id : {TIMER_UPDATE_SEND, TIMER_UPDATE_JUMP, TIMER_UPDATE_WAIT})
            u.upd->OnTimer(id);
        Pump(50);
        QCOMPARE(FakeHid::WrittenReports().size(), written);
        // Before the jump the processor was never touched; after it, it waits in its loader.
        QCOMPARE(u.sim->InLoader(), jumped);
        QCOMPARE(gLoaderAwaitsImage, jumped ? 1 : 0);
        QVERIFY(u.sim->LoaderImage().empty());
    }

    // From the main window: an upgrade abandoned by Escape is said over it once the dialog is
    // gone; the dialog opened again says the processor waits for an image and what to do; a
    // connect meanwhile that gets no answer says it too; the new upgrade finds the loader, says
    // so, and delivers the image, after which nothing says it any more.
    void reopenedAfterAbandoning_data() {
        QTest::addColumn<int>("language");
        QTest::newRow("english") << int(LANG_ENGLISH);
        QTest::newRow("chinese") << int(LANG_CHINESE);
    }
    void reopenedAfterAbandoning() {
        QFETCH(int, language);
        Upgrade u(language);
        u.upd.reset();
        const QByteArray image = Image(2 * 2048 + 10);
        const QString path = u.dir.filePath("fw.bin");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(image) == image.size());
        }
        // Runs the dialog as the system dialog's button does, with script inside its loop.
        auto run = [&](const std::function<void(CSysDeviceVersionUpdateDlg&)>& script) {
            bool ran = false;
            QTimer::singleShot(0, u.dlg.get(), [&] {
                if (auto* d = qobject_cast<CSysDeviceVersionUpdateDlg*>(QApplication::activeModalWidget())) {
                    ran = true;
                    d->SetManualTicks(true);
                    script(*d);
                    if (d->isVisible()) {
                        u.prompts.okCancelAnswers = {true};
                        d->reject();
                    }
                }
            });
            RunDeviceVersionUpdateDialog(u.dlg.get());
            return ran;
        };
        auto status = [](const CSysDeviceVersionUpdateDlg& d) { return Find<QLabel>(&d, IDC_UPD_STATUS)->text(); };
        auto jump = [&](CSysDeviceVersionUpdateDlg& d) {
            u.prompts.fileNames << path;
            Find<QPushButton>(&d, IDC_UPD_BROWSE)->click();
            Find<QPushButton>(&d, IDC_UPD_START)->click();
            d.OnTimer(TIMER_UPDATE_JUMP);
            if (u.sim->InLoader())
                WaitUntil([&] { return u.Command().GetSendDataCount() == 0; }, 2000);
            d.OnTimer(TIMER_UPDATE_JUMP);
            WaitUntil([] { return FakeHid::IsPresent(); }, 2000);
            d.OnTimer(TIMER_UPDATE_WAIT);
            return WaitUntil([&] { return d.GetPhase() == EPhase::Transfer; }, 3000);
        };

        QVERIFY(run([&](CSysDeviceVersionUpdateDlg& d) {
            QVERIFY(status(d).isEmpty());
            QVERIFY(jump(d));
            u.prompts.okCancelAnswers = {true};
            QTest::keyClick(&d, Qt::Key_Escape);
        }));
        QCOMPARE(u.prompts.questions, QStringList{gText[TEXT_UPD_ABANDON_ASK]});
        QCOMPARE(u.messages, QStringList{gText[TEXT_UPD_ABANDONED_IN_LOADER]});
        QVERIFY(u.sim->InLoader());

        // The main window cannot reach a processor in its loader: the status line says why.
        CConnectionController& c = u.dlg->Controller();
        c.SetManualTicks(true);
        gLinkType = LINK_USB_HID;
        c.OpenLink(LINK_USB_HID, LinkChoice{});
        for (int i = 0; i < 100 && c.IsLinkOpen(); ++i) {
            c.OnTimer(TIMER_SEND_HID);
            Pump(2);
        }
        QVERIFY(!c.IsLinkOpen());
        QVERIFY(!gConnected);
        const QString main = gText[TEXT_MAIN_LOADER_WAITING].arg(gText[35], gText[43]);
        QVERIFY2(u.dlg->StatusText().endsWith(main), qPrintable(u.dlg->StatusText()));

        u.messages.clear();
        QVERIFY(run([&](CSysDeviceVersionUpdateDlg& d) {
            QCOMPARE(status(d), gText[TEXT_UPD_LOADER_WAITING]);
            QVERIFY(jump(d));
            QVERIFY(status(d).endsWith(gText[TEXT_UPD_FOUND_IN_LOADER]));
            for (int i = 0; i < 400 && d.GetPhase() == EPhase::Transfer; ++i) {
                const int n = u.Command().GetSendDataCount();
                d.OnTimer(TIMER_UPDATE_SEND);
                WaitUntil([&] { return u.Command().GetSendDataCount() < n || d.GetPhase() != EPhase::Transfer; }, 200);
            }
            QCOMPARE(d.GetPhase(), EPhase::Done);
            QCOMPARE(status(d), gText[TEXT_UPD_DONE]);
        }));
        QVERIFY(u.messages.isEmpty());   // closed after it was done: nothing to say
        QVERIFY(WaitUntil([&] { return !u.sim->InLoader(); }));
        QCOMPARE(u.sim->LoaderImageHash(), HashOf(image));
        QCOMPARE(gLoaderAwaitsImage, 0);
        QVERIFY(run([&](CSysDeviceVersionUpdateDlg& d) { QVERIFY(status(d).isEmpty()); }));
    }

    // Refused with a message before anything is sent: no file chosen, a file over 10 MiB (the
    // image chosen before stays), a file that cannot be read (and why), a FIFO (at once: the
    // dialog never waits on it).
    void refusals() {
        Upgrade u;
        u.Press();
        QCOMPARE(u.messages, QStringList{gText[TEXT_UPD_NO_IMAGE]});
        QCOMPARE(u.upd->GetPhase(), EPhase::Idle);

        const QString small = u.Choose(Image(100));
        u.messages.clear();
        QByteArray big(static_cast<int>(UPDATE_IMAGE_MAX) + 1, '\x01');
        const QString bigPath = u.Choose(big, "big.bin");
        QCOMPARE(u.messages, QStringList{gText[TEXT_UPD_TOO_LARGE].arg(bigPath)});
        QCOMPARE(Find<QLineEdit>(u.upd.get(), IDC_UPD_PATH)->text(), small);

        u.messages.clear();
        u.prompts.fileNames << u.dir.filePath("missing.bin");
        Find<QPushButton>(u.upd.get(), IDC_UPD_BROWSE)->click();
        QCOMPARE(u.messages, QStringList{u.dir.filePath("missing.bin") + " cannot be read: does not exist."});
        QCOMPARE(Find<QLineEdit>(u.upd.get(), IDC_UPD_PATH)->text(), small);
        u.messages.clear();
        {
            CFifoWatchdog fifo(QFile::encodeName(u.dir.filePath("pipe.bin")).toStdString());
            QVERIFY(fifo.Made());
            u.prompts.fileNames << u.dir.filePath("pipe.bin");
            Find<QPushButton>(u.upd.get(), IDC_UPD_BROWSE)->click();
            QVERIFY2(!fifo.Fired(), "blocked on the FIFO");
        }
        QCOMPARE(u.messages,
                 QStringList{u.dir.filePath("pipe.bin") + " is a named pipe (FIFO), not a file; it was not opened."});
        QCOMPARE(Find<QLineEdit>(u.upd.get(), IDC_UPD_PATH)->text(), small);
        // Exactly 10 MiB is an image.
        u.messages.clear();
        big.chop(1);
        u.Choose(big, "max.bin");
        QVERIFY(u.messages.isEmpty());
        QCOMPARE(u.Command().GetSendDataCount(), 0);
        QVERIFY(FakeHid::WrittenReports().empty());
    }
};

QTEST_MAIN(TestFirmware)
#include "tst_firmware.moc"
