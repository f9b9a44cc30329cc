// The control program: one main window over the shared objects of the application.

#include <QApplication>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <dlfcn.h>
#include <sys/stat.h>
#include <thread>

#include "app/crashreport.h"
#include "app/qm3app.h"
#include "app/tracelog.h"
#include "dialogs/connect/connectdlg.h"
#include "dialogs/connect/sysdeviceiddlg.h"
#include "dialogs/lock/syslockmaindlg.h"
#include "dialogs/program/sysprogramdlg.h"
#include "dialogs/system/syssystemdlg.h"
#include "resources/artwork.h"
#include "resources/controlids.h"
#include "resources/texts.h"
#include "window/messageboxprompts.h"
#include "window/qm3dlg.h"
#include "window/skins.h"
#include "window/startoptions.h"
#include "window/startupmarks.h"

namespace {
// The background picture of an earlier run of this very program file is used for the first frame.
// The file is found by its path, not as /proc/self/exe: under a profiler such as valgrind that is
// the profiler's own program, another for each of its tools.
KeptBackground BackgroundKeptFor() {
    struct stat file {};
    if (stat(QFile::encodeName(QCoreApplication::applicationFilePath()).constData(), &file) != 0)
        return {};
    const QByteArray program = QByteArray(QM3_VERSION) + ' ' + QByteArray::number(qint64(file.st_size)) + ' ' +
                               QByteArray::number(qint64(file.st_mtim.tv_sec)) + '.' +
                               QByteArray::number(qint64(file.st_mtim.tv_nsec)) + ' ' + FontSetupStamp();
    return {QStandardPaths::writableLocation(QStandardPaths::CacheLocation), program};
}

// Qt stops with a fatal message when it can reach no display (or loads no platform plugin) while
// the application object is built: an error of the environment, reported as one and ended with
// EXIT_NO_DISPLAY, not an abort for the crash handler to record and the next start to mention.
QtMessageHandler gPreviousHandler = nullptr;
void NoDisplayHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "qm3: %s\n", qPrintable(message));
        std::_Exit(EXIT_NO_DISPLAY);
    }
    gPreviousHandler(type, context, message);
}

// Fontconfig reads its configuration and font caches the first time any text is laid out: a
// large part of the start-up, and nothing the application object needs. A thread does it while
// the application object connects to the display; Qt's own call then finds it done (fontconfig's
// initialisation is made for several threads). Looked up rather than linked: where Qt does not
// use fontconfig there is nothing to prepare.
std::thread PrepareFonts() {
    using InitFunction = int (*)();
    void* const symbol = dlsym(RTLD_DEFAULT, "FcInit");
    if (!symbol)
        return {};
    const auto init = reinterpret_cast<InitFunction>(symbol);
    return std::thread([init] { init(); });
}
}   // namespace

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

    std::thread fonts = PrepareFonts();

    // An earlier run's report is looked for before this run can write one.
    const QString earlierCrash = QString::fromStdString(TakeUnmentionedCrashReport("qm3"));
    InstallCrashHandler("qm3", QM3_VERSION);

    StartupMark("crash-handler");
    gPreviousHandler = qInstallMessageHandler(NoDisplayHandler);
    QApplication qapp(argc, argv);
    qInstallMessageHandler(gPreviousHandler);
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
    // The window lays out text from its first widgets on.
    if (fonts.joinable())
        fonts.join();
    StartupMark("fonts");
    // The panel's background, the largest drawing of the first frame, is read from the copy an
    // earlier run kept, else drawn, meanwhile the window builds its controls.
    PrepareBackground(gLanguage, qapp.devicePixelRatio(), BackgroundKeptFor());
    CQM3Dlg dlg(app);
    StartupMark("window");
    dlg.SetConnectChooser(RunConnectDialog);
    dlg.SetDialogRunner(IDC_BTN_DEVICE_ID, RunDeviceIdDialog);
    dlg.SetDialogRunner(IDC_BTN_SYSTEM, RunSystemDialog);
    dlg.SetDialogRunner(IDC_BTN_LOCK, RunLockDialog);
    dlg.SetDialogRunner(IDC_BTN_PROGRAM, RunProgramDialog);
    // Once the first frame is on the screen: the icon of every window (looking through the icon
    // theme waits until then) and the copies of its pictures for the next start.
    QObject::connect(&dlg, &CQM3Dlg::firstFrameShown, &qapp, [&dlg] {
        QApplication::setWindowIcon(dlg.windowIcon());
        KeepBackground();
        if (StartupWarmUp())
            QCoreApplication::quit();
    });
    MarkFirstFrame(&dlg);
    dlg.show();
    StartupMark("shown");
    if (!earlierCrash.isEmpty())
        QTimer::singleShot(0, &dlg, [&dlg, earlierCrash] { dlg.ReportEarlierCrash(earlierCrash); });
    if (options.connect.nLinkType != LINK_NONE)
        QTimer::singleShot(0, &dlg, [&dlg, target = options.connect] { ConnectToTarget(dlg.Controller(), target); });
    const int result = qapp.exec();
    DropPreparedBackground();
    Ui::SetPrompts(nullptr);
    return result;
}
