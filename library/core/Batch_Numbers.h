#pragma once
// Document numbers a save takes inside its atomic batch: a step
//
//   {"call": "TMethodAdmin.Get_Next_ID", "args": [table, field, criteria], "as": "Voucher_id"}
//
// takes the next number while the batch holds the writer, and every later
// step of the batch may name it by its marker (Marker("Voucher_id")):
//
//   - an argument (or a value inside one, such as a field of a delta's new
//     row) that is the marker alone becomes the number;
//   - a marker inside a text becomes the number's digits, also inside a text
//     in the letter-pair or URL + letter-pair wire form (the marker passes
//     URL encoding unchanged), so a statement for Exec may carry it.
//
// Two workstations saving at once therefore never take the same number: the
// batches run one after the other on the server and each takes its own.

#include <QHash>
#include <QJsonValue>
#include <QString>

namespace BatchNumbers {

// A name is letters, digits and "_" (1 to 40 of them).
bool IsValidName(const QString& Name);
// "$_Number_<Name>_$".
QString Marker(const QString& Name);
// Value with every marker of Numbers replaced as above.
QJsonValue Substitute(const QJsonValue& Value, const QHash<QString, qint64>& Numbers);

} // namespace BatchNumbers
