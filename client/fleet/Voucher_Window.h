#pragma once
// What every voucher window is made of and does alike, said once: the form
// with the kind's title, the voucher's data set with its date (and time), the
// date box with its calendar, the time picker, the pay panel, the remarks, the
// bottom bar, and the layout of them all: a heading, a grid of four columns
// (caption, box, caption, box), the bar. The cash box's deposit and draw (an
// MDI window), the customer vouchers and the group collect (modal dialogs
// that hold record locks) are each a window of their own kind with this
// beside it; each says only the lines that are its own:
//
//   MakeParts(Tx11Form::Normal, FoAutoCenter | FoSavePosition, type.TitleA, type.TitleE, {.ChequeDate = true});
//   std::vector<TLay> cells{Caption(this, "رقم السند :", "Voucher no. :"), TMake(xVoucher_id, this)..., TLay::Break()};
//   Append(cells, DateTimeLine(false));
//   Append(cells, Pay.Cells(this, ds, {...}, [this](Tx11dbEditButton* b) { DateButtonClick(b); }));
//   Append(cells, RemarksLine());
//   LayOut({}, std::move(cells), [this] { Print(); });

#include "Currency.h"
#include "Document_Batches.h"
#include "Form_Rows.h"
#include "T11_Controls_Form.h"
#include "T11_dbControls_Buttons.h"
#include "Voucher_Pay_Panel.h"

#include <QString>

#include <functional>
#include <vector>

class ClientDataSet;
class TAtomicBatch;
class DataSource;
class QWidget;
class Tx11TimeEdit;
class Tx11dbEdit;
class Tx11dbEditButton;
class Tx11dbSpeedButton;

class TVoucherWindow {
public:
    Tx11Form* Fx = nullptr;
    ClientDataSet* db = nullptr;
    DataSource* ds = nullptr;
    Tx11dbEditButton* xVoucher_date = nullptr;
    Tx11TimeEdit* zVoucherTime = nullptr;
    TPayPanel Pay;  // the amount, and the method with its details where the kind takes more than cash
    Tx11dbEdit* xRemarks = nullptr;
    Tx11dbSpeedButton* btnSave = nullptr;
    Tx11dbSpeedButton* btnCancel = nullptr;
    Tx11dbSpeedButton* btnPrint = nullptr;  // none without a receipt
    Tx11dbSpeedButton* btnClose = nullptr;

    // Puts the time picker on Voucher_time (nothing on an empty data set).
    void ShowTime();

protected:
    explicit TVoucherWindow(QWidget* Window) : m_window(Window) {}
    ~TVoucherWindow() = default;
    TVoucherWindow(const TVoucherWindow&) = delete;
    TVoucherWindow& operator=(const TVoucherWindow&) = delete;

    struct TFields {
        bool Time = true;         // Voucher_time as a time field
        bool ChequeDate = false;  // Check_date as a date field
    };
    // The form titled in both languages, and the data set with the date
    // fields the window shows.
    void MakeParts(Tx11Form::FormStyle Style, TxFormOptions Options, const QString& TitleA, const QString& TitleE,
                   TFields Fields);

    // "Date :" the date box (its calendar also on Ctrl+D), "Time :" the
    // picker, which writes Voucher_time when the user may change it.
    std::vector<TLay> DateTimeLine(bool TimeEditable);
    // "Remarks :" and its box across the line.
    std::vector<TLay> RemarksLine();
    // Lays the window out: the heading's items above the grid of Cells, the
    // bar under it (Print when OnPrint is given, enabled by PrintWhen).
    void LayOut(std::vector<TLay> Heading, std::vector<TLay> Cells, const std::function<void()>& OnPrint = {},
                TxEnabledWhenType PrintWhen = txAllways);
    // The calendar on the date box's field.
    void DateButtonClick(Tx11dbEditButton* Sender);

    // Runs the opening's steps: false when one refused (EAbort, nothing said)
    // or failed (its message shown), and the window then stays shut.
    static bool Opens(const std::function<void()>& Steps);
    // A read whose failure is said (with the window's name) but lets the
    // opening go on, on an empty data set.
    void ReadOrSay(const std::function<void()>& Read);

    // The voucher of that type and number (none: an empty data set), with the
    // rights of Screen.
    void OpenRow(const QString& Screen, int Type, int ID);
    // A new voucher's defaults: the server's date and time, the type, the
    // next number of the type, the amounts, cash, the user, not deleted.
    void FillNew(int Type, Currency Debits, Currency Credits);
    // The row's steps of a save, after the window's own (the cash check): a
    // new voucher's number taken as the server writes it, what the voucher
    // posted as stored taken back, the row written, what it posts as saved
    // made, from the rows the batch writes. Returns the postings.
    TLedgerPostings AddSave(TAtomicBatch& Batch, int Type, bool Inserting);

    bool m_settingTime = false;

private:
    void TimePickerChanged();

    QWidget* m_window;
};

// Adds the cells of a line to a grid's cells.
inline void Append(std::vector<TLay>& Cells, const std::vector<TLay>& More)
{
    Cells.insert(Cells.end(), More.begin(), More.end());
}
