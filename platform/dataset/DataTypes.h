#pragma once
// The column types of data packets and client data sets, and the one set of rules that
// turns values between them. Every value of a data set is held as a QVariant of a fixed
// C++ type per column type (see DataType); a null is an invalid QVariant.

#include "Currency.h"

#include <QList>
#include <QString>
#include <QVariant>

// Column types as they are named on the wire. Value held in a QVariant:
//   SmallInt, Integer → int;  LargeInt → qlonglong;  Boolean → bool;  Currency → Currency;
//   Float → double;  String, Memo → QString;  Blob → QByteArray.
enum class DataType : quint8 { SmallInt, Integer, LargeInt, Boolean, Currency, Float, String, Memo, Blob };

// The state of a client data set: closed, browsing, editing the current record, or holding
// a new record not yet posted.
enum class DataSetState : quint8 { Inactive, Browse, Edit, Insert };

namespace dataset {

// "smallint", "integer", … as in data packets.
QString dataTypeName(DataType type);
// The type of a wire name (exact, lower case); false when the name is unknown.
bool dataTypeFromName(const QString& name, DataType* type);

bool isIntegerType(DataType type);   // SmallInt, Integer, LargeInt
bool isNumericType(DataType type);   // the integers, Currency, Float
bool isTextType(DataType type);      // String, Memo

// A number as a clerk types it on either keyboard, in the form the conversions read: Arabic-Indic digits
// (and the Persian forms) become ASCII digits, the Arabic decimal separator a point, and thousands
// separators (',' and the Arabic one) go; spaces around it are trimmed. Anything else stays as it is, so
// that a text that is no number still fails its conversion.
QString normalizeNumberText(const QString& text);
// Whether a character typed into a number counts as a digit, in either script.
bool isNumberDigit(QChar c);

} // namespace dataset

// One column of a data packet, or one field definition of a local data set.
struct FieldDef {
    QString name;
    DataType type = DataType::String;
    int size = 0;             // String: the largest number of characters (0: no limit)
    bool required = false;    // a row may not be posted with this column null
    bool key = false;         // part of the key of the packet's table
    bool readOnly = false;    // the client refuses writes to it
    QString origin;           // "Table.Column" of the base column; empty for expressions

    // The table part of origin ("" when there is none).
    QString originTable() const;
    bool operator==(const FieldDef&) const = default;
};

namespace dataset {

// Makes the names of a column list unique the way data sets name their fields: the second
// and later columns of one name get "_1", "_2", … appended (skipping names already taken),
// compared without regard to case. The server maps delta names back to columns with it.
QStringList uniqueFieldNames(const QStringList& names);

// Converts any value into the QVariant form of `type` (see above). A null stays null.
// Throws EConvertError naming `fieldName` when the value cannot be converted or is out of
// the type's range.
QVariant convertValue(const QVariant& value, DataType type, const QString& fieldName);

// Orders two values of one column type (both already in its form; null sorts first).
// Strings compare without regard to case when caseInsensitive is set.
int compareValues(const QVariant& a, const QVariant& b, DataType type, bool caseInsensitive = false);

// Exact equality of two values of one column type (null equals only null).
bool sameValue(const QVariant& a, const QVariant& b, DataType type);

// The plain text of a value: C-locale numbers, Currency in its shortest form,
// "True"/"False", blobs as their bytes read as UTF-8. Null gives "".
QString valueToText(const QVariant& value, DataType type);

} // namespace dataset
