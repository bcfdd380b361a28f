/*
 * Supplies what a deposit or draw adds to the shared voucher window: the time field, the rights
 * asked before a row changes, the cells for the cash box's balance and the deleted mark, and the
 * handling after opening and saving. The window calls the subject's hooks, and the subject reaches
 * back through w for the dataset, controls and form. CalcFields is the common refresh, run after
 * opening, on activation and after a save, so the balance shown follows the row in the dataset.
 */
#include "Cash_Voucher.h"

#include "Amount_Decimals.h"
#include "ClientDataSet.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Settings.h"
#include "Common_Types_Shared.h"
#include "Common_Types_Widgets.h"
#include "DataSource.h"
#include "Field.h"
#include "Server_Classes.h"
#include "Server_Link.h"
#include "T11_Controls_Edits.h"
#include "T11_Controls_Form.h"
#include "T11_Controls_Labels.h"
#include "T11_Dates.h"
#include "T11_dbControls.h"
#include "T11_dbControls_Fields.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T11_Routines.h"
#include "Voucher_Common.h"
#include "Voucher_Subjects.h"
#include "Voucher_Types.h"

QString NoPermissionText()
{
    return BiText(QStringLiteral("ليس لديك الصلاحية لعمل هذه الوظيفة"),
                  QStringLiteral("You do not have permission to do this task"));
}

// The base constructor has to run first, because it provides the subject that the member reference
// is taken from. The reference is bound to the subject's pointer, not to a copy of it, so it also
// sees an edit box assigned later. The cast holds only while the kinds passed here are served by
// TCashBoxSubject.
TCashVoucher::TCashVoucher(const TKind& Kind, int VoucherID, QWidget* parent)
    : TVoucherMdiChild(Kind, {.VoucherID = VoucherID}, parent)
    , xCurCashAmount(static_cast<TCashBoxSubject&>(Subject()).xCurCashAmount)
{
}

void TCashVoucher::CalcFields()
{
    static_cast<TCashBoxSubject&>(Subject()).CalcFields();
}

void TVoucherWindow::TCashBoxSubject::CalcFields()
{
    ClientDataSet* db = w.db;
    // An empty dataset is blanked only in browse state; a new row still being typed goes on and
    // shows its user's cash.
    if (!db->active() || (db->isEmpty() && db->state() == DataSetState::Browse)) {
        xDeletedMark->set_Captions(QString(), QString());
        xCurCashAmount->clear();
        return;
    }
    // findField is used and tested so that a row without a Deleted field counts as not deleted.
    Field* deleted = db->findField(QStringLiteral("Deleted"));
    const bool isDeleted = deleted && deleted->asBoolean();
    xDeletedMark->set_Captions(isDeleted ? w.Fx->BiStrings.GetStr(1) : QString(),
                               isDeleted ? w.Fx->BiStrings.GetStr(1) : QString());
    // With no voucher date yet, the cash is taken up to the server's date, not the workstation's.
    int date = db->fieldByName(QStringLiteral("Voucher_date"))->asInteger();
    if (date == 0) {
        int t = 0;
        AdminClient().GetServerDateAndTime(date, t);
    }
    xCurCashAmount->setText(Amounts::AmountText(Amounts::RoundAmount(
        AdminClient().CashAmount(db->fieldByName(QStringLiteral("User_id"))->asInteger(), date))));
}

void TVoucherWindow::TCashBoxSubject::AddFields()
{
    w.db->addField(std::make_unique<Tx11TimeField>(QStringLiteral("Voucher_time")));
}

void TVoucherWindow::TCashBoxSubject::WireDataSet()
{
    // The cash box's windows open from the menu on the right "Open" alone.
    const auto allowed = [this](const char* Right) {
        // The refusal leaves by an exception from the before-event, so the row is not put into
        // insert or edit state.
        if (!HasPrivilege(w.screenName(), QString::fromLatin1(Right)))
            ShowErrorAndAbort(NoPermissionText());
    };
    w.db->beforeInsert = [allowed](ClientDataSet&) { allowed("Add"); };
    w.db->beforeEdit = [allowed](ClientDataSet&) { allowed("Edit"); };
}

void TVoucherWindow::TCashBoxSubject::AfterOpen()
{
    if (w.type().Cash == VoucherTypes::TCashSide::Out)
        // Blank while zero; an amount as it was typed (its decimals are never rounded away).
        w.db->fieldByName(QStringLiteral("Debits"))->setDisplayFormat(QStringLiteral("0.####;-0.####;''"));
}

std::vector<TLay> TVoucherWindow::TCashBoxSubject::TopCells(std::vector<TLay>&)
{
    return {
        Voucher_Common::Caption(w.m_window, QStringLiteral("رقم السند :"), QStringLiteral("Voucher no. :")),
        TMake(w.xVoucher_id, w.m_window).Field(w.ds, QStringLiteral("Voucher_id")),
        TLay::Break(),
    };
}

std::vector<TLay> TVoucherWindow::TCashBoxSubject::CellsBeforeRemarks()
{
    return {Voucher_Common::Caption(w.m_window, QStringLiteral("الرصيد :"), QStringLiteral("Cash :")),
            TMake(xCurCashAmount, w.m_window).Name(QStringLiteral("xCurCashAmount"))};
}

void TVoucherWindow::TCashBoxSubject::CellsAfterRemarks(std::vector<TLay>& Cells, std::vector<TLay>&)
{
    Cells.push_back(Voucher_Common::DeletedLine(xDeletedMark, w.m_window).Name(QStringLiteral("xDeletedStatus")));
    // Read-only from the start (FormBuilt).
    w.m_shownOnly << w.xVoucher_id << xCurCashAmount;
}

void TVoucherWindow::TCashBoxSubject::Opening()
{
    w.openVoucher();
    w.zVoucherTime->set_TwelveHour(SetupData.TimeAM_PM);
}

void TVoucherWindow::TCashBoxSubject::AfterOpening()
{
    // The shown cash and the deleted mark of the voucher as it opens; the
    // first activation computes them again.
    guarded([this] { CalcFields(); });
}

void TVoucherWindow::TCashBoxSubject::Activated()
{
    if (w.db->active())
        CalcFields();
}

void TVoucherWindow::TCashBoxSubject::FillNew()
{
    // The base fills the row first, since the time shown below is read from it. The m_settingTime
    // flag marks the change of the time edit as coming from code rather than from typing.
    TSubjectStrategy::FillNew();
    w.m_settingTime = true;
    w.zVoucherTime->setTime(IntToTime(w.db->fieldByName(QStringLiteral("Voucher_time"))->asInteger()));
    w.m_settingTime = false;
}

const QStringList& TVoucherWindow::TCashBoxSubject::TypedFields() const
{
    // The cash box's vouchers have no pay method.
    static const QStringList fields = {QStringLiteral("Voucher_date"), QStringLiteral("Voucher_time"),
                                       QStringLiteral("Debits"), QStringLiteral("Credits"), QStringLiteral("Remarks")};
    return fields;
}

// For a draw this replaces the amount rather than refusing it. With cash of 100.004 shown as
// 100.00, typing 100 stores 100.004, so no remainder of 0.004 stays in the box. Other amounts are
// left as typed.
void TVoucherWindow::TCashBoxSubject::RefuseAmount(Field& Amount)
{
    if (w.type().Cash != VoucherTypes::TCashSide::Out)
        return;
    // Typing the amount the window shows draws the exact cash, whatever
    // lies below the shown decimals included.
    ClientDataSet* db = w.db;
    const Currency cash = AdminClient().CashAmount(db->fieldByName(QStringLiteral("User_id"))->asInteger(),
                                                   db->fieldByName(QStringLiteral("Voucher_date"))->asInteger());
    if (Amount.asCurrency() == Amounts::RoundAmount(cash))
        Amount.setAsCurrency(cash);
}

void TVoucherWindow::TCashBoxSubject::Saved(bool Inserted, bool)
{
    // The number the server gave it, shown in the voucher's box.
    if (Inserted)
        guarded([this] { w.openVoucher(); });
    // Runs after the reopening above, so the time edit shows the row as it now stands.
    w.showTime();
    // The cash beside the amount is the cash with this voucher.
    guarded([this] { CalcFields(); });
}
