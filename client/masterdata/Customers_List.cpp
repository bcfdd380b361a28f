/*
 * Sets up the customer list on the shared person form and adds the rules that belong to customers.
 * The constructor supplies the messages and input rows, NewRecord the starting values, and
 * BeforePost and BeforeDelete decide whether a change may go on. A refusal shows one of the
 * numbered messages from the constructor and abandons the operation, so those numbers must stay in
 * step with the checks.
 */
#include "Customers_List.h"

#include "Common_Types_Registries.h"
#include "Common_Types_Shared.h"
#include "Common_Types_Widgets.h"
#include "Data_Access.h"
#include "T11_Messages.h"

namespace Customers_List {
TPartyListForm::TPartyNames names()
{
    TPartyListForm::TPartyNames s;
    s.FormName = QStringLiteral("CustomersList");
    // The same key is written out again in CustomersList and RegisterCustomersList; change all
    // three together.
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
    : TPersonListForm(Customers_List::names(), parent)
{
    AddMessage(1, u"اسم العميل غير صحيح.", "Incorrect customer name.");
    AddMessage(3, u"نوع بطاقة الهوية ورقمها موجود ويخص عميل أخر.", "ID type exists and belongs to another customer.");
    AddMessage(4, u"لايمكن إلغاء هذا السجل لأنه مستخدم في البيانات الأخرى.", "Record already used. Can't delete.");
    AddMessage(8, u"تاريخ الرخصة غير صحيح.", "Invalid license date.");
    AddMessage(9, u"اسم العميل العربي مكرر.", "Customer arabic name already exists.");
    AddMessage(10, u"اسم العميل الأجنبي مكرر.", "Customer english name already exists.");
    AddMessage(12, u"اسم الكفيل غير صحيح.", "Invalid sponsor name.");
    AddMessage(13, u"تاريخ الميلاد غير صحيح.", "Invalid birth date.");

    // A customer's calendar opens on the server's day.
    const auto date = [this](const char* field, int row, const QString& a, const QString& e, int column) {
        TMasterDateEdit* d = AddDate(field, row, a, e, column);
        // Given as a function, so the server's day is asked for when the calendar needs it and not
        // fixed when the window is built.
        d->StartDate = [] { return Master_List_Form::ServerDate(); };
        return d;
    };
    AddIdentityRows(date);
    xID_source = AddEdit("ID_source", 8, QStringLiteral("جهة الإصدار"), QStringLiteral("Source"));
    xJob_id = AddDropList("xJob_id", "Job_id", CodeListSql("LJob"), 9, QStringLiteral("الوظيفة"),
                          QStringLiteral("Job title"), 0, QuickAdd(QStringLiteral("JobsList")));

    AddContactRows(date);
    // The account figures belong to the ledger postings.
    xDebits = AddEdit("Debits", 6, QStringLiteral("مدين"), QStringLiteral("Debits"), 2);
    xCredits = AddEdit("Credits", 7, QStringLiteral("دائن"), QStringLiteral("Credits"), 2);
    // Both figures are shown for information and can't be typed over here.
    for (Tx11dbEdit* e : {xDebits, xCredits})
        e->set_Readonly(true);
    SetControlsEditable({xDebits, xCredits}, false);
    FinishRows(1020);
}

void TCustomersList::NewRecord()
{
    F("Is_active")->setValue(true);
    // Starting at zero instead of null gives a new customer definite amounts from the outset.
    for (const char* name : {"Debits", "Credits", "Debits_max"})
        F(name)->setAsCurrency(Currency());
}

void TCustomersList::BeforePost()
{
    using namespace Master_List_Form;
    // Read once, so both dates below are measured against the same day, whatever the workstation's
    // clock says.
    const int today = ServerDate();
    NumberNewRow();
    CheckNamesGiven(*db, Fx->GetStr(1), xName_a);
    CheckNamesTaken(*db, Names.Table, QString(), Fx->GetStr(9), xName_a, Fx->GetStr(10), xName_e);
    // No sponsor, or a number that names none: the same refusal.
    if (IntOf(F("Sponsor_id")) <= 0)
        ShowErrorAndAbort(Fx->GetStr(12), xSponsor_id);
    xSponsor_id->CheckCode();
    // Dates are compared as whole day numbers, and zero or less skips the test. With today at
    // 45000, a licence dated 45000 passes and 45001 is refused.
    const int licDate = IntOf(F("License_date"));
    if (licDate > 0 && licDate > today)
        ShowErrorAndAbort(Fx->GetStr(8), xLicense_date);
    const int birth = IntOf(F("Birth_Date"));
    if (birth > 0 && birth > today)
        ShowErrorAndAbort(Fx->GetStr(13), xBirth_Date);
    // Tested just when the type or number was changed, so an edit elsewhere in the row isn't
    // refused over an older pair.
    if (IdPairChanged())
        CheckIdPairFree(Fx->GetStr(3), xID_number);
    Field* limit = F("Debits_max");
    // A negative limit is corrected, not refused: -50 is saved as 0, while a blank one stays
    // blank.
    if (!limit->isNull() && limit->asCurrency() < Currency())
        limit->setAsCurrency(Currency());
}

// The sponsor's number makes no difference: the text is the one BeforePost shows when no sponsor
// is given.
QString TCustomersList::SponsorRefusal(int) const
{
    return Fx->GetStr(12);
}

// Contracts are asked about just when no voucher matches, since one match is enough to refuse. For
// customer 25 the first test is "Cust_Id =25".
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

// Registers the screen under its key with both captions, and the command that opens the list.
void RegisterCustomersList()
{
    RegisterMasterScreen(QStringLiteral("Customers_List"), QStringLiteral("Customers list"), QStringLiteral("بيانات العملاء"));
    RegisterProcedure(QStringLiteral("CustomersList"), [] { CustomersList(); });
}
