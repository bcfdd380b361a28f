/*
 * Checks the connection wrapper that the shared base fixture exposes as Conn, running real SQL
 * against a SQLite database: lookups and aggregates, next-number generation, script execution,
 * record sets, name lookups and the settings table. Results are mostly compared as text through
 * LookupText, while scalar() reads the tables directly, so what a call returns can be told apart
 * from what is stored. Failures surface in three ways, and the tests pin which call uses which: an
 * exception, a false or invalid result with Conn.ErrorMessage set, or a text added to messages.
 * The expected counts assume that a test starts with the base data plus its own fixture's rows,
 * with nothing left over from another test.
 */
#include "ServerTestSupport.h"

#include "Currency.h"
#include "SqliteStatement.h"

namespace T11_AdoDBTest {

using ServerTestSupport::DatabaseTest;

class AdoConnectionTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the script below needs an open connection and
        // existing tables.
        DatabaseTest::SetUp();
        // The expected numbers in the tests come from these rows. The two rows with Deleted=0 sum
        // to 100.5 + 20 = 120.5, the deleted row supplies the minimum credit of 0 and the negative
        // balance, and the NULL remark serves the Null case. Changing a row means recalculating
        // those results.
        Conn.Db().executeScript(QStringLiteral(
            "INSERT INTO Vouchers (Voucher_type, Voucher_id, Credits, Debits, Deleted, Remarks) VALUES "
            "(0, 1, 100.5, 0, 0, 'a'), (0, 2, 20, 0, 0, NULL), (1, 1, 0, 30, 1, 'c');"
            "INSERT INTO secUsers (User_id, User_name, User_pass) VALUES (2, 'Admin', 'hash');"));
    }
};

TEST_F(AdoConnectionTest, LookupsAndAggregatesFollowTheSystemsRules)
{
    // The got values are computed while the array is being built, so a lookup that throws ends the
    // test before any case is compared.
    struct Case {
        const char* what;
        QVariant got;
        const char* text;
    };
    // The second argument may be an expression as well as a column: for the type 1 voucher,
    // Credits - Debits is 0 - 30 = -30. A missing row and a Null value both come back as 0, so a
    // caller can't tell them apart. 'ADMIN' finds the stored 'Admin', which means this comparison
    // ignores case.
    const Case cases[] = {
        {"a value", Conn.DLookup(QStringLiteral("Vouchers"), QStringLiteral("Credits"), QStringLiteral("Voucher_id=1 and Voucher_type=0")), "100.5"},
        {"blank criteria: no Where", Conn.DLookup(QStringLiteral("LStatus"), QStringLiteral("count(*)"), QStringLiteral("   ")), "5"},
        {"an expression", Conn.DLookup(QStringLiteral("Vouchers"), QStringLiteral("Credits - Debits"), QStringLiteral("Voucher_type=1")), "-30"},
        {"no row", Conn.DLookup(QStringLiteral("Vouchers"), QStringLiteral("Credits"), QStringLiteral("Voucher_id=99")), "0"},
        {"a Null value", Conn.DLookup(QStringLiteral("Vouchers"), QStringLiteral("Remarks"), QStringLiteral("Voucher_id=2")), "0"},
        {"DCount", Conn.DCount(QStringLiteral("Vouchers"), QStringLiteral("Deleted=0")), "2"},
        {"DSum", Conn.DSum(QStringLiteral("Vouchers"), QStringLiteral("Credits"), QStringLiteral("Deleted=0")), "120.5"},
        {"DSum of nothing", Conn.DSum(QStringLiteral("Vouchers"), QStringLiteral("Credits"), QStringLiteral("Deleted=5")), "0"},
        {"DMax", Conn.DMax(QStringLiteral("Vouchers"), QStringLiteral("Voucher_id"), QString()), "2"},
        {"DMax of nothing", Conn.DMax(QStringLiteral("Vouchers"), QStringLiteral("Voucher_id"), QStringLiteral("Voucher_type=7")), "0"},
        {"DMin", Conn.DMin(QStringLiteral("Vouchers"), QStringLiteral("Credits"), QString()), "0"},
        {"a whole real", Conn.DLookup(QStringLiteral("Vouchers"), QStringLiteral("Credits"), QStringLiteral("Voucher_id=2 and Voucher_type=0")), "20"},
        {"collation in criteria", Conn.DLookup(QStringLiteral("secUsers"), QStringLiteral("User_id"), QStringLiteral("User_name = 'ADMIN'")), "2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LookupText(c.got), QString::fromUtf8(c.text)) << c.what;
    // The text comparison above can't settle the type, since LookupText renders the integer 0 and
    // the real 0.0 alike; the type is therefore checked separately.
    EXPECT_EQ(Conn.DSum(QStringLiteral("Vouchers"), QStringLiteral("Credits"), QStringLiteral("Deleted=5")).metaType().id(),
              QMetaType::Int); // the integer 0, not Null
}

TEST_F(AdoConnectionTest, LookupErrorsAreRaisedAndKept)
{
    EXPECT_THROW(Conn.DLookup(QStringLiteral("NoSuchTable"), QStringLiteral("x"), QString()), EDatabaseError);
    EXPECT_TRUE(Conn.ErrorMessage.contains(QStringLiteral("no such table"))) << Conn.ErrorMessage.toStdString();
    EXPECT_THROW(Conn.DCount(QStringLiteral("Vouchers"), QStringLiteral("NoColumn = 1")), EDatabaseError);
    EXPECT_TRUE(Conn.ErrorMessage.contains(QStringLiteral("NoColumn")));
    // A success leaves the last message in place.
    EXPECT_EQ(Conn.DCount(QStringLiteral("Vouchers"), QString()), 3);
    // ErrorMessage therefore describes the latest failure, not the latest call, and can't be used
    // to find out whether a call succeeded.
    EXPECT_TRUE(Conn.ErrorMessage.contains(QStringLiteral("NoColumn")));

    // Criteria cannot smuggle in another statement, nor read the password.
    EXPECT_THROW(Conn.DLookup(QStringLiteral("Vouchers"), QStringLiteral("1"), QStringLiteral("1=1); DELETE FROM Vouchers; --")),
                 EDatabaseError);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM Vouchers")).toInt(), 3);
    Conn.Db().setClientRights(4095);  // even for a caller who may read the accounts
    // The user row exists and holds 'hash', yet the lookup gives the same 0 as for a Null. The
    // count after it covers the criteria side: comparing with the correct value matches no row, so
    // a password can't be confirmed by counting.
    EXPECT_EQ(Conn.DLookup(QStringLiteral("secUsers"), QStringLiteral("User_pass"), QStringLiteral("User_id=2")), QVariant(0));
    EXPECT_EQ(Conn.DCount(QStringLiteral("secUsers"), QStringLiteral("User_pass = 'hash'")), 0);
}

TEST_F(AdoConnectionTest, AClosedConnectionAnswersWithItsDefaults)
{
    // Reads on a closed connection fall back quietly, but not uniformly: DLookup and GetNextID
    // give an invalid value, DCount gives 0, and DSum gives the text "0" instead of the integer it
    // returns for an empty sum on an open connection. SaveSetting throws, so a lost write doesn't
    // go unnoticed.
    Conn.Close();
    EXPECT_FALSE(Conn.DLookup(QStringLiteral("Vouchers"), QStringLiteral("Credits"), QString()).isValid());
    EXPECT_EQ(Conn.DCount(QStringLiteral("Vouchers"), QString()), 0);
    EXPECT_EQ(Conn.DSum(QStringLiteral("Vouchers"), QStringLiteral("Credits"), QString()), QVariant(QStringLiteral("0")));
    EXPECT_FALSE(Conn.GetNextID(QStringLiteral("Vouchers"), QStringLiteral("Voucher_id"), QString()).isValid());
    EXPECT_FALSE(Conn.Exec(QStringLiteral("DELETE FROM Vouchers")));
    EXPECT_FALSE(Conn.OpenRecordSet(QStringLiteral("SELECT 1")).has_value());
    EXPECT_FALSE(Conn.TableExists(QStringLiteral("Vouchers")));
    EXPECT_EQ(Conn.ReadSetting(1, QStringLiteral("x")), QVariant(QStringLiteral("x")));
    EXPECT_THROW(Conn.SaveSetting(1, QStringLiteral("Version"), QStringLiteral("y")), EDatabaseError);
}

TEST_F(AdoConnectionTest, NextIdStepsNumbersAndTexts)
{
    // An empty table starts at 1. With criteria, numbering runs within the matching rows: type 0
    // has a maximum of 2 and gives 3, while type 1 has a maximum of 1 and gives 2.
    EXPECT_EQ(Conn.GetNextID(QStringLiteral("LColor"), QStringLiteral("Item_id"), QString()), QVariant(1.0));
    EXPECT_EQ(Conn.GetNextID(QStringLiteral("Vouchers"), QStringLiteral("Voucher_id"), QStringLiteral("Voucher_type=0")),
              QVariant(3.0));
    EXPECT_EQ(Conn.GetNextID(QStringLiteral("Vouchers"), QStringLiteral("voucher_id"), QStringLiteral("Voucher_type=1")),
              QVariant(2.0));
    // A criteria the database refuses is an error, not "no maximum" (which
    // would hand out a number already taken).
    EXPECT_THROW(Conn.GetNextID(QStringLiteral("Vouchers"), QStringLiteral("Voucher_id"), QStringLiteral("nonsense(")),
                 EDatabaseError);

    // Only the last character of a text maximum is stepped. A digit is replaced by its successor
    // and anything else gets a 1 appended. There is no carry: in "B19" the 9 becomes 10, which
    // gives "B110" and not "B20".
    const struct { const char* max; const char* next; } texts[] = {
        {nullptr, "1"}, {"A", "A1"}, {"A7", "A8"}, {"A9", "A10"}, {"Z", "Z1"}, {"0", "1"}, {"B19", "B110"}};
    for (const auto& t : texts) {
        // Emptying the table on each pass makes the inserted text the sole candidate for the
        // maximum; the nullptr case inserts nothing and so tests an empty table.
        Conn.Db().execute(QStringLiteral("DELETE FROM OpenedSynchForm"));
        if (t.max)
            Conn.Db().execute(QStringLiteral("INSERT INTO OpenedSynchForm (User_Id, FormClassName) VALUES (1, ?)"),
                              {QString::fromUtf8(t.max)});
        EXPECT_EQ(Conn.GetNextID(QStringLiteral("OpenedSynchForm"), QStringLiteral("FormClassName"), QString()),
                  QVariant(QString::fromUtf8(t.next)))
            << (t.max ? t.max : "(empty)");
    }

    EXPECT_THROW(Conn.GetNextID(QStringLiteral("NoSuchTable"), QStringLiteral("Item_id"), QString()), EDatabaseError);
    EXPECT_THROW(Conn.GetNextID(QStringLiteral("LColor"), QStringLiteral("NoField"), QString()), EDatabaseError);

    // A Bit column is not numbered: an error message and no value.
    EXPECT_FALSE(Conn.GetNextID(QStringLiteral("Vouchers"), QStringLiteral("Deleted"), QString()).isValid());
    // This must be an ASSERT, because last() may not be called on an empty list.
    ASSERT_FALSE(messages.texts.isEmpty());
    EXPECT_EQ(messages.texts.last(), QStringLiteral("GetNextID error: Unsupported field data type."));
}

TEST_F(AdoConnectionTest, ExecRunsAllStatementsOrNone)
{
    // Empty statements between semicolons are skipped, and a semicolon inside quotes doesn't split
    // the text: 'a;b' arrives whole, so joining it with the updated 'y' gives "a;by".
    EXPECT_TRUE(Conn.Exec(QStringLiteral(" ; INSERT INTO LColor VALUES (1, 'a;b', 'x');;  ; UPDATE LColor SET Name_e = 'y';")));
    EXPECT_EQ(scalar(QStringLiteral("SELECT Name_a || Name_e FROM LColor")).toString(), QStringLiteral("a;by"));
    EXPECT_TRUE(Conn.Exec(QStringLiteral("  ")));

    // Three statements, the second failing: none of them stays.
    EXPECT_FALSE(Conn.Exec(QStringLiteral("INSERT INTO LColor VALUES (2, 'b', 'b'); "
                                          "INSERT INTO LColor VALUES (1, 'dup', 'dup'); "
                                          "INSERT INTO LColor VALUES (3, 'c', 'c')")));
    // The second insert repeats Item 1, which the first script already stored, hence the UNIQUE
    // message. The count of 1 then shows that row 2, inserted before the failure, was undone as
    // well.
    EXPECT_TRUE(Conn.ErrorMessage.contains(QStringLiteral("UNIQUE"))) << Conn.ErrorMessage.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM LColor")).toInt(), 1);
    // A failed script must also end its transaction; otherwise later statements on this connection
    // would join it and could be lost with it.
    EXPECT_FALSE(Conn.Db().inTransaction());

    const char* refused[] = {"DROP TABLE LColor", "SELECT * FROM LColor", "PRAGMA foreign_keys=ON",
                             "DELETE FROM LColor; COMMIT", "UPDATE secUsers SET User_pass = 'x'",
                             "ATTACH DATABASE 'other.db' AS o"};
    for (const char* sql : refused) {
        EXPECT_FALSE(Conn.Exec(QString::fromUtf8(sql))) << sql;
        EXPECT_FALSE(Conn.ErrorMessage.isEmpty());
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM LColor")).toInt(), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT User_pass FROM secUsers")).toString(), QStringLiteral("hash"));
}

TEST_F(AdoConnectionTest, RecordSetsAndRowLookups)
{
    const auto rs = Conn.OpenRecordSet(QStringLiteral("SELECT Voucher_id, Credits FROM Vouchers ORDER BY Voucher_type, Voucher_id"));
    // The optional is dereferenced right below, so an empty one has to stop the test here.
    ASSERT_TRUE(rs.has_value());
    EXPECT_EQ(rs->rows.size(), 3);
    EXPECT_EQ(rs->columns[1].originTable, QStringLiteral("Vouchers"));

    EXPECT_FALSE(Conn.OpenRecordSet(QStringLiteral("SELECT nope FROM Vouchers")).has_value());
    // The failed SQL is appended to the database's message after a line break, so the message
    // alone identifies the query.
    EXPECT_TRUE(Conn.ErrorMessage.endsWith(QStringLiteral("\r\nSELECT nope FROM Vouchers"))) << Conn.ErrorMessage.toStdString();

    // The caller sizes the list to match the selected columns. The filler 7 makes it visible that
    // elements are really overwritten.
    QVariantList values(2, QVariant(7));
    EXPECT_TRUE(Conn.DLookup(QStringLiteral("SELECT Voucher_id, Credits FROM Vouchers WHERE Voucher_type=1"), values));
    EXPECT_EQ(values[0].toInt(), 1);
    EXPECT_EQ(values[1].toDouble(), 0.0);
    EXPECT_FALSE(Conn.DLookup(QStringLiteral("SELECT Voucher_id FROM Vouchers WHERE Voucher_type=9"), values));
    EXPECT_FALSE(values[0].isValid()); // cleared first
    // Remembering the count proves that the mismatch of one column against two elements shows
    // exactly one message, not one left from earlier.
    const int shown = int(messages.texts.size());
    EXPECT_FALSE(Conn.DLookup(QStringLiteral("SELECT Voucher_id FROM Vouchers"), values));
    ASSERT_EQ(messages.texts.size(), shown + 1);
    EXPECT_EQ(messages.texts.last(), QStringLiteral("DLookup: number of fields not the same as output array."));
}

TEST_F(AdoConnectionTest, NamesTablesAndFields)
{
    // The text direction selects which of the two name columns is returned. A missing row gives an
    // empty string, whereas a table lacking one of those columns shows a message and raises
    // EAbort.
    EXPECT_EQ(Conn.NameLookup(QStringLiteral("LStatus"), QStringLiteral("Item_id=3"), bdRightToLeft), QStringLiteral("مؤجرة"));
    EXPECT_EQ(Conn.NameLookup(QStringLiteral("LStatus"), QStringLiteral("Item_id=3"), bdLeftToRight), QStringLiteral("Rented"));
    EXPECT_EQ(Conn.NameLookup(QStringLiteral("LStatus"), QStringLiteral("Item_id=30"), bdLeftToRight), QString());
    EXPECT_THROW(Conn.NameLookup(QStringLiteral("Weights"), QString(), bdLeftToRight), EAbort);
    EXPECT_EQ(messages.texts.last(), QStringLiteral("Either [Name_a] or [Name_e] field doesn't exist."));

    // Names match regardless of case and may be in square brackets. SQLite's own schema table is
    // reported as absent although it can be queried.
    EXPECT_TRUE(Conn.TableExists(QStringLiteral("vouchers")));
    EXPECT_TRUE(Conn.TableExists(QStringLiteral("[LMonth]")));
    EXPECT_FALSE(Conn.TableExists(QStringLiteral("Bills_a")));
    EXPECT_FALSE(Conn.TableExists(QStringLiteral("sqlite_schema")));
    EXPECT_TRUE(Conn.FieldExists(QStringLiteral("Vouchers"), QStringLiteral("CREDITS")));
    EXPECT_FALSE(Conn.FieldExists(QStringLiteral("Vouchers"), QStringLiteral("Bill_id")));
}

TEST(LookupTextForms, RendersValuesAsTheSystemShowsThem)
{
    // The sum 0.1 + 0.2 is stored as 0.30000000000000004, so reals must be rounded to fewer than
    // 17 significant digits, yet 1234567.8912 must keep all its 11. Whole reals lose their decimal
    // point, and an invalid value becomes empty text.
    const struct { QVariant value; const char* text; } cases[] = {
        {QVariant(qlonglong(42)), "42"}, {QVariant(30.0), "30"}, {QVariant(-0.5), "-0.5"},
        {QVariant(0.1 + 0.2), "0.3"}, {QVariant(1234567.8912), "1234567.8912"}, {QVariant(true), "True"},
        {QVariant(), ""}, {QVariant(QStringLiteral("x")), "x"},
        {QVariant::fromValue(Currency::fromString(QStringLiteral("12.5"))), "12.5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LookupText(c.value), QString::fromUtf8(c.text)) << c.text;
}

class SettingsAccessTest : public DatabaseTest {
protected:
    // Reads the stored text straight from the table, bypassing ReadSetting and its cache. The
    // const_cast is there because scalar() isn't const.
    QString value(int id, int user = 0) const
    {
        return const_cast<SettingsAccessTest*>(this)
            ->scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE Setting_id=? AND User_ID=?"), {id, user})
            .toString();
    }
};

TEST_F(SettingsAccessTest, ReadWritesAMissingRowAndTakesTheDefaultForEmpty)
{
    // Reading has a side effect here: a missing row is created with the default as its value and
    // no name.
    EXPECT_EQ(Conn.ReadSetting(4, QStringLiteral("/b/")), QVariant(QStringLiteral("/b/")));
    EXPECT_EQ(value(4), QStringLiteral("/b/"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT Setting_name FROM Settings WHERE Setting_id=4")).toString(), QString());

    Conn.Db().execute(QStringLiteral("INSERT INTO Settings (Setting_id, Setting_name, Setting_value) VALUES (9, 'N', '')"));
    // An existing row with empty text also yields the default, but nothing is written. That is why
    // the same row can answer 5 now and false two lines later, each in the type the caller passed.
    EXPECT_EQ(Conn.ReadSetting(9, 5), QVariant(5));
    EXPECT_EQ(value(9), QString()); // the row is not changed
    EXPECT_EQ(Conn.ReadSetting(9, false), QVariant(false));
}

TEST_F(SettingsAccessTest, SaveKeepsAStoredNameAndFillsAnEmptyOne)
{
    Conn.SaveSetting(1, QStringLiteral("Version"), QStringLiteral("4.0.2"));
    // Once a row has a name, a later save changes just the value; the different name given here is
    // ignored.
    Conn.SaveSetting(1, QStringLiteral("Other"), QStringLiteral("4.0.3"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT Setting_name FROM Settings WHERE Setting_id=1")).toString(), QStringLiteral("Version"));
    EXPECT_EQ(value(1), QStringLiteral("4.0.3"));
    // This read creates a nameless row, so the save that follows has an empty name to fill.
    Conn.ReadSetting(2, QString());
    Conn.SaveSetting(2, QStringLiteral("Storage path"), QStringLiteral("/s"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT Setting_name FROM Settings WHERE Setting_id=2")).toString(), QStringLiteral("Storage path"));
    Conn.SaveSetting(3, QStringLiteral("DoBackup"), true);
    Conn.SaveSetting(6, QStringLiteral("BackupCount"), 10);
    EXPECT_EQ(value(3), QStringLiteral("True"));
    EXPECT_EQ(value(6), QStringLiteral("10"));
    EXPECT_THROW(Conn.SaveSetting(7, QStringLiteral("Firm"), QString(129, QLatin1Char('x'))), EDatabaseError);
}

TEST_F(SettingsAccessTest, TheFirstRowOfAnIdIsUsed)
{
    // User 7's row is inserted first, so it is the one expected although user 0 has a row too:
    // User_ID plays no part in the choice. Saving must pick the same row as reading, or a saved
    // value wouldn't be read back.
    Conn.Db().execute(QStringLiteral("INSERT INTO Settings (Setting_id, User_ID, Setting_value) VALUES (108, 7, 'seven'), (108, 0, 'zero')"));
    EXPECT_EQ(Conn.ReadSetting(108, QString()), QVariant(QStringLiteral("seven")));
    Conn.SaveSetting(108, QStringLiteral("LockDesktop"), QStringLiteral("changed"));
    EXPECT_EQ(value(108, 7), QStringLiteral("changed"));
    EXPECT_EQ(value(108, 0), QStringLiteral("zero"));
}

TEST_F(SettingsAccessTest, TheCacheNeverServesAStaleValue)
{
    Conn.SaveSetting(110, QStringLiteral("Recalc_StartDate"), 20240101);
    // This first read gives the cache a chance to hold 20240101, without which the following steps
    // would prove nothing about stale values.
    EXPECT_EQ(LookupText(Conn.ReadSetting(110, 0)), QStringLiteral("20240101"));

    // Written by another path on the same connection (a provider, Exec).
    EXPECT_TRUE(Conn.Exec(QStringLiteral("UPDATE Settings SET Setting_value = '20240202' WHERE Setting_id = 110")));
    EXPECT_EQ(LookupText(Conn.ReadSetting(110, 0)), QStringLiteral("20240202"));

    // Written by another connection.
    {
        // The inner scope closes the second connection before the setting is read again through
        // Conn.
        SqliteConnection other;
        other.open(dbFile);
        other.execute(QStringLiteral("UPDATE Settings SET Setting_value = '20240303' WHERE Setting_id = 110"));
    }
    EXPECT_EQ(LookupText(Conn.ReadSetting(110, 0)), QStringLiteral("20240303"));

    // Read inside a transaction that is then rolled back: the value read there is gone.
    {
        // No commit is called, so leaving the scope rolls the save back. The read inside must see
        // the uncommitted 1, but the cache may not keep it: afterwards the answer has to be
        // 20240303 again.
        SqliteTransaction tx(Conn.Db());
        Conn.SaveSetting(110, QString(), 1);
        EXPECT_EQ(LookupText(Conn.ReadSetting(110, 0)), QStringLiteral("1"));
    }
    EXPECT_EQ(LookupText(Conn.ReadSetting(110, 0)), QStringLiteral("20240303"));
}

} // namespace T11_AdoDBTest

namespace T11_AdoDBTest {

TEST_F(SettingsAccessTest, ClientSqlCannotMoveTheServersFolders)
{
    Conn.SaveSetting(4, QStringLiteral("BackupPath"), QStringLiteral("/srv/backup/"));
    // Four routes to the same result are covered: changing the value, deleting the row, adding a
    // row and renumbering one. The insert for user 5 counts because reading a setting ignores the
    // user, so that row could become the one used for id 2.
    const char* refused[] = {
        "UPDATE Settings SET Setting_value = '/etc/' WHERE Setting_id = 4",
        "DELETE FROM Settings WHERE Setting_id = 4",
        "INSERT INTO Settings (Setting_id, User_ID, Setting_value) VALUES (2, 5, '/tmp/')",
        "UPDATE Settings SET Setting_id = 2 WHERE Setting_id = 4",
    };
    for (const char* sql : refused) {
        EXPECT_FALSE(Conn.Exec(QString::fromUtf8(sql))) << sql;
        EXPECT_TRUE(Conn.ErrorMessage.contains(QStringLiteral("cannot be changed by a client"))) << Conn.ErrorMessage.toStdString();
    }
    EXPECT_EQ(LookupText(Conn.ReadSetting(4, QString())), QStringLiteral("/srv/backup/"));
    // The client's own options stay writable, and the server still writes its folders.
    EXPECT_TRUE(Conn.Exec(QStringLiteral("INSERT INTO Settings (Setting_id, Setting_value) VALUES (156, '/x/acc.db')")));
    // SaveSetting isn't bound by the restriction that Exec applies to the same row.
    Conn.SaveSetting(4, QStringLiteral("BackupPath"), QStringLiteral("/srv/other/"));
    EXPECT_EQ(LookupText(Conn.ReadSetting(4, QString())), QStringLiteral("/srv/other/"));
}

} // namespace T11_AdoDBTest
