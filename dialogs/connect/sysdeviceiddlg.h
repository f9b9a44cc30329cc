#pragma once
// Gives the connected processor a new device id, or switches the program to another processor
// on the RS485 bus that the connect dialog's id search found.

#include <QDialog>
#include <cstdint>

class CBusyNote;
class CQM3App;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

class CSysDeviceIDDlg : public QDialog {
    Q_OBJECT

public:
    CSysDeviceIDDlg(CQM3App& app, QWidget* pMainWnd);

    int GetIdMode() const { return m_nIdMode; }
    uint8_t GetNewDeviceId() const { return m_byNewDeviceId; }
    uint8_t GetOtherDeviceId() const { return m_byOtherDeviceId; }
    void OnOk();
    // Closing hands what still waits to the main window.
    void done(int nResult) override;

protected:
    void changeEvent(QEvent* pEvent) override;

private:
    void ApplyTexts();

    CQM3App& m_App;
    QWidget* m_pMainWnd;
    int m_nIdMode = 1;
    uint8_t m_byCurrentDeviceId = 1;   // the id the program addresses as the dialog opens
    uint8_t m_byNewDeviceId = 1;
    uint8_t m_byOtherDeviceId = 0;
    QRadioButton* m_pChange = nullptr;
    QRadioButton* m_pReconnect = nullptr;
    QComboBox* m_pNewIds = nullptr;
    QComboBox* m_pFoundIds = nullptr;
    QLabel* m_pTo = nullptr;
    QLabel* m_pId = nullptr;
    QPushButton* m_pOk = nullptr;
    QLabel* m_pNote = nullptr;   // why everything above is disabled
    QLabel* m_pBusy = nullptr;
    CBusyNote* m_pBusyNote = nullptr;
};

// The main window's DeviceID button: runs the dialog modally over it.
void RunDeviceIdDialog(QWidget* pMainWnd);
