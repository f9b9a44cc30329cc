// The connection controller against the simulated processor, with its send timer ticked by the
// test: resends and give-up per link, the socket replaced after a give-up, the connect sequence.

#include "links/serialport.h"
#include "links/usbhid.h"
#include "sim/fakehid/fakehidcontrol.h"
#include "sim/simptybus.h"
#include "sim/simtcpserver.h"
#include "sim/simulator.h"
#include "tests/common/eventloopwait.h"
#include "windowtestsupport.h"

namespace {
CSimOptions QuietOptions() {
    CSimOptions o;
    o.nTcpPort = 0;
    o.nWifiPort = 0;
    o.nUdpPort = -1;
    return o;
}

// Opens the link against the running simulator and ticks until the connect sequence completes;
// false when it never completes.
bool ConnectByTicks(ProgramUnderTest& t, CSimulator& sim, int nLink, bool* pSawConnecting = nullptr) {
    CTickedLink link(t, sim, nLink);
    link.Open();
    if (!link.WaitForTimer())
        return false;
    if (pSawConnecting)
        *pSawConnecting = t.dlg->IsShowingConnecting();
    return link.TickUntilSettled(400) >= 0 && gConnected;
}

// Ticks the timer until the link is given up; returns the tick of the give-up or -1.
int TickUntilClosed(CConnectionController& c, int nTimerId, int nLimit) {
    for (int tick = 0; tick < nLimit; ++tick) {
        c.OnTimer(nTimerId);
        Pump(2);
        if (!c.IsLinkOpen())
            return tick;
    }
    return -1;
}
}  // namespace

class TestController : public QObject {
    Q_OBJECT

private slots:
    void init() { FakeHid::Reset(); }
    void cleanup() { FakeHid::Reset(); }

    void silentUsbDeviceIsWrittenThreeTimesThenClosed() {
        ProgramUnderTest t;
        auto processor = std::make_shared<CSimProcessor>(1);
        FakeHid::Attach(processor);
        CSimFaults silent;
        silent.nDropEvery = 1;
        FakeHid::SetFaults(silent);
        CConnectionController& c = t.dlg->Controller();
        c.SetManualTicks(true);
        gLinkType = LINK_USB_HID;
        CUSBHid* before = t.app->m_pUsbHid;
        c.OpenUsbLink();
        QVERIFY(c.IsLinkOpen());
        QVERIFY(c.IsTimerRunning(TIMER_SEND_HID));
        // The first tick writes (the connect sequence is queued); 3 writes 7 ticks apart,
        // the give-up 6 ticks after the last.
        QCOMPARE(TickUntilClosed(c, TIMER_SEND_HID, 100), 20);
        QCOMPARE(FakeHid::WrittenReports().size(), size_t(3));
        QVERIFY(!c.IsTimerRunning(TIMER_SEND_HID));
        QVERIFY(t.app->m_pUsbHid != before);   // a closed USB object is never reused
        QCOMPARE(gConnected, 0);
        QCOMPARE(gRetryCount, uint8_t(0));
        QCOMPARE(t.app->m_pCommand->GetSendDataCount(), 0);
        QVERIFY(!t.Button(1005)->GetOnState());
    }

    void silentRs485DeviceIsWrittenSixTimesThenClosed() {
        ProgramUnderTest t;
        CSimOptions o = QuietOptions();
        o.nTcpPort = -1;
        o.nWifiPort = -1;
        o.bPty = true;
        o.deviceIds = {1};
        o.faults.Add("pty:drop=1");
        CSimulator sim;
        QVERIFY(sim.Start(o));
        CConnectionController& c = t.dlg->Controller();
        c.SetManualTicks(true);
        gLinkType = LINK_RS485;
        QVERIFY(c.OpenSerialLink(sim.Pty()->SlavePath(), DEFAULT_BAUD_INDEX));
        c.StartSerialSession(1);
        QCOMPARE(TickUntilClosed(c, TIMER_SEND_RS485, 100), 41);
        QTRY_COMPARE_WITH_TIMEOUT(sim.Processor()->FramesHandled(), 6, 3000);
        QVERIFY(!t.app->m_pSerial->IsOpen());
        QVERIFY(!c.IsTimerRunning(TIMER_SEND_RS485));
    }

    void wifiGiveUpStopsTheTimerAndReplacesTheSocket() {
        ProgramUnderTest t;
        CSimOptions o = QuietOptions();
        o.faults.Add("wifi:drop=1");
        CSimulator sim;
        QVERIFY(sim.Start(o));
        CConnectionController& c = t.dlg->Controller();
        c.SetManualTicks(true);
        gLinkType = LINK_WIFI;
        gWifiAddress = "127.0.0.1";
        gWifiTcpPort = sim.Wifi()->Port();
        CClientSocket* before = t.app->m_pSocket;
        QVERIFY(c.OpenWifiLink());
        QTRY_VERIFY_WITH_TIMEOUT(c.IsTimerRunning(TIMER_SEND_WIFI), 3000);
        QCOMPARE(TickUntilClosed(c, TIMER_SEND_WIFI, 100), 41);
        QVERIFY(!c.IsTimerRunning(TIMER_SEND_WIFI));
        QVERIFY(t.app->m_pSocket != before);
        QVERIFY(!t.Button(1005)->GetOnState());
    }

    void refusedConnectionFailsWithAMessageAndNeverBlocks() {
        ProgramUnderTest t;
        // A port nobody listens on: bind one, then close it.
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            port = probe.serverPort();
        }
        CConnectionController& c = t.dlg->Controller();
        gLinkType = LINK_NETWORK;
        gNetAddress = "127.0.0.1";
        gNetTcpPort = port;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(c.OpenNetworkLink());
        QVERIFY(timer.elapsed() < 200);   // returns at once; the answer comes later
        QTRY_VERIFY_WITH_TIMEOUT(!c.IsLinkOpen(), 6000);
        QCOMPARE(t.messages.size(), 1);
        QVERIFY(t.messages[0].startsWith(gText[171]));
        QVERIFY(!c.IsTimerRunning(TIMER_SEND_NETWORK));
        QCOMPARE(gConnected, 0);
    }

    void missingUsbDeviceIsReportedWithItsReason() {
        ProgramUnderTest t;
        gLinkType = LINK_USB_HID;
        t.dlg->Controller().OpenUsbLink();   // nothing attached to the fake
        QVERIFY(!t.dlg->Controller().IsLinkOpen());
        QCOMPARE(t.messages.size(), 1);
        QVERIFY(t.messages[0].startsWith(gText[170]));
    }

    // The connection button with RS485 chosen: a port that will not open is explained, with
    // the system's reason, and nothing is queued or timed.
    void serialPortThatWillNotOpenIsReportedWithItsReason() {
        ProgramUnderTest t;
        t.dlg->SetConnectChooser([](QWidget*, LinkChoice& choice) {
            gLinkType = LINK_RS485;
            choice.strSerialPort = "/dev/null";   // a device, but no serial port
            return true;
        });
        t.Button(IDC_BTN_CONNECT)->click();
        CConnectionController& c = t.dlg->Controller();
        QVERIFY(!c.IsLinkOpen());
        QCOMPARE(t.messages.size(), 1);
        const QStringList lines = t.messages[0].split('\n');
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], gText[TEXT_SERIAL_CANNOT_OPEN_L]);
        QVERIFY(!lines[1].isEmpty());
        QVERIFY(!c.IsTimerRunning(TIMER_SEND_RS485));
        QCOMPARE(t.app->m_pCommand->GetSendDataCount(), 0);
    }

    // A link that dies under a connected program is closed at once, without a tick of the send
    // timer (no resends, no waiting for the budget), and the status line says which and why.
    void lostLinkIsClosedAtOnceAndTold_data() {
        QTest::addColumn<int>("link");
        QTest::addColumn<int>("reason");   // text entry of the reason
        QTest::newRow("usb unplugged") << LINK_USB_HID << TEXT_REASON_UNPLUGGED;
        QTest::newRow("network peer gone") << LINK_NETWORK << TEXT_REASON_PEER_CLOSED;
        QTest::newRow("wifi peer gone") << LINK_WIFI << TEXT_REASON_PEER_CLOSED;
        QTest::newRow("rs485 pty gone") << LINK_RS485 << TEXT_REASON_PORT_GONE;
    }
    void lostLinkIsClosedAtOnceAndTold() {
        QFETCH(int, link);
        QFETCH(int, reason);
        ProgramUnderTest t;
        CSimOptions o = QuietOptions();
        o.bPty = true;
        o.deviceIds = {1};
        CSimulator sim;
        QVERIFY(sim.Start(o));
        FakeHid::Attach(sim.Processor());
        bool bSawConnecting = false;
        QVERIFY(ConnectByTicks(t, sim, link, &bSawConnecting));
        QVERIFY(bSawConnecting);
        QVERIFY(!t.dlg->IsShowingConnecting());
        CConnectionController& c = t.dlg->Controller();
        // Live meters on the panel first, so that clearing them shows.
        t.Send(MsgTypeUpdateUIRealData);
        gChannelParams[0].wMeter[0] = 100;
        t.Send(MsgTypeUpdateUIRealData);
        QVERIFY(t.Ctl<CSignalLamp>(IDC_LAMP_CH1)->GetLevel() > 0);

        if (link == LINK_USB_HID)
            FakeHid::SetPlugged(false);
        else
            sim.Stop();
        QVERIFY(WaitUntil([&] { return !c.IsLinkOpen(); }, 3000));
        QCOMPARE(gConnected, 0);
        QVERIFY(!t.Button(IDC_BTN_CONNECT)->GetOnState());
        QVERIFY(!c.IsTimerRunning(SendTimerId(link)));
        QCOMPARE(t.Ctl<CSignalLamp>(IDC_LAMP_CH1)->GetLevel(), 0);
        const QString status = t.dlg->StatusText();
        QVERIFY2(status.startsWith(gText[TEXT_CONNECTION_LOST]), qPrintable(status));
        QVERIFY2(status.contains(gText[reason]), qPrintable(status));
        QVERIFY(t.messages.isEmpty());   // said on the window, not in a box
        FakeHid::Reset();
    }

    // An unplugged device fails the writes already queued too: every failure reaches the window
    // in the same batch as the first, whose handler replaces the link object under the batch.
    void usbLossReportedSeveralTimesInOneBatch() {
        ProgramUnderTest t;
        CSimOptions o = QuietOptions();
        CSimulator sim;
        QVERIFY(sim.Start(o));
        FakeHid::Attach(sim.Processor());
        QVERIFY(ConnectByTicks(t, sim, LINK_USB_HID, nullptr));
        CConnectionController& c = t.dlg->Controller();
        CUSBHid* pOld = t.app->m_pUsbHid;
        FakeHid::SetPlugged(false);
        const uint8_t frame[] = {0x55, 0x01, 0x02};
        for (int i = 0; i < 3; ++i)
            QVERIFY(pOld->WriteFrame(frame, sizeof frame) < 0);
        QVERIFY(WaitUntil([&] { return !c.IsLinkOpen(); }, 3000));
        QVERIFY(t.app->m_pUsbHid != pOld);
        QTest::qWait(50);   // the rest of the batch and the old object's end
        const QString status = t.dlg->StatusText();
        QVERIFY2(status.startsWith(gText[TEXT_CONNECTION_LOST]), qPrintable(status));
        QVERIFY2(status.contains(gText[TEXT_REASON_UNPLUGGED]), qPrintable(status));
        QVERIFY(t.messages.isEmpty());
        FakeHid::Reset();
    }

    // A connect that runs out of resends says so on the status line, naming the link.
    void connectWithoutAnswerSaysTheDeviceDoesNotAnswer() {
        ProgramUnderTest t;
        CSimOptions o = QuietOptions();
        o.faults.Add("tcp:drop=all");
        CSimulator sim;
        QVERIFY(sim.Start(o));
        QVERIFY(!ConnectByTicks(t, sim, LINK_NETWORK));
        QVERIFY(!t.dlg->Controller().IsLinkOpen());
        QVERIFY(!t.dlg->IsShowingConnecting());
        QCOMPARE(t.dlg->StatusText(), QString("%1 (%2 127.0.0.1)").arg(gText[TEXT_NO_ANSWER], gText[TEXT_LINK_NETWORK]));
        QVERIFY(t.messages.isEmpty());
        // Said again in the other language after a switch.
        t.dlg->ToggleLanguage();
        QCOMPARE(t.dlg->StatusText(), QString("%1 (%2 127.0.0.1)").arg(gTextChinese[TEXT_NO_ANSWER], gTextChinese[TEXT_LINK_NETWORK]));
    }

    void connectSequenceOverUsbFillsThePanel() {
        ProgramUnderTest t;
        auto processor = std::make_shared<CSimProcessor>(1);
        processor->SetChannel(0, {4, 1, 9});
        processor->SetChannel(1, {0, 5, 2});
        FakeHid::Attach(processor);
        CConnectionController& c = t.dlg->Controller();
        c.SetManualTicks(true);
        gLinkType = LINK_USB_HID;
        c.OpenUsbLink();
        QVector<int> progress;
        connect(&c, &CConnectionController::progressChanged, [&progress](int p) { progress << p; });
        CCommand& command = *t.app->m_pCommand;
        for (int tick = 0; tick < 200 && !gConnected; ++tick) {
            const CSendData* head = command.GetHeadSendData();
            const bool writes = head && head->IsToSend();
            const int queued = command.GetSendDataCount();
            c.OnTimer(TIMER_SEND_HID);
            // Give each reply time to come back before the next tick, as a 60 ms period would.
            if (writes)
                QTRY_VERIFY_WITH_TIMEOUT(gConnected || command.GetSendDataCount() < queued, 2000);
        }
        QCOMPARE(gConnected, 1);
        QVERIFY(t.Button(1005)->GetOnState());
        QCOMPARE(progress.last(), 39);
        QCOMPARE(t.Edit(1168)->text(), QString("4"));
        QCOMPARE(t.Edit(1030)->text(), QString("9"));
        QCOMPARE(t.Edit(1038)->text(), QString("5"));
        QVERIFY(t.Button(1027)->GetOnState());   // CH2 AFC 0: bypassed
        QCOMPARE(gRetryCount, uint8_t(0));
        // Closing by the button returns everything to idle.
        t.Button(1005)->click();
        QCOMPARE(gConnected, 0);
        QVERIFY(!c.IsLinkOpen());
        QVERIFY(!t.Button(1005)->GetOnState());
    }

    // What became of an operation: answered only when the device answered all of its frames
    // (even when the link closes before the next tick looks), failed when the link closes first
    // Closing a link other than the open one (a stale give-up, the port an id search left
    // open) leaves the open link's session as it was: still open and connected, its queue, its
    // timer and its socket kept, its next request answered. Closing the open link ends it.
    void closingAnotherLinkLeavesTheOpenOne() {
        ProgramUnderTest t;
        CSimOptions o = QuietOptions();
        o.bPty = true;
        CSimulator sim;
        QVERIFY(sim.Start(o));
        QVERIFY(ConnectByTicks(t, sim, LINK_NETWORK));
        CConnectionController& c = t.dlg->Controller();
        CCommand& command = *t.app->m_pCommand;
        CTickedLink link(t, sim, LINK_NETWORK);
        const CClientSocket* socket = t.app->m_pSocket;
        for (const int nOther : {LINK_USB_HID, LINK_RS485, LINK_WIFI}) {
            const QString other = QString("link %1").arg(nOther);
            if (nOther == LINK_RS485)
                QVERIFY(command.OpenComPort(sim.Pty()->SlavePath().toStdString(), DEFAULT_BAUD_INDEX));
            const uint64_t op = command.NewOperation();
            auto f = t.app->m_pAudioData->MakeSysStatus();
            f->SetOperation(op);
            command.AddSendData(std::move(f));
            c.CloseLink(nOther);
            Pump(2);
            QVERIFY2(c.IsLinkOpen() && c.GetOpenLink() == LINK_NETWORK && gConnected, qPrintable(other));
            QVERIFY2(c.IsTimerRunning(TIMER_SEND_NETWORK), qPrintable(other));
            QVERIFY2(t.app->m_pSocket == socket, qPrintable(other));
            QVERIFY2(command.GetOperationOutcome(op) == CCommand::EOutcome::Pending, qPrintable(other));
            if (nOther == LINK_RS485)
                QVERIFY2(!command.GetSerialPort() || !command.GetSerialPort()->IsOpen(),
                         "the search's port stays open");
            QVERIFY2(link.TickUntil([&] { return command.GetOperationOutcome(op) == CCommand::EOutcome::Answered; }),
                     qPrintable(other));
        }
        c.CloseLink(LINK_NETWORK);
        QVERIFY(!c.IsLinkOpen());
        QCOMPARE(gConnected, 0);
    }

    // or a clear drops a frame, failed at once without a link; told exactly once.
    void watchesTellAnsweredOrLostOnce() {
        ProgramUnderTest t;
        CSimulator sim;
        QVERIFY(sim.Start(QuietOptions()));
        CConnectionController& c = t.dlg->Controller();
        QStringList told;
        CCommand& command = *t.app->m_pCommand;
        auto watch = [&](const QString& name, uint64_t op) {
            c.WhenAnswered(
                op, [&told, name] { told << name + " answered"; }, [&told, name] { told << name + " lost"; });
        };
        auto queue = [&](int n) {
            const uint64_t op = command.NewOperation();
            for (int i = 0; i < n; ++i) {
                auto f = t.app->m_pAudioData->MakeSysStatus();
                f->SetOperation(op);
                command.AddSendData(std::move(f));
            }
            return op;
        };
        watch("no link", queue(1));
        Pump(5);
        QCOMPARE(told, QStringList{"no link lost"});

        QVERIFY(ConnectByTicks(t, sim, LINK_NETWORK));
        CTickedLink link(t, sim, LINK_NETWORK);
        link.SetReplyGrace(1500);
        command.ClearSendData();
        told.clear();
        watch("two", queue(2));
        link.Tick();   // the first answered: not yet
        Pump(5);
        QVERIFY(told.isEmpty());
        link.Tick();   // the second answered; the link closes before another tick looks
        QCOMPARE(command.GetSendDataCount(), 0);
        watch("third", queue(1));
        c.CloseLink(LINK_NETWORK);
        Pump(5);
        QCOMPARE(told, (QStringList{"two answered", "third lost"}));
        Pump(20);
        QCOMPARE(told.size(), 2);

        // A clear that drops one frame of an operation fails it, though the queue is empty after.
        QVERIFY(ConnectByTicks(t, sim, LINK_NETWORK));
        command.ClearSendData();
        told.clear();
        watch("cleared", queue(2));
        command.ClearSendData();
        link.Tick();
        Pump(5);
        QCOMPARE(told, QStringList{"cleared lost"});
    }
};

QTEST_MAIN(TestController)
#include "tst_controller.moc"
