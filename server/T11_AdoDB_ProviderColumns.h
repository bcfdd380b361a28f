#pragma once
// Unit T11_AdoDB, the providers' view of tables and columns: what a result
// column of a provider's SQL is (its field in the data packet) and what the
// resolver needs of the target table. Tables of the main database are
// described by the schema catalogue; tables of the neighbours' databases by
// the file itself (their declared column types).

#include "DataTypes.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class SqliteConnection;
class SqliteStatement;

namespace ProviderColumns {

struct ColumnInfo {
    QString name;            // as the table declares it
    DataType type = DataType::String;
    int size = 0;
    bool notNull = false;
    bool hasDefault = false;
    bool key = false;
};

struct TableInfo {
    QString name;            // as the database holds it
    QList<ColumnInfo> columns;
    QStringList key;

    const ColumnInfo* column(const QString& name) const;  // without regard to case
    // Makes column() a hash look-up (a provider's result looks up every column it names).
    void index();

private:
    QHash<QString, qsizetype> m_byName;  // lower-case name → position in columns
};

// The type of a declared column type of a table outside the catalogue
// ("INTEGER", "VARCHAR(50)", "MONEY", "BIT", …); nullopt when the declaration
// says nothing usable (no type, ANY).
std::optional<ColumnInfo> TypeFromDeclaration(const QString& declared);

// Describes tables on one connection: the catalogue's tables are described
// once for the life of the server (the catalogue does not change), the others
// once each per request.
class Describer {
public:
    Describer(SqliteConnection& db, bool catalogue) : m_db(db), m_catalogue(catalogue) {}

    // The table of that name, or nullptr when the database has none.
    const TableInfo* table(const QString& name);

private:
    SqliteConnection& m_db;
    bool m_catalogue;
    QHash<QString, std::optional<TableInfo>> m_tables;  // by lower-case name
};

// One column of a provider's result.
struct ResultColumn {
    FieldDef def;            // the column's name as the statement gives it
    QString fieldName;       // the name the data set gives it (unique, see uniqueFieldNames)
    bool typed = false;      // false: an expression, typed later from its values
    bool resolvable = false; // a column of the target table
    QString column;          // the target table's column (resolvable only)
};

// The columns of a statement against the target table (may be null: nothing
// is then resolvable). `meta` is the statement prepared without the guard, so
// that a protected column keeps its origin (under the guard it reads as an
// expression giving NULL); it is prepared only, never run.
QList<ResultColumn> Describe(SqliteStatement& meta, Describer& describer, const TableInfo* target);

} // namespace ProviderColumns
