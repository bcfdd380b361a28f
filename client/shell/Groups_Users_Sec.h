#pragma once
// TGroupsUsersSec: the administration window of users and groups. The groups
// (secUsers rows with Parent_id 0) and their users (Parent_id = the group's
// User_id) as a tree, with a task menu to add a group or a user, delete,
// modify (the dialogs of Group_Details.h and User_Details.h) and show a
// user's activity log (User_Log.h). What the current user may do here
// follows three of its administration flags: CanAddUser (add, delete),
// CanEditPerm (modify) and CanViewUserLog (log).
//
//     ShowGroupsUsersSec();        // a new MDI child each call, when "Group_Sec" may be opened

#include "ClientDataSet.h"
#include "T11_Controls.h"

class DataSource;
class QAction;
class QMenu;
class Tx11dbTreeView;

class TGroupsUsersSec : public QWidget {
    Q_OBJECT
public:
    explicit TGroupsUsersSec(QWidget* parent = nullptr);

    Tx11Form* Fx;
    Tx11Panel* TitlePanel;
    ClientDataSet* dbGr;
    DataSource* dsGr;
    Tx11dbTreeView* Tree;
    Tx11SpeedButton* btnTask;
    Tx11SpeedButton* btnClose;
    QMenu* TaskM;
    QAction* mAddGroup;
    QAction* mAddUser;
    QAction* mDelete;
    QAction* mModify;
    QAction* mLog;

    // Reads the tree again (after a dialog returned true and after a deletion),
    // applying any pending change of dbGr first.
    void Reload();
    // The task menu's check before it opens: message 5 (and the silent abort)
    // without a selected node; otherwise the items that fit a user or a group.
    void TaskMPopup();
    // TaskMPopup, then the menu at the point (the button's or the tree's).
    void ShowTaskMenu(const QPoint& GlobalPos);

    void AddGroupClick();
    void AddUserClick();
    void DeleteClick();
    void ModifyClick();
    void LogClick();

private:
    // The row of the selected node (dbGr follows the tree's selection);
    // false when no node is selected.
    bool HasSelection() const;
    void RequireCanAddUser();
};

// Opens a new window when the current user may open screen "Group_Sec".
void ShowGroupsUsersSec();
// Hands ShowGroupsUsersSec to the main window's menu ("ShowGroupsUsersSec").
void RegisterGroupsUsersSec();
