#pragma once
// Unit Vehicle_Failures_History, the maintenance history of one vehicle
// (TMaintainanceHistory): every row of Damages of the vehicle, the damages of
// its contracts and the maintenance entries that belong to no contract
// (Contract_id -1), in the order of their date and time.
//
//   OpenMaintainanceHistory(tile);   // the board's "OpenMaintainanceHistory" entry
//
// Here damages are marked repaired with a repair date (the space bar on the
// "Repaired" column toggles, on the repair date it opens the calendar), and
// maintenance entries are added, edited and deleted. Contract damages are
// read-only here but for their repair state (drawn in grey), and deleted
// only in their contract's damages window. Maintenance entries carry no
// amount and post nothing; the window takes no record lock.

#include "Vehicle_Failures_Window.h"

class TMaintainanceHistory : public TDamagesWindow {
    Q_OBJECT
public:
    explicit TMaintainanceHistory(TVehicle* AVehicle);

    Tx11dbSpeedButton* btnDel = nullptr;

    void db1NewRecord();
    void db1BeforePost();
    void db1BeforeDelete();
    void dbAfterPost();
    void btnDelClick();
    // The grid's keys (key down and key press in one): Key 0 when consumed.
    void GKey(int& Key);

private:
    QString damagesSql() const override;
    void opened() override;
    bool contractRow() const;
};

// The board's entry: nothing without the right "Open". Returns the window.
TMaintainanceHistory* OpenMaintainanceHistory(TVehicle* Vehicle);
// Registers "OpenMaintainanceHistory" with the board's entry registry.
void RegisterMaintainanceHistory();
