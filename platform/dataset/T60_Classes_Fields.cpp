#include "T60_Classes_Fields.h"

#include "Errors.h"
#include "T11_Dates.h"
#include "T11_Routines.h"
#include "T11_dbControls_Fields.h"

// --- Tx60DateField ---

Tx60DateField::Tx60DateField(const QString& name)
    : Field(name, DataType::Integer)
{
}

QDate Tx60DateField::asDate() const { return isNull() ? QDate() : IntToDate(asInteger()); }

void Tx60DateField::setAsDate(const QDate& date) { setAsInteger(DateToInt(date)); }

QString Tx60DateField::asString() const
{
    const QVariant v = value();
    if (!v.isValid()) {
        return QString();
    }
    int year = 0;
    int month = 0;
    int day = 0;
    DecodeIntDate(v.toInt(), year, month, day);
    return QStringLiteral("%1-%2-%3").arg(day).arg(month).arg(ZeroPad(4, year));
}

void Tx60DateField::setAsString(const QString& text)
{
    if (text.isEmpty()) {
        clear();
        return;
    }
    const QStringList runs = dataset::dateRuns(text);
    const auto invalid = [] { throw EDatabaseError(QStringLiteral("Invalid date value.")); };
    if (runs.size() != 3) {
        invalid();
    }
    const int day = dataset::runToInt(runs[0]);
    const int month = dataset::runToInt(runs[1]);
    const int year = dataset::runToInt(runs[2]);
    const bool hijri = year >= 1300 && year <= 1500;
    if (day < 1 || day > 31 || month < 1 || month > 12 || !(hijri || (year >= 1900 && year <= 2100))) {
        invalid();
    }
    if (hijri && day > 30) {
        throw EDatabaseError(QStringLiteral("Invalid Hijri date"));
    }
    if (!hijri && day > DaysInIntMonth(EncodeIntDate(year, month, 1))) {
        invalid();
    }
    setAsInteger(EncodeIntDate(year, month, day));
}

bool Tx60DateField::isValidChar(QChar c) const
{
    return (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' || c == u'/' || c == u':' || c == u'\\';
}

// --- Tx60TimeField ---

Tx60TimeField::Tx60TimeField(const QString& name)
    : Field(name, DataType::SmallInt)
{
}

QTime Tx60TimeField::asTime() const { return IntToTime(asInteger()); }

void Tx60TimeField::setAsTime(const QTime& time) { setAsInteger(TimeToInt(time)); }

QString Tx60TimeField::asString() const
{
    const QVariant v = value();
    return v.isValid() ? Tx11TimeField::timeText(v.toInt(), true) : QString();
}

void Tx60TimeField::setAsString(const QString& text)
{
    if (text.isEmpty()) {
        clear();
        return;
    }
    QString rest = text;
    const int hours = StrToIntOrZero(NextToken(rest, u".:"));
    const int minutes = StrToIntOrZero(NextToken(rest, u".:"));
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) {
        throw EDatabaseError(QStringLiteral("Invalid Time value."));
    }
    setAsInteger(hours * 100 + minutes);
}

bool Tx60TimeField::isValidChar(QChar c) const { return (c >= u'0' && c <= u'9') || c == u'.' || c == u':'; }
