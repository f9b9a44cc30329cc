// qm3ctl decode, run as a process: the communication log's saved text, raw hex in its spellings,
// garbage between frames and text that is not hex, in words and as JSON, with the exit status.

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <sys/resource.h>

#include "app/commlog.h"
#include "app/commlogmeaning.h"
#include "cli/ctldecode.h"
#include "protocol/audiodata.h"
#include "protocol/tables.h"
#include "resources/apptexts.h"
#include "resources/texts.h"
#include "tests/common/testframe.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct SRun {
    int nExit = -1;
    QString strOut;
};

SRun Decode(const QStringList& args, const QByteArray& stdinText) {
    QProcess p;
    p.start(QM3CTL_PATH, QStringList{"decode"} + args);
    p.write(stdinText);
    p.closeWriteChannel();
    SRun r;
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.nExit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.strOut = QString::fromUtf8(p.readAllStandardOutput());
    return r;
}

Bytes FrameBytes(const CSendData* p) { return Bytes(p->GetData(), p->GetData() + p->GetLength()); }

QString Hex(const Bytes& b, const char* sep = " ") {
    QStringList parts;
    for (uint8_t v : b)
        parts << QString::asprintf("%02X", v);
    return parts.join(sep);
}

QByteArray LogLine(int nMs, bool bOut, const Bytes& f, bool bIntact = true) {
    return FormatCommLogLine(nMs, bOut, LINK_NETWORK, f.data(), static_cast<int>(f.size()), bIntact).toUtf8() + '\n';
}

// RunCtlDecode in this process, from memory to memory: the statuses of its --json lines.
QStringList DecodedStatuses(const QByteArray& text) {
    QByteArray input = text;
    FILE* pIn = fmemopen(input.data(), static_cast<size_t>(input.size()), "r");
    char* pOutText = nullptr;
    size_t nOut = 0;
    FILE* pOut = open_memstream(&pOutText, &nOut);
    RunCtlDecode({}, true, pIn, pOut);
    std::fclose(pIn);
    std::fclose(pOut);
    QStringList statuses;
    for (const QByteArray& line : QByteArray(pOutText, static_cast<qsizetype>(nOut)).split('\n'))
        if (!line.isEmpty())
            statuses << QJsonDocument::fromJson(line).object()["status"].toString();
    std::free(pOutText);
    return statuses;
}

void SetLanguage(int nLanguage) {
    AddProgramTexts();
    FillTextTables(nLanguage);
}

}   // namespace

class TestCliDecode : public QObject {
    Q_OBJECT

private slots:
    void decode_data();
    void decode();
    void json();
    void logRoundTripKeepsTheStatus();
    void longLineTakesLinearTime();
};

void TestCliDecode::decode_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("exit");

    CAudioData audio;
    gLinkType = LINK_NETWORK;
    const Bytes poll = FrameBytes(audio.MakeSysRealtime().get());
    const Bytes meters = ReplyTo(poll.data(), {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0});
    const uint8_t block[10] = {0x03, 0, 0, 1, 'h', 'u', 'n', 't', 'e', 'r'};
    gLockRecords[0].SetBlock(LOCK_INPUT, block);
    const Bytes lock = FrameBytes(audio.MakeSysLockBlock(OP_WRITE, 0, LOCK_INPUT).get());
    Bytes corrupt = meters;
    corrupt[corrupt.size() - 2] ^= 0x40;
    const QString meterWords =
        "reply realtime block, device 1: ch0_meter1=1 ch0_meter2=2 ch0_meter3=3 ch0_meter4=4 "
        "ch1_meter1=5 ch1_meter2=6 ch1_meter3=7 ch1_meter4=8";

    // The log's own lines, as "save as text" and --verbose write them: the password is "**" there.
    const QByteArray log = LogLine(45296789, true, poll) + LogLine(45296801, false, meters) +
                           LogLine(45296900, true, lock) + LogLine(45297000, false, corrupt, false);
    QVERIFY(log.contains("** ** ** ** ** ** **"));
    QTest::newRow("saved log") << QStringList{} << log
                               << "12:34:56.789  PC>DEV  TCP    read realtime block, device 1\n"
                                  "12:34:56.801  DEV>PC  TCP    " +
                                      meterWords +
                                      "\n"
                                      "12:34:56.900  PC>DEV  TCP    write lock block, program 0, input lock, device 1: "
                                      "lock_items=0x03 (AFC AEQ) password_set=1 (yes) password=******\n"
                                      "12:34:57.000  DEV>PC  TCP    bad check: " +
                                      meterWords + "\n"
                               << 5;
    QTest::newRow("hex arguments with spaces")
        << Hex(poll).split(' ') << QByteArray() << "read realtime block, device 1\n"
        << 0;
    QTest::newRow("hex without spaces, lower case, two frames")
        << QStringList{} << (Hex(poll, "") + Hex(meters, "")).toLower().toUtf8() + "\n"
        << "read realtime block, device 1\n" + meterWords + "\n"
        << 0;
    QTest::newRow("a frame split over two lines") << QStringList{}
                                                  << (Hex(Bytes(meters.begin(), meters.begin() + 11)) + "\n" +
                                                      Hex(Bytes(meters.begin() + 11, meters.end())) + "\n")
                                                         .toUtf8()
                                                  << meterWords + "\n"
                                                  << 0;
    QTest::newRow("garbage between frames, a cut frame at the end")
        << QStringList{} << ("00 11 " + Hex(poll) + " EE " + Hex(Bytes(poll.begin(), poll.begin() + 19))).toUtf8()
        << "bad start: not a frame, 2 bytes\nread realtime block, device 1\nbad start: not a frame, 1 bytes\n"
           "length beyond the bytes: read realtime block, device 1, 19 of 20 bytes\n"
        << 5;
    QTest::newRow("not hex") << QStringList{} << QByteArray("hello there\n" + Hex(poll).toUtf8() + "\n")
                             << "not hex: hello there\nread realtime block, device 1\n"
                             << 5;
    QTest::newRow("CRLF line ends, the last line without one")
        << QStringList{} << (Hex(poll) + "\r\n" + Hex(poll, "")).toUtf8()
        << "read realtime block, device 1\nread realtime block, device 1\n"
        << 0;
    QTest::newRow("non-breaking spaces between the bytes") << QStringList{} << Hex(poll, "\u00A0").toUtf8() + "\n"
                                                           << "read realtime block, device 1\n"
                                                           << 0;
    QTest::newRow("a control byte in text that is not hex")
        << QStringList{} << QByteArray("5A 5A \x1B[2J\n") << "not hex: 5A 5A \\x1B[2J\n"
        << 5;
    QTest::newRow("nothing") << QStringList{} << QByteArray("\n\n") << QString() << 1;
}

void TestCliDecode::decode() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(QString, expected);
    QFETCH(int, exit);
    const SRun r = Decode(args, input);
    QCOMPARE(r.strOut, expected);
    QCOMPARE(r.nExit, exit);
    QVERIFY2(!r.strOut.contains("hunter"), qPrintable(r.strOut));
}

void TestCliDecode::json() {
    // One object a line, the fields by name with numbers as numbers, the password masked in the
    // bytes too, even when the input had it in clear.
    CAudioData audio;
    const uint8_t block[10] = {0x01, 0, 0, 1, 'h', 'u', 'n', 't', 'e', 'r'};
    gLockRecords[3].SetBlock(LOCK_INPUT, block);
    const Bytes lock = FrameBytes(audio.MakeSysLockBlock(OP_WRITE, 3, LOCK_INPUT).get());
    audio.GetChannel(1).SetAnr(9);
    const Bytes levels = FrameBytes(audio.MakeChannelWrite(1).get());
    const SRun r = Decode({"--json"}, (Hex(lock) + "\n" + Hex(levels) + "\n").toUtf8());
    QCOMPARE(r.nExit, 0);
    const QStringList lines = r.strOut.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    const QJsonObject a = QJsonDocument::fromJson(lines[0].toUtf8()).object();
    QCOMPARE(a["kind"].toString(), QString("SYS_LOCK_BLOCK"));
    QCOMPARE(a["program"].toInt(), 3);
    QCOMPARE(a["lock_part"].toInt(), 0);
    QCOMPARE(a["fields"].toObject()["password"].toString(), QString("******"));
    QVERIFY2(a["bytes"].toString().endsWith("01 ** ** ** ** ** ** ** CC"), qPrintable(a["bytes"].toString()));
    QVERIFY(!r.strOut.contains("68 75 6E"));   // "hun"
    const QJsonObject b = QJsonDocument::fromJson(lines[1].toUtf8()).object();
    QCOMPARE(b["kind"].toString(), QString("CH_PARAM_WRITE"));
    QCOMPARE(b["direction"].toString(), QString("request"));
    QCOMPARE(b["channel"].toInt(), 1);
    QCOMPARE(b["fields"].toObject()["anr"].toInt(), 9);
    QCOMPARE(b["status"].toString(), QString("ok"));
}

// What the link found wrong stays wrong on the way back: the --verbose line (which names a bad
// end mark as such) and the saved text, in both languages, decode to the status the log gave
// the frame. A lock block's check byte is blanked in the log, so only the words beside the
// bytes can still say it was wrong.
void TestCliDecode::logRoundTripKeepsTheStatus() {
    struct SCase {
        const char* pszName;
        bool bOut;
        Bytes frame;
        bool bIntact;
        const char* pszStatus;   // as decode --json says it
        const char* pszLabel;    // beside the kind in the --verbose line, "" when intact
    };
    const Bytes poll = TestFrame({OP_READ, GROUP_SYSTEM, CODE_SYS_REALTIME});
    const Bytes meters = ReplyTo(poll.data(), Bytes(16, 7));
    const Bytes lockRead = TestFrame({OP_READ, GROUP_SYSTEM, CODE_SYS_LOCK_BLOCK, 4, LOCK_INPUT});
    const Bytes lock = ReplyTo(lockRead.data(), {0x03, 0, 0, 1, 'h', 'u', 'n', 't', 'e', 'r'});
    auto damaged = [](Bytes f, size_t nFromEnd, uint8_t byXor) {
        f[f.size() - nFromEnd] ^= byXor;
        return f;
    };
    const std::vector<SCase> cases = {
        {"sound reply", false, meters, true, "ok", ""},
        {"check wrong", false, damaged(meters, 2, 0x40), false, "bad check", "(bad check)"},
        {"end wrong", false, damaged(meters, 1, 0x01), false, "bad end", "(bad end)"},
        {"end and check wrong", false, damaged(damaged(meters, 1, 0x01), 2, 0x40), false, "bad end", "(bad end)"},
        {"lock block sent", true, lockRead, true, "ok", ""},
        {"lock block, sound", false, lock, true, "ok", ""},
        {"lock block, check wrong", false, damaged(lock, 2, 0x10), false, "bad check", "(bad check)"},
        {"lock block, end wrong", false, damaged(lock, 1, 0x10), false, "bad end", "(bad end)"},
        {"unknown kind", false, TestFrame({OP_REPLY_DATA, 0x77, 0x01}), true, "unknown kind", ""},
    };
    QStringList expected;
    for (const SCase& c : cases)
        expected << c.pszStatus;
    for (const int nLanguage : {LANG_ENGLISH, LANG_CHINESE}) {
        SetLanguage(nLanguage);
        const QString language = nLanguage == LANG_ENGLISH ? "English" : "Chinese";
        char* pEcho = nullptr;
        size_t nEcho = 0;
        FILE* pEchoFile = open_memstream(&pEcho, &nEcho);
        CCommLog log;
        log.SetEcho(pEchoFile);
        for (const SCase& c : cases)
            log.OnFrame(c.bOut, LINK_NETWORK, c.frame.data(), static_cast<int>(c.frame.size()), c.bIntact);
        std::fclose(pEchoFile);
        const QByteArray verbose(pEcho, static_cast<qsizetype>(nEcho));
        std::free(pEcho);
        QByteArray saved;
        for (const SCommLogFrame& frame : log.FramesAfter(0, nullptr))
            saved += CommLogTextLine(frame).toUtf8() + '\n';
        QVERIFY2(!verbose.contains("68 75 6E") && !saved.contains("68 75 6E"), "the password in the log");

        const QList<QByteArray> verboseLines = verbose.split('\n');
        for (size_t i = 0; i < cases.size(); ++i) {
            const QByteArray& line = verboseLines[static_cast<qsizetype>(i)];
            const bool bLabelled = line.contains("(bad check)") || line.contains("(bad end)");
            QVERIFY2(*cases[i].pszLabel ? line.contains(cases[i].pszLabel) : !bLabelled,
                     qPrintable(QString("%1: %2").arg(cases[i].pszName, QString::fromUtf8(line))));
        }
        QCOMPARE(DecodedStatuses(verbose), expected);
        const QStringList fromSaved = DecodedStatuses(saved);
        for (qsizetype i = 0; i < expected.size() && i < fromSaved.size(); ++i)
            QVERIFY2(fromSaved[i] == expected[i],
                     qPrintable(QString("%1 saved text, %2: %3 instead of %4\n%5")
                                    .arg(language, cases[static_cast<size_t>(i)].pszName, fromSaved[i], expected[i],
                                         QString::fromUtf8(saved.split('\n')[i]))));
        QCOMPARE(fromSaved.size(), expected.size());
    }
    SetLanguage(LANG_ENGLISH);
}

// One line of a hundred thousand frames and more (a capture pasted whole): every frame decoded,
// in time linear in the line's length. The processor time of the run is compared between a line
// and one four times as long: about 4 when linear, 11 and more when each frame costs the rest of
// the line (the whole line moved for each frame taken). Processor time, the best of two runs,
// so that a busy machine does not decide.
void TestCliDecode::longLineTakesLinearTime() {
    const QByteArray frame = "5A 5A 5A CC A2 01 00 00 00 01 00 00 D0 00 00 00 00 00 BE CC ";
    const auto cpuSeconds = [&](int nFrames) {
        const QByteArray line = frame.repeated(nFrames) + "\n";
        double best = 1e9;
        for (int run = 0; run < 2; ++run) {
            rusage before{}, after{};
            getrusage(RUSAGE_CHILDREN, &before);
            const SRun r = Decode({}, line);
            getrusage(RUSAGE_CHILDREN, &after);
            if (r.nExit != 0 || r.strOut.count('\n') != nFrames)
                return -1.0;
            const auto seconds = [](const rusage& u) {
                return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                       static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
            };
            best = std::min(best, seconds(after) - seconds(before));
        }
        return best;
    };
    const int frames = static_cast<int>(1024 * 1024 / frame.size());   // 1 MB
    const double small = cpuSeconds(frames);
    const double large = cpuSeconds(4 * frames);
    QVERIFY2(small > 0 && large > 0, "a frame was lost, or the decoder failed or took over 30 s");
    QVERIFY2(large < 7 * small, qPrintable(QString("1 MB: %1 s, 4 MB: %2 s").arg(small).arg(large)));
}

QTEST_GUILESS_MAIN(TestCliDecode)
#include "tst_cli_decode.moc"
