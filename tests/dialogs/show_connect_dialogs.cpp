// For looking at the connect and device-id dialogs (screenshots), not a test: opens one over the
// main window in the language asked for, in the state asked for. Searches go to a loopback port
// nobody answers on, or to a pseudo-terminal nobody answers on.
//   show_connect_dialogs connect [--zh] [--net-none] [--net-choose] [--id-running] [--id-none] [--id-stop]
//   show_connect_dialogs deviceid [--zh] [--connected] [--locked]

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <QUdpSocket>
#include <pty.h>
#include <unistd.h>

#include <cstdio>

#include "app/qm3app.h"
#include "dialogs/connect/connectdlg.h"
#include "dialogs/connect/indicatordlg.h"
#include "dialogs/connect/sysdeviceiddlg.h"
#include "protocol/tables.h"
#include "resources/controlids.h"
#include "resources/texts.h"
#include "window/qm3dlg.h"
#include "window/skins.h"

int main(int argc, char* argv[]) {
    QApplication qapp(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString which = args.value(1);
    if (which != "connect" && which != "deviceid") {
        std::fputs("usage: show_connect_dialogs connect|deviceid [--zh] [options]\n", stderr);
        return 2;
    }
    QUdpSocket deaf;
    if (!deaf.bind(QHostAddress::LocalHost, 0))
        return 1;
    qputenv("QM3_SEARCH_ADDRESS", QByteArray("127.0.0.1:") + QByteArray::number(deaf.localPort()));
    int master = -1;
    int slave = -1;
    char ptyName[128] = {};
    if (openpty(&master, &slave, ptyName, nullptr, nullptr) != 0)
        return 1;

    InstallSkinProvider();
    CQM3App app(args.contains("--zh") ? LANG_CHINESE : LANG_ENGLISH);
    CQM3Dlg dlg(app);
    dlg.show();
    gConnected = args.contains("--connected") ? 1 : 0;
    if (args.contains("--locked"))
        gLockRecords[0].m_bSystemLocked[3] = 1;
    QTimer::singleShot(0, &dlg, [&] {
        if (which == "deviceid") {
            CSysDeviceIDDlg d(app, &dlg);
            d.exec();
            qapp.quit();
            return;
        }
        CConnectDlg d(app, &dlg);
        QTimer::singleShot(0, &d, [&] {
            if (args.contains("--net-none") || args.contains("--net-choose")) {
                d.OnSearch();
                for (int i = 0; i < 200 && d.Indicator()->IsCounting(); ++i)
                    d.Indicator()->OnTick();
                if (args.contains("--net-choose"))
                    QTimer::singleShot(100, &d, [&d] { d.OnNetworkConnect(); });
            }
            if (args.contains("--id-running") || args.contains("--id-none") || args.contains("--id-stop")) {
                auto* ports = d.findChild<QComboBox*>(QString::number(IDC_SERIAL_PORTS));
                ports->lineEdit()->setText(QString::fromLocal8Bit(ptyName));
                d.OnSearchId();
                for (int i = 0; i < 120; ++i)
                    d.OnSearchIdTick();
                if (args.contains("--id-none"))
                    while (d.IsSearchingId())
                        d.OnSearchIdTick();
                if (args.contains("--id-stop"))
                    d.StopIdSearch();
            }
        });
        d.exec();
        qapp.quit();
    });
    const int rc = qapp.exec();
    ::close(master);
    ::close(slave);
    return rc;
}
