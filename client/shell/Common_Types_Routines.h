#pragma once
// Unit Common_Types, the small routines windows of every part of the client
// call (the ones the server shares are in Common_Types_Shared.h; the window
// helpers are in Common_Types_Widgets.h): the Arabic-letter test, time and
// date texts, and the unit's own format settings.

#include <QDate>
#include <QString>
#include <QTime>

// True when Text holds at least one Arabic letter of the system's set: the
// letters from hamza to yeh (U+0621..U+063A, U+0640..U+064A, tatweel
// included) and, as the set always had it, the sign "×". List windows use it
// to search the Arabic name column instead of the English one.
bool ContainsArabicLetters(const QString& Text);

// The unit's format settings: Arabic, with the short time format "HH:mm" and
// the Arabic morning and evening markers. Built once (InitFormatSettings runs
// on first use).
struct TFormatSettings {
    QString ShortDateFormat;  // "dd/MM/yyyy"
    QString ShortTimeFormat;  // "HH:mm"
    QString TimeAMString;     // "ص"
    QString TimePMString;     // "م"
    QChar DateSeparator;      // '/'
    QChar TimeSeparator;      // ':'
    QChar DecimalSeparator;   // '.'
};
void InitFormatSettings();
const TFormatSettings& FormatSettings();

// hhmmss as a time of day; midnight when the parts are not a valid time.
QTime IntToTimeHHMMSS(int Value);
// The weekday's name, Saturday first in the table: Arabic in the right-to-left
// interface ("السبت"), else English ("Sat").
QString DayName(const QDate& Date);
QString DayNameOfDateInt(int Date);
// "7 / 3 / 2024": day, month and year without leading zeros.
QString DateIntToDMYText(int Date);
