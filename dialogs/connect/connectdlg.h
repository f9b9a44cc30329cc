#pragma once
// The connect dialog: the user picks USB, a processor found on the network, an RS485 port
// with a device id (which can be searched for), or a WiFi address. It opens no link itself
// except during the device-id search; the main window opens the chosen one.

#include <QDialog>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

#include "app/connectioncontroller.h"

class CQM3App;
class CSxGroupBox;
class CCustomerDrawStatic;
class CGradientProgressCtrl;
class CIdSearch;
class CIndicatorDlg;
class CUdpClient;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class CConnectDlg : public QDialog {
    Q_OBJECT

public:
    CConnectDlg(CQM3App& app, QWidget* pMainWnd);
    ~CConnectDlg() override;

    // Results once the dialog ended with OK (gLinkType, gNetAddress, gWifiAddress are set too).
    QString GetComPort() const { return m_strComPort; }
    uint8_t GetDeviceId() const { return m_byDeviceID; }

    // Shows what was chosen before in this run instead of the defaults: the WiFi address last
    // connected to, the rows of the last search with the address chosen from them, and last's
    // port and RS485 id (among the ids found, when the last id search found it).
    void ShowLastChoice(const LinkChoice& last);

    // Ports as offered; tests and the typed-path entry add to it.
    QStringList ComPorts() const { return m_astrComPorts; }

    void OnUsbConnect();
    void OnNetworkConnect();
    void OnNetworkCancel();
    void OnSearch();
    void OnSearchFinished();
    void OnSearchId();
    void OnSearchIdTick();   // one 50 ms step of the device-id search
    // Ends a running id search: its probes leave the queue and the port is closed.
    void StopIdSearch();
    void OnSerialConnect();
    void OnWifiConnect();
    bool IsSearchingId() const { return m_SearchIdTimer.isActive(); }
    // Run before a device-id search starts: closes a link the main window still has open.
    void SetReleaseOpenLink(std::function<void()> release) { m_ReleaseOpenLink = std::move(release); }
    CUdpClient* SearchClient() const { return m_pUdp; }
    CIndicatorDlg* Indicator() const { return m_pIndicator; }
    QString NetStatus() const;
    QString IdStatus() const;

    void done(int nResult) override;

protected:
    bool event(QEvent* pEvent) override;
    void keyPressEvent(QKeyEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;

private:
    void BuildUi();
    void ApplyTexts();
    void FillPortList();
    void FillNetList();   // the rows of gSearchResults
    // The port chosen in the list, or the device path typed into it (checked first; a bad path
    // is explained in a message and gives an empty result).
    QString ChosenPort();
    void FinishIdSearch();
    void FillIdList(const std::vector<int>& ids);
    // The status lines keep the text's index and argument, so a language change says them again.
    void SetNetStatus(int nText, const QString& strArg = QString());
    void SetIdStatus(int nText, const QString& strArg = QString(), const QString& strArg2 = QString());
    void SetDeviceIdFromText(const QString& strText);

    CQM3App& m_App;
    QWidget* m_pMainWnd;
    QStringList m_astrComPorts;
    int m_nComIndex = 0;
    QString m_strComPort;
    uint8_t m_byDeviceID = 1;
    CUdpClient* m_pUdp = nullptr;
    bool m_bSearchAddressValid = true;   // QM3_SEARCH_ADDRESS unset or usable
    CIndicatorDlg* m_pIndicator = nullptr;
    QTimer m_SearchIdTimer;
    std::unique_ptr<CIdSearch> m_pIdSearch;
    int m_nNetStatusText = -1;
    QString m_strNetStatusArg;
    int m_nIdStatusText = -1;
    QString m_strIdStatusArg;
    QString m_strIdStatusArg2;
    std::function<void()> m_ReleaseOpenLink;

    CSxGroupBox* m_pUsbGroup = nullptr;
    CSxGroupBox* m_pNetGroup = nullptr;
    CSxGroupBox* m_pSerialGroup = nullptr;
    CSxGroupBox* m_pWifiGroup = nullptr;
    QTableWidget* m_pList = nullptr;
    QComboBox* m_pPorts = nullptr;
    QComboBox* m_pIds = nullptr;
    CGradientProgressCtrl* m_pIdProgress = nullptr;
    QLabel* m_pNetStatus = nullptr;
    QLabel* m_pIdStatus = nullptr;
    QLineEdit* m_pWifiIp = nullptr;
    CCustomerDrawStatic* m_pPortLabel = nullptr;
    CCustomerDrawStatic* m_pIdLabel = nullptr;
    CCustomerDrawStatic* m_pIpLabel = nullptr;
    std::vector<QPushButton*> m_ConnectButtons;
    std::vector<QPushButton*> m_CancelButtons;
    QPushButton* m_pSearch = nullptr;
    QPushButton* m_pSearchId = nullptr;
};

// The main window's connect chooser: runs the dialog modally over it and hands over its results.
bool RunConnectDialog(QWidget* pMainWnd, LinkChoice& choice);

// The dialog of the last search, target of MsgTypeSearchFinished.
extern CConnectDlg* gConnectDlg;