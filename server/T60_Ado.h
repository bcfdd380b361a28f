#pragma once
// Unit T60_Ado: Tx60AdoQuery, a query on one of the server's connections whose
// statement is kept in three parts (select, where, order) and assembled by
// BuildSQL; opened, it holds its rows and a current row. The parts may hold line
// breaks and are used as they are; the assembled text is kept as the lines of
// a string list (each line ended by a line break), as the query's SQL always
// was:
//
//   Tx60AdoQuery q;
//   q._SQLSelect = "SELECT * FROM Bills_a"; q._SQLWhere = "Posted=0"; q._SQLOrder = "Bill_id";
//   q.BuildSQL();   // q.SQL() == "SELECT * FROM Bills_a\n Where Posted=0\n Order By Bill_id\n"
//
// Whoever fills _SQLWhere with values quotes them (QuotedStr).

#include "SqliteConnection.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

class Tx60AdoQuery {
public:
    explicit Tx60AdoQuery(SqliteConnection* Connection = nullptr) : Connection(Connection) {}

    SqliteConnection* Connection;
    QVariantList Parameters;  // bound to the statement's "?" in order

    // The library's version text; writing it does nothing.
    QString About() const;
    void setAbout(const QString&) {}

    QString _SQLSelect;  // from SELECT through the FROM clause
    QString _SQLWhere;   // the condition, without WHERE
    QString _SQLOrder;   // the ordering, without ORDER BY

    // The statement: its lines, each ended by a line break.
    QString SQL() const;
    void setSQL(const QString& text);
    const QStringList& Lines() const { return m_lines; }

    // Replaces SQL by the assembled statement; a blank select part leaves it
    // as it is, blank where and order parts add nothing.
    void BuildSQL();

    // Runs SQL() with Parameters on Connection and holds the rows, the first
    // one current. Throws (EDatabaseError) without a connection or when the
    // statement fails; the query is then closed.
    void Open();
    void Close();
    bool Active() const { return m_active; }
    int RecordCount() const { return m_active ? int(m_rows.rows.size()) : 0; }
    bool Eof() const { return !m_active || m_current >= m_rows.rows.size(); }
    void First() { m_current = 0; }
    void Next();
    // A column of the current row; EDatabaseError "Field 'X' not found" when
    // there is no such column.
    QVariant FieldValue(const QString& FieldName) const;
    const SqlResult& Rows() const { return m_rows; }

    // The column's values over every row as a floating-point sum, the current
    // row kept; 0 when the query has no such column (or is closed).
    double CalcFieldSum(const QString& FieldName) const;

private:
    QStringList m_lines;
    SqlResult m_rows;
    qsizetype m_current = 0;
    bool m_active = false;
};
