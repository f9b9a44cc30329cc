#include "cli/ctloptions.h"

#include <QRegularExpression>

#include "cli/ctltext.h"
#include "protocol/protocoldefs.h"

namespace {
constexpr struct {
    const char* szName;
    ECtlCommand eCommand;
    int nArgs;   // -1: one or more; -2: checked by the command itself
} kCommands[] = {
    {"search", ECtlCommand::Search, 0},   {"ids", ECtlCommand::Ids, 0},       {"show", ECtlCommand::Show, 0},
    {"set", ECtlCommand::Set, -1},        {"recall", ECtlCommand::Recall, 1}, {"backup", ECtlCommand::Backup, 1},
    {"restore", ECtlCommand::Restore, 1}, {"save", ECtlCommand::Save, 1},     {"load", ECtlCommand::Load, 1},
    {"upgrade", ECtlCommand::Upgrade, 1}, {"file", ECtlCommand::File, -2},    {"diff", ECtlCommand::Diff, -2},
    {"decode", ECtlCommand::Decode, -2},  {"fleet", ECtlCommand::Fleet, -1},  {"probe", ECtlCommand::Probe, 0},
};

// "rs485:PATH[,ID[,BAUD]]" as the window's --connect takes it (the id is needed there) plus
// the PC port's baud rate. The id defaults to 1.
bool ParseLink(const QString& strText, ConnectTarget* pTarget, QString* pError) {
    QString text = strText;
    int nBaudIndex = -1;
    if (text.section(':', 0, 0).trimmed().toLower() == "rs485") {
        const QStringList parts = text.section(':', 1).split(',');
        if (parts.size() > 3) {
            *pError = "expected rs485:PATH[,ID[,BAUD]]";
            return false;
        }
        if (parts.size() == 3) {
            bool ok = false;
            const int baud = parts[2].trimmed().toInt(&ok);
            for (int i = 0; ok && i < BAUD_RATE_COUNT; ++i)
                if (gBaudRates[i] == baud)
                    nBaudIndex = i;
            if (nBaudIndex < 0) {
                QStringList rates;
                for (int r : gBaudRates)
                    rates << QString::number(r);
                *pError = QString("the baud rate must be one of %1").arg(rates.join(' '));
                return false;
            }
        }
        const QString id = parts.size() >= 2 ? parts[1] : QString("1");
        text = "rs485:" + parts[0] + "," + id;
    }
    if (!ParseConnectTarget(text, pTarget, pError))
        return false;
    if (nBaudIndex >= 0)
        pTarget->choice.nBaudIndex = nBaudIndex;
    return true;
}
}   // namespace

bool ParseCtlLink(const QString& strText, ConnectTarget* pTarget, QString* pError) {
    return ParseLink(strText, pTarget, pError);
}

int CtlBlockMax(int nBlock) { return nBlock == CTL_ANR ? ANR_MAX : nBlock == CTL_AEQ ? AEQ_MAX : AFC_MAX; }

const char* CtlBlockName(int nBlock) {
    static const char* const kNames[] = {"afc", "aeq", "anr"};
    return kNames[nBlock];
}

bool ParseCtlSetting(const QString& strText, CtlSetting* pSetting, QString* pError) {
    static const QRegularExpression re("^ch([12])\\.(afc|aeq|anr)(\\.bypass)?=(.*)$");
    const QRegularExpressionMatch m = re.match(strText.trimmed().toLower());
    if (!m.hasMatch()) {
        *pError = QString(
                      "'%1': expected chN.BLOCK=LEVEL or chN.BLOCK.bypass=on|off (N 1 or 2, BLOCK afc, aeq "
                      "or anr)")
                      .arg(strText);
        return false;
    }
    CtlSetting s;
    s.nChannel = m.captured(1).toInt() - 1;
    const QString block = m.captured(2);
    s.nBlock = block == "afc" ? CTL_AFC : block == "aeq" ? CTL_AEQ : CTL_ANR;
    s.bBypass = !m.captured(3).isEmpty();
    const QString value = m.captured(4).trimmed();
    if (s.bBypass) {
        if (value != "on" && value != "off") {
            *pError = QString("'%1': a bypass is on or off").arg(strText);
            return false;
        }
        s.nValue = value == "on" ? 1 : 0;
    } else {
        static const QRegularExpression digits("^[0-9]{1,3}$");
        const int max = CtlBlockMax(s.nBlock);
        if (!digits.match(value).hasMatch() || value.toInt() > max) {
            *pError = QString("'%1': the %2 level must be 0..%3").arg(strText, block.toUpper()).arg(max);
            return false;
        }
        s.nValue = value.toInt();
    }
    *pSetting = s;
    return true;
}

CtlOptions ParseCtlOptions(const QStringList& arguments) {
    CtlOptions o;
    ParseLink("usb", &o.target, &o.strError);
    int nPort = 0;
    bool bLinkGiven = false;
    QStringList rest;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        auto value = [&](QString* pOut) {
            if (i + 1 >= arguments.size()) {
                o.strError = QString("%1 needs a value").arg(a);
                return false;
            }
            *pOut = arguments[++i];
            return true;
        };
        QString v;
        if (!rest.isEmpty()) {
            rest << a;   // everything after the command belongs to it
        } else if (a == "--help" || a == "-h") {
            o.bHelp = true;
            return o;
        } else if (a == "--json") {
            o.bJson = true;
        } else if (a == "--verbose" || a == "-v") {
            o.bVerbose = true;
        } else if (a == "--link") {
            bLinkGiven = true;
            if (!value(&v) || !ParseLink(v, &o.target, &o.strError)) {
                if (o.strError.isEmpty())
                    o.strError = "--link needs a value";
                o.strError = QString("--link %1: %2").arg(v, o.strError);
                return o;
            }
        } else if (a == "--port") {
            bool ok = false;
            if (!value(&v))
                return o;
            nPort = v.toInt(&ok);
            if (!ok || nPort < 1 || nPort > 65535) {
                o.strError = QString("--port %1: a port is 1..65535").arg(v);
                return o;
            }
        } else if (a.startsWith('-') && a.size() > 1) {
            o.strError = QString("unknown option %1").arg(a);
            return o;
        } else {
            rest << a;
        }
    }
    if (rest.isEmpty()) {
        o.strError = "no command given";
        return o;
    }
    const QString name = rest.takeFirst();
    int nArgs = 0;
    for (const auto& c : kCommands)
        if (name == c.szName) {
            o.eCommand = c.eCommand;
            nArgs = c.nArgs;
        }
    if (o.eCommand == ECtlCommand::None) {
        o.strError = QString("unknown command '%1'").arg(name);
        return o;
    }
    if ((nArgs >= 0 && rest.size() != nArgs) || (nArgs == -1 && rest.isEmpty())) {
        o.strError = nArgs == 0                         ? QString("%1 takes no arguments").arg(name)
                     : o.eCommand == ECtlCommand::Fleet ? QString("fleet needs FILE and a COMMAND")
                     : nArgs < 0                        ? QString("%1 needs at least one KEY=VALUE").arg(name)
                                                        : QString("%1 needs exactly one argument").arg(name);
        o.eCommand = ECtlCommand::None;
        return o;
    }
    if (o.eCommand == ECtlCommand::Fleet) {
        // Each target's link comes from the fleet file; the rest is checked by the fleet itself.
        if (bLinkGiven || nPort || o.bVerbose)
            o.strError = "fleet takes its links from FILE: no --link, --port or --verbose";
        o.fleetArgs = rest;
        return o;
    }
    if (nPort) {
        if (o.target.nLinkType != LINK_NETWORK && o.target.nLinkType != LINK_WIFI) {
            o.strError = "--port is for net: and wifi: links";
            return o;
        }
        o.target.wPort = static_cast<quint16>(nPort);
    }
    switch (o.eCommand) {
    case ECtlCommand::Ids:
        if (o.target.nLinkType != LINK_RS485)
            o.strError = "ids needs an RS485 link (--link rs485:PATH)";
        break;
    case ECtlCommand::Upgrade:
        // The loader is reached over USB only.
        if (o.target.nLinkType != LINK_USB_HID)
            o.strError = "upgrade works over USB only (--link usb)";
        o.strFile = rest[0];
        break;
    case ECtlCommand::Recall: {
        bool ok = false;
        o.nProgram = rest[0].toInt(&ok);
        if (!ok || o.nProgram < 1 || o.nProgram > PROGRAM_COUNT)
            o.strError = QString("recall %1: the program number must be 1..%2").arg(rest[0]).arg(PROGRAM_COUNT);
        break;
    }
    case ECtlCommand::Set:
        for (const QString& s : rest) {
            CtlSetting setting;
            if (!ParseCtlSetting(s, &setting, &o.strError))
                return o;
            o.settings.push_back(setting);
        }
        break;
    case ECtlCommand::Backup:
    case ECtlCommand::Restore:
    case ECtlCommand::Save:
    case ECtlCommand::Load: o.strFile = rest[0]; break;
    case ECtlCommand::File:
    case ECtlCommand::Diff: o.commandArgs = rest; break;
    case ECtlCommand::Decode:
        // Hex never starts with a dash: "decode --json 5A..." means the option.
        for (const QString& a : rest)
            if (a == "--json")
                o.bJson = true;
            else
                o.decodeArgs << a;
        break;
    default: break;
    }
    return o;
}

QString CtlUsage() {
    return QStringLiteral(
        "Usage: qm3ctl [--link usb | net:ADDR | wifi:ADDR | rs485:PATH[,ID[,BAUD]]] [--port N]\n"
        "              [--json] [--verbose] COMMAND\n"
        "\n"
        "Commands:\n"
        "  search              processors answering the network search (address)\n"
        "  ids                 RS485 only: the device ids answering on the bus (about 50 s); a\n"
        "                      damaged reply is asked again at once, the ids found once more, and\n"
        "                      when one of them stays silent the ids without an answer get a second\n"
        "                      pass (about 50 s more); stderr says when the list may be short\n"
        "  show                program, device id, IP, the six levels, bypasses, locks\n"
        "  set KEY=VALUE...    ch1.afc ch1.aeq ch1.anr ch2.afc ... =LEVEL (AFC, AEQ 0..5, ANR 0..15)\n"
        "                      ch1.afc.bypass=on|off ...\n"
        "  recall N            recall program N (1..30)\n"
        "  backup FILE         programs 1..30 from the device into an all-programs file (.dat3qm)\n"
        "  restore FILE        an all-programs file to the device\n"
        "  save FILE           the working program to a single-program file (.dia3qm)\n"
        "  load FILE           a single-program file to the device\n"
        "  upgrade FILE        write a firmware image (.bin, at most 10 MiB) over USB; the device\n"
        "                      restarts into its loader, takes the image and restarts\n"
        "  file show FILE      a .dat3qm or .dia3qm file as text (--json: one document)\n"
        "  file set FILE [program=N] KEY=VALUE...\n"
        "                      edit a file in place: the keys of set, name=NAME (letters and digits,\n"
        "                      at most 12), inputlock.afc|aeq|anr=on|off; program=N (1..30) for a\n"
        "                      .dat3qm file\n"
        "  diff A B [--port N] compare two sides, each a file or a target as --link takes it (usb,\n"
        "                      net:ADDR, wifi:ADDR, rs485:PATH,ID; ./net:x is a file); exit 0 equal,\n"
        "                      1 different\n"
        "  decode [HEX...]     frames in words, one a line (--json: one object a line); reads the\n"
        "                      hex from standard input without HEX: spaces optional, and the\n"
        "                      communication log's lines (saved text, --verbose output) too.\n"
        "                      Opens no link.\n"
        "  fleet FILE ...      a command on many processors (see below)\n"
        "  probe               read-only: device id, program and name, locks, levels, bypasses and\n"
        "                      meters as one JSON line (what the exporter runs for each probe)\n"
        "\n"
        "qm3ctl exporter --fleet FILE [--listen ADDR:PORT] [--log.level LEVEL]\n"
        "                [--web.config.file WEB]\n"
        "  An HTTP endpoint for Prometheus (default 127.0.0.1:9773): /probe?target=NAME probes the\n"
        "  processor NAME of FILE (lines \"NAME LINK\", LINK as --link takes it; other names are\n"
        "  refused), /metrics gives the exporter's own figures. Probes only read; a silent processor\n"
        "  answers qm3_up 0 with qm3_probe_failure{reason=...}, one whose RS485 port another program\n"
        "  holds qm3_busy 1 and no qm3_up. The processors of an RS485 port are read in turn; a\n"
        "  scrape gets its processor's latest result (qm3_probe_age_seconds: how old). A FILE\n"
        "  that cannot be read, has a bad line or no target exits 4 before it listens, as fleet does.\n"
        "  WEB: TLS and basic authentication in the YAML of Prometheus' exporters' web configuration\n"
        "  (tls_server_config: cert_file, key_file, client_auth_type RequireAndVerifyClientCert with\n"
        "  client_ca_file, min_version; basic_auth_users: NAME: BCRYPT-HASH). With TLS plain HTTP is\n"
        "  answered 400; with users a request without one is answered 401. A WEB that cannot be\n"
        "  served as written (a bad line, a certificate or key that cannot be read) exits 4.\n"
        "  SIGHUP reads FILE and WEB again (a bad one is logged, the old one kept). One log line on\n"
        "  stderr per probe failure and per event; LEVEL: debug, info (default), warn or error.\n"
        "\n"
        "The link defaults to usb; --port replaces 5000 (net) or 8899 (wifi). --verbose prints every\n"
        "frame written and every reply received on stderr, with its meaning.\n"
        "A progress bar goes to stderr for backup, restore and upgrade when stderr is a terminal.\n"
        "\n"
        "A command that has not ended within the time its frames can take with every resend\n"
        "(connect included) ends with 3. A FILE that is a folder, a device, a FIFO, a socket or\n"
        "under /proc or /sys, a link loop, a name too long or not UTF-8, is refused before anything\n"
        "opens; so is a restore or load FILE of the wrong size or kind, or with a level, bypass\n"
        "word or input-lock block out of range (the message says where; nothing is sent).\n"
        "\n"
        "Exit status: 0 done, 1 refused (a lock forbids it), 2 the link cannot open, 3 the device\n"
        "stopped answering (upgrade: abandoned after the resends, or the device went away; search,\n"
        "ids: nobody answered, or no answer could be read), 4 a file\n"
        "error, 64 a usage error, 130 interrupted (SIGINT, SIGTERM: the link is closed first and no\n"
        "file is left half-written). decode: 0 every frame sound, 1 no bytes at all, 5 some input\n"
        "was not a sound frame (bad check or end, cut, unknown kind, bytes between frames, not hex).\n"
        "\n"
        "qm3ctl fleet FILE [--jobs N] [--json] COMMAND ...\n"
        "  COMMAND (not search) on every target of FILE (\"NAME LINK\" a line, LINK as --link takes\n"
        "  it, # comments; NAME of letters, digits, - _ . and unique), each in its own qm3ctl process,\n"
        "  all at once unless --jobs N limits them (1..1000); the targets of one RS485 port, and the\n"
        "  USB device, one after another. backup DIR writes DIR/NAME.dat3qm, restore DIR reads it,\n"
        "  save DIR writes DIR/NAME.dia3qm. One line per target as it ends (name, result, seconds,\n"
        "  reason), then a summary; --json: one JSON object a line. Exit 0 when every target\n"
        "  succeeded, otherwise the most serious status among them: 64, then 4, 3, 2, 1 (a worker\n"
        "  that crashed counts as 3).\n"
        "  Refused before any worker starts: a FILE that cannot be read, has a bad line or no target\n"
        "  (4, as the exporter refuses it), a DIR that does not exist (it is not created) or is no\n"
        "  folder (4), a command a target cannot take (64). Ctrl+C ends every worker (130).\n"
        "  file-sd OUT (instead of COMMAND) writes FILE's names as a Prometheus file_sd_configs\n"
        "  file (- for standard output) and talks to no processor: the targets stay known while\n"
        "  the exporter is down. The old file is kept when OUT cannot be written (4).\n");
}

void CtlPrint(FILE* pOut, const QString& strText) {
    // The last guard for what slipped through unescaped: no control byte reaches the terminal
    // and nothing is cut at a zero.
    const QByteArray bytes = CtlEscaped(strText, ECtlEscape::Lines).toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), pOut);
    std::fflush(pOut);
}
