#pragma once
// The main window: the processor's whole state on one panel, the connection button and the
// function buttons. The connection logic lives in CConnectionController; this class draws.

#include <QDialog>
#include <QPixmap>
#include <array>
#include <functional>
#include <map>
#include <memory>

#include "app/connectioncontroller.h"
#include "app/windowmessage.h"

class CQM3App;
class CXPButton;
class CNumEdit;
class CNumSpin;
class CSignalLamp;
class CStaticTrans;
class CGradientProgressCtrl;
class CIndicatorDlg;

// Blocks of a channel in the order of their BYPASS buttons.
enum EBlock { BLOCK_AFC = 0, BLOCK_ANR = 1, BLOCK_AEQ = 2 };

class CQM3Dlg : public QDialog {
    Q_OBJECT

public:
    explicit CQM3Dlg(CQM3App& app, QWidget* pParent = nullptr);
    ~CQM3Dlg() override;

    CConnectionController& Controller() { return m_Controller; }
    CIndicatorDlg* Indicator() { return m_pIndicator; }
    QWidget* Panel() { return m_pPanel; }

    // Runs the connect dialog; returns true when the user chose a link (gLinkType and the
    // link's parameters are then set). Installed by the program; tests install their own.
    struct LinkChoice {
        QString strSerialPort;
        int nBaudIndex = gComBaudIndex;
        uint8_t byDeviceId = 1;
    };
    using ConnectChooser = std::function<bool(CQM3Dlg& dlg, LinkChoice& choice)>;
    void SetConnectChooser(ConnectChooser chooser) { m_ConnectChooser = std::move(chooser); }

    // What the function buttons Program (1008), DeviceID (1009), System (1010) and Lock (1011)
    // open; the dialogs live above this window and register themselves at start-up.
    using DialogRunner = std::function<void(CQM3Dlg& dlg)>;
    void SetDialogRunner(int nButtonId, DialogRunner runner);

    void ToggleConnection();
    void ToggleLanguage();
    void ApplyLanguage(int nLanguage);
    void RefreshChannelControls();
    void ApplyInputLock();
    void ApplySystemLock();
    void ShowProgramInfo(int nProgram);
    void SetLevelLamp(int nChannel, uint16_t wValue);
    void SetRatioText(int nChannel, uint16_t wValue);
    void SetPickupBar(int nChannel, uint16_t wValue);
    void SetSuppressionBar(int nChannel, uint16_t wValue);
    void OnHelp();
    void ShowAbout();

    // Help documents, built from the working directory at start-up.
    QString HelpPath(int nLanguage) const;

protected:
    bool event(QEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;

private:
    void CreateControls();
    void HandleWindowMessage(int nMsg, uintptr_t wParam, intptr_t lParam);
    void OnConnectedMessage();
    void OnRealData();
    void OnLevelChanged(int nChannel, EBlock eBlock);
    void OnBypassClicked(int nChannel, EBlock eBlock);
    void SetBypassSkin(CXPButton* pButton);
    void SetProgramButtonSkin(int nIndex, bool bLocked);
    void SetInfoText(int nId, const QString& strText);
    void ReportLinkFailure(int nLinkType, const QString& strReason);
    QPixmap& Background();

    CQM3App& m_App;
    std::unique_ptr<CQtMessageSink> m_pSink;
    CConnectionController m_Controller;
    CIndicatorDlg* m_pIndicator = nullptr;
    ConnectChooser m_ConnectChooser;
    std::map<int, DialogRunner> m_Runners;
    QString m_szHelpChs;
    QString m_szHelpEns;
    QPixmap m_bmpBackground;
    qreal m_dBackgroundDpr = 0;

    std::map<int, CXPButton*> m_Buttons;
    std::array<std::array<CNumEdit*, 3>, CHANNEL_COUNT> m_Edits{};
    std::array<std::array<CNumSpin*, 3>, CHANNEL_COUNT> m_Spins{};
    std::array<std::array<CXPButton*, 3>, CHANNEL_COUNT> m_Bypass{};
    std::array<CXPButton*, 10> m_Programs{};
    std::array<CSignalLamp*, CHANNEL_COUNT> m_Lamps{};
    std::array<CStaticTrans*, CHANNEL_COUNT> m_Ratio{};
    std::array<std::array<CStaticTrans*, 20>, CHANNEL_COUNT> m_Pickup{};
    std::array<std::array<CStaticTrans*, 20>, CHANNEL_COUNT> m_Suppression{};
    std::map<int, CStaticTrans*> m_Info;
    CGradientProgressCtrl* m_pProgress = nullptr;
    QWidget* m_pPanel = nullptr;
};
