// The program dialog against the simulated processor over USB and the network, by counted ticks:
// a program renamed and stored, recalled and deleted; all thirty programs saved to a PC file and
// loaded back; what the dialog says when the device answers or the link closes first, also once
// the dialog is gone.

#include <QTemporaryDir>

#include "programdlgtestsupport.h"
#include "programs/programfiles.h"
#include "sim/fakehid/fakehidcontrol.h"
#include "tests/window/windowtestsupport.h"
#include "tests/common/simprograms.h"

namespace {

// Every program of the processor different from every other, names and input locks included.
SimProgram Distinct(int p, int salt = 0) {
    SimProgram prog;
    for (int ch = 0; ch < CHANNEL_COUNT; ++ch)
        prog.ch[ch] = {static_cast<uint16_t>((p + ch + salt) % 6), static_cast<uint16_t>((2 * p + ch + salt) % 6),
                       static_cast<uint16_t>((p + 5 * ch + salt) % 16)};
    prog.name = SimProgramName(QString("Room%1%2").arg(p).arg(salt ? "b" : "").toLatin1().constData());
    prog.inputLock = {static_cast<uint8_t>((p + salt) & 7), 0, 0, static_cast<uint8_t>(p & 1), 'p', 'w',
                      static_cast<uint8_t>('0' + p / 10), static_cast<uint8_t>('0' + p % 10), 'x', 'y'};
    return prog;
}

class CDialogRun : public CSimRun {
public:
    explicit CDialogRun(int nLink) : CSimRun(nLink), m_Dlg(m_T) {
        for (int p = 1; p <= PROGRAM_COUNT; ++p)
            Sim().SetProgram(p, Distinct(p));
    }
    ~CDialogRun() { m_Dlg.Close(); }

    CProgramDlgDriver& Dlg() { return m_Dlg; }

private:
    CProgramDlgDriver m_Dlg;
};

}  // namespace

class TestProgramDialogE2e : public QObject {
    Q_OBJECT

private slots:
    void storeRecallDelete_data() { CSimRun::AddLinkRows(); }
    void storeRecallDelete() {
        QFETCH(int, link);
        CDialogRun run(link);
        const SimLockBlock lock = {0x01, 0, 0, 1, 'k', 'e', 'y', '1', '2', '3'};   // AFC locked, password set
        run.Sim().SetChannel(0, {4, 2, 9});
        run.Sim().SetChannel(1, {1, 5, 3});
        run.Sim().SetInputLock(lock);
        QVERIFY(run.Connect());
        ProgramUnderTest& t = run.T();
        CProgramDlgDriver& d = run.Dlg();
        d.Open();
        QCOMPARE(d.Cell(4), QString("Room5"));

        // Rename program 5 and store the working program under it.
        d.EditName(4, "Stage5");
        d.Click(IDC_PROG_DEVICE_ACTION);
        QVERIFY(t.messages.isEmpty());   // nothing said before the device answered
        run.RunQueue();
        // The system's own words, then which program.
        QCOMPARE(t.messages, QStringList{gText[15] + "\n" + gText[TEXT_PROGRAM_N_SAVED].arg(5)});
        // The device runs program 5 now, and the header says so.
        QTRY_COMPARE(t.Label(IDC_INFO_PROGRAM_NO)->text(), QString("P05"));
        QCOMPARE(t.Label(IDC_INFO_PROGRAM_NAME)->text(), QString("Stage5"));
        QCOMPARE(run.Sim().ProgramInUse(), 5);
        const SimProgram five = run.Sim().Program(5);
        QCOMPARE(five.name, SimProgramName("Stage5"));
        QCOMPARE(five.ch[0], (SimLevels{4, 2, 9}));
        QCOMPARE(five.ch[1], (SimLevels{1, 5, 3}));
        QCOMPARE(five.inputLock, lock);
        QCOMPARE(run.Sim().Program(4), Distinct(4));
        QCOMPARE(run.Sim().Program(6), Distinct(6));
        t.messages.clear();

        // The working program moves away; recalling program 5 brings its levels back.
        const int anr = kBlockControlIds[0][BLOCK_ANR].edit;
        t.Type(anr, "2");
        QVERIFY(run.TickUntil([&] { return run.Sim().Channel(0).wAnr == 2; }));
        run.RunQueue();
        d.Click(IDC_PROG_LOAD_FROM_DEVICE);
        d.ClickRow(4);
        d.Click(IDC_PROG_DEVICE_ACTION);
        QVERIFY(t.messages.isEmpty());
        run.RunQueue();
        QCOMPARE(t.messages, QStringList{gText[16] + "\n" + gText[TEXT_PROGRAM_N_RECALLED].arg(5)});
        QCOMPARE(run.Sim().ProgramInUse(), 5);
        QCOMPARE(t.Edit(anr)->text(), QString("9"));
        QCOMPARE(t.Edit(kBlockControlIds[1][BLOCK_AEQ].edit)->text(), QString("5"));
        QCOMPARE(t.Edit(kBlockControlIds[0][BLOCK_AFC].edit)->text(), gText[TEXT_LOCKED_FIELD_L]);
        QCOMPARE(t.Label(IDC_INFO_PROGRAM_NO)->text(), QString("P05"));
        QCOMPARE(t.Label(IDC_INFO_PROGRAM_NAME)->text(), QString("Stage5"));
        QCOMPARE(gLoadProgramPending, 0);
        t.messages.clear();

        // Delete it: the name goes on both sides.
        d.ClickRow(4);
        t.prompts.okCancelAnswers = {true};
        d.Click(IDC_PROG_DELETE);
        QCOMPARE(d.Cell(4), QString());
        QCOMPARE(NameEntry(5), Bytes(PROGRAM_NAME_SIZE, 0));
        run.RunQueue();
        QCOMPARE(t.messages, QStringList{gText[19] + "\n" + gText[TEXT_PROGRAM_N_DELETED].arg(5)});
        const SimName deleted = run.Sim().Program(5).name;
        QCOMPARE(LoadFixedText(deleted.data(), PROGRAM_NAME_SIZE), std::string());
        QCOMPARE(run.Sim().Program(4).name, SimProgramName("Room4"));
        QVERIFY(gConnected);
    }

    void saveAllThenLoadAll_data() { CSimRun::AddLinkRows(); }
    void saveAllThenLoadAll() {
        QFETCH(int, link);
        CDialogRun run(link);
        QVERIFY(run.Connect());
        ProgramUnderTest& t = run.T();
        CProgramDlgDriver& d = run.Dlg();
        QTemporaryDir dir;
        const Bytes device = AllProgramsImageOf(run.Sim());

        d.Open();
        t.prompts.fileNames = {dir.filePath("backup")};
        d.Click(IDC_PROG_SAVE_ALL_TO_PC);
        d.Click(IDC_PROG_PC_ACTION);
        QVERIFY(!d.Dlg()->isVisible());
        Pump(10);
        QCOMPARE(t.dlg->Controller().GetSequenceTotal(), 90);
        run.RunQueue();
        QCOMPARE(gBulkReadPending, 0);
        QCOMPARE(FileBytes(dir.filePath("backup.dat3qm")), device);
        d.Close();

        for (int p = 1; p <= PROGRAM_COUNT; ++p)
            run.Sim().SetProgram(p, Distinct(p, 1));
        QVERIFY(AllProgramsImageOf(run.Sim()) != device);
        d.Open();
        t.prompts.fileNames = {dir.filePath("backup.dat3qm")};
        d.Click(IDC_PROG_LOAD_ALL_FROM_PC);
        d.Click(IDC_PROG_PC_ACTION);
        QVERIFY(!d.Dlg()->isVisible());
        Pump(10);
        QCOMPARE(t.dlg->Controller().GetSequenceTotal(), 120);
        run.RunQueue();
        QCOMPARE(AllProgramsImageOf(run.Sim()), device);
        QCOMPARE(t.messages, (QStringList{gText[TEXT_ALL_PROGRAMS_SAVED].arg(dir.filePath("backup.dat3qm")),
                                          gText[TEXT_WRITE_ALL_DONE]}));
        QVERIFY(gConnected);
    }

    // The answer, or the loss of the link, comes after the dialog has closed: the message is
    // still said, on the main window's status line (no box pops up over what the user does
    // now).
    void messagesOutliveTheDialog_data() { CSimRun::AddLinkRows(); }
    void messagesOutliveTheDialog() {
        QFETCH(int, link);
        CDialogRun run(link);
        QVERIFY(run.Connect());
        ProgramUnderTest& t = run.T();
        CProgramDlgDriver& d = run.Dlg();

        d.Open();
        d.ClickRow(2);
        t.prompts.okCancelAnswers = {true};
        d.Click(IDC_PROG_DELETE);
        d.Close();
        run.RunQueue();
        QVERIFY(t.messages.isEmpty());
        QVERIFY2(t.dlg->StatusText().contains(gText[19] + "\n" + gText[TEXT_PROGRAM_N_DELETED].arg(3)),
                 qPrintable(t.dlg->StatusText()));
        QCOMPARE(LoadFixedText(run.Sim().Program(3).name.data(), PROGRAM_NAME_SIZE), std::string());

        d.Open();
        d.EditName(6, "Late");
        d.Click(IDC_PROG_DEVICE_ACTION);
        d.Close();
        run.DropLink();
        QVERIFY(WaitUntil([&] { return !t.dlg->Controller().IsLinkOpen(); }, 5000));
        QVERIFY(WaitUntil([&] { return t.dlg->StatusText().contains(gText[TEXT_PROGRAM_NOT_SAVED]); }, 2000));
        QVERIFY(t.messages.isEmpty());
        QCOMPARE(run.Sim().Program(7), Distinct(7));
    }
};

QTEST_MAIN(TestProgramDialogE2e)
#include "tst_programdlg_e2e.moc"
