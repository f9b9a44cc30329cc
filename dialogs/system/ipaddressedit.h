#pragma once
// An IPv4 address entry: four fields of 0..255 between dots, inside one frame. It takes an
// address the way people type and paste one: Ctrl+A or a triple click selects the whole address
// (typing, Backspace, Delete, paste and copy then act on all four fields), a typed dot or a full
// field moves on to the next field, Backspace at a field's start and the arrow keys at its edges
// move back and forth, and a pasted dotted address (spaces around it allowed) fills all four.
// Nothing typed is ever turned into another number: a digit that would put a field above 255
// (or past three digits), a fifth part, a character that is no digit and pasted text that is no
// address are refused whole, and refused() says which, so that the owner can tell the user.
// Blank (no field filled) and incomplete (some fields filled) are told apart, as the owner must
// answer them differently.

#include <QClipboard>
#include <QElapsedTimer>
#include <QWidget>
#include <array>

class QLineEdit;

class CIpAddressEdit : public QWidget {
    Q_OBJECT

public:
    static constexpr int FIELD_COUNT = 4;

    // What was refused; strWhat is what the field would have held, or what was typed or pasted.
    enum class ERefusal { AboveMax, FifthPart, NotADigit, NotAnAddress };

    explicit CIpAddressEdit(QWidget* pParent = nullptr);

    // Fills the fields from dotted text; parts that are missing or not a number 0..255 stay blank.
    void SetText(const QString& strText);
    // Names the four fields for a screen reader: strPattern with "%1" for the part's number.
    void NameFields(const QString& strPattern);
    void SetAddress(const std::array<int, FIELD_COUNT>& octets);   // -1 or out of range: blank
    void Clear();

    bool IsBlank() const { return FilledCount() == 0; }
    int FilledCount() const;
    // The value of each field, -1 for a blank one.
    std::array<int, FIELD_COUNT> GetAddress() const;
    // "a.b.c.d" in plain decimal (a typed leading zero never reaches a resolver as octal); blank
    // fields give empty parts.
    QString Text() const;

    QLineEdit* Field(int i) const { return m_Fields[static_cast<size_t>(i)]; }
    // The first blank field, or nullptr when all four are filled.
    QLineEdit* FirstBlankField() const;
    // The whole address is selected (Ctrl+A, a triple click).
    bool IsWholeSelected() const { return m_bWhole; }
    void SelectWhole();

    QSize sizeHint() const override;

signals:
    // Enter in any field.
    void returnPressed();
    void addressEdited();
    // All four fields were replaced at once: cleared to type over the whole, or a pasted address.
    void addressReplaced();
    void refused(CIpAddressEdit::ERefusal eWhy, const QString& strWhat);

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;

private:
    int IndexOf(const QObject* pField) const;
    void FocusField(int i, bool bAtEnd);
    bool OnKey(int i, QKeyEvent* pKey);
    bool OnKeyOverWhole(int i, QKeyEvent* pKey);
    bool OnMouse(int i, QEvent* pEvent);
    void ShowContextMenu(int i, const QPoint& globalPos);
    // The field's text once strTyped replaces its selection or goes in at its cursor.
    static QString WouldHold(const QLineEdit* pField, const QString& strTyped);
    void Paste(int i, QClipboard::Mode eMode);
    void CopyWhole(QClipboard::Mode eMode) const;
    // Ends the whole selection: the other fields lose theirs, the focused one keeps its own.
    void EndWhole();
    // Empties all four and puts the cursor into the first: what typing over the whole does.
    void ClearForTyping();
    void Refuse(ERefusal eWhy, const QString& strWhat);

    std::array<QLineEdit*, FIELD_COUNT> m_Fields{};
    bool m_bWhole = false;
    bool m_bPastEnd = false;   // a fifth part was refused: its digits are refused too
    // The last double click, for the triple click that follows it.
    QElapsedTimer m_DoubleClick;
    int m_nDoubleClickField = -1;
};
