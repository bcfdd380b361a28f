#include "Customers_List.h"

#include "Common_Types_Registries.h"
#include "Common_Types_Shared.h"
#include "Common_Types_Widgets.h"
#include "Data_Access.h"
#include "T11_Messages.h"

#include <QGridLayout>

namespace Customers_List {
TPartyListForm::TPartyNames names()
{
    TPartyListForm::TPartyNames s;
    s.FormName = QStringLiteral("CustomersList");
    s.Screen = QStringLiteral("Customers_List");
    s.CaptionA = QStringLiteral("بيانات العملاء");
    s.CaptionE = QStringLiteral("Customers List");
    s.Table = QStringLiteral("Customers");
    s.ProviderName = QStringLiteral("Customers_List");
    s.SQL = QStringLiteral("Select * From Customers Order By Item_Id;");
    s.NameTitleA = QStringLiteral("اسم العميل");
    s.NameTitleE = QStringLiteral("Customer Name");
    s.NoLabelA = QStringLiteral("رقم العميل");
    s.NoLabelE = QStringLiteral("Customer no.");
    return s;
}
} // namespace Customers_List

TCustomersList::TCustomersList(QWidget* parent)
    : TPartyListForm(Customers_List::names(), parent)
{
    auto add = [this](int id, const char16_t* a, const char* e) {
        Fx->BiStrings.Add(id, QString::fromUtf16(a), QString::fromLatin1(e), RaNothing);
    };
    add(1, u"اسم العميل غير صحيح.", "Incorrect customer name.");
    add(3, u"نوع بطاقة الهوية ورقمها موجود ويخص عميل أخر.", "ID type exists and belongs to another customer.");
    add(4, u"لايمكن إلغاء هذا السجل لأنه مستخدم في البيانات الأخرى.", "Record already used. Can't delete.");
    add(8, u"تاريخ الرخصة غير صحيح.", "Invalid license date.");
    add(9, u"اسم العميل العربي مكرر.", "Customer arabic name already exists.");
    add(10, u"اسم العميل الأجنبي مكرر.", "Customer english name already exists.");
    add(12, u"اسم الكفيل غير صحيح.", "Invalid sponsor name.");
    add(13, u"تاريخ الميلاد غير صحيح.", "Invalid birth date.");
    FindCaption = ArabicOrEnglish(QStringLiteral("بحث"), QStringLiteral("Find"));
    FindPrompt = ArabicOrEnglish(QStringLiteral("اسم العميل"), QStringLiteral("Customer Name"));
    FindNotFound = ArabicOrEnglish(QStringLiteral("الاسم المحدد غير موجود."), QStringLiteral("The specified name doesn't exist."));

    for (const char* name : {"Birth_Date", "ID_date", "ID_Exp_Date", "License_date", "License_Exp_Date"})
        db->addField(std::make_unique<TMasterDateField>(QString::fromLatin1(name)));

    const QString listSql = QStringLiteral("Select Item_id, Name_a, Name_e From %1 Order By Item_id; ");
    const auto date = [this](const char* field, int row, const QString& a, const QString& e, int column) {
        TMasterDateEdit* d = AddDate(field, row, a, e, column);
        d->StartDate = [] { return Master_List_Form::ServerDate(); };
        return d;
    };
    xNational_id = AddDropList("xNational_id", "National_id", listSql.arg(QStringLiteral("LNational")), 3,
                               QStringLiteral("الجنسية"), QStringLiteral("Nationality"), 0, QuickAdd(QStringLiteral("NationalsList")));
    xBirth_Date = date("Birth_Date", 4, QStringLiteral("تاريخ الميلاد"), QStringLiteral("Birth date"), 0);
    xID_type = AddDropList("xID_type", "ID_type", listSql.arg(QStringLiteral("LIdType")), 5, QStringLiteral("نوع الهوية"),
                           QStringLiteral("ID type"), 0, QuickAdd(QStringLiteral("IDTypesList")));
    xID_number = AddEdit("ID_number", 6, QStringLiteral("رقم الهوية"), QStringLiteral("ID number"));
    xID_date = date("ID_date", 7, QStringLiteral("تاريخ الإصدار"), QStringLiteral("Issue date"), 0);
    xID_source = AddEdit("ID_source", 8, QStringLiteral("جهة الإصدار"), QStringLiteral("Source"));
    xJob_id = AddDropList("xJob_id", "Job_id", listSql.arg(QStringLiteral("LJob")), 9, QStringLiteral("الوظيفة"),
                          QStringLiteral("Job title"), 0, QuickAdd(QStringLiteral("JobsList")));

    AddSponsor(xSponsor_id, xSponsor);
    xPhone = AddEdit("Phone", 1, QStringLiteral("الهاتف"), QStringLiteral("Phone"), 2);
    xAddress = AddMemo("Address", 2, QStringLiteral("العنوان"), QStringLiteral("Address"), 2, 1, 52);
    xLicense_id = AddEdit("License_id", 3, QStringLiteral("رقم الرخصة"), QStringLiteral("Lic. number"), 2);
    xLicensesource_id = AddDropList("xLicensesource_id", "Licensesource_id", listSql.arg(QStringLiteral("Licensesources")), 4,
                                    QStringLiteral("جهة إصدار الرخصة"), QStringLiteral("Lic. source"), 2,
                                    QuickAdd(QStringLiteral("LicensesourcesList")));
    xLicense_date = date("License_date", 5, QStringLiteral("تاريخ الرخصة"), QStringLiteral("Lic. date"), 2);
    // The account figures belong to the ledger postings.
    xDebits = AddEdit("Debits", 6, QStringLiteral("مدين"), QStringLiteral("Debits"), 2);
    xCredits = AddEdit("Credits", 7, QStringLiteral("دائن"), QStringLiteral("Credits"), 2);
    for (Tx11dbEdit* e : {xDebits, xCredits})
        e->set_Readonly(true);
    SetControlsEditable({xDebits, xCredits}, false);

    xRemarks = AddMemo("Remarks", 10, QStringLiteral("ملاحظات"), QStringLiteral("Remarks"), 0, 3);
    Details->setColumnStretch(3, 1);
    Details->setRowStretch(10, 1);
    resize(1020, 520);
    Fx->Loaded();
}

void TCustomersList::NewRecord()
{
    F("Is_active")->setValue(true);
    for (const char* name : {"Debits", "Credits", "Debits_max"})
        F(name)->setAsCurrency(Currency());
}

void TCustomersList::BeforePost()
{
    using namespace Master_List_Form;
    const int today = ServerDate();
    if (db->state() == DataSetState::Insert)
        F("Item_id")->setValue(ServerGetNextID(Names.Table, QStringLiteral("Item_Id"), QString()));
    CheckNamesGiven(*db, Fx->GetStr(1), xName_a);
    CheckNamesTaken(*db, Names.Table, QString(), Fx->GetStr(9), xName_a, Fx->GetStr(10), xName_e);
    if (IntOf(F("Sponsor_id")) == 0)
        ShowErrorAndAbort(Fx->GetStr(12), xSponsor_id);
    const int licDate = IntOf(F("License_date"));
    if (licDate > 0 && licDate > today)
        ShowErrorAndAbort(Fx->GetStr(8), xLicense_date);
    const int birth = IntOf(F("Birth_Date"));
    if (birth > 0 && birth > today)
        ShowErrorAndAbort(Fx->GetStr(13), xBirth_Date);
    if (IdPairChanged())
        CheckIdPairFree(Fx->GetStr(3), xID_number);
    Field* limit = F("Debits_max");
    if (!limit->isNull() && limit->asCurrency() < Currency())
        limit->setAsCurrency(Currency());
}

void TCustomersList::BeforeDelete()
{
    // Vouchers and contracts keep the customer: their ledger postings and documents name it.
    const QString id = QString::number(Master_List_Form::IntOf(F("Item_id")));
    if (ServerDCount(QStringLiteral("Vouchers"), "Cust_Id =" + id) > 0
        || ServerDCount(QStringLiteral("Contracts_a"), "Cust_id =" + id) > 0)
        ShowErrorAndAbort(Fx->GetStr(4));
}

void CustomersList()
{
    OpenMasterList(QStringLiteral("Customers_List"), QStringLiteral("CustomersList"), [] { return new TCustomersList; });
}

void RegisterCustomersList()
{
    RegisterMasterScreen(QStringLiteral("Customers_List"), QStringLiteral("Customers list"), QStringLiteral("بيانات العملاء"));
    RegisterProcedure(QStringLiteral("CustomersList"), [] { CustomersList(); });
}
