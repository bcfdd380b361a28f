/*
 * Builds databases from the schema catalogue in memory and checks that what it creates, refuses
 * and reports is what stored databases rely on. The fixture runs the catalogue's whole creation
 * script before each of its tests, which then probe the result with plain SQL: structure and seed
 * rows, keys, column types and money rounding. Two tests stand outside the fixture: one only asks
 * the catalogue about columns, the other builds a deliberately incomplete database to see what the
 * structure check says of it.
 */
#include "SchemaCatalogue.h"
#include "SqliteConnection.h"
#include "SqliteTransaction.h"

#include <gtest/gtest.h>

namespace SchemaCatalogueTest {

// GoogleTest makes a new fixture object for each test, so rows inserted by one test are not there
// for the next and ids can be reused freely.
class SchemaCatalogueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        db.openInMemory();
        // Reads of real columns take their number of decimals from the catalogue. The money test
        // depends on this: without it 0.30004 would come back as stored.
        db.setRealColumnDecimals([](const QString& t, const QString& c) {
            return SchemaCatalogue::instance().moneyDecimals(t, c);
        });
        SqliteTransaction tx(db);
        for (const SqlStep& step : catalogue().creationScript())
            db.execute(step.sql, step.values);
        tx.commit();
    }
    static const SchemaCatalogue& catalogue() { return SchemaCatalogue::instance(); }
    // Gives the first value of the result as a whole number, so it also serves to read a single
    // column such as Features. A NULL would read as 0 too; the checks that expect 0 use count(*),
    // which is not NULL.
    qlonglong count(const QString& sql) { return db.scalar(sql).toLongLong(); }
    SqliteConnection db;
};

TEST_F(SchemaCatalogueTest, ANewDatabaseHasEveryTableIndexAndRow)
{
    EXPECT_TRUE(catalogue().checkStructure(db).ok()) << catalogue().checkStructure(db).text().toStdString();
    EXPECT_TRUE(catalogue().checkStructure(db).typeMismatches.isEmpty());
    // The 49 covers just the tables flagged coreSchema, while the next query counts every table
    // entry in the database, flagged or not, hence 51.
    int original = 0;
    for (const TableDef& t : catalogue().tables())
        original += t.coreSchema ? 1 : 0;
    EXPECT_EQ(original, 49);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type='table'")), 51);
    // SQLite lists the indexes it makes itself for PRIMARY KEY and UNIQUE constraints with a NULL
    // sql; leaving them out counts only those made by CREATE INDEX.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type='index' AND sql IS NOT NULL")), 19);

    // Each number is compared twice, with the rows in the table and with the catalogue's own
    // seedRowCount, so both must change together. A 0 means the table has to start empty.
    const struct { const char* table; int rows; } seeds[] = {
        {"Branches", 2}, {"Branch_user", 2}, {"LContractType", 2}, {"LStatus", 5}, {"LRateType", 3},
        {"LVType", 5}, {"LPayMethod", 3}, {"LCCard", 2}, {"LCond", 4}, {"LJob", 6}, {"LSpType", 4},
        {"LIdType", 9}, {"LNational", 184}, {"LMonth", 12}, {"LMaker", 0}, {"Areas", 0}, {"secUsers", 0},
    };
    for (const auto& s : seeds) {
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(s.table))), s.rows) << s.table;
        EXPECT_EQ(catalogue().seedRowCount(QLatin1String(s.table)), s.rows) << s.table;
    }
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT Name_e FROM LNational WHERE Item_id=1441")).toString(), QStringLiteral("Permuda"));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT Name_e FROM LNational WHERE Item_id=1809")).toString(), QStringLiteral("Bermuda"));
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT Name_e FROM LStatus WHERE Item_id=3")).toString(), QStringLiteral("Rented"));
    EXPECT_EQ(count(QStringLiteral("SELECT Is_active FROM Branches WHERE Item_id=-1")), 1);
    // This link to user 1 is seeded although secUsers itself starts empty.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM Branch_user WHERE Branch_id=1 AND User_id=1")), 1);
}

TEST_F(SchemaCatalogueTest, SplitNationalityNamesAreMended)
{
    const struct { int id; const char* nameA; const char* nameE; } mended[] = {
        {262, "ريونيون", "Reunion"}, {350, "جبل طارق", "Gibraltar"}, {1242, "جزر البهاما", "Bahamas"}};
    for (const auto& m : mended) {
        const SqlResult r = db.query(QStringLiteral("SELECT Name_a, Name_e FROM LNational WHERE Item_id=?"), {m.id});
        ASSERT_EQ(r.rows.size(), 1);
        EXPECT_EQ(r.rows[0][0].toString(), QString::fromUtf8(m.nameA));
        EXPECT_EQ(r.rows[0][1].toString(), QString::fromUtf8(m.nameE));
    }
    // char(9) is a tab, and instr gives its position or 0, so a row counts when either name
    // contains one.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM LNational WHERE instr(Name_a, char(9)) OR instr(Name_e, char(9))")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM LNational WHERE Name_a = '' OR Name_e = ''")), 0);
}

TEST_F(SchemaCatalogueTest, KeysAndUniqueIndexesBehaveAsStoredDatabasesExpect)
{
    db.execute(QStringLiteral("INSERT INTO secUsers (User_id, User_name) VALUES (1, 'Admin')"));
    // The User_id is new, so only the name can clash: 'admin' and 'Admin' count as the same.
    EXPECT_THROW(db.execute(QStringLiteral("INSERT INTO secUsers (User_id, User_name) VALUES (2, 'admin')")), SqliteError);
    // The insert gave no Features, so 4095 is the column's default.
    EXPECT_EQ(count(QStringLiteral("SELECT Features FROM secUsers WHERE User_name = 'ADMIN'")), 4095);

    // Only filled identity pairs are unique: any number of customers may have none.
    db.execute(QStringLiteral("INSERT INTO Customers (Item_id, Name_a) VALUES (1, 'a')"));
    db.execute(QStringLiteral("INSERT INTO Customers (Item_id, Name_a) VALUES (6, 'b')"));
    // Rows 7 and 8 hold the same pair (1, ' '), and both must go in: a blank number counts as not
    // filled.
    db.execute(QStringLiteral("INSERT INTO Customers (Item_id, Name_a, ID_type, ID_number) VALUES (7, 'c', 1, ' ')"));
    db.execute(QStringLiteral("INSERT INTO Customers (Item_id, Name_a, ID_type, ID_number) VALUES (8, 'd', 1, ' ')"));
    db.execute(QStringLiteral("INSERT INTO Customers (Item_id, ID_type, ID_number) VALUES (2, 1, 'X1')"));
    // Item_id 3 is still free, so the refusal comes from the pair: (1, 'x1') equals (1, 'X1')
    // without regard to case. The refused row leaves nothing behind, which lets the next insert
    // use 3 again with another ID_type.
    EXPECT_THROW(db.execute(QStringLiteral("INSERT INTO Customers (Item_id, ID_type, ID_number) VALUES (3, 1, 'x1')")), SqliteError);
    db.execute(QStringLiteral("INSERT INTO Customers (Item_id, ID_type, ID_number) VALUES (3, 2, 'X1')"));
    db.execute(QStringLiteral("INSERT INTO Customers (Item_id, ID_type) VALUES (4, 1)"));   // (1, NULL) is no document
    db.execute(QStringLiteral("INSERT INTO Customers (Item_id, ID_number) VALUES (5, '0')")); // (NULL, '0') neither
    // A key left out must be an error. SQLite would number an INTEGER PRIMARY KEY by itself, and
    // lets NULL into other primary keys unless they are NOT NULL.
    EXPECT_THROW(db.execute(QStringLiteral("INSERT INTO Customers (Name_a) VALUES ('no key')")), SqliteError);
    EXPECT_THROW(db.execute(QStringLiteral("INSERT INTO Vehicles (Item_id, Plate_id, Contract_id) VALUES (NULL, 'p', 0)")),
                 SqliteError);

    const QString lock = QStringLiteral("INSERT INTO OpenedSynchForm (User_Id, FormClassName, FormCategory) VALUES (1, '%1', 'c')");
    db.execute(lock.arg(QStringLiteral("ABC")));
    EXPECT_THROW(db.execute(lock.arg(QStringLiteral("abc"))), SqliteError);
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT Param_data_3 FROM OpenedSynchForm")).toString(), QStringLiteral("-1"));

    // The type and the number form the key together: (0, 1) and (1, 1) live side by side, a second
    // (0, 1) does not.
    db.execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id) VALUES (0, 1), (1, 1)"));
    EXPECT_THROW(db.execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id) VALUES (0, 1)")), SqliteError);
}

TEST_F(SchemaCatalogueTest, ColumnsRefuseWhatTheirTypeCannotHold)
{
    // Most values lie just or well outside the range of their type: 40000 is above 32767, 300
    // above 255, 3000000000 above 2147483647. The messages are fragments, looked for anywhere in
    // the error text.
    const struct { const char* sql; const char* message; } refused[] = {
        {"INSERT INTO LColor VALUES (1, '%1', 'x')", "LColor.Name_a is VarChar(50)"},
        {"INSERT INTO LColor VALUES (40000, 'a', 'b')", "Item_id is SmallInt"},
        {"INSERT INTO LColor VALUES ('abc', 'a', 'b')", "cannot store TEXT value in INT column"},
        {"INSERT INTO Branches (Item_id, Name_a, Name_e, Is_active) VALUES (5, 'a', 'b', -1)", "Is_active is Bit"},
        {"INSERT INTO secUsers (User_id, User_name, Expires) VALUES (9, 'x', 300)", "Expires is TinyInt"},
        {"INSERT INTO secLog VALUES (3000000000, 1, 1, 0, '')", "Log_date is Integer"},
        {"INSERT INTO LColor VALUES (1, NULL, 'b')", "NOT NULL"},
    };
    // One character more than the 50 that Name_a takes.
    const QString longText(51, QLatin1Char('x'));
    for (const auto& r : refused) {
        try {
            QString sql = QString::fromUtf8(r.sql);
            sql.replace(QStringLiteral("%1"), longText);
            db.execute(sql);
            ADD_FAILURE() << "accepted: " << r.sql;
        } catch (const SqliteError& e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(r.message))) << e.message().toStdString();
        }
    }
    // Text that reads as a number is taken as the number, as stored scripts and reports expect.
    db.execute(QStringLiteral("INSERT INTO LColor VALUES ('7', 'a', 'b')"));
    // The refused inserts left no rows, so this reads the type of the one row just added.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT typeof(Item_id) FROM LColor")).toString(), QStringLiteral("integer"));
    // Exactly 50 characters, but 100 bytes in UTF-8: the limit must count characters, or Arabic
    // names would be cut to half the length.
    db.execute(QStringLiteral("INSERT INTO LColor VALUES (8, ?, 'b')"), {QString(50, QChar(0x0627))});
}

TEST_F(SchemaCatalogueTest, MoneyIsRealAndReadAtFourDecimals)
{
    db.execute(QStringLiteral("INSERT INTO Weights VALUES (1, 100)"));
    // An integer division would give 33, and rounding to four decimals 33.3333; a computed value
    // must come back in full.
    EXPECT_DOUBLE_EQ(db.scalar(QStringLiteral("SELECT Weight / 3 FROM Weights")).toDouble(), 100.0 / 3);
    db.execute(QStringLiteral("UPDATE Weights SET Weight = 0.1 + 0.2 + 0.00004"));
    // The stored sum is about 0.30004, read at four decimals as 0.3. The comparison is exact, so
    // the rounded value must be the same double as the literal.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT Weight FROM Weights")).toDouble(), 0.3);
}

TEST(SchemaCatalogueLookup, GivesTheLogicalTypeOfAColumn)
{
    const SchemaCatalogue& c = SchemaCatalogue::instance();
    // Names are matched without regard to case, and square brackets around them are ignored.
    EXPECT_EQ(c.fieldType(QStringLiteral("vouchers"), QStringLiteral("CREDITS")), FieldType::Money);
    EXPECT_EQ(c.fieldType(QStringLiteral("[secUsers]"), QStringLiteral("[User_name]")), FieldType::VarChar);
    EXPECT_EQ(c.column(QStringLiteral("secUsers"), QStringLiteral("User_name"))->size, 50);
    EXPECT_EQ(c.fieldType(QStringLiteral("Contracts_a"), QStringLiteral("Deleted")), FieldType::Bit);
    EXPECT_EQ(c.fieldType(QStringLiteral("Vehicles"), QStringLiteral("Remarks")), FieldType::Text);
    EXPECT_EQ(c.fieldType(QStringLiteral("secUsers"), QStringLiteral("Expires")), FieldType::TinyInt);
    // A pair of names that the catalogue does not know gives an empty optional, not some default
    // type.
    EXPECT_FALSE(c.fieldType(QStringLiteral("Vouchers"), QStringLiteral("Bill_id")).has_value());
    EXPECT_FALSE(c.fieldType(QStringLiteral("Bills_a"), QStringLiteral("Bill_id")).has_value());
    EXPECT_TRUE(c.table(QStringLiteral("Customers"))->isKey(QStringLiteral("item_id")));
    EXPECT_TRUE(c.column(QStringLiteral("Customers"), QStringLiteral("Item_id"))->notNull);
    EXPECT_EQ(dataPacketType(FieldType::Money), QStringLiteral("currency"));
    EXPECT_EQ(dataPacketType(FieldType::Bit), QStringLiteral("boolean"));
}

TEST(SchemaCatalogueCheck, ReportsWhatADatabaseLacks)
{
    SqliteConnection db;
    db.openInMemory();
    const SchemaCatalogue& c = SchemaCatalogue::instance();
    // Only the tables are created here, without the rest of the creation script, and Damages is
    // left out on purpose.
    for (const TableDef& t : c.tables())
        if (t.name != QLatin1String("Damages"))
            db.execute(c.createTableSql(t));
    db.execute(QStringLiteral("ALTER TABLE Vouchers DROP COLUMN Parent_Voucher_id"));
    const StructureReport r = c.checkStructure(db);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.missingTables, QStringList{QStringLiteral("Damages")});
    // The lists must match exactly: a missing table is reported once by its name, without its
    // columns being listed here as well.
    EXPECT_EQ(r.missingColumns, QStringList{QStringLiteral("Vouchers.Parent_Voucher_id")});
}

} // namespace SchemaCatalogueTest
