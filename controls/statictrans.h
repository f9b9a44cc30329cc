// Label with its own text colour and an optional background colour (transparent by default).
#pragma once

#include <QColor>
#include <QLabel>

class CStaticTrans : public QLabel
{
    Q_OBJECT

public:
    explicit CStaticTrans(QWidget* parent = nullptr);
    explicit CStaticTrans(const QString& text, QWidget* parent = nullptr);
    ~CStaticTrans() override;

    int ControlId() const;

    void SetTextColor(const QColor& colour);
    QColor GetTextColor() const { return m_crText; }
    // An invalid colour means transparent.
    void SetBkColor(const QColor& colour);
    QColor GetBkColor() const { return m_crBack; }
    bool IsTransparent() const { return !m_crBack.isValid(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void RedrawUnder();

    QColor m_crText = QColor(255, 255, 255);
    QColor m_crBack; // invalid: transparent
};
