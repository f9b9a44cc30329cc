#pragma once
// The small grey window that counts down the ten seconds of a network search while the main
// window is disabled.

#include <QDialog>
#include <QPointer>
#include <QTimer>

class CCustomerDrawStatic;
class CGradientProgressCtrl;

class CIndicatorDlg : public QDialog {
    Q_OBJECT

public:
    // pMainWindow hears MsgTypeEnableMainWnd; by default the parent is the main window.
    explicit CIndicatorDlg(QWidget* pParent, QObject* pMainWindow = nullptr);

    void ShowSearch();   // shows it and disables the main window
    void HideSearch();   // clears the countdown, hides it and enables the main window
    void StartCountdown();
    void SetCountdownLength(int nMilliseconds);
    void SetNotifyMode(int nMode);
    // Who hears MsgTypeSearchFinished when a countdown in mode 85 ends (the connect dialog).
    void SetNotifyTarget(QObject* pTarget) { m_pNotifyTarget = pTarget; }

    // One 100 ms tick; tests call it instead of waiting.
    void OnTick();

    int GetTick() const { return m_nTick; }
    int GetLengthMs() const { return m_nLengthMs; }
    bool IsCounting() const { return m_Timer.isActive(); }
    CGradientProgressCtrl* Progress() const { return m_pProgress; }

private:
    QObject* m_pMainWindow;
    QPointer<QObject> m_pNotifyTarget;
    CCustomerDrawStatic* m_pLabel = nullptr;
    CGradientProgressCtrl* m_pProgress = nullptr;
    QTimer m_Timer;
    int m_nTick = 0;
    int m_nLengthMs = 0;
    int m_nNotifyMode = 0;
};
