/*
 * Checks how rows of the Settings table and the shared setup record are turned into each other. A
 * test prepares rows by SQL or fields of the record, calls LoadServerSettings or
 * SaveServerSettings for a user id, then compares the table with what it expects, or the record as
 * SetupDataSnapshot gives it. The record outlives a single load or save, so it is changed here
 * under SetupDataLock, and tests that depend on its starting values assign a fresh one first.
 */
#include "ServerTestSupport.h"

#include "Server_Settings.h"

namespace Server_SettingsTest {

class ServerSettingsTest : public ServerTestSupport::DatabaseTest {
protected:
    // A row is found by option and user together. A missing row gives an invalid variant, which is
    // how the save test tells an option never written from one written empty.
    QVariant row(int id, int user = 0) { return scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE Setting_id=? AND User_ID=?"), {id, user}); }
    int rows() { return scalar(QStringLiteral("SELECT count(*) FROM Settings")).toInt(); }
};

TEST_F(ServerSettingsTest, FirstLoadWritesTheDefaultRowOfEveryOption)
{
    LoadServerSettings(Conn, 0, 0);
    int loaded = 0;
    // The expected count comes from the definitions, so a new option needs no change here. An
    // option whose serverLoad is None gets no row from the load.
    for (const SettingDefinition& d : SettingDefinitions())
        loaded += d.serverLoad != SettingRow::None ? 1 : 0;
    EXPECT_EQ(rows(), loaded);
    const struct { int id; const char* text; } defaults[] = {
        {1, "4.0.2"}, {6, "10"}, {136, "-1"}, {3, "False"}, {135, "True"}, {2, ""}, {100, "إسم المنشأة"},
        {174, "1"}, {188, ""},
    };
    for (const auto& d : defaults)
        EXPECT_EQ(row(d.id).toString(), QString::fromUtf8(d.text)) << d.id;
    EXPECT_EQ(row(4).toString(), QStringLiteral("BackUp/"));  // below the home, wherever the database goes
    EXPECT_EQ(scalar(QStringLiteral("SELECT Setting_name FROM Settings WHERE Setting_id=176")).toString(), QStringLiteral("Numbering[3]"));
    const TAppSetupDataRec s = SetupDataSnapshot();
    EXPECT_EQ(s.Version, QStringLiteral("4.0.2"));
    EXPECT_EQ(s.BackupCount, 10);
    EXPECT_EQ(s.DefaultBranchID, -1);
    EXPECT_TRUE(s.AllowDues);
    EXPECT_EQ(s.CurrNames[3], QStringLiteral("ريالاً"));
    // A second load finds every row and writes nothing.
    LoadServerSettings(Conn, 0, 0);
    EXPECT_EQ(rows(), loaded);
}

TEST_F(ServerSettingsTest, StoredValuesLoadAndEmptyOnesGiveTheDefault)
{
    Conn.Db().execute(QStringLiteral("INSERT INTO Settings (Setting_id, Setting_value) VALUES (3, ''), (6, '3'), (155, 'True'), "
                                     "(159, '123456789012'), (137, 'nonsense')"));
    LoadServerSettings(Conn, 0, 0);
    const TAppSetupDataRec s = SetupDataSnapshot();
    EXPECT_FALSE(s.DoBackup);
    EXPECT_EQ(row(3).toString(), QString()); // not rewritten
    EXPECT_EQ(s.BackupCount, 3);
    EXPECT_TRUE(s.LinkToAccounts);
    // The stored text is a count of the currency's units, not a decimal amount, and this one is
    // larger than 32 bits can hold.
    EXPECT_EQ(s.AccCust, Currency::fromUnits(123456789012));
    EXPECT_TRUE(s.AllowSequenceTours); // unreadable text: the default
}

TEST_F(ServerSettingsTest, PerUserRowsBelongToTheirUser)
{
    Conn.Db().execute(QStringLiteral("INSERT INTO Settings (Setting_id, User_ID, Setting_value) VALUES (108, 7, 'True'), (164, 7, 'True')"));
    LoadServerSettings(Conn, 0, 0);
    EXPECT_FALSE(SetupDataSnapshot().LockDesktop);
    EXPECT_FALSE(SetupDataSnapshot().TimeAM_PM);
    // User 7's row does not stand in for user 0's: the load finds none for user 0 and writes the
    // default.
    EXPECT_EQ(row(108, 0).toString(), QStringLiteral("False"));
    LoadServerSettings(Conn, 7, 0);
    EXPECT_TRUE(SetupDataSnapshot().LockDesktop);
    EXPECT_TRUE(SetupDataSnapshot().TimeAM_PM);
}

TEST_F(ServerSettingsTest, SaveWritesOnlyItsOptionsAndKeepsNames)
{
    // Three starting points: a value the save must leave alone, a name of the office's own that
    // must survive a new value, and an empty name that the save fills in.
    Conn.Db().execute(QStringLiteral("INSERT INTO Settings (Setting_id, Setting_name, Setting_value) VALUES "
                                     "(1, 'Version', '3.9'), (3, 'My name', 'False'), (6, '', '1')"));
    {
        QMutexLocker locker(&SetupDataLock());
        TAppSetupDataRec& s = SetupData();
        s = TAppSetupDataRec();
        s.Version = QStringLiteral("9.9.9");
        s.Storage_path = QStringLiteral("/x");
        s.BackupLastDate = 20240101;
        s.DoBackup = true;
        s.BackupCount = 4;
        s.TimeAM_PM = true;
        s.AdviseFooter[1][4] = QStringLiteral("last line");
        s.FirmInfo.FirmName = QString(200, QLatin1Char('F')); // longer than the column: logged and skipped
    }
    SaveServerSettings(Conn, 5, 0);
    // The record holds 9.9.9, yet the row keeps 3.9: the save passes over this option, and creates
    // no row for 2 or 5.
    EXPECT_EQ(row(1).toString(), QStringLiteral("3.9"));
    EXPECT_FALSE(row(2).isValid());
    EXPECT_FALSE(row(5).isValid());
    EXPECT_EQ(row(3).toString(), QStringLiteral("True"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT Setting_name FROM Settings WHERE Setting_id=3")).toString(), QStringLiteral("My name"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT Setting_name FROM Settings WHERE Setting_id=6")).toString(), QStringLiteral("BackupCount"));
    EXPECT_EQ(row(6).toString(), QStringLiteral("4"));
    EXPECT_FALSE(row(100).isValid());
    EXPECT_EQ(row(101).toString(), QString()); // the next option was written
    EXPECT_EQ(row(164, 0).toString(), QStringLiteral("True")); // saved for user 0
    EXPECT_EQ(row(108, 5).toString(), QStringLiteral("False")); // a per-user option for user 5
    EXPECT_EQ(row(188).toString(), QStringLiteral("last line"));
    EXPECT_EQ(row(145, 5).toString(), QString()); // never loaded: written empty
}

TEST_F(ServerSettingsTest, AnUnreadableTableLeavesTheDefaults)
{
    Conn.Db().execute(QStringLiteral("DROP TABLE Settings"));
    {
        QMutexLocker locker(&SetupDataLock());
        // A fresh record drops what an earlier load left, so the values checked below cannot be
        // leftovers.
        SetupData() = TAppSetupDataRec();
    }
    LoadServerSettings(Conn, 0, 0);
    EXPECT_EQ(SetupDataSnapshot().BackupCount, 10);
    EXPECT_EQ(SetupDataSnapshot().Version, QStringLiteral("4.0.2"));
    SaveServerSettings(Conn, 0, 0); // logged, not thrown
}

} // namespace Server_SettingsTest
