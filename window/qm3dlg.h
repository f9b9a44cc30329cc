#pragma once
// The main window: the processor's whole state on one panel, the connection button and the
// function buttons. The connection logic lives in CConnectionController; this class draws.

#include <QDialog>
#include <QPixmap>
#include <QStringList>
#include <array>
#include <functional>
#include <map>
#include <memory>

#include "app/commlog.h"
#include "app/connectioncontroller.h"
#include "app/pendingedits.h"
#include "app/windowmessage.h"
#include "window/panelbuilder.h"

class CQM3App;
class CBusyNote;
class CIndicatorDlg;
class CCommLogDlg;
class CProgramTransfers;
class CMeterWidget;
class QLabel;

class CQM3Dlg : public QDialog {
    Q_OBJECT

public:
    explicit CQM3Dlg(CQM3App& app, QWidget* pParent = nullptr);
    ~CQM3Dlg() override;

    CConnectionController& Controller() { return m_Controller; }
    CIndicatorDlg* Indicator() { return m_pIndicator; }
    QWidget* Panel() { return m_Panel.m_pPanel; }

    // Runs the connect dialog over this window; returns true when the user chose a link
    // (gLinkType and the link's parameters are then set). Installed by the program; tests
    // install their own.
    using ConnectChooser = std::function<bool(QWidget* pMainWnd, LinkChoice& choice)>;
    void SetConnectChooser(ConnectChooser chooser) { m_ConnectChooser = std::move(chooser); }

    // What the function buttons Program, DeviceID, System and Lock open, installed by the
    // program at start-up.
    using DialogRunner = std::function<void(QWidget* pMainWnd)>;
    void SetDialogRunner(int nButtonId, DialogRunner runner);

    void ToggleConnection();
    void ToggleLanguage();
    void ApplyLanguage(int nLanguage);
    void RefreshChannelControls();
    void ApplyInputLock();
    void ApplySystemLock();
    // Level fields, BYPASS and program buttons take input only while connected and unlocked:
    // what is not connected cannot be sent, and the shown values are no device's.
    void UpdateSendingControls();
    void ShowProgramInfo(int nProgram);
    // P1..P10: recalls program n (1..10) into the working program; nothing while not connected.
    // "Program called" is said once the device has answered, a failure if the link closes first.
    // Both are CProgramTransfers' (window/programtransfers.h).
    void RecallProgram(int n);
    // Once all programs were read from the device: asks for a file and writes them into it.
    void SaveAllProgramsFile();
    void SetLevelLamp(int nChannel, uint16_t wValue);
    void SetRatioText(int nChannel, uint16_t wValue);
    void SetPickupBar(int nChannel, uint16_t wValue);
    void SetSuppressionBar(int nChannel, uint16_t wValue);
    // What the status line under the panel says now (empty while all is well), in full: the line
    // shows as much of it as fits.
    QString StatusText() const;
    // The level and BYPASS changes the processor has not confirmed; their fields are marked.
    const CPendingEdits& PendingEdits() const { return m_PendingEdits; }
    // What the window waits for from the processor (a recall, a transfer, what a closed dialog
    // started): said on the status line, with a busy cursor, until it is answered.
    CBusyNote& Busy() { return *m_pBusy; }
    bool IsShowingConnecting() const { return m_bConnecting; }
    // Opens the help document of the window's language (Help button, F1); says which folders were
    // searched when there is none, and where it is when no viewer opens it.
    void OnHelp();
    // Tells the user once that the last run ended unexpectedly and where its report is.
    void ReportEarlierCrash(const QString& strReportPath);
    void ShowAbout();
    // The context menu (About, the other language, the communication log) at a point, and under
    // the focused control for Shift+F10.
    void ShowContextMenu(const QPoint& globalPos, bool bFromKeyboard);
    void ShowContextMenuFromKeyboard();
    // The communication log window (context menu, Ctrl+L); made on first use, then reused.
    void ShowCommLog();
    CCommLogDlg* CommLogWindow() const { return m_pCommLogDlg; }
    CCommLog& CommLog() { return m_CommLog; }

    // Help documents, built from the working directory at start-up.
    QString HelpPath(int nLanguage) const;
    // Where Help looks, in order: the working directory at start-up, the installed program data
    // folder (found from the executable's folder), the executable's folder.
    static QStringList HelpFolders(const QString& strWorkingDir, const QString& strExeDir);
    const QStringList& HelpFolderList() const { return m_HelpFolders; }
    void SetHelpFolders(const QStringList& folders) { m_HelpFolders = folders; }
    // The first help document of the language found in those folders, or empty.
    QString FindHelpFile(int nLanguage) const;
    static constexpr const char* HELP_FILE_ENS = "RZ-HelpENS-V1.00.pdf";
    static constexpr const char* HELP_FILE_CHS = "RZ-HelpCHS-V1.00.pdf";

signals:
    // The window's first frame is on the screen: what it does not need can be done now.
    void firstFrameShown();

protected:
    bool event(QEvent* pEvent) override;
    // F1 in the dialogs this window opens, where its own shortcut cannot act, opens the help too.
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;

private:
    void ConnectControls();
    void HandleWindowMessage(int nMsg, uintptr_t wParam, intptr_t lParam);
    void OnConnectedMessage(uint64_t nOperation);
    void OnRealData();
    void OnLevelChanged(int nChannel, EBlock eBlock);
    void OnBypassClicked(int nChannel, EBlock eBlock);
    void SetBypassSkin(CXPButton* pButton);
    // Marks the fields of the changes not confirmed yet and unmarks the others.
    void ShowPendingEdits();
    // "CH1 AFC 4, CH2 ANR bypass on may not have reached the processor.", or empty.
    QString PendingEditsText() const;
    void SetProgramButtonSkin(int nIndex, bool bLocked);
    void SetInfoText(int nId, const QString& strText);
    void ApplyToolTips();
    // What a screen reader says for each control, in the window's language.
    void ApplyAccessibleNames();
    void NameInfoField(int nId);
    void ReportLinkFailure(int nLinkType, const QString& strReason);
    void ReportLinkLost(int nLinkType, ELinkLoss eWhy, const QString& strDetail, bool bWasConnected);
    // "USB", "Network 10.0.0.5", "RS485 /dev/ttyUSB0, ID 3": which link, for the status line.
    QString LinkDescription(int nLinkType) const;
    // The status line's text, made by a function so a language switch can say it again.
    void SetStatus(std::function<QString()> text);
    void ShowStatus();
    QString LinkLostText(int nLinkType, ELinkLoss eWhy, const QString& strDetail, bool bWasConnected) const;
    // The connection button's amber "connecting" face while the connect sequence runs.
    void SetConnectingLook(bool bConnecting);
    void ClearMeters();
    QPixmap& Background();
    void AfterFirstFrame();

    CQM3App& m_App;
    std::unique_ptr<CQtMessageSink> m_pSink;
    CConnectionController m_Controller;
    CIndicatorDlg* m_pIndicator = nullptr;
    // Records from the start, so the window shows what happened before it was opened.
    CCommLog m_CommLog;
    CCommLogDlg* m_pCommLogDlg = nullptr;
    ConnectChooser m_ConnectChooser;
    std::map<int, DialogRunner> m_Runners;
    QString m_szHelpChs;
    QString m_szHelpEns;
    QStringList m_HelpFolders;
    QPixmap m_bmpBackground;
    qreal m_dBackgroundDpr = 0;
    bool m_bPainted = false;

    PanelWidgets m_Panel;
    // The lamps, ratio texts and bars, which this window paints (CMeterWidget::SetPaintedByWindow).
    static constexpr size_t kMeterCount = 4 * CHANNEL_COUNT;
    std::array<CMeterWidget*, kMeterCount> m_Meters{};
    // "0%" .. "100%" and beyond, made once each.
    std::array<QString, 256> m_RatioTexts;
    QLabel* m_pStatus = nullptr;
    std::function<QString()> m_StatusText;
    QString m_strStatusFull;   // the line elides what does not fit; this is all of it
    CPendingEdits m_PendingEdits;
    // A late outcome said on the status line after the link's state (Ui::ShowOutcome), until the
    // state changes again.
    QString m_strNotice;
    CBusyNote* m_pBusy = nullptr;
    bool m_bConnecting = false;
    // Recalls and the transfers to and from PC files; a child of this window.
    CProgramTransfers* m_pTransfers = nullptr;
};
