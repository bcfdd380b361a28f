#pragma once
// The library's integer date and time fields (unit T11_dbControls): integer columns that
// show and take text. Tx11DateField holds a Gregorian or Hijri date yyyymmdd and shows it
// as "d-m-yyyy"; Tx11TimeField holds hours*100 + minutes and shows "hh:nn", or the 12-hour
// form with am/pm (Arabic ص/م) when Format24 is off. Their errors are the data set's
// EDatabaseError in the application's language.
//
//   auto* birth = db.addField(std::make_unique<Tx11DateField>(QStringLiteral("Birth_Date")));

#include "Field.h"

#include <QDate>
#include <QTime>

#include <functional>

// The refusal of a typed date with the form a box takes, in the application's language: "Invalid date
// value. Type the date as day-month-year, e.g. 14-3-1985; a Hijri date with its Hijri year, e.g.
// 22-6-1405." Separator: the one the box shows ("/" writes the example with leading zeros); Hijri:
// whether the box takes Hijri dates.
QString InvalidDateText(QChar Separator = u'-', bool Hijri = true);
// A Hijri day above 30: "Invalid Hijri date." with the same hint.
QString InvalidHijriDateText();

class Tx11DateField : public Field {
    Q_OBJECT
public:
    explicit Tx11DateField(const QString& name);

    // The integer date as a day; an invalid QDate when null or no day.
    QDate asDate() const;
    void setAsDate(const QDate& date);

    // "" when null, else day-month-year without leading zeros ("5-1-2024", "12-9-1445").
    QString asString() const override;
    // "" makes the field null; any other text must be a date (see parseDate).
    void setAsString(const QString& text) override;
    QString displayText() const override { return asString(); }
    QString text() const override { return asString(); }
    // What a bound edit writes: an empty text shows "Incorrect number." and clears the field.
    void setText(const QString& text) override;
    // Digits (also Arabic-Indic) and the separators - . / : \ and the Arabic decimal separator.
    bool isValidChar(QChar c) const override;
    bool takesNumberText() const override { return false; }

    // Three numbers day, month, year separated by runs of - . / : \ (also before and after), or eight
    // digits ddmmyyyy, in the digits of either keyboard; year 1900..2100 (Gregorian, the day must exist)
    // or 1300..1499 (Hijri, day up to 30).
    static int parseDate(const QString& text);
    // The text with Latin digits, eight digits written as "dd-mm-yyyy".
    static QString latinDateText(const QString& typed);

protected:
    // How a date text is read: the one parser of the integer date fields, with the older field's
    // narrower forms and its own English messages as a second set of rules.
    struct DateTextRules {
        bool typedForms;     // eight digits ddmmyyyy and Arabic-Indic digits taken
        int lastHijriYear;   // the Hijri years are 1300..lastHijriYear
        QString (*invalidDate)();
        QString (*invalidHijriDate)();
    };
    static const DateTextRules& Rules();
    static int parseDate(const QString& text, const DateTextRules& rules);
};

// The whole-number code of a row of another table (a customer's number) in a box that takes it typed:
// a typed code is taken only when Exists answers that the row is there, else it is refused with
// NotFound(typed); a code of 0 or less (the "none" of a cleared record) shows empty, and an emptied box
// stores none (null). Values set by the program (a pick from a list) are taken as they are.
//
//   auto* cust = db.addField(std::make_unique<Tx11CodeField>(QStringLiteral("Cust_id")));
//   cust->Exists = [](int code) { return ServerDCount("Customers", "Item_id = " + QString::number(code)) > 0; };
//   cust->NotFound = [](const QString& typed) { return "No customer has the number " + typed + "."; };
class Tx11CodeField : public Field {
    Q_OBJECT
public:
    explicit Tx11CodeField(const QString& name, DataType type = DataType::SmallInt);

    std::function<bool(int Code)> Exists;
    std::function<QString(const QString& Typed)> NotFound;

    QString displayText() const override;
    QString text() const override { return displayText(); }
    // A code, not an amount: digits of either keyboard only, no number rules of a box.
    bool isValidChar(QChar c) const override;
    bool takesNumberText() const override { return false; }
    // "" clears; digits (of either keyboard) of a code above 0 that Exists accepts are stored; anything
    // else raises EDatabaseError with NotFound's text and leaves the value as it was.
    void setText(const QString& text) override;
};

class Tx11TimeField : public Field {
    Q_OBJECT
public:
    explicit Tx11TimeField(const QString& name);

    // True (the default): "hh:nn"; False: "hh:nn am" / "hh:nn pm" (" ص" / " م" in Arabic).
    bool format24() const { return m_format24; }
    void setFormat24(bool format24) { m_format24 = format24; }

    QTime asTime() const;
    void setAsTime(const QTime& time);
    // Minutes since midnight.
    int asMinIndex() const;
    void setAsMinIndex(int minutes);

    QString asString() const override;
    // "" makes the field null; otherwise hours and minutes ("7:5", "07.05", "1:05 pm").
    // Hours above 23 or minutes above 59: "Invalid Time value.".
    void setAsString(const QString& text) override;
    QString displayText() const override { return asString(); }
    QString text() const override { return asString(); }
    // An empty text shows "Incorrect number." and clears the field; a text that is no time
    // raises "Invalid Time value." and the field keeps its value.
    void setText(const QString& text) override;
    bool isValidChar(QChar c) const override;
    bool takesNumberText() const override { return false; }

    // The text of a time in either form, in the application's language.
    static QString timeText(int hhmm, bool format24);

private:
    bool m_format24 = true;
};

namespace dataset {
// The runs of a date text between the separators - . / : \ .
QStringList dateRuns(const QString& text);
// A run read as the platform's integer conversion did (EConvertError when it is none).
int runToInt(const QString& run);
}
