// The program dialog offscreen, driven by its control numbers, with no link open: its texts in
// both languages, the System Lock items on opening, name editing in each mode, what Save, Load
// and Delete queue, device actions refused while not connected, the four PC actions, and a
// file name typed without its extension.

#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>

#include "app/programfiletexts.h"
#include "programdlgtestsupport.h"
#include "programs/programfiles.h"
#include "tests/common/fifowatchdog.h"
#include "tests/common/simprograms.h"
#include "window/messageboxprompts.h"

namespace {

constexpr int kRadios[6] = {IDC_PROG_SAVE_TO_DEVICE,  IDC_PROG_LOAD_FROM_DEVICE, IDC_PROG_SAVE_ONE_TO_PC,
                            IDC_PROG_LOAD_ONE_FROM_PC, IDC_PROG_SAVE_ALL_TO_PC,  IDC_PROG_LOAD_ALL_FROM_PC};

// Every program named after its number ("Name1" ... "Name30"), program 8 with all 12 characters.
void NameAllPrograms() {
    for (int p = 1; p <= PROGRAM_COUNT; ++p)
        SetNameEntry(p, PaddedName(QString("Name%1").arg(p).toLatin1().constData()));
    SetNameEntry(8, PaddedName("ABCDEFGHIJKL"));
}

Bytes AllNames() {
    Bytes all;
    for (int p = 0; p <= PROGRAM_COUNT; ++p) {
        const Bytes e = NameEntry(p);
        all.insert(all.end(), e.begin(), e.end());
    }
    return all;
}

Bytes InputBlock(int n) {
    Bytes b(LOCK_BLOCK_SIZE);
    gLockRecords[n].GetBlock(LOCK_INPUT, b.data());
    return b;
}

bool WriteFile(const QString& path, const Bytes& b) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) &&
           f.write(reinterpret_cast<const char*>(b.data()), static_cast<qint64>(b.size())) ==
               static_cast<qint64>(b.size());
}

}  // namespace

class TestProgramDialogWidgets : public QObject {
    Q_OBJECT

private slots:
    void textsAndList_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("texts");   // caption, 5001, 5002, 5003, 5005, 5006, 5007, 5008..5011, 5012
        QTest::addColumn<QString>("no7");
        QTest::addColumn<QString>("type");
        QTest::newRow("English") << LANG_ENGLISH
                                 << QStringList{"Program", "Device Program", "Save program to device",
                                                "Load program from device", "Save", "Delete", "PC Program",
                                                "Save 1 program to PC", "Load 1 program from PC",
                                                "Save all program to PC", "Load all program from PC", "OK"}
                                 << "Program7" << "User";
        QTest::newRow("Chinese") << LANG_CHINESE
                                 << QStringList{"程序", "设备程序", "保存一个程序到设备", "从设备调用一个程序",
                                                "保存", "删除", "电脑程序", "保存一个程序到电脑",
                                                "从电脑调用一个程序", "保存全部程序到电脑", "从电脑调用全部程序",
                                                "确认"}
                                 << "程序7" << "用户程序";
    }
    void textsAndList() {
        QFETCH(int, language);
        QFETCH(QStringList, texts);
        QFETCH(QString, no7);
        QFETCH(QString, type);
        ProgramFixture t(language);
        SetNameEntry(7, PaddedName("Lecture"));
        SetNameEntry(8, PaddedName("ABCDEFGHIJKL"));   // no terminator
        CProgramDlgDriver d(t);
        d.Open();

        QCOMPARE(d.Dlg()->objectName(), QString("5000"));
        QStringList shown{d.Dlg()->windowTitle(), d.Ctl<QGroupBox>(IDC_PROG_DEVICE_GROUP)->title()};
        for (int id : {IDC_PROG_SAVE_TO_DEVICE, IDC_PROG_LOAD_FROM_DEVICE, IDC_PROG_DEVICE_ACTION, IDC_PROG_DELETE})
            shown << d.Ctl<QAbstractButton>(id)->text();
        shown << d.Ctl<QGroupBox>(IDC_PROG_PC_GROUP)->title();
        for (int id : {IDC_PROG_SAVE_ONE_TO_PC, IDC_PROG_LOAD_ONE_FROM_PC, IDC_PROG_SAVE_ALL_TO_PC,
                       IDC_PROG_LOAD_ALL_FROM_PC, IDC_PROG_PC_ACTION})
            shown << d.Ctl<QAbstractButton>(id)->text();
        QCOMPARE(shown, texts);

        CListCtrlEx* list = d.List();
        QCOMPARE(list->GetItemCount(), PROGRAM_COUNT);
        QCOMPARE(list->GetColumnCount(), 3);
        const QStringList headings{gText[TEXT_COLUMN_NO], gText[TEXT_COLUMN_TYPE], gText[TEXT_COLUMN_NAME]};
        QCOMPARE(headings[0], QString::fromUtf8(gLanguage == LANG_ENGLISH ? "No" : "编号"));
        const int widths[3] = {90, 80, 150};
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(list->model()->headerData(c, Qt::Horizontal).toString(), headings[c]);
            if (c < 2)
                QCOMPARE(list->columnWidth(c), widths[c]);
            else
                QVERIFY(list->columnWidth(c) >= widths[c]);   // takes what room is left
        }
        QCOMPARE(list->GetItemText(6, 0), no7);
        QCOMPARE(list->GetItemText(29, 0), no7.chopped(1) + "30");
        QCOMPARE(list->GetItemText(6, 1), type);
        QCOMPARE(d.Cell(6), QString("Lecture"));
        QCOMPARE(d.Cell(7), QString("ABCDEFGHIJKL"));
        QCOMPARE(d.Cell(0), QString());
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(list->IsCellReadOnly(5, c), c != 2);
            QCOMPARE(list->GetCellBackColor(5, c), c != 2 ? QColor(200, 200, 200) : QColor());
        }
        QCOMPARE(list->rowHeight(0), 20);
        QCOMPARE(d.NameEditor()->maxLength(), PROGRAM_NAME_SIZE);
        QVERIFY(!d.NameEditor()->isVisible());
        // The three columns fit without a horizontal scroll bar.
        QVERIFY(list->viewport()->width() >= list->horizontalHeader()->length());
    }

    // The System Lock items "1.Load data", "2.Save data", "3.Delete data" as the dialog opens.
    // The unpacked flags are stale on purpose: the packed byte is the truth.
    void systemLockOnOpening_data() {
        QTest::addColumn<int>("items");
        QTest::addColumn<QString>("enabled");   // the six radios 5002, 5003, 5008..5011: 1 = enabled
        QTest::addColumn<QString>("checked");
        QTest::addColumn<QString>("action");    // 5005's text, "-" when disabled
        QTest::addColumn<QString>("del");       // 5006's text, "-" when disabled
        QTest::addColumn<QString>("ok");        // 5012's text, "-" when disabled
        QTest::addColumn<int>("pcAction");
        QTest::newRow("nothing locked") << 0x00 << "111111" << "101000" << "Save" << "Delete" << "OK" << 0;
        QTest::newRow("load") << 0x01 << "101010" << "101000" << "Save" << "Delete" << "OK" << 0;
        QTest::newRow("save") << 0x02 << "010101" << "010100" << "Load" << "Delete" << "OK" << 1;
        QTest::newRow("load and save") << 0x03 << "000000" << "101000" << "-" << "Delete" << "OK" << 0;
        QTest::newRow("delete") << 0x04 << "111111" << "101000" << "Save" << "-" << "OK" << 0;
        QTest::newRow("save and delete") << 0x06 << "010101" << "010100" << "Load" << "-" << "OK" << 1;
        QTest::newRow("all eight") << 0xFF << "000000" << "101000" << "-" << "-" << "OK" << 0;
    }
    void systemLockOnOpening() {
        QFETCH(int, items);
        QFETCH(QString, enabled);
        QFETCH(QString, checked);
        QFETCH(QString, action);
        QFETCH(QString, del);
        QFETCH(QString, ok);
        QFETCH(int, pcAction);
        ProgramFixture t;
        gLockRecords[0].m_bySystemItems = static_cast<uint8_t>(items);
        for (int i = 0; i < SYSTEM_LOCK_ITEMS; ++i)
            gLockRecords[0].m_bSystemLocked[i] = ((items >> i) & 1) ? 0 : 1;
        CProgramDlgDriver d(t);
        d.Open();

        QString isEnabled, isChecked;
        for (int id : kRadios) {
            isEnabled += d.Ctl<QRadioButton>(id)->isEnabled() ? '1' : '0';
            isChecked += d.Ctl<QRadioButton>(id)->isChecked() ? '1' : '0';
        }
        QCOMPARE(isEnabled, enabled);
        QCOMPARE(isChecked, checked);
        auto state = [&](int id) {
            auto* b = d.Ctl<QAbstractButton>(id);
            return b->isEnabled() ? b->text() : (b->text() == "Lock" ? QString("-") : "disabled " + b->text());
        };
        QCOMPARE(state(IDC_PROG_DEVICE_ACTION), action);
        QCOMPARE(state(IDC_PROG_DELETE), del);
        QCOMPARE(state(IDC_PROG_PC_ACTION), ok);
        QCOMPARE(d.Dlg()->GetPcAction(), pcAction);
        QCOMPARE(d.Dlg()->IsSaveToDevice(), checked[0] == '1');
    }

    void radioButtons() {
        ProgramFixture t;
        CProgramDlgDriver d(t);
        d.Open();
        d.Click(IDC_PROG_LOAD_FROM_DEVICE);
        QVERIFY(!d.Dlg()->IsSaveToDevice());
        QCOMPARE(d.Ctl<QAbstractButton>(IDC_PROG_DEVICE_ACTION)->text(), QString("Load"));
        d.Click(IDC_PROG_SAVE_TO_DEVICE);
        QVERIFY(d.Dlg()->IsSaveToDevice());
        QCOMPARE(d.Ctl<QAbstractButton>(IDC_PROG_DEVICE_ACTION)->text(), QString("Save"));
        for (int action : {3, 1, 2, 0}) {
            d.Click(IDC_PROG_SAVE_ONE_TO_PC + action);
            QCOMPARE(d.Dlg()->GetPcAction(), action);
        }
    }

    // How an edit of program 4's name ("Old") ends, whatever was put into the editor.
    void nameEditing_data() {
        QTest::addColumn<bool>("loadMode");
        QTest::addColumn<int>("items");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<int>("editRow");
        QTest::addColumn<QString>("pending");
        QTest::newRow("save, Enter") << false << 0 << true << int(Qt::Key_Return) << false << "NewName" << 3
                                     << "NewName";
        QTest::newRow("save, Escape") << false << 0 << true << int(Qt::Key_Escape) << false << "Old" << -1 << "";
        QTest::newRow("load mode") << true << 0 << true << int(Qt::Key_Return) << true << "Old" << 3 << "Old";
        QTest::newRow("save data locked") << true << 0x02 << true << int(Qt::Key_Return) << true << "Old" << 3
                                          << "Old";
        QTest::newRow("load and save locked") << false << 0x03 << true << int(Qt::Key_Return) << true << "Old" << 3
                                              << "Old";
        QTest::newRow("not connected") << false << 0 << false << int(Qt::Key_Return) << true << "Old" << 3 << "Old";
    }
    void nameEditing() {
        QFETCH(bool, loadMode);
        QFETCH(int, items);
        QFETCH(bool, connected);
        QFETCH(int, key);
        QFETCH(bool, readOnly);
        QFETCH(QString, cell);
        QFETCH(int, editRow);
        QFETCH(QString, pending);
        ProgramFixture t;
        gConnected = connected ? 1 : 0;
        gLockRecords[0].m_bySystemItems = static_cast<uint8_t>(items);
        SetNameEntry(4, PaddedName("Old"));
        const Bytes names = AllNames();
        CProgramDlgDriver d(t);
        d.Open();
        if (loadMode)
            d.Click(IDC_PROG_LOAD_FROM_DEVICE);
        QCOMPARE(d.Dlg()->IsSaveToDevice(), !loadMode && items != 0x02);

        CListCtrlEx* list = d.List();
        QVERIFY(list->EditCell(3, 2));
        CEnglishEdit* edit = d.NameEditor();
        QCOMPARE(list->GetEditor(), static_cast<QWidget*>(edit));
        QCOMPARE(edit->text(), QString("Old"));
        QCOMPARE(edit->isReadOnly(), readOnly);
        edit->setText("NewName");   // as if typed, read-only or not
        QTest::keyClick(edit, static_cast<Qt::Key>(key));
        QVERIFY(!list->IsEditing());
        QCOMPARE(d.Cell(3), cell);
        QCOMPARE(d.Dlg()->GetEditRow(), editRow);
        QCOMPARE(d.Dlg()->GetPendingName(), pending);
        if (!connected)
            QCOMPARE(edit->text(), QString());
        // An edit changes no table and queues nothing; only Save does.
        QCOMPARE(AllNames(), names);
        QCOMPARE(t.app->m_pCommand->GetSendDataCount(), 0);
    }

    // Typed from the keyboard: Enter ends the edit (and runs nothing); Enter again, outside the
    // editor, is the default button "Save". A 12-character name shortened to "AB" is stored
    // padded with ten spaces.
    void saveShortNameOverLongOne() {
        ProgramFixture t;
        gConnected = 1;
        SetNameEntry(3, PaddedName("ABCDEFGHIJKL"));
        SetNameEntry(4, PaddedName("Four"));
        const uint8_t working[LOCK_BLOCK_SIZE] = {0x05, 7, 9, 1, 's', 'e', 'c', 'r', 'e', 't'};
        gLockRecords[0].SetBlock(LOCK_INPUT, working);
        CProgramDlgDriver d(t);
        d.Open();
        CListCtrlEx* list = d.List();
        QVERIFY(QTest::qWaitForWindowActive(d.Dlg()));

        const QPoint at = list->viewport()->mapTo(d.Dlg(), list->visualRect(list->model()->index(2, 2)).center());
        QTest::mouseDClick(d.Dlg()->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
        QVERIFY(QTest::qWaitFor([&] { return list->IsEditing(); }, 2000));
        QCOMPARE(list->GetEditRow(), 2);
        QTest::keyClicks(QApplication::focusWidget(), "A B!");   // letters and digits only
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!list->IsEditing());
        QCOMPARE(d.Cell(2), QString("AB"));
        QCOMPARE(t.app->m_pCommand->GetSendDataCount(), 0);
        QCOMPARE(NameEntry(3), PaddedName("ABCDEFGHIJKL"));   // not before Save

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(NameEntry(3), PaddedName("AB"));
        QCOMPARE(NameEntry(4), PaddedName("Four"));
        QCOMPARE(InputBlock(3), Bytes(working, working + LOCK_BLOCK_SIZE));
        const std::vector<QueuedFrame> q = QueuedFrames(*t.app->m_pCommand);
        QCOMPARE(q.size(), size_t(4));
        QCOMPARE(q[0].code, int(CODE_SYS_PROGRAM_NAME));
        QCOMPARE(q[0].op, int(OP_WRITE));
        QCOMPARE(q[0].index, 3);
        QCOMPARE(q[0].payload, PaddedName("AB"));
        QCOMPARE(q[1].code, int(CODE_SYS_PROGRAM));
        QCOMPARE(q[1].index, 3);
        QCOMPARE(q[1].payload, Bytes(8, 0));   // action 0: store the working program
        QCOMPARE(q[2].code, int(CODE_SYS_LOCK_BLOCK));
        QCOMPARE(q[2].sub, int(LOCK_INPUT));
        QCOMPARE(q[2].index, 3);
        QCOMPARE(q[2].payload, Bytes(working, working + LOCK_BLOCK_SIZE));
        QCOMPARE(d.Dlg()->GetEditRow(), -1);

        // Nothing said yet: the device has not answered (and here never will).
        QVERIFY(t.messages.isEmpty());
        QVERIFY(WaitUntil([&] { return !t.messages.isEmpty(); }, 2000));
        QCOMPARE(t.messages, QStringList{gText[TEXT_PROGRAM_NOT_SAVED]});

        // Save again without a new edit: the row edited is still the one chosen, and is stored
        // again under the name it now has.
        d.Click(IDC_PROG_DEVICE_ACTION);
        QCOMPARE(t.app->m_pCommand->GetSendDataCount(), 8);
        QCOMPARE(QueuedFrames(*t.app->m_pCommand)[4].payload, PaddedName("AB"));
    }

    // A name typed for one row and an edit of another row that was not taken (here: before the
    // device was read): Save stores the second row's own name, never the name typed earlier.
    void saveStoresTheNameShown() {
        ProgramFixture t;
        SetNameEntry(1, PaddedName("First"));
        SetNameEntry(2, PaddedName("Second"));
        CProgramDlgDriver d(t);
        d.Open();
        gConnected = 1;
        d.EditName(0, "Typed");
        QCOMPARE(d.Cell(0), QString("Typed"));
        gConnected = 0;
        d.EditName(1, "Other");
        QCOMPARE(d.Cell(1), QString("Second"));
        gConnected = 1;
        d.Click(IDC_PROG_DEVICE_ACTION);
        QCOMPARE(NameEntry(2), PaddedName("Second"));
        QCOMPARE(NameEntry(1), PaddedName("First"));
        const std::vector<QueuedFrame> q = QueuedFrames(*t.app->m_pCommand);
        QCOMPARE(q.size(), size_t(4));
        QCOMPARE(q[0].index, 2);
        QCOMPARE(q[0].payload, PaddedName("Second"));
    }

    // Save without a name typed stores the row chosen under its own name; with no row chosen it
    // says so and sends nothing.
    void saveWithoutTypingStoresTheChosenRow() {
        ProgramFixture t;
        gConnected = 1;
        NameAllPrograms();
        CProgramDlgDriver d(t);
        d.Open();
        d.Click(IDC_PROG_DEVICE_ACTION);
        QCOMPARE(t.messages, QStringList{gText[TEXT_CHOOSE_PROGRAM_ROW]});
        QCOMPARE(t.app->m_pCommand->GetSendDataCount(), 0);
        d.ClickRow(6);
        d.Click(IDC_PROG_DEVICE_ACTION);
        const std::vector<QueuedFrame> q = QueuedFrames(*t.app->m_pCommand);
        QCOMPARE(q.size(), size_t(4));
        QCOMPARE(q[0].code, int(CODE_SYS_PROGRAM_NAME));
        QCOMPARE(q[0].index, 7);
        QCOMPARE(q[0].payload, PaddedName("Name7"));
        QCOMPARE(q[1].code, int(CODE_SYS_PROGRAM));
        QCOMPARE(q[1].index, 7);
        QCOMPARE(q[1].payload[0], uint8_t(0));        // store
        QCOMPARE(q[3].code, int(CODE_SYS_PROGRAM));   // the program in use read back
        QCOMPARE(q[3].op, int(OP_READ));
        QCOMPARE(NameEntry(7), PaddedName("Name7"));
    }

    void deleteProgramTwelve() {
        ProgramFixture t;
        gConnected = 1;
        NameAllPrograms();
        SetNameEntry(13, Bytes(PROGRAM_NAME_SIZE, 0));   // a factory program without a name
        CProgramDlgDriver d(t);
        d.Open();
        Bytes names = AllNames();
        QStringList cells;
        for (int r = 0; r < PROGRAM_COUNT; ++r)
            cells << d.Cell(r);

        // Cancel: nothing changes.
        d.ClickRow(11);
        t.prompts.okCancelAnswers = {false};
        d.Click(IDC_PROG_DELETE);
        // The question names the program to be deleted.
        QCOMPARE(t.prompts.questions, QStringList{"Are you sure to delete?\nP12  Name12"});
        QCOMPARE(t.prompts.questionCaptions, QStringList{"Tips"});
        QCOMPARE(AllNames(), names);
        QCOMPARE(t.app->m_pCommand->GetSendDataCount(), 0);

        // OK: exactly entry 12 and cell (11, 2) are cleared, and the delete is queued.
        t.prompts.okCancelAnswers = {true};
        d.Click(IDC_PROG_DELETE);
        QCOMPARE(t.prompts.questions.size(), 2);
        std::fill_n(names.begin() + 12 * PROGRAM_NAME_SIZE, PROGRAM_NAME_SIZE, uint8_t(0));
        QCOMPARE(AllNames(), names);
        cells[11].clear();
        for (int r = 0; r < PROGRAM_COUNT; ++r)
            QCOMPARE(d.Cell(r), cells[r]);
        const std::vector<QueuedFrame> q = QueuedFrames(*t.app->m_pCommand);
        QCOMPARE(q.size(), size_t(1));
        QCOMPARE(q[0].code, int(CODE_SYS_PROGRAM_DELETE));
        QCOMPARE(q[0].op, int(OP_WRITE));
        QCOMPARE(q[0].index, 12);
        QVERIFY(q[0].payload.empty());
        QVERIFY(WaitUntil([&] { return !t.messages.isEmpty(); }, 2000));
        QCOMPARE(t.messages, QStringList{gText[TEXT_PROGRAM_NOT_DELETED]});

        // A program without a name: no question, nothing queued.
        d.ClickRow(12);
        d.Click(IDC_PROG_DELETE);
        QCOMPARE(t.prompts.questions.size(), 2);
        QCOMPARE(t.app->m_pCommand->GetSendDataCount(), 1);
    }

    // Load recalls the row clicked; after a recall, Load and Delete wait for a row to be chosen.
    void loadThenRowNeededAgain() {
        ProgramFixture t;
        gConnected = 1;
        NameAllPrograms();
        CPostedMessages main(t.dlg.get(), true);
        CProgramDlgDriver d(t);
        d.Open();
        d.Click(IDC_PROG_LOAD_FROM_DEVICE);
        d.Click(IDC_PROG_DEVICE_ACTION);   // no row chosen yet
        QCOMPARE(t.app->m_pCommand->GetSendDataCount(), 0);

        d.ClickRow(4);
        QCOMPARE(d.Dlg()->GetSelRow(), 4);
        d.Click(IDC_PROG_DEVICE_ACTION);
        std::vector<QueuedFrame> q = QueuedFrames(*t.app->m_pCommand);
        QCOMPARE(q.size(), size_t(RECALL_FRAMES));
        QCOMPARE(q[0].code, int(CODE_SYS_PROGRAM));
        QCOMPARE(q[0].op, int(OP_WRITE));
        QCOMPARE(q[0].index, 5);
        QCOMPARE(q[0].payload, (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));   // action 1: recall
        QCOMPARE(q[1].code, int(CODE_SYS_LOCK_BLOCK));
        QCOMPARE(q[1].op, int(OP_READ));
        QCOMPARE(q[1].index, 5);
        QCOMPARE(q[2].code, int(CODE_SYS_PROGRAM));
        QCOMPARE(q[2].op, int(OP_READ));
        QCOMPARE(q[2].index, 0);
        // The read-back of the recalled program: both channels, then its own input lock.
        QCOMPARE(q[3].group, int(GROUP_CH_READ));
        QCOMPARE(q[4].group, int(GROUP_CH_READ));
        QCOMPARE(q[5].code, int(CODE_SYS_LOCK_BLOCK));
        QCOMPARE(q[5].index, 5);
        QCOMPARE(gLoadProgramPending, 1);
        Pump(20);
        QCOMPARE(main.posted, (QList<CPostedMessages::Posted>{{MsgTypeProgramRecalled, 5}}));
        QCOMPARE(t.messages, QStringList{gText[TEXT_RECALL_FAILED]});   // no link: never answered
        QCOMPARE(d.Dlg()->GetSelRow(), -1);
        QVERIFY(d.List()->GetSelectedRows().isEmpty());

        d.Click(IDC_PROG_DEVICE_ACTION);
        d.Click(IDC_PROG_DELETE);
        QCOMPARE(t.app->m_pCommand->GetSendDataCount(), RECALL_FRAMES);
        QVERIFY(t.prompts.questions.isEmpty());

        d.ClickRow(4);
        d.Click(IDC_PROG_DEVICE_ACTION);
        QCOMPARE(t.app->m_pCommand->GetSendDataCount(), 2 * RECALL_FRAMES);
    }

    // Every action that would send is refused while not connected, before any file is asked
    // for; saving one program to a file works offline and leaves the dialog open.
    void notConnected_data() {
        QTest::addColumn<QString>("what");
        QTest::newRow("save") << "save";
        QTest::newRow("load") << "load";
        QTest::newRow("delete") << "delete";
        QTest::newRow("load 1 from PC") << "pc1";
        QTest::newRow("save all to PC") << "pc2";
        QTest::newRow("load all from PC") << "pc3";
    }
    void notConnected() {
        QFETCH(QString, what);
        ProgramFixture t;
        NameAllPrograms();
        CPostedMessages main(t.dlg.get(), true);
        CProgramDlgDriver d(t);
        d.Open();
        t.prompts.fileNames = {"/nonexistent/never-asked"};
        t.prompts.okCancelAnswers = {true};
        if (what == "save") {
            d.EditName(2, "X");
            d.Click(IDC_PROG_DEVICE_ACTION);
        } else if (what == "load") {
            d.Click(IDC_PROG_LOAD_FROM_DEVICE);
            d.ClickRow(2);
            d.Click(IDC_PROG_DEVICE_ACTION);
        } else if (what == "delete") {
            d.ClickRow(2);
            d.Click(IDC_PROG_DELETE);
        } else {
            d.Click(IDC_PROG_SAVE_ONE_TO_PC + what.right(1).toInt());
            d.Click(IDC_PROG_PC_ACTION);
        }
        Pump(20);
        QCOMPARE(t.messages, QStringList{gText[TEXT_NOT_CONNECTED]});
        QCOMPARE(t.app->m_pCommand->GetSendDataCount(), 0);
        QCOMPARE(t.prompts.fileNames.size(), 1);
        QVERIFY(t.prompts.questions.isEmpty());
        QVERIFY(main.posted.isEmpty());
        QVERIFY(d.Dlg()->isVisible());
        QCOMPARE(NameEntry(3), PaddedName("Name3"));
        QCOMPARE(gLoadProgramPending, 0);
        QCOMPARE(gBulkReadPending, 0);
    }

    void saveOneToPcOffline_data() {
        QTest::addColumn<int>("items");   // System Lock items
        QTest::newRow("nothing locked") << 0x00;
        QTest::newRow("load and save locked") << 0x03;   // every radio off, OK still writes the file
    }
    void saveOneToPcOffline() {
        QFETCH(int, items);
        ProgramFixture t;
        gLockRecords[0].m_bySystemItems = static_cast<uint8_t>(items);
        QTemporaryDir dir;
        t.app->m_pAudioData->GetChannel(1).SetAnr(7);
        CProgramDlgDriver d(t);
        d.Open();
        t.prompts.fileNames = {dir.filePath("stage"), "", dir.filePath("missing/dir/x")};
        d.Click(IDC_PROG_PC_ACTION);
        QCOMPARE(FileBytes(dir.filePath("stage.dia3qm")), ProgramFiles::SingleImage(*t.app->m_pAudioData));
        QCOMPARE(t.messages, QStringList{gText[TEXT_PROGRAM_FILE_SAVED].arg(dir.filePath("stage.dia3qm"))});
        t.messages.clear();
        d.Click(IDC_PROG_PC_ACTION);   // cancelled: nothing
        d.Click(IDC_PROG_PC_ACTION);   // cannot be created
        QCOMPARE(t.messages, QStringList{gText[TEXT_PC_FILE_WRITE_ERROR_L] + '\n' +
                                         dir.filePath("missing/dir/x.dia3qm") + ": does not exist"});
        QVERIFY(d.Dlg()->isVisible());
    }

    // The three PC actions that reach the device, connected: a good file is loaded and the main
    // window told, and the dialog closes; a short, long, damaged or missing file, one of the other
    // kind, or a FIFO, changes nothing, sends nothing and says so (what is wrong and where, in the
    // window's language), at once: the window never waits on a FIFO (its timers keep running).
    void pcActions_data() {
        QTest::addColumn<int>("action");
        // "good", "short", "long", "other" (the other kind), "missing", "fifo", "cancel", or
        // "poke:OFFSET=VALUE" (a good file with that byte changed)
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("posted");     // 0: nothing posted
        QTest::addColumn<QString>("message");   // "~A|B": a message holding A and B
        QTest::addColumn<int>("language");
        // The tables are filled only when the test's program starts: the English texts as they stand.
        const QString missing = QString::fromUtf8(TEXT_PC_FILE_WRITE_ERROR) + "\n%1: does not exist";
        const QString fifo =
            QString::fromUtf8(TEXT_PC_FILE_WRITE_ERROR) + "\n%1 is a named pipe (FIFO), not a file; it was not opened.";
        const int en = LANG_ENGLISH;
        QTest::newRow("load 1") << 1 << "good" << int(MsgTypeSendProgramFromPc) << "" << en;
        QTest::newRow("load 1, short file") << 1 << "short" << 0 << "~%1 |too short: 53 bytes|Nothing was sent." << en;
        QTest::newRow("load 1, one byte too long")
            << 1 << "long" << 0 << "~55 bytes, more than a one-program file" << en;
        QTest::newRow("load 1, an all-programs file")
            << 1 << "other" << 0 << "~1020 bytes: an all-programs file (.dat3qm, 1020 bytes), not a one-program" << en;
        QTest::newRow("load 1, AFC 99") << 1 << "poke:0=99" << 0
                                        << "~%1 is damaged: ch1.afc holds 99, more than 5 (byte 0). Nothing was sent."
                                        << en;
        QTest::newRow("load 1, bypass 2")
            << 1 << "poke:36=2" << 0 << "~ch2.anr.bypass holds 2, not 0 or 1 (byte 36)" << en;
        QTest::newRow("load 1, password flag 3")
            << 1 << "poke:47=3" << 0 << "~inputlock.password flag holds 3, not 0 or 1 (byte 47)" << en;
        QTest::newRow("load 1, AFC 99, Chinese")
            << 1 << "poke:0=99" << 0 << "~%1 已损坏：ch1.afc 的值为99，超过5（第0字节）。未发送任何数据。"
            << LANG_CHINESE;
        QTest::newRow("load 1, missing") << 1 << "missing" << 0 << missing << en;
        QTest::newRow("load 1, FIFO") << 1 << "fifo" << 0 << fifo << en;
        QTest::newRow("load 1, cancelled") << 1 << "cancel" << 0 << "" << en;
        QTest::newRow("save all") << 2 << "-" << int(MsgTypeReadAllForPc) << "" << en;
        QTest::newRow("load all") << 3 << "good" << int(MsgTypeWriteAllFromPc) << "" << en;
        QTest::newRow("load all, short file") << 3 << "short" << 0 << "~too short: 1019 bytes" << en;
        QTest::newRow("load all, one-program file")
            << 3 << "other" << 0 << "~54 bytes: a one-program file (.dia3qm, 54 bytes), not an all-programs" << en;
        QTest::newRow("load all, program 7 ch2.aeq 9")
            << 3 << "poke:80=9" << 0 << "~program 7 ch2.aeq holds 9, more than 5 (byte 80)" << en;
        QTest::newRow("load all, program 30 lock flags")
            << 3 << "poke:1010=8" << 0 << "~program 30 inputlock.flags holds 0x08" << en;
        QTest::newRow("load all, program 7 ch2.aeq 9, Chinese")
            << 3 << "poke:80=9" << 0 << "~程序7 ch2.aeq 的值为9，超过5（第80字节）|未发送任何数据" << LANG_CHINESE;
        QTest::newRow("load all, too short, Chinese")
            << 3 << "short" << 0
            << "~不是此类程序文件：太短：只有1019字节，全部程序文件（.dat3qm，1020字节）需要全部字节" << LANG_CHINESE;
        QTest::newRow("load all, missing") << 3 << "missing" << 0 << missing << en;
        QTest::newRow("load all, FIFO") << 3 << "fifo" << 0 << fifo << en;
    }
    void pcActions() {
        QFETCH(int, action);
        QFETCH(QString, file);
        QFETCH(int, posted);
        QFETCH(QString, message);
        QFETCH(int, language);
        ProgramFixture t(language);
        gConnected = 1;
        QTemporaryDir dir;
        const QString ext = action == 1 ? ".dia3qm" : ".dat3qm";
        const QString path = dir.filePath("programs" + ext);
        // A file whose every field differs from the start values.
        Bytes image;
        if (action == 1) {
            CAudioData other;
            other.GetChannel(0).SetAfc(3);
            other.GetChannel(1).SetAnr(12);
            image = ProgramFiles::SingleImage(other);
        } else {
            NameAllPrograms();
            image = ProgramFiles::AllImage();
            std::memset(gProgramNames, 0, sizeof gProgramNames);
        }
        if (file == "good")
            QVERIFY(WriteFile(path, image));
        if (file == "short")
            QVERIFY(WriteFile(path, Bytes(image.begin(), image.end() - 1)));
        if (file == "long") {
            Bytes longer = image;
            longer.push_back(0);
            QVERIFY(WriteFile(path, longer));
        }
        if (file == "other")
            QVERIFY(
                WriteFile(path, action == 1 ? Bytes(ProgramFiles::kAllSize, 0) : Bytes(ProgramFiles::kSingleSize, 0)));
        if (file.startsWith("poke:")) {
            Bytes poked = image;
            poked.at(file.mid(5).section('=', 0, 0).toULong()) = static_cast<uint8_t>(file.section('=', 1).toUInt());
            QVERIFY(WriteFile(path, poked));
        }
        if (message.contains("%1"))
            message = message.arg(path);
        std::unique_ptr<CFifoWatchdog> fifo;
        if (file == "fifo") {
            fifo = std::make_unique<CFifoWatchdog>(LocalPath(path));
            QVERIFY(fifo->Made());
        }
        const Bytes singleBefore = ProgramFiles::SingleImage(*t.app->m_pAudioData);
        const Bytes allBefore = ProgramFiles::AllImage();

        CPostedMessages main(t.dlg.get(), true);
        CProgramDlgDriver d(t);
        d.Open();
        // Typed without its extension.
        t.prompts.fileNames = {file == "cancel" ? QString() : dir.filePath("programs")};
        d.Click(IDC_PROG_SAVE_ONE_TO_PC + action);
        int ticks = 0;
        QTimer live;
        connect(&live, &QTimer::timeout, [&] { ++ticks; });
        live.start(5);
        QElapsedTimer clock;
        clock.start();
        d.Click(IDC_PROG_PC_ACTION);
        QVERIFY2(clock.elapsed() < 1000, "the window thread waited on the file");
        if (fifo)
            QVERIFY2(!fifo->Fired(), "blocked on the FIFO");
        Pump(20);
        QVERIFY(ticks > 0);
        if (message.startsWith('~')) {
            QCOMPARE(t.messages.size(), 1);
            for (const QString& part : message.mid(1).split('|'))
                QVERIFY2(t.messages[0].contains(part), qPrintable(t.messages[0] + "\n  lacks  " + part));
        } else {
            QCOMPARE(t.messages, message.isEmpty() ? QStringList() : QStringList{message});
        }
        QCOMPARE(main.posted.size(), posted ? 1 : 0);
        if (posted)
            QCOMPARE(main.posted[0].nMsg, posted);
        QCOMPARE(d.Dlg()->isVisible(), posted == 0);
        if (posted)
            QCOMPARE(d.Dlg()->result(), int(QDialog::Accepted));
        const bool loaded = posted && action != 2;
        if (action == 1)
            QCOMPARE(ProgramFiles::SingleImage(*t.app->m_pAudioData) == image, loaded);
        if (action == 3)
            QCOMPARE(ProgramFiles::AllImage() == image, loaded);
        if (!loaded) {
            QCOMPARE(ProgramFiles::SingleImage(*t.app->m_pAudioData), singleBefore);
            QCOMPARE(ProgramFiles::AllImage(), allBefore);
        }
        QCOMPARE(t.app->m_pCommand->GetSendDataCount(), 0);   // the main window sends, not the dialog
    }

    // A name typed without its extension finds the file with the extension of the dialog's
    // filter when only that exists; anything else comes back as typed (the reader says what
    // is wrong with it).
    void typedNameWithoutExtension_data() {
        QTest::addColumn<QStringList>("files");   // what the folder holds
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("expected");
        const QString single = "Program Files (*.dia3qm)";
        QTest::newRow("only with it") << QStringList{"backup.dia3qm"} << "backup" << single << "backup.dia3qm";
        QTest::newRow("typed with it") << QStringList{"backup.dia3qm"} << "backup.dia3qm" << single << "backup.dia3qm";
        QTest::newRow("both exist") << QStringList{"backup", "backup.dia3qm"} << "backup" << single << "backup";
        QTest::newRow("neither") << QStringList{} << "backup" << single << "backup";
        QTest::newRow("the other kind") << QStringList{"backup.dat3qm"} << "backup" << single << "backup";
        QTest::newRow("firmware") << QStringList{"fw.bin"} << "fw"
                                  << "Bin Files (*.bin)"
                                  << "fw.bin";
        QTest::newRow("no extension in the filter") << QStringList{"backup.dia3qm"} << "backup"
                                                    << "All files (*)"
                                                    << "backup";
        QTest::newRow("cancelled") << QStringList{"backup.dia3qm"} << "" << single << "";
    }
    void typedNameWithoutExtension() {
        QFETCH(QStringList, files);
        QFETCH(QString, typed);
        QFETCH(QString, filter);
        QFETCH(QString, expected);
        ProgramFixture t;
        QTemporaryDir dir;
        for (const QString& f : files)
            QVERIFY(WriteFile(dir.filePath(f), Bytes(54, 1)));
        t.prompts.fileNames = {typed.isEmpty() ? QString() : dir.filePath(typed)};
        QCOMPARE(Ui::GetOpenFileName(t.dlg.get(), QString(), filter),
                 expected.isEmpty() ? QString() : dir.filePath(expected));
    }

    // The program's own open dialog lets a name without its extension through (a dialog for
    // existing files only would refuse it and stay open).
    void realOpenDialogTakesANameWithoutExtension() {
        ProgramFixture t;
        CMessageBoxPrompts real;
        Ui::SetPrompts(&real);
        QTemporaryDir dir;
        QVERIFY(WriteFile(dir.filePath("backup.dia3qm"), Bytes(54, 1)));
        bool typed = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->setDirectory(dir.path());
            auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
            QVERIFY(edit);
            edit->setText("backup");
            QTest::keyClick(edit, Qt::Key_Return);
            typed = true;
        });
        // A dialog that refused the name is still open, under its "not found" box: both are
        // closed here so that the test ends.
        QTimer rescue;
        connect(&rescue, &QTimer::timeout, [] {
            if (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                open->reject();
        });
        rescue.start(2000);
        const QString chosen = Ui::GetOpenFileName(t.dlg.get(), QString(), "Program Files (*.dia3qm)");
        Ui::SetPrompts(&t.prompts);
        QVERIFY(typed);
        QCOMPARE(chosen, dir.filePath("backup.dia3qm"));
    }

    // The main window's Program button opens the dialog modally over it.
    void programButtonOpensDialog() {
        ProgramFixture t;
        t.dlg->SetDialogRunner(IDC_BTN_PROGRAM, RunProgramDialog);
        t.dlg->show();
        QString opened;
        QTimer::singleShot(0, t.dlg.get(), [&] {
            if (auto* w = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                opened = w->objectName() + (w->parentWidget() == t.dlg.get() ? " over main" : "");
                w->reject();
            }
        });
        t.Button(IDC_BTN_PROGRAM)->click();
        QCOMPARE(opened, QString("5000 over main"));
    }
};

QTEST_MAIN(TestProgramDialogWidgets)
#include "tst_programdlg_widgets.moc"
