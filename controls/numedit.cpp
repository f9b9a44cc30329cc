/*
 * Turns typed text into an integer position and back, where the shown number is the position times
 * the step. Typing only marks the field as modified; Enter or loss of focus runs Commit, which
 * parses, rounds by type, limits to the range, rewrites the text and emits valueCommitted. The
 * modified mark outlives that signal, and GetCommittedPos clears it after reading the text again
 * by its own rounding rule. An override word is tracked separately so that it is not parsed as a
 * number. Programmatic changes go through RefreshText and emit no valueCommitted.
 */
#include "controls/numedit.h"

#include "controls/controlaccessibility.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStyle>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

// Double to int without undefined behaviour: truncates toward zero, saturates, NaN gives 0.
int ToInt(double v)
{
    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (v <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// ASCII digits only, unlike QChar::isDigit; the parser relies on this when it narrows characters
// with toLatin1.
bool IsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

constexpr int kPageStep = 10;

} // namespace

CNumEdit::CNumEdit(QWidget* parent)
    : QLineEdit(parent)
{
    setFrame(false);
    setTextMargins(2, 0, 2, 0);
    ControlAccessibility::Install();
    ApplyColours();
    // textEdited fires for user edits but not for setText, so RefreshText and SetOverrideText do
    // not mark the field as modified.
    connect(this, &QLineEdit::textEdited, this, [this](const QString&) {
        m_bModified = true;
        m_bOverride = false;
        // A transparent field lets the parent show through: have it redraw beneath us.
        if (IsTransparent() && parentWidget())
            parentWidget()->update(geometry().adjusted(-2, -2, 2, 2));
    });
    RefreshText();
}

CNumEdit::~CNumEdit() = default;

int CNumEdit::ControlId() const
{
    bool ok = false;
    const int id = objectName().toInt(&ok);
    return ok ? id : 0;
}

void CNumEdit::SetType(int t)
{
    m_nType = t;
    RefreshText();
}

void CNumEdit::SetStep(double step)
{
    // The text is not rewritten here; a new step shows at the next RefreshText, for example
    // through SetRange or SetPos.
    m_dStep = step;
}

// Call this before SetPos: the initial range is 0 to 0, so SetPos(5) would be ignored until the
// range includes 5. A position outside the new range is moved to the nearest limit without a
// signal.
void CNumEdit::SetRange(int nMin, int nMax)
{
    m_nMin = nMin;
    m_nMax = nMax;
    RefreshText();
}

void CNumEdit::SetPos(int p)
{
    if (p < m_nMin || p > m_nMax)
        return;
    m_nPos = p;
    RefreshText();
}

void CNumEdit::AcceptLevelText(int nMaxLength)
{
    setMaxLength(nMaxLength);
    static const QRegularExpression kLevelText(QStringLiteral("-?[0-9]*(\\.[0-9]*)?"));
    setValidator(new QRegularExpressionValidator(kLevelText, this));
}

// After a commit this reads the rewritten text, not what was typed. With step 2 and maximum 10,
// typing 25 commits position 10 and shows 20; reading 20 back gives 20 / 2 = 10.
int CNumEdit::GetCommittedPos()
{
    if (m_bModified) {
        // Text without a number (an emptied field) keeps the position it had.
        if (const std::optional<double> v = TryParseNumber(text()))
            m_nPos = PosFromTextForSpin(*v);
        m_bModified = false;
    }
    return m_nPos;
}

void CNumEdit::RevertTyping()
{
    if (!m_bModified)
        return; // nothing typed: a word shown in place of the number stays
    m_bModified = false;
    RefreshText();
}

void CNumEdit::SetBkColor(const QColor& colour)
{
    m_crBack = colour;
    ApplyColours();
    update();
}

void CNumEdit::SetTextColor(const QColor& colour)
{
    m_crText = colour;
    ApplyColours();
    update();
}

void CNumEdit::SetOverrideText(const QString& text)
{
    if (text.isEmpty()) {
        RefreshText();
        return;
    }
    setText(text);
    m_bOverride = true;
}

// A step that was never set (0) would divide by zero; such a field counts in whole units.
double CNumEdit::EffectiveStep() const
{
    return m_dStep > 0.0 ? m_dStep : 1.0;
}

QString CNumEdit::TextForPos(int pos) const
{
    // The fraction is cut off, not rounded: position 3 with step 2.5 is 7.5 and shows as 7.
    return QString::number(ToInt(static_cast<double>(pos) * EffectiveStep()));
}

void CNumEdit::RefreshText()
{
    if (m_nPos < m_nMin)
        m_nPos = m_nMin;
    if (m_nPos > m_nMax)
        m_nPos = m_nMax;
    // Only the override mark is cleared. m_bModified must survive, because Commit calls this
    // before the owner has read the value.
    m_bOverride = false;
    setText(TextForPos(m_nPos)); // also clears QLineEdit's own modified state
    ControlAccessibility::ValueChanged(this);
}

void CNumEdit::CommitTyped(const QString& text)
{
    setText(text);
    // setText does not emit textEdited, so the mark is set by hand; without it Commit would return
    // before emitting valueCommitted.
    m_bModified = true;
    m_bOverride = false;
    Commit();
}

double CNumEdit::ParseNumber(const QString& text)
{
    return TryParseNumber(text).value_or(0.0);
}

// The leading decimal number of the text ("7.5x" -> 7.5, " -3" -> -3).
std::optional<double> CNumEdit::TryParseNumber(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        // The sign is kept apart because from_chars accepts no leading plus.
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    std::string number;
    while (i < n && IsDigit(text.at(i)))
        number.push_back(text.at(i++).toLatin1());
    std::string fraction;
    if (i < n && text.at(i) == QLatin1Char('.')) {
        ++i;
        while (i < n && IsDigit(text.at(i)))
            fraction.push_back(text.at(i++).toLatin1());
    }
    if (number.empty() && fraction.empty())
        return std::nullopt;
    // Built a character at a time: GCC 12 at -O3 warns (-Wrestrict) on the string assignments.
    if (number.empty())
        number.push_back('0');
    if (!fraction.empty()) {
        number.push_back('.');
        number.append(fraction);
    }
    if (i < n && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
        // The exponent counts only if a digit follows, so "1e3" gives 1000 while "1e" and "1e+"
        // give 1.
        qsizetype j = i + 1;
        std::string exponent = "e";
        if (j < n && (text.at(j) == QLatin1Char('+') || text.at(j) == QLatin1Char('-')))
            exponent.push_back(text.at(j++).toLatin1());
        if (j < n && IsDigit(text.at(j))) {
            while (j < n && IsDigit(text.at(j)))
                exponent.push_back(text.at(j++).toLatin1());
            number += exponent;
        }
    }
    double v = 0.0;
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
    (void)ptr;
    // from_chars leaves v untouched when out of range, so the exponent's sign decides: "1e-999"
    // becomes 0 and "1e999" infinity, which callers then treat as beyond the maximum.
    if (ec == std::errc::result_out_of_range)
        v = number.find("e-") != std::string::npos ? 0.0 : std::numeric_limits<double>::infinity();
    else if (ec != std::errc())
        v = 0.0;
    return negative ? -v : v;
}

// Unlike Commit, text outside the range keeps the old position instead of moving to a limit. The
// small offsets barely round: 7.9 with step 1 gives 7 here, but 8 in Commit.
int CNumEdit::PosFromTextForSpin(double v) const
{
    const double step = EffectiveStep();
    const double whole = std::trunc(step);
    switch (m_nType) {
    case NUM_TYPE_AEQ:
        if (v >= m_nMin && v <= m_nMax)
            return ToInt(v + 0.5);
        return m_nPos;
    case NUM_TYPE_ANR:
        if (v > m_nMax * whole || v < m_nMin * whole)
            return m_nPos;
        return ToInt(std::trunc(v + 0.05) / step);
    default:
        if (v > m_nMax * whole || v < m_nMin * whole)
            return m_nPos;
        return ToInt(std::trunc(v + 0.051) / step);
    }
}

void CNumEdit::Commit()
{
    // A word shown in place of the number is not a value.
    if (m_bOverride && !m_bModified)
        return;
    const std::optional<double> parsed = TryParseNumber(text());
    if (!parsed) {
        // An emptied field or stray text is no value: taking it as 0 would switch the block off.
        // The owner may have read the position meanwhile, so the text is restored in any case.
        m_bModified = false;
        RefreshText();
        return;
    }
    double v = *parsed;
    const double step = EffectiveStep();
    const double whole = std::trunc(step);
    switch (m_nType) {
    case NUM_TYPE_AEQ:
        if (v < m_nMin)
            v = m_nMin;
        if (v > m_nMax)
            v = m_nMax;
        // Limiting came first, so adding 0.5 cannot pass the maximum: with a maximum of 100, typed
        // 250 becomes 100, then 100.5, then 100.
        if (m_bModified)
            m_nPos = ToInt(v + 0.5);
        break;
    case NUM_TYPE_ANR:
        if (v > m_nMax * whole)
            m_nPos = m_nMax;
        else if (v < m_nMin * whole)
            m_nPos = m_nMin;
        else
            m_nPos = ToInt((v + 0.5) / step);
        break;
    default:
        if (v > m_nMax * whole)
            m_nPos = m_nMax;
        else if (v < m_nMin * whole)
            m_nPos = m_nMin;
        else
            m_nPos = ToInt(std::trunc(v + 0.5) / step);
        break;
    }
    // Focus that merely passes through the field ends here, and the owner hears nothing.
    if (!m_bModified)
        return;
    RefreshText();
    // m_bModified stays set until the owner reads the value through GetCommittedPos.
    emit valueCommitted(ControlId());
}

void CNumEdit::SetStepHandler(QObject* pOwner, StepHandler fnStep)
{
    m_pStepOwner = pOwner;
    m_fnStep = pOwner ? std::move(fnStep) : StepHandler();
}

void CNumEdit::StepFromKeyboard(int delta)
{
    // A living handler owner takes the whole step: neither the position nor the signal is touched
    // here. Once the owner is destroyed the QPointer is null and the field steps itself again.
    if (m_pStepOwner && m_fnStep) {
        m_fnStep(delta);
        return;
    }
    // Typed text counts first, so typing 12 and pressing Up gives 13 if the range allows it.
    if (m_bModified)
        GetCommittedPos();
    // The wider type keeps the sum from overflowing when the position is near the limits of int.
    long long next = static_cast<long long>(m_nPos) + delta;
    if (next > m_nMax)
        next = m_nMax;
    if (next < m_nMin)
        next = m_nMin;
    m_nPos = static_cast<int>(next);
    RefreshText();
    emit valueCommitted(ControlId());
}

void CNumEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // The edit's own context menu takes the focus only for a moment.
    if (event->reason() == Qt::PopupFocusReason)
        return;
    // If the owner has not read the value since Enter, the mark is still set and valueCommitted is
    // emitted again.
    Commit();
}

void CNumEdit::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Commit();
        event->accept(); // Enter finishes the number; it must not trigger a dialog's default button
        // The base class does not see Enter, so its signal is emitted here, even when nothing was
        // committed.
        emit returnPressed();
        return;
    case Qt::Key_Escape:
        RevertTyping();
        event->ignore(); // the window decides what Escape does beyond the field
        return;
    case Qt::Key_Up:
        StepFromKeyboard(1);
        event->accept();
        return;
    case Qt::Key_Down:
        StepFromKeyboard(-1);
        event->accept();
        return;
    case Qt::Key_PageUp:
        StepFromKeyboard(kPageStep);
        event->accept();
        return;
    case Qt::Key_PageDown:
        StepFromKeyboard(-kPageStep);
        event->accept();
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void CNumEdit::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setPen(isEnabled() ? QColor(0, 0, 0) : QColor(128, 128, 128));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline extends one pixel past the rectangle's width and height, so the
    // rectangle is shrunk to keep the right and bottom edges visible.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CNumEdit::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::EnabledChange)
        update();
}

void CNumEdit::ApplyColours()
{
    QPalette pal = palette();
    // An invalid background colour stands for transparency, in line with IsTransparent.
    const QColor back = m_crBack.isValid() ? m_crBack : QColor(Qt::transparent);
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Base, back);
        pal.setColor(group, QPalette::Window, back);
    }
    pal.setColor(QPalette::Active, QPalette::Text, m_crText);
    pal.setColor(QPalette::Inactive, QPalette::Text, m_crText);
    pal.setColor(QPalette::Disabled, QPalette::Text, QColor(109, 109, 109));
    setPalette(pal);
}

QSize CNumEdit::sizeHint() const
{
    const QFontMetrics fm(font());
    const int w = fm.horizontalAdvance(QStringLiteral("00000")) + 8;
    const int h = fm.height() + 6;
    return {w, h};
}

QSize CNumEdit::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(QStringLiteral("00")) + 8, fm.height() + 4};
}
