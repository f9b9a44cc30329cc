#include "controls/meterbar.h"

#include "controls/controlaccessibility.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

void DrawBackdrop(QPainter& painter, const QWidget& widget, const QPixmap& backdrop, const QRect& area)
{
    const qreal from = backdrop.devicePixelRatio();
    const QPoint at = widget.mapTo(widget.window(), area.topLeft());
    painter.drawPixmap(QRectF(area), backdrop,
                       QRectF(at.x() * from, at.y() * from, area.width() * from, area.height() * from));
}

CMeterBar::CMeterBar(QWidget* parent) : QWidget(parent)
{
    resize(sizeHint());
    ControlAccessibility::Install();
}

CMeterBar::~CMeterBar() = default;

int CMeterBar::ControlId() const
{
    bool ok = false;
    const int id = objectName().toInt(&ok);
    return ok ? id : 0;
}

void CMeterBar::SetSegments(int nCount, int nWidth, int nPitch)
{
    m_nCount = std::max(nCount, 0);
    m_nWidth = std::max(nWidth, 1);
    m_nPitch = std::max(nPitch, m_nWidth);
    m_nLit = std::clamp(m_nLit, 0, m_nCount);
    update();
}

void CMeterBar::SetColors(const QColor& off, const QColor& on)
{
    if (off == m_crOff && on == m_crOn)
        return;
    m_crOff = off;
    m_crOn = on;
    update();
}

void CMeterBar::SetLit(int nLit)
{
    nLit = std::clamp(nLit, 0, m_nCount);
    if (nLit == m_nLit)
        return;
    // Only the segments that turn on or off: the gaps are transparent, so whatever is under
    // this span is painted again too, and nothing more.
    const QRect changed = SpanRect(std::min(nLit, m_nLit), std::max(nLit, m_nLit));
    m_nLit = nLit;
    update(changed);
    ControlAccessibility::ValueChanged(this);
}

void CMeterBar::SetBackdrop(std::function<QPixmap()> backdrop)
{
    m_Backdrop = std::move(backdrop);
    setAttribute(Qt::WA_OpaquePaintEvent, static_cast<bool>(m_Backdrop));
    update();
}

QRect CMeterBar::SegmentRect(int i) const
{
    if (i < 0 || i >= m_nCount)
        return {};
    return {i * m_nPitch, 0, m_nWidth, height()};
}

QColor CMeterBar::SegmentColor(int i) const
{
    return i < m_nLit ? m_crOn : m_crOff;
}

QRect CMeterBar::SpanRect(int nFrom, int nTo) const
{
    if (nFrom >= nTo)
        return {};
    return SegmentRect(nFrom).united(SegmentRect(nTo - 1));
}

QSize CMeterBar::sizeHint() const
{
    return {m_nCount > 0 ? (m_nCount - 1) * m_nPitch + m_nWidth : 0, 12};
}

void CMeterBar::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect area = event->rect();
    // The gaps; the segments cover the rest. One picture for the whole area is cheaper than one
    // per gap, and clipped to what is repainted.
    if (m_Backdrop)
        if (const QPixmap backdrop = m_Backdrop(); !backdrop.isNull())
            DrawBackdrop(painter, *this, backdrop, area);
    // Segments of the repainted area only.
    const int first = std::max(area.left() / m_nPitch, 0);
    const int last = std::min(area.right() / m_nPitch, m_nCount - 1);
    for (int i = first; i <= last; ++i)
        painter.fillRect(SegmentRect(i), SegmentColor(i));
}
