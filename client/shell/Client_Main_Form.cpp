#include "Client_Main_Form.h"

#include "Common_Types_Reports.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Settings.h"
#include "Common_Types_Shared.h"
#include "Data_Module_Connection.h"
#include "RpcChannel.h"
#include "Server_Wait.h"
#include "Data_Module_Link.h"
#include "Sec_Login.h"
#include "Setup_Connection.h"
#include "Small_Dialogs.h"
#include "T11_Gui.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T11_Routines.h"
#include "T60_Ctrls.h"
#include "Report.h"
#include "ReportError.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

bool MainWindowReady = false;

namespace Client_Main_Form {

TClientMainForm* theMainForm = nullptr;

TBoardFactory& boardFactory()
{
    static TBoardFactory f;
    return f;
}

QHash<QString, TProcedure>& menuRoutines()
{
    static QHash<QString, TProcedure> h;
    return h;
}

TClientStartupInteraction& defaultInteraction()
{
    static TClientStartupInteraction i;
    return i;
}

// What a menu item does.
enum class Act {
    None,       // no action
    Run,        // RunProcedure(hint); tag 100
    Direct,     // its routine, called directly
    Design,     // DesignReport(report number)
    Admin,      // the administration items (Button_Click)
    Separator,
    SubBegin,   // a sub-menu: name, captions
    SubEnd,
};

enum Flags { Hidden = 1, Disabled = 2, Default = 4 };

struct Row {
    Act act;
    const char* name;
    const char* capE;
    const char16_t* capA;
    const char* arg = "";  // hint, routine or report number
    int flags = 0;
};

const Row SettingsRows[] = {
    {Act::Admin, "mSecurity", "Users and security", u"الصلاحيات", "ShowGroupsUsersSec"},
    {Act::Admin, "mChangeUser", "Change Current user", u"تغيير  المستخدم الحالى"},
    {Act::Admin, "mabout", "About program", u"معلومات عن البرنامج"},
    {Act::None, "mGeneralsetting", "General setting", u"الإعدادات العامة"},
    {Act::Run, "AllowedBranches1", "Allowed Branches", u"Allowed Branches", "AllowedBranches"},
    {Act::Admin, "mEndProgram", "End Program", u"إنهاء البرنامج"},
};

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

const Row ActionsRows[] = {
    {Act::Direct, "mContractsList", "Contracts", u"العقود", "OpenContractsList"},
    {Act::Direct, "mGrVouchers", "Gr. Vouchers", u"السندات المجمعة", "GrVouchersList"},
    {Act::Run, "MenuItem7", "Cash Book", u"يومية الصندوق", "CashBook"},
    {Act::Run, "MenuItem8", "Cash Deposit", u"إيداع بالصندوق", "CashDeposit"},
    {Act::Run, "MenuItem9", "Cash Draw", u"سحب من الصندوق", "CashDraw", Default},
    {Act::None, "MenuItem10", "Cash Transfer", u"تحويلات مالية", "", Hidden | Disabled},
    {Act::None, "MenuItem11", "Vouchers Preview", u"استعراض السندات", "", Hidden | Disabled},
};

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

// Small pictures for the image buttons, drawn so that no picture file is needed.
QIcon drawnIcon(const std::function<void(QPainter&)>& paint)
{
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
    return QIcon(pm);
}

QIcon closeIcon()
{
    return drawnIcon([](QPainter& p) {
        p.setBrush(QColor(0xC0, 0x30, 0x30));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(2, 2, 20, 20), 4, 4);
        p.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 8), QPointF(16, 16));
        p.drawLine(QPointF(16, 8), QPointF(8, 16));
    });
}

QIcon lockIcon(bool locked)
{
    return drawnIcon([locked](QPainter& p) {
        p.setPen(QPen(QColor(0x50, 0x50, 0x50), 2.2));
        p.setBrush(Qt::NoBrush);
        QPainterPath shackle;
        if (locked) {
            shackle.moveTo(7.5, 11);
            shackle.lineTo(7.5, 7.5);
            shackle.arcTo(QRectF(7.5, 3, 9, 9), 180, -180);
            shackle.lineTo(16.5, 11);
        } else {
            shackle.moveTo(7.5, 11);
            shackle.lineTo(7.5, 5.5);
            shackle.arcTo(QRectF(7.5, 1, 9, 9), 180, -180);
            shackle.lineTo(16.5, 7);
        }
        p.drawPath(shackle);
        p.setPen(Qt::NoPen);
        p.setBrush(locked ? QColor(0xC8, 0x8A, 0x10) : QColor(0x3A, 0x9A, 0x3A));
        p.drawRoundedRect(QRectF(4.5, 11, 15, 11), 2, 2);
    });
}

QIcon refreshIcon()
{
    return drawnIcon([](QPainter& p) {
        p.setPen(QPen(QColor(0x20, 0x70, 0xC0), 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 280 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x20, 0x70, 0xC0));
        QPolygonF head;
        head << QPointF(14, 1) << QPointF(21, 5) << QPointF(14, 9);
        p.drawPolygon(head);
    });
}

}  // namespace Client_Main_Form

// ---------------------------------------------------------------------------

int TClientStartupInteraction::SetupConnection(QWidget* Owner)
{
    // The dialog frees itself when it closes.
    auto* dialog = new TSetupConnection(Owner);
    return dialog->exec();
}

bool TClientStartupInteraction::Login()
{
    return ShowLogin();
}

void TClientStartupInteraction::Terminate()
{
    QCoreApplication::exit(0);
}

bool TClientStartupInteraction::Relogin(const QString& UserName)
{
    return ShowRelogin(UserName);
}

void TClientStartupInteraction::Halt()
{
    // The start-up runs from the main loop, so ending the loop ends the process
    // right after the handler returns; nothing else is done in between.
    QCoreApplication::exit(0);
}

void SetBoardFactory(TBoardFactory Factory)
{
    Client_Main_Form::boardFactory() = std::move(Factory);
}

void RegisterMenuRoutine(const QString& Name, TProcedure Routine)
{
    Client_Main_Form::menuRoutines().insert(Name, std::move(Routine));
}

void RunMenuRoutine(const QString& Name)
{
    const auto& routines = Client_Main_Form::menuRoutines();
    if (auto it = routines.constFind(Name); it != routines.cend() && *it) {
        const TProcedure routine = *it;
        routine();
        return;
    }
    for (const ProcListItemRec& rec : ProcedureList()) {
        if (rec.Available && rec.Name.compare(Name, Qt::CaseInsensitive) == 0) {
            RunProcedure(Name);
            return;
        }
    }
    ShowWindowNotAvailable();
}

TClientMainForm* ClientMainForm()
{
    return Client_Main_Form::theMainForm;
}

QMdiSubWindow* ShowMDIChild(QWidget* Window)
{
    TClientMainForm* main = ClientMainForm();
    if (!main) {
        Window->show();
        return nullptr;
    }
    QMdiSubWindow* sub = main->MDIArea->addSubWindow(Window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    Window->show();
    sub->show();
    main->MDIArea->setActiveSubWindow(sub);
    return sub;
}

// ---------------------------------------------------------------------------

TClientMainForm::TClientMainForm(TClientStartupInteraction* Interaction, QWidget* parent)
    : QMainWindow(parent)
    , m_interaction(Interaction ? Interaction : &Client_Main_Form::defaultInteraction())
{
    Client_Main_Form::theMainForm = this;
    setObjectName(QStringLiteral("ClientMainForm"));
    setWindowTitle(QStringLiteral("Norvanta System"));

    // The interface language of this workstation (1 Arabic, anything else English).
    const bool arabic = ReadIniValue(QStringLiteral("Global"), QStringLiteral("GUI"), 0).toString().trimmed()
                        == QLatin1String("1");
    SetApplicationLanguage(arabic);

    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::MDIForm);
    Fx->set_Captions(QStringLiteral("Norvanta"), QStringLiteral("Norvanta System"));
    // Its place and size are kept. The program entry owns the window and frees
    // it after the message loop, so it is not freed on close as well.
    Fx->Options = FoSavePosition | FoSaveSize;
    const struct {
        int id;
        const char16_t* a;
        const char* e;
    } messages[] = {
        {1, u"سيتم إنهاء العمل بالبرنامج.", "Attempt to end the program."},
        {2, u"الإتصال بالمضيف...", "Connecting to host..."},
        {3, u"تسجيل الدخول إلى الأرشيف...", "Log into archiving..."},
        {4, u"الواجهه إنجليزى English Interface", "الواجهه عربى Arabic interface"},
        {5, u"سيتم إغلاق البرنامج لعمل التغيير فى اللغة", "The program wil be closed to take effect."},
        {6, u"اصدار  الخادم ليس هو اصدار البرنامج  ", "The Server version and client version are not the same."},
    };
    for (const auto& m : messages)
        Fx->BiStrings.Add(m.id, QString::fromUtf16(m.a), QString::fromUtf8(m.e), RaAbort);

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildToolbar(central);
    column->addWidget(MainToolbar);
    MDIArea = new QMdiArea(central);
    MDIArea->setObjectName(QStringLiteral("MDIArea"));
    MDIArea->setBackground(QColor(0xE4, 0xE8, 0xEE));
    // The board grows below the area to hold its lowest tile: the area scrolls down to
    // it. Across there is nothing to scroll to (the board leaves room for this bar).
    MDIArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MDIArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(MDIArea, 1);
    StatusBar = new Tx11Panel(QString(), QString(), central);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setFixedHeight(24);
    StatusBar->set_BevelOuter(bvLowered);
    auto* statusRow = new QHBoxLayout(StatusBar);
    statusRow->setContentsMargins(6, 0, 6, 0);
    Cap1 = new QLabel(StatusBar);
    Cap1->setObjectName(QStringLiteral("Cap1"));
    statusRow->addWidget(Cap1);
    statusRow->addStretch(1);
    column->addWidget(StatusBar);
    setCentralWidget(central);

    buildMenus();

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setSingleShot(true);
    Timer->setInterval(1000);
    connect(Timer, &QTimer::timeout, this, guardedSlot([this] { TimerTimer(); }));
    if (NorvantaClient::TDM* dm = NorvantaClient::DM()) {
        connect(dm, &NorvantaClient::TDM::ConnectionStateChanged, this,
                guardedSlot([this](int State) { ConnectionStateChanged(State); }));
        // A call that waits says so in the status bar; when it is over the bar says the connection's state.
        QPointer<TClientMainForm> self(this);
        dm->ServerWait().onWaiting = [self](const QString& Text) {
            if (!self)
                return;
            if (!Text.isEmpty())
                self->SetStatusText(Text);
            else if (self->m_state >= ssLoggedIn)
                self->ConnectionStateChanged(int(ServerLinkState()));
        };
    }

    Fx->BeforeOpen = [this](QObject*, bool&) {
        Cap1->setText(QStringLiteral(" ") + Fx->GetStr(2));
        ClearTempFolder();
    };
    Fx->OnCloseQuery = [this](bool& CanClose) { CanClose = closeQuery(); };
    // The menus' shortcuts (Alt+X) answer anywhere in the window.
    Fx->set_OnKeyDown([](QKeyEvent* e) {
        const TShortCut sc = ShortCutFromKeyEvent(e);
        if (sc == 0)
            return false;
        QAction* item = FindMainMenuItemByShortCut(sc);
        if (!item || !item->isEnabled())
            return false;
        item->trigger();
        return true;
    });

    // Creation as the form loader ended it: the language, the menu texts, the
    // ready flag and the menus' hot keys.
    GUI->set_Captions(Fx->GetStr(4), Fx->GetStr(4));
    Fx->Loaded();
    Fx->set_Language(arabic ? bdRightToLeft : bdLeftToRight);
    Fx->BiMenuItems.ResolveMenuItems();
    Fx->BiMenuItems.UpdateAllMenus();
    GUI->set_Captions(Fx->GetStr(4), Fx->GetStr(4));
    MainWindowReady = true;
    SetMainHotKeyOwner(this);
    for (QMenu* menu : {mmSetup, mmActions, mmVehicles, mmReports, MenuSettings})
        RegisterMainHotKeys(menu);

    Timer->start();
}

TClientMainForm::~TClientMainForm()
{
    Timer->stop();
    CloseBoard();
    if (Client_Main_Form::theMainForm == this) {
        Client_Main_Form::theMainForm = nullptr;
        MainWindowReady = false;
        SetMainHotKeyOwner(nullptr);
    }
}

void TClientMainForm::buildToolbar(QWidget* central)
{
    using namespace Client_Main_Form;
    MainToolbar = new Tx11Panel(QString(), QString(), central);
    MainToolbar->setObjectName(QStringLiteral("MainToolbar"));
    MainToolbar->set_ShowCaption(false);
    MainToolbar->set_GradFill(true);
    MainToolbar->set_ColorFrom(FromTColor(0xFFFFFF));
    MainToolbar->set_ColorTo(FromTColor(15790320));
    MainToolbar->setFixedHeight(40);
    MainToolbar->setMouseTracking(true);
    MainToolbar->installEventFilter(this);
    auto* row = new QHBoxLayout(MainToolbar);
    row->setContentsMargins(6, 3, 6, 3);
    row->setSpacing(4);

    // Created in this order: of the two buttons on F1 the later one answers.
    auto menuButton = [&](const char* name, const char16_t* a, const char* e, TShortCut key) {
        auto* b = new Tx11SpeedButton(QString::fromUtf16(a), QString::fromLatin1(e), MainToolbar);
        b->setObjectName(QString::fromLatin1(name));
        b->set_HotKey(key);
        b->setAutoRaise(true);
        b->setMinimumWidth(96);
        b->setMinimumHeight(30);
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
        b->set_Hints(QString::fromUtf16(a) + QStringLiteral(" (") + ShortCutToText(key) + QLatin1Char(')'),
                     QString::fromLatin1(e) + QStringLiteral(" (") + ShortCutToText(key) + QLatin1Char(')'));
        row->addWidget(b);
        connect(b, &QAbstractButton::clicked, this, guardedSlot([this, b] { MainMenu_Click(b); }));
        return b;
    };
    mSetup = menuButton("mSetup", u"التجهيز", "Setup", VK::F1);
    mVehicles = menuButton("mVehicles", u"السيارات", "Vehicles", VK::F1);
    mActions = menuButton("mActions", u"الإجراءات", "Actions", VK::F1 + 1);
    mReports = menuButton("mReports", u"التقارير", "Reports", VK::F1 + 4);
    mAdministration = menuButton("mAdministration", u"إدارة النظام", "Administration", VK::F1 + 2);
    mWindows = menuButton("mWindows", u"النوافذ", "Windows", scAlt | 'W');
    mWindows->set_Hints(QStringLiteral("النوافذ المفتوحة (Alt+W)، والتالية Ctrl+F6"),
                        QStringLiteral("The open windows (Alt+W); the next one Ctrl+F6"));
    row->addStretch(1);

    cbBlink = new Tx60CheckBox(QStringLiteral("إظهار الوميض"), QStringLiteral("Show Blinking"), MainToolbar);
    cbBlink->setObjectName(QStringLiteral("cbBlink"));
    cbBlink->setChecked(true);
    cbBlink->hide();

    auto imageButton = [&](const char* name, const QIcon& icon, const char16_t* hintA, const char* hintE) {
        auto* b = new Tx11SpeedButton(MainToolbar);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(icon);
        b->setIconSize(QSize(24, 24));
        b->setAutoRaise(true);
        b->set_Hints(QString::fromUtf16(hintA), QString::fromLatin1(hintE));
        return b;
    };
    btnUnlock = imageButton("btnUnlock", lockIcon(true), u"إلغاء قفل سطح المكتب", "Unlock the desktop");
    btnLock = imageButton("btnLock", lockIcon(false), u"قفل سطح المكتب", "Lock the desktop");
    btnRefresh = imageButton("btnRefresh", refreshIcon(), u"تحديث", "Refresh");
    GUI = new Tx11Label(QStringLiteral("English"), QStringLiteral("عربي"), MainToolbar);
    GUI->setObjectName(QStringLiteral("GUI"));
    GUI->set_Transparent(true);
    GUI->setCursor(Qt::PointingHandCursor);
    GUI->installEventFilter(this);
    btnClose = imageButton("btnClose", closeIcon(), u"إنهاء البرنامج", "End Program");
    btnUnlock->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{btnUnlock, btnLock, btnRefresh, GUI, btnClose})
        row->addWidget(w);
    for (Tx11SpeedButton* b : {btnUnlock, btnLock, btnRefresh})
        connect(b, &QAbstractButton::clicked, this, guardedSlot([this, b] { MainMenu_Click(b); }));
    connect(btnClose, &QAbstractButton::clicked, this, guardedSlot([this] { EndProgram(); }));
}

void TClientMainForm::buildMenus()
{
    using namespace Client_Main_Form;
    auto build = [this](const char* menuName, const Row* rows, std::size_t count) {
        auto* top = new QMenu(this);
        top->setObjectName(QString::fromLatin1(menuName));
        QMenu* menu = top;
        for (std::size_t i = 0; i < count; ++i) {
            const Row& r = rows[i];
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
                sub->setObjectName(QString::fromLatin1(r.name) + QStringLiteral("Menu"));
                item = sub->menuAction();
                menu = sub;
            } else {
                item = menu->addAction(QString::fromLatin1(r.capE));
                item->setProperty("Tag", r.act == Act::Run ? 100 : 0);
                item->setProperty("Hint", r.act == Act::Run ? QString::fromLatin1(r.arg) : QString());
                item->setProperty("Routine", r.act == Act::Direct || r.act == Act::Admin ? QString::fromLatin1(r.arg) : QString());
                item->setProperty("ReportNo", r.act == Act::Design ? QString::fromLatin1(r.arg) : QString());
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
            Fx->BiMenuItems.AddEntry(item->objectName(), QString::fromUtf16(r.capA), QString::fromLatin1(r.capE));
        }
        return top;
    };
    MenuSettings = build("MenuSettings", SettingsRows, std::size(SettingsRows));
    mmSetup = build("mmSetup", SetupRows, std::size(SetupRows));
    mmVehicles = build("mmVehicles", VehiclesRows, std::size(VehiclesRows));
    mmActions = build("mmActions", ActionsRows, std::size(ActionsRows));
    mmReports = build("mmReports", ReportsRows, std::size(ReportsRows));
    SetMenuItemShortCut(MenuItem(QStringLiteral("mEndProgram")), scAlt | 'X');
    mmWindows = new QMenu(this);
    mmWindows->setObjectName(QStringLiteral("mmWindows"));
    connect(mmWindows, &QMenu::aboutToShow, this, [this] { fillWindowsMenu(); });
    // The area goes round its windows on Ctrl+Tab and Ctrl+Shift+Tab itself; the menu's items do the same
    // on Ctrl+F6 and Ctrl+Shift+F6.
    const auto cycle = [this](const char* name, QList<QKeySequence> keys, bool next) {
        auto* a = new QAction(this);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, [this, next] {
            next ? MDIArea->activateNextSubWindow() : MDIArea->activatePreviousSubWindow();
            if (QMdiSubWindow* sub = MDIArea->activeSubWindow(); sub && sub != m_boardSub)
                BringForward(sub);
        });
        addAction(a);
        return a;
    };
    m_nextWindow = cycle("actNextWindow", {QKeySequence(Qt::CTRL | Qt::Key_F6)}, true);
    m_previousWindow = cycle("actPreviousWindow", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F6)}, false);
}

void TClientMainForm::fillWindowsMenu()
{
    mmWindows->clear();
    int n = 0;
    for (QMdiSubWindow* sub : MDIArea->subWindowList(QMdiArea::ActivationHistoryOrder)) {
        if (sub == m_boardSub || !sub->isVisible())
            continue;
        QString title = sub->windowTitle();
        if (title.isEmpty() && sub->widget())
            title = sub->widget()->windowTitle();
        ++n;
        QAction* item = mmWindows->addAction(n < 10 ? QStringLiteral("&%1  %2").arg(n).arg(title) : title);
        item->setCheckable(true);
        item->setChecked(sub == MDIArea->activeSubWindow());
        QPointer<QMdiSubWindow> target(sub);
        connect(item, &QAction::triggered, this, [this, target] {
            if (target)
                BringForward(target);
        });
    }
    if (n == 0)
        mmWindows->addAction(BiText(QStringLiteral("لا توجد نوافذ مفتوحة"), QStringLiteral("No open windows")))->setEnabled(false);
    mmWindows->addSeparator();
    m_nextWindow->setText(BiText(QStringLiteral("النافذة التالية"), QStringLiteral("Next window")));
    m_previousWindow->setText(BiText(QStringLiteral("النافذة السابقة"), QStringLiteral("Previous window")));
    mmWindows->addAction(m_nextWindow);
    mmWindows->addAction(m_previousWindow);
}

void TClientMainForm::BringForward(QMdiSubWindow* Sub)
{
    if (Sub->isMinimized())
        Sub->showNormal();
    MDIArea->setActiveSubWindow(Sub);
    Sub->raise();
    if (QWidget* w = Sub->widget())
        w->setFocus(Qt::OtherFocusReason);
}

void TClientMainForm::keepBoardBehind()
{
    if (m_boardSub)
        m_boardSub->lower();
}

QAction* TClientMainForm::MenuItem(const QString& Name) const
{
    return findChild<QAction*>(Name);
}

// ---------------------------------------------------------------------------
// Start-up

void TClientMainForm::TimerTimer()
{
    Timer->stop();
    m_state = ssConnecting;
    for (;;) {
        SetStatusText(QStringLiteral("Connecting to Server"));
        NorvantaClient::TDM* dm = NorvantaClient::DM();
        if (!dm)
            throw EInOutError(QStringLiteral("The data module has not been created."));
        if (dm->ServerConnect())
            break;
        if (m_interaction->SetupConnection(this) != mrOk) {
            halt();
            return;
        }
    }
    m_state = ssConnected;

    if (AdminClient().GetVersion() != QLatin1String("4.0.2")) {
        ShowError(Fx->GetStr(6));
        terminate();
        return;
    }
    m_state = ssVersionChecked;

    Cap1->setText(Fx->GetStr(3));
    SetStatusText(Fx->GetStr(3));
    if (!m_interaction->Login()) {
        halt();
        return;
    }
    m_state = ssLoggedIn;
    SetStatusText(BiText(QStringLiteral("تم التوصيل بالخادم"), QStringLiteral("Connected to server")));
    // The login is over: the stage label says who works, and where.
    QString where;
    try {
        if (NorvantaClient::TDM* dm = NorvantaClient::DM())
            where = RpcConnectionParams::fromStrings(dm->ConnParams()).describe();
    } catch (const Exception&) {
    }
    Cap1->setText(BiText(QStringLiteral(" المستخدم: %1 — الخادم: %2"), QStringLiteral(" User: %1 — server: %2"))
                      .arg(CurrentUser.User_name, where));

    int aDate = 0, aTime = 0;
    AdminClient().GetServerDateAndTime(aDate, aTime);
    if (SetupData.Recalc_EndDate > aDate) {
        ShowError(ArabicOrEnglish(QStringLiteral("تم تغيير وقت النظام"), QStringLiteral("Time Of system has been changed")));
        terminate();
        return;
    }

    // A board that fails to build is not reported; the refresh button can
    // build it again.
    try {
        CreateBoard();
        if (m_board)
            m_board->ResizeLayout();
        ShowLockButtons();
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("TClientMainForm.TimerTimer: the board was not built: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        WriteLog(QStringLiteral("TClientMainForm.TimerTimer: the board was not built."));
    }
    ShowLockButtons();
    m_state = ssRunning;
    emit StartupFinished();
}

void TClientMainForm::terminate()
{
    m_state = ssTerminated;
    m_ending = true;
    m_interaction->Terminate();
}

void TClientMainForm::halt()
{
    m_state = ssHalted;
    m_ending = true;
    m_interaction->Halt();
}

void TClientMainForm::UpdateBoardArea()
{
    BoardAreaTop = MainToolbar->height();
    BoardAreaMargin = 21;
}

void TClientMainForm::CreateEmptyBoard()
{
    const TBoardFactory& factory = Client_Main_Form::boardFactory();
    if (!factory || m_board)
        return;
    TBoardWindow* board = factory();
    if (!board)
        return;
    m_board = board;
    m_boardSub = MDIArea->addSubWindow(board);
    m_boardSub->move(0, 0);
    // The board is the desk the windows lie on: activating it (a click on a tile) must not bring it over
    // them, whatever raised it.
    m_boardSub->installEventFilter(this);
    board->show();
    SetBoardHotKeyOwner(board);
}

void TClientMainForm::CreateBoard()
{
    UpdateBoardArea();
    CloseBoard();
    CreateEmptyBoard();
    if (m_board)
        m_board->BuildLayout();
}

void TClientMainForm::CloseBoard()
{
    if (!m_board && !m_boardSub)
        return;
    QPointer<TBoardWindow> board = m_board;
    QPointer<QMdiSubWindow> sub = m_boardSub;
    m_board = nullptr;
    m_boardSub = nullptr;
    SetBoardHotKeyOwner(nullptr);
    if (board) {
        board->m_closingByMainWindow = true;
        board->close();
    }
    if (sub)
        sub->close();
    delete sub.data();
    if (board)
        delete board.data();
}

void TClientMainForm::ShowLockButtons()
{
    btnUnlock->setVisible(SetupData.LockDesktop);
    btnLock->setVisible(!SetupData.LockDesktop);
}

void TClientMainForm::SetStatusText(const QString& Text)
{
    StatusBar->set_Captions(Text, Text);
}

void TClientMainForm::ConnectionStateChanged(int State)
{
    NorvantaClient::TDM* dm = NorvantaClient::DM();
    if (!dm || m_ending)
        return;
    switch (TServerLinkState(State)) {
    case TServerLinkState::Lost:
        SetStatusText(dm->Msg->GetStr(NorvantaClient::TDM::MsgConnectionLost));
        break;
    case TServerLinkState::NeedsLogin:
        SetStatusText(dm->Msg->GetStr(NorvantaClient::TDM::MsgPasswordRefused)
                          .replace(QStringLiteral("%s"), RememberedUserName()));
        // Asked from the event loop, never inside the call that found it.
        if (!std::exchange(m_reloginPending, true))
            QTimer::singleShot(0, this, [this] { askPasswordAgain(); });
        break;
    case TServerLinkState::Connected:
        SetStatusText(BiText(QStringLiteral("تم التوصيل بالخادم"), QStringLiteral("Connected to server")));
        if (m_state == ssRunning && !std::exchange(m_recoveryPending, true))
            QTimer::singleShot(0, this, [this] { afterRecovery(); });
        break;
    case TServerLinkState::NotConnected:
        break;
    }
}

void TClientMainForm::afterRecovery()
{
    if (m_ending)
        return;
    // The board frees its tiles when it is built again; a dialog or menu open
    // now may hold one, so the rebuild waits for them.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        QTimer::singleShot(1000, this, [this] { afterRecovery(); });
        return;
    }
    m_recoveryPending = false;
    if (!ServerLinkUsable())
        return;
    guarded([this] {
        CreateBoard();
        if (m_board)
            m_board->ResizeLayout();
    });
    if (NorvantaClient::TDM* dm = NorvantaClient::DM()) {
        // First what happened to the data, then to the records held.
        const QString restored = dm->TakeDataRestored();
        if (!restored.isEmpty())
            ShowError(restored);
        const QStringList taken = dm->TakeLocksLost();
        if (!taken.isEmpty())
            ShowError(dm->Msg->GetStr(NorvantaClient::TDM::MsgLocksTaken) + QStringLiteral("\r\n")
                      + taken.join(QStringLiteral("\r\n")));
    }
}

void TClientMainForm::askPasswordAgain()
{
    m_reloginPending = false;
    if (m_ending || ServerLinkState() != TServerLinkState::NeedsLogin)
        return;
    guarded([this] { m_interaction->Relogin(RememberedUserName()); });
}

// ---------------------------------------------------------------------------
// Tool bar and menus

QPoint TClientMainForm::PopupPoint(QWidget* Button) const
{
    const QRect r = Button->geometry();  // in the tool bar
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
    Menu->popup(at);
}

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
        SetupData.LockDesktop = Button == btnLock;
        SaveSettings(CurrentUser.User_id);
        ShowLockButtons();
    } else if (Button == btnRefresh) {
        guarded([this] {
            CreateBoard();
            if (m_board)
                m_board->ResizeLayout();
        });
        if (m_board)
            m_board->RefreshLayout();
    }
}

void TClientMainForm::MenueClick(QAction* Item)
{
    using Client_Main_Form::Act;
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
    const QString version = AdminClient().GetVersion();
    auto* about = new TAppAbout(version, this);  // frees itself when closed
    about->exec();
}

void TClientMainForm::DesignReport(const QString& ReportNo)
{
    if (!HasPrivilege(QStringLiteral("Rep_") + ReportNo, QStringLiteral("Edit")))
        return;
    // The file the loader takes for the interface language. A missing file is
    // the loader's to report; a file that does not parse opens in the designer,
    // which shows the error and its line and lets it be corrected.
    const QString file = ChooseReportTemplateFile(ReportNo, -1);
    bool parses = QFileInfo(file).isFile();
    if (parses) {
        try {
            report::Template::load(file);
        } catch (const EReportError&) {
            parses = false;
        }
    }
    report::Report rep;   // the loader's standard variables, for the designer's preview
    if ((parses || !QFileInfo(file).isFile()) && !LoadReportTemplate(rep, ReportNo))
        return;
    RunReportDesigner(file, &rep, this);
}

// ---------------------------------------------------------------------------
// End of program, language, change of user

void TClientMainForm::EndProgram()
{
    if (!Sure(Fx->GetStr(1), false))
        return;
    guarded([this] {
        CloseBoard();
        m_ending = true;
        m_interaction->Terminate();
    });
}

bool TClientMainForm::closeQuery()
{
    if (m_ending)
        return true;
    if (!Sure(Fx->GetStr(1), false))
        return false;
    // What the form's before-close did: no more start-up, no more connection.
    guarded([this] {
        Timer->stop();
        CloseBoard();
        if (NorvantaClient::TDM* dm = NorvantaClient::DM())
            dm->CloseConnection();
    });
    m_ending = true;
    return true;
}

void TClientMainForm::GUIClick()
{
    ShowMsg(Fx->GetStr(5));
    const bool toEnglish = ApplicationIsRightToLeft();
    WriteIniValue(QStringLiteral("Global"), QStringLiteral("GUI"), toEnglish ? 0 : 1);
    CloseBoard();
    m_ending = true;
    m_interaction->Terminate();
}

bool TClientMainForm::closeChildrenButBoard()
{
    bool allClosed = true;
    for (QMdiSubWindow* sub : MDIArea->subWindowList()) {
        if (sub == m_boardSub)
            continue;
        if (!sub->close())
            allClosed = false;
    }
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return allClosed;
}

void TClientMainForm::ChangeUser()
{
    if (!closeChildrenButBoard())
        return;
    CloseBoard();
    TimerTimer();
}

// ---------------------------------------------------------------------------

void TClientMainForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    if (m_board && MainWindowReady)
        guarded([this] { m_board->ResizeLayout(); });
}

bool TClientMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == GUI && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        guarded([this] { GUIClick(); });
        return true;
    }
    if (watched == MainToolbar && event->type() == QEvent::MouseMove && m_board && MainWindowReady)
        guarded([this] { m_board->HideVehicleHint(); });
    if (watched == m_boardSub && event->type() == QEvent::ZOrderChange) {
        const QList<QMdiSubWindow*> order = MDIArea->subWindowList(QMdiArea::StackingOrder);
        if (!order.isEmpty() && order.first() != m_boardSub)
            keepBoardBehind();
    }
    return QMainWindow::eventFilter(watched, event);
}
