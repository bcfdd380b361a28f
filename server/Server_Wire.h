#pragma once
// Reading the arguments of a server method in their wire forms, and writing
// results that travel encoded. Every text argument arrives in the form its
// method fixes (WireText.h):
//
//   ServerWire::LP(args, 0)      letter pairs               (table, field, provider names)
//   ServerWire::UrlLP(args, 2)   URL-encoded, letter pairs  (SQL, criteria, login, rights strings)
//   ServerWire::Plain(args, 1)   as it stands
//
// The decoders are strict: a malformed argument (letters outside A–P, an odd
// length, a "%" without two hexadecimal digits, bytes that are not UTF-8) is an
// EConvertError naming the argument and the method, which the caller receives
// as an error reply. Numbers, Booleans and amounts use RpcValue's typed access
// (args.at(i).toInt(), toBool(), toCurrency()), which refuses a wrong JSON type.

#include "RpcMessage.h"

#include <QString>

namespace ServerWire {

QString LP(const RpcValues& args, int index);
QString UrlLP(const RpcValues& args, int index);
QString Plain(const RpcValues& args, int index);

// A result or out value that travels URL-encoded, then letter pairs.
QString ToUrlLP(const QString& text);

} // namespace ServerWire
