/*
 * Does calendar arithmetic on dates packed into one integer, where the year alone selects the
 * calendar. Both conversions go through a running day number: they count the days of the source
 * date, guess the target year and month a little too high, and step down until the start fits.
 * Moving a Hijri date, its long text and its month length build on that pair, while QDate does the
 * Gregorian stepping. The conversions take their parts as day, month, year, but DecodeIntDate and
 * EncodeIntDate take year, month, day.
 */
#include "T11_Dates.h"

#include <cmath>
#include <cstdint>

namespace T11_Dates_detail {

const char16_t* const weekDaysE[7] = {u"Sat.", u"Sun.", u"Mon.", u"Tue.", u"Wed.", u"Thu.", u"Fri."};
const char16_t* const weekDaysA[7] = {u"السبت", u"الأحد", u"الإثنين", u"الثلاثاء", u"الأربعاء", u"الخميس", u"الجمعة"};
const char16_t* const monthsE[12] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                     u"July",    u"August",   u"September", u"October", u"November", u"December"};
const char16_t* const monthsA[12] = {u"يناير", u"فبراير", u"مارس",   u"أبريل",  u"مايو",   u"يونيو",
                                     u"يوليو", u"أغسطس",  u"سبتمبر", u"أكتوبر", u"نوفمبر", u"ديسمبر"};
const char16_t* const hijriMonthsE[12] = {u"Muharram",   u"Safar",      u"Rabei 1st", u"Rabei 2nd",
                                          u"Jumada 1st", u"Jumada 2nd", u"Rajab",     u"Sha'ban",
                                          u"Ramadan",    u"Shawwal",    u"Dul-Quida", u"Dul-Hija"};
const char16_t* const hijriMonthsA[12] = {u"محرم", u"صفر",  u"ربيع أول", u"ربيع ثان", u"جماد أول", u"جماد ثان",
                                          u"رجب",  u"شعبان", u"رمضان",   u"شوال",     u"ذوالقعدة", u"ذوالحجة"};

QString pick(const char16_t* const* english, const char16_t* const* arabic, int count, int n, TBiDiMode mode)
{
    // Numbers count from 1; a mode other than right-to-left takes the English table.
    if (n < 1 || n > count)
        return QString();
    return QString::fromUtf16(mode == bdRightToLeft ? arabic[n - 1] : english[n - 1]);
}

// Day 0 of stored date-times: 1899-12-30.
const QDate dayZero(1899, 12, 30);

// The offsets of the conversion, as exact integer formulas. Division in C++
// truncates toward zero, as the conversion's own arithmetic does.
int64_t yearDays(int64_t y) { return (1461 * y - 1460) / 4; }              // T(365.25*y - 365)
// Months run from March = 3 to February = 14, so the leap day ends the counted year. March gives
// 594 / 10 = 59 and April 900 / 10 = 90, which are March's 31 days apart.
int64_t monthOffset(int64_t m) { return (306 * m - 324) / 10; }            // T(30.6*m - 32.4)
// Thirty years hold 10631 days; year 2 starts after 10645 / 30 = 354 days.
int64_t hijriYearStart(int64_t y) { return ((y - 1) * 10631 + 14) / 30; }  // T(((y-1)*10631 + 14)/30)
// Months alternate between 30 and 29 days: the first starts are 0, 30, 59 and 89.
int64_t hijriMonthStart(int64_t m) { return ((m - 1) * 59 + 1) / 2; }      // T((m-1)*29.5 + 0.5)

// The floating-point quotient only seeds the searches below, which settle the result with exact
// integers.
int64_t truncDiv(int64_t n, double d) { return int64_t(std::trunc(double(n) / d)); }

bool validGregorian(int y, int m, int d)
{
    return y >= 1 && y <= 9999 && QDate::isValid(y, m, d);
}

// Moves a date by a Gregorian operation, through its Gregorian day when it is
// Hijri. 0 and dates that name no real day give 0.
template <typename Op>
int moveDate(int Date, Op op)
{
    if (Date == 0)
        return 0;
    int y, m, d;
    DecodeIntDate(Date, y, m, d);
    if (IsHijriDate(Date)) {
        // HijriToGregorian accepts any numbers, so parts out of range are refused first. Day 30 of
        // a 29-day month passes and counts as day 1 of the next.
        if (m < 1 || m > 12 || d < 1 || d > 31)
            return 0;
        HijriToGregorian(d, m, y);
    }
    if (!validGregorian(y, m, d))
        return 0;
    // Not DateToInt: a Hijri date of 1300 to 1317 lies before 1900 and must
    // still move.
    const QDate movedDay = op(QDate(y, m, d));
    // Results before year 1 become 0: one day back from 10101 gives 0.
    const int moved = movedDay.isValid() && movedDay.year() >= 1 && movedDay.year() <= 9999
        ? EncodeIntDate(movedDay.year(), movedDay.month(), movedDay.day())
        : 0;
    if (moved == 0 || !IsHijriDate(Date))
        return moved;
    DecodeIntDate(moved, y, m, d);
    // Hijri input goes back to Hijri: 14450901 plus one month runs through 2024-03-10 and
    // 2024-04-10 to 14451002.
    GregorianToHijri(d, m, y);
    return EncodeIntDate(y, m, d);
}

} // namespace T11_Dates_detail

// ---------------------------------------------------------------------------

// Day 0 of the stored date-times: a date-time at or before it is no date.
int DateToInt(const QDate& D)
{
    if (!D.isValid() || D <= T11_Dates_detail::dayZero || D.year() > 9999)
        return 0;
    return EncodeIntDate(D.year(), D.month(), D.day());
}

int DateToInt(const QDateTime& D)
{
    if (!D.isValid())
        return 0;
    // Day 0 itself is a date once its time is past midnight.
    if (D.date() == T11_Dates_detail::dayZero && D.time() > QTime(0, 0))
        return EncodeIntDate(1899, 12, 30);
    return DateToInt(D.date());
}

QDate IntToDate(int Date)
{
    int y, m, d;
    DecodeIntDate(Date, y, m, d);
    return T11_Dates_detail::validGregorian(y, m, d) ? QDate(y, m, d) : QDate();
}

int TimeToInt(const QTime& T)
{
    return T.isValid() ? T.hour() * 100 + T.minute() : 0;
}

int TimeToInt(const QDateTime& T)
{
    return T.isValid() ? TimeToInt(T.time()) : 0;
}

QTime IntToTime(int HHMM)
{
    const int h = HHMM / 100, m = HHMM % 100;
    return QTime::isValid(h, m, 0) ? QTime(h, m) : QTime(0, 0);
}

void DecodeIntDate(int Date, int& Year, int& Month, int& Day)
{
    Year = Date / 10000;
    Month = (Date % 10000) / 100;
    Day = Date % 100;
}

int EncodeIntDate(int Year, int Month, int Day)
{
    // A day above 99 carries into the month digits, a month above 99 into the year.
    return Year * 10000 + Month * 100 + Day;
}

int IntDateYear(int Date) { return Date / 10000; }
int IntDateMonth(int Date) { return (Date % 10000) / 100; }
int IntDateDay(int Date) { return Date % 100; }

void SetIntDateDay(int& Date, int Day)
{
    Date = EncodeIntDate(IntDateYear(Date), IntDateMonth(Date), Day);
}

QString IntDateToStr(int Date)
{
    int y, m, d;
    DecodeIntDate(Date, y, m, d);
    return ZeroPad(2, d) + u'-' + ZeroPad(2, m) + u'-' + ZeroPad(4, y);
}

int StrToIntDate(const QString& S)
{
    static const QString delims = QStringLiteral("-./:\\");
    QString rest = S;
    // Separate statements fix the order day, month, year; as function arguments their evaluation
    // order would be unspecified.
    const int d = NextTokenInt(rest, delims);
    const int m = NextTokenInt(rest, delims);
    const int y = NextTokenInt(rest, delims);
    return EncodeIntDate(y, m, d);
}

bool IsValidIntDate(int Date)
{
    if (Date <= 0)
        return false;
    int y, m, d;
    DecodeIntDate(Date, y, m, d);
    const bool yearOk = (y >= 1900 && y <= 2099) || (y >= 1300 && y <= 1499);
    // 20240231 passes here, although IntToDate gives an invalid date for it.
    return yearOk && m >= 1 && m <= 12 && d >= 1 && d <= 31;
}

bool IsHijriDate(int Date)
{
    const int y = IntDateYear(Date);
    return y >= 1300 && y <= 1499;
}

void GregorianToHijri(int& Day, int& Month, int& Year)
{
    using namespace T11_Dates_detail;
    int64_t y = Year, m = Month;
    // January and February count as months 13 and 14 of the year before, as monthOffset expects.
    if (m < 3) {
        m += 12;
        y -= 1;
    }
    // Day 1 of this count is day 1 of Hijri year 1. 2024-03-10 gives 10 + 738901 + 59 + 2 - 20 + 5
    // - 0 - 227015 = 511942.
    const int64_t n = Day + yearDays(y) + monthOffset(m) + 2 - y / 100 + y / 400 - y / 4000 - 227015;
    // The search only steps down, so it must begin too high. For 511942 the quotient is 1444; 1446
    // starts at 512060, too late, and 1445 at 511705, which leaves r = 237.
    int64_t yh = truncDiv(n, 354.36) + 3;
    do
        --yh;
    while (!(hijriYearStart(yh) < n));
    const int64_t r = n - hijriYearStart(yh);
    // 237 / 29 = 8, so month 10 is tried first; its start, 266, is too high, and month 9 with 236
    // leaves day 1.
    int64_t mh = r / 29 + 3;
    do
        --mh;
    while (!(hijriMonthStart(mh) < r));
    int64_t dh = r - hijriMonthStart(mh);
    // A month 13 would start at 354, so day 355 arrives as its day 1 and becomes day 30 of month
    // 12.
    if (mh > 12) {  // day 355 of a leap year
        mh -= 1;
        dh += 29;
    }
    Day = int(dh);
    Month = int(mh);
    Year = int(yh);
}

void HijriToGregorian(int& Day, int& Month, int& Year)
{
    using namespace T11_Dates_detail;
    const int64_t y = int64_t(Year) - 1, m = int64_t(Month) - 1;
    // 14450901 gives 511705 + 1 + 236 + 227015 = 738957.
    const int64_t n = (y * 10631 + 14) / 30 + Day + (m * 59 + 1) / 2 + 227015;
    int64_t yg = truncDiv(n, 365.25) + 3;
    int64_t r = 0;
    do {
        --yg;
        // r = 60 is 1 March, the first day of the counted year, so a smaller r belongs to an
        // earlier year. For 738957, 2025 gives -296 and 2024 gives 69.
        r = n - (yearDays(yg) + 2 - yg / 100 + yg / 400 - yg / 4000);
    } while (!(r >= 60));
    // 69 / 30.6 truncates to 2, so month 4 is tried first; its offset 90 is too high, and month 3
    // with 59 leaves day 10.
    int64_t mg = truncDiv(r, 30.6) + 3;
    do
        --mg;
    while (!(r > monthOffset(mg)));
    const int64_t dg = r - monthOffset(mg);
    // Months 13 and 14 are January and February of the next calendar year.
    if (mg > 12) {
        mg -= 12;
        yg += 1;
    }
    Day = int(dg);
    Month = int(mg);
    Year = int(yg);
}

int ConvertCalendar(int Date)
{
    int y, m, d;
    DecodeIntDate(Date, y, m, d);
    if (IsHijriDate(Date))
        HijriToGregorian(d, m, y);
    else
        GregorianToHijri(d, m, y);
    return EncodeIntDate(y, m, d);
}

int WeekDayNumber(const QDate& D)
{
    // Qt counts Monday = 1 .. Sunday = 7; the tables start with Saturday.
    const QDate day = D.isValid() ? D : T11_Dates_detail::dayZero;
    // Saturday gives (6 + 1) % 7 + 1 = 1, Sunday (7 + 1) % 7 + 1 = 2.
    return (day.dayOfWeek() + 1) % 7 + 1;
}

QString WeekDayName(int Day, TBiDiMode Mode)
{
    return T11_Dates_detail::pick(T11_Dates_detail::weekDaysE, T11_Dates_detail::weekDaysA, 7, Day, Mode);
}

QString GregorianMonthName(int Month, TBiDiMode Mode)
{
    return T11_Dates_detail::pick(T11_Dates_detail::monthsE, T11_Dates_detail::monthsA, 12, Month, Mode);
}

QString HijriMonthName(int Month, TBiDiMode Mode)
{
    return T11_Dates_detail::pick(T11_Dates_detail::hijriMonthsE, T11_Dates_detail::hijriMonthsA, 12, Month, Mode);
}

QString IntDateToLongStr(int Date)
{
    int y, m, d;
    DecodeIntDate(Date, y, m, d);
    QString monthName;
    int gregorian = Date;
    if (IsHijriDate(Date)) {
        monthName = HijriMonthName(m);
        // The weekday needs a Gregorian day: 14450901 becomes 20240310, a Sunday.
        gregorian = ConvertCalendar(Date);
    } else {
        monthName = GregorianMonthName(m);
    }
    // An Arabic text takes the Arabic comma.
    return WeekDayName(WeekDayNumber(IntToDate(gregorian))) + u' ' + QString::number(d) + u' ' + monthName
           + (ApplicationBiDiMode() == bdRightToLeft ? QStringLiteral("، ") : QStringLiteral(", ")) + QString::number(y);
}

int DaysInIntMonth(int Date)
{
    int y, m, d;
    DecodeIntDate(Date, y, m, d);
    if (!IsHijriDate(Date)) {
        if (m < 1 || m > 12)
            return 0;
        static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        return m == 2 && leap ? 29 : days[m - 1];
    }
    // The days from day 1 that survive a conversion to Gregorian and back in
    // the same month.
    int count = 0;
    // Day 30 of a 29-day month comes back as day 1 of the next and ends the loop. Month 12 gives
    // 30 in 1445, a leap year, but 29 in 1444.
    for (int day = 1; day <= 30; ++day) {
        const int back = ConvertCalendar(ConvertCalendar(EncodeIntDate(y, m, day)));
        if (IntDateYear(back) != y || IntDateMonth(back) != m)
            break;
        ++count;
    }
    return count;
}

int IncIntDay(int Date, int Days)
{
    return T11_Dates_detail::moveDate(Date, [Days](const QDate& d) { return d.addDays(Days); });
}

int IncIntMonth(int Date, int Months)
{
    // 20240131 plus one month gives 20240229.
    return T11_Dates_detail::moveDate(Date, [Months](const QDate& d) { return d.addMonths(Months); });
}

int IncIntYear(int Date, int Years)
{
    return T11_Dates_detail::moveDate(Date, [Years](const QDate& d) { return d.addYears(Years); });
}
