// A horizontal meter bar: a row of equal segments, the first ones lit. One widget draws the
// whole bar, so a meter report repaints the few segments that changed instead of asking each
// segment widget to paint itself.
#pragma once

#include <QColor>

#include "controls/meterwidget.h"

// Meter segments, dark and lit.
inline const QColor kSegmentOff(60, 60, 60);
inline const QColor kSegmentOn(255, 255, 255);

class CMeterBar : public CMeterWidget
{
    Q_OBJECT

public:
    explicit CMeterBar(QWidget* parent = nullptr);
    ~CMeterBar() override;

    int ControlId() const;

    // nCount segments nWidth wide, nPitch apart from the left edge, as high as the widget.
    // The gaps between them show the backdrop (see CMeterWidget), or stay transparent.
    void SetSegments(int nCount, int nWidth, int nPitch);
    int SegmentCount() const { return m_nCount; }
    void SetColors(const QColor& off, const QColor& on);

    // Lights the first nLit segments (clamped to 0..count).
    void SetLit(int nLit);
    int GetLit() const { return m_nLit; }

    // Segment i in widget coordinates, and the colour it shows now.
    QRect SegmentRect(int i) const;
    QColor SegmentColor(int i) const;

    QSize sizeHint() const override;

    // With a backdrop: from two pictures of the whole bar over it, every segment dark and every
    // segment lit, so that a change is one copy of the span that changed.
    void Paint(QPainter& painter, const QRect& area, const QPoint& origin) override;

protected:
    void BackdropChanged() override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // From the left edge of segment nFrom to the right edge of segment nTo - 1.
    QRect SpanRect(int nFrom, int nTo) const;
    // Segments and backdrop drawn one by one, for a painter the pictures do not fit.
    void PaintDirect(QPainter& painter, const QRect& area, const QPoint& origin) const;
    // The two pictures for this backdrop and scale, made when missing.
    bool EnsurePictures(const QPixmap& backdrop, qreal dpr);
    void Forget();

    int m_nCount = 20;
    int m_nWidth = 5;
    int m_nPitch = 6;
    int m_nLit = 0;
    QColor m_crOff = kSegmentOff;
    QColor m_crOn = kSegmentOn;
    QPixmap m_Dark, m_Lit;
    qint64 m_nBackdropKey = 0;
    qreal m_dPictureDpr = 0;
};
