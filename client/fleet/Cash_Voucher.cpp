#include "Cash_Voucher.h"

#include "Amount_Decimals.h"
#include "Atomic_Batch.h"

#include "ClientDataSet.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Settings.h"
#include "Common_Types_Widgets.h"
#include "DataSource.h"
#include "Server_Link.h"
#include "Document_Batches.h"
#include "Errors.h"
#include "Field.h"
#include "Data_Access.h"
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

#include <QGridLayout>
#include <QHBoxLayout>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace Cash_Voucher {

const QStringList TypedFields = {QStringLiteral("Voucher_date"), QStringLiteral("Voucher_time"),
                                 QStringLiteral("Debits"), QStringLiteral("Credits"), QStringLiteral("Remarks")};

// A deposit brings money into the box, a draw takes it out (Voucher_Types.h).
bool MoneyIn(int Type)
{
    return VoucherTypes::Of(Type).Cash == VoucherTypes::TCashSide::In;
}

} // namespace Cash_Voucher

QString NoPermissionText()
{
    return BiText(QStringLiteral("ليس لديك الصلاحية لعمل هذه الوظيفة"),
                  QStringLiteral("You do not have permission to do this task"));
}

TCashVoucherForm::TCashVoucherForm(int Type, int ID, QWidget* parent)
    : QWidget(parent), TVoucherWindow(this), VoucherType(Type), VoucherID(ID)
{
    const VoucherTypes::TVoucherType& type = VoucherTypes::Of(VoucherType);
    setObjectName(QString::fromLatin1(type.Window));
    MakeParts(Tx11Form::MDIChild, FoAutoCenter | FoSavePosition | FoAutoFree, QString::fromUtf8(type.TitleA),
              QString::fromUtf8(type.TitleE), {});
    Fx->BiStrings.Add(2,
                      Cash_Voucher::MoneyIn(VoucherType) ? QStringLiteral("المبلغ المسدد غير صحيح.")
                                                         : QStringLiteral("المبلغ غير صحيح."),
                      QStringLiteral("Incorrect amount of money."), RaNothing);
    Fx->BiStrings.Add(1, QStringLiteral("هذا السجل ملغي"), QStringLiteral("This record is deleted"), RaNothing);

    db->afterOpen = [this](ClientDataSet&) {
        if (!Cash_Voucher::MoneyIn(VoucherType))
            // Blank while zero; an amount as it was typed (its decimals are never rounded away).
            db->fieldByName(QStringLiteral("Debits"))->setDisplayFormat(QStringLiteral("0.####;-0.####;''"));
    };
    db->beforeInsert = [this](ClientDataSet&) {
        if (!HasPrivilege(ScreenName(), QStringLiteral("Add")))
            ShowErrorAndAbort(NoPermissionText());
    };
    db->beforeEdit = [this](ClientDataSet&) {
        if (!HasPrivilege(ScreenName(), QStringLiteral("Edit")))
            ShowErrorAndAbort(NoPermissionText());
    };
    db->onNewRecord = [this](ClientDataSet&) { NewRecord(); };
    db->beforePost = [this](ClientDataSet&) { BeforePost(); };
    db->afterPost = [this](ClientDataSet&) { AfterPost(); };
    db->afterCancel = [this](ClientDataSet&) {
        if (VoucherID == 0)
            Fx->Close();
        else
            ShowTime();
    };

    buildForm();
    SetControlsEditable({xVoucher_id}, false);

    Fx->BeforeOpen = [this](QObject*, bool& Cancel) { FxBeforeOpen(Cancel); };
    Fx->OnActivate = [this] { FormActivate(); };
    Fx->Loaded();
    // The size once the captions of the language are in place.
    adjustSize();
    setFixedSize(size());
}

QString TCashVoucherForm::ScreenName() const
{
    return QString::fromLatin1(VoucherTypes::Of(VoucherType).Screen);
}

QString TCashVoucherForm::AmountField() const
{
    return VoucherTypes::Of(VoucherType).Amount == VoucherTypes::TAmount::Credits ? QStringLiteral("Credits")
                                                                                 : QStringLiteral("Debits");
}

void TCashVoucherForm::buildForm()
{
    using Voucher_Common::Caption;
    const VoucherTypes::TVoucherType& type = VoucherTypes::Of(VoucherType);
    std::vector<TLay> cells{
        Caption(this, QStringLiteral("رقم السند :"), QStringLiteral("Voucher no. :")),
        TMake(xVoucher_id, this).Field(ds, QStringLiteral("Voucher_id")),
        TLay::Break(),
    };
    Append(cells, DateTimeLine(true));
    Append(cells, Pay.Cells(this, ds,
                            {AmountField(), TPayPanel::Methods::CashOnly, QString::fromUtf8(type.AmountA),
                             QString::fromUtf8(type.AmountE)}));
    xAmount = Pay.Amount;
    Append(cells, {Caption(this, QStringLiteral("الرصيد :"), QStringLiteral("Cash :")),
                   TMake(xCurCashAmount, this).Name(QStringLiteral("xCurCashAmount"))});
    Append(cells, RemarksLine());
    cells.push_back(Voucher_Common::DeletedLine(xDeletedStatus, this).Name(QStringLiteral("xDeletedStatus")));
    LayOut({}, std::move(cells), [this] { Print(); });
    SetControlsEditable({xCurCashAmount}, false);
}

void TCashVoucherForm::OpenVoucher()
{
    OpenRow(ScreenName(), VoucherType, VoucherID);
}

void TCashVoucherForm::FxBeforeOpen(bool& Cancel)
{
    Cancel = !Opens([this] {
        OpenVoucher();
        zVoucherTime->set_TwelveHour(SetupData.TimeAM_PM);
        if (VoucherID != 0)
            ShowTime();
        else
            db->insert();
    });
    if (Cancel)
        return;
    // The shown cash and the deleted mark of the voucher as it opens; the
    // first activation computes them again.
    guarded([this] { CalcFields(); });
}

void TCashVoucherForm::FormActivate()
{
    if (!db->active())
        return;
    if (db->state() == DataSetState::Browse)
        db->refresh();
    CalcFields();
}

void TCashVoucherForm::CalcFields()
{
    if (!db->active() || (db->isEmpty() && db->state() == DataSetState::Browse)) {
        xDeletedStatus->set_Captions(QString(), QString());
        xCurCashAmount->clear();
        return;
    }
    Field* deleted = db->findField(QStringLiteral("Deleted"));
    const bool isDeleted = deleted && deleted->asBoolean();
    xDeletedStatus->set_Captions(isDeleted ? Fx->BiStrings.GetStr(1) : QString(),
                                 isDeleted ? Fx->BiStrings.GetStr(1) : QString());
    int date = db->fieldByName(QStringLiteral("Voucher_date"))->asInteger();
    if (date == 0) {
        int t = 0;
        AdminClient().GetServerDateAndTime(date, t);
    }
    m_shownCash = Amounts::RoundAmount(
        AdminClient().CashAmount(db->fieldByName(QStringLiteral("User_id"))->asInteger(), date));
    xCurCashAmount->setText(Amounts::AmountText(m_shownCash));
}

void TCashVoucherForm::NewRecord()
{
    FillNew(VoucherType, Currency(), Currency());
    m_settingTime = true;
    zVoucherTime->setTime(IntToTime(db->fieldByName(QStringLiteral("Voucher_time"))->asInteger()));
    m_settingTime = false;
}

void TCashVoucherForm::BeforePost()
{
    Field* amount = db->fieldByName(AmountField());
    if (amount->asCurrency() <= Currency())
        ShowErrorAndAbort(Fx->GetStr(2), xAmount);
    const int user = db->fieldByName(QStringLiteral("User_id"))->asInteger();
    const int date = db->fieldByName(QStringLiteral("Voucher_date"))->asInteger();
    if (!Cash_Voucher::MoneyIn(VoucherType)) {
        // Typing the amount the window shows draws the exact cash, whatever
        // lies below the shown decimals included.
        const Currency cash = AdminClient().CashAmount(user, date);
        if (amount->asCurrency() == Amounts::RoundAmount(cash))
            amount->setAsCurrency(cash);
    }
    m_saved = Saved();
    m_saved.Existing = !db->fieldByName(QStringLiteral("Voucher_id"))->oldValue().isNull()
                       && db->state() == DataSetState::Edit;
    if (m_saved.Existing) {
        m_saved.Date = db->fieldByName(QStringLiteral("Voucher_date"))->oldValue().toInt();
        m_saved.Amount = amount->oldValue().value<Currency>();
    }
    m_typed = Voucher_Common::FieldValues(*db, Cash_Voucher::TypedFields);
    // The cash check is the first step of the save's batch: a refusal fails
    // with the server's text and nothing is written.
    m_cashCheck = TMethodAdminClient::ValidateCashLedgerCall(user, date, amount->asCurrency(),
                                                             m_saved.Existing ? m_saved.Date : 0,
                                                             m_saved.Existing ? m_saved.Amount : Currency(), VoucherType, true);
}

void TCashVoucherForm::AfterPost()
{
    const TSaveScope scope{db};
    const QVariantMap typed = m_typed;
    const bool inserting = !m_saved.Existing;
    // The check, the row and the posting: all of them are written or none. A
    // new voucher's number is the next of its type when the server writes it.
    TAtomicBatch batch;
    batch.Add(m_cashCheck);
    // Money in on the cash ledger's debit side, out on its credit side.
    const TLedgerPostings postings = AddSave(batch, VoucherType, inserting);
    if (!Voucher_Common::RunSave(batch, postings, [&] { RestoreInput(typed, inserting); }))
        return;
    RefreshProviderAfterSave(ScreenName());
    if (inserting) {
        // The number the server gave it, shown in the voucher's box.
        VoucherID = batch.Number(QStringLiteral("Voucher_id"));
        guarded([this] { OpenVoucher(); });
    } else {
        VoucherID = db->fieldByName(QStringLiteral("Voucher_id"))->asInteger();
    }
    ShowTime();
    // The cash beside the amount is the cash with this voucher.
    guarded([this] { CalcFields(); });
}

void TCashVoucherForm::RestoreInput(const QVariantMap& Typed, bool Inserting)
{
    // The batch put the voucher back in edit (insert) state with what was
    // typed; nothing is read from the server, which may be the one missing.
    guarded([&] {
        if (!db->active())
            return;
        if (db->state() == DataSetState::Browse) {
            if (Inserting && db->isEmpty())
                db->insert();
            else
                db->edit();
            Voucher_Common::SetFieldValues(*db, Typed);
        }
        ShowTime();
    });
}

void TCashVoucherForm::Print()
{
    Voucher_Common::PrintVoucher(QString::fromLatin1(VoucherTypes::Of(VoucherType).Report),
                                 db->active() && !db->isEmpty() ? db->fieldByName(QStringLiteral("Voucher_id"))->asInteger()
                                                                : VoucherID);
}
