/*
 * Shows and edits the vehicles, either as a list of those in the user's branches or as the record
 * of one vehicle, depending on the number given to the constructor. All pages work on one data
 * set, db, whose events drive the rest: moving or cancelling refreshes the model lists and the
 * class picture, a save is validated first, and afterwards the change goes to the server and to
 * the fleet board. The lists of models are read once and then filtered in memory by the parent
 * chosen in the row. The constructor must create the controls before it hooks these events, since
 * the handlers use them.
 */
#include "Vehicles_List.h"

#include "Atomic_Batch.h"
#include "Save_Runner.h"
#include "Server_Classes.h"
#include "WireText.h"

#include "Client_Main_Form.h"
#include "Common_Types_Registries.h"
#include "Common_Types_Widgets.h"
#include "Server_Link.h"
#include "Errors.h"
#include "Form_Rows.h"
#include "Data_Access.h"
#include "Data_Access_Widgets.h"
#include "T11_Messages.h"
#include "T11_Routines.h"

#include <QBoxLayout>
#include <QFile>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>

namespace Vehicles_List {

// Typed letters go in as capitals.
void UpperCaseTyping(Tx11dbEdit* edit)
{
    // textEdited fires for the user's typing but not for setText, so the replacement does not call
    // this handler again and text loaded from a row is left as stored. setText moves the cursor to
    // the end, so its place is put back; otherwise a letter typed in the middle would throw the
    // user to the end.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        const QString upper = text.toUpper();
        if (upper != text) {
            const int pos = edit->cursorPosition();
            edit->setText(upper);
            edit->setCursorPosition(pos);
        }
    });
}

// One row of the details page: a label, the control and, beside it, a button.
void AddDetail(QGridLayout* grid, int row, int column, const QString& captionA, const QString& captionE,
               QWidget* control, QWidget* button = nullptr, QWidget* extra = nullptr)
{
    // A control on its own goes straight into the grid; with a button or a second control it
    // shares a holder widget that takes its place. The owner's line uses both: the number box gets
    // one share of the width, the name list two, and the button keeps its own size.
    QWidget* holder = control;
    if (button || extra) {
        holder = new QWidget(grid->parentWidget());
        std::vector<TLay> items{TLay(control).Grow(1)};
        if (extra)
            items.push_back(TLay(extra).Grow(2));
        if (button)
            items.push_back(button);
        TLay::Row(std::move(items)).Margins(0).Spacing(2).Into(holder);
    }
    TMasterListForm::AddRow(grid, row, captionA, captionE, holder, column);
}

// The object name is the field name with an x in front, so the box of "DayRate" is called
// "xDayRate", like the member that points to it.
Tx11dbEdit* Edit(DataSource* ds, const char* field, QWidget* page)
{
    auto* e = new Tx11dbEdit(page);
    e->setObjectName(QStringLiteral("x") + QString::fromLatin1(field));
    e->set_DataSource(ds);
    e->set_DataField(QString::fromLatin1(field));
    return e;
}

// The name is passed apart from the field because the two do not always match: "xBox_Id" shows the
// field "BOX_Id", and "xOwnerList" shows "Owner_id", which has a number box as well.
Tx11dbFixedDropList* List(DataSource* ds, const char* name, const char* field, QWidget* page)
{
    auto* l = new Tx11dbFixedDropList(page);
    l->setObjectName(QString::fromLatin1(name));
    l->set_DataSource(ds);
    l->set_DataField(QString::fromLatin1(field));
    return l;
}

} // namespace Vehicles_List

// A vehicleID above 0 makes the window the record of that one vehicle, and anything else makes it
// the list; the choice takes effect in FxOpen. The order of building is fixed by use: the data
// set, then the controls bound to it, then the event handlers and model lists that need both.
TVehiclesList::TVehiclesList(int vehicleID, QWidget* parent)
    : TMasterListForm(QStringLiteral("VehiclesList"), QStringLiteral("Vehicles_List"), QStringLiteral("بيانات السيارات"),
                      QStringLiteral("Vehicles List"), parent)
    , VehicleID(vehicleID)
{
    // ValidateVehicle and dbBeforeDelete fetch these texts by number, so the numbers here and
    // there must agree.
    auto add = [this](int id, const char16_t* a, const char* e) {
        Fx->BiStrings.Add(id, QString::fromUtf16(a), QString::fromLatin1(e), RaNothing);
    };
    add(2, u"لايمكن إلغاء هذه السيارة لأنها مستخدمه في البيانات الأخرى.", "Vehicle already used. Can't delete.");
    add(3, u"رقم اللوحة موجود  ويخص سيارة أخرى.", "Plate number already exists and belongs to another vehicle.");
    add(5, u"رقم اللوحة غير صحيح.", "Invalid plate no.");
    add(6, u"الفرع غير صحيح.", "Invalid branch name.");
    add(7, u"فئة السيارة غير صحيحة", "Invalid vehicle class.");
    add(8, u"نوع السيارة غير صحيح.", "Invalid vehicle type.");
    add(9, u"موديل السيارة غير صحيح.", "Invalid model of vehicle.");
    add(10, u"نوع جهاز التبريد غير صحيح.", "Invalid refrigerator type.");
    add(11, u"موديل جهاز التبريد غير صحيح.", "Invalid model of refrigerator");
    add(13, u"وزن الحمولة غير صحيح.", "invalid vehicle weight.");
    add(15, u"لون السيارة  غير صحيح.", "Invalid vehicle color.");
    add(17, u"تاريخ الرخصة غير صحيح.", "Invalid license date.");
    add(19, u"تاريخ إنتهاء الرخصة غير صحيح.", "Invalid license expire date.");
    add(20, u"نوع الوقود غير صحيح.", "Invalid fuel type.");
    add(22, u"نوع الصندوق غير صحيح.", "Invalid box type.");
    add(23, u"موديل الصندوق غير صحيح.", "Invalid model of box.");

    db = new ClientDataSet(this);
    db->setObjectName(QStringLiteral("db"));
    ds = new DataSource(db, this);
    // These four fields are created by hand, before any query, because change handlers are
    // attached to them further down in this constructor and need the field objects to exist by
    // then.
    for (const char* name : {"Maker_id", "RefrigratorType_id", "BoxType_Id", "VehicleCategory_id"})
        db->addField(std::make_unique<Field>(QString::fromLatin1(name), DataType::SmallInt));
    db->addField(std::make_unique<TMasterDateField>(QStringLiteral("License_date")));
    db->addField(std::make_unique<TMasterDateField>(QStringLiteral("License_Exp_date")));
    // Neither the names nor the dimensions are stored with the vehicle; dbCalcFields works them
    // out from the numbers in the row.
    db->addCalculatedField(QStringLiteral("VehicleNameA"), DataType::String, 50);
    db->addCalculatedField(QStringLiteral("VehicleNameE"), DataType::String, 50);
    db->addCalculatedField(QStringLiteral("BoxDims"), DataType::String, 50);

    G1 = new Tx60DBGrid(this);
    G1->setObjectName(QStringLiteral("G1"));
    G1->set_DataSource(ds);
    G1->set_ReadOnly(true);
    G1->set_Options(dgTitles | dgIndicator | dgColLines | dgRowLines | dgRowSelect | dgAlwaysShowSelection);
    G1->AddColumn(QStringLiteral("Plate_id"), QStringLiteral("Plate_id"), QStringLiteral("رقم اللوحة"),
                  QStringLiteral("Plate no."), 100);
    G1->AddColumn(QStringLiteral("VehicleNameA"), QStringLiteral("VehicleNameE"), QStringLiteral("اسم السيارة"),
                  QStringLiteral("Vehicle Name"), 170);
    G1->setMinimumWidth(300);

    Pages = new Tx11PageControl(this);
    Pages->setObjectName(QStringLiteral("Pages"));
    tsDetails = new Tx11TabSheet(QStringLiteral("بيانات السيارة"), QStringLiteral("Vehicle details"), Pages);
    tsRemarks = new Tx11TabSheet(QStringLiteral("ملاحظات"), QStringLiteral("Remarks"), Pages);
    tsPrices = new Tx11TabSheet(QStringLiteral("أسعار التأجير"), QStringLiteral("Rent prices"), Pages);
    buildDetailsPage();

    // ---- Remarks
    xRemarks = new TMasterMemo(tsRemarks);
    xRemarks->setObjectName(QStringLiteral("xRemarks"));
    xRemarks->set_DataSource(ds);
    xRemarks->set_DataField(QStringLiteral("Remarks"));
    TLay::Column({xRemarks}).Into(tsRemarks);

    // ---- Rent prices
    auto* prices = new QGridLayout(tsPrices);
    xDayRate = Vehicles_List::Edit(ds, "DayRate", tsPrices);
    xMonthRate = Vehicles_List::Edit(ds, "MonthRate", tsPrices);
    xYearRate = Vehicles_List::Edit(ds, "YearRate", tsPrices);
    AddRow(prices, 0, QStringLiteral("الأجرة اليومية"), QStringLiteral("Rate/Day"), xDayRate);
    AddRow(prices, 1, QStringLiteral("الأجرة الشهرية"), QStringLiteral("Rate/Month"), xMonthRate);
    AddRow(prices, 2, QStringLiteral("الأجرة السنوية"), QStringLiteral("Rate/Year"), xYearRate);
    Img = new QLabel(tsPrices);
    Img->setObjectName(QStringLiteral("Img"));
    Img->setFixedSize(132, 132);
    Img->setAlignment(Qt::AlignCenter);
    prices->addWidget(Img, 0, 2, 3, 1);  // beside the three rates
    prices->setRowStretch(3, 1);
    prices->setColumnStretch(1, 1);

    Toolbar = MakeToolbar(this, ds, false, Qt::Vertical);
    // The window has no Find; Close closes it while browsing.
    auto* close = new Tx11dbSpeedButton(QStringLiteral("خروج"), QStringLiteral("Close"), Toolbar.Panel);
    close->set_Hints(QStringLiteral("Escape"), QStringLiteral("Escape"));
    close->set_DataSource(ds);
    close->set_DataAction(atCloseForm);
    close->set_HotKey(VK::Escape);
    close->setToolButtonStyle(Qt::ToolButtonTextOnly);
    close->setMinimumWidth(72);
    // The shared toolbar was made without this button, so it is recorded in the toolbar's
    // structure and added to its layout by hand.
    Toolbar.btnClose = close;
    TLay(close).AddTo(static_cast<QBoxLayout*>(Toolbar.Panel->layout()));
    TLay::Row({TLay(G1).Grow(2), TLay(Pages).Grow(5), Toolbar.Panel}).Margins(6).Into(this);

    db->onNewRecord = [this](ClientDataSet&) { dbNewRecord(); };
    db->beforeInsert = [this](ClientDataSet&) { dbBeforeInsert(); };
    db->beforeEdit = [this](ClientDataSet&) { NeedRight(QStringLiteral("Edit")); };
    db->beforePost = [this](ClientDataSet&) { dbBeforePost(); };
    db->afterPost = [this](ClientDataSet&) { dbAfterPostOrDelete(false, 0); };
    db->beforeDelete = [this](ClientDataSet&) { dbBeforeDelete(); };
    // Once the row is deleted its number can no longer be read from the data set, so the one that
    // dbBeforeDelete noted is used.
    db->afterDelete = [this](ClientDataSet&) { dbAfterPostOrDelete(true, m_deletingId); };
    db->onCalcFields = [this](ClientDataSet&) { dbCalcFields(); };
    // The model lists and the picture depend on the current row, so each move has to rebuild them.
    // Without this, a list would still offer the models of the previous vehicle's maker.
    db->afterScroll = [this](ClientDataSet&) {
        refreshModelLists();
        ShowClassIcon();
    };
    // Cancelling puts the old maker, types and class back while the cursor stays on the same row,
    // so the same refresh is asked for here.
    db->afterCancel = [this](ClientDataSet&) {
        refreshModelLists();
        ShowClassIcon();
    };
    // Choosing a class brings in its rates as well as its picture.
    db->fieldByName(QStringLiteral("VehicleCategory_id"))->onChange = [this](Field&) { VehicleCategoryChange(); };
    // Another maker, refrigerator type or box type: the model list shows that
    // parent's models, and a model of the former parent is no longer chosen.
    for (ModelList* m : {&m_models, &m_refrigModels, &m_boxes}) {
        // Ties each model list to its combo box and to the field that holds its parent: maker,
        // refrigerator type or box type. The pairs must stay matched, as both the change handler
        // below and fillModelList go by them.
        m->combo = m == &m_models ? xModel_id : m == &m_refrigModels ? xRefrigratorModel_id : xBox_Id;
        m->parentField = m == &m_models ? QStringLiteral("Maker_id")
                         : m == &m_refrigModels ? QStringLiteral("RefrigratorType_id")
                                                : QStringLiteral("BoxType_Id");
        db->fieldByName(m->parentField)->onChange = [this, m](Field& parentField) {
            Field* model = db->fieldByName(m->combo->DataField());
            const int parentId = Master_List_Form::IntOf(&parentField);
            // Looks for the row's model number under the new parent, comparing both numbers
            // because models are counted anew under each parent. If the maker changes from 2 to 5
            // while the model is 3, the 3 stays only when maker 5 also has a model 3; otherwise
            // the model is cleared and must be chosen again.
            bool belongs = false;
            for (int i = 0; i < m->items.size(); ++i)
                belongs = belongs
                          || (m->parents[i] == parentId && m->items[i].value == QString::number(Master_List_Form::IntOf(model)));
            if (!belongs && !model->isNull())
                model->clear();
            fillModelList(*m);
        };
    }

    fillDropLists();
    Fx->BeforeOpen = [this](QObject*, bool& Cancel) { FxOpen(Cancel); };
    resize(1000, 560);
    Fx->Loaded();
}

// The vehicle's details: two captioned boxes a line, a quick-add button beside
// the lists whose items have a window of their own.
void TVehiclesList::buildDetailsPage()
{
    using Vehicles_List::AddDetail;
    // Each line of the grid has four columns: caption and control on the left in 0 and 1, and the
    // same on the right in 2 and 3.
    auto* details = new QGridLayout(tsDetails);
    details->setHorizontalSpacing(8);
    xItem_id = Vehicles_List::Edit(ds, "Item_id", tsDetails);
    xPlate_id = Vehicles_List::Edit(ds, "Plate_id", tsDetails);
    xBranch_id = Vehicles_List::List(ds, "xBranch_id", "Branch_id", tsDetails);
    xVehicleCategory_id = Vehicles_List::List(ds, "xVehicleCategory_id", "VehicleCategory_id", tsDetails);
    xMaker_id = Vehicles_List::List(ds, "xMaker_id", "Maker_id", tsDetails);
    xModel_id = Vehicles_List::List(ds, "xModel_id", "Model_id", tsDetails);
    xYear_id = Vehicles_List::Edit(ds, "Year_id", tsDetails);
    xColor_id = Vehicles_List::List(ds, "xColor_id", "Color_id", tsDetails);
    xCondition_id = Vehicles_List::List(ds, "xCondition_id", "Condition_id", tsDetails);
    xFuel_type = Vehicles_List::List(ds, "xFuel_type", "Fuel_type", tsDetails);
    xEngine = Vehicles_List::Edit(ds, "Engine", tsDetails);
    xMotor_id = Vehicles_List::Edit(ds, "Motor_id", tsDetails);
    xChase_id = Vehicles_List::Edit(ds, "Chase_id", tsDetails);
    xRefrigratorType_id = Vehicles_List::List(ds, "xRefrigratorType_id", "RefrigratorType_id", tsDetails);
    xRefrigratorModel_id = Vehicles_List::List(ds, "xRefrigratorModel_id", "RefrigratorModel_id", tsDetails);
    xBoxtype_Id = Vehicles_List::List(ds, "xBoxtype_Id", "Boxtype_Id", tsDetails);
    xBox_Id = Vehicles_List::List(ds, "xBox_Id", "BOX_Id", tsDetails);
    xBoxDims = Vehicles_List::Edit(ds, "BoxDims", tsDetails);
    xWeight_id = Vehicles_List::List(ds, "xWeight_id", "Weight_id", tsDetails);
    xLicense_id = Vehicles_List::Edit(ds, "License_id", tsDetails);
    xLicense_date = new TMasterDateEdit(tsDetails, ds, QStringLiteral("License_date"));
    xLicense_date->setObjectName(QStringLiteral("xLicense_date"));
    xLicense_Exp_date = new TMasterDateEdit(tsDetails, ds, QStringLiteral("License_Exp_date"));
    xLicense_Exp_date->setObjectName(QStringLiteral("xLicense_Exp_date"));
    // A licence date cannot be cleared through its control. StartDate is a function, so the
    // server's date is fetched when the control asks for it and not when the window is built.
    for (TMasterDateEdit* d : {xLicense_date, xLicense_Exp_date}) {
        d->AllowClear = false;
        d->StartDate = [] { return Master_List_Form::ServerDate(); };
    }
    xLicensesource_id = Vehicles_List::List(ds, "xLicensesource_id", "Licensesource_id", tsDetails);
    // The owner is optional; a number that names no owner is refused.
    xOwner_id = new TMasterCodeEdit(tsDetails, ds, QStringLiteral("Owner_id"), QStringLiteral("Owners"), [](int Code) {
        return BiText(QStringLiteral("لا يوجد مالك بالرقم %1. اكتب رقم مالك، أو اختر اسمه من القائمة.").arg(Code),
                      QStringLiteral("No owner has the number %1. Type an owner's number, or pick the owner's name from the list.")
                          .arg(Code));
    });
    xOwner_id->setObjectName(QStringLiteral("xOwner_id"));
    // Shows the same field as xOwner_id, so typing a number and picking a name are two ways to set
    // one value.
    xOwnerList = Vehicles_List::List(ds, "xOwnerList", "Owner_id", tsDetails);
    xCurrent_km = Vehicles_List::Edit(ds, "Current_km", tsDetails);
    Vehicles_List::UpperCaseTyping(xChase_id);
    Vehicles_List::UpperCaseTyping(xLicense_id);

    // Each button runs the command of the window where that list's items are kept. The names must
    // match the registered ones: "VehicleTypesList" and "VehicleClassesList", for example, are
    // registered with the windows of vehicle types and classes.
    btnBranch = quickAdd(QStringLiteral("BranchesList"));
    btnVehicleClass = quickAdd(QStringLiteral("VehicleClassesList"));
    btnVehicleType = quickAdd(QStringLiteral("VehicleTypesList"));
    btnRefrigType = quickAdd(QStringLiteral("RefrigratorsList"));
    btnBoxType = quickAdd(QStringLiteral("BoxesList"));
    btnFuelType = quickAdd(QStringLiteral("FuelTypesList"));
    btnVehicleColor = quickAdd(QStringLiteral("ColorsList"));
    btnNewWeight = quickAdd(QStringLiteral("WeightsList"));
    btnIssueSource = quickAdd(QStringLiteral("LicensesourcesList"));
    btnNewOwner = quickAdd(QStringLiteral("OwnersList"));

    // Two calls share a line: the left one passes r and the right one r++, so the counter moves on
    // only after the pair is complete. A line added here needs the same pattern, or its controls
    // land on top of another pair.
    int r = 0;
    AddDetail(details, r, 0, QStringLiteral("رقم السيارة"), QStringLiteral("Vehicle no."), xItem_id);
    AddDetail(details, r++, 2, QStringLiteral("رقم اللوحة"), QStringLiteral("Plate no."), xPlate_id);
    AddDetail(details, r, 0, QStringLiteral("الفرع"), QStringLiteral("Branch"), xBranch_id, btnBranch);
    AddDetail(details, r++, 2, QStringLiteral("فئة السيارة"), QStringLiteral("Vehicle class"), xVehicleCategory_id,
              btnVehicleClass);
    AddDetail(details, r, 0, QStringLiteral("نوع السيارة"), QStringLiteral("Vehicle type"), xMaker_id, btnVehicleType);
    AddDetail(details, r++, 2, QStringLiteral("الموديل"), QStringLiteral("Model"), xModel_id);
    AddDetail(details, r, 0, QStringLiteral("سنة الصنع"), QStringLiteral("Model year"), xYear_id);
    AddDetail(details, r++, 2, QStringLiteral("لون السيارة"), QStringLiteral("Vehicle Color"), xColor_id, btnVehicleColor);
    AddDetail(details, r, 0, QStringLiteral("الحالة"), QStringLiteral("Condition"), xCondition_id);
    AddDetail(details, r++, 2, QStringLiteral("نوع الوقود"), QStringLiteral("Fuel type"), xFuel_type, btnFuelType);
    AddDetail(details, r, 0, QStringLiteral("سعة المحرك"), QStringLiteral("Engine capacity"), xEngine);
    AddDetail(details, r++, 2, QStringLiteral("رقم المحرك"), QStringLiteral("Motor no."), xMotor_id);
    AddDetail(details, r, 0, QStringLiteral("رقم الشاسيه"), QStringLiteral("Chase no."), xChase_id);
    AddDetail(details, r++, 2, QStringLiteral("العداد الحالي"), QStringLiteral("Current KM"), xCurrent_km);
    AddDetail(details, r, 0, QStringLiteral("نوع جهاز التبريد"), QStringLiteral("Refrig type"), xRefrigratorType_id,
              btnRefrigType);
    AddDetail(details, r++, 2, QStringLiteral("موديل جهاز التبريد"), QStringLiteral("Refrig. Model"), xRefrigratorModel_id);
    AddDetail(details, r, 0, QStringLiteral("نوع الصندوق"), QStringLiteral("Box type"), xBoxtype_Id, btnBoxType);
    AddDetail(details, r++, 2, QStringLiteral("موديل الصندوق"), QStringLiteral("Box Model"), xBox_Id);
    AddDetail(details, r, 0, QStringLiteral("الأبعاد"), QStringLiteral("Dimensions"), xBoxDims);
    AddDetail(details, r++, 2, QStringLiteral("الحمولة"), QStringLiteral("Weight"), xWeight_id, btnNewWeight);
    AddDetail(details, r, 0, QStringLiteral("رقم الرخصة"), QStringLiteral("License no."), xLicense_id);
    AddDetail(details, r++, 2, QStringLiteral("جهة الإصدار"), QStringLiteral("Issue source"), xLicensesource_id,
              btnIssueSource);
    AddDetail(details, r, 0, QStringLiteral("تاريخ الرخصة"), QStringLiteral("License date"), xLicense_date);
    AddDetail(details, r++, 2, QStringLiteral("تاريخ انتهاء الرخصة"), QStringLiteral("Lic. exp. date"), xLicense_Exp_date);
    AddDetail(details, r++, 0, QStringLiteral("المالك"), QStringLiteral("Owner"), xOwner_id, btnNewOwner, xOwnerList);
    // The owner's line stands alone in row 12 and leaves r at 13, an empty row that takes up the
    // spare height. Columns 1 and 3 hold the controls, so the spare width goes to them and not to
    // the captions.
    details->setRowStretch(r, 1);
    details->setColumnStretch(1, 1);
    details->setColumnStretch(3, 1);
}

// Makes the small "..." button that runs a command of the main menu. The command is copied into
// the handler, because the parameter is gone by the time of the click, and the object name is
// built from it, as in "btnBranchesList".
Tx11SpeedButton* TVehiclesList::quickAdd(const QString& command)
{
    auto* b = new Tx11SpeedButton(QStringLiteral("..."), QStringLiteral("..."), tsDetails);
    b->setObjectName(QStringLiteral("btn") + command);
    b->setFixedWidth(26);
    connect(b, &QAbstractButton::clicked, this, guardedSlot([command] { RunMenuRoutine(command); }));
    return b;
}

Tx11dbFixedDropList* TVehiclesList::dropList(const QString& field)
{
    for (Tx11dbFixedDropList* l : findChildren<Tx11dbFixedDropList*>())
        if (l->DataField().compare(field, Qt::CaseInsensitive) == 0)
            return l;
    return nullptr;
}

// Fills the plain lists straight from the server and reads the models into memory for later
// filtering. It runs once, from the constructor, before the vehicles are opened.
void TVehiclesList::fillDropLists()
{
    QString branches;
    GetAllowedBranchesList(branches);
    const auto fill = [](Tx11dbFixedDropList* l, const QString& sql) {
        FillFixedDropList(*l, sql, QStringLiteral("Item_id"), QStringLiteral("Name_e"), QStringLiteral("Name_a"));
    };
    // Offers only the branches this user is allowed, the same set that limits the vehicles shown
    // in the list.
    fill(xBranch_id, "Select Item_id, Name_a, Name_e From Branches Where Item_ID in (" + branches + ") " + "Order By Item_id;");
    fill(xVehicleCategory_id, QStringLiteral("Select Item_id, Name_a, Name_e From LVehicleCategory  Order By Item_id; "));
    fill(xMaker_id, QStringLiteral("Select Item_id, Name_a, Name_e From LMaker  Order By Item_id; "));
    fill(xRefrigratorType_id, QStringLiteral("Select Item_id, Name_a, Name_e From LRefrigratorType   Order By Item_id; "));
    fill(xBoxtype_Id, QStringLiteral("Select Item_id, Name_a, Name_e From BoxesTypes Order By Item_id; "));
    fill(xFuel_type, QStringLiteral("Select Item_id, Name_a, Name_e From LFuelType Order By Item_id; "));
    // A weight has no names, so its Weight column is returned under both name columns. That lets
    // it go through the same fill routine and look the same in either language.
    fill(xWeight_id, QStringLiteral("Select Item_id, Weight as Name_a, Weight as Name_e From Weights Order By Item_id; "));
    fill(xCondition_id, QStringLiteral("Select Item_id, Name_a, Name_e From LCond Order By Item_id; "));
    fill(xLicensesource_id, QStringLiteral("Select Item_id, Name_a, Name_e From Licensesources Order By Item_id; "));
    fill(xOwnerList, QStringLiteral("Select Item_id, Name_a, Name_e From Owners  Order By Item_id; "));
    fill(xColor_id, QStringLiteral("Select Item_id, Name_a, Name_e From LColor Order By Item_id; "));

    // The models of every parent are read once; each list shows those of the
    // row's parent (a model number repeats under each parent).
    const auto read = [](ModelList& m, const QString& sql, const QString& parentColumn) {
        // Appends to parents and items in step, so entry i of one belongs to entry i of the other;
        // fillModelList and the change handlers rely on that. If the query does not open, both
        // stay empty and the combo offers nothing.
        ClientDataSet rows;
        OpenQuery(rows, FixedDropListProvider, sql);
        if (!rows.active())
            return;
        for (rows.first(); !rows.eof(); rows.next()) {
            m.parents << Master_List_Form::IntOf(rows.fieldByName(parentColumn));
            m.items << TxDropListItem{QString::number(Master_List_Form::IntOf(rows.fieldByName(QStringLiteral("Item_id")))),
                                      rows.fieldByName(QStringLiteral("Name_a"))->asString(),
                                      rows.fieldByName(QStringLiteral("Name_e"))->asString()};
        }
    };
    read(m_models, QStringLiteral("Select Maker_id, Item_id, Name_a, Name_e From VehicleModels Order By Item_id; "),
         QStringLiteral("Maker_id"));
    read(m_refrigModels,
         QStringLiteral("Select RefrigratorType_Id,Item_id, Name_a, Name_e From RefrigratorModels Order By Item_id; "),
         QStringLiteral("RefrigratorType_Id"));
    read(m_boxes, QStringLiteral("Select BoxType_Id,Item_id, Name_a, Name_e From Boxes Order By Item_id; "),
         QStringLiteral("BoxType_Id"));
}

// Shows only the models whose parent is the one in the current row. With parents 1, 1, 2 in memory
// and maker 1 in the row, the first two models are offered. Only memory is read, which makes it
// cheap enough to run on every move of the cursor.
void TVehiclesList::fillModelList(ModelList& m)
{
    // The combo is set late in the constructor, so a call before that has nothing to fill.
    if (!m.combo)
        return;
    // With no open data there is no row to read a parent from; -1 stands for that case.
    const int parentId = db->active() ? Master_List_Form::IntOf(db->fieldByName(m.parentField)) : -1;
    QList<TxDropListItem> items;
    for (int i = 0; i < m.items.size(); ++i)
        if (m.parents[i] == parentId)
            items << m.items[i];
    m.combo->FillFromItems(items);
}

void TVehiclesList::refreshModelLists()
{
    fillModelList(m_models);
    fillModelList(m_refrigModels);
    fillModelList(m_boxes);
}

// Opens the data in one of two ways and shapes the window to match: list mode shows the grid with
// Add and Delete, record mode hides all three. It runs through OpenGuarded, which is handed Cancel
// along with the work to do.
void TVehiclesList::FxOpen(bool& Cancel)
{
    OpenGuarded(Cancel, [this] {
        Pages->setCurrentWidget(tsDetails);
        const bool listMode = VehicleID <= 0;
        if (listMode) {
            QString branches;
            GetAllowedBranchesList(branches);
            OpenQuery(*db, QStringLiteral("Vehicles_List"),
                      "Select * From Vehicles Where Branch_ID in (" + branches + ") " + "Order By Item_Id;");
        } else {
            OpenQuery(*db, QStringLiteral("Vehicles_List"),
                      " Select * From Vehicles  Where Item_id = " + QString::number(VehicleID) + " Order By Item_Id;");
        }
        G1->setVisible(listMode);
        Toolbar.btnAdd->setVisible(listMode);
        Toolbar.btnDel->setVisible(listMode);
        if (!listMode) {
            // One vehicle's window: its hidden Add and Delete must not answer their keys either.
            Toolbar.btnAdd->set_HotKey(scNone);
            Toolbar.btnDel->set_HotKey(scNone);
            // It is the record of one vehicle, not the list: titled by its plate.
            const QString plate = db->active() && !db->isEmpty() ? db->fieldByName(QStringLiteral("Plate_id"))->asString() : QString();
            Fx->set_Captions(QStringLiteral("بيانات السيارة ") + plate, QStringLiteral("Vehicle ") + plate);
        }
        // The number is given by the server and the dimensions are worked out from the box, so
        // neither is open to typing.
        SetControlsEditable({xItem_id, xBoxDims}, false);
        // Sets up the lists and the picture for the row the window opens on, or clears them when
        // there is none.
        refreshModelLists();
        ShowClassIcon();
    });
}

// Fills what the user does not have to type: a provisional number, the user, the branch, and a
// place on the board. The class and its rates are left for the user to choose.
void TVehiclesList::dbNewRecord()
{
    using Master_List_Form::IntOf;
    db->fieldByName(QStringLiteral("Item_id"))->setValue(ServerGetNextID(QStringLiteral("Vehicles"), QStringLiteral("Item_Id"), QString()));
    db->fieldByName(QStringLiteral("User_id"))->setValue(CurrentUser.User_id);
    // The user's default branch is kept as text among the options. " 7 " is trimmed and gives
    // branch 7, while a missing option or one that is no number gives 0, which the next line turns
    // into branch 1.
    const int branch = StrToIntOrZero(ServerDLookup(QStringLiteral("Options"), QStringLiteral("Option_Data"),
                                                    "(User_id = " + QString::number(CurrentUser.User_id)
                                                        + ") And (Option_name = 'DefaultBranchID')")
                                          .toString()
                                          .trimmed());
    db->fieldByName(QStringLiteral("Branch_id"))->setValue(branch < 1 ? 1 : branch);
    db->fieldByName(QStringLiteral("Status_id"))->setValue(0);
    db->fieldByName(QStringLiteral("Contract_id"))->setValue(0);
    int X = 0, Y = 0;
    // The board proposes where the new tile goes, and the place is saved with the vehicle in Gx
    // and Gy.
    BoardNewVehiclePosition(X, Y);
    db->fieldByName(QStringLiteral("Gx"))->setValue(X);
    db->fieldByName(QStringLiteral("Gy"))->setValue(Y);
}

// The details page is brought forward first, since the plate box stands on it and could not show
// the focus from behind another page.
void TVehiclesList::dbBeforeInsert()
{
    Pages->setCurrentWidget(tsDetails);
    xPlate_id->setFocus(Qt::OtherFocusReason);
    NeedRight(QStringLiteral("Add"));
}

// Takes the number again for an insertion, as another user may have used it since the row was
// begun. Then come the checks, each of which throws to stop the post; the owner is checked last,
// by its own control.
void TVehiclesList::dbBeforePost()
{
    if (db->state() == DataSetState::Insert)
        db->fieldByName(QStringLiteral("Item_id"))->setValue(ServerGetNextID(QStringLiteral("Vehicles"), QStringLiteral("Item_Id"), QString()));
    ValidateVehicle();
    xOwner_id->CheckCode();
}

// Checks the row from the plate down to the rates and stops at the first fault, as
// ShowErrorAndAbort throws after leading the user to the control. Only the rates are corrected
// silently; everything else is refused.
void TVehiclesList::ValidateVehicle()
{
    using namespace Master_List_Form;
    const auto F = [this](const char* name) { return db->fieldByName(QString::fromLatin1(name)); };
    const int today = ServerDate();
    if (IsBlank(F("Plate_id")))
        ShowErrorAndAbort(Fx->GetStr(5), xPlate_id);
    // The order is the order in which faults are reported. Each parent stands before its model, so
    // by the time a pair is looked up its parent is known to be filled.
    const struct {
        const char* field;
        int msg;
        QWidget* control;
    } required[] = {
        {"Branch_id", 6, xBranch_id},
        {"VehicleCategory_id", 7, xVehicleCategory_id},
        {"Maker_id", 8, xMaker_id},
        {"Model_id", 9, xModel_id},
        {"RefrigratorType_id", 10, xRefrigratorType_id},
        {"RefrigratorModel_id", 11, xRefrigratorModel_id},
        {"BoxType_Id", 22, xBoxtype_Id},
        {"Box_Id", 23, xBox_Id},
        {"Weight_id", 13, xWeight_id},
        {"Color_id", 15, xColor_id},
    };
    for (const auto& r : required) {
        // 0 counts as not chosen, so a list whose items include a number 0 could not be used here.
        if (IntOf(F(r.field)) == 0)
            ShowErrorAndAbort(Fx->GetStr(r.msg), r.control);
        // A model is named by its parent and its number: the pair must exist.
        const auto pairMissing = [](const QString& table, const QString& parentColumn, int parent, int model) {
            return ServerDCount(table, parentColumn + "=" + QString::number(parent) + " And Item_id=" + QString::number(model)) == 0;
        };
        // For maker 2 and model 3 this counts the rows with Maker_id=2 And Item_id=3 and refuses
        // the vehicle if there are none. qstrcmp minds letter case, so the names compared here
        // must be spelled exactly as in the table above.
        if (qstrcmp(r.field, "Model_id") == 0
            && pairMissing(QStringLiteral("VehicleModels"), QStringLiteral("Maker_id"), IntOf(F("Maker_id")), IntOf(F("Model_id"))))
            ShowErrorAndAbort(Fx->GetStr(9), xModel_id);
        if (qstrcmp(r.field, "RefrigratorModel_id") == 0
            && pairMissing(QStringLiteral("RefrigratorModels"), QStringLiteral("RefrigratorType_Id"),
                           IntOf(F("RefrigratorType_id")), IntOf(F("RefrigratorModel_id"))))
            ShowErrorAndAbort(Fx->GetStr(11), xRefrigratorModel_id);
        if (qstrcmp(r.field, "Box_Id") == 0
            && pairMissing(QStringLiteral("Boxes"), QStringLiteral("BoxType_Id"), IntOf(F("BoxType_Id")), IntOf(F("Box_Id"))))
            ShowErrorAndAbort(Fx->GetStr(23), xBox_Id);
    }
    // Dates are compared as whole numbers, and 0 means that none was entered, which is accepted. A
    // licence issued today passes and one issued tomorrow does not. The expiry date is measured
    // against the issue date, not against today, and may equal it.
    const int licDate = IntOf(F("License_date"));
    const int expDate = IntOf(F("License_Exp_date"));
    if (licDate > 0 && licDate > today)
        ShowErrorAndAbort(Fx->GetStr(17), xLicense_date);
    if (licDate > 0 && expDate > 0 && expDate < licDate)
        ShowErrorAndAbort(Fx->GetStr(19), xLicense_Exp_date);
    if (IntOf(F("Fuel_type")) == 0)
        ShowErrorAndAbort(Fx->GetStr(20), xFuel_type);
    Field* plate = F("Plate_id");
    // The server is asked only for a new vehicle or a changed plate, so saving other changes costs
    // no query. The search covers all vehicles, not just those of the user's branches, so a plate
    // used in a branch the user cannot see is refused too.
    if (db->state() == DataSetState::Insert || plate->value() != plate->oldValue()) {
        // Not the row itself: a plate typed in other letter case is still its own.
        if (ServerDCount(QStringLiteral("Vehicles"), "Plate_id=" + Quoted(plate->asString()) + " And Item_id <> "
                                                         + QString::number(IntOf(F("Item_id"))))
            > 0)
            ShowErrorAndAbort(Fx->GetStr(3), xPlate_id);
    }
    // A missing or negative rate becomes 0, the same rule the vehicle classes window applies to
    // its own rates.
    for (const char* name : {"DayRate", "MonthRate", "YearRate"}) {
        Field* rate = F(name);
        if (rate->isNull() || rate->asCurrency() < Currency())
            rate->setAsCurrency(Currency());
    }
}

// Refuses a vehicle that is still in use and adds the places that use it to the message. The
// number is noted last, so m_deletingId changes only for a deletion that passed both checks.
void TVehiclesList::dbBeforeDelete()
{
    NeedRight(QStringLiteral("Delete"));
    const int id = Master_List_Form::IntOf(db->fieldByName(QStringLiteral("Item_id")));
    if (const QString uses = BoardVehicleUsesText(id); !uses.isEmpty())
        ShowErrorAndAbort(Fx->GetStr(2) + uses);
    m_deletingId = id;
}

// Sends a posted or deleted row to the server and then brings the fleet board into line. A
// deletion takes the longer way, because the board keeps rows of its own about the vehicle.
void TVehiclesList::dbAfterPostOrDelete(bool Deleted, int DeletedId)
{
    if (Deleted && DeletedId > 0) {
        // The vehicle's row and the board's rows of it go together.
        const QString id = QString::number(DeletedId);
        // The batch holds the deletion of the vehicle together with the clearing of its two board
        // tables. Sent separately, a failure between them could leave board rows for a vehicle
        // that no longer exists.
        TAtomicBatch batch;
        batch.ApplyUpdates(*db);
        batch.Add(TMethodAdminClient::ExecCall(WireText::encodeUrlLP(
            "Delete From CurrentVehiclesInfo Where Vehicle_ID = " + id + ";Delete From UserVehicleLocation Where Vehicle_ID = " + id)));
        // The vehicle is shown again whatever stopped the deletion.
        const bool deleted = TSaveRunner(batch)
                                 .OnFailure([this] { db->cancelUpdates(); })
                                 .Run();
        // The vehicle still exists, so the method leaves before its tile is removed from the
        // board.
        if (!deleted)
            return;
        RefreshProviderAfterSave(QStringLiteral("Vehicles_List"));
        // The vehicle is gone: so is its tile.
        BoardRemoveVehicleTile(DeletedId);
    } else {
        ApplyAndRefresh(*db, QStringLiteral("Vehicles_List"));
    }
    // Has the board reload the vehicle that is current now, so a changed plate or model shows on
    // its tile. After the last vehicle is deleted there is no row, and nothing is reloaded.
    if (db->active() && !db->isEmpty())
        BoardReloadVehicle(Master_List_Form::IntOf(db->fieldByName(QStringLiteral("Item_id"))));
}

// Works out the names for the list and the box dimensions for the details page. The names read as
// the maker followed by the model in brackets, and stay empty until both are chosen. A complete
// row costs five server lookups: four for the names and one for the box.
void TVehiclesList::dbCalcFields()
{
    using Master_List_Form::IntOf;
    try {
        const int maker = IntOf(db->fieldByName(QStringLiteral("Maker_id")));
        const int model = IntOf(db->fieldByName(QStringLiteral("Model_id")));
        if (maker > 0 && model > 0) {
            const QString m = QString::number(maker);
            // A model number alone is not enough to find a model, because the numbers repeat under
            // each maker.
            const QString modelCrit = "Maker_id=" + m + " And Item_id=" + QString::number(model);
            const QString makerA = ServerDLookup(QStringLiteral("LMaker"), QStringLiteral("Name_a"), "Item_id=" + m).toString();
            const QString modelA = ServerDLookup(QStringLiteral("VehicleModels"), QStringLiteral("Name_a"), modelCrit).toString();
            const QString makerE = ServerDLookup(QStringLiteral("LMaker"), QStringLiteral("Name_e"), "Item_id=" + m).toString();
            const QString modelE = ServerDLookup(QStringLiteral("VehicleModels"), QStringLiteral("Name_e"), modelCrit).toString();
            db->fieldByName(QStringLiteral("VehicleNameA"))->setValue(makerA + "(" + modelA + ")");
            db->fieldByName(QStringLiteral("VehicleNameE"))->setValue(makerE + "(" + modelE + ")");
        }
        const int box = IntOf(db->fieldByName(QStringLiteral("Box_Id")));
        if (box > 0) {
            // The server joins the three measures into one text: length 6, width 2 and height 3
            // come back as "(6x2x3)". As with models, the box is found by its type and its number
            // together.
            const QString dims = ServerDLookup(QStringLiteral("Boxes"),
                                               QStringLiteral("'(' || Length || 'x' || Width || 'x' || Height || ')'"),
                                               "Item_id= " + QString::number(box) + " And boxType_Id= "
                                                   + QString::number(IntOf(db->fieldByName(QStringLiteral("BoxType_Id")))))
                                     .toString();
            // Text built from a box starts with a bracket, so a bare "0" is no dimension and is
            // not shown.
            if (dims != QLatin1String("0"))
                db->fieldByName(QStringLiteral("BoxDims"))->setValue(dims);
        }
    } catch (...) {
        // A failed lookup leaves the names or the dimensions empty.
    }
}

// Copies the three default rates of the chosen class into the vehicle, replacing whatever stood
// there; the user can still change them before saving. If the class is not found, the rates stay
// as they were.
void TVehiclesList::VehicleCategoryChange()
{
    ShowClassIcon();
    const int id = Master_List_Form::IntOf(db->fieldByName(QStringLiteral("VehicleCategory_id")));
    ClientDataSet rates;
    OpenQuery(rates, QStringLiteral("VehicleCategory_idChange"),
              "Select * From LVehicleCategory Where Item_id=" + QString::number(id));
    if (!rates.active() || rates.isEmpty())
        return;
    for (const char* name : {"DayRate", "MonthRate", "YearRate"})
        db->fieldByName(QString::fromLatin1(name))->setValue(rates.fieldByName(QString::fromLatin1(name))->value());
}

// Shows the picture of the row's class on the price page. Every way it can fail ends in an empty
// or default picture and not in a refusal, since it runs on each move of the cursor.
void TVehiclesList::ShowClassIcon()
{
    // The window may ask for the picture before the data is open, so the field is looked for only
    // in an active set.
    Field* f = db->active() ? db->findField(QStringLiteral("VehicleCategory_id")) : nullptr;
    if (!f || f->isNull()) {
        Img->clear();
        return;
    }
    // Stays 0 if the lookup fails or finds no usable number, and then becomes 1, the picture a new
    // class also starts with.
    int image = 0;
    guarded([&] {
        image = StrToIntOrZero(
            ServerDLookup(QStringLiteral("LVehicleCategory"), QStringLiteral("Image_id"), "Item_Id=" + QString::number(f->asInteger()))
                .toString());
    });
    if (image == 0)
        image = 1;
    // The number is padded to two digits: picture 7 is Room_07.ico and picture 12 is Room_12.ico.
    const QString file = GraphicsPath + QStringLiteral("Large/Room_") + ZeroPad(2, image) + QStringLiteral(".ico");
    QPixmap pm;
    if (QFile::exists(file) && pm.load(file))
        Img->setPixmap(pm.scaled(Img->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
        Img->clear();
}

bool TVehiclesList::IsVehicleInUse(int VehicleID)
{
    // One test for this window and the board's deletion.
    return BoardVehicleInUse(VehicleID);
}

// ---------------------------------------------------------------------------

void VehiclesList()
{
    // A number of -1 is no vehicle, which puts the window in list mode.
    OpenMasterList(QStringLiteral("Vehicles_List"), QStringLiteral("VehiclesList"), [] { return new TVehiclesList(-1); });
}

// Opens the window for one vehicle under the same screen name as the list, so the same rights
// govern both. The number is copied into the function that builds the window; it has to be above
// 0, or the list opens instead.
void EditVehicle(int VehicleID)
{
    OpenMasterList(QStringLiteral("Vehicles_List"), QStringLiteral("VehiclesList"),
                   [VehicleID] { return new TVehiclesList(VehicleID); });
}

// Makes the window known in three ways: its screen to the rights, the list as a command, and the
// single record through a function that takes the vehicle's number, which a command name alone
// could not carry.
void RegisterVehiclesList()
{
    RegisterMasterScreen(QStringLiteral("Vehicles_List"), QStringLiteral("Vehicles list"), QStringLiteral("بيانات السيارات"));
    RegisterProcedure(QStringLiteral("VehiclesList"), [] { VehiclesList(); });
    RegisterVehicleRecord([](int VehicleId) { EditVehicle(VehicleId); });
}
