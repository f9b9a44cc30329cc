// Wall time of the two bulk program transfers against their tick floor, over TCP and over USB,
// with the real program objects and timers and the simulated processor in the same process:
// reading programs 1..30 (90 requests) and writing them back (120 requests), one request per
// tick of the link's send timer. Prints one line per transfer and the ratio.

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>

#include "app/connectioncontroller.h"
#include "app/qm3app.h"
#include "app/windowmessage.h"
#include "sim/fakehid/fakehidcontrol.h"
#include "sim/simtcpserver.h"
#include "sim/simulator.h"
#include "window/qm3dlg.h"
#include "window/skins.h"

namespace {

bool Connect(CQM3Dlg& dlg, int nLink, quint16 wTcpPort) {
    ResetProcessTables();
    gLinkType = nLink;
    gNetAddress = "127.0.0.1";
    gNetTcpPort = wTcpPort;
    CConnectionController& c = dlg.Controller();
    if (nLink == LINK_USB_HID)
        c.OpenUsbLink();
    else
        c.OpenNetworkLink();
    QElapsedTimer timer;
    timer.start();
    while (!gConnected && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    return gConnected != 0;
}

// From the window message that starts the transfer until the answer to its last request; -1
// when the link closed first.
double Transfer(CQM3App& app, CQM3Dlg& dlg, int nMsg) {
    QElapsedTimer timer;
    timer.start();
    SendWindowMessage(&dlg, nMsg);   // queued when this returns
    const uint64_t last = app.m_pCommand->GetLastQueuedSerial();
    while (app.m_pCommand->IsQueuedUpTo(last)) {
        if (!dlg.Controller().IsLinkOpen() || timer.elapsed() > 120000)
            return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::usleep(200);
    }
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    InstallSkinProvider();
    CSimOptions o;
    o.nTcpPort = 0;
    o.nWifiPort = -1;
    o.nUdpPort = -1;
    CSimulator sim;
    if (!sim.Start(o))
        return 1;
    FakeHid::Attach(sim.Processor());
    CQM3App app;
    CQM3Dlg dlg(app);   // no prompts installed: the file question after the read is cancelled
    const int runs = argc > 1 ? std::atoi(argv[1]) : 1;
    double worst = 0;
    for (int link : {LINK_USB_HID, LINK_NETWORK}) {
        const char* name = link == LINK_USB_HID ? "usb" : "tcp";
        for (int i = 0; i < runs; ++i) {
            if (!Connect(dlg, link, sim.Tcp()->Port())) {
                std::printf("%s: no connection\n", name);
                return 1;
            }
            const struct {
                const char* what;
                int msg;
                int frames;
            } transfers[] = {{"read all (90)", MsgTypeReadAllForPc, 90}, {"write all (120)", MsgTypeWriteAllFromPc, 120}};
            for (const auto& t : transfers) {
                const double floorMs = t.frames * static_cast<double>(SendTimerPeriodMs(link));
                const double ms = Transfer(app, dlg, t.msg);
                if (ms < 0) {
                    std::printf("%s %s: the link closed\n", name, t.what);
                    return 1;
                }
                worst = std::max(worst, ms / floorMs);
                std::printf("%s %-16s %8.1f ms  floor %7.0f ms  ratio %.4f\n", name, t.what, ms, floorMs, ms / floorMs);
            }
            dlg.Controller().CloseLink(link);
        }
    }
    std::printf("worst ratio %.4f (target <= 1.02)\n", worst);
    return 0;
}
