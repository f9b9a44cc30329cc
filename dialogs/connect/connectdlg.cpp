/*
 * Lets the user choose one of four links (USB, network, RS485, WiFi) and leaves the choice in the
 * global link settings and in this dialog's port and device id, which RunConnectDialog copies to
 * its caller on acceptance. The network search runs over UDP: OnSearch starts it, a custom event
 * ends it in OnSearchFinished, and the selected table row becomes gNetAddress. The RS485 search
 * opens the port and lets a timer drive CIdSearch tick by tick until FinishIdSearch or
 * StopIdSearch turns the result into the id list. Status lines are remembered as text numbers with
 * arguments, so a language change can say them again.
 */
#include "dialogs/connect/connectdlg.h"

#include "dialogs/accessiblelabel.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QTableWidget>
#include <algorithm>

#include "app/idsearch.h"
#include "app/linkreasons.h"
#include "app/qm3app.h"
#include "app/sendroutine.h"
#include "app/uiseam.h"
#include "app/windowmessage.h"
#include "controls/customerdrawstatic.h"
#include "controls/gradientprogressctrl.h"
#include "controls/sxgroupbox.h"
#include "dialogs/connect/indicatordlg.h"
#include "links/clientsocket.h"
#include "links/comports.h"
#include "links/udpclient.h"
#include "protocol/sequences.h"
#include "resources/apptexts.h"
#include "resources/artwork.h"
#include "resources/controlids.h"
#include "resources/texts.h"

CConnectDlg* gConnectDlg = nullptr;

namespace {
// These numbers index gText. They are looked up again each time ApplyTexts runs, so no widget
// depends on the language it was built in.
constexpr int TEXT_CONNECT = 24;
constexpr int TEXT_CANCEL = 25;
constexpr int TEXT_USB_GROUP = 26;
constexpr int TEXT_NET_GROUP = 27;
constexpr int TEXT_SEARCH = 28;
constexpr int TEXT_SERIAL_GROUP = 29;
constexpr int TEXT_COM = 30;
constexpr int TEXT_SEARCH_ID = 31;
constexpr int TEXT_WIFI_GROUP = 32;
constexpr int TEXT_IP = 33;
constexpr int TEXT_COMMENT = 34;
constexpr int SEARCH_WINDOW_MS = 10000;
constexpr int INDICATOR_NOTIFY_SEARCH = 85;
// Stands in the port box when no port is listed. ChosenPort compares with the same constant and
// takes it as no choice.
const char* const kNull = "NULL";

// A status line under a group's buttons: wraps, can be copied, and keeps room for its lines
// from the start so that a message appearing later does not resize the dialog.
QLabel* MakeStatusLine(QWidget* parent, int id, int nLines) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::number(id));
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // With a line spacing of 16 pixels, three lines reserve 48 pixels.
    l->setMinimumHeight(nLines * l->fontMetrics().lineSpacing());
    return l;
}

QPushButton* MakeButton(QWidget* parent, int id) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::number(id));
    // Qt makes push buttons in a dialog auto-default; left so, Enter in a field could press one of
    // them.
    b->setAutoDefault(false);
    return b;
}

CSxGroupBox* MakeGroup(QWidget* parent, int id) {
    auto* g = new CSxGroupBox(parent);
    g->setObjectName(QString::number(id));
    g->SetCaptionColor(QColor(0x0A, 0x0A, 0x0A));
    return g;
}

QLabel* MakePicture(QWidget* parent, int id, int resource) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::number(id));
    // The picture is drawn once, for the pixel ratio the parent has at this moment. A missing
    // picture hides the label, and the layout then gives it no room.
    const qreal dpr = parent->devicePixelRatioF();
    const QPixmap pm = RenderSkin(resource, QSize(48, 48), dpr);
    if (pm.isNull())
        l->hide();
    else
        l->setPixmap(pm);
    return l;
}

CCustomerDrawStatic* MakeLabel(QWidget* parent, int id, const QString& text) {
    auto* l = new CCustomerDrawStatic(text, parent);
    l->setObjectName(QString::number(id));
    l->SetTextColor(QColor(0, 0, 0));
    l->SetTransparent(true);
    return l;
}
}  // namespace

CConnectDlg::CConnectDlg(CQM3App& app, QWidget* pMainWnd)
    : QDialog(pMainWnd), m_App(app), m_pMainWnd(pMainWnd) {
    // The order matters from here on: BuildUi creates the widgets and connects their signals, and
    // the later steps fill widgets that must exist by then.
    setObjectName(QString::number(IDD_CONNECT));
    BuildUi();
    ApplyTexts();
    FillPortList();
    m_pIds->clear();
    for (int id = 1; id <= DEVICE_ID_MAX; ++id)
        m_pIds->addItem(QString::number(id));
    m_pIds->setCurrentIndex(0);
    m_pWifiIp->setText("10.10.100.254");
    m_pUdp = new CUdpClient(this);
    QHostAddress destination(QHostAddress::Broadcast);
    // Broadcast and the usual port are the starting values handed to the environment lookup. Its
    // result is only remembered here; OnSearch refuses to search when it is false.
    quint16 port = UDP_SEARCH_PORT;
    m_bSearchAddressValid = SearchDestinationFromEnvironment(&destination, &port);
    m_pUdp->SetDestination(destination, port);

    m_SearchIdTimer.setInterval(ClockMs(SEARCH_ID_PERIOD_MS));
    // CIdSearch is given its waiting time as a number of ticks, so the length of a tick matters.
    // Qt's default coarse timer may be off by about 5 percent.
    m_SearchIdTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_SearchIdTimer, &QTimer::timeout, this, &CConnectDlg::OnSearchIdTick);

    gConnectDlg = this;
    // Set last, because filling the boxes above has already run the handlers connected in BuildUi.
    // Index 0 is out of range when no port is listed; ChosenPort checks for that.
    m_byDeviceID = 1;
    m_nComIndex = 0;
}

CConnectDlg::~CConnectDlg() {
    // The indicator dies with this dialog: if its countdown still runs, nobody else would give
    // the main window back.
    if (m_pIndicator && m_pIndicator->isVisible()) {
        // m_pUdp is a child of this dialog, and Qt deletes children only after this body has run,
        // so it can still be used here.
        m_pUdp->EndSearch();
        m_pIndicator->HideSearch();
    }
    // If another dialog has been created since, the pointer belongs to that one and must stay.
    if (gConnectDlg == this)
        gConnectDlg = nullptr;
}

// Creates the four groups and connects their handlers. Each Connect and Cancel button also goes
// into m_ConnectButtons or m_CancelButtons: ApplyTexts captions them through these lists, so a
// button left out would stay blank.
void CConnectDlg::BuildUi() {
    auto* grid = new QGridLayout(this);

    // USB
    m_pUsbGroup = MakeGroup(this, IDC_USB_GROUP);
    {
        auto* l = new QGridLayout(m_pUsbGroup);
        l->addWidget(MakePicture(m_pUsbGroup, IDC_USB_PICTURE, 2122), 0, 0, 2, 1);
        QPushButton* connectButton = MakeButton(m_pUsbGroup, IDC_USB_CONNECT);
        QPushButton* cancel = MakeButton(m_pUsbGroup, IDC_USB_CANCEL);
        l->addWidget(connectButton, 0, 1);
        l->addWidget(cancel, 1, 1);
        m_ConnectButtons.push_back(connectButton);
        m_CancelButtons.push_back(cancel);
        connect(connectButton, &QPushButton::clicked, this, &CConnectDlg::OnUsbConnect);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    }
    // Network
    m_pNetGroup = MakeGroup(this, IDC_NET_GROUP);
    {
        auto* l = new QGridLayout(m_pNetGroup);
        m_pList = new QTableWidget(0, 2, m_pNetGroup);
        m_pList->setObjectName(QString::number(IDC_NET_LIST));
        m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
        m_pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_pList->setShowGrid(true);
        m_pList->verticalHeader()->hide();
        m_pList->setColumnWidth(0, 120);
        m_pList->horizontalHeader()->setStretchLastSection(true);
        m_pList->setStyleSheet("QTableWidget { background: #A0A0A0; color: black; }");
        l->addWidget(m_pList, 0, 0, 1, 3);
        QPushButton* connectButton = MakeButton(m_pNetGroup, IDC_NET_CONNECT);
        QPushButton* cancel = MakeButton(m_pNetGroup, IDC_NET_CANCEL);
        m_pSearch = MakeButton(m_pNetGroup, IDC_NET_SEARCH);
        l->addWidget(m_pSearch, 1, 0);
        l->addWidget(connectButton, 1, 1);
        l->addWidget(cancel, 1, 2);
        m_pNetStatus = MakeStatusLine(m_pNetGroup, IDC_NET_STATUS, 3);
        l->addWidget(m_pNetStatus, 2, 0, 1, 3);
        m_ConnectButtons.push_back(connectButton);
        m_CancelButtons.push_back(cancel);
        connect(connectButton, &QPushButton::clicked, this, &CConnectDlg::OnNetworkConnect);
        connect(cancel, &QPushButton::clicked, this, &CConnectDlg::OnNetworkCancel);
        connect(m_pSearch, &QPushButton::clicked, this, &CConnectDlg::OnSearch);
        // Rows are selected whole, so the selection holds an item of each column and only column 0
        // is the address. An empty selection leaves the earlier address in place. Selecting by
        // code runs this too and sets the port, unless the table's signals are blocked as in
        // ShowLastChoice.
        connect(m_pList, &QTableWidget::itemSelectionChanged, this, [this] {
            const QList<QTableWidgetItem*> items = m_pList->selectedItems();
            for (QTableWidgetItem* item : items) {
                if (item->column() == 0) {
                    gNetAddress = item->text();
                    gNetTcpPort = NET_TCP_PORT;
                    return;
                }
            }
        });
    }
    // RS485
    m_pSerialGroup = MakeGroup(this, IDC_SERIAL_GROUP);
    {
        auto* l = new QGridLayout(m_pSerialGroup);
        l->addWidget(MakePicture(m_pSerialGroup, IDC_SERIAL_PICTURE, 2123), 0, 0, 2, 1);
        m_pPortLabel = MakeLabel(m_pSerialGroup, IDC_SERIAL_PORT_LABEL, QString());
        m_pIdLabel = MakeLabel(m_pSerialGroup, IDC_SERIAL_ID_LABEL, "ID");
        m_pPorts = new QComboBox(m_pSerialGroup);
        m_pPorts->setObjectName(QString::number(IDC_SERIAL_PORTS));
        // Linux never lists pseudo-terminals and some adapters: a device path may be typed.
        m_pPorts->setEditable(true);
        // A typed path must not become a list entry: the box's rows have to keep matching
        // m_astrComPorts index by index.
        m_pPorts->setInsertPolicy(QComboBox::NoInsert);
        m_pIds = new QComboBox(m_pSerialGroup);
        m_pIds->setObjectName(QString::number(IDC_SERIAL_IDS));
        l->addWidget(m_pPortLabel, 0, 1);
        l->addWidget(m_pPorts, 0, 2, 1, 2);
        l->addWidget(m_pIdLabel, 1, 1);
        l->addWidget(m_pIds, 1, 2, 1, 2);
        m_pIdProgress = new CGradientProgressCtrl(m_pSerialGroup);
        m_pIdProgress->setObjectName(QString::number(IDC_SERIAL_ID_PROGRESS));
        m_pIdProgress->SetStartColor(QColor(0, 200, 0));
        m_pIdProgress->SetEndColor(QColor(0, 200, 0));
        m_pIdProgress->setMinimumHeight(12);
        // Hidden until a search runs, but its place is kept: the group does not jump.
        QSizePolicy keepPlace = m_pIdProgress->sizePolicy();
        keepPlace.setRetainSizeWhenHidden(true);
        m_pIdProgress->setSizePolicy(keepPlace);
        m_pIdProgress->hide();
        l->addWidget(m_pIdProgress, 2, 0, 1, 4);
        m_pSearchId = MakeButton(m_pSerialGroup, IDC_SERIAL_SEARCH_ID);
        QPushButton* connectButton = MakeButton(m_pSerialGroup, IDC_SERIAL_CONNECT);
        QPushButton* cancel = MakeButton(m_pSerialGroup, IDC_SERIAL_CANCEL);
        l->addWidget(m_pSearchId, 3, 1);
        l->addWidget(connectButton, 3, 2);
        l->addWidget(cancel, 3, 3);
        m_pIdStatus = MakeStatusLine(m_pSerialGroup, IDC_SERIAL_STATUS, 3);
        l->addWidget(m_pIdStatus, 4, 0, 1, 4);
        m_ConnectButtons.push_back(connectButton);
        m_CancelButtons.push_back(cancel);
        connect(m_pSearchId, &QPushButton::clicked, this, &CConnectDlg::OnSearchId);
        connect(connectButton, &QPushButton::clicked, this, &CConnectDlg::OnSerialConnect);
        // While an id search runs, this group's Cancel cancels the search and the dialog stays.
        connect(cancel, &QPushButton::clicked, this, [this] {
            if (IsSearchingId())
                StopIdSearch();
            else
                reject();
        });
        // Typing a path need not change the index, so m_nComIndex alone does not tell the choice;
        // ChosenPort compares the text as well.
        connect(m_pPorts, &QComboBox::currentIndexChanged, this, [this](int i) { m_nComIndex = i; });
        connect(m_pIds, &QComboBox::currentTextChanged, this, &CConnectDlg::SetDeviceIdFromText);
    }
    // WiFi
    m_pWifiGroup = MakeGroup(this, IDC_WIFI_GROUP);
    {
        auto* l = new QGridLayout(m_pWifiGroup);
        l->addWidget(MakePicture(m_pWifiGroup, IDC_WIFI_PICTURE, 2124), 0, 0, 2, 1);
        m_pIpLabel = MakeLabel(m_pWifiGroup, IDC_WIFI_IP_LABEL, QString());
        m_pWifiIp = new QLineEdit(m_pWifiGroup);
        m_pWifiIp->setObjectName(QString::number(IDC_WIFI_IP));
        // An IP address field: four octets and nothing else.
        m_pWifiIp->setValidator(new QRegularExpressionValidator(
            QRegularExpression("^((25[0-5]|2[0-4]\\d|1?\\d?\\d)\\.){0,3}(25[0-5]|2[0-4]\\d|1?\\d?\\d)?$"),
            m_pWifiIp));
        l->addWidget(m_pIpLabel, 0, 1);
        l->addWidget(m_pWifiIp, 0, 2, 1, 2);
        QPushButton* connectButton = MakeButton(m_pWifiGroup, IDC_WIFI_CONNECT);
        QPushButton* cancel = MakeButton(m_pWifiGroup, IDC_WIFI_CANCEL);
        l->addWidget(connectButton, 1, 2);
        l->addWidget(cancel, 1, 3);
        l->setRowStretch(2, 1);   // keep the field and its buttons together at the top
        m_ConnectButtons.push_back(connectButton);
        m_CancelButtons.push_back(cancel);
        connect(connectButton, &QPushButton::clicked, this, &CConnectDlg::OnWifiConnect);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    }
    grid->addWidget(m_pUsbGroup, 0, 0);
    grid->addWidget(m_pNetGroup, 1, 0);
    grid->addWidget(m_pSerialGroup, 0, 1);
    grid->addWidget(m_pWifiGroup, 1, 1);
    // Spare height goes to the lower row, where the table of found addresses can use it.
    grid->setRowStretch(1, 1);
}

// Runs from the constructor and again on each language change, so it may only set texts and must
// bear repeating.
void CConnectDlg::ApplyTexts() {
    setWindowTitle(gText[TEXT_CONNECT]);
    for (QPushButton* b : m_ConnectButtons)
        b->setText(gText[TEXT_CONNECT]);
    for (QPushButton* b : m_CancelButtons)
        b->setText(gText[TEXT_CANCEL]);
    m_pUsbGroup->SetCaption(gText[TEXT_USB_GROUP]);
    m_pNetGroup->SetCaption(gText[TEXT_NET_GROUP]);
    m_pSearch->setText(gText[TEXT_SEARCH]);
    m_pSerialGroup->SetCaption(gText[TEXT_SERIAL_GROUP]);
    m_pPortLabel->setText(gText[TEXT_COM]);
    m_pSearchId->setText(gText[TEXT_SEARCH_ID]);
    m_pWifiGroup->SetCaption(gText[TEXT_WIFI_GROUP]);
    m_pIpLabel->setText(gText[TEXT_IP]);
    m_pList->setHorizontalHeaderLabels({"IP", gText[TEXT_COMMENT]});
    // The remembered members are passed to the functions that store them. Each is assigned from
    // itself, which changes nothing, and the status is worded again in the current language.
    // Number -1 keeps the line empty.
    SetNetStatus(m_nNetStatusText, m_strNetStatusArg);
    SetIdStatus(m_nIdStatusText, m_strIdStatusArg, m_strIdStatusArg2);
    // Comes after the label texts are set, because LabelFor copies the label's present words into
    // the field's accessible name.
    LabelFor(m_pPortLabel, m_pPorts);
    LabelFor(m_pIdLabel, m_pIds);
    LabelFor(m_pIpLabel, m_pWifiIp);
    m_pList->setAccessibleName(AccessibleLabelText(gText[TEXT_NET_GROUP]));
}

namespace {
// A negative nText means no message and empties the line.
void ShowStatus(QLabel* pLabel, int nText, const QString& strArg) {
    if (nText < 0) {
        pLabel->clear();
        return;
    }
    const QString text = gText[nText];
    // QString::arg logs a warning when the text has no place for the argument, so texts without %1
    // are shown as they are.
    pLabel->setText(text.contains(QLatin1String("%1")) ? text.arg(strArg) : text);
}
}   // namespace

void CConnectDlg::SetNetStatus(int nText, const QString& strArg) {
    m_nNetStatusText = nText;
    m_strNetStatusArg = strArg;
    ShowStatus(m_pNetStatus, nText, strArg);
}

void CConnectDlg::SetIdStatus(int nText, const QString& strArg, const QString& strArg2) {
    m_nIdStatusText = nText;
    m_strIdStatusArg = strArg;
    m_strIdStatusArg2 = strArg2;
    // The two-argument form of arg fills both places in one pass, so a percent sign inside the
    // first argument is not taken for a place marker. Other texts go the one-argument way.
    if (nText >= 0 && gText[nText].contains(QLatin1String("%2")))
        m_pIdStatus->setText(gText[nText].arg(strArg, strArg2));
    else
        ShowStatus(m_pIdStatus, nText, strArg);
}

QString CConnectDlg::NetStatus() const { return m_pNetStatus->text(); }
QString CConnectDlg::IdStatus() const { return m_pIdStatus->text(); }

// Fills the box and m_astrComPorts with the same names in the same order, so an index is valid for
// both. Ports without a display name are left out of both.
void CConnectDlg::FillPortList() {
    m_pPorts->clear();
    m_astrComPorts.clear();
    std::vector<SSerInfo> ports;
    ListComPorts(ports);
    for (const SSerInfo& p : ports)
        if (!p.strDisplay.isEmpty())
            m_astrComPorts << p.strDisplay;
    if (m_astrComPorts.isEmpty()) {
        m_pPorts->setEditText(kNull);
        return;
    }
    m_pPorts->addItems(m_astrComPorts);
    m_pPorts->setCurrentIndex(0);
}

// Returns the listed name while the text still equals the selected entry; any other text is taken
// as a path and checked. With "/dev/ttyUSB0" selected and "/dev/pts/3" typed over it, the texts
// differ and the typed path is checked. An empty result means there is nothing to open: a path
// that fails the check has been reported by then, an empty box or the placeholder is passed over
// silently.
QString CConnectDlg::ChosenPort() {
    const QString typed = m_pPorts->currentText().trimmed();
    if (m_nComIndex >= 0 && m_nComIndex < m_astrComPorts.size() && typed == m_astrComPorts[m_nComIndex])
        return m_astrComPorts[m_nComIndex];
    if (typed.isEmpty() || typed == kNull)
        return QString();
    if (!CheckPortPath(typed).isEmpty()) {
        // Said in the user's language: a path that is not there, or not a serial port.
        const int reason = QFileInfo::exists(typed) ? TEXT_SERIAL_NOT_A_PORT : TEXT_SERIAL_NOT_FOUND;
        Ui::ShowMessage(this, gText[TEXT_SERIAL_CANNOT_OPEN_L] + "\n" + gText[reason].arg(typed));
        return QString();
    }
    return typed;
}

void CConnectDlg::SetDeviceIdFromText(const QString& strText) {
    bool ok = false;
    const int id = strText.toInt(&ok);
    // The range is checked before the cast, which would otherwise wrap: "17" gives 17, while "300"
    // and an empty text give 0. Clearing the id box can therefore set the id to 0 for a moment.
    m_byDeviceID = ok && id >= 0 && id <= 255 ? static_cast<uint8_t>(id) : 0;
}

// ---- USB, network, WiFi -----------------------------------------------------------------------

void CConnectDlg::OnUsbConnect() {
    gLinkType = LINK_USB_HID;
    accept();
}

void CConnectDlg::OnNetworkConnect() {
    // Without a row there is nothing to connect to: closing would throw the results away.
    if (m_pList->selectedItems().isEmpty()) {
        SetNetStatus(TEXT_NET_CHOOSE_ROW);
        return;
    }
    // Only the link type is left to set: selecting the row has already stored the address and
    // port.
    gLinkType = LINK_NETWORK;
    accept();
}

void CConnectDlg::OnNetworkCancel() { m_pList->setShowGrid(false); }

void CConnectDlg::OnWifiConnect() {
    gLinkType = LINK_WIFI;
    gWifiAddress = m_pWifiIp->text();
    gWifiTcpPort = WIFI_TCP_PORT;
    accept();
}

void CConnectDlg::OnSearch() {
    // A search address that was set but cannot be used: no broadcast in its place.
    if (!m_bSearchAddressValid) {
        Ui::ShowMessage(this, gText[TEXT_SEARCH_ADDRESS_INVALID].arg(qEnvironmentVariable("QM3_SEARCH_ADDRESS")));
        return;
    }
    gLinkType = LINK_NETWORK;
    // Results of an earlier search go first, so that a list shown again later holds one search
    // only.
    gSearchResults.clear();
    SetNetStatus(-1);
    // The countdown below gets the same length, so the indicator shows the time the search really
    // has.
    m_pUdp->SetWindowMs(ClockMs(SEARCH_WINDOW_MS));
    m_pUdp->StartSearch();
    // Created by the first search and used again by later ones.
    if (!m_pIndicator) {
        m_pIndicator = new CIndicatorDlg(this, m_pMainWnd);
        m_pIndicator->SetNotifyTarget(this);
    }
    // Centres the indicator on this dialog: with the centre at (500, 400) and an indicator of 200
    // by 100, its top left corner goes to (400, 350).
    m_pIndicator->move(mapToGlobal(rect().center()) - QPoint(m_pIndicator->width() / 2, m_pIndicator->height() / 2));
    m_pIndicator->ShowSearch();
    m_pIndicator->StartCountdown();
    m_pIndicator->SetCountdownLength(ClockMs(SEARCH_WINDOW_MS));
    m_pIndicator->SetNotifyMode(INDICATOR_NOTIFY_SEARCH);
}

// Rebuilds the table in the order of gSearchResults. ShowLastChoice relies on that order when it
// uses an index in the results as a row number.
void CConnectDlg::FillNetList() {
    m_pList->setRowCount(0);
    for (const QString& address : gSearchResults) {
        const int row = m_pList->rowCount();
        m_pList->insertRow(row);
        auto* item = new QTableWidgetItem(address);
        item->setTextAlignment(Qt::AlignCenter);
        m_pList->setItem(row, 0, item);
        m_pList->setItem(row, 1, new QTableWidgetItem(QString()));
    }
}

// Takes over the addresses that answered and reports their number. A single answer is selected
// through the table, so the selection handler stores its address just as for a click, and Connect
// can follow at once.
void CConnectDlg::OnSearchFinished() {
    m_pUdp->EndSearch();
    gSearchResults = m_pUdp->GetFoundAddresses();
    FillNetList();
    if (gSearchResults.isEmpty()) {
        SetNetStatus(TEXT_SEARCH_NONE_ANSWERED);
        return;
    }
    SetNetStatus(TEXT_SEARCH_FOUND, QString::number(gSearchResults.size()));
    // One processor: it is the choice already.
    if (gSearchResults.size() == 1)
        m_pList->selectRow(0);
}

void CConnectDlg::changeEvent(QEvent* pEvent) {
    if (pEvent->type() == QEvent::LanguageChange)
        ApplyTexts();
    QDialog::changeEvent(pEvent);
}

bool CConnectDlg::event(QEvent* pEvent) {
    // QDialog has no handler for a custom event type, so it is caught here before the general
    // dispatch; true marks it as handled.
    if (static_cast<int>(pEvent->type()) == MsgTypeSearchFinished) {
        OnSearchFinished();
        return true;
    }
    return QDialog::event(pEvent);
}

// ---- RS485 ------------------------------------------------------------------------------------

void CConnectDlg::OnSerialConnect() {
    // An empty port keeps the dialog open for another choice.
    const QString port = ChosenPort();
    if (port.isEmpty())
        return;
    gLinkType = LINK_RS485;
    m_strComPort = port;
    accept();
}

// The steps build on each other: check the port, release the link in use, empty the queue, open
// the port, start the search, and start the timer last so that its first tick meets a search
// already set up.
void CConnectDlg::OnSearchId() {
    const QString port = ChosenPort();
    if (port.isEmpty())
        return;
    // Comes after the port check, so an unusable choice does not cost the user the open link. The
    // function may be unset, and calling an empty std::function throws.
    if (m_ReleaseOpenLink)
        m_ReleaseOpenLink();
    gLinkType = LINK_RS485;
    {
        // A search already running starts over: frames of the earlier one would otherwise go
        // first and end this search at their id 250.
        auto lock = m_App.m_pCommand->Lock();
        m_App.m_pCommand->ClearSendData();
        gDeviceIdList.clear();
    }
    m_strComPort = port;
    std::string error;
    if (!m_App.m_pCommand->OpenComPort(port.toStdString(), gComBaudIndex, &error)) {
        // Nothing was queued, so there is nothing to wait for.
        m_SearchIdTimer.stop();
        // When a running search was started over, its bar is still on screen and its status line
        // still says that it searches; both are taken back.
        m_pIdProgress->hide();
        SetIdStatus(-1);
        if (!error.empty())
            Ui::ShowMessage(this,
                            gText[TEXT_SERIAL_CANNOT_OPEN_L] + "\n" + SerialOpenReason(m_App.m_pSerial, port, error));
        return;
    }
    if (!m_pIdSearch)
        m_pIdSearch = std::make_unique<CIdSearch>(*m_App.m_pCommand, *m_App.m_pAudioData);
    // One CIdSearch object serves all searches of this dialog. Its wait is worked out from the
    // baud rate of this moment, so another rate takes effect at the next start.
    m_pIdSearch->Start(IdSearchWaitTicks(gBaudRates[gComBaudIndex]));
    m_pIdProgress->SetRange(1, DEVICE_ID_MAX);
    m_pIdProgress->SetPos(0);
    m_pIdProgress->show();
    SetIdStatus(TEXT_ID_SEARCHING);
    m_SearchIdTimer.start();
}

void CConnectDlg::OnSearchIdTick() {
    if (!m_pIdSearch)
        return;
    // Taken before Tick, which may change the phase. Comparing both sides shows the second-pass
    // text once, on the tick that enters the pass, and not on the ticks after it.
    const CIdSearch::EPhase before = m_pIdSearch->Phase();
    const bool finished = m_pIdSearch->Tick();
    m_pIdProgress->SetPos(m_pIdSearch->Step());
    // Handled before the phase check, so the final status is not overwritten by the second-pass
    // text.
    if (finished) {
        FinishIdSearch();
        return;
    }
    // The second pass takes as long as the first: say why the bar starts over.
    if (m_pIdSearch->Phase() == CIdSearch::EPhase::Second && before != CIdSearch::EPhase::Second)
        SetIdStatus(TEXT_ID_SECOND_PASS);
}

namespace {
// Ids 3 and 17 become "3, 17"; an empty list gives an empty text.
QString IdListText(const std::vector<int>& ids) {
    QStringList text;
    for (int id : ids)
        text << QString::number(id);
    return text.join(", ");
}
}   // namespace

void CConnectDlg::FinishIdSearch() {
    // Stopped first, so no further tick reaches a search that has ended.
    m_SearchIdTimer.stop();
    m_pIdProgress->hide();
    const std::vector<int> found = m_pIdSearch->Found();
    FillIdList(found);
    // Damaged or late replies show that something did answer. With no id found, the status then
    // says that nothing was readable instead of that nobody answered.
    const bool bTrouble = m_pIdSearch->DamagedReplies() > 0 || m_pIdSearch->LateReplies() > 0;
    if (found.empty()) {
        SetIdStatus(bTrouble ? TEXT_ID_NONE_READABLE : TEXT_ID_NONE_ANSWERED, m_strComPort);
        return;
    }
    // Unread ids take precedence over the remark that the list may be short, since the line has
    // room for one message.
    if (const std::vector<int> unread = m_pIdSearch->Unread(); !unread.empty())
        SetIdStatus(TEXT_ID_FOUND_UNREAD, IdListText(found), IdListText(unread));
    else
        SetIdStatus(m_pIdSearch->MayBeShort() ? TEXT_ID_FOUND_MAY_BE_SHORT : TEXT_ID_FOUND, IdListText(found));
}

// Puts the previous choice back into the fields. It needs the lists the constructor filled, so it
// runs between construction and exec.
void CConnectDlg::ShowLastChoice(const LinkChoice& last) {
    // Without an earlier address the constructor's default stays in the field.
    if (!gWifiAddress.isEmpty())
        m_pWifiIp->setText(gWifiAddress);

    {
        // Only shown again: choosing the row would also set the port to the search's.
        const QSignalBlocker quiet(m_pList);
        FillNetList();
        // The index is -1 when the address is not among the results; no row is selected then.
        const qsizetype row = gSearchResults.indexOf(gNetAddress);
        if (!gNetAddress.isEmpty() && row >= 0)
            m_pList->selectRow(static_cast<int>(row));
    }

    if (!last.strSerialPort.isEmpty()) {
        const qsizetype listed = m_astrComPorts.indexOf(last.strSerialPort);
        if (listed >= 0)
            m_pPorts->setCurrentIndex(static_cast<int>(listed));
        else
            m_pPorts->setEditText(last.strSerialPort);   // a typed path
    }

    // The list is copied under the lock and the lock released before the widgets are filled, so no
    // widget work is done while holding it.
    std::vector<int> found;
    {
        auto lock = m_App.m_pCommand->Lock();
        found = gDeviceIdList;
    }
    // Must precede FillIdList, which reads m_byDeviceID to find the entry to select when it offers
    // every id.
    m_byDeviceID = last.byDeviceId;
    const auto at = std::find(found.begin(), found.end(), static_cast<int>(last.byDeviceId));
    if (at == found.end()) {
        FillIdList({});   // every id, on the one chosen before
        return;
    }
    FillIdList(found);
    // FillIdList has selected the first entry. With ids 3, 17 and 40 found and 17 chosen before,
    // this selects index 1, and the box's signal sets m_byDeviceID back to 17.
    m_pIds->setCurrentIndex(static_cast<int>(at - found.begin()));
}

void CConnectDlg::FillIdList(const std::vector<int>& ids) {
    // Nobody answered: every id stays on offer, on the one chosen before, rather than a list
    // with nothing in it to connect to.
    const uint8_t before = m_byDeviceID;
    // Clearing the box can run SetDeviceIdFromText with an empty text and set m_byDeviceID to 0,
    // hence the copy taken above.
    m_pIds->clear();
    for (int id : ids)
        m_pIds->addItem(QString::number(id));
    if (ids.empty()) {
        for (int id = 1; id <= DEVICE_ID_MAX; ++id)
            m_pIds->addItem(QString::number(id));
        // Ids start at 1 and indexes at 0, so id 7 is at index 6. An id outside the list, such as
        // 0, falls back to the first entry.
        m_pIds->setCurrentIndex(before >= 1 && before <= DEVICE_ID_MAX ? before - 1 : 0);
    } else {
        m_pIds->setCurrentIndex(0);
    }
    // Set directly as well, since the box signals only a change of text and m_byDeviceID must
    // match what is shown in every case.
    SetDeviceIdFromText(m_pIds->currentText());
}

// Returns at once when no search runs, so done() can call it at each close. Ticks stop first, then
// the queued frames are dropped, and only after that is the port closed.
void CConnectDlg::StopIdSearch() {
    if (!IsSearchingId())
        return;
    m_SearchIdTimer.stop();
    // Hiding the bar leaves its position alone; the status at the end still reads from it how far
    // the search came.
    m_pIdProgress->hide();
    std::vector<int> found;
    {
        // The answers are read under the same lock that empties the queue, and before Stop is
        // called on the search.
        auto lock = m_App.m_pCommand->Lock();
        m_App.m_pCommand->ClearSendData();
        found = m_pIdSearch ? m_pIdSearch->Found() : gDeviceIdList;
    }
    if (m_pIdSearch)
        m_pIdSearch->Stop();
    m_App.m_pCommand->CloseComPort();
    // What answered before the stop can still be chosen.
    FillIdList(found);
    SetIdStatus(TEXT_ID_STOPPED, QString::number(m_pIdProgress->GetPos()));
}

void CConnectDlg::keyPressEvent(QKeyEvent* pEvent) {
    // Escape stops a running search first; pressed again it closes the dialog as usual.
    if (pEvent->key() == Qt::Key_Escape && IsSearchingId()) {
        StopIdSearch();
        pEvent->accept();
        return;
    }
    QDialog::keyPressEvent(pEvent);
}

// QDialog's accept and reject both end here, so this one place covers Connect, Cancel and Escape.
void CConnectDlg::done(int nResult) {
    // A search is never left writing to a port nobody watches.
    StopIdSearch();
    QDialog::done(nResult);
}

// ---- the main window's chooser ----------------------------------------------------------------

bool RunConnectDialog(QWidget* pMainWnd, LinkChoice& choice) {
    // The dialog lives on the stack, so its destructor has run by the time the caller continues.
    // The release function must be handed over before exec, as an id search may need it.
    CConnectDlg connectDlg(*CQM3App::Instance(), pMainWnd);
    connectDlg.SetReleaseOpenLink(choice.releaseOpenLink);
    connectDlg.ShowLastChoice(choice);
    // When the dialog is cancelled, choice keeps the values it came with.
    if (connectDlg.exec() != QDialog::Accepted)
        return false;
    choice.strSerialPort = connectDlg.GetComPort();
    choice.byDeviceId = connectDlg.GetDeviceId();
    // The dialog has no field for the baud rate, so the index comes from the global that
    // OnSearchId opens the port with.
    choice.nBaudIndex = gComBaudIndex;
    return true;
}
