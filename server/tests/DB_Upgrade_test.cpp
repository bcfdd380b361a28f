#include "ServerTestSupport.h"

#include "DB_Upgrade.h"
#include "SchemaCatalogue.h"
#include "SqliteConnection.h"

namespace DB_UpgradeTest {

class DBUpgradeTest : public ServerTestSupport::DatabaseTest {
protected:
    void stamp(const char* version)
    {
        Conn.Db().execute(QStringLiteral("DELETE FROM Settings WHERE Setting_id = 1"));
        if (version)
            Conn.Db().execute(QStringLiteral("INSERT INTO Settings (Setting_id, Setting_name, Setting_value) VALUES (1, 'Version', ?)"),
                              {QString::fromUtf8(version)});
    }
    QString stored() { return scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE Setting_id = 1")).toString(); }
};

TEST_F(DBUpgradeTest, RaisesOldStampsAndReportsEveryOtherOne)
{
    const struct { const char* before; const char* after; const char* message; } cases[] = {
        {"4.0.0", "4.0.2", "Program upgrade completed to Version:4.0.2"},
        {"4.0.1", "4.0.2", "Program upgrade completed to Version:4.0.2"},
        {"3.9", "3.9", "Program upgrade completed to Version:3.9"},
        {"4.0.2", "4.0.2", ""},
        {nullptr, "4.0.2", ""}, // a missing row is written, silently
    };
    for (const auto& c : cases) {
        stamp(c.before);
        QStringList notified;
        const QString message = RunDatabaseUpgrade(Conn, [&](const QString& m) { notified << m; });
        EXPECT_EQ(message, QString::fromUtf8(c.message)) << (c.before ? c.before : "(none)");
        EXPECT_EQ(stored(), QString::fromUtf8(c.after));
        EXPECT_EQ(notified.size(), message.isEmpty() ? 0 : 1);
    }
    // An unknown stamp is reported at every start.
    stamp("3.9");
    EXPECT_FALSE(RunDatabaseUpgrade(Conn).isEmpty());
    EXPECT_FALSE(RunDatabaseUpgrade(dbFile).isEmpty());
    QFile log(LogFileName);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("Program upgrade completed to Version:3.9")));
}

// Earlier servers filed a Hijri-dated document under a month numbered like
// its Hijri year: a receipt of 3 Rajab 1448 (12 December 2026) landed in
// "1448-07", before every Gregorian month, and showed as November's opening
// credit. The upgrade rebuilds such a ledger from the documents, once; a
// ledger that holds only Gregorian months is not touched.
TEST_F(DBUpgradeTest, RebuildsTheLedgersThatHoldHijriMonths)
{
    {
        // Written by the earlier server, with its postings, past this one's triggers.
        SqliteConnection other;
        other.open(dbFile, SqliteConnection::OpenMode::ReadWrite, SqliteConnection::Journal::Keep);
        other.execute(QStringLiteral("INSERT INTO Customers (Item_id, Name_a, Name_e) VALUES (1, 'ع', 'C')"));
        other.execute(QStringLiteral("INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Rate, Freq) "
                                     "VALUES (1, 20261120, 0, 1, 100, 2)"));
        other.execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Debits, Credits, "
                                     "Pay_method, Deleted) VALUES (0, 1, 14480703, 1, 0, 150, 0, 0)"));
        other.execute(QStringLiteral("INSERT INTO Cust_ledger VALUES (1, 1448, 7, 0, 0, 0, 150, 0, 150), "
                                     "(1, 2026, 11, 0, 150, 200, 0, 50, 0)"));
        other.execute(QStringLiteral("INSERT INTO Cash_ledger VALUES (1448, 7, 0, 0, 150, 0, 150, 0)"));
    }
    auto& db = Conn.Db();
    const auto rows = [&](const char* table) {
        QStringList out;
        for (const QVariantList& r : db.query(QStringLiteral("SELECT * FROM %1 ORDER BY 1, 2, 3").arg(QLatin1String(table))).rows) {
            QStringList cells;
            for (const QVariant& v : r)
                cells << v.toString();
            out << cells.join(u' ');
        }
        return out.join(QStringLiteral("; "));
    };
    EXPECT_EQ(RebuildLedgersOfHijriMonths(Conn), 2);
    EXPECT_EQ(rows("Cust_ledger"), QStringLiteral("1 2026 11 0 0 200 0 200 0; 1 2026 12 200 0 0 150 50 0"));
    EXPECT_EQ(rows("Cash_ledger"), QStringLiteral("2026 12 0 0 150 0 150 0"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT Debits FROM Customers WHERE Item_id = 1")).toInt(), 50);

    // Nothing left to mend: the next start leaves the ledgers alone.
    db.execute(QStringLiteral("UPDATE Cust_ledger SET Trans_debits = 201 WHERE Month_id = 11"));
    EXPECT_EQ(RebuildLedgersOfHijriMonths(Conn), 0);
    stamp("4.0.2");
    RunDatabaseUpgrade(Conn);
    EXPECT_EQ(scalar(QStringLiteral("SELECT Trans_debits FROM Cust_ledger WHERE Month_id = 11")).toInt(), 201);
}

// A database made when two parties without an identity document counted as the same document: its index
// is made again at the next start, so that only filled pairs are unique, whatever its version stamp.
// An earlier workstation wrote customers' balances itself: a start brings
// each to the end of the customer's latest ledger month (none: nothing owed)
// and says which it set, with the balance each had.
TEST_F(DBUpgradeTest, BalancesWrittenByHandAreBroughtToTheLedger)
{
    {
        // Written by another program, past the server's triggers.
        SqliteConnection other;
        other.open(dbFile, SqliteConnection::OpenMode::ReadWrite, SqliteConnection::Journal::Keep);
        other.execute(QStringLiteral("INSERT INTO Customers (Item_id, Name_a, Name_e, Debits, Credits) VALUES "
                                     "(1, 'ع', 'Owes', 999, 0), (2, 'ع', 'No ledger', 10, 5), (3, 'ع', 'Right', 75.5, 0)"));
        other.execute(QStringLiteral("INSERT INTO Cust_ledger (Cust_id, Year_id, Month_id, End_debits, End_credits) VALUES "
                                     "(1, 2026, 10, 40, 0), (1, 2026, 11, 0, 12.25), (3, 2026, 11, 75.5, 0)"));
    }
    RunDatabaseUpgrade(Conn);
    QStringList balances;
    for (const QVariantList& r : Conn.Db().query(QStringLiteral("SELECT Item_id, Debits, Credits FROM Customers ORDER BY 1")).rows)
        balances << QStringLiteral("%1 %2/%3").arg(r[0].toString(), r[1].toString(), r[2].toString());
    EXPECT_EQ(balances.join(QStringLiteral("; ")), QStringLiteral("1 0/12.25; 2 0/0; 3 75.5/0"));
    QFile log(LogFileName);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    for (const char* line : {"Customers: Customer 1: Debits 999 Credits 0 set to 0, 12.25",
                             "Customers: Customer 2: Debits 10 Credits 5 set to 0, 0"})
        EXPECT_TRUE(text.contains(QLatin1String(line))) << line;
    EXPECT_FALSE(text.contains(QStringLiteral("Customer 3:")));
}

TEST_F(DBUpgradeTest, TheIdentityIndexesOfAnOlderDatabaseTakeOnlyFilledPairs)
{
    for (const char* table : {"Customers", "Drivers", "Owners"}) {
        const QString t = QString::fromLatin1(table);
        const QString key = t == QLatin1String("Drivers") ? QStringLiteral("Drivers_Key_2") : t + QStringLiteral("_Key_1");
        Conn.Db().execute(QStringLiteral("DROP INDEX ") + key);
        Conn.Db().execute(QStringLiteral("CREATE UNIQUE INDEX %1 ON %2 (ifnull(ID_type, ''), ifnull(ID_number, 0) COLLATE ARABIC_CI_AI)")
                              .arg(key, t));
    }
    RunDatabaseUpgrade(Conn);
    for (const char* table : {"Customers", "Drivers", "Owners"}) {
        SCOPED_TRACE(table);
        const QString t = QString::fromLatin1(table);
        for (int id : {901, 902})
            EXPECT_NO_THROW(Conn.Db().execute(QStringLiteral("INSERT INTO %1 (Item_id, Name_e) VALUES (?, ?)").arg(t),
                                              {id, QStringLiteral("none %1").arg(id)}));
        EXPECT_NO_THROW(Conn.Db().execute(QStringLiteral("INSERT INTO %1 (Item_id, Name_e, ID_type, ID_number) VALUES (903, 'a', 1, 'P-1')").arg(t)));
        EXPECT_ANY_THROW(Conn.Db().execute(QStringLiteral("INSERT INTO %1 (Item_id, Name_e, ID_type, ID_number) VALUES (904, 'b', 1, 'p-1')").arg(t)));
    }
    // Made once: the next start finds them as the schema defines them.
    EXPECT_TRUE(SchemaCatalogue::instance().alignIndexes(Conn.Db()).isEmpty());
}

// A database made before the record locks named their workstation: its lock table as that server made it,
// with a row an older workstation holds. It is not damaged (the check names the column the start adds), and
// the next start adds the column; the rows keep their values and new rows take the name.
TEST_F(DBUpgradeTest, AnOlderDatabaseGainsTheLockRowsWorkstationAndKeepsItsRows)
{
    const SchemaCatalogue& catalogue = SchemaCatalogue::instance();
    TableDef older = *catalogue.table(QStringLiteral("OpenedSynchForm"));
    older.columns.removeIf([](const ColumnDef& c) { return c.addedLater; });
    ASSERT_EQ(older.columns.size(), catalogue.table(QStringLiteral("OpenedSynchForm"))->columns.size() - 1);
    auto& db = Conn.Db();
    db.execute(QStringLiteral("DROP TABLE OpenedSynchForm"));
    db.execute(catalogue.createTableSql(older));
    db.execute(QStringLiteral("INSERT INTO OpenedSynchForm (User_Id, FormClassName, FormCategory, Param_data_1, "
                              "Opening_Date, Opening_Time) VALUES (3, 'TContractEdit', 'Contract', '12', 20261213, 930)"));

    const StructureReport before = catalogue.checkStructure(db);
    EXPECT_TRUE(before.ok()) << qPrintable(before.text());
    EXPECT_EQ(before.columnsToAdd, QStringList{QStringLiteral("OpenedSynchForm.Workstation_Name")});
    EXPECT_TRUE(before.text().contains(QLatin1String("OpenedSynchForm.Workstation_Name")));

    stamp("4.0.2");  // the column is added whatever the version stamp
    RunDatabaseUpgrade(dbFile);
    const StructureReport after = catalogue.checkStructure(db);
    EXPECT_TRUE(after.ok() && after.columnsToAdd.isEmpty() && after.typeMismatches.isEmpty()) << qPrintable(after.text());
    const SqlResult kept = db.query(QStringLiteral("SELECT User_Id, FormClassName, FormCategory, Param_data_1, Param_data_2, "
                                                   "Opening_Date, Opening_Time, Workstation_Name FROM OpenedSynchForm"));
    ASSERT_EQ(kept.rows.size(), 1);
    QStringList values;
    for (const QVariant& v : kept.rows[0])
        values << (v.isNull() ? QStringLiteral("(null)") : v.toString());
    EXPECT_EQ(values.join(u' '), QStringLiteral("3 TContractEdit Contract 12 -1 20261213 930 (null)"));
    // The column is the catalogue's: a name up to 100 characters, Arabic as well.
    const QString lock = QStringLiteral("INSERT INTO OpenedSynchForm (User_Id, FormClassName, Workstation_Name) VALUES (4, ?, ?)");
    EXPECT_NO_THROW(db.execute(lock, {QStringLiteral("a"), QStringLiteral("مكتب-الاستقبال")}));
    EXPECT_NO_THROW(db.execute(lock, {QStringLiteral("b"), QString(100, u'x')}));
    EXPECT_THROW(db.execute(lock, {QStringLiteral("c"), QString(101, u'x')}), SqliteError);
    // Added once: the next start finds it there.
    EXPECT_TRUE(catalogue.addMissingColumns(db).isEmpty());
    QFile log(LogFileName);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(log.readAll()).count(QLatin1String("columns added as the schema defines them: "
                                                                   "OpenedSynchForm.Workstation_Name")),
              1);
}

} // namespace DB_UpgradeTest
