#pragma once
// The command line of qm3ctl: which link, which command, and the checks that refuse a bad
// command before anything is opened or sent.

#include <QString>
#include <QStringList>
#include <cstdio>
#include <vector>

#include "app/connecttarget.h"

// Exit status of qm3ctl.
inline constexpr int CTL_OK = 0;
inline constexpr int CTL_REFUSED = 1;       // the device's lock forbids it, or nothing to do
inline constexpr int CTL_LINK_FAILED = 2;   // the link cannot open
inline constexpr int CTL_NO_ANSWER = 3;     // the device stopped answering (or the link was lost)
inline constexpr int CTL_FILE_ERROR = 4;
inline constexpr int CTL_USAGE = 64;
inline constexpr int CTL_INTERRUPTED = 130;   // SIGINT or SIGTERM, as a shell reports a Ctrl+C

enum class ECtlCommand {
    None,
    Search,
    Ids,
    Show,
    Set,
    Recall,
    Backup,
    Restore,
    Save,
    Load,
    Upgrade,
    File,
    Diff,
    Decode,
    Fleet,
    Probe
};

// Processing blocks in the order of the input-lock item flags (AFC, AEQ, ANR).
enum ECtlBlock { CTL_AFC = 0, CTL_AEQ = 1, CTL_ANR = 2 };

// One KEY=VALUE of `set`: a level, or a bypass flag.
struct CtlSetting {
    int nChannel = 0;   // 0 or 1 (ch1, ch2)
    int nBlock = CTL_AFC;
    bool bBypass = false;
    int nValue = 0;   // level, or 1/0 for bypass on/off
};

struct CtlOptions {
    ConnectTarget target;
    bool bJson = false;
    bool bVerbose = false;
    bool bHelp = false;
    ECtlCommand eCommand = ECtlCommand::None;
    QString strFile;                    // backup, restore, save, load, upgrade
    int nProgram = 0;                   // recall
    std::vector<CtlSetting> settings;   // set
    QStringList commandArgs;            // file, diff: their arguments as given (see ctlfile.h)
    QStringList decodeArgs;             // decode: hex; none: standard input
    QStringList fleetArgs;              // fleet: everything after the word "fleet"
    QString strError;                   // not empty: a usage error
    // Set by main(): the FILE argument's bytes are not what Qt's decoding of argv gave back (not
    // UTF-8), so the name would be read or written under other bytes.
    bool bFileNameUndecodable = false;
    int nDeadlineMs = 0;   // 0: CtlDeadlineMs; only the test build shortens it
};

// arguments: as QCoreApplication::arguments() gives them, the program's name first.
CtlOptions ParseCtlOptions(const QStringList& arguments);

// One "ch1.afc=3" or "ch2.anr.bypass=on"; false with a reason for anything else, including a
// level outside the block's range.
bool ParseCtlSetting(const QString& strText, CtlSetting* pSetting, QString* pError);

// A link as --link takes it: "usb", "net:ADDR", "wifi:ADDR", "rs485:PATH[,ID[,BAUD]]".
bool ParseCtlLink(const QString& strText, ConnectTarget* pTarget, QString* pError);

QString CtlUsage();

// Writes the text and flushes: what qm3ctl prints is read line by line as it comes. Control
// characters other than line breaks, tabs and carriage returns are written escaped (CtlEscaped).
void CtlPrint(FILE* pOut, const QString& strText);

// "afc", "aeq", "anr".
const char* CtlBlockName(int nBlock);
// The highest level of the block (AFC_MAX, AEQ_MAX or ANR_MAX).
int CtlBlockMax(int nBlock);
