#include "controls/statictrans.h"

#include <QPainter>

CStaticTrans::CStaticTrans(QWidget* parent)
    : CStaticTrans(QString(), parent)
{
}

CStaticTrans::CStaticTrans(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, m_crText);
    setPalette(pal);
}

CStaticTrans::~CStaticTrans() = default;

int CStaticTrans::ControlId() const
{
    bool ok = false;
    const int id = objectName().toInt(&ok);
    return ok ? id : 0;
}

void CStaticTrans::SetTextColor(const QColor& colour)
{
    // Meters set their colours on every report: an unchanged colour repaints nothing.
    if (colour == m_crText && palette().color(QPalette::Active, QPalette::WindowText) == colour)
        return;
    m_crText = colour;
    QPalette pal = palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        pal.setColor(group, QPalette::WindowText, colour);
    setPalette(pal);
    RedrawUnder();
}

void CStaticTrans::SetBkColor(const QColor& colour)
{
    if (colour == m_crBack)
        return;
    m_crBack = colour;
    RedrawUnder();
}

// The parent paints what a transparent label lets through, so it redraws the area (one pixel
// wider on every side) rather than the label alone.
void CStaticTrans::RedrawUnder()
{
    // A label with an opaque background covers all it owns: nothing under it needs painting.
    const bool opaque = m_crBack.isValid() && m_crBack.alpha() == 255;
    setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    if (parentWidget() && !opaque)
        parentWidget()->update(geometry().adjusted(-1, -1, 1, 1));
    update();
}

void CStaticTrans::paintEvent(QPaintEvent* event)
{
    if (m_crBack.isValid()) {
        QPainter painter(this);
        painter.fillRect(rect(), m_crBack);
    }
    QLabel::paintEvent(event);
}
