#pragma once
// Unit Vehicle_Failures, the damages a customer caused during the vehicle's
// current contract (TVehicleFailures): one row of Damages each, a repair item
// of LRepair, a quantity and a unit cost. The gross amount (Cost × Qty) is the
// customer's: charged to his ledger at the contract's date when the damage is
// saved, taken back when it is changed or deleted; TContract adds the damages
// to the contract's total.
//
//   OpenVehicleFailures(tile);   // the board's "OpenVehicleFailures" entry
//
// Each change (insert, edit or delete) goes to the server as one atomic batch
// with what it changes on the contract's postings: the row and the ledger are
// written together or not at all. A refused batch is reported, the rows are
// read again from the server, and a refused insert or edit is offered again
// as it was typed. The window holds the contract's record lock while it is
// open.

#include "Currency.h"
#include "Vehicle_Failures_Window.h"

#include <QStringList>
#include <QVariantMap>

class TVehicleFailures : public TDamagesWindow {
    Q_OBJECT
public:
    // Takes the lock of the tile's contract (refused: the message, then EAbort).
    explicit TVehicleFailures(TVehicle* AVehicle);
    ~TVehicleFailures() override;

    Tx11dbSpeedButton* btnDelete = nullptr;

    void db1NewRecord();
    void db1BeforePost();
    void db1AfterPost();
    void db1BeforeDelete();
    void dbAfterDelete();
    void GKeyPress(int& Key);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QString damagesSql() const override;
    void reloadTile();
    void reopenRow(bool Inserted, int DamageId, const QVariantMap& Values);

    int m_contractId = -1;
    int m_dateOut = 0;
    // The post under way: an insert or an edit, the row as typed.
    bool m_inserting = false;
    QVariantMap m_typed;
    // The delete under way.
    int m_deletedId = -1;
};

// The board's entry: nothing without the right "Open" or for a contract that
// is checked in. Returns the window it opened, else nullptr.
TVehicleFailures* OpenVehicleFailures(TVehicle* Vehicle);
// Registers "OpenVehicleFailures" with the board's entry registry.
void RegisterVehicleFailures();
