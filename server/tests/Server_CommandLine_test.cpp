#include "ServerTestSupport.h"

#include "Archive_New.h"
#include "PasswordHash.h"
#include "Server_CommandLine.h"

#include <QDir>
#include <QFile>
#include <QProcess>

namespace Server_CommandLineTest {

TEST(ServerCommandLine, ParsesTheDocumentedForms)
{
    const auto parse = [](std::initializer_list<const char*> args) {
        QStringList list;
        for (const char* a : args)
            list << QString::fromUtf8(a);
        return ParseServerCommandLine(list);
    };
    TServerOptions o = parse({"--home", "/h", "--headless", "--tcp-port", "211", "--http-port=8080"});
    EXPECT_EQ(o.action, TServerOptions::Action::Serve);
    EXPECT_EQ(o.home, QStringLiteral("/h"));
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.tcpPort, 211);
    EXPECT_EQ(o.httpPort, 8080);
    EXPECT_FALSE(IsAdminCommand(o));

    o = parse({"--create-db", "--admin-password-file", "pw"});
    EXPECT_EQ(o.action, TServerOptions::Action::CreateDb);
    EXPECT_TRUE(o.databaseName.isEmpty());
    o = parse({"--home=/h", "--create-db", "Db1", "--admin-group", "G", "--admin-user", "U", "--admin-password-file", "pw"});
    EXPECT_EQ(o.databaseName, QStringLiteral("Db1"));
    EXPECT_EQ(o.adminGroup, QStringLiteral("G"));
    EXPECT_EQ(o.adminUser, QStringLiteral("U"));
    EXPECT_EQ(parse({"--select-db", "Db1"}).databaseName, QStringLiteral("Db1"));
    EXPECT_EQ(parse({"--check-db"}).action, TServerOptions::Action::CheckDb);

    const std::initializer_list<const char*> bad[] = {
        {"--create-db", "Db1"},                                  // no password file
        {"--select-db"},                                         // no name
        {"--select-db", "a", "--check-db"},                      // two commands
        {"--check-db", "--admin-user", "U"},                     // admin options without --create-db
        {"--tcp-port", "70000"},
        {"--tcp-port", "x"},
        {"--home"},
        {"--frobnicate"},
        {"stray"},
    };
    for (const auto& args : bad)
        EXPECT_THROW(parse(args), EConvertError) << *args.begin();
}

class AdminCommandTest : public ServerTestSupport::HomeTest {
protected:
    int run(std::initializer_list<QString> args)
    {
        out.clear();
        errors.clear();
        QStringList list{QStringLiteral("--home"), home.path()};
        for (const QString& a : args)
            list << a;
        QTextStream o(&out), e(&errors);
        return RunAdminCommand(ParseServerCommandLine(list), o, e);
    }
    QString passwordFile(const QByteArray& content)
    {
        const QString file = homePath(QStringLiteral("pw.txt"));
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return file;
    }
    QString out, errors;
};

TEST_F(AdminCommandTest, CreatesSelectsAndChecksDatabases)
{
    const QString pw = passwordFile("p@ss word\n");
    EXPECT_EQ(run({QStringLiteral("--create-db"), QStringLiteral("--admin-password-file"), pw}), 0) << errors.toStdString();
    EXPECT_TRUE(out.startsWith(QStringLiteral("New Database has been created successfuly and ready for use.")));
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("Data/NorvantaDB.db"))));
    {
        SqliteConnection db;
        db.open(home.filePath(QStringLiteral("Data/NorvantaDB.db")));
        EXPECT_TRUE(PasswordHash::verify(QStringLiteral("p@ss word"),
                                         db.scalar(QStringLiteral("SELECT User_pass FROM secUsers WHERE User_name='Admin'")).toString()));
    }

    EXPECT_EQ(run({QStringLiteral("--create-db"), QStringLiteral("Second"), QStringLiteral("--admin-group"), QStringLiteral("Ops"),
                   QStringLiteral("--admin-user"), QStringLiteral("root"), QStringLiteral("--admin-password-file"), pw}),
              0);
    EXPECT_EQ(ReadConnectionSection().dataSource, QStringLiteral("Second"));
    EXPECT_EQ(run({QStringLiteral("--check-db")}), 0) << errors.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("the structure is complete; version 4.0.2"))) << out.toStdString();

    EXPECT_EQ(run({QStringLiteral("--select-db"), QStringLiteral("norvantadb")}), 0) << errors.toStdString();
    EXPECT_EQ(ReadConnectionSection().dataSource, QStringLiteral("NorvantaDB"));

    // Failures: a clear message and a non-zero status.
    EXPECT_EQ(run({QStringLiteral("--create-db"), QStringLiteral("Second"), QStringLiteral("--admin-password-file"), pw}), 1);
    EXPECT_TRUE(errors.startsWith(QStringLiteral("A database of this name exists already."))) << errors.toStdString();
    EXPECT_EQ(run({QStringLiteral("--select-db"), QStringLiteral("Nope")}), 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("Nope.db"))) << errors.toStdString();
    EXPECT_EQ(run({QStringLiteral("--create-db"), QStringLiteral("Third"), QStringLiteral("--admin-password-file"),
                   homePath(QStringLiteral("missing.txt"))}),
              1);
    EXPECT_TRUE(errors.contains(QStringLiteral("missing.txt")));
    EXPECT_EQ(run({QStringLiteral("--create-db"), QStringLiteral("Third"), QStringLiteral("--admin-password-file"),
                   passwordFile("\n")}),
              1);
    EXPECT_TRUE(errors.startsWith(QStringLiteral("Please enter password with confirmation."))) << errors.toStdString();
}

TEST_F(AdminCommandTest, CheckReportsAMissingOrDamagedDatabase)
{
    EXPECT_EQ(run({QStringLiteral("--check-db")}), 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("No database is selected")));
    ASSERT_EQ(run({QStringLiteral("--create-db"), QStringLiteral("--admin-password-file"), passwordFile("x")}), 0);
    {
        SqliteConnection db;
        db.open(home.filePath(QStringLiteral("Data/NorvantaDB.db")));
        db.execute(QStringLiteral("DROP TABLE CashTransfer"));
    }
    EXPECT_EQ(run({QStringLiteral("--check-db")}), 1);
    EXPECT_TRUE(errors.contains(QStringLiteral("CashTransfer"))) << errors.toStdString();
}

TEST(NorvantaSvrProgram, RunsTheAdministratorsCommands)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString program = QStringLiteral(NORVANTA_BINARY_DIR "/server/NorvantaSvr");
    ASSERT_TRUE(QFile::exists(program));
    const QString pw = home.filePath(QStringLiteral("pw"));
    {
        QFile f(pw);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("secret\n");
    }
    const auto runProgram = [&](const QStringList& args, QString* err = nullptr) {
        QProcess p;
        p.start(program, QStringList{QStringLiteral("--home"), home.path()} + args);
        EXPECT_TRUE(p.waitForFinished(60000));
        if (err)
            *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    };
    EXPECT_EQ(runProgram({QStringLiteral("--create-db"), QStringLiteral("Shop"), QStringLiteral("--admin-password-file"), pw}), 0);
    EXPECT_EQ(runProgram({QStringLiteral("--check-db")}), 0);
    EXPECT_EQ(runProgram({QStringLiteral("--select-db"), QStringLiteral("Shop")}), 0);
    QString err;
    EXPECT_EQ(runProgram({QStringLiteral("--select-db"), QStringLiteral("Other")}, &err), 1);
    EXPECT_FALSE(err.isEmpty());
    EXPECT_EQ(runProgram({QStringLiteral("--bogus")}, &err), 2);
    EXPECT_TRUE(err.contains(QStringLiteral("Unknown argument")));
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("NorvantaSvr.ini"))));
}

} // namespace Server_CommandLineTest
