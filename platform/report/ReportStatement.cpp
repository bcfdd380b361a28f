/*
 * Splits one statement line into tokens and edits the line's text by their places.
 * tokenizeStatement records where each token begins and ends; StatementLine keeps the raw line
 * beside those tokens, finds a token by index, key or bare name, and swaps just that stretch of
 * text. Each edit ends in replace(), which reads the line again, so places and indices taken
 * before an edit must not be used after it. The free functions write values and numbers in the
 * form the tokenizer reads back.
 */
#include "ReportStatement.h"

#include <QStringList>

#include <cmath>

namespace report {

bool tokenizeStatement(const QString& line, QList<StatementToken>& tokens, QString* error)
{
    tokens.clear();
    int i = 0;
    const int n = int(line.size());
    while (i < n) {
        while (i < n && line[i].isSpace()) {
            ++i;
        }
        if (i >= n) {
            break;
        }
        StatementToken t;
        t.begin = i;
        QString value;
        bool sawQuote = false;
        int eq = -1;
        while (i < n && !line[i].isSpace()) {
            if (line[i] == u'"') {
                sawQuote = true;
                t.quoted = true;
                ++i;
                bool closed = false;
                while (i < n) {
                    const QChar c = line[i];
                    // Inside quotes a backslash takes the next character as it is, except that
                    // `\n` becomes a line break. Stepping over both characters keeps an escaped
                    // quote from ending the text.
                    if (c == u'\\' && i + 1 < n) {
                        const QChar e = line[i + 1];
                        value += e == u'n' ? QChar(u'\n') : e;
                        i += 2;
                        continue;
                    }
                    if (c == u'"') {
                        closed = true;
                        ++i;
                        break;
                    }
                    value += c;
                    ++i;
                }
                if (!closed) {
                    if (error) {
                        *error = QStringLiteral("a quoted text is not closed");
                    }
                    return false;
                }
                continue;
            }
            // The first equals sign before any quote splits key from value; eq counts in the
            // unquoted value, not in the line. For `label="a=b"` eq is 5, giving key label and
            // value a=b, while `"a=b"` stays one text without a key.
            if (line[i] == u'=' && eq < 0 && !sawQuote) {
                eq = int(value.size());
            }
            value += line[i];
            ++i;
        }
        t.end = i;
        // A token that begins with an equals sign has eq 0 and keeps its whole text as the value,
        // without a key.
        if (eq > 0) {
            t.key = value.left(eq).toLower();
            t.value = value.mid(eq + 1);
        } else {
            t.value = value;
        }
        tokens.append(t);
    }
    return true;
}

QString statementValue(const QString& value, bool quoted)
{
    // An empty value is written as `""`, so that it still leaves a token when it stands alone.
    bool plain = !quoted && !value.isEmpty();
    for (const QChar c : value) {
        if (!plain) {
            break;
        }
        plain = !c.isSpace() && c != u'"' && c != u'\\' && c != u'=';
    }
    if (plain) {
        return value;
    }
    QString out;
    out.reserve(value.size() + 2);
    out += u'"';
    for (const QChar c : value) {
        if (c == u'"' || c == u'\\') {
            out += u'\\';
            out += c;
        } else if (c == u'\n') {
            out += QLatin1String("\\n");
        } else {
            out += c;
        }
    }
    out += u'"';
    return out;
}

QString statementNumber(double value)
{
    const double rounded = std::round(value * 100.0) / 100.0;
    // -0.001 rounds to negative zero, which would print as "-0"; the comparison treats both zeros
    // alike. The two fixed decimals make sure there is a point, so chopping zeros turns 100.00
    // into 100 and not 1.
    QString s = QString::number(rounded == 0 ? 0.0 : rounded, 'f', 2);
    while (s.endsWith(u'0')) {
        s.chop(1);
    }
    if (s.endsWith(u'.')) {
        s.chop(1);
    }
    return s;
}

QString statementNumbers(const QList<double>& values)
{
    QStringList parts;
    for (const double d : values) {
        parts << statementNumber(d);
    }
    return parts.join(u',');
}

bool isStatementComment(const QString& line)
{
    const QString t = line.trimmed();
    return t.isEmpty() || t.startsWith(u'#');
}

QString statementKeyword(const QString& line)
{
    return isStatementComment(line) ? QString() : StatementLine(line).keyword();
}

StatementLine::StatementLine(const QString& line) : m_line(line)
{
    // A carriage return is set aside so that text appended to the line lands before it; text()
    // puts it back.
    if (m_line.endsWith(u'\r')) {
        m_line.chop(1);
        m_lineEnd = QStringLiteral("\r");
    }
    retokenize();
}

QString StatementLine::text() const
{
    return m_line + m_lineEnd;
}

QString StatementLine::keyword() const
{
    return m_tokens.isEmpty() ? QString() : m_tokens.first().value.toLower();
}

void StatementLine::retokenize()
{
    m_valid = tokenizeStatement(m_line, m_tokens);
}

QString StatementLine::positional(int index) const
{
    if (index < 0 || index >= m_tokens.size() || !m_tokens[index].key.isEmpty()) {
        return QString();
    }
    return m_tokens[index].value;
}

void StatementLine::setPositional(int index, const QString& written)
{
    if (index < m_tokens.size()) {
        replace(m_tokens[index].begin, m_tokens[index].end, written);
        return;
    }
    // A missing positional goes after the last one there is.
    int at = m_tokens.isEmpty() ? int(m_line.size()) : m_tokens.first().end;
    for (int i = 1; i < m_tokens.size() && m_tokens[i].key.isEmpty(); ++i) {
        at = m_tokens[i].end;
    }
    replace(at, at, QLatin1Char(' ') + written);
}

int StatementLine::find(const QString& key) const
{
    // Index 0 is the keyword and is skipped. The tokenizer lower-cases keys and this compares
    // exactly, so callers pass the key in lower case.
    for (int i = 1; i < m_tokens.size(); ++i) {
        if (m_tokens[i].key == key) {
            return i;
        }
    }
    return -1;
}

int StatementLine::findBare(const QString& name) const
{
    for (int i = 1; i < m_tokens.size(); ++i) {
        const StatementToken& t = m_tokens[i];
        if (t.key.isEmpty() && !t.quoted && t.value.compare(name, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

bool StatementLine::hasAttribute(const QString& key) const
{
    return find(key) >= 0;
}

QString StatementLine::attribute(const QString& key) const
{
    const int i = find(key);
    return i < 0 ? QString() : m_tokens[i].value;
}

void StatementLine::setAttribute(const QString& key, const QString& value, bool quoted)
{
    const QString written = key + QLatin1Char('=') + statementValue(value, quoted);
    const int i = find(key);
    if (i >= 0) {
        // An equal value leaves the token alone, so its quoting in the line does not change.
        if (m_tokens[i].value != value) {
            replace(m_tokens[i].begin, m_tokens[i].end, written);
        }
        return;
    }
    const int at = m_tokens.isEmpty() ? int(m_line.size()) : m_tokens.last().end;
    replace(at, at, QLatin1Char(' ') + written);
}

void StatementLine::removeAttribute(const QString& key)
{
    const int i = find(key);
    if (i >= 0) {
        removeToken(i);
    }
}

bool StatementLine::flag(const QString& name) const
{
    if (findBare(name) >= 0) {
        return true;
    }
    const int i = find(name.toLower());
    if (i < 0) {
        return false;
    }
    const QString v = m_tokens[i].value.toLower();
    return v.isEmpty() || v == QLatin1String("yes") || v == QLatin1String("true") || v == QLatin1String("1");
}

void StatementLine::setFlag(const QString& name, bool on)
{
    if (flag(name) == on) {
        return;
    }
    // Both forms are taken out first, so switching off leaves no token rather than `name=no`. The
    // bare form is looked up after the keyed one is gone, since a removal shifts the indices.
    const int keyed = find(name.toLower());
    if (keyed >= 0) {
        removeToken(keyed);
    }
    const int bare = findBare(name);
    if (bare >= 0) {
        removeToken(bare);
    }
    if (on) {
        const int at = m_tokens.isEmpty() ? int(m_line.size()) : m_tokens.last().end;
        replace(at, at, QLatin1Char(' ') + name);
    }
}

void StatementLine::replace(int begin, int end, const QString& with)
{
    m_line.replace(begin, end - begin, with);
    retokenize();
}

void StatementLine::removeToken(int index)
{
    // The token goes with the blanks before it.
    int begin = m_tokens[index].begin;
    // `text 1,2 bold size=9` without bold becomes `text 1,2 size=9`, with one blank between the
    // neighbours.
    while (begin > 0 && m_line[begin - 1].isSpace()) {
        --begin;
    }
    replace(begin, m_tokens[index].end, QString());
}

} // namespace report
