#include "cli/ctlsession.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <cstdio>
#include <unistd.h>

#include "app/connecttarget.h"
#include "app/firmwareupgrade.h"
#include "app/idsearch.h"
#include "app/processstate.h"
#include "app/programfiletexts.h"
#include "app/programname.h"
#include "app/qm3app.h"
#include "app/sendroutine.h"
#include "cli/ctldeadline.h"
#include "cli/ctlprobe.h"
#include "cli/ctltext.h"
#include "links/udpclient.h"
#include "programs/programfiles.h"
#include "protocol/fixedtext.h"
#include "protocol/sequences.h"
#include "protocol/updatequeue.h"

namespace {
// System-lock items as the program dialog and the system dialogs apply them.
const char* const kSystemLockNames[SYSTEM_LOCK_ITEMS] = {"load",    "save",     "delete",    "device-id",
                                                         "address", "baudrate", "aeq-check", "item8"};
constexpr int SYSTEM_LOCK_LOAD = 0;
constexpr int SYSTEM_LOCK_SAVE = 1;

const char* LinkName(int nLinkType) {
    switch (nLinkType) {
    case LINK_USB_HID: return "usb";
    case LINK_RS485: return "rs485";
    case LINK_WIFI: return "wifi";
    case LINK_NETWORK: return "net";
    default: return "none";
    }
}

uint16_t Level(const CAudioInData& c, int nBlock) {
    return nBlock == CTL_AFC ? c.GetAfc() : nBlock == CTL_AEQ ? c.GetAeq() : c.GetAnr();
}
int Bypass(const CAudioInData& c, int nBlock) {
    return nBlock == CTL_AFC ? c.IsAfcBypass() : nBlock == CTL_AEQ ? c.IsAeqBypass() : c.IsAnrBypass();
}
const char* OnOff(int b) { return b ? "on" : "off"; }

// Command-line text for a program-file failure: what went wrong, with which file and why.
QString FileErrorText(ProgramFiles::Result eResult, const QString& strPath, size_t nSize = 0,
                      const UserFile::SProblem& problem = {}) {
    const QString why = QString::fromStdString(UserFile::ReasonText(problem));
    const QString because = why.isEmpty() ? QString() : ": " + why;
    switch (eResult) {
    case ProgramFiles::Result::TooShort:
        return QString("%1 is too short for this kind of file (%2 bytes needed); nothing was sent")
            .arg(strPath)
            .arg(nSize);
    case ProgramFiles::Result::NotAFile:
    case ProgramFiles::Result::CannotOpen: return QString("%1 cannot be opened%2").arg(strPath, because);
    case ProgramFiles::Result::WriteFailed: return QString("%1 cannot be written%2").arg(strPath, because);
    default: return QString();
    }
}

// What stands at path when it is not a regular file ("a folder", "a FIFO (named pipe)", ...); empty
// for a regular file, a link to one, or nothing there. Links are followed: writing or reading
// goes to what they point at.
QString NonFileKind(const QString& strPath) {
    const UserFile::EKind kind = UserFile::KindAt(QFile::encodeName(strPath).toStdString());
    if (kind == UserFile::EKind::Regular || kind == UserFile::EKind::Missing)
        return QString();
    return UserFile::KindName(kind);
}
}   // namespace

CCtlSession::CCtlSession(CQM3App& app, const CtlOptions& options, QObject* pParent)
    : QObject(pParent), m_App(app), m_Options(options), m_pSink(std::make_unique<CQtMessageSink>(this)),
      m_Controller(app, this) {
    m_App.m_pCommand->SetMessageSink(m_pSink.get());
    const bool bTransfer = options.eCommand == ECtlCommand::Backup || options.eCommand == ECtlCommand::Restore ||
                           options.eCommand == ECtlCommand::Upgrade;
    m_bProgress = bTransfer && isatty(STDERR_FILENO) && !options.bJson;
    connect(&m_Controller, &CConnectionController::linkOpenFailed, this,
            [this](int nLinkType, const QString& strReason) {
                m_strProbeReason = ProbeOpenFailureReason(m_App, nLinkType, m_Options.target.choice.strSerialPort);
                Fail(CTL_LINK_FAILED, QString("the %1 link cannot open: %2").arg(LinkName(nLinkType), strReason));
            });
    connect(&m_Controller, &CConnectionController::linkLost, this,
            [this](int nLinkType, ELinkLoss eWhy, const QString& strDetail, bool) {
                if (m_strProbeReason.isEmpty())
                    m_strProbeReason = ProbeLossReason(eWhy);
                QString why = eWhy == ELinkLoss::NoAnswer     ? QString("the device does not answer")
                              : eWhy == ELinkLoss::DeviceGone ? QString("the USB device is gone")
                              : eWhy == ELinkLoss::PeerClosed ? QString("the device closed the connection")
                                                              : QString("the link failed");
                if (!strDetail.isEmpty())
                    why += ": " + strDetail;
                Fail(CTL_NO_ANSWER, QString("%1 (%2 link)").arg(why, LinkName(nLinkType)));
            });
    connect(&m_Controller, &CConnectionController::progressRangeChanged, this,
            [this](int nMax) { m_nProgressMax = nMax; });
    connect(&m_Controller, &CConnectionController::progressChanged, this, &CCtlSession::ShowProgress);
    m_DeadlineTimer.setSingleShot(true);
    connect(&m_DeadlineTimer, &QTimer::timeout, this, &CCtlSession::OnDeadline);
    if (options.eCommand == ECtlCommand::Probe)
        m_Controller.SetConnectSequence(QueueProbeSequence);
    m_IdTimer.setInterval(ClockMs(SEARCH_ID_PERIOD_MS));
    m_IdTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_IdTimer, &QTimer::timeout, this, [this] {
        if (m_pIdSearch && m_pIdSearch->Tick())
            FinishIdSearch();
    });
}

CCtlSession::~CCtlSession() {
    m_IdTimer.stop();
    m_pIdSearch.reset();
    m_pUpgrade.reset();
    m_Controller.CloseOpenLink();
    m_App.m_pCommand->CloseComPort();
    m_App.m_pCommand->SetMessageSink(nullptr);
}

void CCtlSession::Start() {
    if (!CheckFileArgument())
        return;
    switch (m_Options.eCommand) {
    case ECtlCommand::Search: RunSearch(); return;
    case ECtlCommand::Ids: RunIdSearch(); return;
    case ECtlCommand::Upgrade: RunUpgrade(); return;
    case ECtlCommand::Backup:
        if (!CheckOutputFolder(ProgramFiles::kAllExtension))
            return;
        break;
    case ECtlCommand::Save:
        if (!CheckOutputFolder(ProgramFiles::kSingleExtension))
            return;
        break;
    case ECtlCommand::Restore:
        if (!ReadInputFile(ProgramFiles::EFileKind::All, ProgramFiles::kAllExtension))
            return;
        break;
    case ECtlCommand::Load:
        if (!ReadInputFile(ProgramFiles::EFileKind::Single, ProgramFiles::kSingleExtension))
            return;
        break;
    default: break;
    }
    StartDeadline();
    ConnectToTarget(m_Controller, m_Options.target);
}

bool CCtlSession::CheckFileArgument() {
    const char* szExtension = nullptr;
    switch (m_Options.eCommand) {
    case ECtlCommand::Backup: szExtension = ProgramFiles::kAllExtension; break;
    case ECtlCommand::Save: szExtension = ProgramFiles::kSingleExtension; break;
    case ECtlCommand::Restore:
    case ECtlCommand::Load:
    case ECtlCommand::Upgrade: break;
    default: return true;
    }
    const QString& given = m_Options.strFile;
    if (m_Options.bFileNameUndecodable) {
        Fail(CTL_FILE_ERROR, QString("the file name %1 is not valid UTF-8 (\uFFFD marks the bytes that are not); "
                                     "rename the file or give another name")
                                 .arg(given));
        return false;
    }
    if (given.isEmpty()) {
        Fail(CTL_FILE_ERROR, "no file name given");
        return false;
    }
    // "", "." and ".." after the last slash name a folder; backup would write a hidden
    // ".dat3qm" into it.
    const QString last = given.section('/', -1);
    if (last.isEmpty() || last == "." || last == "..") {
        Fail(CTL_FILE_ERROR, QString("'%1' is a folder name, not a file name").arg(given));
        return false;
    }
    // backup and save write the name with its extension added.
    const QString path = szExtension ? DisplayPath(ProgramFiles::WithExtension(LocalPath(given), szExtension)) : given;
    const QString kind = NonFileKind(path);
    if (!kind.isEmpty()) {
        Fail(CTL_FILE_ERROR, QString("%1 is %2, not a file").arg(path, kind));
        return false;
    }
    return true;
}

void CCtlSession::StartDeadline() {
    m_nDeadlineMs = m_Options.nDeadlineMs > 0 ? m_Options.nDeadlineMs : CtlDeadlineMs(m_Options);
    if (m_nDeadlineMs > 0)
        m_DeadlineTimer.start(m_nDeadlineMs);
}

void CCtlSession::OnDeadline() {
    // The link's own resend rules end a silent device long before this; reaching it means the
    // command is stuck some other way. The backup file is written only once all programs came.
    Fail(CTL_NO_ANSWER, QString("no answer within %1 s while %2").arg((m_nDeadlineMs + 999) / 1000).arg(Activity()));
}

QString CCtlSession::Activity() const {
    if (!m_bStarted)
        return QString("connecting (%1 link)").arg(LinkName(m_Options.target.nLinkType));
    switch (m_Options.eCommand) {
    case ECtlCommand::Set: return "sending the settings";
    case ECtlCommand::Recall: return QString("recalling program %1").arg(m_Options.nProgram);
    case ECtlCommand::Backup: return QString("reading programs 1..%1; no file was written").arg(PROGRAM_COUNT);
    case ECtlCommand::Restore:
        return QString("writing programs 1..%1 from %2 (the device may hold some of them)")
            .arg(PROGRAM_COUNT)
            .arg(m_Options.strFile);
    case ECtlCommand::Load: return QString("loading %1 into the working program").arg(m_Options.strFile);
    default: return "running the command";
    }
}

bool CCtlSession::CheckOutputFolder(const char* szExtension) {
    // Checked before connecting: a wrong folder must not cost a connect and a transfer.
    const std::string path = ProgramFiles::WithExtension(LocalPath(m_Options.strFile), szExtension);
    const QString shown = QString::fromLocal8Bit(path.c_str());
    // A link is written through, in its target's folder; an existing writable file is
    // rewritten in place where that folder refuses new files.
    const QFileInfo target(shown);
    const QFileInfo dir(QFileInfo(target.isSymLink() ? target.symLinkTarget() : shown).absolutePath());
    const bool bFileWritable = target.isFile() && target.isWritable();
    if (!dir.isDir() || (!dir.isWritable() && !bFileWritable)) {
        const QString why = !dir.exists()  ? QString("the folder %1 does not exist").arg(dir.filePath())
                            : !dir.isDir() ? QString("%1 is not a folder").arg(dir.filePath())
                                           : QString("the folder %1 is not writable").arg(dir.filePath());
        Fail(CTL_FILE_ERROR, FileErrorText(ProgramFiles::Result::WriteFailed, shown) + ": " + why);
        return false;
    }
    // Everything else the write itself would look at once the programs are read: a link loop, a
    // name too long, /proc or /sys.
    UserFile::SProblem problem;
    if (UserFile::CheckWrite(path, &problem) != UserFile::EStatus::Ok) {
        const QString why = problem.eKind == UserFile::EKind::SystemFile
                                ? QString("it is under /proc or /sys, where no file of ours can be written")
                                : QString::fromStdString(UserFile::ReasonText(problem));
        Fail(CTL_FILE_ERROR, FileErrorText(ProgramFiles::Result::WriteFailed, shown) + ": " + why);
        return false;
    }
    return true;
}

bool CCtlSession::ReadInputFile(ProgramFiles::EFileKind eKind, const char* szExtension) {
    ProgramFiles::SProblem problem;
    ProgramFiles::SDamage damage;
    const ProgramFiles::Result result =
        ProgramFiles::ReadImage(LocalPath(m_Options.strFile), eKind, &m_FileBytes, &problem, &damage);
    switch (result) {
    case ProgramFiles::Result::Ok: return true;
    case ProgramFiles::Result::Damaged:
        Fail(CTL_FILE_ERROR,
             QString::fromStdString(ProgramFiles::FileDamageText(m_Options.strFile.toStdString(), damage)) +
                 "; nothing was sent");
        return false;
    case ProgramFiles::Result::TooLarge:
        Fail(CTL_FILE_ERROR, QString("%1 is larger than any program file (%2 bytes); nothing was sent")
                                 .arg(m_Options.strFile)
                                 .arg(ProgramFiles::kAllSize));
        return false;
    default: break;
    }
    // backup and save add the extension; restore and load take the name as given, so point at
    // the file the user most likely meant.
    QString why = QString::fromStdString(UserFile::ReasonText(problem));
    if (problem.eKind == UserFile::EKind::Regular && (problem.nErrno == ENOENT || problem.nErrno == ENOTDIR)) {
        const QString withExtension = m_Options.strFile + QString::fromLatin1(szExtension);
        why = QFileInfo(withExtension).isFile() ? QString("no such file (did you mean %1?)").arg(withExtension)
                                                : QString("no such file");
    }
    Fail(CTL_FILE_ERROR, FileErrorText(ProgramFiles::Result::CannotOpen, m_Options.strFile) + ": " + why);
    return false;
}

bool CCtlSession::event(QEvent* pEvent) {
    if (!IsWindowMessage(pEvent))
        return QObject::event(pEvent);
    const auto* msg = static_cast<const CWindowMessageEvent*>(pEvent);
    // The loader's replies do not connect anything: the upgrade drives its own USB link.
    if (m_Options.eCommand == ECtlCommand::Upgrade)
        return true;
    switch (msg->Message()) {
    case MsgTypeConnected: OnConnected(static_cast<uint64_t>(msg->LParam())); break;
    case MsgTypeSaveAllToPc:
        // Only the transfer this command started, answered in full.
        if (m_nBackupOp != 0 && static_cast<uint64_t>(msg->LParam()) == m_nBackupOp)
            SaveAllFile();
        break;
    case MsgTypeChangeDeviceId: m_Controller.OnChangeDeviceId(static_cast<uint8_t>(msg->WParam() & 0xFF)); break;
    default: break;
    }
    return true;
}

void CCtlSession::OnConnected(uint64_t nOperation) {
    // Only the connect sequence's own completion, once; a recall's channel reads end the same way.
    if (!m_Controller.OnConnected(nOperation) || m_bStarted)
        return;
    m_bStarted = true;
    // Not from inside the parser's message: the command queues frames of its own.
    QMetaObject::invokeMethod(this, &CCtlSession::RunCommand, Qt::QueuedConnection);
}

void CCtlSession::RunCommand() {
    if (m_bDone)
        return;
    {
        auto lock = m_App.m_pCommand->Lock();
        gLockRecords[0].UnpackInput();
        gLockRecords[0].UnpackSystem();
    }
    switch (m_Options.eCommand) {
    case ECtlCommand::Show: Show(); break;
    case ECtlCommand::Probe: Probe(); break;
    case ECtlCommand::Set: Set(); break;
    case ECtlCommand::Recall: Recall(); break;
    case ECtlCommand::Backup: Backup(); break;
    case ECtlCommand::Restore: Restore(); break;
    case ECtlCommand::Save: Save(); break;
    case ECtlCommand::Load: Load(); break;
    default: Finish(CTL_OK); break;
    }
}

// ---- commands without a connection -----------------------------------------------------------

void CCtlSession::RunSearch() {
    m_pUdp = std::make_unique<CUdpClient>();
    QHostAddress address = m_pUdp->GetDestinationAddress();
    quint16 wPort = m_pUdp->GetDestinationPort();
    QString error;
    if (!SearchDestinationFromEnvironment(&address, &wPort, &error)) {
        Fail(CTL_USAGE, "search: " + error);
        return;
    }
    m_pUdp->SetDestination(address, wPort);
    connect(m_pUdp.get(), &CUdpClient::searchFinished, this, [this, address, wPort] {
        const QStringList found = m_pUdp->GetFoundAddresses();
        const QJsonObject json{{"found", QJsonArray::fromStringList(found)}};
        // An empty list is no result a script should take for "there are none".
        if (found.isEmpty()) {
            Fail(CTL_NO_ANSWER,
                 QString("no processor answered the search (%1 s, sent to %2 port %3)")
                     .arg((ClockMs(UDP_SEARCH_WINDOW_MS) + 999) / 1000)
                     .arg(address.toString())
                     .arg(wPort),
                 json);
            return;
        }
        Succeed(found.join('\n') + "\n", json);
    });
    if (!m_Options.bJson)
        CtlPrint(stderr, QString("searching for %1 s...\n").arg((ClockMs(UDP_SEARCH_WINDOW_MS) + 999) / 1000));
    m_pUdp->SetWindowMs(ClockMs(UDP_SEARCH_WINDOW_MS));
    m_pUdp->StartSearch();
}

void CCtlSession::RunIdSearch() {
    gLinkType = LINK_RS485;
    const QString port = m_Options.target.choice.strSerialPort;
    {
        auto lock = m_App.m_pCommand->Lock();
        m_App.m_pCommand->ClearSendData();
        gDeviceIdList.clear();
    }
    std::string error;
    if (!m_App.m_pCommand->OpenComPort(port.toStdString(), m_Options.target.choice.nBaudIndex, &error)) {
        Fail(CTL_LINK_FAILED, QString("the rs485 link cannot open: %1").arg(QString::fromStdString(error)));
        return;
    }
    m_pIdSearch = std::make_unique<CIdSearch>(*m_App.m_pCommand, *m_App.m_pAudioData);
    m_pIdSearch->Start(IdSearchWaitTicks(gBaudRates[m_Options.target.choice.nBaudIndex]));
    m_IdTimer.start();
}

void CCtlSession::FinishIdSearch() {
    m_IdTimer.stop();
    const CIdSearch& search = *m_pIdSearch;
    const std::vector<int> found = search.Found();
    const std::vector<int> unread = search.Unread();
    auto list = [](const std::vector<int>& ids, const QString& sep, QJsonArray* pJson) {
        QStringList text;
        for (int id : ids) {
            text << QString::number(id);
            if (pJson)
                pJson->append(id);
        }
        return text.join(sep);
    };
    QJsonArray ids;
    QJsonArray unreadIds;
    const QString text = list(found, "\n", &ids);
    list(unread, ",", &unreadIds);
    const QJsonObject json{{"ids", ids},
                           {"unreadIds", unreadIds},
                           {"damagedReplies", search.DamagedReplies()},
                           {"lostReplies", search.LostReplies()},
                           {"lateReplies", search.LateReplies()},
                           {"mayBeShort", search.MayBeShort()}};
    // What the bus did to the replies, for stderr: the list alone cannot show it.
    QStringList trouble;
    if (search.DamagedReplies())
        trouble << QString("%1 damaged (asked again)").arg(search.DamagedReplies());
    if (search.LostReplies())
        trouble << QString("%1 lost (ids without an answer were asked twice)").arg(search.LostReplies());
    if (search.LateReplies())
        trouble << QString("%1 too late").arg(search.LateReplies());
    QString note = trouble.isEmpty() ? QString() : "replies on the bus: " + trouble.join(", ");
    if (!unread.empty())
        note += QString("; id %1 answered only with damaged replies").arg(list(unread, ", ", nullptr));
    if (found.empty()) {
        Fail(CTL_NO_ANSWER,
             QString("no device answered on %1 (ids 1..%2)%3")
                 .arg(m_Options.target.choice.strSerialPort)
                 .arg(DEVICE_ID_MAX)
                 .arg(note.isEmpty() ? QString() : "; " + note),
             json);
        return;
    }
    if (!note.isEmpty())
        CtlPrint(stderr, "qm3ctl: " + note + (search.MayBeShort() ? "; the list may be short\n" : "\n"));
    Succeed(text + "\n", json);
}

void CCtlSession::RunUpgrade() {
    std::vector<uint8_t> image;
    UserFile::SProblem problem;
    switch (ReadFirmwareImage(m_Options.strFile, &image, &problem)) {
    case EImageRead::NotAFile:
    case EImageRead::Unreadable:
        Fail(CTL_FILE_ERROR, QString("%1 cannot be read (%2); nothing was sent")
                                 .arg(m_Options.strFile, QString::fromStdString(UserFile::ReasonText(problem))));
        return;
    case EImageRead::TooLarge:
        Fail(CTL_FILE_ERROR, QString("%1 is larger than %2 bytes (10 MiB); nothing was sent")
                                 .arg(m_Options.strFile)
                                 .arg(UPDATE_IMAGE_MAX));
        return;
    case EImageRead::Ok: break;
    }
    if (image.empty()) {
        Fail(CTL_FILE_ERROR, QString("%1 is empty; nothing was sent").arg(m_Options.strFile));
        return;
    }
    const auto nBytes = static_cast<qint64>(image.size());
    // The upgrade's frames name the link they go over.
    gLinkType = LINK_USB_HID;
    m_pUpgrade = std::make_unique<CFirmwareUpgrade>(m_App);
    m_pUpgrade->SetImage(std::move(image));
    m_bStarted = true;
    connect(m_pUpgrade.get(), &CFirmwareUpgrade::progressChanged, this, [this](int nPos, int nMax) {
        m_nProgressMax = nMax;
        ShowProgress(nPos);
    });
    connect(m_pUpgrade.get(), &CFirmwareUpgrade::phaseChanged, this, [this](CFirmwareUpgrade::EPhase ePhase) {
        if (ePhase == CFirmwareUpgrade::EPhase::LoaderWait && m_bProgress)
            CtlPrint(stderr, "restarting the device into its loader...\n");
    });
    connect(m_pUpgrade.get(), &CFirmwareUpgrade::ended, this,
            [this, nBytes](CFirmwareUpgrade::EEnd eEnd, const QString& strReason) {
                switch (eEnd) {
                case CFirmwareUpgrade::EEnd::Done:
                    Succeed(QString("firmware %1 written (%2 bytes, %3 blocks)\n")
                                .arg(m_Options.strFile)
                                .arg(nBytes)
                                .arg(gBlockCount),
                            {{"file", m_Options.strFile}, {"bytes", nBytes}, {"blocks", gBlockCount}});
                    break;
                case CFirmwareUpgrade::EEnd::NotStarted:
                    Fail(CTL_LINK_FAILED, QString("the usb link cannot open: %1; nothing was sent").arg(strReason));
                    break;
                case CFirmwareUpgrade::EEnd::NoAnswer:
                    Fail(CTL_NO_ANSWER, QString("the device's loader does not answer; the upgrade was abandoned after "
                                                "%1 resends and the device stays in its loader")
                                            .arg(UPDATE_RETRY_MAX));
                    break;
                case CFirmwareUpgrade::EEnd::Abandoned:
                    Fail(CTL_NO_ANSWER, QString("the upgrade was abandoned: %1").arg(strReason));
                    break;
                }
            });
    m_pUpgrade->Start();
}

// ---- commands on a connected device ----------------------------------------------------------

QJsonObject CCtlSession::StateJson(QString* pText) const {
    const int program = gSysProgram[2];
    const int n = (program >= 0 && program <= PROGRAM_COUNT) ? program : 0;
    const QByteArray nameBytes = CtlNameBytes(gProgramNames[n], PROGRAM_NAME_SIZE);
    const QString name = CtlNameString(nameBytes);
    const QString ip =
        QString("%1.%2.%3.%4").arg(gSysIpAddress[0]).arg(gSysIpAddress[1]).arg(gSysIpAddress[2]).arg(gSysIpAddress[3]);
    const LockRecord& lock = gLockRecords[0];

    QString& text = *pText;
    // A name of blanks or zero bytes is no name: the line ends at the number.
    text = QString::asprintf("program      P%02d", program) +
           (nameBytes.isEmpty() ? QString() : ' ' + CtlNameText(nameBytes)) + '\n';
    text += QString("device id    %1\nip address   %2\n").arg(gSysDeviceId[0]).arg(ip);
    QJsonArray channels;
    for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
        const CAudioInData& c = m_App.m_pAudioData->GetChannel(ch);
        QJsonObject jc;
        text += QString("ch%1         ").arg(ch + 1);
        for (int b : {CTL_AFC, CTL_ANR, CTL_AEQ}) {
            text += QString("%1 %2%3  ").arg(CtlBlockName(b)).arg(Level(c, b), 2).arg(Bypass(c, b) ? " (bypass)" : "");
            jc[CtlBlockName(b)] = Level(c, b);
            jc[QString(CtlBlockName(b)) + "Bypass"] = Bypass(c, b) != 0;
        }
        text = text.trimmed() + "\n";
        channels.append(jc);
    }
    QJsonObject input;
    text += "input lock  ";
    for (int b : {CTL_AFC, CTL_ANR, CTL_AEQ}) {
        text += QString(" %1 %2").arg(CtlBlockName(b), OnOff(lock.m_bInputLocked[b]));
        input[CtlBlockName(b)] = lock.m_bInputLocked[b] != 0;
    }
    input["password"] = lock.m_byInputPwSet != 0;
    text += QString("  password %1\nsystem lock ").arg(lock.m_byInputPwSet ? "set" : "none");
    QJsonObject system;
    for (int i = 0; i < SYSTEM_LOCK_ITEMS; ++i) {
        text += QString(" %1 %2").arg(kSystemLockNames[i], OnOff(lock.m_bSystemLocked[i]));
        system[kSystemLockNames[i]] = lock.m_bSystemLocked[i] != 0;
    }
    system["password"] = lock.m_bySystemPwSet != 0;
    text += QString("  password %1\n").arg(lock.m_bySystemPwSet ? "set" : "none");
    return {{"program", program},   {"name", name},       {"deviceId", gSysDeviceId[0]}, {"ip", ip},
            {"channels", channels}, {"inputLock", input}, {"systemLock", system}};
}

void CCtlSession::Show() {
    QString text;
    const QJsonObject json = StateJson(&text);
    Succeed(text, json);
}

void CCtlSession::Set() {
    const LockRecord& lock = gLockRecords[0];
    for (const CtlSetting& s : m_Options.settings)
        if (lock.m_bInputLocked[s.nBlock]) {
            Fail(CTL_REFUSED, QString("ch%1.%2: the input lock forbids changing %3; nothing was sent")
                                  .arg(s.nChannel + 1)
                                  .arg(CtlBlockName(s.nBlock), QString(CtlBlockName(s.nBlock)).toUpper()));
            return;
        }
    CCommand& command = *m_App.m_pCommand;
    {
        auto guard = command.Lock();
        for (const CtlSetting& s : m_Options.settings) {
            CAudioInData& c = m_App.m_pAudioData->GetChannel(s.nChannel);
            const auto v = static_cast<uint16_t>(s.nValue);
            switch (s.nBlock + (s.bBypass ? 3 : 0)) {
            case CTL_AFC: c.SetAfc(v); break;
            case CTL_AEQ: c.SetAeq(v); break;
            case CTL_ANR: c.SetAnr(v); break;
            case 3 + CTL_AFC: c.SetAfcBypass(s.nValue); break;
            case 3 + CTL_AEQ: c.SetAeqBypass(s.nValue); break;
            default: c.SetAnrBypass(s.nValue); break;
            }
        }
        // Every setter marks its block changed: one write per channel carries all three blocks.
        QueueChannelEdits(*m_App.m_pAudioData, command, &m_nCommandOp);
    }
    QStringList done;
    for (const CtlSetting& s : m_Options.settings)
        done << QString("ch%1.%2%3=%4")
                    .arg(s.nChannel + 1)
                    .arg(CtlBlockName(s.nBlock), s.bBypass ? ".bypass" : "",
                         s.bBypass ? OnOff(s.nValue) : QString::number(s.nValue));
    FinishWhenAnswered("set " + done.join(' '));
}

void CCtlSession::Recall() {
    if (gLockRecords[0].m_bSystemLocked[SYSTEM_LOCK_LOAD]) {
        Fail(CTL_REFUSED, "recall: the system lock forbids loading programs; nothing was sent");
        return;
    }
    const int n = m_Options.nProgram;
    // With its read-back of the working program: levels, number and name.
    if (!QueueProgramRecall(*m_App.m_pAudioData, *m_App.m_pCommand, n, 0, &m_nCommandOp)) {
        Fail(CTL_NO_ANSWER, "recall: the device is not connected");
        return;
    }
    FinishWhenAnswered(QString("program %1 recalled").arg(n));
}

void CCtlSession::Backup() {
    const int frames = QueueReadAllPrograms(*m_App.m_pAudioData, *m_App.m_pCommand, &m_nBackupOp);
    std::memcpy(m_BackupNames, gProgramNames, sizeof m_BackupNames);
    if (!frames) {
        Fail(CTL_NO_ANSWER, "backup: the device is not connected");
        return;
    }
    m_Controller.SetSequenceTotal(frames);
    // Success comes with MsgTypeSaveAllToPc, once every program has arrived.
    m_Controller.WhenAnswered(m_nBackupOp, {}, [this] {
        Fail(CTL_NO_ANSWER, "backup: the device did not answer every request; no file was written");
    });
}

void CCtlSession::SaveAllFile() {
    if (m_bDone)
        return;
    const std::string path = ProgramFiles::WithExtension(LocalPath(m_Options.strFile), ProgramFiles::kAllExtension);
    ProgramFiles::SProblem problem;
    const ProgramFiles::Result result = ProgramFiles::WriteAll(path, m_App.m_pCommand, &m_BackupNames, &problem);
    const QString shown = QString::fromLocal8Bit(path.c_str());
    if (result != ProgramFiles::Result::Ok) {
        Fail(CTL_FILE_ERROR, FileErrorText(result, shown, ProgramFiles::kAllSize, problem));
        return;
    }
    Succeed(QString("programs 1..%1 saved to %2\n").arg(PROGRAM_COUNT).arg(shown), {{"file", shown}});
}

void CCtlSession::Restore() {
    if (gLockRecords[0].m_bSystemLocked[SYSTEM_LOCK_LOAD] || gLockRecords[0].m_bSystemLocked[SYSTEM_LOCK_SAVE]) {
        Fail(CTL_REFUSED, "restore: the system lock forbids storing programs; nothing was sent");
        return;
    }
    // The bytes checked before connecting: what is sent is what was checked.
    if (ProgramFiles::ApplyAllImage(m_FileBytes, m_App.m_pCommand) != ProgramFiles::Result::Ok) {
        Fail(CTL_FILE_ERROR, QString("%1 is damaged; nothing was sent").arg(m_Options.strFile));
        return;
    }
    const int frames = QueueWriteAllPrograms(*m_App.m_pAudioData, *m_App.m_pCommand, &m_nCommandOp);
    if (!frames) {
        Fail(CTL_NO_ANSWER, "restore: the device is not connected");
        return;
    }
    m_Controller.SetSequenceTotal(frames);
    FinishWhenAnswered(QString("programs 1..%1 restored from %2").arg(PROGRAM_COUNT).arg(m_Options.strFile));
}

void CCtlSession::Save() {
    const std::string path = ProgramFiles::WithExtension(LocalPath(m_Options.strFile), ProgramFiles::kSingleExtension);
    const QString shown = QString::fromLocal8Bit(path.c_str());
    ProgramFiles::SProblem problem;
    const ProgramFiles::Result result =
        ProgramFiles::WriteSingle(path, *m_App.m_pAudioData, m_App.m_pCommand, &problem);
    if (result != ProgramFiles::Result::Ok) {
        Fail(CTL_FILE_ERROR, FileErrorText(result, shown, ProgramFiles::kSingleSize, problem));
        return;
    }
    Succeed(QString("working program saved to %1\n").arg(shown), {{"file", shown}});
}

void CCtlSession::Load() {
    if (gLockRecords[0].m_bSystemLocked[SYSTEM_LOCK_LOAD]) {
        Fail(CTL_REFUSED, "load: the system lock forbids loading programs; nothing was sent");
        return;
    }
    if (ProgramFiles::ApplySingleImage(m_FileBytes, *m_App.m_pAudioData, m_App.m_pCommand) !=
        ProgramFiles::Result::Ok) {
        Fail(CTL_FILE_ERROR, QString("%1 is damaged; nothing was sent").arg(m_Options.strFile));
        return;
    }
    if (!QueueProgramFromPc(*m_App.m_pAudioData, *m_App.m_pCommand, &m_nCommandOp)) {
        Fail(CTL_NO_ANSWER, "load: the device is not connected");
        return;
    }
    FinishWhenAnswered(QString("%1 loaded into the working program").arg(m_Options.strFile));
}

// ---- endings ----------------------------------------------------------------------------------

void CCtlSession::FinishWhenAnswered(const QString& strDone) {
    // A link that closes first fails through linkLost with its reason; anything else that drops
    // a frame of the command fails here.
    m_Controller.WhenAnswered(
        m_nCommandOp, [this, strDone] { Succeed(strDone + "\n"); },
        [this] { Fail(CTL_NO_ANSWER, "the device did not answer every request of the command"); });
}

void CCtlSession::ShowProgress(int nPos) {
    if (!m_bProgress || m_nProgressMax <= 0 || m_bDone || !m_bStarted)
        return;
    // Redrawn only when it moves: an upgrade reports every 40 ms frame.
    if (nPos == m_nProgressShown && m_nProgressMax == m_nProgressShownMax)
        return;
    m_nProgressShown = nPos;
    m_nProgressShownMax = m_nProgressMax;
    constexpr int kWidth = 40;
    const int filled = std::clamp(nPos * kWidth / m_nProgressMax, 0, kWidth);
    CtlPrint(stderr, QString("\r[%1%2] %3/%4")
                         .arg(QString(filled, '#'), QString(kWidth - filled, ' '))
                         .arg(nPos)
                         .arg(m_nProgressMax));
}

void CCtlSession::Succeed(const QString& strText, const QJsonObject& json) {
    if (m_bDone)
        return;
    if (m_bProgress)
        CtlPrint(stderr, "\n");
    if (m_Options.bJson) {
        QJsonObject o = json;
        o["ok"] = true;
        CtlPrint(stdout, CtlJsonLine(o));
    } else {
        CtlPrint(stdout, strText);
    }
    Finish(CTL_OK);
}

void CCtlSession::Fail(int nExit, const QString& strText, const QJsonObject& json) {
    if (m_bDone)
        return;
    if (m_bProgress)
        CtlPrint(stderr, "\n");
    if (m_Options.bJson) {
        QJsonObject o = json;
        o["ok"] = false;
        o["exit"] = nExit;
        o["error"] = strText;
        if (m_Options.eCommand == ECtlCommand::Probe)
            o["reason"] = m_strProbeReason.isEmpty() ? QString("timeout") : m_strProbeReason;
        CtlPrint(stdout, CtlJsonLine(o));
    }
    // One line: what it echoes of arguments and files cannot start another.
    CtlPrint(stderr, "qm3ctl: " + CtlEscaped(strText) + "\n");
    Finish(nExit);
}

void CCtlSession::Interrupt() { Fail(CTL_INTERRUPTED, "interrupted"); }

void CCtlSession::Finish(int nExit) {
    m_bDone = true;
    m_IdTimer.stop();
    m_DeadlineTimer.stop();
    m_Controller.CloseOpenLink();
    QCoreApplication::exit(nExit);
}
