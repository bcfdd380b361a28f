#pragma once
// What travels besides the data packet: the parameters of a fetch, the delta a client data
// set sends to apply its changes, and the provider's answer to an apply.
//
//   params  {"Item_Id":5, …}
//   delta   {"changes":[{"op":"insert","new":{…}},
//                       {"op":"update","old":{…},"new":{…}},
//                       {"op":"delete","old":{…}}]}
//   result  {"errorCount":1,"errors":[{"index":0,"message":"…","class":"EDatabaseError","code":0}]}
//
// Values are written by their field's type as in data packets (docs/dataset.md).

#include "DataTypes.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>

// Named values, in order; names compare without regard to case.
class NamedValues {
public:
    struct Item {
        QString name;
        QVariant value;
        bool operator==(const Item&) const = default;
    };

    bool isEmpty() const { return m_items.isEmpty(); }
    int size() const { return int(m_items.size()); }
    const QList<Item>& items() const { return m_items; }
    bool contains(const QString& name) const { return indexOf(name) >= 0; }
    int indexOf(const QString& name) const;
    QVariant value(const QString& name) const;
    // Replaces the value of an existing name or appends a new one.
    void setValue(const QString& name, const QVariant& value);
    void clear() { m_items.clear(); }
    bool operator==(const NamedValues&) const = default;

private:
    QList<Item> m_items;
};

// The parameters of a fetch: the named values the provider puts into the ":Name" places of
// its SQL (a detail data set sends its master's field values under the master field names).
using Params = NamedValues;

namespace dataset {
// JSON form of one value in its field-type form (see DataType): integers and Booleans as
// JSON integers and Booleans, Currency as a decimal string, Float as a number, text as a
// string, a QByteArray (blob) as base64, null as null.
QJsonValue valueToJson(const QVariant& value);
// Reads a JSON value as a field type; false (with *error set) when it is of the wrong kind.
bool valueFromJson(const QJsonValue& json, DataType type, QVariant* value, QString* error);

// Params as a JSON object. Values keep their own kind: integers and Booleans as JSON
// numbers and Booleans, Currency as a decimal string, text as strings, null as null.
QJsonObject paramsToJson(const Params& params);
// Reads params back. Decimal strings stay strings: the provider types them by their use.
Params paramsFromJson(const QJsonObject& object);
} // namespace dataset

struct DeltaChange {
    enum class Op { Insert, Update, Delete };
    Op op = Op::Insert;
    NamedValues oldValues;   // update, delete: original values (see docs/dataset.md for which)
    NamedValues newValues;   // insert, update: values to write
    bool operator==(const DeltaChange&) const = default;
};

class Delta {
public:
    QList<DeltaChange> changes;

    bool isEmpty() const { return changes.isEmpty(); }

    // Encodes the delta; each value is written by its own kind (dataset::valueToJson), so the
    // values must be in their fields' forms, as a data set's delta is.
    QByteArray toJson() const;
    QJsonObject toJsonObject() const;
    // Decodes and checks a delta against the fields its values belong to (names compared
    // without regard to case; the values come back named as in `fields`). An unknown op or
    // field, a value of the wrong kind, an insert without "new", an update without "old" or
    // "new", or a delete without "old" is refused with EDatabaseError naming the change.
    static Delta fromJson(QByteArrayView utf8, const QList<FieldDef>& fields);
    static Delta fromJson(const QJsonObject& object, const QList<FieldDef>& fields);

    bool operator==(const Delta&) const = default;
};

namespace dataset {
// The refusal of a change whose row is gone or was changed by someone else since it was read: the
// providers answer it, the client recognises it (and says it in the interface language).
inline QString RecordChangedText() { return QStringLiteral("Record not found or changed by another user."); }
} // namespace dataset

struct ApplyError {
    int index = -1;          // position of the failed change in the delta
    QString message;         // the text shown to the user
    QString className;       // error class, as in RPC error replies ("EDatabaseError")
    int code = 0;            // the database's error code, 0 when none
    bool operator==(const ApplyError&) const = default;
};

struct ApplyResult {
    int errorCount = 0;
    QList<ApplyError> errors;

    // The rule both sides share: a positive maxErrors tolerates that many failed changes; when
    // errorCount goes above it (any error with maxErrors 0) nothing of the delta was written.
    // maxErrors -1 tolerates any number: the changes that did not fail were written.
    static bool rolledBack(int errorCount, int maxErrors) { return maxErrors >= 0 && errorCount > maxErrors; }

    QByteArray toJson() const;
    QJsonObject toJsonObject() const;
    static ApplyResult fromJson(QByteArrayView utf8);
    static ApplyResult fromJson(const QJsonObject& object);
    bool operator==(const ApplyResult&) const = default;
};
