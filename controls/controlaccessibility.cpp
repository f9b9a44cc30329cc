/*
 * Describes the program's own painted controls to screen readers and other assistive technology
 * through Qt's accessibility framework. Install registers Factory, which Qt asks for an interface
 * to an object and which picks the adapter class by the control's type. The adapters keep no copy
 * of a control's state: value, text and flags are read from the widget whenever they are asked
 * for. News travels the other way through ValueChanged, CheckedChanged and DescriptionChanged,
 * which post an event for a widget and do nothing while no assistive technology is active.
 */
#include "controls/controlaccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <functional>

#include "controls/meterbar.h"
#include "controls/metertext.h"
#include "controls/numedit.h"
#include "controls/signallamp.h"
#include "controls/xpbutton.h"

namespace {

// A skinned button: its caption is painted, so its name is what the window set.
// QAccessibleWidget is already the action interface: press (and toggle) click the button.
class CXPButtonAccessible : public QAccessibleWidget
{
public:
    explicit CXPButtonAccessible(CXPButton* pButton) : QAccessibleWidget(pButton, QAccessible::Button) {}

    // The cast holds because the constructor takes nothing but a CXPButton.
    CXPButton* Button() const { return static_cast<CXPButton*>(widget()); }

    QAccessible::Role role() const override
    {
        // Only the CheckBox kind is announced as a check box. Any other toggle stays a button in
        // its role and shows that it can be switched through the checkable flag in state().
        return Button()->AccessibleToggle() == CXPButton::EToggle::CheckBox ? QAccessible::CheckBox
                                                                            : QAccessible::Button;
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (Button()->AccessibleToggle() != CXPButton::EToggle::None) {
            s.checkable = true;
            s.checked = Button()->GetOnState();
        }
        // Kept apart from checked: a toggle that is on but not held down reads as checked, not as
        // pressed.
        s.pressed = Button()->isDown();
        return s;
    }
    QStringList actionNames() const override
    {
        if (!widget()->isEnabled())
            return {};
        // A toggle names its toggle action first and still offers press; doAction treats the two
        // alike.
        return Button()->AccessibleToggle() == CXPButton::EToggle::None ? QStringList{pressAction()}
                                                                        : QStringList{toggleAction(), pressAction()};
    }
    void doAction(const QString& actionName) override
    {
        // Checks for a disabled button again, since a client can ask for an action without reading
        // actionNames() first or after the button has changed.
        if (widget()->isEnabled() && (actionName == pressAction() || actionName == toggleAction()))
            Button()->click();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// A level field: a spin box of its own, whose value is the level it shows and commits.
class CNumEditAccessible : public QAccessibleWidget, public QAccessibleValueInterface, public QAccessibleTextInterface
{
public:
    explicit CNumEditAccessible(CNumEdit* pEdit) : QAccessibleWidget(pEdit, QAccessible::SpinBox) {}

    CNumEdit* Edit() const { return static_cast<CNumEdit*>(widget()); }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = !Edit()->isReadOnly();
        // An override text makes the field read-only to the client even when the edit itself can
        // be typed in; editable follows isReadOnly() alone.
        s.readOnly = Edit()->isReadOnly() || Edit()->HasOverrideText();
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return Edit()->text();
        return QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The casts to the exact base are needed: with several base classes each interface lies at
        // its own address, and a void pointer cannot be adjusted afterwards.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The value: what the field commits, within its range.
    QVariant currentValue() const override { return Edit()->Pos(); }
    void setCurrentValue(const QVariant& value) override
    {
        // The number is handed over as text through CommitTyped(), not stored directly. A value
        // that is not a number arrives as 0, which is what toInt() gives for it.
        if (widget()->isEnabled() && !Edit()->isReadOnly())
            Edit()->CommitTyped(QString::number(value.toInt()));
    }
    QVariant maximumValue() const override { return Edit()->GetMax(); }
    QVariant minimumValue() const override { return Edit()->GetMin(); }
    QVariant minimumStepSize() const override { return 1; }

    // The text, as the line edit holds it: what was typed is read back while typing.
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        // A line edit has one selection at most, so any index but 0 gives the empty range 0, 0.
        // With "20" selected in "120" the result is 1 and 3, the end being exclusive.
        if (selectionIndex != 0 || !Edit()->hasSelectedText())
            return;
        *startOffset = Edit()->selectionStart();
        *endOffset = *startOffset + static_cast<int>(Edit()->selectedText().size());
    }
    int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
    // Replaces the present selection, as there is no second one to add.
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int) override { Edit()->deselect(); }
    void setSelection(int, int startOffset, int endOffset) override
    {
        // The interface passes an end offset, QLineEdit wants a length: 1 to 3 becomes start 1,
        // length 2.
        Edit()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return Edit()->cursorPosition(); }
    void setCursorPosition(int position) override { Edit()->setCursorPosition(position); }
    QString text(int startOffset, int endOffset) const override
    {
        return Edit()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(Edit()->text().size()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint& point) const override
    {
        // The point comes in screen coordinates and has to be mapped into the field first.
        return Edit()->cursorPositionAt(Edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return QString();
    }
};

// A meter, lamp or ratio: a read-only indicator with a value in a range.
class CIndicatorAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    struct SRange {
        // Called for each query, so the indicator reports the present value; nMax is fixed when
        // the interface is made.
        std::function<int()> value;
        int nMax = 0;
        std::function<QString()> shown; // what a sighted user reads; empty: the number
    };
    CIndicatorAccessible(QWidget* pWidget, SRange range)
        : QAccessibleWidget(pWidget, QAccessible::ProgressBar), m_Range(std::move(range))
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }
    QString text(QAccessible::Text t) const override
    {
        // Testing shown first matters: calling an empty std::function throws.
        if (t == QAccessible::Value)
            return m_Range.shown ? m_Range.shown() : QString::number(m_Range.value());
        return QAccessibleWidget::text(t);
    }
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QVariant currentValue() const override { return m_Range.value(); }
    void setCurrentValue(const QVariant&) override {} // measured, not set
    QVariant maximumValue() const override { return m_Range.nMax; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    SRange m_Range;
};

// "41%" -> 41; anything else 0.
int PercentOf(const QString& text)
{
    bool ok = false;
    // Works on a copy because remove() changes the string in place. "41 %" gives 41; "41.5%" is
    // not an integer and gives 0.
    const int n = QString(text).remove(QLatin1Char('%')).trimmed().toInt(&ok);
    return ok ? n : 0;
}

// Qt takes over the interface returned. The class name it passes is ignored in favour of
// qobject_cast, which also accepts subclasses. nullptr leaves the object to Qt's other factories,
// so ordinary widgets keep their standard interface.
QAccessibleInterface* Factory(const QString&, QObject* pObject)
{
    if (auto* pButton = qobject_cast<CXPButton*>(pObject))
        return new CXPButtonAccessible(pButton);
    if (auto* pEdit = qobject_cast<CNumEdit*>(pObject))
        return new CNumEditAccessible(pEdit);
    // The captured pointer stays valid because Qt drops an object's interface when the object is
    // destroyed. The segment count is read once, here.
    if (auto* pBar = qobject_cast<CMeterBar*>(pObject))
        return new CIndicatorAccessible(pBar, {[pBar] { return pBar->GetLit(); }, pBar->SegmentCount(), {}});
    if (auto* pLamp = qobject_cast<CSignalLamp*>(pObject)) {
        const auto level = [pLamp] {
            const int n = pLamp->GetLevel();
            // A level outside 0 to SEGMENTS is reported as 0, which keeps the value within the
            // range announced to the client.
            return n >= 0 && n <= CSignalLamp::SEGMENTS ? n : 0;
        };
        return new CIndicatorAccessible(pLamp, {level, CSignalLamp::SEGMENTS, {}});
    }
    // The number and the text are given separately: for "41%" the value is 41, while a text that
    // is no percentage has the value 0 and is still read out as shown.
    if (auto* pText = qobject_cast<CMeterText*>(pObject))
        return new CIndicatorAccessible(
            pText, {[pText] { return PercentOf(pText->Text()); }, 100, [pText] { return pText->Text(); }});
    return nullptr;
}

} // namespace

namespace ControlAccessibility {

void Install()
{
    // A static local is initialised once, so calling Install() again does not register the factory
    // a second time.
    static const bool bInstalled = [] {
        QAccessible::installFactory(Factory);
        return true;
    }();
    static_cast<void>(bInstalled);
}

void ValueChanged(QWidget* pWidget)
{
    // Returns before an interface is created, which keeps frequent value changes cheap when nobody
    // is listening.
    if (!QAccessible::isActive())
        return;
    // A widget without a value interface, such as a skinned button, ends quietly at the test
    // below.
    QAccessibleInterface* pInterface = QAccessible::queryAccessibleInterface(pWidget);
    QAccessibleValueInterface* pValue = pInterface ? pInterface->valueInterface() : nullptr;
    if (!pValue)
        return;
    // The event carries the value read at this moment, so the control must have taken its new
    // value before calling.
    QAccessibleValueChangeEvent event(pWidget, pValue->currentValue());
    QAccessible::updateAccessibility(&event);
}

void CheckedChanged(QWidget* pWidget)
{
    if (!QAccessible::isActive())
        return;
    QAccessible::State changed;
    // Marks which flag has changed, not its new value; the client reads that from state(), so this
    // is right for switching on and off alike.
    changed.checked = true;
    QAccessibleStateChangeEvent event(pWidget, changed);
    QAccessible::updateAccessibility(&event);
}

void DescriptionChanged(QWidget* pWidget)
{
    if (!QAccessible::isActive())
        return;
    // Carries no text: the client asks the interface for the description, which must be in place
    // by then.
    QAccessibleEvent event(pWidget, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
}

} // namespace ControlAccessibility
