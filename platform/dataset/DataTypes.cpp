/*
 * Converts, compares and prints the values of data set columns according to their column type, and
 * handles type names, field names and typed number text. convertValue() is the way in: it brings a
 * value into the C++ form of its column or throws EConvertError. compareValues() and valueToText()
 * then rely on that form and do no checking of their own. Conversions that need a whole number
 * share toInt64(), which returns false instead of throwing, so that the caller can word the error.
 */
#include "DataTypes.h"

#include "Errors.h"

#include <QSet>

#include <cmath>
#include <limits>

namespace dataset {

namespace datatypes_impl {

struct TypeName { DataType type; const char* name; };

// Used in both directions by dataTypeName() and dataTypeFromName(), so each type needs one entry
// and each name must be unique.
const TypeName typeNames[] = {
    {DataType::SmallInt, "smallint"}, {DataType::Integer, "integer"}, {DataType::LargeInt, "largeint"},
    {DataType::Boolean, "boolean"},   {DataType::Currency, "currency"}, {DataType::Float, "float"},
    {DataType::String, "string"},     {DataType::Memo, "memo"},       {DataType::Blob, "blob"},
};

// Being noreturn, it lets the cases of convertValue() call it without a return statement after it.
[[noreturn]] void conversionError(const QVariant& value, const char* what, const QString& fieldName)
{
    QString shown = value.toString();
    // Keeps the message readable when a long memo or blob fails: at most 60 characters are shown,
    // then an ellipsis.
    if (shown.size() > 60) {
        shown = shown.left(60) + QStringLiteral("…");
    }
    // One arg() call fills all three places in a single pass, so a "%2" inside the offending value
    // is not taken for a placeholder.
    throw EConvertError(QStringLiteral("'%1' is not a valid %2 value for field '%3'.")
                            .arg(shown, QString::fromLatin1(what), fieldName));
}

[[noreturn]] void rangeError(qint64 value, qint64 low, qint64 high, const QString& fieldName)
{
    throw EConvertError(QStringLiteral("%1 is not a valid value for field '%2'. The allowed range is %3 to %4.")
                            .arg(value)
                            .arg(fieldName)
                            .arg(low)
                            .arg(high));
}

bool isCurrency(const QVariant& v) { return v.metaType() == QMetaType::fromType<Currency>(); }

// Whole number of a double, rounding half to even; false when it is not finite or too large.
bool doubleToInt64(double d, qint64* out)
{
    // Infinity and NaN have no whole number, and casting them to an integer would be undefined.
    if (!std::isfinite(d)) {
        return false;
    }
    const double r = std::nearbyint(d);
    // The bounds are -2^63 and 2^63. The upper one is excluded because the largest qint64, 2^63 -
    // 1, has no exact double; the nearest is 2^63 itself, which would overflow the cast.
    if (r < -9.2233720368547758e18 || r >= 9.2233720368547758e18) {
        return false;
    }
    *out = qint64(r);
    return true;
}

// Integer value of any variant, or false.
bool toInt64(const QVariant& v, qint64* out)
{
    if (isCurrency(v)) {
        // Whole units, rounded half to even.
        const qint64 raw = v.value<Currency>().raw();
        qint64 q = raw / Currency::Scale;
        qint64 r = raw % Currency::Scale;
        // Doubling the remainder compares it with one half without fractions. 2.5 has quotient 2
        // and an exact half; 2 is even, so it stays 2. 3.5 has the odd quotient 3 and becomes 4.
        const qint64 twice = (r < 0 ? -r : r) * 2;
        if (twice > Currency::Scale || (twice == Currency::Scale && (q % 2 != 0))) {
            // Division truncates toward zero, so rounding moves away from zero, in the direction
            // of the sign: -3.5 has quotient -3 and becomes -4. The sign comes from raw because
            // the quotient of -0.7 is 0 and has lost it.
            q += raw < 0 ? -1 : 1;
        }
        *out = q;
        return true;
    }
    switch (v.metaType().id()) {
    case QMetaType::Bool: *out = v.toBool() ? 1 : 0; return true;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Char:
    case QMetaType::Long:
    case QMetaType::LongLong: *out = v.toLongLong(); return true;
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong u = v.toULongLong();
        // The upper half of the unsigned range does not fit a qint64 and is refused rather than
        // wrapped to a negative number.
        if (u > qulonglong(std::numeric_limits<qint64>::max())) {
            return false;
        }
        *out = qint64(u);
        return true;
    }
    case QMetaType::Double:
    case QMetaType::Float: return doubleToInt64(v.toDouble(), out);
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        bool ok = false;
        // Only a whole-number text passes: " 42 " gives 42, while "4.0" fails. The output is
        // written on success only.
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        if (ok) {
            *out = n;
        }
        return ok;
    }
    default: return false;
    }
}

} // namespace datatypes_impl

QString dataTypeName(DataType type)
{
    for (const auto& t : datatypes_impl::typeNames) {
        if (t.type == type) {
            return QString::fromLatin1(t.name);
        }
    }
    // Reached only for a value outside the enumeration; the result is then a null string.
    return QString();
}

bool dataTypeFromName(const QString& name, DataType* type)
{
    for (const auto& t : datatypes_impl::typeNames) {
        if (name == QLatin1String(t.name)) {
            *type = t.type;
            return true;
        }
    }
    // An unknown name leaves the caller's variable untouched.
    return false;
}

bool isIntegerType(DataType type)
{
    return type == DataType::SmallInt || type == DataType::Integer || type == DataType::LargeInt;
}

bool isNumericType(DataType type)
{
    return isIntegerType(type) || type == DataType::Currency || type == DataType::Float;
}

bool isTextType(DataType type) { return type == DataType::String || type == DataType::Memo; }

} // namespace dataset

QString FieldDef::originTable() const
{
    // The last dot separates the column, so a qualified table keeps its prefix: "dbo.Orders.Id"
    // gives "dbo.Orders". An origin without a dot has no table part.
    const qsizetype dot = origin.lastIndexOf(u'.');
    return dot < 0 ? QString() : origin.left(dot);
}

namespace dataset {


QStringList uniqueFieldNames(const QStringList& names)
{
    // The first pass collects all names in lower case and notes whether any repeats. A list
    // without repeats is returned as it came.
    QStringList lower;
    lower.reserve(names.size());
    QSet<QString> taken;
    taken.reserve(names.size());
    bool repeated = false;
    for (const QString& n : names) {
        lower.append(n.toLower());
        if (taken.contains(lower.back())) {
            repeated = true;
        } else {
            taken.insert(lower.back());
        }
    }
    if (!repeated) {
        return names;
    }
    // Two sets are needed: used holds the names already given out, taken also those still to come.
    // A generated name must avoid both, or a later column would lose its own name.
    QSet<QString> used;
    QStringList result;
    result.reserve(names.size());
    for (qsizetype k = 0; k < names.size(); ++k) {
        const QString& n = names[k];
        if (!used.contains(lower[k])) {
            used.insert(lower[k]);
            result.append(n);
            continue;
        }
        // With "ID", "id" and "id_1", the second column tries "id_1", finds it taken by the third,
        // and becomes "id_2"; the third keeps its name. The order of the columns does not change.
        for (int i = 1;; ++i) {
            const QString candidate = n + u'_' + QString::number(i);
            const QString cl = candidate.toLower();
            if (!used.contains(cl) && !taken.contains(cl)) {
                used.insert(cl);
                taken.insert(cl);
                result.append(candidate);
                break;
            }
        }
    }
    return result;
}

bool isNumberDigit(QChar c)
{
    const char16_t u = c.unicode();
    // Accepts the same three digit ranges that normalizeNumberText() understands, so a digit let
    // through while typing can also be converted.
    return (u >= u'0' && u <= u'9') || (u >= 0x0660 && u <= 0x0669) || (u >= 0x06F0 && u <= 0x06F9);
}

QString normalizeNumberText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x0660 && u <= 0x0669) {
            // The offset within the script's range is the digit's value: U+0665 is 5 past U+0660
            // and becomes '5'.
            out += QChar(char16_t(u'0' + (u - 0x0660)));
        } else if (u >= 0x06F0 && u <= 0x06F9) {
            out += QChar(char16_t(u'0' + (u - 0x06F0)));
        } else if (u == 0x066B) {
            out += u'.';
        } else if (u == 0x066C || u == u',') {
            // Separators are dropped wherever they stand, without checking the grouping:
            // "1,234.50" becomes "1234.50", and "1,5" becomes "15".
            continue;
        } else {
            out += c;
        }
    }
    return out.trimmed();
}

QVariant convertValue(const QVariant& value, DataType type, const QString& fieldName)
{
    using namespace datatypes_impl;
    if (!value.isValid() || value.isNull()) {
        // QVariant::isNull is also true for an empty QString; that is an empty text, not null.
        if (!value.isValid()) {
            return QVariant();
        }
        // Other typed nulls become the invalid QVariant that stands for null here. Empty texts and
        // byte arrays go on to the conversion, so a String column keeps an empty text while an
        // integer column refuses it.
        if (value.metaType().id() != QMetaType::QString && value.metaType().id() != QMetaType::QByteArray) {
            return QVariant();
        }
    }
    switch (type) {
    case DataType::SmallInt:
    case DataType::Integer:
    case DataType::LargeInt: {
        qint64 n = 0;
        if (!toInt64(value, &n)) {
            conversionError(value, "integer", fieldName);
        }
        // toInt64() only guarantees 64 bits, so the narrower types are checked here: 32768 is
        // refused for SmallInt but accepted for Integer.
        if (type == DataType::SmallInt && (n < -32768 || n > 32767)) {
            rangeError(n, -32768, 32767, fieldName);
        }
        if (type == DataType::Integer && (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())) {
            rangeError(n, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), fieldName);
        }
        // SmallInt is held as int as well; the cast loses nothing after the range checks.
        return type == DataType::LargeInt ? QVariant(qlonglong(n)) : QVariant(int(n));
    }
    case DataType::Boolean: {
        if (value.metaType().id() == QMetaType::Bool) {
            return value;
        }
        if (value.metaType().id() == QMetaType::QString || value.metaType().id() == QMetaType::QByteArray) {
            // Text is matched against true, false, 1 and 0 only, so the text "2" throws while the
            // integer 2 below counts as true.
            const QString t = value.toString().trimmed();
            if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || t == QLatin1String("1")) {
                return QVariant(true);
            }
            if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || t == QLatin1String("0")) {
                return QVariant(false);
            }
            conversionError(value, "Boolean", fieldName);
        }
        qint64 n = 0;
        if (!toInt64(value, &n)) {
            conversionError(value, "Boolean", fieldName);
        }
        return QVariant(n != 0);
    }
    case DataType::Currency: {
        if (isCurrency(value)) {
            return value;
        }
        const int id = value.metaType().id();
        if (id == QMetaType::Double || id == QMetaType::Float) {
            const double d = value.toDouble();
            // The limit is tested before fromDouble(), so a value that is not finite or is too
            // large ends in an EConvertError instead of reaching the conversion.
            if (!std::isfinite(d) || std::fabs(d) > 9.2e14) {
                conversionError(value, "currency", fieldName);
            }
            return QVariant::fromValue(Currency::fromDouble(d));
        }
        if (id == QMetaType::QString || id == QMetaType::QByteArray) {
            const auto c = Currency::parse(value.toString());
            if (!c) {
                conversionError(value, "currency", fieldName);
            }
            return QVariant::fromValue(*c);
        }
        qint64 n = 0;
        // Dividing the 64-bit limits by the scale gives the largest whole amount whose scaled form
        // still fits. Comparing n with that avoids a multiplication that could itself overflow.
        if (!toInt64(value, &n) || n > std::numeric_limits<qint64>::max() / Currency::Scale
            || n < std::numeric_limits<qint64>::min() / Currency::Scale) {
            conversionError(value, "currency", fieldName);
        }
        return QVariant::fromValue(Currency::fromUnits(n));
    }
    case DataType::Float: {
        if (isCurrency(value)) {
            return QVariant(value.value<Currency>().toDouble());
        }
        const int id = value.metaType().id();
        if (id == QMetaType::QString || id == QMetaType::QByteArray) {
            bool ok = false;
            const double d = value.toString().trimmed().toDouble(&ok);
            if (!ok) {
                conversionError(value, "floating point", fieldName);
            }
            return QVariant(d);
        }
        if (id == QMetaType::Bool) {
            return QVariant(value.toBool() ? 1.0 : 0.0);
        }
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok) {
            conversionError(value, "floating point", fieldName);
        }
        return QVariant(d);
    }
    case DataType::String:
    case DataType::Memo: {
        const int id = value.metaType().id();
        if (id == QMetaType::QString) {
            return value;
        }
        if (id == QMetaType::QByteArray) {
            return QVariant(QString::fromUtf8(value.toByteArray()));
        }
        if (isCurrency(value)) {
            return QVariant(value.value<Currency>().toString());
        }
        if (id == QMetaType::Bool) {
            return QVariant(value.toBool() ? QStringLiteral("True") : QStringLiteral("False"));
        }
        if (id == QMetaType::Double || id == QMetaType::Float) {
            // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 gives "0.3".
            // valueToText() uses the same format, so both produce the same text.
            return QVariant(QString::number(value.toDouble(), 'g', 15));
        }
        if (!value.canConvert<QString>()) {
            conversionError(value, "text", fieldName);
        }
        return QVariant(value.toString());
    }
    case DataType::Blob: {
        const int id = value.metaType().id();
        if (id == QMetaType::QByteArray) {
            return value;
        }
        if (id == QMetaType::QString) {
            return QVariant(value.toString().toUtf8());
        }
        // Numbers and other types have no agreed byte form, so only byte arrays and text (as
        // UTF-8) are accepted.
        conversionError(value, "binary", fieldName);
    }
    }
    return QVariant();
}

int compareValues(const QVariant& a, const QVariant& b, DataType type, bool caseInsensitive)
{
    // Null is judged by validity, not by isNull(), so an empty text is a value and sorts after
    // null. Two nulls compare equal.
    const bool an = !a.isValid();
    const bool bn = !b.isValid();
    if (an || bn) {
        return an == bn ? 0 : (an ? -1 : 1);
    }
    switch (type) {
    case DataType::SmallInt:
    case DataType::Integer:
    case DataType::LargeInt:
    case DataType::Boolean: {
        // Boolean shares the integer path: false reads as 0 and true as 1, so false sorts first.
        const qint64 x = a.toLongLong();
        const qint64 y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case DataType::Currency: {
        const Currency x = a.value<Currency>();
        const Currency y = b.value<Currency>();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case DataType::Float: {
        const double x = a.toDouble();
        const double y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case DataType::String:
    case DataType::Memo: {
        // Compares by character code, not by the rules of a language, so the order does not depend
        // on the user's locale. The result is reduced to -1, 0 or 1.
        const int c = QString::compare(a.toString(), b.toString(),
                                       caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case DataType::Blob: {
        const int c = a.toByteArray().compare(b.toByteArray());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    }
    return 0;
}

bool sameValue(const QVariant& a, const QVariant& b, DataType type)
{
    // Always case-sensitive, so a change from "abc" to "ABC" counts as a difference even where
    // sorting ignores case.
    return compareValues(a, b, type, false) == 0;
}

QString valueToText(const QVariant& value, DataType type)
{
    // Null and an empty text both print as "", so the text alone cannot tell them apart.
    if (!value.isValid()) {
        return QString();
    }
    switch (type) {
    case DataType::SmallInt:
    case DataType::Integer:
    case DataType::LargeInt: return QString::number(value.toLongLong());
    case DataType::Boolean: return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case DataType::Currency: return value.value<Currency>().toString();
    case DataType::Float: return QString::number(value.toDouble(), 'g', 15);
    case DataType::String:
    case DataType::Memo: return value.toString();
    case DataType::Blob: return QString::fromUtf8(value.toByteArray());
    }
    return QString();
}

} // namespace dataset
