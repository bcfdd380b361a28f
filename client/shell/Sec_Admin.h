#pragma once
// The administration windows of users, groups and rights, and what they share:
//
//   Groups_Users_Sec   TGroupsUsersSec, the tree of groups and users (ShowGroupsUsersSec)
//   Group_Details      TGroupDetails, a group's name and administration flags (ShowGroupDetails)
//   User_Details       TUserDetails, a user's account, flags and screen rights (ShowUserDetails)
//   User_Log           TUserLog, a user's activity log (ShowUserLog)
//   Branches_Allowed   TBranchesAllowed, the branches each user may work in (ShowBranchesAllowed)
//
// The windows register their routines themselves (RegisterAdminWindows calls
// them); this unit is below them all and includes none of them.

#include "Common_Types_Shared.h"
#include "Table_Rights.h"
#include "Field.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class ClientDataSet;
class DataSource;
class QWidget;
class Tx11dbBitBtn;
class Tx11dbCheckBox;

// A Boolean shown as "√" (true) or "X" (false), as the rights editors show rights.
class TSecTickField : public Field {
public:
    explicit TSecTickField(const QString& name) : Field(name, DataType::Boolean) {}
    QString displayText() const override;
};

// The field of the flags data set of each administration flag, in the order
// of the one table of flags (TableRights::AdminFlags, which gives the bits
// and captions).
extern const char* const SecAdminFlagFields[TableRights::AdminFlagCount];
// The flag of that position (0..5) in a user record.
bool& SecAdminFlag(TzSecUserInfo& Info, int Index);

// The one-row data set of the flags (dbPermisions): User_id, Perm_group (the
// encoded mask) and the six flags, plus the four "all" boxes of the user editor.
void DeclareSecPermissions(ClientDataSet& DataSet, bool WithAllBoxes);
// Recreates it with one row for this user or group and mask.
void FillSecPermissions(ClientDataSet& DataSet, int UserID, int Features);
// The mask of the six flags of its row (the controls' pending ticks included).
int SecPermissionsMask(ClientDataSet& DataSet);
// One check box per flag, bound to the data set's flag fields (in the stored order).
QList<Tx11dbCheckBox*> CreateSecFlagBoxes(QWidget* Parent, DataSource* Source);

// A name refused before it reaches the database: blank, or holding "|",
// which the rights strings cannot carry.
bool SecNameInvalid(const QString& Name);

// The two refusals of the administration windows when the current user may not
// edit rights, named by what their Arabic texts say: changing rights (editing a
// permission, modifying a user) is "no right to run this command", saving a
// user or group "no rights to perform this task".
QString SecNoRightToRunCommand();  // "You have no premission to do this task"
QString SecNoRightsForTask();      // "You don't have permission to do this task"

// A dialog's Save and Cancel act on the data set of the panel that holds the
// focus: entering a panel binds them to that panel's data source.
class TSecPanelBinding : public QObject {
    Q_OBJECT
public:
    TSecPanelBinding(QWidget* Dialog, QList<Tx11dbBitBtn*> Buttons);
    void AddPanel(QWidget* Panel, DataSource* Source);
    void Bind(DataSource* Source);
    DataSource* Bound() const { return m_bound; }

private:
    void focusChanged(QWidget* now);
    struct PanelSource {
        QPointer<QWidget> panel;
        DataSource* source;
    };
    QPointer<QWidget> m_dialog;
    QList<QPointer<Tx11dbBitBtn>> m_buttons;
    QList<PanelSource> m_panels;
    DataSource* m_bound = nullptr;
};
