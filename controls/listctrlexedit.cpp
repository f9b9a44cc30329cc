// In-place editing of the list: the delegate that lends the owner's editors to the view, the
// watch that ends an edit on a click elsewhere, the start and end of an edit, and the keyboard
// (Tab walks the cells that accept an edit, then leaves the list).
#include "controls/listctrlex.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMetaProperty>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QWheelEvent>

#include <algorithm>

#include "controls/listctrlexmodel.h"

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

} // namespace

// ---------------------------------------------------------------------------------------------
// Setting up and tearing down

void CListCtrlEx::InstallEditing()
{
    m_pDelegate = new CListCtrlExDelegate(this);
    setItemDelegate(m_pDelegate);
    m_pClickWatch = new CListCtrlExClickWatch(this);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    // Tab is ours: it walks editable cells, then leaves the list.
    setTabKeyNavigation(false);
    m_focusConnection = connect(qApp, &QApplication::focusChanged, this, &CListCtrlEx::OnFocusChanged);
}

void CListCtrlEx::TearDownEditing()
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

// ---------------------------------------------------------------------------------------------
// Editing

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
    ListCtrlEx::EditInfo* record = m_pModel->EditRecord(nRow, nCol);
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
            if (ListCtrlEx::EditInfo* again = m_pModel->EditRecord(nRow, nCol))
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
        m_pModel->RowChanged(index.row());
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
    if (m_bTabLeaves)
        return LeaveList(bForward);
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
