#pragma once
// Reading one row of a temporary data set into the fleet objects: a null
// column gives the object's default. A data set that never opened (its query
// failed, and OpenQuery said why, in the clerk's words: the server away, the
// SQL refused) stops the caller's operation silently (EAbort): reading its
// missing columns would only add a technical "Field ... not found".

#include "ClientDataSet.h"
#include "Currency.h"
#include "Errors.h"

#include <QString>

namespace Layout_Unit_Fields {

inline const Field* Read(const ClientDataSet& ds, const char* name)
{
    if (!ds.active())
        throw EAbort();
    return ds.fieldByName(QLatin1String(name));
}

inline int IntOr(const ClientDataSet& ds, const char* name, int def)
{
    const Field* f = Read(ds, name);
    return f->isNull() ? def : f->asInteger();
}
inline Currency MoneyOr0(const ClientDataSet& ds, const char* name)
{
    const Field* f = Read(ds, name);
    return f->isNull() ? Currency() : f->asCurrency();
}
inline bool BoolOrFalse(const ClientDataSet& ds, const char* name)
{
    const Field* f = Read(ds, name);
    return f->isNull() ? false : f->asBoolean();
}
inline QString TextOrEmpty(const ClientDataSet& ds, const char* name)
{
    const Field* f = Read(ds, name);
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
