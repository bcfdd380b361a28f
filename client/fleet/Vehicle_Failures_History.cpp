/*
 * Shows all damages of one vehicle, those from contracts together with its own maintenance
 * entries, and keeps their repair state. A Contract_id above 0 marks a contract's row; own entries
 * carry -1. That difference runs through the whole window: the key handler, the grid's colours and
 * the delete handlers hold contract rows to changes of their repair state. The space bar sets the
 * tick and the calendar the date, and db1BeforePost brings the two into line before the row is
 * stored. Posts and deletes both end in dbAfterPost, which sends them to the server.
 */
#include "Vehicle_Failures_History.h"

#include "Damages_Common.h"

#include "Client_Main_Form.h"
#include "ClientDataSet.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Shared.h"
#include "Server_Link.h"
#include "DataSource.h"
#include "Fleet_Entries.h"
#include "Layout_Unit_Vehicle.h"
#include "Data_Access.h"
#include "Server_Classes.h"
#include "T11_Controls.h"
#include "T11_Form_Calendar.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T60_dbGrid.h"
#include "T11_dbControls.h"
#include "T11_dbControls_Fields.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace Vehicle_Failures_History_Impl {

// "Repaired": a tick when true, nothing when false.
class TRepairedField : public Field {
public:
    explicit TRepairedField(const QString& name) : Field(name, DataType::Boolean) {}
    QString displayText() const override { return asBoolean() ? QStringLiteral("\u2713") : QString(); }
};

// Keys that move about the grid rather than change a cell.
bool IsMoveKey(int key)
{
    // Escape, Return and Enter count as moves too, so a contract row can still be left or
    // cancelled with them. GKey swallows most other keys on such a row.
    switch (key) {
    case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Tab:
    case Qt::Key_Backtab: case Qt::Key_Home: case Qt::Key_End: case Qt::Key_PageUp: case Qt::Key_PageDown:
    case Qt::Key_Escape: case Qt::Key_Return: case Qt::Key_Enter:
        return true;
    default:
        // Qt numbers its function keys without gaps, so a range test covers them. Modifier keys
        // arrive as key presses of their own and must pass as well.
        return (key >= Qt::Key_F1 && key <= Qt::Key_F35) || key == Qt::Key_Control || key == Qt::Key_Shift ||
               key == Qt::Key_Alt;
    }
}

} // namespace Vehicle_Failures_History_Impl

// The first callback, where TVehicleFailures takes the lock of its contract, is left empty here.
// The second adds the two repair fields, which the handlers later look up by name.
TMaintainanceHistory::TMaintainanceHistory(TVehicle* AVehicle)
    : TDamagesWindow(AVehicle, {QStringLiteral("MaintainanceHistory"), QStringLiteral("Vehicle_Failures_History"),
                                QStringLiteral("ملف الصيانة"), QStringLiteral("Maintenance History"),
                                {},
                                [](TDamagesWindow& w) {
                                    using Vehicle_Failures_History_Impl::TRepairedField;
                                    w.db->addField(std::make_unique<TRepairedField>(QStringLiteral("Repaired")));
                                    w.db->addField(std::make_unique<Tx11DateField>(QStringLiteral("Repairing_date")));
                                }})
{
    Fx->BiStrings.Add(2, QStringLiteral("تاريخ الإصلاح يسبق تاريخ التلفية."),
                      QStringLiteral("Damage date is less than Out Date."), RaNothing);
    // btnDelClick puts the failure's name in place of the @.
    Fx->BiStrings.Add(3, QStringLiteral("سيتم إلغاء (@)."), QStringLiteral("Attempt to delete (@)."), RaNothing);
    db->onNewRecord = [this](ClientDataSet&) { db1NewRecord(); };
    db->beforePost = [this](ClientDataSet&) { db1BeforePost(); };
    db->beforeDelete = [this](ClientDataSet&) { db1BeforeDelete(); };
    db->afterPost = [this](ClientDataSet&) { dbAfterPost(); };
    // Deletes share the handler of posts, since both only have pending changes to send.
    db->afterDelete = [this](ClientDataSet&) { dbAfterPost(); };

    using Damages_Common::TColumn;
    // This order fixes the column numbers used in opened, GKey and the colour handler: 0 date, 1
    // description, 2 quantity, 3 repaired, 4 repair date. Moving a column means changing them all.
    layOut(QStringLiteral("btnDel"), false, btnDel, false,
           {TColumn::Date, TColumn::Description, TColumn::Qty, TColumn::Repaired, TColumn::RepairDate});
    // The button stays enabled on contract rows too; btnDelClick itself turns those away.
    btnDel->set_EnabledWhen(txAllways);
    btnDel->OnClick = [this](QObject*) { btnDelClick(); };
    btnClose->set_DataAction(atCloseForm);
    // Added after layOut, so the hidden column becomes number 5 and does not shift the others.
    Damages_Common::AddColumn(G, TColumn::Gross, 90)->set_Visible(false);
    G->Columns()[3]->set_Alignment(taCenter);
    G->OnCellColor = [this](QObject*, int Column, QColor& FontColor, QColor&) {
        // On contract rows the cells that cannot be changed here are grey; the tick and the repair
        // date keep the normal colour.
        if (G->RowValue(QStringLiteral("Contract_id")).toInt() > 0 && Column != 3 && Column != 4)
            FontColor = QColor(128, 128, 128);
    };
    G->OnKeyDown = [this](QObject*, int& Key, Qt::KeyboardModifiers) { GKey(Key); };
    resize(640, 420);
    setProperty("OpensAtChosenSize", true);
    Fx->Loaded();
}

// ---- Opening -----------------------------------------------------------------

QString TMaintainanceHistory::damagesSql() const
{
    return QStringLiteral(" Select * From Damages  Where Vehicle_id = ") + QString::number(m_vehicleId) +
           QStringLiteral(" Order By Damage_date,Damage_time;");
}

void TMaintainanceHistory::opened()
{
    // The window starts on the tick, which can be changed on own and contract rows alike.
    G->set_SelectedIndex(3);
}

// ---- Rows --------------------------------------------------------------------

bool TMaintainanceHistory::contractRow() const
{
    // False for an empty or closed dataset, so callers need no test of their own.
    return db->active() && !db->isEmpty() && db->fieldByName(QStringLiteral("Contract_id"))->asInteger() > 0;
}

void TMaintainanceHistory::db1NewRecord()
{
    G->set_SelectedIndex(1);
    // One numbering for the maintenance entries of every vehicle.
    Damages_Common::FillNewDamage(*db, -1, QStringLiteral("Contract_id = -1"), m_vehicleId);
}

void TMaintainanceHistory::db1BeforePost()
{
    // Only new rows are numbered. An edited row may belong to a contract and must keep the number
    // it has there.
    if (db->state() == DataSetState::Insert)
        db->fieldByName(QStringLiteral("Damage_id"))
            ->setAsInteger(Damages_Common::NextDamageId(QStringLiteral("Contract_id = -1")));
    Field* repairDate = db->fieldByName(QStringLiteral("Repairing_date"));
    // A repair date implies that the damage is repaired, so the tick is set if it is missing. The
    // reverse is not required: a ticked row without a date is accepted.
    if (!repairDate->isNull()) {
        Field* repaired = db->fieldByName(QStringLiteral("Repaired"));
        if (repaired->isNull() || !repaired->asBoolean())
            repaired->setAsBoolean(true);
        // Repair on the day of the damage is allowed: with a damage date of 105, a repair date of
        // 105 passes and 104 is refused.
        if (repairDate->asInteger() < db->fieldByName(QStringLiteral("Damage_date"))->asInteger())
            ShowErrorAndAbort(Fx->GetStr(2), G);
    }
}

void TMaintainanceHistory::dbAfterPost()
{
    // Reads nothing from the current row, which after a delete is no longer the one concerned.
    ApplyAndRefresh(*db, QStringLiteral("Vehicle_Failures_History"));
}

void TMaintainanceHistory::db1BeforeDelete()
{
    // Right and contract are tested here as well as in btnDelClick, so a delete begun in another
    // way meets the same rules. The exception stops it before the row is removed.
    checkRight(QStringLiteral("Delete"));
    // Contract damages are deleted in their contract's damages window only.
    if (db->fieldByName(QStringLiteral("Contract_id"))->asInteger() > 0)
        throw EAbort();
}

void TMaintainanceHistory::btnDelClick()
{
    if (!db->active() || db->isEmpty() || db->fieldByName(QStringLiteral("Contract_id"))->asInteger() >= 1)
        return;
    // Asked before the question below, so a user without the right is not made to confirm a delete
    // first.
    checkRight(QStringLiteral("Delete"));
    // A right-to-left layout means the Arabic interface, so the question shows the Arabic name
    // there and the English one otherwise.
    const QString name = db->fieldByName(layoutDirection() == Qt::RightToLeft ? QStringLiteral("FailureNameA")
                                                                              : QStringLiteral("FailureNameE"))
                             ->asString();
    // remove sets off db1BeforeDelete and then dbAfterPost, so nothing more has to be sent here.
    if (Sure(Fx->GetStr(3).replace(QLatin1Char('@'), name), false))
        db->remove();
}

// ---- Keys in the grid ----------------------------------------------------------

void TMaintainanceHistory::GKey(int& Key)
{
    using namespace Vehicle_Failures_History_Impl;
    using namespace Damages_Common;
    if (Key == 0 || !db->active() || db->isEmpty())
        return;
    const int column = G->SelectedIndex();
    const bool contract = contractRow();
    const int key = Key;
    // A contract damage changes here in its repair state only; moving about stays possible.
    if (contract && !IsMoveKey(key) && (column <= 2 || (column == 3 && key != Qt::Key_Space))) {
        // On a contract row a letter typed in column 2 ends here, while an arrow key passes.
        // Column 4 is not stopped, as its date is part of the repair state.
        Key = 0;
        return;
    }
    if (!IsCharacterKey(key))
        return;
    // The same rule for the vehicle's own entries: the tick answers to the space bar and to no
    // other character.
    if (column == 3 && key != Qt::Key_Space) {
        Key = 0;
        return;
    }
    Field* repaired = db->fieldByName(QStringLiteral("Repaired"));
    Field* repairDate = db->fieldByName(QStringLiteral("Repairing_date"));
    Field* damageDate = db->fieldByName(QStringLiteral("Damage_date"));
    if (column == 3) {  // the space bar toggles
        Key = 0;
        // Fields can be set only in an edit or insert state; a row already in one of them stays
        // there, so a new row is not disturbed.
        if (db->state() == DataSetState::Browse)
            db->edit();
        if (repaired->asBoolean()) {
            repaired->setAsBoolean(false);
            // The date has to go with the tick, or db1BeforePost would find it and tick the row
            // again.
            repairDate->clear();
        } else {
            repaired->setAsBoolean(true);
        }
        return;
    }
    // Description and quantity take the key as usual, so it is left to the grid.
    if (column != 0 && column != 4)
        return;
    // In the two date columns the key is swallowed whatever it is; only Space, Backspace and the
    // period have an effect there.
    Key = 0;
    if (key != Qt::Key_Backspace && key != Qt::Key_Period && key != Qt::Key_Space)
        return;
    if (column == 0) {
        if (key == Qt::Key_Space) {
            if (!damageDate->isNull())
                PickInto(*db, damageDate);
        } else {
            ClearField(*db, damageDate);
        }
        return;
    }
    if (key == Qt::Key_Space) {
        // A repaired row also gets its first repair date from the calendar.
        if (repaired->asBoolean())
            PickInto(*db, repairDate);
    } else {
        // Clears the date alone. The tick stays, leaving a repaired row without a date.
        ClearField(*db, repairDate);
    }
}

// ---------------------------------------------------------------------------

TMaintainanceHistory* OpenMaintainanceHistory(TVehicle* Vehicle)
{
    // Asks for a tile and the right but for no contract, so the history opens at any status, in
    // keeping with its menu item, which is always enabled.
    if (!Vehicle || !HasPrivilege(QStringLiteral("Vehicle_Failures_History"), QStringLiteral("Open")))
        return nullptr;
    auto* window = new TMaintainanceHistory(Vehicle);
    ShowMDIChild(window);
    return window;
}

void RegisterMaintainanceHistory()
{
    // The spelling must match the name Menu_Click runs, letter for letter, or the menu item would
    // not find this entry.
    RegisterFleetEntry(QStringLiteral("OpenMaintainanceHistory"),
                       [](const TFleetEntryArgs& a) { OpenMaintainanceHistory(a.Tile); });
}
