/*
 * Holds the program-wide state of paths, reading direction and trace log, with the text and ini
 * helpers built around it. InitT11 settles the home folder, startUp creates it, and SetAppPaths
 * derives the path variables from it. The log and ini functions read those names, so start-up has
 * to come first, and the path variables are plain strings without a lock, so they must be settled
 * before other threads read them. The log functions here meet in AppendToLogFile, which writes
 * under one mutex.
 */
#include "T11_Routines.h"

#include "Currency.h"
#include "Errors.h"
#include "IniFile.h"
#include "T11_Messages.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

QString AppPath;
QString ReportsPath;
QString EditedReportsPath;
QString GraphicsPath = QStringLiteral("Graphics/");  // relative to AppPath until the paths are set
QString IniFileName;
QString AppName;
QString LogFileName;
QString SiteIniFileName;

const QString KeyboardLayoutRightToLeft = QStringLiteral("00000401");
const QString KeyboardLayoutLeftToRight = QStringLiteral("00000409");
const QString TimeAMString = QStringLiteral("ص");
const QString TimePMString = QStringLiteral("م");

std::atomic_bool TraceOn{false};

namespace T11_Routines_detail {

std::atomic_int biDiMode{bdLeftToRight};
// Claimed with exchange() by the first InitT11 call and given back when that call throws, so that
// a failed start-up can be tried again.
std::atomic_bool initialised{false};
std::atomic_bool logToStderr{false};
std::atomic_int logIndent{0};

// A function-local static is built on first use, so a line logged during static initialisation
// still finds a working mutex.
QMutex& logMutex()
{
    static QMutex mutex;
    return mutex;
}

// Whether Size bytes go to the descriptor now without waiting for its reader.
bool writableWithoutWaiting(int fd, qsizetype size)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    if (S_ISREG(st.st_mode))
        return true;
    // A pipe is judged by its free room, not by poll(), which does not tell whether the whole line
    // fits. With a capacity of 65536 and 65000 bytes unread, 536 are free: a line of 500 bytes
    // goes, one of 600 does not.
    if (S_ISFIFO(st.st_mode)) {
        // A pipe takes a write whole while it has the room for it.
        const int capacity = ::fcntl(fd, F_GETPIPE_SZ);
        int unread = 0;
        if (capacity <= 0 || ::ioctl(fd, FIONREAD, &unread) != 0)
            return false;
        return size <= qsizetype(capacity) - unread;
    }
    // Terminals, sockets and other descriptors are asked with a timeout of 0, so poll() answers at
    // once.
    pollfd p{fd, POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0;
}

// The copy on standard error is for whoever watches the program (a terminal,
// the service's journal); the log file has every line. A reader that stops
// reading (a pipe nobody drains) must not stop the program, every thread
// that logs waiting behind it: a line that would wait is left out, and the
// next line that goes says how many were. Called under the log's mutex.
void copyToStderr(const QByteArray& line)
{
    // Survives between calls and has no lock of its own; the log's mutex, held by the caller,
    // guards it.
    static qint64 leftOut = 0;
    QByteArray bytes = line;
    if (leftOut > 0)
        bytes.prepend("(" + QByteArray::number(leftOut)
                      + " lines of the log were left out here: this output was not read in time; the log file has them)\n");
    // The size tested includes the notice put in front. When it does not fit, the count goes up by
    // one and the notice is built afresh, with the new number, for the next line.
    if (!writableWithoutWaiting(STDERR_FILENO, bytes.size())) {
        ++leftOut;
        return;
    }
    leftOut = 0;
    // write() may take part of the bytes, so the loop goes on from where it stopped. An
    // interrupted call is repeated; another error gives up the rest of the line without a report,
    // since the log file is written separately.
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(STDERR_FILENO, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

bool isDelim(QChar c, QStringView delims)
{
    return c.unicode() <= 255 && delims.contains(c);
}

// The text a variant is written as in the ini file: Booleans as "True"/"False",
// everything else as its plain text.
QString iniText(const QVariant& v)
{
    // Null is caught here because VarToText throws for an invalid variant; in the ini file it
    // becomes an empty text.
    if (!v.isValid() || v.isNull())
        return QString();
    // Handled before VarToText, which would give "TRUE" or "FALSE" in capitals.
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return VarToText(v);
}

// The link in /proc names the running program whatever the current folder or the way it was
// called, with symbolic links resolved. argv[0] is the fallback, and a relative one is taken from
// the current folder.
QString programPath(int argc, char** argv)
{
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!self.isEmpty())
        return self;
    if (argc > 0 && argv && argv[0])
        return QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath();
    return QString();
}

void startUp(const QString& homeDir, const QString& programName)
{
    std::srand(unsigned(std::time(nullptr)));
    // mkpath also succeeds for a folder that already exists. The throw comes before SetAppPaths,
    // so a failed start leaves the path variables as they were.
    if (!QDir().mkpath(homeDir))
        throw EInOutError(QStringLiteral("Cannot create the home folder %1").arg(homeDir));
    SetAppPaths(homeDir, programName);
}

} // namespace T11_Routines_detail

// ---------------------------------------------------------------------------
// Language

TBiDiMode ApplicationBiDiMode()
{
    return TBiDiMode(T11_Routines_detail::biDiMode.load());
}

void SetApplicationBiDiMode(TBiDiMode mode)
{
    T11_Routines_detail::biDiMode.store(mode);
}

// Only bdRightToLeft counts; the NoAlign and ReadingOnly modes answer false, and BiText then gives
// the English text.
bool ApplicationIsRightToLeft()
{
    return ApplicationBiDiMode() == bdRightToLeft;
}

QString BiText(const QString& TextA, const QString& TextE)
{
    return ApplicationIsRightToLeft() ? TextA : TextE;
}

namespace T11_Routines_detail {

bool isStrongRtl(QChar c)
{
    const QChar::Direction d = c.direction();
    return d == QChar::DirR || d == QChar::DirAL;
}

// Goes by direction class, not by script, so letters of other left-to-right scripts, such as
// Greek, count as well.
bool isLatin(QChar c) { return c.direction() == QChar::DirL; }

// Joined to a run: not a space, not a direction mark or isolate of its own, not right to left.
bool joins(QChar c)
{
    return !c.isSpace() && !isStrongRtl(c) && c.direction() != QChar::DirLRI && c.direction() != QChar::DirRLI
           && c.direction() != QChar::DirFSI && c.direction() != QChar::DirPDI;
}

} // namespace T11_Routines_detail

// Copies the text piece by piece: copied marks the end of what is already in out, and each run
// found is added between U+2066 and U+2069. In "403.nrt" the first letter found is "n"; start then
// moves back over ".304" to take in the number.
QString IsolateLatinRuns(const QString& Text)
{
    using namespace T11_Routines_detail;
    QString out;
    qsizetype copied = 0;
    const qsizetype n = Text.size();
    qsizetype i = 0;
    while (i < n) {
        if (!isLatin(Text[i])) {
            ++i;
            continue;
        }
        // The run's start: the signs and digits joined before its first letter.
        qsizetype start = i;
        // Stopping at copied keeps a run from taking characters that already belong to the one
        // before it.
        while (start > copied && joins(Text[start - 1]))
            --start;
        // Its end: up to the next right-to-left letter, back to the last letter or digit, then the
        // signs joined after it.
        qsizetype stop = i;
        // Spaces and digits between Latin words stay in the run, so "Fresh Dairy Co." is one run,
        // not three. The walk back drops trailing blanks and signs, and the last loop takes back
        // the signs that touch the final letter, here the point after "Co".
        while (stop < n && !isStrongRtl(Text[stop]))
            ++stop;
        qsizetype end = stop;
        while (end > i && !(Text[end - 1].isLetterOrNumber()))
            --end;
        while (end < stop && joins(Text[end]))
            ++end;
        out += QStringView(Text).mid(copied, start - copied);
        out += QChar(0x2066);
        out += QStringView(Text).mid(start, end - start);
        out += QChar(0x2069);
        // end lies beyond i, because the letter at i itself joins the run, so the scan moves
        // forward each time.
        copied = i = end;
    }
    // A run ends at position 1 or later, so 0 here means that none was found.
    if (copied == 0)
        return Text;
    out += QStringView(Text).mid(copied);
    return out;
}

// ---------------------------------------------------------------------------
// Start-up and paths

void SetAppPaths(const QString& homeDir, const QString& programName)
{
    // cleanPath drops a trailing "/" except for the root folder itself, hence the test before one
    // is added. The other paths are joined to AppPath without a separator and rely on it.
    AppPath = QDir::cleanPath(QDir(homeDir).absolutePath());
    if (!AppPath.endsWith(u'/'))
        AppPath += u'/';
    AppName = programName;
    ReportsPath = AppPath + QStringLiteral("Reports/");
    EditedReportsPath = AppPath + QStringLiteral("EditedReports/");
    GraphicsPath = AppPath + QStringLiteral("Graphics/");
    IniFileName = AppPath + programName + QStringLiteral(".ini");
    LogFileName = AppPath + programName + QStringLiteral(".LOG");
}

QString InstalledDataFolder(const QString& programDir)
{
    // The folder name is compared first, then the neighbour must exist: for "/usr/bin" the path is
    // cleaned to one under "/usr/share", and an empty answer means that either test failed.
    const QDir dir(programDir);
    if (dir.dirName() != QLatin1String("bin"))
        return QString();
    const QString data = QDir::cleanPath(dir.absoluteFilePath(QStringLiteral("../share/norvanta")));
    return QFileInfo(data).isDir() ? data + u'/' : QString();
}

QString ShippedDataFolder(const QString& programDir)
{
    const QString installed = InstalledDataFolder(programDir);
    if (!installed.isEmpty())
        return installed;
    // The build tree: the build puts the templates and icons beside the program.
    const QDir dir(programDir);
    if (dir.exists(QStringLiteral("Reports")) || dir.exists(QStringLiteral("Graphics")))
        return QDir::cleanPath(dir.absolutePath()) + u'/';
    return QString();
}

QString InstalledClientHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/norvanta");
}

// Needs AppPath, so it runs after SetAppPaths, and a later SetAppPaths call undoes it. The two
// folders are decided separately: a home with its own Reports/ but no Graphics/ keeps the first
// and borrows the second.
void UseInstalledData(const QString& dataFolder)
{
    if (dataFolder.isEmpty())
        return;
    if (!QFileInfo(AppPath + QStringLiteral("Reports")).isDir())
        ReportsPath = dataFolder + QStringLiteral("Reports/");
    if (!QFileInfo(AppPath + QStringLiteral("Graphics")).isDir())
        GraphicsPath = dataFolder + QStringLiteral("Graphics/");
}

void InitT11(int argc, char** argv)
{
    using namespace T11_Routines_detail;
    // exchange() lets one caller through even if two threads arrive together; the other returns at
    // once, without waiting for the paths to be set.
    if (initialised.exchange(true))
        return;
    const QString program = programPath(argc, argv);
    const QString programDir = QFileInfo(program).absolutePath();
    const QString installed = InstalledDataFolder(programDir);
    QString home = installed.isEmpty() ? programDir : InstalledClientHome();
    // Other arguments are passed over here. When the option is given more than once the last one
    // wins, and ++i steps over the folder so that it is not read as an option itself.
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--home")) {
            if (i + 1 >= argc || QString::fromLocal8Bit(argv[i + 1]).isEmpty()) {
                initialised = false;
                throw EConvertError(QStringLiteral("--home needs a folder"));
            }
            home = QString::fromLocal8Bit(argv[++i]);
        } else if (arg.startsWith(QLatin1String("--home="))) {
            // 7 is the length of "--home=".
            home = arg.mid(7);
            if (home.isEmpty()) {
                initialised = false;
                throw EConvertError(QStringLiteral("--home needs a folder"));
            }
        }
    }
    try {
        startUp(home, QFileInfo(program).completeBaseName());
        UseInstalledData(ShippedDataFolder(programDir));
    } catch (...) {
        initialised = false;
        throw;
    }
}

// Does not look for shipped data, so ReportsPath and GraphicsPath stay inside homeDir.
void InitT11(const QString& homeDir, const QString& programName)
{
    using namespace T11_Routines_detail;
    if (initialised.exchange(true))
        return;
    try {
        startUp(homeDir, programName);
    } catch (...) {
        initialised = false;
        throw;
    }
}

QString FormatDefaultTime(const QTime& time)
{
    if (!time.isValid())
        return QString();
    // On the 12-hour clock both 0 and 12 leave a remainder of 0 and are shown as 12. 13:05 becomes
    // hour 1 and minute 5, written "1:5" with the afternoon letter, without zero padding.
    int hour = time.hour() % 12;
    if (hour == 0)
        hour = 12;
    return QStringLiteral("%1:%2 %3")
        .arg(hour)
        .arg(time.minute())
        .arg(time.hour() < 12 ? TimeAMString : TimePMString);
}

// ---------------------------------------------------------------------------
// Log

int LogIndent()
{
    return T11_Routines_detail::logIndent.load();
}

void SetLogToStderr(bool on)
{
    T11_Routines_detail::logToStderr = on;
}

bool LogToStderr()
{
    return T11_Routines_detail::logToStderr;
}

bool AppendToLogFile(const QString& Line, QString* error)
{
    using namespace T11_Routines_detail;
    // Held for the echo and the file together, so lines of different threads keep the same order
    // in both.
    QMutexLocker lock(&logMutex());
    // Comes before the file is tried, so the line can still be seen on standard error when the log
    // file is not set or cannot be opened.
    if (logToStderr)
        copyToStderr((Line + u'\n').toUtf8());
    if (LogFileName.isEmpty()) {
        if (error)
            *error = QStringLiteral("the program's log file is not set");
        return false;
    }
    QFile file(LogFileName);
    const QByteArray bytes = (Line + QStringLiteral("\r\n")).toUtf8();
    // QFile buffers what it is given, so flush() is part of the test: a full disk may show up only
    // there.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(bytes) != bytes.size() || !file.flush()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void WriteLog(const QString& Text)
{
    try {
        AppendToLogFile(QString(T11_Routines_detail::logIndent.load(), u' ') + Text);
    } catch (...) {
        // The log never reports a failure of its own.
    }
}

void LogBegin(const QString& Text)
{
    // Written before the lock is taken, because WriteLog locks the same mutex, which is not
    // recursive, and would wait for itself. It also gives the heading the old indentation.
    if (!Text.isEmpty())
        WriteLog(Text);
    QMutexLocker lock(&T11_Routines_detail::logMutex());
    T11_Routines_detail::logIndent += 4;
}

void LogEnd()
{
    // Reading and storing are two steps; the lock keeps a LogBegin on another thread from being
    // lost between them.
    QMutexLocker lock(&T11_Routines_detail::logMutex());
    const int indent = T11_Routines_detail::logIndent.load();
    T11_Routines_detail::logIndent = indent > 4 ? indent - 4 : 0;
}

// ---------------------------------------------------------------------------
// Strings, tokens, variants

QVariant IIF(bool Cond, const QVariant& TrueValue, const QVariant& FalseValue)
{
    return Cond ? TrueValue : FalseValue;
}

QString VarToText(const QVariant& V)
{
    if (!V.isValid() || V.typeId() == QMetaType::Nullptr)
        throw EConvertError(QStringLiteral("Could not convert variant of type (Null) into type (String)"));
    if (V.typeId() == QMetaType::Bool)
        return V.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    if (V.userType() == qMetaTypeId<Currency>())
        return V.value<Currency>().toString();
    return V.toString();
}

bool IsTrueText(QStringView S)
{
    return S.compare(u"TRUE", Qt::CaseInsensitive) == 0;
}

// An empty text counts as empty too. A no-break space (U+00A0) lies above the blank and counts as
// content.
bool IsEmptyStr(QStringView S)
{
    for (QChar c : S)
        if (c.unicode() > u' ')
            return false;
    return true;
}

int StrToIntOrZero(QStringView S)
{
    qsizetype i = 0;
    while (i < S.size() && S[i] == u' ')
        ++i;
    bool negative = false;
    if (i < S.size() && (S[i] == u'-' || S[i] == u'+')) {
        negative = S[i] == u'-';
        ++i;
    }
    if (i == S.size())
        return 0;
    int64_t value = 0;
    for (; i < S.size(); ++i) {
        const char16_t c = S[i].unicode();
        if (c < u'0' || c > u'9')
            return 0;
        value = value * 10 + (c - u'0');
        // One more than the largest int is let through because "-2147483648" needs it; the range
        // test at the end refuses the same digits without the minus. Leaving early also keeps a
        // long row of digits from overflowing the 64-bit value.
        if (value > int64_t(std::numeric_limits<int>::max()) + 1)
            return 0;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return 0;
    return int(value);
}

QString ZeroPad(uint8_t Width, int64_t Value)
{
    QString text = QString::number(Value);
    // Width 3 turns 7 into "007"; width 16 gives 0 and pads nothing. A longer number is never cut.
    const int width = Width % 16;
    if (text.size() < width)
        text.prepend(QString(width - text.size(), u'0'));
    return text;
}

// Counts runs of non-delimiters, so "a--b" has 2, while NextToken takes three calls to use it up,
// one of them giving an empty token.
int TokenCount(QStringView S, QStringView Delims)
{
    int count = 0;
    bool inToken = false;
    for (QChar c : S) {
        const bool delim = T11_Routines_detail::isDelim(c, Delims);
        if (!delim && !inToken)
            ++count;
        inToken = !delim;
    }
    return count;
}

// Shortens the caller's S. An empty token can come from the middle of the text, so a loop should
// test S, not the token, for the end.
QString NextToken(QString& S, QStringView Delims)
{
    using T11_Routines_detail::isDelim;
    qsizetype start = 0;
    if (!S.isEmpty() && isDelim(S.front(), Delims))
        start = 1;
    qsizetype end = start;
    while (end < S.size() && !isDelim(S.at(end), Delims))
        ++end;
    const QString token = S.mid(start, end - start);
    S.remove(0, end);
    return token;
}

int NextTokenInt(QString& S, QStringView Delims)
{
    return StrToIntOrZero(NextToken(S, Delims));
}

bool NextTokenBool(QString& S, QStringView Delims)
{
    return IsTrueText(NextToken(S, Delims));
}

QString Replace(const QString& S, const QString& OldPattern, const QString& NewPattern, TReplaceFlags Flags)
{
    // An empty pattern would be found at every position without moving from forward, and the loop
    // would not end.
    if (OldPattern.isEmpty())
        return S;
    const Qt::CaseSensitivity cs = Flags.testFlag(rfIgnoreCase) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QString result;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = S.indexOf(OldPattern, from, cs);
        if (at < 0)
            break;
        result += QStringView(S).mid(from, at - from);
        result += NewPattern;
        // The search goes on after the match in S, not in the result, so replacing "a" by "aa"
        // ends normally.
        from = at + OldPattern.size();
        if (!Flags.testFlag(rfReplaceAll))
            break;
    }
    result += QStringView(S).mid(from);
    return result;
}

QString Replace(const QString& S, const QStringList& Patterns, const QStringList& Data, TReplaceFlags Flags)
{
    if (Patterns.size() != Data.size())
        ShowErrorAndAbort(QStringLiteral("Replace: number of patterns doesn't match number of data elements."));
    QString result = S;
    // Each pair works on the result of the one before: with "a" to "b" and then "b" to "c", the
    // text "a" ends as "c".
    for (qsizetype i = 0; i < Patterns.size(); ++i)
        result = Replace(result, Patterns[i], Data[i], Flags);
    return result;
}

// ---------------------------------------------------------------------------
// Ini

QVariant ReadIniValue(const QString& Section, const QString& Key, const QVariant& Default)
{
    const QString fallback = T11_Routines_detail::iniText(Default);
    if (IniFileName.isEmpty())
        return fallback;
    // The site file's answer becomes the default for the program's own file, which is how the own
    // file takes precedence. Without IniFileName the site file is not asked at all.
    const QString site = SiteIniFileName.isEmpty() ? fallback : IniFile(SiteIniFileName).readString(Section, Key, fallback);
    return IniFile(IniFileName).readString(Section, Key, site);
}

void WriteIniValue(const QString& Section, const QString& Key, const QVariant& Value)
{
    // Reading without paths falls back to the default, but a value that cannot be stored must not
    // vanish silently, so writing throws.
    if (IniFileName.isEmpty())
        throw EInOutError(QStringLiteral("Cannot write the ini file: the program's paths are not set."));
    IniFile(IniFileName).writeString(Section, Key, T11_Routines_detail::iniText(Value));
}
