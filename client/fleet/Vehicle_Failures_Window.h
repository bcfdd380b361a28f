#pragma once
// What a contract's damages (TVehicleFailures) and a vehicle's maintenance
// history (TMaintainanceHistory) are alike, said once: an MDI window over
// rows of Damages for one vehicle of the board, with its form, the repair
// items (Q) for the description column, the rows' data set and grid under a
// tool bar and the vehicle's title, the rights of its screen asked before a
// row is added or changed, and the rows opened when the window opens.
// Each window says its rows (damagesSql), its columns, and what a save and a
// deletion do.
//
//   class TVehicleFailures : public TDamagesWindow {
//       TVehicleFailures(TVehicle* v) : TDamagesWindow(v, {"VehicleFailures", "Vehicle_Failures", ...}) {...}
//       QString damagesSql() const override;
//   };

#include "Damages_Common.h"
#include "Synch_Form.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <initializer_list>

class ClientDataSet;
class DataSource;
class QVBoxLayout;
class TVehicle;
class Tx11Form;
class Tx11Label;
class Tx60DBGrid;
class Tx11dbSpeedButton;

class TDamagesWindow : public TSynchForm {
    Q_OBJECT
public:
    Tx11Form* Fx;
    ClientDataSet* Q;  // LRepair, for the description column
    ClientDataSet* db;
    DataSource* ds;
    Tx60DBGrid* G = nullptr;
    Tx11dbSpeedButton *btnSave = nullptr, *btnCancel = nullptr, *btnAdd = nullptr, *btnClose = nullptr;
    Tx11Label* VehicleTitle = nullptr;

    QPointer<TVehicle> Vehicle;  // the board's tile (not owned)

    void FxOpen(bool& Cancel);
    void db1BeforeInsert();
    void db1BeforeEdit();
    void db1CalcFields();

protected:
    struct TKind {
        QString Name;    // the window's object name
        QString Screen;  // the screen of its rights and its provider
        QString TitleA;
        QString TitleE;
        // Before anything is made (a record lock taken, say); a throw leaves the constructor.
        std::function<void(TDamagesWindow&)> First;
        // The window's own fields, made before the repair item's lookups.
        std::function<void(TDamagesWindow&)> OwnFields;
    };
    TDamagesWindow(TVehicle* AVehicle, const TKind& Kind);

    // The query of the window's rows.
    virtual QString damagesSql() const = 0;
    // The rows are open (the window was not cancelled).
    virtual void opened() {}
    // The right Right of the window's screen, or the message and EAbort.
    void checkRight(const QString& Right);
    // The tool bar (Delete into Delete, named DeleteName; Close first when
    // CloseFirst) and the grid of Columns under it, filling the window.
    void layOut(const QString& DeleteName, bool CloseFirst, Tx11dbSpeedButton*& Delete, bool ConfirmDelete,
                std::initializer_list<Damages_Common::TColumn> Columns);

    const QString m_screen;
    int m_vehicleId = -1;
    QString m_titleA, m_titleE, m_plate;
};
