/*
 * Edits one group, whose administration flags are packed into the integer field Features. dbGr
 * holds the group's row and dbPermisions shows the same flags as separate boxes, so
 * FillPermissions unpacks them whenever the row changes and StorePermissions must pack them again
 * before the row is posted. Posting drives the save: beforePost checks the name, and afterPost
 * sends the row to the server and then passes the flags on to the members. An exception in that
 * chain leaves btnSaveClick before done(), so the dialog stays open.
 */
#include "Group_Details.h"

#include "Atomic_Batch.h"
#include "Save_Runner.h"

#include "Common_Types_Rights.h"
#include "Table_Rights.h"
#include "Server_Link.h"
#include "DataSource.h"
#include "Form_Rows.h"
#include "Data_Access.h"
#include "Sec_Admin.h"
#include "Sec_Row_Dialog.h"
#include "T11_Messages.h"
#include "T11_dbControls.h"

#include <QApplication>
#include <QFrame>

TGroupDetails::TGroupDetails(int GroupID, QWidget* parent)
    : TModalForm(parent)
    , GroupID(GroupID)
{
    setObjectName(QStringLiteral("GroupDetails"));
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::Normal);
    Fx->Options = FoAutoCenter | FoSavePosition;
    Fx->set_Captions(QStringLiteral("بيانات مجموعة"), QStringLiteral("Group details"));
    Fx->BiStrings.Add(1, QStringLiteral("اسم المجموعة موجود مسبقا"), QStringLiteral("Group name already Exist"), RaAbort);
    Fx->BiStrings.Add(2, QStringLiteral("اسم المجموعة غير صحيح"), QStringLiteral("Invalid group name"), RaAbort);

    dbGr = new ClientDataSet(this);
    dbGr->setObjectName(QStringLiteral("dbGr"));
    dsGr = new DataSource(dbGr, this);
    dbPermisions = new ClientDataSet(this);
    dbPermisions->setObjectName(QStringLiteral("dbPermisions"));
    DeclareSecPermissions(*dbPermisions, false);
    dsPermisions = new DataSource(dbPermisions, this);

    const auto framed = [](const char* name) {
        return [name](QFrame* f) {
            f->setObjectName(QString::fromLatin1(name));
            f->setFrameShape(QFrame::StyledPanel);
        };
    };
    QFrame* nameFrame = nullptr;
    QFrame* flagsFrame = nullptr;
    // The flag boxes are made in their panel, once it is made; two to a line.
    const auto flags = [&] {
        FlagBoxes = CreateSecFlagBoxes(flagsFrame, dsPermisions);
        return std::vector<TLay>(FlagBoxes.begin(), FlagBoxes.end());
    };
    // The order of evaluation matters here: a braced list runs from left to right, and since C++17
    // the object of a chained call is evaluated before the call's arguments. So each frame exists
    // by the time the controls inside Holds take it as their parent.
    TLay::Column({
        TitlePanel = CreateTitlePanel(this, QStringLiteral("بيانات مجموعة"), QStringLiteral("Group details")),
        TMake(nameFrame, this).With(framed("pnlName")).Holds(TLay::Row({
            TMake<Tx11Label>::New(QStringLiteral("اسم المجموعة"), QStringLiteral("Group name"), nameFrame)
                .Transparent()
                .Buddy(xUser_name),
            TMake(xUser_name, nameFrame)
                .Name(QStringLiteral("xUser_name"))
                .Field(dsGr, QStringLiteral("User_name"))
                .FixedSize(2)
                .Grow(1),
        })),
        TMake(flagsFrame, this).With(framed("pnlPermissions")).Holds(TLay::Grid(2, flags())),
        TLay::Row({
            TLay::Stretch(),
            TMake(btnSave, QStringLiteral("موافق"), QStringLiteral("OK"), this)
                .Name(QStringLiteral("btnSave"))
                .EnabledWhen(txEditing)
                .HotKey(VK::Return)
                .MinWidth(85),
            TMake(btnCancel, QStringLiteral("الغاء"), QStringLiteral("Cancel"), this)
                .Name(QStringLiteral("btnCancel"))
                .EnabledWhen(txAllways)
                .HotKey(VK::Escape)
                .MinWidth(85),
            TLay::Space(8),
        }),
    }).Margins(1, 1, 1, 8).Spacing(6).Into(this);
    pnlName = nameFrame;
    pnlPermissions = flagsFrame;
    btnSave->OnClick = [this](QObject*) { btnSaveClick(); };
    btnCancel->OnClick = [this](QObject*) { btnCancelClick(); };

    Binding = new TSecPanelBinding(this, {btnSave, btnCancel});
    Binding->AddPanel(pnlName, dsGr);
    Binding->AddPanel(pnlPermissions, dsPermisions);
    Binding->Bind(dsGr);

    dbGr->onNewRecord = [](ClientDataSet& ds) {
        // The id is fetched when the row is inserted, not when it is saved, because beforePost
        // sends it with the name and afterPost needs it for the members.
        ds.fieldByName(QStringLiteral("User_id"))->setValue(ServerGetNextID(QStringLiteral("secUsers"), QStringLiteral("User_ID"), QString()));
    };
    dbGr->beforeEdit = [](ClientDataSet&) {
        // StorePermissions also comes through here when it puts an existing group into edit, so
        // without this right a save stops before Features is changed.
        if (!HasPrivilege(QStringLiteral("Group_Details"), QStringLiteral("Edit")))
            ShowErrorAndAbort(ArabicOrEnglish(QStringLiteral("ليس لديك الصلاحية لعمل هذه الوظيفة"),
                                              QStringLiteral("You do not have permission to do this task")));
    };
    dbGr->beforePost = [this](ClientDataSet& ds) {
        const int id = ds.fieldByName(QStringLiteral("User_id"))->asInteger();
        const QString name = ds.fieldByName(QStringLiteral("User_name"))->asString();
        // The local test comes first and spares a server call for a name that cannot be used
        // anyway. The id goes to the server with the name, so that the group's own row can be told
        // from another row of the same name. Either abort stops the post.
        if (SecNameInvalid(name))
            ShowErrorAndAbort(Fx->GetStr(2), xUser_name);
        if (!SecurityClient().IsUserNameValid(id, name))
            ShowErrorAndAbort(Fx->GetStr(1), xUser_name);
    };
    dbGr->afterPost = [](ClientDataSet& ds) {
        // A save that does not go through leaves the typing in edit.
        const TSaveScope scope{&ds};
        // Read before the refresh: the query of a new group (User_ID=0) no
        // longer finds its row, and id 0 would stand for every group.
        const int id = ds.fieldByName(QStringLiteral("User_id"))->asInteger();
        // Read this early for the same reason: after the refresh there may be no current row.
        const bool isGroup = ds.fieldByName(QStringLiteral("Parent_id"))->asInteger() == 0;
        TAtomicBatch batch;
        batch.ApplyUpdates(ds);
        // False means the save did not go through. EAbort then leaves post() as an exception, so
        // neither the refresh nor the copying to the members runs.
        if (!TSaveRunner(batch).Run())
            throw EAbort();
        ds.refresh();
        // A group's flags are its members' flags.
        if (isGroup && id > 0)
            SecurityClient().OverrideChildrenPremissions(id, 0);
    };
    // Brings the boxes into line with the row dbGr has moved to.
    dbGr->afterScroll = [this](ClientDataSet&) { FillPermissions(); };
    Sec_Row_Dialog::RefuseEditsWithoutRight({dbPermisions});
    Sec_Row_Dialog::WireOpening(Fx, this, [this] { Open(); });
}

void TGroupDetails::Open()
{
    if (!Sec_Row_Dialog::OpenRow(this, *dbGr, GroupID))
        return;
    // With id 0 the query has opened without finding a row, and the insert supplies the one to
    // edit.
    if (GroupID == 0) {
        dbGr->insert();
        dbGr->fieldByName(QStringLiteral("Parent_id"))->setAsInteger(0);
        // A new group may do everything until its flags are unticked.
        dbGr->fieldByName(QStringLiteral("Features"))->setAsInteger(TableRights::EveryFlag);
        // Called by hand because Features was set after the insert; setting a field does not
        // scroll the set, so the boxes would not follow.
        FillPermissions();
        xUser_name->setFocus();
    }
    Binding->Bind(dsGr);
}

void TGroupDetails::FillPermissions()
{
    // Without an open set, id and flags both count as 0.
    const int id = dbGr->active() ? dbGr->fieldByName(QStringLiteral("User_id"))->asInteger() : 0;
    const int features = dbGr->active() ? dbGr->fieldByName(QStringLiteral("Features"))->asInteger() : 0;
    FillSecPermissions(*dbPermisions, id, features);
}

void TGroupDetails::StorePermissions()
{
    dbPermisions->edit();
    const int mask = SecPermissionsMask(*dbPermisions);
    dbPermisions->edit();
    dbPermisions->fieldByName(QStringLiteral("Perm_group"))->setAsInteger(mask);
    dbPermisions->post();
    // An existing group whose name was not touched is still in Browse and must be put into edit
    // before a field can be set; a new one is already in insert.
    if (dbGr->state() == DataSetState::Browse)
        dbGr->edit();
    dbGr->fieldByName(QStringLiteral("Features"))->setAsInteger(mask);
}

void TGroupDetails::btnSaveClick()
{
    // This flag is a separate matter from the right "Edit" that beforeEdit asks for: saving an
    // existing group takes both.
    if (!CurrentUser.secUser.CanEditPerm)
        ShowErrorAndAbort(SecNoRightsForTask());
    if (!dbGr->active())
        return;
    // Must come before the post, since afterPost sends the row as it then stands; flags stored
    // later would miss the save.
    StorePermissions();
    dbGr->post();
    done(mrOk);
}

void TGroupDetails::btnCancelClick()
{
    // Drops the typing, or the whole row when it was a new one.
    if (dbGr->active())
        dbGr->cancel();
    done(mrCancel);
}

bool ShowGroupDetails(int GroupID)
{
    // A missing right gives the same False as a cancelled dialog and shows no message here, so a
    // caller only learns that there is nothing to reload.
    if (!HasPrivilege(QStringLiteral("Group_Details"), QStringLiteral("Open")))
        return false;
    TGroupDetails dialog(GroupID, QApplication::activeWindow());
    return dialog.RunModal() == mrOk;
}
