#pragma once
// Typing a level into a numeric field as the user does: select, type, commit with Enter.

#include <QTest>

#include "controls/numedit.h"

inline void TypeInto(CNumEdit* pEdit, const QString& text) {
    pEdit->setFocus();
    pEdit->selectAll();
    QTest::keyClicks(pEdit, text);
    QTest::keyClick(pEdit, Qt::Key_Return);
}
