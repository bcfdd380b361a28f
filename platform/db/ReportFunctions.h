#pragma once
// The scalar functions that report SQL uses on integer dates and times. They
// are registered on every connection under these names (see SqlFunctions):
//   sp_MinIndexToTimeStr(minutes, showAm, rightLeft)
//   sp_IntToTimeStr(hhmm, showAm, rightLeft)
//   DayName(dayNo, rightLeft)
//   DateDayNo(yyyymmdd, hijri)
//   DateDayName(yyyymmdd, hijri, rightLeft)
//   IntToDateStr(yyyymmdd, rightLeft)
// rightLeft 0 gives English, 1 Arabic. A NULL argument gives NULL.
// Day numbers run from 1 = Saturday to 7 = Friday, whatever the locale.

#include <QString>

#include <optional>

namespace ReportFunctions {

// Minutes since midnight → "hh:mm", with "a"/"p" ("ص"/"م") when showAm is 1.
// Not above 0 → "". showAm 1 with a rightLeft other than 0 or 1 → no value
// (NULL), which report templates test for.
std::optional<QString> minIndexToTimeStr(qint64 value, qint64 showAm, qint64 rightLeft);
// hours×100 + minutes → the same text.
std::optional<QString> intToTimeStr(qint64 value, qint64 showAm, qint64 rightLeft);
// Name of day 1..7 (1 = Saturday); "" for another number or language.
QString dayName(qint64 dayNo, qint64 rightLeft);
// Day number of an integer date (hijri 1: a Hijri date, converted with the
// system's Hijri calendar); no value for a date that does not exist.
std::optional<int> dateDayNo(qint64 date, qint64 hijri);
std::optional<QString> dateDayName(qint64 date, qint64 hijri, qint64 rightLeft);
// "DD/MM/YYYY" (rightLeft 0), "YYYY/MM/DD" (1), the digits unchanged otherwise.
QString intToDateStr(qint64 date, qint64 rightLeft);

} // namespace ReportFunctions
