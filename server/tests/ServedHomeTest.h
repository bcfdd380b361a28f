#pragma once
// A test of the real NorvantaSvr on a home of its own: the home with its
// database (administrator Admin), the arguments that serve it headless on a
// loopback port, the administrator's commands on it, and a logged-in session.

#include "ServerProcess.h"

#include "Server_Classes.h"
#include "WireText.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace ServerTestSupport {

class ServedHomeTest : public ::testing::Test {
protected:
    static inline const QString Password = QStringLiteral("Served-Pass-1");

    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ASSERT_EQ(CreateDatabaseIn(home.path(), Password).exitCode, 0);
    }
    QStringList Serve() const
    {
        return {QStringLiteral("--home"), home.path(), QStringLiteral("--headless"), QStringLiteral("--listen"),
                QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"), QString::number(tcp), QStringLiteral("--http-port"),
                QStringLiteral("0")};
    }
    ProcessResult Run(const QStringList& command) const
    {
        return RunServerBinary(QStringList{QStringLiteral("--home"), home.path()} + command);
    }
    // A logged-in session on the server of the home; null when the login failed.
    std::unique_ptr<RpcChannel> LoggedIn() const
    {
        auto channel = RpcChannel::create(ServerParams(home.path(), tcp));
        if (!TUserSecurityClient(*channel).Login_User(WireText::encodeUrlLP(QStringLiteral("Admin")), WireText::encodeUrlLP(Password)))
            return nullptr;
        return channel;
    }

    QTemporaryDir home;
    quint16 tcp = FreePort();
};

} // namespace ServerTestSupport
