#include "controls/numspin.h"

#include "controls/numedit.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>

namespace {

// Auto-repeat of a held arrow: first repeat after a pause, then steadily.
constexpr int kRepeatDelayMs = 300;
constexpr int kRepeatIntervalMs = 100;

} // namespace

CNumSpin::CNumSpin(QWidget* parent)
    : QWidget(parent)
{
    // Clicking the arrows must leave the keyboard focus in the edit: the arrows act only then.
    setFocusPolicy(Qt::NoFocus);
    m_pNotifyTimer = new QTimer(this);
    m_pNotifyTimer->setTimerType(Qt::PreciseTimer);
    m_pNotifyTimer->setInterval(m_nRepeatMs);
    m_pNotifyTimer->setObjectName(QString::number(TIMER_SPIN_NOTIFY));
    connect(m_pNotifyTimer, &QTimer::timeout, this, &CNumSpin::NotifyTick);
    m_pRepeatTimer = new QTimer(this);
    m_pRepeatTimer->setTimerType(Qt::PreciseTimer);
    connect(m_pRepeatTimer, &QTimer::timeout, this, &CNumSpin::AutoRepeatTick);
}

CNumSpin::~CNumSpin() = default;

int CNumSpin::ControlId() const
{
    bool ok = false;
    const int id = objectName().toInt(&ok);
    return ok ? id : 0;
}

void CNumSpin::SetBuddy(CNumEdit* edit)
{
    if (m_pBuddy && m_pBuddy->StepHandlerOwner() == this)
        m_pBuddy->SetStepHandler(nullptr, {});
    m_pBuddy = edit;
    // The arrow keys in the edit step through the spin, so its owner hears of them as of a click.
    if (edit)
        edit->SetStepHandler(this, [this](int delta) { StepBy(delta); });
}

CNumEdit* CNumSpin::GetBuddy() const
{
    return m_pBuddy;
}

void CNumSpin::GetRange(int& nMin, int& nMax) const
{
    nMin = m_nMin;
    nMax = m_nMax;
}

void CNumSpin::SetRange(int nMin, int nMax)
{
    m_nMin = nMin;
    m_nMax = nMax;
    if (m_pBuddy) {
        m_pBuddy->SetRange(nMin, nMax);
        m_nBuddyType = m_pBuddy->GetType();
    }
}

int CNumSpin::GetPos()
{
    if (m_pBuddy)
        m_nPos = m_pBuddy->GetCommittedPos();
    return m_nPos;
}

void CNumSpin::SetPos(int p)
{
    if (p < m_nMin || p > m_nMax)
        return;
    m_nPos = p;
    if (m_pBuddy)
        m_pBuddy->SetPos(p);
}

bool CNumSpin::IsModified() const
{
    return m_pBuddy && m_pBuddy->IsModified();
}

void CNumSpin::StepBy(int delta)
{
    if (!m_pBuddy || !m_pBuddy->hasFocus() || !isEnabled())
        return;
    if (m_pBuddy->IsModified())
        GetPos();
    long long next = static_cast<long long>(m_nPos) + delta;
    if (next > m_nMax)
        next = m_nMax;
    if (next < m_nMin)
        next = m_nMin;
    if (next != m_nPos) {
        m_nPos = static_cast<int>(next);
        m_bChanged = true;
    }
    m_pBuddy->SetPos(m_nPos);
    if (!m_bHeld)
        emit valueCommitted(ControlId());
}

void CNumSpin::NotifyTick()
{
    if (m_bChanged) {
        m_bChanged = false;
        emit valueCommitted(ControlId());
    }
}

void CNumSpin::AutoRepeatTick()
{
    if (!m_bHeld || m_nRepeatDelta == 0)
        return;
    m_pRepeatTimer->setInterval(kRepeatIntervalMs);
    StepBy(m_nRepeatDelta);
}

void CNumSpin::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pNotifyTimer->start(m_nRepeatMs);
    m_bHeld = true;
    m_nRepeatDelta = event->position().y() < height() / 2.0 ? 1 : -1;
    update();
    StepBy(m_nRepeatDelta);
    m_pRepeatTimer->start(kRepeatDelayMs);
    event->accept();
}

void CNumSpin::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    ReleaseHold();
    event->accept();
}

void CNumSpin::ReleaseHold()
{
    if (!m_bHeld)
        return;
    m_bHeld = false;
    m_nRepeatDelta = 0;
    m_pNotifyTimer->stop();
    m_pRepeatTimer->stop();
    update();
    NotifyTick();
}

void CNumSpin::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A spin disabled or hidden while held never sees the release.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        ReleaseHold();
}

void CNumSpin::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int half = height() / 2;
    const QRect upRect(0, 0, width(), half);
    const QRect downRect(0, half, width(), height() - half);
    const struct {
        QRect rect;
        QStyle::PrimitiveElement arrow;
        int delta;
    } parts[] = {{upRect, QStyle::PE_IndicatorArrowUp, 1}, {downRect, QStyle::PE_IndicatorArrowDown, -1}};
    for (const auto& part : parts) {
        QStyleOptionButton button;
        button.initFrom(this);
        button.rect = part.rect;
        if (m_bHeld && m_nRepeatDelta == part.delta)
            button.state |= QStyle::State_Sunken;
        else
            button.state |= QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &button, &painter, this);
        QStyleOption arrow;
        arrow.initFrom(this);
        arrow.rect = part.rect.adjusted(2, 1, -2, -1);
        style()->drawPrimitive(part.arrow, &arrow, &painter, this);
    }
}

QSize CNumSpin::sizeHint() const
{
    return {16, 22};
}
