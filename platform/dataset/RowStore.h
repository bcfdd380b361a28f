#pragma once
// The rows of a data packet and of a client data set, kept column by column so that a large
// list costs little memory: 8 bytes per number, 8 bytes plus the UTF-8 text per string
// (all texts of a column share one buffer), one bit per null flag. A data set adopts the
// store of the packet it loads without copying it.

#include "DataTypes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>

#include <vector>

namespace dataset {

class RowColumn {
public:
    explicit RowColumn(DataType type = DataType::String);

    DataType type() const { return m_type; }
    int size() const { return int(m_null.size()); }

    bool isNull(int row) const { return m_null[size_t(row)]; }
    // Integers, Booleans (0/1) and Currency (its raw 1/10000 count).
    qint64 intAt(int row) const { return m_ints[size_t(row)]; }
    double floatAt(int row) const { return m_floats[size_t(row)]; }
    // String and Memo.
    QByteArrayView utf8At(int row) const
    {
        return QByteArrayView(m_arena.data() + m_offsets[size_t(row)], qsizetype(m_lengths[size_t(row)]));
    }
    QString stringAt(int row) const { return QString::fromUtf8(utf8At(row)); }
    const QByteArray& bytesAt(int row) const { return m_bytes[size_t(row)]; }

    // The value in its QVariant form (see DataType); null gives an invalid QVariant.
    QVariant value(int row) const;
    // `value` must already be in the column type's form (convertValue) or null.
    void setValue(int row, const QVariant& value);

    void appendNull();
    void appendInt(qint64 v);
    void appendFloat(double v);
    void appendUtf8(const char* data, qsizetype length);
    void appendBytes(QByteArray v);
    void append(const QVariant& value);

    // Text of a string column is appended to the shared buffer piece by piece by the packet
    // reader: beginUtf8() marks the start, the reader appends bytes, endUtf8() closes the value.
    std::vector<char>& arena() { return m_arena; }
    void beginUtf8();
    void endUtf8();

    void reserve(int rows);
    // Moves the rows of another column of the same type to the end of this one.
    void appendRows(RowColumn&& other);
    // Text columns: room for this many bytes of text in all.
    void reserveText(size_t bytes);
    size_t textBytes() const { return m_arena.size(); }
    size_t memoryUsage() const;

private:
    enum class Storage : quint8 { Ints, Floats, Text, Bytes };
    void setText(int row, const QByteArray& utf8);

    DataType m_type;
    Storage m_storage;
    std::vector<bool> m_null;
    std::vector<qint64> m_ints;
    std::vector<double> m_floats;
    std::vector<quint32> m_offsets;
    std::vector<quint32> m_lengths;
    std::vector<char> m_arena;
    std::vector<QByteArray> m_bytes;
    size_t m_pendingStart = 0;
};

class RowStore {
public:
    RowStore() = default;
    explicit RowStore(const QList<DataType>& types);

    int rowCount() const { return m_rowCount; }
    int columnCount() const { return int(m_columns.size()); }
    RowColumn& column(int c) { return m_columns[size_t(c)]; }
    const RowColumn& column(int c) const { return m_columns[size_t(c)]; }

    QVariant value(int row, int col) const { return m_columns[size_t(col)].value(row); }
    void setValue(int row, int col, const QVariant& v) { m_columns[size_t(col)].setValue(row, v); }

    // A row of nulls at the end; its index.
    int appendRow();
    // Appends a row of values (one per column, each in its column's form or null).
    int appendRow(const QVariantList& values);
    QVariantList rowValues(int row) const;

    // The packet reader fills the columns itself and then declares the rows complete.
    void setRowCountFromColumns();
    // Moves the rows of a store of the same column types to the end of this one.
    void appendRows(RowStore&& other);

    void reserve(int rows);
    size_t memoryUsage() const;

private:
    std::vector<RowColumn> m_columns;
    int m_rowCount = 0;
};

} // namespace dataset
