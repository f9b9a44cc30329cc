// Edit field holding an integer position within a range. Typed text becomes a position when
// the field loses the focus (or on Enter); the owner hears of it through valueCommitted. Text
// without a number, and Escape, bring back the position shown before typing and tell nobody.
// Enter is kept from the window (no default button fires); returnPressed follows the commit so
// an owner can move the focus on. Escape goes on to the window once the text is restored.
#pragma once

#include <QColor>
#include <QLineEdit>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class CNumEdit : public QLineEdit
{
    Q_OBJECT

public:
    // Display and parse rules. With a step of 1.0 all three show the plain position; they differ
    // in how typed text is rounded and when out-of-range text is taken over.
    static constexpr int NUM_TYPE_AFC = 104;
    static constexpr int NUM_TYPE_ANR = 105;
    static constexpr int NUM_TYPE_AEQ = 106;

    explicit CNumEdit(QWidget* parent = nullptr);
    ~CNumEdit() override;

    // The control number, taken from objectName() ("1168" -> 1168); 0 when it is not a number.
    int ControlId() const;

    void SetType(int t);
    int GetType() const { return m_nType; }
    void SetStep(double step);
    double GetStep() const { return m_dStep; }
    void SetRange(int nMin, int nMax);
    int GetMin() const { return m_nMin; }
    int GetMax() const { return m_nMax; }
    // Ignored when p lies outside the range.
    void SetPos(int p);
    // Levels are typed as digits with at most one decimal point and a leading minus, so that the
    // type's rounding and limits decide (7.5 commits as 8, -1 as the minimum); a letter, a second
    // point or a digit of another script never reaches the field.
    void AcceptLevelText(int nMaxLength);
    // The stored position without looking at the text.
    int Pos() const { return m_nPos; }
    // Takes the position over from typed text first (spin rule), then returns it.
    int GetCommittedPos();
    bool IsModified() const { return m_bModified; }

    // An invalid colour means transparent.
    void SetBkColor(const QColor& colour);
    QColor GetBkColor() const { return m_crBack; }
    bool IsTransparent() const { return !m_crBack.isValid(); }
    void SetTextColor(const QColor& colour);
    QColor GetTextColor() const { return m_crText; }

    // Shows a word instead of the number (e.g. a locked field) until the next RefreshText.
    // Leaving the field does not read the word as a number. An empty text shows the number again.
    void SetOverrideText(const QString& text);
    bool HasOverrideText() const { return m_bOverride; }

    // Writes the text for the current position (the position is first forced into the range).
    virtual void RefreshText();

    // The text the given position shows as, and the position typed text commits to.
    QString TextForPos(int pos) const;
    // The leading decimal number of the text; 0 when it has none.
    static double ParseNumber(const QString& text);
    // The same, but says when the text holds no number at all.
    static std::optional<double> TryParseNumber(const QString& text);
    // Drops typed text and shows the position again; the owner hears nothing.
    void RevertTyping();
    // As if text were typed and Enter pressed (an assistive technology setting the value).
    void CommitTyped(const QString& text);

    // Arrow and page keys step the position. A paired control (the spin) may take the steps over:
    // it keeps its own copy of the position and tells its owner. The hook lives as long as pOwner;
    // a null owner or an empty function gives the keys back to the field.
    using StepHandler = std::function<void(int delta)>;
    void SetStepHandler(QObject* pOwner, StepHandler fnStep);
    QObject* StepHandlerOwner() const { return m_pStepOwner; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void valueCommitted(int controlId);

protected:
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Commit();
    void ApplyColours();
    void StepFromKeyboard(int delta);
    double EffectiveStep() const;
    int PosFromTextForSpin(double v) const;

    int m_nPos = 0;
    int m_nType = NUM_TYPE_AFC;
    int m_nMin = 0;
    int m_nMax = 0;
    double m_dStep = 0.0;
    bool m_bModified = false;
    bool m_bOverride = false;
    QColor m_crBack = QColor(255, 255, 255);
    QColor m_crText = QColor(0, 0, 0);
    QPointer<QObject> m_pStepOwner;
    StepHandler m_fnStep;
};
