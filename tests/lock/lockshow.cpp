// Opens one dialog of the lock chain on its own, for looking at it (no processor needed):
//   lockshow DIALOG [input|system] [en|zh]
// DIALOG is its resource number (5500 the lock dialog, 5504, 5512, ...). A test tool only.

#include <QApplication>
#include <cstdio>

#include "app/qm3app.h"
#include "dialogs/lock/syslockchain.h"
#include "dialogs/lock/syslockmaindlg.h"
#include "protocol/tables.h"
#include "resources/controlids.h"
#include "resources/texts.h"

int main(int argc, char* argv[]) {
    QApplication qapp(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fputs("usage: lockshow DIALOG [input|system] [en|zh]\n", stderr);
        return 2;
    }
    const int dialog = args.value(1).toInt();
    const int kind = args.value(2) == "system" ? LOCK_SYSTEM : LOCK_INPUT;
    CQM3App app(args.value(3) == "zh" ? LANG_CHINESE : LANG_ENGLISH);
    // Some items locked, so the item dialogs show both states.
    gLockRecords[0].m_byInputItems = 0x01;
    gLockRecords[0].m_bySystemItems = 0x29;
    CLockContext ctx{app, nullptr, kind};
    std::unique_ptr<QDialog> d;
    if (dialog == IDD_LOCK_MAIN)
        d = std::make_unique<CSysLockMainDlg>(ctx, nullptr);
    else
        d = CreateLockDialog(ctx, LockStep{dialog}, nullptr);
    if (!d) {
        std::fprintf(stderr, "lockshow: %d is no dialog of the lock chain\n", dialog);
        return 2;
    }
    d->show();
    return qapp.exec();
}
