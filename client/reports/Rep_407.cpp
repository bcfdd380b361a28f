/*
 * Lets the user narrow the vouchers by period, customer, type, payment method and user, and
 * previews the matching ones as a list. Before the window opens, the drop lists are filled and
 * both dates are set to the server's date. The OK button checks the dates, turns the criteria into
 * an SQL condition, runs the query and passes the rows to a separate print window. The query takes
 * its dates from the text of the boxes; the stored integers serve the calendar as a fallback.
 */
#include "Rep_407.h"

#include "Client_Main_Form.h"
#include "Common_Types_Routines.h"
#include "Server_Link.h"
#include "Errors.h"
#include "Field.h"
#include "Data_Access.h"
#include "Data_Access_Widgets.h"
#include "Rep_DateBox.h"
#include "Rep_Period_Window.h"
#include "Rep_Window.h"
#include "T11_AdoDB_DropList.h"
#include "T11_Dates.h"
#include "T11_Form_Calendar.h"
#include "T11_Guard.h"
#include "T11_Gui.h"


namespace Rep_407 {

// Ends before the WHERE clause, which ReportSQL appends. The aliases V, C, PM, VT and U are used
// by Conditions and by the sort order, so they must not change alone. The customer is joined
// through the voucher's own Cust_id, so a voucher without a contract still shows its customer.
const char VouchersQuery[] =
    "Select V.Voucher_date, VT.Name_a, VT.Name_e, V.Voucher_id, V.Remarks, V.Debits, V.Credits, "
    "PM.Name_a as PayMethod_a, PM.Name_e as PayMethod_e, A.Contract_id as ContractID, A.Cust_id, U.User_id, "
    "U.User_name, C.Name_a as CustomerNameA, C.Name_e as CustomerNameE "
    "From Vouchers V "
    "Left Join Contracts_a A On (V.Contract_id=A.Contract_id) "
    "Left Join LVType VT On (V.Voucher_type= VT.Item_id) "
    "Left Join LPayMethod PM On (V.Pay_method = PM.Item_id) "
    "Left Join secUsers U On (V.User_id = U.User_id) "
    "Left Join Customers C On (V.Cust_id = C.Item_id)";

// The value of a drop list as a number; nothing chosen (or no number): none.
bool chosen(const Tx11AdoDropList* list, qint64& value)
{
    // "12" gives 12 and true; an empty or non-numeric text gives 0 and false. The callers
    // therefore put nothing but whole numbers into the SQL.
    bool ok = false;
    value = list->Data().trimmed().toLongLong(&ok);
    return ok;
}

} // namespace Rep_407

TRep407::TRep407(QWidget* parent)
    : TRepPeriodWindow(QStringLiteral("Rep407"), QStringLiteral("تقرير الحركات المالية"),
                       QStringLiteral("Money Transactions Report"), parent)
{
    auto list = [this](const char* name) {
        auto* l = new Tx11AdoDropList(this);
        l->setObjectName(QString::fromLatin1(name));
        l->set_FixedSize(0);  // as wide as its place in the grid
        return l;
    };
    MakeDateBoxes(QString());
    DateText = [](int Date) { return IntDateToStr(Date); };
    Cust_id = list("Cust_id");
    VoucherTypes = list("VoucherTypes");
    PaymentMethods = list("PaymentMethods");
    User_id = list("User_id");

    // A label and a list spanning three cells take four cells, the same as the voucher type and
    // payment method pairs side by side. Keep that sum when adding a criterion.
    std::vector<TLay> criteria = PeriodCells();
    criteria.insert(criteria.end(), {
        Label(QStringLiteral("اسم العميــل :"), QStringLiteral("Customer Name :")), TLay(Cust_id).Span(3),
        Label(QStringLiteral("نوع الحركة :"), QStringLiteral("VoucherType :")), VoucherTypes,
        Label(QStringLiteral("طريقة السداد :"), QStringLiteral("Pay Method :")), PaymentMethods,
        Label(QStringLiteral("اسم المستخدم :"), QStringLiteral("User ID :")), TLay(User_id).Span(3),
    });
    LayOut(std::move(criteria), 12, 9, QSize(565, 223));
    btnOk->set_HotKey(VK::Return);
    btnCancel->set_HotKey(VK::Escape);

    FromDate->OnButtonClick = [this](Tx11EditButton*) { PickInto(FromDate, FromDateInt); };
    ToDate->OnButtonClick = [this](Tx11EditButton*) { PickInto(ToDate, ToDateInt); };
    // Button_Click can throw, for instance on a box text that is not a date, and Qt does not
    // support exceptions leaving a slot, hence the guarded wrapper.
    connect(btnOk, &QAbstractButton::clicked, this, guardedSlot([this] { Button_Click(); }));
    Fx->BeforeOpen = [this](QObject*, bool&) { guarded([this] { FxBeforeOpen(); }); };
    Fx->Loaded();
}

TRep407::~TRep407() = default;

void TRep407::FxBeforeOpen()
{
    const QString key = QStringLiteral("Item_id"), nameE = QStringLiteral("Name_e"), nameA = QStringLiteral("Name_a");
    FillAdoDropList(*Cust_id, QStringLiteral("Select Item_id, Name_a, Name_e From Customers "), key, nameE, nameA);
    FillAdoDropList(*VoucherTypes, QStringLiteral("Select Item_id, Name_a, Name_e From LVType "), key, nameE, nameA);
    FillAdoDropList(*PaymentMethods, QStringLiteral("Select Item_id, Name_a, Name_e From LPayMethod "), key, nameE,
                    nameA);
    // The other lists take an English and an Arabic name; a user has one name, so it is selected
    // and passed for both.
    FillAdoDropList(*User_id, QStringLiteral("Select User_id, User_name, User_name From secUsers "),
                    QStringLiteral("User_id"), QStringLiteral("User_name"), QStringLiteral("User_name"));
    int date = 0, time = 0;
    AdminClient().GetServerDateAndTime(date, time);
    // Both ends start on the same day, so an untouched period covers just that day.
    FromDateInt = ToDateInt = date;
    FromDate->setText(IntDateToStr(date));
    ToDate->setText(IntDateToStr(date));
}

// Opens the calendar for one box and keeps Stored and the box text in step. If the text cannot be
// read as a date, the conversion error is swallowed and the calendar starts on Stored.
void TRep407::PickInto(TRepDateBox* Box, int& Stored)
{
    // An emptied box stays empty: its calendar works only while it holds a date.
    if (Box->IsEmpty())
        return;
    // The calendar opens on the date the box shows (typed or picked).
    int date = Stored;
    try {
        date = RepBoxTextToDate(Box->text());
    } catch (const EConvertError&) {
    }
    // A cancelled calendar or a date of 0 leaves both the box and Stored as they were.
    if (SelectDate(date, false) && date > 0) {
        Stored = date;
        Box->setText(IntDateToStr(date));
    }
}

// Adds a condition for each criterion that is set; with no choice made and both boxes empty the
// result is an empty string, which ReportSQL handles.
QString TRep407::Conditions() const
{
    QString where;
    qint64 id = 0;
    if (Rep_407::chosen(PaymentMethods, id))
        AddCondition(QStringLiteral("PM.Item_id = ") + QString::number(id), where, true);
    if (Rep_407::chosen(Cust_id, id))
        AddCondition(QStringLiteral("C.Item_id = ") + QString::number(id), where, true);
    // Reads the box and not FromDateInt, so a typed date counts as well as a picked one. Both
    // comparisons include the boundary day.
    if (!FromDate->IsEmpty())
        AddCondition(QStringLiteral(" V.Voucher_date >=") + QString::number(RepBoxTextToDate(FromDate->text())), where, true);
    if (!ToDate->IsEmpty())
        AddCondition(QStringLiteral(" V.Voucher_date <= ") + QString::number(RepBoxTextToDate(ToDate->text())), where, true);
    if (Rep_407::chosen(User_id, id))
        AddCondition(QStringLiteral("V.User_id = ") + QString::number(id), where, true);
    if (Rep_407::chosen(VoucherTypes, id))
        AddCondition(QStringLiteral("V.Voucher_type = ") + QString::number(id), where, true);
    return where;
}

// "C.Item_id = 5" becomes " where (C.Item_id = 5) AND (V.Deleted =0)". The brackets make the
// deleted filter apply to the criteria as a whole. The sort keeps the vouchers of one user
// together, and within them those of one type.
QString TRep407::ReportSQL(const QString& Conditions)
{
    // No criterion chosen: the deleted filter alone.
    const QString where = Conditions.trimmed().isEmpty()
                              ? QStringLiteral(" where (V.Deleted =0)")
                              : QStringLiteral(" where (") + Conditions + QStringLiteral(") AND (V.Deleted =0)");
    return QString::fromUtf8(Rep_407::VouchersQuery) + where + QStringLiteral(" order by ") +
           QStringLiteral("U.User_name , VT.Name_e,  V.Voucher_id asc");
}

// Runs for each record and fills the text date; a number that is not a valid date gives an empty
// text.
void TRep407::CalcFields(ClientDataSet& dbx)
{
    const QDate d = IntToDate(int(dbx.fieldByName(QStringLiteral("Voucher_date"))->asInteger()));
    dbx.fieldByName(QStringLiteral("sVoucherdate"))
        ->setAsString(d.isValid() ? d.toString(FormatSettings().ShortDateFormat) : QString());
}

void TRep407::Button_Click()
{
    CheckDates();
    // Built before the print window exists, so an unreadable date stops the report before anything
    // is loaded.
    const QString conditions = Conditions();
    int serverDate = 0, serverTime = 0;
    AdminClient().GetServerDateAndTime(serverDate, serverTime);

    TRepWindow w(QStringLiteral("Rep407Print"));
    if (!w.LoadTemplate(QStringLiteral("407")))
        return;
    ClientDataSet& dbx = w.AddDataSet(QStringLiteral("dbx"));
    dbx.addCalculatedField(QStringLiteral("sVoucherdate"), DataType::String, 20);
    // The calculated field and its handler are in place before the query opens, so the rows get
    // their text date.
    dbx.onCalcFields = [](ClientDataSet& ds) { CalcFields(ds); };
    OpenQuery(dbx, QStringLiteral("Rep_407"), ReportSQL(conditions));

    qint64 user = 0;
    // UserName is set only when a user is chosen; the template has to cope without it.
    if (Rep_407::chosen(User_id, user))
        w.Rep.setVariable(QStringLiteral("UserName"),
                          report::Value(ServerDLookup(QStringLiteral("secUsers"), QStringLiteral("User_name"),
                                                      QStringLiteral("User_id=") + QString::number(user))
                                            .toString()));
    w.Rep.setVariable(QStringLiteral("DateMsg"),
                      report::Value(PeriodLine(QStringLiteral("من تاريخ : "), QStringLiteral("حتى تاريخ : "))));
    w.Rep.setVariable(QStringLiteral("CurrentDate"), report::Value(IntDateToStr(serverDate)));
    // The template knows the rows as "db", although the data set itself is named "dbx".
    w.Expose(QStringLiteral("db"), dbx);
    w.PrepareAndPreview();
}

// The lambda leaves the creation of the window to Open.
void PrintRep407()
{
    TRepPeriodWindow::Open(QStringLiteral("Rep_407"), QStringLiteral("Rep407"), [] { return new TRep407; });
}

// The menu finds the report by this text, so it must match the name the menu uses.
void RegisterRep407Window()
{
    RegisterMenuRoutine(QStringLiteral("PrintRep407"), [] { PrintRep407(); });
}
