// Button skins, padlocks, the lamp background, the hidden picture, the icon and the link pictures.
#include "resources/artstyle.h"
#include "resources/skinids.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include <array>

namespace {

enum class Face { Normal, Hover, Pressed };

struct Look {
    Face face = Face::Normal;
    QColor top, bottom;        // face gradient
    QColor border;             // outline
    QColor text = art::kCaption;
    QString caption;
    enum class Mark { None, LedOff, LedGreen, LedAmber, BoxEmpty, BoxGreen } mark = Mark::None;
};

void PaintFace(QPainter& p, QSizeF size, const Look& look)
{
    const QRectF r(0.5, 0.5, size.width() - 1, size.height() - 1);
    const qreal radius = qMin(4.0, size.height() / 5);
    // The control sits in a groove of the panel: a dark outline all round.
    p.setPen(Qt::NoPen);
    p.setBrush(art::kGroove);
    p.drawRoundedRect(QRectF(0, 0, size.width(), size.height()), radius + 0.5, radius + 0.5);

    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, look.top);
    g.setColorAt(1, look.bottom);
    p.setBrush(g);
    p.setPen(QPen(look.border, 1));
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    if (look.face != Face::Pressed) { // top sheen
        p.setPen(QPen(QColor(255, 255, 255, 46), 1));
        p.drawLine(QPointF(radius + 1, 2), QPointF(size.width() - radius - 1, 2));
    } else {
        p.setPen(QPen(QColor(0, 0, 0, 90), 1));
        p.drawLine(QPointF(radius + 1, 2), QPointF(size.width() - radius - 1, 2));
    }
}

// The soft green halo of a lit LED or check box.
void DrawGreenGlow(QPainter& p, QPointF centre, qreal radius, int alpha)
{
    QRadialGradient glow(centre, radius);
    glow.setColorAt(0, QColor(58, 222, 104, alpha));
    glow.setColorAt(1, QColor(58, 222, 104, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, radius, radius);
}

void PaintContent(QPainter& p, QSizeF size, const Look& look)
{
    const qreal shift = look.face == Face::Pressed ? 1 : 0;
    QRectF text(4 + shift, shift, size.width() - 8, size.height());
    const qreal px = art::HasCjk(look.caption) ? qMin(13.0, size.height() * 0.5) : qMin(11.0, size.height() * 0.42);
    const qreal markSize = qMin(10.0, size.height() * 0.42);
    if (look.mark != Look::Mark::None) {
        const QPointF c(8 + markSize / 2 + shift, size.height() / 2 + shift);
        const QRectF m(c.x() - markSize / 2, c.y() - markSize / 2, markSize, markSize);
        p.save();
        switch (look.mark) {
        case Look::Mark::LedOff:
            p.setPen(QPen(QColor(0, 0, 0, 160), 1));
            p.setBrush(QColor(70, 40, 36));
            p.drawEllipse(m);
            break;
        case Look::Mark::LedGreen: {
            DrawGreenGlow(p, c, markSize, 150);
            p.setPen(QPen(QColor(10, 60, 20), 1));
            p.setBrush(art::kGreen);
            p.drawEllipse(m);
            break;
        }
        case Look::Mark::LedAmber:
            p.setPen(QPen(QColor(90, 40, 0), 1));
            p.setBrush(art::kAccent);
            p.drawEllipse(m);
            break;
        case Look::Mark::BoxEmpty:
            p.setPen(QPen(art::kCaptionDim, 1.2));
            p.setBrush(QColor(20, 22, 26));
            p.drawRoundedRect(m, 1.5, 1.5);
            break;
        case Look::Mark::BoxGreen: {
            DrawGreenGlow(p, c, markSize, 140);
            p.setPen(QPen(QColor(16, 110, 44), 1));
            p.setBrush(art::kGreen);
            p.drawRoundedRect(m, 1.5, 1.5);
            break;
        }
        case Look::Mark::None:
            break;
        }
        p.restore();
        text.setLeft(m.right() + 3);
    }
    art::DrawText(p, text, look.caption, look.text, px, QFont::DemiBold, Qt::AlignCenter,
                  art::HasCjk(look.caption) ? 0 : 0.4);
}

// Neutral dark key; state 0..2 off (normal, hover, pressed), 3..5 on.
Look KeyLook(int state)
{
    Look look;
    look.face = std::array{Face::Normal, Face::Hover, Face::Pressed}[size_t(state % 3)];
    switch (look.face) {
    case Face::Normal:
        look.top = QColor(66, 72, 82);
        look.bottom = QColor(42, 46, 53);
        look.border = QColor(86, 93, 105);
        break;
    case Face::Hover:
        look.top = QColor(78, 85, 97);
        look.bottom = QColor(50, 55, 63);
        look.border = art::kAccent;
        look.text = QColor(255, 255, 255);
        break;
    case Face::Pressed:
        look.top = QColor(34, 37, 43);
        look.bottom = QColor(50, 54, 62);
        look.border = art::kAccent;
        look.text = art::kAccent;
        break;
    }
    return look;
}

// Tinted key for "on" states: colour is the lit face.
Look LitLook(int state, QColor colour)
{
    Look look = KeyLook(state);
    const int f = state % 3;
    look.top = f == 2 ? colour.darker(170) : (f == 1 ? colour.lighter(118) : colour);
    look.bottom = f == 2 ? colour.darker(130) : colour.darker(165);
    look.border = f == 0 ? colour.lighter(130) : QColor(255, 255, 255, 200);
    look.text = QColor(255, 255, 255);
    return look;
}

void PaintFunctionButton(QPainter& p, QSizeF size, int control, int language, int state)
{
    const bool en = language == skin::kEnglish;
    Look look = KeyLook(state);
    switch (control) {
    case 1005: {
        // Off: NOT CONNECTED, inviting CONNECTION under the mouse; on: a lit CONNECTION that
        // offers DISCONNECT under the mouse.
        static const std::array<const char*, 6> kEn{"NOT CONNECTED", "CONNECTION", "CONNECTION",
                                                    "CONNECTION", "DISCONNECT", "DISCONNECT"};
        static const std::array<const char*, 6> kZh{"未连接", "连接", "连接", "已连接", "断开", "断开"};
        look.caption = QString::fromUtf8((en ? kEn : kZh)[size_t(state)]);
        if (state == 3) {
            look.text = art::kGreen;
            look.border = QColor(40, 150, 70);
        }
        look.mark = state >= 3 ? Look::Mark::LedGreen : Look::Mark::LedOff;
        break;
    }
    case 1006:
        if (state >= 3)
            look = LitLook(state, art::kRed);
        look.caption = en ? QStringLiteral("IP LIST") : QStringLiteral("IP设备");
        break;
    default: {
        static const std::array<std::pair<const char*, const char*>, 8> kCaptions{{
            {"Help", "帮助"}, {"Program", "程序"}, {"DeviceID", "设备ID"}, {"System", "系统"},
            {"Lock", "锁定"}, {"报告", "报告"}, {"鸟瞰图", "鸟瞰图"}, {"English", "中文"},
        }};
        const size_t i = control == 1176 ? 7 : size_t(control - 1007);
        if (state >= 3)
            look = LitLook(state, art::kAccent.darker(115));
        look.caption = QString::fromUtf8(en ? kCaptions[i].first : kCaptions[i].second);
        break;
    }
    }
    PaintFace(p, size, look);
    PaintContent(p, size, look);
}

// The connection button while the connect sequence runs: an amber lamp, whatever the mouse does.
void PaintConnecting(QPainter& p, QSizeF size, int language, int state)
{
    Look look = KeyLook(state);
    look.caption = language == skin::kEnglish ? QStringLiteral("CONNECTING…") : QStringLiteral("连接中…");
    look.text = art::kAccent;
    look.mark = Look::Mark::LedAmber;
    PaintFace(p, size, look);
    PaintContent(p, size, look);
}

void PaintBypass(QPainter& p, QSizeF size, int language, int state)
{
    Look look = KeyLook(state);
    look.caption = language == skin::kEnglish ? QStringLiteral("BYPASS") : QStringLiteral("直通");
    look.mark = state >= 3 ? Look::Mark::BoxGreen : Look::Mark::BoxEmpty;
    if (state >= 3 && state % 3 == 0)
        look.text = QColor(235, 240, 245);
    PaintFace(p, size, look);
    PaintContent(p, size, look);
}

void PaintProgramButton(QPainter& p, QSizeF size, int number, int state)
{
    Look look;
    look.face = std::array{Face::Normal, Face::Hover, Face::Pressed}[size_t(state % 3)];
    if (state < 3) { // grey
        look.top = state == 2 ? QColor(62, 66, 73) : (state == 1 ? QColor(118, 124, 134) : QColor(104, 110, 120));
        look.bottom = state == 2 ? QColor(84, 89, 98) : (state == 1 ? QColor(80, 85, 94) : QColor(70, 75, 84));
        look.border = state == 0 ? QColor(128, 134, 146) : art::kAccent;
        look.text = QColor(236, 239, 243);
    } else { // orange: the program in use, or under the mouse
        const QColor orange(255, 136, 28);
        look.top = state == 5 ? orange.darker(150) : (state == 4 ? orange.lighter(112) : orange);
        look.bottom = state == 5 ? orange.darker(120) : orange.darker(150);
        look.border = state == 3 ? QColor(255, 190, 120) : QColor(255, 236, 210);
        look.text = QColor(255, 255, 255);
    }
    look.caption = QStringLiteral("P%1").arg(number);
    PaintFace(p, size, look);
    const qreal shift = look.face == Face::Pressed ? 1 : 0;
    art::DrawText(p, QRectF(shift, shift, size.width(), size.height()), look.caption, look.text,
                  qMin(12.0, size.height() * 0.55), QFont::Bold);
}

void PaintLocked(QPainter& p, QSizeF size)
{
    Look look;
    look.top = QColor(46, 49, 55);
    look.bottom = QColor(34, 36, 41);
    look.border = QColor(70, 74, 82);
    PaintFace(p, size, look);
    art::DrawPadlock(p, QPointF(size.width() / 2, size.height() / 2), qMin(14.0, size.height() * 0.62),
                     QColor(214, 160, 70));
}

void PaintLampBackground(QPainter& p, QSizeF size)
{
    // The lamp paints its segments over this with 4-pixel sides and 2-pixel ends; what shows is
    // the bezel and the gaps between segments.
    p.fillRect(QRectF(0, 0, size.width(), size.height()), QColor(6, 7, 8));
    p.setPen(QPen(QColor(64, 70, 80), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1));
    p.setPen(QPen(QColor(26, 28, 32), 1));
    p.drawRect(QRectF(1.5, 1.5, size.width() - 3, size.height() - 3));
}

// The brand mark: a square badge with two level bars and a wave; also the icon's motif.
void PaintMark(QPainter& p, QSizeF size, bool icon)
{
    const qreal s = qMin(size.width(), size.height());
    p.save();
    p.translate((size.width() - s) / 2, (size.height() - s) / 2);
    const QRectF r(0, 0, s, s);
    QLinearGradient g(0, 0, 0, s);
    g.setColorAt(0, QColor(60, 66, 76));
    g.setColorAt(1, QColor(22, 24, 28));
    p.setPen(QPen(icon ? QColor(110, 118, 130) : QColor(80, 86, 96), qMax(1.0, s / 40)));
    p.setBrush(g);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), s * 0.2, s * 0.2);
    // Two level bars (the two channels).
    const qreal barW = s * 0.13, base = s * 0.8;
    const std::array<qreal, 2> heights{0.5, 0.36};
    for (size_t i = 0; i < 2; ++i) {
        const qreal x = s * (0.2 + 0.17 * qreal(i));
        QLinearGradient bar(0, base, 0, s * 0.2);
        bar.setColorAt(0, QColor(30, 170, 70));
        bar.setColorAt(0.7, QColor(230, 220, 40));
        bar.setColorAt(1, QColor(230, 60, 40));
        p.setPen(Qt::NoPen);
        p.setBrush(bar);
        p.drawRoundedRect(QRectF(x, base - s * heights[i], barW, s * heights[i]), barW * 0.25, barW * 0.25);
    }
    // A wave on the right, the processed signal.
    QPainterPath wave;
    const qreal x0 = s * 0.56, x1 = s * 0.84, mid = s * 0.5, amp = s * 0.16;
    wave.moveTo(x0, mid);
    wave.cubicTo(x0 + (x1 - x0) * 0.25, mid - amp * 2, x0 + (x1 - x0) * 0.25, mid + amp * 2, (x0 + x1) / 2, mid);
    wave.cubicTo(x0 + (x1 - x0) * 0.75, mid - amp, x0 + (x1 - x0) * 0.75, mid + amp, x1, mid);
    QPen pen(art::kAccent, qMax(1.2, s * 0.06));
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
    p.restore();
}

// The link pictures sit on the dialog's light window, so each gets its own dark panel tile.
// Drawn on a 48-unit grid scaled to the asked size.
void PaintLinkTile(QPainter& p)
{
    const QRectF r(1, 1, 46, 46);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 50)); // soft drop shadow on the light window
    p.drawRoundedRect(r.translated(0, 1), 9, 9);
    QLinearGradient g(0, r.top(), 0, r.bottom());
    g.setColorAt(0, art::kRaised);
    g.setColorAt(1, art::kPanelBottom);
    p.setBrush(g);
    p.setPen(QPen(art::kGroove, 1));
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 8.5, 8.5);
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.drawLine(QPointF(9, 2.5), QPointF(39, 2.5));
}

QPen GlyphPen(const QColor& colour, qreal width)
{
    QPen pen(colour, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// A USB-A plug pointing up, the trident on its body.
void PaintUsbGlyph(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 128, 140)); // cable
    p.drawRoundedRect(QRectF(20.5, 38, 7, 7), 1.5, 1.5);
    // Metal shell with its two latch windows.
    p.setPen(QPen(art::kCaption.darker(130), 1));
    p.setBrush(art::kCaption);
    p.drawRect(QRectF(16.5, 6.5, 15, 10));
    p.setPen(Qt::NoPen);
    p.setBrush(art::kPanelBottom);
    p.drawRect(QRectF(19.5, 9.5, 3, 2.5));
    p.drawRect(QRectF(25.5, 9.5, 3, 2.5));
    // Moulded body.
    QLinearGradient g(0, 16, 0, 39);
    g.setColorAt(0, QColor(92, 100, 112));
    g.setColorAt(1, QColor(62, 68, 78));
    p.setPen(QPen(QColor(140, 148, 160), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(12.5, 16.5, 23, 22), 3.5, 3.5);
    // Trident: shaft with an arrow, a round end, a left arm to a ball, a right arm to a square.
    const QColor c = art::kAccent;
    p.setPen(GlyphPen(c, 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(24, 22.5), QPointF(24, 34));
    QPainterPath left, right;
    left.moveTo(24, 31.5);
    left.lineTo(17.5, 27.5);
    left.lineTo(17.5, 25.5);
    right.moveTo(24, 29);
    right.lineTo(30.5, 25.5);
    right.lineTo(30.5, 24.5);
    p.drawPath(left);
    p.drawPath(right);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPainterPath arrow;
    arrow.moveTo(24, 18.6);
    arrow.lineTo(27, 23.4);
    arrow.lineTo(21, 23.4);
    arrow.closeSubpath();
    p.drawPath(arrow);
    p.drawEllipse(QPointF(24, 34.4), 2.2, 2.2);
    p.drawEllipse(QPointF(17.5, 24.5), 1.9, 1.9);
    p.drawRect(QRectF(28.8, 21.8, 3.4, 3.4));
}

// A nine-pin D connector above the bus's name.
void PaintSerialGlyph(QPainter& p)
{
    auto shell = [](const QRectF& r, qreal taper) {
        QPainterPath d;
        const qreal rad = 2.5;
        d.moveTo(r.left() + rad, r.top());
        d.lineTo(r.right() - rad, r.top());
        d.quadTo(r.right(), r.top(), r.right() - 0.4, r.top() + rad);
        d.lineTo(r.right() - taper, r.bottom() - rad);
        d.quadTo(r.right() - taper - 0.3, r.bottom(), r.right() - taper - rad, r.bottom());
        d.lineTo(r.left() + taper + rad, r.bottom());
        d.quadTo(r.left() + taper + 0.3, r.bottom(), r.left() + taper, r.bottom() - rad);
        d.lineTo(r.left() + 0.4, r.top() + rad);
        d.quadTo(r.left(), r.top(), r.left() + rad, r.top());
        d.closeSubpath();
        return d;
    };
    p.setPen(QPen(art::kCaption.darker(130), 1));
    p.setBrush(art::kCaption);
    p.drawPath(shell(QRectF(7.5, 8.5, 33, 17), 3.5));
    p.setPen(Qt::NoPen);
    p.setBrush(art::kPanelBottom);
    p.drawPath(shell(QRectF(10.5, 11, 27, 12), 2.8));
    p.setBrush(art::kAccent);
    for (int i = 0; i < 5; ++i)
        p.drawEllipse(QPointF(14 + 5 * i, 14.6), 1.45, 1.45);
    for (int i = 0; i < 4; ++i)
        p.drawEllipse(QPointF(16.5 + 5 * i, 19.4), 1.45, 1.45);
    art::DrawText(p, QRectF(4, 27, 40, 16), QStringLiteral("485"), art::kCaption, 14, QFont::Bold, Qt::AlignCenter, 0.5);
}

// A WiFi fan: a dot and three arcs opening upwards.
void PaintWifiGlyph(QPainter& p)
{
    const QPointF base(24, 36);
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        const qreal r = 8.5 + 7.5 * i;
        p.setPen(GlyphPen(i == 0 ? art::kAccent : art::kCaption, 3.6));
        p.drawArc(QRectF(base.x() - r, base.y() - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(art::kAccent);
    p.drawEllipse(base, 3.2, 3.2);
}

void PaintLinkIcon(QPainter& p, QSizeF size, int control)
{
    const qreal s = qMin(size.width(), size.height());
    p.save();
    p.translate((size.width() - s) / 2, (size.height() - s) / 2);
    p.scale(s / 48, s / 48);
    PaintLinkTile(p);
    switch (control) {
    case 1144: PaintUsbGlyph(p); break;
    case 1153: PaintSerialGlyph(p); break;
    default: PaintWifiGlyph(p); break;
    }
    p.restore();
}

} // namespace

bool PaintSkin(QPainter& p, int resourceId, QSizeF size)
{
    const skin::Entry e = skin::Lookup(resourceId);
    switch (e.kind) {
    case skin::Kind::FunctionButton: PaintFunctionButton(p, size, e.control, e.language, e.state); return true;
    case skin::Kind::Bypass: PaintBypass(p, size, e.language, e.state); return true;
    case skin::Kind::ConnectingButton: PaintConnecting(p, size, e.language, e.state); return true;
    case skin::Kind::ProgramButton: PaintProgramButton(p, size, e.control - 1013, e.state); return true;
    case skin::Kind::LockedBypass:
    case skin::Kind::LockedProgram: PaintLocked(p, size); return true;
    case skin::Kind::LampBackground: PaintLampBackground(p, size); return true;
    case skin::Kind::Picture: PaintMark(p, size, false); return true;
    case skin::Kind::Icon: PaintMark(p, size, true); return true;
    case skin::Kind::LinkIcon: PaintLinkIcon(p, size, e.control); return true;
    case skin::Kind::Background:
        p.scale(size.width() / 800.0, size.height() / 400.0);
        PaintBackground(p, e.language);
        return true;
    case skin::Kind::None: break;
    }
    return false;
}
