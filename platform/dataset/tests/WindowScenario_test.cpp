/*
 * Runs one ClientDataSet against an in-memory provider through an insert, an edit that conflicts
 * with a change on the server, a refresh and a delete. Handlers on the data set do the window's
 * work, and their messages land in a presenter the test can read. The steps build on each other:
 * the inserted record is the one later changed on the server, found again and removed.
 */
#include "ClientDataSet.h"
#include "DataSource.h"
#include "Errors.h"
#include "T11_Messages.h"
#include "T11_dbControls_Fields.h"
#include "TestData.h"

#include <gtest/gtest.h>

namespace windowscenario_test {

using namespace dataset_testdata;

// Keeps message texts for the checks and answers with the request's default, so nothing waits for
// a user.
class SilentPresenter : public MessagePresenter {
public:
    QStringList shown;
    bool present(const MessageRequest& r) override
    {
        shown.append(r.text);
        return r.defaultYes;
    }
};

// A drivers list the way its window drives the data set: defaults for a new record, checks
// and fill-ins before posting, and every post and delete applied at once.
TEST(WindowScenario, ListWindowAddsEditsDeletesAndFindsAgain)
{
    QList<FieldDef> columns{def("Item_id", DataType::SmallInt, 0, "Drivers"), def("Name_a", DataType::String, 50, "Drivers"),
                            def("Name_e", DataType::String, 50, "Drivers"), def("Birth_Date", DataType::Integer, 0, "Drivers"),
                            def("Is_active", DataType::Boolean, 0, "Drivers")};
    columns[0].key = columns[0].required = true;
    auto server = std::make_shared<MemoryProvider>(QStringLiteral("Drivers"), columns);
    server->addRow({1, QStringLiteral("سالم"), QStringLiteral("Salem"), 19800101, true});

    SilentPresenter presenter;
    ScopedMessagePresenter scope(&presenter);
    ClientDataSet db;
    db.setObjectName(QStringLiteral("db"));
    auto* birth = db.addField(std::make_unique<Tx11DateField>(QStringLiteral("Birth_Date")));
    int nextId = 2;
    db.onNewRecord = [&](ClientDataSet& ds) {
        ds.fieldByName(QStringLiteral("Item_id"))->setAsInteger(nextId);
        ds.fieldByName(QStringLiteral("Is_active"))->setAsBoolean(true);
    };
    db.beforePost = [&](ClientDataSet& ds) {
        Field* a = ds.fieldByName(QStringLiteral("Name_a"));
        Field* e = ds.fieldByName(QStringLiteral("Name_e"));
        // ShowErrorAndAbort throws EAbort, so post() leaves the record in Insert state and the
        // test can fill in the name and post it again. Names made of spaces count as empty.
        if (a->asString().trimmed().isEmpty() && e->asString().trimmed().isEmpty()) {
            ShowErrorAndAbort(QStringLiteral("Incorrect driver name."), a);
        }
        if (a->asString().trimmed().isEmpty()) {
            a->setAsString(e->asString());
        }
        if (e->asString().trimmed().isEmpty()) {
            e->setAsString(a->asString());
        }
    };
    auto applyAndRefresh = [&](ClientDataSet& ds) {
        try {
            ds.applyUpdates(0);
        } catch (const Exception& ex) {
            ShowError(QStringLiteral("Error: ") + ex.message());
            // Drops the refused change; if it stayed pending, the changeCount() check after the
            // conflict would fail.
            ds.cancelUpdates();
        }
    };
    db.afterPost = applyAndRefresh;
    db.afterDelete = applyAndRefresh;
    db.setProvider(server);
    db.open();

    // Add with only the Arabic name: refused without any name, filled in otherwise.
    db.append();
    EXPECT_THROW(db.post(), EAbort);
    EXPECT_EQ(presenter.shown, QStringList{"Incorrect driver name."});
    EXPECT_EQ(db.state(), ClientDataSet::State::Insert);
    db.fieldByName(QStringLiteral("Name_a"))->setAsString(QStringLiteral("خالد"));
    // The day comes first: 5 January 1990 is stored as the integer 19900105 and later shown as
    // 5-1-1990.
    birth->setText(QStringLiteral("5/1/1990"));
    db.post();
    EXPECT_EQ(db.changeCount(), 0);
    ASSERT_EQ(server->rowCount(), 2);
    EXPECT_EQ(server->value(1, QStringLiteral("Name_e")).toString(), QStringLiteral("خالد"));
    EXPECT_EQ(server->value(1, QStringLiteral("Birth_Date")).toInt(), 19900105);

    // Someone else removes the record; our edit of it is refused, reported and undone.
    server->setValue(1, QStringLiteral("Name_a"), QStringLiteral("changed elsewhere"));
    db.edit();
    db.fieldByName(QStringLiteral("Name_a"))->setAsString(QStringLiteral("ours"));
    // The server's Name_a no longer equals the value fetched earlier, so the update is refused.
    // The handler catches that error, hence post() returns normally with the old name restored.
    db.post();
    EXPECT_EQ(presenter.shown.last(), QStringLiteral("Error: Record not found or changed by another user."));
    EXPECT_EQ(db.changeCount(), 0);
    EXPECT_EQ(db.fieldByName(QStringLiteral("Name_a"))->asString(), QStringLiteral("خالد"));

    // Refresh and find the record again by its key.
    db.refresh();
    EXPECT_TRUE(db.locate(QStringLiteral("Item_id"), 2));
    EXPECT_EQ(db.fieldByName(QStringLiteral("Name_a"))->asString(), QStringLiteral("changed elsewhere"));
    EXPECT_EQ(birth->displayText(), QStringLiteral("5-1-1990"));

    // afterDelete has sent the deletion by the time remove() returns, leaving Item_id 1 on both
    // sides.
    db.remove();
    EXPECT_EQ(server->rowCount(), 1);
    EXPECT_EQ(db.recordCount(), 1);
}

} // namespace windowscenario_test
