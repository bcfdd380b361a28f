#include "ServerTestSupport.h"

#include "DB_Upgrade.h"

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

} // namespace DB_UpgradeTest
