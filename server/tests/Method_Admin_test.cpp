// TMethodAdmin through the client's proxies: version, error channels, the
// generic data methods with Arabic criteria, the clock and the server's
// message presenter.

#include "InProcessServer.h"

#include "Errors.h"
#include "Method_Admin.h"
#include "RpcErrors.h"
#include "Server_Presenter.h"
#include "T11_Messages.h"

#include <QFile>

using ServerTestSupport::ServerTest;

namespace Method_Admin_test {

// Fixture for calls made as the client makes them: each test starts logged in, with two customers
// whose ledgers hold one month each. Tests call the admin proxy, or the channel by method name
// where they need the raw reply or there is no proxy, and use server->Execute and server->Scalar
// to prepare or check the tables without passing through the methods under test.
class MethodAdminTest : public ServerTest {
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        Login();
        // Expected values further down come from these rows: the debits add up to 170.25, customer
        // 1 owes 150.25 - 50 = 100.25, and the highest Item_id is 2. Phone and Remarks are left
        // out, so they start as Null. Changing a figure here means changing the tests that use it.
        server->Execute(QStringLiteral("INSERT INTO Customers (Item_id, Name_a, Name_e, ID_type, ID_number, Debits, Credits) VALUES "
                                       "(1, 'أحمد', 'Ahmad', 1, '100', 150.25, 50), (2, 'سارة', 'Sara', 1, '200', 20, 0)"));
        // A balance is the end of the customer's latest ledger month.
        server->Execute(QStringLiteral("INSERT INTO Cust_ledger (Cust_id, Year_id, Month_id, End_debits, End_credits) VALUES "
                                       "(1, 2026, 1, 150.25, 50), (2, 2026, 1, 20, 0)"));
    }
};

TEST_F(MethodAdminTest, GetVersionIsFixedWhateverTheDatabaseHolds)
{
    // Gives setting 1 a different value, so an answer read from the table would be 3.9 and fail
    // the check below.
    server->Execute(QStringLiteral("UPDATE Settings SET Setting_value = '3.9' WHERE Setting_id = 1"));
    EXPECT_EQ(admin->GetVersion(), QStringLiteral("4.0.2"));
}

// One value: names travel as letter pairs, criteria URL-encoded then letter
// pairs; no row, a Null and a failing statement all give "0".
TEST_F(MethodAdminTest, LookupsGiveTheValueAsTextOrZeroAndFailuresAsErrors)
{
    // Each row names the proxy to call and the text it must give. "Debits - Credits" shows that
    // the field may be an expression. DMax over vouchers of type 0 finds no row, so the maximum is
    // Null and becomes "0". DMin with the first customer excluded leaves only the debit of 20.
    struct Case {
        const char* method;
        QString table, field, criteria;
        QString expected;
    } cases[] = {
        {"DLookup", "Customers", "Name_e", "Name_a = 'أحمد'", "Ahmad"},
        {"DLookup", "Customers", "Name_e", "Name_a LIKE 'سا%'", "Sara"},
        {"DLookup", "Customers", "Name_e", "Item_id = 99", "0"},
        {"DLookup", "Customers", "Phone", "Item_id = 1", "0"},
        {"DLookup", "Customers", "Debits - Credits", "Item_id = 1", "100.25"},
        {"DMax", "Customers", "Item_id", "", "2"},
        {"DMax", "Vouchers", "Voucher_id", "Voucher_type=0", "0"},
        {"DMin", "Customers", "Debits", "Name_a <> 'أحمد'", "20"},
        {"DMin", "Customers", "Name_e", "", "Ahmad"},
    };
    for (const Case& c : cases) {
        const QString m = QString::fromLatin1(c.method);
        QString got;
        // The last branch takes every name that is not DLookup or DMax, so a row for a further
        // method needs a branch of its own here.
        if (m == QLatin1String("DLookup"))
            got = admin->DLookup(LP(c.table), LP(c.field), U(c.criteria));
        else if (m == QLatin1String("DMax"))
            got = admin->DMax(LP(c.table), LP(c.field), U(c.criteria));
        else
            got = admin->DMin(LP(c.table), LP(c.field), U(c.criteria));
        EXPECT_EQ(got, c.expected) << c.method << " " << qPrintable(c.field) << " where " << qPrintable(c.criteria);
    }
    // A lookup that fails is an error to the caller, never a "0" that reads
    // as "nothing found" (or as a balance of 0).
    const struct {
        // Two kinds of failure are covered: a table that does not exist, and criteria that SQL
        // cannot parse or resolve.
        const char* method;
        QString table, criteria;
    } failures[] = {
        {"DLookup", "Nowhere", ""},
        {"DLookup", "Customers", "Name_a = "},
        {"DMax", "Nowhere", ""},
        {"DMin", "Customers", "Item_id = = 1"},
        {"DCount", "Nowhere", ""},
        {"DSum", "Customers", "NoSuchField = 1"},
    };
    for (const auto& f : failures) {
        const QString m = QString::fromLatin1(f.method);
        // Customers has this column, so a failure there can only come from the criteria. DCount
        // takes no field and ignores it.
        const QString field = QStringLiteral("Item_id");
        try {
            if (m == QLatin1String("DLookup"))
                admin->DLookup(LP(f.table), LP(field), U(f.criteria));
            else if (m == QLatin1String("DMax"))
                admin->DMax(LP(f.table), LP(field), U(f.criteria));
            else if (m == QLatin1String("DMin"))
                admin->DMin(LP(f.table), LP(field), U(f.criteria));
            else if (m == QLatin1String("DCount"))
                admin->DCount(LP(f.table), U(f.criteria));
            else
                admin->DSum(LP(f.table), LP(field), U(f.criteria));
            // Reached only when the call returned normally. ADD_FAILURE records the failure
            // without ending the test, so the remaining rows still run.
            ADD_FAILURE() << f.method << " on " << qPrintable(f.table) << " where " << qPrintable(f.criteria)
                          << " answered instead of failing";
        } catch (const Exception& e) {
            // The handler takes any Exception and compares the class name, so a wrong class is
            // reported with its message and the loop goes on.
            EXPECT_EQ(e.className(), QStringLiteral("EDatabaseError")) << f.method << ": " << qPrintable(e.message());
        }
    }
}

TEST_F(MethodAdminTest, CountsAndSums)
{
    EXPECT_EQ(admin->DCount(LP(QStringLiteral("Customers")), U(QString())), 2);  // no criteria: every row
    EXPECT_EQ(admin->DCount(LP(QStringLiteral("Customers")), U(QStringLiteral("Name_a = 'سارة'"))), 1);
    // 150.25 + 20 = 170.25. The expected amount is built from text, so no binary fraction enters
    // the comparison.
    EXPECT_EQ(admin->DSum(LP(QStringLiteral("Customers")), LP(QStringLiteral("Debits")), U(QString())),
              Currency::fromString(QStringLiteral("170.25")));
    EXPECT_EQ(admin->DSum(LP(QStringLiteral("Customers")), LP(QStringLiteral("Debits")), U(QStringLiteral("Name_a = 'أحمد'"))),
              Currency::fromString(QStringLiteral("150.25")));
    // The fixture adds no vouchers. A sum over no rows is Null in SQL, and the caller must get a
    // default Currency for it, not an error.
    EXPECT_EQ(admin->DSum(LP(QStringLiteral("Vouchers")), LP(QStringLiteral("Debits")), U(QString())), Currency());
}

TEST_F(MethodAdminTest, NextIdByColumnKind)
{
    // The plate numbers are written as text here, while Item_id is numeric; Get_Next_ID has to
    // count on from both.
    server->Execute(QStringLiteral("INSERT INTO Vehicles (Item_id, Plate_id, Contract_id) VALUES (1, '12', 0), (2, '7', 0)"));
    // Get_Next_ID's criteria are letter pairs only: blanks and "=" as they are.
    EXPECT_EQ(admin->Get_Next_ID(LP(QStringLiteral("Vouchers")), LP(QStringLiteral("Voucher_id")), LP(QStringLiteral("Voucher_type = 0"))), 1);
    EXPECT_EQ(admin->Get_Next_ID(LP(QStringLiteral("Customers")), LP(QStringLiteral("Item_id")), LP(QString())), 3);
    // The next number counts only the rows that match: the first customer has id 1, so the answer
    // is 2, although customer 2 exists. The result is free only within the criteria given.
    EXPECT_EQ(admin->Get_Next_ID(LP(QStringLiteral("Customers")), LP(QStringLiteral("Item_id")), LP(QStringLiteral("Name_a = 'أحمد'"))), 2);
    // The criteria leave only plate '12', so the answer is 12 + 1 = 13 and does not depend on how
    // '12' and '7' compare as text.
    EXPECT_EQ(admin->Get_Next_ID(LP(QStringLiteral("Vehicles")), LP(QStringLiteral("Plate_id")), LP(QStringLiteral("Item_id = 1"))), 13);

    // A plate with a letter has no whole number to count on from, so the first row below must end
    // in a conversion error and not in a made-up id.
    server->Execute(QStringLiteral("UPDATE Vehicles SET Plate_id = 'A9' WHERE Item_id = 2"));
    const struct {
        QString table, field, criteria;
        const char* errorClass;
    } failures[] = {
        {"Vehicles", "Plate_id", "Item_id = 2", "EConvertError"},  // A9 → A10
        {"Nowhere", "Item_id", "", "EDatabaseError"},
        {"Customers", "NoSuchField", "", "EDatabaseError"},
    };
    for (const auto& f : failures) {
        try {
            admin->Get_Next_ID(LP(f.table), LP(f.field), LP(f.criteria));
            ADD_FAILURE() << "no error for " << qPrintable(f.table) << "." << qPrintable(f.field);
        } catch (const Exception& e) {
            EXPECT_EQ(e.className(), QLatin1String(f.errorClass)) << qPrintable(e.message());
        }
    }
    EXPECT_EQ(admin->GetVersion(), QStringLiteral("4.0.2"));  // the session still works
}

TEST_F(MethodAdminTest, ExecRunsStatementsAndKeepsTheFailureForErrorMessage)
{
    // Arabic text and a ";" inside a literal travel and run as one statement.
    EXPECT_TRUE(admin->Exec(U(QStringLiteral("UPDATE Customers SET Name_a = 'محمد; علي' WHERE Name_e = 'Sara'; "
                                             "UPDATE Customers SET Remarks = 'x' WHERE Name_a = 'أحمد'"))));
    // A successful Exec leaves the text empty, so a caller can read ErrorMessage after any Exec
    // without finding an older failure.
    EXPECT_EQ(admin->ErrorMessage(), QString());
    // Reading the name back whole shows that the ";" inside the quotes did not split the
    // statement; the Remarks check after it shows that the second statement ran as well.
    EXPECT_EQ(admin->DLookup(LP(QStringLiteral("Customers")), LP(QStringLiteral("Name_a")), U(QStringLiteral("Item_id = 2"))),
              QStringLiteral("محمد; علي"));
    EXPECT_EQ(admin->DLookup(LP(QStringLiteral("Customers")), LP(QStringLiteral("Remarks")), U(QStringLiteral("Item_id = 1"))),
              QStringLiteral("x"));

    // The statements of one Exec run in one transaction: a failure leaves none done.
    EXPECT_FALSE(admin->Exec(U(QStringLiteral("UPDATE Customers SET Phone = '1' WHERE Item_id = 1; "
                                              "UPDATE Nowhere SET a = 1; UPDATE Customers SET Phone = '3' WHERE Item_id = 2"))));
    const QString failure = admin->ErrorMessage();
    EXPECT_TRUE(failure.contains(QLatin1String("Nowhere"))) << qPrintable(failure);
    // Phone was Null in both rows. A count of 0 therefore covers two things: the '1' written
    // before the failing statement was rolled back, and the '3' after it was not kept.
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT count(*) FROM Customers WHERE Phone IS NOT NULL")).toInt(), 0);
    // A later lookup does not clear the text; the next Exec does.
    admin->DLookup(LP(QStringLiteral("Customers")), LP(QStringLiteral("Name_e")), U(QString()));
    EXPECT_EQ(admin->ErrorMessage(), failure);
    EXPECT_TRUE(admin->Exec(U(QStringLiteral("UPDATE Customers SET Phone = '5' WHERE Item_id = 1"))));
    EXPECT_EQ(admin->ErrorMessage(), QString());
}

TEST_F(MethodAdminTest, ExecRefusesWhatClientSqlMayNotDo)
{
    const QString refused[] = {
        "DROP TABLE Customers",
        "ATTACH DATABASE 'x.db' AS x",
        "PRAGMA writable_schema = 1",
        "BEGIN",
        "UPDATE secUsers SET User_pass = 'BGCGDG' WHERE User_id = 2",
        "SELECT 1",
        "SELECT fts3_tokenizer('simple')",
        // A NUL once held the database thread for good.
        QString(QChar(0)),
        QStringLiteral("DELETE FROM Customers;") + QChar(0),
    };
    for (const QString& sql : refused) {
        EXPECT_FALSE(admin->Exec(U(sql))) << qPrintable(sql);
        EXPECT_FALSE(admin->ErrorMessage().isEmpty()) << qPrintable(sql);
    }
    // Both rows are still there, so neither the DROP nor the DELETE in front of the NUL took
    // effect.
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT count(*) FROM Customers")).toInt(), 2);
    // The hash prefix is still in place, so the UPDATE in the list did not replace the stored
    // value.
    EXPECT_TRUE(server->Scalar(QStringLiteral("SELECT User_pass FROM secUsers WHERE User_id = 2")).toString().startsWith(
        QLatin1String("pbkdf2-sha256$")));
}

TEST_F(MethodAdminTest, StoredPasswordsNeverLeaveTheServer)
{
    // The answer is the same "0" as for a missing row or a Null, so the reply does not show that a
    // value was held back.
    EXPECT_EQ(admin->DLookup(LP(QStringLiteral("secUsers")), LP(QStringLiteral("User_pass")), U(QStringLiteral("User_id = 2"))),
              QStringLiteral("0"));
    // Wrapping the column in an expression changes nothing; otherwise the length would come back
    // as a number.
    EXPECT_EQ(admin->DLookup(LP(QStringLiteral("secUsers")), LP(QStringLiteral("length(User_pass)")), U(QStringLiteral("User_id = 2"))),
              QStringLiteral("0"));
}

// DeleteRecord has no client proxy; any caller may reach it by name.
TEST_F(MethodAdminTest, DeleteRecordRefusesEmptyCriteria)
{
    // Calls the method by its registered name, with the table first and the criteria second,
    // encoded in the same way as for the lookups.
    auto deleteRecord = [&](const QString& table, const QString& criteria) {
        return channel->call(QStringLiteral("TMethodAdmin.DeleteRecord"), {LP(table), U(criteria)}).resultValue().toBool();
    };
    // A DELETE without criteria would empty the table, so empty criteria give False and both rows
    // stay. For DCount and DSum, by contrast, empty criteria mean every row.
    EXPECT_FALSE(deleteRecord(QStringLiteral("Customers"), QString()));
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT count(*) FROM Customers")).toInt(), 2);
    // A missing table gives False here, whereas the lookups raise EDatabaseError for it.
    EXPECT_FALSE(deleteRecord(QStringLiteral("Nowhere"), QStringLiteral("a = 1")));
    EXPECT_TRUE(deleteRecord(QStringLiteral("Customers"), QStringLiteral("Name_a = 'سارة'")));
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT count(*) FROM Customers")).toInt(), 1);
    EXPECT_EQ(admin->ErrorMessage(), QString());  // DeleteRecord reports nothing there
}

TEST_F(MethodAdminTest, ErrorMessageCodeIsZeroUntilAnUpdateError)
{
    EXPECT_EQ(channel->call(QStringLiteral("TMethodAdmin.ErrorMessageCode")).resultValue().toInt(), 0);
}

TEST_F(MethodAdminTest, ReadDatabaseVersionReadsSettingOne)
{
    QString version;
    // The function works on the server's own connection, so it is run on the database thread. The
    // lambda writes to a local by reference, and the check relies on the call returning only after
    // the lambda has run.
    server->container.RunOnDatabaseThread([&] { version = ReadDatabaseVersion(server->dm.Conn); });
    EXPECT_EQ(version, QStringLiteral("4.0.2"));
    server->Execute(QStringLiteral("DELETE FROM Settings WHERE Setting_id = 1"));
    server->container.RunOnDatabaseThread([&] { version = ReadDatabaseVersion(server->dm.Conn); });
    EXPECT_EQ(version, QStringLiteral("Version"));  // a missing row is written with the default
    server->container.RunOnDatabaseThread([&] {
        server->dm.Conn.Close();
        version = ReadDatabaseVersion(server->dm.Conn);
    });
    EXPECT_EQ(version, QStringLiteral("Version"));  // closed: the default, no failure
}

// With the connection closed (a call before the start-up opened it) the
// methods give their neutral results.
TEST_F(MethodAdminTest, ClosedConnectionGivesNeutralResults)
{
    server->container.RunOnDatabaseThread([&] { server->dm.Conn.Close(); });
    // An empty text, not the "0" of a lookup that found nothing, so the two cases can be told
    // apart.
    EXPECT_EQ(admin->DLookup(LP(QStringLiteral("Customers")), LP(QStringLiteral("Name_e")), U(QString())), QString());
    EXPECT_EQ(admin->DCount(LP(QStringLiteral("Customers")), U(QString())), 0);
    EXPECT_EQ(admin->DSum(LP(QStringLiteral("Customers")), LP(QStringLiteral("Debits")), U(QString())), Currency());
    // An open connection gives at least 1 for an empty set of rows, as the vouchers case in
    // NextIdByColumnKind shows; 0 appears here because nothing could be read.
    EXPECT_EQ(admin->Get_Next_ID(LP(QStringLiteral("Customers")), LP(QStringLiteral("Item_id")), LP(QString())), 0);
    EXPECT_FALSE(admin->Exec(U(QStringLiteral("UPDATE Customers SET Phone = '1'"))));
    // Exec answers False but leaves no text, unlike a refused or failing statement. A caller
    // cannot count on a message after every False.
    EXPECT_EQ(admin->ErrorMessage(), QString());
}

// The clock is read once per call: date and time belong to the same instant.
TEST_F(MethodAdminTest, ClockGivesDateAndTimeOfOneInstant)
{
    // Date and time travel as plain integers, so leading zeros disappear: 09:05:07 is 905 as hours
    // and minutes, 90507 with seconds, and midnight is 0. The last row checks that 999
    // milliseconds are cut off and do not round up into the next day.
    const struct {
        QDateTime now;
        int date, time, timeS;
    } cases[] = {
        {QDateTime(QDate(2024, 3, 7), QTime(9, 5, 7)), 20240307, 905, 90507},
        {QDateTime(QDate(2024, 3, 7), QTime(14, 35, 59)), 20240307, 1435, 143559},
        {QDateTime(QDate(2024, 2, 29), QTime(0, 0, 0)), 20240229, 0, 0},
        {QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59, 999)), 20231231, 2359, 235959},
    };
    for (const auto& c : cases) {
        server->Now = c.now;
        int date = 0, time = 0;
        admin->GetServerDateAndTime(date, time);
        EXPECT_EQ(date, c.date);
        EXPECT_EQ(time, c.time);
        const RpcReply s = channel->call(QStringLiteral("TMethodAdmin.GetServerDateAndTimeS"));
        EXPECT_EQ(s.outValue(0).toInt(), c.date);
        EXPECT_EQ(s.outValue(1).toInt(), c.timeS);
    }

    // A clock that moves on at every reading, across midnight: one reading
    // per call keeps the pair consistent.
    int readings = 0;
    // The first reading is 23:59:59.999 on 31 December, the second one millisecond later is
    // midnight on 1 January. A method that read the clock twice could pair 20231231 with time 0.
    server->container.Context().Clock.Now = [&readings] {
        return QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59, 999)).addMSecs(readings++);
    };
    int date = 0, time = 0;
    admin->GetServerDateAndTime(date, time);
    EXPECT_EQ(readings, 1);
    EXPECT_EQ(date, 20231231);
    EXPECT_EQ(time, 2359);
    admin->GetServerDateAndTime(date, time);
    // The second call takes the second reading, so date and time have both moved on together.
    EXPECT_EQ(date, 20240101);
    EXPECT_EQ(time, 0);

    // Also removes the clock that refers to the local counter, which must not be called once this
    // test has returned.
    server->container.Context().Clock.Now = [] { return QDateTime(QDate(2024, 3, 7), QTime(9, 5, 7)); };
    // The text keeps its milliseconds even when they are zero.
    EXPECT_EQ(channel->call(QStringLiteral("TMethodAdmin.GetCurrentSQLServerDateTime")).resultValue().toString(),
              QStringLiteral("2024-03-07T09:05:07.000"));
}

// Texts the server once showed in a box go to the log and into the error
// reply of the call; a question is answered with its default; nothing blocks.
TEST_F(MethodAdminTest, ServerMessagesReachTheLogAndTheReply)
{
    // Registered as callable before login because the session opened by hand below never logs in.
    // The return type is spelled out since the body has no return statement: ShowErrorAndAbort
    // leaves by an exception.
    RegisterServerMethod(server->container.Server(), QStringLiteral("Test.Refuse"), [](RpcSession&, const RpcValues&) -> RpcResult {
        ShowErrorAndAbort(QStringLiteral("This procedure can not be completed. cash ledger will be less than zero"));
    }, RpcDispatcher::BeforeLogin);
    RegisterServerMethod(server->container.Server(), QStringLiteral("Test.WarnAndFail"), [](RpcSession&, const RpcValues&) -> RpcResult {
        // Nobody can answer on the server, so Sure returns the default passed to it, False, and
        // the exception below carries "no".
        const bool yes = Sure(QStringLiteral("Continue?"), false);
        // ShowError does not end the call. Its text is kept and put in front of the exception's
        // own message, which gives "UpdateCustLedger: disk full", a line break and "no" in the
        // reply.
        ShowError(QStringLiteral("UpdateCustLedger: disk full"));
        throw EDatabaseError(yes ? QStringLiteral("yes") : QStringLiteral("no"));
    });
    // The workstation gets the text to show, not a silent abort.
    try {
        channel->call(QStringLiteral("Test.Refuse"));
        ADD_FAILURE() << "not refused";
    } catch (const EAbort&) {
        // This handler stands before the general one so that an abort without text is told apart
        // from an error the user can read.
        ADD_FAILURE() << "arrived as a silent abort";
    } catch (const Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("This procedure can not be completed. cash ledger will be less than zero"));
    }
    // Goes to the dispatcher directly to see the raw reply: it still carries the abort flag, while
    // the channel above delivered an ordinary exception with the text.
    RpcDispatcher& d = server->container.Server();
    auto session = d.openSession(QStringLiteral("test"), QStringLiteral("here"));
    RpcRequest request;
    request.id = 7;
    request.call = QStringLiteral("Test.Refuse");
    const RpcReply reply = d.callBlocking(session, request, 10000);
    // The session is ended before the ASSERT, which leaves the test at once when it fails. The
    // ASSERT itself is needed because the next lines dereference the optional error.
    d.endSession(session);
    ASSERT_TRUE(reply.error.has_value());
    EXPECT_TRUE(reply.error->abort);
    EXPECT_EQ(reply.error->message, QStringLiteral("This procedure can not be completed. cash ledger will be less than zero"));
    try {
        channel->call(QStringLiteral("Test.WarnAndFail"));
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("UpdateCustLedger: disk full\nno"));
    }
    // A later failure of another kind carries no stale text.
    try {
        // Fails without showing any message, so text left over from the previous call would be
        // visible in this reply.
        admin->Get_Next_ID(LP(QStringLiteral("Nowhere")), LP(QStringLiteral("x")), LP(QString()));
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_FALSE(e.message().contains(QLatin1String("disk full")));
    }
    // Read last, after both test methods have run, so one look at the log covers the refusal and
    // the warning.
    QFile log(LogFileName);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QLatin1String("cash ledger will be less than zero")));
    EXPECT_TRUE(text.contains(QLatin1String("UpdateCustLedger: disk full")));
}

} // namespace Method_Admin_test
