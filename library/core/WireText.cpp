#include "WireText.h"

#include "Errors.h"
#include "T11_LetterPairs.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstring>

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
    // Written through a pointer: the decoded form is never longer than the text.
    QByteArray out(text.size(), Qt::Uninitialized);
    char* p = out.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            *p++ = ' ';
        } else if (c == '%') {
            const int hi = i + 1 < text.size() ? WireText_detail::hexValue(text[i + 1]) : -1;
            const int lo = i + 2 < text.size() ? WireText_detail::hexValue(text[i + 2]) : -1;
            if (hi < 0 || lo < 0)
                throw EConvertError(QStringLiteral("Malformed URL-encoded text: the \"%\" at position %1 is not "
                                                   "followed by two hexadecimal digits.")
                                        .arg(i + 1));
            *p++ = char(hi * 16 + lo);
            i += 2;
        } else {
            *p++ = c;
        }
    }
    out.truncate(p - out.constData());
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

namespace {

// Each byte's URL form already in letter pairs: one pair for a byte that
// passes or a space, three for "%XX". A board's batch sends megabytes of
// statements this way, so the two steps are one table look-up a byte.
struct UrlLetterPairs {
    char16_t letters[6];
    qsizetype count;
};

const std::array<UrlLetterPairs, 256>& urlLetterPairs()
{
    static const std::array<UrlLetterPairs, 256> table = [] {
        std::array<UrlLetterPairs, 256> t{};
        for (int b = 0; b < 256; ++b) {
            const QString pairs = EncodeLetterPairs(urlEncode(QByteArray(1, char(b))));
            t[b].count = pairs.size();
            std::copy_n(reinterpret_cast<const char16_t*>(pairs.constData()), pairs.size(), t[b].letters);
        }
        return t;
    }();
    return table;
}

} // namespace

QString encodeUrlLP(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const auto& table = urlLetterPairs();
    qsizetype length = 0;
    for (const char ch : bytes)
        length += table[static_cast<unsigned char>(ch)].count;
    // Every entry is copied whole and the end moves by its length: room for the last one's whole copy.
    QString out(length + 5, Qt::Uninitialized);
    char16_t* const begin = reinterpret_cast<char16_t*>(out.data());
    char16_t* p = begin;
    for (const char ch : bytes) {
        const UrlLetterPairs& e = table[static_cast<unsigned char>(ch)];
        memcpy(p, e.letters, sizeof e.letters);
        p += e.count;
    }
    out.truncate(p - begin);
    return out;
}

QString decodeUrlLP(QStringView wire)
{
    return WireText_detail::strictUtf8(urlDecode(DecodeLetterPairs(wire)));
}

} // namespace WireText
