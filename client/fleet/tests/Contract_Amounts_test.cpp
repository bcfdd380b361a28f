// The contract's amounts: the arithmetic as a table of cases (no server), then
// the whole road through a server in process (Contract_test.cpp).
#include "Layout_Unit_Contract.h"
#include "T11_Dates.h"

#include <gtest/gtest.h>

#include <functional>

namespace Contract_Amounts_test {

// Checks what ComputeAmounts leaves on a contract when the sums of legs, damages and vouchers are
// passed in as plain values. Each table row adjusts a shared base contract, and one loop runs the
// rows and compares the resulting amounts. Two further tests keep using a single object, to show
// that a second computation, a copy and a clear carry nothing stale along. Money is written as
// text and parsed by M, so inputs and expectations are Currency values and can be compared down to
// the fourth decimal.
Currency M(const char* text) { return Currency::fromString(QString::fromLatin1(text)); }

// A running day-rent contract with no extras; each case changes what it needs.
TContract BaseContract()
{
    TContract c;
    // The id must be above 0, because ComputeAmounts leaves every amount at zero for a contract
    // without one.
    c.Contract_id = 7;
    c.Contract_Type = 0;
    // The rate type is 0 for days, 1 for months and 2 for years; the rent is Rate × Freq in all
    // three.
    c.Rate_id = 0;
    c.Rate = M("100");
    c.Freq = 1;
    c.Date_Out = 20240301;
    c.Time_Out = 900;
    // Lateness is measured from this agreed return. The rent does not come from the dates: they
    // lie ten days apart here, yet Freq 1 at 100 gives a rent of 100.
    c.Estimated_Date_In = 20240311;
    c.Estimated_Time_In = 1000;
    return c;
}

// Rows fill this struct by position: name, setup, three input sums, then nine expected amounts.
// Moving a field or leaving out a string shifts every value after it, and since they are all
// strings the compiler does not notice.
struct AmountCase {
    const char* name;
    std::function<void(TContract&)> setup;
    // Counts only for Contract_Type 1, where it replaces Rate × Freq: legs of 1500.5 and a driver
    // of 40 give 1540.5, whatever the rate. Type 2 ignores it, so the 77 in that row leaves no
    // trace.
    const char* tour = "0";      // Sum(Cost) of the legs
    const char* damages = "0";   // Sum(Cost*Qty)
    const char* vouchers = "0";  // Sum(Credits-Debits)
    // Expected amounts.
    const char* rent;
    // Either the amount itself or, with is_Percent_Disc, a percentage rounded to four decimals
    // with ties to even: 50 % of 0.0003 is 0.00015 and becomes 0.0002, while 12.5 % of 0.0004 is
    // 0.00005 and becomes 0.
    const char* discount;
    const char* extraDays;
    // Hours left over after the full days, capped at the price of one day: 23 hours at 25 would be
    // 575, but with a day at 300 only 300 is charged.
    const char* extraHours;
    const char* extraKm;
    const char* extraFuel;
    // Rent less discount, plus extras, damages and special charge, less the special discount: 100
    // + 250.25 + 20 - 5 = 365.25.
    const char* total;
    const char* credits;
    // Goes below zero when the payments exceed the total: 100 - 150 = -50.
    const char* dues;
};

// A returned contract: back at 20240311 10:00 exactly on time unless the case says otherwise.
void Returned(TContract& c, int date = 20240311, int time = 1000)
{
    c.Date_In = date;
    // Times are hour × 100 + minute, so 1605 is 16:05 and 100 is 01:00. A 0 does not work as
    // midnight here, because ComputeAmounts then treats the contract as not returned.
    c.Time_In = time;
}

const AmountCase AmountCases[] = {
    {"days: 3 days at 100 plus both drivers",
     [](TContract& c) { c.Freq = 3; c.Driver_Cost = M("50"); c.Extra_Driver_Cost = M("25.5"); },
     "0", "0", "0", "375.5", "0", "0", "0", "0", "0", "375.5", "0", "375.5"},
    {"months: 2 months at 3000.25",
     [](TContract& c) { c.Rate_id = 1; c.Rate = M("3000.25"); c.Freq = 2; },
     "0", "0", "0", "6000.5", "0", "0", "0", "0", "0", "6000.5", "0", "6000.5"},
    {"years: 1 year at 30000.0001",
     [](TContract& c) { c.Rate_id = 2; c.Rate = M("30000.0001"); c.Freq = 1; },
     "0", "0", "0", "30000.0001", "0", "0", "0", "0", "0", "30000.0001", "0", "30000.0001"},
    {"due on the 11th 10:00, back on the 12th 16:05: 1 day and 6 hours, the 5 minutes free",
     [](TContract& c) { Returned(c, 20240312, 1605); c.Extra_day_cost = M("100"); c.Extra_time_cost = M("10"); },
     "0", "0", "0", "100", "0", "100", "60", "0", "0", "260", "0", "260"},
    {"back 25 h 59 min late: 1 day and 1 hour",
     [](TContract& c) { Returned(c, 20240312, 1159); c.Extra_day_cost = M("100"); c.Extra_time_cost = M("10"); },
     "0", "0", "0", "100", "0", "100", "10", "0", "0", "210", "0", "210"},
    {"late across the end of a leap February: 28th 23:00 to 1 March 01:00 is 26 hours",
     [](TContract& c) {
         // 29 February lies in between: 24 hours lead to the 29th at 23:00 and two more to 01:00,
         // hence one day at 100 and two hours at 10.
         c.Estimated_Date_In = 20240228; c.Estimated_Time_In = 2300; Returned(c, 20240301, 100);
         c.Extra_day_cost = M("100"); c.Extra_time_cost = M("10");
     },
     "0", "0", "0", "100", "0", "100", "20", "0", "0", "220", "0", "220"},
    {"back on time: no day or hour, kilometres and fuel still charged",
     [](TContract& c) {
         Returned(c); c.Extra_day_cost = M("100"); c.Extra_time_cost = M("10");
         // 1350 - 1000 - 300 leaves 50 kilometres at 0.75, or 37.5. The fuel amount of -37.5
         // cancels it in the total, so only the separate columns show that both were computed.
         c.Km_Out = 1000; c.Allowed_KM = 300; c.Km_In = 1350; c.Extra_Km_cost = M("0.75");
         c.Fuel_out = 8; c.Fuel_In = 5; c.Fuel_Cost = M("12.5");
     },
     "0", "0", "0", "100", "0", "0", "0", "37.5", "-37.5", "100", "0", "100"},
    {"kilometres below the allowance give a negative extra that lowers the total",
     [](TContract& c) { Returned(c); c.Km_Out = 1000; c.Allowed_KM = 300; c.Km_In = 1100; c.Extra_Km_cost = M("0.5"); },
     "0", "0", "0", "100", "0", "0", "0", "-100", "0", "0", "0", "0"},
    {"a return recorded at 00:00 counts as no return: no extra at all",
     [](TContract& c) {
         // Read as a real return this would be 8 days and 14 hours late; the day, kilometre and
         // fuel prices are all set so that any extra charged by mistake would show.
         Returned(c, 20240320, 0); c.Extra_day_cost = M("100"); c.Km_Out = 0; c.Km_In = 5000;
         c.Extra_Km_cost = M("1"); c.Fuel_In = 9; c.Fuel_Cost = M("3");
     },
     "0", "0", "0", "100", "0", "0", "0", "0", "0", "100", "0", "100"},
    {"a Hijri agreed return is charged as its Gregorian day: 1 day and 6 hours",
     [](TContract& c) {
         // The same moment as 11 March at 10:00, written in the other calendar, so the result must
         // equal that of the Gregorian row with the same return.
         c.Estimated_Date_In = ConvertCalendar(20240311); Returned(c, 20240312, 1605);
         c.Extra_day_cost = M("100"); c.Extra_time_cost = M("10");
     },
     "0", "0", "0", "100", "0", "100", "60", "0", "0", "260", "0", "260"},
    {"2 days 23 hours late: the hours cost at most the third day",
     [](TContract& c) { Returned(c, 20240314, 900); c.Extra_day_cost = M("300"); c.Extra_time_cost = M("25"); },
     "0", "0", "0", "100", "0", "600", "300", "0", "0", "1000", "0", "1000"},
    {"an agreed return that names no day charges no overdue time",
     [](TContract& c) { c.Estimated_Date_In = 0; Returned(c, 20240401, 1000); c.Extra_day_cost = M("100"); },
     "0", "0", "0", "100", "0", "0", "0", "0", "0", "100", "0", "100"},
    {"damages, special charge and special discount, payments and an outlay",
     [](TContract& c) { c.Special_Cost = M("20"); c.Special_disc = M("5"); },
     "0", "250.25", "130", "100", "0", "0", "0", "0", "0", "365.25", "130", "235.25"},
    {"payments beyond the total leave negative dues",
     [](TContract&) {}, "0", "0", "150", "100", "0", "0", "0", "0", "0", "100", "150", "-50"},
    {"discount by amount",
     [](TContract& c) { c.Discount = M("12.3456"); },
     "0", "0", "0", "100", "12.3456", "0", "0", "0", "0", "87.6544", "0", "87.6544"},
    {"10 % of 1234.5678 is 123.4568",
     [](TContract& c) { c.Rate = M("1234.5678"); c.is_Percent_Disc = true; c.Discount = M("10"); },
     "0", "0", "0", "1234.5678", "123.4568", "0", "0", "0", "0", "1111.111", "0", "1111.111"},
    {"50 % of 0.0003 is 0.0002 (half to even)",
     [](TContract& c) { c.Rate = M("0.0003"); c.is_Percent_Disc = true; c.Discount = M("50"); },
     "0", "0", "0", "0.0003", "0.0002", "0", "0", "0", "0", "0.0001", "0", "0.0001"},
    {"12.5 % of 0.0004 is 0 (half to even)",
     [](TContract& c) { c.Rate = M("0.0004"); c.is_Percent_Disc = true; c.Discount = M("12.5"); },
     "0", "0", "0", "0.0004", "0", "0", "0", "0", "0", "0.0004", "0", "0.0004"},
    {"15 % of 1000.0003 is 150",
     [](TContract& c) { c.Rate = M("1000.0003"); c.is_Percent_Disc = true; c.Discount = M("15"); },
     "0", "0", "0", "1000.0003", "150", "0", "0", "0", "0", "850.0003", "0", "850.0003"},
    {"a percentage of a negative rent rounds symmetrically",
     [](TContract& c) { c.Rate = M("-0.0003"); c.is_Percent_Disc = true; c.Discount = M("50"); },
     "0", "0", "0", "-0.0003", "-0.0002", "0", "0", "0", "0", "-0.0001", "0", "-0.0001"},
    {"a tour: the rent is the sum of its legs plus the drivers",
     [](TContract& c) { c.Contract_Type = 1; c.Rate = M("999"); c.Freq = 5; c.Driver_Cost = M("40"); },
     "1500.5", "0", "0", "1540.5", "0", "0", "0", "0", "0", "1540.5", "0", "1540.5"},
    {"a tour without legs: the drivers only",
     [](TContract& c) { c.Contract_Type = 1; c.Driver_Cost = M("40"); },
     "0", "0", "0", "40", "0", "0", "0", "0", "0", "40", "0", "40"},
    {"an unknown contract type has no base rent",
     [](TContract& c) { c.Contract_Type = 2; c.Extra_Driver_Cost = M("15"); },
     "77", "0", "0", "15", "0", "0", "0", "0", "0", "15", "0", "15"},
    {"contract id 0: every amount stays 0",
     [](TContract& c) { c.Contract_id = 0; Returned(c, 20240312, 1605); c.Extra_day_cost = M("100"); },
     "10", "20", "30", "0", "0", "0", "0", "0", "0", "0", "0", "0"},
};

TEST(ContractAmounts, TableOfCases)
{
    for (const AmountCase& k : AmountCases) {
        // The expectations below do not stop the loop on failure, so the trace tells which row a
        // message belongs to.
        SCOPED_TRACE(k.name);
        // A fresh contract for each row, so that no setting of an earlier row leaks into the next.
        TContract c = BaseContract();
        k.setup(c);
        c.ComputeAmounts(M(k.tour), M(k.damages), M(k.vouchers));
        EXPECT_EQ(c.RentCost, M(k.rent)) << c.RentCost.toString().toStdString();
        EXPECT_EQ(c.DiscountAmount, M(k.discount)) << c.DiscountAmount.toString().toStdString();
        EXPECT_EQ(c.ExtraDaysCost, M(k.extraDays)) << c.ExtraDaysCost.toString().toStdString();
        EXPECT_EQ(c.ExtraHoursCost, M(k.extraHours)) << c.ExtraHoursCost.toString().toStdString();
        EXPECT_EQ(c.ExtraKmCost, M(k.extraKm)) << c.ExtraKmCost.toString().toStdString();
        EXPECT_EQ(c.ExtraFuelCost, M(k.extraFuel)) << c.ExtraFuelCost.toString().toStdString();
        // Damages have no expected column: they must equal the sum passed in, or zero when the
        // contract has no id.
        EXPECT_EQ(c.DamagesCost, c.Contract_id > 0 ? M(k.damages) : Currency());
        EXPECT_EQ(c.TotalCost, M(k.total)) << c.TotalCost.toString().toStdString();
        EXPECT_EQ(c.Credits, M(k.credits));
        EXPECT_EQ(c.Dues, M(k.dues)) << c.Dues.toString().toStdString();
        // The invariants hold in every case.
        EXPECT_EQ(c.ExtraCost, c.ExtraDaysCost + c.ExtraHoursCost + c.ExtraKmCost + c.ExtraFuelCost);
        EXPECT_EQ(c.Dues, c.TotalCost - c.Credits);
    }
}

TEST(ContractAmounts, RecomputingStartsFromZero)
{
    TContract c = BaseContract();
    Returned(c, 20240312, 1605);
    c.Extra_day_cost = M("100");
    c.ComputeAmounts(M("0"), M("10"), M("5"));
    // Without a nonzero amount at this point, the zeros checked after the second computation would
    // prove nothing.
    ASSERT_EQ(c.ExtraDaysCost, M("100"));
    // A negative id takes the same path as 0, and the amounts of the first computation must not
    // survive it.
    c.Contract_id = -1;
    c.ComputeAmounts(M("0"), M("10"), M("5"));
    EXPECT_EQ(c.ExtraDaysCost, Currency());
    EXPECT_EQ(c.DamagesCost, Currency());
    EXPECT_EQ(c.Dues, Currency());
}

TEST(ContractAmounts, ClearAndAssign)
{
    TContract c = BaseContract();
    c.Customer_Name_E = "O'Brien";
    // Gives the copy something to carry: a total of 100 + 1 = 101 and dues of 101 - 2 = 99.
    c.ComputeAmounts(M("0"), M("1"), M("2"));
    TContract copy;
    copy.Assign(c);
    EXPECT_EQ(copy.Customer_Name_E, c.Customer_Name_E);
    // The computed amounts are copied as well, so the copy needs no ComputeAmounts of its own.
    EXPECT_EQ(copy.TotalCost, c.TotalCost);
    EXPECT_EQ(copy.Dues, c.Dues);
    copy.Clear();
    EXPECT_EQ(copy.Contract_id, -1);
    EXPECT_EQ(copy.Vehicle_id, -1);
    EXPECT_EQ(copy.Cust_ID, -1);
    EXPECT_EQ(copy.Rate_id, -1);
    EXPECT_EQ(copy.Voucher_id, -1);
    // Unlike the ids above, which are cleared to -1, the user goes back to 0.
    EXPECT_EQ(copy.User_id, 0);
    EXPECT_EQ(copy.Freq, 0);
    EXPECT_TRUE(copy.Customer_Name_E.isEmpty());
    EXPECT_EQ(copy.TotalCost, Currency());
}

} // namespace Contract_Amounts_test
