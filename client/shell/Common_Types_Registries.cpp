/*
 * Keeps the program's shared lookup tables and passes calls between windows that do not include
 * each other. RegisterClientRegistries copies the fixed tables in once; RegisterProcedure then
 * swaps a window's routine in for its placeholder, and RunProcedure finds it by name. Menu
 * shortcuts are recorded as pairs of name and key and resolved back to a live QAction through the
 * owner window set for each list. Calls for the board, the vehicle record and the tour picker go
 * through std::function slots and have a defined answer while a slot is empty. The state sits in
 * function-local statics without locking.
 */
#include "Common_Types_Registries.h"

#include "T11_Messages.h"
#include "T11_Routines.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>

namespace Common_Types_Registries {

// State behind the registry functions, one instance reached through R(). The lists keep
// registration order and searches take the first match, so that order decides between duplicates.
struct Registries {
    QList<TScreen_List> screens;
    QList<ProcListItemRec> procedures;
    QList<HotKeyRecord> mainHotKeys;
    QList<HotKeyRecord> boardHotKeys;
    // QPointer turns null when the window is destroyed, so a hot key lookup after that returns
    // nullptr instead of following a dead pointer.
    QPointer<QObject> mainOwner;
    QPointer<QObject> boardOwner;
    TBoardLink board;
    std::function<void(int)> vehicleRecord;
    bool filled = false;
};

Registries& R()
{
    // Built on the first call, so the registry exists however early a caller asks for it, even
    // from another unit's static initialiser.
    static Registries r;
    return r;
}

// One row of the fixed screen tables. The Arabic caption is UTF-16 and the other two fields are
// plain ASCII, which is why RegisterClientRegistries converts them differently.
struct ScreenRow {
    const char* key;
    const char* captionE;
    const char16_t* captionA;
};

// The screens, in the order their units registered them; captions exactly as
// stored, blanks included. Entries 29 and 30 share one key.
const ScreenRow Screens[] = {
    {"VehicleTypes_List", "Vehicle Types list", u" أنواع السيارات"},
    {"List_Colors", "Colors list", u" ألوان السيارات"},
    {"Fuel_Types", "Fuel Types list", u" أنواع الوقود"},
    {"Boxes_List", "Boxes list", u"صناديق السيارات"},
    {"Licensesources_List", "License sources list", u" مناطق استخراج التراخيص"},
    {"Refrigrators_List", "Refrigrators list", u"أنواع أجهزة التبريد "},
    {"Vehicle_Category", "Vehicle Classes list", u" فئات السيارات"},
    {"Branches_List", "Branches list", u"  بيانات الفروع "},
    {"Weights_List", "Weights list", u" الحمولات"},
    {"Owners_List", "Owners list", u"بيانات الملاك"},
    {"Vehicles_List", "Vehicles list", u"بيانات السيارات"},
    {"ID_Types", "ID Types list", u" أنواع بطاقات الهوية"},
    {"List_Jobs", "Jobs list", u" الوظائف"},
    {"List_Nationals", "Nationals list", u" قوائم الجنسيات"},
    {"Sponsors_List", "Sponsors list", u"بيانات الكفلاء"},
    {"Drivers_List", "Drivers list", u"بيانات السائقين"},
    {"Tours_List", "Tours list", u" أسعار الرحلات"},
    {"Settings_General", "General settings", u"إعدادات عامة"},
    {"Settings_Acc_Integration", "Link To Accounts", u"الربط بالحسابات المالية"},
    {"Settings_Vouchers", "Settings for dredits advice, debits advice and invoices", u"إعدادات سندات القبض والصرف والفواتير"},
    {"Settings_Firm", "Firm information", u"بيانات المنشأة"},
    {"Customers_List", "Customers list", u"بيانات العملاء"},
    {"Group_Details", "Group_Details", u"بيانات مجموعة"},
    {"User_Details", "User_Details", u"بيانات مستخدم"},
    {"Group_Sec", "Group_Sec", u"المجموعات والمستخدمين"},
    {"Rep_Generic", "Generic Report", u" تقرير عام "},
    {"Jobs", "Jobs Report", u"تقرير الوظائف "},
    {"Renting_Customers", "Renting_Customers", u"النزلاء المؤجرين حاليا"},
    {"Branches_Allowed", "Allowed Branches", u" الفروع المتاحة للمستخدمين "},
    {"Branches_Allowed", "Branch Select", u"  اختيار فرع "},
    {"List_Monthes", "Monthes list", u" أسماء الشهور"},
    {"Repair_Items", "Failures list", u" أنواع الأعطال"},
    {"Areas_List", "Regions list", u" المناطق"},
    {"List_Conditions", "Conditions list", u" حالة السيارات"},
    {"Credit_Cards", "Credit Cards list", u" بطاقات الإئتمان"},
};

// The screens the other windows ask their rights of, after the fixed table so
// that the rights editors list them too (an unlisted screen holds every right,
// so a right no editor lists could never be withheld): the windows of the
// users' log, the board, the contracts, check-in and damages, the vouchers and
// the cash box, then the prints, each by the words its window or menu item
// shows, in the order of those windows' descriptions.
const ScreenRow WindowScreens[] = {
    {"User_Log", "User Log", u"سجل مستخدم"},
    {"ApplyDesktopSettings", "Vehicles board", u"لوحة السيارات"},
    {"Contracts_List", "Contracts List", u"قائمة العقود"},
    {"Contract_Edit", "Contract Details", u"بيانات العقد"},
    {"Check_IN", "Check IN", u"عودة سيارة"},
    {"Vehicle_Failures", "Vehicle Failures", u"تلفيات السيارة"},
    {"Vehicle_Failures_History", "Maintenance History", u"ملف الصيانة"},
    {"Voucher_Collect", "Credits advise", u"سند قبض"},
    {"Voucher_Outlay", "Debits advise", u"سند صرف"},
    {"Voucher_Adjust", "  Adjustment", u"  سند تسوية"},
    {"GrVouchers_List", "Grouping Vouchers", u"سندات القبض المجمعة"},
    {"Cash_Deposit", "Cash deposit", u"إيداع نقدي بالصندوق"},
    {"Cash_Draw", "Cash draw", u"سحب نقدي من الصندوق"},
    {"Cash_Book", "  Cash book", u"  يومية الصندوق"},
    // The prints: "Open" prints, "Edit" changes the report's design.
    {"Rep_411", "Print: Nationalities", u"طباعة: الجنسيات"},
    {"Rep_412", "Print: Jobs", u"طباعة: الوظائف"},
    {"Rep_413", "Print: Identity Types", u"طباعة: أنواع بطاقات الهوية"},
    {"Rep_414", "Print: Credit card types", u"طباعة: أنواع بطاقات الإئتمان"},
    {"Rep_415", "Print: License Sources", u"طباعة: مناطق استخراج التراخيص"},
    {"Rep_416", "Print: Branches", u"طباعة: الفروع"},
    {"Rep_417", "Print: Sponsors", u"طباعة: الكفلاء"},
    {"Rep_418", "Print: Customers", u"طباعة: العملاء"},
    {"Rep_419", "Print: Owners", u"طباعة: الملاك"},
    {"Rep_420", "Print: Drivers", u"طباعة: السائقين"},
    {"Rep_421", "Print: Vehicles Models", u"طباعة: أنواع السيارات"},
    {"Rep_422", "Print: Vehicles Classes", u"طباعة: فئات السيارات"},
    {"Rep_423", "Print: Vehicles status", u"طباعة: حالة السيارات"},
    {"Rep_424", "Print: Vehicles colors", u"طباعة: ألوان السيارات"},
    {"Rep_425", "Print: Vehicles Weights", u"طباعة: حمولة السيارات"},
    {"Rep_426", "Print: Fuel type", u"طباعة: أنواع الوقود"},
    {"Rep_427", "Print: Refrigerators Types", u"طباعة: أنواع أجهزة التبريد"},
    {"Rep_428", "Print: Vehicles List", u"طباعة: قائمة السيارات"},
    {"Rep_429", "Print: Failures Types", u"طباعة: أنواع الأعطال"},
    {"Rep_430", "Print: Regions", u"طباعة: المناطق"},
    {"Rep_431", "Print: Tours", u"طباعة: الرحلات"},
    {"Rep_432", "Print: Customer Balance", u"طباعة: تقرير كشف حساب عميل"},
    {"Rep_403", "Print: Rent Contract", u"طباعة: عقد الإيجار"},
    {"Rep_406", "Print: Tour Contract", u"طباعة: عقد الرحلات"},
    {"Rep_441", "Print: Collect receipt", u"طباعة: سند القبض"},
    {"Rep_442", "Print: Outlay receipt", u"طباعة: سند الصرف"},
    {"Rep_443", "Print: Cash deposit receipt", u"طباعة: سند الإيداع"},
    {"Rep_444", "Print: Cash draw receipt", u"طباعة: سند السحب"},
    {"Rep_445", "Print: Adjustment receipt", u"طباعة: سند التسوية"},
    {"Rep_407", "Print: Money Transactions Report", u"طباعة: تقرير الحركات المالية"},
    {"Rep_408", "Print: Cash book", u"طباعة: يومية الصندوق"},
    {"Rep_401", "Print: Rent invoice", u"طباعة: فاتورة الإيجار"},
    {"Rep_402", "Print: Tour invoice", u"طباعة: فاتورة الرحلات"},
    {"Rep_404", "Print: Rent final statement", u"طباعة: كشف حساب الإيجار"},
    {"Rep_405", "Print: Tour final statement", u"طباعة: كشف حساب الرحلات"},
};

// The commands, in the order their units registered them.
const char* const Commands[] = {
    "VehicleTypesList", "ColorsList",      "FuelTypesList",    "BoxesList",       "LicensesourcesList",
    "RefrigratorsList", "VehicleClassesList", "WeightsList",   "OwnersList",      "VehiclesList",
    "IDTypesList",      "JobsList",        "NationalsList",    "SponsorsList",    "DriversList",
    "ToursList",        "CustomersList",   "CashDraw",         "CashDeposit",     "CashBook",
    "GrVouchersList",   "PrintRep420",     "AllowedBranches",  "MonthesList",     "FailuresList",
    "RegionsList",      "ConditionsList",  "CreditCardsList",  "PrintRep432",     "PrintRep422",
    "PrintRep423",      "PrintRep424",     "PrintRep425",      "PrintRep426",     "PrintRep427",
    "PrintRep428",      "PrintRep429",     "PrintRep430",      "PrintRep431",
};

// Takes a snapshot of names and keys: a shortcut changed later is not seen until the menu is
// registered again, and then the older record still comes first in the list. Items without a
// shortcut are recorded too, with key 0.
void registerHotKeys(QList<HotKeyRecord>& list, QMenu* menu)
{
    if (!menu)
        return;
    for (QAction* item : menu->actions())
        list.append(HotKeyRecord{item->objectName(), MenuItemShortCut(item)});
}

// Reaches the live menu item by name, not by a stored pointer, so a board that was rebuilt with
// the same object names still resolves.
QAction* findByShortCut(const QList<HotKeyRecord>& list, QObject* owner, TShortCut shortCut)
{
    for (const HotKeyRecord& rec : list) {
        if (rec.Key != shortCut)
            continue;
        // The first record with this key settles the search: with no owner or no name the answer
        // is nullptr, and later records with the same key are not tried.
        if (!owner || rec.Name.isEmpty())
            return nullptr;
        return owner->findChild<QAction*>(rec.Name);
    }
    return nullptr;
}

}  // namespace Common_Types_Registries

void RegisterScreen(const QString& Key, const QString& CaptionE, const QString& CaptionA)
{
    Common_Types_Registries::R().screens.append(TScreen_List{Key, CaptionE, CaptionA});
}

QString ScreenCaption(const QString& Key)
{
    // Exact, case-sensitive match on the first entry: "Branches_Allowed" is in the table twice and
    // gives "Allowed Branches" in English, not "Branch Select". The language is asked on each
    // call, not stored.
    for (const TScreen_List& s : Common_Types_Registries::R().screens)
        if (s.Key == Key)
            return ApplicationIsRightToLeft() ? s.ScreenNameA : s.ScreenNameE;
    return QString();
}

const QList<TScreen_List>& ScreenList()
{
    return Common_Types_Registries::R().screens;
}

void RegisterProcedure(const QString& Name, TProcedure Proc)
{
    // The fixed table first, so that a window's routine always takes its
    // command's place, whichever registers first.
    RegisterClientRegistries();
    // Only a waiting placeholder may be replaced. Registering "colorslist" takes over the
    // "ColorsList" row and keeps its spelling and position; registering it again finds the row
    // taken and appends a second one, which RunProcedure does not reach because it stops at the
    // first.
    for (ProcListItemRec& rec : Common_Types_Registries::R().procedures) {
        if (!rec.Available && rec.Name.compare(Name, Qt::CaseInsensitive) == 0) {
            rec.Proc = std::move(Proc);
            rec.Available = true;
            return;
        }
    }
    Common_Types_Registries::R().procedures.append(ProcListItemRec{Name, std::move(Proc), true});
}

void RunProcedure(const QString& Name)
{
    for (const ProcListItemRec& rec : Common_Types_Registries::R().procedures) {
        if (rec.Name.compare(Name, Qt::CaseInsensitive) == 0) {
            // A copy: the routine may register or clear commands while it runs.
            const TProcedure proc = rec.Proc;
            // An empty routine is passed over silently; the command still counts as found and no
            // error is shown.
            if (proc)
                proc();
            // Leave at once: the routine may have changed the list, and going on with the loop
            // would use iterators that are no longer valid.
            return;
        }
    }
    ShowError(QStringLiteral("The specified procedure [") + Name + QStringLiteral("] not registered."));
}

const QList<ProcListItemRec>& ProcedureList()
{
    return Common_Types_Registries::R().procedures;
}

QString WindowNotAvailableText()
{
    return BiText(QStringLiteral("هذه الشاشة غير متاحة في هذا الإصدار بعد."),
                  QStringLiteral("This window is not available in this version yet."));
}

void ShowWindowNotAvailable()
{
    ShowMsg(WindowNotAvailableText());
}

TShortCut MenuItemShortCut(const QAction* item)
{
    if (!item)
        return 0;
    // A stored property wins even when it is 0, so an item explicitly set to no key does not fall
    // back to its QAction shortcut.
    const QVariant stored = item->property("ShortCut");
    if (stored.isValid())
        return stored.toInt();
    const QKeySequence seq = item->shortcut();
    if (seq.isEmpty())
        return 0;
    // Only the first chord counts: of "Ctrl+K, Ctrl+C" just Ctrl+K is converted.
    const QKeyCombination combo = seq[0];
    // The keypad flag goes along because Qt gives a keypad digit the same key value as the digit
    // in the main row.
    const int vk = VirtualKeyFromQtKey(combo.key(), combo.keyboardModifiers().testFlag(Qt::KeypadModifier));
    if (vk == 0)
        return 0;
    // The modifiers are set as flags on top of the key code: Ctrl+Shift+F5 becomes the code of F5
    // with scShift and scCtrl. The Meta key is not carried over.
    TShortCut sc = vk;
    if (combo.keyboardModifiers().testFlag(Qt::ShiftModifier))
        sc |= scShift;
    if (combo.keyboardModifiers().testFlag(Qt::ControlModifier))
        sc |= scCtrl;
    if (combo.keyboardModifiers().testFlag(Qt::AltModifier))
        sc |= scAlt;
    return sc;
}

void SetMenuItemShortCut(QAction* item, TShortCut key)
{
    if (!item)
        return;
    // The property holds the exact value, so MenuItemShortCut returns it without converting the
    // key sequence back.
    item->setProperty("ShortCut", key);
    // Shown in the menu only; the key itself is served by the window's key
    // handler through FindMainMenuItemByShortCut.
    item->setShortcut(QKeySequence(ShortCutToText(key)));
    item->setShortcutContext(Qt::WidgetShortcut);
}

void RegisterMainHotKeys(QMenu* Menu)
{
    Common_Types_Registries::registerHotKeys(Common_Types_Registries::R().mainHotKeys, Menu);
}

void RegisterBoardHotKeys(QMenu* Menu)
{
    Common_Types_Registries::registerHotKeys(Common_Types_Registries::R().boardHotKeys, Menu);
}

QAction* FindMainMenuItemByShortCut(TShortCut ShortCut)
{
    auto& r = Common_Types_Registries::R();
    return Common_Types_Registries::findByShortCut(r.mainHotKeys, r.mainOwner, ShortCut);
}

QAction* FindBoardMenuItemByShortCut(TShortCut ShortCut)
{
    auto& r = Common_Types_Registries::R();
    return Common_Types_Registries::findByShortCut(r.boardHotKeys, r.boardOwner, ShortCut);
}

const QList<HotKeyRecord>& MainHotKeys()
{
    return Common_Types_Registries::R().mainHotKeys;
}

const QList<HotKeyRecord>& BoardHotKeys()
{
    return Common_Types_Registries::R().boardHotKeys;
}

void SetMainHotKeyOwner(QObject* MainForm)
{
    Common_Types_Registries::R().mainOwner = MainForm;
}

void SetBoardHotKeyOwner(QObject* Board)
{
    Common_Types_Registries::R().boardOwner = Board;
}

void RegisterBoardLink(TBoardLink Link)
{
    Common_Types_Registries::R().board = std::move(Link);
}

QString BoardVehicleUsesText(int VehicleId)
{
    const TBoardLink& b = Common_Types_Registries::R().board;
    // The text is never empty here, and that is what makes BoardVehicleInUse answer true without a
    // board link; an empty string would report the vehicle as free.
    if (!b.VehicleUsesText)
        return QStringLiteral("\r\n") + WindowNotAvailableText();
    return b.VehicleUsesText(VehicleId);
}

bool BoardVehicleInUse(int VehicleId)
{
    return !BoardVehicleUsesText(VehicleId).isEmpty();
}

void BoardNewVehiclePosition(int& X, int& Y)
{
    X = 0;
    Y = 0;
    if (const TBoardLink& b = Common_Types_Registries::R().board; b.NewVehiclePosition)
        b.NewVehiclePosition(X, Y);
}

void BoardReloadVehicle(int VehicleId)
{
    if (const TBoardLink& b = Common_Types_Registries::R().board; b.ReloadVehicle)
        b.ReloadVehicle(VehicleId);
}

void BoardRemoveVehicleTile(int VehicleId)
{
    if (const TBoardLink& b = Common_Types_Registries::R().board; b.RemoveVehicleTile)
        b.RemoveVehicleTile(VehicleId);
}

bool BoardVehicleTitles(int VehicleId, QString& TitleA, QString& TitleE)
{
    // Cleared before the link is asked, so without a link the caller gets false and two empty
    // titles, not leftovers.
    TitleA.clear();
    TitleE.clear();
    const TBoardLink& b = Common_Types_Registries::R().board;
    // The slot is tested first because calling an empty std::function throws
    // std::bad_function_call.
    return b.VehicleTitles && b.VehicleTitles(VehicleId, TitleA, TitleE);
}

void RegisterVehicleRecord(std::function<void(int VehicleId)> Open)
{
    Common_Types_Registries::R().vehicleRecord = std::move(Open);
}

void OpenVehicleRecord(int VehicleId)
{
    // A copy, so the running routine stays alive if it registers another one in its place.
    const auto open = Common_Types_Registries::R().vehicleRecord;
    if (!open) {
        ShowWindowNotAvailable();
        return;
    }
    open(VehicleId);
}

// For "Rent" and 7 this gives Rent/Room_07.ico below GraphicsPath. The path is only put together;
// nothing here checks that the file exists.
QString VehicleIconFileName(const QString& StatusCode, int Image_ID)
{
    return GraphicsPath + StatusCode + QStringLiteral("/Room_") + ZeroPad(2, Image_ID) + QStringLiteral(".ico");
}

// Returns the slot itself, so assigning to the result registers the picker. It lives outside
// Registries, and ClearClientRegistries therefore leaves it in place.
TSelectTourProc& SelectTourProcedure()
{
    static TSelectTourProc proc;
    return proc;
}

int SelectTourFrom(int VehicleId, int FromAreaId, int& TourId)
{
    const TSelectTourProc proc = SelectTourProcedure();
    // Without a picker TourId is set as well as the result, so a caller reading either one sees -1
    // and not an old number.
    if (!proc) {
        ShowWindowNotAvailable();
        TourId = -1;
        return -1;
    }
    return proc(VehicleId, FromAreaId, TourId);
}

int SelectTour(int VehicleId, int& TourId)
{
    return SelectTourFrom(VehicleId, 0, TourId);
}

void RegisterClientRegistries()
{
    auto& r = Common_Types_Registries::R();
    if (r.filled)
        return;
    r.filled = true;
    for (const auto& s : Common_Types_Registries::Screens)
        RegisterScreen(QString::fromLatin1(s.key), QString::fromLatin1(s.captionE), QString::fromUtf16(s.captionA));
    for (const auto& s : Common_Types_Registries::WindowScreens)
        RegisterScreen(QString::fromLatin1(s.key), QString::fromLatin1(s.captionE), QString::fromUtf16(s.captionA));
    // Added directly with Available false: RegisterProcedure would mark the rows as available, and
    // no window's routine could then take their place. Until one does, the command shows the
    // message that its window is not available.
    for (const char* name : Common_Types_Registries::Commands)
        r.procedures.append(ProcListItemRec{QString::fromLatin1(name), [] { ShowWindowNotAvailable(); }, false});
}

// Removes the windows' routines along with the placeholders, so after a refill each window has to
// register its routine and hot keys again. The hot key owners, the board link and the vehicle
// record opener stay as they are.
void ClearClientRegistries()
{
    auto& r = Common_Types_Registries::R();
    r.screens.clear();
    r.procedures.clear();
    r.mainHotKeys.clear();
    r.boardHotKeys.clear();
    r.filled = false;
}
