#pragma once
// The rows of a data packet and of a client data set, kept column by column so that a large
// list costs little memory: an integer, Boolean or currency column holds each value in 1, 2, 4
// or 8 bytes, the fewest that hold all of its values so far; a float 8 bytes; a string 4 bytes
// for its place, 1 to 8 for its length (the same way) and its UTF-8 text (the texts of a column
// lie end to end in blocks of their own); one bit per null flag. A data set adopts the store of
// the packet it loads without copying it.

#include "DataTypes.h"
#include "RowPiecePool.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>

#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace dataset {

// Memory that a large column fills as rows arrive: fixed pieces of 64 KiB taken one at a time
// and never moved or given back while the column lives. A column that grew by doubling one
// buffer would copy everything read so far at each step and touch twice the fresh memory. The
// pieces come from a pool of large pages (RowPiecePool.h) that keeps them when a list is
// dropped, so the next list neither faults them in again nor unmaps anything.
inline constexpr int RowPieceShift = 16;
inline constexpr size_t RowPieceBytes = size_t(1) << RowPieceShift;

struct RowPieceGiver {
    void operator()(void* piece) const { giveRowPiece(piece); }
};

template <class T>
class PieceArray {
public:
    static_assert(std::is_trivially_copyable_v<T>);
    static constexpr int Shift = RowPieceShift - (sizeof(T) == 8 ? 3 : sizeof(T) == 4 ? 2 : sizeof(T) == 2 ? 1 : 0);
    static constexpr size_t PerPiece = size_t(1) << Shift;
    static constexpr size_t Mask = PerPiece - 1;

    PieceArray() = default;
    PieceArray(PieceArray&& other) noexcept
        : m_pieces(std::move(other.m_pieces))
        , m_tail(std::exchange(other.m_tail, nullptr))
        , m_size(std::exchange(other.m_size, 0))
    {
        other.m_pieces.clear();
    }
    PieceArray& operator=(PieceArray&& other) noexcept
    {
        m_pieces = std::move(other.m_pieces);
        m_tail = std::exchange(other.m_tail, nullptr);
        m_size = std::exchange(other.m_size, 0);
        other.m_pieces.clear();
        return *this;
    }
    PieceArray(const PieceArray& other) { *this = other; }
    PieceArray& operator=(const PieceArray& other)
    {
        if (this != &other) {
            clear();
            reserve(other.m_size);
            for (size_t i = 0; i < other.m_pieces.size(); ++i) {
                addPiece();
                std::memcpy(m_tail, other.m_pieces[i].get(), std::min(PerPiece, other.m_size - i * PerPiece) * sizeof(T));
            }
            m_size = other.m_size;
        }
        return *this;
    }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T& operator[](size_t i) { return m_pieces[i >> Shift][i & Mask]; }
    const T& operator[](size_t i) const { return m_pieces[i >> Shift][i & Mask]; }
    void push_back(T v)
    {
        // There is always exactly the number of pieces the values need.
        if ((m_size & Mask) == 0) {
            addPiece();
        }
        m_tail[m_size++ & Mask] = v;
    }
    void append(const PieceArray& other, T add = T())
    {
        for (size_t i = 0; i < other.m_size; ++i) {
            push_back(T(other[i] + add));
        }
    }
    void reserve(size_t n) { m_pieces.reserve((n + Mask) >> Shift); }
    void clear()
    {
        m_pieces.clear();
        m_tail = nullptr;
        m_size = 0;
    }
    size_t capacity() const { return m_pieces.size() * PerPiece; }

private:
    [[gnu::noinline]] void addPiece()
    {
        m_pieces.emplace_back(static_cast<T*>(takeRowPiece(m_pieces.empty())));
        m_tail = m_pieces.back().get();
    }

    std::vector<std::unique_ptr<T[], RowPieceGiver>> m_pieces;
    T* m_tail = nullptr;   // the last piece
    size_t m_size = 0;
};

// Integers in the narrowest of 8, 16, 32 or 64 bits that holds every value written so far. A
// value that needs more moves all of them to its width at once (a column of ids, dates or
// amounts settles on its width within its first rows); they never move back.
class WidthInts {
public:
    size_t size() const
    {
        switch (m_width) {
        case Width::W8: return m_8.size();
        case Width::W16: return m_16.size();
        case Width::W32: return m_32.size();
        case Width::W64: break;
        }
        return m_64.size();
    }
    qint64 operator[](size_t i) const
    {
        switch (m_width) {
        case Width::W8: return m_8[i];
        case Width::W16: return m_16[i];
        case Width::W32: return m_32[i];
        case Width::W64: break;
        }
        return m_64[i];
    }
    void push_back(qint64 v)
    {
        switch (m_width) {
        case Width::W8:
            if (qint8(v) == v) {
                m_8.push_back(qint8(v));
                return;
            }
            break;
        case Width::W16:
            if (qint16(v) == v) {
                m_16.push_back(qint16(v));
                return;
            }
            break;
        case Width::W32:
            if (qint32(v) == v) {
                m_32.push_back(qint32(v));
                return;
            }
            break;
        case Width::W64: m_64.push_back(v); return;
        }
        widenFor(v);
        push_back(v);
    }
    void set(size_t i, qint64 v);
    // The other's values after these (this one widens to the wider of the two).
    void append(const WidthInts& other);
    void reserve(size_t n);
    void clear();
    // The bytes of the pieces held.
    size_t memoryUsage() const;
    // 1, 2, 4 or 8.
    int bytesPerValue() const { return 1 << int(m_width); }

private:
    enum class Width : quint8 { W8, W16, W32, W64 };
    static Width widthFor(qint64 v)
    {
        return qint8(v) == v ? Width::W8 : qint16(v) == v ? Width::W16 : qint32(v) == v ? Width::W32 : Width::W64;
    }
    // Every value moved to the width that also holds v.
    [[gnu::noinline]] void widenFor(qint64 v);
    template <class From> void moveTo(Width to, PieceArray<From>& from);

    Width m_width = Width::W8;
    PieceArray<qint8> m_8;
    PieceArray<qint16> m_16;
    PieceArray<qint32> m_32;
    PieceArray<qint64> m_64;
};

class RowColumn {
public:
    explicit RowColumn(DataType type = DataType::String);
    RowColumn(RowColumn&& other) noexcept;
    RowColumn& operator=(RowColumn&& other) noexcept;
    RowColumn(const RowColumn& other);
    RowColumn& operator=(const RowColumn& other);

    DataType type() const { return m_type; }
    int size() const { return int(m_null.size()); }

    bool isNull(int row) const { return m_null[size_t(row)]; }
    // Integers, Booleans (0/1) and Currency (its raw 1/10000 count).
    qint64 intAt(int row) const { return m_ints[size_t(row)]; }
    double floatAt(int row) const { return m_floats[size_t(row)]; }
    // String and Memo.
    QByteArrayView utf8At(int row) const
    {
        const size_t length = size_t(m_lengths[size_t(row)]);
        if (length == 0) {
            return QByteArrayView(m_textSlots.empty() ? nullptr : m_textSlots.front(), 0);
        }
        const quint32 at = m_offsets[size_t(row)];
        return QByteArrayView(m_textSlots[at >> RowPieceShift] + (at & (RowPieceBytes - 1)), qsizetype(length));
    }
    QString stringAt(int row) const { return QString::fromUtf8(utf8At(row)); }
    const QByteArray& bytesAt(int row) const { return m_bytes[size_t(row)]; }

    // The value in its QVariant form (see DataType); null gives an invalid QVariant.
    QVariant value(int row) const;
    // `value` must already be in the column type's form (convertValue) or null.
    void setValue(int row, const QVariant& value);

    void appendNull();
    void appendInt(qint64 v)
    {
        m_null.push_back(false);
        m_ints.push_back(v);
    }
    void appendFloat(double v)
    {
        m_null.push_back(false);
        m_floats.push_back(v);
    }
    void appendUtf8(const char* data, qsizetype length);
    void appendBytes(QByteArray v);
    void append(const QVariant& value);

    // Text of a string column is appended piece by piece by the packet reader:
    // beginUtf8() marks the start, appendText() adds bytes, endUtf8() closes the value.
    void beginUtf8();
    void appendText(const char* data, size_t length)
    {
        if (length > size_t(m_fillEnd - m_fill)) {
            makeTextRoom(length);
        }
        std::memcpy(m_fill, data, length);
        m_fill += length;
    }
    void endUtf8();

    void reserve(int rows);
    // Moves the rows of another column of the same type to the end of this one.
    void appendRows(RowColumn&& other);
    // Text columns: room for this many bytes of text in all.
    void reserveText(size_t bytes);
    size_t textBytes() const { return m_textBytes; }
    size_t memoryUsage() const;

private:
    enum class Storage : quint8 { Ints, Floats, Text, Bytes };
    void setText(int row, const QByteArray& utf8);
    // Moves the text begun at m_cellStart into a new block with room for `more` bytes.
    void makeTextRoom(size_t more);
    // The place of the text at `fill` (in the current block) as an offset.
    size_t textPosition(const char* fill) const { return m_blockPosition + size_t(fill - m_blockStart); }

    DataType m_type;
    Storage m_storage;
    std::vector<bool> m_null;
    WidthInts m_ints;
    PieceArray<double> m_floats;
    // A text is found by its offset: the 64 KiB slot it starts in and its place there. A block
    // of text covers one slot or, for a longer text, several in a row; a text never spans two
    // blocks, so its bytes are one run.
    PieceArray<quint32> m_offsets;
    WidthInts m_lengths;
    // A block of one slot is a pooled piece; a longer one (a long text) comes from the heap.
    struct BlockFree {
        bool pooled = true;
        void operator()(char* bytes) const
        {
            if (pooled) {
                giveRowPiece(bytes);
            } else {
                delete[] bytes;
            }
        }
    };
    using BlockBytes = std::unique_ptr<char[], BlockFree>;
    static BlockBytes newBlock(size_t size, bool first);
    struct TextBlock {
        BlockBytes bytes;
        size_t size = 0;
        size_t used = 0;   // kept up to date once the block is left
    };
    std::vector<TextBlock> m_textBlocks;
    std::vector<char*> m_textSlots;
    char* m_blockStart = nullptr;   // the current block
    size_t m_blockPosition = 0;     // its offset
    char* m_fill = nullptr;         // where the next text byte goes
    char* m_fillEnd = nullptr;      // the end of the current block
    char* m_cellStart = nullptr;    // the start of the text being appended
    size_t m_textBytes = 0;         // bytes of finished texts
    std::vector<QByteArray> m_bytes;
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
