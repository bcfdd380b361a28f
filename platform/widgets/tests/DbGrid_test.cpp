// The data grid in both generations over local data sets: bilingual columns, editing in place, the keys,
// the footer totals, the older grid's column total, widths, saved layouts and cell colours.
#include "DataSetModel.h"
#include "DbTestSupport.h"
#include "T11_Guard.h"
#include "T11_Controls_Edits.h"
#include "T11_dbGrid.h"
#include "T60_dbGrid.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QTest>
#include <gtest/gtest.h>

namespace DbGrid_test {

using namespace dbtest;

// Drives two generations of the data grid through their public calls, simulated keys and real
// painting, each over a small local data set. The two helpers here read the text of a cell or
// title through the grid's model, which is what the view shows. Most tests build a GridWindow, act
// on the grid or on the data set, and then check that the other side followed: current row against
// record number, editor against field, footer against sums. Grid rows count from 0 and record
// numbers from 1. Where a recorder is in place it captures the messages, so a test can require one
// or prove there was none.
QString cell(TxCustomDBGrid* g, int row, int column) { return g->model()->index(row, column).data().toString(); }
QString title(TxCustomDBGrid* g, int column) { return g->model()->headerData(column, Qt::Horizontal).toString(); }

// A list window: a grid over the customers with the name, the balance and the visits.
template <class Grid>
struct GridWindow : DataWindow {
    Grid* G;
    // With open set to false the data set stays uncreated, so a test can define its own fields or
    // change grid settings before any data arrives.
    explicit GridWindow(bool open = true)
        : DataWindow("CustomersList")
    {
        if (open)
            fillCustomers(*db);
        G = new Grid(this);
        // The object name ends up in the section the widths are saved under, CustomersList.G,
        // which SavedWidthsComeBack reads. Renaming it here breaks that test.
        G->setObjectName(QStringLiteral("G"));
        G->set_DataSource(ds);
        // The arguments run Arabic field, other field, Arabic title, other title, width. The grid
        // switches between the two pairs with its layout direction.
        G->AddColumn(QStringLiteral("Name_a"), QStringLiteral("Name_e"), QStringLiteral("الاسم"), QStringLiteral("Name"), 120);
        G->AddColumn(QStringLiteral("Balance"), QStringLiteral("Balance"), QStringLiteral("الرصيد"), QStringLiteral("Balance"), 90);
        G->AddColumn(QStringLiteral("Visits"), QStringLiteral("Visits"), QStringLiteral("الزيارات"), QStringLiteral("Visits"), 70);
        layout->addWidget(G);
        // The three columns need 120 + 90 + 70 = 280 pixels, so they fit at this size with room to
        // spare.
        resize(420, 260);
        Fx->Loaded();
    }
};

TEST(DbGrid, ArabicModeShowsRightToLeftColumnsWithArabicTitles)
{
    ScopedRecorder rec;
    // Has to stand before the window, because the grid takes its starting direction while it is
    // being built.
    LanguageScope arabic(true);
    GridWindow<Tx11dbGrid> w;
    ASSERT_TRUE(showActive(&w));
    TxCustomDBGrid* g = w.G;
    EXPECT_TRUE(g->isRightToLeft());
    EXPECT_EQ(title(g, 0), QStringLiteral("الاسم"));
    EXPECT_EQ(g->Columns()[0]->FieldName(), QStringLiteral("Name_a"));
    EXPECT_EQ(cell(g, 0, 0), QStringLiteral("علي"));
    // The first column is the rightmost one.
    EXPECT_GT(g->columnViewportPosition(0), g->columnViewportPosition(1));

    // Only the grid's direction changes and the Arabic language scope is still active, so fields
    // and titles follow the grid and not the application language.
    g->setLayoutDirection(Qt::LeftToRight);
    EXPECT_EQ(title(g, 0), QStringLiteral("Name"));
    EXPECT_EQ(cell(g, 0, 0), QStringLiteral("Ali"));
    EXPECT_LT(g->columnViewportPosition(0), g->columnViewportPosition(1));

    // A blank Arabic caption keeps the title shown; the field still switches.
    g->Columns()[0]->Title.set_Caption_a(QStringLiteral("  "));
    // Two spaces count as blank, so the title stays at the one shown last, while the field name,
    // which is not blank, goes over to the Arabic one.
    g->setLayoutDirection(Qt::RightToLeft);
    EXPECT_EQ(title(g, 0), QStringLiteral("Name"));
    EXPECT_EQ(cell(g, 0, 0), QStringLiteral("علي"));
    EXPECT_EQ(rec.presenter.count(), 0);
}

TEST(DbGrid, ColumnsDefaultsAndLanguageSwitchByGeneration)
{
    GridWindow<Tx11dbGrid> newer;
    GridWindow<Tx60DBGrid> older;
    // Newer grid: white and $E0E8EC bands, titles in two yellows, Arabic fields left (leading).
    EXPECT_EQ(newer.G->Columns()[0]->Color(), QColor(255, 255, 255));
    // The $ notation puts blue first and red last, so $E0E8EC is red EC, green E8, blue E0 in
    // QColor's order.
    EXPECT_EQ(newer.G->Columns()[1]->Color(), QColor(0xEC, 0xE8, 0xE0));
    EXPECT_EQ(newer.G->Columns()[0]->Title.Color(), QColor(0xFA, 0xF0, 0xC8));
    EXPECT_EQ(newer.G->Columns()[1]->Title.Color(), QColor(0xE6, 0xDC, 0xB4));
    EXPECT_EQ(newer.G->Columns()[0]->BiDiField.Align_a(), taLeftJustify);
    EXPECT_TRUE(newer.G->Columns()[0]->Title.Font_e().font.bold());
    EXPECT_EQ(newer.G->Columns()[0]->Title.Font().color, QColor(0x80, 0, 0x80));
    EXPECT_EQ(newer.G->GridFont().font.pointSizeF(), 10);
    // Older grid: the grid's colour, Arabic fields right, an 8-point font.
    EXPECT_EQ(older.G->Columns()[1]->Color(), older.G->Color());
    EXPECT_EQ(older.G->Columns()[0]->BiDiField.Align_a(), taRightJustify);
    EXPECT_EQ(older.G->GridFont().font.pointSizeF(), 8);

    // An empty name of the language: the newer grid keeps the field, the older one unbinds the column.
    for (TxCustomDBGrid* g : {static_cast<TxCustomDBGrid*>(newer.G), static_cast<TxCustomDBGrid*>(older.G)}) {
        // The name is emptied while the grid is still left to right, so nothing changes until the
        // switch below asks for the Arabic field.
        g->Columns()[0]->BiDiField.set_FieldName_a(QString());
        g->setLayoutDirection(Qt::RightToLeft);
    }
    EXPECT_EQ(cell(newer.G, 0, 0), QStringLiteral("Ali"));
    EXPECT_EQ(cell(older.G, 0, 0), QString());
    EXPECT_EQ(older.G->Columns()[0]->field(), nullptr);
}

TEST(DbGrid, DefaultColumnsComeFromTheFields)
{
    DataWindow w;
    fillCustomers(*w.db);
    // Hiding one field before the grid is attached leaves four of the five to become columns.
    // Their order is that of the fields, so index 1 is Name_a and index 2 is Name_e.
    w.db->fieldByName(QStringLiteral("Visits"))->setVisible(false);
    // The grid lives on the stack but has the window as its parent. Declared after the window, it
    // is destroyed first and removes itself from the parent, which would otherwise delete it as a
    // child.
    Tx60DBGrid g(&w);
    g.set_DataSource(w.ds);
    ASSERT_EQ(g.Columns().Count(), 4);
    EXPECT_EQ(g.Columns().State(), csDefault);
    EXPECT_EQ(title(&g, 1), QStringLiteral("Name_a"));
    EXPECT_EQ(cell(&g, 2, 2), QStringLiteral("Badr"));
}

TEST(DbGrid, InGridEditingPosts)
{
    ScopedRecorder rec;
    GridWindow<Tx60DBGrid> w;
    ASSERT_TRUE(showActive(&w));
    TxCustomDBGrid* g = w.G;
    g->setFocus();
    // Moving the current cell has to move the data set's cursor too: row 1 is record 2.
    g->setCurrentIndex(g->model()->index(1, 0));
    EXPECT_EQ(w.db->recNo(), 2);
    QTest::keyClick(g, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(g->CurrentEditor());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), QStringLiteral("Sara"));
    // F2 opens the editor with the old text in it, so the text is selected for the typing to
    // replace it.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("Salma"));
    // Typing put the record into edit state; Enter writes the cell and moves to the next column.
    EXPECT_EQ(w.db->state(), DataSetState::Edit);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(g->SelectedIndex(), 1);
    EXPECT_EQ(w.db->fieldByName(QStringLiteral("Name_e"))->asString(), QStringLiteral("Salma"));
    // Typing into the next cell replaces it; Down posts the record and moves on.
    QTest::keyClick(g, Qt::Key_F2);
    // Fetched again because the editor belongs to the current cell, and Enter has moved on from
    // the name to the balance.
    auto* balance = qobject_cast<QLineEdit*>(g->CurrentEditor());
    ASSERT_NE(balance, nullptr);
    balance->selectAll();
    QTest::keyClicks(balance, QStringLiteral("99.5"));
    // The key goes to the editor, not the grid, so one key press has to store the cell, post the
    // record and move to the next row.
    QTest::keyClick(balance, Qt::Key_Down);
    EXPECT_EQ(w.db->state(), DataSetState::Browse);
    EXPECT_EQ(w.db->recNo(), 3);
    EXPECT_EQ(g->currentIndex().row(), 2);
    // A field reads the current record, so the cursor goes back to the edited one to see what was
    // stored. The grid is expected to follow to row 1.
    w.db->setRecNo(2);
    EXPECT_EQ(w.db->fieldByName(QStringLiteral("Name_e"))->asString(), QStringLiteral("Salma"));
    EXPECT_EQ(w.db->fieldByName(QStringLiteral("Balance"))->asCurrency(), money("99.5"));
    // Two cells were edited but the record was posted once, so there is one change.
    EXPECT_EQ(w.db->changeCount(), 1);
    EXPECT_EQ(g->currentIndex().row(), 1) << "the grid follows the data set";
    EXPECT_EQ(rec.presenter.count(), 0);
}

TEST(DbGrid, ARefusedCellKeepsItsEditorAndText)
{
    ScopedRecorder rec;
    GridWindow<Tx60DBGrid> w;
    ASSERT_TRUE(showActive(&w));
    TxCustomDBGrid* g = w.G;
    g->setFocus();
    g->setCurrentIndex(g->model()->index(0, 2));
    QTest::keyClick(g, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(g->CurrentEditor());
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    // A number too large for the column is refused as it is typed, and the cell says why; it goes back
    // to the value it held, not to the digits that fitted.
    const QString held = editor->text();
    // Nine nines still fit in the column; the tenth digit makes 9999999999, above the limit of
    // 2147483647. The editor must then show the value it held at first, not 999999999.
    QTest::keyClicks(editor, QStringLiteral("99999999999"));
    EXPECT_EQ(editor->text(), held);
    auto* guard = editor->findChild<TxNumberGuard*>();
    ASSERT_NE(guard, nullptr);
    EXPECT_TRUE(guard->refusal().contains(QStringLiteral("2147483647")));
    // A text that is no number yet is refused when the cell is left: the editor stays with it.
    QTest::keyClick(editor, Qt::Key_Backspace);  // takes the cell's value back and starts anew
    // A lone minus is a valid start of a negative number, so it cannot be refused while typing,
    // only when the cell is left.
    QTest::keyClicks(editor, QStringLiteral("-"));
    QTest::keyClick(editor, Qt::Key_Down);
    // Polls for the message, so the test does not depend on it being shown before the key click
    // returns.
    ASSERT_TRUE(waitUntil([&] { return rec.presenter.count() == 1; }));
    EXPECT_EQ(rec.presenter.requests[0].kind, MessageKind::Error);
    // The editor is looked up again, not taken from the old pointer, because the grid may have
    // replaced it while refusing the move.
    auto* again = qobject_cast<QLineEdit*>(g->CurrentEditor());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->text(), QStringLiteral("-"));
    EXPECT_EQ(g->currentIndex().row(), 0);
    EXPECT_EQ(w.db->recNo(), 1);
    EXPECT_EQ(w.db->fieldByName(QStringLiteral("Visits"))->asInteger(), 1);
}

// ---------------------------------------------------------------------------------------------------
// Keys

struct KeyCase {
    const char* what;
    bool readOnly;
    bool rowSelect;
    // The cell the key is pressed in, counted from 0.
    int row, column;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int expectRow, expectColumn;
    int handlerKey;       // what the window's handler saw (0: consumed by the grid)
    // Rows in the grid after the key. A new record counts even before it is posted, so an append
    // turns 3 into 4.
    int expectRecords;
};

TEST(DbGrid, OlderGridKeyConventions)
{
    // Each case starts from a fresh window with three records and three columns. For example,
    // Enter in the last column starts at row 0, column 2 and ends at row 1, column 0, with the
    // handler seeing 0. Tab makes the same move, yet the handler still sees the key, so moving the
    // cell and consuming the key are separate matters.
    const KeyCase cases[] = {
        {"Enter moves to the next column", false, false, 0, 0, Qt::Key_Return, {}, 0, 1, 0, 3},
        {"Enter on the last column goes to the next record", false, false, 0, 2, Qt::Key_Return, {}, 1, 0, 0, 3},
        {"Enter on the last column of the last record appends", false, false, 2, 2, Qt::Key_Return, {}, 3, 0, 0, 4},
        {"read-only: the record moves, the column stays", true, false, 0, 2, Qt::Key_Return, {}, 1, 2, 0, 3},
        {"read-only, last record: nothing moves", true, false, 2, 2, Qt::Key_Return, {}, 2, 2, 0, 3},
        {"Shift+Enter is not the grid's", false, false, 0, 0, Qt::Key_Return, Qt::ShiftModifier, 0, 0, Qt::Key_Return, 3},
        {"row select: Enter is not the grid's", true, true, 0, 0, Qt::Key_Return, {}, 0, 0, Qt::Key_Return, 3},
        {"Tab wraps to the next record", false, false, 0, 2, Qt::Key_Tab, {}, 1, 0, Qt::Key_Tab, 3},
        {"Down on the last record of an editable grid appends", false, false, 2, 1, Qt::Key_Down, {}, 3, 1, Qt::Key_Down, 4},
        {"Down on the last record of a read-only grid stays", true, false, 2, 1, Qt::Key_Down, {}, 2, 1, Qt::Key_Down, 3},
        {"Ctrl+End goes to the last record", true, false, 0, 1, Qt::Key_End, Qt::ControlModifier, 2, 2, Qt::Key_End, 3},
    };
    for (const KeyCase& c : cases) {
        ScopedRecorder rec;
        GridWindow<Tx60DBGrid> w;
        TxCustomDBGrid* g = w.G;
        g->set_ReadOnly(c.readOnly);
        if (c.rowSelect)
            g->set_Options(g->Options() | dgRowSelect);
        // Neither a key nor 0, so a handler that was never called is told apart from one called
        // with a consumed key.
        int seen = -1;
        // The handler runs even for keys the grid has used up; it then finds the key set to 0.
        g->OnKeyDown = [&](QObject*, int& key, Qt::KeyboardModifiers) { seen = key; };
        ASSERT_TRUE(showActive(&w)) << c.what;
        g->setFocus();
        g->setCurrentIndex(g->model()->index(c.row, c.column));
        QTest::keyClick(g, c.key, c.mods);
        EXPECT_EQ(seen, c.handlerKey) << c.what;
        EXPECT_EQ(g->currentIndex().row(), c.expectRow) << c.what;
        EXPECT_EQ(g->currentIndex().column(), c.expectColumn) << c.what;
        EXPECT_EQ(g->model()->rowCount(), c.expectRecords) << c.what;
        // Compared with the same row as the view's current cell, so the two cursors cannot drift
        // apart unnoticed.
        EXPECT_EQ(g->dataSetModel()->currentRow(), c.expectRow) << c.what << ": the data set follows";
        EXPECT_EQ(rec.presenter.count(), 0) << c.what;
    }
}

TEST(DbGrid, AnUntouchedNewRecordGoesWhenTheGridIsLeft)
{
    ScopedRecorder rec;
    GridWindow<Tx60DBGrid> w;
    auto* other = new QLineEdit(&w);
    w.layout->addWidget(other);
    ASSERT_TRUE(showActive(&w));
    w.G->setFocus();
    w.G->setCurrentIndex(w.G->model()->index(2, 0));
    QTest::keyClick(w.G, Qt::Key_Down);
    // Stops here if Down did not start a new record; the checks below would otherwise pass without
    // testing anything.
    ASSERT_EQ(w.db->state(), DataSetState::Insert);
    // Nothing was typed into the new row, so losing the focus drops it instead of posting it, and
    // the count is back at 3.
    other->setFocus();
    EXPECT_EQ(w.db->state(), DataSetState::Browse);
    EXPECT_EQ(w.db->recordCount(), 3);
}

// Cancelling a new or edited record never writes it, whatever the grid does while the row goes away (the
// view moves its current cell off a vanishing row, and leaving a row posts); after a refused save, Cancel
// shows nothing more.
TEST(DbGrid, CancelNeverPostsTheRecord)
{
    enum class Start { AppendAtEnd, InsertInMiddle, EditRow };
    enum class By { Call, Escape };
    const struct {
        const char* name;
        Start start;
        By by;
        // When set, a post is tried and refused before the cancel, so the record is still being
        // edited with a failed save behind it.
        bool refusedFirst;
    } cases[] = {
        {"append, cancel", Start::AppendAtEnd, By::Call, false},
        {"append, Esc", Start::AppendAtEnd, By::Escape, false},
        {"insert, cancel", Start::InsertInMiddle, By::Call, false},
        {"edit, cancel", Start::EditRow, By::Call, false},
        {"edit, Esc", Start::EditRow, By::Escape, false},
        {"append, refused save, cancel", Start::AppendAtEnd, By::Call, true},
        {"insert, refused save, Esc", Start::InsertInMiddle, By::Escape, true},
        {"edit, refused save, cancel", Start::EditRow, By::Call, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool older : {false, true}) {
            SCOPED_TRACE(older ? "older grid" : "newer grid");
            ScopedRecorder rec;
            // The two window types share only DataWindow as their base, so the window is owned
            // through that. The grid and data set pointers are borrowed from it and end with this
            // round of the loop.
            std::unique_ptr<DataWindow> holder;
            TxCustomDBGrid* g = nullptr;
            ClientDataSet* db = nullptr;
            if (older) {
                auto* w = new GridWindow<Tx60DBGrid>();
                holder.reset(w);
                g = w->G;
                db = w->db;
            } else {
                auto* w = new GridWindow<Tx11dbGrid>();
                holder.reset(w);
                g = w->G;
                db = w->db;
            }
            ASSERT_TRUE(showActive(holder.get()));
            int posts = 0;
            db->beforePost = [&](ClientDataSet& ds) {
                // Counted before the name is checked, so a refused attempt counts too and a post
                // made during the cancel cannot hide behind its own refusal.
                ++posts;
                if (ds.fieldByName(QStringLiteral("Name_e"))->asString() == QLatin1String("Refused"))
                    throw EDatabaseError(QStringLiteral("The name is refused"));
            };
            g->setFocus();
            // The middle row, so that an insert has records on both sides of it and the view has
            // somewhere to go when the row vanishes.
            g->setCurrentIndex(g->model()->index(1, 0));
            switch (c.start) {
            case Start::AppendAtEnd: db->append(); break;
            case Start::InsertInMiddle: db->insert(); break;
            case Start::EditRow: db->edit(); break;
            }
            ASSERT_NE(db->state(), DataSetState::Browse);
            db->fieldByName(QStringLiteral("Name_e"))->setAsString(c.refusedFirst ? QStringLiteral("Refused")
                                                                                  : QStringLiteral("Typed"));
            if (c.refusedFirst) {
                // The exception from beforePost comes out of guarded as a false result and one
                // recorded message. The record stays in its edit or insert state for the cancel
                // that follows.
                EXPECT_FALSE(guarded([&] { db->post(); }));
                EXPECT_EQ(posts, 1);
                EXPECT_EQ(rec.presenter.count(), 1);
            }
            if (c.by == By::Call)
                db->cancel();
            else
                QTest::keyClick(g, Qt::Key_Escape);
            // A cell editor's own Esc undoes the cell first; a second one cancels the record.
            if (db->state() != DataSetState::Browse && c.by == By::Escape)
                QTest::keyClick(g, Qt::Key_Escape);
            // Lets queued events run before counting, so a post or message that comes late is
            // still caught.
            QApplication::processEvents();
            EXPECT_EQ(db->state(), DataSetState::Browse);
            EXPECT_EQ(db->recordCount(), 3);
            EXPECT_EQ(db->changeCount(), 0);
            // In the refused cases the one post is the explicit call above; the cancel itself must
            // add none.
            EXPECT_EQ(posts, c.refusedFirst ? 1 : 0);
            EXPECT_EQ(rec.presenter.count(), c.refusedFirst ? 1 : 0);
            // Read through the grid's model, so a row the view failed to refresh would show up as
            // well as one left in the data set.
            QStringList names;
            for (int r = 0; r < db->recordCount(); ++r)
                names << cell(g, r, 0);
            EXPECT_FALSE(names.contains(QStringLiteral("Typed")));
            EXPECT_FALSE(names.contains(QStringLiteral("Refused")));
        }
    }
}

TEST(DbGrid, SpaceOpensTheListOfAnEditableLookupColumn)
{
    ScopedRecorder rec;
    // Left uncreated because the lookup field has to be added before the data set is created with
    // its own fields.
    GridWindow<Tx60DBGrid> w(false);
    ClientDataSet colours;
    colours.createDataSet({def("Item_id", DataType::Integer), def("Name_e", DataType::String, 10)});
    appendRow(colours, {1, QStringLiteral("Red")});
    appendRow(colours, {2, QStringLiteral("Green")});
    // Colour_id in the record is matched with Item_id in colours, and the name found there is
    // shown. The record below holds key 1, so its cell reads Red.
    w.db->addLookupField(QStringLiteral("ColourName"), DataType::String, 10, QStringLiteral("Colour_id"), &colours,
                         QStringLiteral("Item_id"), QStringLiteral("Name_e"));
    w.db->createDataSet({def("Item_id", DataType::Integer), def("Colour_id", DataType::Integer)});
    appendRow(*w.db, {1, 1});
    w.db->first();
    TxCustomDBGrid* g = w.G;
    // The window's columns name customer fields, which this data set does not have.
    g->Columns().Clear();
    g->AddColumn(QStringLiteral("Item_id"), QStringLiteral("Item_id"), QStringLiteral("#"), QStringLiteral("#"), 40);
    g->AddColumn(QStringLiteral("ColourName"), QStringLiteral("ColourName"), QStringLiteral("اللون"), QStringLiteral("Colour"), 100);
    int seen = -1;
    g->OnKeyDown = [&](QObject*, int& key, Qt::KeyboardModifiers) { seen = key; };
    ASSERT_TRUE(showActive(&w));
    EXPECT_EQ(cell(g, 0, 1), QStringLiteral("Red"));
    g->setFocus();
    g->setCurrentIndex(g->model()->index(0, 1));
    QTest::keyClick(g, Qt::Key_Space);
    // The grid used the key to open the list, so the handler sees 0.
    EXPECT_EQ(seen, 0);
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<QComboBox*>(g->CurrentEditor()) != nullptr; }));
    auto* list = qobject_cast<QComboBox*>(g->CurrentEditor());
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentText(), QStringLiteral("Red"));
    EXPECT_TRUE(waitUntil([&] { return list->view()->isVisible(); }));
    // Choosing puts the record into edit state; posting writes the chosen key.
    list->hidePopup();
    list->setCurrentIndex(1);
    // QComboBox sends this signal only when a user chooses an item, not when the index is set from
    // code, so the test sends it itself.
    emit list->activated(1);
    EXPECT_EQ(w.db->state(), DataSetState::Edit);
    w.db->post();
    // List index 1 is Green, whose key is 2. The key is what the record stores; the name is looked
    // up again for the cell.
    EXPECT_EQ(w.db->fieldByName(QStringLiteral("Colour_id"))->asInteger(), 2);
    EXPECT_EQ(cell(g, 0, 1), QStringLiteral("Green"));

    // On a read-only column Space passes through to the window's handler.
    w.db->cancel();
    g->Columns()[1]->set_ReadOnly(true);
    // The focus may still be with the list's editor, and the key has to reach the grid itself.
    g->setFocus();
    QTest::keyClick(g, Qt::Key_Space);
    EXPECT_EQ(seen, int(Qt::Key_Space));
    EXPECT_EQ(rec.presenter.count(), 0);
}

TEST(DbGrid, CtrlDeleteAsksAndDeletes)
{
    ScopedRecorder rec;
    GridWindow<Tx60DBGrid> w;
    ASSERT_TRUE(showActive(&w));
    w.G->setFocus();
    w.G->setCurrentIndex(w.G->model()->index(1, 0));
    // The recorder answers the question in the user's place. With a no, the record must stay
    // although the question was asked.
    rec.presenter.answer = false;
    QTest::keyClick(w.G, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(w.db->recordCount(), 3);
    ASSERT_EQ(rec.presenter.count(), 1);
    EXPECT_EQ(rec.presenter.requests[0].text, QStringLiteral("Delete record?"));
    rec.presenter.answer = true;
    QTest::keyClick(w.G, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(w.db->recordCount(), 2);
    // The row that held Sara now shows the record that came after it.
    EXPECT_EQ(cell(w.G, 1, 0), QStringLiteral("Badr"));
    // Checks that the deletion has not left the data set's controls switched off, which would stop
    // the grid from following it.
    EXPECT_FALSE(w.db->controlsDisabled());
}

// ---------------------------------------------------------------------------------------------------
// Totals

TEST(DbGrid, FooterTotalsEqualTheColumnSums)
{
    ScopedRecorder rec;
    GridWindow<Tx11dbGrid> w;
    auto* footer = new Tx11dbGridFooter(&w);
    w.layout->addWidget(footer);
    w.G->set_Footer(footer);
    w.G->Columns()[1]->set_TotalValue(true);
    w.G->Columns()[2]->set_TotalValue(true);
    // There is a label for each column, totalled or not, so a label's index is its column's index.
    // A column without a total has an empty label.
    ASSERT_EQ(footer->LabelCount(), 3);
    // Money is summed exactly: 10.10 + 20.20 + 0.05.
    EXPECT_EQ(footer->Label(1)->text(), QStringLiteral("30.35"));
    EXPECT_EQ(footer->Label(2)->text(), QStringLiteral("7"));
    EXPECT_EQ(footer->Label(0)->text(), QString());
    Currency sum;
    // Adds the balances up by walking the records, as a check that does not rely on the footer's
    // own figures.
    for (w.db->first(); !w.db->eof(); w.db->next())
        sum += w.db->fieldByName(QStringLiteral("Balance"))->asCurrency();
    EXPECT_EQ(footer->Label(1)->text(), sum.toString());

    // Edits count once posted.
    w.db->first();
    w.db->edit();
    w.db->fieldByName(QStringLiteral("Visits"))->setAsInteger(10);
    // The record is still in edit state, so the total is unchanged.
    EXPECT_EQ(footer->Label(2)->text(), QStringLiteral("7"));
    w.db->post();
    // The first record's 1 visit became 10, so the total goes from 7 to 7 - 1 + 10 = 16.
    EXPECT_EQ(footer->Label(2)->text(), QStringLiteral("16"));
    // The field's picture is used when it has one.
    w.db->fieldByName(QStringLiteral("Balance"))->setDisplayFormat(QStringLiteral("#,##0.00"));
    // The new balance adds to the 30.35 already there, and the picture puts in the thousands
    // separators. Its 0 visits leave the other total alone.
    appendRow(*w.db, {4, QStringLiteral("خالد"), QStringLiteral("Khalid"), moneyValue("1000000"), 0});
    EXPECT_EQ(footer->Label(1)->text(), QStringLiteral("1,000,030.35"));
    // Totals walk nothing: the cursor stays and the controls are never left disabled.
    EXPECT_EQ(w.db->recNo(), 4);
    EXPECT_FALSE(w.db->controlsDisabled());

    // Only numbers can be totalled: the refusal is shown and aborts, the flag stays off.
    bool aborted = false;
    // EAbort is the silent exception: the reason has already been shown, so the caller only has to
    // stop.
    try {
        w.G->Columns()[0]->set_TotalValue(true);
    } catch (const EAbort&) {
        aborted = true;
    }
    EXPECT_TRUE(aborted);
    EXPECT_FALSE(w.G->Columns()[0]->TotalValue());
    ASSERT_EQ(rec.presenter.count(), 1);
    EXPECT_TRUE(rec.presenter.requests[0].text.startsWith(QStringLiteral("Only the following field types can have total")));

    // An empty data set shows 0.
    w.db->close();
    // The set comes back with its fields but no records, so the labels must fall to zero and not
    // keep the old sums.
    w.db->createDataSet(customerFields());
    EXPECT_EQ(footer->Label(2)->text(), QStringLiteral("0"));
    EXPECT_EQ(footer->Label(1)->text(), QStringLiteral("0.00"));
}

TEST(DbGrid, FooterLabelsSitUnderTheirColumns)
{
    GridWindow<Tx11dbGrid> w;
    auto* footer = new Tx11dbGridFooter(&w);
    w.layout->addWidget(footer);
    w.G->set_Footer(footer);
    footer->set_Separtor(true);
    ASSERT_TRUE(showActive(&w));
    for (bool rtl : {false, true}) {
        // Set on the window, so grid and footer turn round together.
        w.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        // Moving the labels may wait for pending layout events, so these are run before positions
        // are read.
        QCoreApplication::processEvents();
        for (int i = 0; i < 3; ++i) {
            // Header and footer have different origins, so both rectangles are converted to the
            // window's coordinates before they are compared.
            const QRect column(w.G->horizontalHeader()->mapTo(&w, QPoint(w.G->horizontalHeader()->sectionViewportPosition(i), 0)),
                               QSize(w.G->columnWidth(i), 1));
            const QRect label(footer->Label(i)->mapTo(&w, QPoint(0, 0)), footer->Label(i)->size());
            // The label need only lie within its column, not fill it, since the separator line
            // takes some of the room.
            EXPECT_GE(label.left(), column.left()) << rtl << i;
            EXPECT_LE(label.right(), column.right()) << rtl << i;
            const QFrame* line = footer->Line(i);
            EXPECT_TRUE(line->isVisible());
            EXPECT_EQ(line->width(), 4);
            if (!rtl) {
                // The line is 4 pixels wide and starts 3 to the left of the label, so its last
                // pixel falls on the label's first.
                EXPECT_EQ(line->x(), footer->Label(i)->x() - 3);
            }
        }
    }
}

TEST(DbGrid, OlderGridColumnTotal)
{
    GridWindow<Tx60DBGrid> w;
    // Not the first record, so the check further down shows that the cursor comes back to where it
    // was and not just to the start.
    w.db->setRecNo(2);
    // The older grid returns a double, so the comparison allows for rounding, where the footer's
    // text is compared exactly.
    EXPECT_DOUBLE_EQ(w.G->CalcColumnTotal(1), 30.35);
    EXPECT_DOUBLE_EQ(w.G->CalcColumnTotal(2), 7);
    EXPECT_EQ(w.G->CalcColumnTotal(0), 0) << "a text column";
    // Valid columns are 0 to 2. An index on either side gives 0, like a text column, and raises
    // nothing.
    EXPECT_EQ(w.G->CalcColumnTotal(3), 0) << "out of range";
    EXPECT_EQ(w.G->CalcColumnTotal(-1), 0);
    EXPECT_EQ(w.db->recNo(), 2);
    EXPECT_FALSE(w.db->controlsDisabled());
    w.db->close();
    EXPECT_EQ(w.G->CalcColumnTotal(2), 0) << "closed";
    w.db->createDataSet(customerFields());
    EXPECT_EQ(w.G->CalcColumnTotal(2), 0) << "empty";
}

// ---------------------------------------------------------------------------------------------------
// Widths, record numbers, layouts, colours

TEST(DbGrid, ProportionalWidths)
{
    struct Case {
        const char* what;
        // The four values of a column are whether it is visible, whether it is auto-sized, its
        // display width, which serves as its share, and its present width.
        std::vector<TxColumnWidthInput> columns;
        int client;
        std::vector<int> widths;
    };
    // In the first case 500 less the fixed 100 leaves 400, split 10 to 30 into 100 and 300. In the
    // second the hidden column keeps its 400, but this is not taken off the 300, so the other
    // column gets it all.
    const std::vector<Case> cases = {
        {"free width shared by display width", {{true, false, 0, 100}, {true, true, 10, 50}, {true, true, 30, 50}}, 500,
         {100, 100, 300}},
        {"hidden columns take nothing", {{false, false, 0, 400}, {true, true, 10, 50}}, 300, {400, 300}},
        {"no auto-sized column: nothing changes", {{true, false, 0, 100}, {true, false, 0, 90}}, 50, {100, 90}},
        {"exactly no free width: the smallest width", {{true, false, 0, 200}, {true, true, 10, 50}}, 200,
         {200, TxMinAutoColumnWidth}},
        {"less than none: the smallest width", {{true, false, 0, 300}, {true, true, 10, 50}}, 200,
         {300, TxMinAutoColumnWidth}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProportionalColumnWidths(c.columns, c.client, false, 0, 0), c.widths) << c.what;
    // Lines, the indicator and the record numbers come off the free width.
    EXPECT_EQ(ProportionalColumnWidths({{true, true, 10, 50}}, 500, true, 12, 48), std::vector<int>{500 - 12 - 48 - 5});

    // In the grid: resizing gives the free width to the auto-sized column, a grid too narrow shows no box.
    ScopedRecorder rec;
    GridWindow<Tx11dbGrid> w;
    w.G->Columns()[0]->set_AutoSize(true);
    ASSERT_TRUE(showActive(&w));
    const int before = w.G->columnWidth(0);
    // Only column 0 is auto-sized, so it gets all of the extra 100 pixels.
    w.resize(w.width() + 100, w.height());
    QCoreApplication::processEvents();
    EXPECT_EQ(w.G->columnWidth(0), before + 100);
    EXPECT_EQ(w.G->columnWidth(1), 90);
    // The other two columns need 90 + 70 = 160, more than the whole window now has, so no width is
    // free and the smallest one applies.
    w.resize(120, w.height());
    QCoreApplication::processEvents();
    EXPECT_EQ(w.G->columnWidth(0), TxMinAutoColumnWidth);
    EXPECT_EQ(rec.presenter.count(), 0);
}

TEST(DbGrid, RecordNumbersAndTheirColumn)
{
    // The arguments are the row, the current row, the data set's state and the number of posted
    // records. Outside an insert the number is simply the row plus one.
    EXPECT_EQ(GridRecordNumber(0, 1, DataSetState::Browse, 3), 1);
    EXPECT_EQ(GridRecordNumber(3, 3, DataSetState::Insert, 3), 4) << "an appended record not posted";
    EXPECT_EQ(GridRecordNumber(1, 1, DataSetState::Insert, 3), 4) << "a record inserted in the middle";
    // The new row at index 1 pushed the old second record down to index 2, and it keeps its number
    // 2.
    EXPECT_EQ(GridRecordNumber(2, 1, DataSetState::Insert, 3), 2) << "the records after it";
    EXPECT_EQ(GridCellLines(QStringLiteral("a;b|c")), (QStringList{"a", "b", "c"}));
    // A separator at the very start yields no empty line, but two in a row in the middle do.
    EXPECT_EQ(GridCellLines(QStringLiteral(";a;;b")), (QStringList{"a", "", "b"}));
    EXPECT_EQ(GridCellLines(QStringLiteral("one line")), QStringList{"one line"});

    Tx11dbGrid g;
    EXPECT_EQ(g.ViewRecNoWidth(), 48);
    // The width is held between 20 and 200: 5 becomes 20, and 500 becomes 200.
    g.set_ViewRecNoWidth(5);
    EXPECT_EQ(g.ViewRecNoWidth(), 20);
    g.set_ViewRecNoWidth(500);
    EXPECT_EQ(g.ViewRecNoWidth(), 200);
    // The indicator is switched off first, to show that asking for record numbers brings it back;
    // they are drawn in the same header.
    g.set_Options(g.Options() & ~TxDBGridOptions(dgIndicator));
    g.set_ViewRecordNo(true);
    EXPECT_TRUE(g.Options() & dgIndicator);
    // The indicator's 12 pixels plus the limited width of 200.
    EXPECT_EQ(g.verticalHeader()->sizeHint().width(), 12 + 200);
    EXPECT_EQ(g.TitleHeight(), 24);
    EXPECT_EQ(g.Color(), QColor(0xEC, 0xE8, 0xE0));
}

TEST(DbGrid, SavedWidthsComeBack)
{
    // Both windows run under the same temporary home, so the second finds what the first saved and
    // the user's own settings are not touched.
    TempHome home;
    {
        GridWindow<Tx11dbGrid> w;
        w.G->set_SaveLayout(true);
        // Changes the header as a user's drag would, and the column's own width has to follow it.
        w.G->horizontalHeader()->resizeSection(1, 133);
        EXPECT_EQ(w.G->Columns()[1]->Width(), 133);
        w.db->close();   // saved when the link goes
    }
    EXPECT_EQ(ReadIniValue(QStringLiteral("CustomersList.G"), QStringLiteral("Column_1"), QString()).toString(),
              QStringLiteral("133"));
    // Starts without data, so that SaveLayout is already on when the data set opens.
    GridWindow<Tx11dbGrid> again(false);
    again.G->set_SaveLayout(true);
    fillCustomers(*again.db);
    // The window's constructor gives this column 90, so 133 can only be the saved width.
    EXPECT_EQ(again.G->columnWidth(1), 133);
    EXPECT_EQ(again.G->columnWidth(0), 120);
}

TEST(DbGrid, CellColourHandlerSkipsTheHighlightedCellAndADisabledGrid)
{
    GridWindow<Tx60DBGrid> w;
    // The window is shown without being made active, and the current cell has to be highlighted
    // all the same.
    w.G->set_Options(w.G->Options() | dgAlwaysShowSelection);
    w.G->setCurrentIndex(w.G->model()->index(0, 0));
    std::vector<int> calls;
    QStringList names;
    w.G->OnCellColor = [&](QObject*, int column, QColor& font, QColor& cellColour) {
        calls.push_back(column);
        // The handler sees the painted record, the cursor stays where it is.
        if (column == 0)
            names << w.G->RowValue(QStringLiteral("Name_e")).toString();
        font = Qt::red;
        cellColour = Qt::gray;
    };
    w.show();
    QCoreApplication::processEvents();
    // The first showing may already have painted the cells, so the records start afresh and hold
    // one painting only.
    calls.clear();
    names.clear();
    const QImage image = w.G->viewport()->grab().toImage();
    // Nine cells, the current one highlighted.
    EXPECT_EQ(calls.size(), 8u);
    // Names are noted only for column 0, whose cell in the first row is the highlighted one, so
    // the first record is absent. Having the other two proves RowValue reads the painted record
    // while the cursor stays on record 1.
    EXPECT_EQ(names, (QStringList{QStringLiteral("Sara"), QStringLiteral("Badr")}));
    EXPECT_EQ(w.db->recNo(), 1);
    const QRect second = w.G->visualRect(w.G->model()->index(1, 1));
    // Sampled one pixel inside the left edge, to read the cell's background and not its text.
    EXPECT_EQ(image.pixelColor(second.left() + 1, second.center().y()), QColor(Qt::gray));
    const QRect current = w.G->visualRect(w.G->model()->index(0, 0));
    // The handler was not called for this cell, so it has the palette's highlight and not the
    // grey.
    EXPECT_EQ(image.pixelColor(current.left() + 1, current.center().y()),
              w.G->palette().color(QPalette::Active, QPalette::Highlight));
    calls.clear();
    w.G->setEnabled(false);
    (void)w.G->viewport()->grab();
    EXPECT_TRUE(calls.empty());
}

TEST(DbGrid, DroppedFilesAreReportedTogether)
{
    GridWindow<Tx11dbGrid> w;
    int count = 0;
    QString names;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf")), QUrl::fromLocalFile(QStringLiteral("/tmp/b c.jpg")),
                  QUrl::fromLocalFile(QStringLiteral("/tmp/d.txt"))});
    // The shell's drag: enter, then drop.
    auto dropFiles = [&] {
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // An item view receives drags on its viewport, so the events are sent there and not to the
        // grid.
        QApplication::sendEvent(w.G->viewport(), &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w.G->viewport(), &drop);
        return enter.isAccepted();
    };
    EXPECT_FALSE(dropFiles()) << "no handler: the grid takes no files";
    EXPECT_EQ(count, 0);
    // The same drag was refused a moment ago; setting the handler is what makes the grid accept
    // files.
    w.G->set_OnDropFile([&](QObject*, int c, const QString& files) {
        count = c;
        names = files;
    });
    EXPECT_TRUE(dropFiles());
    EXPECT_EQ(count, 3);
    // One call covers the whole drop, with local paths joined by a bar, so a name with a space in
    // it stays in one piece.
    EXPECT_EQ(names, QStringLiteral("/tmp/a.pdf|/tmp/b c.jpg|/tmp/d.txt"));
}

TEST(DbGrid, ALargeDataSetIsNotCopied)
{
    DataWindow w;
    w.db->createDataSet(customerFields());
    {
        // Keeps the data set's controls disabled during the inserts; the inner block ends its life
        // before the grid is attached.
        TxControlsDisabled quiet(w.db);
        for (int i = 0; i < 2000; ++i)
            appendRow(*w.db, {i, QStringLiteral("اسم"), QStringLiteral("Name %1").arg(i), moneyValue("1.5"), i});
    }
    Tx60DBGrid g(&w);
    g.set_DataSource(w.ds);
    EXPECT_EQ(g.model()->rowCount(), 2000);
    // No columns were added, so they come from the fields, and index 2 is Name_e. The last row is
    // numbered 1999 because the names count from 0.
    EXPECT_EQ(cell(&g, 1999, 2), QStringLiteral("Name 1999"));
    w.db->last();
    EXPECT_EQ(g.currentIndex().row(), 1999);
}

}  // namespace DbGrid_test
