#pragma once
// Where a client data set gets its rows and sends its changes. The client's RPC provider
// implements it over AppServer.GetRecords / AppServer.ApplyUpdates; MemoryProvider keeps a
// table in memory with the same resolution rules as the server, for tests and local use.

#include "DataPacket.h"
#include "Delta.h"

#include <functional>

class DataSetProvider {
public:
    virtual ~DataSetProvider() = default;
    // The rows of the provider's query for these parameters. Throws on failure.
    virtual DataPacket getRecords(const Params& params) = 0;
    // Applies a delta (see ApplyResult::rolledBack for maxErrors). Throws only when the apply
    // could not be attempted at all (connection lost…); refused changes come back as errors.
    virtual ApplyResult applyUpdates(const Delta& delta, int maxErrors) = 0;
};

// A table held in memory. Every call goes through the wire form (packet, delta and result are
// encoded and decoded), so that what a test sees is what a remote provider would see.
class MemoryProvider : public DataSetProvider {
public:
    MemoryProvider(const QString& table, const QList<FieldDef>& fields);

    const QString& table() const { return m_table; }
    const QList<FieldDef>& fields() const { return m_fields; }

    // The table's rows (values converted to the fields' types).
    void addRow(const QVariantList& values);
    int rowCount() const { return int(m_rows.size()); }
    QVariant value(int row, const QString& field) const;
    // Writes one value as another user would, behind the data sets' backs.
    void setValue(int row, const QString& field, const QVariant& value);
    // The first row whose field equals value; -1 when none.
    int findRow(const QString& field, const QVariant& value) const;

    // A parameter selects the rows whose column of its name (or the column given here, as a
    // query's "Maker_id = :Item_Id" would) equals its value; parameters naming no column are
    // ignored.
    void setParamColumn(const QString& param, const QString& column) { m_paramColumns.setValue(param, column); }
    DataPacket getRecords(const Params& params) override;
    // Inserts, updates and deletes by the server's rules: an update or delete finds its row by
    // every value of "old" (the key plus the originals of the changed columns); an insert
    // whose key exists, a required column left null, or a change that finds no row is an
    // error; the whole delta is undone when the errors exceed maxErrors.
    ApplyResult applyUpdates(const Delta& delta, int maxErrors) override;

    // Test hooks: a change for which failWhen returns a message fails with it.
    std::function<QString(const DeltaChange&)> failWhen;
    int fetchCount = 0;
    int applyCount = 0;
    QByteArray lastDeltaJson;
    Params lastParams;

private:
    int columnOf(const QString& name) const;
    QString applyOne(const DeltaChange& change);
    int matchRow(const NamedValues& values) const;

    QString m_table;
    QList<FieldDef> m_fields;
    QList<QVariantList> m_rows;
    NamedValues m_paramColumns;
};
