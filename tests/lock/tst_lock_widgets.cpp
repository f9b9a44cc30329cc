// The lock dialog chain offscreen, opened from the main window's Lock button: walks through the
// chain from a given lock state (the dialog reached, the blocks queued for the device, what the
// main window then shows), the item boxes, the password fields, and the texts in both languages.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/lock/syslockchain.h"
#include "dialogs/lock/syslockitemsysdlg.h"
#include "dialogs/lock/syslockmaindlg.h"
#include "locktestsupport.h"
#include "protocol/tables.h"

namespace {

using Block = std::array<uint8_t, LOCK_BLOCK_SIZE>;

// The program with its Lock button wired to the real dialog chain and a link that is only
// pretended. Blocks the dialogs write therefore stay in the command queue, where QueuedLockWrites
// reads them.
struct LockProgram : ProgramFixture {
    explicit LockProgram(int nLanguage = LANG_ENGLISH) : ProgramFixture(nLanguage) {
        dlg->SetDialogRunner(IDC_BTN_LOCK, RunLockDialog);
        dlg->Controller().PretendLinkOpen(LINK_USB_HID);
        dlg->show();
    }
};

// The program's own copy of a lock, as ten bytes. Kind is LOCK_INPUT or LOCK_SYSTEM; both are kept
// in record 0, the working program.
Block BlockOf(int kind) {
    Block b{};
    gLockRecords[0].GetBlock(kind, b.data());
    return b;
}

// "01 A1 B2 01 Pa55wd": four bytes in hex, then the six password characters.
Block ParseBlock(const QString& text) {
    Block b{};
    const QStringList parts = text.split(' ');
    // Byte 0 holds the item bits, bytes 1 and 2 are reserved and byte 3 is the password flag. A
    // field left out reads as 0, so "05 00 00 00" gives a block whose six password bytes are zero.
    for (int i = 0; i < 4; ++i)
        b[static_cast<size_t>(i)] = static_cast<uint8_t>(parts.value(i).toUInt(nullptr, 16));
    const QByteArray pw = parts.value(4).toLatin1();
    for (int i = 0; i < PASSWORD_SIZE && i < pw.size(); ++i)
        b[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(pw[i]);
    return b;
}

// A block as QueuedLockWrites shows it.
QString Written(int kind, const QString& text) {
    // Written(0, "02 A1 B2 00") gives "0: 02 A1 B2 00 00 00 00 00 00 00". The format must match
    // QueuedLockWrites to the character, since walks() compares the two as strings.
    const Block b = ParseBlock(text);
    return QString("%1: %2").arg(kind).arg(
        QString(QByteArray(reinterpret_cast<const char*>(b.data()), LOCK_BLOCK_SIZE).toHex(' ').toUpper()));
}

// Id 0 stands for the dialog's caption. A control that is neither button nor label yields a marker
// text, so the comparison fails with something readable.
QString ControlText(QWidget* dlg, int id) {
    if (id == 0)
        return dlg->windowTitle();
    QWidget* w = Find(dlg, id);
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    return QStringLiteral("<no text>");
}

}   // namespace

// Data-driven walks through the whole chain, then single dialogs built without a walk for the item
// boxes, the password fields and the texts. The tests share the program's globals (gLockRecords,
// gConnected, gLanguage), so each sets the ones it depends on.
class TestLockWidgets : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after every test function and data row. The language and the text tables
    // are global, so a Chinese row would otherwise leave its texts to the next test.
    void cleanup() {
        gLanguage = LANG_ENGLISH;
        FillTextTables(LANG_ENGLISH);
    }

    // One walk through the chain: the lock state it starts from, the user's steps, the dialog
    // on top at the end and the blocks queued for the device.
    void walks_data() {
        // Each row below must stream its values in this order and with these types, and walks()
        // fetches them by these names.
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("input");   // the blocks of the working program
        QTest::addColumn<QString>("system");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("reached");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QStringList>("messages");

        const QString none = "00 00 00 00";
        // The reserved bytes AB CD are not zero, so a dialog that rebuilt the block instead of
        // changing it would show up in the expected writes.
        const QString inputPw = "00 AB CD 01 Pa55wd";
        const QString systemPw = "00 00 00 01 Sys123";
        const QString notConnected = "Not connected to a device.";
        const QStringList nothing;
        // With a password set, 5501 leads to the password entry 5556. Rows that start behind the
        // password put these steps in front of their own.
        const QStringList enterInputPw = {"5500 click 5501", "5556 type 5559 Pa55wd", "5556 click 5575"};
        const QStringList enterSystemPw = {"5500 click 5502", "5556 type 5559 Sys123", "5556 click 5575"};

        // Each click is refused with its own message, and 5500 stays on top for the second one.
        QTest::newRow("not connected: both locks refused")
            << false << inputPw << none << QStringList{"5500 click 5501", "5500 click 5502"} << 5500 << nothing
            << QStringList{notConnected, notConnected};
        // The flag is 0 or 1 in the other rows. Any dialog opening here could write over a state
        // the program does not understand.
        QTest::newRow("password flag 2: nothing opens")
            << true << "00 00 00 02 Pa55wd" << none << QStringList{"5500 click 5501"} << 5500 << nothing
            << QStringList{"The device reports this lock in an unknown state: it cannot be changed here."};
        // The box numbers do not follow the bit order: 5527 (AFC) is bit 0, 5528 (ANR) is bit 2
        // and 5529 is bit 1. AFC and ANR together give 1 + 4 = 05.
        QTest::newRow("no password: lock AFC and ANR")
            << true << none << none
            << QStringList{"5500 click 5501", "5504 click 5508", "5524 click 5527", "5524 click 5528",
                           "5524 click 5531"}
            << 5500 << QStringList{Written(0, "05 00 00 00")} << nothing;
        // 5545 is the all-items box; its one click sets the eight bits, FF.
        QTest::newRow("no password: all System Lock items")
            << true << none << none
            << QStringList{"5500 click 5502", "5504 click 5508", "5543 click 5545", "5543 click 5532"} << 5500
            << QStringList{Written(1, "FF 00 00 00")} << nothing;
        // Enter works as OK. The block goes out again as it was, with A1 B2 untouched.
        QTest::newRow("item OK sends though nothing changed, reserved bytes kept")
            << true << "02 A1 B2 00" << none << QStringList{"5500 click 5501", "5504 click 5508", "5524 key Return"}
            << 5500 << QStringList{Written(0, "02 A1 B2 00")} << nothing;
        // AFC is ticked before Escape, so this also shows that a tick alone changes neither the
        // device nor the program's copy.
        QTest::newRow("item Escape sends nothing")
            << true << "02 A1 B2 00" << none
            << QStringList{"5500 click 5501", "5504 click 5508", "5524 click 5527", "5524 key Escape"} << 5500
            << nothing << nothing;
        QTest::newRow("authority: Enter is EXIT")
            << true << none << none << QStringList{"5500 click 5502", "5504 key Return"} << 5500 << nothing << nothing;
        // Two separate writes: the password goes out as soon as it is confirmed, with the items
        // still 00, and the items follow with the password repeated in the block.
        QTest::newRow("first input password, then the items")
            << true << none << none
            << QStringList{"5500 click 5501", "5504 click 5509", "5512 type 5517 abc123", "5512 type 5518 abc123",
                           "5512 click 1",    "5524 click 5529", "5524 click 5531"}
            << 5500 << QStringList{Written(0, "00 00 00 01 abc123"), Written(0, "02 00 00 01 abc123")} << nothing;
        // The script stops with the item dialog 5543 still open, so the password write is the only
        // one.
        QTest::newRow("first system password with Enter, then the items")
            << true << none << none
            << QStringList{"5500 click 5502", "5504 click 5509", "5512 type 5517 Q1w2E3", "5512 type 5518 Q1w2E3",
                           "5512 key Return"}
            << 5543 << QStringList{Written(1, "00 00 00 01 Q1w2E3")} << nothing;
        // The second entry is complete, so only the short first one can hold the dialog back, and
        // the focus check shows which field is at fault.
        QTest::newRow("five characters: focus stays in the field")
            << true << none << none << QStringList{"5500 click 5501",       "5504 click 5509", "5512 type 5517 abc12",
                                                   "5512 type 5518 abc123", "5512 click 1",    "5512 focus 5517"}
            << 5512 << nothing << nothing;
        QTest::newRow("second entry empty: focus there")
            << true << none << none
            << QStringList{"5500 click 5501", "5504 click 5509", "5512 type 5517 abc123", "5512 key Return",
                           "5512 focus 5518"}
            << 5512 << nothing << nothing;
        QTest::newRow("setting: Back returns to the authority dialog")
            << true << none << none
            << QStringList{"5500 click 5501", "5504 click 5509", "5512 type 5517 abc123", "5512 click 2"} << 5504
            << nothing << nothing;
        // 5522 reports the mismatch and 5580 brings up 5512 again. From there Back ends at the
        // lock dialog 5500, while on the first visit, in the row above, it goes to 5504.
        QTest::newRow("differing entries, re-enter: then the items, Back only closes")
            << true << none << none
            << QStringList{"5500 click 5501", "5504 click 5509", "5512 type 5517 abc123", "5512 type 5518 abc124",
                           "5512 click 1",    "5522 click 5580", "5512 click 2"}
            << 5500 << nothing << nothing;
        // Only the case of the first letter differs, so the comparison has to be case-sensitive.
        // 5579 leaves the chain.
        QTest::newRow("wrong password: Exit")
            << true << inputPw << none
            << QStringList{"5500 click 5501", "5556 type 5559 pa55wd", "5556 click 5575", "5522 click 5579"} << 5500
            << nothing << nothing;
        // 5580 returns to 5556, the password entry, because that is where the wrong password came
        // from.
        QTest::newRow("wrong password (case), re-enter, right one with Enter")
            << true << inputPw << none << QStringList{"5500 click 5501", "5556 type 5559 pa55wd", "5556 click 5575",
                                                      "5522 click 5580", "5556 type 5559 Pa55wd", "5556 key Return"}
            << 5560 << nothing << nothing;
        QTest::newRow("password entry: Exit")
            << true << inputPw << none << QStringList{"5500 click 5501", "5556 click 5576"} << 5500 << nothing
            << nothing;
        QTest::newRow("modification: the items with Enter")
            << true << inputPw << none
            << enterInputPw + QStringList{"5560 key Return", "5524 click 5528", "5524 click 5531"} << 5500
            << QStringList{Written(0, "04 AB CD 01 Pa55wd")} << nothing;
        // The notice 5572 has to be closed before the items appear. The script ends on the item
        // dialog, so the only write is the new password, with AB CD kept.
        QTest::newRow("input: modify password shows the notice first")
            << true << inputPw << none
            << enterInputPw + QStringList{"5560 click 5564", "5512 type 5517 New123", "5512 type 5518 New123",
                                          "5512 click 1", "5572 click 5591"}
            << 5524 << QStringList{Written(0, "00 AB CD 01 New123")} << nothing;
        // Same steps as for the Input Lock but without 5572; if the notice came up here, the walk
        // would end on it instead of on 5543.
        QTest::newRow("system: modify password goes straight to the items")
            << true << none << systemPw
            << enterSystemPw +
                   QStringList{"5560 click 5564", "5512 type 5517 New123", "5512 type 5518 New123", "5512 click 1"}
            << 5543 << QStringList{Written(1, "00 00 00 01 New123")} << nothing;
        // After the detour over 5522 the notice is skipped for the Input Lock too. The password
        // sent is the one from the second round, xyz789.
        QTest::newRow("modify password, entries differ, re-enter: the items, not the notice")
            << true << inputPw << none
            << enterInputPw + QStringList{"5560 click 5564",       "5512 type 5517 abc123", "5512 type 5518 abc124",
                                          "5512 click 1",          "5522 key Return",       "5512 type 5517 xyz789",
                                          "5512 type 5518 xyz789", "5512 click 1"}
            << 5524 << QStringList{Written(0, "00 AB CD 01 xyz789")} << nothing;
        QTest::newRow("modify password: Escape returns to the modification dialog")
            << true << inputPw << none << enterInputPw + QStringList{"5560 click 5564", "5512 key Escape"} << 5560
            << nothing << nothing;
        // Only the flag changes, from 01 to 00. The last click on 5501 then reaches 5504 instead
        // of the password entry 5556, which shows that the flag decides and not the leftover
        // bytes.
        QTest::newRow("remove: Yes keeps the bytes; the notice only closes; next time no password")
            << true << inputPw << none
            << enterInputPw + QStringList{"5560 click 5565", "5566 click 5589", "5570 click 1", "5500 click 5501"}
            << 5504 << QStringList{Written(0, "00 AB CD 00 Pa55wd")} << nothing;
        // 5590 goes one level back to 5560, whereas Escape on the same question ends at 5500.
        // Neither sends a block.
        QTest::newRow("remove: No returns, Escape only closes")
            << true << inputPw << none
            << enterInputPw + QStringList{"5560 click 5565", "5566 click 5590", "5560 click 5565", "5566 key Escape"}
            << 5500 << nothing << nothing;
        // "5524 do" runs the walker's hook, which drops the connection while the item dialog is
        // open. OK must then send nothing, report once and end at the lock dialog.
        QTest::newRow("connection lost on the way: OK refused")
            << true << none << none
            << QStringList{"5500 click 5501", "5504 click 5508", "5524 do", "5524 click 5527", "5524 click 5531"}
            << 5500 << nothing << QStringList{notConnected};
    }
    void walks() {
        QFETCH(bool, connected);
        QFETCH(QString, input);
        QFETCH(QString, system);
        QFETCH(QStringList, steps);
        QFETCH(int, reached);
        QFETCH(QStringList, sent);
        QFETCH(QStringList, messages);

        LockProgram p;
        // Set after the program is built, which has pretended an open link, and before the locks
        // are applied, since the panel's state depends on both.
        gConnected = connected ? 1 : 0;
        const Block inputBefore = ParseBlock(input);
        const Block systemBefore = ParseBlock(system);
        // The start state goes straight into the program's copy, as if read from the device,
        // without queueing a write that would disturb the expected list.
        gLockRecords[0].SetBlock(LOCK_INPUT, inputBefore.data());
        gLockRecords[0].SetBlock(LOCK_SYSTEM, systemBefore.data());
        p.dlg->ApplyInputLock();
        p.dlg->ApplySystemLock();

        CLockWalker walker(steps);
        // The flag is cleared before the signal, so whoever handles the signal already sees the
        // program as disconnected.
        walker.hook = [&p] {
            gConnected = 0;
            emit p.dlg->Controller().connectionStateChanged(false);
        };
        // The click inside returns only when the lock dialog has closed, so the checks below see
        // the finished walk.
        QVERIFY2(WalkLockChain(p, walker), qPrintable(walker.failure));
        QCOMPARE(walker.reached, reached);
        QVERIFY2(!walker.bTwoAtOnce, "two dialogs of the chain were open at once");
        QCOMPARE(QueuedLockWrites(*p.app->m_pCommand), sent);
        QCOMPARE(p.messages, messages);

        // The mirror is what was sent last, and only that.
        if (sent.isEmpty()) {
            QVERIFY(BlockOf(LOCK_INPUT) == inputBefore);
            QVERIFY(BlockOf(LOCK_SYSTEM) == systemBefore);
        } else {
            // The kind is the digit in front of the colon. Only the last write counts: where a
            // password and then items were sent, the second block replaces the first.
            const int kind = sent.last().left(1).toInt();
            const Block b = BlockOf(kind);
            QCOMPARE(QString("%1: %2").arg(kind).arg(QString(
                         QByteArray(reinterpret_cast<const char*>(b.data()), LOCK_BLOCK_SIZE).toHex(' ').toUpper())),
                     sent.last());
        }
        // The main window shows the locks in force: AFC of both channels, the program buttons.
        Pump(20);
        const LockRecord& r = gLockRecords[0];
        // (Not connected, the panel takes no input whatever the locks.)
        for (int ch = 0; ch < CHANNEL_COUNT; ++ch)
            QCOMPARE(p.Edit(kBlockControlIds[static_cast<size_t>(ch)][BLOCK_AFC].edit)->isEnabled(),
                     gConnected && (r.m_byInputItems & 1) == 0);
        // Bit 0 of the system items covers the program buttons, as bit 0 of the input items covers
        // AFC above.
        QCOMPARE(p.Button(IDC_BTN_P1)->isEnabled(), gConnected && (r.m_bySystemItems & 1) == 0);
    }

    // The all-items box follows the item boxes, and sets or clears them all.
    void itemBoxes() {
        LockProgram p;
        gConnected = 1;
        // Bits 0 to 6 set and bit 7 clear: seven boxes ticked and one not, the nearest state to
        // all ticked in which the all-items box must still be off.
        gLockRecords[0].m_bySystemItems = 0x7F;
        CLockContext ctx{*p.app, p.dlg.get()};
        CSysLockItemSysDlg d(ctx, nullptr);
        // Box 5581 + i belongs to bit i, so 5581 is the first item and 5588 the eighth.
        auto box = [&](int i) { return Find<QCheckBox>(&d, 5581 + i); };
        auto* all = Find<QCheckBox>(&d, 5545);
        // One digit per box, first item first, then + or - for the all-items box: "11011111-"
        // means only the third item is off.
        auto states = [&] {
            QString s;
            for (int i = 0; i < SYSTEM_LOCK_ITEMS; ++i)
                s += box(i)->isChecked() ? '1' : '0';
            return s + (all->isChecked() ? "+" : "-");
        };
        QCOMPARE(states(), QString("11111110-"));
        // Ticking the last missing item turns the all-items box on, and clearing one turns it off
        // again without touching the other items.
        box(7)->click();
        QCOMPARE(states(), QString("11111111+"));
        box(2)->click();
        QCOMPARE(states(), QString("11011111-"));
        // From a mixed state the all-items box first sets everything; clicked again, it clears
        // everything.
        all->click();
        QCOMPARE(states(), QString("11111111+"));
        all->click();
        QCOMPARE(states(), QString("00000000-"));
        // Items 0 and 4 give 1 + 16 = 0x11. OK has to queue that block and put it in the program's
        // copy at once, without waiting for an answer.
        box(0)->click();
        box(4)->click();
        Find<QPushButton>(&d, 5532)->click();
        QCOMPARE(QueuedLockWrites(*p.app->m_pCommand), QStringList{Written(1, "11 00 00 00")});
        QCOMPARE(int(gLockRecords[0].m_bySystemItems), 0x11);
        Pump(20);
        QVERIFY(!p.Button(IDC_BTN_P1)->isEnabled());
    }

    // Masked, six characters at most, letters and digits only; nothing typed can be read back
    // off the screen or the clipboard.
    void passwordFields() {
        LockProgram p;
        CLockContext ctx{*p.app, p.dlg.get()};
        for (const LockStep step : {LockStep{IDD_LOCK_SET_PASSWORD}, LockStep{IDD_LOCK_INPUT_PASSWORD}}) {
            // Deleting the dialog at the end of each pass also takes it off its parent, so the
            // main window does not delete it a second time.
            std::unique_ptr<CSysLockDlgBase> d = CreateLockDialog(ctx, step, p.dlg.get());
            const QList<QLineEdit*> fields = d->findChildren<QLineEdit*>();
            QCOMPARE(fields.size(), step.nDialog == IDD_LOCK_SET_PASSWORD ? 2 : 1);
            for (QLineEdit* e : fields) {
                QCOMPARE(e->echoMode(), QLineEdit::Password);
                // Typed in three parts: "a-b_c" leaves abc, the é is dropped although it is a
                // letter, and "1!2 3456" adds 1, 2 and 3 before the limit of six cuts off the
                // rest.
                QTest::keyClicks(e, "a-b_c");
                QTest::sendKeyEvent(QTest::Click, e, Qt::Key_Eacute, QString::fromUtf8("é"), Qt::NoModifier);
                QTest::keyClicks(e, "1!2 3456");
                QCOMPARE(e->text(), QString("abc123"));
                // The field shows mask characters, so the displayed text must differ from the
                // stored one.
                QVERIFY(e->displayText() != e->text());
            }
        }
    }

    void texts_data() {
        QTest::addColumn<int>("language");
        QTest::newRow("english") << int(LANG_ENGLISH);
        QTest::newRow("chinese") << int(LANG_CHINESE);
    }
    // Each dialog's caption and texts for both locks, odd spellings kept.
    void texts() {
        QFETCH(int, language);
        // The language is given to the program itself, so the dialogs get their texts the way they
        // do in normal use.
        LockProgram p(language);
        const bool english = language == LANG_ENGLISH;
        struct TextCase {
            // Kind 0 is the Input Lock and 1 the System Lock. The same control can carry a
            // different text for each, as 5506 does.
            int dialog, kind, id;   // id 0: the caption
            const char* english;
            const char* chinese;
        };
        // Compared character by character, including spaces: the "Input Lock" line of 5506 has a
        // space before its colon and the "System Lock" line has none.
        static const TextCase kCases[] = {
            {5500, 0, 0, "Lock", "锁定"},
            {5500, 0, 5502, "System Lock", "系统锁定"},
            {5500, 0, 5503, "Exit", "退出"},
            {5504, 0, 0, "Authority Lock", "权限锁定"},
            {5504, 0, 5506, "LIMIT 2 for \"Input Lock\" :", "“输入锁定”权限方式2："},
            {5504, 1, 5506, "LIMIT 2 for \"System Lock\":", "“系统锁定”权限方式2："},
            {5504, 1, 5508, "No Password", "无密码"},
            {5504, 1, 5574, "EXIT", "退出"},
            {5512, 0, 0, "Password Setup", "输入锁定设置密码"},
            {5512, 1, 0, "Password Setup", "系统锁定设置密码"},
            {5512, 1, 5514, "Please re-enter the 6-digit", "再设置6位\"系统锁定\"密码："},
            {5512, 0, 5516, "6 digit English letters and numbers", "6位英文字母或数字"},
            {5512, 0, 1, "OK", "确定"},
            {5512, 0, 2, "Back", "返回"},
            {5556, 1, 5557, "6-digit password for \"System\"", "6位“系统锁定”密码:"},
            {5556, 0, 0, "Input Password", "输入密码"},
            {5560, 0, 5561, "\"Input Lock\" password is correct, please select the next step!",
             "“输入锁定”密码正确，请选择下一步!"},
            {5560, 0, 5562, "lnfo: This operation will modify the originalcode!", "提示：本次操作成功会修改原密码!"},
            {5560, 1, 5577, "Modify the lock items", "修改锁定项"},
            {5566, 1, 0, "Remove System Lock Password", "解除系统锁定密码"},
            {5566, 1, 5569, "This operation does not remove the \"system Lock\" password, back to the next",
             "本操作不解除“系统锁定”密码，回到上一级！"},
            {5566, 0, 5589, "Yes", "是"},
            {5522, 1, 5523, "\"System Lock\"Password Wrong!", "\"系统锁定\"密码错误!"},
            {5522, 0, 5580, "Re-enter PW", "重输密码"},
            {5572, 0, 0, "Modify Password", "修改锁定密码"},
            {5572, 1, 5573, "\"System Lock\" password has been modify!", "“系统锁定密码”已修改！"},
            {5570, 0, 0, "Remove Password", "解除锁定密码"},
            {5570, 0, 5571, "\"Input Lock\" password has been removed!", "“输入锁定密码”已解除！"},
            {5570, 0, 1, "Modify the lock items", "修改锁定项"},
            {5524, 0, 0, "Select Lock Data", "选择锁定数据"},
            {5524, 0, 5526, "Input Lock", "输入通道功能锁定"},
            {5524, 0, 5528, "2.ANR", "2.ANR"},
            {5524, 0, 5530, "All Lock", "全选"},
            {5524, 0, 5538,
             "1.The parameters and password info for \"Input Lock\" are stored in the \"current program group\", not saved in the device system data or PC software!",
             "1.“输入锁定”的参数设置及密码信息保存在“当前程序组”，没有保存在设备系统数据和PC软件！"},
            {5543, 1, 5586, "6.485 Bandrate", "6.485波特率"},
            {5543, 1, 5551, "4.\"Device System Data\" is the defualt and cannot be locked.",
             "4.设备“程序”中没有“程序名称”的程序组为默认工厂程序，没有锁定。"},
            {5543, 1, 5532, "OK", "确定"},
        };
        CLockContext ctx{*p.app, p.dlg.get()};
        for (const TextCase& c : kCases) {
            // Set before the dialog is created, because one context serves all cases and the lock
            // kind decides which texts are shown.
            ctx.m_nLockKind = c.kind;
            std::unique_ptr<QDialog> d;
            // The lock dialog is the start of the chain and is built directly; the dialogs behind
            // it come from CreateLockDialog.
            if (c.dialog == IDD_LOCK_MAIN)
                d = std::make_unique<CSysLockMainDlg>(ctx, p.dlg.get());
            else
                d = CreateLockDialog(ctx, LockStep{c.dialog}, p.dlg.get());
            QCOMPARE(ControlText(d.get(), c.id), QString::fromUtf8(english ? c.english : c.chinese));
        }
        // The System Lock's second tip keeps its spelling.
        ctx.m_nLockKind = LOCK_SYSTEM;
        // The misspelling is in the English text only. The temporary dialog lives until the whole
        // expression is done, and ControlText returns its own copy of the text.
        if (english)
            QVERIFY(ControlText(CreateLockDialog(ctx, LockStep{5504}, p.dlg.get()).get(), 5507)
                        .contains("\"Systen Lock\""));
    }
};

QTEST_MAIN(TestLockWidgets)
#include "tst_lock_widgets.moc"
