// Numeric edit and spin: typed text to position per value kind, commit on focus loss and Enter,
// text without a number and Escape keeping the value, the spin acting only with the focus in
// its edit, throttled notifications while held.
#include "controls/numedit.h"
#include "controls/numspin.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// One edit/spin pair set up the way the main window does, plus a second field to take the focus.
struct Pair
{
    // The window owns the other three widgets as their Qt parent, so the raw pointers below die
    // with it and must not be deleted. It has to stay the first member, because members are
    // initialised in declaration order and the others pass window.get() as their parent.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    CNumEdit* edit = new CNumEdit(window.get());
    CNumSpin* spin = new CNumSpin(window.get());
    QLineEdit* other = new QLineEdit(window.get());

    // Showing and activating the window is part of the setup: a widget only gets the keyboard
    // focus inside an active window, and FocusEdit and FocusOther would otherwise wait in vain.
    Pair(int type, int nMin, int nMax)
    {
        // The object names are numbers because valueCommitted carries them as its int argument:
        // the tests expect 1030 from the edit and 1031 from the spin.
        edit->setObjectName(QStringLiteral("1030"));
        spin->setObjectName(QStringLiteral("1031"));
        auto* layout = new QHBoxLayout(window.get());
        layout->addWidget(edit);
        layout->addWidget(spin);
        layout->addWidget(other);
        spin->SetBuddy(edit);
        edit->SetStep(1.0);
        edit->SetType(type);
        spin->SetRange(nMin, nMax);
        edit->SetBkColor(QColor(182, 205, 250));
        // The longest text typed by a test, "99999999", is exactly eight characters; a longer row
        // would be cut off before it is committed.
        edit->setMaxLength(8);
        window->show();
        QApplication::setActiveWindow(window.get());
    }

    // Returns false if the focus has not arrived within two seconds. Callers wrap it in QVERIFY,
    // so a test stops there instead of going on with the focus in the wrong field.
    bool FocusEdit()
    {
        edit->setFocus(Qt::OtherFocusReason);
        return QTest::qWaitFor([this] { return edit->hasFocus(); }, 2000);
    }
    bool FocusOther()
    {
        other->setFocus(Qt::OtherFocusReason);
        return QTest::qWaitFor([this] { return other->hasFocus(); }, 2000);
    }
    // Empties the field by keystroke, not with setText, since only typing counts as a
    // modification. An empty text therefore leaves a field that is blank and still marked as
    // modified, which textWithoutNumberKeepsTheValue relies on.
    void Type(const QString& text)
    {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        if (!text.isEmpty())
            QTest::keyClicks(edit, text);
    }
    // Both points lie in the middle of the width and on the third pixel row from their edge, so
    // they fall in the upper and the lower half whatever height the layout gives the spin.
    QPoint UpArrow() const { return {spin->width() / 2, 2}; }
    QPoint DownArrow() const { return {spin->width() / 2, spin->height() - 3}; }
};

} // namespace

// Qt Test runs the private slots one after another and takes the rows of a test from the slot of
// the same name with _data added, so the two must be renamed together. Each test builds its own
// Pair, so no position or focus carries over.
class NumericTest : public QObject
{
    Q_OBJECT

private slots:
    void commitOnFocusLoss_data();
    void commitOnFocusLoss();
    void spinTakesTypedText_data();
    void spinTakesTypedText();
    void focusLossWithoutTypingIsSilent();
    void textWithoutNumberKeepsTheValue_data();
    void textWithoutNumberKeepsTheValue();
    void escapeRestoresAndTellsNobody();
    void enterCommitsAndOwnerReadEndsIt();
    void setPosShowsTextAndIgnoresOutOfRange();
    void spinActsOnlyWithFocusInEdit();
    void typedThenArrowStepsFromTypedValue();
    void keyboardStepsAndNotifiesEvenAtLimit_data();
    void keyboardStepsAndNotifiesEvenAtLimit();
    void heldArrowNotifiesThrottledAndOnRelease();
    void heldArrowWithoutChangeStaysSilent();
    void overrideTextIsNotAValue();
    void colourBorderAndDisabledLook();
};

// The columns type, nMin and nMax set up the pair, typed is entered, and pos and shown are what
// the spin and the edit hold after the field is left. Committing rounds halves up for all three
// types and brings the result into the range: 7.5 becomes 8 in 0..15, and 7 becomes 5 in 0..5.
void NumericTest::commitOnFocusLoss_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("nMin");
    QTest::addColumn<int>("nMax");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("pos");
    QTest::addColumn<QString>("shown");

    QTest::newRow("ANR above range") << 105 << 0 << 15 << "20" << 15 << "15";
    QTest::newRow("ANR negative") << 105 << 0 << 15 << "-3" << 0 << "0";
    QTest::newRow("ANR half rounds up") << 105 << 0 << 15 << "7.5" << 8 << "8";
    // Without a digit before the point the text still reads as 0.5, which rounds up to 1.
    QTest::newRow("ANR leading point") << 105 << 0 << 15 << ".5" << 1 << "1";
    QTest::newRow("ANR exponent") << 105 << 0 << 15 << "1e1" << 10 << "10";
    QTest::newRow("AEQ half rounds up") << 106 << 0 << 5 << "2.5" << 3 << "3";
    QTest::newRow("AEQ above range") << 106 << 0 << 5 << "7" << 5 << "5";
    QTest::newRow("AEQ negative") << 106 << 0 << 5 << "-2" << 0 << "0";
    QTest::newRow("AFC plain") << 104 << 0 << 5 << "3" << 3 << "3";
    QTest::newRow("AFC 4.5 rounds up") << 104 << 0 << 5 << "4.5" << 5 << "5";
    QTest::newRow("AFC 4.4 rounds down") << 104 << 0 << 5 << "4.4" << 4 << "4";
    // The blank in front is skipped and reading stops at the first character that no longer
    // belongs to the number, leaving 2.
    QTest::newRow("AFC number then text") << 104 << 0 << 5 << " 2abc" << 2 << "2";
    QTest::newRow("AFC huge") << 104 << 0 << 5 << "99999999" << 5 << "5";
    // This is beyond what a double can hold. It must still end at the upper bound, neither refused
    // as text without a number nor wrapped to something low.
    QTest::newRow("AFC huge exponent") << 104 << 0 << 5 << "1e999" << 5 << "5";
    QTest::newRow("AFC below range") << 104 << 0 << 5 << "-1" << 0 << "0";
}

void NumericTest::commitOnFocusLoss()
{
    QFETCH(int, type);
    QFETCH(int, nMin);
    QFETCH(int, nMax);
    QFETCH(QString, typed);
    QFETCH(int, pos);
    QFETCH(QString, shown);

    Pair pair(type, nMin, nMax);
    // The start lies inside the range but off its lower bound, so the rows that expect 0 see a
    // real change. Each row has nMin 0, so the start is 1.
    pair.spin->SetPos(nMin == 0 ? 1 : 0);
    QVERIFY(pair.FocusEdit());
    // Created only now, so that the count starts after the position has been set and the focus has
    // moved in.
    QSignalSpy spy(pair.edit, &CNumEdit::valueCommitted);
    pair.Type(typed);
    QCOMPARE(spy.count(), 0); // typing alone tells nobody
    QVERIFY(pair.FocusOther());
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 1030);
    QCOMPARE(pair.edit->text(), shown);
    // GetPos is not called in this test, so the commit itself must have stored the position and
    // ended the modified state.
    QCOMPARE(pair.spin->Pos(), pos);
    QVERIFY(!pair.spin->IsModified());
}

void NumericTest::spinTakesTypedText_data()
{
    // Reading through the spin while the text is still being typed uses the spin's rounding,
    // and out-of-range text leaves the position as it was.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("pos");
    // The same kind of text gives another result here than on leaving the field: types 104 and 105
    // cut 2.5 down to 2, though they commit 4.5 as 5 and 7.5 as 8. Type 106 rounds up both ways.
    QTest::newRow("AFC 2.5 truncates") << 104 << "2.5" << 2;
    QTest::newRow("ANR 2.5 truncates") << 105 << "2.5" << 2;
    QTest::newRow("AEQ 2.5 rounds") << 106 << "2.5" << 3;
    // A commit would clamp this to 5. A read during typing refuses it, so the position stays at
    // the 1 that the test has set.
    QTest::newRow("AFC out of range keeps") << 104 << "9" << 1;
    QTest::newRow("ANR negative keeps") << 105 << "-1" << 1;
    QTest::newRow("AEQ out of range keeps") << 106 << "6" << 1;
}

void NumericTest::spinTakesTypedText()
{
    QFETCH(int, type);
    QFETCH(QString, typed);
    QFETCH(int, pos);
    Pair pair(type, 0, 5);
    pair.spin->SetPos(1);
    QVERIFY(pair.FocusEdit());
    pair.Type(typed);
    // This has to be checked before GetPos, which is more than a getter: it takes over the typed
    // text and ends the modified state, as the check after it shows.
    QVERIFY(pair.spin->IsModified());
    QCOMPARE(pair.spin->GetPos(), pos);
    QVERIFY(!pair.spin->IsModified());
}

void NumericTest::focusLossWithoutTypingIsSilent()
{
    Pair pair(104, 0, 5);
    pair.spin->SetPos(2);
    // SetPos has already written "2" into the edit at this point. Passing the focus through the
    // field must not mistake that text for input and commit it.
    QSignalSpy editSpy(pair.edit, &CNumEdit::valueCommitted);
    QVERIFY(pair.FocusEdit());
    QVERIFY(pair.FocusOther());
    QCOMPARE(editSpy.count(), 0);
    QCOMPARE(pair.edit->text(), QStringLiteral("2"));
    QVERIFY(!pair.edit->IsModified()); // programmatic text is not typing
}

void NumericTest::textWithoutNumberKeepsTheValue_data()
{
    // An emptied field or stray text is no value: it must not become 0 (which would switch the
    // block off), whether the field is left, Enter is pressed or the spin reads it while typed.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("leave"); // 0 focus loss, 1 Enter, 2 owner reads through the spin first
    QTest::newRow("AFC empty, left") << 104 << "" << 0;
    QTest::newRow("AFC empty, Enter") << 104 << "" << 1;
    QTest::newRow("ANR letters, left") << 105 << "abc" << 0;
    QTest::newRow("ANR sign only, Enter") << 105 << "-" << 1;
    QTest::newRow("AEQ letter, left") << 106 << "x" << 0;
    QTest::newRow("AEQ point only, Enter") << 106 << "." << 1;
    QTest::newRow("AFC blank, spin reads") << 104 << " " << 2;
    QTest::newRow("AEQ empty, spin reads") << 106 << "" << 2;
}

void NumericTest::textWithoutNumberKeepsTheValue()
{
    QFETCH(int, type);
    QFETCH(QString, typed);
    QFETCH(int, leave);
    Pair pair(type, 0, 5);
    pair.spin->SetPos(3);
    QSignalSpy spy(pair.edit, &CNumEdit::valueCommitted);
    QVERIFY(pair.FocusEdit());
    pair.Type(typed);
    QVERIFY(pair.edit->IsModified());
    // The read in the middle of typing must give the stored 3 and not 0. The row then goes on to
    // leave the field like the rows with 0, so the text has to be restored after such a read too.
    if (leave == 2)
        QCOMPARE(pair.spin->GetPos(), 3);
    if (leave == 1)
        QTest::keyClick(pair.edit, Qt::Key_Return);
    else
        QVERIFY(pair.FocusOther());
    // All ways out end alike: nobody is told, the number comes back into the field, and the field
    // no longer counts as modified, so a later focus change has nothing to commit.
    QCOMPARE(spy.count(), 0);
    QCOMPARE(pair.edit->text(), QStringLiteral("3"));
    QCOMPARE(pair.spin->GetPos(), 3);
    QVERIFY(!pair.edit->IsModified());
}

void NumericTest::escapeRestoresAndTellsNobody()
{
    Pair pair(105, 0, 15);
    pair.spin->SetPos(6);
    QSignalSpy spy(pair.edit, &CNumEdit::valueCommitted);
    QVERIFY(pair.FocusEdit());
    pair.Type(QStringLiteral("12"));
    // Built by hand because keyClick would not give back the event, and its accepted flag is what
    // the next check needs.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(pair.edit, &escape);
    QVERIFY(!escape.isAccepted()); // passed on: the window decides what else Escape does
    QCOMPARE(pair.edit->text(), QStringLiteral("6"));
    QVERIFY(!pair.edit->IsModified());
    // The 12 must be forgotten for good. If Escape left the field marked as modified, this focus
    // change would commit.
    QVERIFY(pair.FocusOther());
    QCOMPARE(spy.count(), 0);
    QCOMPARE(pair.spin->GetPos(), 6);

    // Nothing typed: a word shown in place of the number stays.
    pair.edit->SetOverrideText(QStringLiteral("锁定"));
    // The focus went to the other field above, so it has to come back before the key is sent. With
    // nothing typed, Escape must not swap the word for the stored 6.
    QVERIFY(pair.FocusEdit());
    QTest::keyClick(pair.edit, Qt::Key_Escape);
    QCOMPARE(pair.edit->text(), QStringLiteral("锁定"));
}

void NumericTest::enterCommitsAndOwnerReadEndsIt()
{
    // The owner's handler runs inside the commit. Its GetPos must already see the final value, and
    // reading there must not cause a second commit when the focus leaves later.
    Pair pair(105, 0, 15);
    int ownerRead = -1;
    // The owner reads through the spin, as the main window's level handlers do.
    QObject::connect(pair.edit, &CNumEdit::valueCommitted, pair.window.get(),
                     [&](int) { ownerRead = pair.spin->GetPos(); });
    // Enter also says so after the commit, when the owner has already read the new value.
    int readAtReturn = -1;
    // Copies what the owner has read so far. If returnPressed came before valueCommitted,
    // readAtReturn would stay at -1, a value outside the range 0..15.
    QObject::connect(pair.edit, &QLineEdit::returnPressed, pair.window.get(),
                     [&] { readAtReturn = ownerRead; });
    QSignalSpy spy(pair.edit, &CNumEdit::valueCommitted);
    QVERIFY(pair.FocusEdit());
    // The spin alone would cut this text down to 12 for type 105. The owner reads 13, so the
    // commit has rounded the value before it sends the signal.
    pair.Type(QStringLiteral("12.6"));
    QTest::keyClick(pair.edit, Qt::Key_Return);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(ownerRead, 13);
    QCOMPARE(readAtReturn, 13);
    QCOMPARE(pair.edit->text(), QStringLiteral("13"));
    QVERIFY(pair.edit->hasFocus());
    QVERIFY(pair.FocusOther());
    QCOMPARE(spy.count(), 1); // already read: leaving the field adds nothing
}

void NumericTest::setPosShowsTextAndIgnoresOutOfRange()
{
    Pair pair(104, 0, 5);
    QSignalSpy editSpy(pair.edit, &CNumEdit::valueCommitted);
    QSignalSpy spinSpy(pair.spin, &CNumSpin::valueCommitted);
    pair.spin->SetPos(4);
    QCOMPARE(pair.edit->text(), QStringLiteral("4"));
    QCOMPARE(pair.spin->GetPos(), 4);
    // Unlike typed text, which is clamped when committed, a position set by code outside 0..5 is
    // dropped whole: 9 does not become 5 and -1 does not become 0.
    pair.spin->SetPos(9);
    pair.spin->SetPos(-1);
    QCOMPARE(pair.edit->text(), QStringLiteral("4"));
    QCOMPARE(pair.spin->GetPos(), 4);
    // Counts cannot be negative, so a sum of 0 means that both the edit and the spin kept silent.
    QCOMPARE(editSpy.count() + spinSpy.count(), 0);
    // Starting at -1, which is neither bound, shows that GetRange has written both arguments.
    int nMin = -1, nMax = -1;
    pair.spin->GetRange(nMin, nMax);
    QCOMPARE(nMin, 0);
    QCOMPARE(nMax, 5);
    QCOMPARE(pair.spin->GetBuddyType(), 104);
}

void NumericTest::spinActsOnlyWithFocusInEdit()
{
    Pair pair(104, 0, 5);
    pair.spin->SetPos(2);
    QSignalSpy spy(pair.spin, &CNumSpin::valueCommitted);
    QVERIFY(pair.FocusOther());
    // With the focus in the other field, the click must neither step, nor notify, nor pull the
    // focus over.
    QTest::mouseClick(pair.spin, Qt::LeftButton, {}, pair.UpArrow());
    QCOMPARE(pair.edit->text(), QStringLiteral("2"));
    QCOMPARE(pair.spin->GetPos(), 2);
    QCOMPARE(spy.count(), 0);
    QVERIFY(pair.other->hasFocus());

    QVERIFY(pair.FocusEdit());
    QTest::mouseClick(pair.spin, Qt::LeftButton, {}, pair.UpArrow());
    QVERIFY(pair.edit->hasFocus()); // the arrows never take the focus
    QCOMPARE(pair.edit->text(), QStringLiteral("3"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), 1031);
    // The position goes from 3 to 2 and then to 1. Each full click sends one signal, so with the
    // first click up there are three.
    QTest::mouseClick(pair.spin, Qt::LeftButton, {}, pair.DownArrow());
    QTest::mouseClick(pair.spin, Qt::LeftButton, {}, pair.DownArrow());
    QCOMPARE(pair.spin->GetPos(), 1);
    QCOMPARE(spy.count(), 3);
}

void NumericTest::typedThenArrowStepsFromTypedValue()
{
    // No position is set, so the spin starts at the lower bound 0. The arrow has to take over the
    // typed 3 before it steps: stepping from the stored position would give 1 instead of 4.
    Pair pair(104, 0, 5);
    QVERIFY(pair.FocusEdit());
    pair.Type(QStringLiteral("3"));
    QTest::mouseClick(pair.spin, Qt::LeftButton, {}, pair.UpArrow());
    QCOMPARE(pair.edit->text(), QStringLiteral("4"));
    QCOMPARE(pair.spin->GetPos(), 4);
}

void NumericTest::keyboardStepsAndNotifiesEvenAtLimit_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("pos");
    QTest::newRow("up") << 2 << int(Qt::Key_Up) << 3;
    QTest::newRow("down") << 2 << int(Qt::Key_Down) << 1;
    QTest::newRow("up at top stays") << 15 << int(Qt::Key_Up) << 15;
    QTest::newRow("down at bottom stays") << 0 << int(Qt::Key_Down) << 0;
    // A page is ten steps: 9 + 10 = 19 is clamped to 15, and 12 - 10 = 2 in the row below stays
    // inside the range.
    QTest::newRow("page up clamps") << 9 << int(Qt::Key_PageUp) << 15;
    QTest::newRow("page down") << 12 << int(Qt::Key_PageDown) << 2;
}

void NumericTest::keyboardStepsAndNotifiesEvenAtLimit()
{
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, pos);
    Pair pair(105, 0, 15);
    pair.spin->SetPos(start);
    QVERIFY(pair.FocusEdit());
    QSignalSpy spy(pair.spin, &CNumSpin::valueCommitted);
    QTest::keyClick(pair.edit, static_cast<Qt::Key>(key));
    QCOMPARE(pair.spin->GetPos(), pos);
    QCOMPARE(pair.edit->text(), QString::number(pos));
    // One key press sends exactly one signal, even in the rows where the position stays at its
    // limit. A held arrow behaves differently there, see heldArrowWithoutChangeStaysSilent.
    QCOMPARE(spy.count(), 1);
}

void NumericTest::heldArrowNotifiesThrottledAndOnRelease()
{
    Pair pair(105, 0, 15);
    QVERIFY(pair.FocusEdit());
    QSignalSpy spy(pair.spin, &CNumSpin::valueCommitted);

    // The ticks below are called by hand, so the counts follow from the calls and not from elapsed
    // time. The press steps from 0 to 1, the four auto-repeat ticks lead to 5, and a signal goes
    // out only at a notify tick or at the release, if the position has changed since the last one.
    QTest::mousePress(pair.spin, Qt::LeftButton, {}, pair.UpArrow());
    QVERIFY(pair.spin->IsHeld());
    QVERIFY(pair.spin->NotifyTimer()->isActive());
    QCOMPARE(pair.spin->NotifyTimer()->interval(), 400);
    // StoredPos is read instead of GetPos, which would also take over text from the edit.
    QCOMPARE(pair.spin->StoredPos(), 1); // the press steps at once but tells nobody yet
    QCOMPARE(spy.count(), 0);

    pair.spin->AutoRepeatTick();
    pair.spin->NotifyTick(); // 400 ms
    QCOMPARE(spy.count(), 1);
    pair.spin->NotifyTick(); // nothing new
    QCOMPARE(spy.count(), 1);
    pair.spin->AutoRepeatTick();
    pair.spin->AutoRepeatTick();
    pair.spin->NotifyTick(); // 800 ms
    QCOMPARE(spy.count(), 2);
    // This step to 5 comes after the last notify tick, so the release has to report it. Without
    // that third signal the owner would be left at 4.
    pair.spin->AutoRepeatTick();
    QCOMPARE(pair.spin->StoredPos(), 5);
    QTest::mouseRelease(pair.spin, Qt::LeftButton, {}, pair.UpArrow());
    QCOMPARE(spy.count(), 3);
    QVERIFY(!pair.spin->IsHeld());
    // Both timers must stop with the release, or the spin would go on stepping with no button
    // down.
    QVERIFY(!pair.spin->NotifyTimer()->isActive());
    QVERIFY(!pair.spin->AutoRepeatTimer()->isActive());
    QCOMPARE(pair.edit->text(), QStringLiteral("5"));
}

void NumericTest::heldArrowWithoutChangeStaysSilent()
{
    Pair pair(104, 0, 5);
    pair.spin->SetPos(5);
    QVERIFY(pair.FocusEdit());
    QSignalSpy spy(pair.spin, &CNumSpin::valueCommitted);
    // The position is already at its upper bound, so neither the press nor the tick moves it. The
    // release then has no pending change to report.
    QTest::mousePress(pair.spin, Qt::LeftButton, {}, pair.UpArrow());
    pair.spin->AutoRepeatTick();
    pair.spin->NotifyTick();
    QTest::mouseRelease(pair.spin, Qt::LeftButton, {}, pair.UpArrow());
    QCOMPARE(spy.count(), 0);
    QCOMPARE(pair.spin->GetPos(), 5);

    // The real timer drives the auto-repeat too (bounded wait, no fixed sleep).
    pair.spin->SetPos(0);
    // Nothing calls AutoRepeatTick by hand this time. The press alone reaches only 1, so a
    // position of 2 shows that the timer has fired.
    QTest::mousePress(pair.spin, Qt::LeftButton, {}, pair.UpArrow());
    QTRY_VERIFY_WITH_TIMEOUT(pair.spin->StoredPos() >= 2, 3000);
    QTest::mouseRelease(pair.spin, Qt::LeftButton, {}, pair.UpArrow());
    // Only a lower bound is checked, since the number of notifications before the release depends
    // on how long the wait took.
    QVERIFY(spy.count() >= 1);
}

void NumericTest::overrideTextIsNotAValue()
{
    Pair pair(104, 0, 5);
    pair.spin->SetPos(3);
    // The word only covers the number. The position stays 3 behind it, and moving the focus in and
    // out must neither commit the word nor remove it.
    pair.edit->SetOverrideText(QStringLiteral("锁定"));
    QCOMPARE(pair.edit->text(), QStringLiteral("锁定"));
    QSignalSpy spy(pair.edit, &CNumEdit::valueCommitted);
    QVERIFY(pair.FocusEdit());
    QVERIFY(pair.FocusOther());
    QCOMPARE(spy.count(), 0);
    QCOMPARE(pair.spin->GetPos(), 3);
    QCOMPARE(pair.edit->text(), QStringLiteral("锁定"));
    pair.edit->SetOverrideText(QString()); // an empty word shows the number again
    QCOMPARE(pair.edit->text(), QStringLiteral("3"));
    QVERIFY(!pair.edit->HasOverrideText());
    pair.edit->SetOverrideText(QStringLiteral("锁定"));
    pair.spin->SetPos(2); // so does setting the value
    QCOMPARE(pair.edit->text(), QStringLiteral("2"));
    QVERIFY(!pair.edit->HasOverrideText());
}

void NumericTest::colourBorderAndDisabledLook()
{
    Pair pair(104, 0, 5);
    pair.edit->resize(60, 24);
    QImage image(pair.edit->size(), QImage::Format_ARGB32);
    // Magenta is none of the edit's colours, so a pixel that the edit leaves unpainted can be told
    // apart.
    image.fill(Qt::magenta);
    pair.edit->render(&image);
    const int h = image.height();
    QCOMPARE(image.pixelColor(0, h / 2), QColor(0, 0, 0));                 // one-pixel frame
    QCOMPARE(image.pixelColor(1, h / 2), QColor(182, 205, 250));           // background
    QCOMPARE(image.pixelColor(image.width() - 3, 2), QColor(182, 205, 250));

    pair.edit->setEnabled(false);
    image.fill(Qt::magenta);
    pair.edit->render(&image);
    QCOMPARE(image.pixelColor(1, h / 2), QColor(182, 205, 250)); // a locked field keeps its colour
    // Only the text shows that the field is disabled: its colour must differ from black, while the
    // background stays the same.
    QVERIFY(pair.edit->palette().color(QPalette::Disabled, QPalette::Text) != QColor(0, 0, 0));

    // An invalid colour stands for no background at all and makes the edit transparent.
    pair.edit->SetBkColor(QColor());
    QVERIFY(pair.edit->IsTransparent());
    pair.edit->setEnabled(true);
    image.fill(Qt::magenta);
    pair.edit->render(&image);
    QCOMPARE(image.pixelColor(1, h / 2), QColor(Qt::magenta)); // transparent lets the parent through
    // The limit set in Pair's constructor must survive the changes of colour and enabled state.
    QCOMPARE(pair.edit->maxLength(), 8);
}

// The macro supplies main with the application object that the widgets need. The moc include after
// it is required because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(NumericTest)
#include "controls_numeric.moc"
