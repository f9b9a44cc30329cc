// qm3ctl fleet: the fleet file, then the command run as a process against simulated processors
// (network, WiFi, the pty bus): one line per target, the summary, the exit status, the files
// written, and what Ctrl+C leaves behind. A fleet file's net: and wifi: targets mean the usual
// ports, so the simulators listen on this process's own loopback addresses (tests/common/ownaddress.h).

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <map>
#include <optional>

#include "cli/ctloptions.h"
#include "cli/fleetfile.h"
#include "programs/programfiles.h"
#include "sim/simfleet.h"
#include "sim/simptybus.h"
#include "tests/common/ctlprocess.h"
#include "tests/common/fifowatchdog.h"
#include "tests/common/ownaddress.h"
#include "tests/common/simprograms.h"
#include "tests/common/testclock.h"

namespace {

struct FleetRun : CtlRun {
    std::map<QString, QJsonObject> targets;   // --json: the line of each target
    QJsonObject summary;
};

QProcessEnvironment CtlEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QM3_FAKEHID_SOCKET", "/nonexistent/qm3-no-usb");
    env.insert("QM3_SEARCH_ADDRESS", "127.0.0.1:9");   // never a real broadcast
    UseTestClock(&env);
    return env;
}

void Collect(FleetRun* r) {
    for (const QString& line : r->strOut.split('\n', Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        if (o["summary"].toBool())
            r->summary = o;
        else if (o.contains("name"))
            r->targets[o["name"].toString()] = o;
    }
}

// Runs qm3ctl fleet to its end while this process's event loop serves the simulators. onOutput,
// when given, sees the standard output as it comes and may act on the running process.
FleetRun RunFleet(const QStringList& args, const std::function<void(QProcess&, const QString&)>& onOutput = {},
                  int nTimeoutMs = 120000) {
    FleetRun r;
    static_cast<CtlRun&>(r) =
        RunProcessToEnd(QM3CTL_PATH, QStringList{"fleet"} + args, CtlEnvironment(), nTimeoutMs, onOutput);
    if (r.nExit != -1)
        Collect(&r);
    return r;
}

void Write(const QString& path, const QByteArray& text) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

}   // namespace

class TestFleet : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { UseTestClock(); }

    // What a fleet file accepts, and every refusal with its line number.
    void fleetFile() {
        const FleetFile ok = ParseFleetText(
            "# the first floor\n"
            "\n"
            "room-101   net:10.0.4.11\n"
            "\thall wifi:10.10.100.254   # the big one\n"
            "bus-a_3.x rs485:/dev/ttyUSB0,3,19200\n"
            "desk usb\n"
            "bus-a-1 rs485:/dev/ttyUSB0\n"
            "sixty-four-characters-are-the-most-a-name-in-a-fleet-file-may-be usb\n");
        QVERIFY2(ok.errors.isEmpty(), qPrintable(ok.errors.join('\n')));
        QCOMPARE(ok.targets.size(), size_t(6));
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
        QCOMPARE(ok.targets[5].strName.size(), 64);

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
            {"sixty-five-characters-are-one-more-than-names-in-a-fleet-may-have usb\n", "is not a name"},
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
        // Every bad line is reported, not only the first.
        QCOMPARE(ParseFleetText("a\nb net:x\nc usb\n").errors.size(), 2);

        QTemporaryDir dir;
        QVERIFY(ReadFleetFile(dir.filePath("missing")).errors.value(0).contains("no such file"));
        QVERIFY(ReadFleetFile(dir.path()).errors.value(0).contains("not a regular file"));
        {
            // A FIFO is refused before it is opened: open() would wait for a writer.
            CFifoWatchdog fifo(QFile::encodeName(dir.filePath("fifo")).toStdString());
            QVERIFY(fifo.Made());
            QVERIFY(ReadFleetFile(dir.filePath("fifo")).errors.value(0).contains("not a regular file"));
            QVERIFY2(!fifo.Fired(), "blocked on the FIFO");
        }
        // Latin-1, and UTF-8 cut off inside the last character.
        for (const QByteArray& bytes :
             {QByteArray("r\xe4um usb\n"), QByteArray("a usb\n\xc3"), QByteArray("a net:10.0.0.1\xe2\x82")}) {
            QFile f(dir.filePath("not-utf8"));
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
            f.close();
            const FleetFile read = ReadFleetFile(f.fileName());
            QVERIFY2(read.errors.value(0).contains("not UTF-8") && read.targets.empty(), bytes.toHex().constData());
        }
        QFile good(dir.filePath("fleet"));
        QVERIFY(good.open(QIODevice::WriteOnly));
        good.write("a net:127.0.3.1\n");
        good.close();
        QCOMPARE(ReadFleetFile(good.fileName()).targets.size(), size_t(1));
    }

    // file-sd OUT: the fleet's names as Prometheus' file discovery reads them, in the file's order.
    // A fleet file that is refused (a bad line, no target) or an OUT that cannot be written leaves
    // the old targets file as it was: discovery that lost its targets would silence every alert.
    void fileSd() {
        QTemporaryDir dir;
        const QString good = dir.filePath("good");
        Write(good,
              "# rooms\nroom-101 net:10.0.4.11  # first floor\nhall wifi:10.10.100.254\n"
              "bus-a.3 rs485:/dev/ttyUSB0,3\n");
        const QString bad = dir.filePath("bad");
        Write(bad, "room-101 net:10.0.4.11\nhall\n");
        const QString empty = dir.filePath("empty");
        Write(empty, "# nobody yet\n");
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        const QString out = dir.filePath("qm3-targets.json");
        const QByteArray old = "[{\"targets\":[\"before\"],\"labels\":{}}]\n";
        const QStringList names{"room-101", "hall", "bus-a.3"};
        struct Case {
            QStringList args;
            int nExit;
            const char* szWhy;   // in stderr; for 0 in stdout
            QString strOut;      // the file that must then hold names (empty: OUT keeps old)
        };
        const Case cases[] = {
            {{good, "file-sd", out}, CTL_OK, "qm3-targets.json: 3 targets", out},
            {{good, "file-sd", "-"}, CTL_OK, "\"bus-a.3\"", {}},
            {{bad, "file-sd", out}, CTL_FILE_ERROR, "line 2: 'hall' has no link", {}},
            {{empty, "file-sd", out}, CTL_FILE_ERROR, "no targets", {}},
            {{dir.filePath("missing"), "file-sd", out}, CTL_FILE_ERROR, "no such file", {}},
            {{good, "file-sd", dir.filePath("folder")}, CTL_FILE_ERROR, "is a folder", {}},
            {{good, "file-sd", dir.filePath("none/t.json")}, CTL_FILE_ERROR, "cannot be written", {}},
            {{good, "file-sd"}, CTL_USAGE, "file-sd needs OUT", {}},
            {{good, "file-sd", out, "more"}, CTL_USAGE, "file-sd needs OUT", {}},
        };
        for (const Case& c : cases) {
            Write(out, old);
            const FleetRun r = RunFleet(c.args);
            const QString why = c.args.join(' ') + "\n" + Why(r);
            QVERIFY2(r.nExit == c.nExit, qPrintable(why));
            QVERIFY2((c.nExit == CTL_OK ? r.strOut : r.strErr).contains(c.szWhy), qPrintable(why));
            QFile f(out);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray written = f.readAll();
            if (c.strOut.isEmpty()) {
                QVERIFY2(written == old, qPrintable(why + "\n" + written));
                if (c.nExit != CTL_OK)
                    continue;
            }
            // One group of the names and no labels, in the file or on standard output alone.
            const QByteArray json = c.strOut.isEmpty() ? r.strOut.toUtf8() : written;
            QJsonParseError error{};
            const QJsonArray groups = QJsonDocument::fromJson(json, &error).array();
            QVERIFY2(error.error == QJsonParseError::NoError && groups.size() == 1, qPrintable(why + "\n" + json));
            const QJsonObject group = groups[0].toObject();
            QCOMPARE(group["targets"].toArray().toVariantList(), QVariant(names).toList());
            QVERIFY2(group["labels"].isObject() && group["labels"].toObject().isEmpty(), json.constData());
        }
    }

    // Network, WiFi and three devices on one RS485 bus, beside a processor that never answers and
    // an address nobody serves: backup writes DIR/NAME.dat3qm equal to each processor's programs,
    // restore puts them back, the bus targets run one after another (bus-3 names the port through
    // a symlink: the same port all the same), every target has its line, and the exit status is
    // the most serious one.
    void backupRestoreShow() {
        CSimOptions base;
        base.bind = QHostAddress(OwnLoopback(0));   // room-1, room-2 and mute on 0, 1, 2
        base.nUdpPort = -1;
        CSimFleet fleet;
        QString error;
        QVERIFY2(fleet.Start(base, 3, {{3, {"tcp:drop=all"}}}, &error), qPrintable(error));
        CSimulator bus;
        CSimOptions busOptions;
        busOptions.nTcpPort = busOptions.nWifiPort = busOptions.nUdpPort = -1;
        busOptions.bPty = true;
        busOptions.deviceIds = {1, 3, 17};
        QVERIFY2(bus.Start(busOptions, &error), qPrintable(error));
        for (size_t i = 0; i < 3; ++i)
            CSimFleet::GiveOwnPrograms(*bus.Processor(i), 9);
        const QString port = bus.Pty()->SlavePath();

        QTemporaryDir dir;
        const QString busLink = dir.filePath("bus");
        QVERIFY(QFile::link(port, busLink));
        const QString fleetFile = dir.filePath("fleet");
        Write(fleetFile, QString("room-1 net:%2\n"
                                 "room-2 wifi:%3\n"
                                 "mute net:%4   # answers nothing\n"
                                 "bus-1 rs485:%1\n"
                                 "bus-3 rs485:%6,3\n"
                                 "bus-17 rs485:%1,17,9600\n"
                                 "gone net:%5\n")
                             .arg(port, OwnLoopback(0), OwnLoopback(1), OwnLoopback(2), OwnLoopback(8), busLink)
                             .toUtf8());
        const std::map<QString, CSimProcessor*> devices = {{"room-1", fleet.At(1)->Processor().get()},
                                                           {"room-2", fleet.At(2)->Processor().get()},
                                                           {"bus-1", bus.Processor(0).get()},
                                                           {"bus-3", bus.Processor(1).get()},
                                                           {"bus-17", bus.Processor(2).get()}};
        const std::map<QString, int> expected = {{"room-1", CTL_OK},       {"room-2", CTL_OK}, {"mute", CTL_NO_ANSWER},
                                                 {"bus-1", CTL_OK},        {"bus-3", CTL_OK},  {"bus-17", CTL_OK},
                                                 {"gone", CTL_LINK_FAILED}};
        auto checkLines = [&](const FleetRun& r, const std::map<QString, int>& want) {
            QCOMPARE(r.targets.size(), want.size());
            for (const auto& [name, code] : want) {
                const QJsonObject o = r.targets.at(name);
                QVERIFY2(o["exit"].toInt() == code, qPrintable(name + ": " + Why(r)));
                QVERIFY2(code == CTL_OK || !o["reason"].toString().isEmpty(), qPrintable(name));
            }
            QCOMPARE(r.summary["targets"].toInt(), int(want.size()));
        };

        const QString backups = dir.filePath("backups");
        QVERIFY(QDir().mkdir(backups));
        FleetRun r = RunFleet({fleetFile, "--json", "backup", backups});
        checkLines(r, expected);
        QCOMPARE(r.nExit, CTL_NO_ANSWER);   // worse than the link that never opened
        QCOMPARE(r.summary["exit"].toInt(), CTL_NO_ANSWER);
        for (const auto& [name, device] : devices)
            QVERIFY2(FileBytes(QDir(backups).filePath(name + ".dat3qm")) == AllProgramsImageOf(*device),
                     qPrintable(name));
        QCOMPARE(QDir(backups).entryList(QDir::Files | QDir::Hidden).size(), 5);   // nothing for the two that failed
        // The bus's targets one after another: the whole run is at least their sum.
        double busSeconds = 0;
        for (const char* name : {"bus-1", "bus-3", "bus-17"})
            busSeconds += r.targets.at(name)["seconds"].toDouble();
        QVERIFY2(r.summary["seconds"].toDouble() >= busSeconds * 0.98, qPrintable(r.strOut));

        // Restore: each processor gets its own file back (programs changed meanwhile).
        std::map<QString, std::vector<uint8_t>> before;
        for (const auto& [name, device] : devices) {
            before[name] = AllProgramsImageOf(*device);
            SimProgram p = device->Program(7);
            p.ch[0].wAnr = static_cast<uint16_t>((p.ch[0].wAnr + 1) % 16);
            device->SetProgram(7, p);
        }
        QFile::remove(QDir(backups).filePath("bus-3.dat3qm"));
        for (const char* name : {"mute", "gone"})
            QVERIFY(QFile::copy(QDir(backups).filePath("room-1.dat3qm"),
                                QDir(backups).filePath(name + QString(".dat3qm"))));
        r = RunFleet({"--json", fleetFile, "restore", backups});
        std::map<QString, int> restoreExpected = expected;
        restoreExpected["bus-3"] = CTL_FILE_ERROR;   // its file is gone; the others go on
        checkLines(r, restoreExpected);
        QCOMPARE(r.nExit, CTL_FILE_ERROR);
        QVERIFY2(r.targets.at("bus-3")["reason"].toString().contains("bus-3.dat3qm"), qPrintable(r.strOut));
        for (const auto& [name, device] : devices)
            if (name != "bus-3")
                QVERIFY2(AllProgramsImageOf(*device) == before[name], qPrintable(name));

        // show: each target's own answer under its name, in JSON and as text.
        Write(fleetFile, QString("room-2 wifi:%2\nbus-17 rs485:%1,17\n").arg(port, OwnLoopback(1)).toUtf8());
        r = RunFleet({fleetFile, "--json", "show"});
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));
        QCOMPARE(r.targets.at("bus-17")["output"].toObject()["deviceId"].toInt(), 17);
        QCOMPARE(r.targets.at("room-2")["output"].toObject()["channels"].toArray()[0].toObject()["afc"].toInt(),
                 int(fleet.At(2)->Processor()->Channel(0).wAfc));
        r = RunFleet({fleetFile, "--jobs", "1", "recall", "9"});
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));
        QVERIFY2(r.strOut.contains(QRegularExpression("^room-2 +ok +[0-9.]+ s +program 9 recalled$",
                                                      QRegularExpression::MultilineOption)),
                 qPrintable(r.strOut));
        QVERIFY2(r.strOut.contains(
                     QRegularExpression("^fleet: 2 of 2 ok, [0-9.]+ s, exit 0$", QRegularExpression::MultilineOption)),
                 qPrintable(r.strOut));
        QCOMPARE(fleet.At(2)->Processor()->ProgramInUse(), 9);
        QCOMPARE(bus.Processor(2)->ProgramInUse(), 9);
    }

    // Without --jobs every network target runs at once: a fleet larger than any fixed number of
    // jobs takes about as long as one slow processor, not a multiple of it.
    void networkTargetsAtOnce() {
        constexpr int kCount = 20;
        CSimOptions base;
        base.bind = QHostAddress(OwnLoopback(10));
        base.nUdpPort = -1;
        base.nWifiPort = -1;
        QVERIFY(base.faults.Add(FaultsOnTestClock("tcp:delay=300").toStdString()));
        CSimFleet fleet;
        QString error;
        QVERIFY2(fleet.Start(base, kCount, {}, &error), qPrintable(error));
        QTemporaryDir dir;
        QByteArray text;
        for (int i = 0; i < kCount; ++i)
            text += "room-" + QByteArray::number(i) + " net:" + OwnLoopback(10 + i).toUtf8() + '\n';
        Write(dir.filePath("fleet"), text);
        const FleetRun r = RunFleet({"--json", dir.filePath("fleet"), "probe"});
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));
        QCOMPARE(int(r.targets.size()), kCount);
        double slowest = 0;
        for (const auto& [name, o] : r.targets)
            slowest = std::max(slowest, o["seconds"].toDouble());
        // One at a time would take kCount times as long; sixteen at a time, twice.
        QVERIFY2(slowest > 0.5, qPrintable(r.strOut));
        QVERIFY2(r.summary["seconds"].toDouble() < slowest * 1.5, qPrintable(r.strOut));
    }

    // Refused before any worker starts: nothing reaches a processor.
    void refusals() {
        CSimOptions base;
        const QString a = OwnLoopback(10);
        base.bind = QHostAddress(a);
        base.nUdpPort = -1;
        CSimFleet fleet;
        QString error;
        QVERIFY2(fleet.Start(base, 1, {}, &error), qPrintable(error));
        QTemporaryDir dir;
        const QString good = dir.filePath("good");
        Write(good, "a net:" + a.toUtf8() + "\n");
        const QString bad = dir.filePath("bad");
        Write(bad, "a net:" + a.toUtf8() + "\n\nb net:nowhere\nc\n");
        const QString empty = dir.filePath("empty");
        Write(empty, "# nobody\n");
        const QString twice = dir.filePath("twice");
        Write(twice, "a net:" + a.toUtf8() + "\na net:" + a.toUtf8() + "\n");
        const QString latin1 = dir.filePath("latin1");
        Write(latin1, "r\xe4um net:" + a.toUtf8() + "\n");
        const QString huge = dir.filePath("huge");
        Write(huge, "a net:" + a.toUtf8() + "\n" + QByteArray(1 << 20, '#'));
        QVERIFY(QDir(dir.path()).mkdir("folder"));
        Write(dir.filePath("plain"), "x");
        const QString fifo = dir.filePath("fifo");   // made with its watchdog when its row runs
        struct Case {
            QStringList args;
            int nExit;
            const char* szWhy;
        };
        // Every fault of the fleet file itself is 4, and the exporter refuses that file alike.
        const Case cases[] = {
            {{bad, "show"}, CTL_FILE_ERROR, "line 3: net:nowhere"},
            {{bad, "show"}, CTL_FILE_ERROR, "line 4: 'c' has no link"},
            {{twice, "show"}, CTL_FILE_ERROR, "line 2: the name 'a' is given twice"},
            {{latin1, "show"}, CTL_FILE_ERROR, "not UTF-8"},
            {{huge, "show"}, CTL_FILE_ERROR, "larger than"},
            {{dir.filePath("missing"), "show"}, CTL_FILE_ERROR, "no such file"},
            {{dir.filePath("folder"), "show"}, CTL_FILE_ERROR, "not a regular file"},
            {{fifo, "show"}, CTL_FILE_ERROR, "not a regular file"},
            {{empty, "show"}, CTL_FILE_ERROR, "no targets"},
            {{good, "ids"}, CTL_USAGE, "a (line 1): ids needs an RS485 link"},
            {{good, "search"}, CTL_USAGE, "not search"},
            {{good, "decode", "5A"}, CTL_USAGE, "not decode"},
            {{good, "diff", "a.dat3qm", "b.dat3qm"}, CTL_USAGE, "not diff"},
            {{good, "set", "ch1.afc=9"}, CTL_USAGE, "0..5"},
            {{good, "--jobs", "0", "show"}, CTL_USAGE, "--jobs"},
            {{good}, CTL_USAGE, "FILE and a COMMAND"},
            {{good, "backup", dir.filePath("plain")}, CTL_FILE_ERROR, "plain: not a folder"},
            {{good, "backup", dir.filePath("none")}, CTL_FILE_ERROR, "none: no such folder"},
            {{good, "save", dir.filePath("none")}, CTL_FILE_ERROR, "none: no such folder"},
            {{good, "restore", dir.filePath("none")}, CTL_FILE_ERROR, "none: no such folder"},
        };
        const int handled = fleet.At(1)->Processor()->FramesHandled();
        for (const Case& c : cases) {
            std::optional<CFifoWatchdog> watchdog;
            if (c.args[0] == fifo)
                QVERIFY(watchdog.emplace(QFile::encodeName(fifo).toStdString()).Made());
            const FleetRun r = RunFleet(c.args);
            QVERIFY2(r.nExit == c.nExit && r.strErr.contains(c.szWhy), qPrintable(c.args.join(' ') + "\n" + Why(r)));
            QVERIFY2(r.strOut.isEmpty(), qPrintable(r.strOut));
            if (c.args[0] != good) {
                const CtlRun e = RunProcessToEnd(QM3CTL_PATH, {"exporter", "--listen", a + ":0", "--fleet", c.args[0]},
                                                 CtlEnvironment(), 20000);
                QVERIFY2(e.nExit == c.nExit && e.strErr.contains(c.szWhy) && !e.strOut.contains("listening"),
                         qPrintable("exporter --fleet " + c.args[0] + "\n" + Why(e)));
            }
            QVERIFY2(!watchdog || !watchdog->Fired(), "blocked on the FIFO");
        }
        QCOMPARE(fleet.At(1)->Processor()->FramesHandled(), handled);
        QProcess p;
        p.start(QM3CTL_PATH, {"--link", "net:" + a, "fleet", good, "show"});
        QVERIFY(p.waitForFinished(30000));
        QCOMPARE(p.exitCode(), CTL_USAGE);
    }

    // Ctrl+C in the middle of a backup: every worker ends, the one that had finished keeps its
    // whole file, the others leave nothing behind (no file, no temporary), the targets not yet
    // started are reported, and the status is 130.
    void interruptMidBackup() {
        CSimOptions base;
        base.bind = QHostAddress(OwnLoopback(12));   // fast, slow-1, slow-2 on 12, 13, 14
        base.nUdpPort = -1;
        CSimFleet fleet;
        QString error;
        // 2 and 3 answer slowly: their backups are still running when the signal comes, and with
        // two at a time the fourth has not started.
        const std::string slow = FaultsOnTestClock("tcp:delay=400").toStdString();
        QVERIFY2(fleet.Start(base, 3, {{2, {slow}}, {3, {slow}}}, &error), qPrintable(error));
        QTemporaryDir dir;
        const QString fleetFile = dir.filePath("fleet");
        Write(fleetFile, QString("fast net:%1\nslow-1 net:%2\nslow-2 net:%3\nlater net:%4\n")
                             .arg(OwnLoopback(12), OwnLoopback(13), OwnLoopback(14), OwnLoopback(18))
                             .toUtf8());
        const QString backups = dir.filePath("b");
        QVERIFY(QDir().mkdir(backups));
        bool bSent = false;
        const FleetRun r =
            RunFleet({fleetFile, "--jobs", "2", "--json", "backup", backups}, [&](QProcess& p, const QString& out) {
                if (!bSent && out.contains("\"name\":\"fast\"")) {
                    bSent = true;
                    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
                }
            });
        QVERIFY2(bSent, qPrintable(Why(r)));
        QCOMPARE(r.nExit, CTL_INTERRUPTED);
        QCOMPARE(r.targets.at("fast")["exit"].toInt(), CTL_OK);
        for (const char* name : {"slow-1", "slow-2", "later"})
            QVERIFY2(r.targets.at(name)["exit"].toInt() == CTL_INTERRUPTED, qPrintable(Why(r)));
        QVERIFY(r.targets.at("later")["reason"].toString().contains("before it started"));
        QCOMPARE(QDir(backups).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"fast.dat3qm"});
        QVERIFY(FileBytes(QDir(backups).filePath("fast.dat3qm")) == AllProgramsImageOf(*fleet.At(1)->Processor()));

        // A single qm3ctl ends on the signal by itself: its link closed, 130, no file.
        QProcess single;
        single.setProcessEnvironment(CtlEnvironment());
        single.start(QM3CTL_PATH, {"--link", "net:" + OwnLoopback(13), "backup", dir.filePath("single")});
        QVERIFY(single.waitForStarted(10000));
        QTest::qWait(1500);   // connected and reading: the slow simulator takes far longer
        QCOMPARE(single.state(), QProcess::Running);
        ::kill(static_cast<pid_t>(single.processId()), SIGINT);
        QTRY_VERIFY_WITH_TIMEOUT(single.state() == QProcess::NotRunning, 20000);
        QCOMPARE(single.exitStatus(), QProcess::NormalExit);
        QCOMPARE(single.exitCode(), CTL_INTERRUPTED);
        QVERIFY(single.readAllStandardError().contains("qm3ctl: interrupted"));
        QCOMPARE(QDir(dir.path()).entryList({"single*", ".single*"}, QDir::Files | QDir::Hidden), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestFleet)
#include "tst_fleet.moc"
