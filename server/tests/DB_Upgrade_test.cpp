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
