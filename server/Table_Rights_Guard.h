#pragma once
// The rights of the user a call is served for, checked where the data is: the
// rights table (library/core/Table_Rights) applied to every write that
// arrives, whatever the path.
//
//  - Client SQL (Exec, DeleteRecord, a provider's ApplyUpdates, the same as
//    steps of a batch): the guard asks this judge while it prepares each
//    statement, table by table and column by column (SqlGuard::Judge), and
//    refuses the statement before anything of it runs.
//  - Every row client SQL writes: one temporary trigger per table and kind
//    of write, nv_guard_rows_<table>_<event>, asks nv_row_check with what
//    the table's rules need of the row (Table_Rights_Guard_Rows.cpp), and
//    nv_row_check judges it in one fixed order, so that a refusal is worded
//    and logged one way whatever other trigger SQLite runs first: a row that
//    a statement's conflict resolution deletes (REPLACE, with recursive
//    triggers on); the rules that bind every client (the server's folder
//    settings, a password written by client SQL); the row's own rights (a
//    user's own rows of the user tables, the security tables' flags, a record
//    lock's holder and stamp); an account's flags (TableRights::
//    CheckAccountWrite); a voucher's kind (TableRights::CheckVoucher).
//    Reading the user tables, a user sees the system's rows and their own
//    (temporary views nv_own_<table>, which the guard reads in the table's
//    place; SqlGuardPolicy::rowScopedReads). A row of another user that the
//    caller may not read is left as if the statement had not matched it
//    (nv_row_hidden); an UPDATE or DELETE of client text meets only the rows
//    the caller may read (nv_row_read, SqlGuard::narrowedTarget).
//  - The accounts (secUsers): after each row, no statement leaves the
//    system without a user or without a user who may edit rights
//    (TableRights::WhyKept); as the transaction commits, no account names a
//    group that is not there (a group with users is not deleted).
//  - The typed methods that write (ledger postings, voucher deletion, the
//    firm's settings, changing rights): CheckMethod before the method runs;
//    those that act on one voucher by the voucher's kind.
//
// A refusal names the right that is missing in the caller's language and is
// written to the activity log (secLog) with the user, the workstation's
// address and the server's time, once the call's transaction is over, so that
// a refused batch, which writes nothing, still leaves its trace. A flood of
// refusals from one session is kept in a few rows that count them
// (Table_Rights_Guard_Log.cpp), and so are the server log's lines.
//
// One guard per connection (Tx11AdoConnection owns it); TServedCall tells it
// whose call is served (Enter/Leave). Whom the rights restrict is one rule
// (TableRights::Restricted): outside a served call the server's own work is
// not the user's, and the administrator is never restricted.

#include "SqlGuard.h"
#include "Table_Rights.h"

#include <QHash>
#include <QList>
#include <QString>

#include <QDateTime>
#include <QSet>

#include <memory>
#include <optional>

class TGuardedConnection;
struct TServerClock;
namespace RuleRegistry {
class TRuleSet;
}

class TTableRightsGuard : public SqlGuard::Judge {
public:
    explicit TTableRightsGuard(TGuardedConnection& Conn);
    ~TTableRightsGuard() override;
    TTableRightsGuard(const TTableRightsGuard&) = delete;
    TTableRightsGuard& operator=(const TTableRightsGuard&) = delete;

    // The name of the view that shows a user the system's rows and their own of a table.
    static QString OwnRowsView(const QString& Table);
    // A user's or group's screen rights as stored (secUsersList), in Sec_ID
    // order: the order the login hands them to the workstation, whose first
    // row of a screen decides.
    static QList<TzSecUsersFormPreviliges> StoredScreenRights(SqliteConnection& Db, int UserId);

    // After the connection opened its database: the views of the user tables
    // (every connection); on a writable one also the functions that judge the
    // rows written, and their triggers added to Rules (Rule_Registry.h).
    void Install(bool Writable, RuleRegistry::TRuleSet& Rules);

    struct TCaller {
        int UserId = 0;
        qint64 Flags = 0;
        QString Workstation;  // the address the call came from
        bool Arabic = false;  // the user's language
        const TServerClock* Clock = nullptr;
    };
    // The call of a session begins and ends; calls nest (a batch and its
    // steps), the outermost caller stays.
    void Enter(const TCaller& Caller);
    void Leave();

    // Whether a call of a session is being served (the server's own work is not).
    bool Serving() const { return m_depth > 0; }
    // Whether the rights restrict the call being served (TableRights::Restricted):
    // not the server's own work, not the administrator's.
    bool Restricted() const;

    // Throws EDatabaseError, naming the missing right, when the caller of the
    // call being served may not call the method (one that acts on a voucher:
    // by the voucher's kind, its type given).
    void CheckMethod(const QString& Method, std::optional<int> VoucherType = std::nullopt);

    // The caller's rights (the screen rights read when first needed in a
    // call, and again only after the database changed).
    const TableRights::TUserRights& Rights();
    bool Arabic() const { return m_caller.Arabic; }

    // SqlGuard::Judge
    void beforeClientSql() override;
    QString writeRefusal(int action, const QString& table, const QString& column) override;
    QString readRefusal(const QString& table) override;

    // An account's row (RowCheck): its flags (TableRights::CheckAccountWrite).
    QString AccountRefusal(TableRights::TWrite Write, const TableRights::TAccountRow& Old, const TableRights::TAccountRow& New,
                           std::optional<qint64> GroupFeatures);
    // A voucher row of that type (RowCheck; TableRights::CheckVoucher).
    QString VoucherRefusal(int VoucherType, TableRights::TVoucherWrite Write);
    void beforeCommit() override;
    void transactionEnded() override;

    // The refusal of a row (RowCheck, first) that a
    // statement of client SQL deletes other than by a DELETE of its table (by
    // its conflict resolution: REPLACE), or empty. Such a row needs the rights
    // to delete it and to edit it (the row that takes its place); of the
    // security tables the administrator's; a row holding a password is never
    // replaced.
    QString GoneRowRefusal(const QString& Table, const QVariant& RowUser, bool HoldsSecret);
    // nv_row_hidden(table, user): whether the caller may not read this row of
    // a user table (ReadsAllRows, or the system's or their own row). Its
    // update or delete is then skipped, as if the statement had not matched it.
    bool RowHidden(const QString& Table, const QVariant& RowUser);
    // nv_row_read(table, user): whether the caller may read the row; a row
    // the caller may not read is logged as the refused read it is.
    bool RowReadable(const QString& Table, const QVariant& RowUser);

    // A row client SQL writes, with what its table's rules need of it.
    struct TRowEvent {
        QString Table;
        TableRights::TWrite Write = TableRights::TWrite::Insert;
        QHash<QString, QVariant> Facts;  // "old.user", "new.user", … (Table_Rights_Guard_Rows.cpp)
        QVariant Fact(const char* Name) const { return Facts.value(QLatin1String(Name)); }
    };
    // nv_row_check: the refusal of the row, or empty.
    QString RowCheck(const TRowEvent& Row);
    // Whether a row of the table (its name as nv_row_check was given it) that
    // is being deleted passes without its facts: the statement being run is a
    // DELETE of the table itself, which was judged whole as it was prepared
    // with the rights the call holds, and no rule of the table looks at a row
    // (RowCheck would answer nothing else). A bulk DELETE of a list passes
    // thousands of such rows.
    bool DeletedWhole(const char* Table, int Bytes);
    // nv_rights_written: a row of the screen rights was written on this
    // connection (the rights are read again before their next use).
    void RightsWritten() { ++m_rightsWrites; }
    // nv_account_after(kind, old parent, old flags, new parent, new flags,
    // users left, holders left): the last user, or the last who may edit
    // rights, went (TableRights::WhyKept). Notes the accounts the write
    // touched for the commit's check of the groups.
    QString AccountAfter(TableRights::TWrite Write, const TableRights::TAccountRow& Old, const TableRights::TAccountRow& New,
                         qint64 UsersLeft, qint64 HoldersLeft, const QVariant& OldId, const QVariant& NewId);
    // The refusal of an account the transaction left naming a group that is
    // not there (a group deleted, renumbered or made a user with its users
    // still in it), or empty; what was noted is forgotten.
    QString GroupsLeftBroken();

private:
    void InstallRowGuards(RuleRegistry::TRuleSet& Rules);
    void InstallAccountGuards(RuleRegistry::TRuleSet& Rules);
    void InstallRightsWatch(RuleRegistry::TRuleSet& Rules);
    // The parts of RowCheck (Table_Rights_Guard_Rows.cpp).
    QString EveryClientsRowRefusal(const TRowEvent& Row);
    QString RowRightsRefusal(const TRowEvent& Row);
    QString VoucherRowRefusal(const TRowEvent& Row);
    // The refusal of the verdict in the caller's language, logged; empty when allowed.
    QString Judged(const TableRights::TVerdict& Verdict);
    // A refusal of the call, in the server's language: for the activity log
    // and the server's log, as the call ends.
    void Refused(const QString& Text);
    // A refused read: the server's log only.
    void ReadRefused(const QString& Text);
    void WriteActivityLog();
    // Whether a line of the server's log or a row of the activity log is
    // written for the refusal now, or counted into one written before
    // (the flood's bound: Table_Rights_Guard_Log.cpp).
    struct TFlood;
    static std::shared_ptr<TFlood> NewFlood();
    std::shared_ptr<TFlood> m_flood;
    qint64 m_session = 0;  // the session of the call being served

    TGuardedConnection& m_conn;
    int m_depth = 0;
    TCaller m_caller;
    // The rights of the caller as of the database's change stamp, with the
    // count of the rights' rows written on this connection in place of all
    // the rows it wrote.
    std::optional<TableRights::TUserRights> m_rights;
    SqliteConnection::Generation m_rightsGeneration;
    quint64 m_rightsWrites = 0;
    // The refusals (empty: allowed) of the writes judged with these rights, by
    // table, kind of write and column.
    QHash<QString, QString> m_verdicts;
    // Refusals of the call, for the activity log; reads refused, for the server's log only.
    QStringList m_refusals;
    QStringList m_readRefusals;
    QSet<QString> m_hiddenReads;  // the tables of which the call passed rows it may not read
    // The accounts client SQL wrote in the transaction (their ids before and
    // after), for the commit's check of the groups.
    QSet<qint64> m_touchedAccounts;
    // The ids of the settings that name the server's own folders.
    QSet<qint64> m_serverFolders;
    // The tables (as the file names them) of which nothing but the
    // statement's own right is judged when it deletes their rows itself: no
    // user column, not the accounts' nor the settings' nor the vouchers'.
    QSet<QByteArray> m_deletedWhole;
};
