/*
 * Checks how a TDM opens two neighbour databases and picks its posting messages. The accounting
 * path travels through the shared SetupData, so setLink must run before ConnectTOLedgoraDB;
 * ConnectTOLinmoraDB is handed its path directly.
 */
#include "ServerTestSupport.h"

#include "Data_Module.h"
#include "Server_Settings.h"

#include <QDir>

namespace Data_ModuleTest {

class DataModuleTest : public ServerTestSupport::HomeTest {
protected:
    void setLink(bool on, const QString& path)
    {
        // Held until the function returns, so the switch and the path change together for whoever
        // else takes this lock.
        QMutexLocker locker(&SetupDataLock());
        SetupData().LinkToAccounts = on;
        SetupData().AccountsPath = path;
    }
    QString accounts()
    {
        const QString file = homePath(QStringLiteral("accounts.db"));
        SqliteConnection db;
        // The journal mode chosen here is what the first test reads back as "delete" once dm has
        // connected.
        db.open(file, SqliteConnection::OpenMode::ReadWriteCreate, SqliteConnection::Journal::Delete);
        db.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS Fiscal_periods (Firm_id INT, Year_id INT, Period_id INT, Date_Start INT, Date_end INT)"));
        return file;
    }
    TDM dm;
};

TEST_F(DataModuleTest, AccountingDatabaseOpensOnlyWhenLinked)
{
    // The path names no file, so a connect that ignored the switch would throw, as the missing
    // path does in the next test.
    setLink(false, homePath(QStringLiteral("nothing.db")));
    EXPECT_NO_THROW(dm.ConnectTOLedgoraDB());
    EXPECT_FALSE(dm.ConnAccount.isOpen());

    setLink(true, accounts());
    dm.ConnectTOLedgoraDB();
    ASSERT_TRUE(dm.ConnAccount.isOpen());
    EXPECT_EQ(dm.ConnAccount.scalar(QStringLiteral("SELECT count(*) FROM Fiscal_periods")).toInt(), 0);
    // The file's own journal mode is left as it was.
    EXPECT_EQ(dm.ConnAccount.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("delete"));
}

TEST_F(DataModuleTest, NeighbourPathsMustNameExistingFiles)
{
    const QString missing = homePath(QStringLiteral("missing.db"));
    // An absent file, a directory and an empty path: a bare existence check would let the
    // directory through.
    const QString cases[] = {missing, home.path(), QString()};
    for (const QString& path : cases) {
        setLink(true, path);
        EXPECT_THROW(dm.ConnectTOLedgoraDB(), EDatabaseError) << path.toStdString();
        EXPECT_THROW(dm.ConnectTOLinmoraDB(path), EDatabaseError) << path.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(missing)); // never created
    EXPECT_FALSE(dm.ConnAccount.isOpen());
}

TEST_F(DataModuleTest, CallAccountingStaysOpenUntilDisconnected)
{
    const QString file = accounts();
    dm.ConnectTOLinmoraDB(file);
    EXPECT_TRUE(dm.conComm.isOpen());
    // Throws on a closed connection, so silence here shows the path is not even looked at.
    dm.ConnectTOLinmoraDB(homePath(QStringLiteral("missing.db"))); // already open: nothing
    EXPECT_EQ(dm.conComm.fileName(), file);
    dm.DisconnectLinmoraDB();
    EXPECT_FALSE(dm.conComm.isOpen());
}

TEST_F(DataModuleTest, PostingMessages)
{
    EXPECT_EQ(dm.MSG1(8), QStringLiteral("Post voucher collect  no. (@) from Hostara."));
    EXPECT_EQ(dm.MSG1(11), QStringLiteral("Post sales invoice no. (@) from Hostara."));
    // No message has number 6: the user is told through messages, and EAbort then stops the
    // caller.
    EXPECT_THROW(dm.MSG1(6), EAbort);
    EXPECT_EQ(messages.texts.last(), QStringLiteral("The item (6) does not exist."));
}

} // namespace Data_ModuleTest
