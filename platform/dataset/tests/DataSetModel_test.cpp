/*
 * Checks the table model that shows a ClientDataSet in a view. The tests change the data set and
 * read the model, or write through the model and look at the data set, with Qt's model tester
 * attached in most of them to catch inconsistent signals. The two share one cursor: reading cells
 * must leave it alone, while writing a cell moves it to that record and may first post the edit
 * pending on another. Failures on the way are either reported by signal or shown as an empty cell.
 */
#include "DataSetModel.h"
#include "Errors.h"
#include "TestData.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace datasetmodel_test {

using namespace dataset_testdata;

// Reads column 1 in the order of the model, so one comparison covers both the texts and the places
// of the records.
QStringList names(const DataSetModel& m)
{
    QStringList out;
    for (int r = 0; r < m.rowCount(); ++r) {
        out.append(m.data(m.index(r, 1)).toString());
    }
    return out;
}

TEST(DataSetModel, ShowsRecordsWithoutMovingTheCursor)
{
    ClientDataSet ds;
    fillItems(ds);
    ds.fieldByName(QStringLiteral("Amount"))->setDisplayFormat(QStringLiteral("#,0.00"));
    ds.fieldByName(QStringLiteral("Name"))->setDisplayLabel(QStringLiteral("Customer"));
    DataSetModel model(&ds);
    // The tester checks the model again whenever it signals a change, and in Fatal mode an
    // inconsistency ends the run at once.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), 3);
    ASSERT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Customer"));
    EXPECT_EQ(model.data(model.index(2, 2)).toString(), QStringLiteral("0.25"));
    EXPECT_EQ(model.data(model.index(1, 2)).toString(), QStringLiteral("20.00"));
    // The display format belongs to the shown text only: the editor starts from "20", not "20.00".
    EXPECT_EQ(model.data(model.index(1, 2), Qt::EditRole).toString(), QStringLiteral("20"));
    EXPECT_EQ(model.data(model.index(1, 2), DataSetModel::ValueRole).value<Currency>(), Currency(20));
    EXPECT_EQ(model.data(model.index(0, 2), Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(model.columnOf(QStringLiteral("amount")), 2);
    // The cell reads above include the last record, yet the cursor is still on the first. Record
    // numbers count from 1 and model rows from 0.
    EXPECT_EQ(ds.recNo(), 1);
    EXPECT_EQ(model.currentRow(), 0);
}

TEST(DataSetModel, FollowsInsertsEditsDeletesAndResets)
{
    ClientDataSet ds;
    fillItems(ds);
    DataSetModel model(&ds);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy current(&model, &DataSetModel::currentRowChanged);

    ds.next();
    EXPECT_EQ(current.last().at(0).toInt(), 1);
    ds.insert();   // the new record shows at its place while it is being inserted
    // insert puts the record before the current one, so with the cursor on row 1 the blank name
    // appears between "Ali" and "badr".
    EXPECT_EQ(names(model), (QStringList{"Ali", "", "badr", "Camel"}));
    ds.fieldByName(QStringLiteral("Item_id"))->setAsInteger(5);
    ds.fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("new"));
    EXPECT_EQ(names(model), (QStringList{"Ali", "new", "badr", "Camel"}));
    ds.cancel();
    EXPECT_EQ(names(model), (QStringList{"Ali", "badr", "Camel"}));
    ds.append();
    ds.fieldByName(QStringLiteral("Item_id"))->setAsInteger(5);
    ds.fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("Aaa"));
    ds.post();
    EXPECT_EQ(names(model), (QStringList{"Ali", "badr", "Camel", "Aaa"}));
    ds.edit();
    ds.fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("typed"));   // shown while typing
    EXPECT_EQ(names(model), (QStringList{"Ali", "badr", "Camel", "typed"}));
    ds.post();
    ds.setIndexFieldNames(QStringLiteral("Name"));
    // The order ignores case: "badr" comes before "Camel", although a capital C sorts ahead of a
    // small b by character code.
    EXPECT_EQ(names(model), (QStringList{"Ali", "badr", "Camel", "typed"}));
    ds.first();
    ds.edit();
    ds.fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("zed"));
    // The changed name takes the record from row 0 to row 3, and the cursor goes with it, which is
    // why the remove below takes "zed" away.
    ds.post();   // moves to its sorted place
    EXPECT_EQ(names(model), (QStringList{"badr", "Camel", "typed", "zed"}));
    EXPECT_EQ(model.currentRow(), 3);
    ds.remove();
    EXPECT_EQ(names(model), (QStringList{"badr", "Camel", "typed"}));

    // A walk with controls disabled ends in one reset.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    ds.disableControls();
    for (int i = 10; i < 20; ++i) {
        appendRow(ds, {i, QStringLiteral("n%1").arg(i), QVariant(), QVariant()});
    }
    ds.enableControls();
    EXPECT_EQ(inserts.size(), 0);
    EXPECT_EQ(resets.size(), 1);
    // Three records were left and ten were added while the controls were disabled.
    EXPECT_EQ(model.rowCount(), 13);
    ds.close();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(DataSetModel, EditsThroughTheView)
{
    ClientDataSet ds;
    fillItems(ds);
    ds.fieldByName(QStringLiteral("Item_id"))->setReadOnly(true);
    DataSetModel model(&ds);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy failed(&model, &DataSetModel::editFailed);
    EXPECT_FALSE(model.flags(model.index(0, 0)).testFlag(Qt::ItemIsEditable));
    EXPECT_TRUE(model.flags(model.index(0, 1)).testFlag(Qt::ItemIsEditable));

    // Writing to row 1 moves the cursor there and opens the record for editing, but does not post
    // it.
    EXPECT_TRUE(model.setData(model.index(1, 1), QStringLiteral("Bader")));
    EXPECT_EQ(ds.state(), ClientDataSet::State::Edit);
    EXPECT_EQ(ds.recNo(), 2);
    // Editing another row posts the first edit.
    EXPECT_TRUE(model.setData(model.index(2, 2), QStringLiteral("7.5")));
    EXPECT_EQ(ds.changeCount(), 1);
    // The refused text leaves both the open edit and the 7.5 already entered in place, as the post
    // below shows.
    EXPECT_FALSE(model.setData(model.index(2, 2), QStringLiteral("seven")));
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.first().at(1).toString(), QStringLiteral("EConvertError"));
    ds.post();
    EXPECT_EQ(model.data(model.index(1, 1)).toString(), QStringLiteral("Bader"));
    // An amount shows with the amount decimals.
    EXPECT_EQ(model.data(model.index(2, 2)).toString(), QStringLiteral("7.50"));

    // A before-post refusal is reported; a silent abort is not.
    ds.beforePost = [](ClientDataSet&) { throw EAbort(); };
    EXPECT_TRUE(model.setData(model.index(0, 1), QStringLiteral("x")));
    EXPECT_FALSE(model.setData(model.index(1, 1), QStringLiteral("y")));
    EXPECT_EQ(failed.size(), 1);
}

TEST(DataSetModel, ACalculationThatFailsShowsEmpty)
{
    ClientDataSet ds;
    // The calculated field is added before the packet is loaded, yet it shows as column 4, after
    // the four columns of the packet.
    ds.addCalculatedField(QStringLiteral("Label"), DataType::String, 20);
    ds.onCalcFields = [](ClientDataSet& d) {
        // Fails for the second record alone, so the check covers both the empty cell and the
        // records around it, which must still calculate.
        if (d.fieldByName(QStringLiteral("Item_id"))->asInteger() == 2) {
            throw EDatabaseError(QStringLiteral("lookup failed"));
        }
        d.fieldByName(QStringLiteral("Label"))->setAsString(QStringLiteral("#") + d.fieldByName(QStringLiteral("Item_id"))->asString());
    };
    DataPacket rows(QStringLiteral("T"), itemFields());
    for (int i = 1; i <= 3; ++i) {
        rows.appendRow({i, QVariant(), QVariant(), QVariant()});
    }
    ds.loadPacket(std::move(rows));
    DataSetModel model(&ds);
    EXPECT_EQ(model.data(model.index(0, 4)).toString(), QStringLiteral("#1"));
    EXPECT_EQ(model.data(model.index(1, 4)).toString(), QString());
    EXPECT_EQ(model.data(model.index(2, 4)).toString(), QStringLiteral("#3"));
}

} // namespace datasetmodel_test
