/*
 * Opens the SQL queries behind named providers, filling the numbered places (:P1, :P2, …) in their
 * text and binding values to their statements. An item keeps two texts: the original with its
 * places, and the current one, which SetParams derives from it and prepare() compiles. Open goes
 * through beforeOpen, which may call SetParams with the default values, which in turn calls Open;
 * m_busy stops that circle. The list finds items by name without regard to case and hands them the
 * connection they need before anything can be prepared.
 */
#include "T11_AdoDB_Providers.h"

#include "Errors.h"
#include "SqliteConnection.h"
#include "SqliteStatement.h"
#include "T11_Messages.h"
#include "T11_Routines.h"

#include <sqlite3.h>

namespace T11_AdoDB_ProvidersImpl {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isIdentStart(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
}

bool isIdentChar(QChar c)
{
    return isIdentStart(c) || isDigit(c);
}

// The closing character of a quoted part that starts with c, or 0.
QChar closingQuote(QChar c)
{
    // A null QChar means that c opens nothing; callers test for it with isNull(). Only the square
    // bracket closes with a different character.
    switch (c.unicode()) {
    case u'\'': return u'\'';
    case u'"': return u'"';
    case u'[': return u']';
    case u'`': return u'`';
    default: return QChar();
    }
}

// Where ":P" + digits starts at or after `from`, the place not followed by
// another digit when `number` is given; -1 when there is none.
qsizetype findPlace(const QString& text, qsizetype from, const QString& number)
{
    // Without a number the needle is the bare ":P" and a digit must follow it; with a number no
    // digit may follow. Looking for 1 in ":P12 = :P1" passes over the hit at 0, because a 2 comes
    // after it, and returns 7.
    const QString needle = QStringLiteral(":P") + number;
    for (qsizetype i = text.indexOf(needle, from, Qt::CaseInsensitive); i >= 0;
         i = text.indexOf(needle, i + 1, Qt::CaseInsensitive)) {
        const qsizetype end = i + needle.size();
        if (number.isEmpty()) {
            if (end < text.size() && isDigit(text[end]))
                return i;
            continue;
        }
        if (end >= text.size() || !isDigit(text[end]))
            return i;
    }
    return -1;
}

// The statement's tokens, as far as finding its first table needs them.
class Tokens {
public:
    explicit Tokens(const QString& sql) : m_sql(sql) {}

    // The next token: a word or a quoted name (unquoted, *quoted set), a
    // single punctuation character, or "" at the end. String literals and
    // comments are skipped.
    QString next(bool* quoted = nullptr)
    {
        if (quoted)
            *quoted = false;
        for (;;) {
            skipBlanks();
            if (m_pos >= m_sql.size())
                return QString();
            const QChar c = m_sql[m_pos];
            // Has to come before closingQuote(), which knows the apostrophe too and would let a
            // string literal through as a name.
            if (c == u'\'') {
                skipQuoted(u'\'');
                continue;
            }
            const QChar close = closingQuote(c);
            if (!close.isNull()) {
                const qsizetype start = ++m_pos;
                while (m_pos < m_sql.size()) {
                    if (m_sql[m_pos] == close) {
                        // A doubled closing character stands for one inside the name: "a""b" gives
                        // a"b. Brackets have no such escape, so the first ] ends the name.
                        if (close != u']' && m_pos + 1 < m_sql.size() && m_sql[m_pos + 1] == close) {
                            m_pos += 2;
                            continue;
                        }
                        break;
                    }
                    ++m_pos;
                }
                QString name = m_sql.mid(start, m_pos - start);
                if (close != u']')
                    name.replace(QString(2, close), QString(close));
                // Steps over the closing character. After an unclosed name the position ends one
                // past the length, which the >= test of the next call still takes as the end.
                ++m_pos;
                // Lets the caller tell an empty quoted name from the end of the text, since both
                // come back as an empty string.
                if (quoted)
                    *quoted = true;
                return name;
            }
            // Digits count as word characters, so a number is a token of its own; so does
            // everything outside ASCII.
            if (isIdentChar(c) || c.unicode() >= 0x80) {
                const qsizetype start = m_pos;
                while (m_pos < m_sql.size() && (isIdentChar(m_sql[m_pos]) || m_sql[m_pos].unicode() >= 0x80))
                    ++m_pos;
                return m_sql.mid(start, m_pos - start);
            }
            ++m_pos;
            return QString(c);
        }
    }

private:
    void skipBlanks()
    {
        while (m_pos < m_sql.size()) {
            const QChar c = m_sql[m_pos];
            if (c.isSpace()) {
                ++m_pos;
            } else if (c == u'-' && m_pos + 1 < m_sql.size() && m_sql[m_pos + 1] == u'-') {
                while (m_pos < m_sql.size() && m_sql[m_pos] != u'\n')
                    ++m_pos;
            } else if (c == u'/' && m_pos + 1 < m_sql.size() && m_sql[m_pos + 1] == u'*') {
                const qsizetype end = m_sql.indexOf(QStringLiteral("*/"), m_pos + 2);
                // A comment that is never closed takes up the rest of the text.
                m_pos = end < 0 ? m_sql.size() : end + 2;
            } else {
                return;
            }
        }
    }
    void skipQuoted(QChar q)
    {
        ++m_pos;
        while (m_pos < m_sql.size()) {
            if (m_sql[m_pos] == q) {
                if (m_pos + 1 < m_sql.size() && m_sql[m_pos + 1] == q) {
                    m_pos += 2;
                    continue;
                }
                ++m_pos;
                return;
            }
            ++m_pos;
        }
    }

    // A reference, not a copy: the string must outlive this object.
    const QString& m_sql;
    qsizetype m_pos = 0;
};

const QString CRLF = QStringLiteral("\r\n");

} // namespace T11_AdoDB_ProvidersImpl

namespace ProviderSql {

bool HasParamPlaces(const QString& sql)
{
    return T11_AdoDB_ProvidersImpl::findPlace(sql, 0, QString()) >= 0;
}

QString PutParams(const QString& sql, const QString& Params)
{
    using namespace T11_AdoDB_ProvidersImpl;
    // Upper case outside the quoted parts only: a literal keeps its letters.
    QString text = sql;
    // The character that ends the quoted part being read, null outside one. A doubled quote closes
    // the part and the next character reopens it, so the letters that follow still keep their
    // case.
    QChar close;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!close.isNull()) {
            if (c == close)
                close = QChar();
            continue;
        }
        close = closingQuote(c);
        if (close.isNull())
            text[i] = c.toUpper();
    }
    QString rest = Params;
    int n = 0;
    while (!rest.isEmpty()) {
        const QString value = NextToken(rest, u";");
        ++n;
        const QString number = QString::number(n);
        // The n-th value goes to the place numbered n, wherever that stands in the text; a value
        // without a place is dropped. With "5;7", "a = :P1 and b = :P2" becomes "A = 5 AND B = 7".
        // The 2 in the replaced length is the ":P".
        const qsizetype at = findPlace(text, 0, number);
        if (at >= 0)
            text.replace(at, 2 + number.size(), value);
    }
    return text;
}

QString FirstTable(const QString& sql)
{
    T11_AdoDB_ProvidersImpl::Tokens tokens(sql);
    // Parenthesis depth: a FROM counts only at depth 0. In "select (select max(x) from a) from b"
    // the inner FROM is at depth 1, so the result is b.
    int depth = 0;
    for (;;) {
        bool quoted = false;
        const QString t = tokens.next(&quoted);
        if (t.isEmpty() && !quoted)
            return QString();
        // A quoted word is a name even when it reads "from", so it can't start the FROM clause.
        if (quoted)
            continue;
        if (t == u"(") {
            ++depth;
        } else if (t == u")") {
            --depth;
        } else if (depth == 0 && t.compare(u"from", Qt::CaseInsensitive) == 0) {
            QString name = tokens.next(&quoted);
            if (!quoted && (name.isEmpty() || !T11_AdoDB_ProvidersImpl::isIdentStart(name[0])))
                return QString(); // a subquery or nothing
            QString after = tokens.next(&quoted);
            // With a schema in front, as in main.t, the part after the dot is the table. Otherwise
            // this token may be an alias or the next clause and is only checked for a parenthesis.
            if (!quoted && after == u".") {
                name = tokens.next(&quoted);
                after = tokens.next(&quoted);
            }
            if (!quoted && after == u"(")
                return QString(); // a table function
            return name;
        }
    }
}

bool IsValidIdent(const QString& name)
{
    if (name.isEmpty() || !T11_AdoDB_ProvidersImpl::isIdentStart(name[0]))
        return false;
    for (QChar c : name)
        if (!T11_AdoDB_ProvidersImpl::isIdentChar(c))
            return false;
    return true;
}

} // namespace ProviderSql

// ---- Tx11ProviderItem ------------------------------------------------------

Tx11ProviderItem::Tx11ProviderItem(Tx11ProviderList* list) : m_list(list)
{
}

Tx11ProviderItem::~Tx11ProviderItem() = default;

void Tx11ProviderItem::SetName(const QString& name)
{
    // All checks come before the assignment, so a refused name leaves the old one in place.
    if (!ProviderSql::IsValidIdent(name))
        throw Exception(QStringLiteral("'%1' is not a valid component name").arg(name), QStringLiteral("EComponentError"));
    if (m_list) {
        Tx11ProviderItem* other = m_list->Find(name);
        // Find ignores case, so an item may be renamed to another spelling of its own name; it
        // then finds itself.
        if (other && other != this)
            throw Exception(QStringLiteral("A component named %1 already exists").arg(name), QStringLiteral("EComponentError"));
    }
    m_name = name;
}

QString Tx11ProviderItem::GetDisplayName() const
{
    return m_name.isEmpty() ? QStringLiteral("Tx11ProviderItem") : m_name;
}

void Tx11ProviderItem::SetCommandText(const QString& text)
{
    m_commandText = text;
    // Kept apart because SetParams overwrites m_commandText; the places must survive for the next
    // set of values.
    m_originalCommandText = text;
    m_active = false;
}

SqliteConnection& Tx11ProviderItem::db() const
{
    // A missing connection, a missing Db callback and a closed database all end in the same
    // exception, so callers get an open connection or none.
    SqliteConnection* c = Connection && Connection->Db ? Connection->Db() : nullptr;
    if (!c || !c->isOpen())
        throw EDatabaseError(QStringLiteral("The provider %1 has no open connection%2.")
                                 .arg(GetDisplayName(), Connection ? QStringLiteral(" (%1)").arg(Connection->Name) : QString()));
    return *c;
}

void Tx11ProviderItem::beforeOpen()
{
    // Set when SetParams is doing the opening: its values are already in the text, and applying
    // the defaults here would overwrite them.
    if (m_busy)
        return;
    m_busy = true;
    // Resets the flag on every way out, exceptions included.
    struct Clear {
        bool& b;
        ~Clear() { b = false; }
    } clear{m_busy};
    if (ProviderSql::HasParamPlaces(m_originalCommandText))
        SetParams(DefaultValues);
    // SetParams has cleared the flag on its way out, so it is raised again for the rest of this
    // method.
    m_busy = true;
    if (ProviderSql::HasParamPlaces(m_commandText))
        WriteLog(QStringLiteral("DataSetBeforeOpen: Incorrect parameters values.") + T11_AdoDB_ProvidersImpl::CRLF
                 + QStringLiteral("Please check [DefaultValues] property."));
}

SqliteStatement Tx11ProviderItem::prepare(const Params* params, bool requireValues, bool* hidColumns)
{
    // Fetched first: db() throws when Connection is null, before the policy is read through it.
    SqliteConnection& connection = db();
    SqliteStatement st = SqlGuard::prepareQuery(connection, m_commandText, Connection->Policy, hidColumns);
    bindParams(st, params, requireValues);
    return st;
}

void Tx11ProviderItem::bindParams(SqliteStatement& st, const Params* params, bool requireValues) const
{
    // Counts only the parameters filled by order; those found by name don't advance it.
    int position = 0;
    // SQLite numbers parameters from 1 and gives a null name for a plain "?". The first character
    // of a name is its prefix and is cut off.
    for (int i = 1; i <= st.parameterCount(); ++i) {
        const char* raw = sqlite3_bind_parameter_name(st.handle(), i);
        const QString name = raw ? QString::fromUtf8(raw).mid(1) : QString();
        // True for :P1 but not for :Price, which is an ordinary named parameter.
        const bool place = name.size() > 1 && (name[0] == u'P' || name[0] == u'p')
                           && T11_AdoDB_ProvidersImpl::isDigit(name[1]);
        QVariant value;
        bool found = false;
        if (params) {
            // Names starting with a digit, as in ?5, are filled by order like the nameless ones.
            if (raw && name.size() > 0 && !T11_AdoDB_ProvidersImpl::isDigit(name[0])) {
                const int at = params->indexOf(name);
                if (at >= 0) {
                    value = params->items().at(at).value;
                    found = true;
                }
            } else if (position < params->size()) {
                value = params->items().at(position++).value;
                found = true;
            }
        }
        // A :Pn place left without a value fails the opening, as a statement
        // with an unknown parameter always did.
        if (!found && place && requireValues)
            throw EDatabaseError(QStringLiteral("Parameter '%1' has no value.").arg(name));
        // A parameter without a value that did not throw above is bound to an empty QVariant.
        st.bind(i, value);
    }
}

QString Tx11ProviderItem::keptKey() const
{
    // Whatever changes what a prepared text may show is part of the key: the kind of database, the
    // protected columns, the caller's read class and the text with its values filled in.
    // Connection must be set.
    QString key = QStringLiteral("provider ") + (Connection->Catalogue ? u'c' : u'f');
    for (const SqlGuardPolicy::Column& c : Connection->Policy.protectedColumns)
        key += u' ' + c.table + u'.' + c.column;
    // The guard let this caller read what it prepared: kept for callers whose
    // rights let them read the same.
    key += u' ' + Connection->Policy.readClass(db().clientRights());
    return key + u'\n' + m_commandText;
}

void Tx11ProviderItem::Open()
{
    if (m_active)
        return;
    beforeOpen();
    // The statement is dropped at once; preparing it proves that the text compiles and the guard
    // accepts it. On an exception the next line is not reached.
    prepare(nullptr);
    m_active = true;
}

void Tx11ProviderItem::Refresh()
{
    // A requery runs the open text again; the parameter values stay.
    if (m_active)
        prepare(nullptr);
}

void Tx11ProviderItem::SetParams(const QString& Params)
{
    // Makes the Open below skip the default values.
    m_busy = true;
    try {
        Close();
        // Starts from the original text each time, so a second call finds the places again.
        m_commandText = ProviderSql::PutParams(m_originalCommandText, Params);
        Open();
    } catch (const Exception& e) {
        // Failures end here: the caller gets no exception, only the log entry.
        WriteLog(T11_AdoDB_ProvidersImpl::CRLF + QStringLiteral("SetParams ('") + m_name + QStringLiteral("', '")
                 + Params + QStringLiteral("')") + T11_AdoDB_ProvidersImpl::CRLF + e.message());
    }
    m_busy = false;
}

// ---- Tx11ProviderCollection ------------------------------------------------

Tx11ProviderItem& Tx11ProviderCollection::Add()
{
    // Items are held by pointer, so the returned reference stays valid when the collection grows.
    m_items.push_back(std::make_unique<Tx11ProviderItem>(m_list));
    return *m_items.back();
}

int Tx11ProviderCollection::IndexOf(const QString& Name) const
{
    // The first match wins. An empty name finds the first item that has not been named yet.
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->Name().compare(Name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// ---- Tx11ProviderList ------------------------------------------------------

Tx11ProviderList::Tx11ProviderList(RegisterProviderFn registerProvider) : m_register(std::move(registerProvider))
{
    if (!m_register)
        ShowError(QStringLiteral("There is no TRemoteDataModule or TDSServerModule class. All providers are not registered."));
}

void Tx11ProviderList::SetConnection(const TProviderConnection* connection)
{
    m_connection = connection;
    for (int i = 0; i < Providers.Count(); ++i) {
        Tx11ProviderItem& item = Providers.Items(i);
        // Set before the callback runs, so that it sees the item with its connection. The pointer
        // is shared, not owned, and must stay valid while items use it.
        item.Connection = connection;
        if (m_register)
            m_register(item);
    }
}

void Tx11ProviderList::RegisterProvider(Tx11ProviderItem& item)
{
    if (m_register)
        m_register(item);
    // Set even when there is no callback to register with.
    item.Exported = true;
}

Tx11ProviderItem* Tx11ProviderList::Find(const QString& Name) const
{
    const int i = Providers.IndexOf(Name);
    // The collection keeps ownership of the item; nullptr means that no item has the name.
    return i < 0 ? nullptr : &Providers.Items(i);
}

void Tx11ProviderList::SetParams(const QString& ProviderName, const QString& Params)
{
    if (Tx11ProviderItem* item = Find(ProviderName)) {
        item->SetParams(Params);
        return;
    }
    WriteLog(T11_AdoDB_ProvidersImpl::CRLF + QStringLiteral("SetParams: Provider name (") + ProviderName
             + QStringLiteral(") not found."));
}

void Tx11ProviderList::Refresh(const QString& ProviderName)
{
    // Goes through the whole list instead of stopping at the first match; a name that is not found
    // is passed over without a log entry, unlike in SetParams.
    for (int i = 0; i < Providers.Count(); ++i) {
        Tx11ProviderItem& item = Providers.Items(i);
        if (item.Name().compare(ProviderName, Qt::CaseInsensitive) == 0)
            item.Refresh();
    }
}
