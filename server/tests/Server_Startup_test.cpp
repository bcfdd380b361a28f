// Start-up pieces in process: the database connection step and the ports of
// the ini file (the windows' part is in tests/windows).

#include "ServerTestSupport.h"

#include "Archive_New.h"
#include "Data_Module.h"
#include "Server_Container.h"
#include "Server_Startup.h"
#include "Setting_Port.h"

#include <QDir>
#include <QFile>

namespace Server_Startup_test {

using ServerTestSupport::HomeTest;

class StartupTest : public HomeTest {
protected:
    // The container installs its own presenter; these tests read the messages
    // from the log.
    QString LogText() const
    {
        // A log that cannot be opened reads as empty text, so a check for a message fails with an
        // ordinary expectation.
        QFile log(LogFileName);
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
    // Creating a database also makes it the configured one: the tests connect to it without
    // writing the ini's connection section themselves.
    void CreateDatabase(const QString& name)
    {
        TArchiveNewInput input;
        input.ArchiveName = name;
        input.Password1 = input.Password2 = QStringLiteral("pw");
        CreateNewDatabase(input);
    }
};

TEST_F(StartupTest, ConnectToDatabaseOpensTheConfiguredDatabase)
{
    // The container is built on dm, so dm is declared first and destroyed last.
    TDM dm;
    TServerContainer container(dm);
    // Nothing configured: a clear message, no attempt.
    EXPECT_FALSE(ConnectToDatabase(container));
    EXPECT_TRUE(LogText().contains(QLatin1String("--create-db NAME --admin-password-file FILE")));

    // A database whose stamp is old is brought up to date, then opened.
    CreateDatabase(QStringLiteral("Fleet"));
    {
        // The inner scope closes this connection before the server's own step opens the same file.
        SqliteConnection db;
        db.open(DatabaseFileName(DataFolderOf(QString()), QStringLiteral("Fleet")));
        db.execute(QStringLiteral("UPDATE Settings SET Setting_value = '4.0.1' WHERE Setting_id = 1"));
    }
    EXPECT_TRUE(ConnectToDatabase(container));
    QString version;
    bool connected = false;
    // The connection is used on the database thread, so its state is read there too. The captured
    // variables are checked straight after the call, which relies on the function having finished
    // by then.
    container.RunOnDatabaseThread([&] {
        connected = dm.Conn.Connected();
        version = dm.Conn.Db().scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE Setting_id = 1")).toString();
    });
    EXPECT_TRUE(connected);
    EXPECT_EQ(version, QStringLiteral("4.0.2"));
    container.RunOnDatabaseThread([&] { dm.Conn.Close(); });

    // A file that is not a database: its error, then the way out.
    QFile junk(DatabaseFileName(DataFolderOf(QString()), QStringLiteral("Junk")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // SQLite expects its own header at the start of a file, so 4096 bytes of 'x' are refused as no
    // database.
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    WriteConnectionSection(QString(), QStringLiteral("Junk"));
    EXPECT_FALSE(ConnectToDatabase(container));
    EXPECT_TRUE(LogText().contains(QLatin1String("--select-db NAME")));

    // The dialog (a desktop) decides; confirmed, the ini's database opens.
    int asked = 0;
    // Junk still fails, so the callback is asked. It points the ini at Fleet and returns true, and
    // the step then reads the ini again; a single question shows that success ends the asking.
    EXPECT_TRUE(ConnectToDatabase(container, [&] {
        ++asked;
        SelectExistingDatabase(QString(), QStringLiteral("Fleet"));
        return true;
    }));
    EXPECT_EQ(asked, 1);
    WriteConnectionSection(QString(), QStringLiteral("Junk"));
    EXPECT_FALSE(ConnectToDatabase(container, [&] { return false; }));  // cancelled
    // Fleet was left open by the confirmed attempt above, so this also shows that a failed attempt
    // does not leave the former database connected.
    container.RunOnDatabaseThread([&] { connected = dm.Conn.Connected(); });
    EXPECT_FALSE(connected);
}

// The file the ini names is looked at read-only before anything writes to it.
TEST_F(StartupTest, ConnectToDatabaseRefusesWhatIsNoSoundDatabaseAndLeavesItAsItWas)
{
    TDM dm;
    TServerContainer container(dm);
    const QString folder = DataFolderOf(QString());
    QDir().mkpath(folder);
    auto bytesOf = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    };
    auto connected = [&] {
        bool open = false;
        container.RunOnDatabaseThread([&] { open = dm.Conn.Connected(); });
        return open;
    };

    CreateDatabase(QStringLiteral("Damaged"));
    ServerTestSupport::damageDatabase(DatabaseFileName(folder, QStringLiteral("Damaged")));
    {
        // Opening for writing creates the file, and the temporary closes it at the end of the
        // statement. SQLite accepts a zero-byte file as an empty database, so it takes a look at
        // the structure to refuse it.
        QFile(DatabaseFileName(folder, QStringLiteral("Empty"))).open(QIODevice::WriteOnly);
        SqliteConnection other;
        // With a rollback journal the committed table is in the main file itself, not in a
        // write-ahead log beside it, so the bytes compared later are the whole database.
        other.open(DatabaseFileName(folder, QStringLiteral("Foreign")), SqliteConnection::OpenMode::ReadWriteCreate,
                   SqliteConnection::Journal::Delete);
        other.execute(QStringLiteral("CREATE TABLE notes (a TEXT)"));
        other.execute(QStringLiteral("INSERT INTO notes VALUES ('theirs')"));
    }
    const struct {
        const char* name;
        const char* says;
    } cases[] = {
        {"Empty", "Incorrect archive structure"},
        {"Foreign", "Incorrect archive structure"},
        {"Damaged", "is damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = DatabaseFileName(folder, QLatin1String(c.name));
        // Taken once the file is complete, and compared after both ways in: the start-up step,
        // which returns false, and the selection, which throws.
        const QByteArray before = bytesOf(file);
        WriteConnectionSection(QString(), QLatin1String(c.name));
        EXPECT_FALSE(ConnectToDatabase(container));
        EXPECT_FALSE(connected());
        EXPECT_TRUE(LogText().contains(QLatin1String(c.says))) << qPrintable(LogText());
        EXPECT_EQ(bytesOf(file), before);
        EXPECT_THROW(SelectExistingDatabase(QString(), QLatin1String(c.name)), EDatabaseError);
        EXPECT_EQ(bytesOf(file), before);
    }

    // Asked for, a damaged database is served read-only, and says so.
    const QString damaged = DatabaseFileName(folder, QStringLiteral("Damaged"));
    const QByteArray before = bytesOf(damaged);
    WriteConnectionSection(QString(), QStringLiteral("Damaged"));
    // The last argument asks for read-only service; without it the same file was refused in the
    // loop above.
    EXPECT_TRUE(ConnectToDatabase(container, {}, {}, true));
    EXPECT_TRUE(LogText().contains(QLatin1String("READ-ONLY")));
    QString readError;
    container.RunOnDatabaseThread([&] {
        // The exception is caught on the database thread and only its text is carried out, so the
        // close below runs whether or not the write was refused.
        try {
            dm.Conn.Db().execute(QStringLiteral("UPDATE Settings SET Setting_value = 'x' WHERE Setting_id = 1"));
        } catch (const EDatabaseError& e) {
            readError = e.message();
        }
        // Closed before the bytes are compared, so that anything closing might write would show.
        dm.Conn.Close();
    });
    EXPECT_TRUE(readError.contains(QLatin1String("readonly"))) << qPrintable(readError);
    EXPECT_EQ(bytesOf(damaged), before);
}

TEST_F(StartupTest, AnIniThatCannotBeReadIsSaidToBeUnreadable)
{
    CreateDatabase(QStringLiteral("Fleet"));
    // A folder in the ini's place: unreadable whoever runs the test.
    ASSERT_TRUE(QFile::remove(IniFileName));
    ASSERT_TRUE(QDir().mkpath(IniFileName));
    TDM dm;
    TServerContainer container(dm);
    EXPECT_FALSE(ConnectToDatabase(container));
    EXPECT_TRUE(LogText().contains(QStringLiteral("The settings file %1 cannot be read").arg(IniFileName))) << qPrintable(LogText());
    // An ini that exists but cannot be read must not pass for one that names no database, since
    // that message would send the operator off to create a new one.
    EXPECT_FALSE(LogText().contains(QLatin1String("No database is configured")));
}

TEST_F(StartupTest, PortSection)
{
    // Nothing has written a port yet, and a missing value reads as 0.
    TServerPorts ports = ReadPortSection();
    EXPECT_EQ(ports.TCP, 0);
    EXPECT_EQ(ports.HTTP, 0);
    WriteIniValue(QStringLiteral("Port"), QStringLiteral("TCP"), QStringLiteral("2013"));
    // Text that is no number also reads as 0, without spoiling the TCP value read in the same
    // call.
    WriteIniValue(QStringLiteral("Port"), QStringLiteral("HTTP"), QStringLiteral("eighty"));
    ports = ReadPortSection();
    EXPECT_EQ(ports.TCP, 2013);
    EXPECT_EQ(ports.HTTP, 0);
}

} // namespace Server_Startup_test
