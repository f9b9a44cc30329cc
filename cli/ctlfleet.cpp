#include "cli/ctlfleet.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "cli/ctltext.h"
#include "programs/programfiles.h"
#include "programs/userfile.h"

namespace {

constexpr int kMaxJobs = 1000;
// After Ctrl+C a worker has this long to close its link and end before it is killed.
constexpr int kKillAfterMs = 10000;

int gInterruptFds[2] = {-1, -1};

void OnInterruptSignal(int) {
    const char c = 1;
    // Only async-signal-safe work here: wake the event loop.
    [[maybe_unused]] const ssize_t n = ::write(gInterruptFds[1], &c, 1);
}

const char* ResultWord(int nExit) {
    switch (nExit) {
    case CTL_OK: return "ok";
    case CTL_REFUSED: return "refused";
    case CTL_LINK_FAILED: return "link-failed";
    case CTL_NO_ANSWER: return "no-answer";
    case CTL_FILE_ERROR: return "file-error";
    case CTL_USAGE: return "usage";
    case CTL_INTERRUPTED: return "interrupted";
    default: return "failed";
    }
}

// The files of backup, restore and save: DIR/NAME.EXT.
const char* DirExtension(ECtlCommand e) {
    switch (e) {
    case ECtlCommand::Backup:
    case ECtlCommand::Restore: return ProgramFiles::kAllExtension;
    case ECtlCommand::Save: return ProgramFiles::kSingleExtension;
    default: return nullptr;
    }
}

struct Worker {
    const FleetTarget* pTarget = nullptr;
    QString strKey;   // targets with the same key run one after another; empty: no such bond
    std::unique_ptr<QProcess> process;
    QElapsedTimer clock;
    bool bStarted = false;
    bool bEnded = false;
    int nExit = 0;
};

class CFleetRun {
public:
    CFleetRun(const FleetRequest& r, const FleetFile& f, const QString& program)
        : m_Request(r), m_File(f), m_strProgram(program) {
        for (const FleetTarget& t : m_File.targets) {
            Worker w;
            w.pTarget = &t;
            if (t.target.nLinkType == LINK_RS485) {
                w.strKey = "rs485:" + FleetSerialPortKey(t.target.choice.strSerialPort);
            } else if (t.target.nLinkType == LINK_USB_HID) {
                w.strKey = "usb";   // one USB device per machine
            }
            m_workers.push_back(std::move(w));
            m_nNameWidth = std::max(m_nNameWidth, static_cast<int>(t.strName.size()));
        }
    }

    int Run() {
        m_Total.start();
        // Network targets all at once: a fleet takes about as long as its slowest processor (or
        // its busiest bus), not a multiple of it.
        if (m_Request.nJobs == 0)
            m_Request.nJobs = std::clamp(static_cast<int>(m_workers.size()), 1, kMaxJobs);
        // Three pipes a running worker: hundreds at a time pass the usual soft limit of 1024
        // descriptors; take what the hard limit allows.
        struct rlimit rl {};
        if (m_Request.nJobs > 100 && ::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
            rl.rlim_cur = rl.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &rl);
        }
        InstallCtlInterrupt([this] { Interrupt(); });
        QTimer::singleShot(0, [this] { StartMore(); });
        return QCoreApplication::exec();
    }

private:
    void StartMore() {
        if (m_bInterrupted)
            return;
        for (Worker& w : m_workers) {
            if (m_nRunning >= m_Request.nJobs)
                break;
            if (w.bStarted || (!w.strKey.isEmpty() && m_busyKeys.count(w.strKey)))
                continue;
            Start(w);
        }
        if (m_nRunning == 0)
            End();
    }

    void Start(Worker& w) {
        w.bStarted = true;
        ++m_nRunning;
        if (!w.strKey.isEmpty())
            m_busyKeys.insert(w.strKey);
        w.process = std::make_unique<QProcess>();
        QProcess* p = w.process.get();
        // Its own stdin: a worker never reads the terminal the fleet was started from.
        p->setStandardInputFile(QProcess::nullDevice());
        QObject::connect(p, &QProcess::finished, [this, &w](int nCode, QProcess::ExitStatus eStatus) {
            if (eStatus == QProcess::CrashExit)
                Ended(w, m_bInterrupted ? CTL_INTERRUPTED : CTL_NO_ANSWER,
                      m_bInterrupted ? "interrupted" : "the worker ended by a signal; what the device did is unknown");
            else
                Ended(w, nCode, {});
        });
        QObject::connect(p, &QProcess::errorOccurred, [this, &w, p](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart)
                Ended(w, CTL_NO_ANSWER, "the worker could not start: " + p->errorString());
        });
        w.clock.start();
        p->start(m_strProgram, FleetWorkerArgs(m_Request, *w.pTarget));
    }

    void Ended(Worker& w, int nExit, QString strReason) {
        if (w.bEnded)
            return;
        w.bEnded = true;
        w.nExit = nExit;
        --m_nRunning;
        if (!w.strKey.isEmpty())
            m_busyKeys.erase(w.strKey);
        const double seconds = static_cast<double>(w.clock.elapsed()) / 1000.0;
        const QString out = QString::fromUtf8(w.process->readAllStandardOutput());
        const QString err = QString::fromUtf8(w.process->readAllStandardError());
        QJsonObject output;
        QStringList detail;
        if (m_Request.bJson) {
            output = QJsonDocument::fromJson(out.toUtf8()).object();
            if (strReason.isEmpty() && nExit != CTL_OK)
                strReason = output.value("error").toString();
        } else {
            detail = out.split('\n', Qt::SkipEmptyParts);
            // One line ("program 9 recalled") is the target's result; more (show) go below it.
            if (strReason.isEmpty() && nExit == CTL_OK && detail.size() == 1)
                strReason = detail.takeFirst().trimmed();
        }
        if (strReason.isEmpty() && nExit != CTL_OK) {
            // The worker's reason is its last "qm3ctl: ..." line.
            const QStringList lines = err.split('\n', Qt::SkipEmptyParts);
            for (const QString& line : lines)
                if (line.startsWith("qm3ctl: "))
                    strReason = line.mid(8);
            if (strReason.isEmpty())
                strReason = lines.isEmpty() ? QString("exit status %1").arg(nExit) : lines.last();
        }
        Report(*w.pTarget, nExit, seconds, strReason, output, detail);
        w.process.release()->deleteLater();
        if (m_bInterrupted) {
            if (m_nRunning == 0)
                End();
        } else {
            StartMore();
        }
    }

    void Report(const FleetTarget& t, int nExit, double seconds, const QString& strReason, const QJsonObject& output,
                const QStringList& detail) {
        if (m_Request.bJson) {
            QJsonObject o{{"name", t.strName}, {"link", t.strLink},  {"result", ResultWord(nExit)},
                          {"exit", nExit},     {"seconds", seconds}, {"reason", strReason}};
            if (!output.isEmpty())
                o["output"] = output;
            CtlPrint(stdout, CtlJsonLine(o));
            return;
        }
        QString line = QString("%1  %2  %3 s  %4")
                           .arg(t.strName, -m_nNameWidth)
                           .arg(QString(ResultWord(nExit)), -11)
                           .arg(seconds, 6, 'f', 1)
                           .arg(CtlEscaped(strReason))
                           .trimmed() +
                       "\n";
        for (const QString& d : detail)
            line += "    " + d + "\n";
        CtlPrint(stdout, line);
    }

    void Interrupt() {
        if (m_bInterrupted)
            return;
        m_bInterrupted = true;
        // Every worker closes its link and ends: a file is either whole (renamed into place)
        // or never written.
        for (Worker& w : m_workers)
            if (w.bStarted && !w.bEnded && w.process)
                w.process->terminate();
        for (Worker& w : m_workers)
            if (!w.bStarted) {
                w.bStarted = w.bEnded = true;
                w.nExit = CTL_INTERRUPTED;
                Report(*w.pTarget, CTL_INTERRUPTED, 0, "interrupted before it started", {}, {});
            }
        QTimer::singleShot(kKillAfterMs, [this] {
            for (Worker& w : m_workers)
                if (w.bStarted && !w.bEnded && w.process)
                    w.process->kill();
        });
        if (m_nRunning == 0)
            End();
    }

    void End() {
        if (m_bEndQueued)
            return;
        m_bEndQueued = true;
        int nExit = CTL_OK;
        std::map<int, int> counts;
        for (const Worker& w : m_workers) {
            ++counts[w.nExit];
            if (FleetSeverity(w.nExit) > FleetSeverity(nExit))
                nExit = w.nExit;
        }
        if (m_bInterrupted)
            nExit = CTL_INTERRUPTED;
        const double seconds = static_cast<double>(m_Total.elapsed()) / 1000.0;
        const int ok = counts[CTL_OK];
        const int total = static_cast<int>(m_workers.size());
        if (m_Request.bJson) {
            QJsonObject by;
            for (const auto& [code, n] : counts)
                by[ResultWord(code)] = n;
            const QJsonObject o{{"summary", true}, {"targets", total}, {"ok", ok},          {"failed", total - ok},
                                {"results", by},   {"exit", nExit},    {"seconds", seconds}};
            CtlPrint(stdout, CtlJsonLine(o));
        } else {
            QStringList parts;
            for (const auto& [code, n] : counts)
                if (code != CTL_OK)
                    parts << QString("%1 %2").arg(n).arg(ResultWord(code));
            CtlPrint(stdout, QString("fleet: %1 of %2 ok%3, %4 s, exit %5\n")
                                 .arg(ok)
                                 .arg(total)
                                 .arg(parts.isEmpty() ? QString() : ", " + parts.join(", "))
                                 .arg(seconds, 0, 'f', 1)
                                 .arg(nExit));
        }
        QCoreApplication::exit(nExit);
    }

    FleetRequest m_Request;   // a copy: Run() settles its number of jobs
    const FleetFile& m_File;
    const QString m_strProgram;
    std::vector<Worker> m_workers;
    std::set<QString> m_busyKeys;
    int m_nRunning = 0;
    int m_nNameWidth = 4;
    bool m_bInterrupted = false;
    bool m_bEndQueued = false;
    QElapsedTimer m_Total;
};

}   // namespace

bool InstallCtlInterrupt(std::function<void()> onInterrupt) {
    if (gInterruptFds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gInterruptFds) != 0)
        return false;
    auto* pNotifier = new QSocketNotifier(gInterruptFds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(pNotifier, &QSocketNotifier::activated, pNotifier, [f = std::move(onInterrupt)] {
        char c = 0;
        [[maybe_unused]] const ssize_t n = ::read(gInterruptFds[0], &c, 1);
        f();
    });
    struct sigaction sa {};
    sa.sa_handler = OnInterruptSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    return true;
}

int FleetSeverity(int nExit) {
    // Worst first: the command or the local side is wrong (usage, files: every target likely
    // fails alike), then a command that may have been half done on a device (no answer), then
    // nothing done (link failed), then refused by a device's lock.
    switch (nExit) {
    case CTL_OK: return 0;
    case CTL_REFUSED: return 1;
    case CTL_LINK_FAILED: return 2;
    case CTL_NO_ANSWER: return 3;
    case CTL_FILE_ERROR: return 4;
    case CTL_USAGE: return 5;
    default: return 6;   // anything else a worker may end with
    }
}

bool ParseFleetRequest(const CtlOptions& options, FleetRequest* pRequest, QString* pError) {
    FleetRequest r;
    r.bJson = options.bJson;
    const QStringList& a = options.fleetArgs;
    qsizetype i = 0;
    for (; i < a.size(); ++i) {
        if (a[i] == "--json") {
            r.bJson = true;
        } else if (a[i] == "--jobs") {
            bool ok = false;
            r.nJobs = i + 1 < a.size() ? a[++i].toInt(&ok) : 0;
            if (!ok || r.nJobs < 1 || r.nJobs > kMaxJobs) {
                *pError = QString("--jobs: a number 1..%1").arg(kMaxJobs);
                return false;
            }
        } else if (a[i].startsWith('-') && a[i].size() > 1) {
            *pError = QString("fleet: unknown option %1").arg(a[i]);
            return false;
        } else if (r.strFile.isEmpty()) {
            r.strFile = a[i];
        } else {
            break;
        }
    }
    r.command = a.mid(i);
    if (r.strFile.isEmpty() || r.command.isEmpty()) {
        *pError = "fleet needs FILE and a COMMAND";
        return false;
    }
    // Not a command on the processors: the fleet's names for Prometheus' file_sd_configs, which
    // keeps them when the exporter cannot be asked.
    if (r.command[0] == "file-sd") {
        if (r.command.size() != 2 || r.command[1].isEmpty()) {
            *pError = "file-sd needs OUT (a file, or - for standard output)";
            return false;
        }
        r.strFileSd = r.command[1];
        *pRequest = r;
        return true;
    }
    // The command as one target would take it; its own arguments are checked per target later.
    const CtlOptions one = ParseCtlOptions(QStringList{"qm3ctl"} + r.command);
    r.eCommand = one.eCommand;
    if (r.eCommand == ECtlCommand::None) {
        *pError = one.strError;
        return false;
    }
    // search finds processors rather than talking to one; file, diff and decode open no link of
    // the target's.
    if (r.eCommand == ECtlCommand::Search || r.eCommand == ECtlCommand::Fleet || r.eCommand == ECtlCommand::File ||
        r.eCommand == ECtlCommand::Diff || r.eCommand == ECtlCommand::Decode) {
        *pError = QString("fleet runs commands that talk to one processor; not %1").arg(r.command[0]);
        return false;
    }
    if (DirExtension(r.eCommand))
        r.strDir = r.command.value(1);
    *pRequest = r;
    return true;
}

QStringList FleetWorkerArgs(const FleetRequest& request, const FleetTarget& target) {
    QStringList args{"--link", target.strLink};
    if (request.bJson)
        args << "--json";
    if (const char* ext = DirExtension(request.eCommand))
        args << request.command[0] << QDir(request.strDir).filePath(target.strName + ext);
    else
        args << request.command;
    return args;
}

namespace {
// Written whole or not at all (Prometheus reads the file again whenever it changes): a failed
// write keeps the old targets.
template <typename Fail>
int WriteFileSd(const FleetRequest& request, const FleetFile& file, Fail fail) {
    QStringList names;
    for (const FleetTarget& t : file.targets)
        names << t.strName;
    const QByteArray json = QJsonDocument(PrometheusTargetGroups(names)).toJson(QJsonDocument::Indented);
    if (request.strFileSd == "-") {
        std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
        return std::fflush(stdout) == 0 ? CTL_OK : fail(CTL_FILE_ERROR, {"standard output cannot be written"});
    }
    UserFile::SProblem problem;
    if (UserFile::Write(QFile::encodeName(request.strFileSd).toStdString(),
                        std::vector<uint8_t>(json.begin(), json.end()), &problem) != UserFile::EStatus::Ok)
        return fail(CTL_FILE_ERROR,
                    {QString("%1 cannot be written: %2")
                         .arg(request.strFileSd, QString::fromStdString(UserFile::ReasonText(problem)))});
    CtlPrint(stdout, QString("%1: %2 targets\n").arg(CtlEscaped(request.strFileSd)).arg(names.size()));
    return CTL_OK;
}
}   // namespace

int RunFleet(const CtlOptions& options, const QString& strWorkerProgram) {
    auto fail = [](int nExit, const QStringList& why) {
        for (const QString& w : why)
            CtlPrint(stderr, "qm3ctl: " + CtlEscaped(w) + "\n");
        return nExit;
    };
    FleetRequest request;
    QString error;
    if (!ParseFleetRequest(options, &request, &error))
        return fail(CTL_USAGE, {error});
    // Whatever is wrong with the fleet file is a file error, as the exporter says of the same file.
    const FleetFile file = ReadFleetFile(request.strFile);
    if (const QStringList why = FleetFileErrors(file, request.strFile); !why.isEmpty())
        return fail(CTL_FILE_ERROR, why);
    if (!request.strFileSd.isEmpty())
        return WriteFileSd(request, file, fail);
    // A command a target cannot take (ids on a network link, upgrade off USB...) refuses the
    // whole fleet before anything opens.
    QStringList refused;
    for (const FleetTarget& t : file.targets) {
        const CtlOptions one = ParseCtlOptions(QStringList{"qm3ctl"} + FleetWorkerArgs(request, t));
        if (!one.strError.isEmpty())
            refused << QString("%1 (line %2): %3").arg(t.strName).arg(t.nLine).arg(one.strError);
    }
    if (!refused.isEmpty())
        return fail(CTL_USAGE, refused);
    // The folder is not made: a mistyped name would scatter backups where nobody looks.
    if (DirExtension(request.eCommand)) {
        const QFileInfo dir(request.strDir);
        if (!dir.exists())
            return fail(CTL_FILE_ERROR, {QString("%1: no such folder (it is not created)").arg(request.strDir)});
        if (!dir.isDir())
            return fail(CTL_FILE_ERROR, {QString("%1: not a folder").arg(request.strDir)});
    }
    CFleetRun run(request, file, strWorkerProgram);
    return run.Run();
}
