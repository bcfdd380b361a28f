/*
 * Runs a two-level window for three kinds of fleet tables, with parent rows in db1 and the current
 * parent's models in db2. The kind picks the table and column names, the messages and the model
 * columns, and the rest of the code builds its queries and criteria from them. Both data sets
 * follow the same path: a right is checked before a change, a number is proposed for a new row and
 * taken again at the save, names and amounts are checked, and the row is then applied to the
 * server. A model action first saves a parent that is still being edited.
 */
#include "Fleet_Detail_List.h"

#include "Common_Types_Widgets.h"
#include "Errors.h"
#include "Form_Rows.h"
#include "Data_Access.h"
#include "T11_Messages.h"


namespace Fleet_Detail_List {

// A kind's window (form name, captions, provider unit) and its two tables: the
// parent table, the models' table, the models' key to their parent and the
// column a vehicle names its model by.
struct KindTables {
    const char* formName;
    const char16_t* captionA;
    const char* captionE;
    const char* unit;
    const char* parentTable;
    const char* childTable;
    const char* parentKey;
    const char* modelColumn;
};

// The enum value is the index into the array, so the rows must stand in the order of
// TFleetDetailKind: VehicleTypes is 0, Boxes 1, Refrigerators 2. Boxes therefore gets row 1, with
// parent table BoxesTypes and key BoxType_Id. A new kind needs its row at the matching place.
const KindTables& tablesOf(TFleetDetailKind kind)
{
    static const KindTables tables[] = {
        {"VehicleTypesList", u"أنواع السيارات", "Vehicle Models", "VehicleTypes_List", "LMaker", "VehicleModels",
         "Maker_id", "Model_id"},
        {"BoxesList", u"صناديق السيارات", "Boxes List", "Boxes_List", "BoxesTypes", "Boxes", "BoxType_Id", "Box_id"},
        {"RefrigratorsList", u"أنواع أجهزة التبريد ", "Refrigrators List", "Refrigrators_List", "LRefrigratorType",
         "RefrigratorModels", "RefrigratorType_Id", "RefrigratorModel_id"},
    };
    return tables[int(kind)];
}

} // namespace Fleet_Detail_List

// The kind's row is looked up in the initialiser list because the base class needs the names
// before any member exists, and because Kind and Unit are const. The body then sets up the data
// sets, the layout and the handlers, and loads the form last.
TFleetDetailList::TFleetDetailList(TFleetDetailKind kind, QWidget* parent)
    : TMasterListForm(QString::fromLatin1(Fleet_Detail_List::tablesOf(kind).formName),
                      QString::fromLatin1(Fleet_Detail_List::tablesOf(kind).unit),
                      QString::fromUtf16(Fleet_Detail_List::tablesOf(kind).captionA),
                      QString::fromLatin1(Fleet_Detail_List::tablesOf(kind).captionE), parent)
    , Kind(kind)
    , Unit(QString::fromLatin1(Fleet_Detail_List::tablesOf(kind).unit))
{
    const Fleet_Detail_List::KindTables& tables = Fleet_Detail_List::tablesOf(kind);
    // These names come before the data sets: the master link below already needs ParentKey, and
    // FxOpen builds both queries from them.
    ParentTable = QString::fromLatin1(tables.parentTable);
    ChildTable = QString::fromLatin1(tables.childTable);
    ParentKey = QString::fromLatin1(tables.parentKey);
    ModelColumn = QString::fromLatin1(tables.modelColumn);
    addMessages();

    db1 = new ClientDataSet(this);
    db1->setObjectName(QStringLiteral("db1"));
    ds1 = new DataSource(db1, this);
    db2 = new ClientDataSet(this);
    db2->setObjectName(QStringLiteral("db2"));
    ds2 = new DataSource(db2, this);
    // The models of the parent row only, fetched again whenever the parent moves.
    db2->setMasterSource(ds1, QStringLiteral("Item_id"), ParentKey);

    Upper = MakeToolbar(this, ds1, true, Qt::Horizontal);
    // For vehicle makers Find is enabled only while browsing a list that has rows; the other two
    // kinds keep it enabled.
    Upper.btnFind->set_EnabledWhen(Kind == TFleetDetailKind::VehicleTypes ? txBrowsingNotEmpty : txAllways);
    Upper.btnFind->OnClick = [this](QObject*) { FindClick(); };

    // Still null here. The helpers below capture it by reference, so they see the panel that
    // TMake(edits, this) stores in it while the layout is being built.
    QWidget* edits = nullptr;
    // A caption is made before the box it belongs to, so it takes the box pointer by reference;
    // its value at this moment is not yet the finished box.
    const auto caption = [&edits](const QString& a, const QString& e, Tx11dbEdit*& box) {
        return TMake<Tx11Label>::New(a, e, edits).Buddy(box);
    };
    const auto edit = [this, &edits](Tx11dbEdit*& out, const char* name, const char* field) {
        return TMake(out, edits).Name(QString::fromLatin1(name)).Field(ds1, QString::fromLatin1(field)).Width(0);
    };
    // Fixes a name box's writing direction by its language, Arabic from the right and English from
    // the left, whatever direction the window has.
    const auto direction = [](Qt::LayoutDirection d) { return [d](Tx11dbEdit* e) { e->setLayoutDirection(d); }; };
    TLay::Column({
        Upper.Panel,
        TLay::Row({
            TMake(G1, this)
                .Name(QStringLiteral("G1"))
                .Source(ds1)
                .ReadOnly()
                .Options(dgTitles | dgIndicator | dgColLines | dgRowLines | dgRowSelect | dgAlwaysShowSelection)
                .Columns({{"Item_id", "Item_id", "#", "#", 40}, {"Name_a", "Name_e", "الاسم", "Name", 220}})
                .MinWidth(300)
                .Grow(1),
            TMake(edits, this)
                .MinWidth(320)
                .Holds(TLay::Grid(2, {
                    caption(QStringLiteral("الرقم"), QStringLiteral("No."), xItem_id),
                    edit(xItem_id, "xItem_id", "Item_id"),
                    caption(QStringLiteral("الاسم العربي"), QStringLiteral("Arabic name"), xName_a),
                    edit(xName_a, "xName_a", "Name_a").With(direction(Qt::RightToLeft)),
                    caption(QStringLiteral("الاسم الأجنبي"), QStringLiteral("English name"), xName_e),
                    edit(xName_e, "xName_e", "Name_e").With(direction(Qt::LeftToRight)),
                }).RowStretch({0, 0, 0, 1}).ColumnStretch({0, 1}))
                .Grow(1),
        }).Grow(2),
        // Made after the parent's: its enabled buttons take the shared keys first.
        TLay((Lower = MakeToolbar(this, ds2, false, Qt::Horizontal)).Panel),
        TMake(G2, this).Name(QStringLiteral("G2")).Source(ds2).With([this](Tx60DBGrid* g) { addModelColumns(g); })
            .Grow(3),
    }).Margins(6).Into(this);

    db1->beforeInsert = [this](ClientDataSet&) { db1BeforeInsert(); };
    db1->onNewRecord = [this](ClientDataSet&) { db1NewRecord(); };
    db1->beforeEdit = [this](ClientDataSet&) { NeedRight(QStringLiteral("Edit")); };
    db1->beforePost = [this](ClientDataSet&) { db1BeforePost(); };
    db1->afterPost = [this](ClientDataSet&) { db1AfterPost(); };
    // A delete takes the same step as a post, so both kinds of change reach the server through
    // ApplyAndRefresh. The models' data set does likewise.
    db1->afterDelete = [this](ClientDataSet&) { db1AfterPost(); };
    db1->beforeDelete = [this](ClientDataSet&) { db1BeforeDelete(); };
    // Adding and editing a model share one handler and differ only in the right they ask for.
    db2->beforeInsert = [this](ClientDataSet&) { db2BeforeInsertOrEdit(QStringLiteral("Add")); };
    db2->beforeEdit = [this](ClientDataSet&) { db2BeforeInsertOrEdit(QStringLiteral("Edit")); };
    db2->onNewRecord = [this](ClientDataSet&) { db2NewRecord(); };
    db2->beforePost = [this](ClientDataSet&) { db2BeforePost(); };
    db2->afterPost = [this](ClientDataSet&) { db2AfterPost(); };
    db2->afterDelete = [this](ClientDataSet&) { db2AfterPost(); };
    db2->beforeDelete = [this](ClientDataSet&) { db2BeforeDelete(); };

    Fx->BeforeOpen = [this](QObject*, bool& Cancel) { FxOpen(Cancel); };
    resize(760, 560);
    // Loading comes last, when the open hook, the data set handlers and the controls that FxOpen
    // touches are all in place.
    Fx->Loaded();
}

// Fills the models' grid for the kind. Unlike the parents' grid, which is read-only, this one is
// edited in place, so each column here is also the input box for its field.
void TFleetDetailList::addModelColumns(Tx60DBGrid* G)
{
    G->set_Options(dgEditing | dgTitles | dgIndicator | dgColLines | dgRowLines | dgTabs | dgAlwaysShowSelection
                   | dgCancelOnExit);
    // The number is assigned in db2NewRecord and db2BeforePost and cannot be typed.
    G->AddColumn(QStringLiteral("Item_id"), QStringLiteral("Item_id"), QStringLiteral("#"), QStringLiteral("#"), 40)
        ->set_ReadOnly(true);
    // Boxes have one name column that pairs the Arabic field with the English one, plus three
    // dimensions. The other kinds show both names, each in its own column with the same field
    // given for both languages.
    if (Kind == TFleetDetailKind::Boxes) {
        G->AddColumn(QStringLiteral("Name_a"), QStringLiteral("Name_e"), QStringLiteral("موديل الصندوق"),
                     QStringLiteral("Box model"), 180);
        G->AddColumn(QStringLiteral("Length"), QStringLiteral("Length"), QStringLiteral("الطول"), QStringLiteral("Length"), 70);
        G->AddColumn(QStringLiteral("Width"), QStringLiteral("Width"), QStringLiteral("العرض"), QStringLiteral("Width"), 70);
        G->AddColumn(QStringLiteral("Height"), QStringLiteral("Height"), QStringLiteral("الارتفاع"), QStringLiteral("Height"), 70);
    } else {
        G->AddColumn(QStringLiteral("Name_a"), QStringLiteral("Name_a"), QStringLiteral("اسم الموديل"),
                     QStringLiteral("اسم الموديل"), 180);
        G->AddColumn(QStringLiteral("Name_e"), QStringLiteral("Name_e"), QStringLiteral("Model Name"),
                     QStringLiteral("Model Name"), 180);
    }
    // Vehicle models carry no price or insurance amount. db2NewRecord and db2BeforePost make the
    // same split, so a change to these columns concerns them too.
    if (Kind != TFleetDetailKind::VehicleTypes) {
        G->AddColumn(QStringLiteral("Price"), QStringLiteral("Price"), QStringLiteral("السعر"), QStringLiteral("Price"), 90);
        G->AddColumn(QStringLiteral("Insurance_Amount"), QStringLiteral("Insurance_Amount"), QStringLiteral("قيمة التأمين"),
                     QStringLiteral("Insurance Amount"), 110);
    }
}

// Registers the messages under numbers the handlers look up. A number can mean different things by
// kind: 2 asks for a model name for vehicles and refrigerators but reports wrong dimensions for
// boxes. The small functions after this one pick the right number where the kinds differ.
void TFleetDetailList::addMessages()
{
    auto add = [this](int id, const QString& a, const QString& e) { Fx->BiStrings.Add(id, a, e, RaNothing); };
    const QString used = QStringLiteral("لايمكن إلغاء هذا السجل لأنه مستخدم في البيانات الأخرى.");
    add(3, used, QStringLiteral("Record already used. Can't delete."));
    add(5, QStringLiteral("السجل المحدد غير موجود."), QStringLiteral("The specified record not found."));
    add(6, QStringLiteral("بحث"), QStringLiteral("Find"));
    add(7, QStringLiteral("الاسم"), QStringLiteral("Name"));
    switch (Kind) {
    case TFleetDetailKind::VehicleTypes:
    case TFleetDetailKind::Refrigerators:
        if (Kind == TFleetDetailKind::VehicleTypes)
            add(1, QStringLiteral("من فضلك قم بإدخال  اسم نوع السيارة."), QStringLiteral("Please, enter vehicle type name."));
        else
            add(1, QStringLiteral("من فضلك قم بإدخال  اسم جهاز التبريد."), QStringLiteral("Please, enter refrigrator name."));
        add(2, QStringLiteral("من فضلك قم بإدخال اسم الموديل."), QStringLiteral("Please, enter model name."));
        add(4, QStringLiteral("اسم الموديل مكرر."), QStringLiteral("Model name already exists."));
        add(9, QStringLiteral("الاسم العربي مكرر."), QStringLiteral("Arabic name already exists."));
        add(10, QStringLiteral("الاسم الأجنبي مكرر."), QStringLiteral("English name already exists."));
        // Only refrigerators need 11 and 12 in this branch, as vehicle models have no amounts to
        // check.
        if (Kind == TFleetDetailKind::Refrigerators) {
            add(11, QStringLiteral("سعر موديل التبريد غير صحيح."), QStringLiteral("Invalid refrigerator price."));
            add(12, QStringLiteral("قيمة تأمين موديل التبريد غير صحيحة."), QStringLiteral("Invalid refrigerator model price."));
        }
        break;
    case TFleetDetailKind::Boxes:
        add(1, QStringLiteral("من فضلك قم بإدخال  اسم الشركة المصنعه."), QStringLiteral("Please, enter manufacture company name."));
        add(2, QStringLiteral("ابعاد الصندوق غير صحيحة."), QStringLiteral("Incorrect box dimensions."));
        add(8, QStringLiteral("موديل الصندوق غير صحيح."), QStringLiteral("Incorrect model name."));
        add(9, QStringLiteral("الاسم العربي للنوع الصندوق مكرر."), QStringLiteral("Arabic name already exists."));
        add(10, QStringLiteral("الاسم الأجنبي للنوع الصندوق مكرر."), QStringLiteral("English name already exists."));
        add(11, QStringLiteral("سعر الصندوق غير صحيح."), QStringLiteral("Invalid box price."));
        add(12, QStringLiteral("قيمة تأمين الصندوق غير صحيحة."), QStringLiteral("Invalid box price."));
        add(13, QStringLiteral("الاسم العربي لموديل الصندوق مكرر."), QStringLiteral("Arabic box name already exists."));
        add(14, QStringLiteral("الاسم الأجنبي لموديل الصندوق مكرر."), QStringLiteral("English box name already exists."));
        break;
    }
}

// Boxes tell an Arabic duplicate (13) from an English one (14); the other kinds use message 4 for
// both.
int TFleetDetailList::childDuplicateMsgA() const { return Kind == TFleetDetailKind::Boxes ? 13 : 4; }
int TFleetDetailList::childDuplicateMsgE() const { return Kind == TFleetDetailKind::Boxes ? 14 : 4; }
// Boxes use 8 for a blank name because their 2 is taken by the dimensions.
int TFleetDetailList::childBlankMsg() const { return Kind == TFleetDetailKind::Boxes ? 8 : 2; }

// Reads the parent row the cursor is on at the moment of the call, so a criterion built from it
// holds only while db1 stays on that row.
int TFleetDetailList::parentId() const
{
    return Master_List_Form::IntOf(db1->findField(QStringLiteral("Item_id")));
}

void TFleetDetailList::FxOpen(bool& Cancel)
{
    // A failing open is reported and the window stays, empty.
    bool failed = false;
    OpenGuarded(failed, [this] {
        // The parents open first, since the models' query depends on the current parent row. The
        // name built from Unit and db1 is the one db1AfterPost applies changes under, so the two
        // must stay equal.
        OpenQuery(*db1, Unit + QStringLiteral("db1"),
                  QStringLiteral("Select Item_id, Name_a, Name_e  From %1 Order By Item_id;").arg(ParentTable));
        // The key column goes in twice, as filter and as first sort column. For boxes the text
        // becomes Select * From Boxes  Where  BoxType_Id = :Item_Id Order By BoxType_Id, Item_id;
        OpenQuery(*db2, Unit + QStringLiteral("db2"),
                  QStringLiteral("Select * From %1  Where  %2 = :Item_Id Order By %2, Item_id;").arg(ChildTable, ParentKey));
    });
    // The parent's number comes from the server, so its box is for display.
    SetControlsEditable({xItem_id}, false);
    Cancel = false;
}

// ---- parent rows ------------------------------------------------------------

void TFleetDetailList::db1BeforeInsert()
{
    xName_a->setFocus(Qt::OtherFocusReason);
    NeedRight(QStringLiteral("Add"));
}

void TFleetDetailList::db1NewRecord()
{
    // A first number, so the new row shows one while it is being typed; db1BeforePost takes it
    // again.
    db1->fieldByName(QStringLiteral("Item_id"))->setValue(ServerGetNextID(ParentTable, QStringLiteral("Item_ID"), QString()));
}

void TFleetDetailList::db1BeforePost()
{
    CheckNamesTaken(*db1, ParentTable, QString(), Fx->GetStr(9), nullptr, Fx->GetStr(10), nullptr);
    // Another user may have saved a row since the number was proposed, so it is fetched again just
    // before the save. Only a new row gets this: an edited one must keep its number, because
    // models and vehicles refer to it.
    if (db1->state() == DataSetState::Insert)
        db1->fieldByName(QStringLiteral("Item_id"))->setValue(ServerGetNextID(ParentTable, QStringLiteral("Item_Id"), QString()));
    CheckNamesGiven(*db1, Fx->GetStr(1), xName_a);
}

void TFleetDetailList::db1AfterPost()
{
    ApplyAndRefresh(*db1, Unit + QStringLiteral("db1"));
}

void TFleetDetailList::db1BeforeDelete()
{
    NeedRight(QStringLiteral("Delete"));
    // One criterion serves both counts because the parent's column has the same name in the
    // models' table and in Vehicles. For box type 4 it reads BoxType_Id=4, and one row in either
    // table blocks the delete.
    const QString criteria = ParentKey + QLatin1Char('=') + QString::number(parentId());
    if (ServerDCount(ChildTable, criteria) > 0 || ServerDCount(QStringLiteral("Vehicles"), criteria) > 0)
        ShowErrorAndAbort(Fx->GetStr(3));
}

// ---- child rows -------------------------------------------------------------

void TFleetDetailList::db2BeforeInsertOrEdit(const QString& Right)
{
    // The right comes first, so a user who lacks it does not set off a save of the parent.
    NeedRight(Right);
    // A model belongs to a saved parent: an unsaved parent is saved first (its own
    // checks may refuse, and the model's action with them).
    if (db1->state() == DataSetState::Edit || db1->state() == DataSetState::Insert)
        db1->post();
    // With no parent row there is nothing to attach a model to, so the action ends here without a
    // message of its own.
    if (db1->isEmpty())
        throw EAbort();
}

// Ties the new model to the current parent, proposes its number and sets its amounts to zero.
void TFleetDetailList::db2NewRecord()
{
    const int pid = parentId();
    db2->fieldByName(ParentKey)->setValue(pid);
    // The number is sought among this parent's models only, so parents 4 and 5 can each have a
    // model 1.
    db2->fieldByName(QStringLiteral("Item_id"))
        ->setValue(ServerGetNextID(ChildTable, QStringLiteral("Item_ID"), ParentKey + QLatin1Char('=') + QString::number(pid)));
    QStringList zeros;
    if (Kind == TFleetDetailKind::Boxes)
        zeros = {QStringLiteral("Length"), QStringLiteral("Width"), QStringLiteral("Height"), QStringLiteral("Price"),
                 QStringLiteral("Insurance_Amount")};
    else if (Kind == TFleetDetailKind::Refrigerators)
        zeros = {QStringLiteral("Price"), QStringLiteral("Insurance_Amount")};
    for (const QString& name : zeros)
        db2->fieldByName(name)->setValue(0);
}

// Checks a model before it is saved: duplicate names, the number, blank names, then amounts and
// dimensions for the kinds that have them. Errors name the grid G2, where the models are typed.
void TFleetDetailList::db2BeforePost()
{
    using Master_List_Form::IntOf;
    const QString pid = QString::number(parentId());
    const QString ofParent = ParentKey + QLatin1Char('=') + pid;
    // The added condition limits the search to the same parent. Under maker 4 it is And
    // Maker_id=4, so two makers may each have a model of the same name.
    CheckNamesTaken(*db2, ChildTable, QStringLiteral(" And ") + ofParent, Fx->GetStr(childDuplicateMsgA()), G2,
                    Fx->GetStr(childDuplicateMsgE()), G2);
    // Replaces the number proposed in db2NewRecord with a fresh one, for a new row only, since
    // vehicles refer to an existing model by its number.
    const auto newId = [&] {
        if (db2->state() == DataSetState::Insert)
            db2->fieldByName(QStringLiteral("Item_id"))->setValue(ServerGetNextID(ChildTable, QStringLiteral("Item_ID"), ofParent));
    };
    newId();
    CheckNamesGiven(*db2, Fx->GetStr(childBlankMsg()), G2);
    // Only amounts below zero count as negative, so a price of 0 passes.
    const auto negative = [this](const char* name) {
        return db2->fieldByName(QString::fromLatin1(name))->asCurrency() < Currency();
    };
    if (Kind == TFleetDetailKind::Refrigerators) {
        // A blank amount is stored as 0 and then passes the checks below, so leaving it empty does
        // not block the save.
        DefaultNullFields({db2->fieldByName(QStringLiteral("Price")), db2->fieldByName(QStringLiteral("Insurance_Amount"))}, 0);
        if (negative("Price"))
            ShowErrorAndAbort(Fx->GetStr(11), G2);
        if (negative("Insurance_Amount"))
            ShowErrorAndAbort(Fx->GetStr(12), G2);
    } else if (Kind == TFleetDetailKind::Boxes) {
        // The order of the names matters: the dimension check below reads the first three entries
        // as length, width and height.
        QList<Field*> fields;
        for (const char* name : {"Length", "Width", "Height", "Price", "Insurance_Amount"})
            fields << db2->fieldByName(QString::fromLatin1(name));
        DefaultNullFields(fields, 0);
        newId();
        // All three dimensions must be above zero. A blank one was turned into 0 just before and
        // is refused here, unlike a blank price.
        if (!(IntOf(fields[0]) > 0 && IntOf(fields[1]) > 0 && IntOf(fields[2]) > 0))
            ShowErrorAndAbort(Fx->GetStr(2), G2);
        if (negative("Price"))
            ShowErrorAndAbort(Fx->GetStr(11), G2);
        if (negative("Insurance_Amount"))
            ShowErrorAndAbort(Fx->GetStr(12), G2);
    }
}

void TFleetDetailList::db2AfterPost()
{
    ApplyAndRefresh(*db2, Unit + QStringLiteral("db2"));
}

void TFleetDetailList::db2BeforeDelete()
{
    NeedRight(QStringLiteral("Delete"));
    // Both columns are needed because model numbers repeat from parent to parent. For model 2 of
    // box type 4 the criterion reads (BoxType_Id=4) And (Box_id=2); the second half alone would
    // also match model 2 of other box types.
    const QString criteria = QStringLiteral("(") + ParentKey + QLatin1Char('=') + QString::number(parentId())
                             + QStringLiteral(") And (") + ModelColumn + QLatin1Char('=')
                             + QString::number(Master_List_Form::IntOf(db2->fieldByName(QStringLiteral("Item_id"))))
                             + QLatin1Char(')');
    if (ServerDCount(QStringLiteral("Vehicles"), criteria) > 0)
        ShowErrorAndAbort(Fx->GetStr(3), G1);
}

void TFleetDetailList::FindClick()
{
    // The search covers the parent names in db1, not the models. Messages 6, 7 and 5 supply its
    // wording: Find, Name and the record not found.
    FindByName(*db1, ParentTable, Fx->GetStr(6), Fx->GetStr(7), Fx->GetStr(5), G1, true);
}
