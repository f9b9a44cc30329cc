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
#include "sim/simptybus.h"
#include "sim/simtcpserver.h"
#include "sim/simulator.h"
#include "tests/common/eventloopwait.h"
#include "tests/common/programfixture.h"

#include <QElapsedTimer>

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
