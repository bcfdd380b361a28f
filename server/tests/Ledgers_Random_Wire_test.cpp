// Random work of an office against the real NorvantaSvr over TCP: saves in
// the windows' shape (contracts, legs, damages of fractional quantities,
// check-ins with late returns, vouchers of every kind, deletions, group
// collects; now and then in the shape of a workstation of an earlier
// version) mixed with bare statements on every table a posting is read from,
// sent by the administrator and by clerks holding exactly their windows'
// rights, dates of both calendars mixed. A statement the server refuses
// changes nothing; after every one, the stored ledgers, every customer's
// balance and every contract's totals are what this test computes on its own
// from the documents as stored, and the server's rebuild finds nothing to
// change.
//
// NORVANTA_LEDGER_SEED picks the seeds ("7,8"; the same seed, the same run);
// NORVANTA_LEDGER_STEPS the number of steps (a longer run is a bench's);
// NORVANTA_LEDGER_VERBOSE prints each step and how it ended.
#include "ClerksServerTestSupport.h"
#include "ServerProcess.h"

#include "Server_Classes.h"
#include "T11_Dates.h"
#include "Table_Rights.h"
#include "WireText.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>

namespace Ledgers_Random_Wire_test {

const QString Password = QStringLiteral("Ledgers-Random-1");
// The two accounts the suite creates. MoneyId is also written as User_id into the vouchers
// WindowSave and BareStatement insert, whichever connection sends them, so a voucher entered by
// the administrator still belongs to this clerk.
constexpr int MoneyId = 21, FleetId = 22;
constexpr int Customers = 5;
// Screens and the rights on each, in the form ScreenRowsOf reads. Money gets voucher and cash
// screens and no contract screen, Fleet the reverse, so a bare statement sent by the wrong clerk
// meets the server's rights.
const QString MoneyRights = QStringLiteral(
    "Voucher_Collect:Open,Add,Edit,Delete Voucher_Outlay:Open,Add,Edit,Delete Voucher_Adjust:Open,Add,Edit,Delete "
    "Cash_Deposit:Open,Add,Edit,Delete Cash_Draw:Open,Add,Edit,Delete GrVouchers_List:Open,Add");
const QString FleetRights = QStringLiteral(
    "Contract_Edit:Open,Add,Edit,Delete Check_IN:Open Vehicle_Failures:Open,Add,Edit,Delete Contracts_List:Open,Delete");

QString LP(const QString& t) { return WireText::encodeLP(t); }
QString U(const QString& t) { return WireText::encodeUrlLP(t); }
// Describes a call as one step of an AppServer.RunAtomic batch. Nothing is sent here; Send passes
// the whole array of steps at once.
QJsonObject StepOf(const RpcCall& c) { return {{QStringLiteral("call"), c.method}, {QStringLiteral("args"), c.args}}; }
QJsonObject ExecStep(const QString& sql) { return StepOf(TMethodAdminClient::ExecCall(U(sql))); }

// ---- The test's own account of what the documents post --------------------
// Amounts in ten-thousandths, computed here without the server's rule.
using Money = qint64;

// Brings a value read as a double back to an exact integer: 12.3456 times 10000 may land just
// beside 123456, and llround settles it. Null counts as 0, so an amount left unset and a zero one
// are the same to this test.
Money M(const QVariant& v)
{
    return v.isNull() ? 0 : Money(std::llround(v.toDouble() * 10000.0));
}
// Always four decimals, so equal amounts give equal text. The checks below compare figures as text
// and depend on this.
QString Text(Money m)
{
    return QString::number(double(m) / 10000.0, 'f', 4);
}
// Rounds n / d to the nearest whole number, a tie going to the even one; d must be positive.
// Division cuts toward zero, so the sign of n decides which way the correction goes: 25 / 10 stays
// 2, 35 / 10 becomes 4, -35 / 10 becomes -4. The 128 bits hold the product of two amounts that are
// each already scaled by 10000.
Money HalfEven(__int128 n, __int128 d)
{
    __int128 q = n / d, r = n % d;
    if (r < 0)
        r = -r;
    if (r * 2 > d || (r * 2 == d && q % 2 != 0))
        q += n < 0 ? -1 : 1;
    return Money(q);
}
// The Gregorian day of a date of either calendar (years 1300 to 1499 are Hijri).
int Gregorian(int date)
{
    // ConvertCalendar turns a date into the other calendar, so it may only be called here when the
    // year shows a Hijri date; a Gregorian one, or 0, passes through unchanged.
    return date / 10000 >= 1300 && date / 10000 <= 1499 ? ConvertCalendar(date) : date;
}
// Gives an invalid QDate for a number that names no day, such as 20251340. MonthOf and LateCharges
// test for that instead of checking the integer themselves.
QDate DayOf(int date)
{
    const int g = Gregorian(date);
    return IsValidIntDate(date) ? QDate(g / 10000, g / 100 % 100, g % 100) : QDate();
}
// The ledger month of a date as yyyymm, Gregorian whatever calendar the date was written in:
// 20250317 gives 202503. 0 means no month, and Compute posts nothing for it.
int MonthOf(int date)
{
    const QDate d = DayOf(date);
    return d.isValid() ? d.year() * 100 + d.month() : 0;
}

// A late return's charges, as the office charges them: whole hours late
// (minutes beyond the last hour are free), a day's price for each whole day,
// an hour's for each hour left, the hours never dearer than a day; without a
// day's price, every hour at the hour's.
Money LateCharges(int estDate, int estTime, int inDate, int inTime, Money dayCost, Money hourCost)
{
    // Example: due on 10 March at 10:00, back on 12 March at 13:30, a day at 100 and an hour at
    // 40. That is 3090 minutes, 51 whole hours, 2 days and 3 hours; the hours would cost 120 and
    // are held to 100, so the charge is 300. A missing or impossible date on either side charges
    // nothing.
    const QDate est = DayOf(estDate), in = DayOf(inDate);
    if (!est.isValid() || !in.isValid())
        return 0;
    // Minutes on one continuous scale, so that a difference across midnight or a month's end needs
    // no special case. The time is hhmm, 1330 being 810 minutes; one that no clock shows, such as
    // 1275, counts as midnight.
    const auto minutes = [](const QDate& d, int hhmm) {
        const int h = hhmm / 100, m = hhmm % 100;
        const bool ok = h >= 0 && h < 24 && m >= 0 && m < 60;
        return d.toJulianDay() * 1440 + (ok ? h * 60 + m : 0);
    };
    const qint64 late = minutes(in, inTime) - minutes(est, estTime);
    if (late <= 0)
        return 0;
    const qint64 hours = late / 60, days = hours / 24, rest = hours % 24;
    if (dayCost == 0)
        return hourCost * hours;
    Money byHours = hourCost * rest;
    // The cap applies only to the hours left over after the whole days. A day's price below zero
    // caps them at nothing instead of turning them into a credit.
    if (rest > 0 && byHours > dayCost)
        byHours = dayCost > 0 ? dayCost : 0;
    return dayCost * days + byHours;
}

// A row read back from the server: values by column name.
using Row = std::map<QString, QVariant>;

// What the documents alone imply. It holds movements by month, not balances; carrying a balance
// from month to month is done in ExpectTheFiguresAreTheDocuments, where the months that have a
// stored row are known too.
struct Account {
    // (owner: a customer, 0 the cash box; yyyymm) -> debits, credits
    std::map<std::pair<int, int>, std::pair<Money, Money>> moves;
    std::map<int, QString> totals;  // contract -> "total/credits/dues"
};

// Null reads as 0. A column that was not asked for in Read makes at() throw, so a name added to
// Compute must also be added to the column lists.
int I(const Row& r, const char* c)
{
    const QVariant v = r.at(QLatin1String(c));
    return v.isNull() ? 0 : int(v.toLongLong());
}
Money A(const Row& r, const char* c) { return M(r.at(QLatin1String(c))); }

// Works only from the rows handed in, never from the stored TotalCost, Credits or Dues. Sums by
// contract are gathered first, because the contract loop at the end needs the finished sums of
// legs, damages and vouchers.
Account Compute(const std::vector<Row>& contracts, const std::vector<Row>& legs, const std::vector<Row>& damages,
                const std::vector<Row>& vouchers)
{
    Account a;
    std::map<int, Money> legSums, damageSums, credits;
    for (const Row& l : legs)
        legSums[I(l, "Contract_id")] += A(l, "Cost");
    // Each damage is rounded on its own before it is added; rounding the sum instead would give
    // other totals. A cost of 10.0005 at a quantity of 1.5 is 150007.5 ten-thousandths, a tie, and
    // goes to the even 150008, or 15.0008.
    for (const Row& d : damages)
        damageSums[I(d, "Contract_id")] += HalfEven(__int128(A(d, "Cost")) * A(d, "Qty"), 10000);
    // Adds a movement to the owner's month. A date without a month or a movement of nothing leaves
    // no entry at all, since an entry here means that a ledger row is looked for.
    const auto post = [&](int owner, int date, Money debit, Money credit) {
        const int month = MonthOf(date);
        if (month == 0 || (debit == 0 && credit == 0))
            return;
        auto& m = a.moves[{owner, month}];
        m.first += debit;
        m.second += credit;
    };
    for (const Row& v : vouchers) {
        const int type = I(v, "Voucher_type");
        // A voucher bound to a contract counts toward its credits whatever its type, customer or
        // way of payment, and debits lower them. Deleted vouchers count neither here nor in the
        // ledgers.
        if (I(v, "Contract_id") != 0 && I(v, "Deleted") == 0)
            credits[I(v, "Contract_id")] += A(v, "Credits") - A(v, "Debits");
        if (I(v, "Deleted") != 0)
            continue;
        const int cust = I(v, "Cust_id"), date = I(v, "Voucher_date");
        // Owner 0 stands for the cash box, so a voucher without a customer must not reach these
        // posts. Type 0 posts only its credits, type 1 only its debits, type 2 both.
        if (cust > 0) {
            if (type == 0)
                post(cust, date, 0, A(v, "Credits"));
            else if (type == 1)
                post(cust, date, A(v, "Debits"), 0);
            else if (type == 2)
                post(cust, date, A(v, "Debits"), A(v, "Credits"));
        }
        // The sides change places for the cash box: 50 credited to a customer by a type 0 voucher
        // is 50 debited to cash. Only Pay_method 0 moves cash, and type 2 never does.
        if (type <= 4 && type != 2 && I(v, "Pay_method") == 0)
            post(0, date, A(v, "Credits"), A(v, "Debits"));
    }
    for (const Row& c : contracts) {
        const int id = I(c, "Contract_id");
        Money total = 0;
        if (id > 0) {
            // Type 0 is priced by rate times count, type 1 by the sum of its legs. Legs may also
            // sit on a type 0 contract, where they add nothing to the rent.
            const Money rent = (I(c, "Contract_Type") == 0 ? A(c, "Rate") * I(c, "Freq") : I(c, "Contract_Type") == 1 ? legSums[id] : 0)
                             + A(c, "Driver_Cost") + A(c, "Extra_Driver_Cost");
            // For a percentage both factors are scaled by 10000, and the percent brings a further
            // 100, hence the divisor of 1000000. A rent of 200 at 15 percent: 2000000 times 150000
            // over 1000000 is 300000, or 30.0000.
            const Money discount = I(c, "is_Percent_Disc") ? HalfEven(__int128(rent) * A(c, "Discount"), 1000000) : A(c, "Discount");
            Money extras = 0;
            // Both the date and the time of return must be set; a Time_In of 0 reads as not set.
            // The kilometre and fuel differences are not cut at zero, so fewer kilometres than
            // allowed lower the amount: 1200 in, 1000 out and 300 allowed count as -100.
            if (I(c, "Date_In") != 0 && I(c, "Time_In") != 0)
                extras = A(c, "Extra_Km_cost") * (I(c, "Km_In") - I(c, "Km_Out") - I(c, "Allowed_KM"))
                       + A(c, "Fuel_Cost") * (I(c, "Fuel_In") - I(c, "Fuel_out"))
                       + LateCharges(I(c, "Estimated_Date_In"), I(c, "Estimated_Time_In"), I(c, "Date_In"), I(c, "Time_In"),
                                     A(c, "Extra_day_cost"), A(c, "Extra_time_cost"));
            const Money checkIn = extras + A(c, "Special_Cost") - A(c, "Special_disc");
            // The total takes in the check-in amount whether or not Check_in is set, and it is
            // worked out for a deleted contract as well. Only the ledger postings below depend on
            // those two flags.
            total = rent - discount + damageSums[id] + checkIn;
            if (I(c, "Deleted") == 0) {
                const int cust = I(c, "Cust_id"), date = I(c, "Contract_date");
                // A contract may post in two months: its own amount on the contract date, the
                // check-in amount on the day of return. When Date_In names no day, the second
                // falls back to the contract date.
                post(cust, date, rent - discount + damageSums[id], 0);
                if (I(c, "Check_in"))
                    post(cust, DayOf(I(c, "Date_In")).isValid() ? I(c, "Date_In") : date, checkIn, 0);
            }
        }
        // Written for every contract row, even one whose id is not positive, so the comparison can
        // look each of them up with at().
        a.totals[id] = Text(total) + u'/' + Text(credits[id]) + u'/' + Text(total - credits[id]);
    }
    return a;
}

// ---- The office at work -----------------------------------------------------

class LedgersRandom : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // One server serves the whole suite. An ASSERT inside Start leaves only Start itself, so
        // its failure has to be asked for here before the accounts are used.
        clerks.Start(Password, {{MoneyId, "Money"}, {FleetId, "Fleet"}});
        if (::testing::Test::HasFatalFailure())
            return;
        Give(MoneyId, QStringLiteral("Money"), MoneyRights);
        Give(FleetId, QStringLiteral("Fleet"), FleetRights);
        money = clerks.Connect(QStringLiteral("Money"), Password);
        fleet = clerks.Connect(QStringLiteral("Fleet"), Password);
        ASSERT_TRUE(money && fleet);
    }
    static void TearDownTestSuite()
    {
        // The clerks' channels are closed before the server they are connected to is stopped.
        money.reset();
        fleet.reset();
        clerks.Stop(8000);
    }
    // Sets the account's rights through the administrator's connection. SetUpTestSuite does this
    // before the clerk connects.
    static void Give(int id, const QString& name, const QString& rights)
    {
        ASSERT_TRUE(TUserSecurityClient(*clerks.admin)
                        .UpdateAccountInfo(id, U(ClerksServerTestSupport::AccountIdentity(id, name, 0)),
                                            U(ClerksServerTestSupport::ScreenRowsOf(rights))));
    }

    void SetUp() override
    {
        // Empties the documents and the ledgers and enters the customers again with ids 1 to
        // Customers, the range the random picks draw from. The test body also calls this itself
        // between seeds.
        ASSERT_TRUE(clerks.server);
        ASSERT_TRUE(Admin().Exec(U(QStringLiteral(
            "DELETE FROM Vouchers; DELETE FROM GrVouchers; DELETE FROM Damages; DELETE FROM Contracts_b; "
            "DELETE FROM Contracts_a; DELETE FROM Cust_ledger; DELETE FROM Cash_ledger; DELETE FROM Customers"))));
        for (int c = 1; c <= Customers; ++c)
            ASSERT_TRUE(Admin().Exec(U(QStringLiteral("INSERT INTO Customers (Item_id, Name_a, Name_e, ID_type, ID_number) "
                                                      "VALUES (%1, 'ع', 'Customer %1', 1, 'C-%1')")
                                           .arg(c))));
    }

    // A light client over the suite's one administrator channel, made anew for each use.
    static TMethodAdminClient Admin() { return TMethodAdminClient(*clerks.admin); }

    // Every row of a table (the columns named), read by the administrator.
    static std::vector<Row> Read(const QString& table, const QStringList& columns)
    {
        // The whole table comes back as a single text: quote() writes each value as an SQL
        // literal, commas part the values and semicolons the rows, as in
        // 3,20250310,NULL;4,20250311,12.5. Columns whose text may hold a comma or a semicolon
        // therefore cannot be read this way. An empty table gives an empty text and no rows.
        QStringList cells;
        for (const QString& c : columns)
            cells << QStringLiteral("quote(%1)").arg(c);
        const QString text = Admin().DLookup(LP(table), LP(QStringLiteral("ifnull(group_concat(%1, ';'), '')")
                                                                .arg(cells.join(QStringLiteral(" || ',' || ")))),
                                             U(QStringLiteral("1 = 1")));
        std::vector<Row> rows;
        for (const QString& line : text.split(u';', Qt::SkipEmptyParts)) {
            const QStringList values = line.split(u',');
            Row r;
            // The literal's form decides the type: a point or an exponent makes a double, anything
            // else unquoted a whole number. Null stays an invalid QVariant, so Everything can
            // still tell it from 0.
            for (int i = 0; i < columns.size(); ++i) {
                const QString v = values.value(i);
                QVariant value;
                if (v == QLatin1String("NULL"))
                    value = QVariant();
                else if (v.startsWith(u'\''))
                    value = v.mid(1, v.size() - 2);
                else if (v.contains(u'.') || v.contains(u'e', Qt::CaseInsensitive))
                    value = v.toDouble();
                else
                    value = v.toLongLong();
                r[columns[i]] = value;
            }
            rows.push_back(r);
        }
        return rows;
    }
    static QStringList ContractColumns()
    {
        // The last three, TotalCost, Credits and Dues, are the figures the server stores. They are
        // read to be compared, and Compute leaves them alone.
        return QStringLiteral("Contract_id Contract_date Contract_Type Cust_id Rate Freq Driver_Cost Extra_Driver_Cost "
                              "is_Percent_Disc Discount Check_in Date_In Time_In Estimated_Date_In Estimated_Time_In Km_Out "
                              "Allowed_KM Km_In Extra_Km_cost Fuel_out Fuel_In Fuel_Cost Extra_day_cost Extra_time_cost "
                              "Special_Cost Special_disc Deleted TotalCost Credits Dues")
            .split(u' ');
    }
    static QStringList VoucherColumns()
    {
        return QStringLiteral("Voucher_type Voucher_id Voucher_date Cust_id Contract_id Debits Credits Pay_method Deleted User_id")
            .split(u' ');
    }
    // Refreshes the four vectors that both Compute and the random picks work from. Pointers handed
    // out by SomeOf point into them and do not outlive this call.
    void ReadDocuments()
    {
        contracts = Read(QStringLiteral("Contracts_a"), ContractColumns());
        legs = Read(QStringLiteral("Contracts_b"), {QStringLiteral("Contract_id"), QStringLiteral("Row_id"), QStringLiteral("Cost")});
        damages = Read(QStringLiteral("Damages"), {QStringLiteral("Contract_id"), QStringLiteral("Damage_id"),
                                                   QStringLiteral("Cost"), QStringLiteral("Qty")});
        vouchers = Read(QStringLiteral("Vouchers"), VoucherColumns());
    }

    // Every document and every figure as text: a refused statement leaves it
    // as it was. Moved only: a ledger's months with movements (a month whose
    // movements came back to nothing carries the balance over, as a month
    // without a row does, and a rebuild writes none).
    QString Everything(bool movedOnly = false)
    {
        const QStringList amounts =
            QStringLiteral("Start_debits Start_credits Trans_debits Trans_credits End_debits End_credits").split(u' ');
        const struct {
            const char* table;
            QStringList columns;
        } tables[] = {
            {"Contracts_a", ContractColumns()},
            {"Contracts_b", {QStringLiteral("Contract_id"), QStringLiteral("Row_id"), QStringLiteral("Cost")}},
            {"Damages", {QStringLiteral("Contract_id"), QStringLiteral("Damage_id"), QStringLiteral("Cost"), QStringLiteral("Qty")}},
            {"Vouchers", VoucherColumns()},
            {"Cust_ledger", QStringList{QStringLiteral("Cust_id"), QStringLiteral("Year_id"), QStringLiteral("Month_id")} + amounts},
            {"Cash_ledger", QStringList{QStringLiteral("Year_id"), QStringLiteral("Month_id")} + amounts},
            {"Customers", {QStringLiteral("Item_id"), QStringLiteral("Debits"), QStringLiteral("Credits")}},
            {"GrVouchers", {QStringLiteral("GrVoucher_id"), QStringLiteral("Credits")}},
        };
        QStringList out;
        for (const auto& t : tables) {
            QStringList rows;
            for (const Row& r : Read(QLatin1String(t.table), t.columns)) {
                // Only ledger rows have a Trans_debits column, so documents and customers are
                // never left out by this filter.
                if (movedOnly && r.count(QStringLiteral("Trans_debits")) && A(r, "Trans_debits") == 0 && A(r, "Trans_credits") == 0)
                    continue;
                QStringList cells;
                for (const auto& [column, value] : r)
                    cells << column + u'=' + (value.isNull() ? QStringLiteral("null") : value.toString());
                rows << cells.join(u' ');
            }
            // Nothing in the query fixes the order in which the rows come back. Sorted, the same
            // content gives the same text.
            rows.sort();
            out << QLatin1String(t.table) + QStringLiteral(": ") + rows.join(QStringLiteral("; "));
        }
        return out.join(u'\n');
    }

    // The stored ledgers, balances and totals against the test's own account.
    void ExpectTheFiguresAreTheDocuments(const std::string& when)
    {
        ReadDocuments();
        const Account a = Compute(contracts, legs, damages, vouchers);
        int differing = 0;
        // Every difference is counted but only the first four of a call are printed, since one
        // wrong posting can upset every later month of a ledger.
        const auto differ = [&](const std::string& what, const QString& stored, const QString& computed) {
            if (stored != computed && ++differing <= 4)
                ADD_FAILURE() << when << ": " << what << " stores " << stored.toStdString() << ", the documents give "
                              << computed.toStdString();
        };
        for (const Row& c : contracts)
            differ("contract " + std::to_string(I(c, "Contract_id")),
                   Text(A(c, "TotalCost")) + u'/' + Text(A(c, "Credits")) + u'/' + Text(A(c, "Dues")),
                   a.totals.at(I(c, "Contract_id")));
        // The ledgers, month by month, a month without a row carrying the balance over.
        std::map<std::pair<int, int>, Row> stored;
        const QStringList amounts = QStringLiteral("Start_debits Start_credits Trans_debits Trans_credits End_debits End_credits")
                                        .split(u' ');
        // Both ledgers go into one map, keyed as Compute keys its movements: customer and yyyymm,
        // with owner 0 for the cash box.
        for (const Row& r : Read(QStringLiteral("Cust_ledger"), QStringList{QStringLiteral("Cust_id"), QStringLiteral("Year_id"),
                                                                            QStringLiteral("Month_id")} + amounts))
            stored[{I(r, "Cust_id"), I(r, "Year_id") * 100 + I(r, "Month_id")}] = r;
        for (const Row& r : Read(QStringLiteral("Cash_ledger"),
                                 QStringList{QStringLiteral("Year_id"), QStringLiteral("Month_id")} + amounts))
            stored[{0, I(r, "Year_id") * 100 + I(r, "Month_id")}] = r;
        // The months of both sides together, so a month only the server has and a month only the
        // documents have are each looked at. The set keeps them in order, which carrying the
        // balance needs.
        std::map<int, std::set<int>> months;
        for (const auto& [key, r] : stored)
            months[key.first].insert(key.second);
        for (const auto& [key, m] : a.moves)
            months[key.first].insert(key.second);
        std::map<int, QString> ends;
        for (const auto& [owner, list] : months) {
            Money balance = 0;  // debit less credit carried
            for (const int month : list) {
                const auto moved = a.moves.count({owner, month}) ? a.moves.at({owner, month}) : std::pair<Money, Money>();
                // One signed balance shown the way the ledger stores it, on the debit or the
                // credit side: 100 becomes 100.0000/0.0000 and -30 becomes 0.0000/30.0000.
                const auto pair = [](Money b) { return Text(b > 0 ? b : 0) + u'/' + Text(b < 0 ? -b : 0); };
                // Built before the balance moves on, as it needs both the start and the end.
                // Starting at 100 debit with 20 debited and 150 credited, the month reads start
                // 100/0, movements 20/150, end 0/30.
                const QString computed = QStringLiteral("S %1 T %2/%3 E %4")
                                             .arg(pair(balance), Text(moved.first), Text(moved.second),
                                                  pair(balance + moved.first - moved.second));
                // Moved on before a missing row is looked at, so that the months after it are
                // judged with its movements included.
                balance += moved.first - moved.second;
                const auto it = stored.find({owner, month});
                if (it == stored.end()) {
                    if (moved.first != 0 || moved.second != 0)
                        differ("ledger " + std::to_string(owner) + " month " + std::to_string(month), "no row", computed);
                    continue;
                }
                const Row& r = it->second;
                differ("ledger " + std::to_string(owner) + " month " + std::to_string(month),
                       QStringLiteral("S %1/%2 T %3/%4 E %5/%6")
                           .arg(Text(A(r, "Start_debits")), Text(A(r, "Start_credits")), Text(A(r, "Trans_debits")),
                                Text(A(r, "Trans_credits")), Text(A(r, "End_debits")), Text(A(r, "End_credits"))),
                       computed);
                // Months run upward, so what remains after the loop is the end of the owner's
                // latest stored row.
                ends[owner] = Text(A(r, "End_debits")) + u'/' + Text(A(r, "End_credits"));
            }
            if (owner > 0)
                differ("customer " + std::to_string(owner) + "'s balance's ledger", ends[owner],
                       Text(balance > 0 ? balance : 0) + u'/' + Text(balance < 0 ? -balance : 0));
        }
        // The balance kept on the customer must equal the end of the last ledger row; a customer
        // without any row must stand at zero.
        for (const Row& c : Read(QStringLiteral("Customers"), {QStringLiteral("Item_id"), QStringLiteral("Debits"),
                                                               QStringLiteral("Credits")}))
            differ("customer " + std::to_string(I(c, "Item_id")) + "'s balance",
                   Text(A(c, "Debits")) + u'/' + Text(A(c, "Credits")),
                   ends.count(I(c, "Item_id")) ? ends.at(I(c, "Item_id")) : Text(0) + u'/' + Text(0));
        // States how many figures differed, including those past the four printed.
        EXPECT_EQ(differing, 0) << when;
    }

    // The server's rebuild finds nothing to change.
    void ExpectTheRebuildChangesNothing(const std::string& when)
    {
        // The rebuild works on the live tables, and what it leaves is what the next step starts
        // from. The text is taken with movedOnly both times, as rows without movement may go away.
        const QString before = Everything(true);
        TMethodAdminClient a = Admin();
        a.RecalcCustLedger();
        a.RecalcCashLedger();
        EXPECT_EQ(Everything(true).toStdString(), before.toStdString()) << when;
    }

    // Both ends are included. Every random choice goes through this one generator, so a draw added
    // or removed anywhere changes all that follows for the same seed.
    int Pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(random); }
    bool Chance(int percent) { return Pick(1, 100) <= percent; }
    QString Amount(int from, int to)
    {
        // About 15 in 100 have four decimals, 40 in 100 of the others two, the rest none. The
        // fraction is padded with zeros, 7 giving 120.0007 or 120.07, and may carry the amount a
        // little past the upper end.
        const int whole = Pick(from, to);
        if (Chance(15))
            return QStringLiteral("%1.%2").arg(whole).arg(Pick(1, 9999), 4, 10, QLatin1Char('0'));
        return Chance(40) ? QStringLiteral("%1.%2").arg(whole).arg(Pick(1, 99), 2, 10, QLatin1Char('0')) : QString::number(whole);
    }
    // A day of a year and a half, a fifth of them written in the Hijri calendar.
    int SomeDay()
    {
        const int day = IncIntDay(20250105, Pick(0, 540));
        return Chance(20) ? ConvertCalendar(day) : day;
    }
    // Null when there are no rows yet, which callers must check. The pointer leads into the vector
    // passed in.
    const Row* SomeOf(const std::vector<Row>& rows) { return rows.empty() ? nullptr : &rows[size_t(Pick(0, int(rows.size()) - 1))]; }
    int SomeContract()
    {
        // Without any contract it names a number from 1 to 40, so the statement may simply touch
        // no row.
        const Row* c = SomeOf(contracts);
        return c ? I(*c, "Contract_id") : Pick(1, 40);
    }

    // Exactly one of the three forms is filled. Send looks at steps first, then at deleted, then
    // at sql. Since 0 is a real voucher type, -1 marks the absence of a deletion.
    struct TSend {
        RpcChannel* who = nullptr;
        QString what;
        QJsonArray steps;  // a batch, or
        QString sql;       // a bare statement, or
        std::pair<int, int> deleted{-1, -1};  // DeleteVoucher
    };
    // Sends it; true when the server stored it.
    bool Send(const TSend& s, QString& why)
    {
        TMethodAdminClient m(*s.who);
        try {
            if (!s.steps.isEmpty()) {
                // "failed" is -1 when every step went through. If the field is missing, toInt()
                // gives 0, so an answer of another shape counts as refused and never as stored.
                const QJsonObject r = s.who->call(QStringLiteral("AppServer.RunAtomic"), {QJsonValue(s.steps)}).resultValue().toObject();
                why = r.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
                if (r.value(QLatin1String("failed")).toInt() >= 0 && why.isEmpty())
                    why = m.ErrorMessage();
                return r.value(QLatin1String("failed")).toInt() == -1;
            }
            if (s.deleted.first >= 0) {
                const bool done = m.DeleteVoucher(s.deleted.first, s.deleted.second);
                why = done ? QString() : m.ErrorMessage();
                return done;
            }
            const bool done = m.Exec(U(s.sql));
            why = done ? QString() : m.ErrorMessage();
            return done;
        } catch (const Exception& e) {
            // An exception from the call counts as a refusal too, and the caller then checks that
            // nothing was changed.
            why = e.message();
            return false;
        }
    }

    TSend WindowSave();
    TSend BareStatement();

    std::mt19937 random;
    // The documents as last read from the server, not as last sent: a refused save never shows up
    // here.
    std::vector<Row> contracts, legs, damages, vouchers;
    // Counted on as soon as a number is given out, even if the save is then refused. Legs and
    // damages share nextRow.
    int nextContract = 1, nextVoucher = 1, nextGroup = 1, nextRow = 1;
    static inline ClerksServerTestSupport::ClerksServer clerks;
    static inline std::unique_ptr<RpcChannel> money, fleet;
};

// A save as a window sends it: the rows (and the cash check), nothing else;
// now and then with the steps an earlier workstation sent around its rows.
LedgersRandom::TSend LedgersRandom::WindowSave()
{
    TSend s;
    const bool earlier = Chance(15);
    const bool byAdmin = Chance(20);
    // 1 to 45 is work on a contract, 46 to 88 a voucher, 89 to 100 a group collect. Within the
    // contract work the same number also picks the kind of change.
    const int kind = Pick(1, 100);
    QJsonArray steps;
    // Adds a step only for the earlier workstation's shape, which encloses its rows between a hold
    // and a posting call. Otherwise the batch carries the rows alone.
    const auto holdContract = [&](int id, bool hold) {
        if (earlier)
            steps << StepOf(hold ? TMethodAdminClient::HoldContractPostingsCall(id) : TMethodAdminClient::PostContractChangeCall(id));
    };
    if (kind <= 45) {
        s.who = byAdmin ? clerks.admin.get() : fleet.get();
        const Row* c = SomeOf(contracts);
        QString sql;
        int id = c ? I(*c, "Contract_id") : 0;
        // With no contract stored, any contract work becomes a new one. The branches after this
        // rely on it, as they use c and its id without a check.
        if (!c || kind <= 12) {
            id = nextContract++;
            const int date = SomeDay();
            const bool tour = Chance(30);
            // The estimated return is 1 to 20 days on and the check-in below 0 to 30, so returns
            // fall early, on time and late. One contract in five has no day's price, which leads
            // to the hourly branch of LateCharges.
            sql = QStringLiteral("INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Vehicle_id, Rate, Freq, "
                                 "Driver_Cost, is_Percent_Disc, Discount, Estimated_Date_In, Estimated_Time_In, Km_Out, Allowed_KM, "
                                 "Fuel_out, Extra_Km_cost, Extra_day_cost, Extra_time_cost, Fuel_Cost, Deleted) VALUES (%1, %2, %3, "
                                 "%4, 1, %5, %6, %7, %8, %9, %10, 1000, 1000, 300, 4, %11, %12, %13, %14, 0)")
                      .arg(id).arg(date).arg(tour ? 1 : 0).arg(Pick(1, Customers)).arg(Amount(50, 400)).arg(Pick(1, 9))
                      .arg(Chance(30) ? Amount(10, 100) : QStringLiteral("0")).arg(Chance(30) ? 1 : 0).arg(Pick(0, 30))
                      .arg(IncIntDay(Gregorian(date), Pick(1, 20))).arg(Amount(0, 2))
                      .arg(Chance(20) ? QStringLiteral("0") : Amount(0, 300)).arg(Amount(0, 40)).arg(Amount(0, 15));
            s.what = QStringLiteral("new contract %1").arg(id);
        } else if (kind <= 24) {
            // %4 and %5 are either empty or a further assignment. A new customer or date must move
            // the postings from one ledger or month to another.
            sql = QStringLiteral("UPDATE Contracts_a SET Rate = %1, Freq = %2, Discount = %3%4%5 WHERE Contract_id = %6")
                      .arg(Amount(50, 400)).arg(Pick(1, 9)).arg(Pick(0, 30))
                      .arg(Chance(30) ? QStringLiteral(", Cust_id = %1").arg(Pick(1, Customers)) : QString())
                      .arg(Chance(30) ? QStringLiteral(", Contract_date = %1").arg(SomeDay()) : QString()).arg(id);
            s.what = QStringLiteral("contract %1 edited").arg(id);
        } else if (kind <= 30) {
            sql = Chance(60) ? QStringLiteral("INSERT INTO Contracts_b (Contract_id, Row_id, From_Place, To_Place, Cost) VALUES "
                                              "(%1, %2, 1, 2, %3)").arg(id).arg(nextRow++).arg(Amount(20, 500))
                             : QStringLiteral("DELETE FROM Contracts_b WHERE Contract_id = %1 AND Row_id = (SELECT min(Row_id) FROM "
                                              "Contracts_b WHERE Contract_id = %1)").arg(id);
            s.what = QStringLiteral("a leg of contract %1").arg(id);
        } else if (kind <= 37) {
            static const char* const quantities[] = {"1", "2", "1.5", "0.25", "2.3333", "0.3333", "1.0001"};
            // The last digit is always odd here, so a quantity of 1.5 gives an exact half: 5.0003
            // is 50003 ten-thousandths, times 1.5 makes 75004.5, which must round to the even
            // 75004.
            const QString cost = Chance(30) ? QStringLiteral("%1.%2").arg(Pick(5, 900)).arg(Pick(0, 4999) * 2 + 1, 4, 10, QLatin1Char('0'))
                                            : Amount(5, 900);
            sql = Chance(60) ? QStringLiteral("INSERT INTO Damages (Contract_id, Damage_id, Vehicle_id, Cost, Qty) VALUES (%1, %2, 1, "
                                              "%3, %4)").arg(id).arg(nextRow++).arg(cost, QLatin1String(quantities[Pick(0, 6)]))
                             : QStringLiteral("UPDATE Damages SET Qty = %1 WHERE Contract_id = %2").arg(QLatin1String(quantities[Pick(0, 6)])).arg(id);
            s.what = QStringLiteral("a damage of contract %1").arg(id);
        } else if (kind <= 43) {
            // Starts from the contract's date in the Gregorian calendar and may be written back in
            // Hijri. The hour is at least 1, so Time_In is never the 0 that Compute takes for no
            // return.
            const int in = IncIntDay(Gregorian(I(*c, "Contract_date") ? I(*c, "Contract_date") : 20250105), Pick(0, 30));
            sql = QStringLiteral("UPDATE Contracts_a SET Check_in = 1, Date_In = %1, Time_In = %2, Km_In = %3, Fuel_In = %4, "
                                 "Special_Cost = %5, Special_disc = %6 WHERE Contract_id = %7")
                      .arg(Chance(20) ? ConvertCalendar(in) : in).arg(Pick(1, 23) * 100 + Pick(0, 59)).arg(1000 + Pick(0, 2000))
                      .arg(Pick(0, 8)).arg(Chance(30) ? Amount(1, 80) : QStringLiteral("0"))
                      .arg(Chance(20) ? Amount(1, 50) : QStringLiteral("0")).arg(id);
            s.what = QStringLiteral("check-in of contract %1").arg(id);
        } else {
            // Three statements in a single step: legs, the contract, then its damages. Its
            // vouchers are left untouched.
            sql = QStringLiteral("DELETE FROM Contracts_b WHERE Contract_id = %1; DELETE FROM Contracts_a WHERE Contract_id = %1; "
                                 "DELETE FROM Damages WHERE Contract_id = %1").arg(id);
            s.what = QStringLiteral("contract %1 deleted").arg(id);
        }
        holdContract(id, true);
        steps << ExecStep(sql);
        holdContract(id, false);
    } else if (kind <= 88) {
        s.who = byAdmin ? clerks.admin.get() : money.get();
        // Three in ten edit or delete a stored voucher, when there is one; it keeps its type and
        // number, which identify it in the statements below.
        const Row* v = Chance(30) ? SomeOf(vouchers) : nullptr;
        const int type = v ? I(*v, "Voucher_type") : Pick(0, 4);
        const int id = v ? I(*v, "Voucher_id") : nextVoucher++;
        if (v && Chance(25)) {
            s.deleted = {type, id};
            s.what = QStringLiteral("voucher %1/%2 deleted").arg(type).arg(id);
            return s;
        }
        int cust = 0, contract = 0;
        // Types 3 and 4 concern the cash box alone and carry neither customer nor contract. For
        // the others a chosen contract also decides the customer.
        if (type <= 2) {
            const Row* c = Chance(70) ? SomeOf(contracts) : nullptr;
            contract = c ? I(*c, "Contract_id") : 0;
            cust = c ? I(*c, "Cust_id") : Pick(1, Customers);
        }
        const int date = SomeDay(), pay = type == 2 ? 0 : Pick(0, 2);
        const QString amount = Amount(1, 700);
        const bool credits = type == 0 || type == 3 || (type == 2 && Chance(50));
        // The cash check goes ahead of the rows in the batch. For an edit it also gets the old
        // amount, taken from the side the type uses, and the old date, which is 0 unless the
        // voucher was already paid in cash.
        if (type != 2 && pay == 0)
            steps << StepOf(TMethodAdminClient::ValidateCashLedgerCall(
                MoneyId, date, Currency::fromString(amount), v && I(*v, "Pay_method") == 0 ? I(*v, "Voucher_date") : 0,
                v ? Currency::fromDouble((type == 1 || type == 4 ? v->at(QStringLiteral("Debits")) : v->at(QStringLiteral("Credits"))).toDouble())
                  : Currency(),
                type, true));
        if (earlier)
            steps << StepOf(TMethodAdminClient::HoldVoucherPostingsCall(type, id));
        // A new voucher is first entered with little more than its key and then filled by the same
        // UPDATE that serves an edit.
        if (!v)
            steps << ExecStep(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, User_id, Deleted) VALUES (%1, %2, %3, 0)")
                                  .arg(type).arg(id).arg(MoneyId));
        steps << ExecStep(QStringLiteral("UPDATE Vouchers SET Voucher_date = %1, Cust_id = %2, Contract_id = %3, Debits = %4, "
                                         "Credits = %5, Pay_method = %6 WHERE Voucher_type = %7 AND Voucher_id = %8")
                              .arg(date).arg(cust).arg(contract ? QString::number(contract) : QStringLiteral("NULL"))
                              .arg(credits ? QStringLiteral("0") : amount, credits ? amount : QStringLiteral("0"))
                              .arg(pay).arg(type).arg(id));
        if (earlier)
            steps << StepOf(TMethodAdminClient::PostVoucherChangeCall(type, id))
                  << StepOf(TMethodAdminClient::PostVoucherCashChangeCall(type, id));
        s.what = QStringLiteral("voucher %1/%2 saved").arg(type).arg(id);
    } else {
        // A group collect: one payment over some of a customer's contracts.
        s.who = byAdmin ? clerks.admin.get() : money.get();
        const int cust = Pick(1, Customers), date = SomeDay(), pay = Pick(0, 1), group = nextGroup++;
        QStringList shares;
        // Added up in ten-thousandths from the very texts sent as shares, so the group's Credits
        // equal the sum of its vouchers to the last digit.
        Money total = 0;
        int k = 0;
        for (const Row& c : contracts)
            if (I(c, "Cust_id") == cust && I(c, "Deleted") == 0 && Chance(60)) {
                const QString share = Amount(10, 300);
                total += M(share.toDouble());
                shares << QStringLiteral("(%1, %2, %3)").arg(++k).arg(I(c, "Contract_id")).arg(share);
            }
        // A customer with no contract chosen still pays: one share, bound to no contract.
        if (shares.isEmpty()) {
            const QString share = Amount(10, 300);
            total += M(share.toDouble());
            shares << QStringLiteral("(1, NULL, %1)").arg(share);
        }
        if (pay == 0)
            steps << StepOf(TMethodAdminClient::ValidateCashLedgerCall(MoneyId, date, Currency::fromRaw(total), 0, Currency(), 0, true));
        // The vouchers are numbered on from the highest of type 0: with 12 as the highest, three
        // shares become 13, 14 and 15. column1 to column3 are SQLite's own names for the columns
        // of a VALUES list. nextVoucher does not follow these numbers, so a later save may ask for
        // one already taken.
        steps << ExecStep(QStringLiteral("INSERT INTO GrVouchers (GrVoucher_id, Voucher_date, Cust_id, Credits, Pay_method, User_id) "
                                         "VALUES (%1, %2, %3, %4, %5, %6)")
                              .arg(group).arg(date).arg(cust).arg(Text(total)).arg(pay).arg(MoneyId))
              << ExecStep(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Contract_id, Debits, "
                                         "Credits, Pay_method, User_id, Deleted, Is_Transfer, Parent_Voucher_id) SELECT 0, "
                                         "(SELECT ifnull(max(Voucher_id), 0) FROM Vouchers WHERE Voucher_type = 0) + s.column1, %1, %2, "
                                         "s.column2, 0, s.column3, %3, %4, 0, 0, %5 FROM (VALUES %6) AS s")
                              .arg(date).arg(cust).arg(pay).arg(MoneyId).arg(group).arg(shares.join(QStringLiteral(", "))));
        s.what = QStringLiteral("group collect %1 of customer %2").arg(group).arg(cust);
    }
    s.steps = steps;
    return s;
}

// A bare statement on a table a posting is read from, by the administrator
// or a clerk: some of them the rights refuse, some the rules of the ledgers.
LedgersRandom::TSend LedgersRandom::BareStatement()
{
    TSend s;
    // Drawn apart from the statement, so a clerk is often sent to a table outside their rights.
    const int who = Pick(1, 3);
    s.who = who == 1 ? clerks.admin.get() : who == 2 ? fleet.get() : money.get();
    // The two may be the same contract, so a move can also lead back to where it started.
    const int c = SomeContract(), other = SomeContract();
    const Row* v = SomeOf(vouchers);
    const QString vkey = v ? QStringLiteral("Voucher_type = %1 AND Voucher_id = %2").arg(I(*v, "Voucher_type")).arg(I(*v, "Voucher_id"))
                           : QStringLiteral("Voucher_id = 1");
    // The whole list is built on every call, though one entry is sent: each entry uses up its
    // draws, and nextContract advances every time. Statements that change a key must correct both
    // the old and the new owner's figures, and the OR REPLACE ones may also remove a row they
    // never name.
    const QString statements[] = {
        QStringLiteral("UPDATE Contracts_a SET Rate = Rate + %1 WHERE Contract_id = %2").arg(Amount(1, 50)).arg(c),
        QStringLiteral("UPDATE Contracts_a SET Contract_date = %1 WHERE Cust_id = %2").arg(SomeDay()).arg(Pick(1, Customers)),
        QStringLiteral("UPDATE Contracts_a SET Cust_id = %1 WHERE Contract_id = %2").arg(Pick(1, Customers)).arg(c),
        QStringLiteral("UPDATE Contracts_a SET Deleted = 1 - Deleted WHERE Contract_id = %1").arg(c),
        QStringLiteral("UPDATE Contracts_a SET Contract_id = %1 WHERE Contract_id = %2").arg(nextContract++).arg(c),
        QStringLiteral("UPDATE OR REPLACE Contracts_a SET Contract_id = %1 WHERE Contract_id = %2").arg(other).arg(c),
        QStringLiteral("UPDATE Contracts_a SET Contract_Type = 1 - Contract_Type, Special_Cost = %1 WHERE Contract_id = %2")
            .arg(Amount(0, 40)).arg(c),
        QStringLiteral("INSERT OR REPLACE INTO Damages (Contract_id, Damage_id, Vehicle_id, Cost, Qty) VALUES (%1, 1, 1, %2, 1.5)")
            .arg(c).arg(Amount(1, 200)),
        QStringLiteral("UPDATE Damages SET Contract_id = %1 WHERE Contract_id = %2").arg(other).arg(c),
        QStringLiteral("DELETE FROM Damages WHERE Contract_id = %1").arg(c),
        QStringLiteral("UPDATE Contracts_b SET Contract_id = %1 WHERE Contract_id = %2").arg(other).arg(c),
        QStringLiteral("UPDATE Contracts_b SET Cost = Cost * 2 WHERE Contract_id = %1").arg(c),
        QStringLiteral("UPDATE Vouchers SET Credits = Credits + %1 WHERE %2").arg(Amount(1, 30), vkey),
        QStringLiteral("UPDATE Vouchers SET Voucher_date = %1 WHERE %2").arg(SomeDay()).arg(vkey),
        QStringLiteral("UPDATE Vouchers SET Contract_id = %1 WHERE %2").arg(c).arg(vkey),
        QStringLiteral("UPDATE Vouchers SET Cust_id = %1 WHERE %2").arg(Pick(1, Customers)).arg(vkey),
        QStringLiteral("UPDATE Vouchers SET Deleted = 1 - Deleted WHERE %1").arg(vkey),
        QStringLiteral("UPDATE Vouchers SET Pay_method = %1 WHERE %2").arg(Pick(0, 2)).arg(vkey),
        QStringLiteral("UPDATE OR REPLACE Vouchers SET Voucher_id = Voucher_id + 1 WHERE %1").arg(vkey),
        QStringLiteral("UPDATE Vouchers SET Voucher_type = %1, Debits = Credits, Credits = 0 WHERE %2").arg(Pick(1, 4)).arg(vkey),
        QStringLiteral("INSERT OR REPLACE INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Debits, Credits, Pay_method, "
                       "User_id, Deleted) VALUES (0, %1, %2, %3, 0, %4, 0, %5, 0)")
            .arg(v ? I(*v, "Voucher_id") : 1).arg(SomeDay()).arg(Pick(1, Customers)).arg(Amount(1, 90)).arg(MoneyId),
        QStringLiteral("DELETE FROM Vouchers WHERE %1").arg(vkey),
        // A date that names no day.
        QStringLiteral("UPDATE Vouchers SET Voucher_date = 20251340 WHERE %1").arg(vkey),
        QStringLiteral("UPDATE Contracts_a SET Contract_date = 20251399 WHERE Contract_id = %1").arg(c),
    };
    // The range follows the size of the list, so an added statement takes part at once, but it
    // also changes the run of every seed.
    s.sql = statements[size_t(Pick(0, int(std::size(statements)) - 1))];
    s.what = s.sql;
    return s;
}

TEST_F(LedgersRandom, AfterEveryStatementTheLedgersBalancesAndTotalsAreTheDocuments)
{
    const QByteArray seeds = qgetenv("NORVANTA_LEDGER_SEED");
    // A small number here fails the closing expectations, which want more than 10 contracts and 20
    // vouchers.
    const int steps = qEnvironmentVariableIsSet("NORVANTA_LEDGER_STEPS") ? qEnvironmentVariableIntValue("NORVANTA_LEDGER_STEPS") : 260;
    std::vector<unsigned> list;
    for (const QByteArray& s : seeds.split(','))
        if (!s.trimmed().isEmpty())
            list.push_back(s.trimmed().toUInt());
    if (list.empty())
        list = {62, 1448};
    for (const unsigned seed : list) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // gtest has already called SetUp for the first seed; the later ones need the tables
        // emptied by hand.
        if (seed != list.front())
            SetUp();
        random.seed(seed);
        nextContract = nextVoucher = nextGroup = nextRow = 1;
        // Drops the rows of the previous seed, which the first picks would otherwise still draw
        // from.
        ReadDocuments();
        int stored = 0, refused = 0;
        // Stops at the first failure, as later steps would only repeat it. A failure stays set for
        // the test, so the seeds after it run no steps either.
        for (int step = 0; step < steps && !HasFailure(); ++step) {
            const TSend s = Chance(55) ? WindowSave() : BareStatement();
            // Taken before sending, whatever the outcome, because only afterwards is it known
            // whether the statement was refused.
            const QString before = Everything();
            QString why;
            const bool done = Send(s, why);
            const std::string when = "step " + std::to_string(step) + " (" + s.what.toStdString() + ", "
                                     + (done ? "stored" : "refused: " + why.toStdString()) + ")";
            if (qEnvironmentVariableIsSet("NORVANTA_LEDGER_VERBOSE"))
                std::printf("%s\n", when.c_str());
            if (done) {
                ++stored;
            } else {
                ++refused;
                EXPECT_EQ(Everything().toStdString(), before.toStdString()) << when;
            }
            // Done after a refusal as well. It also reads the documents again, so the next step
            // chooses among what is stored now.
            ExpectTheFiguresAreTheDocuments(when);
            // The server's log of refusals goes to its standard error: read, it never fills the pipe.
            clerks.server->Drain();
            // After every statement stored, the server's rebuild finds nothing to change.
            if (done)
                ExpectTheRebuildChangesNothing(when);
        }
        // Covers a run whose last statements were refused, after which the loop does no rebuild.
        ExpectTheRebuildChangesNothing("at the end");
        std::printf("seed %u: %d stored, %d refused, %zu contracts, %zu vouchers\n", seed, stored, refused, contracts.size(),
                    vouchers.size());
        // The run did both: saves stored and statements refused.
        EXPECT_GT(stored, steps / 3);
        // These bounds keep a run from passing without having tested much, for instance if every
        // save were refused and the tables stayed empty.
        EXPECT_GT(refused, 0);
        EXPECT_GT(contracts.size(), 10u);
        EXPECT_GT(vouchers.size(), 20u);
    }
}

} // namespace Ledgers_Random_Wire_test
