#include "GrVoucher_Collect.h"

#include "Amount_Decimals.h"
#include "Atomic_Batch.h"
#include "ClientDataSet.h"
#include "Common_Types_Settings.h"
#include "Common_Types_Widgets.h"
#include "DataSource.h"
#include "Server_Link.h"
#include "Errors.h"
#include "Field.h"
#include "Layout_Unit_Contract.h"
#include "Layout_Unit_Vehicle.h"
#include "Master_Layout.h"
#include "Data_Access.h"
#include "Data_Access_Widgets.h"
#include "Server_Classes.h"
#include "T11_Controls_Edits.h"
#include "T11_Controls_Form.h"
#include "T11_Controls_Labels.h"
#include "T11_Dates.h"
#include "T11_Form_Calendar.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T11_Routines.h"
#include "T11_dbControls.h"
#include "T11_dbControls_Fields.h"
#include "Voucher_Common.h"
#include "Voucher_Pay_Panel.h"
#include "Voucher_Types.h"
#include "WireText.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QTimeEdit>
#include <QVBoxLayout>

int OpenGrVoucherCollect(int CustID)
{
    if (CustID <= 0)
        ShowErrorAndAbort(BiText(QStringLiteral("يجب إختيار عميل."), QStringLiteral("Please choose customer.")));
    std::unique_ptr<TGrVoucherCollect> dialog(new TGrVoucherCollect(CustID));
    dialog->RunModal();
    return dialog->Result;
}

TGrVoucherCollect::TGrVoucherCollect(int Cust, QWidget* parent)
    : TModalSynchArrForm(parent), TVoucherWindow(this), CustID(Cust)
{
    setObjectName(QStringLiteral("GrVoucherCollect"));
    MakeParts(Tx11Form::Normal, FoAutoCenter | FoSavePosition, QStringLiteral("سند قبض مجمع"),
              QStringLiteral("Grouping Credits advise"), {.Time = false, .ChequeDate = true});
    Fx->BiStrings.Add(1, QStringLiteral("المبلغ المسدد غير صحيح."), QStringLiteral("Incorrect amount of money."), RaNothing);
    // The cheque and card refusals are the pay panel's.
    Fx->BiStrings.Add(8, QStringLiteral("لا توجد متبقيات على العميل."), QStringLiteral("No Dues For This Customer."), RaNothing);
    Fx->BiStrings.Add(9, QStringLiteral("تابع لسند مجمع رقم (@)"), QStringLiteral("Related to Grouping Voucher (@)."), RaNothing);
    Fx->BiStrings.Add(10, QStringLiteral("المبلغ أكبر من إجمالى المتبقى على العميل."),
                      QStringLiteral("The amount is more than the customer's total dues."), RaNothing);

    db->afterOpen = [this](ClientDataSet&) {
        db->fieldByName(QStringLiteral("Pay_method"))->onChange = [this](Field&) { FieldChange(); };
    };
    db->onNewRecord = [this](ClientDataSet&) { NewRecord(); };
    db->beforePost = [this](ClientDataSet&) { BeforePost(); };
    db->afterPost = [this](ClientDataSet&) { AfterPost(); };
    db->afterCancel = [this](ClientDataSet&) {
        Result = -1;
        done(mrCancel);
    };

    buildForm();
    Pay.FillLists();

    LoadDueContracts();
    if (DueContracts.isEmpty() || TotalDues <= Currency())
        ShowErrorAndAbort(Fx->GetStr(8));
    try {
        for (int i = 0; i < DueContracts.size(); ++i)
            OpenSynch(CurrentUser.User_id, QStringLiteral("TGrVoucherCollect"), QStringLiteral("Contract"),
                      QString::number(DueContracts[i].ContractId), QStringLiteral("-1"), QStringLiteral("-1"),
                      i == DueContracts.size() - 1);
    } catch (...) {
        // The contracts locked before the refused one are let go again.
        guarded([this] { CloseSynch(); });
        throw;
    }
    Result = -1;

    Fx->BeforeOpen = [this](QObject*, bool& Cancel) { FxBeforeOpen(Cancel); };
    Fx->OnActivate = [this] {
        if (db->active())
            zVoucherTime->set_TwelveHour(SetupData.TimeAM_PM);
    };
    Fx->OnLangChange = [this](Tx11Form*) { guarded([this] { ShowCustName(); }); };
    Fx->Loaded();
    // The size once the captions of the language are in place.
    adjustSize();
    setFixedSize(size());
}

TGrVoucherCollect::~TGrVoucherCollect()
{
    ReleaseLocks();
}

void TGrVoucherCollect::buildForm()
{
    using Voucher_Common::Caption;
    std::vector<TLay> cells{
        Caption(this, QStringLiteral("اسم العميل :"), QStringLiteral("Customer :")),
        TMake(xCustName, this).Width(300).Span(3),
        Caption(this, QStringLiteral("رصيد العميل  :"), QStringLiteral("Customer Balance :")),
        TMake(xCustBalance, this),
        Caption(this, QStringLiteral("إجمالى المتبقى  :"), QStringLiteral("Total Dues :")),
        TMake(xTotalDues, this),
        Caption(this, QStringLiteral("رقم السند :"), QStringLiteral("Voucher no. :")),
        TMake(xGrVoucher_id, this).Field(ds, QStringLiteral("GrVoucher_id")).ReadOnly().Focus(Qt::NoFocus),
        TLay::Break(),
    };
    Append(cells, DateTimeLine(false));
    Append(cells, Pay.Cells(this, ds, {QStringLiteral("Credits"), TPayPanel::Methods::All},
                            [this](Tx11dbEditButton* sender) { DateButtonClick(sender); }));
    xCredits = Pay.Amount;
    Append(cells, RemarksLine());
    LayOut({}, std::move(cells));
}

void TGrVoucherCollect::LoadDueContracts()
{
    ClientDataSet contracts;
    OpenQuery(contracts, QStringLiteral("GrVoucher_CollectdbContracts"),
              QStringLiteral("Select Contract_ID From Contracts_a Where Cust_ID = ") + QString::number(CustID)
                  + QStringLiteral(" ") + QStringLiteral("Order by Contract_date,Contract_ID;"));
    DueContracts.clear();
    VehiclesToRefresh.clear();
    TotalDues = Currency();
    if (!contracts.active())
        return;
    TContract c;
    for (contracts.first(); !contracts.eof(); contracts.next()) {
        c.Load(contracts.fieldByName(QStringLiteral("Contract_ID"))->asInteger());
        c.Calculate();
        if (c.Dues <= Currency())
            continue;
        DueContracts.append(TDueContract{c.Contract_id, c.TotalCost, c.Credits, c.Dues});
        TotalDues += c.Dues;
        if (!c.Check_in)
            VehiclesToRefresh.append(c.Vehicle_id);
    }
}

QList<Currency> TGrVoucherCollect::Shares(Currency Payment) const
{
    QList<Currency> shares;
    Currency remaining = Payment;
    for (const TDueContract& c : DueContracts) {
        if (remaining <= Currency())
            break;
        const Currency share = remaining <= c.Dues ? remaining : c.Dues;
        remaining -= share;
        shares.append(share);
    }
    return shares;
}

void TGrVoucherCollect::ShowCustName()
{
    xCustName->setText(ServerDLookup(QStringLiteral("Customers"),
                                     ApplicationIsRightToLeft() ? QStringLiteral("name_a") : QStringLiteral("name_e"),
                                     QStringLiteral("Item_id=") + QString::number(CustID))
                           .toString());
}

void TGrVoucherCollect::FxBeforeOpen(bool& Cancel)
{
    Cancel = !Opens([this] {
        ShowCustName();
        xCustBalance->setText(CustBalanceStr(0, 0, Currency(CustID)));
        xTotalDues->setText(Amounts::AmountText(TotalDues, false));
        ReadOrSay([this] {
            OpenQuery(*db, QStringLiteral("GrVoucher_Collect"), QStringLiteral("Select * From GrVouchers; "));
        });
        db->insert();
        ShowTime();
        SetControlsEditable({xCustName, xCustBalance, xTotalDues}, false);
        PayMethodLayout();
    });
}

void TGrVoucherCollect::NewRecord()
{
    int d = 0, t = 0;
    AdminClient().GetServerDateAndTime(d, t);
    m_filling = true;
    db->fieldByName(QStringLiteral("Voucher_date"))->setAsInteger(d);
    db->fieldByName(QStringLiteral("Voucher_time"))->setAsInteger(t);
    db->fieldByName(QStringLiteral("Cust_id"))->setAsInteger(CustID);
    db->fieldByName(QStringLiteral("GrVoucher_id"))
        ->setValue(ServerGetNextID(QStringLiteral("GrVouchers"), QStringLiteral("GrVoucher_id"), QString()));
    db->fieldByName(QStringLiteral("Debits"))->setAsCurrency(Currency());
    db->fieldByName(QStringLiteral("Credits"))->setAsCurrency(TotalDues < Currency() ? Currency() : TotalDues);
    db->fieldByName(QStringLiteral("Pay_method"))->setAsInteger(0);
    db->fieldByName(QStringLiteral("User_id"))->setAsInteger(CurrentUser.User_id);
    m_filling = false;
}

void TGrVoucherCollect::FieldChange()
{
    // A new pay method starts with empty cheque and card columns.
    if (!m_filling && (db->state() == DataSetState::Edit || db->state() == DataSetState::Insert)) {
        m_filling = true;
        TPayPanel::ClearDetails(*db);
        m_filling = false;
    }
    PayMethodLayout();
}

void TGrVoucherCollect::PayMethodLayout()
{
    Pay.ShowMethod(*db);
}

void TGrVoucherCollect::BeforePost()
{
    Field* credits = db->fieldByName(QStringLiteral("Credits"));
    if (credits->asCurrency() <= Currency())
        ShowErrorAndAbort(Fx->GetStr(1), xCredits);
    Field* pay = db->fieldByName(QStringLiteral("Pay_method"));
    if (pay->isNull()) {
        m_filling = true;
        pay->setAsInteger(0);
        m_filling = false;
    }
    Pay.RefuseIncompleteDetails(*db);
    const int method = pay->asInteger();
    // Every unit of the payment must land in a contract's voucher, or the
    // cash box (summed from the vouchers) and the ledgers would disagree.
    if (credits->asCurrency() > TotalDues)
        ShowErrorAndAbort(Fx->GetStr(10), xCredits);
    const bool cash = method == 0;
    m_cashCheck = TMethodAdminClient::ValidateCashLedgerCall(
        db->fieldByName(QStringLiteral("User_id"))->asInteger(),
        cash ? db->fieldByName(QStringLiteral("Voucher_date"))->asInteger() : 0, cash ? credits->asCurrency() : Currency(),
        0, Currency(), VoucherTypes::Collect, true);
}

void TGrVoucherCollect::AfterPost()
{
    const TSaveScope scope{db};
    using Voucher_Common::SqlAmount;
    using Voucher_Common::SqlInt;
    using Voucher_Common::SqlText;
    Result = -1;
    const auto fail = [this](const QString& text) {
        if (!text.isEmpty())
            ShowError(text);
        Result = -1;
        done(mrCancel);
    };
    const auto value = [this](const char* name) { return db->fieldByName(QString::fromLatin1(name))->value(); };
    const int date = db->fieldByName(QStringLiteral("Voucher_date"))->asInteger();
    const Currency payment = db->fieldByName(QStringLiteral("Credits"))->asCurrency();
    const int method = db->fieldByName(QStringLiteral("Pay_method"))->asInteger();

    // The cash check, the group row, its children and the postings in one
    // batch: the server writes all of them or none. The group's number and
    // each child's are the next ones when the server writes them, so no other
    // workstation's voucher can take them in between.
    TAtomicBatch batch;
    batch.Add(m_cashCheck);
    const QString group =
        batch.TakeNumber(QStringLiteral("GrVoucher_id"), QStringLiteral("GrVouchers"), QStringLiteral("GrVoucher_id"), QString());
    batch.ApplyUpdates(*db, {{QStringLiteral("GrVoucher_id"), QStringLiteral("GrVoucher_id")}});
    const QList<Currency> shares = Shares(payment);
    const QString remarks = Fx->GetStr(9).replace(QStringLiteral("@"), group);
    // Each share is a collecting voucher of the customer and posts as one:
    // its number is taken inside the batch, the server holds what it posts
    // (nothing, it is new), the row is written and the server posts what the
    // stored voucher posts, on the customer's ledger and the cash box's.
    TLedgerPostings postings;
    for (int i = 0; i < shares.size(); ++i) {
        const QString id = batch.TakeNumber(QStringLiteral("Voucher_id_%1").arg(i + 1), QStringLiteral("Vouchers"),
                                            QStringLiteral("Voucher_id"),
                                            VoucherTypes::SqlSet({VoucherTypes::Collect}));
        TLedgerPostings share = TLedgerPostings::OfVoucher(VoucherTypes::Collect, id);
        share.HoldIn(batch);
        batch.Add(TMethodAdminClient::ExecCall(WireText::encodeUrlLP(
            QStringLiteral("Insert into Vouchers (Voucher_type, Voucher_id, Voucher_date, Voucher_time, Cust_id, "
                           "Contract_id, Debits, Credits, Pay_method, Check_id, Check_date, Check_bank, Card_type, "
                           "Remarks, User_id, Deleted, Is_Transfer, Parent_Voucher_id ) Values ( 0, ")
            + id + QStringLiteral(", ") + QString::number(date) + QStringLiteral(", ") + SqlInt(value("Voucher_time"))
            + QStringLiteral(", ") + QString::number(CustID) + QStringLiteral(", ")
            + QString::number(DueContracts[i].ContractId) + QStringLiteral(", 0 , ") + SqlAmount(shares[i])
            + QStringLiteral(", ") + QString::number(method) + QStringLiteral(", ") + SqlText(value("Check_id"))
            + QStringLiteral(", ") + SqlInt(value("Check_date")) + QStringLiteral(", ") + SqlText(value("Check_bank"))
            + QStringLiteral(", ") + SqlInt(value("Card_type")) + QStringLiteral(", ") + SqlText(remarks)
            + QStringLiteral(", ") + SqlInt(value("User_id")) + QStringLiteral(", 0, 0, ") + group
            + QStringLiteral(" )"))));
        share.AddTo(batch);
        postings.Absorb(share);
    }
    bool saved = false;
    try {
        saved = Voucher_Common::RunSave(batch, postings);
    } catch (...) {
        // A refused cash check: the dialog stays on what was typed.
        guarded([this] { db->edit(); });
        throw;
    }
    if (!saved && batch.ConnectionLost()) {
        // Nothing was refused: the dialog stays on what was typed, for Save
        // once the server is back.
        guarded([this] { db->edit(); });
        return;
    }
    if (!saved) {
        fail(QString());
        return;
    }
    RefreshProviderAfterSave(QStringLiteral("GrVoucher_Collect"));
    Result = batch.Number(QStringLiteral("GrVoucher_id"));
    if (MasterLayout)
        for (int vehicle : VehiclesToRefresh)
            if (TVehicle* tile = MasterLayout->FindVehicle(vehicle))
                tile->Reload();
    done(mrOk);
}

void TGrVoucherCollect::ReleaseLocks()
{
    Voucher_Common::ReleaseHeld(*this);
}

void TGrVoucherCollect::done(int r)
{
    TModalSynchArrForm::done(r);
    if (!isVisible())
        ReleaseLocks();
}
