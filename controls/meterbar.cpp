#include "controls/meterbar.h"

#include "controls/controlaccessibility.h"

#include <QPainter>

#include <algorithm>

CMeterBar::CMeterBar(QWidget* parent) : CMeterWidget(parent)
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
    Forget();
    Repaint(rect());
}

void CMeterBar::SetColors(const QColor& off, const QColor& on)
{
    if (off == m_crOff && on == m_crOn)
        return;
    m_crOff = off;
    m_crOn = on;
    Forget();
    Repaint(rect());
}

void CMeterBar::SetLit(int nLit)
{
    nLit = std::clamp(nLit, 0, m_nCount);
    if (nLit == m_nLit)
        return;
    // Only the segments that turn on or off, and the gaps between them.
    const QRect changed = SpanRect(std::min(nLit, m_nLit), std::max(nLit, m_nLit));
    m_nLit = nLit;
    Repaint(changed);
    ControlAccessibility::ValueChanged(this);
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

void CMeterBar::BackdropChanged()
{
    Forget();
}

void CMeterBar::resizeEvent(QResizeEvent* event)
{
    Forget();
    CMeterWidget::resizeEvent(event);
}

void CMeterBar::moveEvent(QMoveEvent* event)
{
    // The backdrop under it is another.
    Forget();
    CMeterWidget::moveEvent(event);
}

void CMeterBar::Forget()
{
    m_Dark = m_Lit = QPixmap();
    m_nBackdropKey = 0;
}

bool CMeterBar::EnsurePictures(const QPixmap& backdrop, qreal dpr)
{
    if (backdrop.isNull() || dpr <= 0 || size().isEmpty())
        return false;
    if (!m_Lit.isNull() && backdrop.cacheKey() == m_nBackdropKey && dpr == m_dPictureDpr)
        return true;
    for (QPixmap* picture : {&m_Dark, &m_Lit}) {
        *picture = QPixmap(size() * dpr);
        picture->setDevicePixelRatio(dpr);
        QPainter painter(picture);
        DrawBackdrop(painter, *this, backdrop, rect());
        for (int i = 0; i < m_nCount; ++i)
            painter.fillRect(SegmentRect(i), picture == &m_Lit ? m_crOn : m_crOff);
    }
    m_nBackdropKey = backdrop.cacheKey();
    m_dPictureDpr = dpr;
    return true;
}

void CMeterBar::Paint(QPainter& painter, const QRect& area, const QPoint& origin)
{
    if (!EnsurePictures(Backdrop(), PlainScale(painter))) {
        PaintDirect(painter, area, origin);
        return;
    }
    // Left of the split every segment is lit, right of it every one is dark; the gap between the
    // last lit and the first dark one is the same in both.
    const int split = m_nLit > 0 ? SegmentRect(m_nLit - 1).right() + 1 : 0;
    const QRect lit = area & QRect(0, 0, split, height());
    const QRect dark = area & QRect(split, 0, width() - split, height());
    if (!lit.isEmpty())
        Blit(painter, m_Lit, lit, origin);
    if (!dark.isEmpty())
        Blit(painter, m_Dark, dark, origin);
}

void CMeterBar::PaintDirect(QPainter& painter, const QRect& area, const QPoint& origin) const
{
    painter.save();
    painter.translate(origin);
    // The gaps; the segments cover the rest. One picture for the whole area is cheaper than one
    // per gap, and clipped to what is repainted.
    if (const QPixmap backdrop = Backdrop(); !backdrop.isNull())
        DrawBackdrop(painter, *this, backdrop, area);
    // Segments of the repainted area only.
    const int first = std::max(area.left() / m_nPitch, 0);
    const int last = std::min(area.right() / m_nPitch, m_nCount - 1);
    for (int i = first; i <= last; ++i)
        painter.fillRect(SegmentRect(i) & area, SegmentColor(i));
    painter.restore();
}
