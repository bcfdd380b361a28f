/*
 * Assembles a statement as a list of lines, runs it and walks the rows it returned. Text goes in
 * through setSQL and comes back through SQL, which BuildSQL uses to append clauses and Open to run
 * the query. Next and FieldValue work on m_current, while CalcFieldSum reads the same rows without
 * it.
 */
#include "T60_Ado.h"

#include "Errors.h"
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
    // The two-character break stands first so that a Windows line end counts as one break, not
    // two.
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
    if (!_SQLWhere.trimmed().isEmpty())
        setSQL(SQL() + QStringLiteral(" Where ") + _SQLWhere);
    if (!_SQLOrder.trimmed().isEmpty())
        setSQL(SQL() + QStringLiteral(" Order By ") + _SQLOrder);
}

void Tx60AdoQuery::Open()
{
    // Closing first means that a failure below leaves no rows of an earlier run.
    Close();
    if (!Connection)
        throw EDatabaseError(QStringLiteral("Tx60AdoQuery: no connection"));
    m_rows = Connection->query(SQL(), Parameters);
    m_current = 0;
    m_active = true;
}

void Tx60AdoQuery::Close()
{
    m_rows = SqlResult();
    m_current = 0;
    m_active = false;
}

void Tx60AdoQuery::Next()
{
    if (!Eof())
        ++m_current;
}

QVariant Tx60AdoQuery::FieldValue(const QString& FieldName) const
{
    const int column = m_rows.indexOf(FieldName);
    if (!m_active || column < 0)
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(FieldName));
    // Past the last row a known column gives an invalid QVariant; an unknown one has already
    // thrown.
    return Eof() ? QVariant() : m_rows.rows.at(m_current).value(column);
}

double Tx60AdoQuery::CalcFieldSum(const QString& FieldName) const
{
    const int column = m_active ? m_rows.indexOf(FieldName) : -1;
    if (column < 0)
        return 0;
    // A walk of its own over the rows: the query's current row does not move.
    double sum = 0;
    // A NULL or non-numeric value converts to 0 and so adds nothing.
    for (const QVariantList& row : m_rows.rows)
        sum += row.value(column).toDouble();
    return sum;
}
