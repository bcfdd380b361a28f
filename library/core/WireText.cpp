#include "WireText.h"

#include "Errors.h"
#include "T11_LetterPairs.h"

#include <QStringDecoder>

namespace WireText_detail {

bool passesUnencoded(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '*': case '@': case '.': case '_': case '-': case '$': case '!': case '\'': case '(': case ')':
        return true;
    default:
        return false;
    }
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QString strictUtf8(const QByteArray& bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    if (decoder.hasError())
        throw EConvertError(QStringLiteral("Malformed wire text: the decoded bytes are not UTF-8 text."));
    return text;
}

} // namespace WireText_detail

namespace WireText {

QByteArray urlEncode(QByteArrayView bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    // Written through a pointer into room for the longest form: a large text
    // (a board's batch of statements) is not appended to byte by byte.
    QByteArray out(bytes.size() * 3, Qt::Uninitialized);
    char* p = out.data();
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (WireText_detail::passesUnencoded(c)) {
            *p++ = char(c);
        } else if (c == ' ') {
            *p++ = '+';
        } else {
            *p++ = '%';
            *p++ = hex[c >> 4];
            *p++ = hex[c & 0x0F];
        }
    }
    out.truncate(p - out.constData());
    return out;
}

QByteArray urlDecode(QByteArrayView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            const int hi = i + 1 < text.size() ? WireText_detail::hexValue(text[i + 1]) : -1;
            const int lo = i + 2 < text.size() ? WireText_detail::hexValue(text[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                throw EConvertError(QStringLiteral("Malformed URL-encoded text: the \"%\" at position %1 is not "
                                                   "followed by two hexadecimal digits.")
                                        .arg(i + 1));
            out += char(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

QString encodeLP(const QString& text)
{
    return EncodeLetterPairs(text.toUtf8());
}

QString decodeLP(QStringView wire)
{
    return WireText_detail::strictUtf8(DecodeLetterPairs(wire));
}

QString encodeUrlLP(const QString& text)
{
    return EncodeLetterPairs(urlEncode(text.toUtf8()));
}

QString decodeUrlLP(QStringView wire)
{
    return WireText_detail::strictUtf8(urlDecode(DecodeLetterPairs(wire)));
}

} // namespace WireText
