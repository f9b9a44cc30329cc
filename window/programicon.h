#pragma once
// The window's icon: the installed theme's "qm3" (the one the desktop entry and the menu show),
// else the same drawing built into the program, so a program run from its build looks the same.

#include <QIcon>

QIcon ProgramIcon();
