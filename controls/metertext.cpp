#include "controls/metertext.h"

#include "controls/controlaccessibility.h"

#include "controls/meterbar.h"

#include <QEvent>
#include <QPainter>

namespace {
// Meter texts are a few hundred values at most; anything else (a word out of range every
// report) must not grow the cache without end.
constexpr int kMaxCachedTexts = 256;
} // namespace

CMeterText::CMeterText(QWidget* parent) : QWidget(parent)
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
    m_strText = text;
    update();
    ControlAccessibility::ValueChanged(this);
}

void CMeterText::SetTextColor(const QColor& colour)
{
    if (colour == m_crText)
        return;
    m_crText = colour;
    Forget();
    update();
}

void CMeterText::SetBackdrop(std::function<QPixmap()> backdrop)
{
    m_Backdrop = std::move(backdrop);
    // Opaque: the parent no longer paints under this control when its text changes.
    setAttribute(Qt::WA_OpaquePaintEvent, static_cast<bool>(m_Backdrop));
    Forget();
    update();
}

QSize CMeterText::sizeHint() const
{
    return {80, 16};
}

// As a plain label draws its text: left, centred vertically, in the widget's font.
void CMeterText::DrawText(QPainter& painter) const
{
    if (m_strText.isEmpty())
        return;
    painter.setFont(font());
    painter.setPen(m_crText);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextForceLeftToRight, m_strText);
}

QPixmap CMeterText::Rendered(const QPixmap& backdrop, qreal dpr)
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
    {
        QPainter painter(&picture);
        // The backdrop's pixels under this control, exactly as the parent would draw them.
        DrawBackdrop(painter, *this, backdrop, rect());
        DrawText(painter);
    }
    m_Cache.insert(m_strText, picture);
    return picture;
}

void CMeterText::Forget()
{
    m_Cache.clear();
    m_nBackdropKey = 0;
}

void CMeterText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QPixmap backdrop = m_Backdrop ? m_Backdrop() : QPixmap();
    // The picture is made at the pixel ratio of what is painted on (the screen's, or that of an
    // image the widget is rendered into); drawn rotated or sheared it would blur, so not kept.
    const QTransform device = painter.deviceTransform();
    if (backdrop.isNull() || device.type() > QTransform::TxScale || device.m11() != device.m22()) {
        DrawText(painter);
        return;
    }
    painter.drawPixmap(QPointF(0, 0), Rendered(backdrop, device.m11()));
}

void CMeterText::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        Forget();
    QWidget::changeEvent(event);
}

void CMeterText::resizeEvent(QResizeEvent* event)
{
    Forget();
    QWidget::resizeEvent(event);
}

void CMeterText::moveEvent(QMoveEvent* event)
{
    // The backdrop under it is another.
    Forget();
    QWidget::moveEvent(event);
}
