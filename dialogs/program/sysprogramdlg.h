#pragma once
// The program dialog: names, stores, recalls and deletes the processor's thirty programs, and
// copies the working program or all thirty to and from PC files. It writes to no link: it queues
// requests and posts the main window's messages, and says what became of a device action once
// the processor has answered it (or the link closed first).

#include <QDialog>
#include <QPointer>
#include <QString>

class CBusyNote;
class CConnectionController;
class CEnglishEdit;
class CListCtrlEx;
class CQM3App;
class CSxGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

class CSysProgramDlg : public QDialog {
    Q_OBJECT

public:
    // The PC actions of button 5012, in the order of their radio buttons.
    enum PcAction { PcSaveOne = 0, PcLoadOne = 1, PcSaveAll = 2, PcLoadAll = 3 };

    CSysProgramDlg(CQM3App& app, QWidget* pMainWnd);

    bool IsSaveToDevice() const { return m_bSaveToDevice; }
    int GetSelRow() const { return m_nSelRow; }
    int GetEditRow() const { return m_nEditRow; }
    int GetPcAction() const { return m_nPcAction; }
    QString GetPendingName() const { return m_strPendingName; }
    CListCtrlEx* List() const { return m_pList; }

    void OnDeviceAction();   // 5005: "Save" or "Load"
    void OnDelete();         // 5006
    void OnPcAction();       // 5012: the chosen PC action

    // What the dialog waits for from the processor (empty when nothing).
    QString BusyText() const;

protected:
    void changeEvent(QEvent* pEvent) override;
    // Closed while the processor has not answered yet: the main window says what is still waited
    // for.
    void done(int nResult) override;

private:
    void BuildUi();
    void ApplyTexts();
    void FillList();
    void ApplySystemLock();
    void SetSaveToDevice(bool bSave);

    void OnBeginName(QWidget* pEditor, const QString& strText);
    int OnEndName(QWidget* pEditor, int nRow, QString& strText, bool bAccept);
    void OnRowChosen();

    void SaveToDevice();
    void LoadFromDevice();
    void SaveOneToPc();
    void LoadOneFromPc();
    void SaveAllToPc();
    void LoadAllFromPc();
    // True (after saying so) when no device is connected.
    bool RefuseUnlessConnected();
    // Says why and returns true when a transfer (bTransfer) or a recall (bRecall) still runs.
    bool RefuseWhileBusy(bool bTransfer, bool bRecall);
    // Says text nDoneText once the processor has answered every frame of the operation, or
    // nLostText if one of them was not answered (the link closed first); over this dialog or,
    // once it is closed, the main window.
    // Success names the program (nNamedText with its number) after the system's own text.
    // While it waits, the dialog says nBusyText (with the program's number) and shows a busy cursor.
    void ReportWhenAnswered(uint64_t nOperation, int nDoneText, int nLostText, int nProgram, int nNamedText,
                            int nBusyText);

    CQM3App& m_App;
    QWidget* m_pMainWnd;
    QPointer<CConnectionController> m_pController;

    bool m_bSaveToDevice = true;
    int m_nSelRow = -1;    // the row last chosen in the list
    int m_nEditRow = -1;   // the row whose name was edited last, waiting for "Save"
    QString m_strPendingName;
    int m_nPcAction = PcSaveOne;

    // From the System Lock items as the dialog opened.
    bool m_bLoadLocked = false;
    bool m_bSaveLocked = false;
    bool m_bDeleteLocked = false;

    CSxGroupBox* m_pDeviceGroup = nullptr;
    QRadioButton* m_pSaveToDevice = nullptr;
    QRadioButton* m_pLoadFromDevice = nullptr;
    CListCtrlEx* m_pList = nullptr;
    CEnglishEdit* m_pNameEdit = nullptr;
    QPushButton* m_pDeviceAction = nullptr;
    QPushButton* m_pDelete = nullptr;
    CSxGroupBox* m_pPcGroup = nullptr;
    QRadioButton* m_pPcRadios[4] = {};
    QPushButton* m_pPcAction = nullptr;
    QLabel* m_pBusy = nullptr;
    CBusyNote* m_pBusyNote = nullptr;
};

// The main window's Program button: runs the dialog modally over it.
void RunProgramDialog(QWidget* pMainWnd);
