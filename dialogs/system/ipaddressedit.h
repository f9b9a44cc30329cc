#pragma once
// An IPv4 address entry: four fields of 0..255 between dots, inside one frame. A field takes
// only digits that keep it within 0..255; three digits or a typed dot move on to the next field,
// Backspace in an empty field and the arrow keys at a field's edge move back and forth, and a
// pasted dotted address fills all four. Blank (no field filled) and incomplete (some fields
// filled) are told apart, as the owner must answer them differently.

#include <QWidget>
#include <array>

class QLineEdit;

class CIpAddressEdit : public QWidget {
    Q_OBJECT

public:
    static constexpr int FIELD_COUNT = 4;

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

    QSize sizeHint() const override;

signals:
    // Enter in any field.
    void returnPressed();
    void addressEdited();

protected:
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;

private:
    int IndexOf(const QObject* pField) const;
    void FocusField(int i, bool bAtEnd);
    bool PasteAddress();

    std::array<QLineEdit*, FIELD_COUNT> m_Fields{};
};
