// The whole program against a simulated processor that loses, delays, corrupts, splits or pads
// its replies, or goes away: what the user is left with, per fault and per link. Long sessions
// are counted in ticks of the send timer, not waited for.

#include "sim/fakehid/fakehidcontrol.h"
#include "tests/common/testclock.h"
#include "windowtestsupport.h"

namespace {

// Runs a connect for each row of link and fault, then compares the panel with the simulated
// processor or checks how the attempt gave up. Each test slot has a data function that fills its
// rows through AddRows, and they all share Run. Run builds the program first, then a CFaultRun
// that puts the fault into a simulator and ties the program's link to it. The levels are set
// before the link opens, so the connect sequence has them to read. The globals and the fake USB
// device outlive a row, so the device is reset after each one.
enum class Outcome {
    Connects,        // the connect sequence completes and the panel mirrors the processor
    StaysConnected,  // and the session then survives ten minutes of ticks
    NoAnswer,        // the connect gives up and the status line says the device does not answer
};

constexpr int kTenMinutesMs = 10 * 60 * 1000;

// Started() must be checked before the link is used: it is false when the fault text is refused or
// the simulator does not start.
class CFaultRun {
public:
    CFaultRun(ProgramUnderTest& t, int nLink, const QString& strFault) : m_nLink(nLink), m_Link(t, m_Sim, nLink) {
        CSimOptions o;
        o.nTcpPort = 0;
        o.nWifiPort = -1;
        o.nUdpPort = -1;
        o.bPty = nLink == LINK_RS485;
        o.deviceIds = {1};
        // A fault counts for one transport only: "drop=8" on the network link becomes
        // "tcp:drop=8".
        const QString scoped = QString("%1:%2").arg(Transport(), strFault);
        m_bOk = o.faults.Add(FaultsOnTestClock(scoped).toStdString()) && m_Sim.Start(o);
        // USB has no port or pty here, so the fake device gets the processor and its share of the
        // faults directly, after Add has filled them.
        if (nLink == LINK_USB_HID) {
            FakeHid::Attach(m_Sim.Processor());
            FakeHid::SetFaults(o.faults.For(SimTransport::Usb));
        }
    }
    // The body runs before the members are destroyed, so the fake device is reset while the
    // processor it was given still exists.
    ~CFaultRun() { FakeHid::Reset(); }

    bool Started() const { return m_bOk; }
    CSimProcessor& Processor() { return *m_Sim.Processor(); }
    CTickedLink& Link() { return m_Link; }
    CConnectionController& Controller() { return m_Link.Controller(); }

private:
    QString Transport() const {
        switch (m_nLink) {
        case LINK_USB_HID: return "usb";
        case LINK_RS485: return "pty";
        default: return "tcp";
        }
    }

    int m_nLink;
    // Declared before m_Link, which is constructed from it and destroyed first.
    CSimulator m_Sim;
    CTickedLink m_Link;
    bool m_bOk = false;
};

}  // namespace

class TestE2eFaults : public QObject {
    Q_OBJECT

private:
    void ExpectPanelMirrors(ProgramUnderTest& t, CSimProcessor& sim) {
        for (size_t ch = 0; ch < CHANNEL_COUNT; ++ch) {
            const SimLevels l = sim.Channel(static_cast<int>(ch));
            // The order must match the block index of kBlockControlIds: AFC, ANR, AEQ.
            const uint16_t levels[BLOCK_COUNT] = {l.wAfc, l.wAnr, l.wAeq};
            for (size_t b = 0; b < BLOCK_COUNT; ++b) {
                const BlockControlIds& ids = kBlockControlIds[ch][b];
                QCOMPARE(t.Edit(ids.edit)->text(), QString::number(levels[b]));
                // Level 0 means bypassed, and the field must still read "0".
                QCOMPARE(t.Button(ids.bypass)->GetOnState(), levels[b] == 0);
            }
        }
        QCOMPARE(t.Label(IDC_INFO_DEVICE_ID)->text(), QString::number(sim.DeviceId()));
        QCOMPARE(t.Label(IDC_INFO_PROGRAM_NO)->text(), QString::asprintf("P%02d", sim.ProgramInUse()));
    }

    // The table for one link: fault → outcome.
    void AddRows(int nLink, const QList<QPair<QString, Outcome>>& rows) {
        // Names and types must match the QFETCH lines in Run; the outcome travels as an int and is
        // cast back there.
        QTest::addColumn<int>("link");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("outcome");
        for (const auto& [fault, outcome] : rows)
            QTest::newRow(qPrintable(fault)) << nLink << fault << static_cast<int>(outcome);
    }

    void Run() {
        QFETCH(int, link);
        QFETCH(QString, fault);
        QFETCH(int, outcome);
        ProgramUnderTest t;
        CFaultRun run(t, link, fault);
        QVERIFY(run.Started());
        // Each channel has one zero level, so BYPASS is checked both on and off.
        run.Processor().SetChannel(0, {3, 0, 7});
        run.Processor().SetChannel(1, {0, 12, 5});
        const bool bRealTimers = fault.startsWith("delay") || fault.startsWith("split");
        run.Link().Open(!bRealTimers);
        if (bRealTimers) {
            QVERIFY2(WaitUntil([] { return gConnected != 0; }, 30000), qPrintable(t.dlg->StatusText()));
        } else {
            // Settling covers giving up as well as connecting, so the outcome is checked
            // separately below.
            QVERIFY(run.Link().TickUntilSettled(2000) >= 0);
        }

        if (static_cast<Outcome>(outcome) == Outcome::NoAnswer) {
            QCOMPARE(gConnected, 0);
            QVERIFY(!run.Controller().IsLinkOpen());
            // Only the start is compared, so the status line may carry more after this text.
            QVERIFY2(t.dlg->StatusText().startsWith(gText[TEXT_NO_ANSWER]), qPrintable(t.dlg->StatusText()));
            QVERIFY(t.messages.isEmpty());
            return;
        }
        QVERIFY2(gConnected, qPrintable(t.dlg->StatusText()));
        ExpectPanelMirrors(t, run.Processor());
        if (static_cast<Outcome>(outcome) != Outcome::StaysConnected)
            return;
        // Ten minutes at the program's pace, whatever clock the real-timer rows ran on.
        const int ticks = kTenMinutesMs / ClockDivisor() / SendTimerPeriodMs(link);
        // The count shrinks with the clock divisor: a divisor of 10 and a 50 ms period would give
        // 600000 / 10 / 50 = 1200 ticks.
        for (int tick = 0; tick < ticks; ++tick) {
            run.Link().Tick();
            // Checked at each tick, because a drop followed by a reconnect would not show at the
            // end.
            QVERIFY2(run.Controller().IsLinkOpen(), qPrintable(QString("dropped at tick %1: %2").arg(tick).arg(t.dlg->StatusText())));
        }
        QCOMPARE(gConnected, 1);
        // Two ticks per answered poll, a lost reply waits out its 60 ticks: the session kept
        // polling all along.
        QVERIFY(run.Processor().FramesHandled() > ticks / 20);
    }

private slots:
    void initTestCase() { UseTestClock(); }
    void cleanup() { FakeHid::Reset(); }

    void network_data() {
        AddRows(LINK_NETWORK, {
                                  {"drop=8", Outcome::StaysConnected},
                                  {"drop=50", Outcome::StaysConnected},
                                  {"stray=3", Outcome::Connects},
                                  {"stray=1", Outcome::Connects},
                                  {"badcheck=4", Outcome::Connects},
                                  {"delay=300", Outcome::Connects},
                                  {"split=250", Outcome::Connects},
                                  {"drop=all", Outcome::NoAnswer},
                                  {"close=5", Outcome::NoAnswer},
                              });
    }
    void network() { Run(); }

    void usb_data() {
        AddRows(LINK_USB_HID, {
                                  {"drop=8", Outcome::StaysConnected},
                                  {"stray=3", Outcome::Connects},
                                  {"drop=all", Outcome::NoAnswer},
                                  {"close=5", Outcome::NoAnswer},
                              });
    }
    void usb() { Run(); }

    void rs485_data() {
        AddRows(LINK_RS485, {
                                {"drop=8", Outcome::StaysConnected},
                                {"stray=3", Outcome::Connects},
                                {"drop=all", Outcome::NoAnswer},
                                {"close=5", Outcome::NoAnswer},
                            });
    }
    void rs485() { Run(); }
};

// The moc include has to follow, as the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestE2eFaults)
#include "tst_e2e_faults.moc"
