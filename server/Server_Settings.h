#pragma once
// The server's settings store: the process-wide option record SetupData,
// loaded from and saved to table Settings by the shared setting definitions
// (AppSetupData.h), one row per (Setting_id, User_ID, Dept_ID).
//
// Loads, saves and readers of the record are serialised by one lock, so the
// start-up, the options dialog and the server methods that read the linking
// options never see a half-loaded record. Read the record with
// SetupDataSnapshot() (a copy taken under the lock).

#include "AppSetupData.h"

#include <QMutex>
#include <QVariant>

class SqliteConnection;
class Tx11AdoConnection;

// The lock of the record; hold it while reading or writing SetupData() directly.
QMutex& SetupDataLock();
// The record itself (only under SetupDataLock()).
TAppSetupDataRec& SetupData();
// A copy of the record, taken under the lock.
TAppSetupDataRec SetupDataSnapshot();

// Reads every option the server loads into SetupData, writing the default
// row of each missing option (in department DeptID). UserID is the user of the
// per-user rows. Never throws: an option that cannot be read keeps its default.
void LoadServerSettings(Tx11AdoConnection& Conn, int UserID, int DeptID);
// Writes every option the server saves from SetupData (department 0; UserID
// for the per-user rows). Never throws: a row that cannot be written is logged
// and skipped.
void SaveServerSettings(Tx11AdoConnection& Conn, int UserID, int DeptID);

// The value of the row (Id, User, Dept); when it is missing the default is
// written as its row and returned; Null or empty gives the default. Never throws.
QString FetchSettingValue(Tx11AdoConnection& Conn, int Id, const QString& Name, const QString& Default, int Dept,
                          int User, int DefaultRowDept = 0);
// Writes the row (Id, User, Dept): its value, and its name when the stored
// name is empty. An error is logged and the row left as it was. Never throws.
void StoreSettingValue(Tx11AdoConnection& Conn, int Id, const QString& Name, const QString& Value, int Dept, int User);
// The same on a plain connection, raising what fails (the command line's
// --set-setting reports it).
void WriteSettingRow(SqliteConnection& db, int Id, const QString& Name, const QString& Value, int Dept, int User);
void StoreDefaultSetting(Tx11AdoConnection& Conn, int Id, const QString& Name, const QString& Value, int Dept, int User);
