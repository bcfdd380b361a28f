#include "Rep_407.h"

#include "Client_Main_Form.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Routines.h"
#include "Server_Link.h"
#include "Errors.h"
#include "Field.h"
#include "Data_Access.h"
#include "Data_Access_Widgets.h"
#include "Rep_DateBox.h"
#include "Rep_Window.h"
#include "T11_AdoDB_DropList.h"
#include "T11_Controls_Labels.h"
#include "T11_Dates.h"
#include "T11_Form_Calendar.h"
#include "T11_Guard.h"
#include "T11_Gui.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace Rep_407 {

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
    bool ok = false;
    value = list->Data().trimmed().toLongLong(&ok);
    return ok;
}

} // namespace Rep_407

TRep407::TRep407(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Rep407"));
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::MDIChild);
    Fx->Options = FoAutoCenter | FoAutoFree;
    Fx->set_Captions(QStringLiteral("تقرير الحركات المالية"), QStringLiteral("Money Transactions Report"));

    auto label = [this](const QString& a, const QString& e) {
        auto* l = new Tx11Label(this);
        l->set_Captions(a, e);
        return l;
    };
    auto list = [this](const char* name) {
        auto* l = new Tx11AdoDropList(this);
        l->setObjectName(QString::fromLatin1(name));
        l->set_FixedSize(0);  // as wide as its place in the grid
        return l;
    };
    FromDate = new TRepDateBox(QString(), this);
    FromDate->setObjectName(QStringLiteral("FromDate"));
    ToDate = new TRepDateBox(QString(), this);
    ToDate->setObjectName(QStringLiteral("ToDate"));
    Cust_id = list("Cust_id");
    VoucherTypes = list("VoucherTypes");
    PaymentMethods = list("PaymentMethods");
    User_id = list("User_id");

    auto* grid = new QGridLayout;
    grid->setContentsMargins(12, 12, 12, 4);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(9);
    grid->addWidget(label(QStringLiteral("من تاريخ :"), QStringLiteral("From Date :")), 0, 0);
    grid->addWidget(FromDate, 0, 1);
    grid->addWidget(label(QStringLiteral("الى تاريخ :"), QStringLiteral("To Date :")), 0, 2);
    grid->addWidget(ToDate, 0, 3);
    grid->addWidget(label(QStringLiteral("اسم العميــل :"), QStringLiteral("Customer Name :")), 1, 0);
    grid->addWidget(Cust_id, 1, 1, 1, 3);
    grid->addWidget(label(QStringLiteral("نوع الحركة :"), QStringLiteral("VoucherType :")), 2, 0);
    grid->addWidget(VoucherTypes, 2, 1);
    grid->addWidget(label(QStringLiteral("طريقة السداد :"), QStringLiteral("Pay Method :")), 2, 2);
    grid->addWidget(PaymentMethods, 2, 3);
    grid->addWidget(label(QStringLiteral("اسم المستخدم :"), QStringLiteral("User ID :")), 3, 0);
    grid->addWidget(User_id, 3, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    btnOk = new Tx11BitBtn(QStringLiteral("موافق"), QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->set_HotKey(VK::Return);
    btnCancel = new Tx11BitBtn(QStringLiteral("إهمال"), QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->set_HotKey(VK::Escape);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(12, 4, 12, 12);
    buttons->addStretch(1);
    for (Tx11BitBtn* b : {btnOk, btnCancel}) {
        b->setMinimumWidth(90);
        buttons->addWidget(b);
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addLayout(grid);
    outer->addStretch(1);
    outer->addLayout(buttons);
    setFixedSize(565, 223);

    FromDate->OnButtonClick = [this](Tx11EditButton*) { PickInto(FromDate, FromDateInt); };
    ToDate->OnButtonClick = [this](Tx11EditButton*) { PickInto(ToDate, ToDateInt); };
    connect(btnOk, &QAbstractButton::clicked, this, guardedSlot([this] { Button_Click(); }));
    connect(btnCancel, &QAbstractButton::clicked, this, [this] { Fx->Close(); });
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
    FillAdoDropList(*User_id, QStringLiteral("Select User_id, User_name, User_name From secUsers "),
                    QStringLiteral("User_id"), QStringLiteral("User_name"), QStringLiteral("User_name"));
    int date = 0, time = 0;
    AdminClient().GetServerDateAndTime(date, time);
    FromDateInt = ToDateInt = date;
    FromDate->setText(IntDateToStr(date));
    ToDate->setText(IntDateToStr(date));
}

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
    if (SelectDate(date, false) && date > 0) {
        Stored = date;
        Box->setText(IntDateToStr(date));
    }
}

QString TRep407::Conditions() const
{
    QString where;
    qint64 id = 0;
    if (Rep_407::chosen(PaymentMethods, id))
        AddCondition(QStringLiteral("PM.Item_id = ") + QString::number(id), where, true);
    if (Rep_407::chosen(Cust_id, id))
        AddCondition(QStringLiteral("C.Item_id = ") + QString::number(id), where, true);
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

QString TRep407::ReportSQL(const QString& Conditions)
{
    // No criterion chosen: the deleted filter alone.
    const QString where = Conditions.trimmed().isEmpty()
                              ? QStringLiteral(" where (V.Deleted =0)")
                              : QStringLiteral(" where (") + Conditions + QStringLiteral(") AND (V.Deleted =0)");
    return QString::fromUtf8(Rep_407::VouchersQuery) + where + QStringLiteral(" order by ") +
           QStringLiteral("U.User_name , VT.Name_e,  V.Voucher_id asc");
}

void TRep407::CalcFields(ClientDataSet& dbx)
{
    const QDate d = IntToDate(int(dbx.fieldByName(QStringLiteral("Voucher_date"))->asInteger()));
    dbx.fieldByName(QStringLiteral("sVoucherdate"))
        ->setAsString(d.isValid() ? d.toString(FormatSettings().ShortDateFormat) : QString());
}

void TRep407::Button_Click()
{
    const QString conditions = Conditions();
    int serverDate = 0, serverTime = 0;
    AdminClient().GetServerDateAndTime(serverDate, serverTime);

    TRepWindow w(QStringLiteral("Rep407Print"));
    if (!w.LoadTemplate(QStringLiteral("407")))
        return;
    ClientDataSet& dbx = w.AddDataSet(QStringLiteral("dbx"));
    dbx.addCalculatedField(QStringLiteral("sVoucherdate"), DataType::String, 20);
    dbx.onCalcFields = [](ClientDataSet& ds) { CalcFields(ds); };
    OpenQuery(dbx, QStringLiteral("Rep_407"), ReportSQL(conditions));

    qint64 user = 0;
    if (Rep_407::chosen(User_id, user))
        w.Rep.setVariable(QStringLiteral("UserName"),
                          report::Value(ServerDLookup(QStringLiteral("secUsers"), QStringLiteral("User_name"),
                                                      QStringLiteral("User_id=") + QString::number(user))
                                            .toString()));
    QString dateMsg;
    if (!FromDate->IsEmpty())
        dateMsg = QStringLiteral("من تاريخ : ") + FromDate->text();
    dateMsg += QStringLiteral(" - حتى تاريخ : ") + (ToDate->IsEmpty() ? RepTodayShortText() : ToDate->text());
    w.Rep.setVariable(QStringLiteral("DateMsg"), report::Value(dateMsg));
    w.Rep.setVariable(QStringLiteral("CurrentDate"), report::Value(IntDateToStr(serverDate)));
    w.Expose(QStringLiteral("db"), dbx);
    w.PrepareAndPreview();
}

void PrintRep407()
{
    if (!HasPrivilege(QStringLiteral("Rep_407"), QStringLiteral("Open")))
        return;
    if (BringFormToFront(QStringLiteral("Rep407")))
        return;
    ShowMDIChild(new TRep407);
}

void RegisterRep407Window()
{
    RegisterMenuRoutine(QStringLiteral("PrintRep407"), [] { PrintRep407(); });
}
