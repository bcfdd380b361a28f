/*
 * Builds the drivers' window on the shared person form and holds the rules for saving and deleting
 * a driver. Each date added through addDate registers a label in Concurrent, and scrolling or
 * changing a date refreshes those labels together. A save runs through BeforePost, where the first
 * failing check stops it, and a delete asks the server whether a contract still names the driver.
 */
#include "Drivers_List.h"

#include "Common_Types_Registries.h"
#include "Common_Types_Shared.h"
#include "Data_Access.h"
#include "T11_Messages.h"

#include <QBoxLayout>

namespace Drivers_List {
TPartyListForm::TPartyNames names()
{
    TPartyListForm::TPartyNames s;
    s.FormName = QStringLiteral("DriversList");
    s.Screen = QStringLiteral("Drivers_List");
    s.CaptionA = QStringLiteral("بيانات السائقين");
    s.CaptionE = QStringLiteral("Drivers List");
    s.Table = QStringLiteral("Drivers");
    s.ProviderName = QStringLiteral("Drivers_List");
    s.SQL = QStringLiteral("Select * From Drivers Order By Item_Id;");
    s.NameTitleA = QStringLiteral("اسم السائق");
    s.NameTitleE = QStringLiteral("Driver Name");
    s.NoLabelA = QStringLiteral("رقم السائق");
    s.NoLabelE = QStringLiteral("Driver no.");
    return s;
}
} // namespace Drivers_List

TDriversList::TDriversList(QWidget* parent)
    : TPersonListForm(Drivers_List::names(), parent)
{
    // The numbers are the keys BeforePost and BeforeDelete hand to Fx->GetStr, so renumbering a
    // message means changing its use there too.
    AddMessage(1, u"اسم السائق غير صحيح.", "Incorrect driver name.");
    AddMessage(3, u"نوع بطاقة الهوية ورقمها موجود ويخص سائق أخر.", "ID type exists and belongs to another driver.");
    AddMessage(4, u"لايمكن إلغاء هذا السجل لأنه مستخدم في البيانات الأخرى.", "Record already used. Can't delete.");
    AddMessage(7, u"رقم الرخصة غير صحيح.", "Invalid license number.");
    AddMessage(8, u"يجب إدخال تاريخ إصدار الرخصة أو تاريخ الإنتهاء.", "Invalid license date or license expire date.");
    AddMessage(9, u"اسم السائق العربي مكرر.", "Driver arabic name already exists.");
    AddMessage(10, u"اسم السائق الأجنبي مكرر.", "Driver english name already exists.");
    AddMessage(11, u"جهة اصدار الترخيص غير صحيحة.", "Invalid license source.");
    AddMessage(12, u"تاريخ إنتهاء الرخصة غير صحيح.", "Invalid license expire date.");
    AddMessage(13, u"تاريخ الميلاد أكبر من التاريخ الحالي.", "Invalid birth date.");
    AddMessage(14, u"تاريخ الرخصة أكبر من التاريخ الحالي", "Invalid license date.");
    AddMessage(15, u"تاريخ إنتهاء بطاقة الهوية أقل من تاريخ إصدار البطاقة.", "InValid ID expire date.");

    // A driver's dates show the same day in the other calendar beside them.
    const auto date = [this](const char* field, int row, const QString& a, const QString& e, int column) {
        return addDate(field, row, a, e, column);
    };
    // The base form's rows get the same helper, so the dates they add through it land in
    // Concurrent as well and are refreshed with the two expiry dates added here.
    AddIdentityRows(date);
    xID_Exp_Date = addDate("ID_Exp_Date", 8, QStringLiteral("تاريخ انتهاء الهوية"), QStringLiteral("Issue Exp. date"), 0);
    xID_source = AddEdit("ID_source", 9, QStringLiteral("جهة الإصدار"), QStringLiteral("Source"));

    AddContactRows(date);
    xLicense_Exp_Date = addDate("License_Exp_Date", 6, QStringLiteral("تاريخ انتهاء الرخصة"), QStringLiteral("Lic. exp. date"), 2);
    FinishRows(1100);
}

// Puts a small panel beside the date box, holding a caption, the label for the other calendar's
// day and a button that opens the date picker. The panel must exist before AddDate, which takes it
// as an argument.
TMasterDateEdit* TDriversList::addDate(const char* field, int row, const QString& captionA, const QString& captionE,
                                       int column)
{
    auto* beside = new QWidget(DetailsPanel);
    auto* box = new QHBoxLayout(beside);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(2);
    box->addWidget(new Tx11Label(QStringLiteral("الموافق"), QStringLiteral("Concurrent"), beside));
    auto* label = new Tx11Label(beside);
    label->setObjectName(QStringLiteral("lbl") + QString::fromLatin1(field));
    label->setMinimumWidth(80);
    box->addWidget(label, 1);
    auto* button = new Tx11SpeedButton(QStringLiteral("..."), QStringLiteral("..."), beside);
    button->setFixedWidth(26);
    box->addWidget(button);
    TMasterDateEdit* edit = AddDate(field, row, captionA, captionE, column, beside);
    // Keyed by field name, because ShowConcurrentDates looks the field up again by this key. A
    // second date on the same field would replace the first one's label here.
    Concurrent.insert(QString::fromLatin1(field), label);
    // A change in one date recomputes the labels of all of them.
    edit->AfterChange = [this] { ShowConcurrentDates(); };
    connect(button, &QAbstractButton::clicked, this, guardedSlot([edit] { edit->PickDate(); }));
    return edit;
}

void TDriversList::ShowConcurrentDates()
{
    for (auto it = Concurrent.cbegin(); it != Concurrent.cend(); ++it) {
        // No field is looked up while the data set is closed; a null pointer goes on instead.
        Field* f = db->active() ? db->findField(it.key()) : nullptr;
        const QString text = Master_List_Form::ConcurrentText(Master_List_Form::IntOf(f));
        // The same text serves as Arabic and English caption.
        it.value()->set_Captions(text, text);
    }
}

void TDriversList::NewRecord()
{
    F("Is_active")->setValue(true);
}

// Checks the row in a fixed order: names, identity document, sponsor, licence, birth date. The row
// is numbered first, and the licence number is filled in last.
void TDriversList::BeforePost()
{
    using namespace Master_List_Form;
    const int today = ServerDate();
    NumberNewRow();
    CheckNamesGiven(*db, Fx->GetStr(1), xName_a);
    CheckNamesTaken(*db, Names.Table, QString(), Fx->GetStr(9), nullptr, Fx->GetStr(10), nullptr);
    const int idDate = IntOf(F("ID_date"));
    const int idExp = IntOf(F("ID_Exp_Date"));
    // Zero counts as no date, so the pair is compared only when both are given. Issue 500 with
    // expiry 499 is refused, while 500 with 500 passes.
    if (idDate > 0 && idExp > 0 && idExp < idDate)
        ShowErrorAndAbort(Fx->GetStr(15), xID_Exp_Date);
    // A row whose identity type and number are unchanged skips the search for another driver with
    // the same pair.
    if (IdPairChanged())
        CheckIdPairFree(Fx->GetStr(3), xID_number);
    // A driver may have no sponsor, but not one that does not exist.
    xSponsor_id->CheckCode();
    // A blank licence number takes the ID number, but only once every check has passed: a refused save
    // leaves the boxes as the clerk left them.
    const bool takeIdNumber = IsBlank(F("License_id"));
    // Message 7 appears only when both numbers are blank, since either one can supply the licence
    // number.
    if (takeIdNumber && IsBlank(F("ID_number")))
        ShowErrorAndAbort(Fx->GetStr(7), xLicense_id);
    if (IntOf(F("Licensesource_id")) < 1)
        ShowErrorAndAbort(Fx->GetStr(11), xLicensesource_id);
    const int licDate = IntOf(F("License_date"));
    const int licExp = IntOf(F("License_Exp_Date"));
    // One of the two licence dates is enough.
    if (licDate == 0 && licExp == 0)
        ShowErrorAndAbort(Fx->GetStr(8), xLicense_date);
    // A licence issued today passes. The expiry date is compared only with the issue date, never
    // with today, so an expired licence can still be saved.
    if (licDate > 0 && licDate > today)
        ShowErrorAndAbort(Fx->GetStr(14), xLicense_date);
    if (licDate > 0 && licExp > 0 && licExp < licDate)
        ShowErrorAndAbort(Fx->GetStr(12), xLicense_Exp_Date);
    const int birth = IntOf(F("Birth_Date"));
    if (birth > 0 && birth > today)
        ShowErrorAndAbort(Fx->GetStr(13), xBirth_Date);
    if (takeIdNumber)
        F("License_id")->setValue(F("ID_number")->value());
}

void TDriversList::BeforeDelete()
{
    // A driver named by a contract stays: the contract's documents print the name.
    const QString id = QString::number(Master_List_Form::IntOf(F("Item_id")));
    // The driver may stand in either column. For driver 7 the criterion reads (Driver_id =7) Or
    // (Extra_Driver_id =7).
    if (ServerDCount(QStringLiteral("Contracts_a"), "(Driver_id =" + id + ") Or (Extra_Driver_id =" + id + ")") > 0)
        ShowErrorAndAbort(Fx->GetStr(4));
}

void DriversList()
{
    OpenMasterList(QStringLiteral("Drivers_List"), QStringLiteral("DriversList"), [] { return new TDriversList; });
}

void RegisterDriversList()
{
    // The screen key is the same string as Screen in names() and the first argument in
    // DriversList(); the command name below equals FormName.
    RegisterMasterScreen(QStringLiteral("Drivers_List"), QStringLiteral("Drivers list"), QStringLiteral("بيانات السائقين"));
    RegisterProcedure(QStringLiteral("DriversList"), [] { DriversList(); });
}
