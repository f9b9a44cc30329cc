#pragma once
// What a screen reader hears of the custom-painted controls. Qt's own interfaces know nothing of
// what these controls paint: a skinned button's caption is in its picture, a level field is a
// line edit holding a number within a range, a meter is a row of coloured boxes. The interfaces
// here give each its role, its value with the range, and its on/off state; the names come from
// the window that knows what each control stands for (setAccessibleName, in the window's
// language).
//
// A skinned button is a push button, or a check box when its "on" state is a setting of its own
// (SetToggle): BYPASS is switched on and off, its box drawn empty or green.

#include <QString>

class QObject;
class QWidget;

namespace ControlAccessibility {

// Installs the interface factory once per process; every custom control calls it when made.
void Install();

// Tells assistive technology that a control's value, state or name changed. Cheap while no
// assistive technology listens.
void ValueChanged(QWidget* pWidget);
void CheckedChanged(QWidget* pWidget);
void DescriptionChanged(QWidget* pWidget);

} // namespace ControlAccessibility
