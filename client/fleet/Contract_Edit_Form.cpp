// The contract editor's form: its components, the rows of the contract's
// data (TFormRows), the invoice summary, the tour legs' panel, and the wiring
// of the data sets, boxes and buttons to the window's handlers.
#include "Contract_Edit.h"

#include "ClientDataSet.h"
#include "Common_Types_Registries.h"
#include "DataSource.h"
#include "Form_Rows.h"
#include "Data_Access.h"
#include "Data_Access_Widgets.h"
#include "T11_Controls_Form.h"
#include "T11_Controls_Labels.h"
#include "T11_Guard.h"
#include "T11_dbControls.h"
#include "T11_dbControls_Fields.h"
#include "T60_dbGrid.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace Contract_Edit {

// A caption's text as the source spells it.
QString Text(const char* Utf8)
{
    // Decodes the bytes as UTF-8, so it works on captions held as plain const char* in a table,
    // where QStringLiteral, which needs a literal, cannot be used. The Arabic texts depend on this
    // file being kept in UTF-8.
    return QString::fromUtf8(Utf8);
}

// The fields whose change the window reacts to.
const char* const ReactingFields[] = {
    "Driver_id",     "Extra_Driver_id", "Date_Out",       "Time_Out",        "Km_Out",
    "Fuel_out",      "Allowed_KM",      "Rate_id",        "Rate",            "Freq",
    "Estimated_Date_In", "Estimated_Time_In", "Extra_Km_cost", "Extra_day_cost", "Extra_time_cost",
    "Fuel_Cost",     "Driver_Cost",     "Extra_Driver_Cost", "is_Percent_Disc", "Discount",
};

// Makes an edit box tied to one field of ds and owned by parent. A width of 0 or less fixes no
// width and leaves the size to the layout.
Tx11dbEdit* DbEdit(DataSource* ds, QWidget* parent, const char* field, int width)
{
    auto* e = new Tx11dbEdit(parent);
    e->set_DataSource(ds);
    e->set_DataField(QString::fromLatin1(field));
    // The object name is the field name with an x in front: "Cust_id" gives "xCust_id". Renaming a
    // field here therefore renames its widget too.
    e->setObjectName(QStringLiteral("x") + QString::fromLatin1(field));
    if (width > 0)
        e->setFixedWidth(width);
    return e;
}

// The small button beside a date box. It does nothing by itself: bindHandlers connects each one to
// PickDate with the field it belongs to.
Tx11SpeedButton* DotButton(QWidget* parent)
{
    auto* b = new Tx11SpeedButton(QStringLiteral("..."), QStringLiteral("..."), parent);
    b->setFixedWidth(26);
    return b;
}

// Makes the list box and binds it to its field, but leaves it without entries. buildForm fills the
// lists through FillFixedDropList once the panels exist, so a new drop list needs a fill call
// there as well.
Tx11dbFixedDropList* DropList(DataSource* ds, QWidget* parent, const char* field)
{
    auto* d = new Tx11dbFixedDropList(parent);
    d->set_DataSource(ds);
    d->set_DataField(QString::fromLatin1(field));
    // Fixed widths: a box that may grow is misplaced in a right-to-left row.
    d->setFixedWidth(180);
    return d;
}

// Makes a framed, right-aligned label for an amount. It is bound to no field, so the code that
// computes the amounts has to write the text itself.
Tx11Label* AmountLabel(QWidget* parent)
{
    auto* l = new Tx11Label(parent);
    l->set_Rectangle(true);
    l->set_RectColor(QColor(0xa0, 0xa8, 0xb4));
    l->set_Alignment(Qt::AlignRight);
    l->setMinimumWidth(110);
    return l;
}

// The window's texts, by number.
struct Msg {
    // The key that Fx->GetStr takes, not a position in the table: the numbers have gaps, such as
    // 26 to 28 and 28 to 101. A new text needs a number not yet used, and an existing one must
    // keep its number.
    int id;
    // The Arabic text. Where it holds %s, the English text must hold it too, because the caller
    // replaces the mark in whichever language it gets.
    const char* a;
    const char* e;
};
// buildForm copies these texts into Fx->BiStrings, and the handlers ask for them by number. The
// leg checks, for example, use 28 for a leg without a tour number, 15 for a leg that does not
// start where the one before ended, and 7 for deleting a leg from the middle of the route.
const Msg Messages[] = {
    {2, "تاريخ الخروج غير صحيح.", "Invalid Out of Date."},
    {4, "اسم العميل غير صحيح.", "Incorrect customer name."},
    {5, "تكلفة السائق غير صحيحة.", "Invalid driver cost."},
    {6, "مبلغ الخصم غير صحيح.", "Invalid discount."},
    {7, "لا يمكن حذف رحلة داخل المسار.", "Cann't Delete Internal Tour"},
    {8, "عداد الخروج غير صحيح.", "Invalid fuel Out."},
    {9, "كيلو متر الخروج غير صحيح.", "Invalid  KM Out."},
    {10, "تكلفة اليوم الإضافي غير صحيحة.", "Invalid extra day cost."},
    {11, "تكلفة الوقت الإضافي غير صحيحة.", "Invalid extra time cost."},
    {12, "تكلفة الوقود الإضافي غير صحيحة.", "Invalid extra fuel cost."},
    {13, "تكلفة الكيلو متر الإضافي غير صحيحة.", "Invalid extra KM cost."},
    {14, "الكيلو مترات المسموحة غير صحيحة.", "Invalid KM allowed."},
    {15, "بداية الرحلة الجديدة تختلف عن نهاية الرحلة السابقة.", "The New tour doesn't match with the previous one."},
    {16, "قيمة", "Amount"},
    {17, "نسبة", "Percentage"},
    {18, "نوع الخصم", "Discount Type"},
    {19, "يوجد تعارض مع ايجارات موجودة.", "Conflict with existed rents."},
    {20, "لا يمكن عمل تأجيرات مستقبلية.", "Cannt add rents in future."},
    {21, "تاريخ العودة المتوقع أقل من تاريخ الخروج.", "Estimated date in is less than out of date."},
    {22, "وقت العودة المتوقع أقل من وقت الخروج.", "Estimated time in is less than out of time."},
    {23, "يجب إضافة اسم السائق لوجود تكلفة له.", "Driver name should be existed, because there is driver cost."},
    {24, "يجب إضافة اسم السائق الإضافي  لوجود تكلفة له.",
     "Extra driver name should be existed, because there is extra driver cost."},
    {25, "بيانات عقد تأجير", "Rent Contract"},
    {26, "بيانات عقد رحلة", "Tour Contract"},
    {28, "رقم الرحلة غير صحيح.", "Invalid Travel ID."},
    // What a refused save says: nothing of it was written.
    {101, "لم يتم حفظ العقد: تعذر تحويل حالة السيارة إلى مؤجرة.",
     "The contract was not saved: the vehicle could not be marked as rented."},
    {102, "لم يتم حفظ البيانات: تعذر ترحيل قيمة الإيجار إلى حساب العميل: %s",
     "The changes were not saved: the rent could not be posted to the customer's account: %s"},
    // A customer's number typed into the customer box that no customer has.
    {103, "لا يوجد عميل بالرقم %s. اكتب رقم عميل، أو انقر على اسم العميل لاختياره من القائمة.",
     "No customer has the number %s. Type a customer's number, or click the customer's name to pick one "
     "from the list."},
};

} // namespace Contract_Edit

// ---------------------------------------------------------------------------
// The form

void TContractEdit::buildForm()
{
    using namespace Contract_Edit;
    // The order of the steps below matters: the data sets and their sources come first, because
    // the widgets are bound to them as they are made; then the panels, the layout and the lists;
    // and last the handlers, which use nearly all of these.
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::MDIChild);
    Fx->Options = FoAutoCenter | FoSavePosition | FoAutoFree;
    Fx->set_Captions(QStringLiteral("بيانات العقد"), QStringLiteral("Contract Details"));
    // Must run before a handler can ask for a message, since GetStr finds only what has been added
    // to BiStrings.
    for (const Msg& m : Messages)
        Fx->BiStrings.Add(m.id, QString::fromUtf8(m.a), QString::fromUtf8(m.e), RaNothing);

    // The contract's own record. Its date fields and customer number are added here with special
    // field classes, before the set is opened, so that typing into their boxes goes through those
    // classes.
    db = new ClientDataSet(this);
    db->setObjectName(QStringLiteral("db"));
    for (const char* name : {"Contract_date", "Date_Out", "Estimated_Date_In", "Date_In"})
        db->addField(std::make_unique<Tx11DateField>(QString::fromLatin1(name)));
    // The customer's number is typed (a number no customer has is refused), or picked by the name.
    auto* customer = db->addField(std::make_unique<Tx11CodeField>(QStringLiteral("Cust_id")));
    // Asks the server to count the customers with this number; 57 gives the condition "Item_id =
    // 57", and a count of 0 means the number is unknown. Each check is a call to the server.
    customer->Exists = [](int code) {
        return ServerDCount(QStringLiteral("Customers"), QStringLiteral("Item_id = ") + QString::number(code)) > 0;
    };
    // Puts the typed number into text 103 in place of %s. The characters U+2068 and U+2069 isolate
    // it, so that digits or Latin letters keep their own direction inside an Arabic sentence and
    // do not disturb the words around them.
    customer->NotFound = [this](const QString& typed) {
        return Fx->GetStr(103).replace(QStringLiteral("%s"), QChar(0x2068) + typed + QChar(0x2069));
    };
    // The two names are not stored with the contract: they get their values in db11CalcFields,
    // through onCalcFields.
    db->addCalculatedField(QStringLiteral("CustomerNameA"), DataType::String, 100);
    db->addCalculatedField(QStringLiteral("CustomerNameE"), DataType::String, 100);
    // Has to exist before the tool bar and the data panel are built, as both pass ds to their
    // widgets when they create them.
    ds = new DataSource(db, this);
    // The legs of a tour contract, one record per trip. The four area names added below are worked
    // out in db22CalcFields from the leg's tour number and the vehicle, so they are never typed or
    // saved.
    db2 = new ClientDataSet(this);
    db2->setObjectName(QStringLiteral("db2"));
    for (const char* name : {"FromAreaA", "FromAreaE", "ToAreaA", "ToAreaE"})
        db2->addCalculatedField(QString::fromLatin1(name), DataType::String, 50);
    ds2 = new DataSource(db2, this);

    // Creates the buttons and the vehicle title that the layout below places. Called later, the
    // layout would be handed pointers not yet set.
    makeToolBar();
    // Also sets the drop list members that are dereferenced further down when the lists are
    // filled.
    QWidget* pData = makeDataPanel();
    QWidget* pSummary = makeSummaryPanel();
    pTour = new Tx11Panel(this);
    pTour->set_ShowCaption(false);
    pTour->set_BevelOuter(bvLowered);
    buildTourPanel(pTour);
    TLay::Column({TLay::Row({btnSave, btnCancel, btnPayment, btnPrint, btnClose, TLay::Stretch(), VehicleTitle}),
                  TLay::Row({TLay(pData).Grow(3),
                             TLay::Column({pSummary, TLay(pTour).Grow(1), TLay::Stretch(0)}).Spacing(8).Grow(2)})
                      .Spacing(8)
                      .Grow(1)})
        .Margins(6)
        .Spacing(6)
        .Into(this);

    // FormCreate: the drop lists, filled once.
    FillFixedDropList(*xDriver_id, QStringLiteral("Select Item_id, Name_a, Name_e From Drivers  Order By Item_id; "),
                      QStringLiteral("Item_id"), QStringLiteral("Name_e"), QStringLiteral("Name_a"));
    // The same drivers as in the first list, but filled separately, because each box keeps its own
    // entries and its own field.
    FillFixedDropList(*xExtra_Driver_id, QStringLiteral("Select Item_id, Name_a, Name_e From Drivers Order By Item_id; "),
                      QStringLiteral("Item_id"), QStringLiteral("Name_e"), QStringLiteral("Name_a"));
    FillFixedDropList(*xOwner_id, QStringLiteral("Select Item_id, Name_a, Name_e From Owners Order By Item_id; "),
                      QStringLiteral("Item_id"), QStringLiteral("Name_e"), QStringLiteral("Name_a"));
    FillFixedDropList(*xRate_id, QStringLiteral("Select Item_id, Name_a, Name_e From LRateType Order By Item_id; "),
                      QStringLiteral("Item_id"), QStringLiteral("Name_e"), QStringLiteral("Name_a"));

    // Comes after the panels, because it reaches through the widget pointers, and after the lists
    // are filled, so that filling them cannot set off the handlers bound here.
    bindHandlers();
    resize(960, 580);
    // Kept as the last step, when the captions, widgets and handlers are all in place.
    Fx->Loaded();
}

// The tool bar's buttons and, at its far end, the vehicle's title.
void TContractEdit::makeToolBar()
{
    btnSave = new Tx11dbSpeedButton(QStringLiteral("حفظ"), QStringLiteral("Save"), this);
    btnSave->set_DataSource(ds);
    btnSave->set_DataAction(atSave);
    // The function keys have consecutive codes, so F1 + 1 is F2. The legs' Save button uses the
    // same key but acts on ds2 instead of ds.
    btnSave->set_HotKey(VK::F1 + 1);
    btnPayment = new Tx11dbSpeedButton(QStringLiteral("دفعة مقدمة"), QStringLiteral("Payment"), this);
    // F1 + 9 is F10.
    btnPayment->set_HotKey(VK::F1 + 9);
    btnPrint = new Tx11dbSpeedButton(QStringLiteral("طباعة العقد"), QStringLiteral("Print "), this);
    btnPrint->set_HotKey(scCtrl | 'P');
    btnClose = new Tx11dbSpeedButton(QStringLiteral("خروج"), QStringLiteral("Close"), this);
    btnClose->set_HotKey(VK::Escape);
    // Placed after Close, so that Esc cancels a record being edited and only then closes.
    btnCancel = new Tx11dbSpeedButton(QStringLiteral("إلغاء"), QStringLiteral("Cancel"), this);
    btnCancel->set_DataSource(ds);
    btnCancel->set_DataAction(atCancel);
    btnCancel->set_HotKey(VK::Escape);
    // Always enabled while the contract is open.
    for (auto* b : {btnPayment, btnPrint, btnClose})
        b->set_DataSource(ds);
    // The buttons show text only, and the shared minimum width keeps short and long captions even
    // in both languages.
    for (auto* b : {btnSave, btnCancel, btnPayment, btnPrint, btnClose}) {
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setMinimumWidth(90);
    }
    VehicleTitle = new Tx11Label(this);
    QFont tf = VehicleTitle->font();
    tf.setBold(true);
    tf.setPointSize(tf.pointSize() + 2);
    VehicleTitle->setFont(tf);
    VehicleTitle->set_FontColor(QColor(0x00, 0x00, 0x80));
}

// The contract's data: its rows, the rent or the agreed return, the prices of
// the check-in extras and the remarks.
QWidget* TContractEdit::makeDataPanel()
{
    using namespace Contract_Edit;
    auto* pData = new Tx11Panel(this);
    pData->set_ShowCaption(false);
    pData->set_BevelOuter(bvLowered);
    auto* g = new QGridLayout;

    // Shortens the calls below by supplying ds. Left out, the width is 0, which lets the layout
    // size the box.
    auto dbEdit = [this](QWidget* parent, const char* field, int width = 0) { return DbEdit(ds, parent, field, width); };
    auto dropList = [this](QWidget* parent, const char* field) { return DropList(ds, parent, field); };
    // Places captions and boxes into the grid g row by row. Next() moves on to a new row, so the
    // order of the calls below is the order on the screen.
    TFormRows rows(g, pData);
    xContract_id = dbEdit(pData, "Contract_id", 90);
    // The dates are typed ("15-12-2026", "15122026") or picked from the calendar (its button, or Space).
    xContract_date = dbEdit(pData, "Contract_date", 100);
    btnContractDate = DotButton(pData);
    rows.Strip(Text("رقم العقد"), Text("Contract no."), {xContract_id})
        .Strip(Text("تاريخ العقد"), Text("Contract date"), {xContract_date, btnContractDate})
        .Next();
    xCust_id = dbEdit(pData, "Cust_id", 60);
    xCustomerNameE = dbEdit(pData, "CustomerNameE");
    // The name is a calculated field, so nothing typed here could be stored. The customer is
    // changed through the number, or by a click on this box, which the event filter set in
    // bindHandlers picks up.
    xCustomerNameE->set_Readonly(true);
    xCustomerNameE->setFixedWidth(260);
    btnNewCust = new Tx11SpeedButton(QStringLiteral("جديد"), QStringLiteral("New"), pData);
    btnNewCust->set_HotKey(scCtrl | 'N');
    rows.Strip(Text("العميل"), Text("Customer"), {xCust_id, xCustomerNameE, btnNewCust}, 3).Next();
    xDate_Out = dbEdit(pData, "Date_Out", 100);
    btnDateOut = DotButton(pData);
    // Unlike the boxes around it, the clock is bound to no field. A change reaches the contract
    // only through TimeOutChanged, and a time loaded from the record has to be put into it by
    // code.
    sTime_Out = new Tx11TimeEdit(pData);
    sTime_Out->setObjectName(QStringLiteral("sTime_Out"));
    sTime_Out->setLayoutDirection(Qt::LeftToRight);  // a clock reads left to right in Arabic too
    rows.Strip(Text("تاريخ الخروج"), Text("Date out"), {xDate_Out, btnDateOut})
        .Strip(Text("وقت الخروج"), Text("Time out"), {sTime_Out})
        .Next();
    xDriver_id = dropList(pData, "Driver_id");
    btnNewDriver = new Tx11SpeedButton(QStringLiteral("جديد"), QStringLiteral("New"), pData);
    xDriver_cost = dbEdit(pData, "Driver_cost", 90);
    rows.Strip(Text("السائق"), Text("Driver"), {xDriver_id, btnNewDriver})
        .Strip(Text("تكلفة السائق"), Text("Driver cost"), {xDriver_cost})
        .Next();
    xExtra_Driver_id = dropList(pData, "Extra_Driver_id");
    xExtra_Driver_Cost = dbEdit(pData, "Extra_Driver_Cost", 90);
    rows.Strip(Text("السائق الإضافي"), Text("Extra driver"), {xExtra_Driver_id})
        .Strip(Text("تكلفة السائق الإضافي"), Text("Extra driver cost"), {xExtra_Driver_Cost})
        .Next();
    xOwner_id = dropList(pData, "Owner_id");
    rows.Strip(Text("المالك"), Text("Owner"), {xOwner_id}).Next();
    xKm_Out = dbEdit(pData, "Km_Out", 90);
    xFuel_out = dbEdit(pData, "Fuel_out", 60);
    // Limits the number of characters typed, not the value: "1234" fits, and a decimal point
    // counts as one of the four.
    xFuel_out->setMaxLength(4);
    rows.Strip(Text("كيلو متر الخروج"), Text("KM out"), {xKm_Out})
        .Strip(Text("عداد الوقود"), Text("Fuel out"), {xFuel_out})
        .Next();
    xDiscount = dbEdit(pData, "Discount", 110);
    xDiscount->setMaxLength(14);
    rgDiscountType = new Tx11dbRadioGroup(pData);
    rgDiscountType->set_Items_e({QStringLiteral("Amount"), QStringLiteral("Percentage")});
    // The values pair with the items by position: Amount stores False and Percentage stores True
    // in is_Percent_Disc. Changing the order of one list without the other would swap the meaning
    // of saved discounts.
    rgDiscountType->set_Values({QStringLiteral("False"), QStringLiteral("True")});
    rgDiscountType->set_Columns(2);
    rgDiscountType->set_DataSource(ds);
    rgDiscountType->set_DataField(QStringLiteral("is_Percent_Disc"));
    // Built and bound but hidden, so the discount type cannot be changed here until other code
    // shows the group.
    rgDiscountType->hide();
    rows.Strip(Text("الخصم"), Text("Discount"), {xDiscount, rgDiscountType}).Next();

    // Rent data (rent contracts).
    pRent = new Tx11Panel(pData);
    // The rate, count and price boxes sit on a panel of their own, so they can be shown or hidden
    // together without touching the grid around them.
    pRent->set_ShowCaption(false);
    pRent->set_BevelOuter(bvNone);
    xRate_id = dropList(pRent, "Rate_id");
    // Replaces the width of 180 that DropList has set, since three captions and boxes share this
    // one line.
    xRate_id->setFixedWidth(110);
    xFreq = dbEdit(pRent, "Freq", 60);
    xRate = dbEdit(pRent, "Rate", 100);
    TLay::Row({new Tx11Label(Text("نوع الإيجار"), Text("Rate type"), pRent), xRate_id, TLay::Space(8),
               new Tx11Label(Text("العدد"), Text("Count"), pRent), xFreq, TLay::Space(8),
               new Tx11Label(Text("السعر"), Text("Rate"), pRent), xRate, TLay::Stretch()})
        .Margins(0)
        .Into(pRent);
    // Spans all four columns of the grid, which is the width of two captions with their boxes.
    rows.Whole(pRent, 4);

    // The agreed return (tour contracts may change it).
    pEstimatedTime = new Tx11Panel(pData);
    pEstimatedTime->set_ShowCaption(false);
    pEstimatedTime->set_BevelOuter(bvNone);
    xEstimated_Date_In = dbEdit(pEstimatedTime, "Estimated_Date_In", 100);
    btnEstimatedDateIn = DotButton(pEstimatedTime);
    // Not bound to a field either: TimeInChanged carries its changes to the contract, as
    // TimeOutChanged does for the time out.
    sTime_In = new Tx11TimeEdit(pEstimatedTime);
    sTime_In->setObjectName(QStringLiteral("sTime_In"));
    sTime_In->setLayoutDirection(Qt::LeftToRight);
    TLay::Row({new Tx11Label(Text("تاريخ العودة المتوقع"), Text("Estimated date in"), pEstimatedTime),
               xEstimated_Date_In, btnEstimatedDateIn, TLay::Space(8),
               new Tx11Label(Text("وقت العودة"), Text("Time in"), pEstimatedTime), sTime_In, TLay::Stretch()})
        .Margins(0)
        .Into(pEstimatedTime);
    rows.Whole(pEstimatedTime, 4);

    // The prices of the check-in extras.
    PExtra = new Tx11Panel(QStringLiteral("الإضافات"), QStringLiteral("Extras"), pData);
    PExtra->set_ShowCaption(false);
    PExtra->set_BevelOuter(bvLowered);
    {
        // A separate grid with its own TFormRows, so the rows counted for the extras do not shift
        // those of the outer grid.
        auto* eg = new QGridLayout;
        xAllowed_KM = dbEdit(PExtra, "Allowed_KM", 90);
        xExtra_Km_cost = dbEdit(PExtra, "Extra_Km_cost", 90);
        xFuel_Cost = dbEdit(PExtra, "Fuel_Cost", 90);
        xExtra_day_cost = dbEdit(PExtra, "Extra_day_cost", 90);
        xExtra_time_cost = dbEdit(PExtra, "Extra_time_cost", 90);
        auto* title = new Tx11Label(Text("أسعار الإضافات عند التسليم"), Text("Extras charged at check-in"), PExtra);
        QFont f = title->font();
        f.setBold(true);
        title->setFont(f);
        TFormRows extras(eg, PExtra);
        extras.Whole(title, 4);
        extras.Cells(Text("الكيلو مترات المسموحة"), Text("KM allowed"), {xAllowed_KM})
            .Cells(Text("تكلفة الكيلو متر الإضافي"), Text("Extra KM cost"), {xExtra_Km_cost})
            .Next();
        extras.Cells(Text("تكلفة الوقود"), Text("Fuel cost"), {xFuel_Cost})
            .Cells(Text("تكلفة اليوم الإضافي"), Text("Extra day cost"), {xExtra_day_cost})
            .Next();
        extras.Cells(Text("تكلفة الساعة الإضافية"), Text("Extra hour cost"), {xExtra_time_cost});
        // The two pairs of caption and box fill columns 0 to 3. The empty fifth column takes the
        // spare width, which keeps the pairs close together when the window is widened.
        TLay(eg).Margins(6).ColumnStretch({0, 0, 0, 0, 1}).Into(PExtra);
    }
    rows.Whole(PExtra, 4);
    // The contract's remarks: the library's memo bound to its field (a tab typed stays in the text).
    auto* memo = new Tx11dbMemo(pData);
    memo->setObjectName(QStringLiteral("xRemarks"));
    memo->setTabChangesFocus(false);
    memo->set_DataSource(ds);
    memo->set_DataField(QStringLiteral("Remarks"));
    // The memo does not grow with the window; the spare height goes to the empty row after it.
    memo->setFixedHeight(54);
    xRemarks = memo;
    rows.Cells(Text("ملاحظات"), Text("Remarks"), {xRemarks}, 3, Qt::AlignTop).Next();
    // After the last Next(), Row() is the still empty row under the remarks. Giving it the only
    // stretch pushes everything else to the top, so new rows must be added before this line.
    g->setRowStretch(rows.Row(), 1);
    // Only the fourth column, which holds the right-hand boxes, takes up spare width.
    TLay(g).Margins(8).Spacing(6, 5).ColumnStretch({0, 0, 0, 1}).Into(pData);
    return pData;
}

// The invoice summary: the amounts under their title.
QWidget* TContractEdit::makeSummaryPanel()
{
    using namespace Contract_Edit;
    auto* pSummary = new Tx11Panel(this);
    pSummary->set_ShowCaption(false);
    pSummary->set_BevelOuter(bvLowered);
    {
        auto* sg = new QGridLayout;
        auto* title = new Tx11Label(Text("ملخص الفاتورة"), Text("Invoice Summary"), pSummary);
        QFont f = title->font();
        f.setBold(true);
        title->setFont(f);
        TFormRows lines(sg, pSummary);
        lines.Whole(title, 2);
        // Each entry holds the address of a label member, so that the loop can both create the
        // label and store it in the form. The order of the entries is the order of the lines on
        // the screen, and a new amount needs only a new entry and its member.
        const struct {
            Tx11Label** label;
            const char* a;
            const char* e;
        } amounts[] = {
            {&xRent_Cost, "الإيجار", "Rent"},         {&xDiscount_Amount, "الخصم", "Discount"},
            {&xDamage_cost, "الأضرار", "Damages"},     {&xExtra_Cost, "الإضافات", "Extras"},
            {&xTotal_Cost, "الإجمالي", "Total"},       {&xCredits, "المسدد", "Credits"},
            {&xDues, "المتبقي", "Dues"},
        };
        for (const auto& l : amounts) {
            *l.label = AmountLabel(pSummary);
            // Reads the label back through the same pointer, so the assignment just before has to
            // come first.
            lines.Cells(Text(l.a), Text(l.e), {*l.label}).Next();
        }
        // The caption column keeps its natural width and the amounts take the rest.
        TLay(sg).Margins(8).ColumnStretch({0, 1}).Into(pSummary);
    }
    return pSummary;
}

void TContractEdit::buildTourPanel(QWidget* parent)
{
    // Created with a parent, the layout installs itself on that panel, so the panel must not have
    // a layout already.
    auto* v = new QVBoxLayout(parent);
    v->setContentsMargins(6, 6, 6, 6);
    // Has no owner until v->addLayout takes it over below. The widgets put into it meanwhile
    // belong to the panel.
    auto* h = new QHBoxLayout;
    auto* title = new Tx11Label(QStringLiteral("الرحلات"), QStringLiteral("Tours"), parent);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    h->addWidget(title);
    h->addStretch(1);
    db2btnSave = new Tx11dbSpeedButton(QStringLiteral("حفظ"), QStringLiteral("Save"), parent);
    db2btnSave->set_DataSource(ds2);
    // Posting the leg runs db22BeforePost and then db22AfterPost, which sends it to the server. If
    // that save is refused, the leg goes back into editing and the post is aborted.
    db2btnSave->set_DataAction(atSave);
    db2btnSave->set_HotKey(VK::F1 + 1);
    db2btnCancel = new Tx11dbSpeedButton(QStringLiteral("إلغاء"), QStringLiteral("Cancel"), parent);
    db2btnCancel->set_DataSource(ds2);
    db2btnCancel->set_DataAction(atCancel);
    db2btnCancel->set_HotKey(VK::Escape);
    btnDelete = new Tx11dbSpeedButton(QStringLiteral("حذف"), QStringLiteral("Delete"), parent);
    btnDelete->set_DataSource(ds2);
    // The delete still passes db22BeforeDelete, which asks for the right to delete and accepts
    // only the first or the last leg. With legs 1, 2 and 3, leg 2 is refused.
    btnDelete->set_DataAction(atDelete);
    btnDelete->set_HotKey(scCtrl | VK::Delete);
    // A plain button, not tied to ds2, because AddLeg must also work while the legs are closed:
    // for a new contract it first saves the contract, and that save opens them. The key below, F1
    // + 3, is F4.
    btnAdd = new Tx11SpeedButton(QStringLiteral("إضافة"), QStringLiteral("Add"), parent);
    btnAdd->set_HotKey(VK::F1 + 3);
    btnNewTour = new Tx11SpeedButton(QStringLiteral("رحلة جديدة"), QStringLiteral("New Tour"), parent);
    btnNewTour->set_HotKey(scCtrl | 'N');
    // The list type is spelled out because the buttons are of two different classes, and a bare
    // braced list could not deduce a common one.
    for (QToolButton* b : std::initializer_list<QToolButton*>{db2btnSave, db2btnCancel, btnDelete, btnAdd, btnNewTour}) {
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        h->addWidget(b);
    }
    v->addLayout(h);
    G = new Tx60DBGrid(parent);
    G->setObjectName(QStringLiteral("G"));
    G->set_DataSource(ds2);
    // GridKey decides by column position, so the order of these calls is fixed: 0 is the tour
    // number, 1 and 2 are the areas, 3 is the cost and 4 the kilometres. A column inserted or
    // moved here needs the same change in its switch.
    G->AddColumn(QStringLiteral("Travel_id"), QStringLiteral("Travel_id"), QStringLiteral("رقم الرحلة"),
                 QStringLiteral("Tour no."), 52);
    // The first two arguments name the field shown in Arabic and the one shown in English. The
    // columns without a translated value pass the same field twice.
    G->AddColumn(QStringLiteral("FromAreaA"), QStringLiteral("FromAreaE"), QStringLiteral("من:"), QStringLiteral("From:"), 76);
    G->AddColumn(QStringLiteral("ToAreaA"), QStringLiteral("ToAreaE"), QStringLiteral("إلى:"), QStringLiteral("To:"), 76);
    G->AddColumn(QStringLiteral("Cost"), QStringLiteral("Cost"), QStringLiteral("السعر"), QStringLiteral("Cost"), 60);
    G->AddColumn(QStringLiteral("Kms"), QStringLiteral("Kms"), QStringLiteral("كيلو مترات"), QStringLiteral("KMs"), 62);
    G->set_Options(dgEditing | dgAlwaysShowEditor | dgTitles | dgIndicator | dgColLines | dgRowLines | dgTabs);
    v->addWidget(G, 1);
}

void TContractEdit::bindHandlers()
{
    using namespace Contract_Edit;
    // FxOpen gets Cancel by reference and can set it to keep the window from opening.
    Fx->BeforeOpen = [this](QObject*, bool& Cancel) { FxOpen(Cancel); };
    Fx->OnLangChange = [this](Tx11Form*) { guarded([this] { FxLangChange(); }); };
    Fx->OnActivate = [this] { guarded([this] { FormActivate(); }); };

    // The data set handlers are bound without guarded, on purpose of the operation they interrupt:
    // an EAbort thrown in a before handler must travel back into the data set, or the post, edit
    // or delete would go on.
    db->onNewRecord = [this](ClientDataSet&) { db11NewRecord(); };
    db->beforeEdit = [this](ClientDataSet&) { db11BeforeEdit(); };
    db->beforePost = [this](ClientDataSet&) { db11BeforePost(); };
    db->afterPost = [this](ClientDataSet&) { db11AfterPost(); };
    db->afterCancel = [this](ClientDataSet&) { db11AfterCancel(); };
    db->onCalcFields = [this](ClientDataSet&) { db11CalcFields(); };
    // The remaining fields are there only once the data is open, so the change handlers are
    // attached on each opening. Assigning onChange replaces the earlier handler, so reopening does
    // not make it run twice.
    db->afterOpen = [this](ClientDataSet&) {
        // A name that the opened data lacks is skipped. Cust_id must stay out of ReactingFields,
        // because the assignment after this loop would replace the handler given to it here.
        for (const char* name : ReactingFields)
            if (Field* f = db->findField(QString::fromLatin1(name)))
                f->onChange = [this](Field& F) { Field_Change(F); };
        // The customer's name box shows the name of the customer just chosen.
        if (Field* f = db->findField(QStringLiteral("Cust_id")))
            f->onChange = [this](Field&) { xCustomerNameE->Link().reset(); };
    };

    // Gives a new leg its contract number and the next row number. The row number is provisional:
    // db22BeforePost asks for it again when the leg is posted, as other legs may have been saved
    // in the meantime.
    db2->onNewRecord = [this](ClientDataSet&) { db22NewRecord(); };
    // Insert and edit share one check and differ only in the right they ask for. The check also
    // posts pending changes of the contract, so a leg is not begun while its contract is still
    // being edited.
    db2->beforeInsert = [this](ClientDataSet&) { db22BeforeInsertOrEdit("Add"); };
    db2->beforeEdit = [this](ClientDataSet&) { db22BeforeInsertOrEdit("Edit"); };
    db2->beforePost = [this](ClientDataSet&) { db22BeforePost(); };
    db2->afterPost = [this](ClientDataSet&) { db22AfterPost(); };
    db2->beforeDelete = [this](ClientDataSet&) { db22BeforeDelete(); };
    // If the server does not carry out the delete, db22AfterDelete cancels the pending updates,
    // which brings the leg back into the grid.
    db2->afterDelete = [this](ClientDataSet&) { db22AfterDelete(); };
    db2->onCalcFields = [this](ClientDataSet&) { db22CalcFields(); };
    // Choosing a tour number copies its two areas, cost and kilometres from the price list into
    // the leg. That handler does not write Travel_id itself, so it does not set itself off again.
    db2->afterOpen = [this](ClientDataSet&) {
        if (Field* f = db2->findField(QStringLiteral("Travel_id")))
            f->onChange = [this](Field&) { db2Field_Change(); };
    };

    // Qt sends timeChanged also when code sets a different time, not just when the user types one,
    // so TimeOutChanged runs when a record's time is put into the box as well.
    connect(sTime_Out, &QTimeEdit::timeChanged, this, guardedSlot([this] { TimeOutChanged(); }));
    connect(sTime_In, &QTimeEdit::timeChanged, this, guardedSlot([this] { TimeInChanged(); }));

    btnClose->OnClick = [this](QObject*) { Fx->Close(); };
    btnPrint->OnClick = [this](QObject*) { Print(); };
    btnPayment->OnClick = [this](QObject*) { Payment(); };
    // The field is looked up at each click rather than kept from the time of binding, so the
    // button does not depend on a pointer from an earlier opening.
    connect(btnDateOut, &QAbstractButton::clicked, this, guardedSlot([this] { PickDate(db->findField(QStringLiteral("Date_Out"))); }));
    connect(btnContractDate, &QAbstractButton::clicked, this,
            guardedSlot([this] { PickDate(db->findField(QStringLiteral("Contract_date"))); }));
    connect(btnEstimatedDateIn, &QAbstractButton::clicked, this,
            guardedSlot([this] { PickDate(db->findField(QStringLiteral("Estimated_Date_In"))); }));
    connect(btnNewCust, &QAbstractButton::clicked, this, guardedSlot([] { RunProcedure(QStringLiteral("CustomersList")); }));
    connect(btnNewDriver, &QAbstractButton::clicked, this, guardedSlot([] { RunProcedure(QStringLiteral("DriversList")); }));
    connect(btnNewTour, &QAbstractButton::clicked, this, guardedSlot([] { RunProcedure(QStringLiteral("ToursList")); }));
    // Leads to the same AddLeg as the space bar in the grid.
    connect(btnAdd, &QAbstractButton::clicked, this, guardedSlot([this] { AddLeg(); }));

    // The whole-number boxes, the date boxes' space bar and the customer boxes' click.
    for (QWidget* w : std::initializer_list<QWidget*>{xExtra_time_cost, xAllowed_KM, xExtra_Km_cost, xFuel_Cost,
                                                      xExtra_day_cost, xFreq, xRate, xDriver_cost, xExtra_Driver_Cost,
                                                      xKm_Out, xFuel_out, xDiscount, xDate_Out, xContract_date,
                                                      xEstimated_Date_In, xCust_id, xCustomerNameE})
        w->installEventFilter(this);
    // The grid gets the form's event filter as well as its own key handler below.
    G->installEventFilter(this);
    // GridKey returns true when the key is dealt with or not allowed, and setting Key to 0 then
    // keeps it from the grid. In the cost column the letter A is swallowed, while 7 and Backspace
    // pass through; in the area columns all three are swallowed. GridKey first saves a contract
    // still being edited.
    G->OnKeyDown = [this](QObject*, int& Key, Qt::KeyboardModifiers) {
        guarded([&] {
            if (GridKey(Key))
                Key = 0;
        });
    };
}
