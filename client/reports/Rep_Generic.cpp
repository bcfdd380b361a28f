/*
 * Shows a tree of reports, turns the chosen one into SQL, runs it and hands the rows to a report
 * template for preview or design. The key of a tree node links the steps: ChooseNode stores it
 * upper-cased in CurrentKey, KeyItems maps it to an item number and SqlItems maps the number to
 * its SQL. BuildReport joins that with the dates and the report's language, for Print and Design
 * alike. Tree, KeyItems and SqlItems must agree, since a key without an item runs no query. Rights
 * are checked on opening through ExecRepGeneric, on choosing a node and again before building.
 */
#include "Rep_Generic.h"

#include "Client_Main_Form.h"
#include "Common_Types_Reports.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Settings.h"
#include "Data_Access.h"
#include "Data_Access_Widgets.h"
#include "Form_Rows.h"
#include "ReportClientDataSet.h"
#include "Rep_Window.h"
#include "T11_Controls_Choice.h"
#include "T11_Dates.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T11_Routines.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QProgressBar>
#include <QTreeWidget>

namespace Rep_Generic {

// One report of the tree. The Arabic caption is UTF-16, while the English caption and the key are
// read with fromLatin1 and must stay within Latin-1.
struct TreeItem {
    const char16_t* captionA;
    const char* captionE;
    // Written in the spelling under which checkRight asks for the privilege. The match with
    // KeyItems is made on an upper-cased copy.
    const char* key;
};
// A group has titles but no key, and that is how ChooseNode tells it from a report.
struct TreeGroup {
    const char16_t* titleA;
    const char* titleE;
    QList<TreeItem> items;
};

const QList<TreeGroup>& Tree()
{
    // Built once, at the first call. treeItemOfKey returns pointers into this list, which stay
    // valid because it is static and const.
    static const QList<TreeGroup> tree = {
        {u"قوائم البرنامج",
         "Setup list",
         {{u"الوظائف", "Jobs", "Jobs"},
          {u"الجنسيات", "Nationalities", "Nationalities"},
          {u"الخدمات", "Services", "Services"},
          {u"أنواع السندات", "Vouchers type", "Vouchers_type"},
          {u"أنواع مستحقات التأمين", "Insurance dues types", "Insurance_dues_types"},
          {u"أنواع البطاقات", "Card Types", "Card_Types"},
          {u"أنواع الهويات", "Id types", "Id_types"}}},
        {u"الوحدات",
         "Units",
         {{u"قائمة الوحدات", "Units list", "Units_list"},
          {u"الوحدات المؤجرة", "Rented units", "Rented_units"},
          {u"الوحدات غير المؤجرة", "Unrented units", "Unrented_units"},
          {u"الوحدات الشاغرة", "Free units", "Free_units"},
          {u"الوحدات الممددة اليوم", "Extended units today", "Extended_units_today"}}},
        {u"العملاء",
         "Customers",
         {{u"قائمة العملاء", "Customers list", "Customers_list"},
          {u"العملاء الجدد", "Recent customers", "Recent_customers"},
          {u"العملاء الحاليون", "Current customers", "Current_customers"},
          {u"المدينون المغادرون", "Debitors CheckedOut list", "Debitors_CheckedOut_list"},
          {u"المدينون المقيمون", "Debitors Not CheckedOut list", "Debitors_NotCheckedOut_list"},
          {u"الدائنون", "Creditors list", "Creditors_list"},
          {u"العملاء المغادرون", "Leaving customers", "Leaving_customers"},
          {u"العملاء الممنوعون", "Blocked customers", "Blocked_customers"}}},
        {u"تقارير عامة",
         "General reports",
         {{u"قائمة الحجوزات", "Reservations list", "Reservations_list"},
          {u"تنقلات الوحدات", "Units transfer list", "Units_transfer_list"},
          {u"المكالمات الهاتفية", "Phone calls", "Phone_calls"},
          {u"تقرير الخدمات", "Services report", "Services_report"},
          {u"تقرير تكاليف التأمين", "Insurance cost report", "Insurance_cost"},
          {u"التقرير الأمني", "Security report", "Security_report"}}},
        {u"التقارير اليومية",
         "Daily reports",
         {{u"تقرير الوردية", "Shift report", "Shift_report"},
          {u"حركات الإيجار اليومية", "Daily rent transactions", "Daily_rent_transactions"},
          {u"تقرير الغرف اليومي", "Daily room report", "Daily_room_report"},
          {u"الملخص اليومي", "Daily summary Report", "Daily_summary_Report"}}},
        {u"مستحقات الإيجار",
         "Rental dues",
         {{u"الإيجار اليومي", "Daily rental", "Daily_rental"},
          {u"الإيجار الأسبوعي", "Weekly rental", "Weekly_rental"},
          {u"الإيجار الشهري", "Monthly Rental", "Monthly_Rental"},
          {u"مديونيات الوحدات", "Units debits", "Units_debits"}}},
        {u"التقارير المالية",
         "Financials reports",
         {{u"الإيراد اليومي", "Daily income", "Daily_income"},
          {u"تحليل الحساب", "Account Analysis", "Account_Analysis"},
          {u"تقرير سندات التحويل", "Transfer vouchers report", "Transfer_vouchers"},
          {u"الحركات المالية", "Money transactions", "Money_transactions"}}},
    };
    return tree;
}

// The SQL templates by item. "@0" and "@9": 1 for an Arabic report, else 0;
// "@8": 1 when times are shown with am/pm. Items 8 to 12, 14 to 17, 19 and 21
// to 36 read the hotel product's tables (units, residents, bills,
// reservations, calls), which this database does not hold.
struct SqlItem {
    // Found by value in sqlOfItem, not by position. The number must be unique, as the first match
    // wins.
    int id;
    const char* label;
    const char* sql;
};

// Items 1 to 3 and 5 to 7 read the one table Lists and differ in List_Id; item 4 has a table of
// its own. Items 20 and 26 end right after their joins because SQLOfKey appends their Where, so an
// Order By added to them here would land in front of the condition and break the statement.
const SqlItem SqlItems[] = {
    {1, "Jobs", "Select Item_Id, Name_a, Name_e From Lists Where List_Id = 7 Order By Item_Id"},
    {2, "Nationalities", "Select Item_Id, Name_a, Name_e From Lists Where List_Id = 3 Order By Item_Id"},
    {3, "Services", "Select Item_Id, Name_a, Name_e From Lists Where List_Id = 5 Order By Item_Id"},
    {4, "voucher Types;", "Select Item_id, Name_a, Name_e From LVType Order By Item_id"},
    {5, "Insurance_dues_types", "Select Item_Id, Name_a, Name_e From Lists Where List_Id = 10 Order By Item_Id"},
    {6, "Card_Types", "Select Item_Id, Name_a, Name_e From Lists Where List_Id = 6 Order By Item_Id"},
    {7, "ID Cards", "Select Item_Id, Name_a, Name_e From Lists Where List_Id = 4 Order By Item_Id"},
    {8, "Units_list", "Select * From Units Order By Unit_id"},
    {9, "Rented_units", "Select * From Units Where Status_id = 1 Order By Unit_id"},
    {10, "Unrented_units", "Select * From Units Where Status_id <> 1 Order By Unit_id"},
    {11, "Free_units", "Select * From Units Where Status_id = 0 Order By Unit_id"},
    {12, "Extended_units_today", "Select * From Units Where Status_id In (5, 6, 10, 11) Order By Unit_id"},
    {13, "Customers_list",
     "Select C.Item_id, C.Name_a, C.Name_e, T.Name_a as IDTNameA, T.Name_e as IDTNameE, C.ID_number, "
     "N.Name_a as NatNameA, N.Name_e as NatNameE, J.Name_a as JobNameA, J.Name_e as JobNameE, C.Phone, C.Mobile "
     "From Customers C Left Join LIdType T On (C.ID_type = T.Item_id) "
     "Left Join LNational N On (C.National_id = N.Item_id) Left Join LJob J On (C.Job_id = J.Item_id) "
     "Order By C.Item_id"},
    {14, "Recent_customers", "Select * From Residents Order By Bill_id Desc"},
    {15, "Current_customers", "Select * From Residents Where Checked_out = 0"},
    {16, "Debitors_CheckedOut_list", "Select * From Bills Where Checked_out = 1 And Cost > Credits"},
    {17, "Debitors_NotCheckedOut_list", "Select * From Bills Where Checked_out = 0 And Cost > Credits"},
    {18, "Creditors_list",
     "Select Item_id, Name_a, Name_e, Debits, Credits, Credits - Debits as Balance From Customers "
     "Where Credits > Debits Order By Item_id"},
    {19, "Leaving_customers", "Select * From Residents Where Date_out > 0"},
    {20, "Blocked_customers",
     "Select C.Item_id, C.Name_a, C.Name_e, N.Name_a as NatNameA, N.Name_e as NatNameE, J.Name_a as JobNameA, "
     "J.Name_e as JobNameE From Customers C Left Join LNational N On (C.National_id = N.Item_id) "
     "Left Join LJob J On (C.Job_id = J.Item_id)"},
    {21, "Reservations_list", "Select * From Reservations"},
    {22, "Units_transfer_list", "Select * From UnitsTransfer"},
    {23, "Phone_calls", "Select * From PhoneCalls"},
    {24, "Services_report", "Select * From BillServices"},
    {25, "Insurance_cost", "Select * From InsuranceCosts"},
    {26, "Security_report", "Select * From Residents r Left Join Bills b On (r.Bill_id = b.Bill_id)"},
    {27, "Shift Report", ""},
    {28, "Daily_rent_transactions", "Select * From Bills"},
    {29, "Daily_room_report", "Select * From Units"},
    {30, "Daily_summary_Report", "Select * From Bills"},
    {31, "Daily_rental", "Select * From Bills Where Rate_type = 0"},
    {32, "Weekly_rental", "Select * From Bills Where Rate_type = 1"},
    {33, "Monthly_Rental", "Select * From Bills Where Rate_type = 2"},
    {34, "Units_debits", "Select * From Bills Where Cost > Credits"},
    {35, "Daily_income", "Select * From BillPayments"},
    {36, "Account_Analysis", "Select * From BillPayments"},
    {37, "Transfer_vouchers",
     "Select T.Transfer_id, T.Transfer_date, IntToDateStr(T.Transfer_date, @0) as TransferDate, "
     "sp_IntToTimeStr(T.Transfer_time, @8, @9) as TransferTime, F.User_name as UserFrom, D.User_name as UserTo, "
     "T.Amount, T.Remarks From CashTransfer T Left Join secUsers F On (T.User_ID_From = F.User_id) "
     "Left Join secUsers D On (T.User_ID_To = D.User_id) Where T.Deleted = 0 Order By T.Transfer_id"},
    {38, "Money_transactions",
     "Select V.Voucher_type, VT.Name_a as VoucherTypeNameA, VT.Name_e as VoucherTypeNameE, V.Voucher_id, "
     "V.Voucher_date, IntToDateStr(V.Voucher_date, @0) as VoucherDate, "
     "sp_IntToTimeStr(V.Voucher_time, @8, @9) as VoucherTime, C.Name_a as CustomerNameA, "
     "C.Name_e as CustomerNameE, V.Contract_id, V.Debits, V.Credits, PM.Name_a as PayMethodA, "
     "PM.Name_e as PayMethodE, V.Remarks "
     "From Vouchers V Left Join LVType VT On (V.Voucher_type = VT.Item_id) "
     "Left Join LPayMethod PM On (V.Pay_method = PM.Item_id) Left Join Customers C On (V.Cust_id = C.Item_id) "
     "Where V.Deleted = 0 Order By V.Voucher_date, V.Voucher_type, V.Voucher_id"},
};

// The keys in the order of the tree, with the item each selects.
struct KeyItem {
    // Must be in upper case: SQLItemOfKey raises the case of the key it is given and then compares
    // exactly, so "Jobs" here would not be found.
    const char* key;
    int item;
};
// Two keys may lead to one item, as both phone call keys do with 23. Items 27 and 30 have no key,
// so "Shift_report" and "Daily_summary_Report" resolve to 0 and BuildReport loads their template
// without running a query.
const KeyItem KeyItems[] = {
    {"JOBS", 1},
    {"NATIONALITIES", 2},
    {"SERVICES", 3},
    {"VOUCHERS_TYPE", 4},
    {"INSURANCE_DUES_TYPES", 5},
    {"CARD_TYPES", 6},
    {"ID_TYPES", 7},
    {"UNITS_LIST", 8},
    {"RENTED_UNITS", 9},
    {"UNRENTED_UNITS", 10},
    {"FREE_UNITS", 11},
    {"EXTENDED_UNITS_TODAY", 12},
    {"CUSTOMERS_LIST", 13},
    {"RECENT_CUSTOMERS", 14},
    {"CURRENT_CUSTOMERS", 15},
    {"DEBITORS_CHECKEDOUT_LIST", 16},
    {"DEBITORS_NOTCHECKEDOUT_LIST", 17},
    {"CREDITORS_LIST", 18},
    {"LEAVING_CUSTOMERS", 19},
    {"BLOCKED_CUSTOMERS", 20},
    {"RESERVATIONS_LIST", 21},
    {"UNITS_TRANSFER_LIST", 22},
    // The phone calls answer only the keys "PHONE_CALLS_1" and "PHONE_CALLS_2",
    // which no node carries.
    {"PHONE_CALLS_1", 23},
    {"PHONE_CALLS_2", 23},
    {"SERVICES_REPORT", 24},
    {"INSURANCE_COST", 25},
    {"SECURITY_REPORT", 26},
    {"DAILY_RENT_TRANSACTIONS", 28},
    {"DAILY_ROOM_REPORT", 29},
    {"DAILY_RENTAL", 31},
    {"WEEKLY_RENTAL", 32},
    {"MONTHLY_RENTAL", 33},
    {"UNITS_DEBITS", 34},
    {"DAILY_INCOME", 35},
    {"ACCOUNT_ANALYSIS", 36},
    {"TRANSFER_VOUCHERS", 37},
    {"MONEY_TRANSACTIONS", 38},
};

QString sqlOfItem(int id)
{
    for (const SqlItem& s : SqlItems)
        if (s.id == id)
            return QString::fromUtf8(s.sql);
    // SQLOfKey leaves before the search when a key has no item, so this is reached for a number
    // that KeyItems names and SqlItems lacks.
    return QString();
}

// Ignores case because it is called with the node's own key and with the upper-cased CurrentKey:
// "UNITS_LIST" finds "Units_list". A key outside the tree gives nullptr.
const TreeItem* treeItemOfKey(const QString& key)
{
    for (const TreeGroup& g : Tree())
        for (const TreeItem& i : g.items)
            if (key.compare(QString::fromLatin1(i.key), Qt::CaseInsensitive) == 0)
                return &i;
    return nullptr;
}

// Set on report nodes in FxBeforeOpen and read back in ChooseNode. Group rows do not get it, so
// their key reads as an empty string.
constexpr int KeyRole = Qt::UserRole + 1;

QString permissionText()
{
    return ArabicOrEnglish(QStringLiteral("ليس لديك الصلاحية لعمل هذه الوظيفة"),
                           QStringLiteral("You do not have permission to do this task"));
}

// The right to a report of the tree: checked under the key as the tree (and
// the screen registry, for "Jobs") writes it.
void checkRight(const QString& key)
{
    const TreeItem* item = treeItemOfKey(key);
    // Turns "BLOCKED_CUSTOMERS" back into "Blocked_customers" before the privilege is asked. A key
    // no node carries, such as "PHONE_CALLS_1", is asked for as it was passed.
    const QString screen = item ? QString::fromLatin1(item->key) : key;
    // A refusal leaves by exception, so the caller's next statements run only when the right is
    // there.
    if (!HasPrivilege(screen, QStringLiteral("Open")))
        ShowErrorAndAbort(permissionText());
}

} // namespace Rep_Generic

// Lays out the widgets, connects them and fills the tree. Key becomes CurrentKey without a node
// being chosen and without a check of its right; BuildReport makes that check when the report is
// printed or designed.
TRepGenric::TRepGenric(const QString& Key, QWidget* parent)
    : QWidget(parent)
    , CurrentKey(Key)
{
    setObjectName(QStringLiteral("RepGenric"));
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::MDIChild);
    Fx->Options = FoAutoFree;
    Fx->set_Captions(QStringLiteral("تقرير عام"), QStringLiteral("Generic Report"));
    // BuildReport fetches this text by its number, 101, when the security report lacks an end of
    // its date range.
    Fx->BiStrings.Add(101, QStringLiteral("مجال التاريخ غير صحيح."), QStringLiteral("Incorrect date range."), RaNothing);

    // The reference lets TMake set the member pointer itself. Toolbar is read when the lambda is
    // called, not here, where it has not been created yet.
    const auto tool = [this](Tx11SpeedButton*& out, const char* name, const QString& a, const QString& e) {
        return TMake(out, a, e, Toolbar).Name(QString::fromLatin1(name)).MinWidth(80);
    };
    // The date panels show when a report asks for dates: the range in both calendars, and one day.
    const auto datePanel = [this](QWidget*& out, const char* name) {
        return TMake(out, this).Name(QString::fromLatin1(name)).Hidden();
    };
    const auto dateButton = [](Tx11SpeedButton*& out, QWidget* panel, const char* name, const QString& a,
                               const QString& e) { return TMake(out, a, e, panel).Name(QString::fromLatin1(name)); };
    const auto dateLabel = [](QLabel*& out, QWidget* panel, const char* name) {
        return TMake(out, panel).Name(QString::fromLatin1(name));
    };
    // The chain relies on order: a container such as Toolbar, TreeBox or PF_Date is made by its
    // own TMake before the arguments of its Holds are evaluated, so the children find their
    // parent's pointer set. A child moved out ahead of its container would be given a pointer that
    // is not ready.
    TLay::Column({
        TMake(FormCap, this)
            .Name(QStringLiteral("FormCap"))
            .Text(QStringLiteral("تقرير عام"), QStringLiteral("Generic Report"))
            .FixedHeight(30),
        TMake(Toolbar, this).Name(QStringLiteral("Toolbar")).Holds(TLay::Row({
            tool(btnOk, "btnOk", QStringLiteral("إغلاق"), QStringLiteral("Close")),
            tool(btnPRint, "btnPRint", QStringLiteral("طباعة"), QStringLiteral("Print")),
            tool(btn_design, "btn_design", QStringLiteral("تصميم"), QStringLiteral("Design")),
            TMake(ch_arabic, QStringLiteral("تقرير عربي"), QStringLiteral("Arabic Report"), Toolbar)
                .Name(QStringLiteral("ch_arabic"))
                .Hidden(),
            TLay::Stretch(),
            TMake(KeyLabel, Toolbar).Name(QStringLiteral("KeyLabel")),
        }).Margins(4, 2, 4, 2)),
        TMake(TreeBox, QStringLiteral("Hostara  Reports"), this).Holds(TLay::Column({
            TMake(tv1, TreeBox).Name(QStringLiteral("tv1")).With([](QTreeWidget* t) { t->setHeaderHidden(true); }),
        })).Grow(1),
        datePanel(PF_Date, "PF_Date").Holds(TLay::Row({
            dateButton(btn_From, PF_Date, "btn_From", QStringLiteral("من"), QStringLiteral("From")),
            dateLabel(XFrom, PF_Date, "XFrom"),
            dateButton(btn_to, PF_Date, "btn_to", QStringLiteral("إلى"), QStringLiteral("To")),
            dateLabel(XTo, PF_Date, "XTo"),
            dateButton(btn_fromH, PF_Date, "btn_fromH", QStringLiteral("من (هـ)"), QStringLiteral("From (H)")),
            dateLabel(XFromH, PF_Date, "XFromH"),
            dateButton(btn_ToH, PF_Date, "btn_ToH", QStringLiteral("إلى (هـ)"), QStringLiteral("To (H)")),
            dateLabel(XToH, PF_Date, "XToH"),
        })),
        datePanel(PFAskDate, "PFAskDate").Holds(TLay::Row({
            dateButton(btn_Date, PFAskDate, "btn_Date", QStringLiteral("التاريخ"), QStringLiteral("Date")),
            dateLabel(XDate1, PFAskDate, "XDate1"),
            dateButton(btn_dateH, PFAskDate, "btn_dateH", QStringLiteral("التاريخ (هـ)"), QStringLiteral("Date (H)")),
            dateLabel(XDateH, PFAskDate, "XDateH"),
        })),
        TMake(Progress, this).Name(QStringLiteral("Progress")).With([](QProgressBar* p) {
            // The bar shows fixed steps, not measured progress: BuildReport sets 30 before the
            // query and 60 after it, and Print sets 100 before the preview.
            p->setRange(0, 100);
            p->setValue(0);
            p->setTextVisible(false);
            p->setFixedHeight(10);
        }),
        TMake(StatusLabel, this).Name(QStringLiteral("StatusLabel")),
    }).Margins(2).Spacing(3).Into(this);
    resize(460, 520);

    connect(btnOk, &QAbstractButton::clicked, this, [this] { Fx->Close(); });
    // Handlers that can refuse or fail go through guardedSlot, because an exception must not
    // escape from a slot into Qt's event loop.
    connect(btnPRint, &QAbstractButton::clicked, this, guardedSlot([this] { Print(); }));
    connect(btn_design, &QAbstractButton::clicked, this, guardedSlot([this] { Design(); }));
    // A double click only chooses the report. Nothing is queried until Print or Design is pressed.
    connect(tv1, &QTreeWidget::itemDoubleClicked, this,
            guardedSlot([this](QTreeWidgetItem* item, int) { ChooseNode(item); }));
    // The first argument of PickRangeDate chooses the calendar (true for Hijri), the second the
    // end of the range (true for From).
    connect(btn_From, &QAbstractButton::clicked, this, guardedSlot([this] { PickRangeDate(false, true); }));
    connect(btn_to, &QAbstractButton::clicked, this, guardedSlot([this] { PickRangeDate(false, false); }));
    connect(btn_fromH, &QAbstractButton::clicked, this, guardedSlot([this] { PickRangeDate(true, true); }));
    connect(btn_ToH, &QAbstractButton::clicked, this, guardedSlot([this] { PickRangeDate(true, false); }));
    connect(btn_Date, &QAbstractButton::clicked, this, guardedSlot([this] { PickDay(false); }));
    connect(btn_dateH, &QAbstractButton::clicked, this, guardedSlot([this] { PickDay(true); }));
    Fx->set_OnKeyDown([this](QKeyEvent* e) {
        // The keypad flag is masked out before the comparison, so it does not stop Escape from
        // closing the window. Escape with Shift, Ctrl or Alt is left alone.
        if (e->key() == Qt::Key_Escape && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            Fx->Close();
            return true;
        }
        return false;
    });
    Fx->BeforeOpen = [this](QObject*, bool&) { FxBeforeOpen(); };
    // The tree is filled at once and BeforeOpen is set to do the same. Whichever call comes second
    // finds nodes in the tree and returns.
    FxBeforeOpen();
    Fx->Loaded();
}

TRepGenric::~TRepGenric() = default;

void TRepGenric::FxBeforeOpen()
{
    // Nodes in the tree mean the set-up has run. Going on would double the tree and wipe the
    // dates, the language choice and the key label.
    if (tv1->topLevelItemCount() > 0)
        return;
    const bool arabic = ApplicationIsRightToLeft();
    for (const Rep_Generic::TreeGroup& g : Rep_Generic::Tree()) {
        // Giving the parent to the constructor both inserts the item and makes the parent its
        // owner, so the tree deletes its nodes itself.
        auto* root = new QTreeWidgetItem(tv1);
        root->setText(0, arabic ? QString::fromUtf16(g.titleA) : QString::fromLatin1(g.titleE));
        for (const Rep_Generic::TreeItem& i : g.items) {
            auto* node = new QTreeWidgetItem(root);
            node->setText(0, arabic ? QString::fromUtf16(i.captionA) : QString::fromLatin1(i.captionE));
            node->setData(0, Rep_Generic::KeyRole, QString::fromLatin1(i.key));
        }
    }
    tv1->expandAll();
    ClearDates();
    PF_Date->hide();
    // The report starts in the interface's language. From here on BuildReport and Design read this
    // box and not the interface's direction.
    ch_arabic->setChecked(arabic);
    KeyLabel->setText(CurrentKey);
}

void TRepGenric::ClearDates()
{
    // Numbers and labels are cleared together because BuildReport uses both: it tests DateFrom and
    // DateTo but passes the labels' text to the template. 0 stands for no date.
    DateFrom = DateTo = DateFromH = DateToH = Date1 = DateH = 0;
    for (QLabel* l : {XFrom, XTo, XFromH, XToH, XDate1, XDateH})
        l->clear();
}

void TRepGenric::ChooseNode(QTreeWidgetItem* Node)
{
    if (!Node)
        return;
    const QString key = Node->data(0, Rep_Generic::KeyRole).toString();
    if (key.isEmpty())
        return;  // a group's title
    // Dates belong to one choice: a range picked for the report chosen before is not carried over
    // to this one.
    ClearDates();
    CurrentKey = key.toUpper();
    Rep_Generic::checkRight(key);
    KeyLabel->setText(CurrentKey);
    StatusLabel->setText(CurrentKey);
    // The setup lists and the units name their report in the caption panel.
    const int item = SQLItemOfKey(CurrentKey);
    // The range depends on the numbering in KeyItems, where 1 to 7 are the setup lists and 8 to 12
    // the units. A key without an item gives 0 and falls outside it.
    if (item >= 1 && item <= 12)
        if (const Rep_Generic::TreeItem* t = Rep_Generic::treeItemOfKey(key))
            FormCap->set_Captions(QString::fromUtf16(t->captionA), QString::fromLatin1(t->captionE));
}

int TRepGenric::SQLItemOfKey(const QString& Key)
{
    // "Units_list" becomes "UNITS_LIST" and yields 8, so callers may pass either spelling.
    const QString key = Key.toUpper();
    for (const Rep_Generic::KeyItem& k : Rep_Generic::KeyItems)
        if (key == QLatin1String(k.key))
            return k.item;
    // No item has the number 0, so callers take it as "no SQL for this key".
    return 0;
}

bool TRepGenric::KeyTakesDateRange(const QString& Key)
{
    // Decides whether BuildReport passes DateStart and DateEnd to the template.
    // "Money_transactions" is item 38 and gives true, "Customers_list" is item 13 and gives false.
    // A new item has to be placed in these ranges by hand.
    const int item = SQLItemOfKey(Key);
    return item == 19 || (item >= 21 && item <= 26) || item == 28 || item == 29 || (item >= 31 && item <= 38);
}

QString TRepGenric::SQLOfKey(const QString& Key, bool Arabic, bool TimeAmPm, int From, int To)
{
    const int item = SQLItemOfKey(Key);
    if (item == 0)
        return QString();
    QString sql = Rep_Generic::sqlOfItem(item);
    const QString lang = Arabic ? QStringLiteral("1") : QStringLiteral("0");
    // The placeholders are replaced as plain text throughout the statement. For item 37 in English
    // with am/pm times, the date call becomes IntToDateStr(T.Transfer_date, 0) and the time call
    // sp_IntToTimeStr(T.Transfer_time, 1, 0).
    sql.replace(QStringLiteral("@0"), lang);
    sql.replace(QStringLiteral("@8"), TimeAmPm ? QStringLiteral("1") : QStringLiteral("0"));
    sql.replace(QStringLiteral("@9"), lang);
    const QString key = Key.toUpper();
    // The template of item 20 has no Where of its own, so the condition can simply be appended.
    if (key == QLatin1String("BLOCKED_CUSTOMERS"))
        sql += QStringLiteral(" Where C.Is_blocked<>0");
    // From and To are used for this key alone, as integers with both ends included. And binds
    // tighter than Or in SQL, so the Checked_out test limits the departures only: an arrival
    // within the range is listed whether or not the guest has left. Residents without a bill drop
    // out, because their b columns are Null.
    if (key == QLatin1String("SECURITY_REPORT")) {
        const QString f = QString::number(From), t = QString::number(To);
        sql += QStringLiteral(" where ((b.Date_in >= ") + f + QStringLiteral(")and (b.Date_in <= ") + t +
               QStringLiteral(")) OR ") + QStringLiteral(" ((b.Date_out >= ") + f +
               QStringLiteral(" )And (b.Date_out <= ") + t + QStringLiteral(" )) AND (b.Checked_out = 1) ");
    }
    return sql;
}

// Prepares W for Print and Design: data first, then the template with its variables, then the
// names under which the template sees the data. False means that no report is chosen or that the
// template did not load; a missing right or date range leaves by exception instead.
bool TRepGenric::BuildReport(TRepWindow& W)
{
    if (CurrentKey.isEmpty())
        return false;
    // Checked again although ChooseNode did so, because the key given to the constructor reaches
    // this point without a node having been chosen.
    Rep_Generic::checkRight(CurrentKey);
    const bool arabic = ch_arabic->isChecked();
    const int item = SQLItemOfKey(CurrentKey);
    // names and values are parallel lists: a name added to one needs its value at the same
    // position in the other.
    QStringList names{QStringLiteral("ShowHijriInReport")};
    QStringList values{SetupData.ShowHijriInReport ? QStringLiteral("1") : QStringLiteral("0")};
    // Both data sets are added even when no query follows, so the Expose calls at the end have
    // something to hand over for each name.
    ClientDataSet& db1 = W.AddDataSet(QStringLiteral("db1"));
    ClientDataSet& db6 = W.AddDataSet(QStringLiteral("db6"));
    if (item != 0) {
        // Tested before the SQL is built, since a missing end is 0 and would go into the condition
        // as a number.
        if (CurrentKey == QLatin1String("SECURITY_REPORT") && (DateFrom <= 0 || DateTo <= 0))
            ShowErrorAndAbort(Fx->GetStr(101));
        if (KeyTakesDateRange(CurrentKey)) {
            names << QStringLiteral("DateStart") << QStringLiteral("DateEnd");
            // These are the Gregorian texts shown in the window. PickRangeDate fills them for a
            // Hijri pick too, and they are empty when no range was picked.
            values << XFrom->text() << XTo->text();
        }
        const QString sql = SQLOfKey(CurrentKey, arabic, SetupData.TimeAM_PM, DateFrom, DateTo);
        Progress->setValue(30);
        OpenQuery(db1, CurrentKey, sql);
        // The same statement is run a second time so that db6 holds rows of its own, independent
        // of db1.
        if (CurrentKey.startsWith(QLatin1String("PHONE_CALLS_")))
            OpenQuery(db6, QStringLiteral("HotelRep2"), sql);
    }
    Progress->setValue(60);
    bool usedOwnFile = true;
    // The loader prints an English report from the Arabic file mirrored by
    // itself; nothing is left to adapt here.
    if (!LoadReportTemplateWithVars(W.Rep, CurrentKey, names, values, arabic ? 1 : 2, usedOwnFile))
        return false;
    // The template knows the main rows as "db", although the data set is called "db1" within the
    // window.
    W.Expose(QStringLiteral("db"), db1);
    W.Expose(QStringLiteral("db6"), db6);
    return true;
}

void TRepGenric::Print()
{
    TRepWindow w(QStringLiteral("RepGenricPrint"));
    const auto done = [this] { Progress->setValue(0); };
    // The bar goes back to 0 on each way out: after the preview, when nothing was built, and on an
    // exception. The exception is thrown on, so the guarded slot still receives it.
    try {
        if (BuildReport(w)) {
            Progress->setValue(100);
            w.PrepareAndPreview();
        }
    } catch (...) {
        done();
        throw;
    }
    done();
}

void TRepGenric::Design()
{
    TRepWindow w(QStringLiteral("RepGenricDesign"));
    // The designer works on real rows, so the report is built just as for printing, with the same
    // check of the right and of the date range.
    if (!BuildReport(w))
        return;
    Progress->setValue(0);
    // The designer previews with the data and variables just loaded.
    const QString file = ChooseReportTemplateFile(CurrentKey, ch_arabic->isChecked() ? 1 : 2);
    // The designer borrows the report by pointer. It belongs to the local w and is valid only
    // until this function returns.
    RunReportDesigner(file, &w.Rep, ReportParentWidget());
}

void TRepGenric::PickRangeDate(bool Hijri, bool From)
{
    // The picker starts from today in the calendar asked for, not from a date picked earlier.
    int date = DateToInt(QDate::currentDate());
    if (Hijri)
        date = ConvertCalendar(date);
    // date goes in as the starting day and comes back as the choice. Without a choice, or with 0
    // or less, the dates and labels stay as they were.
    if (!PickDate(date, Hijri) || date <= 0)
        return;
    const int twin = ConvertCalendar(date);
    // References, so that the assignments below reach the members. With Hijri true and From false,
    // own is DateToH and other is DateTo, and the labels are XToH and XTo. Both calendars are
    // written at each pick, which is why BuildReport can rely on the Gregorian pair alone.
    int& own = From ? (Hijri ? DateFromH : DateFrom) : (Hijri ? DateToH : DateTo);
    int& other = From ? (Hijri ? DateFrom : DateFromH) : (Hijri ? DateTo : DateToH);
    QLabel* ownLabel = From ? (Hijri ? XFromH : XFrom) : (Hijri ? XToH : XTo);
    QLabel* otherLabel = From ? (Hijri ? XFrom : XFromH) : (Hijri ? XTo : XToH);
    own = date;
    other = twin;
    ownLabel->setText(IntDateToStr(date));
    otherLabel->setText(IntDateToStr(twin));
}

void TRepGenric::PickDay(bool Hijri)
{
    // Works as PickRangeDate does, for a single day: Date1 with XDate1 holds the Gregorian side,
    // DateH with XDateH the Hijri one, and a pick in either calendar fills both.
    int date = DateToInt(QDate::currentDate());
    if (Hijri)
        date = ConvertCalendar(date);
    if (!PickDate(date, Hijri) || date <= 0)
        return;
    (Hijri ? DateH : Date1) = date;
    (Hijri ? Date1 : DateH) = ConvertCalendar(date);
    (Hijri ? XDateH : XDate1)->setText(IntDateToStr(date));
    (Hijri ? XDate1 : XDateH)->setText(IntDateToStr(ConvertCalendar(date)));
}

void ExecRepGeneric(const QString& Key)
{
    // This is the right to the window itself. The reports inside are checked one by one, so a user
    // may open the tree and still be refused a report.
    if (!HasPrivilege(QStringLiteral("Rep_Generic"), QStringLiteral("Open")))
        ShowErrorAndAbort(Rep_Generic::permissionText());
    auto* w = new TRepGenric(Key);
    // The flag is added to those the sub-window already has. Without the frame, the title shown is
    // the window's own caption panel, FormCap.
    if (QMdiSubWindow* sub = ShowMDIChild(w))
        sub->setWindowFlags(sub->windowFlags() | Qt::FramelessWindowHint);
}
