#pragma once
// The schema of the main database, once, in C++: every table with its columns
// (logical type, size, nullability, default), keys, indexes and the rows a new
// database receives. The DDL, the structure check and the field types of the
// data packets are all derived from it.
//
// DDL rules (SQLite):
//  - tables are STRICT; Integer, SmallInt, TinyInt and Bit are INT with a CHECK
//    of their range (Bit: 0 or 1), Money and Float are REAL, VarChar(n) and
//    Text are TEXT (VarChar with a CHECK of its length);
//  - every text column uses the collation ARABIC_CI_AI;
//  - primary-key columns are NOT NULL; no column is declared INTEGER PRIMARY
//    KEY, so no key is ever assigned by the database;
//  - the unique indexes over (ID_type, ID_number) treat two NULLs as equal, as
//    stored databases expect: only one owner, driver and customer
//    can be stored without an identity document.
// Money columns are read rounded to four decimals (moneyDecimals()).

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class SqliteConnection;
struct SqlGuardPolicy;

enum class FieldType { Integer, SmallInt, TinyInt, Bit, Money, VarChar, Text, Float };

// "Integer", "SmallInt", … "VarChar", as the schema names the types.
QString fieldTypeName(FieldType type);
// The type of a field in a data packet: "integer", "smallint", "boolean",
// "currency", "float", "string" (with the column's size) or "memo".
QString dataPacketType(FieldType type);

struct ColumnDef {
    QString name;
    FieldType type = FieldType::Integer;
    int size = 0;          // characters of a VarChar; 0 otherwise
    bool notNull = false;  // primary-key columns are always not null
    QVariant defaultValue; // invalid: no default
    // Added after the first databases were made: a database without it is
    // not damaged, the start's upgrade adds it (empty, or its default).
    bool addedLater = false;
};

struct TableDef {
    QString name;
    QList<ColumnDef> columns;
    QStringList primaryKey;
    // Tables of the schema proper; the others (LMonth, Options) are the
    // workstation's own, added to every new database.
    bool coreSchema = true;

    const ColumnDef* column(const QString& name) const; // case-insensitive
    bool isKey(const QString& column) const;
};

struct IndexDef {
    QString name;
    QString table;
    QStringList columns;
    bool unique = false;
    bool nullsEqual = false; // a unique index on which two NULLs count as equal
    QString where;           // a partial index: the rows it holds (empty: every row)
};

struct SeedRows {
    QString table;
    QStringList columns;
    QList<QVariantList> rows;
};

// A statement of the creation script with its bound values.
struct SqlStep {
    QString sql;
    QVariantList values;
};

// What the structure check found in a database.
struct StructureReport {
    QStringList missingTables;
    QStringList missingColumns;  // "Table.Column"
    QStringList typeMismatches;  // "Table.Column: TEXT, expected INT"
    QStringList columnsToAdd;    // "Table.Column": added later, not there yet (the upgrade adds them)
    bool ok() const { return missingTables.isEmpty() && missingColumns.isEmpty(); }
    QString text() const;
};

class SchemaCatalogue {
public:
    static const SchemaCatalogue& instance();

    // In the order of the creation script.
    const QList<TableDef>& tables() const { return m_tables; }
    const TableDef* table(const QString& name) const; // case-insensitive, brackets allowed
    const ColumnDef* column(const QString& table, const QString& column) const;
    // The logical type of a column, for the data packets.
    std::optional<FieldType> fieldType(const QString& table, const QString& column) const;
    // 4 for a Money column, -1 otherwise (SqliteConnection::setRealColumnDecimals).
    int moneyDecimals(const QString& table, const QString& column) const;

    // The secondary indexes: the three of secUsers first, then the others.
    const QList<IndexDef>& indexes() const { return m_indexes; }
    const QList<SeedRows>& seedRows() const { return m_seeds; }
    int seedRowCount(const QString& table) const;

    // The DDL of one table or index.
    QString createTableSql(const TableDef& table) const;
    QString createIndexSql(const IndexDef& index) const;
    // The whole creation script in order: tables (secUsers' indexes right after
    // secUsers), the other indexes, then the rows, each insert naming its
    // columns and binding its values.
    QList<SqlStep> creationScript() const;

    // What SQL from a client may not touch: the password column reads as NULL
    // and cannot be updated (SqlGuard).
    SqlGuardPolicy clientSqlPolicy() const;

    // Makes the database's indexes those of the catalogue: an index missing or defined otherwise is
    // made again (in one transaction). Returns the names of the indexes made.
    QStringList alignIndexes(SqliteConnection& connection) const;
    // Adds the columns added after the first databases that the database
    // lacks (in one transaction; the rows keep every value). Returns them as
    // "Table.Column".
    QStringList addMissingColumns(SqliteConnection& connection) const;
    // Compares a database with the catalogue: every table and column must be
    // there (names without regard to case); a column of another storage type is
    // reported but does not fail the check, nor does a column added later
    // (columnsToAdd).
    StructureReport checkStructure(SqliteConnection& connection) const;

private:
    SchemaCatalogue();
    QList<TableDef> m_tables;
    QList<IndexDef> m_indexes;
    QList<SeedRows> m_seeds;
};
