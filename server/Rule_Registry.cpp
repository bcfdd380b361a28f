/*
 * Turns trigger descriptions into CREATE TEMP TRIGGER statements, runs them on a connection in the
 * order they were added, and lists them by table. The rest carries arguments between a trigger's
 * SQL and the C++ function it calls: TArgList and TRowArgs write the argument text, and the same
 * lists give the positions at which the values are read back. Changing a list therefore changes
 * both sides together.
 */
#include "Rule_Registry.h"

#include "SqliteConnection.h"

#include <sqlite3.h>

#include <map>

namespace Rule_RegistryImpl {

QString Identifier(const QString& name)
{
    return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

} // namespace Rule_RegistryImpl

namespace RuleRegistry {

QString CreateSql(const TTrigger& t)
{
    // The single arg call fills all seven places in one pass, so a percent sign inside When or
    // Body is left alone. IF NOT EXISTS keeps a trigger already there under the same name, even if
    // its body differs.
    return QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS %1 %2 %3 ON %4.%5%6 BEGIN %7 END")
        .arg(Rule_RegistryImpl::Identifier(t.Name), t.Timing == TTiming::Before ? QStringLiteral("BEFORE") : QStringLiteral("AFTER"),
             t.Event, t.Schema, Rule_RegistryImpl::Identifier(t.Table),
             t.When.isEmpty() ? QString() : QStringLiteral(" WHEN ") + t.When, t.Body);
}

void TRuleSet::Add(TTrigger Trigger)
{
    m_triggers.push_back(std::move(Trigger));
}

void TRuleSet::Install(SqliteConnection& Db) const
{
    for (const TTrigger& t : m_triggers)
        Db.execute(CreateSql(t));
}

QString TRuleSet::Listing() const
{
    std::map<QString, QStringList> byTable;
    for (const TTrigger& t : m_triggers)
        byTable[t.Table] << QStringLiteral("  %1 %2  %3  %4  %5")
                                .arg(t.Timing == TTiming::Before ? QStringLiteral("BEFORE") : QStringLiteral("AFTER"), t.Event,
                                     t.Name, t.Callback.isEmpty() ? QStringLiteral("-") : t.Callback, t.Purpose);
    QStringList lines;
    for (const auto& [table, triggers] : byTable) {
        lines << table;
        lines += triggers;
    }
    return lines.join(u'\n') + u'\n';
}

TArgList::TArgList(std::initializer_list<QString> Names) : m_names(Names) {}

TArgList::TArgList(QStringList Names) : m_names(std::move(Names)) {}

// Callers must pass a listed name: TArgs adds the result straight to its offset into Argv.
int TArgList::IndexOf(const QString& Name) const
{
    const int i = int(m_names.indexOf(Name));
    Q_ASSERT_X(i >= 0, "TArgList::IndexOf", qPrintable(Name));
    return i;
}

QString TArgList::Values(const std::function<QString(const QString&)>& Sql) const
{
    QStringList values;
    for (const QString& n : m_names)
        values << Sql(n);
    return values.join(QStringLiteral(", "));
}

QString TArgList::Call(const QString& Function, const std::function<QString(const QString&)>& Sql) const
{
    return Function + u'(' + Values(Sql) + u')';
}

TRowArgs::TRowArgs(QStringList Columns, bool DeletedFlag) : m_columns(std::move(Columns)), m_deletedFlag(DeletedFlag) {}

// Both forms have Count() arguments. For columns A and NULL with the flag, NEW gives "1, NEW.A,
// NULL, COALESCE(NEW.Deleted, 0) = 0"; an empty row gives "0, NULL, NULL, NULL", the <= adding the
// place of the live flag.
QString TRowArgs::Sql(const QString& Row) const
{
    if (Row.isEmpty()) {
        QStringList none{QStringLiteral("0")};
        for (int i = 0; i <= m_columns.size(); ++i)
            none << QStringLiteral("NULL");
        return none.join(QStringLiteral(", "));
    }
    QStringList args{QStringLiteral("1")};
    for (const QString& c : m_columns)
        args << (c == QLatin1String("NULL") ? c : Row + u'.' + c);
    args << (m_deletedFlag ? QStringLiteral("COALESCE(%1.Deleted, 0) = 0").arg(Row) : QStringLiteral("1"));
    return args.join(QStringLiteral(", "));
}

QVariant TRowArgs::TRow::Value(const QString& Column) const
{
    const qsizetype i = Columns ? Columns->indexOf(Column) : -1;
    return i < 0 ? QVariant() : Values.value(i);
}

// The returned row points at this object's column list, so it must not outlive it. Without a row,
// Live stays false and Values empty.
TRowArgs::TRow TRowArgs::Read(sqlite3_value** Argv, int At) const
{
    TRow r;
    r.Columns = &m_columns;
    r.Present = sqlite3_value_int(Argv[At]) != 0;
    if (!r.Present)
        return r;
    const int count = int(m_columns.size());
    for (int i = 0; i < count; ++i)
        r.Values << ValueOf(Argv[At + 1 + i]);
    r.Live = sqlite3_value_int(Argv[At + 1 + count]) != 0;
    return r;
}

// Text and blobs are copied, because SQLite's buffers last only for the call.
QVariant ValueOf(sqlite3_value* v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return QVariant(qlonglong(sqlite3_value_int64(v)));
    case SQLITE_FLOAT: return QVariant(sqlite3_value_double(v));
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_value_blob(v)), sqlite3_value_bytes(v));
    default: break;
    }
    return QVariant();
}

} // namespace RuleRegistry
