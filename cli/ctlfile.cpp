#include "cli/ctlfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/programfiletexts.h"
#include "cli/ctltext.h"
#include "programs/programcheck.h"
#include "programs/programfiles.h"
#include "programs/userfile.h"
#include "protocol/fixedtext.h"
#include "protocol/frame.h"
#include "protocol/protocoldefs.h"

namespace {

// The layouts (see programs/programfiles.h).
constexpr size_t kAllNamesAt = 360;
constexpr size_t kAllLocksAt = 720;
constexpr size_t kSingleChannelSize = 22;
constexpr size_t kSingleBypassAt = 6;
constexpr size_t kSingleLockAt = 2 * kSingleChannelSize;
static_assert(kAllNamesAt == PROGRAM_COUNT * CHANNEL_COUNT * 3 * 2);
static_assert(kAllLocksAt == kAllNamesAt + PROGRAM_COUNT * PROGRAM_NAME_SIZE);
static_assert(ProgramFiles::kAllSize == kAllLocksAt + PROGRAM_COUNT * LOCK_BLOCK_SIZE);
static_assert(ProgramFiles::kSingleSize == kSingleLockAt + LOCK_BLOCK_SIZE);

// Lock block: item flags (bit n = block n, as CTL_AFC..), two reserved bytes, password flag, password.
constexpr size_t kLockReservedAt = 1;
constexpr size_t kLockPwSetAt = 3;
constexpr size_t kLockPwAt = 4;
constexpr size_t kLockPwSize = 6;

// The order show uses (the window's).
constexpr int kShownBlocks[] = {CTL_AFC, CTL_ANR, CTL_AEQ};

using Bytes = std::vector<uint8_t>;

uint32_t Le32(const Bytes& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
void PutLe32(Bytes& b, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

uint16_t Level(const Bytes& b, const CtlProgramView& v, int ch, int nBlock) {
    return ReadLe16(b.data() + v.levelAt[ch] + 2 * static_cast<size_t>(nBlock));
}
uint32_t BypassWord(const Bytes& b, const CtlProgramView& v, int ch, int nBlock) {
    return Le32(b, v.bypassAt[ch] + 4 * static_cast<size_t>(nBlock));
}
bool Locked(const Bytes& b, const CtlProgramView& v, int nBlock) { return (b[v.lockAt] >> nBlock) & 1; }
bool PasswordSet(const Bytes& b, const CtlProgramView& v) { return b[v.lockAt + kLockPwSetAt] != 0; }
QString Name(const Bytes& b, const CtlProgramView& v) {
    return QString::fromLocal8Bit(LoadFixedText(b.data() + v.nameAt, PROGRAM_NAME_SIZE));
}
// The name as show and diff print it: every byte of it (a zero inside included), escaped in text.
QByteArray NameBytes(const Bytes& b, const CtlProgramView& v) {
    return CtlNameBytes(b.data() + v.nameAt, PROGRAM_NAME_SIZE);
}
const char* OnOff(bool b) { return b ? "on" : "off"; }

QString Prefix(const CtlProgramView& v) { return v.nProgram ? QString("program %1 ").arg(v.nProgram) : QString(); }
ProgramFiles::EFileKind FileKind(ECtlFileKind eKind) {
    return eKind == ECtlFileKind::All ? ProgramFiles::EFileKind::All : ProgramFiles::EFileKind::Single;
}
QString KindText(ECtlFileKind eKind) { return QString::fromStdString(ProgramFiles::KindText(FileKind(eKind))); }

// The endings of every command here, in the session's forms (text, or one JSON document).
struct COutput {
    bool bJson = false;
    int Fail(int nExit, const QString& strText) const {
        if (bJson) {
            const QJsonObject o{{"ok", false}, {"exit", nExit}, {"error", strText}};
            CtlPrint(stdout, CtlJsonLine(o));
        }
        CtlPrint(stderr, "qm3ctl: " + CtlEscaped(strText) + "\n");
        if (nExit == CTL_USAGE)
            CtlPrint(stderr, "Try 'qm3ctl --help'.\n");
        return nExit;
    }
    int Done(int nExit, const QString& strText, QJsonObject json) const {
        if (bJson) {
            json["ok"] = true;
            CtlPrint(stdout, CtlJsonLine(json));
        } else {
            CtlPrint(stdout, strText);
        }
        return nExit;
    }
};

// The kind a name says (".dat3qm" or ".dia3qm" anywhere in it, as the program's own dialogs
// take it; the later one when both occur); false when it says neither.
bool KindOfName(const QString& strPath, ECtlFileKind* pKind) {
    const qsizetype all = strPath.lastIndexOf(ProgramFiles::kAllExtension);
    const qsizetype single = strPath.lastIndexOf(ProgramFiles::kSingleExtension);
    if (all < 0 && single < 0)
        return false;
    *pKind = all > single ? ECtlFileKind::All : ECtlFileKind::Single;
    return true;
}

// Reads a program file whole and checks it. On failure: the exit status and why.
struct CReadFile {
    QString strPath;
    ECtlFileKind eKind = ECtlFileKind::All;
    Bytes bytes;
    int nExit = CTL_OK;
    QString strError;

    bool Read(const QString& strGiven) {
        strPath = strGiven;
        auto fail = [this](int nCode, const QString& why) {
            nExit = nCode;
            strError = why;
            return false;
        };
        if (strGiven.isEmpty())
            return fail(CTL_USAGE, "no file name given");
        // Qt decodes argv as UTF-8 and puts U+FFFD for bytes that are not: another file's name.
        if (strGiven.contains(QChar::ReplacementCharacter))
            return fail(CTL_FILE_ERROR, QString("the file name %1 is not valid UTF-8; rename the file").arg(strGiven));
        UserFile::SProblem problem;
        const UserFile::EStatus r =
            UserFile::Read(LocalPath(strGiven), 0, ProgramFiles::kAllSize, UserFile::ELonger::Refuse, &bytes, &problem);
        if (r == UserFile::EStatus::TooLarge)
            return fail(CTL_FILE_ERROR, QString("%1 is longer than any program file (%2 bytes at most): not a program "
                                                "file")
                                            .arg(strGiven)
                                            .arg(ProgramFiles::kAllSize));
        if (r != UserFile::EStatus::Ok) {
            QString why = QString::fromStdString(UserFile::ReasonText(problem));
            if (!QFileInfo::exists(strGiven)) {
                for (const char* ext : {ProgramFiles::kAllExtension, ProgramFiles::kSingleExtension})
                    if (QFileInfo(strGiven + ext).isFile())
                        why += QString(" (did you mean %1?)").arg(strGiven + ext);
            }
            return fail(CTL_FILE_ERROR, QString("%1 cannot be read: %2").arg(strGiven, why));
        }
        if (!KindOfName(strGiven, &eKind)) {
            // No extension: the size alone tells the kind, as nothing else in the file does.
            if (bytes.size() == ProgramFiles::kAllSize)
                eKind = ECtlFileKind::All;
            else if (bytes.size() == ProgramFiles::kSingleSize)
                eKind = ECtlFileKind::Single;
            else
                return fail(CTL_FILE_ERROR, QString("%1 (%2 bytes) is no program file: an all-programs file (.dat3qm) "
                                                    "has %3 bytes, a one-program file (.dia3qm) %4")
                                                .arg(strGiven)
                                                .arg(bytes.size())
                                                .arg(ProgramFiles::kAllSize)
                                                .arg(ProgramFiles::kSingleSize));
        }
        // The one check of every reader; a reader would send such a file as it stands.
        const ProgramFiles::SDamage damage = ProgramFiles::CheckImage(FileKind(eKind), bytes);
        if (!damage.Ok())
            return fail(CTL_FILE_ERROR,
                        QString::fromStdString(ProgramFiles::FileDamageText(strGiven.toStdString(), damage)));
        return true;
    }
};

// ---- show ------------------------------------------------------------------------------------

QJsonObject LockJson(const Bytes& b, const CtlProgramView& v) {
    QJsonObject o;
    for (int blk : kShownBlocks)
        o[CtlBlockName(blk)] = Locked(b, v, blk);
    o["password"] = PasswordSet(b, v);
    return o;
}

QString LockText(const Bytes& b, const CtlProgramView& v) {
    QString text;
    for (int blk : kShownBlocks)
        text += QString(" %1 %2").arg(CtlBlockName(blk), OnOff(Locked(b, v, blk)));
    return text + QString("  password %1").arg(PasswordSet(b, v) ? "set" : "none");
}

int Show(const COutput& out, const CReadFile& f) {
    const Bytes& b = f.bytes;
    QJsonObject json{{"file", f.strPath}, {"kind", f.eKind == ECtlFileKind::All ? "all-programs" : "one-program"}};
    QString text;
    QJsonArray programs;
    for (const CtlProgramView& v : CtlProgramViews(f.eKind)) {
        QJsonArray channels;
        QString chText;
        for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
            QJsonObject jc;
            chText +=
                f.eKind == ECtlFileKind::All ? QString("  ch%1").arg(ch + 1) : QString("ch%1        ").arg(ch + 1);
            for (int blk : kShownBlocks) {
                const bool bypass = v.bBypass && BypassWord(b, v, ch, blk);
                chText += QString(" %1 %2%3")
                              .arg(CtlBlockName(blk))
                              .arg(Level(b, v, ch, blk), 2)
                              .arg(bypass ? " (bypass)" : "");
                jc[CtlBlockName(blk)] = Level(b, v, ch, blk);
                if (v.bBypass)
                    jc[QString(CtlBlockName(blk)) + "Bypass"] = bypass;
            }
            if (f.eKind == ECtlFileKind::Single)
                chText += "\n";
            channels.append(jc);
        }
        if (f.eKind == ECtlFileKind::All) {
            const QByteArray name = NameBytes(b, v);
            text += QString("P%1 %2")
                        .arg(v.nProgram, 2, 10, QChar('0'))
                        .arg(CtlNameText(name).leftJustified(PROGRAM_NAME_SIZE)) +
                    chText + "  input lock" + LockText(b, v) + "\n";
            programs.append(QJsonObject{{"program", v.nProgram},
                                        {"name", CtlNameString(name)},
                                        {"channels", channels},
                                        {"inputLock", LockJson(b, v)}});
        } else {
            text += chText + "input lock " + LockText(b, v) + "\n";
            json["channels"] = channels;
            json["inputLock"] = LockJson(b, v);
        }
    }
    if (f.eKind == ECtlFileKind::All)
        json["programs"] = programs;
    return out.Done(CTL_OK, text, json);
}

// ---- set -------------------------------------------------------------------------------------

// A program name as the program dialog's editor takes it: letters and digits, at most 12.
bool CheckName(const QString& strName, QString* pError) {
    if (strName.size() > PROGRAM_NAME_SIZE) {
        *pError = QString("name '%1': a name has at most %2 characters").arg(strName).arg(PROGRAM_NAME_SIZE);
        return false;
    }
    for (QChar c : strName)
        if (!(c.isDigit() || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) || c.unicode() > 0x7F) {
            *pError = QString("name '%1': '%2' cannot be stored; a name holds letters A-Z, a-z and digits only")
                          .arg(strName, c);
            return false;
        }
    return true;
}

int Set(const COutput& out, const QStringList& args) {
    // Everything is checked before the file is read, and the file before anything is written.
    int nProgram = 0;
    bool bName = false;
    QString name;
    std::vector<CtlSetting> settings;
    int lockTo[3] = {-1, -1, -1};   // per block: -1 unchanged, 0 off, 1 on
    QStringList done;
    for (const QString& a : args.mid(1)) {
        const QString key = a.section('=', 0, 0).trimmed().toLower();
        const QString value = a.section('=', 1);
        QString error;
        static const QRegularExpression lockKey("^inputlock\\.(afc|aeq|anr)$");
        const QRegularExpressionMatch lock = lockKey.match(key);
        if (!a.contains('=')) {
            return out.Fail(CTL_USAGE, QString("'%1': expected KEY=VALUE").arg(a));
        } else if (key == "program") {
            bool ok = false;
            const int n = value.trimmed().toInt(&ok);
            if (nProgram || !ok || n < 1 || n > PROGRAM_COUNT)
                return out.Fail(CTL_USAGE,
                                nProgram ? QString("program= given twice")
                                         : QString("'%1': the program number must be 1..%2").arg(a).arg(PROGRAM_COUNT));
            nProgram = n;
        } else if (key == "name") {
            if (!CheckName(value, &error))
                return out.Fail(CTL_USAGE, error);
            bName = true;
            name = value;
            done << "name=" + value;
        } else if (lock.hasMatch()) {
            const QString v = value.trimmed().toLower();
            if (v != "on" && v != "off")
                return out.Fail(CTL_USAGE, QString("'%1': an input-lock item is on or off").arg(a));
            const QString block = lock.captured(1);
            lockTo[block == "afc" ? CTL_AFC : block == "aeq" ? CTL_AEQ : CTL_ANR] = v == "on";
            done << "inputlock." + block + "=" + v;
        } else {
            CtlSetting s;
            if (!ParseCtlSetting(a, &s, &error))
                return out.Fail(CTL_USAGE, error + "; or name=, inputlock.afc|aeq|anr=on|off, program=N");
            settings.push_back(s);
            done << QString("ch%1.%2%3=%4")
                        .arg(s.nChannel + 1)
                        .arg(CtlBlockName(s.nBlock), s.bBypass ? ".bypass" : "",
                             s.bBypass ? OnOff(s.nValue) : QString::number(s.nValue));
        }
    }
    if (done.isEmpty())
        return out.Fail(CTL_USAGE, "file set needs at least one KEY=VALUE besides program=");

    CReadFile f;
    if (!f.Read(args[0]))
        return out.Fail(f.nExit, f.strError);
    const bool all = f.eKind == ECtlFileKind::All;
    if (all && !nProgram)
        return out.Fail(CTL_USAGE,
                        QString("%1 holds programs 1..%2: say which with program=N").arg(f.strPath).arg(PROGRAM_COUNT));
    if (!all && nProgram)
        return out.Fail(CTL_USAGE, QString("%1 holds one program: program= is for all-programs files").arg(f.strPath));
    if (!all && bName)
        return out.Fail(CTL_USAGE, QString("%1 holds no program name (a one-program file keeps only levels, "
                                           "bypasses and the input lock)")
                                       .arg(f.strPath));
    for (const CtlSetting& s : settings)
        if (all && s.bBypass)
            return out.Fail(CTL_USAGE, QString("%1 holds no bypass flags (an all-programs file keeps levels, names "
                                               "and input locks)")
                                           .arg(f.strPath));

    const CtlProgramView v = CtlProgramViews(f.eKind)[static_cast<size_t>(all ? nProgram - 1 : 0)];
    Bytes& b = f.bytes;
    // As set does on the processor: a locked block is not changed, unless this very command
    // takes its lock off.
    for (const CtlSetting& s : settings)
        if (Locked(b, v, s.nBlock) && lockTo[s.nBlock] != 0)
            return out.Fail(CTL_REFUSED, QString("%1ch%2.%3: the input lock forbids changing %4 (add inputlock.%3=off "
                                                 "to take it off); nothing was written")
                                             .arg(Prefix(v))
                                             .arg(s.nChannel + 1)
                                             .arg(CtlBlockName(s.nBlock), QString(CtlBlockName(s.nBlock)).toUpper()));
    const Bytes before = b;
    for (const CtlSetting& s : settings) {
        if (s.bBypass)
            PutLe32(b, v.bypassAt[s.nChannel] + 4 * static_cast<size_t>(s.nBlock), static_cast<uint32_t>(s.nValue));
        else
            WriteLe16(b.data() + v.levelAt[s.nChannel] + 2 * static_cast<size_t>(s.nBlock),
                      static_cast<uint16_t>(s.nValue));
    }
    // Only the item bits named change: the other bits, the reserved bytes and the password stay.
    for (int blk = CTL_AFC; blk <= CTL_ANR; ++blk)
        if (lockTo[blk] >= 0)
            b[v.lockAt] = static_cast<uint8_t>(lockTo[blk] ? b[v.lockAt] | (1 << blk) : b[v.lockAt] & ~(1 << blk));
    if (bName) {
        // A name that reads the same is kept as it is held (its padding included).
        if (Name(b, v) != name)
            StoreFixedText(b.data() + v.nameAt, PROGRAM_NAME_SIZE, name.toLatin1().toStdString());
    }
    const QString what = Prefix(v) + done.join(' ');
    QJsonObject json{{"file", f.strPath}, {"changed", QJsonArray::fromStringList(done)}};
    if (nProgram)
        json["program"] = nProgram;
    if (b == before) {
        json["written"] = false;
        return out.Done(CTL_OK, QString("%1 already holds %2; not written\n").arg(f.strPath, what), json);
    }
    UserFile::SProblem problem;
    if (UserFile::Write(LocalPath(f.strPath), b, &problem) != UserFile::EStatus::Ok)
        return out.Fail(CTL_FILE_ERROR, QString("%1 cannot be written: %2; it is unchanged")
                                            .arg(f.strPath, QString::fromStdString(UserFile::ReasonText(problem))));
    json["written"] = true;
    return out.Done(CTL_OK, QString("%1: %2\n").arg(f.strPath, what), json);
}

// ---- diff ------------------------------------------------------------------------------------

struct CSide {
    QString strGiven;
    bool bTarget = false;
    CReadFile file;
    std::unique_ptr<QProcess> pRead;   // a target's backup (or save) into strTemp
    QString strTemp;
};

bool IsTcpTarget(const QString& strTarget) {
    const QString kind = strTarget.section(':', 0, 0).trimmed().toLower();
    return kind == "net" || kind == "wifi";
}

// Ctrl+C or a TERM while processors are read: the reads are ended and the temporary folder
// removed, rather than left behind by the default ending.
volatile std::sig_atomic_t gInterrupted = 0;
void OnInterrupt(int) { gInterrupted = 1; }

// Starts reading the processor's programs through a qm3ctl of our own: backup for all programs,
// save for the working program. The child's own deadline bounds it.
void StartTarget(CSide* pSide, ECtlFileKind eKind, const QString& strPort, const QString& strPath) {
    pSide->strTemp = strPath;
    QStringList args{"--link", pSide->strGiven};
    if (!strPort.isEmpty() && IsTcpTarget(pSide->strGiven))
        args << "--port" << strPort;
    args << (eKind == ECtlFileKind::All ? "backup" : "save") << strPath;
    pSide->pRead = std::make_unique<QProcess>();
    pSide->pRead->setProgram(QCoreApplication::applicationFilePath());
    pSide->pRead->setArguments(args);
    pSide->pRead->start();
}

// Waits for the read and takes its file; its failure is ours, never "equal".
bool FinishTarget(CSide* pSide, int* pExit, QString* pError) {
    QProcess& p = *pSide->pRead;
    bool ended = p.waitForStarted(-1);
    while (ended && !gInterrupted && !p.waitForFinished(100))
        ended = p.state() != QProcess::NotRunning;
    if (gInterrupted) {
        *pExit = CTL_INTERRUPTED;
        *pError = "interrupted; nothing was compared";
        return false;
    }
    const QString said = QString::fromUtf8(p.readAllStandardError()).trimmed().remove(QRegularExpression("^qm3ctl: "));
    const int code = ended && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (code != CTL_OK) {
        // 1 would read as "different": a failure that is none of the known kinds ends as 3.
        *pExit = code == CTL_LINK_FAILED || code == CTL_NO_ANSWER || code == CTL_FILE_ERROR || code == CTL_USAGE
                     ? code
                     : CTL_NO_ANSWER;
        *pError = QString("%1: %2").arg(
            pSide->strGiven, said.isEmpty() ? QString("reading the programs failed (%1)").arg(ended ? p.exitCode() : -1)
                                            : said.section('\n', 0, 0));
        return false;
    }
    if (!pSide->file.Read(pSide->strTemp)) {
        *pExit = pSide->file.nExit;
        *pError = QString("%1: %2").arg(pSide->strGiven, pSide->file.strError);
        return false;
    }
    pSide->file.strPath = pSide->strGiven;
    return true;
}

// Ends the reads still running (one failed, or the user interrupted): of no use now.
void StopReads(CSide (&sides)[2]) {
    for (CSide& s : sides)
        if (s.pRead && s.pRead->state() != QProcess::NotRunning) {
            s.pRead->terminate();   // its backup file is written only once complete
            if (!s.pRead->waitForFinished(2000)) {
                s.pRead->kill();
                s.pRead->waitForFinished(-1);
            }
        }
}

// Two processors on one USB device or one RS485 port are read one after the other.
bool ShareAPort(const QString& a, const QString& b) {
    const QString ka = a.section(':', 0, 0).toLower(), kb = b.section(':', 0, 0).toLower();
    if (ka != kb)
        return false;
    return ka == "usb" || (ka == "rs485" && a.section(':', 1).section(',', 0, 0).trimmed() ==
                                                b.section(':', 1).section(',', 0, 0).trimmed());
}

int Diff(const COutput& out, const QStringList& args, const QString& strPort) {
    if (args.size() != 2)
        return out.Fail(CTL_USAGE, "diff needs two sides: files or --link-style targets");
    CSide sides[2];
    for (int i = 0; i < 2; ++i) {
        sides[i].strGiven = args[i];
        sides[i].bTarget = IsCtlTarget(args[i]);
        // Checked here so that a bad target is a usage error before anything is read.
        const QString error =
            sides[i].bTarget ? ParseCtlOptions({"qm3ctl", "--link", args[i], "show"}).strError : QString();
        if (!error.isEmpty())
            return out.Fail(CTL_USAGE, error + QString(" (a file of that name is given as ./%1)").arg(args[i]));
    }
    if (!strPort.isEmpty() && !IsTcpTarget(args[0]) && !IsTcpTarget(args[1]))
        return out.Fail(CTL_USAGE, "--port is for a net: or wifi: side");
    // The files first: a wrong file must not cost a transfer.
    for (CSide& s : sides)
        if (!s.bTarget && !s.file.Read(s.strGiven))
            return out.Fail(s.file.nExit, s.file.strError);
    ECtlFileKind kind = ECtlFileKind::All;
    for (const CSide& s : sides)
        if (!s.bTarget)
            kind = s.file.eKind;
    if (!sides[0].bTarget && !sides[1].bTarget && sides[0].file.eKind != sides[1].file.eKind)
        return out.Fail(CTL_USAGE, QString("%1 is %2 and %3 is %4: they cannot be compared")
                                       .arg(sides[0].strGiven, KindText(sides[0].file.eKind), sides[1].strGiven,
                                            KindText(sides[1].file.eKind)));
    QTemporaryDir folder;
    if ((sides[0].bTarget || sides[1].bTarget) && !folder.isValid())
        return out.Fail(CTL_FILE_ERROR, "no temporary folder for the programs read: " + folder.errorString());
    const QString ext = kind == ECtlFileKind::All ? ProgramFiles::kAllExtension : ProgramFiles::kSingleExtension;
    if (sides[0].bTarget || sides[1].bTarget) {
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }
    // Two processors are read side by side unless they share a port.
    const bool together = !(sides[0].bTarget && sides[1].bTarget && ShareAPort(args[0], args[1]));
    for (int i = 0; i < 2; ++i) {
        if (!sides[i].bTarget)
            continue;
        StartTarget(&sides[i], kind, strPort, folder.filePath(QString("side%1").arg(i + 1) + ext));
        if (together)
            continue;
        int exit = CTL_NO_ANSWER;
        QString error;
        if (!FinishTarget(&sides[i], &exit, &error)) {
            StopReads(sides);
            return out.Fail(exit, error);
        }
    }
    for (CSide& s : sides) {
        int exit = CTL_NO_ANSWER;
        QString error;
        if (together && s.bTarget && !FinishTarget(&s, &exit, &error)) {
            StopReads(sides);
            return out.Fail(exit, error);
        }
    }
    const std::vector<CtlDifference> diffs = CtlImageDifferences(kind, sides[0].file.bytes, sides[1].file.bytes);
    QString text;
    QJsonArray list;
    for (const CtlDifference& d : diffs) {
        text += d.Text() + "\n";
        QJsonObject o{{"field", d.strField}, {"a", d.a}, {"b", d.b}};
        if (d.nProgram)
            o["program"] = d.nProgram;
        list.append(o);
    }
    const QJsonObject json{{"a", args[0]}, {"b", args[1]}, {"equal", diffs.empty()}, {"differences", list}};
    return out.Done(diffs.empty() ? CTL_OK : 1, diffs.empty() ? QString("no differences\n") : text, json);
}

}   // namespace

// ---- shared ----------------------------------------------------------------------------------

bool IsCtlTarget(const QString& strArgument) {
    const QString a = strArgument.toLower();
    if (a == "usb")
        return true;
    for (const char* prefix : {"usb:", "net:", "wifi:", "rs485:"})
        if (a.startsWith(prefix))
            return true;
    return false;
}

std::vector<CtlProgramView> CtlProgramViews(ECtlFileKind eKind) {
    std::vector<CtlProgramView> views;
    if (eKind == ECtlFileKind::Single) {
        CtlProgramView v;
        v.bBypass = true;
        for (size_t ch = 0; ch < CHANNEL_COUNT; ++ch) {
            v.levelAt[ch] = ch * kSingleChannelSize;
            v.bypassAt[ch] = ch * kSingleChannelSize + kSingleBypassAt;
        }
        v.lockAt = kSingleLockAt;
        views.push_back(v);
        return views;
    }
    for (int p = 1; p <= PROGRAM_COUNT; ++p) {
        const auto i = static_cast<size_t>(p - 1);
        CtlProgramView v;
        v.nProgram = p;
        for (size_t ch = 0; ch < CHANNEL_COUNT; ++ch)
            v.levelAt[ch] = (i * CHANNEL_COUNT + ch) * 6;
        v.bName = true;
        v.nameAt = kAllNamesAt + i * PROGRAM_NAME_SIZE;
        v.lockAt = kAllLocksAt + i * LOCK_BLOCK_SIZE;
        views.push_back(v);
    }
    return views;
}

QString CtlDifference::Text() const {
    return QString("%1%2: %3 -> %4")
        .arg(nProgram ? QString("program %1 ").arg(nProgram) : QString(), strField, strA, strB);
}

std::vector<CtlDifference> CtlImageDifferences(ECtlFileKind eKind, const Bytes& a, const Bytes& b) {
    std::vector<CtlDifference> out;
    auto add = [&](const CtlProgramView& v, const QString& field, const QJsonValue& ja, const QJsonValue& jb,
                   const QString& ta, const QString& tb) {
        out.push_back({v.nProgram, field, ja, jb, ta, tb});
    };
    auto hex = [](const Bytes& x, size_t at, size_t n) {
        return QString(QByteArray(reinterpret_cast<const char*>(x.data() + at), static_cast<qsizetype>(n)).toHex(' '));
    };
    for (const CtlProgramView& v : CtlProgramViews(eKind)) {
        if (v.bName) {
            const QByteArray na = NameBytes(a, v), nb = NameBytes(b, v);
            if (na != nb)
                add(v, "name", CtlNameString(na), CtlNameString(nb), '"' + CtlNameText(na) + '"',
                    '"' + CtlNameText(nb) + '"');
            else if (std::memcmp(a.data() + v.nameAt, b.data() + v.nameAt, PROGRAM_NAME_SIZE) != 0)
                add(v, "name.bytes", hex(a, v.nameAt, PROGRAM_NAME_SIZE), hex(b, v.nameAt, PROGRAM_NAME_SIZE),
                    hex(a, v.nameAt, PROGRAM_NAME_SIZE), hex(b, v.nameAt, PROGRAM_NAME_SIZE));
        }
        for (int ch = 0; ch < CHANNEL_COUNT; ++ch)
            for (int blk : kShownBlocks) {
                const QString field = QString("ch%1.%2").arg(ch + 1).arg(CtlBlockName(blk));
                const int la = Level(a, v, ch, blk), lb = Level(b, v, ch, blk);
                if (la != lb)
                    add(v, field, la, lb, QString::number(la), QString::number(lb));
                if (v.bBypass && BypassWord(a, v, ch, blk) != BypassWord(b, v, ch, blk)) {
                    const bool ba = BypassWord(a, v, ch, blk), bb = BypassWord(b, v, ch, blk);
                    add(v, field + ".bypass", ba, bb, OnOff(ba), OnOff(bb));
                }
            }
        for (int blk : kShownBlocks)
            if (Locked(a, v, blk) != Locked(b, v, blk))
                add(v, QString("inputlock.") + CtlBlockName(blk), Locked(a, v, blk), Locked(b, v, blk),
                    OnOff(Locked(a, v, blk)), OnOff(Locked(b, v, blk)));
        if ((a[v.lockAt] & 0xF8) != (b[v.lockAt] & 0xF8))
            add(v, "inputlock.flags", a[v.lockAt], b[v.lockAt], hex(a, v.lockAt, 1), hex(b, v.lockAt, 1));
        if (std::memcmp(a.data() + v.lockAt + kLockReservedAt, b.data() + v.lockAt + kLockReservedAt, 2) != 0)
            add(v, "inputlock.reserved", hex(a, v.lockAt + kLockReservedAt, 2), hex(b, v.lockAt + kLockReservedAt, 2),
                hex(a, v.lockAt + kLockReservedAt, 2), hex(b, v.lockAt + kLockReservedAt, 2));
        // The password itself is never shown: only whether one is set, and whether they differ.
        const bool pa = PasswordSet(a, v), pb = PasswordSet(b, v);
        const bool bytesDiffer =
            std::memcmp(a.data() + v.lockAt + kLockPwAt, b.data() + v.lockAt + kLockPwAt, kLockPwSize) != 0;
        const bool flagDiffers = a[v.lockAt + kLockPwSetAt] != b[v.lockAt + kLockPwSetAt];
        if (flagDiffers || bytesDiffer) {
            const QString sa = pa ? "set" : "not set";
            QString sb = pb ? "set" : "not set";
            if (bytesDiffer && pa == pb)
                sb += pb ? " (another password)" : " (other stored bytes)";
            add(v, "inputlock.password", sa, sb, sa, sb);
        }
    }
    // Nothing may differ unseen: "equal" is said only of identical files.
    if (out.empty() && a != b)
        out.push_back({0, "bytes", QString(), QString(), "some bytes differ", "(no field explains them)"});
    return out;
}

int RunCtlFileCommand(const CtlOptions& options) {
    COutput out;
    out.bJson = options.bJson;
    QStringList args;
    QString port;
    for (qsizetype i = 0; i < options.commandArgs.size(); ++i) {
        const QString& a = options.commandArgs[i];
        if (a == "--json") {
            out.bJson = true;
        } else if (a == "--port" && options.eCommand == ECtlCommand::Diff) {
            bool ok = false;
            port = i + 1 < options.commandArgs.size() ? options.commandArgs[++i] : QString();
            const int n = port.toInt(&ok);
            if (!ok || n < 1 || n > 65535)
                return out.Fail(CTL_USAGE, QString("--port %1: a port is 1..65535").arg(port));
        } else {
            args << a;
        }
    }
    if (options.eCommand == ECtlCommand::Diff)
        return Diff(out, args, port);
    const QString sub = args.isEmpty() ? QString() : args.takeFirst();
    if (sub == "show") {
        if (args.size() != 1)
            return out.Fail(CTL_USAGE, "file show needs exactly one FILE");
        CReadFile f;
        if (!f.Read(args[0]))
            return out.Fail(f.nExit, f.strError);
        return Show(out, f);
    }
    if (sub == "set") {
        if (args.size() < 2)
            return out.Fail(CTL_USAGE, "file set needs FILE and at least one KEY=VALUE");
        return Set(out, args);
    }
    return out.Fail(CTL_USAGE, sub.isEmpty() ? QString("file needs show or set")
                                             : QString("file %1: expected file show or file set").arg(sub));
}
