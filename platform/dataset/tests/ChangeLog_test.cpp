/*
 * Exercises the change log of ClientDataSet from the first edit to the provider's answer, with
 * in-memory providers in place of a server. Most tests open a data set on a few seeded rows, edit
 * and post, and then compare the pending delta, the change count and the provider's own rows.
 * Posting only records a change locally; the provider's rows change when applyUpdates sends the
 * delta. The later tests link a detail data set to a master through a DataSource and follow what
 * is fetched, filtered or kept pending as the master moves.
 */
#include "ClientDataSet.h"
#include "DataSource.h"
#include "Errors.h"
#include "TestData.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace changelog_test {

using namespace dataset_testdata;

// Customers(Item_id key, Name, Amount, Active) plus a joined column of another table and
// an expression: the two the provider never writes.
std::shared_ptr<MemoryProvider> customers()
{
    QList<FieldDef> fields = itemFields("Customers");
    fields.append(def("City", DataType::String, 20, "Cities"));
    fields.append(def("Balance", DataType::Currency));
    auto p = std::make_shared<MemoryProvider>(QStringLiteral("Customers"), fields);
    p->addRow({1, QStringLiteral("Ali"), moneyValue("10.5"), true, QStringLiteral("Riyadh"), moneyValue("1")});
    p->addRow({2, QStringLiteral("Badr"), moneyValue("20"), false, QStringLiteral("Jeddah"), moneyValue("2")});
    // The nulls are in the joined column and the expression. This is provider row 2, counted from
    // 0, which several tests address by that index.
    p->addRow({3, QStringLiteral("Camel"), moneyValue("0.25"), true, QString(), QVariant()});
    return p;
}

// The delta as the provider receives it, as compact JSON text.
QString deltaText(const ClientDataSet& ds)
{
    // The expected texts list their keys alphabetically (new, old, op), so a change in key order
    // fails these tests as surely as a change in content.
    return QString::fromUtf8(ds.delta().toJson());
}

// The provider has to be set before the open that fetches from it. Afterwards the cursor stands on
// the first record, and many tests edit at once relying on that.
void open(ClientDataSet& ds, const std::shared_ptr<MemoryProvider>& p)
{
    ds.setProvider(p);
    ds.open();
}

// Each case changes a newly opened customers() set, starting on Ali, and gives the exact delta
// expected. An update sends the new values of the changed columns, plus the key and the originals
// of those columns, by which the provider finds the row.
TEST(ChangeLog, DeltaCarriesKeyAndOriginalsOfChangedColumnsOnly)
{
    const struct {
        const char* what;
        std::function<void(ClientDataSet&)> change;
        const char* delta;
    } cases[] = {
        {"update of one column",
         [](ClientDataSet& ds) { ds.edit(); ds.fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("Aly")); ds.post(); },
         R"({"changes":[{"new":{"Name":"Aly"},"old":{"Item_id":1,"Name":"Ali"},"op":"update"}]})"},
        {"two edits of a record are one change from the first originals",
         [](ClientDataSet& ds) {
             // The first post takes 10.5 to 11 and the second 11 to 12.75. The old value must stay
             // 10.5, because the provider never saw 11 and would not find a row holding it.
             ds.edit(); ds.fieldByName(QStringLiteral("Amount"))->setAsString(QStringLiteral("11")); ds.post();
             ds.edit(); ds.fieldByName(QStringLiteral("Amount"))->setAsString(QStringLiteral("12.75")); ds.post();
         },
         R"({"changes":[{"new":{"Amount":"12.75"},"old":{"Amount":"10.5","Item_id":1},"op":"update"}]})"},
        {"columns of other tables and expressions are not sent",
         [](ClientDataSet& ds) {
             // The edit is posted, yet neither column belongs to Customers, so the list of changes
             // ends up empty rather than holding an update with no values.
             ds.edit();
             ds.fieldByName(QStringLiteral("City"))->setAsString(QStringLiteral("Taif"));
             ds.fieldByName(QStringLiteral("Balance"))->setAsString(QStringLiteral("5"));
             ds.post();
         },
         R"({"changes":[]})"},
        {"insert: every non-null column of the table",
         [](ClientDataSet& ds) {
             // Amount and Active are left null and are therefore absent from the insert. City has
             // a value but belongs to Cities, so it is absent too.
             ds.append();
             ds.fieldByName(QStringLiteral("Item_id"))->setAsInteger(4);
             ds.fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("Dana"));
             ds.fieldByName(QStringLiteral("City"))->setAsString(QStringLiteral("Abha"));
             ds.post();
         },
         R"({"changes":[{"new":{"Item_id":4,"Name":"Dana"},"op":"insert"}]})"},
        {"delete by key, with the original key after a key change",
         [](ClientDataSet& ds) {
             // The key is 9 locally but still 1 at the provider, so the delete has to name 1. The
             // pending update disappears into the delete.
             ds.edit(); ds.fieldByName(QStringLiteral("Item_id"))->setAsInteger(9); ds.post();
             ds.remove();
         },
         R"({"changes":[{"old":{"Item_id":1},"op":"delete"}]})"},
        {"an inserted and deleted record sends nothing",
         [](ClientDataSet& ds) { ds.append(); ds.field(0)->setAsInteger(5); ds.post(); ds.remove(); },
         R"({"changes":[]})"},
        {"changes go in the order they were first made",
         [](ClientDataSet& ds) {
             // Camel, key 3, is deleted and a new record then reuses key 3. Sending the insert
             // ahead of the delete would meet the old row with the same key, so the order of the
             // log matters.
             ds.last(); ds.remove();
             ds.append(); ds.field(0)->setAsInteger(3); ds.post();
             // Ali is the first row but was changed last, so its update closes the delta: the
             // order follows the edits, not the rows.
             ds.first(); ds.edit(); ds.fieldByName(QStringLiteral("Active"))->setAsBoolean(false); ds.post();
         },
         R"({"changes":[{"old":{"Item_id":3},"op":"delete"},{"new":{"Item_id":3},"op":"insert"},)"
         R"({"new":{"Active":false},"old":{"Active":true,"Item_id":1},"op":"update"}]})"},
    };
    // A new provider and data set for each case keep one case's pending changes out of the next.
    for (const auto& c : cases) {
        auto p = customers();
        ClientDataSet ds;
        open(ds, p);
        c.change(ds);
        EXPECT_EQ(deltaText(ds).toStdString(), std::string(c.delta)) << c.what;
    }
}

// With no key to search by, the old values must describe the whole row: A is sent although only B
// changed. The blob P is left out of them.
TEST(ChangeLog, WithoutAKeyARowIsFoundByAllItsColumns)
{
    QList<FieldDef> fields{def("A", DataType::Integer, 0, "T"), def("B", DataType::String, 5, "T"),
                           def("P", DataType::Blob, 0, "T")};
    auto p = std::make_shared<MemoryProvider>(QStringLiteral("T"), fields);
    p->addRow({1, QStringLiteral("x"), QByteArray("z")});
    ClientDataSet ds;
    open(ds, p);
    ds.edit();
    ds.field(1)->setAsString(QStringLiteral("y"));
    ds.post();
    EXPECT_EQ(deltaText(ds).toStdString(), R"({"changes":[{"new":{"B":"y"},"old":{"A":1,"B":"x"},"op":"update"}]})");
    // The provider has to find the row by A = 1 and B = "x" together for this write to arrive.
    ds.applyUpdates(0);
    EXPECT_EQ(p->value(0, QStringLiteral("B")).toString(), QStringLiteral("y"));
}

// One update, one delete and one insert go in a single apply, and each is then looked up in the
// provider's rows.
TEST(ChangeLog, ApplyWritesAndEmptiesTheLog)
{
    auto p = customers();
    ClientDataSet ds;
    open(ds, p);
    ds.edit();
    ds.fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("علي"));
    ds.post();
    ds.last();
    ds.remove();
    // The amount has four decimals, so any rounding on the way to the provider would show in the
    // comparison below.
    appendRow(ds, {7, QStringLiteral("Zaid"), moneyValue("0.0001"), true});
    EXPECT_EQ(ds.changeCount(), 3);
    // The result is the number of errors, not of changes written: three changes go out and 0 comes
    // back.
    EXPECT_EQ(ds.applyUpdates(0), 0);
    EXPECT_EQ(ds.changeCount(), 0);
    EXPECT_EQ(p->value(0, QStringLiteral("Name")).toString(), QStringLiteral("علي"));
    // findRow answers -1 when no row has the value, so this proves the delete arrived.
    EXPECT_EQ(p->findRow(QStringLiteral("Item_id"), 3), -1);
    EXPECT_EQ(p->value(p->findRow(QStringLiteral("Item_id"), 7), QStringLiteral("Amount")).value<Currency>(), money("0.0001"));
    // Applied values are the new originals.
    ds.first();
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Name"))->oldValue().toString(), QStringLiteral("علي"));
    // Nothing pending: an apply sends nothing.
    const int applies = p->applyCount;
    EXPECT_EQ(ds.applyUpdates(0), 0);
    EXPECT_EQ(p->applyCount, applies);
}

TEST(ChangeLog, TwoClientsEditingTheSameRecord)
{
    auto p = customers();
    ClientDataSet first;
    ClientDataSet second;
    // Both clients must fetch before either saves; otherwise the second would start from the first
    // one's values and there would be nothing to collide.
    open(first, p);
    open(second, p);

    // Different columns: both saves succeed and neither overwrites the other.
    first.edit();
    first.fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("One"));
    first.post();
    first.applyUpdates(0);
    second.edit();
    second.fieldByName(QStringLiteral("Amount"))->setAsString(QStringLiteral("99"));
    second.post();
    // The second client's change names only the key and the original Amount, so the Name saved
    // meanwhile by the first does not stop it.
    EXPECT_EQ(second.applyUpdates(0), 0);
    EXPECT_EQ(p->value(0, QStringLiteral("Name")).toString(), QStringLiteral("One"));
    EXPECT_EQ(p->value(0, QStringLiteral("Amount")).value<Currency>(), Currency(99));

    // The same column: the later save is refused, keeps its pending change, and the record
    // keeps the first client's value.
    first.edit();
    first.fieldByName(QStringLiteral("Active"))->setAsBoolean(false);
    first.post();
    first.applyUpdates(0);
    second.edit();
    second.fieldByName(QStringLiteral("Active"))->setAsBoolean(true);
    second.fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("Two"));
    second.post();
    // Written out instead of EXPECT_THROW because the message is checked as well. ADD_FAILURE
    // catches the case where nothing is raised. No onReconcileError handler is set here, and the
    // refusal arrives as an exception.
    try {
        second.applyUpdates(0);
        ADD_FAILURE() << "the conflicting save was accepted";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Record not found or changed by another user."));
    }
    // Two fields were set but the log counts records, so one change is pending.
    EXPECT_EQ(second.changeCount(), 1);
    EXPECT_EQ(second.updateStatus(), ClientDataSet::UpdateStatus::Modified);
    EXPECT_EQ(second.fieldByName(QStringLiteral("Name"))->asString(), QStringLiteral("Two"));
    EXPECT_FALSE(p->value(0, QStringLiteral("Active")).toBool());
    // A refused change is refused whole: the new Name is not written on its own.
    EXPECT_EQ(p->value(0, QStringLiteral("Name")).toString(), QStringLiteral("One"));
    // Refreshing over the pending change is refused rather than losing it.
    EXPECT_THROW(second.refresh(), EDatabaseError);
    // The order matters: refresh raises while a change is pending, so the change has to be given
    // up first.
    second.cancelUpdates();
    second.refresh();
    EXPECT_FALSE(second.fieldByName(QStringLiteral("Active"))->asBoolean());
}

// Three records are renamed and the provider refuses the middle one, so the cases show what
// happens to the changes before and after a failure.
TEST(ChangeLog, MaxErrorsDecidesWhatIsWritten)
{
    // pendingAfter is the change count after the apply, and secondWritten tells whether the change
    // following the refused one reached the provider. With a single failure, -1 gives the same
    // result as 1.
    const struct { int maxErrors; int pendingAfter; bool secondWritten; } cases[] = {
        {0, 3, false},    // the first error undoes the whole delta
        {1, 1, true},     // one error tolerated: the others are written, the failed one stays
        {-1, 1, true},
    };
    for (const auto& c : cases) {
        auto p = customers();
        // A non-empty text refuses the change and becomes its error message; an empty one lets it
        // pass. The test uses the old key, so it picks out Badr's update.
        p->failWhen = [](const DeltaChange& change) {
            return change.oldValues.value(QStringLiteral("Item_id")).toInt() == 2 ? QStringLiteral("Refused by a trigger.") : QString();
        };
        ClientDataSet ds;
        open(ds, p);
        QList<ApplyError> reported;
        // With this handler set, the refusal is reported here and applyUpdates returns a count.
        ds.onReconcileError = [&](ClientDataSet&, const ApplyError& e) { reported.append(e); };
        // Keys 1, 2 and 3 get the names N0, N1 and N2, which makes three updates in row order.
        for (int i = 0; i < 3; ++i) {
            ds.edit();
            ds.fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("N%1").arg(i));
            ds.post();
            ds.next();
        }
        // One error is returned in every case, even with a limit of 0, where all three changes
        // stay pending.
        EXPECT_EQ(ds.applyUpdates(c.maxErrors), 1) << c.maxErrors;
        ASSERT_EQ(reported.size(), 1);
        // The index is the position in the delta counted from 0, so Badr's change, the second, is
        // 1.
        EXPECT_EQ(reported[0].index, 1);
        EXPECT_EQ(reported[0].message, QStringLiteral("Refused by a trigger."));
        EXPECT_EQ(ds.changeCount(), c.pendingAfter) << c.maxErrors;
        // Row 2 is the third record. It becomes N2 when the error is tolerated and stays Camel
        // when the whole delta is undone.
        EXPECT_EQ(p->value(2, QStringLiteral("Name")).toString(), c.secondWritten ? QStringLiteral("N2") : QStringLiteral("Camel"));
        EXPECT_EQ(p->value(1, QStringLiteral("Name")).toString(), QStringLiteral("Badr"));
        // The refused record keeps its value and its originals for the next try.
        ds.setRecNo(2);
        EXPECT_EQ(ds.fieldByName(QStringLiteral("Name"))->asString(), QStringLiteral("N1"));
        EXPECT_EQ(ds.fieldByName(QStringLiteral("Name"))->oldValue().toString(), QStringLiteral("Badr"));
    }
}

// Reads go through to the wrapped provider, while every apply throws before giving a result, as
// when a connection drops during the save. The data set can therefore be opened and edited
// normally, and only the save fails.
class FailingProvider : public DataSetProvider {
public:
    explicit FailingProvider(std::shared_ptr<MemoryProvider> inner) : m_inner(std::move(inner)) {}
    DataPacket getRecords(const Params& params) override { return m_inner->getRecords(params); }
    ApplyResult applyUpdates(const Delta&, int) override { throw EInOutError(QStringLiteral("Connection lost")); }

private:
    std::shared_ptr<MemoryProvider> m_inner;
};

// An exception from the provider carries no answer about single changes, so the log must stay
// complete for another try.
TEST(ChangeLog, AFailedCallLeavesEverythingPending)
{
    ClientDataSet ds;
    ds.setProvider(std::make_shared<FailingProvider>(customers()));
    ds.open();
    ds.edit();
    // Deliberately left unposted, so that the apply itself has to post it.
    ds.fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("x"));
    // An apply with an unposted edit posts it first.
    EXPECT_THROW(ds.applyUpdates(0), EInOutError);
    // Browse and one pending change together show that the post succeeded before the call failed;
    // the edit is neither lost nor still open.
    EXPECT_EQ(ds.state(), ClientDataSet::State::Browse);
    EXPECT_EQ(ds.changeCount(), 1);
}

// The log holds an update, a delete and an insert, with an unposted edit on top, so cancelUpdates
// has to undo each kind at once. The second half shows the opposite, mergeChangeLog, which keeps
// the local rows and forgets how they came about.
TEST(ChangeLog, CancelUpdatesAndMergeChangeLog)
{
    auto p = customers();
    ClientDataSet ds;
    open(ds, p);
    ds.edit();
    ds.fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("x"));
    ds.post();
    ds.next();
    ds.remove();
    appendRow(ds, {8, QStringLiteral("New"), QVariant(), QVariant()});
    ds.edit();
    ds.fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("pending"));   // not posted
    ds.cancelUpdates();
    EXPECT_EQ(ds.state(), ClientDataSet::State::Browse);
    EXPECT_EQ(ds.changeCount(), 0);
    // Ali has his old name, Badr is back in his old place and the inserted record is gone.
    EXPECT_EQ(column(ds, "Name"), (QStringList{"Ali", "Badr", "Camel"}));

    ds.first();
    ds.remove();
    ds.mergeChangeLog();
    EXPECT_EQ(ds.changeCount(), 0);
    // The log is empty although Ali is still missing: the delete has become part of the base rows.
    EXPECT_EQ(column(ds, "Name"), (QStringList{"Badr", "Camel"}));
    ds.cancelUpdates();   // merged: nothing to undo
    EXPECT_EQ(ds.recordCount(), 2);
    EXPECT_EQ(p->rowCount(), 3);   // merging is local only
}

// A save the provider did not take: the post is taken back, the record is in edit (insert) state with what
// was posted, no handler runs, and Cancel then leaves what the provider holds; Save sends the same change.
TEST(ChangeLog, UnpostPutsThePostedRecordBackInEdit)
{
    // The cases differ in the state to return to: an insert taken back must reopen as Insert, or
    // the next post would record an update of a row the provider does not have.
    const struct {
        const char* what;
        bool insert;
        ClientDataSet::State reopened;
        QStringList afterCancel;
    } cases[] = {
        {"an edited record", false, ClientDataSet::State::Edit, {"Ali", "Badr", "Camel"}},
        {"a new record", true, ClientDataSet::State::Insert, {"Ali", "Badr", "Camel"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto p = customers();
        ClientDataSet ds;
        open(ds, p);
        // Moves to Badr so that the record is not the first one, and a wrong position would show
        // in the column check at the end.
        ds.next();
        if (c.insert) {
            ds.insert();
            ds.fieldByName(QStringLiteral("Item_id"))->setAsInteger(7);
        } else {
            ds.edit();
        }
        ds.fieldByName(QStringLiteral("Name"))->setAsString(QStringLiteral("typed"));
        ds.post();
        // Kept from the first post, to compare with what the second post records.
        const QString posted = deltaText(ds);
        int handlers = 0;
        // Assigned only after the first post, so the insert or edit above is not counted and any
        // call comes from unpost. The one counter serves all four events.
        ds.onNewRecord = ds.beforeInsert = ds.beforeEdit = ds.afterEdit = [&](ClientDataSet&) { ++handlers; };

        ASSERT_TRUE(ds.unpost());
        EXPECT_EQ(ds.state(), c.reopened);
        // Reopening takes the change out of the log, while the typed text stays in the record.
        EXPECT_EQ(ds.changeCount(), 0);
        EXPECT_EQ(ds.fieldByName(QStringLiteral("Name"))->asString(), QStringLiteral("typed"));
        EXPECT_EQ(handlers, 0);
        EXPECT_FALSE(ds.unpost()) << "only a posted record is taken back";

        // Save again: the same change goes.
        ds.post();
        // Equal texts mean the originals survived the round trip. Had unpost taken the posted
        // values as originals, the old Name would no longer be Badr in the edited case.
        EXPECT_EQ(deltaText(ds), posted);
        // Taken back once more, Cancel leaves the rows as the provider sent them.
        ASSERT_TRUE(ds.unpost());
        ds.cancel();
        EXPECT_EQ(ds.state(), ClientDataSet::State::Browse);
        EXPECT_EQ(ds.changeCount(), 0);
        // Both cases end with the same three names: the edited record gets Badr back and the
        // inserted one vanishes.
        EXPECT_EQ(column(ds, "Name"), c.afterCancel);
    }
    // Nothing pending on the current record (a merged one): nothing to take back.
    auto p = customers();
    ClientDataSet ds;
    open(ds, p);
    // The data set has just been opened, so its current record has no posted change; the refusal
    // also leaves the state alone.
    EXPECT_FALSE(ds.unpost());
    EXPECT_EQ(ds.state(), ClientDataSet::State::Browse);
}

// The provider's rows change behind the data set's back, in a way that moves the current record,
// so staying at the same position would land on another one.
TEST(ChangeLog, RefreshKeepsTheCurrentRecordByKey)
{
    auto p = customers();
    ClientDataSet ds;
    open(ds, p);
    // Sorted by name the order is Ali, Badr, Camel, which puts Camel last.
    ds.setIndexFieldNames(QStringLiteral("Name"));
    ds.last();   // Camel
    // Aaron is added at the end of the provider's rows but sorts first, so Camel moves from
    // position 3 to 4.
    p->addRow({4, QStringLiteral("Aaron"), QVariant(), true, QVariant(), QVariant()});
    // Row 2 is Camel. Its Amount goes from 0.25 to 5, which proves that the record was read anew
    // and not merely kept.
    p->setValue(2, QStringLiteral("Amount"), moneyValue("5"));
    int refreshed = 0;
    ds.afterRefresh = [&](ClientDataSet&) { ++refreshed; };
    ds.refresh();
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(ds.recordCount(), 4);
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Name"))->asString(), QStringLiteral("Camel"));
    EXPECT_EQ(ds.fieldByName(QStringLiteral("Amount"))->asCurrency(), Currency(5));
    EXPECT_EQ(column(ds, "Name"), (QStringList{"Aaron", "Ali", "Badr", "Camel"}));
}

TEST(ChangeLog, LocalDataSetsKeepALogButCannotApply)
{
    ClientDataSet ds;
    fillItems(ds);
    ds.edit();
    ds.field(1)->setAsString(QStringLiteral("x"));
    ds.post();
    // A local data set has no table: every column is part of the change.
    EXPECT_EQ(deltaText(ds).toStdString(), R"({"changes":[{"new":{"Name":"x"},"old":{"Item_id":1,"Name":"Ali"},"op":"update"}]})");
    // There is no provider to send to, so the apply raises, and the change stays in the log as
    // after any failed save.
    EXPECT_THROW(ds.applyUpdates(0), EDatabaseError);
    EXPECT_EQ(ds.changeCount(), 1);
}

// --- master-detail ---

std::shared_ptr<MemoryProvider> makers()
{
    auto p = std::make_shared<MemoryProvider>(QStringLiteral("LMaker"),
                                              QList<FieldDef>{def("Item_id", DataType::SmallInt, 0, "LMaker"),
                                                              def("Name_e", DataType::String, 50, "LMaker")});
    p->addRow({1, QStringLiteral("Volvo")});
    p->addRow({2, QStringLiteral("Isuzu")});
    // No model in models() belongs to this maker, which gives the master-detail test an empty
    // detail.
    p->addRow({3, QStringLiteral("Hino")});
    return p;
}

std::shared_ptr<MemoryProvider> models()
{
    QList<FieldDef> fields{def("Maker_id", DataType::SmallInt, 0, "VehicleModels"), def("Item_id", DataType::SmallInt, 0, "VehicleModels"),
                           def("Name_e", DataType::String, 50, "VehicleModels")};
    // Both columns form the key, because Item_id starts again for each maker: FH is 1, 1 and NPR
    // is 2, 1.
    fields[0].key = fields[1].key = true;
    auto p = std::make_shared<MemoryProvider>(QStringLiteral("VehicleModels"), fields);
    // "Select * From VehicleModels Where Maker_id = :Item_Id"
    p->setParamColumn(QStringLiteral("Item_Id"), QStringLiteral("Maker_id"));
    p->addRow({1, 1, QStringLiteral("FH")});
    p->addRow({1, 2, QStringLiteral("FM")});
    p->addRow({2, 1, QStringLiteral("NPR")});
    return p;
}

// One long run in which each step builds on the rows and cursor left by the one before, so steps
// cannot be reordered freely. The makers are visited as Volvo with two models, Isuzu with one and
// Hino with none.
TEST(MasterDetail, TheDetailFetchesTheMastersRecords)
{
    auto makerRows = makers();
    auto modelRows = models();
    ClientDataSet master;
    open(master, makerRows);
    DataSource masterSource(&master);
    ClientDataSet detail;
    detail.setProvider(modelRows);
    // Linked before the open, so that the first fetch is already limited to maker 1. The provider
    // declares the parameter as Item_Id while the field is Item_id, so its lookup must not depend
    // on letter case.
    detail.setMasterSource(&masterSource, QStringLiteral("Item_id"), QStringLiteral("Maker_id"));
    int scrolls = 0;
    detail.afterScroll = [&](ClientDataSet&) { ++scrolls; };
    detail.open();
    EXPECT_EQ(column(detail, "Name_e"), (QStringList{"FH", "FM"}));
    // The master's values go as parameters named after the master fields.
    EXPECT_EQ(modelRows->lastParams.value(QStringLiteral("Item_id")).toInt(), 1);

    // Reset so that scrolls caused by the open do not count for the move.
    scrolls = 0;
    master.next();
    EXPECT_EQ(column(detail, "Name_e"), (QStringList{"NPR"}));
    // At least one scroll is required; the exact number is left open.
    EXPECT_GE(scrolls, 1);
    master.next();
    EXPECT_TRUE(detail.isEmpty());

    // A new detail record belongs to the current master record.
    detail.append();
    // Maker_id is deliberately not set: the check after the post expects 3, taken from the current
    // master record.
    detail.fieldByName(QStringLiteral("Item_id"))->setAsInteger(1);
    detail.fieldByName(QStringLiteral("Name_e"))->setAsString(QStringLiteral("Ranger"));
    detail.post();
    EXPECT_EQ(detail.fieldByName(QStringLiteral("Maker_id"))->asInteger(), 3);

    // Its pending change survives moves of the master and comes back with its master.
    const int fetches = modelRows->fetchCount;
    master.first();
    EXPECT_GT(modelRows->fetchCount, fetches);
    EXPECT_EQ(column(detail, "Name_e"), (QStringList{"FH", "FM"}));
    // Ranger is not among Volvo's rows, yet its insert still counts as pending.
    EXPECT_EQ(detail.changeCount(), 1);
    master.last();
    EXPECT_EQ(column(detail, "Name_e"), (QStringList{"Ranger"}));
    detail.applyUpdates(0);
    // Three seeded models plus Ranger.
    EXPECT_EQ(modelRows->rowCount(), 4);

    // A master record being inserted has no key yet: no records, no fetch.
    const int before = modelRows->fetchCount;
    master.append();
    EXPECT_TRUE(detail.isEmpty());
    EXPECT_EQ(modelRows->fetchCount, before);
    // Cancelling returns the master to Hino, so the detail must show Hino's row again.
    master.cancel();
    EXPECT_EQ(column(detail, "Name_e"), (QStringList{"Ranger"}));

    // An edit of a detail record is posted before the master moves on.
    detail.edit();
    // Left unposted: the move of the master below has to post it. The log was emptied by the
    // apply, so the count of 1 is this edit alone.
    detail.fieldByName(QStringLiteral("Name_e"))->setAsString(QStringLiteral("Dutro"));
    master.first();
    EXPECT_EQ(detail.changeCount(), 1);
}

// Without a provider there is nothing to fetch, so the detail holds the rows of all masters and
// the link only hides those that do not match.
TEST(MasterDetail, ALocalDetailFiltersItsRows)
{
    ClientDataSet master;
    master.createDataSet({def("Item_id", DataType::SmallInt)});
    appendRow(master, {1});
    appendRow(master, {2});
    // Back to master 1, since the appends moved the cursor.
    master.first();
    DataSource masterSource(&master);
    ClientDataSet detail;
    detail.createDataSet({def("Maker_id", DataType::SmallInt), def("Name_e", DataType::String, 10)});
    appendRow(detail, {1, QStringLiteral("a")});
    appendRow(detail, {2, QStringLiteral("b")});
    appendRow(detail, {1, QStringLiteral("c")});
    detail.setMasterSource(&masterSource, QStringLiteral("Item_id"), QStringLiteral("Maker_id"));
    EXPECT_EQ(column(detail, "Name_e"), (QStringList{"a", "c"}));
    master.next();
    EXPECT_EQ(column(detail, "Name_e"), (QStringList{"b"}));
    // While the master's controls are disabled its detail does not follow; it catches up after.
    master.disableControls();
    master.first();
    EXPECT_EQ(column(detail, "Name_e"), (QStringList{"b"}));
    master.enableControls();
    EXPECT_EQ(column(detail, "Name_e"), (QStringList{"a", "c"}));
    detail.setMasterSource(nullptr, QString(), QString());
    // Without the link all three rows show again, so the filter removed none of them.
    EXPECT_EQ(detail.recordCount(), 3);
}

// Checks the JSON the provider received, then hands it a delta built by hand to see it refused.
TEST(MemoryProvider, PacketsAndDeltasTravelInTheWireForm)
{
    auto p = customers();
    ClientDataSet ds;
    open(ds, p);
    ds.edit();
    // 0.3 has no exact binary form, so an amount sent as a JSON number could pick up an error; it
    // is expected as the text "0.3".
    ds.fieldByName(QStringLiteral("Amount"))->setAsCurrency(money("0.3"));
    ds.post();
    ds.applyUpdates(0);
    // Parsed and written out again in compact form, so spacing in the sent text does not affect
    // the comparison.
    const QJsonObject sent = QJsonDocument::fromJson(p->lastDeltaJson).object();
    EXPECT_EQ(QString::fromUtf8(QJsonDocument(sent).toJson(QJsonDocument::Compact)),
              QStringLiteral(R"({"changes":[{"new":{"Amount":"0.3"},"old":{"Amount":"10.5","Item_id":1},"op":"update"}]})"));
    // A delta naming a column the provider does not have is refused before anything is written.
    Delta bad;
    DeltaChange c;
    c.op = DeltaChange::Op::Insert;
    c.newValues.setValue(QStringLiteral("Nope"), 1);
    bad.changes.append(c);
    EXPECT_THROW(p->applyUpdates(bad, 0), EDatabaseError);
    // Still the three seeded rows, so the refused insert left nothing behind.
    EXPECT_EQ(p->rowCount(), 3);
}

} // namespace changelog_test
