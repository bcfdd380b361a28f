#pragma once
// TOperationSecurity: three database operations of the user administration
// that the session module TUserSecurity owns one object of.

#include "Common_Types_Shared.h"

#include <QString>

class SqliteConnection;
class Tx11AdoConnection;

class TOperationSecurity {
public:
    explicit TOperationSecurity(Tx11AdoConnection& Conn) : m_conn(Conn) {}

    // The text of the last exception caught by CopyUserPermitions.
    QString ErrorMsg;

    // A user's or group's screen rights as stored (secUsersList), in Sec_ID
    // order: the order the login hands them to the workstation, whose first
    // row of a screen decides.
    static QList<TzSecUsersFormPreviliges> ScreenRights(SqliteConnection& Db, int UserId);

    // pFeatures := the Features of the row User_ID = pUser_Id (user or group), 0 when none.
    void GetUserMainPerm(int pUser_Id, int& pFeatures);
    // User_id, User_name and the six flags of the row (Parent_ID 0); an empty
    // record when there is none.
    TzSecUserInfo GetUserInfo(int pUserID);
    // Copies the folder and document permissions of the source user onto the
    // destination user's matching rows of SecFolderDoc. True once the statement
    // was run, also when the database refused it (its text then stays in the
    // connection's ErrorMessage); False, with ErrorMsg, on an exception.
    bool CopyUserPermitions(int pSourceUser_ID, int pDestUser_ID);

private:
    Tx11AdoConnection& m_conn;
};
