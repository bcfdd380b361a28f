#include "ReportFunctions.h"

#include "T11_Dates.h"

#include <QDate>

namespace ReportFunctionsImpl {

const char16_t* const DayNamesEn[7] = {u"Saturday", u"Sunday", u"Monday", u"Tuesday",
                                       u"Wednesday", u"Thursday", u"Friday"};
const char16_t* const DayNamesAr[7] = {u"السبت", u"الاحد", u"الاثنين", u"الثلاثاء",
                                       u"الاربعاء", u"الخميس", u"الجمعة"};

QString twoDigits(qint64 n)
{
    QString s = QString::number(n);
    return s.size() < 2 ? QLatin1Char('0') + s : s;
}

std::optional<QString> clockText(qint64 hours, qint64 minutes, qint64 showAm, qint64 rightLeft)
{
    QString suffix;
    if (showAm == 1) {
        if (rightLeft == 0)
            suffix = hours > 11 ? QStringLiteral("p") : QStringLiteral("a");
        else if (rightLeft == 1)
            suffix = hours > 11 ? QStringLiteral("م") : QStringLiteral("ص");
        else
            return std::nullopt; // the suffix is never set: the text is NULL
        if (hours > 12)
            hours -= 12;
    }
    return twoDigits(hours) + QLatin1Char(':') + twoDigits(minutes) + suffix;
}

// Substring of the date's decimal digits, 1-based, empty past the end.
// IntToDateStr cuts the integer's text (yyyymmdd) by position, so a value with
// fewer digits prints short or empty parts rather than failing the report.
QString digits(const QString& s, int from, int count)
{
    return s.mid(from - 1, count);
}

} // namespace ReportFunctionsImpl

namespace ReportFunctions {

std::optional<QString> minIndexToTimeStr(qint64 value, qint64 showAm, qint64 rightLeft)
{
    if (value <= 0)
        return QString();
    return ReportFunctionsImpl::clockText(value / 60, value % 60, showAm, rightLeft);
}

std::optional<QString> intToTimeStr(qint64 value, qint64 showAm, qint64 rightLeft)
{
    if (value <= 0)
        return QString();
    return ReportFunctionsImpl::clockText(value / 100, value % 100, showAm, rightLeft);
}

QString dayName(qint64 dayNo, qint64 rightLeft)
{
    if (dayNo < 1 || dayNo > 7)
        return QString();
    if (rightLeft == 0)
        return QString::fromUtf16(ReportFunctionsImpl::DayNamesEn[dayNo - 1]);
    if (rightLeft == 1)
        return QString::fromUtf16(ReportFunctionsImpl::DayNamesAr[dayNo - 1]);
    return QString();
}

std::optional<int> dateDayNo(qint64 date, qint64 hijri)
{
    qint64 gregorian = date;
    if (hijri == 1) {
        // The system's own Hijri calendar (a tabular Kuwaiti reckoning
        // may differ from it by a day).
        if (date < 1 || date > 99991231)
            return std::nullopt;
        int year = int(date / 10000), month = int(date / 100 % 100), day = int(date % 100);
        const int length = IsHijriDate(int(date)) ? DaysInIntMonth(int(date)) : 30;
        if (month < 1 || month > 12 || day < 1 || day > length)
            return std::nullopt;
        HijriToGregorian(day, month, year);
        gregorian = qint64(year) * 10000 + month * 100 + day;
    }
    const QDate d(int(gregorian / 10000), int(gregorian / 100 % 100), int(gregorian % 100));
    if (gregorian < 10000101 || !d.isValid())
        return std::nullopt;
    // Qt counts Monday = 1 .. Sunday = 7; the system counts Saturday = 1 .. Friday = 7.
    return (d.dayOfWeek() + 1) % 7 + 1;
}

std::optional<QString> dateDayName(qint64 date, qint64 hijri, qint64 rightLeft)
{
    const std::optional<int> n = dateDayNo(date, hijri);
    if (!n)
        return std::nullopt;
    return dayName(*n, rightLeft);
}

QString intToDateStr(qint64 date, qint64 rightLeft)
{
    const QString s = QString::number(date);
    using ReportFunctionsImpl::digits;
    if (rightLeft == 0)
        return digits(s, 7, 2) + QLatin1Char('/') + digits(s, 5, 2) + QLatin1Char('/') + digits(s, 1, 4);
    if (rightLeft == 1)
        return digits(s, 1, 4) + QLatin1Char('/') + digits(s, 5, 2) + QLatin1Char('/') + digits(s, 7, 2);
    return s;
}

} // namespace ReportFunctions
