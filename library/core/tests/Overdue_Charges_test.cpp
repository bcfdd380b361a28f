// The overdue charge of a late return: its days and hours in both calendars,
// and a charge that never falls as the return gets later.
#include "Overdue_Charges.h"
#include "T11_Dates.h"

#include <gtest/gtest.h>

namespace Overdue_Charges_test {

// Amounts are made from decimal text, so that "99.9999" or "0.0001" enters digit for digit and not
// as the nearest binary double.
Currency Money(const char* text) { return Currency::fromString(QString::fromLatin1(text)); }

// The return Minutes after the agreed 2024-03-11 10:00, as integer date and time.
void ReturnAfter(int Minutes, int& Date, int& Time)
{
    // Going through QDateTime lets the day roll over: 840 minutes gives 2024-03-12 00:00, so
    // 20240312 and 0.
    const QDateTime t = QDateTime(QDate(2024, 3, 11), QTime(10, 0)).addSecs(qint64(Minutes) * 60);
    Date = DateToInt(t.date());
    Time = TimeToInt(t.time());
}

TEST(OverdueCharges, DaysAndHoursAreTheSameWhetherTheAgreedReturnIsGregorianOrHijri)
{
    // Dates are yyyymmdd and times hhmm. In the first row 10:00 to 16:05 the next day is 30 hours
    // 5 minutes, so 1 day and 6 hours; the minutes past a whole hour are dropped.
    const struct {
        const char* name;
        int estDate, estTime, dateIn, timeIn, days, hours;
    } cases[] = {
        {"a day and 6 hours, 5 minutes free", 20240311, 1000, 20240312, 1605, 1, 6},
        {"25 hours 59 minutes", 20240311, 1000, 20240312, 1159, 1, 1},
        {"back at the agreed time", 20240311, 1000, 20240311, 1000, 0, 0},
        {"back a minute late", 20240311, 1000, 20240311, 1001, 0, 0},
        {"back the day before", 20240311, 1000, 20240310, 1800, 0, 0},
        {"across the end of a leap February", 20240228, 2300, 20240301, 100, 1, 2},
        {"across the turn of a Hijri year", 20240705, 2200, 20240709, 2330, 4, 1},
        {"an agreed return that names no day", 0, 1000, 20240401, 1000, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A late return never gives -1, so a call that leaves an output unset fails, also in the
        // rows that expect 0.
        int days = -1, hours = -1;
        Overdue::DaysAndHours(c.estDate, c.estTime, c.dateIn, c.timeIn, days, hours);
        EXPECT_EQ(days, c.days);
        EXPECT_EQ(hours, c.hours);
        if (c.estDate == 0)
            continue;
        // ConvertCalendar chooses the direction from the date itself. The asserts make sure that
        // it gave a Hijri date of the same day before the overdue result is judged by it.
        const int hijri = ConvertCalendar(c.estDate);
        ASSERT_TRUE(IsHijriDate(hijri));
        ASSERT_EQ(ConvertCalendar(hijri), c.estDate);
        days = hours = -1;
        // The return date stays Gregorian here, so the two dates are in different calendars and
        // their plain integers cannot be compared.
        Overdue::DaysAndHours(hijri, c.estTime, c.dateIn, c.timeIn, days, hours);
        EXPECT_EQ(days, c.days) << "agreed return " << hijri;
        EXPECT_EQ(hours, c.hours) << "agreed return " << hijri;
    }
}

TEST(OverdueCharges, ThePartialDaysHoursCostAtMostOneDay)
{
    // The day price caps the hours past the last whole day: 12 x 25 is exactly 300, and 13 x 25 =
    // 325 is cut to 300. The last row needs four exact decimals, 7 x 0.0001 = 0.0007.
    const struct {
        int days, hours;
        const char *dayCost, *hourCost, *daysCost, *hoursCost;
    } cases[] = {
        {2, 23, "300", "25", "600", "300"},  // 575 for the hours would exceed the third day
        {3, 0, "300", "25", "900", "0"},
        {0, 5, "300", "25", "0", "125"},
        {0, 12, "300", "25", "0", "300"},     // exactly one day's price
        {1, 13, "300", "25", "300", "300"},
        {0, 5, "0", "30", "0", "150"},        // no day price: every hour at the hour's price
        {2, 3, "0", "30", "0", "1530"},       // ... whole days included (51 hours)
        {2, 3, "300", "0", "600", "0"},
        {4, 7, "120.5", "0.0001", "482", "0.0007"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.days << " d " << c.hours << " h at " << c.dayCost << "/" << c.hourCost);
        Currency d, h;
        Overdue::Charges(c.days, c.hours, Money(c.dayCost), Money(c.hourCost), d, h);
        EXPECT_EQ(d, Money(c.daysCost)) << d.toString().toStdString();
        EXPECT_EQ(h, Money(c.hoursCost)) << h.toString().toStdString();
    }
}

TEST(OverdueCharges, TheChargeNeverFallsNeverGoesNegativeAndHourOnlyRatesChargeEveryHour)
{
    // The rates lie on both sides of the cap: at 300/10 even 23 hours cost only 230, while at
    // 1/1000 the first hour is already cut to 1.
    const struct {
        const char *dayCost, *hourCost;
    } rates[] = {{"300", "25"}, {"300", "10"}, {"100", "100"}, {"240", "10"}, {"0", "25"}, {"0", "30"},
                 {"300", "0"}, {"99.9999", "4.1667"}, {"1", "1000"}, {"0", "0.0001"}, {"0", "0"}};
    for (const auto& r : rates) {
        SCOPED_TRACE(testing::Message() << "day " << r.dayCost << ", hour " << r.hourCost);
        const Currency dayCost = Money(r.dayCost), hourCost = Money(r.hourCost);
        for (const int estDate : {20240311, ConvertCalendar(20240311)}) {
            Currency before;
            // Every half hour of ten days.
            for (int m = 0; m <= 10 * 24 * 60; m += 30) {
                int date = 0, time = 0, days = 0, hours = 0;
                ReturnAfter(m, date, time);
                Overdue::DaysAndHours(estDate, 1000, date, time, days, hours);
                Currency d, h;
                Overdue::Charges(days, hours, dayCost, hourCost, d, h);
                const Currency charge = d + h;
                ASSERT_GE(d, Currency()) << m << " minutes late, agreed " << estDate;
                ASSERT_GE(h, Currency()) << m << " minutes late, agreed " << estDate;
                // Equal is allowed, since the charge has flat stretches: at 300/25 it stays at 300
                // from 12 to 24 hours late and rises again at 25.
                ASSERT_GE(charge, before) << m << " minutes late, agreed " << estDate;
                if (dayCost.isZero())
                    ASSERT_EQ(charge, hourCost * (m / 60)) << m << " minutes late, agreed " << estDate;
                else
                    ASSERT_LE(h, dayCost);
                before = charge;
            }
            // The last step, m = 14400, is exactly ten days, so no hours are left over beside the
            // ten day prices.
            EXPECT_EQ(before, dayCost.isZero() ? hourCost * 240 : dayCost * 10);
        }
    }
}

} // namespace Overdue_Charges_test
