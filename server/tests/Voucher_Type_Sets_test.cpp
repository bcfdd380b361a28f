// The queries that pick vouchers by their kind take the set from the table of
// voucher types. Each set must pick, out of vouchers of every type the table
// knows and one above it, the same rows as the criterion written out by hand
// that the query held before. (No window writes a negative type, which the
// hand-written "below 5" also took.)
#include "SqliteConnection.h"
#include "Voucher_Types.h"

#include <gtest/gtest.h>

namespace Voucher_Type_Sets_test {

struct TSetCase {
    const char* what;
    QString criterion;      // as the query builds it now
    const char* handWritten;  // as it was written out
    QList<int> picked;      // of the types 0 to 11
};

TEST(VoucherTypeSets, PickTheRowsTheHandWrittenCriteriaPicked)
{
    SqliteConnection db;
    db.openInMemory();
    db.executeScript(QStringLiteral("CREATE TABLE Vouchers (Voucher_type INT, Voucher_id INT, Deleted INT DEFAULT 0);"));
    for (int type = 0; type <= 11; ++type)
        db.execute(QStringLiteral("INSERT INTO Vouchers (Voucher_type, Voucher_id) VALUES (?, 1)"), {type});
    using namespace VoucherTypes;
    const TSetCase cases[] = {
        {"the cash book's day and its print: the cash box's own kinds",
         SqlSet(BoxTypes(TBox::Cash), QStringLiteral("Vouchers.Voucher_type")),
         "Vouchers.Voucher_type<>2 and Vouchers.Voucher_type<5", {0, 1, 3, 4}},
        {"what pays a bill: the ordinary vouchers", QStringLiteral("(Deleted=0) And (") + SqlSet(LedgerTypes()) + QStringLiteral(")"), "(Deleted=0) And (Voucher_Type<5)",
         {0, 1, 2, 3, 4}},
        {"a collecting slip's next number", SqlSet({Collect}), "Voucher_type=0", {0}},
        {"the insurance box", SqlSet(BoxTypes(TBox::Insurance)), "Voucher_type between 5 and 8", {5, 6, 7, 8}},
        {"no kind at all", SqlSet({}), "0", {}},
    };
    for (const TSetCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto picked = [&](const QString& where) {
            QList<int> out;
            for (const QVariantList& row :
                 db.query(QStringLiteral("SELECT Voucher_type FROM Vouchers WHERE ") + where +
                          QStringLiteral(" ORDER BY Voucher_type")).rows)
                out << row.value(0).toInt();
            return out;
        };
        EXPECT_EQ(picked(c.criterion), c.picked) << c.criterion.toStdString();
        EXPECT_EQ(picked(c.criterion), picked(QString::fromUtf8(c.handWritten))) << c.criterion.toStdString();
    }
}

// A single kind keeps the plain form the numbering criteria are written in.
TEST(VoucherTypeSets, SpellOneKindAsAnEqualityAndSeveralAsAList)
{
    using namespace VoucherTypes;
    EXPECT_EQ(SqlSet({Collect}), QStringLiteral("Voucher_type=0"));
    EXPECT_EQ(SqlSet(BoxTypes(TBox::Cash), QStringLiteral("Vouchers.Voucher_type")),
              QStringLiteral("Vouchers.Voucher_type IN (0, 1, 3, 4)"));
    EXPECT_EQ(SqlSet(LedgerTypes()), QStringLiteral("Voucher_type IN (0, 1, 2, 3, 4)"));
}

} // namespace Voucher_Type_Sets_test
