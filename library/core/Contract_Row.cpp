/*
 * Lists a contract's column names, writes the SQL for the sums that hang on it and works out the
 * rent's part of its total.
 */
#include "Contract_Row.h"

namespace ContractRow {

QStringList Names(bool FiguresOnly)
{
    QStringList names;
    for (const TColumn& c : Columns)
        if (!FiguresOnly || c.Figures)
            names << QLatin1String(c.Name);
    return names;
}

QString TSum::Expression(const QString& Alias) const
{
    return QLatin1String(Sum).arg(Alias.isEmpty() ? QString() : Alias + u'.');
}

QString TSum::Subquery(const QString& Alias, const QString& Contract) const
{
    // Alias must not be empty here, and Contract goes in as SQL text: LegsSum with "b" and
    // "a.Contract_id" ends in "WHERE b.Contract_id = a.Contract_id".
    return QStringLiteral("(SELECT %1 FROM %2 AS %3 WHERE %4%3.Contract_id = %5)")
        .arg(Expression(Alias), QLatin1String(Table), Alias,
             NotDeleted ? QStringLiteral("%1.Deleted = 0 AND ").arg(Alias) : QString(), Contract);
}

Currency RentTotal(const Postings::TContractDoc& Doc, const Postings::TContractAmounts& Amounts)
{
    return Doc.Special_Cost + Amounts.RentCost - Amounts.DiscountAmount - Doc.Special_disc;
}

} // namespace ContractRow
