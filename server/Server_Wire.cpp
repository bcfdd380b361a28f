/*
 * Decodes text arguments of server methods and encodes text results, leaving the wire formats
 * themselves to WireText.
 */
#include "Server_Wire.h"

#include "Errors.h"
#include "WireText.h"

namespace ServerWireImpl {

// Fetching the argument stays outside the try, so a missing index or wrong type keeps its own
// error; only a decoder's Exception is reworded to name the argument.
template <class Decode>
QString decodeArgument(const RpcValues& args, int index, Decode decode)
{
    const RpcValue value = args.at(index);
    const QString wire = value.toString();
    try {
        return decode(wire);
    } catch (const Exception& e) {
        throw EConvertError(QStringLiteral("Wrong value of %1: %2").arg(value.what(), e.message()));
    }
}

} // namespace ServerWireImpl

namespace ServerWire {

QString LP(const RpcValues& args, int index)
{
    return ServerWireImpl::decodeArgument(args, index, [](const QString& w) { return WireText::decodeLP(w); });
}

QString UrlLP(const RpcValues& args, int index)
{
    return ServerWireImpl::decodeArgument(args, index, [](const QString& w) { return WireText::decodeUrlLP(w); });
}

QString Plain(const RpcValues& args, int index)
{
    return args.at(index).toString();
}

QString ToUrlLP(const QString& text)
{
    return WireText::encodeUrlLP(text);
}

} // namespace ServerWire
