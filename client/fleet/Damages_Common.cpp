/*
 * Holds the pieces shared by windows that edit rows of the Damages table. The layout helpers make
 * a tool bar, a title and a grid, and hand the new widgets back through reference parameters. On
 * the data side, fields are added first, OpenDamages then loads the repair items and the rows, and
 * FillNewDamage and CalcGross set values on the current row. The date helpers put a row into edit
 * mode before they change it. Nothing is kept here between calls: the data sets and widgets belong
 * to the caller's side.
 */
#include "Damages_Common.h"

#include "ClientDataSet.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Shared.h"
#include "Server_Link.h"
#include "DataSource.h"
#include "Data_Access.h"
#include "Document_Postings.h"
#include "Server_Classes.h"
#include "T11_Controls.h"
#include "T11_Form_Calendar.h"
#include "T11_Messages.h"
#include "T11_dbControls.h"
#include "T11_dbControls_Fields.h"
#include "T60_dbGrid.h"

#include <optional>

namespace Damages_Common {

namespace {

// Returns the maker rather than the button, so that a caller can still chain an Action, as Save,
// Cancel and Add do below.
TMake<Tx11dbSpeedButton> newButton(Tx11dbSpeedButton*& Out, QWidget* Bar, const QString& CaptionA,
                                   const QString& CaptionE, const QString& Name, DataSource* Ds, int HotKey)
{
    return TMake(Out, CaptionA, CaptionE, Bar).Name(Name).Source(Ds).HotKey(HotKey);
}

} // namespace

TLay NewToolBar(QWidget* Parent, DataSource* Ds, const QString& DeleteName, bool CloseFirst, const TToolBar& b)
{
    // The buttons take this panel as their parent, so it has to be made before the first newButton
    // call.
    Tx11Panel* bar = nullptr;
    TMake frame = TMake(bar, Parent).Name(QStringLiteral("pToolBar")).With([](Tx11Panel* p) {
        p->set_ShowCaption(false);
        p->set_GradFill(true);
        p->set_ColorFrom(QColor(Qt::white));
        p->set_ColorTo(QColor(0xF0, 0xF0, 0xF0));
    });
    // A lambda, because the button may be made at either of two points; exactly one of them runs
    // in a call.
    const auto close = [&] {
        return newButton(b.Close, bar, QStringLiteral("إغلاق"), QStringLiteral("Close"), QStringLiteral("btnClose"),
                         Ds, VK::Escape);
    };
    // The buttons are made in the order named: Close here or last.
    std::optional<TLay> closeFirst;
    // Close and Cancel both answer Esc and the button made last wins. Made here, Close comes
    // before Cancel, so Esc goes to Cancel; otherwise Close is made after it and takes the key.
    if (CloseFirst)
        closeFirst = close();
    // A braced list is evaluated from left to right, so the order of the entries is also the order
    // in which the buttons are made. Changing it can change which button gets Esc. VK::F1 + 1 is
    // F2 for Save and VK::F1 + 3 is F4 for Add. Close keeps its place at the end of the row even
    // when it was made first.
    return frame.Holds(TLay::Row({
                                     newButton(b.Save, bar, QStringLiteral("حفظ"), QStringLiteral("Save"),
                                               QStringLiteral("btnSave"), Ds, VK::F1 + 1)
                                         .Action(atSave),
                                     newButton(b.Cancel, bar, QStringLiteral("إلغاء الأمر"), QStringLiteral("Cancel"),
                                               QStringLiteral("btnCancel"), Ds, VK::Escape)
                                         .Action(atCancel),
                                     newButton(b.Add, bar, QStringLiteral("إضافة"), QStringLiteral("Add"),
                                               QStringLiteral("btnAdd"), Ds, VK::F1 + 3)
                                         .Action(atAdd),
                                     newButton(b.Delete, bar, QStringLiteral("إلغاء"), QStringLiteral("Delete"),
                                               DeleteName, Ds, scCtrl | VK::Delete),
                                     closeFirst ? *closeFirst : TLay(close()),
                                     TLay::Stretch(),
                                 })
                           .Margins(4, 2, 4, 2));
}

TMake<Tx11Label> NewTitle(Tx11Label*& Title, QWidget* Parent)
{
    // Both captions start empty; OpenDamages fills them once the rows are open.
    return TMake(Title, QString(), QString(), Parent).Name(QStringLiteral("VehicleTitle")).With([](Tx11Label* t) {
        t->set_Alignment(Qt::AlignHCenter);
        QFont f = t->font();
        f.setBold(true);
        t->set_Font_a(f);
        t->set_Font_e(f);
        t->set_FontColor(QColor(0x80, 0x00, 0x80));
        t->setMinimumHeight(24);
    });
}

TMake<Tx60DBGrid> NewGrid(Tx60DBGrid*& Grid, QWidget* Parent, DataSource* Ds, bool ConfirmDelete)
{
    // Editing is always on. The one option that varies is the question before a deletion, which
    // the caller asks for with ConfirmDelete.
    TxDBGridOptions options = dgEditing | dgAlwaysShowEditor | dgTitles | dgIndicator | dgColumnResize | dgColLines |
                              dgRowLines | dgTabs | dgCancelOnExit;
    if (ConfirmDelete)
        options |= dgConfirmDelete;
    return TMake(Grid, Parent).Name(QStringLiteral("G")).Source(Ds).With([options](Tx60DBGrid* g) {
        g->set_Options(options);
    });
}

// Looks the column up in a fixed table and adds it with its Arabic and English field and title. A
// negative Width takes the table's own: Description gets 220 unless the caller passes another.
TxDBGridColumn* AddColumn(Tx60DBGrid* G, TColumn Column, int Width)
{
    struct TSpec {
        TGridColumn Column;
        bool ReadOnly;
    };
    // The enum value is the index, so the rows must stand in the order of TColumn: Id is row 0,
    // RepairDate row 7. A new enumerator needs its row at the same position.
    static const TSpec specs[] = {
        {{"Damage_id", "Damage_id", "رقم التلفية", "Failure no.", 80}, true},
        {{"Damage_date", "Damage_date", "التاريخ", "Date", 100}, false},
        {{"FailureNameA", "FailureNameE", "الوصف", "Description", 220}, false},
        {{"Qty", "Qty", "الكمية", "Qty", 70}, false},
        {{"Cost", "Cost", "التكلفة", "Cost", 90}, false},
        {{"Gross", "Gross", "الإجمالي", "Gross", 100}, true},
        // The repair state changes with the space bar only.
        {{"Repaired", "Repaired", "تم الإصلاح", "Repaired", 80}, true},
        {{"Repairing_date", "Repairing_date", "تاريخ الإصلاح", "Repairing Date", 110}, false},
    };
    const TSpec& s = specs[int(Column)];
    const TGridColumn& c = s.Column;
    TxDBGridColumn* column = G->AddColumn(QString::fromUtf8(c.FieldA), QString::fromUtf8(c.FieldE),
                                          QString::fromUtf8(c.TitleA), QString::fromUtf8(c.TitleE),
                                          Width < 0 ? c.Width : Width);
    if (s.ReadOnly)
        column->set_ReadOnly(true);
    return column;
}

// Own fields are added between the stored and the derived ones, so AddOwn can rely on the date,
// time and quantity fields being there already, but not on Gross or the repair names.
void AddDamageFields(ClientDataSet& Db, ClientDataSet& Repairs, const std::function<void()>& AddOwn)
{
    Db.addField(std::make_unique<Tx11DateField>(QStringLiteral("Damage_date")));
    Db.addField(std::make_unique<Tx11TimeField>(QStringLiteral("Damage_time")));
    // A quantity is counted in whole units, though its column is Money: its box refuses a point.
    auto quantity = std::make_unique<Field>(QStringLiteral("Qty"), DataType::Currency);
    quantity->setDecimals(0);
    Db.addField(std::move(quantity));
    if (AddOwn)
        AddOwn();
    Db.addCalculatedField(QStringLiteral("Gross"), DataType::Currency);
    // Both names are found by matching Repair_id with Item_id in Repairs. The description column
    // of the grid names the two fields as its Arabic and English sources.
    Db.addLookupField(QStringLiteral("FailureNameA"), DataType::String, 50, QStringLiteral("Repair_id"), &Repairs,
                      QStringLiteral("Item_id"), QStringLiteral("Name_a"));
    Db.addLookupField(QStringLiteral("FailureNameE"), DataType::String, 50, QStringLiteral("Repair_id"), &Repairs,
                      QStringLiteral("Item_id"), QStringLiteral("Name_e"));
}

// Numbers run within Criteria and not over the whole table, so one Damage_id can occur under
// several contracts.
int NextDamageId(const QString& Criteria)
{
    return ServerGetNextID(QStringLiteral("Damages"), QStringLiteral("Damage_id"), Criteria).toInt();
}

// Writes into the current row, which must already be open for input. Date and time come from the
// server, so a wrong workstation clock doesn't matter. Cost and Repair_id are left for the user.
void FillNewDamage(ClientDataSet& Db, int ContractId, const QString& Criteria, int VehicleId)
{
    int D = 0, T = 0;
    AdminClient().GetServerDateAndTime(D, T);
    Db.fieldByName(QStringLiteral("Contract_id"))->setAsInteger(ContractId);
    Db.fieldByName(QStringLiteral("Damage_id"))->setAsInteger(NextDamageId(Criteria));
    Db.fieldByName(QStringLiteral("Damage_date"))->setAsInteger(D);
    Db.fieldByName(QStringLiteral("Damage_time"))->setAsInteger(T);
    Db.fieldByName(QStringLiteral("Qty"))->setAsCurrency(Currency(1));
    Db.fieldByName(QStringLiteral("Repaired"))->setAsBoolean(false);
    Db.fieldByName(QStringLiteral("Vehicle_id"))->setAsInteger(VehicleId);
    Db.fieldByName(QStringLiteral("User_id"))->setAsInteger(CurrentUser.User_id);
}

// For a cost of 90 and a quantity of 3 this gives 270. Gross is a calculated field, so the result
// is shown in the row and not stored with it.
void CalcGross(ClientDataSet& Db)
{
    // The amount the damage posts, by the ledgers' one rule.
    Db.fieldByName(QStringLiteral("Gross"))
        ->setValue(QVariant::fromValue(Postings::DamageAmount(Db.fieldByName(QStringLiteral("Cost"))->asCurrency(),
                                                              Db.fieldByName(QStringLiteral("Qty"))->asCurrency())));
}

// Cancel is only ever set to true here, so the caller must start it as false. Repairs opens first
// because the description of a damage is looked up in it. EAbort ends the opening without a
// further message; another Exception is shown with Who in front.
void OpenDamages(ClientDataSet& Repairs, ClientDataSet& Db, const QString& Name, const QString& Sql,
                 Tx11Label* Title, const QString& TitleA, const QString& TitleE, const QString& Plate,
                 const QString& Who, bool& Cancel)
{
    try {
        OpenQuery(Repairs, Name + QStringLiteral("Q"), QStringLiteral("Select * from LRepair"));
        OpenQuery(Db, Name, Sql);
        // A query can also end without an exception and leave its data set closed; that counts as
        // a failure too, and the title stays as it was.
        if (!Repairs.active() || !Db.active()) {
            Cancel = true;
            return;
        }
        Title->set_Captions(TitleA + QStringLiteral(" - ") + Plate, TitleE + QStringLiteral(" - ") + Plate);
    } catch (const EAbort&) {
        Cancel = true;
    } catch (const Exception& e) {
        ShowError(Who + QStringLiteral(": ") + e.message());
        Cancel = true;
    }
}

// Returns only when the user has the right, so callers need no test of their own: without it the
// abort leaves the calling method as well.
void CheckRight(const QString& Unit, const QString& Right)
{
    if (!HasPrivilege(Unit, Right))
        ShowErrorAndAbort(ArabicOrEnglish(QStringLiteral("ليس لديك الصلاحية لعمل هذه الوظيفة"),
                                          QStringLiteral("You do not have permission to do this task")));
}

// Qt numbers its non-character keys from 0x01000000 up, so Key_A (0x41) passes and Key_Delete
// doesn't. Backspace lies in that upper range and has to be named separately.
bool IsCharacterKey(int Key)
{
    return Key == Qt::Key_Backspace || (Key > 0 && Key < 0x01000000);
}

// Edit mode starts only after a day was picked, so closing the calendar without a choice leaves
// the row untouched. A row already in insert or edit mode stays in it.
void PickInto(ClientDataSet& Db, Field* F)
{
    int picked = 0;
    if (SelectDate(picked, false) && picked > 0) {
        if (Db.state() == DataSetState::Browse)
            Db.edit();
        F->setAsInteger(picked);
    }
}

void ClearField(ClientDataSet& Db, Field* F)
{
    if (Db.state() == DataSetState::Browse)
        Db.edit();
    F->clear();
}

} // namespace Damages_Common
