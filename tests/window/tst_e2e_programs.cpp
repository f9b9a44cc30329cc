// Programs travel: recall from P1..P10, all thirty programs from the device into a PC file and
// back, one program from a PC file into the working program, and a transfer cut by a lost link,
// against the simulated processor over USB and the network, by counted ticks.

#include <QTemporaryDir>

#include "app/programfiletexts.h"
#include "programs/programfiles.h"
#include "protocol/fixedtext.h"
#include "sim/fakehid/fakehidcontrol.h"
#include "tests/common/fifowatchdog.h"
#include "tests/common/simprograms.h"
#include "windowtestsupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Every program of the processor different from every other, names and input locks included.
SimProgram Distinct(int p, int salt = 0) {
    SimProgram prog;
    for (int ch = 0; ch < CHANNEL_COUNT; ++ch)
        prog.ch[ch] = {static_cast<uint16_t>((p + ch + salt) % 6), static_cast<uint16_t>((2 * p + ch + salt) % 6),
                       static_cast<uint16_t>((p + 5 * ch + salt) % 16)};
    prog.name = p % 4 == 0 ? SimName{} : SimProgramName(QString("Room %1%2").arg(p).arg(salt ? "b" : "").toLatin1().constData());
    prog.inputLock = {static_cast<uint8_t>(p & 7), 0, 0, static_cast<uint8_t>(p & 1), 'p', 'w',
                      static_cast<uint8_t>('0' + p / 10), static_cast<uint8_t>('0' + p % 10), 'x', 'y'};
    return prog;
}

struct Head {
    int op, group, code, index;
    bool operator==(const Head&) const = default;
};

class CProgramRun : public CSimRun {
public:
    explicit CProgramRun(int nLink) : CSimRun(nLink) {
        for (int p = 1; p <= PROGRAM_COUNT; ++p)
            Sim().SetProgram(p, Distinct(p));
    }

    // Ticks n frames out and answered.
    void RunFrames(int n) {
        const int target = Sim().FramesHandled() + n;
        for (int i = 0; i < 4 * n && Sim().FramesHandled() < target; ++i)
            m_Link.Tick();
    }
    int Queued() const { return m_T.app->m_pCommand->GetSendDataCount(); }
    std::vector<Head> Queue() const {
        std::vector<Head> out;
        CCommand& command = *m_T.app->m_pCommand;
        auto lock = command.Lock();
        for (int i = 0; i < command.GetSendDataCount(); ++i) {
            const uint8_t* f = command.GetSendDataAt(i)->GetData();
            out.push_back({f[FRAME_OFS_OP], f[FRAME_OFS_GROUP], f[FRAME_OFS_CODE],
                           f[FRAME_OFS_INDEX] | (f[FRAME_OFS_INDEX + 1] << 8)});
        }
        return out;
    }
    void RestoreLink() {
        if (m_nLink == LINK_USB_HID) {
            FakeHid::SetPlugged(true);
        } else {
            const quint16 port = static_cast<quint16>(gNetTcpPort);
            QVERIFY(m_Sim.Tcp()->Listen(QHostAddress(QHostAddress::LocalHost), port));
        }
    }
};

}  // namespace

class TestE2ePrograms : public QObject {
    Q_OBJECT

private slots:
    void recallFromProgramButton_data() { CSimRun::AddLinkRows(); }
    void recallFromProgramButton() {
        QFETCH(int, link);
        CProgramRun run(link);
        SimProgram three = Distinct(3);
        three.ch[0] = {4, 1, 9};
        three.ch[1] = {0, 5, 2};
        three.name = SimProgramName("Lecture");
        three.inputLock = {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0};   // AFC locked, no password
        run.Sim().SetProgram(3, three);
        QVERIFY(run.Connect());
        ProgramUnderTest& t = run.T();

        t.Button(IDC_BTN_P1 + 2)->click();
        Pump(10);   // the posted recall message queues the reads that end it
        const int W = OP_WRITE, R = OP_READ, S = GROUP_SYSTEM;
        const std::vector<Head> expected = {
            {W, S, CODE_SYS_PROGRAM, 3},   {R, S, CODE_SYS_LOCK_BLOCK, 3}, {R, S, CODE_SYS_PROGRAM, 0},
            {R, GROUP_CH_READ, 0, 0},      {R, GROUP_CH_READ, 1, 0},       {R, S, CODE_SYS_LOCK_BLOCK, 0},
        };
        QVERIFY(run.Queue() == expected);
        QVERIFY(t.messages.isEmpty());   // nothing said before the device answered

        run.RunQueue();
        QCOMPARE(t.messages, QStringList{gText[TEXT_PROGRAM_CALLED_L]});
        QCOMPARE(run.Sim().ProgramInUse(), 3);
        QCOMPARE(t.Label(IDC_INFO_PROGRAM_NO)->text(), QString("P03"));
        QCOMPARE(t.Label(IDC_INFO_PROGRAM_NAME)->text(), QString("Lecture"));
        QCOMPARE(t.Edit(kBlockControlIds[0][BLOCK_AFC].edit)->text(), gText[TEXT_LOCKED_FIELD_L]);
        QVERIFY(!t.Edit(kBlockControlIds[0][BLOCK_AFC].edit)->isEnabled());
        QCOMPARE(t.Edit(kBlockControlIds[0][BLOCK_ANR].edit)->text(), QString("9"));
        QCOMPARE(t.Edit(kBlockControlIds[1][BLOCK_AEQ].edit)->text(), QString("5"));
        QCOMPARE(t.app->m_pAudioData->GetChannel(1).GetAfc(), uint16_t(0));
        QVERIFY(t.Button(kBlockControlIds[1][BLOCK_AFC].bypass)->GetOnState());
        // The meters come back once the recall is over.
        QVERIFY(run.Queue().empty() || run.Queue().front().code == CODE_SYS_REALTIME);
    }

    // A level typed while a transfer runs and a recall waits behind it is the user's latest word:
    // the recall's read-back keeps it, and it reaches the device after the recall.
    void editDuringTransferAfterRecallIsKept() {
        CProgramRun run(LINK_NETWORK);
        SimProgram three = Distinct(3);
        three.ch[0] = {4, 1, 9};
        three.inputLock = {};
        run.Sim().SetProgram(3, three);
        QVERIFY(run.Connect());
        ProgramUnderTest& t = run.T();
        QTemporaryDir dir;
        t.prompts.fileNames = {dir.filePath("all")};
        PostWindowMessage(t.dlg.get(), MsgTypeReadAllForPc);
        Pump(10);
        int ticks = 0;
        run.TickUntil([&] { return ++ticks >= 10; });   // the transfer is under way
        t.Button(IDC_BTN_P1 + 2)->click();
        Pump(10);
        const int anr = kBlockControlIds[0][BLOCK_ANR].edit;
        t.Type(anr, "12");
        run.RunQueue();
        run.RunQueue();
        QCOMPARE(run.Sim().ProgramInUse(), 3);
        QCOMPARE(run.Sim().Channel(0).wAfc, uint16_t(4));    // the recall took effect
        QCOMPARE(run.Sim().Channel(0).wAnr, uint16_t(12));   // and the edit after it
        QCOMPARE(t.Edit(anr)->text(), QString("12"));
        QCOMPARE(t.Label(IDC_INFO_PROGRAM_NO)->text(), QString("P03"));
    }

    void saveAllToPcThenLoadAllFromPc_data() { CSimRun::AddLinkRows(); }
    void saveAllToPcThenLoadAllFromPc() {
        QFETCH(int, link);
        CProgramRun run(link);
        QVERIFY(run.Connect());
        ProgramUnderTest& t = run.T();
        QTemporaryDir dir;
        const Bytes device = AllProgramsImageOf(run.Sim());

        // Save all to PC: 90 reads, then the file question; no extension typed.
        t.prompts.fileNames = {dir.filePath("backup")};
        int before = run.Queued();   // a poll queued before goes out first
        PostWindowMessage(t.dlg.get(), MsgTypeReadAllForPc);
        Pump(10);
        QCOMPARE(t.dlg->Controller().GetSequenceTotal(), 90);
        QCOMPARE(run.RunQueue(), before + 90);
        QCOMPARE(gBulkReadPending, 0);
        QCOMPARE(t.Ctl<CGradientProgressCtrl>(IDC_PROGRESS)->GetPos(), 89);
        QCOMPARE(FileBytes(dir.filePath("backup.dat3qm")), device);
        QCOMPARE(t.messages, QStringList{gText[TEXT_ALL_PROGRAMS_SAVED].arg(dir.filePath("backup.dat3qm"))});
        t.messages.clear();
        // The working program is still the one shown: the reads went into the bank.
        QCOMPARE(t.app->m_pAudioData->GetChannel(0).GetAfc(), run.Sim().Channel(0).wAfc);

        // The device's programs change; loading the file puts them back.
        for (int p = 1; p <= PROGRAM_COUNT; ++p)
            run.Sim().SetProgram(p, Distinct(p, 1));
        QVERIFY(AllProgramsImageOf(run.Sim()) != device);
        QCOMPARE(ProgramFiles::ReadAll(LocalPath(dir.filePath("backup.dat3qm")), t.app->m_pCommand),
                 ProgramFiles::Result::Ok);
        before = run.Queued();
        PostWindowMessage(t.dlg.get(), MsgTypeWriteAllFromPc);
        Pump(10);
        QCOMPARE(t.dlg->Controller().GetSequenceTotal(), 120);
        QCOMPARE(run.RunQueue(), before + 120);
        QCOMPARE(AllProgramsImageOf(run.Sim()), device);
        QCOMPARE(t.Ctl<CGradientProgressCtrl>(IDC_PROGRESS)->GetPos(), 119);
        QCOMPARE(t.messages, QStringList{gText[TEXT_WRITE_ALL_DONE]});
        t.messages.clear();
        QVERIFY(gConnected);

        // A file that cannot be created is said with its path and why, a FIFO refused at once;
        // a cancelled question writes nothing.
        t.prompts.fileNames = {dir.filePath("missing/backup")};
        t.dlg->SaveAllProgramsFile();
        const QString writeError = gText[TEXT_PC_FILE_WRITE_ERROR_L] + '\n';
        QCOMPARE(t.messages, QStringList{writeError + dir.filePath("missing/backup.dat3qm") + ": does not exist"});
        t.messages.clear();
        {
            CFifoWatchdog fifo(LocalPath(dir.filePath("pipe.dat3qm")));
            QVERIFY(fifo.Made());
            t.prompts.fileNames = {dir.filePath("pipe")};
            t.dlg->SaveAllProgramsFile();
            QVERIFY2(!fifo.Fired(), "blocked on the FIFO");
            QCOMPARE(t.messages, QStringList{writeError + dir.filePath("pipe.dat3qm") +
                                             " is a named pipe (FIFO), not a file; it was not opened."});
        }
        QFile::remove(dir.filePath("pipe.dat3qm"));
        t.dlg->SaveAllProgramsFile();
        QCOMPARE(t.messages.size(), 1);
        // The end of a read this window did not start (a late or foreign notice) writes nothing.
        t.prompts.fileNames = {dir.filePath("other")};
        t.Send(MsgTypeSaveAllToPc);
        QCOMPARE(t.prompts.fileNames.size(), 1);
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"backup.dat3qm"});
    }

    // A file of all programs whose program in use has a blank name: once the processor has taken
    // it, the header shows the name the processor holds, as qm3ctl show and a new connect do.
    void blankNameFromAFile_data() {
        QTest::addColumn<QByteArray>("name");   // the file's 12 bytes
        QTest::addColumn<QString>("shown");
        QTest::newRow("blanks") << QByteArray(12, ' ') << QString();
        QTest::newRow("zero bytes") << QByteArray(12, '\0') << QString();
        QTest::newRow("blanks, then a zero") << QByteArray("   \0Hall 2   ", 12) << QString();
        QTest::newRow("padded") << QByteArray("  Hall 2    ", 12) << QString("Hall 2");
    }
    void blankNameFromAFile() {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        CProgramRun run(LINK_NETWORK);
        QVERIFY(run.Connect());
        ProgramUnderTest& t = run.T();
        const int inUse = run.Sim().ProgramInUse();
        QVERIFY(inUse >= 1);
        QVERIFY(!t.Label(IDC_INFO_PROGRAM_NAME)->text().isEmpty());
        std::vector<uint8_t> image = AllProgramsImageOf(run.Sim());
        std::memcpy(image.data() + 360 + (inUse - 1) * 12, name.constData(), 12);
        QTemporaryDir dir;
        QFile file(dir.filePath("all.dat3qm"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(image.size()));
        file.close();
        QCOMPARE(ProgramFiles::ReadAll(LocalPath(file.fileName()), t.app->m_pCommand), ProgramFiles::Result::Ok);
        PostWindowMessage(t.dlg.get(), MsgTypeWriteAllFromPc);
        Pump(10);
        run.RunQueue();
        QCOMPARE(t.messages, QStringList{gText[TEXT_WRITE_ALL_DONE]});
        const SimName held = run.Sim().Program(inUse).name;
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(held.data()), 12), name);
        QCOMPARE(t.Label(IDC_INFO_PROGRAM_NAME)->text(), shown);
        QCOMPARE(t.Label(IDC_INFO_PROGRAM_NO)->text(), QString::asprintf("P%02d", inUse));
    }

    void oneProgramFromPcFile_data() { CSimRun::AddLinkRows(); }
    void oneProgramFromPcFile() {
        QFETCH(int, link);
        CProgramRun run(link);
        QVERIFY(run.Connect());
        ProgramUnderTest& t = run.T();
        QTemporaryDir dir;
        // A file another PC wrote: CH1 3/2/11, CH2 AFC bypassed at level 4, ANR locked.
        CAudioData other;
        other.GetChannel(0).SetAfc(3);
        other.GetChannel(0).SetAeq(2);
        other.GetChannel(0).SetAnr(11);
        other.GetChannel(1).SetAfc(4);
        other.GetChannel(1).SetAfcBypass(1);
        other.GetChannel(1).SetAnr(1);
        const LockRecord saved = gLockRecords[0];
        const uint8_t lock[LOCK_BLOCK_SIZE] = {0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        gLockRecords[0].SetBlock(LOCK_INPUT, lock);
        const std::string path = LocalPath(dir.filePath("stage.dia3qm"));
        QCOMPARE(ProgramFiles::WriteSingle(path, other), ProgramFiles::Result::Ok);
        gLockRecords[0] = saved;

        QCOMPARE(ProgramFiles::ReadSingle(path, *t.app->m_pAudioData, t.app->m_pCommand), ProgramFiles::Result::Ok);
        const int before = run.Queued();
        PostWindowMessage(t.dlg.get(), MsgTypeSendProgramFromPc);
        Pump(10);
        QCOMPARE(t.dlg->Controller().GetSequenceTotal(), 3);
        QCOMPARE(run.RunQueue(), before + 3);
        QCOMPARE(run.Sim().Channel(0), (SimLevels{3, 2, 11}));
        QCOMPARE(run.Sim().Channel(1), (SimLevels{0, 0, 1}));   // bypassed blocks are sent as 0
        QCOMPARE(run.Sim().InputLock()[0], uint8_t(0x04));
        QCOMPARE(t.Edit(kBlockControlIds[0][BLOCK_AFC].edit)->text(), QString("3"));
        QVERIFY(t.Button(kBlockControlIds[1][BLOCK_AFC].bypass)->GetOnState());
        QVERIFY(!t.Edit(kBlockControlIds[0][BLOCK_ANR].edit)->isEnabled());   // ANR locked by the file
        QCOMPARE(t.messages, QStringList{gText[TEXT_PROGRAM_FROM_PC_DONE]});
    }

    void linkLostMidTransfer_data() { CSimRun::AddLinkRows(); }
    void linkLostMidTransfer() {
        QFETCH(int, link);
        CProgramRun run(link);
        ProgramUnderTest& t = run.T();
        QTemporaryDir dir;
        t.prompts.fileNames = {dir.filePath("backup")};

        // Not connected: refused.
        t.Send(MsgTypeReadAllForPc);
        QCOMPARE(t.messages, QStringList{gText[TEXT_NOT_CONNECTED]});
        t.messages.clear();

        QVERIFY(run.Connect());
        PostWindowMessage(t.dlg.get(), MsgTypeReadAllForPc);
        Pump(10);
        run.RunFrames(40);
        QCOMPARE(gBulkReadPending, 1);
        run.DropLink();
        QVERIFY(WaitUntil([&] { return !t.dlg->Controller().IsLinkOpen(); }, 5000));
        QVERIFY(WaitUntil([&] { return !t.messages.isEmpty(); }, 2000));
        QCOMPARE(t.messages, QStringList{gText[TEXT_READ_ALL_INTERRUPTED]});
        QCOMPARE(gBulkReadPending, 0);
        QCOMPARE(gLoadProgramPending, 0);
        QVERIFY(QDir(dir.path()).isEmpty());
        QCOMPARE(t.app->m_pCommand->GetSendDataCount(), 0);
        QCOMPARE(t.Ctl<CGradientProgressCtrl>(IDC_PROGRESS)->GetPos(), 0);

        // The next connect reads the working program into the panel, not into the bank.
        t.messages.clear();
        run.RestoreLink();
        run.Sim().SetChannel(0, {5, 4, 13});
        QVERIFY(run.Connect());
        QCOMPARE(t.Edit(kBlockControlIds[0][BLOCK_ANR].edit)->text(), QString("13"));
        QVERIFY(QDir(dir.path()).isEmpty());
        QVERIFY(t.messages.isEmpty());
    }
};

QTEST_MAIN(TestE2ePrograms)
#include "tst_e2e_programs.moc"
