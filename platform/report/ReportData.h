#pragma once
// The data a report reads: named data sets of rows whose fields are found by name.
// A report window hands its client data sets to the engine through an adapter of this
// interface; tests and the command-line renderer use MemoryDataSet.

#include "ReportValue.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <memory>
#include <vector>

namespace report {

class DataSet {
public:
    virtual ~DataSet() = default;

    virtual int fieldCount() const = 0;
    virtual QString fieldName(int field) const = 0;
    virtual int rowCount() const = 0;
    // The typed value of a field in a row (0-based). Implementations may attach the
    // field's display text (Value::withDisplayText), which a text object prints when
    // no format is given.
    virtual Value value(int row, int field) const = 0;

    // Case-insensitive, as field names are in the system; -1 when there is none.
    virtual int fieldIndex(const QString& name) const;
};

// Rows held in memory. Field names are matched without regard to case; two fields with
// the same name both stay, and a lookup finds the first.
class MemoryDataSet : public DataSet {
public:
    MemoryDataSet() = default;
    explicit MemoryDataSet(const QStringList& fields);

    void addField(const QString& name);
    void addRow(const QList<Value>& row);   // missing trailing values are Null
    void setValue(int row, int field, const Value& value);

    int fieldCount() const override { return int(m_fields.size()); }
    QString fieldName(int field) const override { return m_fields.value(field); }
    int rowCount() const override { return m_rowCount; }
    Value value(int row, int field) const override;
    int fieldIndex(const QString& name) const override;

    // A data packet as the wire carries it:
    // {"fields":[{"name":…,"type":…},…],"rows":[[…],…]} with the types smallint, integer,
    // largeint, boolean, currency (decimal text), float, string, memo and blob (base64).
    // Throws EConvertError naming the data set, row and field on a value of the wrong kind.
    static std::unique_ptr<MemoryDataSet> fromPacket(const QJsonObject& packet, const QString& name = QString());

private:
    // A field's values, as compact as their kind allows (a report may hold tens of
    // thousands of rows): whole numbers, money, floats and Booleans as 64-bit figures,
    // texts as strings, with the rows that are Null marked. A field whose values are of
    // more than one kind, carry a display text or are bytes keeps them as values.
    struct Column {
        enum class Kind : quint8 { Empty, Integer, Money, Float, Bool, Text, Mixed };
        Kind kind = Kind::Empty;     // Empty: every row so far is Null
        std::vector<qint64> numbers;  // Integer, Money (raw), Float (its bits), Bool
        QList<QString> texts;         // Text
        std::vector<bool> nulls;      // Integer to Text: the rows that are Null; empty while none is
        std::vector<Value> values;    // Mixed
    };
    static Column::Kind kindOf(const Value& value);
    Value get(const Column& column, int row) const;
    void append(Column& column, const Value& value);
    void put(Column& column, int row, const Value& value);
    // The column made a typed one of the kind, its rows so far Null; or a mixed one.
    void begin(Column& column, Column::Kind kind);
    void toMixed(Column& column);

    QStringList m_fields;
    QHash<QString, int> m_index;   // lower-case name → first field of that name
    std::vector<Column> m_columns;
    int m_rowCount = 0;
};

// The data sets of one report, by the name the template uses ("db", "dbx", "db1"…).
// Names are case-insensitive. The collection does not own the data sets unless they
// were added as unique_ptr.
class DataSets {
public:
    void add(const QString& name, const DataSet* dataSet);
    void add(const QString& name, std::unique_ptr<DataSet> dataSet);
    const DataSet* find(const QString& name) const;
    QStringList names() const { return m_names; }

private:
    QStringList m_names;
    QHash<QString, const DataSet*> m_sets;
    std::vector<std::unique_ptr<DataSet>> m_owned;
};

// Typed report variables. Values are printed as they are and never evaluated.
using Variables = QHash<QString, Value>;

// A value of a variable in a data file: a JSON string, number (whole numbers are
// integers, so integer dates and times need nothing more), Boolean or null, or the object
// {"currency":"12.50"} for money, which never passes through a floating-point number.
Value valueFromJson(const QJsonValue& json);

// A data file of the command-line renderer and of tests:
// {"datasets":{"db1":<packet>,…},"variables":{"FirmName":"…",…}}.
// Throws EConvertError with a clear message on malformed content.
void loadDataFile(const QByteArray& json, DataSets& dataSets, Variables& variables);

} // namespace report
