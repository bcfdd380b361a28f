#include "RowStore.h"

#include "Errors.h"

#include <limits>

namespace dataset {

RowColumn::RowColumn(DataType type)
    : m_type(type)
{
    switch (type) {
    case DataType::SmallInt:
    case DataType::Integer:
    case DataType::LargeInt:
    case DataType::Boolean:
    case DataType::Currency: m_storage = Storage::Ints; break;
    case DataType::Float: m_storage = Storage::Floats; break;
    case DataType::String:
    case DataType::Memo: m_storage = Storage::Text; break;
    case DataType::Blob: m_storage = Storage::Bytes; break;
    }
}

QVariant RowColumn::value(int row) const
{
    if (isNull(row)) {
        return QVariant();
    }
    switch (m_type) {
    case DataType::SmallInt:
    case DataType::Integer: return QVariant(int(intAt(row)));
    case DataType::LargeInt: return QVariant(qlonglong(intAt(row)));
    case DataType::Boolean: return QVariant(intAt(row) != 0);
    case DataType::Currency: return QVariant::fromValue(Currency::fromRaw(intAt(row)));
    case DataType::Float: return QVariant(floatAt(row));
    case DataType::String:
    case DataType::Memo: return QVariant(stringAt(row));
    case DataType::Blob: return QVariant(bytesAt(row));
    }
    return QVariant();
}

void RowColumn::setText(int row, const QByteArray& utf8)
{
    // A changed text goes to the end of the shared buffer; the old bytes stay until the
    // data set is loaded again, which is cheap next to copying the buffer on every edit.
    if (m_arena.size() + size_t(utf8.size()) > std::numeric_limits<quint32>::max()) {
        throw EDatabaseError(QStringLiteral("The texts of one column exceed 4 GiB."));
    }
    m_offsets[size_t(row)] = quint32(m_arena.size());
    m_lengths[size_t(row)] = quint32(utf8.size());
    m_arena.insert(m_arena.end(), utf8.constData(), utf8.constData() + utf8.size());
}

void RowColumn::setValue(int row, const QVariant& v)
{
    const size_t r = size_t(row);
    if (!v.isValid()) {
        m_null[r] = true;
        switch (m_storage) {
        case Storage::Ints: m_ints[r] = 0; break;
        case Storage::Floats: m_floats[r] = 0; break;
        case Storage::Text: m_lengths[r] = 0; break;
        case Storage::Bytes: m_bytes[r] = QByteArray(); break;
        }
        return;
    }
    m_null[r] = false;
    switch (m_type) {
    case DataType::SmallInt:
    case DataType::Integer:
    case DataType::LargeInt: m_ints[r] = v.toLongLong(); break;
    case DataType::Boolean: m_ints[r] = v.toBool() ? 1 : 0; break;
    case DataType::Currency: m_ints[r] = v.value<Currency>().raw(); break;
    case DataType::Float: m_floats[r] = v.toDouble(); break;
    case DataType::String:
    case DataType::Memo: setText(row, v.toString().toUtf8()); break;
    case DataType::Blob: m_bytes[r] = v.toByteArray(); break;
    }
}

void RowColumn::appendNull()
{
    m_null.push_back(true);
    switch (m_storage) {
    case Storage::Ints: m_ints.push_back(0); break;
    case Storage::Floats: m_floats.push_back(0); break;
    case Storage::Text:
        m_offsets.push_back(0);
        m_lengths.push_back(0);
        break;
    case Storage::Bytes: m_bytes.emplace_back(); break;
    }
}

void RowColumn::appendInt(qint64 v)
{
    m_null.push_back(false);
    m_ints.push_back(v);
}

void RowColumn::appendFloat(double v)
{
    m_null.push_back(false);
    m_floats.push_back(v);
}

void RowColumn::appendUtf8(const char* data, qsizetype length)
{
    beginUtf8();
    m_arena.insert(m_arena.end(), data, data + length);
    endUtf8();
}

void RowColumn::appendBytes(QByteArray v)
{
    m_null.push_back(false);
    m_bytes.push_back(std::move(v));
}

void RowColumn::append(const QVariant& v)
{
    appendNull();
    setValue(size() - 1, v);
}

void RowColumn::beginUtf8() { m_pendingStart = m_arena.size(); }

void RowColumn::endUtf8()
{
    if (m_arena.size() > std::numeric_limits<quint32>::max()) {
        throw EDatabaseError(QStringLiteral("The texts of one column exceed 4 GiB."));
    }
    m_null.push_back(false);
    m_offsets.push_back(quint32(m_pendingStart));
    m_lengths.push_back(quint32(m_arena.size() - m_pendingStart));
}

void RowColumn::reserve(int rows)
{
    m_null.reserve(size_t(rows));
    switch (m_storage) {
    case Storage::Ints: m_ints.reserve(size_t(rows)); break;
    case Storage::Floats: m_floats.reserve(size_t(rows)); break;
    case Storage::Text:
        m_offsets.reserve(size_t(rows));
        m_lengths.reserve(size_t(rows));
        break;
    case Storage::Bytes: m_bytes.reserve(size_t(rows)); break;
    }
}

void RowColumn::appendRows(RowColumn&& other)
{
    if (other.m_type != m_type) {
        throw EDatabaseError(QStringLiteral("Rows of a column of another type cannot be appended."));
    }
    if (m_null.empty() && memoryUsage() == 0) {
        *this = std::move(other);
        return;
    }
    m_null.insert(m_null.end(), other.m_null.begin(), other.m_null.end());
    switch (m_storage) {
    case Storage::Ints: m_ints.insert(m_ints.end(), other.m_ints.begin(), other.m_ints.end()); break;
    case Storage::Floats: m_floats.insert(m_floats.end(), other.m_floats.begin(), other.m_floats.end()); break;
    case Storage::Text: {
        const size_t base = m_arena.size();
        if (base + other.m_arena.size() > std::numeric_limits<quint32>::max()) {
            throw EDatabaseError(QStringLiteral("The texts of one column exceed 4 GiB."));
        }
        m_arena.insert(m_arena.end(), other.m_arena.begin(), other.m_arena.end());
        const size_t at = m_offsets.size();
        m_offsets.insert(m_offsets.end(), other.m_offsets.begin(), other.m_offsets.end());
        for (size_t i = at; i < m_offsets.size(); ++i) {
            m_offsets[i] += quint32(base);
        }
        m_lengths.insert(m_lengths.end(), other.m_lengths.begin(), other.m_lengths.end());
        break;
    }
    case Storage::Bytes:
        m_bytes.insert(m_bytes.end(), std::make_move_iterator(other.m_bytes.begin()),
                       std::make_move_iterator(other.m_bytes.end()));
        break;
    }
    other = RowColumn(other.m_type);
}

void RowColumn::reserveText(size_t bytes)
{
    if (m_storage == Storage::Text) {
        m_arena.reserve(bytes);
    }
}

size_t RowColumn::memoryUsage() const
{
    size_t bytes = m_null.capacity() / 8 + m_ints.capacity() * sizeof(qint64) + m_floats.capacity() * sizeof(double)
                   + m_offsets.capacity() * sizeof(quint32) + m_lengths.capacity() * sizeof(quint32)
                   + m_arena.capacity() + m_bytes.capacity() * sizeof(QByteArray);
    for (const QByteArray& b : m_bytes) {
        bytes += size_t(b.capacity());
    }
    return bytes;
}

RowStore::RowStore(const QList<DataType>& types)
{
    m_columns.reserve(size_t(types.size()));
    for (DataType t : types) {
        m_columns.emplace_back(t);
    }
}

int RowStore::appendRow()
{
    for (RowColumn& c : m_columns) {
        c.appendNull();
    }
    return m_rowCount++;
}

int RowStore::appendRow(const QVariantList& values)
{
    for (size_t c = 0; c < m_columns.size(); ++c) {
        m_columns[c].append(c < size_t(values.size()) ? values[qsizetype(c)] : QVariant());
    }
    return m_rowCount++;
}

QVariantList RowStore::rowValues(int row) const
{
    QVariantList values;
    values.reserve(qsizetype(m_columns.size()));
    for (const RowColumn& c : m_columns) {
        values.append(c.value(row));
    }
    return values;
}

void RowStore::setRowCountFromColumns()
{
    m_rowCount = m_columns.empty() ? 0 : m_columns.front().size();
}

void RowStore::appendRows(RowStore&& other)
{
    if (other.m_columns.size() != m_columns.size()) {
        throw EDatabaseError(QStringLiteral("Rows of another width cannot be appended."));
    }
    for (size_t c = 0; c < m_columns.size(); ++c) {
        m_columns[c].appendRows(std::move(other.m_columns[c]));
    }
    setRowCountFromColumns();
    other.m_rowCount = 0;
}

void RowStore::reserve(int rows)
{
    for (RowColumn& c : m_columns) {
        c.reserve(rows);
    }
}

size_t RowStore::memoryUsage() const
{
    size_t bytes = 0;
    for (const RowColumn& c : m_columns) {
        bytes += c.memoryUsage();
    }
    return bytes;
}

} // namespace dataset
