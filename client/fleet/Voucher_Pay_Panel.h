#pragma once
// The pay-method panel of the money windows: the amount box and, where the
// window takes more than cash, the pay method with the cheque boxes (number,
// maturity date, bank) and the card boxes (number, card type), shown as the
// method asks. The customer vouchers, the group collect and the cash box's
// deposit and draw all build it here, so its captions, names, tab order and
// refusals are one:
//
//   cells += Pay.Cells(this, ds, {QStringLiteral("Credits"), TPayPanel::Methods::All},
//                      [this](Tx11dbEditButton* b) { DateButtonClick(b); });
//   Pay.FillLists();                      // the methods and the card types, from the server
//   Pay.ShowMethod(*db);                  // when Pay_method changes and when a record opens
//   Pay.RefuseIncompleteDetails(*db);     // in BeforePost: the message and EAbort
//
// The panel's boxes are cells of the window's grid of four columns (caption,
// box, caption, box), made in the order they are typed; the window keeps its
// own lines around them. Main thread only.

#include "Form_Rows.h"

#include <QString>

#include <functional>
#include <vector>

class ClientDataSet;
class DataSource;
class QWidget;
class Tx11Label;
class Tx11dbEdit;
class Tx11dbEditButton;
class Tx11dbFixedDropList;

class TPayPanel {
public:
    // Cash only (no method box), cash or cheque, or cash, cheque and card.
    enum class Methods { CashOnly, CashOrCheque, All };
    struct Options {
        QString AmountField;  // "Credits" or "Debits"
        Methods Kind = Methods::All;
        QString CaptionA = QStringLiteral("المبلغ :");
        QString CaptionE = QStringLiteral("Amount :");
    };

    Tx11Label* lblAmount = nullptr;
    Tx11dbEdit* Amount = nullptr;
    Tx11dbFixedDropList* PayMethod = nullptr;  // none for cash only
    Tx11Label* lblCheckId = nullptr;           // the cheque's or the card's number
    Tx11Label* lblCheckDate = nullptr;
    Tx11Label* lblCheckBank = nullptr;         // the bank's or the card type's caption
    Tx11dbEdit* CheckId = nullptr;
    Tx11dbEditButton* CheckDate = nullptr;
    Tx11dbEdit* CheckBank = nullptr;
    Tx11dbFixedDropList* CardType = nullptr;   // all methods only

    // Makes the panel's boxes and returns them as the cells of a grid of
    // four columns: the amount first (two cells), then, when the window takes
    // more than cash, the method beside it and the cheque's and the card's
    // lines, ending the line. OnDateClick is the maturity date's calendar button.
    std::vector<TLay> Cells(QWidget* Parent, DataSource* Ds, const Options& Options,
                            const std::function<void(Tx11dbEditButton*)>& OnDateClick = {});
    // The pay methods and the card types, read from the server once.
    void FillLists() const;
    // The boxes of the record's pay method shown, the others hidden (a
    // method the panel does not offer leaves them as they are).
    void ShowMethod(ClientDataSet& DataSet) const;
    // A cheque without its number, a valid maturity date or its bank, or a
    // card without its type or number: the message and EAbort. A record
    // without a method is cash.
    void RefuseIncompleteDetails(ClientDataSet& DataSet) const;
    // Empties the cheque and card columns (a new method starts with none).
    static void ClearDetails(ClientDataSet& DataSet);

    // The refusal texts, in the interface's language.
    static QString ChequeIncompleteText();
    static QString CardIncompleteText();

private:
    Methods m_kind = Methods::All;
};
