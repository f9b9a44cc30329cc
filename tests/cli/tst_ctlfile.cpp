// qm3ctl's commands on program files (file show, file set, diff), run as a process: what they
// print, their exit status, and what the file holds afterwards as the program's own reader sees
// it. diff against a processor runs the simulator in this process, on an address of its own.

#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstring>

#include "cli/ctlfile.h"
#include "cli/ctloptions.h"
#include "programs/programfiles.h"
#include "protocol/audiodata.h"
#include "protocol/fixedtext.h"
#include "protocol/tables.h"
#include "sim/simtcpserver.h"
#include "sim/simulator.h"
#include "tests/common/ctlprocess.h"
#include "tests/common/ownaddress.h"
#include "tests/common/simprograms.h"
#include "tests/common/testclock.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The simulator takes a free port, but "a port nobody listens on" is only sure on an address
// nobody else uses: a second suite on the machine may bind the port given back.
QString Address() { return OwnLoopback(0); }
constexpr const char kPassword[] = "Secret";   // must never be printed

// Runs qm3ctl to its end while this process's event loop serves the simulator.
CtlRun RunCtl(const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QM3_FAKEHID_SOCKET", "/nonexistent/qm3-no-usb");
    env.insert("QM3_SEARCH_ADDRESS", "127.0.0.1:9");
    UseTestClock(&env);
    return RunProcessToEnd(QM3CTL_PATH, args, env);
}
QJsonObject Json(const CtlRun& r) { return QJsonDocument::fromJson(r.strOut.toUtf8()).object(); }

void Spill(const QString& path, const Bytes& b) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<qint64>(b.size()));
}

// Programs that differ from each other in every field; program 7 has a password.
SimProgram Program(int p, int salt = 0) {
    SimProgram prog;
    for (int ch = 0; ch < CHANNEL_COUNT; ++ch)
        prog.ch[ch] = {static_cast<uint16_t>((p + ch + salt) % 6), static_cast<uint16_t>((2 * p + ch + salt) % 6),
                       static_cast<uint16_t>((p + 5 * ch + salt) % 16)};
    prog.name = SimProgramName(QString("Room%1").arg(p).toLatin1().constData());
    prog.inputLock = {static_cast<uint8_t>(p & 7), 0, 0, static_cast<uint8_t>(p == 7)};
    std::memcpy(prog.inputLock.data() + 4, kPassword, 6);
    return prog;
}

Bytes AllImage() {
    CSimProcessor sim;
    for (int p = 1; p <= PROGRAM_COUNT; ++p)
        sim.SetProgram(p, Program(p));
    return AllProgramsImageOf(sim);
}

// What qm3ctl printed holds no control character but line breaks, nothing a terminal would take
// for one (DEL, C1), and no byte that was not UTF-8 (read back as U+FFFD; JSON writes such a
// byte of a name as U+FFFD itself).
QString RawControl(const QString& out, bool bJson = false) {
    for (QChar c : out) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\n') || (u >= 0x7F && u <= 0x9F) || (u == 0xFFFD && !bJson))
            return QString("U+%1 in: %2").arg(int(u), 4, 16, QChar('0')).arg(out);
    }
    return QString();
}

// Names with control bytes, zeros and bytes that are not UTF-8: the 12 bytes of the field, how
// a line of text shows them, and the JSON string.
struct NameCase {
    QByteArray field;
    QString text;
    QString json;
};
const NameCase kNameCases[] = {
    {"A\x1b[2JB", "A\\x1B[2JB", "A\x1b[2JB"},
    {QByteArray("AB\0CD", 5), "AB\\x00CD", QString::fromUtf8("AB\0CD", 5)},
    {QByteArray("\0\0Hidden", 8), "\\x00\\x00Hidden", QString::fromUtf8("\0\0Hidden", 8)},
    {"A\x7f"
     "B",
     "A\\x7FB",
     "A\x7f"
     "B"},
    {"A\xc2\x9b"
     "B",
     "A\\xC2\\x9BB", QString::fromUtf16(u"A\u009bB")},
    {"Gr\xc3\xbc\xc3\x9f"
     "e",
     QString::fromUtf16(u"Gr\u00fc\u00dfe"), QString::fromUtf16(u"Gr\u00fc\u00dfe")},
    {"\xe4\xb8\xad\xe6\x96\x87", QString::fromUtf16(u"\u4e2d\u6587"), QString::fromUtf16(u"\u4e2d\u6587")},
    {"A\xff"
     "B\xc3",
     "A\\xFFB\\xC3", QString::fromUtf16(u"A\uFFFDB\uFFFD")},
    {"A\nB\tC\rD", "A\\x0AB\\x09C\\x0DD", "A\nB\tC\rD"},
    {QByteArray("Hall\0\0\0\0\0\0\0\0", 12), "Hall", "Hall"},
};

// An all-programs file whose program i + 1 has the name of case i.
Bytes NamesImage() {
    CSimProcessor sim;
    for (int p = 1; p <= PROGRAM_COUNT; ++p) {
        SimProgram prog = Program(p);
        if (p <= int(std::size(kNameCases))) {
            const QByteArray& f = kNameCases[p - 1].field;
            prog.name.fill(' ');
            std::memcpy(prog.name.data(), f.constData(), static_cast<size_t>(f.size()));
        }
        sim.SetProgram(p, prog);
    }
    return AllProgramsImageOf(sim);
}

// A one-program file written field by field: ch1 levels 1 2 3 with ANR bypassed, ch2 levels
// 4 5 15 with AFC bypassed, AFC and ANR locked with a password.
Bytes SingleImage() {
    Bytes b;
    auto put = [&b](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const uint16_t levels[2][3] = {{1, 2, 3}, {4, 5, 15}};
    const uint32_t bypass[2][3] = {{0, 0, 1}, {1, 0, 0}};
    for (int ch = 0; ch < 2; ++ch) {
        for (uint16_t l : levels[ch])
            put(l, 2);
        for (uint32_t f : bypass[ch])
            put(f, 4);
        put(static_cast<uint32_t>(ch), 4);
    }
    for (uint8_t c : {uint8_t(0x05), uint8_t(0), uint8_t(0), uint8_t(1)})
        b.push_back(c);
    b.insert(b.end(), kPassword, kPassword + 6);
    return b;
}

// The offsets where two images differ.
std::vector<size_t> Changed(const Bytes& a, const Bytes& b) {
    std::vector<size_t> at;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i])
            at.push_back(i);
    return at;
}

struct Sim {
    CSimulator sim;
    bool bOk = false;
    Sim() {
        CSimOptions o;
        o.bind = QHostAddress(Address());
        o.nTcpPort = 0;
        o.nWifiPort = -1;
        o.nUdpPort = -1;
        QString error;
        bOk = sim.Start(o, &error);
        if (!bOk)
            qWarning("simulator: %s", qPrintable(error));
    }
    CSimProcessor& P() { return *sim.Processor(0); }
    QStringList Port() const { return {"--port", QString::number(sim.Tcp()->Port())}; }
};

}   // namespace

class TestCtlFile : public QObject {
    Q_OBJECT

    QTemporaryDir m_Dir;
    QString File(const QString& name) const { return m_Dir.filePath(name); }

private slots:
    void initTestCase() {
        UseTestClock();
        QVERIFY(m_Dir.isValid());
        Spill(File("all.dat3qm"), AllImage());
        Spill(File("one.dia3qm"), SingleImage());
    }

    // Both kinds as text and JSON, with the keys show uses; the password never appears.
    // Names as file show (text and JSON) and diff print them: escaped in text, JSON escapes in
    // JSON, nothing cut at a zero byte and nothing raw on the terminal. An argument echoed in a
    // refusal is escaped alike.
    void escapedNames() {
        Spill(File("names.dat3qm"), NamesImage());
        const CtlRun text = RunCtl({"file", "show", File("names.dat3qm")});
        QVERIFY2(text.nExit == CTL_OK, qPrintable(Why(text)));
        QVERIFY2(RawControl(text.strOut).isEmpty(), qPrintable(RawControl(text.strOut)));
        const CtlRun json = RunCtl({"file", "show", File("names.dat3qm"), "--json"});
        QVERIFY2(json.nExit == CTL_OK, qPrintable(Why(json)));
        QVERIFY2(RawControl(json.strOut, true).isEmpty(), qPrintable(RawControl(json.strOut, true)));
        QVERIFY(json.strOut.contains("\\u001b") && json.strOut.contains("\\u0000") && json.strOut.contains("\\u007f") &&
                json.strOut.contains("\\u009b"));
        const CtlRun diff = RunCtl({"diff", File("names.dat3qm"), File("all.dat3qm")});
        QVERIFY2(diff.nExit == 1, qPrintable(Why(diff)));
        QVERIFY2(RawControl(diff.strOut).isEmpty(), qPrintable(RawControl(diff.strOut)));
        const QJsonArray programs = Json(json)["programs"].toArray();
        for (int i = 0; i < int(std::size(kNameCases)); ++i) {
            const NameCase& c = kNameCases[i];
            const QString line = QString("P%1 %2").arg(i + 1, 2, 10, QChar('0')).arg(c.text);
            QVERIFY2(text.strOut.contains(line), qPrintable(line + "\n" + text.strOut));
            QCOMPARE(programs[i].toObject()["name"].toString(), c.json);
            if (c.text != "Hall") {
                const QString said = QString("program %1 name: \"%2\" -> \"Room%1\"").arg(i + 1).arg(c.text);
                QVERIFY2(diff.strOut.contains(said), qPrintable(said + "\n" + diff.strOut));
            }
        }

        struct Refusal {
            QStringList args;
            QString said;
        };
        const Refusal refusals[] = {
            {{"file", "show", File(QString::fromUtf16(u"\x1b[2J\u009b.dat3qm"))},
             "\\x1B[2J\\xC2\\x9B.dat3qm cannot be read"},
            {{"recall", "\x1b]0;x\x07"}, "recall \\x1B]0;x\\x07: the program number"},
            {{"set", "ch1.afc=\x1b[2J"}, "\\x1B[2J"},
            {{"file", "show", "a\nqm3ctl: done.dat3qm"}, "a\\x0Aqm3ctl: done.dat3qm"},
        };
        // Success messages name the file too.
        const QString odd = File(QString::fromUtf16(u"\x1b[2J\u009b.dia3qm"));
        QVERIFY(QFile::copy(File("one.dia3qm"), odd));
        const CtlRun set = RunCtl({"file", "set", odd, "ch1.aeq=2"});
        QVERIFY2(set.nExit == CTL_OK, qPrintable(Why(set)));
        QVERIFY2(set.strOut.contains("\\x1B[2J\\xC2\\x9B.dia3qm"), qPrintable(set.strOut));
        QVERIFY2(RawControl(set.strOut).isEmpty(), qPrintable(RawControl(set.strOut)));
        for (const Refusal& r : refusals) {
            const CtlRun run = RunCtl(r.args);
            QVERIFY2(run.nExit != CTL_OK, qPrintable(Why(run)));
            QVERIFY2(run.strErr.contains(r.said), qPrintable(r.said + "\n" + run.strErr));
            QVERIFY2(RawControl(run.strErr).isEmpty(), qPrintable(RawControl(run.strErr)));
        }
    }

    void show() {
        CtlRun r = RunCtl({"file", "show", File("all.dat3qm"), "--json"});
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));
        QJsonObject o = Json(r);
        QCOMPARE(o["kind"].toString(), QString("all-programs"));
        const QJsonArray programs = o["programs"].toArray();
        QCOMPARE(programs.size(), PROGRAM_COUNT);
        for (int p : {1, 7, 30}) {
            const QJsonObject j = programs[p - 1].toObject();
            const SimProgram want = Program(p);
            QCOMPARE(j["program"].toInt(), p);
            QCOMPARE(j["name"].toString(), QString("Room%1").arg(p));
            for (int ch = 0; ch < 2; ++ch) {
                const QJsonObject c = j["channels"].toArray()[ch].toObject();
                QCOMPARE(c["afc"].toInt(), int(want.ch[ch].wAfc));
                QCOMPARE(c["aeq"].toInt(), int(want.ch[ch].wAeq));
                QCOMPARE(c["anr"].toInt(), int(want.ch[ch].wAnr));
                QVERIFY(!c.contains("afcBypass"));   // not held by this kind of file
            }
            const QJsonObject lock = j["inputLock"].toObject();
            QCOMPARE(lock["afc"].toBool(), bool(p & 1));
            QCOMPARE(lock["aeq"].toBool(), bool(p & 2));
            QCOMPARE(lock["anr"].toBool(), bool(p & 4));
            QCOMPARE(lock["password"].toBool(), p == 7);
        }
        QVERIFY(!r.strOut.contains(kPassword));

        r = RunCtl({"file", "show", File("all.dat3qm")});
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));
        QCOMPARE(r.strOut.count('\n'), PROGRAM_COUNT);
        QVERIFY2(r.strOut.contains(QRegularExpression("P07 Room7 +ch1 afc +1 anr +7 aeq +2 +ch2 afc +2 anr 12 aeq +3 +"
                                                      "input lock afc on anr on aeq on  password set\n")),
                 qPrintable(r.strOut));
        QVERIFY(!r.strOut.contains(kPassword));

        r = RunCtl({"--json", "file", "show", File("one.dia3qm")});
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));
        o = Json(r);
        QCOMPARE(o["kind"].toString(), QString("one-program"));
        const QJsonObject ch1 = o["channels"].toArray()[0].toObject(), ch2 = o["channels"].toArray()[1].toObject();
        QCOMPARE(ch1["aeq"].toInt(), 2);
        QCOMPARE(ch1["anrBypass"].toBool(), true);
        QCOMPARE(ch1["afcBypass"].toBool(), false);
        QCOMPARE(ch2["anr"].toInt(), 15);
        QCOMPARE(ch2["afcBypass"].toBool(), true);
        QCOMPARE(o["inputLock"].toObject(),
                 (QJsonObject{{"afc", true}, {"aeq", false}, {"anr", true}, {"password", true}}));
        QVERIFY(!r.strOut.contains(kPassword));
        r = RunCtl({"file", "show", File("one.dia3qm")});
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));
        QVERIFY2(r.strOut.contains(QRegularExpression("ch2 +afc +4 \\(bypass\\) anr 15 aeq +5\n")),
                 qPrintable(r.strOut));
    }

    // A file that is truncated, too long, damaged or of no known kind: status 4, a reason, and
    // nothing on stdout that could pass for the file's content.
    void showRefusesBadFiles() {
        Bytes all = AllImage();
        Bytes single = SingleImage();
        Bytes afcTooHigh = all;
        afcTooHigh[(4 * 2 + 1) * 6] = AFC_MAX + 1;   // program 5 ch2.afc
        Bytes bypassTwo = single;
        bypassTwo[6] = 2;
        Bytes swapped = single;
        swapped[18] = 1;   // the first channel block marked as channel 2
        Bytes allPlus = all;
        allPlus.push_back(0);
        const struct {
            const char* szName;
            Bytes bytes;
            const char* szWhy;
        } cases[] = {
            {"short.dat3qm", Bytes(all.begin(), all.begin() + 500), "too short"},
            {"empty.dia3qm", {}, "too short"},
            {"big.dia3qm", all, "an all-programs file (.dat3qm, 1020 bytes), not a one-program file"},
            {"long.dat3qm", allPlus, "longer than any program file"},
            {"afc.dat3qm", afcTooHigh, "program 5 ch2.afc holds 6, more than 5"},
            {"bypass.dia3qm", bypassTwo, "ch1.afc.bypass holds 2"},
            {"swapped.dia3qm", swapped, "channel block 1 is marked as channel 2"},
            {"noext", Bytes(77, 0), "no program file"},
        };
        for (const auto& c : cases) {
            Spill(File(c.szName), c.bytes);
            for (bool json : {false, true}) {
                const CtlRun r = RunCtl(QStringList{"file", "show", File(c.szName)} +
                                        (json ? QStringList{"--json"} : QStringList{}));
                QVERIFY2(r.nExit == CTL_FILE_ERROR && r.strErr.contains(c.szWhy), qPrintable(c.szName + Why(r)));
                if (json)
                    QCOMPARE(Json(r)["ok"].toBool(true), false);
                else
                    QVERIFY2(r.strOut.isEmpty(), qPrintable(Why(r)));
            }
        }
        // Without an extension the size tells the kind; a missing name points at the file meant.
        Spill(File("plain"), SingleImage());
        CtlRun r = RunCtl({"--json", "file", "show", File("plain")});
        QCOMPARE(Json(r)["kind"].toString(), QString("one-program"));
        r = RunCtl({"file", "show", File("all")});
        QVERIFY2(r.nExit == CTL_FILE_ERROR && r.strErr.contains("did you mean " + File("all.dat3qm")),
                 qPrintable(Why(r)));
        r = RunCtl({"file", "show", m_Dir.path()});
        QVERIFY2(r.nExit == CTL_FILE_ERROR && r.strErr.contains("folder"), qPrintable(Why(r)));
    }

    // set writes only the fields named; the program's own reader reads the result.
    void set() {
        const Bytes all = AllImage();
        Spill(File("edit.dat3qm"), all);
        CtlRun r = RunCtl({"file", "set", File("edit.dat3qm"), "program=8", "ch1.afc=5", "ch2.anr=0", "name=Hall2",
                           "inputlock.aeq=on"});
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));
        const Bytes edited = FileBytes(File("edit.dat3qm"));
        // Program 8: ch1 AFC at 84, ch2 ANR at 94, the name at 444.., the lock flags at 790.
        std::vector<size_t> want = {84, 94, 444, 445, 446, 447, 448, 790};
        QCOMPARE(Changed(all, edited), want);
        QCOMPARE(edited.size(), all.size());
        QCOMPARE(ProgramFiles::ReadAll(File("edit.dat3qm").toStdString()), ProgramFiles::Result::Ok);
        QCOMPARE(gProgramBank[8][0].wAfc, uint16_t(5));
        QCOMPARE(gProgramBank[8][1].wAnr, uint16_t(0));
        QCOMPARE(LoadFixedText(gProgramNames[8], PROGRAM_NAME_SIZE), std::string("Hall2"));
        QCOMPARE(gProgramNames[8][11], uint8_t(' '));
        gLockRecords[8].UnpackInput();
        QCOMPARE(gLockRecords[8].m_bInputLocked[1], 1);   // AEQ
        QCOMPARE(std::memcmp(gLockRecords[8].m_szInputPw, kPassword, 6), 0);
        QVERIFY(ProgramFiles::AllImage() == edited);   // and writes it back the same

        // The last program is one like the others: its levels at 348.., its name at 708.., its lock
        // flags at 1010.
        const Bytes before30 = FileBytes(File("edit.dat3qm"));
        r = RunCtl({"file", "set", File("edit.dat3qm"), "program=30", "ch2.aeq=5", "inputlock.aeq=off", "name=Last30"});
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));
        const std::vector<size_t> changed30 = Changed(before30, FileBytes(File("edit.dat3qm")));
        QVERIFY(!changed30.empty());
        for (const size_t at : changed30)
            QVERIFY2((at >= 348 && at < 360) || (at >= 708 && at < 720) || (at >= 1010 && at < 1020),
                     qPrintable(QString::number(at)));
        QCOMPARE(ProgramFiles::ReadAll(File("edit.dat3qm").toStdString()), ProgramFiles::Result::Ok);
        QCOMPARE(gProgramBank[30][1].wAeq, uint16_t(5));
        QCOMPARE(LoadFixedText(gProgramNames[30], PROGRAM_NAME_SIZE), std::string("Last30"));
        gLockRecords[30].UnpackInput();
        QCOMPARE(gLockRecords[30].m_bInputLocked[1], 0);   // AEQ
        const Bytes edited30 = FileBytes(File("edit.dat3qm"));

        // A locked block changes when the same command takes its lock off (program 1: AFC).
        r = RunCtl({"file", "set", File("edit.dat3qm"), "program=1", "ch2.afc=0", "inputlock.afc=off"});
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));
        want = {6, 720};
        QCOMPARE(Changed(edited30, FileBytes(File("edit.dat3qm"))), want);

        const Bytes single = SingleImage();
        Spill(File("edit.dia3qm"), single);
        r = RunCtl({"--json", "file", "set", File("edit.dia3qm"), "ch2.aeq=0", "ch1.anr.bypass=off",
                    "inputlock.anr=off", "ch1.anr=7"});
        QVERIFY2(r.nExit == CTL_OK && Json(r)["written"].toBool(), qPrintable(Why(r)));
        const Bytes edited1 = FileBytes(File("edit.dia3qm"));
        want = {4, 14, 24, 44};   // ch1 ANR, ch1 ANR bypass, ch2 AEQ, the lock flags
        QCOMPARE(Changed(single, edited1), want);
        CAudioData audio;
        QCOMPARE(ProgramFiles::ReadSingle(File("edit.dia3qm").toStdString(), audio), ProgramFiles::Result::Ok);
        QCOMPARE(audio.GetChannel(0).GetAnr(), uint16_t(7));
        QCOMPARE(audio.GetChannel(0).IsAnrBypass(), 0);
        QCOMPARE(audio.GetChannel(1).GetAeq(), uint16_t(0));
        QCOMPARE(gLockRecords[0].m_byInputItems, uint8_t(0x01));

        // Nothing to change: the file is left alone.
        r = RunCtl({"--json", "file", "set", File("edit.dia3qm"), "ch2.aeq=0"});
        QVERIFY2(r.nExit == CTL_OK && !Json(r)["written"].toBool(true), qPrintable(Why(r)));
    }

    // What set refuses: before anything is written, the file byte for byte as it was.
    void setRefusals() {
        const Bytes all = AllImage();
        const Bytes single = SingleImage();
        Spill(File("keep.dat3qm"), all);
        Spill(File("keep.dia3qm"), single);
        const struct {
            const char* szFile;
            QStringList args;
            int nExit;
            const char* szWhy;
        } cases[] = {
            {"keep.dat3qm", {"ch1.afc=1"}, CTL_USAGE, "program=N"},
            {"keep.dat3qm", {"program=0", "ch1.afc=1"}, CTL_USAGE, "1..30"},
            {"keep.dat3qm", {"program=31", "ch1.afc=1"}, CTL_USAGE, "1..30"},
            {"keep.dat3qm", {"program=2"}, CTL_USAGE, "at least one"},
            {"keep.dat3qm", {"program=2", "ch1.afc=6"}, CTL_USAGE, "0..5"},
            {"keep.dat3qm", {"program=2", "ch1.volume=1"}, CTL_USAGE, "expected"},
            {"keep.dat3qm", {"program=2", "ch1.aeq.bypass=on"}, CTL_USAGE, "no bypass"},
            {"keep.dat3qm", {"program=2", "name=ThirteenChars"}, CTL_USAGE, "at most 12"},
            {"keep.dat3qm", {"program=2", "name=Hall 1"}, CTL_USAGE, "' ' cannot be stored"},
            {"keep.dat3qm", {"program=2", "name=Salle\u00e9"}, CTL_USAGE, "cannot be stored"},
            // Digits to Unicode, but not to the processor's one-byte text: full-width, Arabic-Indic.
            {"keep.dat3qm", {"program=2", "name=Hall\uff12"}, CTL_USAGE, "cannot be stored"},
            {"keep.dat3qm", {"program=2", "name=Hall\u0663"}, CTL_USAGE, "cannot be stored"},
            {"keep.dat3qm", {"program=2", "inputlock.afc=maybe"}, CTL_USAGE, "on or off"},
            // Program 1 has AFC locked: as set does on the processor, unless unlocked with it.
            {"keep.dat3qm", {"program=1", "ch2.afc=0"}, CTL_REFUSED, "input lock forbids changing AFC"},
            {"keep.dia3qm", {"program=1", "ch1.afc=1"}, CTL_USAGE, "holds one program"},
            {"keep.dia3qm", {"name=Hall"}, CTL_USAGE, "no program name"},
            {"keep.dia3qm", {"ch2.anr=3"}, CTL_REFUSED, "input lock forbids changing ANR"},
        };
        for (const auto& c : cases) {
            const CtlRun r = RunCtl(QStringList{"file", "set", File(c.szFile)} + c.args);
            const QString line = c.args.join(' ');
            QVERIFY2(r.nExit == c.nExit && r.strErr.contains(c.szWhy), qPrintable(line + "\n" + Why(r)));
            QVERIFY2(FileBytes(File("keep.dat3qm")) == all && FileBytes(File("keep.dia3qm")) == single,
                     qPrintable(line));
        }
        // A damaged file is not edited either.
        Bytes damaged = single;
        damaged[0] = 9;
        Spill(File("damaged.dia3qm"), damaged);
        const CtlRun r = RunCtl({"file", "set", File("damaged.dia3qm"), "ch1.aeq=1"});
        QVERIFY2(r.nExit == CTL_FILE_ERROR, qPrintable(Why(r)));
        QVERIFY(FileBytes(File("damaged.dia3qm")) == damaged);
    }

    // Field by field, program by program; equal only for identical images; the password is
    // reported as differing without being shown.
    void differences() {
        const Bytes all = AllImage();
        QVERIFY(CtlImageDifferences(ECtlFileKind::All, all, all).empty());
        const struct {
            size_t nAt;
            uint8_t byValue;
            const char* szLine;
        } cases[] = {
            {(2 * 2 + 0) * 6, 4, "program 3 ch1.afc: 3 -> 4"},
            {(29 * 2 + 1) * 6 + 4, 9, "program 30 ch2.anr: 3 -> 9"},
            {360 + 6 * 12, 'X', "program 7 name: \"Room7\" -> \"Xoom7\""},
            {360 + 6 * 12 + 11, 0,
             "program 7 name.bytes: 52 6f 6f 6d 37 20 20 20 20 20 20 20 -> "
             "52 6f 6f 6d 37 20 20 20 20 20 20 00"},
            {720 + 1 * 10, 0x06, "program 2 inputlock.anr: off -> on"},
            {720 + 6 * 10 + 3, 0, "program 7 inputlock.password: set -> not set"},
            {720 + 6 * 10 + 9, 'X', "program 7 inputlock.password: set -> set (another password)"},
            {720 + 1 * 10 + 9, 'X', "program 2 inputlock.password: not set -> not set (other stored bytes)"},
            {720 + 1 * 10 + 2, 1, "program 2 inputlock.reserved: 00 00 -> 00 01"},
        };
        for (const auto& c : cases) {
            Bytes b = all;
            b[c.nAt] = c.byValue;
            const std::vector<CtlDifference> d = CtlImageDifferences(ECtlFileKind::All, all, b);
            QVERIFY2(d.size() == 1, c.szLine);
            QCOMPARE(d[0].Text(), QString(c.szLine));
        }
        Bytes single = SingleImage(), other = single;
        other[22 + 10] = 1;   // ch2 AEQ bypass
        other[2] = 5;         // ch1 AEQ
        QStringList lines;
        for (const CtlDifference& d : CtlImageDifferences(ECtlFileKind::Single, single, other))
            lines << d.Text();
        QCOMPARE(lines, (QStringList{"ch1.aeq: 2 -> 5", "ch2.aeq.bypass: off -> on"}));
    }

    // diff of two files: 0 equal, 1 different with the lines, JSON, and the refusals.
    void diffFiles() {
        Bytes b = AllImage();
        b[(2 * 2 + 0) * 6] = 4;
        Spill(File("b.dat3qm"), b);
        Spill(File("short.dat3qm"), Bytes(b.begin(), b.begin() + 1000));
        CtlRun r = RunCtl({"diff", File("all.dat3qm"), File("all.dat3qm")});
        QVERIFY2(r.nExit == CTL_OK && r.strOut == "no differences\n", qPrintable(Why(r)));
        r = RunCtl({"diff", File("all.dat3qm"), File("b.dat3qm")});
        QVERIFY2(r.nExit == 1 && r.strOut == "program 3 ch1.afc: 3 -> 4\n", qPrintable(Why(r)));
        r = RunCtl({"diff", "--json", File("all.dat3qm"), File("b.dat3qm")});
        QCOMPARE(r.nExit, 1);
        QCOMPARE(Json(r)["equal"].toBool(true), false);
        QCOMPARE(Json(r)["differences"].toArray(),
                 (QJsonArray{QJsonObject{{"program", 3}, {"field", "ch1.afc"}, {"a", 3}, {"b", 4}}}));

        // A file whose name looks like a target is given with its folder.
        QVERIFY(QDir::setCurrent(m_Dir.path()));
        Spill(File("net:x.dat3qm"), b);
        r = RunCtl({"diff", "./net:x.dat3qm", File("b.dat3qm")});
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));

        const struct {
            QStringList args;
            int nExit;
            const char* szWhy;
        } refused[] = {
            {{"diff", File("all.dat3qm"), File("one.dia3qm")}, CTL_USAGE, "cannot be compared"},
            {{"diff", File("all.dat3qm"), File("short.dat3qm")}, CTL_FILE_ERROR, "too short"},
            {{"diff", File("all.dat3qm"), "net:x.dat3qm"}, CTL_USAGE, "./net:x.dat3qm"},
            {{"diff", File("all.dat3qm")}, CTL_USAGE, "two sides"},
            {{"diff", File("all.dat3qm"), File("b.dat3qm"), "--port", "5000"}, CTL_USAGE, "--port"},
        };
        for (const auto& c : refused) {
            r = RunCtl(c.args);
            QVERIFY2(r.nExit == c.nExit && r.strErr.contains(c.szWhy), qPrintable(c.args.join(' ') + Why(r)));
            QVERIFY(!r.strOut.contains("no differences"));
        }
    }

    // diff against a processor reads it as backup (or save) does; a processor that cannot be
    // reached is an error with the link's status, never "equal".
    void diffTarget() {
        Sim s;
        QVERIFY(s.bOk);
        for (int p = 1; p <= PROGRAM_COUNT; ++p)
            s.P().SetProgram(p, Program(p));
        const QString target = "net:" + Address();

        CtlRun r = RunCtl(QStringList{"diff", File("all.dat3qm"), target} + s.Port());
        QVERIFY2(r.nExit == CTL_OK && r.strOut == "no differences\n", qPrintable(Why(r)));
        SimProgram changed = Program(12);
        changed.ch[1].wAeq = static_cast<uint16_t>((changed.ch[1].wAeq + 1) % 6);
        s.P().SetProgram(12, changed);
        r = RunCtl(QStringList{"diff", target, File("all.dat3qm"), "--json"} + s.Port());
        QCOMPARE(r.nExit, 1);
        QCOMPARE(Json(r)["differences"].toArray(), (QJsonArray{QJsonObject{{"program", 12},
                                                                           {"field", "ch2.aeq"},
                                                                           {"a", int(changed.ch[1].wAeq)},
                                                                           {"b", int(Program(12).ch[1].wAeq)}}}));

        // Two processors are read side by side (here the same one twice).
        r = RunCtl(QStringList{"diff", target, target} + s.Port());
        QVERIFY2(r.nExit == CTL_OK && r.strOut == "no differences\n", qPrintable(Why(r)));

        // A one-program file is compared with the working program.
        r = RunCtl(QStringList{"--link", target} + s.Port() + QStringList{"save", File("working.dia3qm")});
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));
        r = RunCtl(QStringList{"diff", File("working.dia3qm"), target} + s.Port());
        QVERIFY2(r.nExit == CTL_OK, qPrintable(Why(r)));
        SimLevels ch0 = s.P().Channel(0);
        ch0.wAnr = ch0.wAnr == 9 ? uint16_t(8) : uint16_t(9);
        s.P().SetChannel(0, ch0);
        r = RunCtl(QStringList{"diff", File("working.dia3qm"), target} + s.Port());
        QVERIFY2(r.nExit == 1 && r.strOut.contains(QString("ch1.anr: ")), qPrintable(Why(r)));

        // Interrupted while reading: ends at once, 130, its temporary folder gone.
        {
            QTemporaryDir tmp;
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("TMPDIR", tmp.path());
            UseTestClock(&env);
            p.setProcessEnvironment(env);
            p.start(QM3CTL_PATH, QStringList{"diff", File("all.dat3qm"), target} + s.Port());
            QVERIFY(p.waitForStarted());
            QTRY_VERIFY_WITH_TIMEOUT(!QDir(tmp.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty(), 10000);
            ::kill(static_cast<pid_t>(p.processId()), SIGINT);
            QEventLoop loop;   // serves the simulator meanwhile
            QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            if (p.state() != QProcess::NotRunning)
                loop.exec();
            QVERIFY2(p.state() == QProcess::NotRunning, "not ended by SIGINT");
            QCOMPARE(p.exitCode(), 130);
            QVERIFY(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        }

        // Down: a port nobody listens on.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress(Address())));
        const QString port = QString::number(closed.serverPort());
        closed.close();
        for (bool json : {false, true}) {
            r = RunCtl(QStringList{"diff", File("all.dat3qm"), target, "--port", port} +
                       (json ? QStringList{"--json"} : QStringList{}));
            QVERIFY2(r.nExit == CTL_LINK_FAILED && r.strErr.contains(target), qPrintable(Why(r)));
            QVERIFY(!r.strOut.contains("no differences"));
            if (json)
                QCOMPARE(Json(r)["ok"].toBool(true), false);
        }
    }
};

QTEST_GUILESS_MAIN(TestCtlFile)
#include "tst_ctlfile.moc"
