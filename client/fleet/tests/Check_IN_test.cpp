// The check-in window against a server in process with the demo fleet: the
// return of a rented vehicle with its extras, the late-return charges, the
// validation messages, the dues rule, and a save that stays whole when a
// later step is refused by the server.
#include "CancelTestSupport.h"
#include "CheckInTestSupport.h"
#include "TypingTestSupport.h"

#include "Check_IN.h"
#include "Synch_Form.h"
#include "Fleet_Windows.h"
#include "T11_Dates.h"
#include "T11_Gui.h"
#include "Shown_Window_Checks.h"

#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

namespace Check_IN_test {

using CheckInTestSupport::WindowTest;

class CheckIn : public WindowTest {
protected:
    // Contract 1005 (vehicle 13, customer 1): out on 28 February at 09:30 for
    // 5 days at 250, due back on 4 March at 09:30; 45000 km out with 300
    // allowed, fuel 6; 250 an overdue day, 20 an hour, 0.5 a kilometre,
    // 3.25 a fuel unit. The board shows it late.
    TCheckIN* OpenLate()
    {
        TVehicle* tile = board->FindVehicle(13);
        EXPECT_NE(tile, nullptr);
        TCheckIN* w = nullptr;
        guarded([&] { w = Keep(OpenCheckIn(tile)); });
        EXPECT_NE(w, nullptr) << answers.texts.join("\n").toStdString();
        return w;
    }
    // Kilometres, fuel and the special amounts as the user types them.
    static void Type(TCheckIN* w, int km, int fuel, int specialCost = 0, int specialDisc = 0)
    {
        w->db->fieldByName("Km_In")->setAsInteger(km);
        w->db->fieldByName("Fuel_In")->setAsInteger(fuel);
        w->db->fieldByName("Special_Cost")->setAsCurrency(Currency(specialCost));
        w->db->fieldByName("Special_disc")->setAsCurrency(Currency(specialDisc));
    }
    static QString Shown(Tx11Label* l) { return l->Caption_e(); }
    bool CheckedIn(int contract)
    {
        return Value(QStringLiteral("SELECT Check_in FROM Contracts_a WHERE Contract_id = %1").arg(contract)).toInt() == 1;
    }
    int VehicleStatus(int vehicle)
    {
        return Value(QStringLiteral("SELECT Status_id FROM Vehicles WHERE Item_id = %1").arg(vehicle)).toInt();
    }
    int VehicleContract(int vehicle)
    {
        return Value(QStringLiteral("SELECT Contract_id FROM Vehicles WHERE Item_id = %1").arg(vehicle)).toInt();
    }
    // A rent contract of vehicle 1 for the late-charge cases.
    void RentVehicle1(int contract, int dateOut, int estDate, int estTime)
    {
        server->Execute(QStringLiteral(
                            "INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Vehicle_id, "
                            "Date_Out, Time_Out, Km_Out, Fuel_out, Allowed_KM, Rate_id, Rate, Freq, Estimated_Date_In, "
                            "Estimated_Time_In, Extra_day_cost, Extra_time_cost) VALUES (%1, %2, 0, 2, 1, %2, 800, "
                            "1000, 4, 100, 0, 200, 3, %3, %4, 100, 10)")
                            .arg(contract)
                            .arg(dateOut)
                            .arg(estDate)
                            .arg(estTime));
        server->Execute(QStringLiteral("UPDATE Vehicles SET Status_id = 3, Contract_id = %1 WHERE Item_id = 1").arg(contract));
        board->FindVehicle(1)->Reload();
    }
};

TEST_F(CheckIn, AReturnWithExtrasClosesTheContractFreesTheVehicleAndPostsTheExtras)
{
    SetupData.AllowDues = true;
    const Currency balanceBefore = Money("SELECT Debits - Credits FROM Customers WHERE Item_id = 1");
    TCheckIN* w = OpenLate();
    ASSERT_NE(w, nullptr);
    // Opened in edit mode on the server's clock, the overdue days and hours already charged:
    // 4 March 09:30 to 7 March 14:35 is 77 whole hours, 3 days and 5 hours.
    EXPECT_EQ(w->db->state(), DataSetState::Edit);
    EXPECT_EQ(w->db->fieldByName("Date_In")->asInteger(), 20240307);
    EXPECT_EQ(w->db->fieldByName("Time_In")->asInteger(), 1435);
    EXPECT_EQ(w->sTime_In->time(), QTime(14, 35));
    EXPECT_EQ(Shown(w->xExtra_TotalDays_Cost), "750.00");
    EXPECT_EQ(Shown(w->xExtra_TotalTime_Cost), "100.00");
    const TVehicle::TStaticInfoRec& info = board->FindVehicle(13)->StaticInfoRec;
    EXPECT_EQ(Shown(w->VehicleTitle), info.Title_e + " - " + info.Plate_id);
    EXPECT_EQ(w->xCustomerNameA->text(), "Fresh Dairy Co.");
    EXPECT_EQ(ServerDCountLocks(1005), 1);

    // 150 km over the allowance, 2 fuel units, a special charge of 40 and a special discount of 15.
    Type(w, 45450, 8, 40, 15);
    EXPECT_EQ(Shown(w->xExtra_TotalKM_Cost), "75.00");
    EXPECT_EQ(Shown(w->xExtra_TotalFuel_Cost), "6.50");
    EXPECT_EQ(Shown(w->xExtra_Cost), "931.50");
    EXPECT_EQ(Shown(w->xRent_Cost), "1,250.00");
    EXPECT_EQ(Shown(w->xTotal_Cost), "2,206.50");
    EXPECT_EQ(Shown(w->xDues), "2,206.50");
    // What saving posts: the extras with the special charge less the special
    // discount, at the return date.
    const Postings::TPostingList posts = w->PendingPostings();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].Debits, Currency::fromString("956.5"));

    w->btnSave->Click();
    ASSERT_TRUE(w->Saved()) << answers.texts.join("\n").toStdString();
    // The dues remained: the user was asked (AllowDues on) and said yes.
    EXPECT_EQ(answers.questions.size(), 1);
    EXPECT_TRUE(Said("Check IN Will proceed with dues remained."));

    // The contract is closed with the window's totals.
    EXPECT_TRUE(CheckedIn(1005));
    EXPECT_EQ(Value("SELECT Date_In * 10000 + Time_In FROM Contracts_a WHERE Contract_id = 1005").toLongLong(),
              202403071435LL);
    EXPECT_EQ(Value("SELECT Km_In FROM Contracts_a WHERE Contract_id = 1005").toInt(), 45450);
    EXPECT_EQ(Value("SELECT Fuel_In FROM Contracts_a WHERE Contract_id = 1005").toInt(), 8);
    EXPECT_EQ(Money("SELECT TotalCost FROM Contracts_a WHERE Contract_id = 1005"), Currency::fromString("2206.5"));
    EXPECT_EQ(Money("SELECT Dues FROM Contracts_a WHERE Contract_id = 1005"), Currency::fromString("2206.5"));
    // The extras on the customer's ledger at the return date, exactly.
    EXPECT_EQ(LedgerMoves(1, 2024, 3), Currency::fromString("956.5"));
    EXPECT_EQ(Money("SELECT Debits - Credits FROM Customers WHERE Item_id = 1") - balanceBefore, Currency::fromString("956.5"));
    // The vehicle is available, without a contract, at the kilometres in; its tile says so.
    EXPECT_EQ(VehicleStatus(13), 0);
    EXPECT_EQ(VehicleContract(13), -1);
    EXPECT_EQ(Value("SELECT Current_km FROM Vehicles WHERE Item_id = 13").toInt(), 45450);
    TVehicle* tile = board->FindVehicle(13);
    EXPECT_EQ(tile->StatusInfoRec.ActualStatus_ID, 0);
    EXPECT_EQ(tile->StatusInfoRec.Current_km, 45450);
    EXPECT_LE(tile->Contract.Contract_id, 0);
    EXPECT_EQ(Value("SELECT ActualStatus_ID FROM CurrentVehiclesInfo WHERE Vehicle_id = 13").toInt(), 0);

    // The final statement was printed without the window's lock, which it holds again afterwards.
    EXPECT_EQ(entries, QStringList{"PrintRep404(1005)"});
    ASSERT_EQ(lockedDuringEntry.size(), 1);
    EXPECT_EQ(lockedDuringEntry[0], 0);
    EXPECT_EQ(ServerDCountLocks(1005), 1);
    // The window stays open for the invoice and the dues, its input closed; the invoice prints the same way.
    EXPECT_FALSE(w->pIN->isEnabled());
    EXPECT_FALSE(w->PExtra->isEnabled());
    EXPECT_FALSE(w->pCosts->isEnabled());
    EXPECT_TRUE(w->btnPrint->isEnabled());
    w->btnPrint->Click();
    EXPECT_EQ(entries, QStringList({"PrintRep404(1005)", "PrintRep401(1005)"}));
    CloseWindows();
    EXPECT_EQ(ServerDCountLocks(1005), 0);
}

TEST_F(CheckIn, LateReturnsAreChargedByWholeOverdueDaysAndHours)
{
    const struct {
        const char* name;
        int nowDate, nowTime, estDate, estTime;
        const char *days, *hours;
    } cases[] = {
        {"a day and 6 hours, 5 minutes not charged", 20240312, 1605, 20240311, 1000, "100.00", "60.00"},
        {"25 hours 59 minutes", 20240312, 1159, 20240311, 1000, "100.00", "10.00"},
        {"back at the agreed time", 20240311, 1000, 20240311, 1000, "0.00", "0.00"},
        {"back the day before", 20240310, 1800, 20240311, 1000, "0.00", "0.00"},
        {"agreed return in the Hijri calendar, as late as the first case", 20240312, 1605, ConvertCalendar(20240311),
         1000, "100.00", "60.00"},
    };
    int contract = 2001;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetNow(c.nowTime / 100, c.nowTime % 100, QDate(c.nowDate / 10000, c.nowDate / 100 % 100, c.nowDate % 100));
        RentVehicle1(contract, 20240309, c.estDate, c.estTime);
        TCheckIN* w = nullptr;
        guarded([&] { w = Keep(OpenCheckIn(board->FindVehicle(1))); });
        ASSERT_NE(w, nullptr) << answers.texts.join("\n").toStdString();
        EXPECT_EQ(w->db->fieldByName("Date_In")->asInteger(), c.nowDate);
        EXPECT_EQ(w->db->fieldByName("Time_In")->asInteger(), c.nowTime);
        EXPECT_EQ(Shown(w->xExtra_TotalDays_Cost), c.days);
        EXPECT_EQ(Shown(w->xExtra_TotalTime_Cost), c.hours);
        CloseWindows();
        server->Execute(QStringLiteral("UPDATE Contracts_a SET Deleted = 1 WHERE Contract_id = %1").arg(contract));
        ++contract;
    }
}

// The return time is typed as a clerk types it, and the late charges follow from what was typed: due back
// on 11 March at 10:00, returned on 12 March at 19:45 is one day and nine whole hours late.
TEST_F(CheckIn, TheReturnTimeIsTypedAndTheLateChargesFollowIt)
{
    using TypingTestSupport::TypeText;
    const struct {
        const char* name;
        bool twelveHour;
        std::function<void(QTimeEdit*)> keys;
        int stored;
        const char *days, *hours;  // null: not looked at
    } cases[] = {
        {"four digits", false, [](QTimeEdit* t) { TypeText(t, QStringLiteral("1945")); }, 1945, "100.00", "90.00"},
        {"hours and minutes", false, [](QTimeEdit* t) { TypeText(t, QStringLiteral("19:45")); }, 1945, "100.00", "90.00"},
        {"Arabic-Indic digits", false, [](QTimeEdit* t) { TypeText(t, QStringLiteral("١٩:٤٥")); }, 1945, "100.00", "90.00"},
        {"three digits", false, [](QTimeEdit* t) { TypeText(t, QStringLiteral("945")); }, 945, nullptr, nullptr},
        {"a leading zero", false, [](QTimeEdit* t) { TypeText(t, QStringLiteral("0945")); }, 945, nullptr, nullptr},
        {"typed again after a click into the box", false,
         [](QTimeEdit* t) {
             TypeText(t, QStringLiteral("18:30"));
             QTest::mouseClick(t->findChild<QLineEdit*>(), Qt::LeftButton);
             TypeText(t, QStringLiteral("1945"));
         },
         1945, "100.00", "90.00"},
        {"a wrong digit taken back", false,
         [](QTimeEdit* t) {
             TypeText(t, QStringLiteral("1946"));
             QTest::keyClick(t, Qt::Key_Backspace);
             TypeText(t, QStringLiteral("5"));
         },
         1945, "100.00", "90.00"},
        {"typed over a selection after the arrows", false,
         [](QTimeEdit* t) {
             QTest::keyClick(t, Qt::Key_Up);
             t->selectAll();
             TypeText(t, QStringLiteral("1945"));
         },
         1945, "100.00", "90.00"},
        {"Backspace on the time shown", false, [](QTimeEdit* t) { QTest::keyClick(t, Qt::Key_Backspace); }, 1200,
         "100.00", "20.00"},
        {"the arrows still step the hours", false, [](QTimeEdit* t) { QTest::keyClick(t, Qt::Key_Up); }, 1300, "100.00",
         "30.00"},
        {"12-hour box: hours keep the half shown", true, [](QTimeEdit* t) { TypeText(t, QStringLiteral("745")); },
         1945, "100.00", "90.00"},
        {"12-hour box: A picks the morning", true, [](QTimeEdit* t) { TypeText(t, QStringLiteral("745a")); }, 745,
         nullptr, nullptr},
        {"12-hour box: typed as it reads", true, [](QTimeEdit* t) { TypeText(t, QStringLiteral("7:45 PM")); }, 1945,
         "100.00", "90.00"},
        {"12-hour box: the morning typed as it reads", true,
         [](QTimeEdit* t) { TypeText(t, QStringLiteral("9:45 AM")); }, 945, nullptr, nullptr},
        {"12-hour box: Arabic marks", true, [](QTimeEdit* t) { TypeText(t, QStringLiteral("٧:٤٥ م")); }, 1945, "100.00",
         "90.00"},
        // A key that makes no time refuses the whole typing: the box keeps the time it held (noon).
        {"a digit that makes no time is refused", false, [](QTimeEdit* t) { TypeText(t, QStringLiteral("1975")); },
         1200, nullptr, nullptr},
    };
    const bool twelveHourBefore = SetupData.TimeAM_PM;
    int contract = 2101;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetupData.TimeAM_PM = c.twelveHour;
        SetNow(12, 0, QDate(2024, 3, 12));
        RentVehicle1(contract, 20240309, 20240311, 1000);
        TCheckIN* w = nullptr;
        guarded([&] { w = Keep(OpenCheckIn(board->FindVehicle(1))); });
        ASSERT_NE(w, nullptr) << answers.texts.join("\n").toStdString();
        w->FormActivate();
        // The time box shows 12:05 PM for noon in the 12-hour setting: the section under the caret is the hours.
        w->sTime_In->setFocus();
        w->sTime_In->setCurrentSection(QDateTimeEdit::HourSection);
        c.keys(w->sTime_In);
        EXPECT_EQ(w->db->fieldByName("Time_In")->asInteger(), c.stored);
        if (c.days) {
            EXPECT_EQ(Shown(w->xExtra_TotalDays_Cost), c.days);
            EXPECT_EQ(Shown(w->xExtra_TotalTime_Cost), c.hours);
        }
        CloseWindows();
        server->Execute(QStringLiteral("UPDATE Contracts_a SET Deleted = 1 WHERE Contract_id = %1").arg(contract));
        ++contract;
    }
    SetupData.TimeAM_PM = twelveHourBefore;
}

TEST_F(CheckIn, TheNumberBoxesStoreTheNumberTypedOrNothing)
{
    TCheckIN* w = OpenLate();
    ASSERT_NE(w, nullptr);
    const auto [amounts, wholes] = TypingTestSupport::CheckEveryNumberBox<Tx11dbEdit>(w);
    EXPECT_EQ(amounts, 6);  // the four unit prices, the special discount and cost
    EXPECT_EQ(wholes, 2);   // kilometres and fuel in
    EXPECT_TRUE(answers.texts.isEmpty()) << answers.texts.join("\n").toStdString();
}

// The return date is typed (the agreed return beside it only shows); the late charges follow it.
TEST_F(CheckIn, TheReturnDateIsTyped)
{
    TCheckIN* w = OpenLate();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->xEstimated_Date_In->isReadOnly());
    TypingTestSupport::CheckDateBox(
        w->xDate_In, [w] { w->xDate_In->UpdateRecord(); }, [w] { return int(w->db->fieldByName("Date_In")->asInteger()); });
    EXPECT_TRUE(answers.texts.isEmpty()) << answers.texts.join("\n").toStdString();
}

TEST_F(CheckIn, ValidationRefusesTheReturnWithTheWindowsMessagesAndKeepsTheInput)
{
    const struct {
        const char* name;
        QVariant dateIn;
        int timeIn, fuelIn;
        const char* message;
    } cases[] = {
        {"no return date", QVariant(), 1400, 6, "InValid Check-IN date."},
        {"after the server's date", 20240308, 1000, 6, "Check-IN date is greater than current date."},
        {"today, later than the server's time", 20240307, 1436, 6, "Chech-IN time is greater than current time."},
        {"before the departure date", 20240227, 1000, 6, "Check-IN date is less than Out of date."},
        {"the departure date, earlier", 20240228, 929, 6, "Chech-IN time is less than Out of time."},
        {"less fuel than out", 20240307, 1400, 5, "Fuel Out is greater than Chech-IN Fuel."},
        // Validation passes; the dues then stop it (AllowDues off).
        {"as much fuel as out", 20240307, 1400, 6, "Can't proceed with dues remained."},
    };
    TCheckIN* w = OpenLate();
    ASSERT_NE(w, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers.texts.clear();
        w->db->fieldByName("Date_In")->setValue(c.dateIn);
        w->db->fieldByName("Time_In")->setAsInteger(c.timeIn);
        w->db->fieldByName("Fuel_In")->setAsInteger(c.fuelIn);
        w->db->fieldByName("Km_In")->setAsInteger(45123);
        w->btnSave->Click();
        EXPECT_EQ(answers.texts, QStringList{c.message});
        EXPECT_EQ(w->db->state(), DataSetState::Edit);
        EXPECT_EQ(w->db->fieldByName("Km_In")->asInteger(), 45123);
        EXPECT_FALSE(w->Saved());
    }
    EXPECT_FALSE(CheckedIn(1005));
    EXPECT_EQ(VehicleStatus(13), 3);
    EXPECT_EQ(LedgerMoves(1, 2024, 3), Currency());
}

TEST_F(CheckIn, RemainingDuesNeedTheSettingAndTheUsersYes)
{
    // Contract 1001 (vehicle 9): 7 days at 250, due back in four days. Back with the
    // allowance and the fuel out, it owes 1750 less what was paid, without extras.
    const struct {
        const char* name;
        const char* paid;
        bool allowDues, answer, saved;
        int questions;
        const char* message;
    } cases[] = {
        {"dues of 50, setting off", "1700", false, true, false, 0, "Can't proceed with dues remained."},
        {"dues of 50, the user says no", "1700", true, false, false, 1, ""},
        {"dues of 50, the user says yes", "1700", true, true, true, 1, ""},
        {"no dues: no question", "1750", false, true, true, 0, ""},
        // 0.0025 left: the screen shows 0.00, and nobody is asked about it.
        {"dues shown as 0.00, setting off", "1749.9975", false, true, true, 0, ""},
    };
    int voucher = 50;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server->Execute("UPDATE Contracts_a SET Check_in = 0 WHERE Contract_id = 1001");
        server->Execute("UPDATE Vehicles SET Status_id = 3, Contract_id = 1001 WHERE Item_id = 9");
        server->Execute("UPDATE Vouchers SET Deleted = 1 WHERE Contract_id = 1001");
        server->Execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, "
                                       "Contract_id, Credits, Debits) VALUES (0, %1, 20240305, 1, 1001, %2, 0)")
                            .arg(voucher++)
                            .arg(QLatin1String(c.paid)));
        board->FindVehicle(9)->Reload();
        SetupData.AllowDues = c.allowDues;
        answers.answer = c.answer;
        answers.texts.clear();
        answers.questions.clear();
        TCheckIN* w = nullptr;
        guarded([&] { w = Keep(OpenCheckIn(board->FindVehicle(9))); });
        ASSERT_NE(w, nullptr);
        Type(w, 45300, 6);
        EXPECT_EQ(Shown(w->xDues), c.saved && c.questions == 0 ? "0.00" : "50.00");
        // The Dues button opens a voucher for dues the screen shows, and for no others.
        entries.clear();
        w->btnPayment->Click();
        EXPECT_EQ(entries.size(), c.saved && c.questions == 0 ? 0 : 1);
        w->btnSave->Click();
        EXPECT_EQ(w->Saved(), c.saved);
        EXPECT_EQ(CheckedIn(1001), c.saved);
        EXPECT_EQ(answers.questions.size(), c.questions);
        if (*c.message) {
            EXPECT_TRUE(Said(c.message));
        }
        if (!c.saved) {
            EXPECT_EQ(w->db->state(), DataSetState::Edit);
        }
        CloseWindows();
    }
}

TEST_F(CheckIn, ARefusedLaterStepTakesTheEarlierOnesBackAndKeepsTheInput)
{
    SetupData.AllowDues = true;
    const struct {
        const char* name;
        const char* table;
        const char* what;
        const char* message;
    } cases[] = {
        {"the contract's row", "Contracts_a", "UPDATE", "the disk is full"},
        {"the ledger", "Cust_ledger", "UPDATE", "The customers' ledger could not take the posting of Contract 1005"},
        {"the vehicle", "Vehicles", "UPDATE", "The vehicle could not be made available"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TCheckIN* w = OpenLate();
        ASSERT_NE(w, nullptr);
        Type(w, 45450, 8, 40, 15);
        answers.texts.clear();
        Refuse(c.table, c.what);
        w->btnSave->Click();
        Allow(c.table, c.what);
        EXPECT_TRUE(Said(c.message)) << answers.texts.join("\n").toStdString();
        // Nothing of the check-in stands on the server …
        EXPECT_FALSE(w->Saved());
        EXPECT_FALSE(CheckedIn(1005));
        EXPECT_TRUE(Value("SELECT Km_In FROM Contracts_a WHERE Contract_id = 1005").isNull());
        EXPECT_TRUE(Value("SELECT Date_In FROM Contracts_a WHERE Contract_id = 1005").isNull());
        EXPECT_EQ(LedgerMoves(1, 2024, 3), Currency());
        EXPECT_EQ(VehicleStatus(13), 3);
        EXPECT_EQ(VehicleContract(13), 1005);
        EXPECT_TRUE(entries.isEmpty());
        // … and the window is back in edit mode with what the user typed.
        EXPECT_EQ(w->db->state(), DataSetState::Edit);
        EXPECT_EQ(w->db->fieldByName("Km_In")->asInteger(), 45450);
        EXPECT_EQ(w->db->fieldByName("Special_Cost")->asCurrency(), Currency(40));
        EXPECT_TRUE(w->pIN->isEnabled());
        // Saving again, with the server well, checks in once.
        answers.texts.clear();
        w->btnSave->Click();
        EXPECT_TRUE(w->Saved()) << answers.texts.join("\n").toStdString();
        EXPECT_TRUE(CheckedIn(1005));
        EXPECT_EQ(LedgerMoves(1, 2024, 3), Currency::fromString("956.5"));
        EXPECT_EQ(VehicleStatus(13), 0);
        CloseWindows();
        // Back as the demo had it, for the next case (the ledger follows the row).
        server->Execute("UPDATE Contracts_a SET Check_in = 0, Date_In = NULL, Time_In = NULL, Km_In = NULL, "
                        "Fuel_In = NULL, Special_Cost = 0, Special_disc = 0 WHERE Contract_id = 1005");
        server->Execute("UPDATE Vehicles SET Status_id = 3, Contract_id = 1005 WHERE Item_id = 13");
        EXPECT_EQ(LedgerMoves(1, 2024, 3), Currency());
        board->FindVehicle(13)->Reload();
        entries.clear();
        lockedDuringEntry.clear();
    }
}

TEST_F(CheckIn, TheEntryOpensOnlyForARunningContractWithItsRightAndLock)
{
    // Without the right "Open": nothing, and nothing said.
    Deny("Check_IN", "Open");
    EXPECT_EQ(OpenCheckIn(board->FindVehicle(13)), nullptr);
    EXPECT_TRUE(answers.texts.isEmpty());
    CurrentUserRights.clear();
    // A tour without legs must get them first.
    server->Execute("DELETE FROM Contracts_b WHERE Contract_id = 1007");
    board->FindVehicle(15)->Reload();
    TCheckIN* w = nullptr;
    EXPECT_FALSE(guarded([&] { w = OpenCheckIn(board->FindVehicle(15)); }));
    EXPECT_EQ(w, nullptr);
    EXPECT_EQ(answers.texts, QStringList{"Please Add the tours of  this contract before Check-IN."});
    // A vehicle whose last contract was checked in (-1) and a checked-in contract: nothing.
    answers.texts.clear();
    EXPECT_EQ(OpenCheckIn(board->FindVehicle(4)), nullptr);
    TVehicle* late = board->FindVehicle(13);
    late->Contract.Check_in = true;
    EXPECT_EQ(OpenCheckIn(late), nullptr);
    late->Reload();
    EXPECT_TRUE(answers.texts.isEmpty());
    // The contract is open in another window: the lock refuses.
    server->Execute("INSERT INTO OpenedSynchForm (User_Id, FormClassName, FormCategory, Param_data_1, Opening_Date, "
                    "Opening_Time) VALUES (7, 'TContractEdit', 'Contract', '1005', 20240307, 1435)");
    EXPECT_FALSE(guarded([&] { w = OpenCheckIn(late); }));
    EXPECT_EQ(answers.texts, QStringList{SynchLocks::HeldElsewhereText(
                                 Value(QStringLiteral("SELECT User_name FROM secUsers WHERE User_id = 7")).toString())});
    // Through the board's registry by name.
    server->Execute("DELETE FROM OpenedSynchForm");
    RegisterFleetWindows();
    EXPECT_TRUE(FleetEntryRegistered("OpenCheckIn"));
    EXPECT_TRUE(FleetEntryRegistered("OpenVehicleFailures"));
    EXPECT_TRUE(FleetEntryRegistered("OpenMaintainanceHistory"));
}

// The voucher window is given the dues and the extras the check-in will post,
// and nothing is posted for them while it is open: a workstation that dies
// meanwhile leaves no charge that no document explains.
TEST_F(CheckIn, TheDuesButtonOpensTheVoucherWithThePendingExtrasAndPostsNothing)
{
    TCheckIN* w = OpenLate();
    ASSERT_NE(w, nullptr);
    Type(w, 45450, 8, 40, 15);
    Currency duringVoucher;
    Currency offeredDues;
    Currency pending;
    onEntry = [&](const QString&, const TFleetEntryArgs& a) {
        duringVoucher = LedgerMoves(1, 2024, 3);
        // The window's own contract, with the return and the extras typed but not saved.
        if (a.Contract)
            offeredDues = a.Contract->Dues;
        pending = a.PendingCharge;
    };
    w->btnPayment->Click();
    EXPECT_EQ(entries, QStringList{"OpenVoucherCollect(1005)"});
    EXPECT_EQ(duringVoucher, Currency());
    EXPECT_EQ(pending, Currency::fromString("956.5"));
    EXPECT_EQ(offeredDues, Currency::fromString("2206.5"));
    EXPECT_EQ(LedgerMoves(1, 2024, 3), Currency());
    EXPECT_EQ(lockedDuringEntry, QList<int>{0});
    EXPECT_EQ(ServerDCountLocks(1005), 1);
    // More paid than owed: a refund.
    entries.clear();
    w->db->fieldByName("Special_disc")->setAsCurrency(Currency(5000));
    EXPECT_TRUE(Shown(w->xDues).startsWith('-'));
    w->btnPayment->Click();
    EXPECT_EQ(entries, QStringList{"OpenVoucherOutlay(1005)"});
}

TEST_F(CheckIn, NumberEditsTakeDigitsOnly)
{
    TCheckIN* w = OpenLate();
    ASSERT_NE(w, nullptr);
    const QString held = w->db->fieldByName("Km_In")->asString();
    w->xKm_In->setFocus();
    w->xKm_In->selectAll();
    // A letter is refused, and so is what follows it: the box keeps the kilometres it held.
    QTest::keyClicks(w->xKm_In, "45a1-2.3");
    EXPECT_EQ(w->xKm_In->text(), held);
    EXPECT_FALSE(w->xKm_In->Refusal().isEmpty());
    // Taken back, the box takes digits again.
    QTest::keyClick(w->xKm_In, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(w->xKm_In, Qt::Key_Backspace);
    QTest::keyClicks(w->xKm_In, "45123");
    QTest::keyClick(w->xKm_In, Qt::Key_Backspace);
    EXPECT_EQ(w->xKm_In->text(), "4512");
    EXPECT_TRUE(w->xKm_In->Refusal().isEmpty());
}

// The return typed and cancelled by Cancel or Esc, and a return the window refused followed by Cancel,
// leave the contract running, the vehicle out and the ledgers as they were, and say nothing more.
TEST_F(CheckIn, CancelNeverWritesTheReturn)
{
    using namespace CancelTestSupport;
    const auto typeReturn = [](TCheckIN* w, int fuel) {
        w->db->fieldByName("Date_In")->setAsInteger(20240307);
        w->db->fieldByName("Time_In")->setAsInteger(1400);
        w->db->fieldByName("Fuel_In")->setAsInteger(fuel);
    };
    const struct {
        const char* name;
        Way way;
        bool allowDues;
        int fuel;  // of the refused return
    } cases[] = {
        {"typed, Cancel", Way::EditThenCancel, false, 0},
        {"typed, Esc", Way::EditThenEsc, false, 0},
        {"refused: less fuel than out", Way::RefusedSaveThenCancel, false, 5},
        {"refused: dues remain", Way::RefusedSaveThenCancel, false, 6},
        {"refused: the clerk says No to the dues", Way::RefusedSaveThenCancel, true, 6},
    };
    // Read before the window opens: opening it computes a return at the server's time, which is shown only.
    const QString untouched = databaseRows();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetupData.AllowDues = c.allowDues;
        answers.answer = false;
        TCheckIN* w = OpenLate();
        ASSERT_NE(w, nullptr);
        const RecordSet set = RecordSetOf(w, w->db);
        ASSERT_TRUE(set.cancel.widget);
        Hooks hooks;
        hooks.change = [w] {
            w->xKm_In->setFocus();
            w->xKm_In->selectAll();
            QTest::keyClicks(w->xKm_In, "45123");
        };
        hooks.spoil = [&, w] { typeReturn(w, c.fuel); };
        answers.texts.clear();
        CheckCancel(w, set, c.way, [this] { return int(answers.texts.size()); }, [this] { return databaseRows(); },
                    hooks);
        if (HasFailure())
            ADD_FAILURE() << "said: " << answers.texts.join(" | ").toStdString();
        answers.answer = true;
        CloseWindows();
        EXPECT_EQ(FirstDifference(untouched, databaseRows()), std::string()) << "the database changed";
    }
    EXPECT_FALSE(CheckedIn(1005));
    EXPECT_EQ(VehicleStatus(13), 3);
}

// The return expected is the kilometres out plus the allowance and the fuel out, in both languages, and the
// return typed starts there: no extra kilometres or fuel are charged before the clerk types the return,
// also for a contract that never stored its expected return (the demo's, one written with 0 allowed).
TEST_F(CheckIn, TheExpectedReturnIsTheKilometresOutPlusTheAllowanceAndTheFuelOut)
{
    RentVehicle1(1100, 20240305, 20240308, 800);  // 1000 km out, 100 allowed, fuel 4
    server->Execute("UPDATE Contracts_a SET Allowed_KM = 0, Km_In = 0, Fuel_In = 0 WHERE Contract_id = 1100");
    board->FindVehicle(1)->Reload();
    const struct {
        int vehicle;
        int km, fuel;  // expected
    } contracts[] = {{13, 45300, 6}, {1, 1000, 4}};
    for (const bool arabic : {false, true}) {
        SetApplicationLanguage(arabic);
        for (const auto& c : contracts) {
            SCOPED_TRACE((arabic ? "Arabic, vehicle " : "English, vehicle ") + std::to_string(c.vehicle));
            TCheckIN* w = nullptr;
            guarded([&] { w = Keep(OpenCheckIn(board->FindVehicle(c.vehicle))); });
            ASSERT_NE(w, nullptr) << answers.texts.join("\n").toStdString();
            EXPECT_EQ(w->xEstimatedKmIN->text(), QString::number(c.km));
            EXPECT_EQ(w->xEstimatedFuelIN->text(), QString::number(c.fuel));
            EXPECT_EQ(w->db->fieldByName("Km_In")->asInteger(), c.km);
            EXPECT_EQ(w->db->fieldByName("Fuel_In")->asInteger(), c.fuel);
            EXPECT_EQ(Shown(w->xExtra_TotalKM_Cost), QStringLiteral("0.00"));
            EXPECT_EQ(Shown(w->xExtra_TotalFuel_Cost), QStringLiteral("0.00"));
            CloseWindows();
        }
    }
    SetApplicationLanguage(false);
}

TEST_F(CheckIn, ScreenshotsInBothLanguages)
{
    ApplyApplicationFont();
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "Arabic" : "English");
        SetApplicationLanguage(arabic);
        TCheckIN* w = OpenLate();
        ASSERT_NE(w, nullptr);
        Type(w, 45450, 8, 40, 15);
        EXPECT_EQ(w->xCustomerNameA->text(),
                  arabic ? QStringLiteral("شركة الألبان الطازجة") : QStringLiteral("Fresh Dairy Co."));
        QCoreApplication::processEvents();
        Shown_Window_Checks::ExpectShownFor(w, arabic);
        EXPECT_TRUE(w->grab().save(ScreenshotDir() + (arabic ? "/check_in_ar.png" : "/check_in_en.png")));
        // A second point typed into an amount: the box refuses it where the clerk looks; the return time
        // typed as digits.
        w->sTime_In->setFocus();
        TypingTestSupport::TypeText(w->sTime_In, QStringLiteral("1945"));
        w->xSpecial_Cost->setFocus();
        w->xSpecial_Cost->selectAll();
        TypingTestSupport::TypeText(w->xSpecial_Cost, QStringLiteral("12.."));
        EXPECT_FALSE(w->xSpecial_Cost->Refusal().isEmpty());
        QCoreApplication::processEvents();
        EXPECT_TRUE(w->grab().save(ScreenshotDir() + (arabic ? "/check_in_typed_ar.png" : "/check_in_typed_en.png")));
        CloseWindows();
    }
    SetApplicationLanguage(false);
}

} // namespace Check_IN_test
