// The system settings dialog against the simulated processor, driven by counted ticks: the
// start-up program, the baud rate, the IP address and the AEQ check reach the processor, the
// main window shows the new address, and the next connection uses what was set (the network
// address, the RS485 baud rate).

#include "links/serialport.h"
#include "systemtestsupport.h"
#include "tests/window/windowtestsupport.h"

namespace {

constexpr int kConnectTicks = 80;

CSimOptions Options(bool bPty) {
    CSimOptions o;
    o.nTcpPort = bPty ? -1 : 0;
    o.nWifiPort = -1;
    o.nUdpPort = -1;
    o.bPty = bPty;
    return o;
}

}   // namespace

class TestSystemE2e : public QObject {
    Q_OBJECT

private slots:
    void settingsReachTheProcessorOverTheNetwork() {
        SystemProgram p;
        CSimulator sim;
        QVERIFY(sim.Start(Options(false)));
        CSimProcessor& processor = *sim.Processor();
        CTickedLink link(p, sim, LINK_NETWORK);
        link.Open();
        QVERIFY(link.TickUntilSettled(kConnectTicks) >= 0 && gConnected);
        QCOMPARE(p.Label(1004)->text(), QString("10.10.100.254"));   // read from the processor
        QCOMPARE(processor.AeqChecks(), 0);
        // An address that leads nowhere, to see that the next connect takes the one set below.
        gNetAddress = "127.0.0.9";

        const bool ran = RunFromButton<CSysSystemDlg>(p, IDC_BTN_SYSTEM, [&](CSysSystemDlg& d) {
            QVERIFY(Find(&d, 5202)->isEnabled());
            QCOMPARE(Find<CIpAddressEdit>(&d, 5204)->Text(), QString("10.10.100.254"));
            Click(&d, 5202);
            Find<QComboBox>(&d, 5209)->setCurrentIndex(12);
            Find<QComboBox>(&d, 5206)->setCurrentIndex(7);   // 56000
            // Typed over the whole address, as a user does: Ctrl+A in its last part.
            QApplication::setActiveWindow(&d);
            auto* ip = Find<CIpAddressEdit>(&d, 5204);
            ip->Field(3)->setFocus();
            QTest::keyClick(ip->Field(3), Qt::Key_A, Qt::ControlModifier);
            TypeKeys("127.0.0.1");
            p.prompts.okCancelAnswers = {true};
            Click(&d, 5210);
            QVERIFY(!d.isVisible());
        });
        QVERIFY(ran);
        QVERIFY(p.messages.isEmpty());
        QCOMPARE(p.prompts.questions, QStringList{gText[TEXT_IP_CHANGE_ASK].arg("10.10.100.254", "127.0.0.1")});
        QVERIFY(link.TickUntil([&] {
            return processor.AeqChecks() == 1 && processor.Startup() == 12 && processor.BaudIndex() == 7 &&
                   processor.IpAddress() == std::array<uint16_t, 4>{127, 0, 0, 1};
        }));
        QTRY_COMPARE(p.Label(1004)->text(), QString("127.0.0.1"));
        QVERIFY(gConnected);

        // The next network connection goes to the new address and reads the settings back.
        link.Controller().CloseLink(LINK_NETWORK);
        QCOMPARE(gConnected, 0);
        ResetDeviceSettings();
        link.Controller().OpenLink(LINK_NETWORK, LinkChoice{});
        QVERIFY(link.TickUntilSettled(kConnectTicks) >= 0 && gConnected);
        QCOMPARE(gSysStartup[0], uint16_t(12));
        QCOMPARE(gSysBaudRate[0], uint16_t(7));
        QCOMPARE(p.Label(1004)->text(), QString("127.0.0.1"));
    }

    // 194000 is index 10: the processor takes it, the open port keeps its rate and goes on
    // answering, and the next RS485 connection opens the port at 194000.
    void baudRateForTheNextRs485Connection() {
        SystemProgram p;
        CSimulator sim;
        QVERIFY(sim.Start(Options(true)));
        CTickedLink link(p, sim, LINK_RS485);
        link.Open();
        QVERIFY(link.TickUntilSettled(kConnectTicks) >= 0 && gConnected);
        QCOMPARE(p.app->m_pSerial->GetBaudRate(), 9600);

        const bool ran = RunFromButton<CSysSystemDlg>(
            p, IDC_BTN_SYSTEM, [&](CSysSystemDlg& d) { Find<QComboBox>(&d, 5206)->setCurrentIndex(10); });
        QVERIFY(ran);
        QCOMPARE(gComBaudIndex, 10);
        QVERIFY(link.TickUntil([&] { return sim.Processor()->BaudIndex() == 10; }));
        QCOMPARE(p.app->m_pSerial->GetBaudRate(), 9600);
        const int handled = sim.Processor()->FramesHandled();
        for (int i = 0; i < 5; ++i)
            link.Tick();
        QVERIFY(gConnected && sim.Processor()->FramesHandled() > handled);

        link.Controller().CloseLink(LINK_RS485);
        link.Open();
        QCOMPARE(p.app->m_pSerial->GetBaudRate(), 194000);
        QVERIFY(link.TickUntilSettled(kConnectTicks) >= 0 && gConnected);
    }

private:
    // What a fresh program knows of the device's settings, so the next connect must read them.
    static void ResetDeviceSettings() {
        for (int i = 0; i < 4; ++i)
            gSysStartup[i] = gSysBaudRate[i] = gSysIpAddress[i] = 0;
    }
};

QTEST_MAIN(TestSystemE2e)
#include "tst_system_e2e.moc"
