// For looking at the log window (screenshots) and for timing it, not a test: the main window
// connected over TCP to a simulated processor in this process, meters running, the log open.
//   show_commlog [--zh] [--closed] [--select] [--fault SPEC]...   (--closed: the log records but
//   its window stays shut; --select: after 4 s the newest line shown is selected, so its detail
//   shows; --fault: as qm3sim's, so resends, strays and damaged replies show)

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include "app/connecttarget.h"
#include "app/qm3app.h"
#include "resources/controlids.h"
#include "resources/texts.h"
#include "sim/simtcpserver.h"
#include "sim/simulator.h"
#include "window/commlogdlg.h"
#include "window/qm3dlg.h"
#include "window/skins.h"

int main(int argc, char* argv[]) {
    QApplication qapp(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    CSimulator sim;
    CSimOptions o;
    o.nTcpPort = 0;
    o.nWifiPort = -1;
    o.nUdpPort = -1;
    for (int i = 1; i + 1 < args.size(); ++i)
        if (args[i] == "--fault" && !o.faults.Add(args[i + 1].toStdString()))
            return 2;
    if (!sim.Start(o))
        return 1;
    InstallSkinProvider();
    CQM3App app(args.contains("--zh") ? LANG_CHINESE : LANG_ENGLISH);
    CQM3Dlg dlg(app);
    dlg.show();
    ConnectTarget target;
    QString error;
    ParseConnectTarget("net:127.0.0.1", &target, &error);
    target.wPort = sim.Tcp()->Port();
    ConnectToTarget(dlg.Controller(), target);
    if (!args.contains("--closed"))
        QTimer::singleShot(0, &dlg, [&dlg] { dlg.ShowCommLog(); });
    if (args.contains("--select"))
        QTimer::singleShot(4000, &dlg, [&dlg] {
            if (QWidget* pView = dlg.CommLogWindow()->findChild<QWidget*>(QString::number(IDC_LOG_TEXT))) {
                QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
                QCoreApplication::sendEvent(pView, &up);
            }
        });
    return qapp.exec();
}
