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
//   "@voucher-postings"       a group of grants named once
// The rules follow what the windows send: a write that no window makes has
// no rule and is the administrator's alone. The administrator (the flag to
// edit rights, who can give anybody any right) may make every write.
//
// Plain data over QtCore: both programs link it.

#include "Common_Types_Shared.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <cstdint>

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
    bool IsAdministrator() const { return (Flags & CanEditPerm) != 0; }
};

struct TGrant {
    enum class Kind : std::uint8_t { Screen, Flag, Everyone, Own };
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
// A typed method: allowed when it has no rule of its own.
TVerdict CheckMethod(const TUserRights& User, QStringView Method);
// A row of a user table (UserTable) the user writes: the row's user is
// RowUser (null: unknown yet, the table's constraints decide).
bool MayWriteRow(const TUserRights& User, const TVerdict& TableVerdict, const QVariant& RowUser);
// Whether the user reads every row of a user table, not only the system's and
// their own.
bool ReadsAllRows(const TUserRights& User);

// The refusal, naming the right that is missing, in Arabic or English.
QString RefusalText(const TVerdict& Verdict, bool Arabic);
// The refusal of a row of another user (or of the system) in a user table.
QString RowRefusalText(QStringView Table, bool Arabic);
// The refusal of reading other users' rows of a user table.
QString ReadRefusalText(QStringView Table, bool Arabic);
// The administrator's alone (reading or changing another user's rights).
QString AdministratorOnlyText(bool Arabic);
// One grant as the refusals name it.
QString GrantText(const TGrant& Grant, bool Arabic);

} // namespace TableRights
