// The tour prices: every vehicle with the board's names, tours numbered per
// vehicle, the checks of a tour, a tour a contract leg names kept; and the
// tour picker as the contract editor calls it.
#include "Code_Table_TestSupport.h"

#include "Field.h"
#include "Select_Tour.h"
#include "T11_Guard.h"
#include "T11_dbControls_Choice.h"
#include "T11_dbControls_Edits.h"
#include "T60_dbGrid.h"
#include "Tours_List.h"

#include <QPointer>
#include <QTest>
#include <QTimer>

namespace Tours_List_test {

// Gives the tests two ways to make a tour: AddTour works the window as a user does, while Tour
// writes the row straight into the table, so its numbers are chosen by the test.
class Tours : public Code_Table_TestSupport::ListsTest {
protected:
    void SetUp() override
    {
        ListsTest::SetUp();
        // The third area serves as a destination in several tests, and as a starting area without
        // tours in the picker test.
        server->Execute(QStringLiteral("INSERT INTO Areas VALUES (3, 'مكة', 'Makkah')"));
    }
    TToursList* OpenTours()
    {
        return Open<TToursList>(QStringLiteral("ToursList"), QStringLiteral("ToursList"));
    }
    // Add a tour to the current vehicle through the window; the state afterwards.
    DataSetState AddTour(TToursList* w, int from, int to, const char* cost, int kms = 0)
    {
        w->xdbSpeedButton3->Click();
        // When the insert itself is turned down, the fields must not be written, so the state is
        // handed back at once.
        if (w->db2->state() != DataSetState::Insert)
            return w->db2->state();
        // Zero, like an empty cost below, leaves the field untouched, which is how a test presents
        // a tour with that value missing.
        if (from)
            w->db2->fieldByName(QStringLiteral("AreaFrom_id"))->setAsInteger(from);
        if (to)
            w->db2->fieldByName(QStringLiteral("AreaTo_id"))->setAsInteger(to);
        if (*cost)
            w->db2->fieldByName(QStringLiteral("cost"))->setAsString(QString::fromLatin1(cost));
        if (kms)
            w->db2->fieldByName(QStringLiteral("Kms"))->setAsInteger(kms);
        // A refused save leaves the dataset in Insert and an accepted one brings it to Browse, so
        // the returned state tells the caller the outcome.
        w->xdbSpeedButton1->Click();
        return w->db2->state();
    }
    // Skips the window's checks and numbering. The cost goes into the statement unquoted, so it
    // has to be a plain number such as "2400".
    void Tour(int vehicle, int id, int from, int to, const char* cost)
    {
        server->Execute(QStringLiteral("INSERT INTO Travels_price (Vehicle_id, Item_id, AreaFrom_id, AreaTo_id, cost, Kms, "
                                       "User_id) VALUES (%1, %2, %3, %4, %5, 100, 2)")
                            .arg(vehicle)
                            .arg(id)
                            .arg(from)
                            .arg(to)
                            .arg(QLatin1String(cost)));
    }
};

TEST_F(Tours, EveryVehicleIsListedWithTheBoardsNamesAndItsTours)
{
    BuiltBoard();
    Tour(2, 1, 1, 2, "2400");
    Tour(2, 2, 2, 3, "1800");
    auto* w = OpenTours();
    ASSERT_TRUE(w);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Tours price"));
    // All 18 vehicles, also those of a branch the user does not see (no tile: no name).
    EXPECT_EQ(w->db1->recordCount(), 18);
    // Relies on the window opening on vehicle 1; nothing has moved the cursor yet.
    EXPECT_EQ(w->db1->fieldByName(QStringLiteral("VehicleNameE"))->asString(),
              board->FindVehicle(1)->StaticInfoRec.Title_e);
    // The comparison above would also hold if both names were empty, so the name is checked for
    // content as well.
    EXPECT_FALSE(w->db1->fieldByName(QStringLiteral("VehicleNameE"))->asString().isEmpty());
    ASSERT_TRUE(w->db1->locate(QStringLiteral("Item_id"), 17));
    EXPECT_TRUE(w->db1->fieldByName(QStringLiteral("VehicleNameE"))->asString().isEmpty());
    // The tours follow the current vehicle: none for 17, then two once the cursor stands on
    // vehicle 2.
    EXPECT_EQ(w->db2->recordCount(), 0);
    ASSERT_TRUE(w->db1->locate(QStringLiteral("Item_id"), 2));
    EXPECT_EQ(Column(*w->db2, QStringLiteral("ToNameE")), QStringList({"Jeddah", "Makkah"}));
    EXPECT_EQ(Column(*w->db2, QStringLiteral("FromNameA")), QStringList({"الرياض", "جدة"}));
    EXPECT_TRUE(w->xItem_id->isReadOnly());
    EXPECT_TRUE(said.texts.isEmpty()) << said.texts.join('|').toStdString();
}

TEST_F(Tours, ToursAreNumberedPerVehicleAndChecked)
{
    auto* w = OpenTours();
    ASSERT_TRUE(w);
    // The cases run in order against one database and build on each other: the duplicate case
    // needs the 1 to 2 tour saved by the first. The id is only looked at for accepted tours.
    const struct {
        int vehicle;
        int from, to;
        const char* cost;
        const char* refusal;
        int id;  // the number it is saved under
    } cases[] = {
        {1, 1, 2, "2400", "", 1},
        {1, 2, 1, "2350.5", "", 2},
        {1, 0, 2, "100", "Invalid from region.", 0},
        {1, 1, 0, "100", "Invalid to region.", 0},
        {1, 1, 3, "", "Invalid cost.", 0},
        {1, 1, 3, "0", "Invalid cost.", 0},
        {1, 1, 3, "-5", "Invalid cost.", 0},
        {1, 1, 2, "999", "Duplicated tour to vehicle.", 0},
        {1, 3, 3, "50", "", 3},   // from an area to the same area
        {2, 1, 2, "2400", "", 1}, // the same pair on another vehicle; its own numbers
    };
    // Refusals use up no number: vehicle 1 saves tours 1 and 2, is refused six times, and its next
    // tour still gets 3. Vehicle 2 starts again at 1.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.vehicle) + " " + c.cost + " " + c.refusal);
        ASSERT_TRUE(w->db1->locate(QStringLiteral("Item_id"), c.vehicle));
        said.clear();
        const DataSetState after = AddTour(w, c.from, c.to, c.cost, 950);
        if (*c.refusal) {
            EXPECT_EQ(after, DataSetState::Insert);
            EXPECT_EQ(said.texts, QStringList{QString::fromLatin1(c.refusal)});
            // Drops the refused row, so the next case starts from Browse and not inside a pending
            // insert.
            w->xdbSpeedButton2->Click();
        } else {
            EXPECT_EQ(after, DataSetState::Browse);
            EXPECT_TRUE(said.texts.isEmpty()) << said.texts.join('|').toStdString();
            // Reads the row back by vehicle and expected number, which proves the numbering too.
            // The first case must give "1-2|2": from area 1 to area 2, saved by user 2.
            EXPECT_EQ(Scalar(QStringLiteral("SELECT AreaFrom_id || '-' || AreaTo_id || '|' || User_id FROM Travels_price "
                                            "WHERE Vehicle_id = %1 AND Item_id = %2")
                                 .arg(c.vehicle)
                                 .arg(c.id))
                          .toString(),
                      QStringLiteral("%1-%2|2").arg(c.from).arg(c.to));
        }
    }
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Travels_price")), 4);
}

TEST_F(Tours, ATourAContractLegNamesIsKeptAndRightsAreAsked)
{
    Tour(1, 1, 1, 2, "2400");
    Tour(1, 2, 2, 1, "2400");
    // A leg of any vehicle's contract naming tour number 2.
    server->Execute(QStringLiteral("UPDATE Contracts_b SET Travel_id = 2 WHERE Contract_id = 1003 AND Row_id = 1"));
    auto* w = OpenTours();
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->db1->locate(QStringLiteral("Item_id"), 1));
    ASSERT_TRUE(w->db2->locate(QStringLiteral("Item_id"), 2));
    QTest::keyClick(w, Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(said.requests.size(), 1);
    EXPECT_EQ(said.requests[0].text, QStringLiteral("Record already used. Can't delete."));
    EXPECT_EQ(said.requests[0].focusOn, static_cast<QObject*>(w->G1));
    // Tour 1 is named by no leg, so it goes. The request count stays at 1 because the earlier
    // refusal is still recorded.
    ASSERT_TRUE(w->db2->locate(QStringLiteral("Item_id"), 1));
    QTest::keyClick(w, Qt::Key_Delete, Qt::ControlModifier);  // no question
    EXPECT_EQ(said.requests.size(), 1);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Travels_price")), 1);

    const QString refused = QStringLiteral("You do not have permission to do this task");
    // The window is already open when the rights change, so the refusals below show that they are
    // asked at each action, not just at opening.
    Rights(QStringLiteral("Tours_List"), true, false, false, false);
    said.clear();
    w->xdbSpeedButton3->Click();
    guarded([&] { w->ds2->edit(); });
    QTest::keyClick(w, Qt::Key_Delete, Qt::ControlModifier);
    // One message for each attempt, in order: insert, edit, delete.
    EXPECT_EQ(said.texts, QStringList({refused, refused, refused}));
    EXPECT_EQ(w->db2->state(), DataSetState::Browse);
    EXPECT_EQ(Count(QStringLiteral("SELECT COUNT(*) FROM Travels_price")), 1);

    // Esc cancels a tour being edited, then closes the window.
    CurrentUserRights.clear();
    // Becomes null when the window is destroyed, so the closing can be checked without touching w,
    // which dangles from then on.
    QPointer<TToursList> window(w);
    ASSERT_TRUE(guarded([&] { w->ds2->edit(); }));
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_EQ(w->db2->state(), DataSetState::Browse);
    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_TRUE(Code_Table_TestSupport::WaitUntil([&] { return !window; }));
}

// The picker as the contract editor reaches it (the shell's registry).
TEST_F(Tours, ThePickerReturnsTheChosenTourOrMinusOne)
{
    Tour(3, 1, 1, 2, "2400");
    Tour(3, 2, 2, 1, "2300");
    Tour(3, 3, 2, 3, "900");
    // A tour of another vehicle; it must not show up in the lists for vehicle 3.
    Tour(4, 1, 2, 3, "950");
    struct Case {
        const char* name;
        int from;
        QStringList listed;  // the tour numbers shown
        std::function<void(TFormSelectTour*)> act;
        int result;
    };
    // Confirming an empty list gives 0, while leaving the picker by cancel, Escape or closing
    // gives -1; callers can tell the two apart.
    const Case cases[] = {
        {"ok on the first", 0, {"1", "2", "3"}, [](TFormSelectTour* f) { f->btnOk->click(); }, 1},
        {"enter on the third", 0, {"1", "2", "3"},
         [](TFormSelectTour* f) {
             f->db->last();
             QTest::keyClick(f, Qt::Key_Return);
         },
         3},
        {"double click", 2, {"2", "3"},
         [](TFormSelectTour* f) {
             f->db->last();
             // Row index 1 is the second row. Starting from area 2 the list holds tours 2 and 3,
             // so this is tour 3, where last() has already put the cursor.
             emit f->G->doubleClicked(f->G->model()->index(1, 0));
         },
         3},
        {"from an area without tours", 3, {}, [](TFormSelectTour* f) { f->btnOk->click(); }, 0},
        {"cancel", 0, {"1", "2", "3"}, [](TFormSelectTour* f) { f->btnCancel->click(); }, -1},
        {"escape", 2, {"2", "3"}, [](TFormSelectTour* f) { QTest::keyClick(f, Qt::Key_Escape); }, -1},
        {"closed", 0, {"1", "2", "3"}, [](TFormSelectTour* f) { f->close(); }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList listed;
        QString firstFrom;
        // The picker is modal and blocks its caller, so the action is queued beforehand and runs
        // inside the dialog's own event loop. The captured locals outlive it because the call
        // returns only after the dialog ends.
        QTimer::singleShot(0, [&] {
            Code_Table_TestSupport::WaitUntil([] { return qobject_cast<TFormSelectTour*>(QApplication::activeModalWidget()); });
            if (auto* f = qobject_cast<TFormSelectTour*>(QApplication::activeModalWidget())) {
                // Read before the action, since the action closes the dialog.
                listed = Column(*f->db, QStringLiteral("Item_id"));
                f->db->first();
                firstFrom = f->db->fieldByName(QStringLiteral("FromAreaE"))->asString();
                c.act(f);
            }
        });
        // No case expects 77, so a picker that left the variable unwritten would be caught.
        int tourId = 77;
        const int result = c.from ? SelectTourFrom(3, c.from, tourId) : SelectTour(3, tourId);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(tourId, c.result);
        EXPECT_EQ(listed, c.listed);
        if (!c.listed.isEmpty()) {
            // Tour 2 heads the list from area 2 and starts in Jeddah; unfiltered, tour 1 comes
            // first and starts in Riyadh.
            EXPECT_EQ(firstFrom, c.from == 2 ? QStringLiteral("Jeddah") : QStringLiteral("Riyadh"));
        }
    }
    EXPECT_TRUE(said.texts.isEmpty()) << said.texts.join('|').toStdString();

    // Before the master-data windows hand it over, the entry says so.
    SelectTourProcedure() = nullptr;
    // Starts at a value other than -1, to show that the entry overwrites it even when no picker is
    // registered.
    int tourId = 5;
    EXPECT_EQ(SelectTour(3, tourId), -1);
    EXPECT_EQ(tourId, -1);
    EXPECT_EQ(said.texts.size(), 1);
}

} // namespace Tours_List_test
