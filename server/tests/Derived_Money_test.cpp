// The money the server derives and takes from no one: a contract's totals
// (TotalCost, Credits, Dues) are the server's figures after every statement
// whoever sends it; the ledgers move only by a stored document's change as the
// server reads it from the rows, whoever writes them, never by an amount a
// window's user sends; the steps an earlier workstation sent around its rows
// post nothing twice; and a document whose date names no day, never posted,
// can still be corrected.

#include "MoneyTestSupport.h"

#include "ClerksServerTestSupport.h"
#include "Cust_Ledger_Sources.h"
#include "Document_Postings.h"
#include "Errors.h"
#include "RpcChannel.h"
#include "Server_Classes.h"
#include "SqliteConnection.h"
#include "SqliteTransaction.h"
#include "Table_Rights.h"
#include "WireText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

namespace Derived_Money_test {

using MoneyTestSupport::MoneyTest;

class DerivedMoney : public MoneyTest {
protected:
    void SetUp() override
    {
        MoneyTest::SetUp();
        AddCustomer(4);
        AddCustomer(5);
    }

    static int Failed(const QJsonObject& reply) { return reply.value(QLatin1String("failed")).toInt(); }

    // The administrator's account given exactly these screen rights
    // ("Voucher_Collect:Open"), no administration flag, and a session of it.
    std::unique_ptr<RpcInProcessChannel> LoginWith(const QString& screens)
    {
        server->Execute(QStringLiteral("UPDATE secUsers SET Features = 0 WHERE User_id = ?"), {AdminUserId});
        server->Execute(QStringLiteral("DELETE FROM secUsersList WHERE User_id = ?"), {AdminUserId});
        int id = 0;
        for (const QString& key : TableRights::Screens()) {
            int features = 0;
            for (const QString& word : screens.split(u' ', Qt::SkipEmptyParts)) {
                const QStringList parts = word.split(u':');
                if (parts.size() == 2 && parts[0] == key)
                    features |= parts[1] == u"Open" ? 1 : parts[1] == u"Add" ? 2 : parts[1] == u"Edit" ? 4 : 8;
            }
            server->Execute(QStringLiteral("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES (?, ?, ?, ?)"),
                            {AdminUserId, ++id, key, features});
        }
        auto c = server->NewChannel();
        EXPECT_TRUE(TUserSecurityClient(*c).Login_User(WireText::encodeUrlLP(AdminUser), WireText::encodeUrlLP(AdminPassword)));
        return c;
    }

    struct TLogin {
        const char* who;
        QString screens;
    };
    // Each login sends each statement by Exec and as a step of a batch, then
    // the administrator sends the last one; after every send the stored
    // figures must still be the rule's (a refusal is as good as ignored).
    void SendAsEachLogin(std::initializer_list<TLogin> logins, std::initializer_list<const char*> statements,
                         const std::function<void(const std::string&)>& expectTheRule)
    {
        for (const TLogin& login : logins) {
            auto c = LoginWith(login.screens);
            TMethodAdminClient proxy(*c);
            for (const char* sql : statements) {
                SCOPED_TRACE(std::string(login.who) + ": " + sql);
                try {
                    proxy.Exec(WireText::encodeUrlLP(QString::fromLatin1(sql)));
                } catch (const Exception&) {
                }
                expectTheRule("after Exec");
                Batch(*c, {ExecStep(QString::fromLatin1(sql))});
                expectTheRule("after a batch");
            }
        }
        server->Execute(QStringLiteral("UPDATE secUsers SET Features = 4095 WHERE User_id = ?"), {AdminUserId});
        server->Execute(QStringLiteral("DELETE FROM secUsersList WHERE User_id = ?"), {AdminUserId});
        auto c = server->NewChannel();
        ASSERT_TRUE(TUserSecurityClient(*c).Login_User(WireText::encodeUrlLP(AdminUser), WireText::encodeUrlLP(AdminPassword)));
        TMethodAdminClient(*c).Exec(WireText::encodeUrlLP(QString::fromLatin1(*std::prev(statements.end()))));
        expectTheRule("after the administrator's statement");
    }

    void AddContract(int id, int date, int cust, const QString& rate, int freq)
    {
        server->Execute(QStringLiteral("INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Rate, "
                                       "Freq, Deleted, Vehicle_id) VALUES (?, ?, 0, ?, ?, ?, 0, 1)"),
                        {id, date, cust, rate.toDouble(), freq});
    }

    // "total/credits/dues" as stored, and as the rule gives them from the
    // stored rows: the contract's amounts (Document_Postings) and what its
    // vouchers that are not deleted paid.
    QString Stored(int id)
    {
        const SqlResult r = Query(QStringLiteral("SELECT TotalCost, Credits, Dues FROM Contracts_a WHERE Contract_id = ?"), {id});
        return r.isEmpty() ? QStringLiteral("no row")
                           : Amount(r.rows[0][0]) + u'/' + Amount(r.rows[0][1]) + u'/' + Amount(r.rows[0][2]);
    }
    QString Rule(int id)
    {
        Postings::TContractDoc doc;
        server->container.RunOnDatabaseThread(
            [&] { doc = Cust_Ledger_Sources::ReadContract(server->dm.Conn.Db(), id); });
        const Currency total = Postings::ContractAmounts(doc).TotalCost;
        Currency credits;
        for (const QVariantList& row :
             Query(QStringLiteral("SELECT Credits, Debits FROM Vouchers WHERE Contract_id = ? AND Deleted = 0"), {id}).rows)
            credits += Currency::fromDouble(row[0].toDouble()) - Currency::fromDouble(row[1].toDouble());
        return total.toString() + u'/' + credits.toString() + u'/' + (total - credits).toString();
    }
    void ExpectTotalsAreTheRules(const std::string& when)
    {
        for (const QVariantList& row : Query(QStringLiteral("SELECT Contract_id FROM Contracts_a ORDER BY 1")).rows)
            EXPECT_EQ(Stored(row[0].toInt()).toStdString(), Rule(row[0].toInt()).toStdString())
                << when << ": contract " << row[0].toInt();
    }
    // Both ledgers as their rebuild would write them.
    QString Rebuilt()
    {
        QStringList out;
        server->container.RunOnDatabaseThread([&] {
            for (const Postings::TMonths& months : {Cust_Ledger_Sources::CustomerMonths(server->dm.Conn.Db()),
                                                    Cust_Ledger_Sources::CashMonths(server->dm.Conn.Db())})
                for (const Postings::TLedgerRow& r : Postings::LedgerRows(months))
                    out << QStringLiteral("%1 %2 S %3/%4 T %5/%6 E %7/%8")
                               .arg(r.CustId)
                               .arg(r.Year * 100 + r.Month)
                               .arg(r.Start_debits.toString(), r.Start_credits.toString(), r.Trans_debits.toString(),
                                    r.Trans_credits.toString(), r.End_debits.toString(), r.End_credits.toString());
        });
        return out.join(QStringLiteral("; "));
    }
    QString StoredLedgers()
    {
        QStringList out;
        for (const char* sql : {"SELECT Cust_id, Year_id * 100 + Month_id, Start_debits, Start_credits, Trans_debits, "
                                "Trans_credits, End_debits, End_credits FROM Cust_ledger WHERE Trans_debits <> 0 OR "
                                "Trans_credits <> 0 ORDER BY 1, 2",
                                "SELECT 0, Year_id * 100 + Month_id, Start_debits, Start_credits, Trans_debits, "
                                "Trans_credits, End_debits, End_credits FROM Cash_ledger WHERE Trans_debits <> 0 OR "
                                "Trans_credits <> 0 ORDER BY 2"})
            for (const QVariantList& r : Query(QString::fromLatin1(sql)).rows)
                out << QStringLiteral("%1 %2 S %3/%4 T %5/%6 E %7/%8")
                           .arg(r[0].toInt())
                           .arg(r[1].toInt())
                           .arg(Amount(r[2]), Amount(r[3]), Amount(r[4]), Amount(r[5]), Amount(r[6]), Amount(r[7]));
        return out.join(QStringLiteral("; "));
    }
    // The rows of a query, a line each, cells joined by '/'.
    QStringList Rows(const QString& sql)
    {
        QStringList out;
        for (const QVariantList& r : Query(sql).rows) {
            QStringList cells;
            for (const QVariant& v : r)
                cells << v.toString();
            out << cells.join(u'/');
        }
        return out;
    }
    // Each statement, sent by the login by Exec, is stored (true) or refused
    // (false, leaving everything as it was), as the table says; either way
    // the ledgers are their rebuild afterwards.
    struct TCase {
        QString sql;
        bool stored;
    };
    void ExpectEach(RpcInProcessChannel& c, std::initializer_list<TCase> cases)
    {
        TMethodAdminClient proxy(c);
        for (const TCase& k : cases) {
            SCOPED_TRACE(k.sql.toStdString());
            const QString before = Everything();
            bool done = false;
            try {
                done = proxy.Exec(WireText::encodeUrlLP(k.sql));
            } catch (const Exception&) {
            }
            EXPECT_EQ(done, k.stored) << proxy.ErrorMessage().toStdString();
            if (!k.stored) {
                EXPECT_EQ(Everything().toStdString(), before.toStdString());
            }
            EXPECT_EQ(StoredLedgers().toStdString(), Rebuilt().toStdString());
        }
    }

    // Everything a refused batch must leave as it was.
    QString Everything()
    {
        QStringList out{StoredLedgers()};
        for (const char* sql : {"SELECT Contract_id, Contract_date, Cust_id, Rate, Freq FROM Contracts_a ORDER BY 1",
                                "SELECT Voucher_type, Voucher_id, Credits, Debits, Pay_method FROM Vouchers ORDER BY 1, 2",
                                "SELECT Contract_id, Damage_id, Cost, Qty FROM Damages ORDER BY 1, 2"})
            out << Rows(QString::fromLatin1(sql));
        return out.join(u'\n');
    }
};

// A login without rights sends the statements that once rewrote every
// contract's figures; a clerk of the contract editor, who may change a
// contract's row, and the administrator send them too. Whatever any of them
// sends, by Exec or as a step of a batch, the stored totals stay the rule's.
TEST_F(DerivedMoney, NoStatementOfAnyLoginChangesAContractsTotals)
{
    AddContract(7, 20260302, 4, QStringLiteral("100"), 3);
    AddContract(8, 20260305, 5, QStringLiteral("33.3333"), 2);
    server->Execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Contract_id, "
                                   "Debits, Credits, Pay_method, User_id, Deleted) VALUES (0, 1, 20260303, 4, 7, 0, 120.5, 0, 2, 0)"));
    ExpectTotalsAreTheRules("before");
    SendAsEachLogin({{"a login without rights", QString()},
                     {"a clerk of the contract editor", QStringLiteral("Contract_Edit:Open Contract_Edit:Edit Check_IN:Open")}},
                    {"UPDATE Contracts_a SET TotalCost = 0, Credits = 1000, Dues = 0",
                     "UPDATE Contracts_a SET Dues = -5 WHERE Contract_id = 7",
                     "UPDATE Contracts_a SET Credits = Credits + 1, Remarks = 'x'",
                     "UPDATE Contracts_a SET TotalCost = 1, Credits = 2, Dues = 3"},
                    [&](const std::string& when) { ExpectTotalsAreTheRules(when); });
    EXPECT_EQ(Stored(7).toStdString(), "300/120.5/179.5");
}

// A customer's balance (Customers.Debits/Credits), which the voucher windows
// show as what the customer owes, is the end of the customer's latest month
// in the ledger. A clerk who may edit customers, one who may add and delete
// them, and the administrator send statements that set it by hand; whatever
// they send, each customer's balance stays the ledger's.
TEST_F(DerivedMoney, NoStatementOfAnyLoginChangesACustomersBalance)
{
    ASSERT_TRUE(admin->UpdateCustLedger(Currency(4), 20260105, Currency::fromString(QStringLiteral("250.5")), Currency()));
    ASSERT_TRUE(admin->UpdateCustLedger(Currency(4), 20260210, Currency(), Currency(100)));
    const auto expectBalancesAreTheLedgers = [&](const std::string& when) {
        const SqlResult r = Query(QStringLiteral(
            "SELECT c.Item_id, c.Debits, c.Credits, "
            "ifnull((SELECT End_debits FROM Cust_ledger WHERE Cust_id = c.Item_id ORDER BY Year_id DESC, Month_id DESC LIMIT 1), 0), "
            "ifnull((SELECT End_credits FROM Cust_ledger WHERE Cust_id = c.Item_id ORDER BY Year_id DESC, Month_id DESC LIMIT 1), 0) "
            "FROM Customers AS c ORDER BY 1"));
        ASSERT_FALSE(r.isEmpty());
        for (const QVariantList& row : r.rows)
            EXPECT_EQ((Amount(row[1]) + u'/' + Amount(row[2])).toStdString(), (Amount(row[3]) + u'/' + Amount(row[4])).toStdString())
                << when << ": customer " << row[0].toInt();
    };
    expectBalancesAreTheLedgers("before");
    EXPECT_EQ(CustomerBalance(4).toStdString(), "150.5/0");
    SendAsEachLogin({{"a clerk who edits customers", QStringLiteral("Customers_List:Open Customers_List:Edit")},
                     {"a clerk who adds and deletes customers",
                      QStringLiteral("Customers_List:Open Customers_List:Add Customers_List:Delete")}},
                    {"UPDATE Customers SET Debits = 0, Credits = 1000",
                     "UPDATE Customers SET Debits = Debits - 150.5, Name_e = 'Paid up' WHERE Item_id = 4",
                     "INSERT INTO Customers (Item_id, Name_a, Name_e, ID_type, ID_number, Debits, Credits) "
                     "VALUES (6, 'ع', 'New', 1, 'ID-6', 0, 5000)",
                     "INSERT OR REPLACE INTO Customers (Item_id, Name_a, Name_e, ID_type, ID_number, Debits, Credits) "
                     "VALUES (4, 'ع', 'Replaced', 1, 'ID-4', 0, 0)",
                     "INSERT INTO Customers (Item_id, Name_a, Name_e, ID_type, ID_number) VALUES (5, 'ع', 'Up', 1, 'ID-5') "
                     "ON CONFLICT (Item_id) DO UPDATE SET Credits = 99",
                     "UPDATE Customers SET Debits = 1, Credits = 2"},
                    expectBalancesAreTheLedgers);
    EXPECT_EQ(CustomerBalance(4).toStdString(), "150.5/0");
    // A posting still moves it, and a customer renumbered takes no balance that
    // its ledger does not hold.
    ASSERT_TRUE(admin->UpdateCustLedger(Currency(4), 20260301, Currency(), Currency::fromString(QStringLiteral("0.5"))));
    EXPECT_EQ(CustomerBalance(4).toStdString(), "150/0");
    auto c = server->NewChannel();
    ASSERT_TRUE(TUserSecurityClient(*c).Login_User(WireText::encodeUrlLP(AdminUser), WireText::encodeUrlLP(AdminPassword)));
    TMethodAdminClient(*c).Exec(WireText::encodeUrlLP(QStringLiteral("UPDATE Customers SET Item_id = 40 WHERE Item_id = 4")));
    expectBalancesAreTheLedgers("after a customer was renumbered");
}

// After every kind of save the stored totals are what the rule gives from
// the stored rows: a new contract, its figures changed, tour legs, damages,
// a check-in with its extras, vouchers (a payment shows at once), a voucher
// deleted, a voucher and a contract moved, a contract deleted.
TEST_F(DerivedMoney, AfterEveryKindOfSaveTheStoredTotalsAreTheRules)
{
    const char* saves[] = {
        "INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Rate, Freq, Deleted, Vehicle_id) "
        "VALUES (1006, 20260301, 0, 4, 2950, 2, 0, 1)",
        "UPDATE Contracts_a SET Driver_Cost = 100, is_Percent_Disc = 1, Discount = 10 WHERE Contract_id = 1006",
        "INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Rate, Freq, Deleted, Vehicle_id) "
        "VALUES (1007, 20260302, 1, 5, 0, 1, 0, 2)",
        "INSERT INTO Contracts_b (Contract_id, Row_id, From_Place, To_Place, Cost) VALUES (1007, 1, 1, 2, 450.25)",
        "UPDATE Contracts_b SET Cost = 500.0001 WHERE Contract_id = 1007 AND Row_id = 1",
        "INSERT INTO Damages (Contract_id, Damage_id, Vehicle_id, Cost, Qty) VALUES (1006, 1, 1, 33.3333, 1.5)",
        "UPDATE Damages SET Qty = 3 WHERE Contract_id = 1006 AND Damage_id = 1",
        "INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Contract_id, Debits, Credits, Pay_method, "
        "User_id, Deleted) VALUES (0, 1, 20260303, 4, 1006, 0, 5750, 0, 2, 0)",
        "INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Contract_id, Debits, Credits, Pay_method, "
        "User_id, Deleted) VALUES (0, 2, 20260304, 4, 1006, 0, 1000.5, 0, 2, 0)",
        "INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Contract_id, Debits, Credits, Pay_method, "
        "User_id, Deleted) VALUES (1, 1, 20260304, 4, 1006, 20, 0, 0, 2, 0)",
        "UPDATE Contracts_a SET Check_in = 1, Date_In = 20260310, Time_In = 1200, Estimated_Date_In = 20260303, "
        "Estimated_Time_In = 1000, Extra_day_cost = 50, Extra_time_cost = 5, Km_Out = 100, Km_In = 500, "
        "Extra_Km_cost = 0.25, Special_Cost = 10, Special_disc = 2.5 WHERE Contract_id = 1006",
        "UPDATE Vouchers SET Contract_id = 1007, Cust_id = 5 WHERE Voucher_type = 0 AND Voucher_id = 2",
        "UPDATE Contracts_a SET Cust_id = 5, Contract_date = 20260405 WHERE Contract_id = 1006",
        "DELETE FROM Damages WHERE Contract_id = 1006",
        "DELETE FROM Contracts_b WHERE Contract_id = 1007",
        "UPDATE Contracts_a SET Contract_id = 1008 WHERE Contract_id = 1007",
    };
    for (const char* sql : saves) {
        EXPECT_EQ(Failed(Batch(*channel, {ExecStep(QString::fromLatin1(sql))})), -1) << sql;
        ExpectTotalsAreTheRules(sql);
    }
    // The voucher deleted through the server's own method.
    ASSERT_TRUE(admin->DeleteVoucher(0, 1)) << admin->ErrorMessage().toStdString();
    ExpectTotalsAreTheRules("after DeleteVoucher");
}

// A user who holds only "Open" of the collect voucher sends the bare amount
// that once posted 7,777 with no document behind it; neither ledger moves by
// an amount any window's user sends, alone or as a step of a batch.
TEST_F(DerivedMoney, NoLedgerMovesByABareAmountFromAWindowsUser)
{
    const QString ledgers = StoredLedgers();
    for (const QString& screens : {QStringLiteral("Voucher_Collect:Open"),
                                   QStringLiteral("Contract_Edit:Open Check_IN:Open Vehicle_Failures:Add GrVouchers_List:Add "
                                                  "Cash_Deposit:Add Cash_Draw:Add Voucher_Adjust:Open")}) {
        SCOPED_TRACE(screens.toStdString());
        auto c = LoginWith(screens);
        TMethodAdminClient proxy(*c);
        EXPECT_THROW(proxy.UpdateCustLedger(Currency(4), 20260101, Currency(7777), Currency()), Exception);
        EXPECT_THROW(proxy.UpdateCashLedger(20260101, Currency(7777), Currency()), Exception);
        EXPECT_GE(Failed(Batch(*c, {Step(TMethodAdminClient::UpdateCustLedgerCall(Currency(4), 20260101, Currency(7777), Currency())),
                                    Step(TMethodAdminClient::UpdateCashLedgerCall(20260101, Currency(7777), Currency()))})),
                  0);
        EXPECT_EQ(StoredLedgers(), ledgers);
    }
}

// What a voucher posts (its amount, customer, date, kind, payment or
// cancellation) a clerk holding its window's rights may change with a bare
// statement too: the server posts the change as it writes the row, so the
// ledgers are their rebuild after each one. What the rights refuse changes
// nothing.
TEST_F(DerivedMoney, AClerksBareWriteOfAVoucherPostsWhatItChanges)
{
    SaveVoucher({0, 9, 20260305, Currency(), Currency(200), AdminUserId, 0, 4});
    auto c = LoginWith(QStringLiteral("Voucher_Collect:Open Voucher_Collect:Add Voucher_Collect:Edit Voucher_Collect:Delete "
                                      "Voucher_Outlay:Open Voucher_Outlay:Add Voucher_Outlay:Edit Voucher_Outlay:Delete"));
    const QString insert = QStringLiteral("INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Debits, Credits, "
                                          "Pay_method, User_id, Deleted) VALUES ");
    ExpectEach(*c, {{QStringLiteral("UPDATE Vouchers SET Credits = 5 WHERE Voucher_id = 9"), true},
                    {QStringLiteral("UPDATE Vouchers SET Cust_id = 5 WHERE Voucher_id = 9"), true},
                    {QStringLiteral("UPDATE Vouchers SET Voucher_date = 20260405 WHERE Voucher_id = 9"), true},
                    {QStringLiteral("UPDATE Vouchers SET Pay_method = 1 WHERE Voucher_id = 9"), true},
                    {QStringLiteral("UPDATE Vouchers SET Deleted = 1 WHERE Voucher_id = 9"), true},
                    {QStringLiteral("UPDATE Vouchers SET Deleted = 0, Pay_method = 0 WHERE Voucher_id = 9"), true},
                    {QStringLiteral("UPDATE Vouchers SET Voucher_type = 1, Debits = 200, Credits = 0 WHERE Voucher_id = 9"), true},
                    {QStringLiteral("INSERT ") + insert + QStringLiteral("(0, 10, 20260306, 4, 0, 50, 0, 2, 0)"), true},
                    // Replacing a voucher deletes one: the administrator's alone.
                    {QStringLiteral("INSERT OR REPLACE ") + insert + QStringLiteral("(0, 10, 20260305, 4, 0, 1, 0, 2, 0)"), false},
                    {QStringLiteral("INSERT ") + insert
                         + QStringLiteral("(0, 10, 20260305, 4, 0, 1, 0, 2, 0) ON CONFLICT DO UPDATE SET Credits = 7"),
                     true},
                    // A date that names no day: never posted, so refused to a clerk.
                    {QStringLiteral("UPDATE Vouchers SET Voucher_date = 20261340 WHERE Voucher_id = 10"), false},
                    // A voucher goes only through the server's deletion.
                    {QStringLiteral("DELETE FROM Vouchers WHERE Voucher_id = 9"), false},
                    {QStringLiteral("UPDATE Vouchers SET Remarks = 'seen' WHERE Voucher_id = 9"), true}});
    EXPECT_EQ(Query(QStringLiteral("SELECT Credits FROM Vouchers WHERE Voucher_type = 0 AND Voucher_id = 10")).rows[0][0].toInt(), 7);
    // The windows' shape of an earlier workstation: held, written, posted on
    // both ledgers; posted once.
    const QJsonObject reply = Batch(*c, {Step(TMethodAdminClient::HoldVoucherPostingsCall(0, 10)),
                                         ExecStep(QStringLiteral("UPDATE Vouchers SET Credits = 5 WHERE Voucher_id = 10")),
                                         Step(TMethodAdminClient::PostVoucherChangeCall(0, 10)),
                                         Step(TMethodAdminClient::PostVoucherCashChangeCall(0, 10))});
    EXPECT_EQ(Failed(reply), -1) << QJsonDocument(reply).toJson().constData();
    EXPECT_EQ(Query(QStringLiteral("SELECT Credits FROM Vouchers WHERE Voucher_id = 10")).rows[0][0].toInt(), 5);
    EXPECT_EQ(StoredLedgers().toStdString(), Rebuilt().toStdString());
}

// What a contract posts (its rent, customer, day, legs, damages, check-in or
// deletion) a clerk holding the contract windows' rights may change with a
// bare statement on the contract, its legs or its damages: the server posts
// the change as it writes the rows, whichever table it comes through. A
// number that is no whole number is no contract's: refused.
TEST_F(DerivedMoney, AClerksBareWriteOfAContractPostsWhatItChanges)
{
    AddContract(81, 20260302, 4, QStringLiteral("100"), 3);
    server->Execute(QStringLiteral("INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Rate, Freq, "
                                   "Deleted, Vehicle_id) VALUES (83, 20260303, 1, 5, 0, 1, 0, 2)"));
    server->Execute(QStringLiteral("INSERT INTO Contracts_b (Contract_id, Row_id, From_Place, To_Place, Cost) "
                                   "VALUES (83, 1, 1, 2, 450.25)"));
    ASSERT_EQ(StoredLedgers().toStdString(), Rebuilt().toStdString());
    auto c = LoginWith(QStringLiteral("Contract_Edit:Open Contract_Edit:Add Contract_Edit:Edit Contract_Edit:Delete "
                                      "Contracts_List:Open Contracts_List:Edit Contracts_List:Delete Check_IN:Open "
                                      "Check_IN:Edit Vehicle_Failures:Open Vehicle_Failures:Add Vehicle_Failures:Edit "
                                      "Vehicle_Failures:Delete"));
    const QString contract = QStringLiteral("INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Rate, "
                                            "Freq, Deleted, Vehicle_id) VALUES ");
    ExpectEach(*c, {{QStringLiteral("UPDATE Contracts_a SET Rate = 300 WHERE Contract_id = 81"), true},
                    {QStringLiteral("UPDATE Contracts_a SET Cust_id = 5 WHERE Contract_id = 81"), true},
                    {QStringLiteral("UPDATE Contracts_a SET Contract_date = 20260402 WHERE Contract_id = 81"), true},
                    {QStringLiteral("UPDATE Contracts_a SET Check_in = 1, Date_In = 20260410, Time_In = 0, Special_Cost = 40 "
                                    "WHERE Contract_id = 81"),
                     true},
                    {QStringLiteral("UPDATE Contracts_a SET Deleted = 1 WHERE Contract_id = 81"), true},
                    {QStringLiteral("UPDATE Contracts_a SET Deleted = 0 WHERE Contract_id = 81"), true},
                    {QStringLiteral("INSERT ") + contract + QStringLiteral("(95, 20260320, 0, 5, 12.5, 4, 0, 1)"), true},
                    {QStringLiteral("INSERT OR REPLACE ") + contract + QStringLiteral("(95, 20260321, 0, 4, 1, 3, 0, 1)"), true},
                    // A number that is no whole number is no other contract's.
                    {QStringLiteral("INSERT ") + contract + QStringLiteral("(81.5, 20260320, 0, 5, 12.5, 4, 0, 1)"), false},
                    {QStringLiteral("INSERT INTO Damages (Contract_id, Damage_id, Vehicle_id, Cost, Qty) VALUES ('81x', 1, 1, 50, 2)"),
                     false},
                    {QStringLiteral("INSERT INTO Damages (Contract_id, Damage_id, Vehicle_id, Cost, Qty) VALUES (81, 1, 1, 50, 2)"),
                     true},
                    {QStringLiteral("INSERT INTO Contracts_b (Contract_id, Row_id, From_Place, To_Place, Cost) VALUES (83, 2, 1, 2, 70)"),
                     true},
                    {QStringLiteral("UPDATE Contracts_b SET Cost = 1 WHERE Contract_id = 83"), true},
                    // The legs leave the tour for a rent, which does not count them.
                    {QStringLiteral("UPDATE Contracts_b SET Contract_id = 81 WHERE Contract_id = 83"), true},
                    {QStringLiteral("UPDATE Contracts_a SET Remarks = 'seen'; UPDATE Contracts_a SET Freq = 4 WHERE Contract_id = 81"),
                     true},
                    // A date that names no day: never posted, so refused to a clerk.
                    {QStringLiteral("UPDATE Contracts_a SET Contract_date = 20261399 WHERE Contract_id = 81"), false},
                    {QStringLiteral("DELETE FROM Contracts_a WHERE Contract_id = 81"), true},
                    // A vehicle's own damage (no contract) posts nothing.
                    {QStringLiteral("INSERT INTO Damages (Contract_id, Damage_id, Vehicle_id, Cost, Qty) VALUES (-1, 1, 1, 50, 2)"),
                     true}});
    // The windows' shapes of an earlier workstation, the hold before or after
    // the write: posted once.
    for (const QJsonArray& steps :
         {QJsonArray{Step(TMethodAdminClient::HoldContractPostingsCall(95)),
                     ExecStep(QStringLiteral("UPDATE Contracts_a SET Rate = 300 WHERE Contract_id = 95")),
                     Step(TMethodAdminClient::PostContractChangeCall(95))},
          QJsonArray{ExecStep(QStringLiteral("UPDATE Contracts_a SET Rate = 301 WHERE Contract_id = 95")),
                     Step(TMethodAdminClient::HoldContractPostingsCall(95)), Step(TMethodAdminClient::PostContractChangeCall(95))}}) {
        const QJsonObject reply = Batch(*c, steps);
        EXPECT_EQ(Failed(reply), -1) << QJsonDocument(reply).toJson().constData();
        EXPECT_EQ(StoredLedgers().toStdString(), Rebuilt().toStdString());
    }
    EXPECT_EQ(Query(QStringLiteral("SELECT Rate FROM Contracts_a WHERE Contract_id = 95")).rows[0][0].toInt(), 301);
}

// The batches of an earlier workstation's steps in every order, paired or
// not (they once refused a save that did not pair them): each is stored,
// once, and the ledgers are their rebuild afterwards.
TEST_F(DerivedMoney, AnEarlierWorkstationsStepsPostNothingTwiceInAnyOrder)
{
    AddContract(80, 20260301, 4, QStringLiteral("100"), 2);
    AddContract(81, 20260302, 4, QStringLiteral("250.0001"), 3);
    AddVoucher({0, 9, 20260305, 0, 200, AdminUserId, 0, 4});
    const auto hold = [](int id) { return Step(TMethodAdminClient::HoldContractPostingsCall(id)); };
    const auto post = [](int id) { return Step(TMethodAdminClient::PostContractChangeCall(id)); };
    const QJsonObject vHold = Step(TMethodAdminClient::HoldVoucherPostingsCall(0, 9));
    const QJsonObject vPost = Step(TMethodAdminClient::PostVoucherChangeCall(0, 9));
    const QJsonObject vCash = Step(TMethodAdminClient::PostVoucherCashChangeCall(0, 9));
    int rate = 300;
    const auto rateStep = [&] {
        return ExecStep(QStringLiteral("UPDATE Contracts_a SET Rate = %1 WHERE Contract_id = 81").arg(++rate));
    };
    int credits = 250;
    const auto paid = [&] {
        return ExecStep(QStringLiteral("UPDATE Vouchers SET Credits = %1 WHERE Voucher_type = 0 AND Voucher_id = 9").arg(++credits));
    };
    const struct {
        const char* name;
        std::function<QJsonArray()> steps;
    } shapes[] = {
        {"a hold and a write, no post", [&] { return QJsonArray{hold(81), rateStep()}; }},
        {"a post without its hold", [&] { return QJsonArray{rateStep(), post(81)}; }},
        {"a contract's change posted twice", [&] { return QJsonArray{hold(81), rateStep(), post(81), post(81)}; }},
        {"a voucher's change posted twice", [&] { return QJsonArray{vHold, paid(), vPost, vPost, vCash}; }},
        {"a voucher's cash posted twice", [&] { return QJsonArray{vHold, paid(), vPost, vCash, vCash}; }},
        {"one contract held twice, a write between", [&] { return QJsonArray{hold(81), rateStep(), hold(81), post(81)}; }},
        {"the customer posted without the cash", [&] { return QJsonArray{vHold, paid(), vPost}; }},
        {"a contract written after its change was posted", [&] { return QJsonArray{hold(81), rateStep(), post(81), rateStep()}; }},
        {"a voucher written between its two posts", [&] { return QJsonArray{vHold, vPost, paid(), vCash}; }},
        {"a contract's change", [&] { return QJsonArray{hold(81), rateStep(), post(81)}; }},
        {"two documents in one save",
         [&] {
             return QJsonArray{hold(80), vHold, ExecStep(QStringLiteral("UPDATE Contracts_a SET Cust_id = 5 WHERE Contract_id = 80")),
                               paid(), post(80), vPost, vCash};
         }},
        {"a held contract renumbered before its post",
         [&] { return QJsonArray{hold(81), ExecStep(QStringLiteral("UPDATE Contracts_a SET Contract_id = 82 WHERE Contract_id = 81")),
                                 post(81)}; }},
        {"another contract renumbered into a held one's number",
         [&] {
             return QJsonArray{hold(82), ExecStep(QStringLiteral("DELETE FROM Contracts_a WHERE Contract_id = 82; "
                                                                 "UPDATE Contracts_a SET Contract_id = 82 WHERE Contract_id = 80")),
                               post(82)};
         }},
        {"a held voucher renumbered",
         [&] {
             return QJsonArray{vHold, ExecStep(QStringLiteral("UPDATE Vouchers SET Voucher_id = 19 WHERE Voucher_type = 0 AND "
                                                              "Voucher_id = 9")),
                               vPost, vCash};
         }},
        {"a new contract",
         [&] {
             return QJsonArray{hold(90), ExecStep(QStringLiteral("INSERT INTO Contracts_a (Contract_id, Contract_date, "
                                                                 "Contract_Type, Cust_id, Rate, Freq, Deleted) VALUES (90, "
                                                                 "20260320, 0, 5, 12.5, 4, 0)")),
                               post(90)};
         }},
    };
    for (const auto& c : shapes) {
        SCOPED_TRACE(c.name);
        const QJsonObject reply = Batch(*channel, c.steps());
        EXPECT_EQ(Failed(reply), -1) << QJsonDocument(reply).toJson().constData();
        EXPECT_EQ(StoredLedgers().toStdString(), Rebuilt().toStdString());
    }
    EXPECT_EQ(Query(QStringLiteral("SELECT count(*) FROM Contracts_a WHERE Contract_id = 82")).rows[0][0].toInt(), 1);
}

// A contract whose stored date names no day (old data, or a raw statement)
// was never posted: its correction posts the new figures, its deletion
// posts nothing, and the rebuild names it rather than refusing.
TEST_F(DerivedMoney, ADocumentNeverPostedCanBeCorrectedOrDeleted)
{
    AddContract(81, 20261399, 4, QStringLiteral("100"), 3);
    AddContract(82, 20261399, 5, QStringLiteral("70"), 1);
    AddContract(83, 20260310, 5, QStringLiteral("10"), 1);
    admin->RecalcCustLedger();
    EXPECT_TRUE(admin->ErrorMessage().contains(QStringLiteral("Contract 81"))) << admin->ErrorMessage().toStdString();
    EXPECT_EQ(StoredLedgers().toStdString(), "5 202603 S 0/0 T 10/0 E 10/0");

    const QJsonObject corrected = Batch(*channel, {Step(TMethodAdminClient::HoldContractPostingsCall(81)),
                                                   ExecStep(QStringLiteral("UPDATE Contracts_a SET Contract_date = 20261209 "
                                                                           "WHERE Contract_id = 81")),
                                                   Step(TMethodAdminClient::PostContractChangeCall(81))});
    EXPECT_EQ(Failed(corrected), -1) << QJsonDocument(corrected).toJson().constData();
    EXPECT_EQ(Ledger(4).toStdString(), "202612 S 0/0 T 300/0 E 300/0");
    const QJsonObject deleted = Batch(*channel, {Step(TMethodAdminClient::HoldContractPostingsCall(82)),
                                                 ExecStep(QStringLiteral("DELETE FROM Contracts_a WHERE Contract_id = 82")),
                                                 Step(TMethodAdminClient::PostContractChangeCall(82))});
    EXPECT_EQ(Failed(deleted), -1) << QJsonDocument(deleted).toJson().constData();
    EXPECT_EQ(Ledger(5).toStdString(), "202603 S 0/0 T 10/0 E 10/0");
    EXPECT_EQ(StoredLedgers().toStdString(), Rebuilt().toStdString());
    // A correction that still names no day posts nothing it cannot file:
    // refused to a clerk; the administrator's is stored, posting nothing,
    // and the rebuild names it.
    AddContract(84, 20261399, 4, QStringLiteral("5"), 1);
    const QString before = Everything();
    auto clerk = LoginWith(QStringLiteral("Contract_Edit:Open Contract_Edit:Edit"));
    TMethodAdminClient c(*clerk);
    EXPECT_FALSE(c.Exec(WireText::encodeUrlLP(QStringLiteral("UPDATE Contracts_a SET Rate = 6 WHERE Contract_id = 84"))));
    EXPECT_TRUE(c.ErrorMessage().contains(QStringLiteral("Contract 84 cannot be posted to the ledgers: its date 20261399 "
                                                         "names no day.")))
        << c.ErrorMessage().toStdString();
    EXPECT_EQ(Everything(), before);
    EXPECT_GE(Failed(Batch(*clerk, {Step(TMethodAdminClient::HoldContractPostingsCall(84)),
                                    ExecStep(QStringLiteral("UPDATE Contracts_a SET Rate = 6 WHERE Contract_id = 84")),
                                    Step(TMethodAdminClient::PostContractChangeCall(84))})),
              0);
    EXPECT_EQ(Everything(), before);
    server->Execute(QStringLiteral("UPDATE secUsers SET Features = 4095 WHERE User_id = ?"), {AdminUserId});
    server->Execute(QStringLiteral("DELETE FROM secUsersList WHERE User_id = ?"), {AdminUserId});
    auto administrator = server->NewChannel();
    ASSERT_TRUE(TUserSecurityClient(*administrator).Login_User(WireText::encodeUrlLP(AdminUser), WireText::encodeUrlLP(AdminPassword)));
    EXPECT_TRUE(TMethodAdminClient(*administrator).Exec(WireText::encodeUrlLP(QStringLiteral("UPDATE Contracts_a SET Rate = 6 WHERE Contract_id = 84"))));
    EXPECT_EQ(StoredLedgers().toStdString(), Rebuilt().toStdString());
    EXPECT_TRUE(LogText().contains(QStringLiteral("Contract 84: not posted, its date 20261399 names no day")));
}

// A statement refused at a later row, inside a transaction that goes on and
// commits: what its earlier rows posted goes with them, and what the other
// statements of the transaction posted stays. (Each row posts as it is
// written, inside the statement.)
TEST_F(DerivedMoney, AStatementRefusedAtALaterRowTakesItsEarlierRowsPostingsBack)
{
    for (int id : {1, 2, 3})
        AddVoucher({0, id, 20260303, 0, 100, AdminUserId, 0, 4});
    AddContract(81, 20260302, 5, QStringLiteral("100"), 3);
    const QString vouchers = Rows(QStringLiteral("SELECT Voucher_id, Credits FROM Vouchers ORDER BY 1")).join(u' ');
    server->Execute(QStringLiteral("CREATE TEMP TRIGGER refuse_late AFTER UPDATE ON Vouchers WHEN NEW.Voucher_id = 3 "
                                   "BEGIN SELECT RAISE(ABORT, 'refused late'); END"));
    bool refused = false;
    server->container.RunOnDatabaseThread([&] {
        SqliteConnection& db = server->dm.Conn.Db();
        SqliteTransaction tx(db);
        try {
            db.execute(QStringLiteral("UPDATE Vouchers SET Credits = Credits + 10, Voucher_date = 20260410"));
        } catch (const Exception&) {
            refused = true;
        }
        db.execute(QStringLiteral("UPDATE Contracts_a SET Rate = 200 WHERE Contract_id = 81"));
        tx.commit();
    });
    server->Execute(QStringLiteral("DROP TRIGGER temp.refuse_late"));
    EXPECT_TRUE(refused);
    EXPECT_EQ(Rows(QStringLiteral("SELECT Voucher_id, Credits FROM Vouchers ORDER BY 1")).join(u' '), vouchers);
    EXPECT_EQ(StoredLedgers().toStdString(), Rebuilt().toStdString());
    EXPECT_EQ(Ledger(5).toStdString(), "202603 S 0/0 T 600/0 E 600/0");
}

// A figure an earlier version stored that no posting can read (a rate beyond
// the money range, written past the server) was never posted by this rule:
// the administrator's correction posts the contract's figures as new, and the
// log says what could not be read. The ledgers are their rebuild again.
TEST_F(DerivedMoney, AFigureStoredBeforeThatCannotBeReadIsTakenAsNeverPosted)
{
    AddContract(85, 20260302, 4, QStringLiteral("100"), 2);
    ASSERT_EQ(Ledger(4).toStdString(), "202603 S 0/0 T 200/0 E 200/0");
    QString file;
    server->container.RunOnDatabaseThread([&] { file = server->dm.Conn.Db().fileName(); });
    {
        SqliteConnection other;
        other.open(file, SqliteConnection::OpenMode::ReadWrite, SqliteConnection::Journal::Keep);
        other.execute(QStringLiteral("UPDATE Contracts_a SET Rate = 1e16 WHERE Contract_id = 85"));
        other.execute(QStringLiteral("DELETE FROM Cust_ledger"));
    }
    // A write that leaves it unreadable is refused, naming the contract and its rate.
    EXPECT_FALSE(admin->Exec(WireText::encodeUrlLP(QStringLiteral("UPDATE Contracts_a SET Freq = 3 WHERE Contract_id = 85"))));
    EXPECT_TRUE(admin->ErrorMessage().contains(QStringLiteral("Contract 85")) && admin->ErrorMessage().contains(QStringLiteral("Rate")))
        << admin->ErrorMessage().toStdString();
    EXPECT_TRUE(admin->Exec(WireText::encodeUrlLP(QStringLiteral("UPDATE Contracts_a SET Rate = 100 WHERE Contract_id = 85"))))
        << admin->ErrorMessage().toStdString();
    EXPECT_EQ(Ledger(4).toStdString(), "202603 S 0/0 T 200/0 E 200/0");
    EXPECT_EQ(StoredLedgers().toStdString(), Rebuilt().toStdString());
    EXPECT_TRUE(LogText().contains(QStringLiteral("Contract 85: what it posted before the change could not be read")));
}

} // namespace Derived_Money_test
