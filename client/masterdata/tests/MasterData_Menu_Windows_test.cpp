// Every master-data window of the Setup and Vehicles menus, opened from its
// menu item in the real main window on the demo fleet and the demo master
// data (what scripts/run seeds), saves one new record: the data a new user
// tries the system with is enough for each window's checks; so do the cash
// box windows of the Actions menu, and its other windows open without a
// complaint; the cash book deletes a voucher of the day. The vehicle record saves a change, the board's tile menu rents
// and tours out available vehicles, collects from a customer and records a
// damage of a rented vehicle's contract, and the administration windows add a
// group and
// a user with a password and allow it a branch.
#include "ClientTestSupport.h"
#include "DemoMainWindowTestSupport.h"

#include "Admin_Windows.h"
#include "Branches_Allowed.h"
#include "Cash_Book.h"
#include "Cash_Voucher.h"
#include "Code_Table_Form.h"
#include "Contract_Edit.h"
#include "Fleet_Windows.h"
#include "Group_Details.h"
#include "Groups_Users_Sec.h"
#include "Fleet_Demo_Data.h"
#include "Fleet_Detail_List.h"
#include "Fleet_Entries.h"
#include "Master_Layout.h"
#include "MasterData_Windows.h"
#include "Party_List_Form.h"
#include "Progress_Bar.h"
#include "Tours_List.h"
#include "T11_Guard.h"
#include "Select_Tour.h"
#include "T11_dbControls_Tree.h"
#include "User_Details.h"
#include "Vehicle_Failures.h"
#include "Vehicles_List.h"
#include "Voucher_Collect.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>

#include <functional>

namespace MasterData_Menu_Windows_test {

// Runs windows of the real main window against a seeded server and judges them by what reaches the
// database. A test calls Start first, opens a window through its menu item or a tile action, casts
// it to its concrete class and writes through its datasets or buttons. Row counts and ledger sums
// read from the server before the step are then compared with those after it. Messages gather in
// messages.texts, which is cleared before a step so that the check covers that step alone, and
// modal has to be empty at the end. A window that opens modally is driven by an onModal handler,
// set before the action that opens it.
class MenuWindows : public DemoMainWindowTestSupport::DemoMainWindowTest {
protected:
    // The registrations go in as a callback, so StartDemo decides when they run. Pass true in
    // tests that work through MasterLayout, as the two tile menu tests do; the others leave the
    // board out.
    void Start(bool board = false)
    {
        StartDemo(board, [] {
            RegisterAdminWindows();
            RegisterMasterDataWindows();
        });
    }
};

using Fields = QList<std::pair<const char*, QVariant>>;

// Gives null when the menu item opened a window of another class, so the caller's ASSERT stops
// with the window's object name instead of using a bad pointer. PartyData and DetailParentData
// work the same way.
ClientDataSet* CodeTableData(QWidget* w)
{
    auto* f = qobject_cast<TCodeTableForm*>(w);
    return f ? f->db : nullptr;
}

ClientDataSet* PartyData(QWidget* w)
{
    auto* f = qobject_cast<TPartyListForm*>(w);
    return f ? f->db : nullptr;
}

// These windows hold two datasets. Only db1, the parent rows, is handed out, so the tests that use
// this leave the detail rows alone.
ClientDataSet* DetailParentData(QWidget* w)
{
    auto* f = qobject_cast<TFleetDetailList*>(w);
    return f ? f->db1 : nullptr;
}

// Has a side effect: the locate moves db1 to vehicle 17, and db2 is returned standing on that
// vehicle's tours, so an append goes to it. Null means either a window of another class or no
// vehicle 17 in the data.
ClientDataSet* TourData(QWidget* w)
{
    auto* f = qobject_cast<TToursList*>(w);
    // The tours of an available vehicle without any.
    return f && f->db1->locate(QStringLiteral("Item_id"), 17) ? f->db2 : nullptr;
}

TEST_F(MenuWindows, EachMasterDataWindowSavesARecordOnTheDemoData)
{
    Start();

    const QVariant arabic = QStringLiteral("تجربة"), english = QStringLiteral("Try-out");
    const Fields names = {{"Name_a", arabic}, {"Name_e", english}};
    // One row for each window: the menu item's name, the table whose rows are counted, the
    // function that finds the dataset, and the fields to fill in the order given. The values have
    // to satisfy the window's own checks. A sponsor needs a phone, the customer's and driver's
    // Sponsor_id must name existing sponsors, and the ID numbers ending in 77 must not belong to
    // another party.
    const struct Item {
        const char* menu;
        const char* table;
        ClientDataSet* (*dataSet)(QWidget*);
        Fields fields;
    } items[] = {
        {"mNationalsList", "LNational", CodeTableData, names},
        {"mJobsList", "LJob", CodeTableData, names},
        {"mIDTypesList", "LIdType", CodeTableData, names},
        {"mCreditCardsList", "LCCard", CodeTableData, names},
        {"mLicenseSourcesList", "Licensesources", CodeTableData, names},
        {"mBranchesList", "Branches", CodeTableData, names},
        {"mSponsorsList", "Sponsors", PartyData, {{"Name_a", arabic}, {"Name_e", english}, {"Phone", "013 444 5566"}}},
        {"mCustomersList", "Customers", PartyData,
         {{"Name_a", arabic}, {"Name_e", english}, {"Sponsor_id", 1}, {"ID_type", 1}, {"ID_number", "CU-77"}}},
        {"mOwnersList", "Owners", PartyData, {{"Name_a", arabic}, {"Name_e", english}, {"ID_type", 1}, {"ID_number", "OW-77"}}},
        {"mDriversList", "Drivers", PartyData,
         {{"Name_a", arabic}, {"Name_e", english}, {"Sponsor_id", 2}, {"ID_type", 1}, {"ID_number", "DR-77"},
          {"License_id", "L-77"}, {"License_date", 20200101}, {"Licensesource_id", 1}}},
        {"mVehicleTypesList", "LMaker", DetailParentData, names},
        {"mVehicleClassesList", "LVehicleCategory", CodeTableData, {{"Name_a", arabic}, {"Name_e", english}, {"DayRate", "300"}}},
        {"mConditionsList", "LCond", CodeTableData, names},
        {"mColorsList", "LColor", CodeTableData, names},
        {"mWeightsList", "Weights", CodeTableData, {{"Weight", 12.5}}},
        {"mFuelTypesList", "LFuelType", CodeTableData, {{"Name_a", arabic}, {"Name_e", english}, {"cost", "0.91"}}},
        {"mRefrigratorsList", "LRefrigratorType", DetailParentData, names},
        {"mBoxesList", "BoxesTypes", DetailParentData, names},
        {"mFailuresList", "LRepair", CodeTableData, names},
        {"mRegionsList", "Areas", CodeTableData, names},
        {"mToursList", "Travels_price", TourData, {{"AreaFrom_id", 3}, {"AreaTo_id", 2}, {"cost", "3100"}, {"Kms", 1350}}},
    };
    for (const Item& item : items) {
        // The windows share the assertions below, so without the trace a failure would not say
        // which one it came from.
        SCOPED_TRACE(item.menu);
        QWidget* w = OpenFromMenu(item.menu);
        ASSERT_TRUE(w);
        ClientDataSet* ds = item.dataSet(w);
        ASSERT_TRUE(ds) << qPrintable(w->objectName());
        // Counted after the window is open and just before the append, so the expected difference
        // is exactly this one record.
        const int before = count(QString::fromLatin1(item.table));
        // Anything shown while the window opened is dropped here; this test judges the save alone.
        messages.texts.clear();
        EXPECT_TRUE(guarded([&] {
            ds->append();
            // All fields are set between append and post, so the window's checks meet the complete
            // record and not a half-filled one.
            for (const auto& [field, value] : item.fields)
                ds->fieldByName(QString::fromLatin1(field))->setValue(value);
            ds->post();
        }));
        EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'|'));
        // Counted on the server and not in the dataset: a row that the window shows but never
        // stored would fail here.
        EXPECT_EQ(count(QString::fromLatin1(item.table)), before + 1);
        w->close();
    }
    EXPECT_TRUE(modal.isEmpty()) << qPrintable(modal.join(u'|'));
}

// The demo data passes the windows' own checks: every row of every master-data window of the Setup and
// Vehicles menus saves unchanged through its window (a driver without a licence source or date could not be
// saved at all, not even with an address typed).
TEST_F(MenuWindows, EveryDemoRowSavesUnchangedThroughItsWindow)
{
    Start();
    // Needs only the window and its dataset, since nothing is added. In the windows with details
    // the parent rows are the ones walked.
    const struct {
        const char* menu;
        ClientDataSet* (*dataSet)(QWidget*);
    } items[] = {
        {"mNationalsList", CodeTableData},  {"mJobsList", CodeTableData},        {"mIDTypesList", CodeTableData},
        {"mCreditCardsList", CodeTableData}, {"mLicenseSourcesList", CodeTableData}, {"mBranchesList", CodeTableData},
        {"mSponsorsList", PartyData},       {"mCustomersList", PartyData},       {"mOwnersList", PartyData},
        {"mDriversList", PartyData},        {"mVehicleTypesList", DetailParentData}, {"mVehicleClassesList", CodeTableData},
        {"mConditionsList", CodeTableData}, {"mColorsList", CodeTableData},      {"mWeightsList", CodeTableData},
        {"mFuelTypesList", CodeTableData},  {"mRefrigratorsList", DetailParentData}, {"mBoxesList", DetailParentData},
        {"mFailuresList", CodeTableData},   {"mRegionsList", CodeTableData},
    };
    for (const auto& item : items) {
        SCOPED_TRACE(item.menu);
        QWidget* w = OpenFromMenu(item.menu);
        ASSERT_TRUE(w);
        ClientDataSet* ds = item.dataSet(w);
        ASSERT_TRUE(ds) << qPrintable(w->objectName());
        // A picture of the database's rows, taken once the window is open. Comparing it after the
        // walk also catches a save that alters some other table, which a count of rows would miss.
        const QString before = ClientTestSupport::DatabaseRows(*server);
        int rows = 0;
        for (ds->first(); !ds->eof(); ds->next()) {
            // The first field's text serves as the row's label in failure messages; a dataset
            // without fields gives an empty label.
            const QString row = ds->fields().empty() ? QString() : ds->fields().front()->asString();
            messages.texts.clear();
            // An edit followed at once by a post sends the row through the window's checks with no
            // value touched.
            EXPECT_TRUE(guarded([&] {
                ds->edit();
                ds->post();
            })) << "row " << qPrintable(row);
            EXPECT_TRUE(messages.texts.isEmpty()) << "row " << qPrintable(row) << ": " << qPrintable(messages.texts.join(u'|'));
            // A refused post leaves the dataset in edit state. The cancel brings it back to
            // browse, so that next() moves on without a pending edit and one bad row does not
            // spoil the check of those after it.
            if (ds->state() != DataSetState::Browse)
                guarded([&] { ds->cancel(); });
            ++rows;
        }
        // Without this an empty window would pass, as the loop would never have run.
        EXPECT_GT(rows, 0);
        EXPECT_EQ(ClientTestSupport::DatabaseRows(*server), before) << "a row saved unchanged changed";
        w->close();
    }
    EXPECT_TRUE(modal.isEmpty()) << qPrintable(modal.join(u'|'));
}

TEST_F(MenuWindows, TheCashBoxWindowsSaveAndTheOtherActionsOpenOnTheDemoData)
{
    Start();
    // The two windows fill opposite sides of the voucher: a deposit (type 3) its Credits, a draw
    // (type 4) its Debits.
    const struct {
        const char* menu;
        int voucherType;
        const char* field;
    } cash[] = {
        {"MenuItem8", 3, "Credits"},  // Cash Deposit
        {"MenuItem9", 4, "Debits"},   // Cash Draw, out of the demo's payments
    };
    for (const auto& c : cash) {
        SCOPED_TRACE(c.menu);
        auto* w = qobject_cast<TVoucherMdiChild*>(OpenFromMenu(c.menu));
        ASSERT_TRUE(w);
        // count takes a table name with an optional condition behind it. Here the text becomes
        // "Vouchers WHERE Voucher_type = 3" for the deposit, so vouchers of other types do not
        // disturb the number.
        const QString vouchers = QStringLiteral("Vouchers WHERE Voucher_type = %1").arg(c.voucherType);
        const int before = count(vouchers);
        messages.texts.clear();
        // There is no append before this: the test relies on the window opening with a new voucher
        // ready to be filled.
        w->db->fieldByName(QString::fromLatin1(c.field))->setValue(QVariant(QStringLiteral("150")));
        w->db->fieldByName(QStringLiteral("Remarks"))->setValue(QStringLiteral("Try-out"));
        w->btnSave->Click();
        EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'|'));
        EXPECT_EQ(count(vouchers), before + 1);
        w->close();
    }
    // These three are opened and closed only. The messages are cleared before the opening, not
    // after it as in the save tests, because the opening itself is what is checked.
    for (const char* item : {"mContractsList", "mGrVouchers", "MenuItem7"}) {
        SCOPED_TRACE(item);
        messages.texts.clear();
        QWidget* w = OpenFromMenu(item);
        ASSERT_TRUE(w);
        EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'|'));
        w->close();
    }
    EXPECT_TRUE(modal.isEmpty()) << qPrintable(modal.join(u'|'));
}

TEST_F(MenuWindows, TheCashBookDeletesAVoucherOfTheDayAndTakesItsPostingBack)
{
    Start();
    // The cash box balance is debits less credits over the whole ledger. A sum over no rows is
    // NULL in SQL, and coalesce turns it into 0 so that an empty ledger still gives a number.
    const QString box = QStringLiteral("SELECT coalesce(sum(Trans_debits), 0) - coalesce(sum(Trans_credits), 0) FROM Cash_ledger");
    const double before = server->Scalar(box).toDouble();
    auto* deposit = qobject_cast<TVoucherMdiChild*>(OpenFromMenu("MenuItem8"));
    ASSERT_TRUE(deposit);
    deposit->db->fieldByName(QStringLiteral("Credits"))->setValue(QVariant(QStringLiteral("150")));
    deposit->btnSave->Click();
    // The deposit just saved is taken to be the highest number of its type. With no such voucher
    // max gives NULL, which becomes 0 and stops the test at the next line.
    const int id = server->Scalar(QStringLiteral("SELECT max(Voucher_id) FROM Vouchers WHERE Voucher_type = 3")).toInt();
    ASSERT_GT(id, 0);
    // The deposit must have reached the ledger first: the voucher's Credits of 150 raise the
    // balance by 150. Otherwise the last comparison would hold even if the delete took nothing
    // back.
    ASSERT_EQ(server->Scalar(box).toDouble(), before + 150);
    deposit->close();

    auto* book = qobject_cast<TCashBook*>(OpenFromMenu("MenuItem7"));
    ASSERT_TRUE(book);
    // The day's sheet holds the deposit just made.
    ASSERT_TRUE(book->db->locate(QStringLiteral("Voucher_type;Voucher_id"), QVariantList{3, id}));
    messages.texts.clear();
    // Acts on the current row, so the locate above has to have found the deposit first.
    book->btnDel->click();
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'|'));
    // The voucher's row stays in the table and is only marked, with Deleted no longer 0; hence the
    // count of 1 and not 0.
    EXPECT_EQ(count(QStringLiteral("Vouchers WHERE Voucher_type = 3 AND Voucher_id = %1 AND Deleted <> 0").arg(id)), 1);
    // Back to the balance from before the deposit: the 150 is out of the sum again.
    EXPECT_EQ(server->Scalar(box).toDouble(), before);
    book->close();
    EXPECT_TRUE(modal.isEmpty()) << qPrintable(modal.join(u'|'));
}

TEST_F(MenuWindows, TheVehicleRecordSavesAChangeOnTheDemoFleet)
{
    Start();
    auto* w = qobject_cast<TVehiclesList*>(OpenFromMenu("mVehiclesList"));
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->db->locate(QStringLiteral("Item_id"), 3));
    messages.texts.clear();
    EXPECT_TRUE(guarded([&] {
        w->db->edit();
        w->db->fieldByName(QStringLiteral("Remarks"))->setValue(QStringLiteral("Door seal checked"));
        w->db->post();
    }));
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'|'));
    // Read back from the server, since the dataset would show the typed text whether or not it was
    // stored.
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT Remarks FROM Vehicles WHERE Item_id = 3")).toString(),
              QStringLiteral("Door seal checked"));
    w->close();
    EXPECT_TRUE(modal.isEmpty()) << qPrintable(modal.join(u'|'));
}

TEST_F(MenuWindows, TheBoardsTileMenuRentsAndToursAvailableVehiclesAndCollectsFromACustomer)
{
    Start(true);
    ASSERT_TRUE(MasterLayout);

    // A rent contract for the demo customer on a free vehicle.
    const int contracts = count(QStringLiteral("Contracts_a"));
    TVehicle* free = MasterLayout->FindVehicle(1);
    ASSERT_TRUE(free);
    // Status 0 is what a free vehicle has; the rent contract below must turn it into 3.
    ASSERT_EQ(free->StatusInfoRec.Status_ID, 0);
    // What the tile's context menu does before it pops up.
    MasterLayout->SelectVehicle(free);
    // Selection comes first, then the update, then the trigger: the menu actions are brought up to
    // date for the vehicle selected at that moment.
    MasterLayout->UpdateMenuItems();
    messages.texts.clear();
    MasterLayout->opRent->trigger();
    // The contract opens as an MDI child and is found as the active subwindow. If none opened, sub
    // or the cast is null and the assertion prints the messages that were shown.
    QMdiSubWindow* sub = form->MDIArea->activeSubWindow();
    auto* editor = sub ? qobject_cast<TContractEdit*>(sub->widget()) : nullptr;
    ASSERT_TRUE(editor) << qPrintable(messages.texts.join(u'|'));
    editor->db->fieldByName(QStringLiteral("Cust_id"))->setValue(1);
    editor->btnSave->Click();
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'|'));
    EXPECT_EQ(count(QStringLiteral("Contracts_a")), contracts + 1);
    EXPECT_EQ(count(QStringLiteral("Vehicles WHERE Item_id = 1 AND Status_id = 3")), 1);
    // Closed before the tour contract is opened. That one is also a TContractEdit found as the
    // active subwindow, so an editor left open here could be mistaken for it.
    editor->close();

    // A tour contract on another free vehicle, with one leg of its tours.
    TVehicle* touring = MasterLayout->FindVehicle(2);
    ASSERT_TRUE(touring);
    MasterLayout->SelectVehicle(touring);
    MasterLayout->UpdateMenuItems();
    messages.texts.clear();
    MasterLayout->opTour->trigger();
    sub = form->MDIArea->activeSubWindow();
    auto* tour = sub ? qobject_cast<TContractEdit*>(sub->widget()) : nullptr;
    ASSERT_TRUE(tour) << qPrintable(messages.texts.join(u'|'));
    tour->db->fieldByName(QStringLiteral("Cust_id"))->setValue(2);
    // Dates are stored as whole numbers in the form yyyyMMdd. Going through QDate keeps the two
    // added days right at a month's end: 20240131 becomes 20240202, where adding to the number
    // would give 20240133.
    const QDate out = QDate::fromString(QString::number(tour->db->fieldByName(QStringLiteral("Date_Out"))->asInteger()),
                                        QStringLiteral("yyyyMMdd"));
    ASSERT_TRUE(out.isValid());
    tour->db->fieldByName(QStringLiteral("Estimated_Date_In"))->setValue(out.addDays(2).toString(QStringLiteral("yyyyMMdd")).toInt());
    tour->btnSave->Click();
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'|'));
    EXPECT_EQ(count(QStringLiteral("Contracts_a")), contracts + 2);
    // Counted after the contract is saved, so that only the leg added from here on makes the
    // difference.
    const int legs = count(QStringLiteral("Contracts_b"));
    bool picked = false;
    // Must be in place before btnAdd is clicked, as the tour choice runs inside that click.
    // Returning false tells the caller that the window is not the one this handler knows.
    onModal = [&](QWidget* m) {
        auto* p = qobject_cast<TFormSelectTour*>(m);
        if (!p)
            return false;
        // Noted before the choice is confirmed: the list must be open and have at least one tour
        // to pick.
        picked = p->db->active() && !p->db->isEmpty();
        p->btnOkClick();
        return true;
    };
    tour->btnAdd->click();
    // Taken off as soon as the dialog is done. The handler refers to local variables of this test
    // and must not be called once they are gone.
    onModal = nullptr;
    // The leg has a save button of its own, apart from the contract's btnSave.
    tour->db2btnSave->Click();
    EXPECT_TRUE(picked);
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'|'));
    EXPECT_EQ(count(QStringLiteral("Contracts_b")), legs + 1);
    tour->close();

    // A collect voucher on a rented vehicle whose customer owes money.
    const QString collects = QStringLiteral("Vouchers WHERE Voucher_type = 0 AND Contract_id = 1001");
    const int vouchers = count(collects);
    TVehicle* rented = MasterLayout->FindVehicle(9);
    ASSERT_TRUE(rented);
    // The vehicle's contract must have something owing, or there would be nothing to collect.
    ASSERT_GT(rented->Contract.Dues, Currency());
    MasterLayout->SelectVehicle(rented);
    MasterLayout->UpdateMenuItems();
    bool collected = false;
    onModal = [&](QWidget* m) {
        auto* d = qobject_cast<TVoucherCollect*>(m);
        if (!d)
            return false;
        d->db->fieldByName(QStringLiteral("Credits"))->setValue(QVariant(QStringLiteral("100")));
        d->btnSave->Click();
        // Shows only that the dialog came up and was worked through. Whether the voucher was
        // stored is told by the count of collect vouchers below.
        collected = true;
        d->close();
        return true;
    };
    messages.texts.clear();
    MasterLayout->opPayments->trigger();
    onModal = nullptr;
    EXPECT_TRUE(collected);
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'|'));
    EXPECT_EQ(count(collects), vouchers + 1);
    EXPECT_TRUE(modal.isEmpty()) << qPrintable(modal.join(u'|'));
}

TEST_F(MenuWindows, TheBoardsTileMenuRecordsADamageOfARentedVehiclesContract)
{
    Start(true);
    messages.texts.clear();
    // The helper is given the vehicle, its contract and, as a pointer to member, the menu action
    // to run. A window of another class gives null and ends the test.
    auto* w = qobject_cast<TVehicleFailures*>(RunTileMenuOnContract(9, 1001, &TMasterLayout::opFailures));
    ASSERT_TRUE(w) << qPrintable(messages.texts.join(u'|'));
    const QString damages = QStringLiteral("Damages WHERE Contract_id = 1001 AND Vehicle_id = 9");
    // What customer 1 owes: debits less credits in the customer ledger, with 0 for an empty one.
    const QString charged = QStringLiteral("SELECT coalesce(sum(Trans_debits), 0) - coalesce(sum(Trans_credits), 0) "
                                           "FROM Cust_ledger WHERE Cust_id = 1");
    const int before = count(damages);
    const double owed = server->Scalar(charged).toDouble();
    // A demo repair item, two of them.
    EXPECT_TRUE(guarded([&] {
        w->db->append();
        w->db->fieldByName(QStringLiteral("Repair_id"))->setValue(1);
        w->db->fieldByName(QStringLiteral("Qty"))->setValue(2);
        w->db->fieldByName(QStringLiteral("Cost"))->setValue(QVariant(QStringLiteral("175")));
        w->db->post();
    }));
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'|'));
    EXPECT_EQ(count(damages), before + 1);
    // The charge is quantity times cost: 2 × 175 = 350, posted to the customer's debits. A charge
    // that ignored the quantity would give 175 and fail.
    EXPECT_EQ(server->Scalar(charged).toDouble(), owed + 350);
    w->close();
    EXPECT_TRUE(modal.isEmpty()) << qPrintable(modal.join(u'|'));
}

TEST_F(MenuWindows, TheAdministrationWindowsAddAUserWithAPasswordAndAllowItABranch)
{
    Start();
    auto* w = qobject_cast<TGroupsUsersSec*>(OpenFromMenu("mSecurity"));
    ASSERT_TRUE(w);
    ASSERT_TRUE(w->Tree->SelectItem(1));
    bool saved = false;
    // Typed with key events into the dialog's boxes, the password twice and alike. The save is
    // judged by the dialog's result: mrOk only when it was accepted.
    onModal = [&](QWidget* m) {
        auto* d = qobject_cast<TUserDetails*>(m);
        if (!d)
            return false;
        QTest::keyClicks(d->xUser_name, QStringLiteral("tryout"));
        QTest::keyClicks(d->xUser_pass, QStringLiteral("Try-0ut-pass"));
        QTest::keyClicks(d->xpass, QStringLiteral("Try-0ut-pass"));
        guarded([&] { d->btnSaveClick(); });
        saved = d->result() == mrOk;
        // A refused save leaves the dialog open. Closing it lets AddUserClick return, so the test
        // fails with the messages instead of waiting for an answer.
        if (!saved)
            d->close();
        return true;
    };
    const int users = count(QStringLiteral("secUsers"));
    messages.texts.clear();
    EXPECT_TRUE(guarded([&] { w->AddUserClick(); }));
    onModal = nullptr;
    EXPECT_TRUE(saved) << qPrintable(messages.texts.join(u'|'));
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'|'));
    EXPECT_EQ(count(QStringLiteral("secUsers")), users + 1);
    // The new account logs in with the password it was given.
    EXPECT_TRUE(PasswordHash::verify(QStringLiteral("Try-0ut-pass"),
                                     server->Scalar(QStringLiteral("SELECT User_pass FROM secUsers WHERE User_name = 'tryout'")).toString()));
    w->close();
    // Its branches: the window asks for no other window open.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The new user's number is not known here, so it is looked up by name inside the condition.
    // The account was only just made, so a count of exactly 1 means that this test's step allowed
    // the branch.
    const QString dammam = QStringLiteral("Branch_user WHERE Branch_id = 3 AND User_id = "
                                          "(SELECT User_id FROM secUsers WHERE User_name = 'tryout')");
    bool allowed = false;
    onModal = [&](QWidget* m) {
        auto* b = qobject_cast<TBranchesAllowed*>(m);
        if (!b)
            return false;
        // Both lists must stand on the right row before Add: the user in db1, then branch 3 in
        // db2. If either is not found, nothing is added and allowed stays false.
        if (b->db1->locate(QStringLiteral("User_name"), QStringLiteral("tryout")) && b->db2->locate(QStringLiteral("Item_id"), 3)) {
            b->btnAdd->click();
            allowed = true;
        }
        b->close();
        return true;
    };
    messages.texts.clear();
    // Triggered directly and not through OpenFromMenu, because this window is modal and is reached
    // by the handler above.
    form->MenuItem(QStringLiteral("AllowedBranches1"))->trigger();
    onModal = nullptr;
    EXPECT_TRUE(allowed);
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'|'));
    EXPECT_EQ(count(dammam), 1);
    EXPECT_TRUE(modal.isEmpty()) << qPrintable(modal.join(u'|'));
}

TEST_F(MenuWindows, TheAdministrationWindowsAddAGroup)
{
    Start();
    auto* w = qobject_cast<TGroupsUsersSec*>(OpenFromMenu("mSecurity"));
    ASSERT_TRUE(w);
    bool saved = false;
    onModal = [&](QWidget* m) {
        auto* d = qobject_cast<TGroupDetails*>(m);
        // Same pattern as for a user: fill, save, note the result, and close the dialog if it was
        // refused so that AddGroupClick can return.
        if (!d)
            return false;
        QTest::keyClicks(d->xUser_name, QStringLiteral("Night shift"));
        guarded([&] { d->btnSaveClick(); });
        saved = d->result() == mrOk;
        if (!saved)
            d->close();
        return true;
    };
    // Groups and users share the table secUsers; the rows with Parent_id 0 are the groups.
    const QString groups = QStringLiteral("secUsers WHERE Parent_id = 0");
    const int before = count(groups);
    messages.texts.clear();
    EXPECT_TRUE(guarded([&] { w->AddGroupClick(); }));
    onModal = nullptr;
    EXPECT_TRUE(saved) << qPrintable(messages.texts.join(u'|'));
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'|'));
    EXPECT_EQ(count(groups), before + 1);
    // The count above shows that one group was added; this one shows that it carries the typed
    // name.
    EXPECT_EQ(count(QStringLiteral("secUsers WHERE Parent_id = 0 AND User_name = 'Night shift'")), 1);
    w->close();
    EXPECT_TRUE(modal.isEmpty()) << qPrintable(modal.join(u'|'));
}

} // namespace MasterData_Menu_Windows_test
