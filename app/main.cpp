// The control program: one main window over the shared objects of the application.

#include <QApplication>

#include "app/qm3app.h"
#include "app/qm3dlg.h"
#include "app/tracelog.h"
#include "dialogs/connectdlg.h"
#include "dialogs/sysdeviceiddlg.h"
#include "resources/artwork.h"

int main(int argc, char* argv[]) {
    QApplication qapp(argc, argv);
    QApplication::setApplicationName("qm3");
    QApplication::setApplicationDisplayName("QM3");
    InstallTraceLog();
    InstallSkinProvider();

    CQM3App app;
    CQM3Dlg dlg(app);
    dlg.SetConnectChooser(RunConnectDialog);
    dlg.SetDialogRunner(1009, RunDeviceIdDialog);
    dlg.show();
    return qapp.exec();
}
