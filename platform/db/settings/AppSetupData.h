#pragma once
// The application options both programs keep in table Settings: the record
// TAppSetupDataRec and the one table of setting definitions (id, name, type,
// default and which rows each program reads and writes). The server's settings
// store and the client's settings store both walk this table, so an id, a name
// or a default can only ever differ in one place. QtCore only: the client
// links it without the database layer.
//
// Values are stored as text: Booleans "True"/"False", numbers and integer
// dates in decimal with "." as the decimal separator. A stored value that is
// NULL, empty or does not convert to the option's type counts as missing and
// gives the default.

#include "Currency.h"

#include <QList>
#include <QString>

#include <optional>

struct TCreditFooter {
    QString Footer1, Footer2, Footer3, Footer4, Footer5;
};
struct TDebitsFooter {
    QString Footer1, Footer2, Footer3, Footer4, Footer5;
};
struct TFirmInfo {
    QString FirmName, Address, Phone, Fax;
    TCreditFooter CRFooter;
    TDebitsFooter DebFoorer;
};

// The process-wide record of application options (the same in both programs).
// Arrays keep the system's 1-based indexes: CurrNames[1] is element 0.
struct TAppSetupDataRec {
    QString Version, Storage_path;
    int BackupLastDate = 0;
    bool DoBackup = false;
    QString BackupPath;
    int BackupCount = 0;
    TFirmInfo FirmInfo;
    QString AdviseFooter[2][5];
    QString CurrNames[4];
    // The currency's minor unit: decimals of an amount, its Arabic word forms
    // (as CurrNames) and its English singular and plural.
    int AmountDecimals = 2;
    QString FracNames[4] = {QStringLiteral("هللة"), QStringLiteral("هللتان"), QStringLiteral("هللات"),
                            QStringLiteral("هللةً")};
    QString FracNamesE[2] = {QStringLiteral("Halala"), QStringLiteral("Halalas")};
    // The currency's English word, one and more, for an amount with a fraction.
    QString CurrNamesE[2] = {QStringLiteral("Riyal"), QStringLiteral("Riyals")};
    int Numbering[3] = {0, 0, 0};
    bool LockDesktop = false;
    int Recalc_UserID = 0, Recalc_StartDate = 0, Recalc_StartTime = 0, Recalc_EndDate = 0, Recalc_EndTime = 0,
        Recalc_TimeOut = 0;
    bool AutoPreparing = false;
    int DefaultBranchID = 0;
    bool AllowDues = false, AllowSequenceTours = false, AllowInsuranceCashBook = false, AutoValidateRes = false,
         RestrictCheckInDate = false, RunCreditsAdviseAfterRent = false, AutoCheckOut = false, TimeAM_PM = false;
    QString DesktopBackground, UnitFontInfo, StatusFontInfo;
    bool UseActionToolbar = false, UseTransactionToolbar = false, LinkToLinmora = false;
    QString LinmoraPath;
    bool LinkToAccounts = false;
    QString AccountsPath;
    int AccFirm_id = 0, AccYear_id = 0;
    Currency AccCust, AccCash, AccBank, AccSales;
    int AccUser = 0;
    QString LogoPath;
    bool ShowHijriInReport = false;
};

enum class SettingType { Text, Boolean, Integer, IntDate, IntTime, Currency };

// Which row of table Settings a program reads or writes for an option.
enum class SettingRow {
    None,        // the program does not read (or write) it
    System,      // user 0: one row for the whole system
    User,        // the user the load or save was called for
    CurrentUser, // the client's logged-in user (CurrentUser.User_id)
};

struct SettingDefinition {
    int id;
    const char* name;            // Setting_name, written exactly so
    SettingType type;
    const char* defaultText;     // "{AppPath}" stands for the program's folder (with its trailing "/")
    SettingRow serverLoad, serverSave;
    SettingRow clientLoad, clientSave;
    bool serverPath;             // names a file or folder the server itself opens or writes
};

// Every option of the table, in the order the stores load and save them.
const QList<SettingDefinition>& SettingDefinitions();
// The definition of an id, or nullptr.
const SettingDefinition* FindSettingDefinition(int id);

// The id of footer line j (1..5) of block i (1..2): 179 + (i-1)*5 + (j-1).
int AdviseFooterSettingId(int i, int j);

// The default of an option as stored text, with "{AppPath}" replaced.
QString SettingDefaultText(const SettingDefinition& def, const QString& appPath);

// The record field of an option as stored text ("True"/"False", decimals).
QString SettingFieldText(const TAppSetupDataRec& rec, const SettingDefinition& def);
// Sets the record field from stored text; a NULL or empty text, or one that
// does not convert to the option's type, sets the default instead. Returns
// false when the default was used for a non-empty text that did not convert.
bool SetSettingField(TAppSetupDataRec& rec, const SettingDefinition& def, const QString& text, const QString& appPath);

// Conversions of stored text. A Boolean reads "True"/"False" in any case and
// numbers (non-zero is true), as stored settings hold both forms.
std::optional<bool> SettingTextToBool(const QString& text);
QString BoolToSettingText(bool value);
