// The ledgers follow their documents, against the real NorvantaSvr over TCP:
// what a clerk holding exactly the money windows' rights saves, what the
// administrator's statements change, and what an earlier version left in the
// database file. Each case names what it saves and what the ledgers, the
// cash box and the contracts' figures must say afterwards.
//
// A save in a window's shape of an earlier workstation holds what the
// document posts, writes the row and posts the change (the steps the server
// no longer needs, which still answer as they did); it must save once.
#include "ClerksServerTestSupport.h"
#include "ServerProcess.h"

#include "Server_Classes.h"
#include "SqliteConnection.h"
#include "T11_Dates.h"
#include "Table_Rights.h"
#include "WireText.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace Ledgers_Follow_Wire_test {

using ClerksServerTestSupport::ScreenRowsOf;

const QString Password = QStringLiteral("Ledgers-Wire-1");
constexpr int MoneyId = 21;  // holds the money windows' rights
constexpr int FleetId = 22;  // holds the contract windows' rights

QString LP(const QString& t) { return WireText::encodeLP(t); }
QString U(const QString& t) { return WireText::encodeUrlLP(t); }
QJsonObject StepOf(const RpcCall& c) { return {{QStringLiteral("call"), c.method}, {QStringLiteral("args"), c.args}}; }
QJsonObject ExecStep(const QString& sql) { return StepOf(TMethodAdminClient::ExecCall(U(sql))); }


const QString MoneyRights = QStringLiteral(
    "Voucher_Collect:Open,Add,Edit,Delete Voucher_Outlay:Open,Add,Edit,Delete Voucher_Adjust:Open,Add,Edit,Delete "
    "Cash_Deposit:Open,Add,Edit,Delete Cash_Draw:Open,Add,Edit,Delete GrVouchers_List:Open,Add");
const QString FleetRights = QStringLiteral(
    "Contract_Edit:Open,Add,Edit,Delete Check_IN:Open Vehicle_Failures:Open,Add,Edit,Delete Contracts_List:Open,Delete");

class LedgersFollow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        clerks.Start(Password, {{MoneyId, "Money"}, {FleetId, "Fleet"}});
        if (::testing::Test::HasFatalFailure())
            return;
        TUserSecurityClient sec(*clerks.admin);
        ASSERT_TRUE(sec.UpdateAccountInfo(MoneyId, U(ClerksServerTestSupport::AccountIdentity(MoneyId, QStringLiteral("Money"), 0)),
                                          U(ScreenRowsOf(MoneyRights))));
        ASSERT_TRUE(sec.UpdateAccountInfo(FleetId, U(ClerksServerTestSupport::AccountIdentity(FleetId, QStringLiteral("Fleet"), 0)),
                                          U(ScreenRowsOf(FleetRights))));
        money = clerks.Connect(QStringLiteral("Money"), Password);
        fleet = clerks.Connect(QStringLiteral("Fleet"), Password);
        ASSERT_TRUE(money && fleet);
    }
    static void TearDownTestSuite()
    {
        money.reset();
        fleet.reset();
        clerks.Stop(8000);
    }
    void SetUp() override
    {
        ASSERT_TRUE(clerks.server);
        clerks.server->Drain();
        // Every case begins on no documents and empty ledgers, with three customers.
        AdminExec(QStringLiteral("DELETE FROM Vouchers; DELETE FROM GrVouchers; DELETE FROM Damages; DELETE FROM Contracts_b; "
                                 "DELETE FROM Contracts_a; DELETE FROM Cust_ledger; DELETE FROM Cash_ledger; "
                                 "DELETE FROM Customers"));
        for (int c = 1; c <= 3; ++c)
            AdminExec(QStringLiteral("INSERT INTO Customers (Item_id, Name_a, Name_e, ID_type, ID_number) "
                                     "VALUES (%1, 'ع', 'Customer %1', 1, 'C-%1')")
                          .arg(c));
    }

    static TMethodAdminClient Admin() { return TMethodAdminClient(*clerks.admin); }
    static void AdminExec(const QString& sql)
    {
        TMethodAdminClient a = Admin();
        ASSERT_TRUE(a.Exec(U(sql))) << sql.toStdString() << ": " << a.ErrorMessage().toStdString();
    }
    // A statement of a login: True, or its refusal's text.
    static QString Run(RpcChannel& c, const QString& sql)
    {
        TMethodAdminClient m(c);
        try {
            return m.Exec(U(sql)) ? QString() : m.ErrorMessage();
        } catch (const Exception& e) {
            return e.message();
        }
    }
    static QJsonObject Batch(RpcChannel& c, const QJsonArray& steps)
    {
        return c.call(QStringLiteral("AppServer.RunAtomic"), {QJsonValue(steps)}).resultValue().toObject();
    }
    static int Failed(const QJsonObject& reply) { return reply.value(QLatin1String("failed")).toInt(); }
    static QString Why(const QJsonObject& reply)
    {
        return reply.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
    }

    // A query's rows as text (cells '/', rows '; '), read by the administrator.
    static QString Rows(const QString& table, const QString& cells, const QString& criteria = QStringLiteral("1 = 1"))
    {
        return Admin().DLookup(LP(QStringLiteral("(SELECT * FROM %1 WHERE %2 ORDER BY 1, 2, 3)").arg(table, criteria)),
                               LP(QStringLiteral("ifnull(group_concat(%1, '; '), '')").arg(cells)), U(QStringLiteral("1 = 1")));
    }
    static QString Amount(const char* column) { return QStringLiteral("printf('%.2f', ifnull(%1, 0))").arg(QLatin1String(column)); }
    // A customer's ledger (cust 0: the cash box's), its months with
    // movements ("202612 S 0.00/0.00 T 300.00/0.00 E 300.00/0.00"; a month
    // whose movements came back to nothing carries the balance over, as a
    // month without a row does).
    static QString Ledger(int cust)
    {
        const QString cells = QStringLiteral("(Year_id * 100 + Month_id) || ' S ' || %1 || '/' || %2 || ' T ' || %3 || '/' || %4 "
                                             "|| ' E ' || %5 || '/' || %6")
                                  .arg(Amount("Start_debits"), Amount("Start_credits"), Amount("Trans_debits"),
                                       Amount("Trans_credits"), Amount("End_debits"), Amount("End_credits"));
        const QString moved = QStringLiteral("(Trans_debits <> 0 OR Trans_credits <> 0)");
        return cust == 0 ? Rows(QStringLiteral("Cash_ledger"), cells, moved)
                         : Rows(QStringLiteral("Cust_ledger"), cells, QStringLiteral("Cust_id = %1 AND ").arg(cust) + moved);
    }
    static QString Balance(int cust)
    {
        return Rows(QStringLiteral("Customers"), Amount("Debits") + QStringLiteral(" || '/' || ") + Amount("Credits"),
                    QStringLiteral("Item_id = %1").arg(cust));
    }
    // "TotalCost/Credits/Dues" of a contract.
    static QString Figures(int contract)
    {
        return Rows(QStringLiteral("Contracts_a"),
                    Amount("TotalCost") + QStringLiteral(" || '/' || ") + Amount("Credits") + QStringLiteral(" || '/' || ")
                        + Amount("Dues"),
                    QStringLiteral("Contract_id = %1").arg(contract));
    }
    // Everything a ledger is posted from and everything posted: a refused
    // save or statement leaves all of it as it was.
    static QString Everything()
    {
        return QStringList{Rows(QStringLiteral("Vouchers"), QStringLiteral("Voucher_type || '/' || Voucher_id || '/' || "
                                                                           "Voucher_date || '/' || ifnull(Cust_id, '-') || '/' || "
                                                                           "ifnull(Contract_id, '-') || '/' || Debits || '/' || "
                                                                           "Credits || '/' || Deleted")),
                           Rows(QStringLiteral("Contracts_a"), QStringLiteral("Contract_id || '/' || Cust_id || '/' || Rate || '/' "
                                                                              "|| TotalCost || '/' || Credits || '/' || Dues")),
                           Rows(QStringLiteral("Cust_ledger"), QStringLiteral("Cust_id || '/' || Year_id || '/' || Month_id || "
                                                                              "'/' || Trans_debits || '/' || Trans_credits")),
                           Rows(QStringLiteral("Cash_ledger"), QStringLiteral("Year_id || '/' || Month_id || '/' || "
                                                                              "Trans_debits || '/' || Trans_credits")),
                           Rows(QStringLiteral("Customers"), QStringLiteral("Item_id || '/' || Debits || '/' || Credits"))}
            .join(u'\n');
    }
    // The stored ledgers are their rebuild: rebuilt by the server, no month
    // with movements and no balance moves.
    static QString Ledgers()
    {
        QStringList out{Ledger(0)};
        for (int c = 1; c <= 3; ++c)
            out << Ledger(c) + QStringLiteral(" balance ") + Balance(c);
        return out.join(u'\n');
    }
    static void ExpectTheLedgersAreTheirRebuild(const std::string& when)
    {
        const QString before = Ledgers();
        TMethodAdminClient a = Admin();
        a.RecalcCustLedger();
        a.RecalcCashLedger();
        EXPECT_EQ(Ledgers().toStdString(), before.toStdString()) << when;
    }

    // A voucher as an earlier workstation's window saved it: the cash check,
    // the hold, the row, the posts.
    static QJsonArray VoucherSave(int type, int id, int date, int cust, int contract, const char* debits,
                                  const char* credits, int user, int pay = 0)
    {
        QJsonArray steps;
        const VoucherTypes_Amount amount = {type, debits, credits};
        if (pay == 0 && amount.movesCash())
            steps << StepOf(TMethodAdminClient::ValidateCashLedgerCall(user, date, amount.value(), 0, Currency(), type, true));
        steps << StepOf(TMethodAdminClient::HoldVoucherPostingsCall(type, id))
              << ExecStep(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Contract_id, "
                                         "Debits, Credits, Pay_method, User_id, Deleted) VALUES (%1, %2, %3, %4, %5, %6, %7, "
                                         "%8, %9, 0)")
                              .arg(type).arg(id).arg(date).arg(cust)
                              .arg(contract > 0 ? QString::number(contract) : QStringLiteral("NULL"))
                              .arg(QLatin1String(debits), QLatin1String(credits)).arg(pay).arg(user))
              << StepOf(TMethodAdminClient::PostVoucherChangeCall(type, id))
              << StepOf(TMethodAdminClient::PostVoucherCashChangeCall(type, id));
        return steps;
    }
    // The amount of a voucher as the cash check takes it.
    struct VoucherTypes_Amount {
        int type;
        const char* debits;
        const char* credits;
        bool movesCash() const { return type == 0 || type == 1 || type == 3 || type == 4; }
        Currency value() const
        {
            return Currency::fromString(QLatin1String(type == 1 || type == 4 ? debits : credits));
        }
    };

    static void AddContract(int id, int date, int cust, const char* rate, int freq = 1)
    {
        AdminExec(QStringLiteral("INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Rate, Freq, "
                                 "Vehicle_id, Deleted) VALUES (%1, %2, 0, %3, %4, %5, 1, 0)")
                      .arg(id).arg(date).arg(cust).arg(QLatin1String(rate)).arg(freq));
    }

    static inline ClerksServerTestSupport::ClerksServer clerks;
    static inline std::unique_ptr<RpcChannel> money, fleet;
};

// The cash box is checked by days: a voucher dated in the Hijri calendar
// counts on the Gregorian day it names, before or after the Gregorian-dated
// ones, in the check of a save and in what the cash amounts answer.
TEST_F(LedgersFollow, TheCashBoxIsCheckedByDaysWhicheverCalendarDatedTheVoucher)
{
    ASSERT_EQ(ConvertCalendar(14480807), 20270115);
    ASSERT_EQ(ConvertCalendar(14480706), 20261215);
    const struct {
        const char* name;
        int user;
        int depositDate;
        const char* deposit;
        int drawDate;
        const char* draw;
        bool drawSaved;
    } cases[] = {
        // The box holds nothing until 15 January: a draw on 1 December would take it below zero.
        {"a Hijri-dated deposit of 15 January, a draw of 1 December", 31, 14480807, "100", 20261201, "100", false},
        // 1,000 since 1 November: a draw of 15 December dated in the Hijri calendar leaves 900.
        {"a deposit of 1 November, a Hijri-dated draw of 15 December", 32, 20261101, "1000", 14480706, "100", true},
        {"both Gregorian, the draw before the deposit", 33, 20270115, "100", 20261201, "100", false},
        {"both Gregorian, the draw after the deposit", 34, 20261101, "1000", 20261215, "100", true},
    };
    int id = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject deposit = Batch(*money, VoucherSave(3, ++id, c.depositDate, 0, 0, "0", c.deposit, c.user));
        ASSERT_EQ(Failed(deposit), -1) << QJsonDocument(deposit).toJson().constData();
        const QString before = Everything();
        const QJsonObject draw = Batch(*money, VoucherSave(4, ++id, c.drawDate, 0, 0, c.draw, "0", c.user));
        if (c.drawSaved) {
            EXPECT_EQ(Failed(draw), -1) << QJsonDocument(draw).toJson().constData();
        } else {
            EXPECT_EQ(Failed(draw), 0) << QJsonDocument(draw).toJson().constData();
            EXPECT_TRUE(Why(draw).contains(QStringLiteral("cash ledger will be less than zero"))) << Why(draw).toStdString();
            EXPECT_EQ(Everything().toStdString(), before.toStdString());
        }
    }
    // What the box held on a day: the Hijri-dated deposit of 15 January is
    // not there on 31 December, and is there from 15 January on.
    TMethodAdminClient m(*money);
    EXPECT_EQ(m.CashAmount(31, 20261231).toString().toStdString(), "0");
    EXPECT_EQ(m.CashAmount(31, 20270115).toString().toStdString(), "100");
    EXPECT_EQ(m.CashAmount(31, 14480807).toString().toStdString(), "100");
    EXPECT_EQ(m.PreviousCashAmountUser(20270115, 31).toString().toStdString(), "0");
    EXPECT_EQ(m.PreviousCashAmountUser(20270116, 31).toString().toStdString(), "100");
    Currency c, d;
    m.CurrentCashAmountUser(20270115, 31, c, d);
    EXPECT_EQ(c.toString().toStdString(), "100");
    // The Hijri-dated draw of 15 December counts on that day, after the deposit of 1 November.
    EXPECT_EQ(m.CashAmount(32, 20261214).toString().toStdString(), "1000");
    EXPECT_EQ(m.CashAmount(32, 20261215).toString().toStdString(), "900");
    // Deleting the deposit of 1 November would leave the draw of 15 December without cash.
    EXPECT_THROW(m.DeleteVoucher(3, 103), Exception);
    ExpectTheLedgersAreTheirRebuild("after the cash saves");
}

// A voucher paid on a contract is the contract's customer's, of a kind that
// posts to the customer, carrying its amount on the side its kind posts:
// whatever it changes in the contract's figures, the customer's ledger takes
// too. A save or a statement that would part them is refused, whoever sends it,
// and leaves everything as it was; a contract given to another customer takes
// its payments along.
TEST_F(LedgersFollow, AVouchersContractAndCustomerAgree)
{
    AddContract(501, 20261110, 2, "300");
    AddContract(502, 20261111, 3, "40");
    ASSERT_EQ(Figures(501).toStdString(), "300.00/0.00/300.00");
    // A payment of customer 1, posted, naming no contract.
    ASSERT_EQ(Failed(Batch(*money, VoucherSave(0, 7, 20261112, 1, 0, "0", "10", MoneyId))), -1);

    const struct {
        const char* name;
        RpcChannel* who;
        std::function<QJsonArray()> save;  // a window's save, or
        QString sql;                       // a bare statement
    } refused[] = {
        {"a collect of customer 1 naming customer 2's contract", money.get(),
         [] { return VoucherSave(0, 8, 20261112, 1, 501, "0", "300", MoneyId); }, QString()},
        {"the posted payment moved onto customer 2's contract", money.get(), nullptr,
         QStringLiteral("UPDATE Vouchers SET Contract_id = 501 WHERE Voucher_type = 0 AND Voucher_id = 7")},
        {"the same by the administrator", clerks.admin.get(), nullptr,
         QStringLiteral("UPDATE Vouchers SET Contract_id = 501 WHERE Voucher_type = 0 AND Voucher_id = 7")},
        {"a cash deposit naming the contract", money.get(),
         [] { return VoucherSave(3, 9, 20261112, 0, 501, "0", "50", MoneyId); }, QString()},
        {"an outlay naming the contract with an amount its kind does not post", money.get(),
         [] { return VoucherSave(1, 10, 20261112, 2, 501, "0", "50", MoneyId); }, QString()},
        {"a collect naming the contract with a customer of none", money.get(),
         [] { return VoucherSave(0, 11, 20261112, 0, 501, "0", "50", MoneyId); }, QString()},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        const QString before = Everything();
        if (r.save) {
            const QJsonObject reply = Batch(*r.who, r.save());
            EXPECT_GE(Failed(reply), 0) << QJsonDocument(reply).toJson().constData();
        } else {
            EXPECT_FALSE(Run(*r.who, r.sql).isEmpty());
        }
        EXPECT_EQ(Everything().toStdString(), before.toStdString());
    }

    // The contract's own customer pays it: the contract's dues and the
    // customer's ledger move together.
    const QJsonObject paid = Batch(*money, VoucherSave(0, 12, 20261112, 2, 501, "0", "300", MoneyId));
    ASSERT_EQ(Failed(paid), -1) << QJsonDocument(paid).toJson().constData();
    EXPECT_EQ(Figures(501).toStdString(), "300.00/300.00/0.00");
    EXPECT_EQ(Ledger(2).toStdString(), "202611 S 0.00/0.00 T 300.00/300.00 E 0.00/0.00");
    // A contract given to another customer takes its payments along, whoever
    // gives it: the new customer's ledger takes the rent and the payment.
    EXPECT_EQ(Run(*fleet, QStringLiteral("UPDATE Contracts_a SET Cust_id = 3 WHERE Contract_id = 501")).toStdString(), "");
    EXPECT_EQ(Rows(QStringLiteral("Vouchers"), QStringLiteral("Cust_id"), QStringLiteral("Voucher_id = 12")).toStdString(), "3");
    EXPECT_EQ(Ledger(2).toStdString(), "");
    EXPECT_EQ(Ledger(3).toStdString(), "202611 S 0.00/0.00 T 340.00/300.00 E 40.00/0.00");
    EXPECT_EQ(Run(*clerks.admin, QStringLiteral("UPDATE Contracts_a SET Cust_id = 1 WHERE Contract_id = 502")).toStdString(), "");
    EXPECT_EQ(Ledger(1).toStdString(), "202611 S 0.00/0.00 T 40.00/10.00 E 30.00/0.00");
    EXPECT_EQ(Ledger(3).toStdString(), "202611 S 0.00/0.00 T 300.00/300.00 E 0.00/0.00");
    EXPECT_EQ(Figures(501).toStdString(), "300.00/300.00/0.00");
    ExpectTheLedgersAreTheirRebuild("after the payments");
}

// The administrator's statements on any table a posting is read from post
// what they change, in the same statement: the ledgers and the balances are
// the documents' after each one, with nobody running a rebuild.
TEST_F(LedgersFollow, TheAdministratorsStatementsPostWhatTheyChange)
{
    AddContract(1001, 20261105, 1, "1750");
    AddContract(1002, 20261105, 3, "300");
    // A tour of 20 November written in the Hijri calendar ("HIJRI" below).
    const QString hijri = QString::number(ConvertCalendar(20261120));
    ASSERT_TRUE(IsHijriDate(hijri.toInt()));
    AdminExec(QStringLiteral("INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Rate, Freq, "
                             "Vehicle_id, Deleted) VALUES (1004, %1, 1, 2, 0, 1, 2, 0)")
                  .arg(hijri));
    const struct {
        const char* sql;
        int cust;
        const char* ledger;
        const char* balance;
    } cases[] = {
        {"Update Contracts_a set Rate = Rate + 100 Where Contract_id = 1002", 3,
         "202611 S 0.00/0.00 T 400.00/0.00 E 400.00/0.00", "400.00/0.00"},
        {"INSERT INTO Damages (Contract_id, Damage_id, Vehicle_id, Cost, Qty) VALUES (1002, 1, 1, 33.3333, 1.5)", 3,
         "202611 S 0.00/0.00 T 450.00/0.00 E 450.00/0.00", "450.00/0.00"},
        {"INSERT INTO Contracts_b (Contract_id, Row_id, From_Place, To_Place, Cost) VALUES (1004, 1, 1, 2, 800)", 2,
         "202611 S 0.00/0.00 T 800.00/0.00 E 800.00/0.00", "800.00/0.00"},
        {"INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Contract_id, Debits, Credits, Pay_method, "
         "User_id, Deleted) VALUES (0, 1, 20261210, 3, 1002, 0, 50, 0, 2, 0)",
         3, "202611 S 0.00/0.00 T 450.00/0.00 E 450.00/0.00; 202612 S 450.00/0.00 T 0.00/50.00 E 400.00/0.00",
         "400.00/0.00"},
        {"UPDATE Vouchers SET Credits = 75, Voucher_date = HIJRI WHERE Voucher_id = 1", 3,
         "202611 S 0.00/0.00 T 450.00/75.00 E 375.00/0.00", "375.00/0.00"},
        {"UPDATE Contracts_a SET Cust_id = 1, Contract_date = 20261201 WHERE Contract_id = 1004", 1,
         "202611 S 0.00/0.00 T 1750.00/0.00 E 1750.00/0.00; 202612 S 1750.00/0.00 T 800.00/0.00 E 2550.00/0.00",
         "2550.00/0.00"},
        {"DELETE FROM Vouchers WHERE Voucher_id = 1", 3, "202611 S 0.00/0.00 T 450.00/0.00 E 450.00/0.00", "450.00/0.00"},
        {"UPDATE Contracts_a SET Deleted = 1 WHERE Contract_id = 1001", 1, "202612 S 0.00/0.00 T 800.00/0.00 E 800.00/0.00",
         "800.00/0.00"},
        {"DELETE FROM Contracts_a WHERE Contract_id = 1002", 3, "", "0.00/0.00"},
    };
    EXPECT_EQ(Ledger(3).toStdString(), "202611 S 0.00/0.00 T 300.00/0.00 E 300.00/0.00");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        AdminExec(QString::fromLatin1(c.sql).replace(QStringLiteral("HIJRI"), hijri));
        EXPECT_EQ(Ledger(c.cust).toStdString(), c.ledger);
        EXPECT_EQ(Balance(c.cust).toStdString(), c.balance);
        ExpectTheLedgersAreTheirRebuild(c.sql);
    }
    // The cash box took the payment and gave it back.
    EXPECT_EQ(Ledger(0).toStdString(), "");
}

// What an earlier version left in the database file: a voucher whose date
// names no day (never posted), a contract whose rate is beyond the money
// range, a contract and a customer whose stored figures are off the rule. At
// start-up every figure that can be set is set and logged with its old value,
// the one that cannot is named; the voucher that was never posted is deleted
// posting nothing, and corrected posting its figures.
TEST_F(LedgersFollow, WhatAnEarlierVersionLeftIsCorrectedWhereItCanBeAndNamedWhereNot)
{
    AddContract(1001, 20261105, 1, "1750");
    AddContract(1002, 20261106, 2, "200");
    AddContract(1003, 20261107, 3, "10");
    ASSERT_EQ(Failed(Batch(*money, VoucherSave(0, 9901, 20261110, 1, 1001, "0", "100", MoneyId))), -1);
    const QString ledgers = Ledger(1) + u'|' + Ledger(2) + u'|' + Ledger(3) + u'|' + Ledger(0);
    money.reset();
    fleet.reset();
    clerks.admin.reset();
    ASSERT_EQ(clerks.server->Stop(), 0);
    {
        SqliteConnection db;
        db.open(clerks.home->filePath(QStringLiteral("Data/NorvantaDB.db")));
        db.execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Debits, Credits, "
                                  "Pay_method, User_id, Deleted) VALUES (0, 9902, 20261340, 2, 0, 50, 0, 2, 0)"));
        db.execute(QStringLiteral("UPDATE Contracts_a SET Rate = 1e16 WHERE Contract_id = 1003"));
        db.execute(QStringLiteral("UPDATE Contracts_a SET TotalCost = 1751, Dues = 1651 WHERE Contract_id = 1001"));
        db.execute(QStringLiteral("UPDATE Customers SET Debits = 999, Credits = 0 WHERE Item_id = 2"));
    }
    ASSERT_TRUE(clerks.server->Start({QStringLiteral("--home"), clerks.home->path(), QStringLiteral("--headless"),
                                      QStringLiteral("--listen"), QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"),
                                      QString::number(clerks.port), QStringLiteral("--http-port"),
                                      QString::number(ServerTestSupport::FreePort())}))
        << qPrintable(clerks.server->Stderr());
    clerks.admin = clerks.Connect(QStringLiteral("Admin"), Password);
    money = clerks.Connect(QStringLiteral("Money"), Password);
    fleet = clerks.Connect(QStringLiteral("Fleet"), Password);
    ASSERT_TRUE(clerks.admin && money && fleet);
    // The check sets them right while the server serves: its last line says it is done.
    QString text;
    QDeadlineTimer checking(120000);
    for (;;) {
        QFile log(clerks.home->filePath(QStringLiteral("NorvantaSvr.LOG")));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        text = QString::fromUtf8(log.readAll());
        if (text.contains(QLatin1String("customers' balances checked in")) || checking.hasExpired())
            break;
        QThread::msleep(50);
    }

    EXPECT_EQ(Figures(1001).toStdString(), "1750.00/100.00/1650.00");
    EXPECT_EQ(Figures(1002).toStdString(), "200.00/0.00/200.00");
    EXPECT_EQ(Balance(2).toStdString(), "200.00/0.00");
    for (const char* line : {"Contract 1001: TotalCost 1751 Credits 100 Dues 1651 set to 1750, 100, 1650",
                             "Customer 2: Debits 999 Credits 0 set to 200, 0",
                             "Contract 1003: its figures could not be set:"})
        EXPECT_TRUE(text.contains(QLatin1String(line))) << line << "\n" << text.right(3000).toStdString();
    EXPECT_EQ(Ledger(1) + u'|' + Ledger(2) + u'|' + Ledger(3) + u'|' + Ledger(0), ledgers);

    // The voucher that was never posted: deleted, it posts nothing.
    TMethodAdminClient m(*money);
    EXPECT_TRUE(m.DeleteVoucher(0, 9902)) << m.ErrorMessage().toStdString();
    EXPECT_EQ(Ledger(1) + u'|' + Ledger(2) + u'|' + Ledger(3) + u'|' + Ledger(0), ledgers);
    EXPECT_EQ(Rows(QStringLiteral("Vouchers"), QStringLiteral("Deleted"), QStringLiteral("Voucher_id = 9902")).toStdString(), "1");
    // Brought back with a day, it posts its figures.
    AdminExec(QStringLiteral("UPDATE Vouchers SET Deleted = 0, Voucher_date = 20261215 WHERE Voucher_id = 9902"));
    EXPECT_EQ(Ledger(2).toStdString(), "202611 S 0.00/0.00 T 200.00/0.00 E 200.00/0.00; "
                                       "202612 S 200.00/0.00 T 0.00/50.00 E 150.00/0.00");
}

} // namespace Ledgers_Follow_Wire_test
