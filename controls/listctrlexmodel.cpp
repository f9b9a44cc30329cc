#include "controls/listctrlexmodel.h"

#include <QBrush>

#include <algorithm>

using namespace ListCtrlEx;

// ---------------------------------------------------------------------------------------------
// What the view asks

int CListCtrlExModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int CListCtrlExModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_headings.size());
}

QVariant CListCtrlExModel::data(const QModelIndex& index, int role) const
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
        const QColor c = BackColor(row, col);
        return c.isValid() ? QVariant(QBrush(c)) : QVariant();
    }
    case Qt::ForegroundRole: {
        const QColor c = TextColor(row, col);
        return c.isValid() ? QVariant(QBrush(c)) : QVariant();
    }
    default: return {};
    }
}

QVariant CListCtrlExModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return {};
    if (role == Qt::DisplayRole)
        return m_headings.at(section);
    if (role == Qt::TextAlignmentRole)
        return Alignment(section).toInt();
    return {};
}

Qt::ItemFlags CListCtrlExModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (!IsReadOnly(index.row(), index.column()))
        f |= Qt::ItemIsEditable;
    return f;
}

Qt::Alignment CListCtrlExModel::Alignment(int col) const
{
    const Qt::Alignment h = col >= 0 && col < m_align.size() ? m_align.at(col) : Qt::AlignLeft;
    return (h & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter;
}

// ---------------------------------------------------------------------------------------------
// Texts, rows, columns

bool CListCtrlExModel::IsCellValid(int row, int col) const
{
    return row >= 0 && row < rowCount() && col >= 0 && col < columnCount();
}

CListCtrlExModel::Row* CListCtrlExModel::RowAt(int row) const
{
    return row >= 0 && row < rowCount() ? m_rows[static_cast<size_t>(row)].get() : nullptr;
}

QString CListCtrlExModel::Text(int row, int col) const
{
    const Row* r = RowAt(row);
    return r && col >= 0 && col < r->texts.size() ? r->texts.at(col) : QString();
}

bool CListCtrlExModel::SetText(int row, int col, const QString& text)
{
    Row* r = RowAt(row);
    if (!r || col < 0 || col >= r->texts.size())
        return false;
    r->texts[col] = text;
    emit dataChanged(index(row, col), index(row, col));
    return true;
}

int CListCtrlExModel::InsertRow(int row, const QString& text, qint64 value)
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

void CListCtrlExModel::RemoveRow(int row)
{
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
}

void CListCtrlExModel::RemoveAllRows()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int CListCtrlExModel::InsertColumn(int col, const QString& heading, Qt::Alignment align)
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

void CListCtrlExModel::SetHeading(int col, const QString& heading)
{
    if (col < 0 || col >= columnCount())
        return;
    m_headings[col] = heading;
    emit headerDataChanged(Qt::Horizontal, col, col);
}

void CListCtrlExModel::RemoveAllColumns()
{
    beginResetModel();
    m_headings.clear();
    m_align.clear();
    for (auto& r : m_rows)
        r->texts.clear();
    endResetModel();
}

void CListCtrlExModel::Reorder(const std::vector<int>& order)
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

void CListCtrlExModel::CellChanged(int row, int col)
{
    const QModelIndex idx = index(row, col);
    emit dataChanged(idx, idx);
}

void CListCtrlExModel::RowChanged(int row)
{
    if (row >= 0 && row < rowCount() && columnCount() > 0)
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void CListCtrlExModel::ColumnChanged(int col)
{
    if (col >= 0 && col < columnCount() && rowCount() > 0)
        emit dataChanged(index(0, col), index(rowCount() - 1, col));
}

// ---------------------------------------------------------------------------------------------
// Records

ColumnInfo* CListCtrlExModel::ColumnRecord(int col, bool bCreate)
{
    const auto it = m_columns.find(col);
    if (it != m_columns.end())
        return &it->second;
    if (!bCreate || col < 0 || col >= columnCount())
        return nullptr;
    return &m_columns[col];
}

const ColumnInfo* CListCtrlExModel::ColumnRecord(int col) const
{
    const auto it = m_columns.find(col);
    return it != m_columns.end() ? &it->second : nullptr;
}

ItemData* CListCtrlExModel::RowRecord(int row) const
{
    Row* r = RowAt(row);
    return r ? &r->data : nullptr;
}

CellInfo* CListCtrlExModel::CellRecord(int row, int col, bool bCreate)
{
    ItemData* r = RowRecord(row);
    if (!r)
        return nullptr;
    const auto it = r->cells.find(col);
    if (it != r->cells.end())
        return &it->second;
    if (!bCreate || col < 0 || col >= columnCount())
        return nullptr;
    return &r->cells[col];
}

const CellInfo* CListCtrlExModel::CellRecord(int row, int col) const
{
    const ItemData* r = RowRecord(row);
    if (!r)
        return nullptr;
    const auto it = r->cells.find(col);
    return it != r->cells.end() ? &it->second : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Precedence: cell > row > column

EditInfo* CListCtrlExModel::EditRecord(int row, int col)
{
    EditInfo* chosen = nullptr;
    if (ColumnInfo* c = ColumnRecord(col, false); c && c->pEditor)
        chosen = c;
    if (ItemData* r = RowRecord(row); r && r->pEditor)
        chosen = r;
    if (CellInfo* cell = CellRecord(row, col, false); cell && cell->pEditor)
        chosen = cell;
    return chosen;
}

QColor CListCtrlExModel::BackColor(int row, int col) const
{
    if (const CellInfo* cell = CellRecord(row, col); cell && cell->crBack.isValid())
        return cell->crBack;
    if (const ItemData* r = RowRecord(row); r && r->crBack.isValid())
        return r->crBack;
    if (const ColumnInfo* c = ColumnRecord(col); c && c->crBack.isValid())
        return c->crBack;
    return {};
}

QColor CListCtrlExModel::TextColor(int row, int col) const
{
    if (const CellInfo* cell = CellRecord(row, col); cell && cell->crText.isValid())
        return cell->crText;
    if (const ItemData* r = RowRecord(row); r && r->crText.isValid())
        return r->crText;
    if (const ColumnInfo* c = ColumnRecord(col); c && c->crText.isValid())
        return c->crText;
    return {};
}

bool CListCtrlExModel::IsReadOnly(int row, int col) const
{
    if (!IsCellValid(row, col))
        return true;
    const ColumnInfo* c = ColumnRecord(col);
    const ItemData* r = RowRecord(row);
    const CellInfo* cell = CellRecord(row, col);
    return (c && c->bReadOnly) || (r && r->bReadOnly) || (cell && cell->bReadOnly);
}
