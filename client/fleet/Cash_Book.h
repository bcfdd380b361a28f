#pragma once
// Unit Cash_Book: the cash book TCashBook ("CashBook"), the day sheet of the
// cash box for one day and one user (or all users): every cash voucher of the
// day (collect, outlay, deposit, draw; deleted ones in grey), the balance
// carried from earlier days, the day's money in and out and the cash now.
// From it the user moves from day to day, chooses the user, opens a voucher,
// deletes one (DeleteVoucher on the server: the cash check, the customer and
// cash ledgers taken back and the voucher marked Deleted, in one transaction),
// starts a deposit or a draw and prints the day.
//
// The collect and outlay entries refresh an open cash book after their dialog:
//
//   if (auto* book = qobject_cast<TCashBook*>(FindFormByName("CashBook"))) book->RefreshBook();

#include "Currency.h"

#include <QWidget>

#include <functional>

class ClientDataSet;
class DataSource;
class QMenu;
class Tx11Form;
class Tx11Label;
class Tx11SpeedButton;
class Tx11dbText;
class Tx60DBGrid;

class TCashBook : public QWidget {
    Q_OBJECT
public:
    explicit TCashBook(QWidget* parent = nullptr);

    int SelectedDate = 0;  // the server's date at opening
    int SelectedUser = 0;  // the current user at opening; 0 for all users
    Currency CreditsSum;   // of the day's vouchers that are not deleted
    Currency DebitsSum;
    Currency PreviousBalance;

    Tx11Form* Fx;
    ClientDataSet* db;
    DataSource* ds;
    Tx60DBGrid* G;
    Tx11dbText* UserName;
    Tx11dbText* xdbText1;
    Tx11Label* PrevBalance;
    Tx11Label* SumCredits;
    Tx11Label* SumDebits;
    Tx11Label* CurrCash;
    Tx11Label* NetSum;
    Tx11Label* NetSum2;
    Tx11Label* DateName;
    Tx11Label* SelectedUserLabel;  // the window's "SelectedUser" label
    Tx11SpeedButton* btnPrior;
    Tx11SpeedButton* btnNext;
    Tx11SpeedButton* btnDate;
    Tx11SpeedButton* btnUser;
    Tx11SpeedButton* btnEdit;
    Tx11SpeedButton* btnDel;
    Tx11SpeedButton* btnPrint;
    Tx11SpeedButton* BtnDeposit;
    Tx11SpeedButton* BtnDraw;
    Tx11SpeedButton* btnClose;
    QMenu* Menu;

    void RefreshBook() { LoadDay(); }
    void LoadDay();
    void ShowTotals();
    void MoveDay(int Days);
    void PickDay();
    void FillUserMenu();
    void SelectUser(int UserID, const QString& Caption);
    void EditVoucher();
    void DeleteVoucher();
    void Print();

private:
    void buildForm();
    // The grid's colours, keys and double click, the buttons' clicks and the user menu's choice.
    void bindHandlers();
    void AfterScroll();
};

// The menu command "CashBook": the right "Open" of "Cash_Book"; the open book
// brought to the front, or a new one.
void CashBook();

void RegisterCashBook();
