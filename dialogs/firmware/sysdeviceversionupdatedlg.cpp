#include "dialogs/firmware/sysdeviceversionupdatedlg.h"

#include "controls/controlaccessibility.h"

#include <QEvent>
#include <QDir>
#include <QFrame>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

#include "app/connectioncontroller.h"
#include "app/processstate.h"
#include "app/programfiletexts.h"
#include "app/qm3app.h"
#include "app/uiseam.h"
#include "controls/gradientprogressctrl.h"
#include "dialogs/numbered.h"
#include "protocol/updatequeue.h"
#include "resources/apptexts.h"
#include "resources/controlids.h"
#include "resources/texts.h"

namespace {
constexpr int TEXT_CAPTION = 58;
constexpr int TEXT_BROWSE = 59;
constexpr int TEXT_USB_UPDATE = 60;

// Enter presses neither button: starting an upgrade by accident could leave the device in its
// loader. Space presses the focused one.
QPushButton* MakeButton(QWidget* pParent, int id) {
    auto* b = Numbered(new QPushButton(pParent), id);
    b->setAutoDefault(false);
    return b;
}
}   // namespace

CSysDeviceVersionUpdateDlg::CSysDeviceVersionUpdateDlg(CQM3App& app, QWidget* pMainWnd)
    : QDialog(pMainWnd), m_pMainWnd(pMainWnd), m_Upgrade(app) {
    setObjectName(QString::number(IDD_FIRMWARE_UPDATE));
    auto* grid = new QGridLayout(this);
    m_pPath = Numbered(new QLineEdit(this), IDC_UPD_PATH);
    m_pPath->setReadOnly(true);
    // In the Tab order (read-only): a keyboard or screen-reader user reads the chosen file there.
    m_pPath->setFocusPolicy(Qt::StrongFocus);
    m_pPath->setMinimumWidth(m_pPath->fontMetrics().horizontalAdvance(QString(48, QLatin1Char('x'))));
    m_pBrowse = MakeButton(this, IDC_UPD_BROWSE);
    m_pProgress = Numbered(new CGradientProgressCtrl(this), IDC_UPD_PROGRESS);
    m_pStart = MakeButton(this, IDC_UPD_START);
    m_pClose = MakeButton(this, IDC_UPD_CLOSE);
    m_pStatus = Numbered(new QLabel(this), IDC_UPD_STATUS);
    m_pStatus->setWordWrap(true);
    m_pStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pStatus->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Two lines from the start, so that the usual texts appear without resizing the dialog.
    m_pStatus->setMinimumHeight(2 * m_pStatus->fontMetrics().lineSpacing());
    grid->addWidget(m_pPath, 0, 0);
    grid->addWidget(m_pBrowse, 0, 1);
    // The bar draws no frame or track of its own: a sunken frame shows where it runs to.
    auto* track = new QFrame(this);
    track->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* trackLayout = new QHBoxLayout(track);
    trackLayout->setContentsMargins(1, 1, 1, 1);
    trackLayout->addWidget(m_pProgress);
    grid->addWidget(track, 1, 0, 1, 2);
    grid->addWidget(m_pStatus, 2, 0, 2, 1);
    grid->addWidget(m_pStart, 2, 1, Qt::AlignTop);
    grid->addWidget(m_pClose, 3, 1, Qt::AlignTop);
    grid->setColumnStretch(0, 1);

    m_pProgress->SetStartColor(QColor(0x00, 0xFF, 0x00));
    m_pProgress->SetEndColor(QColor(0x00, 0xFF, 0x00));
    m_pProgress->SetRange(0, 100);
    m_pProgress->SetStep(1);
    m_pProgress->SetPos(0);
    m_pProgress->SetBkColor(QColor(0xFF, 0xFF, 0xFF));
    m_pProgress->setMinimumHeight(m_pProgress->fontMetrics().height() + 6);

    connect(&m_Upgrade, &CFirmwareUpgrade::phaseChanged, this, &CSysDeviceVersionUpdateDlg::OnPhaseChanged);
    connect(&m_Upgrade, &CFirmwareUpgrade::progressChanged, this, &CSysDeviceVersionUpdateDlg::OnProgress);
    connect(&m_Upgrade, &CFirmwareUpgrade::ended, this, &CSysDeviceVersionUpdateDlg::OnEnded);
    connect(&m_Upgrade, &CFirmwareUpgrade::foundInLoader, this, [this] { SetHint(TEXT_UPD_FOUND_IN_LOADER); });
    // An earlier attempt left the processor in its loader: the dialog opens saying so.
    if (gLoaderAwaitsImage)
        m_nStatusText = TEXT_UPD_LOADER_WAITING;
    ApplyTexts();
    connect(m_pBrowse, &QPushButton::clicked, this, &CSysDeviceVersionUpdateDlg::OnBrowse);
    connect(m_pStart, &QPushButton::clicked, this, &CSysDeviceVersionUpdateDlg::OnUsbUpdate);
    connect(m_pClose, &QPushButton::clicked, this, &CSysDeviceVersionUpdateDlg::reject);
}

void CSysDeviceVersionUpdateDlg::reject() {
    if (m_Upgrade.IsRunning()) {
        // Asked modally: the upgrade goes on meanwhile, and may end before the answer.
        if (!Ui::AskYesNo(this, gText[TEXT_UPD_ABANDON_ASK], gText[TEXT_CAPTION]))
            return;
        if (m_Upgrade.IsRunning()) {
            m_bAbandoned = true;
            m_bAbandonedAfterJump = m_Upgrade.HasWrittenJump();
            m_Upgrade.Abandon();
        }
    }
    QDialog::reject();
}

CSysDeviceVersionUpdateDlg::~CSysDeviceVersionUpdateDlg() = default;

void CSysDeviceVersionUpdateDlg::changeEvent(QEvent* pEvent) {
    if (pEvent->type() == QEvent::LanguageChange)
        ApplyTexts();
    QDialog::changeEvent(pEvent);
}

void CSysDeviceVersionUpdateDlg::ApplyTexts() {
    setWindowTitle(gText[TEXT_CAPTION]);
    m_pBrowse->setText(gText[TEXT_BROWSE]);
    m_pStart->setText(gText[TEXT_USB_UPDATE]);
    m_pClose->setText(gText[TEXT_UPD_CLOSE]);
    m_pPath->setAccessibleName(gText[TEXT_A11Y_FIRMWARE_FILE]);
    m_pProgress->setAccessibleName(gText[TEXT_A11Y_PROGRESS]);
    m_pStatus->setAccessibleName(gText[TEXT_A11Y_STATUS]);
    ShowStatus();
}

QString CSysDeviceVersionUpdateDlg::GetStatus() const { return m_pStatus->text(); }

void CSysDeviceVersionUpdateDlg::SetStatus(int nText, const QString& strArg1, const QString& strArg2) {
    m_nStatusText = nText;
    m_strStatusArg1 = strArg1;
    m_strStatusArg2 = strArg2;
    ShowStatus();
}

void CSysDeviceVersionUpdateDlg::SetHint(int nText) {
    m_nHintText = nText;
    ShowStatus();
}

void CSysDeviceVersionUpdateDlg::ShowStatus() {
    QStringList lines;
    if (m_nStatusText >= 0) {
        QString text = gText[m_nStatusText];
        if (text.contains(QLatin1String("%1")))
            text = text.arg(m_strStatusArg1);
        if (text.contains(QLatin1String("%1")) || text.contains(QLatin1String("%2")))
            text = text.arg(m_strStatusArg2);
        lines << text;
    }
    if (m_nHintText >= 0) {
        const QString& hint = gText[m_nHintText];
        lines << (hint.contains(QLatin1String("%1")) ? hint.arg(gText[TEXT_USB_UPDATE]) : hint);
    }
    if (lines.isEmpty()) {
        m_pStatus->clear();
        m_pStatus->setAccessibleDescription(QString());
        return;
    }
    const QString text = lines.join(QLatin1Char('\n'));
    m_pStatus->setText(text);
    // Said as it changes: the focus stays on the button that started the upgrade.
    m_pStatus->setAccessibleDescription(text);
    ControlAccessibility::DescriptionChanged(m_pStatus);
    // The layout does not ask a wrapping label how tall it is at its width: a text longer than
    // the room kept would lose its last lines. Asked here, the dialog grows to show them.
    const int twoLines = 2 * m_pStatus->fontMetrics().lineSpacing();
    const int width = m_pStatus->width() > 0 ? m_pStatus->width() : m_pStatus->sizeHint().width();
    m_pStatus->setMinimumHeight(std::max(twoLines, m_pStatus->heightForWidth(width)));
}

// ---- the image --------------------------------------------------------------------------------

void CSysDeviceVersionUpdateDlg::OnBrowse() {
    const QString path = Ui::GetOpenFileName(this, gText[TEXT_BROWSE], QStringLiteral("Bin Files (*.bin)"));
    if (path.isEmpty())
        return;
    std::vector<uint8_t> image;
    UserFile::SProblem problem;
    const QString shown = QDir::toNativeSeparators(path);
    // A refused file leaves the image chosen before as it was.
    switch (ReadFirmwareImage(path, &image, &problem)) {
    case EImageRead::TooLarge: Ui::ShowMessage(this, gText[TEXT_UPD_TOO_LARGE].arg(shown), gText[TEXT_CAPTION]); return;
    case EImageRead::NotAFile: Ui::ShowMessage(this, NotAFileText(shown, problem.eKind), gText[TEXT_CAPTION]); return;
    case EImageRead::Unreadable: {
        const QString why = FileProblemText(problem);
        Ui::ShowMessage(this,
                        why.isEmpty() ? gText[TEXT_UPD_UNREADABLE].arg(shown)
                                      : gText[TEXT_UPD_UNREADABLE_WHY].arg(shown, why),
                        gText[TEXT_CAPTION]);
        return;
    }
    case EImageRead::Ok: break;
    }
    m_Upgrade.SetImage(std::move(image));
    m_pPath->setText(QDir::toNativeSeparators(path));
    m_pProgress->SetPos(0);
}

// ---- the upgrade ------------------------------------------------------------------------------

void CSysDeviceVersionUpdateDlg::OnUsbUpdate() {
    if (!m_Upgrade.HasImage()) {
        Ui::ShowMessage(this, gText[TEXT_UPD_NO_IMAGE], gText[TEXT_CAPTION]);
        return;
    }
    // Pressed again while an attempt runs: the device is already on its way to (or in) its
    // loader, and a new START would reach the loader in the middle of the image.
    if (m_Upgrade.IsRunning()) {
        Ui::ShowMessage(this, gText[TEXT_UPD_ALREADY_RUNNING], gText[TEXT_CAPTION]);
        return;
    }
    // One send queue: the main window's link stops using it before the upgrade does.
    if (auto* pController = m_pMainWnd ? m_pMainWnd->findChild<CConnectionController*>() : nullptr) {
        if (pController->IsLinkOpen()) {
            // The user may still need that link: Cancel leaves it alone and starts nothing.
            const QString ask = gText[TEXT_UPD_MAIN_LINK_CLOSED] + "\n" + gText[TEXT_UPD_MAIN_LINK_ASK];
            if (!Ui::AskOkCancel(this, ask, gText[TEXT_CAPTION]))
                return;
            pController->CloseOpenLink();
        }
    }
    SetHint(-1);
    m_Upgrade.Start();
}

void CSysDeviceVersionUpdateDlg::OnPhaseChanged(EPhase ePhase) {
    if (ePhase == EPhase::Jump)
        SetStatus(TEXT_UPD_JUMPING);
}

void CSysDeviceVersionUpdateDlg::OnProgress(int nPos, int nMax) {
    if (nMax > 0)
        m_pProgress->SetRange(0, nMax);
    m_pProgress->SetPos(nPos);
    if (GetPhase() == EPhase::Transfer && nMax > 0)
        SetStatus(TEXT_UPD_SENDING, QString::number(std::max(nPos, 1)), QString::number(nMax));
}

void CSysDeviceVersionUpdateDlg::OnEnded(CFirmwareUpgrade::EEnd eEnd, const QString& strReason) {
    switch (eEnd) {
    case CFirmwareUpgrade::EEnd::NotStarted: SetStatus(TEXT_UPD_NOT_STARTED, strReason); break;
    case CFirmwareUpgrade::EEnd::Done: SetStatus(TEXT_UPD_DONE); break;
    case CFirmwareUpgrade::EEnd::NoAnswer: SetStatus(TEXT_UPD_NO_ANSWER); break;
    case CFirmwareUpgrade::EEnd::Abandoned: SetStatus(TEXT_UPD_ABANDONED, strReason); break;
    }
    // Ended short of the image after the jump: the processor waits in its loader for one.
    const bool bStuck = eEnd == CFirmwareUpgrade::EEnd::NoAnswer || eEnd == CFirmwareUpgrade::EEnd::Abandoned;
    SetHint(bStuck && gLoaderAwaitsImage ? TEXT_UPD_LOADER_SEND_AGAIN : -1);
}

void RunDeviceVersionUpdateDialog(QWidget* pMainWnd) {
    bool bAbandoned = false;
    bool bAfterJump = false;
    {
        CSysDeviceVersionUpdateDlg dlg(*CQM3App::Instance(), pMainWnd);
        dlg.exec();
        bAbandoned = dlg.WasAbandoned();
        bAfterJump = dlg.WasAbandonedAfterJump();
    }
    // The dialog that would have said it is gone.
    if (bAbandoned)
        Ui::ShowMessage(pMainWnd, gText[bAfterJump ? TEXT_UPD_ABANDONED_IN_LOADER : TEXT_UPD_ABANDONED_UNTOUCHED],
                        gText[TEXT_CAPTION]);
}
