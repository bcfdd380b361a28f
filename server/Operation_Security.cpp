/*
 * Looks up the rights of users and groups and copies document permissions from one user to
 * another. The lookups in secUsers answer an unknown id with zero or an empty record, not with an
 * error, while ScreenRights needs no object and works on the connection it is handed.
 */
#include "Operation_Security.h"

#include "Errors.h"
#include "T11_AdoDB.h"
#include "Table_Rights_Guard.h"

QList<TzSecUsersFormPreviliges> TOperationSecurity::ScreenRights(SqliteConnection& Db, int UserId)
{
    return TTableRightsGuard::StoredScreenRights(Db, UserId);
}

void TOperationSecurity::GetUserMainPerm(int pUser_Id, int& pFeatures)
{
    // Cleared before the query, so that neither a missing row nor a query that throws leaves the
    // caller's earlier value standing.
    pFeatures = 0;
    const SqlResult r = m_conn.Db().query(QStringLiteral("SELECT Features FROM secUsers WHERE (User_ID = ?)"), {pUser_Id});
    if (!r.rows.isEmpty())
        pFeatures = r.rows.first().at(0).toInt();
}

TzSecUserInfo TOperationSecurity::GetUserInfo(int pUserID)
{
    TzSecUserInfo info;
    const SqlResult r = m_conn.Db().query(
        QStringLiteral("SELECT User_id, User_name, Features FROM secUsers WHERE User_Id = ?"), {pUserID});
    if (r.rows.isEmpty())
        return info;
    const QVariantList& row = r.rows.first();
    info.User_id = row.at(0).toInt();
    info.User_name = row.at(1).toString();
    DecodeAdminFlags(row.at(2).toInt(), info);
    return info;
}

bool TOperationSecurity::CopyUserPermitions(int pSourceUser_ID, int pDestUser_ID)
{
    // A is the row written, B the row read. The destination fills %1 although it is the second
    // parameter: CopyUserPermitions(5, 9) gives user 9 the values of user 5.
    try {
        // Rows the destination user lacks are not created. The table belongs
        // to the document store; where it does not exist the statement fails
        // and its text stays in the connection's ErrorMessage.
        m_conn.Exec(QStringLiteral("UPDATE SecFolderDoc AS A SET Folder_perm = B.Folder_perm, Doc_Perm = B.Doc_Perm "
                                   "FROM SecFolderDoc AS B "
                                   "WHERE (A.Folder_Id = B.Folder_Id) AND (A.Doc_Id = B.Doc_Id) "
                                   "AND (A.[User_Id] = %1) AND (B.[User_Id] = %2)")
                        .arg(pDestUser_ID)
                        .arg(pSourceUser_ID));
        return true;
    } catch (const Exception& e) {
        ErrorMsg = e.message();
        return false;
    }
}
