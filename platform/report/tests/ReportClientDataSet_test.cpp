/*
 * Checks the view through which the report engine reads a client data set. The first test fills a
 * data set with a calculated field, a display format and a filter, wraps it in a view and prints a
 * small template from it. Its calculation counter is reset before the view is built and again
 * before the report is prepared, so the cost of each stage is measured apart. The second test
 * wraps a data set that was never opened.
 */
#include "ClientDataSet.h"
#include "ReportClientDataSet.h"
#include "ReportTestUtil.h"

#include <gtest/gtest.h>

using namespace reporttest;

namespace {

FieldDef column(const char* name, DataType type, int size = 0)
{
    FieldDef d;
    d.name = QString::fromLatin1(name);
    d.type = type;
    d.size = size;
    return d;
}

// Values go in by position, values[0] into field(0) and so on, so a list has to follow the order
// of the fields. Nothing is in the data set's records until post().
void addRecord(ClientDataSet& ds, const QVariantList& values)
{
    ds.append();
    for (int i = 0; i < values.size(); ++i) {
        ds.field(i)->setValue(values[i]);
    }
    ds.post();
}

} // namespace

// A report window hands its client data sets to the engine through the view: every row of
// the data set's view, calculated fields computed once per row, display formats applied,
// and the cursor left where it was.
TEST(ReportClientDataSet, ReportPrintsTheDataSetsViewWithCalculatedFields)
{
    ClientDataSet ds;
    ds.addCalculatedField(QStringLiteral("Total"), DataType::Currency);
    int calculations = 0;
    // For "Mirror" this gives 1250 × 2 = 2500. "Door" has a null cost, which counts as 0 here, so
    // its total is 0 × 4 = 0 and not null.
    ds.onCalcFields = [&](ClientDataSet& d) {
        ++calculations;
        d.fieldByName(QStringLiteral("Total"))
            ->setAsCurrency(d.fieldByName(QStringLiteral("Cost"))->asCurrency() * d.fieldByName(QStringLiteral("Qty"))->asInteger());
    };
    ds.createDataSet({column("Damage_id", DataType::SmallInt), column("FailureNameE", DataType::String, 50),
                      column("Cost", DataType::Currency), column("Qty", DataType::Integer)});
    ds.fieldByName(QStringLiteral("Cost"))->setDisplayFormat(QStringLiteral("#,##0.00"));
    addRecord(ds, {1, QStringLiteral("Mirror"), QVariant::fromValue(Currency(1250)), 2});
    addRecord(ds, {2, QStringLiteral("Tyre"), QVariant::fromValue(Currency::fromRaw(3005000)), 1});
    addRecord(ds, {3, QStringLiteral("Door"), QVariant(), 4});
    ds.onFilterRecord = [](ClientDataSet& d) { return d.fieldByName(QStringLiteral("Damage_id"))->asInteger() != 2; };
    ds.setFiltered(true);
    // With record 2 filtered out, the second place is "Door". The cursor is put there so that a
    // view that moved it and did not put it back would show.
    ds.setRecNo(2);

    // Posting the records above may already have run the handler, and those runs must not count.
    calculations = 0;
    report::ClientDataSetView view(ds);
    EXPECT_EQ(view.rowCount(), 2);
    EXPECT_LE(calculations, 3) << "each record once, and the current one again";
    EXPECT_EQ(ds.recNo(), 2);

    report::Report rep(parseTemplate(QStringLiteral(R"T(norvanta-report 1
language en
data db2 height=6
  text 0,0,30,6 "[db2.FailureNameE]"
  text 30,0,30,6 "[db2.Cost]"
  text 60,0,30,6 "[db2.Total]" format=money
summary height=6
  text 0,0,60,6 "[Sum(db2.Total)]" format=money
)T")));
    rep.setDataSet(QStringLiteral("db2"), &view);
    calculations = 0;
    const auto page = rep.prepare().pages[0];
    EXPECT_EQ(calculations, 0) << "the report reads the view, not the data set";
    // The empty cost of "Door" prints nothing; its total is 0.
    EXPECT_EQ(page.texts(), (QStringList{QStringLiteral("Mirror"), QStringLiteral("1,250.00"), QStringLiteral("2,500.00"),
                                         QStringLiteral("Door"), QStringLiteral("0.00"), QStringLiteral("2,500.00")}))
        << dump(page).toStdString();
}

TEST(ReportClientDataSet, ClosedDataSetGivesItsFieldsAndNoRows)
{
    ClientDataSet ds;
    ds.addCalculatedField(QStringLiteral("VoucherTime"), DataType::String, 20);
    report::ClientDataSetView view(ds);
    EXPECT_EQ(view.rowCount(), 0);
    // The field is found without regard to case, and it is known although createDataSet() was not
    // called.
    EXPECT_EQ(view.fieldIndex(QStringLiteral("vouchertime")), 0);
}
