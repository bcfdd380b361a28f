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
    : QWidget(parent), VoucherType(Type), VoucherID(ID)
{
    const bool in = Cash_Voucher::MoneyIn(VoucherType);
    setObjectName(in ? QStringLiteral("CashDeposit") : QStringLiteral("CashDraw"));
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::MDIChild);
    Fx->Options = FoAutoCenter | FoSavePosition | FoAutoFree;
    if (in) {
        Fx->set_Captions(QStringLiteral("إيداع نقدي بالصندوق"), QStringLiteral("Cash deposit"));
        Fx->BiStrings.Add(2, QStringLiteral("المبلغ المسدد غير صحيح."), QStringLiteral("Incorrect amount of money."), RaNothing);
    } else {
        Fx->set_Captions(QStringLiteral("سحب نقدي من الصندوق"), QStringLiteral("Cash draw"));
        Fx->BiStrings.Add(2, QStringLiteral("المبلغ غير صحيح."), QStringLiteral("Incorrect amount of money."), RaNothing);
    }
    Fx->BiStrings.Add(1, QStringLiteral("هذا السجل ملغي"), QStringLiteral("This record is deleted"), RaNothing);

    db = new ClientDataSet(this);
    db->setObjectName(QStringLiteral("db"));
    ds = new DataSource(db, this);
    db->addField(std::make_unique<Tx11DateField>(QStringLiteral("Voucher_date")));
    db->addField(std::make_unique<Tx11TimeField>(QStringLiteral("Voucher_time")));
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
    auto* outer = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    outer->addLayout(grid);
    const auto edit = [&](const QString& field) {
        auto* e = new Tx11dbEdit(this);
        e->set_DataSource(ds);
        e->set_DataField(field);
        return e;
    };
    xVoucher_id = edit(QStringLiteral("Voucher_id"));
    grid->addWidget(Caption(this, QStringLiteral("رقم السند :"), QStringLiteral("Voucher no. :")), 0, 0);
    grid->addWidget(xVoucher_id, 0, 1);
    xVoucher_date = new Tx11dbEditButton(this);
    xVoucher_date->set_DataSource(ds);
    xVoucher_date->set_DataField(QStringLiteral("Voucher_date"));
    xVoucher_date->set_HotKey(scCtrl | 'D');
    xVoucher_date->OnButtonClick = [this](Tx11dbEditButton*) { DateButtonClick(); };
    xVoucher_date->set_FixedSize(0);
    xVoucher_date->setMinimumWidth(130);
    grid->addWidget(Caption(this, QStringLiteral("التاريخ :"), QStringLiteral("Date :")), 1, 0);
    grid->addWidget(xVoucher_date, 1, 1);
    zVoucherTime = new Tx11TimeEdit(this);
    zVoucherTime->setObjectName(QStringLiteral("zVoucherTime"));
    zVoucherTime->setLayoutDirection(Qt::LeftToRight);
    connect(zVoucherTime, &QTimeEdit::timeChanged, this, guardedSlot([this] { TimePickerChanged(); }));
    grid->addWidget(Caption(this, QStringLiteral("الوقت :"), QStringLiteral("Time :")), 1, 2);
    grid->addWidget(zVoucherTime, 1, 3);
    TPayPanel::Options cash{AmountField(), TPayPanel::Methods::CashOnly};
    if (Cash_Voucher::MoneyIn(VoucherType))
        cash.CaptionA = QStringLiteral("المبلغ المسدد :");
    Pay.Build(this, grid, 2, ds, cash);
    xAmount = Pay.Amount;
    xCurCashAmount = new Tx11Edit(this);
    xCurCashAmount->setObjectName(QStringLiteral("xCurCashAmount"));
    grid->addWidget(Caption(this, QStringLiteral("الرصيد :"), QStringLiteral("Cash :")), 2, 2);
    grid->addWidget(xCurCashAmount, 2, 3);
    SetControlsEditable({xCurCashAmount}, false);
    xRemarks = edit(QStringLiteral("Remarks"));
    xRemarks->set_FixedSize(0);
    grid->addWidget(Caption(this, QStringLiteral("ملاحظات :"), QStringLiteral("Remarks :")), 3, 0);
    grid->addWidget(xRemarks, 3, 1, 1, 3);
    xDeletedStatus = new Tx11Label(this);
    xDeletedStatus->setObjectName(QStringLiteral("xDeletedStatus"));
    Voucher_Common::PlaceDeletedStatus(xDeletedStatus, grid, 4);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    const Voucher_Common::TVoucherBar bar = Voucher_Common::NewVoucherBar(this, outer, ds, [this] { Print(); });
    btnSave = bar.Save;
    btnCancel = bar.Cancel;
    btnPrint = bar.Print;
    btnClose = bar.Close;
}

void TCashVoucherForm::OpenVoucher()
{
    OpenQuery(*db, ScreenName(),
              QStringLiteral("Select * From Vouchers Where (Voucher_type = ") + QString::number(VoucherType)
                  + QStringLiteral(") ") + QStringLiteral("And (Voucher_id = ") + QString::number(VoucherID)
                  + QStringLiteral(");"));
}

void TCashVoucherForm::FxBeforeOpen(bool& Cancel)
{
    Cancel = true;
    try {
        OpenVoucher();
        zVoucherTime->set_TwelveHour(SetupData.TimeAM_PM);
        if (VoucherID != 0)
            ShowTime();
        else
            db->insert();
    } catch (const EAbort&) {
        return;
    } catch (const Exception& e) {
        ShowError(e.message());
        return;
    }
    Cancel = false;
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
    int d = 0, t = 0;
    AdminClient().GetServerDateAndTime(d, t);
    db->fieldByName(QStringLiteral("Voucher_type"))->setAsInteger(VoucherType);
    db->fieldByName(QStringLiteral("Voucher_id"))
        ->setValue(ServerGetNextID(QStringLiteral("Vouchers"), QStringLiteral("Voucher_id"),
                                   QStringLiteral("Voucher_type=") + QString::number(VoucherType)));
    db->fieldByName(QStringLiteral("Voucher_date"))->setAsInteger(d);
    db->fieldByName(QStringLiteral("Voucher_time"))->setAsInteger(t);
    m_settingTime = true;
    zVoucherTime->setTime(IntToTime(t));
    m_settingTime = false;
    db->fieldByName(QStringLiteral("Debits"))->setAsCurrency(Currency());
    db->fieldByName(QStringLiteral("Credits"))->setAsCurrency(Currency());
    db->fieldByName(QStringLiteral("Pay_method"))->setAsInteger(0);
    db->fieldByName(QStringLiteral("User_id"))->setAsInteger(CurrentUser.User_id);
    db->fieldByName(QStringLiteral("Deleted"))->setAsBoolean(false);
}

void TCashVoucherForm::ShowTime()
{
    if (!db->active() || (db->isEmpty() && db->state() == DataSetState::Browse))
        return;
    m_settingTime = true;
    zVoucherTime->setTime(IntToTime(db->fieldByName(QStringLiteral("Voucher_time"))->asInteger()));
    m_settingTime = false;
}

void TCashVoucherForm::TimePickerChanged()
{
    if (m_settingTime || !db->active())
        return;
    Voucher_Common::SetVoucherTime(*db, zVoucherTime->time());
}

void TCashVoucherForm::DateButtonClick()
{
    if (!db->active())
        return;
    Voucher_Common::PickDate(*db, db->fieldByName(QStringLiteral("Voucher_date")));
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
    QJsonValue id = db->fieldByName(QStringLiteral("Voucher_id"))->asInteger();
    if (inserting)
        id = batch.TakeNumber(QStringLiteral("Voucher_id"), QStringLiteral("Vouchers"), QStringLiteral("Voucher_id"),
                              QStringLiteral("Voucher_type=") + QString::number(VoucherType));
    // Money in on the cash ledger's debit side, out on its credit side: what
    // the voucher posted as stored taken back, what it posts as saved made,
    // from the rows the batch writes.
    TLedgerPostings postings = TLedgerPostings::OfVoucher(VoucherType, id);
    postings.HoldIn(batch);
    batch.ApplyUpdates(*db, {{QStringLiteral("Voucher_id"), QStringLiteral("Voucher_id")}});
    postings.AddTo(batch);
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
