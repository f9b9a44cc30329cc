#pragma once
// A program under test for the main-window tests: the shared fixture, with the window's other
// pieces at hand.

#include "app/connectioncontroller.h"
#include "controls/gradientprogressctrl.h"
#include "controls/numspin.h"
#include "controls/signallamp.h"
#include "dialogs/connect/indicatordlg.h"
#include "links/clientsocket.h"
#include "links/udpclient.h"
#include "sim/fakehid/fakehidcontrol.h"
#include "sim/simptybus.h"
#include "sim/simtcpserver.h"
#include "sim/simulator.h"
#include "tests/common/eventloopwait.h"
#include "tests/common/programfixture.h"

#include <QElapsedTimer>
#include <QTest>

using ProgramUnderTest = ProgramFixture;

// Drives one link of the program against a running simulator by counted ticks of its send
// timer: opens it as the connect dialog's choice would (loopback, the simulator's port or pty,
// device id 1), then ticks.
class CTickedLink {
public:
    CTickedLink(ProgramUnderTest& t, CSimulator& sim, int nLink) : m_T(t), m_Sim(sim), m_nLink(nLink) {}

    CConnectionController& Controller() const { return m_T.dlg->Controller(); }
    int Timer() const { return SendTimerId(m_nLink); }

    // bManualTicks false: the real timer paces the link (for faults that are about time).
    void Open(bool bManualTicks = true) {
        CConnectionController& c = Controller();
        c.SetManualTicks(bManualTicks);
        gLinkType = m_nLink;
        gNetAddress = gWifiAddress = "127.0.0.1";
        gNetTcpPort = m_Sim.Tcp() ? m_Sim.Tcp()->Port() : 0;
        gWifiTcpPort = m_Sim.Wifi() ? m_Sim.Wifi()->Port() : 0;
        LinkChoice choice;
        if (m_nLink == LINK_RS485)
            choice.strSerialPort = m_Sim.Pty()->SlavePath();
        c.OpenLink(m_nLink, choice);
    }

    // The link's send timer runs (a TCP connect has come through).
    bool WaitForTimer() const {
        return WaitUntil([&] { return Controller().IsTimerRunning(Timer()); }, 3000);
    }

    // One tick of the send timer. When it wrote a frame, waits until the reply is taken, or
    // until the processor has handled the request and had a moment to answer: a dropped reply
    // costs a few milliseconds, not its wait limit.
    void Tick() {
        CCommand& command = *m_T.app->m_pCommand;
        const CSendData* head = command.GetHeadSendData();
        const bool writes = head && head->IsToSend();
        const int queued = command.GetSendDataCount();
        const int handled = m_Sim.Processor()->FramesHandled();
        Controller().OnTimer(Timer());
        if (!writes)
            return;
        QElapsedTimer since;
        WaitUntil(
            [&] {
                if (command.GetSendDataCount() < queued || !Controller().IsLinkOpen())
                    return true;
                if (m_Sim.Processor()->FramesHandled() == handled)
                    return false;
                if (!since.isValid())
                    since.start();
                return since.elapsed() > m_nGraceMs;
            },
            2000);
    }

    // Ticks until pred holds (a pending channel write goes out on a tick that finds the queue
    // empty); false when it does not within nMax ticks or the link closed.
    template <class Pred>
    bool TickUntil(Pred pred, int nMax = 40) {
        for (int i = 0; i < nMax && !pred() && Controller().IsLinkOpen(); ++i)
            Tick();
        return pred();
    }

    // Ticks until connected or closed; the number of ticks, -1 when neither came.
    int TickUntilSettled(int nMax) {
        if (!WaitForTimer())
            return -1;
        for (int tick = 0; tick < nMax; ++tick) {
            if (gConnected || !Controller().IsLinkOpen())
                return tick;
            Tick();
        }
        return -1;
    }

    // How long a handled request's reply may take before the tick counts it as lost. Short for
    // the fault tests (a dropped reply costs only this); runs without faults wait for every reply,
    // so a loaded machine never turns a slow reply into a resend.
    void SetReplyGrace(int nMs) { m_nGraceMs = nMs; }

private:
    ProgramUnderTest& m_T;
    CSimulator& m_Sim;
    int m_nLink;
    int m_nGraceMs = 15;
};

// The program against a simulator serving one link on loopback (the network on a free port, or
// USB through the fake hidapi), ticked by hand, with no faults: every reply is waited for.
class CSimRun {
public:
    explicit CSimRun(int nLink) : m_nLink(nLink), m_Link(m_T, m_Sim, nLink) {
        CSimOptions o;
        o.nTcpPort = 0;
        o.nWifiPort = -1;
        o.nUdpPort = -1;
        m_bOk = m_Sim.Start(o);
        if (nLink == LINK_USB_HID)
            FakeHid::Attach(m_Sim.Processor());
        m_Link.SetReplyGrace(1500);
        m_T.dlg->show();
    }
    ~CSimRun() { FakeHid::Reset(); }
    CSimRun(const CSimRun&) = delete;
    CSimRun& operator=(const CSimRun&) = delete;

    // The data rows of a test run once per link: USB and the network.
    static void AddLinkRows() {
        QTest::addColumn<int>("link");
        QTest::newRow("usb") << LINK_USB_HID;
        QTest::newRow("network") << LINK_NETWORK;
    }

    bool Connect() {
        m_Link.Open();
        return m_bOk && m_Link.TickUntilSettled(200) >= 0 && gConnected;
    }
    // Ticks until the queue is empty and the posted messages are handled; the number of frames
    // the processor handled meanwhile.
    int RunQueue(int nMaxTicks = 400) {
        const int before = Sim().FramesHandled();
        CCommand& command = *m_T.app->m_pCommand;
        for (int i = 0; i < nMaxTicks && command.GetSendDataCount() > 0 && m_Link.Controller().IsLinkOpen(); ++i)
            m_Link.Tick();
        // The tick after: the timer finds what has been answered (and queues the next poll).
        if (m_Link.Controller().IsLinkOpen())
            m_Link.Tick();
        Pump(20);
        return Sim().FramesHandled() - before;
    }
    template <class Pred>
    bool TickUntil(Pred pred, int nMaxTicks = 40) {
        return m_Link.TickUntil(pred, nMaxTicks);
    }
    // The processor goes away: USB unplugged, or the network connection closed by its end.
    void DropLink() {
        if (m_nLink == LINK_USB_HID)
            FakeHid::SetPlugged(false);
        else
            m_Sim.Tcp()->Close();
    }

    CSimProcessor& Sim() { return *m_Sim.Processor(); }
    ProgramUnderTest& T() { return m_T; }

protected:
    ProgramUnderTest m_T;   // first: the simulator's sockets go before the program
    int m_nLink;
    CSimulator m_Sim;
    CTickedLink m_Link;
    bool m_bOk = false;
};
