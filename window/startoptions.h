#pragma once
// The program's command line: `--lang en|zh` picks the language of the user interface instead
// of the desktop's locale; `--connect LINK` starts connecting at once; `--help` describes them.
// Read from argv before the application object exists, so that usage works without a display.

#include <QString>
#include <QStringList>

#include "app/connecttarget.h"
#include "app/qm3app.h"

struct StartOptions {
    int nLanguage = LANG_SYSTEM;   // or LANG_ENGLISH, LANG_CHINESE as asked for
    ConnectTarget connect;         // nLinkType LINK_NONE: wait for the user
    bool bHelp = false;            // print strHelp (the usage or the version) and end
    QString strHelp;
    QString strError;   // not empty: a usage error, to be printed; ends with EXIT_USAGE
};

// Exit status of a usage error.
inline constexpr int EXIT_USAGE = 2;
// No display to show the window on (none set, or it cannot be reached).
inline constexpr int EXIT_NO_DISPLAY = 3;

// arguments: argv as text, the program's name first; QApplication's own options are passed over.
StartOptions ParseStartOptions(const QStringList& arguments);
