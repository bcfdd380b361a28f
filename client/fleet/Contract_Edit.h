#pragma once
// Unit Contract_Edit, the contract editor TContractEdit: a new rent or tour
// contract for a vehicle of the board, or the vehicle's running contract.
// It holds the contract's record lock while open ("New Contract" + vehicle id
// for a new one, "Contract" + contract id otherwise), computes the amounts
// with its own TContract while the user types, and on save writes the
// contract row, marks the vehicle rented, posts the rent less discount to the
// customer's ledger and reloads the vehicle's tile. A tour contract's legs
// (Contracts_b) are edited in the grid of the same window.
//
//   OpenRentContract(tile);            // the board's "Rent" / "Edit Contract"
//   OpenTourContract(tile);            // the board's "Tour"
//
// Both ask the right "Open" of screen "Contract_Edit" and open nothing for a
// contract that is already checked in. A record held by another window or
// workstation is refused with the lock's message.
//
// A save is made whole by its order: every check first (validation, the
// conflict with other contracts), then the row (nothing else is written
// when the server refuses it, and the window keeps what the user typed),
// then the vehicle's status and the ledger. The ledger is brought to carry
// the contract's current net rent in one posting where the customer and the
// date are unchanged (the difference), in two otherwise (the old charge
// back, the new one), and the window remembers what the ledger carries.
// When a step after the row fails (the server gone meanwhile), the window
// says what is missing and stays in edit mode: Save again completes exactly
// the missing steps, and closing first asks.

#include "Currency.h"
#include "Document_Batches.h"
#include "Layout_Unit_Contract.h"
#include "Layout_Unit_Vehicle.h"
#include "RpcChannel.h"
#include "Synch_Form.h"

#include <QPointer>

class TAtomicBatch;

class ClientDataSet;
class DataSource;
class Field;
class QPlainTextEdit;
class QTimeEdit;
class Tx11TimeEdit;
class Tx11Form;
class Tx11Label;
class Tx11Panel;
class Tx11SpeedButton;
class Tx11dbEdit;
class Tx11dbFixedDropList;
class Tx11dbRadioGroup;
class Tx11dbSpeedButton;
class Tx60DBGrid;

class TContractEdit : public TSynchForm {
    Q_OBJECT
public:
    // Takes the record lock (a refusal shows its message, closes the window
    // and throws EAbort), copies the tile's contract and sets its type.
    TContractEdit(TVehicle* Vehicle, int ContractType, QWidget* parent = nullptr);
    ~TContractEdit() override;

    // ---- Components ----
    Tx11Form* Fx;
    ClientDataSet* db;
    DataSource* ds;
    ClientDataSet* db2;
    DataSource* ds2;
    Tx11dbSpeedButton *btnSave, *btnCancel, *btnPayment, *btnPrint, *btnClose;
    Tx11Label* VehicleTitle;
    Tx11dbEdit *xContract_id, *xContract_date, *xCust_id, *xCustomerNameE, *xDate_Out;
    Tx11SpeedButton *btnContractDate, *btnNewCust, *btnDateOut, *btnNewDriver, *btnEstimatedDateIn;
    Tx11TimeEdit *sTime_Out, *sTime_In;
    Tx11dbFixedDropList *xDriver_id, *xExtra_Driver_id, *xOwner_id, *xRate_id;
    Tx11dbEdit *xDriver_cost, *xExtra_Driver_Cost, *xKm_Out, *xFuel_out, *xDiscount;
    Tx11dbRadioGroup* rgDiscountType;
    QPlainTextEdit* xRemarks;
    Tx11Panel *pRent, *pTour, *pEstimatedTime, *PExtra;
    Tx11dbEdit *xFreq, *xRate, *xEstimated_Date_In;
    Tx11dbEdit *xAllowed_KM, *xExtra_Km_cost, *xFuel_Cost, *xExtra_day_cost, *xExtra_time_cost;
    Tx11Label *xRent_Cost, *xDiscount_Amount, *xDamage_cost, *xExtra_Cost, *xTotal_Cost, *xCredits, *xDues;
    // The tour legs (pTour).
    Tx60DBGrid* G;
    Tx11dbSpeedButton *db2btnSave, *db2btnCancel, *btnDelete;
    Tx11SpeedButton *btnAdd, *btnNewTour;

    // ---- Window fields ----
    QPointer<TVehicle> Vehicle;  // the board's tile; not owned (the board may free it)
    TContract Contract;          // the window's own contract
    bool NewContract = false;    // not saved yet
    bool Filling = false;        // RecordToFields is copying Contract into db
    bool InFieldChange = false;

    // ---- Operations ----
    void OpenData();
    void RecordToFields();
    void ShowAmounts();
    void ShowHeader();
    // The save's checks (Contract_Edit_Rules.h): a refusal shows its message
    // at its box and throws EAbort.
    void ValidateContract();
    // The tile of the vehicle on the board now (the window's one, or the
    // board's current tile of the same vehicle); nullptr without a board.
    TVehicle* Tile() const;
    int VehicleId() const { return m_vehicleId; }

    // Buttons (what a click does).
    void PickCustomer();
    void PickDate(Field* DateField);
    void Print();
    void Payment();
    // Tour legs.
    void AddLeg();
    void ValidateLeg();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The form (Contract_Edit_Form.cpp).
    void buildForm();
    void makeToolBar();
    QWidget* makeDataPanel();
    QWidget* makeSummaryPanel();
    void buildTourPanel(QWidget* parent);
    void bindHandlers();
    void FxOpen(bool& Cancel);
    void FxLangChange();
    void FormActivate();
    // db handlers.
    void db11NewRecord();
    void db11BeforeEdit();
    void db11BeforePost();
    void db11AfterPost();
    void db11AfterCancel();
    void db11CalcFields();
    void Field_Change(Field& F);
    void RecomputeEstimatedReturn();
    void Recalculate();
    // db2 handlers.
    void db22NewRecord();
    void db22BeforeInsertOrEdit(const char* Right);
    void db22BeforePost();
    void db22AfterPost();
    void db22BeforeDelete();
    void db22AfterDelete();
    void db22CalcFields();
    void db2Field_Change();
    bool GridKey(int Key);
    // Saves the leg data set's change (Change: what it adds to the legs' sum).
    bool SaveLegChange(Currency Change);
    Currency m_deletedLegCost;
    void PostContractIfEditing();

    // The steps of a save: the vehicle marked rented (ContractId: the number,
    // or the batch's marker of a new one); the batch sent, a refusal shown
    // (False). The ledger follows the rows as the server writes them
    // (Document_Batches.h).
    RpcCall VehicleRentedCall(const QString& ContractId) const;
    bool RunSave(TAtomicBatch& Batch, int VehicleStep);
    void ReloadContract();
    void SetCustomerBoxVisible();
    void TimeOutChanged();
    void TimeInChanged();
    QString ContractText() const;

    int m_vehicleId = -1;
    int m_contractType = 0;
    TVehicle::TStaticInfoRec m_vehicleInfo;
    int m_vehicleKm = 0;
    bool m_settingTime = false;
};

// The entry procedures of the board's menu and double click.
void OpenRentContract(TVehicle* Vehicle);
void OpenTourContract(TVehicle* Vehicle);
