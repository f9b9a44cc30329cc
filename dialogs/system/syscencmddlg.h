#pragma once
// Shows the byte strings an outside room-control system sends to the processor: write and read
// one input channel's AFC, ANR and AEQ, load or save a device program. It composes them from its
// controls (CCentralCommand), shows them read-only with a copy button each, and sends nothing,
// so it works without a device.

#include <QDialog>
#include <array>

#include "protocol/centralcommand.h"

class CNumEdit;
class CNumSpin;
class CSxGroupBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CSysCenCmdDlg : public QDialog {
    Q_OBJECT

public:
    explicit CSysCenCmdDlg(QWidget* pParent);

    // The write and read strings from the controls; the program string keeps its own.
    void BuildWriteReadStrings();
    void BuildProgramString();

protected:
    void changeEvent(QEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    void ApplyTexts();
    int DeviceId() const;

    CCentralCommand m_Cmd;
    QLabel* m_pDeviceLabel = nullptr;
    QComboBox* m_pDevice = nullptr;
    CSxGroupBox* m_pInputGroup = nullptr;
    QLabel* m_pInputLabel = nullptr;
    QComboBox* m_pChannel = nullptr;
    std::array<CNumEdit*, 3> m_Edits{};   // AFC, ANR, AEQ
    std::array<CNumSpin*, 3> m_Spins{};
    QLabel* m_pWriteLabel = nullptr;
    QLineEdit* m_pWrite = nullptr;
    QLabel* m_pReadLabel = nullptr;
    QLineEdit* m_pRead = nullptr;
    CSxGroupBox* m_pProgramGroup = nullptr;
    QComboBox* m_pProgram = nullptr;
    QRadioButton* m_pLoad = nullptr;
    QRadioButton* m_pSave = nullptr;
    QLineEdit* m_pProgramString = nullptr;
    std::array<QPushButton*, 3> m_CopyButtons{};   // write, read, program
};

// Runs the generator modally over pParent.
void RunCentralCommandDialog(QWidget* pParent);
