// Up-down arrows that step the position of their buddy CNumEdit. The owner sets and reads the
// value through the spin. While the mouse is held, the owner hears of changes at most once per
// m_nRepeatMs and once more on release.
#pragma once

#include <QPointer>
#include <QWidget>

class CNumEdit;
class QTimer;

class CNumSpin : public QWidget
{
    Q_OBJECT

public:
    static constexpr int TIMER_SPIN_NOTIFY = 550;

    explicit CNumSpin(QWidget* parent = nullptr);
    ~CNumSpin() override;

    int ControlId() const;

    virtual void SetBuddy(CNumEdit* edit);
    virtual CNumEdit* GetBuddy() const;
    virtual void GetRange(int& nMin, int& nMax) const;
    virtual void SetRange(int nMin, int nMax);
    // Takes typed text over first, so the owner always reads what the field shows.
    virtual int GetPos();
    // Ignored when p lies outside the range; otherwise also shown in the edit.
    virtual void SetPos(int p);
    virtual bool IsModified() const;

    // One step of delta positions, as a click on an arrow or an arrow key in the edit does.
    // Acts only while the buddy edit has the keyboard focus.
    void StepBy(int delta);

    // Same as GetPos.
    int Pos() { return GetPos(); }
    // The spin's copy of the position, without looking at typed text.
    int StoredPos() const { return m_nPos; }
    int GetBuddyType() const { return m_nBuddyType; }
    bool IsHeld() const { return m_bHeld; }
    bool IsChanged() const { return m_bChanged; }
    int RepeatMs() const { return m_nRepeatMs; }

    // The throttle timer (period RepeatMs) and the auto-repeat timer of a held arrow.
    // NotifyTick and AutoRepeatTick are what their timeouts do; tests call them directly.
    QTimer* NotifyTimer() const { return m_pNotifyTimer; }
    QTimer* AutoRepeatTimer() const { return m_pRepeatTimer; }
    void NotifyTick();
    void AutoRepeatTick();

    QSize sizeHint() const override;

signals:
    void valueCommitted(int controlId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ReleaseHold();

    QPointer<CNumEdit> m_pBuddy;
    int m_nPos = 0;
    int m_nMin = 0;
    int m_nMax = 0;
    int m_nRepeatMs = 400;
    bool m_bHeld = false;
    bool m_bChanged = false;
    int m_nBuddyType = 0;

    int m_nRepeatDelta = 0; // +1 while the up arrow is held, -1 for the down arrow
    QTimer* m_pNotifyTimer = nullptr;
    QTimer* m_pRepeatTimer = nullptr;
};
