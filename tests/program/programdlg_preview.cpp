// Shows the program dialog with sample program names, for looking at it (screenshots in both
// languages and at any QT_SCALE_FACTOR). Not a test; nothing is sent anywhere.
//   programdlg_preview [zh] [locks=N] [edit=ROW] [select=ROW] [connected] [store=ROW]
// store=ROW stores that row at once and shows the dialog waiting for the answer (which never
// comes: no link is open).

#include <QApplication>
#include <QTimer>

#include <cstring>

#include "app/processstate.h"
#include "app/qm3app.h"
#include "controls/listctrlex.h"
#include "dialogs/program/sysprogramdlg.h"
#include "protocol/fixedtext.h"
#include "resources/texts.h"
#include "window/messageboxprompts.h"
#include "window/qm3dlg.h"
#include "window/skins.h"

int main(int argc, char* argv[]) {
    QApplication qapp(argc, argv);
    QApplication::setApplicationDisplayName("QM3");
    int language = LANG_ENGLISH;
    int locks = 0;
    int editRow = -1;
    int selectRow = -1;
    bool connected = false;
    int storeRow = -1;
    for (const QString& arg : QCoreApplication::arguments().mid(1)) {
        if (arg == "zh")
            language = LANG_CHINESE;
        else if (arg.startsWith("locks="))
            locks = arg.mid(6).toInt();
        else if (arg.startsWith("select="))
            selectRow = arg.mid(7).toInt();
        else if (arg.startsWith("edit="))
            editRow = arg.mid(5).toInt();
        else if (arg == "connected")
            connected = true;
        else if (arg.startsWith("store="))
            storeRow = arg.mid(6).toInt();
    }
    ResetProcessState();
    gConnected = connected ? 1 : 0;
    InstallSkinProvider();
    CMessageBoxPrompts prompts;
    Ui::SetPrompts(&prompts);
    CQM3App app(language);
    CQM3Dlg mainWnd(app);
    const char* names[] = {"Lecture", "Meeting", "ABCDEFGHIJKL", "Stage5", "", "Choir", "", "Room8"};
    for (int p = 1; p <= 8; ++p)
        StoreFixedText(gProgramNames[p], PROGRAM_NAME_SIZE, names[p - 1]);
    gLockRecords[0].m_bySystemItems = static_cast<uint8_t>(locks);

    CSysProgramDlg dlg(app, &mainWnd);
    if (editRow >= 0)
        QTimer::singleShot(300, &dlg, [&dlg, editRow] { dlg.List()->EditCell(editRow, 2); });
    if (selectRow >= 0)
        dlg.List()->selectRow(selectRow);
    if (storeRow >= 0) {
        gConnected = 1;
        mainWnd.Controller().SetManualTicks(true);
        mainWnd.Controller().PretendLinkOpen(LINK_NETWORK);
        dlg.List()->selectRow(storeRow);
        QTimer::singleShot(300, &dlg, [&dlg] { dlg.OnDeviceAction(); });
    }
    dlg.show();
    const int result = qapp.exec();
    Ui::SetPrompts(nullptr);
    return result;
}
