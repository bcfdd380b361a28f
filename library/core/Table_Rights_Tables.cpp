// The rows of the rights table that say what the server keeps of each table
// beyond who writes it (Table_Rights.h: TTableRules), and the rules of rows
// that hold for everybody: the accounts' groups and the last administrator,
// a record lock's stamp.
#include "Table_Rights.h"

#include <optional>

namespace Table_Rights_TablesImpl {

using TableRights::TReads;

// What the server keeps of each table beyond who writes it: whose its rows
// are (the user column), who reads what, the columns that number its rows
// (no window renumbers a stored row: the administrator's alone), the column
// that is never read, a record lock's stamp.
const struct {
    const char* table;
    const char* userColumn;
    TReads reads;
    const char* openColumns;
    int readFlags;
    const char* numbers;
    const char* secret;
    const char* stamp;
} TableRows[] = {
    // The accounts: their names are everybody's (receipts and the cash book
    // print who wrote them); their groups, flags and rights, and the log,
    // are read with the flags that write them. A password is never read.
    {"secUsers", "", TReads::OpenColumns, "User_id User_name", TableRights::AccountFlags, "User_id", "User_pass", ""},
    {"secUsersList", "", TReads::OpenColumns, "", TableRights::AccountFlags, "", "", ""},
    {"secLog", "", TReads::OpenColumns, "", TableRights::CanViewUserLog, "", "", ""},
    // The users' own rows: a user reads the system's and their own; the
    // rights over accounts read every user's.
    {"Settings", "User_ID", TReads::OwnRows, "", TableRights::AccountFlags, "", "", ""},
    {"Options", "User_id", TReads::OwnRows, "", TableRights::AccountFlags, "", "", ""},
    {"UserVehicleLocation", "User_id", TReads::Everything, "", 0, "", "", ""},
    {"OpenedSynchForm", "User_Id", TReads::Everything, "", 0, "", "", "Opening_Date Opening_Time"},
    // The documents and master rows the windows number (Get_Next_ID).
    {"Contracts_a", "", TReads::Everything, "", 0, "Contract_id", "", ""},
    {"Contracts_b", "", TReads::Everything, "", 0, "Row_id", "", ""},
    {"Damages", "", TReads::Everything, "", 0, "Damage_id", "", ""},
    {"Vouchers", "", TReads::Everything, "", 0, "Voucher_id", "", ""},
    {"GrVouchers", "", TReads::Everything, "", 0, "GrVoucher_id", "", ""},
    {"CashTransfer", "", TReads::Everything, "", 0, "Transfer_id", "", ""},
    {"LMonth", "", TReads::Everything, "", 0, "Month_id", "", ""},
    {"LColor", "", TReads::Everything, "", 0, "Item_id", "", ""},
    {"LFuelType", "", TReads::Everything, "", 0, "Item_id", "", ""},
    {"Licensesources", "", TReads::Everything, "", 0, "Item_id", "", ""},
    {"Weights", "", TReads::Everything, "", 0, "Item_id", "", ""},
    {"LIdType", "", TReads::Everything, "", 0, "Item_id", "", ""},
    {"LJob", "", TReads::Everything, "", 0, "Item_id", "", ""},
    {"LNational", "", TReads::Everything, "", 0, "Item_id", "", ""},
    {"LRepair", "", TReads::Everything, "", 0, "Item_id", "", ""},
    {"Areas", "", TReads::Everything, "", 0, "Item_id", "", ""},
    {"LCond", "", TReads::Everything, "", 0, "Item_id", "", ""},
    {"LCCard", "", TReads::Everything, "", 0, "Item_id", "", ""},
    {"LMaker", "", TReads::Everything, "", 0, "Item_id", "", ""},
    {"VehicleModels", "", TReads::Everything, "", 0, "Item_id", "", ""},
    {"BoxesTypes", "", TReads::Everything, "", 0, "Item_id", "", ""},
    {"Boxes", "", TReads::Everything, "", 0, "Item_id", "", ""},
    {"LRefrigratorType", "", TReads::Everything, "", 0, "Item_id", "", ""},
    {"RefrigratorModels", "", TReads::Everything, "", 0, "Item_id", "", ""},
    {"LVehicleCategory", "", TReads::Everything, "", 0, "Item_id", "", ""},
    {"Branches", "", TReads::Everything, "", 0, "Item_id", "", ""},
    {"Owners", "", TReads::Everything, "", 0, "Item_id", "", ""},
    {"Sponsors", "", TReads::Everything, "", 0, "Item_id", "", ""},
    {"Drivers", "", TReads::Everything, "", 0, "Item_id", "", ""},
    {"Customers", "", TReads::Everything, "", 0, "Item_id", "", ""},
    {"Travels_price", "", TReads::Everything, "", 0, "Item_id", "", ""},
    {"Vehicles", "", TReads::Everything, "", 0, "Item_id", "", ""},
};

} // namespace Table_Rights_TablesImpl

namespace TableRights {

const QList<TTableRules>& Tables()
{
    static const QList<TTableRules> tables = [] {
        QList<TTableRules> out;
        const auto words = [](const char* text) { return QString::fromLatin1(text).split(u' ', Qt::SkipEmptyParts); };
        for (const auto& t : Table_Rights_TablesImpl::TableRows)
            out << TTableRules{QString::fromLatin1(t.table), QString::fromLatin1(t.userColumn), t.reads, words(t.openColumns),
                               t.readFlags,  words(t.numbers), QString::fromLatin1(t.secret), words(t.stamp)};
        return out;
    }();
    return tables;
}

const TTableRules* TableRules(QStringView table)
{
    for (const TTableRules& t : Tables())
        if (t.table.compare(table, Qt::CaseInsensitive) == 0)
            return &t;
    return nullptr;
}

bool IsNumber(QStringView table, QStringView column)
{
    const TTableRules* t = TableRules(table);
    if (!t)
        return false;
    for (const QString& n : t->numbers)
        if (n.compare(column, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

const QList<TUserTable>& UserTables()
{
    static const QList<TUserTable> tables = [] {
        QList<TUserTable> out;
        for (const TTableRules& t : Tables())
            if (!t.userColumn.isEmpty())
                out << TUserTable{t.table, t.userColumn, t.reads == TReads::OwnRows};
        return out;
    }();
    return tables;
}

TKept WhyKept(const TAccountFacts& Facts)
{
    if (Facts.Row.Parent <= 0)
        return Facts.Members > 0 ? TKept::GroupHasUsers : TKept::No;
    if (Facts.OtherUsers == 0)
        return TKept::LastUser;
    if (KeepsRights(Facts.Row) && Facts.OtherRightsHolders == 0)
        return TKept::LastRightsHolder;
    return TKept::No;
}

QString KeptText(TKept Why, bool Arabic)
{
    switch (Why) {
    case TKept::No: break;
    case TKept::LastUser:
    case TKept::LastRightsHolder: return LastAccountText(Why == TKept::LastUser, Arabic);
    case TKept::GroupHasUsers:
        return Arabic ? QStringLiteral("لا يمكن حذف مجموعة بها مستخدمون ولا تغيير رقمها ولا جعلها مستخدما: سيبقى مستخدموها بلا مجموعة. "
                                       "احذف مستخدميها أو انقلهم أولا.")
                      : QStringLiteral("A group that has users can be neither deleted, renumbered nor made a user: its users "
                                       "would be left without a group. Delete or move its users first.");
    case TKept::NoSuchGroup:
        return Arabic ? QStringLiteral("ينتمي المستخدم إلى مجموعة موجودة: لا توجد مجموعة بهذا الرقم.")
                      : QStringLiteral("A user belongs to a group that exists: there is no group of that number.");
    }
    return QString();
}

} // namespace TableRights

namespace Table_Rights_TablesImpl {

// A lock's stamp as yyyymmddhhmm, or nothing (no stamp, or not one).
std::optional<qint64> StampMinute(const QVariant& Date, const QVariant& Time)
{
    bool dateOk = false, timeOk = false;
    const qint64 date = Date.toLongLong(&dateOk);
    const qint64 time = Time.toLongLong(&timeOk);
    if (Date.isNull() || Time.isNull() || !dateOk || !timeOk)
        return std::nullopt;
    return date * 10000 + time;
}

qint64 MinuteOf(const QDateTime& At)
{
    return qint64(At.date().year()) * 100000000 + At.date().month() * 1000000 + At.date().day() * 10000
           + At.time().hour() * 100 + At.time().minute();
}

} // namespace Table_Rights_TablesImpl

namespace TableRights {

bool IsStaleStamp(const QVariant& Date, const QVariant& Time, const QDateTime& Now)
{
    // As the workstations' freshness test: fresh while stamped at most one
    // whole minute before now, or in the future.
    const std::optional<qint64> stamp = Table_Rights_TablesImpl::StampMinute(Date, Time);
    return !stamp || *stamp < Table_Rights_TablesImpl::MinuteOf(Now.addSecs(-60));
}

bool IsCurrentStamp(const QVariant& Date, const QVariant& Time, const QDateTime& Now)
{
    const std::optional<qint64> stamp = Table_Rights_TablesImpl::StampMinute(Date, Time);
    return stamp && (*stamp == Table_Rights_TablesImpl::MinuteOf(Now) || *stamp == Table_Rights_TablesImpl::MinuteOf(Now.addSecs(-60)));
}

QString LockStampText(bool Arabic)
{
    return Arabic ? QStringLiteral("يُختم قفل السجل بوقت الخادم الحالي وحده: الخادم وحده يقادم الأقفال.")
                  : QStringLiteral("A record lock is stamped with the server's time now and nothing else: only the server "
                                   "ages a lock.");
}

QString LiveLockText(bool Arabic)
{
    return Arabic ? QStringLiteral("قفل السجل لصاحبه: لا يُزال قفل مستخدم آخر إلا بعد أن تنتهي صلاحيته (دقيقتان بلا تجديد).")
                  : QStringLiteral("A record lock is its holder's: another user's lock goes only once it is stale (two minutes "
                                   "without its window).");
}

} // namespace TableRights
