// What the live meters (level lamp, meter bars, meter texts) share. They change with every meter
// report; painted each by itself, every change costs a painter on the window's backing store and
// Qt's bookkeeping of one more widget to draw and flush. A window that shows several of them
// paints them all in its own paint pass instead (SetPaintedByWindow), each from pictures it keeps
// of its states over the window's own background (its backdrop), so that a report costs one
// painter and one copy per meter that changed.
#pragma once

#include <QPixmap>
#include <QWidget>

#include <functional>

class QPainter;

// Draws the part of backdrop (a picture in the coordinates of pWidget's window, at its own
// pixel ratio) that lies under area of pWidget: what the window paints there itself.
void DrawBackdrop(QPainter& painter, const QWidget& widget, const QPixmap& backdrop, const QRect& area);

class CMeterWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CMeterWidget(QWidget* parent = nullptr);
    ~CMeterWidget() override;

    // What the window paints under this control (see DrawBackdrop); asked on every paint, so it
    // must be cheap. A different picture (another cache key: language, pixel ratio) has the
    // pictures drawn again. With one, the control draws what lies under it itself: painting
    // itself it is opaque, and a change does not have the window paint under it. Without one it
    // shows whatever its parent painted.
    void SetBackdrop(std::function<QPixmap()> backdrop);
    bool HasBackdrop() const { return static_cast<bool>(m_Backdrop); }

    // The window paints this control in its own paint pass, with Paint: the control then paints
    // nothing itself (its updates are off; it stays a widget with its place, focus and
    // accessibility) and has the window repaint what changes. Set by that window, with a backdrop.
    void SetPaintedByWindow(bool bByWindow);
    bool IsPaintedByWindow() const { return m_bByWindow; }

    // Draws area (this control's coordinates) as the control shows it now, at origin +
    // area.topLeft() on painter (a painter without rotation or shear). With a backdrop every pixel
    // of area is drawn.
    virtual void Paint(QPainter& painter, const QRect& area, const QPoint& origin) = 0;

protected:
    // The backdrop now; null without one.
    QPixmap Backdrop() const;
    // Has area (this control's coordinates) painted again: by the window when it paints this
    // control, else by this control.
    void Repaint(const QRect& area);
    // The backdrop was set or changed: pictures drawn over the old one are no longer right.
    virtual void BackdropChanged() {}
    // Whether the control covers its parent when it paints itself without a backdrop.
    virtual bool OpaqueWithoutBackdrop() const { return false; }
    // Sets whether the parent paints under this control, as the state above says.
    void UpdateOpaque();
    // Paint over the repainted area, unless the window paints this control.
    void paintEvent(QPaintEvent* event) override;

    // Copies area (this control's coordinates) of a picture of the whole control to origin +
    // area.topLeft().
    static void Blit(QPainter& painter, const QPixmap& picture, const QRect& area, const QPoint& origin);
    // The scale of what painter paints on, when it is the same along both axes and there is
    // nothing else (no rotation or shear); 0 otherwise. Pictures are kept at this scale.
    static qreal PlainScale(const QPainter& painter);

private:
    std::function<QPixmap()> m_Backdrop;
    bool m_bByWindow = false;
};
