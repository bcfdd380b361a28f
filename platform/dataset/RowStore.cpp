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
    case DataType::Boolean: m_storage = Storage::Narrow; break;
    case DataType::LargeInt:
    case DataType::Currency: m_storage = Storage::Ints; break;
    case DataType::Float: m_storage = Storage::Floats; break;
    case DataType::String:
    case DataType::Memo: m_storage = Storage::Text; break;
    case DataType::Blob: m_storage = Storage::Bytes; break;
    }
}

RowColumn::RowColumn(const RowColumn& other)
    : m_type(other.m_type)
    , m_storage(other.m_storage)
    , m_null(other.m_null)
    , m_narrow(other.m_narrow)
    , m_ints(other.m_ints)
    , m_floats(other.m_floats)
    , m_offsets(other.m_offsets)
    , m_lengths(other.m_lengths)
    , m_textBytes(other.m_textBytes)
    , m_bytes(other.m_bytes)
{
    // The same blocks in the same order, so that every offset holds in the copy.
    m_textBlocks.reserve(other.m_textBlocks.size());
    m_textSlots.reserve(other.m_textSlots.size());
    for (const TextBlock& from : other.m_textBlocks) {
        const bool current = from.bytes.get() == other.m_blockStart;
        const size_t used = current ? size_t(other.m_fill - other.m_blockStart) : from.used;
        TextBlock b{newBlock(from.size, m_textBlocks.empty()), from.size, used};
        std::memcpy(b.bytes.get(), from.bytes.get(), used);
        for (size_t at = 0; at < from.size; at += RowPieceBytes) {
            m_textSlots.push_back(b.bytes.get() + at);
        }
        if (current) {
            m_blockStart = b.bytes.get();
            m_blockPosition = other.m_blockPosition;
            m_fill = m_blockStart + used;
            m_fillEnd = m_blockStart + from.size;
            m_cellStart = m_fill;
        }
        m_textBlocks.push_back(std::move(b));
    }
}

RowColumn& RowColumn::operator=(const RowColumn& other)
{
    if (this != &other) {
        *this = RowColumn(other);
    }
    return *this;
}

RowColumn::RowColumn(RowColumn&& other) noexcept
    : m_type(other.m_type)
    , m_storage(other.m_storage)
{
    *this = std::move(other);
}

RowColumn& RowColumn::operator=(RowColumn&& other) noexcept
{
    if (this == &other) {
        return *this;
    }
    m_type = other.m_type;
    m_storage = other.m_storage;
    m_null = std::move(other.m_null);
    m_narrow = std::move(other.m_narrow);
    m_ints = std::move(other.m_ints);
    m_floats = std::move(other.m_floats);
    m_offsets = std::move(other.m_offsets);
    m_lengths = std::move(other.m_lengths);
    m_textBlocks = std::move(other.m_textBlocks);
    m_textSlots = std::move(other.m_textSlots);
    m_blockStart = std::exchange(other.m_blockStart, nullptr);
    m_blockPosition = std::exchange(other.m_blockPosition, 0);
    m_fill = std::exchange(other.m_fill, nullptr);
    m_fillEnd = std::exchange(other.m_fillEnd, nullptr);
    m_cellStart = std::exchange(other.m_cellStart, nullptr);
    m_textBytes = std::exchange(other.m_textBytes, 0);
    m_bytes = std::move(other.m_bytes);
    other.m_null.clear();
    other.m_textBlocks.clear();
    other.m_textSlots.clear();
    other.m_bytes.clear();
    return *this;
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
    // A changed text goes after the others; the old bytes stay until the data set is
    // loaded again, which is cheap next to moving the texts on every edit.
    beginUtf8();
    appendText(utf8.constData(), size_t(utf8.size()));
    const size_t length = size_t(m_fill - m_cellStart);
    m_offsets[size_t(row)] = length > 0 ? quint32(textPosition(m_cellStart)) : 0;
    m_lengths[size_t(row)] = quint32(length);
    m_textBytes += length;
}

RowColumn::BlockBytes RowColumn::newBlock(size_t size, bool first)
{
    if (size == RowPieceBytes) {
        return BlockBytes(static_cast<char*>(takeRowPiece(first)), BlockFree{true});
    }
    return BlockBytes(new char[size], BlockFree{false});
}

void RowColumn::makeTextRoom(size_t more)
{
    const size_t begun = size_t(m_fill - m_cellStart);
    const size_t need = begun + more;
    // One slot, or for a long text room for it to double, so that a text that arrives
    // in many runs is not moved at each of them.
    const size_t size = need <= RowPieceBytes ? RowPieceBytes
                                              : ((need * 2 + RowPieceBytes - 1) >> RowPieceShift) << RowPieceShift;
    // A block that holds only the text begun goes, and the new one takes its place.
    const bool replaces = !m_textBlocks.empty() && m_cellStart == m_blockStart;
    const size_t slotCount = m_textSlots.size() - (replaces ? m_textBlocks.back().size / RowPieceBytes : 0);
    const size_t position = slotCount * RowPieceBytes;
    if (position + size > size_t(std::numeric_limits<quint32>::max()) + 1) {
        throw EDatabaseError(QStringLiteral("The texts of one column exceed 4 GiB."));
    }
    TextBlock block{newBlock(size, slotCount == 0), size, 0};
    if (begun > 0) {
        std::memcpy(block.bytes.get(), m_cellStart, begun);
    }
    if (replaces) {
        m_textSlots.resize(slotCount);
        m_textBlocks.pop_back();
    } else if (!m_textBlocks.empty()) {
        m_textBlocks.back().used = size_t(m_cellStart - m_blockStart);
    }
    m_blockStart = block.bytes.get();
    m_blockPosition = position;
    m_cellStart = m_blockStart;
    m_fill = m_blockStart + begun;
    m_fillEnd = m_blockStart + size;
    for (size_t at = 0; at < size; at += RowPieceBytes) {
        m_textSlots.push_back(m_blockStart + at);
    }
    m_textBlocks.push_back(std::move(block));
}

void RowColumn::widen()
{
    PieceArray<qint64> wide;
    wide.reserve(m_narrow.size());
    for (size_t i = 0; i < m_narrow.size(); ++i) {
        wide.push_back(m_narrow[i]);
    }
    m_ints = std::move(wide);
    m_narrow.clear();
    m_storage = Storage::Ints;
}

void RowColumn::setInt(size_t row, qint64 v)
{
    if (m_storage == Storage::Narrow) {
        if (qint32(v) == v) {
            m_narrow[row] = qint32(v);
            return;
        }
        widen();
    }
    m_ints[row] = v;
}

void RowColumn::setValue(int row, const QVariant& v)
{
    const size_t r = size_t(row);
    if (!v.isValid()) {
        m_null[r] = true;
        switch (m_storage) {
        case Storage::Narrow: m_narrow[r] = 0; break;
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
    case DataType::LargeInt: setInt(r, v.toLongLong()); break;
    case DataType::Boolean: setInt(r, v.toBool() ? 1 : 0); break;
    case DataType::Currency: setInt(r, v.value<Currency>().raw()); break;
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
    case Storage::Narrow: m_narrow.push_back(0); break;
    case Storage::Ints: m_ints.push_back(0); break;
    case Storage::Floats: m_floats.push_back(0); break;
    case Storage::Text:
        m_offsets.push_back(0);
        m_lengths.push_back(0);
        break;
    case Storage::Bytes: m_bytes.emplace_back(); break;
    }
}

void RowColumn::appendUtf8(const char* data, qsizetype length)
{
    beginUtf8();
    appendText(data, size_t(length));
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

void RowColumn::beginUtf8() { m_cellStart = m_fill; }

void RowColumn::endUtf8()
{
    const size_t length = size_t(m_fill - m_cellStart);
    m_null.push_back(false);
    m_offsets.push_back(length > 0 ? quint32(textPosition(m_cellStart)) : 0);
    m_lengths.push_back(quint32(length));
    m_textBytes += length;
}

void RowColumn::reserve(int rows)
{
    m_null.reserve(size_t(rows));
    switch (m_storage) {
    case Storage::Narrow: m_narrow.reserve(size_t(rows)); break;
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
    // Both in the same width: the wider one's.
    if (m_storage != other.m_storage) {
        (m_storage == Storage::Narrow ? *this : other).widen();
    }
    m_null.insert(m_null.end(), other.m_null.begin(), other.m_null.end());
    switch (m_storage) {
    case Storage::Narrow: m_narrow.append(other.m_narrow); break;
    case Storage::Ints: m_ints.append(other.m_ints); break;
    case Storage::Floats: m_floats.append(other.m_floats); break;
    case Storage::Text: {
        // The other column's blocks are taken over as they are, after this one's: its
        // offsets move by the slots before them, and its texts are not copied.
        const size_t base = m_textSlots.size() * RowPieceBytes;
        if (base + other.m_textSlots.size() * RowPieceBytes > size_t(std::numeric_limits<quint32>::max()) + 1) {
            throw EDatabaseError(QStringLiteral("The texts of one column exceed 4 GiB."));
        }
        m_offsets.append(other.m_offsets, quint32(base));
        m_lengths.append(other.m_lengths);
        m_textBytes += other.m_textBytes;
        if (!other.m_textBlocks.empty()) {
            if (!m_textBlocks.empty()) {
                m_textBlocks.back().used = size_t(m_fill - m_blockStart);
            }
            m_textSlots.insert(m_textSlots.end(), other.m_textSlots.begin(), other.m_textSlots.end());
            for (TextBlock& b : other.m_textBlocks) {
                m_textBlocks.push_back(std::move(b));
            }
            m_blockStart = other.m_blockStart;
            m_blockPosition = base + other.m_blockPosition;
            m_fill = other.m_fill;
            m_fillEnd = other.m_fillEnd;
            m_cellStart = m_fill;
            other.m_textBlocks.clear();
            other.m_blockStart = other.m_fill = other.m_fillEnd = other.m_cellStart = nullptr;
        }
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
    // Blocks are never moved, so only the table of slots is sized ahead.
    if (m_storage == Storage::Text) {
        m_textSlots.reserve(bytes / RowPieceBytes + 1);
    }
}

size_t RowColumn::memoryUsage() const
{
    size_t bytes = m_null.capacity() / 8 + m_narrow.capacity() * sizeof(qint32) + m_ints.capacity() * sizeof(qint64) + m_floats.capacity() * sizeof(double)
                   + m_offsets.capacity() * sizeof(quint32) + m_lengths.capacity() * sizeof(quint32)
                   + m_textSlots.capacity() * sizeof(char*) + m_bytes.capacity() * sizeof(QByteArray);
    for (const TextBlock& b : m_textBlocks) {
        bytes += b.size;
    }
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
