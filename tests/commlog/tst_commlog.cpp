// The communication log: bounded, every frame in order with its reply, passwords masked as in
// the trace lines, and its window (Ctrl+L, pause, clear, save) over the real main window against
// the simulated processor: each line's meaning in both languages, the filter, the detail pane,
// and the saved text read back.

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstdio>

#include "app/commlog.h"
#include "app/commlogmeaning.h"
#include "app/sendroutine.h"
#include "cli/ctldecode.h"
#include "protocol/catalogue.h"
#include "protocol/command.h"
#include "protocol/decoder.h"
#include "protocol/frame.h"
#include "protocol/sequences.h"
#include "resources/apptexts.h"
#include "resources/texts.h"
#include "tests/common/fifowatchdog.h"
#include "tests/window/windowtestsupport.h"
#include "window/commlogdlg.h"

namespace {
// The direction and kind columns of a log line ("PC>DEV SYS_STATUS read").
QString DirectionAndKind(const QString& line) {
    static const QRegularExpression re("^\\S+  (\\S+)  \\S+\\s+(.*?)\\s{2,}");
    const QRegularExpressionMatch m = re.match(line);
    return m.hasMatch() ? m.captured(1) + " " + m.captured(2) : QString();
}

// What the window would save for every line the log holds.
QString SavedText(const CCommLog& log) {
    QStringList lines;
    for (const SCommLogFrame& frame : log.FramesAfter(0, nullptr))
        lines << CommLogTextLine(frame);
    return lines.join('\n');
}

using Bytes = std::vector<uint8_t>;

// A frame from device 1 over TCP, as the engine writes or receives it.
Bytes Frame(uint8_t byOp, uint8_t byGroup, uint8_t byCode, Bytes payload = {}, uint16_t wIndex = 0, uint8_t bySub = 0) {
    FrameHeader h;
    h.byOp = byOp;
    h.nLinkType = LINK_NETWORK;
    h.wIndex = wIndex;
    h.byGroup = byGroup;
    h.byCode = byCode;
    h.bySub = bySub;
    h.wLength = static_cast<uint16_t>(payload.size());
    Bytes out(payload.size() + FRAME_OVERHEAD);
    out.resize(static_cast<size_t>(ComposeFrame(out.data(), h, payload.data(), static_cast<int>(payload.size()))));
    return out;
}

void Record(CCommLog& log, bool bOut, const Bytes& frame, bool bIntact = true) {
    log.OnFrame(bOut, LINK_NETWORK, frame.data(), static_cast<int>(frame.size()), bIntact);
}

void SetLanguage(int nLanguage) {
    AddProgramTexts();
    FillTextTables(nLanguage);
    gLanguage = nLanguage;
}

// A payload of the size the catalogue gives the kind, each word 1 (within every range).
Bytes Payload(uint8_t byGroup, uint8_t byCode, uint8_t byOp) {
    const SCatalogueEntry* e = FindEntry(byGroup, byCode);
    Bytes payload(e ? static_cast<size_t>(LayoutFor(*e, byOp).Size()) : 0);
    for (size_t b = 0; b < payload.size(); b += 2)
        payload[b] = 1;
    return payload;
}

// The engine as the program runs it on a network link: SendTick writes the head of the queue
// (the log records it), replies come in as the link reads them.
struct SEngine {
    CCommand command;
    SendHooks hooks;
    int nLink;
    explicit SEngine(int nLinkType = LINK_NETWORK) : nLink(nLinkType) {
        gLinkType = nLinkType;
        hooks.write = [](const uint8_t*, int) {};
    }
    void Queue(const Bytes& request) {
        command.AddSendData(CSendData::FromBytes(request.data(), static_cast<int>(request.size())));
    }
    TickResult Tick() { return SendTick(command, nLink, 0, hooks); }
    void Receive(const Bytes& bytes) { command.OnNetReceive(bytes.data(), static_cast<int>(bytes.size())); }
};

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The rows of the log window as a screen reader reads them (the pair column included).
QStringList ReadRows(CCommLogDlg& dlg) {
    QWidget* view = dlg.findChild<QWidget*>(QString::number(IDC_LOG_TEXT));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(view);
    QStringList rows;
    for (int i = 0; list && i < list->childCount(); ++i)
        rows << list->child(i)->text(QAccessible::Name);
    return rows;
}

// The meaning part of a window or saved line: between the log's columns and the last " | "
// (a program name may hold one).
QString MeaningOf(const QString& line) {
    const QString rest = line.mid(COMM_LOG_PREFIX_WIDTH + 2);
    return rest.left(rest.lastIndexOf("  |  "));
}

// The hex at the end of a saved line back to bytes, "**" marked as unknown.
void BytesOf(const QString& line, Bytes* pBytes, Bytes* pMasked) {
    pBytes->clear();
    pMasked->clear();
    for (const QString& hex : line.mid(line.lastIndexOf("  |  ") + 5).split(' ', Qt::SkipEmptyParts)) {
        pBytes->push_back(hex == "**" ? uint8_t(0) : static_cast<uint8_t>(hex.toUInt(nullptr, 16)));
        pMasked->push_back(uint8_t(hex == "**" ? 1 : 0));
    }
}
}   // namespace

class TestCommLog : public QObject {
    Q_OBJECT

private slots:
    void init() {
        ResetProcessState();
        SetLanguage(LANG_ENGLISH);
    }
    void cleanup() { SetLanguage(LANG_ENGLISH); }

    // Every kind of the catalogue in each direction it travels: in English the meaning is the
    // decoder's own sentence (qm3ctl decode and the dissector say the same), also for a lock
    // block whose password the log blanked; in Chinese none of the English words is left.
    // Frames the link found broken, and kinds the catalogue lacks, say so first.
    void meaningOfEveryKindInBothLanguages() {
        size_t nCount = 0;
        const SCatalogueEntry* pEntries = CatalogueEntries(&nCount);
        QVERIFY(nCount > 0);
        for (size_t i = 0; i < nCount; ++i) {
            const SCatalogueEntry& e = pEntries[i];
            std::vector<uint8_t> ops;
            if (e.bRead)
                ops.push_back(OP_READ);
            if (e.bWrite)
                ops.push_back(OP_WRITE);
            ops.push_back(OP_REPLY_DATA);
            ops.push_back(OP_ACK_51);
            for (uint8_t byOp : ops) {
                Bytes payload(static_cast<size_t>(LayoutFor(e, byOp).Size()));
                for (size_t b = 0; b < payload.size(); b += 2)
                    payload[b] = static_cast<uint8_t>(1 + b % 3);   // words 1..3: within every range
                const uint8_t byCode = e.bCodeIsChannel ? 1 : e.byCode;
                const Bytes frame =
                    Frame(byOp, e.byGroup, byCode, payload, uint16_t(e.index == IndexUse::Program ? 7 : 0),
                          uint8_t(e.sub == SubUse::LockPart ? 1 : 0));
                CCommLog log;
                Record(log, byOp == OP_READ || byOp == OP_WRITE, frame);
                const SCommLogFrame logged = log.FramesAfter(0, nullptr).at(0);
                const QString what = QString("%1 op %2").arg(e.pszKind).arg(int(byOp), 2, 16);
                SetLanguage(LANG_ENGLISH);
                const SDecodedFrame d = DecodeFrame(frame.data(), frame.size());
                QVERIFY2(d.Ok(), qPrintable(what));
                const QString english = CommLogMeaning(logged, DecodeCommLogFrame(logged));
                QCOMPARE(english, QString::fromStdString(d.summary));
                SetLanguage(LANG_CHINESE);
                const QString chinese = CommLogMeaning(logged, DecodeCommLogFrame(logged));
                QVERIFY2(!chinese.contains(QString::fromLatin1(e.pszBlock)), qPrintable(what + ": " + chinese));
                QVERIFY2(!chinese.contains(QString::fromLatin1(d.pszOp) + " "), qPrintable(what + ": " + chinese));
                QVERIFY2(!chinese.contains("device"), qPrintable(what + ": " + chinese));
            }
        }

        struct SCase {
            const char* name;
            Bytes frame;
            bool bIntact;
            const char* english;
            const char* chinese;
        };
        Bytes badEnd = Frame(OP_REPLY_DATA, GROUP_SYSTEM, CODE_SYS_STATUS, Bytes(8, 0));
        badEnd.back() = 0x00;
        Bytes lockReply =
            Frame(OP_REPLY_DATA, GROUP_SYSTEM, CODE_SYS_LOCK_BLOCK, {1, 0, 0, 0, 'Q', 'z', '7', '#', 'x', '9'});
        const SCase cases[] = {
            {"bad check", Frame(OP_REPLY_DATA, GROUP_SYSTEM, CODE_SYS_REALTIME, Bytes(16, 0)), false,
             "bad check: reply realtime block, device 1", "校验错误：回复实时数据块，设备 1"},
            {"bad end", badEnd, false, "bad end: reply status, device 1", "结束标志错误：回复状态，设备 1"},
            {"unknown kind", Frame(OP_READ, 0x77, 0x05), true, "unknown kind: read group 0x77 code 0x05, device 1",
             "未知类型：读取group 0x77 code 0x05，设备 1"},
            // The check byte went with the password: the link's verdict is what is left of it.
            {"lock reply the link found broken", lockReply, false, "bad check: reply lock block, program 0, input lock",
             "校验错误：回复锁定块，程序 0，输入锁定"},
        };
        for (const SCase& c : cases) {
            CCommLog log;
            Record(log, false, c.frame, c.bIntact);
            const SCommLogFrame logged = log.FramesAfter(0, nullptr).at(0);
            QVERIFY2(ClassifyCommLogFrame(logged).bError, c.name);
            SetLanguage(LANG_ENGLISH);
            const QString english = CommLogMeaning(logged, DecodeCommLogFrame(logged));
            QVERIFY2(english.startsWith(c.english), qPrintable(english));
            QVERIFY2(!english.contains("Qz7") && !english.contains("51 7A"), qPrintable(english));
            SetLanguage(LANG_CHINESE);
            const QString chinese = CommLogMeaning(logged, DecodeCommLogFrame(logged));
            QVERIFY2(chinese.startsWith(QString::fromUtf8(c.chinese)), qPrintable(chinese));
        }
    }

    // The filter through the window: polls and their replies hidden at first (a broken poll
    // reply is not), shown on Alt+P; one kind (its requests and replies, polls included when
    // that kind is the poll); only faulty frames on Alt+E. Hidden polls that keep coming draw
    // nothing. The choice outlives hiding the window.
    void filterPollsKindAndErrors() {
        CCommLog log;
        const Bytes pollRead = Frame(OP_READ, GROUP_SYSTEM, CODE_SYS_REALTIME);
        const Bytes pollReply = Frame(OP_REPLY_DATA, GROUP_SYSTEM, CODE_SYS_REALTIME, Bytes(16, 0));
        Record(log, true, pollRead);
        Record(log, false, pollReply);
        Record(log, true, Frame(OP_READ, GROUP_SYSTEM, CODE_SYS_STATUS));
        Record(log, false, Frame(OP_REPLY_DATA, GROUP_SYSTEM, CODE_SYS_STATUS, Bytes(8, 0)));
        Record(log, true, pollRead);
        Record(log, false, pollReply, false);
        Record(log, true, Frame(OP_WRITE, GROUP_CH_WRITE, 0, {3, 0, 2, 0, 5, 0, 0, 0}));
        Record(log, false, Frame(OP_ACK_51, GROUP_CH_WRITE, 0));
        CCommLogDlg dlg(log);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        auto meanings = [&dlg] {
            QStringList out;
            for (const QString& line : dlg.Text().split('\n', Qt::SkipEmptyParts))
                out << MeaningOf(line).trimmed();
            return out;
        };
        const QStringList notPolls = {"read status, device 1",
                                      "reply status, device 1: word1=0 word2=0 word3=0 word4=0",
                                      "bad check: reply realtime block, device 1",
                                      "write channel parameters, channel 0, program 0, device 1: afc=3 aeq=2 anr=5",
                                      "ack channel parameters, channel 0, program 0, device 1"};
        auto* hidePolls = Find<QCheckBox>(&dlg, IDC_LOG_HIDE_POLLS);
        QVERIFY(hidePolls->isChecked());
        QCOMPARE(meanings().size(), notPolls.size());
        for (int i = 0; i < notPolls.size(); ++i)
            QVERIFY2(meanings()[i].startsWith(notPolls[i]), qPrintable(meanings()[i]));

        // A mnemonic clicks its box a moment later, as a mouse would.
        QTest::keyClick(&dlg, Qt::Key_P, Qt::AltModifier);
        QTRY_VERIFY(!hidePolls->isChecked());
        QCOMPARE(meanings().size(), 8);
        QCOMPARE(dlg.Text(), SavedText(log));

        // One kind: the polls' own, shown whole whatever the poll box says.
        QTest::keyClick(&dlg, Qt::Key_K, Qt::AltModifier);
        auto* kind = Find<QComboBox>(&dlg, IDC_LOG_KIND);
        QVERIFY(kind->hasFocus());
        hidePolls->setChecked(true);
        kind->setCurrentIndex(kind->findText("SYS_REALTIME"));
        QVERIFY(!hidePolls->isEnabled());
        QCOMPARE(meanings().size(), 4);
        kind->setCurrentIndex(kind->findText("SYS_STATUS"));
        QCOMPARE(meanings(), notPolls.mid(0, 2));

        kind->setCurrentIndex(0);
        QVERIFY(hidePolls->isEnabled());
        QTest::keyClick(&dlg, Qt::Key_E, Qt::AltModifier);
        QTRY_VERIFY(Find<QCheckBox>(&dlg, IDC_LOG_ERRORS_ONLY)->isChecked());
        QCOMPARE(meanings().size(), 1);
        QVERIFY2(meanings()[0].startsWith(notPolls[2]), qPrintable(meanings()[0]));
        QTest::keyClick(&dlg, Qt::Key_E, Qt::AltModifier);
        QTRY_VERIFY(!Find<QCheckBox>(&dlg, IDC_LOG_ERRORS_ONLY)->isChecked());

        // Polls hidden and coming in batches: the rows are not drawn again.
        auto* view = qobject_cast<QAbstractScrollArea*>(dlg.findChild<QWidget*>(QString::number(IDC_LOG_TEXT)));
        QVERIFY(view);
        struct CPaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* pEvent) override {
                paints += pEvent->type() == QEvent::Paint ? 1 : 0;
                return false;
            }
        } rowPaints;
        QTest::qWait(50);
        view->viewport()->installEventFilter(&rowPaints);
        for (int i = 0; i < 10; ++i) {
            Record(log, true, pollRead);
            Record(log, false, pollReply);
        }
        QTest::qWait(3 * COMM_LOG_BATCH_MS);
        QCOMPARE(rowPaints.paints, 0);
        QCOMPARE(meanings().size(), notPolls.size());

        dlg.hide();
        dlg.show();
        QVERIFY(hidePolls->isChecked());
        QCOMPARE(meanings().size(), notPolls.size());
    }

    // Through the engine as it runs: noise in front of a reply, a second reply in one read (a
    // lock block, whose password must not show), a damaged answer and its resend, a request
    // given up after its resends and its late answer, a header longer than any frame. Each has
    // its line; each reply is paired with its request (the engine's rule) and says its latency,
    // the late one says it answers nothing; in Chinese the marks and the detail's labels too.
    void engineLinesPairsAndMarks() {
        CCommLog log;
        log.Install();
        SEngine engine;
        auto request = [](uint8_t byGroup, uint8_t byCode, uint16_t wIndex = 0) {
            return Frame(OP_READ, byGroup, byCode, {}, wIndex);
        };
        auto reply = [](uint8_t byGroup, uint8_t byCode, uint16_t wIndex = 0) {
            return Frame(OP_REPLY_DATA, byGroup, byCode, Payload(byGroup, byCode, OP_REPLY_DATA), wIndex);
        };
        // Noise in front of the reply.
        engine.Queue(request(GROUP_SYSTEM, CODE_SYS_STATUS));
        QCOMPARE(engine.Tick(), TickResult::Written);
        QTest::qWait(20);
        engine.Receive(Cat({0xEE, 0xEE, 0x00}, reply(GROUP_SYSTEM, CODE_SYS_STATUS)));
        // A second reply behind the answer, in the same read: a lock block with a password.
        engine.Queue(request(GROUP_SYSTEM, CODE_SYS_DEVICE_ID));
        engine.Tick();
        Bytes lock =
            Frame(OP_REPLY_DATA, GROUP_SYSTEM, CODE_SYS_LOCK_BLOCK, {1, 0, 0, 0, 'Q', 'z', '7', '#', 'x', '9'});
        engine.Receive(Cat(reply(GROUP_SYSTEM, CODE_SYS_DEVICE_ID), lock));
        // A damaged answer: written again at the next tick; the intact one answers the resend.
        engine.Queue(request(GROUP_SYSTEM, CODE_SYS_PROGRAM_NAME, 3));
        engine.Tick();
        Bytes damaged = reply(GROUP_SYSTEM, CODE_SYS_PROGRAM_NAME, 3);
        damaged[damaged.size() - 2] ^= 0x01;
        engine.Receive(damaged);
        QCOMPARE(engine.Tick(), TickResult::Written);
        // Another program's name answers nothing; its own does.
        engine.Receive(reply(GROUP_SYSTEM, CODE_SYS_PROGRAM_NAME, 4));
        engine.Receive(reply(GROUP_SYSTEM, CODE_SYS_PROGRAM_NAME, 3));
        // Nothing answers: resent, then given up; its answer comes too late.
        engine.Queue(request(GROUP_SYSTEM, CODE_SYS_BAUD_RATE));
        int nResends = 0;
        TickResult r = TickResult::Idle;
        for (int i = 0; i < 10000 && r != TickResult::GiveUp; ++i)
            nResends += (r = engine.Tick()) == TickResult::Resend ? 1 : 0;
        QCOMPARE(r, TickResult::GiveUp);
        engine.command.RemoveHeadSendData();
        engine.Receive(reply(GROUP_SYSTEM, CODE_SYS_BAUD_RATE));
        // A header that says more than any frame holds.
        Bytes huge = request(GROUP_SYSTEM, CODE_SYS_STATUS);
        huge[FRAME_OFS_LENGTH] = 0xFF;
        huge[FRAME_OFS_LENGTH + 1] = 0xFF;
        engine.Receive(huge);

        CCommLogDlg dlg(log);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QStringList saved = dlg.Text().split('\n');
        QStringList meanings;
        for (const QString& line : saved)
            meanings << MeaningOf(line).trimmed();
        QStringList want = {
            "read status, device 1",
            "stray bytes, dropped: 3 bytes",
            "reply status, device 1",
            "read device id, device 1",
            "reply device id, device 1",
            "dropped unread: reply lock block, program 0, input lock, device 1",
            "read program name, program 3, device 1",
            "bad check: reply program name, program 3, device 1",
            "resend: read program name, program 3, device 1",
            "reply program name, program 4, device 1",
            "reply program name, program 3, device 1",
            "read RS485 baud rate, device 1",
        };
        for (int i = 0; i < nResends; ++i)
            want << "resend: read RS485 baud rate, device 1";
        want << "gave up, no answer after the resends: read RS485 baud rate, device 1"
             << "reply RS485 baud rate, device 1"
             << "broken frame, dropped: ";
        QCOMPARE(nResends, 5);
        QCOMPARE(meanings.size(), want.size());
        for (int i = 0; i < want.size(); ++i)
            QVERIFY2(meanings[i].startsWith(want[i]), qPrintable(QString("%1: %2").arg(i).arg(meanings[i])));
        // The password went with the dropped bytes' frame: stars in the line, never its bytes.
        QVERIFY2(!dlg.Text().contains("51 7A 37 23 78 39") && !dlg.Text().contains("Qz7#x9"), qPrintable(saved[5]));
        QVERIFY2(saved[5].contains("** ** ** ** ** ** **"), qPrintable(saved[5]));

        // The pair column: each answered reply its latency from the (last) write of its request,
        // as the two frames' times say; the replies that answer nothing say so.
        const std::vector<SCommLogFrame> frames = log.FramesAfter(0, nullptr);
        QCOMPARE(frames.size(), size_t(want.size()));
        // Nor does the copy the log holds of them.
        QVERIFY(!frames[5].bytes.contains("Qz7#x9"));
        auto ms = [&frames](int nReply, int nRequest) {
            return frames[size_t(nReply)].nMsecsSinceEpoch - frames[size_t(nRequest)].nMsecsSinceEpoch;
        };
        const QStringList rows = ReadRows(dlg);
        QCOMPARE(rows.size(), want.size());
        const int nLate = static_cast<int>(want.size()) - 2;
        struct SPair {
            int nRow;
            QString pair;
        };
        const SPair pairs[] = {{2, QString("%1 ms").arg(ms(2, 0))},
                               {4, QString("%1 ms").arg(ms(4, 3))},
                               {9, "unmatched"},
                               {10, QString("%1 ms").arg(ms(10, 8))},
                               {nLate, "unmatched"}};
        QVERIFY(ms(2, 0) >= 20);
        for (const SPair& p : pairs) {
            const QString row = rows[p.nRow];
            QVERIFY2(row.mid(COMM_LOG_PREFIX_WIDTH + 2).startsWith(p.pair + "  "), qPrintable(row));
        }
        for (int i : {0, 1, 3, 5, 6, 7, 8})
            QVERIFY2(!rows[i].contains(" ms  ") && !rows[i].contains("unmatched"), qPrintable(rows[i]));

        // The detail pane of a reply names its request and the time; of the request, its answer.
        QWidget* view = dlg.findChild<QWidget*>(QString::number(IDC_LOG_TEXT));
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Home);
        for (int i = 0; i <= 10; ++i)
            QTest::keyClick(view, Qt::Key_Down);
        const QString requestTime = saved[8].left(12);
        QVERIFY2(dlg.DetailText().contains(QString("pair           answers the request of %1 (SYS_PROGRAM_NAME read), "
                                                   "after %2 ms")
                                               .arg(requestTime)
                                               .arg(ms(10, 8))),
                 qPrintable(dlg.DetailText()));
        for (int i = 0; i < 2; ++i)
            QTest::keyClick(view, Qt::Key_Up);
        QVERIFY2(dlg.DetailText().contains(
                     QString("pair           answered at %1, after %2 ms").arg(saved[10].left(12)).arg(ms(10, 8))),
                 qPrintable(dlg.DetailText()));
        QTest::keyClick(view, Qt::Key_Down);
        QVERIFY2(dlg.DetailText().contains("pair           answers no request in flight: discarded"),
                 qPrintable(dlg.DetailText()));

        // In Chinese: the marks, the pair column and every label of the detail pane.
        SetLanguage(LANG_CHINESE);
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(&dlg, &change);
        const QStringList zh = dlg.Text().split('\n');
        QVERIFY2(MeaningOf(zh[1]).startsWith("杂散字节，已丢弃：3 字节"), qPrintable(zh[1]));
        QVERIFY2(MeaningOf(zh[8]).startsWith("重发：读取程序名称"), qPrintable(zh[8]));
        QVERIFY2(MeaningOf(zh[nLate - 1]).startsWith("放弃，重发后仍无应答：读取RS485波特率"),
                 qPrintable(zh[nLate - 1]));
        QVERIFY2(ReadRows(dlg)[9].mid(COMM_LOG_PREFIX_WIDTH + 2).startsWith("无对应请求"),
                 qPrintable(ReadRows(dlg)[9]));
        QVERIFY2(ReadRows(dlg)[2].contains(QString("%1 毫秒").arg(ms(2, 0))), qPrintable(ReadRows(dlg)[2]));
        QTest::keyClick(view, Qt::Key_Down);
        const QString detail = dlg.DetailText();
        QVERIFY2(detail.contains(
                     QString("应答 %1 的请求（SYS_PROGRAM_NAME read），用时 %2 毫秒").arg(requestTime).arg(ms(10, 8))),
                 qPrintable(detail));
        for (const char* label : {"status", "time", "direction", "link ", "kind", "op ", "device", "index", "program ",
                                  "sub ", "link_type", "length", "bytes", "pair"})
            for (const QString& line : detail.split('\n').mid(2))
                QVERIFY2(!line.startsWith(label), qPrintable(QString(label) + " in\n" + detail));
        for (const char* label : {"状态", "时间", "方向", "链路", "类型", "操作", "设备", "字节", "配对"})
            QVERIFY2(detail.contains("\n" + QString::fromUtf8(label)),
                     qPrintable(QString(label) + " not in\n" + detail));
    }

    // qm3ctl --verbose: a frame that went, a resend too, is "= " and the decoder's words (the
    // mark rides in the kind column); a give-up and dropped bytes, which are no frame on the
    // wire, are "! ".
    void verboseEchoMarks() {
        CCommLog log;
        FILE* pEcho = std::tmpfile();
        QVERIFY(pEcho);
        log.SetEcho(pEcho);
        const Bytes read = Frame(OP_READ, GROUP_SYSTEM, CODE_SYS_STATUS);
        log.OnFrame(true, LINK_NETWORK, read.data(), static_cast<int>(read.size()), true);
        log.OnNote(EFrameNote::Resend, true, LINK_NETWORK, read.data(), static_cast<int>(read.size()));
        log.OnNote(EFrameNote::GiveUp, true, LINK_NETWORK, read.data(), static_cast<int>(read.size()));
        const Bytes noise = {0xEE};
        log.OnNote(EFrameNote::Stray, false, LINK_NETWORK, noise.data(), 1);
        std::rewind(pEcho);
        QByteArray text;
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, pEcho)) > 0;)
            text.append(buf, static_cast<qsizetype>(n));
        std::fclose(pEcho);
        const QStringList lines = QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines[0].contains("SYS_STATUS read ") && lines[0].endsWith("  = read status, device 1"),
                 qPrintable(lines[0]));
        QVERIFY2(lines[1].contains("SYS_STATUS read (resend)") && lines[1].endsWith("  = read status, device 1"),
                 qPrintable(lines[1]));
        QVERIFY2(lines[2].contains("SYS_STATUS read (gave up)") && lines[2].contains("  ! "), qPrintable(lines[2]));
        QVERIFY2(lines[3].contains("(stray bytes, dropped)") && lines[3].contains("  ! ") && !lines[3].contains(" = "),
                 qPrintable(lines[3]));
    }

    // On USB what follows the frame in its report is the report's filler, whatever the device
    // fills it with, and no line; a byte in front of the frame is noise and has its line.
    void usbReportFillerIsNoNoise() {
        struct SCase {
            const char* name;
            Bytes before;
            uint8_t byFill;
            int nStray;
        };
        const SCase cases[] = {
            {"zero filler", {}, 0x00, 0}, {"space filler", {}, 0x20, 0}, {"noise in front", {0xEE}, 0x00, 1}};
        for (const SCase& c : cases) {
            CCommLog log;
            log.Install();
            SEngine engine(LINK_USB_HID);
            engine.Queue(Frame(OP_READ, GROUP_SYSTEM, CODE_SYS_STATUS));
            engine.Tick();
            Bytes report(USB_REPORT_SIZE, c.byFill);
            report[0] = 0;   // the report number
            const Bytes frame = Cat(c.before, Frame(OP_REPLY_DATA, GROUP_SYSTEM, CODE_SYS_STATUS,
                                                    Payload(GROUP_SYSTEM, CODE_SYS_STATUS, OP_REPLY_DATA)));
            std::copy(frame.begin(), frame.end(), report.begin() + 1);
            engine.command.OnHidReceive(report.data(), USB_REPORT_SIZE);
            QVERIFY2(engine.command.GetSendDataCount() == 0, c.name);
            int nStray = 0;
            for (const SCommLogFrame& f : log.FramesAfter(0, nullptr))
                nStray += f.eNote == EFrameNote::Stray ? 1 : 0;
            QVERIFY2(nStray == c.nStray, c.name);
            QCOMPARE(log.Size(), 2 + c.nStray);
        }
    }

    // A filtered list shorter than the window draws a line that comes in at once; the detail
    // pane lets go of a line the filter now hides, and of one the log let go; a request's pane
    // says its answer when it comes.
    void shortFilteredListAndDetailPane() {
        CCommLog log(6);
        const Bytes statusRead = Frame(OP_READ, GROUP_SYSTEM, CODE_SYS_STATUS);
        const Bytes statusReply = Frame(OP_REPLY_DATA, GROUP_SYSTEM, CODE_SYS_STATUS, Bytes(8, 0));
        Record(log, true, statusRead);
        Record(log, false, statusReply, false);
        CCommLogDlg dlg(log);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        Find<QCheckBox>(&dlg, IDC_LOG_ERRORS_ONLY)->setChecked(true);
        QCOMPARE(dlg.Text().split('\n').size(), 1);
        auto* view = qobject_cast<QAbstractScrollArea*>(dlg.findChild<QWidget*>(QString::number(IDC_LOG_TEXT)));
        struct CPaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* pEvent) override {
                paints += pEvent->type() == QEvent::Paint ? 1 : 0;
                return false;
            }
        } rowPaints;
        QTest::qWait(50);
        view->viewport()->installEventFilter(&rowPaints);
        Record(log, true, statusRead);
        Record(log, false, statusReply, false);
        QTRY_COMPARE_WITH_TIMEOUT(dlg.Text().split('\n').size(), 2, 5 * COMM_LOG_BATCH_MS);
        QTRY_VERIFY_WITH_TIMEOUT(rowPaints.paints > 0, 5 * COMM_LOG_BATCH_MS);

        // The damaged reply selected, then hidden by the filter: the pane shows no line.
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Down);
        QVERIFY2(dlg.DetailText().startsWith("bad check: reply status"), qPrintable(dlg.DetailText()));
        Find<QCheckBox>(&dlg, IDC_LOG_ERRORS_ONLY)->setChecked(false);
        QVERIFY2(dlg.DetailText().startsWith("bad check: reply status"), qPrintable(dlg.DetailText()));
        auto* kind = Find<QComboBox>(&dlg, IDC_LOG_KIND);
        kind->setCurrentIndex(kind->findText("SYS_DEVICE_ID"));
        QCOMPARE(dlg.DetailText(), gText[TEXT_COMM_LOG_NO_LINE]);
        kind->setCurrentIndex(0);

        // A request selected before its answer: the pane says when the answer comes.
        Record(log, true, statusRead);
        QTRY_COMPARE_WITH_TIMEOUT(dlg.Text().split('\n').size(), 5, 5 * COMM_LOG_BATCH_MS);
        QTest::keyClick(view, Qt::Key_End);
        QTest::keyClick(view, Qt::Key_PageDown);
        QVERIFY2(dlg.DetailText().contains("pair           no answer yet"), qPrintable(dlg.DetailText()));
        Record(log, false, statusReply);
        QTRY_VERIFY2_WITH_TIMEOUT(dlg.DetailText().contains("pair           answered at "),
                                  qPrintable(dlg.DetailText()), 5 * COMM_LOG_BATCH_MS);
        // The selected line goes from the log's end: the pane lets it go too.
        for (int i = 0; i < 6; ++i)
            Record(log, false, statusReply, false);
        QTRY_COMPARE_WITH_TIMEOUT(dlg.DetailText(), gText[TEXT_COMM_LOG_NO_LINE], 5 * COMM_LOG_BATCH_MS);
    }

    // The meaning column takes the window's width: cut in a narrow window, whole in a wide one.
    void meaningColumnUsesTheWidth() {
        CCommLog log;
        const Bytes reply = Frame(OP_REPLY_DATA, GROUP_SYSTEM, CODE_SYS_REALTIME,
                                  Payload(GROUP_SYSTEM, CODE_SYS_REALTIME, OP_REPLY_DATA));
        Record(log, false, reply, false);   // damaged: shown with the polls hidden
        const SCommLogFrame frame = log.FramesAfter(0, nullptr).at(0);
        const QString whole = CommLogMeaning(frame, DecodeCommLogFrame(frame));
        QVERIFY2(whole.size() > 100, qPrintable(whole));
        CCommLogDlg dlg(log);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.resize(700, 400);
        QTRY_VERIFY(dlg.DrawnMeaning(0).size() < 90);
        QVERIFY2(dlg.DrawnMeaning(0).endsWith(QChar(0x2026)), qPrintable(dlg.DrawnMeaning(0)));
        const QFontMetrics fm(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        dlg.resize(fm.horizontalAdvance(QString(COMM_LOG_PREFIX_WIDTH + 20 + whole.size() + 3 * 34, '0')), 400);
        QTRY_COMPARE(dlg.DrawnMeaning(0), whole);
    }

    // Find from the keyboard: Ctrl+F to the field, Enter and F3 to the next line that holds
    // the text (wrapping round), Shift+F3 back; what is not there is said beside the field and
    // leaves the selection.
    void findFromTheKeyboard() {
        CCommLog log;
        for (int program = 1; program <= 3; ++program) {
            Record(log, true, Frame(OP_READ, GROUP_SYSTEM, CODE_SYS_PROGRAM_NAME, {}, static_cast<uint16_t>(program)));
            Record(log, true, Frame(OP_READ, GROUP_SYSTEM, CODE_SYS_STATUS));
        }
        CCommLogDlg dlg(log);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        auto* find = Find<QLineEdit>(&dlg, IDC_LOG_FIND);
        QTest::keyClick(&dlg, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(find->hasFocus());
        QTest::keyClicks(find, "PROGRAM NAME");
        auto shown = [&dlg] { return dlg.DetailText().section('\n', 0, 0); };
        QTest::keyClick(find, Qt::Key_Return);
        QCOMPARE(shown(), QString("read program name, program 1, device 1"));
        QTest::keyClick(find, Qt::Key_F3);
        QCOMPARE(shown(), QString("read program name, program 2, device 1"));
        QTest::keyClick(find, Qt::Key_Return);
        QTest::keyClick(find, Qt::Key_Return);
        QCOMPARE(shown(), QString("read program name, program 1, device 1"));   // round again
        QTest::keyClick(find, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(shown(), QString("read program name, program 3, device 1"));
        QVERIFY(find->hasFocus());
        auto* status = Find<QLabel>(&dlg, IDC_LOG_FIND_STATUS);
        QVERIFY(status->text().isEmpty());
        find->clear();
        QTest::keyClicks(find, "lock block");
        QTest::keyClick(find, Qt::Key_F3);
        QCOMPARE(shown(), QString("read program name, program 3, device 1"));
        QCOMPARE(status->text(), QString("Not found: lock block"));
        SetLanguage(LANG_CHINESE);
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(&dlg, &change);
        find->setText("状态");
        QTest::keyClick(find, Qt::Key_Return);
        QVERIFY2(shown().startsWith("读取状态"), qPrintable(shown()));
        find->setText("锁定块");
        QTest::keyClick(find, Qt::Key_Return);
        QCOMPARE(status->text(), QString("未找到：锁定块"));
    }

    // The oldest lines go; numbering survives, so a reader that fell behind gets what is left.
    void boundedAndNumbered() {
        CCommLog log(3);
        const uint8_t frame[20] = {0x5A, 0x5A, 0x5A, 0xCC, OP_READ, 4, 0, 0, 0, 1, 0, 0, GROUP_SYSTEM, CODE_SYS_STATUS};
        uint64_t last = 0;
        for (int i = 0; i < 5; ++i)
            log.OnFrame(i % 2 == 0, LINK_NETWORK, frame, 20, true);
        QCOMPARE(log.Size(), 3);
        const QStringList all = log.LinesAfter(0, &last);
        QCOMPARE(last, uint64_t(5));
        QCOMPARE(all.size(), 3);
        QVERIFY2(all[0].contains("PC>DEV  TCP    SYS_STATUS read"), qPrintable(all[0]));   // line 3
        QVERIFY(all[1].contains("DEV>PC"));
        QCOMPARE(log.LinesAfter(4, &last).size(), 1);
        log.Clear();
        QCOMPARE(log.LinesAfter(0, &last).size(), 0);
        QCOMPARE(last, uint64_t(5));
        QVERIFY(FormatCommLogLine(0, false, LINK_USB_HID, frame, 20, false).contains("(bad end)"));   // ends in 00
    }

    // Meter polls and their replies have their own bound: however long the meters run, they push
    // out only older polls, never the requests and answers around them; what is read back (the
    // saved text, the window, a reader that fell behind) is still in the order it happened. A
    // damaged poll reply is worth keeping and stays with the other lines.
    void pollsPushOutOnlyPolls() {
        const Bytes pollRead = Frame(OP_READ, GROUP_SYSTEM, CODE_SYS_REALTIME);
        const Bytes pollReply = Frame(OP_REPLY_DATA, GROUP_SYSTEM, CODE_SYS_REALTIME, Bytes(16, 0));
        const Bytes statusRead = Frame(OP_READ, GROUP_SYSTEM, CODE_SYS_STATUS);
        const Bytes statusReply = Frame(OP_REPLY_DATA, GROUP_SYSTEM, CODE_SYS_STATUS, Bytes(8, 0));
        const Bytes store = Frame(OP_WRITE, GROUP_SYSTEM, CODE_SYS_PROGRAM, {0, 0, 0, 0, 0, 0, 0, 0}, 7);
        struct SRecorded {
            bool bOut;
            Bytes bytes;
            bool bIntact;
            bool bPoll;
        };
        // What a log of nLines (and as many polls) must hold after recorded, oldest first.
        auto expected = [](const std::vector<SRecorded>& recorded, int nLines, int nPolls) {
            std::vector<const SRecorded*> held;
            for (auto it = recorded.rbegin(); it != recorded.rend(); ++it) {
                int& nLeft = it->bPoll ? nPolls : nLines;
                if (nLeft > 0) {
                    --nLeft;
                    held.insert(held.begin(), &*it);
                }
            }
            return held;
        };
        auto check = [&](const CCommLog& log, const std::vector<SRecorded>& recorded, int nLines, int nPolls) {
            const std::vector<const SRecorded*> want = expected(recorded, nLines, nPolls);
            const std::vector<SCommLogFrame> got = log.FramesAfter(0, nullptr);
            QCOMPARE(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i) {
                QCOMPARE(got[i].bOut, want[i]->bOut);
                QCOMPARE(got[i].bIntact, want[i]->bIntact);
                QCOMPARE(Bytes(got[i].bytes.begin(), got[i].bytes.end()), want[i]->bytes);
            }
        };
        auto record = [](CCommLog& log, std::vector<SRecorded>& recorded, bool bOut, const Bytes& bytes,
                         bool bIntact = true) {
            Record(log, bOut, bytes, bIntact);
            recorded.push_back({bOut, bytes, bIntact, bIntact && bytes[FRAME_OFS_CODE] == CODE_SYS_REALTIME});
        };

        // The program's own bounds: five hours of polls on USB in one go leave the store there.
        {
            CCommLog log;
            std::vector<SRecorded> recorded;
            record(log, recorded, true, store);
            record(log, recorded, false, Frame(OP_ACK_51, GROUP_SYSTEM, CODE_SYS_PROGRAM, {}, 7));
            for (int i = 0; i < 3 * COMM_LOG_MAX_LINES; ++i) {
                record(log, recorded, true, pollRead);
                record(log, recorded, false, pollReply);
            }
            QCOMPARE(log.Size(), 2 + COMM_LOG_MAX_LINES);
            check(log, recorded, COMM_LOG_MAX_LINES, COMM_LOG_MAX_LINES);
            QVERIFY(SavedText(log).section('\n', 0, 0).contains("SYS_PROGRAM write"));
        }

        // Small bounds, the two kinds interleaved: requests among polls, a damaged poll reply.
        CCommLog log(4, 3);
        std::vector<SRecorded> recorded;
        record(log, recorded, true, statusRead);
        record(log, recorded, false, statusReply);
        for (int i = 0; i < 10; ++i) {
            record(log, recorded, true, pollRead);
            record(log, recorded, false, pollReply, i != 4);
        }
        record(log, recorded, true, store);
        record(log, recorded, true, pollRead);
        record(log, recorded, false, pollReply);
        check(log, recorded, 4, 3);
        QCOMPARE(log.Size(), 7);
        // A reader that has seen up to the store gets the polls after it only.
        uint64_t last = 0;
        QCOMPARE(log.LinesAfter(0, &last).size(), 7);
        QCOMPARE(last, uint64_t(recorded.size()));
        const QStringList tail = log.LinesAfter(last - 2, nullptr);
        QCOMPARE(tail.size(), 2);
        QVERIFY2(tail[0].contains("PC>DEV") && tail[0].contains("SYS_REALTIME"), qPrintable(tail[0]));

        // The window holds what the log holds, in the same order, polls shown or not; as more
        // polls come, the requests stay on screen.
        CCommLogDlg dlg(log);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        auto* hidePolls = Find<QCheckBox>(&dlg, IDC_LOG_HIDE_POLLS);
        hidePolls->setChecked(false);
        QCOMPARE(dlg.Text(), SavedText(log));
        for (int i = 0; i < 20; ++i) {
            record(log, recorded, true, pollRead);
            record(log, recorded, false, pollReply);
            if (i % 7 == 0)
                QTRY_COMPARE_WITH_TIMEOUT(dlg.Text(), SavedText(log), 5 * COMM_LOG_BATCH_MS);
        }
        record(log, recorded, false, statusReply);
        QTRY_COMPARE_WITH_TIMEOUT(dlg.Text(), SavedText(log), 5 * COMM_LOG_BATCH_MS);
        check(log, recorded, 4, 3);
        hidePolls->setChecked(true);
        QStringList shown = dlg.Text().split('\n');
        QCOMPARE(shown.size(), 4);
        // The oldest of the other lines (the status read) made room for the newest.
        QVERIFY2(shown[0].contains("SYS_STATUS reply"), qPrintable(shown[0]));
        QVERIFY2(shown[1].contains("bad check"), qPrintable(shown[1]));
        QVERIFY2(shown[2].contains("SYS_PROGRAM write"), qPrintable(shown[2]));
        QVERIFY2(shown[3].contains("SYS_STATUS reply"), qPrintable(shown[3]));
    }

    // The window holds as many lines as the log; new lines come in one batch a moment later,
    // none while the window is hidden (showing it catches up); Ctrl+A, Ctrl+C copy them all.
    void windowBoundedBatchedAndCopied() {
        CCommLog log;
        uint8_t frame[20] = {0x5A, 0x5A, 0x5A, 0xCC, OP_READ, 4, 0, 0, 0, 1, 0, 0, GROUP_SYSTEM, CODE_SYS_STATUS};
        int n = 0;
        auto record = [&](int nCount) {
            for (int i = 0; i < nCount; ++i, ++n) {
                frame[10] = static_cast<uint8_t>(n & 0xFF);
                frame[11] = static_cast<uint8_t>(n >> 8);
                log.OnFrame(n % 2 == 0, LINK_NETWORK, frame, 20, true);
            }
        };
        record(COMM_LOG_MAX_LINES + 700);
        CCommLogDlg dlg(log);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(dlg.Text().count('\n') + 1, COMM_LOG_MAX_LINES);
        QCOMPARE(dlg.Text(), SavedText(log));

        const QString before = dlg.Text();
        record(3);
        QCoreApplication::processEvents();
        QCOMPARE(dlg.Text(), before);
        QTRY_COMPARE_WITH_TIMEOUT(dlg.Text(), SavedText(log), 5 * COMM_LOG_BATCH_MS);
        QCOMPARE(dlg.Text().count('\n') + 1, COMM_LOG_MAX_LINES);

        // Full and followed to its end, the log moves its rows on a batch, not the scroll bar's
        // handle: the bar is not drawn again.
        auto* area = qobject_cast<QAbstractScrollArea*>(dlg.findChild<QWidget*>(QString::number(IDC_LOG_TEXT)));
        QVERIFY(area);
        struct CPaintCounter : QObject {
            int paints = 0;
            bool eventFilter(QObject*, QEvent* pEvent) override {
                paints += pEvent->type() == QEvent::Paint ? 1 : 0;
                return false;
            }
        } barPaints, rowPaints;
        QTest::qWait(50);
        area->verticalScrollBar()->installEventFilter(&barPaints);
        area->viewport()->installEventFilter(&rowPaints);
        record(3);
        QTRY_COMPARE_WITH_TIMEOUT(dlg.Text(), SavedText(log), 5 * COMM_LOG_BATCH_MS);
        QTRY_VERIFY(rowPaints.paints > 0);
        QTest::qWait(50);
        QCOMPARE(barPaints.paints, 0);

        dlg.hide();
        record(5);
        QTest::qWait(2 * COMM_LOG_BATCH_MS);
        QVERIFY(dlg.Text() != SavedText(log));
        dlg.show();
        QCOMPARE(dlg.Text(), SavedText(log));

        auto* view = dlg.findChild<QWidget*>(QString::number(IDC_LOG_TEXT));
        QVERIFY(view);
        view->setFocus();
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), SavedText(log));
    }

    // A connect sequence over TCP: the window shows each of the 40 requests, in the order they
    // were queued, each followed by the processor's reply; then a lock-block write with its
    // password bytes and check byte as "**".
    void connectSequenceAndLockBlockInWindow() {
        CSimulator sim;
        CSimOptions o;
        o.nTcpPort = 0;
        o.nWifiPort = -1;
        o.nUdpPort = -1;
        QVERIFY(sim.Start(o));
        ProgramUnderTest t;
        t.dlg->show();
        // What the connect sequence queues, as the log names it.
        QStringList expected;
        {
            CAudioData audio;
            CCommand command;
            gLinkType = LINK_NETWORK;
            QueueConnectSequence(audio, command);
            for (int i = 0; i < command.GetSendDataCount(); ++i) {
                const CSendData* p = command.GetSendDataAt(i);
                expected << "PC>DEV " + QString::fromStdString(FrameKindText(p->GetData(), p->GetLength()));
            }
        }
        QCOMPARE(expected.size(), CONNECT_SEQUENCE_FRAMES);

        CTickedLink link(t, sim, LINK_NETWORK);
        link.SetReplyGrace(1500);
        link.Open();
        QVERIFY(link.TickUntilSettled(200) >= 0);
        QVERIFY(gConnected);

        QTest::keyClick(t.dlg.get(), Qt::Key_L, Qt::ControlModifier);
        CCommLogDlg* pLog = t.dlg->CommLogWindow();
        QVERIFY(pLog && pLog->isVisible());
        QCOMPARE(pLog->objectName(), QString::number(IDD_COMM_LOG));
        Pump(20);
        const QStringList lines = pLog->Text().split('\n');
        QStringList requests;
        for (int i = 0; i < lines.size(); ++i) {
            const QString dk = DirectionAndKind(lines[i]);
            if (!dk.startsWith("PC>DEV"))
                continue;
            requests << dk;
            // The reply follows its request, with the same name.
            QVERIFY2(i + 1 < lines.size(), qPrintable(dk));
            const QString reply = DirectionAndKind(lines[i + 1]);
            QVERIFY2(reply.startsWith("DEV>PC " + dk.section(' ', 1, 1)), qPrintable(lines[i] + "\n" + lines[i + 1]));
        }
        QCOMPARE(requests.mid(0, CONNECT_SEQUENCE_FRAMES), expected);
        QVERIFY(lines[0].contains("TCP"));

        // Paused: nothing new is shown; resumed: it catches up.
        Find<QPushButton>(pLog, IDC_LOG_PAUSE)->click();
        QVERIFY(pLog->IsPaused());
        const QString frozen = pLog->Text();
        LockRecord& lock = gLockRecords[0];
        QVERIFY(lock.SetPassword(LOCK_INPUT, "Qz7#x9", "Qz7#x9"));
        lock.m_byInputItems = 1;
        {
            auto guard = t.app->m_pCommand->Lock();
            t.app->m_pCommand->AddSendData(t.app->m_pAudioData->MakeSysLockBlock(OP_WRITE, 0, LOCK_INPUT));
        }
        link.Tick();
        Pump(20);
        QCOMPARE(pLog->Text(), frozen);
        Find<QPushButton>(pLog, IDC_LOG_PAUSE)->click();
        QVERIFY(!pLog->IsPaused());
        const QStringList after = pLog->Text().split('\n');
        QString lockLine;
        for (const QString& l : after)
            if (DirectionAndKind(l) == "PC>DEV SYS_LOCK_BLOCK write")
                lockLine = l;
        QVERIFY2(!lockLine.isEmpty(), qPrintable(after.join('\n')));
        // Six password bytes and the check byte; the meaning says the password only as stars.
        QCOMPARE(lockLine.mid(lockLine.lastIndexOf("  |  ")).count("**"), 7);
        QVERIFY2(lockLine.contains("** ** ** ** ** ** ** CC"), qPrintable(lockLine));
        QVERIFY2(!lockLine.contains("51 7A 37 23 78 39"), qPrintable(lockLine));   // "Qz7#x9"
        QVERIFY2(MeaningOf(lockLine).startsWith("write lock block, program 0, input lock, device 1: "),
                 qPrintable(lockLine));
        QVERIFY2(MeaningOf(lockLine).contains("password=******") && !lockLine.contains("Qz7#x9"), qPrintable(lockLine));

        // Its detail: every field by name, the password as stars, the bytes masked. Reached by
        // keys: the lock blocks only, then up from the newest.
        auto* kind = Find<QComboBox>(pLog, IDC_LOG_KIND);
        kind->setCurrentIndex(kind->findText("SYS_LOCK_BLOCK"));
        QWidget* view = pLog->findChild<QWidget*>(QString::number(IDC_LOG_TEXT));
        view->setFocus();
        QCOMPARE(pLog->DetailText(), gText[TEXT_COMM_LOG_NO_LINE]);
        for (int i = 0; i < 10 && !pLog->DetailText().startsWith("write lock block"); ++i)
            QTest::keyClick(view, Qt::Key_Up);
        const QString detail = pLog->DetailText();
        QVERIFY2(detail.startsWith(MeaningOf(lockLine).trimmed()), qPrintable(detail));
        for (const char* row : {"kind           SYS_LOCK_BLOCK", "op             write (0xA1)", "device         1",
                                "program        0", "sub            0 (input lock)", "lock_items     0x01 (AFC)",
                                "password       ******", "lock_reserved  00 00"})
            QVERIFY2(detail.contains(row), qPrintable(row + QString("\n") + detail));
        QVERIFY2(detail.contains(gText[TEXT_COMM_LOG_MASKED]), qPrintable(detail));
        QVERIFY2(detail.contains("** ** ** ** ** ** ** CC"), qPrintable(detail));
        QVERIFY2(!detail.contains("Qz7#x9") && !detail.contains("51 7A 37 23 78 39"), qPrintable(detail));
        kind->setCurrentIndex(0);

        // Save as text writes what the log holds; clear empties view and log.
        QTemporaryDir dir;
        t.prompts.fileNames << dir.filePath("log.txt");
        Find<QPushButton>(pLog, IDC_LOG_SAVE)->click();
        QFile saved(dir.filePath("log.txt"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(saved.readAll());
        QVERIFY(text.contains(lockLine));
        QVERIFY(!text.contains("51 7A 37 23 78 39"));
        // Every line the log holds is saved and reads back: its bytes decode to the meaning
        // written beside them.
        const QStringList savedLines = text.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(savedLines.size(), t.dlg->CommLog().Size());
        for (const QString& line : savedLines) {
            Bytes bytes, masked;
            BytesOf(line, &bytes, &masked);
            const SDecodedFrame d = DecodeFrame(bytes.data(), bytes.size(), masked.data());
            QVERIFY2(d.Ok(), qPrintable(line));
            QCOMPARE(MeaningOf(line), QString::fromStdString(d.summary));
        }
        // qm3ctl decode reads the file as it stands: one sound frame a line, in the same words.
        {
            FILE* pIn = std::fopen(QFile::encodeName(dir.filePath("log.txt")).constData(), "r");
            FILE* pOut = std::tmpfile();
            QVERIFY(pIn && pOut);
            const int nExit = RunCtlDecode({}, false, pIn, pOut);
            std::fclose(pIn);
            std::rewind(pOut);
            QByteArray decoded;
            char buf[4096];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, pOut)) > 0;)
                decoded.append(buf, static_cast<qsizetype>(n));
            std::fclose(pOut);
            QCOMPARE(nExit, 0);
            const QStringList outLines = QString::fromUtf8(decoded).split('\n', Qt::SkipEmptyParts);
            QCOMPARE(outLines.size(), savedLines.size());
            for (int i = 0; i < savedLines.size(); ++i)
                QVERIFY2(outLines[i].endsWith("  " + MeaningOf(savedLines[i])) &&
                             outLines[i].startsWith(savedLines[i].left(27)),
                         qPrintable(savedLines[i] + "\n" + outLines[i]));
        }
        Find<QPushButton>(pLog, IDC_LOG_CLEAR)->click();
        QVERIFY(pLog->Text().isEmpty());
        QCOMPARE(t.dlg->CommLog().Size(), 0);
        // An unwritable place is said with why, not ignored; a FIFO is refused without waiting.
        QVERIFY(!pLog->SaveAsText(dir.filePath("no/such/folder/log.txt")));
        QCOMPARE(t.prompts.messages.last(),
                 "The log cannot be written to " + dir.filePath("no/such/folder/log.txt") + ": does not exist.");
        CFifoWatchdog fifo(QFile::encodeName(dir.filePath("pipe.txt")).toStdString());
        QVERIFY(fifo.Made());
        QVERIFY(!pLog->SaveAsText(dir.filePath("pipe.txt")));
        QVERIFY2(!fifo.Fired(), "blocked on the FIFO");
        QCOMPARE(t.prompts.messages.last(),
                 dir.filePath("pipe.txt") + " is a named pipe (FIFO), not a file; it was not opened.");
    }
};

QTEST_MAIN(TestCommLog)
#include "tst_commlog.moc"
