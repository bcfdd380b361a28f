#pragma once
// Unit T11, letter pairs: any bytes as a text of the sixteen letters A to P,
// two letters per byte, the low four bits first ("abc" is "BGCGDG"). The
// system carries wire arguments and stored secrets this way so that they hold
// plain letters only. Text is turned into bytes (UTF-8) before it is encoded;
// WireText.h does that for the wire.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Two letters per byte: letter (b mod 16), then letter (b div 16).
QString EncodeLetterPairs(QByteArrayView S);

// The strict inverse, for everything that arrives from outside (wire
// arguments, stored values): throws EConvertError for an odd length or a
// character that is not a capital letter from A to P.
QByteArray DecodeLetterPairs(QStringView S);

// The stored files' decoding formula, which refuses nothing: each pair p0 p1
// gives the character ((p0 - 65) + 16 * (p1 - 65)) mod 65536, and a final
// single character p0 gives (p0 - 65 - 1040) mod 65536. For well-formed text
// it gives the byte values as characters 0 to 255. Nothing of ours needs it;
// it exists to read values that an old tool may have produced.
QString DecodeLetterPairsLenient(QStringView S);
