#include "controls/metertext.h"

#include "controls/controlaccessibility.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace {
// Meter texts are a few hundred values at most; anything else (a word out of range every
// report) must not grow the cache without end.
constexpr int kMaxCachedTexts = 256;
// Pixels past the laid-out text that antialiasing or a glyph reaching beyond its advance may
// draw on.
constexpr int kOverhang = 3;
} // namespace

CMeterText::CMeterText(QWidget* parent) : CMeterWidget(parent)
{
    resize(sizeHint());
    ControlAccessibility::Install();
}

CMeterText::~CMeterText() = default;

int CMeterText::ControlId() const
{
    bool ok = false;
    const int id = objectName().toInt(&ok);
    return ok ? id : 0;
}

void CMeterText::SetText(const QString& text)
{
    if (text == m_strText)
        return;
    // Left-aligned: right of both texts the picture is the backdrop alone, before and after.
    const int changed = std::max(Extent(m_strText), Extent(text));
    m_strText = text;
    Repaint(QRect(0, 0, changed, height()));
    ControlAccessibility::ValueChanged(this);
}

int CMeterText::Extent(const QString& text) const
{
    const auto found = m_Cache.constFind(text);
    return found != m_Cache.cend() ? found->nExtent : width();
}

void CMeterText::SetTextColor(const QColor& colour)
{
    if (colour == m_crText)
        return;
    m_crText = colour;
    Forget();
    Repaint(rect());
}

QSize CMeterText::sizeHint() const
{
    return {80, 16};
}

// As a plain label draws its text: left, centred vertically, in the widget's font. Returns the
// rectangle the text was laid out in.
QRect CMeterText::DrawText(QPainter& painter, const QPoint& origin) const
{
    if (m_strText.isEmpty())
        return {};
    painter.setFont(font());
    painter.setPen(m_crText);
    QRect laidOut;
    painter.drawText(rect().translated(origin), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextForceLeftToRight, m_strText,
                     &laidOut);
    return laidOut.translated(-origin);
}

const CMeterText::Picture& CMeterText::Rendered(const QPixmap& backdrop, qreal dpr)
{
    if (backdrop.cacheKey() != m_nBackdropKey || dpr != m_dCacheDpr) {
        m_Cache.clear();
        m_nBackdropKey = backdrop.cacheKey();
        m_dCacheDpr = dpr;
    }
    if (const auto found = m_Cache.constFind(m_strText); found != m_Cache.cend())
        return *found;
    if (m_Cache.size() >= kMaxCachedTexts)
        m_Cache.clear();
    QPixmap picture(size() * dpr);
    picture.setDevicePixelRatio(dpr);
    QRect laidOut;
    {
        QPainter painter(&picture);
        // The backdrop's pixels under this control, exactly as the parent would draw them.
        DrawBackdrop(painter, *this, backdrop, rect());
        laidOut = DrawText(painter, QPoint());
    }
    // Smoothing and a glyph's overhang may reach a few pixels past where its advance ends.
    const int extent = laidOut.isEmpty() ? 0 : std::min(width(), laidOut.right() + 1 + kOverhang);
    return *m_Cache.insert(m_strText, {picture, extent});
}

void CMeterText::BackdropChanged()
{
    Forget();
}

void CMeterText::Forget()
{
    m_Cache.clear();
    m_nBackdropKey = 0;
}

void CMeterText::Paint(QPainter& painter, const QRect& area, const QPoint& origin)
{
    const QPixmap backdrop = Backdrop();
    // The picture is made at the pixel ratio of what is painted on (the screen's, or that of an
    // image the widget is rendered into); drawn rotated or sheared it would blur, so not kept.
    const qreal dpr = PlainScale(painter);
    if (backdrop.isNull() || dpr <= 0) {
        if (!backdrop.isNull()) {
            painter.save();
            painter.translate(origin);
            DrawBackdrop(painter, *this, backdrop, area);
            painter.restore();
        }
        DrawText(painter, origin);
        return;
    }
    Blit(painter, Rendered(backdrop, dpr).picture, area, origin);
}

void CMeterText::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        Forget();
    CMeterWidget::changeEvent(event);
}

void CMeterText::resizeEvent(QResizeEvent* event)
{
    Forget();
    CMeterWidget::resizeEvent(event);
}

void CMeterText::moveEvent(QMoveEvent* event)
{
    // The backdrop under it is another.
    Forget();
    CMeterWidget::moveEvent(event);
}
