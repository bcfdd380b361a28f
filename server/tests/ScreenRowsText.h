#pragma once
// The screen rows of a user holding some rights, as UpdateAccountInfo takes
// them: for the wire tests of rights and the benches that make clerks (no
// test framework here, so a bench can include it).
#include "Table_Rights.h"

#include <QString>
#include <QStringList>

namespace ClerksServerTestSupport {

// The screen rows of a user holding these rights ("Screen:Open,Add …"), every
// other screen with none (UpdateAccountInfo's rights argument).
inline QString ScreenRowsOf(const QString& rights)
{
    QStringList rows;
    for (const QString& key : TableRights::Screens()) {
        QStringList held;
        for (const QString& word : rights.split(u' ', Qt::SkipEmptyParts))
            if (word.section(u':', 0, 0) == key)
                held = word.section(u':', 1).split(u',');
        rows << key;
        for (const char* right : {"Open", "Add", "Edit", "Delete"})
            rows << (held.contains(QLatin1String(right)) ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    }
    return rows.join(u'|');
}

} // namespace ClerksServerTestSupport
