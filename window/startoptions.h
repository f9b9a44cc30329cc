#pragma once
// The program's command line: `--lang en|zh` picks the language of the user interface instead
// of the desktop's locale; `--connect LINK` starts connecting at once; `--help` describes them.

#include <QString>
#include <QStringList>

#include "app/connecttarget.h"
#include "app/qm3app.h"

struct StartOptions {
    int nLanguage = LANG_SYSTEM;   // or LANG_ENGLISH, LANG_CHINESE as asked for
    ConnectTarget connect;         // nLinkType LINK_NONE: wait for the user
    bool bHelp = false;            // print strHelp and end
    QString strHelp;
    QString strError;              // not empty: a usage error, to be printed; ends with EXIT_USAGE
};

// Exit status of a usage error.
inline constexpr int EXIT_USAGE = 2;

// arguments: as QCoreApplication::arguments() gives them, the program's name first.
StartOptions ParseStartOptions(const QStringList& arguments);
