#pragma once
// A typed value of the report engine: what a data-set field, a report variable or an
// expression yields. Variables are values, never program text, so a firm name such as
// "Ali's" prints as it stands. Money stays Currency from end to end.

#include "Currency.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <variant>

namespace report {

class Value {
public:
    enum class Type { Null, Bool, Integer, Money, Float, Text, Bytes };

    Value() = default;
    Value(bool v) : m_data(v) {}
    Value(int v) : m_data(qint64(v)) {}
    Value(qint64 v) : m_data(v) {}
    Value(Currency v) : m_data(v) {}
    Value(double v) : m_data(v) {}
    Value(const QString& v) : m_data(v) {}
    Value(const char* v) : m_data(QString::fromUtf8(v)) {}
    Value(const QByteArray& v) : m_data(v) {}

    static Value bytes(const QByteArray& v) { return Value(v); }
    // Converts a QVariant of the common Qt types (Currency included); an invalid
    // or null variant gives Null.
    static Value fromVariant(const QVariant& v);

    Type type() const { return Type(m_data.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isNumber() const { return type() == Type::Integer || type() == Type::Money || type() == Type::Float; }

    bool toBool() const;
    qint64 toInteger() const;   // money and floats are truncated toward zero
    Currency toMoney() const;   // floats rounded half to even at four decimals
    double toDouble() const;
    QByteArray toBytes() const;
    // The plain text of the value: integers in decimal, money in its shortest decimal
    // form, Booleans as "True"/"False", Null as "". Western digits, no grouping.
    QString toText() const;

    // Text that a data-set field shows for this value (the field's display text);
    // used when the value is printed without a format of its own.
    const QString& displayText() const { return m_display; }
    bool hasDisplayText() const { return m_hasDisplay; }
    Value withDisplayText(const QString& text) const;
    // What a text object prints for the value when no format is given.
    QString printText() const { return m_hasDisplay ? m_display : toText(); }

    friend bool operator==(const Value& a, const Value& b) { return a.m_data == b.m_data; }

private:
    std::variant<std::monostate, bool, qint64, Currency, double, QString, QByteArray> m_data;
    QString m_display;
    bool m_hasDisplay = false;
};

// Number formats as templates write them (the pattern language of report display
// formats): "#,#" (grouped integer, empty for zero), "#,##0", "#,##0.00", "0.000".
// A pattern may have a negative and a zero section separated by ';'. A figure is rounded
// as every figure the clerk sees: an exact half away from zero (Amount_Decimals); money
// exactly, a float as the shortest decimal that reads back as it (1.005 prints 1.01).
// Western digits, ',' groups, '.' decimals.
QString formatNumber(const QString& pattern, const Value& value);

// Money with the amount decimals (Amount_Decimals: two unless the firm says
// otherwise) and grouping: "1,234.50".
QString formatMoney(const Value& value);

// Integer time hours×100 + minutes: "9:05" (24-hour), or "9:05 am" in 12-hour form with the
// given morning/evening markers. An invalid time gives "".
QString formatTime(qint64 hhmm, bool twelveHour, const QString& am, const QString& pm);

} // namespace report
