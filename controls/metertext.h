// One line of text that changes with every meter report ("41%"), drawn like a plain label.
// A label lays its text out on every paint, and a transparent one has its parent paint the
// background under it first. This control keeps each text it has shown as a finished picture:
// given the picture its parent paints under it (the backdrop), it is opaque, and a new value
// costs one copy of its own rectangle; values repeat, so text is laid out once per value.
#pragma once

#include <QColor>
#include <QHash>
#include <QPixmap>
#include <QWidget>

#include <functional>

class CMeterText : public QWidget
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

    // What the window paints under this control, in the window's coordinates at that picture's
    // own pixel ratio (see DrawBackdrop). Asked on every paint (it must be cheap); a different
    // picture (another cache key: language, pixel ratio) draws the texts again. Without one the
    // control is transparent and draws its text over whatever the parent painted.
    void SetBackdrop(std::function<QPixmap()> backdrop);

    // Distinct texts kept (for a test).
    int CachedTexts() const { return static_cast<int>(m_Cache.size()); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void DrawText(QPainter& painter) const;
    QPixmap Rendered(const QPixmap& backdrop, qreal dpr);
    void Forget();

    QString m_strText;
    QColor m_crText = QColor(255, 255, 255);
    std::function<QPixmap()> m_Backdrop;
    QHash<QString, QPixmap> m_Cache;
    qint64 m_nBackdropKey = 0;
    qreal m_dCacheDpr = 0;
};
