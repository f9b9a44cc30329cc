#pragma once
// Writes a new firmware image into the processor over USB, on the application's second CUSBHid
// in upgrade mode; the firmware dialog and qm3ctl both drive it. A jump frame restarts the
// device into its loader; three seconds later (a timer, the event loop stays live) the device is
// opened again and the image goes out in 2048-byte blocks paced by a 40 ms timer, each block's
// head and end frame waiting for the loader's reply, with one resend budget for the whole upgrade.
// The queue is built on a worker meanwhile. No widgets: what happened is told by signals.

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "programs/userfile.h"

class CAudioData;
class CCommand;
class CQM3App;
class CUSBHid;

constexpr int TIMER_UPDATE_SEND = 1;
constexpr int TIMER_UPDATE_JUMP = 2;
constexpr int TIMER_UPDATE_WAIT = 3;   // the loader's start-up wait, one shot
constexpr int TIMER_UPDATE_SEND_MS = 40;
constexpr int TIMER_UPDATE_JUMP_MS = 200;
constexpr int UPDATE_LOADER_WAIT_MS = 3000;

// Reads a firmware file whole. Refused: anything but a regular file (before it is opened), a
// file that cannot be opened or read completely, one over UPDATE_IMAGE_MAX bytes (checked
// before it is read). pProblem, when given, says why.
enum class EImageRead { Ok, Unreadable, TooLarge, NotAFile };
EImageRead ReadFirmwareImage(const QString& strPath, std::vector<uint8_t>* pImage,
                             UserFile::SProblem* pProblem = nullptr);

class CFirmwareUpgrade : public QObject {
    Q_OBJECT

public:
    enum class EPhase { Idle, Jump, LoaderWait, Transfer, Done, Abandoned };
    // How an attempt ended: the device did not open (nothing was sent), the image was delivered,
    // the loader stopped answering after the resends, the device went away or did not come back.
    enum class EEnd { NotStarted, Done, NoAnswer, Abandoned };

    explicit CFirmwareUpgrade(CQM3App& app, QObject* pParent = nullptr);
    ~CFirmwareUpgrade() override;

    // The image the next Start sends (at most UPDATE_IMAGE_MAX bytes; larger ones are not kept).
    bool SetImage(std::vector<uint8_t> image);
    bool HasImage() const { return !m_Image.empty(); }

    // Starts an attempt from the jump; a running one ends first. Ends with ended(NotStarted) at
    // once when the USB device does not open.
    void Start();
    // Stops a running attempt where it is (timers, worker); the device stays as it is.
    void Stop() { StopAttempt(); }
    // The user gives a running attempt up: it stops at once, the frames it left are discarded and
    // the device is closed. Nothing is emitted but the phase: the caller says what became of it.
    void Abandon();
    // The jump of the last attempt went out: the processor has left its firmware for its loader.
    bool HasWrittenJump() const { return m_bJumpWritten; }
    void OnTimer(int nTimerId);
    // Tests drive OnTimer themselves and count ticks instead of waiting on the clock.
    void SetManualTicks(bool bManual) { m_bManualTicks = bManual; }
    bool IsTimerRunning(int nTimerId) const;

    EPhase GetPhase() const { return m_ePhase; }
    // An attempt is on its way (jump, loader wait or transfer): a second one must not start,
    // since its START would reach the loader.
    bool IsRunning() const {
        return m_ePhase == EPhase::Jump || m_ePhase == EPhase::LoaderWait || m_ePhase == EPhase::Transfer;
    }
    bool IsQueueBuilding() const { return m_AddQueueThread.joinable(); }
    int GetTotalSteps() const { return m_nTotalSteps.load(); }

signals:
    void phaseChanged(CFirmwareUpgrade::EPhase ePhase);
    // nPos of nMax: the block being sent (0 before the first, nMax after END). nMax is 0 until
    // the queue is built.
    void progressChanged(int nPos, int nMax);
    // strReason: why the device did not open or went away (current language), else empty.
    void ended(CFirmwareUpgrade::EEnd eEnd, const QString& strReason);
    // The loader answered the jump: the processor was in its loader already (an earlier attempt
    // was not finished), and the image goes to it from there.
    void foundInLoader();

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
    void Finish(EPhase ePhase, EEnd eEnd, const QString& strReason = QString());
    void SetPhase(EPhase ePhase);
    void SetProgress(int nStep);
    void StartTimer(int nTimerId);
    void StopTimer(int nTimerId);

    CAudioData* m_pAudioData;
    CCommand* m_pCommand;
    CUSBHid* m_pHid;
    int m_bHidOpen = 0;
    std::vector<uint8_t> m_Image;
    std::atomic<int> m_nTotalSteps{0};
    int m_nJumpTicks = 0;
    std::thread m_AddQueueThread;
    std::atomic<int> m_bAddSendQueueIsRun{0};
    bool m_bWaitOver = false;
    bool m_bStarted = false;   // an attempt was made: its frames are discarded at the end
    bool m_bJumpWritten = false;
    EPhase m_ePhase = EPhase::Idle;

    std::array<QTimer, 3> m_Timers;   // send, jump, wait
    std::array<bool, 3> m_bArmed{};
    bool m_bManualTicks = false;
};
