#include "resources/panellayout.h"

#include "resources/controlids.h"

#include <QStringList>

#include <algorithm>
#include <array>

namespace {

// Grid of the panel. Everything below derives from these few numbers so that a change here
// moves the controls and the background together.
constexpr int kFieldTop = 20, kFieldHeight = 22;      // info fields of the header
constexpr int kToolTop = 56, kToolHeight = 32;        // function buttons
constexpr int kMainTop = 96, kMainBottom = 392;       // program call, channels, levels
constexpr int kRowGap = 4;                            // between the CH1 and CH2 blocks
constexpr int kRowHeight = (kMainBottom - kMainTop - kRowGap) / 2;
constexpr int kChannelLeft = 104, kChannelRight = 700;
constexpr int kAfcLeft = 132, kAfcRight = 464;
constexpr int kAnrLeft = 470, kAnrRight = 582;
constexpr int kAeqLeft = 588, kAeqRight = 700;
constexpr int kBoxTop = 6, kBoxBottom = 140;          // boxes within a channel row
constexpr int kMeterLeft = 304, kMeterRight = 458, kMeterTop = 26, kMeterBottom = 100;
constexpr int kSegLeft = 310, kSegWidth = 5, kSegPitch = 6, kSegHeight = 12;
constexpr int kRatioRowTop = 31, kPickupRowTop = 56, kSuppressRowTop = 80; // meter rows
constexpr int kEditWidth = 56, kEditHeight = 24, kSpinWidth = 14;
constexpr int kBypassWidth = 76, kBypassHeight = 24;
constexpr int kBypassRowTop = 108;
constexpr int kSideFieldTop = 62;                     // ANR and AEQ fields
constexpr int kLampWidth = 18, kLampHeight = 237, kLampTop = 128;

// Lamp height: 39 segments of 5 pixels, 38 gaps of 1 and 2 pixels top and bottom margin,
// which is what the lamp's own segment formula gives for this height.
static_assert((kLampHeight - 4 - 38) / 38 == 5);

int RowTop(int channel) { return kMainTop + channel * (kRowHeight + kRowGap); }

std::vector<PanelControl> BuildTable()
{
    std::vector<PanelControl> t;
    auto add = [&t](int id, PanelKind kind, QRect rect) { t.push_back({id, kind, rect}); };

    add(IDC_INFO_PROGRAM_NO, PanelKind::InfoField, QRect(186, kFieldTop, 62, kFieldHeight));
    add(IDC_INFO_PROGRAM_NAME, PanelKind::InfoField, QRect(260, kFieldTop, 172, kFieldHeight)); // 12 characters
    add(IDC_INFO_DEVICE_ID, PanelKind::InfoField, QRect(444, kFieldTop, 50, kFieldHeight));
    add(IDC_INFO_DEVICE_IP, PanelKind::InfoField, QRect(506, kFieldTop, 122, kFieldHeight));
    add(IDC_PROGRESS, PanelKind::Progress, QRect(642, kFieldTop + 4, 146, kFieldHeight - 8));

    add(IDC_BTN_CONNECT, PanelKind::Button, QRect(12, kToolTop, 120, kToolHeight)); // "NOT CONNECTED" and its lamp
    for (int i = 0; i < 6; ++i) // IP list, Help, Program, DeviceID, System, Lock
        add(IDC_BTN_IP_LIST + i, PanelKind::Button, QRect(138 + 78 * i, kToolTop, 72, kToolHeight));
    add(IDC_BTN_SPARE1, PanelKind::Button, QRect(608, kToolTop, 52, kToolHeight));
    add(IDC_BTN_SPARE2, PanelKind::Button, QRect(666, kToolTop, 56, kToolHeight));
    add(IDC_BTN_LANGUAGE, PanelKind::Button, QRect(732, kToolTop, 56, kToolHeight));

    for (int n = 0; n < PROGRAM_BUTTON_COUNT; ++n)
        add(IDC_BTN_P1 + n, PanelKind::ProgramButton, QRect(16, 118 + 27 * n, 72, 22));

    for (int c = 0; c < 2; ++c) {
        const int top = RowTop(c);
        const BlockControlIds& afc = kBlockControlIds[size_t(c)][BLOCK_AFC];
        add(afc.edit, PanelKind::NumEdit, QRect(140, top + kBypassRowTop, kEditWidth, kEditHeight));
        add(afc.spin, PanelKind::NumSpin,
            QRect(140 + kEditWidth, top + kBypassRowTop, kSpinWidth, kEditHeight));
        add(afc.bypass, PanelKind::BypassButton,
            QRect(220, top + kBypassRowTop, kBypassWidth, kBypassHeight));
        // ANR and AEQ: field centred over its BYPASS button; ANR's field leaves room for "dB".
        const std::array<int, 2> sideLeft{kAnrLeft, kAeqLeft};
        const std::array<int, 2> fieldInset{16, (kAeqRight - kAeqLeft - kEditWidth) / 2};
        for (size_t b = 1; b < 3; ++b) {
            const BlockControlIds& blk = kBlockControlIds[size_t(c)][b];
            const int left = sideLeft[b - 1] + fieldInset[b - 1];
            add(blk.edit, PanelKind::NumEdit, QRect(left, top + kSideFieldTop, kEditWidth, kEditHeight));
            add(blk.spin, PanelKind::NumSpin,
                QRect(left + kEditWidth, top + kSideFieldTop, kSpinWidth, kEditHeight));
            const int bypassLeft = sideLeft[b - 1] + (kAnrRight - kAnrLeft - kBypassWidth) / 2;
            add(blk.bypass, PanelKind::BypassButton,
                QRect(bypassLeft, top + kBypassRowTop, kBypassWidth, kBypassHeight));
        }
        add(IDC_RATIO_CH1 + c, PanelKind::RatioLabel, QRect(kSegLeft, top + kRatioRowTop, 80, 16));
        for (int i = 0; i < METER_SEGMENTS + METER_SPARE_SEGMENTS; ++i) {
            const PanelKind kind = i < METER_SEGMENTS ? PanelKind::Segment : PanelKind::SpareSegment;
            const int x = kSegLeft + kSegPitch * i;
            add(kPickupFirstId[size_t(c)] + i, kind, QRect(x, top + kPickupRowTop, kSegWidth, kSegHeight));
            add(kSuppressionFirstId[size_t(c)] + i, kind,
                QRect(x, top + kSuppressRowTop, kSegWidth, kSegHeight));
        }
    }

    add(IDC_LAMP_CH1, PanelKind::Lamp, QRect(718, kLampTop, kLampWidth, kLampHeight));
    add(IDC_LAMP_CH2, PanelKind::Lamp, QRect(764, kLampTop, kLampWidth, kLampHeight));
    add(IDC_PICTURE, PanelKind::Picture, QRect(12, 8, 36, 36));
    return t;
}

QRect BoxRect(int channel, int left, int right)
{
    const int top = RowTop(channel);
    return QRect(QPoint(left, top + kBoxTop), QPoint(right - 1, top + kBoxBottom - 1));
}

} // namespace

const std::vector<PanelControl>& PanelControls()
{
    static const std::vector<PanelControl> table = BuildTable();
    return table;
}

QRect PanelRect(int controlId)
{
    const auto& t = PanelControls();
    const auto it = std::find_if(t.begin(), t.end(), [controlId](const PanelControl& c) { return c.id == controlId; });
    return it == t.end() ? QRect() : it->rect;
}

PanelKind PanelKindOf(int controlId)
{
    const auto& t = PanelControls();
    const auto it = std::find_if(t.begin(), t.end(), [controlId](const PanelControl& c) { return c.id == controlId; });
    return it == t.end() ? PanelKind::Picture : it->kind;
}

bool PanelIsInteractive(PanelKind kind)
{
    switch (kind) {
    case PanelKind::Button:
    case PanelKind::ProgramButton:
    case PanelKind::BypassButton:
    case PanelKind::NumEdit:
    case PanelKind::NumSpin:
        return true;
    default:
        return false;
    }
}

QRect PanelAreaRect(PanelArea area)
{
    switch (area) {
    case PanelArea::Header: return QRect(0, 0, PANEL_WIDTH, kToolTop - 6);
    case PanelArea::Toolbar: return QRect(0, kToolTop - 6, PANEL_WIDTH, kToolHeight + 12);
    case PanelArea::ProgramCall: return QRect(QPoint(8, kMainTop), QPoint(96 - 1, kMainBottom - 1));
    case PanelArea::Channel1:
    case PanelArea::Channel2: {
        const int c = area == PanelArea::Channel1 ? 0 : 1;
        return QRect(kChannelLeft, RowTop(c), kChannelRight - kChannelLeft, kRowHeight);
    }
    case PanelArea::Afc1: return BoxRect(0, kAfcLeft, kAfcRight);
    case PanelArea::Anr1: return BoxRect(0, kAnrLeft, kAnrRight);
    case PanelArea::Aeq1: return BoxRect(0, kAeqLeft, kAeqRight);
    case PanelArea::Afc2: return BoxRect(1, kAfcLeft, kAfcRight);
    case PanelArea::Anr2: return BoxRect(1, kAnrLeft, kAnrRight);
    case PanelArea::Aeq2: return BoxRect(1, kAeqLeft, kAeqRight);
    case PanelArea::Meter1:
    case PanelArea::Meter2: {
        const int top = RowTop(area == PanelArea::Meter1 ? 0 : 1);
        return QRect(QPoint(kMeterLeft, top + kMeterTop), QPoint(kMeterRight - 1, top + kMeterBottom - 1));
    }
    case PanelArea::Levels: return QRect(QPoint(706, kMainTop), QPoint(792 - 1, kMainBottom - 1));
    }
    return {};
}

QRect PanelMeterCaptionRect(int channel, int row)
{
    static constexpr std::array<int, 3> kRowTops{kRatioRowTop, kPickupRowTop, kSuppressRowTop};
    static constexpr std::array<int, 3> kRowHeights{16, kSegHeight, kSegHeight};
    const size_t r = size_t(std::clamp(row, 0, 2));
    const int centre = RowTop(channel) + kRowTops[r] + kRowHeights[r] / 2;
    return QRect(140, centre - 10, kMeterLeft - 8 - 140, 20);
}

QFont PanelFieldFont()
{
    QFont font;
    font.setFamilies(QStringList{QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                                 QStringLiteral("Arial"), QStringLiteral("WenQuanYi Micro Hei")});
    font.setPixelSize(13);
    return font;
}
