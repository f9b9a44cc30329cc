// Private to CListCtrlEx: its rows and the attribute records that say how each cell looks and
// edits. Users of the list include controls/listctrlex.h only.
//
// The records and their precedence are described at the top of listctrlex.h ("Attributes").
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QList>
#include <QPointer>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

#include "controls/listctrlex.h"

namespace ListCtrlEx {

// The four editing fields every record starts with.
struct EditInfo {
    CListCtrlEx::BeginEditFn fnBegin;
    CListCtrlEx::EndEditFn fnEnd;
    QPointer<QWidget> pEditor;
    bool bReadOnly = false;
};
struct ColumnInfo : EditInfo {
    QColor crBack;
    QColor crText;
    int nSortFlags = 0;
    int nSortType = CListCtrlEx::SortNone;
    CListCtrlEx::CompareFn fnCompare;
};
struct CellInfo : EditInfo {
    QColor crBack;
    QColor crText;
    qint64 nValue = 0;
};
struct ItemData : EditInfo {
    std::map<int, CellInfo> cells; // by column
    QColor crBack;
    QColor crText;
    qint64 nValue = 0;
};

} // namespace ListCtrlEx

// The list's rows: texts and the row record, moved together when sorting; the headings and the
// column records.
class CListCtrlExModel : public QAbstractTableModel
{
public:
    struct Row {
        QStringList texts;
        ListCtrlEx::ItemData data;
    };

    explicit CListCtrlExModel(QObject* pParent) : QAbstractTableModel(pParent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // --- Texts, rows, columns ---
    bool IsCellValid(int row, int col) const;
    Row* RowAt(int row) const;
    QString Text(int row, int col) const;
    bool SetText(int row, int col, const QString& text);
    int InsertRow(int row, const QString& text, qint64 value);
    void RemoveRow(int row);
    void RemoveAllRows();
    int InsertColumn(int col, const QString& heading, Qt::Alignment align);
    void SetHeading(int col, const QString& heading);
    // The column records stay.
    void RemoveAllColumns();
    // order[newRow] = oldRow. Persistent indexes (selection, current cell, a running editor) move along.
    void Reorder(const std::vector<int>& order);

    // Repaint requests after an attribute changed.
    void CellChanged(int row, int col);
    void RowChanged(int row);
    void ColumnChanged(int col);

    // --- Records ---
    // With bCreate a missing record is made, for a column or cell that exists.
    ListCtrlEx::ColumnInfo* ColumnRecord(int col, bool bCreate);
    const ListCtrlEx::ColumnInfo* ColumnRecord(int col) const;
    ListCtrlEx::ItemData* RowRecord(int row) const;
    ListCtrlEx::CellInfo* CellRecord(int row, int col, bool bCreate);
    const ListCtrlEx::CellInfo* CellRecord(int row, int col) const;

    // --- Precedence ---
    // The record whose editor an edit of this cell uses; nullptr when none has an editor.
    ListCtrlEx::EditInfo* EditRecord(int row, int col);
    // Invalid = the list's own colour.
    QColor BackColor(int row, int col) const;
    QColor TextColor(int row, int col) const;
    // Any flag set, or no such cell.
    bool IsReadOnly(int row, int col) const;

private:
    Qt::Alignment Alignment(int col) const;

    std::vector<std::unique_ptr<Row>> m_rows;
    QStringList m_headings;
    QList<Qt::Alignment> m_align;
    std::map<int, ListCtrlEx::ColumnInfo> m_columns;
};
