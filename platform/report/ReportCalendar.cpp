#include "ReportCalendar.h"

#include "ReportError.h"

// TEMPORARY until the library's date routines land.
namespace report::calendar {

QString dateText(qint64 d)
{
    if (d < 0) {
        d = 0;
    }
    return QStringLiteral("%1-%2-%3")
        .arg(d % 100, 2, 10, QChar(u'0'))
        .arg((d / 100) % 100, 2, 10, QChar(u'0'))
        .arg(d / 10000, 4, 10, QChar(u'0'));
}

QString longDateText(qint64, bool)
{
    throw EReportError(QStringLiteral("long dates need the library's date routines"));
}

qint64 toHijri(qint64)
{
    throw EReportError(QStringLiteral("Hijri dates need the library's date routines"));
}

qint64 toGregorian(qint64)
{
    throw EReportError(QStringLiteral("Hijri dates need the library's date routines"));
}

QString amMarker(bool arabic)
{
    return arabic ? QStringLiteral("ص") : QStringLiteral("am");
}

QString pmMarker(bool arabic)
{
    return arabic ? QStringLiteral("م") : QStringLiteral("pm");
}

} // namespace report::calendar
