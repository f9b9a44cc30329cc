// qm3ctl: the processor from a script or over SSH, on the same engine, links and program files
// as the window.

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>

#include "app/commlog.h"
#include "app/crashreport.h"
#include "app/qm3app.h"
#include "app/sendroutine.h"
#include "app/tracelog.h"
#include "cli/ctldecode.h"
#include "cli/ctlexporter.h"
#include "cli/ctlfile.h"
#include "cli/ctlfleet.h"
#include "cli/ctloptions.h"
#include "cli/ctlsession.h"
#include "cli/ctltext.h"
#include "programs/userfile.h"
#include "resources/texts.h"

int main(int argc, char* argv[]) {
    QCoreApplication qapp(argc, argv);
    QCoreApplication::setApplicationName("qm3ctl");
    QCoreApplication::setApplicationVersion(QM3_VERSION);

    // The exporter is a server of its own: no link, no engine in this process.
#ifdef QM3CTL_DEMO
    // The tests run their sessions, and the exporter's reading of a bus, on a faster clock.
    if (const int divisor = qEnvironmentVariableIntValue("QM3CTL_CLOCK_DIVISOR"); divisor > 1)
        SetClockDivisor(divisor);
    // The tests' stand-in for /proc and /sys, a folder of their own.
    if (const QByteArray folder = qgetenv("QM3CTL_SYSTEM_FOLDER"); !folder.isEmpty())
        UserFile::AddSystemFolderForTests(folder.toStdString());
#endif
    if (const QStringList args = QCoreApplication::arguments(); args.size() > 1 && args[1] == "exporter")
        return RunExporter(args.mid(2));
    CtlOptions options = ParseCtlOptions(QCoreApplication::arguments());
    // Qt decodes argv as UTF-8 and puts U+FFFD for bytes that are not: such a file name would be
    // written or read under other bytes than the user gave. FILE is the last argument.
    if (!options.strFile.isEmpty() && QFile::encodeName(options.strFile) != QByteArray(argv[argc - 1]))
        options.bFileNameUndecodable = true;
#ifdef QM3CTL_DEMO
    // The tests reach the deadline's own ending without waiting minutes for it.
    options.nDeadlineMs = qEnvironmentVariableIntValue("QM3CTL_DEADLINE_MS");
#endif
    if (options.bHelp) {
        std::fputs(qPrintable(CtlUsage()), stdout);
        return CTL_OK;
    }
    if (!options.strError.isEmpty()) {
        CtlPrint(stderr, "qm3ctl: " + CtlEscaped(options.strError) + "\nTry 'qm3ctl --help'.\n");
        return CTL_USAGE;
    }

    if (options.eCommand == ECtlCommand::Decode)
        return RunCtlDecode(options.decodeArgs, options.bJson, stdin, stdout);
    // Every target in a worker process of its own: this program again, with --link.
    if (options.eCommand == ECtlCommand::Fleet)
        return RunFleet(options, QCoreApplication::applicationFilePath());

    // A crash says where its report went on stderr; nothing is mentioned at the next start.
    InstallCrashHandler("qm3ctl", QM3_VERSION);
    // Files need no engine; diff reads a processor through a qm3ctl process of its own.
    if (options.eCommand == ECtlCommand::File || options.eCommand == ECtlCommand::Diff)
        return RunCtlFileCommand(options);
    InstallTraceLog();
    // --verbose: the communication log's lines on stderr, as they happen.
    CCommLog log(1);
    if (options.bVerbose) {
        log.SetEcho(stderr);
        log.Install();
    }
    // Messages and reasons in English: this is command-line text.
    CQM3App app(LANG_ENGLISH);
    CCtlSession session(app, options);
    InstallCtlInterrupt([&session] { session.Interrupt(); });
    QTimer::singleShot(0, &session, [&session] { session.Start(); });
    return qapp.exec();
}
