// The ledgers the saves post and the ledgers the server rebuilds from the
// documents are the same, month by month and after every save, to the last
// ten-thousandth: hundreds of random documents of
// every kind (contracts with legs, damages and check-ins, moved to other
// customers and months; customer vouchers of every type and pay method; cash
// deposits and draws; group collects) are created, edited and deleted, each
// save one atomic batch of the rows alone, as the windows send them (the
// server posts what the rows post as it writes them), amounts of four
// decimals and damages of fractional quantities among them, the sums the
// windows read back from the database checked against the documents' own,
// contracts deleted by the list's own routine and vouchers by the server's;
// after every save each contract's stored totals are its figures by the
// test's own account of its rows. Then both ledgers are rebuilt and compared, and every customer's
// balance and the cash box's are checked against the documents' own figures
// (the contracts' totals, the vouchers' amounts, the cash the vouchers hold),
// so a posting rule that went missing fails here even though the rebuild
// would miss it too.
#include "ClientTestSupport.h"

#include "Atomic_Batch.h"
#include "Contracts_List.h"
#include "Cust_Ledger_Sources.h"
#include "Document_Batches.h"
#include "Layout_Unit_Contract.h"
#include "Data_Access.h"
#include "Save_Runner.h"
#include "Server_Classes.h"
#include "T11_Dates.h"
#include "WireText.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace Ledger_Rebuild_test {

class YesPresenter : public MessagePresenter {
public:
    bool present(const MessageRequest& request) override
    {
        texts << request.text;
        return true;
    }
    QStringList texts;
};

// A contract as this test saved it last, with what hangs on it.
struct Contract {
    Postings::TContractDoc Row;        // the row's figures (its sums below)
    std::map<int, Currency> Legs;      // row id -> cost
    std::map<int, Currency> Damages;   // damage id -> cost × quantity
    int NextLeg = 1, NextDamage = 1;
    bool HasVouchers = false;
};

struct Voucher {
    Postings::TVoucherDoc Row;
    int Contract = 0;
};

// One month of a ledger: brought forward, movements, carried forward.
struct Month {
    Currency SD, SC, TD, TC, ED, EC;
    bool operator==(const Month&) const = default;
};
using Ledger = std::map<std::pair<int, int>, Month>;  // (customer or 0 for the cash box, yyyymm)

class LedgerRebuild : public ClientTestSupport::ClientTest {
protected:
    static constexpr int Customers = 6;

    void SetUp() override
    {
        ClientTest::SetUp();
        server->container.Presenter().SetDesktopPresenter(&yes);
        for (int c = 1; c <= Customers; ++c)
            server->Execute(QStringLiteral("INSERT INTO Customers (Item_id, Name_a, Name_e, ID_type, ID_number) "
                                           "VALUES (?, ?, ?, 1, ?)"),
                            {c, QStringLiteral("عميل %1").arg(c), QStringLiteral("Customer %1").arg(c),
                             QStringLiteral("C-%1").arg(c)});
    }

    int Pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); }
    bool Chance(int percent) { return Pick(1, 100) <= percent; }
    // Amounts as the boxes take them (two decimals), now and then a whole one,
    // and now and then one of four decimals (a rate divided, an imported figure).
    Currency Amount(int from, int to)
    {
        const Currency whole(Pick(from, to));
        if (Chance(15))
            return whole + Currency::fromRaw(Pick(1, 9999));
        return Chance(40) ? whole + Currency::fromRaw(Pick(1, 99) * 100) : whole;
    }
    // A damage's quantity: mostly whole, now and then a fraction whose
    // product with the cost falls between ten-thousandths (33.3333 × 1.5).
    Currency Quantity()
    {
        static const char* const fractions[] = {"1.5", "1.5", "0.25", "2.3333", "0.3333", "1.0001"};
        if (Chance(40))
            return Currency::fromString(QString::fromLatin1(fractions[Pick(0, 5)]));
        return Currency(Pick(1, 3));
    }
    // A day of a year and a half, a fifth of them written in the Hijri calendar.
    int SomeDay()
    {
        const int day = IncIntDay(20250105, Pick(0, 540));
        return Chance(20) ? ConvertCalendar(day) : day;
    }
    static QString Sql(Currency c) { return c.toString(); }
    static RpcCall Exec(const QString& sql) { return TMethodAdminClient::ExecCall(WireText::encodeUrlLP(sql)); }

    // A save: the row's statements, one batch.
    void Save(const QStringList& statements)
    {
        TAtomicBatch b;
        for (const QString& s : statements)
            b.Add(Exec(s));
        TSaveRunner save(b);
        ASSERT_TRUE(save.Run()) << save.Text().toStdString() << "\n" << statements.join('\n').toStdString();
    }

    Postings::TContractDoc Doc(const Contract& k) const
    {
        Postings::TContractDoc d = k.Row;
        d.LegsCost = d.DamagesCost = Currency();
        for (const auto& [row, cost] : k.Legs)
            d.LegsCost += cost;
        for (const auto& [id, amount] : k.Damages)
            d.DamagesCost += amount;
        return d;
    }
    static QString RowSql(const Postings::TContractDoc& r)
    {
        return QStringLiteral("Contract_date = %1, Contract_Type = %2, Cust_id = %3, Rate = %4, Freq = %5, "
                              "Driver_Cost = %6, is_Percent_Disc = %7, Discount = %8, Check_in = %9, Date_In = %10, "
                              "Time_In = %11, Estimated_Date_In = %12, Estimated_Time_In = %13, Km_Out = %14, "
                              "Allowed_KM = %15, Km_In = %16, Extra_Km_cost = %17, Fuel_out = %18, Fuel_In = %19, "
                              "Fuel_Cost = %20, Extra_day_cost = %21, Extra_time_cost = %22, Special_Cost = %23, "
                              "Special_disc = %24")
            .arg(r.Contract_date).arg(r.Contract_Type).arg(r.Cust_id).arg(Sql(r.Rate)).arg(r.Freq)
            .arg(Sql(r.Driver_Cost)).arg(r.is_Percent_Disc ? 1 : 0).arg(Sql(r.Discount)).arg(r.Check_in ? 1 : 0)
            .arg(r.Date_In).arg(r.Time_In).arg(r.Estimated_Date_In).arg(r.Estimated_Time_In).arg(r.Km_Out)
            .arg(r.Allowed_KM).arg(r.Km_In).arg(Sql(r.Extra_Km_cost)).arg(r.Fuel_out).arg(r.Fuel_In)
            .arg(Sql(r.Fuel_Cost)).arg(Sql(r.Extra_day_cost)).arg(Sql(r.Extra_time_cost)).arg(Sql(r.Special_Cost))
            .arg(Sql(r.Special_disc));
    }
    // The contract as its windows see it: its row and the sums of its legs
    // and damages read back from the database by the contract object.
    static Postings::TContractDoc AsTheWindowsRead(int ContractId)
    {
        TContract c;
        c.Load(ContractId);
        c.ReadAmounts();
        return c.Document();
    }
    // What a window does for a contract: its rows, which the server posts as
    // it writes them.
    void SaveContract(Contract& k, const Contract& next, QStringList statements)
    {
        statements.prepend(QStringLiteral("UPDATE Contracts_a SET %1 WHERE Contract_id = %2")
                               .arg(RowSql(next.Row))
                               .arg(k.Row.Contract_id));
        Save(statements);
        if (!HasFailure())
            k = next;
        // The sums the windows read back are the ones the ledger was posted with.
        if (!HasFailure()) {
            const Postings::TContractDoc read = AsTheWindowsRead(k.Row.Contract_id);
            const Postings::TContractDoc own = Doc(k);
            EXPECT_EQ(read.LegsCost.toString().toStdString(), own.LegsCost.toString().toStdString());
            EXPECT_EQ(read.DamagesCost.toString().toStdString(), own.DamagesCost.toString().toStdString());
        }
    }

    void NewContract()
    {
        Contract k;
        Postings::TContractDoc& r = k.Row;
        r.Contract_id = nextContract++;
        r.Contract_date = SomeDay();
        r.Contract_Type = Chance(30) ? 1 : 0;
        r.Cust_id = Pick(1, Customers);
        r.Rate = Amount(50, 400);
        r.Freq = Pick(1, 9);
        r.Driver_Cost = Chance(30) ? Amount(10, 100) : Currency();
        r.is_Percent_Disc = Chance(30);
        r.Discount = r.is_Percent_Disc ? Currency(Pick(0, 30)) : Amount(0, 30);
        r.Estimated_Date_In = IncIntDay(Postings::GregorianDay(r.Contract_date), Pick(1, 20));
        if (Chance(20))
            r.Estimated_Date_In = ConvertCalendar(r.Estimated_Date_In);
        r.Estimated_Time_In = 1000;
        r.Km_Out = 1000;
        r.Allowed_KM = 300;
        r.Fuel_out = 4;
        r.Extra_Km_cost = Amount(0, 2);
        r.Extra_day_cost = Chance(20) ? Currency() : Amount(0, 300);  // some offices charge by the hour alone
        r.Extra_time_cost = Amount(0, 40);
        r.Fuel_Cost = Amount(0, 15);
        Save({QStringLiteral("INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Vehicle_id, "
                             "Date_Out, Time_Out) VALUES (%1, %2, 0, 1, 1, %2, 900)")
                  .arg(r.Contract_id)
                  .arg(r.Contract_date),
              QStringLiteral("UPDATE Contracts_a SET %1 WHERE Contract_id = %2").arg(RowSql(r)).arg(r.Contract_id)});
        contracts[r.Contract_id] = k;
    }

    Contract* SomeContract(bool tour = false)
    {
        std::vector<Contract*> open;
        for (auto& [id, k] : contracts)
            if (!tour || k.Row.Contract_Type == 1)
                open.push_back(&k);
        return open.empty() ? nullptr : open[size_t(Pick(0, int(open.size()) - 1))];
    }

    // The editor: new figures, and now and then another customer or month,
    // whatever hangs on the contract (legs, damages, a check-in's extras).
    void EditContract()
    {
        Contract* k = SomeContract();
        if (!k)
            return;
        Contract next = *k;
        next.Row.Rate = Amount(50, 400);
        next.Row.Freq = Pick(1, 9);
        next.Row.Discount = next.Row.is_Percent_Disc ? Currency(Pick(0, 30)) : Amount(0, 30);
        // A contract that holds payments keeps its customer (they are the customer's).
        if (Chance(50) && !k->HasVouchers)
            next.Row.Cust_id = Pick(1, Customers);
        if (Chance(50))
            next.Row.Contract_date = SomeDay();
        SaveContract(*k, next, {});
    }

    // A tour's legs: added, repriced, removed.
    void ChangeLeg()
    {
        Contract* k = SomeContract(true);
        if (!k)
            return;
        Contract next = *k;
        const int id = k->Row.Contract_id;
        QString sql;
        if (k->Legs.empty() || Chance(50)) {
            const int row = next.NextLeg++;
            next.Legs[row] = Amount(20, 500);
            sql = QStringLiteral("INSERT INTO Contracts_b (Contract_id, Row_id, From_Place, To_Place, Cost) VALUES (%1, %2, 1, 2, %3)")
                      .arg(id).arg(row).arg(Sql(next.Legs[row]));
        } else {
            auto it = next.Legs.begin();
            std::advance(it, Pick(0, int(next.Legs.size()) - 1));
            if (Chance(50)) {
                it->second = Amount(20, 500);
                sql = QStringLiteral("UPDATE Contracts_b SET Cost = %1 WHERE Contract_id = %2 AND Row_id = %3")
                          .arg(Sql(it->second)).arg(id).arg(it->first);
            } else {
                sql = QStringLiteral("DELETE FROM Contracts_b WHERE Contract_id = %1 AND Row_id = %2").arg(id).arg(it->first);
                next.Legs.erase(it);
            }
        }
        SaveContract(*k, next, {sql});
    }

    // The damages window: cost × quantity, charged at the contract's date.
    void ChangeDamage()
    {
        Contract* k = SomeContract();
        if (!k)
            return;
        Contract next = *k;
        const int id = k->Row.Contract_id;
        // A cost of four decimals ending in an odd digit times 1.5 falls on
        // half a ten-thousandth, where rounding the exact product and rounding
        // its floating-point value part.
        const Currency cost = Chance(30) ? Currency(Pick(5, 900)) + Currency::fromRaw(Pick(0, 4999) * 2 + 1)
                                         : Amount(5, 900);
        const Currency qty = Quantity();
        QString sql;
        if (k->Damages.empty() || Chance(50)) {
            const int d = next.NextDamage++;
            next.Damages[d] = Postings::DamageAmount(cost, qty);
            sql = QStringLiteral("INSERT INTO Damages (Contract_id, Damage_id, Damage_date, Vehicle_id, Cost, Qty) "
                                 "VALUES (%1, %2, %3, 1, %4, %5)")
                      .arg(id).arg(d).arg(k->Row.Contract_date).arg(Sql(cost), Sql(qty));
        } else {
            auto it = next.Damages.begin();
            std::advance(it, Pick(0, int(next.Damages.size()) - 1));
            if (Chance(50)) {
                it->second = Postings::DamageAmount(cost, qty);
                sql = QStringLiteral("UPDATE Damages SET Cost = %1, Qty = %2 WHERE Contract_id = %3 AND Damage_id = %4")
                          .arg(Sql(cost), Sql(qty)).arg(id).arg(it->first);
            } else {
                sql = QStringLiteral("DELETE FROM Damages WHERE Contract_id = %1 AND Damage_id = %2").arg(id).arg(it->first);
                next.Damages.erase(it);
            }
        }
        SaveContract(*k, next, {sql});
    }

    // The check-in: the return, its extras, a special charge and discount.
    void CheckIn()
    {
        std::vector<Contract*> out;
        for (auto& [id, k] : contracts)
            if (!k.Row.Check_in)
                out.push_back(&k);
        if (out.empty())
            return;
        Contract* k = out[size_t(Pick(0, int(out.size()) - 1))];
        Contract next = *k;
        Postings::TContractDoc& r = next.Row;
        r.Check_in = true;
        r.Date_In = IncIntDay(Postings::GregorianDay(r.Contract_date), Pick(0, 30));
        r.Time_In = Pick(1, 23) * 100 + Pick(0, 59);
        r.Km_In = 1000 + Pick(0, 2000);
        r.Fuel_In = Pick(0, 8);
        r.Special_Cost = Chance(30) ? Amount(1, 80) : Currency();
        r.Special_disc = Chance(20) ? Amount(1, 50) : Currency();
        SaveContract(*k, next, {});
    }

    // A customer voucher (collect, outlay, adjustment) or a cash deposit or
    // draw, new or edited, as its dialog saves it.
    void SaveVoucher()
    {
        Voucher v;
        Voucher* existing = nullptr;
        if (!vouchers.empty() && Chance(30)) {
            auto it = vouchers.begin();
            std::advance(it, Pick(0, int(vouchers.size()) - 1));
            existing = &it->second;
            v = *existing;
        } else {
            v.Row.Voucher_type = Pick(0, 4);
            v.Row.Voucher_id = ++voucherIds[v.Row.Voucher_type];
            if (v.Row.Voucher_type <= 2 && !contracts.empty() && Chance(70)) {
                auto it = contracts.begin();
                std::advance(it, Pick(0, int(contracts.size()) - 1));
                v.Contract = it->first;
                v.Row.Cust_id = it->second.Row.Cust_id;
                it->second.HasVouchers = true;
            } else if (v.Row.Voucher_type <= 2) {
                v.Row.Cust_id = Pick(1, Customers);
            }
        }
        Postings::TVoucherDoc& r = v.Row;
        r.Voucher_date = SomeDay();
        r.Pay_method = r.Voucher_type == 2 ? 0 : Pick(0, 2);
        const Currency amount = Amount(1, 700);
        r.Debits = r.Credits = Currency();
        if (r.Voucher_type == 0 || r.Voucher_type == 3 || (r.Voucher_type == 2 && Chance(50)))
            r.Credits = amount;
        else
            r.Debits = amount;
        const QString values = QStringLiteral("Voucher_date = %1, Cust_id = %2, Contract_id = %3, Debits = %4, "
                                              "Credits = %5, Pay_method = %6")
                                   .arg(r.Voucher_date).arg(r.Cust_id).arg(v.Contract).arg(Sql(r.Debits), Sql(r.Credits))
                                   .arg(r.Pay_method);
        const QString key = QStringLiteral("Voucher_type = %1 AND Voucher_id = %2").arg(r.Voucher_type).arg(r.Voucher_id);
        QStringList sql;
        if (!existing)
            sql << QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, User_id, Deleted) VALUES (%1, %2, %3, 0)")
                       .arg(r.Voucher_type).arg(r.Voucher_id).arg(ServerTestSupport::InProcessServer::AdminUserId);
        sql << QStringLiteral("UPDATE Vouchers SET %1 WHERE %2").arg(values, key);
        Save(sql);
        if (!HasFailure())
            vouchers[{r.Voucher_type, r.Voucher_id}] = v;
    }

    // The cash book's deletion (the server's); the cash check may refuse it.
    void DeleteVoucher()
    {
        if (vouchers.empty())
            return;
        auto it = vouchers.begin();
        std::advance(it, Pick(0, int(vouchers.size()) - 1));
        bool deleted = false;
        try {
            deleted = AdminClient().DeleteVoucher(it->first.first, it->first.second);
        } catch (const Exception& e) {
            // The box would go negative: the cash check refuses, nothing changes.
            ASSERT_TRUE(e.message().contains(QStringLiteral("cash ledger will be less than zero"))) << e.message().toStdString();
            return;
        }
        ASSERT_TRUE(deleted) << AdminClient().ErrorMessage().toStdString();
        vouchers.erase(it);
    }

    // A group collect: one payment shared among collecting vouchers, each
    // share's number taken inside the batch (a share may pay one of the
    // contracts).
    void GroupCollect()
    {
        const int cust = Pick(1, Customers);
        const int date = SomeDay();
        const int method = Pick(0, 1);
        const int group = ++groups;
        Currency total;
        TAtomicBatch b;
        std::vector<Voucher> shares;
        for (int s = Pick(1, 3); s > 0; --s) {
            Voucher share;
            share.Row.Voucher_id = ++voucherIds[0];
            share.Row.Voucher_date = date;
            share.Row.Cust_id = cust;
            share.Row.Credits = Amount(10, 300);
            share.Row.Pay_method = method;
            // A share pays one of the customer's contracts, or none.
            std::vector<Contract*> own;
            for (auto& [id, k] : contracts)
                if (k.Row.Cust_id == cust)
                    own.push_back(&k);
            if (!own.empty() && Chance(50)) {
                Contract* k = own[size_t(Pick(0, int(own.size()) - 1))];
                share.Contract = k->Row.Contract_id;
                k->HasVouchers = true;
            }
            total += share.Row.Credits;
            const QString id = b.TakeNumber(QStringLiteral("Share_%1").arg(s), QStringLiteral("Vouchers"),
                                            QStringLiteral("Voucher_id"), QStringLiteral("Voucher_type=0"));
            b.Add(Exec(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Contract_id, "
                                      "Debits, Credits, Pay_method, Deleted, Parent_Voucher_id) VALUES (0, %1, %2, %3, %4, 0, "
                                      "%5, %6, 0, %7)")
                           .arg(id).arg(date).arg(cust).arg(share.Contract).arg(Sql(share.Row.Credits)).arg(method)
                           .arg(group)));
            shares.push_back(share);
        }
        b.Add(Exec(QStringLiteral("INSERT INTO GrVouchers (GrVoucher_id, Voucher_date, Cust_id, Credits, Pay_method) "
                                  "VALUES (%1, %2, %3, %4, %5)")
                       .arg(group).arg(date).arg(cust).arg(Sql(total)).arg(method)));
        TSaveRunner save(b);
        ASSERT_TRUE(save.Run()) << save.Text().toStdString();
        for (const Voucher& v : shares)
            vouchers[{0, v.Row.Voucher_id}] = v;
    }

    // Every contract's stored totals are what the test's own figures give:
    // its amounts by the rule, what the vouchers that name it collected, the
    // difference.
    void ExpectTheTotalsAreTheDocuments(const std::string& when)
    {
        std::map<int, Currency> credits;
        for (const auto& [key, v] : vouchers)
            if (v.Contract > 0)
                credits[v.Contract] += v.Row.Credits - v.Row.Debits;
        int differing = 0;
        for (const auto& [id, k] : contracts) {
            const Currency total = Postings::ContractAmounts(Doc(k)).TotalCost;
            const QString expected = total.toString() + u'/' + credits[id].toString() + u'/' + (total - credits[id]).toString();
            const SqlResult r = server->Query(
                QStringLiteral("SELECT TotalCost, Credits, Dues FROM Contracts_a WHERE Contract_id = %1").arg(id));
            const QString stored = r.isEmpty() ? QStringLiteral("no row")
                                               : Money(r.rows[0][0]).toString() + u'/' + Money(r.rows[0][1]).toString() + u'/'
                                                     + Money(r.rows[0][2]).toString();
            if (stored != expected && ++differing <= 5)
                ADD_FAILURE() << when << ": contract " << id << " stores " << stored.toStdString() << ", its documents give "
                              << expected.toStdString();
        }
    }

    // The contracts list's own deletion (of a contract without vouchers).
    void DeleteOneContract()
    {
        for (auto it = contracts.begin(); it != contracts.end(); ++it)
            if (!it->second.HasVouchers) {
                ASSERT_TRUE(DeleteContract(it->first)) << yes.texts.join(QStringLiteral("\n")).toStdString();
                contracts.erase(it);
                return;
            }
    }

    static Currency Money(const QVariant& v) { return v.isNull() ? Currency() : Currency::fromDouble(v.toDouble()); }

    // Both ledgers, every month any row has filled in for every customer (a
    // month without a row carries the balance over unchanged).
    Ledger Read()
    {
        Ledger l;
        std::set<int> periods, owners;
        for (const char* sql : {"SELECT Cust_id, Year_id * 100 + Month_id, Start_debits, Start_credits, Trans_debits, "
                                "Trans_credits, End_debits, End_credits FROM Cust_ledger",
                                "SELECT 0, Year_id * 100 + Month_id, Start_debits, Start_credits, Trans_debits, "
                                "Trans_credits, End_debits, End_credits FROM Cash_ledger"})
            for (const QVariantList& row : server->Query(QString::fromLatin1(sql)).rows) {
                l[{row[0].toInt(), row[1].toInt()}] = Month{Money(row[2]), Money(row[3]), Money(row[4]),
                                                             Money(row[5]), Money(row[6]), Money(row[7])};
                periods.insert(row[1].toInt());
                owners.insert(row[0].toInt());
            }
        return l;
    }
    static Ledger Filled(const Ledger& l, const std::set<int>& periods)
    {
        Ledger out;
        for (int owner = 0; owner <= Customers; ++owner) {
            Month carried;
            for (const int p : periods) {
                const auto it = l.find({owner, p});
                if (it != l.end()) {
                    out[{owner, p}] = it->second;
                    carried = it->second;
                } else {
                    out[{owner, p}] = Month{carried.ED, carried.EC, Currency(), Currency(), carried.ED, carried.EC};
                }
            }
        }
        return out;
    }
    static std::string Text(const std::pair<int, int>& key, const Month& m)
    {
        return QStringLiteral("%1 month %2: S %3/%4 T %5/%6 E %7/%8")
            .arg(key.first == 0 ? QStringLiteral("cash") : QStringLiteral("customer %1").arg(key.first))
            .arg(key.second)
            .arg(m.SD.toString(), m.SC.toString(), m.TD.toString(), m.TC.toString(), m.ED.toString(), m.EC.toString())
            .toStdString();
    }
    // The months in which two readings of the ledgers differ (the first few
    // reported), a month without a row carrying the balance over unchanged.
    static int DifferingMonths(const Ledger& posted, const Ledger& rebuilt, const std::string& when)
    {
        std::set<int> periods;
        for (const auto& [key, m] : posted)
            periods.insert(key.second);
        for (const auto& [key, m] : rebuilt)
            periods.insert(key.second);
        const Ledger a = Filled(posted, periods), b = Filled(rebuilt, periods);
        int differing = 0;
        for (const auto& [key, m] : a) {
            const Month& other = b.at(key);
            if (!(m == other) && ++differing <= 5)
                ADD_FAILURE() << when << "\nposted  " << Text(key, m) << "\nrebuilt " << Text(key, other);
        }
        return differing;
    }
    // The ledgers the rebuild would write now (RecalcCustLedger and
    // RecalcCashLedger post these rows into empty ledgers), read without
    // writing them.
    Ledger Rebuild()
    {
        Postings::TMonths customers, cash;
        server->container.RunOnDatabaseThread([&] {
            customers = Cust_Ledger_Sources::CustomerMonths(server->dm.Conn.Db());
            cash = Cust_Ledger_Sources::CashMonths(server->dm.Conn.Db());
        });
        Ledger l;
        for (const Postings::TMonths* months : {&customers, &cash})
            for (const Postings::TLedgerRow& r : Postings::LedgerRows(*months))
                l[{r.CustId, r.Year * 100 + r.Month}] = Month{r.Start_debits, r.Start_credits, r.Trans_debits,
                                                              r.Trans_credits, r.End_debits, r.End_credits};
        return l;
    }
    // The stored ledgers are what their rebuild gives, to the last ten-thousandth.
    void ExpectTheLedgersAreTheirRebuild(const std::string& when)
    {
        EXPECT_EQ(DifferingMonths(Read(), Rebuild(), when), 0);
    }
    QStringList Balances()
    {
        QStringList b;
        for (int c = 1; c <= Customers; ++c)
            b << Money(server->Scalar(QStringLiteral("SELECT Debits FROM Customers WHERE Item_id = ?"), {c})).toString()
                     + QLatin1Char('/')
                     + Money(server->Scalar(QStringLiteral("SELECT Credits FROM Customers WHERE Item_id = ?"), {c})).toString();
        return b;
    }
    // What each customer owes by the documents' own figures: the contracts'
    // totals as the contract object computes them, less what the vouchers
    // collected, plus what they paid out.
    std::map<int, Currency> OwedByTheDocuments()
    {
        std::map<int, Currency> owed;
        for (const auto& [id, k] : contracts) {
            TContract c;
            c.Load(id);
            c.ReadAmounts();
            owed[c.Cust_ID] += c.TotalCost;
        }
        for (const QVariantList& row :
             server->Query(QStringLiteral("SELECT Cust_id, Voucher_type, Debits, Credits FROM Vouchers WHERE Deleted = 0 "
                                          "AND Voucher_type IN (0, 1, 2)")).rows) {
            const int type = row[1].toInt();
            owed[row[0].toInt()] += (type == 0 ? Currency() : Money(row[2])) - (type == 1 ? Currency() : Money(row[3]));
        }
        return owed;
    }

    YesPresenter yes;
    std::mt19937 random{24};
    std::map<int, Contract> contracts;
    std::map<std::pair<int, int>, Voucher> vouchers;
    std::map<int, int> voucherIds;
    int nextContract = 1;
    int groups = 0;
};

TEST_F(LedgerRebuild, TheSavesPostWhatTheRebuildPostsMonthByMonthAndWhatTheDocumentsSay)
{
    static const char* const kinds[] = {"new contract", "contract edited", "leg",       "damage", "check-in",
                                        "voucher",      "voucher deleted", "group collect", "contract deleted"};
    for (int step = 0; step < 500 && !HasFailure(); ++step) {
        const int what = Pick(1, 100);
        const int kind = what <= 14 ? 0 : what <= 28 ? 1 : what <= 36 ? 2 : what <= 46 ? 3 : what <= 54 ? 4
                       : what <= 80 ? 5 : what <= 86 ? 6 : what <= 92 ? 7 : 8;
        switch (kind) {
        case 0: NewContract(); break;
        case 1: EditContract(); break;
        case 2: ChangeLeg(); break;
        case 3: ChangeDamage(); break;
        case 4: CheckIn(); break;
        case 5: SaveVoucher(); break;
        case 6: DeleteVoucher(); break;
        case 7: GroupCollect(); break;
        default: DeleteOneContract(); break;
        }
        if (!HasFailure()) {
            ExpectTheLedgersAreTheirRebuild("after step " + std::to_string(step) + " (" + kinds[kind] + ")");
            ExpectTheTotalsAreTheDocuments("after step " + std::to_string(step) + " (" + kinds[kind] + ")");
        }
    }
    ASSERT_FALSE(HasFailure());
    ASSERT_GT(contracts.size(), 20u);
    ASSERT_GT(vouchers.size(), 40u);

    const Ledger posted = Read();
    const QStringList postedBalances = Balances();
    // The documents' own figures: each customer's balance and the cash box's.
    const std::map<int, Currency> owed = OwedByTheDocuments();
    for (int c = 1; c <= Customers; ++c) {
        const auto it = owed.find(c);
        EXPECT_EQ(Money(server->Scalar(QStringLiteral("SELECT Debits - Credits FROM Customers WHERE Item_id = ?"), {c}))
                      .toString()
                      .toStdString(),
                  (it == owed.end() ? Currency() : it->second).toString().toStdString())
            << "customer " << c;
    }
    EXPECT_EQ(AdminClient().CashAmountAll().toString().toStdString(),
              AdminClient().CashAmount(0, 20991231).toString().toStdString());

    // Damage the ledgers first: the rebuild must not depend on what is there.
    server->Execute(QStringLiteral("UPDATE Cust_ledger SET Trans_debits = Trans_debits + 13 WHERE rowid % 3 = 0"));
    server->Execute(QStringLiteral("INSERT INTO Cust_ledger (Cust_id, Year_id, Month_id, Trans_debits) VALUES (2, 2019, 1, 99)"));
    server->Execute(QStringLiteral("UPDATE Cash_ledger SET Trans_credits = Trans_credits + 7"));
    Administrator().RecalcCustLedger();
    Administrator().RecalcCashLedger();
    EXPECT_EQ(DifferingMonths(posted, Read(), "after the ledgers were damaged and rebuilt"), 0);
    EXPECT_EQ(Balances(), postedBalances);
    // No month is numbered like a Hijri year.
    for (const auto& [key, m] : posted)
        EXPECT_GT(key.second / 100, 1900) << Text(key, m);
}

// A document whose date names no day (old data, a raw statement) was never
// posted: the rebuild leaves it out and names it, and the ledgers stay what
// the other documents post.
TEST_F(LedgerRebuild, ADocumentThatWasNeverPostedIsNamedByTheRebuild)
{
    NewContract();
    SaveVoucher();
    const Ledger before = Read();
    const QStringList balances = Balances();
    server->Execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Credits) "
                                   "VALUES (2, 77, 20241399, 1, 5)"));
    Administrator().RecalcCustLedger();
    EXPECT_TRUE(Administrator().ErrorMessage().contains(QStringLiteral("Voucher 2/77 (20241399)")))
        << Administrator().ErrorMessage().toStdString();
    EXPECT_TRUE(Read() == before);
    EXPECT_EQ(Balances(), balances);
}

} // namespace Ledger_Rebuild_test
