/*
 * A modal window decides which branches each user may work in, one row of Branch_user per user and
 * branch. Moving through the users' list requeries two others for the current user: the branches
 * still to be given and those already given. The four buttons write to the server at once with
 * their own SQL, not through the data sets, and then reload the lists, so there is nothing to save
 * or cancel on closing. Removal keeps branch 1 and the user's default branch.
 */
#include "Branches_Allowed.h"


#include "Client_Main_Form.h"
#include "Common_Types_Registries.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Widgets.h"
#include "DataSource.h"
#include "Form_Rows.h"
#include "Server_Link.h"
#include "Data_Access.h"
#include "T11_Messages.h"
#include "T11_Routines.h"
#include "T11_dbControls.h"
#include "T11_dbGrid.h"
#include "Table_Rights.h"

#include <QApplication>

TBranchesAllowed::TBranchesAllowed(QWidget* parent)
    : TModalForm(parent)
{
    setObjectName(QStringLiteral("BranchesAllowed"));
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::Normal);
    Fx->Options = FoAutoCenter | FoSavePosition;
    Fx->set_Captions(QStringLiteral(" الفروع المتاحة للمستخدمين "), QStringLiteral("Allowed Branches"));
    // The numbers are the keys btnRemoveClick passes to Fx->GetStr, so renumbering a text means
    // changing it there too.
    Fx->BiStrings.Add(1, QStringLiteral("لا يمكن جعل هذا الفرع غير متاح لأنه مستخدم حاليا."),
                      QStringLiteral("Can't make this branch unallowed, because it is currently used."), RaAbort);
    Fx->BiStrings.Add(2, QStringLiteral("لا يمكن جعل هذا الفرع غير متاح لأنه الفرع الإفتراضى للمستخدم."),
                      QStringLiteral("Can't make this branch unallowed, because it is the default branch for this user."), RaAbort);
    Fx->BiStrings.Add(3, QStringLiteral("لا يمكن جعل الفرع الرئيسى غير متاح."),
                      QStringLiteral("Can't make the Basic Branch unallowed."), RaAbort);

    // db1 holds the users, db2 the branches without a row for the current user, db3 the user's own
    // rows. They are made before the layout because the grids and xUserName bind to their sources
    // as they are built.
    db1 = new ClientDataSet(this);
    db1->setObjectName(QStringLiteral("db1"));
    db2 = new ClientDataSet(this);
    db2->setObjectName(QStringLiteral("db2"));
    db3 = new ClientDataSet(this);
    db3->setObjectName(QStringLiteral("db3"));
    ds1 = new DataSource(db1, this);
    ds2 = new DataSource(db2, this);
    ds3 = new DataSource(db3, this);

    TitlePanel = CreateTitlePanel(this, QStringLiteral(" الفروع المتاحة للمستخدمين "), QStringLiteral("Allowed Branches"));
    // The parts are made in the order Tab visits them (the allowed branches
    // before the buttons placed between the two lists), then placed.
    const TLay user = TLay::Row({
        TMake(xUserName, this)
            .Name(QStringLiteral("xUserName"))
            .Fields(ds1, QStringLiteral("User_Name"), QStringLiteral("User_Name"))
            .Transparent()
            .Bold()
            .Grow(1),
        TMake(btnClose, QStringLiteral("خروج"), QStringLiteral("Close"), this)
            .Name(QStringLiteral("btnClose"))
            .Source(ds1)
            .Action(atCloseForm)
            .HotKey(VK::Escape)
            .MinWidth(90),
    }).Margins(8, 0, 8, 0);
    const auto grid = [this](Tx11dbGrid*& out, const char* name, DataSource* source, const QString& fieldA,
                             const QString& fieldE, const QString& titleA, const QString& titleE) {
        return TMake(out, this).Name(QString::fromLatin1(name)).Source(source).With([&](Tx11dbGrid* g) {
            g->set_ReadOnly(true);
            // The flag is added to the options the grid already has, so its defaults stay.
            g->set_Options(g->Options() | dgRowSelect);
            g->AddColumn(fieldA, fieldE, titleA, titleE)->set_AutoSize(true);
        });
    };
    const TLay users = grid(Grid1, "Grid1", ds1, QStringLiteral("User_Name"), QStringLiteral("User_Name"),
                            QStringLiteral(" اسم المستخدم"), QStringLiteral(" User name"))
                           .With([](Tx11dbGrid* g) { g->setMinimumHeight(150); })
                           .Grow(2);
    const TLay branches = grid(Grid2, "Grid2", ds2, QStringLiteral("Name_a"), QStringLiteral("Name_e"),
                               QStringLiteral(" الفروع"), QStringLiteral(" Branches"))
                              .MinSize(220, 180)
                              .Grow(1);
    const TLay allowed = grid(Grid3, "Grid3", ds3, QStringLiteral("Name_a"), QStringLiteral("Name_e"),
                              QStringLiteral("الفروع المتاحة"), QStringLiteral(" Allowed Banches"))
                             .MinSize(220, 180)
                             .Grow(1);
    const auto button = [this](Tx11SpeedButton*& out, const char* name, const QString& captionA, const QString& captionE) {
        return TMake(out, captionA, captionE, this).Name(QString::fromLatin1(name)).MinWidth(120);
    };
    // The stretches at both ends keep the buttons together in the middle of the column's height.
    const TLay moves = TLay::Column({
        TLay::Stretch(),
        button(btnAdd, "btnAdd", QStringLiteral("إضافة ->"), QStringLiteral("Add ->")),
        button(btnAddAll, "btnAddAll", QStringLiteral(" إضافة الكل ->>"), QStringLiteral("Add All ->>")),
        button(btnRemove, "btnRemove", QStringLiteral("<- حذف"), QStringLiteral("<- Remove")),
        button(btnRemoveAll, "btnRemoveAll", QStringLiteral("<<- حذف الكل"), QStringLiteral("<<- Remove All")),
        TLay::Stretch(),
    });
    TLay::Column({
        TitlePanel,
        user,
        users,
        TLay::Row({branches, moves, allowed}).Margins(6, 0, 6, 0).Grow(3),
    }).Margins(1, 1, 1, 8).Spacing(6).Into(this);

    connect(btnAdd, &QAbstractButton::clicked, this, guardedSlot([this] { btnAddClick(); }));
    connect(btnAddAll, &QAbstractButton::clicked, this, guardedSlot([this] { btnAddAllClick(); }));
    connect(btnRemove, &QAbstractButton::clicked, this, guardedSlot([this] { btnRemoveClick(); }));
    connect(btnRemoveAll, &QAbstractButton::clicked, this, guardedSlot([this] { btnRemoveAllClick(); }));

    // The handlers are set once the buttons exist, because UpdateButtons uses all four without a
    // null check. Only a move in db1 requeries; a move in db2 or db3 just refreshes the buttons.
    db1->afterScroll = [this](ClientDataSet&) { db1AfterScroll(); };
    db2->afterScroll = [this](ClientDataSet&) { UpdateButtons(); };
    db3->afterScroll = [this](ClientDataSet&) { UpdateButtons(); };
    // No list has been opened yet, so all four buttons start disabled.
    UpdateButtons();

    CloseOnEscape(Fx, this);
    // The users are read when the window opens, not when it is constructed. A failure leaves db1
    // closed, and that state, not the exception, is what cancels the opening.
    Fx->BeforeOpen = [this](QObject*, bool& Cancel) {
        setLayoutDirection(ApplicationIsRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
        try {
            OpenQuery(*db1, QStringLiteral("Branches_Alloweddb1"), QStringLiteral("Select * From secUsers Order By User_id;"));
        } catch (const Exception& e) {
            ShowError(objectName() + QStringLiteral(": ") + e.message());
        }
        // Without the users there is nothing to assign (OpenQuery said why).
        if (!db1->active())
            Cancel = true;
    };
    Fx->Loaded();
}

// Answers 0 when the users are closed, empty or the id is null. The button handlers take 0 as
// nothing to do, so no statement is sent for it.
int TBranchesAllowed::SelectedUser() const
{
    if (!db1->active() || db1->isEmpty())
        return 0;
    const Field* f = db1->fieldByName(QStringLiteral("User_id"));
    return f->isNull() ? 0 : f->asInteger();
}

// Fills both lists for the current user. With no user the id is 0 and the queries still run, so
// the left list can offer branches and enable the Add buttons; their handlers then return on the
// same 0.
void TBranchesAllowed::db1AfterScroll()
{
    const QString user = QString::number(SelectedUser());
    // The id goes into the text as a number made from an int, so it needs no quoting: user 7 gives
    // "User_id = 7". Rows of Branches with an id of 0 or below are left out here, as they are in
    // btnAddAllClick.
    OpenQuery(*db2, QStringLiteral("Branches_Alloweddb2"),
              QStringLiteral("Select Item_id, name_a, name_e From Branches Where ((Item_ID > 0) And (Not Exists (Select * "
                             "From Branch_user Where (Branch_id = Item_id) And (User_id = ")
                  + user + QStringLiteral(") ") + QStringLiteral(") ") + QStringLiteral(")) ")
                  + QStringLiteral("Order By Item_id; "));
    // The parameter has to be set before the query is opened, or the list would be read for the
    // previous user.
    db3->setParam(QStringLiteral("User_ID"), SelectedUser());
    // The left join keeps a row whose branch is no longer in Branches: it shows without a name and
    // can still be removed.
    OpenQuery(*db3, QStringLiteral("Branches_Alloweddb3"),
              QStringLiteral("Select Branch_user.*,  Name_a,  Name_e  From Branch_user Left Join Branches On "
                             "(Branch_user.Branch_id=Branches.Item_id) Where   User_id = :User_ID  Order By  Branch_id;"));
    UpdateButtons();
}

void TBranchesAllowed::UpdateButtons()
{
    const bool some = db2->active() && !db2->isEmpty();
    const bool allowed = db3->active() && !db3->isEmpty();
    btnAdd->setEnabled(some);
    btnAddAll->setEnabled(some);
    btnRemove->setEnabled(allowed);
    btnRemoveAll->setEnabled(allowed);
}

// Rereads the users after a write and returns to the same one. The handlers take the id before
// writing, since the reread may move the current row. The lists are then filled explicitly,
// without relying on the locate to fire afterScroll.
void TBranchesAllowed::Relocate(int UserID)
{
    RefreshAndLocate(*db1, QStringLiteral("User_id"), UserID);
    db1AfterScroll();
}

// Reads the user's DefaultBranchID option as a number; 0 stands for none. The user's own id passes
// without the rights check.
int TBranchesAllowed::DefaultBranch(int UserID) const
{
    // Another user's options are read only with a right over accounts (the
    // server shows anybody else their own rows alone): without it a default
    // branch could not be told from none, and is not taken away blindly.
    if (UserID != CurrentUser.User_id && (EncodeAdminFlags(CurrentUser) & TableRights::AccountFlags) == 0)
        ShowErrorAndAbort(ArabicOrEnglish(QStringLiteral("ليس لديك الصلاحية لعمل هذه الوظيفة"),
                                          QStringLiteral("You do not have permission to do this task")));
    // Without the row (or the table) the lookup answers "0": no default branch.
    return StrToIntOrZero(ServerDLookup(QStringLiteral("Options"), QStringLiteral("Option_Data"),
                                        QStringLiteral("(User_id = %1) And (Option_name = 'DefaultBranchID')").arg(UserID))
                              .toString());
}

void TBranchesAllowed::btnAddClick()
{
    const int user = SelectedUser();
    if (user == 0)
        return;
    // 0 means no branch is selected: nothing is inserted, but the lists are still reread.
    const int branch = db2->active() && !db2->isEmpty() ? db2->fieldByName(QStringLiteral("Item_id"))->asInteger() : 0;
    if (branch != 0)
        ServerExec(QStringLiteral("Insert Into Branch_user (User_id, Branch_id) Values (%1, %2)").arg(user).arg(branch));
    Relocate(user);
}

// The user's rows are deleted first so that the insert cannot duplicate them. With branches 1, 2
// and 3 and a user who has 1 and 3, two rows go and three are written. Each piece of text has its
// own arg(user), because arg fills only the literal it is called on.
void TBranchesAllowed::btnAddAllClick()
{
    const int user = SelectedUser();
    if (user == 0)
        return;
    // One run on the server: a failing insert leaves the user's branches as they were.
    ServerExec(QStringLiteral("Delete From Branch_User Where (User_id = %1);\n").arg(user)
               + QStringLiteral("Insert Into Branch_user (User_id, Branch_id)  Select %1, Item_id ").arg(user)
               + QStringLiteral(" From Branches ") + QStringLiteral(" Where (Item_id > 0);"));
    Relocate(user);
}

// The checks that need no server come first, the default branch lookup last. Each relies on
// ShowErrorAndAbort not returning, as nothing else keeps the Delete from running. For a user whose
// default is 3, removing 3 stops with text 2 and removing 4 goes through.
void TBranchesAllowed::btnRemoveClick()
{
    const int user = SelectedUser();
    if (user == 0)
        return;
    const int branch = db3->active() && !db3->isEmpty() ? db3->fieldByName(QStringLiteral("Branch_id"))->asInteger() : 0;
    if (branch == 1)
        ShowErrorAndAbort(Fx->GetStr(3));
    if (branch == 0)
        ShowErrorAndAbort(Fx->GetStr(1));
    // A missing default reads as 0 and cannot match here, because branch 0 was refused above.
    if (DefaultBranch(user) == branch)
        ShowErrorAndAbort(Fx->GetStr(2));
    ServerExec(QStringLiteral("Delete From Branch_user  Where (User_id=%1) And (Branch_id=%2)").arg(user).arg(branch));
    Relocate(user);
}

void TBranchesAllowed::btnRemoveAllClick()
{
    const int user = SelectedUser();
    if (user == 0)
        return;
    // The kept list starts with branch 1, so the In clause is never empty. A default of 5 makes it
    // "1,5"; a default of 0 or 1 leaves "1". DefaultBranch runs before the Delete, so a user
    // without the right to read the option removes nothing.
    QString kept = QStringLiteral("1");
    const int defaultBranch = DefaultBranch(user);
    if (defaultBranch > 0 && defaultBranch != 1)
        kept += QStringLiteral(",") + QString::number(defaultBranch);
    ServerExec(QStringLiteral("Delete From Branch_user  Where (not (Branch_id in (") + kept + QStringLiteral("))) ")
               + QStringLiteral("and (User_id=%1)").arg(user));
    Relocate(user);
}

// Answers 0 without opening when the privilege is missing or other forms are open, otherwise the
// dialog's own result. The board is refreshed whatever that result is, since the buttons have
// already written their changes.
int ShowBranchesAllowed()
{
    if (!HasPrivilege(QStringLiteral("Branches_Allowed"), QStringLiteral("Open")))
        return 0;
    if (!NoOtherFormsOpen())
        return 0;
    int result = 0;
    {
        // The inner block destroys the dialog and its data sets before the board is laid out
        // again.
        TBranchesAllowed dialog(QApplication::activeWindow());
        result = dialog.RunModal();
    }
    // The board shows only the vehicles of the allowed branches.
    if (TClientMainForm* main = ClientMainForm())
        if (TBoardWindow* board = main->Board())
            board->RefreshLayout();
    return result;
}

void RegisterBranchesAllowed()
{
    // Callers find the window by this key, which differs from the privilege name checked on
    // opening. The dialog's result is dropped here.
    RegisterProcedure(QStringLiteral("AllowedBranches"), [] { ShowBranchesAllowed(); });
}
