#pragma once
// Geometry of the main window's controls, in the 800 x 400 background's coordinates.
// The main window places its widgets from this table and the background draws its captions,
// boxes and scales around the same rectangles, so the two always line up.
#include <QFont>
#include <QRect>
#include <QSize>

#include <vector>

inline constexpr int PANEL_WIDTH = 800;
inline constexpr int PANEL_HEIGHT = 400;

enum class PanelKind {
    InfoField,     // CStaticTrans on a light display window, black text (1000, 1001, 1003, 1004)
    Progress,      // CGradientProgressCtrl (1002)
    Button,        // CXPButton of the function row (1005..1013, 1176)
    ProgramButton, // CXPButton P1..P10 (1014..1023)
    BypassButton,  // CXPButton BYPASS (1024..1029)
    NumEdit,       // CNumEdit level field
    NumSpin,       // CNumSpin partner of a level field (hidden)
    Lamp,          // CSignalLamp (1034, 1035)
    RatioLabel,    // CMeterText, white text on the meter area (1040, 1041)
    Segment,       // meter segment; one CMeterBar, named by the first, draws a bar's segments
    SpareSegment,  // meter segment never shown (no widget)
    Picture,       // static picture (1175, hidden)
};

struct PanelControl {
    int id;
    PanelKind kind;
    QRect rect;
};

// Boxes and areas the background draws; the controls above sit inside them.
enum class PanelArea {
    Header,      // brand and the four info fields
    Toolbar,     // function buttons
    ProgramCall, // box around P1..P10
    Channel1,    // CH1 block
    Channel2,    // CH2 block
    Afc1, Anr1, Aeq1,
    Afc2, Anr2, Aeq2,
    Meter1,      // black area holding CH1's ratio label and bars
    Meter2,
    Levels,      // the two level lamps with their scale
};

// Every control of the main window, in creation order.
const std::vector<PanelControl>& PanelControls();

// Rectangle of a control; a null rectangle for an id that is not on the panel.
QRect PanelRect(int controlId);
PanelKind PanelKindOf(int controlId); // PanelKind::Picture for an unknown id
bool PanelIsInteractive(PanelKind kind);

QRect PanelAreaRect(PanelArea area);

// Rows of the three meter captions of a channel's AFC box (ratio, pick-up, suppression), each
// the rectangle left of the meter area where the background writes the caption.
QRect PanelMeterCaptionRect(int channel, int row);

// Font of the level fields and info fields: the fields are sized so that "锁定", the longest
// level and a full program name fit in it.
QFont PanelFieldFont();
