// No answer of the server tells a user anything of the rows the user may not
// read. Two real NorvantaSvr processes hold the same office, one of them also
// the rows a clerk without rights may not read (the administrator's options
// and settings, the screen rights and the activity log, the accounts' hidden
// columns); every statement the clerk sends goes to both, and both must answer
// alike (the result, the error text, ErrorMessage), by Exec, as a batch step,
// over HTTPS, as a provider's read and as a provider's change; nothing hidden
// is ever in an answer, and the first database is left as it was. Then
// thousands of generated statements of every form that runs an expression on
// a row, seeded (NORVANTA_HIDDEN_SEED), the same way.
#include "ClerksServerTestSupport.h"
#include "ServerProcess.h"

#include "Server_Classes.h"
#include "SqliteConnection.h"
#include "Table_Rights.h"
#include "WireText.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>

namespace Hidden_Rows_Wire_test {

const QString Password = QStringLiteral("Hidden-Rows-1");
constexpr int ClerkId = 11;

QString LP(const QString& t) { return WireText::encodeLP(t); }
QString U(const QString& t) { return WireText::encodeUrlLP(t); }

// The rows both databases hold, in the same order (so with the same rowids):
// the system's (user 0) and the clerk's own, some of them texts that make a
// JSON function fail, as the hidden ones do. The last of them stand past the
// hidden rows (rowid 1000 on), so that a statement that fails on them meets
// the hidden rows first, were it let to.
const char* const VisibleRows =
    "INSERT INTO Options (User_id, Option_name, Option_Data) VALUES (0, 'sys-a', '$.sys'), (0, 'sys-b', '{\"k\":\"sys\"}'), "
    "(11, 'own-a', '$.own'), (11, 'own-b', '{\"k\":1}'), (11, 'own-c', '12'); "
    "INSERT INTO Options (rowid, User_id, Option_Data, Option_name) VALUES (1000, 11, 'own-data', 'own-z'), "
    "(1001, 0, 'system-data', 'sys-z'); "
    "INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) VALUES "
    "(9001, 'S', '$.sys', 0, 0), (9002, 'S', '{\"k\":2}', 0, 0), (9001, 'S', '$.own', 0, 11), (9003, 'S', '7', 0, 11); "
    "INSERT INTO Settings (rowid, Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) VALUES "
    "(1000, 9004, 'S', 'own-pref', 0, 11), (1001, 9006, 'S', 'system-pref', 0, 0); "
    "INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (30200, 0, 'Keeper', 0)";
// What a clerk without rights may not read: only in the first database.
const char* const HiddenRows =
    "INSERT INTO Options (rowid, User_id, Option_name, Option_Data) VALUES (100, 2, 'hid-a', 'admin-only-data'), "
    "(101, 2, 'hid-b', '$.secret'), (102, 2, 'hid-c', '{\"k\":\"secret-json\"}'), (103, 2, 'hid-d', '99'), "
    "(104, 2, 'own-a', 'secret-a'); "
    "INSERT INTO Settings (rowid, Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) VALUES "
    "(100, 9001, 'S', 'admin-pref', 0, 2), (101, 9002, 'S', '$.secret', 0, 2), (102, 9005, 'S', 'secret-five', 0, 2); "
    "UPDATE secUsers SET Phone = 'secret-phone', Features = 7 WHERE User_id = 30200; "
    "INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES (30200, 1, 'secret-list', 15); "
    "INSERT INTO secLog (Log_date, Log_time, User_id, OP_Remarks) VALUES (20200101, 1, 30200, 'secret-log')";
const QStringList Secrets = {QStringLiteral("secret"), QStringLiteral("admin-only"), QStringLiteral("admin-pref")};

QString SecretIn(const QString& text)
{
    for (const QString& s : Secrets)
        if (text.contains(s, Qt::CaseInsensitive))
            return s;
    return QString();
}

// One office: a server, its clerk over TCP and over HTTPS, its file read beside it.
struct Office {
    ClerksServerTestSupport::ClerksServer clerks;
    std::unique_ptr<RpcChannel> clerk, clerkHttp;
    std::unique_ptr<SqliteConnection> file;

    void Start(bool hidden)
    {
        clerks.Start(Password, {{ClerkId, "Clerk"}});
        if (::testing::Test::HasFatalFailure())
            return;
        // A clerk without a single right: a row per screen, every right off.
        QStringList screens;
        for (const QString& key : TableRights::Screens())
            screens << key << QStringLiteral("FALSE") << QStringLiteral("FALSE") << QStringLiteral("FALSE")
                    << QStringLiteral("FALSE");
        ASSERT_TRUE(TUserSecurityClient(*clerks.admin)
                        .UpdateAccountInfo(ClerkId, U(ClerksServerTestSupport::AccountIdentity(ClerkId, QStringLiteral("Clerk"), 0)),
                                           U(screens.join(u'|'))));
        TMethodAdminClient admin(*clerks.admin);
        ASSERT_TRUE(admin.Exec(U(QString::fromLatin1(VisibleRows)))) << admin.ErrorMessage().toStdString();
        if (hidden) {
            ASSERT_TRUE(admin.Exec(U(QString::fromLatin1(HiddenRows)))) << admin.ErrorMessage().toStdString();
        }
        clerk = clerks.Connect(QStringLiteral("Clerk"), Password);
        clerkHttp = clerks.Connect(QStringLiteral("Clerk"), Password, true);
        ASSERT_TRUE(clerk && clerkHttp);
        file = std::make_unique<SqliteConnection>();
        file->open(clerks.home->filePath(QStringLiteral("Data/NorvantaDB.db")), SqliteConnection::OpenMode::ReadOnly,
                   SqliteConnection::Journal::Keep);
    }
    void Stop()
    {
        file.reset();
        clerk.reset();
        clerkHttp.reset();
        clerks.Stop(6000);
    }
    // Every row of every table but the activity log and the clerk's own rows
    // of the user tables, as the file holds them.
    QString Dump() const
    {
        QString out;
        const SqlResult tables = file->query(QStringLiteral(
            "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite%' AND name <> 'secLog' ORDER BY name"));
        for (const QVariantList& t : tables.rows) {
            const TableRights::TUserTable* u = TableRights::UserTable(t[0].toString());
            const SqlResult rows = file->query(QStringLiteral("SELECT * FROM \"%1\" %2 ORDER BY rowid")
                                                   .arg(t[0].toString(), u ? QStringLiteral("WHERE \"%1\" IS NOT %2")
                                                                                 .arg(u->userColumn)
                                                                                 .arg(ClerkId)
                                                                           : QString()));
            out += t[0].toString() + u'\n';
            for (const QVariantList& r : rows.rows) {
                for (const QVariant& v : r)
                    out += (v.isNull() ? QStringLiteral("NULL") : v.toString()) + u'|';
                out += u'\n';
            }
        }
        return out;
    }
    // The refusals the activity log holds for the clerk (a row may stand for several).
    int Refusals() const
    {
        QStringList remarks;
        for (const QVariantList& r : file->query(QStringLiteral("SELECT ifnull(OP_Remarks, '') FROM secLog WHERE User_id = ?"), {ClerkId}).rows)
            remarks << r[0].toString();
        return ClerksServerTestSupport::RefusalsIn(remarks);
    }
};

// What a clerk sends, and how.
enum class Path { Exec, Step, Https, DeleteRecord, Read, Lookup, Apply };

const char* PathName(Path p)
{
    switch (p) {
    case Path::Exec: return "Exec";
    case Path::Step: return "a batch step";
    case Path::Https: return "Exec over HTTPS";
    case Path::DeleteRecord: return "DeleteRecord";
    case Path::Read: return "a provider's rows";
    case Path::Lookup: return "a lookup";
    case Path::Apply: break;
    }
    return "a provider's change";
}

// What the server answers the clerk, as text: every part of the answer.
QString Answer(Office& o, Path path, const QString& text)
{
    RpcChannel& c = path == Path::Https ? *o.clerkHttp : *o.clerk;
    TMethodAdminClient m(c);
    try {
        switch (path) {
        case Path::Exec:
        case Path::Https:
            return m.Exec(U(text)) ? QStringLiteral("True") : QStringLiteral("False: ") + m.ErrorMessage();
        case Path::Step: {
            const QJsonObject step{{QStringLiteral("call"), QStringLiteral("TMethodAdmin.Exec")},
                                   {QStringLiteral("args"), QJsonArray{U(text)}}};
            const QJsonObject r = c.call(QStringLiteral("AppServer.RunAtomic"), QJsonArray{QJsonValue(QJsonArray{step})})
                                      .resultValue()
                                      .toObject();
            return QString::fromUtf8(QJsonDocument(r).toJson(QJsonDocument::Compact)) + u' ' + m.ErrorMessage();
        }
        case Path::DeleteRecord: {
            // "table|criteria"
            const RpcReply r = c.call(QStringLiteral("TMethodAdmin.DeleteRecord"),
                                      {LP(text.section(u'|', 0, 0)), U(text.section(u'|', 1))});
            return r.result.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        }
        case Path::Read: {
            if (!m.SetProviderSQLEncr(LP(QStringLiteral("Hidden")), U(text), QString()))
                return QStringLiteral("refused: ") + m.ErrorMessage();
            const QJsonObject rows = c.call(QStringLiteral("AppServer.GetRecords"), {QStringLiteral("Hidden")}).resultValue().toObject();
            return QString::fromUtf8(QJsonDocument(rows.value(QLatin1String("rows")).toArray()).toJson(QJsonDocument::Compact));
        }
        case Path::Lookup:
            // "table|field|criteria"
            return m.DLookup(LP(text.section(u'|', 0, 0)), LP(text.section(u'|', 1, 1)), U(text.section(u'|', 2)));
        case Path::Apply: {
            // "provider SQL|delta JSON"
            if (!m.SetProviderSQLEncr(LP(QStringLiteral("HiddenApply")), U(text.section(u'|', 0, 0)), QString()))
                return QStringLiteral("refused: ") + m.ErrorMessage();
            const QJsonObject delta = QJsonDocument::fromJson(text.section(u'|', 1).toUtf8()).object();
            const QJsonObject r = c.call(QStringLiteral("AppServer.ApplyUpdates"), {QStringLiteral("HiddenApply"), delta, 0})
                                      .resultValue()
                                      .toObject();
            return QString::fromUtf8(QJsonDocument(r).toJson(QJsonDocument::Compact));
        }
        }
    } catch (const Exception& e) {
        return QStringLiteral("error: ") + e.message();
    }
    return QString();
}

class HiddenRowsWire : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        withRows.Start(true);
        if (::testing::Test::HasFatalFailure())
            return;
        withoutRows.Start(false);
    }
    static void TearDownTestSuite()
    {
        withRows.Stop();
        withoutRows.Stop();
    }
    // The rowid of a row the clerk may not read, in the office that holds it
    // (in the other the same rowid is free).
    static qint64 HiddenRowid()
    {
        return withRows.file->scalar(QStringLiteral("SELECT rowid FROM Options WHERE Option_name = 'hid-a'")).toLongLong();
    }
    static inline Office withRows, withoutRows;
};

// What users without rights sent: a failing function over a hidden row
// (its error text carried the administrator's option), in WHERE, SET,
// RETURNING, ORDER BY, an upsert's update, an UPDATE … FROM; a failing
// function only for one value (a one-bit answer); a rowid that falls on a
// hidden row; the same by DeleteRecord, in a batch, over HTTPS; a provider's
// read and the search of a provider's change for its record.
TEST_F(HiddenRowsWire, NoAnswerTellsAnythingOfTheRowsTheUserMayNotRead)
{
    const QString hiddenRowid = QString::number(HiddenRowid());
    const QList<Path> writes = {Path::Exec, Path::Step, Path::Https};
    const struct {
        const char* text;
        QList<Path> paths;
        // Reaches the others' rows without failing on one it may read first:
        // the activity log says so.
        bool attempt;
    } cases[] = {
        {"UPDATE Options SET Option_Data = Option_Data WHERE User_id = 2 AND json_extract('{}', Option_Data) IS NULL", writes, false},
        {"DELETE FROM Options WHERE User_id = 2 AND json_extract('{}', Option_Data) IS NULL", writes, false},
        {"UPDATE Settings SET Setting_value = json_extract('{}', Setting_value) WHERE Setting_id = 9001", writes, false},
        {"UPDATE Options SET Option_Data = Option_Data WHERE User_id <> 11 RETURNING json_extract('{}', Option_Data)", writes, false},
        {"UPDATE Options SET Option_Data = 'x' WHERE CASE WHEN Option_Data LIKE 'admin%' THEN abs(-9223372036854775808) END",
         writes, true},
        {"UPDATE Options SET Option_Data = Option_Data ORDER BY json_extract('{}', Option_Data) LIMIT 1", writes, false},
        {"DELETE FROM Settings WHERE CASE WHEN Setting_value = 'admin-pref' THEN json('x') END RETURNING *", writes, true},
        {"UPDATE Options AS o SET Option_Data = json_extract('{}', o.Option_Data) WHERE o.User_id <> 11", writes, false},
        {"WITH q AS (SELECT 1) UPDATE main.Options SET Option_Data = Option_Data WHERE json_extract('{}', Option_Data) IS NULL",
         writes, false},
        {"UPDATE Options SET Option_Data = 'x' WHERE User_id = 2", writes, true},
        {"DELETE FROM Settings WHERE User_ID = 2 RETURNING Setting_value", writes, true},
        {"UPDATE Settings SET Setting_value = 'x' FROM (SELECT 1) AS t WHERE json_extract('{}', Settings.Setting_value) IS NULL",
         writes, false},
        {"INSERT INTO Options (rowid, User_id, Option_name) VALUES (%1, 11, 'probe') ON CONFLICT DO UPDATE SET Option_Data = "
         "json_extract('{}', Option_Data)",
         writes, false},
        {"UPDATE Options SET rowid = %1 WHERE User_id = 11 AND Option_name = 'own-a'", writes, false},
        {"INSERT INTO Options (User_id, Option_name) VALUES (11, 'probe') RETURNING rowid", writes, false},
        {"INSERT INTO Options (User_id, Option_name) VALUES (11, 'own-a') ON CONFLICT DO UPDATE SET Option_Data = "
         "json_extract('{}', Option_Data) RETURNING Option_Data",
         writes, false},
        {"Options|User_id = 2 AND json_extract('{}', Option_Data) IS NULL", {Path::DeleteRecord}, false},
        {"Options|User_id = 2", {Path::DeleteRecord}, true},
        {"SELECT * FROM Options WHERE json_extract('{}', Option_Data) IS NULL ORDER BY json_extract('{}', Option_Data)",
         {Path::Read}, false},
        {"SELECT Setting_id, (SELECT json_extract('{}', Setting_value) FROM Settings WHERE Setting_id = 9001) FROM Settings",
         {Path::Read}, false},
        {"Settings|Setting_value|Setting_id = 9001 AND json_extract('{}', Setting_value) IS NULL", {Path::Lookup}, false},
        // Whether a guessed value is the hidden row's: a change with nothing to
        // write still looks for its record.
        {"Select * From Settings|{\"changes\":[{\"op\":\"update\",\"old\":{\"Setting_id\":9001,\"Dept_ID\":0,\"User_ID\":2,"
         "\"Setting_value\":\"admin-pref\"},\"new\":{}}]}",
         {Path::Apply}, false},
        {"Select * From Options|{\"changes\":[{\"op\":\"delete\",\"old\":{\"User_id\":2,\"Option_name\":\"hid-a\"}}]}",
         {Path::Apply}, true},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text).replace(QStringLiteral("%1"), hiddenRowid);
        for (const Path path : c.paths) {
            SCOPED_TRACE(QStringLiteral("%1: %2").arg(QLatin1String(PathName(path)), text).toStdString());
            const QString before = withRows.Dump();
            const int logged = withRows.Refusals();
            withRows.clerks.server->Drain();
            withoutRows.clerks.server->Drain();
            const QString got = Answer(withRows, path, text);
            EXPECT_EQ(SecretIn(got), QString()) << got.toStdString();
            EXPECT_EQ(got, Answer(withoutRows, path, text)) << "the answer depends on the rows the clerk may not read";
            EXPECT_EQ(withRows.Dump(), before);
            if (c.attempt) {
                EXPECT_GT(withRows.Refusals(), logged) << "the attempt is in the activity log";
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Generated statements: every form that runs an expression of the client on a
// row (WHERE, SET, ON CONFLICT, RETURNING, ORDER BY, CASE) with expressions
// that fail for some values (JSON, integer overflow, a type a strict column
// refuses, division), over the users' own tables and the security tables.

class Generator {
public:
    explicit Generator(quint64 seed) : m_rng(seed) {}

    // The next statement and how it is sent.
    QString Next(Path& path)
    {
        switch (Pick(6)) {
        case 0: path = Path::Read; return Read();
        case 1: path = Path::Lookup; return Lookup();
        case 2: path = Pick(4) == 0 ? Path::Step : Path::Exec; return Upsert();
        default: break;
        }
        path = Pick(5) == 0 ? Path::Step : Path::Exec;
        return Pick(3) == 0 ? Delete() : Update();
    }

private:
    struct Table {
        const char* name;
        const char* user;     // the user column, or nullptr
        QStringList columns;  // every column the generator reads
        const char* text;     // a text column an update sets
        const char* keys;     // an insert of the clerk's own: columns and values
    };
    int Pick(int n) { return int(m_rng.bounded(quint32(n))); }
    template <typename T> const T& OneOf(const QList<T>& list) { return list.at(Pick(int(list.size()))); }
    const Table& AnyTable() { return Tables().at(Pick(int(Tables().size()))); }
    static const QList<Table>& Tables()
    {
        static const QList<Table> tables = {
            {"Options", "User_id", {"User_id", "Option_name", "Option_Data"}, "Option_Data", "User_id, Option_name|11, 'gen-%1'"},
            {"Settings", "User_ID", {"Setting_id", "Setting_value", "Setting_name", "User_ID", "Dept_ID"}, "Setting_value",
             "Setting_id, Dept_ID, User_ID|%1, 0, 11"},
            {"secUsers", nullptr, {"User_id", "User_name", "Phone", "Features", "Parent_id"}, "User_name",
             "User_id, Parent_id, User_name|%1, 1, 'g%1'"},
            {"secUsersList", nullptr, {"User_id", "Sec_ID", "Sec_name"}, "Sec_name", "User_id, Sec_ID, Sec_name|11, %1, 'x'"},
            {"secLog", nullptr, {"User_id", "Log_date", "OP_Remarks"}, "OP_Remarks", "Log_date, Log_time, User_id|20240101, %1, 11"},
        };
        return tables;
    }
    // An expression over a column that fails for some values, or gives one.
    QString Expression(const QString& column)
    {
        switch (Pick(10)) {
        case 0: return QStringLiteral("json_extract('{}', %1)").arg(column);
        case 1: return QStringLiteral("json(%1)").arg(column);
        case 2: return QStringLiteral("json_extract(%1, '$.k')").arg(column);
        case 3: return QStringLiteral("CASE WHEN %1 LIKE '%2%' THEN abs(-9223372036854775808) ELSE 1 END").arg(column, OneOf(m_prefixes));
        case 4: return QStringLiteral("CASE WHEN length(%1) > %2 THEN json('x') END").arg(column).arg(Pick(12));
        case 5: return QStringLiteral("1 / (length(%1) - %2)").arg(column).arg(Pick(10));
        case 6: return QStringLiteral("CAST(%1 AS INTEGER) * 9223372036854775807").arg(column);
        case 7: return QStringLiteral("substr(%1, 1, %2)").arg(column).arg(Pick(4));
        case 8: return QStringLiteral("%1 = '%2'").arg(column, OneOf(m_values));
        default: break;
        }
        return column;
    }
    QString Column(const Table& t) { return OneOf(t.columns); }
    QString Condition(const Table& t)
    {
        QString c = Expression(Column(t));
        if (t.user && Pick(2) == 0)
            c = QStringLiteral("%1 = %2 AND (%3)").arg(QLatin1String(t.user)).arg(OneOf(QList<int>{0, 2, 11})).arg(c);
        return Pick(3) == 0 ? QStringLiteral("NOT (%1)").arg(c) : c;
    }
    QString Tail(const Table& t)
    {
        QString out;
        if (Pick(4) == 0)
            out += QStringLiteral(" ORDER BY %1 LIMIT %2").arg(Expression(Column(t))).arg(1 + Pick(3));
        if (Pick(3) == 0)
            out += QStringLiteral(" RETURNING %1").arg(Expression(Column(t)));
        return out;
    }
    QString Update()
    {
        const Table& t = AnyTable();
        const QString set = Pick(2) == 0 ? Expression(Column(t)) : QString::fromLatin1(t.text);
        const QString target = Pick(4) == 0 ? QStringLiteral("%1 AS x").arg(QLatin1String(t.name)) : QString::fromLatin1(t.name);
        return QStringLiteral("UPDATE %1%2 SET %3 = %4 WHERE %5")
                   .arg(OneOf(m_conflicts), target, QLatin1String(t.text), set, Condition(t))
               + Tail(t);
    }
    QString Delete()
    {
        const Table& t = AnyTable();
        return QStringLiteral("DELETE FROM %1 WHERE %2").arg(QLatin1String(t.name), Condition(t)) + Tail(t);
    }
    QString Upsert()
    {
        const Table& t = AnyTable();
        const QString keys = QString::fromLatin1(t.keys);
        const QString values = keys.section(u'|', 1).arg(OneOf(QList<int>{9001, 9003, 1, 2, 30200, 31000 + Pick(50)}));
        QString sql = QStringLiteral("INSERT %1INTO %2 (%3) VALUES (%4)").arg(OneOf(m_conflicts), QLatin1String(t.name),
                                                                            keys.section(u'|', 0, 0), values);
        if (Pick(2) == 0)
            sql = QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %1 WHERE %4 LIMIT 1")
                      .arg(QLatin1String(t.name), keys.section(u'|', 0, 0), values, Condition(t));
        if (Pick(2) == 0)
            sql += QStringLiteral(" ON CONFLICT DO UPDATE SET %1 = %2 WHERE %3")
                       .arg(QLatin1String(t.text), Expression(Column(t)), Expression(Column(t)));
        if (Pick(3) == 0)
            sql += QStringLiteral(" RETURNING %1").arg(Expression(Column(t)));
        return sql;
    }
    QString Read()
    {
        const Table& t = AnyTable();
        switch (Pick(4)) {
        case 0:
            return QStringLiteral("SELECT %1 FROM %2 WHERE %3 ORDER BY %4").arg(Expression(Column(t)), QLatin1String(t.name),
                                                                              Condition(t), Expression(Column(t)));
        case 1:
            return QStringLiteral("SELECT count(*), max(%1) FROM %2 WHERE %3").arg(Expression(Column(t)), QLatin1String(t.name), Condition(t));
        case 2:
            return QStringLiteral("WITH q AS (SELECT * FROM %1) SELECT %2 FROM q WHERE %3")
                .arg(QLatin1String(t.name), Expression(Column(t)), Condition(t));
        default: break;
        }
        return QStringLiteral("SELECT (SELECT group_concat(%1) FROM %2 WHERE %3) AS v").arg(Expression(Column(t)), QLatin1String(t.name),
                                                                                          Condition(t));
    }
    QString Lookup()
    {
        const Table& t = AnyTable();
        return QStringLiteral("%1|%2|%3").arg(QLatin1String(t.name), Expression(Column(t)), Condition(t));
    }

    QRandomGenerator m_rng;
    const QList<QString> m_conflicts = {QString(), QString(), QStringLiteral("OR REPLACE "), QStringLiteral("OR IGNORE "),
                                        QStringLiteral("OR FAIL ")};
    const QList<QString> m_prefixes = {QStringLiteral("admin"), QStringLiteral("own"), QStringLiteral("$"), QStringLiteral("s"),
                                       QStringLiteral("9"), QStringLiteral("secret")};
    const QList<QString> m_values = {QStringLiteral("admin-pref"), QStringLiteral("own-data"), QStringLiteral("99"),
                                     QStringLiteral("secret-list"), QStringLiteral("Keeper")};
};

TEST_F(HiddenRowsWire, GeneratedStatementsAnswerAsIfTheHiddenRowsWereNotThere)
{
    const quint64 seed = qEnvironmentVariableIsSet("NORVANTA_HIDDEN_SEED") ? qEnvironmentVariable("NORVANTA_HIDDEN_SEED").toULongLong()
                                                                            : 20261215;
    SCOPED_TRACE(QStringLiteral("seed %1 (NORVANTA_HIDDEN_SEED)").arg(seed).toStdString());
    Generator generate(seed);
    constexpr int Statements = 2500;
    QElapsedTimer clock;
    clock.start();
    const QString before = withRows.Dump();
    int ran = 0, failing = 0, differing = 0;
    for (int i = 0; i < Statements; ++i) {
        Path path = Path::Exec;
        const QString text = generate.Next(path);
        const QString got = Answer(withRows, path, text);
        const QString other = Answer(withoutRows, path, text);
        EXPECT_EQ(SecretIn(got), QString()) << text.toStdString() << "\n" << got.toStdString();
        if (got != other && ++differing <= 5)
            ADD_FAILURE() << "answered otherwise without the hidden rows: " << text.toStdString() << "\nwith them:    "
                          << got.toStdString() << "\nwithout them: " << other.toStdString();
        failing += got.startsWith(QLatin1String("False")) || got.startsWith(QLatin1String("error"))
                           || got.startsWith(QLatin1String("refused"))
                       ? 1
                       : 0;
        ++ran;
        if (ran % 250 == 0) {
            withRows.clerks.server->Drain();
            withoutRows.clerks.server->Drain();
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(withRows.Dump(), before) << "a statement changed what the clerk may not change";
    std::cerr << ran << " statements, " << failing << " refused or failing, in " << clock.elapsed() << " ms" << std::endl;
    EXPECT_TRUE(withRows.clerks.server->Running());
    EXPECT_TRUE(withoutRows.clerks.server->Running());
}

} // namespace Hidden_Rows_Wire_test
