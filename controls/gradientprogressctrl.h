// Progress bar filled with a colour gradient from a start to an end colour, horizontal (bands
// from the left) or vertical (bands from the top).
#pragma once

#include <QColor>
#include <QProgressBar>

class CGradientProgressCtrl : public QProgressBar
{
    Q_OBJECT

public:
    explicit CGradientProgressCtrl(QWidget* parent = nullptr);
    ~CGradientProgressCtrl() override;

    int ControlId() const;

    // The position becomes the lower bound.
    void SetRange(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    void SetPos(int pos);
    int GetPos() const { return m_nPos; }
    void SetStep(int step);
    int GetStep() const { return m_nStep; }
    // Position += step.
    void StepIt();

    void SetStartColor(const QColor& colour);
    QColor GetStartColor() const { return m_crStart; }
    void SetEndColor(const QColor& colour);
    QColor GetEndColor() const { return m_crEnd; }
    // Invalid: the palette's button colour.
    void SetBkColor(const QColor& colour);
    QColor GetBkColor() const;
    void SetTextColor(const QColor& colour);
    QColor GetTextColor() const { return m_crText; }
    void ShowPercent(bool show);
    bool IsPercentShown() const { return m_bShowPercent; }

    // Length in pixels of the gradient part for the current position and size; 0 when empty.
    int FilledLength() const;
    // The percent text for the current position.
    QString PercentText() const;

    QString text() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nStep = 10;
    int m_nPos = 0;
    QColor m_crStart = QColor(255, 0, 0);
    QColor m_crEnd = QColor(0, 0, 255);
    QColor m_crBack; // invalid: button face
    QColor m_crText = QColor(55, 55, 55);
    bool m_bShowPercent = false;
};
