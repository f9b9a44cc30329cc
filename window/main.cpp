// The control program: one main window over the shared objects of the application.

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <cstdio>

#include "app/connecttarget.h"
#include "app/qm3app.h"
#include "app/tracelog.h"
#include "dialogs/connect/connectdlg.h"
#include "dialogs/connect/sysdeviceiddlg.h"
#include "resources/controlids.h"
#include "window/messageboxprompts.h"
#include "window/qm3dlg.h"
#include "window/skins.h"

int main(int argc, char* argv[]) {
    QApplication qapp(argc, argv);
    QApplication::setApplicationName("qm3");
    QApplication::setApplicationDisplayName("QM3");

    QCommandLineParser parser;
    parser.setApplicationDescription("Control program for the two-channel audio processor.");
    parser.addHelpOption();
    const QCommandLineOption connectOption(
        "connect", "Start connecting at once to LINK: usb, net:ADDRESS, wifi:ADDRESS or rs485:PATH,ID.", "LINK");
    parser.addOption(connectOption);
    parser.process(qapp);
    ConnectTarget target;
    if (parser.isSet(connectOption)) {
        QString why;
        if (!ParseConnectTarget(parser.value(connectOption), &target, &why)) {
            std::fprintf(stderr, "qm3: --connect %s: %s\n", qPrintable(parser.value(connectOption)), qPrintable(why));
            return 2;
        }
    }

    InstallTraceLog();
    InstallSkinProvider();
    CMessageBoxPrompts prompts;
    Ui::SetPrompts(&prompts);

    CQM3App app;
    CQM3Dlg dlg(app);
    dlg.SetConnectChooser(RunConnectDialog);
    dlg.SetDialogRunner(IDC_BTN_DEVICE_ID, RunDeviceIdDialog);
    dlg.show();
    if (target.nLinkType != LINK_NONE)
        QTimer::singleShot(0, &dlg, [&dlg, target] { ConnectToTarget(dlg.Controller(), target); });
    const int result = qapp.exec();
    Ui::SetPrompts(nullptr);
    return result;
}
