#pragma once
// Unit T60_Ado: Tx60AdoQuery, a query whose statement is kept in three parts
// (select, where, order) and assembled by BuildSQL. The parts may hold line
// breaks and are used as they are; the assembled text is kept as the lines of
// a string list (each line ended by a line break), as the query's SQL always
// was:
//
//   Tx60AdoQuery q;
//   q._SQLSelect = "SELECT * FROM Bills_a"; q._SQLWhere = "Posted=0"; q._SQLOrder = "Bill_id";
//   q.BuildSQL();   // q.SQL() == "SELECT * FROM Bills_a\n Where Posted=0\n Order By Bill_id\n"
//
// Whoever fills _SQLWhere with values quotes them (QuotedStr).

#include <QString>
#include <QStringList>

class Tx60AdoQuery {
public:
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

private:
    QStringList m_lines;
};
