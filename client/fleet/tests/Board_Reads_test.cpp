// The board's build reads the whole board in a few queries and sends the
// tiles' writes in one batch; a tile's own reload asks vehicle by vehicle.
// Both must give the same tiles, the same hover panel and the same rows.
#include "FleetTestSupport.h"
#include "Layout_Unit_Board.h"
#include "T11_Controls_Labels.h"
#include "T11_Dates.h"

#include <QImage>
#include <QMap>
#include <QSet>

#include <gtest/gtest.h>

namespace Board_Reads_test {

using FleetTestSupport::FleetTest;

class BoardReadsTest : public FleetTest {
protected:
    // The rows of a table, one line each, in key order.
    QString Rows(const char* table)
    {
        const QString columns =
            server->Scalar(QStringLiteral("SELECT group_concat('quote(\"' || name || '\")', ' || '','' || ') "
                                          "FROM pragma_table_info('%1')")
                               .arg(QLatin1String(table)))
                .toString();
        return server->Scalar(QStringLiteral("SELECT group_concat(r, char(10)) FROM (SELECT %1 AS r FROM %2 ORDER BY 1)")
                                  .arg(columns, QLatin1String(table)))
            .toString();
    }
    // What the builds write: the status rows, the user's positions, the contracts' totals.
    QStringList Written()
    {
        return {Rows("CurrentVehiclesInfo"), Rows("UserVehicleLocation"),
                server->Scalar("SELECT group_concat(Contract_id || ':' || quote(TotalCost) || ',' || quote(Credits) || "
                               "',' || quote(Dues), ' ') FROM (SELECT * FROM Contracts_a ORDER BY Contract_id)")
                    .toString()};
    }
    static constexpr const char* WrittenTables[] = {"CurrentVehiclesInfo", "UserVehicleLocation", "Contracts_a"};
    void Snapshot()
    {
        for (const char* t : WrittenTables)
            server->Execute(QStringLiteral("CREATE TABLE Snap_%1 AS SELECT * FROM %1").arg(QLatin1String(t)));
    }
    void Restore()
    {
        for (const char* t : WrittenTables) {
            server->Execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
            server->Execute(QStringLiteral("INSERT INTO %1 SELECT * FROM Snap_%1").arg(QLatin1String(t)));
        }
    }
    // The board's vehicles in its order.
    QList<int> BoardVehicleIds()
    {
        QList<int> ids;
        const QString list = server->Scalar("SELECT group_concat(Item_id) FROM (SELECT Item_id FROM Vehicles "
                                            "WHERE Branch_ID IN (1, 2) ORDER BY Plate_id, VehicleCategory_id)")
                                 .toString();
        for (const QString& id : list.split(QLatin1Char(','), Qt::SkipEmptyParts))
            ids << id.toInt();
        return ids;
    }
    // What the user sees of a tile on the board and in the hover panel over it,
    // with the figures behind them.
    static QStringList Seen(TMasterLayout& b, TVehicle& t)
    {
        const auto& r = t.StatusInfoRec;
        const auto& s = t.StaticInfoRec;
        const TContract& c = t.Contract;
        const QImage icon = t.pixmap().toImage();
        QStringList out;
        out << QStringLiteral("vehicle %1 %2 status %3 shown %4 icon %5/%6 %7")
                   .arg(t.Item_id)
                   .arg(s.Plate_id)
                   .arg(r.Status_ID)
                   .arg(r.ActualStatus_ID)
                   .arg(t.IconInfoRec.StatusCode)
                   .arg(t.IconInfoRec.Image_ID)
                   .arg(icon.isNull() ? 0u : qHashBits(icon.constBits(), size_t(icon.sizeInBytes())));
        out << QStringLiteral("at %1,%2 tile %3,%4 label %5,%6 %7x%8")
                   .arg(t.IconInfoRec.Gx)
                   .arg(t.IconInfoRec.Gy)
                   .arg(t.x())
                   .arg(t.y())
                   .arg(t.Label()->x())
                   .arg(t.Label()->y())
                   .arg(t.Label()->width())
                   .arg(t.Label()->height());
        out << QStringLiteral("status texts %1|%2").arg(r.Status_Name_a, r.Status_Name_e);
        out << QStringLiteral("contract %1 type %2 %3|%4 due %5 %6 rent %7 disc %8 damages %9 extra %10 total %11 "
                              "credits %12 dues %13 updated %14 %15")
                   .arg(c.Contract_id)
                   .arg(c.Contract_Type)
                   .arg(c.Customer_Name_A, c.Customer_Name_E)
                   .arg(c.Estimated_Date_In)
                   .arg(c.Estimated_Time_In)
                   .arg(c.RentCost.toString(), c.DiscountAmount.toString(), c.DamagesCost.toString(),
                        c.ExtraCost.toString(), c.TotalCost.toString(), c.Credits.toString(), c.Dues.toString())
                   .arg(t.LastUpdate_Date)
                   .arg(t.LastUpdate_Time);
        b.HintVehicle()->Assign(&t);
        b.FillHint();
        for (Tx11Label* l : {b.lblOwner, b.lblVehicleTitle, b.lblDailyRate, b.lblMonthlyRate, b.lblYearlyRate,
                             b.lblStatusText1, b.lblStatusText2, b.lblStatusText3, b.lblStatusText4, b.lblRent,
                             b.lblDamages, b.lblDisc, b.lblTotal, b.lblCredits, b.lblDues})
            out << QStringLiteral("hover %1%2: %3|%4")
                       .arg(l->objectName(), l->isHidden() ? QStringLiteral(" (hidden)") : QString(), l->Caption_a(),
                            l->Caption_e());
        out << QStringLiteral("hover panel %1 high, rent part %2, vehicle part %3")
                   .arg(b.HinTx11Panel->height())
                   .arg(b.RenTx11Panel->isHidden() ? "hidden" : "shown")
                   .arg(b.UniTx11Panel->isHidden() ? "hidden" : "shown");
        b.HintVehicle()->Assign(nullptr);
        return out;
    }
};

// Every kind of vehicle the board shows, built both ways from the same rows.
TEST_F(BoardReadsTest, TheBoardsBuildAndEachTilesOwnReloadGiveTheSameTilesAndRows)
{
    SetNow(14, 35);
    const int d = Today;
    // Free again after a late return with kilometres and fuel over, a damage, a payment and a
    // deleted one; the vehicle still names its last contract.
    server->Execute(QStringLiteral(
        "INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Driver_id, Extra_Driver_id, "
        "Vehicle_id, Date_Out, Time_Out, Km_Out, Fuel_out, Allowed_KM, Rate_id, Rate, Freq, Estimated_Date_In, "
        "Estimated_Time_In, Extra_Km_cost, Extra_day_cost, Extra_time_cost, Fuel_Cost, Driver_Cost, Date_In, Time_In, "
        "Km_In, Fuel_In, Check_in, User_id) VALUES (1010, %1, 0, 2, 1, 2, 1, %1, 800, 40000, 4, 200, 0, 250, 3, %2, "
        "800, 0.5, 250, 20, 3.25, 0, %3, 1130, 40900, 7, 1, 2)")
                        .arg(IncIntDay(d, -5))
                        .arg(IncIntDay(d, -2))
                        .arg(IncIntDay(d, -1)));
    server->Execute("UPDATE Vehicles SET Contract_id = 1010 WHERE Item_id = 1");
    server->Execute(QStringLiteral("INSERT INTO Damages (Contract_id, Damage_id, Damage_date, Vehicle_id, Repair_id, "
                                   "Cost, Qty) VALUES (1010, 2, %1, 1, 1, 75.25, 2)")
                        .arg(IncIntDay(d, -1)));
    server->Execute("INSERT INTO Vouchers (Voucher_type, Voucher_id, Contract_id, Credits, Debits, Deleted, Cust_id) "
                    "VALUES (0, 91, 1010, 300, 0, 0, 2), (0, 92, 1010, 999, 0, 1, 2)");
    // Positions: the user's row without a position; a vehicle without its own
    // position; a vehicle the user placed before.
    server->Execute("INSERT INTO UserVehicleLocation (User_id, Vehicle_id, Gx, Gy) VALUES (2, 2, NULL, NULL)");
    server->Execute("UPDATE Vehicles SET Gx = NULL, Gy = NULL WHERE Item_id = 3");
    server->Execute("INSERT INTO UserVehicleLocation (User_id, Vehicle_id, Gx, Gy) VALUES (2, 5, 480, 240)");
    // Another user's positions are not this user's.
    server->Execute("INSERT INTO UserVehicleLocation (User_id, Vehicle_id, Gx, Gy) VALUES (7, 6, 960, 960)");
    // Statuses outside the table, and a rented vehicle whose contract row is gone.
    server->Execute("UPDATE Vehicles SET Status_id = 7 WHERE Item_id = 7");
    server->Execute("UPDATE Vehicles SET Status_id = NULL WHERE Item_id = 8");
    server->Execute("UPDATE Vehicles SET Contract_id = 4242 WHERE Item_id = 10");
    // A percentage discount, a tour without legs, a contract of an unknown type.
    server->Execute("UPDATE Contracts_a SET Contract_Type = 1 WHERE Contract_id = 1009");
    server->Execute("UPDATE Contracts_a SET Contract_Type = 2 WHERE Contract_id = 1001");
    // Status rows already there for some vehicles (updated), none for the others (inserted).
    server->Execute("INSERT INTO CurrentVehiclesInfo (Vehicle_ID, ActualStatus_ID, Status_Name_a, Rent_Cost) "
                    "VALUES (12, 0, 'old', 1), (13, 2, 'old', 2), (17, 1, 'other branch', 3)");
    Snapshot();

    // One by one, as each tile's own reload.
    TMasterLayout& b = NewBoard();
    QWidget oneByOneParent;
    std::vector<std::unique_ptr<TVehicle>> oneByOne;
    for (int id : BoardVehicleIds()) {
        oneByOne.push_back(std::make_unique<TVehicle>(&oneByOneParent, id));
        oneByOne.back()->Reload();
    }
    const QStringList oneByOneMessages = messages.texts;
    const QStringList oneByOneRows = Written();
    ASSERT_EQ(oneByOne.size(), 16u);

    // The board's build from the same rows.
    Restore();
    counting->calls.clear();
    counting->settingsBatches.clear();
    b.BuildLayout();
    EXPECT_EQ(terminated, 0);
    EXPECT_EQ(messages.texts, oneByOneMessages);
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join("\n").toStdString();
    EXPECT_EQ(counting->count("TMethodAdmin.Exec"), 0);  // the tiles' writes went in one batch
    EXPECT_EQ(counting->count("AppServer.RunAtomic") - counting->settingsBatches.size(), 1);
    ASSERT_EQ(b.Tiles().size(), oneByOne.size());
    for (std::size_t i = 0; i < oneByOne.size(); ++i) {
        SCOPED_TRACE(oneByOne[i]->Item_id);
        EXPECT_EQ(Seen(b, *b.Tiles()[i]), Seen(b, *oneByOne[i]));
    }
    const QStringList boardRows = Written();
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(boardRows[k].toStdString(), oneByOneRows[k].toStdString()) << WrittenTables[k];

    // The cases are there: late, Hijri late, a tour with legs, the free vehicle's
    // computed return, the missing contract, the unknown statuses, the positions.
    EXPECT_EQ(b.FindVehicle(13)->StatusInfoRec.ActualStatus_ID, 4);
    EXPECT_EQ(b.FindVehicle(16)->StatusInfoRec.ActualStatus_ID, 4);
    EXPECT_EQ(b.FindVehicle(11)->Contract.RentCost, Currency::fromString(QStringLiteral("4850.5")));
    EXPECT_EQ(b.FindVehicle(1)->Contract.DamagesCost, Currency::fromString(QStringLiteral("150.5")));
    EXPECT_EQ(b.FindVehicle(1)->Contract.Credits, Currency(300));
    EXPECT_NE(b.FindVehicle(1)->Contract.ExtraCost, Currency());
    EXPECT_EQ(b.FindVehicle(10)->Contract.Contract_id, 4242);
    EXPECT_EQ(b.FindVehicle(7)->StatusInfoRec.ActualStatus_ID, TVehicle::NoStatus);
    EXPECT_EQ(b.FindVehicle(8)->StatusInfoRec.ActualStatus_ID, TVehicle::NoStatus);
    EXPECT_EQ(b.FindVehicle(2)->pos(), QPoint(0, 0));
    EXPECT_EQ(b.FindVehicle(3)->pos(), QPoint(0, 0));
    EXPECT_EQ(b.FindVehicle(5)->pos(), QPoint(480, 240));

    // A rebuild takes the board's tiles again for the same vehicles, and they
    // come out as new ones would, from the same rows.
    const std::vector<TVehicle*> built = b.Tiles();
    Restore();
    b.BuildLayout();
    EXPECT_EQ(terminated, 0);
    ASSERT_EQ(b.Tiles().size(), oneByOne.size());
    for (std::size_t i = 0; i < oneByOne.size(); ++i) {
        SCOPED_TRACE(oneByOne[i]->Item_id);
        EXPECT_EQ(b.Tiles()[i], built[i]);
        EXPECT_EQ(Seen(b, *b.Tiles()[i]), Seen(b, *oneByOne[i]));
    }
    EXPECT_EQ(Written(), boardRows);
}

// A refused write: shown, and every other row written, either way.
TEST_F(BoardReadsTest, ARefusedStatusRowIsShownAndTheOtherRowsAreWrittenEitherWay)
{
    SetNow(14, 35);
    server->Execute("CREATE TRIGGER RefuseVehicle9 BEFORE INSERT ON CurrentVehiclesInfo WHEN NEW.Vehicle_ID = 9 "
                    "BEGIN SELECT RAISE(ABORT, 'vehicle 9 refused'); END");
    Snapshot();
    for (int id : BoardVehicleIds()) {
        TVehicle tile(nullptr, id);
        tile.Reload();
    }
    const QStringList oneByOneMessages = messages.texts;
    const QStringList oneByOneRows = Written();
    ASSERT_EQ(oneByOneMessages.size(), 1);
    EXPECT_TRUE(oneByOneMessages.front().contains("vehicle 9 refused")) << oneByOneMessages.front().toStdString();

    Restore();
    messages.texts.clear();
    TMasterLayout& b = BuiltBoard();
    EXPECT_EQ(terminated, 0);
    EXPECT_EQ(b.Tiles().size(), 16u);
    EXPECT_EQ(messages.texts, oneByOneMessages);
    EXPECT_EQ(Written(), oneByOneRows);
    EXPECT_EQ(server->Scalar("SELECT COUNT(*) FROM CurrentVehiclesInfo").toInt(), 15);
}

// What the board's queries did not cover is read as a tile's own reload reads it.
TEST_F(BoardReadsTest, AVehicleAddedAfterTheBoardsQueriesIsReadOnItsOwn)
{
    SetNow(14, 35);
    TBoardReads reads(QStringLiteral("1,2"));
    // Added by another workstation after the queries: rented, with a new contract.
    for (const QString& sql : FleetBulkStatements(Today, 40, 1, true))
        server->Execute(sql);
    TVehicle fromBoard(nullptr, 40);
    fromBoard.Reload(reads);
    reads.SendWrites();
    TVehicle own(nullptr, 40);
    own.Reload();
    auto board = std::make_unique<TMasterLayout>();
    EXPECT_EQ(Seen(*board, fromBoard), Seen(*board, own));
    EXPECT_EQ(fromBoard.StatusInfoRec.ActualStatus_ID, 4);
    EXPECT_EQ(fromBoard.Contract.Contract_id, 100040);
    EXPECT_EQ(fromBoard.Contract.Credits, Currency(500));
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join("\n").toStdString();
}

// The build's calls do not grow with the board: a few queries, one clock, one batch.
TEST_F(BoardReadsTest, TheBuildsServerCallsDoNotGrowWithTheNumberOfVehicles)
{
    SetNow(14, 35);
    const auto callsOfABuild = [this] {
        board.reset();
        counting->calls.clear();
        counting->settingsBatches.clear();
        EXPECT_EQ(BuiltBoard().Tiles().size(), std::size_t(server->Scalar(
                                                   "SELECT COUNT(*) FROM Vehicles WHERE Branch_ID IN (1, 2)")
                                                                         .toInt()));
        return counting->calls;
    };
    callsOfABuild();  // the user's positions are written once
    const QStringList small = callsOfABuild();
    for (const QString& sql : FleetBulkStatements(Today, 100, 60, false))
        server->Execute(sql);
    const QStringList large = callsOfABuild();
    EXPECT_EQ(large.size(), small.size()) << large.join(" ").toStdString();
    EXPECT_EQ(large.count("AppServer.RunAtomic") - counting->settingsBatches.size(), 1);
    for (const char* perVehicle : {"TMethodAdmin.DCount", "TMethodAdmin.DLookup", "TMethodAdmin.Exec"})
        EXPECT_EQ(large.count(QLatin1String(perVehicle)), 0) << perVehicle;
    EXPECT_EQ(large.count("TMethodAdmin.GetServerDateAndTime"), small.count("TMethodAdmin.GetServerDateAndTime"));
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join("\n").toStdString();
}

// A refresh sends the status rows whose figures or texts changed since they
// were written, and only the new stamp for the others: every row comes out as
// each tile's own reload writes it, and a row that holds what its tile
// computed is not written again.
TEST_F(BoardReadsTest, ARefreshSendsTheStatusRowsThatChangedAndOnlyTheStampOfTheOthers)
{
    SetNow(14, 35);
    // Rented and due back at 14:37: late at the refresh, nothing else changed.
    server->Execute(QStringLiteral("UPDATE Contracts_a SET Estimated_Date_In = %1, Estimated_Time_In = 1437 "
                                   "WHERE Contract_id = 1002")
                        .arg(Today));
    // A customer whose name holds a quote, doubled in the row's statement.
    server->Execute(QStringLiteral("UPDATE Customers SET Name_e = 'O''Hara', Name_a = 'أو''هارا' WHERE Item_id = 3"));
    TMasterLayout& b = BuiltBoard();
    ASSERT_EQ(terminated, 0);
    ASSERT_EQ(b.Tiles().size(), 16u);

    // The status rows without their stamp, by vehicle.
    const QString stateColumns =
        server->Scalar("SELECT group_concat(name, ', ') FROM pragma_table_info('CurrentVehiclesInfo') "
                       "WHERE name NOT IN ('Vehicle_id', 'LastUpdate_Date', 'LastUpdate_Time')")
            .toString();
    const auto states = [&] {
        QMap<int, QString> out;
        for (const QVariantList& r : server->Query(QStringLiteral("SELECT Vehicle_id, quote(%1) FROM CurrentVehiclesInfo")
                                                       .arg(QString(stateColumns).replace(", ", ") || ',' || quote(")))
                                         .rows)
            out.insert(r[0].toInt(), r[1].toString());
        return out;
    };
    // Which rows the refresh writes beyond their stamp.
    server->Execute("CREATE TABLE Sent (Vehicle_id INTEGER)");
    server->Execute(QStringLiteral("CREATE TRIGGER SentUpdate AFTER UPDATE OF %1 ON CurrentVehiclesInfo "
                                   "BEGIN INSERT INTO Sent VALUES (NEW.Vehicle_id); END")
                        .arg(stateColumns));
    server->Execute("CREATE TRIGGER SentInsert AFTER INSERT ON CurrentVehiclesInfo "
                    "BEGIN INSERT INTO Sent VALUES (NEW.Vehicle_id); END");

    struct Change {
        const char* what;
        const char* sql;  // none: the clock alone moves it
        QList<int> vehicles;
    };
    const Change changes[] = {
        {"another workstation's menu stored a status", "UPDATE Vehicles SET Status_id = 1 WHERE Item_id = 1", {1}},
        {"a payment on the contract",
         "INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Contract_id, Credits, Debits, "
         "Pay_method, User_id, Deleted) VALUES (0, 50, 20240307, 1, 1001, 200, 0, 0, 2, 0)",
         {9}},
        {"a damage on the contract",
         "INSERT INTO Damages (Contract_id, Damage_id, Damage_date, Vehicle_id, Repair_id, Cost, Qty) "
         "VALUES (1005, 1, 20240307, 13, 1, 80.25, 1)",
         {13}},
        {"the customer's new name, on both of their contracts", "UPDATE Customers SET Name_e = 'Renamed' WHERE Item_id = 4",
         {12, 16}},
        {"another workstation wrote other figures", "UPDATE CurrentVehiclesInfo SET Total_Cost = 0 WHERE Vehicle_id = 14",
         {14}},
        {"another workstation deleted the row", "DELETE FROM CurrentVehiclesInfo WHERE Vehicle_id = 5", {5}},
        {"the clock passed the agreed return", nullptr, {10}},
    };
    for (const Change& c : changes)
        if (c.sql)
            server->Execute(QString::fromUtf8(c.sql));
    const QMap<int, QString> before = states();
    SetNow(14, 40);
    b.RefreshLayout();
    ASSERT_EQ(terminated, 0);
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join("\n").toStdString();
    const QMap<int, QString> after = states();

    QSet<int> sent;
    for (const QVariantList& r : server->Query("SELECT Vehicle_id FROM Sent").rows)
        sent.insert(r[0].toInt());
    for (const Change& c : changes)
        for (int v : c.vehicles)
            EXPECT_TRUE(sent.contains(v)) << c.what << ": vehicle " << v;
    // The quoted name, the amounts with decimals, the tiles nothing touched: not sent.
    for (int v : {2, 3, 11, 15})
        EXPECT_FALSE(sent.contains(v)) << "vehicle " << v;
    // Exactly the rows whose figures or texts changed.
    QSet<int> changed;
    for (int id : BoardVehicleIds())
        if (before.value(id) != after.value(id) || !before.contains(id))
            changed.insert(id);
    EXPECT_EQ(sent, changed);
    EXPECT_EQ(b.FindVehicle(10)->StatusInfoRec.ActualStatus_ID, 4);

    // Every row as each tile's own reload at the same moment writes it, the stamp included.
    const QString refreshed = Rows("CurrentVehiclesInfo");
    EXPECT_EQ(server->Scalar("SELECT COUNT(*) FROM CurrentVehiclesInfo WHERE Vehicle_id IN (SELECT Item_id FROM Vehicles "
                             "WHERE Branch_ID IN (1, 2)) AND (LastUpdate_Date <> 20240307 OR LastUpdate_Time <> 1440)")
                  .toInt(),
              0);
    for (int id : BoardVehicleIds()) {
        TVehicle tile(nullptr, id);
        tile.Reload();
    }
    EXPECT_EQ(refreshed.toStdString(), Rows("CurrentVehiclesInfo").toStdString());
}

} // namespace Board_Reads_test

namespace Board_Reads_test {

// A large board is read in slices of vehicles; whatever another workstation
// changed, in any slice and at a slice's edge, the refresh shows it and
// writes it, as each tile's own reload would, and a vehicle added meanwhile
// is read with the last slice, not on its own.
TEST_F(BoardReadsTest, ABoardReadInSlicesShowsWhatChangedInEverySliceAfterARefresh)
{
    struct SliceOfFive {
        int before = Layout_Unit_Board::SetVehiclesPerSlice(5);
        ~SliceOfFive() { Layout_Unit_Board::SetVehiclesPerSlice(before); }
    } slices;
    SetNow(14, 35);
    TMasterLayout& b = BuiltBoard();
    ASSERT_EQ(terminated, 0);
    ASSERT_EQ(b.Tiles().size(), 16u);  // four slices: 1-5, 6-10, 11-15, 16

    // Another workstation: a stored status at the first slice's end, a payment
    // in the second, a renamed customer in the third, the last slice's status
    // row deleted, and a vehicle added since.
    server->Execute("UPDATE Vehicles SET Status_id = 1 WHERE Item_id = 5");
    server->Execute("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Contract_id, Credits, Debits, "
                    "Pay_method, User_id, Deleted) VALUES (0, 50, 20240307, 1, 1001, 200, 0, 0, 2, 0)");
    server->Execute("UPDATE Customers SET Name_e = 'Renamed' WHERE Item_id = 4");
    server->Execute("DELETE FROM CurrentVehiclesInfo WHERE Vehicle_id = 16");
    for (const QString& sql : FleetBulkStatements(Today, 300, 1, false))
        server->Execute(sql);
    SetNow(14, 40);
    counting->calls.clear();
    b.RefreshLayout();
    ASSERT_EQ(terminated, 0);
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join("\n").toStdString();
    for (const char* perVehicle : {"TMethodAdmin.DCount", "TMethodAdmin.DLookup", "TMethodAdmin.Exec"})
        EXPECT_EQ(counting->count(QLatin1String(perVehicle)), 0) << perVehicle;
    ASSERT_EQ(b.Tiles().size(), 17u);
    ASSERT_NE(b.FindVehicle(300), nullptr);
    EXPECT_EQ(b.FindVehicle(5)->StatusInfoRec.ActualStatus_ID, 1);

    // Every tile and row as each tile's own reload at the same moment gives them.
    const QString refreshed = Rows("CurrentVehiclesInfo");
    QWidget ownParent;
    for (TVehicle* tile : b.Tiles()) {
        SCOPED_TRACE(tile->Item_id);
        TVehicle own(&ownParent, tile->Item_id);
        own.Reload();
        EXPECT_EQ(Seen(b, *tile), Seen(b, own));
    }
    EXPECT_EQ(refreshed.toStdString(), Rows("CurrentVehiclesInfo").toStdString());
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join("\n").toStdString();
}

} // namespace Board_Reads_test
