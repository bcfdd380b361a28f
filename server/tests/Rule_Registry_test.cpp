// The server's temporary triggers, table by table, as a new database's writer
// carries them (and the cash figures' own, made with the figures): the listing is kept beside this test, so that a trigger
// added, dropped or installed in another order shows in review, and the
// database holds exactly the triggers the registry lists, created in its
// order. The typed argument lists write a call and read it back by name.

#include "InProcessServer.h"

#include "Cash_Figures.h"
#include "Rule_Registry.h"
#include "SqliteConnection.h"
#include "T11_AdoDB.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace Rule_Registry_test {

using ServerTestSupport::InProcessServer;

class RuleRegistryTest : public ServerTestSupport::HomeTest {};

const QString ListingFile = QStringLiteral(NORVANTA_SOURCE_DIR "/server/tests/Rule_Registry_listing.txt");

TEST_F(RuleRegistryTest, TheWritersTriggersAreTheListingKeptBesideThisTest)
{
    InProcessServer server;
    QString listing;
    server.container.RunOnDatabaseThread([&] {
        ASSERT_NE(server.dm.Conn.Rules(), nullptr);
        listing = server.dm.Conn.Rules()->Listing();
    });
    // The cash figures' own, installed with their temporary tables when the figures are made.
    listing += QStringLiteral("\n-- with the cash figures\n") + CashFigures::Rules().Listing();
    QFile kept(ListingFile);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << qPrintable(ListingFile);
    const QString expected = QString::fromUtf8(kept.readAll());
    if (listing != expected) {
        // The listing as it is now, to compare with (and to keep when the change is meant).
        QFile now(QDir::current().filePath(QStringLiteral("Rule_Registry_listing.now.txt")));
        if (now.open(QIODevice::WriteOnly | QIODevice::Truncate))
            now.write(listing.toUtf8());
        ADD_FAILURE() << "the triggers changed; the listing now is in " << qPrintable(now.fileName());
    }
}

TEST_F(RuleRegistryTest, TheDatabaseHoldsExactlyTheRegistrysTriggersInItsOrder)
{
    InProcessServer server;
    QStringList listed, held;
    server.container.RunOnDatabaseThread([&] {
        for (const RuleRegistry::TTrigger& t : server.dm.Conn.Rules()->Triggers())
            listed << t.Table + u'/' + t.Name;
        // The cash figures make theirs with their own temporary tables, when first asked.
        for (const QVariantList& r : server.dm.Conn.Db()
                                         .query(QStringLiteral("SELECT tbl_name, name FROM temp.sqlite_schema WHERE type = 'trigger' "
                                                               "AND name NOT LIKE 'nv!_cash!_%' ESCAPE '!' ORDER BY rowid"))
                                         .rows)
            held << r[0].toString() + u'/' + r[1].toString();
    });
    EXPECT_FALSE(listed.isEmpty());
    EXPECT_EQ(held, listed);
}

TEST_F(RuleRegistryTest, TheCreatedSqlNamesTimingEventConditionAndBody)
{
    const struct {
        RuleRegistry::TTrigger trigger;
        const char* sql;
    } cases[] = {
        {{QStringLiteral("nv_a"), QStringLiteral("Vouchers"), RuleRegistry::TTiming::Before, QStringLiteral("INSERT"), QString(),
          QStringLiteral("SELECT 1;"), QString(), QString()},
         "CREATE TEMP TRIGGER IF NOT EXISTS \"nv_a\" BEFORE INSERT ON main.\"Vouchers\" BEGIN SELECT 1; END"},
        {{QStringLiteral("nv_b"), QStringLiteral("Odd \"name\""), RuleRegistry::TTiming::After, QStringLiteral("UPDATE OF A, B"),
          QStringLiteral("NEW.A > 0"), QStringLiteral("SELECT 2;"), QString(), QString()},
         "CREATE TEMP TRIGGER IF NOT EXISTS \"nv_b\" AFTER UPDATE OF A, B ON main.\"Odd \"\"name\"\"\" WHEN NEW.A > 0 "
         "BEGIN SELECT 2; END"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RuleRegistry::CreateSql(c.trigger), QString::fromUtf8(c.sql));
}

// A function that answers the value of the argument its first argument names.
void Named(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const auto* list = static_cast<const RuleRegistry::TArgList*>(sqlite3_user_data(ctx));
    const RuleRegistry::TArgs args(*list, argv, 1);
    const QString name = RuleRegistry::ValueOf(argv[0]).toString();
    sqlite3_result_value(ctx, args[name]);
}

// A function that answers a row's presence, liveness and one column, as "1 1 x".
void RowValue(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const auto* row = static_cast<const RuleRegistry::TRowArgs*>(sqlite3_user_data(ctx));
    const QString column = RuleRegistry::ValueOf(argv[0]).toString();
    const RuleRegistry::TRowArgs::TRow r = row->Read(argv, 1);
    const QByteArray text = QStringLiteral("%1 %2 %3")
                                .arg(int(r.Present))
                                .arg(int(r.Live))
                                .arg(r.Value(column).isNull() ? QStringLiteral("null") : r.Value(column).toString())
                                .toUtf8();
    sqlite3_result_text(ctx, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

TEST_F(RuleRegistryTest, AnArgumentListWritesTheCallAndReadsEachArgumentBackByName)
{
    SqliteConnection db;
    db.open(homePath(QStringLiteral("args.db")), SqliteConnection::OpenMode::ReadWriteCreate);
    const RuleRegistry::TArgList list{QStringLiteral("Rate"), QStringLiteral("Freq"), QStringLiteral("legs")};
    ASSERT_EQ(sqlite3_create_function_v2(db.handle(), "nv_named", 1 + list.Count(), SQLITE_UTF8,
                                         const_cast<RuleRegistry::TArgList*>(&list), &Named, nullptr, nullptr, nullptr),
              SQLITE_OK);
    const QString values = list.Values([](const QString& name) { return QStringLiteral("'%1 value'").arg(name); });
    for (const QString& name : list.Names())
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT nv_named('%1', %2)").arg(name, values)).toString(), name + QStringLiteral(" value"));
    EXPECT_EQ(list.Call(QStringLiteral("f"), [](const QString& name) { return name.toLower(); }),
              QStringLiteral("f(rate, freq, legs)"));

    db.execute(QStringLiteral("CREATE TABLE T (A, B, Deleted)"));
    const RuleRegistry::TRowArgs row({QStringLiteral("A"), QStringLiteral("NULL"), QStringLiteral("B")}, true);
    ASSERT_EQ(sqlite3_create_function_v2(db.handle(), "nv_row", 1 + row.Count(), SQLITE_UTF8,
                                         const_cast<RuleRegistry::TRowArgs*>(&row), &RowValue, nullptr, nullptr, nullptr),
              SQLITE_OK);
    db.execute(QStringLiteral("INSERT INTO T VALUES ('a', 'b', 0), ('c', 'd', 1)"));
    const struct {
        const char* column;
        const char* of;  // NEW/OLD (a row of T), or empty (no row)
        const char* where;
        const char* answer;
    } cases[] = {
        {"A", "T", "A = 'a'", "1 1 a"},    {"B", "T", "A = 'a'", "1 1 b"},  {"NULL", "T", "A = 'a'", "1 1 null"},
        {"A", "T", "A = 'c'", "1 0 c"},    {"A", "", "A = 'a'", "0 0 null"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(db.scalar(QStringLiteral("SELECT nv_row('%1', %2) FROM T WHERE %3")
                                .arg(QLatin1String(c.column), row.Sql(QLatin1String(c.of)), QLatin1String(c.where)))
                      .toString(),
                  QLatin1String(c.answer))
            << c.column << " " << c.where;
}

} // namespace Rule_Registry_test
