#include "dialogs/connect/sysdeviceiddlg.h"

#include "dialogs/accessiblelabel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "app/connectioncontroller.h"
#include "app/qm3app.h"
#include "app/windowmessage.h"
#include "dialogs/busynote.h"
#include "dialogs/numbered.h"
#include "protocol/sequences.h"
#include "resources/apptexts.h"
#include "resources/controlids.h"
#include "resources/texts.h"

namespace {
constexpr int TEXT_DEVICE_ID_CAPTION = 20;
constexpr int TEXT_CHANGE_ID = 21;
constexpr int TEXT_RECONNECT = 22;
constexpr int TEXT_OK = 23;
constexpr int SYSTEM_LOCK_DEVICE_ID = 3;   // item 4

// Asked when the dialog opens and again in OnOk, so a lock set in between still counts.
bool DeviceIdLocked() { return gLockRecords[0].m_bSystemLocked[SYSTEM_LOCK_DEVICE_ID] != 0; }
}  // namespace

CSysDeviceIDDlg::CSysDeviceIDDlg(CQM3App& app, QWidget* pMainWnd)
    : QDialog(pMainWnd), m_App(app), m_pMainWnd(pMainWnd) {
    setObjectName(QString::number(IDD_DEVICE_ID));
    auto* grid = new QGridLayout(this);
    m_pChange = Numbered(new QRadioButton(this), IDC_ID_CHANGE);
    m_pTo = Numbered(new QLabel("To", this), IDC_ID_TO_LABEL);
    m_pNewIds = Numbered(new QComboBox(this), IDC_ID_NEW_LIST);
    m_pReconnect = Numbered(new QRadioButton(this), IDC_ID_RECONNECT);
    m_pId = Numbered(new QLabel("ID", this), IDC_ID_ID_LABEL);
    m_pFoundIds = Numbered(new QComboBox(this), IDC_ID_FOUND_LIST);
    m_pOk = Numbered(new QPushButton(this), IDC_ID_OK);
    m_pOk->setDefault(true);
    m_pNote = Numbered(new QLabel(this), IDC_ID_NOTE);
    m_pNote->setWordWrap(true);
    // Said while the processor has not answered a new id yet.
    m_pBusy = Numbered(new QLabel(this), IDC_ID_BUSY);
    m_pBusyNote = CBusyNote::OnLine(this, m_pBusy);
    grid->addWidget(m_pChange, 0, 0, 1, 3);
    grid->addWidget(m_pTo, 1, 1);
    grid->addWidget(m_pNewIds, 1, 2);
    grid->addWidget(m_pReconnect, 2, 0, 1, 3);
    grid->addWidget(m_pId, 3, 1);
    grid->addWidget(m_pFoundIds, 3, 2);
    grid->addWidget(m_pOk, 4, 2);
    grid->addWidget(m_pNote, 5, 0, 1, 3);
    grid->addWidget(m_pBusy, 6, 0, 1, 3);

    // The list starts on the id the program addresses now, so that OK (the default button)
    // without a choice changes nothing. An id outside the list (0 after a search that found
    // nobody) selects nothing.
    for (int id = 1; id <= DEVICE_ID_MAX; ++id)
        m_pNewIds->addItem(QString::number(id));
    m_byCurrentDeviceId = m_App.m_pAudioData->GetDeviceId();
    const int current = m_byCurrentDeviceId;
    m_pNewIds->setCurrentIndex(current >= 1 && current <= DEVICE_ID_MAX ? current - 1 : -1);
    std::vector<int> found;
    {
        auto lock = m_App.m_pCommand->Lock();
        found = gDeviceIdList;
    }
    for (int id : found)
        m_pFoundIds->addItem(QString::number(id));
    if (found.empty())
        m_pFoundIds->addItem("NULL");
    m_pFoundIds->setCurrentIndex(0);

    m_nIdMode = 1;
    m_pChange->setChecked(true);
    m_byNewDeviceId = m_byCurrentDeviceId;
    m_byOtherDeviceId = found.empty() ? 0 : static_cast<uint8_t>(found.front());

    const bool enabled = gConnected && !DeviceIdLocked();
    for (QWidget* w : std::initializer_list<QWidget*>{m_pChange, m_pReconnect, m_pNewIds, m_pFoundIds, m_pTo, m_pId})
        w->setEnabled(enabled);
    m_pNote->setVisible(!enabled);
    ApplyTexts();

    connect(m_pChange, &QRadioButton::clicked, this, [this] { m_nIdMode = 1; });
    connect(m_pReconnect, &QRadioButton::clicked, this, [this] { m_nIdMode = 0; });
    connect(m_pNewIds, &QComboBox::currentIndexChanged, this, [this](int i) {
        m_byNewDeviceId = i >= 0 ? static_cast<uint8_t>(i + 1) : m_byCurrentDeviceId;
    });
    connect(m_pFoundIds, &QComboBox::currentIndexChanged, this, [this, found](int i) {
        m_byOtherDeviceId = (i >= 0 && static_cast<size_t>(i) < found.size()) ? static_cast<uint8_t>(found[static_cast<size_t>(i)]) : 0;
    });
    connect(m_pOk, &QPushButton::clicked, this, &CSysDeviceIDDlg::OnOk);
}

void CSysDeviceIDDlg::changeEvent(QEvent* pEvent) {
    if (pEvent->type() == QEvent::LanguageChange) {
        ApplyTexts();
        m_pBusyNote->Retranslate();
    }
    QDialog::changeEvent(pEvent);
}

void CSysDeviceIDDlg::done(int nResult) {
    m_pBusyNote->HandOver();
    QDialog::done(nResult);
}

void CSysDeviceIDDlg::ApplyTexts() {
    setWindowTitle(gText[TEXT_DEVICE_ID_CAPTION]);
    m_pChange->setText(gText[TEXT_CHANGE_ID]);
    m_pReconnect->setText(gText[TEXT_RECONNECT]);
    m_pOk->setText(gText[TEXT_OK]);
    // Not connected says so first: unlocking needs a connection too.
    m_pNote->setText(gText[gConnected ? TEXT_DEVICE_ID_LOCKED : TEXT_DEVICE_ID_OFFLINE]);
    // "To" and "ID" say little alone: each list is named by the choice it belongs to.
    m_pTo->setBuddy(m_pNewIds);
    m_pId->setBuddy(m_pFoundIds);
    m_pNewIds->setAccessibleName(AccessibleLabelText(gText[TEXT_CHANGE_ID]) + " " + m_pTo->text());
    m_pFoundIds->setAccessibleName(AccessibleLabelText(gText[TEXT_RECONNECT]) + " " + m_pId->text());
}

void CSysDeviceIDDlg::OnOk() {
    // Locked or not connected: the choices were disabled, and a frame queued now would only
    // wait for the next connect sequence to drop it.
    if (DeviceIdLocked() || !gConnected) {
        accept();
        return;
    }
    if (m_nIdMode == 1) {
        if (m_byNewDeviceId == m_byCurrentDeviceId) {
            accept();
            return;
        }
        uint64_t op = 0;
        {
            auto lock = m_App.m_pCommand->Lock();
            m_App.m_pAudioData->SetDeviceId(m_byNewDeviceId);
            gSysDeviceId[0] = m_byNewDeviceId;
            // Addressed to the new id in the header and the payload alike.
            op = QueueSingleRequest(*m_App.m_pCommand, m_App.m_pAudioData->MakeSysDeviceId(OP_WRITE, m_byNewDeviceId));
        }
        const int nNewId = m_byNewDeviceId;
        ReportIfUnanswered(m_pMainWnd, op, TEXT_SETTING_NOT_WRITTEN, this, m_pBusyNote->Wait(m_pMainWnd, op, [nNewId] {
            return gText[TEXT_BUSY_WRITING_DEVICE_ID].arg(nNewId);
        }));
        PostWindowMessage(m_pMainWnd, MsgTypeShowDeviceId);
        accept();
        return;
    }
    // The device addressed now is already connected: nothing to switch to.
    if (m_byOtherDeviceId != 0 && m_byOtherDeviceId != m_byCurrentDeviceId)
        PostWindowMessage(m_pMainWnd, MsgTypeChangeDeviceId, m_byOtherDeviceId);
    accept();
}

// Returns nothing because OnOk has already queued or posted the choice by the time exec ends. The
// application instance must exist, as it is dereferenced unchecked.
void RunDeviceIdDialog(QWidget* pMainWnd) {
    CSysDeviceIDDlg idDlg(*CQM3App::Instance(), pMainWnd);
    idDlg.exec();
}
