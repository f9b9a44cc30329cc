// The lock dialog chain against the simulated processor over the network link: a password and a
// locked block reach the processor and lock the main window, survive a reconnect (read back from
// the processor), and the password is removed again; a System Lock item locks the program
// buttons. Everything the program and the simulator trace or log meanwhile is recorded, and the
// typed password is nowhere in it.

#include <QLoggingCategory>
#include <cstdio>
#include <mutex>

#include "dialogs/lock/syslockmaindlg.h"
#include "locktestsupport.h"
#include "protocol/tables.h"
#include "protocol/trace.h"
#include "sim/simlog.h"
#include "tests/window/windowtestsupport.h"

namespace {

constexpr char kPassword[] = "Zq7Xw3";

// Every line of trace, log and simulator log, from whichever thread writes it.
class CEverythingSaid : public CTraceHook {
public:
    CEverythingSaid() {
        s_pThis = this;
        QLoggingCategory::setFilterRules("qm3.*=true");
        m_PreviousHandler = qInstallMessageHandler(&CEverythingSaid::OnMessage);
        SetTraceHook(this);
        SetSimLog([this](const std::string& line) { Add(QString::fromStdString(line)); });
    }
    ~CEverythingSaid() override {
        SetSimLog({});
        SetTraceHook(nullptr);
        qInstallMessageHandler(m_PreviousHandler);
        QLoggingCategory::setFilterRules(QString());
        s_pThis = nullptr;
    }
    CEverythingSaid(const CEverythingSaid&) = delete;
    CEverythingSaid& operator=(const CEverythingSaid&) = delete;

    void Trace(TraceArea, std::string_view line) override {
        Add(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    }
    QStringList Lines() const {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Lines;
    }

private:
    void Add(const QString& line) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Lines << line;
    }
    static void OnMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
        if (s_pThis)
            s_pThis->Add(text);
    }

    static inline CEverythingSaid* s_pThis = nullptr;
    QtMessageHandler m_PreviousHandler = nullptr;
    mutable std::mutex m_Mutex;
    QStringList m_Lines;
};

SimLockBlock MakeBlock(uint8_t items, uint8_t pwSet, const char* pw) {
    SimLockBlock b{};
    b[0] = items;
    b[3] = pwSet;
    for (int i = 0; i < PASSWORD_SIZE; ++i)
        b[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(pw[i]);
    return b;
}

}   // namespace

class TestLockE2e : public QObject {
    Q_OBJECT

private:
    // Ticks until the queue has drained into the processor and cond holds.
    static bool Walk(ProgramUnderTest& t, const QStringList& steps) {
        CLockWalker walker(steps);
        const bool ran = WalkLockChain(t, walker);
        if (!ran)
            std::fprintf(stderr, "walk failed: %s\n", qPrintable(walker.failure));
        return ran && walker.reached == 0 && !walker.bTwoAtOnce;
    }

    static bool AfcLocked(ProgramUnderTest& t) {
        for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
            const BlockControlIds& ids = kBlockControlIds[static_cast<size_t>(ch)][BLOCK_AFC];
            // Disabled alone would not tell: nothing takes input while not connected.
            if (t.Edit(ids.edit)->isEnabled() || t.Button(ids.bypass)->isEnabled() ||
                t.Edit(ids.edit)->text() != gText[TEXT_LOCKED_FIELD_L])
                return false;
        }
        return true;
    }

private slots:
    void passwordAndItemsReachTheProcessor() {
        CEverythingSaid said;
        CSimOptions o;
        o.nTcpPort = 0;
        o.nWifiPort = -1;
        o.nUdpPort = -1;
        CSimulator sim;
        QVERIFY(sim.Start(o));
        CSimProcessor& processor = *sim.Processor();
        ProgramUnderTest t;
        t.dlg->SetDialogRunner(IDC_BTN_LOCK, RunLockDialog);
        t.dlg->show();
        CTickedLink link(t, sim, LINK_NETWORK);
        link.Open();
        QVERIFY(link.TickUntilSettled(200) >= 0 && gConnected);
        QVERIFY(!AfcLocked(t));

        // A new Input Lock password, then AFC locked.
        QVERIFY(Walk(t, {"5500 click 5501", "5504 click 5509", QString("5512 type 5517 ") + kPassword,
                         QString("5512 type 5518 ") + kPassword, "5512 click 1", "5524 click 5527", "5524 click 5531",
                         "5500 click 5503"}));
        const SimLockBlock locked = MakeBlock(0x01, 1, kPassword);
        QVERIFY(link.TickUntil([&] { return processor.InputLock() == locked; }));
        QVERIFY(AfcLocked(t));
        QVERIFY(t.Edit(kBlockControlIds[0][BLOCK_ANR].edit)->isEnabled());

        // Reconnect with the mirror forgotten: the lock comes back from the processor.
        link.Controller().CloseOpenLink();
        QVERIFY(!gConnected);
        gLockRecords[0] = LockRecord{};
        t.dlg->ApplyInputLock();
        QVERIFY(!AfcLocked(t));
        link.Open();
        QVERIFY(link.TickUntilSettled(200) >= 0 && gConnected);
        QVERIFY(AfcLocked(t));
        QCOMPARE(int(gLockRecords[0].m_byInputPwSet), 1);

        // The password is asked for now; removing it keeps its bytes and the locked AFC.
        QVERIFY(Walk(t, {"5500 click 5501", QString("5556 type 5559 ") + kPassword, "5556 click 5575",
                         "5560 click 5565", "5566 click 5589", "5570 click 2", "5500 click 5503"}));
        QVERIFY(link.TickUntil([&] { return processor.InputLock() == MakeBlock(0x01, 0, kPassword); }));
        QVERIFY(AfcLocked(t));

        // The System Lock's first item locks the program buttons.
        QVERIFY(
            Walk(t, {"5500 click 5502", "5504 click 5508", "5543 click 5581", "5543 key Return", "5500 click 5503"}));
        QVERIFY(link.TickUntil([&] { return processor.SystemLock()[0] == 0x01; }));
        for (int n = 0; n < PROGRAM_BUTTON_COUNT; ++n)
            QVERIFY(!t.Button(IDC_BTN_P1 + n)->isEnabled());
        QVERIFY(t.messages.isEmpty());

        // Nothing said anywhere carries the password, in text or in bytes, and every lock block
        // traced (written, and read back on the reconnect) hides its password and check byte.
        const QStringList lines = said.Lines();
        const QString hex = QString(QByteArray(kPassword).toHex(' ').toUpper());
        int blocks = 0;
        for (const QString& line : lines) {
            QVERIFY2(!line.contains(kPassword, Qt::CaseInsensitive), qPrintable(line));
            QVERIFY2(!line.contains(hex, Qt::CaseInsensitive), qPrintable(line));
            if (line.contains(" D0 FF ") && line.contains(" 0A 00 ")) {
                ++blocks;
                QVERIFY2(line.trimmed().endsWith("** ** ** ** ** ** ** CC"), qPrintable(line));
            }
        }
        // Program and simulator both traced the three writes and the reads of the reconnect.
        QVERIFY2(blocks >= 8, qPrintable(QString::number(blocks)));
    }
};

QTEST_MAIN(TestLockE2e)
#include "tst_lock_e2e.moc"
