#pragma once
// TUserSecurity: the server-method module of logging in and of the
// administration of users, groups and their rights ("TUserSecurity.<name>"),
// plus the firm data, application options and voucher footers kept in table
// Settings. One instance per session, created on first use.
//
//   User_Security.cpp          login, accounts, groups, rights, user log
//   User_Security_Setup.cpp    GetFirmInfo … SaveVoucherFooter
//
// As in TMethodAdmin, the C++ members take decoded texts; the registration
// decodes the wire forms (Login_User and UpdateAccountInfo URL+LP; the rest
// plain) and encodes the two results of GetUserInfo.
//
// Passwords are stored as salted hashes (PasswordHash.h). A value in
// secUsers.User_pass that is not a hash is a letter-pair password of old: it
// is accepted once and replaced by a hash. No method returns a password.

#include "Operation_Security.h"
#include "RpcDispatcher.h"

#include <QString>

#include <functional>

class TServerSession;
class Tx11AdoConnection;

// The 23 application options of GetAppSetupInfo / SaveAppSetupInfo, in their
// wire order.
struct TAppSetupInfo {
    bool sLockDesktop = false;
    int sRecalc_UserID = 2;
    int sRecalc_StartDate = 0;
    int sRecalc_StartTime = 0;
    int sRecalc_EndDate = 0;
    int sRecalc_EndTime = 0;
    int sRecalc_TimeOut = 0;
    bool sAutoPreparing = true;
    int sDefaultBranchID = -1;
    bool sAllowSequenceTours = true;
    bool sUseDayCheck = true;
    bool sRestrictIdentity = true;
    bool sAllowDues = true;
    bool sAllowInsuranceCashBook = false;
    bool sAutoValidateRes = false;
    bool sRestrictCheckInDate = false;
    bool sRunCreditsAdviseAfterRent = true;
    bool sAutoCheckOut = false;
    bool sTimeAM_PM = false;
    bool sCheckAutoExtentionLimit = false;
    QString sDesktopBackground;
    QString sUnitFontInfo;
    QString sStatusFontInfo;
    bool operator==(const TAppSetupInfo&) const = default;
};

struct TUserSecurityFirmInfo {
    QString FName, FFax, FPhone, FAdress;
    bool operator==(const TUserSecurityFirmInfo&) const = default;
};

// crFooter1..5, then DebFooter1..5.
struct TVoucherFooter {
    QString Lines[10];
    bool operator==(const TVoucherFooter&) const = default;
};

// A login's key (User_Security_Token.h). `given`: the one the workstation
// sent back, coming back after a lost connection (empty at a user's own
// login). One that is taken stands for the password check (`spared`); one
// that is not changes nothing (the password is checked). `next`: a new key
// for the workstation after a successful login (empty when none could be
// made).
struct TLoginKey {
    QString given;
    QString next;
    bool spared = false;
};

class TUserSecurity {
public:
    explicit TUserSecurity(TServerSession& session);
    ~TUserSecurity();
    TUserSecurity(const TUserSecurity&) = delete;
    TUserSecurity& operator=(const TUserSecurity&) = delete;

    TServerSession& Session;
    Tx11AdoConnection& Conn() const;

    QString ErrorMsg;
    TOperationSecurity UserSec;

    // ---- User_Security.cpp ------------------------------------------------
    QString ErrorMessage() const { return ErrorMsg; }
    // Whether a user (never a group) of that name has that password; a
    // password of old is replaced by its hash on the first match. Remote
    // callers get the failed-login delay as Login_User does, so that a session
    // cannot guess passwords here instead.
    bool IsAccountValid(const QString& pUserName, const QString& pPassword);
    // True when no other row carries the name (users and groups share one name
    // space). A name with "|" is never valid: the rights strings cannot hold it.
    bool IsUserNameValid(int pUser_Id, const QString& pUserName);
    // The rights strings of the user or group of that name; both empty when none.
    // Another account than the caller's own needs an administration right
    // over accounts (EDatabaseError otherwise), as reading secUsers does.
    void GetAccountInfo(const QString& pUserName, QString& UserGrPerm, QString& UserScrPerm);
    // The same by id, with Parent_ID 0 (the registration sends them URL+LP).
    void GetUserInfo(int pUserID, QString& UserGrPerm, QString& UserScrPerm);
    // Stores the name and flags of pUserPrvillage into row pUser_Id (inserted
    // when missing) and, when UserScrPerm is not blank, replaces the row's
    // screen rights; all in one transaction. False on any failure.
    bool UpdateAccountInfo(int pUser_Id, const QString& pUserPrvillage, const QString& UserScrPerm);
    bool CanDeleteUser(int User_Id, bool IsRoot);
    // Deletes the user's rows of secLog dated pDateStart to pDateEnd.
    bool CLearUserLog(int pUser_Id, int pDateStart, int pDateEnd);
    // IsAccountValid of the decoded texts; a success logs the session in as
    // that user, a failure logs it out and is answered after the delay of
    // TLoginThrottle. With a key, see TLoginKey.
    bool Login_User(const QString& pUserName, const QString& pPassword, TLoginKey* key = nullptr);
    void GetUserMainPerm(int pUser_Id, int& pFeatures);
    bool CopyUserPermitions(int pSourceUser_ID, int pDestUser_ID);
    // Gives every member of group pParent_Id the mask pFeatures (0: the
    // group's own mask).
    bool OverrideChildrenPremissions(int pParent_Id, int pFeatures);

    // Throws unless the caller may read that account's rights (GetAccountInfo).
    void MayReadAccount(int UserId) const;

    // The password check behind both: the user's id, or 0 when the name and
    // password do not match a user. With throttled, a failure's reply is
    // delayed (TLoginThrottle); the check itself always runs, unless `key`
    // brings a login key that is taken (TLoginKey).
    int CheckAccount(const QString& pUserName, const QString& pPassword, bool throttled, TLoginKey* key = nullptr);

    // ---- User_Security_Setup.cpp (the user name is accepted and not used) --
    TUserSecurityFirmInfo GetFirmInfo(const QString& pUserName);
    void SaveFirmInfo(const QString& pUserName, const TUserSecurityFirmInfo& Info);
    TAppSetupInfo GetAppSetupInfo(const QString& pUserName);
    void SaveAppSetupInfo(const QString& pUserName, const TAppSetupInfo& Info);
    TVoucherFooter GetVoucherFooter(const QString& pUserName);
    void SaveVoucherFooter(const QString& pUserName, const TVoucherFooter& Footer);
};

using TUserSecurityHandler = std::function<RpcResult(TUserSecurity& Self, const RpcValues& Args)>;
void RegisterUserSecurity(RpcDispatcher& d, const QString& method, TUserSecurityHandler handler,
                          RpcDispatcher::Access access = RpcDispatcher::LoginRequired);

void RegisterUserSecurityMethods(RpcDispatcher& d);
void RegisterUserSecurityAccounts(RpcDispatcher& d);  // User_Security.cpp
void RegisterUserSecuritySetup(RpcDispatcher& d);     // User_Security_Setup.cpp
