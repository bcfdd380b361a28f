/*
 * Keeps report rows in typed in-memory columns and builds them from JSON. loadDataFile() parses
 * the text, has MemoryDataSet::fromPacket() build each data set and hands it to DataSets;
 * variables go through valueFromJson(). fromPacket() declares the fields first, then converts and
 * adds row after row. Storage runs through append() and put(), which take a column's kind from its
 * first value that is not Null and fall back to plain values when a later one does not fit. Both
 * rely on m_rowCount agreeing with the length of the columns.
 */
#include "ReportData.h"

#include "ReportError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <bit>

namespace report {

int DataSet::fieldIndex(const QString& name) const
{
    const int n = fieldCount();
    for (int i = 0; i < n; ++i) {
        if (fieldName(i).compare(name, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

MemoryDataSet::MemoryDataSet(const QStringList& fields)
{
    for (const QString& f : fields) {
        addField(f);
    }
}

// The hash keeps the first index of a lower-cased name: with "Total" and "TOTAL" as fields 0 and
// 1, both spellings find 0, and field 1 is reached by number alone. A field may be added after
// rows, since an Empty column stands for Nulls without storing them.
void MemoryDataSet::addField(const QString& name)
{
    const QString key = name.toLower();
    if (!m_index.contains(key)) {
        m_index.insert(key, int(m_fields.size()));
    }
    m_fields.append(name);
    m_columns.emplace_back();   // Null in every row there is
}

// Values beyond the last column are dropped. append() raises m_rowCount and puts it back, so the
// columns all see the same row index and the count grows once, here.
void MemoryDataSet::addRow(const QList<Value>& row)
{
    for (size_t field = 0; field < m_columns.size(); ++field) {
        append(m_columns[field], qsizetype(field) < row.size() ? row[qsizetype(field)] : Value());
    }
    ++m_rowCount;
}

void MemoryDataSet::setValue(int row, int field, const Value& value)
{
    if (row < 0 || row >= m_rowCount || field < 0 || field >= int(m_columns.size())) {
        return;
    }
    put(m_columns[size_t(field)], row, value);
}

// An index out of range reads as Null, so the -1 of fieldIndex() can be passed on without a check.
Value MemoryDataSet::value(int row, int field) const
{
    if (row < 0 || row >= m_rowCount || field < 0 || field >= int(m_columns.size())) {
        return Value();
    }
    return get(m_columns[size_t(field)], row);
}

// Picks the storage that can give this value back. Display text is tested first, because a typed
// column has room for the bare figure or string and would lose it; bytes have no typed storage
// either.
MemoryDataSet::Column::Kind MemoryDataSet::kindOf(const Value& value)
{
    if (value.hasDisplayText()) {
        return Column::Kind::Mixed;
    }
    switch (value.type()) {
    case Value::Type::Null:
        return Column::Kind::Empty;
    case Value::Type::Integer:
        return Column::Kind::Integer;
    case Value::Type::Money:
        return Column::Kind::Money;
    case Value::Type::Float:
        return Column::Kind::Float;
    case Value::Type::Bool:
        return Column::Kind::Bool;
    case Value::Type::Text:
        return Column::Kind::Text;
    case Value::Type::Bytes:
        break;
    }
    return Column::Kind::Mixed;
}

// Rebuilds a value from the column's storage; the caller has checked the row. Mixed comes before
// the Null marks, which belong to typed columns, as a Mixed column holds its Nulls as values.
Value MemoryDataSet::get(const Column& c, int row) const
{
    const size_t r = size_t(row);
    if (c.kind == Column::Kind::Mixed) {
        return c.values[r];
    }
    if (c.kind == Column::Kind::Empty || (!c.nulls.empty() && c.nulls[r])) {
        return Value();
    }
    switch (c.kind) {
    case Column::Kind::Integer:
        return Value(c.numbers[r]);
    case Column::Kind::Money:
        return Value(Currency::fromRaw(c.numbers[r]));
    case Column::Kind::Float:
        return Value(std::bit_cast<double>(c.numbers[r]));
    case Column::Kind::Bool:
        return Value(c.numbers[r] != 0);
    case Column::Kind::Text:
        return Value(c.texts[qsizetype(row)]);
    default:
        return Value();
    }
}

namespace detail_data {

// The reverse of the switch in get(): a double is kept as its bits, so 2.5 is not cut to 2, and a
// Boolean as 1 or 0. put() calls this once the value's kind matches a numeric column.
qint64 figureOf(const Value& v)
{
    switch (v.type()) {
    case Value::Type::Integer:
        return v.toInteger();
    case Value::Type::Money:
        return v.toMoney().raw();
    case Value::Type::Float:
        return std::bit_cast<qint64>(v.toDouble());
    case Value::Type::Bool:
        return v.toBool() ? 1 : 0;
    default:
        return 0;
    }
}

} // namespace detail_data

// Sizes the storage by m_rowCount, which during append() already counts the new row. For two Null
// rows followed by 7 it makes three zeros and three Null marks; put() then writes 7 in the last
// place and clears its mark.
void MemoryDataSet::begin(Column& c, Column::Kind kind)
{
    if (kind == Column::Kind::Mixed) {
        toMixed(c);
        return;
    }
    c.kind = kind;
    if (kind == Column::Kind::Text) {
        c.texts.resize(m_rowCount);
    } else {
        c.numbers.assign(size_t(m_rowCount), 0);
    }
    c.nulls.assign(size_t(m_rowCount), true);
}

// Reads the rows into a separate vector before the column is reset, since get() still needs the
// old kind and storage.
void MemoryDataSet::toMixed(Column& c)
{
    std::vector<Value> values;
    values.reserve(size_t(m_rowCount));
    for (int r = 0; r < m_rowCount; ++r) {
        values.push_back(get(c, r));
    }
    c = Column();
    c.kind = Column::Kind::Mixed;
    c.values = std::move(values);
}

// put() writes to a row that exists, so the place is made first and m_rowCount raised meanwhile.
// begin() and toMixed() size by that count and would otherwise come out one short.
void MemoryDataSet::append(Column& c, const Value& value)
{
    // The new row's place, Null, then its value.
    switch (c.kind) {
    case Column::Kind::Empty:
        break;
    case Column::Kind::Mixed:
        c.values.emplace_back();
        break;
    case Column::Kind::Text:
        c.texts.append(QString());
        break;
    default:
        c.numbers.push_back(0);
        break;
    }
    if (c.kind != Column::Kind::Empty && c.kind != Column::Kind::Mixed && !c.nulls.empty()) {
        c.nulls.push_back(true);
    }
    const int row = m_rowCount;
    ++m_rowCount;   // the row exists while its value is put
    if (!value.isNull() || c.kind == Column::Kind::Mixed) {
        put(c, row, value);
    } else if (c.kind != Column::Kind::Empty && c.nulls.empty()) {
        c.nulls.assign(size_t(m_rowCount), false);
        c.nulls.back() = true;
    }
    --m_rowCount;
}

// Changes the column's kind where the value needs it: an Empty column takes the value's kind, and
// a typed one given another kind becomes Mixed. Integers 1 and 2 followed by the text "x" turn
// into three values, the first two still Integers. Nothing turns a Mixed column back into a typed
// one.
void MemoryDataSet::put(Column& c, int row, const Value& value)
{
    const Column::Kind kind = kindOf(value);
    if (c.kind == Column::Kind::Empty) {
        if (kind == Column::Kind::Empty) {
            return;
        }
        begin(c, kind);
    } else if (c.kind != Column::Kind::Mixed && kind != Column::Kind::Empty && kind != c.kind) {
        toMixed(c);
    }
    const size_t r = size_t(row);
    if (c.kind == Column::Kind::Mixed) {
        c.values[r] = value;
        return;
    }
    if (kind == Column::Kind::Empty) {
        if (c.nulls.empty()) {
            c.nulls.assign(size_t(m_rowCount), false);
        }
        c.nulls[r] = true;
        if (c.kind == Column::Kind::Text) {
            c.texts[qsizetype(row)] = QString();
        } else {
            c.numbers[r] = 0;
        }
        return;
    }
    if (c.kind == Column::Kind::Text) {
        c.texts[qsizetype(row)] = value.toText();
    } else {
        c.numbers[r] = detail_data::figureOf(value);
    }
    if (!c.nulls.empty()) {
        c.nulls[r] = false;
    }
}

int MemoryDataSet::fieldIndex(const QString& name) const
{
    return m_index.value(name.toLower(), -1);
}

namespace detail_data {

// Names the place for an error message. Rows count from 0 in the code and from 1 in the text; a
// negative row or an empty field name leaves that part out.
QString where(const QString& set, int row, const QString& field)
{
    QString w = set.isEmpty() ? QStringLiteral("data set") : QStringLiteral("data set \"%1\"").arg(set);
    if (row >= 0) {
        w += QStringLiteral(", row %1").arg(row + 1);
    }
    if (!field.isEmpty()) {
        w += QStringLiteral(", field \"%1\"").arg(field);
    }
    return w;
}

// Converts one cell to the field's declared type; null gives Null whatever the type. Type names
// are compared exactly, so the caller passes them in lower case. An unlisted or missing type falls
// to the end, where the JSON kind decides.
Value packetValue(const QJsonValue& json, const QString& type, const QString& set, int row, const QString& field)
{
    if (json.isNull() || json.isUndefined()) {
        return Value();
    }
    auto fail = [&]() -> Value {
        throw EConvertError(QStringLiteral("Invalid %1 value in %2").arg(type, where(set, row, field)));
    };
    if (type == QLatin1String("smallint") || type == QLatin1String("integer") || type == QLatin1String("largeint")) {
        if (!json.isDouble()) {
            return fail();
        }
        const double d = json.toDouble();
        // The round trip through qint64 exposes a fraction: 2.5 comes back as 2 and is refused,
        // while 2.0 passes.
        if (d != double(qint64(d))) {
            return fail();
        }
        return Value(qint64(d));
    }
    if (type == QLatin1String("boolean")) {
        if (json.isBool()) {
            return Value(json.toBool());
        }
        if (json.isDouble()) {
            return Value(json.toDouble() != 0.0);
        }
        return fail();
    }
    if (type == QLatin1String("currency")) {
        if (json.isString()) {
            const auto money = Currency::parse(json.toString());
            if (!money) {
                return fail();
            }
            return Value(*money);
        }
        if (json.isDouble()) {
            return Value(Currency::fromDouble(json.toDouble()));
        }
        return fail();
    }
    if (type == QLatin1String("float")) {
        if (!json.isDouble()) {
            return fail();
        }
        return Value(json.toDouble());
    }
    if (type == QLatin1String("blob")) {
        if (!json.isString()) {
            return fail();
        }
        // Without the abort option Qt skips characters outside the Base64 alphabet and would
        // return altered bytes instead of an error.
        const auto decoded = QByteArray::fromBase64Encoding(json.toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            return fail();
        }
        return Value::bytes(*decoded);
    }
    // string, memo and anything typed from a value
    if (json.isString()) {
        return Value(json.toString());
    }
    if (json.isBool()) {
        return Value(json.toBool());
    }
    if (json.isDouble()) {
        // JSON has one number type, so 3 and 3.0 both become the Integer 3 and 3.5 a Float. An
        // untyped field holding both kinds therefore ends up as a Mixed column.
        const double d = json.toDouble();
        return d == double(qint64(d)) ? Value(qint64(d)) : Value(d);
    }
    return fail();
}

} // namespace detail_data

// A bad packet throws, and the half-built set goes with its unique_ptr. A field is either a bare
// string, which has no type, or an object with name and type. Missing rows give an empty set; rows
// of another JSON kind are an error.
std::unique_ptr<MemoryDataSet> MemoryDataSet::fromPacket(const QJsonObject& packet, const QString& name)
{
    using detail_data::where;
    auto set = std::make_unique<MemoryDataSet>();
    const QJsonValue fieldsJson = packet.value(QLatin1String("fields"));
    if (!fieldsJson.isArray()) {
        throw EConvertError(QStringLiteral("The %1 has no list of fields").arg(where(name, -1, QString())));
    }
    QStringList types;
    for (const QJsonValue& f : fieldsJson.toArray()) {
        QString fieldName;
        QString type;
        if (f.isString()) {
            fieldName = f.toString();
        } else if (f.isObject()) {
            fieldName = f.toObject().value(QLatin1String("name")).toString();
            type = f.toObject().value(QLatin1String("type")).toString().toLower();
        }
        if (fieldName.isEmpty()) {
            throw EConvertError(QStringLiteral("A field of the %1 has no name").arg(where(name, -1, QString())));
        }
        set->addField(fieldName);
        // Kept at the same index as the field, because types[c] is read beside fieldName(c). The
        // check on the number of cells keeps c within both.
        types.append(type);
    }
    const QJsonValue rowsJson = packet.value(QLatin1String("rows"));
    if (!rowsJson.isUndefined() && !rowsJson.isArray()) {
        throw EConvertError(QStringLiteral("The rows of the %1 are not a list").arg(where(name, -1, QString())));
    }
    const QJsonArray rows = rowsJson.toArray();
    for (int r = 0; r < rows.size(); ++r) {
        if (!rows[r].isArray()) {
            throw EConvertError(QStringLiteral("Row %1 of the %2 is not a list").arg(r + 1).arg(where(name, -1, QString())));
        }
        const QJsonArray cells = rows[r].toArray();
        if (cells.size() > types.size()) {
            throw EConvertError(QStringLiteral("Row %1 of the %2 has more values than fields").arg(r + 1).arg(where(name, -1, QString())));
        }
        QList<Value> row;
        row.reserve(types.size());
        for (int c = 0; c < cells.size(); ++c) {
            row.append(detail_data::packetValue(cells[c], types[c], name, r, set->fieldName(c)));
        }
        set->addRow(row);
    }
    return set;
}

// A known name, whatever its letter case, gets the new data set but keeps its first spelling and
// place in names().
void DataSets::add(const QString& name, const DataSet* dataSet)
{
    const QString key = name.toLower();
    if (!m_sets.contains(key)) {
        m_names.append(name);
    }
    m_sets.insert(key, dataSet);
}

// The object lives as long as the collection. One replaced by a later set of the same name stays
// in m_owned, so a pointer taken from find() earlier remains valid.
void DataSets::add(const QString& name, std::unique_ptr<DataSet> dataSet)
{
    add(name, static_cast<const DataSet*>(dataSet.get()));
    m_owned.push_back(std::move(dataSet));
}

const DataSet* DataSets::find(const QString& name) const
{
    return m_sets.value(name.toLower(), nullptr);
}

Value valueFromJson(const QJsonValue& json)
{
    if (json.isBool()) {
        return Value(json.toBool());
    }
    if (json.isDouble()) {
        const double d = json.toDouble();
        return d == double(qint64(d)) ? Value(qint64(d)) : Value(d);
    }
    if (json.isString()) {
        return Value(json.toString());
    }
    if (json.isObject()) {
        const QJsonObject o = json.toObject();
        const QJsonValue money = o.value(QLatin1String("currency"));
        // A second key beside "currency", or text that Currency cannot parse, falls through to the
        // error below, which quotes the object.
        if (o.size() == 1 && (money.isString() || money.isDouble())) {
            const auto c = money.isString() ? Currency::parse(money.toString())
                                            : std::optional<Currency>(Currency::fromDouble(money.toDouble()));
            if (c) {
                return Value(*c);
            }
        }
        throw EConvertError(QStringLiteral("Invalid variable value %1")
                                .arg(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact))));
    }
    if (json.isArray()) {
        throw EConvertError(QStringLiteral("A variable value cannot be a list"));
    }
    return Value();
}

// Adds to what both collections hold and replaces entries of the same name. Nothing is rolled
// back: when an exception is thrown, the entries read before it stay.
void loadDataFile(const QByteArray& json, DataSets& dataSets, Variables& variables)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        throw EConvertError(QStringLiteral("The data file is not valid JSON: %1 at offset %2")
                                .arg(error.errorString()).arg(error.offset));
    }
    if (!doc.isObject()) {
        throw EConvertError(QStringLiteral("The data file must hold one JSON object"));
    }
    const QJsonObject root = doc.object();
    const QJsonValue sets = root.value(QLatin1String("datasets"));
    if (!sets.isUndefined() && !sets.isObject()) {
        throw EConvertError(QStringLiteral("\"datasets\" of the data file must be an object"));
    }
    const QJsonObject setsObj = sets.toObject();
    for (auto it = setsObj.begin(); it != setsObj.end(); ++it) {
        if (!it.value().isObject()) {
            throw EConvertError(QStringLiteral("Data set \"%1\" of the data file must be an object").arg(it.key()));
        }
        dataSets.add(it.key(), std::unique_ptr<DataSet>(MemoryDataSet::fromPacket(it.value().toObject(), it.key())));
    }
    const QJsonValue vars = root.value(QLatin1String("variables"));
    if (!vars.isUndefined() && !vars.isObject()) {
        throw EConvertError(QStringLiteral("\"variables\" of the data file must be an object"));
    }
    const QJsonObject varsObj = vars.toObject();
    for (auto it = varsObj.begin(); it != varsObj.end(); ++it) {
        // valueFromJson() does not know the variable's name, so its error is thrown again with the
        // name in front.
        try {
            variables.insert(it.key(), valueFromJson(it.value()));
        } catch (const EConvertError& e) {
            throw EConvertError(QStringLiteral("Variable \"%1\": %2").arg(it.key(), e.message()));
        }
    }
}

} // namespace report
