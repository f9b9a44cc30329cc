// A horizontal meter bar: a row of equal segments, the first ones lit. One widget draws the
// whole bar, so a meter report repaints the few segments that changed instead of asking each
// segment widget to paint itself.
#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class QPainter;
class QPixmap;

// Draws the part of backdrop (a picture in the coordinates of pWidget's window, at its own
// pixel ratio) that lies under area of pWidget: what the window paints there itself.
void DrawBackdrop(QPainter& painter, const QWidget& widget, const QPixmap& backdrop, const QRect& area);

// Meter segments, dark and lit.
inline const QColor kSegmentOff(60, 60, 60);
inline const QColor kSegmentOn(255, 255, 255);

class CMeterBar : public QWidget
{
    Q_OBJECT

public:
    explicit CMeterBar(QWidget* parent = nullptr);
    ~CMeterBar() override;

    int ControlId() const;

    // nCount segments nWidth wide, nPitch apart from the left edge, as high as the widget.
    // The gaps between them stay transparent.
    void SetSegments(int nCount, int nWidth, int nPitch);
    int SegmentCount() const { return m_nCount; }
    void SetColors(const QColor& off, const QColor& on);

    // Lights the first nLit segments (clamped to 0..count).
    void SetLit(int nLit);
    int GetLit() const { return m_nLit; }

    // What the window paints under the bar (see DrawBackdrop); asked on every paint, so it must
    // be cheap. With one the bar draws its gaps itself and is opaque: a change does not have the
    // window paint under it. Without one the gaps show whatever the parent painted.
    void SetBackdrop(std::function<QPixmap()> backdrop);

    // Segment i in widget coordinates, and the colour it shows now.
    QRect SegmentRect(int i) const;
    QColor SegmentColor(int i) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // From the left edge of segment nFrom to the right edge of segment nTo - 1.
    QRect SpanRect(int nFrom, int nTo) const;

    int m_nCount = 20;
    int m_nWidth = 5;
    int m_nPitch = 6;
    int m_nLit = 0;
    QColor m_crOff = kSegmentOff;
    QColor m_crOn = kSegmentOn;
    std::function<QPixmap()> m_Backdrop;
};
