#pragma once
// Unit Common_Types, the logged-in user's rights per screen and the rights
// check every window makes before it opens, adds, edits or deletes:
//
//     if (!HasPrivilege("Vehicles_List", "Open"))
//         return;                                  // the window's own message, if any
//
// A screen the user's rights do not mention is allowed, and a login whose
// rights text is empty grants every registered screen (Common_Types_Registries.h).
// The server checks every write by the same rule (library/core/Table_Rights),
// so a window hides only what the server would refuse. Main thread only.

#include "Common_Types_Shared.h"

#include <QList>
#include <QString>

// The rights of the current user, replaced at every login.
extern QList<TzSecUsersFormPreviliges> CurrentUserRights;

// Every registered screen with every right, in registration order, with both
// captions: the rights of a user who has none of their own.
QList<TzSecUsersFormPreviliges> EveryScreenRights();

// Reads a user's two rights texts into UserInfo and its screen rights: each
// listed screen with its caption from the screen registry (both caption
// fields take the caption of the current language, empty for a key that is
// not registered); a text that lists no screen gives one entry per
// registered screen, in registration order, with both captions and every
// right (EveryScreenRights).
QList<TzSecUsersFormPreviliges> ScreenRightsOf(const QString& UserGrPerm, const QString& UserScrPerm,
                                               TzSecUserInfo& UserInfo);
// The same for the login: into UserInfo and CurrentUserRights.
void DecodeUserRights(const QString& UserGrPerm, const QString& UserScrPerm, TzSecUserInfo& UserInfo);

// The right "Open", "Add", "Edit" or "Delete" (exact spelling) of the first
// entry with exactly this screen key: True when no entry has the key, False
// for any other right text.
bool HasPrivilege(const QString& ScreenKey, const QString& Right);
