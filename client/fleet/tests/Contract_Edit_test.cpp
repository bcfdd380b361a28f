// The contract editor on the board's tiles: a rental from a free vehicle, an
// edit that moves the charge to another customer, the checks of a save, the
// record lock between workstations, and saves the server cuts short.
#include "CancelTestSupport.h"
#include "ContractTestSupport.h"
#include "TypingTestSupport.h"

#include "ClientDataSet.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Settings.h"
#include "Document_Postings.h"
#include "Fleet_Entries.h"
#include "Data_Access.h"
#include "T11_Controls_Labels.h"
#include "Synch_Form.h"
#include "T11_dbControls.h"
#include "T11_dbControls_Fields.h"

#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

namespace Contract_Edit_test {

using ContractTestSupport::ContractTest;

class ContractEdit : public ContractTest {};

TEST_F(ContractEdit, ARentalFromAFreeTileIsSavedRentedRefreshedAndCharged)
{
    TVehicle* tile = board->FindVehicle(1);
    ASSERT_NE(tile, nullptr);
    TFleetEntryArgs args;
    args.Tile = tile;
    RunFleetEntry(QStringLiteral("OpenRentContract"), args);
    TContractEdit* w = ShownEditor();
    ASSERT_NE(w, nullptr) << shown.texts.join('\n').toStdString();
    // The new contract's lock is the vehicle's.
    EXPECT_EQ(Locks("FormCategory = 'New Contract' AND Param_data_1 = '1' AND FormClassName = 'TContractEdit'"), 1);

    // Defaults from the server's clock (14:35 on 7 March 2024) and the vehicle.
    ClientDataSet* db = w->db;
    EXPECT_EQ(db->state(), DataSetState::Insert);
    EXPECT_EQ(F(db, "Contract_id")->asInteger(), 1010);
    EXPECT_EQ(F(db, "Contract_date")->asInteger(), 20240307);
    EXPECT_EQ(F(db, "Date_Out")->asInteger(), 20240307);
    EXPECT_EQ(F(db, "Time_Out")->asInteger(), 1435);
    EXPECT_EQ(F(db, "Estimated_Date_In")->asInteger(), 20240308);
    EXPECT_EQ(F(db, "Estimated_Time_In")->asInteger(), 1435);
    EXPECT_EQ(F(db, "Freq")->asInteger(), 1);
    EXPECT_EQ(F(db, "Rate_id")->asInteger(), 0);
    EXPECT_EQ(F(db, "Rate")->asCurrency(), Currency(250));
    EXPECT_EQ(F(db, "Km_Out")->asInteger(), 45000);
    EXPECT_EQ(F(db, "Fuel_Cost")->asCurrency(), Currency::fromString("0.52"));
    EXPECT_EQ(F(db, "Owner_id")->asInteger(), 1);
    EXPECT_EQ(F(db, "Vehicle_id")->asInteger(), 1);
    EXPECT_EQ(w->sTime_Out->time(), QTime(14, 35));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Rent Contract"));
    EXPECT_TRUE(w->VehicleTitle->text().endsWith(QStringLiteral(" - ر ط ب 1201")));
    EXPECT_EQ(w->xRent_Cost->text(), QStringLiteral("250.00"));

    // Three days, a month, two years: the agreed return follows the rate type.
    F(db, "Freq")->setAsInteger(3);
    EXPECT_EQ(F(db, "Estimated_Date_In")->asInteger(), 20240310);
    EXPECT_EQ(w->xRent_Cost->text(), QStringLiteral("750.00"));
    F(db, "Rate_id")->setAsInteger(1);
    EXPECT_EQ(F(db, "Rate")->asCurrency(), Currency(250 * 26));
    EXPECT_EQ(F(db, "Estimated_Date_In")->asInteger(), 20240607);
    F(db, "Rate_id")->setAsInteger(2);
    F(db, "Freq")->setAsInteger(2);
    EXPECT_EQ(F(db, "Estimated_Date_In")->asInteger(), 20260307);
    F(db, "Rate_id")->setAsInteger(0);
    F(db, "Freq")->setAsInteger(3);
    EXPECT_EQ(F(db, "Estimated_Date_In")->asInteger(), 20240310);
    // The kilometres and fuel in follow the ones out.
    F(db, "Allowed_KM")->setAsInteger(300);
    EXPECT_EQ(F(db, "Km_In")->asInteger(), 45300);

    // The customer and a discount of 20: the contract's net rent is 730.
    F(db, "Cust_id")->setAsInteger(1);
    F(db, "Discount")->setAsCurrency(Currency(20));
    EXPECT_EQ(w->xDiscount_Amount->text(), QStringLiteral("20.00"));
    EXPECT_EQ(F(db, "CustomerNameE")->asString(), QStringLiteral("Fresh Dairy Co."));
    w->btnSave->Click();
    EXPECT_TRUE(shown.texts.isEmpty()) << shown.texts.join('\n').toStdString();
    EXPECT_EQ(db->state(), DataSetState::Browse);
    EXPECT_FALSE(w->NewContract);

    // The row, the vehicle, the tile and the ledger.
    EXPECT_EQ(Count("Contracts_a", "Contract_id = 1010 AND Cust_id = 1 AND Vehicle_id = 1 AND Freq = 3 AND Rate = 250 "
                                   "AND Discount = 20 AND Contract_Type = 0 AND TotalCost = 730 AND Dues = 730"),
              1);
    EXPECT_EQ(Count("Vehicles", "Item_id = 1 AND Status_id = 3 AND Contract_id = 1010 AND Current_km = 45000"), 1);
    EXPECT_EQ(tile->StatusInfoRec.Status_ID, 3);
    EXPECT_EQ(tile->Contract.Contract_id, 1010);
    EXPECT_EQ(tile->Contract.Dues, Currency(730));
    EXPECT_EQ(Ledger(1), Currency(730));
    EXPECT_EQ((w->Contract.RentCost - w->Contract.DiscountAmount), Currency(730));
    EXPECT_EQ(w->xTotal_Cost->text(), QStringLiteral("730.00"));

    // Saving again without a change posts nothing more.
    db->edit();
    w->btnSave->Click();
    EXPECT_EQ(Ledger(1), Currency(730));
    // A longer rental: only the difference reaches the ledger.
    db->edit();
    F(db, "Freq")->setAsInteger(4);
    w->btnSave->Click();
    EXPECT_EQ(Ledger(1), Currency(980));

    // Closing releases the lock.
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Locks("FormClassName = 'TContractEdit'"), 0);
}

TEST_F(ContractEdit, MovingARentalToAnotherCustomerMovesItsCharge)
{
    // Contract 1001 of vehicle 9: customer 1, 7 days at 250.
    TContractEdit* w = OpenEditor(9, 0);
    ClientDataSet* db = w->db;
    EXPECT_EQ(db->state(), DataSetState::Browse);
    EXPECT_EQ((w->Contract.RentCost - w->Contract.DiscountAmount), Currency(1750));
    EXPECT_EQ(Locks("FormCategory = 'Contract' AND Param_data_1 = '1001'"), 1);
    // Once the contract has a voucher, the customer number box is hidden.
    EXPECT_TRUE(w->xCust_id->isHidden());

    db->edit();
    F(db, "Cust_id")->setAsInteger(2);
    F(db, "Discount")->setAsCurrency(Currency(50));
    w->btnSave->Click();
    EXPECT_TRUE(shown.texts.isEmpty()) << shown.texts.join('\n').toStdString();
    // The rent moves, and the payment of 1,000 on the contract goes along:
    // a payment on a contract is its customer's.
    EXPECT_EQ(Ledger(1), Currency(-750));
    EXPECT_EQ(Ledger(2), Currency(700));
    EXPECT_EQ(Count("Contracts_a", "Contract_id = 1001 AND Cust_id = 2"), 1);
    EXPECT_EQ(Count("Vouchers", "Contract_id = 1001 AND Cust_id = 2"), 1);
    // The contract date moves the charge as well.
    db->edit();
    F(db, "Contract_date")->setAsInteger(20240201);
    w->btnSave->Click();
    EXPECT_EQ(Ledger(2), Currency(700));
    EXPECT_EQ(Moved(2, 2024, 2).first, Currency(1700));
    EXPECT_EQ(Moved(2, 2024, 3).first, Currency());
}

// A contract moved to another customer and an earlier month takes along
// everything it posts: its tour legs and its damages too, not only the net
// rent (the old customer used to keep the damages until a rebuild moved
// them silently).
TEST_F(ContractEdit, AMovedContractTakesItsLegsAndDamagesAlong)
{
    // Tour contract 1003 of vehicle 11: customer 3, dated 6 March, two legs
    // (4,650.50) and a driver (200); now with a damage of 2 × 25.
    server->Execute("INSERT INTO Damages (Contract_id, Damage_id, Damage_date, Vehicle_id, Repair_id, Cost, Qty) "
                    "VALUES (1003, 1, 20240306, 11, 1, 25, 2)");
    const QStringList consistent = CustLedgerRows();
    ASSERT_EQ(RebuiltCustLedgerRows(), consistent);

    TContractEdit* w = OpenEditor(11, 1);
    ClientDataSet* db = w->db;
    db->edit();
    F(db, "Cust_id")->setAsInteger(4);
    F(db, "Contract_date")->setAsInteger(20240131);
    w->btnSave->Click();
    EXPECT_TRUE(shown.texts.isEmpty()) << shown.texts.join('\n').toStdString();
    // Customer 3 keeps nothing of it (the demo had posted its rent, 4,850.50;
    // the test the damage), customer 4 has all of it in January.
    EXPECT_EQ(Moved(3, 2024, 3).first, -Currency::fromString("4850.5"));
    EXPECT_EQ(Moved(4, 2024, 1).first, Currency::fromString("4900.5"));
    const QStringList posted = CustLedgerRows();
    EXPECT_EQ(RebuiltCustLedgerRows(), posted);
}

// Damages of a fractional cost and quantity are counted as the damages
// window posted them, each rounded at four decimals and summed exactly: two
// damages of 33.3333 × 1.5 are 50.0000 each. A move takes back exactly what
// was posted, and so does the deletion, to the last ten-thousandth.
TEST_F(ContractEdit, AMoveAndADeletionTakeBackTheDamagesToTheLastFraction)
{
    // Contract 1003 (vehicle 11, customer 3, 6 March) without vouchers.
    const Currency each = Postings::DamageAmount(Currency::fromString("33.3333"), Currency::fromString("1.5"));
    ASSERT_EQ(each, Currency(50));
    for (int d : {1, 2}) {
        server->Execute(QStringLiteral("INSERT INTO Damages (Contract_id, Damage_id, Damage_date, Vehicle_id, Repair_id, "
                                       "Cost, Qty) VALUES (1003, %1, 20240306, 11, 1, 33.3333, 1.5)").arg(d));
    }
    ASSERT_EQ(RebuiltCustLedgerRows(), CustLedgerRows());

    TContractEdit* w = OpenEditor(11, 1);
    EXPECT_EQ(w->Contract.DamagesCost, Currency(100));
    w->db->edit();
    F(w->db, "Cust_id")->setAsInteger(4);
    w->btnSave->Click();
    EXPECT_TRUE(shown.texts.isEmpty()) << shown.texts.join('\n').toStdString();
    const QStringList moved = CustLedgerRows();
    EXPECT_EQ(RebuiltCustLedgerRows(), moved);
    EXPECT_EQ(Moved(3, 2024, 3).first, -Currency::fromString("4850.5"));  // its rent; the damages came and went
    delete w;

    shown.yes = true;
    EXPECT_TRUE(DeleteContract(1003)) << shown.texts.join('\n').toStdString();
    const QStringList deleted = CustLedgerRows();
    EXPECT_EQ(RebuiltCustLedgerRows(), deleted);
    EXPECT_EQ(Ledger(4), Currency());
}

TEST_F(ContractEdit, ASaveIsRefusedWithTheMessageOfTheFirstFailingCheck)
{
    // A finished contract of vehicle 1: out on the 4th, back on the 7th at 10:00.
    server->Execute("INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Vehicle_id, Date_Out, "
                    "Time_Out, Estimated_Date_In, Estimated_Time_In, Date_In, Time_In, Check_in, Rate, Freq) VALUES "
                    "(1500, 20240304, 0, 2, 1, 20240304, 900, 20240306, 900, 20240307, 1000, 1, 250, 2)");
    struct Case {
        const char* what;
        std::function<void(ClientDataSet*)> set;
        QString message;
    };
    const Case cases[] = {
        {"no customer", [](ClientDataSet*) {}, "Incorrect customer name."},
        {"out tomorrow", [](ClientDataSet* db) { F(db, "Date_Out")->setAsInteger(20240308); }, "Cannt add rents in future."},
        {"out later today", [](ClientDataSet* db) { F(db, "Time_Out")->setAsInteger(1500); }, "Cannt add rents in future."},
        {"driver cost without driver", [](ClientDataSet* db) { F(db, "Driver_Cost")->setAsCurrency(Currency(50)); },
         "Driver name should be existed, because there is driver cost."},
        {"discount above the total", [](ClientDataSet* db) { F(db, "Discount")->setAsCurrency(Currency(260)); },
         "Invalid discount."},
        {"the finished contract's days",
         [](ClientDataSet* db) {
             F(db, "Date_Out")->setAsInteger(20240306);
             F(db, "Time_Out")->setAsInteger(800);
         },
         "Conflict with existed rents."},
        {"the agreed return before the departure",
         [](ClientDataSet* db) {
             F(db, "Freq")->setAsInteger(0);
             F(db, "Time_Out")->setAsInteger(1000);
             F(db, "Estimated_Time_In")->setAsInteger(900);
         },
         "Estimated time in is less than out of time."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TContractEdit* w = OpenEditor(1, 0);
        if (QString::fromLatin1(c.what) != QLatin1String("no customer"))
            F(w->db, "Cust_id")->setAsInteger(1);
        c.set(w->db);
        shown.texts.clear();
        w->btnSave->Click();
        EXPECT_EQ(shown.texts, QStringList{c.message});
        // Refused: still being written, nothing saved.
        EXPECT_EQ(w->db->state(), DataSetState::Insert);
        EXPECT_EQ(Count("Contracts_a", "Contract_id = 1010"), 0);
        EXPECT_EQ(Count("Vehicles", "Item_id = 1 AND Status_id = 0"), 1);
        delete w;
    }
    // A discount of more than half the rent is no reason to refuse: it saves.
    TContractEdit* w = OpenEditor(1, 0);
    F(w->db, "Cust_id")->setAsInteger(1);
    F(w->db, "Discount")->setAsCurrency(Currency(200));
    shown.texts.clear();
    w->btnSave->Click();
    EXPECT_TRUE(shown.texts.isEmpty()) << shown.texts.join('\n').toStdString();
    EXPECT_EQ(Ledger(1), Currency(50));
}

TEST_F(ContractEdit, TheRecordLockRefusesASecondWorkstation)
{
    TContractEdit* mine = OpenEditor(9, 0);
    ASSERT_TRUE(mine->SynchHeld);
    auto other = workstation();
    {
        ClientTestSupport::AsWorkstation as(*other, *counting);
        TFleetEntryArgs args;
        args.Tile = board->FindVehicle(9);
        RunFleetEntry(QStringLiteral("OpenRentContract"), args);
        // The refusal names who holds the contract.
        EXPECT_EQ(shown.texts, QStringList{SynchLocks::HeldElsewhereText(AdminUser, SynchLocks::WorkstationName())});
        EXPECT_EQ(ShownEditor(), mine);
        // A new contract's lock is the vehicle's: the same holds for it.
    }
    TContractEdit* fresh = OpenEditor(1, 0);
    ASSERT_TRUE(fresh->SynchHeld);
    shown.texts.clear();
    {
        ClientTestSupport::AsWorkstation as(*other, *counting);
        EXPECT_THROW(TContractEdit(board->FindVehicle(1), 1), EAbort);
        EXPECT_EQ(shown.texts, QStringList{SynchLocks::HeldElsewhereText(AdminUser, SynchLocks::WorkstationName())});
    }
    // Once the first window is gone, the other workstation gets the contract.
    delete mine;
    {
        ClientTestSupport::AsWorkstation as(*other, *counting);
        TContractEdit theirs(board->FindVehicle(9), 0);
        EXPECT_TRUE(theirs.SynchHeld);
        EXPECT_EQ(Locks("Param_data_1 = '1001'"), 1);
    }
}

TEST_F(ContractEdit, NoWindowWithoutTheRightOrForACheckedInContract)
{
    CurrentUserRights = {TzSecUsersFormPreviliges{QStringLiteral("Contract_Edit"), QString(), QString(), false, true, true, true}};
    TFleetEntryArgs args;
    args.Tile = board->FindVehicle(1);
    RunFleetEntry(QStringLiteral("OpenRentContract"), args);
    EXPECT_EQ(ShownEditor(), nullptr);
    EXPECT_TRUE(shown.texts.isEmpty());
    CurrentUserRights.clear();
    board->FindVehicle(9)->Contract.Check_in = true;
    args.Tile = board->FindVehicle(9);
    RunFleetEntry(QStringLiteral("OpenRentContract"), args);
    EXPECT_EQ(ShownEditor(), nullptr);
}

// A new contract, or a change of a running one, cancelled by Cancel or Esc, and a refused save followed by
// Cancel, leave the database as it was and say nothing more.
TEST_F(ContractEdit, CancelNeverWritesTheContract)
{
    using namespace CancelTestSupport;
    const struct {
        const char* name;
        int vehicle;
        Way way;
    } cases[] = {
        {"new contract, Cancel", 1, Way::AddThenCancel},
        {"new contract, Esc", 1, Way::AddThenEsc},
        {"new contract, refused save, Cancel", 1, Way::RefusedSaveThenCancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<TContractEdit> w = OpenEditor(c.vehicle, 0);
        QCoreApplication::processEvents();
        QList<RecordSet> sets = RecordSets(w.data());
        ASSERT_FALSE(sets.isEmpty());
        RecordSet* contract = nullptr;
        for (RecordSet& r : sets)
            if (r.db() == w->db)
                contract = &r;
        ASSERT_NE(contract, nullptr);
        CheckCancel(w.data(), *contract, c.way, [this] { return int(shown.texts.size()); }, [this] { return databaseRows(); });
        if (HasFailure())
            ADD_FAILURE() << "said: " << shown.texts.join(QStringLiteral(" | ")).toStdString();
        shown.texts.clear();
        if (w)
            delete w.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Every amount box stores the amount typed, on either keyboard, or refuses visibly what is no amount and
// keeps the amount stored before; every whole-number box refuses a point the same way. A refused value is
// never saved in part.
TEST_F(ContractEdit, TheNumberBoxesTakeTheNumberTypedOrNothing)
{
    TContractEdit* w = OpenEditor(1, 0);
    const auto [amounts, wholes] = TypingTestSupport::CheckEveryNumberBox<Tx11dbEdit>(w);
    EXPECT_GE(amounts, 8);  // rate, the extras' prices, the drivers' costs, the discount
    EXPECT_GE(wholes, 4);   // count, kilometres out, fuel out, kilometres allowed
    EXPECT_TRUE(shown.texts.isEmpty()) << shown.texts.join('\n').toStdString();
}

// The contract's dates are typed as a clerk types them (and still picked from the calendar elsewhere):
// the date out typed moves the agreed return with it.
TEST_F(ContractEdit, TheDatesAreTyped)
{
    for (int type : {0, 1}) {
        SCOPED_TRACE(type == 0 ? "rent" : "tour");
        TContractEdit* w = OpenEditor(type == 0 ? 1 : 2, type);
        int boxes = 0;
        for (Tx11dbEdit* box : w->findChildren<Tx11dbEdit*>()) {
            if (!qobject_cast<Tx11DateField*>(box->field()) || box->isReadOnly() || !box->isEnabled() || !box->isVisible())
                continue;
            ++boxes;
            SCOPED_TRACE(box->objectName().toStdString());
            TypingTestSupport::CheckDateBox(
                box, [box] { box->UpdateRecord(); }, [box] { return int(box->field()->asInteger()); });
        }
        EXPECT_EQ(boxes, type == 0 ? 2 : 3);  // contract date and date out; a tour's agreed return too
        if (type == 0) {
            w->xFreq->setFocus();
            w->xDate_Out->setFocus();
            QTest::keyClick(w->xDate_Out, Qt::Key_A, Qt::ControlModifier);
            TypingTestSupport::TypeText(w->xDate_Out, QStringLiteral("01032024"));
            w->xDate_Out->UpdateRecord();
            EXPECT_EQ(F(w->db, "Estimated_Date_In")->asInteger(), 20240302);
        }
    }
    EXPECT_TRUE(shown.texts.isEmpty()) << shown.texts.join('\n').toStdString();
}

// The customer's number is typed into its box (the list comes from the name box): a new contract's box is
// empty (no "-1"), a customer's number shows the customer's name, a number no customer has is refused with
// the reason and changes nothing, and an emptied box leaves no customer.
TEST_F(ContractEdit, TheCustomerBoxTakesATypedCustomerNumber)
{
    TContractEdit* w = OpenEditor(1, 0);
    EXPECT_EQ(w->xCust_id->text(), QString());
    EXPECT_FALSE(w->xCust_id->isReadOnly());
    const struct {
        const char16_t* typed;
        int stored;          // Cust_id afterwards (-1: the new contract's none)
        const char* name;    // the English name shown
        bool refused;
    } cases[] = {
        {u"4", 4, "Al-Shifa Pharmacy", false},
        {u"99", 4, "Al-Shifa Pharmacy", true},
        {u"٢", 2, "Sea Restaurants", false},   // the digits of an Arabic keyboard
        {u"0", 2, "Sea Restaurants", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.typed).toStdString());
        shown.texts.clear();
        w->xCust_id->setFocus();
        w->xCust_id->selectAll();
        TypingTestSupport::TypeText(w->xCust_id, QString::fromUtf16(c.typed));
        try {
            w->xCust_id->UpdateRecord();
        } catch (const Exception& e) {
            shown.texts << e.message();
        }
        EXPECT_EQ(F(w->db, "Cust_id")->asInteger(), c.stored);
        EXPECT_EQ(w->xCustomerNameE->text(), QString::fromLatin1(c.name));
        if (c.refused) {
            ASSERT_EQ(shown.texts.size(), 1);
            EXPECT_TRUE(shown.texts[0].startsWith(QStringLiteral("No customer has the number"))) << shown.texts[0].toStdString();
        } else {
            EXPECT_TRUE(shown.texts.isEmpty()) << shown.texts.join('\n').toStdString();
        }
    }
    w->xCust_id->selectAll();
    QTest::keyClick(w->xCust_id, Qt::Key_Delete);
    w->xCust_id->UpdateRecord();
    EXPECT_TRUE(F(w->db, "Cust_id")->isNull());
    EXPECT_EQ(w->xCustomerNameE->text(), QString());
}

// "1.5" days typed into the count: the point is refused where it is typed, and the save is refused while
// the refusal shows, so neither 15 days nor 1 day is stored.
TEST_F(ContractEdit, APointInTheCountRefusesTheSave)
{
    TContractEdit* w = OpenEditor(1, 0);
    F(w->db, "Cust_id")->setAsInteger(3);
    const QString rentBefore = w->xRent_Cost->text();
    w->xFreq->setFocus();
    w->xFreq->selectAll();
    TypingTestSupport::TypeText(w->xFreq, QStringLiteral("1.5"));
    EXPECT_FALSE(w->xFreq->Refusal().isEmpty());
    EXPECT_EQ(w->xFreq->text(), QStringLiteral("1"));  // the count it held, not a piece of "1.5"
    w->btnSave->Click();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM Contracts_a WHERE Vehicle_id = 1 AND Check_in = 0")).toInt(), 0);
    ASSERT_FALSE(shown.texts.isEmpty());
    EXPECT_EQ(shown.texts.last(), w->xFreq->Refusal());
    EXPECT_EQ(w->xRent_Cost->text(), rentBefore);

    // Typed again as a whole number, the contract saves with it.
    shown.texts.clear();
    w->xFreq->setFocus();
    QTest::keyClick(w->xFreq, Qt::Key_A, Qt::ControlModifier);
    TypingTestSupport::TypeText(w->xFreq, QStringLiteral("2"));
    w->btnSave->Click();
    EXPECT_TRUE(shown.texts.isEmpty()) << shown.texts.join('\n').toStdString();
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Freq FROM Contracts_a WHERE Vehicle_id = 1 AND Check_in = 0")).toInt(), 2);
}

// The rent follows the rate typed, shown with the currency's decimals: one day at 1000.5 costs 1,000.50.
TEST_F(ContractEdit, TheRentFollowsTheRateTyped)
{
    TContractEdit* w = OpenEditor(1, 0);
    w->xRate->setFocus();
    w->xRate->selectAll();
    QTest::keyClicks(w->xRate, QStringLiteral("1000.50"));
    w->xRate->UpdateRecord();
    EXPECT_EQ(w->xRent_Cost->text(), QStringLiteral("1,000.50"));
    EXPECT_TRUE(shown.texts.isEmpty()) << shown.texts.join('\n').toStdString();
}

TEST_F(ContractEdit, ARefusedRowKeepsTheInputAndWritesNothingElse)
{
    TContractEdit* w = OpenEditor(1, 0);
    F(w->db, "Cust_id")->setAsInteger(3);
    F(w->db, "Remarks")->setAsString(QStringLiteral("Keep me"));
    server->Execute("CREATE TRIGGER refuse_contract BEFORE INSERT ON Contracts_a BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    w->btnSave->Click();
    ASSERT_EQ(shown.texts.size(), 1);
    EXPECT_TRUE(shown.texts[0].startsWith(QStringLiteral("Error: "))) << shown.texts[0].toStdString();
    EXPECT_TRUE(w->NewContract);
    EXPECT_NE(w->db->state(), DataSetState::Browse);
    EXPECT_EQ(F(w->db, "Remarks")->asString(), QStringLiteral("Keep me"));
    EXPECT_EQ(F(w->db, "Cust_id")->asInteger(), 3);
    EXPECT_EQ(Count("Vehicles", "Item_id = 1 AND Status_id = 0"), 1);
    EXPECT_EQ(Ledger(3), Currency());
    // The server takes it now: one row, one charge.
    server->Execute("DROP TRIGGER refuse_contract");
    shown.texts.clear();
    w->btnSave->Click();
    EXPECT_TRUE(shown.texts.isEmpty()) << shown.texts.join('\n').toStdString();
    EXPECT_EQ(Count("Contracts_a", "Vehicle_id = 1 AND Cust_id = 3 AND Remarks = 'Keep me'"), 1);
    EXPECT_EQ(Count("Vehicles", "Item_id = 1 AND Status_id = 3"), 1);
    EXPECT_EQ(Ledger(3), Currency(250));
}

TEST_F(ContractEdit, AStepRefusedAfterTheRowWritesNothingAndKeepsTheInput)
{
    struct Case {
        const char* what;
        const char* trigger;
        QString message;
    };
    const Case cases[] = {
        {"vehicle", "CREATE TRIGGER refuse_step BEFORE UPDATE ON Vehicles BEGIN SELECT RAISE(ABORT, 'no vehicle'); END",
         "The contract was not saved: the vehicle could not be marked as rented."},
        {"ledger", "CREATE TRIGGER refuse_step BEFORE UPDATE ON Cust_ledger BEGIN SELECT RAISE(ABORT, 'no ledger'); END",
         "Error: The customers' ledger could not take the posting of Contract "},
        {"totals", "CREATE TRIGGER refuse_step BEFORE UPDATE OF TotalCost ON Contracts_a BEGIN SELECT RAISE(ABORT, 'no totals'); END",
         "Error: "},
    };
    int vehicle = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int cust = vehicle;
        TContractEdit* w = OpenEditor(vehicle, 0);
        F(w->db, "Cust_id")->setAsInteger(cust);
        F(w->db, "Remarks")->setAsString(QStringLiteral("typed"));
        server->Execute(QString::fromLatin1(c.trigger));
        shown.texts.clear();
        w->btnSave->Click();
        EXPECT_TRUE(shown.texts.join('\n').contains(c.message)) << shown.texts.join('\n').toStdString();
        // Nothing of the contract is on the server; the window is still on what was typed (the new
        // contract being inserted).
        EXPECT_EQ(w->db->state(), DataSetState::Insert);
        EXPECT_EQ(F(w->db, "Remarks")->asString(), QStringLiteral("typed"));
        EXPECT_EQ(Count("Contracts_a", QStringLiteral("Vehicle_id = %1").arg(vehicle)), 0);
        EXPECT_EQ(Count("Vehicles", QStringLiteral("Item_id = %1 AND Status_id = 3").arg(vehicle)), 0);
        EXPECT_EQ(Ledger(cust), Currency());
        // The server is back: the same Save writes all of it once.
        server->Execute("DROP TRIGGER refuse_step");
        shown.texts.clear();
        w->btnSave->Click();
        EXPECT_TRUE(shown.texts.isEmpty()) << shown.texts.join('\n').toStdString();
        EXPECT_EQ(Count("Contracts_a", QStringLiteral("Vehicle_id = %1 AND Remarks = 'typed'").arg(vehicle)), 1);
        EXPECT_EQ(Count("Vehicles", QStringLiteral("Item_id = %1 AND Status_id = 3").arg(vehicle)), 1);
        EXPECT_EQ(Ledger(cust), F(w->db, "Rate")->asCurrency());
        EXPECT_EQ(board->FindVehicle(vehicle)->StatusInfoRec.Status_ID, 3);
        ++vehicle;
    }
}

TEST_F(ContractEdit, APaymentSavesTheContractAndLetsTheVoucherTakeItsLock)
{
    TContractEdit* w = OpenEditor(1, 0);
    F(w->db, "Cust_id")->setAsInteger(2);
    QStringList seen;
    RegisterFleetEntry(QStringLiteral("OpenVoucherCollect"), [&](const TFleetEntryArgs& a) {
        // The dialog finds the contract saved and its lock free.
        seen << QStringLiteral("%1 %2 %3 saved:%4 locks:%5")
                    .arg(a.ContractId)
                    .arg(a.VoucherId)
                    .arg(a.Tile ? a.Tile->Item_id : -1)
                    .arg(Count("Contracts_a", QStringLiteral("Contract_id = %1").arg(a.ContractId)))
                    .arg(Locks("1=1"));
        server->Execute("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Contract_id, Credits, "
                        "Debits, Pay_method, User_id) VALUES (0, 7, 20240307, 2, 1010, 100, 0, 0, 2)");
        *a.Result = 7;
    });
    w->btnPayment->Click();
    EXPECT_TRUE(shown.texts.isEmpty()) << shown.texts.join('\n').toStdString();
    EXPECT_EQ(seen, QStringList{"1010 -1 1 saved:1 locks:0"});
    // The window holds the contract's own key now, and the voucher is the contract's first.
    EXPECT_EQ(Locks("FormCategory = 'Contract' AND Param_data_1 = '1010' AND FormClassName = 'TContractEdit'"), 1);
    EXPECT_EQ(Locks("1=1"), 1);
    EXPECT_EQ(Count("Contracts_a", "Contract_id = 1010 AND Voucher_id = 7 AND Credits = 100 AND Dues = 150"), 1);
    EXPECT_EQ(w->xCredits->text(), QStringLiteral("100.00"));
    EXPECT_TRUE(w->xCust_id->isHidden());
    EXPECT_EQ(Ledger(2), Currency(150));  // the rent, less the payment
    // The second payment opens the first voucher again.
    seen.clear();
    w->btnPayment->Click();
    EXPECT_EQ(seen, QStringList{"1010 7 1 saved:1 locks:0"});
}

TEST_F(ContractEdit, CancellingANewContractClosesTheWindowAndAnEditRestoresTheAmounts)
{
    QPointer<TContractEdit> fresh = OpenEditor(1, 0);
    fresh->btnCancel->Click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(fresh);
    EXPECT_EQ(Locks("1=1"), 0);

    TContractEdit* w = OpenEditor(9, 0);
    EXPECT_EQ(w->xRent_Cost->text(), QStringLiteral("1,750.00"));
    w->db->edit();
    F(w->db, "Freq")->setAsInteger(10);
    EXPECT_EQ(w->xRent_Cost->text(), QStringLiteral("2,500.00"));
    w->btnCancel->Click();
    EXPECT_EQ(w->db->state(), DataSetState::Browse);
    EXPECT_EQ(w->xRent_Cost->text(), QStringLiteral("1,750.00"));
    EXPECT_EQ(F(w->db, "Freq")->asInteger(), 7);
    EXPECT_EQ(Ledger(1), Currency());
}

} // namespace Contract_Edit_test
