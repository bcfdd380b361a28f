#include "Contract_Edit.h"

#include "Amount_Decimals.h"
#include "Atomic_Batch.h"
#include "Document_Batches.h"

#include "Client_Main_Form.h"
#include "Common_Types_Registries.h"
#include "ClientDataSet.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Settings.h"
#include "Common_Types_Shared.h"
#include "Common_Types_Widgets.h"
#include "Data_Module_Link.h"
#include "DataSource.h"
#include "Fleet_Entries.h"
#include "General_Search.h"
#include "Master_Layout.h"
#include "Master_Layout_Data.h"
#include "Master_Layout_Widgets.h"
#include "T11_Controls_Form.h"
#include "T11_Controls_Labels.h"
#include "T11_Dates.h"
#include "T11_Form_Calendar.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T11_dbControls.h"
#include "T11_dbControls_Fields.h"
#include "T60_dbGrid.h"
#include "Server_Classes.h"
#include "WireText.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace Contract_Edit {

// The contract's remarks: a plain-text memo bound to its field.
class TContractMemo : public QPlainTextEdit {
public:
    explicit TContractMemo(QWidget* parent)
        : QPlainTextEdit(parent)
    {
        m_link.onDataChange = [this] {
            m_reading = true;
            setPlainText(m_link.field() ? m_link.field()->asString() : QString());
            m_reading = false;
        };
        m_link.onUpdateData = [this] {
            if (m_link.field())
                m_link.field()->setAsString(toPlainText());
        };
        connect(this, &QPlainTextEdit::textChanged, this, guardedSlot([this] {
                    if (m_reading)
                        return;
                    if (m_link.edit())
                        m_link.modified();
                    else
                        m_link.reset();
                }));
    }
    void bind(DataSource* source, const QString& field)
    {
        m_link.setDataSource(source);
        m_link.setFieldName(field);
    }

protected:
    void focusOutEvent(QFocusEvent* event) override
    {
        guarded([this] { m_link.updateRecord(); });
        QPlainTextEdit::focusOutEvent(event);
    }

private:
    TxFieldDataLink m_link{this};
    bool m_reading = false;
};

// The fields whose change the window reacts to.
const char* const ReactingFields[] = {
    "Driver_id",     "Extra_Driver_id", "Date_Out",       "Time_Out",        "Km_Out",
    "Fuel_out",      "Allowed_KM",      "Rate_id",        "Rate",            "Freq",
    "Estimated_Date_In", "Estimated_Time_In", "Extra_Km_cost", "Extra_day_cost", "Extra_time_cost",
    "Fuel_Cost",     "Driver_Cost",     "Extra_Driver_Cost", "is_Percent_Disc", "Discount",
};

QString AmountText(Currency c)
{
    return Amounts::AmountText(c);
}

Currency AmountOfLookup(const QVariant& v)
{
    const std::optional<Currency> c = Currency::parse(v.toString());
    return c ? *c : Currency();
}

// A printable character (not a control key such as Backspace, Tab or an arrow).
bool IsCharacterKey(const QKeyEvent* e)
{
    const QString t = e->text();
    return !t.isEmpty() && t.at(0).isPrint();
}

Tx11Label* Caption(QWidget* parent, const char* a, const char* e)
{
    auto* l = new Tx11Label(QString::fromUtf8(a), QString::fromUtf8(e), parent);
    return l;
}

Tx11Label* AmountLabel(QWidget* parent)
{
    auto* l = new Tx11Label(parent);
    l->set_Rectangle(true);
    l->set_RectColor(QColor(0xa0, 0xa8, 0xb4));
    l->set_Alignment(Qt::AlignRight);
    l->setMinimumWidth(110);
    return l;
}

} // namespace Contract_Edit

// ---------------------------------------------------------------------------
// Creation

TContractEdit::TContractEdit(TVehicle* vehicle, int ContractType, QWidget* parent)
    : TSynchForm(parent)
{
    setObjectName(QStringLiteral("ContractEdit"));
    Filling = false;
    m_vehicleId = vehicle->Item_id;
    m_contractType = ContractType;
    m_vehicleInfo = vehicle->StaticInfoRec;
    m_vehicleKm = vehicle->StatusInfoRec.Current_km;
    Vehicle = vehicle;
    const TContract& running = vehicle->Contract;
    // The lock first: a refusal closes a window that has nothing to free yet.
    if (running.Contract_id <= 0)
        OpenSynch(CurrentUser.User_id, QStringLiteral("TContractEdit"), QStringLiteral("New Contract"),
                  QString::number(m_vehicleId), QStringLiteral("-1"), QStringLiteral("-1"));
    else
        OpenSynch(CurrentUser.User_id, QStringLiteral("TContractEdit"), QStringLiteral("Contract"),
                  QString::number(running.Contract_id), QStringLiteral("-1"), QStringLiteral("-1"));
    Contract.Assign(running);
    Contract.Contract_Type = ContractType;
    NewContract = Contract.Contract_id <= 0;
    try {
        buildForm();
    } catch (...) {
        CloseSynch();
        SynchHeld = false;
        throw;
    }
}

TContractEdit::~TContractEdit()
{
    if (SynchHeld) {
        CloseSynch();
        SynchHeld = false;
    }
}

void TContractEdit::buildForm()
{
    using namespace Contract_Edit;
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::MDIChild);
    Fx->Options = FoAutoCenter | FoSavePosition | FoAutoFree;
    Fx->set_Captions(QStringLiteral("بيانات العقد"), QStringLiteral("Contract Details"));
    struct Msg {
        int id;
        const char* a;
        const char* e;
    };
    static const Msg messages[] = {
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
    };
    for (const Msg& m : messages)
        Fx->BiStrings.Add(m.id, QString::fromUtf8(m.a), QString::fromUtf8(m.e), RaNothing);

    db = new ClientDataSet(this);
    db->setObjectName(QStringLiteral("db"));
    for (const char* name : {"Contract_date", "Date_Out", "Estimated_Date_In", "Date_In"})
        db->addField(std::make_unique<Tx11DateField>(QString::fromLatin1(name)));
    db->addCalculatedField(QStringLiteral("CustomerNameA"), DataType::String, 100);
    db->addCalculatedField(QStringLiteral("CustomerNameE"), DataType::String, 100);
    ds = new DataSource(db, this);
    db2 = new ClientDataSet(this);
    db2->setObjectName(QStringLiteral("db2"));
    for (const char* name : {"FromAreaA", "FromAreaE", "ToAreaA", "ToAreaE"})
        db2->addCalculatedField(QString::fromLatin1(name), DataType::String, 50);
    ds2 = new DataSource(db2, this);

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(6, 6, 6, 6);
    top->setSpacing(6);

    // Tool bar.
    auto* bar = new QHBoxLayout;
    btnSave = new Tx11dbSpeedButton(QStringLiteral("حفظ"), QStringLiteral("Save"), this);
    btnSave->set_DataSource(ds);
    btnSave->set_DataAction(atSave);
    btnSave->set_HotKey(VK::F1 + 1);
    btnPayment = new Tx11dbSpeedButton(QStringLiteral("دفعة مقدمة"), QStringLiteral("Payment"), this);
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
    for (auto* b : {btnSave, btnCancel, btnPayment, btnPrint, btnClose}) {
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setMinimumWidth(90);
        bar->addWidget(b);
    }
    bar->addStretch(1);
    VehicleTitle = new Tx11Label(this);
    QFont tf = VehicleTitle->font();
    tf.setBold(true);
    tf.setPointSize(tf.pointSize() + 2);
    VehicleTitle->setFont(tf);
    VehicleTitle->set_FontColor(QColor(0x00, 0x00, 0x80));
    bar->addWidget(VehicleTitle);
    top->addLayout(bar);

    auto* body = new QHBoxLayout;
    body->setSpacing(8);
    top->addLayout(body, 1);

    // The contract's data.
    auto* pData = new Tx11Panel(this);
    pData->set_ShowCaption(false);
    pData->set_BevelOuter(bvLowered);
    auto* g = new QGridLayout(pData);
    g->setContentsMargins(8, 8, 8, 8);
    g->setHorizontalSpacing(6);
    g->setVerticalSpacing(5);
    body->addWidget(pData, 3);

    auto dbEdit = [this](QWidget* parent, const char* field, int width = 0) {
        auto* e = new Tx11dbEdit(parent);
        e->set_DataSource(ds);
        e->set_DataField(QString::fromLatin1(field));
        e->setObjectName(QStringLiteral("x") + QString::fromLatin1(field));
        if (width > 0)
            e->setFixedWidth(width);
        return e;
    };
    auto dotButton = [](QWidget* parent) {
        auto* b = new Tx11SpeedButton(QStringLiteral("..."), QStringLiteral("..."), parent);
        b->setFixedWidth(26);
        return b;
    };
    auto dropList = [this](QWidget* parent, const char* field) {
        auto* d = new Tx11dbFixedDropList(parent);
        d->set_DataSource(ds);
        d->set_DataField(QString::fromLatin1(field));
        // Fixed widths: a box that may grow is misplaced in a right-to-left row.
        d->setFixedWidth(180);
        return d;
    };
    auto row = [](std::initializer_list<QWidget*> ws) {
        auto* h = new QHBoxLayout;
        h->setSpacing(4);
        for (QWidget* w : ws)
            h->addWidget(w);
        h->addStretch(1);
        return h;
    };

    int r = 0;
    xContract_id = dbEdit(pData, "Contract_id", 90);
    // The dates are typed ("15-12-2026", "15122026") or picked from the calendar (its button, or Space).
    xContract_date = dbEdit(pData, "Contract_date", 100);
    btnContractDate = dotButton(pData);
    g->addWidget(Caption(pData, "رقم العقد", "Contract no."), r, 0);
    g->addLayout(row({xContract_id}), r, 1);
    g->addWidget(Caption(pData, "تاريخ العقد", "Contract date"), r, 2);
    g->addLayout(row({xContract_date, btnContractDate}), r, 3);
    ++r;
    xCust_id = dbEdit(pData, "Cust_id", 60);
    xCust_id->set_Readonly(true);
    xCustomerNameE = dbEdit(pData, "CustomerNameE");
    xCustomerNameE->set_Readonly(true);
    xCustomerNameE->setFixedWidth(260);
    btnNewCust = new Tx11SpeedButton(QStringLiteral("جديد"), QStringLiteral("New"), pData);
    btnNewCust->set_HotKey(scCtrl | 'N');
    g->addWidget(Caption(pData, "العميل", "Customer"), r, 0);
    g->addLayout(row({xCust_id, xCustomerNameE, btnNewCust}), r, 1, 1, 3);
    ++r;
    xDate_Out = dbEdit(pData, "Date_Out", 100);
    btnDateOut = dotButton(pData);
    sTime_Out = new Tx11TimeEdit(pData);
    sTime_Out->setObjectName(QStringLiteral("sTime_Out"));
    sTime_Out->setLayoutDirection(Qt::LeftToRight);  // a clock reads left to right in Arabic too
    g->addWidget(Caption(pData, "تاريخ الخروج", "Date out"), r, 0);
    g->addLayout(row({xDate_Out, btnDateOut}), r, 1);
    g->addWidget(Caption(pData, "وقت الخروج", "Time out"), r, 2);
    g->addLayout(row({sTime_Out}), r, 3);
    ++r;
    xDriver_id = dropList(pData, "Driver_id");
    btnNewDriver = new Tx11SpeedButton(QStringLiteral("جديد"), QStringLiteral("New"), pData);
    xDriver_cost = dbEdit(pData, "Driver_cost", 90);
    g->addWidget(Caption(pData, "السائق", "Driver"), r, 0);
    g->addLayout(row({xDriver_id, btnNewDriver}), r, 1);
    g->addWidget(Caption(pData, "تكلفة السائق", "Driver cost"), r, 2);
    g->addLayout(row({xDriver_cost}), r, 3);
    ++r;
    xExtra_Driver_id = dropList(pData, "Extra_Driver_id");
    xExtra_Driver_Cost = dbEdit(pData, "Extra_Driver_Cost", 90);
    g->addWidget(Caption(pData, "السائق الإضافي", "Extra driver"), r, 0);
    g->addLayout(row({xExtra_Driver_id}), r, 1);
    g->addWidget(Caption(pData, "تكلفة السائق الإضافي", "Extra driver cost"), r, 2);
    g->addLayout(row({xExtra_Driver_Cost}), r, 3);
    ++r;
    xOwner_id = dropList(pData, "Owner_id");
    g->addWidget(Caption(pData, "المالك", "Owner"), r, 0);
    g->addLayout(row({xOwner_id}), r, 1);
    ++r;
    xKm_Out = dbEdit(pData, "Km_Out", 90);
    xFuel_out = dbEdit(pData, "Fuel_out", 60);
    xFuel_out->setMaxLength(4);
    g->addWidget(Caption(pData, "كيلو متر الخروج", "KM out"), r, 0);
    g->addLayout(row({xKm_Out}), r, 1);
    g->addWidget(Caption(pData, "عداد الوقود", "Fuel out"), r, 2);
    g->addLayout(row({xFuel_out}), r, 3);
    ++r;
    xDiscount = dbEdit(pData, "Discount", 110);
    xDiscount->setMaxLength(14);
    rgDiscountType = new Tx11dbRadioGroup(pData);
    rgDiscountType->set_Items_e({QStringLiteral("Amount"), QStringLiteral("Percentage")});
    rgDiscountType->set_Values({QStringLiteral("False"), QStringLiteral("True")});
    rgDiscountType->set_Columns(2);
    rgDiscountType->set_DataSource(ds);
    rgDiscountType->set_DataField(QStringLiteral("is_Percent_Disc"));
    rgDiscountType->hide();
    g->addWidget(Caption(pData, "الخصم", "Discount"), r, 0);
    g->addLayout(row({xDiscount, rgDiscountType}), r, 1);
    ++r;

    // Rent data (rent contracts).
    pRent = new Tx11Panel(pData);
    pRent->set_ShowCaption(false);
    pRent->set_BevelOuter(bvNone);
    {
        auto* h = new QHBoxLayout(pRent);
        h->setContentsMargins(0, 0, 0, 0);
        xRate_id = dropList(pRent, "Rate_id");
        xRate_id->setFixedWidth(110);
        xFreq = dbEdit(pRent, "Freq", 60);
        xRate = dbEdit(pRent, "Rate", 100);
        h->addWidget(Caption(pRent, "نوع الإيجار", "Rate type"));
        h->addWidget(xRate_id);
        h->addSpacing(8);
        h->addWidget(Caption(pRent, "العدد", "Count"));
        h->addWidget(xFreq);
        h->addSpacing(8);
        h->addWidget(Caption(pRent, "السعر", "Rate"));
        h->addWidget(xRate);
        h->addStretch(1);
    }
    g->addWidget(pRent, r, 0, 1, 4);
    ++r;

    // The agreed return (tour contracts may change it).
    pEstimatedTime = new Tx11Panel(pData);
    pEstimatedTime->set_ShowCaption(false);
    pEstimatedTime->set_BevelOuter(bvNone);
    {
        auto* h = new QHBoxLayout(pEstimatedTime);
        h->setContentsMargins(0, 0, 0, 0);
        xEstimated_Date_In = dbEdit(pEstimatedTime, "Estimated_Date_In", 100);
        btnEstimatedDateIn = dotButton(pEstimatedTime);
        sTime_In = new Tx11TimeEdit(pEstimatedTime);
        sTime_In->setObjectName(QStringLiteral("sTime_In"));
        sTime_In->setLayoutDirection(Qt::LeftToRight);
        h->addWidget(Caption(pEstimatedTime, "تاريخ العودة المتوقع", "Estimated date in"));
        h->addWidget(xEstimated_Date_In);
        h->addWidget(btnEstimatedDateIn);
        h->addSpacing(8);
        h->addWidget(Caption(pEstimatedTime, "وقت العودة", "Time in"));
        h->addWidget(sTime_In);
        h->addStretch(1);
    }
    g->addWidget(pEstimatedTime, r, 0, 1, 4);
    ++r;

    // The prices of the check-in extras.
    PExtra = new Tx11Panel(QStringLiteral("الإضافات"), QStringLiteral("Extras"), pData);
    PExtra->set_ShowCaption(false);
    PExtra->set_BevelOuter(bvLowered);
    {
        auto* eg = new QGridLayout(PExtra);
        eg->setContentsMargins(6, 6, 6, 6);
        xAllowed_KM = dbEdit(PExtra, "Allowed_KM", 90);
        xExtra_Km_cost = dbEdit(PExtra, "Extra_Km_cost", 90);
        xFuel_Cost = dbEdit(PExtra, "Fuel_Cost", 90);
        xExtra_day_cost = dbEdit(PExtra, "Extra_day_cost", 90);
        xExtra_time_cost = dbEdit(PExtra, "Extra_time_cost", 90);
        auto* title = Caption(PExtra, "أسعار الإضافات عند التسليم", "Extras charged at check-in");
        QFont f = title->font();
        f.setBold(true);
        title->setFont(f);
        eg->addWidget(title, 0, 0, 1, 4);
        eg->addWidget(Caption(PExtra, "الكيلو مترات المسموحة", "KM allowed"), 1, 0);
        eg->addWidget(xAllowed_KM, 1, 1);
        eg->addWidget(Caption(PExtra, "تكلفة الكيلو متر الإضافي", "Extra KM cost"), 1, 2);
        eg->addWidget(xExtra_Km_cost, 1, 3);
        eg->addWidget(Caption(PExtra, "تكلفة الوقود", "Fuel cost"), 2, 0);
        eg->addWidget(xFuel_Cost, 2, 1);
        eg->addWidget(Caption(PExtra, "تكلفة اليوم الإضافي", "Extra day cost"), 2, 2);
        eg->addWidget(xExtra_day_cost, 2, 3);
        eg->addWidget(Caption(PExtra, "تكلفة الساعة الإضافية", "Extra hour cost"), 3, 0);
        eg->addWidget(xExtra_time_cost, 3, 1);
        eg->setColumnStretch(4, 1);
    }
    g->addWidget(PExtra, r, 0, 1, 4);
    ++r;
    auto* memo = new TContractMemo(pData);
    memo->setObjectName(QStringLiteral("xRemarks"));
    memo->bind(ds, QStringLiteral("Remarks"));
    memo->setFixedHeight(54);
    xRemarks = memo;
    g->addWidget(Caption(pData, "ملاحظات", "Remarks"), r, 0, Qt::AlignTop);
    g->addWidget(xRemarks, r, 1, 1, 3);
    ++r;
    g->setRowStretch(r, 1);
    g->setColumnStretch(3, 1);

    // The invoice summary and the tour legs.
    auto* side = new QVBoxLayout;
    side->setSpacing(8);
    body->addLayout(side, 2);
    auto* pSummary = new Tx11Panel(this);
    pSummary->set_ShowCaption(false);
    pSummary->set_BevelOuter(bvLowered);
    {
        auto* sg = new QGridLayout(pSummary);
        sg->setContentsMargins(8, 8, 8, 8);
        auto* title = Caption(pSummary, "ملخص الفاتورة", "Invoice Summary");
        QFont f = title->font();
        f.setBold(true);
        title->setFont(f);
        sg->addWidget(title, 0, 0, 1, 2);
        struct Line {
            Tx11Label** label;
            const char* a;
            const char* e;
        } lines[] = {
            {&xRent_Cost, "الإيجار", "Rent"},         {&xDiscount_Amount, "الخصم", "Discount"},
            {&xDamage_cost, "الأضرار", "Damages"},     {&xExtra_Cost, "الإضافات", "Extras"},
            {&xTotal_Cost, "الإجمالي", "Total"},       {&xCredits, "المسدد", "Credits"},
            {&xDues, "المتبقي", "Dues"},
        };
        int i = 1;
        for (const Line& l : lines) {
            *l.label = AmountLabel(pSummary);
            sg->addWidget(Caption(pSummary, l.a, l.e), i, 0);
            sg->addWidget(*l.label, i, 1);
            ++i;
        }
        sg->setColumnStretch(1, 1);
    }
    side->addWidget(pSummary);
    pTour = new Tx11Panel(this);
    pTour->set_ShowCaption(false);
    pTour->set_BevelOuter(bvLowered);
    buildTourPanel(pTour);
    side->addWidget(pTour, 1);
    side->addStretch(0);

    // FormCreate: the drop lists, filled once.
    FillFixedDropList(*xDriver_id, QStringLiteral("Select Item_id, Name_a, Name_e From Drivers  Order By Item_id; "),
                      QStringLiteral("Item_id"), QStringLiteral("Name_e"), QStringLiteral("Name_a"));
    FillFixedDropList(*xExtra_Driver_id, QStringLiteral("Select Item_id, Name_a, Name_e From Drivers Order By Item_id; "),
                      QStringLiteral("Item_id"), QStringLiteral("Name_e"), QStringLiteral("Name_a"));
    FillFixedDropList(*xOwner_id, QStringLiteral("Select Item_id, Name_a, Name_e From Owners Order By Item_id; "),
                      QStringLiteral("Item_id"), QStringLiteral("Name_e"), QStringLiteral("Name_a"));
    FillFixedDropList(*xRate_id, QStringLiteral("Select Item_id, Name_a, Name_e From LRateType Order By Item_id; "),
                      QStringLiteral("Item_id"), QStringLiteral("Name_e"), QStringLiteral("Name_a"));

    bindHandlers();
    resize(960, 580);
    Fx->Loaded();
}

void TContractEdit::buildTourPanel(QWidget* parent)
{
    auto* v = new QVBoxLayout(parent);
    v->setContentsMargins(6, 6, 6, 6);
    auto* h = new QHBoxLayout;
    auto* title = new Tx11Label(QStringLiteral("الرحلات"), QStringLiteral("Tours"), parent);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    h->addWidget(title);
    h->addStretch(1);
    db2btnSave = new Tx11dbSpeedButton(QStringLiteral("حفظ"), QStringLiteral("Save"), parent);
    db2btnSave->set_DataSource(ds2);
    db2btnSave->set_DataAction(atSave);
    db2btnSave->set_HotKey(VK::F1 + 1);
    db2btnCancel = new Tx11dbSpeedButton(QStringLiteral("إلغاء"), QStringLiteral("Cancel"), parent);
    db2btnCancel->set_DataSource(ds2);
    db2btnCancel->set_DataAction(atCancel);
    db2btnCancel->set_HotKey(VK::Escape);
    btnDelete = new Tx11dbSpeedButton(QStringLiteral("حذف"), QStringLiteral("Delete"), parent);
    btnDelete->set_DataSource(ds2);
    btnDelete->set_DataAction(atDelete);
    btnDelete->set_HotKey(scCtrl | VK::Delete);
    btnAdd = new Tx11SpeedButton(QStringLiteral("إضافة"), QStringLiteral("Add"), parent);
    btnAdd->set_HotKey(VK::F1 + 3);
    btnNewTour = new Tx11SpeedButton(QStringLiteral("رحلة جديدة"), QStringLiteral("New Tour"), parent);
    btnNewTour->set_HotKey(scCtrl | 'N');
    for (QToolButton* b : std::initializer_list<QToolButton*>{db2btnSave, db2btnCancel, btnDelete, btnAdd, btnNewTour}) {
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        h->addWidget(b);
    }
    v->addLayout(h);
    G = new Tx60DBGrid(parent);
    G->setObjectName(QStringLiteral("G"));
    G->set_DataSource(ds2);
    G->AddColumn(QStringLiteral("Travel_id"), QStringLiteral("Travel_id"), QStringLiteral("رقم الرحلة"),
                 QStringLiteral("Tour no."), 52);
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
    Fx->BeforeOpen = [this](QObject*, bool& Cancel) { FxOpen(Cancel); };
    Fx->OnLangChange = [this](Tx11Form*) { guarded([this] { FxLangChange(); }); };
    Fx->OnActivate = [this] { guarded([this] { FormActivate(); }); };

    db->onNewRecord = [this](ClientDataSet&) { db11NewRecord(); };
    db->beforeEdit = [this](ClientDataSet&) { db11BeforeEdit(); };
    db->beforePost = [this](ClientDataSet&) { db11BeforePost(); };
    db->afterPost = [this](ClientDataSet&) { db11AfterPost(); };
    db->afterCancel = [this](ClientDataSet&) { db11AfterCancel(); };
    db->onCalcFields = [this](ClientDataSet&) { db11CalcFields(); };
    db->afterOpen = [this](ClientDataSet&) {
        for (const char* name : ReactingFields)
            if (Field* f = db->findField(QString::fromLatin1(name)))
                f->onChange = [this](Field& F) { Field_Change(F); };
        // The customer's name box shows the name of the customer just chosen.
        if (Field* f = db->findField(QStringLiteral("Cust_id")))
            f->onChange = [this](Field&) { xCustomerNameE->Link().reset(); };
    };

    db2->onNewRecord = [this](ClientDataSet&) { db22NewRecord(); };
    db2->beforeInsert = [this](ClientDataSet&) { db22BeforeInsertOrEdit("Add"); };
    db2->beforeEdit = [this](ClientDataSet&) { db22BeforeInsertOrEdit("Edit"); };
    db2->beforePost = [this](ClientDataSet&) { db22BeforePost(); };
    db2->afterPost = [this](ClientDataSet&) { db22AfterPost(); };
    db2->beforeDelete = [this](ClientDataSet&) { db22BeforeDelete(); };
    db2->afterDelete = [this](ClientDataSet&) { db22AfterDelete(); };
    db2->onCalcFields = [this](ClientDataSet&) { db22CalcFields(); };
    db2->afterOpen = [this](ClientDataSet&) {
        if (Field* f = db2->findField(QStringLiteral("Travel_id")))
            f->onChange = [this](Field&) { db2Field_Change(); };
    };

    connect(sTime_Out, &QTimeEdit::timeChanged, this, guardedSlot([this] { TimeOutChanged(); }));
    connect(sTime_In, &QTimeEdit::timeChanged, this, guardedSlot([this] { TimeInChanged(); }));

    btnClose->OnClick = [this](QObject*) { Fx->Close(); };
    btnPrint->OnClick = [this](QObject*) { Print(); };
    btnPayment->OnClick = [this](QObject*) { Payment(); };
    connect(btnDateOut, &QAbstractButton::clicked, this, guardedSlot([this] { PickDate(db->findField(QStringLiteral("Date_Out"))); }));
    connect(btnContractDate, &QAbstractButton::clicked, this,
            guardedSlot([this] { PickDate(db->findField(QStringLiteral("Contract_date"))); }));
    connect(btnEstimatedDateIn, &QAbstractButton::clicked, this,
            guardedSlot([this] { PickDate(db->findField(QStringLiteral("Estimated_Date_In"))); }));
    connect(btnNewCust, &QAbstractButton::clicked, this, guardedSlot([] { RunProcedure(QStringLiteral("CustomersList")); }));
    connect(btnNewDriver, &QAbstractButton::clicked, this, guardedSlot([] { RunProcedure(QStringLiteral("DriversList")); }));
    connect(btnNewTour, &QAbstractButton::clicked, this, guardedSlot([] { RunProcedure(QStringLiteral("ToursList")); }));
    connect(btnAdd, &QAbstractButton::clicked, this, guardedSlot([this] { AddLeg(); }));

    // The whole-number boxes, the date boxes' space bar and the customer boxes' click.
    for (QWidget* w : std::initializer_list<QWidget*>{xExtra_time_cost, xAllowed_KM, xExtra_Km_cost, xFuel_Cost,
                                                      xExtra_day_cost, xFreq, xRate, xDriver_cost, xExtra_Driver_Cost,
                                                      xKm_Out, xFuel_out, xDiscount, xDate_Out, xContract_date,
                                                      xEstimated_Date_In, xCust_id, xCustomerNameE})
        w->installEventFilter(this);
    G->installEventFilter(this);
    G->OnKeyDown = [this](QObject*, int& Key, Qt::KeyboardModifiers) {
        guarded([&] {
            if (GridKey(Key))
                Key = 0;
        });
    };
}

// ---------------------------------------------------------------------------
// Opening

void TContractEdit::FxOpen(bool& Cancel)
{
    Cancel = true;
    try {
        OpenData();
        if (NewContract) {
            db->insert();
            xCust_id->clear();
        } else {
            Contract.Calculate();
        }
        ShowAmounts();
        const QString caption = Fx->GetStr(Contract.Contract_Type == 1 ? 26 : 25);
        Fx->set_Captions(caption, caption);
        m_settingTime = true;
        sTime_Out->setTime(IntToTime(db->fieldByName(QStringLiteral("Time_Out"))->asInteger()));
        sTime_In->setTime(IntToTime(db->fieldByName(QStringLiteral("Estimated_Time_In"))->asInteger()));
        m_settingTime = false;
        ShowHeader();
        rgDiscountType->set_ItemIndex(db->fieldByName(QStringLiteral("is_Percent_Disc"))->asBoolean() ? 1 : 0);
        FormActivate();
        Cancel = false;
    } catch (const EAbort&) {
        m_settingTime = false;
    } catch (const Exception& e) {
        m_settingTime = false;
        ShowError(objectName() + QStringLiteral(": ") + e.message());
    }
}

void TContractEdit::OpenData()
{
    try {
        const QString id = QString::number(Contract.Contract_id);
        OpenQuery(*db, QStringLiteral("Contract_Editdb"), "Select * From Contracts_a Where Contract_id = " + id + ";");
        if (Contract.Contract_Type == 1 && Contract.Contract_id > 0)
            OpenQuery(*db2, QStringLiteral("Contract_Editdb2"),
                      "Select * From Contracts_b Where Contract_id = " + id + ";");
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        ShowError(objectName() + QStringLiteral(": ") + e.message());
    }
}

void TContractEdit::FxLangChange()
{
    const bool rtl = ApplicationBiDiMode() != bdLeftToRight;
    xCustomerNameE->set_DataField(rtl ? QStringLiteral("CustomerNameA") : QStringLiteral("CustomerNameE"));
    rgDiscountType->set_Captions(Fx->GetStr(18), Fx->GetStr(18));
    rgDiscountType->set_Items_a({Fx->GetStr(16), Fx->GetStr(17)});
}

void TContractEdit::FormActivate()
{
    if (!db->active())
        return;
    sTime_Out->set_TwelveHour(SetupData.TimeAM_PM);
    sTime_In->set_TwelveHour(SetupData.TimeAM_PM);
}

void TContractEdit::ShowHeader()
{
    VehicleTitle->set_Captions(m_vehicleInfo.Title_a + QStringLiteral(" - ") + m_vehicleInfo.Plate_id,
                               m_vehicleInfo.Title_e + QStringLiteral(" - ") + m_vehicleInfo.Plate_id);
    SetControlsEditable({xContract_id}, false);
    SetCustomerBoxVisible();
    const bool tour = Contract.Contract_Type == 1;
    pRent->setVisible(!tour);
    pTour->setVisible(tour);
    // A hidden panel's buttons would still answer their keys (Ctrl+N of the new tour over the new customer).
    pTour->setEnabled(tour);
    pEstimatedTime->setEnabled(tour);
    FxLangChange();
}

void TContractEdit::SetCustomerBoxVisible()
{
    if (NewContract) {
        xCust_id->setVisible(true);
        return;
    }
    xCust_id->setVisible(ServerDCount(QStringLiteral("Vouchers"), "Contract_id = " + QString::number(Contract.Contract_id)) <= 0);
}

void TContractEdit::ShowAmounts()
{
    using Contract_Edit::AmountText;
    const std::pair<Tx11Label*, Currency> lines[] = {
        {xRent_Cost, Contract.RentCost}, {xDiscount_Amount, Contract.DiscountAmount},
        {xDamage_cost, Contract.DamagesCost}, {xExtra_Cost, Contract.ExtraCost},
        {xTotal_Cost, Contract.TotalCost}, {xCredits, Contract.Credits}, {xDues, Contract.Dues},
    };
    for (const auto& [label, amount] : lines)
        label->set_Captions(AmountText(amount), AmountText(amount));
}

// ---------------------------------------------------------------------------
// A new record

void TContractEdit::db11NewRecord()
{
    int D = 0, T = 0;
    AdminClient().GetServerDateAndTime(D, T);
    Contract.Contract_id = ServerGetNextID(QStringLiteral("Contracts_a"), QStringLiteral("Contract_id"), QString()).toInt();
    Contract.Contract_date = D;
    Contract.Vehicle_id = m_vehicleId;
    Contract.is_Percent_Disc = false;
    Contract.Date_Out = D;
    Contract.Time_Out = T;
    if (TVehicle* t = Tile())
        m_vehicleKm = t->StatusInfoRec.Current_km;
    Contract.Km_Out = m_vehicleKm;
    Contract.Rate_id = 0;
    Contract.Freq = 1;
    if (Contract.Contract_Type != 1)
        Contract.Estimated_Date_In = EstimatedReturnDate(0, 1, D);
    Contract.Estimated_Time_In = T;
    Contract.Rate = m_vehicleInfo.DayRate;
    Contract.User_id = CurrentUser.User_id;
    Contract.Voucher_id = -1;
    if (m_vehicleInfo.Fuel_type > 0)
        Contract.Fuel_Cost = Contract_Edit::AmountOfLookup(
            ServerDLookup(QStringLiteral("LFuelType"), QStringLiteral("Cost"),
                          "Item_ID =" + QString::number(m_vehicleInfo.Fuel_type)));
    RecordToFields();
    db->fieldByName(QStringLiteral("Owner_id"))
        ->setAsString(ServerDLookup(QStringLiteral("Vehicles"), QStringLiteral("Owner_id"),
                                    "Item_ID =" + QString::number(m_vehicleId))
                          .toString());
}

void TContractEdit::RecordToFields()
{
    Filling = true;
    auto done = qScopeGuard([this] { Filling = false; });
    auto setInt = [this](const char* name, int v) { db->fieldByName(QString::fromLatin1(name))->setAsInteger(v); };
    auto setMoney = [this](const char* name, Currency v) { db->fieldByName(QString::fromLatin1(name))->setAsCurrency(v); };
    const TContract& c = Contract;
    setInt("Contract_id", c.Contract_id);
    setInt("Contract_date", c.Contract_date);
    setInt("Contract_Type", c.Contract_Type);
    setInt("Cust_id", c.Cust_ID);
    setInt("Driver_id", c.Driver_id);
    setInt("Extra_Driver_id", c.Extra_Driver_id);
    setInt("Vehicle_id", c.Vehicle_id);
    setInt("Date_Out", c.Date_Out);
    setInt("Time_Out", c.Time_Out);
    setInt("Km_Out", c.Km_Out);
    setInt("Fuel_out", c.Fuel_out);
    setInt("Allowed_KM", c.Allowed_KM);
    setInt("Rate_id", c.Rate_id);
    setMoney("Rate", c.Rate);
    setInt("Freq", c.Freq);
    setInt("Estimated_Date_In", c.Estimated_Date_In);
    setInt("Estimated_Time_In", c.Estimated_Time_In);
    setMoney("Extra_Km_cost", c.Extra_Km_cost);
    setMoney("Extra_day_cost", c.Extra_day_cost);
    setMoney("Extra_time_cost", c.Extra_time_cost);
    setMoney("Fuel_Cost", c.Fuel_Cost);
    setMoney("Driver_Cost", c.Driver_Cost);
    setMoney("Extra_Driver_Cost", c.Extra_Driver_Cost);
    setMoney("Special_disc", c.Special_disc);
    setInt("Date_In", c.Date_In);
    setInt("Time_In", c.Time_In);
    setInt("Km_In", c.Km_In);
    setInt("Fuel_In", c.Fuel_In);
    setInt("Voucher_id", c.Voucher_id);
    db->fieldByName(QStringLiteral("Check_in"))->setAsBoolean(c.Check_in);
    db->fieldByName(QStringLiteral("Deleted"))->setAsBoolean(c.Deleted);
    db->fieldByName(QStringLiteral("Remarks"))->setAsString(c.Remarks);
    setInt("User_id", c.User_id);
    db->fieldByName(QStringLiteral("is_Percent_Disc"))->setAsBoolean(c.is_Percent_Disc);
    setMoney("Discount", c.Discount);
    setMoney("Special_Cost", c.Special_Cost);
    done.dismiss();
    Filling = false;
    Recalculate();
}

int TContractEdit::EstimatedReturnDate(int RateType, int Freq, int DateOut)
{
    switch (RateType) {
    case 1:
        return IncIntMonth(DateOut, Freq);
    case 2:
        return IncIntYear(DateOut, Freq);
    default:
        return IncIntDay(DateOut, Freq);
    }
}

// ---------------------------------------------------------------------------
// Field changes

void TContractEdit::Recalculate()
{
    // A contract not saved yet has no legs, damages or payments, and its
    // provisional number may by now belong to another workstation's contract,
    // whose totals a Calculate would overwrite: its amounts are computed here only.
    if (NewContract)
        Contract.ComputeAmounts(Currency(), Currency(), Currency());
    else
        Contract.ReadAmounts();  // the totals are written with the save
    ShowAmounts();
}

void TContractEdit::RecomputeEstimatedReturn()
{
    Field* out = db->fieldByName(QStringLiteral("Date_Out"));
    if (out->isNull() || out->asInteger() <= 0)
        return;
    const int d = EstimatedReturnDate(db->fieldByName(QStringLiteral("Rate_id"))->asInteger(),
                                      db->fieldByName(QStringLiteral("Freq"))->asInteger(), out->asInteger());
    db->fieldByName(QStringLiteral("Estimated_Date_In"))->setAsInteger(d);
    Contract.Estimated_Date_In = d;
}

void TContractEdit::Field_Change(Field& F)
{
    if (Filling || InFieldChange)
        return;
    InFieldChange = true;
    auto done = qScopeGuard([this] { InFieldChange = false; });
    const QString n = F.fieldName().toLower();
    const bool rent = Contract.Contract_Type != 1;
    auto field = [this](const char* name) { return db->fieldByName(QString::fromLatin1(name)); };
    auto nullTo0 = [](Field& f) { DefaultNullFields({&f}, 0); };

    if (n == QLatin1String("rate_id")) {
        if (!rent)
            return;
        switch (F.asInteger()) {
        case 0: field("Rate")->setAsCurrency(m_vehicleInfo.DayRate); break;
        case 1: field("Rate")->setAsCurrency(m_vehicleInfo.MonthRate); break;
        case 2: field("Rate")->setAsCurrency(m_vehicleInfo.YearRate); break;
        default: break;
        }
        if (!field("Date_Out")->isNull())
            RecomputeEstimatedReturn();
        Contract.Rate = field("Rate")->asCurrency();
        Contract.Rate_id = F.isNull() ? -1 : F.asInteger();
        Recalculate();
    } else if (n == QLatin1String("freq")) {
        nullTo0(F);
        if (!rent)
            return;
        if (!field("Date_Out")->isNull())
            RecomputeEstimatedReturn();
        Contract.Freq = F.asInteger();
        Recalculate();
    } else if (n == QLatin1String("rate")) {
        nullTo0(F);
        if (!rent)
            return;
        Contract.Rate = F.asCurrency();
        Recalculate();
    } else if (n == QLatin1String("date_out")) {
        if (!rent)
            return;
        if (!F.isNull())
            RecomputeEstimatedReturn();
        Contract.Date_Out = F.asInteger();
        Recalculate();
    } else if (n == QLatin1String("time_out")) {
        if (!rent)
            return;
        field("Estimated_Time_In")->setAsInteger(F.asInteger());
        m_settingTime = true;
        sTime_In->setTime(IntToTime(F.asInteger()));
        m_settingTime = false;
        Contract.Time_Out = F.asInteger();
        Contract.Estimated_Time_In = F.asInteger();
        Recalculate();
    } else if (n == QLatin1String("estimated_date_in") || n == QLatin1String("estimated_time_in")) {
        if (rent)
            return;
        if (n == QLatin1String("estimated_date_in"))
            Contract.Estimated_Date_In = F.asInteger();
        else
            Contract.Estimated_Time_In = F.asInteger();
        Recalculate();
    } else if (n == QLatin1String("is_percent_disc")) {
        Contract.is_Percent_Disc = F.asBoolean();
        Recalculate();
    } else if (n == QLatin1String("discount") || n == QLatin1String("driver_cost") ||
               n == QLatin1String("extra_driver_cost") || n == QLatin1String("extra_day_cost") ||
               n == QLatin1String("extra_time_cost") || n == QLatin1String("fuel_cost") ||
               n == QLatin1String("extra_km_cost")) {
        nullTo0(F);
        const Currency v = F.asCurrency();
        if (n == QLatin1String("discount"))
            Contract.Discount = v;
        else if (n == QLatin1String("driver_cost"))
            Contract.Driver_Cost = v;
        else if (n == QLatin1String("extra_driver_cost"))
            Contract.Extra_Driver_Cost = v;
        else if (n == QLatin1String("extra_day_cost"))
            Contract.Extra_day_cost = v;
        else if (n == QLatin1String("extra_time_cost"))
            Contract.Extra_time_cost = v;
        else if (n == QLatin1String("fuel_cost"))
            Contract.Fuel_Cost = v;
        else
            Contract.Extra_Km_cost = v;
        Recalculate();
    } else if (n == QLatin1String("km_out") || n == QLatin1String("allowed_km")) {
        nullTo0(F);
        if (n == QLatin1String("km_out"))
            Contract.Km_Out = F.asInteger();
        else
            Contract.Allowed_KM = F.asInteger();
        Contract.Km_In = Contract.Km_Out + Contract.Allowed_KM;
        field("Km_In")->setAsInteger(Contract.Km_In);
        Recalculate();
    } else if (n == QLatin1String("fuel_out")) {
        nullTo0(F);
        Contract.Fuel_out = F.asInteger();
        Contract.Fuel_In = Contract.Fuel_out;
        field("Fuel_In")->setAsInteger(Contract.Fuel_In);
        Recalculate();
    }
    // Driver_id, Extra_Driver_id: nothing.
}

void TContractEdit::TimeOutChanged()
{
    if (m_settingTime || !db->active() || (db->isEmpty() && db->state() != DataSetState::Insert))
        return;
    if (db->state() == DataSetState::Browse)
        db->edit();
    db->fieldByName(QStringLiteral("Time_Out"))->setAsInteger(TimeToInt(sTime_Out->time()));
}

void TContractEdit::TimeInChanged()
{
    if (m_settingTime || !db->active() || (db->isEmpty() && db->state() != DataSetState::Insert))
        return;
    if (db->state() == DataSetState::Browse)
        db->edit();
    db->fieldByName(QStringLiteral("Estimated_Time_In"))->setAsInteger(TimeToInt(sTime_In->time()));
}

void TContractEdit::db11CalcFields()
{
    if (Filling)
        return;
    Field* a = db->fieldByName(QStringLiteral("CustomerNameA"));
    Field* e = db->fieldByName(QStringLiteral("CustomerNameE"));
    const Field* cust = db->fieldByName(QStringLiteral("Cust_id"));
    if (cust->isNull() || cust->asInteger() <= 0) {
        a->setAsString(QString());
        e->setAsString(QString());
        return;
    }
    const QString crit = "Item_ID =" + QString::number(cust->asInteger());
    a->setAsString(ServerDLookup(QStringLiteral("customers"), QStringLiteral("Name_A"), crit).toString());
    e->setAsString(ServerDLookup(QStringLiteral("customers"), QStringLiteral("Name_E"), crit).toString());
}

// ---------------------------------------------------------------------------
// Validation and saving

void TContractEdit::ValidateContract()
{
    auto field = [this](const char* name) { return db->fieldByName(QString::fromLatin1(name)); };
    auto fail = [this](int id, QObject* focus) { ShowErrorAndAbort(Fx->GetStr(id), focus); };
    int D = 0, T = 0;
    AdminClient().GetServerDateAndTime(D, T);
    QList<Field*> zeroes;
    for (const char* name : {"Driver_Cost", "Extra_Driver_Cost", "Discount", "Fuel_out", "Km_Out", "Extra_day_cost",
                             "Extra_time_cost", "Fuel_Cost", "Extra_Km_cost", "Allowed_KM"})
        zeroes << field(name);
    DefaultNullFields(zeroes, 0);
    const std::pair<Tx11dbFixedDropList*, const char*> lists[] = {
        {xDriver_id, "Driver_id"}, {xOwner_id, "Owner_id"}, {xExtra_Driver_id, "Extra_Driver_id"}};
    for (const auto& [list, name] : lists)
        if (list->IsEmpty() && !field(name)->isNull())
            field(name)->clear();
    if (field("Driver_Cost")->asCurrency() > Currency() && xDriver_id->IsEmpty())
        fail(23, xDriver_id);
    if (field("Extra_Driver_Cost")->asCurrency() > Currency() && xExtra_Driver_id->IsEmpty())
        fail(24, xExtra_Driver_id);
    const Field* out = field("Date_Out");
    if (out->isNull() || out->asInteger() <= 0)
        fail(2, xDate_Out);
    const int dateOut = out->asInteger();
    const int timeOut = field("Time_Out")->asInteger();
    if (dateOut > D)
        fail(20, xDate_Out);
    if (dateOut == D && timeOut > T)
        fail(20, sTime_Out);
    const int dateIn = field("Estimated_Date_In")->asInteger();
    if (dateIn < dateOut)
        fail(21, xEstimated_Date_In);
    if (dateIn == dateOut && field("Estimated_Time_In")->asInteger() < timeOut)
        fail(22, sTime_In);
    if (Contract.HasConflict())
        fail(19, nullptr);
    const Field* cust = field("Cust_id");
    if (cust->isNull() || cust->asInteger() <= 0)
        fail(4, xCust_id->isVisible() ? static_cast<QObject*>(xCust_id) : xCustomerNameE);
    if (field("Driver_Cost")->asCurrency() < Currency() || field("Extra_Driver_Cost")->asCurrency() < Currency())
        fail(5, nullptr);
    // The discount may not exceed the total it is taken from.
    if (field("Discount")->asCurrency() < Currency() || Contract.TotalCost < Currency())
        fail(6, xDiscount);
    const std::tuple<const char*, int, QObject*> rest[] = {
        {"Fuel_out", 8, xFuel_out},         {"Km_Out", 9, xKm_Out},           {"Extra_day_cost", 10, xExtra_day_cost},
        {"Extra_time_cost", 11, xExtra_time_cost}, {"Fuel_Cost", 12, xFuel_Cost}, {"Extra_Km_cost", 13, xExtra_Km_cost},
        {"Allowed_KM", 14, xAllowed_KM},
    };
    for (const auto& [name, id, focus] : rest)
        if (field(name)->asCurrency() < Currency())
            fail(id, focus);
}

void TContractEdit::db11BeforeEdit()
{
    if (db2->active() && (db2->state() == DataSetState::Edit || db2->state() == DataSetState::Insert))
        db2->post();
}

void TContractEdit::db11BeforePost()
{
    auto field = [this](const char* name) { return db->fieldByName(QString::fromLatin1(name)); };
    // The period tested for conflicts is the one on the screen, for tour contracts too.
    Contract.Date_Out = field("Date_Out")->asInteger();
    Contract.Time_Out = field("Time_Out")->asInteger();
    Contract.Estimated_Date_In = field("Estimated_Date_In")->asInteger();
    Contract.Estimated_Time_In = field("Estimated_Time_In")->asInteger();
    Recalculate();
    ValidateContract();
}

RpcCall TContractEdit::VehicleRentedCall(const QString& ContractId) const
{
    const Field* km = db->fieldByName(QStringLiteral("Km_Out"));
    return TMethodAdminClient::ExecCall(WireText::encodeUrlLP(
        "update Vehicles set Status_id = 3 , Contract_id =" + ContractId + " " +
        " , Current_km =" + QString::number(km->asInteger()) + " " + "Where Item_ID = " + QString::number(m_vehicleId)));
}

TLedgerPostings TContractEdit::LedgerChange(const Postings::TContractDoc& After) const
{
    // What the contract posts as the server holds it (with everything hanging
    // on it: damages, legs, a check-in), taken back where it was posted, and
    // what it posts now: a contract moved to another customer or month takes
    // all of it along.
    const Postings::TContractDoc before =
        NewContract ? Postings::TContractDoc() : Document_Batches::StoredContract(Contract.Contract_id);
    return Document_Batches::ContractChange(before, After);
}

Postings::TContractDoc TContractEdit::TypedContract(const TContract& C) const
{
    Postings::TContractDoc d = C.Document();
    d.Cust_id = db->fieldByName(QStringLiteral("Cust_id"))->asInteger();
    d.Contract_date = db->fieldByName(QStringLiteral("Contract_date"))->asInteger();
    return d;
}

bool TContractEdit::RunSave(TAtomicBatch& Batch, int VehicleStep)
{
    QString reason;
    try {
        if (Batch.Run())
            return true;
        reason = AdminClient().ErrorMessage();
    } catch (const EAbort&) {
        throw;
    } catch (const Exception& e) {
        QString text;
        try {
            text = AdminClient().ErrorMessage();
        } catch (const Exception&) {
        }
        // The changes stay pending: what the user typed is not lost, and the
        // next save sends it again.
        ShowError(QStringLiteral("Error: ") + (text.isEmpty() ? e.message() : text));
        return false;
    }
    const QString call = Batch.FailedCall();
    if (Batch.FailedStep() == VehicleStep)
        ShowError(Fx->GetStr(101));
    else if (call == QLatin1String("TMethodAdmin.UpdateCustLedger"))
        ShowError(Fx->GetStr(102).replace(QStringLiteral("%s"), reason));
    else
        ShowError(QStringLiteral("Error: ") + reason);
    return false;
}

void TContractEdit::ReloadContract()
{
    TVehicle* t = Tile();
    if (t)
        t->Reload();
    if (t && t->Contract.Contract_id == Contract.Contract_id) {
        Contract.Assign(t->Contract);
    } else {
        Contract.Load(Contract.Contract_id);
        Contract.Calculate();
    }
    ShowAmounts();
}

void TContractEdit::db11AfterPost()
{
    // The row, the vehicle marked rented, the customer's ledger brought to
    // what the contract posts now and the totals: one batch, written whole or
    // not at all. A new contract's number is the next one when the server
    // writes it, so two workstations never take the same.
    TLedgerPostings postings = LedgerChange(TypedContract(Contract));
    TAtomicBatch batch;
    QString id = QString::number(Contract.Contract_id);
    if (NewContract)
        id = batch.TakeNumber(QStringLiteral("Contract_id"), QStringLiteral("Contracts_a"), QStringLiteral("Contract_id"),
                              QString());
    batch.ApplyUpdates(*db, {{QStringLiteral("Contract_id"), QStringLiteral("Contract_id")}});
    const int vehicleStep = batch.Add(VehicleRentedCall(id));
    postings.AddTo(batch);
    batch.Add(TMethodAdminClient::ExecCall(WireText::encodeUrlLP(Contract.TotalsSql(id))));
    if (!RunSave(batch, vehicleStep)) {
        db->edit();
        throw EAbort();
    }
    RefreshProviderAfterSave(QStringLiteral("Contract_Editdb1"));
    if (NewContract) {
        NewContract = false;
        // The number the server gave it, shown in the contract's box.
        Contract.Contract_id = batch.Number(QStringLiteral("Contract_id"));
        OpenData();
    }
    ReloadContract();
}

void TContractEdit::db11AfterCancel()
{
    if (db->isEmpty()) {
        Fx->Close();
        return;
    }
    m_settingTime = true;
    sTime_In->setTime(IntToTime(db->fieldByName(QStringLiteral("Estimated_Time_In"))->asInteger()));
    sTime_Out->setTime(IntToTime(db->fieldByName(QStringLiteral("Time_Out"))->asInteger()));
    m_settingTime = false;
    TVehicle* t = Tile();
    if (t && t->Contract.Contract_id == Contract.Contract_id) {
        Contract.Assign(t->Contract);
    } else if (!NewContract) {
        Contract.Load(Contract.Contract_id);
        Contract.Calculate();
    }
    ShowAmounts();
}

TVehicle* TContractEdit::Tile() const
{
    if (Vehicle)
        return Vehicle;
    return MasterLayout ? MasterLayout->FindVehicle(m_vehicleId) : nullptr;
}

// ---------------------------------------------------------------------------
// Buttons and keys

void TContractEdit::PickCustomer()
{
    int ID = 0;
    QString Name;
    const bool rtl = ApplicationBiDiMode() != bdLeftToRight;
    if (!ShowGeneralSearch(QStringLiteral(" Select [Item_Id] ,[Name_a],[Name_e] From [Customers] "),
                           QStringLiteral("Item_Id"), rtl ? QStringLiteral("Name_a") : QStringLiteral("Name_e"), ID,
                           Name))
        return;
    if (db->state() == DataSetState::Browse)
        db->edit();
    xCust_id->setText(QString::number(ID));
    db->fieldByName(QStringLiteral("Cust_id"))->setAsInteger(ID);
}

void TContractEdit::PickDate(Field* DateField)
{
    if (!DateField || DateField->isNull())
        return;
    int date = 0;
    if (!SelectDate(date, false) || date <= 0)
        return;
    if (db->state() == DataSetState::Browse)
        db->edit();
    DateField->setAsInteger(date);
}

void TContractEdit::PostContractIfEditing()
{
    if (db2->active() && (db2->state() == DataSetState::Edit || db2->state() == DataSetState::Insert))
        db2->post();
    if (db->active() && (db->state() == DataSetState::Edit || db->state() == DataSetState::Insert))
        db->post();
}

QString TContractEdit::ContractText() const
{
    return QString::number(Contract.Contract_id);
}

void TContractEdit::Print()
{
    PostContractIfEditing();
    TFleetEntryArgs args;
    args.Tile = Tile();
    args.VehicleId = m_vehicleId;
    args.ContractId = db->fieldByName(QStringLiteral("Contract_id"))->asInteger();
    RunFleetEntry(Contract.Contract_Type == 1 ? QStringLiteral("PrintRep406") : QStringLiteral("PrintRep403"), args);
}

void TContractEdit::Payment()
{
    PostContractIfEditing();
    if (!FleetEntryRegistered(QStringLiteral("OpenVoucherCollect"))) {
        ShowWindowNotAvailable();
        return;
    }
    const Field* voucher = db->fieldByName(QStringLiteral("Voucher_id"));
    const bool first = voucher->isNull() || voucher->asInteger() <= 0;
    int V = -1;
    TFleetEntryArgs args;
    args.Tile = Tile();
    args.VehicleId = m_vehicleId;
    args.ContractId = Contract.Contract_id;
    args.VoucherId = first ? -1 : voucher->asInteger();
    args.Result = &V;
    // The voucher dialog takes the contract's own lock: this window lets it go
    // for the time of the dialog and takes it again afterwards.
    if (SynchHeld) {
        CloseSynch();
        SynchHeld = false;
    }
    auto retake = [this] {
        OpenSynch(CurrentUser.User_id, QStringLiteral("TContractEdit"), QStringLiteral("Contract"), ContractText(),
                  QStringLiteral("-1"), QStringLiteral("-1"));
    };
    try {
        RunFleetEntry(QStringLiteral("OpenVoucherCollect"), args);
    } catch (...) {
        retake();
        throw;
    }
    retake();
    if (first) {
        if (db->state() == DataSetState::Browse)
            db->edit();
        db->fieldByName(QStringLiteral("Voucher_id"))->setAsInteger(V);
        db->post();
    }
    Contract.Calculate();
    ShowAmounts();
    SetCustomerBoxVisible();
}

void TContractEdit::closeEvent(QCloseEvent* event)
{
    TSynchForm::closeEvent(event);
    if (event->isAccepted() && SynchHeld) {
        CloseSynch();
        SynchHeld = false;
    }
}

bool TContractEdit::eventFilter(QObject* watched, QEvent* event)
{
    using Contract_Edit::IsCharacterKey;
    const QEvent::Type type = event->type();
    if (watched == G) {
        if (type == QEvent::FocusIn)
            guarded([this] { PostContractIfEditing(); });
        return TSynchForm::eventFilter(watched, event);
    }
    if (type == QEvent::MouseButtonRelease && (watched == xCust_id || watched == xCustomerNameE)) {
        guarded([this] { PickCustomer(); });
        return true;
    }
    if (type != QEvent::KeyPress)
        return TSynchForm::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == xDate_Out || watched == xContract_date || watched == xEstimated_Date_In) {
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            (watched == xDate_Out ? btnDateOut : watched == xContract_date ? btnContractDate : btnEstimatedDateIn)->click();
            return true;
        }
        return false;
    }
    if (watched == xCust_id || watched == xCustomerNameE)
        return false;
    // The amount, kilometre and counter boxes take typing only while the contract has a record; what
    // they take is their field's (an amount its decimals, a count whole numbers, refused visibly).
    const bool hasRecord = db->active() && (!db->isEmpty() || db->state() == DataSetState::Insert);
    if (!hasRecord)
        return IsCharacterKey(key) || key->key() == Qt::Key_Backspace;
    return false;
}

// ---------------------------------------------------------------------------
// Entry procedures

namespace Contract_Edit {

void OpenContract(TVehicle* Vehicle, int ContractType)
{
    if (!Vehicle || !HasPrivilege(QStringLiteral("Contract_Edit"), QStringLiteral("Open")))
        return;
    if (Vehicle->Contract.Contract_id > 0 && Vehicle->Contract.Check_in)
        return;
    TContractEdit* window = nullptr;
    try {
        window = new TContractEdit(Vehicle, ContractType);
    } catch (const EAbort&) {
        return;  // the lock was refused, and said so
    }
    ShowMDIChild(window);
}

} // namespace Contract_Edit

void OpenRentContract(TVehicle* Vehicle)
{
    Contract_Edit::OpenContract(Vehicle, 0);
}

void OpenTourContract(TVehicle* Vehicle)
{
    Contract_Edit::OpenContract(Vehicle, 1);
}
