#include "controls/sxgroupbox.h"

#include <QPainter>

CSxGroupBox::CSxGroupBox(QWidget* parent)
    : CSxGroupBox(QString(), parent)
{
}

CSxGroupBox::CSxGroupBox(const QString& caption, QWidget* parent)
    : QGroupBox(caption, parent)
{
    // Arial has no thin cut: the caption renders at regular weight.
    m_font = QFont(QStringLiteral("Arial"), 9);
}

CSxGroupBox::~CSxGroupBox() = default;

int CSxGroupBox::ControlId() const
{
    bool ok = false;
    const int id = objectName().toInt(&ok);
    return ok ? id : 0;
}

void CSxGroupBox::SetCaption(const QString& caption, bool repaintNow)
{
    setTitle(caption);
    if (repaintNow)
        repaint();
    else
        update();
}

void CSxGroupBox::SetCaptionIndent(int indent)
{
    m_nIndent = indent;
    update();
}

void CSxGroupBox::SetCaptionOffset(int y)
{
    m_nCaptionY = y;
    update();
}

void CSxGroupBox::SetCaptionColor(const QColor& colour)
{
    m_crCaption = colour;
    update();
}

void CSxGroupBox::SetCaptionFont(const QFont& font)
{
    m_font = font;
    updateGeometry();
    update();
}

void CSxGroupBox::SetFrameStyle(FrameStyle style)
{
    m_frameStyle = style;
    update();
}

void CSxGroupBox::SetLineColors(const QColor& shadow, const QColor& highlight)
{
    if (!shadow.isValid() || !highlight.isValid()) {
        m_crShadow = QColor();
        m_crHighlight = QColor();
    } else {
        m_crShadow = shadow;
        m_crHighlight = highlight;
    }
    update();
}

void CSxGroupBox::SetDisabledLineColors(const QColor& shadow, const QColor& highlight)
{
    if (!shadow.isValid() || !highlight.isValid()) {
        m_crDisabledShadow = QColor();
        m_crDisabledHighlight = QColor();
    } else {
        m_crDisabledShadow = shadow;
        m_crDisabledHighlight = highlight;
    }
    update();
}

QColor CSxGroupBox::ShadowColor() const
{
    const QColor chosen = isEnabled() ? m_crShadow : m_crDisabledShadow;
    return chosen.isValid() ? chosen : palette().color(QPalette::Active, QPalette::Dark);
}

QColor CSxGroupBox::HighlightColor() const
{
    const QColor chosen = isEnabled() ? m_crHighlight : m_crDisabledHighlight;
    return chosen.isValid() ? chosen : palette().color(QPalette::Active, QPalette::Light);
}

void CSxGroupBox::SetLineSpacing(int spacing)
{
    m_nSpacing = spacing < 0 ? 0 : spacing;
    update();
}

QRect CSxGroupBox::CaptionRect() const
{
    const QFontMetrics fm(m_font);
    const int captionW = title().isEmpty() ? 0 : fm.horizontalAdvance(title());
    const int captionH = fm.height();
    const QRect frame = rect();
    int left = frame.left() + m_nIndent;
    const Qt::Alignment align = Qt::Alignment(alignment()) & Qt::AlignHorizontal_Mask;
    if (align & Qt::AlignRight)
        left = frame.right() + 1 - m_nIndent - captionW;
    else if (align & Qt::AlignHCenter)
        left = frame.left() + (frame.width() - captionW) / 2;
    const int top = TopLineY() - captionH / 2 + m_nCaptionY;
    return {left, top, captionW, captionH};
}

int CSxGroupBox::TopLineY() const
{
    const QFontMetrics fm(m_font);
    return rect().top() + fm.height() / 2 - 1;
}

QSize CSxGroupBox::minimumSizeHint() const
{
    const QFontMetrics fm(m_font);
    const QSize base = QGroupBox::minimumSizeHint();
    const int w = fm.horizontalAdvance(title()) + 2 * m_nIndent + 4;
    return {qMax(base.width(), w), qMax(base.height(), fm.height() + 8)};
}

void CSxGroupBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect caption = CaptionRect();
    const int gapLeft = caption.left();
    const int gapRight = caption.left() + caption.width(); // first column after the caption
    const bool hasGap = caption.width() > 0;

    const auto drawFrame = [&](const QColor& colour, int inset) {
        QPen pen(colour, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
        painter.setPen(pen);
        const int left = inset;
        const int right = width() - 1 - (m_frameStyle == FrameEtched ? m_nSpacing - inset : 0);
        const int top = TopLineY() + inset;
        const int bottom = height() - 1 - (m_frameStyle == FrameEtched ? m_nSpacing - inset : 0);
        if (hasGap) {
            if (gapLeft - 1 >= left)
                painter.drawLine(left, top, gapLeft - 1, top);
            if (gapRight <= right)
                painter.drawLine(gapRight, top, right, top);
        } else {
            painter.drawLine(left, top, right, top);
        }
        painter.drawLine(left, top, left, bottom);
        painter.drawLine(left, bottom, right, bottom);
        painter.drawLine(right, top, right, bottom);
    };

    if (m_frameStyle == FrameEtched) {
        drawFrame(ShadowColor(), 0);
        drawFrame(HighlightColor(), m_nSpacing);
    } else {
        drawFrame(ShadowColor(), 0);
    }

    if (!title().isEmpty() && isEnabled()) {
        painter.setFont(m_font);
        painter.setPen(m_crCaption);
        painter.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title());
    }
}
