// The main window offscreen, through its numbered controls: levels and BYPASS, locks,
// meters, the connected state, language and keys.

#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPaintEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <functional>

#include "resources/apptexts.h"
#include "resources/artwork.h"
#include "resources/panellayout.h"
#include "tests/common/testframe.h"
#include "window/mimeviewer.h"
#include "window/programicon.h"
#include "window/startoptions.h"
#include "windowtestsupport.h"

namespace {
// The AFC/ANR/AEQ words of the next channel write (or -1s for a meter poll).
QVector<int> NextWrite(CQM3App& app) {
    const std::unique_ptr<CSendData> f = app.m_pAudioData->MakeNextPending();
    const uint8_t* p = f->GetData();
    if (p[FRAME_OFS_GROUP] != GROUP_CH_WRITE)
        return {-1};
    return {p[FRAME_OFS_CODE], ReadLe16(p + 18), ReadLe16(p + 20), ReadLe16(p + 22)};
}

// Shown and active, so that the focus moves as it does for a user.
bool ShowActive(ProgramUnderTest& t) {
    t.dlg->show();
    QApplication::setActiveWindow(t.dlg.get());
    return QTest::qWaitForWindowActive(t.dlg.get());
}

// A key as the user presses it: in through the window, to whatever has the focus, and on to
// its parents when that does not take it.
void Press(ProgramUnderTest& t, Qt::Key key) { QTest::keyClick(t.dlg->windowHandle(), key); }

// The connect chooser runs a modal dialog over the window, as the program's does; this one
// closes itself and chooses nothing.
void InstallCountingChooser(ProgramUnderTest& t, int& nCalls) {
    t.dlg->SetConnectChooser([&nCalls](QWidget* pMainWnd, LinkChoice&) {
        ++nCalls;
        QDialog chooser(pMainWnd);
        QTimer::singleShot(0, &chooser, &QDialog::reject);
        chooser.exec();
        return false;
    });
}

// The buttons that explain themselves: function buttons, P1..P10, the six BYPASS buttons.
QList<int> ButtonsWithToolTips() {
    QList<int> ids{IDC_BTN_CONNECT, IDC_BTN_IP_LIST, IDC_BTN_HELP,  IDC_BTN_PROGRAM,
                   IDC_BTN_DEVICE_ID, IDC_BTN_SYSTEM, IDC_BTN_LOCK};
    for (int n = 0; n < PROGRAM_BUTTON_COUNT; ++n)
        ids << IDC_BTN_P1 + n;
    for (const auto& channel : kBlockControlIds)
        for (const BlockControlIds& block : channel)
            ids << block.bypass;
    return ids;
}

bool HasChinese(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF; });
}

// Opens the window's context menu as a right click does and triggers the entry with that
// text; false when the menu had no such entry.
bool ChooseFromContextMenu(QWidget* pWindow, const QString& strEntry) {
    bool bFound = false;
    QTimer::singleShot(0, pWindow, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        const QList<QAction*> actions = menu->actions();
        for (QAction* action : actions)
            if (action->text() == strEntry) {
                bFound = true;
                action->trigger();
            }
        menu->close();
    });
    const QPoint at(20, 20);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, pWindow->mapToGlobal(at));
    QCoreApplication::sendEvent(pWindow, &event);
    return bFound;
}

// Counts the paint events a widget gets and what they covered.
struct CPaintRecorder : QObject {
    QRegion painted;
    int paints = 0;
    void Clear() {
        painted = QRegion();
        paints = 0;
    }
    bool eventFilter(QObject*, QEvent* pEvent) override {
        if (pEvent->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(pEvent)->region();
            ++paints;
        }
        return false;
    }
};
}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void typedLevelsDriveBypassAndTheWrites() {
        ProgramUnderTest t;
        t.Online();
        QVERIFY(t.Button(1024)->GetOnState());   // level 0 at start: bypassed
        t.Type(1168, "3");
        QVERIFY(!t.Button(1024)->GetOnState());
        QCOMPARE(NextWrite(*t.app), (QVector<int>{0, 3, 0, 0}));
        t.Type(1168, "0");
        QVERIFY(t.Button(1024)->GetOnState());
        QCOMPARE(NextWrite(*t.app), (QVector<int>{0, 0, 0, 0}));
        t.Type(1168, "3");
        QCOMPARE(NextWrite(*t.app), (QVector<int>{0, 3, 0, 0}));
        // Typing the same value again sends nothing.
        t.Type(1168, "3");
        QCOMPARE(NextWrite(*t.app), (QVector<int>{-1}));
        // CH2 ANR, out of range: limited to the field's range.
        t.Type(1032, "99");
        QCOMPARE(t.app->m_pAudioData->GetChannel(1).GetAnr(), uint16_t(15));
        QCOMPARE(gChannelParams[1].wAnr, uint16_t(15));
    }

    void bypassShowsZeroAndKeepsTheLevel() {
        ProgramUnderTest t;
        t.Online();
        t.Type(1036, "4");   // CH1 AEQ
        QVERIFY(!t.Button(1026)->GetOnState());
        NextWrite(*t.app);
        t.Button(1026)->click();
        QVERIFY(t.Button(1026)->GetOnState());
        QCOMPARE(t.Edit(1036)->text(), QString("0"));
        QCOMPARE(t.app->m_pAudioData->GetChannel(0).GetAeq(), uint16_t(4));
        QCOMPARE(NextWrite(*t.app), (QVector<int>{0, 0, 0, 0}));
        t.Button(1026)->click();
        QVERIFY(!t.Button(1026)->GetOnState());
        QCOMPARE(t.Edit(1036)->text(), QString("4"));
        QCOMPARE(NextWrite(*t.app), (QVector<int>{0, 0, 4, 0}));
        // Level 0: the button does nothing and nothing is sent.
        t.Button(1025)->click();
        QVERIFY(t.Button(1025)->GetOnState());
        QCOMPARE(NextWrite(*t.app), (QVector<int>{-1}));
    }

    // Not connected, nothing the panel would send takes input: level fields (typing, arrows),
    // BYPASS and the program buttons; the status line says why. After a lost link the panel keeps
    // the last values, marked as such.
    void offlinePanelTakesNoInput() {
        ProgramUnderTest t;
        QVERIFY(ShowActive(t));
        QCOMPARE(t.dlg->StatusText(), gText[TEXT_PANEL_NOT_CONNECTED]);
        const auto model = [&t] {
            QVector<int> v;
            for (int ch = 0; ch < CHANNEL_COUNT; ++ch) {
                const CAudioInData& c = t.app->m_pAudioData->GetChannel(ch);
                v << c.GetAfc() << c.GetAnr() << c.GetAeq() << c.IsAfcBypass() << c.IsAnrBypass() << c.IsAeqBypass();
            }
            return v;
        };
        const QVector<int> before = model();
        const auto nothingChanged = [&] {
            return model() == before && t.app->m_pCommand->GetSendDataCount() == 0 &&
                   NextWrite(*t.app) == QVector<int>{-1};
        };
        for (const auto& channel : kBlockControlIds)
            for (const BlockControlIds& block : channel) {
                CNumEdit* field = t.Edit(block.edit);
                QVERIFY(!field->isEnabled());
                field->setFocus();
                QTest::keyClicks(field, "4");
                QTest::keyClick(field, Qt::Key_Up);
                QTest::keyClick(field, Qt::Key_Return);
                QCOMPARE(field->text(), QString("0"));
                QVERIFY(!t.Button(block.bypass)->isEnabled());
                t.Button(block.bypass)->click();
                QVERIFY2(nothingChanged(), qPrintable(QString::number(block.edit)));
            }
        for (int id = 1014; id <= 1023; ++id) {
            QVERIFY(!t.Button(id)->isEnabled());
            t.Button(id)->click();
        }
        QVERIFY(nothingChanged());
        QVERIFY(t.messages.isEmpty());

        // Connected, then lost: input refused again, the values kept; the change that never went
        // out is named, not passed off as read from the device.
        t.Online();
        t.Type(1168, "3");
        QVERIFY(t.Edit(1168)->isEnabled() && t.Button(1014)->isEnabled());
        QCOMPARE(t.Label(1000)->GetTextColor(), QColor(Qt::black));
        gConnected = 0;
        emit t.dlg->Controller().connectionStateChanged(false);
        emit t.dlg->Controller().linkLost(LINK_USB_HID, ELinkLoss::DeviceGone, QString(), true);
        QVERIFY(!t.Edit(1168)->isEnabled() && !t.Button(1024)->isEnabled() && !t.Button(1014)->isEnabled());
        QCOMPARE(t.Edit(1168)->text(), QString("3"));
        QVERIFY(t.Label(1000)->GetTextColor() != QColor(Qt::black));
        QVERIFY2(t.dlg->StatusText().startsWith(gText[TEXT_CONNECTION_LOST]) &&
                     t.dlg->StatusText().endsWith(gText[TEXT_EDITS_NOT_CONFIRMED].arg("CH1 AFC 3")),
                 qPrintable(t.dlg->StatusText()));
    }

    // The line under the panel never runs past the window: what does not fit is elided, the whole
    // text is its tooltip and what a screen reader reads; a text that fits is shown as it is.
    void statusLineIsNeverCut_data() {
        QTest::addColumn<int>("language");
        QTest::newRow("English") << LANG_ENGLISH;
        QTest::newRow("Chinese") << LANG_CHINESE;
    }
    void statusLineIsNeverCut() {
        QFETCH(int, language);
        ProgramUnderTest t(language);
        QVERIFY(ShowActive(t));
        auto* line = t.Ctl<QLabel>(IDC_STATUS_LINE);
        const auto fits = [&] {
            return line->fontMetrics().horizontalAdvance(line->text()) <= line->contentsRect().width() &&
                   t.dlg->rect().contains(line->geometry());
        };
        QCOMPARE(line->text(), t.dlg->StatusText());
        QVERIFY(fits());
        QVERIFY(line->toolTip().isEmpty());

        // A lost link and every block changed without an answer.
        gNetAddress = "192.168.100.200";
        t.Online();
        for (const auto& [edit, value] :
             {std::pair{1168, "4"}, {1030, "12"}, {1036, "2"}, {1170, "3"}, {1032, "9"}, {1038, "5"}})
            t.Type(edit, value);
        gConnected = 0;
        emit t.dlg->Controller().connectionStateChanged(false);
        emit t.dlg->Controller().linkLost(LINK_NETWORK, ELinkLoss::NoAnswer, QString(), true);
        const QString full = t.dlg->StatusText();
        QVERIFY2(full.contains(gNetAddress) && full.contains("CH2 AEQ 5"), qPrintable(full));
        QVERIFY2(fits(), qPrintable(line->text()));
        QVERIFY(line->text() != full);
        QCOMPARE(line->toolTip(), full);
        QCOMPARE(line->accessibleDescription(), full);
    }

    void inputLockDisablesTheLockedBlocks() {
        ProgramUnderTest t;
        t.Online();
        gLockRecords[0].m_byInputItems = 0x05;   // AFC and ANR
        t.Send(MsgTypeApplyInputLock, 1);
        const struct {
            int edit, button;
            bool locked;
        } blocks[] = {{1168, 1024, true},  {1170, 1027, true},  {1030, 1025, true},
                      {1032, 1028, true},  {1036, 1026, false}, {1038, 1029, false}};
        for (const auto& b : blocks) {
            QCOMPARE(t.Edit(b.edit)->isEnabled(), !b.locked);
            QCOMPARE(t.Button(b.button)->isEnabled(), !b.locked);
            if (b.locked) {
                QCOMPARE(t.Edit(b.edit)->text(), QString("Lock"));   // "锁定" in Chinese
                QCOMPARE(t.Button(b.button)->GetBitmaps(), (std::array<int, 6>{2125, 2125, 2125, 2125, 2125, 2125}));
            } else {
                QCOMPARE(t.Button(b.button)->GetBitmaps()[0], 2183);
            }
        }
        // A language switch gives the locked fields the new word and leaves the others' numbers.
        t.Type(1036, "4");
        for (const auto& [language, word] :
             {std::pair{LANG_CHINESE, QString("锁定")}, std::pair{LANG_ENGLISH, QString("Lock")}}) {
            t.dlg->ToggleLanguage();
            QCOMPARE(gLanguage, language);
            for (const auto& b : blocks) {
                QCOMPARE(t.Edit(b.edit)->text(), b.locked ? word : QString(b.edit == 1036 ? "4" : "0"));
                QCOMPARE(t.Edit(b.edit)->isEnabled(), !b.locked);
            }
        }
        // Unlocked again: the fields show their numbers and take input.
        gLockRecords[0].m_byInputItems = 0;
        t.Send(MsgTypeApplyInputLock, 1);
        QVERIFY(t.Edit(1168)->isEnabled());
        QCOMPARE(t.Edit(1168)->text(), QString("0"));
        QCOMPARE(t.Button(1024)->GetBitmaps()[0], 2183);
    }

    void systemLockItemOneDisablesTheProgramButtons() {
        ProgramUnderTest t;
        t.Online();
        gLockRecords[0].m_bySystemItems = 0x01;
        t.Send(MsgTypeApplySystemLock);
        for (int id = 1014; id <= 1023; ++id) {
            QVERIFY(!t.Button(id)->isEnabled());
            QCOMPARE(t.Button(id)->GetBitmaps()[0], 2126);
        }
        gLockRecords[0].m_bySystemItems = 0xFE;   // every other item leaves the panel alone
        t.Send(MsgTypeApplySystemLock);
        for (int n = 0; n < 10; ++n) {
            QVERIFY(t.Button(1014 + n)->isEnabled());
            QCOMPARE(t.Button(1014 + n)->GetBitmaps(),
                     (std::array<int, 6>{2056 + 6 * n, 2060 + 6 * n, 2061 + 6 * n, 2059 + 6 * n, 2060 + 6 * n,
                                         2061 + 6 * n}));
        }
    }

    void metersFollowTheRealTimeWords() {
        ProgramUnderTest t;
        QImage shown;   // the window as drawn after the last report
        auto report = [&t, &shown](std::array<uint16_t, 8> w) {
            for (int i = 0; i < 4; ++i) {
                gChannelParams[0].wMeter[i] = w[static_cast<size_t>(i)];
                gChannelParams[1].wMeter[i] = w[static_cast<size_t>(4 + i)];
            }
            t.Send(MsgTypeUpdateUIRealData, 1);
            shown = QImage();
        };
        // Lit segments of a bar as drawn at the layout's segment rectangles; -1 when one of them
        // shows neither segment colour, so a bar drawn off its places fails.
        auto lit = [&t, &shown](int first) {
            if (shown.isNull())
                shown = t.dlg->grab().toImage();
            int n = 0;
            for (int i = 0; i < 20; ++i) {
                const QColor c = shown.pixelColor(PanelRect(first + i).center() * shown.devicePixelRatio());
                if (c != QColor(255, 255, 255) && c != QColor(60, 60, 60))
                    return -1;
                n += c == QColor(255, 255, 255) ? 1 : 0;
            }
            return n;
        };
        auto lamp = [&t](int id) { return t.Ctl<CSignalLamp>(id)->GetLevel(); };
        // Lit segments of a lamp as drawn, from the bottom; -1 when one shows neither its lit nor
        // its dark colour.
        auto lampLit = [&t, &shown](int id) {
            if (shown.isNull())
                shown = t.dlg->grab().toImage();
            const CSignalLamp* pLamp = t.Ctl<CSignalLamp>(id);
            int n = 0;
            for (int i = 0; i < CSignalLamp::SEGMENTS; ++i) {
                const QRect r = pLamp->SegmentRect(i).translated(pLamp->mapTo(t.dlg.get(), QPoint(0, 0)));
                for (const QPoint at : {r.topLeft(), r.center(), r.bottomRight()}) {
                    const QColor c = shown.pixelColor(at * shown.devicePixelRatio());
                    if (c != pLamp->LitColor(i) && c != pLamp->DarkColor(i))
                        return -1;
                }
                n += shown.pixelColor(r.center() * shown.devicePixelRatio()) == pLamp->LitColor(i) ? 1 : 0;
            }
            return n;
        };

        report({95, 40, 12, 23, 121, 7, 25, 0});   // the first report after start only fills the cache
        QCOMPARE(lamp(1034), 0);
        QCOMPARE(t.Ratio(1040)->Text(), QString("0%"));
        report({95, 41, 12, 23, 121, 7, 25, 1});
        // Only the words that changed are drawn: word 1 of CH1 and word 3 of CH2.
        QCOMPARE(lamp(1034), 0);
        QCOMPARE(t.Ratio(1040)->Text(), QString("41%"));
        QCOMPARE(lit(1117), 1);
        QCOMPARE(lit(1042), 0);

        const struct {
            uint16_t level;
            int step;
            uint16_t bar;
            int segments;
        } cases[] = {{69, 0, 11, 9}, {70, 1, 23, 19}, {95, 21, 25, 20}, {121, 39, 2, 2}, {0, 0, 0, 0}};
        for (const auto& c : cases) {
            report({c.level, 50, c.bar, c.bar, c.level, 60, c.bar, c.bar});
            QCOMPARE(lamp(1034), c.step);
            QCOMPARE(lamp(1035), c.step);
            QCOMPARE(lampLit(1034), c.step);
            QCOMPARE(lampLit(1035), c.step);
            QCOMPARE(lit(1042), c.segments);
            QCOMPARE(lit(1067), c.segments);
            QCOMPARE(lit(1092), c.segments);
            QCOMPARE(lit(1117), c.segments);
        }
        // An identical report draws nothing.
        t.Ctl<CSignalLamp>(1034)->SetLevel(7);
        report({0, 50, 0, 0, 0, 60, 0, 0});
        QCOMPARE(lamp(1034), 7);
    }

    // A meter word that changes has the window repaint the part of that meter's rectangle that
    // changed, in its own paint pass; the meter control itself is never asked to paint (the
    // window paints the meters).
    void meterChangeRepaintsOnlyItsControl_data() {
        QTest::addColumn<int>("word");   // index of the CH1 word that changes
        QTest::addColumn<int>("control");
        QTest::newRow("lamp") << 0 << 1034;
        QTest::newRow("ratio text") << 1 << 1040;
        QTest::newRow("pick-up bar") << 2 << 1042;
        QTest::newRow("suppression bar") << 3 << 1067;
    }
    void meterChangeRepaintsOnlyItsControl() {
        QFETCH(int, word);
        QFETCH(int, control);
        ProgramUnderTest t;
        CPaintRecorder recorder, controlRecorder;
        t.dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(t.dlg.get()));
        auto report = [&t](uint16_t value, int index) {
            for (int i = 0; i < 4; ++i)
                gChannelParams[0].wMeter[i] = gChannelParams[1].wMeter[i] = 0;
            gChannelParams[0].wMeter[index] = value;
            t.Send(MsgTypeUpdateUIRealData, 1);
        };
        report(0, word);   // fills the cache
        QTest::qWait(50);
        QWidget* pControl = t.dlg->findChild<QWidget*>(QString::number(control));
        QVERIFY(pControl);
        t.dlg->installEventFilter(&recorder);
        pControl->installEventFilter(&controlRecorder);
        report(word == 0 ? 110 : 23, word);
        QTRY_VERIFY(!recorder.painted.isEmpty());
        QTest::qWait(50);
        const QRect place(pControl->mapTo(t.dlg.get(), QPoint(0, 0)), pControl->size());
        QVERIFY2(place.contains(recorder.painted.boundingRect()),
                 qPrintable(QString("the window painted %1,%2 %3x%4")
                                .arg(recorder.painted.boundingRect().x())
                                .arg(recorder.painted.boundingRect().y())
                                .arg(recorder.painted.boundingRect().width())
                                .arg(recorder.painted.boundingRect().height())));
        QCOMPARE(recorder.paints, 1);
        QCOMPARE(controlRecorder.paints, 0);
    }

    // Reports that change every meter at once are each one paint pass of the window, none of the
    // meters'; what the window then shows on the screen, painted piece by piece report after
    // report, is what it shows when it is painted whole.
    void meterReportsAreOnePaintAndLeaveWhatAWholePaintShows() {
        ProgramUnderTest t;
        t.dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(t.dlg.get()));
        CPaintRecorder recorder, meterRecorder;
        QRegion meters;
        for (int id : {1034, 1035, 1040, 1041, 1042, 1067, 1092, 1117}) {
            QWidget* pMeter = t.dlg->findChild<QWidget*>(QString::number(id));
            QVERIFY(pMeter);
            pMeter->installEventFilter(&meterRecorder);
            meters += QRect(pMeter->mapTo(t.dlg.get(), QPoint(0, 0)), pMeter->size());
        }
        t.dlg->installEventFilter(&recorder);
        const auto screen = [&t] {
            return t.dlg->screen()->grabWindow(t.dlg->winId()).toImage().convertToFormat(QImage::Format_RGB32);
        };
        // Levels up and down across the lamps' and bars' whole range, texts long and short.
        const std::array<uint16_t, 8> reports[] = {
            {95, 40, 12, 23, 121, 7, 25, 0},   // fills the cache
            {96, 41, 13, 22, 120, 8, 24, 1},  {120, 100, 24, 0, 70, 0, 0, 24}, {70, 5, 1, 24, 119, 99, 23, 2},
            {85, 63, 12, 11, 87, 64, 13, 12}, {60, 0, 0, 0, 125, 100, 24, 24}, {121, 7, 25, 1, 69, 41, 2, 23},
        };
        for (const auto& w : reports) {
            for (int i = 0; i < 4; ++i) {
                gChannelParams[0].wMeter[i] = w[static_cast<size_t>(i)];
                gChannelParams[1].wMeter[i] = w[static_cast<size_t>(4 + i)];
            }
            QCoreApplication::processEvents();
            recorder.Clear();
            t.Send(MsgTypeUpdateUIRealData, 1);
            if (&w == &reports[0])
                continue;
            QTRY_VERIFY(recorder.paints > 0);
            QTest::qWait(20);
            QCOMPARE(recorder.paints, 1);
            QVERIFY((recorder.painted - meters).isEmpty());
        }
        QCOMPARE(meterRecorder.paints, 0);
        const QImage pieceByPiece = screen();
        t.dlg->update();   // the whole window painted again
        QTest::qWait(50);
        QCOMPARE(pieceByPiece, screen());
        QCOMPARE(pieceByPiece, t.dlg->grab().toImage().convertToFormat(QImage::Format_RGB32));
    }

    // The connect sequence's answers fill the panel once its last reply arrives; frames queued
    // behind it stay queued, and a late duplicate of that reply connects nothing a second time.
    void connectSequenceFillsThePanelOnceAndKeepsWhatFollows() {
        ProgramUnderTest t;
        CCommand& command = *t.app->m_pCommand;
        int connectedSignals = 0;
        QObject::connect(&t.dlg->Controller(), &CConnectionController::connectionStateChanged,
                         [&](bool bOn) { connectedSignals += bOn ? 1 : 0; });
        gLinkType = LINK_NETWORK;
        t.dlg->Controller().PretendLinkOpen(LINK_NETWORK);
        t.dlg->Controller().StartConnectSequence();
        command.AddSendData(t.app->m_pAudioData->MakeSysStatus());   // queued behind the sequence
        auto words = [](std::initializer_list<uint16_t> w) {
            std::vector<uint8_t> p;
            for (uint16_t v : w) {
                p.push_back(static_cast<uint8_t>(v & 0xFF));
                p.push_back(static_cast<uint8_t>(v >> 8));
            }
            p.resize(8, 0);
            return p;
        };
        std::vector<uint8_t> last;
        for (int i = 0; i < CONNECT_SEQUENCE_FRAMES; ++i) {
            CSendData* head = command.GetHeadSendData();
            QVERIFY(head && head->GetKind() == KIND_CONNECT_DEVICE);
            head->SetToSend(0);
            const uint8_t* q = head->GetData();
            std::vector<uint8_t> payload;
            switch (q[FRAME_OFS_GROUP] == GROUP_CH_READ ? 0x100 + q[FRAME_OFS_CODE] : q[FRAME_OFS_CODE]) {
            case CODE_SYS_DEVICE_ID: payload = words({17}); break;
            case CODE_SYS_IP_ADDRESS: payload = words({192, 168, 0, 44}); break;
            case CODE_SYS_PROGRAM: payload = words({2, 0, 7}); break;
            case CODE_SYS_PROGRAM_NAME:
                payload = ReadLe16(q + FRAME_OFS_INDEX) == 7
                              ? std::vector<uint8_t>{'H', 'a', 'l', 'l', ' ', 'l', 'e', 'f', 't', ' ', ' ', ' '}
                              : std::vector<uint8_t>(12, ' ');
                break;
            case 0x100: payload = words({3, 0, 11}); break;
            case 0x101: payload = words({5, 2, 0}); break;
            default: payload = words({}); break;
            }
            last = ReplyTo(q, payload);
            QCOMPARE(gConnected, 0);
            command.OnNetReceive(last.data(), static_cast<int>(last.size()));
        }
        QCOMPARE(gConnected, 1);
        QCOMPARE(connectedSignals, 1);
        QVERIFY(t.Button(1005)->GetOnState());
        QCOMPARE(command.GetSendDataCount(), 1);
        QCOMPARE(t.Label(1000)->text(), QString("P07"));
        QCOMPARE(t.Label(1001)->text(), QString("Hall left"));
        QCOMPARE(t.Label(1003)->text(), QString("17"));
        QCOMPARE(t.Label(1004)->text(), QString("192.168.0.44"));
        QCOMPARE(t.Edit(1168)->text(), QString("3"));
        QCOMPARE(t.Edit(1030)->text(), QString("11"));
        QVERIFY(t.Button(1026)->GetOnState());    // AEQ 0: bypassed
        QVERIFY(!t.Button(1027)->GetOnState());
        QCOMPARE(t.Edit(1038)->text(), QString("2"));

        // The same last reply again (a late duplicate): it answers nothing outstanding.
        command.GetHeadSendData()->SetToSend(0);
        gChannelParams[1].wAfc = 4;
        command.OnNetReceive(last.data(), static_cast<int>(last.size()));
        QCOMPARE(connectedSignals, 1);
        QCOMPARE(command.GetSendDataCount(), 1);
        QCOMPARE(gChannelParams[1].wAfc, uint16_t(4));

        // The device-id field shows the table, not the message's parameter.
        gSysDeviceId[0] = 37;
        t.Send(MsgTypeShowDeviceId, 99);
        QCoreApplication::processEvents();
        QCOMPARE(t.Label(1003)->text(), QString("37"));
    }

    // Each help document quotes the messages as its own language shows them: the English one no
    // Chinese text of an entry that has an English one, the Chinese one no English text.
    void helpQuotesItsOwnLanguage_data() {
        QTest::addColumn<QString>("document");
        QTest::addColumn<int>("language");
        QTest::newRow("English") << QStringLiteral(QM3_HELP_DIR "/help-en.md") << LANG_ENGLISH;
        QTest::newRow("Chinese") << QStringLiteral(QM3_HELP_DIR "/help-zh.md") << LANG_CHINESE;
    }
    void helpQuotesItsOwnLanguage() {
        QFETCH(QString, document);
        QFETCH(int, language);
        QFile file(document);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(document));
        // Lines broken by the Markdown source are one paragraph in the document.
        const QString text = QString::fromUtf8(file.readAll()).replace(QRegularExpression("\\s*\\n\\s*"), " ");
        ProgramUnderTest t;   // both tables, the program's own texts too
        QStringList wrong;
        for (int i = 0; i < TEXT_COUNT; ++i) {
            const QString& other = language == LANG_ENGLISH ? gTextChinese[i] : gTextEnglish[i];
            const QString& own = language == LANG_ENGLISH ? gTextEnglish[i] : gTextChinese[i];
            // Texts that read the same in both, or are put together with values, are not quoted whole.
            if (other.isEmpty() || own.isEmpty() || other == own || other.contains('%'))
                continue;
            for (const QString& quoted : {'"' + other + '"', QString("“%1”").arg(other)})
                if (text.contains(quoted))
                    wrong << QString("%1 %2 (its text here: %3)").arg(i).arg(quoted, own);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
    }

    void languageToggleSwitchesSkinsAndRestoresEverything() {
        ProgramUnderTest t;
        QString before[TEXT_COUNT];
        for (int i = 0; i < TEXT_COUNT; ++i)
            before[i] = gText[i];
        const auto skins = t.Button(1005)->GetBitmaps();
        QCOMPARE(skins[0], 2129);
        t.dlg->ToggleLanguage();
        QCOMPARE(gLanguage, LANG_CHINESE);
        QCOMPARE(t.Button(1005)->GetBitmaps()[0], 2001);
        QCOMPARE(t.Button(1024)->GetBitmaps()[0], 2116);
        QCOMPARE(gText[24], gTextChinese[24]);
        // Qt's own buttons and file dialogs follow (the l10n package is installed by the scripts).
        const auto cancelText = [] {
            QDialogButtonBox box(QDialogButtonBox::Cancel);
            return box.button(QDialogButtonBox::Cancel)->text();
        };
        QCOMPARE(cancelText(), QString::fromUtf8("取消"));
        t.dlg->ToggleLanguage();
        QCOMPARE(gLanguage, LANG_ENGLISH);
        QCOMPARE(cancelText(), QString("Cancel"));
        QCOMPARE(t.Button(1005)->GetBitmaps(), skins);
        for (int i = 0; i < TEXT_COUNT; ++i)
            QCOMPARE(gText[i], before[i]);
        QVERIFY(!gText[170].isEmpty());   // the program's own texts survive the switch
    }

    // The desktop's locale chooses the start-up language: every Chinese locale gives Chinese,
    // everything else English.
    void languageOfLocale_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<int>("language");
        for (const char* zh : {"zh_CN", "zh_TW", "zh_HK", "zh_SG", "zh_Hant_MO"})
            QTest::newRow(zh) << zh << int(LANG_CHINESE);
        // ug_CN: a language of China that is not Chinese.
        for (const char* other : {"en_US", "en_GB", "de_DE", "ja_JP", "ug_CN", "C"})
            QTest::newRow(other) << other << int(LANG_ENGLISH);
    }
    void languageOfLocale() {
        QFETCH(QString, locale);
        QFETCH(int, language);
        QCOMPARE(LanguageOfLocale(QLocale(locale)), language);
    }

    // --lang overrides the locale; anything else on the command line is a usage error.
    void startOptions_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("help");
        QTest::newRow("nothing") << QStringList{"qm3"} << int(LANG_SYSTEM) << false << false;
        QTest::newRow("--lang en") << QStringList{"qm3", "--lang", "en"} << int(LANG_ENGLISH) << false << false;
        QTest::newRow("--lang=zh") << QStringList{"qm3", "--lang=zh"} << int(LANG_CHINESE) << false << false;
        QTest::newRow("--lang fr") << QStringList{"qm3", "--lang", "fr"} << int(LANG_SYSTEM) << true << false;
        QTest::newRow("--lang zh_CN") << QStringList{"qm3", "--lang", "zh_CN"} << int(LANG_SYSTEM) << true << false;
        QTest::newRow("--lang without value") << QStringList{"qm3", "--lang"} << int(LANG_SYSTEM) << true << false;
        QTest::newRow("unknown option") << QStringList{"qm3", "--colour"} << int(LANG_SYSTEM) << true << false;
        QTest::newRow("stray argument") << QStringList{"qm3", "zh"} << int(LANG_SYSTEM) << true << false;
        QTest::newRow("--help") << QStringList{"qm3", "--help"} << int(LANG_SYSTEM) << false << true;
        QTest::newRow("--version") << QStringList{"qm3", "--version"} << int(LANG_SYSTEM) << false << true;
        // Read before QApplication exists, so its own options are still there: passed over.
        QTest::newRow("Qt's options") << QStringList{"qm3",      "-platform", "offscreen", "--style=fusion",
                                                     "-reverse", "--lang",    "zh"}
                                      << int(LANG_CHINESE) << false << false;
    }
    void startOptions() {
        QFETCH(QStringList, arguments);
        QFETCH(int, language);
        QFETCH(bool, error);
        QFETCH(bool, help);
        const StartOptions o = ParseStartOptions(arguments);
        QCOMPARE(o.nLanguage, language);
        QCOMPARE(!o.strError.isEmpty(), error);
        QCOMPARE(o.bHelp, help);
        if (help)
            QVERIFY(o.strHelp.contains(arguments.contains("--version") ? "qm3 1.0\n" : "--lang <en|zh>"));
    }

    // Every function button, P1..P10 and BYPASS says what it does in the window's language,
    // from the start and after each switch.
    void toolTipsFollowTheLanguage_data() {
        QTest::addColumn<int>("language");
        QTest::newRow("english at start") << int(LANG_ENGLISH);
        QTest::newRow("chinese at start") << int(LANG_CHINESE);
    }
    void toolTipsFollowTheLanguage() {
        QFETCH(int, language);
        ProgramUnderTest t(language);
        QCOMPARE(gLanguage, language);
        QCOMPARE(t.Button(1005)->GetBitmaps()[0], language == LANG_ENGLISH ? 2129 : 2001);
        const QList<int> ids = ButtonsWithToolTips();
        auto tips = [&] {
            QStringList out;
            for (int id : ids)
                out << t.Button(id)->toolTip();
            return out;
        };
        auto expectLanguage = [&](const QStringList& shown, int nLanguage) {
            for (qsizetype i = 0; i < ids.size(); ++i) {
                const QString& tip = shown[i];
                QVERIFY2(!tip.isEmpty() && !tip.contains('%'), qPrintable(QString::number(ids[i])));
                QVERIFY2(HasChinese(tip) == (nLanguage == LANG_CHINESE), qPrintable(tip));
            }
            for (int n = 1; n <= PROGRAM_BUTTON_COUNT; ++n)
                QVERIFY(t.Button(IDC_BTN_P1 + n - 1)->toolTip().endsWith(QString::number(n)));
        };
        const QStringList first = tips();
        expectLanguage(first, language);
        if (language == LANG_ENGLISH)
            QCOMPARE(t.Button(1006)->toolTip(), QString("Connect or disconnect, as CONNECTION"));

        t.dlg->ToggleLanguage();
        expectLanguage(tips(), gLanguage);
        QVERIFY(gLanguage != language);
        t.dlg->ToggleLanguage();
        QCOMPARE(tips(), first);
    }

    // The context menu offers the other language, named in that language; button 1176 stays
    // hidden.
    void contextMenuSwitchesTheLanguage() {
        ProgramUnderTest t;
        t.dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(t.dlg.get()));
        QVERIFY(!ChooseFromContextMenu(t.dlg.get(), "English"));
        QCOMPARE(gLanguage, LANG_ENGLISH);
        QVERIFY(ChooseFromContextMenu(t.dlg.get(), QString::fromUtf8("中文")));
        QCOMPARE(gLanguage, LANG_CHINESE);
        QCOMPARE(gText[24], QString::fromUtf8("连接"));
        QCOMPARE(t.Button(1005)->GetBitmaps()[0], 2001);
        QVERIFY(HasChinese(t.Button(1007)->toolTip()));
        QVERIFY(ChooseFromContextMenu(t.dlg.get(), "English"));
        QCOMPARE(gLanguage, LANG_ENGLISH);
        QCOMPARE(t.Button(1005)->GetBitmaps()[0], 2129);
        QVERIFY(t.Button(1176)->isHidden());
    }

    void enterAndEscapeNeverCloseTheWindow() {
        ProgramUnderTest t;
        t.dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(t.dlg.get()));
        for (int key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(t.dlg.get(), static_cast<Qt::Key>(key));
            QVERIFY(t.dlg->isVisible());
        }
        t.Edit(1168)->setFocus();
        QTest::keyClick(t.Edit(1168), Qt::Key_Escape);
        QVERIFY(t.dlg->isVisible());
    }

    // A focused button: Space presses it, Enter never does and only takes the focus home.
    void keysOnAFocusedButton_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("presses");
        const struct {
            const char* name;
            int id;
        } buttons[] = {{"connection", 1005}, {"CH1 AFC BYPASS", 1024}, {"CH2 AEQ BYPASS", 1029}};
        for (const auto& b : buttons) {
            QTest::addRow("%s Return", b.name) << b.id << int(Qt::Key_Return) << false;
            QTest::addRow("%s keypad Enter", b.name) << b.id << int(Qt::Key_Enter) << false;
            QTest::addRow("%s Space", b.name) << b.id << int(Qt::Key_Space) << true;
        }
    }
    void keysOnAFocusedButton() {
        QFETCH(int, id);
        QFETCH(int, key);
        QFETCH(bool, presses);
        ProgramUnderTest t;
        int nChosen = 0;
        InstallCountingChooser(t, nChosen);
        if (id != 1005) {   // connected, the connection button would close the link instead
            t.Online();
            t.Type(1168, "3");   // levels above 0, so that BYPASS has something to do
            t.Type(1038, "2");
        }
        QVERIFY(ShowActive(t));
        CXPButton* button = t.Button(id);
        const bool wasOn = button->GetOnState();
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(button->hasFocus());
        Press(t, static_cast<Qt::Key>(key));
        QVERIFY(!button->isDown());   // no delayed click on its way either
        QCoreApplication::processEvents();
        const int nPressed = id == 1005 ? nChosen : int(button->GetOnState() != wasOn);
        QCOMPARE(nPressed, presses ? 1 : 0);
        // The window's focus child: the chooser's dialog may have left the window inactive.
        QCOMPARE(t.dlg->focusWidget(), presses ? static_cast<QWidget*>(button) : t.dlg.get());
    }

    // After a mouse click (and the dialog it opened) no key repeats the click.
    void clickThenKeyDoesNotRepeatIt_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("key");
        for (const int id : {1005, 1024})
            for (const int key : {int(Qt::Key_Return), int(Qt::Key_Space)})
                QTest::addRow("%d %s", id, key == Qt::Key_Space ? "Space" : "Return") << id << key;
    }
    void clickThenKeyDoesNotRepeatIt() {
        QFETCH(int, id);
        QFETCH(int, key);
        ProgramUnderTest t;
        int nChosen = 0;
        InstallCountingChooser(t, nChosen);
        if (id != 1005) {
            t.Online();
            t.Type(1168, "3");
        }
        QVERIFY(ShowActive(t));
        CXPButton* button = t.Button(id);
        const bool wasOn = button->GetOnState();
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(ShowActive(t));   // back from the chooser's dialog
        const auto nPressed = [&] { return id == 1005 ? nChosen : int(button->GetOnState() != wasOn); };
        QCOMPARE(nPressed(), 1);
        QVERIFY(!qobject_cast<CXPButton*>(QApplication::focusWidget()));
        Press(t, static_cast<Qt::Key>(key));
        QCoreApplication::processEvents();
        QCOMPARE(nPressed(), 1);
    }

    void tabReachesEveryVisibleControl() {
        ProgramUnderTest t;
        t.Online();
        QVERIFY(ShowActive(t));
        t.dlg->setFocus();
        QSet<QString> reached;
        for (int i = 0; i < 70; ++i) {   // twice round
            Press(t, Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            if (focus != t.dlg.get())
                reached.insert(focus->objectName());
        }
        QSet<QString> expected;
        for (int id = 1005; id <= 1011; ++id)
            expected.insert(QString::number(id));
        for (int id = 1014; id <= 1029; ++id)   // P1..P10 and the six BYPASS buttons
            expected.insert(QString::number(id));
        for (const auto& channel : kBlockControlIds)
            for (const BlockControlIds& block : channel)
                expected.insert(QString::number(block.edit));
        QCOMPARE(reached, expected);   // and nothing hidden: 1012, 1013, 1176, the spins
    }

    // Typed text: digits, one point and a leading minus; the field's rounding and limits decide;
    // anything else is refused as it is typed or pasted; no number keeps the value, Escape restores it and sends
    // nothing, Enter and Escape hand the focus back to the window.
    void typedLevelField_data() {
        QTest::addColumn<int>("edit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("sent");   // level in the channel write, -1: nothing sent
        const int enter = Qt::Key_Return, escape = Qt::Key_Escape;
        QTest::newRow("AFC letters") << 1168 << "abc" << enter << "3" << -1;
        QTest::newRow("AFC emptied") << 1168 << "" << enter << "3" << -1;
        QTest::newRow("AFC 12 limited") << 1168 << "12" << enter << "5" << 5;
        QTest::newRow("ANR 12") << 1030 << "12" << enter << "12" << 12;
        QTest::newRow("ANR 999 limited") << 1030 << "999" << enter << "15" << 15;
        QTest::newRow("ANR -1 limited") << 1030 << "-1" << enter << "0" << 0;
        QTest::newRow("ANR 7.5 rounds") << 1030 << "7.5" << enter << "8" << 8;
        QTest::newRow("AEQ 4.5 rounds") << 1036 << "4.5" << enter << "5" << 5;
        QTest::newRow("AFC 4.4 rounds") << 1168 << "4.4" << enter << "4" << 4;
        QTest::newRow("ANR second point refused") << 1030 << "1.2.5" << enter << "1" << 1;
        QTest::newRow("ANR Arabic-Indic digits refused") << 1030 << QString::fromUtf8("١٢") << enter << "3" << -1;
        QTest::newRow("ANR pasted 7.5") << 1030 << "paste:7.5" << enter << "8" << 8;
        QTest::newRow("ANR pasted text refused") << 1030 << "paste:12 dB" << enter << "3" << -1;
        QTest::newRow("ANR keypad Enter") << 1030 << "7" << int(Qt::Key_Enter) << "7" << 7;
        QTest::newRow("ANR Escape after typing") << 1030 << "9" << escape << "3" << -1;
        QTest::newRow("AEQ Escape after emptying") << 1036 << "" << escape << "3" << -1;
    }
    void typedLevelField() {
        QFETCH(int, edit);
        QFETCH(QString, typed);
        QFETCH(int, key);
        QFETCH(QString, shown);
        QFETCH(int, sent);
        ProgramUnderTest t;
        t.Online();
        QVERIFY(ShowActive(t));
        const EBlock block = edit == 1168 ? BLOCK_AFC : edit == 1030 ? BLOCK_ANR : BLOCK_AEQ;
        const auto level = [&t, block] {
            const CAudioInData& c = t.app->m_pAudioData->GetChannel(0);
            return int(block == BLOCK_AFC ? c.GetAfc() : block == BLOCK_ANR ? c.GetAnr() : c.GetAeq());
        };
        t.Type(edit, "3");
        QCOMPARE(level(), 3);
        NextWrite(*t.app);

        CNumEdit* field = t.Edit(edit);
        QSignalSpy committed(field, &CNumEdit::valueCommitted);
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        field->selectAll();
        if (typed.isEmpty()) {
            QTest::keyClick(field, Qt::Key_Backspace);
        } else if (typed.startsWith("paste:")) {
            QApplication::clipboard()->setText(typed.mid(6));
            field->paste();
        } else {
            // Key by key with its text, as an input method delivers other scripts' digits.
            for (const QChar c : typed) {
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                QApplication::sendEvent(field, &press);
            }
        }
        Press(t, static_cast<Qt::Key>(key));

        QCOMPARE(field->text(), shown);
        // Enter and Escape leave the focus in the field: the next Tab goes on from there.
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(committed.count(), sent < 0 ? 0 : 1);
        QCOMPARE(level(), sent < 0 ? 3 : sent);
        const QVector<int> write = NextWrite(*t.app);
        const int word = block == BLOCK_AFC ? 1 : block == BLOCK_AEQ ? 2 : 3;   // AFC, AEQ, ANR
        QCOMPARE(write.size() > 1 ? write[word] : -1, sent);
    }

    void startStateAndHelp() {
        ProgramUnderTest t;
        QCOMPARE(t.dlg->windowTitle(), QString("Version:RZ-SV1.02"));
        QCOMPARE(t.Label(1000)->text(), QString("P00"));
        QCOMPARE(t.Label(1004)->text(), QString("192.168.1.1"));
        QVERIFY(t.Button(1024)->GetOnState());
        QVERIFY(t.Button(1176)->isHidden());
        QVERIFY(t.Button(1012)->isHidden());
        QCOMPARE(gSysIpAddress[3], uint16_t(254));
        QCOMPARE(gSysBaudRate[0], uint16_t(3));
        QCOMPARE(t.dlg->HelpPath(LANG_ENGLISH), QDir::currentPath() + "/RZ-HelpENS-V1.00.pdf");
        QCOMPARE(t.dlg->HelpPath(LANG_CHINESE), QDir::currentPath() + "/RZ-HelpCHS-V1.00.pdf");
        QCOMPARE(t.dlg->HelpFolderList().first(), QDir::currentPath());
    }

    void helpLooksInTheWorkingDirThenTheInstalledDocsThenBesideTheProgram() {
        // Where an installed program finds its documents, whatever its prefix.
        QCOMPARE(CQM3Dlg::HelpFolders("/home/u/rooms", "/usr/bin"),
                 (QStringList{"/home/u/rooms", "/usr/share/qm3", "/usr/bin"}));
        QCOMPARE(CQM3Dlg::HelpFolders("/opt/q/bin", "/opt/q/bin/"), (QStringList{"/opt/q/bin", "/opt/q/share/qm3"}));

        QTemporaryDir root;
        const QString cwd = root.filePath("cwd"), docs = root.filePath("share/qm3"), exe = root.filePath("bin");
        for (const QString& d : {cwd, docs, exe})
            QVERIFY(QDir().mkpath(d));
        const auto put = [](const QString& path) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        };
        put(docs + "/RZ-HelpENS-V1.00.pdf");
        put(exe + "/RZ-HelpENS-V1.00.pdf");
        put(cwd + "/RZ-HelpCHS-V1.00.pdf");
        put(exe + "/RZ-HelpCHS-V1.00.pdf");
        QVERIFY(QDir().mkpath(cwd + "/RZ-HelpENS-V1.00.pdf"));   // a folder of that name is no document

        struct Case {
            int language;
            QString opened;
        };
        for (const Case& c : {Case{LANG_ENGLISH, docs + "/RZ-HelpENS-V1.00.pdf"},
                              Case{LANG_CHINESE, cwd + "/RZ-HelpCHS-V1.00.pdf"}}) {
            ProgramUnderTest t(c.language);
            t.dlg->SetHelpFolders(CQM3Dlg::HelpFolders(cwd, exe));
            t.Button(1007)->click();
            QCOMPARE(t.prompts.openedDocuments, QStringList{c.opened});
            QVERIFY(t.messages.isEmpty());
        }
    }

    // The Help button and F1 open the document of the window's language; a missing document
    // names the folders searched, one no viewer opens is named in full for the user to open.
    void helpMessages_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("present");
        QTest::addColumn<bool>("viewer");
        QTest::addColumn<bool>("f1");
        QTest::addColumn<QString>("message");   // %d: the docs folder, %e: the empty folder
        const QString missingEn = "Not Find Help File\n\nRZ-HelpENS-V1.00.pdf was looked for in:\n%e\n%d";
        const QString missingZh = "找不到帮助文件\n\n在以下文件夹中查找了 RZ-HelpCHS-V1.00.pdf：\n%e\n%d";
        QTest::newRow("opened") << int(LANG_ENGLISH) << true << true << false << QString();
        QTest::newRow("opened by F1") << int(LANG_CHINESE) << true << true << true << QString();
        QTest::newRow("missing") << int(LANG_ENGLISH) << false << true << false << missingEn;
        QTest::newRow("missing, zh, F1") << int(LANG_CHINESE) << false << true << true << missingZh;
        QTest::newRow("no viewer") << int(LANG_ENGLISH) << true << false << false
                                   << "No program that shows PDF documents is set up on this computer, so the help "
                                      "cannot be opened. Open it with any PDF viewer:\n%d/RZ-HelpENS-V1.00.pdf";
        QTest::newRow("no viewer, zh, F1") << int(LANG_CHINESE) << true << false << true
                                           << "本机没有设置可显示PDF文档的程序，无法打开帮助。请用任意PDF阅读程序打开："
                                              "\n%d/RZ-HelpCHS-V1.00.pdf";
    }
    void helpMessages() {
        QFETCH(int, language);
        QFETCH(bool, present);
        QFETCH(bool, viewer);
        QFETCH(bool, f1);
        QFETCH(QString, message);
        QTemporaryDir root;
        const QString empty = root.filePath("empty"), docs = root.filePath("docs");
        QVERIFY(QDir().mkpath(empty) && QDir().mkpath(docs));
        const QString doc = docs + (language == LANG_ENGLISH ? "/RZ-HelpENS-V1.00.pdf" : "/RZ-HelpCHS-V1.00.pdf");
        if (present) {
            QFile f(doc);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        ProgramUnderTest t(language);
        t.dlg->SetHelpFolders({empty, docs});
        t.prompts.openDocumentWorks = viewer;
        if (f1) {
            QVERIFY(ShowActive(t));
            Press(t, Qt::Key_F1);
        } else {
            t.Button(1007)->click();
        }
        QCOMPARE(t.prompts.openedDocuments, present ? QStringList{doc} : QStringList{});
        QCOMPARE(t.messages.join("|"), QString(message).replace("%d", docs).replace("%e", empty));
    }

    // What a first start drew for its first frame (the background, the skins) is kept, and the
    // next start shows those copies instead of drawing (also under the meters, which it paints
    // over the background); a start with another identity (another build, other fonts) draws.
    void keptPicturesStandInForTheFirstFrame() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        KeptBackground kept{dir.path(), QByteArrayLiteral("test build")};
        const auto start = [&kept](const std::function<void(ProgramUnderTest&)>& check) {
            ClearSkinCache();
            PrepareBackground(gLanguage, 1.0, kept);
            ProgramUnderTest t;
            QSignalSpy firstFrame(t.dlg.get(), &CQM3Dlg::firstFrameShown);
            t.dlg->show();
            QVERIFY(firstFrame.wait(5000));
            check(t);
            KeepBackground();
            DropPreparedBackground();
        };
        start([](ProgramUnderTest&) {});   // the first start keeps what it drew
        // Opaque red for the background, opaque blue for every skin: whatever shows them came
        // from the files.
        const auto paint = [&dir](const QString& pattern, bool bEntries, const char* pixel) {
            const QStringList files = QDir(dir.path()).entryList({pattern}, QDir::Files);
            QCOMPARE(files.size(), 1);
            QFile file(dir.filePath(files.first()));
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray bytes = file.readAll();
            qsizetype at = bytes.indexOf('\n') + 1;
            while (at < bytes.size()) {
                qsizetype end = bytes.size();
                if (bEntries) {
                    qint32 fields[6];
                    std::memcpy(fields, bytes.constData() + at, sizeof fields);
                    at += qsizetype(sizeof fields);
                    end = at + qsizetype(fields[4]) * fields[5] * 4;
                }
                for (; at + 3 < end; at += 4)
                    std::memcpy(bytes.data() + at, pixel, 4);
            }
            QVERIFY(file.seek(0));
            QCOMPARE(file.write(bytes), bytes.size());
        };
        paint(QStringLiteral("background-*"), false, "\x00\x00\xff\xff");
        paint(QStringLiteral("skins-*"), true, "\xff\x00\x00\xff");
        const auto count = [](ProgramUnderTest& t, QRgb colour, const QRect& within) {
            const QImage shown =
                t.dlg->screen()->grabWindow(t.dlg->winId()).toImage().convertToFormat(QImage::Format_RGB32);
            int n = 0;
            for (int y = within.top(); y <= within.bottom(); ++y)
                for (int x = within.left(); x <= within.right(); ++x)
                    n += shown.pixel(x, y) == colour ? 1 : 0;
            return n;
        };
        start([&count](ProgramUnderTest& t) {
            QVERIFY(count(t, qRgb(255, 0, 0), t.dlg->rect()) > 100000);
            // Not the connection button: it has the first focus, drawn over its skin.
            QVERIFY(count(t, qRgb(0, 0, 255), t.Button(IDC_BTN_HELP)->geometry()) > 1000);
            // Right of the ratio text, and between the bar's segments: the background.
            QWidget* pRatio = t.Ratio(IDC_RATIO_CH1);
            const QRect place(pRatio->mapTo(t.dlg.get(), QPoint(0, 0)), pRatio->size());
            QCOMPARE(count(t, qRgb(255, 0, 0), place.adjusted(place.width() / 2, 0, 0, 0)),
                     place.width() / 2 * place.height());
        });
        kept.program = QByteArrayLiteral("test build, other fonts");
        start([&count](ProgramUnderTest& t) {
            QCOMPARE(count(t, qRgb(255, 0, 0), t.dlg->rect()), 0);
            QCOMPARE(count(t, qRgb(0, 0, 255), t.dlg->rect()), 0);
        });
    }

    // The window shows the menu's icon (not the panel's artwork) from its first frame on; without
    // an installed "qm3" in the icon theme, the same drawing built into the program.
    void windowIconIsTheProgramIcon() {
        const QStringList saved = QIcon::themeSearchPaths();
        const QStringList savedFallback = QIcon::fallbackSearchPaths();
        QIcon::setThemeSearchPaths({});
        QIcon::setFallbackSearchPaths({});
        const QImage drawn = ProgramIcon().pixmap(48, 48).toImage();
        ProgramUnderTest t;
        QSignalSpy firstFrame(t.dlg.get(), &CQM3Dlg::firstFrameShown);
        t.dlg->show();
        const bool wasShown = firstFrame.wait(5000);
        const QImage shown = t.dlg->windowIcon().pixmap(48, 48).toImage();
        QIcon::setThemeSearchPaths(saved);
        QIcon::setFallbackSearchPaths(savedFallback);
        QVERIFY(wasShown);
        QCOMPARE(drawn.size(), QSize(48, 48));
        QVERIFY(qAlpha(drawn.pixel(24, 24)) > 0);   // drawn, not an empty square
        QCOMPARE(shown, drawn);
    }

    // The icon is drawn, and the icon theme looked up, once the first frame is shown: none
    // before, a theme's "qm3" then rather than the built-in drawing.
    void themeIconReplacesTheDrawingAfterTheFirstFrame() {
        QTemporaryDir themes;
        QVERIFY(themes.isValid());
        const QString dir = themes.filePath(QStringLiteral("qm3test/48x48/apps"));
        QVERIFY(QDir().mkpath(dir));
        QFile index(themes.filePath(QStringLiteral("qm3test/index.theme")));
        QVERIFY(index.open(QIODevice::WriteOnly));
        index.write("[Icon Theme]\nName=qm3test\nDirectories=48x48/apps\n\n[48x48/apps]\nSize=48\nType=Fixed\n");
        index.close();
        QImage themed(48, 48, QImage::Format_ARGB32);
        themed.fill(QColor(1, 200, 3));
        QVERIFY(themed.save(dir + QStringLiteral("/qm3.png")));
        const QStringList savedPaths = QIcon::themeSearchPaths();
        const QString savedName = QIcon::themeName();
        QIcon::setThemeSearchPaths({themes.path()});
        QIcon::setThemeName(QStringLiteral("qm3test"));

        ProgramUnderTest t;
        const QImage before = t.dlg->windowIcon().pixmap(48, 48).toImage();
        QSignalSpy shown(t.dlg.get(), &CQM3Dlg::firstFrameShown);
        t.dlg->show();
        const bool wasShown = shown.wait(5000);
        const QImage after = t.dlg->windowIcon().pixmap(48, 48).toImage();
        QIcon::setThemeSearchPaths(savedPaths);
        QIcon::setThemeName(savedName);
        QVERIFY(wasShown);
        QVERIFY(before.isNull());
        QCOMPARE(after.convertToFormat(QImage::Format_ARGB32).pixelColor(24, 24), QColor(1, 200, 3));
    }

    // F1 in a dialog over the main window (a modal one blocks the window's own shortcut) opens
    // the help once; in an unrelated window it does nothing.
    void f1InDialogs() {
        ProgramUnderTest t;
        QTemporaryDir docs;
        QFile doc(docs.filePath("RZ-HelpENS-V1.00.pdf"));
        QVERIFY(doc.open(QIODevice::WriteOnly));
        t.dlg->SetHelpFolders({docs.path()});
        QVERIFY(ShowActive(t));
        for (const bool owned : {true, false}) {
            t.prompts.openedDocuments.clear();
            QDialog other;
            QDialog dialog(owned ? t.dlg.get() : &other);
            QLineEdit* field = new QLineEdit(&dialog);
            QTimer::singleShot(0, &dialog, [&] {
                field->setFocus();
                QTest::keyClick(field, Qt::Key_F1);
                dialog.reject();
            });
            dialog.exec();
            QCOMPARE(t.prompts.openedDocuments, owned ? QStringList{doc.fileName()} : QStringList{});
        }
    }

    // What the desktop registered for PDF, as xdg-mime reads it: defaults, added and removed
    // associations and the cache, a program counting only when its desktop file is there.
    void registeredViewer_data() {
        QTest::addColumn<QStringList>("files");   // "path:content", under the temporary home
        QTest::addColumn<bool>("found");
        const QString pdf = "application/pdf";
        const QString evince = "data/applications/evince.desktop:[Desktop Entry]\n";
        QTest::newRow("nothing") << QStringList{} << false;
        QTest::newRow("cache") << QStringList{evince, "data/applications/mimeinfo.cache:[MIME Cache]\n" + pdf +
                                                          "=evince.desktop;\n"}
                               << true;
        QTest::newRow("cache, other type") << QStringList{evince,
                                                          "data/applications/mimeinfo.cache:[MIME Cache]\n"
                                                          "image/png=evince.desktop;\n"}
                                           << false;
        QTest::newRow("cache, desktop file gone")
            << QStringList{"data/applications/mimeinfo.cache:[MIME Cache]\n" + pdf + "=evince.desktop;\n"} << false;
        QTest::newRow("default in user config")
            << QStringList{evince, "config/mimeapps.list:[Default Applications]\n" + pdf + "=evince.desktop\n"} << true;
        QTest::newRow("added, in a subfolder")
            << QStringList{"data/applications/kde4/okular.desktop:[Desktop Entry]\n",
                           "config/mimeapps.list:[Added Associations]\n" + pdf + "=kde4-okular.desktop;\n"}
            << true;
        QTest::newRow("removed by the user")
            << QStringList{evince, "config/mimeapps.list:[Removed Associations]\n" + pdf + "=evince.desktop;\n",
                           "data/applications/mimeinfo.cache:[MIME Cache]\n" + pdf + "=evince.desktop;\n"}
            << false;
    }
    void registeredViewer() {
        QFETCH(QStringList, files);
        QFETCH(bool, found);
        QTemporaryDir home;
        for (const QString& entry : files) {
            const qsizetype colon = entry.indexOf(':');
            const QString path = home.filePath(entry.left(colon));
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(entry.mid(colon + 1).toUtf8());
        }
        const QStringList vars{"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS",
                               "XDG_CURRENT_DESKTOP"};
        QMap<QString, QByteArray> saved;
        for (const QString& v : vars)
            saved[v] = qgetenv(qPrintable(v));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath("config")));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(home.filePath("etc")));
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("data")));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(home.filePath("usr")));
        qunsetenv("XDG_CURRENT_DESKTOP");
        const bool result = HasRegisteredViewer("application/pdf");
        for (const QString& v : vars)
            saved[v].isNull() ? qunsetenv(qPrintable(v)) : qputenv(qPrintable(v), saved[v]);
        QCOMPARE(result, found);
    }

    void searchIndicatorDisablesThePanelWhileItCounts() {
        ProgramUnderTest t;
        CIndicatorDlg* ind = t.dlg->Indicator();
        QVERIFY(ind->isHidden());
        QVERIFY(t.dlg->Panel()->isEnabled());
        ind->ShowSearch();
        ind->SetCountdownLength(10000);
        ind->SetNotifyMode(85);
        QVERIFY(!t.dlg->Panel()->isEnabled());
        QVERIFY(!t.Button(1005)->isEnabled());
        for (int i = 0; i < 100; ++i)
            ind->OnTick();
        QVERIFY(ind->isVisible());
        QCOMPARE(ind->GetTick(), 100);
        ind->OnTick();   // the 101st tick ends it
        QVERIFY(ind->isHidden());
        QVERIFY(t.dlg->Panel()->isEnabled());
        QCOMPARE(gUDPDeviceSearchEnd, uint16_t(10));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
