#pragma once
// The administration windows' tests: a workstation connected to a server core
// in process and logged in as the administrator's account, holding the rights
// its suite's windows need (Window_Rights.h).

#include "Startup_TestSupport.h"

#include "Field.h"
#include "Sec_Login.h"

#include <QKeyEvent>
#include <QTest>

namespace Sec_TestSupport {

class SecTest : public StartupTestSupport::StartupTest {
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        // The user logging in holds the rights the test's windows need (Window_Rights.h).
        WindowRights::Limit(*server);
        UseServerPort();
        ASSERT_TRUE(dm->ServerConnect());
        ASSERT_TRUE(LogIn(AdminUser, AdminPassword));
        messages.texts.clear();
    }

    // Logs the workstation in through the login dialog, which fills
    // CurrentUser and the rights as at start-up.
    bool LogIn(const QString& name, const QString& password)
    {
        NextLoginAllowed();
        TSecLogin login;
        login.XUserName->setText(name);
        login.XPassword->setText(password);
        guarded([&] { login.btnOkClick(); });
        return login.result() == mrOk;
    }

    QVariant Scalar(const QString& sql, const QVariantList& values = {}) { return server->Scalar(sql, values); }

    // The one message shown since the last call (and forgets them all).
    QString TakeMessage()
    {
        const QString text = messages.texts.size() == 1 ? messages.texts.first()
                                                         : QStringLiteral("<%1 messages: %2>")
                                                               .arg(messages.texts.size())
                                                               .arg(messages.texts.join(QLatin1Char('|')));
        messages.texts.clear();
        return text;
    }

    // Types text into a widget key by key (any letters, Arabic too).
    static void Type(QWidget* w, const QString& text)
    {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &release);
        }
    }

    // Shows a dialog without a modal loop: its BeforeOpen runs.
    template <class Dialog>
    void Open(Dialog& d)
    {
        d.show();
        QCoreApplication::processEvents();
    }
};

}  // namespace Sec_TestSupport
