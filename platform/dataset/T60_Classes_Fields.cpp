/*
 * Text conversion for the older date and time fields. The date field has no parser of its own and
 * passes a second set of rules to the inherited one, while the time field splits its text itself
 * and borrows only the display form.
 */
#include "T60_Classes_Fields.h"

#include "Errors.h"
#include "T11_Dates.h"
#include "T11_Routines.h"
#include "T11_dbControls_Fields.h"

// --- Tx60DateField ---

Tx60DateField::Tx60DateField(const QString& name)
    : Tx11DateField(name)
{
}

void Tx60DateField::setAsString(const QString& text)
{
    // The lambdas capture nothing, so they convert to the plain function pointers that
    // DateTextRules holds.
    static const DateTextRules older{false, 1500, [] { return InvalidDateText(u'-', true); },
                                     [] { return InvalidHijriDateText(); }};
    if (text.isEmpty()) {
        clear();
        return;
    }
    setAsInteger(parseDate(text, older));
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
    // Both calls cut from the same rest, so hours must come first: "7.05" gives 7 and 5, stored as
    // 705.
    const int hours = StrToIntOrZero(NextToken(rest, u".:"));
    const int minutes = StrToIntOrZero(NextToken(rest, u".:"));
    // Checked before storing, so a refused text leaves the value alone.
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) {
        throw EDatabaseError(QStringLiteral("Invalid Time value."));
    }
    setAsInteger(hours * 100 + minutes);
}

bool Tx60TimeField::isValidChar(QChar c) const { return (c >= u'0' && c <= u'9') || c == u'.' || c == u':'; }
