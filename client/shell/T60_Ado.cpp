/*
 * Builds a query text from separate select, where and order parts and stores it as lines without
 * their breaks. Each clause is added by reading the text back and splitting it again, so "\r\n"
 * and "\r" come out as "\n".
 */
#include "T60_Ado.h"

#include "T60.h"

#include <QRegularExpression>

QString Tx60AdoQuery::About() const
{
    return T60::VersionText();
}

QString Tx60AdoQuery::SQL() const
{
    QString text;
    for (const QString& line : m_lines)
        text += line + u'\n';
    return text;
}

void Tx60AdoQuery::setSQL(const QString& text)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    m_lines = text.split(breaks);
    // A final line break ends the last line; it opens no empty one.
    if (!m_lines.isEmpty() && m_lines.last().isEmpty())
        m_lines.removeLast();
}

void Tx60AdoQuery::BuildSQL()
{
    if (_SQLSelect.trimmed().isEmpty())
        return;
    setSQL(_SQLSelect);
    // The text read back ends in a line break, so the clause starts a line of its own, after one
    // space.
    if (!_SQLWhere.trimmed().isEmpty())
        setSQL(SQL() + QStringLiteral(" Where ") + _SQLWhere);
    if (!_SQLOrder.trimmed().isEmpty())
        setSQL(SQL() + QStringLiteral(" Order By ") + _SQLOrder);
}
