// The rows of a data set held in memory: every value reads back as it was put, whatever
// the kinds a field's values take one after another.

#include "ReportData.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using report::MemoryDataSet;
using report::Value;

// Reads back equal, display texts included.
void expectSame(const Value& got, const Value& want, const char* where)
{
    // Value's == compares the data alone and leaves the display text out, so the display text and
    // its flag need checks of their own below.
    EXPECT_TRUE(got == want) << where << ": " << got.toText().toStdString() << " for " << want.toText().toStdString();
    // An Integer 0, a false and a Null are different values. Comparing the type by itself makes a
    // failure name the kind that came back.
    EXPECT_EQ(int(got.type()), int(want.type())) << where;
    EXPECT_EQ(got.hasDisplayText(), want.hasDisplayText()) << where;
    EXPECT_EQ(got.displayText(), want.displayText()) << where;
}

TEST(MemoryDataSet, EveryValueReadsBackAsItWasPut)
{
    const Value null;
    const Value amount(Currency::fromRaw(-123456789));
    const Value shown = Value(qint64(7)).withDisplayText(QStringLiteral("seven"));
    // Each case is the history of one field. The kinds change within some columns, nulls come
    // before the first real value, and a display text appears at the first or at a later row, so a
    // set that settled on one kind per field too early would lose something. An empty text has to
    // come back as Text, not as Null.
    const struct {
        const char* what;
        QList<Value> column;   // one field's values, row by row
    } cases[] = {
        {"whole numbers", {Value(qint64(1)), Value(std::numeric_limits<qint64>::min()), Value(qint64(0))}},
        {"money", {amount, Value(Currency()), Value(Currency::fromRaw(1))}},
        {"floats", {Value(0.1), Value(-0.0), Value(std::numeric_limits<double>::max())}},
        {"Booleans", {Value(true), Value(false)}},
        {"texts", {Value(QStringLiteral("شركة الخليج")), Value(QString()), Value(QStringLiteral(""))}},
        {"nulls first", {null, null, Value(qint64(5)), null, Value(qint64(6))}},
        {"nulls only", {null, null}},
        {"a null among texts", {Value(QStringLiteral("a")), null, Value(QStringLiteral("b"))}},
        {"a zero and a null", {Value(qint64(0)), null, Value(false)}},
        {"kinds that change", {Value(qint64(1)), Value(QStringLiteral("1")), amount, null, Value(1.5)}},
        {"a display text later", {Value(qint64(1)), shown, Value(qint64(2))}},
        {"a display text first", {shown, Value(qint64(2)), null}},
        {"bytes", {Value::bytes(QByteArray("\0x", 2)), Value(qint64(3))}},
        {"an empty display text", {Value(QStringLiteral("x")).withDisplayText(QString()), Value(QStringLiteral("x"))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The field between two others, and rows that give fewer values than there are fields.
        MemoryDataSet set({QStringLiteral("Before"), QStringLiteral("Field"), QStringLiteral("After")});
        for (int r = 0; r < c.column.size(); ++r) {
            // Odd rows give two values for three fields. The missing third one must read as Null,
            // not as the value of the row before.
            if (r % 2)
                set.addRow({Value(qint64(r)), c.column[r]});
            else
                set.addRow({Value(qint64(r)), c.column[r], Value(QStringLiteral("after"))});
        }
        ASSERT_EQ(set.rowCount(), c.column.size());
        for (int r = 0; r < c.column.size(); ++r) {
            expectSame(set.value(r, 1), c.column[r], "added");
            expectSame(set.value(r, 0), Value(qint64(r)), "the field before");
            expectSame(set.value(r, 2), r % 2 ? Value() : Value(QStringLiteral("after")), "the field after");
        }
        // The same values set in the other order over rows of other kinds.
        MemoryDataSet again({QStringLiteral("Field")});
        for (int r = 0; r < c.column.size(); ++r)
            again.addRow({r % 2 ? Value(qint64(r)) : Value()});
        // The rows start as Null, 1, Null, 3 and so on, and are overwritten from the last to the
        // first. Kinds thus change in place and in another order than addRow() met them.
        for (int r = int(c.column.size()) - 1; r >= 0; --r)
            again.setValue(r, 0, c.column[r]);
        for (int r = 0; r < c.column.size(); ++r)
            expectSame(again.value(r, 0), c.column[r], "set");
    }
}

TEST(MemoryDataSet, FieldsAddedLaterAndPlacesOutsideTheRowsAreNull)
{
    MemoryDataSet set({QStringLiteral("Id")});
    set.addRow({Value(qint64(1))});
    // The second value has no field to go to. When "Name" is added on the next line as field 1,
    // this text must not turn up in it, which the check of value(1, 1) shows.
    set.addRow({Value(qint64(2)), Value(QStringLiteral("past the fields"))});
    set.addField(QStringLiteral("Name"));
    set.addRow({Value(qint64(3)), Value(QStringLiteral("c"))});
    EXPECT_EQ(set.fieldCount(), 2);
    EXPECT_TRUE(set.value(0, 1).isNull());
    EXPECT_TRUE(set.value(1, 1).isNull());
    EXPECT_EQ(set.value(2, 1).toText(), QStringLiteral("c"));
    // A row that is older than the field can still be given a value in it.
    set.setValue(0, 1, Value(QStringLiteral("a")));
    EXPECT_EQ(set.value(0, 1).toText(), QStringLiteral("a"));
    EXPECT_EQ(set.fieldIndex(QStringLiteral("NAME")), 1);
    // The set has rows 0 to 2 and fields 0 and 1, so these are the places just before and just
    // after each range.
    for (const auto& [row, field] : {std::pair{-1, 0}, {3, 0}, {0, -1}, {0, 2}}) {
        EXPECT_TRUE(set.value(row, field).isNull()) << row << "," << field;
        set.setValue(row, field, Value(qint64(9)));   // nothing happens
    }
    // The writes outside added no row and did not spill into the last one, whose Id is still 3.
    EXPECT_EQ(set.rowCount(), 3);
    EXPECT_EQ(set.value(2, 0).toInteger(), 3);
}

} // namespace
