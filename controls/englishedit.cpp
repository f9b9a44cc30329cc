#include "controls/englishedit.h"

#include <QInputMethodEvent>
#include <QKeyEvent>

CEnglishEdit::CEnglishEdit(QWidget* parent)
    : QLineEdit(parent)
{
    ApplyColours();
    // Pasted and dropped text obeys the same rule as typed text.
    connect(this, &QLineEdit::textEdited, this, [this](const QString&) {
        DropDisallowed();
        if (IsTransparent() && parentWidget())
            parentWidget()->update(geometry().adjusted(2, 2, -2, -2));
    });
}

CEnglishEdit::~CEnglishEdit() = default;

int CEnglishEdit::ControlId() const
{
    bool ok = false;
    const int id = objectName().toInt(&ok);
    return ok ? id : 0;
}

bool CEnglishEdit::IsAllowedChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == 8 || u == 16;
}

void CEnglishEdit::keyPressEvent(QKeyEvent* event)
{
    const QString typed = event->text();
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
    if (!command && !typed.isEmpty()) {
        for (const QChar c : typed) {
            // Editing keys (Delete, Escape, Tab, Enter) carry control characters: let them act.
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                continue;
            if (!IsAllowedChar(c)) {
                event->accept();
                return;
            }
        }
    }
    QLineEdit::keyPressEvent(event);
}

void CEnglishEdit::inputMethodEvent(QInputMethodEvent* event)
{
    QString commit = event->commitString();
    QString kept;
    for (const QChar c : commit)
        if (IsAllowedChar(c))
            kept.append(c);
    if (kept == commit) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent filtered(event->preeditString(), event->attributes());
    filtered.setCommitString(kept, event->replacementStart(), event->replacementLength());
    QLineEdit::inputMethodEvent(&filtered);
    event->accept();
}

void CEnglishEdit::DropDisallowed()
{
    const QString current = text();
    QString kept;
    int cursor = cursorPosition();
    int newCursor = 0;
    for (qsizetype i = 0; i < current.size(); ++i) {
        const QChar c = current.at(i);
        if (IsAllowedChar(c) && c.unicode() >= 0x20) {
            kept.append(c);
            if (i < cursor)
                ++newCursor;
        }
    }
    if (kept != current) {
        setText(kept);
        setCursorPosition(newCursor);
        setModified(true);
    }
}

void CEnglishEdit::SetTextColor(const QColor& colour)
{
    m_crText = colour;
    ApplyColours();
}

void CEnglishEdit::SetBkColor(const QColor& colour)
{
    m_crBack = colour;
    ApplyColours();
}

void CEnglishEdit::ApplyColours()
{
    QPalette pal = palette();
    const QColor back = m_crBack.isValid() ? m_crBack : QColor(Qt::transparent);
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Base, back);
        pal.setColor(group, QPalette::Text, m_crText);
    }
    setPalette(pal);
    update();
}
