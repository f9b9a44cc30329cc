/*
 * Common painting for meter controls that either paint themselves or are painted by their window.
 * Repaint sends each request to whichever side does the painting, and paintEvent reaches the
 * subclass's Paint only in the first case. Changing the backdrop or the mode recomputes the opaque
 * attribute before a repaint is asked for.
 */
#include "controls/meterwidget.h"

#include <QPaintEvent>
#include <QPainter>

void DrawBackdrop(QPainter& painter, const QWidget& widget, const QPixmap& backdrop, const QRect& area)
{
    const qreal from = backdrop.devicePixelRatio();
    // The backdrop is laid out in window coordinates, so the corner is mapped there and then
    // scaled to picture pixels: window point (10, 20) at ratio 2 reads from (20, 40).
    const QPoint at = widget.mapTo(widget.window(), area.topLeft());
    painter.drawPixmap(QRectF(area), backdrop,
                       QRectF(at.x() * from, at.y() * from, area.width() * from, area.height() * from));
}

CMeterWidget::CMeterWidget(QWidget* parent) : QWidget(parent) {}

CMeterWidget::~CMeterWidget() = default;

void CMeterWidget::SetBackdrop(std::function<QPixmap()> backdrop)
{
    m_Backdrop = std::move(backdrop);
    UpdateOpaque();
    BackdropChanged();
    Repaint(rect());
}

void CMeterWidget::SetPaintedByWindow(bool bByWindow)
{
    if (bByWindow == m_bByWindow)
        return;
    m_bByWindow = bByWindow;
    // Not painted as a widget at all: Qt neither sends it paint events nor counts it in what it
    // flushes, and the window paints what lies under it (it is not opaque).
    setUpdatesEnabled(!bByWindow);
    UpdateOpaque();
    Repaint(rect());
}

QPixmap CMeterWidget::Backdrop() const
{
    return m_Backdrop ? m_Backdrop() : QPixmap();
}

void CMeterWidget::Repaint(const QRect& area)
{
    if (area.isEmpty())
        return;
    if (!m_bByWindow) {
        update(area);
        return;
    }
    QWidget* const pWindow = window();
    // This widget's updates are off, so its own update() would do nothing.
    pWindow->update(QRect(mapTo(pWindow, area.topLeft()), area.size()));
}

void CMeterWidget::UpdateOpaque()
{
    setAttribute(Qt::WA_OpaquePaintEvent, !m_bByWindow && (m_Backdrop || OpaqueWithoutBackdrop()));
}

void CMeterWidget::paintEvent(QPaintEvent* event)
{
    if (m_bByWindow)
        return;
    QPainter painter(this);
    Paint(painter, event->rect(), QPoint());
}

void CMeterWidget::Blit(QPainter& painter, const QPixmap& picture, const QRect& area, const QPoint& origin)
{
    const qreal dpr = picture.devicePixelRatio();
    painter.drawPixmap(QPointF(origin + area.topLeft()), picture,
                       QRectF(area.x() * dpr, area.y() * dpr, area.width() * dpr, area.height() * dpr));
}

qreal CMeterWidget::PlainScale(const QPainter& painter)
{
    const QTransform device = painter.deviceTransform();
    // Types above TxScale contain rotation, shear or projection; a mirrored or zero scale also
    // gives 0, on which CSignalLamp draws directly.
    if (device.type() > QTransform::TxScale || device.m11() != device.m22() || device.m11() <= 0)
        return 0;
    return device.m11();
}
