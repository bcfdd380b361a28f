#pragma once
// The part of the client shell's shared helper unit (Common_Types) that the
// server carries as well: the program log line, the language choice, SQL
// condition joining, the temporary folder, and the current user's records
// with the encoders of the administration flags and of the two rights strings
// that travel between server and client. The client's own Common_Types adds
// the registries, HasPrivilege and the window helpers on top of this.

#include <QList>
#include <QString>

// Appends Text as one line (no indentation, date or time) to the program's
// log file, creating it when missing. A line that cannot be written never
// stops the work it reports on: it goes to stderr with the reason, and the
// result is false.
bool AppendLogLine(const QString& Text);

// ArabicText when the application runs right-to-left, else EnglishText.
QString ArabicOrEnglish(const QString& ArabicText, const QString& EnglishText);

// Appends "(" + Condition + ")" to Where, joined by " And " (UseAnd) or " Or "
// when Where is not blank; a blank Condition leaves Where as it is.
void JoinCondition(const QString& Condition, QString& Where, bool UseAnd);

// Creates the folder Temp in the program's home folder when missing and
// deletes every file and link in it (subfolders stay). Never fails.
void ClearTempFolder();

// The six administration flags of a user or group.
struct TzSecUsersPreviliges {
    bool CanAddGroup = false;
    bool CanDelGroup = false;
    bool CanAddUser = false;
    bool CanDelUser = false;
    bool CanEditPerm = false;
    bool CanViewUserLog = false;
    bool operator==(const TzSecUsersPreviliges&) const = default;
};

struct TzSecUserInfo {
    qint32 User_id = 0;
    QString User_name;
    qint32 Parent_ID = 0;  // 0 for a group, else the user's group
    TzSecUsersPreviliges secUser;
    bool operator==(const TzSecUserInfo&) const = default;
};

// A user's rights on one screen. The server fills only ScreenKey and the four
// rights; the captions are the client's.
struct TzSecUsersFormPreviliges {
    QString ScreenKey;
    QString ScreenNameA;
    QString ScreenNameE;
    bool CanOperate = false;
    bool CanAdd = false;
    bool CanEdit = false;
    bool CanDel = false;
    bool operator==(const TzSecUsersFormPreviliges&) const = default;
};

// Bits of the stored Features mask: 1 CanAddGroup, 2 CanDelGroup, 4 CanAddUser,
// 8 CanDelUser, 16 CanEditPerm, 32 CanViewUserLog; other bits are ignored.
void DecodeAdminFlags(int Features, TzSecUserInfo& UserInfo);
void EncodeAdminFlags(const TzSecUserInfo& UserInfo, int& Features);
int EncodeAdminFlags(const TzSecUserInfo& UserInfo);

// The two "|"-separated rights strings:
//   UserGrPerm  = User_id|User_name|Parent_ID|six flags as TRUE/FALSE
//   UserScrPerm = per screen ScreenKey|CanOperate|CanAdd|CanEdit|CanDel, the
//                 screens joined by "|" too; empty for no screens.
// The format has no escape, so a user name or screen key holding "|" would
// shift every later field (and could hand out flags): such a name is refused
// with EConvertError instead of being sent.
void EncodeUserRights(const TzSecUserInfo& UserInfo, const QList<TzSecUsersFormPreviliges>& Rights,
                      QString& UserGrPerm, QString& UserScrPerm);

// Reads the two strings back the way every reader of the system does: a token
// is the text up to the next "|" after dropping one leading "|"; a number
// that is not one reads 0; a flag is true only for "TRUE" in any letter case.
// UserScrPerm is read while the rest is neither empty nor exactly "|"; an
// empty UserScrPerm gives no rights at all (the client then grants every
// registered screen, which is its business). Captions stay empty.
void DecodeUserRights(const QString& UserGrPerm, const QString& UserScrPerm, TzSecUserInfo& UserInfo,
                      QList<TzSecUsersFormPreviliges>& Rights);
