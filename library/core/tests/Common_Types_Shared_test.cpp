/*
 * Checks how a user's rights are packed into an integer and into texts split by "|", and how the
 * shared helpers join conditions, pick a language, write the log and empty the Temp folder. The
 * rights tests build their records with user() and screen(), encode or decode them, and compare
 * the result as text or as whole records. The paths, the log's name and the text direction are
 * shared by the whole process, so a test that changes them must put them back; for the paths and
 * the log's name Home does this.
 */
#include "Common_Types_Shared.h"
#include "Errors.h"
#include "T11.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace Common_Types_Shared_test {

struct Home {
    QTemporaryDir dir;
    // Members are initialised before the constructor's body runs, so these are the values from
    // before SetAppPaths. The destructor goes by the same order; a name added here needs its own
    // index there.
    QString saved[5] = {AppPath, ReportsPath, IniFileName, AppName, LogFileName};
    Home() { SetAppPaths(dir.path(), QStringLiteral("Svr")); }
    // The body runs before dir is destroyed, so the globals stop naming the temporary folder
    // before it is removed.
    ~Home()
    {
        AppPath = saved[0];
        ReportsPath = saved[1];
        IniFileName = saved[2];
        AppName = saved[3];
        LogFileName = saved[4];
    }
};

// The rights come as a bit mask, lowest bit first: 33 is 1 + 32 and sets the first and the last of
// the six flags.
TzSecUserInfo user(qint32 id, const QString& name, qint32 group, int features)
{
    TzSecUserInfo u;
    u.User_id = id;
    u.User_name = name;
    u.Parent_ID = group;
    DecodeAdminFlags(features, u);
    return u;
}

// The four flags are given in the order in which they follow the key in the encoded text.
TzSecUsersFormPreviliges screen(const char* key, bool open, bool add, bool edit, bool del)
{
    TzSecUsersFormPreviliges r;
    r.ScreenKey = QLatin1String(key);
    r.CanOperate = open;
    r.CanAdd = add;
    r.CanEdit = edit;
    r.CanDel = del;
    return r;
}

TEST(AdminFlags, BitsMapToTheSixFlags)
{
    TzSecUserInfo u;
    // 4095 has twelve bits set, but only the lowest six have a flag, so encoding gives back 63.
    DecodeAdminFlags(4095, u);  // the administrators group
    EXPECT_EQ(u.secUser, (TzSecUsersPreviliges{true, true, true, true, true, true}));
    EXPECT_EQ(EncodeAdminFlags(u), 63);
    DecodeAdminFlags(5, u);
    EXPECT_EQ(u.secUser, (TzSecUsersPreviliges{true, false, true, false, false, false}));
    // 64 is the first bit past the six. Since u still holds the flags of 5, this also shows that
    // decoding clears flags and does not only set them.
    DecodeAdminFlags(64, u);
    EXPECT_EQ(u.secUser, TzSecUsersPreviliges{});
    u.User_name = QStringLiteral("kept");
    DecodeAdminFlags(33, u);
    EXPECT_EQ(u.User_name, QStringLiteral("kept"));
    EXPECT_TRUE(u.secUser.CanAddGroup && u.secUser.CanViewUserLog);
    for (int mask = 0; mask < 64; ++mask) {
        DecodeAdminFlags(mask, u);
        // No mask is -1, so a match proves that the overload wrote its result.
        int features = -1;
        EncodeAdminFlags(u, features);
        ASSERT_EQ(features, mask);
    }
}

TEST(UserRights, WireStringsAreExactlyTheSystemsFormat)
{
    QString gr, scr;
    EncodeUserRights(user(12, QStringLiteral("أحمد"), 3, 33),
                     {screen("Branches_List", true, true, false, false), screen("User_Details", true, false, false, false)},
                     gr, scr);
    EXPECT_EQ(gr, QStringLiteral("12|أحمد|3|TRUE|FALSE|FALSE|FALSE|FALSE|TRUE"));
    EXPECT_EQ(scr, QStringLiteral("Branches_List|TRUE|TRUE|FALSE|FALSE|User_Details|TRUE|FALSE|FALSE|FALSE"));
    // gr and scr still hold the first result, so an empty list of screens must leave scr empty,
    // not merely add nothing.
    EncodeUserRights(user(1, QStringLiteral("Admins"), 0, 4095), {}, gr, scr);
    EXPECT_EQ(gr, QStringLiteral("1|Admins|0|TRUE|TRUE|TRUE|TRUE|TRUE|TRUE"));
    EXPECT_EQ(scr, QString());
}

TEST(UserRights, DecodingReadsWhatEncodingWrote)
{
    const TzSecUserInfo u = user(7, QStringLiteral("sara o'neil"), 2, 21);
    const QList<TzSecUsersFormPreviliges> rights{screen("Vehicles_List", true, false, true, false),
                                                 screen("Contracts_List", false, false, false, true)};
    QString gr, scr;
    EncodeUserRights(u, rights, gr, scr);
    TzSecUserInfo back;
    // The stale entry must be gone afterwards: decoding replaces the list it is given.
    QList<TzSecUsersFormPreviliges> backRights{screen("stale", true, true, true, true)};
    DecodeUserRights(gr, scr, back, backRights);
    EXPECT_EQ(back, u);
    EXPECT_EQ(backRights, rights);
}

TEST(UserRights, DecodingIsLenientTheWayEveryReaderIs)
{
    TzSecUserInfo u;
    QList<TzSecUsersFormPreviliges> rights;
    // Flags are read whatever their case: the third one here is a lower-case "true" and still
    // allows editing.
    DecodeUserRights(QStringLiteral("12|x|3|TRUE|FALSE|FALSE|FALSE|FALSE|TRUE"),
                     QStringLiteral("Vehicles_List|TRUE|FALSE|true|FALSE|"), u, rights);
    EXPECT_EQ(u.User_id, 12);
    EXPECT_EQ(u.Parent_ID, 3);
    EXPECT_EQ(EncodeAdminFlags(u), 33);
    ASSERT_EQ(rights.size(), 1);  // a trailing single "|" adds no entry
    EXPECT_EQ(rights[0], screen("Vehicles_List", true, false, true, false));

    // u still holds id 12, group 3 and flags from the text above. An id that is no number becomes
    // 0, and fields the text lacks are reset and do not keep their old values.
    DecodeUserRights(QStringLiteral("abc|name"), QString(), u, rights);
    EXPECT_EQ(u.User_id, 0);
    EXPECT_EQ(u.User_name, QStringLiteral("name"));
    EXPECT_EQ(u.Parent_ID, 0);
    EXPECT_EQ(u.secUser, TzSecUsersPreviliges{});
    EXPECT_TRUE(rights.isEmpty());
}

TEST(UserRights, ASeparatorInANameIsRefusedRatherThanShiftingTheFlags)
{
    QString gr = QStringLiteral("unchanged"), scr;
    // Written as it is, this name would give "5|x|0|TRUE|...", and a reader would take group 0 and
    // six granted flags out of the name itself.
    EXPECT_THROW(EncodeUserRights(user(5, QStringLiteral("x|0|TRUE|TRUE|TRUE|TRUE|TRUE|TRUE"), 2, 0), {}, gr, scr),
                 EConvertError);
    // The user is valid here and only the screen's key is bad, yet gr must stay untouched: nothing
    // is handed out until both texts are known to be good.
    EXPECT_THROW(EncodeUserRights(user(5, QStringLiteral("x"), 2, 0), {screen("A|B", true, true, true, true)}, gr, scr),
                 EConvertError);
    EXPECT_EQ(gr, QStringLiteral("unchanged"));
}

TEST(SharedHelpers, JoinCondition)
{
    // A blank where takes the condition without And or Or, and a blank condition leaves where
    // alone. Only the new condition is put in brackets, and spaces on either side are kept.
    const struct { const char* where; const char* condition; bool useAnd; const char* result; } cases[] = {
        {"", "a=1", true, "(a=1)"},
        {"  ", "a=1", true, "  (a=1)"},
        {"(a=1)", "b=2", true, "(a=1) And (b=2)"},
        {"(a=1)", "b=2", false, "(a=1) Or (b=2)"},
        {"(a=1)", "   ", true, "(a=1)"},
        {"(a=1)", " b=2 ", true, "(a=1) And ( b=2 )"},
    };
    for (const auto& c : cases) {
        QString where = QString::fromLatin1(c.where);
        JoinCondition(QString::fromLatin1(c.condition), where, c.useAnd);
        EXPECT_EQ(where, QLatin1String(c.result)) << c.where << " + " << c.condition;
    }
}

TEST(SharedHelpers, ArabicOrEnglish)
{
    const TBiDiMode saved = ApplicationBiDiMode();
    // The direction in force at the start is not fixed, so the first check accepts either and
    // expects the matching text.
    EXPECT_EQ(ArabicOrEnglish(QStringLiteral("دائن"), QStringLiteral("Creditor")),
              saved == bdRightToLeft ? QStringLiteral("دائن") : QStringLiteral("Creditor"));
    SetApplicationBiDiMode(bdRightToLeft);
    EXPECT_EQ(ArabicOrEnglish(QStringLiteral("دائن"), QStringLiteral("Creditor")), QStringLiteral("دائن"));
    SetApplicationBiDiMode(saved);
}

TEST(SharedHelpers, AppendLogLineAddsPlainLinesAndReportsFailures)
{
    Home home;
    // The section is open while both lines are added, yet they must appear without indentation,
    // and LogEnd must add no line of its own.
    LogBegin(QStringLiteral("indented section"));
    AppendLogLine(QStringLiteral("= BalanceStr (12.5):"));
    AppendLogLine(QStringLiteral("second"));
    LogEnd();
    // Opened without QIODevice::Text, so the "\r\n" endings are compared byte for byte.
    QFile f(LogFileName);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("indented section\r\n= BalanceStr (12.5):\r\nsecond\r\n"));
    // A log that cannot be written is reported, never raised: the work the
    // line traces must go on.
    LogFileName = home.dir.path() + QStringLiteral("/no/such/folder/Svr.LOG");
    EXPECT_FALSE(AppendLogLine(QStringLiteral("x")));
}

TEST(SharedHelpers, ClearTempFolderDeletesFilesAndKeepsFolders)
{
    Home home;
    ClearTempFolder();  // creates the folder
    const QString temp = AppPath + QStringLiteral("Temp");
    ASSERT_TRUE(QDir(temp).exists());
    QDir(temp).mkpath(QStringLiteral("keep/inner"));
    // Of these three files only the one inside a folder may survive; the dot file must go although
    // a plain listing would not show it.
    for (const char* name : {"a.pdf", ".hidden", "keep/inner/deep.txt"}) {
        QFile f(temp + u'/' + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QDir outside(home.dir.path() + QStringLiteral("/outside"));
    outside.mkpath(QStringLiteral("."));
    // Following this link while clearing would reach a folder outside Temp.
    ASSERT_TRUE(QFile::link(outside.path(), temp + QStringLiteral("/link")));
    ClearTempFolder();
    // Without Hidden and System a leftover dot file or a link whose target is gone would be
    // missing from the list, and the check would pass wrongly.
    EXPECT_EQ(QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("keep")});
    EXPECT_TRUE(QFile::exists(temp + QStringLiteral("/keep/inner/deep.txt")));
    EXPECT_TRUE(outside.exists());  // the link went, not what it pointed to

    // No folder can be made under this path, and clearing must still not throw. Home puts AppPath
    // back.
    AppPath = QStringLiteral("/proc/no-such-place/");
    EXPECT_NO_THROW(ClearTempFolder());
}

} // namespace Common_Types_Shared_test
