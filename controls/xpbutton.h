// Push button drawn from six pictures: off normal / hover / pressed, on normal / hover / pressed.
// The pictures come from the skin provider by resource number; the caption sits in the lower half.
// Keyboard: reached with Tab, pressed with Space; Enter is left to the window. A mouse click
// never leaves the focus on the button, so a button with the focus has the keyboard's and shows
// it, whatever gave it the focus (Tab, the window's first focus, a closed dialog).
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>

#include <array>

class CXPButton : public QAbstractButton
{
    Q_OBJECT

public:
    // Order of the six pictures.
    enum SkinState { OffNormal = 0, OffHover, OffPressed, OnNormal, OnHover, OnPressed };

    explicit CXPButton(QWidget* parent = nullptr);
    ~CXPButton() override;

    int ControlId() const;

    // Sets the six picture ids (0 = none) and resizes the button to the picture's natural size
    // when the provider knows it.
    void SetBitmaps(int offNormal, int offHover, int offPressed, int onNormal, int onHover, int onPressed);
    // first, first+1 .. first+5
    void SetBitmapRange(int first);
    std::array<int, 6> GetBitmaps() const { return m_nBitmaps; }

    void SetOnState(bool on);
    bool GetOnState() const { return m_bOn; }

    // What the "on" state means to a screen reader: nothing (a plain button), a setting the button
    // switches (a check box: BYPASS), or a state it shows (a checkable button: connected).
    enum class EToggle { None, CheckBox, Checkable };
    void SetAccessibleToggle(EToggle eToggle) { m_eToggle = eToggle; }
    EToggle AccessibleToggle() const { return m_eToggle; }

    bool IsHover() const { return m_bHover; }
    bool IsPressed() const { return m_bPressed; }
    // Which of the six pictures the button shows now, and its id.
    SkinState CurrentState() const;
    int CurrentBitmapId() const { return m_nBitmaps[static_cast<size_t>(CurrentState())]; }

    void SetTextColor(const QColor& colour);
    QColor GetTextColor() const { return m_crText; }
    void SetHoverTextColor(const QColor& colour);
    QColor GetHoverTextColor() const { return m_crHoverText; }
    void SetTextOffset(int x, int y);
    QPoint GetTextOffset() const { return {m_nTextX, m_nTextY}; }
    // Horizontal and vertical alignment of the caption inside the lower half.
    void SetTextFormat(Qt::Alignment alignment);
    Qt::Alignment GetTextFormat() const { return m_textFormat; }
    // Pixel height of the caption font; never below 15.
    void SetFontHeight(int height);
    int GetFontHeight() const { return m_font.pixelSize(); }
    QFont GetCaptionFont() const { return m_font; }
    // The rectangle the caption is centred in.
    QRect CaptionRect() const;

    void SetHandCursor(bool hand);
    bool GetHandCursor() const { return m_bHandCursor; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QSize NaturalSize() const;
    void DrawFallbackFace(QPainter& painter, SkinState state) const;

    std::array<int, 6> m_nBitmaps{};
    bool m_bOn = false;
    EToggle m_eToggle = EToggle::None;
    bool m_bHover = false;
    bool m_bPressed = false;
    bool m_bMouseFocus = false; // the focus came from a click (only a program can give it so)
    QColor m_crText = QColor(255, 255, 255);
    QColor m_crHoverText = QColor(255, 102, 0);
    int m_nTextX = 0;
    int m_nTextY = 0;
    Qt::Alignment m_textFormat = Qt::AlignCenter;
    QFont m_font;
    bool m_bHandCursor = true;
};
