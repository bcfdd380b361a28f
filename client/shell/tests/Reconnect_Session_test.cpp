// A workstation whose HTTP session ended on the server (idle too long) gets a
// new one at its next call, logged in as the same user, with its providers'
// texts and its record locks back; a record another user took meanwhile is
// named to the user.
#include "Startup_TestSupport.h"

#include "ClientDataSet.h"
#include "Data_Access.h"
#include "Synch_Form.h"

#include <gtest/gtest.h>

namespace Reconnect_Session_test {

class ExpiredSession : public StartupTestSupport::StartupTest {
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        ServerUp();
        WriteIniValue(QStringLiteral("Connection"), QStringLiteral("Type"), 2);
        WriteIniValue(QStringLiteral("Connection"), QStringLiteral("TCP"), 0);
        WriteIniValue(QStringLiteral("Connection"), QStringLiteral("HTTP"), net->httpPort());
        WriteIniValue(QStringLiteral("Connection"), QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        TrustServer();
    }
    void TearDown() override
    {
        form.reset();
        StartupTest::TearDown();
    }
    // The transports (again) on the same HTTP port; sessions end after 300 ms idle.
    void ServerUp()
    {
        RpcNetworkThread::Options o = TlsOptions();
        o.idleTimeout = std::chrono::milliseconds(300);
        o.httpPort = httpPort;
        net = std::make_unique<RpcNetworkThread>(server->container.Server(), o);
        httpPort = net->httpPort();
    }
    quint16 httpPort = 0;
    // The main window started and logged in as the administrator.
    bool Start(StartupTestSupport::ScriptedStartup& interaction)
    {
        interaction.user = AdminUser;
        interaction.passwords = {AdminPassword};
        form = std::make_unique<TClientMainForm>(&interaction);
        form->Timer->stop();
        guarded([&] { form->TimerTimer(); });
        return form->StartupState() == TClientMainForm::ssRunning;
    }
    int Rows(const QString& where)
    {
        return server->Scalar(QStringLiteral("SELECT COUNT(*) FROM OpenedSynchForm WHERE ") + where).toInt();
    }
    std::unique_ptr<TClientMainForm> form;
};

class LockWindow : public TSynchForm {
public:
    explicit LockWindow(const QString& contract)
    {
        OpenSynch(CurrentUser.User_id, QStringLiteral("TContractEdit"), QStringLiteral("Contract"), contract,
                  QStringLiteral("-1"), QStringLiteral("-1"));
    }
};

TEST_F(ExpiredSession, TheNextCallGetsANewSessionWithTheProviderTextsAndTheLocksBack)
{
    ASSERT_TRUE(Start(script)) << qPrintable(messages.texts.join('\n'));

    ClientDataSet users;
    OpenQuery(users, QStringLiteral("ExpiredUsers"), QStringLiteral("Select User_id, User_name From secUsers"));
    ASSERT_TRUE(users.active());
    const int userRows = users.recordCount();
    LockWindow kept(QStringLiteral("77"));
    LockWindow taken(QStringLiteral("78"));
    ASSERT_EQ(Rows(QStringLiteral("User_Id = %1").arg(AdminUserId)), 2);

    // The session ends on the server, which lets go of its records; meanwhile
    // another user takes contract 78.
    ASSERT_TRUE(StartupTestSupport::WaitUntil([&] { return Sessions() == 0; }));
    ASSERT_TRUE(StartupTestSupport::WaitUntil([&] { return Rows(QStringLiteral("1=1")) == 0; }))
        << "the records of a session that ended stay locked";
    server->Execute(QStringLiteral("INSERT INTO OpenedSynchForm (User_Id, FormClassName, FormCategory, Param_data_1, "
                                   "Param_data_2, Param_data_3, Opening_Date, Opening_Time) "
                                   "VALUES (5, 'TContractEdit', 'Contract', '78', '-1', '-1', ?, ?)"),
                    {server->Now.toString(QStringLiteral("yyyyMMdd")).toInt(),
                     server->Now.toString(QStringLiteral("hhmm")).toInt()});
    messages.texts.clear();

    // The provider's rows again: the text is set up on the new session first.
    users.refresh();
    EXPECT_EQ(users.recordCount(), userRows);
    EXPECT_TRUE(ServerLinkUsable());
    EXPECT_EQ(ServerDLookup(QStringLiteral("secUsers"), QStringLiteral("User_name"),
                            QStringLiteral("User_id = %1").arg(AdminUserId))
                  .toString(),
              AdminUser);
    // Contract 77 is ours again; 78 is named to the user once the event loop runs.
    EXPECT_EQ(Rows(QStringLiteral("Param_data_1 = '77' AND User_Id = %1").arg(AdminUserId)), 1);
    EXPECT_FALSE(kept.SynchTakenMeanwhile);
    EXPECT_TRUE(taken.SynchTakenMeanwhile);
    ASSERT_TRUE(StartupTestSupport::WaitUntil([&] { return messages.contains(QStringLiteral("Contract 78")); }));
    EXPECT_TRUE(messages.contains(QStringLiteral("While the connection was lost another user or window took these records")));
    EXPECT_FALSE(messages.contains(QStringLiteral("Contract 77")));
    EXPECT_EQ(form->StatusBar->Caption_e(), QStringLiteral("Connected to server"));

    // Closing gives back only what is ours.
    kept.CloseSynch();
    taken.CloseSynch();
    EXPECT_EQ(Rows(QStringLiteral("1=1")), 1);
    EXPECT_EQ(Rows(QStringLiteral("User_Id = 5 AND Param_data_1 = '78'")), 1);
}

// The password was changed while the session was away: the workstation says
// so, asks for it (for the same user) and carries on once it is given.
class Relogging : public StartupTestSupport::ScriptedStartup {
public:
    bool Relogin(const QString& UserName) override
    {
        ++relogins;
        TSecLogin dialog;
        PrepareRelogin(dialog, UserName);
        for (const QString& password : passwords) {
            dialog.XPassword->setText(password);
            guarded([&] { dialog.btnOkClick(); });
            if (dialog.result() == mrOk)
                return true;
            if (betweenAttempts)
                betweenAttempts();
        }
        return false;
    }
    int relogins = 0;
};

TEST_F(ExpiredSession, ARefusedPasswordIsAskedForAgainForTheSameUser)
{
    Relogging relog;
    ASSERT_TRUE(Start(relog)) << qPrintable(messages.texts.join('\n'));

    server->Execute(QStringLiteral("UPDATE secUsers SET User_pass = ? WHERE User_id = ?"),
                    {PasswordHash::hash(QStringLiteral("New-Pass-2")), AdminUserId});
    ASSERT_TRUE(StartupTestSupport::WaitUntil([&] { return Sessions() == 0; }));
    messages.texts.clear();
    const QString refused = QStringLiteral("The server refused the password of user Admin; enter it again.");
    EXPECT_THROW(ServerDCount(QStringLiteral("secUsers"), QString()), ERpcConnectionError);
    EXPECT_EQ(ServerLinkState(), TServerLinkState::NeedsLogin);
    EXPECT_EQ(form->StatusBar->Caption_e(), refused);

    // The old password is refused once more (the name cannot be changed),
    // then the new one brings the connection back.
    relog.passwords = {AdminPassword, QStringLiteral("New-Pass-2")};
    relog.betweenAttempts = [this] { NextLoginAllowed(); };
    NextLoginAllowed();
    ASSERT_TRUE(StartupTestSupport::WaitUntil([&] { return relog.relogins == 1; }));
    EXPECT_TRUE(ServerLinkUsable()) << qPrintable(messages.texts.join('\n'));
    EXPECT_TRUE(messages.contains(QStringLiteral("Incorrect user name or password.")));
    EXPECT_EQ(RememberedUserName(), AdminUser);
    EXPECT_EQ(ServerDCount(QStringLiteral("secUsers"), QStringLiteral("User_id = %1").arg(AdminUserId)), 1);
    EXPECT_EQ(form->StatusBar->Caption_e(), QStringLiteral("Connected to server"));
}

// A list window's save while the server is away: nothing was refused, so
// nothing typed is cancelled, and nothing shows as saved: the record is back
// in insert state with what was typed; Save stores it once the server is back.
// A deletion likewise never shows as done.
TEST_F(ExpiredSession, AListSavedWithoutTheServerKeepsItsRowsForTheNextSave)
{
    ASSERT_TRUE(Start(script)) << qPrintable(messages.texts.join('\n'));
    ClientDataSet cds;
    OpenQuery(cds, QStringLiteral("Customers_List"), QStringLiteral("Select * From Customers"));
    ASSERT_TRUE(cds.active()) << qPrintable(messages.texts.join('\n'));
    const int id = ServerGetNextID(QStringLiteral("Customers"), QStringLiteral("Item_id"), QString()).toInt();

    net.reset();
    cds.append();
    cds.fieldByName(QStringLiteral("Item_id"))->setValue(id);
    cds.fieldByName(QStringLiteral("Name_a"))->setValue(QStringLiteral("عميل جديد"));
    cds.fieldByName(QStringLiteral("Name_e"))->setValue(QStringLiteral("Typed While Away"));
    cds.fieldByName(QStringLiteral("ID_type"))->setValue(1);
    cds.fieldByName(QStringLiteral("ID_number"))->setValue(QStringLiteral("7007"));
    cds.post();
    messages.texts.clear();
    ApplyAndRefresh(cds, QStringLiteral("Customers_List"));
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("The connection to the server was lost; trying again…")});
    EXPECT_EQ(cds.state(), DataSetState::Insert);
    EXPECT_EQ(cds.fieldByName(QStringLiteral("Name_e"))->asString(), QStringLiteral("Typed While Away"));
    EXPECT_EQ(form->StatusBar->Caption_e(), QStringLiteral("The connection to the server was lost; trying again…"));

    ServerUp();
    ASSERT_TRUE(StartupTestSupport::WaitUntil([] { return ServerLinkUsable(); }, 10000));
    messages.texts.clear();
    cds.post();
    ApplyAndRefresh(cds, QStringLiteral("Customers_List"));
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join('\n'));
    EXPECT_EQ(cds.changeCount(), 0);
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT COUNT(*) FROM Customers WHERE Name_e = 'Typed While Away'")).toInt(), 1);

    // A deletion while the server is away did not happen: the row is shown
    // again, and deleting it once the server is back deletes it.
    const int rows = cds.recordCount();
    ASSERT_TRUE(cds.locate(QStringLiteral("Item_id"), id));
    net.reset();
    cds.remove();
    messages.texts.clear();
    ApplyAndRefresh(cds, QStringLiteral("Customers_List"));
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("The connection to the server was lost; trying again…")});
    EXPECT_EQ(cds.recordCount(), rows) << "the row shows as deleted";
    EXPECT_EQ(cds.changeCount(), 0);
    EXPECT_TRUE(cds.locate(QStringLiteral("Item_id"), id));

    ServerUp();
    ASSERT_TRUE(StartupTestSupport::WaitUntil([] { return ServerLinkUsable(); }, 10000));
    messages.texts.clear();
    cds.remove();
    ApplyAndRefresh(cds, QStringLiteral("Customers_List"));
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join('\n'));
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT COUNT(*) FROM Customers WHERE Item_id = %1").arg(id)).toInt(), 0);
}

}  // namespace Reconnect_Session_test
