/*
 * Keeps the prices of the tours each vehicle makes: db1 holds the vehicles and db2, tied to it as
 * a detail set, holds the tours of the vehicle under the cursor. The constructor builds the data
 * sets, controls and event hooks and fills the area lists, while the queries wait until BeforeOpen
 * reaches FxOpen and OpenData. A change to a tour first passes a rights check, is then validated
 * in db22BeforePost and is sent to the server by db2AfterPost. Handlers stop an operation by
 * throwing, and EAbort is the form that FxOpen swallows without a message.
 */
#include "Tours_List.h"

#include "Code_Table_Form.h"
#include "Common_Types_Registries.h"
#include "Common_Types_Widgets.h"
#include "Server_Link.h"
#include "Errors.h"
#include "Field.h"
#include "Form_Rows.h"
#include "Data_Access.h"
#include "Data_Access_Widgets.h"
#include "T11_Controls_Labels.h"
#include "T11_Messages.h"
#include "T11_dbControls_Buttons.h"
#include "T11_dbControls_Choice.h"
#include "T11_dbControls_Edits.h"
#include "T60_dbGrid.h"


namespace Tours_List {

// The opener and the Add, Edit and Delete checks all take this name, so the window's rights are
// looked up under one key.
const QString Screen = QStringLiteral("Tours_List");

// Returns the unfinished builder, so a button can be written straight into a layout list. The data
// source passed in decides which rows the action works on: ds1 for Close, ds2 for the tour
// commands.
TMake<Tx11dbSpeedButton> button(Tx11dbSpeedButton*& out, QWidget* parent, DataSource* ds, const char* name,
                                const char16_t* a, const char* e, TShortCut key, TxActionType action)
{
    return TMake(out, QString::fromUtf16(a), QString::fromLatin1(e), parent)
        .Name(QString::fromLatin1(name))
        .Source(ds)
        .Action(action)
        .HotKey(key)
        .With([](Tx11dbSpeedButton* b) {
            b->setToolButtonStyle(Qt::ToolButtonTextOnly);
            b->setMinimumSize(72, 30);
            b->setCursor(Qt::PointingHandCursor);
        });
}

// A read-only list of ds's rows in Columns.
TMake<Tx60DBGrid> list(Tx60DBGrid*& out, QWidget* parent, const char* name, DataSource* ds,
                       std::initializer_list<TGridColumn> Columns)
{
    // Tours are changed in the boxes under the list, so the grid itself takes no typing.
    // dgAlwaysShowSelection keeps the current row marked while the focus is in one of those boxes.
    return TMake(out, parent).Name(QString::fromLatin1(name)).Source(ds).Columns(Columns).ReadOnly().Options(
        dgTitles | dgIndicator | dgColLines | dgRowLines | dgRowSelect | dgAlwaysShowSelection);
}

// A tour's box of ds's field, of one width.
TMake<Tx11dbEdit> edit(Tx11dbEdit*& out, QWidget* parent, DataSource* ds, const char* name, const char* field)
{
    return TMake(out, parent).Name(QString::fromLatin1(name)).Field(ds, QString::fromLatin1(field)).FixedSize(0).FixedWidth(120);
}

// A tour's area list (its field is set when the window opens).
TMake<Tx11dbFixedDropList> drop(Tx11dbFixedDropList*& out, QWidget* parent, DataSource* ds, const char* name)
{
    return TMake(out, parent).Name(QString::fromLatin1(name)).Source(ds).FixedWidth(190);
}

// No member keeps the label, since nothing changes it later; its parent widget owns it.
TMake<Tx11Label> caption(QWidget* parent, const char16_t* a, const char* e)
{
    return TMake<Tx11Label>::New(QString::fromUtf16(a), QString::fromLatin1(e), parent).FixedWidth(110);
}

// The name of an area in one language, "" for none.
QString areaName(const Field* id, const char* column)
{
    // A tour being added has no areas yet, so null, 0 or a negative number gives an empty name
    // without a trip to the server.
    if (id->isNull() || id->asInteger() <= 0)
        return QString();
    return ServerDLookup(QStringLiteral("Areas"), QString::fromLatin1(column),
                         QStringLiteral("Item_id=") + QString::number(id->asInteger()))
        .toString();
}

} // namespace Tours_List

// Builds the window without opening any data. The vehicles' set is made before the tours' set
// because db2 takes ds1 as its master, and the handlers are attached before FormCreate and Loaded
// run.
TToursList::TToursList(QWidget* parent)
    : QWidget(parent)
{
    using Tours_List::button;
    setObjectName(QStringLiteral("ToursList"));
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::MDIChild);
    Fx->Options = FoAutoCenter | FoSavePosition | FoAutoFree;
    Fx->set_Captions(QStringLiteral("أسعار الرحلات"), QStringLiteral("Tours price"));
    // These numbers are what db22BeforePost and db22BeforeDelete pass to GetStr, so a number
    // changed here must be changed there as well.
    const struct {
        int id;
        const char16_t* a;
        const char* e;
    } messages[] = {
        {2, u"لايمكن إلغاء هذه الرحلة لأنها مستخدمه في البيانات الأخرى.", "Record already used. Can't delete."},
        {4, u"بداية الرحلة غير صحيحة.", "Invalid from region."},
        {5, u"نهاية الرحلة غير صحيحة.", "Invalid to region."},
        {6, u"التكلفة غير صحيحة.", "Invalid cost."},
        {7, u"الرحلة مكررة للسيارة.", "Duplicated tour to vehicle."},
    };
    for (const auto& m : messages)
        Fx->BiStrings.Add(m.id, QString::fromUtf16(m.a), QString::fromLatin1(m.e), RaNothing);

    db1 = new ClientDataSet(this);
    db1->setObjectName(QStringLiteral("db1"));
    // The vehicles' query brings only the numbers of maker and model; db11CalcFields fills these
    // two names for the grid, one per language. They are declared here, before OpenData opens the
    // set.
    db1->addCalculatedField(QStringLiteral("VehicleNameA"), DataType::String, 50);
    db1->addCalculatedField(QStringLiteral("VehicleNameE"), DataType::String, 50);
    db1->setReadOnly(true);
    ds1 = new DataSource(db1, this);
    db2 = new ClientDataSet(this);
    db2->setObjectName(QStringLiteral("db2"));
    // A tour row stores only the numbers of its two areas, so the names shown in the grid are
    // worked out by db22CalcFields.
    for (const char* name : {"FromNameA", "ToNameA", "FromNameE", "ToNameE"})
        db2->addCalculatedField(QString::fromLatin1(name), DataType::String, 50);
    ds2 = new DataSource(db2, this);
    // Item_id of the current vehicle feeds the :Item_id parameter of the tours' query, and
    // Vehicle_id is the matching column on the tours' side. With the cursor on vehicle 12, db2
    // holds the tours whose Vehicle_id is 12.
    db2->setMasterSource(ds1, QStringLiteral("Item_id"), QStringLiteral("Vehicle_id"));

    using Tours_List::caption;
    using Tours_List::drop;
    using Tours_List::edit;
    using Tours_List::list;
    TLay::Row({
        list(G1, this, "G1", ds1,
             {{"Plate_id", "Plate_id", "رقم اللوحة", "Plate no.", 90},
              {"VehicleNameA", "VehicleNameE", "اسم السيارة", "Vehicle name", 170}})
            .FixedWidth(300),
        TLay::Column({
            TLay::Row({
                TMake(x80Label4, QStringLiteral("الرحلات"), QStringLiteral("Tours"), this)
                    .Name(QStringLiteral("x80Label4"))
                    .With([](Tx11Label* l) {
                        // The enlarged bold font is set for both languages, so the heading looks
                        // the same whichever one is shown.
                        QFont heading = l->font();
                        heading.setBold(true);
                        heading.setPointSize(heading.pointSize() + 2);
                        l->set_Font_a(heading);
                        l->set_Font_e(heading);
                    })
                    .Grow(1),
                // The vehicles' Close first: the tours' Cancel, made later, takes Esc while a tour is edited.
                button(btnClose, this, ds1, "btnClose", u"خروج", "Close", VK::Escape, atCloseForm),
            }),
            TLay::Row({
                button(xdbSpeedButton1, this, ds2, "xdbSpeedButton1", u"تخزين", "Save", VK::F1 + 1, atSave),
                button(xdbSpeedButton2, this, ds2, "xdbSpeedButton2", u"إهمال", "Cancel", VK::Escape, atCancel),
                button(xdbSpeedButton3, this, ds2, "xdbSpeedButton3", u"إضافة", "Add", VK::F1 + 3, atAdd),
                button(xdbSpeedButton4, this, ds2, "xdbSpeedButton4", u"إلغاء", "Delete", scCtrl | VK::Delete,
                       atDelete),
                TLay::Stretch(),
            }),
            list(xDBGrid1, this, "xDBGrid1", ds2,
                 {{"FromNameA", "FromNameE", "من ", "From", 160}, {"ToNameA", "ToNameE", "إلى", "To", 160}})
                .Grow(1),
            TLay::Grid(2, {caption(this, u"رقم الرحلة", "Tour no."), edit(xItem_id, this, ds2, "xItem_id", "Item_id"),
                           caption(this, u"من ", "From"), drop(xFrom_id, this, ds2, "xFrom_id"),
                           caption(this, u"إلى", "To"), drop(xTo_id, this, ds2, "xTo_id"),
                           caption(this, u"التكلفة", "Cost"), edit(xcost, this, ds2, "xcost", "cost"),
                           caption(this, u"كيلو مترات", "KMs"), edit(xKms, this, ds2, "xKms", "Kms")})
                .Margins(4, 6, 4, 4)
                .Spacing(-1, 6)
                .ColumnStretch({0, 0, 1}),
        }).Grow(1),
    }).Margins(4).Into(this);

    setFixedSize(684, 428);

    db1->onCalcFields = [this](ClientDataSet&) { db11CalcFields(); };
    db2->onCalcFields = [this](ClientDataSet&) { db22CalcFields(); };
    db2->onNewRecord = [this](ClientDataSet&) { db22NewRecord(); };
    db2->beforeInsert = [this](ClientDataSet&) { db22BeforeInsert(); };
    db2->beforeEdit = [this](ClientDataSet&) { db22BeforeEdit(); };
    db2->beforePost = [this](ClientDataSet&) { db22BeforePost(); };
    db2->afterPost = [this](ClientDataSet&) { db2AfterPost(); };
    // A deletion has to be sent to the server just as a saved row has, so both events share one
    // handler.
    db2->afterDelete = [this](ClientDataSet&) { db2AfterPost(); };
    db2->beforeDelete = [this](ClientDataSet&) { db22BeforeDelete(); };
    Fx->BeforeOpen = [this](QObject*, bool& Cancel) { FxOpen(Cancel); };
    FormCreate();
    Fx->Loaded();
}

// Binds the two area lists to their fields and fills both from one query. The English name column
// is passed before the Arabic one; swapping them would show each language in place of the other.
void TToursList::FormCreate()
{
    const QString sql = QStringLiteral("Select Item_id, Name_a, Name_e From Areas  Order By Item_id; ");
    xFrom_id->set_DataField(QStringLiteral("AreaFrom_id"));
    FillFixedDropList(*xFrom_id, sql, QStringLiteral("Item_id"), QStringLiteral("Name_e"), QStringLiteral("Name_a"));
    xTo_id->set_DataField(QStringLiteral("AreaTo_id"));
    FillFixedDropList(*xTo_id, sql, QStringLiteral("Item_id"), QStringLiteral("Name_e"), QStringLiteral("Name_a"));
}

// Starts from refusal and clears Cancel only after the last step, so an exception that reaches
// this method leaves the window unopened.
void TToursList::FxOpen(bool& Cancel)
{
    // The opener asked for the right to open.
    Cancel = true;
    try {
        OpenData();
        // The tour number comes from the server in db22NewRecord, so its box takes no typing.
        SetControlsEditable({xItem_id}, false);
        Cancel = false;
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        ShowError(objectName() + QStringLiteral(": ") + e.message());
    }
}

// Opens the master first, because the tours' query needs the current vehicle's Item_id as its
// parameter. EAbort is passed on so that FxOpen can cancel quietly.
void TToursList::OpenData()
{
    try {
        // Every vehicle, whatever the user's branches.
        OpenQuery(*db1, QStringLiteral("Tours_Listdb1"),
                  QStringLiteral("Select Item_id, Plate_id, Maker_id, Model_id From Vehicles Order By Item_id;"));
        OpenQuery(*db2, QStringLiteral("Tours_Listdb2"),
                  QStringLiteral("Select * From Travels_price  Where Vehicle_id = :Item_id Order By Item_id;"));
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        ShowError(objectName() + QStringLiteral(": ") + e.message());
    }
}

// Gives 0 when the vehicles are not open or there are none, so callers need not test the data set
// before asking.
int TToursList::vehicleId() const
{
    return db1->active() && !db1->isEmpty() ? db1->fieldByName(QStringLiteral("Item_id"))->asInteger() : 0;
}

void TToursList::db11CalcFields()
{
    // The names the board's tile shows: maker and model. A vehicle the board
    // does not show (another branch) has none.
    QString titleA, titleE;
    BoardVehicleTitles(db1->fieldByName(QStringLiteral("Item_id"))->asInteger(), titleA, titleE);
    db1->fieldByName(QStringLiteral("VehicleNameE"))->setAsString(titleE);
    db1->fieldByName(QStringLiteral("VehicleNameA"))->setAsString(titleA);
}

// Costs up to four server lookups for a row, one per area and language. A row with only its start
// area chosen costs two, as areaName skips the missing end area.
void TToursList::db22CalcFields()
{
    using Tours_List::areaName;
    const Field* from = db2->fieldByName(QStringLiteral("AreaFrom_id"));
    const Field* to = db2->fieldByName(QStringLiteral("AreaTo_id"));
    db2->fieldByName(QStringLiteral("FromNameA"))->setAsString(areaName(from, "Name_a"));
    db2->fieldByName(QStringLiteral("FromNameE"))->setAsString(areaName(from, "Name_e"));
    db2->fieldByName(QStringLiteral("ToNameA"))->setAsString(areaName(to, "Name_a"));
    db2->fieldByName(QStringLiteral("ToNameE"))->setAsString(areaName(to, "Name_e"));
}

// Runs before the new row exists, so throwing here leaves the tours as they were.
void TToursList::db22BeforeInsert()
{
    xFrom_id->setFocus(Qt::OtherFocusReason);
    RequireScreenPrivilege(Tours_List::Screen, QStringLiteral("Add"));
    // No vehicle, no tour.
    if (!db1->active() || db1->isEmpty())
        throw EAbort();
}

// Ties the new tour to the current vehicle and gives it that vehicle's next number. The count runs
// within one Vehicle_id, so vehicles 3 and 7 can each have a tour 1; a tour is identified by both
// numbers together. The number shown now is provisional, and db22BeforePost takes it again.
void TToursList::db22NewRecord()
{
    const int vehicle = vehicleId();
    db2->fieldByName(QStringLiteral("Vehicle_id"))->setAsInteger(vehicle);
    db2->fieldByName(QStringLiteral("User_id"))->setAsInteger(CurrentUser.User_id);
    db2->fieldByName(QStringLiteral("Item_id"))
        ->setValue(ServerGetNextID(QStringLiteral("Travels_Price"), QStringLiteral("Item_ID"),
                                   QStringLiteral("Vehicle_id=") + QString::number(vehicle)));
}

// Keeps the same two conditions as an insertion: the user's right, and a vehicle to which the tour
// belongs.
void TToursList::db22BeforeEdit()
{
    RequireScreenPrivilege(Tours_List::Screen, QStringLiteral("Edit"));
    if (!db1->active() || db1->isEmpty())
        throw EAbort();
}

// Checks start area, end area, cost and duplicates in that order and stops at the first failure.
// The distance is not checked.
void TToursList::db22BeforePost()
{
    const QString vehicle = QString::number(vehicleId());
    Field* id = db2->fieldByName(QStringLiteral("Item_id"));
    // Another user may have taken the number since this row was begun, so an insertion asks for
    // the next one again just before posting. An edited tour keeps its number, because contract
    // legs refer to it.
    if (db2->state() == DataSetState::Insert)
        id->setValue(ServerGetNextID(QStringLiteral("Travels_Price"), QStringLiteral("Item_ID"),
                                     QStringLiteral("Vehicle_id=") + vehicle));
    // Moves the focus to the box at fault and then throws through ShowErrorAndAbort. Nothing after
    // a call to refuse runs, so the duplicate test below can count on both areas being filled.
    auto refuse = [this](QWidget* focus, int msg) {
        focus->setFocus(Qt::OtherFocusReason);
        ShowErrorAndAbort(Fx->GetStr(msg));
    };
    Field* from = db2->fieldByName(QStringLiteral("AreaFrom_id"));
    Field* to = db2->fieldByName(QStringLiteral("AreaTo_id"));
    Field* cost = db2->fieldByName(QStringLiteral("cost"));
    if (from->isNull() || from->asInteger() == 0)
        refuse(xFrom_id, 4);
    if (to->isNull() || to->asInteger() == 0)
        refuse(xTo_id, 5);
    // Currency() is zero, so a cost of 0 is refused along with missing and negative ones.
    if (cost->isNull() || cost->asCurrency() <= Currency())
        refuse(xcost, 6);
    // Looks for another tour of this vehicle with the same start and end. The tour's own number is
    // left out, or changing only its cost would find the tour itself and be refused. Direction
    // counts: a tour from area 2 to area 5 does not clash with one from 5 to 2.
    if (ServerDCount(QStringLiteral("Travels_Price"),
                     QStringLiteral("(Item_id <>") + QString::number(id->asInteger()) + QStringLiteral(") And ")
                         + QStringLiteral("(AreaFrom_id =") + QString::number(from->asInteger())
                         + QStringLiteral(") And ") + QStringLiteral("(AreaTo_id =") + QString::number(to->asInteger())
                         + QStringLiteral(") And ") + QStringLiteral("Vehicle_id=") + vehicle)
        >= 1)
        refuse(xFrom_id, 7);
}

// Sends the posted or deleted row on to the server. The provider name must stay the one under
// which OpenData opened db2.
void TToursList::db2AfterPost()
{
    ApplyAndRefresh(*db2, QStringLiteral("Tours_Listdb2"));
}

bool TToursList::IsItemInUse(int Id) const
{
    return ServerDCount(QStringLiteral("Contracts_b"), QStringLiteral("Travel_id =") + QString::number(Id)) > 0;
}

void TToursList::db22BeforeDelete()
{
    RequireScreenPrivilege(Tours_List::Screen, QStringLiteral("Delete"));
    if (IsItemInUse(db2->fieldByName(QStringLiteral("Item_id"))->asInteger()))
        ShowErrorAndAbort(Fx->GetStr(2), G1);
}

// Two names are in play: the rights go by "Tours_List", the window by "ToursList", which is also
// the object name set in the constructor.
QWidget* ShowToursList()
{
    return OpenCodeTableWindow(Tours_List::Screen, QStringLiteral("ToursList"), [] { return new TToursList; });
}

// The command can be run by name only after this call has been made.
void RegisterToursList()
{
    RegisterProcedure(QStringLiteral("ToursList"), [] { ShowToursList(); });
}
