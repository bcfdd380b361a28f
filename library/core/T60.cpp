/*
 * Offers message boxes, a plain log line, Base64, token helpers and dates and times packed into
 * integers, under the namespace T60. Messages are turned into a MessageRequest, with caption and
 * direction taken from the text itself, and handed to the current presenter. Several text helpers
 * forward to the global functions of the same name, while NextToken has its own rule for
 * delimiters.
 */
#include "T60.h"

#include "Errors.h"
#include "T11.h"

#include <QFile>

namespace T60_detail {

bool isDelim(QChar c, QStringView delims)
{
    return c.unicode() <= 255 && delims.contains(c);
}

int base64Value(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 'A' && u <= 'Z')
        return u - 'A';
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 26;
    if (u >= '0' && u <= '9')
        return u - '0' + 52;
    if (u == '+')
        return 62;
    return 63;  // "/" and anything else outside the alphabet
}

}  // namespace T60_detail

namespace T60 {

QString VersionText()
{
    return QStringLiteral("T60 components, version 4.0");
}

// One matching character is enough, so a mixed text counts as Arabic. Arabic-Indic digits lie
// outside these ranges and do not count by themselves.
bool HasArabic(QStringView S)
{
    for (QChar c : S) {
        const char16_t u = c.unicode();
        if ((u >= 0x0621 && u <= 0x063A) || (u >= 0x0640 && u <= 0x064A) || u == 0x00D7)
            return true;
    }
    return false;
}

void ShowError(const QString& Msg)
{
    // The box is captioned and laid out in the language of the text itself.
    const bool arabic = HasArabic(Msg);
    MessageRequest r;
    r.kind = MessageKind::Error;
    r.routine = "T60.ShowError";
    r.text = Msg;
    r.caption = arabic ? QStringLiteral(" خطأ ") : QStringLiteral(" Error ");
    r.rightToLeft = arabic;
    CurrentMessagePresenter()->present(r);
}

// Never returns normally: EAbort is thrown once the presenter has come back, so the caller's
// remaining steps are skipped.
void ShowErrorAndAbort(const QString& Msg)
{
    T60::ShowError(Msg);
    throw EAbort();
}

bool Confirm(const QString& Msg, bool DefaultYes)
{
    const bool arabic = HasArabic(Msg);
    MessageRequest r;
    r.kind = MessageKind::Question;
    r.routine = "T60.Confirm";
    r.text = Msg;
    r.caption = arabic ? QStringLiteral(" تنبيه ") : QStringLiteral(" Alert ");
    r.rightToLeft = arabic;
    r.defaultYes = DefaultYes;
    return CurrentMessagePresenter()->present(r);
}

void WriteLog(const QString& Line)
{
    // No indentation, unlike T11's log; a line that cannot be written is lost, as with T11's.
    QFile f(LogFileName);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write((Line + QStringLiteral("\r\n")).toUtf8());
}

void EnableTextToSpeech() {}

void Speak(const QString&) {}

bool SendKeys(const QString&, bool)
{
    return true;
}

QString EncodeBase64(const QString& S)
{
    return QString::fromLatin1(S.toUtf8().toBase64());
}

// Four characters of 6 bits make a 24-bit group, that is three bytes, less one for each "=". For
// "QQ==" the values 16, 16, 0, 0 give 0x410000; with two pads just the first byte, 0x41, is kept:
// "A".
QString DecodeBase64(const QString& S)
{
    if (S.size() % 4 != 0)
        throw Exception(QStringLiteral("Base64: Incorrect string format"));
    QByteArray out;
    out.reserve(S.size() / 4 * 3);
    for (int i = 0; i < S.size(); i += 4) {
        int pad = 0;
        quint32 group = 0;
        for (int j = 0; j < 4; ++j) {
            const QChar c = S.at(i + j);
            int v = 0;
            if (c == QLatin1Char('=')) {
                ++pad;
            } else {
                v = T60_detail::base64Value(c);
            }
            group = (group << 6) | quint32(v);
        }
        out.append(char((group >> 16) & 0xFF));
        if (pad < 2)
            out.append(char((group >> 8) & 0xFF));
        if (pad < 1)
            out.append(char(group & 0xFF));
    }
    return QString::fromUtf8(out);
}

bool IsEmptyStr(QStringView S)
{
    // The leading "::" matters in these forwarding functions: without it the name would find the
    // function itself and call it without end.
    return ::IsEmptyStr(S);
}

QString NextToken(QString& S, QStringView Delims)
{
    // Skips all leading delimiters, where the global NextToken drops one: "a--b" gives "a" and "b"
    // with no empty token between, in step with TokenCount.
    int i = 0;
    while (i < S.size() && T60_detail::isDelim(S.at(i), Delims))
        ++i;
    int j = i;
    while (j < S.size() && !T60_detail::isDelim(S.at(j), Delims))
        ++j;
    const QString token = S.mid(i, j - i);
    S.remove(0, j);
    return token;
}

int TokenCount(QStringView S, QStringView Delims)
{
    return ::TokenCount(S, Delims);
}

QString ZeroPad(qint64 Value, int Width)
{
    // The global function takes the width first, the reverse of this one.
    return ::ZeroPad(uint8_t(Width), Value);
}

int StrToIntOrZero(QStringView S)
{
    return ::StrToIntOrZero(S);
}

int DateToInt(const QDate& D)
{
    if (!D.isValid())
        return 0;
    // 5 March 2024 becomes 20240305, so the numbers sort as the dates do. An invalid date is 0,
    // which IntToDate turns back into an invalid date.
    return D.year() * 10000 + D.month() * 100 + D.day();
}

QDate IntToDate(int Date)
{
    return QDate(Date / 10000, (Date % 10000) / 100, Date % 100);
}

int TimeToInt(const QTime& T)
{
    // 9:35 becomes 935. Midnight and an invalid time both give 0, and IntToTime reads 0 as
    // midnight.
    return T.isValid() ? T.hour() * 100 + T.minute() : 0;
}

QTime IntToTime(int HHMM)
{
    const quint16 v = quint16(HHMM);
    if (HHMM < 0 || HHMM > 0xFFFF)
        return QTime();
    // An hour or minute out of range, as in 1275, gives an invalid QTime.
    return QTime(v / 100, v % 100);
}

}  // namespace T60
