#include "controls/gradientprogressctrl.h"

#include <QPainter>

#include <algorithm>
#include <cstdlib>

CGradientProgressCtrl::CGradientProgressCtrl(QWidget* parent)
    : QProgressBar(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent); // every pixel is painted below
    QProgressBar::setRange(m_nLower, m_nUpper);
    QProgressBar::setValue(m_nPos);
    setTextVisible(false);
}

CGradientProgressCtrl::~CGradientProgressCtrl() = default;

int CGradientProgressCtrl::ControlId() const
{
    bool ok = false;
    const int id = objectName().toInt(&ok);
    return ok ? id : 0;
}

void CGradientProgressCtrl::SetRange(int lower, int upper)
{
    m_nLower = lower;
    m_nUpper = upper;
    m_nPos = lower;
    QProgressBar::setRange(lower, upper);
    QProgressBar::setValue(lower);
    update();
}

void CGradientProgressCtrl::GetRange(int& lower, int& upper) const
{
    lower = m_nLower;
    upper = m_nUpper;
}

void CGradientProgressCtrl::SetPos(int pos)
{
    m_nPos = pos;
    QProgressBar::setValue(pos);
    update();
}

void CGradientProgressCtrl::SetStep(int step)
{
    m_nStep = step;
}

void CGradientProgressCtrl::StepIt()
{
    SetPos(m_nPos + m_nStep);
}

void CGradientProgressCtrl::SetStartColor(const QColor& colour)
{
    m_crStart = colour;
    update();
}

void CGradientProgressCtrl::SetEndColor(const QColor& colour)
{
    m_crEnd = colour;
    update();
}

void CGradientProgressCtrl::SetBkColor(const QColor& colour)
{
    m_crBack = colour;
    update();
}

QColor CGradientProgressCtrl::GetBkColor() const
{
    return m_crBack.isValid() ? m_crBack : palette().color(QPalette::Button);
}

void CGradientProgressCtrl::SetTextColor(const QColor& colour)
{
    m_crText = colour;
    update();
}

void CGradientProgressCtrl::ShowPercent(bool show)
{
    m_bShowPercent = show;
    update();
}

int CGradientProgressCtrl::FilledLength() const
{
    if (m_nPos <= m_nLower || m_nPos > m_nUpper)
        return 0;
    const int length = orientation() == Qt::Vertical ? height() : width();
    // The fill is measured from zero; a range that ends at or below zero is measured from its
    // lower bound instead, so the division stays defined.
    double fraction = m_nUpper > 0 ? static_cast<double>(m_nPos) / m_nUpper
                                   : static_cast<double>(m_nPos - m_nLower) / (m_nUpper - m_nLower);
    fraction = std::clamp(fraction, 0.0, 1.0);
    return static_cast<int>(fraction * length);
}

QString CGradientProgressCtrl::PercentText() const
{
    const int span = m_nUpper - m_nLower;
    const double percent = span != 0 ? (m_nPos - m_nLower) * 100.0 / span : 0.0;
    return QString::asprintf("%3.0f %%", percent);
}

QString CGradientProgressCtrl::text() const
{
    return m_bShowPercent ? PercentText() : QString();
}

void CGradientProgressCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect client = rect();
    if (m_nPos <= m_nLower || m_nPos > m_nUpper) {
        painter.fillRect(client, palette().color(QPalette::Button));
        return;
    }

    const bool vertical = orientation() == Qt::Vertical;
    const int length = vertical ? client.height() : client.width();
    const int filled = FilledLength();
    const int dr = m_crEnd.red() - m_crStart.red();
    const int dg = m_crEnd.green() - m_crStart.green();
    const int db = m_crEnd.blue() - m_crStart.blue();
    // One band per colour step; equal colours still make one band.
    const int bands = std::max({std::abs(dr), std::abs(dg), std::abs(db), 1});
    const double bandSize = static_cast<double>(length) / bands;
    const double ir = static_cast<double>(dr) / bands;
    const double ig = static_cast<double>(dg) / bands;
    const double ib = static_cast<double>(db) / bands;

    const auto span = [&](int from, int to) {
        return vertical ? QRect(client.left(), client.top() + from, client.width(), to - from)
                        : QRect(client.left() + from, client.top(), to - from, client.height());
    };

    for (int i = 0; i < bands; ++i) {
        const int nearEdge = static_cast<int>(i * bandSize);
        const int farEdge = i + 1 == bands ? length : static_cast<int>((i + 1) * bandSize);
        const QColor colour(m_crStart.red() + static_cast<int>(i * ir), m_crStart.green() + static_cast<int>(i * ig),
                            m_crStart.blue() + static_cast<int>(i * ib));
        // The gradient stops exactly at the filled length; the rest shows the background.
        const int end = std::min(farEdge, filled);
        if (end > nearEdge)
            painter.fillRect(span(nearEdge, end), colour);
        if (filled < farEdge || i + 1 == bands) {
            if (filled < length)
                painter.fillRect(span(filled, length), GetBkColor());
            break;
        }
    }

    if (m_bShowPercent) {
        painter.setPen(m_crText);
        painter.drawText(client, Qt::AlignCenter | Qt::TextSingleLine, PercentText());
    }
}
