#include "Voucher_Window.h"

#include "Atomic_Batch.h"
#include "ClientDataSet.h"
#include "Common_Types_Shared.h"
#include "Data_Access.h"
#include "Server_Classes.h"
#include "Server_Link.h"
#include "DataSource.h"
#include "Errors.h"
#include "T11_Messages.h"
#include "Field.h"
#include "T11_Controls_Edits.h"
#include "T11_Controls_Labels.h"
#include "T11_Dates.h"
#include "T11_Guard.h"
#include "T11_dbControls.h"
#include "T11_dbControls_Fields.h"
#include "Voucher_Common.h"

#include <QTimeEdit>
#include <QVBoxLayout>

void TVoucherWindow::MakeParts(Tx11Form::FormStyle Style, TxFormOptions Options, const QString& TitleA,
                               const QString& TitleE, TFields Fields)
{
    Fx = new Tx11Form(m_window, QStringLiteral("Fx"), Style);
    Fx->Options = Options;
    Fx->set_Captions(TitleA, TitleE);
    db = new ClientDataSet(m_window);
    db->setObjectName(QStringLiteral("db"));
    ds = new DataSource(db, m_window);
    db->addField(std::make_unique<Tx11DateField>(QStringLiteral("Voucher_date")));
    if (Fields.Time)
        db->addField(std::make_unique<Tx11TimeField>(QStringLiteral("Voucher_time")));
    if (Fields.ChequeDate)
        db->addField(std::make_unique<Tx11DateField>(QStringLiteral("Check_date")));
}

std::vector<TLay> TVoucherWindow::DateTimeLine(bool TimeEditable)
{
    using Voucher_Common::Caption;
    return {
        Caption(m_window, QStringLiteral("التاريخ :"), QStringLiteral("Date :")),
        // Typed, or picked from the calendar (Ctrl+D).
        Voucher_Common::DateBox(xVoucher_date, m_window, ds, QStringLiteral("Voucher_date"),
                                [this] { DateButtonClick(xVoucher_date); }),
        Caption(m_window, QStringLiteral("الوقت :"), QStringLiteral("Time :")),
        TMake(zVoucherTime, m_window).Name(QStringLiteral("zVoucherTime")).With([this, TimeEditable](Tx11TimeEdit* t) {
            t->setLayoutDirection(Qt::LeftToRight);
            t->setEnabled(TimeEditable);
            QObject::connect(t, &QTimeEdit::timeChanged, m_window, guardedSlot([this] { TimePickerChanged(); }));
        }),
    };
}

std::vector<TLay> TVoucherWindow::RemarksLine()
{
    return {
        Voucher_Common::Caption(m_window, QStringLiteral("ملاحظات :"), QStringLiteral("Remarks :")),
        TMake(xRemarks, m_window).Field(ds, QStringLiteral("Remarks")).Width(0).Span(3),
    };
}

void TVoucherWindow::LayOut(std::vector<TLay> Heading, std::vector<TLay> Cells, const std::function<void()>& OnPrint,
                            TxEnabledWhenType PrintWhen)
{
    Heading.push_back(TLay::Grid(4, std::move(Cells)).Spacing(8, 6).ColumnStretch({0, 1, 0, 1}));
    auto* outer = static_cast<QVBoxLayout*>(TLay::Column(std::move(Heading)).Into(m_window));
    const Voucher_Common::TVoucherBar bar = Voucher_Common::NewVoucherBar(m_window, outer, ds, OnPrint, PrintWhen);
    btnSave = bar.Save;
    btnCancel = bar.Cancel;
    btnPrint = bar.Print;
    btnClose = bar.Close;
}

void TVoucherWindow::ShowTime()
{
    if (!db->active() || (db->isEmpty() && db->state() == DataSetState::Browse))
        return;
    m_settingTime = true;
    zVoucherTime->setTime(IntToTime(db->fieldByName(QStringLiteral("Voucher_time"))->asInteger()));
    m_settingTime = false;
}

void TVoucherWindow::TimePickerChanged()
{
    if (m_settingTime || !db->active())
        return;
    Voucher_Common::SetVoucherTime(*db, zVoucherTime->time());
}

void TVoucherWindow::DateButtonClick(Tx11dbEditButton* Sender)
{
    if (!db->active() || !Sender->field())
        return;
    Voucher_Common::PickDate(*db, Sender->field());
}

void TVoucherWindow::OpenRow(const QString& Screen, int Type, int ID)
{
    OpenQuery(*db, Screen,
              QStringLiteral("Select * From Vouchers Where (Voucher_type=") + QString::number(Type)
                  + QStringLiteral(") ") + QStringLiteral("And (Voucher_id = ") + QString::number(ID)
                  + QStringLiteral(");"));
}

void TVoucherWindow::FillNew(int Type, Currency Debits, Currency Credits)
{
    int d = 0, t = 0;
    AdminClient().GetServerDateAndTime(d, t);
    db->fieldByName(QStringLiteral("Voucher_date"))->setAsInteger(d);
    db->fieldByName(QStringLiteral("Voucher_time"))->setAsInteger(t);
    db->fieldByName(QStringLiteral("Voucher_type"))->setAsInteger(Type);
    db->fieldByName(QStringLiteral("Voucher_id"))
        ->setValue(ServerGetNextID(QStringLiteral("Vouchers"), QStringLiteral("Voucher_id"),
                                   QStringLiteral("Voucher_type=") + QString::number(Type)));
    db->fieldByName(QStringLiteral("Debits"))->setAsCurrency(Debits);
    db->fieldByName(QStringLiteral("Credits"))->setAsCurrency(Credits);
    db->fieldByName(QStringLiteral("Pay_method"))->setAsInteger(0);
    db->fieldByName(QStringLiteral("User_id"))->setAsInteger(CurrentUser.User_id);
    db->fieldByName(QStringLiteral("Deleted"))->setAsBoolean(false);
}

TLedgerPostings TVoucherWindow::AddSave(TAtomicBatch& Batch, int Type, bool Inserting)
{
    // Two cashiers saving at once never take the same number.
    QJsonValue id = db->fieldByName(QStringLiteral("Voucher_id"))->asInteger();
    if (Inserting)
        id = Batch.TakeNumber(QStringLiteral("Voucher_id"), QStringLiteral("Vouchers"), QStringLiteral("Voucher_id"),
                              QStringLiteral("Voucher_type=") + QString::number(Type));
    TLedgerPostings postings = TLedgerPostings::OfVoucher(Type, id);
    postings.HoldIn(Batch);
    Batch.ApplyUpdates(*db, {{QStringLiteral("Voucher_id"), QStringLiteral("Voucher_id")}});
    postings.AddTo(Batch);
    return postings;
}

bool TVoucherWindow::Opens(const std::function<void()>& Steps)
{
    try {
        Steps();
    } catch (const EAbort&) {
        return false;
    } catch (const Exception& e) {
        ShowError(e.message());
        return false;
    }
    return true;
}

void TVoucherWindow::ReadOrSay(const std::function<void()>& Read)
{
    try {
        Read();
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        ShowError(m_window->objectName() + QStringLiteral(": ") + e.message());
    }
}
