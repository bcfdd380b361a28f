// The client's settings store against a server in process: defaults and the
// rows a first load creates, every setting id through a save and a load (on
// the row its definition names), users kept apart, and saves that write only
// what changed, so that workstations do not revert each other.

#include "ClientTestSupport.h"
#include "Losing_Channel.h"

#include "Atomic_Batch.h"
#include "Common_Types_Settings.h"
#include "Server_Link.h"
#include "T11_Routines.h"

using ClientTestSupport::ClientTest;

class SettingsStoreTest : public ClientTest {
protected:
    static constexpr int User = ServerTestSupport::InProcessServer::AdminUserId;

    void SetUp() override
    {
        ClientTest::SetUp();
        server->Execute(QStringLiteral("DELETE FROM Settings"));
        SetupData = TAppSetupDataRec();
        for (int i = 0; i < 4; ++i)
            CurrencyWords[i] = initialWords[i];
    }
    void TearDown() override
    {
        for (int i = 0; i < 4; ++i)
            CurrencyWords[i] = initialWords[i];
        ClientTest::TearDown();
    }
    // The writes sent to the server since the calls were last cleared (each a save of its own).
    int writes() const { return counting->count(QStringLiteral("AppServer.RunAtomic")); }
    QVariant stored(int id, int user)
    {
        return server->Scalar(QStringLiteral("SELECT Setting_value FROM Settings WHERE Setting_id = ? AND User_ID = ? AND Dept_ID = 0"),
                              {id, user});
    }
    int rows(const QString& where = QStringLiteral("1"))
    {
        return server->Scalar(QStringLiteral("SELECT count(*) FROM Settings WHERE ") + where).toInt();
    }
    static int rowOf(SettingRow row, int user)
    {
        return row == SettingRow::System ? 0 : row == SettingRow::User ? user : CurrentUser.User_id;
    }
    // A stored text as its setting reads it ("1.50" and "1.5" are one amount).
    static QString canonical(const SettingDefinition& def, const QString& text)
    {
        TAppSetupDataRec r;
        SetSettingField(r, def, text, AppPath);
        return SettingFieldText(r, def);
    }
    // A value of the definition's type that differs from its default.
    static QString otherValue(const SettingDefinition& def)
    {
        switch (def.type) {
        case SettingType::Boolean:
            return SettingTextToBool(QString::fromUtf8(def.defaultText)).value_or(false) ? QStringLiteral("False")
                                                                                        : QStringLiteral("True");
        case SettingType::Integer: return QString::number(def.id * 3 + 1);
        case SettingType::IntDate: return QString::number(20240301 + def.id % 28);
        case SettingType::IntTime: return QString::number(1200 + def.id % 60);
        case SettingType::Currency: return QStringLiteral("%1.2345").arg(def.id);
        case SettingType::Text: break;
        }
        return QStringLiteral("قيمة %1 value").arg(def.id);
    }

    QString initialWords[4] = {QStringLiteral("ريال"), QStringLiteral("ريالان"), QStringLiteral("ريالات"), QStringLiteral("ريالاً")};
};

TEST_F(SettingsStoreTest, AFirstLoadWritesEveryDefaultRowAndGivesTheDefaults)
{
    LoadSettings(User);
    int system = 0, perUser = 0;
    for (const SettingDefinition& def : SettingDefinitions()) {
        if (def.clientLoad == SettingRow::None)
            continue;
        (def.clientLoad == SettingRow::System ? system : perUser)++;
        EXPECT_EQ(stored(def.id, rowOf(def.clientLoad, User)).toString(), SettingDefaultText(def, AppPath)) << def.name;
    }
    EXPECT_EQ(rows(QStringLiteral("User_ID = 0")), system);
    EXPECT_EQ(rows(QStringLiteral("User_ID = 2")), perUser);
    EXPECT_EQ(rows(), system + perUser);
    EXPECT_EQ(SetupData.FirmInfo.FirmName, QStringLiteral("إسم المنشأة"));
    EXPECT_EQ(SetupData.Recalc_TimeOut, 5);
    EXPECT_TRUE(SetupData.AutoPreparing);
    EXPECT_EQ(SetupData.DefaultBranchID, -1);
    EXPECT_EQ(SetupData.CurrNames[3], QStringLiteral("ريالاً"));
    EXPECT_EQ(SetupData.DesktopBackground, AppPath + QStringLiteral("Graphics/Background/Back_01.jpg"));
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT Setting_name FROM Settings WHERE Setting_id = 100")).toString(),
              QStringLiteral("SetupData.FirmInfo.FirmName"));

    // A second load finds every row: nothing is written.
    counting->calls.clear();
    LoadSettings(User);
    EXPECT_EQ(writes(), 0);
}

TEST_F(SettingsStoreTest, AFirstLoadCreatesTheMissingRowsInOneApply)
{
    // Some rows are there already (another workstation, an earlier version):
    // only the others are created, with their defaults, in one round trip.
    server->Execute(QStringLiteral("INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
                                   "VALUES (108, 'LockDesktop', 'True', 0, 2), (100, 'x', 'شركة النقل', 0, 0)"));
    counting->calls.clear();
    LoadSettings(User, 4);
    EXPECT_EQ(writes(), 1);
    int expected = 0;
    for (const SettingDefinition& def : SettingDefinitions()) {
        if (def.clientLoad == SettingRow::None)
            continue;
        ++expected;
        const int user = rowOf(def.clientLoad, User);
        if (def.id == 100 || def.id == 108)
            continue;
        EXPECT_EQ(server->Scalar(QStringLiteral("SELECT Setting_value || '|' || Setting_name FROM Settings "
                                                "WHERE Setting_id = ? AND User_ID = ? AND Dept_ID = 4"),
                                 {def.id, user})
                      .toString(),
                  SettingDefaultText(def, AppPath) + u'|' + QString::fromUtf8(def.name));
    }
    EXPECT_EQ(rows(), expected);
    EXPECT_TRUE(SetupData.LockDesktop);
    EXPECT_EQ(SetupData.FirmInfo.FirmName, QStringLiteral("شركة النقل"));
}

TEST_F(SettingsStoreTest, AMissingRowThatCannotBeCreatedIsLoggedAndTheOthersAreCreated)
{
    server->Execute(QStringLiteral("CREATE TRIGGER no_lock BEFORE INSERT ON Settings WHEN NEW.Setting_id = 108 "
                                   "BEGIN SELECT RAISE(ABORT, 'desktop lock is not yours'); END"));
    SetupData.LockDesktop = true;
    LoadSettings(User);
    EXPECT_EQ(logText().count(QStringLiteral("CopyStreamToFile1:")), 1) << qPrintable(logText());
    EXPECT_TRUE(logText().contains(QStringLiteral("CopyStreamToFile1:desktop lock is not yours"))) << qPrintable(logText());
    EXPECT_FALSE(SetupData.LockDesktop);  // its default all the same
    EXPECT_EQ(rows(QStringLiteral("Setting_id = 108")), 0);
    int others = 0;
    for (const SettingDefinition& def : SettingDefinitions())
        others += def.clientLoad != SettingRow::None && def.id != 108;
    EXPECT_EQ(rows(), others);
    EXPECT_EQ(stored(114, User).toString(), QStringLiteral("5"));

    // The next load creates what is still missing, once the row may be written.
    server->Execute(QStringLiteral("DROP TRIGGER no_lock"));
    counting->calls.clear();
    LoadSettings(User);
    EXPECT_EQ(writes(), 1);
    EXPECT_EQ(stored(108, User).toString(), QStringLiteral("False"));
}

TEST_F(SettingsStoreTest, AnEmptyValueGivesTheDefaultAndLeavesTheRow)
{
    server->Execute(QStringLiteral("INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
                                   "VALUES (114, '', '', 0, 2), (100, 'SetupData.FirmInfo.FirmName', 'شركة النقل', 0, 0)"));
    LoadSettings(User);
    EXPECT_EQ(SetupData.Recalc_TimeOut, 5);
    EXPECT_EQ(SetupData.FirmInfo.FirmName, QStringLiteral("شركة النقل"));
    EXPECT_EQ(stored(114, User).toString(), QString());
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT Setting_name FROM Settings WHERE Setting_id = 114")).toString(), QString());
}

TEST_F(SettingsStoreTest, EverySettingRoundTripsOnTheRowItsDefinitionNames)
{
    LoadSettings(User);
    QHash<int, QString> set;
    for (const SettingDefinition& def : SettingDefinitions()) {
        if (def.clientSave == SettingRow::None)
            continue;
        const QString value = otherValue(def);
        if (def.id >= 115 && def.id <= 118)
            CurrencyWords[def.id - 115] = value;  // written from the currency word table
        else
            ASSERT_TRUE(SetSettingField(SetupData, def, value, AppPath)) << def.name;
        set.insert(def.id, value);
    }
    SaveSettings(User);
    for (const SettingDefinition& def : SettingDefinitions()) {
        if (def.clientSave == SettingRow::None)
            continue;
        EXPECT_EQ(canonical(def, stored(def.id, rowOf(def.clientSave, User)).toString()), canonical(def, set.value(def.id)))
            << def.name;
    }

    // And back into a blank record.
    const TAppSetupDataRec saved = SetupData;
    SetupData = TAppSetupDataRec();
    LoadSettings(User);
    for (const SettingDefinition& def : SettingDefinitions()) {
        if (def.clientLoad == SettingRow::None || def.clientSave == SettingRow::None)
            continue;
        if (def.id == 136) {
            // Read from the user's row, written to the system row: the user's stays -1.
            EXPECT_EQ(SetupData.DefaultBranchID, -1);
            continue;
        }
        if (def.id >= 115 && def.id <= 118) {
            EXPECT_EQ(SetupData.CurrNames[def.id - 115], CurrencyWords[def.id - 115]) << def.name;
            continue;
        }
        EXPECT_EQ(SettingFieldText(SetupData, def), SettingFieldText(saved, def)) << def.name;
    }
}

TEST_F(SettingsStoreTest, PerUserSettingsStayWithTheirUser)
{
    LoadSettings(User);
    SetupData.LockDesktop = true;
    SetupData.Recalc_EndDate = 20240307;
    SaveSettings(User);
    EXPECT_EQ(stored(108, User).toString(), QStringLiteral("True"));

    CurrentUser.User_id = 3;
    LoadSettings(3);
    EXPECT_FALSE(SetupData.LockDesktop);
    EXPECT_EQ(SetupData.Recalc_EndDate, 0);
    EXPECT_EQ(stored(108, 3).toString(), QStringLiteral("False"));
    EXPECT_EQ(stored(108, User).toString(), QStringLiteral("True"));
}

TEST_F(SettingsStoreTest, ASaveWritesOnlyWhatChangedSoWorkstationsDoNotRevertEachOther)
{
    LoadSettings(User);
    // Another workstation (or the server's options dialog) changes settings now.
    server->Execute(QStringLiteral("UPDATE Settings SET Setting_value = 'مؤسسة أخرى' WHERE Setting_id = 100"));
    server->Execute(QStringLiteral("UPDATE Settings SET Setting_value = 'دينار' WHERE Setting_id = 115"));
    // (The client reads DefaultBranchID from the user's row and would write the system row.)
    server->Execute(QStringLiteral("INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
                                   "VALUES (136, 'DefaultBranchID', '3', 0, 0)"));

    counting->calls.clear();
    SetupData.LockDesktop = true;
    SaveSettings(User);
    EXPECT_EQ(writes(), 1);
    EXPECT_EQ(stored(108, User).toString(), QStringLiteral("True"));
    EXPECT_EQ(stored(100, 0).toString(), QStringLiteral("مؤسسة أخرى"));
    EXPECT_EQ(stored(115, 0).toString(), QStringLiteral("دينار"));
    EXPECT_EQ(stored(136, 0).toString(), QStringLiteral("3"));

    // Nothing changed since: nothing is even read.
    counting->calls.clear();
    SaveSettings(User);
    EXPECT_TRUE(counting->calls.isEmpty()) << qPrintable(counting->calls.join(u' '));
}

TEST_F(SettingsStoreTest, ARowThatCannotBeWrittenIsLoggedAndTheOthersAreSaved)
{
    LoadSettings(User);
    server->Execute(QStringLiteral("CREATE TRIGGER no_firm BEFORE UPDATE ON Settings WHEN NEW.Setting_id = 100 "
                                   "BEGIN SELECT RAISE(ABORT, 'firm data is locked'); END"));
    SetupData.FirmInfo.FirmName = QStringLiteral("اسم جديد");
    SetupData.TimeAM_PM = true;
    SetupData.AccCash = Currency::fromString(QStringLiteral("1201.5"));
    SaveSettings(User);
    EXPECT_TRUE(logText().contains(QStringLiteral("CopyStreamToFile1:firm data is locked"))) << qPrintable(logText());
    EXPECT_EQ(stored(100, 0).toString(), QStringLiteral("إسم المنشأة"));
    EXPECT_EQ(stored(164, User).toString(), QStringLiteral("True"));
    EXPECT_EQ(stored(160, 0).toString(), QStringLiteral("1201.5"));
}

// A setting's write whose answer the connection lost, after the server stored it or before it reached
// the server, with the connection back at once: found out as every save is, stored once, no failure
// logged, and known as saved, so the next save writes nothing again.
TEST_F(SettingsStoreTest, AWriteWhoseAnswerWasLostIsFoundOutAndNotWrittenAgain)
{
    using BatchTestSupport::LosingChannel;
    for (const LosingChannel::Lose lose : {LosingChannel::Lose::AfterRun, LosingChannel::Lose::BeforeRun}) {
        SCOPED_TRACE(lose == LosingChannel::Lose::AfterRun ? "stored, the answer lost" : "lost on its way");
        LoadSettings(User);
        QFile::remove(LogFileName);
        LosingChannel losing(*counting);
        {
            ClientTestSupport::AsWorkstation as(losing, *counting);
            losing.lose = lose;
            SetupData.LockDesktop = !SetupData.LockDesktop;
            SaveSettings(User);
            EXPECT_EQ(losing.lose, LosingChannel::Lose::Nothing) << "the write went through the channel";
        }
        EXPECT_EQ(stored(108, User).toString(), SetupData.LockDesktop ? QStringLiteral("True") : QStringLiteral("False"));
        EXPECT_FALSE(logText().contains(QStringLiteral("CopyStreamToFile1:"))) << qPrintable(logText());
        EXPECT_EQ(TAtomicBatch::InDoubtCount(), 0);
        counting->calls.clear();
        SaveSettings(User);
        EXPECT_TRUE(counting->calls.isEmpty()) << qPrintable(counting->calls.join(u' '));
    }
}

TEST_F(SettingsStoreTest, TimesAsText)
{
    // The morning and evening markers are those of the interface's language.
    struct Case {
        int value;
        bool amPm;
        const char* arabic;
        const char* english;
    } const cases[] = {
        {905, false, "9:05", "9:05"},       {905, true, "9:05 ص", "9:05 AM"},   {1330, true, "1:30 م", "1:30 PM"},
        {1330, false, "13:30", "13:30"},    {0, true, "12:00 ص", "12:00 AM"},  {1200, true, "12:00 م", "12:00 PM"},
        {2460, false, "0:00", "0:00"},
    };
    const TBiDiMode language = ApplicationBiDiMode();
    for (const Case& c : cases) {
        SetupData.TimeAM_PM = c.amPm;
        SetApplicationBiDiMode(bdRightToLeft);
        EXPECT_EQ(TimeIntToText(c.value), QString::fromUtf8(c.arabic)) << c.value;
        SetApplicationBiDiMode(bdLeftToRight);
        EXPECT_EQ(TimeIntToText(c.value), QString::fromUtf8(c.english)) << c.value;
    }
    SetApplicationBiDiMode(language);
}

// A user without the administrator's rights: the store reads the system's
// rows and the user's own, writes only the user's own (the server refuses
// anybody else's write of a system row, and would log it), and reads a missing
// system row as its default.
class SettingsStoreOfAClerk : public SettingsStoreTest {};

TEST_F(SettingsStoreOfAClerk, AClerkWritesOnlyTheirOwnRowsAndReadsTheSystemsAndTheirOwn)
{
    ASSERT_FALSE(CurrentUser.secUser.CanEditPerm);
    const SettingDefinition* firm = FindSettingDefinition(100);
    const SettingDefinition* lock = FindSettingDefinition(108);
    ASSERT_TRUE(firm && lock);
    server->Execute(QStringLiteral("INSERT INTO Settings (Setting_id, Setting_name, Setting_value, User_ID) VALUES "
                                   "(108, 'LockDesktop', 'True', 9)"));  // another user's
    LoadSettings(User);
    EXPECT_EQ(rows(QStringLiteral("User_ID = 0")), 0);
    EXPECT_GT(rows(QStringLiteral("User_ID = %1").arg(User)), 0);
    EXPECT_EQ(SetupData.FirmInfo.FirmName, SettingDefaultText(*firm, AppPath));
    EXPECT_FALSE(SetupData.LockDesktop);  // the other user's row is not read as this one's
    SetupData.LockDesktop = true;
    SetupData.FirmInfo.FirmName = QStringLiteral("Not mine to change");
    SaveSettings(User);
    EXPECT_EQ(stored(108, User).toString(), QStringLiteral("True"));
    EXPECT_EQ(rows(QStringLiteral("User_ID = 0")), 0);
    EXPECT_EQ(server->Scalar(QStringLiteral("SELECT count(*) FROM secLog")).toInt(), 0) << "nothing was refused";
}
