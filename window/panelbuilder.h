#pragma once
// Builds the main window's panel from the layout table: one widget per control number, placed
// and set up as the window starts. The window wires their signals and keeps them up to date.

#include <array>
#include <map>

#include "protocol/protocoldefs.h"
#include "resources/controlids.h"

class QColor;
class QWidget;
class CXPButton;
class CNumEdit;
class CNumSpin;
class CSignalLamp;
class CMeterText;
class CStaticTrans;
class CMeterBar;
class CGradientProgressCtrl;

struct PanelWidgets {
    // Every control sits on this one transparent panel: disabling it during a search leaves the
    // window's own child windows (connect dialog, indicator) usable.
    QWidget* m_pPanel = nullptr;
    std::map<int, CXPButton*> m_Buttons;   // every skinned button by number
    std::array<std::array<CNumEdit*, BLOCK_COUNT>, CHANNEL_COUNT> m_Edits{};
    std::array<std::array<CNumSpin*, BLOCK_COUNT>, CHANNEL_COUNT> m_Spins{};
    std::array<std::array<CXPButton*, BLOCK_COUNT>, CHANNEL_COUNT> m_Bypass{};
    std::array<CXPButton*, PROGRAM_BUTTON_COUNT> m_Programs{};
    std::array<CSignalLamp*, CHANNEL_COUNT> m_Lamps{};
    std::array<CMeterText*, CHANNEL_COUNT> m_Ratio{};
    // One widget per bar, named by the bar's first segment number and covering its segments.
    std::array<CMeterBar*, CHANNEL_COUNT> m_Pickup{};
    std::array<CMeterBar*, CHANNEL_COUNT> m_Suppression{};
    std::map<int, CStaticTrans*> m_Info;   // the four info fields by number
    CGradientProgressCtrl* m_pProgress = nullptr;
};

// A level field's background: its own, or the one that marks a change the processor has not
// confirmed yet.
QColor LevelFieldBackground(bool bUnconfirmed);

// Creates the panel as a child of pWindow, covering it.
PanelWidgets BuildPanel(QWidget* pWindow);
