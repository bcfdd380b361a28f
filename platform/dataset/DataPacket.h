#pragma once
// The data packet: what a provider returns for a client data set.
//
//   {"fields":[{"key":true,"name":"Item_id","origin":"Customers.Item_id","readOnly":false,
//               "required":true,"size":0,"type":"smallint"}, …],
//    "rows":[[1,"…",…], …],
//    "table":"Customers"}
//
// Values in rows, by column type: the integers as JSON integers, Booleans as true/false,
// currency as a decimal string ("-12.5"), float as a JSON number, string and memo as JSON
// strings, blob as a base64 string, and null for a null of any type. docs/dataset.md holds
// the whole contract.

#include "DataTypes.h"
#include "PacketJson.h"
#include "RowStore.h"

#include <QByteArray>
#include <QList>
#include <QString>

class DataPacket {
public:
    DataPacket() = default;
    DataPacket(const QString& table, const QList<FieldDef>& fields);

    const QString& table() const { return m_table; }
    const QList<FieldDef>& fields() const { return m_fields; }
    int fieldCount() const { return int(m_fields.size()); }
    int rowCount() const { return m_rows.rowCount(); }

    QVariant value(int row, int column) const { return m_rows.value(row, column); }
    // Appends a row; each value is converted to its column's type (EConvertError when it cannot be).
    void appendRow(const QVariantList& values);

    const dataset::RowStore& rows() const { return m_rows; }
    dataset::RowStore& rows() { return m_rows; }

    // Decodes a packet from its JSON text. Malformed text, unknown types, rows of the wrong
    // width and values of the wrong kind are refused with EDatabaseError naming the place.
    static DataPacket fromJson(QByteArrayView utf8);
    QByteArray toJson() const;

private:
    friend class PacketStreamReader;
    QString m_table;
    QList<FieldDef> m_fields;
    dataset::RowStore m_rows;
};

// Reads a packet that arrives in pieces (a result sent in parts), each piece
// as it comes, so that the text is never held whole: the rows go into the
// packet as they arrive. The pieces must be those a writer cuts at whole rows
// (PacketWriter::takeText); the rows and every error are then those of
// DataPacket::fromJson over the whole text, byte offsets and row numbers
// included. A packet in another form is kept whole and read at the end.
class PacketStreamReader {
public:
    // Throws EDatabaseError as DataPacket::fromJson would, at the piece where
    // the fault lies.
    void add(QByteArrayView piece);
    // The packet, once the last piece is in.
    DataPacket finish();

private:
    enum class State { Start, Rows, AfterRows, Whole };
    State m_state = State::Start;
    DataPacket m_packet;
    qsizetype m_offset = 0;   // the bytes before the next piece
    QByteArray m_rest;        // after the rows (or the whole text)
    qsizetype m_restAt = 0;   // where m_rest starts in the text
    bool m_anyRow = false;    // a row was read
};

// Writes a packet row by row without building it in memory first (the server's providers
// stream query results through it). Each add… call fills the next column of the row; a value
// that does not fit the column's type throws EDatabaseError.
//
// The text is the one QJsonDocument would write for the packet in compact form (members in
// the order of their names, its escapes and numbers), so that it can go on the wire as it
// stands. Text that is not valid UTF-8 is refused (EDatabaseError) rather than sent.
class PacketWriter {
public:
    // sizeHint: the expected size of the text in bytes, reserved up front so that a large
    // packet is not copied as it grows (0: none; a wrong hint costs only memory or copies).
    PacketWriter(const QString& table, const QList<FieldDef>& fields, qsizetype sizeHint = 0);
    // A writer of rows only (no header, no trailer): rows made on another thread, whose
    // finish() text goes into a packet's writer with addRowsText.
    struct RowsOnly {};
    PacketWriter(const QList<FieldDef>& fields, RowsOnly, qsizetype sizeHint = 0);
    // The same, writing into `room` (emptied first): a buffer an earlier writer's text
    // took, whose memory serves again. finish() then keeps the room however much of it
    // the text fills, for the next text.
    PacketWriter(const QList<FieldDef>& fields, RowsOnly, QByteArray room, qsizetype sizeHint);

    // Rows a RowsOnly writer of the same fields wrote, after the rows so far.
    void addRowsText(QByteArrayView rows, int count);
    // Room for this many more bytes of text at once.
    void reserve(qsizetype bytes) { m_w.reserve(bytes); }

    void beginRow();
    void addNull();
    void addInteger(qint64 value);
    void addBoolean(bool value);
    void addCurrency(Currency value);
    void addFloat(double value);
    void addString(QStringView value);
    void addUtf8(QByteArrayView value);
    void addBlob(QByteArrayView value);
    // Any value, converted to the column's type first.
    void addValue(const QVariant& value);
    void endRow();

    int rowCount() const { return m_rowCount; }
    // The text written so far (whole rows only), handed out: a packet sent in
    // pieces as it is made. The writer goes on; finish() gives the rest.
    QByteArray takeText();
    // The bytes of text written so far.
    qsizetype size() const { return m_w.size(); }
    // The finished packet text; the writer is spent afterwards.
    QByteArray finish();

private:
    DataType nextType(const char* what);
    void separator();

    QString m_table;
    QList<FieldDef> m_fields;
    QByteArray m_out;
    dataset::JsonWriter m_w;  // writes m_out
    int m_column = -1;
    int m_rowCount = 0;
    bool m_finished = false;
    bool m_rowsOnly = false;
    bool m_keepRoom = false;
};
