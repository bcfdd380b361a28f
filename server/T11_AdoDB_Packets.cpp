// Unit T11_AdoDB, the providers' data packets: the fields of a provider's
// result and the rows, streamed from the statement into the packet text.

#include "T11_AdoDB_ProviderColumns.h"
#include "T11_AdoDB_Providers.h"
#include "RpcAllocator.h"

#include "Errors.h"
#include "SchemaCatalogue.h"
#include "SqliteConnection.h"
#include "SqliteStatement.h"
#include "SqlGuard.h"

#include <QRegularExpression>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace T11_AdoDB_PacketsImpl {

ProviderColumns::TableInfo fromCatalogue(const TableDef& def)
{
    ProviderColumns::TableInfo t;
    t.name = def.name;
    t.key = def.primaryKey;
    for (const ColumnDef& c : def.columns) {
        ProviderColumns::ColumnInfo ci;
        ci.name = c.name;
        dataset::dataTypeFromName(dataPacketType(c.type), &ci.type);
        ci.size = c.type == FieldType::VarChar ? c.size : 0;
        ci.key = def.isKey(c.name);
        ci.notNull = c.notNull || ci.key;
        ci.hasDefault = c.defaultValue.isValid();
        t.columns.append(ci);
    }
    t.index();
    return t;
}

// The catalogue's tables as providers see them, by lower-case name.
const QHash<QString, ProviderColumns::TableInfo>& catalogueTables()
{
    static const QHash<QString, ProviderColumns::TableInfo> tables = [] {
        QHash<QString, ProviderColumns::TableInfo> t;
        for (const TableDef& def : SchemaCatalogue::instance().tables())
            t.insert(def.name.toLower(), fromCatalogue(def));
        return t;
    }();
    return tables;
}

std::optional<ProviderColumns::TableInfo> fromDatabase(SqliteConnection& db, const QString& name)
{
    const QVariant stored = db.scalar(
        QStringLiteral("SELECT name FROM sqlite_schema WHERE type IN ('table', 'view') AND name = ? COLLATE NOCASE"),
        {name});
    if (!stored.isValid())
        return std::nullopt;
    ProviderColumns::TableInfo t;
    t.name = stored.toString();
    const SqlResult info = db.query(
        QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?) ORDER BY cid"), {t.name});
    QList<QPair<int, QString>> key;
    for (const QVariantList& row : info.rows) {
        ProviderColumns::ColumnInfo ci;
        if (const auto typed = ProviderColumns::TypeFromDeclaration(row[1].toString()))
            ci = *typed;
        else
            ci.type = DataType::String;  // untyped column: read as text
        ci.name = row[0].toString();
        ci.notNull = row[2].toInt() != 0;
        ci.hasDefault = row[3].isValid();
        const int pk = row[4].toInt();
        if (pk > 0) {
            ci.key = true;
            key.append({pk, ci.name});
        }
        t.columns.append(ci);
    }
    std::sort(key.begin(), key.end());
    for (const auto& k : key)
        t.key.append(k.second);
    t.index();
    return t;
}

// How a typed column's values are read from the statement.
enum class Kind { Integer, Boolean, Currency, Float, Text, Blob };

Kind kindOf(DataType t)
{
    switch (t) {
    case DataType::SmallInt:
    case DataType::Integer:
    case DataType::LargeInt: return Kind::Integer;
    case DataType::Boolean: return Kind::Boolean;
    case DataType::Currency: return Kind::Currency;
    case DataType::Float: return Kind::Float;
    case DataType::String:
    case DataType::Memo: return Kind::Text;
    case DataType::Blob: return Kind::Blob;
    }
    return Kind::Text;
}

// A text cell's UTF-8 bytes (a text read from a row comes with its terminating
// zero already, so SQLite copies nothing to give it).
QByteArrayView utf8Of(sqlite3_value* v)
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
    const int length = sqlite3_value_bytes(v);
    return length > 0 && p ? QByteArrayView(p, length) : QByteArrayView("", 0);
}

// A cell is read through its value object (see readBatchRow below).
void addColumn(PacketWriter& w, sqlite3_stmt* s, int i, Kind kind, SqliteStatement& st)
{
    sqlite3_value* v = sqlite3_column_value(s, i);
    const int storage = sqlite3_value_type(v);
    if (storage == SQLITE_NULL) {
        w.addNull();
        return;
    }
    switch (kind) {
    case Kind::Integer:
    case Kind::Boolean:
        if (storage == SQLITE_INTEGER) {
            w.addInteger(sqlite3_value_int64(v));
            return;
        }
        break;
    case Kind::Currency:
        if (storage == SQLITE_FLOAT) {
            w.addCurrency(Currency::fromDouble(sqlite3_value_double(v)));
            return;
        }
        if (storage == SQLITE_INTEGER) {
            w.addInteger(sqlite3_value_int64(v));
            return;
        }
        break;
    case Kind::Float:
        if (storage == SQLITE_FLOAT || storage == SQLITE_INTEGER) {
            w.addFloat(sqlite3_value_double(v));
            return;
        }
        break;
    case Kind::Text:
        if (storage != SQLITE_BLOB) {
            w.addUtf8(utf8Of(v));
            return;
        }
        break;
    case Kind::Blob:
        if (storage == SQLITE_BLOB) {
            const auto* p = static_cast<const char*>(sqlite3_value_blob(v));
            w.addBlob(QByteArrayView(p, sqlite3_value_bytes(v)));
            return;
        }
        break;
    }
    // A value of another storage class than its column's: converted (or refused).
    w.addValue(st.value(i));
}

// What the rows of one result hold so far may not pass what one reply can
// carry: past it the fetch stops, before the rest is held in memory.
// Nor what all calls hold together: a list that has grown large takes its
// share of the calls' memory as it grows (twice its text: the text and its
// way out to the client), and stops with a clear error when the others hold
// the rest.
class ResultBudget {
public:
    void check(qint64 bytes)
    {
        if (bytes > Tx11ProviderItem::MaxResultBytes)
            throw EDatabaseError(QStringLiteral("The list holds more than the server sends in one reply (%1 MiB): "
                                                "narrow it (a Where condition) and open it again.")
                                     .arg(Tx11ProviderItem::MaxResultBytes / (1024 * 1024)));
        if (bytes < m_next)
            return;
        const qint64 share = 2 * bytes + ShareStep;
        if (!RpcMemoryBudget::growCurrent(share))
            throw EDatabaseError(RpcMemoryBudget::instance().shortText(share));
        m_next = bytes + ShareStep / 2;
    }
    // Rows read as values (an expression's column is typed from them): their
    // texts and blobs and a few bytes for every other value.
    void addRow(sqlite3_stmt* s, int columns)
    {
        for (int i = 0; i < columns; ++i) {
            const int type = sqlite3_column_type(s, i);  // before anything converts the value
            m_bytes += 8;
            if (type == SQLITE_TEXT || type == SQLITE_BLOB)
                m_bytes += sqlite3_column_bytes(s, i);
        }
        check(m_bytes);
    }

private:
    // The share is taken a few MiB ahead, so that a list asks the budget once
    // in a while only.
    static constexpr qint64 ShareStep = 4 * 1024 * 1024;
    qint64 m_bytes = 0;
    qint64 m_next = RpcMemoryBudget::LargeBytes;
};

// The rest of a large result: this thread steps the statement and copies each
// batch of rows as SQLite gives them (what addColumn would read of each value);
// helper threads write the batches' rows, which go into the packet in their
// order. The text is the one addColumn would have written row by row, and the
// first error in row order is the one reported.
constexpr int RowsBeforeHelpers = 4096;
// A packet made whole goes out in pieces from this size on.
constexpr qsizetype PacketInPiecesFrom = 4 * 1024 * 1024;
constexpr int RowsPerBatch = 2048;

// The values of a batch as read, before they are written.
struct BatchValues {
    std::vector<quint8> how;        // per cell: a Held value
    std::vector<qint64> numbers;    // per cell: the integer, the double's bits, or the bytes' offset
    std::vector<int> lengths;       // per cell: the bytes' length
    std::vector<char> bytes;        // text and blob values

    // The room they take (kept for the next batch: see BatchRoomsKept).
    qint64 room() const
    {
        return qint64(how.capacity()) + qint64(numbers.capacity()) * 8 + qint64(lengths.capacity()) * 4
             + qint64(bytes.capacity());
    }
    // The per-cell arrays keep their length (a batch writes each cell of its
    // rows before anything reads it): sizing them again for the next batch
    // would fill them with zeros first, some 700 KB a batch.
    void clear() { bytes.clear(); }
};

struct RawBatch : BatchValues {
    int rows = 0;
    std::vector<QVariant> others;   // values of another storage class than their column's, in order
    QByteArray text;                // the rows written
    QString error;                  // why they could not be
    qint64 heldBytes = 0;           // what the call's budget counts of it while it is not sent
    bool done = false;
};

enum Held : quint8 { HeldNull, HeldInteger, HeldDouble, HeldCurrencyDouble, HeldText, HeldBlob, HeldOther };

// Each cell is read through its value object: one call into the statement
// for the cell, then reads of the value itself, where sqlite3_column_type and
// sqlite3_column_int64/_text/_bytes each go through the statement's checks
// again (two or three calls a cell). The connection is opened without SQLite's
// own mutexes (each is used by one thread at a time), so the value's reads are
// as safe as the statement's. The per-cell arrays are sized for the whole
// batch before its first row (see writeWithHelpers) and written in place.
void readBatchRow(RawBatch& b, sqlite3_stmt* s, SqliteStatement& st, const std::vector<Kind>& kinds)
{
    const size_t n = kinds.size();
    const size_t at = size_t(b.rows) * n;
    quint8* how = b.how.data() + at;
    qint64* numbers = b.numbers.data() + at;
    int* lengths = b.lengths.data() + at;
    for (size_t i = 0; i < n; ++i) {
        sqlite3_value* v = sqlite3_column_value(s, int(i));
        const int storage = sqlite3_value_type(v);
        Held held = HeldOther;
        qint64 number = 0;
        int length = 0;
        if (storage == SQLITE_NULL) {
            held = HeldNull;
        } else {
            switch (kinds[i]) {
            case Kind::Integer:
            case Kind::Boolean:
                if (storage == SQLITE_INTEGER) {
                    held = HeldInteger;
                    number = sqlite3_value_int64(v);
                }
                break;
            case Kind::Currency:
                if (storage == SQLITE_FLOAT) {
                    held = HeldCurrencyDouble;
                    const double d = sqlite3_value_double(v);
                    memcpy(&number, &d, sizeof d);
                } else if (storage == SQLITE_INTEGER) {
                    held = HeldInteger;
                    number = sqlite3_value_int64(v);
                }
                break;
            case Kind::Float:
                if (storage == SQLITE_FLOAT || storage == SQLITE_INTEGER) {
                    held = HeldDouble;
                    const double d = sqlite3_value_double(v);
                    memcpy(&number, &d, sizeof d);
                }
                break;
            case Kind::Text:
            case Kind::Blob: {
                const bool text = kinds[i] == Kind::Text;
                if (text ? storage != SQLITE_BLOB : storage == SQLITE_BLOB) {
                    held = text ? HeldText : HeldBlob;
                    QByteArrayView bytes;
                    if (text) {
                        bytes = utf8Of(v);
                    } else {
                        const auto* data = static_cast<const char*>(sqlite3_value_blob(v));
                        bytes = QByteArrayView(data, sqlite3_value_bytes(v));
                    }
                    length = int(bytes.size());
                    number = qint64(b.bytes.size());
                    if (length > 0)
                        b.bytes.insert(b.bytes.end(), bytes.data(), bytes.data() + length);
                }
                break;
            }
            }
            if (held == HeldOther)
                b.others.push_back(st.value(int(i)));
        }
        how[i] = held;
        numbers[i] = number;
        lengths[i] = length;
    }
    ++b.rows;
}

void writeBatch(RawBatch& b, const QList<FieldDef>& fields, qsizetype sizeHint, QByteArray room)
{
    try {
        PacketWriter w(fields, PacketWriter::RowsOnly(), std::move(room), sizeHint);
        const int n = int(fields.size());
        size_t cell = 0, other = 0;
        for (int r = 0; r < b.rows; ++r) {
            w.beginRow();
            for (int i = 0; i < n; ++i, ++cell) {
                const qint64 number = b.numbers[cell];
                double d = 0;
                switch (b.how[cell]) {
                case HeldNull: w.addNull(); break;
                case HeldInteger: w.addInteger(number); break;
                case HeldDouble:
                    memcpy(&d, &number, sizeof d);
                    w.addFloat(d);
                    break;
                case HeldCurrencyDouble:
                    memcpy(&d, &number, sizeof d);
                    w.addCurrency(Currency::fromDouble(d));
                    break;
                case HeldText: w.addUtf8(QByteArrayView(b.bytes.data() + number, b.lengths[cell])); break;
                case HeldBlob: w.addBlob(QByteArrayView(b.bytes.data() + number, b.lengths[cell])); break;
                default: w.addValue(b.others[other++]); break;
                }
            }
            w.endRow();
        }
        b.text = w.finish();
    } catch (const Exception& e) {
        b.error = e.message();
    }
    // What the batch held is not needed any more (its room may serve the
    // next batch: whoever wrote it hands it on).
    b.clear();
    b.others = {};
}

// How many batches may be read ahead of the one next in the packet: the
// memory of a large result stays that of a few batches while it is sent in
// pieces.
constexpr size_t BatchesAhead = 8;
// The room of a batch written serves the next batch read: a list of a hundred
// thousand rows would otherwise take and free some 50 MB of it a megabyte at
// a time, and the server's allocator hands each megabyte freed back to the
// system at once (RpcTuneAllocatorForServer), to be faulted in afresh by the
// next batch. Reading and writing go at one pace, so a couple of rooms spare
// are enough; the call's share counts them, and they go when the list is done.
constexpr size_t BatchRoomsKept = 2;
// The same for the texts written: a piece's buffer, once the socket has let go
// of it, takes a later batch's text (a fresh buffer each time was faulted in
// page by page, and given back when freed). Kept while the socket still holds
// them: as many as may be read ahead, and two more.
constexpr size_t BatchTextsKept = BatchesAhead + 2;

// What the batches of one list leave for the next ones: the rooms of batches
// written and the buffers of texts handed on, under a lock of their own; the
// call's share counts them (room()).
class BatchShelf {
public:
    // A written batch's room kept for the next, or freed.
    void keepRoom(RawBatch& b)
    {
        BatchValues& values = b;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_rooms.size() < BatchRoomsKept) {
                m_room += values.room();
                m_rooms.push_back(std::move(values));
            }
        }
        values = BatchValues();
    }
    // A kept room for a batch about to be read (none: it starts empty).
    void takeRoom(RawBatch& b)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_rooms.empty()) {
            m_room -= m_rooms.back().room();
            static_cast<BatchValues&>(b) = std::move(m_rooms.back());
            m_rooms.pop_back();
        }
    }
    // A text handed on (shared with whoever sends it, or written into the packet).
    void keepText(const QByteArray& text)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_texts.size() < BatchTextsKept && text.capacity() > 0) {
            m_room += text.capacity();
            m_texts.push_back(text);
        }
    }
    // A kept text's buffer nobody else holds any more, or an empty one.
    QByteArray takeText()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_texts.begin(); it != m_texts.end(); ++it) {
            if (it->isDetached()) {
                // What the other holder read of it happened before it let go.
                std::atomic_thread_fence(std::memory_order_acquire);
                QByteArray text = std::move(*it);
                m_texts.erase(it);
                m_room -= text.capacity();
                return text;
            }
        }
        return QByteArray();
    }
    qint64 room() const { return m_room.load(std::memory_order_relaxed); }

private:
    std::mutex m_mutex;
    std::vector<BatchValues> m_rooms;
    std::vector<QByteArray> m_texts;
    std::atomic<qint64> m_room{0};
};

// With pieces, each batch goes out as soon as it and those before it are
// written. The errors are those of writing the whole: an error of the
// statement's stepping wins, else the first batch's error in row order.
// The budget counts what the call holds: with pieces, the batches not sent
// yet; without, the whole result.
void writeWithHelpers(PacketWriter& w, SqliteStatement& st, const QList<FieldDef>& fields, const std::vector<Kind>& kinds,
                      const Tx11ProviderItem::Pieces* pieces, ResultBudget& budget)
{
    sqlite3_stmt* s = st.handle();
    const int helpers = std::min(2, int(std::thread::hardware_concurrency()) - 1);
    std::deque<std::unique_ptr<RawBatch>> pending;  // in row order, not yet in the packet
    std::mutex mutex;
    std::condition_variable wake, written;
    std::deque<RawBatch*> queue;
    bool closed = false;
    std::vector<std::thread> threads;
    BatchShelf shelf;
    auto work = [&] {
        for (;;) {
            RawBatch* b = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [&] { return closed || !queue.empty(); });
                if (queue.empty())
                    return;
                b = queue.front();
                queue.pop_front();
            }
            writeBatch(*b, fields, qsizetype(b->rows) * 320, shelf.takeText());
            shelf.keepRoom(*b);
            {
                std::lock_guard<std::mutex> lock(mutex);
                b->done = true;
            }
            written.notify_all();
        }
    };
    // The helpers finish the batches queued and end; waited for however this
    // function is left (at the end, or by an error while stepping).
    auto stopHelpers = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            closed = true;
        }
        wake.notify_all();
        for (std::thread& t : threads)
            t.join();
        threads.clear();
    };
    struct Join {
        decltype(stopHelpers)& stop;
        ~Join() { stop(); }
    } join{stopHelpers};
    for (int h = 0; h < helpers; ++h)
        threads.emplace_back(work);
    qint64 held = w.size();  // the rows written already, then the batches read

    QString batchError;
    bool rowsBefore = w.rowCount() > 0;
    // The batches written, from the first on, into the packet (and out).
    auto deliver = [&](bool wait) {
        while (!pending.empty() && batchError.isNull()) {
            RawBatch& b = *pending.front();
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (!b.done) {
                    if (!wait)
                        return;
                    written.wait(lock, [&] { return b.done; });
                }
            }
            if (!b.error.isNull()) {
                batchError = b.error;
                return;
            }
            const qint64 batchBytes = b.heldBytes;
            if (pieces) {
                // The batch's text goes out as it stands rather than through
                // the writer, which would copy it in and out again; the comma
                // between it and the rows before is the piece's lead.
                QByteArray text = std::move(b.text);
                pending.pop_front();
                shelf.keepText(text);
                (*pieces)(rowsBefore ? QByteArrayView(",") : QByteArrayView(), std::move(text));
                rowsBefore = true;
                held -= batchBytes;
            } else {
                w.addRowsText(b.text, b.rows);
                shelf.keepText(std::exchange(b.text, QByteArray()));
                pending.pop_front();
            }
        }
    };
    bool hasRow = true;
    // The texts of a batch take about what the last batch's took: room for that
    // at once, rather than growing (and moving) its bytes step by step.
    size_t lastBytes = 0;
    while (hasRow) {
        auto b = std::make_unique<RawBatch>();
        shelf.takeRoom(*b);
        const size_t cells = size_t(RowsPerBatch) * kinds.size();
        // Sized once (a room taken again has the size already): growing them row by row
        // cost a call to fill each row's few cells. Only the batch's rows are read.
        b->how.resize(cells);
        b->numbers.resize(cells);
        b->lengths.resize(cells);
        b->bytes.reserve(lastBytes + lastBytes / 16);
        for (; hasRow && b->rows < RowsPerBatch; hasRow = st.next()) {
            readBatchRow(*b, s, st, kinds);
            budget.check(held + shelf.room() + qint64(b->bytes.size())
                         + 8 * qint64(b->rows) * qint64(kinds.size()));
        }
        const size_t used = size_t(b->rows) * kinds.size();
        lastBytes = b->bytes.size();
        b->heldBytes = qint64(b->bytes.size()) + 8 * qint64(used);
        held += b->heldBytes;
        RawBatch* raw = b.get();
        pending.push_back(std::move(b));
        if (threads.empty()) {
            writeBatch(*raw, fields, qsizetype(raw->rows) * 320, shelf.takeText());
            shelf.keepRoom(*raw);
            std::lock_guard<std::mutex> lock(mutex);
            raw->done = true;
        } else {
            {
                std::lock_guard<std::mutex> lock(mutex);
                queue.push_back(raw);
            }
            wake.notify_one();
        }
        deliver(pieces && pending.size() > BatchesAhead);
    }
    stopHelpers();
    deliver(true);
    if (!batchError.isNull())
        throw EDatabaseError(batchError);
}

// The type of an expression from the values it took.
void typeFromValues(FieldDef& def, const QList<QVariantList>& rows, int column)
{
    bool anyInt = false, anyReal = false, anyText = false, anyBlob = false, wide = false;
    int longest = 0;
    for (const QVariantList& row : rows) {
        const QVariant& v = row[column];
        if (!v.isValid() || v.isNull())
            continue;
        switch (v.metaType().id()) {
        case QMetaType::LongLong: {
            anyInt = true;
            const qlonglong n = v.toLongLong();
            wide = wide || n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max();
            break;
        }
        case QMetaType::Double: anyReal = true; break;
        case QMetaType::QByteArray: anyBlob = true; break;
        default:
            anyText = true;
            longest = std::max(longest, int(v.toString().size()));
            break;
        }
    }
    def.size = 0;
    if (anyBlob)
        def.type = DataType::Blob;
    else if (anyText) {
        def.type = DataType::String;
        def.size = std::max(longest, 1);
    } else if (anyReal)
        def.type = DataType::Float;
    else if (anyInt)
        def.type = wide ? DataType::LargeInt : DataType::Integer;
    else
        def.type = DataType::String;
}

// What a provider's text gives, learnt once for each statement its connection keeps.
struct Described {
    QString table;            // the target table as the database names it ("" when none)
    QList<FieldDef> fields;
    std::vector<Kind> kinds;  // how each column's values are read
    std::vector<bool> typed;  // false: an expression, typed from its values
    bool allTyped = true;
    bool hidColumns = false;  // the guard gave a protected column of it as NULL
    qint64 stamp = 0;         // schemaStamp() of the schema it was prepared against
};

std::shared_ptr<const Described> describe(SqliteConnection& db, SqliteStatement& st, const QString& text, bool catalogue,
                                          bool hidColumns, qint64 stamp);

// The schema versions of the connection's main and temporary databases in one
// number: a change of either schema changes it.
qint64 schemaStamp(SqliteConnection& db)
{
    auto version = [&db](const QString& sql) {
        SqliteConnection::Kept k = db.takeKept(sql);
        if (!k.statement)
            k.statement = std::make_unique<SqliteStatement>(db, sql);
        const qint64 v = k.statement->next() ? sqlite3_column_int64(k.statement->handle(), 0) : -1;
        db.keep(sql, std::move(k));
        return v;
    };
    return (version(QStringLiteral("PRAGMA main.schema_version")) << 32) ^ version(QStringLiteral("PRAGMA temp.schema_version"));
}

} // namespace T11_AdoDB_PacketsImpl

namespace ProviderColumns {

void TableInfo::index()
{
    m_byName.clear();
    for (qsizetype i = columns.size() - 1; i >= 0; --i)  // the first of a name wins
        m_byName.insert(columns[i].name.toLower(), i);
}

const ColumnInfo* TableInfo::column(const QString& name) const
{
    if (!m_byName.isEmpty()) {
        const auto it = m_byName.constFind(name.toLower());
        return it == m_byName.cend() ? nullptr : &columns[*it];
    }
    for (const ColumnInfo& c : columns)
        if (c.name.compare(name, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

std::optional<ColumnInfo> TypeFromDeclaration(const QString& declared)
{
    static const QRegularExpression form(QStringLiteral("^\\s*([A-Za-z][A-Za-z0-9_ ]*?)\\s*(?:\\(\\s*(\\d+)\\s*(?:,\\s*\\d+\\s*)?\\))?\\s*$"));
    const QRegularExpressionMatch m = form.match(declared);
    if (!m.hasMatch())
        return std::nullopt;
    const QString base = m.captured(1).toUpper();
    const int size = m.captured(2).toInt();
    ColumnInfo c;
    auto is = [&base](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (base == QLatin1String(n))
                return true;
        return false;
    };
    if (is({"BIGINT", "INT8", "LONGLONG", "UNSIGNED BIG INT"}))
        c.type = DataType::LargeInt;
    else if (is({"SMALLINT", "TINYINT", "INT2", "BYTE", "SHORT"}))
        c.type = DataType::SmallInt;
    else if (is({"BIT", "BOOL", "BOOLEAN", "YESNO", "LOGICAL"}))
        c.type = DataType::Boolean;
    else if (is({"MONEY", "SMALLMONEY", "CURRENCY", "DECIMAL", "NUMERIC"}))
        c.type = DataType::Currency;
    else if (is({"REAL", "FLOAT", "DOUBLE", "DOUBLE PRECISION", "SINGLE"}))
        c.type = DataType::Float;
    else if (base.contains(QLatin1String("INT")) || base == QLatin1String("LONG") || base == QLatin1String("COUNTER")
             || base == QLatin1String("AUTOINCREMENT"))
        c.type = DataType::Integer;
    else if (is({"BLOB", "BINARY", "VARBINARY", "IMAGE", "LONGBINARY", "OLEOBJECT"}))
        c.type = DataType::Blob;
    else if (is({"MEMO", "CLOB", "NTEXT", "LONGTEXT", "LONGCHAR"}) || (base == QLatin1String("TEXT") && size == 0))
        c.type = DataType::Memo;
    else if (base.contains(QLatin1String("CHAR")) || base == QLatin1String("TEXT") || base == QLatin1String("STRING")) {
        c.type = size > 0 ? DataType::String : DataType::Memo;
        c.size = size;
    } else
        return std::nullopt;
    return c;
}

const TableInfo* Describer::table(const QString& name)
{
    const QString key = name.toLower();
    auto it = m_tables.find(key);
    if (it == m_tables.end()) {
        std::optional<TableInfo> info;
        if (m_catalogue) {
            const auto& known = T11_AdoDB_PacketsImpl::catalogueTables();
            const auto at = known.constFind(key);
            if (at != known.cend())
                info = *at;
            else if (const TableDef* def = SchemaCatalogue::instance().table(name))  // a bracketed name
                info = T11_AdoDB_PacketsImpl::fromCatalogue(*def);
        }
        if (!info)
            info = T11_AdoDB_PacketsImpl::fromDatabase(m_db, name);
        it = m_tables.insert(key, info);
    }
    return it->has_value() ? &**it : nullptr;
}

QList<ResultColumn> Describe(SqliteStatement& meta, Describer& describer, const TableInfo* target)
{
    const QList<SqlColumn> columns = meta.columns();
    QStringList names;
    for (const SqlColumn& c : columns)
        names << c.name;
    const QStringList unique = dataset::uniqueFieldNames(names);
    QList<ResultColumn> result;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        const SqlColumn& c = columns[i];
        ResultColumn rc;
        rc.def.name = names[i];
        rc.fieldName = unique[i];
        const TableInfo* table = c.originTable.isEmpty() ? nullptr : describer.table(c.originTable);
        const ColumnInfo* info = table ? table->column(c.originColumn) : nullptr;
        if (info) {
            rc.typed = true;
            rc.def.type = info->type;
            rc.def.size = info->size;
            rc.def.origin = table->name + u'.' + info->name;
            if (target && table->name.compare(target->name, Qt::CaseInsensitive) == 0) {
                rc.resolvable = true;
                rc.column = info->name;
                rc.def.key = info->key;
                rc.def.required = info->notNull && !info->hasDefault;
            }
        } else {
            if (const auto typed = TypeFromDeclaration(c.declaredType)) {
                rc.typed = true;
                rc.def.type = typed->type;
                rc.def.size = typed->size;
            }
            if (!c.originTable.isEmpty())
                rc.def.origin = c.originTable + u'.' + c.originColumn;
            else
                rc.def.readOnly = true;  // an expression can never be written
        }
        result.append(rc);
    }
    return result;
}

} // namespace ProviderColumns

QByteArray Tx11ProviderItem::GetRecords(const Params& params)
{
    return fetchPacket(params, nullptr);
}

QByteArray Tx11ProviderItem::GetRecords(const Params& params, const Pieces& pieces)
{
    return fetchPacket(params, &pieces);
}

QByteArray Tx11ProviderItem::fetchPacket(const Params& params, const Pieces* pieces)
{
    using namespace T11_AdoDB_PacketsImpl;
    // The data set stays open until closed: its parameter values hold until then.
    if (!m_active)
        beforeOpen();
    SqliteConnection& connection = db();
    const QString key = keptKey();
    SqliteConnection::Kept kept = connection.takeKept(key);
    auto described = std::static_pointer_cast<const Described>(kept.note);
    if (!described)
        kept.statement.reset();
    bool hasRow = false;
    bool keepable = true;
    // SQLite compiles a prepared statement again on its next step when the schema
    // changed. The first step (the only one that may compile) runs inside a guard
    // scope, so such a compilation is guarded like the first one. A kept statement
    // compiled again serves only when the schema is the one its description was made
    // against and the guard hid no column of it; otherwise the text is prepared anew.
    for (;;) {
        const bool fresh = !kept.statement;
        bool hidColumns = false;
        qint64 stamp = 0;
        if (fresh) {
            kept.statement = std::make_unique<SqliteStatement>(
                SqlGuard::prepareQuery(connection, m_commandText, Connection->Policy, &hidColumns));
            described.reset();
            stamp = schemaStamp(connection);
        } else {
            kept.statement->setTimeLimit(connection.clientTimeLimit());
        }
        SqliteStatement& st = *kept.statement;
        bindParams(st, &params, true);
        sqlite3_stmt* s = st.handle();
        const int compiled = sqlite3_stmt_status(s, SQLITE_STMTSTATUS_REPREPARE, 0);
        bool again = false;
        {
            // Nothing but the step under the guard (it would refuse the stamp's PRAGMA).
            SqlGuard::Scope scope(connection, Connection->Policy, SqlGuard::Scope::Mode::Read);
            try {
                hasRow = st.next();
            } catch (const SqliteError&) {
                if (!scope.refusal().isEmpty())
                    throw SqlRefused(scope.refusal());
                throw;
            }
            again = sqlite3_stmt_status(s, SQLITE_STMTSTATUS_REPREPARE, 0) != compiled;
            if (again && !scope.refusal().isEmpty())
                throw SqlRefused(scope.refusal());
            if (again)
                hidColumns = scope.hidColumns();
        }
        if (again && !fresh) {
            // Read inside the statement's own snapshot while it holds a row.
            if (!hasRow || !described || described->hidColumns || hidColumns || schemaStamp(connection) != described->stamp) {
                kept = SqliteConnection::Kept();
                continue;
            }
        } else if (again) {
            stamp = schemaStamp(connection);
            // Without a row the snapshot is gone: what the stamp says may be newer.
            keepable = hasRow;
        }
        if (!described)
            described = describe(connection, st, m_commandText, Connection->Catalogue, hidColumns, stamp);
        break;
    }
    m_active = true;
    kept.note = described;
    SqliteStatement& st = *kept.statement;
    sqlite3_stmt* s = st.handle();

    const int n = int(described->fields.size());
    // Room for the size of the last packet of this text and a little more (the
    // rows may have grown); a first packet grows its buffer as it goes.
    const qsizetype sizeHint = m_lastPacketText == m_commandText ? m_lastPacketSize + m_lastPacketSize / 16 : 0;
    QByteArray packet;
    qsizetype sent = 0;
    // What goes out, counted as it goes: the batches' rows with their lead, the packet's text without.
    const Pieces out = [&](QByteArrayView lead, QByteArray piece) {
        sent += lead.size() + piece.size();
        (*pieces)(lead, std::move(piece));
    };
    auto send = [&](QByteArray piece) { out({}, std::move(piece)); };
    ResultBudget budget;
    if (described->allTyped) {
        PacketWriter w(described->table, described->fields, pieces ? 0 : sizeHint);
        // A large result is written on helper threads while this one steps the statement.
        for (int row = 0; hasRow && row < RowsBeforeHelpers; ++row, hasRow = st.next()) {
            w.beginRow();
            for (int i = 0; i < n; ++i)
                addColumn(w, s, i, described->kinds[size_t(i)], st);
            w.endRow();
            budget.check(w.size());
        }
        // The first rows go out before the rest is read.
        if (hasRow && pieces)
            send(w.takeText());
        if (hasRow)
            writeWithHelpers(w, st, described->fields, described->kinds, pieces ? &out : nullptr, budget);
        packet = w.finish();
    } else {
        // An expression is typed from the values it took, so its rows are read first.
        QList<QVariantList> rows;
        for (; hasRow; hasRow = st.next()) {
            budget.addRow(s, n);
            rows.append(st.row());
        }
        QList<FieldDef> fields = described->fields;
        for (int i = 0; i < n; ++i)
            if (!described->typed[size_t(i)])
                typeFromValues(fields[i], rows, i);
        PacketWriter w(described->table, fields, sizeHint);
        for (const QVariantList& row : rows) {
            w.beginRow();
            for (const QVariant& v : row)
                w.addValue(v);
            w.endRow();
        }
        packet = w.finish();
    }
    // Only a statement read to its end goes back to the connection: one an
    // error left (a value the packet refused, a query stopped) is finalized
    // with `kept`, and the next call prepares the text anew.
    // A packet that went out in part goes out to its end the same way; a large
    // one made whole (expressions typed from their values) too; a small one is
    // the call's result as it stands, in one piece.
    if (pieces && (sent > 0 || packet.size() >= PacketInPiecesFrom))
        send(std::exchange(packet, QByteArray()));
    if (keepable)
        connection.keep(key, std::move(kept));
    m_lastPacketSize = pieces ? sent : packet.size();
    m_lastPacketText = m_commandText;
    return packet;
}

namespace T11_AdoDB_PacketsImpl {

std::shared_ptr<const Described> describe(SqliteConnection& db, SqliteStatement& st, const QString& text, bool catalogue,
                                          bool hidColumns, qint64 stamp)
{
    ProviderColumns::Describer describer(db, catalogue);
    const QString first = ProviderSql::FirstTable(text);
    const ProviderColumns::TableInfo* target = first.isEmpty() ? nullptr : describer.table(first);
    // The statement that runs knows its columns' names, origins and declared types. The
    // guard hides protected columns from it, their origins with them: only when it hid
    // one and a column has no origin is the text prepared again, unguarded, to tell such a
    // column from an expression (prepared only, never run).
    QList<ProviderColumns::ResultColumn> columns = ProviderColumns::Describe(st, describer, target);
    if (hidColumns && std::any_of(columns.cbegin(), columns.cend(),
                                  [](const ProviderColumns::ResultColumn& c) { return c.def.origin.isEmpty(); })) {
        SqliteStatement meta(db, text);
        columns = ProviderColumns::Describe(meta, describer, target);
    }
    auto d = std::make_shared<Described>();
    d->hidColumns = hidColumns;
    d->stamp = stamp;
    d->table = target ? target->name : QString();
    d->fields.reserve(columns.size());
    for (const auto& c : columns) {
        d->fields << c.def;
        d->kinds.push_back(kindOf(c.def.type));
        d->typed.push_back(c.typed);
        d->allTyped = d->allTyped && c.typed;
    }
    return d;
}

} // namespace T11_AdoDB_PacketsImpl
