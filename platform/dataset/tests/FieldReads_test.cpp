// The typed reads of a field (asInteger, asString, …) give what converting its QVariant value
// gives, for every type a column holds, null or not, whether the value is read from the stored
// row, from the edit buffer, from a column of another type, or while the data set filters.

#include "ClientDataSet.h"
#include "Errors.h"
#include "TestData.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace fieldreads_test {

using namespace dataset_testdata;

std::string outcome(const std::function<QString()>& read)
{
    try {
        return "ok " + read().toStdString();
    } catch (const Exception& e) {
        return "error " + e.message().toStdString();
    }
}

// Every typed read of the field, each beside the conversion of its QVariant value.
struct Reads {
    std::string name;
    std::vector<std::pair<std::string, std::string>> got;   // (typed, converted)
};

Reads readAll(const Field* f)
{
    const QString& n = f->fieldName();
    const auto converted = [f, n](DataType to) {
        const QVariant v = f->value();
        return v.isValid() ? dataset::convertValue(v, to, n) : QVariant();
    };
    Reads r{n.toStdString(), {}};
    r.got.emplace_back(outcome([f] { return QString::number(f->asInteger()); }),
                       outcome([&] { return QString::number(converted(DataType::Integer).toInt()); }));
    r.got.emplace_back(outcome([f] { return QString::number(f->asLargeInt()); }),
                       outcome([&] { return QString::number(converted(DataType::LargeInt).toLongLong()); }));
    r.got.emplace_back(outcome([f] { return QString::number(f->asBoolean()); }),
                       outcome([&] { return QString::number(converted(DataType::Boolean).toBool()); }));
    r.got.emplace_back(outcome([f] { return f->asCurrency().toString(); }),
                       outcome([&] { return converted(DataType::Currency).value<Currency>().toString(); }));
    r.got.emplace_back(outcome([f] { return QString::number(f->asFloat(), 'g', 17); }),
                       outcome([&] { return QString::number(converted(DataType::Float).toDouble(), 'g', 17); }));
    // A null text and an empty one are told apart.
    r.got.emplace_back(outcome([f] { const QString s = f->asString(); return s.isNull() ? QStringLiteral("<null>") : s; }),
                       outcome([&] {
                           const QString s = dataset::valueToText(f->value(), f->dataType());
                           return s.isNull() ? QStringLiteral("<null>") : s;
                       }));
    return r;
}

void expectSame(const Reads& r, const std::string& where)
{
    static const char* const reads[] = {"asInteger", "asLargeInt", "asBoolean", "asCurrency", "asFloat", "asString"};
    for (size_t i = 0; i < r.got.size(); ++i)
        EXPECT_EQ(r.got[i].first, r.got[i].second) << where << ": " << r.name << "." << reads[i];
}

const qint64 Big = qint64(1) << 40;

// One column of each type, and the rows it holds (each row sets every column).
QList<FieldDef> columns()
{
    return {def("S", DataType::SmallInt), def("I", DataType::Integer),  def("L", DataType::LargeInt),
            def("B", DataType::Boolean),  def("C", DataType::Currency), def("F", DataType::Float),
            def("T", DataType::String, 20), def("M", DataType::Memo),   def("Wide", DataType::Integer),
            def("Long", DataType::String, 20)};
}

QList<QVariantList> rows()
{
    const QVariant null;
    return {
        {null, null, null, null, null, null, null, null, null, null},
        {0, 0, 0, false, moneyValue("0"), 0.0, QString(""), QString(""), 0, QString("")},
        {7, -7, qlonglong(Big), true, moneyValue("10.5"), 0.1, QStringLiteral("Ali"), QStringLiteral("علي"), 12,
         QStringLiteral("12")},
        {-32768, std::numeric_limits<int>::min(), qlonglong(-Big), false, moneyValue("-0.0001"), -1e300,
         QStringLiteral("true"), QStringLiteral("1"), std::numeric_limits<int>::max(), QStringLiteral(" 3.5 ")},
        {32767, std::numeric_limits<int>::max(), qlonglong(std::numeric_limits<int>::min()), true,
         moneyValue("922337203685.4775"), 5e-324, QStringLiteral("x"), QStringLiteral("0"), -1,
         QStringLiteral("٣٤")},
    };
}

// A data set with those rows. "Wide" is declared LargeInt over the Integer column and "Long" Memo
// over the String column, so they are read through a conversion of the column's values.
void fill(ClientDataSet& ds)
{
    ds.addField(std::make_unique<Field>(QStringLiteral("Wide"), DataType::LargeInt));
    ds.addField(std::make_unique<Field>(QStringLiteral("Long"), DataType::Memo));
    ds.createDataSet(columns());
    const QList<FieldDef> defs = columns();
    for (const QVariantList& row : rows()) {
        ds.append();
        for (qsizetype i = 0; i < defs.size(); ++i)
            ds.fieldByName(defs[i].name)->setValue(row[i]);
        ds.post();
    }
    ds.mergeChangeLog();
}

TEST(FieldReads, TypedReadsAreTheConvertedValueInEveryWayOfReading)
{
    ClientDataSet ds;
    fill(ds);
    ASSERT_EQ(ds.recordCount(), int(rows().size()));

    int record = 0;
    for (ds.first(); !ds.eof(); ds.next(), ++record) {
        const std::string where = "row " + std::to_string(record);
        for (int i = 0; i < ds.fieldCount(); ++i)
            expectSame(readAll(ds.field(i)), where);
    }

    // In edit state the reads see the edit buffer, not the stored row.
    ds.first();
    ds.next();
    ds.next();
    ds.edit();
    ds.fieldByName(QStringLiteral("I"))->setValue(99);
    ds.fieldByName(QStringLiteral("T"))->setValue(QStringLiteral("edited"));
    ds.fieldByName(QStringLiteral("B"))->setValue(QVariant());
    EXPECT_EQ(ds.fieldByName(QStringLiteral("I"))->asInteger(), 99);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("T"))->asString(), QStringLiteral("edited"));
    EXPECT_FALSE(ds.fieldByName(QStringLiteral("B"))->asBoolean());
    for (int i = 0; i < ds.fieldCount(); ++i)
        expectSame(readAll(ds.field(i)), "edit");
    ds.cancel();
    EXPECT_EQ(ds.fieldByName(QStringLiteral("I"))->asInteger(), -7);
    EXPECT_TRUE(ds.fieldByName(QStringLiteral("B"))->asBoolean());

    // While the data set filters, the reads see the row being looked at, not the current one.
    std::vector<Reads> seen;
    ds.onFilterRecord = [&seen](ClientDataSet& d) {
        for (int i = 0; i < d.fieldCount(); ++i)
            seen.push_back(readAll(d.field(i)));
        return d.fieldByName(QStringLiteral("I"))->asInteger() >= 0;
    };
    ds.setFiltered(true);
    EXPECT_EQ(ds.recordCount(), 3);   // the rows with I null, 0 and the largest int
    ASSERT_FALSE(seen.empty());
    for (const Reads& r : seen)
        expectSame(r, "filter");
}

} // namespace fieldreads_test
