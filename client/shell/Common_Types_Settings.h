#pragma once
// Unit Common_Types, the client's settings store: the program-wide record
// SetupData, read from and written to table Settings through the provider
// "Settingdb", one row per (Setting_id, User_ID, Dept_ID), by the one table of
// setting definitions both programs share (AppSetupData.h: which row the
// client reads and writes for each id: the system row, the row of the user
// given, or the row of the logged-in user).
//
// SaveSettings writes only the values that changed since LoadSettings read
// them (or since the last save), so a workstation never writes back values it
// merely loaded: two workstations, or a workstation and the server's options
// dialog, do not revert each other's settings. A value changed on both sides
// between a load and a save keeps the other side's value: the row changed
// under this client, its write is refused ("Record not found or changed by
// another user."), logged, and the next load shows what the row holds. Each
// write goes as every save goes (Save_Runner.h: one atomic batch, a write
// whose answer the connection lost found out and never made twice), without a
// word to the clerk.
//
//   LoadSettings(CurrentUser.User_id);        // at login and when the board is built
//   SetupData.LockDesktop = true;
//   SaveSettings(CurrentUser.User_id);        // writes row 108 of that user only

#include "AppSetupData.h"

#include <QString>

// The client's option record.
extern TAppSetupDataRec SetupData;

// The currency word table of the Arabic amounts in words: 1 singular, 2 dual,
// 3 plural (three to ten), 4 accusative singular (eleven and more); element
// [0] is form 1. SaveSettings writes rows 115..118 from it.
extern QString CurrencyWords[4];

// Fills SetupData from the table: each setting from its row (a missing or
// empty value gives the default; a missing row is created with the default,
// its Dept_ID being DeptID). A row that cannot be written is logged
// ("CopyStreamToFile1:" + the message) and the routine goes on. Never throws;
// a table that does not open leaves SetupData as it was (OpenQuery showed why).
void LoadSettings(int UserID, int DeptID = 0);
// Writes the settings whose value differs from the one last read or written,
// each as an apply of its own; a failure is logged and the routine goes on.
void SaveSettings(int UserID, int DeptID = 0);

// hhmm as "9:05", or "9:05 ص" / "1:30 م" with SetupData.TimeAM_PM.
QString TimeIntToText(int Value);
