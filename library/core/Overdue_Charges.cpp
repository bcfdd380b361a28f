#include "Overdue_Charges.h"

#include "T11_Dates.h"

namespace Overdue {

namespace {

// Minutes since a fixed day of an integer date and time; false when the date
// names no day. Whole-minute arithmetic: no time zone, no daylight saving.
int GregorianDay(int Date)
{
    return IsHijriDate(Date) ? ConvertCalendar(Date) : Date;
}

bool MinutesOf(int Date, int Time, qint64& Out)
{
    const QDate d = IntToDate(Date);
    if (!d.isValid())
        return false;
    const QTime t = IntToTime(Time);  // an impossible time counts as 00:00
    Out = d.toJulianDay() * 1440 + t.hour() * 60 + t.minute();
    return true;
}

} // namespace

void DaysAndHours(int EstDate, int EstTime, int DateIn, int TimeIn, int& Days, int& Hours)
{
    Days = Hours = 0;
    EstDate = GregorianDay(EstDate);
    DateIn = GregorianDay(DateIn);
    const bool late = DateIn > EstDate || (DateIn == EstDate && TimeIn > EstTime);
    qint64 e = 0, a = 0;
    // A date that names no day has no defined overdue time: nothing is charged.
    if (!late || !MinutesOf(EstDate, EstTime, e) || !MinutesOf(DateIn, TimeIn, a) || e >= a)
        return;
    const qint64 h = (a - e) / 60;
    Days = int(h / 24);
    Hours = int(h % 24);
}

void Charges(int Days, int Hours, Currency DayCost, Currency HourCost, Currency& DaysCost, Currency& HoursCost)
{
    // An office without a price for an extra day charges by the hour alone:
    // every overdue hour, whole days included.
    if (DayCost.isZero()) {
        DaysCost = Currency();
        HoursCost = HourCost * (qint64(Days) * 24 + Hours);
        return;
    }
    DaysCost = DayCost * qint64(Days);
    HoursCost = HourCost * qint64(Hours);
    // Without the cap, 2 days 23 hours at 300 a day and 25 an hour would cost
    // 1,175 and the third full day only 900.
    if (Hours > 0 && HoursCost > DayCost)
        HoursCost = DayCost > Currency() ? DayCost : Currency();
}

} // namespace Overdue
