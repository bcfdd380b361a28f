/*
 * Builds the branch window in code and ties its dataset's events to the rules for changing a
 * branch. The constructor sets up the in-use tests, messages and controls, then hooks the handlers
 * and calls Loaded last. Inserting, editing and deleting each ask for their right first, while
 * posting checks the names, the number and the "Active" flag. A check that fails aborts, so the
 * steps after it do not run. Once a post or delete has gone through, the changes are sent to the
 * server.
 */
#include "Branches_List.h"

#include "Client_Main_Form.h"
#include "Common_Types_Widgets.h"
#include "Db_Memo.h"
#include "Field.h"
#include "Form_Rows.h"
#include "Data_Access.h"
#include "T11_Controls_Labels.h"
#include "T11_Messages.h"
#include "T11_dbControls_Edits.h"
#include "T60_Ctrls_DBCheckBox.h"
#include "T60_dbGrid.h"


TBranchesList::TBranchesList(QWidget* parent)
    : TCodeTableForm(QStringLiteral("BranchesList"), QStringLiteral("Branches_List"), QStringLiteral("Branches"),
                     parent)
{
    // IsItemInUse puts the branch number in place of %1, so branch 7 is counted with Branch_id=7
    // in Branch_User and then in Vehicles. One row in either table is enough to block the change.
    InUseTests = {{QStringLiteral("Branch_User"), QStringLiteral("Branch_id=%1")},
                  {QStringLiteral("Vehicles"), QStringLiteral("Branch_id=%1")}};
    Fx->set_Captions(QStringLiteral("  بيانات الفروع"), QStringLiteral("  Branches details"));
    // These numbers are the keys the handlers pass on: 1, 9 and 10 from dbBeforePost to the shared
    // name checks, 11 to ConfirmAndDelete, the rest straight to GetStr. Renumber both places
    // together.
    const struct {
        int id;
        const char16_t* a;
        const char* e;
    } messages[] = {
        {1, u"اسم الفرع غير صحيح. من فضلك أدخل اسم الفرع العربي أو الأجنبي.",
         "Incorrect branch name. Please enter Arabic and/or English name."},
        {2, u"لا يمكن إلغاء هذا الفرع لأنه الفرع الرئيسي.", "Can't delete main branch."},
        {3, u"لايمكن إلغاء هذا السجل لأنه مستخدم في البيانات الأخرى.", "Record already used. Can't delete."},
        {4, u"لا يمكن جعل هذا الفرع غير متاح لأنه مستخدم في البيانات الأخرى.",
         "Branch already used. Can't make this branch inactive ."},
        {9, u"الاسم العربي مكرر.", "Arabic name already exists."},
        {10, u"الاسم الأجنبي مكرر.", "English name already exists."},
        {11, u"سيتم إلغاء السجل الحالى.", "Attempt to delete the current record."},
    };
    for (const auto& m : messages)
        Fx->BiStrings.Add(m.id, QString::fromUtf16(m.a), QString::fromLatin1(m.e), RaNothing);

    // The columns take 60 + 170 = 230 of the 262 pixels, which leaves 32 for the row indicator,
    // the grid lines and the frame.
    NewListGrid(G1, QStringLiteral(" رقم الفرع"), QStringLiteral("#"), 60, QStringLiteral(" اسم الفرع"),
                QStringLiteral("Branch name"), 170, 262);
    // This call creates btnDel and btnClose, so it must come before the lines that set them up.
    // Both get atUserOnClick because this window supplies their click handlers.
    TLay editBar = NewEditBar(xPanel2, atUserOnClick, atUserOnClick);
    btnDel->set_EnabledWhen(txBrowsingNotEmpty);
    btnDel->OnClick = [this](QObject* Sender) { ButtonCLick(Sender); };
    // Close is always enabled, and made after Cancel: Esc closes the window
    // even while a branch is being edited (the edit is dropped).
    btnClose->set_EnabledWhen(txAllways);
    btnClose->OnClick = [this](QObject*) { Fx->Close(); };

    const auto memo = [this](TdbMemo*& out, const char* name, const char* field) {
        return TMake(out, this).Name(QString::fromLatin1(name)).Field(ds, QString::fromLatin1(field)).With(
            [](TdbMemo* m) {
                m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                m->setFixedHeight(58);
            });
    };
    const auto label = [this](const char16_t* a, const char* e) {
        return TMake<Tx11Label>::New(QString::fromUtf16(a), QString::fromLatin1(e), this).MinWidth(96);
    };
    // Qt swaps left and right alignment in a right-to-left layout. AlignAbsolute prevents that, so
    // the Arabic name stays on the right and the English one on the left in either layout.
    const auto name = [this](Tx11dbEdit*& out, const char* objectName, const char* field, Qt::Alignment side) {
        return NewDbEdit(out, objectName, field).With([side](Tx11dbEdit* e) { e->setAlignment(side | Qt::AlignAbsolute); });
    };
    TLay::Row({
        G1,
        TLay::Column({
            editBar,
            TLay::Grid(2, {
                label(u"رقم الفرع", "Branch no."),
                TLay::Row({
                    NewDbEdit(xItem_id, "xItem_id", "Item_id").MaxWidth(70),
                    TLay::Space(16),
                    TMake(xIs_active, QStringLiteral("متاح"), QStringLiteral("Active"), this)
                        .Name(QStringLiteral("xIs_active"))
                        .Field(ds, QStringLiteral("Is_active"))
                        .With([](Tx60DBCheckBox* c) {
                            c->set_ValueChecked(QStringLiteral("True"));
                            c->set_ValueUnchecked(QStringLiteral("False"));
                        }),
                    TLay::Stretch(),
                }),
                label(u"اسم الفرع", "Arabic name"), name(xName_a, "xName_a", "Name_a", Qt::AlignRight),
                label(u"الاسم الأجنبي", "English name"), name(xName_e, "xName_e", "Name_e", Qt::AlignLeft),
                label(u"العنوان", "Address").Align(Qt::AlignTop), memo(xAddress, "xAddress", "Address"),
                label(u"اسم المسئول", "Contact"), NewDbEdit(xContact, "xContact", "Contact"),
                label(u"أرقام الهاتف", "Phones"),
                TLay::Row({NewDbEdit(xPhone_1, "xPhone_1", "Phone_1").MinWidth(60),
                           NewDbEdit(xPhone_2, "xPhone_2", "Phone_2").MinWidth(60),
                           NewDbEdit(xPhone_3, "xPhone_3", "Phone_3").MinWidth(60)}),
                label(u"رقم الفاكس", "Fax"),
                NewDbEdit(xFax, "xFax", "Fax").MaxWidth(120).Align(Qt::AlignLeft),
                label(u"ملاحظات", "Remarks").Align(Qt::AlignTop), memo(xRemarks, "xRemarks", "Remarks"),
            }).Margins(6, 8, 6, 6).Spacing(-1, 6).ColumnStretch({0, 1}),
            TLay::Stretch(),
        }).Grow(1),
    }).Margins(4).Into(this);

    setFixedSize(656, 428);

    db->beforeInsert = [this](ClientDataSet&) { dbBeforeInsert(); };
    db->onNewRecord = [this](ClientDataSet&) { dbNewRecord(); };
    db->beforeEdit = [this](ClientDataSet&) { dbBeforeEdit(); };
    db->beforePost = [this](ClientDataSet&) { dbBeforePost(); };
    db->afterPost = [this](ClientDataSet&) { dbAfterPost(); };
    // A delete shares the post handler, because it too has to be sent to the server.
    db->afterDelete = [this](ClientDataSet&) { dbAfterPost(); };
    db->beforeDelete = [this](ClientDataSet&) { dbBeforeDelete(); };
    Fx->BeforeOpen = [this](QObject*, bool& Cancel) { FxOpen(Cancel); };
    Fx->Loaded();
}

// Cancel comes back true if the query fails and false once the rows are loaded. The condition
// keeps zero and negative ids out of the grid.
void TBranchesList::FxOpen(bool& Cancel)
{
    // The opener asked for the right to open.
    OpenTable(Cancel, false, QStringLiteral("Select * From Branches Where (Item_ID > 0) Order By Item_id;"));
    // The number is set by dbNewRecord and dbBeforePost, so the user may not type over it.
    SetControlsEditable({xItem_id}, false);
}

// A missing right aborts here, before dbNewRecord asks the server for a number.
void TBranchesList::dbBeforeInsert()
{
    xName_a->setFocus(Qt::OtherFocusReason);
    RequirePrivilege(QStringLiteral("Add"));
}

// The number shown while typing is provisional: dbBeforePost asks for it again when the new branch
// is saved.
void TBranchesList::dbNewRecord()
{
    db->fieldByName(QStringLiteral("Item_id"))
        ->setValue(ServerGetNextID(QStringLiteral("Branches"), QStringLiteral("Item_id"), QStringLiteral("Item_id <> -1")));
    db->fieldByName(QStringLiteral("Is_active"))->setAsBoolean(true);
}

void TBranchesList::dbBeforeEdit()
{
    RequirePrivilege(QStringLiteral("Edit"));
}

// The order matters: RequireAName may copy one name into the other, so the duplicate check has to
// come before it. The in-use test runs last, on the final number. If branch 5 is made inactive
// while a vehicle has Branch_id=5, the count is 1 and message 4 stops the post.
void TBranchesList::dbBeforePost()
{
    RefuseDuplicateNames(9, 10, xName_a, xName_e);
    TakeNextIdWhenInserting(QStringLiteral("Item_id <> -1"));
    RequireAName(1, xName_a);
    // Only a branch being made inactive is tested.
    if (!db->fieldByName(QStringLiteral("Is_active"))->asBoolean() && IsItemInUse(CurrentId(), false))
        ShowErrorAndAbort(Fx->GetStr(4));
}

void TBranchesList::dbAfterPost()
{
    SendChanges();
}

// Runs for each delete on the dataset, whatever started it, so the right is tested here even
// though ConfirmAndDelete has already asked for it.
void TBranchesList::dbBeforeDelete()
{
    RequirePrivilege(QStringLiteral("Delete"));
    if (CurrentId() < 0)
        ShowErrorAndAbort(Fx->GetStr(2));
    if (IsItemInUse(CurrentId(), false))
        ShowErrorAndAbort(Fx->GetStr(3), G1);
}

// Does nothing on a closed or empty dataset. The in-use test comes only after the user has
// confirmed, when the removal reaches dbBeforeDelete.
void TBranchesList::ButtonCLick(QObject* Sender)
{
    if (Sender != btnDel || !db->active() || db->isEmpty())
        return;
    ConfirmAndDelete(11);
}

// The form name repeats the one the constructor hands to TCodeTableForm, since an open window is
// looked up by it. Returns null when the right is missing.
QWidget* BranchesList()
{
    return OpenCodeTableWindow(QStringLiteral("Branches_List"), QStringLiteral("BranchesList"),
                               [] { return new TBranchesList; });
}

void RegisterBranchesList()
{
    RegisterMenuRoutine(QStringLiteral("BranchesList"), [] { BranchesList(); });
}
