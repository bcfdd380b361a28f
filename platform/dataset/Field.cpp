/*
 * Reads and writes one field's value in the active record of its data set; the set holds the data,
 * while the field keeps its description and a pointer to the set. Writes run from text or a typed
 * value through setValue, which converts and cuts, to storeValue and the set's writeValue. Typed
 * reads try the set's own column first and otherwise convert what value() returns. Without a data
 * set a read gives null, or the zero or empty form of its type, while a write throws.
 */
#include "Field.h"

#include "Amount_Decimals.h"
#include "ClientDataSet.h"
#include "DisplayFormat.h"
#include "Errors.h"

#include <limits>

// A new field is a Data field outside any data set: until m_dataSet is set it reads as null and
// storeValue throws. No QObject parent is passed on, so constructing a field settles nothing about
// who deletes it.
Field::Field(const QString& name, DataType type, int size)
    : m_name(name)
    , m_type(type)
    , m_size(size)
{
    setObjectName(name);
}

Field::~Field() = default;

// Makes the field a lookup whatever kind it was, so takesNumberText then answers false. The other
// data set is not owned: m_lookupDataSet is a QPointer and turns null when that set is destroyed,
// so lookupDataSet() can return null later.
void Field::setLookup(const QString& keyFields, ClientDataSet* lookupDataSet, const QString& lookupKeyFields,
                      const QString& lookupResultField)
{
    m_kind = Kind::Lookup;
    m_keyFields = keyFields;
    m_lookupDataSet = lookupDataSet;
    m_lookupKeyFields = lookupKeyFields;
    m_lookupResultField = lookupResultField;
}

ClientDataSet* Field::lookupDataSet() const { return m_lookupDataSet.data(); }

bool Field::isNull() const { return !m_dataSet || m_dataSet->readsNull(this); }

QVariant Field::value() const
{
    if (!m_dataSet) {
        return QVariant();
    }
    return m_dataSet->readValue(this);
}

void Field::setValue(const QVariant& value)
{
    // Conversion comes before the store, so a value that cannot be converted throws with the
    // record untouched.
    QVariant converted = dataset::convertValue(value, m_type, m_name);
    // Size 0 means no limit, and a null has nothing to cut. With size 5, "ABCDEFG" is stored as
    // "ABCDE". The test is for DataType::String alone; other types pass uncut.
    if (m_type == DataType::String && m_size > 0 && converted.isValid()) {
        const QString s = converted.toString();
        if (s.size() > m_size) {
            converted = QVariant(s.left(m_size));
        }
    }
    storeValue(converted);
}

// Takes the value as final: the caller must already have it in the field's type and within its
// size, because neither is looked at here.
void Field::storeValue(const QVariant& converted)
{
    if (!m_dataSet) {
        throw EDatabaseError(QStringLiteral("Field '%1' has no dataset").arg(m_name));
    }
    m_dataSet->writeValue(this, converted);
}

QVariant Field::oldValue() const
{
    if (!m_dataSet) {
        return QVariant();
    }
    return m_dataSet->oldValueOf(this);
}

// The typed reads take a value stored in the field's own type straight from
// its column, as the QVariant path below would convert it: a board reads tens
// of thousands of values, and making and converting a QVariant for each was
// most of their cost. Any other read (edit buffer, calculated, lookup, a
// column of another type, a value out of range) goes through value().

int Field::asInteger() const
{
    if (dataset::isIntegerType(m_type)) {
        // The whole number as asLargeInt reads it; one beyond an int's range is refused below,
        // in the conversion's words.
        const qint64 n = asLargeInt();
        // Both ends are included. A LargeInt field holding 3000000000 fails the test and goes on
        // to convertValue.
        if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max())
            return int(n);
    }
    const QVariant v = value();
    return v.isValid() ? dataset::convertValue(v, DataType::Integer, m_name).toInt() : 0;
}

void Field::setAsInteger(int value) { setValue(QVariant(value)); }

qint64 Field::asLargeInt() const
{
    int phys = -1;
    if (dataset::isIntegerType(m_type)) {
        // A null column means the value cannot be read directly, and the read falls through to
        // value(). phys is the row to use within the column and has a meaning just when a column
        // came back.
        if (const dataset::RowColumn* column = m_dataSet ? m_dataSet->ownColumn(this, &phys) : nullptr) {
            if (column->isNull(phys))
                return 0;
            const qint64 n = column->intAt(phys);
            // A LargeInt keeps all 64 bits; the smaller integer types are narrowed to the int
            // their QVariant would hold.
            return m_type == DataType::LargeInt ? n : qint64(int(n));
        }
    }
    const QVariant v = value();
    return v.isValid() ? dataset::convertValue(v, DataType::LargeInt, m_name).toLongLong() : 0;
}

void Field::setAsLargeInt(qint64 value) { setValue(QVariant(qlonglong(value))); }

bool Field::asBoolean() const
{
    int phys = -1;
    if (m_type == DataType::Boolean) {
        if (const dataset::RowColumn* column = m_dataSet ? m_dataSet->ownColumn(this, &phys) : nullptr)
            return !column->isNull(phys) && column->intAt(phys) != 0;
    }
    const QVariant v = value();
    return v.isValid() ? dataset::convertValue(v, DataType::Boolean, m_name).toBool() : false;
}

void Field::setAsBoolean(bool value) { setValue(QVariant(value)); }

Currency Field::asCurrency() const
{
    int phys = -1;
    // The column holds the amount as Currency's raw integer, so fromRaw rebuilds it without a
    // detour through text or double.
    if (m_type == DataType::Currency) {
        if (const dataset::RowColumn* column = m_dataSet ? m_dataSet->ownColumn(this, &phys) : nullptr)
            return column->isNull(phys) ? Currency() : Currency::fromRaw(column->intAt(phys));
    }
    const QVariant v = value();
    return v.isValid() ? dataset::convertValue(v, DataType::Currency, m_name).value<Currency>() : Currency();
}

void Field::setAsCurrency(Currency value) { setValue(QVariant::fromValue(value)); }

double Field::asFloat() const
{
    int phys = -1;
    if (m_type == DataType::Float) {
        if (const dataset::RowColumn* column = m_dataSet ? m_dataSet->ownColumn(this, &phys) : nullptr)
            return column->isNull(phys) ? 0.0 : column->floatAt(phys);
    }
    const QVariant v = value();
    return v.isValid() ? dataset::convertValue(v, DataType::Float, m_name).toDouble() : 0.0;
}

void Field::setAsFloat(double value) { setValue(QVariant(value)); }

QString Field::asString() const
{
    int phys = -1;
    // Types outside this test, LargeInt among them, get their text from valueToText even when the
    // column could be read directly.
    if (dataset::isTextType(m_type) || m_type == DataType::SmallInt || m_type == DataType::Integer) {
        if (const dataset::RowColumn* column = m_dataSet ? m_dataSet->ownColumn(this, &phys) : nullptr) {
            if (column->isNull(phys))
                return QString();
            return dataset::isTextType(m_type) ? column->stringAt(phys) : QString::number(int(column->intAt(phys)));
        }
    }
    return dataset::valueToText(value(), m_type);
}

void Field::setAsString(const QString& text)
{
    // Text fields are tested first, so blanks typed into them are kept as they are. Further down
    // the order matters too: "  " in an Integer field becomes null before any attempt to parse it
    // as a number.
    if (dataset::isTextType(m_type)) {
        setValue(QVariant(text));
    } else if (m_type == DataType::Blob) {
        setValue(QVariant(text.toUtf8()));
    } else if (text.trimmed().isEmpty()) {
        setValue(QVariant());
    } else if (dataset::isNumericType(m_type)) {
        setValue(QVariant(dataset::normalizeNumberText(text)));
    } else {
        setValue(QVariant(text.trimmed()));
    }
}

QByteArray Field::asBytes() const
{
    const QVariant v = value();
    if (!v.isValid()) {
        return QByteArray();
    }
    // A field of another type gives its text in UTF-8, so an Integer 42 reads as the two bytes
    // "42".
    return m_type == DataType::Blob ? v.toByteArray() : asString().toUtf8();
}

void Field::setAsBytes(const QByteArray& value) { setValue(QVariant(value)); }

QString Field::displayText() const
{
    const QVariant v = value();
    if (!v.isValid()) {
        return QString();
    }
    // A display format wins over the amount decimals below. On a type that is not numeric it has
    // no effect: the switch falls to default and the value shows as if no format were set.
    if (!m_displayFormat.isEmpty()) {
        switch (m_type) {
        case DataType::SmallInt:
        case DataType::Integer:
        case DataType::LargeInt: return dataset::formatNumber(m_displayFormat, qint64(v.toLongLong()));
        case DataType::Currency: return dataset::formatNumber(m_displayFormat, v.value<Currency>());
        case DataType::Float: return dataset::formatNumber(m_displayFormat, v.toDouble());
        default: break;
        }
    }
    if (m_type == DataType::Blob) {
        return QStringLiteral("(BLOB)");
    }
    // An amount shows with the amount decimals wherever it is shown (a count
    // kept in a Money column, with no decimals, as the whole number it is).
    if (m_type == DataType::Currency && m_decimals != 0) {
        return Amounts::AmountText(v.value<Currency>());
    }
    return asString();
}

QString Field::text() const { return asString(); }

// Goes through the virtual setAsString, so a subclass that overrides that one changes what
// controls write back as well.
void Field::setText(const QString& text) { setAsString(text); }

bool Field::isValidChar(QChar c) const
{
    // Judges a character by itself, without its position, so "1-2" passes one character at a time.
    // U+066B and U+066C are the Arabic decimal and thousands separators; Float adds the exponent
    // letter, as in 1.5e-7.
    switch (m_type) {
    case DataType::SmallInt:
    case DataType::Integer:
    case DataType::LargeInt: return dataset::isNumberDigit(c) || c == u'+' || c == u'-';
    // The point and the thousands separators in either script; where they may stand is the edit's check.
    case DataType::Currency:
        return dataset::isNumberDigit(c) || c == u'+' || c == u'-' || c == u'.' || c == u',' || c == QChar(0x066B)
               || c == QChar(0x066C);
    case DataType::Float:
        return dataset::isNumberDigit(c) || c == u'+' || c == u'-' || c == u'.' || c == u',' || c == QChar(0x066B)
               || c == QChar(0x066C) || c == u'e' || c == u'E';
    default: return true;
    }
}

// Calculated and lookup fields answer false even when their type is numeric.
bool Field::takesNumberText() const { return dataset::isNumericType(m_type) && m_kind == Kind::Data; }

void Field::focusControl()
{
    if (m_dataSet) {
        m_dataSet->focusControlOf(this);
    }
}
