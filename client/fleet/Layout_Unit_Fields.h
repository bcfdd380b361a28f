#pragma once
// Reading one row of a temporary data set into the fleet objects: a null
// column gives the object's default. A column that is not there (the query
// failed and the data set stayed closed) throws, so the caller's operation
// stops there, as it always did.

#include "ClientDataSet.h"
#include "Currency.h"

#include <QString>

namespace Layout_Unit_Fields {

inline int IntOr(const ClientDataSet& ds, const char* name, int def)
{
    const Field* f = ds.fieldByName(QLatin1String(name));
    return f->isNull() ? def : f->asInteger();
}
inline Currency MoneyOr0(const ClientDataSet& ds, const char* name)
{
    const Field* f = ds.fieldByName(QLatin1String(name));
    return f->isNull() ? Currency() : f->asCurrency();
}
inline bool BoolOrFalse(const ClientDataSet& ds, const char* name)
{
    const Field* f = ds.fieldByName(QLatin1String(name));
    return f->isNull() ? false : f->asBoolean();
}
inline QString TextOrEmpty(const ClientDataSet& ds, const char* name)
{
    const Field* f = ds.fieldByName(QLatin1String(name));
    return f->isNull() ? QString() : f->asString();
}

// The field of a joined row that came from the given table's column, whatever
// name the data set gave it (the user's Gx after the vehicle's Gx is "Gx_1");
// null when none did.
inline const Field* FieldFrom(const ClientDataSet& ds, const QString& origin)
{
    for (const Field* f : ds.fields())
        if (f->origin().compare(origin, Qt::CaseInsensitive) == 0)
            return f;
    return nullptr;
}

} // namespace Layout_Unit_Fields
