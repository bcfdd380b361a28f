/*
 * Writes texts as quoted values in a parenthesised property block and reads such blocks back.
 * Reader walks one text with a single cursor, and the caller asks for each piece in the order it
 * expects: the name, the opening parenthesis, the values, the closing one. Reads skip leading
 * blanks and line ends first, so layout between pieces does not matter. A mismatch goes to fail,
 * which throws with the line where the cursor stands.
 */
#include "FormText.h"

#include "Errors.h"

#include <limits>

namespace FormText {

QString quoted(const QString& text)
{
    QString out;
    bool inQuotes = false;
    for (const QChar c : text) {
        if (c.unicode() < 32) {
            // An open quote must be closed before a code: a, CR, LF, b becomes 'a'#13#10'b'.
            if (inQuotes)
                out += u'\'';
            inQuotes = false;
            out += u'#' + QString::number(c.unicode());
            continue;
        }
        if (!inQuotes)
            out += u'\'';
        inQuotes = true;
        out += c;
        if (c == u'\'')
            out += u'\'';
    }
    // Closes the last quoted piece and gives empty text a pair of quotes; text ending in a code
    // needs nothing more.
    if (inQuotes || out.isEmpty())
        out += inQuotes ? QStringLiteral("'") : QStringLiteral("''");
    return out;
}

// Values go in as given, so strings must already have passed through quoted. An empty list gives
// "Name = ()".
QString property(const QString& name, const QStringList& values)
{
    QString out = name + QStringLiteral(" = (");
    for (const QString& v : values)
        out += QStringLiteral("\n  ") + v;
    return out + u')';
}

void Reader::skipBlanks()
{
    while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
        ++m_pos;
}

int Reader::line() const
{
    return int(QStringView(m_text).left(m_pos).count(u'\n')) + 1;
}

void Reader::fail(const QString& what) const
{
    throw EConvertError(QStringLiteral("Stored text, line %1: %2").arg(line()).arg(what));
}

bool Reader::atEnd()
{
    skipBlanks();
    return m_pos >= m_text.size();
}

QString Reader::readPropertyName()
{
    skipBlanks();
    qsizetype end = m_pos;
    // The dot is part of a name, so BiStrings.Items is read whole. A digit also counts, so calling
    // this in front of a value such as 1 takes it for a name and then fails on the missing "=".
    while (end < m_text.size() && (m_text.at(end).isLetterOrNumber() || m_text.at(end) == u'_' || m_text.at(end) == u'.'))
        ++end;
    if (end == m_pos)
        return QString();
    const QString name = m_text.mid(m_pos, end - m_pos);
    m_pos = end;
    expect(u'=');
    return name;
}

void Reader::expect(QChar c)
{
    if (!tryRead(c))
        fail(QStringLiteral("\"%1\" expected").arg(c));
}

bool Reader::tryRead(QChar c)
{
    skipBlanks();
    if (m_pos < m_text.size() && m_text.at(m_pos) == c) {
        ++m_pos;
        return true;
    }
    return false;
}

int Reader::readInteger()
{
    skipBlanks();
    qsizetype end = m_pos;
    if (end < m_text.size() && m_text.at(end) == u'-')
        ++end;
    while (end < m_text.size() && m_text.at(end).unicode() >= u'0' && m_text.at(end).unicode() <= u'9')
        ++end;
    // The conversion refuses a lone "-", no digits at all, and a number outside int. The cursor
    // has not moved yet, so the error names the line of the value.
    bool ok = false;
    const int value = QStringView(m_text).mid(m_pos, end - m_pos).toInt(&ok);
    if (!ok)
        fail(QStringLiteral("an integer expected"));
    m_pos = end;
    return value;
}

QString Reader::readString()
{
    skipBlanks();
    QString out;
    bool any = false;
    for (;;) {
        if (m_pos < m_text.size() && m_text.at(m_pos) == u'\'') {
            ++m_pos;
            for (;;) {
                if (m_pos >= m_text.size() || m_text.at(m_pos) == u'\n')
                    fail(QStringLiteral("a string is not closed"));
                const QChar c = m_text.at(m_pos++);
                if (c != u'\'') {
                    // Inside quotes, a doubled quote yields one and a single quote ends the piece:
                    // 'it''s' reads as it's.
                    out += c;
                } else if (m_pos < m_text.size() && m_text.at(m_pos) == u'\'') {
                    out += c;
                    ++m_pos;
                } else {
                    break;
                }
            }
            any = true;
        } else if (m_pos < m_text.size() && m_text.at(m_pos) == u'#') {
            ++m_pos;
            qsizetype end = m_pos;
            while (end < m_text.size() && m_text.at(end).unicode() >= u'0' && m_text.at(end).unicode() <= u'9')
                ++end;
            bool ok = false;
            const uint code = QStringView(m_text).mid(m_pos, end - m_pos).toUInt(&ok);
            // Surrogate halves and codes above 0x10FFFF are not characters; fromUcs4 makes a
            // surrogate pair from a valid code above 0xFFFF.
            if (!ok || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                fail(QStringLiteral("a character code after \"#\" expected"));
            const char32_t ch = code;
            out += QString::fromUcs4(&ch, 1);
            m_pos = end;
            any = true;
        } else if (any) {
            // "+" at the end of a line continues the string on the next one.
            const qsizetype save = m_pos;
            if (tryRead(u'+')) {
                skipBlanks();
                // The "+" counts only when another piece follows; otherwise the cursor returns to
                // just after the string, leaving the "+" and blanks for the next read.
                if (m_pos < m_text.size() && (m_text.at(m_pos) == u'\'' || m_text.at(m_pos) == u'#'))
                    continue;
            }
            m_pos = save;
            return out;
        } else {
            fail(QStringLiteral("a string expected"));
        }
    }
}

} // namespace FormText
