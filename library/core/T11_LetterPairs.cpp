#include "T11_LetterPairs.h"

#include "Errors.h"

QString EncodeLetterPairs(QByteArrayView S)
{
    QString out(S.size() * 2, Qt::Uninitialized);
    QChar* p = out.data();
    for (const char c : S) {
        const unsigned byte = static_cast<unsigned char>(c);
        *p++ = QChar(char16_t(u'A' + (byte & 0x0F)));
        *p++ = QChar(char16_t(u'A' + (byte >> 4)));
    }
    return out;
}

QByteArray DecodeLetterPairs(QStringView S)
{
    if (S.size() % 2 != 0)
        throw EConvertError(QStringLiteral("Malformed letter-pair text: odd length (%1 characters).").arg(S.size()));
    QByteArray out(S.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < S.size(); ++i) {
        const char16_t c = S[i].unicode();
        if (c < u'A' || c > u'P')
            throw EConvertError(QStringLiteral("Malformed letter-pair text: the character '%1' at position %2 "
                                               "is not a letter from A to P.")
                                    .arg(QString(S[i]))
                                    .arg(i + 1));
    }
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = char((S[2 * i].unicode() - u'A') + 16 * (S[2 * i + 1].unicode() - u'A'));
    return out;
}

QString DecodeLetterPairsLenient(QStringView S)
{
    QString out;
    out.reserve((S.size() + 1) / 2);
    for (qsizetype i = 0; i < S.size(); i += 2) {
        const int p0 = S[i].unicode();
        const int p1 = i + 1 < S.size() ? S[i + 1].unicode() : 0;
        // The formula wraps modulo 65536 like the 16-bit character it builds.
        out += QChar(char16_t(((p0 - 65) + 16 * (p1 - 65)) & 0xFFFF));
    }
    return out;
}
