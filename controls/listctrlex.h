// Report-style list whose cells are edited in place. The owner lends the list editor widgets (for a
// column, a row or a single cell); the list lays the editor over a cell on a double-click, F2 or
// Tab, and writes the text back into the cell when the edit ends. Read-only state, colours and the
// sort rule can likewise be set per column, row or cell.
//
// Typical use (a 3-column list with two grey read-only columns and an edited name column):
//
//     list->InsertColumn(0, "No", Qt::AlignCenter, 90);
//     list->InsertColumn(1, "Type", Qt::AlignCenter, 80);
//     list->InsertColumn(2, "Name", Qt::AlignCenter, 150);
//     for (int c : {0, 1}) {
//         list->SetColumnReadOnly(c, true);
//         list->SetColumnColors(c, QColor(200, 200, 200), Qt::black);
//     }
//     nameEdit->setMaxLength(12);                    // e.g. a CEnglishEdit, owned by the dialog
//     list->SetColumnEditor(2, OnBeginName, OnEndName, nameEdit);
//     for (int r = 0; r < 30; ++r) {
//         list->InsertItem(r, QStringLiteral("Program%1").arg(r + 1), r + 1);   // row value = program
//         list->SetItemText(r, 1, ...);
//     }
//
// Attributes. Settings live in three kinds of records: one per column (created by the first setter
// of that column; the column must exist), one per row (created with the row, moved with it when
// sorting, freed with it) and one per cell (created by the first cell setter; kept in its row's
// record). Precedence is cell > row > column for the editor and for each colour separately; any of
// the three read-only flags refuses the edit. Column records stay keyed by column number and
// survive Reset(), so re-creating the columns finds their settings again.
//
// Editing. An edit starts on a double-click, on F2 (the current cell), on Tab or from EditCell().
// It is refused for a cell outside the list, a read-only cell, or a cell whose winning record has
// no editor. The editor is shown over the cell, clipped 4 pixels short of the visible area's right
// edge when the cell is wider than the list; the cell is scrolled into view first (its left edge
// when it is wider than the list). Editors are only borrowed: while an edit runs the editor is a
// child of the list's viewport, afterwards it is hidden and handed back to the parent it had; the
// list never deletes one. An editor should not sit in a layout; a frameless one fits a row best.
// Without a begin callback the list puts the cell text into the editor's user property (the text
// of a QLineEdit, the current text of a QComboBox, ...) and, on an accepted end, takes the new
// text from there.
//
// An edit ends with accept on Enter, when the focus leaves the editor, on a mouse click or wheel
// outside the editor (not while a popup such as a combo box list is open), when another edit
// starts, and on Tab; without accept on Escape. Tab and Shift+Tab move to the next or previous
// cell that accepts an edit, row by row; past the last (first) one the focus leaves the list for
// the next (previous) control of the window. From the list itself (no edit running) Tab starts at
// the cell after the current one, or at the first cell. Ctrl+Tab and Ctrl+Shift+Tab leave the
// list at once. Enter on the list without an edit is left to the window (its default button).
//
// Sorting. A click on the header of a column with sort flags other than 0 sorts the rows by that
// column (stable); see SortByColumn() and the sort types below. Keyboard users and owners can call
// SortByColumn() directly.
//
// Options (all off): the Delete key removes the selected rows; Tab past the last cell calls the
// AppendRow() hook and goes on editing in the row it added; Tab leaves the list at once.
#pragma once

#include <QColor>
#include <QList>
#include <QMetaObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QString>
#include <QTableView>

#include <functional>

class CListCtrlExModel;
class CListCtrlExDelegate;
class CListCtrlExClickWatch;

class CListCtrlEx : public QTableView
{
    Q_OBJECT

public:
    // Sort flags of a column. The direction bits say how a header click sorts; with the toggle
    // bit every click swaps the direction, starting with ascending. 0 = the header does not sort.
    static constexpr int SORT_ASCENDING = 0x1;
    static constexpr int SORT_DESCENDING = 0x2;
    static constexpr int SORT_TOGGLE = 0x4;

    // How two cell texts of a column compare.
    enum SortType {
        SortNone = 0,               // all rows equal: the order stays
        SortInteger = 1,            // leading decimal integer of each text (none = 0)
        SortFloat = 2,              // leading decimal number of each text (none = 0)
        SortText = 3,               // text, case-sensitive
        SortNumberOrText = 4,       // as integers when both texts are exactly non-zero, different
                                    // decimal integers ("12", "-3"; not "012", "+3"); else as 3
        SortTextNoCase = 5,         // text, case-insensitive
        SortNumberOrTextNoCase = 6, // as 4, falling back to 5
        SortDateTime = 7,           // date and time in the user's locale (short or long format, or
                                    // ISO 8601); equal within half a second; unreadable texts are
                                    // equal to each other and sort before every date
    };

    // Results of an end-edit callback.
    static constexpr int END_KEEP = 0;        // the cell keeps its text
    static constexpr int END_WRITE = 1;       // the (possibly changed) text goes into the cell
    static constexpr int END_WRITE_SORT = -1; // as END_WRITE, then re-sort by that column
                                              // (direction unchanged)

    // Called before the editor is shown. It fills the editor from strText (the list then does not)
    // and may set it up (e.g. read-only). It may lend another editor by assigning pEditor: the
    // record keeps the new one for later edits. Assigning nullptr refuses this one edit.
    using BeginEditFn = std::function<void(QWidget*& pEditor, int nRow, int nCol, const QString& strText,
                                           qint64 nRowValue, CListCtrlEx* pList)>;
    // Called however the edit ends; bAccept is false for Escape and when the row went away.
    // strText holds the cell's current text; change it to what the cell should read. The result
    // decides (END_KEEP, END_WRITE, END_WRITE_SORT); any value other than 0 and -1 writes.
    // pEditor is already hidden and handed back, its content intact.
    using EndEditFn = std::function<int(QWidget* pEditor, int nRow, int nCol, QString& strText, qint64 nRowValue,
                                        CListCtrlEx* pList, bool bAccept)>;
    // A column's own order: negative, 0 or positive for row 1 before, level with or after row 2,
    // given the two rows' values. Replaces the sort type of that column.
    using CompareFn = std::function<int(qint64 nRowValue1, qint64 nRowValue2, int nCol)>;

    explicit CListCtrlEx(QWidget* parent = nullptr);
    ~CListCtrlEx() override;

    int ControlId() const;

    // --- Columns ---
    // Inserts a column before nCol (at the end when nCol is past the last one); the alignment is
    // used for the heading and the cells. A width below 0 keeps the default. Returns the index.
    int InsertColumn(int nCol, const QString& strHeading, Qt::Alignment align = Qt::AlignLeft, int nWidth = -1);
    // A heading in another language; a column that does not exist is left alone.
    void SetColumnHeading(int nCol, const QString& strHeading);
    int GetColumnCount() const;

    // Column setters are ignored for a column that does not exist.
    void SetColumnReadOnly(int nCol, bool bReadOnly);
    // An invalid colour means "not set": the row's, then the list's own colour applies.
    void SetColumnColors(int nCol, const QColor& crBack, const QColor& crText);
    void SetColumnEditor(int nCol, BeginEditFn fnBegin, EndEditFn fnEnd, QWidget* pEditor);
    // Sets only the editor; callbacks set before stay.
    void SetColumnEditor(int nCol, QWidget* pEditor);
    void SetColumnSort(int nCol, int nSortFlags, int nSortType);
    void SetColumnCompare(int nCol, int nSortFlags, CompareFn fnCompare);
    // Current sort flags (the direction bits change as toggling headers are clicked); 0 when unset.
    int GetColumnSortFlags(int nCol) const;

    // --- Rows and cells ---
    // Inserts a row before nRow (at the end when nRow is past the last one) with strText in column
    // 0 and the row value nRowValue. Returns the row index, -1 when nRow is negative.
    int InsertItem(int nRow, const QString& strText, qint64 nRowValue = 0);
    int GetItemCount() const;
    bool SetItemText(int nRow, int nCol, const QString& strText);
    // Empty for a cell outside the list.
    QString GetItemText(int nRow, int nCol) const;
    // An edit in the removed row ends without accept and writes nothing.
    bool DeleteItem(int nRow);
    bool DeleteAllItems();
    // Deletes all rows and all columns; column records stay. True when both are gone.
    bool Reset();

    // Row and cell setters are ignored for a row or cell that does not exist; getters give 0.
    void SetRowValue(int nRow, qint64 nValue);
    qint64 GetRowValue(int nRow) const;
    void SetRowReadOnly(int nRow, bool bReadOnly);
    void SetRowColors(int nRow, const QColor& crBack, const QColor& crText);
    void SetRowEditor(int nRow, BeginEditFn fnBegin, EndEditFn fnEnd, QWidget* pEditor);
    void SetRowEditor(int nRow, QWidget* pEditor);

    void SetCellValue(int nRow, int nCol, qint64 nValue);
    qint64 GetCellValue(int nRow, int nCol) const;
    void SetCellReadOnly(int nRow, int nCol, bool bReadOnly);
    void SetCellColors(int nRow, int nCol, const QColor& crBack, const QColor& crText);
    void SetCellEditor(int nRow, int nCol, BeginEditFn fnBegin, EndEditFn fnEnd, QWidget* pEditor);
    void SetCellEditor(int nRow, int nCol, QWidget* pEditor);

    // The colours a cell is drawn with (cell > row > column); invalid = the list's own colour.
    QColor GetCellBackColor(int nRow, int nCol) const;
    QColor GetCellTextColor(int nRow, int nCol) const;
    // True when any of the column, row or cell flags is set (or the cell does not exist).
    bool IsCellReadOnly(int nRow, int nCol) const;

    // Row height in logical pixels (scaled with the screen like everything else).
    void SetRowHeight(int nPixels);

    // First selected row, -1 when none; and all of them, ascending.
    int GetSelectedRow() const;
    QList<int> GetSelectedRows() const;
    void DeleteSelectedRows();

    // --- Editing ---
    // Starts an edit as a double-click would (ending a running one with accept first).
    bool EditCell(int nRow, int nCol);
    // Ends the running edit, if any.
    void EndEdit(bool bAccept);
    bool IsEditing() const { return m_bEditing; }
    // Cell and editor of the running edit; -1 / nullptr when none.
    int GetEditRow() const;
    int GetEditColumn() const;
    QWidget* GetEditor() const;

    // --- Sorting ---
    // Sorts by a column as a header click does when bToggle is set (a column with sort flags 0
    // then does nothing); without bToggle the column's direction stays. False when nothing sorts.
    bool SortByColumn(int nCol, bool bToggle = false);
    int GetSortColumn() const { return m_nSortColumn; }
    // The comparison of one sort type (negative, 0, positive).
    static int CompareTexts(const QString& str1, const QString& str2, int nSortType);

    // --- Options ---
    void SetDeleteKeyRemovesRows(bool bOn) { m_bDeleteKey = bOn; }
    bool GetDeleteKeyRemovesRows() const { return m_bDeleteKey; }
    void SetTabAppendsRows(bool bOn) { m_bAppendOnTab = bOn; }
    bool GetTabAppendsRows() const { return m_bAppendOnTab; }
    // Tab and Shift+Tab leave the list at once (a running edit is accepted) instead of walking its
    // cells: for a list whose selected row is what the window's buttons act on.
    void SetTabLeavesList(bool bOn) { m_bTabLeaves = bOn; }
    bool GetTabLeavesList() const { return m_bTabLeaves; }

protected:
    // Asked for a new row when Tab runs past the last cell with the append option on. Add the row
    // and return true to go on editing in it.
    virtual bool AppendRow();

    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    friend class CListCtrlExDelegate;
    friend class CListCtrlExClickWatch;

    bool IsCellValid(int nRow, int nCol) const;

    // Editing (listctrlexedit.cpp): the delegate, the click watch and the focus tracking.
    void InstallEditing();
    void TearDownEditing();
    bool TabNavigate(bool bForward);
    bool LeaveList(bool bForward);
    void FinishEdit(bool bAccept, bool bRowGone);
    void ScrollCellIntoView(const QModelIndex& index);
    // Delegate side: the editor Qt asks for, its place, its release.
    QWidget* LendEditor(QWidget* pViewport);
    void PlaceEditor(QWidget* pEditor, const QRect& cellRect) const;
    void EditorReleased(QWidget* pEditor);
    void ReturnEditorHome(QWidget* pEditor);
    bool IsInsideEditor(const QWidget* pWidget) const;
    void OnFocusChanged(QWidget* pOld, QWidget* pNow);
    void OnMouseAnywhere(QWidget* pTarget, const QPoint& globalPos);
    void OnHeaderClicked(int nCol);

    CListCtrlExModel* m_pModel = nullptr;
    CListCtrlExDelegate* m_pDelegate = nullptr;
    CListCtrlExClickWatch* m_pClickWatch = nullptr;

    // The running edit.
    bool m_bEditing = false;
    bool m_bEnding = false;  // an end is running: no second end, no new start
    bool m_bOpening = false; // our own call into the view's edit()
    QPersistentModelIndex m_editIndex;
    int m_nEditRow = -1;
    int m_nEditCol = -1;
    QPointer<QWidget> m_pEditor;
    EndEditFn m_fnEditEnd;
    QPointer<QWidget> m_pEditorHome; // the parent the editor goes back to
    bool m_bEditorHomeless = false;  // it had none
    QWidget* m_pLending = nullptr;   // handed to the delegate while the view opens the editor

    // The cell Tab navigation steps from.
    int m_nCurRow = -1;
    int m_nCurCol = -1;
    bool m_bInFocusIn = false;
    bool m_bLeaving = false;

    int m_nSortColumn = -1;
    bool m_bDeleteKey = false;
    bool m_bAppendOnTab = false;
    bool m_bTabLeaves = false;
    QMetaObject::Connection m_focusConnection;
};
