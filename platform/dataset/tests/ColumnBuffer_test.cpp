#include "ColumnBuffer.h"
#include "DataPacket.h"

#include <gtest/gtest.h>

#include <vector>

using dataset::ColumnBuffer;

// Grown value by value and run by run, from the heap into a mapping of its own
// and on through several moves of that mapping: the buffer holds what a vector
// filled the same way holds, and so do its copies and what it is moved into.
TEST(ColumnBuffer, GrowsAcrossItsMemoryKindsKeepingEveryValue)
{
    const struct {
        const char* name;
        size_t values;
        size_t run;  // 1: push_back; more: append of that many
        size_t reserved;
    } cases[] = {
        {"a few values", 5, 1, 0},
        {"just under a mapping", dataset::columnbuffer_impl::MappedBytes / 8 - 1, 1, 0},
        {"into a mapping, value by value", 3 * 1000 * 1000, 1, 0},
        {"into a mapping, in runs", 2 * 1000 * 1000, 777, 0},
        {"reserved first, then past it", 400 * 1000, 1, 100 * 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ColumnBuffer<qint64> buffer;
        std::vector<qint64> expected;
        buffer.reserve(c.reserved);
        std::vector<qint64> run(c.run);
        for (size_t i = 0; i < c.values; i += c.run) {
            for (size_t k = 0; k < c.run; ++k)
                run[k] = qint64(i + k) * 7919 - 13;
            if (c.run == 1)
                buffer.push_back(run[0]);
            else
                buffer.append(run.data(), run.data() + run.size());
            expected.insert(expected.end(), run.begin(), run.end());
        }
        ASSERT_EQ(buffer.size(), expected.size());
        ASSERT_GE(buffer.capacity(), buffer.size());
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), expected.begin()));

        ColumnBuffer<qint64> copy = buffer;
        copy[0] = -1;
        copy.push_back(42);
        EXPECT_EQ(buffer[0], expected[0]) << "a copy has its own memory";
        ColumnBuffer<qint64> moved = std::move(buffer);
        EXPECT_TRUE(buffer.empty());
        EXPECT_TRUE(std::equal(moved.begin(), moved.end(), expected.begin()));
        moved = copy;
        EXPECT_EQ(moved.size(), expected.size() + 1);
        EXPECT_EQ(moved[moved.size() - 1], 42);
        buffer = std::move(moved);  // into the emptied buffer
        EXPECT_EQ(buffer.size(), expected.size() + 1);
    }
}

// The texts of a large list read piece by piece, then edited in a copy of the
// packet: the copy's new texts go after the others in its own text buffer, and
// the packet read stays as it came.
TEST(ColumnBuffer, TheTextsOfALargeStreamedListAndOfItsCopy)
{
    const int rows = 120000;
    PacketWriter w(QStringLiteral("Items"), {FieldDef{QStringLiteral("Id"), DataType::Integer},
                                             FieldDef{QStringLiteral("Name"), DataType::String, 40}});
    PacketStreamReader reader;
    for (int r = 0; r < rows; ++r) {
        w.beginRow();
        w.addInteger(r);
        if (r % 11 == 0)
            w.addNull();
        else
            w.addString(QStringLiteral("عميل \"%1\"\n").arg(r));
        w.endRow();
        if (r % 5000 == 4999)
            reader.add(w.takeText());
    }
    reader.add(w.finish());
    const DataPacket read = reader.finish();
    ASSERT_EQ(read.rowCount(), rows);
    DataPacket copy = read;
    for (int r = 0; r < rows; r += 997)
        copy.rows().setValue(r, 1, QStringLiteral("changed %1").arg(r));
    for (int r = 0; r < rows; ++r) {
        const QVariant name = r % 11 == 0 ? QVariant() : QVariant(QStringLiteral("عميل \"%1\"\n").arg(r));
        ASSERT_EQ(read.value(r, 0), QVariant(r)) << r;
        ASSERT_EQ(read.value(r, 1), name) << r;
        ASSERT_EQ(copy.value(r, 1), r % 997 == 0 ? QVariant(QStringLiteral("changed %1").arg(r)) : name) << r;
    }
}
