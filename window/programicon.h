#pragma once
// The window's icon: the installed theme's "qm3" (the one the desktop entry and the menu show),
// else the same drawing built into the program, so a program run from its build looks the same.

#include <QIcon>

QIcon ProgramIcon();

// The built-in drawing alone, drawn once per run. For a window under construction: looking through
// the icon theme (its index files run to thousands of lines) would delay its first frame.
QIcon BuiltInProgramIcon();
