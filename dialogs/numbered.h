#pragma once
// Every control of a dialog carries its control number as its object name ("5005"), so tests
// and tools find it by that number.

#include <QString>

template <class T>
T* Numbered(T* w, int id) {
    w->setObjectName(QString::number(id));
    return w;
}
