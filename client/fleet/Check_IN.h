#pragma once
// Unit Check_IN, the return of a rented vehicle (TCheckIN): the actual return
// date and time, the odometer and the fuel counter, the unit prices of the four
// extras (overdue days and hours, extra kilometres, missing fuel), a special
// discount and a special charge. The amounts are TContract's, recomputed while
// the user types.
//
//   OpenCheckIn(tile);     // the board's "OpenCheckIn" entry (menu, double click on a late tile)
//
// Saving is one check-in as far as the user can tell: the contract is marked
// checked in, the extras (ExtraCost + Special_Cost - Special_disc) go to the
// customer's ledger at the return date, and the vehicle becomes available
// with the odometer at Km_In. These are separate server calls; when a later
// one fails, the earlier ones are taken back, the user is told what happened
// and the window is back in edit mode with everything typed, so that nothing
// stays half done. Only then is the tile reloaded and the final statement
// printed ("PrintRep404" / "PrintRep405" through the fleet entry registry,
// with the contract id).
//
// The window holds the contract's record lock ("Contract", contract id) while
// it is open and gives it up for the time of a print or a voucher dialog,
// which take the same key.

#include "Document_Batches.h"
#include "Layout_Unit_Contract.h"
#include "Synch_Form.h"

#include <QPointer>
#include <QStringList>

class ClientDataSet;
class DataSource;
class Field;
class QTimeEdit;
class Tx11TimeEdit;
class TVehicle;
class Tx11Form;
class Tx11Label;
class Tx11Panel;
class Tx11SpeedButton;
class Tx11dbEdit;
class Tx11dbSpeedButton;

class TCheckIN : public TSynchForm {
    Q_OBJECT
public:
    // Takes the lock of the tile's contract (refused: the message, then EAbort)
    // and copies the tile's contract.
    explicit TCheckIN(TVehicle* AVehicle);
    ~TCheckIN() override;

    Tx11Form* Fx;
    ClientDataSet* db;
    DataSource* ds;
    Tx11dbSpeedButton *btnSave, *btnCancel, *btnPayment, *btnPrint, *btnClose;
    Tx11Label* VehicleTitle;
    Tx11dbEdit *xContract_id, *xContract_date, *xCust_id, *xCustomerNameA;
    Tx11Panel *pIN, *PExtra, *pCosts;
    Tx11dbEdit *xDate_In, *xEstimated_Date_In;
    Tx11SpeedButton* btnDateIn;
    Tx11TimeEdit *sTime_In, *sEstimated_Time_In;
    Tx11dbEdit *xKm_In, *xFuel_In;
    Tx11Label *xEstimatedKmIN, *xEstimatedFuelIN;
    Tx11dbEdit *xExtra_day_cost, *xExtra_time_cost, *xExtra_Km_cost, *xFuel_Cost;
    Tx11Label *xExtra_TotalDays_Cost, *xExtra_TotalTime_Cost, *xExtra_TotalKM_Cost, *xExtra_TotalFuel_Cost;
    Tx11dbEdit *xSpecial_disc, *xSpecial_Cost;
    Tx11Label *xRent_Cost, *xDamage_cost, *xExtra_Cost, *xDiscount_Amount, *xTotal_Cost, *xCredits, *xDues;

    QPointer<TVehicle> Vehicle;  // the board's tile (not owned; gone when the board was rebuilt)
    TContract Contract;          // the window's own copy, with what the user typed
    bool InFieldChange = false;

    // The extras' charge on the customer's ledger: ExtraCost + Special_Cost - Special_disc.
    // What saving the return will post, by the window's figures: the contract
    // as stored, taken to checked in. (The save itself lets the server take
    // it from the rows.)
    Postings::TPostingList PendingPostings() const;
    // The check-in was saved (the window stays open to print and settle the dues).
    bool Saved() const { return m_saved; }

    void OpenData();
    void ShowEstimates();
    void ShowAmounts();
    void ShowHeader();
    // The save's checks (Check_IN_Rules.h): a refusal shows its message at
    // its box and throws EAbort.
    void ValidateCheckIn();
    void FxOpen(bool& Cancel);
    void FxLangChange();
    void FormActivate();
    void db1CalcFields();
    void db1BeforePost();
    void db1AfterPost();
    void Field_Change(Field& Sender);
    void sTime_InChange();
    void btnDateInClick();
    void btnPrintClick();
    void btnPaymentClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The form (Check_IN_Form.cpp).
    void buildControls();
    void makeToolBarButtons(QWidget* bar);
    void makeCostsPanel();
    void showTimes();
    void lockInput();
    // The row again from the server, in edit mode with what the user typed.
    void putInputBack();
    void releaseLock();
    void retakeLock();
    // A window opened by name for this contract; PendingCharge: what the check-in
    // will post to the customer when saved (a voucher shows the balance with it).
    void runEntry(const QString& Name, Currency PendingCharge = Currency());

    int m_vehicleId = -1;
    QString m_titleA, m_titleE, m_plate;
    bool m_saved = false;
};

// The board's entry: nothing without the right "Open" or for a contract that
// is already checked in (or below 0); a tour contract without legs is refused
// with a message. Returns the window it opened, else nullptr.
TCheckIN* OpenCheckIn(TVehicle* Vehicle);
// Registers "OpenCheckIn" with the board's entry registry.
void RegisterCheckIn();
