// Editable list: which editor and which colours a cell gets (cell > row > column), read-only
// refusal, how an edit ends and what the end callback's result does, Tab across the editable cells
// and out of the list, header sorting by each comparison type, a cell wider than the list,
// borrowed editors going home, rows removed under an edit, the two options.
#include "controls/listctrlex.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

// A window with a field before and after the list, and three hidden editors it lends the list.
struct Fixture {
    // Must stay the first member, because the initialisers of the line edits below already use
    // window.get(). It owns the other widgets as their Qt parent, so the raw pointers in this
    // struct are never deleted by the fixture itself.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QLineEdit* before = new QLineEdit(window.get());
    // Set by the constructor, which parents it to the window. A test may delete it early: a
    // destroyed child leaves its parent's list, so the window does not delete it a second time.
    CListCtrlEx* list;
    QLineEdit* after = new QLineEdit(window.get());
    QLineEdit* colEditor = new QLineEdit(window.get());
    QLineEdit* rowEditor = new QLineEdit(window.get());
    QLineEdit* cellEditor = new QLineEdit(window.get());

    // Fills the list so that a cell's text names its starting place: row 2, column 1 holds "r2c1".
    // A custom list passes into the window's ownership here, so the caller must not delete it
    // after the fixture is gone. With rows = 0 only the columns are made.
    explicit Fixture(int rows = 3, int cols = 3, CListCtrlEx* custom = nullptr)
        : list(custom ? custom : new CListCtrlEx)
    {
        list->setParent(window.get());
        list->setObjectName(QStringLiteral("5004"));
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(before);
        layout->addWidget(list);
        layout->addWidget(after);
        // The list joins the window after all the line edits exist, so by default it would come
        // last in the focus chain. These two calls put it between the outer fields, which the Tab
        // tests rely on when they expect the focus in "before" or "after".
        QWidget::setTabOrder(before, list);
        QWidget::setTabOrder(list, after);
        colEditor->setObjectName(QStringLiteral("column editor"));
        rowEditor->setObjectName(QStringLiteral("row editor"));
        cellEditor->setObjectName(QStringLiteral("cell editor"));
        // Hiding must be explicit and come before window->show(), since showing a parent also
        // shows each child that was not hidden by hand. Their names let a failed comparison say
        // which editor was used.
        for (QLineEdit* e : {colEditor, rowEditor, cellEditor}) {
            e->setFrame(false);
            e->hide();
        }
        for (int c = 0; c < cols; ++c)
            list->InsertColumn(c, QStringLiteral("C%1").arg(c), Qt::AlignLeft, 80);
        for (int r = 0; r < rows; ++r) {
            // The third argument is the row's value, here its starting index. It stays with the
            // row when rows move, so callbacks and sort checks can tell which row they really
            // have.
            list->InsertItem(r, QStringLiteral("r%1c0").arg(r), r);
            for (int c = 1; c < cols; ++c)
                list->SetItemText(r, c, QStringLiteral("r%1c%2").arg(r).arg(c));
        }
        window->resize(400, 300);
        window->show();
        // A widget reports hasFocus() only inside the active window, so the window is activated
        // and waited for before any test sends keys.
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

    // Gives viewport coordinates, not widget ones: the list's own coordinates also count its
    // header and frame. The cell has to be scrolled into view for a click there to hit it.
    QPoint CellCentre(int row, int col) const { return list->visualRect(list->model()->index(row, col)).center(); }
    // Through the window, so that the press, release, press and double-click all arrive as
    // they do from a real mouse (the widget form sends the double-click alone).
    void DoubleClick(int row, int col) const
    {
        // Events sent to a window handle are placed in window coordinates, so the cell's point is
        // mapped from the viewport up to the window first.
        const QPoint at = list->viewport()->mapTo(window.get(), CellCentre(row, col));
        QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    }
    void Click(int row, int col) const
    {
        // Item views take their cell clicks on the viewport, so a click sent to the list widget
        // itself would miss the cell.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, CellCentre(row, col));
    }
    void ClickHeader(int col) const
    {
        QHeaderView* header = list->horizontalHeader();
        // The middle of the section keeps clear of the resize grips at its edges, where a press
        // would start a resize and not a sort. With 80 pixel columns and no scrolling, column 1 is
        // hit at x = 80 + 40 = 120.
        const QPoint at(header->sectionViewportPosition(col) + header->sectionSize(col) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
    bool Focus(QWidget* w) const
    {
        w->setFocus(Qt::OtherFocusReason);
        // Polls for up to two seconds and returns false on timeout, so callers wrap it in QVERIFY.
        return QTest::qWaitFor([w] { return w->hasFocus(); }, 2000);
    }
    // Replaces the running editor's text as a user would.
    void Type(const QString& text) const
    {
        // The cast gives null when no edit is running or the editor is no line edit, for example
        // the combo box, and the check then fails the test before the pointer is used.
        auto* edit = qobject_cast<QLineEdit*>(list->GetEditor());
        QVERIFY(edit);
        // With the whole text selected the first typed key replaces it, so "r1c1" becomes "Zed"
        // and not "r1c1Zed".
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    QStringList Column(int col) const
    {
        // Reads the rows in their present order from top to bottom, so one comparison checks both
        // the contents and the result of a sort or removal.
        QStringList texts;
        for (int r = 0; r < list->GetItemCount(); ++r)
            texts << list->GetItemText(r, col);
        return texts;
    }
    // Sends a key to whatever has the focus, as the keyboard would.
    static void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // During an edit this reaches the editor, otherwise the list or a neighbouring field. Some
        // widget must have the focus when it is called, which is why tests wait for the focus
        // first.
        QTest::keyClick(QApplication::focusWidget(), key, mods);
    }
};

// Renders the widget off screen and reads one point of the picture, so the result does not depend
// on other windows lying over it.
QColor Pixel(QWidget* w, QPoint logical)
{
    const QImage shot = w->grab().toImage();
    const qreal dpr = shot.devicePixelRatio();
    // The grabbed image is in device pixels while the point is in logical ones. At a ratio of 1.5
    // the logical point (100, 20) is read at pixel (150, 30).
    return shot.pixelColor(QPoint(qRound(logical.x() * dpr), qRound(logical.y() * dpr)));
}

// A list whose append hook adds one row per call, up to a limit.
class CGrowingList : public CListCtrlEx
{
public:
    // Counts refused calls as well, so a test can tell "the hook was not asked" from "the hook was
    // asked and added nothing".
    int m_nCalls = 0;
    int m_nLimit = 1;

protected:
    // Returns true only when a row was really added, which is what tells the list whether there is
    // a new cell to go on to.
    bool AppendRow() override
    {
        ++m_nCalls;
        // The counter is raised before this test. With the limit of 1, the first call compares 1 >
        // 1 and adds a row, the second compares 2 > 1 and refuses.
        if (m_nCalls > m_nLimit)
            return false;
        // Inserting at the item count puts the row at the end, and the returned index is used to
        // blank its remaining cells.
        const int row = InsertItem(GetItemCount(), QStringLiteral("new"));
        for (int c = 1; c < GetColumnCount(); ++c)
            SetItemText(row, c, QString());
        return true;
    }
};

} // namespace

// Qt Test runs a slot once for each row of the slot of the same name ending in _data. Each test
// builds its own Fixture, so no list state carries over from one case to the next and the order of
// the tests does not matter.
class ListCtrlExTest : public QObject
{
    Q_OBJECT

private slots:
    void editorPrecedence_data();
    void editorPrecedence();
    void readOnlyRefuses_data();
    void readOnlyRefuses();
    void colourPrecedence_data();
    void colourPrecedence();
    void endOfEdit_data();
    void endOfEdit();
    void beginCallbackFillsSwapsOrRefuses();
    void tabNavigation_data();
    void tabNavigation();
    void sortTypes_data();
    void sortTypes();
    void sortMovesRowRecordsAndEndsEdit();
    void wideCellEditorClipped();
    void editorIsBorrowedNotOwned();
    void rowsRemovedUnderAnEdit();
    void comboEditorPopupKeepsEdit();
    void deleteKeyOption();
    void appendOnTabOption();
};

// ---------------------------------------------------------------------------------------------

void ListCtrlExTest::editorPrecedence_data()
{
    // The three flags say where an editor is set for cell (1, 1). "used" is the object name of the
    // editor that must open, and an empty name means that no edit may start.
    QTest::addColumn<bool>("onColumn");
    QTest::addColumn<bool>("onRow");
    QTest::addColumn<bool>("onCell");
    QTest::addColumn<QString>("used");

    QTest::newRow("none") << false << false << false << "";
    QTest::newRow("column") << true << false << false << "column editor";
    QTest::newRow("row over column") << true << true << false << "row editor";
    QTest::newRow("cell over column") << true << false << true << "cell editor";
    QTest::newRow("cell over row") << false << true << true << "cell editor";
    QTest::newRow("cell over row and column") << true << true << true << "cell editor";
}

// Gives the column, the row and the cell three different editors, then looks at which one a real
// double-click brings out in cell (1, 1).
void ListCtrlExTest::editorPrecedence()
{
    QFETCH(bool, onColumn);
    QFETCH(bool, onRow);
    QFETCH(bool, onCell);
    QFETCH(QString, used);

    Fixture f;
    if (onColumn)
        f.list->SetColumnEditor(1, f.colEditor);
    if (onRow)
        f.list->SetRowEditor(1, f.rowEditor);
    if (onCell)
        f.list->SetCellEditor(1, 1, f.cellEditor);
    // Editors elsewhere must not leak into cell (1, 1).
    f.list->SetCellEditor(0, 1, f.rowEditor);

    f.DoubleClick(1, 1);
    // Without an editor at any level the cell cannot be edited at all. The remaining checks need a
    // running edit, so the case ends here.
    if (used.isEmpty()) {
        QVERIFY(!f.list->IsEditing());
        return;
    }
    QVERIFY(f.list->IsEditing());
    QWidget* editor = f.list->GetEditor();
    QCOMPARE(editor->objectName(), used);
    QVERIFY(editor->isVisible());
    // Focus may arrive a little after the editor is shown, so it is waited for and not checked at
    // once.
    QVERIFY(QTest::qWaitFor([editor] { return editor->hasFocus(); }, 2000));
    QCOMPARE(qobject_cast<QLineEdit*>(editor)->text(), QStringLiteral("r1c1"));
    QCOMPARE(f.list->GetEditRow(), 1);
    QCOMPARE(f.list->GetEditColumn(), 1);
    // An 80 pixel cell fits inside the viewport, so the editor covers it exactly. A cell wider
    // than the viewport is clipped instead, see wideCellEditorClipped().
    QCOMPARE(editor->geometry(), f.list->visualRect(f.list->model()->index(1, 1)));
    // Only one editor is out at a time.
    int shown = 0;
    // When all three levels have an editor, the two that lost must still be hidden, not merely
    // covered by the winner.
    for (QLineEdit* e : {f.colEditor, f.rowEditor, f.cellEditor})
        shown += e->isVisible() ? 1 : 0;
    QCOMPARE(shown, 1);
}

void ListCtrlExTest::readOnlyRefuses_data()
{
    QTest::addColumn<QString>("readOnly");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<bool>("edits");

    // Crosses three ways to start an edit with four read-only states, giving twelve cases.
    // Read-only has to hold for the programmatic EditCell() as well as for the mouse and the
    // keyboard.
    for (const char* trigger : {"double-click", "F2", "EditCell"}) {
        QTest::addRow("writable, %s", trigger) << "" << trigger << true;
        QTest::addRow("column read-only, %s", trigger) << "column" << trigger << false;
        QTest::addRow("row read-only, %s", trigger) << "row" << trigger << false;
        QTest::addRow("cell read-only, %s", trigger) << "cell" << trigger << false;
    }
    // A flag on cell (1, 2) must not spread to its neighbour (1, 1) in the same row.
    QTest::newRow("other cell read-only") << "other cell"
                                          << "double-click" << true;
}

void ListCtrlExTest::readOnlyRefuses()
{
    QFETCH(QString, readOnly);
    QFETCH(QString, trigger);
    QFETCH(bool, edits);

    Fixture f;
    f.list->SetColumnEditor(1, f.colEditor);
    // A cell editor does not lift a read-only column or row.
    f.list->SetCellEditor(1, 1, f.cellEditor);
    if (readOnly == u"column")
        f.list->SetColumnReadOnly(1, true);
    else if (readOnly == u"row")
        f.list->SetRowReadOnly(1, true);
    else if (readOnly == u"cell")
        f.list->SetCellReadOnly(1, 1, true);
    else if (readOnly == u"other cell")
        f.list->SetCellReadOnly(1, 2, true);

    if (trigger == u"double-click") {
        f.DoubleClick(1, 1);
    } else if (trigger == u"F2") {
        // F2 acts on the current cell of the focused list, so both the focus and the current index
        // have to be set before the key is sent.
        QVERIFY(f.Focus(f.list));
        f.list->setCurrentIndex(f.list->model()->index(1, 1));
        Fixture::Key(Qt::Key_F2);
    } else {
        // EditCell() reports by its result whether an edit was opened, so a refusal is visible to
        // the caller.
        QCOMPARE(f.list->EditCell(1, 1), edits);
    }
    QCOMPARE(f.list->IsEditing(), edits);
    // When the edit is allowed it is the cell's editor that opens, as it wins over the column's.
    // When refused, it must not even flash up and stay.
    QCOMPARE(f.cellEditor->isVisible(), edits);
    // The query gives the combined answer: it has to be true for (1, 1) even when only the column
    // or only the row carries the flag.
    QCOMPARE(f.list->IsCellReadOnly(1, 1), !edits);
    QCOMPARE(f.list->GetItemText(1, 1), QStringLiteral("r1c1"));
}

// ---------------------------------------------------------------------------------------------

void ListCtrlExTest::colourPrecedence_data()
{
    // Which records carry a colour: column 1, row 1, cell (1, 1). Expected back and text colour of
    // the three cells (1, 1), (1, 0), (0, 1), named by their source.
    QTest::addColumn<bool>("onColumn");
    QTest::addColumn<bool>("onRow");
    QTest::addColumn<bool>("onCell");
    QTest::addColumn<QStringList>("expected");

    // "list" means that no record colours the cell, so it falls back to the list's own background.
    QTest::newRow("none") << false << false << false << QStringList{"list", "list", "list"};
    QTest::newRow("column") << true << false << false << QStringList{"column", "list", "column"};
    QTest::newRow("row") << false << true << false << QStringList{"row", "row", "list"};
    QTest::newRow("row over column") << true << true << false << QStringList{"row", "row", "column"};
    QTest::newRow("cell only") << false << false << true << QStringList{"cell", "list", "list"};
    // All three levels at once: (1, 1) takes the cell's colour, (1, 0) shares only the row and
    // takes that, (0, 1) shares only the column and takes that.
    QTest::newRow("cell over both") << true << true << true << QStringList{"cell", "row", "column"};
}

void ListCtrlExTest::colourPrecedence()
{
    QFETCH(bool, onColumn);
    QFETCH(bool, onRow);
    QFETCH(bool, onCell);
    QFETCH(QStringList, expected);

    // The colours differ between the sources, so a cell that picked the wrong record cannot pass
    // by chance.
    const QMap<QString, QColor> back{
        {"column", QColor(200, 200, 200)}, {"row", QColor(10, 120, 30)}, {"cell", QColor(250, 200, 0)}};
    const QMap<QString, QColor> text{
        {"column", QColor(0, 0, 0)}, {"row", QColor(255, 255, 255)}, {"cell", QColor(0, 0, 255)}};
    Fixture f;
    if (onColumn)
        f.list->SetColumnColors(1, back["column"], text["column"]);
    if (onRow)
        f.list->SetRowColors(1, back["row"], text["row"]);
    if (onCell)
        f.list->SetCellColors(1, 1, back["cell"], text["cell"]);
    // A selected or current cell may be painted with a highlight, which would hide the colour that
    // is read back from the screen below.
    f.list->clearSelection();
    f.list->setCurrentIndex({});

    const QColor base = f.list->palette().color(QPalette::Base);
    // The points are used as pairs only: x holds the row and y the column.
    const QList<QPoint> cells{{1, 1}, {1, 0}, {0, 1}};
    for (int i = 0; i < cells.size(); ++i) {
        const int row = cells[i].x();
        const int col = cells[i].y();
        const QString& source = expected[i];
        // An invalid QColor is how the getters say "no colour set". The drawn pixel then has to
        // match the palette's base colour.
        const QColor wantBack = source == u"list" ? QColor() : back[source];
        const QColor wantText = source == u"list" ? QColor() : text[source];
        QCOMPARE(f.list->GetCellBackColor(row, col), wantBack);
        QCOMPARE(f.list->GetCellTextColor(row, col), wantText);
        // And the cell is drawn so: a point in its right part, away from the text.
        const QRect r = f.list->visualRect(f.list->model()->index(row, col));
        const QColor drawn = Pixel(f.list->viewport(), QPoint(r.right() - 4, r.center().y()));
        QCOMPARE(drawn, source == u"list" ? base : wantBack);
    }
}

// ---------------------------------------------------------------------------------------------

void ListCtrlExTest::endOfEdit_data()
{
    // how: the user's way of ending; callback: none, or the end callback's behaviour.
    QTest::addColumn<QString>("how");
    // An empty name runs the case without an end callback. "acceptSeen" is compared only when
    // there is a callback to receive it, and "column1" is the whole column after the edit, so a
    // write into a wrong row is noticed too.
    QTest::addColumn<QString>("callback");
    QTest::addColumn<bool>("acceptSeen");
    QTest::addColumn<QStringList>("column1");

    const QStringList untouched{"r0c1", "r1c1", "r2c1"};
    const QStringList typed{"r0c1", "Zed", "r2c1"};
    QTest::newRow("Enter, no callback") << "enter"
                                        << "" << true << typed;
    QTest::newRow("Escape, no callback") << "escape"
                                         << "" << false << untouched;
    QTest::newRow("focus to another control") << "focus"
                                              << "" << true << typed;
    QTest::newRow("click on another cell") << "click cell"
                                           << "" << true << typed;
    QTest::newRow("click on the header") << "click header"
                                         << "" << true << typed;
    QTest::newRow("click on the window") << "click window"
                                         << "" << true << typed;
    QTest::newRow("EndEdit(true)") << "api accept"
                                   << "" << true << typed;
    QTest::newRow("EndEdit(false)") << "api cancel"
                                    << "" << false << untouched;
    // The user accepted, but the callback's result decides: accept is reported as true and the
    // cell still keeps "r1c1".
    QTest::newRow("Enter, callback keeps") << "enter"
                                           << "keep" << true << untouched;
    QTest::newRow("Enter, callback writes editor text") << "enter"
                                                        << "write" << true << typed;
    QTest::newRow("Enter, callback rewrites") << "enter"
                                              << "rewrite" << true << QStringList{"r0c1", "<Zed>", "r2c1"};
    // The reverse case: Escape is reported as not accepted, yet a callback that asks for a write
    // still gets it.
    QTest::newRow("Escape, callback writes anyway") << "escape"
                                                    << "write" << false << typed;
    QTest::newRow("Escape, callback keeps") << "escape"
                                            << "keep" << false << untouched;
    // With case counted, "Z" comes before "r", so the edited row moves from 1 to 0 once the new
    // text is in.
    QTest::newRow("Enter, callback writes and re-sorts") << "enter"
                                                         << "sort" << true << QStringList{"Zed", "r0c1", "r2c1"};
    QTest::newRow("callback ending again") << "enter"
                                           << "reenter" << true << typed;
}

void ListCtrlExTest::endOfEdit()
{
    QFETCH(QString, how);
    QFETCH(QString, callback);
    QFETCH(bool, acceptSeen);
    QFETCH(QStringList, column1);

    int calls = 0;
    // Starts as the opposite of the expected value, so a callback that never ran cannot pass the
    // comparison by luck.
    bool accepted = !acceptSeen;
    Fixture f;
    if (callback.isEmpty()) {
        f.list->SetColumnEditor(1, f.colEditor);
    } else {
        // "text" is a reference and carries the new cell text back, while the return value says
        // whether to write it. Unexpected arguments lead to END_KEEP, so the cases that expect a
        // written text then fail on the column's contents.
        auto end = [&](QWidget* editor, int row, int col, QString& text, qint64 value, CListCtrlEx* list,
                       bool accept) -> int {
            ++calls;
            accepted = accept;
            // The row and its value as they were when the edit started; the editor already put away.
            if (row != 1 || col != 1 || value != 1 || list != f.list || editor != f.colEditor || editor->isVisible())
                return CListCtrlEx::END_KEEP;
            // The editor is hidden by now but still holds what was typed, so its text can be read
            // here.
            const QString typedText = qobject_cast<QLineEdit*>(editor)->text();
            if (callback == u"keep")
                return CListCtrlEx::END_KEEP;
            if (callback == u"rewrite") {
                text = QLatin1Char('<') + typedText + QLatin1Char('>');
                return 7; // any other value writes
            }
            text = typedText;
            if (callback == u"reenter") {
                // Ending the edit again from inside its own callback, and moving the focus away as
                // well, must not start a second round: the call count is checked to be 1
                // afterwards.
                list->EndEdit(true);
                f.after->setFocus();
            }
            return callback == u"sort" ? CListCtrlEx::END_WRITE_SORT : CListCtrlEx::END_WRITE;
        };
        f.list->SetColumnEditor(1, nullptr, end, f.colEditor);
    }
    // Gives END_WRITE_SORT an order to apply. A plain write must not use it: "Zed" would sort
    // first, yet those cases expect it to stay in row 1.
    f.list->SetColumnSort(1, CListCtrlEx::SORT_ASCENDING, CListCtrlEx::SortText);

    f.DoubleClick(1, 1);
    QVERIFY(f.list->IsEditing());
    f.Type(QStringLiteral("Zed"));

    // Each branch leaves the edit by another route, and all of them have to arrive at the same
    // clean end state checked below.
    if (how == u"enter")
        Fixture::Key(Qt::Key_Return);
    else if (how == u"escape")
        Fixture::Key(Qt::Key_Escape);
    else if (how == u"focus")
        QVERIFY(f.Focus(f.after));
    else if (how == u"click cell")
        f.Click(2, 0);
    else if (how == u"click header")
        f.ClickHeader(0); // column 0 has no sort: the click only ends the edit
    else if (how == u"click window")
        QTest::mouseClick(f.window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(2, f.window->height() - 2));
    else if (how == u"api accept")
        f.list->EndEdit(true);
    else if (how == u"api cancel")
        f.list->EndEdit(false);

    QVERIFY(!f.list->IsEditing());
    QVERIFY(!f.colEditor->isVisible());
    // The editor was lent to the list for the edit, and every way of ending has to hand it back to
    // its former parent.
    QCOMPARE(f.colEditor->parentWidget(), f.window.get());
    QCOMPARE(f.Column(1), column1);
    if (!callback.isEmpty()) {
        QCOMPARE(calls, 1);
        QCOMPARE(accepted, acceptSeen);
    }
    // Enter and Escape leave the focus on the list, ready for the next key.
    if (how == u"enter" && callback != u"reenter")
        QVERIFY(f.list->hasFocus());
    if (how == u"escape")
        QVERIFY(f.list->hasFocus());
}

// The begin callback gets the editor pointer by reference. Leaving it alone uses the lent editor,
// setting it to null refuses the edit, and pointing it elsewhere swaps the editor. It also fills
// in the starting text itself.
void ListCtrlExTest::beginCallbackFillsSwapsOrRefuses()
{
    // Captured by reference, so one registered callback can behave differently from edit to edit
    // as the test changes this string.
    QString mode;
    Fixture f;
    auto begin = [&](QWidget*& editor, int row, int col, const QString& text, qint64 value, CListCtrlEx*) {
        if (mode == u"refuse") {
            editor = nullptr;
            return;
        }
        if (mode == u"swap")
            editor = f.cellEditor;
        // Packs all the arguments into the text, so one comparison checks them together: cell (2,
        // 2) with row value 2 gives "r2c2/2,2/2".
        qobject_cast<QLineEdit*>(editor)->setText(QStringLiteral("%1/%2,%3/%4").arg(text).arg(row).arg(col).arg(value));
    };
    f.list->SetColumnEditor(2, begin, nullptr, f.colEditor);

    mode = QStringLiteral("fill");
    QVERIFY(f.list->EditCell(2, 2));
    QCOMPARE(f.colEditor->text(), QStringLiteral("r2c2/2,2/2")); // the list did not overwrite it
    // Ends without accepting, so the packed text does not get written into the cell.
    f.list->EndEdit(false);

    mode = QStringLiteral("refuse");
    // A refusal has to show in the result, and the lent editor must stay hidden.
    QVERIFY(!f.list->EditCell(2, 2));
    QVERIFY(!f.colEditor->isVisible());

    // Refusing once keeps the editor; swapping keeps the new one.
    mode = QStringLiteral("swap");
    QVERIFY(f.list->EditCell(0, 2));
    QCOMPARE(f.list->GetEditor(), f.cellEditor);
    f.Type(QStringLiteral("New"));
    // This is the keypad's Enter, a different key code from the Key_Return used in endOfEdit().
    // Both must accept the edit.
    Fixture::Key(Qt::Key_Enter);
    QCOMPARE(f.list->GetItemText(0, 2), QStringLiteral("New"));
    mode = QStringLiteral("fill");
    // The callback no longer changes the pointer in this mode, so finding cellEditor here proves
    // that the list remembered the swap.
    QVERIFY(f.list->EditCell(1, 2));
    QCOMPARE(f.list->GetEditor(), f.cellEditor);
}

// ---------------------------------------------------------------------------------------------

void ListCtrlExTest::tabNavigation_data()
{
    // Editable: (0,1) (0,2) (1,2) (2,1) (2,2); column 0 and cell (1,1) read-only.
    // start: a cell to edit first ("r,c"), "list" (focus on the list, no edit) or "click r,c".
    // land: the cell now edited, or "after"/"before" when the focus left the list.
    QTest::addColumn<QString>("start");
    // The key and its modifiers travel as plain integers, since these need no metatype of their
    // own in the data table, and are cast back when the key is sent.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<QString>("land");

    const int none = Qt::NoModifier;
    QTest::newRow("Tab to the next column") << "0,1" << int(Qt::Key_Tab) << none << "0,2";
    // After (0, 2) comes row 1, where column 0 and cell (1, 1) are both read-only, so the next
    // cell that can be edited is (1, 2).
    QTest::newRow("Tab skips read-only cells to the next row") << "0,2" << int(Qt::Key_Tab) << none << "1,2";
    QTest::newRow("Tab past the last cell leaves") << "2,2" << int(Qt::Key_Tab) << none << "after";
    // Qt delivers Shift+Tab as Key_Backtab with the Shift modifier, so that is what has to be
    // sent. Going back from (2, 1), column 0 is skipped and the edit lands in (1, 2).
    QTest::newRow("Shift+Tab back a row") << "2,1" << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "1,2";
    QTest::newRow("Shift+Tab before the first cell leaves")
        << "0,1" << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "before";
    // Editable cells remain after (0, 1), but with Ctrl the key skips them all and goes straight
    // to the next control.
    QTest::newRow("Ctrl+Tab leaves at once") << "0,1" << int(Qt::Key_Tab) << int(Qt::ControlModifier) << "after";
    QTest::newRow("Tab on the list starts at the first cell") << "list" << int(Qt::Key_Tab) << none << "0,1";
    QTest::newRow("Shift+Tab on the list starts at the last cell")
        << "list" << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << "2,2";
    // The clicked cell is read-only and opens no editor, but it still marks the place from which
    // Tab searches on.
    QTest::newRow("Tab goes on from the clicked cell") << "click 1,0" << int(Qt::Key_Tab) << none << "1,2";
    QTest::newRow("Ctrl+Tab on the list leaves") << "list" << int(Qt::Key_Tab) << int(Qt::ControlModifier) << "after";
}

void ListCtrlExTest::tabNavigation()
{
    QFETCH(QString, start);
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(QString, land);

    Fixture f;
    // One editor shared by two columns: it is handed back and lent again on the way.
    f.list->SetColumnEditor(1, f.colEditor);
    f.list->SetColumnEditor(2, f.colEditor);
    f.list->SetColumnReadOnly(0, true);
    f.list->SetCellReadOnly(1, 1, true);

    // Stays at -1 when the case starts without an edit, which later skips the check that the edit
    // left behind was accepted.
    int startRow = -1;
    int startCol = -1;
    if (start == u"list") {
        QVERIFY(f.Focus(f.before));
        // Tabbing into the list only gives it the focus. No editor may open until the next Tab is
        // pressed.
        Fixture::Key(Qt::Key_Tab); // into the list by keyboard
        QVERIFY(f.list->hasFocus());
        QVERIFY(!f.list->IsEditing());
    } else if (start.startsWith(u"click ")) {
        // "click " is six characters long, so "click 1,0" leaves "1,0", which splits into row 1
        // and column 0.
        const QStringList rc = start.mid(6).split(u',');
        f.Click(rc[0].toInt(), rc[1].toInt());
        QVERIFY(f.list->hasFocus());
    } else {
        const QStringList rc = start.split(u',');
        startRow = rc[0].toInt();
        startCol = rc[1].toInt();
        QVERIFY(f.list->EditCell(startRow, startCol));
        // The key is sent to whatever has the focus, so the editor must have it first or Tab would
        // go to the list instead.
        QVERIFY(QTest::qWaitFor([&f] { return f.colEditor->hasFocus(); }, 2000));
        f.Type(QStringLiteral("typed"));
    }

    Fixture::Key(Qt::Key(key), Qt::KeyboardModifiers(mods));

    if (startRow >= 0) // the edit that was left ended with accept
        QCOMPARE(f.list->GetItemText(startRow, startCol), QStringLiteral("typed"));
    if (land == u"after" || land == u"before") {
        QVERIFY(!f.list->IsEditing());
        QVERIFY(!f.colEditor->isVisible());
        QVERIFY((land == u"after" ? f.after : f.before)->hasFocus());
        return;
    }
    const QStringList rc = land.split(u',');
    QVERIFY(f.list->IsEditing());
    QCOMPARE(f.list->GetEditRow(), rc[0].toInt());
    QCOMPARE(f.list->GetEditColumn(), rc[1].toInt());
    QVERIFY(f.colEditor->isVisible());
    QVERIFY(f.colEditor->hasFocus());
    // The same editor just held "typed" for the previous cell. It has to be loaded afresh with the
    // text of the cell it now stands in.
    QCOMPARE(f.colEditor->text(), f.list->GetItemText(rc[0].toInt(), rc[1].toInt()));
}

// ---------------------------------------------------------------------------------------------

void ListCtrlExTest::sortTypes_data()
{
    // "clicks" is the number of header clicks before the order is compared, which lets one table
    // cover toggling as well as the comparison types.
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("sorted");

    const int asc = CListCtrlEx::SORT_ASCENDING;
    const int desc = CListCtrlEx::SORT_DESCENDING;
    const int toggle = CListCtrlEx::SORT_TOGGLE;
    const QStringList mixed{"10", "9", "abc", "Abc", "007", "0"};

    // Only the leading number counts, so "100 dB" sorts as 100. A text without one sorts as 0,
    // which puts "abc" between "-5" and "9".
    QTest::newRow("integers") << 1 << asc << 1 << QStringList{"10", "9", "100 dB", "-5", "abc"}
                              << QStringList{"-5", "abc", "9", "10", "100 dB"};
    QTest::newRow("integers, descending")
        << 1 << desc << 1 << QStringList{"10", "9", "100"} << QStringList{"100", "10", "9"};
    // Twenty nines do not fit into a signed 64-bit integer, whose largest value has nineteen
    // digits. The order must survive that and not wrap around.
    QTest::newRow("integers beyond 64 bits")
        << 1 << asc << 1 << QStringList{"99999999999999999999", "1", "-99999999999999999999"}
        << QStringList{"-99999999999999999999", "1", "99999999999999999999"};
    // Values closer than 1 are still told apart.
    QTest::newRow("floating point") << 2 << asc << 1 << QStringList{"1.5", "1.2", "0.5", "1e1", "-.25"}
                                    << QStringList{"-.25", "0.5", "1.2", "1.5", "1e1"};
    // Upper case comes before lower case here, so "B" sorts ahead of "a".
    QTest::newRow("text with case") << 3 << asc << 1 << QStringList{"b", "B", "a", "A"}
                                    << QStringList{"A", "B", "a", "b"};
    // "b" and "B" compare as equal, so they keep the order in which they were inserted.
    QTest::newRow("text without case (stable)")
        << 5 << asc << 1 << QStringList{"b", "C", "B", "a"} << QStringList{"a", "b", "B", "C"};
    // Numbers come first and by value, so "007" lies between "0" and "9", and "9" before "10". The
    // texts follow, and with case counted "Abc" precedes "abc".
    QTest::newRow("mixed 4") << 4 << asc << 1 << mixed << QStringList{"0", "007", "9", "10", "Abc", "abc"};
    // The same input without regard to case: the two texts are now equal and stay as inserted,
    // "abc" first.
    QTest::newRow("mixed 6") << 6 << asc << 1 << mixed << QStringList{"0", "007", "9", "10", "abc", "Abc"};
    // A header click still makes this the sort column, but with type 0 no row moves.
    QTest::newRow("type 0 keeps the order") << 0 << asc << 1 << QStringList{"b", "a"} << QStringList{"b", "a"};
    QTest::newRow("no sort flags: the click does nothing")
        << 3 << 0 << 1 << QStringList{"b", "a"} << QStringList{"b", "a"};
    QTest::newRow("toggle: first click ascending")
        << 3 << toggle << 1 << QStringList{"b", "c", "a"} << QStringList{"a", "b", "c"};
    QTest::newRow("toggle: second click descending")
        << 3 << toggle << 2 << QStringList{"b", "c", "a"} << QStringList{"c", "b", "a"};
    QTest::newRow("toggle: third click ascending")
        << 3 << toggle << 3 << QStringList{"b", "c", "a"} << QStringList{"a", "b", "c"};
    // Without the toggle flag a repeated click sorts in the same direction again.
    QTest::newRow("no toggle: second click stays")
        << 3 << desc << 2 << QStringList{"b", "c", "a"} << QStringList{"c", "b", "a"};

    // Dates as this locale writes them, in an order their texts do not have; one unreadable.
    const QLocale locale;
    // The three moments are in rising order, but they are written in different formats, so a
    // comparison of the plain texts could not be relied on to find it.
    const QDateTime d1(QDate(2019, 12, 31), QTime(23, 0));
    const QDateTime d2(QDate(2020, 2, 1), QTime(8, 30));
    const QDateTime d3(QDate(2020, 11, 5), QTime(8, 30));
    const QString s1 = locale.toString(d1, QLocale::ShortFormat);
    const QString s2 = locale.toString(d2, QLocale::LongFormat);
    const QString s3 = locale.toString(d3.date(), QLocale::ShortFormat);
    // A text that is no date sorts before every date when ascending, and therefore comes last in
    // the descending case.
    QTest::newRow("dates") << 7 << asc << 1 << QStringList{s3, "never", s1, s2} << QStringList{"never", s1, s2, s3};
    QTest::newRow("dates, descending") << 7 << desc << 1 << QStringList{s1, "never", s3, s2}
                                       << QStringList{s3, s2, s1, "never"};
    // ISO dates are understood whatever the locale, with or without a time of day.
    QTest::newRow("ISO dates") << 7 << asc << 1 << QStringList{"2020-05-01", "2020-01-31T10:00:00", "2019-12-31"}
                               << QStringList{"2019-12-31", "2020-01-31T10:00:00", "2020-05-01"};
}

void ListCtrlExTest::sortTypes()
{
    QFETCH(int, type);
    QFETCH(int, flags);
    QFETCH(int, clicks);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, sorted);

    // Starts without rows so that the column holds the case's texts and nothing else.
    Fixture f(0, 2);
    for (int r = 0; r < texts.size(); ++r) {
        // The name in column 0 and the row value both record the starting position, so after the
        // sort each row can show that its parts stayed together.
        f.list->InsertItem(r, QStringLiteral("row%1").arg(r), r);
        f.list->SetItemText(r, 1, texts[r]);
    }
    f.list->SetColumnSort(1, flags, type);
    for (int i = 0; i < clicks; ++i)
        f.ClickHeader(1);

    QCOMPARE(f.Column(1), sorted);
    // Each row took its record (and its other cells) along.
    for (int r = 0; r < f.list->GetItemCount(); ++r)
        QCOMPARE(f.list->GetItemText(r, 0), QStringLiteral("row%1").arg(f.list->GetRowValue(r)));
    // With no sort flags the click is ignored completely: no sort column is recorded and the
    // header shows no arrow.
    QCOMPARE(f.list->GetSortColumn(), flags == 0 ? -1 : 1);
    QCOMPARE(f.list->horizontalHeader()->isSortIndicatorShown(), flags != 0);
}

// Sorts by row value through a compare callback while an edit is open, then checks that everything
// attached to a row went with it.
void ListCtrlExTest::sortMovesRowRecordsAndEndsEdit()
{
    int compared = 0;
    Fixture f(0, 2);
    const QList<qint64> values{30, 10, 20};
    for (int r = 0; r < values.size(); ++r) {
        f.list->InsertItem(r, QStringLiteral("v%1").arg(values[r]), values[r]);
        f.list->SetItemText(r, 1, QStringLiteral("x"));
    }
    // The invalid second colour leaves the text colour unset, so only the background is recorded.
    f.list->SetRowColors(0, QColor(1, 2, 3), QColor());
    f.list->SetCellValue(0, 1, 77);
    f.list->SetCellReadOnly(0, 1, true);
    // The callback receives the values of two rows and the column, and answers negative, zero or
    // positive: for 10 and 30 it gives -20, so 10 comes first. The cast to int is exact for values
    // this small.
    f.list->SetColumnCompare(0, CListCtrlEx::SORT_ASCENDING, [&](qint64 a, qint64 b, int col) {
        ++compared;
        return col == 0 ? int(a - b) : 0;
    });
    f.list->SetColumnEditor(1, f.colEditor);

    // An edit running when the header is clicked ends (accepted) before the rows move.
    QVERIFY(f.list->EditCell(2, 1));
    // Typed into row 2, whose value is 20. After the sort that row is in the middle, so the text
    // has to turn up in row 1.
    f.Type(QStringLiteral("edited"));
    f.ClickHeader(0);
    QVERIFY(!f.list->IsEditing());
    // Shows that the order came from the callback and not from a comparison of the texts, which
    // would give the same result here.
    QVERIFY(compared > 0);
    QCOMPARE(f.Column(0), (QStringList{"v10", "v20", "v30"}));
    QCOMPARE(f.Column(1), (QStringList{"x", "edited", "x"}));
    // Row 0's colours, cell value and read-only flag now live in row 2.
    QCOMPARE(f.list->GetCellBackColor(2, 0), QColor(1, 2, 3));
    QCOMPARE(f.list->GetCellValue(2, 1), 77);
    QVERIFY(f.list->IsCellReadOnly(2, 1));
    // The flag must not also stay behind at index 0, where another row is now.
    QVERIFY(!f.list->IsCellReadOnly(0, 1));
}

// ---------------------------------------------------------------------------------------------

void ListCtrlExTest::wideCellEditorClipped()
{
    Fixture f(3, 3);
    f.list->setColumnWidth(0, 100);
    f.list->setColumnWidth(1, 900); // far wider than the list
    f.list->setColumnWidth(2, 60);
    f.list->SetColumnEditor(0, f.colEditor);
    f.list->SetColumnEditor(1, f.colEditor);
    const int width = f.list->viewport()->width();
    // The test means something only if the column really is wider than the viewport, so this is
    // checked before going on.
    QVERIFY(width < 900);

    QVERIFY(f.list->EditCell(1, 1));
    const QRect cell = f.list->visualRect(f.list->model()->index(1, 1));
    // Column 1 begins at 100, right after column 0, so the list has to have scrolled by 100 pixels
    // to bring its left edge to x = 0.
    QCOMPARE(cell.x(), 0); // scrolled to the cell's left edge
    const QRect box = f.colEditor->geometry();
    QCOMPARE(box.x(), 0);
    // The width is cut to the visible part less 4 pixels. In a viewport 370 wide the editor would
    // be 366 wide, not 900.
    QCOMPARE(box.x() + box.width(), width - 4);
    QCOMPARE(box.y(), cell.y());
    QCOMPARE(box.height(), cell.height());

    // Back to a cell left of the visible area: scrolled so its left edge shows again.
    QVERIFY(f.list->EditCell(1, 0));
    QCOMPARE(f.list->horizontalScrollBar()->value(), 0);
    // This cell is only 100 wide and fits, so the editor takes its full rectangle again with
    // nothing cut off.
    QCOMPARE(f.colEditor->geometry(), f.list->visualRect(f.list->model()->index(1, 0)));
}

void ListCtrlExTest::editorIsBorrowedNotOwned()
{
    int calls = 0;
    Fixture f;
    f.list->SetColumnEditor(
        1, nullptr,
        [&calls](QWidget*, int, int, QString&, qint64, CListCtrlEx*, bool) {
            ++calls;
            return 1;
        },
        f.colEditor);
    QVERIFY(f.list->EditCell(0, 1));
    // While the edit runs, the editor is a child of the viewport, so it is placed in cell
    // coordinates. This is also what puts it at risk when the list is deleted.
    QVERIFY(f.list->viewport()->isAncestorOf(f.colEditor));
    f.list->EndEdit(true);
    QCOMPARE(f.colEditor->parentWidget(), f.window.get());
    QCOMPARE(calls, 1);

    // The list goes away in the middle of an edit: the editor survives, at home, and no callback
    // runs into a half-destroyed owner.
    QVERIFY(f.list->EditCell(0, 1));
    // A QPointer turns null by itself when its object is destroyed, so it can be tested after the
    // delete without touching freed memory.
    QPointer<QLineEdit> editor = f.colEditor;
    // From here on f.list points to a destroyed object and must not be used, so the checks below
    // look only at the editor and the counter.
    delete f.list;
    QVERIFY(editor);
    QCOMPARE(editor->parentWidget(), f.window.get());
    QVERIFY(!editor->isVisible());
    // Still 1 from the first edit: the interrupted one was dropped without calling back.
    QCOMPARE(calls, 1);
}

void ListCtrlExTest::rowsRemovedUnderAnEdit()
{
    QList<bool> accepts; // outlives the list: an edit still open at the end ends with the window
    Fixture f(4, 2);
    f.list->SetColumnEditor(
        1, nullptr,
        [&accepts](QWidget* editor, int, int, QString& text, qint64, CListCtrlEx*, bool accept) {
            accepts << accept;
            text = qobject_cast<QLineEdit*>(editor)->text();
            return 1; // writes whenever it can
        },
        f.colEditor);

    // A row above the edited one goes: the edit follows its row.
    QVERIFY(f.list->EditCell(2, 1));
    f.Type(QStringLiteral("kept"));
    QVERIFY(f.list->DeleteItem(0));
    QVERIFY(f.list->IsEditing());
    // Row 2 became row 1 when row 0 was deleted, and Enter then has to write to the new index.
    QCOMPARE(f.list->GetEditRow(), 1);
    Fixture::Key(Qt::Key_Return);
    QCOMPARE(f.Column(1), (QStringList{"r1c1", "kept", "r3c1"}));

    // The edited row itself goes: the end says "not accepted" and nothing is written anywhere.
    QVERIFY(f.list->EditCell(1, 1));
    f.Type(QStringLiteral("lost"));
    QVERIFY(f.list->DeleteItem(1));
    // Deleting the edited row closes the edit as part of the call, so no editor is left over a row
    // that no longer exists.
    QVERIFY(!f.list->IsEditing());
    QVERIFY(!f.colEditor->isVisible());
    QCOMPARE(f.Column(1), (QStringList{"r1c1", "r3c1"}));

    // All rows go.
    QVERIFY(f.list->EditCell(0, 1));
    QVERIFY(f.list->DeleteAllItems());
    QVERIFY(!f.list->IsEditing());
    // One entry for each edit ended so far: Enter accepted the first, and the two removals ended
    // the others with false. The callback asked for a write each time, but with the row gone there
    // was no cell to write to.
    QCOMPARE(accepts, (QList<bool>{true, false, false}));

    // Reset drops the columns too but keeps their records for the re-created columns.
    f.list->SetColumnColors(1, QColor(9, 9, 9), QColor());
    QVERIFY(f.list->Reset());
    QCOMPARE(f.list->GetColumnCount(), 0);
    f.list->InsertColumn(0, QStringLiteral("A"));
    f.list->InsertColumn(1, QStringLiteral("B"));
    f.list->InsertItem(0, QStringLiteral("x"));
    QCOMPARE(f.list->GetCellBackColor(0, 1), QColor(9, 9, 9));
    // The column's editor was never set again, so the edit can open only if Reset() kept that
    // record along with the colour.
    QVERIFY(f.list->EditCell(0, 1));
}

void ListCtrlExTest::comboEditorPopupKeepsEdit()
{
    Fixture f;
    auto* combo = new QComboBox(f.window.get());
    combo->addItems({"Red", "Green", "Blue"});
    // Like the line edits, the combo box belongs to the window and must be hidden until the list
    // borrows it.
    combo->hide();
    f.list->SetCellEditor(1, 1, combo);
    f.list->SetItemText(1, 1, QStringLiteral("Green"));

    f.DoubleClick(1, 1);
    QVERIFY(f.list->IsEditing());
    QCOMPARE(combo->currentText(), QStringLiteral("Green")); // the cell text went in
    // The open popup takes the input away from the combo box. That must not count as leaving the
    // editor, or the edit would end before an item could be picked.
    combo->showPopup();
    QVERIFY(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 2000));
    QVERIFY(f.list->IsEditing());
    // A click in the open list picks an item; it is no click outside the editor.
    QAbstractItemView* items = combo->view();
    // Row 2 of the popup is "Blue", which differs from the cell's "Green", so the pick is visible
    // in the result.
    const QPoint blue = items->visualRect(items->model()->index(2, 0)).center();
    QTest::mouseClick(items->viewport(), Qt::LeftButton, Qt::NoModifier, blue);
    QVERIFY(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 2000));
    QCOMPARE(combo->currentText(), QStringLiteral("Blue"));
    // Picking an item changes only the combo box. The cell gets the new text when the edit itself
    // ends.
    QVERIFY(f.list->IsEditing());
    f.list->setFocus(); // focus back to the list: the edit ends with accept
    QVERIFY(!f.list->IsEditing());
    QCOMPARE(f.list->GetItemText(1, 1), QStringLiteral("Blue"));
}

void ListCtrlExTest::deleteKeyOption()
{
    Fixture f(4, 2);
    f.list->SetColumnEditor(1, f.colEditor);
    QVERIFY(!f.list->GetDeleteKeyRemovesRows());
    QVERIFY(f.Focus(f.list));
    // A row is selected on purpose, so that with the option off the Delete key has something it
    // could remove and still leaves all four rows.
    f.list->selectRow(1);
    Fixture::Key(Qt::Key_Delete);
    QCOMPARE(f.list->GetItemCount(), 4);

    f.list->SetDeleteKeyRemovesRows(true);
    // Adds row 3 to the selection and keeps row 1, giving two rows that are not adjacent.
    f.list->selectionModel()->select(f.list->model()->index(3, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(f.list->GetSelectedRows(), (QList<int>{1, 3}));
    // Removing row 1 moves the old row 3 up to index 2, so the removal has to allow for that
    // shift. The survivors "r0c0" and "r2c0" show that the right rows went.
    Fixture::Key(Qt::Key_Delete);
    QCOMPARE(f.Column(0), (QStringList{"r0c0", "r2c0"}));

    // Delete inside an editor edits the text, it removes no row.
    QVERIFY(f.list->EditCell(0, 1));
    // With the cursor in front of the text, Delete takes the "r" from "r0c1" and leaves "0c1".
    f.colEditor->setCursorPosition(0);
    Fixture::Key(Qt::Key_Delete);
    QCOMPARE(f.colEditor->text(), QStringLiteral("0c1"));
    QCOMPARE(f.list->GetItemCount(), 2);
}

void ListCtrlExTest::appendOnTabOption()
{
    // Kept under its own type for access to the call counter. The fixture gives it to the window,
    // which deletes it.
    auto* grow = new CGrowingList;
    Fixture f(2, 2, grow);
    f.list->SetColumnEditor(1, f.colEditor);

    // Off: Tab past the last cell leaves the list and asks nobody.
    QVERIFY(f.list->EditCell(1, 1));
    Fixture::Key(Qt::Key_Tab);
    QVERIFY(f.after->hasFocus());
    QCOMPARE(grow->m_nCalls, 0);

    // On: the hook adds a row and the edit goes on in it; when it adds none, the list is left.
    f.list->SetTabAppendsRows(true);
    QVERIFY(f.list->EditCell(1, 1));
    // This text has to be written to row 1 before the edit moves on to the appended row.
    f.Type(QStringLiteral("last"));
    Fixture::Key(Qt::Key_Tab);
    QCOMPARE(grow->m_nCalls, 1);
    QCOMPARE(f.list->GetItemCount(), 3);
    QCOMPARE(f.list->GetItemText(1, 1), QStringLiteral("last"));
    QVERIFY(f.list->IsEditing());
    // Column 0 has no editor, so in the new row 2 the edit goes to column 1.
    QCOMPARE(f.list->GetEditRow(), 2);
    QCOMPARE(f.list->GetEditColumn(), 1);
    // The hook has reached its limit: it is asked a second time, adds nothing, and Tab then leaves
    // the list as it does with the option off.
    Fixture::Key(Qt::Key_Tab);
    QCOMPARE(grow->m_nCalls, 2);
    QCOMPARE(f.list->GetItemCount(), 3);
    QVERIFY(!f.list->IsEditing());
    QVERIFY(f.after->hasFocus());
}

// Supplies main() with a QApplication, which the widgets need. The generated moc file is included
// below because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(ListCtrlExTest)
#include "controls_listctrlex.moc"
