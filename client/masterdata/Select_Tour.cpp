/*
 * Shows one vehicle's rows of Travels_price in a modal grid and hands the number of the chosen row
 * back to the caller. Run puts the vehicle and start area into the form; opening it builds the SQL
 * from them and loads db, whose calculated fields look up the area names for the grid. Buttons,
 * keys and double click end either in btnOkClick or in a cancel, and Run turns the modal result
 * into a tour number, 0 or -1.
 */
#include "Select_Tour.h"

#include "DataSource.h"
#include "Errors.h"
#include "Field.h"
#include "Form_Rows.h"
#include "Data_Access.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T60_dbGrid.h"

#include <QApplication>
#include <QKeyEvent>

TFormSelectTour::TFormSelectTour(QWidget* parent)
    : TModalForm(parent)
{
    setObjectName(QStringLiteral("FormSelectTour"));
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::Normal);
    Fx->Options = FoAutoCenter | FoSavePosition;
    Fx->set_Captions(QStringLiteral("إختيار رحلة"), QStringLiteral("Select Tour"));

    db = new ClientDataSet(this);
    db->setObjectName(QStringLiteral("db"));
    // The rows give their areas as numbers (AreaFrom_id, AreaTo_id); these four fields carry the
    // names the grid shows and are added before db is first opened.
    for (const char* name : {"FromAreaA", "FromAreaE", "ToAreaA", "ToAreaE"})
        db->addCalculatedField(QString::fromLatin1(name), DataType::String, 50);
    db->onCalcFields = [this](ClientDataSet&) { db2CalcFields(); };
    ds = new DataSource(db, this);

    const auto button = [this](Tx11SpeedButton*& out, const QString& name, const QString& a, const QString& e,
                               const QString& hint, int key) {
        // The key's name serves as the hint in both languages. The lambda holds hint by reference,
        // so With has to run it before this call returns.
        return TMake(out, a, e, this)
            .Name(name)
            .With([&hint](Tx11SpeedButton* b) { b->set_Hints(hint, hint); })
            .HotKey(key)
            .With([](Tx11SpeedButton* b) {
                b->setToolButtonStyle(Qt::ToolButtonTextOnly);
                b->setMinimumSize(75, 28);
            });
    };
    TitlePanel = CreateTitlePanel(this, QStringLiteral("إختيار رحلة"), QStringLiteral("Select Tour"));
    // The label and the grid inside Holds take pTour as their parent, so TMake must have stored
    // the panel in pTour before the arguments of Holds are evaluated; keep Holds later in the
    // chain.
    TLay::Column({
        TitlePanel,
        TLay::Row({
            button(btnOk, QStringLiteral("btnOk"), QStringLiteral("موافق"), QStringLiteral("Ok"),
                   QStringLiteral("ENTER"), VK::Return),
            button(btnCancel, QStringLiteral("btnCancel"), QStringLiteral("إهمال"), QStringLiteral("Cancel"),
                   QStringLiteral("Escape"), VK::Escape),
            TLay::Stretch(),
        }).Margins(6, 4, 6, 4),
        TMake(pTour, QStringLiteral("الرحلات"), QStringLiteral("Tours"), this)
            .Name(QStringLiteral("pTour"))
            .NoCaption()
            .Holds(TLay::Column({
                        TMake<Tx11Label>::New(QStringLiteral("الرحلات"), QStringLiteral("Tours"), pTour),
                        TMake(G, pTour).Name(QStringLiteral("G")).Source(ds)
                            .Columns({{"Item_id", "Item_id", "رقم الرحلة", "Tour no.", 70},
                                      {"FromAreaA", "FromAreaE", "من:", "From:", 140},
                                      {"ToAreaA", "ToAreaE", "إلى:", "To:", 140},
                                      {"cost", "cost", "السعر", "Cost", 90}})
                            .ReadOnly()
                            .Options(dgTitles | dgIndicator | dgColLines | dgRowLines | dgRowSelect |
                                     dgAlwaysShowSelection)
                            .MinSize(480, 260)
                            .Grow(1),
                    }).Margins(4))
            .Grow(1),
    }).Margins(1, 1, 1, 6).Into(this);

    connect(btnOk, &QAbstractButton::clicked, this, guardedSlot([this] { btnOkClick(); }));
    connect(btnCancel, &QAbstractButton::clicked, this, [this] { done(mrCancel); });
    // Goes through the button, so a double click takes the same guarded path as a click on OK.
    connect(G, &QAbstractItemView::doubleClicked, this, [this] { btnOk->Click(); });
    // Enter and Esc without modifiers choose and cancel even while the
    // buttons cannot take their keys.
    Fx->set_OnKeyDown([this](QKeyEvent* event) {
        // The keypad modifier is left out of this mask on purpose of the test below: Enter on the
        // keypad carries it and must still choose the row. Returning false leaves the key to its
        // usual handling.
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

// Both filters are ints written as digits. Vehicle 7 with area 3 gives "Where (Vehicle_id= 7) And
// (AreaFrom_id= 3)"; with area 0 the area condition is dropped and only "Where Vehicle_id= 7"
// remains.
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
    // Starts from refusal, so that any exception leaves the window unopened; only a return from
    // OpenQuery clears it. EAbort stays silent here, while other errors are shown with the form's
    // name in front.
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
    // With no row to read, PickTourID becomes 0 and the form still closes with mrOk, which lets
    // the caller tell an empty list (0) from a cancel (-1).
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
    // Finds one area name by number: an AreaFrom_id of 3 asks Areas for the column where "Item_id
    // = 3". Each call is a lookup of its own, so calculating one row costs four.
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
    // Both values must be set before RunModal, because FxBeforeOpen builds the query from them
    // while the form opens.
    form.PickVehicleID = VehicleId;
    form.PickFromAreaID = FromAreaId;
    if (form.RunModal() == mrOk) {
        // The form lives on the stack, so the number is copied out before it is destroyed.
        TourId = form.PickTourID;
        return TourId;
    }
    // Every result other than mrOk ends here, and TourId is overwritten as well, so no earlier
    // number is left in it.
    TourId = -1;
    return -1;
}

} // namespace Select_Tour

void RegisterSelectTour()
{
    // Fills the single program-wide slot that SelectTourFrom reads; a later assignment would
    // replace this picker for all callers.
    SelectTourProcedure() = &Select_Tour::Run;
}
