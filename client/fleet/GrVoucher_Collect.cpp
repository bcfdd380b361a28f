#include "GrVoucher_Collect.h"

#include "Amount_Decimals.h"
#include "Atomic_Batch.h"
#include "ClientDataSet.h"
#include "Common_Types_Settings.h"
#include "Data_Access.h"
#include "Errors.h"
#include "Field.h"
#include "Layout_Unit_Vehicle.h"
#include "Master_Layout.h"
#include "Server_Classes.h"
#include "Server_Link.h"
#include "Synch_Form.h"
#include "T11_BiStrings.h"
#include "T11_Controls_Edits.h"
#include "T11_Controls_Form.h"
#include "T11_dbControls.h"
#include "T11_dbControls_Fields.h"
#include "T11_Guard.h"
#include "T11_Gui.h"
#include "T11_Messages.h"
#include "T11_Routines.h"
#include "Voucher_Common.h"
#include "Voucher_Pay_Panel.h"
#include "Voucher_Subjects.h"
#include "Voucher_Types.h"
#include "WireText.h"

TGrVoucherCollect::TGrVoucherCollect(int CustID, QWidget* parent)
    : TVoucherDialog(GroupCollectKind, {.VoucherID = -1, .CustID = CustID}, parent)
    , DueContracts(static_cast<TGroupSubject&>(Subject()).DueContracts)
    , TotalDues(static_cast<TGroupSubject&>(Subject()).TotalDues)
{
}

int OpenGrVoucherCollect(int CustID)
{
    if (CustID <= 0)
        ShowErrorAndAbort(BiText(QStringLiteral("يجب إختيار عميل."), QStringLiteral("Please choose customer.")));
    std::unique_ptr<TGrVoucherCollect> dialog(new TGrVoucherCollect(CustID));
    dialog->RunModal();
    return dialog->VoucherID;
}

namespace GrVoucher_Collect {

// The record locks of the due contracts (its base is made for windows that are holders themselves).
struct TDueLocks final : TSynchArrHolder {
    explicit TDueLocks(QWidget* Window) : TSynchArrHolder(Window) {}
};

} // namespace GrVoucher_Collect

void TVoucherWindow::TGroupSubject::AddFields()
{
    // A group voucher keeps its time as a number. Cheques are taken where a voucher moves money from a customer.
    if (w.type().MovesCash())
        w.db->addField(std::make_unique<Tx11DateField>(QStringLiteral("Check_date")));
}

void TVoucherWindow::TGroupSubject::AddMessages()
{
    TxBiStrings& texts = w.Fx->BiStrings;
    texts.Add(8, QStringLiteral("لا توجد متبقيات على العميل."), QStringLiteral("No Dues For This Customer."), RaNothing);
    texts.Add(9, QStringLiteral("تابع لسند مجمع رقم (@)"), QStringLiteral("Related to Grouping Voucher (@)."), RaNothing);
    texts.Add(10, QStringLiteral("المبلغ أكبر من إجمالى المتبقى على العميل."),
              QStringLiteral("The amount is more than the customer's total dues."), RaNothing);
}

void TVoucherWindow::TGroupSubject::WireForm()
{
    w.Fx->OnLangChange = [this](Tx11Form*) { guarded([this] { showCustName(); }); };
}

void TVoucherWindow::TGroupSubject::TakeLocks(const TOpening&)
{
    m_locks = std::make_unique<GrVoucher_Collect::TDueLocks>(w.m_window);
    lockDueContracts();
}

void TVoucherWindow::TGroupSubject::ReleaseLocks()
{
    if (m_locks)
        Voucher_Common::ReleaseHeld(*m_locks);
}

void TVoucherWindow::TGroupSubject::Opening()
{
    showGroupHeading();
    w.readOrSay([this] { w.openVoucher(); });
}

void TVoucherWindow::TGroupSubject::Activated()
{
    w.zVoucherTime->set_TwelveHour(SetupData.TimeAM_PM);
}

void TVoucherWindow::TGroupSubject::OpenRow()
{
    OpenQuery(*w.db, w.screenName(), QStringLiteral("Select * From GrVouchers; "));
}

void TVoucherWindow::TGroupSubject::FillNumber()
{
    w.db->fieldByName(QStringLiteral("GrVoucher_id"))
        ->setValue(ServerGetNextID(QStringLiteral("GrVouchers"), QStringLiteral("GrVoucher_id"), QString()));
}

void TVoucherWindow::TGroupSubject::FillNew()
{
    w.db->fieldByName(QStringLiteral("Cust_id"))->setAsInteger(CustID);
}

void TVoucherWindow::TGroupSubject::MethodChanged()
{
    // A new pay method starts with empty cheque and card columns.
    ClientDataSet* db = w.db;
    if (!w.m_filling && (db->state() == DataSetState::Edit || db->state() == DataSetState::Insert)) {
        w.m_filling = true;
        TPayPanel::ClearDetails(*db);
        w.m_filling = false;
    }
}

void TVoucherWindow::TGroupSubject::RefuseAmount(Field& Amount)
{
    // Every unit of a group's payment must land in a contract's voucher, or
    // the cash box (summed from the vouchers) and the ledgers would disagree.
    if (Amount.asCurrency() > TotalDues)
        ShowErrorAndAbort(w.Fx->GetStr(10), w.xAmount);
}

void TVoucherWindow::TGroupSubject::lockDueContracts()
{
    LoadDueContracts();
    if (DueContracts.isEmpty() || TotalDues <= Currency())
        ShowErrorAndAbort(w.Fx->GetStr(8));
    try {
        for (int i = 0; i < DueContracts.size(); ++i)
            m_locks->OpenSynch(CurrentUser.User_id, QStringLiteral("T") + w.m_window->objectName(), QStringLiteral("Contract"),
                               QString::number(DueContracts[i].ContractId), QStringLiteral("-1"), QStringLiteral("-1"),
                               i == DueContracts.size() - 1);
    } catch (...) {
        // The contracts locked before the refused one are let go again.
        guarded([this] { m_locks->CloseSynch(); });
        throw;
    }
}

void TVoucherWindow::TGroupSubject::LoadDueContracts()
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

QList<Currency> TVoucherWindow::TGroupSubject::Shares(Currency Payment) const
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

void TVoucherWindow::TGroupSubject::showCustName()
{
    xCustName->setText(ServerDLookup(QStringLiteral("Customers"),
                                     ApplicationIsRightToLeft() ? QStringLiteral("name_a") : QStringLiteral("name_e"),
                                     QStringLiteral("Item_id=") + QString::number(CustID))
                           .toString());
}

void TVoucherWindow::TGroupSubject::showGroupHeading()
{
    showCustName();
    w.xCustBalance->setText(CustBalanceStr(0, 0, Currency(CustID)));
    xTotalDues->setText(Amounts::AmountText(TotalDues, false));
}

std::vector<TLay> TVoucherWindow::TGroupSubject::TopCells(std::vector<TLay>&)
{
    using Voucher_Common::Caption;
    QWidget* const window = w.m_window;
    std::vector<TLay> cells{
        Caption(window, QStringLiteral("اسم العميل :"), QStringLiteral("Customer :")),
        TMake(xCustName, window).Width(300).Span(3),
        Caption(window, QStringLiteral("رصيد العميل  :"), QStringLiteral("Customer Balance :")),
        TMake(w.xCustBalance, window),
        Caption(window, QStringLiteral("إجمالى المتبقى  :"), QStringLiteral("Total Dues :")),
        TMake(xTotalDues, window),
        Caption(window, QStringLiteral("رقم السند :"), QStringLiteral("Voucher no. :")),
        TMake(w.xVoucher_id, window).Field(w.ds, QStringLiteral("GrVoucher_id")).ReadOnly().Focus(Qt::NoFocus),
        TLay::Break(),
    };
    w.m_shownOnly = {xCustName, w.xCustBalance, xTotalDues};
    return cells;
}

void TVoucherWindow::TGroupSubject::Save()
{
    ClientDataSet* db = w.db;
    w.VoucherID = -1;
    // The cash check, the group row and its children in one batch: the server
    // writes all of them or none, and posts what the children post as it
    // writes them. The group's number and the children's are the next ones
    // when the server writes them, so no other workstation's voucher can take
    // them in between.
    TAtomicBatch batch;
    batch.Add(*w.m_cashCheck);
    const QString group =
        batch.TakeNumber(QStringLiteral("GrVoucher_id"), QStringLiteral("GrVouchers"), QStringLiteral("GrVoucher_id"), QString());
    batch.ApplyUpdates(*db, {{QStringLiteral("GrVoucher_id"), QStringLiteral("GrVoucher_id")}});
    children(batch, group);
    bool saved = false;
    try {
        saved = Voucher_Common::RunSave(batch);
    } catch (...) {
        // A refused cash check: the dialog stays on what was typed.
        guarded([db] { db->edit(); });
        throw;
    }
    if (!saved && batch.ConnectionLost()) {
        // Nothing was refused: the dialog stays on what was typed, for Save
        // once the server is back.
        guarded([db] { db->edit(); });
        return;
    }
    if (!saved) {
        w.Finish(mrCancel);
        return;
    }
    RefreshProviderAfterSave(w.screenName());
    w.VoucherID = batch.Number(QStringLiteral("GrVoucher_id"));
    if (MasterLayout)
        for (int vehicle : VehiclesToRefresh)
            if (TVehicle* tile = MasterLayout->FindVehicle(vehicle))
                tile->Reload();
    w.Finish(mrOk);
}

void TVoucherWindow::TGroupSubject::children(TAtomicBatch& Batch, const QString& Group)
{
    ClientDataSet* db = w.db;
    using Voucher_Common::SqlAmount;
    using Voucher_Common::SqlInt;
    using Voucher_Common::SqlText;
    const auto value = [db](const char* name) { return db->fieldByName(QString::fromLatin1(name))->value(); };
    const int date = db->fieldByName(QStringLiteral("Voucher_date"))->asInteger();
    const int method = db->fieldByName(QStringLiteral("Pay_method"))->asInteger();
    const QList<Currency> shares = Shares(db->fieldByName(QStringLiteral("Credits"))->asCurrency());
    const QString remarks = w.Fx->GetStr(9).replace(QStringLiteral("@"), Group);
    // Each share is a collecting voucher of the customer on its contract. One
    // statement writes them all, numbered after the last number of their
    // series as the server writes them, so that the save is the same few
    // steps however many contracts the payment reaches.
    QStringList rows;
    for (int i = 0; i < shares.size(); ++i)
        rows << QStringLiteral("(%1, %2, %3)").arg(i + 1).arg(DueContracts[i].ContractId).arg(SqlAmount(shares[i]));
    const QString type = QString::number(w.VoucherType);
    Batch.Add(TMethodAdminClient::ExecCall(WireText::encodeUrlLP(
        QStringLiteral("Insert into Vouchers (Voucher_type, Voucher_id, Voucher_date, Voucher_time, Cust_id, Contract_id, "
                       "Debits, Credits, Pay_method, Check_id, Check_date, Check_bank, Card_type, Remarks, User_id, Deleted, "
                       "Is_Transfer, Parent_Voucher_id ) Select ")
        + type + QStringLiteral(", (Select ifnull(max(Voucher_id), 0) From Vouchers Where ")
        + VoucherTypes::SqlSet({w.VoucherType}) + QStringLiteral(") + s.column1, ") + QString::number(date)
        + QStringLiteral(", ") + SqlInt(value("Voucher_time")) + QStringLiteral(", ") + QString::number(CustID)
        + QStringLiteral(", s.column2, 0, s.column3, ") + QString::number(method) + QStringLiteral(", ")
        + SqlText(value("Check_id")) + QStringLiteral(", ") + SqlInt(value("Check_date")) + QStringLiteral(", ")
        + SqlText(value("Check_bank")) + QStringLiteral(", ") + SqlInt(value("Card_type")) + QStringLiteral(", ")
        + SqlText(remarks) + QStringLiteral(", ") + SqlInt(value("User_id")) + QStringLiteral(", 0, 0, ") + Group
        + QStringLiteral(" From (Values ") + rows.join(QStringLiteral(", ")) + QStringLiteral(") As s"))));
}
