// TUserSecurity through the client's proxies: login and the session gate,
// the failed-login delay, passwords of old, accounts, groups and rights, the
// user log, and the firm, options and footer settings.

#include "InProcessServer.h"

#include "Delta.h"
#include "Errors.h"
#include "PasswordHash.h"
#include "RpcErrors.h"
#include "T11_LetterPairs.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <future>
#include <limits>

using ServerTestSupport::InProcessServer;
using ServerTestSupport::ServerTest;

namespace User_Security_test {

class UserSecurityTest : public ServerTest {
protected:
    bool LoginAs(TUserSecurityClient& client, const QString& name, const QString& password)
    {
        const bool ok = client.Login_User(U(name), U(password));
        server->ElapsedMs += TLoginThrottle::LoginFailureDelayMs;  // the next attempt is never too soon
        return ok;
    }
    void AddUser(int id, int group, const QString& name, const QString& password, int features = 0)
    {
        server->Execute(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) VALUES (?, ?, ?, ?, ?)"),
                        {id, group, name, PasswordHash::hash(password), features});
    }
    QString LogText() const
    {
        QFile log(LogFileName);
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }
};

TEST_F(UserSecurityTest, LoginChecksUsersAndPasswords)
{
    AddUser(4, 1, QStringLiteral("O'Brien"), QStringLiteral("it's me"));
    AddUser(5, 1, QStringLiteral("مدير الفرع"), QStringLiteral("كلمة سر"));
    server->Execute(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name) VALUES (6, 1, 'NoPassword')"));
    server->Execute(QStringLiteral("UPDATE secUsers SET User_pass = ? WHERE User_id = 1"), {PasswordHash::hash(QStringLiteral("group"))});
    const struct {
        QString name, password;
        bool expected;
    } cases[] = {
        {AdminUser, AdminPassword, true},
        {QStringLiteral("ADMIN"), AdminPassword, true},      // names by the column's collation
        {AdminUser, AdminPassword.toLower(), false},         // passwords exactly
        {AdminUser, AdminPassword + QLatin1Char(' '), false},
        {InProcessServer::AdminGroup, QStringLiteral("group"), false},  // a group never logs in
        {QStringLiteral("Nobody"), AdminPassword, false},
        {QStringLiteral("O'Brien"), QStringLiteral("it's me"), true},
        {QStringLiteral("مدير الفرع"), QStringLiteral("كلمة سر"), true},
        {QStringLiteral("NoPassword"), QString(), false},    // an account without a password never logs in
        {QStringLiteral("NoPassword"), QStringLiteral("x"), false},
    };
    for (const auto& c : cases) {
        auto session = server->NewChannel();
        TUserSecurityClient client(*session);
        EXPECT_EQ(LoginAs(client, c.name, c.password), c.expected) << qPrintable(c.name) << " / " << qPrintable(c.password);
    }
    const QString log = LogText();
    EXPECT_TRUE(log.contains(QLatin1String("User \"O'Brien\" (4) logged in"))) << qPrintable(log);
    EXPECT_TRUE(log.contains(QLatin1String("Failed login of \"Nobody\"")));
}

TEST_F(UserSecurityTest, BeforeLoginOnlyTheVersionErrorsAndLoginAnswer)
{
    const struct {
        const char* call;
        QJsonArray args;
        bool open;
    } calls[] = {
        {"TMethodAdmin.GetVersion", {}, true},
        {"TMethodAdmin.ErrorMessage", {}, true},
        {"TMethodAdmin.ErrorMessageCode", {}, true},
        {"TUserSecurity.ErrorMessage", {}, true},
        {"TMethodAdmin.DLookup", {LP("secUsers"), LP("User_name"), U("")}, false},
        {"TMethodAdmin.Exec", {U("DELETE FROM secUsers")}, false},
        {"TMethodAdmin.GetServerDateAndTime", {}, false},
        {"TUserSecurity.IsAccountValid", {AdminUser, AdminPassword}, false},
        {"TUserSecurity.GetAccountInfo", {AdminUser}, false},
        {"TUserSecurity.UpdateAccountInfo", {2, U("2|Admin|1|TRUE|TRUE|TRUE|TRUE|TRUE|TRUE"), U("")}, false},
        {"TUserSecurity.CLearUserLog", {2, 0, 99999999}, false},
        {"TUserSecurity.GetFirmInfo", {AdminUser}, false},
    };
    auto check = [&](bool loggedIn) {
        for (const auto& c : calls) {
            try {
                channel->call(QString::fromLatin1(c.call), c.args);
                EXPECT_TRUE(c.open || loggedIn) << c.call << " answered before login";
            } catch (const ENotAuthenticated&) {
                EXPECT_FALSE(c.open || loggedIn) << c.call;
            }
        }
    };
    check(false);
    EXPECT_FALSE(LoginAs(*security, AdminUser, QStringLiteral("wrong")));
    check(false);
    EXPECT_TRUE(LoginAs(*security, AdminUser, AdminPassword));
    check(true);
    // A failed login logs the session out again.
    EXPECT_FALSE(LoginAs(*security, AdminUser, QStringLiteral("wrong")));
    EXPECT_THROW(admin->DCount(LP(QStringLiteral("secUsers")), U(QString())), ENotAuthenticated);
}

// A failed login is answered after the delay, while the other sessions are
// served; the right password right after a wrong one is checked and let in,
// for the same session and for a colleague at the same address. Logged in, a
// session cannot guess faster through IsAccountValid.
TEST_F(UserSecurityTest, AFailedLoginIsAnsweredLateAndTheNextAttemptIsChecked)
{
    constexpr qint64 Delay = 400;
    server->container.Context().Logins.DelayMs = Delay;
    QElapsedTimer clock;
    clock.start();
    auto wrong = std::async(std::launch::async, [&] { return security->Login_User(U(AdminUser), U(QStringLiteral("guess"))); });
    // Another session is served while the failure waits.
    auto other = server->NewChannel();
    EXPECT_EQ(TMethodAdminClient(*other).GetVersion(), QStringLiteral("4.0.2"));
    EXPECT_FALSE(wrong.get());
    EXPECT_GE(clock.elapsed(), Delay);

    // At once, the right password: this session and a colleague's both get in.
    clock.restart();
    EXPECT_TRUE(security->Login_User(U(AdminUser), U(AdminPassword)));
    TUserSecurityClient colleague(*other);
    EXPECT_FALSE(colleague.Login_User(U(AdminUser), U(QStringLiteral("typo"))));
    EXPECT_TRUE(colleague.Login_User(U(AdminUser), U(AdminPassword)));
    EXPECT_FALSE(LogText().contains(QLatin1String("too soon after a failed login")));

    auto isValid = [&](const QString& password) {
        return channel->call(QStringLiteral("TUserSecurity.IsAccountValid"), {AdminUser, password}).resultValue().toBool();
    };
    clock.restart();
    EXPECT_FALSE(isValid(QStringLiteral("guess")));
    EXPECT_GE(clock.elapsed(), Delay);
    EXPECT_TRUE(isValid(AdminPassword));
}

// Failures from one address lengthen its delay step by step, up to a cap; an
// address quiet for a minute starts again, and other addresses are not touched.
TEST(LoginThrottle, AnAddressesFailuresLengthenItsDelayUpToACap)
{
    TLoginThrottle throttle;
    const qint64 d = TLoginThrottle::LoginFailureDelayMs;
    const int step = TLoginThrottle::AddressFailuresPerStep;
    qint64 now = 1000;
    QList<qint64> delays;
    for (int i = 0; i < step * (TLoginThrottle::MaxDelaySteps + 5); ++i)
        delays << throttle.failed(QStringLiteral("10.0.0.7"), now += 10);
    const struct {
        int failure;  // 1-based
        qint64 delay;
    } cases[] = {
        {1, d},
        {step, d},
        {step + 1, 2 * d},
        {2 * step + 1, 3 * d},
        {step * TLoginThrottle::MaxDelaySteps, TLoginThrottle::MaxDelaySteps * d},
        {int(delays.size()), TLoginThrottle::MaxDelaySteps * d},
    };
    for (const auto& c : cases)
        EXPECT_EQ(delays.at(c.failure - 1), c.delay) << "failure " << c.failure;
    EXPECT_EQ(throttle.failed(QStringLiteral("10.0.0.8"), now), d);
    EXPECT_EQ(throttle.failed(QStringLiteral("10.0.0.7"), now + TLoginThrottle::AddressMemoryMs + 1), d);
}

// An unknown name costs the same hash check as a known one, so the time of
// the answer does not tell which names exist. (The cheapest of a few runs, so
// that a busy machine does not decide it.)
TEST_F(UserSecurityTest, AnUnknownNameTakesAsLongAsAKnownOne)
{
    server->Execute(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name) VALUES (6, 1, 'NoPassword')"));
    // The work a refusal costs, as the process's processor time (the hash
    // runs on the check threads): another program's load on the machine
    // stretches the wall clock, not this.
    const auto processorNs = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    auto cheapest = [&](const QString& name) {
        qint64 best = std::numeric_limits<qint64>::max();
        for (int i = 0; i < 3; ++i) {
            const qint64 start = processorNs();
            EXPECT_FALSE(LoginAs(*security, name, QStringLiteral("wrong password")));
            best = qMin(best, processorNs() - start);
        }
        return best;
    };
    const qint64 known = cheapest(AdminUser);
    const struct {
        const char* name;
        QString user;
    } cases[] = {
        {"unknown name", QStringLiteral("Nobody Here")},
        {"a group's name", InProcessServer::AdminGroup},
        {"a user without a hashed password", QStringLiteral("NoPassword")},
    };
    for (const auto& c : cases)
        EXPECT_GT(cheapest(c.user) * 4, known) << c.name;
}

TEST_F(UserSecurityTest, PasswordOfOldIsAcceptedOnceAndHashed)
{
    const QString old = EncodeLetterPairs(QStringLiteral("old-sécret").toUtf8());
    server->Execute(QStringLiteral("UPDATE secUsers SET User_pass = ? WHERE User_id = 2"), {old});
    EXPECT_FALSE(LoginAs(*security, AdminUser, QStringLiteral("old-secret")));
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT User_pass FROM secUsers WHERE User_id = 2")).toString(), old);
    EXPECT_TRUE(LoginAs(*security, AdminUser, QStringLiteral("old-sécret")));
    const QString stored = server->Scalar(QStringLiteral("SELECT User_pass FROM secUsers WHERE User_id = 2")).toString();
    EXPECT_TRUE(PasswordHash::isHash(stored));
    EXPECT_TRUE(PasswordHash::verify(QStringLiteral("old-sécret"), stored));
    EXPECT_TRUE(LoginAs(*security, AdminUser, QStringLiteral("old-sécret")));
    // A letter-pair text equal to the stored value is no password.
    EXPECT_FALSE(LoginAs(*security, AdminUser, old));
}

TEST_F(UserSecurityTest, RightsStrings)
{
    Login();
    QString group, screens;
    security->GetAccountInfo(AdminUser, group, screens);
    EXPECT_EQ(group, QStringLiteral("2|Admin|1|TRUE|TRUE|TRUE|TRUE|TRUE|TRUE"));  // 4095: all six
    EXPECT_EQ(screens, QString());

    server->Execute(QStringLiteral("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES "
                                   "(2, 2, 'User_Details', 1), (2, 1, 'Branches_List', 3)"));
    server->Execute(QStringLiteral("UPDATE secUsers SET Features = 5 WHERE User_id = 2"));
    security->GetAccountInfo(QStringLiteral("admin"), group, screens);
    EXPECT_EQ(group, QStringLiteral("2|Admin|1|TRUE|FALSE|TRUE|FALSE|FALSE|FALSE"));
    EXPECT_EQ(screens, QStringLiteral("Branches_List|TRUE|TRUE|FALSE|FALSE|User_Details|TRUE|FALSE|FALSE|FALSE"));

    // By id: the same texts URL-encoded and letter-paired, with Parent_ID 0.
    QString encGroup, encScreens;
    security->GetUserInfo(2, encGroup, encScreens);
    EXPECT_EQ(WireText::decodeUrlLP(encGroup), QStringLiteral("2|Admin|0|TRUE|FALSE|TRUE|FALSE|FALSE|FALSE"));
    EXPECT_EQ(WireText::decodeUrlLP(encScreens), screens);
    security->GetUserInfo(1, encGroup, encScreens);  // a group, Arabic name
    EXPECT_EQ(WireText::decodeUrlLP(encGroup), QStringLiteral("1|Administrators الإدارة|0|TRUE|TRUE|TRUE|TRUE|TRUE|TRUE"));

    security->GetAccountInfo(QStringLiteral("Nobody"), group, screens);
    EXPECT_TRUE(group.isEmpty() && screens.isEmpty());
    security->GetUserInfo(99, encGroup, encScreens);
    EXPECT_TRUE(encGroup.isEmpty() && encScreens.isEmpty());
}

TEST_F(UserSecurityTest, UpdateAccountInfoStoresNameFlagsAndScreens)
{
    Login();
    server->Execute(QStringLiteral("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES "
                                   "(2, 1, 'Old_One', 15), (2, 2, 'Old_Two', 15)"));
    auto screensOf = [&](int id) {
        return server->Scalar(QStringLiteral("SELECT group_concat(Sec_ID || ':' || Sec_name || ':' || Features, ' ') "
                                             "FROM (SELECT * FROM secUsersList WHERE User_id = ? ORDER BY Sec_ID)"), {id}).toString();
    };
    // Blank screens: name and mask only; the screen rows stay. (The
    // administrator keeps the right to edit rights, which the next calls need.)
    EXPECT_TRUE(security->UpdateAccountInfo(2, U(QStringLiteral("2|Boss|1|TRUE|FALSE|FALSE|FALSE|TRUE|TRUE")), U(QStringLiteral("  "))));
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT User_name || ':' || Features || ':' || Parent_id FROM secUsers WHERE User_id = 2")).toString(),
              QStringLiteral("Boss:49:1"));
    EXPECT_EQ(screensOf(2), QStringLiteral("1:Old_One:15 2:Old_Two:15"));
    // Three screens replace the rows, numbered 1, 2, 3.
    EXPECT_TRUE(security->UpdateAccountInfo(
        2, U(QStringLiteral("2|Boss|1|TRUE|FALSE|FALSE|FALSE|TRUE|TRUE")),
        U(QStringLiteral("Branches_List|TRUE|TRUE|FALSE|FALSE|User_Details|TRUE|FALSE|TRUE|FALSE|فواتير|FALSE|FALSE|FALSE|TRUE"))));
    EXPECT_EQ(screensOf(2), QStringLiteral("1:Branches_List:3 2:User_Details:5 3:فواتير:8"));
    // A row that does not exist is inserted.
    EXPECT_TRUE(security->UpdateAccountInfo(7, U(QStringLiteral("7|New group|0|FALSE|FALSE|FALSE|FALSE|FALSE|FALSE")), U(QString())));
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT User_name FROM secUsers WHERE User_id = 7")).toString(), QStringLiteral("New group"));

    // A failure changes nothing: the name is taken, so neither name nor screens change.
    EXPECT_FALSE(security->UpdateAccountInfo(2, U(QStringLiteral("2|New group|1|TRUE|TRUE|TRUE|TRUE|TRUE|TRUE")),
                                             U(QStringLiteral("Only|TRUE|TRUE|TRUE|TRUE"))));
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT User_name FROM secUsers WHERE User_id = 2")).toString(), QStringLiteral("Boss"));
    EXPECT_EQ(screensOf(2), QStringLiteral("1:Branches_List:3 2:User_Details:5 3:فواتير:8"));
    // A name holding "|" would shift the flags: refused.
    EXPECT_FALSE(security->UpdateAccountInfo(2, U(QStringLiteral("2|Bo|ss|1|TRUE|TRUE|TRUE|TRUE|TRUE|TRUE")), U(QString())));
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT User_name FROM secUsers WHERE User_id = 2")).toString(), QStringLiteral("Boss"));
    // Malformed wire text is an error reply, not False.
    EXPECT_THROW(security->UpdateAccountInfo(2, QStringLiteral("ABC"), U(QString())), EConvertError);
}

TEST_F(UserSecurityTest, NamesAndDeletability)
{
    Login();
    const struct {
        int id;
        QString name;
        bool valid;
    } names[] = {
        {2, AdminUser, true},                       // a row keeps its own name
        {3, AdminUser, false},
        {3, QStringLiteral("aDMIN"), false},        // letter case ignored
        {3, InProcessServer::AdminGroup, false},    // groups and users share one name space
        {3, QStringLiteral("Someone"), true},
        {3, QStringLiteral("Some|one"), false},     // the rights strings cannot hold "|"
        {3, QStringLiteral("O'Brien"), true},
    };
    for (const auto& n : names)
        EXPECT_EQ(security->IsUserNameValid(n.id, n.name), n.valid) << n.id << " " << qPrintable(n.name);

    server->Execute(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name) VALUES (3, 0, 'Empty group')"));
    EXPECT_FALSE(security->CanDeleteUser(1, true));   // a group with members
    EXPECT_TRUE(security->CanDeleteUser(3, true));
    EXPECT_FALSE(security->CanDeleteUser(2, false));  // the only user
    AddUser(4, 3, QStringLiteral("Second"), QStringLiteral("x"));
    // The last user who may edit rights stays; another user may go.
    EXPECT_FALSE(security->CanDeleteUser(2, false));
    EXPECT_TRUE(security->CanDeleteUser(4, false));
    server->Execute(QStringLiteral("UPDATE secUsers SET Features = 16 WHERE User_id = 4"));
    EXPECT_TRUE(security->CanDeleteUser(2, false));
    EXPECT_FALSE(security->CanDeleteUser(3, true));
}

// Only the given user's rows in the range go; other users' log stays.
TEST_F(UserSecurityTest, ClearUserLogDeletesOnlyThatUsersRange)
{
    Login();
    server->Execute(QStringLiteral("INSERT INTO secLog (Log_date, Log_time, User_id) VALUES "
                                   "(20240101, 900, 2), (20240115, 900, 2), (20240201, 900, 2), (20240110, 900, 4)"));
    EXPECT_TRUE(security->CLearUserLog(2, 20240101, 20240131));
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT group_concat(Log_date || '/' || User_id, ' ') FROM "
                                            "(SELECT * FROM secLog ORDER BY Log_date)")).toString(),
              QStringLiteral("20240110/4 20240201/2"));
}

TEST_F(UserSecurityTest, GroupMaskGoesToItsMembers)
{
    Login();
    AddUser(4, 1, QStringLiteral("Second"), QStringLiteral("x"), 0);
    // One who may edit rights outside the group: the group's members may lose the right.
    server->Execute(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES "
                                   "(5, 0, 'Keepers', 16), (6, 5, 'Keeper', 16)"));
    // The mask keeps the administrator's right to edit rights, which the next call needs.
    server->Execute(QStringLiteral("UPDATE secUsers SET Features = 23 WHERE User_id = 1"));
    auto features = [&](int id) { return server->Scalar(QStringLiteral("SELECT Features FROM secUsers WHERE User_id = ?"), {id}).toInt(); };
    EXPECT_TRUE(security->OverrideChildrenPremissions(1, 0));  // 0: the group's own mask
    EXPECT_EQ(features(2), 23);
    EXPECT_EQ(features(4), 23);

    // The methods without a client proxy, by name.
    RpcReply r = channel->call(QStringLiteral("TUserSecurity.GetUserMainPerm"), {1, 99});
    EXPECT_EQ(r.outValue(0).toInt(), 23);
    r = channel->call(QStringLiteral("TUserSecurity.GetUserMainPerm"), {55, 99});
    EXPECT_EQ(r.outValue(0).toInt(), 0);
    // The document store's permission table does not exist here: handed over, nothing changed.
    EXPECT_TRUE(channel->call(QStringLiteral("TUserSecurity.CopyUserPermitions"), {2, 4}).resultValue().toBool());
    EXPECT_EQ(channel->call(QStringLiteral("TUserSecurity.ErrorMessage")).resultValue().toString(), QString());

    EXPECT_TRUE(security->OverrideChildrenPremissions(1, 12));
    EXPECT_EQ(features(2), 12);
    EXPECT_EQ(features(1), 23);
    // Without the right to edit rights (12 has it not) the next change is refused.
    EXPECT_THROW(security->OverrideChildrenPremissions(1, 0), Exception);
    EXPECT_EQ(features(2), 12);
}

// The accounts, their rights and the log are written only as the writer's own
// administration flags allow, whatever the path: client SQL (Exec), a
// provider's ApplyUpdates, the security methods. A password is written only
// through the provider, which stores its hash.
class SecurityRightsTest : public UserSecurityTest {
protected:
    static constexpr int ClerkId = 4;
    void SetUp() override
    {
        UserSecurityTest::SetUp();
        Login();
        AddUser(ClerkId, 1, QStringLiteral("Clerk"), QStringLiteral("clerk-pass"), 0);
        clerkChannel = server->NewChannel();
        clerk = std::make_unique<TMethodAdminClient>(*clerkChannel);
        clerkSecurity = std::make_unique<TUserSecurityClient>(*clerkChannel);
        ASSERT_TRUE(LoginAs(*clerkSecurity, QStringLiteral("Clerk"), QStringLiteral("clerk-pass")));
    }
    void TearDown() override
    {
        clerk.reset();
        clerkSecurity.reset();
        clerkChannel.reset();
        UserSecurityTest::TearDown();
    }
    // The clerk's flags, and a victim user (5) and an empty group (3) as they were.
    void Reset(int clerkFlags)
    {
        server->Execute(QStringLiteral("DELETE FROM secUsers WHERE User_id NOT IN (1, 2, 4)"));
        server->Execute(QStringLiteral("DELETE FROM secUsersList"));
        server->Execute(QStringLiteral("DELETE FROM secLog"));
        server->Execute(QStringLiteral("UPDATE secUsers SET Features = ? WHERE User_id = ?"), {clerkFlags, ClerkId});
        AddUser(5, 1, QStringLiteral("Victim"), QStringLiteral("victim-pass"), 0);
        server->Execute(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (3, 0, 'Empty group', 0)"));
        server->Execute(QStringLiteral("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES (5, 1, 'Customers', 15), "
                                       "(77, 1, 'Customers', 15)"));
        server->Execute(QStringLiteral("INSERT INTO secLog (Log_date, Log_time, User_id) VALUES (20240101, 900, 5)"));
    }
    // The security tables as text; of the log, the others' entries (the clerk's
    // refusals are logged under the clerk).
    QString Tables()
    {
        return server->Scalar(QStringLiteral(
                   "SELECT (SELECT group_concat(User_id || ':' || Parent_id || ':' || User_name || ':' || Features || ':' "
                   "|| ifnull(User_pass, '-'), ' ') FROM (SELECT * FROM secUsers ORDER BY User_id)) || ' / ' || "
                   "(SELECT ifnull(group_concat(User_id || ':' || Sec_name || ':' || Features, ' '), '') FROM secUsersList) "
                   "|| ' / ' || (SELECT count(*) FROM secLog WHERE User_id <> 4)"))
            .toString();
    }

    std::unique_ptr<RpcInProcessChannel> clerkChannel;
    std::unique_ptr<TMethodAdminClient> clerk;
    std::unique_ptr<TUserSecurityClient> clerkSecurity;
};

TEST_F(SecurityRightsTest, ClientSqlWritesTheSecurityTablesOnlyWithTheRight)
{
    const QString insertUser = QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (9, 1, 'New', 4095)");
    const QString insertGroup = QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (9, 0, 'New', 0)");
    const QString raiseOwn = QStringLiteral("UPDATE secUsers SET Features = 4095 WHERE User_id = 4");
    const QString addScreen = QStringLiteral("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES (4, 1, 'Bills', 15)");
    const struct {
        int flags;
        QString sql;
        bool allowed;
    } cases[] = {
        {0, QStringLiteral("DELETE FROM secUsers WHERE User_id = 5"), false},
        {8, QStringLiteral("DELETE FROM secUsers WHERE User_id = 5"), true},
        {8, QStringLiteral("DELETE FROM secUsers WHERE User_id = 3"), false},  // a group
        {2, QStringLiteral("DELETE FROM secUsers WHERE User_id = 3"), true},
        {0, insertUser, false},
        // Into the administrators' group, with its flags: that makes an administrator.
        {4, insertUser, false},
        {4 + 16, insertUser, true},
        {4, insertGroup, false},
        {1, insertGroup, true},
        {0, raiseOwn, false},
        {4 + 8 + 32, raiseOwn, false},
        {16, raiseOwn, true},
        {0, QStringLiteral("REPLACE INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (5, 1, 'Victim', 4095)"), false},
        {0, addScreen, false},
        {16, addScreen, true},
        {0, QStringLiteral("DELETE FROM secUsersList WHERE User_id = 5"), false},
        {8, QStringLiteral("DELETE FROM secUsersList WHERE User_id = 77"), true},  // the rows of an account that is gone
        {0, QStringLiteral("DELETE FROM secLog"), false},
        {32, QStringLiteral("DELETE FROM secLog"), true},
        // The take-over: a password set by client SQL is refused even to a full administrator,
        // and the statement before it goes back with it.
        {4095, QStringLiteral("DELETE FROM secUsers WHERE User_id = 5; INSERT INTO secUsers (User_id, Parent_id, User_name, "
                              "User_pass, Features) VALUES (5, 1, 'Victim', 'pbkdf2-sha256$1$AA==$AA==', 4095)"), false},
        {4095, QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass) VALUES (9, 1, 'New', 'x')"), false},
        {4095, insertUser, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("flags %1: %2").arg(c.flags).arg(c.sql).toStdString());
        Reset(c.flags);
        const QString before = Tables();
        EXPECT_EQ(clerk->Exec(U(c.sql)), c.allowed) << clerk->ErrorMessage().toStdString();
        if (c.allowed) {
            EXPECT_NE(Tables(), before);
        } else {
            EXPECT_EQ(Tables(), before);
            EXPECT_FALSE(clerk->ErrorMessage().isEmpty());
        }
    }
    // The refusals cost the session nothing.
    EXPECT_TRUE(clerk->Exec(U(QStringLiteral("UPDATE Customers SET Phone = '1' WHERE 0"))));
}

TEST_F(SecurityRightsTest, TheSecurityMethodsAndProvidersCheckTheRightsToo)
{
    Reset(0);
    const QString before = Tables();
    EXPECT_FALSE(clerkSecurity->UpdateAccountInfo(5, U(QStringLiteral("5|Victim|1|TRUE|TRUE|TRUE|TRUE|TRUE|TRUE")),
                                                  U(QStringLiteral("Customers|TRUE|TRUE|TRUE|TRUE"))));
    EXPECT_FALSE(clerkSecurity->UpdateAccountInfo(ClerkId, U(QStringLiteral("4|Clerk|1|TRUE|TRUE|TRUE|TRUE|TRUE|TRUE")), U(QString())));
    // Changing rights is refused with an error, never answered True.
    EXPECT_THROW(clerkSecurity->OverrideChildrenPremissions(1, 4095), Exception);
    EXPECT_FALSE(clerkSecurity->CLearUserLog(5, 20240101, 20241231));
    EXPECT_EQ(Tables(), before);

    // Through a provider: an account with a password needs the rights to add
    // users and to edit rights (the password goes in as the row's edit).
    ASSERT_TRUE(clerk->SetProviderSQLEncr(LP(QStringLiteral("Users")), U(QStringLiteral("Select * From secUsers")), QString()));
    const QString row = QStringLiteral(R"({"op":"insert","new":{"User_id":9,"Parent_id":1,"User_name":"Mallory","User_pass":"%1","Features":4095}})")
                            .arg(LP(QStringLiteral("Mallory-1")));
    const QString password = QStringLiteral(R"({"op":"update","old":{"User_id":2,"User_pass":null},"new":{"User_pass":"%1"}})")
                                 .arg(LP(QStringLiteral("Mine-now")));
    const struct {
        int flags;
        QString change;
        bool allowed;
    } cases[] = {
        {0, row, false}, {4, row, false}, {16, row, false}, {4 + 16, row, true},
        {0, password, false}, {4 + 8, password, false}, {16, password, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("flags %1: %2").arg(c.flags).arg(c.change).toStdString());
        Reset(c.flags);
        const QString tables = Tables();
        QJsonObject delta;
        delta.insert(QStringLiteral("changes"), QJsonArray{QJsonDocument::fromJson(c.change.toUtf8()).object()});
        // Refused as a change of the delta, or (without any right over the
        // accounts) already when the provider's text reads the table.
        int errors = 1;
        try {
            errors = ApplyResult::fromJson(clerkChannel->call(QStringLiteral("AppServer.ApplyUpdates"),
                                                              {QStringLiteral("Users"), delta, 0})
                                               .resultValue()
                                               .toObject())
                         .errorCount;
        } catch (const EDatabaseError& e) {
            EXPECT_FALSE(c.allowed) << e.message().toStdString();
        }
        EXPECT_EQ(errors, c.allowed ? 0 : 1);
        if (c.allowed)
            EXPECT_NE(Tables(), tables);
        else
            EXPECT_EQ(Tables(), tables);
    }
    // What the administrator's windows do still works: the flags, screens and log of another user.
    Reset(0);
    EXPECT_TRUE(security->UpdateAccountInfo(5, U(QStringLiteral("5|Victim|1|FALSE|FALSE|FALSE|FALSE|FALSE|TRUE")),
                                            U(QStringLiteral("Customers|TRUE|FALSE|FALSE|FALSE"))));
    EXPECT_TRUE(security->CLearUserLog(5, 20240101, 20241231));
    EXPECT_TRUE(admin->Exec(U(QStringLiteral("Delete From secUsers Where User_id = 5;\nDelete From secUsersList Where User_id = 5"))));
}

TEST_F(UserSecurityTest, SessionsKeepTheirOwnErrorTexts)
{
    Login();
    auto other = server->NewChannel();
    TUserSecurityClient otherSecurity(*other);
    ASSERT_TRUE(otherSecurity.Login_User(U(AdminUser), U(AdminPassword)));
    TMethodAdminClient otherAdmin(*other);
    EXPECT_FALSE(admin->Exec(U(QStringLiteral("UPDATE Nowhere SET a = 1"))));
    EXPECT_TRUE(admin->ErrorMessage().contains(QLatin1String("Nowhere")));
    EXPECT_EQ(otherAdmin.ErrorMessage(), QString());
    EXPECT_FALSE(otherAdmin.Exec(U(QStringLiteral("UPDATE Elsewhere SET a = 1"))));
    EXPECT_TRUE(otherAdmin.ErrorMessage().contains(QLatin1String("Elsewhere")));
    EXPECT_TRUE(admin->ErrorMessage().contains(QLatin1String("Nowhere")));
}

TEST_F(UserSecurityTest, FirmOptionsAndFootersKeepTheirSettings)
{
    Login();
    auto rows = [&] { return server->Scalar(QStringLiteral("SELECT count(*) FROM Settings WHERE Setting_id BETWEEN 31 AND 53")).toInt(); };
    ASSERT_EQ(rows(), 0);
    RpcReply r = channel->call(QStringLiteral("TUserSecurity.GetAppSetupInfo"), {AdminUser});
    ASSERT_EQ(r.out.size(), 23);
    EXPECT_EQ(rows(), 23);
    const QJsonArray defaults = {false, 2, 0, 0, 0, 0, 0, true, -1, true, true, true, true, false, false, false, true,
                                 false, false, false, AppPath + QStringLiteral("Graphics/Background/Back_01.jpg"), QString(), QString()};
    EXPECT_EQ(r.out, defaults);
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE Setting_id = 39")).toString(), QStringLiteral("-1"));
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE Setting_id = 38")).toString(), QStringLiteral("True"));

    QJsonArray save = {AdminUser};
    for (const QJsonValue& v : defaults)
        save.append(v);
    save[1] = true;                           // sLockDesktop
    save[21] = QStringLiteral("/pics/a.jpg");  // sDesktopBackground
    channel->call(QStringLiteral("TUserSecurity.SaveAppSetupInfo"), save);
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE Setting_id = 31")).toString(), QStringLiteral("True"));
    r = channel->call(QStringLiteral("TUserSecurity.GetAppSetupInfo"), {QStringLiteral("anyone")});
    EXPECT_TRUE(r.outValue(0).toBool());
    EXPECT_EQ(r.outValue(20).toString(), QStringLiteral("/pics/a.jpg"));

    // Stored Booleans also read from numbers; other text is a clear error.
    server->Execute(QStringLiteral("UPDATE Settings SET Setting_value = '0' WHERE Setting_id = 31"));
    EXPECT_FALSE(channel->call(QStringLiteral("TUserSecurity.GetAppSetupInfo"), {AdminUser}).outValue(0).toBool());
    server->Execute(QStringLiteral("UPDATE Settings SET Setting_value = '-1' WHERE Setting_id = 31"));
    EXPECT_TRUE(channel->call(QStringLiteral("TUserSecurity.GetAppSetupInfo"), {AdminUser}).outValue(0).toBool());
    server->Execute(QStringLiteral("UPDATE Settings SET Setting_value = 'maybe' WHERE Setting_id = 31"));
    EXPECT_THROW(channel->call(QStringLiteral("TUserSecurity.GetAppSetupInfo"), {AdminUser}), EConvertError);

    r = channel->call(QStringLiteral("TUserSecurity.GetFirmInfo"), {AdminUser});
    EXPECT_EQ(r.out, (QJsonArray{QStringLiteral(" "), QString(), QString(), QString()}));
    channel->call(QStringLiteral("TUserSecurity.SaveFirmInfo"),
                  {AdminUser, QStringLiteral("شركة النقل المبرد"), QStringLiteral("011"), QStringLiteral("012"), QStringLiteral("Riyadh")});
    r = channel->call(QStringLiteral("TUserSecurity.GetFirmInfo"), {AdminUser});
    EXPECT_EQ(r.out, (QJsonArray{QStringLiteral("شركة النقل المبرد"), QStringLiteral("011"), QStringLiteral("012"), QStringLiteral("Riyadh")}));
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT Setting_name FROM Settings WHERE Setting_id = 10")).toString(), QStringLiteral("Adress"));

    QJsonArray footers = {AdminUser};
    for (int i = 1; i <= 10; ++i)
        footers.append(i == 3 ? QString() : QStringLiteral("سطر %1").arg(i));
    channel->call(QStringLiteral("TUserSecurity.SaveVoucherFooter"), footers);
    r = channel->call(QStringLiteral("TUserSecurity.GetVoucherFooter"), {AdminUser});
    footers.removeFirst();
    EXPECT_EQ(r.out, footers);
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT Setting_name FROM Settings WHERE Setting_id = 16")).toString(), QStringLiteral("DebFooter1"));
}

} // namespace User_Security_test

namespace User_Security_test {

// What a user editor gets in place of a stored password, and what coming back means.
TEST(PasswordPlaceholderTest, PlaceholderMeansUnchanged)
{
    EXPECT_EQ(QString::fromUtf8(DecodeLetterPairs(PasswordHash::PlaceholderLP())), PasswordHash::Placeholder);
    EXPECT_FALSE(PasswordHash::StoredValueFor(PasswordHash::PlaceholderLP()).has_value());
    const auto stored = PasswordHash::StoredValueFor(EncodeLetterPairs(QStringLiteral("كلمة جديدة").toUtf8()));
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(PasswordHash::verify(QStringLiteral("كلمة جديدة"), *stored));
    EXPECT_THROW(PasswordHash::StoredValueFor(QStringLiteral("ABC")), EConvertError);
}

} // namespace User_Security_test

namespace User_Security_test {

// The failed-login delay counts per address, however the transport names it.
TEST_F(UserSecurityTest, PeerAddressDropsThePort)
{
    const struct {
        QString peer, address;
    } cases[] = {
        {"127.0.0.1:40112", "127.0.0.1"},
        {"::ffff:10.0.0.5:4000", "10.0.0.5"},
        {"::1:5000", "::1"},
        {"[fe80::1]:5000", "fe80::1"},
        {"", ""},
    };
    RpcDispatcher& d = server->container.Server();
    for (const auto& c : cases) {
        auto session = d.openSession(QStringLiteral("tcp"), c.peer);
        EXPECT_EQ(TServerSession(server->container.Context(), *session).PeerAddress(), c.address) << qPrintable(c.peer);
        d.endSession(session);
    }
}

} // namespace User_Security_test
