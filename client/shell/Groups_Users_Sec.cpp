/*
 * Shows the accounts of secUsers as a tree of groups and their users, with a task menu to add,
 * change, delete and inspect them. The data set dbGr feeds the tree, and the commands that need an
 * account read it from dbGr's current row, after HasSelection has confirmed that there is one.
 * Adding and changing are left to modal dialogs, while a deletion is made in dbGr itself; after
 * either, Reload sends what is pending in dbGr and reads the rows anew. A refusal is raised as an
 * exception by ShowErrorAndAbort, so the rest of the command does not run.
 */
#include "Groups_Users_Sec.h"

#include "Atomic_Batch.h"
#include "Client_Main_Form.h"
#include "Common_Types_Rights.h"
#include "Server_Link.h"
#include "DataSource.h"
#include "Form_Rows.h"
#include "Group_Details.h"
#include "Data_Access.h"
#include "Errors.h"
#include "Modal_Form.h"
#include "Save_Runner.h"
#include "Sec_Admin.h"
#include "T11_Messages.h"
#include "T11_dbControls.h"
#include "User_Details.h"
#include "User_Log.h"

#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>

namespace Groups_Users_Sec {

const QString Provider = QStringLiteral("SecUser_1");
// Used for the first opening and for every reload, so both show the same rows. Rows with id 0 or
// below stay out of the tree.
const QString TreeSQL = QStringLiteral("Select * from secUsers where User_ID>0");

}  // namespace Groups_Users_Sec

TGroupsUsersSec::TGroupsUsersSec(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("GroupsUsersSec"));
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::MDIChild);
    Fx->Options = FoAutoCenter | FoSavePosition | FoSaveSize | FoAutoFree;
    Fx->set_Captions(QStringLiteral("المجموعات والمستخدمين"), QStringLiteral("Groups & Users"));
    Fx->BiStrings.Add(1, QStringLiteral("هذه المجموعة تحتوى على مجموعات أو مستخدمين"),
                      QStringLiteral("This Group contain groups or users"), RaAbort);
    Fx->BiStrings.Add(2, QStringLiteral("هذا السجل سيتم حذفه "), QStringLiteral("This record will be deleted : "), RaAbort);
    Fx->BiStrings.Add(3, QStringLiteral("ليس لديك الصلاحيات لاداء هذه الوظيفة"),
                      QStringLiteral("You don't have permission to do this task"), RaAbort);
    Fx->BiStrings.Add(4, QStringLiteral("لا يمكن حذف هذا السجل لوجود بيانات مرتبطة به"),
                      QStringLiteral("You can't delete this record it has related data"), RaAbort);
    Fx->BiStrings.Add(5, QStringLiteral("من فضلك اختر مجموعة او مستخدم أولا."),
                      QStringLiteral("Please select user or group first."), RaAbort);

    // "&&" in the caption shows one ampersand.
    TitlePanel = CreateTitlePanel(this, QStringLiteral("المجموعات والمستخدمين"), QStringLiteral("Groups && Users"));
    TitlePanel->set_Movable(false);  // the MDI frame moves the window

    dbGr = new ClientDataSet(this);
    dbGr->setObjectName(QStringLiteral("dbGr"));
    dsGr = new DataSource(dbGr, this);
    // A row added through this data set takes the next free id.
    dbGr->onNewRecord = [](ClientDataSet& ds) {
        ds.fieldByName(QStringLiteral("User_id"))->setValue(ServerGetNextID(QStringLiteral("secUsers"), QStringLiteral("User_ID"), QString()));
    };

    const TLay tree = TMake(Tree, this)
                          .Name(QStringLiteral("Tree"))
                          .With([](Tx11dbTreeView* t) {
                              // The flat rows become a tree through these two fields: a row with
                              // Parent_id 3 hangs under the row whose User_ID is 3. Parent_id 0
                              // matches no row, since the query leaves id 0 out, and so marks a
                              // top-level group.
                              t->set_Node_id(QStringLiteral("User_ID"));
                              t->set_Parent_id(QStringLiteral("Parent_id"));
                              // An account has one name only, so both interface languages take the
                              // same column.
                              t->set_NodeText_a(QStringLiteral("User_Name"));
                              t->set_NodeText_e(QStringLiteral("User_Name"));
                              t->setHeaderHidden(true);
                              // A name typed straight into the tree would pass by the checks that
                              // the dialogs make before saving.
                              t->setEditTriggers(QAbstractItemView::NoEditTriggers);
                              t->setSelectionBehavior(QAbstractItemView::SelectRows);
                              t->setContextMenuPolicy(Qt::CustomContextMenu);
                          })
                          .MinSize(320, 300)
                          .Grow(1);

    TaskM = new QMenu(this);
    TaskM->setObjectName(QStringLiteral("TaskM"));
    auto addItem = [this](const char* name, const QString& captionA, const QString& captionE) {
        auto* a = TaskM->addAction(captionE);
        // Set before AddEntry, which files the two captions under this name.
        a->setObjectName(QString::fromLatin1(name));
        Fx->BiMenuItems.AddEntry(a->objectName(), captionA, captionE);
        return a;
    };
    mAddGroup = addItem("mAddGroup", QStringLiteral("اضافة مجموعة"), QStringLiteral("Add group"));
    mAddUser = addItem("mAddUser", QStringLiteral("اضافة مستخدم"), QStringLiteral("Add user"));
    mDelete = addItem("mDelete", QStringLiteral("حذف"), QStringLiteral("Delete"));
    mModify = addItem("mModify", QStringLiteral("تعديل"), QStringLiteral("Modify"));
    mLog = addItem("mLog", QStringLiteral("سجل"), QStringLiteral("Log"));
    connect(mAddGroup, &QAction::triggered, this, guardedSlot([this] { AddGroupClick(); }));
    connect(mAddUser, &QAction::triggered, this, guardedSlot([this] { AddUserClick(); }));
    connect(mDelete, &QAction::triggered, this, guardedSlot([this] { DeleteClick(); }));
    connect(mModify, &QAction::triggered, this, guardedSlot([this] { ModifyClick(); }));
    connect(mLog, &QAction::triggered, this, guardedSlot([this] { LogClick(); }));

    TLay::Column({
        TitlePanel,
        tree,
        TLay::Row({
            TMake(btnTask, QStringLiteral("مهام"), QStringLiteral("Task"), this)
                .Name(QStringLiteral("btnTask"))
                .HotKey(VK::Return)
                .MinWidth(90),
            TLay::Stretch(),
            TMake(btnClose, QStringLiteral("إغلاق"), QStringLiteral("Close"), this)
                .Name(QStringLiteral("btnClose"))
                .HotKey(VK::Escape)
                .MinWidth(90),
        }).Margins(6, 0, 6, 0),
    }).Margins(1, 1, 1, 4).Spacing(4).Into(this);

    // No guardedSlot is needed around this one or the next, because ShowTaskMenu itself guards the
    // step that refuses. The point (0, height) is the button's lower left corner, so the menu
    // opens below it.
    connect(btnTask, &QAbstractButton::clicked, this, [this] {
        ShowTaskMenu(btnTask->mapToGlobal(QPoint(0, btnTask->height())));
    });
    // A scrolling view reports this position relative to its viewport, not to the whole widget, so
    // it is mapped from there.
    connect(Tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { ShowTaskMenu(Tree->viewport()->mapToGlobal(pos)); });
    connect(btnClose, &QAbstractButton::clicked, this, [this] {
        dbGr->close();
        Fx->Close();
    });
    Fx->set_OnKeyDown([this](QKeyEvent* e) {
        if (e->key() == Qt::Key_Escape && !(e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) {
            Fx->Close();
            return true;
        }
        return false;
    });

    Fx->BeforeOpen = [this](QObject*, bool&) {
        // Set at opening rather than in the constructor, so that it follows the language in force
        // at that moment.
        setLayoutDirection(ApplicationIsRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        try {
            OpenQuery(*dbGr, Groups_Users_Sec::Provider, Groups_Users_Sec::TreeSQL);
            // Reached only when the query has opened. After a failure the tree has no current
            // item, and TaskMPopup then answers with message 5 instead of a menu.
            Tree->set_DataSource(dsGr);
            Tree->setFocus();
        } catch (const Exception& e) {
            // The window opens all the same, without its tree.
            ShowError(e.className() + QStringLiteral(": ") + e.message());
        }
    };
    Fx->Loaded();
}

bool TGroupsUsersSec::HasSelection() const
{
    // The commands read dbGr's row and not the tree item, so both must be there; this counts on
    // the tree keeping dbGr on the selected item. isEmpty is asked only of an open set.
    return Tree->currentItem() && dbGr->active() && !dbGr->isEmpty();
}

void TGroupsUsersSec::RequireCanAddUser()
{
    // Guards deletion as well as adding. It returns only when the flag is set, so callers need no
    // test of their own.
    if (!CurrentUser.secUser.CanAddUser)
        ShowErrorAndAbort(Fx->GetStr(3));
}

void TGroupsUsersSec::Reload()
{
    // The data source is taken off and set again while the set is closed, so the tree lets go of
    // the old rows before the new ones arrive.
    auto reopen = [this] {
        dbGr->close();
        Tree->set_DataSource(nullptr);
        Tree->set_DataSource(dsGr);
        OpenQuery(*dbGr, Groups_Users_Sec::Provider, Groups_Users_Sec::TreeSQL);
        Tree->viewport()->update();
    };
    // True after DeleteClick, whose removal is still waiting in dbGr. After a dialog has saved
    // there is nothing to send, and the rows are just read again.
    if (dbGr->active() && dbGr->changeCount() > 0) {
        // What the server refused is not shown as done: the tree shows what it holds.
        TAtomicBatch batch;
        batch.ApplyUpdates(*dbGr);
        bool stored = false;
        try {
            stored = TSaveRunner(batch).Run();
        } catch (...) {
            // The refused change is taken back before the rows are read, so that neither the tree
            // nor a later Reload still carries it. The exception then goes on to the caller
            // unchanged.
            dbGr->cancelUpdates();
            reopen();
            throw;
        }
        if (!stored) {
            dbGr->cancelUpdates();
            reopen();
            // No exception was thrown in this case, so one is raised here. Without it DeleteClick
            // would go on to delete the rights of an account that still exists.
            throw EAbort();
        }
    }
    reopen();
}

void TGroupsUsersSec::TaskMPopup()
{
    if (!HasSelection())
        ShowErrorAndAbort(Fx->GetStr(5));
    // The parent alone tells the two kinds apart. A row with Parent_id 3 is a user: both add
    // commands are hidden, and the log is offered if the flag allows it. A row with Parent_id 0 is
    // a group: the add commands show and the log does not.
    const bool isUser = dbGr->fieldByName(QStringLiteral("Parent_id"))->asInteger() != 0;
    mAddGroup->setVisible(!isUser);
    mAddUser->setVisible(!isUser);
    mDelete->setVisible(true);
    mModify->setVisible(true);
    mLog->setVisible(isUser && CurrentUser.secUser.CanViewUserLog);
}

void TGroupsUsersSec::ShowTaskMenu(const QPoint& GlobalPos)
{
    // guarded answers false when TaskMPopup has aborted, so without a selection the user sees the
    // message and no menu.
    if (guarded([this] { TaskMPopup(); }))
        TaskM->popup(GlobalPos);
}

void TGroupsUsersSec::AddGroupClick()
{
    RequireCanAddUser();
    // Id 0 asks for a new group. No selection is needed, because a group has no parent.
    if (ShowGroupDetails(0))
        Reload();
}

void TGroupsUsersSec::AddUserClick()
{
    RequireCanAddUser();
    if (!HasSelection())
        ShowErrorAndAbort(Fx->GetStr(5));
    // The new user joins the selected group and starts with its flags.
    const int groupId = dbGr->fieldByName(QStringLiteral("User_id"))->asInteger();
    const int features = dbGr->fieldByName(QStringLiteral("Features"))->asInteger();
    if (ShowUserDetails(0, groupId, features))
        Reload();
}

void TGroupsUsersSec::DeleteClick()
{
    RequireCanAddUser();
    if (!HasSelection())
        ShowErrorAndAbort(Fx->GetStr(5));
    // Deleting a group that still has members would leave rows whose Parent_id points to nothing.
    if (Tree->currentItem()->childCount() > 0)
        ShowErrorAndAbort(Fx->GetStr(1));
    const int id = dbGr->fieldByName(QStringLiteral("User_id"))->asInteger();
    const bool isRoot = dbGr->fieldByName(QStringLiteral("Parent_id"))->asInteger() == 0;
    // The tree cannot show data related to the account in other tables, so the server is asked,
    // before the user is troubled with a question.
    if (!SecurityClient().CanDeleteUser(id, isRoot)) {
        ShowError(Fx->GetStr(4));
        return;
    }
    // Read before remove(), which takes the set off this row; the id above is kept for the same
    // reason.
    const QString name = dbGr->fieldByName(QStringLiteral("User_name"))->asString();
    if (!Sure(Fx->GetStr(2) + QStringLiteral("\r\n") + name + QStringLiteral("\r\n"), false))
        return;
    // This removes the row in dbGr only; Reload sends the deletion. If that fails, Reload throws
    // and the statements below, which cannot be taken back by cancelUpdates, are not reached.
    dbGr->remove();
    Reload();
    // The rights and branches of the deleted account go with it: an account
    // made later under the same id must not inherit them.
    const QString where = QStringLiteral(" Where User_id = %1").arg(id);
    // Both statements go in one call. For id 12 the text is "Delete From secUsersList Where
    // User_id = 12;" and, on the next line, "Delete From Branch_user Where User_id = 12".
    ServerExec(QStringLiteral("Delete From secUsersList") + where + QStringLiteral(";\nDelete From Branch_user") + where);
}

void TGroupsUsersSec::ModifyClick()
{
    // Tested before the dialog opens, so that the user does not type changes that the group dialog
    // would refuse on OK.
    if (!CurrentUser.secUser.CanEditPerm)
        ShowErrorAndAbort(SecNoRightToRunCommand());
    if (!HasSelection())
        ShowErrorAndAbort(Fx->GetStr(5));
    const int id = dbGr->fieldByName(QStringLiteral("User_id"))->asInteger();
    const int parent = dbGr->fieldByName(QStringLiteral("Parent_id"))->asInteger();
    // The parent picks the dialog: a row with Parent_id 3 opens as a user of group 3, and one with
    // Parent_id 0 opens as a group. A cancelled dialog answers false and spares the reload.
    const bool changed = parent > 0 ? ShowUserDetails(id, parent, 0) : ShowGroupDetails(id);
    if (changed)
        Reload();
}

void TGroupsUsersSec::LogClick()
{
    if (!HasSelection())
        ShowErrorAndAbort(Fx->GetStr(5));
    // Nothing in dbGr changes here, so no Reload follows.
    ShowUserLog(dbGr->fieldByName(QStringLiteral("User_id"))->asInteger());
}

void ShowGroupsUsersSec()
{
    // Returns without a message when the right is missing, before any window is made.
    if (!HasPrivilege(QStringLiteral("Group_Sec"), QStringLiteral("Open")))
        return;
    ShowMDIChild(new TGroupsUsersSec);
}

void RegisterGroupsUsersSec()
{
    // The routine is registered under this text and not under the C++ name, so renaming the
    // function must leave the text as it is.
    RegisterMenuRoutine(QStringLiteral("ShowGroupsUsersSec"), [] { ShowGroupsUsersSec(); });
}
