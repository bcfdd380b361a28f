/*
 * Checks the program's paths, its small text helpers, the log and the ini settings. The paths are
 * global variables: FreshHome points them at a temporary folder, the log and ini functions then
 * work on the files named there, and tests compare the raw bytes. WriteIniValue and ReadIniValue
 * use the file in IniFileName, IniFile a file given by name, and IniDocument the same format in
 * memory. Tests that touch a path need a FreshHome first, so that they neither use real files nor
 * leave changed paths behind.
 */
#include "Currency.h"
#include "Errors.h"
#include "IniFile.h"
#include "T11.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace T11_Routines_test {

// Points the program's paths at a fresh folder for one test.
struct FreshHome {
    // Being the first member, the folder exists before the constructor sets the paths, and it is
    // removed with its files only after the destructor has restored them.
    QTemporaryDir dir;
    // The destructor restores by position, so the order here and the indices there must change
    // together.
    QString saved[7] = {AppPath, ReportsPath, IniFileName, AppName, LogFileName, GraphicsPath, EditedReportsPath};
    FreshHome() { SetAppPaths(dir.path(), QStringLiteral("NorvantaTest")); }
    ~FreshHome()
    {
        AppPath = saved[0];
        ReportsPath = saved[1];
        IniFileName = saved[2];
        AppName = saved[3];
        LogFileName = saved[4];
        GraphicsPath = saved[5];
        EditedReportsPath = saved[6];
    }
    // A file that cannot be opened gives the same empty result as an empty file; use QFile::exists
    // to tell them apart.
    QByteArray file(const QString& name) const
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST(T11Paths, AreDerivedFromTheHomeFolderAndProgramName)
{
    FreshHome home;
    // Folder paths end in a slash, so a file name can be appended directly.
    const QString base = QDir(home.dir.path()).absolutePath() + u'/';
    EXPECT_EQ(AppPath, base);
    EXPECT_EQ(ReportsPath, base + QStringLiteral("Reports/"));
    EXPECT_EQ(EditedReportsPath, base + QStringLiteral("EditedReports/"));
    EXPECT_EQ(IniFileName, base + QStringLiteral("NorvantaTest.ini"));
    EXPECT_EQ(LogFileName, base + QStringLiteral("NorvantaTest.LOG"));
    EXPECT_EQ(AppName, QStringLiteral("NorvantaTest"));
}

TEST(T11Paths, InitTakesTheHomeFolderFromTheCommandLineOnce)
{
    // FreshHome restores the paths but cannot undo the initialisation itself, which takes effect
    // once per process, as the last call shows. Another test cannot count on InitT11 having an
    // effect.
    FreshHome home;
    // The blank in the folder name must come through unsplit. The test does not create the folder;
    // InitT11 does.
    const QByteArray sub = (home.dir.path() + QStringLiteral("/home one")).toLocal8Bit();
    QByteArray prog("/opt/x/NorvantaSvr"), flag("--home"), headless("--headless");
    // Here --home is the last argument and has no value. This failure must not count as the one
    // initialisation, or the valid call below would be ignored.
    char* missing[] = {prog.data(), headless.data(), flag.data()};
    EXPECT_THROW(InitT11(3, missing), EConvertError);

    QByteArray homeArg = "--home=" + sub;
    char* argv[] = {prog.data(), headless.data(), homeArg.data()};
    InitT11(3, argv);
    EXPECT_TRUE(QDir(QString::fromLocal8Bit(sub)).exists());
    EXPECT_EQ(AppPath, QString::fromLocal8Bit(sub) + u'/');
    EXPECT_TRUE(IniFileName.startsWith(AppPath) && IniFileName.endsWith(QStringLiteral(".ini")));

    // A second initialisation is ignored.
    InitT11(home.dir.path(), QStringLiteral("Other"));
    EXPECT_EQ(AppPath, QString::fromLocal8Bit(sub) + u'/');
}

// An installed program (<prefix>/bin) reads the templates and icons its
// package ships from <prefix>/share/norvanta unless its home holds its own;
// a program in the build tree, or a bin folder without them, keeps its home's.
TEST(T11Paths, InstalledProgramReadsTheSharedTemplatesAndIconsUnlessTheHomeHasItsOwn)
{
    FreshHome home;
    const QString root = QDir(home.dir.path()).absolutePath();
    // Three layouts: usr/bin with shared data beside it, opt/bin without, and a build tree. The
    // build folder holds a share/norvanta too, which must still not count for build/client/app.
    QDir().mkpath(root + QStringLiteral("/usr/bin"));
    QDir().mkpath(root + QStringLiteral("/usr/share/norvanta/Reports"));
    QDir().mkpath(root + QStringLiteral("/opt/bin"));
    QDir().mkpath(root + QStringLiteral("/build/client/app"));
    QDir().mkpath(root + QStringLiteral("/build/share/norvanta"));
    const QString data = root + QStringLiteral("/usr/share/norvanta/");
    EXPECT_EQ(InstalledDataFolder(root + QStringLiteral("/usr/bin")), data);
    EXPECT_EQ(InstalledDataFolder(root + QStringLiteral("/opt/bin")), QString());
    EXPECT_EQ(InstalledDataFolder(root + QStringLiteral("/build/client/app")), QString());
    // Where the program's own files are: installed, or beside the program of the build (which draws
    // its icons there); a folder without them has none.
    QDir().mkpath(root + QStringLiteral("/build/client/app/Graphics"));
    EXPECT_EQ(ShippedDataFolder(root + QStringLiteral("/usr/bin")), data);
    // A Graphics folder alone is enough to make the program's folder count, just as Reports alone
    // is for usr/share/norvanta.
    EXPECT_EQ(ShippedDataFolder(root + QStringLiteral("/build/client/app")), root + QStringLiteral("/build/client/app/"));
    EXPECT_EQ(ShippedDataFolder(root + QStringLiteral("/opt/bin")), QString());

    // The choice is made for each of the two folders separately: a home with only Reports keeps
    // its own templates and still takes the shared icons.
    const struct { const char* ownFolder; bool ownReports, ownGraphics; } cases[] = {
        {nullptr, false, false}, {"Reports", true, false}, {"Graphics", false, true},
    };
    for (const auto& c : cases) {
        QTemporaryDir userHome;
        if (c.ownFolder)
            QDir(userHome.path()).mkpath(QString::fromLatin1(c.ownFolder));
        // SetAppPaths must come first: it points both paths into the home, and UseInstalledData
        // then redirects those whose folder the home lacks. The other way round the redirection
        // would be overwritten.
        SetAppPaths(userHome.path(), QStringLiteral("NorvantaClient"));
        UseInstalledData(data);
        EXPECT_EQ(ReportsPath, (c.ownReports ? AppPath : data) + QStringLiteral("Reports/")) << c.ownFolder;
        // The shared path is used without a check that it exists: no Graphics folder was made
        // below data.
        EXPECT_EQ(GraphicsPath, (c.ownGraphics ? AppPath : data) + QStringLiteral("Graphics/")) << c.ownFolder;
        UseInstalledData(QString());  // the build tree: nothing changes
        EXPECT_EQ(ReportsPath, (c.ownReports ? AppPath : data) + QStringLiteral("Reports/"));
    }
}

// Latin runs in a text shown right to left are isolated whole, with the signs joined to them, so that they
// keep their order ("403.nrt", not "nrt.403"; "Co.", not ".Co"); Arabic, numbers and spaces stay outside.
TEST(T11Routines, IsolateLatinRuns)
{
    // U+2066 opens a left-to-right isolate and U+2069 closes it. Both are invisible, so they are
    // built from their codes to keep the expected texts readable.
    const QString L = QString(QChar(0x2066)), P = QString(QChar(0x2069));
    // Blanks between Latin words stay inside one run, so "Fresh Dairy Co." gets a single pair of
    // marks. Digits are included only when joined to Latin letters: "403.nrt" is isolated,
    // "1,000.50" is not.
    const struct {
        const char16_t* text;
        QString isolated;
    } cases[] = {
        {u"مصمم التقارير - 403.nrt *", QStringLiteral("مصمم التقارير - ") + L + "403.nrt" + P + " *"},
        {u"معاينة التقرير - 403_e", QStringLiteral("معاينة التقرير - ") + L + "403_e" + P},
        {u"العميل : Fresh Dairy Co.", QStringLiteral("العميل : ") + L + "Fresh Dairy Co." + P},
        {u"Fresh Dairy Co.", L + "Fresh Dairy Co." + P},
        {u"ر ط ب 1201 - Norhaul(N-200)", QStringLiteral("ر ط ب 1201 - ") + L + "Norhaul(N-200)" + P},
        {u"بخادم Norvanta نتيجة", QStringLiteral("بخادم ") + L + "Norvanta" + P + QStringLiteral(" نتيجة")},
        {u"السند رقم 10 للعقد 1001", QStringLiteral("السند رقم 10 للعقد 1001")},
        {u"1,000.50", QStringLiteral("1,000.50")},
        {u"", QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsolateLatinRuns(QString::fromUtf16(c.text)), c.isolated) << QString::fromUtf16(c.text).toStdString();
}

TEST(T11Routines, ZeroPad)
{
    // The width is a minimum, so 123 is not cut to two digits. Not every width is taken at face
    // value: 18 pads like 2, and 16 does not pad at all.
    const struct { uint8_t width; int64_t value; const char* text; } cases[] = {
        {2, 5, "05"}, {18, 5, "05"}, {2, 123, "123"}, {0, 7, "7"}, {4, 2024, "2024"}, {4, 0, "0000"}, {16, 42, "42"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZeroPad(c.width, c.value), QLatin1String(c.text)) << int(c.width) << " " << c.value;
}

TEST(T11Routines, TokenCount)
{
    // Repeated, leading and trailing delimiters make no tokens here. NextToken below does return
    // empty ones, so this count is not the number of NextToken calls that use up a text.
    EXPECT_EQ(TokenCount(u"--a--b-", u"-"), 2);
    EXPECT_EQ(TokenCount(u"", u"-"), 0);
    EXPECT_EQ(TokenCount(u"abc", u"-"), 1);
    // The second argument is a set of single characters, not one separator to be matched whole.
    EXPECT_EQ(TokenCount(u"1/2-3", u"-/"), 3);
    // A character above 255 is never a delimiter.
    EXPECT_EQ(TokenCount(u"aـb", u"ـ"), 1);
}

TEST(T11Routines, NextTokenDropsOneLeadingDelimiterOnly)
{
    // NextToken takes a token off the front and leaves the delimiter behind it in place; the next
    // call drops that one. So "a--b" gives "a" and leaves "--b", then an empty token and leaves
    // "-b", then "b".
    const struct { const char16_t* text; std::vector<const char16_t*> tokens; } cases[] = {
        {u"12-5-2024", {u"12", u"5", u"2024"}},
        {u"a--b", {u"a", u"", u"b"}},
        {u"-x", {u"x"}},
        {u"User|Name|", {u"User", u"Name", u""}},
    };
    for (const auto& c : cases) {
        QString s = QString::fromUtf16(c.text);
        for (const char16_t* expected : c.tokens)
            EXPECT_EQ(NextToken(s, u"-|"), QString::fromUtf16(expected)) << QString::fromUtf16(c.text).toStdString();
        // The listed tokens must use up the text completely, with no delimiter left over.
        EXPECT_TRUE(s.isEmpty()) << QString::fromUtf16(c.text).toStdString();
    }
    QString s = QStringLiteral("12|x|true|FALSE");
    // The typed forms shorten the text in the same way. A token that is no number still counts as
    // read and gives 0.
    EXPECT_EQ(NextTokenInt(s, u"|"), 12);
    EXPECT_EQ(NextTokenInt(s, u"|"), 0);
    EXPECT_TRUE(NextTokenBool(s, u"|"));
    EXPECT_FALSE(NextTokenBool(s, u"|"));
}

TEST(T11Routines, StrToIntOrZero)
{
    // Leading blanks are accepted, trailing ones are not. A number outside 32 bits gives 0 and is
    // not clamped, so 0 can mean zero, bad text or overflow. The lowest value is written as a
    // subtraction because 2147483648 itself does not fit an int.
    const struct { const char* text; int value; } cases[] = {
        {"42", 42}, {"-7", -7}, {"+3", 3}, {"  15", 15}, {"15 ", 0}, {"", 0}, {"-", 0}, {"1a", 0},
        {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1}, {"2147483648", 0}, {"99999999999999999999", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToIntOrZero(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(T11Routines, TextTests)
{
    // Truth values become upper case here, while the ini functions write "True"; IsTrueText
    // accepts either, since it ignores case. It does not trim, however, so "True " is false.
    EXPECT_EQ(VarToText(true), QStringLiteral("TRUE"));
    EXPECT_EQ(VarToText(false), QStringLiteral("FALSE"));
    EXPECT_EQ(VarToText(12), QStringLiteral("12"));
    EXPECT_EQ(VarToText(QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_EQ(VarToText(QVariant::fromValue(Currency::fromString(QStringLiteral("-12.5")))), QStringLiteral("-12.5"));
    // A variant without a value has no text form and throws, instead of passing as an empty
    // string.
    EXPECT_THROW(VarToText(QVariant()), EConvertError);
    EXPECT_TRUE(IsTrueText(u"true"));
    EXPECT_TRUE(IsTrueText(u"TRUE"));
    EXPECT_FALSE(IsTrueText(u"True "));
    EXPECT_FALSE(IsTrueText(u"1"));
    EXPECT_TRUE(IsEmptyStr(u" \t\r\n"));
    EXPECT_TRUE(IsEmptyStr(u""));
    EXPECT_FALSE(IsEmptyStr(u" a "));
    EXPECT_EQ(IIF(true, QVariant(1), QVariant(QStringLiteral("b"))), QVariant(1));
    EXPECT_EQ(IIF(false, 1, 2), 2);
}

TEST(T11Routines, BiTextFollowsTheApplicationLanguage)
{
    // Restored by hand at the end. That is enough here, because a failed EXPECT does not leave the
    // test.
    const TBiDiMode saved = ApplicationBiDiMode();
    SetApplicationBiDiMode(bdRightToLeft);
    EXPECT_EQ(BiText(QStringLiteral("ع"), QStringLiteral("E")), QStringLiteral("ع"));
    SetApplicationBiDiMode(bdRightToLeftReadingOnly);  // only bdRightToLeft counts as Arabic
    EXPECT_EQ(BiText(QStringLiteral("ع"), QStringLiteral("E")), QStringLiteral("E"));
    SetApplicationBiDiMode(saved);
}

TEST(T11Routines, Replace)
{
    const QString s = QStringLiteral("a-A-a");
    // Without rfReplaceAll only the first match changes, and case counts unless rfIgnoreCase is
    // given, so the "A" stays.
    EXPECT_EQ(Replace(s, QStringLiteral("a"), QStringLiteral("x"), {}), QStringLiteral("x-A-a"));
    EXPECT_EQ(Replace(s, QStringLiteral("a"), QStringLiteral("x"), rfReplaceAll), QStringLiteral("x-A-x"));
    EXPECT_EQ(Replace(s, QStringLiteral("a"), QStringLiteral("x"), rfReplaceAll | rfIgnoreCase), QStringLiteral("x-x-x"));
    // Matches are taken from the left and do not overlap: the first two letters become "b" and the
    // third has no partner.
    EXPECT_EQ(Replace(QStringLiteral("aaa"), QStringLiteral("aa"), QStringLiteral("b"), rfReplaceAll), QStringLiteral("ba"));
    // An empty pattern matches nothing, so the text comes back unchanged.
    EXPECT_EQ(Replace(s, QString(), QStringLiteral("x"), rfReplaceAll), s);
    // The replacement text is not searched again.
    EXPECT_EQ(Replace(QStringLiteral("ab"), QStringLiteral("a"), QStringLiteral("aa"), rfReplaceAll), QStringLiteral("aab"));
    // Lists are applied pair by pair to the result so far: the first pair gives "@2 @2", the
    // second turns both into "z". The order of the pairs therefore matters.
    EXPECT_EQ(Replace(QStringLiteral("@1 @2"), QStringList{QStringLiteral("@1"), QStringLiteral("@2")},
                      QStringList{QStringLiteral("@2"), QStringLiteral("z")}, rfReplaceAll),
              QStringLiteral("z z"));
}

TEST(T11Routines, ReplaceWithArraysOfDifferentLengthsAborts)
{
    struct Recorder : MessagePresenter {
        QString text;
        bool present(const MessageRequest& r) override { text = r.text; return true; }
    } p;
    ScopedMessagePresenter scope(&p);
    EXPECT_THROW(Replace(QStringLiteral("x"), QStringList{QStringLiteral("a")}, QStringList{}, rfReplaceAll), EAbort);
    EXPECT_EQ(p.text, QStringLiteral("Replace: number of patterns doesn't match number of data elements."));
}

TEST(T11Routines, DefaultTimeFormatIsHourMinuteWithArabicMarks)
{
    // A twelve-hour clock without leading zeros, so five past nine is 9:5. Hour 0 is shown as 12
    // with the morning mark and noon as 12 with the afternoon mark.
    const struct { int h, m; const char16_t* text; } cases[] = {
        {9, 5, u"9:5 ص"}, {0, 0, u"12:0 ص"}, {12, 30, u"12:30 م"}, {23, 59, u"11:59 م"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDefaultTime(QTime(c.h, c.m)), QString::fromUtf16(c.text));
}

// --- log -------------------------------------------------------------------

TEST(T11Log, LinesAreIndentedByLogBeginAndLogEnd)
{
    FreshHome home;
    // The indent is shared by the whole program and must not fall below 0, or a surplus LogEnd
    // would spoil the lines that follow.
    LogEnd();  // without a LogBegin: stays at 0
    EXPECT_EQ(LogIndent(), 0);
    WriteLog(QStringLiteral("start"));
    // LogBegin writes its text at the present level and only then indents by four blanks; without
    // a text it just indents.
    LogBegin(QStringLiteral("connect"));
    WriteLog(QStringLiteral("inner"));
    LogBegin();
    WriteLog(QStringLiteral("deeper"));
    LogEnd();
    LogEnd();
    // One LogEnd more than there were LogBegins, so the Arabic line has to stand at the margin.
    LogEnd();
    WriteLog(QStringLiteral("عربي"));
    EXPECT_EQ(LogIndent(), 0);
    EXPECT_EQ(home.file(LogFileName),
              QByteArray("start\r\nconnect\r\n    inner\r\n        deeper\r\n") + QStringLiteral("عربي\r\n").toUtf8());
}

TEST(T11Log, AnUnwritableLogLosesTheLineSilently)
{
    FreshHome home;
    // The missing folder makes opening the file fail. WriteLog neither creates the folder nor
    // reports the loss, so logging cannot stop the work it describes.
    LogFileName = home.dir.path() + QStringLiteral("/missing-folder/x.LOG");
    EXPECT_NO_THROW(WriteLog(QStringLiteral("lost")));
    EXPECT_FALSE(QFile::exists(LogFileName));
}

// The server logs to standard error as well; whoever started it may capture
// that output and stop reading it. No line may wait for that reader.
TEST(T11Log, AStandardErrorNobodyReadsHoldsNoLineAndIsToldWhatItMissed)
{
    FreshHome home;
    int fds[2];
    // The pipe is then shrunk to 4096 bytes, room for some 130 of the lines below, and its read
    // end is made non-blocking so that drain can stop at an empty pipe.
    ASSERT_EQ(::pipe(fds), 0);
    ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    // Both members are set before the constructor body redirects anything, so they hold the old
    // state. The destructor switches the copying off or back first, then puts the old descriptor
    // in place and closes the duplicate, which would otherwise leak.
    struct Redirected {
        int saved = ::dup(STDERR_FILENO);
        bool wasOn = LogToStderr();
        explicit Redirected(int to) { ::dup2(to, STDERR_FILENO); SetLogToStderr(true); }
        ~Redirected() { SetLogToStderr(wasOn); ::dup2(saved, STDERR_FILENO); ::close(saved); }
    };
    // Reads until nothing is left; on the empty non-blocking pipe read returns -1, which ends the
    // loop.
    const auto drain = [&] {
        QByteArray got;
        char buf[4096];
        ssize_t n = 0;
        while ((n = ::read(fds[0], buf, sizeof buf)) > 0)
            got.append(buf, n);
        return got;
    };
    constexpr int lines = 500;  // some 20 KB: five times what the pipe holds
    QByteArray first, after;
    {
        Redirected redirected(fds[1]);
        // Written from another thread, so that a WriteLog that blocks on the full pipe holds up
        // that thread and not the test, which can then notice it by the time limit.
        QThread* writer = QThread::create([] {
            for (int i = 0; i < lines; ++i)
                WriteLog(QStringLiteral("line %1 of a log nobody reads").arg(i));
        });
        writer->start();
        const bool finished = writer->wait(60000);
        while (!writer->wait(10))
            drain();  // a writer that waits is let go, so that the test can end
        // The thread from QThread::create belongs to the caller and may be deleted only once it
        // has finished, which the loop above ensures.
        delete writer;
        EXPECT_TRUE(finished) << "the log waited for a reader of standard error";
        first = drain();
        // The pipe has room again after draining. This line must first bring the note about the
        // missing lines and then itself.
        WriteLog(QStringLiteral("read again"));
        after = drain();
    }
    ::close(fds[0]);
    ::close(fds[1]);
    // The log file has every line; standard error whole lines from the first on, then word of those left out.
    EXPECT_EQ(home.file(LogFileName).count("\r\n"), lines + 1);
    ASSERT_TRUE(first.startsWith("line 0 of a log nobody reads\n"));
    ASSERT_TRUE(first.endsWith('\n'));
    // Standard error gets plain line feeds, the file CR LF, so lines are counted differently in
    // the two.
    const int copied = int(first.count('\n'));
    EXPECT_LT(copied, lines);
    EXPECT_TRUE(first.endsWith(QStringLiteral("line %1 of a log nobody reads\n").arg(copied - 1).toUtf8()));
    // The number in the note is exact: had 130 lines been copied, it would say 370.
    EXPECT_EQ(after, QByteArray("(") + QByteArray::number(lines - copied)
                         + " lines of the log were left out here: this output was not read in time; the log file has them)\n"
                           "read again\n");
}

TEST(T11Log, ConcurrentWritersLoseNoLines)
{
    FreshHome home;
    constexpr int threads = 4, lines = 200;
    std::vector<QThread*> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value, since the loop changes it while the thread is already running.
        workers.push_back(QThread::create([t] {
            for (int i = 0; i < lines; ++i)
                WriteLog(QStringLiteral("thread %1 line %2").arg(t).arg(i));
        }));
        workers.back()->start();
    }
    for (QThread* w : workers) {
        // Waiting comes before the delete and before the file is read, so the count below is made
        // when no writer is left.
        w->wait();
        delete w;
    }
    const QList<QByteArray> all = home.file(LogFileName).split('\n');
    // 4 x 200 lines give 801 pieces, the last one empty; the loop below leaves that one out. A
    // line torn apart by another thread would lose its start or its closing CR.
    EXPECT_EQ(all.size(), threads * lines + 1);  // the text ends with a line break
    for (qsizetype i = 0; i + 1 < all.size(); ++i)
        ASSERT_TRUE(all[i].startsWith("thread ") && all[i].endsWith('\r')) << all[i].constData();
}

// --- ini -------------------------------------------------------------------

TEST(T11Ini, ValuesReadBackAsWritten)
{
    FreshHome home;
    WriteIniValue(QStringLiteral("Login"), QStringLiteral("User name"), QStringLiteral("أحمد"));
    WriteIniValue(QStringLiteral("Global"), QStringLiteral("GUI"), 1);
    WriteIniValue(QStringLiteral("Window.Fx"), QStringLiteral("Maximized"), true);
    // Only the first "=" of a line separates key from value, so the later characters need no
    // escaping.
    WriteIniValue(QStringLiteral("Connection"), QStringLiteral("Path"), QStringLiteral("a=b;c %20"));
    // Section and key are found regardless of case, while the file keeps the spelling they were
    // written with.
    EXPECT_EQ(ReadIniValue(QStringLiteral("login"), QStringLiteral("USER NAME"), QString()).toString(), QStringLiteral("أحمد"));
    EXPECT_EQ(ReadIniValue(QStringLiteral("Global"), QStringLiteral("GUI"), 0).toString(), QStringLiteral("1"));
    EXPECT_EQ(ReadIniValue(QStringLiteral("Window.Fx"), QStringLiteral("Maximized"), false).toString(), QStringLiteral("True"));
    EXPECT_EQ(ReadIniValue(QStringLiteral("Connection"), QStringLiteral("Path"), QString()).toString(), QStringLiteral("a=b;c %20"));
    // The file is plain Windows ini text in UTF-8: keys with blanks as they are.
    EXPECT_EQ(home.file(IniFileName),
              QStringLiteral("[Login]\nUser name=أحمد\n[Global]\nGUI=1\n[Window.Fx]\nMaximized=True\n[Connection]\nPath=a=b;c %20\n").toUtf8());
}

TEST(T11Ini, MissingFileSectionOrKeyGivesTheDefaultAsText)
{
    FreshHome home;
    // A default goes through the same conversion to text as a stored value, so callers get one
    // kind of result whether the key exists or not. An empty variant becomes an empty text.
    EXPECT_EQ(ReadIniValue(QStringLiteral("Port"), QStringLiteral("TCP"), 2013).toString(), QStringLiteral("2013"));
    EXPECT_EQ(ReadIniValue(QStringLiteral("Port"), QStringLiteral("On"), true).toString(), QStringLiteral("True"));
    EXPECT_EQ(ReadIniValue(QStringLiteral("Port"), QStringLiteral("X"), QVariant()).toString(), QString());
    // Reading must not create the file.
    EXPECT_FALSE(QFile::exists(IniFileName));
    // Now file and section exist and only the key is missing, which must still give the default.
    WriteIniValue(QStringLiteral("Port"), QStringLiteral("HTTP"), 8080);
    EXPECT_EQ(ReadIniValue(QStringLiteral("Port"), QStringLiteral("TCP"), 2013).toString(), QStringLiteral("2013"));
}

TEST(T11Ini, ValuesThatReadingWouldAlterAreQuotedSoTheyRoundTrip)
{
    // Written bare, these would come back changed: reading trims blanks at the ends and takes off
    // surrounding quotes. A quote in the middle, as in a"b, must survive as well.
    const char16_t* values[] = {u"", u" lead", u"trail ", u"\"quoted\"", u"'single'", u"\"", u"a\"b", u"\" x \""};
    IniDocument doc;
    for (const char16_t* v : values) {
        doc.writeString(QStringLiteral("S"), QStringLiteral("K"), QString::fromUtf16(v));
        // The text is parsed anew, because asking doc itself would not show whether the written
        // form is right.
        EXPECT_EQ(IniDocument(doc.toText()).readString(QStringLiteral("S"), QStringLiteral("K")), QString::fromUtf16(v))
            << doc.toText().toStdString();
    }
    // A value that needs no quotes gets none. The single line also shows that the earlier writes
    // replaced the same key.
    doc.writeString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("plain value"));
    EXPECT_EQ(doc.toText(), QStringLiteral("[S]\nK=plain value\n"));
}

TEST(T11Ini, HandWrittenFileIsReadTheWindowsWay)
{
    // Lines that are no entry are skipped without an error, and so are entries before the first
    // section. "[broken" has no closing bracket and starts no section, so Type still belongs to
    // Connection. Blanks around names and values are dropped, but those inside quotes stay.
    const IniDocument doc(QStringLiteral(
        "\xFEFF; comment line\r\n"
        "orphan=before any section\r\n"
        "[ Connection ]\r\n"
        "  Host = 127.0.0.1  \r\n"
        "this line is garbage\r\n"
        "=no key\r\n"
        "[broken\r\n"
        "Type=1\r\n"
        "Host=second occurrence\r\n"
        "Path=\"  spaced  \"\r\n"
        "[connection]\r\n"
        "Extra=hidden by the first section\r\n"
        "[Port]\r\n"
        "TCP=2013"));
    // For a repeated key the first occurrence counts, not the later "second occurrence".
    EXPECT_EQ(doc.readString(QStringLiteral("CONNECTION"), QStringLiteral("host")), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(doc.readString(QStringLiteral("Connection"), QStringLiteral("Type")), QStringLiteral("1"));
    EXPECT_EQ(doc.readString(QStringLiteral("Connection"), QStringLiteral("Path")), QStringLiteral("  spaced  "));
    // Sections follow the same rule: the second [connection] is not merged into the first, so its
    // key is not found and the default "-" comes back.
    EXPECT_EQ(doc.readString(QStringLiteral("Connection"), QStringLiteral("Extra"), QStringLiteral("-")), QStringLiteral("-"));
    EXPECT_EQ(doc.readString(QStringLiteral("Port"), QStringLiteral("TCP")), QStringLiteral("2013"));
    // Names are listed in file order, once, in the spelling of their first occurrence.
    EXPECT_EQ(doc.readSection(QStringLiteral("connection")),
              (QStringList{QStringLiteral("Host"), QStringLiteral("Type"), QStringLiteral("Path")}));
    EXPECT_EQ(doc.readSections(), (QStringList{QStringLiteral("Connection"), QStringLiteral("Port")}));
}

TEST(T11Ini, WritingKeepsEveryOtherLineOfTheFile)
{
    FreshHome home;
    const QByteArray original =
        "\xEF\xBB\xBF; workstation settings\r\n"
        "[Connection]\r\n"
        "Host=server1\r\n"
        "garbage without equals\r\n"
        "\r\n"
        "[Port]\r\n"
        "TCP=2013\r\n";
    {
        // Closed at the end of this block, so the content is on disk before IniFile opens it.
        QFile f(IniFileName);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(original);
    }
    IniFile ini(IniFileName);
    ini.writeString(QStringLiteral("connection"), QStringLiteral("HOST"), QStringLiteral("server2"));
    ini.writeString(QStringLiteral("Connection"), QStringLiteral("Type"), QStringLiteral("1"));
    ini.writeString(QStringLiteral("Port"), QStringLiteral("HTTP"), QStringLiteral("8080"));
    // The writes are in the file although ini is still open. A changed key keeps its place and
    // spelling; a new one goes after the section's last entry, so Type comes before the garbage
    // line. Byte order mark, comment and CR LF stay as they were.
    EXPECT_EQ(home.file(IniFileName),
              QByteArray("\xEF\xBB\xBF; workstation settings\r\n"
                         "[Connection]\r\n"
                         "Host=server2\r\n"
                         "Type=1\r\n"
                         "garbage without equals\r\n"
                         "\r\n"
                         "[Port]\r\n"
                         "TCP=2013\r\n"
                         "HTTP=8080\r\n"));
    ini.deleteKey(QStringLiteral("port"), QStringLiteral("tcp"));
    // Erasing a section takes its header and whatever follows up to the next header, including the
    // garbage and blank lines, but not the comment above it.
    ini.eraseSection(QStringLiteral("CONNECTION"));
    EXPECT_EQ(home.file(IniFileName), QByteArray("\xEF\xBB\xBF; workstation settings\r\n[Port]\r\nHTTP=8080\r\n"));
    EXPECT_EQ(ini.readInteger(QStringLiteral("Port"), QStringLiteral("HTTP"), 0), 8080);
    EXPECT_EQ(ini.readInteger(QStringLiteral("Port"), QStringLiteral("TCP"), 2013), 2013);
}

TEST(T11Ini, NamesAndValuesTheFormatCannotHoldAreRefusedAndNothingIsWritten)
{
    FreshHome home;
    WriteIniValue(QStringLiteral("Login"), QStringLiteral("User name"), QStringLiteral("admin"));
    const QByteArray before = home.file(IniFileName);
    // Written as they are, these would read back as something else: a line break ends the value
    // and starts a new line, "=" ends the key early, "[" and ";" turn the entry into a header or
    // comment, and "]" closes the section name too soon. Blank names could not be found again.
    const struct { const char* section; const char* key; const char* value; } bad[] = {
        {"Login", "User name", "x\n[Connection]\nHost=elsewhere"},
        {"Login", "User name", "x\ry"},
        {"Login", "a=b", "v"},
        {"Login", "[k", "v"},
        {"Login", ";k", "v"},
        {"Login", " ", "v"},
        {"Lo]gin", "k", "v"},
        {"", "k", "v"},
    };
    for (const auto& b : bad)
        EXPECT_THROW(WriteIniValue(QString::fromLatin1(b.section), QString::fromLatin1(b.key), QString::fromLatin1(b.value)),
                     EConvertError)
            << b.section << "/" << b.key;
    // The check must come before the file is touched; a byte-for-byte comparison shows that not
    // even a rewrite changed it.
    EXPECT_EQ(home.file(IniFileName), before);
}

TEST(T11Ini, AFileInALegacyEncodingIsNotMangledWhenWritten)
{
    FreshHome home;
    {
        QFile f(IniFileName);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The byte E9 followed by a line feed is not valid UTF-8. Decoded as such, the letter
        // would be lost, and writing Phone would then store the loss for Name as well.
        f.write("[Firm]\nName=Caf\xE9\n");  // Latin-1, not UTF-8
    }
    WriteIniValue(QStringLiteral("Firm"), QStringLiteral("Phone"), QStringLiteral("1"));
    EXPECT_EQ(ReadIniValue(QStringLiteral("Firm"), QStringLiteral("Name"), QString()).toString(), QStringLiteral("Café"));
}

TEST(T11Ini, WritingWithoutAHomeFolderIsAClearError)
{
    FreshHome home;
    // Unlike a log line, a setting that cannot be saved is reported by an exception. Reading from
    // the same path is no error and gives the default.
    IniFileName = home.dir.path() + QStringLiteral("/no/such/folder/x.ini");
    EXPECT_THROW(WriteIniValue(QStringLiteral("S"), QStringLiteral("K"), 1), EInOutError);
    EXPECT_EQ(ReadIniValue(QStringLiteral("S"), QStringLiteral("K"), 5).toString(), QStringLiteral("5"));
}

} // namespace T11_Routines_test
