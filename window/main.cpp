// The control program: one main window over the shared objects of the application.

#include <QApplication>

#include "app/qm3app.h"
#include "app/tracelog.h"
#include "dialogs/connect/connectdlg.h"
#include "dialogs/connect/sysdeviceiddlg.h"
#include "resources/controlids.h"
#include "window/messageboxprompts.h"
#include "window/qm3dlg.h"
#include "window/skins.h"

int main(int argc, char* argv[]) {
    QApplication qapp(argc, argv);
    QApplication::setApplicationName("qm3");
    QApplication::setApplicationDisplayName("QM3");
    InstallTraceLog();
    InstallSkinProvider();
    CMessageBoxPrompts prompts;
    Ui::SetPrompts(&prompts);

    CQM3App app;
    CQM3Dlg dlg(app);
    dlg.SetConnectChooser(RunConnectDialog);
    dlg.SetDialogRunner(IDC_BTN_DEVICE_ID, RunDeviceIdDialog);
    dlg.show();
    const int result = qapp.exec();
    Ui::SetPrompts(nullptr);
    return result;
}
