#include "Branches_List.h"

#include "Client_Main_Form.h"
#include "Common_Types_Widgets.h"
#include "Db_Memo.h"
#include "Field.h"
#include "Data_Access.h"
#include "T11_Controls_Labels.h"
#include "T11_Messages.h"
#include "T11_dbControls_Edits.h"
#include "T60_Ctrls_DBCheckBox.h"
#include "T60_dbGrid.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

TBranchesList::TBranchesList(QWidget* parent)
    : TCodeTableForm(QStringLiteral("BranchesList"), QStringLiteral("Branches_List"), QStringLiteral("Branches"),
                     parent)
{
    InUseTests = {{QStringLiteral("Branch_User"), QStringLiteral("Branch_id=%1")},
                  {QStringLiteral("Vehicles"), QStringLiteral("Branch_id=%1")}};
    Fx->set_Captions(QStringLiteral("  بيانات الفروع"), QStringLiteral("  Branches details"));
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

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    G1 = AddListGrid(outer, QStringLiteral(" رقم الفرع"), QStringLiteral("#"), 60, QStringLiteral(" اسم الفرع"),
                     QStringLiteral("Branch name"), 170, 262);

    auto* right = new QVBoxLayout;
    outer->addLayout(right, 1);
    xPanel2 = AddEditBar(right, atUserOnClick, atUserOnClick);
    btnDel->set_EnabledWhen(txBrowsingNotEmpty);
    btnDel->OnClick = [this](QObject* Sender) { ButtonCLick(Sender); };
    // Close is always enabled, and made after Cancel: Esc closes the window
    // even while a branch is being edited (the edit is dropped).
    btnClose->set_EnabledWhen(txAllways);
    btnClose->OnClick = [this](QObject*) { Fx->Close(); };

    auto edit = [this](const char* name, const char* field) { return NewDbEdit(name, field); };
    auto memo = [this](const char* name, const char* field) {
        auto* m = new TdbMemo(this);
        m->setObjectName(QString::fromLatin1(name));
        m->set_DataSource(ds);
        m->set_DataField(QString::fromLatin1(field));
        m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m->setFixedHeight(58);
        return m;
    };
    auto label = [this](const char16_t* a, const char* e) {
        auto* l = new Tx11Label(QString::fromUtf16(a), QString::fromLatin1(e), this);
        l->setMinimumWidth(96);
        return l;
    };
    xItem_id = edit("xItem_id", "Item_id");
    xItem_id->setMaximumWidth(70);
    xIs_active = new Tx60DBCheckBox(QStringLiteral("متاح"), QStringLiteral("Active"), this);
    xIs_active->setObjectName(QStringLiteral("xIs_active"));
    xIs_active->set_DataSource(ds);
    xIs_active->set_DataField(QStringLiteral("Is_active"));
    xIs_active->set_ValueChecked(QStringLiteral("True"));
    xIs_active->set_ValueUnchecked(QStringLiteral("False"));
    xName_a = edit("xName_a", "Name_a");
    xName_a->setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    xName_e = edit("xName_e", "Name_e");
    xName_e->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    xAddress = memo("xAddress", "Address");
    xContact = edit("xContact", "Contact");
    xPhone_1 = edit("xPhone_1", "Phone_1");
    xPhone_2 = edit("xPhone_2", "Phone_2");
    xPhone_3 = edit("xPhone_3", "Phone_3");
    xFax = edit("xFax", "Fax");
    xFax->setMaximumWidth(120);
    xRemarks = memo("xRemarks", "Remarks");

    auto* fields = new QGridLayout;
    fields->setContentsMargins(6, 8, 6, 6);
    fields->setVerticalSpacing(6);
    auto* idRow = new QHBoxLayout;
    idRow->addWidget(xItem_id);
    idRow->addSpacing(16);
    idRow->addWidget(xIs_active);
    idRow->addStretch(1);
    auto* phones = new QHBoxLayout;
    for (Tx11dbEdit* p : {xPhone_1, xPhone_2, xPhone_3}) {
        p->setMinimumWidth(60);
        phones->addWidget(p);
    }
    int row = 0;
    fields->addWidget(label(u"رقم الفرع", "Branch no."), row, 0);
    fields->addLayout(idRow, row++, 1);
    fields->addWidget(label(u"اسم الفرع", "Arabic name"), row, 0);
    fields->addWidget(xName_a, row++, 1);
    fields->addWidget(label(u"الاسم الأجنبي", "English name"), row, 0);
    fields->addWidget(xName_e, row++, 1);
    fields->addWidget(label(u"العنوان", "Address"), row, 0, Qt::AlignTop);
    fields->addWidget(xAddress, row++, 1);
    fields->addWidget(label(u"اسم المسئول", "Contact"), row, 0);
    fields->addWidget(xContact, row++, 1);
    fields->addWidget(label(u"أرقام الهاتف", "Phones"), row, 0);
    fields->addLayout(phones, row++, 1);
    fields->addWidget(label(u"رقم الفاكس", "Fax"), row, 0);
    fields->addWidget(xFax, row++, 1, Qt::AlignLeft);
    fields->addWidget(label(u"ملاحظات", "Remarks"), row, 0, Qt::AlignTop);
    fields->addWidget(xRemarks, row++, 1);
    fields->setColumnStretch(1, 1);
    right->addLayout(fields);
    right->addStretch(1);

    setFixedSize(656, 428);

    db->beforeInsert = [this](ClientDataSet&) { dbBeforeInsert(); };
    db->onNewRecord = [this](ClientDataSet&) { dbNewRecord(); };
    db->beforeEdit = [this](ClientDataSet&) { dbBeforeEdit(); };
    db->beforePost = [this](ClientDataSet&) { dbBeforePost(); };
    db->afterPost = [this](ClientDataSet&) { dbAfterPost(); };
    db->afterDelete = [this](ClientDataSet&) { dbAfterPost(); };
    db->beforeDelete = [this](ClientDataSet&) { dbBeforeDelete(); };
    Fx->BeforeOpen = [this](QObject*, bool& Cancel) { FxOpen(Cancel); };
    Fx->Loaded();
}

void TBranchesList::FxOpen(bool& Cancel)
{
    // The opener asked for the right to open.
    OpenTable(Cancel, false, QStringLiteral("Select * From Branches Where (Item_ID > 0) Order By Item_id;"));
    SetControlsEditable({xItem_id}, false);
}

void TBranchesList::dbBeforeInsert()
{
    xName_a->setFocus(Qt::OtherFocusReason);
    RequirePrivilege(QStringLiteral("Add"));
}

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

void TBranchesList::dbBeforeDelete()
{
    RequirePrivilege(QStringLiteral("Delete"));
    if (CurrentId() < 0)
        ShowErrorAndAbort(Fx->GetStr(2));
    if (IsItemInUse(CurrentId(), false))
        ShowErrorAndAbort(Fx->GetStr(3), G1);
}

void TBranchesList::ButtonCLick(QObject* Sender)
{
    if (Sender != btnDel || !db->active() || db->isEmpty())
        return;
    ConfirmAndDelete(11);
}

QWidget* BranchesList()
{
    return OpenCodeTableWindow(QStringLiteral("Branches_List"), QStringLiteral("BranchesList"),
                               [] { return new TBranchesList; });
}

void RegisterBranchesList()
{
    RegisterMenuRoutine(QStringLiteral("BranchesList"), [] { BranchesList(); });
}
