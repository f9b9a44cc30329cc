// The firmware upgrade with the real dialog, its timers and worker, and the simulated loader in
// the same process:
//   1. a 256 KiB image: wall time of the transfer (loader open to END written) against its tick
//      floor of 34 ticks of 40 ms per 2 KiB block;
//   2. the 10 MiB queue built by BuildUpdateQueue on a worker thread;
//   3. the window during the 3 s loader wait with a 10 MiB image (the worker building its queue
//      meanwhile): the longest delay of a 10 ms timer's events.
// Prints one line per figure.

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "app/qm3app.h"
#include "app/uiseam.h"
#include "dialogs/firmware/sysdeviceversionupdatedlg.h"
#include "protocol/updatequeue.h"
#include "resources/controlids.h"
#include "sim/fakehid/fakehidcontrol.h"
#include "window/qm3dlg.h"
#include "window/skins.h"

namespace {

using EPhase = CSysDeviceVersionUpdateDlg::EPhase;

class CFixedFile : public CUserPrompts {
public:
    QString strPath;
    void ShowMessage(QObject*, const QString& strText, const QString&) override {
        std::printf("message: %s\n", qPrintable(strText));
    }
    QString GetOpenFileName(QObject*, const QString&, const QString&) override { return strPath; }
    QString GetSaveFileName(QObject*, const QString&, const QString&, const QString&) override { return {}; }
};

QString WriteImage(const QTemporaryDir& dir, qint64 nSize) {
    const QString path = dir.filePath(QString("fw-%1.bin").arg(nSize));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    QByteArray b(static_cast<int>(nSize), '\0');
    for (qint64 i = 0; i < nSize; ++i)
        b[static_cast<int>(i)] = static_cast<char>((i * 131 + 7) & 0xFF);
    f.write(b);
    return path;
}

void Press(CSysDeviceVersionUpdateDlg& dlg, int id) {
    dlg.findChild<QPushButton*>(QString::number(id))->click();
}

bool RunUntil(const std::function<bool()>& pred, int nMaxMs) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > nMaxMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    InstallSkinProvider();
    FakeHid::SetLoaderDelay(100);
    auto pSim = std::make_shared<CSimProcessor>(1, 1);
    FakeHid::Attach(pSim);
    CQM3App app;
    CQM3Dlg main(app);
    CFixedFile prompts;
    Ui::SetPrompts(&prompts);
    QTemporaryDir dir;
    int rc = 0;

    // 1. 256 KiB against the tick floor.
    {
        prompts.strPath = WriteImage(dir, 256 * 1024);
        CSysDeviceVersionUpdateDlg dlg(app, &main);
        Press(dlg, IDC_UPD_BROWSE);
        Press(dlg, IDC_UPD_START);
        QElapsedTimer t;
        RunUntil([&] { return dlg.GetPhase() == EPhase::Transfer; }, 10000);
        t.start();
        RunUntil([&] { return dlg.GetPhase() == EPhase::Done || dlg.GetPhase() == EPhase::Abandoned; }, 400000);
        const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
        const double floorMs = 128.0 * 34 * TIMER_UPDATE_SEND_MS;
        const bool bDone = dlg.GetPhase() == EPhase::Done;
        RunUntil([&] { return !pSim->InLoader(); }, 2000);
        const bool bIntact = pSim->LoaderImage().size() == 256 * 1024 && pSim->LoaderBlockErrors() == 0;
        std::printf("256 KiB transfer %9.1f ms  floor %7.0f ms  ratio %.4f (target <= 1.05)%s\n", ms, floorMs,
                    ms / floorMs, bDone && bIntact ? "" : "  FAILED");
        if (!bDone || !bIntact)
            rc = 1;
    }

    // 2. The 10 MiB queue on a worker thread.
    {
        std::vector<uint8_t> image(UPDATE_IMAGE_MAX, 0xA5);
        double best = 1e9;
        for (int i = 0; i < 5; ++i) {
            app.m_pCommand->ClearSendData();
            QElapsedTimer t;
            t.start();
            std::thread worker(
                [&] { BuildUpdateQueue(*app.m_pCommand, *app.m_pAudioData, image.data(), image.size()); });
            worker.join();
            best = std::min(best, static_cast<double>(t.nsecsElapsed()) / 1e6);
        }
        std::printf("10 MiB queue built in %.1f ms (best of 5, %d frames; target < 100 ms)\n", best,
                    app.m_pCommand->GetSendDataCount());
        app.m_pCommand->ClearSendData();
    }

    // 3. The window during the loader wait, the 10 MiB queue being built meanwhile.
    {
        prompts.strPath = WriteImage(dir, static_cast<qint64>(UPDATE_IMAGE_MAX));
        CSysDeviceVersionUpdateDlg dlg(app, &main);
        Press(dlg, IDC_UPD_BROWSE);
        Press(dlg, IDC_UPD_START);
        RunUntil([&] { return dlg.GetPhase() == EPhase::LoaderWait; }, 2000);
        QElapsedTimer since;
        since.start();
        qint64 nLast = 0;
        qint64 nWorst = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = since.elapsed();
            nWorst = std::max(nWorst, now - nLast - 10);
            nLast = now;
        });
        probe.start(10);
        RunUntil([&] { return dlg.GetPhase() != EPhase::LoaderWait; }, 10000);
        probe.stop();
        std::printf("loader wait %lld ms: longest event delay %lld ms (target <= 50 ms)\n",
                    static_cast<long long>(since.elapsed()), static_cast<long long>(nWorst));
    }
    return rc;
}
