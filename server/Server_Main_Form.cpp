/*
 * Builds the tray icon's menu and turns a click on one of its items into the matching action. The
 * constructor connects the four actions to one handler, which compares pointers to find the item
 * and then, except for the about box, calls a function supplied from outside. The options and
 * restore functions arrive later through setters, which also switch their items on. FxBeforeOpen
 * works on the tray object that the constructor made.
 */
#include "Server_Main_Form.h"

#include "Common_Types_Shared.h"
#include "Small_Dialogs.h"
#include "T11_Guard.h"
#include "T11_Messages.h"
#include "T11_Routines.h"
#include "T11_SystemTray.h"

#include <QAction>
#include <QMenu>

TServerMainForm::TServerMainForm(std::function<QString()> versionReader, std::function<void()> quit, QObject* parent)
    : QObject(parent), Menu(std::make_unique<QMenu>()), m_versionReader(std::move(versionReader)), m_quit(std::move(quit))
{
    mShutDown = Menu->addAction(BiText(QStringLiteral("إنهاء"), QStringLiteral("Shut down")));
    mShutDown->setObjectName(QStringLiteral("mShutDown"));
    Menu->addSeparator()->setObjectName(QStringLiteral("N1"));
    mBackupOptions = Menu->addAction(BiText(QStringLiteral("خيارات عامة "), QStringLiteral("General Options")));
    mBackupOptions->setObjectName(QStringLiteral("mBackupOptions"));
    mRestoreDB = Menu->addAction(BiText(QStringLiteral("استعادة قاعدة البيانات "), QStringLiteral("Restore Database")));
    mRestoreDB->setObjectName(QStringLiteral("mRestoreDB"));
    mAbout = Menu->addAction(BiText(QStringLiteral("معلومات ..."), QStringLiteral("About ...")));
    mAbout->setObjectName(QStringLiteral("mAbout"));
    mBackupOptions->setEnabled(false);
    mRestoreDB->setEnabled(false);
    // Button_Click tells the four apart by pointer, so a new item needs a place in this list and a
    // branch there.
    for (QAction* item : {mShutDown, mBackupOptions, mRestoreDB, mAbout})
        connect(item, &QAction::triggered, this, [this, item] { guarded([this, item] { Button_Click(item); }); });
    SysTray = new Tx11SystemTray(QString(), QString(), Menu.get(), this);
}

// Defined here because the header only forward-declares QMenu, and unique_ptr needs the full type
// to delete it.
TServerMainForm::~TServerMainForm() = default;

void TServerMainForm::SetOnGeneralOptions(std::function<void()> handler)
{
    m_onGeneralOptions = std::move(handler);
    // An empty handler greys the item out again.
    mBackupOptions->setEnabled(bool(m_onGeneralOptions));
}

void TServerMainForm::SetOnRestoreDatabase(std::function<void()> handler)
{
    m_onRestoreDatabase = std::move(handler);
    mRestoreDB->setEnabled(bool(m_onRestoreDatabase));
}

void TServerMainForm::FxBeforeOpen()
{
    SysTray->Hint_a = QStringLiteral("Norvanta خادم ");
    SysTray->Hint_e = QStringLiteral("Norvanta Server ");
    SysTray->ChangeHint();
    ClearTempFolder();
}

QString TServerMainForm::ShutDownQuestion()
{
    return BiText(QStringLiteral("سيتم إنهاء العمل ببرنامج "), QStringLiteral("Attempt to shut down ")) + QLatin1Char(' ')
        + (ApplicationIsRightToLeft() ? QStringLiteral("Norvanta") : QStringLiteral("Norvanta System"));
}

bool TServerMainForm::FormCloseQuery()
{
    return Sure(ShutDownQuestion(), false);
}

void TServerMainForm::Button_Click(QAction* sender)
{
    if (sender == mShutDown) {
        // The question comes first; after a Yes with no m_quit set, nothing happens.
        if (FormCloseQuery() && m_quit)
            m_quit();
    } else if (sender == mBackupOptions) {
        if (m_onGeneralOptions)
            m_onGeneralOptions();
    } else if (sender == mRestoreDB) {
        if (m_onRestoreDatabase)
            m_onRestoreDatabase();
    } else if (sender == mAbout) {
        // Read anew at each click; without a reader the box gets an empty version.
        const QString version = m_versionReader ? m_versionReader() : QString();
        TAppAbout* about = TAppAbout::ShowAppAbout(version);
        about->exec();
    }
}
