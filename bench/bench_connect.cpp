// Wall time of the whole connect sequence against its tick floor (40 requests, one per tick of
// the link's send timer), over TCP and over USB, with the real program objects and timers and
// the simulated processor in the same process. Prints one line per run and the ratio.

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

#include "app/connectioncontroller.h"
#include "app/qm3app.h"
#include "sim/fakehid/fakehidcontrol.h"
#include "sim/simtcpserver.h"
#include "sim/simulator.h"
#include "window/qm3dlg.h"
#include "window/skins.h"

namespace {
double ConnectOnce(CQM3App& app, CQM3Dlg& dlg, int nLink, quint16 wTcpPort) {
    ResetProcessTables();
    gLinkType = nLink;
    gNetAddress = "127.0.0.1";
    gNetTcpPort = wTcpPort;
    QElapsedTimer timer;
    timer.start();
    CConnectionController& c = dlg.Controller();
    if (nLink == LINK_USB_HID)
        c.OpenUsbLink();
    else
        c.OpenNetworkLink();
    while (!gConnected && timer.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    c.CloseLink(nLink);
    (void)app;
    return gConnected || ms < 30000 ? ms : -1;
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
    CQM3Dlg dlg(app);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    for (int link : {LINK_NETWORK, LINK_USB_HID}) {
        const double floorMs = 40.0 * SendTimerPeriodMs(link);
        double worst = 0;
        for (int i = 0; i < runs; ++i) {
            const double ms = ConnectOnce(app, dlg, link, sim.Tcp()->Port());
            worst = std::max(worst, ms);
            std::printf("%s connect %d: %.1f ms (floor %.0f ms, ratio %.4f)\n",
                        link == LINK_USB_HID ? "USB" : "TCP", i + 1, ms, floorMs, ms / floorMs);
        }
        std::printf("%s worst ratio %.4f\n", link == LINK_USB_HID ? "USB" : "TCP", worst / floorMs);
    }
    return 0;
}
