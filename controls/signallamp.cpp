#include "controls/signallamp.h"

#include "controls/controlaccessibility.h"
#include "controls/skinprovider.h"

#include <QImage>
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

CSignalLamp::CSignalLamp(QWidget* parent) : CMeterWidget(parent)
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
    Forget();
    Repaint(rect());
}

int CSignalLamp::LitCount() const
{
    return m_nLevel >= 0 && m_nLevel <= SEGMENTS ? m_nLevel : 0;
}

void CSignalLamp::SetLevel(int level)
{
    if (level == m_nLevel)
        return;
    const int before = LitCount();
    m_nLevel = level;
    const int from = std::min(before, LitCount());
    const int to = std::max(before, LitCount());
    // Only the segments that turn on or off (segment 0 is the bottom one).
    if (from < to)
        Repaint(SegmentRect(to - 1).united(SegmentRect(from)));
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
    return segment < LitCount() ? LitColor(segment) : DarkColor(segment);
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

void CSignalLamp::BackdropChanged()
{
    Forget();
}

void CSignalLamp::resizeEvent(QResizeEvent* event)
{
    Forget();
    CMeterWidget::resizeEvent(event);
}

void CSignalLamp::moveEvent(QMoveEvent* event)
{
    // The backdrop under it is another.
    Forget();
    CMeterWidget::moveEvent(event);
}

void CSignalLamp::Forget()
{
    m_Dark = m_Lit = QPixmap();
    m_nBackdropKey = 0;
}

bool CSignalLamp::EnsurePictures(const QPixmap& backdrop, qreal dpr)
{
    if (backdrop.isNull() || dpr <= 0 || size().isEmpty())
        return false;
    const QPixmap background = Skin(BACKGROUND_BITMAP, size(), dpr);
    // A new background picture (another screen, another skin) is drawn into new pictures.
    if (!m_Lit.isNull() && backdrop.cacheKey() == m_nBackdropKey && dpr == m_dPictureDpr &&
        background.cacheKey() == m_nPictureSkinKey)
        return true;
    m_nPictureSkinKey = background.cacheKey();
    const bool segments = SegmentRect(0).height() > 0;
    for (QPixmap* picture : {&m_Dark, &m_Lit}) {
        *picture = QPixmap(size() * dpr);
        picture->setDevicePixelRatio(dpr);
        QPainter painter(picture);
        DrawBackdrop(painter, *this, backdrop, rect());
        if (!background.isNull())
            painter.drawPixmap(rect(), background);
        else
            painter.fillRect(rect(), QColor(0, 0, 0));
        for (int i = 0; segments && i < SEGMENTS; ++i)
            painter.fillRect(SegmentRect(i), picture == &m_Lit ? LitColor(i) : DarkColor(i));
    }
    m_nBackdropKey = backdrop.cacheKey();
    m_dPictureDpr = dpr;
    return true;
}

void CSignalLamp::Paint(QPainter& painter, const QRect& area, const QPoint& origin)
{
    if (!EnsurePictures(Backdrop(), PlainScale(painter))) {
        PaintDirect(painter, area, origin);
        return;
    }
    // From the top of the highest lit segment down every segment is lit, above it every one is
    // dark; the gap above it is the same in both.
    const int lit = LitCount();
    const int split = lit > 0 && SegmentRect(0).height() > 0 ? SegmentRect(lit - 1).top() : height();
    const QRect dark = area & QRect(0, 0, width(), split);
    const QRect bright = area & QRect(0, split, width(), height() - split);
    if (!dark.isEmpty())
        Blit(painter, m_Dark, dark, origin);
    if (!bright.isEmpty())
        Blit(painter, m_Lit, bright, origin);
}

void CSignalLamp::PaintDirect(QPainter& painter, const QRect& area, const QPoint& origin)
{
    painter.save();
    painter.translate(origin);
    const QPixmap background = Skin(BACKGROUND_BITMAP, size(), devicePixelRatioF());
    if (const QPixmap backdrop = Backdrop(); !backdrop.isNull())
        DrawBackdrop(painter, *this, backdrop, area);
    if (!background.isNull())
        painter.drawPixmap(rect(), background);
    else
        painter.fillRect(rect(), QColor(0, 0, 0));
    if (background.cacheKey() != m_nBackgroundKey || background.isNull()) {
        m_nBackgroundKey = background.cacheKey();
        const bool opaque = background.isNull() || IsOpaque(background);
        if (!opaque && !HasBackdrop() && testAttribute(Qt::WA_OpaquePaintEvent))
            update(); // this time nothing was painted under it
        m_bSkinOpaque = opaque;
        UpdateOpaque();
    }
    // A level change repaints only the segments it turned on or off; they stack upwards from
    // segment 0, so the first one above the area ends the loop.
    if (SegmentRect(0).height() > 0) {
        for (int i = 0; i < SEGMENTS; ++i) {
            const QRect r = SegmentRect(i);
            if (r.bottom() < area.top())
                break;
            if (r.top() <= area.bottom())
                painter.fillRect(r, SegmentColor(i));
        }
    }
    painter.restore();
}
