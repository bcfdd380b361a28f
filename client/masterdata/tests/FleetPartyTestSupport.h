#pragma once
// The fleet and party windows against a server in process with the demo fleet
// (FleetTestSupport): a window opened as the program opens it, its data set
// driven as the toolbar drives it, the messages it shows, the rights of the
// user, and the calendar and the find dialog answered by the test.

#include "FleetTestSupport.h"

#include "Common_Types_Registries.h"
#include "Common_Types_Rights.h"
#include "Data_Access.h"
#include "Small_Dialogs.h"
#include "T11_Form_Calendar.h"
#include "T11_Guard.h"
#include "T11_Gui.h"

#include <QApplication>
#include <QTest>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

namespace FleetPartyTestSupport {

class FleetPartyTest : public FleetTestSupport::FleetTest {
protected:
    void SetUp() override
    {
        FleetTest::SetUp();
        previousAskFor = SetAskForHandler([this](const QString&, const QString&, QString& Value, bool) {
            if (findAnswer.isNull())
                return false;
            Value = findAnswer;
            return true;
        });
        previousDate = SetSelectDateHandler([this](int& Date, bool) {
            calendarStart = Date;
            if (pickedDate <= 0)
                return false;
            Date = pickedDate;
            return true;
        });
        CurrentUserRights.clear();
    }
    void TearDown() override
    {
        closeAll();
        CurrentUserRights.clear();
        ClearClientRegistries();
        SetAskForHandler(previousAskFor);
        SetSelectDateHandler(previousDate);
        SetApplicationLanguage(false);
        FleetTest::TearDown();
    }

    // Lets queued work (a window closing itself, a drop list's reread) happen.
    static void settle()
    {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
        QApplication::processEvents();
    }

    // Shows a window made by the caller (its data opens at the first show).
    template <class W>
    W* show(W* w)
    {
        windows << w;
        w->show();
        settle();
        return w;
    }

    void closeAll()
    {
        for (const QPointer<QWidget>& w : windows)
            if (w)
                delete w.data();
        windows.clear();
        // Windows the commands opened (deleting one frees its popups, which are top-level too).
        QList<QPointer<QWidget>> opened;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("TMasterListForm"))
                opened << w;
        for (const QPointer<QWidget>& w : opened)
            if (w)
                delete w.data();
        settle();
    }

    // The user's rights on one screen (every other screen stays allowed).
    void setRights(const QString& screen, bool open, bool add, bool edit, bool del)
    {
        CurrentUserRights.clear();
        TzSecUsersFormPreviliges p;
        p.ScreenKey = screen;
        p.CanOperate = open;
        p.CanAdd = add;
        p.CanEdit = edit;
        p.CanDel = del;
        CurrentUserRights << p;
    }

    static void set(ClientDataSet* ds, const char* field, const QVariant& value)
    {
        ds->fieldByName(QString::fromLatin1(field))->setValue(value);
    }
    static QVariant get(ClientDataSet* ds, const char* field)
    {
        return ds->fieldByName(QString::fromLatin1(field))->value();
    }
    // An action as a toolbar button runs it: true when it went through.
    static bool act(const std::function<void()>& f) { return guarded(f); }

    // The last message shown, and whether any was shown since the last call.
    QString lastMessage() const { return messages.texts.isEmpty() ? QString() : messages.texts.last(); }
    QString takeMessages()
    {
        const QString all = messages.texts.join(QStringLiteral(" | "));
        messages.texts.clear();
        return all;
    }

    // A key pressed in a window: it arrives at the focused control (the window's
    // hot keys answer it there), or at w when nothing has the focus.
    static void press(QWidget* w, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* focus = QApplication::focusWidget();
        QTest::keyClick(focus && w->window()->isAncestorOf(focus) ? focus : w, key, modifiers);
    }

    QVariant scalar(const QString& sql) { return server->Scalar(sql); }

    static QString screenshotDir()
    {
        const QString dir = QStringLiteral(NORVANTA_BINARY_DIR "/screenshots");
        QDir().mkpath(dir);
        return dir;
    }

    QList<QPointer<QWidget>> windows;
    QString findAnswer;     // the text typed into the find dialog (null: cancelled)
    int pickedDate = 0;     // the day chosen in the calendar (0: cancelled)
    int calendarStart = -1; // the day the calendar opened on
    TxAskForHandler previousAskFor;
    TxDatePickHandler previousDate;
};

} // namespace FleetPartyTestSupport
