// The customer and cash ledgers through the client's proxies: postings, the
// shift of later months, the customer's balance, whole-or-nothing postings
// and rebuilds, and postings of many sessions at once.

#include "MoneyTestSupport.h"

#include "Errors.h"
#include "T11_Routines.h"

#include <QDir>
#include <QJsonDocument>
#include "RpcChannel.h"
#include "RpcNetworkThread.h"
#include "Server_Classes.h"
#include "Document_Postings.h"
#include "WireText.h"

#include <functional>
#include <thread>
#include <vector>

using MoneyTestSupport::MoneyTest;

class LedgersTest : public MoneyTest {
protected:
    void SetUp() override
    {
        MoneyTest::SetUp();
        AddCustomer(4);
        AddCustomer(5);
    }
};

struct CustPosting {
    int Date;
    Currency Debits;
    Currency Credits;
};

struct CustLedgerCase {
    const char* Name;
    std::vector<CustPosting> Postings;  // to customer 4, in this order
    const char* Ledger;
    const char* Balance;                // Customers' Debits/Credits
};

TEST_F(LedgersTest, CustomerPostingsKeepMonthsAndBalanceInStep)
{
    const CustLedgerCase cases[] = {
        {"the first posting opens its month with nothing brought forward",
         {{20150310, 100, 0}},
         "201503 S 0/0 T 100/0 E 100/0", "100/0"},
        {"a credit carried forward nets against a new month's debit",
         {{20150215, 0, 50}, {20150305, 80, 0}},
         "201502 S 0/0 T 0/50 E 0/50; 201503 S 0/50 T 80/0 E 30/0", "30/0"},
        {"posting into March shifts April and May and leaves their movements",
         {{20150410, 100, 0}, {20150520, 0, 30}, {20150301, 0, 150}},
         "201503 S 0/0 T 0/150 E 0/150; 201504 S 0/150 T 100/0 E 0/50; 201505 S 0/50 T 0/30 E 0/80", "0/80"},
        {"a movement that brings the balance to zero leaves 0 and 0",
         {{20150310, 100, 0}, {20150325, 0, 100}},
         "201503 S 0/0 T 100/100 E 0/0", "0/0"},
        {"a new month before every other starts from nothing and shifts them",
         {{20150610, 40, 0}, {20150110, 0, Currency::fromString(QStringLiteral("15.5"))}},
         "201501 S 0/0 T 0/15.5 E 0/15.5; 201506 S 0/15.5 T 40/0 E 24.5/0", "24.5/0"},
        {"a month with a later month's gap brings forward the latest earlier month",
         {{20141201, 70, 0}, {20150301, 0, 20}},
         "201412 S 0/0 T 70/0 E 70/0; 201503 S 70/0 T 0/20 E 50/0", "50/0"},
        {"amounts keep their four decimals",
         {{20150310, Currency::fromString(QStringLiteral("0.0001")), 0}, {20150310, Currency::fromString(QStringLiteral("1234567.8999")), 0}},
         "201503 S 0/0 T 1234567.9/0 E 1234567.9/0", "1234567.9/0"},
    };
    for (const CustLedgerCase& c : cases) {
        SCOPED_TRACE(c.Name);
        server->Execute(QStringLiteral("DELETE FROM Cust_ledger"));
        server->Execute(QStringLiteral("UPDATE Customers SET Debits = 0, Credits = 0"));
        for (const CustPosting& p : c.Postings)
            ASSERT_TRUE(admin->UpdateCustLedger(Currency(4), p.Date, p.Debits, p.Credits));
        EXPECT_EQ(Ledger(4), QLatin1String(c.Ledger));
        EXPECT_EQ(CustomerBalance(4), QLatin1String(c.Balance));
        // Only the customer whose Item_id was posted changes.
        EXPECT_EQ(Ledger(5), QString());
        EXPECT_EQ(CustomerBalance(5), QStringLiteral("0/0"));
    }
}

TEST_F(LedgersTest, APostingAndItsNegationRestoreEveryMonth)
{
    ASSERT_TRUE(admin->UpdateCustLedger(Currency(4), 20150210, 0, 60));
    ASSERT_TRUE(admin->UpdateCustLedger(Currency(4), 20150310, 25, 0));
    ASSERT_TRUE(admin->UpdateCustLedger(Currency(4), 20150505, 90, 10));
    ASSERT_TRUE(admin->UpdateCashLedger(20150310, 500, 0));
    ASSERT_TRUE(admin->UpdateCashLedger(20150620, 0, 120));
    const QString cust = Ledger(4), cash = CashLedger(), balance = CustomerBalance(4);

    ASSERT_TRUE(admin->UpdateCustLedger(Currency(4), 20150315, 100, 0));
    ASSERT_TRUE(admin->UpdateCashLedger(20150315, 0, 100));
    EXPECT_NE(Ledger(4), cust);
    EXPECT_NE(CashLedger(), cash);

    ASSERT_TRUE(admin->UpdateCustLedger(Currency(4), 20150315, -100, 0));
    ASSERT_TRUE(admin->UpdateCashLedger(20150315, 0, -100));
    EXPECT_EQ(Ledger(4), cust);
    EXPECT_EQ(CashLedger(), cash);
    EXPECT_EQ(CustomerBalance(4), balance);
}

TEST_F(LedgersTest, CashLedgerTakesMoneyInAsDebitAndOutAsCredit)
{
    ASSERT_TRUE(admin->UpdateCashLedger(20150401, 500, 0));
    EXPECT_EQ(admin->CashAmountAll(), Currency(500));
    // A payment out of the box lowers it.
    ASSERT_TRUE(admin->UpdateCashLedger(20150402, 0, 200));
    EXPECT_EQ(CashLedger(), QStringLiteral("201504 S 0/0 T 500/200 E 300/0"));
    EXPECT_EQ(admin->CashAmountAll(), Currency(300));
    ASSERT_TRUE(admin->UpdateCashLedger(20150501, 0, 450));
    EXPECT_EQ(CashLedger(), QStringLiteral("201504 S 0/0 T 500/200 E 300/0; 201505 S 300/0 T 0/450 E 0/150"));
    EXPECT_EQ(admin->CashAmountAll(), Currency(-150));
    // The cash ledger has no customer.
    EXPECT_EQ(CustomerBalance(4), QStringLiteral("0/0"));
}

TEST_F(LedgersTest, CashAmountAllOfAnEmptyLedgerIsZero)
{
    EXPECT_EQ(admin->CashAmountAll(), Currency());
}

TEST_F(LedgersTest, ArgumentsThatNameNoCustomerOrDateAreRefusedAndChangeNothing)
{
    ASSERT_TRUE(admin->UpdateCustLedger(Currency(4), 20150310, 10, 0));
    const QString before = Ledger(4);
    EXPECT_THROW(admin->UpdateCustLedger(Currency::fromString(QStringLiteral("4.5")), 20150310, 10, 0), EConvertError);
    EXPECT_THROW(admin->UpdateCustLedger(Currency(40000), 20150310, 10, 0), EConvertError);
    for (int date : {0, 20151310, 2015031, -20150310}) {
        SCOPED_TRACE(date);
        EXPECT_THROW(admin->UpdateCustLedger(Currency(4), date, 10, 0), EConvertError);
        EXPECT_THROW(admin->UpdateCashLedger(date, 10, 0), EConvertError);
    }
    EXPECT_EQ(Ledger(4), before);
    EXPECT_EQ(CashLedger(), QString());
    // A Hijri date is filed under the Gregorian month of its day (15 Jumada
    // I 1436 is 6 March 2015), among the other documents of that month.
    EXPECT_TRUE(admin->UpdateCashLedger(14360515, 10, 0));
    EXPECT_EQ(CashLedger(), QStringLiteral("201503 S 0/0 T 10/0 E 10/0"));
}

// A failure anywhere in a posting (the month row, a later month, the
// customer's balance) leaves every table as it was and answers False with
// the reason.
TEST_F(LedgersTest, AFailedPostingLeavesEveryTableAsItWas)
{
    ASSERT_TRUE(admin->UpdateCustLedger(Currency(4), 20150410, 100, 0));
    ASSERT_TRUE(admin->UpdateCustLedger(Currency(4), 20150510, 0, 30));
    ASSERT_TRUE(admin->UpdateCashLedger(20150410, 100, 0));
    ASSERT_TRUE(admin->UpdateCashLedger(20150510, 0, 30));
    const QString cust = Ledger(4), cash = CashLedger(), balance = CustomerBalance(4);

    struct Failure {
        const char* Name;
        const char* Event;
        const char* When;
    };
    const Failure failures[] = {
        {"a later month of the customer", "UPDATE ON Cust_ledger", "NEW.Month_id = 5"},
        {"the customer's balance", "UPDATE ON Customers", "1"},
        {"a new month row", "INSERT ON Cust_ledger", "1"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.Name);
        FailWrites(QStringLiteral("fail_here"), QLatin1String(f.Event), QLatin1String(f.When));
        EXPECT_FALSE(admin->UpdateCustLedger(Currency(4), 20150301, 50, 0));
        EXPECT_TRUE(admin->ErrorMessage().startsWith(QStringLiteral("UpdateCustLedger: ")));
        EXPECT_TRUE(admin->ErrorMessage().contains(QStringLiteral("injected failure")));
        server->Execute(QStringLiteral("DROP TRIGGER fail_here"));
        EXPECT_EQ(Ledger(4), cust);
        EXPECT_EQ(CustomerBalance(4), balance);
    }

    FailWrites(QStringLiteral("fail_here"), QStringLiteral("UPDATE ON Cash_ledger"), QStringLiteral("NEW.Month_id = 5"));
    EXPECT_FALSE(admin->UpdateCashLedger(20150420, 0, 20));
    EXPECT_TRUE(admin->ErrorMessage().startsWith(QStringLiteral("UpdateCashLedger: ")));
    EXPECT_EQ(CashLedger(), cash);
    EXPECT_TRUE(LogText().contains(QStringLiteral("UpdateCashLedger: ")));
    server->Execute(QStringLiteral("DROP TRIGGER fail_here"));

    // And the next posting works.
    EXPECT_TRUE(admin->UpdateCashLedger(20150420, 0, 20));
    EXPECT_EQ(CashLedger(), QStringLiteral("201504 S 0/0 T 100/20 E 80/0; 201505 S 80/0 T 0/30 E 50/0"));
}

// Amounts that do not fit: refused on the wire when an argument is beyond the
// business's range; a sum that would not fit fails the posting and writes nothing.
TEST_F(LedgersTest, AmountsThatDoNotFitAreRefusedAndChangeNothing)
{
    const Currency huge = Currency::fromString(QStringLiteral("922337203685477"));
    const struct {
        const char* name;
        std::function<bool()> post;
    } refused[] = {
        {"cash debit", [&] { return admin->UpdateCashLedger(20260115, huge, 0); }},
        {"cash credit", [&] { return admin->UpdateCashLedger(20260115, 0, -huge); }},
        {"customer debit", [&] { return admin->UpdateCustLedger(Currency(4), 20260115, huge, 0); }},
        {"customer number", [&] { return admin->UpdateCustLedger(huge, 20260115, 1, 0); }},
    };
    for (const auto& r : refused) {
        try {
            EXPECT_FALSE(r.post()) << r.name;
        } catch (const Exception& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("out of the range of an amount"))) << r.name << ": " << e.what();
        }
    }
    EXPECT_EQ(CashLedger(), QString());
    EXPECT_EQ(Ledger(4), QString());

    // A month already near the limit: the next posting would overflow its sums.
    server->Execute(QStringLiteral("INSERT INTO Cash_ledger (Year_id, Month_id, Start_debits, Start_credits, Trans_debits, "
                                   "Trans_credits, End_debits, End_credits) VALUES (2026, 1, 0, 0, ?1, 0, ?1, 0)"),
                    {922337203685000.0});
    const QString before = CashLedger();
    EXPECT_FALSE(admin->UpdateCashLedger(20260115, Currency(1000), 0));
    EXPECT_TRUE(admin->ErrorMessage().contains(QStringLiteral("too large"))) << admin->ErrorMessage().toStdString();
    EXPECT_EQ(CashLedger(), before);
    EXPECT_TRUE(admin->UpdateCashLedger(20260115, 0, Currency(1000)));
}

TEST_F(LedgersTest, ALogThatCannotBeWrittenDoesNotStopThePostings)
{
    struct Restore {
        QString saved = LogFileName;
        ~Restore() { LogFileName = saved; }
    } restore;
    // A folder in the log's place: no line can be written, whoever runs the test.
    LogFileName = QDir::tempPath();
    EXPECT_TRUE(admin->UpdateCashLedger(20150311, 0, 7));
    EXPECT_TRUE(admin->UpdateCustLedger(Currency(4), 20150310, 12, 0));
    EXPECT_EQ(CashLedger(), QStringLiteral("201503 S 0/0 T 0/7 E 0/7"));
    EXPECT_EQ(CustomerBalance(4), QStringLiteral("12/0"));
}

TEST_F(LedgersTest, EveryPostingWritesItsTraceLine)
{
    ASSERT_TRUE(admin->UpdateCustLedger(Currency(4), 20150310, Currency::fromString(QStringLiteral("12.5")), 0));
    ASSERT_TRUE(admin->UpdateCashLedger(20150311, 0, 7));
    const QString today = QStringLiteral("07-03-2024");  // the test server's clock
    EXPECT_TRUE(LogText().contains(QStringLiteral("DoUpdateCustLedger (4, 10-03-2015, 12.5, 0):") + today));
    EXPECT_TRUE(LogText().contains(QStringLiteral("DoUpdateCashLedger (11-03-2015, 0, 7):") + today));
}

TEST_F(LedgersTest, RecalcCashLedgerRebuildsFromTheCashVouchers)
{
    ASSERT_TRUE(admin->UpdateCashLedger(20140101, 999, 0));  // stale: no voucher behind it
    const Voucher vouchers[] = {
        {0, 1, 20150305, 0, 300},                      // collected: the box's debit
        {1, 1, 20150310, 120, 0},                      // paid out: the box's credit
        {3, 1, 20150402, 0, 50},                       // deposit
        {4, 1, 20150403, 20, 0},                       // draw
        {5, 1, 20150404, 0, 7},                        // insurance: no window posts it, no deletion takes it back
        {2, 1, 20150305, 0, 1000},                     // leveling: never cash
        {0, 2, 20150305, 0, 2000, AdminUserId, 1},     // cheque
        {0, 3, 20150305, 0, 4000, AdminUserId, 2},     // card
        {1, 2, 20150305, 8000, 0, AdminUserId, 0, 0, true},  // deleted
    };
    for (const Voucher& v : vouchers)
        AddVoucher(v);
    admin->RecalcCashLedger();
    EXPECT_EQ(CashLedger(), QStringLiteral("201503 S 0/0 T 300/120 E 180/0; 201504 S 180/0 T 50/20 E 210/0"));
}

// A document whose date names no day was never posted (a posting refuses
// such a day): the rebuild leaves it out and names it. A rebuild that cannot
// read its sources keeps the ledger as it was.
TEST_F(LedgersTest, ARebuildNamesDocumentsNeverPostedAndKeepsTheLedgerWhenItCannotReadItsSources)
{
    ASSERT_TRUE(admin->UpdateCashLedger(20150301, 100, 0));
    ASSERT_TRUE(admin->UpdateCustLedger(Currency(4), 20150301, 100, 0));

    server->Execute(QStringLiteral("INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Rate, "
                                   "Freq) VALUES (1, 20150230, 0, 4, 10, 1), (2, 2015031, 0, 4, 10, 1), "
                                   "(3, 20150310, 0, 4, 10, 2)"));
    admin->RecalcCustLedger();
    EXPECT_EQ(admin->ErrorMessage(), QStringLiteral("RecalcCustLedger: not posted, their dates name no day: "
                                                    "Contract 2 (2015031)"));
    EXPECT_EQ(Ledger(4), QStringLiteral("201502 S 0/0 T 10/0 E 10/0; 201503 S 10/0 T 20/0 E 30/0"));
    EXPECT_EQ(CustomerBalance(4), QStringLiteral("30/0"));

    AddVoucher({0, 1, 20150305, 0, 300});
    server->Execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Credits) VALUES (0, 2, 10)"));
    admin->RecalcCashLedger();
    EXPECT_EQ(admin->ErrorMessage(), QStringLiteral("RecalcCashLedger: not posted, their dates name no day: Voucher 0/2 (0)"));
    const QString cash = CashLedger();
    EXPECT_EQ(cash, QStringLiteral("201503 S 0/0 T 300/0 E 300/0"));

    server->Execute(QStringLiteral("ALTER TABLE Vouchers RENAME TO Vouchers_gone"));
    EXPECT_THROW(admin->RecalcCashLedger(), EDatabaseError);
    EXPECT_EQ(CashLedger(), cash);
}

TEST_F(LedgersTest, RecalcCustLedgerRebuildsFromContractsDamagesCheckInsAndVouchers)
{
    // Customer 4: a rent of 150.25 × 2 with a driver at 10, 10 % off: 279.45;
    // a damage of 100 × 1.5; returned 27 hours late (a day at 300, three hours
    // at 25), 400 km for 300 allowed at 0.5, a special charge of 20 less 5:
    // 440 on the return date.
    server->Execute(QStringLiteral(
        "INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Rate, Freq, Driver_Cost, "
        "is_Percent_Disc, Discount, Estimated_Date_In, Estimated_Time_In, Date_In, Time_In, Km_Out, Allowed_KM, "
        "Km_In, Extra_Km_cost, Fuel_out, Fuel_In, Fuel_Cost, Extra_day_cost, Extra_time_cost, Special_Cost, "
        "Special_disc, Check_in, Deleted) VALUES "
        "(1, 20150302, 0, 4, 150.25, 2, 10, 1, 10, 20150409, 1000, 20150410, 1300, 1000, 300, 1400, 0.5, 4, 4, 9, "
        "300, 25, 20, 5, 1, 0), "
        // Customer 5: a tour of two legs less 5.5; a contract flagged deleted counts nothing.
        "(2, 20150303, 1, 5, 999, 9, 0, 0, 5.5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), "
        "(3, 20150304, 0, 5, 80, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1)"));
    server->Execute(QStringLiteral("INSERT INTO Contracts_b (Contract_id, Row_id, From_Place, To_Place, Cost) "
                                   "VALUES (2, 1, 1, 2, 100), (2, 2, 2, 1, 55.5)"));
    server->Execute(QStringLiteral("INSERT INTO Damages (Contract_id, Damage_id, Vehicle_id, Cost, Qty) VALUES (1, 1, 1, 100, 1.5)"));
    AddVoucher({0, 1, 20150305, 0, 200, AdminUserId, 1, 4});
    AddVoucher({1, 1, 20150412, 30, 0, AdminUserId, 0, 4});
    AddVoucher({2, 1, 20150415, 0, 40, AdminUserId, 0, 4});
    AddVoucher({0, 2, 20150301, 0, 999, AdminUserId, 0, 4, true});  // deleted
    AddVoucher({3, 1, 20150301, 0, 500, AdminUserId, 0, 0});         // a deposit: the cash box's only
    ASSERT_TRUE(admin->UpdateCustLedger(Currency(4), 20140101, 1, 0));  // stale
    server->Execute(QStringLiteral("UPDATE Customers SET Debits = 55 WHERE Item_id = 5"));

    admin->RecalcCustLedger();
    EXPECT_EQ(Ledger(4), QStringLiteral("201503 S 0/0 T 429.45/200 E 229.45/0; 201504 S 229.45/0 T 470/40 E 659.45/0"));
    EXPECT_EQ(CustomerBalance(4), QStringLiteral("659.45/0"));
    EXPECT_EQ(Ledger(5), QStringLiteral("201503 S 0/0 T 150/0 E 150/0"));
    EXPECT_EQ(CustomerBalance(5), QStringLiteral("150/0"));
}

// Eight workstations post to the same customer and the cash box at once, each
// over its own TCP connection (its own session): no posting is lost and every
// month brings forward exactly what the month before carried.
TEST_F(LedgersTest, PostingsOfManySessionsAtOnceAllCount)
{
    RpcNetworkThread::Options options;
    options.http = false;
    RpcNetworkThread net(server->container.Server(), options);

    constexpr int Clients = 8;
    constexpr int PostingsEach = 25;
    const int months[] = {20150105, 20150210, 20150315, 20150420};
    std::vector<std::thread> threads;
    std::vector<QString> failures(Clients);
    for (int client = 0; client < Clients; ++client) {
        threads.emplace_back([&, client] {
            try {
                RpcConnectionParams p;
                p.hostName = QStringLiteral("127.0.0.1");
                p.port = net.tcpPort();
                auto channel = RpcChannel::create(p);
                TUserSecurityClient security(*channel);
                TMethodAdminClient admin(*channel);
                if (!security.Login_User(WireText::encodeUrlLP(AdminUser), WireText::encodeUrlLP(AdminPassword)))
                    throw Exception(QStringLiteral("login refused"));
                for (int i = 0; i < PostingsEach; ++i) {
                    const int date = months[(client + i) % 4];
                    // Client k posts k + 1 each time, a credit every third time.
                    const Currency amount = Currency(client + 1);
                    const bool credit = i % 3 == 0;
                    if (!admin.UpdateCustLedger(Currency(4), date, credit ? Currency() : amount, credit ? amount : Currency())
                        || !admin.UpdateCashLedger(date, credit ? amount : Currency(), credit ? Currency() : amount))
                        throw Exception(QStringLiteral("posting refused: ") + admin.ErrorMessage());
                }
            } catch (const std::exception& e) {
                failures[client] = QString::fromUtf8(e.what());
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int client = 0; client < Clients; ++client)
        EXPECT_EQ(failures[client], QString()) << "client " << client;

    // What every month should hold, from the same rule.
    Currency expectedDebits[4], expectedCredits[4];
    for (int client = 0; client < Clients; ++client)
        for (int i = 0; i < PostingsEach; ++i) {
            const int m = (client + i) % 4;
            (i % 3 == 0 ? expectedCredits[m] : expectedDebits[m]) += Currency(client + 1);
        }
    const SqlResult rows = Query(QStringLiteral(
        "SELECT Start_debits, Start_credits, Trans_debits, Trans_credits, End_debits, End_credits FROM Cust_ledger "
        "WHERE Cust_id = 4 ORDER BY Year_id, Month_id"));
    ASSERT_EQ(rows.rows.size(), 4);
    Currency carried;
    for (int m = 0; m < 4; ++m) {
        SCOPED_TRACE(m);
        const QVariantList& r = rows.rows[m];
        auto money = [](const QVariant& v) { return Currency::fromDouble(v.toDouble()); };
        EXPECT_EQ(money(r[0]) - money(r[1]), carried);
        EXPECT_EQ(money(r[2]), expectedDebits[m]);
        EXPECT_EQ(money(r[3]), expectedCredits[m]);
        carried += expectedDebits[m] - expectedCredits[m];
        EXPECT_EQ(money(r[4]) - money(r[5]), carried);
    }
    const Currency total = carried;
    const QString balance = total >= Currency() ? total.toString() + QStringLiteral("/0") : QStringLiteral("0/") + (-total).toString();
    EXPECT_EQ(CustomerBalance(4), balance);
    // The cash box took the same amounts on the opposite sides.
    EXPECT_EQ(admin->CashAmountAll(), -total);
}

// A save's change of what a document posts is taken from its rows as the
// server writes them, whether or not the save carries the steps an earlier
// workstation sent around them (which must be steps of a batch, and post
// nothing more); a save whose rows change nothing the document posts posts
// nothing.
TEST_F(LedgersTest, ASavesRowsPostTheirChangeWithOrWithoutAnEarlierWorkstationsSteps)
{
    server->Execute(QStringLiteral(
        "INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Rate, Freq, Deleted) "
        "VALUES (7, 20150302, 0, 4, 100, 3, 0)"));
    EXPECT_EQ(Ledger(4), QStringLiteral("201503 S 0/0 T 300/0 E 300/0"));
    const auto batch = [&](const QJsonArray& steps) { return Batch(*channel, steps); };
    const auto step = &Step;
    const auto exec = &ExecStep;
    const QJsonObject hold = step(TMethodAdminClient::HoldContractPostingsCall(7));
    const QJsonObject post = step(TMethodAdminClient::PostContractChangeCall(7));

    // Outside a batch the earlier steps are refused, as they always were.
    const RpcCall alone = TMethodAdminClient::HoldContractPostingsCall(7);
    EXPECT_THROW(channel->call(alone.method, alone.args), Exception);
    // Moved to customer 5 by its row alone: nothing left on 4.
    EXPECT_EQ(batch({exec(QStringLiteral("UPDATE Contracts_a SET Cust_id = 5 WHERE Contract_id = 7")), post})
                  .value(QLatin1String("failed")).toInt(), -1);
    EXPECT_EQ(Ledger(4), QStringLiteral("201503 S 0/0 T 0/0 E 0/0"));
    EXPECT_EQ(Ledger(5), QStringLiteral("201503 S 0/0 T 300/0 E 300/0"));
    // A damage of 33.3333 × 1.5 added, held and posted as before: exactly once.
    EXPECT_EQ(batch({hold, exec(QStringLiteral("INSERT INTO Damages (Contract_id, Damage_id, Vehicle_id, Cost, Qty) "
                                               "VALUES (7, 1, 1, 33.3333, 1.5)")),
                     post})
                  .value(QLatin1String("failed")).toInt(), -1);
    EXPECT_EQ(Ledger(5), QStringLiteral("201503 S 0/0 T 350/0 E 350/0"));
    // A change the postings do not see posts nothing; a deletion takes it all back.
    EXPECT_EQ(batch({hold, exec(QStringLiteral("UPDATE Contracts_a SET Remarks = 'x' WHERE Contract_id = 7")), post})
                  .value(QLatin1String("failed")).toInt(), -1);
    EXPECT_EQ(Ledger(5), QStringLiteral("201503 S 0/0 T 350/0 E 350/0"));
    EXPECT_EQ(batch({exec(QStringLiteral("DELETE FROM Damages WHERE Contract_id = 7; "
                                         "DELETE FROM Contracts_a WHERE Contract_id = 7"))})
                  .value(QLatin1String("failed")).toInt(), -1);
    EXPECT_EQ(Ledger(5), QStringLiteral("201503 S 0/0 T 0/0 E 0/0"));

    // A voucher: its customer's and its cash box's change.
    AddVoucher({0, 9, 20150305, 0, 200, AdminUserId, 0, 4});
    EXPECT_EQ(Ledger(4), QStringLiteral("201503 S 0/0 T 0/200 E 0/200"));
    EXPECT_EQ(batch({step(TMethodAdminClient::HoldVoucherPostingsCall(0, 9)),
                     exec(QStringLiteral("UPDATE Vouchers SET Credits = 250, Pay_method = 1 WHERE Voucher_type = 0 "
                                         "AND Voucher_id = 9")),
                     step(TMethodAdminClient::PostVoucherChangeCall(0, 9)),
                     step(TMethodAdminClient::PostVoucherCashChangeCall(0, 9))})
                  .value(QLatin1String("failed")).toInt(), -1);
    EXPECT_EQ(Ledger(4), QStringLiteral("201503 S 0/0 T 0/250 E 0/250"));
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT Trans_debits FROM Cash_ledger WHERE Year_id = 2015 AND Month_id = 3"))
                  .toDouble(), 0.0);
}

// A save that fails leaves nothing behind, its postings included; another
// workstation's save of the document then posts its change, and a later
// batch of the first session with the posting steps alone posts nothing: the
// ledgers keep what the stored documents post.
TEST_F(LedgersTest, AFailedSaveLeavesNothingAndALonePostingStepPostsNothing)
{
    server->Execute(QStringLiteral(
        "INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Rate, Freq, Deleted) "
        "VALUES (7, 20150302, 0, 4, 100, 3, 0)"));
    AddVoucher({0, 9, 20150305, 0, 200, AdminUserId, 0, 4});
    const auto step = &Step;
    const auto exec = &ExecStep;
    const auto batch = &Batch;
    const QJsonObject failing = exec(QStringLiteral("INSERT INTO NoSuchTable VALUES (1)"));
    auto other = server->NewChannel();
    ASSERT_TRUE(TUserSecurityClient(*other).Login_User(WireText::encodeUrlLP(AdminUser), WireText::encodeUrlLP(AdminPassword)));

    const struct {
        const char* name;
        QJsonArray hold;
        QString change;
        QJsonArray post;
        int cust;
        const char* ledger;  // the customer's, as the stored document posts it after the other's save
    } cases[] = {
        {"a contract", {step(TMethodAdminClient::HoldContractPostingsCall(7))},
         QStringLiteral("UPDATE Contracts_a SET Rate = 200 WHERE Contract_id = 7"),
         {step(TMethodAdminClient::PostContractChangeCall(7))}, 4,
         "201503 S 0/0 T 600/200 E 400/0"},
        {"a voucher", {step(TMethodAdminClient::HoldVoucherPostingsCall(0, 9))},
         QStringLiteral("UPDATE Vouchers SET Credits = 250 WHERE Voucher_type = 0 AND Voucher_id = 9"),
         {step(TMethodAdminClient::PostVoucherChangeCall(0, 9)), step(TMethodAdminClient::PostVoucherCashChangeCall(0, 9))}, 4,
         "201503 S 0/0 T 600/250 E 350/0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first session's save writes and posts, then fails: nothing stays.
        const QString before = Ledger(c.cust) + u'|' + CashLedger();
        QJsonArray failed = c.hold;
        failed << exec(c.change) << failing;
        EXPECT_EQ(batch(*channel, failed).value(QLatin1String("failed")).toInt(), failed.size() - 1);
        EXPECT_EQ(Ledger(c.cust) + u'|' + CashLedger(), before);
        // Another workstation saves the document.
        QJsonArray saved = c.hold;
        saved << exec(c.change);
        for (const QJsonValue& s : c.post)
            saved << s;
        EXPECT_EQ(batch(*other, saved).value(QLatin1String("failed")).toInt(), -1);
        const QString ledger = Ledger(c.cust);
        const QString cash = CashLedger();
        EXPECT_EQ(ledger, QLatin1String(c.ledger));
        // The first session sends the posting steps alone: nothing more is posted.
        for (const QJsonValue& s : c.post) {
            const QJsonObject r = batch(*channel, QJsonArray{s});
            EXPECT_EQ(r.value(QLatin1String("failed")).toInt(), -1) << QJsonDocument(r).toJson().constData();
        }
        EXPECT_EQ(Ledger(c.cust), ledger);
        EXPECT_EQ(CashLedger(), cash);
    }
}
