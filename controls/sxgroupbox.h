// Group box with its own frame drawing: caption alignment and indent, etched or single frame,
// line colours for the enabled and the disabled state, caption colour.
#pragma once

#include <QColor>
#include <QFont>
#include <QGroupBox>

class CSxGroupBox : public QGroupBox
{
    Q_OBJECT

public:
    enum FrameStyle { FrameEtched, FrameSingle };

    explicit CSxGroupBox(QWidget* parent = nullptr);
    explicit CSxGroupBox(const QString& caption, QWidget* parent = nullptr);
    ~CSxGroupBox() override;

    int ControlId() const;

    // Also the group box title; redraws at once when repaint is set.
    void SetCaption(const QString& caption, bool repaint = true);
    QString GetCaption() const { return title(); }
    // Qt::AlignLeft (default), Qt::AlignHCenter or Qt::AlignRight, as QGroupBox::setAlignment.
    void SetCaptionAlignment(Qt::Alignment alignment) { setAlignment(static_cast<int>(alignment)); update(); }
    void SetCaptionIndent(int indent);
    int GetCaptionIndent() const { return m_nIndent; }
    void SetCaptionOffset(int y);
    int GetCaptionOffset() const { return m_nCaptionY; }
    void SetCaptionColor(const QColor& colour);
    QColor GetCaptionColor() const { return m_crCaption; }
    void SetCaptionFont(const QFont& font);
    QFont GetCaptionFont() const { return m_font; }

    void SetFrameStyle(FrameStyle style);
    FrameStyle GetFrameStyle() const { return m_frameStyle; }
    // Invalid colours restore the default pair (the palette's Dark and Light).
    void SetLineColors(const QColor& shadow, const QColor& highlight);
    void SetDisabledLineColors(const QColor& shadow, const QColor& highlight);
    // The pair the frame is drawn in now (enabled or disabled).
    QColor ShadowColor() const;
    QColor HighlightColor() const;
    void SetLineSpacing(int spacing);

    // Where the caption goes and where the top line runs, for the current size.
    QRect CaptionRect() const;
    int TopLineY() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_nIndent = 8;
    int m_nCaptionY = 0;
    int m_nSpacing = 1;
    FrameStyle m_frameStyle = FrameEtched;
    QColor m_crShadow, m_crHighlight;                 // invalid: palette default
    QColor m_crDisabledShadow, m_crDisabledHighlight; // invalid: palette default
    QColor m_crCaption = QColor(0, 0, 0);
    QFont m_font;
};
