// The system settings dialog and the central control generator offscreen, driven through their
// numbered controls over the real main window: locks, address checks, the frames each action
// queues, what works without a device, the doors to the following dialogs and the keys.

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "systemtestsupport.h"

namespace {

constexpr uint8_t LOCK_IP = 0x10;     // System Lock item 5
constexpr uint8_t LOCK_BAUD = 0x20;   // item 6
constexpr uint8_t LOCK_AEQ = 0x40;    // item 7

QStringList Items(const QComboBox* pCombo) {
    QStringList out;
    for (int i = 0; i < pCombo->count(); ++i)
        out << pCombo->itemText(i);
    return out;
}

QString Shown(const QDialog& d, int id) { return Find<QLineEdit>(&d, id)->text(); }

void FillAddress(CIpAddressEdit* pIp, const QStringList& fields) {
    for (int i = 0; i < CIpAddressEdit::FIELD_COUNT; ++i)
        pIp->Field(i)->setText(fields.value(i));
}

}   // namespace

class TestSystemWidgets : public QObject {
    Q_OBJECT

private slots:
    // System Lock items 5..7 disable their controls; the other items change nothing here.
    void lockedItems_data() {
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("language");
        QTest::newRow("nothing locked") << 0 << LANG_ENGLISH;
        QTest::newRow("other items only") << 0x8F << LANG_ENGLISH;
        QTest::newRow("IP address") << int(LOCK_IP) << LANG_ENGLISH;
        QTest::newRow("baud rate") << int(LOCK_BAUD) << LANG_ENGLISH;
        QTest::newRow("AEQ check") << int(LOCK_AEQ) << LANG_ENGLISH;
        QTest::newRow("all three, Chinese") << int(LOCK_IP | LOCK_BAUD | LOCK_AEQ) << LANG_CHINESE;
    }
    void lockedItems() {
        QFETCH(int, items);
        QFETCH(int, language);
        SystemProgram p(language);
        gConnected = 1;
        gLockRecords[0].m_bySystemItems = static_cast<uint8_t>(items);
        gSysIpAddress[0] = 192, gSysIpAddress[1] = 168, gSysIpAddress[2] = 1, gSysIpAddress[3] = 20;
        gSysIpAddressRead = 1;
        gSysBaudRate[0] = 5;
        const bool ipLocked = items & LOCK_IP, baudLocked = items & LOCK_BAUD, aeqLocked = items & LOCK_AEQ;
        const QString lock = language == LANG_CHINESE ? QString("锁定") : QString("Lock");

        CSysSystemDlg d(*p.app, p.dlg.get());
        auto* ip = Find<CIpAddressEdit>(&d, 5204);
        QCOMPARE(ip->isEnabled(), !ipLocked);
        QCOMPARE(ip->Text(), ipLocked ? QString("0.0.0.0") : QString("192.168.1.20"));
        auto* baud = Find<QComboBox>(&d, 5206);
        QCOMPARE(baud->isEnabled(), !baudLocked);
        if (baudLocked) {
            QCOMPARE(Items(baud), QStringList{lock});
        } else {
            QCOMPARE(Items(baud).join(' '), QString("1200 2400 4800 9600 14400 19200 38400 56000 57600 115200 194000"));
            QCOMPARE(baud->currentText(), QString("19200"));
        }
        auto* aeq = Find<QPushButton>(&d, 5202);
        QCOMPARE(aeq->isEnabled(), !aeqLocked);
        QCOMPARE(aeq->text(), aeqLocked ? lock : gText[37]);
        QVERIFY(Find(&d, 5209)->isEnabled());
        QVERIFY(Find(&d, 5210)->isEnabled());
        QVERIFY(!Find(&d, 5212)->isVisibleTo(&d));

        // With the address locked OK only closes.
        if (ipLocked) {
            Click(&d, 5210);
            QCOMPARE(d.result(), int(QDialog::Accepted));
            QVERIFY(p.Queued().empty());
            QVERIFY(p.messages.isEmpty());
        }
    }

    // Blank and incomplete are told apart and keep the dialog open with nothing sent; a whole
    // address is kept, sent, becomes the network address and is shown by the main window.
    void ipAddressOk_data() {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<int>("message");   // text entry, or 0 for none
        QTest::addColumn<QString>("address");
        QTest::newRow("blank") << QStringList{"", "", "", ""} << 46 << QString();
        QTest::newRow("one field") << QStringList{"192", "", "", ""} << 47 << QString();
        QTest::newRow("second missing") << QStringList{"192", "", "1", "20"} << 47 << QString();
        QTest::newRow("last missing") << QStringList{"192", "168", "1", ""} << 47 << QString();
        QTest::newRow("complete") << QStringList{"192", "168", "1", "20"} << 0 << QString("192.168.1.20");
        QTest::newRow("leading zeros") << QStringList{"010", "0", "00", "255"} << 0 << QString("10.0.0.255");
        // Text that is no part of an address counts as missing: never sent as some other number.
        QTest::newRow("a part above 255") << QStringList{"192", "168", "1", "256"} << 47 << QString();
    }
    void ipAddressOk() {
        QFETCH(QStringList, fields);
        QFETCH(int, message);
        QFETCH(QString, address);
        SystemProgram p;
        gConnected = 1;
        gNetAddress = "127.0.0.1";
        CSysSystemDlg d(*p.app, p.dlg.get());
        FillAddress(Find<CIpAddressEdit>(&d, 5204), fields);
        p.prompts.okCancelAnswers = {true};   // yes, change the address
        Click(&d, 5210);
        if (message) {
            QCOMPARE(p.messages, QStringList{gText[message]});
            QCOMPARE(d.result(), int(QDialog::Rejected));   // still open
            QVERIFY(p.Queued().empty());
            QCOMPARE(gNetAddress, QString("127.0.0.1"));
            return;
        }
        QVERIFY(p.messages.isEmpty());
        QCOMPARE(d.result(), int(QDialog::Accepted));
        const QStringList octets = address.split('.');
        const std::array<uint16_t, 4> words{uint16_t(octets[0].toUInt()), uint16_t(octets[1].toUInt()),
                                            uint16_t(octets[2].toUInt()), uint16_t(octets[3].toUInt())};
        QCOMPARE(std::vector<uint16_t>(gSysIpAddress, gSysIpAddress + 4),
                 std::vector<uint16_t>(words.begin(), words.end()));
        QCOMPARE(p.Queued(), std::vector<Frame>{SystemWrite(CODE_SYS_IP_ADDRESS, words)});
        QCOMPARE(gNetAddress, address);
        QTRY_COMPARE(p.Label(1004)->text(), address);
    }

    // The address field as a user types and pastes into it, from where the user starts: Tab
    // into the field (the first part selected), Ctrl+A or a triple click in part N (the whole
    // address selected), a click behind the number of part N. In the keys, "\b" is Backspace,
    // "\x16" Ctrl+V (of the clipboard column). Nothing refused is ever turned into another
    // number: the last refusal is told with what was refused.
    void ipFieldTyping_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("refusal");   // -1: none
        QTest::addColumn<QString>("refused");
        // clang-format off
        const char* const kWhole = "10.10.100.254";
        const int none = -1;
        const int above = int(CIpAddressEdit::ERefusal::AboveMax);
        const int fifth = int(CIpAddressEdit::ERefusal::FifthPart);
        const int digit = int(CIpAddressEdit::ERefusal::NotADigit);
        const int paste = int(CIpAddressEdit::ERefusal::NotAnAddress);
        const struct {
            const char* name; const char* before; const char* start; const char* keys; const char* clipboard;
            const char* text; int refusal; const char* refused;
        } rows[] = {
            {"tab, dotted", "", "tab", "192.168.1.20", "", "192.168.1.20", none, ""},
            {"tab, over a whole address", kWhole, "tab", "127.0.0.1", "", "127.0.0.1", none, ""},
            {"Ctrl+A in the last part", kWhole, "ctrl+a:3", "10.10.100.200", "", "10.10.100.200", none, ""},
            {"Ctrl+A in the second part", kWhole, "ctrl+a:1", "10.10.100.200", "", "10.10.100.200", none, ""},
            {"Ctrl+A, short parts", kWhole, "ctrl+a:2", "1.2.3.4", "", "1.2.3.4", none, ""},
            {"triple click in the third part", kWhole, "triple:2", "10.10.100.200", "", "10.10.100.200", none, ""},
            {"triple click in the first part", kWhole, "triple:0", "192.168.1.20", "", "192.168.1.20", none, ""},
            {"full parts move on", "", "tab", "1921681", "", "192.168.1.", none, ""},
            {"the dot after a full part", kWhole, "ctrl+a:0", "192.168.100.7", "", "192.168.100.7", none, ""},
            {"dot in an empty part", "", "tab", "1..2", "", "1.2..", none, ""},
            {"256 refused", "", "tab", "256", "", "25...", above, "256"},
            {"300 refused", "", "tab", "300.1", "", "30.1..", above, "300"},
            {"a fourth digit refused", kWhole, "ctrl+a:0", "1.2.3.2550", "", "1.2.3.255", above, "2550"},
            {"behind a number", kWhole, "end:3", "9", "", kWhole, above, "2549"},
            {"fifth part refused", kWhole, "ctrl+a:3", "1.2.3.4.5", "", "1.2.3.4", fifth, "5"},
            {"letters and signs", "", "tab", "1a-2", "", "12...", digit, "-"},
            {"Backspace at a part's start goes back", "", "tab", "10.2\b\b5", "", "105...", none, ""},
            {"Ctrl+A, Backspace clears all", kWhole, "ctrl+a:2", "\b7", "", "7...", none, ""},
            {"Ctrl+A, a letter keeps the address", kWhole, "ctrl+a:2", "x", "", kWhole, digit, "x"},
            {"paste an address", kWhole, "end:2", "\x16", " 10.10.100.200 ", "10.10.100.200", none, ""},
            {"paste an address with a newline", "", "tab", "\x16", "10.10.100.200\n", "10.10.100.200", none, ""},
            {"paste over the whole address", kWhole, "ctrl+a:1", "\x16", "172.16.0.9", "172.16.0.9", none, ""},
            {"paste a number over the whole", kWhole, "ctrl+a:1", "\x16", "42", "42...", none, ""},
            {"paste a number into a part", "", "tab", "\x16", "42", "42...", none, ""},
            {"paste a number that overflows", kWhole, "end:3", "\x16", "42", kWhole, above, "25442"},
            {"paste a part above 255", kWhole, "tab", "\x16", "10.10.100.300", kWhole, paste, "10.10.100.300"},
            {"paste five parts", kWhole, "tab", "\x16", "1.2.3.4.5", kWhole, paste, "1.2.3.4.5"},
            {"paste words", kWhole, "tab", "\x16", "router", kWhole, paste, "router"},
        };
        // clang-format on
        for (const auto& r : rows)
            QTest::newRow(r.name) << QString(r.before) << QString(r.start) << QString(r.keys) << QString(r.clipboard)
                                  << QString(r.text) << r.refusal << QString(r.refused);
    }
    void ipFieldTyping() {
        QFETCH(QString, before);
        QFETCH(QString, start);
        QFETCH(QString, keys);
        QFETCH(QString, clipboard);
        QFETCH(QString, text);
        QFETCH(int, refusal);
        QFETCH(QString, refused);
        CIpAddressEdit ip;
        QList<std::pair<int, QString>> refusals;
        connect(&ip, &CIpAddressEdit::refused, &ip, [&](CIpAddressEdit::ERefusal e, const QString& what) {
            refusals.append({int(e), what});
        });
        ip.show();
        QVERIFY(QTest::qWaitForWindowActive(&ip));
        ip.SetText(before);
        QGuiApplication::clipboard()->setText(clipboard);
        const int part = start.section(':', 1).toInt();
        QLineEdit* f = ip.Field(part);
        if (start == "tab") {
            ip.Field(3)->setFocus();
            ip.Field(0)->setFocus(Qt::TabFocusReason);   // a line edit selects its text
        } else if (start.startsWith("ctrl+a")) {
            f->setFocus(Qt::MouseFocusReason);
            QTest::keyClick(f, Qt::Key_A, Qt::ControlModifier);
        } else if (start.startsWith("triple")) {
            QTest::mouseDClick(f, Qt::LeftButton);
            QTest::mouseClick(f, Qt::LeftButton);
        } else {
            f->setFocus(Qt::MouseFocusReason);
            f->end(false);
        }
        if (start.startsWith("ctrl+a") || start.startsWith("triple")) {
            QVERIFY(ip.IsWholeSelected());
            for (int i = 0; i < CIpAddressEdit::FIELD_COUNT; ++i)
                QCOMPARE(ip.Field(i)->selectedText(), ip.Field(i)->text());
        }
        for (QChar c : keys) {
            QWidget* w = QApplication::focusWidget();
            if (c == '\b')
                QTest::keyClick(w, Qt::Key_Backspace);
            else if (c == QChar(0x16))
                QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
            else
                QTest::keyClick(w, c.toLatin1());
        }
        QCOMPARE(ip.Text(), text);
        if (refusal < 0) {
            QVERIFY(refusals.isEmpty());
        } else {
            QVERIFY(!refusals.isEmpty());
            QCOMPARE(refusals.last().first, refusal);
            QCOMPARE(refusals.last().second, refused);
        }
    }

    // The whole address selected copies and cuts as one; a click into a part ends the selection;
    // the parts keep their names for a screen reader.
    void ipFieldWholeSelection() {
        CIpAddressEdit ip;
        ip.NameFields("part %1");
        ip.show();
        QVERIFY(QTest::qWaitForWindowActive(&ip));
        ip.SetText("10.10.100.254");
        ip.Field(2)->setFocus();
        QTest::keyClick(ip.Field(2), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(ip.Field(2), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("10.10.100.254"));
        QTest::mouseClick(ip.Field(1), Qt::LeftButton);
        QVERIFY(!ip.IsWholeSelected());
        for (int i : {0, 2, 3})
            QVERIFY(!ip.Field(i)->hasSelectedText());
        QTest::keyClick(ip.Field(1), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(ip.Field(1), Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("10.10.100.254"));
        QVERIFY(ip.IsBlank());
        QVERIFY(ip.Field(0)->hasFocus());
        for (int i = 0; i < CIpAddressEdit::FIELD_COUNT; ++i)
            QCOMPARE(ip.Field(i)->accessibleName(), QString("part %1").arg(i + 1));
    }

    // OK on an address other than the processor's asks first, naming both, since the network link
    // may be cut by it: Yes sends it, No goes back to the dialog with nothing sent. The processor's
    // own address is sent without a question.
    void ipChangeAsks_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("yes");
        QTest::addColumn<int>("language");
        QTest::newRow("unchanged") << "10.10.100.254" << false << int(LANG_ENGLISH);
        QTest::newRow("changed, yes") << "10.10.100.200" << true << int(LANG_ENGLISH);
        QTest::newRow("changed, no") << "10.10.100.200" << false << int(LANG_ENGLISH);
        QTest::newRow("changed, yes, Chinese") << "192.168.1.20" << true << int(LANG_CHINESE);
        QTest::newRow("changed, no, Chinese") << "192.168.1.20" << false << int(LANG_CHINESE);
    }
    void ipChangeAsks() {
        QFETCH(QString, typed);
        QFETCH(bool, yes);
        QFETCH(int, language);
        SystemProgram p(language);
        gConnected = 1;
        gNetAddress = "127.0.0.1";
        gSysIpAddress[0] = 10, gSysIpAddress[1] = 10, gSysIpAddress[2] = 100, gSysIpAddress[3] = 254;
        gSysIpAddressRead = 1;
        CSysSystemDlg d(*p.app, p.dlg.get());
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        auto* ip = Find<CIpAddressEdit>(&d, 5204);
        ip->Field(3)->setFocus();
        QTest::keyClick(ip->Field(3), Qt::Key_A, Qt::ControlModifier);
        TypeKeys(typed);
        p.prompts.okCancelAnswers = {yes};
        Click(&d, 5210);
        const bool changed = typed != "10.10.100.254";
        QCOMPARE(p.prompts.questions,
                 changed ? QStringList{gText[TEXT_IP_CHANGE_ASK].arg("10.10.100.254", typed)} : QStringList{});
        if (changed)
            QVERIFY(p.prompts.questions[0].contains(typed) && p.prompts.questions[0].contains("10.10.100.254"));
        QVERIFY(p.messages.isEmpty());
        const QStringList octets = typed.split('.');
        const std::array<uint16_t, 4> words{uint16_t(octets[0].toUInt()), uint16_t(octets[1].toUInt()),
                                            uint16_t(octets[2].toUInt()), uint16_t(octets[3].toUInt())};
        if (changed && !yes) {
            QVERIFY(d.isVisible());
            QCOMPARE(d.result(), int(QDialog::Rejected));
            QVERIFY(p.Queued().empty());
            QCOMPARE(gSysIpAddress[2], uint16_t(100));
            QCOMPARE(gSysIpAddress[3], uint16_t(254));
            QCOMPARE(gNetAddress, QString("127.0.0.1"));
            QCOMPARE(ip->Text(), typed);   // kept for another try
            return;
        }
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(p.Queued(), std::vector<Frame>{SystemWrite(CODE_SYS_IP_ADDRESS, words)});
        QCOMPARE(gNetAddress, typed);
    }

    // What the field refuses is said under it, in the dialog's language, until a whole new
    // address replaces it.
    void ipRefusalIsSaid_data() {
        QTest::addColumn<int>("language");
        QTest::newRow("english") << int(LANG_ENGLISH);
        QTest::newRow("chinese") << int(LANG_CHINESE);
    }
    void ipRefusalIsSaid() {
        QFETCH(int, language);
        SystemProgram p(language);
        gConnected = 1;
        gSysIpAddressRead = 1;
        CSysSystemDlg d(*p.app, p.dlg.get());
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        auto* ip = Find<CIpAddressEdit>(&d, 5204);
        auto* note = Find<QLabel>(&d, 5212);
        QVERIFY(!note->isVisibleTo(&d));
        TypeAddress(ip, "10.10.100.256");
        QCOMPARE(ip->Text(), QString("10.10.100.25"));
        QVERIFY(note->isVisibleTo(&d));
        QCOMPARE(note->text(), gText[TEXT_IP_ABOVE_MAX].arg("256"));
        QCOMPARE(ip->Field(3)->accessibleDescription(), note->text());
        QTest::keyClick(ip->Field(3), Qt::Key_A, Qt::ControlModifier);
        TypeKeys("1.2.3.4");
        QVERIFY(!note->isVisibleTo(&d));
        QVERIFY(p.Queued().empty());
    }

    // Each action queues its write with the value chosen; 194000 is index 10 and becomes the
    // PC's baud rate for the next RS485 connection.
    void actionsQueueTheirWrites() {
        SystemProgram p;
        gConnected = 1;
        CSysSystemDlg d(*p.app, p.dlg.get());
        QVERIFY(p.Queued().empty());   // opening sends nothing
        Find<QComboBox>(&d, 5206)->setCurrentIndex(10);
        QCOMPARE(gComBaudIndex, 10);
        QCOMPARE(gSysBaudRate[0], uint16_t(10));
        Find<QComboBox>(&d, 5209)->setCurrentIndex(12);
        QCOMPARE(gSysStartup[0], uint16_t(12));
        Click(&d, 5202);
        TestFrameFields aeq;
        aeq.byOp = OP_WRITE;
        aeq.byGroup = GROUP_SYSTEM;
        aeq.byCode = CODE_SYS_AEQ_CHECK;
        aeq.nLinkType = gLinkType;
        const std::vector<Frame> expected{SystemWrite(CODE_SYS_BAUD_RATE, {10, 0, 0, 0}),
                                          SystemWrite(CODE_SYS_STARTUP, {12, 0, 0, 0}), TestFrame(aeq)};
        QCOMPARE(p.Queued(), expected);
        CCommand& command = *p.app->m_pCommand;
        for (int i = 0; i < command.GetSendDataCount(); ++i) {
            QCOMPARE(command.GetSendDataAt(i)->GetKind(), KIND_NORMAL);
            QCOMPARE(command.GetSendDataAt(i)->GetStep(), 0);
        }
        QCOMPARE(Find<QComboBox>(&d, 5209)->itemText(12), QString("Device program12"));
        QVERIFY(p.messages.isEmpty());
    }

    // Without a device the sending controls are off with a note; the generator and the upgrade
    // stay reachable. A connect that completes while the dialog is open turns them on with the
    // device's values, a lost link off again.
    void withoutADevice() {
        SystemProgram p;
        CSysSystemDlg d(*p.app, p.dlg.get());
        for (int id : {5209, 5202, 5206, 5204, 5210})
            QVERIFY2(!Find(&d, id)->isEnabled(), qPrintable(QString::number(id)));
        for (int id : {5207, 5208})
            QVERIFY(Find(&d, id)->isEnabled());
        auto* note = Find<QLabel>(&d, 5212);
        QVERIFY(note->isVisibleTo(&d));
        QVERIFY(note->text().startsWith(gText[TEXT_SYSTEM_NOT_CONNECTED]));
        // Reached some other way, each action is refused with the shared text.
        d.OnAeqCheck();
        d.OnBaudRateChanged(10);
        d.OnStartupChanged(3);
        d.OnIpOk();
        QCOMPARE(p.messages, QStringList(4, gText[TEXT_NOT_CONNECTED]));
        QVERIFY(p.Queued().empty());
        QCOMPARE(gComBaudIndex, DEFAULT_BAUD_INDEX);
        QCOMPARE(d.result(), int(QDialog::Rejected));

        gSysStartup[0] = 7;
        gSysBaudRate[0] = 9;
        gSysIpAddressRead = 1;   // as the connect sequence reads it
        p.dlg->Controller().CompleteConnection();
        for (int id : {5209, 5202, 5206, 5204, 5210})
            QVERIFY(Find(&d, id)->isEnabled());
        QVERIFY(!note->isVisibleTo(&d));
        QCOMPARE(Find<QComboBox>(&d, 5209)->currentIndex(), 7);
        QCOMPARE(Find<QComboBox>(&d, 5206)->currentText(), QString("115200"));
        QVERIFY(p.Queued().empty());   // showing the device's values sends nothing

        gLinkType = LINK_RS485;
        p.dlg->Controller().CloseLink(LINK_RS485);
        QCOMPARE(gConnected, 0);
        QVERIFY(!Find(&d, 5202)->isEnabled());
        QVERIFY(note->isVisibleTo(&d));
    }

    // Offline, the address shown is the processor's as last read, or before any read the default
    // the header shows too, with a note that it is not the processor's.
    void offlineAddressMatchesTheHeader_data() {
        QTest::addColumn<bool>("read");
        QTest::addColumn<int>("language");
        QTest::newRow("never read") << false << int(LANG_ENGLISH);
        QTest::newRow("never read, Chinese") << false << int(LANG_CHINESE);
        QTest::newRow("read before") << true << int(LANG_ENGLISH);
    }
    void offlineAddressMatchesTheHeader() {
        QFETCH(bool, read);
        QFETCH(int, language);
        SystemProgram p(language);
        if (read) {
            gSysIpAddress[0] = 172, gSysIpAddress[1] = 16, gSysIpAddress[2] = 0, gSysIpAddress[3] = 9;
            gSysIpAddressRead = 1;
        } else {
            QCOMPARE(p.Label(1004)->text(), QString::fromLatin1(DEVICE_IP_BEFORE_READ));
        }
        CSysSystemDlg d(*p.app, p.dlg.get());
        QCOMPARE(Find<CIpAddressEdit>(&d, 5204)->Text(),
                 read ? QString("172.16.0.9") : QString::fromLatin1(DEVICE_IP_BEFORE_READ));
        const QString note = Find<QLabel>(&d, 5212)->text();
        QCOMPARE(note.contains(gText[TEXT_SYS_IP_NOT_READ]), !read);
        QVERIFY(note.startsWith(gText[TEXT_SYSTEM_NOT_CONNECTED]));
    }

    // From the main window: 5207 closes the dialog and opens the generator, 5208 closes it and
    // opens the firmware upgrade, Escape closes it and sends nothing.
    void doorsFromTheMainWindow_data() {
        QTest::addColumn<int>("button");   // 0: Escape
        QTest::addColumn<QString>("next");
        QTest::newRow("central control code") << 5207 << "5300";
        QTest::newRow("device version update") << 5208 << "5400";
        QTest::newRow("Escape") << 0 << "";
    }
    void doorsFromTheMainWindow() {
        QFETCH(int, button);
        QFETCH(QString, next);
        SystemProgram p;
        gConnected = 1;
        QString opened = "none";
        bool systemGone = false;
        const bool ran = RunFromButton<CSysSystemDlg>(p, IDC_BTN_SYSTEM, [&](CSysSystemDlg& d) {
            // Fires in the loop of whatever modal dialog runs once this one is gone.
            QTimer::singleShot(50, p.dlg.get(), [&] {
                QWidget* w = QApplication::activeModalWidget();
                opened = w ? w->objectName() : QString();
                systemGone = p.dlg->findChild<CSysSystemDlg*>() == nullptr;
                if (auto* modal = qobject_cast<QDialog*>(w))
                    modal->reject();
            });
            if (button)
                Click(&d, button);
            else
                QTest::keyClick(&d, Qt::Key_Escape);
            QVERIFY(!d.isVisible());
        });
        QVERIFY(ran);
        QTRY_VERIFY(opened != "none");
        QCOMPARE(opened, next);
        QVERIFY(systemGone);
        QVERIFY(p.Queued().empty());
    }

    // Enter presses no button (a setting nobody meant would be sent); Space presses the focused
    // one; Enter in the address field confirms the address.
    void keys() {
        SystemProgram p;
        gConnected = 1;
        CSysSystemDlg d(*p.app, p.dlg.get());
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        auto* aeq = Find<QPushButton>(&d, 5202);
        aeq->setFocus();
        QTest::keyClick(aeq, Qt::Key_Return);
        QTest::keyClick(aeq, Qt::Key_Enter);
        QVERIFY(d.isVisible());
        QVERIFY(p.Queued().empty());
        QTest::keyClick(aeq, Qt::Key_Space);
        QCOMPARE(p.Queued().size(), size_t(1));

        auto* ip = Find<CIpAddressEdit>(&d, 5204);
        TypeAddress(ip, "10.1.2.3");
        p.prompts.okCancelAnswers = {true};
        QTest::keyClick(ip->Field(3), Qt::Key_Return);
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(p.Queued().size(), size_t(2));
        QCOMPARE(gNetAddress, QString("10.1.2.3"));
    }

    // The generator: its strings follow the controls as the worked examples say.
    void generatorStrings() {
        SystemProgram p;
        CSysCenCmdDlg d(p.dlg.get());
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QCOMPARE(Shown(d, 5315), QString("6A 6A 6A 01 CD 02 01 00 00 00 00 00 CF"));
        QCOMPARE(Shown(d, 5317), QString("6A 6A 6A 01 CD 01 01 00 00 00 00 00 CC"));
        QCOMPARE(Shown(d, 5322), QString("6A 6A 6A 01 CD 03 02 01 00 00 00 00 CC"));
        QVERIFY(Find<QRadioButton>(&d, 5320)->isChecked());
        QVERIFY(Find(&d, 5311)->isHidden());

        Find<QComboBox>(&d, 5302)->setCurrentIndex(4);
        Find<QComboBox>(&d, 5323)->setCurrentIndex(1);
        TypeInto(Find<CNumEdit>(&d, 5308), "3");
        TypeInto(Find<CNumEdit>(&d, 5309), "10");
        TypeInto(Find<CNumEdit>(&d, 5310), "4");
        QCOMPARE(Shown(d, 5315), QString("6A 6A 6A 05 CD 02 02 03 0A 04 00 00 C5"));
        QCOMPARE(Shown(d, 5317), QString("6A 6A 6A 05 CD 01 02 03 0A 04 00 00 C6"));

        Find<QRadioButton>(&d, 5321)->click();
        Find<QComboBox>(&d, 5319)->setCurrentIndex(11);
        QCOMPARE(Shown(d, 5322), QString("6A 6A 6A 05 CD 03 01 0C 0A 04 00 00 C8"));

        // ANR alone leaves the program string as it is until one of its own controls changes.
        TypeInto(Find<CNumEdit>(&d, 5309), "15");
        QCOMPARE(Shown(d, 5315), QString("6A 6A 6A 05 CD 02 02 03 0F 04 00 00 C0"));
        QCOMPARE(Shown(d, 5322), QString("6A 6A 6A 05 CD 03 01 0C 0A 04 00 00 C8"));
        // The device id with Save checked: byte 6 stays 01 on CH2, ANR 15 taken over.
        Find<QComboBox>(&d, 5302)->setCurrentIndex(6);
        QCOMPARE(Shown(d, 5322), QString("6A 6A 6A 07 CD 03 01 0C 0F 04 00 00 CF"));

        // A step with the arrow key (the hidden spin) counts like a typed value.
        Find<CNumEdit>(&d, 5310)->setFocus();
        QTest::keyClick(Find<CNumEdit>(&d, 5310), Qt::Key_Up);
        QCOMPARE(Shown(d, 5315), QString("6A 6A 6A 07 CD 02 02 03 0F 05 00 00 C3"));
        QVERIFY(p.Queued().empty());   // nothing is ever sent
    }

    // The program list gives 1..30; with nothing selected the string still names program 1, as
    // no device program 0 exists.
    void generatorProgramNumberLimits() {
        SystemProgram p;
        CSysCenCmdDlg d(p.dlg.get());
        auto* program = Find<QComboBox>(&d, 5319);
        const struct {
            int nIndex;
            const char* text;
        } cases[] = {
            {29, "6A 6A 6A 01 CD 03 02 1E 00 00 00 00 D3"},
            {-1, "6A 6A 6A 01 CD 03 02 01 00 00 00 00 CC"},
            {0, "6A 6A 6A 01 CD 03 02 01 00 00 00 00 CC"},
        };
        for (const auto& c : cases) {
            program->setCurrentIndex(c.nIndex);
            QCOMPARE(Shown(d, 5322), QString(c.text));
        }
    }

    void generatorCopiesAndKeys() {
        SystemProgram p;
        CSysCenCmdDlg d(p.dlg.get());
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        const std::pair<int, int> copies[] = {{5324, 5315}, {5325, 5317}, {5326, 5322}};
        for (const auto& [button, field] : copies) {
            QGuiApplication::clipboard()->clear();
            Click(&d, button);
            QCOMPARE(QGuiApplication::clipboard()->text(), Shown(d, field));
        }
        // Escape over typed text only drops the typing; the next one closes.
        auto* afc = Find<CNumEdit>(&d, 5308);
        afc->setFocus();
        afc->selectAll();
        QTest::keyClicks(afc, "4");
        QTest::keyClick(afc, Qt::Key_Escape);
        QVERIFY(d.isVisible());
        QCOMPARE(afc->text(), QString("0"));
        QCOMPARE(Shown(d, 5315), QString("6A 6A 6A 01 CD 02 01 00 00 00 00 00 CF"));
        // Enter on a copy button copies nothing; Enter in a field commits it.
        QGuiApplication::clipboard()->clear();
        auto* copy = Find<QPushButton>(&d, 5324);
        copy->setFocus();
        QTest::keyClick(copy, Qt::Key_Return);
        QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
        QVERIFY(d.isVisible());
        QTest::keyClick(afc, Qt::Key_Escape);
        QVERIFY(!d.isVisible());
    }

    void generatorInChinese() {
        SystemProgram p(LANG_CHINESE);
        CSysCenCmdDlg d(p.dlg.get());
        QCOMPARE(d.windowTitle(), QString("中控命令生成器"));
        QCOMPARE(Find<QComboBox>(&d, 5319)->itemText(0), QString("设备程序1"));
        QCOMPARE(Find<QComboBox>(&d, 5319)->count(), 30);
        QCOMPARE(Find<QPushButton>(&d, 5324)->text(), QString("复制"));
        QCOMPARE(Find<QRadioButton>(&d, 5321)->text(), QString("保存"));
        QCOMPARE(Items(Find<QComboBox>(&d, 5323)), (QStringList{"CH1", "CH2"}));
        QCOMPARE(Find<QComboBox>(&d, 5302)->count(), 250);
    }
};

QTEST_MAIN(TestSystemWidgets)
#include "tst_system_widgets.moc"
