// The provider list and its items on their own: parameter places, the table a
// provider's SQL resolves against, names, and what goes to the log.

#include "ServerTestSupport.h"

#include "SqliteConnection.h"
#include "SqliteStatement.h"
#include "SqliteTransaction.h"
#include "T11_AdoDB_Providers.h"

#include <QFile>

#include <algorithm>
#include <functional>
#include <iterator>

#include <sqlite3.h>

using ServerTestSupport::DatabaseTest;

namespace T11_AdoDB_Providers_test {

QString logText()
{
    QFile f(LogFileName);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace T11_AdoDB_Providers_test

TEST(ProviderSqlTest, PutParamsFillsPlacesKeepingLiteralsAndLongerPlaces)
{
    struct Case {
        const char* sql;
        const char* params;
        const char* expected;
    } const cases[] = {
        {"SELECT * FROM T WHERE A=:P1 AND B=':P2'", "5;ABC", "SELECT * FROM T WHERE A=5 AND B='ABC'"},
        // Outside literals the text is upper-cased; a literal keeps its letters.
        {"select Name_a from t where n='Ali bin Zaid' and a=:p1", "7",
         "SELECT NAME_A FROM T WHERE N='Ali bin Zaid' AND A=7"},
        {"select * from t where n = 'عَلِيّ' and x = :P1", "1", "SELECT * FROM T WHERE N = 'عَلِيّ' AND X = 1"},
        // :P1 is not the start of :P10.
        {"SELECT * FROM T WHERE J=:P10 AND A=:P1", "1;2;3;4;5;6;7;8;9;10", "SELECT * FROM T WHERE J=10 AND A=1"},
        // Fewer values leave the other places; empty values count.
        {"SELECT * FROM T WHERE A=:P1 AND B=:P2 AND C=:P3", "1;2", "SELECT * FROM T WHERE A=1 AND B=2 AND C=:P3"},
        {"SELECT * FROM T WHERE A=:P1 AND B=':P2' AND C=:P3", "5;;9", "SELECT * FROM T WHERE A=5 AND B='' AND C=9"},
        {"Select * From T", "", "SELECT * FROM T"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProviderSql::PutParams(QString::fromUtf8(c.sql), QString::fromUtf8(c.params)), QString::fromUtf8(c.expected))
            << c.sql;
}

TEST(ProviderSqlTest, OnlyADigitAfterColonPMakesAPlace)
{
    EXPECT_TRUE(ProviderSql::HasParamPlaces(QStringLiteral("a = :P1")));
    EXPECT_TRUE(ProviderSql::HasParamPlaces(QStringLiteral("a = :p12")));
    EXPECT_FALSE(ProviderSql::HasParamPlaces(QStringLiteral("Remarks = 'Note:Paid'")));
    EXPECT_FALSE(ProviderSql::HasParamPlaces(QStringLiteral("Parent_id = :Parent_ID")));
    EXPECT_FALSE(ProviderSql::HasParamPlaces(QStringLiteral("Select * From Customers")));
}

TEST(ProviderSqlTest, FirstTableIsTheFirstTableAfterTheTopLevelFrom)
{
    struct Case {
        const char* sql;
        const char* table;
    } const cases[] = {
        {"Select * From Customers", "Customers"},
        {"select a.x from [secLog] a inner join secUsers on (1=1)", "secLog"},
        {"SELECT \"Name_a\" FROM \"LColor\" WHERE 1", "LColor"},
        {"select * from main.Branches", "Branches"},
        {"select (select max(Item_id) from LColor) as m, Name_a from Customers", "Customers"},
        {"select 'from LColor' as a, Name_e from Branches where Name_a = 'x from y'", "Branches"},
        {"-- from LColor\nselect * /* from LMaker */ from LFuelType", "LFuelType"},
        {"WITH c AS (SELECT * FROM LColor) SELECT * FROM c", "c"},
        {"SELECT x FROM (SELECT Item_id AS x FROM LColor)", ""},
        {"select * from pragma_table_info('Customers')", ""},
        {"values (1, 2)", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProviderSql::FirstTable(QString::fromUtf8(c.sql)), QString::fromUtf8(c.table)) << c.sql;
}

class ProviderListTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        connection.Name = QStringLiteral("Conn");
        connection.Db = [this] { return &Conn.Db(); };
        connection.Policy = SchemaCatalogue::instance().clientSqlPolicy();
        Conn.Db().execute(QStringLiteral("INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES (1, 'أحمر', 'Red'), "
                                         "(2, 'أزرق', 'Blue'), (3, 'أخضر', 'Green')"));
    }
    Tx11ProviderItem& add(const QString& name, const QString& sql, const QString& defaults = QString())
    {
        Tx11ProviderItem& item = list.Providers.Add();
        item.SetName(name);
        item.SetCommandText(sql);
        item.DefaultValues = defaults;
        item.Connection = &connection;
        list.RegisterProvider(item);
        return item;
    }
    static int rowCount(const QByteArray& packet) { return DataPacket::fromJson(packet).rowCount(); }

    TProviderConnection connection;
    QStringList registered;
    Tx11ProviderList list{[this](Tx11ProviderItem& p) { registered << p.Name(); }};
};

TEST_F(ProviderListTest, NamesAreFoundWithoutRegardToCaseAndMustBeIdentifiers)
{
    add(QStringLiteral("Cust"), QStringLiteral("Select * From Customers"));
    EXPECT_EQ(list.Providers.IndexOf(QStringLiteral("cust")), 0);
    EXPECT_EQ(list.Providers.IndexOf(QStringLiteral("Custs")), -1);
    EXPECT_EQ(registered, QStringList{QStringLiteral("Cust")});
    for (const char* bad : {"", "two words", "9lives", "Name-1", "اسم"}) {
        Tx11ProviderItem probe(&list);
        EXPECT_THROW(probe.SetName(QString::fromUtf8(bad)), Exception) << bad;
    }
    Tx11ProviderItem other(&list);
    EXPECT_THROW(other.SetName(QStringLiteral("CUST")), Exception);
}

TEST_F(ProviderListTest, DefaultValuesGoIntoThePlacesAtEveryOpening)
{
    Tx11ProviderItem& item = add(QStringLiteral("Colour"), QStringLiteral("Select * From LColor Where Item_id = :P1"),
                                 QStringLiteral("2"));
    const DataPacket p = DataPacket::fromJson(item.GetRecords(Params()));
    ASSERT_EQ(p.rowCount(), 1);
    EXPECT_EQ(p.value(0, 2).toString(), QStringLiteral("Blue"));
    // The columns keep their names: only the text of the statement was upper-cased.
    EXPECT_EQ(p.fields()[2].name, QStringLiteral("Name_e"));
    EXPECT_EQ(item.OriginalCommandText(), QStringLiteral("Select * From LColor Where Item_id = :P1"));

    list.SetParams(QStringLiteral("colour"), QStringLiteral("3"));
    EXPECT_EQ(item.CommandText(), QStringLiteral("SELECT * FROM LCOLOR WHERE ITEM_ID = 3"));
    EXPECT_TRUE(item.Active());
}

TEST_F(ProviderListTest, ParameterFailuresGoToTheLogOnly)
{
    Tx11ProviderItem& item = add(QStringLiteral("Two"), QStringLiteral("Select * From LColor Where Item_id in (:P1, :P2)"));
    list.SetParams(QStringLiteral("Two"), QStringLiteral("1"));
    EXPECT_FALSE(item.Active());
    const QString log = T11_AdoDB_Providers_test::logText();
    EXPECT_TRUE(log.contains(QStringLiteral("SetParams ('Two', '1')\r\nParameter 'P2' has no value."))) << qPrintable(log);

    list.SetParams(QStringLiteral("Nobody"), QStringLiteral("1"));
    EXPECT_TRUE(T11_AdoDB_Providers_test::logText().contains(QStringLiteral("\r\nSetParams: Provider name (Nobody) not found.")));

    // Too few default values: the opening says so, and fails.
    item.DefaultValues = QStringLiteral("1");
    EXPECT_THROW(item.GetRecords(Params()), EDatabaseError);
    EXPECT_TRUE(T11_AdoDB_Providers_test::logText().contains(
        QStringLiteral("DataSetBeforeOpen: Incorrect parameters values.\r\nPlease check [DefaultValues] property.")));
}

TEST_F(ProviderListTest, RefreshRequeriesOpenProvidersOnlyAndReportsErrors)
{
    Tx11ProviderItem& item = add(QStringLiteral("Colours"), QStringLiteral("Select * From LColor"));
    Conn.Db().execute(QStringLiteral("CREATE TABLE Scratch (a INT)"));
    Tx11ProviderItem& scratch = add(QStringLiteral("Scratch"), QStringLiteral("Select * From Scratch"));
    EXPECT_EQ(rowCount(item.GetRecords(Params())), 3);
    rowCount(scratch.GetRecords(Params()));
    Conn.Db().execute(QStringLiteral("DROP TABLE Scratch"));
    EXPECT_NO_THROW(list.Refresh(QStringLiteral("COLOURS")));
    EXPECT_THROW(list.Refresh(QStringLiteral("scratch")), EDatabaseError);
    scratch.Close();
    EXPECT_NO_THROW(list.Refresh(QStringLiteral("scratch")));  // closed: nothing to requery
}

TEST_F(ProviderListTest, AListWithoutAModuleSaysSo)
{
    Tx11ProviderList orphan{Tx11ProviderList::RegisterProviderFn()};
    ASSERT_EQ(messages.texts.size(), 1);
    EXPECT_EQ(messages.texts[0],
              QStringLiteral("There is no TRemoteDataModule or TDSServerModule class. All providers are not registered."));
}

// A provider's statement and the description of its columns are kept with the
// connection between calls: every later call must answer what a statement
// prepared afresh would.
namespace T11_AdoDB_Providers_test {

// Whether any statement of the connection is still in the middle of a read.
bool anyStatementBusy(SqliteConnection& db)
{
    for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s; s = sqlite3_next_stmt(db.handle(), s))
        if (sqlite3_stmt_busy(s))
            return true;
    return false;
}

QStringList fieldNames(const DataPacket& p)
{
    QStringList names;
    for (const FieldDef& f : p.fields())
        names << f.name + u':' + dataset::dataTypeName(f.type);
    return names;
}

} // namespace T11_AdoDB_Providers_test

TEST_F(ProviderListTest, AKeptStatementFollowsSchemaChangesMadeOnAnyConnection)
{
    using T11_AdoDB_Providers_test::fieldNames;
    Conn.Db().execute(QStringLiteral("CREATE TABLE Scratch (a INTEGER, b VARCHAR(10))"));
    Conn.Db().execute(QStringLiteral("INSERT INTO Scratch VALUES (1, 'one')"));
    Tx11ProviderItem& item = add(QStringLiteral("Scratch"), QStringLiteral("Select * From Scratch"));
    EXPECT_EQ(fieldNames(DataPacket::fromJson(item.GetRecords(Params()))),
              (QStringList{QStringLiteral("a:integer"), QStringLiteral("b:string")}));

    // Changed by another connection of the same file (the writer of a reader), then by this one.
    SqliteConnection other;
    other.open(dbFile);
    other.execute(QStringLiteral("ALTER TABLE Scratch ADD COLUMN c MONEY"));
    other.execute(QStringLiteral("UPDATE Scratch SET c = 2.5"));
    DataPacket p = DataPacket::fromJson(item.GetRecords(Params()));
    EXPECT_EQ(fieldNames(p), (QStringList{QStringLiteral("a:integer"), QStringLiteral("b:string"), QStringLiteral("c:currency")}));
    ASSERT_EQ(p.rowCount(), 1);
    EXPECT_EQ(p.value(0, 2).value<Currency>(), Currency::fromRaw(25000));

    Conn.Db().execute(QStringLiteral("DROP TABLE Scratch"));
    Conn.Db().execute(QStringLiteral("CREATE TABLE Scratch (b BIT, a VARCHAR(5))"));
    Conn.Db().execute(QStringLiteral("INSERT INTO Scratch VALUES (1, 'x'), (0, 'y')"));
    p = DataPacket::fromJson(item.GetRecords(Params()));
    EXPECT_EQ(fieldNames(p), (QStringList{QStringLiteral("b:boolean"), QStringLiteral("a:string")}));
    EXPECT_EQ(p.rowCount(), 2);

    // A table gone: the error reaches the caller, and the text works again once it is back.
    other.execute(QStringLiteral("DROP TABLE Scratch"));
    EXPECT_THROW(item.GetRecords(Params()), EDatabaseError);
    other.execute(QStringLiteral("CREATE TABLE Scratch (z SMALLINT)"));
    EXPECT_EQ(fieldNames(DataPacket::fromJson(item.GetRecords(Params()))), QStringList{QStringLiteral("z:smallint")});
}

TEST_F(ProviderListTest, AKeptStatementTakesEachCallsValuesAndTexts)
{
    Tx11ProviderItem& item = add(QStringLiteral("Colour"), QStringLiteral("Select Name_e From LColor Where Item_id = :Id Or Item_id = :Other"));
    auto names = [&](const Params& params) {
        const DataPacket p = DataPacket::fromJson(item.GetRecords(params));
        QStringList out;
        for (int r = 0; r < p.rowCount(); ++r)
            out << p.value(r, 0).toString();
        return out;
    };
    struct Case {
        QVariant id;
        QVariant second;
        QStringList expected;
    } const cases[] = {
        {1, QVariant(), {QStringLiteral("Red")}},
        {2, 3, {QStringLiteral("Blue"), QStringLiteral("Green")}},
        {QVariant(), QVariant(), {}},  // a value left out binds NULL, not the last call's
        {3, QVariant(), {QStringLiteral("Green")}},
    };
    for (const Case& c : cases) {
        Params params;
        if (c.id.isValid())
            params.setValue(QStringLiteral("ID"), c.id);
        if (c.second.isValid())
            params.setValue(QStringLiteral("other"), c.second);
        EXPECT_EQ(names(params), c.expected) << c.id.toInt();
    }
    // The text changed and back: each gives its own columns and rows.
    item.SetCommandText(QStringLiteral("Select Item_id, Name_a From LColor Order By Item_id Desc"));
    const DataPacket other = DataPacket::fromJson(item.GetRecords(Params()));
    EXPECT_EQ(other.fieldCount(), 2);
    EXPECT_EQ(other.value(0, 0).toInt(), 3);
    item.SetCommandText(QStringLiteral("Select Name_e From LColor Where Item_id = :Id Or Item_id = :Other"));
    Params one;
    one.setValue(QStringLiteral("Id"), 1);
    EXPECT_EQ(names(one), QStringList{QStringLiteral("Red")});
}

TEST_F(ProviderListTest, AFetchThatFailsMidwayLeavesNothingOpenAndTheNextOneWorks)
{
    Conn.Db().execute(QStringLiteral("CREATE TABLE Scratch (n SMALLINT)"));
    Conn.Db().execute(QStringLiteral("INSERT INTO Scratch VALUES (1), (100000), (3)"));
    Tx11ProviderItem& item = add(QStringLiteral("Scratch"), QStringLiteral("Select n From Scratch Order By rowid"));
    EXPECT_THROW(item.GetRecords(Params()), EDatabaseError);  // 100000 does not fit a smallint
    EXPECT_FALSE(T11_AdoDB_Providers_test::anyStatementBusy(Conn.Db()));
    // The file is not held in a read: a checkpoint of the whole log succeeds.
    int logFrames = -1, done = -1;
    EXPECT_EQ(sqlite3_wal_checkpoint_v2(Conn.Db().handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &done), SQLITE_OK);
    Conn.Db().execute(QStringLiteral("UPDATE Scratch SET n = 2 WHERE n = 100000"));
    const DataPacket p = DataPacket::fromJson(item.GetRecords(Params()));
    ASSERT_EQ(p.rowCount(), 3);
    EXPECT_EQ(p.value(1, 0).toInt(), 2);
    EXPECT_FALSE(T11_AdoDB_Providers_test::anyStatementBusy(Conn.Db()));
}

TEST_F(ProviderListTest, ProtectedColumnsStayHiddenWhenAKeptStatementIsCompiledAgain)
{
    // A caller who may read the accounts (the password stays hidden from everybody).
    Conn.Db().setClientRights(4095);
    Tx11ProviderItem& item = add(QStringLiteral("Users"), QStringLiteral("Select User_name, User_pass From secUsers"));
    Conn.Db().execute(QStringLiteral("INSERT INTO secUsers (User_id, User_name, User_pass, Parent_id) VALUES (7, 'u', 'secret', 1)"));
    SqliteConnection other;
    other.open(dbFile);
    // The schema changes between the calls, so SQLite compiles the kept statement again.
    struct Change {
        const char* what;
        std::function<void()> make;
    } const changes[] = {
        {"nothing", [] {}},
        {"a table made on another connection", [&] { other.execute(QStringLiteral("CREATE TABLE Scratch1 (a INT)")); }},
        {"a table made on this one", [&] { Conn.Db().execute(QStringLiteral("CREATE TABLE Scratch2 (a INT)")); }},
        {"a temporary trigger of this one", [&] {
             Conn.Db().execute(QStringLiteral("CREATE TEMP TRIGGER Scratch3 AFTER INSERT ON Scratch2 BEGIN SELECT 1; END"));
         }},
        {"a column added to the table read", [&] { other.execute(QStringLiteral("ALTER TABLE secUsers ADD COLUMN Scratch4 INT")); }},
        {"another session's guarded call between", [&] { Conn.DLookup(QStringLiteral("secUsers"), QStringLiteral("User_pass"), QString()); }},
    };
    for (const Change& c : changes) {
        c.make();
        const DataPacket p = DataPacket::fromJson(item.GetRecords(Params()));
        ASSERT_EQ(p.fieldCount(), 2) << c.what;
        ASSERT_GT(p.rowCount(), 0) << c.what;
        for (int r = 0; r < p.rowCount(); ++r)
            EXPECT_FALSE(p.value(r, 1).isValid()) << c.what;
        EXPECT_TRUE(DataPacket::fromJson(item.GetRecords(Params())).rowCount() == p.rowCount()) << c.what;
    }
}

// Sessions share the server's connection, so other sessions' guarded calls come
// between two calls of a provider: they must not make SQLite compile its kept
// statement (nor any other statement the connection keeps) again.
TEST_F(ProviderListTest, OtherSessionsGuardedCallsDoNotCompileAKeptStatementAgain)
{
    SqliteConnection& db = Conn.Db();
    auto compilations = [&db] {
        qint64 n = 0;
        for (sqlite3_stmt* s = sqlite3_next_stmt(db.handle(), nullptr); s; s = sqlite3_next_stmt(db.handle(), s))
            n += sqlite3_stmt_status(s, SQLITE_STMTSTATUS_REPREPARE, 0);
        return n;
    };
    Tx11ProviderItem& item = add(QStringLiteral("Colour"), QStringLiteral("Select Name_e From LColor Where Item_id = :Id"));
    Tx11ProviderItem& another = add(QStringLiteral("Another"), QStringLiteral("Select Name_a From LColor"));
    Params id;
    id.setValue(QStringLiteral("Id"), 2);
    ASSERT_EQ(DataPacket::fromJson(item.GetRecords(id)).value(0, 0).toString(), QStringLiteral("Blue"));
    const qint64 before = compilations();
    struct Case {
        const char* what;
        std::function<void()> call;
        const char* name;  // what the kept statement reads afterwards
    } const cases[] = {
        {"a lookup", [&] { Conn.DLookup(QStringLiteral("LColor"), QStringLiteral("Name_e"), QStringLiteral("Item_id = 1")); }, "Blue"},
        {"an Exec", [&] { EXPECT_TRUE(Conn.Exec(QStringLiteral("UPDATE LColor SET Name_e = 'Navy' WHERE Item_id = 2"))); }, "Navy"},
        {"a refused Exec", [&] { EXPECT_FALSE(Conn.Exec(QStringLiteral("DROP TABLE LColor"))); }, "Navy"},
        {"another provider's first open", [&] { another.GetRecords(Params()); }, "Navy"},
    };
    for (const Case& c : cases) {
        c.call();
        const DataPacket p = DataPacket::fromJson(item.GetRecords(id));
        ASSERT_EQ(p.rowCount(), 1) << c.what;
        EXPECT_EQ(p.value(0, 0).toString(), QString::fromUtf8(c.name)) << c.what;
        EXPECT_EQ(compilations(), before) << c.what;
    }
}

// Past its first rows a large result is written on helper threads in batches:
// the same rows in the other order (so that each row is written on the other
// path) must give the same values, and an error in a late batch is the error
// a row written in order gives.
TEST_F(ProviderListTest, ALargeResultWrittenInBatchesIsTheOneWrittenInOrder)
{
    Conn.Db().execute(QStringLiteral("CREATE TABLE Big (id INTEGER PRIMARY KEY, s SMALLINT, name VARCHAR(40), note TEXT, "
                                     "amount MONEY, ratio FLOAT, flag BIT, data BLOB)"));
    {
        SqliteTransaction tx(Conn.Db());
        SqliteStatement insert(Conn.Db(), QStringLiteral("INSERT INTO Big VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        for (int r = 1; r <= 20000; ++r) {
            // Now and then a value of another storage class than its column's (a blob in a text column,
            // a whole number in a float column, a real in a money column) and nulls.
            const QVariant name = r % 97 == 0 ? QVariant(QByteArray("raw")) : QVariant(QStringLiteral("اسم \"%1\"").arg(r));
            insert.bindAll({r, r % 3000, name, r % 5 == 0 ? QVariant() : QVariant(QStringLiteral("note\n%1").arg(r)),
                            double(r) * 1.25, r % 2 == 0 ? QVariant(qlonglong(r)) : QVariant(r / 7.0), r % 2,
                            r % 11 == 0 ? QVariant(QByteArray(r % 5, char(r))) : QVariant()});
            insert.execute();
        }
        tx.commit();
    }
    Tx11ProviderItem& up = add(QStringLiteral("Up"), QStringLiteral("Select * From Big Order By id"));
    Tx11ProviderItem& down = add(QStringLiteral("Down"), QStringLiteral("Select * From Big Order By id Desc"));
    const DataPacket a = DataPacket::fromJson(up.GetRecords(Params()));
    const DataPacket b = DataPacket::fromJson(down.GetRecords(Params()));
    ASSERT_EQ(a.rowCount(), 20000);
    ASSERT_EQ(b.rowCount(), 20000);
    EXPECT_EQ(a.fields(), b.fields());
    for (int r = 0; r < 20000; ++r)
        for (int c = 0; c < a.fieldCount(); ++c)
            ASSERT_EQ(a.value(r, c), b.value(19999 - r, c)) << "row " << r << " column " << c;
    EXPECT_EQ(a.value(96, 2).toString(), QStringLiteral("raw"));

    // A smallint out of its range late in the result, and early in a small one: the same error.
    Conn.Db().execute(QStringLiteral("UPDATE Big SET s = 100000 WHERE id = 15000"));
    QString late, early;
    try {
        up.GetRecords(Params());
    } catch (const EDatabaseError& e) {
        late = e.message();
    }
    Tx11ProviderItem& few = add(QStringLiteral("Few"), QStringLiteral("Select * From Big Where id >= 14999 Order By id"));
    try {
        few.GetRecords(Params());
    } catch (const EDatabaseError& e) {
        early = e.message();
    }
    EXPECT_FALSE(late.isEmpty());
    EXPECT_EQ(late, early);
    EXPECT_FALSE(T11_AdoDB_Providers_test::anyStatementBusy(Conn.Db()));
}

// The room a written batch held serves the next batch of the list: a batch of
// short texts, nulls or blobs after one of long texts must carry nothing of
// it, whether the list goes out whole or in pieces (each batch's own text
// after the comma given as its lead).
TEST_F(ProviderListTest, ALaterBatchCarriesNothingOfTheOneBeforeIt)
{
    constexpr int Rows = 30000, Band = 1500;  // bands of rows shorter than a batch, so that each batch mixes them
    Conn.Db().execute(QStringLiteral("CREATE TABLE Bands (id INTEGER PRIMARY KEY, name VARCHAR(300), n INTEGER, data BLOB)"));
    // Per band: long texts; short ones; nulls beside blobs; a text of another
    // storage class (a number in a text column).
    auto expected = [](int r) -> QVariantList {
        switch ((r / Band) % 4) {
        case 0: return {r, QString(250, QChar(u'ن')) + QString::number(r), r, QVariant()};
        case 1: return {r, QString::number(r), QVariant(), QVariant()};
        case 2: return {r, QVariant(), -r, QByteArray(r % 7 + 1, char('a' + r % 26))};
        default: return {r, QString::number(r * 3), r % 2, QVariant()};
        }
    };
    {
        SqliteTransaction tx(Conn.Db());
        SqliteStatement insert(Conn.Db(), QStringLiteral("INSERT INTO Bands VALUES (?, ?, ?, ?)"));
        for (int r = 1; r <= Rows; ++r) {
            QVariantList row = expected(r);
            if ((r / Band) % 4 == 3)
                row[1] = qlonglong(r * 3);  // stored as a number, read as its text
            insert.bindAll(row);
            insert.execute();
        }
        tx.commit();
    }
    Tx11ProviderItem& item = add(QStringLiteral("Bands"), QStringLiteral("Select * From Bands Order By id"));
    auto check = [&](const QByteArray& json, const char* how) {
        SCOPED_TRACE(how);
        const DataPacket p = DataPacket::fromJson(json);
        ASSERT_EQ(p.rowCount(), Rows);
        for (int r = 1; r <= Rows; ++r) {
            const QVariantList want = expected(r);
            for (int c = 0; c < want.size(); ++c) {
                const QVariant got = p.value(r - 1, c);
                ASSERT_EQ(got.isNull(), want[c].isNull()) << "row " << r << " column " << c;
                if (!want[c].isNull()) {
                    ASSERT_EQ(got.toString(), want[c].toString()) << "row " << r << " column " << c;
                }
            }
        }
    };
    for (int round = 0; round < 2; ++round) {  // the second on a connection that served the list before
        check(item.GetRecords(Params()), "whole");
        QByteArray joined;
        int leads = 0, pieces = 0;
        const QByteArray rest = item.GetRecords(Params(), [&](QByteArrayView lead, QByteArray piece) {
            leads += lead.isEmpty() ? 0 : 1;
            ++pieces;
            joined.append(lead).append(piece);
        });
        EXPECT_TRUE(rest.isEmpty());
        EXPECT_GT(leads, 5);
        EXPECT_EQ(leads, pieces - 2);  // all but the first rows and the end
        check(joined, "in pieces");
        // Pieces still held by whoever sends them (a socket not done yet) while
        // the later batches are written: none of them may change meanwhile.
        QList<QByteArray> held, copies;
        const QByteArray last = item.GetRecords(Params(), [&](QByteArrayView lead, QByteArray piece) {
            copies.append(QByteArray(lead.data(), lead.size()) + QByteArray(piece.constData(), piece.size()));
            held.append(QByteArray(lead.data(), lead.size()));
            held.append(std::move(piece));
        });
        ASSERT_EQ(held.size(), 2 * copies.size());
        for (qsizetype i = 0; i < copies.size(); ++i)
            ASSERT_EQ(held[2 * i] + held[2 * i + 1], copies[i]) << "piece " << i;
        check(held.join() + last, "in pieces held to the end");
    }
}

namespace T11_AdoDB_Providers_test {

// One row of values that a list must give back exactly, stored as SQLite
// holds them (money as a real or a whole number, days as whole numbers).
struct ValueRow {
    const char* what;
    QVariant amount, day, stamp, name, note, flag, data;
};

QList<ValueRow> valueRows()
{
    const QString arabic = QStringLiteral("عبد الرحمن بن محمد، حي النزهة، شارع ١٢");
    return {
        {"money to the last decimal", 1234.5678, 20261214, 46000.5, QStringLiteral("a"), QStringLiteral("b"), 1,
         QVariant()},
        {"a negative amount and one cent", -0.01, 19000101, -1.25, QStringLiteral("x"), QString(), 0, QVariant()},
        {"a whole amount stored as a whole number", qlonglong(5), 0, 0.0, QStringLiteral("5"), QStringLiteral("5"), 1,
         QVariant()},
        {"the smallest fraction", 0.0001, 20991231, 1e-7, QStringLiteral("0"), QStringLiteral("0"), 0, QVariant()},
        {"nulls everywhere", QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()},
        {"empty texts and an empty blob", 0.0, 1, 0.0, QString(""), QString(""), 0, QByteArray("")},
        {"quotes, backslashes and control characters", 99999999.99, 2, 3.5,
         QStringLiteral("q\"b\\s/ \x01\x1f\x7f"), QStringLiteral("line\nnext\ttab\rret\b\f"), 1, QVariant()},
        {"Arabic text", 12.5, 20260101, 2.0, arabic, arabic + QStringLiteral("\n") + arabic, 0, QVariant()},
        {"four-byte characters", 1.0, 3, 4.0, QStringLiteral("😀 𝄞 ﷺ"), QStringLiteral("\U0010FFFF\uFFFD"), 1, QVariant()},
        {"a text as long as a name may be", 7.0, 4, 5.0, QString(60, QChar(u'ن')), QString(60, QChar(u'ن')), 0, QVariant()},
        {"a blob with every byte", 8.0, 5, 6.0, QStringLiteral("b"), QStringLiteral("n"), 1,
         [] {
             QByteArray all;
             for (int c = 0; c < 256; ++c)
                 all.append(char(c));
             return all;
         }()},
    };
}

// A text longer than a column's block of text, for a few rows only (one of the
// first rows, one in a batch), so that the list stays below what a reply holds.
QString longText()
{
    QString text;
    for (int i = 0; text.size() < 100000; ++i)
        text += QStringLiteral("عبد الرحمن \"%1\" \\ ").arg(i);
    return text;
}
constexpr int LongTextRows[] = {9, 7009};

} // namespace T11_AdoDB_Providers_test

// Every kind of value a list holds (amounts to their last decimal, days,
// nulls beside empty texts, quotes, backslashes and control characters,
// Arabic, four-byte characters, a text longer than a column's block, blobs)
// comes back exactly, whether its row is written with the first rows or in a
// batch on a helper, and whether the list goes whole or in pieces (read as
// the workstation reads them, piece by piece).
TEST_F(ProviderListTest, EveryKindOfValueComesBackExactlyFromTheFirstRowsAndFromTheBatches)
{
    using T11_AdoDB_Providers_test::LongTextRows;
    using T11_AdoDB_Providers_test::ValueRow;
    const QList<ValueRow> cases = T11_AdoDB_Providers_test::valueRows();
    const QString longText = T11_AdoDB_Providers_test::longText();
    constexpr int Rows = 12000;  // past the first rows and through several batches
    Conn.Db().execute(QStringLiteral("CREATE TABLE Kinds (id INTEGER PRIMARY KEY, amount MONEY, day INTEGER, stamp FLOAT, "
                                     "name VARCHAR(60), note TEXT, flag BIT, data BLOB)"));
    {
        SqliteTransaction tx(Conn.Db());
        SqliteStatement insert(Conn.Db(), QStringLiteral("INSERT INTO Kinds VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        for (int r = 0; r < Rows; ++r) {
            const ValueRow& c = cases[r % cases.size()];
            const bool isLong = std::count(std::begin(LongTextRows), std::end(LongTextRows), r) > 0;
            insert.bindAll({r, c.amount, c.day, c.stamp, c.name, isLong ? QVariant(longText) : c.note, c.flag, c.data});
            insert.execute();
        }
        tx.commit();
    }
    Tx11ProviderItem& item = add(QStringLiteral("Kinds"), QStringLiteral("Select * From Kinds Order By id"));
    const QByteArray whole = item.GetRecords(Params());
    QByteArray joined;
    PacketStreamReader reader;
    const QByteArray rest = item.GetRecords(Params(), [&](QByteArrayView lead, QByteArray piece) {
        const QByteArray arrived = lead.toByteArray() + piece;
        joined += arrived;
        reader.add(arrived);
    });
    joined += rest;
    reader.add(rest);
    EXPECT_EQ(joined, whole);
    const DataPacket fromWhole = DataPacket::fromJson(whole);
    const DataPacket fromPieces = reader.finish();
    for (const DataPacket* p : {&fromWhole, &fromPieces}) {
        ASSERT_EQ(p->rowCount(), Rows);
        for (int r = 0; r < Rows; ++r) {
            const ValueRow& c = cases[r % cases.size()];
            const bool isLong = std::count(std::begin(LongTextRows), std::end(LongTextRows), r) > 0;
            const QVariant stored[] = {r, c.amount, c.day, c.stamp, c.name, isLong ? QVariant(longText) : c.note, c.flag, c.data};
            for (int col = 0; col < p->fieldCount(); ++col) {
                const FieldDef& f = p->fields()[col];
                const QVariant want = dataset::convertValue(stored[col], f.type, f.name);
                const QVariant got = p->value(r, col);
                ASSERT_EQ(got.isValid(), want.isValid()) << c.what << ", row " << r << ", " << f.name.toStdString();
                ASSERT_EQ(got, want) << c.what << ", row " << r << ", " << f.name.toStdString();
            }
        }
    }
    // The amounts as decimals, never rounded through a binary fraction.
    EXPECT_EQ(fromPieces.value(0, 1).value<Currency>().toString(), QStringLiteral("1234.5678"));
    EXPECT_EQ(fromPieces.value(3, 1).value<Currency>().toString(), QStringLiteral("0.0001"));
    EXPECT_EQ(fromPieces.value(int(cases.size()) * 500 + 1, 1).value<Currency>().toString(), QStringLiteral("-0.01"));
    EXPECT_EQ(fromPieces.value(LongTextRows[1], 5).toString(), longText);
    // An empty text stays a text, an empty blob a value.
    EXPECT_TRUE(fromPieces.value(5, 4).isValid());
    EXPECT_TRUE(fromPieces.value(5, 5).isValid());
    EXPECT_FALSE(fromPieces.value(4, 4).isValid());
    EXPECT_FALSE(T11_AdoDB_Providers_test::anyStatementBusy(Conn.Db()));
}
