// The administration dialogs cancelled as the clerk does it: a new group or user, or a change of one,
// dropped by the dialog's own Cancel button or by Esc, and a save the dialog refused followed by Cancel,
// leave the database as it was and say nothing more. The dialogs run their own Cancel and Save handlers,
// so their record sets are built here from their buttons.
#include "CancelTestSupport.h"
#include "ClientTestSupport.h"
#include "Sec_TestSupport.h"

#include "Group_Details.h"
#include "PasswordHash.h"
#include "User_Details.h"

namespace Sec_Cancel_test {

using namespace CancelTestSupport;

class SecCancel : public Sec_TestSupport::SecTest {
protected:
    void SetUp() override
    {
        SecTest::SetUp();
        server->Execute(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, Features) VALUES (3, 0, 'Drivers', 63)"));
        server->Execute(QStringLiteral("INSERT INTO secUsers (User_id, Parent_id, User_name, User_pass, Features) "
                                       "VALUES (7, 3, 'amal', ?, 0)"),
                        {PasswordHash::hash(QStringLiteral("pass-7"))});
    }

    static ActionButton Button(Tx11dbBitBtn* b, DataSource* source) { return {b, atUserOnClick, source, [b] { b->Click(); }}; }

    // Types into an edit as the clerk does, the old text replaced.
    static void Retype(QWidget* edit, const QString& text)
    {
        edit->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        if (!text.isEmpty())
            Type(edit, text);
    }
};

TEST_F(SecCancel, CancelNeverWritesAGroupOrAUser)
{
    const Way newWays[] = {Way::AddThenCancel, Way::AddThenEsc, Way::RefusedSaveThenCancel};
    const Way editWays[] = {Way::EditThenCancel, Way::EditThenEsc, Way::RefusedSaveThenCancel};
    struct Case {
        const char* name;
        std::function<QWidget*()> open;
        bool isNew;
    };
    const Case cases[] = {
        {"new group", [] { return new TGroupDetails(0); }, true},
        {"group 3", [] { return new TGroupDetails(3); }, false},
        {"new user", [] { return new TUserDetails(0, 3, 63); }, true},
        {"user 7", [] { return new TUserDetails(7, 3, 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Way way : c.isNew ? newWays : editWays) {
            QPointer<QWidget> window = c.open();
            window->show();
            QCoreApplication::processEvents();
            RecordSet set;
            Hooks hooks;
            if (auto* g = qobject_cast<TGroupDetails*>(window.data())) {
                set.source = g->dsGr;
                set.cancel = Button(g->btnCancel, g->dsGr);
                set.save = Button(g->btnSave, g->dsGr);
                hooks.change = [g] { Retype(g->xUser_name, QStringLiteral("Cancelled")); };
                hooks.spoil = [g] { Retype(g->xUser_name, QString()); };
            } else if (auto* u = qobject_cast<TUserDetails*>(window.data())) {
                set.source = u->dsUser;
                set.cancel = Button(u->btnCancel, u->dsUser);
                set.save = Button(u->btnSave, u->dsUser);
                hooks.change = [u] { Retype(u->xPhone, QStringLiteral("0555")); };
                hooks.spoil = [u] { Retype(u->xUser_name, QString()); };
            }
            ASSERT_TRUE(set.db() && set.db()->active());
            messages.texts.clear();
            CheckCancel(window, set, way, [this] { return int(messages.texts.size()); },
                        [this] { return ClientTestSupport::DatabaseRows(*server); }, hooks);
            if (HasFailure())
                ADD_FAILURE() << "said: " << messages.texts.join(QStringLiteral(" | ")).toStdString();
            delete window.data();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

} // namespace Sec_Cancel_test
