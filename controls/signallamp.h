// Vertical level bar of 39 segments over a background picture (resource 2013).
#pragma once

#include <QColor>

#include <array>

#include "controls/meterwidget.h"

class CSignalLamp : public CMeterWidget
{
    Q_OBJECT

public:
    static constexpr int SEGMENTS = 39;
    static constexpr int BACKGROUND_BITMAP = 2013;

    explicit CSignalLamp(QWidget* parent = nullptr);
    ~CSignalLamp() override;

    int ControlId() const;

    // Dark colours all black; lit colours from dark green at the bottom through green and
    // yellow to red at the top.
    void SetDefaultColors();
    // 0..39 lights that many segments from the bottom; anything else shows every segment dark.
    void SetLevel(int level);
    int GetLevel() const { return m_nLevel; }

    QColor LitColor(int segment) const;
    QColor DarkColor(int segment) const;
    // The colour segment i (0 = bottom) shows at the current level.
    QColor SegmentColor(int segment) const;
    // Segment i in widget coordinates for the current size.
    QRect SegmentRect(int segment) const;

    QSize sizeHint() const override;

    // With a backdrop: from two pictures of the whole lamp (its background picture over the
    // backdrop, every segment dark, every segment lit), so that a change is one copy of the span
    // that changed.
    void Paint(QPainter& painter, const QRect& area, const QPoint& origin) override;

protected:
    void BackdropChanged() override;
    bool OpaqueWithoutBackdrop() const override { return m_bSkinOpaque; }
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    // Segments lit at the current level.
    int LitCount() const;
    // The background picture and the segments drawn one by one, for a painter the pictures do
    // not fit (or no backdrop).
    void PaintDirect(QPainter& painter, const QRect& area, const QPoint& origin);
    bool EnsurePictures(const QPixmap& backdrop, qreal dpr);
    void Forget();

    int m_nLevel = 0;
    // The background picture last drawn, and whether it covers the whole lamp: then the parent
    // need not paint under it.
    qint64 m_nBackgroundKey = 0;
    bool m_bSkinOpaque = false;
    std::array<QColor, 40> m_crDark{};
    std::array<QColor, SEGMENTS> m_crLit{};
    QPixmap m_Dark, m_Lit;
    qint64 m_nBackdropKey = 0;
    qint64 m_nPictureSkinKey = 0;
    qreal m_dPictureDpr = 0;
};
