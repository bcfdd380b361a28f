#include "ReportCalendar.h"

#include "T11_Dates.h"

#include <array>
#include <limits>

namespace report::calendar {

namespace detail_calendar {

int toInt(qint64 d)
{
    return d < 0 || d > std::numeric_limits<int>::max() ? 0 : int(d);
}

} // namespace detail_calendar

QString dateText(qint64 yyyymmdd)
{
    // No date (0, a null column) prints nothing rather than 00-00-0000.
    const int date = detail_calendar::toInt(yyyymmdd);
    if (date == 0) {
        return QString();
    }
    // A report prints the same few hundred dates row after row: each slot keeps the text of
    // the last date that fell in it (the text depends on the date alone).
    struct Slot {
        int date = 0;
        QString text;
    };
    thread_local std::array<Slot, 256> kept;
    Slot& slot = kept[size_t(date) % kept.size()];
    if (slot.date != date) {
        slot.text = IntDateToStr(date);
        slot.date = date;
    }
    return slot.text;
}

QString longDateText(qint64 yyyymmdd, bool arabic)
{
    const int date = detail_calendar::toInt(yyyymmdd);
    if (!IsValidIntDate(date)) {
        return QString();
    }
    // The library's long date, in the report's language rather than the application's.
    const TBiDiMode mode = arabic ? bdRightToLeft : bdLeftToRight;
    int y = 0;
    int m = 0;
    int d = 0;
    DecodeIntDate(date, y, m, d);
    const bool hijri = IsHijriDate(date);
    const int gregorian = hijri ? ConvertCalendar(date) : date;
    const QString month = hijri ? HijriMonthName(m, mode) : GregorianMonthName(m, mode);
    return WeekDayName(WeekDayNumber(IntToDate(gregorian)), mode) + u' ' + QString::number(d) + u' ' + month
        + QStringLiteral(", ") + QString::number(y);
}

qint64 toHijri(qint64 yyyymmdd)
{
    const int date = detail_calendar::toInt(yyyymmdd);
    if (date == 0 || IsHijriDate(date)) {
        return date;
    }
    return ConvertCalendar(date);
}

qint64 toGregorian(qint64 yyyymmdd)
{
    const int date = detail_calendar::toInt(yyyymmdd);
    return IsHijriDate(date) ? ConvertCalendar(date) : date;
}

QString amMarker(bool arabic)
{
    return arabic ? TimeAMString : QStringLiteral("am");
}

QString pmMarker(bool arabic)
{
    return arabic ? TimePMString : QStringLiteral("pm");
}

} // namespace report::calendar
