// Reading packets: a whole text at once (large ones on several threads), or in pieces as they arrive.

#include "DataPacket.h"

#include "Errors.h"
#include "PacketJson.h"

#include <limits>
#include <thread>
#include <vector>

namespace datapacket_impl {

using dataset::JsonReader;
using dataset::RowColumn;

// A decimal text of at most 14 whole digits and four decimals, read exactly; anything else
// goes through Currency::parse, which checks the range and rounds longer fractions half to even.
bool parseCurrency(const char* p, qsizetype n, Currency* out)
{
    const char* end = p + n;
    const char* q = p;
    bool negative = false;
    if (q < end && (*q == '-' || *q == '+')) {
        negative = *q == '-';
        ++q;
    }
    qint64 whole = 0;
    int digits = 0;
    while (q < end && *q >= '0' && *q <= '9' && digits < 14) {
        whole = whole * 10 + (*q - '0');
        ++q;
        ++digits;
    }
    qint64 frac = 0;
    int fracDigits = 0;
    if (q < end && *q == '.') {
        ++q;
        while (q < end && *q >= '0' && *q <= '9' && fracDigits < 4) {
            frac = frac * 10 + (*q - '0');
            ++q;
            ++fracDigits;
        }
    }
    if (q != end || (digits == 0 && fracDigits == 0)) {
        const auto slow = Currency::parse(QString::fromUtf8(p, n));
        if (!slow) {
            return false;
        }
        *out = *slow;
        return true;
    }
    for (int i = fracDigits; i < 4; ++i) {
        frac *= 10;
    }
    const qint64 raw = whole * Currency::Scale + frac;
    *out = Currency::fromRaw(negative ? -raw : raw);
    return true;
}

QString columnContext(int row, const FieldDef& f)
{
    return QStringLiteral("row %1, field '%2'").arg(row).arg(f.name);
}

void checkFieldDef(JsonReader& r, const FieldDef& d, int index, bool haveName, bool haveType)
{
    if (!haveName || d.name.trimmed().isEmpty()) {
        r.fail(QStringLiteral("field %1 has no name").arg(index));
    }
    if (!haveType) {
        r.fail(QStringLiteral("field '%1' has no type").arg(d.name));
    }
    if (d.size < 0) {
        r.fail(QStringLiteral("field '%1' has a negative size").arg(d.name));
    }
}

QList<FieldDef> readFields(JsonReader& r)
{
    QList<FieldDef> fields;
    r.expect('[');
    if (r.consume(']')) {
        return fields;
    }
    // A packet describes every field of a joined row: the keys are read in place, not
    // made into strings each time.
    QByteArray scratch;
    do {
        FieldDef d;
        bool haveName = false;
        bool haveType = false;
        const int index = int(fields.size());
        r.setFieldContext(index);
        r.expect('{');
        if (!r.consume('}')) {
            do {
                const QByteArrayView key = r.readStringView(scratch);
                r.expect(':');
                if (key == "name") {
                    d.name = r.readString();
                    haveName = true;
                } else if (key == "type") {
                    const QString t = QString::fromUtf8(r.readStringView(scratch));
                    if (!dataset::dataTypeFromName(t, &d.type)) {
                        r.fail(QStringLiteral("unknown field type '%1'").arg(t));
                    }
                    haveType = true;
                } else if (key == "size") {
                    qint64 i = 0;
                    double dbl = 0;
                    if (!r.readNumber(&i, &dbl) || i < 0 || i > std::numeric_limits<int>::max()) {
                        r.fail(QStringLiteral("size must be a whole number of 0 or more"));
                    }
                    d.size = int(i);
                } else if (key == "required") {
                    d.required = r.readBoolean();
                } else if (key == "key") {
                    d.key = r.readBoolean();
                } else if (key == "readOnly") {
                    d.readOnly = r.readBoolean();
                } else if (key == "origin") {
                    d.origin = r.tryNull() ? QString() : r.readString();
                } else {
                    r.skipValue(); // later additions are ignored by older readers
                }
            } while (r.consume(','));
            r.expect('}');
        }
        checkFieldDef(r, d, index, haveName, haveType);
        fields.append(d);
    } while (r.consume(','));
    r.setContext(QString());
    r.expect(']');
    return fields;
}

void readCell(JsonReader& r, RowColumn& col, const FieldDef& f, int row)
{
    if (r.tryNull()) {
        col.appendNull();
        return;
    }
    auto failHere = [&](const QString& m) {
        r.setContext(columnContext(row, f));
        r.fail(m);
    };
    switch (f.type) {
    case DataType::SmallInt:
    case DataType::Integer:
    case DataType::LargeInt: {
        const char c = r.peek();
        if (c != '-' && (c < '0' || c > '9')) {
            failHere(QStringLiteral("an integer was expected"));
        }
        qint64 i = 0;
        double d = 0;
        if (!r.readNumber(&i, &d)) {
            failHere(QStringLiteral("an integer was expected"));
        }
        if ((f.type == DataType::SmallInt && (i < -32768 || i > 32767))
            || (f.type == DataType::Integer && (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()))) {
            failHere(QStringLiteral("%1 is out of the range of type %2").arg(i).arg(dataset::dataTypeName(f.type)));
        }
        col.appendInt(i);
        return;
    }
    case DataType::Boolean: {
        const char c = r.peek();
        if (c != 't' && c != 'f') {
            failHere(QStringLiteral("true or false was expected"));
        }
        col.appendInt(r.readBoolean() ? 1 : 0);
        return;
    }
    case DataType::Currency: {
        if (r.peek() != '"') {
            failHere(QStringLiteral("a currency value must be a decimal string"));
        }
        QByteArray scratch;
        const QByteArrayView text = r.readStringView(scratch);
        Currency c;
        if (!parseCurrency(text.data(), text.size(), &c)) {
            failHere(QStringLiteral("'%1' is not a valid currency value").arg(QString::fromUtf8(text)));
        }
        col.appendInt(c.raw());
        return;
    }
    case DataType::Float: {
        const char c = r.peek();
        if (c != '-' && (c < '0' || c > '9')) {
            failHere(QStringLiteral("a number was expected"));
        }
        qint64 i = 0;
        double d = 0;
        r.readNumber(&i, &d);
        col.appendFloat(d);
        return;
    }
    case DataType::String:
    case DataType::Memo: {
        if (r.peek() != '"') {
            failHere(QStringLiteral("a string was expected"));
        }
        col.beginUtf8();
        r.readStringInto(col);
        col.endUtf8();
        return;
    }
    case DataType::Blob: {
        if (r.peek() != '"') {
            failHere(QStringLiteral("a base64 string was expected"));
        }
        QByteArray text;
        r.readStringInto(text);
        auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            failHere(QStringLiteral("invalid base64 text"));
        }
        col.appendBytes(std::move(decoded.decoded));
        return;
    }
    }
}

// Reads rows from the '[' of one up to the end of the rows array (its ']'
// consumed: true), or until the next row would start at `stopAt` or later
// (false; the reader then stands at that row's '['). `firstRow` numbers the
// rows in error messages.
bool readRowRun(JsonReader& r, const QList<FieldDef>& fields, dataset::RowStore& store, int firstRow, qsizetype stopAt,
                bool* pieceEnded = nullptr)
{
    const int n = int(fields.size());
    const qsizetype runStart = r.position();
    const qsizetype runEnd = stopAt >= 0 ? stopAt : r.position() + r.remaining();
    int row = firstRow;
    for (int inRun = 0;; ++inRun) {
        // (Not for a piece: room for each piece in turn would copy the columns at every piece.)
        if (inRun == 64 && !pieceEnded) {
            // Room for the rows still to come, judged by the first ones, so that the
            // columns do not grow (and copy) step by step through a large packet.
            const double perRow = double(r.position() - runStart) / inRun;
            const double expected = inRun + double(runEnd - r.position()) / perRow * 1.05 + 16;
            if (expected < double(std::numeric_limits<int>::max())) {
                for (int c = 0; c < n; ++c) {
                    dataset::RowColumn& col = store.column(c);
                    col.reserve(col.size() + int(expected) - inRun);
                    col.reserveText(col.textBytes() + size_t(double(col.textBytes()) / inRun * (expected - inRun)));
                }
            }
        }
        r.setRowContext(row);
        r.expect('[');
        for (int c = 0; c < n; ++c) {
            if (c > 0 && !r.consume(',')) {
                r.setContext(QStringLiteral("row %1").arg(row));
                r.fail(QStringLiteral("the row has %1 values, the packet has %2 fields").arg(c).arg(n));
            }
            readCell(r, store.column(c), fields[c], row);
        }
        if (!r.consume(']')) {
            r.setContext(QStringLiteral("row %1").arg(row));
            r.fail(n == 0 ? QStringLiteral("the packet has no fields") :
                            QStringLiteral("the row has more than %1 values").arg(n));
        }
        ++row;
        if (!r.consume(',')) {
            // A piece of a text in parts may end after a whole row: the next one goes on.
            if (pieceEnded && r.peek() == 0) {
                *pieceEnded = true;
                return false;
            }
            r.setContext(QString());
            r.expect(']');
            return true;
        }
        if (stopAt >= 0) {
            r.peek();
            if (r.position() >= stopAt) {
                return false;
            }
        }
    }
}

// A large packet's rows are read in pieces on several threads. Each piece
// after the first starts at a guessed row start (the first "],[" after an
// even share of the text), which the piece before it confirms by ending
// exactly there; a guess it does not confirm (the "],[" was inside a text),
// or a piece that met an error, is dropped and the rest is read in order, so
// the result and every error message are those of reading the whole in order.
struct RowPiece {
    qsizetype start = 0;
    qsizetype stop = -1;  // where the next piece starts; -1: the last piece
    dataset::RowStore store;
    qsizetype end = 0;    // where reading stopped
    bool arrayEnded = false;
    bool failed = false;
};

constexpr qsizetype ParallelRowsBytes = 4 * 1024 * 1024;

void readRows(JsonReader& r, DataPacket& packet)
{
    const QList<FieldDef>& fields = packet.fields();
    dataset::RowStore& store = packet.rows();
    r.expect('[');
    if (r.consume(']')) {
        store.setRowCountFromColumns();
        return;
    }
    r.peek();
    const qsizetype first = r.position();
    const qsizetype total = r.remaining();
    const int threads = std::min(4, int(std::thread::hardware_concurrency()));
    std::vector<RowPiece> pieces;
    if (threads > 1 && total >= ParallelRowsBytes && !fields.isEmpty()) {
        const char* text = r.text();
        const qsizetype textEnd = first + total;
        QList<DataType> types;
        for (const FieldDef& f : fields) {
            types.append(f.type);
        }
        pieces.emplace_back();
        pieces.back().start = first;
        for (int k = 1; k < threads; ++k) {
            const qsizetype from = std::max(first + total / threads * k, pieces.back().start + 1);
            const QByteArrayView rest(text + from, textEnd - from);
            const qsizetype at = rest.indexOf(QByteArrayView("],["));
            if (at < 0) {
                break;
            }
            pieces.back().stop = from + at + 2;
            pieces.emplace_back();
            pieces.back().start = from + at + 2;
        }
        for (RowPiece& p : pieces) {
            p.store = dataset::RowStore(types);
        }
    }
    if (pieces.size() < 2) {
        readRowRun(r, fields, store, 0, -1);
        store.setRowCountFromColumns();
        return;
    }
    auto readPiece = [&r, &fields, first, total](RowPiece& p) {
        try {
            JsonReader own(QByteArrayView(r.text(), first + total), "data packet");
            own.setPosition(p.start);
            p.arrayEnded = readRowRun(own, fields, p.store, 0, p.stop);
            p.end = own.position();
        } catch (const Exception&) {
            p.failed = true;
        }
    };
    std::vector<std::thread> workers;
    for (size_t k = 1; k < pieces.size(); ++k) {
        workers.emplace_back(readPiece, std::ref(pieces[k]));
    }
    readPiece(pieces[0]);
    for (std::thread& t : workers) {
        t.join();
    }
    // The pieces that follow on from the first without a gap, in order; from the
    // last row start known to be one, the rest is read in order (an error met
    // there is reported as reading in order reports it).
    qsizetype resume = first;
    bool ended = false;
    size_t accepted = 0;
    for (const RowPiece& p : pieces) {
        if (p.failed || p.start != resume) {
            break;
        }
        ++accepted;
        resume = p.end;
        if (p.arrayEnded) {
            ended = true;
            break;
        }
    }
    if (accepted > 1) {
        // The joined columns get their room at once rather than growing piece by piece.
        int rows = 0;
        for (size_t k = 0; k < accepted; ++k) {
            rows += pieces[k].store.column(0).size();
        }
        for (int c = 0; c < store.columnCount(); ++c) {
            size_t text = 0;
            for (size_t k = 0; k < accepted; ++k) {
                text += pieces[k].store.column(c).textBytes();
            }
            store.column(c).reserve(rows);
            store.column(c).reserveText(text);
        }
    }
    for (size_t k = 0; k < accepted; ++k) {
        store.appendRows(std::move(pieces[k].store));
    }
    store.setRowCountFromColumns();
    r.setPosition(resume);
    if (!ended) {
        readRowRun(r, fields, store, store.rowCount(), -1);
        store.setRowCountFromColumns();
    }
}

// The member "table" of a packet (once only).
void readTable(JsonReader& r, QString& table, bool& haveTable)
{
    if (haveTable) {
        r.fail(QStringLiteral("\"table\" appears twice"));
    }
    table = r.tryNull() ? QString() : r.readString();
    haveTable = true;
}

} // namespace datapacket_impl

DataPacket::DataPacket(const QString& table, const QList<FieldDef>& fields)
    : m_table(table)
    , m_fields(fields)
{
    QList<DataType> types;
    for (const FieldDef& f : fields) {
        types.append(f.type);
    }
    m_rows = dataset::RowStore(types);
}

void DataPacket::appendRow(const QVariantList& values)
{
    if (values.size() != m_fields.size()) {
        throw EDatabaseError(QStringLiteral("A row of %1 values does not fit a packet of %2 fields.")
                                 .arg(values.size())
                                 .arg(m_fields.size()));
    }
    QVariantList converted;
    converted.reserve(values.size());
    for (qsizetype i = 0; i < values.size(); ++i) {
        converted.append(dataset::convertValue(values[i], m_fields[i].type, m_fields[i].name));
    }
    m_rows.appendRow(converted);
}

DataPacket DataPacket::fromJson(QByteArrayView utf8)
{
    using namespace datapacket_impl;
    JsonReader r(utf8, "data packet");
    DataPacket packet;
    bool haveTable = false;
    bool haveFields = false;
    bool haveRows = false;
    qsizetype rowsAt = -1;
    r.expect('{');
    if (!r.consume('}')) {
        do {
            const QString key = r.readString();
            r.expect(':');
            if (key == QLatin1String("table")) {
                readTable(r, packet.m_table, haveTable);
            } else if (key == QLatin1String("fields")) {
                if (haveFields) {
                    r.fail(QStringLiteral("\"fields\" appears twice"));
                }
                packet = DataPacket(packet.m_table, readFields(r));
                haveFields = true;
            } else if (key == QLatin1String("rows")) {
                if (haveRows) {
                    r.fail(QStringLiteral("\"rows\" appears twice"));
                }
                haveRows = true;
                if (haveFields) {
                    readRows(r, packet);
                } else {
                    // The rows can be typed only once the fields are known: come back to them.
                    rowsAt = r.position();
                    r.skipValue();
                }
            } else {
                r.skipValue();
            }
        } while (r.consume(','));
    }
    r.expect('}');
    r.expectEnd();
    if (!haveFields) {
        r.fail(QStringLiteral("the packet has no \"fields\""));
    }
    if (!haveRows) {
        r.fail(QStringLiteral("the packet has no \"rows\""));
    }
    if (rowsAt >= 0) {
        r.setPosition(rowsAt);
        readRows(r, packet);
    }
    return packet;
}

// --- PacketStreamReader ---

void PacketStreamReader::add(QByteArrayView piece)
{
    using namespace datapacket_impl;
    const qsizetype base = m_offset;
    m_offset += piece.size();
    if (m_state == State::Whole || m_state == State::AfterRows) {
        m_rest.append(piece);
        return;
    }
    JsonReader r(piece, "data packet");
    r.setBase(base);
    if (m_state == State::Start) {
        // The fast way needs the packet as the writers make it, its header whole
        // in the first piece; anything else is read whole at the end, where it
        // meets what reading it in one piece meets.
        static constexpr char Head[] = "{\"fields\":[";
        bool rows = false;
        if (piece.startsWith(QByteArrayView(Head, qsizetype(sizeof Head) - 1))) {
            try {
                r.expect('{');
                r.readString();
                r.expect(':');
                m_packet = DataPacket(QString(), readFields(r));
                rows = r.consume(',') && r.readString() == QLatin1String("rows") && r.consume(':') && r.consume('[');
            } catch (const Exception&) {
                rows = false;
            }
        }
        if (!rows) {
            m_state = State::Whole;
            m_rest = piece.toByteArray();
            return;
        }
        m_state = State::Rows;
    }
    // At the start of the rows, or after a whole row: the next one, or the end of the rows.
    if (r.peek() == 0)
        return;
    const bool rowsEnd = m_anyRow ? !r.consume(',') : r.consume(']');
    if (rowsEnd) {
        if (m_anyRow) {
            r.setContext(QString());
            r.expect(']');
        }
        m_state = State::AfterRows;
        m_rest = piece.sliced(r.position()).toByteArray();
        m_restAt = base + r.position();
        return;
    }
    m_anyRow = true;
    dataset::RowStore& store = m_packet.rows();
    const int before = store.columnCount() > 0 ? store.column(0).size() : 0;
    bool pieceEnded = false;
    if (readRowRun(r, m_packet.fields(), store, before, -1, &pieceEnded)) {
        m_state = State::AfterRows;
        m_rest = piece.sliced(r.position()).toByteArray();
        m_restAt = base + r.position();
    }
}

DataPacket PacketStreamReader::finish()
{
    using namespace datapacket_impl;
    switch (m_state) {
    case State::Start:
    case State::Whole:
        return DataPacket::fromJson(m_rest);
    case State::Rows: {
        // The text ended after a row.
        JsonReader r(QByteArrayView(), "data packet");
        r.setBase(m_offset);
        r.setContext(QString());
        r.expect(']');
        break;
    }
    case State::AfterRows:
        break;
    }
    // The members after the rows, as reading in one piece takes them.
    JsonReader r(m_rest, "data packet");
    r.setBase(m_restAt);
    bool haveTable = false;
    while (r.consume(',')) {
        const QString key = r.readString();
        r.expect(':');
        if (key == QLatin1String("table")) {
            readTable(r, m_packet.m_table, haveTable);
        } else if (key == QLatin1String("fields")) {
            r.fail(QStringLiteral("\"fields\" appears twice"));
        } else if (key == QLatin1String("rows")) {
            r.fail(QStringLiteral("\"rows\" appears twice"));
        } else {
            r.skipValue();
        }
    }
    r.expect('}');
    r.expectEnd();
    m_packet.rows().setRowCountFromColumns();
    return std::move(m_packet);
}
