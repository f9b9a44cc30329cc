// Sorting of the list: how two cell texts compare for each sort type, and the stable sort of the
// rows by one column that a header click or the owner asks for.
#include "controls/listctrlex.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <vector>

#include "controls/listctrlexmodel.h"

namespace {

// Reduces a 64-bit difference or a comparer's result to -1, 0 or 1, so narrowing it to int or
// multiplying it by a direction cannot overflow.
int Sign(qint64 v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// The leading decimal integer (after blanks, with an optional sign), as atoi reads it but
// saturated instead of overflowing; 0 when there is none.
qint64 LeadingInteger(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (; i < text.size() && text.at(i) >= u'0' && text.at(i) <= u'9'; ++i) {
        const int digit = text.at(i).unicode() - u'0';
        // The test runs before the multiplication, so nothing overflows: 922337203685477580
        // followed by 7 gives exactly kMax, followed by 8 it saturates. Once there, further digits
        // leave it at kMax.
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    // The magnitude never exceeds kMax, so negating it is always representable.
    return negative ? -value : value;
}

// Reads the longest numeric prefix and ignores what follows: "1.5e3 dB" gives 1500, "abc" gives 0.
// The decimal separator is a point whatever the locale, so "1,5" gives 1.
double LeadingNumber(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?"));
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(0).trimmed().toDouble() : 0.0;
}

// The text's integer when the text is exactly that integer written in decimal.
bool ExactInteger(const QString& text, qint64& value)
{
    bool ok = false;
    value = text.toLongLong(&ok);
    // Formatting the number back rejects spellings such as "007" or "+5", which parse but are not
    // the plain form.
    return ok && QString::number(value) == text;
}

// Tries the default locale's date with time, then date alone, then time alone, and ISO last; the
// first valid reading wins. An invalid result means that nothing matched.
QDateTime ParseDateTime(const QString& raw)
{
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return {};
    const QLocale locale;
    for (const auto format : {QLocale::ShortFormat, QLocale::LongFormat}) {
        const QDateTime dt = locale.toDateTime(text, format);
        if (dt.isValid())
            return dt;
    }
    for (const auto format : {QLocale::ShortFormat, QLocale::LongFormat}) {
        const QDate d = locale.toDate(text, format);
        if (d.isValid())
            return d.startOfDay();
    }
    for (const auto format : {QLocale::ShortFormat, QLocale::LongFormat}) {
        const QTime t = locale.toTime(text, format);
        if (t.isValid())
            return QDateTime(QDate(1899, 12, 30), t); // a time alone counts from the zero date
    }
    QDateTime iso = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (iso.isValid())
        return iso;
    const QDate isoDate = QDate::fromString(text, Qt::ISODate);
    return isoDate.isValid() ? isoDate.startOfDay() : QDateTime();
}

int CompareNumberOrText(const QString& a, const QString& b, Qt::CaseSensitivity cs)
{
    qint64 na = 0;
    qint64 nb = 0;
    // "9" sorts before "10" here, though as text it would come after. Zero may go to the text
    // comparison because "-5", "0", "5" already sort correctly by character.
    if (ExactInteger(a, na) && ExactInteger(b, nb) && na != 0 && nb != 0 && na != nb)
        return na < nb ? -1 : 1;
    return a.compare(b, cs);
}

} // namespace

int CListCtrlEx::CompareTexts(const QString& str1, const QString& str2, int nSortType)
{
    switch (nSortType) {
    // Every pair ties, so the stable sort leaves the rows as they were.
    case SortNone: return 0;
    case SortInteger: {
        const qint64 a = LeadingInteger(str1);
        const qint64 b = LeadingInteger(str2);
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    case SortFloat: {
        const double a = LeadingNumber(str1);
        const double b = LeadingNumber(str2);
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    case SortNumberOrText: return CompareNumberOrText(str1, str2, Qt::CaseSensitive);
    case SortTextNoCase: return str1.compare(str2, Qt::CaseInsensitive);
    case SortNumberOrTextNoCase: return CompareNumberOrText(str1, str2, Qt::CaseInsensitive);
    case SortDateTime: {
        const QDateTime a = ParseDateTime(str1);
        const QDateTime b = ParseDateTime(str2);
        // Unreadable dates tie with each other and sort before readable ones.
        if (!a.isValid() || !b.isValid())
            return (a.isValid() ? 1 : 0) - (b.isValid() ? 1 : 0);
        const qint64 ms = b.msecsTo(a);
        return std::abs(ms) <= 500 ? 0 : Sign(ms);
    }
    case SortText:
    default: return str1.compare(str2, Qt::CaseSensitive);
    }
}

// A click toggles, so a column whose nSortFlags is 0 ignores it.
void CListCtrlEx::OnHeaderClicked(int nCol)
{
    SortByColumn(nCol, true);
}

bool CListCtrlEx::SortByColumn(int nCol, bool bToggle)
{
    ListCtrlEx::ColumnInfo* info = m_pModel->ColumnRecord(nCol, false);
    // Column records outlive RemoveAllColumns, so a record alone does not prove that the column
    // exists.
    if (!info || nCol >= GetColumnCount())
        return false;
    if (bToggle) {
        if (info->nSortFlags == 0)
            return false;
        if (info->nSortFlags & SORT_TOGGLE) {
            // With neither direction set, descending is set first so that the flip below yields
            // ascending on the first click; the next click gives descending. The flags live in the
            // column record, which carries the direction between clicks.
            if (!(info->nSortFlags & (SORT_ASCENDING | SORT_DESCENDING)))
                info->nSortFlags |= SORT_DESCENDING;
            info->nSortFlags ^= SORT_ASCENDING | SORT_DESCENDING;
        }
    }
    // The rows are about to move under a running edit: finish it where it is.
    EndEdit(true);

    // Neither flag, or both, means ascending.
    const bool descending = (info->nSortFlags & SORT_DESCENDING) && !(info->nSortFlags & SORT_ASCENDING);
    const int sign = descending ? -1 : 1;
    const int count = GetItemCount();
    std::vector<int> order(static_cast<size_t>(count));
    // Row numbers are sorted instead of rows, so the comparer reads an unchanged model throughout,
    // and the result is the new-to-old mapping Reorder takes.
    std::iota(order.begin(), order.end(), 0);
    const ListCtrlEx::ColumnInfo& column = *info;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        // A column's own comparer replaces nSortType and gets the row values, not the texts.
        const int result = column.fnCompare
                               ? column.fnCompare(GetRowValue(a), GetRowValue(b), nCol)
                               : CompareTexts(GetItemText(a, nCol), GetItemText(b, nCol), column.nSortType);
        // Descending flips the sign instead of reversing the result, so tied rows keep their
        // current order in both directions.
        return sign * Sign(result) < 0;
    });
    m_pModel->Reorder(order);

    m_nSortColumn = nCol;
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(nCol, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    return true;
}
