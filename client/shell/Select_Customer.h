#pragma once
// The customer picker TFormSelectCustomer: the active customers, narrowed as
// the user types the start of a name ("*" stands for any run of characters).
//
//     int custId = 0;
//     switch (SelectCustomer(custId)) { case -1: /* cancelled */ ...; case 0: /* empty list */ ...; }

#include "ClientDataSet.h"
#include "Modal_Form.h"
#include "T11_Controls_Edits.h"

class DataSource;
class Tx11dbGrid;

class TFormSelectCustomer : public TModalForm {
    Q_OBJECT
public:
    explicit TFormSelectCustomer(QWidget* parent = nullptr);

    Tx11Form* Fx;
    Tx11Panel* TitlePanel;
    Tx11Edit* CustomerName;
    Tx11SpeedButton* btnOk;
    Tx11SpeedButton* btnCancel;
    ClientDataSet* db;
    DataSource* ds;
    Tx11dbGrid* Grid;
    int CustID = 0;

    // The query for the typed text: active customers, the name of the
    // interface language, the text (quotes doubled, "*" as "%") as its start.
    static QString CustomerSQL(const QString& TypedText, bool Arabic);
    // Runs it (on opening and at each key release in the name box).
    void Requery();
    // OK: the current row's Item_id (0 on an empty list), mrOk.
    void btnOkClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// mrOk: the chosen customer's id (also in CustID); Cancel, Esc or the close
// box: -1 (also in CustID); any other result: 0, CustID unchanged.
int SelectCustomer(int& CustID);
