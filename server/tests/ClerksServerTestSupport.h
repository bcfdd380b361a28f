#pragma once
// A real NorvantaSvr on a fresh home, its administrator logged in over TCP,
// and clerks made as the user window makes them: the row with its password
// through a provider (the flags and screen rights are the test's to give).
// For the wire tests of rights, which judge what a user may do by what the
// server answers a real connection.
#include "ScreenRowsText.h"
#include "ServerProcess.h"
#include "Server_Classes.h"
#include "Table_Rights.h"
#include "WireText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <utility>
#include <vector>

namespace ClerksServerTestSupport {

// Whether a refusal is one of the ledgers' rules that a clerk may meet past
// the rights with a bare write: a document left posting on a day that names
// no day, a voucher that names a contract it does not agree with, a contract
// that payments of another customer name (Document_Ledgers).
inline bool IsPostingRefusal(const QString& text)
{
    return text.contains(QLatin1String("cannot be posted to the ledgers"))
        || text.contains(QLatin1String(" names contract "))
        || text.contains(QLatin1String("does not agree with a payment that names it"));
}
// The same, as the tests of rights call it.
inline bool IsUnheldRefusal(const QString& text)
{
    return IsPostingRefusal(text);
}

// The refusals rows of the activity log stand for: a row that counts a flood
// of them starts "×N " (its count), any other is one.
inline int RefusalsIn(const QStringList& remarks)
{
    int n = 0;
    for (const QString& r : remarks) {
        int count = 1;
        if (r.startsWith(u'×')) {
            bool ok = false;
            const int c = r.mid(1, r.indexOf(u' ') - 1).toInt(&ok);
            count = ok ? c : 1;
        }
        n += count;
    }
    return n;
}

// The identity text UpdateAccountInfo takes: id, name, branch 1 and the six flags.
inline QString AccountIdentity(int id, const QString& name, int flags)
{
    QStringList f;
    for (int bit : {1, 2, 4, 8, 16, 32})
        f << ((flags & bit) ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    return QStringLiteral("%1|%2|1|").arg(id).arg(name) + f.join(u'|');
}

struct ClerksServer {
    std::unique_ptr<QTemporaryDir> home;
    quint16 port = 0;
    quint16 httpPort = 0;  // the same server over HTTPS
    std::unique_ptr<ServerTestSupport::ServerProcess> server;
    std::unique_ptr<RpcChannel> admin;

    std::unique_ptr<RpcChannel> Connect(const QString& name, const QString& password, bool http = false) const
    {
        auto c = RpcChannel::create(ServerTestSupport::ServerParams(home->path(), http ? httpPort : port, http));
        if (!TUserSecurityClient(*c).Login_User(WireText::encodeUrlLP(name), WireText::encodeUrlLP(password)))
            return nullptr;
        return c;
    }

    // Creates the home and its database, starts the server, logs the
    // administrator in and adds the clerks (id, name), all with `password`.
    // Fails the test (ASSERT) where a step fails.
    void Start(const QString& password, const std::vector<std::pair<int, const char*>>& clerks)
    {
        home = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(home->isValid());
        const auto created = ServerTestSupport::CreateDatabaseIn(home->path(), password);
        ASSERT_EQ(created.exitCode, 0) << qPrintable(created.err);
        port = ServerTestSupport::FreePort();
        httpPort = ServerTestSupport::FreePort();
        server = std::make_unique<ServerTestSupport::ServerProcess>();
        ASSERT_TRUE(server->Start({QStringLiteral("--home"), home->path(), QStringLiteral("--headless"),
                                   QStringLiteral("--listen"), QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"),
                                   QString::number(port), QStringLiteral("--http-port"), QString::number(httpPort)}))
            << qPrintable(server->Stderr());
        admin = Connect(QStringLiteral("Admin"), password);
        ASSERT_TRUE(admin);
        ASSERT_TRUE(TMethodAdminClient(*admin).SetProviderSQLEncr(WireText::encodeLP(QStringLiteral("Users")),
                                                                  WireText::encodeUrlLP(QStringLiteral("Select * From secUsers")),
                                                                  QString()));
        QJsonArray users;
        for (const auto& [id, name] : clerks)
            users << QJsonObject{{QStringLiteral("op"), QStringLiteral("insert")},
                                 {QStringLiteral("new"), QJsonObject{{QStringLiteral("User_id"), id},
                                                                      {QStringLiteral("Parent_id"), 1},
                                                                      {QStringLiteral("User_name"), QLatin1String(name)},
                                                                      {QStringLiteral("User_pass"), WireText::encodeLP(password)},
                                                                      {QStringLiteral("Features"), 0}}}};
        const QJsonObject applied = admin->call(QStringLiteral("AppServer.ApplyUpdates"),
                                                {QStringLiteral("Users"), QJsonObject{{QStringLiteral("changes"), users}}, 0})
                                        .resultValue()
                                        .toObject();
        ASSERT_EQ(applied.value(QLatin1String("errorCount")).toInt(), 0) << QJsonDocument(applied).toJson().constData();
    }

    // Stops the server; when the suite failed, prints the end of its log.
    void Stop(int logTail)
    {
        admin.reset();
        if (server && ::testing::UnitTest::GetInstance()->current_test_suite()->Failed()) {
            QFile log(home->filePath(QStringLiteral("NorvantaSvr.LOG")));
            log.open(QIODevice::ReadOnly);
            std::cerr << "The server's log ends:\n" << QString::fromUtf8(log.readAll()).right(logTail).toStdString() << std::endl;
        }
        if (server)
            server->Stop();
        server.reset();
        home.reset();
    }
};

} // namespace ClerksServerTestSupport
