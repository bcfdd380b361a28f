// The check-in's form: the tool bar, the contract's header, the return
// (expected beside actual), the extras (unit price and what it comes to) and
// the invoice summary with the special amounts, laid out with TFormRows.
#include "Check_IN.h"

#include "DataSource.h"
#include "Common_Types_Widgets.h"
#include "Form_Rows.h"
#include "T11_Controls.h"
#include "T11_Guard.h"
#include "T11_dbControls.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace Check_IN_Impl {

// Passed by name to TFormRows as well, which creates its captions through it, so the parameters
// (Arabic text, English text, parent) have to keep this order and type. The 22 pixels of height
// are also those of the values and titles, so the cells of a row line up.
Tx11Label* NewLabel(const QString& a, const QString& e, QWidget* parent)
{
    auto* l = new Tx11Label(a, e, parent);
    l->set_Transparent(true);
    l->setMinimumHeight(22);
    return l;
}

// A value label: the amount or counter as text, framed.
Tx11Label* NewValue(QWidget* parent, const QString& name)
{
    // Not bound to a data field: both texts start empty and stay so until code sets them, unlike
    // the edits, which follow ds.
    auto* l = new Tx11Label(QString(), QString(), parent);
    l->setObjectName(name);
    l->set_Rectangle(true);
    l->set_RectColor(QColor(0xA0, 0xA0, 0xA0));
    l->set_Alignment(Qt::AlignHCenter);
    l->setMinimumSize(96, 22);
    return l;
}

// An edit of the library's first fixed size; FixedSize 0 leaves the width to the layout.
Tx11dbEdit* NewEdit(QWidget* parent, DataSource* ds, const QString& field, const QString& name, int fixedSize = 1)
{
    auto* e = new Tx11dbEdit(parent);
    e->setObjectName(name);
    e->set_DataSource(ds);
    e->set_DataField(field);
    e->set_FixedSize(fixedSize);
    return e;
}

Tx11Panel* NewPanel(QWidget* parent, const QString& name)
{
    // The name goes on the widget as its object name only; with ShowCaption off, no text of the
    // panel's own is drawn behind the controls.
    auto* p = new Tx11Panel(parent);
    p->setObjectName(name);
    p->set_ShowCaption(false);
    p->set_BevelOuter(bvLowered);
    return p;
}

Tx11Label* NewTitle(const QString& a, const QString& e, QWidget* parent)
{
    auto* l = new Tx11Label(a, e, parent);
    // Starts from the label's own font so that only the weight changes. The bold copy is set for
    // both languages; with just one of them the title would lose its weight when the language is
    // switched.
    QFont f = l->font();
    f.setBold(true);
    l->set_Font_a(f);
    l->set_Font_e(f);
    l->set_FontColor(QColor(0x80, 0x00, 0x80));
    l->set_Transparent(true);
    l->setMinimumHeight(22);
    return l;
}

} // namespace Check_IN_Impl

// ---------------------------------------------------------------------------

void TCheckIN::buildControls()
{
    using namespace Check_IN_Impl;
    // Tool bar.
    auto* bar = NewPanel(this, QStringLiteral("pToolBar"));
    bar->set_GradFill(true);
    bar->set_ColorFrom(QColor(Qt::white));
    bar->set_ColorTo(QColor(0xF0, 0xF0, 0xF0));
    // Fills btnSave, btnCancel, btnPayment, btnPrint and btnClose, which the layout at the end of
    // this method reads, so it has to run before that.
    makeToolBarButtons(bar);

    VehicleTitle = NewTitle(QString(), QString(), this);
    VehicleTitle->setObjectName(QStringLiteral("VehicleTitle"));
    VehicleTitle->set_Alignment(Qt::AlignHCenter);

    // The contract.
    auto* head = NewPanel(this, QStringLiteral("pHeader"));
    // The rows are put into the grid here; the grid joins its panel only in the TLay tree at the
    // end of the method.
    auto* hl = new QGridLayout;
    xContract_id = NewEdit(head, ds, QStringLiteral("Contract_id"), QStringLiteral("xContract_id"));
    xContract_date = NewEdit(head, ds, QStringLiteral("Contract_date"), QStringLiteral("xContract_date"));
    xCust_id = NewEdit(head, ds, QStringLiteral("Cust_id"), QStringLiteral("xCust_id"));
    xCustomerNameA = NewEdit(head, ds, QStringLiteral("CustomerNameA"), QStringLiteral("xCustomerNameA"), 0);
    // With FixedSize 0 the name has no width of its own: this is the least it gets, and the
    // stretch on the header's fourth column lets it grow with the window.
    xCustomerNameA->setMinimumWidth(260);
    TFormRows(hl, head, NewLabel)
        .Cells(QStringLiteral("رقم العقد"), QStringLiteral("Contract No."), {xContract_id})
        .Cells(QStringLiteral("تاريخ العقد"), QStringLiteral("Contract Date"), {xContract_date})
        .Next()
        .Cells(QStringLiteral("العميل"), QStringLiteral("Customer"), {xCust_id, xCustomerNameA}, 2);
    SetControlsEditable({xContract_id, xContract_date, xCust_id, xCustomerNameA}, false);

    // The return: expected beside actual.
    pIN = NewPanel(this, QStringLiteral("pIN"));
    auto* il = new QGridLayout;
    // Kept in a variable, unlike the header's rows, because rows are added in separate statements
    // and Row() is asked for after the last one.
    TFormRows returnRows(il, pIN, NewLabel);
    {
        auto* checkIn = NewTitle(QStringLiteral("العودة"), QStringLiteral("Check IN"), pIN);
        auto* estimated = NewTitle(QStringLiteral("المتوقع"), QStringLiteral("Estimated"), pIN);
        auto* actual = NewTitle(QStringLiteral("الفعلي"), QStringLiteral("Actual"), pIN);
        // The date row has one control more than the others, the calendar button; the 2 lets the
        // heading of the actual values cover the edit and that button.
        returnRows.Cells(checkIn, {estimated, actual}, 2).Next();
    }
    xEstimated_Date_In = NewEdit(pIN, ds, QStringLiteral("Estimated_Date_In"), QStringLiteral("xEstimated_Date_In"));
    xEstimated_Date_In->set_Readonly(true);
    SetControlsEditable({xEstimated_Date_In}, false);
    // The return date is typed or picked from the calendar (its button, or Space).
    xDate_In = NewEdit(pIN, ds, QStringLiteral("Date_In"), QStringLiteral("xDate_In"));
    btnDateIn = new Tx11SpeedButton(QStringLiteral("..."), QStringLiteral("..."), pIN);
    btnDateIn->setObjectName(QStringLiteral("btnDateIn"));
    connect(btnDateIn, &QAbstractButton::clicked, this, guardedSlot([this] { btnDateInClick(); }));
    // The two time edits have no DataSource. The clock time therefore doesn't travel with the row
    // as Date_In does: code has to put it into the edit, and sTime_InChange has to take it from
    // there.
    sEstimated_Time_In = new Tx11TimeEdit(pIN);
    sEstimated_Time_In->setObjectName(QStringLiteral("sEstimated_Time_In"));
    sEstimated_Time_In->setReadOnly(true);
    sEstimated_Time_In->setButtonSymbols(QAbstractSpinBox::NoButtons);
    sTime_In = new Tx11TimeEdit(pIN);
    sTime_In->setObjectName(QStringLiteral("sTime_In"));
    // A clock time reads left to right in both languages (mirrored, "14:35" would show as "35:14").
    sTime_In->setLayoutDirection(Qt::LeftToRight);
    sEstimated_Time_In->setLayoutDirection(Qt::LeftToRight);
    // timeChanged also fires when code sets a different time, not just when the user types, so
    // sTime_InChange runs while the window is being filled too.
    connect(sTime_In, &QTimeEdit::timeChanged, this, guardedSlot([this] { sTime_InChange(); }));
    xEstimatedKmIN = NewValue(pIN, QStringLiteral("xEstimatedKmIN"));
    xEstimatedFuelIN = NewValue(pIN, QStringLiteral("xEstimatedFuelIN"));
    xKm_In = NewEdit(pIN, ds, QStringLiteral("Km_In"), QStringLiteral("xKm_In"));
    xFuel_In = NewEdit(pIN, ds, QStringLiteral("Fuel_In"), QStringLiteral("xFuel_In"));
    // Four characters, so 9999 is the highest fuel counter that can be typed.
    xFuel_In->setMaxLength(4);
    returnRows.Cells(QStringLiteral("التاريخ"), QStringLiteral("Date"), {xEstimated_Date_In, xDate_In, btnDateIn})
        .Next()
        .Cells(QStringLiteral("الوقت"), QStringLiteral("Time"), {sEstimated_Time_In, sTime_In})
        .Next()
        .Cells(QStringLiteral("العداد"), QStringLiteral("KM"), {xEstimatedKmIN, xKm_In})
        .Next()
        .Cells(QStringLiteral("الوقود"), QStringLiteral("Fuel"), {xEstimatedFuelIN, xFuel_In})
        .Next();
    // The last Next() has moved on to an empty row, which takes the spare height and keeps the
    // filled rows together at the top. With the heading in row 0 and four rows below it, that is
    // row 5. A row added later must also end in Next(), or the stretch falls on a filled row.
    il->setRowStretch(returnRows.Row(), 1);

    // The extras: unit price and what it comes to.
    PExtra = NewPanel(this, QStringLiteral("PExtra"));
    auto* el = new QGridLayout;
    TFormRows extraRows(el, PExtra, NewLabel);
    {
        auto* extrasTitle = NewTitle(QStringLiteral("الإضافات"), QStringLiteral("Extras"), PExtra);
        auto* priceTitle = NewTitle(QStringLiteral("سعر الوحدة"), QStringLiteral("Unit Price"), PExtra);
        auto* costTitle = NewTitle(QStringLiteral("التكلفة الإضافية"), QStringLiteral("Extra Cost"), PExtra);
        extraRows.Cells(extrasTitle, {priceTitle, costTitle}).Next();
    }
    // Unless a tab order is set, Qt follows the order of creation: made in row order, the four
    // prices are walked from top to bottom with Tab.
    xExtra_day_cost = NewEdit(PExtra, ds, QStringLiteral("Extra_day_cost"), QStringLiteral("xExtra_day_cost"));
    xExtra_time_cost = NewEdit(PExtra, ds, QStringLiteral("Extra_time_cost"), QStringLiteral("xExtra_time_cost"));
    xExtra_Km_cost = NewEdit(PExtra, ds, QStringLiteral("Extra_Km_cost"), QStringLiteral("xExtra_Km_cost"));
    xFuel_Cost = NewEdit(PExtra, ds, QStringLiteral("Fuel_Cost"), QStringLiteral("xFuel_Cost"));
    xExtra_TotalDays_Cost = NewValue(PExtra, QStringLiteral("xExtra_TotalDays_Cost"));
    xExtra_TotalTime_Cost = NewValue(PExtra, QStringLiteral("xExtra_TotalTime_Cost"));
    xExtra_TotalKM_Cost = NewValue(PExtra, QStringLiteral("xExtra_TotalKM_Cost"));
    xExtra_TotalFuel_Cost = NewValue(PExtra, QStringLiteral("xExtra_TotalFuel_Cost"));
    // The table copies the pointers, so the edits and value labels must exist before it. The
    // English captions go through fromLatin1 and have to stay within that character set; the
    // Arabic ones are UTF-16.
    const struct {
        const char16_t* a;
        const char* e;
        Tx11dbEdit* price;
        Tx11Label* cost;
    } extras[] = {{u"أيام إضافية", "Extra days", xExtra_day_cost, xExtra_TotalDays_Cost},
                  {u"ساعات إضافية", "Extra hours", xExtra_time_cost, xExtra_TotalTime_Cost},
                  {u"كيلو مترات إضافية", "Extra KM", xExtra_Km_cost, xExtra_TotalKM_Cost},
                  {u"الوقود", "Fuel", xFuel_Cost, xExtra_TotalFuel_Cost}};
    for (const auto& x : extras)
        extraRows.Cells(QString::fromUtf16(x.a), QString::fromLatin1(x.e), {x.price, x.cost}).Next();
    el->setRowStretch(extraRows.Row(), 1);

    // Has to come before the layout and the event filters below: it creates pCosts, xSpecial_disc
    // and xSpecial_Cost, which both of them use.
    makeCostsPanel();
    // From top to bottom: tool bar, vehicle title, contract header, return beside extras, invoice
    // summary. The closing Stretch takes the height left over, so the panels keep theirs when the
    // window grows.
    TLay::Column({TLay::Group(bar, TLay::Row({btnSave, btnCancel, btnPayment, btnPrint, btnClose, TLay::Stretch()})
                                       .Margins(4, 2, 4, 2)),
                  VehicleTitle,
                  TLay::Group(head, TLay(hl).Margins(8, 6, 8, 6).ColumnStretch({0, 0, 0, 1})),
                  TLay::Row({TLay::Group(pIN, TLay(il).Margins(8, 6, 8, 6)),
                             TLay::Group(PExtra, TLay(el).Margins(8, 6, 8, 6))})
                      .Spacing(6),
                  pCosts, TLay::Stretch()})
        .Margins(6)
        .Spacing(6)
        .Into(this);

    // Amounts, kilometres and counters are whole numbers.
    for (QWidget* e : {xKm_In, xFuel_In, xExtra_time_cost, xFuel_Cost, xExtra_Km_cost, xExtra_day_cost,
                       xSpecial_disc, xSpecial_Cost})
        e->installEventFilter(this);
    // The dates share the one eventFilter with the eight number boxes above, so it must tell by
    // the watched object which kind it has.
    xDate_In->installEventFilter(this);
    xEstimated_Date_In->installEventFilter(this);
    resize(720, 560);
}

// The tool bar's buttons. Among buttons with the same key the one created last
// answers: Esc cancels while editing, and closes once the window is browsing.
void TCheckIN::makeToolBarButtons(QWidget* bar)
{
    // Created before btnCancel on purpose, as both answer to Esc. The order on screen is set by
    // the row in buildControls, so moving a button there doesn't disturb the keys, whereas
    // reordering the creation here does.
    btnClose = new Tx11dbSpeedButton(QStringLiteral("إغلاق"), QStringLiteral("Close"), bar);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->set_DataSource(ds);
    btnClose->set_DataAction(atCloseForm);
    btnClose->set_HotKey(VK::Escape);
    btnSave = new Tx11dbSpeedButton(QStringLiteral("حفظ"), QStringLiteral("Save"), bar);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->set_DataSource(ds);
    btnSave->set_DataAction(atSave);
    // Function key codes are consecutive: F1 + 1 is F2, and the F1 + 9 of the dues button is F10.
    btnSave->set_HotKey(VK::F1 + 1);
    btnCancel = new Tx11dbSpeedButton(QStringLiteral("إلغاء"), QStringLiteral("Cancel"), bar);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->set_DataSource(ds);
    btnCancel->set_DataAction(atCancel);
    btnCancel->set_HotKey(VK::Escape);
    btnPayment = new Tx11dbSpeedButton(QStringLiteral("مستحقات"), QStringLiteral("Dues"), bar);
    btnPayment->setObjectName(QStringLiteral("btnPayment"));
    btnPayment->set_DataSource(ds);
    // Printing and dues don't depend on the dataset's state, so their handlers can be called
    // during editing as well as after the save.
    btnPayment->set_EnabledWhen(txAllways);
    btnPayment->set_HotKey(VK::F1 + 9);
    btnPayment->OnClick = [this](QObject*) { btnPaymentClick(); };
    btnPrint = new Tx11dbSpeedButton(QStringLiteral("طباعة الفاتورة"), QStringLiteral("Print "), bar);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    btnPrint->set_DataSource(ds);
    btnPrint->set_EnabledWhen(txAllways);
    btnPrint->set_HotKey(scCtrl | 'P');
    btnPrint->OnClick = [this](QObject*) { btnPrintClick(); };
}

// The invoice summary with the special amounts, two a line.
void TCheckIN::makeCostsPanel()
{
    using namespace Check_IN_Impl;
    pCosts = NewPanel(this, QStringLiteral("pCosts"));
    auto* cl = new QGridLayout;
    TFormRows costRows(cl, pCosts, NewLabel);
    // Four columns: two pairs of caption and value.
    costRows.Whole(NewTitle(QStringLiteral("ملخص الفاتورة"), QStringLiteral("Invoice Summary"), pCosts), 4);
    xRent_Cost = NewValue(pCosts, QStringLiteral("xRent_Cost"));
    xDamage_cost = NewValue(pCosts, QStringLiteral("xDamage_cost"));
    xExtra_Cost = NewValue(pCosts, QStringLiteral("xExtra_Cost"));
    xDiscount_Amount = NewValue(pCosts, QStringLiteral("xDiscount_Amount"));
    xTotal_Cost = NewValue(pCosts, QStringLiteral("xTotal_Cost"));
    xCredits = NewValue(pCosts, QStringLiteral("xCredits"));
    xDues = NewValue(pCosts, QStringLiteral("xDues"));
    // The special discount and charge are the only amounts typed in this panel; the other seven
    // are value labels.
    xSpecial_disc = NewEdit(pCosts, ds, QStringLiteral("Special_disc"), QStringLiteral("xSpecial_disc"));
    xSpecial_disc->setMaxLength(14);
    xSpecial_Cost = NewEdit(pCosts, ds, QStringLiteral("Special_Cost"), QStringLiteral("xSpecial_Cost"));
    xSpecial_Cost->setMaxLength(14);
    // Read in pairs, left then right, so the order here is the order on screen. As with the
    // extras, the controls must already exist; a null value marks a gap.
    const struct {
        const char16_t* a;
        const char* e;
        QWidget* value;
    } summary[] = {{u"تكلفة الإيجار", "Rent Cost", xRent_Cost},  {u"خصم خاص:", "Special disc.:", xSpecial_disc},
                   {u"تلفيات", "Damages", xDamage_cost},        {u"تكلفة إضافية:", "Add. Cost:", xSpecial_Cost},
                   {u"الإضافات", "Extras", xExtra_Cost},        {u"الإجمالى", "Total", xTotal_Cost},
                   {u"خصم", "Discount", xDiscount_Amount},      {u"المسدد", "Credits", xCredits},
                   {u"", "", nullptr},                           {u"المتبقى", "Dues", xDues}};
    // Two amounts a line; the gap keeps the dues under the total.
    int i = 0;
    for (const auto& s : summary) {
        // Skip(2) passes over the caption and value columns of the empty pair.
        if (s.value)
            costRows.Cells(QString::fromUtf16(s.a), QString::fromLatin1(s.e), {s.value});
        else
            costRows.Skip(2);
        // The gap counts as an entry too. It is the ninth, so the dues come tenth and land in the
        // right half of the fifth line, below total and credits; uncounted, they would slip to the
        // left half.
        if (++i % 2 == 0)
            costRows.Next();
    }
    // One bold font, taken from the dues label, serves the total as well, and is set for both
    // languages.
    QFont bold = xDues->font();
    bold.setBold(true);
    xDues->set_Font_a(bold);
    xDues->set_Font_e(bold);
    xTotal_Cost->set_Font_a(bold);
    xTotal_Cost->set_Font_e(bold);
    // This grid goes into its panel here, which is why buildControls places pCosts directly
    // instead of through TLay::Group.
    TLay(cl).Margins(8, 6, 8, 6).Into(pCosts);
}
