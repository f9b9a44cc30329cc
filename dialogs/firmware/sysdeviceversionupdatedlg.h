#pragma once
// Writes a new firmware image into the processor over USB, on the application's second CUSBHid
// in upgrade mode. A jump frame restarts the device into its loader; three seconds later (a
// timer, the window stays live) the device is opened again and the image goes out in 2048-byte
// blocks paced by a 40 ms timer, each block's head and end frame waiting for the loader's reply.
// The queue is built on a worker meanwhile. The main window's link is closed first (there is one
// send queue), and a status line says how the upgrade ended.

#include <QDialog>
#include <QTimer>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

class CAudioData;
class CCommand;
class CGradientProgressCtrl;
class CQM3App;
class CUSBHid;
class QLabel;
class QLineEdit;
class QPushButton;

constexpr int TIMER_UPDATE_SEND = 1;
constexpr int TIMER_UPDATE_JUMP = 2;
constexpr int TIMER_UPDATE_WAIT = 3;   // the loader's start-up wait, one shot
constexpr int TIMER_UPDATE_SEND_MS = 40;
constexpr int TIMER_UPDATE_JUMP_MS = 200;
constexpr int UPDATE_LOADER_WAIT_MS = 3000;

class CSysDeviceVersionUpdateDlg : public QDialog {
    Q_OBJECT

public:
    enum class EPhase { Idle, Jump, LoaderWait, Transfer, Done, Abandoned };

    CSysDeviceVersionUpdateDlg(CQM3App& app, QWidget* pMainWnd);
    ~CSysDeviceVersionUpdateDlg() override;

    void OnBrowse();
    void OnUsbUpdate();
    void OnTimer(int nTimerId);
    // Tests drive OnTimer themselves and count ticks instead of waiting on the clock.
    void SetManualTicks(bool bManual) { m_bManualTicks = bManual; }
    bool IsTimerRunning(int nTimerId) const;

    EPhase GetPhase() const { return m_ePhase; }
    bool IsQueueBuilding() const { return m_AddQueueThread.joinable(); }
    int GetTotalSteps() const { return m_nTotalSteps.load(); }
    QString GetStatus() const;

signals:
    void phaseChanged(CSysDeviceVersionUpdateDlg::EPhase ePhase);

protected:
    void changeEvent(QEvent* pEvent) override;

private:
    int OpenUpdateHid();
    void CloseUpdateHid();
    void SendUpdateStep();
    void OnJumpTick();
    void OnLoaderWaitOver();
    void OnQueueBuilt();
    void StartTransfer();
    void ThreadProcAddSendQueue();
    // Ends a running attempt: timers stopped, the worker joined.
    void StopAttempt();
    void JoinWorker();
    void Finish(EPhase ePhase, int nText, const QString& strArg = QString());
    void SetPhase(EPhase ePhase);
    void SetProgress(int nStep);
    void SetStatus(int nText, const QString& strArg1 = QString(), const QString& strArg2 = QString());
    void StartTimer(int nTimerId);
    void StopTimer(int nTimerId);
    void ApplyTexts();

    CQM3App& m_App;
    QWidget* m_pMainWnd;
    CAudioData* m_pAudioData;
    CCommand* m_pCommand;
    CUSBHid* m_pHid;
    int m_bHidOpen = 0;
    std::vector<uint8_t> m_Image;   // the chosen file, at most UPDATE_IMAGE_MAX bytes
    std::atomic<int> m_nTotalSteps{0};
    int m_nJumpTicks = 0;
    std::thread m_AddQueueThread;
    std::atomic<int> m_bAddSendQueueIsRun{0};
    bool m_bWaitOver = false;
    bool m_bStarted = false;   // an attempt was made: its frames are discarded at the end
    EPhase m_ePhase = EPhase::Idle;

    std::array<QTimer, 3> m_Timers;   // send, jump, wait
    std::array<bool, 3> m_bArmed{};
    bool m_bManualTicks = false;

    int m_nStatusText = -1;
    QString m_strStatusArg1;
    QString m_strStatusArg2;

    QLineEdit* m_pPath = nullptr;
    QPushButton* m_pBrowse = nullptr;
    CGradientProgressCtrl* m_pProgress = nullptr;
    QPushButton* m_pStart = nullptr;
    QLabel* m_pStatus = nullptr;
};

// System → Device firmware upgrade: runs the dialog modally over the main window.
void RunDeviceVersionUpdateDialog(QWidget* pMainWnd);
