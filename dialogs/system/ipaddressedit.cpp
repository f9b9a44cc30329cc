#include "dialogs/system/ipaddressedit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStyleOptionFrame>

#include <functional>
#include <memory>
#include <utility>

namespace {
// Up to three digits worth 0..255: the last guard, for input that comes by no key (an input
// method, a drop); the keys and pastes are checked before and refused with a word.
const QRegularExpression kOctet(QStringLiteral("25[0-5]|2[0-4][0-9]|[01]?[0-9]?[0-9]"));
}   // namespace

CIpAddressEdit::CIpAddressEdit(QWidget* pParent) : QWidget(pParent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(0);
    for (int i = 0; i < FIELD_COUNT; ++i) {
        auto* field = new QLineEdit(this);
        field->setObjectName(QString("field%1").arg(i));
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->setMaxLength(3);
        field->setValidator(new QRegularExpressionValidator(kOctet, field));
        field->installEventFilter(this);
        const int width = field->fontMetrics().horizontalAdvance(QStringLiteral("0000"));
        field->setMinimumWidth(width);
        m_Fields[static_cast<size_t>(i)] = field;
        row->addWidget(field, 1);
        if (i + 1 < FIELD_COUNT) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setAlignment(Qt::AlignCenter);
            row->addWidget(dot);
        }
        connect(field, &QLineEdit::returnPressed, this, &CIpAddressEdit::returnPressed);
        connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            emit addressEdited();
            // A full field hands on to the next, as a typed dot does.
            if (text.size() == 3 && i + 1 < FIELD_COUNT && Field(i)->cursorPosition() == 3)
                FocusField(i + 1, false);
        });
    }
    setFocusProxy(m_Fields[0]);
    setFocusPolicy(Qt::StrongFocus);
}

void CIpAddressEdit::NameFields(const QString& strPattern) {
    for (int i = 0; i < FIELD_COUNT; ++i)
        Field(i)->setAccessibleName(strPattern.arg(i + 1));
}

void CIpAddressEdit::SetText(const QString& strText) {
    std::array<int, FIELD_COUNT> octets;
    octets.fill(-1);
    const QStringList parts = strText.split('.');
    for (int i = 0; i < FIELD_COUNT && i < parts.size(); ++i) {
        bool ok = false;
        const int v = parts[i].trimmed().toInt(&ok);
        octets[static_cast<size_t>(i)] = ok ? v : -1;
    }
    SetAddress(octets);
}

void CIpAddressEdit::SetAddress(const std::array<int, FIELD_COUNT>& octets) {
    m_bWhole = false;
    for (int i = 0; i < FIELD_COUNT; ++i) {
        const int v = octets[static_cast<size_t>(i)];
        Field(i)->setText(v >= 0 && v <= 255 ? QString::number(v) : QString());
    }
}

void CIpAddressEdit::Clear() {
    m_bWhole = false;
    for (QLineEdit* f : m_Fields)
        f->clear();
}

int CIpAddressEdit::FilledCount() const {
    int n = 0;
    for (const QLineEdit* f : m_Fields)
        n += f->text().isEmpty() ? 0 : 1;
    return n;
}

std::array<int, CIpAddressEdit::FIELD_COUNT> CIpAddressEdit::GetAddress() const {
    std::array<int, FIELD_COUNT> out;
    for (int i = 0; i < FIELD_COUNT; ++i) {
        bool ok = false;
        const int v = Field(i)->text().toInt(&ok);
        out[static_cast<size_t>(i)] = ok && v >= 0 && v <= 255 ? v : -1;
    }
    return out;
}

QString CIpAddressEdit::Text() const {
    QStringList parts;
    for (int v : GetAddress())
        parts << (v >= 0 ? QString::number(v) : QString());
    return parts.join('.');
}

QLineEdit* CIpAddressEdit::FirstBlankField() const {
    for (QLineEdit* f : m_Fields)
        if (f->text().isEmpty())
            return f;
    return nullptr;
}

QSize CIpAddressEdit::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(QStringLiteral("0000.0000.0000.0000")) + 12, fm.height() + 10};
}

int CIpAddressEdit::IndexOf(const QObject* pField) const {
    for (int i = 0; i < FIELD_COUNT; ++i)
        if (m_Fields[static_cast<size_t>(i)] == pField)
            return i;
    return -1;
}

void CIpAddressEdit::FocusField(int i, bool bAtEnd) {
    QLineEdit* f = Field(i);
    f->setFocus(Qt::OtherFocusReason);
    if (bAtEnd)
        f->setCursorPosition(static_cast<int>(f->text().size()));
    else
        f->selectAll();
}

QString CIpAddressEdit::WouldHold(const QLineEdit* pField, const QString& strTyped) {
    QString text = pField->text();
    if (pField->hasSelectedText())
        text.replace(pField->selectionStart(), static_cast<int>(pField->selectedText().size()), strTyped);
    else
        text.insert(pField->cursorPosition(), strTyped);
    return text;
}

namespace {
bool IsAsciiDigits(const QString& text) {
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}
// A field may hold up to three digits worth 0..255 ("010" is 10).
bool FitsAField(const QString& text) { return text.size() <= 3 && IsAsciiDigits(text) && text.toInt() <= 255; }
}   // namespace

void CIpAddressEdit::Refuse(ERefusal eWhy, const QString& strWhat) {
    QApplication::beep();
    emit refused(eWhy, strWhat);
}

void CIpAddressEdit::SelectWhole() {
    m_bWhole = true;
    for (QLineEdit* f : m_Fields)
        f->selectAll();
    // Where the system has a selection clipboard, the whole address is what a middle click pastes.
    if (QGuiApplication::clipboard()->supportsSelection())
        CopyWhole(QClipboard::Selection);
}

void CIpAddressEdit::EndWhole() {
    if (!m_bWhole)
        return;
    m_bWhole = false;
    for (QLineEdit* f : m_Fields)
        if (!f->hasFocus())
            f->deselect();
}

void CIpAddressEdit::CopyWhole(QClipboard::Mode eMode) const { QGuiApplication::clipboard()->setText(Text(), eMode); }

void CIpAddressEdit::ClearForTyping() {
    m_bWhole = false;
    Clear();
    Field(0)->setFocus(Qt::OtherFocusReason);
    emit addressEdited();
    emit addressReplaced();
}

// A dotted address fills all four fields; a number goes into the field like typed digits; anything
// else is refused whole (cut to one field it would be a wrong address).
void CIpAddressEdit::Paste(int i, QClipboard::Mode eMode) {
    static const QRegularExpression dotted(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QString text = QGuiApplication::clipboard()->text(eMode).trimmed();
    if (text.isEmpty())
        return;
    if (text.contains(QLatin1Char('.'))) {
        const QRegularExpressionMatch m = dotted.match(text);
        std::array<int, FIELD_COUNT> octets;
        for (int k = 0; k < FIELD_COUNT; ++k) {
            const QString part = m.hasMatch() ? m.captured(k + 1) : QString();
            if (!FitsAField(part)) {
                Refuse(ERefusal::NotAnAddress, text);
                return;
            }
            octets[static_cast<size_t>(k)] = part.toInt();
        }
        m_bWhole = false;
        SetAddress(octets);
        emit addressEdited();
        emit addressReplaced();
        FocusField(FIELD_COUNT - 1, true);
        return;
    }
    if (!IsAsciiDigits(text)) {
        Refuse(ERefusal::NotAnAddress, text);
        return;
    }
    const QString would = m_bWhole ? text : WouldHold(Field(i), text);
    if (!FitsAField(would)) {
        Refuse(ERefusal::AboveMax, would);
        return;
    }
    if (m_bWhole) {
        ClearForTyping();
        i = 0;
    }
    Field(i)->insert(text);   // emits textEdited: a full field moves on
}

bool CIpAddressEdit::eventFilter(QObject* pWatched, QEvent* pEvent) {
    const int i = IndexOf(pWatched);
    if (i < 0)
        return QWidget::eventFilter(pWatched, pEvent);
    switch (pEvent->type()) {
    case QEvent::FocusIn: update(); break;   // the frame shows the focus of any of the four
    case QEvent::FocusOut: {
        update();
        // Another field or control taking the focus ends the whole selection; a menu or another
        // window taking it for a moment does not.
        const auto reason = static_cast<QFocusEvent*>(pEvent)->reason();
        if (m_bWhole && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            EndWhole();
        break;
    }
    case QEvent::KeyPress:
        if (OnKey(i, static_cast<QKeyEvent*>(pEvent)))
            return true;
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
        if (OnMouse(i, pEvent))
            return true;
        break;
    case QEvent::ContextMenu: ShowContextMenu(i, static_cast<QContextMenuEvent*>(pEvent)->globalPos()); return true;
    default: break;
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

bool CIpAddressEdit::OnKey(int i, QKeyEvent* pKey) {
    if (pKey->matches(QKeySequence::SelectAll)) {
        SelectWhole();
        return true;
    }
    if (m_bWhole)
        return OnKeyOverWhole(i, pKey);
    if (pKey->matches(QKeySequence::Paste)) {
        Paste(i, QClipboard::Clipboard);
        return true;
    }
    // After a refused fifth part its digits are refused too: added to the fourth they would make
    // a number nobody typed.
    const bool bPastEnd = std::exchange(m_bPastEnd, false);
    QLineEdit* f = Field(i);
    const bool atStart = f->cursorPosition() == 0 && !f->hasSelectedText();
    const bool atEnd = f->cursorPosition() == f->text().size() && !f->hasSelectedText();
    switch (pKey->key()) {
    case Qt::Key_Period:
    case Qt::Key_Comma:
    case Qt::Key_Space:
        // A dot after a number goes on to the next field. In an empty field, or in one just
        // entered with its old number selected (a full field moved on by itself), the dot the
        // user types out of habit does nothing. After the fourth number it is a fifth part.
        if (!f->text().isEmpty() && f->selectedText() != f->text()) {
            if (i + 1 < FIELD_COUNT) {
                FocusField(i + 1, false);
            } else {
                m_bPastEnd = true;
                Refuse(ERefusal::FifthPart, pKey->text());
            }
        }
        return true;
    case Qt::Key_Backspace:
        if (atStart && i > 0) {
            FocusField(i - 1, true);
            return true;
        }
        return false;
    case Qt::Key_Left:
        if (atStart && i > 0 && pKey->modifiers() == Qt::NoModifier) {
            FocusField(i - 1, true);
            return true;
        }
        return false;
    case Qt::Key_Right:
        if (atEnd && i + 1 < FIELD_COUNT && pKey->modifiers() == Qt::NoModifier) {
            Field(i + 1)->setFocus(Qt::OtherFocusReason);
            Field(i + 1)->setCursorPosition(0);
            return true;
        }
        return false;
    default: break;
    }
    // Printable text: digits that keep the field a number 0..255, nothing else. The validator
    // would drop the rest without a word.
    const QString typed = pKey->text();
    if (typed.isEmpty() || !typed.at(0).isPrint() ||
        (pKey->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    if (!IsAsciiDigits(typed)) {
        Refuse(ERefusal::NotADigit, typed);
        return true;
    }
    if (bPastEnd && i + 1 == FIELD_COUNT) {
        m_bPastEnd = true;
        Refuse(ERefusal::FifthPart, typed);
        return true;
    }
    const QString would = WouldHold(f, typed);
    if (!FitsAField(would)) {
        Refuse(ERefusal::AboveMax, would);
        return true;
    }
    return false;
}

// With the whole address selected, typing replaces it, Backspace and Delete clear it, copy and
// cut take all of it; a key that moves the cursor ends the selection and moves as usual.
bool CIpAddressEdit::OnKeyOverWhole(int i, QKeyEvent* pKey) {
    switch (pKey->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr: return false;
    default: break;
    }
    if (pKey->matches(QKeySequence::Copy)) {
        CopyWhole(QClipboard::Clipboard);
        return true;
    }
    if (pKey->matches(QKeySequence::Cut)) {
        CopyWhole(QClipboard::Clipboard);
        ClearForTyping();
        return true;
    }
    if (pKey->matches(QKeySequence::Paste)) {
        Paste(i, QClipboard::Clipboard);
        return true;
    }
    if (pKey->key() == Qt::Key_Backspace || pKey->key() == Qt::Key_Delete) {
        ClearForTyping();
        return true;
    }
    if (pKey->key() == Qt::Key_Period || pKey->key() == Qt::Key_Comma || pKey->key() == Qt::Key_Space)
        return true;   // no number typed yet: nothing to separate
    const QString typed = pKey->text();
    const bool printable = !typed.isEmpty() && typed.at(0).isPrint() &&
                           !(pKey->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (!printable) {
        EndWhole();
        return false;
    }
    if (!IsAsciiDigits(typed)) {
        Refuse(ERefusal::NotADigit, typed);
        return true;
    }
    // The first digit of a new address: into the emptied first field, as if typed there.
    ClearForTyping();
    QKeyEvent again(pKey->type(), pKey->key(), pKey->modifiers(), typed, pKey->isAutoRepeat(),
                    static_cast<quint16>(pKey->count()));
    QCoreApplication::sendEvent(Field(0), &again);
    return true;
}

bool CIpAddressEdit::OnMouse(int i, QEvent* pEvent) {
    const auto* mouse = static_cast<QMouseEvent*>(pEvent);
    if (pEvent->type() == QEvent::MouseButtonDblClick) {
        // The field selects its number; a third click soon after selects the whole address.
        m_DoubleClick.start();
        m_nDoubleClickField = i;
        return false;
    }
    if (pEvent->type() == QEvent::MouseButtonPress) {
        if (mouse->button() == Qt::LeftButton && m_nDoubleClickField == i && m_DoubleClick.isValid() &&
            m_DoubleClick.elapsed() <= QApplication::doubleClickInterval()) {
            m_nDoubleClickField = -1;
            Field(i)->setFocus(Qt::MouseFocusReason);
            SelectWhole();
            return true;
        }
        m_nDoubleClickField = -1;
        if (mouse->button() == Qt::LeftButton)
            EndWhole();
        return false;
    }
    // A middle click pastes the system's selection: an address as a whole, like Ctrl+V.
    if (mouse->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        Field(i)->setFocus(Qt::MouseFocusReason);
        Paste(i, QClipboard::Selection);
        return true;
    }
    return false;
}

// The field's own menu, with Select All, Copy, Cut and Paste acting as the keys do.
void CIpAddressEdit::ShowContextMenu(int i, const QPoint& globalPos) {
    QLineEdit* f = Field(i);
    std::unique_ptr<QMenu> menu(f->createStandardContextMenu());
    auto reroute = [&](const char* name, std::function<void()> action) {
        if (auto* a = menu->findChild<QAction*>(QLatin1String(name))) {
            a->disconnect();
            connect(a, &QAction::triggered, this, std::move(action));
        }
    };
    reroute("select-all", [this] { SelectWhole(); });
    reroute("edit-paste", [this, i] { Paste(i, QClipboard::Clipboard); });
    if (m_bWhole) {
        reroute("edit-copy", [this] { CopyWhole(QClipboard::Clipboard); });
        reroute("edit-cut", [this] {
            CopyWhole(QClipboard::Clipboard);
            ClearForTyping();
        });
        reroute("delete", [this] { ClearForTyping(); });
    }
    menu->exec(globalPos);
}

// One frame around the four fields, drawn as the style draws a line edit.
void CIpAddressEdit::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOptionFrame option;
    option.initFrom(this);
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    bool focus = false;
    for (const QLineEdit* f : m_Fields)
        focus = focus || f->hasFocus();
    if (focus)
        option.state |= QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
}

void CIpAddressEdit::changeEvent(QEvent* pEvent) {
    QWidget::changeEvent(pEvent);
    if (pEvent->type() == QEvent::EnabledChange)
        update();
}
