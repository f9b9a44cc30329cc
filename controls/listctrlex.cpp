#include "controls/listctrlex.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDateTime>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numeric>
#include <vector>

// The list's rows: texts and the row record, moved together when sorting.
class CListCtrlExModel : public QAbstractTableModel
{
public:
    struct Row {
        QStringList texts;
        CListCtrlEx::ItemData data;
    };

    explicit CListCtrlExModel(CListCtrlEx* pList) : QAbstractTableModel(pList), m_pList(pList) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_headings.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        const int row = index.row();
        const int col = index.column();
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: return Text(row, col);
        case Qt::TextAlignmentRole: return Alignment(col).toInt();
        case Qt::BackgroundRole: {
            const QColor c = m_pList->GetCellBackColor(row, col);
            return c.isValid() ? QVariant(QBrush(c)) : QVariant();
        }
        case Qt::ForegroundRole: {
            const QColor c = m_pList->GetCellTextColor(row, col);
            return c.isValid() ? QVariant(QBrush(c)) : QVariant();
        }
        default: return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
            return {};
        if (role == Qt::DisplayRole)
            return m_headings.at(section);
        if (role == Qt::TextAlignmentRole)
            return Alignment(section).toInt();
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (!m_pList->IsCellReadOnly(index.row(), index.column()))
            f |= Qt::ItemIsEditable;
        return f;
    }

    Row* RowAt(int row) const
    {
        return row >= 0 && row < rowCount() ? m_rows[static_cast<size_t>(row)].get() : nullptr;
    }

    QString Text(int row, int col) const
    {
        const Row* r = RowAt(row);
        return r && col >= 0 && col < r->texts.size() ? r->texts.at(col) : QString();
    }

    bool SetText(int row, int col, const QString& text)
    {
        Row* r = RowAt(row);
        if (!r || col < 0 || col >= r->texts.size())
            return false;
        r->texts[col] = text;
        emit dataChanged(index(row, col), index(row, col));
        return true;
    }

    int InsertRow(int row, const QString& text, qint64 value)
    {
        row = std::min(row, rowCount());
        beginInsertRows({}, row, row);
        auto r = std::make_unique<Row>();
        r->texts.resize(columnCount());
        if (!r->texts.isEmpty())
            r->texts[0] = text;
        r->data.nValue = value;
        m_rows.insert(m_rows.begin() + row, std::move(r));
        endInsertRows();
        return row;
    }

    void RemoveRow(int row)
    {
        beginRemoveRows({}, row, row);
        m_rows.erase(m_rows.begin() + row);
        endRemoveRows();
    }

    void RemoveAllRows()
    {
        beginResetModel();
        m_rows.clear();
        endResetModel();
    }

    int InsertColumn(int col, const QString& heading, Qt::Alignment align)
    {
        col = std::min(col, columnCount());
        beginInsertColumns({}, col, col);
        m_headings.insert(col, heading);
        m_align.insert(col, align);
        for (auto& r : m_rows)
            r->texts.insert(col, QString());
        endInsertColumns();
        return col;
    }

    void SetHeading(int col, const QString& heading)
    {
        if (col < 0 || col >= columnCount())
            return;
        m_headings[col] = heading;
        emit headerDataChanged(Qt::Horizontal, col, col);
    }

    void RemoveAllColumns()
    {
        beginResetModel();
        m_headings.clear();
        m_align.clear();
        for (auto& r : m_rows)
            r->texts.clear();
        endResetModel();
    }

    // order[newRow] = oldRow. Persistent indexes (selection, current cell, a running editor) move along.
    void Reorder(const std::vector<int>& order)
    {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        std::vector<int> newRowOf(order.size());
        for (size_t i = 0; i < order.size(); ++i)
            newRowOf[static_cast<size_t>(order[i])] = static_cast<int>(i);
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex& idx : from)
            to.append(index(newRowOf[static_cast<size_t>(idx.row())], idx.column()));
        changePersistentIndexList(from, to);
        std::vector<std::unique_ptr<Row>> rows;
        rows.reserve(m_rows.size());
        for (const int old : order)
            rows.push_back(std::move(m_rows[static_cast<size_t>(old)]));
        m_rows = std::move(rows);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    void RowChanged(int row)
    {
        if (row >= 0 && row < rowCount() && columnCount() > 0)
            emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    }
    void ColumnChanged(int col)
    {
        if (col >= 0 && col < columnCount() && rowCount() > 0)
            emit dataChanged(index(0, col), index(rowCount() - 1, col));
    }

private:
    Qt::Alignment Alignment(int col) const
    {
        const Qt::Alignment h = col >= 0 && col < m_align.size() ? m_align.at(col) : Qt::AlignLeft;
        return (h & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
    }

    CListCtrlEx* m_pList;
    std::vector<std::unique_ptr<Row>> m_rows;
    QStringList m_headings;
    QList<Qt::Alignment> m_align;
};

// Qt's in-place editing with borrowed editors: the view asks for the editor the list lends, places
// it, and hands it back instead of deleting it. Keys and focus of the editor go to the list, which
// decides how the edit ends; the delegate writes nothing itself.
class CListCtrlExDelegate : public QStyledItemDelegate
{
public:
    explicit CListCtrlExDelegate(CListCtrlEx* pList) : QStyledItemDelegate(pList), m_pList(pList) {}

    void Detach() { m_pList = nullptr; }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return m_pList ? m_pList->LendEditor(parent) : nullptr;
    }
    void setEditorData(QWidget*, const QModelIndex&) const override {}
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        if (m_pList)
            m_pList->PlaceEditor(editor, option.rect);
    }
    void destroyEditor(QWidget* editor, const QModelIndex&) const override
    {
        if (m_pList)
            m_pList->EditorReleased(editor);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_pList || !m_pList->IsEditing() || watched != m_pList->GetEditor())
            return QStyledItemDelegate::eventFilter(watched, event);
        switch (event->type()) {
        case QEvent::KeyPress: {
            const auto* key = static_cast<QKeyEvent*>(event);
            const bool ctrl = key->modifiers() & Qt::ControlModifier;
            switch (key->key()) {
            case Qt::Key_Tab:
            case Qt::Key_Backtab: {
                const bool forward = key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier);
                if (ctrl)
                    m_pList->LeaveList(forward);
                else
                    m_pList->TabNavigate(forward);
                return true;
            }
            case Qt::Key_Return:
            case Qt::Key_Enter: m_pList->EndEdit(true); return true;
            case Qt::Key_Escape: m_pList->EndEdit(false); return true;
            default: return false;
            }
        }
        case QEvent::ShortcutOverride: {
            // These keys belong to the editor while it is open, not to a window shortcut.
            auto* key = static_cast<QKeyEvent*>(event);
            switch (key->key()) {
            case Qt::Key_Escape:
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Tab:
            case Qt::Key_Backtab: key->accept(); return true;
            default: return false;
            }
        }
        // Focus loss is watched application-wide by the list (it also sees the editor's children).
        case QEvent::FocusOut:
        case QEvent::Hide: return false;
        default: return QStyledItemDelegate::eventFilter(watched, event);
        }
    }

private:
    CListCtrlEx* m_pList;
};

// Installed on the application while an edit runs: a click or wheel anywhere outside the editor
// ends it, also where no focus change follows (header, scroll bar, window background).
class CListCtrlExClickWatch : public QObject
{
public:
    explicit CListCtrlExClickWatch(CListCtrlEx* pList) : QObject(pList), m_pList(pList) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
            if (auto* w = qobject_cast<QWidget*>(watched))
                m_pList->OnMouseAnywhere(w, static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            break;
        case QEvent::Wheel:
            if (auto* w = qobject_cast<QWidget*>(watched))
                m_pList->OnMouseAnywhere(w, static_cast<QWheelEvent*>(event)->globalPosition().toPoint());
            break;
        default: break;
        }
        return false;
    }

private:
    CListCtrlEx* m_pList;
};

namespace {

// Across window boundaries too, so that an editor's own popups count as inside it.
bool IsWithin(const QWidget* w, const QWidget* ancestor)
{
    for (; w && ancestor; w = w->parentWidget())
        if (w == ancestor)
            return true;
    return false;
}

QString EditorText(const QWidget* editor)
{
    if (!editor)
        return {};
    const QMetaProperty user = editor->metaObject()->userProperty();
    return user.isValid() ? user.read(editor).toString() : QString();
}

void SetEditorText(QWidget* editor, const QString& text)
{
    const QMetaProperty user = editor->metaObject()->userProperty();
    if (user.isValid())
        user.write(editor, text);
}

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
        value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
    }
    return negative ? -value : value;
}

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
    return ok && QString::number(value) == text;
}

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
    if (ExactInteger(a, na) && ExactInteger(b, nb) && na != 0 && nb != 0 && na != nb)
        return na < nb ? -1 : 1;
    return a.compare(b, cs);
}

} // namespace

CListCtrlEx::CListCtrlEx(QWidget* parent) : QTableView(parent)
{
    m_pModel = new CListCtrlExModel(this);
    setModel(m_pModel);
    m_pDelegate = new CListCtrlExDelegate(this);
    setItemDelegate(m_pDelegate);
    m_pClickWatch = new CListCtrlExClickWatch(this);

    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // Tab is ours: it walks editable cells, then leaves the list.
    setTabKeyNavigation(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSortIndicatorShown(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &CListCtrlEx::OnHeaderClicked);
    m_focusConnection = connect(qApp, &QApplication::focusChanged, this, &CListCtrlEx::OnFocusChanged);
}

CListCtrlEx::~CListCtrlEx()
{
    // Nothing of the list may run while it is torn down: no callbacks, no focus tracking. A
    // borrowed editor goes back to its owner rather than down with the viewport.
    disconnect(m_focusConnection);
    m_pDelegate->Detach();
    if (m_bEditing) {
        qApp->removeEventFilter(m_pClickWatch);
        m_bEditing = false;
        if (QWidget* editor = m_pEditor) {
            editor->removeEventFilter(m_pDelegate);
            editor->hide();
            ReturnEditorHome(editor);
        }
    }
}

int CListCtrlEx::ControlId() const
{
    bool ok = false;
    const int id = objectName().toInt(&ok);
    return ok ? id : 0;
}

// ---------------------------------------------------------------------------------------------
// Columns

int CListCtrlEx::InsertColumn(int nCol, const QString& strHeading, Qt::Alignment align, int nWidth)
{
    if (nCol < 0)
        return -1;
    const int col = m_pModel->InsertColumn(nCol, strHeading, align);
    if (nWidth >= 0)
        setColumnWidth(col, nWidth);
    return col;
}

void CListCtrlEx::SetColumnHeading(int nCol, const QString& strHeading)
{
    m_pModel->SetHeading(nCol, strHeading);
}

int CListCtrlEx::GetColumnCount() const
{
    return m_pModel->columnCount();
}

CListCtrlEx::ColumnInfo* CListCtrlEx::ColumnRecord(int nCol, bool bCreate)
{
    const auto it = m_columns.find(nCol);
    if (it != m_columns.end())
        return &it->second;
    if (!bCreate || nCol < 0 || nCol >= GetColumnCount())
        return nullptr;
    return &m_columns[nCol];
}

const CListCtrlEx::ColumnInfo* CListCtrlEx::ColumnRecord(int nCol) const
{
    const auto it = m_columns.find(nCol);
    return it != m_columns.end() ? &it->second : nullptr;
}

void CListCtrlEx::SetColumnReadOnly(int nCol, bool bReadOnly)
{
    if (nCol < 0 || nCol >= GetColumnCount())
        return;
    ColumnRecord(nCol, true)->bReadOnly = bReadOnly;
}

void CListCtrlEx::SetColumnColors(int nCol, const QColor& crBack, const QColor& crText)
{
    if (nCol < 0 || nCol >= GetColumnCount())
        return;
    ColumnInfo* info = ColumnRecord(nCol, true);
    info->crBack = crBack;
    info->crText = crText;
    m_pModel->ColumnChanged(nCol);
}

void CListCtrlEx::SetColumnEditor(int nCol, BeginEditFn fnBegin, EndEditFn fnEnd, QWidget* pEditor)
{
    if (nCol < 0 || nCol >= GetColumnCount())
        return;
    ColumnInfo* info = ColumnRecord(nCol, true);
    info->fnBegin = std::move(fnBegin);
    info->fnEnd = std::move(fnEnd);
    info->pEditor = pEditor;
}

void CListCtrlEx::SetColumnEditor(int nCol, QWidget* pEditor)
{
    if (nCol < 0 || nCol >= GetColumnCount())
        return;
    ColumnRecord(nCol, true)->pEditor = pEditor;
}

void CListCtrlEx::SetColumnSort(int nCol, int nSortFlags, int nSortType)
{
    if (nCol < 0 || nCol >= GetColumnCount())
        return;
    ColumnInfo* info = ColumnRecord(nCol, true);
    info->nSortFlags = nSortFlags;
    info->nSortType = nSortType;
}

void CListCtrlEx::SetColumnCompare(int nCol, int nSortFlags, CompareFn fnCompare)
{
    if (nCol < 0 || nCol >= GetColumnCount())
        return;
    ColumnInfo* info = ColumnRecord(nCol, true);
    info->nSortFlags = nSortFlags;
    info->fnCompare = std::move(fnCompare);
}

int CListCtrlEx::GetColumnSortFlags(int nCol) const
{
    const ColumnInfo* info = ColumnRecord(nCol);
    return info ? info->nSortFlags : 0;
}

// ---------------------------------------------------------------------------------------------
// Rows and cells

bool CListCtrlEx::IsCellValid(int nRow, int nCol) const
{
    return nRow >= 0 && nRow < GetItemCount() && nCol >= 0 && nCol < GetColumnCount();
}

CListCtrlEx::ItemData* CListCtrlEx::RowRecord(int nRow) const
{
    CListCtrlExModel::Row* row = m_pModel->RowAt(nRow);
    return row ? &row->data : nullptr;
}

CListCtrlEx::CellInfo* CListCtrlEx::CellRecord(int nRow, int nCol, bool bCreate)
{
    ItemData* row = RowRecord(nRow);
    if (!row)
        return nullptr;
    const auto it = row->cells.find(nCol);
    if (it != row->cells.end())
        return &it->second;
    if (!bCreate || nCol < 0 || nCol >= GetColumnCount())
        return nullptr;
    return &row->cells[nCol];
}

const CListCtrlEx::CellInfo* CListCtrlEx::CellRecord(int nRow, int nCol) const
{
    const ItemData* row = RowRecord(nRow);
    if (!row)
        return nullptr;
    const auto it = row->cells.find(nCol);
    return it != row->cells.end() ? &it->second : nullptr;
}

void CListCtrlEx::CellChanged(int nRow, int nCol)
{
    const QModelIndex index = m_pModel->index(nRow, nCol);
    emit m_pModel->dataChanged(index, index);
}

void CListCtrlEx::RowChanged(int nRow)
{
    m_pModel->RowChanged(nRow);
}

int CListCtrlEx::InsertItem(int nRow, const QString& strText, qint64 nRowValue)
{
    if (nRow < 0)
        return -1;
    return m_pModel->InsertRow(nRow, strText, nRowValue);
}

int CListCtrlEx::GetItemCount() const
{
    return m_pModel->rowCount();
}

bool CListCtrlEx::SetItemText(int nRow, int nCol, const QString& strText)
{
    return m_pModel->SetText(nRow, nCol, strText);
}

QString CListCtrlEx::GetItemText(int nRow, int nCol) const
{
    return m_pModel->Text(nRow, nCol);
}

bool CListCtrlEx::DeleteItem(int nRow)
{
    if (nRow < 0 || nRow >= GetItemCount())
        return false;
    if (m_bEditing && m_editIndex.isValid() && m_editIndex.row() == nRow)
        FinishEdit(false, true);
    if (nRow >= GetItemCount()) // an end callback may have changed the rows
        return false;
    m_pModel->RemoveRow(nRow);
    return true;
}

bool CListCtrlEx::DeleteAllItems()
{
    if (m_bEditing)
        FinishEdit(false, true);
    m_pModel->RemoveAllRows();
    m_nCurRow = -1;
    m_nCurCol = -1;
    return GetItemCount() == 0;
}

bool CListCtrlEx::Reset()
{
    DeleteAllItems();
    m_pModel->RemoveAllColumns();
    m_nSortColumn = -1;
    horizontalHeader()->setSortIndicatorShown(false);
    return GetItemCount() == 0 && GetColumnCount() == 0;
}

void CListCtrlEx::SetRowValue(int nRow, qint64 nValue)
{
    if (ItemData* row = RowRecord(nRow))
        row->nValue = nValue;
}

qint64 CListCtrlEx::GetRowValue(int nRow) const
{
    const ItemData* row = RowRecord(nRow);
    return row ? row->nValue : 0;
}

void CListCtrlEx::SetRowReadOnly(int nRow, bool bReadOnly)
{
    if (ItemData* row = RowRecord(nRow))
        row->bReadOnly = bReadOnly;
}

void CListCtrlEx::SetRowColors(int nRow, const QColor& crBack, const QColor& crText)
{
    ItemData* row = RowRecord(nRow);
    if (!row)
        return;
    row->crBack = crBack;
    row->crText = crText;
    RowChanged(nRow);
}

void CListCtrlEx::SetRowEditor(int nRow, BeginEditFn fnBegin, EndEditFn fnEnd, QWidget* pEditor)
{
    ItemData* row = RowRecord(nRow);
    if (!row)
        return;
    row->fnBegin = std::move(fnBegin);
    row->fnEnd = std::move(fnEnd);
    row->pEditor = pEditor;
}

void CListCtrlEx::SetRowEditor(int nRow, QWidget* pEditor)
{
    if (ItemData* row = RowRecord(nRow))
        row->pEditor = pEditor;
}

void CListCtrlEx::SetCellValue(int nRow, int nCol, qint64 nValue)
{
    if (CellInfo* cell = CellRecord(nRow, nCol, true))
        cell->nValue = nValue;
}

qint64 CListCtrlEx::GetCellValue(int nRow, int nCol) const
{
    const CellInfo* cell = CellRecord(nRow, nCol);
    return cell ? cell->nValue : 0;
}

void CListCtrlEx::SetCellReadOnly(int nRow, int nCol, bool bReadOnly)
{
    if (CellInfo* cell = CellRecord(nRow, nCol, true))
        cell->bReadOnly = bReadOnly;
}

void CListCtrlEx::SetCellColors(int nRow, int nCol, const QColor& crBack, const QColor& crText)
{
    CellInfo* cell = CellRecord(nRow, nCol, true);
    if (!cell)
        return;
    cell->crBack = crBack;
    cell->crText = crText;
    CellChanged(nRow, nCol);
}

void CListCtrlEx::SetCellEditor(int nRow, int nCol, BeginEditFn fnBegin, EndEditFn fnEnd, QWidget* pEditor)
{
    CellInfo* cell = CellRecord(nRow, nCol, true);
    if (!cell)
        return;
    cell->fnBegin = std::move(fnBegin);
    cell->fnEnd = std::move(fnEnd);
    cell->pEditor = pEditor;
}

void CListCtrlEx::SetCellEditor(int nRow, int nCol, QWidget* pEditor)
{
    if (CellInfo* cell = CellRecord(nRow, nCol, true))
        cell->pEditor = pEditor;
}

QColor CListCtrlEx::GetCellBackColor(int nRow, int nCol) const
{
    if (const CellInfo* cell = CellRecord(nRow, nCol); cell && cell->crBack.isValid())
        return cell->crBack;
    if (const ItemData* row = RowRecord(nRow); row && row->crBack.isValid())
        return row->crBack;
    if (const ColumnInfo* col = ColumnRecord(nCol); col && col->crBack.isValid())
        return col->crBack;
    return {};
}

QColor CListCtrlEx::GetCellTextColor(int nRow, int nCol) const
{
    if (const CellInfo* cell = CellRecord(nRow, nCol); cell && cell->crText.isValid())
        return cell->crText;
    if (const ItemData* row = RowRecord(nRow); row && row->crText.isValid())
        return row->crText;
    if (const ColumnInfo* col = ColumnRecord(nCol); col && col->crText.isValid())
        return col->crText;
    return {};
}

bool CListCtrlEx::IsCellReadOnly(int nRow, int nCol) const
{
    if (!IsCellValid(nRow, nCol))
        return true;
    const ColumnInfo* col = ColumnRecord(nCol);
    const ItemData* row = RowRecord(nRow);
    const CellInfo* cell = CellRecord(nRow, nCol);
    return (col && col->bReadOnly) || (row && row->bReadOnly) || (cell && cell->bReadOnly);
}

void CListCtrlEx::SetRowHeight(int nPixels)
{
    verticalHeader()->setMinimumSectionSize(std::min(nPixels, verticalHeader()->minimumSectionSize()));
    verticalHeader()->setDefaultSectionSize(nPixels);
}

int CListCtrlEx::GetSelectedRow() const
{
    const QList<int> rows = GetSelectedRows();
    return rows.isEmpty() ? -1 : rows.first();
}

QList<int> CListCtrlEx::GetSelectedRows() const
{
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CListCtrlEx::DeleteSelectedRows()
{
    QList<int> rows = GetSelectedRows();
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        DeleteItem(*it);
}

bool CListCtrlEx::AppendRow()
{
    return false;
}

// ---------------------------------------------------------------------------------------------
// Editing

CListCtrlEx::EditInfo* CListCtrlEx::EditRecord(int nRow, int nCol)
{
    EditInfo* chosen = nullptr;
    if (ColumnInfo* col = ColumnRecord(nCol, false); col && col->pEditor)
        chosen = col;
    if (ItemData* row = RowRecord(nRow); row && row->pEditor)
        chosen = row;
    if (CellInfo* cell = CellRecord(nRow, nCol, false); cell && cell->pEditor)
        chosen = cell;
    return chosen;
}

int CListCtrlEx::GetEditRow() const
{
    return m_bEditing && m_editIndex.isValid() ? m_editIndex.row() : -1;
}

int CListCtrlEx::GetEditColumn() const
{
    return m_bEditing ? m_nEditCol : -1;
}

QWidget* CListCtrlEx::GetEditor() const
{
    return m_bEditing ? m_pEditor.data() : nullptr;
}

bool CListCtrlEx::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // Double-click and F2 start our edit (with its refusals and callbacks); every other request
    // of the view (clicks, typing) keeps Qt's meaning, which with our triggers edits nothing.
    if (!m_bOpening && index.isValid() && (trigger & editTriggers()))
        return EditCell(index.row(), index.column());
    return QTableView::edit(index, trigger, event);
}

bool CListCtrlEx::EditCell(int nRow, int nCol)
{
    if (m_bEnding)
        return false;
    EndEdit(true);
    if (!IsCellValid(nRow, nCol) || IsCellReadOnly(nRow, nCol))
        return false;
    EditInfo* record = EditRecord(nRow, nCol);
    if (!record)
        return false;

    m_nCurRow = nRow;
    m_nCurCol = nCol;
    const QString text = GetItemText(nRow, nCol);
    QWidget* editor = record->pEditor;
    const BeginEditFn fnBegin = record->fnBegin;
    const EndEditFn fnEnd = record->fnEnd;
    if (fnBegin) {
        fnBegin(editor, nRow, nCol, text, GetRowValue(nRow), this);
        // The callback may have changed the list; look again before trusting anything.
        if (m_bEditing || !IsCellValid(nRow, nCol) || IsCellReadOnly(nRow, nCol))
            return false;
        if (editor) {
            if (EditInfo* again = EditRecord(nRow, nCol))
                again->pEditor = editor;
        }
    }
    if (!editor)
        return false;

    clearSelection();
    if (!fnBegin)
        SetEditorText(editor, text);

    const QModelIndex index = m_pModel->index(nRow, nCol);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    ScrollCellIntoView(index);

    m_pEditorHome = editor->parentWidget();
    m_bEditorHomeless = editor->parentWidget() == nullptr;
    m_editIndex = index;
    m_nEditRow = nRow;
    m_nEditCol = nCol;
    m_pEditor = editor;
    m_fnEditEnd = fnEnd;
    m_bEditing = true;

    m_pLending = editor;
    m_bOpening = true;
    const bool opened = QTableView::edit(index, QAbstractItemView::AllEditTriggers, nullptr);
    m_bOpening = false;
    m_pLending = nullptr;
    if (!opened || !m_pEditor) {
        m_bEditing = false;
        m_editIndex = QPersistentModelIndex();
        if (m_pEditor) {
            m_pEditor->hide();
            ReturnEditorHome(m_pEditor);
        }
        m_pEditor = nullptr;
        m_fnEditEnd = nullptr;
        return false;
    }
    qApp->installEventFilter(m_pClickWatch);
    return true;
}

void CListCtrlEx::ScrollCellIntoView(const QModelIndex& index)
{
    // Column widths set just before must count: bring the scroll ranges up to date first.
    executeDelayedItemsLayout();
    updateGeometries();
    scrollTo(index, QAbstractItemView::EnsureVisible);
    // Horizontally our own rule: a cell wider than the list shows its left edge.
    QScrollBar* bar = horizontalScrollBar();
    const int width = viewport()->width();
    QRect r = visualRect(index);
    if (r.x() + r.width() > width) {
        bar->setValue(bar->value() + (r.width() > width ? r.x() : r.x() + r.width() - width));
        r = visualRect(index);
    }
    if (r.x() < 0)
        bar->setValue(bar->value() + r.x());
}

QWidget* CListCtrlEx::LendEditor(QWidget* pViewport)
{
    QWidget* editor = m_pLending;
    if (editor && editor->parentWidget() != pViewport)
        editor->setParent(pViewport);
    return editor;
}

void CListCtrlEx::PlaceEditor(QWidget* pEditor, const QRect& cellRect) const
{
    // Keep a small margin to the right edge of the visible area, as a wide cell would run past it.
    QRect r = cellRect;
    const int limit = viewport()->width() - 4;
    if (r.x() + r.width() > limit)
        r.setWidth(std::max(0, limit - r.x()));
    pEditor->setGeometry(r);
}

void CListCtrlEx::EditorReleased(QWidget* pEditor)
{
    // The view lets an editor go on its own when the current cell moves or rows go away.
    if (m_bEditing && !m_bEnding && pEditor == m_pEditor)
        FinishEdit(true, false);
    pEditor->hide();
    ReturnEditorHome(pEditor);
}

void CListCtrlEx::ReturnEditorHome(QWidget* pEditor)
{
    if (m_pEditorHome) {
        if (pEditor->parentWidget() != m_pEditorHome)
            pEditor->setParent(m_pEditorHome);
    } else if (m_bEditorHomeless && pEditor->parentWidget()) {
        pEditor->setParent(nullptr);
    }
    pEditor->hide();
}

bool CListCtrlEx::IsInsideEditor(const QWidget* pWidget) const
{
    return m_bEditing && IsWithin(pWidget, m_pEditor);
}

void CListCtrlEx::EndEdit(bool bAccept)
{
    FinishEdit(bAccept, false);
}

void CListCtrlEx::FinishEdit(bool bAccept, bool bRowGone)
{
    if (!m_bEditing || m_bEnding)
        return;
    m_bEnding = true;
    qApp->removeEventFilter(m_pClickWatch);

    const QPersistentModelIndex index = m_editIndex;
    const int row = index.isValid() ? index.row() : m_nEditRow;
    const int col = m_nEditCol;
    const QPointer<QWidget> editor = m_pEditor;
    const EndEditFn fnEnd = m_fnEditEnd;
    m_bEditing = false;
    m_editIndex = QPersistentModelIndex();
    m_fnEditEnd = nullptr;

    // Hide the editor and give it back first: the focus returns to the list if the editor had it.
    if (editor)
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    if (editor)
        ReturnEditorHome(editor);
    m_pEditor = nullptr;

    const bool rowExists = !bRowGone && index.isValid();
    QString text = rowExists ? GetItemText(row, col) : QString();
    int result = rowExists && bAccept ? END_WRITE : END_KEEP;
    if (fnEnd)
        result = fnEnd(editor, row, col, text, rowExists ? GetRowValue(row) : 0, this, rowExists && bAccept);
    else if (result != END_KEEP)
        text = EditorText(editor);

    // The callback may have moved or removed the row: write where it is now, if anywhere.
    if (result != END_KEEP && rowExists && index.isValid()) {
        m_pModel->SetText(index.row(), col, text);
        RowChanged(index.row());
        if (result == END_WRITE_SORT)
            SortByColumn(col, false);
    }
    m_bEnding = false;
}

void CListCtrlEx::OnFocusChanged(QWidget* /*pOld*/, QWidget* pNow)
{
    if (!m_bEditing || m_bEnding || m_bOpening)
        return;
    // A popup of the editor (a combo box list, a context menu) keeps the edit open.
    if (QApplication::activePopupWidget())
        return;
    if (pNow && IsInsideEditor(pNow))
        return;
    EndEdit(true);
}

void CListCtrlEx::OnMouseAnywhere(QWidget* pTarget, const QPoint& globalPos)
{
    if (!m_bEditing || m_bEnding || QApplication::activePopupWidget())
        return;
    if (IsInsideEditor(pTarget))
        return;
    // A press the editor did not take travels on to its parents: still inside.
    if (m_pEditor && m_pEditor->isVisible() &&
        QRect(m_pEditor->mapToGlobal(QPoint(0, 0)), m_pEditor->size()).contains(globalPos))
        return;
    EndEdit(true);
}

// ---------------------------------------------------------------------------------------------
// Keyboard

bool CListCtrlEx::TabNavigate(bool bForward)
{
    if (m_bEnding)
        return true;
    const int cols = GetColumnCount();
    int r = m_nCurRow;
    int c = m_nCurCol;
    auto inside = [this, cols](int row, int col) { return row >= 0 && row < GetItemCount() && col >= 0 && col < cols; };
    auto step = [bForward, cols](int& row, int& col) {
        if (bForward) {
            if (++col >= cols) {
                col = 0;
                ++row;
            }
        } else if (--col < 0) {
            col = cols - 1;
            --row;
        }
    };

    if (cols > 0) {
        if (!inside(r, c)) {
            r = bForward ? 0 : GetItemCount() - 1;
            c = bForward ? 0 : cols - 1;
        } else {
            step(r, c);
        }
        bool appended = false;
        // Each pass moves one cell on; the append hook is asked at most once per Tab.
        for (;;) {
            if (inside(r, c)) {
                if (EditCell(r, c))
                    return true;
                step(r, c);
                continue;
            }
            if (!bForward || !m_bAppendOnTab || appended)
                break;
            appended = true;
            EndEdit(true);
            const int before = GetItemCount();
            if (!AppendRow() || GetItemCount() <= before)
                break;
            r = before;
            c = 0;
        }
    }
    return LeaveList(bForward);
}

bool CListCtrlEx::LeaveList(bool bForward)
{
    EndEdit(true);
    m_bLeaving = true;
    const bool moved = QAbstractScrollArea::focusNextPrevChild(bForward);
    m_bLeaving = false;
    return moved;
}

bool CListCtrlEx::focusNextPrevChild(bool next)
{
    // Tab on the list, or in a child of the editor that passed it up, walks the cells.
    if (!m_bLeaving && !m_bEnding) {
        QWidget* focus = QApplication::focusWidget();
        if (focus == this || (m_bEditing && IsInsideEditor(focus)))
            return TabNavigate(next);
    }
    return QTableView::focusNextPrevChild(next);
}

void CListCtrlEx::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && (event->modifiers() & Qt::ControlModifier)) {
        LeaveList(key == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier));
        event->accept();
        return;
    }
    if (key == Qt::Key_Delete && m_bDeleteKey && !m_bEditing) {
        DeleteSelectedRows();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void CListCtrlEx::focusInEvent(QFocusEvent* event)
{
    // The view picks a current cell when it gains the focus; that is no place the user chose.
    m_bInFocusIn = true;
    QTableView::focusInEvent(event);
    m_bInFocusIn = false;
}

void CListCtrlEx::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QTableView::currentChanged(current, previous);
    // A cell the user moved to with the mouse or the arrow keys is where Tab goes on from.
    if (!m_bInFocusIn && current.isValid()) {
        m_nCurRow = current.row();
        m_nCurCol = current.column();
    }
}

// ---------------------------------------------------------------------------------------------
// Sorting

int CListCtrlEx::CompareTexts(const QString& str1, const QString& str2, int nSortType)
{
    switch (nSortType) {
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
        if (!a.isValid() || !b.isValid())
            return (a.isValid() ? 1 : 0) - (b.isValid() ? 1 : 0);
        const qint64 ms = b.msecsTo(a);
        return std::abs(ms) <= 500 ? 0 : Sign(ms);
    }
    case SortText:
    default: return str1.compare(str2, Qt::CaseSensitive);
    }
}

void CListCtrlEx::OnHeaderClicked(int nCol)
{
    SortByColumn(nCol, true);
}

bool CListCtrlEx::SortByColumn(int nCol, bool bToggle)
{
    ColumnInfo* info = ColumnRecord(nCol, false);
    if (!info || nCol >= GetColumnCount())
        return false;
    if (bToggle) {
        if (info->nSortFlags == 0)
            return false;
        if (info->nSortFlags & SORT_TOGGLE) {
            if (!(info->nSortFlags & (SORT_ASCENDING | SORT_DESCENDING)))
                info->nSortFlags |= SORT_DESCENDING;
            info->nSortFlags ^= SORT_ASCENDING | SORT_DESCENDING;
        }
    }
    // The rows are about to move under a running edit: finish it where it is.
    EndEdit(true);

    const bool descending = (info->nSortFlags & SORT_DESCENDING) && !(info->nSortFlags & SORT_ASCENDING);
    const int sign = descending ? -1 : 1;
    const int count = GetItemCount();
    std::vector<int> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    const ColumnInfo& column = *info;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int result = column.fnCompare
                               ? column.fnCompare(GetRowValue(a), GetRowValue(b), nCol)
                               : CompareTexts(GetItemText(a, nCol), GetItemText(b, nCol), column.nSortType);
        return sign * Sign(result) < 0;
    });
    m_pModel->Reorder(order);

    m_nSortColumn = nCol;
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setSortIndicator(nCol, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    return true;
}
