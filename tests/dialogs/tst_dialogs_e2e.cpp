// The whole program against the simulated processor: the connect dialog chooses each of the
// four links, the main window connects, mirrors the processor, sends an edit and notices when
// the processor falls silent; on the RS485 bus the device-id dialog switches to another device
// and renumbers it; every ordered pair of links in one run, and a renumber on the bus followed by
// each link, each reaching its own device with its own id.

#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>

#include "controls/gradientprogressctrl.h"
#include "dialogs/connect/indicatordlg.h"
#include "dialogtestsupport.h"
#include "links/udpclient.h"
#include "protocol/sequences.h"
#include "resources/apptexts.h"
#include "sim/fakehid/fakehidcontrol.h"
#include "sim/simptybus.h"
#include "sim/simtcpserver.h"
#include "sim/simudpresponder.h"
#include "sim/simulator.h"
#include "tests/common/testclock.h"

namespace {

constexpr int kConnectMs = 15000;
// An unanswered poll waits 61 ticks before the give-up: 12.2 s on the 200 ms links.
constexpr int kSilentMs = 16000;

CSimFaults Silent() {
    CSimFaults f;
    f.nDropEvery = 1;
    return f;
}

// Levels unlike every preset and unlike each other, so the panel can only show them if it
// really read this processor.
void GiveDistinctLevels(CSimProcessor& sim, uint16_t base) {
    sim.SetChannel(0, {static_cast<uint16_t>(1 + base % 5), static_cast<uint16_t>(5 - base % 5),
                       static_cast<uint16_t>(13 - base % 7)});
    sim.SetChannel(1, {static_cast<uint16_t>(5 - base % 3), static_cast<uint16_t>(2 + base % 3),
                       static_cast<uint16_t>(4 + base % 9)});
}

// Steps the device-id search by hand: a few ms of events between ticks let each answer in.
bool RunIdSearch(CConnectDlg& d, int limitMs = 20000) {
    QElapsedTimer t;
    t.start();
    while (d.IsSearchingId()) {
        if (t.elapsed() > limitMs)
            return false;
        d.OnSearchIdTick();
        Pump(5);
    }
    return true;
}

// Types a device path into the port entry (pseudo-terminals are never listed).
void TypePort(CConnectDlg& d, const QString& path) {
    auto* ports = Find<QComboBox>(&d, 1159);
    QLineEdit* entry = ports->lineEdit();
    entry->clear();
    QTest::keyClicks(entry, path);
}

// Runs the device-id dialog from button 1009 with script inside its modal loop.
bool UseDeviceIdDialog(DialogProgram& p, const std::function<void(CSysDeviceIDDlg&)>& script) {
    bool bRan = false;
    QTimer::singleShot(0, p.dlg.get(), [&] {
        auto* d = p.dlg->findChild<CSysDeviceIDDlg*>();
        if (!d) {
            CloseModal();
            return;
        }
        bRan = true;
        script(*d);
        if (d->isVisible())
            d->reject();
    });
    p.Button(1009)->click();
    return bRan;
}

// One simulator behind every link: devices 1 and 17 on the RS485 bus, device 1 also on USB, the
// network and WiFi (as one processor wired to all four). Levels unlike each other's, so the panel
// shows which one answered.
struct EveryLink {
    EveryLink() {
        CSimOptions o;
        o.nTcpPort = 0;
        o.nWifiPort = 0;
        o.nUdpPort = 0;
        o.bPty = true;
        o.deviceIds = {1, 17};
        QString error;
        bOk = sim.Start(o, &error);
        if (!bOk) {
            qWarning("simulator: %s", qPrintable(error));
            return;
        }
        GiveDistinctLevels(Device(1), 2);
        GiveDistinctLevels(Device(17), 6);
        FakeHid::Attach(sim.Processor(0));
        qputenv("QM3_SEARCH_ADDRESS", QByteArray("127.0.0.1:") + QByteArray::number(sim.Udp()->Port()));
    }
    // The device first known by id nFirstId (it keeps its object when renumbered).
    CSimProcessor& Device(int nFirstId) const { return *sim.Processor(nFirstId == 17 ? 1 : 0); }

    CSimulator sim;
    bool bOk = false;
};

const char* LinkName(int nLink) {
    switch (nLink) {
    case LINK_USB_HID: return "usb";
    case LINK_RS485: return "rs485";
    case LINK_WIFI: return "wifi";
    case LINK_NETWORK: return "network";
    default: return "?";
    }
}

// Chooses nLink in the connect dialog as the user does. RS485: the bus's path and nId typed and
// picked, or with nId 0 whatever the dialog offers (checked against nOfferedId and the path).
// Network: the row the dialog shows chosen, else a search on loopback first.
void ChooseLink(CConnectDlg& d, int nLink, const QString& busPath, int nId, int nOfferedId) {
    switch (nLink) {
    case LINK_USB_HID: Click(&d, 1145); return;
    case LINK_WIFI: {
        auto* ip = Find<QLineEdit>(&d, 1166);
        ip->clear();
        QTest::keyClicks(ip, "127.0.0.1");
        Click(&d, 1163);
        return;
    }
    case LINK_NETWORK: {
        auto* list = Find<QTableWidget>(&d, 1148);
        if (list->selectedItems().isEmpty()) {
            Click(&d, 1151);
            QVERIFY(WaitUntil([&] { return !d.SearchClient()->GetResults().isEmpty(); }));
            for (int i = 0; i < 200 && d.Indicator()->IsCounting(); ++i)
                d.Indicator()->OnTick();
            QVERIFY(WaitUntil([&] { return list->rowCount() > 0; }));
        }
        QCOMPARE(list->selectedItems().value(0)->text(), QString("127.0.0.1"));
        Click(&d, 1149);
        return;
    }
    case LINK_RS485: {
        auto* ids = Find<QComboBox>(&d, 1160);
        if (nId == 0) {
            QCOMPARE(Find<QComboBox>(&d, 1159)->currentText(), busPath);
            QCOMPARE(ids->currentText(), QString::number(nOfferedId));
            QCOMPARE(int(d.GetDeviceId()), nOfferedId);
        } else {
            TypePort(d, busPath);
            ids->setCurrentIndex(ids->findText(QString::number(nId)));
        }
        Click(&d, 1154);
        return;
    }
    default: QFAIL("no such link");
    }
}

}  // namespace

class TestDialogsE2e : public QObject {
    Q_OBJECT

private:
    // After the dialog chose the link: the sequence completes, the panel mirrors the processor,
    // the meters move, an edit reaches it, and silence closes the link.
    void ExpectConnectedAndLive(DialogProgram& p, CSimProcessor& sim, const std::function<void()>& silence) {
        QVERIFY2(WaitUntil([] { return gConnected != 0; }, kConnectMs), "connect sequence did not complete");
        QVERIFY(p.Button(1005)->GetOnState());
        ExpectPanelMirrors(p, sim);
        if (QTest::currentTestFailed())
            return;

        const QString before = p.MeterSnapshot();
        QVERIFY2(WaitUntil([&] { return p.MeterSnapshot() != before; }, 5000), qPrintable(before));

        const uint16_t afc = sim.Channel(0).wAfc == 1 ? 4 : 1;
        p.Type(1168, QString::number(afc));
        QVERIFY2(WaitUntil([&] { return sim.Channel(0).wAfc == afc; }, 5000), "the edit did not reach the processor");
        QCOMPARE(p.Edit(1168)->text(), QString::number(afc));

        // Silence, then the budget of resends used up: the first unanswered poll gives up. An
        // answer gives the budget back, so it is used up only once the poll in flight has gone
        // unanswered for a few ticks (a reply still on its way has arrived by then).
        silence();
        CCommand& command = *p.app->m_pCommand;
        QVERIFY2(WaitUntil(
                     [&] {
                         auto lock = command.Lock();
                         const CSendData* pHead = command.GetHeadSendData();
                         return pHead && !pHead->IsToSend() && pHead->GetWaitTicks() >= 3;
                     },
                     5000),
                 "no poll was left waiting");
        {
            auto lock = command.Lock();
            gRetryCount = 5;
        }
        QVERIFY2(WaitUntil([&] { return !gConnected && !p.Button(1005)->GetOnState(); }, kSilentMs),
                 "a silent processor did not close the link");
        QVERIFY(!p.dlg->Controller().IsLinkOpen());
    }

    void ExpectPanelMirrors(DialogProgram& p, CSimProcessor& sim) {
        for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
            const SimLevels l = sim.Channel(ch);
            const uint16_t levels[3] = {l.wAfc, l.wAnr, l.wAeq};
            for (int b = 0; b < 3; ++b)
                QCOMPARE(p.Edit(kLevelEdit[ch][b])->text(), QString::number(levels[b]));
        }
        QCOMPARE(p.Label(1003)->text(), QString::number(sim.DeviceId()));
        QCOMPARE(p.Label(1000)->text(), QString::asprintf("P%02d", sim.ProgramInUse()));
        QVERIFY(!NameText(sim.WorkingName()).isEmpty());
        QCOMPARE(p.Label(1001)->text(), NameText(sim.WorkingName()));
    }

    // Connects nLink through the connect dialog and the main window's controller and checks that
    // device answered the whole connect sequence under nExpectId; nId as for ChooseLink.
    void ConnectThrough(DialogProgram& p, EveryLink& bench, int nLink, int nId, CSimProcessor& device, int nExpectId) {
        struct ForgetScripts {
            DialogProgram& p;
            ~ForgetScripts() {
                p.connectScript = nullptr;
                p.afterChoice = nullptr;
            }
        } forget{p};
        bool bChosen = false;
        p.connectScript = [&](CConnectDlg& d) {
            ChooseLink(d, nLink, bench.sim.Pty()->SlavePath(), nId, nExpectId);
            bChosen = !QTest::currentTestFailed();
        };
        p.afterChoice = [&] {
            gNetTcpPort = bench.sim.Tcp()->Port();
            gWifiTcpPort = bench.sim.Wifi()->Port();
        };
        const int before = device.FramesHandled();
        p.PressConnect();
        QVERIFY2(bChosen, "the connect dialog did not choose the link");
        QCOMPARE(gLinkType, nLink);
        QVERIFY2(WaitUntil([] { return gConnected != 0; }, kConnectMs),
                 qPrintable(QString("no connect over %1 (status: %2)").arg(LinkName(nLink), p.dlg->StatusText())));
        QCOMPARE(p.Label(1003)->text(), QString::number(nExpectId));
        QCOMPARE(int(p.dlg->Controller().GetLinkDeviceId(nLink)), nExpectId);
        QVERIFY(device.FramesHandled() >= before + CONNECT_SEQUENCE_FRAMES);
        ExpectPanelMirrors(p, device);
        QVERIFY2(p.messages.isEmpty(), qPrintable(p.messages.join(" | ")));
    }

    void Disconnect(DialogProgram& p) {
        QVERIFY2(gConnected, "the link was lost before it was closed");
        p.PressConnect();
        QVERIFY(WaitUntil([&] { return !p.dlg->Controller().IsLinkOpen(); }, 3000));
        QVERIFY(!gConnected);
    }

    std::unique_ptr<CSimulator> StartSim(CSimOptions o) {
        auto sim = std::make_unique<CSimulator>();
        QString error;
        if (!sim->Start(o, &error))
            qWarning("simulator: %s", qPrintable(error));
        return sim;
    }

    static CSimOptions NoServices() {
        CSimOptions o;
        o.nTcpPort = -1;
        o.nWifiPort = -1;
        o.nUdpPort = -1;
        return o;
    }

private slots:
    void initTestCase() {
        KeepSearchOnLoopback();
        UseTestClock();
    }
    void init() { FakeHid::Reset(); }
    void cleanup() {
        FakeHid::Reset();
        KeepSearchOnLoopback();
    }

    void usbLink() {
        auto pSim = std::make_shared<CSimProcessor>(1, 5);
        GiveDistinctLevels(*pSim, 2);
        FakeHid::Attach(pSim);
        DialogProgram p;
        p.connectScript = [](CConnectDlg& d) { Click(&d, 1145); };
        p.PressConnect();
        QCOMPARE(gLinkType, LINK_USB_HID);
        QVERIFY(p.messages.isEmpty());
        ExpectConnectedAndLive(p, *pSim, [] { FakeHid::SetFaults(Silent()); });
    }

    // The search on loopback lists the simulator; its row and Connect choose the network link.
    void networkLink() {
        CSimOptions o;
        o.nTcpPort = 0;
        o.nWifiPort = -1;
        o.nUdpPort = 0;
        auto sim = StartSim(o);
        QVERIFY(sim->Tcp() && sim->Udp());
        GiveDistinctLevels(*sim->Processor(), 3);
        qputenv("QM3_SEARCH_ADDRESS", QByteArray("127.0.0.1:") + QByteArray::number(sim->Udp()->Port()));

        DialogProgram p;
        bool bListed = false;
        p.connectScript = [&](CConnectDlg& d) {
            QCOMPARE(d.SearchClient()->GetDestinationAddress(), QHostAddress(QHostAddress::LocalHost));
            Click(&d, 1151);
            QVERIFY(d.Indicator() && d.Indicator()->isVisible());
            QVERIFY2(!p.dlg->Panel()->isEnabled(), "the main window stays usable during a search");
            QVERIFY(WaitUntil([&] { return !d.SearchClient()->GetResults().isEmpty(); }));
            // The ten-second window, counted by hand.
            for (int i = 0; i < 200 && d.Indicator()->IsCounting(); ++i)
                d.Indicator()->OnTick();
            auto* list = Find<QTableWidget>(&d, 1148);
            QVERIFY(WaitUntil([&] { return list->rowCount() > 0; }));
            QCOMPARE(list->rowCount(), 1);
            QCOMPARE(list->item(0, 0)->text(), QString("127.0.0.1"));
            QCOMPARE(list->item(0, 1)->text(), QString());
            QVERIFY(p.dlg->Panel()->isEnabled());
            // The only processor found is chosen already.
            QCOMPARE(gNetAddress, QString("127.0.0.1"));
            QCOMPARE(d.NetStatus(), gText[TEXT_SEARCH_FOUND].arg(1));
            // Its row unselected, Connect keeps the dialog and what the search found.
            list->clearSelection();
            Click(&d, 1149);
            QVERIFY(d.isVisible());
            QCOMPARE(list->rowCount(), 1);
            QCOMPARE(d.NetStatus(), gText[TEXT_NET_CHOOSE_ROW]);
            list->selectRow(0);
            bListed = true;
            Click(&d, 1149);
        };
        p.afterChoice = [&] {
            QCOMPARE(gNetTcpPort, quint16(NET_TCP_PORT));
            gNetTcpPort = sim->Tcp()->Port();
        };
        p.PressConnect();
        QVERIFY(bListed);
        QCOMPARE(gLinkType, LINK_NETWORK);
        ExpectConnectedAndLive(p, *sim->Processor(), [&] { sim->Tcp()->SetFaults(Silent()); });
        QVERIFY(p.messages.isEmpty());
    }

    void wifiLink() {
        CSimOptions o = NoServices();
        o.nWifiPort = 0;
        auto sim = StartSim(o);
        QVERIFY(sim->Wifi());
        GiveDistinctLevels(*sim->Processor(), 4);

        DialogProgram p;
        p.connectScript = [](CConnectDlg& d) {
            auto* ip = Find<QLineEdit>(&d, 1166);
            QCOMPARE(ip->text(), QString("10.10.100.254"));
            ip->clear();
            QTest::keyClicks(ip, "127.0.0.1");
            Click(&d, 1163);
        };
        p.afterChoice = [&] {
            QCOMPARE(gWifiAddress, QString("127.0.0.1"));
            QCOMPARE(gWifiTcpPort, quint16(WIFI_TCP_PORT));
            gWifiTcpPort = sim->Wifi()->Port();
        };
        p.PressConnect();
        QCOMPARE(gLinkType, LINK_WIFI);
        ExpectConnectedAndLive(p, *sim->Processor(), [&] { sim->Wifi()->SetFaults(Silent()); });
        QVERIFY(p.messages.isEmpty());
    }

    // Devices 3 and 17 on one bus: the id search finds both, the connect goes to 3, the
    // device-id dialog switches to 17 and then renumbers it to 37.
    void rs485LinkAndDeviceIdDialog() {
        CSimOptions o = NoServices();
        o.bPty = true;
        o.deviceIds = {3, 17};
        auto sim = StartSim(o);
        QVERIFY(sim->Pty());
        CSimProcessor& dev3 = *sim->Processor(0);
        CSimProcessor& dev17 = *sim->Processor(1);
        GiveDistinctLevels(dev3, 1);
        GiveDistinctLevels(dev17, 6);
        const QString path = sim->Pty()->SlavePath();

        DialogProgram p;
        p.connectScript = [&](CConnectDlg& d) {
            TypePort(d, path);
            Click(&d, 1156);
            QVERIFY(d.IsSearchingId());
            QVERIFY(RunIdSearch(d));
            auto* ids = Find<QComboBox>(&d, 1160);
            QCOMPARE(Items(ids), QStringList({"3", "17"}));
            QCOMPARE(ids->currentText(), QString("3"));
            QCOMPARE(d.GetDeviceId(), uint8_t(3));
            Click(&d, 1154);
        };
        p.PressConnect();
        QVERIFY(p.messages.isEmpty());
        QCOMPARE(gLinkType, LINK_RS485);
        QVERIFY2(WaitUntil([] { return gConnected != 0; }, kConnectMs), "connect sequence did not complete");
        ExpectPanelMirrors(p, dev3);
        if (QTest::currentTestFailed())
            return;

        // Re-connect to 17: a new connect sequence on device 17, the panel shows it.
        const int framesOf17 = dev17.FramesHandled();
        QVERIFY(UseDeviceIdDialog(p, [](CSysDeviceIDDlg& d) {
            QVERIFY(Find<QRadioButton>(&d, 5102)->isEnabled());
            auto* found = Find<QComboBox>(&d, 5104);
            QCOMPARE(Items(found), QStringList({"3", "17"}));
            Find<QRadioButton>(&d, 5102)->click();
            found->setCurrentIndex(1);
            Click(&d, 5107);
        }));
        QVERIFY2(WaitUntil([&] { return p.Label(1003)->text() == "17"; }, kConnectMs), "not reconnected to 17");
        QVERIFY(dev17.FramesHandled() >= framesOf17 + CONNECT_SEQUENCE_FRAMES);
        QVERIFY(gConnected && p.Button(1005)->GetOnState());
        ExpectPanelMirrors(p, dev17);
        if (QTest::currentTestFailed())
            return;

        // New id 37 for the device now addressed; the link goes on with it.
        const SimLevels levelsOf3 = dev3.Channel(0);
        QVERIFY(UseDeviceIdDialog(p, [](CSysDeviceIDDlg& d) {
            QVERIFY(Find<QRadioButton>(&d, 5101)->isChecked());
            Find<QComboBox>(&d, 5103)->setCurrentIndex(36);
            Click(&d, 5107);
        }));
        QVERIFY(WaitUntil([&] { return dev17.DeviceId() == 37; }, 5000));
        QVERIFY(WaitUntil([&] { return p.Label(1003)->text() == "37"; }, 1000));
        QCOMPARE(dev3.DeviceId(), uint8_t(3));
        QCOMPARE(p.app->m_pAudioData->GetDeviceId(), uint8_t(37));
        ExpectConnectedAndLive(p, dev17, [&] { sim->Pty()->SetFaults(Silent()); });
        QVERIFY2(dev3.Channel(0) == levelsOf3, "the edit went to device 3");
    }

    // Every ordered pair of links in one run, RS485 on id 17 (device 1 shares the bus): the second
    // link's frames carry its own id, whatever the first one addressed.
    void linkPairs_data() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        for (int first : {LINK_USB_HID, LINK_RS485, LINK_NETWORK, LINK_WIFI})
            for (int second : {LINK_USB_HID, LINK_RS485, LINK_NETWORK, LINK_WIFI})
                QTest::addRow("%s-%s", LinkName(first), LinkName(second)) << first << second;
    }
    void linkPairs() {
        QFETCH(int, first);
        QFETCH(int, second);
        EveryLink bench;
        QVERIFY(bench.bOk);
        DialogProgram p;
        for (int link : {first, second}) {
            const bool bus = link == LINK_RS485;
            ConnectThrough(p, bench, link, bus ? 17 : 0, bench.Device(bus ? 17 : 1), bus ? 17 : 1);
            if (QTest::currentTestFailed())
                return;
            Disconnect(p);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Device 17 renumbered to 40 over the bus: the next link still reaches its own device with its
    // own id, and the bus afterwards is offered, and reached, on 40 and the port used before.
    void renumberOnTheBusThenEachLink_data() {
        QTest::addColumn<int>("next");
        for (int next : {LINK_USB_HID, LINK_NETWORK, LINK_WIFI, LINK_RS485})
            QTest::newRow(LinkName(next)) << next;
    }
    void renumberOnTheBusThenEachLink() {
        QFETCH(int, next);
        EveryLink bench;
        QVERIFY(bench.bOk);
        CSimProcessor& renumbered = bench.Device(17);
        DialogProgram p;
        ConnectThrough(p, bench, LINK_RS485, 17, renumbered, 17);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(UseDeviceIdDialog(p, [](CSysDeviceIDDlg& d) {
            auto* ids = Find<QComboBox>(&d, 5103);
            QCOMPARE(ids->currentText(), QString("17"));
            ids->setCurrentIndex(ids->findText("40"));
            Click(&d, 5107);
        }));
        QVERIFY(WaitUntil([&] { return renumbered.DeviceId() == 40; }, 5000));
        QVERIFY(WaitUntil([&] { return p.Label(1003)->text() == "40"; }, 2000));
        QCOMPARE(bench.Device(1).DeviceId(), uint8_t(1));
        Disconnect(p);
        if (QTest::currentTestFailed())
            return;

        if (next == LINK_RS485) {
            ConnectThrough(p, bench, LINK_RS485, 0, renumbered, 40);
        } else {
            ConnectThrough(p, bench, next, 0, bench.Device(1), 1);
            if (QTest::currentTestFailed())
                return;
            Disconnect(p);
            if (QTest::currentTestFailed())
                return;
            // And back to the bus: the renumbered id outlived the other link's session.
            ConnectThrough(p, bench, LINK_RS485, 0, renumbered, 40);
        }
    }

    // Nobody answers: every id stays on offer, on the one chosen before, and the dialog says
    // so. Only 250 answers: the search ends on that answer.
    void rs485IdSearchResults_data() {
        QTest::addColumn<QList<int>>("devices");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<int>("status");
        QStringList every;
        for (int id = 1; id <= DEVICE_ID_MAX; ++id)
            every << QString::number(id);
        QTest::newRow("none answers") << QList<int>{3, 17} << "pty:drop=all" << every << 1 << TEXT_ID_NONE_ANSWERED;
        QTest::newRow("only 250") << QList<int>{250} << QString() << QStringList{"250"} << 250 << TEXT_ID_FOUND;
        // Id 17's answer is lost, and id 3's second: the ids without an answer are asked again.
        QTest::newRow("replies lost") << QList<int>{1, 3, 17, 200} << "pty:drop=3" << QStringList{"1", "3", "17", "200"}
                                      << 1 << TEXT_ID_FOUND_MAY_BE_SHORT;
        QTest::newRow("every reply damaged")
            << QList<int>{3, 17} << "pty:badcheck=1" << every << 1 << TEXT_ID_NONE_READABLE;
    }
    void rs485IdSearchResults() {
        QFETCH(QList<int>, devices);
        QFETCH(QString, fault);
        QFETCH(QStringList, listed);
        QFETCH(int, chosen);
        QFETCH(int, status);
        CSimOptions o = NoServices();
        o.bPty = true;
        o.deviceIds.clear();
        for (int id : devices)
            o.deviceIds.push_back(static_cast<uint8_t>(id));
        if (!fault.isEmpty())
            QVERIFY(o.faults.Add(fault.toStdString()));
        auto sim = StartSim(o);
        QVERIFY(sim->Pty());
        DialogProgram p;
        bool bSearched = false;
        p.connectScript = [&](CConnectDlg& d) {
            TypePort(d, sim->Pty()->SlavePath());
            Click(&d, 1156);
            QVERIFY(RunIdSearch(d, 60000));
            QCOMPARE(Items(Find<QComboBox>(&d, 1160)), listed);
            QCOMPARE(int(d.GetDeviceId()), chosen);
            const bool bFound = status == TEXT_ID_FOUND || status == TEXT_ID_FOUND_MAY_BE_SHORT;
            QCOMPARE(d.IdStatus(), gText[status].arg(bFound ? listed.join(", ") : sim->Pty()->SlavePath()));
            QCOMPARE(p.app->m_pCommand->GetSendDataCount(), 0);
            bSearched = true;
            Click(&d, 1155);
        };
        p.PressConnect();
        QVERIFY(bSearched);
        QVERIFY(!gConnected);
        QVERIFY(p.messages.isEmpty());
    }

    // Search ID pressed again while a search runs starts over: the result is the second
    // search's, and nothing of the first is left queued.
    void rs485SearchAgainRestarts() {
        CSimOptions o = NoServices();
        o.bPty = true;
        o.deviceIds = {3, 17};
        auto sim = StartSim(o);
        QVERIFY(sim->Pty());
        DialogProgram p;
        bool bSearched = false;
        p.connectScript = [&](CConnectDlg& d) {
            TypePort(d, sim->Pty()->SlavePath());
            Click(&d, 1156);
            auto* progress = Find<CGradientProgressCtrl>(&d, 1167);
            for (int i = 0; i < 2000 && progress->GetPos() < 30; ++i) {
                d.OnSearchIdTick();
                Pump(5);
            }
            QVERIFY(progress->GetPos() >= 30);
            Click(&d, 1156);
            QVERIFY(RunIdSearch(d));
            QCOMPARE(Items(Find<QComboBox>(&d, 1160)), QStringList({"3", "17"}));
            QCOMPARE(p.app->m_pCommand->GetSendDataCount(), 0);
            bSearched = true;
        };
        p.PressConnect();
        QVERIFY(bSearched);
    }
};

QTEST_MAIN(TestDialogsE2e)
#include "tst_dialogs_e2e.moc"
