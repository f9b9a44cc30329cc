// Label with a text colour, a background colour that shows when it is not transparent, and an
// optional hand cursor.
#pragma once

#include <QColor>
#include <QLabel>

class CCustomerDrawStatic : public QLabel
{
    Q_OBJECT

public:
    explicit CCustomerDrawStatic(QWidget* parent = nullptr);
    explicit CCustomerDrawStatic(const QString& text, QWidget* parent = nullptr);
    ~CCustomerDrawStatic() override;

    int ControlId() const;

    void SetTextColor(const QColor& colour);
    QColor GetTextColor() const { return m_crText; }
    void SetBkColor(const QColor& colour);
    QColor GetBkColor() const { return m_crBack; }
    void SetTransparent(bool transparent);
    bool IsTransparent() const { return m_bTransparent; }
    void SetHandCursor(bool hand);
    bool GetHandCursor() const { return m_bHandCursor; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_crText = QColor(0, 0, 0);
    QColor m_crBack = QColor(255, 255, 255);
    bool m_bTransparent = true;
    bool m_bHandCursor = false;
};
