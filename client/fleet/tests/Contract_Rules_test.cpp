// The contract editor's and the check-in's rules without a window: the agreed
// return and the rate of a rate type, and which check a save fails first (the
// message and the box the user is sent to), each against a contract that
// passes every check with one thing wrong.
#include "Amount_Decimals.h"
#include "Check_IN_Rules.h"
#include "Contract_Edit_Rules.h"

#include <QList>
#include <gtest/gtest.h>

#include <functional>

namespace Contract_Rules_test {

using Contract_Rules::TRefusal;

TEST(ContractRules, TheAgreedReturnCountsDaysMonthsOrYearsByRateType)
{
    const struct {
        int rateType, freq, out, back;
    } cases[] = {
        {0, 1, 20240307, 20240308},   // days
        {0, 30, 20240215, 20240316},  // over a leap February
        {1, 1, 20240131, 20240229},   // a month from the 31st ends on the month's last day
        {1, 12, 20240307, 20250307},
        {2, 1, 20240229, 20250228},   // a year from a leap day
        {7, 2, 20241231, 20250102},   // an unknown type counts days
        {0, 0, 20240307, 20240307},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Contract_Rules::EstimatedReturnDate(c.rateType, c.freq, c.out), c.back)
            << c.rateType << " x" << c.freq << " from " << c.out;
}

TEST(ContractRules, ARateTypeTakesTheVehiclesRateOfItsPeriodAndAnUnknownOneNone)
{
    const Currency day(100), month(2500), year(25000);
    EXPECT_EQ(Contract_Rules::RateOfType(0, day, month, year), day);
    EXPECT_EQ(Contract_Rules::RateOfType(1, day, month, year), month);
    EXPECT_EQ(Contract_Rules::RateOfType(2, day, month, year), year);
    EXPECT_FALSE(Contract_Rules::RateOfType(-1, day, month, year).has_value());
    EXPECT_FALSE(Contract_Rules::RateOfType(3, day, month, year).has_value());
    EXPECT_EQ(Contract_Rules::ExpectedKmIn(12000, 300), 12300);
    EXPECT_EQ(Contract_Rules::ExpectedFuelIn(6), 6);
}

constexpr int Today = 20240307;
constexpr int Now = 143500;

Contract_Rules::TTypedContract Sound()
{
    Contract_Rules::TTypedContract c;
    c.HasDriver = true;
    c.DriverCost = Currency(50);
    c.DateOut = Today;
    c.TimeOut = 120000;
    c.EstimatedDateIn = 20240310;
    c.EstimatedTimeIn = 120000;
    c.CustId = 4;
    c.Discount = Currency(10);
    c.TotalCost = Currency(300);
    c.FuelOut = 6;
    c.KmOut = 12000;
    return c;
}

TEST(ContractRules, ASaveIsRefusedWithTheFirstCheckItFailsAndItsBox)
{
    using C = Contract_Rules::TTypedContract;
    const struct {
        const char* what;
        std::function<void(C&)> spoil;
        bool conflict;
        std::optional<TRefusal> refusal;
    } cases[] = {
        {"sound", [](C&) {}, false, std::nullopt},
        {"driver cost without a driver", [](C& c) { c.HasDriver = false; }, false, TRefusal{23, "Driver_id"}},
        {"extra driver cost without one", [](C& c) { c.ExtraDriverCost = Currency(5); }, false,
         TRefusal{24, "Extra_Driver_id"}},
        {"no date out", [](C& c) { c.DateOut = 0; }, false, TRefusal{2, "Date_Out"}},
        {"out tomorrow", [](C& c) { c.DateOut = 20240308; }, false, TRefusal{20, "Date_Out"}},
        {"out later today", [](C& c) { c.TimeOut = 143501; }, false, TRefusal{20, "Time_Out"}},
        {"out now", [](C& c) { c.TimeOut = Now; }, false, std::nullopt},
        {"back before out", [](C& c) { c.EstimatedDateIn = 20240306; }, false, TRefusal{21, "Estimated_Date_In"}},
        {"back the same day, earlier", [](C& c) { c.EstimatedDateIn = Today; c.EstimatedTimeIn = 115959; }, false,
         TRefusal{22, "Estimated_Time_In"}},
        {"back the same day, at the same time", [](C& c) { c.EstimatedDateIn = Today; }, false, std::nullopt},
        {"another contract holds the period", [](C&) {}, true, TRefusal{19, ""}},
        {"no customer", [](C& c) { c.CustId = 0; }, false, TRefusal{4, "Cust_id"}},
        {"a negative driver cost", [](C& c) { c.DriverCost = Currency(-1); }, false, TRefusal{5, ""}},
        {"a negative discount", [](C& c) { c.Discount = Currency(-1); }, false, TRefusal{6, "Discount"}},
        {"a discount over the total", [](C& c) { c.TotalCost = Currency(-1); }, false, TRefusal{6, "Discount"}},
        {"negative fuel out", [](C& c) { c.FuelOut = -1; }, false, TRefusal{8, "Fuel_out"}},
        {"negative km out", [](C& c) { c.KmOut = -1; }, false, TRefusal{9, "Km_Out"}},
        {"negative extra day cost", [](C& c) { c.ExtraDayCost = Currency(-1); }, false,
         TRefusal{10, "Extra_day_cost"}},
        {"negative extra hour cost", [](C& c) { c.ExtraTimeCost = Currency(-1); }, false,
         TRefusal{11, "Extra_time_cost"}},
        {"negative fuel cost", [](C& c) { c.FuelCost = Currency(-1); }, false, TRefusal{12, "Fuel_Cost"}},
        {"negative extra km cost", [](C& c) { c.ExtraKmCost = Currency(-1); }, false, TRefusal{13, "Extra_Km_cost"}},
        {"negative km allowed", [](C& c) { c.AllowedKm = -1; }, false, TRefusal{14, "Allowed_KM"}},
        // Two faults: the earlier check speaks.
        {"no customer and out tomorrow", [](C& c) { c.CustId = 0; c.DateOut = 20240308; }, false,
         TRefusal{20, "Date_Out"}},
    };
    for (const auto& t : cases) {
        C c = Sound();
        t.spoil(c);
        int asked = 0;
        const auto r = Contract_Rules::SaveRefusal(c, Today, Now, [&] {
            ++asked;
            return t.conflict;
        });
        EXPECT_EQ(r, t.refusal) << t.what << ": " << (r ? r->Message : 0) << " " << qPrintable(r ? r->Box : QString());
        // The server is asked about conflicts once, and only when the checks
        // before it (costs without their driver, the period itself) passed.
        const QList<int> before{23, 24, 2, 20, 21, 22};
        EXPECT_EQ(asked, t.refusal && before.contains(t.refusal->Message) ? 0 : 1) << t.what;
    }
}

TEST(CheckInRules, AReturnIsRefusedWithTheFirstCheckItFailsAndItsBox)
{
    using R = Check_IN_Rules::TTypedReturn;
    const R sound{Today, 120000, 20240301, 90000, 6, 6};
    const struct {
        const char* what;
        std::function<void(R&)> spoil;
        std::optional<TRefusal> refusal;
    } cases[] = {
        {"sound", [](R&) {}, std::nullopt},
        {"no return date", [](R& r) { r.DateIn = 0; }, TRefusal{3, "Date_In"}},
        {"back tomorrow", [](R& r) { r.DateIn = 20240308; }, TRefusal{2, "Date_In"}},
        {"back later today", [](R& r) { r.TimeIn = 143501; }, TRefusal{4, "Time_In"}},
        {"back now", [](R& r) { r.TimeIn = Now; }, std::nullopt},
        {"back before it went out", [](R& r) { r.DateIn = 20240229; }, TRefusal{5, "Date_In"}},
        {"back the day it went out, earlier", [](R& r) { r.DateIn = 20240301; r.TimeIn = 85959; },
         TRefusal{6, "Time_In"}},
        {"back the day it went out, at the hour", [](R& r) { r.DateIn = 20240301; r.TimeIn = 90000; }, std::nullopt},
        {"less fuel than went out", [](R& r) { r.FuelIn = 5; }, TRefusal{7, "Fuel_In"}},
        {"more fuel than went out", [](R& r) { r.FuelIn = 8; }, std::nullopt},
    };
    for (const auto& t : cases) {
        R r = sound;
        t.spoil(r);
        const auto refusal = Check_IN_Rules::SaveRefusal(r, Today, Now);
        EXPECT_EQ(refusal, t.refusal) << t.what;
    }
}

// Dues are what the clerk sees: compared at the amount's decimals, as the
// screen shows them (a 7.5 % discount on 1,000.10 leaves 0.0025 after the
// 925.09 shown was paid: "0.00", no question). Half a halala or more is a
// halala on the screen, and asked about.
TEST(CheckInRules, DuesLeftAreRefusedOrAskedByTheSettings)
{
    using Check_IN_Rules::TDues;
    const auto M = [](const char* text) { return Currency::fromString(QString::fromLatin1(text)); };
    const struct {
        const char* dues;
        TDues withoutAllowDues;
        TDues withAllowDues;
    } cases[] = {
        {"0", TDues::Proceed, TDues::Proceed},
        {"0.0025", TDues::Proceed, TDues::Proceed},  // under half a halala: 0.00 on the screen
        {"0.0049", TDues::Proceed, TDues::Proceed},
        {"-0.0049", TDues::Proceed, TDues::Proceed},
        {"0.005", TDues::Refuse, TDues::Ask},        // half a halala: 0.01 on the screen
        {"-0.005", TDues::Refuse, TDues::Ask},       // money owed back is dues too
        {"0.0051", TDues::Refuse, TDues::Ask},
        {"0.01", TDues::Refuse, TDues::Ask},
        {"25", TDues::Refuse, TDues::Ask},
        {"-25", TDues::Refuse, TDues::Ask},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Check_IN_Rules::DuesRule(M(c.dues), false), c.withoutAllowDues) << c.dues;
        EXPECT_EQ(Check_IN_Rules::DuesRule(M(c.dues), true), c.withAllowDues) << c.dues;
    }
    // The currency's decimals decide: with none, half a riyal is a riyal.
    Amounts::SetAmountDecimals(0);
    EXPECT_EQ(Check_IN_Rules::DuesRule(M("0.49"), false), TDues::Proceed);
    EXPECT_EQ(Check_IN_Rules::DuesRule(M("0.5"), false), TDues::Refuse);
    Amounts::SetAmountDecimals(2);
}

} // namespace Contract_Rules_test
