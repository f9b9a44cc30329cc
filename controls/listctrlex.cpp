// The list itself: set-up, columns, rows, cells and their attributes, selection. The row model and
// the attribute records are in listctrlexmodel.*, sorting in listctrlexsort.cpp, in-place editing
// in listctrlexedit.cpp.
#include "controls/listctrlex.h"

#include <QHeaderView>

#include <algorithm>

#include "controls/listctrlexmodel.h"

using namespace ListCtrlEx;

CListCtrlEx::CListCtrlEx(QWidget* parent) : QTableView(parent)
{
    m_pModel = new CListCtrlExModel(this);
    setModel(m_pModel);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSortIndicatorShown(false);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &CListCtrlEx::OnHeaderClicked);
    InstallEditing();
}

CListCtrlEx::~CListCtrlEx()
{
    TearDownEditing();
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

void CListCtrlEx::SetColumnReadOnly(int nCol, bool bReadOnly)
{
    if (nCol < 0 || nCol >= GetColumnCount())
        return;
    m_pModel->ColumnRecord(nCol, true)->bReadOnly = bReadOnly;
}

void CListCtrlEx::SetColumnColors(int nCol, const QColor& crBack, const QColor& crText)
{
    if (nCol < 0 || nCol >= GetColumnCount())
        return;
    ColumnInfo* info = m_pModel->ColumnRecord(nCol, true);
    info->crBack = crBack;
    info->crText = crText;
    m_pModel->ColumnChanged(nCol);
}

void CListCtrlEx::SetColumnEditor(int nCol, BeginEditFn fnBegin, EndEditFn fnEnd, QWidget* pEditor)
{
    if (nCol < 0 || nCol >= GetColumnCount())
        return;
    ColumnInfo* info = m_pModel->ColumnRecord(nCol, true);
    info->fnBegin = std::move(fnBegin);
    info->fnEnd = std::move(fnEnd);
    info->pEditor = pEditor;
}

void CListCtrlEx::SetColumnEditor(int nCol, QWidget* pEditor)
{
    if (nCol < 0 || nCol >= GetColumnCount())
        return;
    m_pModel->ColumnRecord(nCol, true)->pEditor = pEditor;
}

void CListCtrlEx::SetColumnSort(int nCol, int nSortFlags, int nSortType)
{
    if (nCol < 0 || nCol >= GetColumnCount())
        return;
    ColumnInfo* info = m_pModel->ColumnRecord(nCol, true);
    info->nSortFlags = nSortFlags;
    info->nSortType = nSortType;
}

void CListCtrlEx::SetColumnCompare(int nCol, int nSortFlags, CompareFn fnCompare)
{
    if (nCol < 0 || nCol >= GetColumnCount())
        return;
    ColumnInfo* info = m_pModel->ColumnRecord(nCol, true);
    info->nSortFlags = nSortFlags;
    info->fnCompare = std::move(fnCompare);
}

int CListCtrlEx::GetColumnSortFlags(int nCol) const
{
    const ColumnInfo* info = m_pModel->ColumnRecord(nCol);
    return info ? info->nSortFlags : 0;
}

// ---------------------------------------------------------------------------------------------
// Rows and cells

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
    if (ItemData* row = m_pModel->RowRecord(nRow))
        row->nValue = nValue;
}

qint64 CListCtrlEx::GetRowValue(int nRow) const
{
    const ItemData* row = m_pModel->RowRecord(nRow);
    return row ? row->nValue : 0;
}

void CListCtrlEx::SetRowReadOnly(int nRow, bool bReadOnly)
{
    if (ItemData* row = m_pModel->RowRecord(nRow))
        row->bReadOnly = bReadOnly;
}

void CListCtrlEx::SetRowColors(int nRow, const QColor& crBack, const QColor& crText)
{
    ItemData* row = m_pModel->RowRecord(nRow);
    if (!row)
        return;
    row->crBack = crBack;
    row->crText = crText;
    m_pModel->RowChanged(nRow);
}

void CListCtrlEx::SetRowEditor(int nRow, BeginEditFn fnBegin, EndEditFn fnEnd, QWidget* pEditor)
{
    ItemData* row = m_pModel->RowRecord(nRow);
    if (!row)
        return;
    row->fnBegin = std::move(fnBegin);
    row->fnEnd = std::move(fnEnd);
    row->pEditor = pEditor;
}

void CListCtrlEx::SetRowEditor(int nRow, QWidget* pEditor)
{
    if (ItemData* row = m_pModel->RowRecord(nRow))
        row->pEditor = pEditor;
}

void CListCtrlEx::SetCellValue(int nRow, int nCol, qint64 nValue)
{
    if (CellInfo* cell = m_pModel->CellRecord(nRow, nCol, true))
        cell->nValue = nValue;
}

qint64 CListCtrlEx::GetCellValue(int nRow, int nCol) const
{
    const CellInfo* cell = m_pModel->CellRecord(nRow, nCol);
    return cell ? cell->nValue : 0;
}

void CListCtrlEx::SetCellReadOnly(int nRow, int nCol, bool bReadOnly)
{
    if (CellInfo* cell = m_pModel->CellRecord(nRow, nCol, true))
        cell->bReadOnly = bReadOnly;
}

void CListCtrlEx::SetCellColors(int nRow, int nCol, const QColor& crBack, const QColor& crText)
{
    CellInfo* cell = m_pModel->CellRecord(nRow, nCol, true);
    if (!cell)
        return;
    cell->crBack = crBack;
    cell->crText = crText;
    m_pModel->CellChanged(nRow, nCol);
}

void CListCtrlEx::SetCellEditor(int nRow, int nCol, BeginEditFn fnBegin, EndEditFn fnEnd, QWidget* pEditor)
{
    CellInfo* cell = m_pModel->CellRecord(nRow, nCol, true);
    if (!cell)
        return;
    cell->fnBegin = std::move(fnBegin);
    cell->fnEnd = std::move(fnEnd);
    cell->pEditor = pEditor;
}

void CListCtrlEx::SetCellEditor(int nRow, int nCol, QWidget* pEditor)
{
    if (CellInfo* cell = m_pModel->CellRecord(nRow, nCol, true))
        cell->pEditor = pEditor;
}

QColor CListCtrlEx::GetCellBackColor(int nRow, int nCol) const
{
    return m_pModel->BackColor(nRow, nCol);
}

QColor CListCtrlEx::GetCellTextColor(int nRow, int nCol) const
{
    return m_pModel->TextColor(nRow, nCol);
}

bool CListCtrlEx::IsCellReadOnly(int nRow, int nCol) const
{
    return m_pModel->IsReadOnly(nRow, nCol);
}

bool CListCtrlEx::IsCellValid(int nRow, int nCol) const
{
    return m_pModel->IsCellValid(nRow, nCol);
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
