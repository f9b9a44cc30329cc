// qm3ctl: the processor from a script or over SSH, on the same engine, links and program files
// as the window.

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

#include "app/commlog.h"
#include "app/qm3app.h"
#include "app/tracelog.h"
#include "cli/ctloptions.h"
#include "cli/ctlsession.h"
#include "resources/texts.h"

int main(int argc, char* argv[]) {
    QCoreApplication qapp(argc, argv);
    QCoreApplication::setApplicationName("qm3ctl");

    const CtlOptions options = ParseCtlOptions(QCoreApplication::arguments());
    if (options.bHelp) {
        std::fputs(qPrintable(CtlUsage()), stdout);
        return CTL_OK;
    }
    if (!options.strError.isEmpty()) {
        std::fprintf(stderr, "qm3ctl: %s\nTry 'qm3ctl --help'.\n", qPrintable(options.strError));
        return CTL_USAGE;
    }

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
    QTimer::singleShot(0, &session, [&session] { session.Start(); });
    return qapp.exec();
}
