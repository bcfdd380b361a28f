#include "Select_Tour.h"

#include "DataSource.h"
#include "Errors.h"
#include "Field.h"
#include "Data_Access.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T60_dbGrid.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

TFormSelectTour::TFormSelectTour(QWidget* parent)
    : TModalForm(parent)
{
    setObjectName(QStringLiteral("FormSelectTour"));
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::Normal);
    Fx->Options = FoAutoCenter | FoSavePosition;
    Fx->set_Captions(QStringLiteral("إختيار رحلة"), QStringLiteral("Select Tour"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 6);
    TitlePanel = CreateTitlePanel(this, QStringLiteral("إختيار رحلة"), QStringLiteral("Select Tour"));
    outer->addWidget(TitlePanel);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(6, 4, 6, 4);
    btnOk = new Tx11SpeedButton(QStringLiteral("موافق"), QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->set_Hints(QStringLiteral("ENTER"), QStringLiteral("ENTER"));
    btnOk->set_HotKey(VK::Return);
    btnCancel = new Tx11SpeedButton(QStringLiteral("إهمال"), QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->set_Hints(QStringLiteral("Escape"), QStringLiteral("Escape"));
    btnCancel->set_HotKey(VK::Escape);
    for (Tx11SpeedButton* b : {btnOk, btnCancel}) {
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setMinimumSize(75, 28);
        top->addWidget(b);
    }
    top->addStretch(1);
    outer->addLayout(top);

    db = new ClientDataSet(this);
    db->setObjectName(QStringLiteral("db"));
    for (const char* name : {"FromAreaA", "FromAreaE", "ToAreaA", "ToAreaE"})
        db->addCalculatedField(QString::fromLatin1(name), DataType::String, 50);
    db->onCalcFields = [this](ClientDataSet&) { db2CalcFields(); };
    ds = new DataSource(db, this);

    pTour = new Tx11Panel(QStringLiteral("الرحلات"), QStringLiteral("Tours"), this);
    pTour->setObjectName(QStringLiteral("pTour"));
    pTour->set_ShowCaption(false);
    auto* box = new QVBoxLayout(pTour);
    box->setContentsMargins(4, 4, 4, 4);
    auto* heading = new Tx11Label(QStringLiteral("الرحلات"), QStringLiteral("Tours"), pTour);
    box->addWidget(heading);
    G = new Tx60DBGrid(pTour);
    G->setObjectName(QStringLiteral("G"));
    G->set_DataSource(ds);
    G->AddColumn(QStringLiteral("Item_id"), QStringLiteral("Item_id"), QStringLiteral("رقم الرحلة"),
                 QStringLiteral("Tour no."), 70);
    G->AddColumn(QStringLiteral("FromAreaA"), QStringLiteral("FromAreaE"), QStringLiteral("من:"),
                 QStringLiteral("From:"), 140);
    G->AddColumn(QStringLiteral("ToAreaA"), QStringLiteral("ToAreaE"), QStringLiteral("إلى:"), QStringLiteral("To:"),
                 140);
    G->AddColumn(QStringLiteral("cost"), QStringLiteral("cost"), QStringLiteral("السعر"), QStringLiteral("Cost"), 90);
    G->set_ReadOnly(true);
    G->set_Options(dgTitles | dgIndicator | dgColLines | dgRowLines | dgRowSelect | dgAlwaysShowSelection);
    G->setMinimumSize(480, 260);
    box->addWidget(G, 1);
    outer->addWidget(pTour, 1);

    connect(btnOk, &QAbstractButton::clicked, this, guardedSlot([this] { btnOkClick(); }));
    connect(btnCancel, &QAbstractButton::clicked, this, [this] { done(mrCancel); });
    connect(G, &QAbstractItemView::doubleClicked, this, [this] { btnOk->Click(); });
    // Enter and Esc without modifiers choose and cancel even while the
    // buttons cannot take their keys.
    Fx->set_OnKeyDown([this](QKeyEvent* event) {
        if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))
            return false;
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            guarded([this] { btnOkClick(); });
            return true;
        }
        if (event->key() == Qt::Key_Escape) {
            done(mrCancel);
            return true;
        }
        return false;
    });
    Fx->BeforeOpen = [this](QObject*, bool& Cancel) { FxBeforeOpen(Cancel); };
    Fx->Loaded();
}

QString TFormSelectTour::TourSQL() const
{
    const QString vehicle = QString::number(PickVehicleID);
    if (PickFromAreaID <= 0)
        return QStringLiteral("Select * From Travels_price Where Vehicle_id= ") + vehicle
               + QStringLiteral(" Order By Item_id;");
    return QStringLiteral("Select * From Travels_price Where (Vehicle_id= ") + vehicle + QStringLiteral(") ")
           + QStringLiteral("And (AreaFrom_id= ") + QString::number(PickFromAreaID) + QStringLiteral(") ")
           + QStringLiteral("Order By Item_id;");
}

void TFormSelectTour::FxBeforeOpen(bool& Cancel)
{
    Cancel = true;
    try {
        // A list that cannot be read is shown by OpenQuery and stays empty.
        OpenQuery(*db, QStringLiteral("Select_Tour"), TourSQL());
        Cancel = false;
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        ShowError(objectName() + QStringLiteral(": ") + e.message());
    }
}

void TFormSelectTour::btnOkClick()
{
    if (db->active() && !db->isEmpty()) {
        PickVehicleID = db->fieldByName(QStringLiteral("Vehicle_id"))->asInteger();
        PickTourID = db->fieldByName(QStringLiteral("Item_id"))->asInteger();
    } else {
        PickTourID = 0;
    }
    done(mrOk);
}

void TFormSelectTour::db2CalcFields()
{
    auto name = [this](const char* idField, const char* column) {
        return ServerDLookup(QStringLiteral("Areas"), QString::fromLatin1(column),
                             QStringLiteral("Item_id = ") + QString::number(db->fieldByName(QString::fromLatin1(idField))->asInteger()))
            .toString();
    };
    db->fieldByName(QStringLiteral("FromAreaA"))->setAsString(name("AreaFrom_id", "Name_a"));
    db->fieldByName(QStringLiteral("FromAreaE"))->setAsString(name("AreaFrom_id", "Name_e"));
    db->fieldByName(QStringLiteral("ToAreaA"))->setAsString(name("AreaTo_id", "Name_a"));
    db->fieldByName(QStringLiteral("ToAreaE"))->setAsString(name("AreaTo_id", "Name_e"));
}

namespace Select_Tour {

int Run(int VehicleId, int FromAreaId, int& TourId)
{
    TFormSelectTour form(QApplication::activeWindow());
    form.PickVehicleID = VehicleId;
    form.PickFromAreaID = FromAreaId;
    if (form.RunModal() == mrOk) {
        TourId = form.PickTourID;
        return TourId;
    }
    TourId = -1;
    return -1;
}

} // namespace Select_Tour

void RegisterSelectTour()
{
    SelectTourProcedure() = &Select_Tour::Run;
}
