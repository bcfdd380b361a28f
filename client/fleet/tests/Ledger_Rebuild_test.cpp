// Rebuilding the customers' ledger: a few hundred random documents are posted
// as the workstation's windows post them (the contract's amounts from its own
// TContract, the postings through the server's methods, contracts deleted by
// the list's own routine, vouchers by the server's), then the ledger is
// rebuilt and must be the one the postings made, month by month.
#include "ClientTestSupport.h"

#include "Contracts_List.h"
#include "Layout_Unit_Contract.h"
#include "Master_Layout_Data.h"
#include "Server_Classes.h"
#include "T11_Dates.h"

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

struct Contract {
    int Id = 0;
    int Cust = 0;
    int Date = 0;
    int Type = 0;
    Currency PostedNet;  // what the editor's postings left on the ledger
    bool CheckedIn = false;
    bool HasVouchers = false;
    int Damages = 0;
    int Legs = 0;
};

struct CustVoucher {
    int Type = 0;
    int Id = 0;
    int Cust = 0;
    int Date = 0;
    Currency Debits, Credits;
};

// One month of a customer: brought forward, movements, carried forward
// (debit/credit each).
struct Month {
    Currency SD, SC, TD, TC, ED, EC;
    bool operator==(const Month&) const = default;
};
using Ledger = std::map<std::pair<int, int>, Month>;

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
    // Whole units mostly, now and then a fraction the money arithmetic must keep.
    Currency Amount(int from, int to)
    {
        const Currency whole(Pick(from, to));
        return Chance(20) ? whole + Currency::fromRaw(Pick(1, 9999)) : whole;
    }
    int SomeDay() { return IncIntDay(20230105, Pick(0, 540)); }

    void Post(int cust, int date, Currency debits, Currency credits)
    {
        ASSERT_TRUE(AdminClient().UpdateCustLedger(Currency(cust), date, debits, credits))
            << AdminClient().ErrorMessage().toStdString();
    }

    // The contract editor: the ledger is brought to the net rent; a change of
    // customer or date takes the old charge back there first.
    void PostNetRent(Contract& k)
    {
        TContract c;
        c.Load(k.Id);
        c.Calculate();
        const Currency net = c.RentCost - c.DiscountAmount;
        if (!k.PostedNet.isZero() && (postedCust[k.Id] != k.Cust || postedDate[k.Id] != k.Date)) {
            Post(postedCust[k.Id], postedDate[k.Id], -k.PostedNet, Currency());
            k.PostedNet = Currency();
        }
        if (!(net - k.PostedNet).isZero())
            Post(k.Cust, k.Date, net - k.PostedNet, Currency());
        k.PostedNet = net;
        postedCust[k.Id] = k.Cust;
        postedDate[k.Id] = k.Date;
    }

    void NewContract()
    {
        Contract k;
        k.Id = nextContract++;
        k.Cust = Pick(1, Customers);
        k.Date = SomeDay();
        k.Type = Chance(30) ? 1 : 0;
        const int back = IncIntDay(k.Date, Pick(1, 20));
        server->Execute(
            QStringLiteral("INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Vehicle_id, "
                           "Date_Out, Time_Out, Km_Out, Fuel_out, Allowed_KM, Rate, Freq, Estimated_Date_In, "
                           "Estimated_Time_In, is_Percent_Disc, Discount, Extra_Km_cost, Extra_day_cost, "
                           "Extra_time_cost, Fuel_Cost, Driver_Cost, Extra_Driver_Cost) "
                           "VALUES (?, ?, ?, ?, 1, ?, 900, 1000, 4, 300, ?, ?, ?, 1000, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {k.Id, k.Date, k.Type, k.Cust, k.Date, Amount(50, 400).toDouble(), Pick(1, 9),
             Chance(20) ? ConvertCalendar(back) : back, Chance(30) ? 1 : 0, Amount(0, 30).toDouble(),
             Amount(0, 2).toDouble(), Amount(0, 300).toDouble(), Amount(0, 40).toDouble(), Amount(0, 15).toDouble(),
             Chance(30) ? Amount(10, 100).toDouble() : 0.0, Chance(10) ? Amount(10, 60).toDouble() : 0.0});
        contracts.push_back(k);
        PostNetRent(contracts.back());
    }

    Contract* Open(bool tour = false)
    {
        std::vector<Contract*> open;
        for (Contract& k : contracts)
            if (!k.CheckedIn && (!tour || k.Type == 1))
                open.push_back(&k);
        return open.empty() ? nullptr : open[size_t(Pick(0, int(open.size()) - 1))];
    }

    void EditContract()
    {
        Contract* k = Open();
        if (!k)
            return;
        QString set = QStringLiteral("Rate = %1, Freq = %2").arg(Amount(50, 400).toString()).arg(Pick(1, 9));
        // Moving a contract moves its net rent only: its damages stay where
        // they were posted, so only a contract without damages moves.
        if (k->Damages == 0 && !k->HasVouchers && Chance(40)) {
            k->Cust = Pick(1, Customers);
            k->Date = SomeDay();
            set += QStringLiteral(", Cust_id = %1, Contract_date = %2, Date_Out = %2").arg(k->Cust).arg(k->Date);
        }
        server->Execute(QStringLiteral("UPDATE Contracts_a SET %1 WHERE Contract_id = %2").arg(set).arg(k->Id));
        PostNetRent(*k);
    }

    // A tour's leg: the ledger follows the new net rent.
    void AddLeg()
    {
        Contract* k = Open(true);
        if (!k)
            return;
        server->Execute(QStringLiteral("INSERT INTO Contracts_b (Contract_id, Row_id, From_Place, To_Place, Cost) "
                                       "VALUES (?, ?, 1, 2, ?)"),
                        {k->Id, ++k->Legs, Amount(20, 500).toDouble()});
        PostNetRent(*k);
    }

    // A damage of a contract: cost × quantity at the contract's date.
    void AddDamage()
    {
        Contract* k = Open();
        if (!k)
            return;
        const Currency cost = Amount(5, 900);
        const Currency qty = Chance(20) ? Currency::fromString(QStringLiteral("1.5")) : Currency(Pick(1, 3));
        server->Execute(QStringLiteral("INSERT INTO Damages (Contract_id, Damage_id, Damage_date, Vehicle_id, Cost, Qty) "
                                       "VALUES (?, ?, ?, 1, ?, ?)"),
                        {k->Id, ++k->Damages, k->Date, cost.toDouble(), qty.toDouble()});
        Post(k->Cust, k->Date, cost * qty, Currency());
    }

    // The check-in: the extras, the special charge less the special discount,
    // at the return date.
    void CheckIn()
    {
        Contract* k = Open();
        if (!k)
            return;
        const int dateIn = IncIntDay(k->Date, Pick(0, 30));
        server->Execute(QStringLiteral("UPDATE Contracts_a SET Date_In = ?, Time_In = ?, Km_In = ?, Fuel_In = ?, "
                                       "Special_Cost = ?, Special_disc = ?, Check_in = 1 WHERE Contract_id = ?"),
                        {dateIn, Pick(1, 23) * 100 + Pick(0, 59), 1000 + Pick(0, 2000), Pick(0, 8),
                         Chance(30) ? Amount(1, 80).toDouble() : 0.0, Chance(20) ? Amount(1, 50).toDouble() : 0.0,
                         k->Id});
        TContract c;
        c.Load(k->Id);
        c.Calculate();
        Post(k->Cust, dateIn, c.ExtraCost + c.Special_Cost - c.Special_disc, Currency());
        k->CheckedIn = true;
    }

    // A customer voucher as the voucher dialog saves it.
    void AddVoucher(int type)
    {
        CustVoucher v;
        v.Type = type;
        v.Id = ++voucherIds[type];
        Contract* k = contracts.empty() ? nullptr : &contracts[size_t(Pick(0, int(contracts.size()) - 1))];
        v.Cust = k ? k->Cust : Pick(1, Customers);
        v.Date = SomeDay();
        const Currency amount = Amount(1, 700);
        if (type == 0)
            v.Credits = amount;
        else if (type == 1)
            v.Debits = amount;
        else if (Chance(50))
            v.Debits = amount;
        else
            v.Credits = amount;
        if (k)
            k->HasVouchers = true;
        server->Execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, "
                                       "Contract_id, Debits, Credits, Pay_method, User_id) VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?)"),
                        {v.Type, v.Id, v.Date, v.Cust, k ? k->Id : 0, v.Debits.toDouble(), v.Credits.toDouble(),
                         ServerTestSupport::InProcessServer::AdminUserId});
        switch (type) {
        case 0: Post(v.Cust, v.Date, Currency(), v.Credits); break;
        case 1: Post(v.Cust, v.Date, v.Debits, Currency()); break;
        default: Post(v.Cust, v.Date, v.Debits, v.Credits); break;
        }
        vouchers.push_back(v);
    }

    // An edited voucher: its saved posting back, then the new one.
    void EditVoucher()
    {
        if (vouchers.empty())
            return;
        const size_t i = size_t(Pick(0, int(vouchers.size()) - 1));
        CustVoucher& v = vouchers[i];
        const CustVoucher old = v;
        v.Date = SomeDay();
        const Currency amount = Amount(1, 700);
        (v.Type == 1 || (v.Type == 2 && !v.Debits.isZero()) ? v.Debits : v.Credits) = amount;
        server->Execute(QStringLiteral("UPDATE Vouchers SET Voucher_date = ?, Debits = ?, Credits = ? "
                                       "WHERE Voucher_type = ? AND Voucher_id = ?"),
                        {v.Date, v.Debits.toDouble(), v.Credits.toDouble(), v.Type, v.Id});
        Post(old.Cust, old.Date, v.Type == 0 ? Currency() : -old.Debits, v.Type == 1 ? Currency() : -old.Credits);
        Post(v.Cust, v.Date, v.Type == 0 ? Currency() : v.Debits, v.Type == 1 ? Currency() : v.Credits);
    }

    void DeleteVoucher()
    {
        if (vouchers.empty())
            return;
        const size_t i = size_t(Pick(0, int(vouchers.size()) - 1));
        ASSERT_TRUE(AdminClient().DeleteVoucher(vouchers[i].Type, vouchers[i].Id)) << AdminClient().ErrorMessage().toStdString();
        vouchers.erase(vouchers.begin() + std::ptrdiff_t(i));
    }

    // A group collect: one payment shared among contracts' vouchers, posted once.
    void GroupCollect()
    {
        const int cust = Pick(1, Customers);
        const int date = SomeDay();
        const int group = ++groups;
        Currency total;
        const int shares = Pick(1, 3);
        for (int s = 0; s < shares; ++s) {
            const Currency share = Amount(10, 300);
            total += share;
            server->Execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, "
                                           "Debits, Credits, Pay_method, Parent_Voucher_id) VALUES (0, ?, ?, ?, 0, ?, 1, ?)"),
                            {++voucherIds[0], date, cust, share.toDouble(), group});
        }
        server->Execute(QStringLiteral("INSERT INTO GrVouchers (GrVoucher_id, Voucher_date, Cust_id, Credits, Pay_method) "
                                       "VALUES (?, ?, ?, ?, 1)"),
                        {group, date, cust, total.toDouble()});
        Post(cust, date, Currency(), total);
    }

    // The contracts list's own deletion (a contract without vouchers).
    void DeleteOneContract()
    {
        for (size_t i = 0; i < contracts.size(); ++i) {
            const Contract& k = contracts[i];
            // The check-in's extras are posted at the return date and taken
            // back at the contract's: only a return in the contract's month
            // leaves both in the same month.
            if (k.HasVouchers || (k.CheckedIn && ReturnMonth(k.Id) != k.Date / 100))
                continue;
            ASSERT_TRUE(DeleteContract(k.Id)) << yes.texts.join(QStringLiteral("\n")).toStdString();
            contracts.erase(contracts.begin() + std::ptrdiff_t(i));
            return;
        }
    }
    int ReturnMonth(int id)
    {
        return server->Scalar(QStringLiteral("SELECT Date_In FROM Contracts_a WHERE Contract_id = ?"), {id}).toInt() / 100;
    }

    static Currency Money(const QVariant& v) { return v.isNull() ? Currency() : Currency::fromDouble(v.toDouble()); }

    // The ledger with every month a customer has no row for filled in as
    // carrying its balance over unchanged, from the first month any ledger
    // has to the last.
    Ledger Read()
    {
        Ledger l;
        SqlResult r;
        server->container.RunOnDatabaseThread([&] {
            r = server->dm.Conn.Db().query(QStringLiteral(
                "SELECT Cust_id, Year_id * 100 + Month_id, Start_debits, Start_credits, Trans_debits, Trans_credits, "
                "End_debits, End_credits FROM Cust_ledger"));
        });
        for (const QVariantList& row : r.rows)
            l[{row[0].toInt(), row[1].toInt()}] = Month{Money(row[2]), Money(row[3]), Money(row[4]),
                                                         Money(row[5]), Money(row[6]), Money(row[7])};
        return l;
    }
    static Ledger Filled(const Ledger& l, const std::set<int>& periods)
    {
        Ledger out;
        for (int cust = 1; cust <= Customers; ++cust) {
            Month carried;
            for (const int p : periods) {
                const auto it = l.find({cust, p});
                if (it != l.end()) {
                    out[{cust, p}] = it->second;
                    carried = it->second;
                } else {
                    out[{cust, p}] = Month{carried.ED, carried.EC, Currency(), Currency(), carried.ED, carried.EC};
                }
            }
        }
        return out;
    }
    static std::string Text(const std::pair<int, int>& key, const Month& m)
    {
        return QStringLiteral("customer %1 month %2: S %3/%4 T %5/%6 E %7/%8")
            .arg(key.first).arg(key.second)
            .arg(m.SD.toString(), m.SC.toString(), m.TD.toString(), m.TC.toString(), m.ED.toString(), m.EC.toString())
            .toStdString();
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

    YesPresenter yes;
    std::mt19937 random{24};
    std::vector<Contract> contracts;
    std::vector<CustVoucher> vouchers;
    std::map<int, int> postedCust, postedDate;
    std::map<int, int> voucherIds;
    int nextContract = 1;
    int groups = 0;
};

TEST_F(LedgerRebuild, RebuildingGivesTheLedgerThePostingsMadeMonthByMonth)
{
    for (int step = 0; step < 400 && !HasFatalFailure(); ++step) {
        const int what = Pick(1, 100);
        if (what <= 18) NewContract();
        else if (what <= 26) EditContract();
        else if (what <= 34) AddLeg();
        else if (what <= 44) AddDamage();
        else if (what <= 54) CheckIn();
        else if (what <= 76) AddVoucher(Pick(0, 2));
        else if (what <= 82) EditVoucher();
        else if (what <= 88) DeleteVoucher();
        else if (what <= 94) GroupCollect();
        else DeleteOneContract();
    }
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GT(contracts.size(), 20u);

    const Ledger posted = Read();
    const QStringList postedBalances = Balances();
    // Damage the ledger first: the rebuild must not depend on what is there.
    server->Execute(QStringLiteral("UPDATE Cust_ledger SET Trans_debits = Trans_debits + 13 WHERE rowid % 3 = 0"));
    server->Execute(QStringLiteral("INSERT INTO Cust_ledger (Cust_id, Year_id, Month_id, Trans_debits) VALUES (2, 2019, 1, 99)"));
    AdminClient().RecalcCustLedger();
    const Ledger rebuilt = Read();

    std::set<int> periods;
    for (const auto& [key, m] : posted)
        periods.insert(key.second);
    for (const auto& [key, m] : rebuilt)
        periods.insert(key.second);
    const Ledger a = Filled(posted, periods), b = Filled(rebuilt, periods);
    ASSERT_EQ(a.size(), b.size());
    int differing = 0;
    for (const auto& [key, m] : a) {
        const Month& other = b.at(key);
        if (!(m == other) && ++differing <= 5)
            ADD_FAILURE() << "posted  " << Text(key, m) << "\nrebuilt " << Text(key, other);
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(Balances(), postedBalances);
}

TEST_F(LedgerRebuild, ADocumentThatCannotBePostedKeepsTheLedger)
{
    NewContract();
    AddVoucher(0);
    const Ledger before = Read();
    const QStringList balances = Balances();
    server->Execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Credits) "
                                   "VALUES (2, 77, 20241399, 1, 5)"));
    EXPECT_THROW(AdminClient().RecalcCustLedger(), Exception);
    EXPECT_TRUE(AdminClient().ErrorMessage().contains(QStringLiteral("Voucher 2/77: 20241399 is not a valid date")))
        << AdminClient().ErrorMessage().toStdString();
    EXPECT_TRUE(Read() == before);
    EXPECT_EQ(Balances(), balances);
}

} // namespace Ledger_Rebuild_test
