// One line of text that changes with every meter report ("41%"), drawn like a plain label.
// A label lays its text out on every paint, and a transparent one has its parent paint the
// background under it first. This control keeps each text it has shown as a finished picture
// over the picture its parent paints under it (the backdrop, see CMeterWidget): a new value costs
// one copy of its own rectangle; values repeat, so text is laid out once per value.
#pragma once

#include <QColor>
#include <QHash>
#include <QPixmap>

#include "controls/meterwidget.h"

class CMeterText : public CMeterWidget
{
    Q_OBJECT

public:
    explicit CMeterText(QWidget* parent = nullptr);
    ~CMeterText() override;

    int ControlId() const;

    // An unchanged text repaints nothing.
    void SetText(const QString& text);
    QString Text() const { return m_strText; }

    void SetTextColor(const QColor& colour);
    QColor GetTextColor() const { return m_crText; }

    // Distinct texts kept (for a test).
    int CachedTexts() const { return static_cast<int>(m_Cache.size()); }

    QSize sizeHint() const override;

    // The picture of the text over the backdrop, kept per text; without a backdrop, or on a
    // painter it would blur on, the text alone, as a label draws it.
    void Paint(QPainter& painter, const QRect& area, const QPoint& origin) override;

protected:
    void BackdropChanged() override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    struct Picture {
        QPixmap picture;
        int nExtent; // from the left edge past the text's last drawn pixel
    };
    QRect DrawText(QPainter& painter, const QPoint& origin) const;
    const Picture& Rendered(const QPixmap& backdrop, qreal dpr);
    // How far from the left edge text is drawn: the whole width unless its picture is kept.
    int Extent(const QString& text) const;
    void Forget();

    QString m_strText;
    QColor m_crText = QColor(255, 255, 255);
    QHash<QString, Picture> m_Cache;
    qint64 m_nBackdropKey = 0;
    qreal m_dCacheDpr = 0;
};
