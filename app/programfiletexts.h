#pragma once
// What the windows say about a PC program file that could not be read or written, and the
// file-system form of a path the user chose.

#include <QString>
#include <string>

#include "programs/programfiles.h"

// Empty for Ok. A file that cannot be created, opened or written: "PC File Write Error" (the
// system's own text, for either direction); a short file names the file and says nothing changed.
QString ProgramFileErrorText(ProgramFiles::Result eResult, const QString& strPath);

// The path as the file system spells it (the user's locale decides non-ASCII names).
std::string LocalPath(const QString& strPath);
QString DisplayPath(const std::string& path);
