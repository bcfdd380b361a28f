#pragma once
// Unit T11, core routines: the application's language, the program's paths,
// the trace log and the small string, token and variant helpers that every
// window of both programs uses. QtCore only.

#include <QFlags>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QTime>
#include <QVariant>

#include <atomic>
#include <cstdint>

// ---------------------------------------------------------------------------
// Language

// The reading direction of a window or of the whole application. The system
// uses only left-to-right (English) and right-to-left (Arabic).
enum TBiDiMode { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };

// The one library-wide language setting: the application's BiDiMode. The GUI
// toolkit sets it together with the Qt layout direction; the server never
// changes it, so it always answers in English. Thread-safe.
TBiDiMode ApplicationBiDiMode();
void SetApplicationBiDiMode(TBiDiMode mode);
bool ApplicationIsRightToLeft();

// TextA when the application runs right-to-left, else TextE.
QString BiText(const QString& TextA, const QString& TextE);

// A text to be shown right to left with each run of Latin script in it isolated (LEFT-TO-RIGHT
// ISOLATE … POP DIRECTIONAL ISOLATE), so that it reads in its own order: a name ending in a point
// ("Fresh Dairy Co."), a file name ("403_e.nrt"), a product name in an Arabic sentence. A run starts at
// a Latin letter (with the digits and signs joined to it, "403.nrt") and ends at its last letter or
// digit (with the signs joined to that, "Co."); numbers on their own and Arabic are left as they are.
// A text without Latin letters comes back unchanged.
QString IsolateLatinRuns(const QString& Text);

// ---------------------------------------------------------------------------
// Paths, set once at start-up from the program's home folder (the program's
// own folder, or the folder given with --home). On Linux the program file has
// no extension, so ".ini" and ".LOG" are appended to the program's name.

extern QString AppPath;      // home folder with a trailing "/"
extern QString ReportsPath;  // AppPath + "Reports/", or the installed one (UseInstalledData)
extern QString GraphicsPath; // AppPath + "Graphics/", or the installed one (UseInstalledData)
// AppPath + "EditedReports/": the templates the office changed in the report designer,
// apart from the shipped ones in ReportsPath, which a build or an upgrade replaces. A
// template there is taken before the shipped one of the same name.
extern QString EditedReportsPath;
extern QString IniFileName;  // AppPath + AppName + ".ini"
extern QString AppName;      // program file name without folder and extension
extern QString LogFileName;  // AppPath + AppName + ".LOG"
// The office's settings under the program's own (the installed server's
// /etc/norvanta/NorvantaSvr.ini): a key that IniFileName lacks is read there.
// The program never writes it. Empty: none.
extern QString SiteIniFileName;

// Start-up of the unit, once per program (a second call is ignored): seeds the
// C random generator, sets the paths from the running program and an optional
// "--home DIR" / "--home=DIR" argument (the folder is created when missing;
// an installed program without it uses InstalledClientHome()); the templates
// and icons the home does not hold itself are read where the program's come
// from (ShippedDataFolder), whatever the home,
// and records the keyboard layouts and the default time format. Throws
// EConvertError for "--home" without a folder, EInOutError when the home
// folder cannot be created.
void InitT11(int argc, char** argv);
// The same for a program that already knows its home folder.
void InitT11(const QString& homeDir, const QString& programName);

// Sets the path variables unconditionally (start-up and tests).
void SetAppPaths(const QString& homeDir, const QString& programName);

// The installed layout: the program in <prefix>/bin and the files it ships
// (report templates, icons) in <prefix>/share/norvanta. Answers that folder
// for a program folder laid out so (with a trailing "/"), else empty: a
// program in the build tree keeps its files beside it.
QString InstalledDataFolder(const QString& programDir);
// Where the program's own templates and icons are: the installed data folder,
// else the program's folder when the build put them there (Reports/ or
// Graphics/ beside it); empty when neither holds them.
QString ShippedDataFolder(const QString& programDir);
// Where an installed program keeps its files when no --home is given: the
// client in the user's data folder ($XDG_DATA_HOME/norvanta, normally
// ~/.local/share/norvanta), since the program's folder is not the user's.
QString InstalledClientHome();
// Points ReportsPath and GraphicsPath at the program's data folder (installed,
// or the build's) for each of Reports/ and Graphics/ that the home folder does
// not hold itself (a home may keep its own templates). Nothing changes when
// dataFolder is empty.
void UseInstalledData(const QString& dataFolder);

// Keyboard layouts meant to follow each control's direction. Linux
// gives a program no say over the keyboard layout: kept for reference only.
extern const QString KeyboardLayoutRightToLeft;  // "00000401"
extern const QString KeyboardLayoutLeftToRight;  // "00000409"

// The programs' default time format "h:m ampm" with the Arabic morning and
// afternoon letters, used wherever a time is shown without its own format:
// nine hours five minutes in the morning reads "9:5 ص".
extern const QString TimeAMString;  // "ص"
extern const QString TimePMString;  // "م"
QString FormatDefaultTime(const QTime& time);

// ---------------------------------------------------------------------------
// Trace log: one file per program (LogFileName), opened and closed for every
// line so that any window or thread may append to it.

extern std::atomic_bool TraceOn;  // trace lines of the message routines; off at start
// Spaces written before each log line; never negative.
int LogIndent();

// Appends LogIndent spaces, Text and CR LF to the log. Never throws; a line
// that cannot be written is lost. Thread-safe.
void WriteLog(const QString& Text);
// WriteLog(Text) when Text is not empty, then indents later lines by 4 more.
void LogBegin(const QString& Text = QString());
// Indents later lines by 4 less, never below 0.
void LogEnd();

// Appends Line as it stands and CR LF to the log file under the log's lock,
// and to stderr when the log echoes there. False, with the reason in *error,
// when the file cannot be written. WriteLog and AppendLogLine use it.
bool AppendToLogFile(const QString& Line, QString* error = nullptr);

// When on (a headless server), every log line is also written to stderr.
void SetLogToStderr(bool on);
bool LogToStderr();

// ---------------------------------------------------------------------------
// Strings, tokens, variants

// TrueValue when Cond, else FalseValue (both already evaluated by the caller).
QVariant IIF(bool Cond, const QVariant& TrueValue, const QVariant& FalseValue);
template <typename T>
T IIF(bool Cond, const T& TrueValue, const T& FalseValue) { return Cond ? TrueValue : FalseValue; }

// A Boolean gives "TRUE"/"FALSE"; anything else its text. Throws EConvertError
// for a Null (invalid) variant, which has no text.
QString VarToText(const QVariant& V);
// S equals "TRUE" ignoring case.
bool IsTrueText(QStringView S);
// S holds nothing but blanks and control characters.
bool IsEmptyStr(QStringView S);
// The decimal integer S (optional leading blanks and sign), 0 when S is not one.
int StrToIntOrZero(QStringView S);
// Decimal text of Value, left-padded with "0" to (Width mod 16) characters.
QString ZeroPad(uint8_t Width, int64_t Value);

// Delimiter sets hold characters 0 to 255 only; a character above 255 in
// Delims is never a delimiter.
int TokenCount(QStringView S, QStringView Delims);
// Drops one leading delimiter, then takes characters up to the next delimiter,
// which stays at the front of S: "12-5-2024" gives 12, 5, 2024; "a--b" gives
// a, "" and b.
QString NextToken(QString& S, QStringView Delims);
int NextTokenInt(QString& S, QStringView Delims);
bool NextTokenBool(QString& S, QStringView Delims);

enum TReplaceFlag { rfReplaceAll = 1, rfIgnoreCase = 2 };
Q_DECLARE_FLAGS(TReplaceFlags, TReplaceFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TReplaceFlags)

// Replaces the first (or, with rfReplaceAll, every) occurrence of OldPattern,
// scanning left to right without overlaps. An empty OldPattern changes nothing.
QString Replace(const QString& S, const QString& OldPattern, const QString& NewPattern, TReplaceFlags Flags);
// Replaces Patterns[i] by Data[i], pair by pair in order. Arrays of different
// lengths: ShowErrorAndAbort.
QString Replace(const QString& S, const QStringList& Patterns, const QStringList& Data, TReplaceFlags Flags);

// ---------------------------------------------------------------------------
// Per-workstation ini file (IniFileName), opened for every call.

// The key's text as a string variant: from IniFileName, else from
// SiteIniFileName, else Default as text (a Boolean default reads
// "True"/"False").
QVariant ReadIniValue(const QString& Section, const QString& Key, const QVariant& Default);
// Writes Value as text (a Boolean as "True"/"False"), creating file, section
// and key as needed. Throws EInOutError when the file cannot be written and
// EConvertError for a section, key or value that the ini format cannot hold.
void WriteIniValue(const QString& Section, const QString& Key, const QVariant& Value);
