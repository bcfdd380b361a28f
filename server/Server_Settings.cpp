/*
 * Keeps the options in one process-wide record and moves them between that record and table
 * Settings. Load and save both walk the shared setting definitions, which say for each option
 * whether it takes part and whether its row belongs to a user or to user 0. Both hold the record's
 * lock for the whole walk and group their rows in one transaction where one can be started. A row
 * that fails is dealt with on its own, so the remaining options still go through.
 */
#include "Server_Settings.h"

#include "Amount_Decimals.h"
#include "Common_Types_Shared.h"
#include "SqliteStatement.h"
#include "SqliteTransaction.h"
#include "T11_AdoDB.h"
#include "T11_Routines.h"

namespace Server_SettingsImpl {

QMutex& lock()
{
    // A function-local static is built on the first call, and C++ makes that thread-safe, so
    // static objects elsewhere may use the lock during start-up.
    static QMutex mutex;
    return mutex;
}

TAppSetupDataRec& record()
{
    static TAppSetupDataRec rec;
    return rec;
}

int rowUser(SettingRow row, int userID)
{
    // With userID 7, a User row is keyed by 7 and any other kind by 0, which all users share.
    // Callers skip SettingRow::None beforehand.
    return row == SettingRow::User ? userID : 0;
}

// Runs the work in one transaction when the connection can start one; the
// per-row errors are handled inside, so only the commit can fail here.
template <typename Work>
void inTransaction(Tx11AdoConnection& Conn, const char* what, Work work)
{
    std::optional<SqliteTransaction> tx;
    try {
        if (Conn.Connected())
            tx.emplace(Conn.Db());
    } catch (const Exception& e) {
        // Without a transaction the work still runs; each statement then commits by itself.
        WriteLog(QStringLiteral("%1: %2").arg(QLatin1String(what), e.message()));
    }
    work();
    try {
        if (tx)
            tx->commit();
    } catch (const Exception& e) {
        // A failed commit is only logged: what a load has already put in the record stays there.
        WriteLog(QStringLiteral("%1: %2").arg(QLatin1String(what), e.message()));
    }
}

} // namespace Server_SettingsImpl

QMutex& SetupDataLock()
{
    return Server_SettingsImpl::lock();
}

TAppSetupDataRec& SetupData()
{
    return Server_SettingsImpl::record();
}

TAppSetupDataRec SetupDataSnapshot()
{
    // QMutex is not recursive by default, so a thread already holding the lock would deadlock
    // here. The returned copy is complete before the locker releases it.
    QMutexLocker locker(&SetupDataLock());
    return SetupData();
}

QString FetchSettingValue(Tx11AdoConnection& Conn, int Id, const QString& Name, const QString& Default, int Dept,
                          int User, int DefaultRowDept)
{
    QString result = Default;
    try {
        SqliteStatement st(Conn.Db(), QStringLiteral("SELECT Setting_value FROM Settings "
                                                     "WHERE Setting_id = ? AND User_ID = ? AND Dept_ID = ? ORDER BY rowid"));
        st.bindAll({Id, User, Dept});
        if (st.next()) {
            const QVariant v = st.value(0);
            // The value is taken out first, because the reset ends the read and leaves the row.
            st.reset();
            result = LookupText(v);
        } else {
            StoreDefaultSetting(Conn, Id, Name, Default, DefaultRowDept, User);
        }
    } catch (const Exception&) {
        result = Default; // an unreadable option keeps its default
    }
    // A row that holds an empty value is left as it is; only the answer changes to the default.
    if (result.isEmpty())
        result = Default;
    return result;
}

void WriteSettingRow(SqliteConnection& db, int Id, const QString& Name, const QString& Value, int Dept, int User)
{
    // Should the key have duplicate rows, say rowids 7 and 12, row 7 is the one updated.
    // FetchSettingValue reads in the same order, so it sees the new value.
    const QVariant rowid = db.scalar(QStringLiteral("SELECT rowid FROM Settings "
                                                    "WHERE Setting_id = ? AND User_ID = ? AND Dept_ID = ? ORDER BY rowid"),
                                     {Id, User, Dept});
    if (rowid.isValid() && !rowid.isNull()) {
        db.execute(QStringLiteral("UPDATE Settings SET Setting_value = ?, "
                                  "Setting_name = CASE WHEN ifnull(Setting_name, '') = '' THEN ? ELSE Setting_name END "
                                  "WHERE rowid = ?"),
                   {Value, Name, rowid});
    } else {
        db.execute(QStringLiteral("INSERT INTO Settings (Setting_id, User_ID, Dept_ID, Setting_name, Setting_value) "
                                  "VALUES (?, ?, ?, ?, ?)"),
                   {Id, User, Dept, Name, Value});
    }
}

void StoreSettingValue(Tx11AdoConnection& Conn, int Id, const QString& Name, const QString& Value, int Dept, int User)
{
    try {
        WriteSettingRow(Conn.Db(), Id, Name, Value, Dept, User);
    } catch (const Exception& e) {
        // Logging can fail too, and that must not escape into the caller's loop over the options.
        try {
            AppendLogLine(e.message());
        } catch (const Exception&) {
            // the log cannot be written either; the row stays as it was
        }
    }
}

void StoreDefaultSetting(Tx11AdoConnection& Conn, int Id, const QString& Name, const QString& Value, int Dept, int User)
{
    StoreSettingValue(Conn, Id, Name, Value, Dept, User);
}

void LoadServerSettings(Tx11AdoConnection& Conn, int UserID, int DeptID)
{
    QMutexLocker locker(&SetupDataLock());
    TAppSetupDataRec& rec = SetupData();
    Server_SettingsImpl::inTransaction(Conn, "LoadServerSettings", [&] {
        for (const SettingDefinition& def : SettingDefinitions()) {
            if (def.serverLoad == SettingRow::None)
                continue;
            const QString name = QString::fromUtf8(def.name);
            const QString fallback = SettingDefaultText(def, AppPath);
            const QString text = FetchSettingValue(Conn, def.id, name, fallback, 0,
                                                   Server_SettingsImpl::rowUser(def.serverLoad, UserID), DeptID);
            SetSettingField(rec, def, text, AppPath);
        }
    });
    // Applied after the loop, once the record has its loaded value, and still under the lock.
    Amounts::SetAmountDecimals(rec.AmountDecimals);
}

void SaveServerSettings(Tx11AdoConnection& Conn, int UserID, int DeptID)
{
    Q_UNUSED(DeptID); // every row is written in department 0
    // Held until the last row is written, so all rows come from one state of the record; snapshots
    // wait meanwhile.
    QMutexLocker locker(&SetupDataLock());
    const TAppSetupDataRec& rec = SetupData();
    Server_SettingsImpl::inTransaction(Conn, "SaveServerSettings", [&] {
        for (const SettingDefinition& def : SettingDefinitions()) {
            if (def.serverSave == SettingRow::None)
                continue;
            StoreSettingValue(Conn, def.id, QString::fromUtf8(def.name), SettingFieldText(rec, def), 0,
                              Server_SettingsImpl::rowUser(def.serverSave, UserID));
        }
    });
}
