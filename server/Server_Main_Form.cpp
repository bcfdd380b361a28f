#include "Server_Main_Form.h"

#include "Common_Types_Shared.h"
#include "General_Options.h"
#include "Restore_DataBase.h"
#include "Small_Dialogs.h"
#include "T11_AdoDB.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T11_Routines.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

TServerMainForm::TServerMainForm(Tx11AdoConnection& Conn, TDatabaseRunner run, QWidget* parent)
    : QWidget(parent)
    , m_conn(Conn)
    , m_run(std::move(run))
{
    setObjectName(QStringLiteral("ServerMainForm"));
    Fx = new Tx11Form(this, QStringLiteral("Fx"), Tx11Form::Normal);
    Fx->LangLocked = true; // the server always runs left-to-right
    Fx->Options = FoAutoCenter;
    Fx->BiStrings.Add(1, QStringLiteral("سيتم إنهاء العمل ببرنامج "), QStringLiteral("Attempt to shut down "), RaAbort);
    Fx->set_Captions(QStringLiteral("Norvanta خادم "), QStringLiteral("Norvanta Server "));

    Menu = new QMenu(this);
    Menu->setObjectName(QStringLiteral("Menu"));
    auto item = [this](const char* name, const QString& arabic, const QString& english) {
        QAction* a = Menu->addAction(BiText(arabic, english));
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, guardedSlot([this, a] { Button_Click(a); }));
        return a;
    };
    mShutDown = item("mShutDown", QStringLiteral("إنهاء"), QStringLiteral("Shut down"));
    N1 = Menu->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    mBackupOptions = item("mBackupOptions", QStringLiteral("خيارات عامة "), QStringLiteral("General Options"));
    mRestoreDB = item("mRestoreDB", QStringLiteral("استعادة قاعدة البيانات "), QStringLiteral("Restore Database"));
    mAbout = item("mAbout", QStringLiteral("معلومات ..."), QStringLiteral("About ..."));

    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        SysTray = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_ComputerIcon), this);
        SysTray->setToolTip(BiText(QStringLiteral("Norvanta خادم "), QStringLiteral("Norvanta Server ")));
        SysTray->setContextMenu(Menu);
        SysTray->show();
    }
    ReadVersion = [this] {
        QString version;
        try {
            RunOnDatabase(m_run, [&] {
                if (!m_conn.Connected())
                    m_conn.Open();
                version = m_conn.ReadSetting(1, QStringLiteral("Version")).toString();
            });
        } catch (const Exception&) {
            version.clear();
        }
        return version;
    };
    Terminate = [] { QCoreApplication::exit(0); };
    ClearTempFolder();
}

TServerMainForm::~TServerMainForm() = default;

QString TServerMainForm::ShutDownQuestion() const
{
    return Fx->GetStr(1) + QLatin1Char(' ') + BiText(QStringLiteral("Norvanta"), QStringLiteral("Norvanta System"));
}

bool TServerMainForm::FormCloseQuery()
{
    return Sure(ShutDownQuestion(), false);
}

void TServerMainForm::Button_Click(QObject* Sender)
{
    if (Sender == mShutDown) {
        if (FormCloseQuery() && Terminate)
            Terminate();
    } else if (Sender == mBackupOptions) {
        ShowGeneralOptions(m_conn, m_run);
    } else if (Sender == mRestoreDB) {
        auto* dialog = new TRestoreDataBase(m_conn, m_run, QApplication::activeWindow());
        dialog->OnRestored = Terminate;
        dialog->exec();
    } else if (Sender == mAbout) {
        TAppAbout* about = TAppAbout::ShowAppAbout(ReadVersion ? ReadVersion() : QString());
        about->exec();
    }
}
