// Line edit for names that take only ASCII letters and digits.
#pragma once

#include <QColor>
#include <QLineEdit>

class CEnglishEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit CEnglishEdit(QWidget* parent = nullptr);
    ~CEnglishEdit() override;

    int ControlId() const;

    // Whether a typed character may enter the field.
    static bool IsAllowedChar(QChar c);

    void SetTextColor(const QColor& colour);
    QColor GetTextColor() const { return m_crText; }
    // An invalid colour means transparent.
    void SetBkColor(const QColor& colour);
    QColor GetBkColor() const { return m_crBack; }
    bool IsTransparent() const { return !m_crBack.isValid(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void ApplyColours();
    void DropDisallowed();

    QColor m_crText = QColor(0, 0, 0);
    QColor m_crBack = QColor(255, 255, 255);
};
