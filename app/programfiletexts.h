#pragma once
// What the windows say about a file the user chose that could not be read or written, and the
// file-system form of a path the user chose.

#include <QString>
#include <string>

#include "programs/programfiles.h"
#include "programs/userfile.h"

// Empty for Ok. A program file that cannot be created, opened or written: "PC File Write Error"
// (the system's own text, for either direction), then the path and why; a short file names the
// file and says nothing changed.
// Damaged: what is wrong and where (ProgramDamageText), and that nothing was sent.
QString ProgramFileErrorText(ProgramFiles::Result eResult, const QString& strPath,
                             const UserFile::SProblem& problem = {}, const ProgramFiles::SDamage& damage = {});

// What is wrong with a program file, in the user's language: "program 7 ch2.aeq holds 9, more
// than 5 (byte 40)". Field names stay as qm3ctl's keys spell them.
QString ProgramDamageText(const ProgramFiles::SDamage& damage);

// "PATH is a named pipe (FIFO), not a file; it was not opened." in the user's language.
QString NotAFileText(const QString& strPath, UserFile::EKind eKind);
// Why a file was refused, in the user's language ("permission denied", "a folder", ...); the
// system's own words for a reason without a text of ours, empty when there is none.
QString FileProblemText(const UserFile::SProblem& problem);

// The path as the file system spells it (the user's locale decides non-ASCII names).
std::string LocalPath(const QString& strPath);
QString DisplayPath(const std::string& path);
