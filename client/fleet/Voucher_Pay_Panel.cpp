/*
 * Builds the amount and pay-method boxes as grid cells bound to a voucher's data set, and keeps
 * them in step with its Pay_method column: 0 or null is cash, 1 a cheque, 2 a card. Cells runs
 * first, since it stores the kind and makes the boxes; a box it did not make stays null, and
 * filling, showing and refusing test for that. Cheque and card share the Check_id column, its box
 * and its label.
 */
#include "Voucher_Pay_Panel.h"

#include "Voucher_Common.h"

#include "ClientDataSet.h"
#include "Field.h"
#include "Data_Access_Widgets.h"
#include "T11_Dates.h"
#include "T11_Messages.h"
#include "T11_Routines.h"
#include "T11_Controls_Labels.h"
#include "T11_dbControls_Choice.h"
#include "T11_dbControls_Edits.h"


std::vector<TLay> TPayPanel::Cells(QWidget* Parent, DataSource* Ds, const Options& O,
                                   const std::function<void(Tx11dbEditButton*)>& OnDateClick)
{
    using Voucher_Common::Caption;
    m_kind = O.Kind;
    std::vector<TLay> cells{
        TMake(lblAmount, O.CaptionA, O.CaptionE, Parent).With(Voucher_Common::Transparent),
        TMake(Amount, Parent).Field(Ds, O.AmountField).Name(QStringLiteral("x") + O.AmountField),
    };
    // Without a line break here, the window's next cells go on beside the amount. The method and
    // detail pointers stay null.
    if (m_kind == Methods::CashOnly)
        return cells;
    // CheckDate is still null at this point, so the lambda captures the panel and reads the
    // pointer at the click.
    const auto onDate = [this, OnDateClick] {
        if (OnDateClick)
            OnDateClick(CheckDate);
    };
    cells.insert(cells.end(), {
        Caption(Parent, QStringLiteral("طريقة الدفع :"), QStringLiteral("Pay method :")),
        TMake(PayMethod, Parent).Field(Ds, QStringLiteral("Pay_method")),
        TMake(lblCheckId, QStringLiteral("رقم الشيك :"), QStringLiteral("Cheque no. :"), Parent)
            .With(Voucher_Common::Transparent),
        TMake(CheckId, Parent).Field(Ds, QStringLiteral("Check_id")),
        TMake(lblCheckDate, QStringLiteral("تاريخ الإستحقاق :"), QStringLiteral("Maturity date :"), Parent)
            .With(Voucher_Common::Transparent),
        Voucher_Common::DateBox(CheckDate, Parent, Ds, QStringLiteral("Check_date"), onDate),
        TMake(lblCheckBank, QStringLiteral("اسم البنك :"), QStringLiteral("Cheque bank :"), Parent)
            .With(Voucher_Common::Transparent),
    });
    TLay bank = TMake(CheckBank, Parent).Field(Ds, QStringLiteral("Check_bank"));
    if (m_kind == Methods::All)
        // The card type takes the bank's place: only one of them shows.
        bank = TLay::Overlay({bank, TMake(CardType, Parent).Field(Ds, QStringLiteral("Card_type"))});
    // With the amount's two cells, the method fills the first line of four and number and date the
    // second. The bank takes half of the third, so the break keeps the window's next cell off that
    // line.
    cells.insert(cells.end(), {bank, TLay::Break()});
    return cells;
}

// The Item_id chosen in the first list is what Pay_method holds, so the rows of LPayMethod must
// keep 1 for the cheque and 2 for the card, the numbers tested below.
void TPayPanel::FillLists() const
{
    if (PayMethod)
        FillFixedDropList(*PayMethod, QStringLiteral("Select Item_id, Name_a, Name_e From LPayMethod  Order By Item_id; "),
                          QStringLiteral("Item_id"), QStringLiteral("Name_e"), QStringLiteral("Name_a"));
    if (CardType)
        FillFixedDropList(*CardType, QStringLiteral("Select Item_id, Name_a, Name_e From LCCard Order By Item_id; "),
                          QStringLiteral("Item_id"), QStringLiteral("Name_e"), QStringLiteral("Name_a"));
}

void TPayPanel::ShowMethod(ClientDataSet& DataSet) const
{
    if (!PayMethod || !DataSet.active())
        return;
    Field* f = DataSet.findField(QStringLiteral("Pay_method"));
    // A null method counts as cash. Any number besides 1 and 2 also ends with the details hidden.
    const int method = f && !f->isNull() ? f->asInteger() : 0;
    if (method == 2 && m_kind != Methods::All)
        return;  // no card here
    const bool other = method == 1 || method == 2;
    lblCheckId->setVisible(other);
    lblCheckDate->setVisible(other);
    lblCheckBank->setVisible(other);
    CheckId->setVisible(other);
    CheckDate->setVisible(other);
    CheckBank->setVisible(method == 1);
    if (CardType)
        CardType->setVisible(method == 2);
    // The labels get new captions only while they show; for cash they are hidden and keep the last
    // text. lblCheckBank names whichever of the overlaid boxes, bank or card type, is visible.
    if (method == 1) {
        lblCheckId->set_Captions(QStringLiteral("رقم الشيك :"), QStringLiteral("Cheque no. :"));
        lblCheckBank->set_Captions(QStringLiteral("اسم البنك :"), QStringLiteral("Cheque bank :"));
    } else if (method == 2) {
        lblCheckId->set_Captions(QStringLiteral("رقم البطاقة :"), QStringLiteral("Card no. :"));
        lblCheckBank->set_Captions(QStringLiteral("نوع البطاقة :"), QStringLiteral("Card type :"));
    }
}

void TPayPanel::RefuseIncompleteDetails(ClientDataSet& DataSet) const
{
    if (!PayMethod)
        return;
    // Trimmed, so a cheque number of blanks alone is refused as empty.
    const auto text = [&](const char* name) { return DataSet.fieldByName(QString::fromLatin1(name))->asString().trimmed(); };
    const int method = DataSet.fieldByName(QStringLiteral("Pay_method"))->asInteger();
    if (method == 1
        && (text("Check_id").isEmpty() || !IsValidIntDate(DataSet.fieldByName(QStringLiteral("Check_date"))->asInteger())
            || text("Check_bank").isEmpty()))
        ShowErrorAndAbort(ChequeIncompleteText());
    if (method == 2 && m_kind == Methods::All
        && (DataSet.fieldByName(QStringLiteral("Card_type"))->asInteger() == 0 || text("Check_id").isEmpty()))
        ShowErrorAndAbort(CardIncompleteText());
}

// Clears the four columns whatever the kind of panel, without testing for a missing one, so the
// data set must have them all, Card_type included.
void TPayPanel::ClearDetails(ClientDataSet& DataSet)
{
    for (const char* name : {"Check_id", "Check_date", "Check_bank", "Card_type"})
        DataSet.fieldByName(QString::fromLatin1(name))->clear();
}

QString TPayPanel::ChequeIncompleteText()
{
    return BiText(QStringLiteral("من فضلك أدخل كل بيانات الشيك بصورة صحيحة."),
                  QStringLiteral("Please enter all cheque information correctly."));
}

QString TPayPanel::CardIncompleteText()
{
    return BiText(QStringLiteral("من فضلك أدخل بيانات بطاقة الإئتمان بصورة صحيحة."),
                  QStringLiteral("Please enter credit card information correctly."));
}
