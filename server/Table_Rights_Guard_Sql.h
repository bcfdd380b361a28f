#pragma once
// The small pieces the rights guard's SQL functions share: the values SQLite
// hands them, and their answers (1, or the refusal as the statement's error).

#include "Rule_Registry.h"
#include "SqliteConnection.h"

#include <QString>
#include <QVariant>

#include <sqlite3.h>

namespace TableRightsGuardSql {

// The arguments of nv_account_after, by name, as the trigger on secUsers
// writes them and the function reads them: the kind of write (0 insert, 1
// update, 2 delete), the account before and after (parent and flags), the
// users left and those left who may edit rights, and the ids before and after.
inline const RuleRegistry::TArgList& AccountAfterArgs()
{
    static const RuleRegistry::TArgList args{
        QStringLiteral("kind"),       QStringLiteral("old.parent"), QStringLiteral("old.flags"),
        QStringLiteral("new.parent"), QStringLiteral("new.flags"),  QStringLiteral("users.left"),
        QStringLiteral("holders.left"), QStringLiteral("old.id"),   QStringLiteral("new.id")};
    return args;
}

// The text of a value of SQL as a string.
inline QString TextOf(sqlite3_value* v)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)));
}

// A row's user (or any whole number) as the guard takes it: null for none, a
// number, or the text it was when it is no number.
inline QVariant UserOf(sqlite3_value* v)
{
    if (sqlite3_value_type(v) == SQLITE_NULL)
        return QVariant();
    return sqlite3_value_numeric_type(v) == SQLITE_INTEGER ? QVariant(sqlite3_value_int64(v)) : QVariant(TextOf(v));
}

inline QVariant IntOrNull(sqlite3_value* v)
{
    return sqlite3_value_type(v) == SQLITE_NULL ? QVariant() : QVariant(sqlite3_value_int64(v));
}

inline void Answer(sqlite3_context* ctx, const QString& refusal)
{
    if (refusal.isEmpty()) {
        sqlite3_result_int(ctx, 1);
        return;
    }
    const QByteArray text = refusal.toUtf8();
    sqlite3_result_error(ctx, text.constData(), int(text.size()));
}

// Without the caller's rights nothing is written.
inline QString UnknownRightsText(bool arabic)
{
    return arabic ? QStringLiteral("تعذرت قراءة صلاحياتك، فلم يُكتب شيء.")
                  : QStringLiteral("Your rights could not be read, so nothing was written.");
}

inline void Register(SqliteConnection& db, const char* name, int args, void* self,
                     void (*fn)(sqlite3_context*, int, sqlite3_value**))
{
    const int rc = sqlite3_create_function_v2(db.handle(), name, args, SQLITE_UTF8 | SQLITE_INNOCUOUS, self, fn, nullptr,
                                              nullptr, nullptr);
    if (rc != SQLITE_OK)
        db.raise(rc, QStringLiteral("registering ") + QLatin1String(name));
}

} // namespace TableRightsGuardSql
