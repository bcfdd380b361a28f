#include "Branches_Allowed.h"


#include "Client_Main_Form.h"
#include "Common_Types_Registries.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Widgets.h"
#include "DataSource.h"
#include "Server_Link.h"
#include "Data_Access.h"
#include "T11_Messages.h"
#include "T11_Routines.h"
#include "T11_dbControls.h"
#include "T11_dbGrid.h"
#include "Table_Rights.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

TBranchesAllowed::TBranchesAllowed(QWidget* parent)
    : TModalForm(parent)
{
    setObjectName(QStringLiteral("BranchesAllowed"));
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::Normal);
    Fx->Options = FoAutoCenter | FoSavePosition;
    Fx->set_Captions(QStringLiteral(" الفروع المتاحة للمستخدمين "), QStringLiteral("Allowed Branches"));
    Fx->BiStrings.Add(1, QStringLiteral("لا يمكن جعل هذا الفرع غير متاح لأنه مستخدم حاليا."),
                      QStringLiteral("Can't make this branch unallowed, because it is currently used."), RaAbort);
    Fx->BiStrings.Add(2, QStringLiteral("لا يمكن جعل هذا الفرع غير متاح لأنه الفرع الإفتراضى للمستخدم."),
                      QStringLiteral("Can't make this branch unallowed, because it is the default branch for this user."), RaAbort);
    Fx->BiStrings.Add(3, QStringLiteral("لا يمكن جعل الفرع الرئيسى غير متاح."),
                      QStringLiteral("Can't make the Basic Branch unallowed."), RaAbort);

    db1 = new ClientDataSet(this);
    db1->setObjectName(QStringLiteral("db1"));
    db2 = new ClientDataSet(this);
    db2->setObjectName(QStringLiteral("db2"));
    db3 = new ClientDataSet(this);
    db3->setObjectName(QStringLiteral("db3"));
    ds1 = new DataSource(db1, this);
    ds2 = new DataSource(db2, this);
    ds3 = new DataSource(db3, this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 8);
    outer->setSpacing(6);
    TitlePanel = CreateTitlePanel(this, QStringLiteral(" الفروع المتاحة للمستخدمين "), QStringLiteral("Allowed Branches"));
    outer->addWidget(TitlePanel);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(8, 0, 8, 0);
    xUserName = new Tx11dbText(this);
    xUserName->setObjectName(QStringLiteral("xUserName"));
    xUserName->set_DataSource(ds1);
    xUserName->set_DataFields(QStringLiteral("User_Name"), QStringLiteral("User_Name"));
    xUserName->set_Transparent(true);
    {
        QFont f = xUserName->font();
        f.setBold(true);
        xUserName->setFont(f);
    }
    btnClose = new Tx11dbSpeedButton(QStringLiteral("خروج"), QStringLiteral("Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->set_DataSource(ds1);
    btnClose->set_DataAction(atCloseForm);
    btnClose->set_HotKey(VK::Escape);
    btnClose->setMinimumWidth(90);
    top->addWidget(xUserName, 1);
    top->addWidget(btnClose);
    outer->addLayout(top);

    auto grid = [this](const char* name, DataSource* source) {
        auto* g = new Tx11dbGrid(this);
        g->setObjectName(QString::fromLatin1(name));
        g->set_DataSource(source);
        g->set_ReadOnly(true);
        g->set_Options(g->Options() | dgRowSelect);
        return g;
    };
    Grid1 = grid("Grid1", ds1);
    Grid1->AddColumn(QStringLiteral("User_Name"), QStringLiteral("User_Name"), QStringLiteral(" اسم المستخدم"),
                     QStringLiteral(" User name"))
        ->set_AutoSize(true);
    Grid1->setMinimumHeight(150);
    outer->addWidget(Grid1, 2);

    auto* lists = new QHBoxLayout;
    lists->setContentsMargins(6, 0, 6, 0);
    Grid2 = grid("Grid2", ds2);
    Grid2->AddColumn(QStringLiteral("Name_a"), QStringLiteral("Name_e"), QStringLiteral(" الفروع"), QStringLiteral(" Branches"))
        ->set_AutoSize(true);
    Grid3 = grid("Grid3", ds3);
    Grid3->AddColumn(QStringLiteral("Name_a"), QStringLiteral("Name_e"), QStringLiteral("الفروع المتاحة"),
                     QStringLiteral(" Allowed Banches"))
        ->set_AutoSize(true);
    for (Tx11dbGrid* g : {Grid2, Grid3})
        g->setMinimumSize(220, 180);
    auto* buttons = new QVBoxLayout;
    buttons->addStretch(1);
    auto button = [this, buttons](const char* name, const QString& captionA, const QString& captionE) {
        auto* b = new Tx11SpeedButton(captionA, captionE, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setMinimumWidth(120);
        buttons->addWidget(b);
        return b;
    };
    btnAdd = button("btnAdd", QStringLiteral("إضافة ->"), QStringLiteral("Add ->"));
    btnAddAll = button("btnAddAll", QStringLiteral(" إضافة الكل ->>"), QStringLiteral("Add All ->>"));
    btnRemove = button("btnRemove", QStringLiteral("<- حذف"), QStringLiteral("<- Remove"));
    btnRemoveAll = button("btnRemoveAll", QStringLiteral("<<- حذف الكل"), QStringLiteral("<<- Remove All"));
    buttons->addStretch(1);
    lists->addWidget(Grid2, 1);
    lists->addLayout(buttons);
    lists->addWidget(Grid3, 1);
    outer->addLayout(lists, 3);

    connect(btnAdd, &QAbstractButton::clicked, this, guardedSlot([this] { btnAddClick(); }));
    connect(btnAddAll, &QAbstractButton::clicked, this, guardedSlot([this] { btnAddAllClick(); }));
    connect(btnRemove, &QAbstractButton::clicked, this, guardedSlot([this] { btnRemoveClick(); }));
    connect(btnRemoveAll, &QAbstractButton::clicked, this, guardedSlot([this] { btnRemoveAllClick(); }));

    db1->afterScroll = [this](ClientDataSet&) { db1AfterScroll(); };
    db2->afterScroll = [this](ClientDataSet&) { UpdateButtons(); };
    db3->afterScroll = [this](ClientDataSet&) { UpdateButtons(); };
    UpdateButtons();

    CloseOnEscape(Fx, this);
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

int TBranchesAllowed::SelectedUser() const
{
    if (!db1->active() || db1->isEmpty())
        return 0;
    const Field* f = db1->fieldByName(QStringLiteral("User_id"));
    return f->isNull() ? 0 : f->asInteger();
}

void TBranchesAllowed::db1AfterScroll()
{
    const QString user = QString::number(SelectedUser());
    OpenQuery(*db2, QStringLiteral("Branches_Alloweddb2"),
              QStringLiteral("Select Item_id, name_a, name_e From Branches Where ((Item_ID > 0) And (Not Exists (Select * "
                             "From Branch_user Where (Branch_id = Item_id) And (User_id = ")
                  + user + QStringLiteral(") ") + QStringLiteral(") ") + QStringLiteral(")) ")
                  + QStringLiteral("Order By Item_id; "));
    db3->setParam(QStringLiteral("User_ID"), SelectedUser());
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

void TBranchesAllowed::Relocate(int UserID)
{
    RefreshAndLocate(*db1, QStringLiteral("User_id"), UserID);
    db1AfterScroll();
}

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
    const int branch = db2->active() && !db2->isEmpty() ? db2->fieldByName(QStringLiteral("Item_id"))->asInteger() : 0;
    if (branch != 0)
        ServerExec(QStringLiteral("Insert Into Branch_user (User_id, Branch_id) Values (%1, %2)").arg(user).arg(branch));
    Relocate(user);
}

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
    QString kept = QStringLiteral("1");
    const int defaultBranch = DefaultBranch(user);
    if (defaultBranch > 0 && defaultBranch != 1)
        kept += QStringLiteral(",") + QString::number(defaultBranch);
    ServerExec(QStringLiteral("Delete From Branch_user  Where (not (Branch_id in (") + kept + QStringLiteral("))) ")
               + QStringLiteral("and (User_id=%1)").arg(user));
    Relocate(user);
}

int ShowBranchesAllowed()
{
    if (!HasPrivilege(QStringLiteral("Branches_Allowed"), QStringLiteral("Open")))
        return 0;
    if (!NoOtherFormsOpen())
        return 0;
    int result = 0;
    {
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
    RegisterProcedure(QStringLiteral("AllowedBranches"), [] { ShowBranchesAllowed(); });
}
