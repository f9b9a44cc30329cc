#pragma once
// System → Device firmware upgrade: the image chosen with Browse, written by the shared upgrade
// engine when the user starts. The main window's link is closed first (there is one send queue),
// and a status line says how the upgrade ended. While an upgrade runs the dialog closes (Escape,
// the close box, Close) only once the user has agreed to abandon it; a processor left in its
// loader without an image is said plainly, with what to do next.

#include <QDialog>

#include "app/firmwareupgrade.h"

class CGradientProgressCtrl;
class CQM3App;
class QLabel;
class QLineEdit;
class QPushButton;

class CSysDeviceVersionUpdateDlg : public QDialog {
    Q_OBJECT

public:
    using EPhase = CFirmwareUpgrade::EPhase;

    CSysDeviceVersionUpdateDlg(CQM3App& app, QWidget* pMainWnd);
    ~CSysDeviceVersionUpdateDlg() override;

    void OnBrowse();
    void OnUsbUpdate();
    // Tests drive the engine's timers themselves and count ticks instead of waiting on the clock.
    void OnTimer(int nTimerId) { m_Upgrade.OnTimer(nTimerId); }
    void SetManualTicks(bool bManual) { m_Upgrade.SetManualTicks(bManual); }
    bool IsTimerRunning(int nTimerId) const { return m_Upgrade.IsTimerRunning(nTimerId); }

    EPhase GetPhase() const { return m_Upgrade.GetPhase(); }
    bool IsQueueBuilding() const { return m_Upgrade.IsQueueBuilding(); }
    int GetTotalSteps() const { return m_Upgrade.GetTotalSteps(); }
    QString GetStatus() const;
    // Closed by abandoning a running upgrade; bAfterJump: the processor had been restarted into
    // its loader by then.
    bool WasAbandoned() const { return m_bAbandoned; }
    bool WasAbandonedAfterJump() const { return m_bAbandonedAfterJump; }

    // Escape, the close box and Close: asks first while an upgrade runs.
    void reject() override;

protected:
    void changeEvent(QEvent* pEvent) override;

private:
    void OnPhaseChanged(EPhase ePhase);
    void OnProgress(int nPos, int nMax);
    void OnEnded(CFirmwareUpgrade::EEnd eEnd, const QString& strReason);
    void SetStatus(int nText, const QString& strArg1 = QString(), const QString& strArg2 = QString());
    // A second line under the status, kept while the status changes: what to do next.
    void SetHint(int nText);
    void ShowStatus();
    void ApplyTexts();

    QWidget* m_pMainWnd;
    CFirmwareUpgrade m_Upgrade;

    int m_nStatusText = -1;
    QString m_strStatusArg1;
    QString m_strStatusArg2;
    int m_nHintText = -1;
    bool m_bAbandoned = false;
    bool m_bAbandonedAfterJump = false;

    QLineEdit* m_pPath = nullptr;
    QPushButton* m_pBrowse = nullptr;
    CGradientProgressCtrl* m_pProgress = nullptr;
    QPushButton* m_pStart = nullptr;
    QPushButton* m_pClose = nullptr;
    QLabel* m_pStatus = nullptr;
};

// System → Device firmware upgrade: runs the dialog modally over the main window, and says over
// it what became of an upgrade the user abandoned by closing the dialog.
void RunDeviceVersionUpdateDialog(QWidget* pMainWnd);
