// What one clerk's edit may not break for the whole office, against the real
// NorvantaSvr over TCP, as users holding exactly one window's rights or one
// administration flag: the numbering of documents and master rows, another
// user's record lock, the groups of the accounts, and the activity log; and a
// group collect saved with exactly its window's rights, a read through a
// table-valued function.
#include "ClerksServerTestSupport.h"
#include "ServerProcess.h"

#include "Server_Classes.h"
#include "SqliteConnection.h"
#include "Table_Rights.h"
#include "WireText.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

namespace Office_Rows_Wire_test {

using ClerksServerTestSupport::ScreenRowsOf;

// The one password the suite starts the accounts with and the clerk's connection logs in with, so
// the two must stay the same.
const QString Password = QStringLiteral("Office-Rows-1");
// The SQL texts of the cases write these two ids as plain numbers (User_id 2, User_Id = 11), so a
// change here has to be carried into those texts as well.
constexpr int AdminId = 2;
constexpr int ClerkId = 11;  // the rights each case gives

// LP and U are two different encodings and each parameter takes one of them: provider, table and
// field names and Get_Next_ID's criteria go through LP, while statements, provider SQL, DLookup's
// criteria and the account texts go through U.
QString LP(const QString& t) { return WireText::encodeLP(t); }
QString U(const QString& t) { return WireText::encodeUrlLP(t); }
// Takes a call that was built but not sent and writes its method and arguments as one step of a
// batch, so a step has the same form as the direct call.
QJsonObject StepOf(const RpcCall& c) { return {{QStringLiteral("call"), c.method}, {QStringLiteral("args"), c.args}}; }
QJsonObject ExecStep(const QString& sql) { return StepOf(TMethodAdminClient::ExecCall(U(sql))); }
// A batch step that asks for the next number and keeps it under a name. Later steps write the
// number as a placeholder made from that name: "Voucher_id_1" is written $_Number_Voucher_id_1_$,
// both in SQL texts and in a provider's changes.
QJsonObject NumberStep(const QString& name, const QString& table, const QString& field, const QString& criteria)
{
    return {{QStringLiteral("call"), QStringLiteral("TMethodAdmin.Get_Next_ID")},
            {QStringLiteral("args"), QJsonArray{LP(table), LP(field), LP(criteria)}},
            {QStringLiteral("as"), name}};
}


// One server, one clerk account and one clerk connection serve the whole suite, and a test changes
// the clerk's rights with Give instead of logging in again. Rows and rights therefore outlive a
// test: each one removes what it added and, where it gave rights, ends with Give(0, QString()).
// Writes go through the server; their outcome is read straight from the database file, past the
// server's checks.
class OfficeRowsWire : public ::testing::Test {
protected:
    // The order matters: the server has to run before Give can use the administrator's channel,
    // and the clerk connects after the account was set to hold nothing.
    static void SetUpTestSuite()
    {
        clerks.Start(Password, {{ClerkId, "Clerk"}});
        // A fatal assertion inside Start leaves only Start, not its caller. Without this check the
        // set-up would go on and use an administrator's channel that may not be there.
        if (::testing::Test::HasFatalFailure())
            return;
        Give(0, QString());
        clerk = clerks.Connect(QStringLiteral("Clerk"), Password);
        ASSERT_TRUE(clerk);
        file = std::make_unique<SqliteConnection>();
        // A second connection to the file the running server writes, opened read-only so that the
        // checks cannot alter what they check. It sees committed rows only, so a change rolled
        // back by the server does not show.
        file->open(clerks.home->filePath(QStringLiteral("Data/NorvantaDB.db")), SqliteConnection::OpenMode::ReadOnly,
                   SqliteConnection::Journal::Keep);
    }
    // The reader and the clerk's channel are closed before the server stops, so neither is still
    // open on a server or a file that is going away.
    static void TearDownTestSuite()
    {
        file.reset();
        clerk.reset();
        clerks.Stop(8000);
    }

    // The clerk holds exactly these flags and screen rights.
    static void Give(int flags, const QString& rights)
    {
        // Replaces what the account held before; nothing adds up from one call to the next. Rights
        // are written "Window:Open,Edit" with a space between windows, and an empty text gives
        // none. The clerk stays connected meanwhile, so the cases count on the server applying the
        // new rights to a session already open.
        ASSERT_TRUE(TUserSecurityClient(*admin).UpdateAccountInfo(
            ClerkId, U(ClerksServerTestSupport::AccountIdentity(ClerkId, QStringLiteral("Clerk"), flags)), U(ScreenRowsOf(rights))));
    }
    // A refused statement comes back as false, not as an exception; the reason is fetched by a
    // second call, Error, on the same channel.
    static bool Exec(RpcChannel& c, const QString& sql) { return TMethodAdminClient(c).Exec(U(sql)); }
    // Read it right after the failed call and on the same channel. In "EXPECT_TRUE(Exec(...)) <<
    // Error(...)" the message is fetched only when the expectation fails.
    static QString Error(RpcChannel& c) { return TMethodAdminClient(c).ErrorMessage(); }
    // The value comes back as text, which is why counts are compared with "1" or "0"; a NULL or a
    // missing row gives an empty text.
    static QString Scalar(const QString& sql) { return file->scalar(sql).toString(); }
    // A snapshot to compare before and after a refused write. Columns end in "|" and rows in a
    // line break, so (41, 'c', NULL) reads "41|c|NULL|"; NULL is spelled out to keep it apart from
    // an empty text. The fixed row order makes two snapshots of unchanged rows equal. A condition
    // of "1" takes the whole table.
    static QString Rows(const QString& table, const QString& where)
    {
        QString out;
        for (const QVariantList& r : file->query(QStringLiteral("SELECT * FROM %1 WHERE %2 ORDER BY rowid").arg(table, where)).rows) {
            for (const QVariant& v : r)
                out += (v.isNull() ? QStringLiteral("NULL") : v.toString()) + u'|';
            out += u'\n';
        }
        return out;
    }
    // The refusals the activity log holds for the user (a row may stand for several).
    static int Refusals(int user)
    {
        // Counting the rows would miss a refusal that was added to an existing row, so the number
        // is worked out from the remarks. Callers compare it with an earlier value, since rows of
        // earlier cases are still in the log.
        QStringList remarks;
        for (const QVariantList& r : file->query(QStringLiteral("SELECT ifnull(OP_Remarks, '') FROM secLog WHERE User_id = ?"), {user}).rows)
            remarks << r[0].toString();
        return ClerksServerTestSupport::RefusalsIn(remarks);
    }
    // The rows a provider of the text gives, as JSON, or its error.
    static QString Rows(RpcChannel& c, const QString& sql)
    {
        // A refusal can arrive in two ways, as a false answer when the text is set or as an
        // exception when the records are fetched. Both become a text starting with "error", so a
        // caller needs one check. Rows come as arrays of columns: two rows of one column read
        // [[3],[4]].
        try {
            TMethodAdminClient m(c);
            if (!m.SetProviderSQLEncr(LP(QStringLiteral("Read")), U(sql), QString()))
                return QStringLiteral("error: ") + m.ErrorMessage();
            const QJsonObject rows = c.call(QStringLiteral("AppServer.GetRecords"), {QStringLiteral("Read")}).resultValue().toObject();
            return QString::fromUtf8(QJsonDocument(rows.value(QLatin1String("rows")).toArray()).toJson(QJsonDocument::Compact));
        } catch (const Exception& e) {
            return QStringLiteral("error: ") + e.message();
        }
    }
    static QJsonObject Batch(RpcChannel& c, const QJsonArray& steps)
    {
        // Sends the steps as one call. In the answer "failed" is -1 when the batch went through; a
        // missing "failed" would read as 0, so an empty answer does not pass for success.
        return c.call(QStringLiteral("AppServer.RunAtomic"), {QJsonValue(steps)}).resultValue().toObject();
    }
    static QString BatchError(const QJsonObject& r)
    {
        // An answer without an error gives an empty text, because Qt reads a missing key as an
        // empty object and then as an empty string.
        return r.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
    }

    static inline ClerksServerTestSupport::ClerksServer clerks;
    // A reference to the pointer that clerks owns, not a second owner: it is usable once Start has
    // filled it, and the fixture has nothing to release for it.
    static inline std::unique_ptr<RpcChannel>& admin = clerks.admin;
    static inline std::unique_ptr<RpcChannel> clerk;
    static inline std::unique_ptr<SqliteConnection> file;
};

// A clerk holding the collect voucher's Edit set a voucher's number to the
// largest integer; a customers clerk a customer's to the largest SmallInt.
// No window renumbers a stored row: a number is changed by the administrator
// alone, whatever the path.
TEST_F(OfficeRowsWire, ANumberIsChangedOnlyByTheAdministrator)
{
    // The voucher and the contract both name customer 40, so the customer is written first here
    // and deleted last in the clean-up.
    ASSERT_TRUE(Exec(*admin, QStringLiteral(
        "INSERT INTO Customers (Item_id, Name_a, Name_e) VALUES (40, 'c', 'c'); "
        "INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Debits, Credits, Pay_method, User_id, Deleted) "
        "VALUES (0, 4001, 20240310, 40, 0, 5, 1, 2, 0); "
        "INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES (41, 'c', 'c'); "
        "INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Rate, Freq, Deleted) "
        "VALUES (4001, 20240302, 0, 40, 100, 3, 0)")))
        << Error(*admin).toStdString();
    // In each case the clerk does hold Edit for the table's window, so a refusal can only come
    // from the number rule and not from a missing right. The new number is given as a literal, as
    // an expression (41 + 1000) and through a provider, since the rule must hold however the value
    // is written.
    const struct {
        const char* rights;
        const char* table;
        const char* where;
        const char* sql;  // a statement, or (starting with "{") a provider's change of "Select * From <table>"
    } cases[] = {
        {"Voucher_Collect:Open,Edit", "Vouchers", "Voucher_id = 4001",
         "UPDATE Vouchers SET Voucher_id = 2147483647 WHERE Voucher_type = 0 AND Voucher_id = 4001"},
        {"Customers_List:Open,Edit", "Customers", "Item_id = 40", "UPDATE Customers SET Item_id = 32767 WHERE Item_id = 40"},
        {"Customers_List:Open,Edit", "Customers", "Item_id = 40",
         "{\"changes\":[{\"op\":\"update\",\"old\":{\"Item_id\":40},\"new\":{\"Item_id\":32767}}]}"},
        {"List_Colors:Open,Edit", "LColor", "Item_id = 41", "UPDATE LColor SET Item_id = Item_id + 1000 WHERE Item_id = 41"},
        {"Contract_Edit:Open,Add,Edit", "Contracts_a", "Contract_id = 4001",
         "UPDATE Contracts_a SET Contract_id = 2147483647 WHERE Contract_id = 4001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 by a clerk holding %2").arg(QLatin1String(c.sql), QLatin1String(c.rights)).toStdString());
        Give(0, QLatin1String(c.rights));
        const QString table = QLatin1String(c.table);
        // The whole table is compared, not just the row at the old number, so a row that moved to
        // another number or a second row touched by the statement would show.
        const QString before = Rows(table, QStringLiteral("1"));
        const int logged = Refusals(ClerkId);
        QString refusal;
        // The first character chooses the path: "{" sends the text as a provider's changes,
        // anything else runs as a statement.
        if (c.sql[0] == '{') {
            ASSERT_TRUE(TMethodAdminClient(*clerk).SetProviderSQLEncr(LP(QStringLiteral("Numbers")), U(QStringLiteral("Select * From ") + table),
                                                                      QString()));
            const QJsonObject r = clerk->call(QStringLiteral("AppServer.ApplyUpdates"),
                                              {QStringLiteral("Numbers"), QJsonDocument::fromJson(c.sql).object(), 0})
                                      .resultValue()
                                      .toObject();
            // ApplyUpdates reports a refused change inside its answer. With an empty error list
            // this gives an empty text, and the check for the word "number" below then fails.
            refusal = r.value(QLatin1String("errors")).toArray().at(0).toObject().value(QLatin1String("message")).toString();
        } else {
            EXPECT_FALSE(Exec(*clerk, QLatin1String(c.sql)));
            refusal = Error(*clerk);
        }
        // The wording is checked because a general refusal for want of a right would also return
        // false and leave the rows alone, yet would not prove this rule.
        EXPECT_TRUE(refusal.contains(QStringLiteral("number"))) << refusal.toStdString();
        EXPECT_EQ(Rows(table, QStringLiteral("1")), before);
        EXPECT_GT(Refusals(ClerkId), logged) << "the refusal is in the activity log";
        // What the window does with the same right still goes.
        if (table == QLatin1String("Customers")) {
            // Changes a column other than the number on the same row, with the same Edit right. It
            // shows that the rule stops the number alone and does not close the table to the
            // clerk.
            EXPECT_TRUE(Exec(*clerk, QStringLiteral("UPDATE Customers SET Name_e = 'renamed' WHERE Item_id = 40"))) << Error(*clerk).toStdString();
        }
    }
    // The administrator may (and puts it back).
    EXPECT_TRUE(Exec(*admin, QStringLiteral("UPDATE LColor SET Item_id = 1041 WHERE Item_id = 41"))) << Error(*admin).toStdString();
    // Names both 41 and 1041, so the colour goes whether or not the renumbering above succeeded.
    ASSERT_TRUE(Exec(*admin, QStringLiteral("DELETE FROM LColor WHERE Item_id IN (41, 1041); DELETE FROM Vouchers WHERE Voucher_id = 4001; "
                                            "DELETE FROM Contracts_a WHERE Contract_id = 4001; DELETE FROM Customers WHERE Item_id = 40")));
    Give(0, QString());
}

// A number stored at the top of its column's range (there before the rule
// above, or the administrator's) made every next number fail, for everybody:
// the next free number in the range is given instead, and a full range is
// refused with a message that says so.
TEST_F(OfficeRowsWire, TheNextNumberIsTheNextFreeOneInTheColumnsRange)
{
    // Puts a customer at 32767 and a collect voucher at 2147483647, the tops of a 16-bit and a
    // 32-bit column, where the largest number plus one no longer fits. The voucher of type 1 is
    // there to show that each type is numbered by itself.
    ASSERT_TRUE(Exec(*admin, QStringLiteral(
        "INSERT INTO Customers (Item_id, Name_a, Name_e) VALUES (50, 'c', 'c'), (51, 'c', 'c'), (32767, 'top', 'top'); "
        "INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Debits, Credits, Pay_method, User_id, Deleted) "
        "VALUES (0, 4001, 20240310, 50, 0, 5, 1, 2, 0), (0, 2147483647, 20240310, 50, 0, 5, 1, 2, 0), "
        "(1, 7, 20240310, 50, 5, 0, 1, 2, 0)")))
        << Error(*admin).toStdString();
    Give(0, QStringLiteral("Voucher_Collect:Open,Add,Edit Customers_List:Open,Add"));
    // Both users must get the same answers. The second one asking gets 4002 again, so asking for a
    // number does not reserve it.
    for (RpcChannel* c : {admin.get(), clerk.get()}) {
        TMethodAdminClient m(*c);
        // Numbers 4001 and 2147483647 are taken, so the answer is 4002: it follows the run in use
        // and is not the lowest free number, which would be 1.
        EXPECT_EQ(m.Get_Next_ID(LP(QStringLiteral("Vouchers")), LP(QStringLiteral("Voucher_id")), LP(QStringLiteral("Voucher_type=0"))), 4002);
        // The criteria limit the search to type 1, where 7 is the largest number; the full top of
        // type 0 has no effect here.
        EXPECT_EQ(m.Get_Next_ID(LP(QStringLiteral("Vouchers")), LP(QStringLiteral("Voucher_id")), LP(QStringLiteral("Voucher_type=1"))), 8);
        // With 50, 51 and 32767 taken the answer is 52, although the numbers under 50 are free as
        // well.
        EXPECT_EQ(m.Get_Next_ID(LP(QStringLiteral("Customers")), LP(QStringLiteral("Item_id")), LP(QString())), 52);
    }
    // The collect voucher's window saves its next voucher (its number taken in the batch).
    const QJsonObject saved = Batch(*clerk, QJsonArray{
        NumberStep(QStringLiteral("Voucher_id"), QStringLiteral("Vouchers"), QStringLiteral("Voucher_id"), QStringLiteral("Voucher_type=0")),
        StepOf(TMethodAdminClient::HoldVoucherPostingsCall(0, QStringLiteral("$_Number_Voucher_id_$"))),
        ExecStep(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Debits, Credits, Pay_method, "
                                "User_id, Deleted) VALUES (0, $_Number_Voucher_id_$, 20240311, 50, 0, 3, 1, 11, 0)")),
        StepOf(TMethodAdminClient::PostVoucherChangeCall(0, QStringLiteral("$_Number_Voucher_id_$"))),
        StepOf(TMethodAdminClient::PostVoucherCashChangeCall(0, QStringLiteral("$_Number_Voucher_id_$")))});
    // The batch takes the number first, holds the voucher's postings before the row is inserted
    // and posts the change after it, each step naming the voucher by the same placeholder.
    EXPECT_EQ(saved.value(QLatin1String("failed")).toInt(), -1) << BatchError(saved).toStdString();
    // The batch got the very number the calls above were told, 4002, as none of them had used it
    // up.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM Vouchers WHERE Voucher_type = 0 AND Voucher_id = 4002")), QStringLiteral("1"));
    // A full range: every number of a SmallInt column taken.
    ASSERT_TRUE(Exec(*admin, QStringLiteral("DELETE FROM LColor; INSERT INTO LColor (Item_id, Name_a, Name_e) WITH RECURSIVE n(i) AS "
                                            "(SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 32767) SELECT i, 'c', 'c' FROM n")))
        << Error(*admin).toStdString();
    // Get_Next_ID returns a plain number and has no false to give, so a full range is reported as
    // an exception. The line after the call is reached only if a number came back.
    try {
        TMethodAdminClient(*admin).Get_Next_ID(LP(QStringLiteral("LColor")), LP(QStringLiteral("Item_id")), LP(QString()));
        ADD_FAILURE() << "a full range gave a number";
    } catch (const Exception& e) {
        // The message has to name the top of the range and the column, so that whoever reads it
        // can tell which numbering is full.
        EXPECT_TRUE(e.message().contains(QStringLiteral("32767"))) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("Item_id"))) << e.message().toStdString();
    }
    // Opens a single gap while 32767 stays taken: the only right answer is 500, which a search
    // near the top or the bottom of the range would not find.
    ASSERT_TRUE(Exec(*admin, QStringLiteral("DELETE FROM LColor WHERE Item_id = 500")));
    EXPECT_EQ(TMethodAdminClient(*admin).Get_Next_ID(LP(QStringLiteral("LColor")), LP(QStringLiteral("Item_id")), LP(QString())), 500);
    // The ledgers are emptied too, because the vouchers of this test were posted to them and a
    // later test reads Cust_ledger.
    ASSERT_TRUE(Exec(*admin, QStringLiteral("DELETE FROM LColor; DELETE FROM Vouchers; DELETE FROM Customers WHERE Item_id IN (50, 51, 32767); "
                                            "DELETE FROM Cust_ledger; DELETE FROM Cash_ledger")));
    Give(0, QString());
}

// A user without rights deleted the administrator's live lock, and aged it.
// A lock is its holder's: another user removes it only once it went stale,
// and the stamp a user writes is the server's time.
TEST_F(OfficeRowsWire, ARecordLockIsItsHoldersAndOnlyTheServerAgesIt)
{
    // The stamps are built from the server's clock, not the test's, because the server judges a
    // lock's time by its own.
    int date = 0, time = 0;
    TMethodAdminClient(*admin).GetServerDateAndTime(date, time);
    // The date is packed as yyyymmdd and the time as hhmm: 20240310 and 1542 become 10 March 2024,
    // 15:42. Seconds are not carried.
    const QDateTime now(QDate(date / 10000, date / 100 % 100, date % 100), QTime(time / 100, time % 100));
    // Ten minutes back, well past the one minute after which the purge below counts a lock as
    // stale.
    const QDateTime old = now.addSecs(-600);
    // Packs the time back into the two number columns, the reverse of the unpacking above: 15:42
    // is stored as 15 * 100 + 42 = 1542.
    const auto lock = [](int user, const char* record, const QDateTime& at) {
        return QStringLiteral("INSERT INTO OpenedSynchForm (User_Id, FormClassName, FormCategory, Param_data_1, Opening_Date, "
                              "Opening_Time) VALUES (%1, 'TContractEdit', 'Contract', '%2', %3, %4)")
            .arg(user)
            .arg(QLatin1String(record))
            .arg(at.date().year() * 10000 + at.date().month() * 100 + at.date().day())
            .arg(at.time().hour() * 100 + at.time().minute());
    };
    ASSERT_TRUE(Exec(*admin, QStringLiteral("DELETE FROM OpenedSynchForm")));
    // The administrator may write a lock with an old stamp, which is how the stale row gets there;
    // the same insert by the clerk is one of the refused cases.
    ASSERT_TRUE(Exec(*admin, lock(AdminId, "live", now) + QStringLiteral("; ") + lock(AdminId, "stale", old)))
        << Error(*admin).toStdString();
    // The clerk holds no right at all here, so the allowed cases also show that taking and
    // releasing one's own lock needs none.
    Give(0, QString());
    const QString held = QStringLiteral("User_Id = 2 AND Param_data_1 = 'live'");
    // The cases build on each other and must keep their order. The lock "mine" is taken in the
    // fourth, and later ones try to age it, restamp it and release it. The purge compares date *
    // 10000 + time, so 20240310 and 1542 make 202403101542, with a limit one minute before now:
    // "live" and the restamped "mine" stay, "stale" goes.
    const struct {
        const char* what;
        QString sql;
        bool allowed;
    } cases[] = {
        {"another user's live lock deleted", QStringLiteral("DELETE FROM OpenedSynchForm WHERE User_Id = 2"), false},
        {"another user's live lock aged", QStringLiteral("UPDATE OpenedSynchForm SET Opening_Date = 0 WHERE ") + held, false},
        {"another user's live lock taken over", QStringLiteral("UPDATE OpenedSynchForm SET User_Id = 11 WHERE ") + held, false},
        {"one's own lock taken with the server's time", lock(ClerkId, "mine", now), true},
        {"one's own lock aged", QStringLiteral("UPDATE OpenedSynchForm SET Opening_Date = 0 WHERE User_Id = 11"), false},
        {"one's own lock stamped in the future",
         QStringLiteral("UPDATE OpenedSynchForm SET Opening_Date = 20991231 WHERE User_Id = 11"), false},
        {"one's own lock taken with an old time", lock(ClerkId, "old", old), false},
        {"one's own lock restamped",
         QStringLiteral("UPDATE OpenedSynchForm SET Opening_Date = %1, Opening_Time = %2 WHERE User_Id = 11").arg(date).arg(time), true},
        // What every workstation does before it takes a lock: the stale rows of everybody go.
        {"the stale locks purged",
         QStringLiteral("Delete From OpenedSynchForm Where Not ( ((Opening_Date * 10000 + Opening_Time) >= %1) )")
             .arg(now.addSecs(-60).toString(QStringLiteral("yyyyMMddhhmm"))),
         true},
        {"one's own lock released", QStringLiteral("DELETE FROM OpenedSynchForm WHERE User_Id = 11"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each case, because the allowed ones change the table. For the first case
        // it also shows that a delete covering a live and a stale lock is refused whole, without
        // removing the stale one.
        const QString before = Rows(QStringLiteral("OpenedSynchForm"), QStringLiteral("1"));
        const int logged = Refusals(ClerkId);
        EXPECT_EQ(Exec(*clerk, c.sql), c.allowed) << Error(*clerk).toStdString();
        if (!c.allowed) {
            EXPECT_EQ(Rows(QStringLiteral("OpenedSynchForm"), QStringLiteral("1")), before);
            EXPECT_GT(Refusals(ClerkId), logged) << "the refusal is in the activity log";
        }
    }
    // The live lock stayed; the stale one went with the purge.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT group_concat(Param_data_1) FROM OpenedSynchForm")), QStringLiteral("live"));
    ASSERT_TRUE(Exec(*admin, QStringLiteral("DELETE FROM OpenedSynchForm")));
}

// "Delete group" deleted the administrators' group with the administrator in
// it. A group that has users is deleted by nobody (as CanDeleteUser answers),
// by no path; no account is left naming a group that is not there.
TEST_F(OfficeRowsWire, AGroupWithUsersIsNotDeletedAndNoAccountLosesItsGroup)
{
    // A row with Parent_id 0 is a group; any other Parent_id names the group a user belongs to. So
    // 60 is a group without users and 61 a group whose one user is 62.
    ASSERT_TRUE(Exec(*admin, QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES "
                                            "(60, 0, 'Empty', 0), (61, 0, 'Full', 0), (62, 61, 'Member', 0)")));
    // Covers the administrators' group and its user, the three rows added here and the clerk, so a
    // refused case that touched one of the others would show as well.
    const QString accounts = QStringLiteral("User_id IN (1, 2, 60, 61, 62, 11)");
    // Flags other than 0 mean that the clerk acts with just that flag; 0 means the administrator
    // acts. The order counts: group 60 is the target of a move before it is deleted, and the last
    // case removes 61 together with 62 in one statement, which leaves no user without a group.
    const struct {
        const char* what;
        int flags;
        QString sql;  // a statement, or a provider's change (starting with "{")
        bool allowed;
    } cases[] = {
        {"the administrators' group, by \"Delete group\"", TableRights::CanDelGroup, QStringLiteral("DELETE FROM secUsers WHERE User_id = 1"), false},
        {"the administrators' group, by a provider", TableRights::CanDelGroup,
         QStringLiteral("{\"changes\":[{\"op\":\"delete\",\"old\":{\"User_id\":1}}]}"), false},
        {"a group with a user, by the administrator", 0, QStringLiteral("DELETE FROM secUsers WHERE User_id = 61"), false},
        {"a group with a user renumbered", 0, QStringLiteral("UPDATE secUsers SET User_id = 63 WHERE User_id = 61"), false},
        {"a group with a user made a user", 0, QStringLiteral("UPDATE secUsers SET Parent_id = 60 WHERE User_id = 61"), false},
        {"a user moved to a group that is not there", 0, QStringLiteral("UPDATE secUsers SET Parent_id = 999 WHERE User_id = 62"), false},
        {"a user added to a group that is not there", TableRights::CanAddUser,
         QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (64, 999, 'Lost', 0)"), false},
        {"an empty group, by \"Delete group\"", TableRights::CanDelGroup, QStringLiteral("DELETE FROM secUsers WHERE User_id = 60"), true},
        {"a group with its users, by the administrator", 0, QStringLiteral("DELETE FROM secUsers WHERE User_id IN (61, 62)"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Where the administrator acts, the clerk keeps the flag of an earlier case, which does no
        // harm since the clerk sends nothing then.
        RpcChannel& who = c.flags ? *clerk : *admin;
        if (c.flags)
            Give(c.flags, QString());
        const QString before = Rows(QStringLiteral("secUsers"), accounts);
        bool done = false;
        QString refusal;
        if (c.sql.startsWith(u'{')) {
            ASSERT_TRUE(TMethodAdminClient(who).SetProviderSQLEncr(LP(QStringLiteral("Groups")), U(QStringLiteral("Select * From secUsers")),
                                                                   QString()));
            // (Refused as the change is made, or as its transaction commits.)
            try {
                // A refusal may be counted in the answer or thrown. After an exception done keeps
                // its false, so both count as refused; only the thrown one leaves a message to
                // print.
                const QJsonObject r = who.call(QStringLiteral("AppServer.ApplyUpdates"),
                                               {QStringLiteral("Groups"), QJsonDocument::fromJson(c.sql.toUtf8()).object(), 0})
                                          .resultValue()
                                          .toObject();
                done = r.value(QLatin1String("errorCount")).toInt() == 0;
            } catch (const Exception& e) {
                refusal = e.message();
            }
        } else {
            done = Exec(who, c.sql);
            refusal = Error(who);
        }
        EXPECT_EQ(done, c.allowed) << refusal.toStdString();
        if (c.allowed) {
            // An allowed delete has to change the rows too: a true answer for a statement that did
            // nothing would not be enough.
            EXPECT_NE(Rows(QStringLiteral("secUsers"), accounts), before);
        } else {
            EXPECT_EQ(Rows(QStringLiteral("secUsers"), accounts), before);
        }
        // Counts the accounts whose Parent_id names no existing group, and is checked after each
        // case, allowed or not. The inner Parent_id = 0 matters: had 61 been moved under 60, user
        // 62 would still name an existing row, but one that is no longer a group.
        EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM secUsers u WHERE Parent_id > 0 AND NOT EXISTS "
                                        "(SELECT 1 FROM secUsers g WHERE g.User_id = u.Parent_id AND g.Parent_id = 0)")),
                  QStringLiteral("0"));
    }
    // The question a window asks before deleting must agree with what the server then does, and
    // the first cases refused to delete group 1.
    EXPECT_FALSE(TUserSecurityClient(*admin).CanDeleteUser(1, true));
    Give(0, QString());
}

// A user holding the group collect window's Open and Add, and nothing else,
// saves a group collect as the window sends it: the group row, and for each
// contract paid a collect voucher, held and posted.
TEST_F(OfficeRowsWire, AGroupCollectIsSavedWithExactlyItsWindowsRights)
{
    ASSERT_TRUE(Exec(*admin, QStringLiteral("INSERT INTO Customers (Item_id, Name_a, Name_e) VALUES (70, 'c', 'c')")));
    // No right of the collect voucher's own window is given, although the batch inserts into
    // Vouchers: the right to do so has to come from the group collect window.
    Give(0, QStringLiteral("GrVouchers_List:Open,Add"));
    // The provider is set up before the batch because the ApplyUpdates step refers to it by name
    // only.
    ASSERT_TRUE(TMethodAdminClient(*clerk).SetProviderSQLEncr(LP(QStringLiteral("GrVoucher_Collect")),
                                                              U(QStringLiteral("Select * From GrVouchers; ")), QString()));
    // Stand for numbers not yet known when the batch is written; each matches the name given to a
    // NumberStep below.
    const QString group = QStringLiteral("$_Number_GrVoucher_id_$");
    const QString share = QStringLiteral("$_Number_Voucher_id_1_$");
    // An insert carries only the new values. Its GrVoucher_id is a placeholder, so the number has
    // to be filled in inside a provider's changes and not just in SQL texts.
    const QJsonObject delta{{QStringLiteral("changes"),
                             QJsonArray{QJsonObject{{QStringLiteral("op"), QStringLiteral("insert")},
                                                    {QStringLiteral("new"), QJsonObject{{QStringLiteral("GrVoucher_id"), group},
                                                                                         {QStringLiteral("Voucher_date"), 20240312},
                                                                                         {QStringLiteral("Cust_id"), 70},
                                                                                         {QStringLiteral("Debits"), QStringLiteral("0")},
                                                                                         {QStringLiteral("Credits"), QStringLiteral("9")},
                                                                                         {QStringLiteral("Pay_method"), 1},
                                                                                         {QStringLiteral("Check_id"), QStringLiteral("77")},
                                                                                         {QStringLiteral("User_id"), ClerkId}}}}}}};
    // The group's number is taken first because two steps need it: the group row, and the share,
    // which stores it as its Parent_Voucher_id. The share then gets its own number and is held,
    // inserted and posted, in that order.
    const QJsonObject r = Batch(*clerk, QJsonArray{
        NumberStep(QStringLiteral("GrVoucher_id"), QStringLiteral("GrVouchers"), QStringLiteral("GrVoucher_id"), QString()),
        QJsonObject{{QStringLiteral("call"), QStringLiteral("AppServer.ApplyUpdates")},
                    {QStringLiteral("args"), QJsonArray{QStringLiteral("GrVoucher_Collect"), delta, 0}}},
        NumberStep(QStringLiteral("Voucher_id_1"), QStringLiteral("Vouchers"), QStringLiteral("Voucher_id"), QStringLiteral("Voucher_type=0")),
        StepOf(TMethodAdminClient::HoldVoucherPostingsCall(0, share)),
        ExecStep(QStringLiteral("Insert into Vouchers (Voucher_type, Voucher_id, Voucher_date, Voucher_time, Cust_id, Contract_id, "
                                "Debits, Credits, Pay_method, Check_id, Remarks, User_id, Deleted, Is_Transfer, Parent_Voucher_id ) "
                                "Values ( 0, %1, 20240312, 930, 70, 0, 0 , 9, 1, '77', 'share', 11, 0, 0, %2 )")
                     .arg(share, group)),
        StepOf(TMethodAdminClient::PostVoucherChangeCall(0, share)),
        StepOf(TMethodAdminClient::PostVoucherCashChangeCall(0, share))});
    EXPECT_EQ(r.value(QLatin1String("failed")).toInt(), -1) << BatchError(r).toStdString();
    // A parent above 0 shows that the group's number really reached the share's row.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT count(*) FROM Vouchers WHERE Cust_id = 70 AND Parent_Voucher_id > 0")), QStringLiteral("1"));
    // The share's credit of 9 is in the customer's ledger exactly once; a voucher posted twice
    // would give 18.
    EXPECT_EQ(Scalar(QStringLiteral("SELECT Trans_credits FROM Cust_ledger WHERE Cust_id = 70")), QStringLiteral("9"));
    // The group collect's rights add; they change no stored collect voucher.
    EXPECT_FALSE(Exec(*clerk, QStringLiteral("UPDATE Vouchers SET Remarks = 'x' WHERE Cust_id = 70")));
    // Deletes by customer 70, since the test never learns which numbers the server gave.
    ASSERT_TRUE(Exec(*admin, QStringLiteral("DELETE FROM Vouchers WHERE Cust_id = 70; DELETE FROM GrVouchers WHERE Cust_id = 70; "
                                            "DELETE FROM Cust_ledger WHERE Cust_id = 70; DELETE FROM Customers WHERE Item_id = 70")));
    Give(0, QString());
}

// 1,776 refusals in 10 s were stamped 15:84:73, and one connection wrote 170
// rows a second. Every row carries the server's real time, and a flood of
// refusals from one session is kept in a few rows that count them.
TEST_F(OfficeRowsWire, TheActivityLogKeepsTheRealTimeAndAFloodInAFewRows)
{
    Give(0, QString());
    // The other tests compare the count with an earlier value; this one checks the exact total, so
    // the clerk's old rows have to go first.
    ASSERT_TRUE(Exec(*admin, QStringLiteral("DELETE FROM secLog WHERE User_id = %1").arg(ClerkId)));
    const QFileInfo serverLog(clerks.home->filePath(QStringLiteral("NorvantaSvr.LOG")));
    const qint64 logBefore = serverLog.size();
    // The server runs on the same machine as the test, so its stamps can be held against this
    // clock.
    const QDateTime started = QDateTime::currentDateTime();
    constexpr int Same = 600;
    for (int i = 0; i < Same; ++i) {
        // The statements differ only in the number, so they are refusals of one kind repeated, the
        // sort that should be gathered into few rows.
        ASSERT_FALSE(Exec(*clerk, QStringLiteral("DELETE FROM LColor WHERE Item_id = %1").arg(i)));
        if (i % 50 == 0)
            clerks.server->Drain();  // (a server that logs every refusal must not wait on its stderr)
    }
    // Refusals of many kinds: every table's writes the clerk holds no right to.
    int distinct = 0;
    // Goes through the server's own table of rights instead of a list kept here, so a table added
    // there is tried as well. Tables whose names start with "sec" are left out.
    for (const TableRights::TRule& rule : TableRights::Rules()) {
        if (rule.write != TableRights::TWrite::Delete || rule.table.startsWith(QLatin1String("sec")))
            continue;
        // The condition 0 matches no row, so nothing is lost even where a delete is let through.
        // Only refusals with the message about a missing right are added up.
        if (!Exec(*clerk, QStringLiteral("DELETE FROM %1 WHERE 0").arg(rule.table)))
            distinct += Error(*clerk).startsWith(QLatin1String("You do not have the right")) ? 1 : 0;
    }
    const QDateTime ended = QDateTime::currentDateTime();
    clerks.server->Drain();
    // Guards the test itself: with few kinds of refusal the limit on the rows below would prove
    // little.
    ASSERT_GT(distinct, 20);
    const SqlResult rows = file->query(QStringLiteral("SELECT Log_date, Log_time, OP_Remarks FROM secLog WHERE User_id = ?"), {ClerkId});
    // More than 620 refusals (600 of one kind and over 20 others) have to fit in 30 rows.
    EXPECT_LE(rows.rows.size(), 30) << "the log of one session is bounded";
    for (const QVariantList& r : rows.rows) {
        // The time is packed as hhmmss, with seconds, unlike the hhmm of the record locks: 154210
        // is 15:42:10.
        const int t = r[1].toInt();
        const QDateTime at(QDate(r[0].toInt() / 10000, r[0].toInt() / 100 % 100, r[0].toInt() % 100),
                           QTime(t / 10000, t / 100 % 100, t % 100));
        EXPECT_TRUE(at.isValid()) << t;
        // Stamps hold whole seconds, so one written in the second the test started may seem
        // earlier than the start; the extra second allows for that. These limits also catch a time
        // such as 15:84:73, which Qt replaces by midnight when the date is valid.
        EXPECT_GE(at, started.addSecs(-1)) << t;
        EXPECT_LE(at, ended.addSecs(1)) << t;
    }
    // Gathering refusals into fewer rows must not lose any: with 25 other kinds the remarks have
    // to add up to 625.
    EXPECT_EQ(Refusals(ClerkId), Same + distinct) << "every refusal is counted";
    EXPECT_LT(serverLog.size() - logBefore, 64 * 1024) << "the server's log is bounded too";
}

// A read through json_each was refused to everybody, the administrator too:
// a table-valued function that reads no table is a read. What reads the
// server's own state stays refused.
TEST_F(OfficeRowsWire, ATableValuedFunctionThatReadsNoTableIsARead)
{
    // With no rights given, the clerk's half of the loop shows that these reads depend on no
    // window.
    Give(0, QString());
    for (RpcChannel* c : {admin.get(), clerk.get()}) {
        TMethodAdminClient m(*c);
        // The function stands in the field's place here, inside a subquery; the two elements of
        // [1,2] make the answer 2.
        EXPECT_EQ(m.DLookup(LP(QStringLiteral("LMonth")), LP(QStringLiteral("(SELECT count(*) FROM json_each('[1,2]'))")), U(QString())),
                  QStringLiteral("2"));
        // Here it stands in the table's place. json_tree gives a row for the object itself and one
        // for its member, and the criteria keep the member "a" with the value 5.
        EXPECT_EQ(m.DLookup(LP(QStringLiteral("(SELECT key, value FROM json_tree('{\"a\":5}'))")), LP(QStringLiteral("max(value)")),
                            U(QStringLiteral("key = 'a'"))),
                  QStringLiteral("5"));
        EXPECT_EQ(Rows(*c, QStringLiteral("SELECT value FROM json_each('[3,4]')")), QStringLiteral("[[3],[4]]"));
        // The function may also feed a write: key "a" and value "x" become the option "json-a"
        // with the data "x", stored under the user's own id.
        EXPECT_TRUE(Exec(*c, QStringLiteral("INSERT INTO Options (User_id, Option_name, Option_Data) SELECT %1, 'json-' || key, value "
                                            "FROM json_each('{\"a\":\"x\"}')").arg(c == admin.get() ? AdminId : ClerkId)))
            << Error(*c).toStdString();
        // These look like tables or functions too, but they show SQLite's prepared statements, the
        // use of the file's pages and a table's columns. The loop runs for both users, so the
        // administrator is refused as well.
        for (const char* refused : {"SELECT * FROM sqlite_stmt", "SELECT * FROM dbstat", "SELECT * FROM pragma_table_info('secUsers')"}) {
            SCOPED_TRACE(refused);
            EXPECT_TRUE(Rows(*c, QLatin1String(refused)).startsWith(QLatin1String("error"))) << Rows(*c, QLatin1String(refused)).toStdString();
        }
    }
    // The prefix finds the rows of both users at once.
    ASSERT_TRUE(Exec(*admin, QStringLiteral("DELETE FROM Options WHERE Option_name LIKE 'json-%'")));
}

} // namespace Office_Rows_Wire_test
