/*
 * Keeps rows column by column: a RowStore holds one RowColumn per field, and a column keeps its
 * null flags beside the storage that its type selects. Rows come in by appending to the columns or
 * by taking over the columns of another store, and are changed in place by row number. Integers
 * and text lengths go through WidthInts, which changes its element width when a value needs it.
 * Texts lie in blocks made of 64 KiB slots and are found by a 32-bit offset, so block positions
 * and the slot table must agree.
 */
#include "RowStore.h"

#include "Errors.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace dataset {

// Copies the values one by one into the array of width `to`, then clears the old one, whose pieces
// return to the pool. `to` must be wider than the present width, because fill clears its target
// before it reads the source.
template <class From> void WidthInts::moveTo(Width to, PieceArray<From>& from)
{
    const size_t n = from.size();
    auto fill = [&](auto& into) {
        into.clear();
        into.reserve(n);
        using To = std::remove_reference_t<decltype(into[0])>;
        for (size_t i = 0; i < n; ++i) {
            into.push_back(To(from[i]));
        }
    };
    switch (to) {
    case Width::W8: fill(m_8); break;  // never narrower than before
    case Width::W16: fill(m_16); break;
    case Width::W32: fill(m_32); break;
    case Width::W64: fill(m_64); break;
    }
    from.clear();
    m_width = to;
}

// Takes the wider of the present width and the one v needs, so a small value never narrows the
// array. Writing 300 into an 8-bit array gives W16 and moves all values; writing 5 into a 16-bit
// array changes nothing.
void WidthInts::widenFor(qint64 v)
{
    const Width to = std::max(m_width, widthFor(v));
    if (to == m_width) {
        return;
    }
    switch (m_width) {
    case Width::W8: moveTo(to, m_8); break;
    case Width::W16: moveTo(to, m_16); break;
    case Width::W32: moveTo(to, m_32); break;
    case Width::W64: break;
    }
}

// Widens first, because the switch must see the width that holds v; the casts then lose nothing.
// Element i must exist already.
void WidthInts::set(size_t i, qint64 v)
{
    widenFor(v);
    switch (m_width) {
    case Width::W8: m_8[i] = qint8(v); break;
    case Width::W16: m_16[i] = qint16(v); break;
    case Width::W32: m_32[i] = qint32(v); break;
    case Width::W64: m_64[i] = v; break;
    }
}

void WidthInts::append(const WidthInts& other)
{
    // The largest value of the other's width stands in for its contents, so this array is moved at
    // most once, before the loop. A W32 other asks for room for 2147483647 and so gets W32.
    if (other.m_width > m_width) {
        widenFor(other.m_width == Width::W64 ? std::numeric_limits<qint64>::max()
                 : other.m_width == Width::W32 ? std::numeric_limits<qint32>::max()
                                               : std::numeric_limits<qint16>::max());
    }
    const size_t n = other.size();
    reserve(size() + n);
    for (size_t i = 0; i < n; ++i) {
        push_back(other[i]);
    }
}

void WidthInts::reserve(size_t n)
{
    switch (m_width) {
    case Width::W8: m_8.reserve(n); break;
    case Width::W16: m_16.reserve(n); break;
    case Width::W32: m_32.reserve(n); break;
    case Width::W64: m_64.reserve(n); break;
    }
}

void WidthInts::clear()
{
    m_8.clear();
    m_16.clear();
    m_32.clear();
    m_64.clear();
    // The width starts over too, so a reused array settles again on the narrowest width for its
    // new values.
    m_width = Width::W8;
}

size_t WidthInts::memoryUsage() const
{
    return m_8.capacity() + m_16.capacity() * 2 + m_32.capacity() * 4 + m_64.capacity() * 8;
}

// The type picks the storage once, and the switches on m_storage elsewhere rely on it. Types that
// share a storage differ in how value() and setValue() convert.
RowColumn::RowColumn(DataType type)
    : m_type(type)
{
    switch (type) {
    case DataType::SmallInt:
    case DataType::Integer:
    case DataType::Boolean:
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
        // `used` is not kept up to date for the block being filled, so its length comes from the
        // fill pointer. Only used bytes are copied, but into a block of full size, which keeps
        // positions and free room the same.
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
    // The copy is built in full before it is moved in, so this column stays as it was if an
    // allocation throws.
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
    m_ints = std::move(other.m_ints);
    m_floats = std::move(other.m_floats);
    m_offsets = std::move(other.m_offsets);
    m_lengths = std::move(other.m_lengths);
    // Moving a WidthInts empties its arrays but leaves its width as it was; clear() puts that back
    // to W8, so the source can be filled afresh.
    other.m_ints.clear();
    other.m_lengths.clear();
    m_textBlocks = std::move(other.m_textBlocks);
    m_textSlots = std::move(other.m_textSlots);
    // The pointers stay valid here because only the ownership of the blocks moved, not their
    // bytes. The source's are nulled so that it cannot write into blocks it has given up.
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
    // Measured from m_cellStart after the append, since makeTextRoom may have moved the text to a
    // new block.
    const size_t length = size_t(m_fill - m_cellStart);
    m_offsets[size_t(row)] = length > 0 ? quint32(textPosition(m_cellStart)) : 0;
    m_lengths.set(size_t(row), qint64(length));
    m_textBytes += length;
}

RowColumn::BlockBytes RowColumn::newBlock(size_t size, bool first)
{
    // The flag in the deleter remembers where the bytes came from: a single piece goes back to the
    // pool, a longer block, which has to be one run of memory, to the heap.
    if (size == RowPieceBytes) {
        return BlockBytes(static_cast<char*>(takeRowPiece(first)), BlockFree{true});
    }
    return BlockBytes(new char[size], BlockFree{false});
}

void RowColumn::makeTextRoom(size_t more)
{
    const size_t begun = size_t(m_fill - m_cellStart);
    // Counts the part already written, since a text must stay one run of bytes and moves as a
    // whole. If 70000 bytes are needed, twice that is 140000, which rounds up to three slots or
    // 196608 bytes.
    const size_t need = begun + more;
    // One slot, or for a long text room for it to double, so that a text that arrives
    // in many runs is not moved at each of them.
    const size_t size = need <= RowPieceBytes ? RowPieceBytes
                                              : ((need * 2 + RowPieceBytes - 1) >> RowPieceShift) << RowPieceShift;
    // A block that holds only the text begun goes, and the new one takes its place.
    const bool replaces = !m_textBlocks.empty() && m_cellStart == m_blockStart;
    const size_t slotCount = m_textSlots.size() - (replaces ? m_textBlocks.back().size / RowPieceBytes : 0);
    const size_t position = slotCount * RowPieceBytes;
    // Offsets are 32 bits wide, so the last byte can lie at 4294967295 at most. The test comes
    // before any member changes, so the column is intact after the throw.
    if (position + size > size_t(std::numeric_limits<quint32>::max()) + 1) {
        throw EDatabaseError(QStringLiteral("The texts of one column exceed 4 GiB."));
    }
    TextBlock block{newBlock(size, slotCount == 0), size, 0};
    // Must come before the pop below, which may free the block that m_cellStart points into.
    if (begun > 0) {
        std::memcpy(block.bytes.get(), m_cellStart, begun);
    }
    if (replaces) {
        m_textSlots.resize(slotCount);
        m_textBlocks.pop_back();
    } else if (!m_textBlocks.empty()) {
        // The begun text has moved out, so the block left behind counts as used only up to where
        // that text started.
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

void RowColumn::setValue(int row, const QVariant& v)
{
    const size_t r = size_t(row);
    // A null also overwrites the stored value with zero or an empty one. For a text, clearing the
    // length is enough: utf8At does not read the offset when the length is 0.
    if (!v.isValid()) {
        m_null[r] = true;
        switch (m_storage) {
        case Storage::Ints: m_ints.set(r, 0); break;
        case Storage::Floats: m_floats[r] = 0; break;
        case Storage::Text: m_lengths.set(r, 0); break;
        case Storage::Bytes: m_bytes[r] = QByteArray(); break;
        }
        return;
    }
    m_null[r] = false;
    switch (m_type) {
    case DataType::SmallInt:
    case DataType::Integer:
    case DataType::LargeInt: m_ints.set(r, v.toLongLong()); break;
    case DataType::Boolean: m_ints.set(r, v.toBool() ? 1 : 0); break;
    case DataType::Currency: m_ints.set(r, v.value<Currency>().raw()); break;
    case DataType::Float: m_floats[r] = v.toDouble(); break;
    case DataType::String:
    case DataType::Memo: setText(row, v.toString().toUtf8()); break;
    case DataType::Blob: m_bytes[r] = v.toByteArray(); break;
    }
}

// Adds one entry to each array the storage uses, even though the value is null, so that one row
// number indexes them all.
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
    // The place is taken only now, since the text may have changed blocks on the way. A text
    // starting 10 bytes into a block at position 65536 gets offset 65546, which utf8At splits into
    // slot 1 and place 10. An empty text gets 0, which is not read.
    const size_t length = size_t(m_fill - m_cellStart);
    m_null.push_back(false);
    m_offsets.push_back(length > 0 ? quint32(textPosition(m_cellStart)) : 0);
    m_lengths.push_back(qint64(length));
    m_textBytes += length;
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
    // With neither rows nor memory of its own, this column can simply become the other one.
    if (m_null.empty() && memoryUsage() == 0) {
        *this = std::move(other);
        return;
    }
    m_null.insert(m_null.end(), other.m_null.begin(), other.m_null.end());
    switch (m_storage) {
    case Storage::Ints: m_ints.append(other.m_ints); break;
    case Storage::Floats: m_floats.append(other.m_floats); break;
    case Storage::Text: {
        // The other column's blocks are taken over as they are, after this one's: its
        // offsets move by the slots before them, and its texts are not copied.
        const size_t base = m_textSlots.size() * RowPieceBytes;
        if (base + other.m_textSlots.size() * RowPieceBytes > size_t(std::numeric_limits<quint32>::max()) + 1) {
            throw EDatabaseError(QStringLiteral("The texts of one column exceed 4 GiB."));
        }
        // With two slots here, base is 131072 and the other's offset 100 becomes 131172, which
        // leads to the same bytes through the joined slot table.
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
            // Later texts continue in the other's last block; the free room in this column's
            // former last block stays unused.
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
    // Leaves the other as an empty column of the same type and releases whatever was copied
    // instead of taken over.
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
    size_t bytes = m_null.capacity() / 8 + m_ints.memoryUsage() + m_floats.capacity() * sizeof(double)
                   + m_offsets.capacity() * sizeof(quint32) + m_lengths.memoryUsage()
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
        // Missing values become nulls and surplus ones are ignored, so each column grows by
        // exactly one row.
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
    // The first column speaks for all of them, so they must be equally long by the time this is
    // called.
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
