#include "ServerTestSupport.h"

#include "DB_Upgrade.h"
#include "SchemaCatalogue.h"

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
    auto& db = Conn.Db();
    db.execute(QStringLiteral("INSERT INTO Customers (Item_id, Name_a, Name_e) VALUES (1, 'ع', 'C')"));
    db.execute(QStringLiteral("INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Rate, Freq) "
                              "VALUES (1, 20261120, 0, 1, 100, 2)"));
    db.execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Debits, Credits, "
                              "Pay_method, Deleted) VALUES (0, 1, 14480703, 1, 0, 150, 0, 0)"));
    // As the earlier server posted them.
    db.execute(QStringLiteral("INSERT INTO Cust_ledger VALUES (1, 1448, 7, 0, 0, 0, 150, 0, 150), "
                              "(1, 2026, 11, 0, 150, 200, 0, 50, 0)"));
    db.execute(QStringLiteral("INSERT INTO Cash_ledger VALUES (1448, 7, 0, 0, 150, 0, 150, 0)"));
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

} // namespace DB_UpgradeTest
