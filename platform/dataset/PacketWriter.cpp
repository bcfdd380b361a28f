// Writing packets: a DataPacket's text, and PacketWriter, which writes one row by row.

#include "DataPacket.h"

#include "Errors.h"
#include "PacketJson.h"

#include <charconv>
#include <limits>

namespace packetwriter_impl {

using dataset::RowColumn;

// A currency value as the JSON string Currency::toString() gives ("-12.5"),
// without making a QString of it.
void writeCurrency(dataset::JsonWriter& w, qint64 raw)
{
    // Large enough for the longest result: two quotes, a sign, a point and at most 20 digits,
    // since a 64-bit magnitude has no more.
    char buf[32];
    char* p = buf;
    *p++ = '"';
    // Negated as an unsigned number, because the lowest qint64 has no positive counterpart and
    // negating it as signed would overflow.
    const quint64 magnitude = raw < 0 ? quint64(0) - quint64(raw) : quint64(raw);
    if (raw < 0) {
        *p++ = '-';
    }
    p = std::to_chars(p, buf + sizeof buf, magnitude / quint64(Currency::Scale)).ptr;
    quint64 fraction = magnitude % quint64(Currency::Scale);
    if (fraction != 0) {
        // The fraction is four decimal places with its trailing zeros dropped. With a Scale of
        // 10000, raw -125000 gives whole part 12 and fraction 5000; three zeros go, leaving 5 and
        // one digit, so the text is "-12.5".
        int digits = 4;
        while (fraction % 10 == 0) {
            fraction /= 10;
            --digits;
        }
        *p++ = '.';
        // Filled from the right so that leading zeros of the fraction survive. Raw 10500 leaves
        // fraction 5 with two digits: '5' goes into p[1], then '0' into p[0], giving "1.05".
        for (int i = digits - 1; i >= 0; --i) {
            p[i] = char('0' + fraction % 10);
            fraction /= 10;
        }
        p += digits;
    }
    *p++ = '"';
    w.raw(buf, p - buf);
}

// Writes one stored cell in the form its column type has in a packet. The null test comes first
// because a null cell has no value to read. Text that is not valid UTF-8 makes stringUtf8 throw,
// so one bad cell ends the whole write.
void writeCell(dataset::JsonWriter& w, const RowColumn& col, int row)
{
    if (col.isNull(row)) {
        w.null();
        return;
    }
    switch (col.type()) {
    case DataType::SmallInt:
    case DataType::Integer:
    case DataType::LargeInt: w.integer(col.intAt(row)); break;
    case DataType::Boolean: w.boolean(col.intAt(row) != 0); break;
    case DataType::Currency: writeCurrency(w, col.intAt(row)); break;
    case DataType::Float: w.real(col.floatAt(row)); break;
    case DataType::String:
    case DataType::Memo: w.stringUtf8(col.utf8At(row)); break;
    // JSON has no type for bytes, so a blob travels as a Base64 string.
    case DataType::Blob: w.stringUtf8(col.bytesAt(row).toBase64()); break;
    }
}

// The packet's members and each field's come in the order of their names, as
// QJsonDocument writes an object, so that the text is the one a parse and a
// compact write of it would give: a server sends it on as it stands and the
// reply is the same as for the parsed value.
void writeHeader(dataset::JsonWriter& w, const QList<FieldDef>& fields)
{
    w.raw("{\"fields\":[");
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const FieldDef& f = fields[i];
        if (i > 0) {
            w.raw(',');
        }
        w.raw("{\"key\":");
        w.boolean(f.key);
        w.raw(",\"name\":");
        w.string(f.name);
        w.raw(",\"origin\":");
        w.string(f.origin);
        w.raw(",\"readOnly\":");
        w.boolean(f.readOnly);
        w.raw(",\"required\":");
        w.boolean(f.required);
        w.raw(",\"size\":");
        w.integer(f.size);
        w.raw(",\"type\":");
        w.string(dataset::dataTypeName(f.type));
        w.raw('}');
    }
    // Leaves the rows array and the outer object open: rows are appended directly after this, and
    // writeTrailer closes both.
    w.raw("],\"rows\":[");
}

void writeTrailer(dataset::JsonWriter& w, const QString& table)
{
    w.raw("],\"table\":");
    w.string(table);
    w.raw('}');
}

} // namespace packetwriter_impl

QByteArray DataPacket::toJson() const
{
    using namespace packetwriter_impl;
    QByteArray out;
    dataset::JsonWriter w(&out);
    writeHeader(w, m_fields);
    const int n = int(m_fields.size());
    for (int r = 0; r < m_rows.rowCount(); ++r) {
        w.raw(r == 0 ? "[" : ",[");
        for (int c = 0; c < n; ++c) {
            if (c > 0) {
                w.raw(',');
            }
            writeCell(w, m_rows.column(c), r);
        }
        w.raw(']');
    }
    writeTrailer(w, m_table);
    // While the writer works the buffer is longer than its text, and the writer's own end comes
    // only after the return value is formed, so the cut has to be made here.
    w.finish();
    return out;
}

// --- PacketWriter ---

PacketWriter::PacketWriter(const QString& table, const QList<FieldDef>& fields, qsizetype sizeHint)
    : m_table(table)
    , m_fields(fields)
    , m_w(&m_out, sizeHint)
{
    packetwriter_impl::writeHeader(m_w, fields);
}

// Without header and trailer the text is only the row arrays with commas between them, such as
// [1,"a"],[2,"b"]. That is the form addRowsText takes, so rows written apart can be joined into
// one packet.
PacketWriter::PacketWriter(const QList<FieldDef>& fields, RowsOnly, qsizetype sizeHint)
    : m_fields(fields)
    , m_w(&m_out, sizeHint)
    , m_rowsOnly(true)
{
}

namespace packetwriter_impl {
// An empty buffer with the room the given one had (when nobody else holds it).
QByteArray emptied(QByteArray room)
{
    room.resize(0);   // keeps the allocation
    return room;
}
} // namespace packetwriter_impl

// Reuses a caller's buffer. m_keepRoom makes finish() keep the spare allocation, so the returned
// array can be passed in again as room for the next piece. Moving the array in matters: another
// holder would force a new allocation.
PacketWriter::PacketWriter(const QList<FieldDef>& fields, RowsOnly, QByteArray room, qsizetype sizeHint)
    : m_fields(fields)
    , m_out(packetwriter_impl::emptied(std::move(room)))
    , m_w(&m_out, sizeHint)
    , m_rowsOnly(true)
    , m_keepRoom(true)
{
}

// Copies rows already in JSON form without parsing them. The caller must pass the true number of
// row arrays in the text, separated by commas and with none at either end, because count only
// feeds m_rowCount. A piece with count zero or less adds nothing, not even a comma.
void PacketWriter::addRowsText(QByteArrayView rows, int count)
{
    if (m_finished || m_column >= 0) {
        throw EDatabaseError(QStringLiteral("PacketWriter: rows added out of order."));
    }
    if (count <= 0) {
        return;
    }
    if (m_rowCount > 0) {
        m_w.raw(',');
    }
    m_w.raw(rows.data(), rows.size());
    m_rowCount += count;
}

// Opens a row. m_column is negative between rows; inside one it is the number of values written so
// far, which is also the index of the next field.
void PacketWriter::beginRow()
{
    if (m_finished || m_column >= 0) {
        throw EDatabaseError(QStringLiteral("PacketWriter: beginRow out of order."));
    }
    m_w.raw(m_rowCount == 0 ? "[" : ",[");
    m_column = 0;
}

// Gives the type of the field due next without moving on. The add methods call it before
// separator(), so they can still throw or hand the value to addValue with nothing written.
DataType PacketWriter::nextType(const char* what)
{
    if (m_column < 0 || m_column >= m_fields.size()) {
        throw EDatabaseError(QStringLiteral("PacketWriter: %1 outside a row or past its last field.")
                                 .arg(QString::fromLatin1(what)));
    }
    return m_fields[m_column].type;
}

// Must run exactly once for each value, after its checks and just before its text. Afterwards
// m_column already points past the value being written.
void PacketWriter::separator()
{
    if (m_column > 0) {
        m_w.raw(',');
    }
    ++m_column;
}

void PacketWriter::addNull()
{
    nextType("a value");
    separator();
    m_w.raw("null");
}

// Integer and Float fields take the number as it is, Boolean takes nonzero as true, and Currency
// goes through Currency::fromUnits. Other types go to addValue, which converts and then calls the
// add method of the field's own type, so the two cannot call each other endlessly.
void PacketWriter::addInteger(qint64 value)
{
    const DataType t = nextType("a value");
    if (!dataset::isIntegerType(t) && t != DataType::Float && t != DataType::Boolean && t != DataType::Currency) {
        addValue(QVariant(qlonglong(value)));
        return;
    }
    if (t == DataType::Boolean) {
        addBoolean(value != 0);
        return;
    }
    if (t == DataType::Currency) {
        addCurrency(Currency::fromUnits(value));
        return;
    }
    // For SmallInt, 32767 passes and 32768 throws. The test stands before separator(), so a
    // refused number leaves the row as it was. LargeInt needs no test, as it holds every qint64.
    if ((t == DataType::SmallInt && (value < -32768 || value > 32767))
        || (t == DataType::Integer && (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()))) {
        throw EDatabaseError(QStringLiteral("%1 is out of the range of field '%2'.").arg(value).arg(m_fields[m_column].name));
    }
    separator();
    m_w.integer(value);
}

void PacketWriter::addBoolean(bool value)
{
    if (nextType("a value") != DataType::Boolean) {
        addValue(QVariant(value));
        return;
    }
    separator();
    m_w.raw(value ? "true" : "false");
}

void PacketWriter::addCurrency(Currency value)
{
    if (nextType("a value") != DataType::Currency) {
        addValue(QVariant::fromValue(value));
        return;
    }
    separator();
    packetwriter_impl::writeCurrency(m_w, value.raw());
}

void PacketWriter::addFloat(double value)
{
    if (nextType("a value") != DataType::Float) {
        addValue(QVariant(value));
        return;
    }
    separator();
    m_w.real(value);
}

void PacketWriter::addString(QStringView value) { addUtf8(value.toUtf8()); }

void PacketWriter::addUtf8(QByteArrayView value)
{
    if (!dataset::isTextType(nextType("a value"))) {
        addValue(QVariant(QString::fromUtf8(value)));
        return;
    }
    separator();
    // The checked form is used so that the error can name the field. separator() has already
    // counted the value, hence m_column - 1: a failure in the first field finds m_column at 1.
    if (!m_w.stringUtf8Checked(value)) {
        throw EDatabaseError(QStringLiteral("The data packet could not be made: field '%1' holds text that is not valid UTF-8.")
                                 .arg(m_fields[m_column - 1].name));
    }
}

void PacketWriter::addBlob(QByteArrayView value)
{
    if (nextType("a value") != DataType::Blob) {
        addValue(QVariant(value.toByteArray()));
        return;
    }
    separator();
    m_w.stringUtf8(value.toByteArray().toBase64());
}

// Converts any value to the type of the next field and passes it to the matching add method, which
// writes it. A value that converts to an invalid QVariant becomes null.
void PacketWriter::addValue(const QVariant& value)
{
    const DataType t = nextType("a value");
    QVariant v;
    try {
        v = dataset::convertValue(value, t, m_fields[m_column].name);
    } catch (const Exception& e) {
        // Conversion errors are thrown again as EDatabaseError with the same message, so callers
        // have one type to catch.
        throw EDatabaseError(e.message());
    }
    if (!v.isValid()) {
        addNull();
        return;
    }
    switch (t) {
    case DataType::SmallInt:
    case DataType::Integer:
    case DataType::LargeInt: addInteger(v.toLongLong()); break;
    case DataType::Boolean: addBoolean(v.toBool()); break;
    case DataType::Currency: addCurrency(v.value<Currency>()); break;
    case DataType::Float: addFloat(v.toDouble()); break;
    case DataType::String:
    case DataType::Memo: addString(v.toString()); break;
    case DataType::Blob: addBlob(v.toByteArray()); break;
    }
}

// The count must match exactly, which also catches a call with no row open: m_column is then -1
// and is reported as 0 values. Only here does the row enter m_rowCount, which decides the comma
// before the next one.
void PacketWriter::endRow()
{
    if (m_column != m_fields.size()) {
        throw EDatabaseError(QStringLiteral("PacketWriter: a row of %1 values for %2 fields.")
                                 .arg(m_column < 0 ? 0 : m_column)
                                 .arg(m_fields.size()));
    }
    m_w.raw(']');
    m_column = -1;
    ++m_rowCount;
}

// Hands out the text in pieces, between rows only. m_rowCount is kept, so after two rows have been
// taken the next piece starts with ",[" and the pieces joined in order form one text.
QByteArray PacketWriter::takeText()
{
    if (m_column >= 0 || m_finished) {
        throw EDatabaseError(QStringLiteral("PacketWriter: text taken inside a row."));
    }
    return m_w.take();
}

// Writes the trailer unless only rows are wanted, then cuts the buffer to its text. The array is
// moved out, so the text can be had once; m_finished keeps a second call from writing another
// trailer and bars further rows.
QByteArray PacketWriter::finish()
{
    if (m_column >= 0) {
        throw EDatabaseError(QStringLiteral("PacketWriter: finish inside a row."));
    }
    if (!m_finished) {
        if (!m_rowsOnly) {
            packetwriter_impl::writeTrailer(m_w, m_table);
        }
        m_w.finish(!m_keepRoom);
        m_finished = true;
    }
    return std::move(m_out);
}
