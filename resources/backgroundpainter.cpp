// The main window's background: panels, boxes, captions and the level scale, drawn around the
// control rectangles of the panel layout so that captions always line up with their controls.
#include "resources/artstyle.h"
#include "resources/panellayout.h"
#include "resources/skinids.h"

#include <QLinearGradient>
#include <QPainterPath>

#include <array>

namespace {

struct Caption {
    const char* english;
    const char* chinese;
};

QString Tr(const Caption& c, int language)
{
    return QString::fromUtf8(language == skin::kEnglish ? c.english : c.chinese);
}

void RaisedPanel(QPainter& p, const QRectF& r, qreal radius)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 110)); // drop shadow
    p.drawRoundedRect(r.translated(0, 1.5), radius, radius);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(50, 55, 63));
    g.setColorAt(1, QColor(37, 41, 47));
    p.setBrush(g);
    p.setPen(QPen(QColor(66, 72, 82), 1));
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    p.setPen(QPen(QColor(255, 255, 255, 22), 1)); // lit top edge
    p.drawLine(QPointF(r.left() + radius, r.top() + 1.5), QPointF(r.right() - radius, r.top() + 1.5));
    p.restore();
}

void InsetBox(QPainter& p, const QRectF& r)
{
    p.save();
    p.setPen(QPen(QColor(20, 22, 26), 1));
    p.setBrush(QColor(31, 34, 40));
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.setPen(QPen(QColor(255, 255, 255, 16), 1));
    p.drawLine(QPointF(r.left() + 4, r.bottom() - 0.5), QPointF(r.right() - 4, r.bottom() - 0.5));
    p.restore();
}

// Box title: the block's short name in the accent colour, then what it does.
void BoxTitle(QPainter& p, const QRectF& box, const char* shortName, const Caption& what, int language,
              bool subtitleBelow)
{
    const QRectF line(box.left() + 8, box.top() + 3, box.width() - 16, 16);
    if (language == skin::kChinese) {
        // "反馈抑制AFC": the function, then the block's name in the accent colour.
        const QString text = QString::fromUtf8(what.chinese);
        const QString name = QString::fromUtf8(shortName);
        art::DrawText(p, line, text, art::kCaption, 12.5, QFont::DemiBold, Qt::AlignLeft | Qt::AlignVCenter);
        const qreal textWidth = p.fontMetrics().horizontalAdvance(text) + 1;
        art::DrawText(p, QRectF(line.left() + textWidth, line.top(), line.width() - textWidth, line.height()), name,
                      art::kAccent, 12, QFont::Bold, Qt::AlignLeft | Qt::AlignVCenter, 0.4);
    } else {
        const QString name = QString::fromUtf8(shortName);
        art::DrawText(p, line, name, art::kAccent, 12, QFont::Bold, Qt::AlignLeft | Qt::AlignVCenter, 0.6);
        p.setFont(art::TextFont(name, 12, QFont::Bold));
        const qreal nameWidth = p.fontMetrics().horizontalAdvance(name) + 3;
        const QString sub = QString::fromUtf8(what.english);
        if (subtitleBelow)
            art::DrawText(p, QRectF(line.left(), line.bottom() + 1, line.width(), 12), sub, art::kCaptionDim, 8.5,
                          QFont::DemiBold, Qt::AlignLeft | Qt::AlignVCenter, 0.5);
        else
            art::DrawText(p, QRectF(line.left() + nameWidth + 6, line.top(), line.width() - nameWidth - 6, line.height()),
                          sub, art::kCaptionDim, 9, QFont::DemiBold, Qt::AlignLeft | Qt::AlignVCenter, 0.6);
    }
    p.save();
    p.setPen(QPen(QColor(0, 0, 0, 120), 1));
    const qreal y = box.top() + (subtitleBelow && language == skin::kEnglish ? 33.5 : 21.5);
    p.drawLine(QPointF(box.left() + 6, y), QPointF(box.right() - 6, y));
    p.setPen(QPen(QColor(255, 255, 255, 18), 1));
    p.drawLine(QPointF(box.left() + 6, y + 1), QPointF(box.right() - 6, y + 1));
    p.restore();
}

void SeatControl(QPainter& p, const QRect& r)
{
    art::DrawWell(p, QRectF(r).adjusted(-1, -1, 1, 1), QColor(8, 9, 11), 3);
}

void PaintHeader(QPainter& p, int language)
{
    const QRectF header(PanelAreaRect(PanelArea::Header));
    QLinearGradient g(header.topLeft(), header.bottomLeft());
    g.setColorAt(0, QColor(44, 48, 56));
    g.setColorAt(1, QColor(31, 34, 40));
    p.fillRect(header, g);

    // Brand: the mark (the hidden picture 1175 shows the same) and the model name.
    const QRect mark = PanelRect(1175);
    p.save();
    p.translate(mark.topLeft());
    PaintSkin(p, 2127, QSizeF(mark.size()));
    p.restore();
    const qreal textLeft = mark.right() + 10;
    art::DrawText(p, QRectF(textLeft, 6, 120, 22), QStringLiteral("QM3"), QColor(238, 241, 245), 21, QFont::Bold,
                  Qt::AlignLeft | Qt::AlignVCenter, 1.5);
    art::DrawText(p, QRectF(textLeft, 28, 122, 14),
                  Tr({"DUAL-CHANNEL PROCESSOR", "双通道音频处理器"}, language), art::kCaptionDim,
                  language == skin::kEnglish ? 8 : 11, QFont::DemiBold, Qt::AlignLeft | Qt::AlignVCenter, 0.4);

    // Info fields: caption above a light display window.
    static const std::array<std::pair<int, Caption>, 4> kFields{{
        {1000, {"PROGRAM NO", "程序编号"}},
        {1001, {"PROGRAM NAME", "程序名称"}},
        {1003, {"DEVICE ID", "设备ID"}},
        {1004, {"DEVICE IP", "设备IP"}},
    }};
    for (const auto& [id, caption] : kFields) {
        const QRect r = PanelRect(id);
        const QString text = Tr(caption, language);
        art::DrawText(p, QRectF(r.left() + 1, 4, r.width() + 10, 14), text, art::kCaption,
                      language == skin::kEnglish ? 9 : 11.5, QFont::DemiBold, Qt::AlignLeft | Qt::AlignVCenter,
                      language == skin::kEnglish ? 0.5 : 0);
        // A read-out, not a field: flat, grey-green like a display, unlike the light-blue level
        // fields that take typing.
        QLinearGradient lcd(r.topLeft(), r.bottomLeft());
        lcd.setColorAt(0, QColor(206, 216, 198));
        lcd.setColorAt(1, QColor(186, 198, 176));
        p.save();
        p.setPen(QPen(QColor(12, 13, 15), 1));
        p.setBrush(lcd);
        p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        p.restore();
    }
    // Progress of multi-frame work: a slot; the bar paints itself inside.
    const QRect prog = PanelRect(1002);
    art::DrawWell(p, QRectF(prog).adjusted(-2, -2, 2, 2), QColor(12, 13, 15), 3);

    p.setPen(QPen(QColor(0, 0, 0, 150), 1));
    p.drawLine(QPointF(0, header.bottom() + 0.5), QPointF(header.right() + 1, header.bottom() + 0.5));
}

void PaintToolbar(QPainter& p)
{
    const QRectF bar(PanelAreaRect(PanelArea::Toolbar));
    p.fillRect(bar, QColor(22, 24, 29));
    p.setPen(QPen(QColor(255, 255, 255, 20), 1));
    p.drawLine(QPointF(0, bar.top() + 0.5), QPointF(bar.right() + 1, bar.top() + 0.5));
    p.setPen(QPen(QColor(0, 0, 0, 170), 1));
    p.drawLine(QPointF(0, bar.bottom() + 0.5), QPointF(bar.right() + 1, bar.bottom() + 0.5));
    p.setPen(QPen(QColor(255, 255, 255, 16), 1));
    p.drawLine(QPointF(0, bar.bottom() + 1.5), QPointF(bar.right() + 1, bar.bottom() + 1.5));
}

void PaintProgramCall(QPainter& p, int language)
{
    const QRectF box(PanelAreaRect(PanelArea::ProgramCall));
    RaisedPanel(p, box, 6);
    art::DrawText(p, QRectF(box.left() + 4, box.top() + 4, box.width() - 8, 14),
                  Tr({"PROGRAM CALL", "程序调用"}, language), art::kCaption, language == skin::kEnglish ? 9 : 12,
                  QFont::Bold, Qt::AlignCenter, language == skin::kEnglish ? 0.5 : 1);
    for (int id = 1014; id <= 1023; ++id)
        SeatControl(p, PanelRect(id));
}

void PaintChannel(QPainter& p, int channel, int language)
{
    const QRectF row(PanelAreaRect(channel == 0 ? PanelArea::Channel1 : PanelArea::Channel2));
    RaisedPanel(p, row, 6);

    // Channel tab on the left edge.
    const QRectF tab(row.left() + 4, row.top() + 6, 20, row.height() - 12);
    QLinearGradient tg(tab.topLeft(), tab.bottomLeft());
    tg.setColorAt(0, art::kAccent);
    tg.setColorAt(1, art::kAccent.darker(140));
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(tg);
    p.drawRoundedRect(tab, 4, 4);
    p.translate(tab.center());
    p.rotate(-90);
    art::DrawText(p, QRectF(-tab.height() / 2, -tab.width() / 2, tab.height(), tab.width()),
                  QStringLiteral("CH%1").arg(channel + 1), QColor(24, 18, 12), 13, QFont::Black, Qt::AlignCenter, 2);
    p.restore();

    const std::array<PanelArea, 3> boxes = channel == 0
        ? std::array{PanelArea::Afc1, PanelArea::Anr1, PanelArea::Aeq1}
        : std::array{PanelArea::Afc2, PanelArea::Anr2, PanelArea::Aeq2};
    for (PanelArea a : boxes)
        InsetBox(p, QRectF(PanelAreaRect(a)));
    BoxTitle(p, QRectF(PanelAreaRect(boxes[0])), "AFC", {"FEEDBACK SUPPRESSION", "反馈抑制"}, language, false);
    BoxTitle(p, QRectF(PanelAreaRect(boxes[1])), "ANR", {"NOISE SUPPRESSION", "噪声抑制"}, language, true);
    BoxTitle(p, QRectF(PanelAreaRect(boxes[2])), "AEQ", {"AUTO EQUALIZER", "自动均衡"}, language, true);

    // Meter captions beside the black meter area.
    static const std::array<Caption, 3> kMeters{{
        {"Speaker Energy Suppression Ratio", "音箱能量抑制比"},
        {"MIC Speaker Energy Pick-up", "MIC拾取音箱能量"},
        {"Speaker Energy Suppression", "音箱能量抑制量"},
    }};
    for (int r = 0; r < 3; ++r)
        art::DrawText(p, QRectF(PanelMeterCaptionRect(channel, r)), Tr(kMeters[size_t(r)], language), art::kCaption,
                      language == skin::kEnglish ? 9.5 : 12, QFont::Normal, Qt::AlignRight | Qt::AlignVCenter);
    const QRectF meter(PanelAreaRect(channel == 0 ? PanelArea::Meter1 : PanelArea::Meter2));
    art::DrawWell(p, meter, QColor(3, 4, 5), 4);
    // Faint tick marks under the bars every five segments help read them at a glance.
    const int pickFirst = channel == 0 ? 1042 : 1092, suppFirst = channel == 0 ? 1067 : 1117;
    p.save();
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    for (int first : {pickFirst, suppFirst}) {
        for (int i = 0; i <= 20; i += 5) {
            const QRect seg = PanelRect(first + (i == 20 ? 19 : i));
            const qreal x = i == 20 ? seg.right() + 0.5 : seg.left() + 0.5;
            p.drawLine(QPointF(x, seg.bottom() + 3), QPointF(x, seg.bottom() + (i % 10 == 0 ? 6 : 5)));
        }
    }
    p.restore();

    // Level fields and buttons sit in grooves; ANR shows its unit.
    const std::array<int, 3> edits = channel == 0 ? std::array{1168, 1030, 1036} : std::array{1170, 1032, 1038};
    const std::array<int, 3> bypass = channel == 0 ? std::array{1024, 1025, 1026} : std::array{1027, 1028, 1029};
    for (size_t b = 0; b < 3; ++b) {
        SeatControl(p, PanelRect(edits[b]));
        SeatControl(p, PanelRect(bypass[b]));
    }
    const QRect anr = PanelRect(edits[1]);
    art::DrawText(p, QRectF(anr.right() + 5, anr.top(), 24, anr.height()), QStringLiteral("dB"), art::kCaption, 11,
                  QFont::DemiBold, Qt::AlignLeft | Qt::AlignVCenter);
}

// Level lamps: scale in dBu between the two lamps, at the marks the lamp steps give.
void PaintLevels(QPainter& p, int language)
{
    const QRectF box(PanelAreaRect(PanelArea::Levels));
    RaisedPanel(p, box, 6);
    const QRect l1 = PanelRect(1034), l2 = PanelRect(1035);
    art::DrawText(p, QRectF(box.left() + 2, box.top() + 4, box.width() - 4, 14),
                  Tr({"LEVEL", "电平"}, language), art::kCaption, language == skin::kEnglish ? 9 : 12, QFont::Bold,
                  Qt::AlignCenter, language == skin::kEnglish ? 0.6 : 1);
    for (const QRect& l : {l1, l2}) {
        art::DrawText(p, QRectF(l.center().x() - 16, l.top() - 18, 33, 14),
                      QStringLiteral("CH%1").arg(l == l1 ? 1 : 2), art::kAccent, 10, QFont::Bold, Qt::AlignCenter);
        art::DrawWell(p, QRectF(l).adjusted(-1, -1, 1, 1), QColor(6, 7, 8), 2);
    }
    // dBu mark -> lamp step (lit segments) for -30, -20 ... +20.
    static constexpr std::array<std::pair<int, int>, 6> kMarks{{{20, 39}, {10, 32}, {0, 25}, {-10, 17}, {-20, 9}, {-30, 1}}};
    constexpr int segment = 5, margin = 2;
    const qreal mid = (l1.right() + 1 + l2.left()) / 2.0;
    for (const auto& [dbu, step] : kMarks) {
        const qreal y = l1.top() + l1.height() - margin - segment - (step - 1) * (segment + 1) - 0.5;
        p.setPen(QPen(dbu == 0 ? art::kCaption : art::kCaptionDim, 1));
        p.drawLine(QPointF(l1.right() + 3, y), QPointF(l1.right() + 7, y));
        p.drawLine(QPointF(l2.left() - 7, y), QPointF(l2.left() - 3, y));
        art::DrawText(p, QRectF(mid - 12, y - 7, 24, 14), QString::number(dbu), dbu == 0 ? QColor(240, 242, 245) : art::kCaption,
                      9.5, QFont::DemiBold, Qt::AlignCenter);
    }
    art::DrawText(p, QRectF(box.left() + 2, l1.bottom() + 6, box.width() - 4, 14), QStringLiteral("dBu"),
                  art::kCaption, 10, QFont::DemiBold, Qt::AlignCenter);
}

} // namespace

void PaintBackground(QPainter& p, int language)
{
    QLinearGradient g(0, 0, 0, PANEL_HEIGHT);
    g.setColorAt(0, art::kPanelTop);
    g.setColorAt(1, art::kPanelBottom);
    p.fillRect(QRectF(0, 0, PANEL_WIDTH, PANEL_HEIGHT), g);
    // Fine horizontal grain, as on brushed aluminium.
    p.save();
    // Each grain line is the strip a 0.5-wide pen at y + 0.25 covers, filled: stroking 200
    // antialiased lines took half the program's start-up.
    for (int y = 0; y < PANEL_HEIGHT; y += 2)
        p.fillRect(QRectF(0, y, PANEL_WIDTH, 0.5), QColor(255, 255, 255, (y * 37 % 7) + 2));
    p.restore();
    PaintHeader(p, language);
    PaintToolbar(p);
    PaintProgramCall(p, language);
    PaintChannel(p, 0, language);
    PaintChannel(p, 1, language);
    PaintLevels(p, language);
}
