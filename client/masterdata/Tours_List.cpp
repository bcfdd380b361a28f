#include "Tours_List.h"

#include "Code_Table_Form.h"
#include "Common_Types_Registries.h"
#include "Common_Types_Widgets.h"
#include "Server_Link.h"
#include "Errors.h"
#include "Field.h"
#include "Data_Access.h"
#include "Data_Access_Widgets.h"
#include "T11_Controls_Labels.h"
#include "T11_Messages.h"
#include "T11_dbControls_Buttons.h"
#include "T11_dbControls_Choice.h"
#include "T11_dbControls_Edits.h"
#include "T60_dbGrid.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace Tours_List {

const QString Screen = QStringLiteral("Tours_List");

Tx11dbSpeedButton* button(QWidget* parent, DataSource* ds, const char* name, const char16_t* a, const char* e,
                          TShortCut key, TxActionType action)
{
    auto* b = new Tx11dbSpeedButton(QString::fromUtf16(a), QString::fromLatin1(e), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->set_DataSource(ds);
    b->set_DataAction(action);
    b->set_HotKey(key);
    b->setMinimumSize(72, 30);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// The name of an area in one language, "" for none.
QString areaName(const Field* id, const char* column)
{
    if (id->isNull() || id->asInteger() <= 0)
        return QString();
    return ServerDLookup(QStringLiteral("Areas"), QString::fromLatin1(column),
                         QStringLiteral("Item_id=") + QString::number(id->asInteger()))
        .toString();
}

} // namespace Tours_List

TToursList::TToursList(QWidget* parent)
    : QWidget(parent)
{
    using Tours_List::button;
    setObjectName(QStringLiteral("ToursList"));
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::MDIChild);
    Fx->Options = FoAutoCenter | FoSavePosition | FoAutoFree;
    Fx->set_Captions(QStringLiteral("أسعار الرحلات"), QStringLiteral("Tours price"));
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
    db1->addCalculatedField(QStringLiteral("VehicleNameA"), DataType::String, 50);
    db1->addCalculatedField(QStringLiteral("VehicleNameE"), DataType::String, 50);
    db1->setReadOnly(true);
    ds1 = new DataSource(db1, this);
    db2 = new ClientDataSet(this);
    db2->setObjectName(QStringLiteral("db2"));
    for (const char* name : {"FromNameA", "ToNameA", "FromNameE", "ToNameE"})
        db2->addCalculatedField(QString::fromLatin1(name), DataType::String, 50);
    ds2 = new DataSource(db2, this);
    db2->setMasterSource(ds1, QStringLiteral("Item_id"), QStringLiteral("Vehicle_id"));

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    G1 = new Tx60DBGrid(this);
    G1->setObjectName(QStringLiteral("G1"));
    G1->set_DataSource(ds1);
    G1->AddColumn(QStringLiteral("Plate_id"), QStringLiteral("Plate_id"), QStringLiteral("رقم اللوحة"),
                  QStringLiteral("Plate no."), 90);
    G1->AddColumn(QStringLiteral("VehicleNameA"), QStringLiteral("VehicleNameE"), QStringLiteral("اسم السيارة"),
                  QStringLiteral("Vehicle name"), 170);
    G1->set_ReadOnly(true);
    G1->set_Options(dgTitles | dgIndicator | dgColLines | dgRowLines | dgRowSelect | dgAlwaysShowSelection);
    G1->setFixedWidth(300);
    outer->addWidget(G1);

    auto* right = new QVBoxLayout;
    outer->addLayout(right, 1);
    // The vehicles' Close first: the tours' Cancel, made later, takes Esc while a tour is edited.
    btnClose = button(this, ds1, "btnClose", u"خروج", "Close", VK::Escape, atCloseForm);
    auto* top = new QHBoxLayout;
    x80Label4 = new Tx11Label(QStringLiteral("الرحلات"), QStringLiteral("Tours"), this);
    x80Label4->setObjectName(QStringLiteral("x80Label4"));
    QFont heading = x80Label4->font();
    heading.setBold(true);
    heading.setPointSize(heading.pointSize() + 2);
    x80Label4->set_Font_a(heading);
    x80Label4->set_Font_e(heading);
    top->addWidget(x80Label4, 1);
    top->addWidget(btnClose);
    right->addLayout(top);

    xdbSpeedButton1 = button(this, ds2, "xdbSpeedButton1", u"تخزين", "Save", VK::F1 + 1, atSave);
    xdbSpeedButton2 = button(this, ds2, "xdbSpeedButton2", u"إهمال", "Cancel", VK::Escape, atCancel);
    xdbSpeedButton3 = button(this, ds2, "xdbSpeedButton3", u"إضافة", "Add", VK::F1 + 3, atAdd);
    xdbSpeedButton4 = button(this, ds2, "xdbSpeedButton4", u"إلغاء", "Delete", scCtrl | VK::Delete, atDelete);
    auto* bar = new QHBoxLayout;
    for (Tx11dbSpeedButton* b : {xdbSpeedButton1, xdbSpeedButton2, xdbSpeedButton3, xdbSpeedButton4})
        bar->addWidget(b);
    bar->addStretch(1);
    right->addLayout(bar);

    xDBGrid1 = new Tx60DBGrid(this);
    xDBGrid1->setObjectName(QStringLiteral("xDBGrid1"));
    xDBGrid1->set_DataSource(ds2);
    xDBGrid1->AddColumn(QStringLiteral("FromNameA"), QStringLiteral("FromNameE"), QStringLiteral("من "),
                        QStringLiteral("From"), 160);
    xDBGrid1->AddColumn(QStringLiteral("ToNameA"), QStringLiteral("ToNameE"), QStringLiteral("إلى"),
                        QStringLiteral("To"), 160);
    xDBGrid1->set_ReadOnly(true);
    xDBGrid1->set_Options(dgTitles | dgIndicator | dgColLines | dgRowLines | dgRowSelect | dgAlwaysShowSelection);
    right->addWidget(xDBGrid1, 1);

    auto edit = [this](const char* name, const char* field) {
        auto* e = new Tx11dbEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->set_DataSource(ds2);
        e->set_DataField(QString::fromLatin1(field));
        e->set_FixedSize(0);
        e->setFixedWidth(120);
        return e;
    };
    auto drop = [this](const char* name) {
        auto* d = new Tx11dbFixedDropList(this);
        d->setObjectName(QString::fromLatin1(name));
        d->set_DataSource(ds2);
        d->setFixedWidth(190);
        return d;
    };
    xItem_id = edit("xItem_id", "Item_id");
    xFrom_id = drop("xFrom_id");
    xTo_id = drop("xTo_id");
    xcost = edit("xcost", "cost");
    xKms = edit("xKms", "Kms");
    auto* fields = new QGridLayout;
    fields->setContentsMargins(4, 6, 4, 4);
    fields->setVerticalSpacing(6);
    const struct {
        const char16_t* a;
        const char* e;
        QWidget* control;
    } rows[] = {
        {u"رقم الرحلة", "Tour no.", xItem_id}, {u"من ", "From", xFrom_id}, {u"إلى", "To", xTo_id},
        {u"التكلفة", "Cost", xcost},           {u"كيلو مترات", "KMs", xKms},
    };
    int row = 0;
    for (const auto& r : rows) {
        auto* l = new Tx11Label(QString::fromUtf16(r.a), QString::fromLatin1(r.e), this);
        l->setFixedWidth(110);
        fields->addWidget(l, row, 0);
        fields->addWidget(r.control, row, 1);
        ++row;
    }
    fields->setColumnStretch(2, 1);
    right->addLayout(fields);

    setFixedSize(684, 428);

    db1->onCalcFields = [this](ClientDataSet&) { db11CalcFields(); };
    db2->onCalcFields = [this](ClientDataSet&) { db22CalcFields(); };
    db2->onNewRecord = [this](ClientDataSet&) { db22NewRecord(); };
    db2->beforeInsert = [this](ClientDataSet&) { db22BeforeInsert(); };
    db2->beforeEdit = [this](ClientDataSet&) { db22BeforeEdit(); };
    db2->beforePost = [this](ClientDataSet&) { db22BeforePost(); };
    db2->afterPost = [this](ClientDataSet&) { db2AfterPost(); };
    db2->afterDelete = [this](ClientDataSet&) { db2AfterPost(); };
    db2->beforeDelete = [this](ClientDataSet&) { db22BeforeDelete(); };
    Fx->BeforeOpen = [this](QObject*, bool& Cancel) { FxOpen(Cancel); };
    FormCreate();
    Fx->Loaded();
}

void TToursList::FormCreate()
{
    const QString sql = QStringLiteral("Select Item_id, Name_a, Name_e From Areas  Order By Item_id; ");
    xFrom_id->set_DataField(QStringLiteral("AreaFrom_id"));
    FillFixedDropList(*xFrom_id, sql, QStringLiteral("Item_id"), QStringLiteral("Name_e"), QStringLiteral("Name_a"));
    xTo_id->set_DataField(QStringLiteral("AreaTo_id"));
    FillFixedDropList(*xTo_id, sql, QStringLiteral("Item_id"), QStringLiteral("Name_e"), QStringLiteral("Name_a"));
}

void TToursList::FxOpen(bool& Cancel)
{
    // The opener asked for the right to open.
    Cancel = true;
    try {
        OpenData();
        SetControlsEditable({xItem_id}, false);
        Cancel = false;
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        ShowError(objectName() + QStringLiteral(": ") + e.message());
    }
}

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

void TToursList::db22BeforeInsert()
{
    xFrom_id->setFocus(Qt::OtherFocusReason);
    RequireScreenPrivilege(Tours_List::Screen, QStringLiteral("Add"));
    // No vehicle, no tour.
    if (!db1->active() || db1->isEmpty())
        throw EAbort();
}

void TToursList::db22NewRecord()
{
    const int vehicle = vehicleId();
    db2->fieldByName(QStringLiteral("Vehicle_id"))->setAsInteger(vehicle);
    db2->fieldByName(QStringLiteral("User_id"))->setAsInteger(CurrentUser.User_id);
    db2->fieldByName(QStringLiteral("Item_id"))
        ->setValue(ServerGetNextID(QStringLiteral("Travels_Price"), QStringLiteral("Item_ID"),
                                   QStringLiteral("Vehicle_id=") + QString::number(vehicle)));
}

void TToursList::db22BeforeEdit()
{
    RequireScreenPrivilege(Tours_List::Screen, QStringLiteral("Edit"));
    if (!db1->active() || db1->isEmpty())
        throw EAbort();
}

void TToursList::db22BeforePost()
{
    const QString vehicle = QString::number(vehicleId());
    Field* id = db2->fieldByName(QStringLiteral("Item_id"));
    if (db2->state() == DataSetState::Insert)
        id->setValue(ServerGetNextID(QStringLiteral("Travels_Price"), QStringLiteral("Item_ID"),
                                     QStringLiteral("Vehicle_id=") + vehicle));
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
    if (cost->isNull() || cost->asCurrency() <= Currency())
        refuse(xcost, 6);
    if (ServerDCount(QStringLiteral("Travels_Price"),
                     QStringLiteral("(Item_id <>") + QString::number(id->asInteger()) + QStringLiteral(") And ")
                         + QStringLiteral("(AreaFrom_id =") + QString::number(from->asInteger())
                         + QStringLiteral(") And ") + QStringLiteral("(AreaTo_id =") + QString::number(to->asInteger())
                         + QStringLiteral(") And ") + QStringLiteral("Vehicle_id=") + vehicle)
        >= 1)
        refuse(xFrom_id, 7);
}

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

QWidget* ShowToursList()
{
    return OpenCodeTableWindow(Tours_List::Screen, QStringLiteral("ToursList"), [] { return new TToursList; });
}

void RegisterToursList()
{
    RegisterProcedure(QStringLiteral("ToursList"), [] { ShowToursList(); });
}
