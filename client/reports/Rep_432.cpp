/*
 * Collects a customer and a period in a window and prints the customer's contracts with their
 * amounts. The constructor builds the controls and FxBeforeOpen fills them when the window opens;
 * btnOkClick then turns them into SQL criteria, opens the query and previews the result. While the
 * rows are read, CalcFields adds the plate, the type names and the money figures, which the shared
 * contract arithmetic works out from the sums in the query. DeclareFields therefore has to run
 * before the query is opened.
 */
#include "Rep_432.h"

#include "Common_Types_Registries.h"
#include "Common_Types_Routines.h"
#include "Contract_Row.h"
#include "Server_Link.h"
#include "Field.h"
#include "Form_Calendar.h"
#include "Layout_Unit_Contract.h"
#include "Data_Access.h"
#include "Data_Access_Widgets.h"
#include "Rep_DateBox.h"
#include "Rep_Period_Window.h"
#include "Rep_Window.h"
#include "T11_AdoDB_DropList.h"
#include "T11_Dates.h"
#include "T11_Guard.h"
#include "T11_Gui.h"
#include "T11_Messages.h"


namespace Rep_432 {

// Per contract: its own columns, the rent (rate × days) and the sum of its
// tour legs (sm), its damages (d) and its vouchers (v, cancelled ones
// included: the statement shows every voucher written on the contract).
QString StatementQuery()
{
    // Legs, damages and vouchers are each summed in their own subquery that yields one row per
    // contract, and only then joined. Joined directly, a contract with 2 legs and 3 vouchers would
    // give 6 rows, counting each voucher twice and each leg three times. The left joins keep
    // contracts that have no legs, damages or vouchers. A new contract column must be added to the
    // inner select, its Group By and the outer select.
    return QStringLiteral(
        "Select sm.contract_id, sm.contract_date, sm.cust_id, sm.contract_type, sm.Driver_Cost, sm.Extra_Driver_Cost, "
        "sm.RentCost, sm.ToursCost, d.DamagesCost, v.TotalDebits, v.TotalCredits, sm.is_Percent_Disc, sm.Discount, "
        "sm.Special_disc, sm.Fuel_Cost, sm.Estimated_Date_In, sm.Estimated_Time_In, sm.Date_In, sm.Time_In, sm.Km_In, "
        "sm.Fuel_In, sm.Check_in, sm.Deleted, sm.vehicle_id, sm.Extra_Km_cost, sm.Extra_day_cost, sm.Extra_time_cost, "
        "sm.km_Out, sm.Allowed_KM, sm.Fuel_out, sm.Special_Cost "
        "From (Select a.contract_id, a.contract_date, a.cust_id, a.contract_type, a.Driver_Cost, a.Extra_Driver_Cost, "
        "a.is_Percent_Disc, a.Discount, a.Special_disc, a.Fuel_Cost, a.Estimated_Date_In, a.Estimated_Time_In, "
        "a.Date_In, a.Time_In, a.Km_In, a.Fuel_In, a.Check_in, a.Deleted, a.vehicle_id, a.Extra_Km_cost, "
        "a.Extra_day_cost, a.Extra_time_cost, a.km_Out, a.Allowed_KM, a.Fuel_out, a.Special_Cost, "
        "(a.rate*a.freq) as RentCost, %1 as ToursCost "
        "From Contracts_a a Left Join Contracts_b b ON (a.contract_id= b.contract_id) "
        "Group By a.contract_id, a.contract_date, a.cust_id, a.contract_type, a.Driver_Cost, a.Extra_Driver_Cost, "
        "a.is_Percent_Disc, a.Discount, a.Special_disc, a.Fuel_Cost, a.Estimated_Date_In, a.Estimated_Time_In, "
        "a.Date_In, a.Time_In, a.Km_In, a.Fuel_In, a.Check_in, a.Deleted, a.vehicle_id, a.Extra_Km_cost, "
        "a.Extra_day_cost, a.Extra_time_cost, a.km_Out, a.Allowed_KM, a.Fuel_out, a.Special_Cost, a.rate, a.freq) sm "
        "Left Join (Select Contracts_a.contract_id, %2 as DamagesCost "
        "From Contracts_a Left Join Damages ON (Contracts_a.contract_id=Damages.contract_id) "
        "Group By Contracts_a.contract_id) d ON (sm.contract_id= d.contract_id) "
        "Left Join (Select Contracts_a.contract_id, MoneySum(Vouchers.Debits) as TotalDebits, "
        "MoneySum(Vouchers.Credits) As TotalCredits "
        "From Contracts_a Left Join Vouchers ON (Contracts_a.contract_id=Vouchers.contract_id) "
        "Group By Contracts_a.contract_id) v ON (sm.contract_id= v.contract_id)")
        .arg(ContractRow::LegsSum.Expression(QStringLiteral("b")),
             ContractRow::DamagesSum.Expression(QStringLiteral("Damages")));
}

// Sums and products of the query arrive as floating point; the template
// adds them up as money.
const QStringList MoneyColumns = {QStringLiteral("RentCost"), QStringLiteral("ToursCost"),
                                  QStringLiteral("DamagesCost"), QStringLiteral("TotalDebits"),
                                  QStringLiteral("TotalCredits")};

int intOf(ClientDataSet& ds, const char* name)
{
    return int(ds.fieldByName(QString::fromLatin1(name))->asInteger());
}

Currency moneyOf(ClientDataSet& ds, const char* name)
{
    return ds.fieldByName(QString::fromLatin1(name))->asCurrency();
}

QString lookupText(const QString& table, const QString& field, const QString& criteria)
{
    return ServerDLookup(table, field, criteria).toString();
}

} // namespace Rep_432

TRep432::TRep432(QWidget* parent)
    : TRepPeriodWindow(QStringLiteral("Rep432"), QStringLiteral("كشف حساب عميل"), QStringLiteral("Customer Balance"),
                       parent)
{
    // String 1 serves both checks of the customer in btnOkClick: an empty list and a value that is
    // not a number.
    Fx->BiStrings.Add(1, QStringLiteral("أدخل اسم العميل."), QStringLiteral("Enter customer name."), RaNothing);

    Cust_id = new Tx11AdoDropList(this);
    Cust_id->setObjectName(QStringLiteral("Cust_id"));
    Cust_id->set_FixedSize(0);  // as wide as the window
    // The statement's dates are picked from the calendar: typed characters other
    // than "." are dropped, Backspace and Delete empty a box.
    MakeDateBoxes(QStringLiteral("."), true);
    // The label takes one cell and the list spans three; the cells of the period follow them.
    std::vector<TLay> criteria{Label(QStringLiteral("اسم العميــل :"), QStringLiteral("Customer Name :")),
                               TLay(Cust_id).Span(3)};
    for (TLay& cell : PeriodCells())
        criteria.push_back(std::move(cell));
    LayOut(std::move(criteria), 10, 8, QSize(422, 160));

    FromDate->OnButtonClick = [this](Tx11EditButton*) { PickInto(FromDate); };
    ToDate->OnButtonClick = [this](Tx11EditButton*) { PickInto(ToDate); };
    // The slot is guarded because a box text that is no date breaks off btnOkClick with a
    // conversion error.
    connect(btnOk, &QAbstractButton::clicked, this, guardedSlot([this] { btnOkClick(); }));
    Fx->BeforeOpen = [this](QObject*, bool&) { guarded([this] { FxBeforeOpen(); }); };
    // Called last, when the strings, the controls and the BeforeOpen handler are all in place.
    Fx->Loaded();
}

TRep432::~TRep432() = default;

// Both boxes start at the server's date, so an untouched window asks for the contracts of that
// single day. Emptying a box removes its limit.
void TRep432::FxBeforeOpen()
{
    FillAdoDropList(*Cust_id, QStringLiteral("Select Item_id, Name_a, Name_e From Customers "), QStringLiteral("Item_id"),
                    QStringLiteral("Name_e"), QStringLiteral("Name_a"));
    int date = 0, time = 0;
    AdminClient().GetServerDateAndTime(date, time);
    FromDate->setText(DateIntToDMYText(date));
    ToDate->setText(DateIntToDMYText(date));
}

void TRep432::PickInto(TRepDateBox* Box)
{
    // The calendar opens in Gregorian form at this computer's current day, whatever the box holds.
    // A result of 0 means Cancel and leaves the box as it was.
    const int picked = PickStatementDate(false, DateToInt(QDate::currentDate()));
    if (picked > 0)
        Box->setText(DateIntToDMYText(picked));
}

// Criteria must not be empty, or the SQL would contain an empty pair of brackets; btnOkClick
// always puts the customer condition in it. The brackets keep the Deleted test binding even if the
// criteria contain an Or. Columns in Criteria need the prefix sm, the alias of the contract
// subquery.
QString TRep432::StatementSQL(const QString& Criteria)
{
    return Rep_432::StatementQuery() + QStringLiteral(" where  (") + Criteria +
           QStringLiteral(") AND (sm.Deleted =") + QStringLiteral("0") + QStringLiteral(")") +
           QStringLiteral(" order by  sm.contract_id ");
}

// Call this before opening the data set. The names and types must match what CalcFields writes:
// two currency fields, the rest text of up to 50 characters.
void TRep432::DeclareFields(ClientDataSet& dbx)
{
    dbx.addCalculatedField(QStringLiteral("PlateID"), DataType::String, 50);
    dbx.addCalculatedField(QStringLiteral("Extra_Cost"), DataType::Currency);
    dbx.addCalculatedField(QStringLiteral("TotalRentCost"), DataType::Currency);
    dbx.addCalculatedField(QStringLiteral("sContractdate"), DataType::String, 50);
    dbx.addCalculatedField(QStringLiteral("ContTypeA"), DataType::String, 50);
    dbx.addCalculatedField(QStringLiteral("ContTypeE"), DataType::String, 50);
    dbx.onCalcFields = [](ClientDataSet& ds) { CalcFields(ds); };
}

// Runs for each row and makes three lookups, one for the plate and two for the type names, so a
// long statement costs many of them.
void TRep432::CalcFields(ClientDataSet& dbx)
{
    using namespace Rep_432;
    const int contractType = intOf(dbx, "contract_type");
    dbx.fieldByName(QStringLiteral("sContractdate"))->setAsString(DateIntToDMYText(intOf(dbx, "contract_date")));
    dbx.fieldByName(QStringLiteral("PlateID"))
        ->setAsString(lookupText(QStringLiteral("Vehicles"), QStringLiteral("Plate_id"),
                                 QStringLiteral("Item_id =") + QString::number(intOf(dbx, "vehicle_id"))));
    const QString typeCriteria = QStringLiteral("Item_id =") + QString::number(contractType);
    dbx.fieldByName(QStringLiteral("ContTypeA"))
        ->setAsString(lookupText(QStringLiteral("LContractType"), QStringLiteral("Name_a"), typeCriteria));
    dbx.fieldByName(QStringLiteral("ContTypeE"))
        ->setAsString(lookupText(QStringLiteral("LContractType"), QStringLiteral("Name_e"), typeCriteria));

    // The contract's own arithmetic on the figures of the row, read by their
    // names (ContractRow): the rent of a rent contract is rate × days
    // (RentCost, taken once), of a tour the sum of its legs.
    struct TReader {
        // Presents the row to ContractRow::Read under the names it asks for. The outer select
        // returns no Rate or Freq, only their product, so Rate is answered with RentCost and Freq
        // with 1. With a rate of 100 for 3 days RentCost is 300, and 300 × 1 gives the right rent.
        // The comparison is case-sensitive, so the spelling must match the names Read uses.
        ClientDataSet& ds;
        int Whole(const char* name) const { return qstrcmp(name, "Freq") == 0 ? 1 : intOf(ds, name); }
        Currency Money(const char* name) const { return moneyOf(ds, qstrcmp(name, "Rate") == 0 ? "RentCost" : name); }
        bool Flag(const char* name) const { return ds.fieldByName(QString::fromLatin1(name))->asBoolean(); }
    };
    Postings::TContractDoc c;
    ContractRow::Read(TReader{dbx}, c, true);
    // The legs are already summed by the query, so their total is put in by hand. This must come
    // before ContractAmounts, which works from c.
    c.LegsCost = moneyOf(dbx, "ToursCost");
    const Postings::TContractAmounts amounts = Postings::ContractAmounts(c);

    Field* extra = dbx.fieldByName(QStringLiteral("Extra_Cost"));
    // No return recorded (or one at 00:00): no extras, the column stays empty.
    if (c.Contract_id >= 1 && c.Date_In != 0 && c.Time_In != 0)
        extra->setAsCurrency(amounts.ExtraCost);
    else
        extra->clear();
    // Written for every row, also when Extra_Cost stays empty.
    dbx.fieldByName(QStringLiteral("TotalRentCost"))
        ->setAsCurrency(ContractRow::RentTotal(c, amounts));
}

void TRep432::btnOkClick()
{
    // 1. The customer.
    if (Cust_id->IsEmpty()) {
        ShowError(Fx->GetStr(1));
        return;
    }
    bool ok = false;
    // The list's key arrives as text; converting it to a number means that only an integer can
    // reach the SQL below.
    const int custId = Cust_id->Data().trimmed().toInt(&ok);
    if (!ok) {
        ShowError(Fx->GetStr(1));
        return;
    }
    QString criteria;
    JoinCondition(QStringLiteral("sm.Cust_id = ") + QString::number(custId), criteria, true);
    // 2. The dates (a box that is no date stops here with the conversion error);
    //    a Hijri-dated contract counts by the Gregorian day it names, as the
    //    ledgers file it.
    if (!FromDate->IsEmpty())
        JoinCondition(QStringLiteral(" GregorianDate(sm.Contract_date) >=") + QString::number(RepBoxTextToDate(FromDate->text())),
                      criteria, true);
    // Both limits include their own day, so the same date in both boxes selects one day, and an
    // empty box leaves that side of the period open.
    if (!ToDate->IsEmpty())
        JoinCondition(QStringLiteral(" GregorianDate(sm.Contract_date) <= ") + QString::number(RepBoxTextToDate(ToDate->text())),
                      criteria, true);
    // 3. The server's clock.
    int serverDate = 0, serverTime = 0;
    AdminClient().GetServerDateAndTime(serverDate, serverTime);

    TRepWindow w(QStringLiteral("Rep432Print"));
    // 4. The template.
    if (!w.LoadTemplate(QStringLiteral("432")))
        return;
    // 5. The contracts.
    ClientDataSet& dbx = w.AddDataSet(QStringLiteral("dbx"));
    // The order matters: the fields and their handler have to exist before OpenQuery brings in the
    // rows.
    DeclareFields(dbx);
    OpenQuery(dbx, QStringLiteral("Rep_432"), StatementSQL(criteria));
    // 6. The variables.
    const QString id = QString::number(custId);
    // Both names are passed whatever the current language, because the Arabic and the English
    // layout each take their own.
    w.Rep.setVariable(QStringLiteral("CustNameA"),
                      report::Value(Rep_432::lookupText(QStringLiteral("Customers"), QStringLiteral("Name_a"),
                                                        QStringLiteral("Item_id =") + id)));
    w.Rep.setVariable(QStringLiteral("CustNameE"),
                      report::Value(Rep_432::lookupText(QStringLiteral("Customers"), QStringLiteral("Name_e"),
                                                        QStringLiteral("Item_id =") + id)));
    w.Rep.setVariable(QStringLiteral("DateMsg"),
                      report::Value(PeriodLine(QStringLiteral("من تاريخ : "), QStringLiteral("حتى تاريخ : "))));
    // The English layout's period line in English (DateMsg stays the Arabic text it always was).
    w.Rep.setVariable(QStringLiteral("DateMsgE"),
                      report::Value(PeriodLine(QStringLiteral("From Date : "), QStringLiteral("To Date : "))));
    w.Rep.setVariable(QStringLiteral("CurrentDate"), report::Value(DateIntToDMYText(serverDate)));
    w.Expose(QStringLiteral("dbx"), dbx, Rep_432::MoneyColumns);
    // 7. Preview; the window stays for further prints.
    w.PrepareAndPreview();
}

int PickStatementDate(bool Hijri, int Start)
{
    // 0 stands for no start date. A valid Start in the other calendar is converted first, so a
    // Gregorian day with Hijri true opens the dialog at the same day in Hijri form.
    int date = IsValidIntDate(Start) ? Start : 0;
    if (date != 0 && IsHijriDate(date) != Hijri)
        date = ConvertCalendar(date);
    // Pick changes date in place and its result tells OK from Cancel, so date is read only after
    // the call has succeeded.
    return TTFormCalendar::Pick(date, Hijri) ? date : 0;
}

void PrintRep432()
{
    // The window is created by the function passed here, which leaves it to Open to decide whether
    // a new one is needed.
    TRepPeriodWindow::Open(QStringLiteral("Rep_432"), QStringLiteral("Rep432"), [] { return new TRep432; });
}

void RegisterRep432Window()
{
    RegisterProcedure(QStringLiteral("PrintRep432"), [] { PrintRep432(); });
}
