// The connect dialog and the device-id dialog offscreen, without a processor: their texts in
// both languages, the network Cancel, closing during a search, the choice kept after a failed
// connect, and what the device-id dialog asks of the main window.

#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "app/idsearch.h"
#include "controls/customerdrawstatic.h"
#include "controls/gradientprogressctrl.h"
#include "controls/sxgroupbox.h"
#include "dialogs/connect/indicatordlg.h"
#include "dialogtestsupport.h"
#include "links/serialport.h"
#include "links/udpclient.h"
#include "protocol/sequences.h"
#include "resources/apptexts.h"
#include "sim/fakehid/fakehidcontrol.h"
#include "tests/common/ownaddress.h"

namespace {

struct TextCase {
    int id;            // 0: the caption
    const char* english;
    const char* chinese;
};

QString ControlText(QWidget* dlg, int id) {
    if (id == 0)
        return dlg->windowTitle();
    QWidget* w = Find(dlg, id);
    if (auto* g = qobject_cast<CSxGroupBox*>(w))
        return g->GetCaption();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    return QStringLiteral("<no text>");
}

// A pseudo-terminal for the device-id search to open; nobody answers on it.
struct Pty {
    Pty() {
        char name[128] = {};
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0)
            path = QString::fromLocal8Bit(name);
    }
    ~Pty() {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;
    int master = -1;
    int slave = -1;
    QString path;
};

}  // namespace

class TestDialogsWidgets : public QObject {
    Q_OBJECT

private slots:
    // The fake hidapi is linked, never the real one: nothing here may find a real device.
    void initTestCase() {
        QVERIFY(FakeHid::IsFake());
        KeepSearchOnLoopback();
    }

    void cleanup() {
        gLanguage = LANG_ENGLISH;
        FillTextTables(LANG_ENGLISH);
        KeepSearchOnLoopback();
    }

    void texts_data() {
        QTest::addColumn<int>("language");
        QTest::newRow("english") << int(LANG_ENGLISH);
        QTest::newRow("chinese") << int(LANG_CHINESE);
    }
    void texts() {
        QFETCH(int, language);
        DialogProgram p;
        gLanguage = language;
        p.app->FillTextTables(language);
        const bool english = language == LANG_ENGLISH;

        static const TextCase kConnect[] = {
            {0, "Connect", "连接"},           {1145, "Connect", "连接"},
            {1154, "Connect", "连接"},        {1146, "Cancel", "取消"},
            {1150, "Cancel", "取消"},         {1143, "USB CONNECTION", "USB连接"},
            {1147, "NetWork", "网络连接"},    {1151, "Search", "搜索"},
            {1152, "RS485 CONNECTION", "RS485连接"}, {1157, "COM", "端口"},
            {1158, "ID", "ID"},               {1156, "Search ID", "搜索ID"},
            {1161, "wifi CONNECTION", "wifi连接"},   {1165, "IP", "IP地址"},
        };
        CConnectDlg connect(*p.app, p.dlg.get());
        for (const TextCase& c : kConnect)
            QCOMPARE(ControlText(&connect, c.id), QString::fromUtf8(english ? c.english : c.chinese));
        auto* list = Find<QTableWidget>(&connect, 1148);
        QCOMPARE(list->horizontalHeaderItem(0)->text(), QString("IP"));
        QCOMPARE(list->horizontalHeaderItem(1)->text(), QString::fromUtf8(english ? "Comment" : "备注"));

        static const TextCase kDeviceId[] = {
            {0, "DeviceID", "设备ID"},
            {5101, "Change Current Device ID", "更改当前设备ID"},
            {5102, "Re-Connect To Device", "重新连接到另外一台设备"},
            {5105, "To", "To"},
            {5106, "ID", "ID"},
            {5107, "OK", "确定"},
        };
        CSysDeviceIDDlg deviceId(*p.app, p.dlg.get());
        for (const TextCase& c : kDeviceId)
            QCOMPARE(ControlText(&deviceId, c.id), QString::fromUtf8(english ? c.english : c.chinese));
    }

    void networkCancelKeepsDialogOpen() {
        DialogProgram p;
        bool bChecked = false;
        p.connectScript = [&](CConnectDlg& d) {
            auto* list = Find<QTableWidget>(&d, 1148);
            QVERIFY(list->showGrid());
            Click(&d, 1150);
            QVERIFY(d.isVisible());
            QVERIFY(!list->showGrid());
            bChecked = true;
            Click(&d, 1164);
        };
        p.PressConnect();
        QVERIFY(bChecked);
        QCOMPARE(gLinkType, LINK_NONE);
        QVERIFY(!p.dlg->Controller().IsLinkOpen());
    }

    // Leaving the dialog while its search counts down gives the main window back.
    void closingDuringSearchEnablesMainWindow() {
        QUdpSocket deaf;
        QVERIFY(deaf.bind(QHostAddress::LocalHost, 0));
        qputenv("QM3_SEARCH_ADDRESS", QByteArray("127.0.0.1:") + QByteArray::number(deaf.localPort()));
        DialogProgram p;
        bool bSearching = false;
        p.connectScript = [&](CConnectDlg& d) {
            Click(&d, 1151);
            QVERIFY(d.Indicator()->IsCounting());
            QVERIFY(!p.dlg->Panel()->isEnabled());
            bSearching = true;
            Click(&d, 1146);
        };
        p.PressConnect();
        QVERIFY(bSearching);
        QVERIFY2(p.dlg->Panel()->isEnabled(), "the main window stayed disabled");
        QVERIFY(deaf.hasPendingDatagrams());
    }

    // A search address that is set but not usable: Search says so and sends nothing, instead
    // of broadcasting.
    void invalidSearchAddressRefusesSearch() {
        for (const char* value : {"127.0.0.1:0", "search-host:5000"}) {
            qputenv("QM3_SEARCH_ADDRESS", value);
            // Checked before any press: a value taken as valid here could broadcast below.
            QHostAddress address(QHostAddress::LocalHost);
            quint16 wPort = 9;
            QVERIFY(!SearchDestinationFromEnvironment(&address, &wPort));
            DialogProgram p;
            bool bChecked = false;
            p.connectScript = [&](CConnectDlg& d) {
                Click(&d, 1151);
                QCOMPARE(p.messages, QStringList{gText[TEXT_SEARCH_ADDRESS_INVALID].arg(QString::fromLatin1(value))});
                QVERIFY(!d.SearchClient()->IsSearching());
                QVERIFY(!d.Indicator() || !d.Indicator()->IsCounting());
                QVERIFY(p.dlg->Panel()->isEnabled());
                bChecked = true;
                Click(&d, 1146);
            };
            p.PressConnect();
            QVERIFY(bChecked);
        }
        KeepSearchOnLoopback();
    }

    // A search nobody answers says so in the dialog, in the current language; Connect without a
    // row keeps the dialog open and asks for a choice instead of connecting to nothing.
    void networkSearchNobodyAnswers() {
        QUdpSocket deaf;
        QVERIFY(deaf.bind(QHostAddress::LocalHost, 0));
        qputenv("QM3_SEARCH_ADDRESS", QByteArray("127.0.0.1:") + QByteArray::number(deaf.localPort()));
        DialogProgram p;
        bool bChecked = false;
        p.connectScript = [&](CConnectDlg& d) {
            Click(&d, 1151);
            for (int i = 0; i < 200 && d.Indicator()->IsCounting(); ++i)
                d.Indicator()->OnTick();
            QVERIFY(WaitUntil([&] { return !d.NetStatus().isEmpty(); }));
            QCOMPARE(Find<QTableWidget>(&d, 1148)->rowCount(), 0);
            QCOMPARE(d.NetStatus(), gText[TEXT_SEARCH_NONE_ANSWERED]);
            p.dlg->ToggleLanguage();
            QCOMPARE(d.NetStatus(), gTextChinese[TEXT_SEARCH_NONE_ANSWERED]);
            p.dlg->ToggleLanguage();

            Click(&d, 1149);
            QVERIFY(d.isVisible());
            QCOMPARE(d.NetStatus(), gText[TEXT_NET_CHOOSE_ROW]);
            bChecked = true;
            Click(&d, 1146);
        };
        p.PressConnect();
        QVERIFY(bChecked);
        QVERIFY(deaf.hasPendingDatagrams());
        QVERIFY(!p.dlg->Controller().IsLinkOpen());
    }

    // After a connect that failed, and on every later opening in the run, the dialog shows what
    // was chosen: the WiFi address, the search's rows with the chosen one, the typed port with
    // the id. Cancel takes nothing of what was changed: the failed choice stays on offer.
    void fieldsKeptAfterFailedConnect_data() {
        QTest::addColumn<int>("link");
        QTest::addColumn<bool>("portRefused");      // RS485: the port does not open at all
        QTest::addColumn<QList<int>>("found");      // what an earlier id search found
        QTest::addColumn<QStringList>("offered");   // the id list when opened again
        QStringList every;
        for (int id = 1; id <= DEVICE_ID_MAX; ++id)
            every << QString::number(id);
        QTest::newRow("wifi refused") << int(LINK_WIFI) << false << QList<int>{} << every;
        QTest::newRow("network refused") << int(LINK_NETWORK) << false << QList<int>{} << every;
        QTest::newRow("rs485 unanswered") << int(LINK_RS485) << false << QList<int>{} << every;
        QTest::newRow("rs485 port refused") << int(LINK_RS485) << true << QList<int>{} << every;
        QTest::newRow("rs485 found by a search")
            << int(LINK_RS485) << false << QList<int>{3, 17} << QStringList{"3", "17"};
        QTest::newRow("rs485 not among those found") << int(LINK_RS485) << false << QList<int>{3, 5} << every;
    }
    void fieldsKeptAfterFailedConnect() {
        QFETCH(int, link);
        QFETCH(bool, portRefused);
        QFETCH(QList<int>, found);
        QFETCH(QStringList, offered);
        const QString address = OwnLoopback(0);
        quint16 closedPort = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress(address), 0));
            closedPort = probe.serverPort();
        }
        // A search answered from the address by the test itself.
        QUdpSocket responder;
        QVERIFY(responder.bind(QHostAddress(address), 0));
        connect(&responder, &QUdpSocket::readyRead, &responder, [&responder] {
            while (responder.hasPendingDatagrams()) {
                QHostAddress from;
                quint16 port = 0;
                responder.readDatagram(nullptr, 0, &from, &port);
                responder.writeDatagram("QM3", from, port);
            }
        });
        qputenv("QM3_SEARCH_ADDRESS", (address + ":" + QString::number(responder.localPort())).toLatin1());
        Pty bus;   // nobody answers on it
        QVERIFY(!bus.path.isEmpty());
        int locked = 1;   // a locked pseudo-terminal refuses every new open of its path
        if (portRefused)
            QCOMPARE(::ioctl(bus.master, TIOCSPTLCK, &locked), 0);

        DialogProgram p;
        gDeviceIdList.assign(found.begin(), found.end());
        CConnectionController& c = p.dlg->Controller();
        c.SetManualTicks(true);
        bool bChosen = false;
        p.connectScript = [&](CConnectDlg& d) {
            if (link == LINK_WIFI) {
                auto* ip = Find<QLineEdit>(&d, 1166);
                ip->clear();
                QTest::keyClicks(ip, address);
                Click(&d, 1163);
            } else if (link == LINK_NETWORK) {
                Click(&d, 1151);
                QVERIFY(WaitUntil([&] { return !d.SearchClient()->GetResults().isEmpty(); }));
                for (int i = 0; i < 200 && d.Indicator()->IsCounting(); ++i)
                    d.Indicator()->OnTick();
                QVERIFY(WaitUntil([&] { return Find<QTableWidget>(&d, 1148)->rowCount() == 1; }));
                Click(&d, 1149);
            } else {
                QLineEdit* entry = Find<QComboBox>(&d, 1159)->lineEdit();
                entry->clear();
                QTest::keyClicks(entry, bus.path);
                auto* ids = Find<QComboBox>(&d, 1160);
                ids->setCurrentIndex(ids->findText("17"));
                Click(&d, 1154);
            }
            bChosen = true;
        };
        p.afterChoice = [&] { gNetTcpPort = gWifiTcpPort = closedPort; };
        p.PressConnect();
        QVERIFY(bChosen);
        QCOMPARE(gLinkType, link);
        if (portRefused) {
            QVERIFY(!c.IsLinkOpen());
            QCOMPARE(p.messages.size(), 1);
            QVERIFY(p.messages.first().startsWith(gText[TEXT_SERIAL_CANNOT_OPEN_L]));
        } else if (link == LINK_RS485) {
            for (int tick = 0; tick < 100 && c.IsLinkOpen(); ++tick)
                c.OnTimer(TIMER_SEND_RS485);
            QVERIFY(!c.IsLinkOpen());
            QCOMPARE(p.dlg->StatusText(), gText[TEXT_NO_ANSWER] + QString(" (RS485 %1, ID 17)").arg(bus.path));
        } else {
            QVERIFY(WaitUntil([&] { return !c.IsLinkOpen() && !p.messages.isEmpty(); }, 6000));
            QVERIFY(p.messages.first().startsWith(gText[TEXT_TCP_CONNECT_FAILED]));
        }
        QVERIFY(!gConnected);

        // Opened again, twice: what the user changed the first time is cancelled.
        for (int opening = 1; opening <= 2; ++opening) {
            bool bShown = false;
            p.connectScript = [&](CConnectDlg& d) {
                auto* ip = Find<QLineEdit>(&d, 1166);
                auto* list = Find<QTableWidget>(&d, 1148);
                auto* ports = Find<QComboBox>(&d, 1159);
                auto* ids = Find<QComboBox>(&d, 1160);
                QCOMPARE(ip->text(), link == LINK_WIFI ? address : QString("10.10.100.254"));
                QCOMPARE(list->rowCount(), link == LINK_NETWORK ? 1 : 0);
                if (link == LINK_NETWORK) {
                    QCOMPARE(list->item(0, 0)->text(), address);
                    QVERIFY(list->item(0, 0)->isSelected());
                    QVERIFY(d.NetStatus().isEmpty());
                }
                if (link == LINK_RS485) {
                    QCOMPARE(ports->currentText(), bus.path);
                    QCOMPARE(ids->currentText(), QString("17"));
                    QCOMPARE(Items(ids), offered);
                    QCOMPARE(d.GetDeviceId(), uint8_t(17));
                } else {
                    QCOMPARE(ids->currentText(), QString("1"));
                }
                ip->clear();
                QTest::keyClicks(ip, "10.1.2.3");
                list->clearSelection();
                ports->lineEdit()->clear();
                QTest::keyClicks(ports->lineEdit(), bus.path + "-typed");   // changed, then Cancel
                ids->setCurrentIndex(4);
                bShown = true;
                Click(&d, 1146);
            };
            p.PressConnect();
            QVERIFY2(bShown, qPrintable(QString("opening %1").arg(opening)));
        }
        QVERIFY(!c.IsLinkOpen());
    }

    // An id search on a port where nobody answers ends on its own after 250 waits and says so:
    // every id stays on offer (no "NULL", no id 0), the port's probes are gone, and the Search ID
    // button has not moved while the progress bar came and went.
    void idSearchNobodyAnswers() {
        Pty pty;
        QVERIFY(!pty.path.isEmpty());
        DialogProgram p;
        bool bChecked = false;
        p.connectScript = [&](CConnectDlg& d) {
            QLineEdit* entry = Find<QComboBox>(&d, 1159)->lineEdit();
            entry->clear();
            QTest::keyClicks(entry, pty.path);
            auto* searchId = Find<QPushButton>(&d, 1156);
            Pump(20);   // the layouts settle
            const QRect before = searchId->geometry();
            Click(&d, 1156);
            QVERIFY(d.IsSearchingId());
            QVERIFY(Find(&d, 1167)->isVisible());
            QCOMPARE(d.IdStatus(), gText[TEXT_ID_SEARCHING]);
            Pump(20);   // the layouts settle
            QCOMPARE(searchId->geometry(), before);

            // The default 9600 baud waits 200 ms for each id; the next probe goes out on the
            // tick its predecessor's wait ends.
            int ticks = 0;
            while (d.IsSearchingId() && ticks < 5000) {
                d.OnSearchIdTick();
                ++ticks;
            }
            QVERIFY(!d.IsSearchingId());
            QCOMPARE(ticks, 1 + DEVICE_ID_MAX * (SEARCH_ID_WAIT_TICKS + 1));
            QCOMPARE(d.IdStatus(), gText[TEXT_ID_NONE_ANSWERED].arg(pty.path));
            const QStringList ids = Items(Find<QComboBox>(&d, 1160));
            QCOMPARE(ids.size(), DEVICE_ID_MAX);
            QCOMPARE(ids.first(), QString("1"));
            QCOMPARE(d.GetDeviceId(), uint8_t(1));
            QCOMPARE(p.app->m_pCommand->GetSendDataCount(), 0);
            QVERIFY(!Find(&d, 1167)->isVisible());
            Pump(20);   // the layouts settle
            QCOMPARE(searchId->geometry(), before);
            bChecked = true;
            Click(&d, 1155);
        };
        p.PressConnect();
        QVERIFY(bChecked);
    }

    // A running id search stops on the RS485 Cancel or on Escape: the dialog stays, the probes
    // leave the queue and the port is closed. A second Cancel then closes the dialog.
    void idSearchStops_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("cancel") << false;
        QTest::newRow("escape") << true;
    }
    void idSearchStops() {
        QFETCH(bool, escape);
        Pty pty;
        QVERIFY(!pty.path.isEmpty());
        DialogProgram p;
        bool bChecked = false;
        p.connectScript = [&](CConnectDlg& d) {
            QLineEdit* entry = Find<QComboBox>(&d, 1159)->lineEdit();
            entry->clear();
            QTest::keyClicks(entry, pty.path);
            Click(&d, 1156);
            for (int i = 0; i < 3 * (SEARCH_ID_WAIT_TICKS + 1); ++i)
                d.OnSearchIdTick();
            const int asked = Find<CGradientProgressCtrl>(&d, 1167)->GetPos();
            QVERIFY(asked > 1);
            QVERIFY(p.app->m_pSerial->IsOpen());
            if (escape)
                QTest::keyClick(entry, Qt::Key_Escape);   // where the user typed the path
            else
                Click(&d, 1155);
            QVERIFY(d.isVisible());
            QVERIFY(!d.IsSearchingId());
            QVERIFY(!p.app->m_pSerial->IsOpen());
            QCOMPARE(p.app->m_pCommand->GetSendDataCount(), 0);
            QCOMPARE(d.IdStatus(), gText[TEXT_ID_STOPPED].arg(asked));
            QCOMPARE(Items(Find<QComboBox>(&d, 1160)).size(), DEVICE_ID_MAX);
            bChecked = true;
            Click(&d, 1155);
            QVERIFY(!d.isVisible());
        };
        p.PressConnect();
        QVERIFY(bChecked);
        QCOMPARE(gConnected, 0);
    }

    // A typed path that is no serial device is explained and leaves the dialog open; no
    // search starts and no link is chosen.
    void badTypedPortIsRefused() {
        DialogProgram p;
        bool bChecked = false;
        p.connectScript = [&](CConnectDlg& d) {
            QLineEdit* entry = Find<QComboBox>(&d, 1159)->lineEdit();
            for (int button : {1156, 1154}) {
                entry->clear();
                QTest::keyClicks(entry, "/dev/qm3-no-such-port");
                Click(&d, button);
                QVERIFY(d.isVisible());
                QCOMPARE(p.messages.size(), 1);
                const QString message = p.messages.takeFirst();
                QVERIFY(message.startsWith(gText[TEXT_SERIAL_CANNOT_OPEN_L]));
                // The reason in the user's words, naming the path.
                QCOMPARE(message.section('\n', 1), gText[TEXT_SERIAL_NOT_FOUND].arg("/dev/qm3-no-such-port"));
            }
            QVERIFY(!d.IsSearchingId());
            QCOMPARE(p.app->m_pCommand->GetSendDataCount(), 0);
            bChecked = true;
        };
        p.PressConnect();
        QVERIFY(bChecked);
        QCOMPARE(gLinkType, LINK_NONE);
    }

    // What OK asks of the main window, per mode and list of found devices.
    void deviceIdDialogOk_data() {
        QTest::addColumn<QList<int>>("found");
        QTest::addColumn<bool>("locked");     // System Lock item 4 (Device ID)
        QTest::addColumn<int>("mode");        // 1 change the id, 0 re-connect
        QTest::addColumn<int>("pick");        // index chosen in 5103 or 5104, -1 left alone
        QTest::addColumn<int>("addressed");   // the builder's device id afterwards
        QTest::addColumn<int>("queued");      // frames queued: a connect sequence or the id write
        const QList<int> both{3, 17};
        QTest::newRow("reconnect, 17 picked") << both << false << 0 << 1 << 17 << CONNECT_SEQUENCE_FRAMES;
        QTest::newRow("reconnect, left alone") << both << false << 0 << -1 << 3 << CONNECT_SEQUENCE_FRAMES;
        QTest::newRow("reconnect, nothing found") << QList<int>{} << false << 0 << -1 << 1 << 0;
        QTest::newRow("new id 37") << both << false << 1 << 36 << 37 << 1;
        QTest::newRow("new id 37, locked") << both << true << 1 << 36 << 1 << 0;
        QTest::newRow("reconnect, locked") << both << true << 0 << 1 << 1 << 0;
    }
    void deviceIdDialogOk() {
        QFETCH(QList<int>, found);
        QFETCH(bool, locked);
        QFETCH(int, mode);
        QFETCH(int, pick);
        QFETCH(int, addressed);
        QFETCH(int, queued);
        DialogProgram p;
        gDeviceIdList.assign(found.begin(), found.end());
        gConnected = 1;
        gLockRecords[0].m_bSystemLocked[3] = locked ? 1 : 0;
        {
            CSysDeviceIDDlg d(*p.app, p.dlg.get());
            QCOMPARE(Find(&d, 5101)->isEnabled(), !locked);
            // Locked: a note says why everything is grey and how to unlock.
            auto* note = Find<QLabel>(&d, 5108);
            QCOMPARE(note->isVisibleTo(&d), locked);
            if (locked)
                QCOMPARE(note->text(), gText[TEXT_DEVICE_ID_LOCKED]);
            auto* found5104 = Find<QComboBox>(&d, 5104);
            QCOMPARE(Items(found5104).join(','), found.isEmpty() ? QString("NULL") : QString("3,17"));
            Find<QRadioButton>(&d, mode ? 5101 : 5102)->click();
            if (pick >= 0)
                Find<QComboBox>(&d, mode ? 5103 : 5104)->setCurrentIndex(pick);
            Click(&d, 5107);
            QCOMPARE(d.result(), int(QDialog::Accepted));
        }
        Pump(20);   // the posted message reaches the main window
        QCOMPARE(int(p.app->m_pAudioData->GetDeviceId()), addressed);
        QCOMPARE(p.app->m_pCommand->GetSendDataCount(), queued);
        if (queued == 1) {
            const CSendData* w = p.app->m_pCommand->GetHeadSendData();
            QVERIFY(w && w->GetLength() > 18);
            QCOMPARE(int(w->GetData()[9]), addressed);
            QCOMPARE(int(w->GetData()[18]), addressed);
            QCOMPARE(p.Label(1003)->text(), QString::number(addressed));
        }
    }

    // A WiFi link still linking (its peer accepts and never answers), then the connection
    // button again: only a confirmed new link replaces it. The device-id search needs the
    // send queue for itself, so it ends the old link too.
    void linkStillLinking_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("openAfter");   // the controller's open link afterwards
        QTest::addColumn<bool>("kept");       // the first link untouched: queue, timer, peer
        QTest::newRow("cancel") << "cancel" << int(LINK_WIFI) << true;
        QTest::newRow("network search, cancel") << "search" << int(LINK_WIFI) << true;
        QTest::newRow("network connect") << "network" << int(LINK_NETWORK) << false;
        QTest::newRow("device-id search") << "search id" << int(LINK_NONE) << false;
    }
    void linkStillLinking() {
        QFETCH(QString, action);
        QFETCH(int, openAfter);
        QFETCH(bool, kept);
        Pty pty;
        QVERIFY(!pty.path.isEmpty());
        QTcpServer wifiPeer, netPeer;
        QVERIFY(wifiPeer.listen(QHostAddress::LocalHost, 0));
        QVERIFY(netPeer.listen(QHostAddress::LocalHost, 0));
        DialogProgram p;
        CConnectionController& c = p.dlg->Controller();
        c.SetManualTicks(true);

        p.connectScript = [](CConnectDlg& d) {
            auto* ip = Find<QLineEdit>(&d, 1166);
            ip->clear();
            QTest::keyClicks(ip, "127.0.0.1");
            Click(&d, 1163);
        };
        p.afterChoice = [&] { gWifiTcpPort = wifiPeer.serverPort(); };
        p.PressConnect();
        QTRY_VERIFY(c.IsTimerRunning(TIMER_SEND_WIFI));
        QTRY_VERIFY(wifiPeer.hasPendingConnections());
        QTcpSocket* peer = wifiPeer.nextPendingConnection();
        QCOMPARE(p.app->m_pCommand->GetSendDataCount(), CONNECT_SEQUENCE_FRAMES);
        QCOMPARE(gConnected, 0);

        bool bScripted = false;
        p.connectScript = [&](CConnectDlg& d) {
            bScripted = true;
            if (action == "search") {
                Click(&d, 1151);
                QCOMPARE(gLinkType, LINK_NETWORK);
            } else if (action == "network") {
                auto* list = Find<QTableWidget>(&d, 1148);
                list->setRowCount(1);
                list->setItem(0, 0, new QTableWidgetItem("127.0.0.1"));
                list->selectRow(0);
                Click(&d, 1149);
                return;
            } else if (action == "search id") {
                QLineEdit* entry = Find<QComboBox>(&d, 1159)->lineEdit();
                entry->clear();
                QTest::keyClicks(entry, pty.path);
                Click(&d, 1156);
                QVERIFY(d.IsSearchingId());
                QVERIFY(!c.IsLinkOpen());
            }
            Click(&d, 1146);
        };
        p.afterChoice = [&] { gNetTcpPort = netPeer.serverPort(); };
        p.PressConnect();
        QVERIFY(bScripted);

        if (openAfter != LINK_NONE) {
            QTRY_VERIFY(c.IsTimerRunning(SendTimerId(openAfter)));
            QCOMPARE(gLinkType, openAfter);
        }
        QCOMPARE(c.GetOpenLink(), openAfter);
        if (kept) {
            QCOMPARE(p.app->m_pCommand->GetSendDataCount(), CONNECT_SEQUENCE_FRAMES);
            Pump(50);
            QCOMPARE(peer->state(), QAbstractSocket::ConnectedState);
        } else {
            QVERIFY(!c.IsTimerRunning(TIMER_SEND_WIFI));
            QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
        }
        QVERIFY(p.messages.isEmpty());
    }

    // The new-id list starts on the id the program addresses; OK sends only a real change, and
    // only while connected.
    void deviceIdDialogRules_data() {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("current");     // the id the program addresses as the dialog opens
        QTest::addColumn<int>("mode");        // 1 change the id, 0 re-connect
        QTest::addColumn<int>("pick");        // id chosen in 5103 or 5104, 0 left alone
        QTest::addColumn<QString>("shown");   // 5103 as the dialog opens
        QTest::addColumn<int>("queued");
        QTest::addColumn<int>("addressed");   // afterwards
        QTest::newRow("OK at once") << true << 17 << 1 << 0 << "17" << 0 << 17;
        QTest::newRow("same id picked again") << true << 17 << 1 << 17 << "17" << 0 << 17;
        QTest::newRow("17 to 18") << true << 17 << 1 << 18 << "17" << 1 << 18;
        QTest::newRow("not connected") << false << 5 << 1 << 0 << "5" << 0 << 5;
        QTest::newRow("not connected, list moved") << false << 5 << 1 << 9 << "5" << 0 << 5;
        QTest::newRow("addressing 0 (nobody found)") << true << 0 << 1 << 0 << "" << 0 << 0;
        QTest::newRow("re-connect to the device addressed") << true << 3 << 0 << 3 << "3" << 0 << 3;
    }
    void deviceIdDialogRules() {
        QFETCH(bool, connected);
        QFETCH(int, current);
        QFETCH(int, mode);
        QFETCH(int, pick);
        QFETCH(QString, shown);
        QFETCH(int, queued);
        QFETCH(int, addressed);
        DialogProgram p;
        gDeviceIdList = {3, 17};
        gConnected = connected ? 1 : 0;
        p.app->m_pAudioData->SetDeviceId(static_cast<uint8_t>(current));
        gSysDeviceId[0] = static_cast<uint16_t>(current);
        {
            CSysDeviceIDDlg d(*p.app, p.dlg.get());
            auto* newIds = Find<QComboBox>(&d, 5103);
            QCOMPARE(newIds->currentText(), shown);
            if (mode == 0)
                Find<QRadioButton>(&d, 5102)->click();
            auto* list = Find<QComboBox>(&d, mode ? 5103 : 5104);
            if (pick)
                list->setCurrentIndex(list->findText(QString::number(pick)));
            Click(&d, 5107);
            QCOMPARE(d.result(), int(QDialog::Accepted));
        }
        Pump(20);   // a posted message reaches the main window
        QCOMPARE(p.app->m_pCommand->GetSendDataCount(), queued);
        QCOMPARE(int(p.app->m_pAudioData->GetDeviceId()), addressed);
        QCOMPARE(int(gSysDeviceId[0]), addressed);
        if (queued == 1)
            QCOMPARE(int(p.app->m_pCommand->GetHeadSendData()->GetData()[18]), addressed);
    }

    // A switch of language re-applies the texts of dialogs already open; one opened
    // afterwards starts in the new language.
    void languageSwitchReachesOpenDialogs() {
        DialogProgram p;
        CConnectDlg connect(*p.app, p.dlg.get());
        CSysDeviceIDDlg deviceId(*p.app, p.dlg.get());
        auto* list = Find<QTableWidget>(&connect, 1148);
        for (int language : {LANG_CHINESE, LANG_ENGLISH}) {
            p.dlg->ToggleLanguage();
            QCOMPARE(gLanguage, language);
            const bool english = language == LANG_ENGLISH;
            QCOMPARE(ControlText(&connect, 0), QString::fromUtf8(english ? "Connect" : "连接"));
            QCOMPARE(ControlText(&connect, 1152), QString::fromUtf8(english ? "RS485 CONNECTION" : "RS485连接"));
            QCOMPARE(list->horizontalHeaderItem(1)->text(), QString::fromUtf8(english ? "Comment" : "备注"));
            QCOMPARE(ControlText(&deviceId, 5102), QString::fromUtf8(english ? "Re-Connect To Device" : "重新连接到另外一台设备"));
            CSysDeviceIDDlg opened(*p.app, p.dlg.get());
            QCOMPARE(ControlText(&opened, 0), QString::fromUtf8(english ? "DeviceID" : "设备ID"));
        }
    }

    void deviceIdDialogDisabledWhenNotConnected() {
        DialogProgram p;
        CSysDeviceIDDlg d(*p.app, p.dlg.get());
        for (int id : {5101, 5102, 5103, 5104, 5105, 5106})
            QVERIFY2(!Find(&d, id)->isEnabled(), qPrintable(QString::number(id)));
        QVERIFY(Find(&d, 5107)->isEnabled());
        QCOMPARE(Find<QLabel>(&d, 5108)->text(), gText[TEXT_DEVICE_ID_OFFLINE]);
    }
};

QTEST_MAIN(TestDialogsWidgets)
#include "tst_dialogs_widgets.moc"
