#pragma once
// Unit Contracts_List, the contracts list TContractsList: rent and tour
// contracts with their cost, credits and dues, filtered by type, number,
// date, customer, plate and payment state, with totals. From it the user
// opens a contract's payment or adjustment voucher, prints its invoice or the
// whole list, or deletes a contract.
//
//   OpenContractsList("");            // the main menu: every vehicle
//   OpenContractsList(tile->StaticInfoRec.Plate_id);   // the board: one vehicle (fixed filter)
//   if (DeleteContract(1042)) ...      // also without the window
//
// Every text typed into a filter reaches the SQL as a quoted literal.

#include "Report.h"

#include <QString>
#include <QWidget>

class ClientDataSet;
class DataSource;
class QComboBox;
class Tx11Edit;
class Tx11Form;
class Tx11Label;
class Tx11SpeedButton;
class Tx11dbSpeedButton;
class Tx60DBGrid;

class TContractsList : public QWidget {
    Q_OBJECT
public:
    explicit TContractsList(const QString& PlateText, QWidget* parent = nullptr);

    Tx11Form* Fx;
    ClientDataSet* db;
    DataSource* ds;
    Tx60DBGrid* G;
    Tx11Edit *ContractID, *ContractDate, *VehiclePlateID, *CustomerName;
    Tx11SpeedButton* btnContrcatDate;
    QComboBox *ContractType, *cbPaid;
    Tx11Label *SumCost, *SumCredits, *SumDues;
    Tx11SpeedButton *btnPay, *btnAdjust, *btnPrint, *btnDel, *btnPrintAll, *btnClearAll;
    Tx11dbSpeedButton* btnClose;

    QString OpeningPlate;
    int PickedDate = 0;  // 0: no date filter

    void ResetFilters();
    // The list's SQL for the filters as they stand.
    QString RequerySQL() const;
    void Requery();
    void ShowTotals();
    void RowChanged();
    void PickContractDate();
    void Pay();
    void Adjust();
    void PrintInvoice();
    void Delete();
    void PrintAll();
    // The list laid out in template "433" (False after the loader's message).
    bool PrepareList(report::Report& Rep, report::PreparedReport& Pages);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildForm();
    int CurrentContractId() const;
    void OpenVoucher(const QString& Entry);
};

// Opens the list when the user has the right "Open" of "Contracts_List";
// with a plate the plate filter is fixed to it.
void OpenContractsList(const QString& PlateText);
// Deletes a contract that no window holds and no voucher names, after the
// user's confirmation: reverses what the customer's ledger carries for it,
// then removes its legs, damages and row and frees its vehicle, in one
// transaction. False when the user said No or a step failed (the ledger is
// then as it was); a refusal shows its message and throws EAbort.
bool DeleteContract(int ContractId);
