#include "window/panelbuilder.h"

#include <QWidget>

#include "controls/gradientprogressctrl.h"
#include "controls/meterbar.h"
#include "controls/metertext.h"
#include "controls/numedit.h"
#include "controls/numspin.h"
#include "controls/signallamp.h"
#include "controls/statictrans.h"
#include "controls/xpbutton.h"
#include "protocol/tables.h"
#include "resources/panellayout.h"

namespace {

constexpr std::array<int, BLOCK_COUNT> kBlockKind{104, 105, 106};
constexpr std::array<int, BLOCK_COUNT> kBlockMax{AFC_MAX, ANR_MAX, AEQ_MAX};

const QColor kFieldBackground(182, 205, 250);

// The bar whose first segment has this number, or nullptr.
CMeterBar** BarSlot(PanelWidgets& w, int id) {
    for (size_t ch = 0; ch < CHANNEL_COUNT; ++ch) {
        if (id == kPickupFirstId[ch])
            return &w.m_Pickup[ch];
        if (id == kSuppressionFirstId[ch])
            return &w.m_Suppression[ch];
    }
    return nullptr;
}

// A bar drawn over the rectangles the layout gives its segments.
CMeterBar* CreateBar(QWidget* pParent, int nFirstId) {
    const QRect first = PanelRect(nFirstId);
    const QRect last = PanelRect(nFirstId + METER_SEGMENTS - 1);
    auto* p = new CMeterBar(pParent);
    p->SetSegments(METER_SEGMENTS, first.width(), PanelRect(nFirstId + 1).left() - first.left());
    p->SetColors(kSegmentOff, kSegmentOn);
    p->setGeometry(first.united(last));
    return p;
}

QWidget* CreateControl(PanelWidgets& w, const PanelControl& c) {
    QWidget* const parent = w.m_pPanel;
    switch (c.kind) {
    case PanelKind::InfoField: {
        auto* p = new CStaticTrans(parent);
        p->SetTextColor(Qt::black);
        p->setFont(PanelFieldFont());
        w.m_Info[c.id] = p;
        return p;
    }
    case PanelKind::Progress:
        w.m_pProgress = new CGradientProgressCtrl(parent);
        w.m_pProgress->SetStartColor(QColor(0, 200, 0));
        w.m_pProgress->SetEndColor(QColor(0, 200, 0));
        w.m_pProgress->SetRange(0, 100);
        w.m_pProgress->SetStep(1);
        w.m_pProgress->SetPos(0);
        w.m_pProgress->SetBkColor(QColor(24, 26, 30));
        return w.m_pProgress;
    case PanelKind::Button:
    case PanelKind::ProgramButton:
    case PanelKind::BypassButton: {
        auto* p = new CXPButton(parent);
        w.m_Buttons[c.id] = p;
        return p;
    }
    case PanelKind::NumEdit: {
        auto* p = new CNumEdit(parent);
        p->setFont(PanelFieldFont());
        return p;
    }
    case PanelKind::NumSpin:
        return new CNumSpin(parent);
    case PanelKind::Lamp: {
        auto* p = new CSignalLamp(parent);
        p->SetDefaultColors();
        w.m_Lamps[c.id == IDC_LAMP_CH1 ? 0 : 1] = p;
        return p;
    }
    case PanelKind::RatioLabel: {
        auto* p = new CMeterText(parent);
        p->SetTextColor(Qt::white);
        p->setFont(PanelFieldFont());
        p->SetText("0%");
        w.m_Ratio[c.id == IDC_RATIO_CH1 ? 0 : 1] = p;
        return p;
    }
    case PanelKind::Segment: {
        // The bar is made at its first segment and draws the others; spares are never shown.
        CMeterBar** slot = BarSlot(w, c.id);
        if (!slot)
            return nullptr;
        *slot = CreateBar(parent, c.id);
        return *slot;
    }
    case PanelKind::SpareSegment: return nullptr;
    case PanelKind::Picture: {
        auto* p = new CStaticTrans(parent);
        p->hide();
        return p;
    }
    }
    return nullptr;
}

void SetUpBlocks(PanelWidgets& w) {
    for (size_t ch = 0; ch < CHANNEL_COUNT; ++ch) {
        for (size_t b = 0; b < BLOCK_COUNT; ++b) {
            const BlockControlIds& ids = kBlockControlIds[ch][b];
            auto* edit = w.m_pPanel->findChild<CNumEdit*>(QString::number(ids.edit));
            auto* spin = w.m_pPanel->findChild<CNumSpin*>(QString::number(ids.spin));
            CXPButton* button = w.m_Buttons[ids.bypass];
            w.m_Edits[ch][b] = edit;
            w.m_Spins[ch][b] = spin;
            w.m_Bypass[ch][b] = button;
            edit->SetBkColor(kFieldBackground);
            edit->SetStep(1.0);
            edit->SetType(kBlockKind[b]);
            edit->AcceptLevelText(8);
            spin->SetBuddy(edit);
            spin->SetRange(0, kBlockMax[b]);
            spin->hide();
            button->setText(QString());
            button->SetOnState(true);
            button->SetAccessibleToggle(CXPButton::EToggle::CheckBox);
        }
    }
}

void SetInfoText(PanelWidgets& w, int nId, const QString& strText) {
    CStaticTrans* p = w.m_Info[nId];
    p->SetTextColor(Qt::black);
    p->setText(strText);
}

}  // namespace

QColor LevelFieldBackground(bool bUnconfirmed) {
    // Amber against the fields' light blue, dark text readable on both, enabled or not.
    return bUnconfirmed ? QColor(255, 210, 130) : kFieldBackground;
}

PanelWidgets BuildPanel(QWidget* pWindow) {
    PanelWidgets w;
    w.m_pPanel = new QWidget(pWindow);
    w.m_pPanel->setGeometry(0, 0, PANEL_WIDTH, PANEL_HEIGHT);
    for (const PanelControl& c : PanelControls()) {
        QWidget* control = CreateControl(w, c);
        if (!control)
            continue;
        control->setObjectName(QString::number(c.id));
        if (c.kind != PanelKind::Segment)
            control->setGeometry(c.rect);
    }

    SetInfoText(w, IDC_INFO_PROGRAM_NO, "P00");
    SetInfoText(w, IDC_INFO_PROGRAM_NAME, "P00");
    SetInfoText(w, IDC_INFO_DEVICE_ID, "1");
    SetInfoText(w, IDC_INFO_DEVICE_IP, DEVICE_IP_BEFORE_READ);

    SetUpBlocks(w);
    for (size_t n = 0; n < PROGRAM_BUTTON_COUNT; ++n) {
        w.m_Programs[n] = w.m_Buttons[IDC_BTN_P1 + static_cast<int>(n)];
        w.m_Programs[n]->setText(QString());
    }
    // On while connected: the state it shows, not a setting it switches.
    w.m_Buttons[IDC_BTN_CONNECT]->SetAccessibleToggle(CXPButton::EToggle::Checkable);
    w.m_Buttons[IDC_BTN_SPARE1]->hide();
    w.m_Buttons[IDC_BTN_SPARE2]->hide();
    return w;
}
