/*
 * Builds an MDI window over one vehicle's damage rows and ties its data sets to the handlers here.
 * The constructor only prepares form, fields and hooks; the rows are read later, when Fx raises
 * BeforeOpen and FxOpen passes the query of damagesSql on. After that the events of db lead to the
 * right checks and the gross calculation.
 */
#include "Vehicle_Failures_Window.h"

#include "ClientDataSet.h"
#include "DataSource.h"
#include "Form_Rows.h"
#include "Layout_Unit_Vehicle.h"
#include "T11_Controls.h"
#include "T60_dbGrid.h"

TDamagesWindow::TDamagesWindow(TVehicle* AVehicle, const TKind& Kind) : TSynchForm(nullptr), m_screen(Kind.Screen)
{
    setObjectName(Kind.Name);
    // Only m_screen and the object name are set by now, so First must not touch Fx, Q, db or ds.
    if (Kind.First)
        Kind.First(*this);
    Vehicle = AVehicle;
    // Copied now because Vehicle turns null once the tile is destroyed, while FxOpen still needs
    // the titles and the plate.
    m_vehicleId = AVehicle->Item_id;
    m_titleA = AVehicle->StaticInfoRec.Title_a;
    m_titleE = AVehicle->StaticInfoRec.Title_e;
    m_plate = AVehicle->StaticInfoRec.Plate_id;

    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::MDIChild);
    Fx->set_Captions(Kind.TitleA, Kind.TitleE);
    Fx->Options = FoAutoCenter | FoSavePosition | FoAutoFree;
    Fx->BeforeOpen = [this](QObject*, bool& Cancel) { FxOpen(Cancel); };

    Q = new ClientDataSet(this);
    Q->setObjectName(QStringLiteral("Q"));
    db = new ClientDataSet(this);
    db->setObjectName(QStringLiteral("db"));
    ds = new DataSource(db, this);
    Damages_Common::AddDamageFields(*db, *Q, [this, own = Kind.OwnFields] {
        if (own)
            own(*this);
    });
    db->beforeInsert = [this](ClientDataSet&) { db1BeforeInsert(); };
    db->beforeEdit = [this](ClientDataSet&) { db1BeforeEdit(); };
    db->onCalcFields = [this](ClientDataSet&) { db1CalcFields(); };
}

void TDamagesWindow::layOut(const QString& DeleteName, bool CloseFirst, Tx11dbSpeedButton*& Delete, bool ConfirmDelete,
                            std::initializer_list<Damages_Common::TColumn> Columns)
{
    using namespace Damages_Common;
    TLay::Column({
        NewToolBar(this, ds, DeleteName, CloseFirst, {btnSave, btnCancel, btnAdd, Delete, btnClose}),
        NewTitle(VehicleTitle, this),
        NewGrid(G, this, ds, ConfirmDelete).Grow(1),
    }).Margins(6).Spacing(6).Into(this);
    // G is null until NewGrid has run, so the columns can only follow the tree.
    for (const TColumn c : Columns)
        AddColumn(G, c);
}

void TDamagesWindow::FxOpen(bool& Cancel)
{
    Damages_Common::OpenDamages(*Q, *db, m_screen, damagesSql(), VehicleTitle, m_titleA, m_titleE, m_plate,
                                objectName(), Cancel);
    if (!Cancel)
        opened();
}

void TDamagesWindow::checkRight(const QString& Right)
{
    Damages_Common::CheckRight(m_screen, Right);
}

void TDamagesWindow::db1BeforeInsert()
{
    checkRight(QStringLiteral("Add"));
}

void TDamagesWindow::db1BeforeEdit()
{
    checkRight(QStringLiteral("Edit"));
}

void TDamagesWindow::db1CalcFields()
{
    Damages_Common::CalcGross(*db);
}
