/*
 * Offers small text, date and time conversions plus one shared format record. The record and its
 * built flag live in function-local statics, and FormatSettings fills them on first use. Weekday
 * names follow the interface direction; the packed-integer routines split their decimal digits.
 */
#include "Common_Types_Routines.h"

#include "T11_Dates.h"
#include "T11_Routines.h"

namespace Common_Types_RoutinesImpl {

// Saturday first, as the system's weekday table.
const char16_t* const WeekDaysA[7] = {u"السبت", u"الأحد", u"الإثنين", u"الثلاثاء", u"الأربعاء", u"الخميس", u"الجمعة"};
const char* const WeekDaysE[7] = {"Sat", "Sun", "Mon", "Tue", "Wed", "Thu", "Fri"};

TFormatSettings& settings()
{
    static TFormatSettings s;
    return s;
}

bool& built()
{
    static bool b = false;
    return b;
}

} // namespace Common_Types_RoutinesImpl

bool ContainsArabicLetters(const QString& Text)
{
    for (QChar c : Text) {
        const char16_t u = c.unicode();
        if ((u >= 0x0621 && u <= 0x063A) || (u >= 0x0640 && u <= 0x064A) || u == 0x00D7)
            return true;
    }
    return false;
}

void InitFormatSettings()
{
    TFormatSettings& s = Common_Types_RoutinesImpl::settings();
    s.ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    s.ShortTimeFormat = QStringLiteral("HH:mm");
    s.TimeAMString = TimeAMString;
    s.TimePMString = TimePMString;
    s.DateSeparator = u'/';
    s.TimeSeparator = u':';
    s.DecimalSeparator = u'.';
    Common_Types_RoutinesImpl::built() = true;
}

const TFormatSettings& FormatSettings()
{
    // InitFormatSettings sets the flag itself, so an earlier direct call also counts and the
    // record is not filled twice.
    if (!Common_Types_RoutinesImpl::built())
        InitFormatSettings();
    return Common_Types_RoutinesImpl::settings();
}

QTime IntToTimeHHMMSS(int Value)
{
    // 93005 splits into 9, 30 and 5; 256000 gives hour 25, which is invalid and becomes midnight.
    const QTime t(Value / 10000, (Value % 10000) / 100, Value % 100);
    return t.isValid() ? t : QTime(0, 0);
}

QString DayName(const QDate& Date)
{
    // An invalid date has weekday 0, which would otherwise pick index 1, Sunday.
    if (!Date.isValid())
        return QString();
    // Qt counts Monday 1 .. Sunday 7; the table starts on Saturday.
    const int i = (Date.dayOfWeek() + 1) % 7;
    return ApplicationIsRightToLeft() ? QString::fromUtf16(Common_Types_RoutinesImpl::WeekDaysA[i])
                                      : QString::fromLatin1(Common_Types_RoutinesImpl::WeekDaysE[i]);
}

QString DayNameOfDateInt(int Date)
{
    return DayName(IntToDate(Date));
}

QString DateIntToDMYText(int Date)
{
    // 20240307 gives "7 / 3 / 2024"; nothing is validated, so 0 gives "0 / 0 / 0".
    return QStringLiteral("%1 / %2 / %3").arg(Date % 100).arg((Date / 100) % 100).arg(Date / 10000);
}
