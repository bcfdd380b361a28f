/*
 * Turns a user's two rights texts into a per-screen list and answers checks against it. Login goes
 * through ScreenRightsOf into the shared CurrentUserRights, which HasPrivilege reads on each call.
 * Decoding must come before the first check, since a key missing from the list counts as allowed.
 */
#include "Common_Types_Rights.h"

#include "Common_Types_Registries.h"
#include "Table_Rights.h"

QList<TzSecUsersFormPreviliges> CurrentUserRights;

QList<TzSecUsersFormPreviliges> EveryScreenRights()
{
    QList<TzSecUsersFormPreviliges> rights;
    for (const TScreen_List& s : ScreenList()) {
        TzSecUsersFormPreviliges r;
        r.ScreenKey = s.Key;
        r.ScreenNameA = s.ScreenNameA;
        r.ScreenNameE = s.ScreenNameE;
        r.CanOperate = r.CanAdd = r.CanEdit = r.CanDel = true;
        rights.append(r);
    }
    return rights;
}

QList<TzSecUsersFormPreviliges> ScreenRightsOf(const QString& UserGrPerm, const QString& UserScrPerm,
                                               TzSecUserInfo& UserInfo)
{
    QList<TzSecUsersFormPreviliges> rights;
    // UserInfo goes to the decoder before the empty test, so the fallback replaces only the list,
    // not what was decoded into UserInfo.
    DecodeUserRights(UserGrPerm, UserScrPerm, UserInfo, rights);
    // A user without rights of its own holds every screen.
    if (rights.isEmpty())
        return EveryScreenRights();
    for (TzSecUsersFormPreviliges& r : rights)
        r.ScreenNameA = r.ScreenNameE = ScreenCaption(r.ScreenKey);
    return rights;
}

void DecodeUserRights(const QString& UserGrPerm, const QString& UserScrPerm, TzSecUserInfo& UserInfo)
{
    CurrentUserRights = ScreenRightsOf(UserGrPerm, UserScrPerm, UserInfo);
}

bool HasPrivilege(const QString& ScreenKey, const QString& Right)
{
    // The server judges every write by the same rule (Table_Rights.h).
    return TableRights::HasScreenRight(CurrentUserRights, ScreenKey, Right);
}
