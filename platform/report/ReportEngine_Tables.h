#pragma once
// What the layout of a report takes from its template before it lays out a page: a table's bands (a
// table of the template is written out as header, data and footer bands of cells), every band in print
// order, and the template's texts parsed with the template's file and line in their errors.
// Internal to the report engine.
#include "Report.h"

#include <QList>
#include <QString>

namespace report::detail_engine {

inline constexpr double Epsilon = 1e-6;

QString sourceName(const Template& tpl);
[[noreturn]] void failAt(const Template& tpl, int line, const QString& what);
TextTemplate parseText(const QString& text, const Template& tpl, int line);
// The bands of a table in the report's language; the first column stands at the start edge.
QList<Band> expandTable(const Table& table, const Template& tpl, int tableIndex);
// The template's bands with its tables' bands in their places.
QList<Band> allBands(const Template& tpl);
// Whether any band prints or groups on the variable.
bool bandsMention(const QList<Band>& bands, const QString& variable);

} // namespace report::detail_engine
