// For looking at the upgrade dialog (screenshots), not a test: opens it over the main window in
// the language asked for. With --run it upgrades the simulated processor in this process with a
// 64 KiB image, so the progress bar and the status line can be seen at work; --unplug pulls the
// device out after 1.5 s and --silent makes it stop answering, to see how an abandoned upgrade
// is told.
//   show_firmware_dialog [--zh] [--run [--unplug | --silent]]

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include "app/qm3app.h"
#include "resources/texts.h"
#include "app/uiseam.h"
#include "dialogs/firmware/sysdeviceversionupdatedlg.h"
#include "resources/controlids.h"
#include "sim/fakehid/fakehidcontrol.h"
#include "window/qm3dlg.h"
#include "window/skins.h"

namespace {
class CFixedFile : public CUserPrompts {
public:
    explicit CFixedFile(QString path) : m_strPath(std::move(path)) {}
    void ShowMessage(QObject*, const QString&, const QString&) override {}
    QString GetOpenFileName(QObject*, const QString&, const QString&) override { return m_strPath; }
    QString GetSaveFileName(QObject*, const QString&, const QString&, const QString&) override { return {}; }

private:
    QString m_strPath;
};
}  // namespace

int main(int argc, char* argv[]) {
    QApplication qapp(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    InstallSkinProvider();
    CQM3App app(args.contains("--zh") ? LANG_CHINESE : LANG_ENGLISH);
    CQM3Dlg dlg(app);
    dlg.show();

    QTemporaryDir dir;
    std::unique_ptr<CFixedFile> prompts;
    if (args.contains("--run")) {
        FakeHid::SetLoaderDelay(100);
        FakeHid::Attach(std::make_shared<CSimProcessor>(1, 1));
        const QString path = dir.filePath("qm3-firmware.bin");
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(64 * 1024, '\x5A'));
        f.close();
        prompts = std::make_unique<CFixedFile>(path);
        Ui::SetPrompts(prompts.get());
    }
    QTimer::singleShot(0, &dlg, [&] {
        CSysDeviceVersionUpdateDlg upd(app, &dlg);
        if (prompts) {
            QTimer::singleShot(0, &upd, [&upd] {
                upd.findChild<QPushButton*>(QString::number(IDC_UPD_BROWSE))->click();
                upd.findChild<QPushButton*>(QString::number(IDC_UPD_START))->click();
            });
        }
        if (args.contains("--unplug"))
            QTimer::singleShot(1500, &upd, [] { FakeHid::SetPlugged(false); });
        if (args.contains("--silent")) {
            QTimer::singleShot(1500, &upd, [] {
                CSimFaults silent;
                silent.nDropEvery = 1;
                FakeHid::SetFaults(silent);
            });
        }
        upd.exec();
        qapp.quit();
    });
    return qapp.exec();
}
