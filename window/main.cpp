// The control program: one main window over the shared objects of the application.

#include <QApplication>
#include <QTimer>

#include <cstdio>

#include "app/crashreport.h"
#include "app/qm3app.h"
#include "app/tracelog.h"
#include "dialogs/connect/connectdlg.h"
#include "dialogs/connect/sysdeviceiddlg.h"
#include "dialogs/lock/syslockmaindlg.h"
#include "dialogs/program/sysprogramdlg.h"
#include "dialogs/system/syssystemdlg.h"
#include "resources/controlids.h"
#include "window/messageboxprompts.h"
#include "window/qm3dlg.h"
#include "window/skins.h"
#include "window/startoptions.h"
#include "window/startupmarks.h"

int main(int argc, char* argv[]) {
    StartupMark("main");
    // Usage and its errors before QApplication, which aborts without a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const StartOptions options = ParseStartOptions(arguments);
    if (!options.strError.isEmpty()) {
        std::fprintf(stderr, "qm3: %s\nTry 'qm3 --help'.\n", qPrintable(options.strError));
        return EXIT_USAGE;
    }
    if (options.bHelp) {
        std::fputs(qPrintable(options.strHelp), stdout);
        return 0;
    }

    // An earlier run's report is looked for before this run can write one.
    const QString earlierCrash = QString::fromStdString(TakeUnmentionedCrashReport("qm3"));
    InstallCrashHandler("qm3", QM3_VERSION);

    StartupMark("crash-handler");
    QApplication qapp(argc, argv);
    StartupMark("application");
    QApplication::setApplicationName("qm3");
    QApplication::setApplicationDisplayName("QM3");
    // Ties the windows to the installed desktop entry and its icon (taskbar, Wayland).
    QGuiApplication::setDesktopFileName("qm3");

    InstallTraceLog();
    InstallSkinProvider();
    CMessageBoxPrompts prompts;
    Ui::SetPrompts(&prompts);

    CQM3App app(options.nLanguage);
    StartupMark("texts");
    CQM3Dlg dlg(app);
    StartupMark("window");
    dlg.SetConnectChooser(RunConnectDialog);
    dlg.SetDialogRunner(IDC_BTN_DEVICE_ID, RunDeviceIdDialog);
    dlg.SetDialogRunner(IDC_BTN_SYSTEM, RunSystemDialog);
    dlg.SetDialogRunner(IDC_BTN_LOCK, RunLockDialog);
    dlg.SetDialogRunner(IDC_BTN_PROGRAM, RunProgramDialog);
    // The icon of every window: looking through the icon theme waits until the first frame is
    // on the screen.
    QObject::connect(&dlg, &CQM3Dlg::firstFrameShown, &qapp, [&dlg] { QApplication::setWindowIcon(dlg.windowIcon()); });
    MarkFirstFrame(&dlg);
    dlg.show();
    StartupMark("shown");
    if (!earlierCrash.isEmpty())
        QTimer::singleShot(0, &dlg, [&dlg, earlierCrash] { dlg.ReportEarlierCrash(earlierCrash); });
    if (options.connect.nLinkType != LINK_NONE)
        QTimer::singleShot(0, &dlg, [&dlg, target = options.connect] { ConnectToTarget(dlg.Controller(), target); });
    const int result = qapp.exec();
    Ui::SetPrompts(nullptr);
    return result;
}
