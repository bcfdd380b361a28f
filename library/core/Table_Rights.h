#pragma once
// Who may write what: one table of the rights each write needs, read by the
// server wherever a write arrives (client SQL through Exec and a provider's
// ApplyUpdates, the steps of a batch, the typed methods that write), and the
// one rule of a screen right that the workstation's windows ask too.
//
//   TableRights::TUserRights user = ...;                   // flags and screen rights of the caller
//   const TableRights::TVerdict v = TableRights::CheckWrite(user, u"Customers", TableRights::TWrite::Delete);
//   if (!v.Allowed) throw EDatabaseError(TableRights::RefusalText(v, arabic));
//
// A rule names a table, a kind of write (an update may name the columns it
// covers) and the grants of which any one allows it:
//   "Customers_List:Delete"   a screen right, by the rule of HasScreenRight
//   "CanDelUser"              one of the six administration flags
//   "everyone"                every user who logged in
//   "own"                     the user's own rows of a table that has a user
//                             column (UserColumn); the system's rows (user 0)
//                             and other users' rows stay the administrator's
//   "stale"                   a record lock that went stale (the server's clock)
//   "@voucher-postings"       a group of grants named once
// The rules follow what the windows send: a write that no window makes has
// no rule and is the administrator's alone. The administrator (the flag to
// edit rights, who can give anybody any right) may make every write.
//
// Beside the writes, one row per table says the rest of what the server
// keeps of it (TableRules): whose its rows are (the user column), who reads
// what of it, the columns that number its rows (changed by the administrator
// alone: no window renumbers a stored row), a column that is never read
// (a password's hash), and a record lock's stamp (the server's time alone).
// The server's guard, its read rules and its triggers all read these rows.
//
// Plain data over QtCore: both programs link it.

#include "Common_Types_Shared.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QDateTime>
#include <QVariant>

#include <cstdint>
#include <iterator>
#include <optional>

namespace TableRights {

enum class TWrite : std::uint8_t { Insert, Update, Delete };

// The administration flags (secUsers.Features), by bit.
enum TFlag : int {
    CanAddGroup = 1,
    CanDelGroup = 2,
    CanAddUser = 4,
    CanDelUser = 8,
    CanEditPerm = 16,
    CanViewUserLog = 32,
};
// The flags that administer accounts: reading other users' accounts and
// per-user rows takes one of them.
constexpr int AccountFlags = CanAddGroup | CanDelGroup | CanAddUser | CanDelUser | CanEditPerm;

// The one table of the six flags, in their stored order: the bit, the name
// the rules use, the captions the windows and the refusals show, and the
// member of the record the workstation keeps them in. Everything that spells
// a flag (the encoding of Features, the rights editors, the refusals, the
// tests) reads it.
struct TAdminFlag {
    TFlag Flag;
    const char* Name;
    const char* CaptionE;
    const char16_t* CaptionA;
    bool TzSecUsersPreviliges::*Member;
};
inline constexpr TAdminFlag AdminFlags[] = {
    {CanAddGroup, "CanAddGroup", "Add/edit group", u"اضافة / تعديل  مجموعة", &TzSecUsersPreviliges::CanAddGroup},
    {CanDelGroup, "CanDelGroup", "Delete group", u"حذف مجموعة", &TzSecUsersPreviliges::CanDelGroup},
    {CanAddUser, "CanAddUser", "Add/edit user", u"اضافة / تعديل مستخدم", &TzSecUsersPreviliges::CanAddUser},
    {CanDelUser, "CanDelUser", "Delete user", u"حذف مستخدم", &TzSecUsersPreviliges::CanDelUser},
    {CanEditPerm, "CanEditPerm", "Edit permissions", u"تعديل الصلاحيات", &TzSecUsersPreviliges::CanEditPerm},
    {CanViewUserLog, "CanViewUserLog", "View user log", u"رؤية سجل مستخدم", &TzSecUsersPreviliges::CanViewUserLog},
};
inline constexpr int AdminFlagCount = int(std::size(AdminFlags));

// The value secUsers.Features takes by default, and an account made with
// every flag: all twelve bits set (the six flags and the bits kept for more).
constexpr int EveryFlag = 4095;

// The name of the temporary view that shows a user the system's rows and
// their own of a table whose rows are read by their user (TReads::OwnRows).
inline QString OwnRowsView(const QString& Table)
{
    return QStringLiteral("nv_own_") + Table;
}

// The one administrator test: whoever holds the flag to edit rights can give
// anybody, itself included, every right.
constexpr bool IsAdministrator(qint64 Flags)
{
    return (Flags & CanEditPerm) != 0;
}

// The one rule of whom the rights restrict. Outside a served call the server
// does its own work, which no user's rights restrict; within one, the
// administrator (IsAdministrator) is not restricted either. Everybody else
// is, by the rights they hold; a call without a logged-in user (user 0)
// holds none.
constexpr bool Restricted(bool ServedCall, qint64 Flags)
{
    return ServedCall && !IsAdministrator(Flags);
}

// The client's rule of one screen right ("Open", "Add", "Edit", "Delete",
// spelt exactly): the first entry with exactly this key decides; a key the
// rights do not mention is allowed; any other right text is refused. An empty
// list therefore allows everything (a login without rights text grants every
// screen).
bool HasScreenRight(const QList<TzSecUsersFormPreviliges>& Rights, QStringView ScreenKey, QStringView Right);

// What a user holds: the administration flags and the screen rights as stored
// (secUsersList in Sec_ID order; empty for a user without rows).
struct TUserRights {
    int UserId = 0;
    int Flags = 0;
    QList<TzSecUsersFormPreviliges> Screens;

    // The flag to edit rights: whoever holds it can give anybody, itself
    // included, every right.
    bool IsAdministrator() const { return TableRights::IsAdministrator(Flags); }
};

struct TGrant {
    enum class Kind : std::uint8_t { Screen, Flag, Everyone, Own, Stale };
    Kind kind = Kind::Everyone;
    QString screen;  // Screen
    QString right;   // Screen: "Open", "Add", "Edit" or "Delete"
    int flag = 0;    // Flag
    bool operator==(const TGrant&) const = default;
};

// One rule of the table, parsed.
struct TRule {
    QString table;
    TWrite write;
    QStringList columns;  // an update's columns; empty: any column
    QList<TGrant> grants;
};

// A typed method that writes, and who may call it (no grants: the administrator).
struct TMethodRule {
    QString method;
    QList<TGrant> grants;
};

// How client SQL reads a table: everything of it; only its open columns
// without one of the read flags; only the system's rows (user 0) and the
// caller's own without one of them.
enum class TReads : std::uint8_t { Everything, OpenColumns, OwnRows };

// What the server keeps of a table beyond who writes it (see above).
struct TTableRules {
    QString table;
    QString userColumn;       // its rows belong to users (empty: they do not)
    TReads reads = TReads::Everything;
    QStringList openColumns;  // OpenColumns: what everybody reads
    int readFlags = 0;        // any one of these reads the whole table
    QStringList numbers;      // the columns that number its rows
    QString secret;           // never read; written only by the path that hashes it
    QStringList stamp;        // a record lock's date and time (hhmm): the server's
};
const QList<TTableRules>& Tables();
// The table of that name (any letter case), or nullptr.
const TTableRules* TableRules(QStringView table);

// A table whose rows belong to users: the column naming the user (0: the
// system's row). Reads: RowsReadScoped says whether a user reads only the
// system's rows and their own there.
struct TUserTable {
    QString table;
    QString userColumn;
    bool rowsReadScoped;
};

const QList<TRule>& Rules();
const QList<TMethodRule>& MethodRules();
const QList<TUserTable>& UserTables();
// The table of that name (any letter case), or nullptr.
const TUserTable* UserTable(QStringView table);
// Whether the column numbers the table's rows (TTableRules::numbers).
bool IsNumber(QStringView table, QStringView column);
// The rule of a method, or nullptr for a method that is checked by the tables
// it writes (or writes nothing).
const TMethodRule* MethodRule(QStringView method);

// Every screen the table names a right of, in the order the table names them.
QStringList Screens();

// Whether the user holds the grant (Own: held by everybody, the rows decide).
bool Holds(const TUserRights& User, const TGrant& Grant);

struct TVerdict {
    bool Allowed = false;
    // Allowed only for the user's own rows (the rows decide; UserTable).
    bool OwnRowsOnly = false;
    // Allowed (also) for a record lock that went stale.
    bool StaleRowsOnly = false;
    // The write changes the number of a row (TTableRules::numbers).
    bool Number = false;
    // What was asked and which grants would have allowed it.
    QString Table;   // or the method
    bool Method = false;
    TWrite Write = TWrite::Insert;
    QString Column;
    QList<TGrant> Wanted;
};

// A write of the table (the column of an update, empty for the whole row).
// A table or kind of write without a rule is the administrator's.
TVerdict CheckWrite(const TUserRights& User, QStringView Table, TWrite Write, QStringView Column = {});
// A typed method: allowed when it has no rule of its own. A method that acts
// on one voucher (VoucherMethod) is judged by the voucher's kind when its type
// is given.
TVerdict CheckMethod(const TUserRights& User, QStringView Method, std::optional<int> VoucherType = std::nullopt);
// A row of a user table (UserTable) the user writes: the row's user is
// RowUser (null: unknown yet, the table's constraints decide); RowStale: the
// row is a record lock that went stale.
bool MayWriteRow(const TUserRights& User, const TVerdict& TableVerdict, const QVariant& RowUser, bool RowStale = false);
// Whether the user reads every row of a user table, not only the system's and
// their own.
bool ReadsAllRows(const TUserRights& User);

// A voucher row is judged by the window of its own kind (VoucherTypes names
// the screen): adding one by its Add, a change by its Edit, cancelling one
// (Deleted set, or cleared again) by its Delete; a save's postings of a
// voucher (Save) by its Add or Edit. A kind no window writes is the
// administrator's. A new collect voucher is also the group collect's to add.
enum class TVoucherWrite : std::uint8_t { Add, Edit, Delete, Save };
TVerdict CheckVoucher(const TUserRights& User, int VoucherType, TVoucherWrite Write);
// The typed methods that act on one voucher, whose first argument is its
// type, and what each is judged as; none for any other method.
std::optional<TVoucherWrite> VoucherMethod(QStringView Method);

// An account's row (secUsers) as a write finds or leaves it.
struct TAccountRow {
    qint64 Parent = 0;    // 0: a group
    qint64 Features = 0;  // the administration flags
};
// Adding or deleting an account takes the flag of its kind (to add or delete
// users, groups), the administrator's writes too. Setting an account's flags
// is editing rights: without the flag to edit rights a user adds a user only
// with its group's flags (and not into a group that may edit rights) and a
// group without flags, changes no account's flags, and deletes no account
// that may edit rights. GroupFeatures: the flags of the new row's group
// (nullopt: no such group).
TVerdict CheckAccountWrite(const TUserRights& User, TWrite Write, const TAccountRow& Old, const TAccountRow& New,
                           std::optional<qint64> GroupFeatures);
// Whether an account can log in and edit rights (the accounts that keep the
// system administrable: the last of them is never deleted nor demoted).
constexpr bool KeepsRights(const TAccountRow& Row)
{
    return Row.Parent > 0 && IsAdministrator(Row.Features);
}

// Why an account may not go (or, for Demoted, lose the right to edit
// rights), whoever asks, the administrator too: the one rule that
// CanDeleteUser answers and every write of the accounts keeps. The counts
// are of the other accounts, as they are without this one.
struct TAccountFacts {
    TAccountRow Row;
    qint64 Members = 0;             // a group's users
    qint64 OtherUsers = 0;          // users but this one
    qint64 OtherRightsHolders = 0;  // accounts but this one that KeepsRights
};
enum class TKept : std::uint8_t { No, GroupHasUsers, LastUser, LastRightsHolder, NoSuchGroup };
TKept WhyKept(const TAccountFacts& Facts);
// The refusal of a write that would break TKept's rule.
QString KeptText(TKept Why, bool Arabic);

// A record lock's stamp (its date yyyymmdd and time hhmm) against the
// server's clock: stale two minutes after it was stamped (a stamp in the
// future is not stale); current when it is the server's minute now or the
// one before (a stamp read from the server a moment earlier).
bool IsStaleStamp(const QVariant& Date, const QVariant& Time, const QDateTime& Now);
bool IsCurrentStamp(const QVariant& Date, const QVariant& Time, const QDateTime& Now);
// The refusal of a lock stamped otherwise than with the server's time, and
// of another user's lock that is not stale.
QString LockStampText(bool Arabic);
QString LiveLockText(bool Arabic);

// The caption of a screen the rules name, in Arabic or English, as its
// window shows it (the key itself for a screen without one).
QString ScreenCaption(QStringView Screen, bool Arabic);
struct TScreenCaption {
    const char* Key;
    const char* CaptionE;
    const char16_t* CaptionA;
};
// Every screen the captions are known of.
const QList<TScreenCaption>& ScreenCaptions();

// The refusal, naming the right that is missing, in Arabic or English.
QString RefusalText(const TVerdict& Verdict, bool Arabic);
// The refusal of a row of another user (or of the system) in a user table.
QString RowRefusalText(QStringView Table, bool Arabic);
// The refusal of reading other users' rows of a user table, or (a table
// read by its open columns) the rest of it.
QString ReadRefusalText(QStringView Table, bool Arabic);
// The administrator's alone (reading or changing another user's rights).
QString AdministratorOnlyText(bool Arabic);
// One grant as the refusals name it.
QString GrantText(const TGrant& Grant, bool Arabic);
// The last account that may edit rights, or the last user, would go.
QString LastAccountText(bool LastUser, bool Arabic);

} // namespace TableRights
