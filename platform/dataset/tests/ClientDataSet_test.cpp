/*
 * Runs an in-memory data set through its public interface and checks editing, cursor movement,
 * filtering, sorting, searching, computed fields and notices to attached controls. Each test
 * builds its own data sets, mostly from one item table with ids 1, 2, 3 and names Ali, badr,
 * Camel, of which only record 2 is inactive. A typical path is edit, insert or append, then field
 * assignments, then post or cancel, after which state, position, visible order and the count of
 * pending changes are read back. Steps within a test build on one another, so moving one changes
 * the cursor or data that later checks expect.
 */
#include "ClientDataSet.h"
#include "DataSetModel.h"
#include "DataSource.h"
#include "Errors.h"
#include "TestData.h"

#include <gtest/gtest.h>

namespace clientdataset_test {

using namespace dataset_testdata;
using State = ClientDataSet::State;

// Turns a thrown Exception into its text so that a message can be compared in one line. Without a
// throw it returns a fixed text, which makes a comparison with an expected message fail. An
// exception of an unrelated type passes through and fails the test.
std::string errorText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Exception& e) {
        return e.message().toStdString();
    }
    return "no error";
}

TEST(ClientDataSet, EditPostAndCancel)
{
    ClientDataSet ds;
    fillItems(ds);
    // The pointer belongs to the field, not to a record's value, so it stays usable through cancel
    // and post and shows the current content each time.
    Field* name = ds.fieldByName(QStringLiteral("name"));   // names ignore case
    ds.edit();
    EXPECT_EQ(ds.state(), State::Edit);
    name->setAsString(QStringLiteral("Alia"));
    EXPECT_TRUE(ds.modified());
    EXPECT_EQ(name->asString(), QStringLiteral("Alia"));
    EXPECT_EQ(name->oldValue().toString(), QStringLiteral("Ali"));
    ds.cancel();
    EXPECT_EQ(ds.state(), State::Browse);
    EXPECT_EQ(name->asString(), QStringLiteral("Ali"));

    ds.edit();
    name->setAsString(QStringLiteral("Alia"));
    ds.post();
    EXPECT_EQ(ds.state(), State::Browse);
    EXPECT_EQ(name->asString(), QStringLiteral("Alia"));
    EXPECT_EQ(name->oldValue().toString(), QStringLiteral("Ali"));   // not applied yet
    EXPECT_EQ(ds.changeCount(), 1);
    EXPECT_EQ(ds.updateStatus(), ClientDataSet::UpdateStatus::Modified);

    // Editing it back to what it was leaves nothing pending.
    ds.edit();
    // Pending changes are measured against the old value, not against the previous post: Ali to
    // Alia counted 1, and Alia back to Ali brings the count to 0.
    name->setAsString(QStringLiteral("Ali"));
    ds.post();
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_EQ(ds.updateStatus(), ClientDataSet::UpdateStatus::Unmodified);
}

TEST(ClientDataSet, InsertAppendAndDeletePlaceTheCursor)
{
    ClientDataSet ds;
    fillItems(ds);
    ds.next();   // on 2
    // An insert takes the current position and pushes the current record down: with the cursor on
    // record 2 the new one gets number 2, and the old record 2 becomes number 3.
    ds.insert();
    EXPECT_EQ(ds.recNo(), 2);
    ds.fieldByName(QStringLiteral("Item_id"))->setAsInteger(9);
    ds.post();
    EXPECT_EQ(column(ds, "Item_id"), (QStringList{"1", "9", "2", "3"}));

    // Append ignores the cursor, which stands on record 2 here, and puts the new record after the
    // four existing ones.
    ds.append();
    ds.fieldByName(QStringLiteral("Item_id"))->setAsInteger(10);
    ds.post();
    EXPECT_EQ(ds.recNo(), 5);
    EXPECT_EQ(ds.recordCount(), 5);

    // Position 2 holds the inserted id 9. Removing it leaves the cursor at the same position,
    // where id 2 has moved up.
    ds.setRecNo(2);
    ds.remove();   // the next record becomes current
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Item_id"))->asInteger(), 2);
    ds.last();
    ds.remove();   // the last one: the one before becomes current
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Item_id"))->asInteger(), 3);
    EXPECT_EQ(column(ds, "Item_id"), (QStringList{"1", "2", "3"}));
    // 9 and 10 were inserted and deleted again: nothing of them is pending.
    EXPECT_EQ(ds.changeCount(), 0);

    // Deleting during an insert only drops the new record.
    ds.append();
    // The appended record was never posted, so remove works like a cancel here: the state returns
    // to Browse and the three stored records stay.
    ds.remove();
    EXPECT_EQ(ds.state(), State::Browse);
    EXPECT_EQ(ds.recordCount(), 3);

    // The loop ends because remove leaves the cursor on a remaining record each time, until none
    // is left and a further remove is an error.
    while (!ds.isEmpty()) {
        ds.remove();
    }
    EXPECT_NE(errorText([&] { ds.remove(); }).find("empty dataset"), std::string::npos);
    // Edit on an empty data set inserts, as the windows expect.
    ds.edit();
    EXPECT_EQ(ds.state(), State::Insert);
}

TEST(ClientDataSet, EventsRunInOrder)
{
    ClientDataSet ds;
    fillItems(ds);
    QStringList log;
    // Builds a handler that writes its own name to the shared log. The log is captured by
    // reference and the name as a pointer, which is enough because string literals live as long as
    // the program.
    auto rec = [&](const char* name) { return [&log, name](ClientDataSet&) { log.append(QString::fromLatin1(name)); }; };
    ds.beforeInsert = rec("beforeInsert");
    ds.afterInsert = rec("afterInsert");
    ds.onNewRecord = rec("onNewRecord");
    ds.beforeEdit = rec("beforeEdit");
    ds.afterEdit = rec("afterEdit");
    ds.beforePost = rec("beforePost");
    ds.afterPost = rec("afterPost");
    ds.beforeCancel = rec("beforeCancel");
    ds.afterCancel = rec("afterCancel");
    ds.beforeDelete = rec("beforeDelete");
    ds.afterDelete = rec("afterDelete");
    ds.beforeScroll = rec("beforeScroll");
    ds.afterScroll = rec("afterScroll");

    // The cases share one data set and run in this order. The first adds record 4, the next two
    // edit it, and the remove case deletes it again, which leaves the cursor on record 3 so that
    // first has somewhere to move. Reordering them changes the events that are expected.
    const struct { std::function<void()> action; QStringList expected; } cases[] = {
        {[&] { ds.append(); ds.field(0)->setAsInteger(4); ds.post(); },
         {"beforeInsert", "beforeScroll", "onNewRecord", "afterInsert", "afterScroll", "beforePost", "afterPost"}},
        {[&] { ds.edit(); ds.field(1)->setAsString(QStringLiteral("x")); ds.post(); },
         {"beforeEdit", "afterEdit", "beforePost", "afterPost"}},
        {[&] { ds.edit(); ds.cancel(); }, {"beforeEdit", "afterEdit", "beforeCancel", "afterCancel"}},
        {[&] { ds.remove(); }, {"beforeDelete", "beforeScroll", "afterDelete", "afterScroll"}},
        {[&] { ds.first(); }, {"beforeScroll", "afterScroll"}},
        {[&] { ds.next(); ds.prior(); }, {"beforeScroll", "afterScroll", "beforeScroll", "afterScroll"}},
        // A move posts a pending edit first.
        {[&] { ds.edit(); ds.field(1)->setAsString(QStringLiteral("y")); ds.next(); },
         {"beforeEdit", "afterEdit", "beforePost", "afterPost", "beforeScroll", "afterScroll"}},
        // A new record that only got its defaults is dropped by a move, not posted.
        {[&] { ds.append(); ds.first(); },
         {"beforeInsert", "beforeScroll", "onNewRecord", "afterInsert", "afterScroll", "beforeCancel", "afterCancel",
          "beforeScroll", "afterScroll"}},
    };
    for (const auto& c : cases) {
        // The log is shared by all cases, so it is emptied before each action to hold the events
        // of that action alone.
        log.clear();
        c.action();
        EXPECT_EQ(log, c.expected);
    }
}

TEST(ClientDataSet, AnExceptionFromABeforeHandlerAbandonsTheOperation)
{
    const struct {
        const char* what;
        // A pointer to member lets one loop install the throwing handler in a different slot for
        // each case.
        ClientDataSet::Handler ClientDataSet::*handler;
        std::function<void(ClientDataSet&)> action;
        // Only the beforePost case ends in Edit, because its edit had already begun when the
        // handler threw. The onNewRecord case is the one that has to undo work: that handler runs
        // after beforeScroll, yet the record count must be 3 and the cursor on 1 again.
        State stateAfter;
        int recordsAfter;
    } cases[] = {
        {"beforeInsert", &ClientDataSet::beforeInsert, [](ClientDataSet& ds) { ds.append(); }, State::Browse, 3},
        {"onNewRecord", &ClientDataSet::onNewRecord, [](ClientDataSet& ds) { ds.insert(); }, State::Browse, 3},
        {"beforeEdit", &ClientDataSet::beforeEdit, [](ClientDataSet& ds) { ds.edit(); }, State::Browse, 3},
        {"beforePost", &ClientDataSet::beforePost,
         [](ClientDataSet& ds) { ds.edit(); ds.field(1)->setAsString(QStringLiteral("zz")); ds.post(); }, State::Edit, 3},
        {"beforeDelete", &ClientDataSet::beforeDelete, [](ClientDataSet& ds) { ds.remove(); }, State::Browse, 3},
        {"beforeScroll", &ClientDataSet::beforeScroll, [](ClientDataSet& ds) { ds.next(); }, State::Browse, 3},
    };
    for (const auto& c : cases) {
        ClientDataSet ds;
        fillItems(ds);
        // Set only after the table is filled, so that filling it cannot set off the exception.
        ds.*(c.handler) = [](ClientDataSet&) { throw EAbort(); };
        EXPECT_THROW(c.action(ds), EAbort) << c.what;
        EXPECT_EQ(ds.state(), c.stateAfter) << c.what;
        EXPECT_EQ(ds.recordCount(), c.recordsAfter) << c.what;
        EXPECT_EQ(ds.recNo(), 1) << c.what;
        if (c.stateAfter == State::Edit) {
            // The user's input is still there to be corrected.
            EXPECT_EQ(ds.field(1)->asString(), QStringLiteral("zz"));
        } else {
            EXPECT_EQ(ds.field(1)->asString(), QStringLiteral("Ali")) << c.what;
        }
        // This holds for the beforePost case too: the typed zz sits in the open edit, and a change
        // counts as pending only once it is posted.
        EXPECT_EQ(ds.changeCount(), 0) << c.what;
    }
}

TEST(ClientDataSet, FieldRulesAreEnforced)
{
    ClientDataSet ds;
    // The object name becomes the prefix of errors raised by the data set, as in "db: Field 'Nope'
    // not found". The errors about a field's value further down carry no prefix.
    ds.setObjectName(QStringLiteral("db"));
    fillItems(ds);
    Field* id = ds.fieldByName(QStringLiteral("ITEM_ID"));
    Field* name = ds.fieldByName(QStringLiteral("Name"));
    EXPECT_EQ(errorText([&] { ds.fieldByName(QStringLiteral("Nope")); }), "db: Field 'Nope' not found");
    // findField answers an unknown name with null where fieldByName throws, so it suits callers
    // for whom a missing field is normal.
    EXPECT_EQ(ds.findField(QStringLiteral("Nope")), nullptr);
    EXPECT_EQ(errorText([&] { name->setAsString(QStringLiteral("x")); }), "db: Dataset not in edit or insert mode");

    ds.append();
    EXPECT_EQ(errorText([&] { ds.post(); }), "Field 'Item_id' must have a value");
    EXPECT_EQ(ds.state(), State::Insert);
    // The message for a missing value follows the display label, while the conversion message
    // below still shows the field's real name, Item_id.
    id->setDisplayLabel(QStringLiteral("Item no."));
    EXPECT_EQ(errorText([&] { ds.post(); }), "Field 'Item no.' must have a value");
    EXPECT_EQ(errorText([&] { id->setAsString(QStringLiteral("12a")); }), "'12a' is not a valid integer value for field 'Item_id'.");
    // Spaces around a number are ignored, but a stray character as in 12a is refused.
    id->setAsString(QStringLiteral(" 12 "));
    EXPECT_EQ(id->asInteger(), 12);
    id->setAsString(QString());   // an empty text makes a number null
    EXPECT_TRUE(id->isNull());
    // Item_id was just made null, and the post below would refuse it without a value.
    id->setAsInteger(12);
    // A text longer than the field is cut to its size.
    name->setAsString(QStringLiteral("abcdefghijKLM"));
    EXPECT_EQ(name->asString(), QStringLiteral("abcdefghij"));
    // Currency keeps four decimals and rounds: 1.23456 becomes 1.2346, where cutting off would
    // give 1.2345.
    ds.fieldByName(QStringLiteral("Amount"))->setAsString(QStringLiteral("1.23456"));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Amount"))->asCurrency(), money("1.2346"));
    ds.post();

    // A field's change handler runs after the value is stored, and only for real changes by
    // the window (not for the record's loading).
    QStringList changes;
    // The handler reads the field itself, so finding the new text in the list proves that the
    // value was stored first. The cancel that follows puts the old value back without a second
    // call, so the list keeps a single entry.
    name->onChange = [&](Field& f) { changes.append(f.asString()); };
    ds.edit();
    name->setAsString(QStringLiteral("seen"));
    ds.cancel();
    EXPECT_EQ(changes, QStringList{"seen"});
    name->onChange = nullptr;

    name->setReadOnly(true);
    // Edit mode is entered first so that the refusal comes from the read-only flag and not from
    // the data set being in Browse.
    ds.edit();
    EXPECT_EQ(errorText([&] { name->setAsString(QStringLiteral("x")); }), "Field 'Name' cannot be modified");
    ds.cancel();

    ClientDataSet small;
    small.createDataSet({def("N", DataType::SmallInt)});
    small.append();
    // A 16-bit integer ends at 32767. The value 40000 must be refused rather than wrapped to
    // -25536, while the lower limit -32768 is still accepted.
    EXPECT_THROW(small.field(0)->setAsInteger(40000), EConvertError);
    small.field(0)->setAsInteger(-32768);
    EXPECT_EQ(small.field(0)->asInteger(), -32768);
}

TEST(ClientDataSet, CursorWalksAndBookmarksSurviveSortAndFilter)
{
    ClientDataSet ds;
    ClientDataSet empty;
    // Without records the cursor is at both ends at once, the record number is 0 because real ones
    // start at 1, and reading a field gives null instead of an error.
    empty.createDataSet(itemFields());
    EXPECT_TRUE(empty.bof());
    EXPECT_TRUE(empty.eof());
    EXPECT_EQ(empty.recNo(), 0);
    EXPECT_TRUE(empty.fieldByName(QStringLiteral("Name"))->isNull());

    fillItems(ds);
    EXPECT_TRUE(ds.bof());
    EXPECT_FALSE(ds.eof());
    // The result is the distance really moved: from record 1 of 3, a move by 5 stops after 2 steps
    // on record 3 and sets eof. Moving back by 1 then lands on record 2.
    EXPECT_EQ(ds.moveBy(5), 2);
    EXPECT_TRUE(ds.eof());
    EXPECT_EQ(ds.moveBy(-1), -1);
    const Bookmark two = ds.bookmark();
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Item_id"))->asInteger(), 2);

    // Ignoring case matters for this order: comparing character codes would put Camel before badr.
    ds.setIndexFieldNames(QStringLiteral("Name"));   // Ali, badr, Camel (text without case)
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Item_id"))->asInteger(), 2);   // the index keeps the record
    EXPECT_EQ(column(ds, "Name"), (QStringList{"Ali", "badr", "Camel"}));
    ds.gotoBookmark(two);
    EXPECT_EQ(ds.recNo(), 2);

    ds.onFilterRecord = [](ClientDataSet& d) { return d.fieldByName(QStringLiteral("Active"))->asBoolean(); };
    ds.setFiltered(true);
    // The filter hides record 2, the inactive one, so its bookmark cannot be reached for now. It
    // works again once the filter is off, because a bookmark stands for the record and not for a
    // position. Only deleting the record ends it for good.
    EXPECT_FALSE(ds.bookmarkValid(two));
    EXPECT_NE(errorText([&] { ds.gotoBookmark(two); }).find("Record not found"), std::string::npos);
    ds.setFiltered(false);
    EXPECT_TRUE(ds.bookmarkValid(two));
    ds.gotoBookmark(two);
    ds.remove();
    EXPECT_FALSE(ds.bookmarkValid(two));
}

TEST(ClientDataSet, LocateAndLookup)
{
    ClientDataSet ds;
    fillItems(ds);
    using O = ClientDataSet::LocateOption;
    // The last member is the record number on which the search must stop, with 0 for a miss.
    const struct { const char* fields; QVariant values; ClientDataSet::LocateOptions options; int found; } cases[] = {
        {"Item_id", 3, {}, 3},
        {"Item_id", QStringLiteral("2"), {}, 2},   // converted to the field's type
        {"Item_id", 7, {}, 0},
        {"Name", QStringLiteral("BADR"), {}, 0},
        {"Name", QStringLiteral("BADR"), O::CaseInsensitive, 2},
        {"Name", QStringLiteral("Cam"), {}, 0},
        {"Name", QStringLiteral("Cam"), O::PartialKey, 3},
        {"Name", QStringLiteral("cam"), O::PartialKey | O::CaseInsensitive, 3},
        {"Active;Amount", QVariantList{true, moneyValue("0.25")}, {}, 3},
        {"Active;Amount", QVariantList{false, moneyValue("0.25")}, {}, 0},
        {"Name", QVariant(), {}, 0},
    };
    for (const auto& c : cases) {
        // No case expects record 1, so starting there makes a hit visible as a move and a miss as
        // no move at all.
        ds.setRecNo(1);
        const bool found = ds.locate(QString::fromLatin1(c.fields), c.values, c.options);
        EXPECT_EQ(found, c.found > 0) << c.fields << " " << c.values.toString().toStdString();
        EXPECT_EQ(ds.recNo(), c.found > 0 ? c.found : 1) << c.fields;   // a miss leaves the cursor
    }
    ds.edit();
    // The last case above was a miss, so this empties the name of record 1. The same search for a
    // null failed there only because no name was null yet.
    ds.fieldByName(QStringLiteral("Name"))->clear();
    ds.post();
    EXPECT_TRUE(ds.locate(QStringLiteral("Name"), QVariant()));   // a null finds a null

    ds.first();
    EXPECT_EQ(ds.lookup(QStringLiteral("Item_id"), 2, QStringLiteral("Name")).toString(), QStringLiteral("badr"));
    // With several result fields the answer is a list in the order they were named; with one field
    // it is the plain value. A key that is not found gives an invalid value, which callers can
    // test for.
    EXPECT_EQ(ds.lookup(QStringLiteral("Item_id"), 3, QStringLiteral("Name;Amount")).toList(),
              (QVariantList{QStringLiteral("Camel"), moneyValue("0.25")}));
    EXPECT_FALSE(ds.lookup(QStringLiteral("Item_id"), 9, QStringLiteral("Name")).isValid());
    EXPECT_EQ(ds.recNo(), 1);   // lookup does not move
}

TEST(ClientDataSet, FilterAndIndexFollowPostedRecords)
{
    ClientDataSet ds;
    fillItems(ds);
    ds.onFilterRecord = [](ClientDataSet& d) { return d.fieldByName(QStringLiteral("Active"))->asBoolean(); };
    ds.setFiltered(true);
    EXPECT_EQ(column(ds, "Item_id"), (QStringList{"1", "3"}));
    ds.first();
    ds.edit();
    // The filter judges records as posted, so record 1 drops out of the view at the post below and
    // only record 3 remains.
    ds.fieldByName(QStringLiteral("Active"))->setAsBoolean(false);
    ds.post();   // no longer passes the filter: leaves the view
    EXPECT_EQ(column(ds, "Item_id"), (QStringList{"3"}));

    ds.setFiltered(false);
    ds.setIndexFieldNames(QStringLiteral("Amount;Item_id"));
    // Record 3 has the smallest amount, 0.25. Item_id comes second in the index and decides only
    // between equal amounts.
    EXPECT_EQ(column(ds, "Item_id"), (QStringList{"3", "1", "2"}));
    ds.first();
    ds.edit();
    // An amount of 100 is now the largest, so the record goes from first to last place and the
    // cursor goes with it, from 1 to 3.
    ds.fieldByName(QStringLiteral("Amount"))->setAsCurrency(money("100"));
    ds.post();   // moves to its place and stays current
    EXPECT_EQ(ds.recNo(), 3);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Item_id"))->asInteger(), 3);
    // The amount 15 falls between those of records 1 and 2, so the appended record ends up second
    // in the view instead of last.
    appendRow(ds, {4, QStringLiteral("d"), moneyValue("15"), true});
    EXPECT_EQ(ds.recNo(), 2);
    EXPECT_EQ(column(ds, "Item_id"), (QStringList{"1", "4", "2", "3"}));
    // Dropping the index shows the records in their stored order again. Sorting had only
    // rearranged the view, so record 3 returns to third place.
    ds.setIndexFieldNames(QString());
    EXPECT_EQ(column(ds, "Item_id"), (QStringList{"1", "2", "3", "4"}));
}

TEST(ClientDataSet, AggregatesAreExact)
{
    ClientDataSet ds;
    ds.createDataSet({def("Amount", DataType::Currency), def("Qty", DataType::Integer), def("Rate", DataType::Float),
                      def("Name", DataType::String, 5)});
    // Ten times 0.1 is exactly 1 in Currency, but binary floating point only comes close, which is
    // why Rate is compared with a tolerance. Qty runs from 0 to 9 and adds up to 45.
    for (int i = 0; i < 10; ++i) {
        appendRow(ds, {moneyValue("0.1"), i, 0.1, QString::number(i)});
    }
    // An eleventh row of nulls must not affect the results: the average stays 1 / 10 = 0.1, where
    // counting this row would give about 0.0909.
    appendRow(ds, {QVariant(), QVariant(), QVariant(), QVariant()});
    using A = ClientDataSet::Aggregate;
    EXPECT_EQ(ds.aggregate(QStringLiteral("Amount"), A::Sum).value<Currency>(), Currency(1));
    EXPECT_EQ(ds.aggregate(QStringLiteral("Amount"), A::Avg).value<Currency>(), money("0.1"));
    EXPECT_EQ(ds.aggregate(QStringLiteral("Qty"), A::Sum).toLongLong(), 45);
    EXPECT_EQ(ds.aggregate(QStringLiteral("Qty"), A::Count).toInt(), 10);   // the null does not count
    EXPECT_EQ(ds.aggregate(QStringLiteral("Qty"), A::Min).toInt(), 0);
    EXPECT_EQ(ds.aggregate(QStringLiteral("Name"), A::Max).toString(), QStringLiteral("9"));
    EXPECT_NEAR(ds.aggregate(QStringLiteral("Rate"), A::Sum).toDouble(), 1.0, 1e-12);
    EXPECT_THROW(ds.aggregate(QStringLiteral("Name"), A::Sum), EDatabaseError);
    // Aggregates cover only the records in view. With none left, a sum has no value at all, while
    // a count is still a proper 0.
    ds.onFilterRecord = [](ClientDataSet&) { return false; };
    ds.setFiltered(true);
    EXPECT_FALSE(ds.aggregate(QStringLiteral("Amount"), A::Sum).isValid());
    EXPECT_EQ(ds.aggregate(QStringLiteral("Amount"), A::Count).toInt(), 0);
}

TEST(ClientDataSet, CalculatedAndLookupFields)
{
    ClientDataSet names;
    names.createDataSet({def("Code", DataType::SmallInt), def("Title", DataType::String, 20)});
    appendRow(names, {1, QStringLiteral("Cash")});
    appendRow(names, {2, QStringLiteral("Cheque")});

    ClientDataSet ds;
    Field* gross = ds.addCalculatedField(QStringLiteral("Gross"), DataType::Currency);
    // The value of Pay is looked up in the Code column of names, and the Title found there becomes
    // the field's value. Since names is declared before ds, it is destroyed later and outlives the
    // field that refers to it.
    Field* method = ds.addLookupField(QStringLiteral("Method"), DataType::String, 20, QStringLiteral("Pay"), &names,
                                      QStringLiteral("Code"), QStringLiteral("Title"));
    int calculations = 0;
    // The counter records how often the handler runs, which the last check uses to tell kept
    // results from repeated calculation.
    ds.onCalcFields = [&](ClientDataSet& d) {
        ++calculations;
        d.fieldByName(QStringLiteral("Gross"))
            ->setAsCurrency(d.fieldByName(QStringLiteral("Cost"))->asCurrency() * d.fieldByName(QStringLiteral("Qty"))->asInteger());
    };
    ds.createDataSet({def("Cost", DataType::Currency), def("Qty", DataType::Integer), def("Pay", DataType::SmallInt)});
    // Calculated and lookup fields come after the columns when no column was declared.
    EXPECT_EQ(ds.field(3), gross);
    EXPECT_EQ(ds.field(4), method);
    appendRow(ds, {moneyValue("2.5"), 3, 2});
    // Gross is 0.1 * 7 = 0.7 here. The code 9 does not occur in names, so the lookup gives null
    // rather than an error.
    appendRow(ds, {moneyValue("0.1"), 7, 9});
    ds.first();
    EXPECT_EQ(gross->asCurrency(), money("7.5"));
    EXPECT_EQ(method->asString(), QStringLiteral("Cheque"));
    ds.next();
    EXPECT_EQ(gross->asCurrency(), money("0.7"));
    EXPECT_TRUE(method->isNull());   // no such code

    // While editing, a change of a column computes the fields again at once.
    ds.edit();
    // Gross becomes 0.1 * 10 = 1 right after the assignment, before any post.
    ds.fieldByName(QStringLiteral("Qty"))->setAsInteger(10);
    EXPECT_EQ(gross->asCurrency(), Currency(1));
    ds.fieldByName(QStringLiteral("Pay"))->setAsInteger(1);
    EXPECT_EQ(method->asString(), QStringLiteral("Cash"));
    ds.post();
    EXPECT_THROW(method->setAsString(QStringLiteral("x")), EDatabaseError);
    // Calculated fields can be summed like stored ones, over both records: 7.5 + 1 = 8.5.
    EXPECT_EQ(ds.aggregate(QStringLiteral("Gross"), ClientDataSet::Aggregate::Sum).value<Currency>(), money("8.5"));

    // A lookup follows changes of the data set it reads.
    names.first();
    names.edit();
    names.field(1)->setAsString(QStringLiteral("Cash box"));
    names.post();
    // The cursor of ds has not moved since the edit, and its record still has Pay 1, so the new
    // title must show without any action on ds.
    EXPECT_EQ(method->asString(), QStringLiteral("Cash box"));

    // Records away from the cursor are computed once, not at every read.
    const int before = calculations;
    ds.first();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ds.lookup(QStringLiteral("Qty"), 10, QStringLiteral("Gross")).value<Currency>(), Currency(1));
    }
    // Moving to record 1 and five lookups of record 2 may cost two calculations at most.
    // Calculating at every read would need at least five.
    EXPECT_LE(calculations - before, 2);
}

TEST(ClientDataSet, DeclaredFieldsBindToTheirColumns)
{
    ClientDataSet ds;
    // The declared type need not equal the column's: a Memo field binds to the String column,
    // whereas the Integer field further down is refused.
    auto declared = std::make_unique<Field>(QStringLiteral("Name"), DataType::Memo);
    // Ownership of the field passes to the data set, and the plain pointer it returns serves to
    // reach the field afterwards.
    Field* name = ds.addField(std::move(declared));
    name->setDisplayLabel(QStringLiteral("Customer"));
    ds.createDataSet(itemFields());
    EXPECT_EQ(ds.field(0), name);   // declared fields first, in their order; the others follow
    // The declared field takes the place of its column instead of adding a fifth one beside the
    // four of the table.
    EXPECT_EQ(ds.fieldCount(), 4);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Name"))->displayName(), QStringLiteral("Customer"));
    ds.close();

    ClientDataSet wrong;
    wrong.addField(std::make_unique<Field>(QStringLiteral("Name"), DataType::Integer));
    EXPECT_EQ(errorText([&] { wrong.createDataSet(itemFields()); }),
              "Type mismatch for field 'Name', expecting: Integer actual: String");
    // A failed binding must not leave the data set half open. The same holds below when the data
    // arrives through loadPacket.
    EXPECT_FALSE(wrong.active());

    ClientDataSet missing;
    missing.addField(std::make_unique<Field>(QStringLiteral("Gone"), DataType::Integer));
    EXPECT_EQ(errorText([&] { missing.loadPacket(DataPacket(QStringLiteral("T"), itemFields())); }), "Field 'Gone' not found");
    EXPECT_FALSE(missing.active());
}

TEST(ClientDataSet, DuplicateColumnNamesGetASuffix)
{
    ClientDataSet ds;
    // Both columns arrive under one name. The first keeps it and the second gets _1 added, so that
    // each value can still be reached by name.
    ds.loadPacket(DataPacket::fromJson(QByteArray(R"({"table":"A","fields":[{"name":"Name_a","type":"string"},
        {"name":"Name_a","type":"string"}],"rows":[["first","second"]]})")));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Name_a"))->asString(), QStringLiteral("first"));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Name_a_1"))->asString(), QStringLiteral("second"));
}

TEST(ClientDataSet, ControlsAreToldAndCanBeSilenced)
{
    ClientDataSet ds;
    fillItems(ds);
    DataSource source(&ds);
    RecordingLink link;
    link.setDataSource(&source);
    // Whatever attaching the link logged is dropped, so the list below shows only the effect of
    // next.
    link.log.clear();

    ds.next();
    EXPECT_EQ(link.log, QStringList{"scrolled"});
    link.log.clear();
    ds.edit();
    ds.fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("q"));
    ds.post();
    EXPECT_EQ(link.log, (QStringList{"state", "record:", "record:Name", "state", "data"}));
    EXPECT_EQ(link.updates, 1);   // the control wrote its pending text before the post

    // A control whose text does not convert refuses the post; the edit stays.
    ds.edit();
    link.refuseUpdate = true;
    // Post asks the control for its text first, so a refusal stops it before anything is stored.
    // The refusal is then lifted and the edit cancelled, to start the next part from Browse.
    EXPECT_THROW(ds.post(), EDatabaseError);
    EXPECT_EQ(ds.state(), State::Edit);
    link.refuseUpdate = false;
    ds.cancel();

    // A walk with controls disabled tells them nothing, then once that everything changed;
    // their pending text is not taken while they show another record.
    link.log.clear();
    link.updates = 0;
    // Everything until enableControls counts as one change for the controls, although the loop
    // edits, posts and moves once per record.
    ds.disableControls();
    ds.first();
    while (!ds.eof()) {
        ds.edit();
        ds.fieldByName(QStringLiteral("Active"))->setAsBoolean(true);
        ds.post();
        ds.next();
    }
    EXPECT_EQ(link.updates, 0);
    EXPECT_EQ(link.log.filter(QStringLiteral("data")).size(), 0);
    ds.enableControls();
    EXPECT_EQ(link.log.filter(QStringLiteral("data")).size(), 1);
    // The filter matches part of an entry, so this also rules out entries that carry a field name,
    // such as record:Name.
    EXPECT_EQ(link.log.filter(QStringLiteral("record")).size(), 0);

    // A disabled source shows an inactive data set.
    source.setEnabled(false);
    EXPECT_FALSE(link.active());
    source.setEnabled(true);
    EXPECT_TRUE(link.active());
    ds.close();
    EXPECT_FALSE(link.active());
}

} // namespace clientdataset_test

namespace clientdataset_test {

TEST(ClientDataSet, SourcesLinksAndModelsOutliveOrPrecedeTheirDataSet)
{
    using namespace dataset_testdata;
    auto source = std::make_unique<DataSource>();
    RecordingLink link;
    {
        ClientDataSet ds;
        fillItems(ds);
        source->setDataSet(&ds);
        link.setDataSource(source.get());
        ClientDataSet detail;
        detail.createDataSet({def("Item_id", DataType::Integer)});
        // Local objects are destroyed in reverse order, so detail goes first while its master
        // source still points to ds, and then ds goes. Both must detach from the source, which
        // lives on.
        detail.setMasterSource(source.get(), QStringLiteral("Item_id"), QStringLiteral("Item_id"));
        EXPECT_TRUE(link.active());
    }   // the data sets go first
    // The source forgets its data set but keeps its link, which is why it can be given a new data
    // set below.
    EXPECT_EQ(source->dataSet(), nullptr);
    EXPECT_FALSE(link.active());

    auto ds = std::make_unique<ClientDataSet>();
    fillItems(*ds);
    source->setDataSet(ds.get());
    auto second = std::make_unique<RecordingLink>();
    second->setDataSource(source.get());
    // The source must drop the link from its list here, or its own destruction would reach an
    // object that no longer exists.
    second.reset();   // a link goes before its source
    source.reset();   // a source goes before its data set and link
    EXPECT_EQ(link.dataSource(), nullptr);
    // This move sends out notices after the source is gone, so it would touch freed memory if the
    // data set still remembered the source.
    ds->next();
    DataSetModel model(ds.get());
    // Views may still query the model afterwards, so it has to answer with no rows and no data
    // instead of reading through its old pointer.
    ds.reset();   // a model outlives its data set
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.data(model.index(0, 0)).isValid());
}

} // namespace clientdataset_test
