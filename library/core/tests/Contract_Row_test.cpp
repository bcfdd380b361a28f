// A contract's row read by column name: every column lands in its own member,
// the columns the server's figures leave out cannot move a contract's amounts,
// and the sums hanging on a contract are the SQL both sides select.
#include "Contract_Row.h"

#include <gtest/gtest.h>

#include <QSet>

namespace Contract_Row_test {

// A reader that answers each column by its position in the table, so that a
// member filled from the wrong column shows.
struct TNumbered {
    int Whole(const char* name) const { return 1000 + Position(name); }
    Currency Money(const char* name) const { return Currency::fromUnits(qint64(Position(name)) * 10000 + 5000); }
    bool Flag(const char*) const { return true; }
    static int Position(const char* name)
    {
        for (int i = 0; i < ContractRow::ColumnCount; ++i)
            if (qstrcmp(ContractRow::Columns[i].Name, name) == 0)
                return i;
        return -1;
    }
};

TEST(ContractRow, EachColumnIsReadIntoTheMemberOfItsName)
{
    Postings::TContractDoc d;
    ContractRow::Read(TNumbered{}, d);
    QSet<QString> names;
    for (const ContractRow::TColumn& c : ContractRow::Columns) {
        EXPECT_FALSE(names.contains(QLatin1String(c.Name))) << c.Name << " stands twice";
        names.insert(QLatin1String(c.Name));
        // Exactly one member per column, of its kind.
        EXPECT_EQ(int(c.Whole != nullptr) + int(c.Money != nullptr) + int(c.Flag != nullptr), 1) << c.Name;
        const int at = TNumbered::Position(c.Name);
        switch (c.Kind) {
        case ContractRow::TKind::Whole: EXPECT_EQ(d.*c.Whole, 1000 + at) << c.Name; break;
        case ContractRow::TKind::Money: EXPECT_EQ(d.*c.Money, Currency::fromUnits(qint64(at) * 10000 + 5000)) << c.Name; break;
        case ContractRow::TKind::Flag: EXPECT_TRUE(d.*c.Flag) << c.Name; break;
        }
    }
    // The members no column fills: the sums, and the flag the reader of a row sets.
    EXPECT_TRUE(d.LegsCost.isZero());
    EXPECT_TRUE(d.DamagesCost.isZero());
    EXPECT_FALSE(d.Deleted);
}

// A rent returned late with every extra, so that each column the amounts
// read moves them.
Postings::TContractDoc Sample()
{
    Postings::TContractDoc d;
    d.Contract_id = 7;
    d.Contract_Type = 0;
    d.Rate = Currency::fromString(QStringLiteral("100"));
    d.Freq = 3;
    d.Driver_Cost = Currency::fromString(QStringLiteral("20"));
    d.Extra_Driver_Cost = Currency::fromString(QStringLiteral("5"));
    d.is_Percent_Disc = true;
    d.Discount = Currency::fromString(QStringLiteral("10"));
    d.Estimated_Date_In = 20240310;
    d.Estimated_Time_In = 1000;
    d.Date_In = 20240311;
    d.Time_In = 1200;
    d.Km_Out = 1000;
    d.Allowed_KM = 300;
    d.Km_In = 1400;
    d.Fuel_out = 8;
    d.Fuel_In = 5;
    d.Extra_Km_cost = Currency::fromString(QStringLiteral("0.5"));
    d.Fuel_Cost = Currency::fromString(QStringLiteral("3"));
    d.Extra_day_cost = Currency::fromString(QStringLiteral("80"));
    d.Extra_time_cost = Currency::fromString(QStringLiteral("10"));
    d.Special_Cost = Currency::fromString(QStringLiteral("5"));
    d.Special_disc = Currency::fromString(QStringLiteral("2"));
    return d;
}

TEST(ContractRow, TheColumnsLeftOutOfTheFiguresCannotMoveTheAmounts)
{
    const Postings::TContractDoc base = Sample();
    const Currency total = Postings::ContractAmounts(base).TotalCost;
    ASSERT_FALSE(total.isZero());
    for (const ContractRow::TColumn& c : ContractRow::Columns) {
        if (c.Figures)
            continue;
        Postings::TContractDoc changed = base;
        switch (c.Kind) {
        case ContractRow::TKind::Whole: changed.*c.Whole += 4321; break;
        case ContractRow::TKind::Money: changed.*c.Money += Currency::fromString(QStringLiteral("43.21")); break;
        case ContractRow::TKind::Flag: changed.*c.Flag = !(changed.*c.Flag); break;
        }
        EXPECT_EQ(Postings::ContractAmounts(changed).TotalCost, total) << c.Name << " moves the total";
    }
    EXPECT_EQ(ContractRow::Names(true).size() + 3, ContractRow::Names().size());
}

TEST(ContractRow, TheSumsAreOneSqlWithOrWithoutAnAlias)
{
    const struct {
        const ContractRow::TSum* sum;
        const char* alias;
        const char* expression;
        const char* subquery;
    } cases[] = {
        {&ContractRow::LegsSum, "", "MoneySum(Cost)", nullptr},
        {&ContractRow::LegsSum, "b", "MoneySum(b.Cost)",
         "(SELECT MoneySum(b.Cost) FROM Contracts_b AS b WHERE b.Contract_id = Contracts_a.Contract_id)"},
        {&ContractRow::DamagesSum, "d", "MoneySum(DamageAmount(d.Cost, d.Qty))",
         "(SELECT MoneySum(DamageAmount(d.Cost, d.Qty)) FROM Damages AS d WHERE d.Contract_id = Contracts_a.Contract_id)"},
        {&ContractRow::CreditsSum, "v", "MoneySum(v.Credits - v.Debits)",
         "(SELECT MoneySum(v.Credits - v.Debits) FROM Vouchers AS v WHERE v.Deleted = 0 AND v.Contract_id = "
         "Contracts_a.Contract_id)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.sum->Expression(QLatin1String(c.alias)), QLatin1String(c.expression));
        if (c.subquery) {
            EXPECT_EQ(c.sum->Subquery(QLatin1String(c.alias), QStringLiteral("Contracts_a.Contract_id")), QLatin1String(c.subquery));
        }
    }
}

TEST(ContractRow, TheRentTotalIsTheRentWithTheSpecialAmountsLessTheDiscounts)
{
    const Postings::TContractDoc d = Sample();
    const Postings::TContractAmounts a = Postings::ContractAmounts(d);
    // 3 × 100 with the drivers' 20 + 5 = 325, 10 % off: 32.5; + 5 − 2. The
    // late return's extras are not the rent's.
    ASSERT_FALSE(a.ExtraCost.isZero());
    EXPECT_EQ(ContractRow::RentTotal(d, a), Currency::fromString(QStringLiteral("295.5")));
}

} // namespace Contract_Row_test
