#pragma once
// What the two windows over the Damages table share (a contract's damages,
// TVehicleFailures, and a vehicle's maintenance history, TMaintainanceHistory):
// the tool bar and the vehicle's title, the damage row's own fields and the
// defaults of a new row, its gross amount, the rows' opening, the rights
// check and the calendar keys of a date cell.

#include "Form_Rows.h"

#include <QString>

#include <functional>

class ClientDataSet;
class DataSource;
class Field;
class QWidget;
class Tx60DBGrid;
class TxDBGridColumn;
class Tx11Label;
class Tx11dbSpeedButton;

namespace Damages_Common {

// The window's buttons of its tool bar, bound to the rows' data source.
struct TToolBar {
    Tx11dbSpeedButton *&Save, *&Cancel, *&Add, *&Delete, *&Close;
};
// The tool bar (pToolBar, a light gradient) with Save, Cancel, Add, Delete
// (named DeleteName) and Close in that order, as an item of the window's
// layout. Save, Cancel and Add do their data actions; the window gives Delete
// and Close theirs. Among buttons with one key the one made last answers:
// with CloseFirst, Close is made first, so that Esc cancels a row being
// edited before it closes.
TLay NewToolBar(QWidget* Parent, DataSource* Ds, const QString& DeleteName, bool CloseFirst, const TToolBar& Buttons);
// The vehicle's title under the tool bar (bold, purple, centred) into Title.
TMake<Tx11Label> NewTitle(Tx11Label*& Title, QWidget* Parent);
// The rows' grid (G) on Ds into Grid, editable in place (ConfirmDelete: a
// deletion is asked first).
TMake<Tx60DBGrid> NewGrid(Tx60DBGrid*& Grid, QWidget* Parent, DataSource* Ds, bool ConfirmDelete);
// The grid's columns of a damage row.
enum class TColumn { Id, Date, Description, Qty, Cost, Gross, Repaired, RepairDate };
// Adds that column with its captions; Width -1: the column's own width.
TxDBGridColumn* AddColumn(Tx60DBGrid* G, TColumn Column, int Width = -1);

// Damage_date and Damage_time as date and time fields; then what AddOwn adds;
// then the gross (calculated) and the repair's names looked up in Repairs.
void AddDamageFields(ClientDataSet& Db, ClientDataSet& Repairs, const std::function<void()>& AddOwn = {});
// A new row: its contract, its number counted among the rows of Criteria,
// the server's date and time, one of it, not repaired, the vehicle and the user.
void FillNewDamage(ClientDataSet& Db, int ContractId, const QString& Criteria, int VehicleId);
// The next Damage_id among the rows of Criteria.
int NextDamageId(const QString& Criteria);
// Gross = the damage's amount, Cost × Qty (Postings::DamageAmount).
void CalcGross(ClientDataSet& Db);

// Opens LRepair into Repairs (as Name + "Q") and Sql into Db (as Name); on
// success sets the title to "<title> - <plate>". Cancel on failure (shown).
void OpenDamages(ClientDataSet& Repairs, ClientDataSet& Db, const QString& Name, const QString& Sql,
                 Tx11Label* Title, const QString& TitleA, const QString& TitleE, const QString& Plate,
                 const QString& Who, bool& Cancel);

// The user's Right on the unit, else the message and EAbort.
void CheckRight(const QString& Unit, const QString& Right);

// A key that types a character (the backspace too).
bool IsCharacterKey(int Key);
// The calendar on today; the picked day into F (edit mode first).
void PickInto(ClientDataSet& Db, Field* F);
// F emptied (edit mode first).
void ClearField(ClientDataSet& Db, Field* F);

} // namespace Damages_Common
