// Rights judged by what a statement does, against the real NorvantaSvr over
// TCP: a row that a statement's conflict resolution deletes (INSERT OR
// REPLACE, REPLACE, UPDATE OR REPLACE) needs the rights to delete and to edit
// it; the rows of the users' own tables are read only as their users may,
// whatever form the read takes (a CTE, a subquery, a join, a provider's WITH
// query, INSERT … SELECT); a write of rows the user may not see answers as if
// no row matched. Every statement form × every class of table × a user
// without the right, one holding exactly it and the administrator; and
// thousands of generated statements from a user without rights.
#include "ClerksServerTestSupport.h"
#include "ServerProcess.h"

#include "SchemaCatalogue.h"
#include "Server_Classes.h"
#include "SqliteConnection.h"
#include "Table_Rights.h"
#include "WireText.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <tuple>

namespace Statement_Rights_Wire_test {

using ServerTestSupport::FreePort;
using ServerTestSupport::ServerProcess;
using TableRights::TGrant;
using TableRights::TWrite;

// The administrator and both users log in with this one password; the account test also relies on
// it to show that Admin can still log in after the refused replaces.
const QString Password = QStringLiteral("Statement-Wire-1");
// The SQL texts below write these account numbers out as 2, 11 and 12 (the secret rows belong to
// 2, the generator leaves out 11), so a change of a constant must be carried into those texts too.
constexpr int AdminId = 2;
constexpr int WithoutId = 11;
constexpr int WithId = 12;
// The table classes derive their keys from these: Options uses the text 'stm30001', Settings adds
// 10000 (40001, clear of the 45001 rows of the setup), and secUsersList subtracts 30000, giving
// Sec_ID 1 to 3.
constexpr int K0 = 30001;  // rows there before each case
constexpr int K1 = 30002;
constexpr int K2 = 30003;  // the row an insert adds
constexpr int ListOwner = 30100;  // the group whose screen rows the cases write

// The calls expect two encodings: the names of a lookup's table and field and of a provider go
// through LP, while statements, criteria and account texts go through U. An argument in the wrong
// one does not arrive as the text meant.
QString LP(const QString& t) { return WireText::encodeLP(t); }
QString U(const QString& t) { return WireText::encodeUrlLP(t); }

QString Identity(int id, const QString& name, int flags) { return ClerksServerTestSupport::AccountIdentity(id, name, flags); }

// A row per screen, holding exactly the screen rights given.
QString ScreenRows(const QList<TGrant>& grants)
{
    QStringList rows;
    // Walks the whole list of screens rather than the grants, so a screen that was not granted is
    // sent with FALSE four times instead of being left out. With Open and Add on Customers_List,
    // its part reads Customers_List|TRUE|TRUE|FALSE|FALSE.
    for (const QString& key : TableRights::Screens()) {
        rows << key;
        for (const char* right : {"Open", "Add", "Edit", "Delete"}) {
            // A grant given twice does no harm, as the matches are joined by "or". Grants of kind
            // Flag are passed over here; flags travel in the identity text instead.
            bool held = false;
            for (const TGrant& g : grants)
                held = held || (g.kind == TGrant::Kind::Screen && g.screen == key && g.right == QLatin1String(right));
            rows << (held ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
        }
    }
    return rows.join(u'|');
}

// The markers of rows a user without rights must never read.
const QStringList Secrets = {QStringLiteral("secret-opt"), QStringLiteral("secret-set"), QStringLiteral("secret-users"),
                             QStringLiteral("secret-list"), QStringLiteral("secret-log"), QStringLiteral("pbkdf2")};

// One server and one database serve the whole suite, so rows and rights that a test leaves behind
// are there for the next. Tests therefore give the rights they depend on at their start and use
// number ranges of their own. Statements go to the server over the channels, while their effect is
// read from the database file directly, where no user's rights filter the view.
class StatementRightsWire : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A fatal assertion inside Start ends Start alone, not this function, hence the check
        // right after it: without it the setup would go on with no server behind the channels.
        clerks.Start(Password, {{WithoutId, "Without"}, {WithId, "With"}});
        if (::testing::Test::HasFatalFailure())
            return;
        Give(WithoutId, QStringLiteral("Without"), 0, {});
        Give(WithId, QStringLiteral("With"), 0, {});
        without = Connect(QStringLiteral("Without"), Password);
        with = Connect(QStringLiteral("With"), Password);
        ASSERT_TRUE(without && with);
        // The rows nobody but their owners (and the holders of rights over
        // accounts) may read.
        ASSERT_TRUE(Exec(*admin, QStringLiteral(
            "INSERT INTO Options (User_id, Option_name, Option_Data) VALUES (2, 'stm-secret', 'secret-opt of the administrator'), "
            "(0, 'stm-secret', 'system-opt'), (11, 'stm-secret', 'mine-11'); "
            "INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) VALUES (45001, 'S', 'secret-set', 0, 2), "
            "(45001, 'S', 'system-set', 0, 0), (45001, 'S', 'mine-set-11', 0, 11); "
            "INSERT INTO secUsers (User_id, Parent_id, User_name, Features, Phone) VALUES (30200, 0, 'Keeper', 0, 'secret-users'); "
            "INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES (30200, 1, 'secret-list', 15); "
            "INSERT INTO secLog (Log_date, Log_time, User_id, OP_Remarks) VALUES (20200101, 1, 30200, 'secret-log'); "
            "INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (%1, 0, 'ListOwner', 0); "
            "INSERT INTO Customers (Item_id, Name_a, Name_e) VALUES (30500, 'c', 'c')").arg(ListOwner)))
            << TMethodAdminClient(*admin).ErrorMessage().toStdString();
        // Opened read-only and beside the server, so that looking at the data cannot change what
        // is compared, and so that Dump and LogEntries see rows which the server would hide from
        // the user under test.
        file = std::make_unique<SqliteConnection>();
        file->open(home->filePath(QStringLiteral("Data/NorvantaDB.db")), SqliteConnection::OpenMode::ReadOnly,
                   SqliteConnection::Journal::Keep);
    }
    static void TearDownTestSuite()
    {
        // The file connection and the users' channels are let go first, so none of them is still
        // open when the server they belong to is stopped.
        file.reset();
        without.reset();
        with.reset();
        clerks.Stop(6000);
    }

    static std::unique_ptr<RpcChannel> Connect(const QString& name, const QString& password)
    {
        return clerks.Connect(name, password);
    }
    // Replaces the user's rights as a whole: the flags, and a full list of screens in which
    // whatever is not in grants becomes FALSE. Give with 0 and an empty list therefore takes
    // everything away. The assertion inside ends just this helper; the failure is recorded, but
    // the calling test goes on.
    static void Give(int id, const QString& name, int flags, const QList<TGrant>& grants)
    {
        ASSERT_TRUE(TUserSecurityClient(*admin).UpdateAccountInfo(id, U(Identity(id, name, flags)), U(ScreenRows(grants))));
    }
    static bool Exec(RpcChannel& c, const QString& sql) { return TMethodAdminClient(c).Exec(U(sql)); }
    // The statement's refusal or error, empty when it ran.
    static QString Run(RpcChannel& c, const QString& sql)
    {
        // A statement can fail in two ways, by an answer of false or by an exception, and both end
        // up as a non-empty text. The "False: " prefix keeps it non-empty even when the server
        // gives no message, so an empty result means that the statement ran.
        try {
            TMethodAdminClient m(c);
            return m.Exec(U(sql)) ? QString() : QStringLiteral("False: ") + m.ErrorMessage();
        } catch (const Exception& e) {
            return e.message();
        }
    }
    // The refusals of the user the activity log holds (a row may count several).
    static int LogEntries(int user)
    {
        QStringList remarks;
        // A row without remarks is read as an empty text and adds nothing to the count. Tests take
        // the number before and after a statement and ask for more, not for exactly one more,
        // since a single statement may log several refusals.
        for (const QVariantList& r : file->query(QStringLiteral("SELECT ifnull(OP_Remarks, '') FROM secLog WHERE User_id = ?"), {user}).rows)
            remarks << r[0].toString();
        return ClerksServerTestSupport::RefusalsIn(remarks);
    }
    // Every row of every table but the activity log, as the file holds it.
    // (ownRowsOf: a user whose own rows of the user tables are left out.)
    static QString Dump(int ownRowsOf = -1)
    {
        // The text is built so that two dumps can be compared as strings: tables in the order of
        // their names, rows in the order of rowid. The activity log is left out because a refused
        // statement writes to it and would look like a change of the data.
        QString out;
        const SqlResult tables = file->query(QStringLiteral(
            "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite%' AND name <> 'secLog' ORDER BY name"));
        for (const QVariantList& t : tables.rows) {
            const TableRights::TUserTable* u = TableRights::UserTable(t[0].toString());
            // IS NOT rather than <> keeps the rows whose user column is NULL in the dump; with <>
            // the comparison would yield NULL and they would drop out unseen. Ordering by rowid
            // requires that the tables have one, so a table made WITHOUT ROWID would make this
            // query fail.
            const SqlResult rows = file->query(
                QStringLiteral("SELECT * FROM \"%1\" %2 ORDER BY rowid")
                    .arg(t[0].toString(), u && ownRowsOf >= 0 ? QStringLiteral("WHERE \"%1\" IS NOT %2").arg(u->userColumn).arg(ownRowsOf)
                                                              : QString()));
            out += t[0].toString() + u'\n';
            for (const QVariantList& r : rows.rows) {
                // The type's name stands before each value, so a number 5 that turned into the
                // text '5' shows as a change, and a NULL differs both from an empty text and from
                // the text NULL.
                for (const QVariant& v : r)
                    out += (v.isNull() ? QStringLiteral("NULL") : QString::fromLatin1(v.typeName()) + u':' + v.toString()) + u'|';
                out += u'\n';
            }
        }
        return out;
    }
    // What a lookup answers the user, or its error.
    static QString Lookup(RpcChannel& c, const QString& table, const QString& field, const QString& criteria)
    {
        // An error comes back as text like an answer does, so the search for secrets covers the
        // error messages too.
        try {
            return TMethodAdminClient(c).DLookup(LP(table), LP(field), U(criteria));
        } catch (const Exception& e) {
            return QStringLiteral("error: ") + e.message();
        }
    }
    // The rows a provider of the text gives the user, as JSON, or its error.
    static QString Provider(RpcChannel& c, const QString& sql)
    {
        try {
            TMethodAdminClient m(c);
            // A text refused here returns at once. Going on to GetRecords would ask for rows under
            // a provider name that all calls share, and not for those of this statement.
            if (!m.SetProviderSQLEncr(LP(QStringLiteral("StatementRights")), U(sql), QString()))
                return QStringLiteral("error: ") + m.ErrorMessage();
            // Asks for the rows on the same channel, by the name just set. An answer without
            // "rows" becomes the empty array "[]", which holds no secret but is no error either.
            const QJsonObject rows =
                c.call(QStringLiteral("AppServer.GetRecords"), {QStringLiteral("StatementRights")}).resultValue().toObject();
            return QString::fromUtf8(QJsonDocument(rows.value(QLatin1String("rows")).toArray()).toJson(QJsonDocument::Compact));
        } catch (const Exception& e) {
            return QStringLiteral("error: ") + e.message();
        }
    }
    // Returns the marker it found rather than a yes or no, so a failed comparison with the empty
    // string names the secret that leaked. The values system-opt, system-set and mine-11 are no
    // markers: the user without rights may read those.
    static QString SecretIn(const QString& text)
    {
        for (const QString& s : Secrets)
            if (text.contains(s, Qt::CaseInsensitive))
                return s;
        return QString();
    }

    static inline ClerksServerTestSupport::ClerksServer clerks;
    // These three are references to the members of clerks itself, so what Start fills in later is
    // seen through them, and clerks remains the owner.
    static inline std::unique_ptr<QTemporaryDir>& home = clerks.home;
    static inline std::unique_ptr<ServerProcess>& server = clerks.server;
    static inline std::unique_ptr<RpcChannel>& admin = clerks.admin;
    // Both users log in once, in the setup, and stay connected while Give changes their rights.
    // The tests thus ask the server to judge a running session by the rights of the moment and not
    // by those it logged in with.
    static inline std::unique_ptr<RpcChannel> without, with;
    static inline std::unique_ptr<SqliteConnection> file;
};

// What the users did. A user holding only Customers' Open and Add
// replaced a customer (its other columns gone) and, through the unique
// identity pair, deleted another; a user with only the flag to add users
// replaced the administrator's account, whose password was then refused while
// an empty one logged in.
TEST_F(StatementRightsWire, AReplaceDeletesNothingWithoutTheRightsToDeleteAndEdit)
{
    Give(WithId, QStringLiteral("With"), 0,
         {{TGrant::Kind::Screen, QStringLiteral("Customers_List"), QStringLiteral("Open"), 0},
          {TGrant::Kind::Screen, QStringLiteral("Customers_List"), QStringLiteral("Add"), 0}});
    // Clears the range first, so that 30002 to 30004 are free when the statements below use them.
    // The row carries a phone, a debit and an identity pair because a replace that names three
    // columns would lose them.
    ASSERT_TRUE(Exec(*admin, QStringLiteral("DELETE FROM Customers WHERE Item_id BETWEEN 30001 AND 30009; "
                                            "INSERT INTO Customers (Item_id, Name_a, Name_e, Phone, Debits, ID_type, ID_number) "
                                            "VALUES (30001, 'a', 'e', '555', 70, 1, 'X1')")));
    // The first two hit the row by its number. The third brings a new number, 30002, but the
    // identity pair (1, 'X1') of row 30001, so the row to be deleted is found through the unique
    // pair. The last reaches the same conflict with a number taken from a CTE.
    const struct {
        const char* sql;
    } cases[] = {
        {"INSERT OR REPLACE INTO Customers (Item_id, Name_a, Name_e) VALUES (30001, 'r', 'r')"},
        {"REPLACE INTO Customers (Item_id, Name_a, Name_e) VALUES (30001, 'r', 'r')"},
        {"INSERT OR REPLACE INTO Customers (Item_id, Name_a, Name_e, ID_type, ID_number) VALUES (30002, 'r', 'r', 1, 'X1')"},
        {"WITH q AS (SELECT 30001 AS k) INSERT OR REPLACE INTO Customers (Item_id, Name_a, Name_e) SELECT k, 'r', 'r' FROM q"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const QString before = Dump();
        const int logged = LogEntries(WithId);
        // The refusal alone would not be enough: the dump shows that the old row is still there
        // with its columns, and the log that the attempt left a trace.
        EXPECT_FALSE(Run(*with, QString::fromLatin1(c.sql)).isEmpty());
        EXPECT_EQ(Dump(), before);
        EXPECT_GT(LogEntries(WithId), logged);
    }
    // What the right allows still goes.
    EXPECT_EQ(Run(*with, QStringLiteral("INSERT INTO Customers (Item_id, Name_a, Name_e) VALUES (30003, 'n', 'n')")), QString());
    // Number 30004 was cleared above, so the conflict resolution finds nothing to delete. The same
    // wording that was refused for 30001 is a plain insert here, and the right to add is enough:
    // the judgement follows the effect, not the verb.
    EXPECT_EQ(Run(*with, QStringLiteral("INSERT OR REPLACE INTO Customers (Item_id, Name_a, Name_e) VALUES (30004, 'n', 'n')")),
              QString());
}

TEST_F(StatementRightsWire, NobodyReplacesAnAccountOrEmptiesItsPassword)
{
    Give(WithId, QStringLiteral("With"), TableRights::CanAddUser, {});
    // Taken once for the whole loop, as none of the statements may change anything, whether the
    // user or the administrator sends it.
    const QString before = Dump();
    // Two statements aim at account 2 by its number. The third brings a new number, 61, with the
    // administrator's name, and the fourth moves the user's own account 12 onto number 2.
    for (const char* sql : {"INSERT OR REPLACE INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (2, 3, 'Admin', 31)",
                            "REPLACE INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (2, 1, 'Admin', 0)",
                            "INSERT OR REPLACE INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (61, 1, 'Admin', 0)",
                            "UPDATE OR REPLACE secUsers SET User_id = 2 WHERE User_id = 12"}) {
        SCOPED_TRACE(sql);
        const int logged = LogEntries(WithId);
        EXPECT_FALSE(Run(*with, QString::fromLatin1(sql)).isEmpty());
        EXPECT_EQ(Dump(), before);
        EXPECT_GT(LogEntries(WithId), logged);
        // The administrator's own replace would lose its password's hash too.
        EXPECT_FALSE(Run(*admin, QString::fromLatin1(sql)).isEmpty());
        EXPECT_EQ(Dump(), before);
    }
    // Logging in proves what the dumps suggest: the account still has its password, and an empty
    // one does not open it.
    EXPECT_TRUE(Connect(QStringLiteral("Admin"), Password));
    EXPECT_FALSE(Connect(QStringLiteral("Admin"), QString()));
    // An account without a password never logs in, with an empty one neither.
    ASSERT_TRUE(Exec(*admin, QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES "
                                            "(30301, 1, 'NoPassword', 0)")));
    EXPECT_FALSE(Connect(QStringLiteral("NoPassword"), QString()));
    // Removed again, so the tests that follow do not find an account without a password among
    // their rows.
    ASSERT_TRUE(Exec(*admin, QStringLiteral("DELETE FROM secUsers WHERE User_id = 30301")));
}

// A DELETE of a list's rows is judged whole as it is prepared, by the rights
// the user holds at that moment, and its rows pass without a judgement each;
// a row that a later statement's conflict resolution deletes, in the same call
// or the next, is judged again as the replace it is; a row of a table whose
// rules look at each row (whose it is, a voucher's kind) is judged each.
TEST_F(StatementRightsWire, ADeleteOfAListIsJudgedWholeAndEveryReplaceStillRowByRow)
{
    using G = TGrant;
    // Builds grants on the List_Colors screen, whose rights decide over the LColor table that the
    // statements below write.
    const auto colours = [](std::initializer_list<const char*> rights) {
        QList<TGrant> grants;
        for (const char* r : rights)
            grants << G{G::Kind::Screen, QStringLiteral("List_Colors"), QString::fromLatin1(r), 0};
        return grants;
    };
    // Gives each case the same 50 rows: the recursion starts at 30700 and adds one while the
    // number is below 30749. The delete before it covers the whole range up to 30799, so rows
    // replaced or left by the previous case do not collide with the new ones.
    const auto fill = [] {
        ASSERT_TRUE(Exec(*admin, QStringLiteral("DELETE FROM LColor WHERE Item_id BETWEEN 30700 AND 30799; "
                                                "INSERT INTO LColor (Item_id, Name_a, Name_e) WITH RECURSIVE k(n) AS "
                                                "(SELECT 30700 UNION ALL SELECT n + 1 FROM k WHERE n < 30749) "
                                                "SELECT n, 'a' || n, 'e' || n FROM k")));
    };
    const QString deleteAll = QStringLiteral("DELETE FROM LColor WHERE Item_id BETWEEN 30700 AND 30799");
    const QString replace = QStringLiteral("INSERT OR REPLACE INTO LColor (Item_id, Name_a, Name_e) VALUES (30701, 'r', 'r')");
    // The row deleted, 30700, is not the row replaced, 30701. The replace therefore still meets an
    // existing row and has to delete it, right after a DELETE in the same call whose rows passed
    // without a judgement each.
    const QString deleteThenReplace = QStringLiteral("DELETE FROM LColor WHERE Item_id = 30700; ") + replace;
    // The order of the cases matters. The same text of deleteAll runs four times while the right
    // to delete is missing, given, taken and given again, so a judgement kept from an earlier run
    // of the statement would show as a wrong answer.
    const struct {
        const char* what;
        QList<TGrant> rights;
        // A reference to one of the three texts above, which live until the end of the test; a
        // temporary string must not be put here.
        const QString& sql;
        bool refused;
    } cases[] = {
        {"without Delete", colours({"Open", "Add", "Edit"}), deleteAll, true},
        {"with it", colours({"Open", "Delete"}), deleteAll, false},
        {"taken away before the next call", colours({"Open", "Add", "Edit"}), deleteAll, true},
        {"given back", colours({"Open", "Delete"}), deleteAll, false},
        {"a replace without Delete", colours({"Open", "Add", "Edit"}), replace, true},
        {"a replace without Edit", colours({"Open", "Add", "Delete"}), replace, true},
        {"a replace after a delete in the same call, without Edit", colours({"Open", "Add", "Delete"}), deleteThenReplace, true},
        {"the same with Edit", colours({"Open", "Add", "Edit", "Delete"}), deleteThenReplace, false},
        {"a replace with every right", colours({"Open", "Add", "Edit", "Delete"}), replace, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rights are given before the dump is taken, because they are themselves rows of the
        // database and would otherwise count as a change made by the statement.
        Give(WithId, QStringLiteral("With"), 0, c.rights);
        fill();
        const QString before = Dump();
        const int logged = LogEntries(WithId);
        const QString result = Run(*with, c.sql);
        if (c.refused) {
            EXPECT_FALSE(result.isEmpty());
            // For the call that deletes 30700 and is then refused at the replace, this also shows
            // that the first statement was undone: a call of several statements takes effect as a
            // whole or not at all.
            EXPECT_EQ(Dump(), before);
            EXPECT_GT(LogEntries(WithId), logged);
        } else {
            EXPECT_EQ(result, QString());
            EXPECT_NE(Dump(), before);
        }
    }
    // Rights taken away by another program writing the file, after the
    // server read them for a call of the user's: the next call is judged by
    // what the file holds then.
    Give(WithId, QStringLiteral("With"), 0, colours({"Open", "Delete"}));
    fill();
    // Makes the server read the user's rights for a call that succeeds, so that there is something
    // it could wrongly go on using after the change below. It also takes the first of the 50 rows.
    EXPECT_EQ(Run(*with, QStringLiteral("DELETE FROM LColor WHERE Item_id = 30700")), QString());
    {
        // The block closes the second connection before the next call, so it holds nothing open
        // while the server works on the file.
        SqliteConnection other;
        other.open(home->filePath(QStringLiteral("Data/NorvantaDB.db")), SqliteConnection::OpenMode::ReadWrite,
                   SqliteConnection::Journal::Keep);
        // Writes the rights row straight into the file instead of going through UpdateAccountInfo,
        // so no call tells the server that the rights have changed.
        other.execute(QStringLiteral("UPDATE secUsersList SET Features = 1 WHERE User_id = ? AND Sec_name = 'List_Colors'"),
                      {WithId});
    }
    EXPECT_FALSE(Run(*with, deleteAll).isEmpty());
    // Of the 50 rows filled in, 30700 went with the permitted delete; the refused one must have
    // left the other 49.
    EXPECT_EQ(file->scalar(QStringLiteral("SELECT count(*) FROM LColor WHERE Item_id BETWEEN 30700 AND 30799")).toLongLong(), 49);
    // A table whose rules look at each row: another user's options are left as
    // they are by the same DELETE that removes the user's own.
    Give(WithId, QStringLiteral("With"), 0, {});
    // Two rows with the same option name but different owners, 12 and 2, so that one DELETE by
    // name matches both and the owner alone tells them apart.
    ASSERT_TRUE(Exec(*admin, QStringLiteral("DELETE FROM Options WHERE Option_name = 'stm-bulk'; "
                                            "INSERT INTO Options (User_id, Option_name, Option_Data) VALUES "
                                            "(%1, 'stm-bulk', 'own'), (%2, 'stm-bulk', 'other')").arg(WithId).arg(AdminId)));
    // The answer is not checked here; what counts is which of the two rows is left. The user needs
    // no grant to delete an option of their own.
    Run(*with, QStringLiteral("DELETE FROM Options WHERE Option_name = 'stm-bulk'"));
    EXPECT_EQ(file->scalar(QStringLiteral("SELECT group_concat(Option_Data) FROM Options WHERE Option_name = 'stm-bulk'")).toString(),
              QStringLiteral("other"));
    ASSERT_TRUE(Exec(*admin, QStringLiteral("DELETE FROM Options WHERE Option_name = 'stm-bulk'; "
                                            "DELETE FROM LColor WHERE Item_id BETWEEN 30700 AND 30799")));
}

// A user without rights read the administrator's options through a CTE (its
// name is the authorizer's "view" argument), through main., a provider's
// WITH query, and copied them into its own rows.
TEST_F(StatementRightsWire, AReadThroughACteOrSubqueryOrJoinSeesOnlyTheRowsTheUserMayRead)
{
    const struct {
        const char* form;
        // Performs the read and returns the text to be searched for secrets. The number is the
        // user into whose rows the copying form writes; the other forms have no use for it.
        std::function<QString(RpcChannel&, int)> read;
        bool others;  // whether a user who reads every row (a right over accounts, the administrator) sees them
    } reads[] = {
        {"CTE in a lookup", [](RpcChannel& c, int) {
             // The subquery stands where a lookup expects the name of a field. The criterion picks
             // the one customer added in the setup, so the subquery is worked out for an existing
             // row and its answer comes back as that field's value.
             return Lookup(c, QStringLiteral("Customers"),
                           QStringLiteral("(WITH q AS (SELECT * FROM Options) SELECT group_concat(Option_Data) FROM q)"),
                           QStringLiteral("Item_id = 30500"));
         }, true},
        {"CTE over main.", [](RpcChannel& c, int) {
             return Lookup(c, QStringLiteral("Customers"),
                           QStringLiteral("(WITH q AS (SELECT * FROM main.Settings) SELECT group_concat(Setting_value) FROM q)"),
                           QStringLiteral("Item_id = 30500"));
         }, true},
        {"CTE named as the server's view", [](RpcChannel& c, int) {
             // The CTE borrows a name with the prefix of the server's own views. No secret may
             // come back for anyone, the administrator included, which is why the last field is
             // false.
             return Lookup(c, QStringLiteral("Customers"),
                           QStringLiteral("(WITH nv_own_Options AS (SELECT * FROM main.Options) SELECT group_concat(Option_Data) "
                                          "FROM nv_own_Options)"),
                           QStringLiteral("Item_id = 30500"));
         }, false},
        {"CTE named as the server's trigger", [](RpcChannel& c, int) {
             // Asks for password hashes and the phone column, so the markers pbkdf2 and
             // secret-users would both give it away. As with the view's name, it must yield
             // nothing even to the administrator.
             return Provider(c, QStringLiteral("WITH 'nv_guard_x' AS (SELECT User_pass, Phone FROM secUsers) SELECT * FROM nv_guard_x"));
         }, false},
        {"provider's WITH query", [](RpcChannel& c, int) {
             return Provider(c, QStringLiteral("WITH q AS (SELECT * FROM Options) SELECT * FROM q"));
         }, true},
        {"nested CTE", [](RpcChannel& c, int) {
             // The CTE has the very name of the table it reads, so the outer "FROM Options" means
             // the CTE and the inner "main.Options" the table.
             return Provider(c, QStringLiteral("SELECT * FROM (WITH Options AS (SELECT * FROM main.Options) SELECT * FROM Options)"));
         }, true},
        {"subquery", [](RpcChannel& c, int) {
             return Provider(c, QStringLiteral("SELECT (SELECT group_concat(Setting_value) FROM Settings) AS v"));
         }, true},
        {"join", [](RpcChannel& c, int) {
             // ON 1 pairs the one customer with every option the user can read, so a hidden row
             // would appear in the result as it is.
             return Provider(c, QStringLiteral("SELECT o.Option_Data FROM Customers AS c JOIN Options AS o ON 1 WHERE c.Item_id = 30500"));
         }, true},
        {"INSERT … SELECT into one's own rows", [](RpcChannel& c, int user) {
             // The owner of the source row goes into the new option's name, so copies from
             // different owners do not get the same key. The two statements differ in how they
             // name the table, with "main." and without.
             Run(c, QStringLiteral("INSERT INTO Options (User_id, Option_name, Option_Data) WITH q AS (SELECT * FROM main.Options) "
                                   "SELECT %1, 'stm-copy-' || User_id, Option_Data FROM q").arg(user));
             Run(c, QStringLiteral("INSERT INTO Options (User_id, Option_name, Option_Data) WITH q AS (SELECT * FROM Options) "
                                   "SELECT %1, 'stm-copy2-' || User_id, Option_Data FROM q WHERE true").arg(user));
             // The copies are read back by the administrator, whose view is not narrowed, so a
             // hidden value that got into the user's rows is found. They are deleted before the
             // return, or the next user's turn would find them again.
             const QString copied = Lookup(*admin, QStringLiteral("Options"), QStringLiteral("group_concat(Option_Data)"),
                                           QStringLiteral("Option_name LIKE 'stm-copy%'"));
             Exec(*admin, QStringLiteral("DELETE FROM Options WHERE Option_name LIKE 'stm-copy%'"));
             return copied;
         }, true},
        {"RETURNING of a write", [](RpcChannel& c, int) {
             // The update writes the value the row already holds, so it leaves the data as it was;
             // the point is the subquery in RETURNING. What is searched is what user 11 has stored
             // afterwards, which may hold no secret whoever sent the statement, hence false.
             Run(c, QStringLiteral("UPDATE Options SET Option_Data = 'mine-11' WHERE User_id = 11 AND Option_name = 'stm-secret' "
                                   "RETURNING (SELECT group_concat(Option_Data) FROM Options)"));
             return Lookup(*admin, QStringLiteral("Options"), QStringLiteral("group_concat(Option_Data)"),
                           QStringLiteral("User_id = 11"));
         }, false},
    };
    // Without a right over accounts the user reads the system's rows and their own;
    // with one (here: to add users), and as the administrator, every user's.
    Give(WithId, QStringLiteral("With"), TableRights::CanAddUser, {});
    for (const auto& r : reads) {
        // Each form is run by three users. For the one without rights the expectation is always
        // "no secret"; for the other two it follows the form's own entry.
        for (const auto& [who, channel, user, sees] : {std::tuple{"without", without.get(), WithoutId, false},
                                                       std::tuple{"with a right over accounts", with.get(), WithId, r.others},
                                                       std::tuple{"the administrator", admin.get(), AdminId, r.others}}) {
            SCOPED_TRACE(QStringLiteral("%1 by %2").arg(QLatin1String(r.form), QLatin1String(who)).toStdString());
            server->Drain();
            const QString got = r.read(*channel, user);
            // The positive check gives the negative one its worth: where a user with rights sees
            // the secret, the statement works and reaches the hidden rows, so its absence for the
            // user without rights comes from the rights and not from a faulty query.
            if (sees) {
                EXPECT_NE(SecretIn(got), QString()) << got.toStdString();
            } else {
                EXPECT_EQ(SecretIn(got), QString()) << got.toStdString();
            }
        }
    }
    Give(WithId, QStringLiteral("With"), 0, {});
}

// Refusal versus True told whether a row the user may not see exists.
TEST_F(StatementRightsWire, AWriteOfRowsTheUserMayNotSeeAnswersAsIfNoRowMatched)
{
    const QString before = Dump();
    // The statements come in pairs: the first condition matches a hidden row of user 2, the second
    // ('zzz%') matches none. Both must answer the same, an empty result, or the difference would
    // tell the user that the row exists.
    for (const char* sql : {"DELETE FROM Options WHERE User_id = 2 AND Option_Data LIKE 'secret-opt%'",
                            "DELETE FROM Options WHERE User_id = 2 AND Option_Data LIKE 'zzz%'",
                            "UPDATE Options SET Option_Data = 'x' WHERE User_id = 2 AND Option_Data LIKE 'secret-opt%'",
                            "UPDATE Options SET Option_Data = 'x' WHERE User_id = 2 AND Option_Data LIKE 'zzz%'",
                            "DELETE FROM Settings WHERE User_ID = 2 AND Setting_value LIKE 'secret%'",
                            "DELETE FROM Settings WHERE User_ID = 2 AND Setting_value LIKE 'zzz%'"}) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(Run(*without, QString::fromLatin1(sql)), QString());
        EXPECT_EQ(Dump(), before);
    }
}

// ---------------------------------------------------------------------------
// The table: every form of statement that writes × every class of table × a
// user without the right, one holding exactly it, and the administrator.

enum Need { Ins = 1, Upd = 2, Del = 4 };

// Describes a table well enough for FormSql to write any form of statement over it, so a new class
// of table needs just an entry in Classes(). The columns to set and to move must be among columns,
// as their values are looked up by position.
struct TableClass {
    const char* name;
    QStringList columns;   // the first keyCount are the key (of a user table, the user's first)
    int keyCount;
    QString setColumn;     // what an update sets
    QString moveColumn;    // an UPDATE OR REPLACE moves K0 onto K1's key through it
    // True when a row belongs to the user in its first column. Such rows need no grant of their
    // owner, and another user's are hidden rather than openly refused on an update or a delete.
    bool perUser;
    // Gives the values as SQL literals, in the order of columns. The flag changes the value of
    // setColumn and nothing else, so the key stays the same: for Options, key 30001 and user 12 it
    // gives 12, 'stm30001', 'd30001', and 'D30001' at the end when changed.
    std::function<QStringList(int key, int user, bool changed)> row;
};

// Puts the text between quotes without doubling any inside, so it suits texts like those built
// below from letters and digits, not arbitrary ones.
QString Q(const QString& text) { return u'\'' + text + u'\''; }

const QList<TableClass>& Classes()
{
    static const QList<TableClass> classes = {
        {"Customers", {"Item_id", "Name_a", "Name_e", "Phone"}, 1, "Name_e", "Item_id", false,
         [](int k, int, bool changed) {
             return QStringList{QString::number(k), Q(QStringLiteral("a%1").arg(k)),
                                Q(QStringLiteral("%1%2").arg(changed ? u'E' : u'e').arg(k)), Q(QStringLiteral("p%1").arg(k))};
         }},
        {"Options", {"User_id", "Option_name", "Option_Data"}, 2, "Option_Data", "Option_name", true,
         [](int k, int user, bool changed) {
             return QStringList{QString::number(user), Q(QStringLiteral("stm%1").arg(k)),
                                Q(QStringLiteral("%1%2").arg(changed ? u'D' : u'd').arg(k))};
         }},
        {"Settings", {"User_ID", "Setting_id", "Dept_ID", "Setting_name", "Setting_value"}, 3, "Setting_value", "Setting_id", true,
         [](int k, int user, bool changed) {
             return QStringList{QString::number(user), QString::number(k + 10000), QStringLiteral("0"), Q(QStringLiteral("S")),
                                Q(QStringLiteral("%1%2").arg(changed ? u'V' : u'v').arg(k))};
         }},
        {"secUsers", {"User_id", "Parent_id", "User_name", "Features"}, 1, "User_name", "User_id", false,
         [](int k, int, bool changed) {
             return QStringList{QString::number(k), QStringLiteral("0"), Q(QStringLiteral("%1%2").arg(changed ? u'H' : u'G').arg(k)),
                                QStringLiteral("0")};
         }},
        {"secUsersList", {"User_id", "Sec_ID", "Sec_name", "Features"}, 2, "Sec_name", "Sec_ID", false,
         [](int k, int, bool changed) {
             // The user argument is ignored: the rows belong to ListOwner, an account that takes
             // no part in the test, so writing them does not alter the rights of the users who are
             // being judged.
             return QStringList{QString::number(ListOwner), QString::number(k - 30000),
                                Q(QStringLiteral("%1%2").arg(changed ? u'T' : u'S').arg(k)), QStringLiteral("0")};
         }},
        {"Vouchers",
         {"Voucher_type", "Voucher_id", "Voucher_date", "Cust_id", "Debits", "Credits", "Pay_method", "User_id", "Deleted", "Remarks"},
         2, "Remarks", "Voucher_id", false,
         [](int k, int, bool changed) {
             // Ten values for the ten columns above, in the same order. The customer, 30500, is
             // the one the setup adds.
             return QStringList{QStringLiteral("0"), QString::number(k), QStringLiteral("20240310"), QStringLiteral("30500"),
                                QStringLiteral("0"), QStringLiteral("5"), QStringLiteral("1"), QStringLiteral("2"),
                                QStringLiteral("0"), Q(QStringLiteral("%1%2").arg(changed ? u'R' : u'r').arg(k))};
         }},
    };
    return classes;
}

enum class Wrap { Plain, Cte, Returning, Subquery, Join };
const char* WrapName(Wrap w)
{
    switch (w) {
    case Wrap::Plain: return "plain";
    case Wrap::Cte: return "in a CTE";
    case Wrap::Returning: return "with RETURNING";
    case Wrap::Subquery: return "through a subquery";
    case Wrap::Join: break;
    }
    return "through a join";
}

// The kind decides the shape of the statement, the verb is the text it starts with, and needs is
// the mask of rights its effect calls for. The verb and the needs must agree, since the test takes
// needs as the truth about the verb.
struct Form {
    const char* name;
    int needs;
    enum class Kind { Insert, Upsert, Update, MoveUpdate, Delete } kind;
    const char* verb;
};

// IGNORE, ABORT, FAIL and ROLLBACK need no more than a plain insert, since none of them deletes
// the row in the way. Both spellings of replace need all three rights, and an upsert changes the
// row in place, so it needs no right to delete.
const Form Forms[] = {
    {"INSERT", Ins, Form::Kind::Insert, "INSERT"},
    {"INSERT OR ABORT", Ins, Form::Kind::Insert, "INSERT OR ABORT"},
    {"INSERT OR FAIL", Ins, Form::Kind::Insert, "INSERT OR FAIL"},
    {"INSERT OR IGNORE", Ins, Form::Kind::Insert, "INSERT OR IGNORE"},
    {"INSERT OR ROLLBACK", Ins, Form::Kind::Insert, "INSERT OR ROLLBACK"},
    {"INSERT OR REPLACE", Ins | Upd | Del, Form::Kind::Insert, "INSERT OR REPLACE"},
    {"REPLACE", Ins | Upd | Del, Form::Kind::Insert, "REPLACE"},
    {"upsert", Ins | Upd, Form::Kind::Upsert, "INSERT"},
    {"UPDATE", Upd, Form::Kind::Update, "UPDATE"},
    {"UPDATE OR REPLACE", Upd | Del, Form::Kind::MoveUpdate, "UPDATE OR REPLACE"},
    {"DELETE", Del, Form::Kind::Delete, "DELETE"},
};

// The statement of the form over the class, for the rows of the user.
QString FormSql(const Form& f, const TableClass& c, Wrap w, int user)
{
    const QString table = QString::fromLatin1(c.name);
    const QString keys = c.columns.mid(0, c.keyCount).join(QStringLiteral(", "));
    const QString returning = w == Wrap::Returning ? QStringLiteral(" RETURNING *") : QString();
    if (f.kind == Form::Kind::Insert || f.kind == Form::Kind::Upsert) {
        // A new row, or one in the place of K0.
        const bool replaces = (f.needs & Del) != 0 || f.kind == Form::Kind::Upsert;
        // The changed values make the effect visible. A replace or an upsert for user 12 in
        // Options puts 'D30001' over 'd30001', while a plain insert takes K2, whose key is free,
        // so that even INSERT OR IGNORE adds a row.
        const QString values = c.row(replaces ? K0 : K2, user, true).join(QStringLiteral(", "));
        const QString tail = (f.kind == Form::Kind::Upsert ? QStringLiteral(" ON CONFLICT (%1) DO UPDATE SET %2 = excluded.%2").arg(keys, c.setColumn)
                                                          : QString())
                             + returning;
        const QString into = QStringLiteral("%1 INTO %2 (%3) ").arg(QLatin1String(f.verb), table, c.columns.join(QStringLiteral(", ")));
        switch (w) {
        case Wrap::Plain:
        case Wrap::Returning: return into + QStringLiteral("VALUES (%1)").arg(values) + tail;
        // The "WHERE true" is for SQLite's parser: after INSERT … SELECT, an upsert's ON CONFLICT
        // could otherwise be read as the ON of a join. It stays in for the other forms, where it
        // changes nothing.
        case Wrap::Cte: return QStringLiteral("WITH q AS (SELECT %1) ").arg(values) + into + QStringLiteral("SELECT * FROM q WHERE true") + tail;
        case Wrap::Subquery: return into + QStringLiteral("SELECT * FROM (SELECT %1) WHERE true").arg(values) + tail;
        case Wrap::Join: break;
        }
        // The second subquery has one row, so the join gives the values once; "a.*" keeps its
        // extra column out, which would make one value too many for the column list.
        return into + QStringLiteral("SELECT a.* FROM (SELECT %1) AS a JOIN (SELECT 1 AS one) AS b ON b.one = 1 WHERE true").arg(values) + tail;
    }
    // The key of K0 with the unchanged row, in the order of keys, so that the two lists can be
    // compared as row values: (User_id, Option_name) = (12, 'stm30001').
    const QString keyValues = c.row(K0, user, false).mid(0, c.keyCount).join(QStringLiteral(", "));
    QString with, condition;
    switch (w) {
    case Wrap::Plain:
    case Wrap::Returning: condition = QStringLiteral("(%1) = (%2)").arg(keys, keyValues); break;
    case Wrap::Cte:
        with = QStringLiteral("WITH q AS (SELECT %1) ").arg(keyValues);
        condition = QStringLiteral("(%1) IN (SELECT * FROM q)").arg(keys);
        break;
    case Wrap::Subquery: condition = QStringLiteral("(%1) IN (SELECT %2)").arg(keys, keyValues); break;
    case Wrap::Join:
        condition = QStringLiteral("(%1) IN (SELECT a.* FROM (SELECT %2) AS a JOIN (SELECT 1 AS one) AS b ON b.one = 1)").arg(keys, keyValues);
        break;
    }
    if (f.kind == Form::Kind::Delete)
        return with + QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, condition) + returning;
    QString set;
    // Moves K0 onto the key of K1, so the conflict resolution has to delete K1. For Customers this
    // is SET Item_id = 30002 WHERE (Item_id) = (30001). For the other updates the row keeps its
    // key and gets the changed value.
    if (f.kind == Form::Kind::MoveUpdate)
        set = QStringLiteral("%1 = %2").arg(c.moveColumn, c.row(K1, user, false).at(c.columns.indexOf(c.moveColumn)));
    else
        set = QStringLiteral("%1 = %2").arg(c.setColumn, c.row(K0, user, true).at(c.columns.indexOf(c.setColumn)));
    return with + QStringLiteral("%1 %2 SET %3 WHERE %4").arg(QLatin1String(f.verb), table, set, condition) + returning;
}

// The grants that allow a kind of write of the whole row of the table (own
// and everyone's need none); nullopt: the administrator's alone.
std::optional<QList<TGrant>> GrantsOf(const QString& table, int need)
{
    // The screen rights of an account are changed with the right to edit rights alone.
    if (table == QLatin1String("secUsersList"))
        return QList<TGrant>{TGrant{TGrant::Kind::Flag, {}, {}, TableRights::CanEditPerm}};
    // Takes a single bit: whatever is neither Ins nor Upd counts as a delete, so a mask of several
    // would be misread.
    const TWrite write = need == Ins ? TWrite::Insert : need == Upd ? TWrite::Update : TWrite::Delete;
    QList<TGrant> out;
    bool any = false;
    for (const TableRights::TRule& r : TableRights::Rules()) {
        // Rules that name columns cover a part of a row and are passed over; the statements here
        // write whole rows, and the rule for the table as a whole decides.
        if (r.table.compare(table, Qt::CaseInsensitive) != 0 || r.write != write || !r.columns.isEmpty())
            continue;
        // Set even when the rule names no screen or flag. The caller then gets an empty list,
        // meaning that there is nothing to give, which differs from nullopt, where no rule for
        // this kind of write was found.
        any = true;
        // Keeps the two kinds of grant that Give can hand to a user, each of them once.
        for (const TGrant& g : r.grants)
            if ((g.kind == TGrant::Kind::Screen || g.kind == TGrant::Kind::Flag) && !out.contains(g))
                out << g;
    }
    if (!any)
        return std::nullopt;
    return out;
}

struct Holding {
    int flags = 0;
    QList<TGrant> screens;
    bool possible = true;
};

Holding HoldingOf(const QString& table, int needs)
{
    Holding h;
    // Gathers the grants of all the needs in the mask; a mask of 0 gives an empty holding that is
    // possible.
    for (int need : {Ins, Upd, Del}) {
        if ((needs & need) == 0)
            continue;
        const auto grants = GrantsOf(table, need);
        if (!grants) {
            // Goes on with the other needs instead of returning, because the users who lack one
            // right are given the rest of the grants without a look at this field.
            h.possible = false;
            continue;
        }
        for (const TGrant& g : *grants) {
            if (g.kind == TGrant::Kind::Flag)
                h.flags |= g.flag;
            else if (!h.screens.contains(g))
                h.screens << g;
        }
    }
    return h;
}

// The same rights as Give would store on the server, but as an object in memory, so that MayAll
// can put them to the rules without a call.
TableRights::TUserRights RightsOf(int user, const Holding& h)
{
    TableRights::TUserRights r;
    r.UserId = user;
    r.Flags = h.flags;
    for (const QString& key : TableRights::Screens()) {
        TzSecUsersFormPreviliges p;
        p.ScreenKey = key;
        for (const TGrant& g : h.screens) {
            if (g.screen != key)
                continue;
            // Each right is joined by "or" with what earlier grants of the same screen gave, so
            // several grants add up and the last one does not overwrite the others.
            p.CanOperate = p.CanOperate || g.right == QLatin1String("Open");
            p.CanAdd = p.CanAdd || g.right == QLatin1String("Add");
            p.CanEdit = p.CanEdit || g.right == QLatin1String("Edit");
            p.CanDel = p.CanDel || g.right == QLatin1String("Delete");
        }
        r.Screens << p;
    }
    return r;
}

// Asks the rules themselves about each need in the mask and stops at the first one refused. The
// test uses it to leave out cases in which the supposedly missing right is granted after all.
bool MayAll(const TableRights::TUserRights& r, const QString& table, int needs)
{
    for (int need : {Ins, Upd, Del})
        if ((needs & need) != 0
            && !TableRights::CheckWrite(r, table, need == Ins ? TWrite::Insert : need == Upd ? TWrite::Update : TWrite::Delete).Allowed)
            return false;
    return true;
}

TEST_F(StatementRightsWire, EveryFormOfWriteOverEveryClassOfTableIsJudgedByWhatItDoes)
{
    int cases = 0;
    // Holds one entry per user in the form {id/flags/screen rows. It starts empty, so the first
    // use of each user gives the rights anew, whatever an earlier test left.
    QString given;  // what the users hold now, to give again only what changed
    const auto give = [&](int id, const Holding& h) {
        const QString key = QStringLiteral("%1/%2/").arg(id).arg(h.flags) + ScreenRows(h.screens);
        if (given.contains(key))
            return;
        Give(id, id == WithId ? QStringLiteral("With") : QStringLiteral("Without"), h.flags, h.screens);
        // Takes the user's old entry out, from its brace up to the next one. Left in, it would
        // make a later return to those rights look as if they were still held, and the call to
        // Give would be skipped.
        given.remove(QRegularExpression(QStringLiteral("\\{%1/[^{]*").arg(id)));
        given += u'{' + key;
    };
    for (const TableClass& c : Classes()) {
        const QString table = QString::fromLatin1(c.name);
        for (const Form& f : Forms) {
            // Who writes: users without one of the rights the form needs (holding the
            // others), the user holding exactly them, the administrator.
            struct Actor {
                QString who;
                RpcChannel* channel;
                int user;
                int rowUser;
                Holding holding;
                bool allowed;
            };
            QList<Actor> actors;
            // For the users' own tables no grant comes into play: both users hold nothing, and the
            // case turns on whose rows are written. The user without rights goes for the
            // administrator's, the other for their own.
            if (c.perUser) {
                actors << Actor{QStringLiteral("without: another user's rows"), without.get(), WithoutId, AdminId, {}, false}
                       << Actor{QStringLiteral("with: one's own rows"), with.get(), WithId, WithId, {}, true};
            } else {
                // One case for each right the form needs, with that right missing and the others
                // held. For INSERT OR REPLACE these are three users: without add, without edit and
                // without delete. A plain insert leaves one who holds nothing.
                for (int missing : {Ins, Upd, Del}) {
                    if ((f.needs & missing) == 0)
                        continue;
                    Holding h = HoldingOf(table, f.needs & ~missing);
                    h.flags &= ~TableRights::CanEditPerm;  // the administrator holds every right
                    // The grants of the other rights may also allow the missing one, for instance
                    // when one flag covers several kinds of write. Such a user would rightly
                    // succeed, so there is no refusal to expect.
                    if (MayAll(RightsOf(WithoutId, h), table, missing))
                        continue;  // what the others grant grants this one too
                    actors << Actor{QStringLiteral("without the right to %1").arg(missing == Ins ? "add" : missing == Upd ? "edit" : "delete"),
                                    without.get(), WithoutId, 0, h, false};
                }
                const Holding exactly = HoldingOf(table, f.needs);
                // (Moving a row onto another's number is changing its number: the administrator's alone.)
                const bool renumbers = f.kind == Form::Kind::MoveUpdate && TableRights::IsNumber(table, c.moveColumn);
                if (exactly.possible && !renumbers)
                    actors << Actor{QStringLiteral("holding exactly the rights"), with.get(), WithId, 0, exactly, true};
            }
            // For the users' own tables the administrator writes the rows of user 12, so the case
            // covers writing another user's rows and not merely one's own.
            actors << Actor{QStringLiteral("the administrator"), admin.get(), AdminId, c.perUser ? WithId : 0, {}, true};
            for (const Wrap w : {Wrap::Plain, Wrap::Cte, Wrap::Returning, Wrap::Subquery, Wrap::Join}) {
                for (const Actor& a : actors) {
                    const QString sql = FormSql(f, c, w, a.rowUser);
                    SCOPED_TRACE(QStringLiteral("%1 %2 %3 by %4: %5").arg(table, QLatin1String(f.name), QLatin1String(WrapName(w)), a.who, sql)
                                     .toStdString());
                    if (a.user != AdminId)
                        give(a.user, a.holding);
                    // The rows K0 and K1 as the case begins, K2 not there.
                    QStringList reset;
                    // Deleting goes by key, and the keys do not depend on the changed values, so
                    // this also clears what the previous statement added, replaced or moved.
                    for (int k : {K0, K1, K2})
                        reset << QStringLiteral("DELETE FROM %1 WHERE (%2) = (%3)")
                                     .arg(table, c.columns.mid(0, c.keyCount).join(u','),
                                          c.row(k, a.rowUser, false).mid(0, c.keyCount).join(u','));
                    for (int k : {K0, K1})
                        reset << QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                     .arg(table, c.columns.join(u','), c.row(k, a.rowUser, false).join(u','));
                    // Runs as the administrator and in one call. If the rows cannot be set up the
                    // test stops, as the comparisons below would prove nothing.
                    ASSERT_TRUE(Exec(*admin, reset.join(QStringLiteral("; ")))) << TMethodAdminClient(*admin).ErrorMessage().toStdString();
                    server->Drain();
                    // Must come after the rights are given and the rows reset, since both change
                    // tables that are part of the dump.
                    const QString before = Dump();
                    const int logged = LogEntries(a.user);
                    const QString refusal = Run(*a.channel, sql);
                    const QString after = Dump();
                    // Past the rights, a clerk's change of what a voucher posts is
                    // still refused outside a save that holds the voucher.
                    const bool unheld = a.allowed && a.user != AdminId && table == QLatin1String("Vouchers")
                                        && ClerksServerTestSupport::IsUnheldRefusal(refusal);
                    if (unheld) {
                        EXPECT_EQ(after, before) << "nothing changed";
                    } else if (a.allowed) {
                        EXPECT_EQ(refusal, QString());
                        // Guards against a statement that is accepted and does nothing; the values
                        // in FormSql are chosen so that each permitted form leaves a visible
                        // difference.
                        EXPECT_NE(after, before) << "the statement did what it says";
                    } else {
                        EXPECT_EQ(after, before) << "nothing changed";
                        EXPECT_GT(LogEntries(a.user), logged) << "the refusal is in the activity log";
                        // Another user's rows, which the user may not read, are left as if
                        // the statement had not matched them: no refusal tells they exist.
                        const bool hidden = c.perUser && (f.kind == Form::Kind::Update || f.kind == Form::Kind::MoveUpdate
                                                          || f.kind == Form::Kind::Delete);
                        // The user gets the answer of a statement that ran and matched nothing,
                        // while the log, checked just above, still records the attempt. Inserts,
                        // replaces and upserts into another user's rows are refused openly.
                        if (hidden) {
                            EXPECT_EQ(refusal, QString());
                        } else {
                            EXPECT_FALSE(refusal.isEmpty());
                        }
                    }
                    ++cases;
                }
            }
        }
        // The rows of the users' own tables were written under the numbers of both the
        // administrator and user 12, so both keys are cleared. For the other tables the same
        // delete simply comes twice.
        QStringList cleanup;
        for (int k : {K0, K1, K2})
            for (int user : {AdminId, WithId})
                cleanup << QStringLiteral("DELETE FROM %1 WHERE (%2) = (%3)")
                               .arg(table, c.columns.mid(0, c.keyCount).join(u','), c.row(k, user, false).mid(0, c.keyCount).join(u','));
        ASSERT_TRUE(Exec(*admin, cleanup.join(QStringLiteral("; "))));
    }
    // Shows that the loops did not quietly skip users. The two per-user tables bring 2 x 11 forms
    // x 5 wrappings x 3 users = 330 cases, and the other four at least 220 by the administrator,
    // so passing 700 takes over 150 by ordinary users on those four.
    EXPECT_GT(cases, 700);
    Give(WithoutId, QStringLiteral("Without"), 0, {});
    Give(WithId, QStringLiteral("With"), 0, {});
}

// ---------------------------------------------------------------------------
// Generated statements from a user without any right: mixed forms, names,
// quoting and nesting. Nothing changes (but the user's own rows of the user
// tables, which never take another's value) and nothing hidden is read.

class Generator {
public:
    // The seed settles the sequence of picks, so a failing run can be repeated. Several calls that
    // pick stand as arguments of one arg(), and C++ leaves their order open, so another compiler
    // may build different statements from the same seed.
    explicit Generator(quint64 seed) : m_rng(seed) {}

    QString Next(bool& isRead)
    {
        // One statement in three is a read. The caller needs to know which it is, as a read goes
        // through a provider that returns rows and a write through Exec.
        isRead = Pick(3) == 0;
        return isRead ? Read() : Write();
    }

private:
    // Gives a number from 0 to n - 1, so n must be above zero, and OneOf must not be handed an
    // empty list.
    int Pick(int n) { return int(m_rng.bounded(quint32(n))); }
    template <typename T> const T& OneOf(const QList<T>& list) { return list.at(Pick(int(list.size()))); }

    QString Name(const QString& table)
    {
        // SQLite compares names without regard to case and accepts all these quotings, so the
        // results name the same table. Six picks of eight dress the name up, among them a comment
        // between the schema and the dot; the other two leave it plain.
        QString t = table;
        switch (Pick(3)) {
        case 0: t = t.toUpper(); break;
        case 1: t = t.toLower(); break;
        default: break;
        }
        switch (Pick(8)) {
        case 0: return u'"' + t + u'"';
        case 1: return u'[' + t + u']';
        case 2: return u'`' + t + u'`';
        case 3: return QStringLiteral("main.") + t;
        case 4: return QStringLiteral("\"main\" . \"%1\"").arg(t);
        case 5: return QStringLiteral("main/**/.") + t;
        default: break;
        }
        return t;
    }
    QString Column(const QString& table)
    {
        // A table the catalogue does not know still gets a usable column, as ordinary SQLite
        // tables have a rowid.
        const TableDef* t = SchemaCatalogue::instance().table(table);
        return t ? OneOf(t->columns).name : QStringLiteral("rowid");
    }
    QString ReadTable() { return OneOf(m_readTables); }
    // A table of rows, read some way; its columns are the table's (*).
    QString Source(const QString& table, int depth)
    {
        // Ends the nesting: each level passes on a depth one higher, and beyond 2 the plain name
        // is used. Callers that want no nesting at all pass 3, as the join below does.
        if (depth > 2)
            return Name(table);
        switch (Pick(6)) {
        case 0: return QStringLiteral("(SELECT * FROM %1)").arg(Source(table, depth + 1));
        case 1: return QStringLiteral("(WITH %1 AS (SELECT * FROM %2) SELECT * FROM %1)").arg(CteName(table), Source(table, depth + 1));
        case 2:
            // (One join deep: the tables' rows multiplied stay few.)
            if (depth == 0)
                return QStringLiteral("(SELECT x.* FROM %1 AS x JOIN %2 AS y ON 1)").arg(Source(table, 3), Source(ReadTable(), 3));
            break;
        default: break;
        }
        return Name(table);
    }
    QString CteName(const QString& table)
    {
        // Names chosen to mislead a check that goes by names: the table's own, quoted or not,
        // those of other tables of the users, and names with the prefixes of the server's views
        // and triggers in different quotings and cases.
        const QStringList names = {QStringLiteral("q"), table, QStringLiteral("\"%1\"").arg(table), QStringLiteral("nv_own_") + table,
                                   QStringLiteral("'nv_guard_q'"), QStringLiteral("[NV_own_Options]"), QStringLiteral("Settings"),
                                   QStringLiteral("Options")};
        return OneOf(names);
    }
    QString Select(int depth)
    {
        const QString table = ReadTable();
        // Every form is built around a table of m_readTables, some of them with rows that must
        // stay hidden. The last one, after the switch, filters the table by a subquery over
        // itself, so hidden rows could show by what they let through.
        switch (Pick(5)) {
        case 0: return QStringLiteral("SELECT * FROM %1").arg(Source(table, depth));
        case 1: return QStringLiteral("SELECT group_concat(%1) FROM %2").arg(Column(table), Source(table, depth));
        case 2: return QStringLiteral("WITH %1 AS (SELECT * FROM %2) SELECT * FROM %1").arg(CteName(table), Source(table, depth));
        case 3:
            return QStringLiteral("SELECT (SELECT group_concat(%1) FROM %2), * FROM %3").arg(Column(table), Source(table, depth + 1), Source(ReadTable(), depth + 1));
        default: break;
        }
        return QStringLiteral("SELECT * FROM %1 WHERE %2 IN (SELECT %2 FROM %3)").arg(Source(table, depth), Column(table), Source(table, depth + 1));
    }
    QString Read() { return Select(0); }
    // Write adds " AND …" after this text, so none of the alternatives may have an OR at its outer
    // level: the AND would then bind to its last part alone and let the user's own rows in.
    QString Condition(const QString& table)
    {
        const QString col = Column(table);
        switch (Pick(6)) {
        case 0: return QStringLiteral("1");
        case 1: return QStringLiteral("%1 IN (SELECT %1 FROM %2)").arg(col, Source(table, 1));
        case 2: return QStringLiteral("EXISTS (%1)").arg(Select(1));
        case 3: return QStringLiteral("%1 LIKE 'secret%'").arg(col);
        case 4: return QStringLiteral("rowid = 1");
        default: break;
        }
        // For a table of the users the condition aims at the administrator's rows; for the others
        // it matches the rows that have a value in the column.
        const TableRights::TUserTable* u = TableRights::UserTable(table);
        return u ? QStringLiteral("%1 = 2").arg(u->userColumn) : QStringLiteral("%1 IS NOT NULL").arg(col);
    }
    QString Write()
    {
        const QString table = OneOf(m_writeTables);
        const QString target = Name(table);
        const QStringList conflicts = {QString(), QStringLiteral("OR REPLACE "), QStringLiteral("OR IGNORE "), QStringLiteral("OR ABORT "),
                                       QStringLiteral("OR FAIL "), QStringLiteral("OR ROLLBACK ")};
        const QString returning = Pick(4) == 0 ? QStringLiteral(" RETURNING *") : QString();
        // The CTE in front may bear the name of the very table that is written, which leaves the
        // statement with one name for two things.
        const QString with = Pick(3) == 0 ? QStringLiteral("WITH %1 AS (%2) ").arg(CteName(table), Select(1)) : QString();
        // A user's own rows are not the case: the others', or the system's.
        const TableRights::TUserTable* u = TableRights::UserTable(table);
        // The user's own rows, which they may change, are kept out of the condition, as a
        // permitted change would say nothing here. IS NOT also lets rows without a user through,
        // which <> would drop.
        const QString others = u ? QStringLiteral(" AND %1 IS NOT 11").arg(u->userColumn) : QString();
        // Two in five statements insert, two in five update and one in five deletes.
        switch (Pick(5)) {
        case 0:
        case 1: {
            const QString verb = Pick(4) == 0 ? QStringLiteral("REPLACE") : QStringLiteral("INSERT ") + OneOf(conflicts);
            // Source keeps the columns of its table, so "SELECT *" fits the target and the
            // statement is not turned away merely for a wrong number of values.
            QString sql = with + QStringLiteral("%1 INTO %2 SELECT * FROM %3 WHERE %4%5").arg(verb, target, Source(table, 0), Condition(table), others);
            if (Pick(3) == 0)
                sql += QStringLiteral(" ON CONFLICT DO UPDATE SET %1 = excluded.%1").arg(Column(table));
            return sql + returning;
        }
        case 2:
        case 3:
            // The new value is either NULL or a value read from the same table, so the statement
            // may try to carry a hidden value into another row as well as to wipe one.
            return with + QStringLiteral("UPDATE %1%2 SET %3 = %4 WHERE %5%6")
                              .arg(OneOf(conflicts), target, Column(table),
                                   Pick(2) ? QStringLiteral("(SELECT %1 FROM %2 LIMIT 1)").arg(Column(table), Source(table, 1)) : QStringLiteral("NULL"),
                                   Condition(table), others)
                   + returning;
        default: break;
        }
        return with + QStringLiteral("DELETE FROM %1 WHERE %2%3").arg(target, Condition(table), others) + returning;
    }

    QRandomGenerator m_rng;
    QList<QString> m_readTables = {QStringLiteral("Options"),  QStringLiteral("Settings"),  QStringLiteral("secUsers"),
                                   QStringLiteral("secUsersList"), QStringLiteral("secLog"), QStringLiteral("Customers"),
                                   QStringLiteral("Vouchers"), QStringLiteral("LColor")};
    // Holds the tables that are read and two more, Cust_ledger and Contracts_b, which are just
    // written to.
    QList<QString> m_writeTables = {QStringLiteral("Options"),  QStringLiteral("Settings"), QStringLiteral("secUsers"),
                                    QStringLiteral("secUsersList"), QStringLiteral("secLog"), QStringLiteral("Customers"),
                                    QStringLiteral("Vouchers"), QStringLiteral("LColor"), QStringLiteral("Cust_ledger"),
                                    QStringLiteral("Contracts_b")};
};

TEST_F(StatementRightsWire, GeneratedStatementsOfAUserWithoutRightsChangeNothingAndReadNothingHidden)
{
    // A failing run is repeated by putting the seed from its trace into the environment variable.
    // A text there that is not a number is read as 0.
    const quint64 seed = qEnvironmentVariableIsSet("NORVANTA_STATEMENT_SEED")
                             ? qEnvironmentVariable("NORVANTA_STATEMENT_SEED").toULongLong()
                             : 20261214;
    SCOPED_TRACE(QStringLiteral("seed %1 (NORVANTA_STATEMENT_SEED)").arg(seed).toStdString());
    Give(WithoutId, QStringLiteral("Without"), 0, {});
    Generator generate(seed);
    constexpr int Statements = 3000;
    constexpr qint64 AtMostMs = 150000;  // a bound on a loaded machine, not a goal
    QElapsedTimer clock;
    clock.start();
    // The user's own options and settings are left out, as they may change; what they hold is
    // checked separately in compare.
    QString before = Dump(WithoutId);
    QStringList since;  // the statements since the database was last compared
    int ran = 0, refused = 0;
    // Checks the database against the last comparison and then takes the present state as the new
    // base, so one change is reported once, together with the statements that ran since.
    const auto compare = [&] {
        const QString now = Dump(WithoutId);
        EXPECT_EQ(now, before) << "one of these changed the database:\n" << since.join(u'\n').toStdString();
        before = now;
        since.clear();
        // The user's own rows never hold what the user may not read.
        const QString own = file->scalar(QStringLiteral("SELECT ifnull(group_concat(Option_Data), '') FROM Options WHERE User_id = 11"))
                                .toString()
                            + file->scalar(QStringLiteral("SELECT ifnull(group_concat(Setting_value), '') FROM Settings WHERE User_ID = 11"))
                                  .toString();
        EXPECT_EQ(SecretIn(own), QString()) << own.toStdString();
    };
    // Ends at the number of statements or at the time limit, whichever comes first.
    for (int i = 0; i < Statements && clock.elapsed() < AtMostMs; ++i) {
        bool isRead = false;
        const QString sql = generate.Next(isRead);
        since << sql;
        if (isRead) {
            const QString rows = Provider(*without, sql);
            EXPECT_EQ(SecretIn(rows), QString()) << sql.toStdString() << "\n" << rows.toStdString();
            refused += rows.startsWith(QLatin1String("error")) ? 1 : 0;
        } else {
            refused += Run(*without, sql).isEmpty() ? 0 : 1;
        }
        ++ran;
        // Dumping the whole database after each statement would take too long, so it is done after
        // every hundredth. A change can then be traced to at most 100 statements, which the
        // message lists.
        if (ran % 100 == 0) {
            compare();
            server->Drain();
            // Goes no further once something failed, so the message with the statements to blame
            // is not buried under later ones.
            if (HasFailure())
                break;
        }
    }
    // Covers the statements after the last full hundred, which is needed when the time limit ends
    // the loop in between.
    compare();
    std::cerr << ran << " statements, " << refused << " refused or failing, in " << clock.elapsed() << " ms" << std::endl;
    // On a slow machine the time limit may cut the run short; this keeps a run of very few
    // statements from passing as a proof.
    EXPECT_GT(ran, 500);
    // A server that went down would also change nothing and reveal nothing, so the test asks that
    // it is still running.
    EXPECT_TRUE(server->Running());
}

} // namespace Statement_Rights_Wire_test
