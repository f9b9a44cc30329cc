#include "dialogs/system/ipaddressedit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStyleOptionFrame>

namespace {
// Up to three digits worth 0..255: "256" or "300" can never be typed; "010" can, and is read as 10.
const QRegularExpression kOctet(QStringLiteral("25[0-5]|2[0-4][0-9]|[01]?[0-9]?[0-9]"));
const QRegularExpression kDotted(QStringLiteral("^\\s*(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\s*$"));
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
    for (int i = 0; i < FIELD_COUNT; ++i) {
        const int v = octets[static_cast<size_t>(i)];
        Field(i)->setText(v >= 0 && v <= 255 ? QString::number(v) : QString());
    }
}

void CIpAddressEdit::Clear() {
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

// A dotted address on the clipboard fills all four fields; other dotted text is refused whole
// (cut to one field it would be a wrong address); anything else is left to the field.
bool CIpAddressEdit::PasteAddress() {
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.contains('.'))
        return false;
    const QRegularExpressionMatch m = kDotted.match(text);
    std::array<int, FIELD_COUNT> octets;
    for (int i = 0; i < FIELD_COUNT; ++i) {
        const int v = m.hasMatch() ? m.captured(i + 1).toInt() : -1;
        if (v < 0 || v > 255)
            return true;
        octets[static_cast<size_t>(i)] = v;
    }
    SetAddress(octets);
    emit addressEdited();
    FocusField(FIELD_COUNT - 1, true);
    return true;
}

bool CIpAddressEdit::eventFilter(QObject* pWatched, QEvent* pEvent) {
    const int i = IndexOf(pWatched);
    if (i >= 0 && (pEvent->type() == QEvent::FocusIn || pEvent->type() == QEvent::FocusOut))
        update();   // the frame shows the focus of any of the four
    if (i < 0 || pEvent->type() != QEvent::KeyPress)
        return QWidget::eventFilter(pWatched, pEvent);
    auto* key = static_cast<QKeyEvent*>(pEvent);
    QLineEdit* f = Field(i);
    const bool atStart = f->cursorPosition() == 0 && !f->hasSelectedText();
    const bool atEnd = f->cursorPosition() == f->text().size() && !f->hasSelectedText();
    if (key->matches(QKeySequence::Paste))
        return PasteAddress();
    switch (key->key()) {
    case Qt::Key_Period:
    case Qt::Key_Comma:
    case Qt::Key_Space:
        // A dot after a number goes on to the next field. In an empty field, or in one just
        // entered with its old number selected (a full field moved on by itself), the dot the
        // user types out of habit does nothing.
        if (!f->text().isEmpty() && f->selectedText() != f->text() && i + 1 < FIELD_COUNT)
            FocusField(i + 1, false);
        return true;
    case Qt::Key_Backspace:
        if (atStart && i > 0) {
            FocusField(i - 1, true);
            return true;
        }
        break;
    case Qt::Key_Left:
        if (atStart && i > 0 && key->modifiers() == Qt::NoModifier) {
            FocusField(i - 1, true);
            return true;
        }
        break;
    case Qt::Key_Right:
        if (atEnd && i + 1 < FIELD_COUNT && key->modifiers() == Qt::NoModifier) {
            Field(i + 1)->setFocus(Qt::OtherFocusReason);
            Field(i + 1)->setCursorPosition(0);
            return true;
        }
        break;
    default: break;
    }
    return QWidget::eventFilter(pWatched, pEvent);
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
