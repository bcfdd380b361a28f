/*
 * Turns bytes into pairs of letters and back. The strict decoder rejects bad input with an
 * exception that says what is wrong, while the lenient one computes a character for whatever it is
 * given and does not validate.
 */
#include "T11_LetterPairs.h"

#include "Errors.h"

QString EncodeLetterPairs(QByteArrayView S)
{
    QString out(S.size() * 2, Qt::Uninitialized);
    QChar* p = out.data();
    for (const char c : S) {
        // Plain char may be signed; the cast keeps byte >> 4 within 0 to 15 for bytes from 0x80
        // up, so 0xE9 gives "JO".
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
    // One pass: a save's batch arrives as megabytes of letter pairs.
    QByteArray out(S.size() / 2, Qt::Uninitialized);
    char* p = out.data();
    const char16_t* const text = S.utf16();
    for (qsizetype i = 0; i < S.size(); i += 2) {
        const unsigned low = unsigned(text[i]) - u'A';
        const unsigned high = unsigned(text[i + 1]) - u'A';
        // Characters below A wrap to huge unsigned values, so one test on the combined bits
        // catches a bad letter in either half.
        if ((low | high) >= 16) {
            // Positions are reported from 1: "Aq" fails at position 2.
            const qsizetype bad = low >= 16 ? i : i + 1;
            throw EConvertError(QStringLiteral("Malformed letter-pair text: the character '%1' at position %2 "
                                               "is not a letter from A to P.")
                                    .arg(QString(S[bad]))
                                    .arg(bad + 1));
        }
        *p++ = char(low + 16 * high);
    }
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
