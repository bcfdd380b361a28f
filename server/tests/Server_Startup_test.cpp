// Start-up pieces in process: the database connection step, the ports of the
// ini file and the port dialog, the tray icon's logic and the main window's
// menu.

#include "ServerTestSupport.h"

#include "Archive_New.h"
#include "Data_Module.h"
#include "Server_Container.h"
#include "Server_Main_Form.h"
#include "Server_Startup.h"
#include "Setting_Port.h"
#include "T11_SystemTray.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

namespace Server_Startup_test {

using ServerTestSupport::HomeTest;

class StartupTest : public HomeTest {
protected:
    // The container installs its own presenter; these tests read the messages
    // from the log.
    QString LogText() const
    {
        QFile log(LogFileName);
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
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
    TDM dm;
    TServerContainer container(dm);
    // Nothing configured: a clear message, no attempt.
    EXPECT_FALSE(ConnectToDatabase(container));
    EXPECT_TRUE(LogText().contains(QLatin1String("--create-db NAME --admin-password-file FILE")));

    // A database whose stamp is old is brought up to date, then opened.
    CreateDatabase(QStringLiteral("Fleet"));
    {
        SqliteConnection db;
        db.open(DatabaseFileName(DataFolderOf(QString()), QStringLiteral("Fleet")));
        db.execute(QStringLiteral("UPDATE Settings SET Setting_value = '4.0.1' WHERE Setting_id = 1"));
    }
    EXPECT_TRUE(ConnectToDatabase(container));
    QString version;
    bool connected = false;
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
    junk.write(QByteArray(4096, 'x'));
    junk.close();
    WriteConnectionSection(QString(), QStringLiteral("Junk"));
    EXPECT_FALSE(ConnectToDatabase(container));
    EXPECT_TRUE(LogText().contains(QLatin1String("--select-db NAME")));

    // The dialog (a desktop) decides; confirmed, the ini's database opens.
    int asked = 0;
    EXPECT_TRUE(ConnectToDatabase(container, [&] {
        ++asked;
        SelectExistingDatabase(QString(), QStringLiteral("Fleet"));
        return true;
    }));
    EXPECT_EQ(asked, 1);
    WriteConnectionSection(QString(), QStringLiteral("Junk"));
    EXPECT_FALSE(ConnectToDatabase(container, [&] { return false; }));  // cancelled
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
        QFile(DatabaseFileName(folder, QStringLiteral("Empty"))).open(QIODevice::WriteOnly);
        SqliteConnection other;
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
    EXPECT_TRUE(ConnectToDatabase(container, {}, {}, true));
    EXPECT_TRUE(LogText().contains(QLatin1String("READ-ONLY")));
    QString readError;
    container.RunOnDatabaseThread([&] {
        try {
            dm.Conn.Db().execute(QStringLiteral("UPDATE Settings SET Setting_value = 'x' WHERE Setting_id = 1"));
        } catch (const EDatabaseError& e) {
            readError = e.message();
        }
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
    EXPECT_FALSE(LogText().contains(QLatin1String("No database is configured")));
}

TEST_F(StartupTest, PortSectionAndDialog)
{
    TServerPorts ports = ReadPortSection();
    EXPECT_EQ(ports.TCP, 0);
    EXPECT_EQ(ports.HTTP, 0);
    WriteIniValue(QStringLiteral("Port"), QStringLiteral("TCP"), QStringLiteral("2013"));
    WriteIniValue(QStringLiteral("Port"), QStringLiteral("HTTP"), QStringLiteral("eighty"));
    ports = ReadPortSection();
    EXPECT_EQ(ports.TCP, 2013);
    EXPECT_EQ(ports.HTTP, 0);

    TSettingPort dialog;
    EXPECT_EQ(dialog.xTCP->text(), QStringLiteral("2013"));
    EXPECT_EQ(dialog.xHTTP->text(), QStringLiteral("8080"));
    dialog.show();
    for (const QString& bad : {QString(), QStringLiteral("0")}) {
        messages.texts.clear();
        dialog.xTCP->setText(bad);
        QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
        EXPECT_EQ(messages.texts, QStringList{QStringLiteral("Please enter port numbers.")});
        EXPECT_TRUE(dialog.isVisible());
    }
    dialog.xTCP->setText(QStringLiteral("2100"));
    dialog.xHTTP->setText(QStringLiteral("8100"));
    QTest::mouseClick(dialog.btnOk, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    ports = ReadPortSection();
    EXPECT_EQ(ports.TCP, 2100);
    EXPECT_EQ(ports.HTTP, 8100);
}

TEST(SystemTrayTest, HintFollowsTheLanguage)
{
    const QString longHint(200, QLatin1Char('h'));
    const struct {
        QString a, e;
        bool rightToLeft, fallback;
        QString expected;
    } cases[] = {
        {QStringLiteral("خادم"), QStringLiteral("Server"), true, true, QStringLiteral("خادم")},
        {QStringLiteral("خادم"), QStringLiteral("Server"), false, true, QStringLiteral("Server")},
        {QString(), QString(), false, true, QStringLiteral("Title")},
        {QString(), QString(), true, false, QString()},
        {QString(), longHint, false, true, longHint.left(127)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tx11SystemTray::HintFor(c.a, c.e, c.rightToLeft, QStringLiteral("Title"), c.fallback), c.expected);
}

TEST(SystemTrayTest, DoubleClickRunsTheDefaultItem)
{
    QMenu menu;
    QAction* first = menu.addAction(QStringLiteral("first"));
    QAction* second = menu.addAction(QStringLiteral("second"));
    int firstRuns = 0, secondRuns = 0, doubleClicks = 0;
    QObject::connect(first, &QAction::triggered, [&] { ++firstRuns; });
    QObject::connect(second, &QAction::triggered, [&] { ++secondRuns; });
    Tx11SystemTray tray(QString(), QStringLiteral("Norvanta Server "), &menu);
    tray.OnDblClick = [&] { ++doubleClicks; };
    tray.DoubleClick();  // no default item: only OnDblClick
    EXPECT_EQ(firstRuns + secondRuns, 0);
    EXPECT_EQ(doubleClicks, 1);
    menu.setDefaultAction(second);
    tray.DoubleClick();
    EXPECT_EQ(secondRuns, 1);
    EXPECT_EQ(doubleClicks, 2);
    EXPECT_EQ(tray.Hint(), QStringLiteral("Norvanta Server "));
}

class AnswerPresenter : public MessagePresenter {
public:
    bool present(const MessageRequest& request) override
    {
        questions << request.text;
        return answer;
    }
    bool answer = false;
    QStringList questions;
};

TEST_F(StartupTest, ShutDownAsksWithNoAsTheDefault)
{
    int quits = 0;
    TServerMainForm form([] { return QStringLiteral("4.0.2"); }, [&] { ++quits; });
    form.FxBeforeOpen();
    EXPECT_EQ(form.SysTray->Hint(), QStringLiteral("Norvanta Server "));
    EXPECT_TRUE(QDir(AppPath + QStringLiteral("Temp")).exists());

    form.mShutDown->trigger();  // the captured presenter answers the default: No
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("Attempt to shut down  Norvanta System Are you sure?")});
    AnswerPresenter yes;
    yes.answer = true;
    ScopedMessagePresenter scoped(&yes);
    form.mShutDown->trigger();
    EXPECT_EQ(quits, 1);

    // The options and restore items wait for their units.
    EXPECT_FALSE(form.mBackupOptions->isEnabled());
    EXPECT_FALSE(form.mRestoreDB->isEnabled());
    int options = 0;
    form.SetOnGeneralOptions([&] { ++options; });
    EXPECT_TRUE(form.mBackupOptions->isEnabled());
    form.mBackupOptions->trigger();
    EXPECT_EQ(options, 1);
    const QStringList order = {QStringLiteral("mShutDown"), QStringLiteral("N1"), QStringLiteral("mBackupOptions"),
                               QStringLiteral("mRestoreDB"), QStringLiteral("mAbout")};
    QStringList names;
    for (QAction* a : form.Menu->actions())
        names << a->objectName();
    EXPECT_EQ(names, order);
}

} // namespace Server_Startup_test
