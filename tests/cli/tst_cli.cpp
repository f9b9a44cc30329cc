// qm3ctl: its command line, then the program itself run as a process against the simulated
// processor in this process (loopback TCP, the fake hidapi's socket, the pty bus): what it
// prints, its exit status and what the processor holds afterwards.

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <sys/stat.h>

#include "app/sendroutine.h"
#include "cli/ctldeadline.h"
#include "cli/ctloptions.h"
#include "links/udpclient.h"
#include "programs/programfiles.h"
#include "protocol/audiodata.h"
#include "protocol/protocoldefs.h"
#include "protocol/updatequeue.h"
#include "sim/simptybus.h"
#include "sim/simstate.h"
#include "sim/simtcpserver.h"
#include "sim/simudpresponder.h"
#include "sim/simulator.h"
#include "tests/common/ctlprocess.h"
#include "tests/common/simprograms.h"
#include "tests/common/specialnodes.h"
#include "tests/common/testclock.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs qm3ctl to its end while this process's event loop serves the simulator.
// strSearch: QM3_SEARCH_ADDRESS; by default a loopback port nobody answers on. extraEnv: more
// NAME=VALUE entries; strProgram: another program that runs qm3ctl (a shell, for raw bytes).
CtlRun RunCtl(const QStringList& args, const QString& strUsbSocket = {}, int nTimeoutMs = 120000,
              const QString& strSearch = "127.0.0.1:9", const QStringList& extraEnv = {},
              const QString& strProgram = QM3CTL_PATH) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QM3_FAKEHID_SOCKET", strUsbSocket.isEmpty() ? QString("/nonexistent/qm3-no-usb") : strUsbSocket);
    env.insert("QM3_SEARCH_ADDRESS", strSearch);   // never a real broadcast
    UseTestClock(&env);
    for (const QString& e : extraEnv)
        env.insert(e.section('=', 0, 0), e.section('=', 1));
    return RunProcessToEnd(strProgram, args, env, nTimeoutMs);
}

SimProgram Distinct(int p, int salt) {
    SimProgram prog;
    for (int ch = 0; ch < CHANNEL_COUNT; ++ch)
        prog.ch[ch] = {static_cast<uint16_t>((p + ch + salt) % 6), static_cast<uint16_t>((2 * p + ch + salt) % 6),
                       static_cast<uint16_t>((p + 5 * ch + salt) % 16)};
    std::memset(prog.name.data(), ' ', prog.name.size());
    const QByteArray name = QString("Room %1-%2").arg(p).arg(salt).toLatin1();
    std::memcpy(prog.name.data(), name.constData(), static_cast<size_t>(name.size()));
    prog.inputLock = {static_cast<uint8_t>(p & 7), 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return prog;
}

// A firmware image whose blocks differ from each other.
Bytes Firmware(size_t nSize) {
    Bytes b(nSize);
    for (size_t i = 0; i < nSize; ++i)
        b[i] = static_cast<uint8_t>((i * 131 + i / 2048 * 7 + 1) & 0xFF);
    return b;
}

void Spill(const QString& path, const Bytes& b) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<qint64>(b.size()));
}

struct Sim {
    CSimulator sim;
    QTemporaryDir dir;
    bool bOk = false;
    explicit Sim(const QStringList& faults = {}, bool bPty = false, bool bUdp = false) {
        CSimOptions o;
        o.nTcpPort = 0;
        o.nWifiPort = -1;
        o.nUdpPort = bUdp ? 0 : -1;
        o.usbSocket = dir.filePath("usb.sock");
        o.bPty = bPty;
        if (bPty)
            o.deviceIds = {1, 3, 17};
        for (const QString& f : faults)
            o.faults.Add(FaultsOnTestClock(f).toStdString());
        QString error;
        bOk = sim.Start(o, &error);
        if (!bOk)
            qWarning("simulator: %s", qPrintable(error));
    }
    CSimProcessor& P(size_t i = 0) { return *sim.Processor(i); }
    QStringList Net() const { return {"--link", "net:127.0.0.1", "--port", QString::number(sim.Tcp()->Port())}; }
    QString Usb() { return dir.filePath("usb.sock"); }
    QString File(const char* psz) const { return dir.filePath(psz); }
};

}   // namespace

class TestCli : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { UseTestClock(); }

    // The command line: what is accepted, and what is refused before anything opens.
    void options() {
        struct Case {
            QStringList args;
            bool bOk;
            ECtlCommand eCommand;
            int nLink;
            const char* szWhy;   // part of the error text for refused lines
        };
        const Case cases[] = {
            {{"show"}, true, ECtlCommand::Show, LINK_USB_HID, ""},
            {{"--link", "net:10.0.0.5", "--port", "6000", "--json", "show"}, true, ECtlCommand::Show, LINK_NETWORK, ""},
            {{"--link", "wifi:10.10.100.254", "recall", "30"}, true, ECtlCommand::Recall, LINK_WIFI, ""},
            {{"--link", "rs485:/dev/ttyUSB0", "ids"}, true, ECtlCommand::Ids, LINK_RS485, ""},
            {{"--link", "rs485:/dev/ttyUSB0,17,19200", "set", "ch2.anr=15", "ch1.aeq.bypass=on"},
             true,
             ECtlCommand::Set,
             LINK_RS485,
             ""},
            {{"backup", "x.dat3qm"}, true, ECtlCommand::Backup, LINK_USB_HID, ""},
            {{}, false, ECtlCommand::None, 0, "no command"},
            {{"frobnicate"}, false, ECtlCommand::None, 0, "unknown command"},
            {{"--bogus", "show"}, false, ECtlCommand::None, 0, "unknown option"},
            {{"ids"}, false, ECtlCommand::None, 0, "RS485"},
            {{"--port", "6000", "show"}, false, ECtlCommand::None, 0, "--port"},
            {{"--link", "net:10.0.0.5", "--port", "70000", "show"}, false, ECtlCommand::None, 0, "1..65535"},
            {{"--link", "net:host", "show"}, false, ECtlCommand::None, 0, "IPv4"},
            {{"--link", "rs485:/dev/ttyUSB0,1,12345", "show"}, false, ECtlCommand::None, 0, "baud"},
            {{"--link", "rs485:/dev/ttyUSB0,251", "show"}, false, ECtlCommand::None, 0, "1..250"},
            {{"recall", "0"}, false, ECtlCommand::None, 0, "1..30"},
            {{"recall", "31"}, false, ECtlCommand::None, 0, "1..30"},
            {{"recall"}, false, ECtlCommand::None, 0, "exactly one"},
            {{"set"}, false, ECtlCommand::None, 0, "KEY=VALUE"},
            {{"set", "ch1.afc=6"}, false, ECtlCommand::None, 0, "0..5"},
            {{"set", "ch1.aeq=-1"}, false, ECtlCommand::None, 0, "0..5"},
            {{"set", "ch2.anr=16"}, false, ECtlCommand::None, 0, "0..15"},
            {{"set", "ch1.afc=3x"}, false, ECtlCommand::None, 0, "0..5"},
            {{"set", "ch3.afc=1"}, false, ECtlCommand::None, 0, "expected"},
            {{"set", "ch1.afc.bypass=maybe"}, false, ECtlCommand::None, 0, "on or off"},
            {{"show", "extra"}, false, ECtlCommand::None, 0, "no arguments"},
            {{"upgrade", "fw.bin"}, true, ECtlCommand::Upgrade, LINK_USB_HID, ""},
            {{"--link", "usb", "upgrade", "fw.bin"}, true, ECtlCommand::Upgrade, LINK_USB_HID, ""},
            {{"--link", "net:127.0.0.1", "upgrade", "fw.bin"}, false, ECtlCommand::None, 0, "USB only"},
            {{"--link", "rs485:/dev/ttyUSB0", "upgrade", "fw.bin"}, false, ECtlCommand::None, 0, "USB only"},
            {{"upgrade"}, false, ECtlCommand::None, 0, "exactly one"},
        };
        for (const Case& c : cases) {
            const CtlOptions o = ParseCtlOptions(QStringList{"qm3ctl"} + c.args);
            const QString line = c.args.join(' ');
            QVERIFY2(o.strError.isEmpty() == c.bOk, qPrintable(line + ": " + o.strError));
            if (!c.bOk) {
                QVERIFY2(o.strError.contains(c.szWhy), qPrintable(line + ": " + o.strError));
                continue;
            }
            QVERIFY2(o.eCommand == c.eCommand, qPrintable(line));
            QCOMPARE(o.target.nLinkType, c.nLink);
        }
        const CtlOptions set =
            ParseCtlOptions({"qm3ctl", "--link", "rs485:/dev/x,17,19200", "set", "ch2.anr=15", "ch1.aeq.bypass=on"});
        QCOMPARE(set.target.choice.byDeviceId, 17);
        QCOMPARE(gBaudRates[set.target.choice.nBaudIndex], 19200);
        QCOMPARE(set.settings.size(), size_t(2));
        QCOMPARE(set.settings[0].nChannel, 1);
        QCOMPARE(set.settings[0].nBlock, int(CTL_ANR));
        QCOMPARE(set.settings[0].nValue, 15);
        QVERIFY(set.settings[1].bBypass && set.settings[1].nBlock == CTL_AEQ && set.settings[1].nValue == 1);
        QCOMPARE(ParseCtlOptions({"qm3ctl", "--link", "net:10.0.0.5", "--port", "6000", "show"}).target.wPort, 6000);
    }

    // Over TCP: set reaches the processor, show reports what the processor holds.
    void tcpShowAndSet() {
        Sim s;
        QVERIFY(s.bOk);
        s.P().SetChannel(0, {1, 2, 3});
        s.P().SetChannel(1, {4, 5, 6});

        CtlRun r = RunCtl(s.Net() + QStringList{"set", "ch1.afc=5", "ch2.anr=15", "ch1.aeq.bypass=on"});
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));
        QCOMPARE(s.P().Channel(0), (SimLevels{5, 0, 3}));   // a bypassed block is sent as 0
        QCOMPARE(s.P().Channel(1), (SimLevels{4, 5, 15}));

        r = RunCtl(s.Net() + QStringList{"--json", "show"});
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));
        const QJsonObject o = QJsonDocument::fromJson(r.strOut.toUtf8()).object();
        QVERIFY2(o["ok"].toBool(), qPrintable(r.strOut));
        const QJsonArray ch = o["channels"].toArray();
        QCOMPARE(ch.size(), 2);
        QCOMPARE(ch[0].toObject()["afc"].toInt(), 5);
        QCOMPARE(ch[0].toObject()["aeqBypass"].toBool(), true);
        QCOMPARE(ch[1].toObject()["anr"].toInt(), 15);
        QCOMPARE(o["deviceId"].toInt(), 1);
        QCOMPARE(o["program"].toInt(), s.P().ProgramInUse());
        QCOMPARE(o["inputLock"].toObject()["afc"].toBool(), false);
        // The text form names the same values.
        r = RunCtl(s.Net() + QStringList{"show"});
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));
        QVERIFY2(r.strOut.contains(QRegularExpression("ch2 +afc +4 +anr 15 +aeq +5")), qPrintable(r.strOut));
    }

    // The name of the program in use as the processor holds it, by the window's rule: blanks and
    // zero bytes are no name, and the text line then ends at the program number.
    void showNameAsHeld_data() {
        QTest::addColumn<QByteArray>("name");   // the processor's 12 bytes
        QTest::addColumn<QString>("shown");
        QTest::newRow("blanks") << QByteArray(12, ' ') << QString();
        QTest::newRow("zero bytes") << QByteArray(12, '\0') << QString();
        QTest::newRow("blanks, then a zero") << QByteArray("   \0Hall 2   ", 12) << QString();
        QTest::newRow("padded") << QByteArray("  Hall 2    ", 12) << QString("Hall 2");
        QTest::newRow("twelve characters") << QByteArray("ABCDEFGHIJKL", 12) << QString("ABCDEFGHIJKL");
    }
    void showNameAsHeld() {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        Sim s;
        QVERIFY(s.bOk);
        const int inUse = s.P().ProgramInUse();
        SimProgram prog = s.P().Program(inUse);
        std::memcpy(prog.name.data(), name.constData(), 12);
        s.P().SetProgram(inUse, prog);
        CtlRun r = RunCtl(s.Net() + QStringList{"--json", "show"});
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));
        QCOMPARE(QJsonDocument::fromJson(r.strOut.toUtf8()).object()["name"].toString(), shown);
        r = RunCtl(s.Net() + QStringList{"show"});
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));
        const QString line =
            QString::asprintf("program      P%02d", inUse) + (shown.isEmpty() ? QString() : ' ' + shown);
        QCOMPARE(r.strOut.section('\n', 0, 0), line);
    }

    // Over USB: recall, backup into a file equal to the processor's programs, restore of
    // another file into the processor.
    void usbRecallBackupRestore() {
        Sim s;
        QVERIFY(s.bOk);
        for (int p = 1; p <= PROGRAM_COUNT; ++p)
            s.P().SetProgram(p, Distinct(p, 0));

        CtlRun r = RunCtl({"recall", "7"}, s.Usb());
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));
        QCOMPARE(s.P().ProgramInUse(), 7);
        QCOMPARE(s.P().Channel(1), Distinct(7, 0).ch[1]);

        r = RunCtl({"backup", s.File("all")}, s.Usb());
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));
        QVERIFY2(r.strOut.contains("all.dat3qm"), qPrintable(r.strOut));   // the extension rule
        const Bytes saved = FileBytes(s.File("all.dat3qm"));
        QCOMPARE(saved.size(), ProgramFiles::kAllSize);
        QVERIFY(saved == AllProgramsImageOf(s.P()));

        // A file made from other programs goes back into the processor whole.
        CSimProcessor other;
        for (int p = 1; p <= PROGRAM_COUNT; ++p)
            other.SetProgram(p, Distinct(p, 3));
        Spill(s.File("other.dat3qm"), AllProgramsImageOf(other));
        r = RunCtl({"restore", s.File("other.dat3qm")}, s.Usb());
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));
        for (int p = 1; p <= PROGRAM_COUNT; ++p)
            QVERIFY2(s.P().Program(p) == other.Program(p), qPrintable(QString("program %1").arg(p)));
    }

    // A damaged file, one of the wrong size or of the other kind: exit 4 before anything opens,
    // the message says what is wrong and where, and the processor holds what it held. The last
    // row of each command is a sound file, which does change it.
    void damagedFiles() {
        Sim s;
        QVERIFY(s.bOk);
        for (int p = 1; p <= PROGRAM_COUNT; ++p)
            s.P().SetProgram(p, Distinct(p, 0));
        s.P().SetChannel(0, {1, 2, 3});
        CSimProcessor other;
        for (int p = 1; p <= PROGRAM_COUNT; ++p)
            other.SetProgram(p, Distinct(p, 4));
        const Bytes all = AllProgramsImageOf(other);
        CAudioData working;
        working.GetChannel(0).SetAfc(4);
        working.GetChannel(1).SetAnr(11);
        const Bytes single = ProgramFiles::SingleImage(working);
        Bytes noise(ProgramFiles::kAllSize);
        uint32_t x = 7;
        for (uint8_t& b : noise) {
            x = x * 1103515245u + 12345u;
            b = static_cast<uint8_t>(x >> 16);
        }
        noise[1] = 0x40;   // program 1's first word far out of range, whatever the noise
        const auto poke = [](Bytes b, size_t at, std::initializer_list<uint8_t> v) {
            std::copy(v.begin(), v.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
            return b;
        };
        const auto plus = [](Bytes b) {
            b.push_back(0);
            return b;
        };
        const struct {
            const char* szCommand;
            const char* szName;
            Bytes bytes;
            const char* szSaid;   // nullptr: sound, exit 0
        } cases[] = {
            {"restore", "noise.dat3qm", noise, "is damaged: program 1 ch1.afc holds"},
            {"restore", "six.dat3qm", poke(all, 0, {6, 0}), "program 1 ch1.afc holds 6, more than 5 (byte 0)"},
            {"restore", "ffff.dat3qm", poke(all, 358, {0xFF, 0xFF}), "program 30 ch2.anr holds 65535, more than 15"},
            {"restore", "aeq.dat3qm", poke(all, 80, {9, 0}), "program 7 ch2.aeq holds 9, more than 5 (byte 80)"},
            {"restore", "lock.dat3qm", poke(all, 830, {0x10}), "program 12 inputlock.flags holds 0x10"},
            {"restore", "pwflag.dat3qm", poke(all, 1013, {2}), "program 30 inputlock.password flag holds 2"},
            {"restore", "long.dat3qm", plus(all), "1021 bytes, more than an all-programs file"},
            {"restore", "one.dia3qm", single, "54 bytes: a one-program file (.dia3qm, 54 bytes), not an all-programs"},
            {"load", "afc99.dia3qm", poke(single, 0, {99}), "ch1.afc holds 99, more than 5 (byte 0)"},
            {"load", "bypass.dia3qm", poke(single, 6, {2}), "ch1.afc.bypass holds 2, not 0 or 1 (byte 6)"},
            {"load", "mark.dia3qm", poke(single, 40, {0}), "channel block 2 is marked as channel 1 (byte 40)"},
            {"load", "lock.dia3qm", poke(single, 47, {5}), "inputlock.password flag holds 5"},
            {"load", "long.dia3qm", plus(single), "55 bytes, more than a one-program file"},
            {"load", "all.dat3qm", all, "1020 bytes: an all-programs file (.dat3qm, 1020 bytes), not a one-program"},
            {"restore", "sound.dat3qm", all, nullptr},
            {"load", "sound.dia3qm", single, nullptr},
        };
        for (const auto& c : cases) {
            const QString path = s.File(c.szName);
            Spill(path, c.bytes);
            const std::string before = SimStateJson(s.P());
            const int handled = s.P().FramesHandled();
            const CtlRun r = RunCtl(s.Net() + QStringList{c.szCommand, path});
            const QString what = QString("%1 %2\n").arg(c.szCommand, c.szName) + Why(r);
            if (!c.szSaid) {
                QVERIFY2(r.nExit == CTL_OK, qPrintable(what));
                QVERIFY2(SimStateJson(s.P()) != before, qPrintable(what));
                continue;
            }
            QVERIFY2(r.nExit == CTL_FILE_ERROR, qPrintable(what));
            QVERIFY2(r.strErr.contains(path) && r.strErr.contains(c.szSaid) && r.strErr.contains("nothing was sent"),
                     qPrintable(what));
            QCOMPARE(s.P().FramesHandled(), handled);   // refused before connecting
            QVERIFY2(SimStateJson(s.P()) == before, qPrintable(what));
        }
    }

    // On the pty bus: show addresses one device by id; ids lists every device on the bus.
    void rs485ShowAndIds() {
        Sim s({}, true);
        QVERIFY(s.bOk);
        const QString bus = s.sim.Pty()->SlavePath();
        s.P(2).SetChannel(0, {2, 4, 9});
        CtlRun r = RunCtl({"--link", "rs485:" + bus + ",17", "--json", "show"});
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));
        const QJsonObject o = QJsonDocument::fromJson(r.strOut.toUtf8()).object();
        QCOMPARE(o["deviceId"].toInt(), 17);
        QCOMPARE(o["channels"].toArray()[0].toObject()["anr"].toInt(), 9);

        r = RunCtl({"--link", "rs485:" + bus, "--json", "ids"}, {}, 200000);
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));
        QCOMPARE(QJsonDocument::fromJson(r.strOut.toUtf8()).object()["ids"].toArray(), (QJsonArray{1, 3, 17}));
    }

    // show prints the program's name as the processor holds it: a zero inside does not hide
    // the rest, control bytes are escaped in text and JSON escapes in JSON.
    void showEscapesTheName() {
        Sim s;
        QVERIFY(s.bOk);
        SimProgram prog = s.P().Program(1);
        const char name[PROGRAM_NAME_SIZE] = {'A', '\x1b', '[', '2', 'J', '\0', 'Z', '\x9b', '\n', 'q', ' ', '\0'};
        std::memcpy(prog.name.data(), name, sizeof name);
        s.P().SetProgram(1, prog);
        CtlRun r = RunCtl(s.Net() + QStringList{"show"});
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));
        QVERIFY2(r.strOut.startsWith("program      P01 A\\x1B[2J\\x00Z\\x9B\\x0Aq\n"), qPrintable(r.strOut));
        r = RunCtl(s.Net() + QStringList{"--json", "show"});
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));
        QVERIFY2(r.strOut.contains("\"name\":\"A\\u001b[2J\\u0000Z"), qPrintable(r.strOut));
        QCOMPARE(QJsonDocument::fromJson(r.strOut.toUtf8()).object()["name"].toString(),
                 QString::fromUtf16(u"A\x1b[2J\0Z\ufffd\nq", 10));
    }

    // ids on a bus that loses, damages or garbles replies, each row its own bus, all at once and
    // at the program's own pace (a late answer would count as trouble): the list is whole or the
    // answer says it may be short; nobody answering, or nobody readable, is exit 3.
    void idsOnALossyBus() {
        struct Row {
            const char* szFault;
            int nExit;
            QJsonArray ids;
            QJsonArray unread;
            bool bMayBeShort;
            const char* szSaid;   // on stderr; "" for nothing at all
        };
        const QJsonArray every{1, 3, 17, 200};
        const Row rows[] = {
            {"", CTL_OK, every, {}, false, ""},
            {"pty:stray=2", CTL_OK, every, {}, false, ""},
            {"pty:badcheck=3", CTL_OK, every, {}, false, " damaged (asked again)"},
            {"pty:drop=3", CTL_OK, every, {}, true, "the list may be short"},
            {"pty:drop=all", CTL_NO_ANSWER, {}, {}, false, "no device answered on "},
            {"pty:badend=1", CTL_NO_ANSWER, {}, every, true, "id 1, 3, 17, 200 answered only with damaged replies"},
        };
        std::vector<std::unique_ptr<CSimulator>> sims;
        std::vector<std::unique_ptr<QProcess>> runs;
        int running = 0;
        QEventLoop loop;
        for (const Row& row : rows) {
            CSimOptions o;
            o.nTcpPort = o.nWifiPort = o.nUdpPort = -1;
            o.bPty = true;
            o.deviceIds = {1, 3, 17, 200};
            if (*row.szFault)
                QVERIFY(o.faults.Add(row.szFault));
            auto sim = std::make_unique<CSimulator>();
            QString error;
            QVERIFY2(sim->Start(o, &error), qPrintable(error));
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("QM3_SEARCH_ADDRESS", "127.0.0.1:9");
            env.insert("QM3CTL_CLOCK_DIVISOR", "1");
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(env);
            connect(p.get(), &QProcess::finished, &loop, [&] {
                if (--running == 0)
                    loop.quit();
            });
            p->start(QM3CTL_PATH, {"--link", "rs485:" + sim->Pty()->SlavePath(), "--json", "ids"});
            QVERIFY(p->waitForStarted());
            ++running;
            sims.push_back(std::move(sim));
            runs.push_back(std::move(p));
        }
        QTimer::singleShot(240000, &loop, &QEventLoop::quit);
        loop.exec();
        for (size_t i = 0; i < runs.size(); ++i) {
            const Row& row = rows[i];
            QProcess& p = *runs[i];
            const QString out = QString::fromUtf8(p.readAllStandardOutput());
            const QString err = QString::fromUtf8(p.readAllStandardError());
            const QString why =
                QString("%1: exit %2\nstdout: %3\nstderr: %4").arg(row.szFault).arg(p.exitCode()).arg(out, err);
            QVERIFY2(p.state() == QProcess::NotRunning && p.exitStatus() == QProcess::NormalExit, qPrintable(why));
            QVERIFY2(p.exitCode() == row.nExit, qPrintable(why));
            const QJsonObject o = QJsonDocument::fromJson(out.toUtf8()).object();
            QVERIFY2(o["ok"].toBool() == (row.nExit == CTL_OK), qPrintable(why));
            QVERIFY2(o["ids"].toArray() == row.ids, qPrintable(why));
            QVERIFY2(o["unreadIds"].toArray() == row.unread, qPrintable(why));
            QVERIFY2(o["mayBeShort"].toBool() == row.bMayBeShort, qPrintable(why));
            QVERIFY2(*row.szSaid ? err.contains(row.szSaid) : err.isEmpty(), qPrintable(why));
        }
    }

    // Each failure has its own exit status and a reason on stderr; a refused command sends
    // nothing the processor would act on.
    void exitCodes() {
        Sim s;
        QVERIFY(s.bOk);
        s.P().SetChannel(0, {1, 1, 1});

        // Usage: refused before anything opens.
        const int before = s.P().FramesHandled();
        CtlRun r = RunCtl({"set", "ch1.afc=9"}, s.Usb());
        QCOMPARE(r.nExit, CTL_USAGE);
        QVERIFY2(r.strErr.contains("0..5"), qPrintable(r.strErr));
        r = RunCtl({"set", "ch1.volume=2"}, s.Usb());
        QCOMPARE(r.nExit, CTL_USAGE);
        QCOMPARE(s.P().FramesHandled(), before);

        // The link cannot open: a closed port, no USB device.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        r = RunCtl({"--link", "net:127.0.0.1", "--port", QString::number(port), "show"});
        QCOMPARE(r.nExit, CTL_LINK_FAILED);
        QVERIFY2(r.strErr.contains("refused"), qPrintable(r.strErr));
        r = RunCtl({"show"});
        QCOMPARE(r.nExit, CTL_LINK_FAILED);

        // File errors: missing, too short, an unwritable folder; nothing is sent for them.
        Spill(s.File("short.dat3qm"), Bytes(100, 0));   // long enough for a single program only
        Spill(s.File("short.dia3qm"), Bytes(20, 0));
        struct FileCase {
            QStringList args;
            QString said;
        };
        for (const FileCase& c : {FileCase{{"restore", s.File("missing.dat3qm")}, "no such file"},
                                  FileCase{{"restore", s.File("short")}, "did you mean " + s.File("short.dat3qm")},
                                  FileCase{{"restore", s.File("short.dat3qm")}, "too short"},
                                  FileCase{{"load", s.File("short.dia3qm")}, "too short"},
                                  FileCase{{"backup", s.File("no/such/folder/all")}, "does not exist"}}) {
            const int handled = s.P().FramesHandled();
            r = RunCtl(c.args, s.Usb());
            QVERIFY2(r.nExit == CTL_FILE_ERROR, qPrintable(Why(r)));
            QVERIFY2(r.strErr.contains(c.said), qPrintable(r.strErr));
            QCOMPARE(s.P().FramesHandled(), handled);   // refused before connecting
        }

        // A locked block is refused and not sent.
        s.P().SetInputLock({0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0});   // AFC locked
        r = RunCtl({"set", "ch1.afc=4"}, s.Usb());
        QVERIFY2(r.nExit == CTL_REFUSED, qPrintable(Why(r)));
        QVERIFY2(r.strErr.contains("input lock"), qPrintable(r.strErr));
        QCOMPARE(s.P().Channel(0), (SimLevels{1, 1, 1}));
        r = RunCtl({"set", "ch1.anr=4"}, s.Usb());   // ANR is not locked
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));
        QCOMPARE(s.P().Channel(0), (SimLevels{1, 1, 4}));

        // A device that stops answering.
        Sim silent({"usb:drop=all"});
        QVERIFY(silent.bOk);
        r = RunCtl({"--json", "show"}, silent.Usb());
        QVERIFY2(r.nExit == CTL_NO_ANSWER, qPrintable(Why(r)));
        QCOMPARE(QJsonDocument::fromJson(r.strOut.toUtf8()).object()["exit"].toInt(), CTL_NO_ANSWER);
        QVERIFY2(r.strErr.contains("does not answer"), qPrintable(r.strErr));
    }

    // search against the simulator's responder on loopback: the one processor is listed once.
    // A search address that is set but not usable is a usage error, and nothing is sent.
    void search() {
        Sim s({}, false, true);
        QVERIFY(s.bOk);
        const QString target = QString("127.0.0.1:%1").arg(s.sim.Udp()->Port());
        // Each value is checked before it goes anywhere near a search: one taken as valid here
        // would let the program broadcast.
        for (const char* bad : {"127.0.0.1:0", "not-an-address", "0.0.0.0:5000", "::1"}) {
            QHostAddress address(QHostAddress::LocalHost);
            quint16 wPort = 9;
            qputenv("QM3_SEARCH_ADDRESS", bad);
            const bool bValid = SearchDestinationFromEnvironment(&address, &wPort);
            qunsetenv("QM3_SEARCH_ADDRESS");
            QVERIFY2(!bValid, bad);
            const CtlRun r = RunCtl({"search"}, {}, 20000, QString::fromLatin1(bad));
            QVERIFY2(r.nExit == CTL_USAGE, qPrintable(Why(r)));
            QVERIFY2(r.strErr.contains(QString("QM3_SEARCH_ADDRESS=") + bad) && r.strErr.contains("nothing was sent"),
                     qPrintable(r.strErr));
            QVERIFY2(r.nMs < 5000, qPrintable(QString::number(r.nMs)));   // refused, not searched
        }

        const CtlRun r = RunCtl({"--json", "search"}, {}, 30000, target);
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));
        const QJsonObject o = QJsonDocument::fromJson(r.strOut.toUtf8()).object();
        QCOMPARE(o["found"].toArray(), (QJsonArray{"127.0.0.1"}));

        // Nobody answers: an empty list is no success.
        const CtlRun none = RunCtl({"--json", "search"}, {}, 30000, "127.0.0.1:9");
        QVERIFY2(none.nExit == CTL_NO_ANSWER, qPrintable(Why(none)));
        const QJsonObject n = QJsonDocument::fromJson(none.strOut.toUtf8()).object();
        QVERIFY2(!n["ok"].toBool() && n["found"].toArray().isEmpty(), qPrintable(none.strOut));
        QVERIFY2(none.strErr.contains("no processor answered the search"), qPrintable(none.strErr));
    }

    // upgrade over USB: the loader ends with exactly the image (a short last block included);
    // a loader that stops answering ends it after the resends; a bad file or another link is
    // refused before anything is sent.
    void upgrade() {
        Sim s;
        QVERIFY(s.bOk);
        const Bytes image = Firmware(2 * 2048 + 904);
        Spill(s.File("fw.bin"), image);
        CtlRun r = RunCtl({"--json", "upgrade", s.File("fw.bin")}, s.Usb());
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));
        const QJsonObject o = QJsonDocument::fromJson(r.strOut.toUtf8()).object();
        QVERIFY2(o["ok"].toBool(), qPrintable(r.strOut));
        QCOMPARE(o["bytes"].toInt(), int(image.size()));
        QCOMPARE(o["blocks"].toInt(), 3);
        QTRY_VERIFY_WITH_TIMEOUT(!s.P().InLoader(), 5000);
        QVERIFY(s.P().LoaderImage() == image);
        QCOMPARE(s.P().LoaderBlockErrors(), 0);
        // Two jump ticks, the loader's 3 s, then one 40 ms tick per frame: START, 2 × 34, the
        // short block's 17, END.
        QVERIFY2(r.nMs >= 2 * ClockMs(200) + ClockMs(3000) + 86 * ClockMs(40), qPrintable(QString::number(r.nMs)));

        // Refused before anything opens: nothing reaches the device, it stays out of its loader.
        Spill(s.File("empty.bin"), {});
        Spill(s.File("big.bin"), Bytes(UPDATE_IMAGE_MAX + 1, 0x5A));
        const int handled = s.P().FramesHandled();
        const struct {
            QStringList args;
            int nExit;
            const char* szWhy;
        } refused[] = {
            {{"upgrade", s.File("missing.bin")}, CTL_FILE_ERROR, "cannot be read"},
            {{"upgrade", s.File("empty.bin")}, CTL_FILE_ERROR, "empty"},
            {{"upgrade", s.File("big.bin")}, CTL_FILE_ERROR, "10 MiB"},
            {{"--link", "net:127.0.0.1", "upgrade", s.File("fw.bin")}, CTL_USAGE, "USB only"},
        };
        for (const auto& c : refused) {
            r = RunCtl(c.args, s.Usb());
            QVERIFY2(r.nExit == c.nExit && r.strErr.contains(c.szWhy), qPrintable(Why(r)));
        }
        QCOMPARE(s.P().FramesHandled(), handled);
        QVERIFY(!s.P().InLoader());
        // No USB device at all.
        r = RunCtl({"upgrade", s.File("fw.bin")});
        QVERIFY2(r.nExit == CTL_LINK_FAILED && r.strErr.contains("nothing was sent"), qPrintable(Why(r)));

        // The loader takes START but never answers it: six writes, then abandoned.
        Sim mute;
        QVERIFY(mute.bOk);
        mute.P().SetLoaderMute(GROUP_UPDATE_START);
        Spill(mute.File("fw.bin"), image);
        r = RunCtl({"upgrade", mute.File("fw.bin")}, mute.Usb());
        QVERIFY2(r.nExit == CTL_NO_ANSWER, qPrintable(Why(r)));
        QVERIFY2(r.strErr.contains("does not answer") && r.strErr.contains("abandoned"), qPrintable(r.strErr));
        QVERIFY(mute.P().InLoader());
        QVERIFY(mute.P().LoaderImage().empty());
    }

    // How long a command may take: every frame with its whole budget of waits and resends. A tick
    // is 60 ms on USB and 200 ms on the other links; a connect read takes at most 21 ticks on USB
    // and 42 elsewhere, a normal frame 372, a program or transfer frame 21; two ticks more (the
    // first, the one that sees the end), a meter poll that may come first (1 + 372), TCP's 5 s
    // connect, then a tenth and 2 s on top.
    void deadlineBound() {
        // The program's own clock: the figures below are its deadlines.
        SetClockDivisor(1);
        const auto restore = qScopeGuard([] { UseTestClock(); });
        // Those budgets are what the send routine does with a device that never answers.
        for (int link : {LINK_USB_HID, LINK_RS485, LINK_WIFI, LINK_NETWORK})
            for (int kind : {KIND_CONNECT_DEVICE, KIND_NORMAL, KIND_LOAD_DEVICEPROGRAM1,
                             KIND_LOAD_DEVICEPROGRAM30_TO_SAVEPCFILE, KIND_READ_30PROGRAM_PCFILE}) {
                CCommand command;
                CAudioData audio;
                auto frame = audio.MakeSysStatus();
                frame->SetKind(kind);
                command.AddSendData(std::move(frame));
                gRetryCount = 0;
                int ticks = 1;
                while (ticks < 10000 && SendTick(command, link, 0, SendHooks{}) != TickResult::GiveUp)
                    ++ticks;
                QVERIFY2(ticks == FrameBudgetTicks(link, kind),
                         qPrintable(QString("link %1, kind %2: gave up on tick %3").arg(link).arg(kind).arg(ticks)));
            }
        const struct {
            QStringList args;
            int nMs;
        } cases[] = {
            {{"show"}, 57572},                                                        // (2 + 40 × 21) × 60 ms
            {{"set", "ch1.afc=1", "ch1.anr.bypass=on"}, 106742},                      // + 373 + 372 ticks: one channel
            {{"--link", "net:127.0.0.1", "set", "ch1.afc=1", "ch2.afc=1"}, 623280},   // 2 channels, + 5 s
            {{"--link", "wifi:127.0.0.1", "recall", "7"}, 950640},
            {{"--link", "rs485:/dev/ttyUSB0", "recall", "7"}, 945140},
            {{"backup", "x"}, 206930},   // 90 × 21 ticks
            {{"--link", "net:127.0.0.1", "backup", "x"}, 875400},
            {{"restore", "x"}, 248510},   // 120 × 21 ticks
            {{"--link", "rs485:/dev/ttyUSB0,3", "load", "x"}, 467960},
            {{"--link", "wifi:127.0.0.1", "save", "x"}, 377540},   // the connect alone
            // Bounded by their own rules.
            {{"upgrade", "fw.bin"}, 0},
            {{"search"}, 0},
            {{"--link", "rs485:/dev/ttyUSB0", "ids"}, 0},
        };
        for (const auto& c : cases) {
            const CtlOptions o = ParseCtlOptions(QStringList{"qm3ctl"} + c.args);
            QVERIFY2(o.strError.isEmpty(), qPrintable(o.strError));
            QVERIFY2(CtlDeadlineMs(o) == c.nMs,
                     qPrintable(c.args.join(' ') + ": " + QString::number(CtlDeadlineMs(o))));
        }
    }

    // A FILE that cannot be a file is refused with exit 4 before anything opens: nothing reaches
    // the processor and nothing is created. Links are followed; a link to a regular file is fine.
    void fileRefusals() {
        Sim s;
        QVERIFY(s.bOk);
        QDir dir(s.dir.path());
        QVERIFY(dir.mkdir("folder.dat3qm"));
        QCOMPARE(::mkfifo(QFile::encodeName(s.File("pipe.dat3qm")).constData(), 0600), 0);
        // Device nodes of our own, never the machine's: as root, a broken check would rename a
        // file over /dev/null. Without root no node can be made and those rows are skipped.
        const std::string noDevice = TestNodes::MakeNullDevice(QFile::encodeName(s.File("null.dev")).toStdString());
        if (noDevice.empty()) {
            QVERIFY(QFile::link(s.File("null.dev"), s.File("null.dia3qm")));
            QVERIFY(TestNodes::MakeZeroDevice(QFile::encodeName(s.File("zero.bin")).toStdString()).empty());
        } else {
            qInfo("device rows skipped: a device node cannot be made here (%s)", noDevice.c_str());
        }
        QVERIFY(QFile::link(s.Usb(), s.File("socket.dat3qm")));   // the simulator's USB socket
        for (const char* loop : {"loop.dat3qm", "loop.dia3qm"})   // each a link to itself
            QCOMPARE(::symlink(loop, QFile::encodeName(s.File(loop)).constData()), 0);
        const QString longName = s.dir.filePath(QString(300, QChar('n')));
        // The stand-in for /proc and /sys, a folder of the test's own (QM3CTL_SYSTEM_FOLDER): as
        // root, a broken check would write into whatever system file the rows named.
        QVERIFY(dir.mkpath("system/kernel"));
        for (const char* name : {"system/version", "system/status"}) {
            QFile f(s.File(name));
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray(1020, '\0')) == 1020);
        }
        const QString system = "QM3CTL_SYSTEM_FOLDER=" + s.File("system");
        const auto entries = [&dir] { return dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System); };
        const QStringList before = entries();
        const int handled = s.P().FramesHandled();
        // Bytes that are not UTF-8 go through a shell: QProcess would encode them.
        const QStringList notUtf8{"-c", "exec \"$0\" backup \"$1$(printf '\\377\\376')\"", QM3CTL_PATH, s.File("x")};
        const struct {
            QStringList args;
            QString strSaid;
            bool bShell;
            bool bDevice = false;
        } cases[] = {
            {{"backup", ""}, "no file name given", false},
            {{"backup", "."}, "'.' is a folder name", false},
            {{"backup", ".."}, "'..' is a folder name", false},
            {{"save", s.File("sub/")}, "is a folder name", false},
            {{"backup", s.File("folder")}, "folder.dat3qm is a folder", false},
            {{"backup", s.File("pipe")}, "pipe.dat3qm is a FIFO", false},
            {{"save", s.File("null")}, "null.dia3qm is a device", false, true},
            {{"backup", s.File("socket")}, "socket.dat3qm is a socket", false},
            {{"restore", s.File("pipe.dat3qm")}, "is a FIFO", false},
            {{"load", s.File("null.dev")}, "is a device", false, true},
            {{"load", s.File("system/status")}, "is a system file", false},
            // upgrade opened a FIFO and waited for ever, and read /dev/zero without end.
            {{"upgrade", s.File("pipe.dat3qm")}, "is a FIFO", false},
            {{"upgrade", s.File("zero.bin")}, "is a device", false, true},
            {notUtf8, "is not valid UTF-8", true},
            // Refused only when the write failed, after the whole read of the programs.
            {{"backup", s.File("system/version")}, "version.dat3qm cannot be written: it is under /proc or /sys", false},
            {{"backup", s.File("system/kernel/qm3-none")}, "it is under /proc or /sys", false},
            {{"save", s.File("system/version")}, "it is under /proc or /sys", false},
            {{"backup", s.File("loop")}, "loop.dat3qm cannot be written: Too many levels of symbolic links", false},
            {{"save", s.File("loop")}, "Too many levels of symbolic links", false},
            {{"restore", s.File("loop.dat3qm")}, "Too many levels of symbolic links", false},
            {{"load", s.File("loop.dia3qm")}, "Too many levels of symbolic links", false},
            {{"backup", longName}, "File name too long", false},
            {{"save", longName}, "File name too long", false},
            {{"restore", longName}, "File name too long", false},
            {{"load", longName}, "File name too long", false},
            {{"restore", s.File("system/version")}, "is a system file", false},
        };
        for (const auto& c : cases) {
            if (c.bDevice && !noDevice.empty())
                continue;
            const CtlRun r = c.bShell ? RunCtl(c.args, s.Usb(), 30000, "127.0.0.1:9", {"LANG=C.UTF-8", system}, "/bin/sh")
                                      : RunCtl(c.args, s.Usb(), 30000, "127.0.0.1:9", {system});
            QVERIFY2(r.nExit == CTL_FILE_ERROR && r.strErr.contains(c.strSaid),
                     qPrintable(c.args.join(' ') + "\n" + Why(r)));
            // Nothing opened: the processor saw no frame.
            QVERIFY2(s.P().FramesHandled() == handled, qPrintable(c.args.join(' ')));
        }
        QCOMPARE(entries(), before);

        // Written: through a link to a regular file, and under a UTF-8 name's own bytes.
        Spill(s.File("kept.bin"), {});
        QVERIFY(QFile::link(s.File("kept.bin"), s.File("link.dat3qm")));
        CtlRun r = RunCtl({"backup", s.File("link")}, s.Usb());
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));
        QVERIFY(QFileInfo(s.File("link.dat3qm")).isSymLink());
        QCOMPARE(QFileInfo(s.File("kept.bin")).size(), qint64(ProgramFiles::kAllSize));
        r = RunCtl({"save", s.File("Raum \u00e4")}, s.Usb());
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));
        struct stat st {};
        QCOMPARE(::stat((QFile::encodeName(s.dir.path()) + "/Raum \xc3\xa4.dia3qm").constData(), &st), 0);
    }

    // A bus that answers the 40 connect reads and then nothing, and USB replies that come in two
    // reports each: qm3ctl ends with 3 within the command's deadline and writes no file. When the
    // deadline itself runs out first it says what was under way.
    void deadline() {
        for (const QString& fault : {QString("pty:close=40"), QString("usb:split=30")}) {
            const bool bPty = fault.startsWith("pty");
            Sim s({fault}, bPty);
            QVERIFY(s.bOk);
            const QStringList args =
                (bPty ? QStringList{"--link", "rs485:" + s.sim.Pty()->SlavePath()} : QStringList{}) +
                QStringList{"backup", s.File("all")};
            const int bound = CtlDeadlineMs(ParseCtlOptions(QStringList{"qm3ctl"} + args));
            const CtlRun r = RunCtl(args, s.Usb(), bound + 60000);
            QVERIFY2(r.nExit == CTL_NO_ANSWER && r.nMs < bound, qPrintable(fault + ": " + Why(r)));
            QVERIFY2(QDir(s.dir.path()).entryList({"*all*"}, QDir::Files | QDir::Hidden).isEmpty(), qPrintable(fault));
        }
        // Shortened to 20 s: connected after about 8 s, the setting then waits on the silent bus
        // (whose link gives a normal frame up only after 74 s).
        Sim s({"pty:close=40"}, true);
        QVERIFY(s.bOk);
        s.P().SetChannel(0, {1, 1, 1});
        const int shortened = ClockMs(20000);
        const CtlRun r = RunCtl({"--link", "rs485:" + s.sim.Pty()->SlavePath(), "set", "ch1.afc=4"}, {}, 120000,
                                "127.0.0.1:9", {QString("QM3CTL_DEADLINE_MS=%1").arg(shortened)});
        QVERIFY2(r.nExit == CTL_NO_ANSWER &&
                     r.strErr.contains(
                         QString("no answer within %1 s while sending the settings").arg((shortened + 999) / 1000)),
                 qPrintable(Why(r)));
        QCOMPARE(s.P().Channel(0), (SimLevels{1, 1, 1}));
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
