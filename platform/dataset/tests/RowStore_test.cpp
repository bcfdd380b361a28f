#include "DataPacket.h"
#include "RowStore.h"

#include <gtest/gtest.h>

#include <functional>

using dataset::RowColumn;
using dataset::RowStore;

namespace rowstore_test {

// The texts of one column: null is a null cell.
using Texts = QList<QString>;

QString repeated(const QString& unit, int length)
{
    QString s;
    while (s.size() < length)
        s += unit;
    return s.left(length);
}

Texts build(int rows, const std::function<QString(int)>& text)
{
    Texts t;
    for (int r = 0; r < rows; ++r)
        t.append(text(r));
    return t;
}

// The packet text of a key column and a text column, cut at whole rows about
// every `piece` rows, as the server sends a list.
QList<QByteArray> packetPieces(const Texts& texts, int piece)
{
    PacketWriter w(QStringLiteral("Notes"), {FieldDef{QStringLiteral("Id"), DataType::Integer},
                                             FieldDef{QStringLiteral("Text"), DataType::Memo}});
    QList<QByteArray> pieces;
    for (int r = 0; r < texts.size(); ++r) {
        w.beginRow();
        w.addInteger(r);
        if (texts[r].isNull())
            w.addNull();
        else
            w.addString(texts[r]);
        w.endRow();
        if (r % piece == piece - 1)
            pieces.append(w.takeText());
    }
    pieces.append(w.finish());
    return pieces;
}

// Every row's text as the column gives it back; the first wrong row is named.
std::string mismatch(const RowColumn& col, const Texts& texts)
{
    if (col.size() != texts.size())
        return "rows: " + std::to_string(col.size()) + " for " + std::to_string(texts.size());
    for (int r = 0; r < texts.size(); ++r) {
        const bool wantNull = texts[r].isNull();
        if (col.isNull(r) != wantNull || (!wantNull && col.stringAt(r) != texts[r]))
            return "row " + std::to_string(r) + " differs: " + std::to_string(col.stringAt(r).size()) + " characters, "
                   + std::to_string(texts[r].size()) + " expected";
    }
    return {};
}

TEST(RowStore, TextsReadBackWhereverTheirBlocksEnd)
{
    // Texts lie end to end in blocks; a text that does not fit the rest of a block moves whole
    // to the next, and a text longer than a block gets one of its own. Each case puts such a
    // boundary somewhere else: inside an escape, inside a multi-byte character, exactly at the
    // end, in a text that arrives in many runs between escapes.
    const QString escapes = QStringLiteral("line \"one\"\n\ttab\\ ");
    const struct {
        const char* name;
        Texts texts;
    } cases[] = {
        {"short texts over many blocks", build(30000, [](int r) { return QStringLiteral("Customer %1").arg(r); })},
        {"texts of exactly one block", build(5, [](int) { return repeated(QStringLiteral("a"), 65536); })},
        {"a block and a byte", build(5, [](int r) { return repeated(QStringLiteral("b"), 65536 + r % 2); })},
        {"texts that end a byte short of a block",
         build(40, [](int r) { return repeated(QStringLiteral("c"), r % 2 ? 65535 : 1); })},
        {"escapes across block ends", build(3000, [&](int r) { return repeated(escapes, 100 + r % 97); })},
        {"two- and three-byte characters across block ends",
         build(3000, [](int r) { return repeated(QStringLiteral("اسم€"), 50 + r % 131); })},
        {"one long text in many runs", {repeated(QStringLiteral("x\n"), 700000)}},
        {"long texts between short ones",
         build(12, [&](int r) { return r % 3 ? QStringLiteral("s%1").arg(r) : repeated(escapes, 150000 + r); })},
        {"empty texts and nulls among the others",
         build(20000, [](int r) { return r % 3 == 0 ? QString() : r % 3 == 1 ? QStringLiteral("") : repeated(QStringLiteral("z"), r % 300); })},
        // Large enough to be read in parts on several threads and joined.
        {"a packet read on several threads", build(24000, [](int r) { return repeated(QStringLiteral("Notes %1 ").arg(r), 240); })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QByteArray> pieces = packetPieces(c.texts, 1000);

        const DataPacket whole = DataPacket::fromJson(pieces.join());
        EXPECT_EQ(mismatch(whole.rows().column(1), c.texts), "");

        PacketStreamReader reader;
        for (const QByteArray& p : pieces)
            reader.add(p);
        DataPacket streamed = reader.finish();
        EXPECT_EQ(mismatch(streamed.rows().column(1), c.texts), "");

        RowColumn direct(DataType::Memo);
        for (const QString& t : c.texts) {
            if (t.isNull()) {
                direct.appendNull();
            } else {
                const QByteArray utf8 = t.toUtf8();
                direct.appendUtf8(utf8.constData(), utf8.size());
            }
        }
        EXPECT_EQ(mismatch(direct, c.texts), "");

        // A copy holds its own texts: edits and new rows on either side stay there.
        RowStore copy = streamed.rows();
        Texts edited = c.texts;
        const int last = int(c.texts.size()) - 1;
        edited[last] = repeated(QStringLiteral("edited "), 70000);
        copy.setValue(last, 1, edited[last]);
        copy.setValue(0, 1, QVariant());
        edited[0] = QString();
        copy.appendRow({QVariant(-1), QVariant(QStringLiteral("appended"))});
        edited.append(QStringLiteral("appended"));
        EXPECT_EQ(mismatch(copy.column(1), edited), "");
        EXPECT_EQ(mismatch(streamed.rows().column(1), c.texts), "");
        EXPECT_EQ(streamed.toJson(), whole.toJson());
    }
}

TEST(RowStore, AColumnMovedOrAppendedLeavesItsSourceEmptyAndUsable)
{
    RowColumn a(DataType::String);
    const QByteArray first = QByteArray(40000, 'a');
    a.appendUtf8(first.constData(), first.size());

    RowColumn moved = std::move(a);
    // What is written to the emptied column must not land in the blocks it gave away.
    const QByteArray second = QByteArray(40000, 'b');
    a.appendUtf8(second.constData(), second.size());
    ASSERT_EQ(a.size(), 1);
    EXPECT_EQ(a.utf8At(0), second);
    EXPECT_EQ(moved.utf8At(0), first);
    moved.appendUtf8(second.constData(), second.size());
    EXPECT_EQ(moved.utf8At(0), first);
    EXPECT_EQ(moved.utf8At(1), second);

    // Appending takes the other column's texts over; both go on working.
    moved.appendRows(std::move(a));
    EXPECT_EQ(a.size(), 0);
    a.appendUtf8("c", 1);
    moved.appendUtf8("d", 1);
    ASSERT_EQ(moved.size(), 4);
    EXPECT_EQ(moved.utf8At(0), first);
    EXPECT_EQ(moved.utf8At(1), second);
    EXPECT_EQ(moved.utf8At(2), second);
    EXPECT_EQ(moved.utf8At(3), "d");
    EXPECT_EQ(a.utf8At(0), "c");
    EXPECT_EQ(moved.textBytes(), size_t(3 * 40000 + 1));
}

} // namespace rowstore_test
