// qm3sim: the simulated processor as a program, for trying the control program without hardware
// and for end-to-end tests. Serves until SIGINT or SIGTERM.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include "sim/simfleet.h"
#include "sim/simlog.h"
#include "sim/simstate.h"
#include "sim/simulator.h"

namespace {

int gSignalFds[2] = {-1, -1};

void OnSignal(int) {
    const char c = 1;
    // Only async-signal-safe work here: wake the event loop.
    [[maybe_unused]] const ssize_t n = ::write(gSignalFds[1], &c, 1);
}

bool ParsePort(const QString& text, int* pPort) {
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < 0 || v > 65535)
        return false;
    *pPort = v;
    return true;
}

const char* kHelp =
    "Simulated two-channel audio processor: answers the control program over TCP (network\n"
    "and WiFi ports), the UDP search, an RS485 bus on a pseudo-terminal and USB (through the\n"
    "fake hidapi). Serves 127.0.0.1 only unless told otherwise. Prints one line per service\n"
    "(\"tcp ADDR PORT\", \"wifi ADDR PORT\", \"udp ADDR PORT\", \"pty SLAVE LINK\", \"usb-socket PATH\"),\n"
    "then \"ready\", and serves until SIGINT or SIGTERM.\n"
    "\n"
    "Faults (--fault [TRANSPORT:]KIND[=VALUE], TRANSPORT tcp|wifi|udp|pty|usb|all):\n"
    "  drop=N|all   drop every Nth reply (1 or all: every reply)\n"
    "  delay=MS     send each reply MS ms late\n"
    "  badcheck[=N] corrupt the check byte (of every reply, or every Nth)\n"
    "  badend[=N]   end byte 0xCD instead of 0xCC\n"
    "  stray[=N]    a stray byte 0xEE before the reply\n"
    "  split=MS     the reply in two pieces, MS ms apart\n"
    "  close=N      after the Nth request: close the TCP connection, unplug USB, silence the bus\n"
    "UDP honours drop and delay only.\n"
    "\n"
    "USB: start with --usb-socket PATH, then run a program linked with the fake hidapi with\n"
    "QM3_FAKEHID_SOCKET=PATH in its environment.\n"
    "\n"
    "Standard input: a line \"state\" prints the whole state of the first device (\"state ID\": of\n"
    "the device with that id) as one line \"state {JSON}\" on stdout: programs, working program,\n"
    "settings, AEQ checks, loader image hash; lock-block passwords are shown as **.\n"
    "\n"
    "Fleet: --fleet N serves N simulators in this one process, on --bind's address and the N-1\n"
    "after it (127.0.1.1, 127.0.1.2, ...), each with the same ports and options, its own meter seed\n"
    "and programs 5..30 of its own (named \"S<N>d<ID> P<program>\"). --fault-on LIST:FAULT adds a\n"
    "fault to some of them (LIST like 5,7-9, numbered from 1; FAULT as --fault). It prints one line\n"
    "per simulator, \"sim N SERVICE | SERVICE ...\", then \"ready\". Standard input: \"state N\" prints\n"
    "simulator N's first device, \"state N ID\" its device with that id. With --pty LINK, simulator N's\n"
    "bus is symlinked at LINK-N. No USB device in a fleet.";

// One line from standard input: "state" or "state ID"; in a fleet "state N" or "state N ID".
void RunInputLine(const CSimulator& single, const CSimFleet& fleet, const QString& line) {
    QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return;
    const bool bFleet = fleet.Count() > 0;
    if (words[0] != QLatin1String("state") || words.size() > (bFleet ? 3 : 2) || (bFleet && words.size() < 2)) {
        std::fprintf(stderr, bFleet ? "qm3sim: unknown command on standard input (state N [ID])\n"
                                    : "qm3sim: unknown command on standard input (state [ID])\n");
        return;
    }
    const CSimulator* pSim = &single;
    if (bFleet) {
        bool ok = false;
        pSim = fleet.At(words[1].toInt(&ok));
        if (!ok || !pSim) {
            std::fprintf(stderr, "qm3sim: no simulator %s (1..%d)\n", qPrintable(words[1]), fleet.Count());
            return;
        }
        words.removeAt(1);
    }
    const CSimulator& sim = *pSim;
    std::shared_ptr<CSimProcessor> device = sim.Processor(0);
    if (words.size() == 2) {
        bool ok = false;
        const int id = words[1].toInt(&ok);
        device = nullptr;
        for (size_t i = 0; ok && sim.Processor(i); ++i)
            if (sim.Processor(i)->DeviceId() == id)
                device = sim.Processor(i);
        if (!device) {
            std::fprintf(stderr, "qm3sim: no device with id %s\n", qPrintable(words[1]));
            return;
        }
    }
    std::printf("state %s\n", SimStateJson(*device).c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qm3sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromUtf8(kHelp));
    parser.addHelpOption();
    const QCommandLineOption optBind(QStringLiteral("bind"), QStringLiteral("Address to serve on (default 127.0.0.1)."),
                                     QStringLiteral("ADDR"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption optRemote(QStringLiteral("allow-remote"),
                                       QStringLiteral("Accept a --bind address that is not loopback."));
    const QCommandLineOption optTcp(QStringLiteral("tcp-port"), QStringLiteral("Network TCP port (default 5000; 0 = a free port)."),
                                    QStringLiteral("P"), QStringLiteral("5000"));
    const QCommandLineOption optWifi(QStringLiteral("wifi-port"), QStringLiteral("WiFi TCP port (default 8899; 0 = a free port)."),
                                     QStringLiteral("P"), QStringLiteral("8899"));
    const QCommandLineOption optUdp(QStringLiteral("udp-port"), QStringLiteral("Search responder port (default 5000; 0 = off)."),
                                    QStringLiteral("P"), QStringLiteral("5000"));
    const QCommandLineOption optNoTcp(QStringLiteral("no-tcp"), QStringLiteral("No network TCP server."));
    const QCommandLineOption optNoWifi(QStringLiteral("no-wifi"), QStringLiteral("No WiFi TCP server."));
    const QCommandLineOption optPty(QStringLiteral("pty"), QStringLiteral("Create the RS485 bus on a pseudo-terminal, symlinked at LINK."),
                                    QStringLiteral("LINK"));
    const QCommandLineOption optIds(QStringLiteral("device-ids"),
                                    QStringLiteral("Comma-separated device ids 1..250 (default 1); all share the pty bus, "
                                                   "the first also serves TCP, WiFi and USB."),
                                    QStringLiteral("LIST"), QStringLiteral("1"));
    const QCommandLineOption optUsb(QStringLiteral("usb-socket"),
                                    QStringLiteral("Serve the USB device to the fake hidapi on this Unix socket."),
                                    QStringLiteral("PATH"));
    const QCommandLineOption optDelay(QStringLiteral("loader-delay"),
                                      QStringLiteral("Milliseconds the USB device stays away after the loader jump (default 500)."),
                                      QStringLiteral("MS"), QStringLiteral("500"));
    const QCommandLineOption optFault(QStringLiteral("fault"), QStringLiteral("Inject a fault (repeatable, syntax above)."),
                                      QStringLiteral("FAULT"));
    const QCommandLineOption optSeed(QStringLiteral("seed"), QStringLiteral("Seed of the meters (default 1)."),
                                     QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption optVerbose(QStringLiteral("verbose"),
                                        QStringLiteral("Every frame in hex both ways on stderr (passwords masked)."));
    const QCommandLineOption optFleet(
        QStringLiteral("fleet"),
        QStringLiteral("Serve N simulators on consecutive addresses from --bind's (see above)."), QStringLiteral("N"));
    const QCommandLineOption optFaultOn(
        QStringLiteral("fault-on"), QStringLiteral("A fault on some simulators of a fleet: LIST:FAULT (repeatable)."),
        QStringLiteral("LIST:FAULT"));
    parser.addOptions({optBind, optRemote, optTcp, optWifi, optUdp, optNoTcp, optNoWifi, optPty, optIds, optUsb,
                       optDelay, optFault, optSeed, optVerbose, optFleet, optFaultOn});
    parser.process(app);

    auto usage = [](const QString& why) {
        std::fprintf(stderr, "qm3sim: %s\n", qPrintable(why));
        return 2;
    };
    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("unexpected argument %1").arg(parser.positionalArguments().first()));

    CSimOptions o;
    o.bind = QHostAddress(parser.value(optBind));
    if (o.bind.isNull())
        return usage(QStringLiteral("bad --bind address %1").arg(parser.value(optBind)));
    o.bAllowRemote = parser.isSet(optRemote);
    if (!ParsePort(parser.value(optTcp), &o.nTcpPort))
        return usage(QStringLiteral("bad --tcp-port"));
    if (!ParsePort(parser.value(optWifi), &o.nWifiPort))
        return usage(QStringLiteral("bad --wifi-port"));
    if (!ParsePort(parser.value(optUdp), &o.nUdpPort))
        return usage(QStringLiteral("bad --udp-port"));
    if (o.nUdpPort == 0)
        o.nUdpPort = -1;
    if (parser.isSet(optNoTcp))
        o.nTcpPort = -1;
    if (parser.isSet(optNoWifi))
        o.nWifiPort = -1;
    if (parser.isSet(optPty)) {
        o.bPty = true;
        o.ptyLink = parser.value(optPty);
    }
    o.deviceIds.clear();
    for (const QString& s : parser.value(optIds).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int id = s.trimmed().toInt(&ok);
        if (!ok || id < 1 || id > DEVICE_ID_MAX)
            return usage(QStringLiteral("bad device id \"%1\" (1..%2)").arg(s).arg(DEVICE_ID_MAX));
        o.deviceIds.push_back(static_cast<uint8_t>(id));
    }
    o.usbSocket = parser.value(optUsb);
    bool ok = false;
    o.nLoaderDelayMs = parser.value(optDelay).toInt(&ok);
    if (!ok || o.nLoaderDelayMs < 0)
        return usage(QStringLiteral("bad --loader-delay"));
    o.nSeed = parser.value(optSeed).toUInt(&ok);
    if (!ok)
        return usage(QStringLiteral("bad --seed"));
    for (const QString& fault : parser.values(optFault)) {
        std::string error;
        if (!o.faults.Add(fault.toStdString(), &error))
            return usage(QString::fromStdString(error));
    }
    int nFleet = 0;
    std::map<int, std::vector<std::string>> faultsOn;
    if (parser.isSet(optFleet)) {
        nFleet = parser.value(optFleet).toInt(&ok);
        if (!ok || nFleet < 1 || nFleet > 1000)
            return usage(QStringLiteral("bad --fleet (1..1000)"));
        if (!o.bind.toIPv4Address())
            return usage(QStringLiteral("--fleet needs an IPv4 --bind address"));
    }
    if (nFleet) {
        // Three sockets a simulator and one a connection: past a few hundred the usual soft limit
        // of 1024 descriptors is near; take what the hard limit allows.
        struct rlimit rl {};
        if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
            rl.rlim_cur = rl.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &rl);
        }
    }
    for (const QString& f : parser.values(optFaultOn)) {
        if (!nFleet)
            return usage(QStringLiteral("--fault-on is for a --fleet"));
        QString error;
        if (!CSimFleet::ParseFaultOn(f, &faultsOn, &error))
            return usage(error);
    }
    if (parser.isSet(optVerbose))
        SetSimLog([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });

    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalFds) != 0)
        return usage(QStringLiteral("socketpair failed"));
    QSocketNotifier signalNotifier(gSignalFds[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] {
        char c = 0;
        [[maybe_unused]] const ssize_t n = ::read(gSignalFds[0], &c, 1);
        QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Started in the background of a shell, reading the terminal would stop the simulator; with
    // SIGTTIN ignored the read fails instead and standard input is no longer watched.
    std::signal(SIGTTIN, SIG_IGN);

    CSimulator sim;
    CSimFleet fleet;
    QString error;
    if (nFleet ? !fleet.Start(o, nFleet, faultsOn, &error) : !sim.Start(o, &error)) {
        std::fprintf(stderr, "qm3sim: %s\n", qPrintable(error));
        return 1;
    }
    for (const QString& line : nFleet ? fleet.ServiceLines() : sim.ServiceLines())
        std::printf("%s\n", qPrintable(line));
    std::printf("ready\n");
    std::fflush(stdout);

    QSocketNotifier inputNotifier(STDIN_FILENO, QSocketNotifier::Read);
    std::string input;
    QObject::connect(&inputNotifier, &QSocketNotifier::activated, &app, [&] {
        char buf[512];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (n <= 0) {   // end of input (a script's /dev/null) or a terminal we may not read
            inputNotifier.setEnabled(false);
            return;
        }
        input.append(buf, static_cast<size_t>(n));
        for (size_t eol = input.find('\n'); eol != std::string::npos; eol = input.find('\n')) {
            RunInputLine(sim, fleet, QString::fromLocal8Bit(input.data(), static_cast<qsizetype>(eol)));
            input.erase(0, eol + 1);
        }
    });

    const int rc = QCoreApplication::exec();
    sim.Stop();   // removes the pty link and the USB socket
    fleet.Stop();
    return rc;
}
