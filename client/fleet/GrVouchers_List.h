#pragma once
// Unit GrVouchers_List: the list of group collect vouchers TGrVouchersList
// ("GrVouchersList"), one group at a time with its child vouchers; Add picks
// a customer and runs the group collect dialog, then prints the new group's
// slip; Print prints the current group's slip (report 446, by name).

#include <QWidget>

class ClientDataSet;
class DataSource;
class Tx11Form;
class Tx11dbEdit;
class Tx11dbSpeedButton;
class Tx60DBGrid;

class TGrVouchersList : public QWidget {
    Q_OBJECT
public:
    explicit TGrVouchersList(QWidget* parent = nullptr);

    Tx11Form* Fx;
    ClientDataSet* db1;
    DataSource* ds1;
    ClientDataSet* db2;
    DataSource* ds2;
    Tx11dbEdit* xGrVoucher_id;
    Tx11dbEdit* xCust_Name;
    Tx11dbEdit* xTCredits;
    Tx11dbEdit* xTDebits;
    Tx60DBGrid* G2;
    Tx11dbSpeedButton* btnFirst;
    Tx11dbSpeedButton* btnPrior;
    Tx11dbSpeedButton* btnNext;
    Tx11dbSpeedButton* btnLast;
    Tx11dbSpeedButton* btnAdd;
    Tx11dbSpeedButton* btnPrint;
    Tx11dbSpeedButton* btnClose;
    Tx11dbSpeedButton* btnRefresh;

    void OpenLists();
    void Add();
    void Print();

private:
    void CalcFields();
};

// The command and menu routine "GrVouchersList": the right "Open" of
// "GrVouchers_List"; the open list brought to the front, or a new one.
void GrVouchersList();

void RegisterGrVouchersList();
