#include "SqlGuard.h"

#include <QRegularExpression>

#include <cstdint>

#include <sqlite3.h>

namespace SqlGuardImpl {

QString text(const char* p)
{
    return p ? QString::fromUtf8(p) : QString();
}

bool isGuardTrigger(const char* name)
{
    return name && sqlite3_strnicmp(name, "nv_guard_", 9) == 0;
}

bool isInternalTable(const char* table)
{
    return table && sqlite3_strnicmp(table, "sqlite_", 7) == 0;
}

// The server's own tables and triggers on a connection (running figures kept
// by its triggers) are named "nv_…"; no client can make a trigger, so only the
// server's triggers write those tables.
bool isServerObject(const char* name)
{
    return name && sqlite3_strnicmp(name, "nv_", 3) == 0;
}

QString refusedAction(int action, const char* a)
{
    switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
        return QStringLiteral("Attaching or detaching databases is not allowed.");
    case SQLITE_PRAGMA:
        return QStringLiteral("PRAGMA is not allowed (%1).").arg(text(a));
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
        return QStringLiteral("Transaction control is not allowed; the server runs each request in its own transaction.");
    case SQLITE_ALTER_TABLE:
    case SQLITE_REINDEX:
    case SQLITE_ANALYZE:
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_VTABLE:
        return QStringLiteral("Changing the database schema is not allowed.");
    default:
        break;
    }
    if ((action >= SQLITE_CREATE_INDEX && action <= SQLITE_CREATE_VIEW)
        || (action >= SQLITE_DROP_INDEX && action <= SQLITE_DROP_VIEW))
        return QStringLiteral("Creating or dropping tables, views, indexes or triggers is not allowed.");
    return QStringLiteral("This kind of statement is not allowed here (action %1).").arg(action);
}

// Whether the rest of a text holds anything but blanks, comments and ";".
bool holdsMoreStatements(SqliteScript& rest)
{
    while (!rest.atEnd()) {
        try {
            if (!rest.next().isNull())
                return true;
        } catch (const SqliteError&) {
            return true; // whatever follows, it is more than blanks and comments
        }
    }
    return false;
}

// SQL functions client SQL may not call: fts3_tokenizer hands out (and with
// two arguments would take) the address of code in the server's memory; GLOB
// and json_patch cost their arguments' lengths multiplied inside one call,
// where no deadline reaches them (LIKE, which the workstation uses, is ours
// and stops at the deadline).
bool isRefusedFunction(const char* name)
{
    return name
           && (sqlite3_stricmp(name, "fts3_tokenizer") == 0 || sqlite3_stricmp(name, "glob") == 0
               || sqlite3_stricmp(name, "json_patch") == 0 || sqlite3_stricmp(name, "last_insert_rowid") == 0);
}

// Table-valued functions that read the server's own state: the statements
// prepared on the connection (other sessions' texts), the pages of every
// table, and the pragmas (which such a function runs when it is stepped,
// past the guard's scope).
bool isRefusedTable(const char* name)
{
    return name
           && (sqlite3_stricmp(name, "sqlite_stmt") == 0 || sqlite3_stricmp(name, "dbstat") == 0
               || sqlite3_stricmp(name, "sqlite_dbpage") == 0 || sqlite3_strnicmp(name, "pragma_", 7) == 0);
}

// SQLite declares the columns of a table-valued function (json_each) the
// first time a statement uses it with an UPDATE of the schema table that it
// compiles for itself and never runs; the authorizer is asked all the same.
// A client's own write of that table is refused by SQLite (the connection is
// defensive), and a query holding one is no query.
bool isSchemaDeclaration(const char* table, const char* column)
{
    if (!table || !column)
        return false;
    const bool schema = sqlite3_stricmp(table, "sqlite_master") == 0 || sqlite3_stricmp(table, "sqlite_schema") == 0
                        || sqlite3_stricmp(table, "sqlite_temp_master") == 0 || sqlite3_stricmp(table, "sqlite_temp_schema") == 0;
    if (!schema)
        return false;
    for (const char* c : {"type", "name", "tbl_name", "rootpage", "sql"})
        if (sqlite3_stricmp(column, c) == 0)
            return true;
    return false;
}

bool isRowid(const char* column)
{
    return column && sqlite3_stricmp(column, "ROWID") == 0;
}

// The names a text of SQL holds, token by token as SQLite's tokenizer reads
// them (comments and blanks skipped): a bare word, a quoted name or a string
// (SQLite takes a string for a name where a name is wanted), or one other
// character ("." among them).
struct NameToken {
    enum class Kind : std::uint8_t { Word, Quoted, Dot, Other };
    Kind kind;
    QByteArray text;
    bool string = false;  // in single quotes
    qsizetype begin = 0;  // where it stands in the text (bytes), and past its end
    qsizetype end = 0;
};

bool isWordByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '$' || u >= 0x80;
}

// What a quoted name or string that opens at i holds (a closing quote
// doubled stands for one; brackets have no doubling), with i moved onto its
// closing quote (or the end of the text when it has none).
QByteArray quotedContent(const QByteArray& sql, qsizetype& i, char close)
{
    const qsizetype n = sql.size();
    QByteArray content;
    qsizetype j = i + 1;
    for (; j < n; ++j) {
        if (sql[j] == close) {
            if (close != ']' && j + 1 < n && sql[j + 1] == close) {
                content += close;
                ++j;
                continue;
            }
            break;
        }
        content += sql[j];
    }
    i = j;
    return content;
}

// A comment that opens at i ("--" to the line's end, or "/* … */") is passed
// by: i moves onto its last character (or the text's end). False where none opens.
bool skipComment(const QByteArray& sql, qsizetype& i)
{
    const qsizetype n = sql.size();
    const char next = i + 1 < n ? sql[i + 1] : '\0';
    if (sql[i] == '-' && next == '-') {
        while (i < n && sql[i] != '\n')
            ++i;
        return true;
    }
    if (sql[i] == '/' && next == '*') {
        const qsizetype end = sql.indexOf("*/", i + 2);
        i = end < 0 ? n : end + 1;
        return true;
    }
    return false;
}

// Reads a text's tokens one at a time as nameTokens() lists them, without
// copying a word or keeping a list: the check of every client text for the
// server's names runs on texts of thousands of tokens (an IN list of ids).
class NameTokenReader {
public:
    struct Token {
        NameToken::Kind kind = NameToken::Kind::Other;
        bool string = false;
        qsizetype begin = 0;  // as NameToken
        qsizetype end = 0;
        qsizetype contentEnd = 0;  // a quoted one's content stops here (its closing quote, or the text's end)
    };
    explicit NameTokenReader(const QByteArray& sql) : m_sql(sql) {}

    bool next(Token& t)
    {
        const qsizetype n = m_sql.size();
        for (; m_at < n; ++m_at) {
            const char c = m_sql[m_at];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')
                continue;
            if (skipComment(m_sql, m_at))
                continue;
            t.begin = m_at;
            t.string = false;
            if (c == '"' || c == '`' || c == '[' || c == '\'') {
                const char close = c == '[' ? ']' : c;
                qsizetype j = m_at + 1;
                for (; j < n; ++j)
                    if (m_sql[j] == close) {
                        if (close != ']' && j + 1 < n && m_sql[j + 1] == close) {
                            ++j;
                            continue;
                        }
                        break;
                    }
                t.kind = NameToken::Kind::Quoted;
                t.string = c == '\'';
                t.contentEnd = j;
                t.end = qMin(j + 1, n);
                m_at = j + 1;
            } else if (isWordByte(c)) {
                qsizetype j = m_at;
                while (j < n && isWordByte(m_sql[j]))
                    ++j;
                t.kind = NameToken::Kind::Word;
                t.end = j;
                m_at = j;
            } else {
                t.kind = c == '.' ? NameToken::Kind::Dot : NameToken::Kind::Other;
                t.end = ++m_at;
            }
            return true;
        }
        return false;
    }
    // What the token holds: a word's letters, a quoted name's or string's
    // content (a doubled closing quote read as one), or the one character.
    QByteArray text(const Token& t) const
    {
        if (t.kind != NameToken::Kind::Quoted)
            return m_sql.mid(t.begin, t.end - t.begin);
        qsizetype i = t.begin;
        return quotedContent(m_sql, i, m_sql[t.begin] == '[' ? ']' : m_sql[t.begin]);
    }
    // Whether the token's text begins with these letters (ASCII case folded):
    // no quote character among them, a quoted one's content begins with its
    // first bytes as they stand.
    bool startsWith(const Token& t, QByteArrayView letters) const
    {
        const qsizetype from = t.kind == NameToken::Kind::Quoted ? t.begin + 1 : t.begin;
        const qsizetype to = t.kind == NameToken::Kind::Quoted ? t.contentEnd : t.end;
        return to - from >= letters.size()
               && sqlite3_strnicmp(m_sql.constData() + from, letters.data(), int(letters.size())) == 0;
    }
    // Whether the token is this bare word (ASCII case folded) or this one character.
    bool isWord(const Token& t, QByteArrayView word) const
    {
        return t.kind == NameToken::Kind::Word && t.end - t.begin == word.size() && startsWith(t, word);
    }
    bool isChar(const Token& t, char c) const
    {
        return t.kind == NameToken::Kind::Other && m_sql[t.begin] == c;
    }

private:
    const QByteArray& m_sql;
    qsizetype m_at = 0;
};

QList<NameToken> nameTokens(const QByteArray& sql)
{
    QList<NameToken> out;
    NameTokenReader reader(sql);
    NameTokenReader::Token t;
    while (reader.next(t))
        out.append({t.kind, reader.text(t), t.string, t.begin, t.end});
    return out;
}

bool isName(const NameToken& t)
{
    return t.kind == NameToken::Kind::Word || t.kind == NameToken::Kind::Quoted;
}

// The first name of the text that is the server's own (nv_…), or empty. The
// server's views and triggers are told from the statement's own by the name
// SQLite passes the authorizer (a view's, a trigger's, but also a CTE's): a
// client's text may hold no such name, so that a name of nv_… is the server's.
// A string is such a name only where it names a CTE ('nv_x' AS (…), 'nv_x'(a) AS
// (…)): elsewhere it is a value, or names an object that exists.
QString serverName(const QString& sql)
{
    const QByteArray text = sql.toUtf8();
    NameTokenReader reader(text);
    NameTokenReader::Token t, next;
    bool have = reader.next(t);
    while (have) {
        const bool name = t.kind == NameToken::Kind::Word || t.kind == NameToken::Kind::Quoted;
        if (!name || !reader.startsWith(t, "nv_")) {
            have = reader.next(t);
            continue;
        }
        if (t.string) {
            const bool haveNext = reader.next(next);
            if (!haveNext || !(reader.isWord(next, "AS") || reader.isChar(next, '('))) {
                t = next;
                have = haveNext;
                continue;
            }
        }
        return QString::fromUtf8(reader.text(t));
    }
    return QString();
}

// The first of the tables that the text names with the schema's name in front
// (main.Options), or empty: only such a name reaches the table past the view
// that stands in for it.
QString schemaQualified(const QString& sql, const QStringList& tables)
{
    const QList<NameToken> tokens = nameTokens(sql.toUtf8());
    for (qsizetype i = 0; i + 2 < tokens.size(); ++i) {
        if (!isName(tokens[i]) || tokens[i + 1].kind != NameToken::Kind::Dot || !isName(tokens[i + 2]))
            continue;
        if (sqlite3_stricmp(tokens[i].text.constData(), "main") != 0)
            continue;
        for (const QString& table : tables)
            if (sqlite3_stricmp(tokens[i + 2].text.constData(), table.toUtf8().constData()) == 0)
                return table;
    }
    return QString();
}

// The statement prepared again with the views of the row-scoped tables it
// reads standing in for their names.
void prepareWithRowScope(SqliteConnection& connection, SqlGuard::Scope& scope, std::optional<SqliteStatement>& st,
                         const QStringList& tables, const SqlGuardPolicy& policy)
{
    // Past the view only a name with the schema's in front reaches the table
    // (the statement's own target aside, whose rows the connection's triggers judge).
    if (const QString table = schemaQualified(st->sql(), tables); !table.isEmpty())
        throw SqlRefused(scope.rowScopeRefusal(table));
    const QString text = SqlGuard::withRowScope(st->sql(), tables, policy);
    st.reset();
    scope.clear();
    scope.setRowScoped();
    try {
        st.emplace(connection, text);
    } catch (const SqliteError&) {
        if (!scope.refusal().isEmpty())
            throw SqlRefused(scope.refusal());
        throw;
    }
}

// The statement prepared again with its target narrowed to the caller's rows
// (SqlGuard::narrowedTarget); an INSERT whose upsert updates the table meets
// only the caller's rows already (the key holds the user) and stays as it is.
void prepareNarrowed(SqliteConnection& connection, SqlGuard::Scope& scope, std::optional<SqliteStatement>& st,
                     const SqlGuardPolicy& policy)
{
    const QString text = SqlGuard::narrowedTarget(st->sql(), scope.narrowTarget(), policy);
    if (text == st->sql())
        return;
    const bool rowScoped = scope.rowScoped();
    st.reset();
    scope.clear();
    if (rowScoped)
        scope.setRowScoped();
    scope.setNarrowed();
    try {
        st.emplace(connection, text);
    } catch (const SqliteError&) {
        if (!scope.refusal().isEmpty())
            throw SqlRefused(scope.refusal());
        throw;
    }
}

// Whether a text reads as a number written with an exponent, as SQLite reads
// a text it stores as a number ("1e3", " -2.5E+2 ").
bool isExponentNumber(QByteArrayView t)
{
    qsizetype i = 0, n = t.size();
    while (i < n && t[i] == ' ')
        ++i;
    while (n > i && t[n - 1] == ' ')
        --n;
    if (i < n && (t[i] == '+' || t[i] == '-'))
        ++i;
    int digits = 0;
    for (; i < n && ((t[i] >= '0' && t[i] <= '9') || t[i] == '.'); ++i)
        digits += t[i] != '.' ? 1 : 0;
    if (digits == 0 || i >= n || (t[i] != 'e' && t[i] != 'E'))
        return false;
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-'))
        ++i;
    const qsizetype exponent = i;
    while (i < n && t[i] >= '0' && t[i] <= '9')
        ++i;
    return i == n && i > exponent;
}

// The first quoted text of a statement that reads as a number with an
// exponent, or empty. Comments, quoted names and blob literals are passed by
// as SQLite's tokenizer reads them.
QString exponentText(const QByteArray& sql)
{
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = sql[i];
        if (skipComment(sql, i))
            continue;
        if (c == '"' || c == '`' || c == '[' || c == '\'') {
            const char close = c == '[' ? ']' : c;
            const bool blob = c == '\'' && i > 0 && (sql[i - 1] == 'x' || sql[i - 1] == 'X');
            const QByteArray content = quotedContent(sql, i, close);
            if (c == '\'' && !blob && isExponentNumber(content))
                return QString::fromUtf8(content);
        }
    }
    return QString();
}

// The script's next statement compiled under the scope: when the guard refused
// something while SQLite compiled it, that refusal is the error, not SQLite's.
SqliteStatement nextUnder(SqliteScript& script, const SqlGuard::Scope& scope)
{
    try {
        return script.next();
    } catch (const SqliteError&) {
        if (!scope.refusal().isEmpty())
            throw SqlRefused(scope.refusal());
        throw;
    }
}

// A provider's text as one read-only statement, prepared under the scope
// (its server names already refused).
SqliteStatement checkedQuery(SqliteConnection& connection, SqlGuard::Scope& scope, const QString& sql, const SqlGuardPolicy& policy)
{
    SqliteScript script(connection, sql);
    std::optional<SqliteStatement> st;
    st.emplace(nextUnder(script, scope));
    if (st->isNull())
        throw SqlRefused(QStringLiteral("The SQL text holds no statement."));
    if (!st->isReadOnly() || st->columnCount() == 0)
        throw SqlRefused(QStringLiteral("Only a query (SELECT) is allowed here."));
    if (SqlGuardImpl::holdsMoreStatements(script))
        throw SqlRefused(QStringLiteral("Only one statement is allowed here."));
    if (const QStringList scoped = scope.rowScopeNeeded(); !scoped.isEmpty())
        SqlGuardImpl::prepareWithRowScope(connection, scope, st, scoped, policy);
    if (!scope.refusal().isEmpty())
        throw SqlRefused(scope.refusal());
    st->setTimeLimit(connection.clientTimeLimit());
    return std::move(*st);
}

} // namespace SqlGuardImpl

bool SqlGuardPolicy::isProtected(const QString& table, const QString& column) const
{
    for (const Column& c : protectedColumns)
        if (c.table.compare(table, Qt::CaseInsensitive) == 0 && c.column.compare(column, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString SqlGuardPolicy::readClass(qint64 rights) const
{
    QString out;
    for (const RestrictedRead& r : restrictedReads)
        out += (rights & r.rights) != 0 ? u'+' : u'-';
    // A statement prepared with the views of the row-scoped tables serves only
    // callers who read through them too.
    for (const RowScopedRead& r : rowScopedReads)
        out += (rights & r.rights) != 0 ? u'+' : u'-';
    return out;
}

namespace SqlGuard {

void refuseServerNames(const QString& sql)
{
    const QString name = SqlGuardImpl::serverName(sql);
    if (!name.isEmpty())
        throw SqlRefused(QStringLiteral("The name %1 belongs to the server; a statement from a workstation cannot use it.")
                             .arg(name));
}

Scope::Scope(SqliteConnection& connection, const SqlGuardPolicy& policy, Mode mode)
    : m_connection(connection), m_outer(nullptr), m_mode(mode), m_policy(policy)
{
    connection.checkUsable();
    if (Judge* judge = connection.guardJudge())
        judge->beforeClientSql();
    if (!connection.guardInstalled()) {
        sqlite3_set_authorizer(connection.handle(), &Scope::authorize, &connection);
        connection.setGuardInstalled();
    }
    m_outer = connection.activeGuard();
    connection.setActiveGuard(this);
    connection.enterClientSql();
}

Scope::~Scope()
{
    m_connection.leaveClientSql();
    m_connection.setActiveGuard(m_outer);
}

ServerWork::ServerWork(SqliteConnection& connection) : m_connection(connection), m_scope(connection.activeGuard())
{
    connection.setActiveGuard(nullptr);
    for (; connection.clientSqlActive(); ++m_clientSql)
        connection.leaveClientSql();
}

ServerWork::~ServerWork()
{
    for (; m_clientSql > 0; --m_clientSql)
        m_connection.enterClientSql();
    m_connection.setActiveGuard(m_scope);
}

bool Scope::isProtected(const char* table, const char* column)
{
    if (!table || !column)
        return false;
    if (!m_protected) {
        m_protected.emplace();
        for (const SqlGuardPolicy::Column& c : m_policy.protectedColumns)
            m_protected->append({c.table.toUtf8(), c.column.toUtf8()});
    }
    for (const auto& c : *m_protected)
        if (sqlite3_stricmp(table, c.first.constData()) == 0 && sqlite3_stricmp(column, c.second.constData()) == 0)
            return true;
    return false;
}

const SqlGuardPolicy::RowScopedRead* Scope::rowScoped(const char* table) const
{
    if (!table)
        return nullptr;
    for (const SqlGuardPolicy::RowScopedRead& r : m_policy.rowScopedReads)
        if (r.table.compare(QLatin1String(table), Qt::CaseInsensitive) == 0)
            return (m_connection.clientRights() & r.rights) != 0 ? nullptr : &r;
    return nullptr;
}

QStringList Scope::rowScopeNeeded() const
{
    QStringList out;
    for (const QString& table : m_scopedReads) {
        // An UPDATE or DELETE reads the rows it writes, which the connection's
        // triggers judge one by one (a row the caller may not read is left as
        // if it did not match). Without a subquery that is all it reads; with
        // one, once the views stand in for the tables' names (and no name
        // with the schema's in front passes them by), only the target still
        // names the table itself.
        if ((m_selects == 0 || m_rowScoped) && m_writeTargets.contains(table, Qt::CaseInsensitive))
            continue;
        if (!out.contains(table, Qt::CaseInsensitive))
            out << table;
    }
    return out;
}

QString Scope::refusal() const
{
    if (!m_refusal.isEmpty())
        return m_refusal;
    const QStringList scoped = rowScopeNeeded();
    if (scoped.isEmpty())
        return QString();
    return rowScopeRefusal(scoped.first());
}

QString Scope::rowScopeRefusal(const QString& table) const
{
    if (Judge* judge = m_connection.guardJudge())
        return judge->readRefusal(table);
    return QStringLiteral("Only the system's rows and your own rows of %1 can be read.").arg(table);
}

bool Scope::deletesItself(const QString& table) const
{
    return m_deleteTargets.contains(table, Qt::CaseInsensitive);
}

bool Scope::writesAmount(const char* table, const char* column) const
{
    if (!table)
        return false;
    for (const SqlGuardPolicy::Column& c : m_policy.amountColumns)
        if (c.table.compare(QLatin1String(table), Qt::CaseInsensitive) == 0
            && (!column || c.column.compare(QLatin1String(column), Qt::CaseInsensitive) == 0))
            return true;
    return false;
}

const QString* Scope::readRefusal(const char* table, const char* column) const
{
    if (!table || m_policy.restrictedReads.isEmpty())
        return nullptr;
    for (const SqlGuardPolicy::RestrictedRead& r : m_policy.restrictedReads) {
        if (r.table.compare(QLatin1String(table), Qt::CaseInsensitive) != 0)
            continue;
        if ((m_connection.clientRights() & r.rights) != 0)
            return nullptr;
        // The table itself without a column (count(*)) where some columns
        // are open: nothing the open columns do not tell.
        if ((!column || !*column) && !r.openColumns.isEmpty())
            return nullptr;
        for (const QString& open : r.openColumns)
            if (column && *column && open.compare(QLatin1String(column), Qt::CaseInsensitive) == 0)
                return nullptr;
        return &r.refusal;
    }
    return nullptr;
}

// One question of SQLite's authorizer and the guard's answer.
struct Scope::Asked {
    int action;
    std::optional<QByteArray> a, b, trigger;
    int answer;
};

int Scope::authorize(void* connection, int action, const char* a, const char* b, const char*, const char* trigger)
{
    const int given = answer(connection, action, a, b, trigger);
    Scope* scope = static_cast<const SqliteConnection*>(connection)->activeGuard();
    if (scope && scope->m_asked) {
        const auto text = [](const char* t) { return t ? std::optional<QByteArray>(QByteArray(t)) : std::nullopt; };
        scope->m_asked->push_back({action, text(a), text(b), text(trigger), given});
    }
    return given;
}

QString Scope::repeatedKey(const QString& sql, Mode mode)
{
    return (mode == Mode::Write ? QStringLiteral("\x01guarded write\x01") : QStringLiteral("\x01guarded read\x01")) + sql;
}

std::unique_ptr<SqliteStatement> Scope::reanswered(const QString& key, std::shared_ptr<const std::vector<Asked>>* asked)
{
    SqliteConnection::Kept kept = m_connection.takeKept(key);
    auto questions = std::static_pointer_cast<const std::vector<Asked>>(kept.note);
    if (!kept.statement || !questions)
        return nullptr;
    const auto text = [](const std::optional<QByteArray>& t) { return t ? t->constData() : nullptr; };
    bool same = true;
    for (const Asked& q : *questions)
        if (answer(&m_connection, q.action, text(q.a), text(q.b), text(q.trigger)) != q.answer) {
            same = false;
            break;
        }
    if (same && m_refusal.isEmpty()) {
        *asked = std::move(questions);
        return std::move(kept.statement);
    }
    // Refused now: as the compilation would have been, at the same question.
    if (!m_refusal.isEmpty())
        throw SqlRefused(m_refusal);
    // Answered otherwise without a refusal: compiled anew, from a scope as it began.
    clear();
    return nullptr;
}

std::unique_ptr<SqliteStatement> Scope::prepareRepeated(const QString& sql)
{
    m_repeated.reset();
    if (m_connection.activeGuard() != this) {
        // Not the scope that guards: compiled as any statement, and not kept.
        return std::make_unique<SqliteStatement>(m_connection, sql);
    }
    const QString key = repeatedKey(sql, m_mode);
    if (std::unique_ptr<SqliteStatement> kept = reanswered(key, &m_repeated))
        return kept;
    std::vector<Asked> questions;
    m_asked = &questions;
    std::unique_ptr<SqliteStatement> st;
    try {
        st = std::make_unique<SqliteStatement>(m_connection, sql);
    } catch (const SqliteError&) {
        m_asked = nullptr;
        if (!m_refusal.isEmpty())
            throw SqlRefused(m_refusal);
        throw;
    }
    m_asked = nullptr;
    if (!m_refusal.isEmpty())
        throw SqlRefused(m_refusal);
    bool keepable = true;
    for (const Asked& q : questions)
        keepable = keepable && (q.answer == SQLITE_OK || q.answer == SQLITE_IGNORE);
    m_repeated = keepable ? std::make_shared<const std::vector<Asked>>(std::move(questions)) : nullptr;
    return st;
}

void Scope::keepRepeated(const QString& sql, std::unique_ptr<SqliteStatement> statement)
{
    auto asked = std::move(m_repeated);
    // SQLite compiled it again (the schema changed): its questions were others.
    if (!asked || !statement || statement->isNull() || sqlite3_stmt_status(statement->handle(), SQLITE_STMTSTATUS_REPREPARE, 0) != 0)
        return;
    m_connection.keep(repeatedKey(sql, m_mode), SqliteConnection::Kept{std::move(statement), std::move(asked)});
}

int Scope::answer(void* connection, int action, const char* a, const char* b, const char* trigger)
{
    Scope* scope = static_cast<const SqliteConnection*>(connection)->activeGuard();
    if (!scope)
        return SQLITE_OK;  // the server's own SQL
    auto deny = [scope](const QString& why) {
        if (scope->m_refusal.isEmpty())
            scope->m_refusal = why;
        return SQLITE_DENY;
    };
    switch (action) {
    case SQLITE_SELECT:
        // The statement's own, a CTE's too (a trigger's body or a view of the
        // server's is not: a client's text holds no name of nv_…).
        if (!SqlGuardImpl::isServerObject(trigger))
            ++scope->m_selects;
        return SQLITE_OK;
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_FUNCTION:
        if (SqlGuardImpl::isRefusedFunction(b))
            return deny(QStringLiteral("The SQL function %1 is not allowed.").arg(SqlGuardImpl::text(b)));
        return SQLITE_OK;
    case SQLITE_READ:
        // The server's guard triggers (no client can make a trigger) see the
        // real value, so that they can refuse what a statement would write.
        if (SqlGuardImpl::isGuardTrigger(trigger))
            return SQLITE_OK;
        if (SqlGuardImpl::isRefusedTable(a))
            return deny(QStringLiteral("Reading %1 is not allowed.").arg(SqlGuardImpl::text(a)));
        if (const QString* refusal = scope->readRefusal(a, b)) {
            // Said (and logged) by the judge, once per statement.
            if (!scope->m_refusal.isEmpty())
                return SQLITE_DENY;
            Judge* judge = static_cast<const SqliteConnection*>(connection)->guardJudge();
            return deny(judge ? judge->readRefusal(SqlGuardImpl::text(a)) : *refusal);
        }
        // A row-scoped table's rowids tell how many rows the others hold.
        if (!SqlGuardImpl::isServerObject(trigger) && SqlGuardImpl::isRowid(b) && scope->rowScoped(a))
            return deny(scope->rowScopeRefusal(SqlGuardImpl::text(a)));
        // Read by the statement itself, not through a view or a trigger of the
        // server's: SQLite names a CTE here as it names a view.
        if (!SqlGuardImpl::isServerObject(trigger) && scope->rowScoped(a)
            && !scope->m_scopedReads.contains(SqlGuardImpl::text(a)))
            scope->m_scopedReads << SqlGuardImpl::text(a);
        if (scope->isProtected(a, b)) {
            scope->m_hidColumns = true;
            return SQLITE_IGNORE; // reads as NULL
        }
        return SQLITE_OK;
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE:
        if (action == SQLITE_UPDATE && !trigger && SqlGuardImpl::isSchemaDeclaration(a, b))
            return SQLITE_OK;
        if (scope->m_mode != Mode::Write)
            return deny(QStringLiteral("Only a query (SELECT) is allowed here."));
        if (SqlGuardImpl::isInternalTable(a) || (SqlGuardImpl::isServerObject(a) && !SqlGuardImpl::isServerObject(trigger)))
            return deny(QStringLiteral("Writing to %1 is not allowed.").arg(SqlGuardImpl::text(a)));
        if (action == SQLITE_UPDATE && scope->isProtected(a, b))
            return deny(QStringLiteral("The column %1.%2 cannot be written this way.")
                            .arg(SqlGuardImpl::text(a), SqlGuardImpl::text(b)));
        scope->m_sawWrite = true;
        // The statement's own writes (not those of a trigger of the server's)
        // are the caller's to be allowed.
        if (!trigger) {
            const QString table = SqlGuardImpl::text(a);
            if (action != SQLITE_INSERT && scope->rowScoped(a)) {
                if (action == SQLITE_UPDATE && SqlGuardImpl::isRowid(b))
                    return deny(scope->rowScopeRefusal(table));
                scope->m_narrowTarget = table;
            }
            if (!scope->m_writeTargets.contains(table))
                scope->m_writeTargets << table;
            if (action == SQLITE_DELETE && !scope->m_deleteTargets.contains(table))
                scope->m_deleteTargets << table;
            if (Judge* judge = static_cast<const SqliteConnection*>(connection)->guardJudge()) {
                const QString refusal = judge->writeRefusal(action, table, SqlGuardImpl::text(b));
                if (!refusal.isEmpty())
                    return deny(refusal);
            }
        }
        if (!trigger && (action == SQLITE_INSERT || action == SQLITE_UPDATE))
            scope->m_wroteAmount = scope->m_wroteAmount || scope->writesAmount(a, action == SQLITE_UPDATE ? b : nullptr);
        return SQLITE_OK;
    default:
        return deny(SqlGuardImpl::refusedAction(action, a));
    }
}

SqliteStatement prepareQuery(SqliteConnection& connection, const QString& sql, const SqlGuardPolicy& policy,
                             bool* hidColumns)
{
    Scope scope(connection, policy, Scope::Mode::Read);
    refuseServerNames(sql);
    SqliteStatement st = SqlGuardImpl::checkedQuery(connection, scope, sql, policy);
    if (hidColumns)
        *hidColumns = scope.hidColumns();
    return st;
}

void Scope::readRepeated(const QString& sql, const std::function<void(SqliteStatement&)>& read)
{
    clear();
    m_repeated.reset();
    refuseServerNames(sql);
    if (m_mode != Mode::Read || m_connection.activeGuard() != this) {
        // Not a scope that guards reads: checked and compiled as any query, and not kept.
        SqliteStatement st = SqlGuardImpl::checkedQuery(m_connection, *this, sql, m_policy);
        read(st);
        return;
    }
    // (What the caller may not read is in the key too: a statement read
    // through the views of row-scoped tables is never kept, and the answers
    // do not tell that a caller would read one through them.)
    const QString key = repeatedKey(sql, m_mode) + u'\x01' + m_policy.readClass(m_connection.clientRights());
    std::shared_ptr<const std::vector<Asked>> asked;
    std::unique_ptr<SqliteStatement> st = reanswered(key, &asked);
    if (st && !rowScopeNeeded().isEmpty()) {
        st.reset();
        asked.reset();
        clear();
    }
    if (st) {
        st->setTimeLimit(m_connection.clientTimeLimit());
    } else {
        std::vector<Asked> questions;
        struct Recording {
            Scope& scope;
            Recording(Scope& s, std::vector<Asked>& q) : scope(s) { scope.m_asked = &q; }
            ~Recording() { scope.m_asked = nullptr; }
        };
        {
            const Recording recording(*this, questions);
            st = std::make_unique<SqliteStatement>(SqlGuardImpl::checkedQuery(m_connection, *this, sql, m_policy));
        }
        bool keepable = !m_rowScoped;
        for (const Asked& q : questions)
            keepable = keepable && (q.answer == SQLITE_OK || q.answer == SQLITE_IGNORE);
        if (keepable)
            asked = std::make_shared<const std::vector<Asked>>(std::move(questions));
    }
    read(*st);
    // SQLite compiled it again (the schema changed): its questions were others.
    if (!asked || st->isNull() || sqlite3_stmt_status(st->handle(), SQLITE_STMTSTATUS_REPREPARE, 0) != 0)
        return;
    m_connection.keep(key, SqliteConnection::Kept{std::move(st), std::move(asked)});
}

QString withRowScope(const QString& statement, const QStringList& tables, const SqlGuardPolicy& policy)
{
    QStringList views;
    for (const QString& table : tables)
        for (const SqlGuardPolicy::RowScopedRead& r : policy.rowScopedReads)
            if (r.table.compare(table, Qt::CaseInsensitive) == 0)
                views << QStringLiteral("\"%1\" AS MATERIALIZED (SELECT * FROM temp.\"%2\")").arg(r.table, r.view);
    // A statement of its own WITH clause gets the views as its first tables.
    static const QRegularExpression with(QStringLiteral("^\\s*WITH(\\s+RECURSIVE)?\\s"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = with.match(statement);
    if (m.hasMatch())
        return statement.left(m.capturedEnd()) + views.join(QStringLiteral(", ")) + QStringLiteral(", ")
               + statement.mid(m.capturedEnd());
    return QStringLiteral("WITH ") + views.join(QStringLiteral(", ")) + u' ' + statement;
}

QString narrowedTarget(const QString& statement, const QString& table, const SqlGuardPolicy& policy)
{
    using SqlGuardImpl::NameToken;
    const SqlGuardPolicy::RowScopedRead* rule = nullptr;
    for (const SqlGuardPolicy::RowScopedRead& r : policy.rowScopedReads)
        if (r.table.compare(table, Qt::CaseInsensitive) == 0)
            rule = &r;
    const auto refuse = [&table](const QString& why) -> QString {
        const QString only = QStringLiteral("Only the system's rows and your own rows of %1 can be changed, by a plain UPDATE "
                                            "or DELETE of the table.").arg(table);
        throw SqlRefused(why.isEmpty() ? only : why + u' ' + only);
    };
    if (!rule)
        refuse(QString());
    const QByteArray sql = statement.toUtf8();
    const QList<NameToken> t = SqlGuardImpl::nameTokens(sql);
    const qsizetype n = t.size();
    QList<int> depth(n, 0);
    for (qsizetype i = 0, d = 0; i < n; ++i) {
        if (t[i].kind == NameToken::Kind::Other && t[i].text == ")")
            d = qMax<qsizetype>(0, d - 1);
        depth[i] = int(d);
        if (t[i].kind == NameToken::Kind::Other && t[i].text == "(")
            ++d;
    }
    const auto word = [&](qsizetype i, const char* w) {
        return i >= 0 && i < n && t[i].kind == NameToken::Kind::Word && sqlite3_stricmp(t[i].text.constData(), w) == 0;
    };
    // The statement's own verb, past a WITH clause (whose tables stand in parentheses).
    qsizetype i = 0;
    while (i < n && !(depth[i] == 0 && (word(i, "UPDATE") || word(i, "DELETE") || word(i, "INSERT") || word(i, "REPLACE")
                                        || word(i, "SELECT") || word(i, "VALUES"))))
        ++i;
    if (!(word(i, "UPDATE") || word(i, "DELETE")))
        return statement;  // an upsert's update: its conflicts are the caller's own rows
    const bool update = word(i, "UPDATE");
    ++i;
    if (update && word(i, "OR"))
        i += 2;
    else if (!update && !word(i++, "FROM"))
        refuse(QString());
    // [schema.]table [AS alias] [INDEXED BY index | NOT INDEXED]
    const qsizetype first = i;
    qsizetype last = i;
    if (i + 2 < n && t[i + 1].kind == NameToken::Kind::Dot)
        last = i + 2;
    if (last >= n || sqlite3_stricmp(t[last].text.constData(), rule->table.toUtf8().constData()) != 0)
        refuse(QString());
    QByteArray qualifier = sql.mid(t[first].begin, t[last].end - t[first].begin);
    i = last + 1;
    if (word(i, "AS") && i + 1 < n) {
        qualifier = sql.mid(t[i + 1].begin, t[i + 1].end - t[i + 1].begin);
        i += 2;
    }
    // Its WHERE, and what follows it.
    qsizetype where = -1, end = -1;
    for (qsizetype j = i; j < n && end < 0; ++j) {
        if (depth[j] != 0)
            continue;
        if (update && where < 0 && word(j, "FROM") && !word(j - 1, "DISTINCT"))
            refuse(QStringLiteral("An UPDATE … FROM of %1 is not allowed here.").arg(table));
        if (where < 0 && word(j, "WHERE"))
            where = j;
        else if (word(j, "RETURNING") || word(j, "ORDER") || word(j, "LIMIT") || (t[j].kind == NameToken::Kind::Other && t[j].text == ";"))
            end = j;
    }
    const qsizetype endAt = end < 0 ? sql.size() : t[end].begin;
    const QByteArray test =
        (rule->rowTest.isEmpty() ? QStringLiteral("(ifnull(%1, 0) = 0 OR %1 = nv_client_user())") : rule->rowTest)
            .arg(QString::fromUtf8(qualifier) + QStringLiteral(".\"") + rule->userColumn + u'"')
            .toUtf8();
    // (A line's end before each piece of ours: the client's text may end in a comment.)
    QByteArray out;
    if (where >= 0)
        out = sql.left(t[where].end) + " CASE WHEN " + test + " THEN (" + sql.mid(t[where].end, endAt - t[where].end) + "\n) END\n"
              + sql.mid(endAt);
    else
        out = sql.left(endAt) + "\nWHERE " + test + "\n" + sql.mid(endAt);
    return QString::fromUtf8(out);
}

int executeStatements(SqliteConnection& connection, const QString& sql, const SqlGuardPolicy& policy)
{
    Scope scope(connection, policy, Scope::Mode::Write);
    struct ClientText {
        SqliteConnection& connection;
        explicit ClientText(SqliteConnection& c) : connection(c) { connection.enterClientText(); }
        ~ClientText() { connection.leaveClientText(); }
    } clientText(connection);
    refuseServerNames(sql);
    SqliteScript script(connection, sql);
    int count = 0;
    while (!script.atEnd()) {
        std::optional<SqliteStatement> st;
        scope.clear();
        st.emplace(SqlGuardImpl::nextUnder(script, scope));
        if (st->isNull())
            continue;
        if (const QStringList scoped = scope.rowScopeNeeded(); !scoped.isEmpty())
            SqlGuardImpl::prepareWithRowScope(connection, scope, st, scoped, policy);
        if (scope.refusal().isEmpty() && !scope.narrowTarget().isEmpty())
            SqlGuardImpl::prepareNarrowed(connection, scope, st, policy);
        if (!scope.refusal().isEmpty())
            throw SqlRefused(scope.refusal());
        if (st->isReadOnly() || !scope.sawWrite())
            throw SqlRefused(QStringLiteral("Only INSERT, UPDATE and DELETE statements can be executed: %1")
                                 .arg(st->sql().trimmed()));
        if (scope.wroteAmount()) {
            const QString exponent = SqlGuardImpl::exponentText(st->sql().toUtf8());
            if (!exponent.isEmpty())
                throw SqlRefused(QStringLiteral("The text '%1' is not an amount: an amount is written in digits, with at most "
                                                "four decimals and without an exponent.").arg(exponent));
        }
        st->setTimeLimit(connection.clientTimeLimit());
        st->execute();
        ++count;
    }
    return count;
}

} // namespace SqlGuard
