// Puts the demo fleet and the master data to try every window with
// (Fleet_Demo_Data.h) into a running NorvantaSvr through its own methods, as a
// workstation would: log in, then one Exec per statement. A database that
// already has vehicles is left alone.
//
// Usage: norvanta_fleet_seed --tcp-port N --user NAME --password-file FILE [--host HOST]
//                            [--fingerprint SHA256 | --plain]
// The connection is TLS, trusting the server whose certificate has that
// fingerprint (NorvantaSvr --show-fingerprint prints it); --plain for a
// server whose ini asks for plain connections.
#include "Fleet_Demo_Data.h"
#include "Layout_Unit_Vehicle.h"
#include "RpcChannel.h"
#include "RpcTls.h"
#include "Server_Classes.h"
#include "WireText.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace FleetSeed {
int Fail(const QString& text)
{
    std::fprintf(stderr, "norvanta_fleet_seed: %s\n", qPrintable(text));
    return 1;
}
} // namespace FleetSeed

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString host = QStringLiteral("127.0.0.1"), port, user, passwordFile, fingerprint;
    bool plain = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); i += 2) {
        if (args[i] == "--plain") {
            plain = true;
            --i;
            continue;
        }
        if (i + 1 >= args.size())
            return FleetSeed::Fail(args[i] + " needs a value");
        if (args[i] == "--fingerprint")
            fingerprint = args[i + 1];
        else if (args[i] == "--host")
            host = args[i + 1];
        else if (args[i] == "--tcp-port")
            port = args[i + 1];
        else if (args[i] == "--user")
            user = args[i + 1];
        else if (args[i] == "--password-file")
            passwordFile = args[i + 1];
        else
            return FleetSeed::Fail("unknown argument " + args[i]);
    }
    if (port.isEmpty() || user.isEmpty() || passwordFile.isEmpty() || (plain == !fingerprint.isEmpty()))
        return FleetSeed::Fail("usage: norvanta_fleet_seed --tcp-port N --user NAME --password-file FILE [--host HOST] "
                               "--fingerprint SHA256 | --plain");
    const std::optional<QByteArray> trusted = plain ? QByteArray() : RpcTls::parseFingerprint(fingerprint);
    if (!trusted)
        return FleetSeed::Fail("\"" + fingerprint + "\" is not a SHA-256 fingerprint");
    QFile f(passwordFile);
    if (!f.open(QIODevice::ReadOnly))
        return FleetSeed::Fail("cannot read " + passwordFile);
    const QString password = QString::fromUtf8(f.readAll()).trimmed();
    try {
        RpcConnectionParams params = RpcConnectionParams::fromStrings(
            {"CommunicationProtocol=tcp/ip", "HostName=" + host, "Port=" + port});
        params.tls.enabled = !plain;
        params.tls.fingerprint = *trusted;
        auto channel = RpcChannel::create(params);
        channel->open();
        if (!TUserSecurityClient(*channel).Login_User(WireText::encodeUrlLP(user), WireText::encodeUrlLP(password)))
            return FleetSeed::Fail("the server refused the login of " + user);
        TMethodAdminClient admin(*channel);
        if (admin.DCount(WireText::encodeLP("Vehicles"), WireText::encodeUrlLP("")) > 0) {
            std::fprintf(stderr, "norvanta_fleet_seed: the database has vehicles already; nothing added\n");
            return 0;
        }
        const int userId = admin.DLookup(WireText::encodeLP("secUsers"), WireText::encodeLP("User_id"),
                                         WireText::encodeUrlLP("User_name = " + Layout_Unit::QuotedStr(user)))
                               .toInt();
        int today = 0, now = 0;
        admin.GetServerDateAndTime(today, now);
        const QStringList statements = FleetDemoStatements(today, userId) + FleetDemoMasterDataStatements();
        for (const QString& sql : statements)
            if (!admin.Exec(WireText::encodeUrlLP(sql)))
                return FleetSeed::Fail(admin.ErrorMessage() + "\n  in: " + sql);
        std::fprintf(stderr, "norvanta_fleet_seed: the demo fleet is in (%lld statements)\n",
                     static_cast<long long>(statements.size()));
    } catch (const std::exception& e) {
        return FleetSeed::Fail(QString::fromUtf8(e.what()));
    }
    return 0;
}
