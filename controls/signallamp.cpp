#include "controls/signallamp.h"

#include "controls/controlaccessibility.h"
#include "controls/skinprovider.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace {
// Once per picture: a skin may leave parts of the lamp transparent.
bool IsOpaque(const QPixmap& pm)
{
    if (!pm.hasAlphaChannel())
        return true;
    const QImage image = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) != 255)
                return false;
    }
    return true;
}
} // namespace

CSignalLamp::CSignalLamp(QWidget* parent)
    : QWidget(parent)
{
    // The owner calls SetDefaultColors as well; filling them here means a lamp is never drawn
    // from an empty table.
    SetDefaultColors();
    ControlAccessibility::Install();
    const QSize natural = SkinSize(BACKGROUND_BITMAP);
    resize(natural.isValid() ? natural : sizeHint());
}

CSignalLamp::~CSignalLamp() = default;

int CSignalLamp::ControlId() const
{
    bool ok = false;
    const int id = objectName().toInt(&ok);
    return ok ? id : 0;
}

void CSignalLamp::SetDefaultColors()
{
    m_crDark.fill(QColor(0, 0, 0));
    for (int i = 0; i < SEGMENTS; ++i) {
        QColor c;
        if (i <= 24)
            c = QColor(0, 111 + 6 * i, 0);
        else if (i <= 26)
            c = QColor(0, 255, 0);
        else if (i <= 33)
            c = QColor(195 + 10 * (i - 27), 195 + 10 * (i - 27), 0);
        else if (i == 34)
            c = QColor(255, 255, 0);
        else
            c = QColor(225 + 10 * (i - 35), 0, 0);
        m_crLit[static_cast<size_t>(i)] = c;
    }
    update();
}

void CSignalLamp::SetLevel(int level)
{
    if (level == m_nLevel)
        return;
    const auto lit = [](int n) { return n >= 0 && n <= SEGMENTS ? n : 0; };
    const int from = std::min(lit(level), lit(m_nLevel));
    const int to = std::max(lit(level), lit(m_nLevel));
    m_nLevel = level;
    // Only the segments that turn on or off (segment 0 is the bottom one).
    if (from < to)
        update(SegmentRect(to - 1).united(SegmentRect(from)));
    ControlAccessibility::ValueChanged(this);
}

QColor CSignalLamp::LitColor(int segment) const
{
    if (segment < 0 || segment >= SEGMENTS)
        return {};
    return m_crLit[static_cast<size_t>(segment)];
}

QColor CSignalLamp::DarkColor(int segment) const
{
    if (segment < 0 || segment >= static_cast<int>(m_crDark.size()))
        return {};
    return m_crDark[static_cast<size_t>(segment)];
}

QColor CSignalLamp::SegmentColor(int segment) const
{
    const bool lit = segment < m_nLevel && m_nLevel <= SEGMENTS;
    return lit ? LitColor(segment) : DarkColor(segment);
}

QRect CSignalLamp::SegmentRect(int segment) const
{
    const int h = (height() - 4 - 38) / 38;
    const int top = height() - 2 - h - segment * (h + 1);
    return {4, top, width() - 8, h};
}

QSize CSignalLamp::sizeHint() const
{
    const QSize natural = SkinSize(BACKGROUND_BITMAP);
    if (natural.isValid())
        return natural;
    // Segments of 4 pixels that fit between the margins.
    return {20, 200};
}

void CSignalLamp::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QPixmap background = Skin(BACKGROUND_BITMAP, size(), devicePixelRatioF());
    if (!background.isNull())
        painter.drawPixmap(rect(), background);
    else
        painter.fillRect(rect(), QColor(0, 0, 0));
    if (background.cacheKey() != m_nBackgroundKey || background.isNull()) {
        m_nBackgroundKey = background.cacheKey();
        const bool opaque = background.isNull() || IsOpaque(background);
        if (!opaque && testAttribute(Qt::WA_OpaquePaintEvent))
            update(); // this time nothing was painted under it
        setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    }
    if (SegmentRect(0).height() <= 0)
        return;
    // A level change repaints only the segments it turned on or off; they stack upwards from
    // segment 0, so the first one above the area ends the loop.
    const QRect area = event->rect();
    for (int i = 0; i < SEGMENTS; ++i) {
        const QRect r = SegmentRect(i);
        if (r.bottom() < area.top())
            break;
        if (r.top() <= area.bottom())
            painter.fillRect(r, SegmentColor(i));
    }
}
