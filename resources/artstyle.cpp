#include "resources/artstyle.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QStringList>

namespace art {

bool HasCjk(const QString& text)
{
    for (const QChar ch : text)
        if (ch.unicode() >= 0x2E80)
            return true;
    return false;
}

QFont TextFont(const QString& text, qreal pixelSize, QFont::Weight weight)
{
    QFont font;
    if (HasCjk(text))
        font.setFamilies(QStringList{QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                                     QStringLiteral("DejaVu Sans")});
    else
        font.setFamilies(QStringList{QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans"),
                                     QStringLiteral("Arial"), QStringLiteral("WenQuanYi Micro Hei")});
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferNoHinting); // same shapes at every pixel ratio
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QFont FitFont(QFont font, const QString& text, qreal width)
{
    while (font.pixelSize() > 6 && QFontMetricsF(font).horizontalAdvance(text) > width)
        font.setPixelSize(font.pixelSize() - 1);
    return font;
}

void DrawText(QPainter& p, const QRectF& rect, const QString& text, const QColor& colour, qreal pixelSize,
              QFont::Weight weight, int align, qreal letterSpacing)
{
    QFont font = TextFont(text, pixelSize, weight);
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    p.setFont(FitFont(font, text, rect.width()));
    p.setPen(colour);
    p.drawText(rect, align | Qt::TextSingleLine, text);
}

void DrawWell(QPainter& p, const QRectF& rect, const QColor& fill, qreal radius)
{
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 28)); // lower-right light edge
    p.drawRoundedRect(rect.adjusted(-1, -1, 1, 1.5), radius + 1, radius + 1);
    p.setBrush(QColor(0, 0, 0, 190)); // upper shadow
    p.drawRoundedRect(rect.adjusted(-1, -1.5, 1, 0.5), radius + 1, radius + 1);
    p.setBrush(fill);
    p.drawRoundedRect(rect, radius, radius);
    p.restore();
}

void DrawPadlock(QPainter& p, QPointF centre, qreal h, const QColor& colour)
{
    p.save();
    const qreal bodyW = h * 0.78, bodyH = h * 0.55;
    const QRectF body(centre.x() - bodyW / 2, centre.y() + h / 2 - bodyH, bodyW, bodyH);
    QPen pen(colour, qMax(1.2, h * 0.13));
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const qreal shackleW = bodyW * 0.62;
    QPainterPath shackle;
    shackle.moveTo(centre.x() - shackleW / 2, body.top());
    shackle.lineTo(centre.x() - shackleW / 2, body.top() - h * 0.2);
    shackle.arcTo(QRectF(centre.x() - shackleW / 2, centre.y() - h / 2, shackleW, shackleW), 180, -180);
    shackle.lineTo(centre.x() + shackleW / 2, body.top());
    p.drawPath(shackle);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(body, h * 0.08, h * 0.08);
    p.setBrush(QColor(0, 0, 0, 160)); // keyhole
    const qreal kh = bodyH * 0.22;
    p.drawEllipse(QPointF(centre.x(), body.center().y() - kh * 0.3), kh, kh);
    p.drawRect(QRectF(centre.x() - kh * 0.35, body.center().y() - kh * 0.3, kh * 0.7, kh * 1.6));
    p.restore();
}

} // namespace art
