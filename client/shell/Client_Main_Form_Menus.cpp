// The main window's menus: the tables of their items (name, captions, what an item does), building them,
// opening them under their tool-bar buttons, the open-windows menu, and what a chosen item runs.
#include "Client_Main_Form.h"

#include "Common_Types_Reports.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Settings.h"
#include "Common_Types_Shared.h"
#include "Server_Link.h"
#include "Report.h"
#include "ReportError.h"
#include "Small_Dialogs.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T11_Routines.h"

#include <QAction>
#include <QFileInfo>
#include <QHash>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPointer>

namespace Client_Main_Form_Menus {

// The static is built on the first call, so a routine registered while other statics are still
// being initialised finds a table ready for it. The reference returned is to the one shared table:
// RegisterMenuRoutine writes to it and RunMenuRoutine reads it.
QHash<QString, TProcedure>& menuRoutines()
{
    static QHash<QString, TProcedure> h;
    return h;
}

// What a menu item does.
enum class Act {
    // A click on such an item still reaches MenueClick, but matches none of its branches, so
    // nothing runs.
    None,       // no action
    Run,        // RunProcedure(hint); tag 100
    Direct,     // its routine, called directly
    Design,     // DesignReport(report number)
    Admin,      // the administration items (Button_Click)
    Separator,
    // Sub-menus go one level deep only, since SubEnd returns to the top menu and not to an
    // enclosing one.
    SubBegin,   // a sub-menu: name, captions
    SubEnd,
};

// Each value is its own bit, so a row can combine them: Hidden | Disabled is 3, and buildMenus
// tests each with &.
enum Flags { Hidden = 1, Disabled = 2, Default = 4 };

// One line of a menu table. The name becomes the action's object name, which MenuItem and
// Button_Click look for, so it has to be unique among the form's actions. capE is read as Latin-1
// and capA as UTF-16. What arg means depends on act, and a row that needs neither arg nor flags
// leaves them out.
struct Row {
    Act act;
    const char* name;
    const char* capE;
    const char16_t* capA;
    const char* arg = "";  // hint, routine or report number
    int flags = 0;
};

// The Admin rows are told apart by name in Button_Click, so renaming one here without changing it
// there leaves the item without effect. Only mSecurity needs an arg, the routine to look up; the
// others call a method of the form.
const Row SettingsRows[] = {
    {Act::Admin, "mSecurity", "Users and security", u"الصلاحيات", "ShowGroupsUsersSec"},
    {Act::Admin, "mChangeUser", "Change Current user", u"تغيير  المستخدم الحالى"},
    {Act::Admin, "mabout", "About program", u"معلومات عن البرنامج"},
    {Act::None, "mGeneralsetting", "General setting", u"الإعدادات العامة"},
    {Act::Run, "AllowedBranches1", "Allowed Branches", u"Allowed Branches", "AllowedBranches"},
    {Act::Admin, "mEndProgram", "End Program", u"إنهاء البرنامج"},
};

// A hidden row such as mMonthesList is still built, named and given its captions, so MenuItem can
// find it.
const Row SetupRows[] = {
    {Act::Run, "mNationalsList", "Nationals List", u"الجنسيات", "NationalsList"},
    {Act::Run, "mJobsList", "Jobs List", u"الوظائف", "JobsList"},
    {Act::Run, "mIDTypesList", "ID Types List", u"أنواع بطاقات الهوية", "IDTypesList"},
    {Act::Run, "mCreditCardsList", "Credit Cards List", u"أنواع بطاقات الإئتمان", "CreditCardsList"},
    {Act::Run, "mLicenseSourcesList", "License Sources List", u"مناطق إستخراج التراخيص", "LicenseSourcesList"},
    {Act::Run, "mMonthesList", "Monthes List", u"أسماء الشهور", "MonthesList", Hidden},
    {Act::Separator, "", "", u""},
    {Act::Direct, "mBranchesList", "Branches List", u"بيانات الفروع", "BranchesList"},
    {Act::Run, "mSponsorsList", "Sponsors List", u"بيانات الكفلاء", "SponsorsList"},
    {Act::Run, "mCustomersList", "Customers List", u"بيانات العملاء", "CustomersList"},
    {Act::Run, "mOwnersList", "Owners List", u"بيانات الملاك", "OwnersList"},
    {Act::Run, "mDriversList", "Drivers List", u"بيانات السائقين", "DriversList"},
    {Act::Separator, "", "", u""},
    {Act::None, "MenuItem3", "Exit", u"إنهاء البرنامج"},
};

const Row VehiclesRows[] = {
    {Act::Run, "mVehicleTypesList", "Vehicle Types", u"أنواع السيارات", "VehicleTypesList"},
    {Act::Run, "mVehicleClassesList", "Vehicle Classes", u"فئات السيارات", "VehicleClassesList"},
    {Act::Run, "mConditionsList", "Conditions", u"حالة السيارات", "ConditionsList"},
    {Act::Run, "mColorsList", "Colors", u"ألوان السيارات", "ColorsList"},
    {Act::Run, "mWeightsList", "Weights", u"حمولة السيارات", "WeightsList"},
    {Act::Run, "mFuelTypesList", "Fuel Types", u"أنواع الوقود", "FuelTypesList"},
    {Act::Run, "mRefrigratorsList", "Refrigrators", u"أنواع أجهزة التبريد", "RefrigratorsList"},
    {Act::Run, "mBoxesList", "Boxes", u"صناديق السيارات", "BoxesList"},
    {Act::Separator, "", "", u""},
    {Act::Run, "mVehiclesList", "Vehicles", u"قائمة السيارات", "VehiclesList"},
    {Act::Separator, "", "", u""},
    {Act::Run, "mFailuresList", "Failures", u"أنواع الأعطال", "FailuresList"},
    {Act::Separator, "", "", u""},
    {Act::Run, "mRegionsList", "Regions", u"المناطق", "RegionsList"},
    {Act::Run, "mToursList", "Tours", u"الرحلات", "ToursList"},
};

// The Default flag on MenuItem9 gives it a bold font and makes it the menu's default action.
const Row ActionsRows[] = {
    {Act::Direct, "mContractsList", "Contracts", u"العقود", "OpenContractsList"},
    {Act::Direct, "mGrVouchers", "Gr. Vouchers", u"السندات المجمعة", "GrVouchersList"},
    {Act::Run, "MenuItem7", "Cash Book", u"يومية الصندوق", "CashBook"},
    {Act::Run, "MenuItem8", "Cash Deposit", u"إيداع بالصندوق", "CashDeposit"},
    {Act::Run, "MenuItem9", "Cash Draw", u"سحب من الصندوق", "CashDraw", Default},
    {Act::None, "MenuItem10", "Cash Transfer", u"تحويلات مالية", "", Hidden | Disabled},
    {Act::None, "MenuItem11", "Vouchers Preview", u"استعراض السندات", "", Hidden | Disabled},
};

// The order of the rows is the layout: what stands between a SubBegin and its SubEnd goes into
// that sub-menu, and the rows outside such a pair go into the top menu. Hidden on a SubBegin, as
// on N18, hides the whole sub-menu. A Design row's arg is a report number, with a suffix where one
// report has several layouts ("441-1").
const Row ReportsRows[] = {
    {Act::SubBegin, "N8", "Setup Lists", u"قوائم التجهيز"},
    {Act::Direct, "mPrintRep411", "Nationalities", u"الجنسيات", "PrintRep411"},
    {Act::Direct, "mPrintRep412", "Jobs", u"الوظائف", "PrintRep412"},
    {Act::Direct, "mPrintRep413", "Identity Types", u"أنواع بطاقات الهوية", "PrintRep413"},
    {Act::Direct, "mPrintRep414", "Credit card types", u"أنواع بطاقات الإئتمان", "PrintRep414"},
    {Act::Direct, "mPrintRep415", "Areas", u"مناطق استخراج التراخيص", "PrintRep415"},
    {Act::Separator, "", "", u""},
    {Act::Direct, "mPrintRep416", "Branches", u"الفروع", "PrintRep416"},
    {Act::Direct, "mPrintRep417", "Sponsors", u"الكفلاء", "PrintRep417"},
    {Act::Direct, "mPrintRep418", "Customers", u"العملاء", "PrintRep418"},
    {Act::Direct, "mPrintRep419", "Owners", u"الملاك", "PrintRep419"},
    {Act::Direct, "mPrintRep420", "Drivers", u"السائقين", "PrintRep420"},
    {Act::SubEnd, "", "", u""},
    {Act::SubBegin, "N9", "Vehicles  Lists", u"قوائم السيارات"},
    {Act::Direct, "mPrintRep421", "Vehicles List", u"أنواع السيارات", "PrintRep421"},
    {Act::Run, "mPrintRep422", "Vehicles Classes", u"فئات السيارات", "PrintRep422"},
    {Act::Run, "mPrintRep423", "Vehicles status", u"حالة السيارات", "PrintRep423"},
    {Act::Run, "mPrintRep424", "Vehicles colors", u"ألوان السيارات", "PrintRep424"},
    {Act::Run, "mPrintRep425", "Vehicles Weights", u"حمولة السيارات", "PrintRep425"},
    {Act::Run, "mPrintRep426", "Fuel type", u"أنواع الوقود", "PrintRep426"},
    {Act::Run, "mPrintRep427", "Refrigerators Types", u"أنواع أجهزة التبريد", "PrintRep427"},
    {Act::Run, "mPrintRep428", "Vehicles List", u"قائمة السيارات", "PrintRep428"},
    {Act::Run, "mPrintRep429", "Failures Types", u"أنواع الأعطال", "PrintRep429"},
    {Act::Run, "mPrintRep430", "Regions", u"المناطق", "PrintRep430"},
    {Act::Run, "mPrintRep431", "Tours", u"الرحلات", "PrintRep431"},
    {Act::SubEnd, "", "", u""},
    {Act::Direct, "mPrintRep407", "Money Transactions Report", u"تقرير الحركات المالية", "PrintRep407"},
    {Act::Run, "mPrintRep432", "Customer Balance", u"تقرير كشف حساب عميل", "PrintRep432"},
    {Act::SubBegin, "N17", "Design Preparation Reports", u"تصميم قوائم التجهيز"},
    {Act::Design, "mDesignRep411", "Nationalities", u"الجنسيات", "411"},
    {Act::Design, "mDesignRep412", "Jobs", u"الوظائف", "412"},
    {Act::Design, "mDesignRep413", "ID Types", u"أنواع بطاقات الهوية", "413"},
    {Act::Design, "mDesignRep414", "Credit Cards", u"أنواع بطاقات الإئتمان", "414"},
    {Act::Design, "mDesignRep415", "License Sources", u"مناطق استخراج التراخيص", "415"},
    {Act::Separator, "", "", u""},
    {Act::Design, "mDesignRep416", "Branches", u"الفروع", "416"},
    {Act::Design, "mDesignRep417", "Sponsors", u"الكفلاء", "417"},
    {Act::Design, "mDesignRep418", "Customers", u"العملاء", "418"},
    {Act::Design, "mDesignRep419", "Owners", u"الملاك", "419"},
    {Act::Design, "mDesignRep420", "Drivers", u"السائقين", "420"},
    {Act::SubEnd, "", "", u""},
    {Act::SubBegin, "N18", "Vehicles List Design", u"تصميم قوائم السيارات", "", Hidden},
    {Act::Design, "mDesignRep421", "Vehicles Models", u"أنواع السيارات", "421"},
    {Act::Design, "mDesignRep422", "Vehicles Classes", u"فئات السيارات", "422"},
    {Act::Design, "mDesignRep423", "Vehicles Conditions", u"حالة السيارات", "423"},
    {Act::Design, "mDesignRep424", "Vehicles Colors", u"ألوان السيارات", "424"},
    {Act::Design, "mDesignRep425", "Vehicles Weights", u"حمولة السيارات", "425"},
    {Act::Design, "mDesignRep426", "Fuel Types", u"أنواع الوقود", "426"},
    {Act::Design, "mDesignRep427", "Refrigerators Types", u"أنواع أجهزة التبريد", "427"},
    {Act::Design, "mDesignRep428", "Vehicles List", u"قائمة السيارات", "428"},
    {Act::Design, "mDesignRep429", "Failures Types", u"أنواع الأعطال", "429"},
    {Act::Design, "mDesignRep430", "Regions", u"المناطق", "430"},
    {Act::Design, "mDesignRep431", "Tours", u"الرحلات", "431"},
    {Act::SubEnd, "", "", u""},
    {Act::SubBegin, "N16", "Contracts and invoices design", u"تصميم العقود والفواتير"},
    {Act::Design, "mDesignRep403", "Rent Contract", u"عقد الإيجار", "403"},
    {Act::Design, "mDesignRep406", "Rent Invoice", u"عقد الرحلات", "406"},
    {Act::Design, "mDesignRep401", "Rent Balance", u"فاتورة الإيجار", "401"},
    {Act::Design, "mDesignRep402", "Tours Invoice", u"فاتورة الرحلات", "402"},
    {Act::Design, "mDesignRep404", "Customer Balance Report", u"كشف حساب الإيجار", "404"},
    {Act::Design, "mDesignRep405", "Tours  Balance Report", u"كشف حساب الرحلات", "405"},
    {Act::SubEnd, "", "", u""},
    {Act::SubBegin, "N19", "Vouchers Design", u"تصميم السندات"},
    {Act::Design, "mDesignRep441", "Design Collect receipt", u"سند القبض", "441-1"},
    {Act::Design, "mDesignRep442", "Design Outlay receipt", u"سند الصرف", "442-1"},
    {Act::Design, "mDesignRep445", "Design Adjustment receipt", u"سند التسوية", "445"},
    {Act::Design, "mDesignRep443", "Design cash Deposit receipt", u"سند الإيداع", "443"},
    {Act::Design, "mDesignRep444", "Design cash draw receipt", u"سند السحب", "444"},
    {Act::SubEnd, "", "", u""},
};

}  // namespace Client_Main_Form_Menus

// A second registration under the same name replaces the first. The name is kept as given, and
// RunMenuRoutine's search of this table is case-sensitive, so it must match the row's arg exactly.
void RegisterMenuRoutine(const QString& Name, TProcedure Routine)
{
    Client_Main_Form_Menus::menuRoutines().insert(Name, std::move(Routine));
}

// Runs a routine by name, trying two sources in turn: the routines registered here, then the
// procedure list. If neither can serve the name, the user is told that the window is not
// available.
void RunMenuRoutine(const QString& Name)
{
    const auto& routines = Client_Main_Form_Menus::menuRoutines();
    // An entry holding an empty routine counts as not registered, and the search goes on to the
    // procedure list.
    if (auto it = routines.constFind(Name); it != routines.cend() && *it) {
        // The copy keeps the routine alive while it runs: if it registers another one, the table
        // may move or replace the entry that the iterator points to.
        const TProcedure routine = *it;
        routine();
        return;
    }
    // Unlike the table above, this comparison ignores case, so "brancheslist" would match a record
    // named "BranchesList". A record that is not available is passed over, and the search
    // continues.
    for (const ProcListItemRec& rec : ProcedureList()) {
        if (rec.Available && rec.Name.compare(Name, Qt::CaseInsensitive) == 0) {
            RunProcedure(Name);
            return;
        }
    }
    ShowWindowNotAvailable();
}

// Builds five menus from their tables, then the open-windows menu, which stays empty until it is
// opened, and last the two actions that step through the windows. fillWindowsMenu uses those two
// actions, so they must exist before that menu is first opened.
void TClientMainForm::buildMenus()
{
    using namespace Client_Main_Form_Menus;
    auto build = [this](const char* menuName, const Row* rows, std::size_t count) {
        // The form owns the menu, which frees it with the form and also lets MenuItem reach the
        // actions below it by name.
        auto* top = new QMenu(this);
        top->setObjectName(QString::fromLatin1(menuName));
        QMenu* menu = top;
        for (std::size_t i = 0; i < count; ++i) {
            const Row& r = rows[i];
            // A separator has no name or captions, so it skips the naming and the caption entry
            // below.
            if (r.act == Act::Separator) {
                menu->addSeparator();
                continue;
            }
            if (r.act == Act::SubEnd) {
                menu = top;
                continue;
            }
            QAction* item = nullptr;
            if (r.act == Act::SubBegin) {
                QMenu* sub = menu->addMenu(QString::fromLatin1(r.capE));
                // The action takes the row's name and the menu the name with a suffix: for N8 the
                // action is "N8" and the menu "N8Menu".
                sub->setObjectName(QString::fromLatin1(r.name) + QStringLiteral("Menu"));
                // A sub-menu appears in its parent through this action, so the name, flags and
                // captions set below apply to it as they do to a plain item.
                item = sub->menuAction();
                menu = sub;
            } else {
                item = menu->addAction(QString::fromLatin1(r.capE));
                // The row's arg goes into just one of the three text properties, chosen by act,
                // and the others stay empty. For mJobsList that is Hint = "JobsList" with tag 100;
                // for mDesignRep411 it is ReportNo = "411" with tag 0.
                item->setProperty("Tag", r.act == Act::Run ? 100 : 0);
                item->setProperty("Hint", r.act == Act::Run ? QString::fromLatin1(r.arg) : QString());
                item->setProperty("Routine", r.act == Act::Direct || r.act == Act::Admin ? QString::fromLatin1(r.arg) : QString());
                item->setProperty("ReportNo", r.act == Act::Design ? QString::fromLatin1(r.arg) : QString());
                // Kept as a number because a property cannot hold Act without registering the
                // type; MenueClick casts it back.
                item->setProperty("Action", int(r.act));
                if (r.act == Act::Admin)
                    connect(item, &QAction::triggered, this, guardedSlot([this, item] { Button_Click(item); }));
                else
                    connect(item, &QAction::triggered, this, guardedSlot([this, item] { MenueClick(item); }));
            }
            item->setObjectName(QString::fromLatin1(r.name));
            item->setVisible(!(r.flags & Hidden));
            item->setEnabled(!(r.flags & Disabled));
            if (r.flags & Default) {
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
                menu->setDefaultAction(item);
            }
            // The item was created with its English caption. This entry ties its object name to
            // both captions, the Arabic one first.
            Fx->BiMenuItems.AddEntry(item->objectName(), QString::fromUtf16(r.capA), QString::fromLatin1(r.capE));
        }
        return top;
    };
    MenuSettings = build("MenuSettings", SettingsRows, std::size(SettingsRows));
    mmSetup = build("mmSetup", SetupRows, std::size(SetupRows));
    mmVehicles = build("mmVehicles", VehiclesRows, std::size(VehiclesRows));
    mmActions = build("mmActions", ActionsRows, std::size(ActionsRows));
    mmReports = build("mmReports", ReportsRows, std::size(ReportsRows));
    // MenuItem searches the actions already built, so this has to come after MenuSettings; before
    // it the search would return null.
    SetMenuItemShortCut(MenuItem(QStringLiteral("mEndProgram")), scAlt | 'X');
    mmWindows = new QMenu(this);
    mmWindows->setObjectName(QStringLiteral("mmWindows"));
    // The list is made afresh at each opening, so nothing has to keep it in step as windows open
    // and close.
    connect(mmWindows, &QMenu::aboutToShow, this, [this] { fillWindowsMenu(); });
    // The area goes round its windows on Ctrl+Tab and Ctrl+Shift+Tab itself; the menu's items do the same
    // on Ctrl+F6 and Ctrl+Shift+F6.
    const auto cycle = [this](const char* name, QList<QKeySequence> keys, bool next) {
        // The form owns these actions and the Windows menu does not, so they survive the clear()
        // in fillWindowsMenu.
        auto* a = new QAction(this);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, [this, next] {
            next ? MDIArea->activateNextSubWindow() : MDIArea->activatePreviousSubWindow();
            // Read after the step, so this is the window just arrived at. It can be null when no
            // window is active, and the board is left where it is.
            if (QMdiSubWindow* sub = MDIArea->activeSubWindow(); sub && sub != m_boardSub)
                BringForward(sub);
        });
        // A shortcut works only for an action that belongs to a widget. The Windows menu holds
        // these actions only once it has been opened, so adding them to the form makes the keys
        // work from the start.
        addAction(a);
        return a;
    };
    m_nextWindow = cycle("actNextWindow", {QKeySequence(Qt::CTRL | Qt::Key_F6)}, true);
    m_previousWindow = cycle("actPreviousWindow", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F6)}, false);
}

void TClientMainForm::fillWindowsMenu()
{
    // This deletes the items the menu owns. The next and previous actions belong to the form, so
    // they are only taken out and are added again at the end.
    mmWindows->clear();
    int n = 0;
    for (QMdiSubWindow* sub : MDIArea->subWindowList(QMdiArea::ActivationHistoryOrder)) {
        // The board and hidden windows are skipped before counting, so the numbers shown run on
        // without gaps.
        if (sub == m_boardSub || !sub->isVisible())
            continue;
        // A sub-window without a title of its own is listed under the title of the widget inside
        // it.
        QString title = sub->windowTitle();
        if (title.isEmpty() && sub->widget())
            title = sub->widget()->windowTitle();
        ++n;
        // The first nine windows get their number as an access key: the third, titled "Jobs",
        // reads "&3  Jobs" and answers to 3. From the tenth on the title stands alone, as a single
        // digit no longer identifies it. The title is filled in last, so a "%1" inside it is not
        // replaced.
        QAction* item = mmWindows->addAction(n < 10 ? QStringLiteral("&%1  %2").arg(n).arg(title) : title);
        item->setCheckable(true);
        item->setChecked(sub == MDIArea->activeSubWindow());
        // The menu does not own the window, which may be destroyed while its item still exists.
        // The guarded pointer then becomes null and the click does nothing.
        QPointer<QMdiSubWindow> target(sub);
        connect(item, &QAction::triggered, this, [this, target] {
            if (target)
                BringForward(target);
        });
    }
    // With no window to list, a disabled line says so; the two actions below are still added.
    if (n == 0)
        mmWindows->addAction(BiText(QStringLiteral("لا توجد نوافذ مفتوحة"), QStringLiteral("No open windows")))->setEnabled(false);
    mmWindows->addSeparator();
    // These actions outlive each filling of the menu, so their texts are set again at each opening
    // in the language then chosen by BiText.
    m_nextWindow->setText(BiText(QStringLiteral("النافذة التالية"), QStringLiteral("Next window")));
    m_previousWindow->setText(BiText(QStringLiteral("النافذة السابقة"), QStringLiteral("Previous window")));
    mmWindows->addAction(m_nextWindow);
    mmWindows->addAction(m_previousWindow);
}

// Searches all the form's descendants, sub-menus included, and returns null when no action has the
// name, so a caller with a name that may be absent has to test the result.
QAction* TClientMainForm::MenuItem(const QString& Name) const
{
    return findChild<QAction*>(Name);
}

// Gives the screen point where a button's menu should open: the button's lower left corner, or its
// lower right corner when the form runs right to left. The button must have a parent, because its
// geometry is in the parent's coordinates and is mapped from there.
QPoint TClientMainForm::PopupPoint(QWidget* Button) const
{
    const QRect r = Button->geometry();  // in the tool bar
    // QRect's right() and bottom() are the last pixel inside, hence the + 1. A button at x 6, 96
    // wide, has right() 101 and ends at 102.
    const QPoint inToolbar = isRightToLeft() ? QPoint(r.right() + 1, r.bottom() + 1) : QPoint(r.left(), r.bottom() + 1);
    return Button->parentWidget()->mapToGlobal(inToolbar);
}

void TClientMainForm::PopupUnderButton(QMenu* Menu, QWidget* Button)
{
    QPoint at = PopupPoint(Button);
    // A right-to-left menu opens to the left of the point, so that its right
    // edge meets the button's.
    if (Menu->isRightToLeft())
        at.rx() -= Menu->sizeHint().width();
    // popup() returns at once and does not wait for a choice; the chosen item comes back through
    // its triggered signal.
    Menu->popup(at);
}

// One handler for the menu buttons and for lock, unlock and refresh. It tells them apart by
// pointer, so a new button needs both its connection in buildToolbar and a branch here.
void TClientMainForm::MainMenu_Click(QWidget* Button)
{
    if (Button == mSetup)
        PopupUnderButton(mmSetup, Button);
    else if (Button == mVehicles)
        PopupUnderButton(mmVehicles, Button);
    else if (Button == mActions)
        PopupUnderButton(mmActions, Button);
    else if (Button == mReports)
        PopupUnderButton(mmReports, Button);
    else if (Button == mAdministration)
        PopupUnderButton(MenuSettings, Button);
    else if (Button == mWindows)
        PopupUnderButton(mmWindows, Button);
    else if (Button == btnLock || Button == btnUnlock) {
        // True for btnLock and false for btnUnlock. The setting is changed before it is saved for
        // the current user and before the buttons are shown again, as both steps follow it.
        SetupData.LockDesktop = Button == btnLock;
        SaveSettings(CurrentUser.User_id);
        ShowLockButtons();
    } else if (Button == btnRefresh) {
        guarded([this] {
            CreateBoard();
            if (m_board)
                m_board->ResizeLayout();
        });
        // Tested again because the rebuild above may have left no board.
        if (m_board)
            m_board->RefreshLayout();
    }
}

// Runs a chosen item from the properties buildMenus gave it. Direct and Design are decided by the
// action, and Run by its tag of 100. An action without these properties reads as 0, which is
// Act::None, and does nothing.
void TClientMainForm::MenueClick(QAction* Item)
{
    using Client_Main_Form_Menus::Act;
    const auto act = Act(Item->property("Action").toInt());
    if (act == Act::Direct)
        RunMenuRoutine(Item->property("Routine").toString());
    else if (act == Act::Design)
        DesignReport(Item->property("ReportNo").toString());
    else if (Item->property("Tag").toInt() == 100)
        RunProcedure(Item->property("Hint").toString());
}

void TClientMainForm::Button_Click(QAction* Item)
{
    const QString name = Item->objectName();
    if (name == QLatin1String("mSecurity"))
        RunMenuRoutine(Item->property("Routine").toString());
    else if (name == QLatin1String("mChangeUser"))
        ChangeUser();
    else if (name == QLatin1String("mabout"))
        ShowAbout();
    else if (name == QLatin1String("mEndProgram"))
        EndProgram();
}

void TClientMainForm::ShowAbout()
{
    // The version shown is the one the server reports, so opening the dialog makes a call to the
    // server first.
    const QString version = AdminClient().GetVersion();
    auto* about = new TAppAbout(version, this);  // frees itself when closed
    about->exec();
}

// Opens the designer on a report's template after checking the right to edit it. Without that
// right it returns without a message. For "441-1" the right asked for is "Rep_441"; "411" has no
// dash and is used whole.
void TClientMainForm::DesignReport(const QString& ReportNo)
{
    // A report's design is its print's right to edit: a layout of several
    // ("441-2") belongs to its report ("Rep_441"), the screen the editors list.
    if (!HasPrivilege(QStringLiteral("Rep_") + ReportNo.section(u'-', 0, 0), QStringLiteral("Edit")))
        return;
    // The file the loader takes for the interface language. A missing file is
    // the loader's to report; a file that does not parse opens in the designer,
    // which shows the error and its line and lets it be corrected.
    const QString file = ChooseReportTemplateFile(ReportNo, -1);
    // Starts as whether the file exists, and becomes false if loading it fails. A missing file and
    // a broken one both end up false, which is why the test below asks for the file again.
    bool parses = QFileInfo(file).isFile();
    if (parses) {
        try {
            // Loaded only to see whether it throws; the result is dropped.
            report::Template::load(file);
        } catch (const EReportError&) {
            parses = false;
        }
    }
    report::Report rep;   // the loader's standard variables, for the designer's preview
    // Three cases: a file that parses and a missing one both go through the loader, and its
    // failure ends the method. A file that exists but does not parse skips the loader and goes
    // straight to the designer, with rep as it was constructed.
    if ((parses || !QFileInfo(file).isFile()) && !LoadReportTemplate(rep, ReportNo))
        return;
    RunReportDesigner(file, &rep, this);
}
