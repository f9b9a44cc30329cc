// For looking at the two dialogs (screenshots), not a test: opens one of them over the main
// window in the language asked for, as if connected or not, with System Lock items if asked.
//   show_system_dialogs system|central [--zh] [--connected] [--locked]

#include <QApplication>
#include <QTimer>

#include <cstdio>

#include "app/qm3app.h"
#include "dialogs/system/syscencmddlg.h"
#include "dialogs/system/syssystemdlg.h"
#include "protocol/tables.h"
#include "resources/texts.h"
#include "window/qm3dlg.h"
#include "window/skins.h"

int main(int argc, char* argv[]) {
    QApplication qapp(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString which = args.value(1);
    if (which != "system" && which != "central") {
        std::fputs("usage: show_system_dialogs system|central [--zh] [--connected] [--locked]\n", stderr);
        return 2;
    }
    InstallSkinProvider();
    CQM3App app(args.contains("--zh") ? LANG_CHINESE : LANG_ENGLISH);
    CQM3Dlg dlg(app);
    dlg.show();
    gConnected = args.contains("--connected") ? 1 : 0;
    if (args.contains("--locked"))
        gLockRecords[0].m_bySystemItems = 0x70;   // items 5..7
    QTimer::singleShot(0, &dlg, [&] {
        if (which == "system")
            RunSystemDialog(&dlg);
        else
            RunCentralCommandDialog(&dlg);
        qapp.quit();
    });
    return qapp.exec();
}
