#pragma once
// A field is named by the label a sighted user reads beside it, not by what it holds (a combo
// box would otherwise be announced as "1" or "NULL"). The label becomes its buddy, so a screen
// reader also finds the "label for" relation. Called again whenever the label's text changes.

#include <QLabel>
#include <QString>
#include <QWidget>

inline QString AccessibleLabelText(QString strText) {
    strText.remove(QLatin1Char('&'));
    strText = strText.trimmed();
    while (strText.endsWith(QLatin1Char(':')) || strText.endsWith(QChar(0xFF1A)))
        strText.chop(1);
    return strText.trimmed();
}

inline void LabelFor(QLabel* pLabel, QWidget* pField) {
    pLabel->setBuddy(pField);
    pField->setAccessibleName(AccessibleLabelText(pLabel->text()));
}
