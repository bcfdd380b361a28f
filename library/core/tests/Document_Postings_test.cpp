// What documents post, how a changed document's postings net, and the rows a
// ledger holds when built from scratch.
#include "Document_Postings.h"
#include "T11_Dates.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace Document_Postings_test {

using namespace Postings;

Currency M(const char* text) { return Currency::fromString(QString::fromLatin1(text)); }

std::string Text(const TPostingList& list)
{
    QStringList out;
    for (const TPosting& p : list)
        out << QStringLiteral("%1 %2 %3 %4/%5")
                   .arg(p.Ledger == TLedger::Customer ? QStringLiteral("C%1").arg(p.CustId) : QStringLiteral("cash"))
                   .arg(LedgerMonth(p.Date))
                   .arg(p.Date)
                   .arg(p.Debits.toString(), p.Credits.toString());
    return out.join(QStringLiteral("; ")).toStdString();
}

// A rent of 3 days at 100 with a driver at 20, 10 % off; a damage of 50;
// returned 26 hours late (a day at 80, two hours at 10), 30 km over at 0.5;
// a special charge of 5 less 2.
TContractDoc Contract2001()
{
    TContractDoc c;
    c.Contract_id = 2001;
    c.Contract_date = 20261212;
    c.Contract_Type = 0;
    c.Cust_id = 1;
    c.Rate = 100;
    c.Freq = 3;
    c.Driver_Cost = 20;
    c.is_Percent_Disc = true;
    c.Discount = 10;
    c.DamagesCost = 50;
    c.Estimated_Date_In = 20261215;
    c.Estimated_Time_In = 1000;
    c.Date_In = 20261216;
    c.Time_In = 1230;
    c.Km_Out = 1000;
    c.Allowed_KM = 300;
    c.Km_In = 1330;
    c.Extra_Km_cost = M("0.5");
    c.Extra_day_cost = 80;
    c.Extra_time_cost = 10;
    c.Special_Cost = 5;
    c.Special_disc = 2;
    return c;
}

TEST(DocumentPostings, AContractPostsItsRentDamagesAndCheckInToItsCustomer)
{
    TContractDoc c = Contract2001();
    EXPECT_EQ(Text(ContractPostings(c)), "C1 202612 20261212 288/0; C1 202612 20261212 50/0");
    // A typed return counts in the contract's total at once; it posts with the check-in.
    EXPECT_EQ(ContractAmounts(c).TotalCost, M("456"));

    c.Check_in = true;
    EXPECT_EQ(Text(ContractPostings(c)), "C1 202612 20261212 288/0; C1 202612 20261212 50/0; C1 202612 20261216 118/0");

    // A tour's rent is its legs; a deleted contract, or one without a number, posts nothing.
    TContractDoc tour = Contract2001();
    tour.Contract_Type = 1;
    tour.LegsCost = M("2250.5");
    tour.is_Percent_Disc = false;
    tour.Discount = M("0.5");
    tour.DamagesCost = Currency();
    EXPECT_EQ(Text(ContractPostings(tour)), "C1 202612 20261212 2270/0");
    tour.Deleted = true;
    EXPECT_TRUE(ContractPostings(tour).empty());
    c.Contract_id = 0;
    EXPECT_TRUE(ContractPostings(c).empty());
}

TEST(DocumentPostings, VouchersPostToTheCustomerAndInCashToTheBox)
{
    const struct {
        int type, cust, payMethod;
        const char *debits, *credits;
        bool deleted;
        const char* posts;
    } cases[] = {
        {0, 3, 0, "0", "250.5", false, "C3 202612 20261212 0/250.5; cash 202612 20261212 250.5/0"},
        {0, 3, 1, "0", "250.5", false, "C3 202612 20261212 0/250.5"},  // a cheque never enters the box
        {1, 3, 0, "80", "0", false, "C3 202612 20261212 80/0; cash 202612 20261212 0/80"},
        {2, 3, 0, "7", "9", false, "C3 202612 20261212 7/9"},          // an adjustment moves no money
        {3, 0, 0, "0", "500", false, "cash 202612 20261212 500/0"},
        {4, 0, 0, "120", "0", false, "cash 202612 20261212 0/120"},
        {5, 3, 0, "0", "70", false, ""},                               // insurance: no ledger of these
        {9, 3, 1, "0", "70", false, ""},                               // counted with the cheques alone
        {11, 3, 0, "0", "70", false, ""},                              // no such type
        {0, 3, 0, "0", "250.5", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " pay " << c.payMethod);
        TVoucherDoc v;
        v.Voucher_type = c.type;
        v.Voucher_date = 20261212;
        v.Cust_id = c.cust;
        v.Pay_method = c.payMethod;
        v.Debits = M(c.debits);
        v.Credits = M(c.credits);
        v.Deleted = c.deleted;
        EXPECT_EQ(Text(VoucherPostings(v)), c.posts);
    }
}

TEST(DocumentPostings, AHijriDatedDocumentIsFiledUnderTheGregorianMonthOfItsDay)
{
    const int hijri = ConvertCalendar(20261212);
    ASSERT_EQ(hijri / 10000, 1448);
    EXPECT_EQ(LedgerMonth(hijri), 202612);
    EXPECT_EQ(LedgerMonth(ConvertCalendar(20261130)), 202611);
    EXPECT_EQ(LedgerMonth(0), 0);
    EXPECT_EQ(LedgerMonth(20261310), 0);
    // Moving a receipt from its Hijri date to the same day written in the
    // Gregorian calendar changes nothing on the ledgers.
    TVoucherDoc v;
    v.Voucher_date = hijri;
    v.Cust_id = 1;
    v.Credits = 100;
    TVoucherDoc g = v;
    g.Voucher_date = 20261212;
    EXPECT_TRUE(Difference(VoucherPostings(v), VoucherPostings(g)).empty());
}

TEST(DocumentPostings, AMovedContractTakesEverythingItPostsAlong)
{
    TContractDoc before = Contract2001();
    before.Check_in = true;
    TContractDoc after = before;
    after.Cust_id = 2;
    after.Contract_date = 20261130;
    EXPECT_EQ(Text(Difference(ContractPostings(before), ContractPostings(after))),
              "C2 202611 20261130 338/0; C2 202612 20261216 118/0; C1 202612 20261212 -456/0");

    // Within the month the change nets to one posting per ledger; no change, no posting.
    after = before;
    after.Contract_date = 20261201;
    after.DamagesCost = 75;
    EXPECT_EQ(Text(Difference(ContractPostings(before), ContractPostings(after))), "C1 202612 20261201 25/0");
    EXPECT_TRUE(Difference(ContractPostings(before), ContractPostings(before)).empty());
    EXPECT_EQ(Text(Reversal(ContractPostings(before))), "C1 202612 20261212 -456/0");
}

std::string RowsText(const std::vector<TLedgerRow>& rows)
{
    QStringList out;
    for (const TLedgerRow& r : rows)
        out << QStringLiteral("%1 %2%3 S %4/%5 T %6/%7 E %8/%9")
                   .arg(r.CustId)
                   .arg(r.Year)
                   .arg(r.Month, 2, 10, QLatin1Char('0'))
                   .arg(r.Start_debits.toString(), r.Start_credits.toString(), r.Trans_debits.toString(),
                        r.Trans_credits.toString(), r.End_debits.toString(), r.End_credits.toString());
    return out.join(QStringLiteral("; ")).toStdString();
}

TEST(DocumentPostings, LedgerRowsBringEachMonthsBalanceForward)
{
    TMonths months;
    months[{4, 201503}] = {M("429.45"), M("200")};
    months[{4, 201504}] = {M("0"), M("400")};
    months[{4, 201506}] = {M("10"), M("10")};
    months[{4, 201507}] = {M("0"), M("0")};  // nothing moved: no row
    months[{5, 201501}] = {M("0"), M("30")};
    EXPECT_EQ(RowsText(LedgerRows(months)),
              "4 201503 S 0/0 T 429.45/200 E 229.45/0; 4 201504 S 229.45/0 T 0/400 E 0/170.55; "
              "4 201506 S 0/170.55 T 10/10 E 0/170.55; 5 201501 S 0/0 T 0/30 E 0/30");
}

// Postings arrive in any order (a document dated back, a second one into a
// month that has its row): the rows end as those of the months posted in order.
TEST(DocumentPostings, PostingInAnyOrderGivesTheRowsOfTheMonthsInOrder)
{
    const struct { int month; const char *debits, *credits; } posts[] = {
        {201506, "10", "10"}, {201503, "429.45", "0"}, {201504, "0", "400"}, {201503, "0", "200"}};
    TMonths months;
    for (const auto& p : posts) {
        TMovement& m = months[{4, p.month}];
        m.Debits += M(p.debits);
        m.Credits += M(p.credits);
    }
    const std::string inOrder = RowsText(LedgerRows(months));
    std::vector<int> order = {0, 1, 2, 3};
    do {
        std::vector<TLedgerRow> rows;
        for (int i : order)
            PostIntoMonths(rows, 4, posts[i].month, TMovement{M(posts[i].debits), M(posts[i].credits)});
        EXPECT_EQ(RowsText(rows), inOrder) << order[0] << order[1] << order[2] << order[3];
    } while (std::next_permutation(order.begin(), order.end()));
}

// A month's row keeps the balance it brought forward (an opening balance a
// ledger started with, not the end of an earlier row); a later month moves by
// the posting, its movements unchanged; a posting that turns a balance to the
// other side leaves one side only.
TEST(DocumentPostings, PostingKeepsABroughtForwardBalanceAndMovesLaterMonths)
{
    const auto row = [](int yearMonth, const char* sd, const char* sc, const char* td, const char* tc, const char* ed,
                        const char* ec) {
        return TLedgerRow{7, yearMonth / 100, yearMonth % 100, M(sd), M(sc), M(td), M(tc), M(ed), M(ec)};
    };
    std::vector<TLedgerRow> rows = {row(202401, "500", "0", "0", "100", "400", "0"),
                                    row(202403, "400", "0", "50", "0", "450", "0")};
    EXPECT_EQ(PostIntoMonths(rows, 7, 202401, TMovement{M("0"), M("600")}), 0u);
    EXPECT_EQ(RowsText(rows), "7 202401 S 500/0 T 0/700 E 0/200; 7 202403 S 0/200 T 50/0 E 0/150");
    EXPECT_EQ(PostIntoMonths(rows, 7, 202402, TMovement{M("25.5"), M("0")}), 1u);
    EXPECT_EQ(RowsText(rows), "7 202401 S 500/0 T 0/700 E 0/200; 7 202402 S 0/200 T 25.5/0 E 0/174.5; "
                              "7 202403 S 0/174.5 T 50/0 E 0/124.5");
}

TEST(DocumentPostings, NetBalanceKeepsOneSide)
{
    const struct { int debits, credits, debit, credit; } cases[] = {
        {40, 100, 0, 60}, {100, 40, 60, 0}, {75, 75, 0, 0}, {0, 0, 0, 0}, {5, -10, 15, 0}};
    for (const auto& c : cases) {
        Currency debit(99), credit(99);
        NetBalance(Currency(c.debits), Currency(c.credits), debit, credit);
        EXPECT_EQ(debit, Currency(c.debit)) << c.debits << "/" << c.credits;
        EXPECT_EQ(credit, Currency(c.credit)) << c.debits << "/" << c.credits;
    }
}

} // namespace Document_Postings_test
