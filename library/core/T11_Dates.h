#pragma once
// Unit T11, integer dates and times. A date is Year*10000 + Month*100 + Day
// (0 = no date); its calendar is told by its year alone: 1300 to 1499 is a
// Hijri date, any other year a Gregorian one. A time is Hours*100 + Minutes.
// The Hijri calendar is the tabular (arithmetic) Islamic calendar computed
// exactly as the system always has, because stored dates depend on it.
// Qt date classes appear only at the edges (DateToInt, IntToDate, ...).

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include "T11_Routines.h"

// Year*10000 + Month*100 + Day of D; 0 for no date (a null or invalid QDate),
// for a day on or before 30 December 1899 (the stored date-times' day 0; that
// day with a time past midnight is still a date) and for years after 9999.
int DateToInt(const QDate& D);
int DateToInt(const QDateTime& D);
// The Gregorian day of Date's three parts (no calendar check: a Hijri integer
// gives a day of that Gregorian year); an invalid QDate when they are no day.
QDate IntToDate(int Date);
// Hours*100 + minutes (seconds dropped); 0 for an invalid time.
int TimeToInt(const QTime& T);
int TimeToInt(const QDateTime& T);
// HHMM div 100 hours and HHMM mod 100 minutes; midnight when that is no time.
QTime IntToTime(int HHMM);

void DecodeIntDate(int Date, int& Year, int& Month, int& Day);
int EncodeIntDate(int Year, int Month, int Day);  // no check
int IntDateYear(int Date);
int IntDateMonth(int Date);
int IntDateDay(int Date);
void SetIntDateDay(int& Date, int Day);

// "dd-mm-yyyy" with leading zeros: 20240305 gives "05-03-2024", 0 "00-00-0000".
QString IntDateToStr(int Date);
// Day, month and year tokens separated by any of - . / : \ ; not checked.
int StrToIntDate(const QString& S);

// Date > 0, year 1900..2099 (Gregorian) or 1300..1499 (Hijri), month 1..12 and
// day 1..31; the month's length is not checked.
bool IsValidIntDate(int Date);
bool IsHijriDate(int Date);

// The two steps of the calendar conversion on Day, Month and Year in place.
void GregorianToHijri(int& Day, int& Month, int& Year);
void HijriToGregorian(int& Day, int& Month, int& Year);
// A Hijri date to Gregorian, any other date to Hijri. Day and month are not
// checked: a Hijri day beyond its month's length counts on into the next month.
int ConvertCalendar(int Date);

// "Fri. 15 March, 2024", "Sun. 1 Ramadan, 1445" (or the Arabic names when the
// application runs right-to-left).
QString IntDateToLongStr(int Date);
// Days of the date's month in the date's own calendar (Hijri: 29 or 30); 0 for
// a Gregorian month outside 1..12.
int DaysInIntMonth(int Date);

// Move a date by days, months or years; months and years keep the day, cut to
// the last day of a shorter month. A Hijri date is moved on its Gregorian day
// and converted back, so a Hijri month is one Gregorian month. 0 (no date) and
// dates that name no real day give 0.
int IncIntDay(int Date, int Days);
int IncIntMonth(int Date, int Months);
int IncIntYear(int Date, int Years);

// Name tables. Weekdays are numbered Saturday = 1 to Friday = 7, months 1 to
// 12; a number outside the table gives the empty text.
QString WeekDayName(int Day, TBiDiMode Mode = ApplicationBiDiMode());
QString GregorianMonthName(int Month, TBiDiMode Mode = ApplicationBiDiMode());
QString HijriMonthName(int Month, TBiDiMode Mode = ApplicationBiDiMode());
// Saturday = 1 .. Friday = 7 of a Gregorian day (Saturday for an invalid one,
// as day 0, 1899-12-30, was a Saturday).
int WeekDayNumber(const QDate& D);
