/*
 * Shows a small countdown window while a search runs, and has the main window disabled for that
 * time. A caller sets the length and the notify mode, starts the timer, and OnTick then moves the
 * bar one step per tick. The tick after the last step resets the countdown and, in the search
 * mode, tells the notify target and hides the window.
 */
#include "dialogs/connect/indicatordlg.h"

#include "app/windowmessage.h"
#include "controls/customerdrawstatic.h"
#include "controls/gradientprogressctrl.h"
#include "links/udpclient.h"
#include "resources/apptexts.h"
#include "resources/controlids.h"
#include "resources/texts.h"

// The one mode in which OnTick reports the end and hides the window. In another mode the countdown
// just stops and the window stays up.
constexpr int INDICATOR_NOTIFY_SEARCH = 85;

CIndicatorDlg::CIndicatorDlg(QWidget* pParent, QObject* pMainWindow)
    : QDialog(pParent, Qt::Tool | Qt::FramelessWindowHint),
      m_pMainWindow(pMainWindow ? pMainWindow : pParent) {
    setObjectName(QString::number(IDD_INDICATOR));
    setModal(false);
    setFixedSize(240, 64);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(160, 160, 160));
    setPalette(pal);

    m_pLabel = new CCustomerDrawStatic(this);
    m_pLabel->setObjectName(QString::number(IDC_INDICATOR_TEXT));
    m_pLabel->setText(gText[TEXT_SEARCH_IP_L]);
    m_pLabel->SetTextColor(Qt::white);
    m_pLabel->SetTransparent(true);
    QFont font("Arial");
    font.setPixelSize(16);
    m_pLabel->setFont(font);
    m_pLabel->setGeometry(12, 8, 216, 20);

    m_pProgress = new CGradientProgressCtrl(this);
    m_pProgress->setObjectName(QString::number(IDC_INDICATOR_PROGRESS));
    m_pProgress->SetStartColor(QColor(0, 228, 0));
    m_pProgress->SetEndColor(QColor(0, 228, 0));
    m_pProgress->SetRange(0, 100);
    m_pProgress->SetStep(1);
    m_pProgress->SetPos(0);
    m_pProgress->setGeometry(12, 34, 216, 18);

    // The same 100 ms is the divisor in SetCountdownLength and OnTick, so the three must change
    // together.
    m_Timer.setInterval(100);
    m_Timer.setTimerType(Qt::PreciseTimer);
    connect(&m_Timer, &QTimer::timeout, this, &CIndicatorDlg::OnTick);
}

void CIndicatorDlg::ShowSearch() {
    m_pLabel->setText(gText[TEXT_SEARCH_IP_L]);   // the language may have changed since
    show();
    raise();
    SendWindowMessage(m_pMainWindow, MsgTypeEnableMainWnd, 0);
}

// The timer is left running here. If it is still active, its next tick finds length 0 and mode 0,
// stops it and notifies nobody.
void CIndicatorDlg::HideSearch() {
    m_nTick = 0;
    m_nLengthMs = 0;
    m_nNotifyMode = 0;
    hide();
    SendWindowMessage(m_pMainWindow, MsgTypeEnableMainWnd, 1);
}

// Set the length first: with length 0 the first tick already ends the countdown.
void CIndicatorDlg::StartCountdown() { m_Timer.start(); }

void CIndicatorDlg::SetCountdownLength(int nMilliseconds) {
    // A new countdown starts from its beginning even if the last one was still running.
    m_nTick = 0;
    m_nLengthMs = nMilliseconds;
    // One bar step per tick: 10000 ms gives 100 steps. The division drops a remainder, so 250 ms
    // gives 2.
    m_pProgress->SetRange(0, nMilliseconds / 100);
    m_pProgress->SetPos(0);
}

void CIndicatorDlg::SetNotifyMode(int nMode) { m_nNotifyMode = nMode; }

void CIndicatorDlg::OnTick() {
    if (m_nTick < m_nLengthMs / 100) {
        ++m_nTick;
        m_pProgress->SetPos(m_nTick);
        return;
    }
    // The end comes one tick after the bar is full: with 100 steps, on the 101st tick.
    const int mode = m_nNotifyMode;
    m_nTick = 0;
    m_nLengthMs = 0;
    m_Timer.stop();
    m_pProgress->SetPos(0);
    if (mode == INDICATOR_NOTIFY_SEARCH) {
        gUDPDeviceSearchEnd = 10;
        PostWindowMessage(m_pNotifyTarget, MsgTypeSearchFinished);
        HideSearch();
    }
}
