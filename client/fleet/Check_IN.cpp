#include "Check_IN.h"

#include "Amount_Decimals.h"
#include "Client_Main_Form.h"
#include "Atomic_Batch.h"
#include "Document_Batches.h"
#include "ClientDataSet.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Settings.h"
#include "Common_Types_Shared.h"
#include "Common_Types_Widgets.h"
#include "Data_Module_Link.h"
#include "DataSource.h"
#include "Fleet_Entries.h"
#include "Layout_Unit_Vehicle.h"
#include "Master_Layout.h"
#include "Master_Layout_Data.h"
#include "Server_Classes.h"
#include "T11_Controls.h"
#include "T11_Dates.h"
#include "T11_Form_Calendar.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T11_dbControls.h"
#include "T11_dbControls_Fields.h"
#include "WireText.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace Check_IN_Impl {

// The ten fields whose changes the amounts follow.
const char* const ChangeFields[] = {"Extra_Km_cost", "Extra_day_cost", "Extra_time_cost", "Fuel_Cost", "Special_disc",
                                    "Date_In",       "Time_In",        "Km_In",           "Fuel_In",   "Special_Cost"};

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
    auto* p = new Tx11Panel(parent);
    p->setObjectName(name);
    p->set_ShowCaption(false);
    p->set_BevelOuter(bvLowered);
    return p;
}

Tx11Label* NewTitle(const QString& a, const QString& e, QWidget* parent)
{
    auto* l = new Tx11Label(a, e, parent);
    QFont f = l->font();
    f.setBold(true);
    l->set_Font_a(f);
    l->set_Font_e(f);
    l->set_FontColor(QColor(0x80, 0x00, 0x80));
    l->set_Transparent(true);
    l->setMinimumHeight(22);
    return l;
}

void SetAmount(Tx11Label* l, Currency amount)
{
    l->set_Captions(Amounts::AmountText(amount), Amounts::AmountText(amount));
}

} // namespace Check_IN_Impl

// ---------------------------------------------------------------------------

TCheckIN::TCheckIN(TVehicle* AVehicle)
    : TSynchForm(nullptr)
{
    setObjectName(QStringLiteral("CheckIN"));
    // A refusal shows its message and leaves the constructor with EAbort.
    OpenSynch(CurrentUser.User_id, QStringLiteral("TCheckIN"), QStringLiteral("Contract"),
              QString::number(AVehicle->Contract.Contract_id), QStringLiteral("-1"), QStringLiteral("-1"));
    Vehicle = AVehicle;
    m_vehicleId = AVehicle->Item_id;
    m_titleA = AVehicle->StaticInfoRec.Title_a;
    m_titleE = AVehicle->StaticInfoRec.Title_e;
    m_plate = AVehicle->StaticInfoRec.Plate_id;
    Contract.Assign(AVehicle->Contract);

    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::MDIChild);
    Fx->set_Captions(QStringLiteral("عودة سيارة"), QStringLiteral("Check IN"));
    Fx->Options = FoAutoCenter | FoSavePosition | FoAutoFree;
    Fx->BiStrings.Add(2, QStringLiteral("تاريخ العودة أكبر من تاريخ اليوم."),
                      QStringLiteral("Check-IN date is greater than current date."), RaNothing);
    Fx->BiStrings.Add(3, QStringLiteral("تاريخ العودة غير صحيح."), QStringLiteral("InValid Check-IN date."), RaNothing);
    Fx->BiStrings.Add(4, QStringLiteral("وقت العودة أكبر من الوقت الحالي."),
                      QStringLiteral("Chech-IN time is greater than current time."), RaNothing);
    Fx->BiStrings.Add(5, QStringLiteral("تاريخ العودة أقل من تاريخ الخروج."),
                      QStringLiteral("Check-IN date is less than Out of date."), RaNothing);
    Fx->BiStrings.Add(6, QStringLiteral("وقت العودة أقل من وقت الخروج."),
                      QStringLiteral("Chech-IN time is less than Out of time."), RaNothing);
    Fx->BiStrings.Add(7, QStringLiteral("عداد الخروج أكبر من عداد العودة."),
                      QStringLiteral("Fuel Out is greater than Chech-IN Fuel."), RaNothing);
    Fx->BiStrings.Add(8, QStringLiteral("لا يمكن إتمام الإجراءات فى وجود مستحقات متبقية."),
                      QStringLiteral("Can't proceed with dues remained."), RaNothing);
    Fx->BiStrings.Add(9, QStringLiteral("ستتم إجراءات الوصول مع وجود مستحقات متبقية."),
                      QStringLiteral("Check IN Will proceed with dues remained."), RaNothing);
    Fx->BeforeOpen = [this](QObject*, bool& Cancel) { FxOpen(Cancel); };
    Fx->OnLangChange = [this](Tx11Form*) { FxLangChange(); };
    Fx->OnActivate = [this] { guarded([this] { FormActivate(); }); };

    db = new ClientDataSet(this);
    db->setObjectName(QStringLiteral("db"));
    ds = new DataSource(db, this);
    for (const char* name : {"Contract_date", "Date_Out", "Estimated_Date_In", "Date_In"})
        db->addField(std::make_unique<Tx11DateField>(QString::fromLatin1(name)));
    db->addCalculatedField(QStringLiteral("CustomerNameA"), DataType::String, 100);
    db->addCalculatedField(QStringLiteral("CustomerNameE"), DataType::String, 100);
    db->onCalcFields = [this](ClientDataSet&) { db1CalcFields(); };
    db->beforePost = [this](ClientDataSet&) { db1BeforePost(); };
    db->afterPost = [this](ClientDataSet&) { db1AfterPost(); };
    // Cancelling the check-in abandons it.
    db->afterCancel = [this](ClientDataSet&) { Fx->Close(); };

    buildControls();
    Fx->Loaded();
}

TCheckIN::~TCheckIN()
{
    if (SynchHeld) {
        try {
            CloseSynch();
        } catch (...) {
            // The lock's row goes stale by itself; nothing to tell at this point.
        }
    }
}

void TCheckIN::closeEvent(QCloseEvent* event)
{
    if (SynchHeld)
        guarded([this] { releaseLock(); });
    TSynchForm::closeEvent(event);
}

void TCheckIN::buildControls()
{
    using namespace Check_IN_Impl;
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(6, 6, 6, 6);
    main->setSpacing(6);

    // Tool bar. Among buttons with the same key the one created last answers:
    // Esc cancels while editing, and closes once the window is browsing.
    auto* bar = NewPanel(this, QStringLiteral("pToolBar"));
    bar->set_GradFill(true);
    bar->set_ColorFrom(QColor(Qt::white));
    bar->set_ColorTo(QColor(0xF0, 0xF0, 0xF0));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(4, 2, 4, 2);
    btnClose = new Tx11dbSpeedButton(QStringLiteral("إغلاق"), QStringLiteral("Close"), bar);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->set_DataSource(ds);
    btnClose->set_DataAction(atCloseForm);
    btnClose->set_HotKey(VK::Escape);
    btnSave = new Tx11dbSpeedButton(QStringLiteral("حفظ"), QStringLiteral("Save"), bar);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->set_DataSource(ds);
    btnSave->set_DataAction(atSave);
    btnSave->set_HotKey(VK::F1 + 1);
    btnCancel = new Tx11dbSpeedButton(QStringLiteral("إلغاء"), QStringLiteral("Cancel"), bar);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnCancel->set_DataSource(ds);
    btnCancel->set_DataAction(atCancel);
    btnCancel->set_HotKey(VK::Escape);
    btnPayment = new Tx11dbSpeedButton(QStringLiteral("مستحقات"), QStringLiteral("Dues"), bar);
    btnPayment->setObjectName(QStringLiteral("btnPayment"));
    btnPayment->set_DataSource(ds);
    btnPayment->set_EnabledWhen(txAllways);
    btnPayment->set_HotKey(VK::F1 + 9);
    btnPayment->OnClick = [this](QObject*) { btnPaymentClick(); };
    btnPrint = new Tx11dbSpeedButton(QStringLiteral("طباعة الفاتورة"), QStringLiteral("Print "), bar);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    btnPrint->set_DataSource(ds);
    btnPrint->set_EnabledWhen(txAllways);
    btnPrint->set_HotKey(scCtrl | 'P');
    btnPrint->OnClick = [this](QObject*) { btnPrintClick(); };
    for (QWidget* b : {static_cast<QWidget*>(btnSave), static_cast<QWidget*>(btnCancel),
                       static_cast<QWidget*>(btnPayment), static_cast<QWidget*>(btnPrint),
                       static_cast<QWidget*>(btnClose)})
        barLayout->addWidget(b);
    barLayout->addStretch(1);
    main->addWidget(bar);

    VehicleTitle = NewTitle(QString(), QString(), this);
    VehicleTitle->setObjectName(QStringLiteral("VehicleTitle"));
    VehicleTitle->set_Alignment(Qt::AlignHCenter);
    main->addWidget(VehicleTitle);

    // The contract.
    auto* head = NewPanel(this, QStringLiteral("pHeader"));
    auto* hl = new QGridLayout(head);
    hl->setContentsMargins(8, 6, 8, 6);
    xContract_id = NewEdit(head, ds, QStringLiteral("Contract_id"), QStringLiteral("xContract_id"));
    xContract_date = NewEdit(head, ds, QStringLiteral("Contract_date"), QStringLiteral("xContract_date"));
    xCust_id = NewEdit(head, ds, QStringLiteral("Cust_id"), QStringLiteral("xCust_id"));
    xCustomerNameA = NewEdit(head, ds, QStringLiteral("CustomerNameA"), QStringLiteral("xCustomerNameA"), 0);
    xCustomerNameA->setMinimumWidth(260);
    hl->addWidget(NewLabel(QStringLiteral("رقم العقد"), QStringLiteral("Contract No."), head), 0, 0);
    hl->addWidget(xContract_id, 0, 1);
    hl->addWidget(NewLabel(QStringLiteral("تاريخ العقد"), QStringLiteral("Contract Date"), head), 0, 2);
    hl->addWidget(xContract_date, 0, 3);
    hl->addWidget(NewLabel(QStringLiteral("العميل"), QStringLiteral("Customer"), head), 1, 0);
    hl->addWidget(xCust_id, 1, 1);
    hl->addWidget(xCustomerNameA, 1, 2, 1, 2);
    hl->setColumnStretch(3, 1);
    SetControlsEditable({xContract_id, xContract_date, xCust_id, xCustomerNameA}, false);
    main->addWidget(head);

    auto* middle = new QHBoxLayout;
    middle->setSpacing(6);

    // The return: expected beside actual.
    pIN = NewPanel(this, QStringLiteral("pIN"));
    auto* il = new QGridLayout(pIN);
    il->setContentsMargins(8, 6, 8, 6);
    il->addWidget(NewTitle(QStringLiteral("العودة"), QStringLiteral("Check IN"), pIN), 0, 0);
    il->addWidget(NewTitle(QStringLiteral("المتوقع"), QStringLiteral("Estimated"), pIN), 0, 1);
    il->addWidget(NewTitle(QStringLiteral("الفعلي"), QStringLiteral("Actual"), pIN), 0, 2, 1, 2);
    xEstimated_Date_In = NewEdit(pIN, ds, QStringLiteral("Estimated_Date_In"), QStringLiteral("xEstimated_Date_In"));
    xEstimated_Date_In->set_Readonly(true);
    SetControlsEditable({xEstimated_Date_In}, false);
    // The return date is typed or picked from the calendar (its button, or Space).
    xDate_In = NewEdit(pIN, ds, QStringLiteral("Date_In"), QStringLiteral("xDate_In"));
    btnDateIn = new Tx11SpeedButton(QStringLiteral("..."), QStringLiteral("..."), pIN);
    btnDateIn->setObjectName(QStringLiteral("btnDateIn"));
    connect(btnDateIn, &QAbstractButton::clicked, this, guardedSlot([this] { btnDateInClick(); }));
    sEstimated_Time_In = new Tx11TimeEdit(pIN);
    sEstimated_Time_In->setObjectName(QStringLiteral("sEstimated_Time_In"));
    sEstimated_Time_In->setReadOnly(true);
    sEstimated_Time_In->setButtonSymbols(QAbstractSpinBox::NoButtons);
    sTime_In = new Tx11TimeEdit(pIN);
    sTime_In->setObjectName(QStringLiteral("sTime_In"));
    // A clock time reads left to right in both languages (mirrored, "14:35" would show as "35:14").
    sTime_In->setLayoutDirection(Qt::LeftToRight);
    sEstimated_Time_In->setLayoutDirection(Qt::LeftToRight);
    connect(sTime_In, &QTimeEdit::timeChanged, this, guardedSlot([this] { sTime_InChange(); }));
    xEstimatedKmIN = NewValue(pIN, QStringLiteral("xEstimatedKmIN"));
    xEstimatedFuelIN = NewValue(pIN, QStringLiteral("xEstimatedFuelIN"));
    xKm_In = NewEdit(pIN, ds, QStringLiteral("Km_In"), QStringLiteral("xKm_In"));
    xFuel_In = NewEdit(pIN, ds, QStringLiteral("Fuel_In"), QStringLiteral("xFuel_In"));
    xFuel_In->setMaxLength(4);
    il->addWidget(NewLabel(QStringLiteral("التاريخ"), QStringLiteral("Date"), pIN), 1, 0);
    il->addWidget(xEstimated_Date_In, 1, 1);
    il->addWidget(xDate_In, 1, 2);
    il->addWidget(btnDateIn, 1, 3);
    il->addWidget(NewLabel(QStringLiteral("الوقت"), QStringLiteral("Time"), pIN), 2, 0);
    il->addWidget(sEstimated_Time_In, 2, 1);
    il->addWidget(sTime_In, 2, 2);
    il->addWidget(NewLabel(QStringLiteral("العداد"), QStringLiteral("KM"), pIN), 3, 0);
    il->addWidget(xEstimatedKmIN, 3, 1);
    il->addWidget(xKm_In, 3, 2);
    il->addWidget(NewLabel(QStringLiteral("الوقود"), QStringLiteral("Fuel"), pIN), 4, 0);
    il->addWidget(xEstimatedFuelIN, 4, 1);
    il->addWidget(xFuel_In, 4, 2);
    il->setRowStretch(5, 1);
    middle->addWidget(pIN);

    // The extras: unit price and what it comes to.
    PExtra = NewPanel(this, QStringLiteral("PExtra"));
    auto* el = new QGridLayout(PExtra);
    el->setContentsMargins(8, 6, 8, 6);
    el->addWidget(NewTitle(QStringLiteral("الإضافات"), QStringLiteral("Extras"), PExtra), 0, 0);
    el->addWidget(NewTitle(QStringLiteral("سعر الوحدة"), QStringLiteral("Unit Price"), PExtra), 0, 1);
    el->addWidget(NewTitle(QStringLiteral("التكلفة الإضافية"), QStringLiteral("Extra Cost"), PExtra), 0, 2);
    xExtra_day_cost = NewEdit(PExtra, ds, QStringLiteral("Extra_day_cost"), QStringLiteral("xExtra_day_cost"));
    xExtra_time_cost = NewEdit(PExtra, ds, QStringLiteral("Extra_time_cost"), QStringLiteral("xExtra_time_cost"));
    xExtra_Km_cost = NewEdit(PExtra, ds, QStringLiteral("Extra_Km_cost"), QStringLiteral("xExtra_Km_cost"));
    xFuel_Cost = NewEdit(PExtra, ds, QStringLiteral("Fuel_Cost"), QStringLiteral("xFuel_Cost"));
    xExtra_TotalDays_Cost = NewValue(PExtra, QStringLiteral("xExtra_TotalDays_Cost"));
    xExtra_TotalTime_Cost = NewValue(PExtra, QStringLiteral("xExtra_TotalTime_Cost"));
    xExtra_TotalKM_Cost = NewValue(PExtra, QStringLiteral("xExtra_TotalKM_Cost"));
    xExtra_TotalFuel_Cost = NewValue(PExtra, QStringLiteral("xExtra_TotalFuel_Cost"));
    const struct {
        const char16_t* a;
        const char* e;
        Tx11dbEdit* price;
        Tx11Label* cost;
    } extras[] = {{u"أيام إضافية", "Extra days", xExtra_day_cost, xExtra_TotalDays_Cost},
                  {u"ساعات إضافية", "Extra hours", xExtra_time_cost, xExtra_TotalTime_Cost},
                  {u"كيلو مترات إضافية", "Extra KM", xExtra_Km_cost, xExtra_TotalKM_Cost},
                  {u"الوقود", "Fuel", xFuel_Cost, xExtra_TotalFuel_Cost}};
    int row = 1;
    for (const auto& x : extras) {
        el->addWidget(NewLabel(QString::fromUtf16(x.a), QString::fromLatin1(x.e), PExtra), row, 0);
        el->addWidget(x.price, row, 1);
        el->addWidget(x.cost, row, 2);
        ++row;
    }
    el->setRowStretch(row, 1);
    middle->addWidget(PExtra);
    main->addLayout(middle);

    // The invoice summary with the special amounts.
    pCosts = NewPanel(this, QStringLiteral("pCosts"));
    auto* cl = new QGridLayout(pCosts);
    cl->setContentsMargins(8, 6, 8, 6);
    cl->addWidget(NewTitle(QStringLiteral("ملخص الفاتورة"), QStringLiteral("Invoice Summary"), pCosts), 0, 0, 1, 4);
    xRent_Cost = NewValue(pCosts, QStringLiteral("xRent_Cost"));
    xDamage_cost = NewValue(pCosts, QStringLiteral("xDamage_cost"));
    xExtra_Cost = NewValue(pCosts, QStringLiteral("xExtra_Cost"));
    xDiscount_Amount = NewValue(pCosts, QStringLiteral("xDiscount_Amount"));
    xTotal_Cost = NewValue(pCosts, QStringLiteral("xTotal_Cost"));
    xCredits = NewValue(pCosts, QStringLiteral("xCredits"));
    xDues = NewValue(pCosts, QStringLiteral("xDues"));
    xSpecial_disc = NewEdit(pCosts, ds, QStringLiteral("Special_disc"), QStringLiteral("xSpecial_disc"));
    xSpecial_disc->setMaxLength(14);
    xSpecial_Cost = NewEdit(pCosts, ds, QStringLiteral("Special_Cost"), QStringLiteral("xSpecial_Cost"));
    xSpecial_Cost->setMaxLength(14);
    const struct {
        const char16_t* a;
        const char* e;
        QWidget* value;
    } summary[] = {{u"تكلفة الإيجار", "Rent Cost", xRent_Cost},  {u"خصم خاص:", "Special disc.:", xSpecial_disc},
                   {u"تلفيات", "Damages", xDamage_cost},        {u"تكلفة إضافية:", "Add. Cost:", xSpecial_Cost},
                   {u"الإضافات", "Extras", xExtra_Cost},        {u"الإجمالى", "Total", xTotal_Cost},
                   {u"خصم", "Discount", xDiscount_Amount},      {u"المسدد", "Credits", xCredits},
                   {u"", "", nullptr},                           {u"المتبقى", "Dues", xDues}};
    int i = 0;
    for (const auto& s : summary) {
        const int r = 1 + i / 2;
        const int c = (i % 2) * 2;
        ++i;
        if (!s.value)
            continue;
        cl->addWidget(NewLabel(QString::fromUtf16(s.a), QString::fromLatin1(s.e), pCosts), r, c);
        cl->addWidget(s.value, r, c + 1);
    }
    QFont bold = xDues->font();
    bold.setBold(true);
    xDues->set_Font_a(bold);
    xDues->set_Font_e(bold);
    xTotal_Cost->set_Font_a(bold);
    xTotal_Cost->set_Font_e(bold);
    main->addWidget(pCosts);
    main->addStretch(1);

    // Amounts, kilometres and counters are whole numbers.
    for (QWidget* e : {xKm_In, xFuel_In, xExtra_time_cost, xFuel_Cost, xExtra_Km_cost, xExtra_day_cost,
                       xSpecial_disc, xSpecial_Cost})
        e->installEventFilter(this);
    xDate_In->installEventFilter(this);
    xEstimated_Date_In->installEventFilter(this);
    resize(720, 560);
}

TLedgerPostings TCheckIN::CheckInPostings() const
{
    // The contract as the server holds it (not checked in yet) and as it is
    // with this return: the difference is the extras, the special charge less
    // the special discount, at the return date.
    Postings::TContractDoc after = Contract.Document();
    after.Check_in = true;
    return Document_Batches::ContractChange(Document_Batches::StoredContract(Contract.Contract_id), after);
}

// ---- Opening -----------------------------------------------------------------

void TCheckIN::FxOpen(bool& Cancel)
{
    try {
        int D = 0, T = 0;
        AdminClient().GetServerDateAndTime(D, T);
        OpenData();
        if (!db->active()) {
            Cancel = true;
            return;
        }
        ShowEstimates();
        InFieldChange = true;
        try {
            db->edit();
            db->fieldByName(QStringLiteral("Date_In"))->setAsInteger(D);
            db->fieldByName(QStringLiteral("Time_In"))->setAsInteger(T);
        } catch (...) {
            InFieldChange = false;
            throw;
        }
        InFieldChange = false;
        showTimes();
        Contract.Date_In = db->fieldByName(QStringLiteral("Date_In"))->asInteger();
        Contract.Time_In = db->fieldByName(QStringLiteral("Time_In"))->asInteger();
        // The figures of a return not yet saved are shown, not stored: a cancelled check-in leaves the
        // contract's row as it was. The save writes them with the return.
        Contract.ReadAmounts();
        ShowAmounts();
        ShowHeader();
        FormActivate();
    } catch (const EAbort&) {
        Cancel = true;
    } catch (const Exception& e) {
        ShowError(objectName() + QStringLiteral(": ") + e.message());
        Cancel = true;
    }
}

void TCheckIN::OpenData()
{
    using namespace Check_IN_Impl;
    try {
        OpenQuery(*db, QStringLiteral("Check_IN"),
                  QStringLiteral("Select * From Contracts_a Where Contract_id = ") +
                      QString::number(Contract.Contract_id) + QStringLiteral(";"));
        if (!db->active())
            return;
        for (const char* name : ChangeFields)
            db->fieldByName(QString::fromLatin1(name))->onChange = [this](Field& f) { Field_Change(f); };
    } catch (const Exception& e) {
        ShowError(objectName() + QStringLiteral(": ") + e.message());
    }
}

void TCheckIN::ShowEstimates()
{
    xEstimatedKmIN->set_Captions(QString::number(Contract.Km_In), QString::number(Contract.Km_In));
    xEstimatedFuelIN->set_Captions(QString::number(Contract.Fuel_In), QString::number(Contract.Fuel_In));
    const QSignalBlocker block(sEstimated_Time_In);
    sEstimated_Time_In->setTime(IntToTime(db->fieldByName(QStringLiteral("Estimated_Time_In"))->asInteger()));
}

void TCheckIN::ShowHeader()
{
    VehicleTitle->set_Captions(m_titleA + QStringLiteral(" - ") + m_plate, m_titleE + QStringLiteral(" - ") + m_plate);
    FxLangChange();
}

void TCheckIN::FxLangChange()
{
    xCustomerNameA->set_DataField(layoutDirection() == Qt::RightToLeft ? QStringLiteral("CustomerNameA")
                                                                       : QStringLiteral("CustomerNameE"));
}

void TCheckIN::FormActivate()
{
    if (!db->active())
        return;
    sEstimated_Time_In->set_TwelveHour(SetupData.TimeAM_PM);
    sTime_In->set_TwelveHour(SetupData.TimeAM_PM);
}

void TCheckIN::showTimes()
{
    const QSignalBlocker block(sTime_In);
    sTime_In->setTime(IntToTime(db->fieldByName(QStringLiteral("Time_In"))->asInteger()));
}

void TCheckIN::ShowAmounts()
{
    using namespace Check_IN_Impl;
    SetAmount(xRent_Cost, Contract.RentCost);
    SetAmount(xDamage_cost, Contract.DamagesCost);
    SetAmount(xExtra_TotalDays_Cost, Contract.ExtraDaysCost);
    SetAmount(xExtra_TotalTime_Cost, Contract.ExtraHoursCost);
    SetAmount(xExtra_TotalKM_Cost, Contract.ExtraKmCost);
    SetAmount(xExtra_TotalFuel_Cost, Contract.ExtraFuelCost);
    SetAmount(xExtra_Cost, Contract.ExtraCost);
    SetAmount(xDiscount_Amount, Contract.DiscountAmount);
    SetAmount(xTotal_Cost, Contract.TotalCost);
    SetAmount(xCredits, Contract.Credits);
    SetAmount(xDues, Contract.Dues);
}

void TCheckIN::db1CalcFields()
{
    const int cust = db->fieldByName(QStringLiteral("Cust_id"))->asInteger();
    Field* a = db->fieldByName(QStringLiteral("CustomerNameA"));
    Field* e = db->fieldByName(QStringLiteral("CustomerNameE"));
    if (db->fieldByName(QStringLiteral("Cust_id"))->isNull() || cust <= 0) {
        a->setValue(QString());
        e->setValue(QString());
        return;
    }
    const QString criteria = QStringLiteral("Item_ID =") + QString::number(cust);
    a->setValue(ServerDLookup(QStringLiteral("customers"), QStringLiteral("Name_A"), criteria).toString());
    e->setValue(ServerDLookup(QStringLiteral("customers"), QStringLiteral("Name_E"), criteria).toString());
}

// ---- Typing ------------------------------------------------------------------

void TCheckIN::Field_Change(Field& Sender)
{
    if (InFieldChange)
        return;
    InFieldChange = true;
    const auto done = qScopeGuard([this] { InFieldChange = false; });
    const QString name = Sender.fieldName();
    if (name.compare(QStringLiteral("Date_In"), Qt::CaseInsensitive) == 0)
        Contract.Date_In = Sender.asInteger();
    else if (name.compare(QStringLiteral("Time_In"), Qt::CaseInsensitive) == 0)
        Contract.Time_In = Sender.asInteger();
    else {
        DefaultNullFields({&Sender}, 0);
        if (name.compare(QStringLiteral("Km_In"), Qt::CaseInsensitive) == 0)
            Contract.Km_In = Sender.asInteger();
        else if (name.compare(QStringLiteral("Fuel_In"), Qt::CaseInsensitive) == 0)
            Contract.Fuel_In = Sender.asInteger();
        else if (name.compare(QStringLiteral("Extra_day_cost"), Qt::CaseInsensitive) == 0)
            Contract.Extra_day_cost = Sender.asCurrency();
        else if (name.compare(QStringLiteral("Extra_time_cost"), Qt::CaseInsensitive) == 0)
            Contract.Extra_time_cost = Sender.asCurrency();
        else if (name.compare(QStringLiteral("Fuel_Cost"), Qt::CaseInsensitive) == 0)
            Contract.Fuel_Cost = Sender.asCurrency();
        else if (name.compare(QStringLiteral("Extra_Km_cost"), Qt::CaseInsensitive) == 0)
            Contract.Extra_Km_cost = Sender.asCurrency();
        else if (name.compare(QStringLiteral("Special_disc"), Qt::CaseInsensitive) == 0)
            Contract.Special_disc = Sender.asCurrency();
        else if (name.compare(QStringLiteral("Special_Cost"), Qt::CaseInsensitive) == 0)
            Contract.Special_Cost = Sender.asCurrency();
    }
    Contract.ReadAmounts();  // the totals are written with the save
    ShowAmounts();
}

void TCheckIN::sTime_InChange()
{
    if (!db->active() || db->isEmpty() || m_saved)
        return;
    if (db->state() != DataSetState::Edit && db->state() != DataSetState::Insert)
        db->edit();
    db->fieldByName(QStringLiteral("Time_In"))->setAsInteger(TimeToInt(sTime_In->time()));
}

void TCheckIN::btnDateInClick()
{
    if (!db->active() || db->isEmpty() || m_saved || db->fieldByName(QStringLiteral("Date_In"))->isNull())
        return;
    int date = 0;  // the calendar opens on today
    if (SelectDate(date, false) && date > 0) {
        if (db->state() != DataSetState::Edit && db->state() != DataSetState::Insert)
            db->edit();
        db->fieldByName(QStringLiteral("Date_In"))->setAsInteger(date);
    }
}

bool TCheckIN::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return TSynchForm::eventFilter(watched, event);
    auto* ke = static_cast<QKeyEvent*>(event);
    if (watched == xDate_In || watched == xEstimated_Date_In) {
        if (ke->key() == Qt::Key_Space && ke->modifiers() == Qt::NoModifier) {
            if (watched == xDate_In)
                btnDateIn->click();
            return true;
        }
        return false;
    }
    // The number edits take typing only while there is a record; what they take is their field's (an
    // amount its decimals, a count whole numbers, refused visibly by the box).
    const QString text = ke->text();
    if (text.isEmpty() || !text.at(0).isPrint()) {
        if (ke->key() != Qt::Key_Backspace)
            return false;
    }
    const bool record = db->active() && !db->isEmpty();
    return !record;
}

// ---- Saving ------------------------------------------------------------------

void TCheckIN::ValidateCheckIn()
{
    int D = 0, T = 0;
    AdminClient().GetServerDateAndTime(D, T);
    Field* dateIn = db->fieldByName(QStringLiteral("Date_In"));
    if (dateIn->isNull() || dateIn->asInteger() <= 0) {
        xDate_In->setFocus();
        ShowErrorAndAbort(Fx->GetStr(3), xDate_In);
    }
    const int dIn = dateIn->asInteger();
    const int tIn = db->fieldByName(QStringLiteral("Time_In"))->asInteger();
    const int dOut = db->fieldByName(QStringLiteral("Date_Out"))->asInteger();
    const int tOut = db->fieldByName(QStringLiteral("Time_Out"))->asInteger();
    if (dIn > D)
        ShowErrorAndAbort(Fx->GetStr(2), xDate_In);
    if (dIn == D && tIn > T)
        ShowErrorAndAbort(Fx->GetStr(4), sTime_In);
    if (dIn < dOut)
        ShowErrorAndAbort(Fx->GetStr(5), xDate_In);
    if (dIn == dOut && tIn < tOut)
        ShowErrorAndAbort(Fx->GetStr(6), sTime_In);
    if (db->fieldByName(QStringLiteral("Fuel_In"))->asInteger() < db->fieldByName(QStringLiteral("Fuel_out"))->asInteger())
        ShowErrorAndAbort(Fx->GetStr(7), xFuel_In);
}

void TCheckIN::db1BeforePost()
{
    ValidateCheckIn();
    if (!Contract.Dues.isZero()) {
        if (!SetupData.AllowDues)
            ShowErrorAndAbort(Fx->GetStr(8));
        if (!Sure(Fx->GetStr(9), false))
            throw EAbort();
    }
    db->fieldByName(QStringLiteral("Check_in"))->setAsBoolean(true);
}

void TCheckIN::db1AfterPost()
{
    TLedgerPostings postings = CheckInPostings();
    const int kmIn = db->fieldByName(QStringLiteral("Km_In"))->asInteger();

    // The contract's row, the extras on the customer's ledger at the return
    // date, and the vehicle available again without a contract at the
    // kilometres in: one batch, written whole or not at all.
    TAtomicBatch batch;
    const int rowStep = batch.ApplyUpdates(*db);
    const int totalsStep = batch.Add(TMethodAdminClient::ExecCall(WireText::encodeUrlLP(Contract.TotalsSql())));
    postings.AddTo(batch);
    const int vehicleStep = batch.Add(TMethodAdminClient::ExecCall(WireText::encodeUrlLP(
        QStringLiteral("update Vehicles set Status_id = 0 , Contract_id =-1  , Current_km =") + QString::number(kmIn) +
        QStringLiteral(" ") + QStringLiteral("Where Item_ID = ") + QString::number(m_vehicleId))));
    QString reason;
    const bool saved = batch.Run(reason);
    if (!saved) {
        const int step = batch.FailedStep();
        if (step == rowStep || step == totalsStep || step < 0)
            ShowError(QStringLiteral("Error: ") + reason);
        else if (step != vehicleStep)
            ShowError(ArabicOrEnglish(QStringLiteral("تعذر ترحيل الإضافات إلى حساب العميل، فلم يتم حفظ العودة."),
                                      QStringLiteral("The extras could not be posted to the customer's ledger, so "
                                                     "the check-in was not saved.")) +
                      QStringLiteral("\n") + reason);
        else
            ShowError(ArabicOrEnglish(QStringLiteral("تعذر تحويل السيارة إلى متاحة، فلم يتم حفظ العودة."),
                                      QStringLiteral("The vehicle could not be made available, so the check-in was "
                                                     "not saved.")) +
                      QStringLiteral("\n") + reason);
        // Nothing was written: the row as the server holds it, with what the user typed.
        putInputBack();
        return;
    }
    RefreshProviderAfterSave(QStringLiteral("Check_IN"));

    m_saved = true;
    lockInput();
    // The board follows: the tile shows the vehicle available (the board may
    // have been rebuilt meanwhile; then its new tile is reloaded).
    guarded([this] {
        if (Vehicle)
            Vehicle->Reload();
        else if (MasterLayout)
            MasterLayout->RefreshVehicle(m_vehicleId);
    });
    // The final statement; the print takes the contract's lock itself.
    releaseLock();
    runEntry(Contract.Contract_Type == 1 ? QStringLiteral("PrintRep405") : QStringLiteral("PrintRep404"));
    retakeLock();
}

void TCheckIN::lockInput()
{
    pIN->setEnabled(false);
    PExtra->setEnabled(false);
    pCosts->setEnabled(false);
    SetControlsEditable({xDate_In, sTime_In, xKm_In, xFuel_In, xExtra_day_cost, xExtra_time_cost, xExtra_Km_cost,
                         xFuel_Cost, xSpecial_disc, xSpecial_Cost},
                        false);
}

void TCheckIN::putInputBack()
{
    OpenData();
    if (!db->active() || db->isEmpty())
        return;
    InFieldChange = true;
    const auto done = qScopeGuard([this] { InFieldChange = false; });
    db->edit();
    const struct {
        const char* name;
        QVariant value;
    } values[] = {{"Date_In", Contract.Date_In},
                  {"Time_In", Contract.Time_In},
                  {"Km_In", Contract.Km_In},
                  {"Fuel_In", Contract.Fuel_In},
                  {"Extra_day_cost", QVariant::fromValue(Contract.Extra_day_cost)},
                  {"Extra_time_cost", QVariant::fromValue(Contract.Extra_time_cost)},
                  {"Extra_Km_cost", QVariant::fromValue(Contract.Extra_Km_cost)},
                  {"Fuel_Cost", QVariant::fromValue(Contract.Fuel_Cost)},
                  {"Special_disc", QVariant::fromValue(Contract.Special_disc)},
                  {"Special_Cost", QVariant::fromValue(Contract.Special_Cost)}};
    for (const auto& v : values)
        db->fieldByName(QString::fromLatin1(v.name))->setValue(v.value);
    showTimes();
}

// ---- Buttons -----------------------------------------------------------------

void TCheckIN::releaseLock()
{
    if (SynchHeld) {
        CloseSynch();
        SynchHeld = false;
    }
}

void TCheckIN::retakeLock()
{
    if (!SynchHeld)
        OpenSynch(CurrentUser.User_id, QStringLiteral("TCheckIN"), QStringLiteral("Contract"),
                  QString::number(Contract.Contract_id), QStringLiteral("-1"), QStringLiteral("-1"));
}

void TCheckIN::runEntry(const QString& Name)
{
    TFleetEntryArgs args;
    // After the check-in the tile no longer carries this contract: the
    // entries take it by its number.
    args.Tile = m_saved ? nullptr : Vehicle.data();
    args.VehicleId = m_vehicleId;
    args.ContractId = Contract.Contract_id;
    args.VoucherId = -1;
    args.Plate = m_plate;
    args.Contract = &Contract;
    guarded([&] { RunFleetEntry(Name, args); });
}

void TCheckIN::btnPrintClick()
{
    releaseLock();
    runEntry(Contract.Contract_Type == 1 ? QStringLiteral("PrintRep402") : QStringLiteral("PrintRep401"));
    retakeLock();
}

void TCheckIN::btnPaymentClick()
{
    xContract_id->setFocus();
    if (Contract.Dues.isZero())
        return;
    const QString entry = Contract.Dues > Currency() ? QStringLiteral("OpenVoucherCollect")
                                                     : QStringLiteral("OpenVoucherOutlay");
    // The voucher dialog takes the contract's lock itself. The extras stand on
    // the ledger while it is open and are taken off again afterwards (the
    // check-in posts them itself).
    TLedgerPostings extras = CheckInPostings();
    TLedgerPostings takenOff(Postings::Reversal(extras.List()));
    const auto post = [](TLedgerPostings& p, QString& reason) {
        TAtomicBatch batch;
        p.AddTo(batch);
        return batch.Run(reason);
    };
    releaseLock();
    QString reason;
    if (!post(extras, reason)) {
        ShowError(ArabicOrEnglish(QStringLiteral("تعذر ترحيل الإضافات إلى حساب العميل:"),
                                  QStringLiteral("The extras could not be posted to the customer's ledger:")) +
                  QStringLiteral("\n") + reason);
        retakeLock();
        return;
    }
    runEntry(entry);
    if (!post(takenOff, reason)) {
        Currency charge;
        for (const Postings::TPosting& p : extras.List())
            charge += p.Debits - p.Credits;
        ShowError(ArabicOrEnglish(QStringLiteral("تعذر إلغاء ترحيل الإضافات المؤقت من حساب العميل؛ المبلغ ") +
                                      charge.toString() + QStringLiteral(" ما زال مرحلاً:"),
                                  QStringLiteral("The extras posted for the voucher could not be taken off the "
                                                 "customer's ledger again; ") +
                                      charge.toString() + QStringLiteral(" remains posted:")) +
                  QStringLiteral("\n") + reason);
    }
    retakeLock();
    Contract.ReadAmounts();
    ShowAmounts();
}

// ---------------------------------------------------------------------------

TCheckIN* OpenCheckIn(TVehicle* Vehicle)
{
    if (!Vehicle || !HasPrivilege(QStringLiteral("Check_IN"), QStringLiteral("Open")))
        return nullptr;
    const TContract& c = Vehicle->Contract;
    const int C = c.Contract_id;
    if (!(C == 0 || (C > 0 && !c.Check_in)))
        return nullptr;
    if (C > 0 && c.Contract_Type == 1 &&
        ServerDCount(QStringLiteral("Contracts_b"), QStringLiteral("Contract_ID = ") + QString::number(C)) == 0)
        ShowErrorAndAbort(BiText(QStringLiteral("برجاء تعديل العقد و إضافة الرحلات الخاصة به قبل عمل إجراءات العودة."),
                                 QStringLiteral("Please Add the tours of  this contract before Check-IN.")));
    auto* window = new TCheckIN(Vehicle);
    ShowMDIChild(window);
    return window;
}

void RegisterCheckIn()
{
    RegisterFleetEntry(QStringLiteral("OpenCheckIn"), [](const TFleetEntryArgs& a) { OpenCheckIn(a.Tile); });
}
