#pragma once
// What the money windows share (customer vouchers, group collect, cash
// deposit and draw, cash book): the save sent as one atomic batch, the typed
// values kept across a failed save, and the prints reached by name.
//
// A save of a voucher is whole: the cash check and the rows go to the server
// as one batch (TAtomicBatch), which writes all of them or none, the ledgers
// taking what the rows post as they are written (Document_Batches.h); a
// refusal reaches the user with the server's text and the window keeps what
// was typed:
//
//   TAtomicBatch b;
//   b.Add(TMethodAdminClient::ValidateCashLedgerCall(...));
//   b.ApplyUpdates(*db);
//   if (!Voucher_Common::RunSave(b)) { /* nothing was written; put the typing back */ }
//
// Main thread only; every call goes through the current server link.

#include "Currency.h"
#include "Form_Rows.h"
#include "T11_Controls_HotKeys.h"
#include "T11_Guard.h"
#include "T11_dbControls_Buttons.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <vector>

class ClientDataSet;
class TAtomicBatch;
class DataSource;
class Field;
class QHBoxLayout;
class QVBoxLayout;
class QLineEdit;
class QTime;
class QWidget;
class Tx11Label;
class Tx11dbEditButton;

namespace Voucher_Common {


// Sends the batch of a save through the save runner (Save_Runner.h). True
// when everything was written. Otherwise nothing was: a refusal is said as
// every save says it (a ledger that could not take a posting names itself in
// the server's text); a refused cash check raises as its single call raised.
// The data sets the batch carries keep their pending changes; Refused (when
// given) runs on any failure, to put the window back on what was typed.
bool RunSave(TAtomicBatch& Batch, const std::function<void()>& Refused = {});

// The values of the named fields of the current record (to be put back after
// a failed save), and putting them back (the data set in edit or insert state).
QVariantMap FieldValues(ClientDataSet& DataSet, const QStringList& Names);
void SetFieldValues(ClientDataSet& DataSet, const QVariantMap& Values);

// Runs the report entry of that name with the voucher's number
// (RunFleetEntry "PrintRep441" … "PrintRep446"); a report not built yet says so.
void PrintVoucher(const QString& ReportName, int VoucherID);

// An amount as the windows write it into SQL ("1250.5", "-3").
QString SqlAmount(Currency Amount);
// An SQL text literal, or Null for a null value.
QString SqlText(const QVariant& Value);
// An integer, or Null.
QString SqlInt(const QVariant& Value);

// ---- The dialogs' controls -------------------------------------------------

// A caption's look beside a box: transparent.
void Transparent(Tx11Label* Label);
// A caption beside a box, made where a layout tree names it.
TMake<Tx11Label> Caption(QWidget* Parent, const QString& CaptionA, const QString& CaptionE);
// A text-only button of a dialog's bottom bar, bound to Ds, added to Bar.
Tx11dbSpeedButton* BarButton(QWidget* Parent, QHBoxLayout* Bar, DataSource* Ds, const char* CaptionA,
                             const char* CaptionE, TxActionType Action, TShortCut Key, int MinWidth = 80);
// The bottom bar of a voucher dialog under Outer, bound to Ds: Save, Cancel,
// Print when OnPrint is given (enabled by PrintWhen), then apart Close.
struct TVoucherBar {
    Tx11dbSpeedButton *Save, *Cancel, *Print, *Close;
};
TVoucherBar NewVoucherBar(QWidget* Parent, QVBoxLayout* Outer, DataSource* Ds,
                          const std::function<void()>& OnPrint = {}, TxEnabledWhenType PrintWhen = txAllways);
// The red line that says a voucher is deleted, made across a grid's line of
// four columns (the label's text is the window's).
template <class TLabel>
TMake<TLabel> DeletedLine(TLabel*& Label, QWidget* Parent)
{
    return TMake(Label, Parent)
        .With([](TLabel* l) {
            l->set_FontColor(QColor(0xC0, 0, 0));
            l->set_Transparent(true);
            l->setFixedHeight(22);
        })
        .Span(4);
}
// The dialog's record lock (or locks) let go, once; a lost connection leaves
// nothing to release.
template <class THolder>
void ReleaseHeld(THolder& Holder)
{
    if (!Holder.SynchHeld)
        return;
    Holder.SynchHeld = false;
    guarded([&] { Holder.CloseSynch(); });
}

// A date box of Ds with its calendar button (also Ctrl+D), which calls OnClick,
// made where a layout tree names it.
TMake<Tx11dbEditButton> DateBox(Tx11dbEditButton*& Box, QWidget* Parent, DataSource* Ds, const QString& FieldName,
                                const std::function<void()>& OnClick);
// The calendar on the field's date (today when it holds none); the picked day
// goes into the field, the data set put in edit mode first.
void PickDate(ClientDataSet& DataSet, Field* DateField);
// The time picker's time into Voucher_time, the data set put in edit mode first.
void SetVoucherTime(ClientDataSet& DataSet, const QTime& Time);


} // namespace Voucher_Common
