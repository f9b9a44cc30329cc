// Vertical level bar of 39 segments over a background picture (resource 2013).
#pragma once

#include <QColor>
#include <QWidget>

#include <array>

class CSignalLamp : public QWidget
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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_nLevel = 0;
    // The background picture last drawn, and whether it covers the whole lamp: then the parent
    // need not paint under a level change.
    qint64 m_nBackgroundKey = 0;
    std::array<QColor, 40> m_crDark{};
    std::array<QColor, SEGMENTS> m_crLit{};
};
