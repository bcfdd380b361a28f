// The real NorvantaSvr and the login key it gives each workstation: a
// workstation coming back after a restart with the key of its last login gets
// in without a password check, and one whose key the server does not take
// (made up, changed, another user's, too old, of a password changed since)
// only takes longer: its password is checked as at any login. The checks are
// counted from the server's log.
#include "RawWireSocket.h"
#include "ServerProcess.h"

#include "PasswordHash.h"
#include "RpcMessage.h"
#include "SqliteConnection.h"
#include "T11_Routines.h"
#include "User_Security_Token.h"
#include "WireText.h"

#include <QDateTime>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPasswordDigestor>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <vector>

namespace Login_Key_test {

using ServerTestSupport::FreePort;
using ServerTestSupport::ServerProcess;

const QString Password = QStringLiteral("Login-Key-Pass-1");
const QString ClerkPassword = QStringLiteral("Clerk-Pass-1");
constexpr int AdminId = 2;
constexpr int ClerkId = 7;

QByteArray LoginFrame(const QString& name, const QString& password, const QJsonValue& key = QJsonValue::Undefined)
{
    QJsonArray args{WireText::encodeUrlLP(name), WireText::encodeUrlLP(password), false};
    if (!key.isUndefined())
        args.append(key);
    const QJsonObject request{{QStringLiteral("id"), 1}, {QStringLiteral("call"), QStringLiteral("TUserSecurity.Login_User")},
                              {QStringLiteral("args"), args}};
    return RpcCodec::frame(QJsonDocument(request).toJson(QJsonDocument::Compact));
}

using RawWireSocket::PendingReply;
using RawWireSocket::SendFrom;

std::optional<QJsonObject> ReadReply(QTcpSocket& s, int ms = 60000)
{
    PendingReply pending;
    QDeadlineTimer deadline(ms);
    while (!pending.Read(s, 50))
        if (deadline.hasExpired() || s.state() != QAbstractSocket::ConnectedState)
            return std::nullopt;
    return pending.reply;
}

// A login's answer: whether it got in, and the key it was given (empty: none).
struct Answer {
    bool answered = false;
    bool in = false;
    QString key;
    QString error;
};

Answer Login(quint16 port, const QString& name, const QString& password, const QJsonValue& key = QJsonValue::Undefined)
{
    Answer a;
    auto s = SendFrom(port, QStringLiteral("127.0.5.1"), LoginFrame(name, password, key));
    if (!s)
        return a;
    const std::optional<QJsonObject> r = ReadReply(*s);
    if (!r)
        return a;
    a.answered = true;
    a.in = r->value(QLatin1String("result")).toBool();
    a.error = r->value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
    const QJsonArray out = r->value(QLatin1String("out")).toArray();
    a.key = out.isEmpty() ? QString() : out.at(0).toString();
    return a;
}

// The key changed in one character of its middle (base64url keeps it well formed).
QString Changed(const QString& key, int at)
{
    QString c = key;
    c[at] = c[at] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    return c;
}

class LoginKey : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        ASSERT_EQ(ServerTestSupport::CreateDatabaseIn(home.path(), Password).exitCode, 0);
        QFile ini(home.filePath(QStringLiteral("NorvantaSvr.ini")));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write("\n[Port]\nTLS=0\n");
        Execute(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) VALUES (?, 1, 'Clerk', ?, 0)"),
                {ClerkId, PasswordHash::hash(ClerkPassword)});
    }
    void TearDown() override
    {
        AppPath = m_appPath;
        UserSecurityToken::ForgetKeys();
    }
    // On the database while the server is stopped.
    void Execute(const QString& sql, const QVariantList& values = {})
    {
        SqliteConnection db;
        db.open(home.filePath(QStringLiteral("Data/NorvantaDB.db")), SqliteConnection::OpenMode::ReadWrite,
                SqliteConnection::Journal::Keep);
        db.execute(sql, values);
    }
    QString StoredHash(int userId)
    {
        SqliteConnection db;
        db.open(home.filePath(QStringLiteral("Data/NorvantaDB.db")), SqliteConnection::OpenMode::ReadWrite,
                SqliteConnection::Journal::Keep);
        return db.scalar(QStringLiteral("SELECT User_pass FROM secUsers WHERE User_id = ?"), {userId}).toString();
    }
    bool Start()
    {
        return server.Start({QStringLiteral("--home"), home.path(), QStringLiteral("--headless"), QStringLiteral("--listen"),
                             QStringLiteral("127.0.0.1"), QStringLiteral("--tcp-port"), QString::number(tcp),
                             QStringLiteral("--http-port"), QStringLiteral("0")});
    }
    // The server's log lines so far that contain `text`.
    int Lines(const char* text)
    {
        server.Drain();
        return int(server.Stderr().count(QLatin1String(text)));
    }
    int Spared() { return Lines("coming back with its login key"); }
    int NotTaken() { return Lines("its login key was not taken"); }
    // A key made as the server makes one, with its secret, dated `issuedMs`.
    QString KeyMadeHere(int userId, const QString& stored, qint64 issuedMs)
    {
        AppPath = home.path() + QLatin1Char('/');
        UserSecurityToken::ForgetKeys();
        return UserSecurityToken::Issue(userId, stored, issuedMs);
    }

    QTemporaryDir home;
    quint16 tcp = FreePort();
    ServerProcess server;
    const QString m_appPath = AppPath;
};

// A key is given at every login that gets in (none at a refusal), it lets
// its workstation back in after a restart with no password check, and a new
// one is given then; each key that is not taken falls back to the check,
// whose answer stands as at a login without a key.
TEST_F(LoginKey, AKeyIsTakenAfterARestartAndAnyOtherFallsBackToThePassword)
{
    ASSERT_TRUE(Start()) << qPrintable(server.Stderr());
    const Answer admin = Login(tcp, QStringLiteral("Admin"), Password);
    ASSERT_TRUE(admin.in) << qPrintable(admin.error);
    ASSERT_FALSE(admin.key.isEmpty());
    const Answer clerk = Login(tcp, QStringLiteral("Clerk"), ClerkPassword);
    ASSERT_TRUE(clerk.in) << qPrintable(clerk.error);
    EXPECT_NE(clerk.key, admin.key);
    const Answer refused = Login(tcp, QStringLiteral("Admin"), QStringLiteral("wrong"));
    EXPECT_TRUE(refused.answered);
    EXPECT_FALSE(refused.in);
    EXPECT_TRUE(refused.key.isEmpty());
    // The secret is the server's alone and outlives it.
    const QString secretFile = home.filePath(QStringLiteral("NorvantaSvr.loginkeys"));
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(secretFile).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    server.Stop();
    const QString stored = StoredHash(AdminId);
    ASSERT_TRUE(Start()) << qPrintable(server.Stderr());

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const struct {
        const char* what;
        QString name, password;
        QJsonValue key;
        bool in, spared;
    } cases[] = {
        {"its own key", QStringLiteral("Admin"), Password, admin.key, true, true},
        {"its own key again", QStringLiteral("Admin"), Password, admin.key, true, true},
        {"no key", QStringLiteral("Admin"), Password, QJsonValue::Undefined, true, false},
        {"a null key", QStringLiteral("Admin"), Password, QJsonValue::Null, true, false},
        {"an empty key", QStringLiteral("Admin"), Password, QString(), true, false},
        {"a made-up key", QStringLiteral("Admin"), Password, QStringLiteral("not-a-key"), true, false},
        {"a number for a key", QStringLiteral("Admin"), Password, 42, true, false},
        {"a key changed in its signed part", QStringLiteral("Admin"), Password, Changed(admin.key, 20), true, false},
        {"a key changed in its MAC", QStringLiteral("Admin"), Password, Changed(admin.key, admin.key.size() - 5), true, false},
        {"a key cut short", QStringLiteral("Admin"), Password, admin.key.left(admin.key.size() - 4), true, false},
        {"another user's key", QStringLiteral("Admin"), Password, clerk.key, true, false},
        {"a key eight days old", QStringLiteral("Admin"), Password, KeyMadeHere(AdminId, stored, now - 8LL * 24 * 3600 * 1000), true, false},
        {"a key dated tomorrow", QStringLiteral("Admin"), Password, KeyMadeHere(AdminId, stored, now + 24LL * 3600 * 1000), true, false},
        {"a key six days old", QStringLiteral("Admin"), Password, KeyMadeHere(AdminId, stored, now - 6LL * 24 * 3600 * 1000), true, true},
        // The key stands for the password's check; it does not make a wrong
        // password right where it is not taken.
        {"another user's key, wrong password", QStringLiteral("Admin"), QStringLiteral("wrong"), clerk.key, false, false},
        {"a made-up key, wrong password", QStringLiteral("Admin"), QStringLiteral("wrong"), QStringLiteral("x"), false, false},
        {"the clerk's own key", QStringLiteral("Clerk"), ClerkPassword, clerk.key, true, true},
    };
    for (const auto& c : cases) {
        const int spared = Spared(), notTaken = NotTaken(), failed = Lines("Failed login of");
        const Answer a = Login(tcp, c.name, c.password, c.key);
        ASSERT_TRUE(a.answered) << c.what;
        EXPECT_TRUE(a.error.isEmpty()) << c.what << ": " << qPrintable(a.error);
        EXPECT_EQ(a.in, c.in) << c.what;
        EXPECT_EQ(!a.key.isEmpty(), c.in) << c.what;
        EXPECT_EQ(Spared() - spared, c.spared ? 1 : 0) << c.what;
        const bool keyGiven = c.key.isString() && !c.key.toString().isEmpty();
        EXPECT_EQ(NotTaken() - notTaken, c.in && !c.spared && (keyGiven || c.key.isDouble()) ? 1 : 0) << c.what;
        EXPECT_EQ(Lines("Failed login of") - failed, c.in ? 0 : 1) << c.what;
        // A new key lets the workstation in again.
        if (c.spared) {
            const Answer again = Login(tcp, c.name, c.password, a.key);
            EXPECT_TRUE(again.in) << c.what;
            EXPECT_EQ(Spared() - spared, 2) << c.what;
        }
    }
}

// What makes a user's keys void: a new password (even the same one hashed
// again), the user made a group, deleted; a new secret of the server. A key
// void for one user stays good for the others.
TEST_F(LoginKey, ANewPasswordAGroupADeletionOrANewSecretVoidsTheKeys)
{
    ASSERT_TRUE(Start()) << qPrintable(server.Stderr());
    const QString admin = Login(tcp, QStringLiteral("Admin"), Password).key;
    const QString clerk = Login(tcp, QStringLiteral("Clerk"), ClerkPassword).key;
    ASSERT_FALSE(admin.isEmpty());
    ASSERT_FALSE(clerk.isEmpty());
    server.Stop();

    // The same password hashed again (a new salt): the stored hash changed.
    Execute(QStringLiteral("UPDATE secUsers SET User_pass = ? WHERE User_id = ?"), {PasswordHash::hash(Password), AdminId});
    ASSERT_TRUE(Start()) << qPrintable(server.Stderr());
    int spared = Spared();
    int notTaken = NotTaken();
    Answer a = Login(tcp, QStringLiteral("Admin"), Password, admin);
    EXPECT_TRUE(a.in);
    EXPECT_EQ(Spared(), spared);
    EXPECT_EQ(NotTaken(), notTaken + 1);
    // Its new key is good; the clerk's was never touched.
    EXPECT_TRUE(Login(tcp, QStringLiteral("Admin"), Password, a.key).in);
    EXPECT_TRUE(Login(tcp, QStringLiteral("Clerk"), ClerkPassword, clerk).in);
    EXPECT_EQ(Spared(), spared + 2);
    const QString clerkNow = Login(tcp, QStringLiteral("Clerk"), ClerkPassword).key;
    server.Stop();

    // The clerk made a group, then deleted: the key lets nobody in.
    for (const QString& sql : {QStringLiteral("UPDATE secUsers SET Parent_id = 0 WHERE User_id = 7"),
                               QStringLiteral("DELETE FROM secUsers WHERE User_id = 7")}) {
        Execute(sql);
        ASSERT_TRUE(Start()) << qPrintable(server.Stderr());
        spared = Spared();
        a = Login(tcp, QStringLiteral("Clerk"), ClerkPassword, clerkNow);
        EXPECT_TRUE(a.answered) << qPrintable(sql);
        EXPECT_FALSE(a.in) << qPrintable(sql);
        EXPECT_TRUE(a.error.isEmpty()) << qPrintable(a.error);
        EXPECT_EQ(Spared(), spared) << qPrintable(sql);
        server.Stop();
    }

    // A new secret (the file deleted): every key given before is void.
    ASSERT_TRUE(Start()) << qPrintable(server.Stderr());
    const QString adminNow = Login(tcp, QStringLiteral("Admin"), Password).key;
    ASSERT_FALSE(adminNow.isEmpty());
    server.Stop();
    ASSERT_TRUE(QFile::remove(home.filePath(QStringLiteral("NorvantaSvr.loginkeys"))));
    ASSERT_TRUE(Start()) << qPrintable(server.Stderr());
    spared = Spared();
    a = Login(tcp, QStringLiteral("Admin"), Password, adminNow);
    EXPECT_TRUE(a.in);
    EXPECT_EQ(Spared(), spared);
    EXPECT_TRUE(Login(tcp, QStringLiteral("Admin"), Password, a.key).in);
    EXPECT_EQ(Spared(), spared + 1);
}

// A home the server cannot write to: no key is given, and every login is
// checked by its password as before.
TEST_F(LoginKey, WithoutASecretEveryLoginIsCheckedByItsPassword)
{
    // A folder where the secret's file should be: it can be neither read nor made.
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("NorvantaSvr.loginkeys")));
    ASSERT_TRUE(Start()) << qPrintable(server.Stderr());
    const Answer a = Login(tcp, QStringLiteral("Admin"), Password);
    EXPECT_TRUE(a.in) << qPrintable(a.error);
    EXPECT_TRUE(a.key.isEmpty());
    const Answer b = Login(tcp, QStringLiteral("Admin"), Password, QStringLiteral("anything"));
    EXPECT_TRUE(b.in) << qPrintable(b.error);
    EXPECT_EQ(Spared(), 0);
    EXPECT_EQ(NotTaken(), 1);
    EXPECT_GE(Lines("could not be written"), 1) << qPrintable(server.Stderr());
}

// Many workstations come back at once with their keys while every password
// check is slow: none of them waits for a check, and a clerk's own login
// made behind them is the only check and gets in.
TEST_F(LoginKey, WorkstationsComingBackWithTheirKeysMakeNoCheckAheadOfAClerk)
{
    // About a million rounds a check: a crowd checked by its passwords would
    // hold the server for many seconds.
    const QByteArray salt("login-key-salt16");
    constexpr int Rounds = 1000000;
    const QByteArray derived =
        QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, Password.toUtf8(), salt, Rounds, 32);
    Execute(QStringLiteral("UPDATE secUsers SET User_pass = ? WHERE User_id = ?"),
            {QStringLiteral("pbkdf2-sha256$%1$%2$%3").arg(Rounds).arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(derived.toBase64())),
             AdminId});
    ASSERT_TRUE(Start()) << qPrintable(server.Stderr());
    const QString key = Login(tcp, QStringLiteral("Admin"), Password).key;
    ASSERT_FALSE(key.isEmpty());
    server.Stop();
    ASSERT_TRUE(Start()) << qPrintable(server.Stderr());

    const int count = 8 * std::max(2, QThread::idealThreadCount());
    std::vector<std::unique_ptr<QTcpSocket>> crowd;
    for (int i = 0; i < count; ++i) {
        crowd.push_back(SendFrom(tcp, QStringLiteral("127.0.6.%1").arg(1 + i % 8), LoginFrame(QStringLiteral("Admin"), Password, key)));
        ASSERT_TRUE(crowd.back());
    }
    auto clerk = SendFrom(tcp, QStringLiteral("127.0.6.100"), LoginFrame(QStringLiteral("Admin"), Password));
    ASSERT_TRUE(clerk);
    int in = 0;
    for (auto& s : crowd) {
        const std::optional<QJsonObject> r = ReadReply(*s);
        in += r && r->value(QLatin1String("result")).toBool() ? 1 : 0;
    }
    EXPECT_EQ(in, count);
    const std::optional<QJsonObject> r = ReadReply(*clerk);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->value(QLatin1String("result")).toBool());
    EXPECT_EQ(Spared(), count);
    EXPECT_EQ(NotTaken(), 0);
    EXPECT_EQ(Lines("\" (2) logged in from"), count + 1);
}

} // namespace Login_Key_test
