#pragma once
// The rights of the user a call is served for, checked where the data is: the
// rights table (library/core/Table_Rights) applied to every write that
// arrives, whatever the path.
//
//  - Client SQL (Exec, DeleteRecord, a provider's ApplyUpdates, the same as
//    steps of a batch): the guard asks this judge while it prepares each
//    statement, table by table and column by column (SqlGuard::Judge), and
//    refuses the statement before anything of it runs.
//  - The rows of the user tables (Settings, Options, the board's tile places,
//    the record locks): temporary triggers ask nv_row_write for each row a
//    statement of client SQL writes, so a user writes only their own rows
//    where the table says so. Reading them, a user sees the system's rows and
//    their own (temporary views nv_own_<table>, which the guard reads in the
//    table's place; SqlGuardPolicy::rowScopedReads).
//  - Rows a statement deletes by its conflict resolution (REPLACE): with
//    recursive triggers on, a trigger on every table asks nv_row_gone for
//    each row deleted by client SQL other than by a DELETE of that table.
//    A row of another user that the caller may not read is left as if the
//    statement had not matched it (nv_row_hidden).
//  - The accounts (secUsers): temporary triggers ask nv_account_write for
//    each row, since an account's flags are rights (TableRights::
//    CheckAccountWrite), and nv_last_account after each row, so that no
//    statement leaves the system without a user or without a user who may
//    edit rights.
//  - The vouchers: temporary triggers ask nv_voucher_write for each row, by
//    the rights of the window of the row's kind before and after the write
//    (TableRights::CheckVoucher).
//  - The typed methods that write (ledger postings, voucher deletion, the
//    firm's settings, changing rights): CheckMethod before the method runs;
//    those that act on one voucher by the voucher's kind.
//
// A refusal names the right that is missing in the caller's language and is
// written to the activity log (secLog) with the user and the workstation's
// address, once the call's transaction is over, so that a refused batch,
// which writes nothing, still leaves its trace.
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

#include <functional>
#include <map>
#include <optional>

class Tx11AdoConnection;
struct TServerClock;

class TTableRightsGuard : public SqlGuard::Judge {
public:
    explicit TTableRightsGuard(Tx11AdoConnection& Conn);
    ~TTableRightsGuard() override;
    TTableRightsGuard(const TTableRightsGuard&) = delete;
    TTableRightsGuard& operator=(const TTableRightsGuard&) = delete;

    // The name of the view that shows a user the system's rows and their own of a table.
    static QString OwnRowsView(const QString& Table);

    // After the connection opened its database: the views of the user tables
    // (every connection); on a writable one also the function and triggers
    // that judge the rows written.
    void Install(bool Writable);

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

    // nv_row_write(table, kind, user): the refusal of a row of a user table,
    // or empty.
    QString RowRefusal(const QString& Table, TableRights::TWrite Write, const QVariant& RowUser);
    // nv_account_write: an account's flags (TableRights::CheckAccountWrite).
    QString AccountRefusal(TableRights::TWrite Write, const TableRights::TAccountRow& Old, const TableRights::TAccountRow& New,
                           std::optional<qint64> GroupFeatures);
    // nv_last_account: the last user, or the last who may edit rights, would go.
    QString LastAccountRefusal(bool LastUser);
    // nv_voucher_write: a voucher row of that type (TableRights::CheckVoucher).
    QString VoucherRefusal(int VoucherType, TableRights::TVoucherWrite Write);
    // nv_row_gone(table, user, holds a password): the refusal of a row that a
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

private:
    void InstallAccountGuards();
    void InstallVoucherGuards();
    // The refusal of the verdict in the caller's language, logged; empty when allowed.
    QString Judged(const TableRights::TVerdict& Verdict);
    void Refused(const QString& Text);
    void WriteActivityLog();

    Tx11AdoConnection& m_conn;
    int m_depth = 0;
    TCaller m_caller;
    // The rights of the caller as of the database's change stamp.
    std::optional<TableRights::TUserRights> m_rights;
    SqliteConnection::Generation m_rightsGeneration;
    // The refusals (empty: allowed) of the writes judged with these rights, by
    // table, kind of write and column.
    QHash<QString, QString> m_verdicts;
    // Refusals of the call, for the activity log.
    QStringList m_refusals;
};
