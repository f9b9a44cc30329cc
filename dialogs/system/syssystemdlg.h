#pragma once
// The device's system settings: the program it loads at power-up, its RS485 baud rate and IP
// address, and the start of its AEQ check. Every change is queued at once as a write; the dialog
// says what it waits for until the processor answers, and stays live meanwhile. Items of the
// System Lock disable their controls. While no device is connected the sending controls are
// disabled and a note says why; the door to the central control generator works offline.

#include <QDialog>

#include <array>
#include <memory>

class CBusyNote;
class CIpAddressEdit;
class CQM3App;
class CSendData;
class QComboBox;
class QLabel;
class QPushButton;

class CSysSystemDlg : public QDialog {
    Q_OBJECT

public:
    // What the dialog was closed for: the caller runs that dialog once this one is gone.
    enum class ENext { None, CentralCommand, FirmwareUpgrade };

    CSysSystemDlg(CQM3App& app, QWidget* pMainWnd);

    ENext GetNext() const { return m_eNext; }

    void OnAeqCheck();
    void OnBaudRateChanged(int nIndex);
    void OnStartupChanged(int nIndex);
    void OnIpOk();
    // What the IP field last refused, as said under it (empty when nothing was).
    QString GetIpRefusal() const { return m_strIpRefusal; }
    // Closing hands what still waits to the main window.
    void done(int nResult) override;

protected:
    void changeEvent(QEvent* pEvent) override;

private:
    // Controls from the process-wide settings and the System Lock (again after a connect,
    // since the connect sequence has just read them from the device).
    void LoadSettings();
    void ApplyTexts();
    void FillStartupList();
    void ApplyEnabled();
    // The note under the controls: not connected, a default address, what the IP field refused.
    void ShowNote();
    void OnIpRefused(int nText, const QString& strWhat);
    // False (and the user told) when no device is connected.
    bool CheckConnected();
    // One setting written, said as nBusyText while it waits; the user hears if the device never
    // answers it, and nDoneText (when not -1) once it has.
    void Queue(std::unique_ptr<CSendData> pFrame, int nBusyText, int nDoneText = -1);

    CQM3App& m_App;
    QWidget* m_pMainWnd;
    ENext m_eNext = ENext::None;
    bool m_bIpLocked = false;
    bool m_bBaudLocked = false;
    bool m_bAeqLocked = false;
    bool m_bIpRead = false;   // the address shown came from the processor
    // The processor's address as the dialog showed it, the "from" of a change.
    std::array<int, 4> m_ProcessorIp{};
    int m_nIpRefusalText = -1;
    QString m_strIpRefusalWhat;
    QString m_strIpRefusal;
    QLabel* m_pStartupLabel = nullptr;
    QComboBox* m_pStartup = nullptr;
    QLabel* m_pAeqLabel = nullptr;
    QPushButton* m_pAeqCheck = nullptr;
    QLabel* m_pBaudLabel = nullptr;
    QComboBox* m_pBaud = nullptr;
    QLabel* m_pIpLabel = nullptr;
    CIpAddressEdit* m_pIp = nullptr;
    QPushButton* m_pIpOk = nullptr;
    QPushButton* m_pCentral = nullptr;
    QPushButton* m_pUpgrade = nullptr;
    QLabel* m_pNote = nullptr;
    QLabel* m_pBusy = nullptr;
    CBusyNote* m_pBusyNote = nullptr;
};

// The main window's System button: runs the dialog modally over it, then the dialog its
// buttons 5207 and 5208 asked for.
void RunSystemDialog(QWidget* pMainWnd);
