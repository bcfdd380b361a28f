/*
 * Maps names to window procedures in one table for the whole program.
 */
#include "Fleet_Entries.h"

#include "Common_Types_Registries.h"

#include <QHash>

namespace Fleet_Entries {
QHash<QString, TFleetEntry>& Registry()
{
    // Built on first use, so units that register during static initialisation find it ready
    // whatever their order.
    static QHash<QString, TFleetEntry> registry;
    return registry;
}
} // namespace Fleet_Entries

void RegisterFleetEntry(const QString& Name, TFleetEntry Entry)
{
    Fleet_Entries::Registry().insert(Name.toLower(), std::move(Entry));
}

bool FleetEntryRegistered(const QString& Name)
{
    return Fleet_Entries::Registry().contains(Name.toLower());
}

void RunFleetEntry(const QString& Name, const TFleetEntryArgs& Args)
{
    const auto it = Fleet_Entries::Registry().constFind(Name.toLower());
    // An empty function can be registered too; calling it would throw, so it gets the message.
    if (it == Fleet_Entries::Registry().constEnd() || !*it) {
        ShowWindowNotAvailable();
        return;
    }
    (*it)(Args);
}

void ClearFleetEntries()
{
    Fleet_Entries::Registry().clear();
}
