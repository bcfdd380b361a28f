// The data-access layer against a server in process: a list window's life
// (open with an Arabic criterion, insert, edit, delete, save, refresh and
// locate), a master-detail pair, two workstations on one record, the two
// error styles, and the routines built on the lookups.

#include "ClientTestSupport.h"

#include "DataSetModel.h"
#include "DataSource.h"
#include "Errors.h"
#include "Data_Access.h"
#include "Data_Access_Widgets.h"
#include "T11_Controls_Edits.h"
#include "T11_Routines.h"

using ClientTestSupport::AsWorkstation;
using ClientTestSupport::ClientTest;

// Runs the client's data-access routines against a server inside the test process and checks both
// the client's data sets and the rows stored in the database. SetUp seeds four customers and two
// ledger rows, and the tests count on those exact ids, names and amounts. Edits are first posted
// to a ClientDataSet and reach the server only with ApplyAndRefresh or applyUpdates; customer()
// then reads the table directly, so a value held on the client cannot pass for a saved one. Texts
// shown to the user collect in messages.texts, so an empty list means no error was shown. A second
// workstation is played by opening and saving its data set inside an AsWorkstation scope.
class DataAccessTest : public ClientTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up before the inserts, which go through its server.
        ClientTest::SetUp();
        // Ids end at 4, so the next free key is 5. Three Arabic names begin with the criterion's
        // word and one does not, so the filter has a row to leave out. Credits add up to 20 + 0 +
        // 30 + 0 = 50.
        server->Execute(QStringLiteral(
            "INSERT INTO Customers (Item_id, Name_a, Name_e, ID_type, ID_number, Phone, Debits, Credits) VALUES "
            "(1, 'عبد الله', 'Abdullah', 1, '1001', '0500', 120.5, 20), "
            "(2, 'عبد الرحمن', 'Abdulrahman', 1, '1002', '0600', 0, 0), "
            "(3, 'سعيد', 'Saeed', 1, '1003', '0700', 0, 30), "
            "(4, 'عبد العزيز', 'Abdulaziz', 1, '1004', '0800', 0, 0)"));
        // A balance is the end of the customer's latest ledger month.
        server->Execute(QStringLiteral("INSERT INTO Cust_ledger (Cust_id, Year_id, Month_id, End_debits, End_credits) "
                                       "VALUES (1, 2026, 1, 120.5, 20), (3, 2026, 1, 0, 30)"));
    }
    // Reads one column straight from the table, past every data set. The result is an invalid
    // QVariant when the row does not exist, which is how a test recognises a deletion.
    QVariant customer(int id, const char* column)
    {
        // A column name cannot be bound as a parameter, so it is pasted into the SQL and must be a
        // plain column name; the id is bound.
        return server->Scalar(QStringLiteral("SELECT %1 FROM Customers WHERE Item_id = ?").arg(QLatin1String(column)), {id});
    }
    // Writes to the current row only. Callers put the data set in edit or append state first and
    // post afterwards.
    void set(ClientDataSet& ds, const char* field, const QVariant& value)
    {
        ds.fieldByName(QString::fromLatin1(field))->setValue(value);
    }
    // Reads the current row, so the answer depends on where the cursor was left.
    QString get(ClientDataSet& ds, const char* field) { return ds.fieldByName(QString::fromLatin1(field))->asString(); }
};

TEST_F(DataAccessTest, AListWindowOpensEditsSavesRefreshesAndLocates)
{
    ClientDataSet cds;
    // The model is attached before the query opens, so the row counts below also show that it
    // follows an open and a refresh.
    DataSetModel grid(&cds);
    OpenQuery(cds, QStringLiteral("Customers_List"),
              QStringLiteral("Select Item_id, Name_a, Name_e, ID_type, ID_number, Phone From Customers "
                             "Where Name_a Like 'عبد%' Order By Item_id"));
    ASSERT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'\n'));
    ASSERT_TRUE(cds.active());
    EXPECT_EQ(grid.rowCount(), 3);  // the three "Abd…" customers, not Saeed
    // The provider is called Customers_List, so the table name has to come from the query and not
    // from the provider.
    EXPECT_EQ(cds.tableName(), QStringLiteral("Customers"));

    // Insert with the next free key, edit one row, delete another.
    const int id = ServerGetNextID(QStringLiteral("Customers"), QStringLiteral("Item_id"), QString()).toInt();
    // The empty condition covers the whole table: the highest id is 4, so the next is 5.
    EXPECT_EQ(id, 5);
    cds.append();
    set(cds, "Item_id", id);
    set(cds, "Name_a", QStringLiteral("عبد الكريم"));
    set(cds, "Name_e", QStringLiteral("Abdulkarim"));
    set(cds, "ID_type", 1);
    set(cds, "ID_number", QStringLiteral("1005"));
    // Posting completes the row on the client only. The insert, the edit and the deletion all stay
    // pending until ApplyAndRefresh below.
    cds.post();
    // The cursor has to leave the new row first, or the edit would change customer 5 instead of 2.
    ASSERT_TRUE(cds.locate(QStringLiteral("Item_id"), 2));
    cds.edit();
    set(cds, "Phone", QStringLiteral("0666"));
    cds.post();
    ASSERT_TRUE(cds.locate(QStringLiteral("Name_e"), QStringLiteral("Abdulaziz")));
    // The row leaves the data set at once, but in the table it lives on until the save.
    cds.remove();
    // The provider name must be the one the query was opened under, since the refresh works on
    // that provider.
    ApplyAndRefresh(cds, QStringLiteral("Customers_List"));
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'\n'));
    EXPECT_EQ(cds.changeCount(), 0);

    EXPECT_EQ(customer(5, "Name_a").toString(), QStringLiteral("عبد الكريم"));
    EXPECT_EQ(customer(2, "Phone").toString(), QStringLiteral("0666"));
    // An invalid value means that no row came back, so the deletion reached the table.
    EXPECT_FALSE(customer(4, "Name_a").isValid());
    EXPECT_EQ(customer(1, "Phone").toString(), QStringLiteral("0500"));  // untouched
    // Checks that an Arabic literal inside a condition reaches the server intact and matches the
    // row just saved.
    EXPECT_EQ(ServerDLookup(QStringLiteral("Customers"), QStringLiteral("Name_e"), QStringLiteral("Name_a = 'عبد الكريم'")).toString(),
              QStringLiteral("Abdulkarim"));

    // Someone else adds a matching customer; the window refreshes onto it.
    server->Execute(QStringLiteral("INSERT INTO Customers (Item_id, Name_a, Name_e, ID_type, ID_number) "
                                   "VALUES (9, 'عبد المجيد', 'Abdulmajeed', 1, '1009')"));
    // The row was inserted behind the data set's back, so it can only be found because the refresh
    // comes before the search.
    RefreshAndLocate(cds, QStringLiteral("Item_id"), 9);
    // Customers 1, 2, 5 and 9 match now; 4 was deleted and 3 never matched.
    EXPECT_EQ(grid.rowCount(), 4);
    EXPECT_EQ(get(cds, "Name_e"), QStringLiteral("Abdulmajeed"));
    RefreshAndLocate(cds, QStringLiteral("Item_id"), 77);  // not there: stays where the refresh left it
    EXPECT_TRUE(cds.active());
    EXPECT_TRUE(messages.texts.isEmpty());
}

TEST_F(DataAccessTest, ADetailFollowsItsMastersRow)
{
    server->Execute(QStringLiteral("INSERT INTO LMaker (Item_id, Name_a, Name_e) VALUES (1, 'تويوتا', 'Toyota'), (2, 'مرسيدس', 'Mercedes')"));
    server->Execute(QStringLiteral("INSERT INTO VehicleModels (Maker_id, Item_id, Name_a, Name_e) VALUES "
                                   "(1, 1, 'هايلكس', 'Hilux'), (2, 1, 'أكتروس', 'Actros'), (2, 2, 'أتيجو', 'Atego')"));
    ClientDataSet makers;
    DataSource makersSource(&makers);
    ClientDataSet models;
    // The link is set before either query opens, so that the detail can take its parameter from
    // the master's row on its very first open. The last argument is the detail's own column that
    // holds the master's key.
    models.setMasterSource(&makersSource, QStringLiteral("Item_id"), QStringLiteral("Maker_id"));
    // The master opens first because the detail's query needs the value of its current row.
    OpenQuery(makers, QStringLiteral("Makers"), QStringLiteral("Select * From LMaker Order By Item_id"));
    // The parameter :Item_id is the master's field, not the detail's column of the same name. On
    // Toyota it is 1, which leaves only Hilux.
    OpenQuery(models, QStringLiteral("Makers_Models"),
              QStringLiteral("Select * From VehicleModels Where Maker_id = :Item_id Order By Item_id"));
    ASSERT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'\n'));
    EXPECT_EQ(models.recordCount(), 1);
    EXPECT_EQ(get(models, "Name_e"), QStringLiteral("Hilux"));
    // Only the master is moved here; the detail reloads by itself. Maker 2 has two models, and
    // Actros comes first by Item_id.
    makers.next();
    EXPECT_EQ(models.recordCount(), 2);
    EXPECT_EQ(get(models, "Name_e"), QStringLiteral("Actros"));

    // A new model takes its maker from the master row.
    models.append();
    set(models, "Item_id", 3);
    set(models, "Name_a", QStringLiteral("أروكس"));
    set(models, "Name_e", QStringLiteral("Arocs"));
    // Maker_id was not set by hand: the link supplies 2 from the Mercedes row. Item_id 3 is free
    // because models are numbered within their maker.
    models.post();
    ApplyAndRefresh(models, QStringLiteral("Makers_Models"));
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'\n'));
    // Asks the table, to show that the linked key was saved and not merely displayed.
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT Maker_id FROM VehicleModels WHERE Name_e = 'Arocs'")).toInt(), 2);
    // Back on Toyota the detail shows Hilux alone, so the model added under Mercedes did not end
    // up here.
    makers.first();
    EXPECT_EQ(models.recordCount(), 1);
}

TEST_F(DataAccessTest, TheSecondSaveOfAColumnChangedMeanwhileFailsAndKeepsItsEdit)
{
    auto other = workstation();
    ClientDataSet mine, theirs;
    const QString sql = QStringLiteral("Select * From Customers Where Item_id = 1");
    OpenQuery(mine, QStringLiteral("Cust_Edit"), sql);
    {
        AsWorkstation b(*other, *counting);
        // Both data sets now hold Phone 0500, so each edit starts from the same old value.
        OpenQuery(theirs, QStringLiteral("Cust_Edit"), sql);
    }
    mine.edit();
    set(mine, "Phone", QStringLiteral("0511"));
    mine.post();
    theirs.edit();
    set(theirs, "Phone", QStringLiteral("0522"));
    theirs.post();

    // A result of 0 means no change was refused. The stored Phone is 0511 from here on.
    EXPECT_EQ(mine.applyUpdates(0), 0);
    try {
        // This data set was loaded with Phone 0500 but the table now has 0511, so the update finds
        // no row with the old value. Called directly, applyUpdates throws instead of showing a
        // message.
        theirs.applyUpdates(0);
        // Reached only when nothing was thrown, which would mean that the stale edit was accepted.
        ADD_FAILURE() << "the second save went through";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Record not found or changed by another user."));
    }
    EXPECT_EQ(customer(1, "Phone").toString(), QStringLiteral("0511"));
    EXPECT_EQ(theirs.changeCount(), 1);  // the typed value is still there to see
    EXPECT_EQ(get(theirs, "Phone"), QStringLiteral("0522"));

    // Saved the way windows save, the refusal is said in the clerk's words with the offer to reload; not
    // reloaded, the record is back in edit state with what was typed (nothing pending, Save sends it again).
    {
        AsWorkstation b(*other, *counting);
        ApplyAndRefresh(theirs, QStringLiteral("Cust_Edit"));
    }
    // Exactly one message, because the direct applyUpdates above threw without showing any. The
    // check must stop the test, as the next line reads the first entry.
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_EQ(messages.texts[0], RecordChangedElsewhereText());
    // The count falls from 1 to 0 although nothing was saved: the change went back into an open
    // edit and is no longer a posted one.
    EXPECT_EQ(theirs.changeCount(), 0);
    EXPECT_EQ(theirs.state(), DataSetState::Edit);
    EXPECT_EQ(get(theirs, "Phone"), QStringLiteral("0522"));
    EXPECT_EQ(customer(1, "Phone").toString(), QStringLiteral("0511"));
}

TEST_F(DataAccessTest, EditsOfDifferentColumnsOfOneRecordBothSucceed)
{
    auto other = workstation();
    ClientDataSet mine, theirs;
    const QString sql = QStringLiteral("Select * From Customers Order By Item_id");
    OpenQuery(mine, QStringLiteral("Cust_List"), sql);
    {
        AsWorkstation b(*other, *counting);
        OpenQuery(theirs, QStringLiteral("Cust_List"), sql);
    }
    // No search is needed: the query sorts by Item_id, so both data sets stand on customer 1.
    mine.edit();
    set(mine, "Phone", QStringLiteral("0511"));
    mine.post();
    theirs.edit();
    set(theirs, "Name_e", QStringLiteral("Abdallah"));
    theirs.post();
    ApplyAndRefresh(mine, QStringLiteral("Cust_List"));
    {
        AsWorkstation b(*other, *counting);
        // This data set still holds Phone 0500 although 0511 is stored by now. Its save must not
        // fail over that column, nor write the old number back; only Name_e was changed here.
        ApplyAndRefresh(theirs, QStringLiteral("Cust_List"));
    }
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'\n'));
    EXPECT_EQ(customer(1, "Phone").toString(), QStringLiteral("0511"));
    EXPECT_EQ(customer(1, "Name_e").toString(), QStringLiteral("Abdallah"));
}

TEST_F(DataAccessTest, ALedgerPostingBetweenOpenAndSaveNeitherFailsNorIsOverwritten)
{
    ClientDataSet cds;
    OpenQuery(cds, QStringLiteral("Cust_Edit"), QStringLiteral("Select * From Customers Where Item_id = 1"));
    cds.edit();
    set(cds, "Phone", QStringLiteral("0599"));
    cds.post();
    // A rental posted meanwhile moves the customer's balance columns.
    ASSERT_TRUE(AdminClient().UpdateCustLedger(Currency::fromUnits(1), 20240307, Currency::fromUnits(50), Currency::fromUnits(5)));
    // Read after the posting, so these are the amounts that the save below must leave alone.
    const QVariant debits = customer(1, "Debits"), credits = customer(1, "Credits");
    // Guards the test itself: if the posting had not moved Debits, the comparisons below would
    // prove nothing.
    ASSERT_NE(debits.toDouble(), 120.5);
    ApplyAndRefresh(cds, QStringLiteral("Cust_Edit"));
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'\n'));
    EXPECT_EQ(customer(1, "Phone").toString(), QStringLiteral("0599"));
    // The query selected every column, so the data set carried the balance from before the
    // posting. It must not be written back along with the Phone.
    EXPECT_EQ(customer(1, "Debits"), debits);
    EXPECT_EQ(customer(1, "Credits"), credits);
    // Year 0 and month 0 ask for the latest ledger month, which has to agree with the customer's
    // own Debits minus Credits after the posting.
    EXPECT_EQ(CustBalance(0, 0, Currency::fromUnits(1)), Currency::fromDouble(debits.toDouble() - credits.toDouble()));
}

TEST_F(DataAccessTest, OpenQueryShowsOneErrorAndLeavesTheDataSetClosed)
{
    ClientDataSet cds;
    // A successful open comes first, so the first failing case has to close a data set that was
    // open. It also gives the provider Colours an earlier valid SQL that must not be used again.
    OpenQuery(cds, QStringLiteral("Colours"), QStringLiteral("Select * From LColor"));
    ASSERT_TRUE(cds.active());
    struct Case {
        const char* provider;
        const char* sql;
        const char* shown;
    } const cases[] = {
        {"Colours", "Select * From Nowhere", " EDatabaseError __ Error: "},
        {"Colours", "Delete From LColor", " EDatabaseError __ Error: Only a query (SELECT) is allowed here."},
        // A refused provider name: the previous SQL of a provider is never opened instead.
        {"two words", "Select * From LColor", "'two words' is not a valid component name"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that the count of one belongs to that case alone.
        messages.texts.clear();
        OpenQuery(cds, QString::fromLatin1(c.provider), QString::fromLatin1(c.sql));
        ASSERT_EQ(messages.texts.size(), 1) << c.sql;
        // Only a part of the text is compared; for the unknown table that is just the beginning of
        // the error.
        EXPECT_TRUE(messages.texts[0].contains(QLatin1String(c.shown))) << qPrintable(messages.texts[0]);
        EXPECT_FALSE(cds.active()) << c.sql;
    }
}

TEST_F(DataAccessTest, ApplyAndRefreshWithoutChangesOnlyRefreshesTheProvider)
{
    ClientDataSet cds;
    OpenQuery(cds, QStringLiteral("Colours"), QStringLiteral("Select * From LColor"));
    // Drops the calls made by opening, so the list shows what ApplyAndRefresh alone sends.
    counting->calls.clear();
    ApplyAndRefresh(cds, QStringLiteral("Colours"));
    // The whole list is compared, so with nothing changed no apply call may go out before the
    // refresh.
    EXPECT_EQ(counting->calls, QStringList{QStringLiteral("TMethodAdmin.RefreshProvider")});
}

TEST_F(DataAccessTest, LookupsCountsSumsAndStatements)
{
    // A missing row gives the text "0", so a caller cannot tell it from a stored zero.
    EXPECT_EQ(ServerDLookup(QStringLiteral("Customers"), QStringLiteral("Name_e"), QStringLiteral("Item_id = 99")).toString(),
              QStringLiteral("0"));
    // The column argument may be an expression: 120.5 - 20 = 100.5.
    EXPECT_EQ(ServerDLookup(QStringLiteral("Customers"), QStringLiteral("Debits - Credits"), QStringLiteral("Item_id = 1")).toString(),
              QStringLiteral("100.5"));
    EXPECT_EQ(ServerDMax(QStringLiteral("Customers"), QStringLiteral("Item_id"), QString()).toString(), QStringLiteral("4"));
    // Among Abdullah, Abdulrahman and Abdulaziz the last one sorts first.
    EXPECT_EQ(ServerDMin(QStringLiteral("Customers"), QStringLiteral("Name_e"), QStringLiteral("Name_a Like 'عبد%'")).toString(),
              QStringLiteral("Abdulaziz"));
    EXPECT_EQ(ServerDCount(QStringLiteral("Customers"), QStringLiteral("Name_a Like 'عبد%'")), 3);
    EXPECT_EQ(ServerDSum(QStringLiteral("Customers"), QStringLiteral("Credits"), QString()), Currency::fromUnits(50));
    // With no colour stored, numbering begins at 1.
    EXPECT_EQ(ServerGetNextID(QStringLiteral("LColor"), QStringLiteral("Item_id"), QString()).toInt(), 1);

    // Two statements go in one call. The semicolon inside the quoted 'a;b' is data and must not
    // end the first statement.
    EXPECT_TRUE(ServerExec(QStringLiteral("UPDATE Customers SET Remarks = 'a;b' WHERE Item_id = 1; "
                                          "UPDATE Customers SET Remarks = 'c' WHERE Item_id = 2")));
    EXPECT_EQ(customer(1, "Remarks").toString(), QStringLiteral("a;b"));
    // A failing statement gives false and one message; no exception reaches the caller.
    EXPECT_FALSE(ServerExec(QStringLiteral("UPDATE Nowhere SET x = 1")));
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_TRUE(messages.texts[0].contains(QLatin1String("Nowhere"))) << qPrintable(messages.texts[0]);
}

TEST_F(DataAccessTest, CustomerBalances)
{
    // Inserted after the 2026 row but for an earlier month, so the latest month has to be found by
    // year and month, not by insertion order.
    server->Execute(QStringLiteral("INSERT INTO Cust_ledger (Cust_id, Year_id, Month_id, End_debits, End_credits) "
                                   "VALUES (1, 2024, 3, 80, 100.25)"));
    // The 2026 row counts: 120.5 - 20 = 100.5.
    EXPECT_EQ(CustBalance(0, 0, Currency::fromUnits(1)), Currency::fromString(QStringLiteral("100.5")));
    // A customer without ledger rows has a zero balance, and this is no error.
    EXPECT_EQ(CustBalance(0, 0, Currency::fromUnits(99)), Currency());
    // 80 - 100.25 = -20.25. The text form below drops the sign and says Creditor instead.
    EXPECT_EQ(CustBalance(2024, 3, Currency::fromUnits(1)), Currency::fromString(QStringLiteral("-20.25")));
    EXPECT_EQ(CustBalanceStr(2024, 3, Currency::fromUnits(1)), QStringLiteral("20.25 Creditor"));
    EXPECT_TRUE(messages.texts.isEmpty());

    counting->calls.clear();
    EXPECT_EQ(CustBalance(2015, 0, Currency::fromUnits(1)), Currency());
    // A year without a month is refused before the server is asked, so no call is recorded.
    EXPECT_TRUE(counting->calls.isEmpty());
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_EQ(messages.texts[0],
              QStringLiteral("[CustBalance]\r\nYou can ignore both year and month or specify both of them."));
}

TEST_F(DataAccessTest, BalanceTextsInBothLanguages)
{
    struct Case {
        const char* amount;
        bool arabic;
        const char* text;
    } const cases[] = {
        // The amount decimals of every figure, without thousands separators.
        {"-50", false, "50.00 Creditor"}, {"30.5", false, "30.50 Debitor"}, {"0", false, ""},
        {"-50", true, "50.00 دائن"},      {"1234.5678", true, "1234.57 مدين"}, {"12345.5", false, "12345.50 Debitor"},
    };
    for (const Case& c : cases) {
        // The reading direction decides the language of the word after the amount.
        SetApplicationBiDiMode(c.arabic ? bdRightToLeft : bdLeftToRight);
        // Figures are rounded to two decimals, as 1234.5678 becomes 1234.57, and zero gives an
        // empty text with no word at all.
        EXPECT_EQ(BalanceStr(Currency::fromString(QString::fromLatin1(c.amount))), QString::fromUtf8(c.text)) << c.amount;
    }
    // The direction belongs to the whole application, so it is put back before anything else runs.
    SetApplicationBiDiMode(bdLeftToRight);
    EXPECT_TRUE(logText().contains(QStringLiteral("= BalanceStr (-50):")));
}

TEST_F(DataAccessTest, AllowedBranchesOfTheCurrentUser)
{
    // Both rows are for user 2, who is the current user until the test changes it below.
    server->Execute(QStringLiteral("INSERT INTO Branch_user (Branch_id, User_id) VALUES (3, 2), (1, 2)"));
    QString list;
    GetAllowedBranchesList(list);
    EXPECT_EQ(list, QStringLiteral("3,1"));  // in the order the rows come
    CurrentUser.User_id = 77;
    QString none;
    GetAllowedBranchesList(none);
    // A user without branches gets "0", not an empty text.
    EXPECT_EQ(none, QStringLiteral("0"));
}

TEST_F(DataAccessTest, ConditionsJoinAndNullFieldsTakeDefaults)
{
    struct Case {
        const char* where;
        const char* condition;
        bool useAnd;
        const char* result;
    } const cases[] = {
        {"", "B=2", true, "(B=2)"},         {"A=1", "B=2", true, "A=1 And (B=2)"},
        {"A=1", "B=2", false, "A=1 Or (B=2)"}, {"A=1", "  ", true, "A=1"},
        {"   ", "B=2", false, "   (B=2)"},
    };
    for (const Case& c : cases) {
        QString where = QString::fromLatin1(c.where);
        // The second argument is both input and result. A blank condition leaves it as it was; a
        // blank start takes no And or Or but keeps its spaces.
        AddCondition(QString::fromLatin1(c.condition), where, c.useAnd);
        EXPECT_EQ(where, QString::fromLatin1(c.result)) << c.where << " + " << c.condition;
    }

    ClientDataSet cds;
    OpenQuery(cds, QStringLiteral("Cust"), QStringLiteral("Select * From Customers Where Item_id = 1"));
    // The defaults are written into the fields, so the record has to be in edit state.
    cds.edit();
    DefaultNullFields({cds.fieldByName(QStringLiteral("Remarks")), cds.fieldByName(QStringLiteral("Phone"))},
                      QStringLiteral("-"));
    // The seeded row has no Remarks, so the default goes in; Phone has a value and keeps it.
    EXPECT_EQ(get(cds, "Remarks"), QStringLiteral("-"));
    EXPECT_EQ(get(cds, "Phone"), QStringLiteral("0500"));
}

TEST_F(DataAccessTest, DropListsFillFromSql)
{
    // The ids 7 and 8 differ from the list positions 0 and 1, so mixing up key and position would
    // show.
    server->Execute(QStringLiteral("INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES (7, 'أحمر', 'Red'), (8, 'أزرق', 'Blue')"));
    const QString sql = QStringLiteral("Select * From LColor Order By Item_id");
    // The result holds parallel lists: the same position in ItemsE, ItemsA and Values belongs to
    // one row.
    const TDropListItems items = DropListItems(AdoDropListProvider, sql, QStringLiteral("Item_id"),
                                               QStringLiteral("Name_e"), QStringLiteral("Name_a"));
    EXPECT_EQ(items.ItemsE, (QStringList{QStringLiteral("7: Red"), QStringLiteral("8: Blue")}));
    EXPECT_EQ(items.ItemsA, (QStringList{QStringLiteral("7: أحمر"), QStringLiteral("8: أزرق")}));
    EXPECT_EQ(items.Values, (QStringList{QStringLiteral("7"), QStringLiteral("8")}));
    EXPECT_EQ(items.Items(), items.ItemsE);

    Tx11CustomLookupCombo combo;
    FillAdoDropList(combo, sql, QStringLiteral("Item_id"), QStringLiteral("Name_e"), QStringLiteral("Name_a"));
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("7: Red"));
    EXPECT_TRUE(combo.Data().isEmpty());  // "-1": nothing chosen
    // Chosen by key, not by position: 8 selects the second entry.
    combo.set_Data(QStringLiteral("8"));
    EXPECT_EQ(combo.currentText(), QStringLiteral("8: Blue"));

    // No id is below zero, so the query is empty. Filling replaces the old entries, and none of
    // the two colours may remain.
    FillFixedDropList(combo, QStringLiteral("Select * From LColor Where Item_id < 0"), QStringLiteral("Item_id"),
                      QStringLiteral("Name_e"), QStringLiteral("Name_a"));
    EXPECT_EQ(combo.count(), 0);
    EXPECT_TRUE(messages.texts.isEmpty());
}
