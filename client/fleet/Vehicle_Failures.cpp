/*
 * Lets the user enter, change and delete the damages of one contract in a grid, and sends each
 * change to the server as it is posted. The dataset's events drive the work: the handler before a
 * post or delete checks it and notes what is needed afterwards, and the handler after it sends the
 * batch. Those notes travel in m_inserting, m_typed and m_deletedId, so the before handler must
 * run first. If the batch fails, a post is offered again from the noted values and a delete is
 * undone locally. After a success the provider and the tile are refreshed. The contract's lock is
 * released on closing, or at the latest in the destructor.
 */
#include "Vehicle_Failures.h"

#include "Damages_Common.h"

#include "Client_Main_Form.h"
#include "Atomic_Batch.h"
#include "Save_Runner.h"
#include "ClientDataSet.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Shared.h"
#include "Server_Link.h"
#include "DataSource.h"
#include "Fleet_Entries.h"
#include "Layout_Unit_Vehicle.h"
#include "Master_Layout.h"
#include "Data_Access.h"
#include "Server_Classes.h"
#include "T11_Controls.h"
#include "T11_Form_Calendar.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T60_dbGrid.h"
#include "T11_dbControls.h"
#include "T11_dbControls_Fields.h"
#include "WireText.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace Vehicle_Failures_Impl {

// What a damage row holds of the user's input (put back after a refused save).
const char* const InputColumns[] = {"Damage_date", "Damage_time", "Repair_id", "Cost", "Qty"};

} // namespace Vehicle_Failures_Impl

TVehicleFailures::TVehicleFailures(TVehicle* AVehicle)
    : TDamagesWindow(AVehicle, {QStringLiteral("VehicleFailures"), QStringLiteral("Vehicle_Failures"),
                                QStringLiteral("تلفيات السيارة"), QStringLiteral("Vehicle Failures"),
                                [AVehicle](TDamagesWindow& w) {
                                    // The contract number comes from the captured tile, not from
                                    // m_contractId, because the members of this class are not yet
                                    // initialised while the base class is being built.
                                    w.OpenSynch(CurrentUser.User_id, QStringLiteral("TVehicleFailures"),
                                                QStringLiteral("Contract"),
                                                QString::number(AVehicle->Contract.Contract_id),
                                                QStringLiteral("-1"), QStringLiteral("-1"));
                                },
                                {}})
{
    // Copies, so the query and the date check keep to the contract the window was opened for, even
    // when the tile is reloaded.
    m_contractId = AVehicle->Contract.Contract_id;
    m_dateOut = AVehicle->Contract.Date_Out;
    // db1BeforePost fetches these texts by number, so a number changed here has to change there as
    // well.
    Fx->BiStrings.Add(2, QStringLiteral("تاريخ التلفية يسبق تاريخ الخروج."),
                      QStringLiteral("Damage date is less than Out Date."), RaNothing);
    Fx->BiStrings.Add(3, QStringLiteral("الكمية غير صحيحة."), QStringLiteral("Incorrect quantity."), RaNothing);
    Fx->BiStrings.Add(4, QStringLiteral("التكلفة غير صحيحة."), QStringLiteral("Incorrect cost."), RaNothing);
    Fx->BiStrings.Add(5, QStringLiteral("لا يمكن عمل تلفيات مستقبلية."), QStringLiteral("Can not make damages in future."),
                      RaNothing);
    Fx->BiStrings.Add(6, QStringLiteral("العطل غير صحيح."), QStringLiteral("Incorrect failure."), RaNothing);

    db->onNewRecord = [this](ClientDataSet&) { db1NewRecord(); };
    db->beforePost = [this](ClientDataSet&) { db1BeforePost(); };
    db->afterPost = [this](ClientDataSet&) { db1AfterPost(); };
    db->beforeDelete = [this](ClientDataSet&) { db1BeforeDelete(); };
    db->afterDelete = [this](ClientDataSet&) { dbAfterDelete(); };

    using Damages_Common::TColumn;
    // Esc cancels a row being edited before it closes the window.
    layOut(QStringLiteral("btnDelete"), true, btnDelete, true,
           {TColumn::Id, TColumn::Date, TColumn::Description, TColumn::Qty, TColumn::Cost, TColumn::Gross});
    btnDelete->set_DataAction(atDelete);
    btnClose->set_EnabledWhen(txAllways);
    btnClose->OnClick = [this](QObject*) { Fx->Close(); };
    G->OnKeyDown = [this](QObject*, int& Key, Qt::KeyboardModifiers) { GKeyPress(Key); };
    resize(680, 420);
    setProperty("OpensAtChosenSize", true);
    Fx->Loaded();
}

// SynchHeld is still set here if the window went away without a close event or if the release
// failed in closeEvent. An exception leaving a destructor would end the program, so all are
// swallowed.
TVehicleFailures::~TVehicleFailures()
{
    if (SynchHeld) {
        try {
            CloseSynch();
        } catch (...) {
            // The lock's row goes stale by itself.
        }
    }
}

void TVehicleFailures::closeEvent(QCloseEvent* event)
{
    if (SynchHeld)
        guarded([this] {
            CloseSynch();
            // Cleared only once CloseSynch has returned. A failed release leaves it set, and the
            // destructor tries again.
            SynchHeld = false;
        });
    TSynchForm::closeEvent(event);
}

// ---- Rows --------------------------------------------------------------------

QString TVehicleFailures::damagesSql() const
{
    return QStringLiteral(" Select * From Damages  Where Contract_id = ") + QString::number(m_contractId) +
           QStringLiteral(" Order By Damage_ID;");
}

void TVehicleFailures::db1NewRecord()
{
    // Column 2 is the description in the order given to layOut, counted from 0 at the id.
    G->set_SelectedIndex(2);
    Damages_Common::FillNewDamage(*db, m_contractId, QStringLiteral("Contract_id = ") + QString::number(m_contractId),
                                  m_vehicleId);
}

void TVehicleFailures::db1BeforePost()
{
    using namespace Vehicle_Failures_Impl;
    int D = 0, T = 0;
    // The limit for future damages is the server's date, so a wrong clock on the workstation does
    // not shift it.
    AdminClient().GetServerDateAndTime(D, T);
    // Read and kept now, because the row has left the insert state by the time db1AfterPost runs.
    const bool inserting = db->state() == DataSetState::Insert;
    if (inserting)
        db->fieldByName(QStringLiteral("Damage_id"))
            ->setAsInteger(Damages_Common::NextDamageId(QStringLiteral("Contract_id = ") + QString::number(m_contractId)));
    const int date = db->fieldByName(QStringLiteral("Damage_date"))->asInteger();
    // Both limits are inclusive. With a date out of 100 and a server date of 105, the dates 100 to
    // 105 pass, 99 gets message 2 and 106 gets message 5.
    if (date < m_dateOut)
        ShowErrorAndAbort(Fx->GetStr(2), G);
    if (date > D)
        ShowErrorAndAbort(Fx->GetStr(5), G);
    if (db->fieldByName(QStringLiteral("FailureNameA"))->asString().isEmpty() ||
        db->fieldByName(QStringLiteral("FailureNameE"))->asString().isEmpty())
        ShowErrorAndAbort(Fx->GetStr(6), G);
    // Empty values become 0 before the checks. An empty quantity is therefore refused, as it must
    // be above 0, while an empty cost passes as a damage free of charge.
    DefaultNullFields({db->fieldByName(QStringLiteral("Qty")), db->fieldByName(QStringLiteral("Cost"))}, 0);
    if (db->fieldByName(QStringLiteral("Qty"))->asCurrency() <= Currency())
        ShowErrorAndAbort(Fx->GetStr(3), G);
    if (db->fieldByName(QStringLiteral("Cost"))->asCurrency() < Currency())
        ShowErrorAndAbort(Fx->GetStr(4), G);

    // The old amount is taken back in the save's batch (see db1AfterPost).
    m_inserting = inserting;
    // Taken after the checks, so it holds values that passed them, with 0 in place of an empty
    // quantity or cost. Damage_id is left out: a row inserted again gets its number in
    // db1BeforePost.
    m_typed.clear();
    for (const char* name : InputColumns) {
        Field* f = db->fieldByName(QString::fromLatin1(name));
        m_typed.insert(f->fieldName(), f->value());
    }
}

void TVehicleFailures::db1AfterPost()
{
    const TSaveScope scope{db};
    // The id and the two copies below are taken before the batch runs, since a refused save can
    // move the dataset's current row and a later post overwrites the members.
    const int damageId = db->fieldByName(QStringLiteral("Damage_id"))->asInteger();
    const bool inserted = m_inserting;
    const QVariantMap typed = m_typed;

    // The row: the server posts the change of what the contract posts (the
    // damages' sum with the old amount taken out and the new one in) as it
    // writes it, whole or not at all.
    TAtomicBatch batch;
    batch.ApplyUpdates(*db);
    const bool saved = TSaveRunner(batch).Run();
    if (saved) {
        RefreshProviderAfterSave(QStringLiteral("Vehicle_Failures"));
        // The contract's total includes its damages, so the tile has to be read again as well.
        reloadTile();
        return;
    }
    reopenRow(inserted, damageId, typed);
}

// The refused row offered again as typed. The batch put it back in edit
// (insert) state already; nothing is read from the server, which may be the
// one missing.
void TVehicleFailures::reopenRow(bool Inserted, int DamageId, const QVariantMap& Values)
{
    // A row already being inserted or edited is left as it stands.
    if (!db->active() || db->state() != DataSetState::Browse)
        return;
    guarded([&] {
        // An insert starts a new row, and an edit looks for its old row by contract and damage
        // number; if that row is gone, nothing is reopened.
        if (Inserted)
            db->append();
        else if (db->locate(QStringLiteral("Contract_id;Damage_id"),
                            QVariantList{m_contractId, DamageId}))
            db->edit();
        else
            return;
        // Runs after append, whose db1NewRecord fills in defaults, so the typed values win over
        // them.
        for (auto it = Values.constBegin(); it != Values.constEnd(); ++it)
            db->fieldByName(it.key())->setValue(it.value());
    });
}

void TVehicleFailures::db1BeforeDelete()
{
    checkRight(QStringLiteral("Delete"));
    // Noted before the delete, because afterwards the current row is a different one.
    m_deletedId = db->fieldByName(QStringLiteral("Damage_id"))->asInteger();
}

void TVehicleFailures::dbAfterDelete()
{
    // The row is back as the server holds it when the delete did not go
    // through (nothing read: the server may be the one missing).
    const auto keepRow = [this] {
        // Guarded so that trouble while restoring the row does not replace the exception that
        // dbAfterDelete is about to pass on.
        guarded([this] {
            db->cancelUpdates();
            db->locate(QStringLiteral("Contract_id;Damage_id"), QVariantList{m_contractId, m_deletedId});
        });
    };
    // The row goes and its amount comes off the customer's ledger together.
    TAtomicBatch batch;
    bool deleted = false;
    try {
        batch.ApplyUpdates(*db);
        deleted = TSaveRunner(batch).Run();
    } catch (...) {
        // The row has already left the local dataset, so both ways of failing, an exception here
        // and a false result below, must put it back.
        keepRow();
        throw;
    }
    if (!deleted) {
        keepRow();
        return;
    }
    RefreshProviderAfterSave(QStringLiteral("Vehicle_Failures"));
    reloadTile();
}


// Falls back on the board and the vehicle's number when there is no tile to reload. It is guarded
// because the change is already saved, and a failed refresh should not look like a failed save.
void TVehicleFailures::reloadTile()
{
    guarded([this] {
        if (Vehicle)
            Vehicle->Reload();
        else if (MasterLayout)
            MasterLayout->RefreshVehicle(m_vehicleId);
    });
}

// ---- Keys in the grid ----------------------------------------------------------

void TVehicleFailures::GKeyPress(int& Key)
{
    using namespace Damages_Common;
    // Key is passed by reference, and setting it to 0 keeps the key from the grid. Keys that are
    // not character keys go through untouched.
    if (Key == 0 || !IsCharacterKey(Key))
        return;
    const int column = G->SelectedIndex();
    if (column != 1)
        return;
    const int key = Key;
    // Dates in column 1 are never typed, so the key is swallowed even when the grid is empty.
    // Space opens the calendar on an existing date; Backspace or a period clears it.
    Key = 0;
    if (!db->active() || db->isEmpty())
        return;
    Field* date = db->fieldByName(QStringLiteral("Damage_date"));
    if (key == Qt::Key_Space) {
        if (!date->isNull())
            PickInto(*db, date);
    } else if (key == Qt::Key_Backspace || key == Qt::Key_Period) {
        ClearField(*db, date);
    }
}

// ---------------------------------------------------------------------------

TVehicleFailures* OpenVehicleFailures(TVehicle* Vehicle)
{
    if (!Vehicle || !HasPrivilege(QStringLiteral("Vehicle_Failures"), QStringLiteral("Open")))
        return nullptr;
    // Refuses just when the contract number is above 0 and Check_in is set: contract 12 opens
    // while the vehicle is out and gives nullptr once it is back.
    if (!(Vehicle->Contract.Contract_id <= 0 || !Vehicle->Contract.Check_in))
        return nullptr;
    // If the constructor throws, for instance because the lock is refused, nothing is shown and
    // the language frees the memory.
    auto* window = new TVehicleFailures(Vehicle);
    ShowMDIChild(window);
    return window;
}

void RegisterVehicleFailures()
{
    // Menu_Click runs the entry by this exact name, so it has to be registered before the menu is
    // used. The tile is the one argument it needs.
    RegisterFleetEntry(QStringLiteral("OpenVehicleFailures"),
                       [](const TFleetEntryArgs& a) { OpenVehicleFailures(a.Tile); });
}
