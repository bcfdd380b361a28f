#pragma once
// The code-table windows against a server in process with the demo fleet
// (vehicles, classes, colours, areas, customers, drivers, contracts): the
// windows open through the main menu's commands, every message is recorded and
// each question answered as the test says, the Find dialog is scripted.
#include "FleetTestSupport.h"

#include "Code_Table_Form.h"
#include "Common_Types_Registries.h"
#include "Common_Types_Rights.h"
#include "MasterData_Lists.h"
#include "Common_Types_Registries.h"
#include "Small_Dialogs.h"
#include "T11_Gui.h"
#include "T11_Messages.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <optional>

namespace Code_Table_TestSupport {

// Records every message; answers questions with `answer`, or with their
// default answer when none is set.
class AnsweringPresenter : public MessagePresenter {
public:
    bool present(const MessageRequest& request) override
    {
        texts << request.text;
        requests << request;
        return answer.value_or(request.defaultYes);
    }
    void clear()
    {
        texts.clear();
        requests.clear();
    }
    QStringList texts;
    QList<MessageRequest> requests;
    std::optional<bool> answer;
};

inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

class ListsTest : public FleetTestSupport::FleetTest {
protected:
    void SetUp() override
    {
        FleetTest::SetUp();
        server->container.Presenter().SetDesktopPresenter(&said);
        SetApplicationLanguage(false);
        CurrentUserRights.clear();
        RegisterClientRegistries();
        RegisterMasterDataLists();
        previousAskFor = SetAskForHandler([this](const QString&, const QString&, QString& value, bool) {
            if (!findText)
                return false;
            value = *findText;
            return true;
        });
    }
    void TearDown() override
    {
        // Deleting a window may take other top-level widgets with it.
        QList<QPointer<QWidget>> windows;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TCodeTableForm*>(w) || w->objectName() == QLatin1String("ToursList"))
                windows << w;
        for (const QPointer<QWidget>& w : windows)
            delete w.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SetAskForHandler(previousAskFor);
        SelectTourProcedure() = nullptr;
        ClearClientRegistries();
        CurrentUserRights.clear();
        SetApplicationLanguage(false);
        FleetTest::TearDown();
    }

    // The window a menu command opened (null when none did).
    template <class W>
    W* Open(const QString& command, const QString& formName)
    {
        RunProcedure(command);
        return qobject_cast<W*>(FindFormByName(formName));
    }

    // The user's rights on one screen (every other screen stays allowed).
    void Rights(const QString& screen, bool open, bool add, bool edit, bool del)
    {
        TzSecUsersFormPreviliges p;
        p.ScreenKey = screen;
        p.CanOperate = open;
        p.CanAdd = add;
        p.CanEdit = edit;
        p.CanDel = del;
        CurrentUserRights = {p};
    }

    QVariant Scalar(const QString& sql) { return server->Scalar(sql); }
    int Count(const QString& sql) { return server->Scalar(sql).toInt(); }

    static QStringList Column(ClientDataSet& db, const QString& field)
    {
        QStringList out;
        const Bookmark b = db.bookmark();
        for (db.first(); !db.eof(); db.next())
            out << db.fieldByName(field)->asString();
        if (db.bookmarkValid(b))
            db.gotoBookmark(b);
        return out;
    }

    AnsweringPresenter said;
    std::optional<QString> findText;
    TxAskForHandler previousAskFor;
};

} // namespace Code_Table_TestSupport
