/*
 * Builds a Select statement from the configured names, runs it through the source function and
 * passes the rows to the combo only after the source has answered without an error.
 */
#include "T11_AdoDB_DropList.h"

#include "T11.h"
#include "T11_Guard.h"

Tx11AdoDropList::Tx11AdoDropList(QWidget* parent)
    : Tx11CustomLookupCombo(parent)
{
    set_LimitToList(true);
}

QString Tx11AdoDropList::ListSQL() const
{
    if (m_key.isEmpty() || m_fieldA.isEmpty() || m_fieldE.isEmpty() || m_table.isEmpty())
        return QString();
    QString sql = QStringLiteral("Select ") + m_key + QStringLiteral(", ") + m_fieldA + QStringLiteral(", ") + m_fieldE
                  + QStringLiteral(" From ") + m_table;
    if (!m_criteria.isEmpty())
        sql += QStringLiteral(" Where ") + m_criteria;
    // An order of blanks counts as none: with the key Item_id the statement then ends in "Order By
    // Item_id".
    sql += QStringLiteral(" Order By ") + (m_orderBy.trimmed().isEmpty() ? m_key : m_orderBy);
    return sql;
}

void Tx11AdoDropList::FillDataList()
{
    const QString sql = ListSQL();
    if (!m_source || sql.isEmpty())
        return;
    QList<TxDropListItem> items;
    QString error;
    try {
        items = m_source(sql);
    } catch (const EAbort&) {
        return;
    } catch (const Exception& e) {
        error = e.message();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (!error.isEmpty()) {
        QWidget* w = window();
        const QString owner = w && w != this ? w->objectName() : QString();
        guarded([&] { ShowError(owner + QLatin1Char('.') + objectName() + QStringLiteral(": ") + error); });
        return;
    }
    FillFromItems(items);
}
