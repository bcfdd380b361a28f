/*
 * Runs a dozen small lookup tables through one editable grid window, with each list described by a
 * row of data instead of a class of its own. A menu command looks its row up by unit name, and the
 * window copies that row and shapes its messages, columns and buttons by the row's kind. Edits
 * then pass through the data set handlers: rights and in-use tests come before a change, checks
 * and numbering before a post, and the sending to the server after it. Message numbers are shared
 * between the builder and the handlers and change meaning with the kind, so both must be altered
 * together.
 */
#include "Code_Table_Lists.h"

#include "Common_Types_Registries.h"
#include "Errors.h"
#include "Field.h"
#include "Form_Rows.h"
#include "Data_Access.h"
#include "T11_Controls_Labels.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T60_dbGrid.h"


namespace Code_Table_Lists {

// Builds the whole table by value for CodeTableDefs to keep. A list that fits an existing kind
// needs just a new row here, as the window, its opener and its menu command are all derived from
// the row.
QList<TCodeTableDef> makeDefs()
{
    using K = TCodeTableKind;
    using D = TCodeDelete;
    // The last two arguments may be left off: List_Jobs does so and becomes a plain list of names
    // whose Delete follows the state of the data. Arabic captions come as UTF-16 because Latin-1,
    // used for the other texts, has no Arabic letters.
    auto def = [](const char* unit, const char* form, const char* capE, const char16_t* capA, const char* table,
                  const char* command, const char* sql, QList<TInUseTest> inUse, D del, K kind = K::Names,
                  bool delAlways = false) {
        TCodeTableDef d;
        d.Unit = QString::fromLatin1(unit);
        d.FormName = QString::fromLatin1(form);
        d.CaptionE = QString::fromLatin1(capE);
        d.CaptionA = QString::fromUtf16(capA);
        d.Table = QString::fromLatin1(table);
        d.Command = QString::fromLatin1(command);
        d.SQL = QString::fromLatin1(sql);
        d.InUse = std::move(inUse);
        d.Delete = del;
        d.Kind = kind;
        d.DeleteAlwaysEnabled = delAlways;
        return d;
    };
    // The criteria may name the id more than once. For colour 7 the first row asks Vehicles for
    // "(Color_ID=7)Or (InColor_ID=7)", so a colour used just inside a vehicle still counts as
    // used.
    auto use = [](const char* table, const char* criteria) {
        return TInUseTest{QString::fromLatin1(table), QString::fromLatin1(criteria)};
    };
    // One match in one of a row's tests is enough to keep a code: licence source 3 stays if a
    // customer, a vehicle or a driver has "Licensesource_id =3". The month names need no tests
    // because their rows can't be deleted.
    return {
        def("List_Colors", "ListColors", "Vehicle Colors", u"ألوان السيارات", "LColor", "ColorsList",
            "Select * From LColor Order By Item_id;", {use("Vehicles", "(Color_ID=%1)Or (InColor_ID=%1)")}, D::Direct),
        def("Fuel_Types", "FuelTypes", "Fuel Types", u"أنواع الوقود", "LFuelType", "FuelTypesList",
            "Select * From LFuelType Order By Item_id;", {use("Vehicles", "Fuel_type =%1")}, D::Direct, K::FuelTypes),
        def("Licensesources_List", "LicensesourcesList", "License sources", u"مناطق استخراج التراخيص",
            "Licensesources", "LicensesourcesList", "Select * From Licensesources Order By Item_ID;",
            {use("Customers", "Licensesource_id =%1"), use("Vehicles", "Licensesource_id =%1"),
             use("Drivers", "Licensesource_id =%1")},
            D::Confirming, K::Names, true),
        def("Weights_List", "WeightsList", "Weights", u"الحمولات", "Weights", "WeightsList",
            "Select * From Weights Order By Item_ID;", {use("Vehicles", "Weight_Id =%1")}, D::Direct, K::Weights),
        def("ID_Types", "IDTypes", "ID Types", u"أنواع بطاقات الهوية", "LIdType", "IDTypesList",
            "Select * From LIdType Order By Item_ID;",
            {use("Customers", "ID_type =%1"), use("Owners", "ID_type =%1"), use("Drivers", "ID_type =%1")},
            D::Confirming, K::Names, true),
        def("List_Jobs", "ListJobs", "Jobs list", u"الوظائف", "LJob", "JobsList",
            "Select * From LJob Order By Item_id;", {use("Customers", "Job_id=%1")}, D::Direct),
        def("List_Nationals", "ListNationals", "Nationalities", u"قوائم الجنسيات", "LNational", "NationalsList",
            "Select * From LNational Order By Item_id;",
            {use("Customers", "National_id=%1"), use("Drivers", "National_id=%1")}, D::Confirming, K::Names, true),
        def("List_Monthes", "ListMonthes", "Months names", u"أسماء الشهور", "LMonth", "MonthesList",
            "Select * From LMonth Order By Month_id;", {}, D::None, K::MonthNames),
        // A failure type that damages and maintenance entries name stays.
        def("Repair_Items", "RepairItems", "Failures Types", u"أنواع الأعطال", "LRepair", "FailuresList",
            "Select * From LRepair Order By Item_id;", {use("Damages", "Repair_id =%1")}, D::Direct),
        // An area a tour price or a tour leg names, as its start or its end, stays.
        def("Areas_List", "AreasList", "Areas", u"المناطق", "Areas", "RegionsList",
            "Select * From Areas Order By Item_ID;",
            {use("Travels_price", "AreaFrom_id =%1"), use("Travels_price", "AreaTo_id =%1"),
             use("Contracts_b", "(From_Place =%1) Or (To_Place =%1)")},
            D::Direct),
        def("List_Conditions", "ListConditions", "Vehicle Conditions", u"حالة السيارات", "LCond", "ConditionsList",
            "Select * From LCond Order By Item_id;", {use("Vehicles", "Condition_id=%1")}, D::Direct),
        // A card type a group voucher names stays as well as one a voucher names.
        def("Credit_Cards", "CreditCards", "Credit Cards", u"بطاقات الإئتمان", "LCCard", "CreditCardsList",
            "Select * From LCCard Order By Item_id;", {use("Vouchers", "Card_type=%1"), use("GrVouchers", "Card_type=%1")},
            D::Confirming, K::CreditCards),
    };
}

} // namespace Code_Table_Lists

const QList<TCodeTableDef>& CodeTableDefs()
{
    // Built at the first call and kept until the program ends, so the addresses FindCodeTableDef
    // returns stay valid.
    static const QList<TCodeTableDef> defs = Code_Table_Lists::makeDefs();
    return defs;
}

// Case is ignored, so "list_colors" finds List_Colors. The first match wins, which means two rows
// must not have unit names that differ by case alone. The caller doesn't own the result.
const TCodeTableDef* FindCodeTableDef(const QString& Unit)
{
    for (const TCodeTableDef& d : CodeTableDefs())
        if (d.Unit.compare(Unit, Qt::CaseInsensitive) == 0)
            return &d;
    return nullptr;
}

// The steps depend on each other: the key field is settled before the grid names its first column,
// the grid and the tool bar exist before the layout takes them, and the handlers are bound before
// Loaded. Inside this body Def is the parameter; the other methods read the member copy, which is
// already set when they are called from here.
TCodeTableList::TCodeTableList(const TCodeTableDef& Def, QWidget* parent)
    : TCodeTableForm(Def.FormName, Def.Unit, Def.Table, parent)
    , Def(Def)
{
    // The month table has its own key column. The grid, the numbering and the refresh all go by
    // KeyField, so it must be right before buildGrid runs.
    if (Def.Kind == TCodeTableKind::MonthNames)
        KeyField = QStringLiteral("Month_id");
    InUseTests = Def.InUse;
    Fx->set_Captions(Def.CaptionA, Def.CaptionE);
    buildMessages();

    buildGrid();
    buildToolbar();
    TLay::Row({TLay(G).Grow(1), Toolbar}).Margins(0).Spacing(0).Into(this);
    resize(sizeHint());

    db->beforeInsert = [this](ClientDataSet&) { db1BeforeInsert(); };
    db->beforeEdit = [this](ClientDataSet&) { db1BeforeEdit(); };
    db->beforePost = [this](ClientDataSet&) { db1BeforePost(); };
    db->afterPost = [this](ClientDataSet&) { dbAfterPost(); };
    // Month rows neither come nor go, and that window has no Delete button to update, so these
    // three handlers would have nothing to do.
    if (Def.Kind != TCodeTableKind::MonthNames) {
        db->onNewRecord = [this](ClientDataSet&) { db1NewRecord(); };
        db->afterDelete = [this](ClientDataSet&) { dbAfterPost(); };
        db->afterScroll = [this](ClientDataSet&) { db1AfterScroll(); };
    }
    // Bound for the month names too: leaving out the button doesn't stop a delete that reaches the
    // data set another way, and the handler does.
    db->beforeDelete = [this](ClientDataSet&) { db1BeforeDelete(); };

    Fx->BeforeOpen = [this](QObject*, bool& Cancel) { FxOpen(Cancel); };
    Fx->Loaded();
}

// The fuel types need room for the cost column: 50 + 170 + 170 + 90 of columns and 92 of tool bar
// make 572, within 600. The lists of two names need 482, within 520. Change these widths together
// with those in buildGrid.
QSize TCodeTableList::sizeHint() const
{
    return QSize(Def.Kind == TCodeTableKind::FuelTypes ? 600 : 520, 400);
}

// The same number can mean different things: 9 is the cost refusal for fuel types but the Arabic
// duplicate for plain names, and 11 is the English duplicate for fuel types but the delete
// question for the others that have it. A fuel list changed to the confirming Delete would
// therefore need another number for its question.
void TCodeTableList::buildMessages()
{
    auto add = [this](int id, const char16_t* a, const char* e) {
        Fx->BiStrings.Add(id, QString::fromUtf16(a), QString::fromLatin1(e), RaNothing);
    };
    const char16_t* blank = u"من فضلك أدخل الإسم العربي والأجنبي.";
    const char* blankE = "Please enter Arabic and English names.";
    const char16_t* inUse = u"لايمكن إلغاء هذا السجل لأنه مستخدم في البيانات الأخرى.";
    const char* inUseE = "Can't delete this record because it is already deployed.";
    // The month names and the weights leave early because they never search by name, so the texts
    // 5 to 7 have no use there.
    switch (Def.Kind) {
    case TCodeTableKind::MonthNames:
        add(1, blank, blankE);
        return;
    case TCodeTableKind::Weights:
        add(1, u"توجد حمولة بنفس الرقم.", "Duplicated Weight.");
        add(2, inUse, inUseE);
        return;
    default:
        break;
    }
    add(1, blank, blankE);
    add(2, inUse, inUseE);
    add(5, u"السجل المحدد غير موجود.", "The specified record not found.");
    add(6, u"بحث", "Find");
    add(7, u"الاسم", "Name");
    // Leaves before the delete question is added, since number 11 is already taken here.
    if (Def.Kind == TCodeTableKind::FuelTypes) {
        add(9, u"تكلفة الليتر غير صحيحة", "Invalid cost per liter.");
        add(10, u"الاسم العربي مكرر.", "Arabic name already exists.");
        add(11, u"الاسم الأجنبي مكرر.", "English name already exists.");
        return;
    }
    // Credit cards get no duplicate texts because db1BeforePost doesn't test their names.
    if (Def.Kind == TCodeTableKind::Names) {
        add(9, u"الاسم العربي مكرر.", "Arabic name already exists.");
        add(10, u"الاسم الأجنبي مكرر.", "English name already exists.");
    }
    add(11, u"سيتم إلغاء السجل الحالى.", "Attempt to delete the current record.");
}

void TCodeTableList::buildGrid()
{
    G = new Tx60DBGrid(this);
    G->setObjectName(QStringLiteral("G"));
    G->set_DataSource(ds);
    G->set_Options(dgEditing | dgTitles | dgColLines | dgRowLines | dgTabs | dgAlwaysShowSelection | dgCancelOnExit);
    const QString hash = QStringLiteral("#");
    // The number can't be typed: a new row gets it from the server, and other tables refer to it
    // afterwards.
    G->AddColumn(KeyField, KeyField, hash, hash, 50)->set_ReadOnly(true);
    // This table has no name fields, so the name columns below must not be added for it.
    if (Def.Kind == TCodeTableKind::Weights) {
        G->AddColumn(QStringLiteral("Weight"), QStringLiteral("Weight"), QStringLiteral("الحمولة(بالطن)"),
                     QStringLiteral("Weight(Ton)"), 150);
        return;
    }
    const QString nameA = QStringLiteral("الاسم");
    G->AddColumn(QStringLiteral("Name_a"), QStringLiteral("Name_a"), nameA, nameA, 170);
    G->AddColumn(QStringLiteral("Name_e"), QStringLiteral("Name_e"), QStringLiteral("Name"), QStringLiteral("Name"), 170);
    if (Def.Kind == TCodeTableKind::FuelTypes)
        G->AddColumn(QStringLiteral("cost"), QStringLiteral("cost"), QStringLiteral("تكلفة اللتر"),
                     QStringLiteral("Cost/Liter"), 90);
}

void TCodeTableList::buildToolbar()
{
    Toolbar = new Tx11Panel(this);
    Toolbar->setObjectName(QStringLiteral("Toolbar"));
    Toolbar->set_ShowCaption(false);
    Toolbar->setFixedWidth(92);
    const bool months = Def.Kind == TCodeTableKind::MonthNames;
    const bool cards = Def.Kind == TCodeTableKind::CreditCards;

    // The order matters: of the enabled buttons sharing a key, the one made
    // last takes it (Close after Cancel on Esc).
    btnSave = AddToolButton(Toolbar, QStringLiteral("btnSave"), QStringLiteral("تخزين"), QStringLiteral("Save"),
                            QStringLiteral("F2"), VK::F1 + 1, atSave);
    btnCancel = AddToolButton(Toolbar, QStringLiteral("btnCancel"), QStringLiteral("إهمال"), QStringLiteral("Cancel"),
                              QStringLiteral("ESCAPE"), VK::Escape, atCancel);
    // Collects the buttons from top to bottom as they will stand; the layout takes the whole list
    // at the end.
    std::vector<TLay> column{btnSave, btnCancel};
    if (!months) {
        btnAdd = AddToolButton(Toolbar, QStringLiteral("btnAdd"), QStringLiteral("إضافة"), QStringLiteral("Add"),
                               QStringLiteral("F4"), VK::F1 + 3, atAdd);
        // A confirming Delete has to be a plain click so that ButtonClick can ask first, while a
        // direct one acts on the data set itself. Both end in db1BeforeDelete, so the right and
        // the in-use test hold either way.
        const bool confirming = Def.Delete == TCodeDelete::Confirming;
        btnDel = AddToolButton(Toolbar, QStringLiteral("btnDel"), QStringLiteral("إلغاء"), QStringLiteral("Delete"),
                               QStringLiteral("Ctrl+Delete"), scCtrl | VK::Delete,
                               confirming ? atUserOnClick : atDelete);
        if (confirming) {
            btnDel->set_EnabledWhen(Def.DeleteAlwaysEnabled ? txAllways : txBrowsingNotEmpty);
            btnDel->OnClick = [this](QObject* Sender) { ButtonClick(Sender); };
        }
        btnFind = AddToolButton(Toolbar, QStringLiteral("btnFind"), QStringLiteral("بحث"), QStringLiteral("Find"),
                                QStringLiteral("F3"), VK::F1 + 2, atUserOnClick);
        btnFind->set_EnabledWhen(cards ? txAllways : txBrowsingNotEmpty);
        btnFind->OnClick = [this](QObject* Sender) { Button_Click(Sender); };
        btnRefresh = AddToolButton(Toolbar, QStringLiteral("btnRefresh"), QStringLiteral("تحديث"),
                                   QStringLiteral("Refresh"), QString(), 0, atUserOnClick);
        btnRefresh->set_EnabledWhen(txAllways);
        btnRefresh->OnClick = [this](QObject* Sender) { Button_Click(Sender); };
        // The button is made for every list that can add rows but shown for credit cards alone,
        // the one kind Button_Click refreshes.
        btnRefresh->setVisible(cards);
        column.insert(column.end(), {btnAdd, btnDel, btnFind, btnRefresh});
    }
    column.push_back(TLay::Stretch());
    // The month names and the credit cards close in every state (an edit under
    // way is dropped); the others close only while browsing.
    const bool closeAlways = months || cards;
    btnClose = AddToolButton(Toolbar, QStringLiteral("btnClose"), QStringLiteral("خروج"), QStringLiteral("Close"),
                             QStringLiteral("Escape"), VK::Escape, closeAlways ? atUserOnClick : atCloseForm);
    if (closeAlways) {
        btnClose->set_EnabledWhen(txAllways);
        btnClose->OnClick = [this](QObject*) { Fx->Close(); };
    }
    column.push_back(btnClose);
    TLay::Column(std::move(column)).Margins(4).Spacing(3).Into(Toolbar);
    // Must come after the last button is made, because it sizes whatever buttons the panel holds
    // at this moment.
    for (Tx11dbSpeedButton* b : Toolbar->findChildren<Tx11dbSpeedButton*>()) {
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setMinimumHeight(30);
    }
}

void TCodeTableList::FxOpen(bool& Cancel)
{
    // The credit cards' opener asked for the right already.
    OpenTable(Cancel, Def.Kind != TCodeTableKind::CreditCards, Def.SQL);
}

void TCodeTableList::Button_Click(QObject* Sender)
{
    if (Sender == btnFind) {
        // Weights have no names to search, so the click ends here without a question.
        if (Def.Kind != TCodeTableKind::Weights)
            FindByName(6, 7, 5, G);
        return;
    }
    if (Sender == btnRefresh && Def.Kind == TCodeTableKind::CreditCards) {
        // The key is read before the refresh replaces the rows, so that the cursor can go back to
        // the same card.
        const int id = CurrentId();
        RefreshAndLocate(*db, KeyField, id);
    }
}

void TCodeTableList::ButtonClick(QObject* Sender)
{
    // A Delete button that is enabled in every state can be clicked on a closed or empty list, and
    // then there is no row to ask about.
    if (Sender != btnDel || !db->active() || db->isEmpty())
        return;
    ConfirmAndDelete(11);
}

// This number is provisional: another user may save a row with it while this one is being filled
// in, which is why db1BeforePost takes the next id again.
void TCodeTableList::db1NewRecord()
{
    db->fieldByName(KeyField)->setValue(ServerGetNextID(TableName, KeyField, QString()));
}

// EAbort drops the insert without a message, unlike the refusal of a missing right, which tells
// the user why.
void TCodeTableList::db1BeforeInsert()
{
    // The month names are edited only: no row comes or goes.
    if (Def.Kind == TCodeTableKind::MonthNames)
        throw EAbort();
    RequirePrivilege(QStringLiteral("Add"));
}

void TCodeTableList::db1BeforeEdit()
{
    RequirePrivilege(QStringLiteral("Edit"));
}

// Each kind has its own checks, and a refusal in any of them leaves the row unsaved. Weights,
// month names and credit cards finish inside the switch; fuel types and plain names break out to
// share the numbering and the name check below it.
void TCodeTableList::db1BeforePost()
{
    switch (Def.Kind) {
    case TCodeTableKind::Weights: {
        TakeNextIdWhenInserting();
        Field* weight = db->fieldByName(QStringLiteral("Weight"));
        // In SQL "= Null" matches nothing, so a blank weight needs its own test. For row 4 it
        // reads "Item_Id <> 4 And Weight Is Null", which lets one blank weight exist but refuses a
        // second. The row's own id is left out so that saving it again doesn't clash with itself.
        const QString same = weight->isNull() ? QStringLiteral("Weight Is Null")
                                              : QStringLiteral("Weight = ") + weight->asString();
        if (ServerDCount(TableName, QStringLiteral("Item_Id <> ") + QString::number(CurrentId()) + QStringLiteral(" And ")
                                        + same)
            > 0)
            ShowErrorAndAbort(Fx->GetStr(1));
        if (!weight->isNull() && weight->asCurrency() < Currency())
            weight->setAsCurrency(Currency());
        return;
    }
    case TCodeTableKind::MonthNames:
        RequireAName(1, G);
        return;
    case TCodeTableKind::CreditCards:
        TakeNextIdWhenInserting();
        RequireAName(1, G);
        return;
    case TCodeTableKind::FuelTypes:
        // Fuel types pass 10 and 11 where plain names pass 9 and 10, because their 9 is the cost
        // text.
        RefuseDuplicateNames(10, 11);
        break;
    case TCodeTableKind::Names:
        RefuseDuplicateNames(9, 10);
        break;
    }
    TakeNextIdWhenInserting();
    RequireAName(1, G);
    if (Def.Kind == TCodeTableKind::FuelTypes) {
        Field* cost = db->fieldByName(QStringLiteral("cost"));
        // A cost must be given, but zero is accepted: 0 passes, while a blank or -1 is refused.
        if (cost->isNull() || cost->asCurrency() < Currency())
            ShowErrorAndAbort(Fx->GetStr(9), G);
    }
}

// Serves afterDelete as well as afterPost, so no change waits on the client for a later save.
void TCodeTableList::dbAfterPost()
{
    SendChanges();
}

// Throwing here keeps the row, whichever way the delete was started. The right is asked first, so
// a user without it causes no in-use lookups.
void TCodeTableList::db1BeforeDelete()
{
    if (Def.Kind == TCodeTableKind::MonthNames)
        throw EAbort();
    RequirePrivilege(QStringLiteral("Delete"));
    if (IsItemInUse(CurrentId()))
        ShowErrorAndAbort(Fx->GetStr(2));
}

// Runs at every move of the cursor and may ask the server once per in-use test, up to three times
// a row for ID_Types. Keep that in mind when adding tests to a list.
void TCodeTableList::db1AfterScroll()
{
    UpdateDeleteButton();
}

QWidget* ShowCodeTableList(const QString& Unit)
{
    const TCodeTableDef* def = FindCodeTableDef(Unit);
    if (!def)
        return nullptr;
    // The creating function holds its own copy of the definition, so it doesn't depend on the
    // pointer found above. An unknown unit has already returned null by now.
    const TCodeTableDef copy = *def;
    return OpenCodeTableWindow(copy.Unit, copy.FormName, [copy] { return new TCodeTableList(copy); });
}

void RegisterCodeTableLists()
{
    for (const TCodeTableDef& d : CodeTableDefs()) {
        // The command keeps the unit name by value, as the loop variable is gone when the menu
        // runs it; the definition is looked up afresh at each call.
        const QString unit = d.Unit;
        RegisterProcedure(d.Command, [unit] { ShowCodeTableList(unit); });
    }
}
