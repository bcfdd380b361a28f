// The vehicle record: list and single-vehicle modes, a new vehicle's defaults,
// the validation, the board's tiles after a save or a delete, and the in-use
// test it shares with the board.
#include "FleetPartyTestSupport.h"

#include "Vehicles_List.h"

#include <QLabel>
#include <QTest>

namespace {

// Fixture for the vehicle window. The cases change fields with set, run data set operations inside
// act, which returns whether the operation went through, and compare the refusal texts left in
// messages. Results are read from the window with get, from the server with scalar, and from the
// board's tiles.
class VehiclesWindow : public FleetPartyTestSupport::FleetPartyTest {
protected:
    // The user the cases run as: the default branch option is stored under this number, and a new
    // vehicle's User_id must hold it.
    static constexpr int User = ServerTestSupport::InProcessServer::AdminUserId;

    // The base set-up comes first because it provides the server used below. Boxes are numbered
    // within their type: both rows have Item_id 1, so a box is known only by the pair of
    // BoxType_Id and Item_id.
    void SetUp() override
    {
        FleetPartyTest::SetUp();
        server->Execute(QStringLiteral("INSERT INTO BoxesTypes (Item_id, Name_a, Name_e) VALUES (1, 'صناديق الخليج', 'Gulf Boxes'), "
                                       "(2, 'صناديق الشمال', 'North Boxes')"));
        server->Execute(QStringLiteral("INSERT INTO Boxes (BoxType_Id, Item_id, Name_a, Name_e, Length, Width, Height) VALUES "
                                       "(1, 1, 'صندوق 6 م', 'Box 6m', 600, 240, 250), (2, 1, 'صندوق 4 م', 'Box 4m', 400, 200, 220)"));
        // Every vehicle gets the existing pair (1, 1), because a save without a valid box type and
        // box is refused.
        server->Execute(QStringLiteral("UPDATE Vehicles SET BoxType_Id = 1, Box_Id = 1"));
    }

    // A new vehicle with every required field filled.
    void fillNewVehicle(TVehiclesList* w, const QString& plate)
    {
        set(w->db, "Plate_id", plate);
        // Parents stand before their children: setting Maker_id can clear Model_id when the pair
        // does not exist, so the model has to follow its maker. Box 1 of type 2 is "Box 4m".
        const std::pair<const char*, int> values[] = {
            {"VehicleCategory_id", 2}, {"Maker_id", 2}, {"Model_id", 1}, {"RefrigratorType_id", 1},
            {"RefrigratorModel_id", 1}, {"BoxType_Id", 2}, {"Box_Id", 1}, {"Weight_id", 3},
            {"Color_id", 1}, {"Fuel_type", 1}};
        for (const auto& [field, value] : values)
            set(w->db, field, value);
    }
};

TEST_F(VehiclesWindow, ListModeShowsTheVehiclesOfTheUsersBranchesWithTheirNames)
{
    // -1 stands for no particular vehicle and opens the window in list mode.
    auto* w = show(new TVehiclesList(-1));
    ASSERT_TRUE(w->isVisible());
    // The table holds 18 vehicles; the two missing here are left out by their branch.
    EXPECT_EQ(w->db->recordCount(), 16);  // branch 3 is not the user's
    // isVisibleTo asks whether the control would show inside its window, so the answer does not
    // depend on the window being on screen.
    EXPECT_TRUE(w->G1->isVisibleTo(w));
    EXPECT_TRUE(w->Toolbar.btnAdd->isVisibleTo(w));
    ASSERT_TRUE(w->db->locate(QStringLiteral("Item_id"), 3));
    // The name is put together from maker and model, and the dimensions below come from the box
    // that SetUp gave every vehicle.
    EXPECT_EQ(get(w->db, "VehicleNameE").toString(), QStringLiteral("Coldline(C-7)"));
    EXPECT_EQ(get(w->db, "VehicleNameA").toString(), QStringLiteral("كولدلاين(سي-7)"));
    EXPECT_EQ(get(w->db, "BoxDims").toString(), QStringLiteral("(600x240x250)"));
    // The class's icon, and the models of the row's maker only.
    EXPECT_FALSE(w->Img->pixmap().isNull());
    EXPECT_EQ(w->xModel_id->count(), 2);
    EXPECT_EQ(w->xModel_id->currentText(), QStringLiteral("1: C-7"));
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(takeMessages());
}

TEST_F(VehiclesWindow, TheBoardsEditEntryOpensOneVehicleWithoutListAddOrDelete)
{
    BuiltBoard();
    // Registration has to precede RunFleetEntry and RunProcedure, which reach the window by name
    // only.
    RegisterVehiclesList();
    TFleetEntryArgs args;
    args.VehicleId = 3;
    RunFleetEntry(QStringLiteral("EditVehicle"), args);
    settle();
    auto* w = qobject_cast<TVehiclesList*>(FindFormByName(QStringLiteral("VehiclesList")));
    ASSERT_NE(w, nullptr);
    // The window was opened by the entry and not by show, so the case adds it to the fixture's
    // windows itself.
    windows << w;
    EXPECT_EQ(w->db->recordCount(), 1);
    EXPECT_EQ(get(w->db, "Item_id").toInt(), 3);
    EXPECT_FALSE(w->G1->isVisibleTo(w));
    EXPECT_FALSE(w->Toolbar.btnAdd->isVisibleTo(w));
    EXPECT_FALSE(w->Toolbar.btnDel->isVisibleTo(w));
    // Titled as one vehicle's record, by its plate.
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Vehicle ") + get(w->db, "Plate_id").toString());
    // Their keys do nothing here either.
    press(w->Pages, Qt::Key_F4);
    press(w->Pages, Qt::Key_Delete, Qt::ControlModifier);
    // Both effects are ruled out: an add would leave the data set in Insert, and a deletion would
    // bring the 18 rows down to 17.
    EXPECT_EQ(w->db->state(), DataSetState::Browse);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Vehicles")).toInt(), 18);

    // The list's command finds this window and leaves it as it is.
    RunProcedure(QStringLiteral("VehiclesList"));
    settle();
    // List mode and single mode share one form name, so the command meets the open window; it must
    // not turn it into the list, which would change VehicleID and the single record.
    EXPECT_EQ(FindFormByName(QStringLiteral("VehiclesList")), w);
    EXPECT_EQ(w->VehicleID, 3);
    EXPECT_EQ(w->db->recordCount(), 1);
}

TEST_F(VehiclesWindow, ANewVehicleTakesItsDefaultsAndItsTileAppearsOnTheBoard)
{
    TMasterLayout& b = BuiltBoard();
    // The option is stored as text for this user; its '2' must arrive as branch number 2.
    server->Execute(QStringLiteral("INSERT INTO Options (User_id, Option_name, Option_Data) VALUES (%1, 'DefaultBranchID', '2')").arg(User));
    auto* w = show(new TVehiclesList(-1));
    int X = 0, Y = 0;
    // Asked before the append, so that the place the board offers is known independently of what
    // the window writes to Gx and Gy.
    b.NewVehiclePosition(X, Y);
    ASSERT_TRUE(act([&] { w->db->append(); }));
    // Numbered after all 18 vehicles of the table, not after the 16 the list shows.
    EXPECT_EQ(get(w->db, "Item_id").toInt(), 19);
    EXPECT_EQ(get(w->db, "Branch_id").toInt(), 2);
    EXPECT_EQ(get(w->db, "Status_id").toInt(), 0);
    EXPECT_EQ(get(w->db, "Contract_id").toInt(), 0);
    EXPECT_EQ(get(w->db, "User_id").toInt(), User);
    EXPECT_EQ(get(w->db, "Gx").toInt(), X);
    EXPECT_EQ(get(w->db, "Gy").toInt(), Y);
    EXPECT_EQ(w->Pages->currentWidget(), w->tsDetails);

    // The rate is set after the fill because choosing the class loads that class's rates and would
    // overwrite it. The -5 is then stored as 0.0.
    fillNewVehicle(w, QStringLiteral("ج د ي 7001"));
    set(w->db, "DayRate", -5);
    ASSERT_TRUE(act([&] { w->db->post(); })) << qPrintable(takeMessages());
    EXPECT_EQ(scalar(QStringLiteral("SELECT Plate_id || '|' || Branch_id || '|' || DayRate FROM Vehicles WHERE Item_id = 19")).toString(),
              QStringLiteral("ج د ي 7001|2|0.0"));
    // The save alone has to create the tile and select it; the case does not rebuild the board.
    TVehicle* tile = b.FindVehicle(19);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(b.SelectedVehicle(), tile);
    EXPECT_EQ(tile->StaticInfoRec.Plate_id, QStringLiteral("ج د ي 7001"));

    // Without the option row, branch 1.
    server->Execute(QStringLiteral("DELETE FROM Options"));
    // The option is looked up at each append: the same open window falls back to branch 1 once the
    // row is gone. The number is now 20, since 19 was saved.
    ASSERT_TRUE(act([&] { w->db->append(); }));
    EXPECT_EQ(get(w->db, "Branch_id").toInt(), 1);
    EXPECT_EQ(get(w->db, "Item_id").toInt(), 20);
}

TEST_F(VehiclesWindow, SavingIsRefusedWithTheMessageOfTheFirstWrongField)
{
    auto* w = show(new TVehiclesList(-1));
    // One insert serves all the cases, because a refused post leaves the record in Insert with its
    // values.
    ASSERT_TRUE(act([&] { w->db->append(); }));
    // Dates are whole numbers in the order year, month, day, so 20240308 is 8 March 2024 and a
    // later date is the larger number.
    const int today = Today, tomorrow = 20240308;
    // Each row spoils one field of an otherwise valid vehicle; an empty message means that the
    // save must succeed. That row has to stay last, since a successful post ends the insert the
    // others share. Box_Id 2 is refused because type 2 has only box 1, so the pair (2, 2) does not
    // exist.
    struct Case {
        const char* field;
        QVariant value;
        const char* message;
    } cases[] = {
        {"Plate_id", "  ", "Invalid plate no."},
        {"Branch_id", QVariant(), "Invalid branch name."},
        {"VehicleCategory_id", 0, "Invalid vehicle class."},
        {"Maker_id", QVariant(), "Invalid vehicle type."},
        {"Model_id", 0, "Invalid model of vehicle."},
        {"Model_id", 7, "Invalid model of vehicle."},  // no model 7 of that maker
        {"RefrigratorType_id", 0, "Invalid refrigerator type."},
        {"RefrigratorModel_id", 0, "Invalid model of refrigerator"},
        {"BoxType_Id", 0, "Invalid box type."},
        {"Box_Id", 0, "Invalid model of box."},
        {"Box_Id", 2, "Invalid model of box."},
        {"Weight_id", 0, "invalid vehicle weight."},
        {"Color_id", 0, "Invalid vehicle color."},
        {"License_date", tomorrow, "Invalid license date."},
        {"Fuel_type", 0, "Invalid fuel type."},
        {"Plate_id", "ر ط ب 1201", "Plate number already exists and belongs to another vehicle."},
        {"Plate_id", "ج د ي 7002", ""},
    };
    for (const Case& c : cases) {
        // Fills every field again, which repairs the one the previous case spoiled; otherwise its
        // message could come up instead of the expected one.
        fillNewVehicle(w, QStringLiteral("ج د ي 7002"));
        set(w->db, "Branch_id", 1);
        set(w->db, "License_date", today);
        set(w->db, "License_Exp_date", QVariant());
        set(w->db, c.field, c.value);
        messages.texts.clear();
        // The first character of an empty text is 0, so the comparison is true just for the case
        // that should be saved.
        EXPECT_EQ(act([&] { w->db->post(); }), *c.message == 0) << c.field << " " << qPrintable(c.value.toString());
        EXPECT_EQ(lastMessage(), QString::fromUtf8(c.message)) << c.field << " " << qPrintable(c.value.toString());
    }
}

TEST_F(VehiclesWindow, LicenceDatesAndThePlateOfAnEditedVehicle)
{
    auto* w = show(new TVehiclesList(-1));
    ASSERT_TRUE(w->db->locate(QStringLiteral("Item_id"), 2));
    // Vehicle 2 holds plate 1202: the search for duplicates must leave out the record itself, yet
    // still find 1203 on another vehicle. An expiry equal to the licence date passes, an earlier
    // one (20240229 before 20240301) does not, and with one date empty there is nothing to
    // compare.
    struct Case {
        QVariant date, expiry;
        const char* plate;
        const char* message;
    } cases[] = {
        {20240307, 20240307, "ر ط ب 1202", ""},  // same day, unchanged plate
        {QVariant(), 20200101, "ر ط ب 1202", ""},  // only an expiry date
        {20240301, 20240229, "ر ط ب 1202", "Invalid license expire date."},
        {20240307, QVariant(), "ر ط ب 1203", "Plate number already exists and belongs to another vehicle."},
        {20240307, QVariant(), "ر ط ب 1299", ""},
    };
    for (const Case& c : cases) {
        // A saved case returns to Browse, so each case opens its own edit.
        ASSERT_TRUE(act([&] { w->db->edit(); }));
        set(w->db, "License_date", c.date);
        set(w->db, "License_Exp_date", c.expiry);
        set(w->db, "Plate_id", QString::fromUtf8(c.plate));
        messages.texts.clear();
        const bool saved = act([&] { w->db->post(); });
        EXPECT_EQ(saved, *c.message == 0) << c.plate;
        EXPECT_EQ(lastMessage(), QString::fromUtf8(c.message)) << c.plate;
        // Drops the refused values, so that the next case starts from the stored record and edit
        // can be called again.
        if (!saved)
            w->db->cancel();
    }
    // Only the last plate was new and free; the refused 1203 left no trace.
    EXPECT_EQ(scalar(QStringLiteral("SELECT Plate_id FROM Vehicles WHERE Item_id = 2")).toString(), QStringLiteral("ر ط ب 1299"));
}

TEST_F(VehiclesWindow, ChoosingAClassLoadsItsRatesAndIcon)
{
    auto* w = show(new TVehiclesList(-1));
    ASSERT_TRUE(w->db->locate(QStringLiteral("Item_id"), 1));
    const QImage before = w->Img->pixmap().toImage();
    // The 999 is typed before the class is chosen, which shows that the class's rates replace a
    // rate already entered: 900 by day and 270000 by year for class 4.
    ASSERT_TRUE(act([&] { w->db->edit(); }));
    set(w->db, "DayRate", 999);
    set(w->db, "VehicleCategory_id", 4);
    EXPECT_EQ(w->db->fieldByName(QStringLiteral("DayRate"))->asCurrency(), Currency::fromUnits(900));
    EXPECT_EQ(w->db->fieldByName(QStringLiteral("YearRate"))->asCurrency(), Currency::fromUnits(270000));
    EXPECT_NE(w->Img->pixmap().toImage(), before);
}

TEST_F(VehiclesWindow, TheModelListsShowTheModelsOfTheChosenParent)
{
    auto* w = show(new TVehiclesList(-1));
    ASSERT_TRUE(w->db->locate(QStringLiteral("Item_id"), 1));  // Norhaul N-200
    EXPECT_EQ(w->xModel_id->currentText(), QStringLiteral("1: N-200"));
    ASSERT_TRUE(act([&] { w->db->edit(); }));
    set(w->db, "Maker_id", 2);  // model 1 exists under Coldline too: kept
    // Models are numbered within their maker. Number 1 is N-200 under the first maker and C-7
    // under the second, so the stored number stays while the name shown changes.
    EXPECT_EQ(get(w->db, "Model_id").toInt(), 1);
    EXPECT_EQ(w->xModel_id->currentText(), QStringLiteral("1: C-7"));
    server->Execute(QStringLiteral("INSERT INTO LMaker (Item_id, Name_a, Name_e) VALUES (3, 'بولار', 'Polar')"));
    set(w->db, "Maker_id", 3);  // not in the window's lists, no such pair: the model goes
    // Maker 3 was added without models, so the pair (3, 1) does not exist. The number must not
    // stay behind, where it would point to no model.
    EXPECT_TRUE(w->db->fieldByName(QStringLiteral("Model_id"))->isNull());
    EXPECT_EQ(w->xModel_id->count(), 0);
}

TEST_F(VehiclesWindow, AVehicleInUseIsNotDeletedAndAFreeOneLeavesTheBoard)
{
    TMasterLayout& b = BuiltBoard();
    // Gives vehicle 1 a use of its own; vehicles 9 and 6 are already in use in the fixture's data.
    server->Execute(QStringLiteral("INSERT INTO Travels_price (Vehicle_id, Item_id, AreaFrom_id, AreaTo_id, cost, Kms) VALUES (1, 1, 1, 2, 1500, 950)"));
    auto* w = show(new TVehiclesList(-1));
    // The refusal says what still needs the vehicle.
    const struct {
        int id;
        // The whole message is compared, so each vehicle must have exactly this one kind of use; a
        // second one would lengthen the text.
        const char* uses;
    } inUse[] = {{1, "tour prices"}, {9, "contracts"}, {6, "maintenance history"}};
    for (const auto& c : inUse) {
        ASSERT_TRUE(w->db->locate(QStringLiteral("Item_id"), c.id));
        messages.texts.clear();
        EXPECT_FALSE(act([&] { w->db->remove(); })) << c.id;
        EXPECT_EQ(lastMessage(), QStringLiteral("Vehicle already used. Can't delete.\r\nUsed by: %1.").arg(QLatin1String(c.uses)))
            << c.id;
        // The shared test has to agree with the refusal, as the board relies on the same answer.
        EXPECT_EQ(TVehiclesList::IsVehicleInUse(c.id), true);
    }
    ASSERT_TRUE(w->db->locate(QStringLiteral("Item_id"), 2));
    // Checked beforehand, so that the missing tile after the deletion proves it was taken away.
    ASSERT_NE(b.FindVehicle(2), nullptr);
    messages.texts.clear();
    EXPECT_TRUE(act([&] { w->db->remove(); }));
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(takeMessages());
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Vehicles WHERE Item_id = 2")).toInt(), 0);
    // The vehicle's row in CurrentVehiclesInfo has to go with it, or it would refer to a vehicle
    // that is gone.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM CurrentVehiclesInfo WHERE Vehicle_id = 2")).toInt(), 0);
    EXPECT_EQ(b.FindVehicle(2), nullptr);
    // One less than the 16 the list started with; the three refused deletions took nothing.
    EXPECT_EQ(w->db->recordCount(), 15);
    // The row that became current is the board's selection.
    ASSERT_NE(b.SelectedVehicle(), nullptr);
    // After a deletion the data set moves to another row, and the board's selection has to follow
    // it.
    EXPECT_EQ(b.SelectedVehicle()->Item_id, get(w->db, "Item_id").toInt());
}

TEST_F(VehiclesWindow, TheLicenceCalendarStartsOnTheServersDate)
{
    auto* w = show(new TVehiclesList(-1));
    ASSERT_TRUE(w->db->locate(QStringLiteral("Item_id"), 4));
    // pickedDate is what the calendar gives back, and calendarStart records the date it opened on.
    // 0 means closed without a choice.
    pickedDate = 0;  // cancelled: nothing changes
    w->xLicense_date->DoButtonClick();
    EXPECT_EQ(calendarStart, Today);
    // Opening the calendar must not start an edit by itself; only a chosen date does.
    EXPECT_EQ(w->db->state(), DataSetState::Browse);
    pickedDate = 20240215;
    // The space key opens the same calendar as the button, here on the expiry field, and the
    // chosen date puts the record into Edit without a separate call.
    QTest::keyClick(w->xLicense_Exp_date, Qt::Key_Space);
    EXPECT_EQ(w->db->state(), DataSetState::Edit);
    EXPECT_EQ(get(w->db, "License_Exp_date").toInt(), 20240215);
    // Stored as 20240215 but shown day first, without a leading zero in the month.
    EXPECT_EQ(w->xLicense_Exp_date->text(), QStringLiteral("15-2-2024"));
}

TEST_F(VehiclesWindow, RemarksTypedOnTheirPageAreSaved)
{
    auto* w = show(new TVehiclesList(-1));
    ASSERT_TRUE(w->db->locate(QStringLiteral("Item_id"), 5));
    w->Pages->setCurrentWidget(w->tsRemarks);
    // Typing alone has to start the edit; the case never calls edit.
    QTest::keyClicks(w->xRemarks, QStringLiteral("Door seal"));
    EXPECT_EQ(w->db->state(), DataSetState::Edit);
    ASSERT_TRUE(act([&] { w->db->post(); })) << qPrintable(takeMessages());
    EXPECT_EQ(scalar(QStringLiteral("SELECT Remarks FROM Vehicles WHERE Item_id = 5")).toString(), QStringLiteral("Door seal"));
    // Without the right to edit, typing changes nothing.
    setRights(QStringLiteral("Vehicles_List"), true, true, false, true);
    // The right is taken away while the window is open, so it has to be checked at the keystroke
    // and not just when the window opens.
    QTest::keyClicks(w->xRemarks, QStringLiteral("x"));
    EXPECT_EQ(w->db->state(), DataSetState::Browse);
    EXPECT_EQ(w->xRemarks->toPlainText(), QStringLiteral("Door seal"));
}

// Every name list of the record shows the names of the interface's language: the owner's
// list once showed the Arabic name in the English interface too.
TEST_F(VehiclesWindow, TheNameListsShowTheNamesOfTheInterfacesLanguage)
{
    // Gives every vehicle the same owner, so vehicle 1 has a name to show in both languages.
    server->Execute(QStringLiteral("UPDATE Vehicles SET Owner_id = 2"));
    struct Case {
        const char* field;
        const char* arabic;
        const char* english;
    } cases[] = {
        {"Owner_id", "خالد العتيبي", "Khalid Al-Otaibi"},
        {"BoxType_Id", "صناديق الخليج", "Gulf Boxes"},
    };
    // The language is set before the window is created, and each language gets a new window.
    for (const bool arabic : {false, true}) {
        SetApplicationLanguage(arabic);
        auto* w = show(new TVehiclesList(-1));
        ASSERT_TRUE(w->db->locate(QStringLiteral("Item_id"), 1));
        for (const Case& c : cases) {
            Tx11dbFixedDropList* list = nullptr;
            // The lists are searched by the column they are bound to, ignoring case, so the check
            // does not depend on the name of the control.
            for (Tx11dbFixedDropList* l : w->findChildren<Tx11dbFixedDropList*>())
                if (l->DataField().compare(QLatin1String(c.field), Qt::CaseInsensitive) == 0)
                    list = l;
            ASSERT_NE(list, nullptr) << c.field;
            const QString shown = list->currentText();
            const QString wanted = QString::fromUtf8(arabic ? c.arabic : c.english);
            const QString other = QString::fromUtf8(arabic ? c.english : c.arabic);
            // Looks for the name within the text, because a list entry can carry its number in
            // front, as in "1: C-7". The second check catches a list that shows both languages.
            EXPECT_TRUE(shown.contains(wanted)) << c.field << " " << arabic << ": " << qPrintable(shown);
            EXPECT_FALSE(shown.contains(other)) << c.field << " " << arabic << ": " << qPrintable(shown);
        }
        w->close();
    }
    // The language applies to the whole program, so it is put back for the tests that follow.
    SetApplicationLanguage(false);
}

// Another workstation changed or deleted a vehicle after this window read it. Saving an edit of it and
// deleting it are refused in the same words, with the offer to reload the record: nothing is written, the
// window keeps the vehicle (the edit with what was typed), and a reload shows what the server holds now.
TEST_F(VehiclesWindow, AVehicleChangedElsewhereIsRefusedInOneWayWhetherEditedOrDeleted)
{
    // Takes the place of the usual message collector: it keeps the texts shown and answers the
    // offer to reload with the value of reload.
    ServerTestSupport::ReloadAnswerPresenter answers;
    server->container.Presenter().SetDesktopPresenter(&answers);
    BuiltBoard();  // what a deletion asks whether the vehicle is in use
    auto other = workstation();
    auto* w = show(new TVehiclesList(-1));
    enum class Other { Changed, Deleted };
    // Vehicles deleted elsewhere are gone for good, so each such case needs its own number.
    // Vehicle 2 can come twice because it is only changed.
    const struct {
        const char* what;
        int vehicle;
        Other other;
        bool remove;
        bool reload;
        bool arabic;
    } cases[] = {
        {"an edit of a vehicle changed elsewhere", 2, Other::Changed, false, false, false},
        {"an edit of a vehicle deleted elsewhere", 3, Other::Deleted, false, false, false},
        {"a deletion of a vehicle deleted elsewhere", 4, Other::Deleted, true, false, false},
        {"a deletion of a vehicle deleted elsewhere, in Arabic", 5, Other::Deleted, true, false, true},
        {"an edit of a vehicle changed elsewhere, reloaded", 2, Other::Changed, false, true, false},
        {"a deletion of a vehicle deleted elsewhere, reloaded", 7, Other::Deleted, true, true, false},
    };
    // Makes the other workstation's remark different in each round, so the second change of
    // vehicle 2 cannot be mistaken for the first.
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A vehicle in use would be refused for that reason, and the case would test the wrong
        // message.
        ASSERT_FALSE(TVehiclesList::IsVehicleInUse(c.vehicle));
        SetApplicationBiDiMode(c.arabic ? bdRightToLeft : bdLeftToRight);
        ASSERT_TRUE(w->db->locate(QStringLiteral("Item_id"), c.vehicle));
        // Counted before the other workstation acts: the window must still show this number after
        // a refusal, and one less after reloading a deleted vehicle.
        const int rows = w->db->recordCount();
        const QString id = QString::number(c.vehicle);
        const QString theirs = QStringLiteral("Cooling unit serviced %1").arg(++round);
        {
            // Statements run as the other workstation until this block ends; the window's own work
            // after it runs as the first one again.
            ClientTestSupport::AsWorkstation as(*other, *counting);
            ASSERT_TRUE(ServerExec(c.other == Other::Changed
                                       ? QStringLiteral("UPDATE Vehicles SET Remarks = '%1' WHERE Item_id = %2").arg(theirs, id)
                                       : QStringLiteral("DELETE FROM Vehicles WHERE Item_id = %1").arg(id)));
        }
        answers.texts.clear();
        answers.reload = c.reload;
        if (c.remove) {
            act([&] { w->db->remove(); });
        } else {
            // Starting the edit succeeds although the server's row has already changed or gone;
            // the conflict comes up at the post.
            ASSERT_TRUE(act([&] { w->db->edit(); }));
            set(w->db, "Remarks", QStringLiteral("Door seal"));
            act([&] { w->db->post(); });
        }
        // Exactly one message, the same for an edit and a deletion; a second text, such as a
        // general error, would fail here.
        ASSERT_EQ(answers.texts, QStringList{RecordChangedElsewhereText()}) << answers.texts.join(u'|').toStdString();
        EXPECT_TRUE(RecordChangedElsewhereText().startsWith(c.arabic ? QStringLiteral("لم يُحفظ") : QStringLiteral("Your changes")));
        // Nothing was written over what the other workstation did.
        const QString stored = QStringLiteral("SELECT count(*) || ':' || ifnull(max(Remarks), '') FROM Vehicles WHERE Item_id = ") + id;
        // Count and remark in one value: "1:" with the other workstation's text if the row was
        // changed, "0:" if it is gone. As max and count always give one row, and ifnull replaces
        // the missing remark, a deleted vehicle can be checked the same way.
        EXPECT_EQ(scalar(stored).toString(), c.other == Other::Changed ? QStringLiteral("1:") + theirs : QStringLiteral("0:"));
        if (!c.reload) {
            // The window still shows the vehicle; an edit with what was typed, for Save again or Cancel.
            EXPECT_EQ(w->db->recordCount(), rows);
            EXPECT_EQ(get(w->db, "Item_id").toInt(), c.vehicle);
            if (!c.remove) {
                // The edit stays open after the refusal, so what was typed is not lost.
                EXPECT_EQ(w->db->state(), DataSetState::Edit);
                EXPECT_EQ(get(w->db, "Remarks").toString(), QStringLiteral("Door seal"));
            }
        } else {
            // Read again: what the server holds.
            EXPECT_EQ(w->db->state(), DataSetState::Browse);
            if (c.other == Other::Changed) {
                EXPECT_EQ(get(w->db, "Item_id").toInt(), c.vehicle);
                EXPECT_EQ(get(w->db, "Remarks").toString(), theirs);
            } else {
                // The reload drops the vehicle from the list, whether or not this window was the
                // one to delete it.
                EXPECT_EQ(w->db->recordCount(), rows - 1);
                EXPECT_FALSE(w->db->locate(QStringLiteral("Item_id"), c.vehicle));
            }
        }
        // A refused edit without a reload is still open here and has to be closed before the
        // refresh.
        if (w->db->state() != DataSetState::Browse)
            w->db->cancel();
        // Brings in what the other workstation did, so that the next round counts its rows from
        // the server's present state.
        w->db->refresh();
    }
    SetApplicationBiDiMode(bdLeftToRight);
    // answers is a local object, so the presenter must be given back the fixture's collector
    // before this function ends and answers is destroyed.
    server->container.Presenter().SetDesktopPresenter(&messages);
}

} // namespace
