// The communication log: bounded, every frame in order with its reply, passwords masked as in
// the trace lines, and its window (Ctrl+L, pause, clear, save) over the real main window against
// the simulated processor.

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>

#include "app/commlog.h"
#include "protocol/sequences.h"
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
}   // namespace

class TestCommLog : public QObject {
    Q_OBJECT

private slots:
    void init() { ResetProcessState(); }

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
        QVERIFY(FormatCommLogLine(0, false, LINK_USB_HID, frame, 20, false).contains("(bad check)"));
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
        QCOMPARE(dlg.Text(), log.Lines().join('\n'));

        const QString before = dlg.Text();
        record(3);
        QCoreApplication::processEvents();
        QCOMPARE(dlg.Text(), before);
        QTRY_COMPARE_WITH_TIMEOUT(dlg.Text(), log.Lines().join('\n'), 5 * COMM_LOG_BATCH_MS);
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
        QTRY_COMPARE_WITH_TIMEOUT(dlg.Text(), log.Lines().join('\n'), 5 * COMM_LOG_BATCH_MS);
        QTRY_VERIFY(rowPaints.paints > 0);
        QTest::qWait(50);
        QCOMPARE(barPaints.paints, 0);

        dlg.hide();
        record(5);
        QTest::qWait(2 * COMM_LOG_BATCH_MS);
        QVERIFY(dlg.Text() != log.Lines().join('\n'));
        dlg.show();
        QCOMPARE(dlg.Text(), log.Lines().join('\n'));

        auto* view = dlg.findChild<QWidget*>(QString::number(IDC_LOG_TEXT));
        QVERIFY(view);
        view->setFocus();
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), log.Lines().join('\n'));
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
        // Six password bytes and the check byte.
        QCOMPARE(lockLine.count("**"), 7);
        QVERIFY2(lockLine.contains("** ** ** ** ** ** ** CC"), qPrintable(lockLine));
        QVERIFY2(!lockLine.contains("51 7A 37 23 78 39"), qPrintable(lockLine));   // "Qz7#x9"

        // Save as text writes what the log holds; clear empties view and log.
        QTemporaryDir dir;
        t.prompts.fileNames << dir.filePath("log.txt");
        Find<QPushButton>(pLog, IDC_LOG_SAVE)->click();
        QFile saved(dir.filePath("log.txt"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(saved.readAll());
        QVERIFY(text.contains(lockLine));
        QVERIFY(!text.contains("51 7A 37 23 78 39"));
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
