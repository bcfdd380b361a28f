// The vehicle tile against a server in process: displayed status, its rows in
// CurrentVehiclesInfo and UserVehicleLocation, icons.
#include "Common_Types_Registries.h"
#include "FleetTestSupport.h"
#include "T11_Dates.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace Vehicle_test {

using FleetTestSupport::FleetTest;

// Loads tiles for demo vehicles and compares what they hold with the rows the load leaves on the
// server. Reload is used for status, contract, icon and the CurrentVehiclesInfo row, LoadData for
// positions and UserVehicleLocation. DueAt prepares the input on contract 1001 and Cvi reads the
// stored result, so tile and row are checked apart. Dates are yyyymmdd integers and times hhmm
// ones, and a test that depends on the time of day sets it with SetNow before it loads. The last
// test does without the fixture and covers icon file names and icon loading.
class VehicleTest : public FleetTest {
protected:
    // Vehicle 9 is rented (contract 1001); its agreed return is set per case.
    void DueAt(int date, int time)
    {
        server->Execute(QStringLiteral("UPDATE Contracts_a SET Estimated_Date_In = %1, Estimated_Time_In = %2 "
                                       "WHERE Contract_id = 1001")
                            .arg(date)
                            .arg(time));
    }
    QVariant Cvi(int vehicle, const char* column)
    {
        // The column name is spliced into the text because SQL takes no parameter in its place, so
        // pass only literal column names.
        return server->Scalar(QStringLiteral("SELECT %1 FROM CurrentVehiclesInfo WHERE Vehicle_id = %2")
                                  .arg(QLatin1String(column))
                                  .arg(vehicle));
    }
};

TEST_F(VehicleTest, LateVersusRentedAtTheMinuteBoundary)
{
    // The server's time becomes 1435, the value the agreed times below are measured against.
    SetNow(14, 35);
    struct Case {
        const char* name;
        int date, time;
        int shown;
        const char* folder;
        const char* nameA;
    };
    // The day decides before the time: 2359 yesterday is late although 2359 is above 1435, and 0
    // tomorrow is not late although 0 is below it. On the same day only a time strictly before now
    // is late, so 1434 gives 4 and 1435 still gives 3.
    const Case cases[] = {
        {"agreed return one minute before the server's time", Today, 1434, 4, "Late", "تأخير"},
        {"agreed return exactly at the server's time", Today, 1435, 3, "Rent", "مؤجره"},
        {"agreed return a day before", IncIntDay(Today, -1), 2359, 4, "Late", "تأخير"},
        {"agreed return tomorrow at 00:00", IncIntDay(Today, 1), 0, 3, "Rent", "مؤجره"},
        // As a raw integer a Hijri date is always smaller; by its Gregorian day it is not due yet.
        {"Hijri agreed return tomorrow", ConvertCalendar(IncIntDay(Today, 1)), 900, 3, "Rent", "مؤجره"},
        {"Hijri agreed return yesterday", ConvertCalendar(IncIntDay(Today, -1)), 900, 4, "Late", "تأخير"},
    };
    // One tile serves all the cases, so a reload must also turn a late tile back into a rented
    // one, as from the first case to the second.
    TVehicle tile(nullptr, 9);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        DueAt(k.date, k.time);
        tile.Reload();
        // The stored status stays 3 (rented) throughout; lateness shows only in ActualStatus_ID,
        // which is worked out from the agreed return.
        EXPECT_EQ(tile.StatusInfoRec.Status_ID, 3);
        EXPECT_EQ(tile.StatusInfoRec.ActualStatus_ID, k.shown);
        EXPECT_EQ(tile.IconInfoRec.StatusCode, QString::fromLatin1(k.folder));
        EXPECT_EQ(tile.StatusInfoRec.Status_Name_a, QString::fromUtf8(k.nameA));
        EXPECT_EQ(Cvi(9, "ActualStatus_ID").toInt(), k.shown);
        EXPECT_FALSE(tile.pixmap().isNull());
    }
}

TEST_F(VehicleTest, ReloadFillsTheTileAndTheStatusRow)
{
    SetNow(14, 35);
    TVehicle tile(nullptr, 13);  // late since three days, contract 1005 of "Fresh Dairy Co."
    tile.Reload();
    EXPECT_EQ(tile.StaticInfoRec.Plate_id, QStringLiteral("ت أ خ 4501"));
    EXPECT_EQ(tile.StaticInfoRec.Title_e, QStringLiteral("Norhaul(N-200)"));
    EXPECT_EQ(tile.StaticInfoRec.Category_Name_E, QStringLiteral("Refrigerated van"));
    EXPECT_EQ(tile.StaticInfoRec.Owner_Name_A, QStringLiteral("مؤسسة النقل المبرد"));
    EXPECT_EQ(tile.IconInfoRec.Image_ID, 1);
    EXPECT_EQ(tile.StatusInfoRec.ActualStatus_ID, 4);
    EXPECT_EQ(tile.StatusInfoRec.Status_Hint_1_e, QStringLiteral("Status : Late"));
    EXPECT_EQ(tile.StatusInfoRec.Status_Hint_2_e, QStringLiteral("Customer : Fresh Dairy Co."));
    EXPECT_EQ(tile.Contract.Contract_id, 1005);
    EXPECT_EQ(tile.Contract.RentCost, Currency(1250));
    // The tile is stamped with the date and time set by SetNow, 14:35 being kept as 1435.
    EXPECT_EQ(tile.LastUpdate_Date, Today);
    EXPECT_EQ(tile.LastUpdate_Time, 1435);
    EXPECT_EQ(Cvi(13, "Rent_Cost").toDouble(), 1250.0);
    EXPECT_EQ(Cvi(13, "Status_Hint_2_a").toString(), QStringLiteral("العميل : شركة الألبان الطازجة"));
    // The dues on the contract's own row are checked too; here they equal the whole rent cost of
    // 1250.
    EXPECT_EQ(server->Scalar("SELECT Dues FROM Contracts_a WHERE Contract_id = 1005").toDouble(), 1250.0);

    // An available vehicle: no contract, one status line.
    TVehicle free(nullptr, 1);
    free.Reload();
    EXPECT_EQ(free.StatusInfoRec.ActualStatus_ID, 0);
    EXPECT_EQ(free.IconInfoRec.StatusCode, QStringLiteral("Normal"));
    // -1 stands for no contract, and the customer line stays empty with it.
    EXPECT_EQ(free.Contract.Contract_id, -1);
    EXPECT_TRUE(free.StatusInfoRec.Status_Hint_2_e.isEmpty());
    EXPECT_EQ(free.StaticInfoRec.DayRate, Currency(250));
}

TEST_F(VehicleTest, QuotesInNamesReachTheStatusRowIntactUnderACommaLocale)
{
    // Contract 1003 is O'Neil Foods' tour; the row is inserted, then updated.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // German writes 4850.5 as 4850,5. Inside an SQL statement that comma would separate two
    // values, so amounts must be written with a point whatever the default locale.
    TVehicle tile(nullptr, 11);
    tile.Reload();
    EXPECT_EQ(Cvi(11, "Status_Hint_2_e").toString(), QStringLiteral("Customer : O'Neil Foods"));
    EXPECT_EQ(Cvi(11, "Rent_Cost").toDouble(), 4850.5);  // two legs and the driver
    // The new name holds a quote, which could end an SQL literal early, and a semicolon, which
    // could be taken for the end of the statement. This reload finds the row already there, so it
    // tests the update where the first one tested the insert.
    server->Execute("UPDATE Customers SET Name_e = 'O''Neil; Foods' WHERE Item_id = 3");
    server->Execute("INSERT INTO Vouchers (Voucher_type, Voucher_id, Contract_id, Cust_id, Credits, Debits) VALUES (0, 90, 1003, 3, 0.25, 0)");
    tile.Reload();
    // The default locale belongs to the whole process, so it is set to C again before the checks
    // and for the tests that follow.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(Cvi(11, "Status_Hint_2_e").toString(), QStringLiteral("Customer : O'Neil; Foods"));
    EXPECT_EQ(Cvi(11, "Credits").toDouble(), 0.25);
    // Two reloads leave one row: the second must update what the first inserted.
    EXPECT_EQ(server->Scalar("SELECT COUNT(*) FROM CurrentVehiclesInfo WHERE Vehicle_id = 11").toInt(), 1);
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join("\n").toStdString();
}

TEST_F(VehicleTest, AStatusOutsideTheTableKeepsWhatTheTileShowed)
{
    server->Execute("UPDATE Vehicles SET Status_id = 7 WHERE Item_id = 1");
    TVehicle tile(nullptr, 1);
    tile.Reload();
    // This tile has never shown a status, so there is nothing to keep: name, hint and picture stay
    // empty, and the row stores 255.
    EXPECT_EQ(tile.StatusInfoRec.ActualStatus_ID, TVehicle::NoStatus);
    EXPECT_TRUE(tile.IconInfoRec.StatusCode.isEmpty());
    EXPECT_TRUE(tile.StatusInfoRec.Status_Name_e.isEmpty());
    EXPECT_TRUE(tile.StatusInfoRec.Status_Hint_1_a.isEmpty());
    EXPECT_TRUE(tile.pixmap().isNull());
    EXPECT_EQ(Cvi(1, "ActualStatus_ID").toInt(), 255);

    // A tile that showed a status keeps it, for an unknown status as for none.
    for (const char* stored : {"0", "7", "NULL"}) {
        // The order matters: 0 first gives the tile a status to show, then 7 and NULL must leave
        // that status, its name and its picture in place.
        server->Execute(QStringLiteral("UPDATE Vehicles SET Status_id = %1 WHERE Item_id = 1").arg(QLatin1String(stored)));
        tile.Reload();
        EXPECT_EQ(tile.StatusInfoRec.ActualStatus_ID, 0) << stored;
        EXPECT_EQ(tile.IconInfoRec.StatusCode, QStringLiteral("Normal")) << stored;
        EXPECT_EQ(tile.StatusInfoRec.Status_Name_e, QStringLiteral("Available")) << stored;
        EXPECT_FALSE(tile.pixmap().isNull()) << stored;
    }
    // Status_ID follows the stored value even while the displayed status is kept; NULL was the
    // last value of the loop.
    EXPECT_EQ(tile.StatusInfoRec.Status_ID, -1);  // a null status reads as -1
}

TEST_F(VehicleTest, PositionsComeFromTheVehicleOnceAndThenFromTheUsersRow)
{
    TVehicle tile(nullptr, 2);  // Vehicles.Gx, Gy = 120, 24
    tile.LoadData();
    EXPECT_EQ(tile.IconInfoRec.Gx, 120);
    EXPECT_EQ(tile.IconInfoRec.Gy, 24);
    // The first load copies the vehicle's default position into the row of user 2, which later
    // loads go by.
    EXPECT_EQ(server->Scalar("SELECT Gx FROM UserVehicleLocation WHERE User_id = 2 AND Vehicle_id = 2").toInt(), 120);
    server->Execute("UPDATE UserVehicleLocation SET Gx = 480, Gy = 240 WHERE User_id = 2 AND Vehicle_id = 2");
    // A new tile is needed to read the changed row, since one that already has a position writes
    // it instead of reading.
    TVehicle again(nullptr, 2);
    again.LoadData();
    EXPECT_EQ(again.IconInfoRec.Gx, 480);
    EXPECT_EQ(again.IconInfoRec.Gy, 240);
    // A placed tile writes its own position on every load.
    again.IconInfoRec.Gx = 504;
    // The row held 480; the tile's 504 replaces it.
    again.LoadData();
    EXPECT_EQ(server->Scalar("SELECT Gx FROM UserVehicleLocation WHERE User_id = 2 AND Vehicle_id = 2").toInt(), 504);
    // A user's row without a position counts as the user's: the tile starts at 0, 0 and
    // no second row is added beside it.
    server->Execute("UPDATE UserVehicleLocation SET Gx = NULL, Gy = NULL WHERE User_id = 2 AND Vehicle_id = 2");
    TVehicle empty(nullptr, 2);
    empty.LoadData();
    // Vehicle 2 still has its default of 120, 24, so 0 shows that the load does not fall back on
    // it once the user has a row.
    EXPECT_EQ(empty.IconInfoRec.Gx, 0);
    EXPECT_EQ(empty.IconInfoRec.Gy, 0);
    EXPECT_EQ(server->Scalar("SELECT COUNT(*) FROM UserVehicleLocation WHERE User_id = 2 AND Vehicle_id = 2").toInt(), 1);
    // A vehicle without a default position starts at 0, 0 for a new user, who gets that row.
    server->Execute("UPDATE Vehicles SET Gx = NULL, Gy = NULL WHERE Item_id = 3");
    // With the rows gone, user 2 counts as new for vehicle 3.
    server->Execute("DELETE FROM UserVehicleLocation WHERE Vehicle_id = 3");
    TVehicle unplaced(nullptr, 3);
    unplaced.LoadData();
    EXPECT_EQ(unplaced.IconInfoRec.Gx, 0);
    EXPECT_EQ(unplaced.IconInfoRec.Gy, 0);
    EXPECT_EQ(server->Scalar("SELECT Gx + Gy FROM UserVehicleLocation WHERE User_id = 2 AND Vehicle_id = 3").toInt(), 0);
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join("\n").toStdString();
}

TEST_F(VehicleTest, ReloadUnlessDeletedNoticesAVehicleDeletedElsewhere)
{
    TVehicle tile(nullptr, 3);
    tile.Reload();
    // Starts as true so that the false expected below can only come from the call.
    bool deleted = true;
    tile.ReloadUnlessDeleted(deleted);
    EXPECT_FALSE(deleted);
    // Removing the status row that Reload wrote is what makes the vehicle count as deleted; its
    // row in Vehicles is left alone.
    server->Execute("DELETE FROM CurrentVehiclesInfo WHERE Vehicle_id = 3");
    // Cleared so that only the calls of the next check are counted. A single one means that a
    // deleted vehicle is not loaded any further.
    counting->calls.clear();
    tile.ReloadUnlessDeleted(deleted);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(counting->calls.size(), 1);  // the count alone
}

TEST(VehicleIcons, FileNamesAndTheMissingIcon)
{
    // The picture number is padded to at least two digits: 7 becomes 07, while 123 is left as it
    // is.
    EXPECT_TRUE(VehicleIconFileName("Late", 7).endsWith("Graphics/Late/Room_07.ico"));
    EXPECT_TRUE(VehicleIconFileName("Normal", 123).endsWith("Graphics/Normal/Room_123.ico"));
    EXPECT_EQ(Layout_Unit::QuotedStr("O'Neil"), QStringLiteral("'O''Neil'"));
    TVehicle tile(nullptr, 5);
    // The status folder and picture number are set by hand, as no Reload has filled them.
    tile.IconInfoRec.StatusCode = "Rent";
    tile.IconInfoRec.Image_ID = 0;
    tile.LoadIcon();  // no class picture: no icon, no error
    EXPECT_TRUE(tile.pixmap().isNull());
    // Unlike 0, a picture number whose icon cannot be found is an error and must throw, not leave
    // the tile blank.
    tile.IconInfoRec.Image_ID = 97;
    EXPECT_THROW(tile.LoadIcon(), EInOutError);
}

} // namespace Vehicle_test
