// qm3ctl fleet: the fleet file, then the command run as a process against simulated processors
// on 127.0.3.x (network, WiFi, the pty bus): one line per target, the summary, the exit status,
// the files written, and what Ctrl+C leaves behind.

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "cli/fleetfile.h"

class TestFleet : public QObject {
    Q_OBJECT

private slots:
    // What a fleet file accepts, and every refusal with its line number.
    void fleetFile() {
        const FleetFile ok = ParseFleetText(
            "# the first floor\n"
            "\n"
            "room-101   net:10.0.4.11\n"
            "\thall wifi:10.10.100.254   # the big one\n"
            "bus-a_3.x rs485:/dev/ttyUSB0,3,19200\n"
            "desk usb\n"
            "bus-a-1 rs485:/dev/ttyUSB0\n");
        QVERIFY2(ok.errors.isEmpty(), qPrintable(ok.errors.join('\n')));
        QCOMPARE(ok.targets.size(), size_t(5));
        const FleetTarget& room = ok.targets[0];
        QCOMPARE(room.strName, QString("room-101"));
        QCOMPARE(room.strLink, QString("net:10.0.4.11"));
        QCOMPARE(room.target.nLinkType, LINK_NETWORK);
        QCOMPARE(room.target.strAddress, QString("10.0.4.11"));
        QCOMPARE(room.nLine, 3);
        QCOMPARE(ok.targets[1].target.nLinkType, LINK_WIFI);
        QCOMPARE(ok.targets[1].strName, QString("hall"));
        QCOMPARE(ok.targets[2].target.nLinkType, LINK_RS485);
        QCOMPARE(ok.targets[2].target.choice.strSerialPort, QString("/dev/ttyUSB0"));
        QCOMPARE(ok.targets[2].target.choice.byDeviceId, 3);
        QCOMPARE(gBaudRates[ok.targets[2].target.choice.nBaudIndex], 19200);
        QCOMPARE(ok.targets[3].target.nLinkType, LINK_USB_HID);
        QCOMPARE(ok.targets[4].target.choice.byDeviceId, 1);   // the id defaults as --link's does

        QVERIFY(ParseFleetText("").targets.empty() && ParseFleetText("").errors.isEmpty());
        QVERIFY(ParseFleetText("# nothing\n\n   \n").targets.empty());
        QCOMPARE(ParseFleetText("a net:1.2.3.4\r\nb net:1.2.3.5\r\n").targets.size(), size_t(2));   // CRLF

        struct Bad {
            const char* szText;
            const char* szWhy;   // part of the single error
        };
        const Bad bad[] = {
            {"a net:1.2.3.4\nroom-101\n", "line 2: 'room-101' has no link"},
            {"a net:1.2.3.4 extra\n", "line 1: expected NAME LINK, found 3"},
            {"room/1 net:1.2.3.4\n", "line 1: 'room/1' is not a name"},
            {"../x net:1.2.3.4\n", "is not a name"},
            {".. net:1.2.3.4\n", "is not a name"},
            {"räum net:1.2.3.4\n", "is not a name"},
            {"a;rm net:1.2.3.4\n", "is not a name"},
            {"\n\nroom net:host\n", "line 3: net:host: 'host' is not an IPv4"},
            {"room rs485:/dev/ttyUSB0,251\n", "1..250"},
            {"room rs485:/dev/ttyUSB0,1,12345\n", "baud"},
            {"room serial:/dev/ttyS0\n", "expected usb"},
            {"a net:1.2.3.4\nb net:1.2.3.5\na wifi:1.2.3.6\n", "line 3: the name 'a' is given twice"},
        };
        for (const Bad& b : bad) {
            const FleetFile f = ParseFleetText(QString::fromUtf8(b.szText));
            QVERIFY2(f.errors.size() == 1 && f.errors[0].contains(b.szWhy),
                     qPrintable(QString("%1 -> %2").arg(b.szText, f.errors.join(" | "))));
        }
        QVERIFY(ParseFleetText(QString(65, 'n') + " usb").errors.size() == 1);
        // Every bad line is reported, not only the first.
        QCOMPARE(ParseFleetText("a\nb net:x\nc usb\n").errors.size(), 2);

        QTemporaryDir dir;
        QVERIFY(ReadFleetFile(dir.filePath("missing")).errors.value(0).contains("no such file"));
        QVERIFY(ReadFleetFile(dir.path()).errors.value(0).contains("not a regular file"));
        QFile latin(dir.filePath("latin1"));
        QVERIFY(latin.open(QIODevice::WriteOnly));
        latin.write("r\xe4um usb\n");
        latin.close();
        QVERIFY(ReadFleetFile(latin.fileName()).errors.value(0).contains("not UTF-8"));
        QFile good(dir.filePath("fleet"));
        QVERIFY(good.open(QIODevice::WriteOnly));
        good.write("a net:127.0.3.1\n");
        good.close();
        QCOMPARE(ReadFleetFile(good.fileName()).targets.size(), size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestFleet)
#include "tst_fleet.moc"
