// The cash box's windows against a server in process with the demo fleet:
// group collect, deposit and draw, the cash book's balances and its deletion.
#include "VoucherTestSupport.h"

#include "Cash_Book.h"
#include "Cash_Deposit.h"
#include "Cash_Draw.h"
#include "GrVoucher_Collect.h"
#include "GrVouchers_List.h"
#include "Voucher_Adjust.h"
#include "Voucher_Collect.h"
#include "Voucher_Common.h"
#include "Voucher_Outlay.h"
#include "Voucher_Pay_Panel.h"
#include "Voucher_Windows.h"

#include "Common_Types_Registries.h"

#include "T11_Controls_Edits.h"
#include "T11_Controls_Labels.h"
#include "T11_dbControls.h"
#include "T60_dbGrid.h"

#include <functional>

namespace Cash_test {

using VoucherTestSupport::VoucherTest;

// Drives the cash box's windows as a clerk would: a window opens on a server in process, values go
// into its dataset, its buttons are clicked, and the result is read back from the voucher tables,
// both ledgers and the labels. Vouchers come about in two ways, through a window's own save or as
// rows inserted directly by the fixture, and both count in the cash the windows show. What the
// program would say to the user gathers in the shared messages.texts, which has to be cleared
// between steps because most checks compare the whole list. The expected figures rest on the demo
// data: 17,300 in the box and three collect vouchers, so the first new collect voucher is number
// 4.
class CashWindows : public VoucherTest {
protected:
    // The arguments go by value to the constructor of W. Events are processed once after show, so
    // work the window queues while opening has run before a test reads its fields. The returned
    // pointer owns the window and ends it with the caller's scope.
    template <class W, class... A>
    std::unique_ptr<W> Open(A... args)
    {
        auto w = std::make_unique<W>(args...);
        w->show();
        QCoreApplication::processEvents();
        return w;
    }
    // Inserts a voucher row without a window, so no rights, locks or amount checks of a window
    // apply. The parameter order is not the column order: user comes fourth here, while Cust_id
    // and Contract_id come last.
    void Voucher(int type, int id, int date, int user, const char* credits, const char* debits, int pay = 0,
                 int deleted = 0, int cust = 0, int contract = 0)
    {
        // The placeholders are filled from the lowest number up, so the arg calls must follow the
        // numbering; the call with two strings fills %6 and %7 together. The amounts go in
        // unquoted, so they have to be plain numbers such as "0.5649".
        server->Execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Contract_id, "
                                       "Credits, Debits, Pay_method, User_id, Deleted) VALUES (%1, %2, %3, %4, %5, %6, %7, "
                                       "%8, %9, %10)")
                            .arg(type)
                            .arg(id)
                            .arg(date)
                            .arg(cust)
                            .arg(contract)
                            .arg(QLatin1String(credits), QLatin1String(debits))
                            .arg(pay)
                            .arg(user)
                            .arg(deleted));
    }
    // Caption_e is the English caption, so the texts compared through this helper are the English
    // ones.
    static QString Text(Tx11Label* l) { return l->Caption_e(); }
};

// Follows one group payment from the opening of the window to the list of groups: the dues found,
// the refused excess, the split into child vouchers, then both ledgers and the dues left.
TEST_F(CashWindows, GroupCollectSpreadsOnePaymentOverTheDueContractsOldestFirst)
{
    // The dues are read before the window opens, since the save changes them and the later checks
    // need the old figures.
    const TContract older = Calculated(1005);  // out 8 days ago
    const TContract newer = Calculated(1001);  // out 3 days ago
    ASSERT_GT(older.Dues, Currency());
    ASSERT_GT(newer.Dues, Currency());
    auto g = Open<TGrVoucherCollect>(1);
    ASSERT_EQ(g->DueContracts.size(), 2);
    EXPECT_EQ(g->DueContracts[0].ContractId, 1005);
    EXPECT_EQ(g->DueContracts[1].ContractId, 1001);
    EXPECT_EQ(g->TotalDues, older.Dues + newer.Dues);
    // The amount starts as the total dues, so saving without typing pays everything; the cheque
    // test below relies on this.
    EXPECT_EQ(g->db->fieldByName("Credits")->asCurrency(), g->TotalDues);
    // One lock for each of the two due contracts, held while the window is open.
    EXPECT_EQ(LockCount(), 2);

    // A new pay method starts with empty cheque columns.
    Set(g->db, "Pay_method", 1);
    Set(g->db, "Check_id", "CH-9");
    Set(g->db, "Check_bank", "Bank");
    // Going back from method 1 to 0 has to empty the cheque columns by itself; otherwise a cash
    // payment would be saved with the number and bank of a cheque.
    Set(g->db, "Pay_method", 0);
    EXPECT_TRUE(g->db->fieldByName("Check_id")->isNull());
    EXPECT_TRUE(g->db->fieldByName("Check_bank")->isNull());

    // More than the dues has no contract to go to.
    Set(g->db, "Credits", g->TotalDues + Currency(1));
    g->btnSave->Click();
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("The amount is more than the customer's total dues.")});
    messages.texts.clear();

    // The amount is chosen to end inside the second contract: 1005 takes its whole dues and 1001
    // gets the remaining 100. A split that began with the newer contract would give other child
    // rows.
    const Currency payment = older.Dues + Currency(100);
    Set(g->db, "Credits", payment);
    g->btnSave->Click();
    ASSERT_EQ(messages.texts, QStringList());
    EXPECT_EQ(g->VoucherID, 1);
    EXPECT_EQ(LockCount(), 0);
    EXPECT_EQ(Money(server->Scalar("SELECT Credits FROM GrVouchers WHERE GrVoucher_id=1")), payment);
    // The inner query sorts by Voucher_id before the texts are joined, so the children come in the
    // order they were numbered. SQLite writes a real number with a decimal part, hence "100.0" and
    // the one decimal given to older.Dues.
    const QVariant children = server->Scalar(
        "SELECT group_concat(Voucher_id || ':' || Contract_id || ':' || Credits || ':' || Remarks, '|') FROM "
        "(SELECT * FROM Vouchers WHERE Parent_Voucher_id=1 AND Voucher_type=0 ORDER BY Voucher_id)");
    EXPECT_EQ(children.toString(), QStringLiteral("4:1005:%1:Related to Grouping Voucher (1).|5:1001:100.0:Related to "
                                                  "Grouping Voucher (1).")
                                       .arg(older.Dues.toDouble(), 0, 'f', 1));
    // The whole payment once on each ledger.
    EXPECT_EQ(CustTransCredits(1), payment);
    EXPECT_EQ(CashTransDebits(), payment);
    // The first contract is paid off and the second falls by exactly the 100 that was left, so the
    // dues agree with the child vouchers.
    EXPECT_EQ(Calculated(1005).Dues, Currency());
    EXPECT_EQ(Calculated(1001).Dues, newer.Dues - Currency(100));

    // The list shows the group with its children's totals.
    auto list = Open<TGrVouchersList>();
    // db1 holds the groups and db2 the vouchers under the current group, so the group has to be
    // located before db2 is counted.
    ASSERT_TRUE(list->db1->locate("GrVoucher_id", 1));
    EXPECT_EQ(list->db1->fieldByName("TCredits")->asCurrency(), payment);
    EXPECT_EQ(list->db2->recordCount(), 2);
}

// The failure comes late, at the cash posting of a child voucher, when the group row, the children
// and the customer posting may already have been written. The checks therefore go through each of
// these places for something left behind.
TEST_F(CashWindows, GroupCollectThatCannotPostLeavesNoGroupNoChildrenAndNoPosting)
{
    // The cash ledger refuses what it is given (a disk that is full).
    server->Execute("CREATE TRIGGER refuse_cash BEFORE UPDATE ON Cash_ledger BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
    auto g = Open<TGrVoucherCollect>(1);
    g->btnSave->Click();
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_TRUE(messages.texts[0].contains("The cash ledger could not take the posting of Voucher 0/"))
        << messages.texts[0].toStdString();
    // The window must not take a number for a group that was not stored; -1 is its value for a
    // voucher without one.
    EXPECT_EQ(g->VoucherID, -1);
    EXPECT_EQ(server->Scalar("SELECT count(*) FROM GrVouchers").toInt(), 0);
    // Three is the number of collect vouchers the demo starts with, so no child survived.
    EXPECT_EQ(VoucherCount(0), 3);
    EXPECT_EQ(CustTransCredits(1), Currency());
    // The failed save ends with the locks released as well, although the window object is still
    // alive.
    EXPECT_EQ(LockCount(), 0);
    server->Execute("DROP TRIGGER refuse_cash");
}

// The refusal comes from the opening function itself, which says why and then throws EAbort. The
// two reasons are told apart by their messages: a customer with nothing due, and no customer at
// all.
TEST_F(CashWindows, GroupCollectRefusesACustomerWithoutDues)
{
    // This customer is new and has no contract, so there can be no dues.
    server->Execute("INSERT INTO Customers (Item_id, Name_a, Name_e, ID_type, ID_number, Is_active) VALUES (5, 'ع', 'New', 1, 'N', 1)");
    bool aborted = false;
    try {
        OpenGrVoucherCollect(5);
    } catch (const EAbort&) {
        aborted = true;
    }
    EXPECT_TRUE(aborted);
    // Reset so that the second call has to throw by itself; the first result would otherwise make
    // the last check pass.
    aborted = false;
    try {
        OpenGrVoucherCollect(0);
    } catch (const EAbort&) {
        aborted = true;
    }
    EXPECT_TRUE(aborted);
    EXPECT_EQ(messages.texts, (QStringList{"No Dues For This Customer.", "Please choose customer."}));
    EXPECT_EQ(LockCount(), 0);
}

// Both children must carry the same cheque, and the customer is credited while the cash ledger
// stays still, because a cheque puts no cash in the box.
TEST_F(CashWindows, GroupCollectByChequeGivesEveryChildTheChequeAndNoCash)
{
    auto g = Open<TGrVoucherCollect>(1);
    Set(g->db, "Pay_method", 1);
    // The quote in the number and in the bank's name has to survive the save as typed. In the
    // query below it is doubled, as SQL needs inside a literal: 'O''Bank' matches O'Bank.
    Set(g->db, "Check_id", "CH-'1");
    Set(g->db, "Check_date", 20240401);
    Set(g->db, "Check_bank", "O'Bank");
    g->btnSave->Click();
    ASSERT_EQ(messages.texts, QStringList());
    EXPECT_EQ(server->Scalar("SELECT count(*) FROM Vouchers WHERE Parent_Voucher_id=1 AND Check_bank='O''Bank' AND "
                             "Check_id='CH-''1' AND Check_date=20240401 AND Pay_method=1")
                  .toInt(),
              2);
    // Credits was never typed here, so the payment is the default amount, the total dues.
    EXPECT_EQ(CustTransCredits(1), g->TotalDues);
    EXPECT_EQ(Moved(0, Year, March), (std::pair<Currency, Currency>()));  // nothing on the cash ledger
}

// One box is followed through a deposit, a change to it and a draw that empties it. The steps
// depend on each other: the later amounts hold only with the earlier ones posted.
TEST_F(CashWindows, DepositAndDrawPostToTheCashLedgerAndTheDrawIsCheckedAgainstTheCash)
{
    auto dep = Open<TCashDeposit>(0);
    ASSERT_EQ(dep->db->state(), DataSetState::Insert);
    // Saving with no amount typed must be refused before anything is stored; the next good save
    // still gets number 1.
    dep->btnSave->Click();
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("Incorrect amount of money.")});
    messages.texts.clear();
    Set(dep->db, "Credits", Currency(100));
    Set(dep->db, "Remarks", "float");
    dep->btnSave->Click();
    ASSERT_EQ(messages.texts, QStringList());
    EXPECT_EQ(dep->VoucherID, 1);
    EXPECT_EQ(Money(VoucherValue(3, 1, "Credits")), Currency(100));
    // Money coming in is a credit on the voucher and a debit on the cash ledger; a draw goes the
    // other way round.
    EXPECT_EQ(CashTransDebits(), Currency(100));
    // The saved voucher stays shown, and the cash beside it is the cash with it.
    EXPECT_EQ(dep->xVoucher_id->text(), QStringLiteral("1"));
    EXPECT_EQ(dep->xAmount->text(), QStringLiteral("100.00"));
    // 17,300 of the demo plus the 100 just saved.
    EXPECT_EQ(dep->xCurCashAmount->text(), QStringLiteral("17,400.00"));
    // 100 becomes 80: taken back and posted again.
    Set(dep->db, "Credits", Currency(80));
    // The same window saves the same voucher a second time. The ledger must end at 80; posting the
    // new amount without taking back the old one would give 180.
    dep->btnSave->Click();
    ASSERT_EQ(messages.texts, QStringList());
    EXPECT_EQ(CashTransDebits(), Currency(80));

    // A fraction in the box: the window shows it with the currency's
    // decimals, and typing what it shows draws it all, what lies below the
    // shown decimals included.
    Voucher(3, 9, Today, ServerTestSupport::InProcessServer::AdminUserId, "0.5649", "0");
    // The exact content is 17,380.5649, while the label shows two decimals, 17,380.56. The next
    // two draws fall on either side of this difference.
    const Currency cash = Currency(17300) + Currency(80) + Currency::fromString("0.5649");
    auto draw = Open<TCashDraw>(0);
    draw->CalcFields();
    EXPECT_EQ(draw->xCurCashAmount->text(), QStringLiteral("17,380.56"));
    // 17,380.57 is 0.0051 more than the box holds, so the draw must be refused although it differs
    // from the shown amount by only one hundredth.
    Set(draw->db, "Debits", Currency::fromString("17380.57"));
    draw->btnSave->Click();
    ASSERT_EQ(messages.texts.size(), 1);
    // The refusal may come in English or in Arabic, so either text is accepted.
    EXPECT_TRUE(messages.texts[0].contains("cash ledger will be less than zero")
                || messages.texts[0].contains(QStringLiteral("رصيد الصندوق")));
    EXPECT_EQ(VoucherCount(4), 0);
    messages.texts.clear();
    // Typing the shown 17,380.56 stores 17,380.5649. Taken literally it would leave 0.0049 in the
    // box that no window shows.
    Set(draw->db, "Debits", Currency::fromString("17380.56"));
    draw->btnSave->Click();
    ASSERT_EQ(messages.texts, QStringList());
    EXPECT_EQ(Money(VoucherValue(4, 1, "Debits")), cash);
    EXPECT_EQ(CashTransCredits(), cash);

    // A draw typed below the shown amount stays as typed.
    auto second = Open<TCashDraw>(0);
    Set(second->db, "Debits", Currency(1));
    second->btnSave->Click();
    EXPECT_EQ(messages.texts.size(), 1);  // nothing left in the box
    EXPECT_EQ(VoucherCount(4), 1);
}

// The server refuses the last step of a deposit or draw (its posting): no
// voucher row, no posting, and the window still holds what was typed.
TEST_F(CashWindows, ADepositOrDrawWhosePostingIsRefusedWritesNothingAndKeepsTheTyping)
{
    Voucher(3, 9, Today, ServerTestSupport::InProcessServer::AdminUserId, "500", "0");
    // Taken after the inserted deposit, so the comparison in the loop sees only what the refused
    // saves might add.
    const auto moved = Moved(0, Year, March);  // the deposit above, posted
    // The demo's vouchers have posted March already: the posting updates the month.
    server->Execute("CREATE TRIGGER refuse_cash BEFORE UPDATE ON Cash_ledger BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
    // Both windows are handled through their common base; the amount's field differs, as a deposit
    // fills Credits and a draw fills Debits.
    struct {
        const char* name;
        std::function<std::unique_ptr<TVoucherMdiChild>()> open;
        const char* amountField;
        int type;
    } const cases[] = {
        {"deposit", [this] { return Open<TCashDeposit>(0); }, "Credits", 3},
        {"draw", [this] { return Open<TCashDraw>(0); }, "Debits", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted before each save rather than assumed to be zero: the voucher inserted above is
        // already one row of type 3.
        const int rows = VoucherCount(c.type);
        const std::unique_ptr<TVoucherMdiChild> w = c.open();
        Set(w->db, c.amountField, Currency(120));
        Set(w->db, "Remarks", "typed");
        messages.texts.clear();
        w->btnSave->Click();
        ASSERT_EQ(messages.texts.size(), 1);
        EXPECT_TRUE(messages.texts[0].contains("The cash ledger could not take the posting of Voucher"))
            << messages.texts[0].toStdString();
        EXPECT_EQ(VoucherCount(c.type), rows);
        EXPECT_EQ(Moved(0, Year, March), moved);  // nothing more on the cash ledger
        // Still a new record with its typed values, so the clerk need not enter them again.
        EXPECT_EQ(w->db->state(), DataSetState::Insert);
        EXPECT_EQ(w->db->fieldByName(c.amountField)->asCurrency(), Currency(120));
        EXPECT_EQ(w->db->fieldByName("Remarks")->asString(), QStringLiteral("typed"));
    }
    server->Execute("DROP TRIGGER refuse_cash");
}

// The user's rights hold a single entry with just CanOperate set. That must not be enough to start
// a new deposit: the window says so while it opens and then closes.
TEST_F(CashWindows, DepositRightsAreAskedBeforeAddingAndEditing)
{
    TzSecUsersFormPreviliges rights;
    rights.ScreenKey = QStringLiteral("Cash_Deposit");
    rights.CanOperate = true;
    CurrentUserRights = {rights};
    // The window frees itself when it closes.
    QPointer<TCashDeposit> w = new TCashDeposit(0);
    w->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("You do not have permission to do this task")});
    // Qt's processEvents does not carry out a deleteLater posted at this level, so the pending
    // deletions are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(!w || !w->isVisible());
    delete w.data();
}

// The rows are laid out so that a wrong filter changes a figure: two users, an earlier day, a
// cheque, an adjustment and a deleted voucher. The same day is then read for one user, for
// everyone and for the other user.
TEST_F(CashWindows, CashBookShowsTheDayPerUserAndForAllUsers)
{
    const int admin = ServerTestSupport::InProcessServer::AdminUserId;
    const int other = admin + 7;
    Voucher(0, 10, Today, admin, "400", "0", 0, 0, 1, 1001);
    Voucher(1, 10, Today, admin, "0", "150", 0, 0, 3, 1006);
    Voucher(0, 11, Today, admin, "999", "0", 1, 0, 2, 1002);  // cheque: not in the cash book
    Voucher(2, 10, Today, admin, "30", "0", 0, 0, 1, 1001);   // adjustment: not either
    Voucher(0, 12, Today, admin, "50", "0", 0, 1, 1, 1001);   // deleted: listed, not summed
    Voucher(3, 10, Today, other, "1000", "0");
    Voucher(4, 10, Today, other, "0", "200");
    // Dated the day before, so it must appear in the balance carried into the day and not among
    // the day's rows.
    Voucher(3, 11, IncIntDay(Today, -1), other, "500", "0");

    auto book = Open<TCashBook>();
    EXPECT_EQ(book->SelectedDate, Today);
    EXPECT_EQ(book->SelectedUser, admin);
    EXPECT_EQ(Text(book->SelectedUserLabel), QStringLiteral("Admin"));
    // The two cash vouchers and the deleted one; the cheque and the adjustment are left out.
    EXPECT_EQ(book->db->recordCount(), 3);
    EXPECT_EQ(Text(book->PrevBalance), QStringLiteral("17,300.00"));
    EXPECT_EQ(Text(book->SumCredits), QStringLiteral("400.00"));
    EXPECT_EQ(Text(book->SumDebits), QStringLiteral("150.00"));
    // Carried balance plus credits minus debits: 17,300 + 400 - 150 = 17,550. The deleted 50 is
    // not in it.
    EXPECT_EQ(Text(book->CurrCash), QStringLiteral("17,550.00"));
    EXPECT_EQ(Text(book->DateName), QStringLiteral("  ") + IntDateToLongStr(Today));

    // The deleted row: grey, and it cannot be deleted again.
    ASSERT_TRUE(book->db->locate("Voucher_type;Voucher_id", QVariantList{0, 12}));
    EXPECT_FALSE(book->btnDel->isEnabled());
    EXPECT_TRUE(book->btnEdit->isEnabled());

    book->FillUserMenu();
    QStringList items;
    for (QAction* a : book->Menu->actions())
        if (!a->isSeparator())
            items << a->text();
    EXPECT_EQ(items.value(0), QStringLiteral("All users"));
    EXPECT_TRUE(items.contains(QStringLiteral("Admin")));

    // User 0 stands for all users, and the label gets its own text for it although the name passed
    // is empty.
    book->SelectUser(0, QString());
    EXPECT_EQ(Text(book->SelectedUserLabel), QStringLiteral("All users"));
    EXPECT_EQ(book->db->recordCount(), 5);
    // 17,300 plus the other user's 500 of the day before. With the sums below, 17,800 + 1,400 -
    // 350 = 18,850.
    EXPECT_EQ(Text(book->PrevBalance), QStringLiteral("17,800.00"));
    EXPECT_EQ(Text(book->SumCredits), QStringLiteral("1,400.00"));
    EXPECT_EQ(Text(book->SumDebits), QStringLiteral("350.00"));
    EXPECT_EQ(Text(book->CurrCash), QStringLiteral("18,850.00"));

    book->SelectUser(other, QStringLiteral("other"));
    EXPECT_EQ(Text(book->PrevBalance), QStringLiteral("500.00"));
    // The other user's own cash: 500 carried, 1,000 in and 200 out.
    EXPECT_EQ(Text(book->CurrCash), QStringLiteral("1,300.00"));

    // A day without cash vouchers: no day sums, the carried balance is the cash.
    book->MoveDay(1);
    EXPECT_EQ(book->SelectedDate, 20240308);
    EXPECT_TRUE(book->db->isEmpty());
    // With no row to add up, the sum is an empty text and not "0.00".
    EXPECT_EQ(Text(book->SumCredits), QString());
    EXPECT_EQ(Text(book->PrevBalance), QStringLiteral("1,300.00"));
    EXPECT_EQ(Text(book->CurrCash), QStringLiteral("1,300.00"));
    EXPECT_FALSE(book->btnEdit->isEnabled());
    // From the last day of a month to the first of the next.
    pickedDate = 20240229;
    book->PickDay();
    book->MoveDay(1);
    EXPECT_EQ(book->SelectedDate, 20240301);
}

// Deletes a contract's voucher and then a deposit. The first has to be taken back from the
// customer ledger and the cash ledger and raise the dues again; the second touches the cash alone.
TEST_F(CashWindows, DeletingThroughTheCashBookReversesBothLedgers)
{
    auto collect = std::make_unique<TVoucherCollect>(Calculated(1001), -1);
    collect->show();
    QCoreApplication::processEvents();
    Set(collect->db, "Credits", Currency(500));
    collect->btnSave->Click();
    // The collect window is ended before the next one opens.
    collect.reset();
    auto dep = Open<TCashDeposit>(0);
    Set(dep->db, "Credits", Currency(40));
    dep->btnSave->Click();
    ASSERT_EQ(messages.texts, QStringList());
    ASSERT_EQ(CustTransCredits(1), Currency(500));
    ASSERT_EQ(CashTransDebits(), Currency(540));
    // Read after the 500 was collected, so deleting that voucher must bring the dues 500 above
    // this figure.
    const Currency duesBefore = Calculated(1001).Dues;

    auto book = Open<TCashBook>();
    EXPECT_EQ(Text(book->SumCredits), QStringLiteral("540.00"));
    // Type 0, number 4: the collect voucher saved above, following the demo's three.
    ASSERT_TRUE(book->db->locate("Voucher_type;Voucher_id", QVariantList{0, 4}));
    book->DeleteVoucher();
    EXPECT_EQ(messages.texts, QStringList());
    EXPECT_TRUE(VoucherValue(0, 4, "Deleted").toBool());
    EXPECT_EQ(CustTransCredits(1), Currency());
    EXPECT_EQ(CashTransDebits(), Currency(40));
    EXPECT_EQ(Calculated(1001).Dues, duesBefore + Currency(500));
    // Still listed, out of the sums, not deletable again.
    EXPECT_EQ(book->db->recordCount(), 2);
    EXPECT_EQ(Text(book->SumCredits), QStringLiteral("40.00"));
    EXPECT_FALSE(book->btnDel->isEnabled());

    ASSERT_TRUE(book->db->locate("Voucher_type;Voucher_id", QVariantList{3, 1}));
    book->DeleteVoucher();
    EXPECT_EQ(CashTransDebits(), Currency());
    // Both vouchers are deleted now, so the sum is empty although the rows are still there to be
    // listed.
    EXPECT_EQ(Text(book->SumCredits), QString());
}

// Three refusals with different reasons, each leaving the voucher undeleted or saying why: too
// little cash, a reservation's voucher, and a missing right.
TEST_F(CashWindows, CashBookDeletionIsRefusedWhereItMustBe)
{
    // A deposit that a later draw spent: the server refuses with its text.
    auto dep = Open<TCashDeposit>(0);
    Set(dep->db, "Credits", Currency(1000));
    dep->btnSave->Click();
    auto draw = Open<TCashDraw>(0);
    // 17,300 + 1,000 = 18,300, so this draw takes everything. The deposit can then no longer be
    // taken back without the cash falling below zero.
    Set(draw->db, "Debits", Currency(18300));
    draw->btnSave->Click();
    ASSERT_EQ(messages.texts, QStringList());
    // The negative contract number makes this a reservation's voucher. Its 10 goes into the box
    // too, far too little to cover the deposit of 1,000.
    Voucher(0, 20, Today, ServerTestSupport::InProcessServer::AdminUserId, "10", "0", 0, 0, 1, -5);

    auto book = Open<TCashBook>();
    ASSERT_TRUE(book->db->locate("Voucher_type;Voucher_id", QVariantList{3, 1}));
    book->btnDel->click();
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_TRUE(messages.texts[0].contains("cash ledger will be less than zero")
                || messages.texts[0].contains(QStringLiteral("رصيد الصندوق")));
    EXPECT_FALSE(VoucherValue(3, 1, "Deleted").toBool());
    EXPECT_EQ(CashTransDebits(), Currency(1010));  // the deposit and the reservation's voucher

    // A voucher of a reservation.
    messages.texts.clear();
    ASSERT_TRUE(book->db->locate("Voucher_type;Voucher_id", QVariantList{0, 20}));
    book->btnDel->click();
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("Can't delete vouchers related to reservations.")});

    // A customer voucher without the right to delete.
    messages.texts.clear();
    // The same row now belongs to a contract, so the refusal for reservations no longer applies
    // and the missing right is what stops the deletion.
    server->Execute("UPDATE Vouchers SET Contract_id = 1001 WHERE Voucher_type=0 AND Voucher_id=20");
    // The book still holds the row as it was read before the update, so the day has to be loaded
    // again.
    book->LoadDay();
    TzSecUsersFormPreviliges rights;
    // The right asked for is that of the window the voucher belongs to, not one of the cash book.
    rights.ScreenKey = QStringLiteral("Voucher_Collect");
    rights.CanOperate = rights.CanEdit = true;
    CurrentUserRights = {rights};
    ASSERT_TRUE(book->db->locate("Voucher_type;Voucher_id", QVariantList{0, 20}));
    book->btnDel->click();
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("You do not have permission to do this task")});
    EXPECT_FALSE(VoucherValue(0, 20, "Deleted").toBool());
}

TEST_F(CashWindows, CommandsAreRegisteredAndThePrintsAreReachedByName)
{
    RegisterClientRegistries();
    RegisterVoucherWindows();
    for (const char* name : {"CashBook", "CashDeposit", "CashDraw", "GrVouchersList"}) {
        // Stays false when the name is not in the list at all, so a missing command fails like one
        // that is not available.
        bool available = false;
        for (const ProcListItemRec& p : ProcedureList())
            if (p.Name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                available = p.Available;
        EXPECT_TRUE(available) << name;
    }
    ClearClientRegistries();

    // Until the report windows hand over their entries, a print says so.
    auto dep = Open<TCashDeposit>(0);
    Set(dep->db, "Credits", Currency(25));
    dep->btnSave->Click();
    dep->btnPrint->Click();
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("This window is not available in this version yet.")});
    int printed = 0;
    // Windows reach a report by its entry name, so the same Print button now ends here, with the
    // number of the voucher just saved.
    RegisterFleetEntry("PrintRep443", [&](const TFleetEntryArgs& a) { printed = a.VoucherId; });
    dep->btnPrint->Click();
    EXPECT_EQ(printed, 1);

    auto book = Open<TCashBook>();
    // Start values that differ from the expected ones, so an entry that was never called cannot
    // pass.
    int day = 0, user = -1;
    Currency debits, credits;
    RegisterFleetEntry("PrintRep408", [&](const TFleetEntryArgs& a) {
        day = a.Date;
        user = a.UserId;
        debits = a.Debits;
        credits = a.Credits;
    });
    book->btnPrint->click();
    EXPECT_EQ(day, Today);
    EXPECT_EQ(user, ServerTestSupport::InProcessServer::AdminUserId);
    EXPECT_EQ(credits, Currency(25));
    EXPECT_EQ(debits, Currency());
}

// Every money window is typed through its pay boxes in one order: the amount, the method, then the
// cheque's or the card's boxes (the focus chain from the amount box, as the Tab key walks it).
TEST_F(CashWindows, EachVoucherWindowHoldsTheLocksOfItsKindUntilTheClerkCancelsIt)
{
    // The cash box's windows lock nothing; a contract's voucher locks its
    // contract; a group collect locks every due contract (customer 1: 1001 and 1005).
    const QString held = QStringLiteral(
        "SELECT coalesce(group_concat(FormClassName || ':' || FormCategory || ':' || Param_data_1, '|'), '') "
        "FROM (SELECT * FROM OpenedSynchForm ORDER BY Param_data_1)");
    // The last member is the text the query above must give while the window is open: window
    // class, category and contract, joined by a bar in contract order. The query turns no rows
    // into an empty text, which is what the cash box's windows expect.
    const struct {
        const char* window;
        std::function<QWidget*()> open;
        const char* locks;
    } cases[] = {
        {"collect", [] { return new TVoucherCollect(Calculated(1001), -1); }, "TVoucherCollect:Contract:1001"},
        {"outlay", [] { return new TVoucherOutlay(Calculated(1006), -1); }, "TVoucherOutlay:Contract:1006"},
        {"adjustment", [] { return new TVoucherAdjust(Calculated(1004), -1); }, "TVoucherAdjust:Contract:1004"},
        {"deposit", [] { return new TCashDeposit(0); }, ""},
        {"draw", [] { return new TCashDraw(0); }, ""},
        {"group collect", [] { return new TGrVoucherCollect(1); },
         "TGrVoucherCollect:Contract:1001|TGrVoucherCollect:Contract:1005"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        QPointer<QWidget> w = c.open();
        w->show();
        QCoreApplication::processEvents();
        EXPECT_EQ(server->Scalar(held).toString(), QString::fromLatin1(c.locks));
        // A new voucher cancelled ends the window: the dialog closes, the MDI window too.
        auto* voucher = dynamic_cast<TVoucherWindow*>(w.data());
        ASSERT_NE(voucher, nullptr);
        voucher->btnCancel->Click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(!w || !w->isVisible());
        EXPECT_EQ(server->Scalar(held).toString(), QString());
        // The raw voucher pointer is no longer valid once the window is gone, so the guarded
        // pointer is asked first and -1 stands in for the number.
        EXPECT_EQ(voucher && w ? voucher->VoucherID : -1, -1);
        EXPECT_EQ(messages.texts, QStringList());
        delete w.data();
        messages.texts.clear();
    }
}

TEST_F(CashWindows, ThePayBoxesAreTypedThroughInOneOrderInEveryMoneyWindow)
{
    // Starts at the amount box and follows the focus chain, which is a ring, until it is back
    // there. Other widgets on the way are passed over, and boxes a window does not have are null
    // and skipped.
    const auto tabOrder = [](const TPayPanel& p) {
        const std::pair<QWidget*, const char*> named[] = {{p.Amount, "amount"},  {p.PayMethod, "method"},
                                                          {p.CheckId, "number"}, {p.CheckDate, "date"},
                                                          {p.CheckBank, "bank"}, {p.CardType, "card type"}};
        QStringList order;
        QWidget* w = p.Amount;
        do {
            for (const auto& [widget, name] : named)
                if (widget && widget == w)
                    order << QLatin1String(name);
            w = w->nextInFocusChain();
        } while (w && w != p.Amount);
        return order.join(QLatin1String(", "));
    };
    const QString all = QStringLiteral("amount, method, number, date, bank, card type");
    // The temporary window lives until the end of the full statement, so its pay panel is still
    // valid while the order is read.
    EXPECT_EQ(tabOrder(Open<TVoucherCollect>(Calculated(1001), -1)->Pay), all);
    // An outlay has the cheque's boxes but none for a card type.
    EXPECT_EQ(tabOrder(Open<TVoucherOutlay>(Calculated(1006), -1)->Pay), QStringLiteral("amount, method, number, date, bank"));
    EXPECT_EQ(tabOrder(Open<TGrVoucherCollect>(1)->Pay), all);
    EXPECT_EQ(tabOrder(Open<TCashDeposit>(0)->Pay), QStringLiteral("amount"));
    EXPECT_EQ(tabOrder(Open<TCashDraw>(0)->Pay), QStringLiteral("amount"));
    // One name for the amount box wherever it is.
    EXPECT_EQ(Open<TGrVoucherCollect>(1)->Pay.Amount->objectName(), QStringLiteral("xCredits"));
    EXPECT_EQ(Open<TCashDraw>(0)->Pay.Amount->objectName(), QStringLiteral("xDebits"));
}

// Print reads the voucher as stored. On a voucher never saved (every kind, in both languages) or one whose
// changes are not saved, Print says to save first and prints nothing; a stored voucher prints, and a new
// one once its save went through.
TEST_F(CashWindows, PrintWaitsForTheVoucherToBeSaved)
{
    // Collects the voucher number of each print, so both the fact and the order of printing can be
    // checked.
    QList<int> printed;
    for (int report = 441; report <= 446; ++report)
        RegisterFleetEntry(QStringLiteral("PrintRep%1").arg(report), [&](const TFleetEntryArgs& a) { printed << a.VoucherId; });
    const struct {
        const char* kind;
        std::function<QWidget*()> open;
    } kinds[] = {
        {"collect", [] { return new TVoucherCollect(Calculated(1009), -1); }},
        {"outlay", [] { return new TVoucherOutlay(Calculated(1006), -1); }},
        {"adjustment", [] { return new TVoucherAdjust(Calculated(1009), -1); }},
        {"deposit", [] { return new TCashDeposit(0); }},
        {"draw", [] { return new TCashDraw(0); }},
    };
    for (const bool arabic : {false, true}) {
        // Set before the window is created, so the window is built and speaks in that language.
        SetApplicationLanguage(arabic);
        for (const auto& k : kinds) {
            SCOPED_TRACE(std::string(k.kind) + (arabic ? " (Arabic)" : ""));
            std::unique_ptr<QWidget> window(k.open());
            window->show();
            QCoreApplication::processEvents();
            auto* v = dynamic_cast<TVoucherWindow*>(window.get());
            ASSERT_TRUE(v && v->btnPrint);
            ASSERT_EQ(v->db->state(), DataSetState::Insert);
            messages.texts.clear();
            // A disabled Print is a refusal too; the hot key reaches the same click.
            v->btnPrint->Click();
            v->btnPrint->HotKeyDown();
            EXPECT_TRUE(printed.isEmpty()) << printed.size();
            if (v->btnPrint->isEnabled()) {
                const QString said = arabic ? QStringLiteral("لم يحفظ السند بعد: احفظه أولاً ثم اطبعه.")
                                            : QStringLiteral("The voucher is not saved yet: save it first, then print it.");
                // The click and the hot key each have to give the message, hence the list of the
                // same text twice.
                EXPECT_EQ(messages.texts, QStringList(2, said));
            }
        }
    }
    // The language belongs to the whole application and not to a window, so it is set back to
    // English for what follows.
    SetApplicationLanguage(false);

    auto stored = Open<TVoucherCollect>(Calculated(1001), 1);
    stored->btnPrint->Click();
    EXPECT_EQ(printed, QList<int>{1});
    // An unsaved change makes the stored voucher differ from the window, so Print must add nothing
    // to the list until it is saved.
    Set(stored->db, "Remarks", "changed");
    stored->btnPrint->Click();
    EXPECT_EQ(printed, QList<int>{1});
    stored->db->cancel();

    TCashDeposit deposit(0);
    deposit.show();
    QCoreApplication::processEvents();
    Set(deposit.db, "Credits", Currency(25));
    messages.texts.clear();
    deposit.btnSave->Click();
    ASSERT_EQ(messages.texts, QStringList());
    deposit.btnPrint->Click();
    // Checked with ASSERT because the next lines read the second entry, which must exist.
    ASSERT_EQ(printed.size(), 2);
    EXPECT_EQ(printed[1], deposit.VoucherID);
    // Rules out that both sides are equal only because the deposit still had -1, the number of an
    // unsaved voucher.
    EXPECT_GT(printed[1], 0);
}

} // namespace Cash_test
