// The whole program against the simulated processor over the network link, with real timers:
// connect, the panel mirrors the processor, the meters move, edits reach the processor.

#include "sim/simtcpserver.h"
#include "sim/simulator.h"
#include "windowtestsupport.h"

class TestE2eTcp : public QObject {
    Q_OBJECT

private slots:
    void connectMirrorEditAndDisconnect() {
        ProgramUnderTest t;
        CSimOptions o;
        o.nTcpPort = 0;
        o.nWifiPort = -1;
        o.nUdpPort = -1;
        CSimulator sim;
        QVERIFY(sim.Start(o));
        std::shared_ptr<CSimProcessor> processor = sim.Processor();
        processor->SetChannel(0, {2, 3, 7});
        processor->SetChannel(1, {5, 0, 15});

        t.dlg->SetConnectChooser([&sim](QWidget*, LinkChoice&) {
            gLinkType = LINK_NETWORK;
            gNetAddress = "127.0.0.1";
            gNetTcpPort = sim.Tcp()->Port();
            return true;
        });
        t.dlg->show();
        t.Button(1005)->click();
        // 40 requests at 200 ms.
        QTRY_VERIFY_WITH_TIMEOUT(gConnected, 15000);
        QVERIFY(t.Button(1005)->GetOnState());
        QCOMPARE(t.Edit(1168)->text(), QString("2"));
        QCOMPARE(t.Edit(1036)->text(), QString("3"));
        QCOMPARE(t.Edit(1030)->text(), QString("7"));
        QCOMPARE(t.Edit(1170)->text(), QString("5"));
        QCOMPARE(t.Edit(1032)->text(), QString("15"));
        QVERIFY(t.Button(1029)->GetOnState());   // CH2 AEQ 0
        QCOMPARE(t.Label(1003)->text(), QString::number(processor->DeviceId()));
        const int inUse = processor->ProgramInUse();
        QCOMPARE(t.Label(1000)->text(), QString::asprintf("P%02d", inUse));
        const SimProgram program = processor->Program(inUse >= 1 ? inUse : 1);
        if (inUse >= 1)
            QCOMPARE(t.Label(1001)->text(),
                     QString::fromLatin1(reinterpret_cast<const char*>(program.name.data()), 12).trimmed());

        // The meters move: the processor's words reach the lamps and labels.
        QTRY_VERIFY_WITH_TIMEOUT(t.Ctl<CSignalLamp>(1034)->GetLevel() != 0 || t.Ratio(1040)->Text() != QString("0%"),
                                 5000);

        // An edit and a BYPASS reach the processor with the right words.
        t.Type(1168, "4");
        QTRY_COMPARE_WITH_TIMEOUT(processor->Channel(0).wAfc, uint16_t(4), 5000);
        t.Button(1025)->click();   // CH1 ANR bypass: sent as 0, level kept
        QTRY_COMPARE_WITH_TIMEOUT(processor->Channel(0).wAnr, uint16_t(0), 5000);
        QCOMPARE(t.app->m_pAudioData->GetChannel(0).GetAnr(), uint16_t(7));
        t.Button(1025)->click();
        QTRY_COMPARE_WITH_TIMEOUT(processor->Channel(0).wAnr, uint16_t(7), 5000);

        // Disconnect by the button.
        t.Button(1005)->click();
        QCOMPARE(gConnected, 0);
        QVERIFY(!t.Button(1005)->GetOnState());
        QVERIFY(!t.dlg->Controller().IsTimerRunning(TIMER_SEND_NETWORK));
    }
};

QTEST_MAIN(TestE2eTcp)
#include "tst_e2e_tcp.moc"
