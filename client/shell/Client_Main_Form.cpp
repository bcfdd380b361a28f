#include "Client_Main_Form.h"
// The main window itself: its frame, the board it lies on, the windows over the board, closing and the
// change of language or user. The tool bar, the menus and the start-up sequence are in the units
// Client_Main_Form_Toolbar, Client_Main_Form_Menus and Client_Main_Form_Startup.

#include "Common_Types_Reports.h"
#include "Common_Types_Rights.h"
#include "Common_Types_Settings.h"
#include "Common_Types_Shared.h"
#include "Data_Module_Connection.h"
#include "Form_Rows.h"
#include "RpcChannel.h"
#include "Server_Wait.h"
#include "Server_Link.h"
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

bool MainWindowReady = false;

namespace Client_Main_Form {

TClientMainForm* theMainForm = nullptr;

TBoardFactory& boardFactory()
{
    static TBoardFactory f;
    return f;
}

TClientStartupInteraction& defaultInteraction()
{
    static TClientStartupInteraction i;
    return i;
}

}  // namespace Client_Main_Form

// ---------------------------------------------------------------------------

void SetBoardFactory(TBoardFactory Factory)
{
    Client_Main_Form::boardFactory() = std::move(Factory);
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
    // A window that asks to open at the size it chose (the damages' windows, whose grids want room for
    // their columns) opens at that size, its frame around it: the area would give it only what its layout
    // asks. The others keep the size and place the area gives them.
    const QSize chosen = Window->property("OpensAtChosenSize").toBool() && Window->testAttribute(Qt::WA_Resized)
                             ? Window->size()
                             : QSize();
    QMdiSubWindow* sub = main->MDIArea->addSubWindow(Window);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    if (chosen.isValid())
        sub->resize(sub->sizeHint().expandedTo(chosen + (sub->sizeHint() - Window->sizeHint())));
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
        {3, u"تسجيل الدخول إلى الخادم...", "Logging in to the server..."},
        {4, u"الواجهه إنجليزى English Interface", "الواجهه عربى Arabic interface"},
        {5, u"سيتم إغلاق البرنامج لعمل التغيير فى اللغة", "The program wil be closed to take effect."},
        {6, u"اصدار  الخادم ليس هو اصدار البرنامج  ", "The Server version and client version are not the same."},
    };
    for (const auto& m : messages)
        Fx->BiStrings.Add(m.id, QString::fromUtf16(m.a), QString::fromUtf8(m.e), RaAbort);

    auto* central = new QWidget(this);
    buildToolbar(central);
    TLay::Column({
        MainToolbar,
        TMake(MDIArea, central)
            .Name(QStringLiteral("MDIArea"))
            .With([](QMdiArea* a) {
                a->setBackground(QColor(0xE4, 0xE8, 0xEE));
                // The board grows below the area to hold its lowest tile: the area scrolls down to
                // it. Across there is nothing to scroll to (the board leaves room for this bar).
                a->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
                a->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            })
            .Grow(1),
        // The panel's own caption would be drawn across the whole bar, over the stage label: the text goes
        // into a label of the row that takes the rest of the width (and cuts a text too long for it).
        TMake(StatusBar, QString(), QString(), central)
            .Name(QStringLiteral("StatusBar"))
            .FixedHeight(24)
            .With([](Tx11Panel* p) { p->set_BevelOuter(bvLowered); })
            .Holds(TLay::Row({
                TMake(Cap1, StatusBar).Name(QStringLiteral("Cap1")),
                TMake(StatusText, StatusBar)
                    .Name(QStringLiteral("StatusText"))
                    .With([](QLabel* l) {
                        l->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
                        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
                    })
                    .Grow(1),
            }).Margins(6, 0, 6, 0).Spacing(16)),
    }).Margins(0).Spacing(0).Into(central);
    StatusBar->set_ShowCaption(false);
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

// ---------------------------------------------------------------------------
// The board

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
    StatusText->setText(Text);
    StatusText->setToolTip(Text);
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
