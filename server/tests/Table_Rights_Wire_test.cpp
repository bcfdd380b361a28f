// Every rule of the rights table against the real NorvantaSvr over TCP, by
// every path a workstation writes through: Exec (and DeleteRecord), a
// provider's ApplyUpdates, and both as a step of AppServer.RunAtomic; and each
// typed method that writes. A user without the right is refused with the
// right's name and nothing changes, a user holding only that right succeeds,
// the administrator always does; every refusal leaves an entry in the
// activity log. The rows of the users' own tables are read and written only by
// their users.
#include "ClerksServerTestSupport.h"
#include "ServerProcess.h"

#include "SchemaCatalogue.h"
#include "Server_Classes.h"
#include "Table_Rights.h"
#include "WireText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace Table_Rights_Wire_test {

using ClerksServerTestSupport::ScreenRowsOf;

using ServerTestSupport::FreePort;
using ServerTestSupport::ServerProcess;
using TableRights::TGrant;
using TableRights::TWrite;

const QString Password = QStringLiteral("Rights-Wire-1");
constexpr int AdminId = 2;
constexpr int WithoutId = 11;  // holds no right at all
constexpr int WithId = 12;     // holds the one right the case is about
constexpr int K0 = 30001;      // the row a case updates or deletes
constexpr int K1 = 30002;      // the row a case inserts

QString LP(const QString& t) { return WireText::encodeLP(t); }
QString U(const QString& t) { return WireText::encodeUrlLP(t); }
// A call as a step of AppServer.RunAtomic.
QJsonObject StepOf(const RpcCall& c) { return {{QStringLiteral("call"), c.method}, {QStringLiteral("args"), c.args}}; }

// The rights strings of UpdateAccountInfo: the flags, and a row per screen
// with only the grant's right.
QString Identity(int id, const QString& name, int flags) { return ClerksServerTestSupport::AccountIdentity(id, name, flags); }

QString ScreenRows(const TGrant* grant)
{
    QStringList rows;
    for (const QString& key : TableRights::Screens()) {
        rows << key;
        for (const char* right : {"Open", "Add", "Edit", "Delete"}) {
            const bool held = grant && grant->kind == TGrant::Kind::Screen && grant->screen == key
                              && grant->right == QLatin1String(right);
            rows << (held ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
        }
    }
    return rows.join(u'|');
}

// The server's date and time (hhmm) now: what a record lock is stamped with.
int ServerDate = 0, ServerTime = 0;

// The values of a test row (key columns K, every other column a value of its
// type), and the changed value an update writes.
QVariant ValueOf(const TableDef& t, const ColumnDef& c, int key, bool changed)
{
    if (t.name == QLatin1String("OpenedSynchForm") && c.name == QLatin1String("Opening_Date"))
        return ServerDate;
    if (t.name == QLatin1String("OpenedSynchForm") && c.name == QLatin1String("Opening_Time"))
        return ServerTime;
    // A voucher of the collect kind, whose window's rights the rules name first.
    if (t.name == QLatin1String("Vouchers") && c.name == QLatin1String("Voucher_type"))
        return 0;
    // Accounts without flags: setting flags is editing rights.
    if (t.name == QLatin1String("secUsers") && c.name == QLatin1String("Features"))
        return 0;
    if (t.isKey(c.name))
        return key;
    // A group (Parent_id 0): the rights to add and delete groups then apply.
    if (t.name == QLatin1String("secUsers") && c.name == QLatin1String("Parent_id") && !changed)
        return 0;
    switch (c.type) {
    case FieldType::Integer:
    case FieldType::SmallInt: return key + (changed ? 100 : 0);
    case FieldType::TinyInt:
    case FieldType::Bit: return changed ? 0 : 1;
    case FieldType::Money: return changed ? 2 : 1;
    case FieldType::Float: return changed ? 2.5 : 1.5;
    case FieldType::VarChar:
    case FieldType::Text: break;
    }
    return QStringLiteral("%1%2").arg(changed ? u'y' : u'x').arg(key);
}

QString Literal(const QVariant& v)
{
    return v.metaType().id() == QMetaType::QString ? QStringLiteral("'%1'").arg(v.toString()) : v.toString();
}

QJsonValue JsonOf(const ColumnDef& c, const QVariant& v)
{
    switch (c.type) {
    case FieldType::Bit: return v.toInt() != 0;
    case FieldType::Money: return v.toString();  // amounts travel as decimal text
    case FieldType::Float: return v.toDouble();
    case FieldType::VarChar:
    case FieldType::Text: return v.toString();
    default: break;
    }
    return v.toInt();
}

bool Writable(const TableDef& t, const ColumnDef& c)
{
    return !(t.name == QLatin1String("secUsers") && c.name == QLatin1String("User_pass"));
}

// One rule's table, the statements and deltas of its kind of write.
struct Target {
    const TableDef& table;
    const TableRights::TRule& rule;
    QString column;  // the column an update sets
    int rowUser;     // the user column's value of the rows (user tables)

    QString UserColumn() const
    {
        const TableRights::TUserTable* u = TableRights::UserTable(table.name);
        return u ? u->userColumn : QString();
    }
    QVariant Value(const ColumnDef& c, int key, bool changed = false) const
    {
        if (c.name.compare(UserColumn(), Qt::CaseInsensitive) == 0)
            return rowUser;
        return ValueOf(table, c, key, changed);
    }
    QString Where(int key, bool anyUser = false) const
    {
        QStringList parts;
        for (const QString& k : table.primaryKey)
            if (!anyUser || k.compare(UserColumn(), Qt::CaseInsensitive) != 0)
                parts << QStringLiteral("%1 = %2").arg(k, Literal(Value(*table.column(k), key)));
        return parts.join(QStringLiteral(" AND "));
    }
    // The rows of both keys, whoever's they are.
    QString AnyRows() const { return QStringLiteral("(%1) OR (%2)").arg(Where(K0, true), Where(K1, true)); }
    QString Insert(int key) const
    {
        QStringList names, values;
        for (const ColumnDef& c : table.columns)
            if (Writable(table, c)) {
                names << c.name;
                values << Literal(Value(c, key));
            }
        return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table.name, names.join(u','), values.join(u','));
    }
    QString Sql() const
    {
        switch (rule.write) {
        case TWrite::Insert: return Insert(K1);
        case TWrite::Update:
            return QStringLiteral("UPDATE %1 SET %2 = %3 WHERE %4")
                .arg(table.name, column, Literal(Value(*table.column(column), K0, true)), Where(K0));
        case TWrite::Delete: break;
        }
        return QStringLiteral("DELETE FROM %1 WHERE %2").arg(table.name, Where(K0));
    }
    QJsonObject Delta() const
    {
        QJsonObject change;
        QJsonObject keys;
        for (const QString& k : table.primaryKey)
            keys.insert(k, JsonOf(*table.column(k), Value(*table.column(k), K0)));
        switch (rule.write) {
        case TWrite::Insert: {
            QJsonObject values;
            for (const ColumnDef& c : table.columns)
                if (Writable(table, c))
                    values.insert(c.name, JsonOf(c, Value(c, K1)));
            change = {{QStringLiteral("op"), QStringLiteral("insert")}, {QStringLiteral("new"), values}};
            break;
        }
        case TWrite::Update: {
            const ColumnDef& c = *table.column(column);
            keys.insert(c.name, JsonOf(c, Value(c, K0)));
            change = {{QStringLiteral("op"), QStringLiteral("update")},
                      {QStringLiteral("old"), keys},
                      {QStringLiteral("new"), QJsonObject{{c.name, JsonOf(c, Value(c, K0, true))}}}};
            break;
        }
        case TWrite::Delete:
            change = {{QStringLiteral("op"), QStringLiteral("delete")}, {QStringLiteral("old"), keys}};
            break;
        }
        return QJsonObject{{QStringLiteral("changes"), QJsonArray{change}}};
    }
    // What the case may have changed: the rows of both keys, as text.
    QString RowsCriteria() const { return AnyRows(); }
};

// The column an update of the rule sets: its own, or the table's first one
// that no rule of a narrower update covers.
QString UpdateColumn(const TableDef& t, const TableRights::TRule& rule)
{
    if (!rule.columns.isEmpty())
        return rule.columns.first();
    QStringList covered;
    for (const TableRights::TRule& r : TableRights::Rules())
        if (r.table == rule.table && r.write == TWrite::Update)
            covered += r.columns;
    // Not the user of a row, an account's group (an account moves only into a
    // group that is there) nor a lock's stamp (the server's time).
    const TableRights::TUserTable* u = TableRights::UserTable(t.name);
    const TableRights::TTableRules* rules = TableRights::TableRules(t.name);
    for (const ColumnDef& c : t.columns)
        if (!t.isKey(c.name) && Writable(t, c) && !covered.contains(c.name, Qt::CaseInsensitive)
            && !(u && u->userColumn.compare(c.name, Qt::CaseInsensitive) == 0)
            && !(t.name == QLatin1String("secUsers") && c.name == QLatin1String("Parent_id"))
            && !(rules && rules->stamp.contains(c.name, Qt::CaseInsensitive)))
            return c.name;
    return QString();
}

enum class Path { Exec, Apply, BatchExec, BatchApply, DeleteRecord };

const char* PathName(Path p)
{
    switch (p) {
    case Path::Exec: return "Exec";
    case Path::Apply: return "ApplyUpdates";
    case Path::BatchExec: return "Exec in a batch";
    case Path::BatchApply: return "ApplyUpdates in a batch";
    case Path::DeleteRecord: break;
    }
    return "DeleteRecord";
}

class TableRightsWire : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        clerks.Start(Password, {{WithoutId, "Without"}, {WithId, "With"}});
        if (::testing::Test::HasFatalFailure())
            return;
        Give(WithoutId, QStringLiteral("Without"), 0, nullptr);
        without = Connect(QStringLiteral("Without"));
        with = Connect(QStringLiteral("With"));
        ASSERT_TRUE(without && with);
    }
    static void TearDownTestSuite()
    {
        without.reset();
        with.reset();
        clerks.Stop(8000);
    }

    static std::unique_ptr<RpcChannel> Connect(const QString& name) { return clerks.Connect(name, Password); }
    static void Give(int id, const QString& name, int flags, const TGrant* grant)
    {
        ASSERT_TRUE(TUserSecurityClient(*admin).UpdateAccountInfo(id, U(Identity(id, name, flags)), U(ScreenRows(grant))));
    }
    static QString Rows(const QString& table, const QString& criteria)
    {
        // Every column of the rows as text: any change of any column shows.
        QStringList columns;
        for (const ColumnDef& c : SchemaCatalogue::instance().table(table)->columns)
            if (Writable(*SchemaCatalogue::instance().table(table), c))
                columns << QStringLiteral("ifnull(%1, '-')").arg(c.name);
        return TMethodAdminClient(*admin).DLookup(LP(table), LP(QStringLiteral("group_concat(") + columns.join(QStringLiteral(" || '/' || "))
                                                                + QStringLiteral(", ' ')")),
                                                  U(criteria));
    }
    static bool Exec(RpcChannel& c, const QString& sql) { return TMethodAdminClient(c).Exec(U(sql)); }
    // The refusals of the user the activity log holds (a row may count several).
    static int LogEntries(int user)
    {
        const QString remarks = TMethodAdminClient(*admin).DLookup(
            LP(QStringLiteral("secLog")), LP(QStringLiteral("ifnull(group_concat(ifnull(OP_Remarks, ''), char(1)), '')")),
            U(QStringLiteral("User_id = %1").arg(user)));
        return remarks == QLatin1String("0") || remarks.isEmpty()
                   ? 0
                   : ClerksServerTestSupport::RefusalsIn(remarks.split(QChar(1)));
    }

    // Runs the write as the user by the path; the refusal's text, empty when it was written.
    static QString Write(RpcChannel& c, const Target& t, Path path)
    {
        TMethodAdminClient m(c);
        try {
            switch (path) {
            case Path::Exec:
                return m.Exec(U(t.Sql())) ? QString() : m.ErrorMessage();
            case Path::DeleteRecord:
                return c.call(QStringLiteral("TMethodAdmin.DeleteRecord"), {LP(t.table.name), U(t.Where(K0))}).result.toBool()
                           ? QString()
                           : QStringLiteral("refused");
            case Path::Apply:
            case Path::BatchApply:
                if (!m.SetProviderSQLEncr(LP(QStringLiteral("Rights")), U(QStringLiteral("Select * From ") + t.table.name), QString()))
                    return m.ErrorMessage();
                break;
            case Path::BatchExec:
                break;
            }
            if (path == Path::Apply) {
                const QJsonObject r = c.call(QStringLiteral("AppServer.ApplyUpdates"), {QStringLiteral("Rights"), t.Delta(), 0})
                                          .resultValue()
                                          .toObject();
                return r.value(QLatin1String("errorCount")).toInt() == 0
                           ? QString()
                           : r.value(QLatin1String("errors")).toArray().at(0).toObject().value(QLatin1String("message")).toString();
            }
            const QJsonObject step =
                path == Path::BatchExec
                    ? QJsonObject{{QStringLiteral("call"), QStringLiteral("TMethodAdmin.Exec")}, {QStringLiteral("args"), QJsonArray{U(t.Sql())}}}
                    : QJsonObject{{QStringLiteral("call"), QStringLiteral("AppServer.ApplyUpdates")},
                                  {QStringLiteral("args"), QJsonArray{QStringLiteral("Rights"), t.Delta(), 0}}};
            const QJsonObject r =
                c.call(QStringLiteral("AppServer.RunAtomic"), QJsonArray{QJsonValue(QJsonArray{step})}).resultValue().toObject();
            if (r.value(QLatin1String("failed")).toInt() < 0)
                return QString();
            const QString error = r.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
            if (!error.isEmpty())
                return error;
            if (path == Path::BatchExec)
                return m.ErrorMessage();
            return r.value(QLatin1String("results")).toArray().at(0).toObject().value(QLatin1String("result")).toObject()
                .value(QLatin1String("errors")).toArray().at(0).toObject().value(QLatin1String("message")).toString();
        } catch (const Exception& e) {
            return e.message();
        }
    }

    // Who writes: without the right (allowed only where everybody is), with
    // it, and the administrator.
    struct Actor {
        const char* who;
        RpcChannel* channel;
        int user;
        bool allowed;
    };
    static QList<Actor> Actors(bool withoutAllowed)
    {
        return {{"without the right", without.get(), WithoutId, withoutAllowed},
                {"with the right", with.get(), WithId, true},
                {"the administrator", admin.get(), AdminId, true}};
    }

    static inline ClerksServerTestSupport::ClerksServer clerks;
    static inline std::unique_ptr<QTemporaryDir>& home = clerks.home;
    static inline std::unique_ptr<ServerProcess>& server = clerks.server;
    static inline std::unique_ptr<RpcChannel>& admin = clerks.admin;
    static inline std::unique_ptr<RpcChannel> without, with;
};

// The grant a case gives the user who holds the right: the rule's first
// screen right or flag; nullptr when everybody holds it (everyone, own).
const TGrant* RightOf(const TableRights::TRule& rule)
{
    for (const TGrant& g : rule.grants)
        if (g.kind == TGrant::Kind::Screen || g.kind == TGrant::Kind::Flag)
            return &g;
    return nullptr;
}

TEST_F(TableRightsWire, EveryRuleByEveryPathRefusesTheUserWithoutTheRightAndLetsTheOthersWrite)
{
    int cases = 0;
    for (const TableRights::TRule& rule : TableRights::Rules()) {
        const TableDef* table = SchemaCatalogue::instance().table(rule.table);
        if (!table)
            continue;  // a table of the document store, which this database does not hold
        const TGrant* grant = RightOf(rule);
        bool own = false;
        for (const TGrant& g : rule.grants)
            own = own || g.kind == TGrant::Kind::Own;
        Give(WithId, QStringLiteral("With"), grant && grant->kind == TGrant::Kind::Flag ? grant->flag : 0, grant);
        QList<Path> paths = {Path::Exec, Path::Apply, Path::BatchExec, Path::BatchApply};
        if (rule.write == TWrite::Delete)
            paths << Path::DeleteRecord;
        for (const Path path : paths) {
            // Who writes, and whether it may: without the right (the row of
            // another user, where the rule is "own rows"), with it, the administrator.
            for (const Actor& a : Actors(!grant && !own)) {
                if (!grant && !own && a.user == WithoutId)
                    continue;  // everybody's: nobody is without it
                // "own": the user's own rows; for the one without, and for the
                // administrator, another user's.
                const int rowUser = !own ? 0 : a.user == WithoutId ? AdminId : a.user == AdminId ? WithId : a.user;
                Target t{*table, rule, rule.write == TWrite::Update ? UpdateColumn(*table, rule) : QString(), rowUser};
                SCOPED_TRACE(QStringLiteral("%1 %2 %3 by %4, %5").arg(rule.table).arg(int(rule.write)).arg(t.column)
                                 .arg(QLatin1String(PathName(path)), QLatin1String(a.who)).toStdString());
                ASSERT_TRUE(rule.write != TWrite::Update || !t.column.isEmpty());
                TMethodAdminClient(*admin).GetServerDateAndTime(ServerDate, ServerTime);
                ASSERT_TRUE(Exec(*admin, QStringLiteral("DELETE FROM %1 WHERE %2").arg(table->name, t.AnyRows())));
                if (rule.write != TWrite::Insert) {
                    ASSERT_TRUE(Exec(*admin, t.Insert(K0))) << TMethodAdminClient(*admin).ErrorMessage().toStdString();
                }
                server->Drain();
                const QString before = Rows(table->name, t.RowsCriteria());
                const int logged = LogEntries(a.user);
                const QString refusal = Write(*a.channel, t, path);
                const QString after = Rows(table->name, t.RowsCriteria());
                // Past the rights, a clerk's change of what a voucher posts is
                // still refused outside a save that holds the voucher.
                const bool unheld = a.allowed && a.user != AdminId && rule.table == QLatin1String("Vouchers")
                                    && ClerksServerTestSupport::IsUnheldRefusal(refusal);
                if (unheld) {
                    EXPECT_EQ(after, before);
                } else if (a.allowed) {
                    EXPECT_EQ(refusal, QString());
                    EXPECT_NE(after, before);
                } else {
                    // Another user's rows of settings and options, which the user may not
                    // read, are left as if the statement had not matched them (a provider's
                    // change then finds its record changed); the refusal is logged all the same.
                    const TableRights::TUserTable* users = TableRights::UserTable(table->name);
                    const bool hidden = own && users && users->rowsReadScoped && rule.write != TWrite::Insert;
                    if (!hidden || path == Path::Apply || path == Path::BatchApply) {
                        EXPECT_FALSE(refusal.isEmpty());
                    }
                    EXPECT_EQ(after, before);
                    // (A provider over the accounts or their log is refused already as it reads
                    // them, by the rights of reading; that refusal is the server log's.)
                    const bool readRefused = (path == Path::Apply || path == Path::BatchApply)
                                             && QStringList({"secUsers", "secUsersList", "secLog"}).contains(table->name);
                    if (!readRefused) {
                        EXPECT_GT(LogEntries(a.user), logged) << "the refusal is in the activity log";
                    }
                    // Named as the guard judged the write; a provider over an account table refuses the
                    // read of it already (its own right), and a row of another user names the table.
                    if (path != Path::Apply && path != Path::BatchApply && path != Path::DeleteRecord && !hidden) {
                        EXPECT_TRUE(own ? refusal.contains(QStringLiteral("another user's")) : refusal.contains(
                                              TableRights::GrantText(*grant, false)))
                            << refusal.toStdString();
                    }
                }
                ++cases;
            }
        }
        ASSERT_TRUE(Exec(*admin, QStringLiteral("DELETE FROM %1 WHERE %2").arg(table->name, Target{*table, rule, {}, 0}.AnyRows())));
    }
    EXPECT_GT(cases, 500);
}

// Each typed method that writes, alone and (where a batch takes it) as a step:
// refused to the user without its right, with an error and nothing changed;
// done for the user with it and for the administrator.
TEST_F(TableRightsWire, EachTypedMethodThatWritesNeedsItsRight)
{
    // Rows the methods work on: a customer, a collect voucher paid by card (no
    // cash check), a group of its own with a member, a log entry.
    ASSERT_TRUE(Exec(*admin, QStringLiteral("INSERT INTO Customers (Item_id, Name_a, Name_e) VALUES (%1, 'c', 'c')").arg(K0)));
    // A collect voucher (the kind whose window's Delete the rule names first), paid by card.
    const QString voucher = QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Debits, Credits, "
                                           "Pay_method, User_id, Deleted) VALUES (0, %1, 20240310, %1, 0, 1, 1, 2, 0)").arg(K0);
    const QString group = QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (%1, 0, 'G', 5), "
                                         "(%2, %1, 'M', 0)").arg(K0).arg(K1);
    const QString logged = QStringLiteral("INSERT INTO secLog (Log_date, Log_time, User_id) VALUES (20240301, 900, %1)").arg(K0);
    const struct {
        const char* method;
        QJsonArray args;
        const char* setup;   // the admin's, before each call (nullptr: none)
        const char* table;   // where its effect shows
        const char* column;  // read as a whole: group_concat over the rows of
        const char* criteria;
        bool batch;
    } cases[] = {
        {"TMethodAdmin.UpdateCustLedger", {QString::number(K0), 20240310, QStringLiteral("5"), QStringLiteral("0")}, nullptr,
         "Cust_ledger", "Trans_debits", "Cust_id = 30001", true},
        {"TMethodAdmin.UpdateCashLedger", {20240311, QStringLiteral("5"), QStringLiteral("0")}, nullptr, "Cash_ledger",
         "Trans_debits", "Year_id = 2024 AND Month_id = 3", true},
        {"TMethodAdmin.DeleteVoucher", {0, K0}, "voucher", "Vouchers", "Deleted", "Voucher_id = 30001", true},
        {"TMethodAdmin.RecalcCustLedger", {}, nullptr, "Cust_ledger", "Trans_debits", "Cust_id = 30001", false},
        {"TUserSecurity.SaveFirmInfo", {QString(), QStringLiteral("Firm?"), QString(), QString(), QString()}, nullptr,
         "Settings", "Setting_value", "Setting_id = 7", false},
        {"TUserSecurity.SaveVoucherFooter",
         {QString(), QStringLiteral("f1"), QStringLiteral("f2"), QString(), QString(), QString(), QString(), QString(),
          QString(), QString(), QString()},
         nullptr, "Settings", "Setting_value", "Setting_id BETWEEN 11 AND 20", false},
        {"TUserSecurity.SaveAppSetupInfo",
         {QString(), true, 2, 0, 0, 0, 0, 0, true, -1, true, true, true, true, false, false, false, true, false, false,
          false, QStringLiteral("back.jpg"), QString(), QString()},
         nullptr, "Settings", "Setting_value", "Setting_id BETWEEN 31 AND 53", false},
        {"TUserSecurity.OverrideChildrenPremissions", {K0, 0}, "group", "secUsers", "Features", "User_id = 30002", false},
        {"TUserSecurity.CLearUserLog", {K0, 20240101, 20241231}, "log", "secLog", "Log_time", "User_id = 30001", false},
    };
    const auto run = [](RpcChannel& c, const char* method, const QJsonArray& args, bool asStep) -> QString {
        try {
            if (!asStep) {
                const RpcReply r = c.call(QString::fromLatin1(method), args);
                // A refusal that answers False says why in ErrorMessage.
                if (r.result.isBool() && !r.result.toBool())
                    return QStringLiteral("False");
                return QString();
            }
            const QJsonObject step{{QStringLiteral("call"), QString::fromLatin1(method)}, {QStringLiteral("args"), args}};
            const QJsonObject r = c.call(QStringLiteral("AppServer.RunAtomic"), QJsonArray{QJsonValue(QJsonArray{step})}).resultValue().toObject();
            return r.value(QLatin1String("failed")).toInt() < 0
                       ? QString()
                       : r.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString() + QStringLiteral(" ");
        } catch (const Exception& e) {
            return e.message();
        }
    };
    for (const auto& c : cases) {
        const TableRights::TMethodRule* rule = TableRights::MethodRule(QString::fromLatin1(c.method));
        const TableRights::TRule* tableRule = nullptr;
        for (const TableRights::TRule& r : TableRights::Rules())
            if (!rule && r.table == QLatin1String(c.table) && r.write == TWrite::Delete)
                tableRule = &r;
        const TGrant* grant = rule ? (rule->grants.isEmpty() ? nullptr : &rule->grants.first()) : RightOf(*tableRule);
        Give(WithId, QStringLiteral("With"), grant && grant->kind == TGrant::Kind::Flag ? grant->flag : 0, grant);
        for (const bool asStep : {false, true}) {
            if (asStep && !c.batch)
                continue;
            for (const Actor& a : Actors(false)) {
                if (a.user == WithId && !grant)
                    continue;  // the administrator's alone
                SCOPED_TRACE(QStringLiteral("%1 %2by %3").arg(QLatin1String(c.method), asStep ? QStringLiteral("as a step ") : QString(),
                                                              QLatin1String(a.who)).toStdString());
                ASSERT_TRUE(Exec(*admin, QStringLiteral("DELETE FROM Vouchers WHERE Voucher_id = %1; DELETE FROM secUsers WHERE "
                                                        "User_id IN (%1, %2); DELETE FROM secLog WHERE User_id = %1")
                                             .arg(K0).arg(K1)));
                const QString setup = QLatin1String(c.setup ? c.setup : "");
                if (!setup.isEmpty()) {
                    ASSERT_TRUE(Exec(*admin, setup == QLatin1String("voucher") ? voucher
                                             : setup == QLatin1String("group") ? group
                                                                               : logged));
                }
                const auto effect = [&] {
                    return TMethodAdminClient(*admin).DLookup(LP(QString::fromLatin1(c.table)),
                                                              LP(QStringLiteral("count(*) || ':' || ifnull(group_concat(%1), '')")
                                                                     .arg(QLatin1String(c.column))),
                                                              U(QString::fromLatin1(c.criteria)));
                };
                server->Drain();
                const QString before = effect();
                const int entries = LogEntries(a.user);
                const QString refusal = run(*a.channel, c.method, c.args, asStep);
                if (a.allowed) {
                    EXPECT_EQ(refusal, QString());
                    if (QLatin1String(c.method) != QLatin1String("TMethodAdmin.RecalcCustLedger")) {
                        EXPECT_NE(effect(), before);
                    }
                } else {
                    EXPECT_FALSE(refusal.isEmpty());
                    EXPECT_EQ(effect(), before);
                    EXPECT_GT(LogEntries(a.user), entries) << "the refusal is in the activity log";
                    if (rule) {
                        EXPECT_TRUE(refusal.contains(grant ? TableRights::GrantText(*grant, false)
                                                           : QStringLiteral("the administrator's alone")))
                            << refusal.toStdString();
                    }
                }
            }
        }
    }
    // The methods of the other databases and the document store are the
    // administrator's: the user is refused before anything is looked at, the
    // administrator gets to the method's own answer.
    for (const TableRights::TMethodRule& m : TableRights::MethodRules()) {
        if (!m.grants.isEmpty())
            continue;
        SCOPED_TRACE(m.method.toStdString());
        EXPECT_TRUE(run(*without, m.method.toLatin1().constData(), {}, false).contains(QStringLiteral("administrator's alone")));
        EXPECT_FALSE(run(*admin, m.method.toLatin1().constData(), {}, false).contains(QStringLiteral("You do not have the right")));
    }
}

// Reading another user's rights and changing rights are the administrator's:
// an error, never True or the other user's flags.
TEST_F(TableRightsWire, OtherUsersRightsAreReadAndChangedOnlyByTheAdministrator)
{
    EXPECT_EQ(without->call(QStringLiteral("TUserSecurity.GetUserMainPerm"), {WithoutId, 0}).outValue(0).toInt(), 0);
    EXPECT_THROW(without->call(QStringLiteral("TUserSecurity.GetUserMainPerm"), {AdminId, 0}), Exception);
    EXPECT_EQ(admin->call(QStringLiteral("TUserSecurity.GetUserMainPerm"), {AdminId, 0}).outValue(0).toInt(), 4095);
    QString group, screens;
    EXPECT_THROW(TUserSecurityClient(*without).GetUserInfo(AdminId, group, screens), Exception);
    EXPECT_THROW(without->call(QStringLiteral("TUserSecurity.CopyUserPermitions"), {AdminId, WithoutId}), Exception);
    EXPECT_THROW(TUserSecurityClient(*without).OverrideChildrenPremissions(1, 4095), Exception);
    EXPECT_EQ(TMethodAdminClient(*admin).DLookup(LP(QStringLiteral("secUsers")), LP(QStringLiteral("Features")),
                                                 U(QStringLiteral("User_id = %1").arg(WithoutId))),
              QStringLiteral("0"));
    EXPECT_FALSE(TUserSecurityClient(*without).UpdateAccountInfo(WithoutId, U(Identity(WithoutId, QStringLiteral("Without"), 4095)),
                                                                 U(QString())));
}

// The users' own rows of settings and options: a user reads the system's and
// their own, writes their own; the administrator reads and writes everyone's.
TEST_F(TableRightsWire, AUserReadsAndWritesOnlyTheirOwnSettingsAndOptions)
{
    for (const char* table : {"Settings", "Options"}) {
        const QString t = QString::fromLatin1(table);
        const bool settings = t == QLatin1String("Settings");
        const QString insert = settings ? QStringLiteral("INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, "
                                                         "User_ID) VALUES (40001, 'Own', '%1', 0, %1)")
                                        : QStringLiteral("INSERT INTO Options (User_id, Option_name, Option_Data) VALUES (%1, "
                                                         "'Own', '%1')");
        const QString valueColumn = settings ? QStringLiteral("Setting_value") : QStringLiteral("Option_Data");
        const QString userColumn = settings ? QStringLiteral("User_ID") : QStringLiteral("User_id");
        const QString name = settings ? QStringLiteral("Setting_name") : QStringLiteral("Option_name");
        for (int user : {0, AdminId, WithoutId})
            ASSERT_TRUE(Exec(*admin, insert.arg(user)));
        const QString own = QStringLiteral("%1 = 'Own'").arg(name);
        // The provider's rows, a lookup, and a statement that names the table
        // itself, by whatever path.
        ASSERT_TRUE(TMethodAdminClient(*without).SetProviderSQLEncr(
            LP(QStringLiteral("Own")), U(QStringLiteral("Select %1 From %2 Where %3 Order By %1").arg(userColumn, t, own)), QString()));
        const QJsonObject rows = without->call(QStringLiteral("AppServer.GetRecords"), {QStringLiteral("Own")}).resultValue().toObject();
        EXPECT_EQ(QJsonDocument(rows.value(QLatin1String("rows")).toArray()).toJson(QJsonDocument::Compact),
                  QByteArray("[[0],[11]]"));
        EXPECT_EQ(TMethodAdminClient(*without).DLookup(LP(t), LP(valueColumn), U(QStringLiteral("%1 = 2 And %2").arg(userColumn, own))),
                  QStringLiteral("0"));
        EXPECT_EQ(TMethodAdminClient(*without).DCount(LP(t), U(own)), 2);
        EXPECT_EQ(TMethodAdminClient(*without).DCount(LP(QStringLiteral("(Select * From %1 Where %2)").arg(t, own)), QString()), 2);
        EXPECT_THROW(TMethodAdminClient(*without).DCount(LP(QStringLiteral("main.") + t), U(own)), Exception);
        EXPECT_EQ(TMethodAdminClient(*admin).DCount(LP(t), U(own)), 3);
        // Copying another's value into one's own row: the subquery reads through the
        // view too, and finds nothing of the other user's.
        EXPECT_TRUE(Exec(*without, QStringLiteral("UPDATE %1 SET %2 = (SELECT max(%2) FROM %1 WHERE %3 = 2 AND %4) "
                                                  "WHERE %3 = 11 AND %4").arg(t, valueColumn, userColumn, own)));
        EXPECT_EQ(TMethodAdminClient(*admin).DLookup(LP(t), LP(valueColumn), U(QStringLiteral("%1 = 11 And %2").arg(userColumn, own))),
                  QStringLiteral("0"));
        // Into another table: through the view, it finds nothing.
        const TGrant colors{TGrant::Kind::Screen, QStringLiteral("List_Colors"), QStringLiteral("Edit"), 0};
        Give(WithId, QStringLiteral("With"), 0, &colors);
        ASSERT_TRUE(Exec(*admin, QStringLiteral("INSERT INTO LColor (Item_id, Name_a, Name_e) VALUES (30001, 'c', 'c')")));
        EXPECT_TRUE(Exec(*with, QStringLiteral("UPDATE LColor SET Name_e = ifnull((SELECT max(%1) FROM %2 WHERE %3 = 2 AND %4), "
                                                  "'none') WHERE Item_id = 30001").arg(valueColumn, t, userColumn, own)));
        EXPECT_EQ(TMethodAdminClient(*admin).DLookup(LP(QStringLiteral("LColor")), LP(QStringLiteral("Name_e")),
                                                     U(QStringLiteral("Item_id = 30001"))),
                  QStringLiteral("none"));
        ASSERT_TRUE(Exec(*admin, QStringLiteral("DELETE FROM LColor WHERE Item_id = 30001")));
        // Writing: the own row, not the administrator's nor the system's.
        EXPECT_TRUE(Exec(*without, QStringLiteral("UPDATE %1 SET %2 = 'mine' WHERE %3 = 11 AND %4").arg(t, valueColumn, userColumn, own)));
        // The system's rows, which the user reads, are refused; another user's, which
        // it does not, are left as if they had not matched (the check below: unchanged).
        for (int other : {0, AdminId}) {
            EXPECT_EQ(Exec(*without, QStringLiteral("UPDATE %1 SET %2 = 'mine' WHERE %3 = %4 AND %5")
                                         .arg(t, valueColumn, userColumn).arg(other).arg(own)),
                      other == AdminId);
            EXPECT_EQ(Exec(*without, QStringLiteral("DELETE FROM %1 WHERE %2 = %3").arg(t, userColumn).arg(other)), other == AdminId);
        }
        EXPECT_EQ(TMethodAdminClient(*admin).DLookup(LP(t), LP(QStringLiteral("group_concat(%1, ',')").arg(valueColumn)),
                                                     U(own)),
                  QStringLiteral("0,2,mine"));
        EXPECT_EQ(TMethodAdminClient(*without).DLookup(LP(t), LP(valueColumn), U(QStringLiteral("%1 = 11 And %2").arg(userColumn, own))),
                  QStringLiteral("mine"));
        EXPECT_TRUE(Exec(*admin, QStringLiteral("DELETE FROM %1 WHERE %2").arg(t, own)));
    }
}

// The steps that take a save's change of what a stored contract or voucher
// posts write the ledgers: they need the rights of the document's windows,
// as the postings they stand for do. Refused, the whole save writes nothing.
TEST_F(TableRightsWire, TheStepsThatPostASavesChangeNeedTheRightsOfTheDocumentsWindows)
{
    ASSERT_TRUE(Exec(*admin, QStringLiteral("DELETE FROM Vouchers WHERE Voucher_id = %1; DELETE FROM Contracts_a WHERE "
                                            "Contract_id = %1; DELETE FROM Customers WHERE Item_id = %1").arg(K0)));
    ASSERT_TRUE(Exec(*admin, QStringLiteral("INSERT INTO Customers (Item_id, Name_a, Name_e) VALUES (%1, 'c', 'c'); "
                                            "INSERT INTO Contracts_a (Contract_id, Contract_date, Contract_Type, Cust_id, Rate, Freq, "
                                            "Deleted) VALUES (%1, 20240302, 0, %1, 100, 3, 0); "
                                            "INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Debits, Credits, "
                                            "Pay_method, User_id, Deleted) VALUES (0, %1, 20240305, %1, 0, 5, 0, 2, 0)")
                                 .arg(K0)));
    const auto exec = [](const QString& sql) {
        return QJsonObject{{QStringLiteral("call"), QStringLiteral("TMethodAdmin.Exec")}, {QStringLiteral("args"), QJsonArray{U(sql)}}};
    };
    const auto ledgers = [] {
        return TMethodAdminClient(*admin).DLookup(LP(QStringLiteral("Cust_ledger")), LP(QStringLiteral("ifnull(group_concat(Trans_debits || '/' || Trans_credits), '')")),
                                                  U(QStringLiteral("Cust_id = %1").arg(K0)))
               + u' '
               + TMethodAdminClient(*admin).DLookup(LP(QStringLiteral("Cash_ledger")), LP(QStringLiteral("ifnull(group_concat(Trans_debits || '/' || Trans_credits), '')")),
                                                    U(QStringLiteral("Year_id = 2024")));
    };
    const QJsonObject contractHold = StepOf(TMethodAdminClient::HoldContractPostingsCall(K0));
    const struct {
        const char* name;
        TGrant grant;  // what the user with the right holds: a right of the document's window
        QJsonArray hold;
        QJsonObject change;
        QJsonArray posts;
    } cases[] = {
        {"a contract's save", {TGrant::Kind::Screen, QStringLiteral("Contract_Edit"), QStringLiteral("Open"), 0},
         {contractHold}, exec(QStringLiteral("UPDATE Contracts_a SET Rate = Rate + 1 WHERE Contract_id = %1").arg(K0)),
         {StepOf(TMethodAdminClient::PostContractChangeCall(K0))}},
        {"a voucher's save", {TGrant::Kind::Screen, QStringLiteral("Voucher_Collect"), QStringLiteral("Edit"), 0},
         {StepOf(TMethodAdminClient::HoldVoucherPostingsCall(0, K0))},
         exec(QStringLiteral("UPDATE Vouchers SET Credits = Credits + 1 WHERE Voucher_type = 0 AND Voucher_id = %1").arg(K0)),
         {StepOf(TMethodAdminClient::PostVoucherChangeCall(0, K0)), StepOf(TMethodAdminClient::PostVoucherCashChangeCall(0, K0))}},
    };
    const auto run = [](RpcChannel& c, const QJsonArray& steps) {
        return c.call(QStringLiteral("AppServer.RunAtomic"), {QJsonValue(steps)}).resultValue().toObject();
    };
    const auto message = [](const QJsonObject& r) {
        return r.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
    };
    for (const auto& c : cases) {
        Give(WithId, QStringLiteral("With"), 0, &c.grant);
        QJsonArray save = c.hold;
        save << c.change;
        for (const QJsonValue& p : c.posts)
            save << p;
        for (const Actor& a : Actors(false)) {
            SCOPED_TRACE(QStringLiteral("%1 by %2").arg(QLatin1String(c.name), QLatin1String(a.who)).toStdString());
            server->Drain();
            const QString before = ledgers();
            const int entries = LogEntries(a.user);
            if (a.allowed) {
                const QJsonObject r = run(*a.channel, save);
                EXPECT_EQ(r.value(QLatin1String("failed")).toInt(), -1) << message(r).toStdString();
                EXPECT_NE(ledgers(), before);
                continue;
            }
            // Without the window's rights the hold and every posting step are
            // refused, whatever else the save holds.
            QJsonArray steps = c.hold;
            for (const QJsonValue& p : c.posts)
                steps << p;
            for (const QJsonValue& s : steps) {
                const QJsonObject r = run(*a.channel, QJsonArray{s});
                EXPECT_EQ(r.value(QLatin1String("failed")).toInt(), 0);
                EXPECT_TRUE(message(r).contains(TableRights::ScreenCaption(c.grant.screen, false))) << message(r).toStdString();
            }
            EXPECT_EQ(ledgers(), before);
            EXPECT_GT(LogEntries(a.user), entries) << "the refusal is in the activity log";
        }
    }
    // A voucher window's rights do not post a contract's change.
    const QJsonObject r = run(*with, QJsonArray{contractHold});
    EXPECT_EQ(r.value(QLatin1String("failed")).toInt(), 0);
    EXPECT_TRUE(message(r).contains(TableRights::ScreenCaption(QStringLiteral("Contract_Edit"), false))) << message(r).toStdString();
}


class TableRightsWireAccounts : public TableRightsWire {
protected:
    // The text a method of the accounts that answered False leaves.
    static QString SecurityError(RpcChannel& c)
    {
        return c.call(QStringLiteral("TUserSecurity.ErrorMessage"), {}).resultValue().toString();
    }
    static void GiveScreens(int id, const QString& name, int flags, const QString& rights)
    {
        ASSERT_TRUE(TUserSecurityClient(*admin).UpdateAccountInfo(id, U(Identity(id, name, flags)), U(ScreenRowsOf(rights))));
    }
    // Every account as text: any change of any account shows.
    static QString Accounts()
    {
        return TMethodAdminClient(*admin).DLookup(
            LP(QStringLiteral("secUsers")),
            LP(QStringLiteral("group_concat(User_id || '/' || ifnull(Parent_id, '-') || '/' || User_name || '/' || "
                              "ifnull(Features, '-') || '/' || ifnull(User_pass, '-'), ' ')")),
            U(QStringLiteral("1 = 1")));
    }
    static std::unique_ptr<RpcChannel> ConnectIn(const QString& name, const QString& password, bool arabic)
    {
        auto c = RpcChannel::create(ServerTestSupport::ServerParams(home->path(), clerks.port));
        if (!c->call(QStringLiteral("TUserSecurity.Login_User"), {U(name), U(password), arabic}).resultValue().toBool())
            return nullptr;
        return c;
    }
};

// What the reproductions did, and the same for a user holding each
// administration flag alone: an account's flags are set only by who may edit
// rights; an account made without that right has its group's flags; nobody
// deletes an administrator without it, and nobody at all the last one.
TEST_F(TableRightsWireAccounts, AnAccountsFlagsAreRightsAndTheLastAdministratorStays)
{
    constexpr int Group = K0, Plain = K1, Made = 30050;
    ASSERT_TRUE(Exec(*admin, QStringLiteral("DELETE FROM secUsers WHERE User_id IN (%1, %2, %3)").arg(Group).arg(Plain).arg(Made)));
    ASSERT_TRUE(Exec(*admin, QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES "
                                            "(%1, 0, 'Clerks', 5), (%2, %1, 'Plain', 5)").arg(Group).arg(Plain)));
    const int adminGroup = TMethodAdminClient(*admin).DLookup(LP(QStringLiteral("secUsers")), LP(QStringLiteral("Parent_id")),
                                                              U(QStringLiteral("User_id = %1").arg(AdminId))).toInt();
    const struct {
        const char* what;
        QString sql;
        int allowedBy;  // the flags of which one allows it (0: only who may edit rights)
    } writes[] = {
        {"an administrator made with no password",
         QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (%1, %2, 'pwn', 31)").arg(Made).arg(Group), 0},
        {"a user of the administrators' group",
         QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name) VALUES (%1, %2, 'pwn')").arg(Made).arg(adminGroup), 0},
        {"a user with its flags left to the column's default",
         QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name) VALUES (%1, %2, 'pwn')").arg(Made).arg(Group), 0},
        {"a group with every flag",
         QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (%1, 0, 'pwn', 4095)").arg(Made), 0},
        {"a user's flags raised", QStringLiteral("UPDATE secUsers SET Features = 31 WHERE User_id = %1").arg(Plain), 0},
        {"a user's flags by an upsert",
         QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (%1, %2, 'Plain', 5) "
                        "ON CONFLICT (User_id) DO UPDATE SET Features = 4095").arg(Plain).arg(Group), 0},
        {"the administrator deleted", QStringLiteral("DELETE FROM secUsers WHERE User_id = %1").arg(AdminId), 0},
        {"the administrator demoted", QStringLiteral("UPDATE secUsers SET Features = 0 WHERE User_id = %1").arg(AdminId), 0},
        // As the windows make them: allowed by the flag of that kind of account.
        {"a user with its group's flags",
         QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (%1, %2, 'pwn', 5)").arg(Made).arg(Group),
         TableRights::CanAddUser},
        {"a group without flags",
         QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (%1, 0, 'pwn', 0)").arg(Made),
         TableRights::CanAddGroup},
        {"a clerk deleted", QStringLiteral("DELETE FROM secUsers WHERE User_id = %1").arg(Plain), TableRights::CanDelUser},
    };
    for (const TableRights::TAdminFlag& flag : TableRights::AdminFlags) {
        if (flag.Flag == TableRights::CanEditPerm)
            continue;  // the administrator's own, below
        Give(WithId, QStringLiteral("With"), flag.Flag, nullptr);
        for (const auto& w : writes) {
            SCOPED_TRACE(QStringLiteral("%1 by a user holding only \"%2\"").arg(QLatin1String(w.what), QLatin1String(flag.CaptionE))
                             .toStdString());
            server->Drain();
            const QString before = Accounts();
            const int logged = LogEntries(WithId);
            const bool done = Exec(*with, w.sql);
            if ((w.allowedBy & flag.Flag) != 0) {
                EXPECT_TRUE(done) << TMethodAdminClient(*with).ErrorMessage().toStdString();
                EXPECT_NE(Accounts(), before);
                // Back as it was.
                ASSERT_TRUE(Exec(*admin, QStringLiteral("DELETE FROM secUsers WHERE User_id IN (%1, %2)").arg(Plain).arg(Made)));
                ASSERT_TRUE(Exec(*admin, QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES "
                                                        "(%1, %2, 'Plain', 5)").arg(Plain).arg(Group)));
                continue;
            }
            EXPECT_FALSE(done);
            const QString refusal = TMethodAdminClient(*with).ErrorMessage();
            EXPECT_FALSE(refusal.isEmpty());
            EXPECT_EQ(Accounts(), before);
            EXPECT_GT(LogEntries(WithId), logged) << "the refusal is in the activity log";
        }
    }

    // The administrator is the last account that may edit rights: nobody,
    // the administrator included, deletes or demotes it, by any path.
    Give(WithId, QStringLiteral("With"), 0, nullptr);
    const QString before = Accounts();
    for (const QString& sql : {QStringLiteral("DELETE FROM secUsers WHERE User_id = %1").arg(AdminId),
                               QStringLiteral("UPDATE secUsers SET Features = 15 WHERE User_id = %1").arg(AdminId),
                               QStringLiteral("UPDATE secUsers SET Parent_id = 0 WHERE User_id = %1").arg(AdminId),
                               QStringLiteral("UPDATE secUsers SET Features = 0 WHERE Features & 16")}) {
        SCOPED_TRACE(sql.toStdString());
        EXPECT_FALSE(Exec(*admin, sql));
        EXPECT_TRUE(TMethodAdminClient(*admin).ErrorMessage().contains(QStringLiteral("Edit permissions")))
            << TMethodAdminClient(*admin).ErrorMessage().toStdString();
    }
    EXPECT_FALSE(TUserSecurityClient(*admin).UpdateAccountInfo(AdminId, U(Identity(AdminId, QStringLiteral("Admin"), 15)), U(QString())));
    EXPECT_TRUE(SecurityError(*admin).contains(QStringLiteral("Edit permissions"))) << SecurityError(*admin).toStdString();
    EXPECT_FALSE(TUserSecurityClient(*admin).CanDeleteUser(AdminId, false));
    EXPECT_TRUE(TUserSecurityClient(*admin).CanDeleteUser(Plain, false));
    EXPECT_EQ(Accounts(), before);
    // With a second administrator, the first may go (and comes back).
    Give(WithId, QStringLiteral("With"), TableRights::CanEditPerm, nullptr);
    EXPECT_TRUE(Exec(*with, QStringLiteral("UPDATE secUsers SET Features = 15 WHERE User_id = %1").arg(AdminId)));
    EXPECT_TRUE(Exec(*with, QStringLiteral("UPDATE secUsers SET Features = 4095 WHERE User_id = %1").arg(AdminId)));
    Give(WithId, QStringLiteral("With"), 0, nullptr);
    ASSERT_TRUE(Exec(*admin, QStringLiteral("DELETE FROM secUsers WHERE User_id IN (%1, %2)").arg(Group).arg(Plain)));
}

// Each voucher row by the rights of its own kind's window: a user holding
// every right of one kind adds, changes and cancels vouchers of that kind and
// of no other; moving a voucher to another kind needs both kinds' rights; the
// typed methods on one voucher follow its kind.
TEST_F(TableRightsWireAccounts, EachVoucherIsJudgedByTheRightsOfItsOwnKind)
{
    const struct {
        int type;
        const char* screen;
    } kinds[] = {{0, "Voucher_Collect"}, {1, "Voucher_Outlay"}, {2, "Voucher_Adjust"}, {3, "Cash_Deposit"}, {4, "Cash_Draw"}};
    const auto all = [](const char* screen) { return QLatin1String(screen) + QStringLiteral(":Open,Add,Edit,Delete"); };
    const auto vouchers = [] {
        return TMethodAdminClient(*admin).DLookup(
            LP(QStringLiteral("Vouchers")),
            LP(QStringLiteral("ifnull(group_concat(Voucher_type || '/' || Voucher_id || '/' || Cust_id || '/' || Debits || '/' || "
                              "Credits || '/' || Deleted, ' '), '')")),
            U(QStringLiteral("Voucher_id IN (%1, %2)").arg(K0).arg(K1)));
    };
    ASSERT_TRUE(Exec(*admin, QStringLiteral("DELETE FROM Customers WHERE Item_id = %1; "
                                            "INSERT INTO Customers (Item_id, Name_a, Name_e) VALUES (%1, 'c', 'c')").arg(K0)));
    // Paid by card: no cash check.
    const QString insert = QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id, Voucher_date, Cust_id, Debits, Credits, "
                                          "Pay_method, User_id, Deleted) VALUES (%1, %2, 20240310, 30001, 0, 5, 1, 2, 0)");
    int cases = 0;
    for (const auto& kind : kinds) {
        const auto& other = kinds[(kind.type + 1) % 5];
        const QString where = QStringLiteral("Voucher_type = %1 AND Voucher_id = %2").arg(kind.type).arg(K0);
        const struct {
            const char* what;
            QString sql;
            bool needsOther;  // also the other kind's rights
            QList<QPair<int, int>> held;  // the vouchers a window's save holds for it
        } writes[] = {
            {"added", insert.arg(kind.type).arg(K1), false, {{kind.type, K1}}},
            {"changed", QStringLiteral("UPDATE Vouchers SET Credits = 999 WHERE ") + where, false, {{kind.type, K0}}},
            {"moved to another customer", QStringLiteral("UPDATE Vouchers SET Cust_id = 9, Credits = 9000 WHERE ") + where, false,
             {{kind.type, K0}}},
            {"cancelled", QStringLiteral("UPDATE Vouchers SET Deleted = 1 WHERE ") + where, false, {{kind.type, K0}}},
            {"changed by an upsert", insert.arg(kind.type).arg(K0) + QStringLiteral(" ON CONFLICT DO UPDATE SET Credits = 999"),
             false, {{kind.type, K0}}},
            {"moved to another kind", QStringLiteral("UPDATE Vouchers SET Voucher_type = %1 WHERE ").arg(other.type) + where, true,
             {{kind.type, K0}, {other.type, K0}}},
        };
        const struct {
            const char* who;
            QString rights;
            bool own, both;
        } holders[] = {
            {"every right of its kind", all(kind.screen), true, false},
            {"every right of another kind", all(other.screen), false, false},
            {"every right of both kinds", all(kind.screen) + u' ' + all(other.screen), true, true},
        };
        for (const auto& h : holders) {
            GiveScreens(WithId, QStringLiteral("With"), 0, h.rights);
            for (const auto& w : writes) {
                SCOPED_TRACE(QStringLiteral("a voucher of type %1 %2 by a user holding %3")
                                 .arg(kind.type).arg(QLatin1String(w.what), QLatin1String(h.who)).toStdString());
                ASSERT_TRUE(Exec(*admin, QStringLiteral("DELETE FROM Vouchers WHERE Voucher_id IN (%1, %2)").arg(K0).arg(K1)));
                ASSERT_TRUE(Exec(*admin, insert.arg(kind.type).arg(K0)));
                server->Drain();
                const QString before = vouchers();
                const int logged = LogEntries(WithId);
                const bool allowed = h.own && (!w.needsOther || h.both);
                const bool done = Exec(*with, w.sql);
                if (allowed) {
                    // Past the rights, a write that changes what the voucher
                    // posts is refused alone and stored as a window's save
                    // sends it (held, written, posted); one that posts nothing
                    // new (an amount of the side its kind does not post, a card
                    // payment's cash) is stored as it is.
                    const QString said = TMethodAdminClient(*with).ErrorMessage();
                    EXPECT_TRUE(done || ClerksServerTestSupport::IsUnheldRefusal(said)) << said.toStdString();
                    // A held voucher never takes another number (the hold refuses it): a
                    // move to another kind that posts is stored by no save.
                    if (!done && w.held.size() == 1) {
                        EXPECT_EQ(vouchers(), before);
                        const auto [type, id] = w.held.first();
                        const QJsonArray steps{StepOf(TMethodAdminClient::HoldVoucherPostingsCall(type, id)),
                                               StepOf(TMethodAdminClient::ExecCall(U(w.sql))),
                                               StepOf(TMethodAdminClient::PostVoucherChangeCall(type, id)),
                                               StepOf(TMethodAdminClient::PostVoucherCashChangeCall(type, id))};
                        const QJsonObject r = with->call(QStringLiteral("AppServer.RunAtomic"), QJsonArray{QJsonValue(steps)})
                                                  .resultValue()
                                                  .toObject();
                        EXPECT_EQ(r.value(QLatin1String("failed")).toInt(), -1) << QJsonDocument(r).toJson().constData();
                    }
                    if (done || w.held.size() == 1) {
                        EXPECT_NE(vouchers(), before);
                    }
                } else {
                    EXPECT_FALSE(done);
                    EXPECT_EQ(vouchers(), before);
                    EXPECT_GT(LogEntries(WithId), logged) << "the refusal is in the activity log";
                    EXPECT_TRUE(TMethodAdminClient(*with).ErrorMessage().contains(TableRights::ScreenCaption(
                        QString::fromLatin1(h.own ? other.screen : kind.screen), false)))
                        << TMethodAdminClient(*with).ErrorMessage().toStdString();
                }
                ++cases;
            }
            // The typed methods on that voucher: refused by the rights of another kind.
            if (h.own)
                continue;
            for (const char* method : {"TMethodAdmin.HoldVoucherPostings", "TMethodAdmin.PostVoucherChange",
                                       "TMethodAdmin.PostVoucherCashChange", "TMethodAdmin.DeleteVoucher"}) {
                SCOPED_TRACE(QStringLiteral("%1 of type %2 by a user holding %3").arg(QLatin1String(method)).arg(kind.type)
                                 .arg(QLatin1String(h.who)).toStdString());
                const QJsonObject step{{QStringLiteral("call"), QLatin1String(method)}, {QStringLiteral("args"), QJsonArray{kind.type, K0}}};
                const QJsonObject r =
                    with->call(QStringLiteral("AppServer.RunAtomic"), QJsonArray{QJsonValue(QJsonArray{step})}).resultValue().toObject();
                EXPECT_EQ(r.value(QLatin1String("failed")).toInt(), 0);
                const QString message = r.value(QLatin1String("error")).toObject().value(QLatin1String("message")).toString();
                EXPECT_TRUE(message.contains(TableRights::ScreenCaption(QString::fromLatin1(kind.screen), false))) << message.toStdString();
            }
        }
    }
    // The holder of a kind's rights gets past the rights to the method's own work.
    GiveScreens(WithId, QStringLiteral("With"), 0, all("Voucher_Collect"));
    ASSERT_TRUE(Exec(*admin, QStringLiteral("DELETE FROM Vouchers WHERE Voucher_id IN (%1, %2)").arg(K0).arg(K1)));
    ASSERT_TRUE(Exec(*admin, insert.arg(0).arg(K0)));
    try {
        TMethodAdminClient(*with).DeleteVoucher(0, K0);
    } catch (const Exception& e) {
        EXPECT_FALSE(e.message().contains(QStringLiteral("You do not have the right"))) << e.message().toStdString();
    }
    EXPECT_EQ(TMethodAdminClient(*admin).DLookup(LP(QStringLiteral("Vouchers")), LP(QStringLiteral("Deleted")),
                                                 U(QStringLiteral("Voucher_type = 0 AND Voucher_id = %1").arg(K0))),
              QStringLiteral("1"));
    ASSERT_TRUE(Exec(*admin, QStringLiteral("DELETE FROM Vouchers WHERE Voucher_id IN (%1, %2)").arg(K0).arg(K1)));
    EXPECT_GT(cases, 80);
}

// Every refusal says why, in the user's language: the methods that answer
// False too; the Arabic one names the screen by its Arabic caption, with no
// English word or internal key in it.
TEST_F(TableRightsWireAccounts, EveryRefusalSaysWhyInTheUsersLanguage)
{
    ASSERT_TRUE(Exec(*admin, QStringLiteral("DELETE FROM Customers WHERE Item_id = %1; "
                                            "INSERT INTO Customers (Item_id, Name_a, Name_e) VALUES (%1, 'c', 'c')").arg(K0)));
    GiveScreens(WithoutId, QStringLiteral("Without"), 0, QStringLiteral("Customers_List:Open"));
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "in Arabic" : "in English");
        auto c = ConnectIn(QStringLiteral("Without"), Password, arabic);
        ASSERT_TRUE(c);
        TUserSecurityClient security(*c);
        TMethodAdminClient methods(*c);
        const auto refused = [&](const QString& text) {
            EXPECT_FALSE(text.isEmpty());
            EXPECT_FALSE(text.startsWith(QStringLiteral("Error")));
            if (arabic) {
                for (const char* word : {"Error", "You do not", "Phone", "Customers_List", "secUsers", "secLog"})
                    EXPECT_FALSE(text.contains(QLatin1String(word))) << text.toStdString();
            }
        };
        // Raising one's own flags, or the administrator's account.
        EXPECT_FALSE(security.UpdateAccountInfo(WithoutId, U(Identity(WithoutId, QStringLiteral("Without"), 4095)), U(QString())));
        refused(SecurityError(*c));
        EXPECT_FALSE(security.UpdateAccountInfo(AdminId, U(Identity(AdminId, QStringLiteral("Admin"), 0)), U(QString())));
        refused(SecurityError(*c));
        EXPECT_FALSE(security.CLearUserLog(AdminId, 20000101, 29991231));
        refused(SecurityError(*c));
        // A customer's phone changed without the right: named by the customers' window.
        EXPECT_FALSE(methods.Exec(U(QStringLiteral("UPDATE Customers SET Phone = '1' WHERE Item_id = %1").arg(K0))));
        refused(methods.ErrorMessage());
        EXPECT_TRUE(methods.ErrorMessage().contains(TableRights::ScreenCaption(QStringLiteral("Customers_List"), arabic)))
            << methods.ErrorMessage().toStdString();
    }
    Give(WithoutId, QStringLiteral("Without"), 0, nullptr);
    ASSERT_TRUE(Exec(*admin, QStringLiteral("DELETE FROM Customers WHERE Item_id = %1").arg(K0)));
}

} // namespace Table_Rights_Wire_test
