/*
 * Writes parameters, deltas and apply results as JSON and reads them back with checks. On the way
 * out, a delta passes through valuesToJson to dataset::valueToJson, which picks the JSON form from
 * the QVariant's own type. On the way in, valuesFromJson looks up the field and hands its type to
 * dataset::valueFromJson, because the JSON alone does not tell a blob from text. Malformed input
 * ends in an EDatabaseError, so a reader returns a complete object or none. Parameters come
 * without a field list, so their reader goes by the JSON kind alone.
 */
#include "Delta.h"

#include "Errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <limits>

int NamedValues::indexOf(const QString& name) const
{
    // A linear search that gives the position in items(). The position holds until clear(), since
    // setValue never moves an item.
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items[i].name.compare(name, Qt::CaseInsensitive) == 0) {
            return int(i);
        }
    }
    return -1;
}

QVariant NamedValues::value(const QString& name) const
{
    // An invalid QVariant comes back both for a missing name and for a stored null; contains()
    // tells the two apart.
    const int i = indexOf(name);
    return i < 0 ? QVariant() : m_items[i].value;
}

void NamedValues::setValue(const QString& name, const QVariant& value)
{
    // An existing item keeps its place and its first spelling: after "Id", setting "ID" changes
    // the value and leaves the name "Id". So no two items differ by case alone.
    const int i = indexOf(name);
    if (i >= 0) {
        m_items[i].value = value;
    } else {
        m_items.append(Item{name, value});
    }
}

namespace delta_impl {

// The pointer leads into the caller's list, so it holds only while that list is neither changed
// nor destroyed.
const FieldDef* findDef(const QList<FieldDef>& fields, const QString& name)
{
    for (const FieldDef& f : fields) {
        if (f.name.compare(name, Qt::CaseInsensitive) == 0) {
            return &f;
        }
    }
    return nullptr;
}

QJsonObject valuesToJson(const NamedValues& values)
{
    // QJsonObject keeps its keys sorted, so the order of the items does not survive a round trip.
    QJsonObject o;
    for (const auto& item : values.items()) {
        o.insert(item.name, dataset::valueToJson(item.value));
    }
    return o;
}

// Being noreturn, it lets callers go on without an else: valuesFromJson uses the field pointer
// right after its null check. The index is the zero-based position of the change; a negative one
// leaves it out of the text.
[[noreturn]] void fail(qsizetype index, const QString& message)
{
    if (index < 0) {
        throw EDatabaseError(QStringLiteral("Malformed delta: %1").arg(message));
    }
    throw EDatabaseError(QStringLiteral("Malformed delta (change %1): %2").arg(index).arg(message));
}

NamedValues valuesFromJson(const QJsonValue& json, const char* member, const QList<FieldDef>& fields, qsizetype index)
{
    // A member that is absent arrives as undefined, which is no object either, so this check also
    // refuses an insert without "new" or a delete without "old".
    if (!json.isObject()) {
        fail(index, QStringLiteral("\"%1\" must be an object").arg(QLatin1String(member)));
    }
    NamedValues values;
    const QJsonObject o = json.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const FieldDef* f = findDef(fields, it.key());
        if (!f) {
            fail(index, QStringLiteral("unknown field '%1'").arg(it.key()));
        }
        // JSON keys are case-sensitive, so "Id" and "ID" can stand in one object while findDef
        // leads both to the same field. Without this check setValue would let the second silently
        // replace the first.
        if (values.contains(f->name)) {
            fail(index, QStringLiteral("field '%1' appears twice").arg(f->name));
        }
        QVariant v;
        QString error;
        if (!dataset::valueFromJson(it.value(), f->type, &v, &error)) {
            fail(index, QStringLiteral("field '%1': %2").arg(f->name, error));
        }
        // Stored under the definition's spelling, whatever the key's case was.
        values.setValue(f->name, v);
    }
    return values;
}

QJsonObject parseObject(QByteArrayView utf8, const char* what)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(utf8.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError) {
        throw EDatabaseError(QStringLiteral("Malformed %1 at byte %2: %3")
                                 .arg(QLatin1String(what))
                                 .arg(error.offset)
                                 .arg(error.errorString()));
    }
    // Text such as [1] is valid JSON and passes the parse check, so the shape needs a check of its
    // own.
    if (!doc.isObject()) {
        throw EDatabaseError(QStringLiteral("Malformed %1: an object was expected").arg(QLatin1String(what)));
    }
    return doc.object();
}

} // namespace delta_impl

namespace dataset {

QJsonValue valueToJson(const QVariant& v)
{
    // A null field has to be an invalid QVariant to be written as null; a valid one goes by its
    // type.
    if (!v.isValid()) {
        return QJsonValue(QJsonValue::Null);
    }
    // Tested ahead of the switch because the id of a custom metatype is given at run time and
    // cannot be a case label.
    if (v.metaType() == QMetaType::fromType<Currency>()) {
        return QJsonValue(v.value<Currency>().toString());
    }
    switch (v.metaType().id()) {
    case QMetaType::Bool: return QJsonValue(v.toBool());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    // Kept as a 64-bit integer, not a double: 9007199254740993 would become 9007199254740992 as a
    // double.
    case QMetaType::LongLong: return QJsonValue(qint64(v.toLongLong()));
    case QMetaType::Double:
    case QMetaType::Float: return QJsonValue(v.toDouble());
    case QMetaType::QByteArray: return QJsonValue(QString::fromLatin1(v.toByteArray().toBase64()));
    default: return QJsonValue(v.toString());
    }
}

bool valueFromJson(const QJsonValue& json, DataType type, QVariant* value, QString* error)
{
    // Null is accepted for every type before the type is looked at; whether the field may be null
    // is not decided here. In the whole function *value is written only on success and *error only
    // on failure.
    if (json.isNull()) {
        *value = QVariant();
        return true;
    }
    switch (type) {
    case DataType::SmallInt:
    case DataType::Integer:
    case DataType::LargeInt: {
        const qint64 sentinel = std::numeric_limits<qint64>::min();
        const qint64 i = json.toInteger(sentinel);
        if (!json.isDouble() || (i == sentinel && json.toDouble() != double(sentinel))) {
            *error = QStringLiteral("an integer was expected");
            return false;
        }
        // Comes after the whole-number check, as i means nothing before it. 40000 is refused for
        // SmallInt and accepted for Integer. Both are held as int and LargeInt as qlonglong, so
        // the QVariant's type depends on the field, not on the size of the number.
        if ((type == DataType::SmallInt && (i < -32768 || i > 32767))
            || (type == DataType::Integer && (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()))) {
            *error = QStringLiteral("%1 is out of the range of type %2").arg(i).arg(dataTypeName(type));
            return false;
        }
        *value = type == DataType::LargeInt ? QVariant(qlonglong(i)) : QVariant(int(i));
        return true;
    }
    case DataType::Boolean:
        if (!json.isBool()) {
            *error = QStringLiteral("true or false was expected");
            return false;
        }
        *value = QVariant(json.toBool());
        return true;
    case DataType::Currency: {
        // Starts as NotAnAmount because parseArgument is not called for a non-string, which then
        // lands in that case: the JSON number 12.5 is refused, the string "12.5" is parsed.
        Currency::ArgumentProblem problem = Currency::ArgumentProblem::NotAnAmount;
        const auto c = json.isString() ? Currency::parseArgument(json.toString(), &problem) : std::nullopt;
        switch (problem) {
        case Currency::ArgumentProblem::None:
            *value = QVariant::fromValue(*c);
            return true;
        case Currency::ArgumentProblem::NotAnAmount:
            *error = QStringLiteral("a currency value must be a decimal string");
            return false;
        case Currency::ArgumentProblem::TooFine:
            *error = QStringLiteral("the amount %1 has more than four decimals").arg(json.toString());
            return false;
        case Currency::ArgumentProblem::OutOfRange:
            *error = QStringLiteral("the amount %1 is out of range (it must stay below %2 either side of zero)")
                         .arg(json.toString(), QString::number(Currency::ArgumentLimitUnits));
            return false;
        }
        return false;
    }
    case DataType::Float:
        // isDouble is true for any JSON number, so 3 is accepted and becomes 3.0.
        if (!json.isDouble()) {
            *error = QStringLiteral("a number was expected");
            return false;
        }
        *value = QVariant(json.toDouble());
        return true;
    case DataType::String:
    case DataType::Memo:
        if (!json.isString()) {
            *error = QStringLiteral("a string was expected");
            return false;
        }
        *value = QVariant(json.toString());
        return true;
    case DataType::Blob: {
        // A non-string gets a failed result built by hand, so one check below covers both cases.
        // The abort option matters: by default Qt skips invalid characters and would return
        // damaged bytes as a success.
        auto decoded = json.isString()
                           ? QByteArray::fromBase64Encoding(json.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors)
                           : QByteArray::FromBase64Result{QByteArray(), QByteArray::Base64DecodingStatus::IllegalInputLength};
        if (!decoded) {
            *error = QStringLiteral("a base64 string was expected");
            return false;
        }
        *value = QVariant(decoded.decoded);
        return true;
    }
    }
    return false;
}

QJsonObject paramsToJson(const Params& params)
{
    QJsonObject o;
    for (const auto& item : params.items()) {
        o.insert(item.name, valueToJson(item.value));
    }
    return o;
}

Params paramsFromJson(const QJsonObject& object)
{
    Params params;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QJsonValue v = it.value();
        // Arrays and objects are refused because a parameter holds a single value.
        if (v.isArray() || v.isObject()) {
            throw EDatabaseError(QStringLiteral("Malformed parameters: '%1' must be a plain value.").arg(it.key()));
        }
        QVariant value;
        if (v.isBool()) {
            value = v.toBool();
        } else if (v.isDouble()) {
            // A fraction makes toInteger return the sentinel and is then read as a double: 2.5
            // stays 2.5, while 5 becomes a qlonglong. A whole amount written from a double, such
            // as 5.0, therefore comes back as an integer.
            const qint64 sentinel = std::numeric_limits<qint64>::min();
            const qint64 i = v.toInteger(sentinel);
            value = (i != sentinel) ? QVariant(qlonglong(i)) : QVariant(v.toDouble());
        } else if (v.isString()) {
            value = v.toString();
        }
        // Null matches none of the branches and is stored as an invalid QVariant, so the name is
        // still found by contains().
        params.setValue(it.key(), value);
    }
    return params;
}

} // namespace dataset

QJsonObject Delta::toJsonObject() const
{
    using namespace delta_impl;
    QJsonArray array;
    for (const DeltaChange& c : changes) {
        QJsonObject o;
        // Only the sides that belong to the operation are written. Old values left on an insert
        // are dropped here, since fromJson refuses an insert that carries "old".
        switch (c.op) {
        case DeltaChange::Op::Insert:
            o.insert(QStringLiteral("op"), QStringLiteral("insert"));
            o.insert(QStringLiteral("new"), valuesToJson(c.newValues));
            break;
        case DeltaChange::Op::Update:
            o.insert(QStringLiteral("op"), QStringLiteral("update"));
            o.insert(QStringLiteral("old"), valuesToJson(c.oldValues));
            o.insert(QStringLiteral("new"), valuesToJson(c.newValues));
            break;
        case DeltaChange::Op::Delete:
            o.insert(QStringLiteral("op"), QStringLiteral("delete"));
            o.insert(QStringLiteral("old"), valuesToJson(c.oldValues));
            break;
        }
        array.append(o);
    }
    QJsonObject root;
    root.insert(QStringLiteral("changes"), array);
    return root;
}

QByteArray Delta::toJson() const { return QJsonDocument(toJsonObject()).toJson(QJsonDocument::Compact); }

Delta Delta::fromJson(QByteArrayView utf8, const QList<FieldDef>& fields)
{
    return fromJson(delta_impl::parseObject(utf8, "delta"), fields);
}

Delta Delta::fromJson(const QJsonObject& object, const QList<FieldDef>& fields)
{
    using namespace delta_impl;
    const QJsonValue changesValue = object.value(QLatin1String("changes"));
    if (!changesValue.isArray()) {
        // No single change is at fault, hence the index -1.
        fail(-1, QStringLiteral("\"changes\" must be an array"));
    }
    Delta delta;
    const QJsonArray array = changesValue.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array[i].isObject()) {
            fail(i, QStringLiteral("a change must be an object"));
        }
        const QJsonObject o = array[i].toObject();
        // An "op" that is missing or not a string reads as empty text and ends in the last branch.
        const QString op = o.value(QLatin1String("op")).toString();
        const QJsonValue oldValue = o.value(QLatin1String("old"));
        const QJsonValue newValue = o.value(QLatin1String("new"));
        DeltaChange c;
        if (op == QLatin1String("insert")) {
            c.op = DeltaChange::Op::Insert;
            // Only a truly absent member passes: "old":null is not undefined and is refused too.
            // The same holds for "new" in a delete.
            if (!oldValue.isUndefined()) {
                fail(i, QStringLiteral("an insert has no \"old\""));
            }
            c.newValues = valuesFromJson(newValue, "new", fields, i);
        } else if (op == QLatin1String("update")) {
            c.op = DeltaChange::Op::Update;
            c.oldValues = valuesFromJson(oldValue, "old", fields, i);
            c.newValues = valuesFromJson(newValue, "new", fields, i);
        } else if (op == QLatin1String("delete")) {
            c.op = DeltaChange::Op::Delete;
            if (!newValue.isUndefined()) {
                fail(i, QStringLiteral("a delete has no \"new\""));
            }
            c.oldValues = valuesFromJson(oldValue, "old", fields, i);
        } else {
            // Goes through toVariant so that an op of another kind can be shown: the number 5 is
            // reported as '5'.
            fail(i, QStringLiteral("unknown op '%1'").arg(o.value(QLatin1String("op")).toVariant().toString()));
        }
        delta.changes.append(c);
    }
    return delta;
}

QJsonObject ApplyResult::toJsonObject() const
{
    QJsonArray array;
    for (const ApplyError& e : errors) {
        QJsonObject o;
        o.insert(QStringLiteral("index"), e.index);
        o.insert(QStringLiteral("message"), e.message);
        o.insert(QStringLiteral("class"), e.className);
        o.insert(QStringLiteral("code"), e.code);
        array.append(o);
    }
    QJsonObject root;
    // Written separately from the list, but fromJson demands that both agree, so whoever fills the
    // result must add one entry per counted error.
    root.insert(QStringLiteral("errorCount"), errorCount);
    root.insert(QStringLiteral("errors"), array);
    return root;
}

QByteArray ApplyResult::toJson() const { return QJsonDocument(toJsonObject()).toJson(QJsonDocument::Compact); }

ApplyResult ApplyResult::fromJson(QByteArrayView utf8)
{
    return fromJson(delta_impl::parseObject(utf8, "apply result"));
}

ApplyResult ApplyResult::fromJson(const QJsonObject& object)
{
    auto fail = [](const QString& m) -> void {
        throw EDatabaseError(QStringLiteral("Malformed apply result: %1").arg(m));
    };
    ApplyResult result;
    const QJsonValue count = object.value(QLatin1String("errorCount"));
    const QJsonValue errors = object.value(QLatin1String("errors"));
    // The default -1 catches fractions: 1.5 is not whole, yields -1 and is refused just as -3 is.
    if (!count.isDouble() || count.toInteger(-1) < 0) {
        fail(QStringLiteral("\"errorCount\" must be a whole number of 0 or more"));
    }
    // "errors" may be absent. It then reads as an empty array, which passes the final check only
    // with a count of 0.
    if (!errors.isArray() && !errors.isUndefined()) {
        fail(QStringLiteral("\"errors\" must be an array"));
    }
    result.errorCount = int(count.toInteger());
    for (const QJsonValue& v : errors.toArray()) {
        if (!v.isObject()) {
            fail(QStringLiteral("an error must be an object"));
        }
        const QJsonObject o = v.toObject();
        ApplyError e;
        const QJsonValue index = o.value(QLatin1String("index"));
        // Here -1 is a legal index, the default of ApplyError, so the fallback has to be -2: 0.5
        // yields -2 and is refused, -1 passes.
        if (!index.isDouble() || index.toInteger(-2) < -1) {
            fail(QStringLiteral("an error needs the index of its change"));
        }
        e.index = int(index.toInteger());
        // The texts and the code are optional: what is missing or of another kind becomes empty
        // text or 0.
        e.message = o.value(QLatin1String("message")).toString();
        e.className = o.value(QLatin1String("class")).toString();
        e.code = int(o.value(QLatin1String("code")).toInteger(0));
        result.errors.append(e);
    }
    // Keeps the count and the list in step: a count of 2 with one listed error is refused.
    if (result.errors.size() != result.errorCount) {
        fail(QStringLiteral("\"errors\" must list every failed change"));
    }
    return result;
}
