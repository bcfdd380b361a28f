#pragma once
// Dates and times as reports print them, through the library's date routines
// (integer dates yyyymmdd; a year from 1300 to 1499 marks a Hijri date).

#include <QString>

namespace report::calendar {

QString dateText(qint64 yyyymmdd);                  // dd-mm-yyyy; 0 (no date) gives ""
QString longDateText(qint64 yyyymmdd, bool arabic); // weekday, day, month name, year
qint64 toHijri(qint64 yyyymmdd);                    // a Hijri date stays as it is
qint64 toGregorian(qint64 yyyymmdd);                // a Gregorian date stays as it is
QString amMarker(bool arabic);
QString pmMarker(bool arabic);

} // namespace report::calendar
