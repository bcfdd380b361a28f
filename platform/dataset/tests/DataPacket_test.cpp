/*
 * Pins down the JSON text that data packets travel as: what is written, what is read back, and
 * which malformed texts are refused with which message. Packets built from a shared column list
 * are written out, parsed again and compared value by value, while hand-written texts probe the
 * limits of the reader. The writer that takes one value at a time is held to the bytes
 * QJsonDocument produces, so both ways of writing give one text. The last tests take packets in
 * pieces, first one text of several megabytes and then a stream, and ask for the rows and errors
 * of a plain reading.
 */
#include "DataPacket.h"
#include "Errors.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>

namespace datapacket_test {

FieldDef def(const char* name, DataType type, int size = 0)
{
    FieldDef d;
    d.name = QString::fromUtf8(name);
    d.type = type;
    d.size = size;
    return d;
}

// Rows in these tests are matched to this order by position, so moving a column breaks them:
// column 4 is the currency, 6 the string and 7 the memo. Columns 0 and 6 alone get flags or an
// origin beyond what def sets, which gives the comparison of field lists something to lose in key,
// required, origin and readOnly.
QList<FieldDef> everyType()
{
    QList<FieldDef> f{def("si", DataType::SmallInt), def("i", DataType::Integer), def("li", DataType::LargeInt),
                      def("b", DataType::Boolean),   def("c", DataType::Currency), def("f", DataType::Float),
                      def("s", DataType::String, 10), def("m", DataType::Memo),    def("bl", DataType::Blob)};
    f[0].key = true;
    f[0].required = true;
    f[0].origin = QStringLiteral("T.si");
    f[6].readOnly = true;
    return f;
}

// A text that parses gives "accepted", which matches none of the expected fragments, so a packet
// let through by mistake fails its case and says so. An exception of a type unrelated to
// EDatabaseError passes through and fails the test.
std::string errorOf(const QByteArray& text)
{
    try {
        DataPacket::fromJson(text);
    } catch (const EDatabaseError& e) {
        return e.message().toStdString();
    }
    return "accepted";
}

TEST(DataPacket, EveryTypeRoundTripsExactly)
{
    DataPacket p(QStringLiteral("T"), everyType());
    // The amount -922337203685477.5807 is one ten-thousandth above the least that a 64-bit count
    // of ten-thousandths can hold. The blob needs its explicit length of 3, because it starts with
    // a zero byte and would otherwise be measured as empty.
    p.appendRow({-32768, std::numeric_limits<int>::min(), qlonglong(std::numeric_limits<qint64>::max()), true,
                 QVariant::fromValue(Currency::fromString(QStringLiteral("-922337203685477.5807"))), 0.1,
                 QStringLiteral("عربي \"q\" \\ \n\t\x01"), QStringLiteral("memo 𝄞"), QByteArray("\x00\xff\x10", 3)});
    p.appendRow({32767, std::numeric_limits<int>::max(), qlonglong(std::numeric_limits<qint64>::min()), false,
                 QVariant::fromValue(Currency::fromString(QStringLiteral("0.0001"))), -1.5e300, QString(), QString(),
                 QByteArray()});
    // Only the key has a value; the invalid variants stand for null in the other eight columns.
    p.appendRow({1, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()});

    const QByteArray text = p.toJson();
    const DataPacket fast = DataPacket::fromJson(text);
    // The same packet as a general JSON writer puts it (its own number forms, escapes and spacing).
    const DataPacket rewritten = DataPacket::fromJson(QJsonDocument::fromJson(text).toJson(QJsonDocument::Indented));
    // Both readings must match the source packet, so the reader may not depend on the compact
    // layout that toJson gives.
    for (const DataPacket* q : {&fast, &rewritten}) {
        EXPECT_EQ(q->table(), QStringLiteral("T"));
        EXPECT_EQ(q->fields(), p.fields());
        // A wrong count stops the test here, since the loops below index rows 0 to 2 directly.
        ASSERT_EQ(q->rowCount(), 3);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < p.fieldCount(); ++c) {
                EXPECT_EQ(q->value(r, c), p.value(r, c)) << "row " << r << " col " << c;
            }
        }
    }
    // An empty text is a value, not a null.
    EXPECT_TRUE(fast.value(1, 6).isValid());
    // Row 1 was given QString(), which still makes a valid variant, and row 2 was given
    // QVariant(). The two must stay apart after the trip through text.
    EXPECT_FALSE(fast.value(2, 6).isValid());
    // Currency travels as a decimal string, never as a JSON number.
    EXPECT_TRUE(text.contains("\"-922337203685477.5807\""));
}

TEST(DataPacket, TwoColumnsOfOneNameBothStay)
{
    // The columns share a name but differ in type, so a reader that merged them or looked values
    // up by name could not give both "x" and 1.
    const QByteArray text = R"({"table":"A","fields":[{"name":"Name","type":"string","size":5},
        {"name":"Name","type":"integer"}],"rows":[["x",1]]})";
    const DataPacket p = DataPacket::fromJson(text);
    ASSERT_EQ(p.fieldCount(), 2);
    EXPECT_EQ(p.value(0, 0).toString(), QStringLiteral("x"));
    EXPECT_EQ(p.value(0, 1).toInt(), 1);
    // Names are compared without regard to case, and a suffix already present anywhere in the list
    // is passed over. The second entry, "name", clashes with "Name" and cannot take _1 because
    // "Name_1" stands later in the list, so it becomes "name_2" in its own spelling. The fourth
    // entry finds _1 and _2 used and becomes "Name_3".
    EXPECT_EQ(dataset::uniqueFieldNames({QStringLiteral("Name"), QStringLiteral("name"), QStringLiteral("Name_1"),
                                         QStringLiteral("Name")}),
              (QStringList{QStringLiteral("Name"), QStringLiteral("name_2"), QStringLiteral("Name_1"), QStringLiteral("Name_3")}));
}

TEST(DataPacket, RowsBeforeFieldsAndUnknownMembersAreRead)
{
    // The rows come first, when the column types are not yet known, and "1.5" must still end up as
    // a currency rather than a string. The unknown members sit both in the packet and inside a
    // field, and "extra" nests arrays and an object so that skipping it has to follow the
    // brackets.
    const QByteArray text = R"({"rows":[[1,"1.5"]],"extra":{"a":[1,2,{"b":null}]},
        "fields":[{"name":"A","type":"integer","comment":"x"},{"name":"B","type":"currency"}],"table":"T"})";
    const DataPacket p = DataPacket::fromJson(text);
    EXPECT_EQ(p.table(), QStringLiteral("T"));
    EXPECT_EQ(p.value(0, 1).value<Currency>(), Currency::fromString(QStringLiteral("1.5")));
}

TEST(DataPacket, MalformedPacketsAreRefusedWithTheirPlace)
{
    // The head is 152 bytes long and offsets count from 0, so the rows array opens at byte 152 and
    // the first value of row 0 stands at byte 154. The offsets expected below rest on this, and a
    // change to the head moves them.
    const QByteArray head = R"({"table":"T","fields":[{"name":"A","type":"smallint"},{"name":"S","type":"string"},)"
                            R"({"name":"C","type":"currency"},{"name":"B","type":"boolean"}],"rows":)";
    // Where the reported byte falls depends on the fault. A fifth value is reported at the comma
    // before it, byte 168. For 1.5 in the integer column it is byte 157, just after the number at
    // 154 to 156, because the whole number is read before its form is judged. For 2 in the string
    // column it is byte 156, where the wrong value starts. The surrogate is tried twice, as raw
    // bytes (invalid UTF-8) and as an escape (unpaired surrogate), since the two take different
    // messages.
    const struct { QByteArray text; const char* expected; } cases[] = {
        {"", "ends where '{' was expected"},
        {"[]", "'{' expected"},
        {R"({"fields":[]})", "no \"rows\""},
        {R"({"rows":[]})", "no \"fields\""},
        {R"({"fields":[{"type":"integer"}],"rows":[]})", "field 0 has no name"},
        {R"({"fields":[{"name":"A"}],"rows":[]})", "field 'A' has no type"},
        {R"({"fields":[{"name":"A","type":"money"}],"rows":[]})", "unknown field type 'money'"},
        {R"({"fields":[{"name":"A","type":"string","size":-1}],"rows":[]})", "size must be"},
        {R"({"fields":[],"fields":[],"rows":[]})", "appears twice"},
        {head + "[[1,\"x\",\"1\",true,5]]}", "(row 0) at byte 168: the row has more than 4 values"},
        {head + "[[1,\"x\",\"1\"]]}", "the row has 3 values"},
        {head + "[[40000,\"x\",\"1\",true]]}", "40000 is out of the range of type smallint"},
        {head + "[[1.5,\"x\",\"1\",true]]}", "(row 0, field 'A') at byte 157: an integer was expected"},
        {head + "[[\"1\",\"x\",\"1\",true]]}", "an integer was expected"},
        {head + "[[1,2,\"1\",true]]}", "(row 0, field 'S') at byte 156: a string was expected"},
        {head + "[[1,\"x\",1.5,true]]}", "a currency value must be a decimal string"},
        {head + "[[1,\"x\",\"1,5\",true]]}", "'1,5' is not a valid currency value"},
        {head + "[[1,\"x\",\"1\",1]]}", "true or false was expected"},
        {head + "[[1,\"x\\q\",\"1\",true]]}", "unknown escape"},
        {head + "[[1,\"\xC3\x28\",\"1\",true]]}", "invalid UTF-8"},
        {head + "[[1,\"\xED\xA0\x80\",\"1\",true]]}", "invalid UTF-8"},
        {head + "[[1,\"\\ud800\",\"1\",true]]}", "unpaired surrogate"},
        {head + "[[1,\"a\nb\",\"1\",true]]}", "control character"},
        {head + "[[1,\"x\",\"1\",true]]} trailing", "unexpected text after the end"},
        {head + "[[1,\"x\",\"1\",nul]]}", "unknown word"},
        {head + "[[01,\"x\",\"1\",true]]}", "leading zero"},
        {head + "[[1,\"unterminated", "unterminated string"},
        {R"({"fields":[{"name":"A","type":"blob"}],"rows":[["@@@"]]})", "invalid base64"},
        {R"({"fields":[{"name":"A","type":"float"}],"rows":[[1e999]]})", "number out of range"},
    };
    for (const auto& c : cases) {
        const std::string error = errorOf(c.text);
        // A fragment is enough, so the wording around it may change without breaking the case.
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.text.constData() << "\n  gave: " << error;
    }
}

// The integer cases step across the limits: 999999999999999999 has 18 digits and
// 1000000000000000000 has 19, and both must be exact. One past either 64-bit limit is no longer an
// integer to the reader, so the message is "an integer was expected", while -2147483649 still fits
// 64 bits and fails on the range of its column instead. An exponent is refused in an integer
// column even where the value is whole, as in 1e3.
TEST(DataPacket, NumbersReadAsWrittenUpToTheEdgesOfTheirTypes)
{
    // A cell alone in a packet of one column; blanks around it are allowed as in any JSON.
    const struct { const char* type; QByteArray cell; QVariant expected; const char* error; } cases[] = {
        {"largeint", "0", qlonglong(0), nullptr},
        {"largeint", "-0", qlonglong(0), nullptr},
        {"largeint", " \n\t-12 ", qlonglong(-12), nullptr},
        {"largeint", "999999999999999999", qlonglong(999999999999999999LL), nullptr},
        {"largeint", "1000000000000000000", qlonglong(1000000000000000000LL), nullptr},
        {"largeint", "9223372036854775807", qlonglong(std::numeric_limits<qint64>::max()), nullptr},
        {"largeint", "-9223372036854775808", qlonglong(std::numeric_limits<qint64>::min()), nullptr},
        {"largeint", "9223372036854775808", {}, "an integer was expected"},
        {"largeint", "-9223372036854775809", {}, "an integer was expected"},
        {"largeint", "1e3", {}, "an integer was expected"},
        {"largeint", "-", {}, "a number was expected"},
        {"largeint", "007", {}, "leading zero"},
        {"integer", "2147483647", 2147483647, nullptr},
        {"integer", "-2147483649", {}, "out of the range of type integer"},
        {"float", "12345678901234567890", 12345678901234567890.0, nullptr},
        {"float", "-0.5", -0.5, nullptr},
        {"float", "25E-1", 2.5, nullptr},
        {"float", "7", 7.0, nullptr},
        {"float", "1.", {}, "digits expected after the decimal point"},
    };
    for (const auto& c : cases) {
        // The packet has no "table" member, which is no reason to refuse it; "fields" and "rows"
        // are the members that must be present.
        const QByteArray text = QByteArray(R"({"fields":[{"name":"A","type":")") + c.type + R"("}],"rows":[[)" + c.cell
                                + "]]}";
        SCOPED_TRACE(text.constData());
        // A null error marks a cell that must be read. For a refused cell the loop goes on to the
        // next case, as there is no packet to look at.
        if (c.error) {
            const std::string error = errorOf(text);
            EXPECT_NE(error.find(c.error), std::string::npos) << "gave: " << error;
            continue;
        }
        const DataPacket p = DataPacket::fromJson(text);
        ASSERT_EQ(p.rows().rowCount(), 1);
        EXPECT_EQ(p.rows().value(0, 0), c.expected);
    }
}

TEST(DataPacket, ValuesOfTheWrongKindAndBadFieldListsAreRefused)
{
    // The same offset rules hold without the table member. In the first text the cell starts at
    // byte 51, so 1.5 ends at 53 and the error names 54; the extra value of the second is reported
    // at its comma, byte 52. The word "currency" is one letter longer than "integer", which moves
    // the wrong cell of the third text to byte 52.
    const struct { const char* text; const char* expected; } cases[] = {
        {R"({"fields":[{"name":"A","type":"integer"}],"rows":[[1.5]]})", "(row 0, field 'A') at byte 54: an integer was expected"},
        {R"({"fields":[{"name":"A","type":"integer"}],"rows":[[1,2]]})", "(row 0) at byte 52: the row has more than 1 values"},
        {R"({"fields":[{"name":"A","type":"currency"}],"rows":[[1]]})", "(row 0, field 'A') at byte 52: a currency value must be a decimal string"},
        {R"({"fields":[{"name":"A","type":"boolean"}],"rows":[[0]]})", "(row 0, field 'A') at byte 51: true or false was expected"},
        {R"({"fields":[{"name":"A","type":"smallint"}],"rows":[[99999]]})", "99999 is out of the range of type smallint"},
        {R"({"fields":[{"name":"A","type":"nope"}],"rows":[]})", "unknown field type 'nope'"},
        {R"({"fields":{},"rows":[]})", "'[' expected"},
    };
    for (const auto& c : cases) {
        const std::string error = errorOf(QByteArray(c.text));
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.text << "\n  gave: " << error;
    }
}

TEST(PacketWriter, TypesValuesByColumnAndRefusesWrongShapes)
{
    const QList<FieldDef> fields{def("A", DataType::SmallInt), def("B", DataType::Currency), def("C", DataType::String)};
    // Values go in by position between beginRow and endRow, one for each field in order, and
    // finish closes the packet and hands out its text.
    PacketWriter w(QStringLiteral("T"), fields);
    w.beginRow();
    w.addInteger(7);
    w.addValue(QStringLiteral("12.50"));   // converted to the column's type
    w.addInteger(42);                      // a number written into a text column becomes its text
    w.endRow();
    const DataPacket p = DataPacket::fromJson(w.finish());
    EXPECT_EQ(p.value(0, 1).value<Currency>(), Currency::fromString(QStringLiteral("12.5")));
    EXPECT_EQ(p.value(0, 2).toString(), QStringLiteral("42"));

    PacketWriter bad(QStringLiteral("T"), fields);
    bad.beginRow();
    // 70000 is above 32767, the most a smallint holds, and the refusal comes at the call that adds
    // the value rather than at the end of the row.
    EXPECT_THROW(bad.addInteger(70000), EDatabaseError);
    bad.addInteger(1);
    EXPECT_THROW(bad.endRow(), EDatabaseError);   // two values short
    EXPECT_THROW(bad.finish(), EDatabaseError);   // inside a row
}

// The server sends the writer's text on as it stands, in place of the parsed packet: it must
// be byte for byte what QJsonDocument writes for it.
TEST(PacketWriter, WritesTheTextQJsonDocumentWouldWrite)
{
    // One field name gets quotes and Arabic letters, because names are escaped in the header by
    // the same rules as values in the rows.
    QList<FieldDef> fields = everyType();
    fields[7].name = QStringLiteral("مذكرة \"m\"");
    // Holds the 32 control characters from 0 to 31. They are appended one by one because the first
    // is a zero byte, which would end a plain literal.
    QByteArray controls;
    for (int c = 0; c < 0x20; ++c) {
        controls.append(char(c));
    }
    // The second text has characters that need an escape next to some that JSON allows as they
    // are, such as the slash and 0x7f. The third mixes two-byte and four-byte characters with the
    // noncharacters U+FFFF and U+FFFE, which are still well-formed UTF-8.
    const QByteArray texts[] = {
        controls,
        QByteArray("\"quoted\" \\back\\slash\\ /slash/ \x7f"),
        QByteArray("عبد الرحمن 😀 \xef\xbf\xbf \xef\xbf\xbe"),
        QByteArray(),
    };
    // There are twelve numbers for the twelve rows, so each is written once per pass. They cover
    // the change between plain and exponent form, the smallest and largest doubles, and values at
    // and above 2 to the power 63. NaN has no JSON number, yet the text that holds it must still
    // parse.
    const double reals[] = {0.1, -0.0, 1e-7, 1e21, 1.2345678901234567e19, 123456789012.5, 3.0, 9.2233720368547758e18,
                            5e-324, std::numeric_limits<double>::max(), -1.5e300, std::numeric_limits<double>::quiet_NaN()};
    const qint64 amounts[] = {0, 1, -1, 10000, -125000, 123456789, std::numeric_limits<qint64>::max(),
                              std::numeric_limits<qint64>::min() + 1};
    // The text must be right whatever hint is given. Ten bytes is less than the header alone
    // needs, and 1048576 is far more than the twelve rows fill.
    for (const qsizetype hint : {qsizetype(0), qsizetype(10), qsizetype(1 << 20)}) {
        PacketWriter w(QStringLiteral("جدول \"T\""), fields, hint);
        for (int r = 0; r < 12; ++r) {
            w.beginRow();
            w.addInteger(r % 2 ? -32768 : 32767);
            w.addInteger(r % 2 ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max());
            w.addInteger(r % 2 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max());
            w.addBoolean(r % 2);
            w.addCurrency(Currency::fromRaw(amounts[r % 8]));
            w.addFloat(reals[r]);
            // The string column is given UTF-8 bytes and the memo column a QString, so both ways
            // in are held to the same escapes. Rows 0, 3, 6 and 9 write null into the memo; the
            // other eight rows, through the index shifted by one, still bring each of the four
            // texts there twice.
            w.addUtf8(texts[r % 4]);
            r % 3 ? w.addString(QString::fromUtf8(texts[(r + 1) % 4])) : w.addNull();
            w.addBlob(texts[r % 4]);
            w.endRow();
        }
        const QByteArray text = w.finish();
        const QJsonDocument parsed = QJsonDocument::fromJson(text);
        ASSERT_TRUE(parsed.isObject()) << text.constData();
        // QJsonObject keeps its members sorted by name, so equal bytes also fix the order of
        // members: "fields", "rows", "table" in the packet, and "key" before "name" in a field. A
        // writer that puts them in another order fails here even though its text is valid JSON.
        EXPECT_EQ(text, parsed.toJson(QJsonDocument::Compact));
        // The packet's own writer gives the same text, and the amounts read back as written.
        const DataPacket p = DataPacket::fromJson(text);
        EXPECT_EQ(p.toJson(), text);
        for (int r = 0; r < 12; ++r) {
            // Column 4 is the currency, which is found in the JSON as the string that toString
            // gives.
            EXPECT_EQ(parsed.object().value(QLatin1String("rows"))[r][4].toString(),
                      Currency::fromRaw(amounts[r % 8]).toString());
            EXPECT_EQ(p.value(r, 4).value<Currency>().raw(), amounts[r % 8]);
        }
    }
    // An empty packet too.
    const QByteArray empty = PacketWriter(QString(), {}).finish();
    EXPECT_EQ(empty, QJsonDocument::fromJson(empty).toJson(QJsonDocument::Compact));
}

// Text that is not UTF-8 (SQLite stores whatever bytes it is given) is refused naming its
// field, never sent as a broken packet.
TEST(PacketWriter, RefusesTextThatIsNotUtf8)
{
    // Among these are a continuation byte with no lead, overlong forms of "/", an encoded
    // surrogate, a value above U+10FFFF, and sequences cut short by the end or by a space.
    const char* broken[] = {"\x80", "ab\xff", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                            "\xe2\x82", "\xd8", "ok \xd8\x20"};
    for (const char* bytes : broken) {
        PacketWriter w(QStringLiteral("T"), {def("Name_a", DataType::String, 10)});
        w.beginRow();
        try {
            // The refusal must come from this call, while the field is still known; the failure on
            // the next line is reached only if nothing is thrown.
            w.addUtf8(QByteArrayView(bytes));
            ADD_FAILURE() << "accepted " << QByteArray(bytes).toHex().constData();
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.message().contains(QLatin1String("'Name_a'"))) << e.message().toStdString();
        }
    }
    // The last two are the neighbours of refused sequences: U+10FFFF is the highest character, and
    // U+D7FF the last one before the surrogates.
    const char* whole[] = {"\xc2\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf", "\xed\x9f\xbf"};
    for (const char* bytes : whole) {
        PacketWriter w(QStringLiteral("T"), {def("Name_a", DataType::String, 10)});
        w.beginRow();
        w.addUtf8(QByteArrayView(bytes));
        w.endRow();
        EXPECT_EQ(DataPacket::fromJson(w.finish()).value(0, 0).toString(), QString::fromUtf8(bytes));
    }
}

} // namespace datapacket_test

// A packet of several megabytes is read in pieces on several threads, each
// piece starting at a guessed row start; texts holding "],[" make some guesses
// wrong. The rows and the errors must be those of reading it in order.
TEST(DataPacket, ALargePacketReadInPiecesIsTheOneReadInOrder)
{
    // At this count the text passes the 4 MiB asked for below, which takes about 70 bytes a row.
    const int rows = 60000;
    // Builds row r from its number alone, so the expected rows can be made again without keeping
    // them. The first column is r % 30000 to stay within a smallint, and the third passes 32 bits,
    // as 59999 * 1000003 does. The memo is null in each fifth row and the blob is 0 to 2 bytes
    // long.
    auto rowOf = [](int r, const QVariant& text) -> QVariantList {
        return {r % 30000, r, qlonglong(r) * 1000003, r % 2 == 0, QVariant::fromValue(Currency::fromRaw(qint64(r) * 37)),
                r * 0.5, text, r % 5 == 0 ? QVariant() : QVariant(QString::fromUtf8(r % 4 == 0 ? "ملاحظة رقم %1 للعميل],[0]" : "ملاحظة رقم %1 للعميل").arg(r)),
                QByteArray(r % 3, char(r))};
    };
    // Passing -1 breaks no row. Rows whose number 7 does not divide carry "a],[b", so the false
    // row starts are spread through the whole text.
    auto packetText = [&](int broken) {
        DataPacket p(QStringLiteral("T"), datapacket_test::everyType());
        for (int r = 0; r < rows; ++r)
            p.appendRow(rowOf(r, r == broken ? QStringLiteral("BROKEN") : r % 7 != 0 ? QStringLiteral("a],[b") : QString::number(r)));
        return p.toJson();
    };
    const QByteArray text = packetText(-1);
    ASSERT_GT(text.size(), 4 * 1024 * 1024);
    const DataPacket read = DataPacket::fromJson(text);
    ASSERT_EQ(read.rowCount(), rows);
    for (int r = 0; r < rows; ++r) {
        const QVariantList expected = rowOf(r, r % 7 != 0 ? QStringLiteral("a],[b") : QString::number(r));
        // rowOf gives plain ints and strings, so the expected value is first converted to the type
        // of its field, as the packet holds it.
        for (int c = 0; c < read.fieldCount(); ++c)
            ASSERT_EQ(read.value(r, c), dataset::convertValue(expected[c], read.fields()[c].type, QString()))
                << "row " << r << " col " << c;
    }
    // A value of the wrong kind early, in the middle and near the end: named by its row as reading in order names it.
    for (int broken : {10, 30001, 59990}) {
        QByteArray bad = packetText(broken);
        // A packet cannot be built with a number in its string column, since appended values are
        // typed, so the marker and its quotes are replaced in the finished text.
        bad.replace("\"BROKEN\"", "12345");
        const std::string error = datapacket_test::errorOf(bad);
        // rfind with position 0 tests for a prefix, so the row and field are checked and the byte
        // number after them is not.
        EXPECT_EQ(error.rfind(QStringLiteral("Malformed data packet (row %1, field 's') at byte ").arg(broken).toStdString(), 0), 0u)
            << error;
    }
}

namespace DataPacketStreamTest {

// The outcome of reading a packet: its text written again, or the error.
template <class Read>
QString outcome(Read read)
{
    // Turning either result into a string lets two ways of reading be compared in one step. The
    // prefix keeps an error apart from a packet, whose text starts with a brace.
    try {
        return QString::fromUtf8(read().toJson());
    } catch (const Exception& e) {
        return QStringLiteral("error: ") + e.message();
    }
}

// A packet of `rows` rows in pieces of whole rows, as a server sends a list
// in parts: the header with the first rows, then "," + rows, then the end.
// badRow gets a text in its integer column.
QList<QByteArray> pieces(int rows, int perPiece, int badRow, const QByteArray& end = R"(],"table":"Items"})")
{
    QList<QByteArray> out;
    // The members stand in the order the packet writer uses, with the fields ahead of the rows and
    // the table name left for the closing piece.
    QByteArray piece = R"({"fields":[{"key":true,"name":"Id","origin":"Items.Id","readOnly":false,"required":true,)"
                       R"("size":0,"type":"integer"},{"key":false,"name":"Name","origin":"Items.Name","readOnly":false,)"
                       R"("required":false,"size":20,"type":"string"}],"rows":[)";
    for (int r = 0; r < rows; ++r) {
        // The cut falls before the comma, so a later piece starts with it. With 64 rows a piece,
        // the first holds rows 0 to 63 and the second begins ",[64".
        if (r > 0 && r % perPiece == 0) {
            out.append(piece);
            piece.clear();
        }
        if (r > 0)
            piece += ',';
        piece += '[' + (r == badRow ? QByteArray("\"x\"") : QByteArray::number(r)) + ",\"name " + QByteArray::number(r) + "\"]";
    }
    out.append(piece);
    // The end is a piece of its own, even when it is empty, which is how the text that stops after
    // a row is made.
    out.append(end);
    return out;
}

} // namespace DataPacketStreamTest

// A packet read piece by piece as it arrives gives the rows of the whole text,
// and the same error, row number and byte offset when a row is bad early,
// midway or late, when the end is wrong, or when the text stops after a row;
// a packet in another form is read whole at the end.
TEST(DataPacketStream, PiecesGiveTheRowsAndErrorsOfTheWholeText)
{
    using namespace DataPacketStreamTest;
    // With 64 rows a piece, row 640 opens the eleventh piece and row 999 closes the sixteenth,
    // which holds 40 rows. The two texts at the end of the list do not follow the usual layout,
    // and one of them is cut inside its field list.
    const struct {
        const char* name;
        QList<QByteArray> pieces;
    } cases[] = {
        {"no rows", pieces(0, 10, -1)},
        {"rows in one piece", pieces(30, 100, -1)},
        {"rows in many pieces", pieces(1000, 64, -1)},
        {"a bad row in the first piece", pieces(1000, 64, 3)},
        {"a bad row midway", pieces(1000, 64, 500)},
        {"a bad row at the start of a piece", pieces(1000, 64, 640)},
        {"the last row bad", pieces(1000, 64, 999)},
        {"the table named twice", pieces(100, 10, -1, R"(],"table":"A","table":"B"})")},
        {"rows given twice", pieces(100, 10, -1, R"(],"rows":[],"table":"A"})")},
        {"something after the end", pieces(100, 10, -1, R"(],"table":"A"}x)")},
        {"the text stops after a row", pieces(100, 10, -1, QByteArray())},
        {"the rows end without the table", pieces(100, 10, -1, "]}")},
        {"another order of members", {R"({"table":"T","rows":[[1,"a"],)", R"([2,"b"]],"fields":[{"name":"Id","type":"integer"},)",
                                      R"({"name":"Name","type":"string","size":5}]})"}},
        {"not a packet", {"[1,", "2]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray whole = c.pieces.join();
        // The expected outcome comes from reading the joined text, so row numbers and byte offsets
        // must count from the start of the packet and not of the piece.
        const QString expected = outcome([&] { return DataPacket::fromJson(whole); });
        const QString got = outcome([&] {
            // The reader lives inside the lambda so that an error is caught alike whether add or
            // finish throws it.
            PacketStreamReader reader;
            for (const QByteArray& p : c.pieces)
                reader.add(p);
            return reader.finish();
        });
        EXPECT_EQ(got.toStdString(), expected.toStdString());
    }
    // What a writer hands out piece by piece reads back as the packet it wrote.
    PacketWriter w(QStringLiteral("Items"), {FieldDef{QStringLiteral("Id"), DataType::Integer},
                                             FieldDef{QStringLiteral("Name"), DataType::String, 20}});
    PacketStreamReader reader;
    QByteArray written;
    for (int r = 0; r < 300; ++r) {
        w.beginRow();
        w.addInteger(r);
        w.addString(QStringLiteral("اسم %1").arg(r));
        w.endRow();
        // Text is taken between rows, after rows 49, 99 and so on up to 299. The last row has then
        // already been handed out, and finish only has the end of the packet left to give.
        if (r % 50 == 49) {
            const QByteArray piece = w.takeText();
            written += piece;
            reader.add(piece);
        }
    }
    const QByteArray last = w.finish();
    written += last;
    reader.add(last);
    EXPECT_EQ(reader.finish().toJson(), DataPacket::fromJson(written).toJson());
}
