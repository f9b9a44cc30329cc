// Operations started while others are still queued: every ordered pair (A, then B before any of
// A's frames has gone out) of nine user actions, against the simulated processor over USB and the
// network, by counted ticks. Each pair either runs to the end of its queue, or loses its link
// half-way through A. Then the processor's state is compared with what it should hold, with what
// the window and its dialogs show and with the file written, and every text said is matched to
// an operation: a success only for one the processor answered in full, a failure for every one
// the link took with it.

#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "app/programfiletexts.h"
#include "dialogs/lock/syslockmaindlg.h"
#include "dialogs/system/syssystemdlg.h"
#include "programs/programfiles.h"
#include "protocol/fixedtext.h"
#include "sim/fakehid/fakehidcontrol.h"
#include "tests/common/simprograms.h"
#include "tests/lock/locktestsupport.h"
#include "tests/program/programdlgtestsupport.h"
#include "tests/system/systemtestsupport.h"
#include "windowtestsupport.h"

namespace {

using Programs = std::array<SimProgram, PROGRAM_TABLE_SIZE>;   // entry 0 unused

// The program dialog's own entries for "saved" and "deleted".
constexpr int kTextSaved = 15;
constexpr int kTextDeleted = 19;

constexpr int kStartupSet = 12;
constexpr int kEditedAnr = 14;                       // typed into CH1 ANR by the level edit
constexpr int kProbeAnr[CHANNEL_COUNT] = {12, 13};   // typed into both ANR fields after each pair

// A name as the processor keeps it: the text, then spaces (a zero-filled field reads the same).
SimName Padded(const std::string& text) {
    SimName n{};
    StoreFixedText(n.data(), PROGRAM_NAME_SIZE, text);
    return n;
}
std::string Text(const SimName& n) { return LoadFixedText(n.data(), PROGRAM_NAME_SIZE); }
SimName Normalised(const SimName& n) { return Padded(Text(n)); }

SimLockBlock Lock(uint8_t items, const char* pszReserved = "\0\0", const char* pszPassword = nullptr) {
    SimLockBlock b{};
    b[0] = items;
    b[1] = static_cast<uint8_t>(pszReserved[0]);
    b[2] = static_cast<uint8_t>(pszReserved[1]);
    if (pszPassword) {
        b[3] = 1;
        std::copy(pszPassword, pszPassword + PASSWORD_SIZE, b.begin() + 4);
    }
    return b;
}

// The processor's programs at the start. Program 1 is the working program; program 3 is what P3
// recalls. No lock anywhere holds ANR, so the ANR fields can always be typed into, and no level
// an action leaves in the working program equals one the level edit or the probe types.
SimProgram DeviceProgram(int p) {
    SimProgram prog;
    switch (p) {
    case 1:
        prog.ch[0] = {2, 3, 7};
        prog.ch[1] = {1, 4, 9};
        prog.name = Padded("Speech");   // the processor's working name at start
        return prog;
    case 3:
        prog.ch[0] = {4, 1, 10};
        prog.ch[1] = {0, 5, 2};
        prog.name = Padded("Lecture3");
        prog.inputLock = Lock(0x02, "\0\0", "p3keys");   // AEQ locked, password set
        return prog;
    default:
        prog.ch[0] = {static_cast<uint16_t>(p % 6), static_cast<uint16_t>((p + 1) % 6), static_cast<uint16_t>(p % 12)};
        prog.ch[1] = {static_cast<uint16_t>((p + 2) % 6), static_cast<uint16_t>((p + 3) % 6),
                      static_cast<uint16_t>((p + 5) % 12)};
        prog.name = Padded("Room" + std::to_string(p));
        prog.inputLock = Lock(p % 2 ? 0x01 : 0x00, "\0\0", p % 3 ? nullptr : "rm0000");
        return prog;
    }
}

// What the all-programs file loaded from the PC holds: every program different from the
// processor's, except the names of programs 1 and 3, and program 7's name is the one the store
// gives it. (Which name the window shows for the program in use once a load renames it under a
// recall or a store is not settled: the processor's working name or the program's new one. The
// table leaves that open.)
SimProgram FileProgram(int p) {
    SimProgram prog;
    prog.ch[0] = {static_cast<uint16_t>((p + 3) % 6), static_cast<uint16_t>((p + 4) % 6),
                  static_cast<uint16_t>((p + 7) % 12)};
    prog.ch[1] = {static_cast<uint16_t>((p + 1) % 6), static_cast<uint16_t>((p + 2) % 6),
                  static_cast<uint16_t>((p + 9) % 12)};
    prog.name =
        p == 1 || p == 3 ? DeviceProgram(p).name : Padded(p == 7 ? std::string("Stored7") : "File" + std::to_string(p));
    prog.inputLock = Lock(p % 2 ? 0x02 : 0x03, "\x05\x06", p % 4 ? nullptr : "file00");
    return prog;
}

// The single-program file: CH1 3/2/11, CH2 AFC bypassed at level 4 (sent as 0), AEQ 1, ANR 5;
// AEQ locked with reserved bytes set and no password.
constexpr SimLevels kOneProgramSent[CHANNEL_COUNT] = {{3, 2, 11}, {0, 1, 5}};
const SimLockBlock kOneProgramLock = Lock(0x02, "\x11\x22");

// The parts of the processor the actions change.
struct Device {
    SimLevels ch[CHANNEL_COUNT];
    SimLockBlock inputLock{};
    SimName workingName{};
    int inUse = 0;
    int startup = 0;
    Programs programs{};
    bool operator==(const Device&) const = default;
};

Device Snapshot(const CSimProcessor& sim) {
    Device d;
    for (int ch = 0; ch < CHANNEL_COUNT; ++ch)
        d.ch[ch] = sim.Channel(ch);
    d.inputLock = sim.InputLock();
    d.workingName = Normalised(sim.WorkingName());
    d.inUse = sim.ProgramInUse();
    d.startup = sim.Startup();
    for (size_t p = 1; p <= PROGRAM_COUNT; ++p) {
        d.programs[p] = sim.Program(static_cast<int>(p));
        d.programs[p].name = Normalised(d.programs[p].name);
    }
    return d;
}

QString Show(const SimLevels& l) { return QString("%1/%2/%3").arg(l.wAfc).arg(l.wAeq).arg(l.wAnr); }
QString Show(const SimLockBlock& b) {
    return QString(QByteArray(reinterpret_cast<const char*>(b.data()), LOCK_BLOCK_SIZE).toHex(' '));
}
QString Show(const SimProgram& p) {
    return QString("CH1 %1 CH2 %2 '%3' lock %4")
        .arg(Show(p.ch[0]), Show(p.ch[1]), QString::fromStdString(Text(p.name)), Show(p.inputLock));
}

QStringList ProgramDiff(const Programs& want, const Programs& got) {
    QStringList out;
    for (size_t p = 1; p <= PROGRAM_COUNT; ++p)
        if (!(want[p] == got[p]))
            out << QString("program %1: expected %2, is %3").arg(p).arg(Show(want[p]), Show(got[p]));
    return out;
}

// What differs, one line per field; empty when nothing does.
QString DeviceDiff(const Device& want, const Device& got) {
    QStringList out;
    for (int ch = 0; ch < CHANNEL_COUNT; ++ch)
        if (!(want.ch[ch] == got.ch[ch]))
            out << QString("CH%1: expected %2, is %3").arg(ch + 1).arg(Show(want.ch[ch]), Show(got.ch[ch]));
    if (want.inputLock != got.inputLock)
        out << QString("input lock: expected %1, is %2").arg(Show(want.inputLock), Show(got.inputLock));
    if (want.workingName != got.workingName)
        out << QString("working name: expected '%1', is '%2'")
                   .arg(QString::fromStdString(Text(want.workingName)), QString::fromStdString(Text(got.workingName)));
    if (want.inUse != got.inUse)
        out << QString("program in use: expected %1, is %2").arg(want.inUse).arg(got.inUse);
    if (want.startup != got.startup)
        out << QString("start-up: expected %1, is %2").arg(want.startup).arg(got.startup);
    out << ProgramDiff(want.programs, got.programs);
    return out.join('\n');
}

// The programs of an all-programs file (names as the processor would keep them); empty when the
// file is missing or short.
std::optional<Programs> ProgramsOfFile(const QString& path) {
    const Bytes b = FileBytes(path);
    if (b.size() < ProgramFiles::kAllSize)
        return std::nullopt;
    Programs out{};
    auto le16 = [&](size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); };
    for (size_t p = 1; p <= PROGRAM_COUNT; ++p) {
        for (size_t ch = 0; ch < CHANNEL_COUNT; ++ch) {
            const size_t at = ((p - 1) * 2 + ch) * 6;
            out[p].ch[ch] = {le16(at), le16(at + 2), le16(at + 4)};
        }
        const auto nameAt = static_cast<std::ptrdiff_t>(360 + (p - 1) * PROGRAM_NAME_SIZE);
        const auto lockAt = static_cast<std::ptrdiff_t>(720 + (p - 1) * LOCK_BLOCK_SIZE);
        std::copy_n(b.begin() + nameAt, PROGRAM_NAME_SIZE, out[p].name.begin());
        out[p].name = Normalised(out[p].name);
        std::copy_n(b.begin() + lockAt, LOCK_BLOCK_SIZE, out[p].inputLock.begin());
    }
    return out;
}

// File questions answered by what is asked for (the order in which a pair asks them depends on
// when its reads end); everything said is recorded.
class CFilePrompts : public CRecordingPrompts {
public:
    QString GetOpenFileName(QObject*, const QString&, const QString& filter) override {
        return filter.contains("dia3qm") ? oneProgramFile : allProgramsFile;
    }
    QString GetSaveFileName(QObject*, const QString&, const QString&, const QString&) override {
        ++saveQuestions;
        return saveAs;
    }
    QString oneProgramFile, allProgramsFile, saveAs;
    int saveQuestions = 0;
    // Said on the main window's status line instead of a box (Ui::ShowOutcome).
    QStringList notices;
    // Everything said, in boxes or on the status line.
    QStringList Said() const { return messages + notices; }
};

class COverlapRun;

// Where the run's read of all programs is saved (its success text names it).
QString gSaveAllPath;

// What the processor should hold and the window show once everything queued has been answered.
struct Expected {
    Device device;
    int shownProgram = 1;           // the window shows the program number the processor last reported
    std::optional<Programs> file;   // what the save of all programs writes, if one runs
};

// One user action: how it starts, what it does to the processor when answered (applied in queue
// order), and what it says.
struct Action {
    const char* name;
    int frames;      // queued by its start (a level edit goes out when the queue is idle)
    bool transfer;   // a second transfer while one runs is refused
    bool once;       // a second start before the first is answered finds nothing to do
    bool recall;     // replaces the working program
    bool working;    // works on the working program: refused while a recall runs
    void (*start)(COverlapRun&);
    void (*effect)(Expected&, const COverlapRun&);
    QString (*done)();     // its success text; null: it has none
    QString (*failed)();   // its failure text; null: it has none
};

class COverlapRun : public CSimRun {
public:
    COverlapRun(int nLink, const QString& strOneProgram, const QString& strAllPrograms) : CSimRun(nLink) {
        for (int p = 1; p <= PROGRAM_COUNT; ++p)
            Sim().SetProgram(p, DeviceProgram(p));
        const SimProgram working = DeviceProgram(1);
        Sim().SetChannel(0, working.ch[0]);
        Sim().SetChannel(1, working.ch[1]);
        Sim().SetInputLock(working.inputLock);
        m_Prompts.oneProgramFile = strOneProgram;
        m_Prompts.allProgramsFile = strAllPrograms;
        m_Prompts.saveAs = m_SaveDir.filePath("backup");
        gSaveAllPath = m_Prompts.saveAs + ".dat3qm";
        Ui::SetPrompts(&m_Prompts);
        // What comes after its dialog closed is said on the status line: recorded with the boxes.
        m_PreviousSink = Ui::SetNoticeSink([this](const QString& strText) {
            m_Prompts.notices << strText;
            if (m_PreviousSink)
                m_PreviousSink(strText);
        });
        m_T.dlg->SetDialogRunner(IDC_BTN_LOCK, RunLockDialog);
        m_T.dlg->SetDialogRunner(IDC_BTN_SYSTEM, RunSystemDialog);
    }
    ~COverlapRun() {
        Ui::SetNoticeSink(std::move(m_PreviousSink));
        Ui::SetPrompts(&m_T.prompts);
    }
    COverlapRun(const COverlapRun&) = delete;
    COverlapRun& operator=(const COverlapRun&) = delete;

    CFilePrompts& Prompts() { return m_Prompts; }
    QString SavedFile() const { return m_SaveDir.filePath("backup.dat3qm"); }
    bool SavedFileExists() const { return QFile::exists(SavedFile()); }
    int Queued() const { return m_T.app->m_pCommand->GetSendDataCount(); }

    // The window handles what the action posted to it (and the dialogs' answers to it).
    static void Settle() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }

    template <class F>
    void WithProgramDialog(F f) {
        CProgramDlgDriver d(m_T);
        d.Open();
        f(d);
        d.Close();
    }

    // Ticks the idle poll (if one is queued) out and answered, and stops: nothing is queued.
    bool EmptyQueue() {
        for (int i = 0; i < 8 && Queued() > 0; ++i)
            m_Link.Tick();
        return Queued() == 0;
    }

    // Writes the head of the queue (a tick that finds the queue empty queues the next pending
    // level change first) and returns without taking its reply.
    bool WriteHead() {
        CCommand& command = *m_T.app->m_pCommand;
        for (int i = 0; i < 3; ++i) {
            {
                auto lock = command.Lock();
                const CSendData* head = command.GetHeadSendData();
                if (head && head->WasWritten()) {
                    m_nInFlight = head->GetSerial();
                    return true;
                }
            }
            m_Link.Controller().OnTimer(m_Link.Timer());
        }
        return false;
    }

    // Waits (without a tick) until the frame WriteHead wrote has been answered.
    bool WaitForAnswerInFlight() {
        CCommand& command = *m_T.app->m_pCommand;
        return WaitUntil([&] { return !command.IsQueuedUpTo(m_nInFlight); }, 3000);
    }

    // Ticks until the processor has handled n more frames.
    void RunFrames(int n) {
        const int target = Sim().FramesHandled() + n;
        for (int i = 0; i < 4 * n + 4 && Sim().FramesHandled() < target; ++i)
            m_Link.Tick();
    }

    // Runs until nothing is queued but the idle poll and no level change waits to be sent.
    bool Drain() {
        for (int round = 0; round < 10; ++round) {
            RunQueue(800);
            if (!m_Link.Controller().IsLinkOpen())
                return false;
            if (Idle())
                return true;
        }
        return false;
    }

    // The input-lock block the lock dialog saw before its last change.
    SimLockBlock lockWritten{};

private:
    uint64_t m_nInFlight = 0;
    bool Idle() const {
        CCommand& command = *m_T.app->m_pCommand;
        auto lock = command.Lock();
        for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
            const CAudioInData& c = m_T.app->m_pAudioData->GetChannel(ch);
            if (c.IsAfcDirty() || c.IsAeqDirty() || c.IsAnrDirty())
                return false;
        }
        const int n = command.GetSendDataCount();
        if (n == 0)
            return true;
        const CSendData* head = command.GetHeadSendData();
        return n == 1 && head->GetData()[FRAME_OFS_CODE] == CODE_SYS_REALTIME &&
               head->GetData()[FRAME_OFS_GROUP] == GROUP_SYSTEM;
    }

    CFilePrompts m_Prompts;
    Ui::NoticeSink m_PreviousSink;
    QTemporaryDir m_SaveDir;
};

// ---- the actions ---------------------------------------------------------------------------

void RecallStart(COverlapRun& r) { r.T().Button(IDC_BTN_P1 + 2)->click(); }
void RecallEffect(Expected& e, const COverlapRun&) {
    Device& d = e.device;
    d.ch[0] = d.programs[3].ch[0];
    d.ch[1] = d.programs[3].ch[1];
    d.inputLock = d.programs[3].inputLock;
    d.workingName = d.programs[3].name;
    d.inUse = 3;
    e.shownProgram = 3;
}

void StoreStart(COverlapRun& r) {
    r.WithProgramDialog([](CProgramDlgDriver& d) {
        d.EditName(6, "Stored7");
        d.Click(IDC_PROG_DEVICE_ACTION);
    });
}
// The working program as the processor holds it when the store arrives, with the changes made
// before Save was pressed; the processor then reports program 7 in use.
void StoreEffect(Expected& e, const COverlapRun&) {
    Device& d = e.device;
    d.programs[7] = {{d.ch[0], d.ch[1]}, Padded("Stored7"), d.inputLock};
    d.inUse = 7;
    d.workingName = Padded("Stored7");
    e.shownProgram = 7;
}

void DeleteStart(COverlapRun& r) {
    r.WithProgramDialog([&](CProgramDlgDriver& d) {
        d.ClickRow(8);
        r.Prompts().okCancelAnswers = {true};
        d.Click(IDC_PROG_DELETE);
        r.Prompts().okCancelAnswers.clear();
    });
}
void DeleteEffect(Expected& e, const COverlapRun&) { e.device.programs[9].name = Padded(""); }

void OneProgramStart(COverlapRun& r) {
    r.WithProgramDialog([](CProgramDlgDriver& d) {
        d.Click(IDC_PROG_LOAD_ONE_FROM_PC);
        d.Click(IDC_PROG_PC_ACTION);
    });
}
void OneProgramEffect(Expected& e, const COverlapRun&) {
    e.device.ch[0] = kOneProgramSent[0];
    e.device.ch[1] = kOneProgramSent[1];
    e.device.inputLock = kOneProgramLock;
}

void SaveAllStart(COverlapRun& r) {
    r.WithProgramDialog([](CProgramDlgDriver& d) {
        d.Click(IDC_PROG_SAVE_ALL_TO_PC);
        d.Click(IDC_PROG_PC_ACTION);
    });
}
// The file holds the programs as they are when the read reaches the processor.
void SaveAllEffect(Expected& e, const COverlapRun&) { e.file = e.device.programs; }

void LoadAllStart(COverlapRun& r) {
    r.WithProgramDialog([](CProgramDlgDriver& d) {
        d.Click(IDC_PROG_LOAD_ALL_FROM_PC);
        d.Click(IDC_PROG_PC_ACTION);
    });
}
void LoadAllEffect(Expected& e, const COverlapRun&) {
    for (size_t p = 1; p <= PROGRAM_COUNT; ++p)
        e.device.programs[p] = FileProgram(static_cast<int>(p));
}

// AFC toggled in the input-lock items (the working program has no password: the items dialog
// comes straight up).
void LockStart(COverlapRun& r) {
    {
        auto lock = r.T().app->m_pCommand->Lock();
        gLockRecords[0].GetBlock(LOCK_INPUT, r.lockWritten.data());
    }
    r.lockWritten[0] ^= 0x01;
    CLockWalker walker({"5500 click 5501", "5504 click 5508", "5524 click 5527", "5524 click 5531", "5500 click 5503"});
    QVERIFY2(WalkLockChain(r.T(), walker), qPrintable(walker.failure));
    QCOMPARE(walker.reached, 0);
}
// The block as the dialog showed it, with AFC toggled.
void LockEffect(Expected& e, const COverlapRun& r) { e.device.inputLock = r.lockWritten; }

void SettingStart(COverlapRun& r) {
    QVERIFY(RunFromButton<CSysSystemDlg>(r.T(), IDC_BTN_SYSTEM, [](CSysSystemDlg& d) {
        Find<QComboBox>(&d, IDC_SYS_STARTUP)->setCurrentIndex(kStartupSet);
    }));
}
void SettingEffect(Expected& e, const COverlapRun&) { e.device.startup = kStartupSet; }

void EditStart(COverlapRun& r) { r.T().Type(kBlockControlIds[0][BLOCK_ANR].edit, QString::number(kEditedAnr)); }
void EditEffect(Expected& e, const COverlapRun&) { e.device.ch[0].wAnr = kEditedAnr; }

const std::vector<Action>& Actions() {
    static const std::vector<Action> actions = {
        {"recall P3", 6, false, false, true, false, RecallStart, RecallEffect,
         [] { return gText[TEXT_PROGRAM_CALLED_L]; }, [] { return gText[TEXT_RECALL_FAILED]; }},
        {"store P7", 4, false, false, false, true, StoreStart, StoreEffect,
         [] { return gText[kTextSaved] + "\n" + gText[TEXT_PROGRAM_N_SAVED].arg(7); },
         [] { return gText[TEXT_PROGRAM_NOT_SAVED]; }},
        {"delete P9", 1, false, true, false, false, DeleteStart, DeleteEffect,
         [] { return gText[kTextDeleted] + "\n" + gText[TEXT_PROGRAM_N_DELETED].arg(9); },
         [] { return gText[TEXT_PROGRAM_NOT_DELETED]; }},
        {"program from PC", 3, true, false, false, true, OneProgramStart, OneProgramEffect,
         [] { return gText[TEXT_PROGRAM_FROM_PC_DONE]; }, [] { return gText[TEXT_PROGRAM_FROM_PC_INTERRUPTED]; }},
        {"save all to PC", 90, true, false, false, false, SaveAllStart, SaveAllEffect,
         [] { return gText[TEXT_ALL_PROGRAMS_SAVED].arg(gSaveAllPath); },
         [] { return gText[TEXT_READ_ALL_INTERRUPTED]; }},
        {"load all from PC", 120, true, false, false, false, LoadAllStart, LoadAllEffect,
         [] { return gText[TEXT_WRITE_ALL_DONE]; }, [] { return gText[TEXT_WRITE_ALL_INTERRUPTED]; }},
        {"input lock", 1, false, false, false, true, LockStart, LockEffect, nullptr,
         [] { return gText[TEXT_LOCK_NOT_WRITTEN]; }},
        {"start-up setting", 1, false, true, false, false, SettingStart, SettingEffect, nullptr,
         [] { return gText[TEXT_SETTING_NOT_WRITTEN]; }},
        {"level edit", 0, false, false, false, false, EditStart, EditEffect, nullptr, nullptr},
    };
    return actions;
}

// ---- what the window and its dialogs show --------------------------------------------------

int LockBit(int nBlock) { return nBlock == BLOCK_AFC ? 0x01 : nBlock == BLOCK_AEQ ? 0x02 : 0x04; }

// The panel against the processor's working program: levels, BYPASS states, locked fields.
QStringList PanelDiff(ProgramUnderTest& t, const CSimProcessor& sim) {
    QStringList out;
    const SimLockBlock lock = sim.InputLock();
    const char* const names[BLOCK_COUNT] = {"AFC", "ANR", "AEQ"};
    for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
        const SimLevels l = sim.Channel(ch);
        for (int b = 0; b < BLOCK_COUNT; ++b) {
            const BlockControlIds& ids = kBlockControlIds[static_cast<size_t>(ch)][static_cast<size_t>(b)];
            const int level = b == BLOCK_AFC ? l.wAfc : b == BLOCK_ANR ? l.wAnr : l.wAeq;
            const bool locked = (lock[0] & LockBit(b)) != 0;
            const QString where = QString("CH%1 %2").arg(ch + 1).arg(names[b]);
            CNumEdit* edit = t.Edit(ids.edit);
            if (locked) {
                if (edit->isEnabled() || edit->text() != gText[TEXT_LOCKED_FIELD_L])
                    out << where + QString(": locked on the device, the window shows '%1'").arg(edit->text());
                continue;
            }
            if (!edit->isEnabled()) {
                out << where + ": not locked on the device, locked in the window";
                continue;
            }
            const bool bypass = t.Button(ids.bypass)->GetOnState();
            if (bypass != (level == 0))
                out << where + QString(": device level %1, BYPASS %2").arg(level).arg(bypass ? "on" : "off");
            else if (!bypass && edit->text() != QString::number(level))
                out << where + QString(": device level %1, the window shows '%2'").arg(level).arg(edit->text());
        }
    }
    return out;
}

QStringList NamesShown(COverlapRun& r) {
    QStringList names;
    r.WithProgramDialog([&](CProgramDlgDriver& d) {
        for (int row = 0; row < PROGRAM_COUNT; ++row)
            names << d.Cell(row);
    });
    return names;
}

int StartupShown(COverlapRun& r) {
    int shown = -2;
    RunFromButton<CSysSystemDlg>(
        r.T(), IDC_BTN_SYSTEM, [&](CSysSystemDlg& d) { shown = Find<QComboBox>(&d, IDC_SYS_STARTUP)->currentIndex(); });
    return shown;
}

QStringList Sorted(QStringList l) {
    l.sort();
    return l;
}

}   // namespace

class TestE2eOverlap : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_Files;
    QString m_OneProgram, m_AllPrograms;

    // A and B, with B started while A's frames are all still queued, or once the first of them
    // (for a level edit: its write) has been written and before its reply is taken.
    static void PairRows() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<bool>("inFlight");
        const std::vector<Action>& actions = Actions();
        for (bool inFlight : {false, true})
            for (size_t a = 0; a < actions.size(); ++a)
                for (size_t b = 0; b < actions.size(); ++b)
                    QTest::addRow("%s%s, then %s", actions[a].name, inFlight ? " in flight" : "", actions[b].name)
                        << int(a) << int(b) << inFlight;
    }
    // The pairs in which B queues behind frames of A (a level edit queues nothing until idle).
    // With a frame of A in flight when the link goes, A keeps a frame that was never written.
    static void DroppedRows() {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<bool>("inFlight");
        const std::vector<Action>& actions = Actions();
        for (bool inFlight : {false, true})
            for (size_t a = 0; a < actions.size(); ++a)
                for (size_t b = 0; b < actions.size(); ++b)
                    if (actions[a].frames >= (inFlight ? 3 : 1) && actions[b].frames > 0)
                        QTest::addRow("%s, then %s%s", actions[a].name, actions[b].name,
                                      inFlight ? ", link lost with a frame in flight" : "")
                            << int(a) << int(b) << inFlight;
    }

    // Starts A on an empty queue, then B before A's first frame is answered (before it is even
    // written, unless bInFlight); applies what each should do to the processor (B refused when
    // both are transfers or when B works on the working program a recall A replaces, or doing
    // nothing when it repeats an action that left nothing to do) and
    // lists the texts each should say.
    void StartPair(COverlapRun& run, const Action& a, const Action& b, bool bInFlight, bool bAnswered, Expected& e,
                   QStringList& texts) {
        // A second transfer, or an action on the working program while a recall replaces it.
        const bool refusedTransfer = a.transfer && b.transfer;
        const bool refusedRecall = !refusedTransfer && a.recall && b.working;
        const bool refused = refusedTransfer || refusedRecall;
        const bool idle = &a == &b && a.once;
        QVERIFY(run.EmptyQueue());
        a.start(run);
        COverlapRun::Settle();
        if (QTest::currentTestFailed())
            return;
        a.effect(e, run);
        if (bInFlight)
            QVERIFY(run.WriteHead());
        b.start(run);
        COverlapRun::Settle();
        if (QTest::currentTestFailed())
            return;
        if (!refused && !idle)
            b.effect(e, run);
        const bool ran[2] = {true, !refused && !idle};
        const Action* ops[2] = {&a, &b};
        for (int i = 0; i < 2; ++i) {
            auto text = bAnswered ? ops[i]->done : ops[i]->failed;
            if (ran[i] && text)
                texts << text();
        }
        if (refused)
            texts << gText[refusedTransfer ? TEXT_TRANSFER_RUNNING : TEXT_RECALL_RUNNING];
    }

    void RunAnswered(int nLink) {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(bool, inFlight);
        const Action& a = Actions()[static_cast<size_t>(first)];
        const Action& b = Actions()[static_cast<size_t>(second)];
        COverlapRun run(nLink, m_OneProgram, m_AllPrograms);
        QVERIFY(run.Connect());
        ProgramUnderTest& t = run.T();
        Expected e;
        e.device = Snapshot(run.Sim());
        e.shownProgram = run.Sim().ProgramInUse();
        QStringList texts;
        StartPair(run, a, b, inFlight, true, e, texts);
        if (QTest::currentTestFailed())
            return;
        // The reply to the frame in flight comes before the next tick, so it is never resent.
        if (inFlight)
            QVERIFY(run.WaitForAnswerInFlight());
        QVERIFY(run.Drain());

        // Said: every success of an answered operation once, in a box or on the status line,
        // nothing else (a refusal included).
        QCOMPARE(Sorted(run.Prompts().Said()), Sorted(texts));
        // The processor did what was asked, in the order asked.
        const Device device = Snapshot(run.Sim());
        const QString diff = DeviceDiff(e.device, device);
        QVERIFY2(diff.isEmpty(), qPrintable("the processor:\n" + diff));
        // The file written holds the programs the read found; no read, no file.
        QCOMPARE(run.Prompts().saveQuestions, e.file ? 1 : 0);
        if (e.file) {
            const std::optional<Programs> saved = ProgramsOfFile(run.SavedFile());
            QVERIFY(saved);
            const QStringList fileDiff = ProgramDiff(*e.file, *saved);
            QVERIFY2(fileDiff.isEmpty(), qPrintable("the file:\n" + fileDiff.join('\n')));
        } else {
            QVERIFY(!run.SavedFileExists());
        }
        // The window shows the processor's working program, its locks, the program in use and
        // its name, the stored programs' names and the start-up setting.
        const QStringList panel = PanelDiff(t, run.Sim());
        QVERIFY2(panel.isEmpty(), qPrintable("the panel:\n" + panel.join('\n')));
        QCOMPARE(t.Label(IDC_INFO_PROGRAM_NO)->text(), QString::asprintf("P%02d", e.shownProgram));
        QCOMPARE(t.Label(IDC_INFO_PROGRAM_NAME)->text(), QString::fromStdString(Text(run.Sim().WorkingName())));
        QStringList names;
        for (int p = 1; p <= PROGRAM_COUNT; ++p)
            names << QString::fromStdString(Text(run.Sim().Program(p).name));
        QCOMPARE(NamesShown(run), names);
        QCOMPARE(StartupShown(run), run.Sim().Startup());

        // The program's own copy of the working program is the processor's too: the next edit
        // changes only what is typed.
        SimLevels probe[CHANNEL_COUNT] = {run.Sim().Channel(0), run.Sim().Channel(1)};
        for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
            probe[ch].wAnr = static_cast<uint16_t>(kProbeAnr[ch]);
            t.Type(kBlockControlIds[static_cast<size_t>(ch)][BLOCK_ANR].edit, QString::number(kProbeAnr[ch]));
        }
        QVERIFY(run.Drain());
        for (int ch = 0; ch < CHANNEL_COUNT; ++ch)
            QCOMPARE(run.Sim().Channel(ch), probe[ch]);
        const QStringList after = PanelDiff(t, run.Sim());
        QVERIFY2(after.isEmpty(), qPrintable("the panel after the next edit:\n" + after.join('\n')));
        QCOMPARE(Sorted(run.Prompts().Said()), Sorted(texts));
    }

    // The link goes while A is half answered (and perhaps its next frame in flight) and B waits
    // behind it.
    void RunDropped(int nLink) {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(bool, inFlight);
        const Action& a = Actions()[static_cast<size_t>(first)];
        const Action& b = Actions()[static_cast<size_t>(second)];
        COverlapRun run(nLink, m_OneProgram, m_AllPrograms);
        QVERIFY(run.Connect());
        ProgramUnderTest& t = run.T();
        Expected e;
        e.device = Snapshot(run.Sim());
        QStringList texts;
        StartPair(run, a, b, false, false, e, texts);
        if (QTest::currentTestFailed())
            return;
        run.RunFrames(a.frames / 2);
        if (inFlight)
            QVERIFY(run.WriteHead());
        QVERIFY(run.Queued() > 0);
        run.DropLink();
        QVERIFY(WaitUntil([&] { return !t.dlg->Controller().IsLinkOpen(); }, 5000));
        QVERIFY(WaitUntil([&] { return run.Prompts().Said().size() >= texts.size(); }, 3000));
        Pump(30);   // nothing more comes
        // Every operation told as failed once, none as done; no file from a read cut short.
        QCOMPARE(Sorted(run.Prompts().Said()), Sorted(texts));
        QCOMPARE(run.Prompts().saveQuestions, 0);
        QVERIFY(!run.SavedFileExists());
        QCOMPARE(t.app->m_pCommand->GetSendDataCount(), 0);
        QCOMPARE(gBulkReadPending, 0);
        QCOMPARE(gLoadProgramPending, 0);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_Files.isValid());
        // One program, written by the program's own writer.
        m_OneProgram = m_Files.filePath("stage.dia3qm");
        {
            const LockRecord saved = gLockRecords[0];
            CAudioData one;
            for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
                one.GetChannel(ch).SetAfc(kOneProgramSent[ch].wAfc);
                one.GetChannel(ch).SetAeq(kOneProgramSent[ch].wAeq);
                one.GetChannel(ch).SetAnr(kOneProgramSent[ch].wAnr);
            }
            one.GetChannel(1).SetAfc(4);
            one.GetChannel(1).SetAfcBypass(1);
            gLockRecords[0].SetBlock(LOCK_INPUT, kOneProgramLock.data());
            const ProgramFiles::Result written = ProgramFiles::WriteSingle(LocalPath(m_OneProgram), one);
            gLockRecords[0] = saved;
            QCOMPARE(written, ProgramFiles::Result::Ok);
        }
        // All programs, laid out from the format's offsets.
        m_AllPrograms = m_Files.filePath("rooms.dat3qm");
        CSimProcessor layout;
        for (int p = 1; p <= PROGRAM_COUNT; ++p)
            layout.SetProgram(p, FileProgram(p));
        const Bytes all = AllProgramsImageOf(layout);
        QFile f(m_AllPrograms);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(reinterpret_cast<const char*>(all.data()), static_cast<qint64>(all.size())),
                 static_cast<qint64>(all.size()));
    }

    void answeredOverUsb_data() { PairRows(); }
    void answeredOverUsb() { RunAnswered(LINK_USB_HID); }
    void answeredOverNetwork_data() { PairRows(); }
    void answeredOverNetwork() { RunAnswered(LINK_NETWORK); }
    void droppedOverUsb_data() { DroppedRows(); }
    void droppedOverUsb() { RunDropped(LINK_USB_HID); }
    void droppedOverNetwork_data() { DroppedRows(); }
    void droppedOverNetwork() { RunDropped(LINK_NETWORK); }
};

QTEST_MAIN(TestE2eOverlap)
#include "tst_e2e_overlap.moc"
