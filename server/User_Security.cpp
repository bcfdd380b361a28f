// TUserSecurity: logging in, and the administration of users, groups and
// their rights.

#include "User_Security.h"

#include "Data_Module.h"
#include "Errors.h"
#include "PasswordHash.h"
#include "SqlGuard.h"
#include "Server_Presenter.h"
#include "Server_Session.h"
#include "Server_Wire.h"
#include "SqliteTransaction.h"
#include "T11_AdoDB.h"
#include "T11_LetterPairs.h"
#include "T11_Routines.h"
#include "Table_Rights.h"
#include "User_Security_Token.h"

#include <QDateTime>
#include <QJsonArray>

namespace User_SecurityImpl {

const QString Bar = QStringLiteral("|");

// The stored password of old: letter pairs of the password's bytes. Anything
// that does not decode to UTF-8 text matches nothing.
bool LegacyPasswordMatches(const QString& stored, const QString& password)
{
    // An account without a password (NULL or empty) never logs in: an empty
    // password would otherwise match it.
    if (stored.isEmpty())
        return false;
    try {
        const QByteArray bytes = DecodeLetterPairs(stored);
        const QString text = QString::fromUtf8(bytes);
        return text.toUtf8() == bytes && text == password;
    } catch (const Exception&) {
        return false;
    }
}

// A hash of no one's password, checked in place of a missing or unhashed
// one, at the cost of a real check.
const QString& DummyHash()
{
    static const QString hash = PasswordHash::hash(QStringLiteral("no user has this password"));
    return hash;
}

void ReadRights(SqliteConnection& db, const QVariantList& userRow, bool withParent, QString& UserGrPerm,
                QString& UserScrPerm)
{
    TzSecUserInfo info;
    info.User_id = userRow.at(0).toInt();
    info.User_name = userRow.at(1).toString();
    info.Parent_ID = withParent ? userRow.at(2).toInt() : 0;
    DecodeAdminFlags(userRow.at(3).toInt(), info);
    EncodeUserRights(info, TOperationSecurity::ScreenRights(db, info.User_id), UserGrPerm, UserScrPerm);
}

} // namespace User_SecurityImpl

TUserSecurity::TUserSecurity(TServerSession& session) : Session(session), UserSec(session.Context.DM.Conn)
{
}

TUserSecurity::~TUserSecurity() = default;

Tx11AdoConnection& TUserSecurity::Conn() const
{
    return Session.Context.DM.Conn;
}

bool TUserSecurity::IsAccountValid(const QString& pUserName, const QString& pPassword)
{
    return CheckAccount(pUserName, pPassword, false) != 0;
}

int TUserSecurity::CheckAccount(const QString& pUserName, const QString& pPassword, bool throttled, TLoginKey* key)
{
    // The password's hash costs tens of milliseconds: it is worked out on the
    // password threads (PasswordHash::verifyOnCheckThreads), never the
    // writer's, and only the row's read and what follows a failed check (or
    // the rehash of a password of old) are the writer's, in short pieces. So
    // a flood of wrong passwords, or every workstation logging in again after
    // a restart, does not hold anybody's save.
    TServerContext& ctx = Session.Context;
    struct {
        int userId = 0;
        QString stored;
        bool found = false;
    } account;
    // Groups (Parent_Id 0) can never log in. The name is compared by the
    // column's collation; the password exactly.
    ctx.OnWriter([&] {
        SqliteConnection& db = Conn().Db();
        const QString sql = QStringLiteral("SELECT User_id, User_pass FROM secUsers WHERE (User_name = ?) AND (Parent_Id > 0)");
        SqlResult r;
        try {
            r = db.query(sql, {pUserName});
        } catch (const Exception& e) {
            Conn().ErrorMessage = e.message() + QStringLiteral("\r\n") + sql;
            throw;
        }
        if (!r.rows.isEmpty()) {
            account.found = true;
            account.userId = r.rows.first().at(0).toInt();
            account.stored = r.rows.first().at(1).toString();
        }
    });
    // A workstation that gave up waiting (every one logging in again after a
    // restart, each with a few seconds for it) has closed its connection:
    // its check would cost the others a tenth of a second for nobody.
    if (Session.ClientGone())
        throw ERpcConnectionError(QStringLiteral("The workstation went away before its login was checked."));
    // Every answer costs one hash check, so that the time of a reply does not
    // tell a user's name from an unknown one, nor a hashed password from an
    // old or empty one.
    // The check runs on the password threads (every core, below the server's
    // other threads), and not at all when the workstation has gone by the
    // time a thread is free for it.
    const bool hashed = account.found && PasswordHash::isHash(account.stored);
    // A workstation coming back with the key of its last login is let in on
    // it (microseconds) and holds the login threads for no check; one whose
    // key is not taken is checked as any login.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool comingBack = key && !key->given.isEmpty();
    if (comingBack && hashed
        && UserSecurityToken::Check(key->given, account.userId, account.stored, now) == UserSecurityToken::Verdict::Valid) {
        key->spared = true;
        key->next = UserSecurityToken::Issue(account.userId, account.stored, now);
        return account.userId;
    }
    const std::optional<bool> checked =
        PasswordHash::verifyOnCheckThreads(pPassword, hashed ? account.stored : User_SecurityImpl::DummyHash(), Session.GoneFlag());
    if (!checked)
        throw ERpcConnectionError(QStringLiteral("The workstation went away before its login was checked."));
    bool matches = hashed && *checked;
    QString rehashed;
    if (!hashed) {
        // A password of old is accepted once and replaced by its hash.
        matches = account.found && User_SecurityImpl::LegacyPasswordMatches(account.stored, pPassword);
        if (matches)
            rehashed = PasswordHash::hashOnCheckThreads(pPassword);
    }
    // A right password of the stored form leaves nothing for the writer to do.
    if (matches && rehashed.isEmpty()) {
        if (key)
            key->next = UserSecurityToken::Issue(account.userId, account.stored, now);
        return account.userId;
    }
    int userId = 0;
    ctx.OnWriter([&] {
        if (!matches) {
            if (throttled)
                Session.DelayReply(ctx.Logins.failed(Session.PeerAddress(), ctx.Clock.elapsedMs()));
            return;
        }
        userId = account.userId;
        if (rehashed.isEmpty())
            return;
        try {
            Conn().Db().execute(QStringLiteral("UPDATE secUsers SET User_pass = ? WHERE User_id = ?"), {rehashed, userId});
            WriteLog(QStringLiteral("The password of user %1 was stored in the old form; it is now hashed.").arg(userId));
        } catch (const Exception& e) {
            WriteLog(QStringLiteral("The password of user %1 could not be hashed: %2").arg(userId).arg(e.message()));
        }
    });
    return userId;
}

bool TUserSecurity::IsUserNameValid(int pUser_Id, const QString& pUserName)
{
    // The rights strings are "|"-separated without an escape.
    if (pUserName.contains(User_SecurityImpl::Bar))
        return false;
    int count = 0;
    try {
        count = Conn().Db().scalar(QStringLiteral("SELECT Count(*) FROM secUsers WHERE (User_ID <> ?) AND (User_name = ?)"),
                                   {pUser_Id, pUserName}).toInt();
    } catch (const Exception& e) {
        // As a failed count always did: 0.
        Conn().ErrorMessage = e.message();
    }
    return count < 1;
}

void TUserSecurity::GetAccountInfo(const QString& pUserName, QString& UserGrPerm, QString& UserScrPerm)
{
    UserGrPerm.clear();
    UserScrPerm.clear();
    SqliteConnection& db = Conn().Db();
    const SqlResult r = db.query(
        QStringLiteral("SELECT User_id, User_name, Parent_id, Features FROM secUsers WHERE User_name = ?"), {pUserName});
    if (!r.rows.isEmpty()) {
        MayReadAccount(r.rows.first().at(0).toInt());
        User_SecurityImpl::ReadRights(db, r.rows.first(), true, UserGrPerm, UserScrPerm);
    }
}

void TUserSecurity::GetUserInfo(int pUserID, QString& UserGrPerm, QString& UserScrPerm)
{
    UserGrPerm.clear();
    UserScrPerm.clear();
    SqliteConnection& db = Conn().Db();
    const SqlResult r = db.query(
        QStringLiteral("SELECT User_id, User_name, Parent_id, Features FROM secUsers WHERE User_Id = ?"), {pUserID});
    if (!r.rows.isEmpty()) {
        MayReadAccount(pUserID);
        User_SecurityImpl::ReadRights(db, r.rows.first(), false, UserGrPerm, UserScrPerm);
    }
}

void TUserSecurity::MayReadAccount(int UserId) const
{
    // A user's own account (the login fills the workstation's rights from
    // it); another's only with a right over accounts, as client SQL reads
    // them (the flags of the call, TServedCall).
    if (UserId == Session.UserId() || (Conn().Db().clientRights() & TableRights::AccountFlags) != 0)
        return;
    throw EDatabaseError(Session.Arabic()
                             ? QStringLiteral("قراءة صلاحيات حساب آخر تحتاج إلى صلاحية إدارة المستخدمين أو المجموعات.")
                             : QStringLiteral("Reading another account's rights needs an administration right over users or groups."));
}

bool TUserSecurity::UpdateAccountInfo(int pUser_Id, const QString& pUserPrvillage, const QString& UserScrPerm)
{
    // Nine fields, eight separators: more means a name holding "|", which would
    // shift every later field (and could hand out flags).
    if (pUserPrvillage.count(User_SecurityImpl::Bar) > 8) {
        ErrorMsg = QStringLiteral("A user or group name must not contain \"|\".");
        return false;
    }
    QString s = pUserPrvillage;
    TzSecUserInfo info;
    info.User_id = NextTokenInt(s, User_SecurityImpl::Bar);
    info.User_name = NextToken(s, User_SecurityImpl::Bar);
    info.Parent_ID = NextTokenInt(s, User_SecurityImpl::Bar);  // not stored
    for (const TableRights::TAdminFlag& f : TableRights::AdminFlags)
        info.secUser.*f.Member = NextTokenBool(s, User_SecurityImpl::Bar);
    const int mask = EncodeAdminFlags(info);

    const bool replaceScreens = !UserScrPerm.trimmed().isEmpty();
    QList<TzSecUsersFormPreviliges> screens;
    if (replaceScreens) {
        QString rest = UserScrPerm;
        while (!rest.isEmpty() && rest != User_SecurityImpl::Bar) {
            TzSecUsersFormPreviliges p;
            p.ScreenKey = NextToken(rest, User_SecurityImpl::Bar);
            p.CanOperate = NextTokenBool(rest, User_SecurityImpl::Bar);
            p.CanAdd = NextTokenBool(rest, User_SecurityImpl::Bar);
            p.CanEdit = NextTokenBool(rest, User_SecurityImpl::Bar);
            p.CanDel = NextTokenBool(rest, User_SecurityImpl::Bar);
            screens << p;
        }
    }

    // One transaction: a failure leaves the user as it was, never without its
    // screen rows.
    try {
        SqliteConnection& db = Conn().Db();
        SqliteTransaction tx(db);
        {
            // Written as the client's change: the guards of the security tables
            // check the caller's administration rights.
            const SqlGuard::Scope guard(db, Conn().ClientPolicy(), SqlGuard::Scope::Mode::Write);
            // A statement refused as it is prepared says so by the guard's words.
            const auto refused = [&](const Exception& e) {
                const QString refusal = guard.refusal();
                return EDatabaseError(refusal.isEmpty() ? e.message() : refusal);
            };
            try {
                const bool exists =
                    db.scalar(QStringLiteral("SELECT Count(*) FROM secUsers WHERE User_ID = ?"), {pUser_Id}).toInt() > 0;
                if (exists)
                    db.execute(QStringLiteral("UPDATE secUsers SET User_id = ?, User_name = ?, Features = ? WHERE User_ID = ?"),
                               {info.User_id, info.User_name, mask, pUser_Id});
                else
                    db.execute(QStringLiteral("INSERT INTO secUsers (User_id, User_name, Features) VALUES (?, ?, ?)"),
                               {info.User_id, info.User_name, mask});
                if (replaceScreens) {
                    db.execute(QStringLiteral("DELETE FROM secUsersList WHERE User_id = ?"), {pUser_Id});
                    // Rows and their numbering both belong to pUser_Id: 1, 2, 3 …
                    for (const TzSecUsersFormPreviliges& p : screens) {
                        const int features = (p.CanOperate ? 1 : 0) + (p.CanAdd ? 2 : 0) + (p.CanEdit ? 4 : 0) + (p.CanDel ? 8 : 0);
                        db.execute(QStringLiteral("INSERT INTO secUsersList (User_id, Sec_ID, Sec_name, Features) VALUES "
                                                  "(?1, (SELECT ifnull(Max(Sec_ID), 0) + 1 FROM secUsersList WHERE User_id = ?1), ?2, ?3)"),
                                   {pUser_Id, p.ScreenKey, features});
                    }
                }
            } catch (const Exception& e) {
                throw refused(e);
            }
        }
        tx.commit();
        return true;
    } catch (const Exception& e) {
        // The refusal names the right that is missing, in the caller's language.
        ErrorMsg = e.message();
        WriteLog(QStringLiteral("UpdateAccountInfo (%1): %2").arg(pUser_Id).arg(e.message()));
        return false;
    }
}

bool TUserSecurity::CanDeleteUser(int User_Id, bool IsRoot)
{
    // The accounts' facts are the server's to read, for a caller who may read
    // that account; the rule is the one every write of the accounts keeps
    // (TableRights::WhyKept): a group with users stays, and so do the last
    // user and the last who may edit rights.
    MayReadAccount(User_Id);
    Tx11AdoConnection& conn = Conn();
    SqliteConnection& db = conn.Db();
    const SqlResult row = db.query(QStringLiteral("SELECT ifnull(Parent_id, 0), ifnull(Features, 0) FROM secUsers WHERE User_id = ?"),
                                   {User_Id});
    TableRights::TAccountFacts facts;
    facts.Row = row.rows.isEmpty() ? TableRights::TAccountRow{IsRoot ? 0 : 1, 0}
                                   : TableRights::TAccountRow{row.rows[0][0].toLongLong(), row.rows[0][1].toLongLong()};
    facts.Members = db.scalar(QStringLiteral("SELECT count(*) FROM secUsers WHERE Parent_id = ?1 AND User_id <> ?1"), {User_Id})
                        .toLongLong();
    facts.OtherUsers = db.scalar(QStringLiteral("SELECT count(*) FROM secUsers WHERE ifnull(Parent_id, 0) > 0 AND User_id <> ?"),
                                 {User_Id})
                           .toLongLong();
    facts.OtherRightsHolders = db.scalar(QStringLiteral("SELECT count(*) FROM secUsers WHERE ifnull(Parent_id, 0) > 0 AND "
                                                        "(ifnull(Features, 0) & %1) <> 0 AND User_id <> ?")
                                             .arg(int(TableRights::CanEditPerm)),
                                         {User_Id})
                                   .toLongLong();
    if (TableRights::WhyKept(facts) != TableRights::TKept::No)
        return false;
    // Nor a user who owns stored documents (where the document store's table exists).
    if (facts.Row.Parent <= 0 || !conn.TableExists(QStringLiteral("Doc_Store")))
        return true;
    return conn.DCount(QStringLiteral("[Doc_Store]"), QStringLiteral("[User_id]=%1").arg(User_Id)) <= 0;
}

bool TUserSecurity::CLearUserLog(int pUser_Id, int pDateStart, int pDateEnd)
{
    // Only the given user's rows: the log of the others is not the caller's to drop.
    Tx11AdoConnection& conn = Conn();
    const bool done = conn.Exec(QStringLiteral("Delete from secLog where ([Log_date] between %1 and  %2) and ([User_id] = %3)")
                                    .arg(pDateStart)
                                    .arg(pDateEnd)
                                    .arg(pUser_Id));
    // A refusal is the caller's to read (ErrorMessage), naming the missing right.
    if (!done)
        ErrorMsg = conn.ErrorMessage;
    return done;
}

bool TUserSecurity::Login_User(const QString& pUserName, const QString& pPassword, TLoginKey* key)
{
    const int userId = CheckAccount(pUserName, pPassword, true, key);
    Session.SetLoggedIn(userId, pUserName);
    if (userId == 0) {
        WriteLog(QStringLiteral("Failed login of \"%1\" from %2.").arg(pUserName, Session.Peer()));
        return false;
    }
    WriteLog(QStringLiteral("User \"%1\" (%2) logged in from %3%4.")
                 .arg(pUserName)
                 .arg(userId)
                 .arg(Session.Peer(), key && key->spared ? QStringLiteral(", coming back with its login key")
                                      : key && !key->given.isEmpty() ? QStringLiteral(", coming back; its login key was not taken")
                                                                     : QString()));
    return true;
}

void TUserSecurity::GetUserMainPerm(int pUser_Id, int& pFeatures)
{
    // Another account's flags are the administration's to read, as its rights are.
    MayReadAccount(pUser_Id);
    UserSec.GetUserMainPerm(pUser_Id, pFeatures);
    ErrorMsg = UserSec.ErrorMsg;
}

bool TUserSecurity::CopyUserPermitions(int pSourceUser_ID, int pDestUser_ID)
{
    const bool result = UserSec.CopyUserPermitions(pSourceUser_ID, pDestUser_ID);
    ErrorMsg = UserSec.ErrorMsg;
    return result;
}

bool TUserSecurity::OverrideChildrenPremissions(int pParent_Id, int pFeatures)
{
    try {
        int features = pFeatures;
        if (features == 0)
            GetUserMainPerm(pParent_Id, features);
        Tx11AdoConnection& conn = Conn();
        if (!conn.Exec(QStringLiteral("update [secUsers] set [Features]=%1 where parent_Id=%2  ").arg(features).arg(pParent_Id)))
            ErrorMsg = conn.Connected() ? conn.ErrorMessage : QString();
        return true;
    } catch (const Exception& e) {
        ErrorMsg = e.message();
        return false;
    }
}

namespace User_SecurityImpl {

// The methods that check a password run on the dispatcher's own threads, as the
// catalogue of wire methods says: the check does its database work on the
// writer itself (CheckAccount), and no connection of the call's thread is
// touched, so no TServedCall is made.
void RegisterPasswordCheck(RpcDispatcher& d, const QString& method, const TUserSecurityHandler& handler,
                           RpcDispatcher::Access access)
{
    RegisterServerMethod(d, QStringLiteral("TUserSecurity.") + method,
                         [handler](RpcSession& session, const RpcValues& args) {
                             return handler(ServerSession(session).UserSecurity(), args);
                         },
                         access);
}

} // namespace User_SecurityImpl

void RegisterUserSecurity(RpcDispatcher& d, const QString& method, TUserSecurityHandler handler,
                          RpcDispatcher::Access access)
{
    const QString name = QStringLiteral("TUserSecurity.") + method;
    RegisterServerMethod(d, name,
                     [handler = std::move(handler), name](RpcSession& session, const RpcValues& args) {
                         TServerSession& served = ServerSession(session);
                         const TServedCall call(served);
                         call.CheckMethod(name);
                         return handler(served.UserSecurity(), args);
                     },
                     access);
}

void RegisterUserSecurityMethods(RpcDispatcher& d)
{
    RegisterUserSecurityAccounts(d);
    RegisterUserSecuritySetup(d);
}

void RegisterUserSecurityAccounts(RpcDispatcher& d)
{
    using ServerWire::Plain;
    using ServerWire::UrlLP;
    RegisterUserSecurity(d, QStringLiteral("ErrorMessage"), [](TUserSecurity& self, const RpcValues& a) {
        a.expectCount(0);
        return RpcResult(self.ErrorMessage());
    }, RpcDispatcher::BeforeLogin);
    User_SecurityImpl::RegisterPasswordCheck(d, QStringLiteral("Login_User"), [](TUserSecurity& self, const RpcValues& a) {
        // The workstation adds its language, in which the server then words its refusals.
        // A workstation coming back adds the key of its last login (a text; absent, null or empty: none).
        if (a.count() != 2 && a.count() != 3)
            a.expectCount(4);
        const QString name = UrlLP(a, 0);
        const QString password = UrlLP(a, 1);
        if (a.count() > 2 && !a.at(2).isNull())
            self.Session.SetArabic(a.at(2).toBool());
        TLoginKey key;
        // Anything but a text is a key that is not taken, never an error: the login only takes longer.
        if (a.count() > 3 && !a.at(3).isNull())
            key.given = a.at(3).json().isString() ? a.at(3).json().toString() : QStringLiteral("?");
        const bool in = self.Login_User(name, password, &key);
        // The new key rides in the reply's out values, which a workstation that knows nothing of it ignores.
        if (!in || key.next.isEmpty())
            return RpcResult(in);
        return RpcResult(in, QJsonArray{key.next});
    }, RpcDispatcher::BeforeLogin);
    User_SecurityImpl::RegisterPasswordCheck(d, QStringLiteral("IsAccountValid"), [](TUserSecurity& self, const RpcValues& a) {
        a.expectCount(2);
        return RpcResult(self.CheckAccount(Plain(a, 0), Plain(a, 1), true) != 0);
    }, RpcDispatcher::LoginRequired);
    RegisterUserSecurity(d, QStringLiteral("IsUserNameValid"), [](TUserSecurity& self, const RpcValues& a) {
        a.expectCount(2);
        return RpcResult(self.IsUserNameValid(a.at(0).toInt(), Plain(a, 1)));
    });
    RegisterUserSecurity(d, QStringLiteral("GetAccountInfo"), [](TUserSecurity& self, const RpcValues& a) {
        a.expectCount(1);
        QString group, screens;
        self.GetAccountInfo(Plain(a, 0), group, screens);
        return RpcResult(QJsonValue(), {group, screens});
    });
    RegisterUserSecurity(d, QStringLiteral("GetUserInfo"), [](TUserSecurity& self, const RpcValues& a) {
        a.expectCount(1);
        QString group, screens;
        self.GetUserInfo(a.at(0).toInt(), group, screens);
        // The one result of the system that travels URL+LP.
        return RpcResult(QJsonValue(), {ServerWire::ToUrlLP(group), ServerWire::ToUrlLP(screens)});
    });
    RegisterUserSecurity(d, QStringLiteral("UpdateAccountInfo"), [](TUserSecurity& self, const RpcValues& a) {
        a.expectCount(3);
        const int id = a.at(0).toInt();
        const QString group = UrlLP(a, 1);
        const QString screens = UrlLP(a, 2);
        return RpcResult(self.UpdateAccountInfo(id, group, screens));
    });
    RegisterUserSecurity(d, QStringLiteral("CanDeleteUser"), [](TUserSecurity& self, const RpcValues& a) {
        a.expectCount(2);
        return RpcResult(self.CanDeleteUser(a.at(0).toInt(), a.at(1).toBool()));
    });
    RegisterUserSecurity(d, QStringLiteral("CLearUserLog"), [](TUserSecurity& self, const RpcValues& a) {
        a.expectCount(3);
        return RpcResult(self.CLearUserLog(a.at(0).toInt(), a.at(1).toInt(), a.at(2).toInt()));
    });
    // pFeatures is a var parameter: in args, and back in out.
    RegisterUserSecurity(d, QStringLiteral("GetUserMainPerm"), [](TUserSecurity& self, const RpcValues& a) {
        a.expectCount(2);
        int features = a.at(1).toInt();
        self.GetUserMainPerm(a.at(0).toInt(), features);
        return RpcResult(QJsonValue(), {features});
    });
    RegisterUserSecurity(d, QStringLiteral("CopyUserPermitions"), [](TUserSecurity& self, const RpcValues& a) {
        a.expectCount(2);
        return RpcResult(self.CopyUserPermitions(a.at(0).toInt(), a.at(1).toInt()));
    });
    RegisterUserSecurity(d, QStringLiteral("OverrideChildrenPremissions"), [](TUserSecurity& self, const RpcValues& a) {
        a.expectCount(2);
        return RpcResult(self.OverrideChildrenPremissions(a.at(0).toInt(), a.at(1).toInt()));
    });
}
