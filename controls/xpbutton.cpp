#include "controls/xpbutton.h"

#include "controls/controlaccessibility.h"
#include "controls/skinprovider.h"

#include <QApplication>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace {

constexpr int kMinFontHeight = 15;

} // namespace

CXPButton::CXPButton(QWidget* parent)
    : QAbstractButton(parent)
{
    m_font = QFont(QStringLiteral("Arial"));
    m_font.setPixelSize(kMinFontHeight);
    m_font.setWeight(QFont::Normal);
    // Reached with Tab only: a click that left the focus here would let the next Space repeat it.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    ControlAccessibility::Install();
}

CXPButton::~CXPButton() = default;

int CXPButton::ControlId() const
{
    bool ok = false;
    const int id = objectName().toInt(&ok);
    return ok ? id : 0;
}

void CXPButton::SetBitmaps(int offNormal, int offHover, int offPressed, int onNormal, int onHover, int onPressed)
{
    m_nBitmaps = {offNormal, offHover, offPressed, onNormal, onHover, onPressed};
    const QSize natural = NaturalSize();
    if (natural.isValid() && natural != size())
        resize(natural);
    updateGeometry();
    update();
}

void CXPButton::SetBitmapRange(int first)
{
    SetBitmaps(first, first + 1, first + 2, first + 3, first + 4, first + 5);
}

void CXPButton::SetOnState(bool on)
{
    const bool changed = on != m_bOn;
    m_bOn = on;
    update();
    if (changed)
        ControlAccessibility::CheckedChanged(this);
}

CXPButton::SkinState CXPButton::CurrentState() const
{
    // A key held down (Space) shows the pressed picture although the mouse is elsewhere.
    const bool keyDown = isDown() && !m_bPressed;
    const bool hover = m_bHover || keyDown;
    const bool pressed = m_bPressed || keyDown;
    int index = 0;
    if (hover)
        index = pressed ? 2 : 1;
    if (m_bOn)
        index += 3;
    return static_cast<SkinState>(index);
}

void CXPButton::SetTextColor(const QColor& colour)
{
    m_crText = colour;
    update();
}

void CXPButton::SetHoverTextColor(const QColor& colour)
{
    m_crHoverText = colour;
    update();
}

void CXPButton::SetTextOffset(int x, int y)
{
    m_nTextX = x;
    m_nTextY = y;
    update();
}

void CXPButton::SetTextFormat(Qt::Alignment alignment)
{
    m_textFormat = alignment;
    update();
}

void CXPButton::SetFontHeight(int height)
{
    m_font.setPixelSize(height < kMinFontHeight ? kMinFontHeight : height);
    updateGeometry();
    update();
}

void CXPButton::SetHandCursor(bool hand)
{
    m_bHandCursor = hand;
    if (hand)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

QRect CXPButton::CaptionRect() const
{
    const int w = width();
    const int h = height();
    return QRect(QPoint(m_nTextX, h / 2 + m_nTextY), QPoint(w - m_nTextX - 1, h + m_nTextY - 1));
}

QSize CXPButton::NaturalSize() const
{
    const int id = m_nBitmaps[static_cast<size_t>(CurrentState())];
    return SkinSize(id != 0 ? id : m_nBitmaps[0]);
}

QSize CXPButton::sizeHint() const
{
    const QSize natural = NaturalSize();
    if (natural.isValid())
        return natural;
    const QFontMetrics fm(m_font);
    // Caption in the lower half: twice its line height keeps it inside.
    return QSize(qMax(75, fm.horizontalAdvance(text()) + 16), qMax(30, 2 * fm.height() + 6));
}

QSize CXPButton::minimumSizeHint() const
{
    return sizeHint();
}

void CXPButton::DrawFallbackFace(QPainter& painter, SkinState state) const
{
    const bool on = state >= OnNormal;
    QColor face = on ? QColor(0, 110, 0) : QColor(70, 70, 70);
    const int within = static_cast<int>(state) % 3;
    if (within == 1)
        face = face.lighter(130);
    else if (within == 2)
        face = face.darker(130);
    if (!isEnabled())
        face = QColor(120, 120, 120);
    painter.fillRect(rect(), face);
    painter.setPen(face.darker(160));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CXPButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const SkinState state = CurrentState();
    const QPixmap pm = Skin(m_nBitmaps[static_cast<size_t>(state)], size(), devicePixelRatioF());
    if (!pm.isNull()) {
        painter.drawPixmap(rect(), pm);
        // A skin has no picture of its own for "cannot be pressed now": dim it.
        if (!isEnabled())
            painter.fillRect(rect(), QColor(16, 18, 22, 120));
    } else
        DrawFallbackFace(painter, state);

    if (!text().isEmpty()) {
        painter.setFont(m_font);
        QColor colour = m_bHover ? m_crHoverText : m_crText;
        if (!isEnabled())
            colour = QColor(160, 160, 160);
        painter.setPen(colour);
        painter.drawText(CaptionRect(), static_cast<int>(m_textFormat) | Qt::TextSingleLine, text());
    }

    if (hasFocus() && !m_bMouseFocus) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(3, 3, -3, -3);
        option.backgroundColor = palette().color(QPalette::Window);
        // Styles draw it only once the keyboard has moved the focus in this window; the focus a
        // window starts with must show too, or a keyboard user does not know where Space acts.
        option.state |= QStyle::State_KeyboardFocusChange;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void CXPButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    if (!m_bHover) {
        m_bHover = true;
        update();
    }
}

void CXPButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    if (m_bHover) {
        m_bHover = false;
        update();
    }
}

void CXPButton::mousePressEvent(QMouseEvent* event)
{
    // The click still takes the focus from where it was (a field being typed in commits first),
    // but gives it to the window instead of this button; that also covers a button that was
    // reached with Tab earlier.
    QWidget* const top = window();
    QWidget* const focus = QApplication::focusWidget();
    if (focus && focus != top && top->isAncestorOf(focus))
        top->setFocus(Qt::MouseFocusReason);
    if (event->button() == Qt::LeftButton) {
        m_bPressed = true;
        m_bHover = rect().contains(event->position().toPoint());
        update();
    }
    QAbstractButton::mousePressEvent(event);
}

void CXPButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_bPressed = false;
        m_bHover = rect().contains(event->position().toPoint());
        update();
    }
    // Emits clicked() only when released over the button.
    QAbstractButton::mouseReleaseEvent(event);
}

void CXPButton::mouseMoveEvent(QMouseEvent* event)
{
    // While the button is held the mouse is grabbed and no leave arrives: track it here.
    const bool inside = rect().contains(event->position().toPoint());
    if (inside != m_bHover) {
        m_bHover = inside;
        update();
    }
    QAbstractButton::mouseMoveEvent(event);
}

void CXPButton::keyPressEvent(QKeyEvent* event)
{
    // Space presses (QAbstractButton). Enter is left to the window: a button that kept the focus
    // after a dialog closed must not act on an Enter meant for something else.
    QAbstractButton::keyPressEvent(event);
    update();
}

void CXPButton::focusInEvent(QFocusEvent* event)
{
    m_bMouseFocus = event->reason() == Qt::MouseFocusReason;
    QAbstractButton::focusInEvent(event);
    update();
}

void CXPButton::focusOutEvent(QFocusEvent* event)
{
    m_bMouseFocus = false;
    QAbstractButton::focusOutEvent(event);
    update();
}

void CXPButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        m_bHover = false;
        m_bPressed = false;
        update();
    }
}
