#include "controls/customerdrawstatic.h"

#include <QPainter>

CCustomerDrawStatic::CCustomerDrawStatic(QWidget* parent)
    : CCustomerDrawStatic(QString(), parent)
{
}

CCustomerDrawStatic::CCustomerDrawStatic(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, m_crText);
    setPalette(pal);
}

CCustomerDrawStatic::~CCustomerDrawStatic() = default;

int CCustomerDrawStatic::ControlId() const
{
    bool ok = false;
    const int id = objectName().toInt(&ok);
    return ok ? id : 0;
}

void CCustomerDrawStatic::SetTextColor(const QColor& colour)
{
    m_crText = colour;
    QPalette pal = palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive})
        pal.setColor(group, QPalette::WindowText, colour);
    setPalette(pal);
    if (parentWidget())
        parentWidget()->update(geometry().adjusted(-1, -1, 1, 1));
    update();
}

void CCustomerDrawStatic::SetBkColor(const QColor& colour)
{
    m_crBack = colour;
    update();
}

void CCustomerDrawStatic::SetTransparent(bool transparent)
{
    m_bTransparent = transparent;
    if (parentWidget())
        parentWidget()->update(geometry());
    update();
}

void CCustomerDrawStatic::SetHandCursor(bool hand)
{
    m_bHandCursor = hand;
    if (hand)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void CCustomerDrawStatic::paintEvent(QPaintEvent* event)
{
    if (!m_bTransparent && m_crBack.isValid()) {
        QPainter painter(this);
        painter.fillRect(rect(), m_crBack);
    }
    QLabel::paintEvent(event);
}
