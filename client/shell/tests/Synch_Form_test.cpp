// Record locks between workstations: two sessions on one server core, each
// logged in as its own user; the test switches the client's link between them.
#include "Startup_TestSupport.h"

#include "Data_Access.h"
#include "Synch_Form.h"

#include <QSysInfo>
#include <QTimer>

namespace Synch_Form_test {

class Locks : public StartupTestSupport::StartupTest {
protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        AddUser(7, QStringLiteral("amal"), QStringLiteral("pass-7"));
        a = Workstation(AdminUser, AdminPassword);
        b = Workstation(QStringLiteral("amal"), QStringLiteral("pass-7"));
        Use(*a);
    }
    void TearDown() override
    {
        SynchLocks::SetWorkstationName(QString());
        DisconnectServerLink();
        a.reset();
        b.reset();
        StartupTest::TearDown();
    }
    std::unique_ptr<RpcChannel> Workstation(const QString& user, const QString& password)
    {
        RpcConnectionParams p;
        p.hostName = QStringLiteral("127.0.0.1");
        p.port = net->tcpPort();
        p.tls.enabled = true;
        p.tls.fingerprint = serverFingerprint;
        auto channel = RpcChannel::create(p);
        EXPECT_TRUE(TUserSecurityClient(*channel).Login_User(WireText::encodeUrlLP(user), WireText::encodeUrlLP(password)));
        return channel;
    }
    void Use(RpcChannel& channel) { ConnectServerLink(channel); }
    // As the workstation of that name.
    void Use(RpcChannel& channel, const QString& workstation)
    {
        Use(channel);
        SynchLocks::SetWorkstationName(workstation);
    }
    void At(int date, int hhmm)
    {
        server->Now = QDateTime(QDate(date / 10000, date / 100 % 100, date % 100), QTime(hhmm / 100, hhmm % 100));
    }
    int Rows(const QString& where = QStringLiteral("1=1"))
    {
        return server->Scalar(QStringLiteral("SELECT COUNT(*) FROM OpenedSynchForm WHERE ") + where).toInt();
    }
    void Stamp(int user, const char* cls, const char* category, const char* p1, int date, int time)
    {
        server->Execute(QStringLiteral("INSERT INTO OpenedSynchForm (User_Id, FormClassName, FormCategory, Param_data_1, "
                                       "Opening_Date, Opening_Time) VALUES (?, ?, ?, ?, ?, ?)"),
                        {user, QString::fromLatin1(cls), QString::fromLatin1(category), QString::fromLatin1(p1), date, time});
    }
    // Opens a contract window; False when it was refused (the window is gone then).
    bool OpenContract(std::unique_ptr<TSynchForm>& window, int user, const QString& contract,
                      const QString& cls = QStringLiteral("TContractEdit"))
    {
        window = std::make_unique<TSynchForm>();
        try {
            window->OpenSynch(user, cls, QStringLiteral("Contract"), contract, QStringLiteral("-1"), QStringLiteral("-1"));
            return true;
        } catch (const EAbort&) {
            window.reset();
            return false;
        }
    }

    std::unique_ptr<RpcChannel> a;
    std::unique_ptr<RpcChannel> b;
};

TEST_F(Locks, AFreshRowIsLessThanTwoWholeMinutesOldAcrossEveryBoundary)
{
    struct Case {
        int stampDate, stampTime, nowDate, nowTime;
        bool fresh;
    } cases[] = {
        {20240229, 2359, 20240301, 0, true},    // the end of a month, a minute later
        {20240229, 2359, 20240301, 1, false},   // two minutes later
        {20231231, 2359, 20240101, 0, true},    // the end of a year
        {20240307, 1059, 20240307, 1100, true}, // the hour changes, one minute
        {20240307, 1058, 20240307, 1100, false},
        {20240307, 1100, 20240307, 1100, true},
        {20240307, 1105, 20240307, 1100, true}, // a stamp in the future
        {20240306, 1100, 20240307, 1100, false},
    };
    for (const Case& c : cases) {
        server->Execute(QStringLiteral("DELETE FROM OpenedSynchForm"));
        Stamp(AdminUserId, "TCheckIN", "Contract", "5", c.stampDate, c.stampTime);
        At(c.nowDate, c.nowTime);
        EXPECT_EQ(TSynchForm::IsSynchLocked(0, QString(), QStringLiteral("Contract"), QStringLiteral("5"),
                                            QStringLiteral("-1"), QStringLiteral("-1"), false),
                  c.fresh)
            << c.stampDate << " " << c.stampTime << " at " << c.nowDate << " " << c.nowTime;
        // A stale row is gone after the test.
        EXPECT_EQ(Rows(), c.fresh ? 1 : 0);
    }
    EXPECT_TRUE(messages.texts.isEmpty());
}

TEST_F(Locks, ARecordHeldByOneWorkstationIsRefusedToAnotherUntilReleased)
{
    std::unique_ptr<TSynchForm> first, second, third;
    Use(*a, QStringLiteral("FRONT-DESK"));
    ASSERT_TRUE(OpenContract(first, AdminUserId, QStringLiteral("5")));
    EXPECT_TRUE(first->SynchHeld);
    ASSERT_TRUE(first->SynchTimer);
    EXPECT_TRUE(first->SynchTimer->isActive());
    EXPECT_EQ(first->SynchTimer->interval(), 60000);
    EXPECT_EQ(Rows(QStringLiteral("User_Id = 2 AND Param_data_1 = '5' AND Opening_Date = 20240307 AND Opening_Time = 1435")), 1);

    Use(*b);
    EXPECT_FALSE(OpenContract(second, 7, QStringLiteral("5")));
    // The refusal names who holds the record.
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("There are changes from another user or window.\n"
                                                         "The record is open for user %1 on workstation FRONT-DESK.")
                                              .arg(AdminUser)});
    // Another class on the same contract: the category decides.
    EXPECT_FALSE(OpenContract(second, 7, QStringLiteral("5"), QStringLiteral("TCheckIN")));
    // Another contract is free.
    ASSERT_TRUE(OpenContract(third, 7, QStringLiteral("6")));
    // The same user's second window on the same contract is refused too: the first window is this
    // workstation's own, and it comes forward.
    Use(*a);
    messages.texts.clear();
    first->setWindowTitle(QStringLiteral("Contract 5"));
    EXPECT_FALSE(OpenContract(second, AdminUserId, QStringLiteral("5")));
    EXPECT_EQ(messages.texts, QStringList{SynchLocks::OwnWindowText(QStringLiteral("Contract 5"))});
    EXPECT_EQ(Rows(), 2);

    first->CloseSynch();
    EXPECT_FALSE(first->SynchTimer->isActive());
    EXPECT_TRUE(first->SynchHeld);  // left as it was
    Use(*b);
    EXPECT_TRUE(OpenContract(second, 7, QStringLiteral("5")));
    EXPECT_EQ(Rows(QStringLiteral("Param_data_1 = '5'")), 1);
    EXPECT_EQ(Rows(QStringLiteral("Param_data_1 = '5' AND User_Id = 7")), 1);
}

// Two workstations on one record: the refusal names the user and the workstation whose window holds it, in
// either language, through the window's open and the list's test alike; a row an older workstation wrote
// (no workstation in it) names the user only. The name is quoted text: a quote in it stays in the name.
TEST_F(Locks, TheRefusalNamesTheUserAndTheWorkstationThatHoldTheRecord)
{
    const QString refusalE = QStringLiteral("There are changes from another user or window.\n");
    const QString refusalA = QStringLiteral("يتم التغيير من مستخدم أخر أو نافذة أخرى.\n");
    const struct Case {
        const char* holder;  // the holding workstation's name; null: an older workstation's row
        bool arabic;
        QString said;
    } cases[] = {
        {"FRONT-DESK", false, refusalE + QStringLiteral("The record is open for user %1 on workstation FRONT-DESK.")},
        {"FRONT-DESK", true, refusalA + QStringLiteral("السجل مفتوح لدى المستخدم %1 على الجهاز FRONT-DESK.")},
        {"مكتب الفرع", true, refusalA + QStringLiteral("السجل مفتوح لدى المستخدم %1 على الجهاز مكتب الفرع.")},
        {"O'Hara's PC') Or ('1'='1", false,
         refusalE + QStringLiteral("The record is open for user %1 on workstation O'Hara's PC') Or ('1'='1.")},
        {nullptr, false, refusalE + QStringLiteral("The record is open for user %1 on another workstation.")},
        {nullptr, true, refusalA + QStringLiteral("السجل مفتوح لدى المستخدم %1 على جهاز آخر.")},
    };
    for (const Case& c : cases) {
        const QString holder = c.holder ? QString::fromUtf8(c.holder) : QString();
        SCOPED_TRACE(c.holder ? c.holder : "(older workstation)");
        server->Execute(QStringLiteral("DELETE FROM OpenedSynchForm"));
        std::unique_ptr<TSynchForm> first, second;
        Use(*a, holder);
        if (c.holder) {
            ASSERT_TRUE(OpenContract(first, AdminUserId, QStringLiteral("5")));
            EXPECT_EQ(server->Scalar(QStringLiteral("SELECT Workstation_Name FROM OpenedSynchForm")).toString(), holder);
        } else {
            Stamp(AdminUserId, "TContractEdit", "Contract", "5", 20240307, 1435);
        }
        Use(*b, QStringLiteral("BACK-OFFICE"));
        SetApplicationBiDiMode(c.arabic ? bdRightToLeft : bdLeftToRight);
        messages.texts.clear();
        EXPECT_FALSE(OpenContract(second, 7, QStringLiteral("5")));
        EXPECT_THROW(TSynchForm::IsSynchLocked(7, QString(), QStringLiteral("Contract"), QStringLiteral("5"),
                                               QStringLiteral("-1"), QStringLiteral("-1"), true),
                     EAbort);
        const QString said = c.said.arg(AdminUser);
        EXPECT_EQ(messages.texts, (QStringList{said, said}));
        EXPECT_EQ(Rows(), 1);
    }
    // Once the record is free, the other workstation's row names it.
    server->Execute(QStringLiteral("DELETE FROM OpenedSynchForm"));
    std::unique_ptr<TSynchForm> taken;
    ASSERT_TRUE(OpenContract(taken, 7, QStringLiteral("5")));
    EXPECT_EQ(Rows(QStringLiteral("User_Id = 7 AND Workstation_Name = 'BACK-OFFICE'")), 1);
}

// The name written is the computer's (or the one given), without control or format characters and cut to
// the column's 100 characters.
TEST_F(Locks, TheWorkstationsNameIsTheComputersMadeToFitTheColumn)
{
    const QString hundred(100, u'w');
    const struct {
        QString given;
        QString written;
    } cases[] = {
        {QString(), QSysInfo::machineHostName().left(100)},
        {QStringLiteral("  PC-7\t\n"), QStringLiteral("PC-7")},
        {QStringLiteral("PC\u202E-8\x01"), QStringLiteral("PC-8")},
        {hundred + QStringLiteral("xyz"), hundred},
        {QString(99, u'w') + QStringLiteral("\U0001F600"), QString(99, u'w')},  // a pair is not cut in two
        {QStringLiteral("جهاز-٣"), QStringLiteral("جهاز-٣")},
    };
    for (const auto& c : cases) {
        SynchLocks::SetWorkstationName(c.given);
        EXPECT_EQ(SynchLocks::WorkstationName(), c.written) << qPrintable(c.given);
    }
    // Written as it is into the row, the longest too.
    SynchLocks::SetWorkstationName(hundred + QStringLiteral("xyz"));
    std::unique_ptr<TSynchForm> window;
    ASSERT_TRUE(OpenContract(window, AdminUserId, QStringLiteral("5")));
    EXPECT_EQ(Rows(QStringLiteral("Workstation_Name = '%1'").arg(hundred)), 1);
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'|'));
}

// A database without the column (put back from an older backup while the server runs, until its next start):
// the lock is still taken, and the refusal names the user.
TEST_F(Locks, ADatabaseWithoutTheWorkstationsColumnStillTakesAndRefusesLocks)
{
    server->Execute(QStringLiteral("ALTER TABLE OpenedSynchForm DROP COLUMN Workstation_Name"));
    std::unique_ptr<TSynchForm> first, second;
    Use(*a, QStringLiteral("FRONT-DESK"));
    ASSERT_TRUE(OpenContract(first, AdminUserId, QStringLiteral("5")));
    EXPECT_EQ(Rows(QStringLiteral("User_Id = %1 AND Param_data_1 = '5'").arg(AdminUserId)), 1);
    EXPECT_TRUE(messages.texts.isEmpty()) << qPrintable(messages.texts.join(u'|'));
    Use(*b, QStringLiteral("BACK-OFFICE"));
    EXPECT_FALSE(OpenContract(second, 7, QStringLiteral("5")));
    EXPECT_EQ(messages.texts, QStringList{SynchLocks::HeldElsewhereText(AdminUser)});
}

TEST_F(Locks, AStaleLockIsPurgedByTheNextClient)
{
    std::unique_ptr<TSynchForm> crashed, next;
    ASSERT_TRUE(OpenContract(crashed, AdminUserId, QStringLiteral("5")));
    crashed->SynchTimer->stop();  // the workstation went silent
    Use(*b);
    At(20240307, 1436);
    EXPECT_FALSE(OpenContract(next, 7, QStringLiteral("5")));
    At(20240307, 1437);  // two minutes after the last stamp
    ASSERT_TRUE(OpenContract(next, 7, QStringLiteral("5")));
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Rows(QStringLiteral("User_Id = 7 AND Opening_Time = 1437")), 1);

    // The silent workstation comes back: its heartbeat finds its row gone and
    // does not take the record from the window that holds it now.
    Use(*a);
    crashed->SynchTimerTick();
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Rows(QStringLiteral("User_Id = 7")), 1);
    // Once that window is gone, the next heartbeat writes the row again.
    Use(*b);
    next->CloseSynch();
    Use(*a);
    crashed->SynchTimerTick();
    EXPECT_EQ(Rows(QStringLiteral("User_Id = 2")), 1);
}

TEST_F(Locks, TakingALockIsOneStatementSoTheSecondOfTwoSimultaneousOpensLoses)
{
    // Both workstations tested the key and found it free; the first take wins.
    const TSynchKey mine{AdminUserId, QStringLiteral("TContractEdit"), QStringLiteral("Contract"), QStringLiteral("9")};
    const TSynchKey theirs{7, QStringLiteral("TVoucherCollect"), QStringLiteral("Contract"), QStringLiteral("9")};
    EXPECT_FALSE(SynchLocks::KeyIsLocked(mine));
    Use(*b);
    EXPECT_FALSE(SynchLocks::KeyIsLocked(theirs));
    EXPECT_EQ(SynchLocks::Take(theirs), SynchLocks::TTake::Taken);
    Use(*a);
    EXPECT_EQ(SynchLocks::Take(mine), SynchLocks::TTake::Locked);
    EXPECT_EQ(Rows(), 1);
    EXPECT_EQ(Rows(QStringLiteral("User_Id = 7")), 1);
    EXPECT_TRUE(messages.texts.isEmpty()) << messages.texts.join(QLatin1Char('|')).toStdString();
}

TEST_F(Locks, CategoryMinusOneMatchesByClassAndParameterMinusOneMatchesAnything)
{
    Stamp(AdminUserId, "TRep401", "Contract", "5", 20240307, 1435);
    Stamp(AdminUserId, "TMaintainanceHistory", "-1", "12", 20240307, 1435);
    auto locked = [](const char* cls, const char* category, const char* p1) {
        return TSynchForm::IsSynchLocked(0, QString::fromLatin1(cls), QString::fromLatin1(category),
                                         QString::fromLatin1(p1), QStringLiteral("-1"), QStringLiteral("-1"), false);
    };
    EXPECT_TRUE(locked("", "Contract", "5"));
    EXPECT_TRUE(locked("TCheckIN", "Contract", "-1"));
    EXPECT_FALSE(locked("TCheckIN", "Contract", "6"));
    EXPECT_FALSE(locked("TCheckIN", "New Contract", "5"));
    EXPECT_TRUE(locked("TMaintainanceHistory", "-1", "12"));
    EXPECT_TRUE(locked("TMaintainanceHistory", "-1", "-1"));
    EXPECT_FALSE(locked("TVehicleFailures", "-1", "12"));
    // A quote in a key value stays inside its literal.
    EXPECT_FALSE(locked("TCheckIN", "Contract", "5') Or ('1'='1"));
    std::unique_ptr<TSynchForm> odd;
    ASSERT_TRUE(OpenContract(odd, AdminUserId, QStringLiteral("O'Neil")));
    EXPECT_EQ(Rows(QStringLiteral("Param_data_1 = 'O''Neil'")), 1);
    odd->CloseSynch();
    EXPECT_EQ(Rows(QStringLiteral("Param_data_1 = 'O''Neil'")), 0);
}

TEST_F(Locks, IsSynchLockedShowsTheRefusalOnlyWhenAsked)
{
    Stamp(7, "TContractEdit", "Contract", "5", 20240307, 1435);
    EXPECT_TRUE(TSynchForm::IsSynchLocked(0, QString(), QStringLiteral("Contract"), QStringLiteral("5"),
                                          QStringLiteral("-1"), QStringLiteral("-1"), false));
    EXPECT_TRUE(messages.texts.isEmpty());
    EXPECT_THROW(TSynchForm::IsSynchLocked(0, QString(), QStringLiteral("Contract"), QStringLiteral("5"),
                                           QStringLiteral("-1"), QStringLiteral("-1"), true),
                 EAbort);
    EXPECT_EQ(messages.texts, QStringList{QStringLiteral("There are changes from another user or window.\n"
                                                         "The record is open for user amal on another workstation.")});
    SetApplicationBiDiMode(bdRightToLeft);
    EXPECT_THROW(TSynchForm::IsSynchLocked(0, QString(), QStringLiteral("Contract"), QStringLiteral("5"),
                                           QStringLiteral("-1"), QStringLiteral("-1"), true),
                 EAbort);
    EXPECT_EQ(messages.texts.last(), QStringLiteral("يتم التغيير من مستخدم أخر أو نافذة أخرى.\n"
                                                    "السجل مفتوح لدى المستخدم amal على جهاز آخر."));
}

TEST_F(Locks, AWindowWithManyKeysRestampsAllOnOneTickAndReleasesAllOnClose)
{
    TSynchArrForm group;
    for (const char* contract : {"5", "7", "9"})
        EXPECT_TRUE(group.OpenSynch(AdminUserId, QStringLiteral("TGrVoucherCollect"), QStringLiteral("Contract"),
                                    QString::fromLatin1(contract), QStringLiteral("-1"), QStringLiteral("-1"),
                                    QByteArray(contract) == "9"));
    EXPECT_EQ(group.SynchKeyCount(), 3);
    ASSERT_TRUE(group.SynchTimer);
    EXPECT_EQ(group.findChildren<QTimer*>().size(), 1);
    EXPECT_EQ(Rows(QStringLiteral("Opening_Time = 1435")), 3);

    At(20240307, 1436);
    group.SynchTimerTick();
    EXPECT_EQ(Rows(QStringLiteral("Opening_Time = 1436")), 3);

    // A refused key leaves the others held.
    Stamp(7, "TVoucherCollect", "Contract", "11", 20240307, 1436);
    EXPECT_THROW(group.OpenSynch(AdminUserId, QStringLiteral("TGrVoucherCollect"), QStringLiteral("Contract"),
                                 QStringLiteral("11"), QStringLiteral("-1"), QStringLiteral("-1"), false),
                 EAbort);
    EXPECT_EQ(group.SynchKeyCount(), 3);
    EXPECT_EQ(Rows(QStringLiteral("User_Id = 2")), 3);

    group.CloseSynch();
    EXPECT_FALSE(group.SynchTimer->isActive());
    EXPECT_EQ(Rows(QStringLiteral("User_Id = 2")), 0);
    EXPECT_EQ(Rows(), 1);
}

TEST_F(Locks, FindFormByNameOfAnUnknownNameIsNothing)
{
    EXPECT_EQ(FindFormByName(QStringLiteral("CashBook")), nullptr);
}

}  // namespace Synch_Form_test
