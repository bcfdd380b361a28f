/*
 * Turns the general party window into the one for owners. The base constructor builds the grid,
 * the name rows and the toolbar from the texts of names(); the constructor here adds the messages
 * and the remaining rows. Later the base's data set handlers call NewRecord, BeforePost and
 * BeforeDelete, which stop an unwanted save or delete by aborting with a message.
 */
#include "Owners_List.h"

#include "Common_Types_Registries.h"
#include "Common_Types_Shared.h"
#include "Data_Access.h"
#include "T11_Messages.h"

#include <QGridLayout>

namespace Owners_List {
TPartyListForm::TPartyNames names()
{
    TPartyListForm::TPartyNames s;
    s.FormName = QStringLiteral("OwnersList");
    s.Screen = QStringLiteral("Owners_List");
    s.CaptionA = QStringLiteral("بيانات الملاك");
    s.CaptionE = QStringLiteral("Owners List");
    s.Table = QStringLiteral("Owners");
    s.ProviderName = QStringLiteral("Owners_List");
    s.SQL = QStringLiteral("Select * From Owners Order By Item_id;");
    s.NameTitleA = QStringLiteral("اسم المالك");
    s.NameTitleE = QStringLiteral("Owner Name");
    s.NoLabelA = QStringLiteral("رقم المالك");
    s.NoLabelE = QStringLiteral("Owner no.");
    return s;
}
} // namespace Owners_List

TOwnersList::TOwnersList(QWidget* parent)
    : TPartyListForm(Owners_List::names(), parent)
{
    // The numbers are the keys by which BeforePost and BeforeDelete fetch these texts with
    // Fx->GetStr, so both places must change together.
    auto add = [this](int id, const char16_t* a, const char* e) {
        Fx->BiStrings.Add(id, QString::fromUtf16(a), QString::fromLatin1(e), RaNothing);
    };
    add(1, u"اسم المالك غير صحيح.", "Incorrect owner name.");
    add(2, u"نوع بطاقة الهوية غير صحيح.", "Invalid ID type.");
    add(3, u"رقم بطاقة الهوية غير صحيح.", "Invalid ID number.");
    add(4, u"نوع بطاقة الهوية ورقمها موجود ويخص مالك أخر.", "ID type exists and belongs to another owner.");
    add(5, u"لايمكن إلغاء هذا السجل لأنه مستخدم في البيانات الأخرى.", "Record already used. Can't delete.");
    add(9, u"اسم المالك العربي مكرر.", "Owner arabic name already exists.");
    add(10, u"اسم المالك الأجنبي مكرر.", "Owner english name already exists.");
    FindCaption = ArabicOrEnglish(QStringLiteral("بحث"), QStringLiteral("Find"));
    FindPrompt = ArabicOrEnglish(QStringLiteral("اسم المالك"), QStringLiteral("Owner Name"));
    FindNotFound = ArabicOrEnglish(QStringLiteral("الاسم المحدد غير موجود."), QStringLiteral("The specified name doesn't exist."));

    // With this field class a stored 0 shows as an empty box, and an emptied box stores 0.
    db->addField(std::make_unique<TMasterDateField>(QStringLiteral("ID_date")));
    // Rows 0 to 2 hold the number and the names from the base, so the owner's own rows start at 3.
    xID_type = AddDropList("xID_type", "ID_type", QStringLiteral("Select Item_id, Name_a, Name_e From LIdType Order By Item_id; "),
                           3, QStringLiteral("نوع الهوية"), QStringLiteral("ID type"));
    xID_number = AddEdit("ID_number", 4, QStringLiteral("رقم الهوية"), QStringLiteral("ID number"));
    xID_date = AddDate("ID_date", 5, QStringLiteral("تاريخ الإصدار"), QStringLiteral("Issue date"));
    xID_source = AddEdit("ID_source", 6, QStringLiteral("جهة الإصدار"), QStringLiteral("Source"));
    xPhone = AddEdit("Phone", 7, QStringLiteral("الهاتف"), QStringLiteral("Phone"));
    xRemarks = AddMemo("Remarks", 8, QStringLiteral("ملاحظات"), QStringLiteral("Remarks"));
    Details->setRowStretch(8, 1);
    resize(820, 460);
    Fx->Loaded();
}

// Runs after the base has filled Item_id and User_id of the new row.
void TOwnersList::NewRecord()
{
    F("Is_active")->setValue(true);
}

void TOwnersList::BeforePost()
{
    using namespace Master_List_Form;
    CheckNamesTaken(*db, Names.Table, QString(), Fx->GetStr(9), xName_a, Fx->GetStr(10), xName_e);
    // The number given when the row was begun may have been used by another workstation since, so
    // a new row draws it again at the save.
    if (db->state() == DataSetState::Insert)
        F("Item_id")->setValue(ServerGetNextID(Names.Table, QStringLiteral("Item_Id"), QString()));
    CheckNamesGiven(*db, Fx->GetStr(1), xName_a);
    // IntOf gives 0 for null, so a type never chosen is refused like a 0.
    if (IntOf(F("ID_type")) < 1)
        ShowErrorAndAbort(Fx->GetStr(2), xID_type);
    if (IsBlank(F("ID_number")))
        ShowErrorAndAbort(Fx->GetStr(3), xID_number);
    // An unchanged pair is not looked up again, so a stored row still saves when only its phone is
    // edited.
    if (IdPairChanged())
        CheckIdPairFree(Fx->GetStr(4), xID_number);
}

void TOwnersList::BeforeDelete()
{
    // For owner 7 the condition reads "Owner_id =7"; one vehicle found is enough to abort, and the
    // row stays.
    if (ServerDCount(QStringLiteral("Vehicles"), "Owner_id =" + QString::number(Master_List_Form::IntOf(F("Item_id")))) > 0)
        ShowErrorAndAbort(Fx->GetStr(5));
}

void OwnersList()
{
    // The second text must equal FormName in names(), or an open window would not be found and a
    // second one would be made.
    OpenMasterList(QStringLiteral("Owners_List"), QStringLiteral("OwnersList"), [] { return new TOwnersList; });
}

void RegisterOwnersList()
{
    RegisterMasterScreen(QStringLiteral("Owners_List"), QStringLiteral("Owners list"), QStringLiteral("بيانات الملاك"));
    RegisterProcedure(QStringLiteral("OwnersList"), [] { OwnersList(); });
}
