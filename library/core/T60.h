#pragma once
// Unit T60: the older routine unit the older classes use (message holder, older controls, older date and
// time fields). Many routines are twins of T11's with small differences, kept where a caller relies on
// them. Message boxes go through the library's message routines;
// the keyboard player and the speech object have no counterpart here and do nothing.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTime>

namespace T60 {

// The library's version text (shown by the older components' About property).
QString VersionText();

// True when S holds an Arabic letter (hamza to ghain, feh to yeh), the tatweel or the sign "×": the
// characters code page 1256 places at 193..223, 225, 227..230, 236 and 237.
bool HasArabic(QStringView S);

// Error box (right-to-left when the text is Arabic); ShowErrorAndAbort then throws the silent abort.
void ShowError(const QString& Msg);
[[noreturn]] void ShowErrorAndAbort(const QString& Msg);
// Yes/No question, No focused unless DefaultYes; true for Yes.
bool Confirm(const QString& Msg, bool DefaultYes);

// Appends Line to the log without indentation.
void WriteLog(const QString& Line);

// Speech was never switched on; the calls are accepted and do nothing.
void EnableTextToSpeech();
void Speak(const QString& Text);
// The key-string player has no counterpart (its one user opens a list directly); it plays nothing and
// answers True.
bool SendKeys(const QString& Keys, bool Wait);

// Base64 of the text's UTF-8 bytes (RFC 4648 alphabet, "=" padding, no line breaks).
QString EncodeBase64(const QString& S);
// The inverse. A length that is not a multiple of 4 throws Exception "Base64: Incorrect string format".
// Characters outside the alphabet are not refused: "+" counts as 62, any other as 63.
QString DecodeBase64(const QString& S);

bool IsEmptyStr(QStringView S);
// As T11's NextToken, but every leading delimiter is dropped, not only one: "--a" gives "a".
QString NextToken(QString& S, QStringView Delims);
int TokenCount(QStringView S, QStringView Delims);
QString ZeroPad(qint64 Value, int Width);
int StrToIntOrZero(QStringView S);

// As T11's, without the test for a positive date: an invalid date gives 0.
int DateToInt(const QDate& D);
// The Gregorian day of an integer date; an invalid date when the parts do not form one.
QDate IntToDate(int Date);
int TimeToInt(const QTime& T);
// The time HHMM div 100 : HHMM mod 100, the value read as unsigned 16 bits; an invalid time otherwise
// (1360 is invalid).
QTime IntToTime(int HHMM);

}  // namespace T60
