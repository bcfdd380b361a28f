#pragma once
// Text arguments on the wire. Each text argument of a server method travels in
// one of three forms, fixed per argument by the method:
//
//   LP      letter pairs of the text's UTF-8 bytes (table, field and provider
//           names, the arguments of Get_Next_ID);
//   URL+LP  the UTF-8 bytes URL-encoded, then letter pairs (SQL texts,
//           criteria, statements, login name and password, rights strings);
//   plain   as it stands (numbers, dates and the texts their methods name).
//
// Both programs encode and decode through this module only. The decoders are
// strict: malformed input is an EConvertError with a clear message, never
// decoded garbage.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace WireText {

// URL encoding of bytes: ASCII letters and digits and * @ . _ - $ ! ' ( )
// pass unchanged, a space becomes "+", every other byte "%XX" with upper-case
// hexadecimal digits.
QByteArray urlEncode(QByteArrayView bytes);
// "+" becomes a space and "%XX" that byte; every other byte passes. A "%" not
// followed by two hexadecimal digits is an EConvertError.
QByteArray urlDecode(QByteArrayView text);

// LP: letter pairs of the UTF-8 bytes of text.
QString encodeLP(const QString& text);
// Inverse of encodeLP; throws EConvertError for malformed letter pairs or
// bytes that are not UTF-8.
QString decodeLP(QStringView wire);

// URL+LP: UTF-8, then URL encoding, then letter pairs.
QString encodeUrlLP(const QString& text);
// Inverse of encodeUrlLP; throws EConvertError for malformed letter pairs, a
// bad "%" escape or bytes that are not UTF-8.
QString decodeUrlLP(QStringView wire);

} // namespace WireText
