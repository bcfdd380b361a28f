#include "Common_Types_Rights.h"

#include "Common_Types_Registries.h"

QList<TzSecUsersFormPreviliges> CurrentUserRights;

void DecodeUserRights(const QString& UserGrPerm, const QString& UserScrPerm, TzSecUserInfo& UserInfo)
{
    QList<TzSecUsersFormPreviliges> rights;
    DecodeUserRights(UserGrPerm, UserScrPerm, UserInfo, rights);
    if (UserScrPerm.isEmpty()) {
        rights.clear();
        for (const TScreen_List& s : ScreenList()) {
            TzSecUsersFormPreviliges r;
            r.ScreenKey = s.Key;
            r.ScreenNameA = s.ScreenNameA;
            r.ScreenNameE = s.ScreenNameE;
            r.CanOperate = r.CanAdd = r.CanEdit = r.CanDel = true;
            rights.append(r);
        }
    } else {
        for (TzSecUsersFormPreviliges& r : rights)
            r.ScreenNameA = r.ScreenNameE = ScreenCaption(r.ScreenKey);
    }
    CurrentUserRights = rights;
}

bool HasPrivilege(const QString& ScreenKey, const QString& Right)
{
    for (const TzSecUsersFormPreviliges& r : CurrentUserRights) {
        if (r.ScreenKey != ScreenKey)
            continue;
        if (Right == QLatin1String("Open"))
            return r.CanOperate;
        if (Right == QLatin1String("Add"))
            return r.CanAdd;
        if (Right == QLatin1String("Edit"))
            return r.CanEdit;
        if (Right == QLatin1String("Delete"))
            return r.CanDel;
        return false;
    }
    return true;
}
