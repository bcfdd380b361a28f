/*
 * Turns requests and replies into JSON bytes and back, and checks the types of call arguments as
 * they are read. A text parsed whole goes through parseObject; a reply whose result is to stay
 * text goes through the member scanner first, which cuts the result out so that just the other
 * members are parsed. Replies are written by encodeReplyAfter, with or without room for a 4-byte
 * length in front, and large results are laid out as several buffers or frames. What cannot be
 * decoded is thrown as ERpcError. The state kept between calls is a thread-local pointer to the
 * current part writer.
 */
#include "RpcMessage.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace RpcMessageImpl {

// The names carry their article because they end the sentence "expected ..., got ..." of
// wrongType. An absent member is Undefined and reads "got nothing".
QString jsonTypeName(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a Boolean");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a string");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("an object");
    case QJsonValue::Undefined: break;
    }
    return QStringLiteral("nothing");
}

// JSON keeps integers exactly when they were written as integers; a double with
// an integral value (1.0) is accepted as well, a fraction is not.
std::optional<qint64> integralValue(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    // The smallest qint64 is the mark for "no exact integer". A value that really is -2^63 goes on
    // to the test below and is refused there for its size.
    const qint64 asInt = v.toInteger(std::numeric_limits<qint64>::min());
    if (asInt != std::numeric_limits<qint64>::min())
        return asInt;
    const double d = v.toDouble();
    // The bound is 2^53: below it a double holds integers exactly and the cast cannot overflow.
    // 2.0 passes; 2.5 fails, since trunc gives 2.
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.007199254740992e15)
        return qint64(d);
    return std::nullopt;
}

// `what` ("request" or "reply") goes into the message. Syntax is judged before shape: "[1" is
// reported as not JSON with its offset, "[1]" as not a JSON object.
QJsonObject parseObject(const QByteArray& json, const char* what)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError)
        throw ERpcError(QStringLiteral("Malformed %1: not JSON (%2 at offset %3)")
                            .arg(QLatin1String(what), err.errorString()).arg(err.offset));
    if (!doc.isObject())
        throw ERpcError(QStringLiteral("Malformed %1: not a JSON object").arg(QLatin1String(what)));
    return doc.object();
}

// Everything of a reply but its result; true when it is an error reply (which
// carries no result).
bool readReplyMembers(const QJsonObject& o, RpcReply& r)
{
    const QJsonValue idValue = o.value(QLatin1String("id"));
    const auto id = integralValue(idValue);
    // An explicit null is the reply to a request whose id is not known. A missing "id" is
    // Undefined, not Null, and so is refused.
    if (id)
        r.id = *id;
    else if (idValue.isNull())
        r.hasId = false;
    else
        throw ERpcError(QStringLiteral("Malformed reply: \"id\" must be an integer"));

    const QJsonValue error = o.value(QLatin1String("error"));
    // A null "error" counts as none, and the reply is read as a successful one.
    if (!error.isUndefined() && !error.isNull()) {
        if (!error.isObject())
            throw ERpcError(QStringLiteral("Malformed reply: \"error\" must be an object"));
        const QJsonObject e = error.toObject();
        RpcErrorInfo info;
        // Members that are missing or of another type become an empty text or false instead of
        // failing, so that a sloppy error reply still arrives as an error. An empty class name is
        // replaced below.
        info.className = e.value(QLatin1String("class")).toString();
        info.message = e.value(QLatin1String("message")).toString();
        info.abort = e.value(QLatin1String("abort")).toBool(false);
        if (info.className.isEmpty())
            info.className = QStringLiteral("Exception");
        r.error = std::move(info);
        // Returns before "out" is looked at: in an error reply it is neither kept nor checked.
        return true;
    }
    const QJsonValue out = o.value(QLatin1String("out"));
    if (out.isArray())
        r.out = out.toArray();
    else if (!out.isUndefined() && !out.isNull())
        throw ERpcError(QStringLiteral("Malformed reply: \"out\" must be an array"));
    return false;
}

// The reply's JSON with `front` bytes of room before it (for a frame's length).
// A result given as text goes in as it stands, after the other members: the
// keys of a QJsonObject are written in order, and "result" comes after "id"
// and "out", so the bytes are those the parsed value would give.
QByteArray encodeReplyAfter(const RpcReply& reply, qsizetype front)
{
    QJsonObject o;
    // An unknown id is written as null, which readReplyMembers turns back into hasId = false.
    o.insert(QLatin1String("id"), reply.hasId ? QJsonValue(reply.id) : QJsonValue());
    // An error wins over a result, and a result sent in parts leaves no "result" member here at
    // all. A null resultText means that the value is in reply.result.
    const bool spliced = !reply.error && !reply.resultInParts && !reply.resultText.isNull();
    if (reply.error) {
        QJsonObject e;
        e.insert(QLatin1String("class"), reply.error->className);
        e.insert(QLatin1String("message"), reply.error->message);
        e.insert(QLatin1String("abort"), reply.error->abort);
        o.insert(QLatin1String("error"), e);
    } else {
        if (!spliced && !reply.resultInParts)
            o.insert(QLatin1String("result"), reply.result);
        o.insert(QLatin1String("out"), reply.out);
    }
    const QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
    if (!spliced && front == 0)
        return json;
    static constexpr char ResultKey[] = ",\"result\":";
    const QByteArrayView text = spliced ? reply.resultText.view() : QByteArrayView();
    QByteArray out;
    // sizeof counts the key's terminating zero too, so this reserves one byte more than is written
    // and the appends below need no second allocation.
    out.reserve(front + json.size() + (spliced ? qsizetype(sizeof ResultKey) + text.size() : 0));
    // These bytes are left unset; a caller that asks for room has to fill it, as encodeReplyFrame
    // does with the length.
    out.resize(front);
    if (spliced) {
        // {"id":7,"out":[]} with the text 42 becomes {"id":7,"out":[],"result":42}. The key's
        // leading comma is right because "id" and "out" are both present whenever a text is
        // spliced.
        out.append(json.constData(), json.size() - 1);  // without its closing brace
        out.append(ResultKey, qsizetype(sizeof ResultKey) - 1);
        out.append(text);
        out.append('}');
    } else {
        out.append(json);
    }
    return out;
}

// --- the member scanner of ResultForm::Text ---
//
// It follows the structure of the text and no more: strings end at an
// unescaped quote, brackets pair up by kind (at most MaxDepth deep, counted
// without recursion), outside strings only blanks, separators and the
// characters of numbers and words appear, and nothing but blanks follows the
// object. A truncated or hostile text is an ERpcError, never a read past its
// end; what a value holds is checked by whoever parses it.

constexpr int MaxDepth = 1024;

// Words its message as parseObject does for a syntax error, so a malformed text reads alike
// whichever of the two finds it.
[[noreturn]] void scanFail(const char* what, const char* why, qsizetype at)
{
    throw ERpcError(QStringLiteral("Malformed %1: not JSON (%2 at offset %3)")
                        .arg(QLatin1String(what), QLatin1String(why)).arg(at));
}

bool isBlank(unsigned char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The characters of numbers, true, false and null.
bool isWordChar(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '+'
           || c == '.';
}

qsizetype skipBlanks(const char* p, qsizetype i, qsizetype n)
{
    while (i < n && isBlank(static_cast<unsigned char>(p[i])))
        ++i;
    return i;
}

// Whether any of the 8 bytes of w is c (the classic test for a zero byte, on w ^ c…c).
inline bool hasByte(quint64 w, unsigned char c)
{
    // Puts c into each of the eight bytes; the XOR then makes a byte zero exactly where w holds c.
    const quint64 v = w ^ (0x0101010101010101ULL * c);
    // Taking 1 from a zero byte sets its top bit, and ~v drops bytes that had it set before. The
    // borrow may mark a neighbour as well, which does not matter as the answer is just whether
    // there is one.
    return ((v - 0x0101010101010101ULL) & ~v & 0x8080808080808080ULL) != 0;
}

// p[i] is a string's opening quote; returns the index past its closing quote.
// What lies between is its reader's to check.
qsizetype scanString(const char* p, qsizetype i, qsizetype n, const char* what)
{
    // Kept for the message: an unterminated string is reported where it opens, not at the end of
    // the text.
    const qsizetype start = i++;
    while (true) {
        // Eight bytes at a time past the plain text (most of a packet).
        while (n - i >= 8) {
            quint64 w;
            // Copied because p + i need not be aligned for a quint64. The byte order is of no
            // matter to hasByte.
            memcpy(&w, p + i, 8);
            if (hasByte(w, '"') || hasByte(w, '\\'))
                break;
            i += 8;
        }
        // Finds the exact place within the word that stopped the loop above, or walks the last
        // bytes when fewer than eight are left.
        while (i < n && p[i] != '"' && p[i] != '\\')
            ++i;
        if (i >= n)
            scanFail(what, "unterminated string", start);
        if (p[i] == '"')
            return i + 1;
        // After a backslash that is the text's last byte, i is n + 1. The sizes are signed, so n -
        // i is -1, both inner loops are skipped and the string is reported as unterminated.
        i += 2;  // an escape: the escaped character cannot end the string
    }
}

// The classes of the bytes outside strings.
enum ScanClass : unsigned char { ScanBad, ScanPlain, ScanQuote, ScanOpen, ScanClose };

// Built at compile time, so that scanValue classifies a byte inside brackets with one lookup.
struct ScanClasses {
    unsigned char of[256];
    constexpr ScanClasses() : of()
    {
        for (int c = 0; c < 256; ++c) {
            // The same characters as in isWordChar, and the separators include the blanks of
            // isBlank. Change them together, or a value would be accepted as a member's own value
            // and refused inside an array, or the reverse.
            const bool word = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'
                              || c == '+' || c == '.';
            const bool separator = c == ',' || c == ':' || c == ' ' || c == '\n' || c == '\r' || c == '\t';
            of[c] = word || separator ? ScanPlain : ScanBad;
        }
        // Set after the loop, which has marked these five characters as ScanBad.
        of[int('"')] = ScanQuote;
        of[int('{')] = of[int('[')] = ScanOpen;
        of[int('}')] = of[int(']')] = ScanClose;
    }
};
constexpr ScanClasses Classes;

// A value starts at p[i]; returns the index past it.
qsizetype scanValue(const char* p, qsizetype i, qsizetype n, const char* what)
{
    if (i >= n)
        scanFail(what, "the text ends where a value was expected", i);
    const unsigned char first = static_cast<unsigned char>(p[i]);
    if (first == '"')
        return scanString(p, i, n, what);
    // A number or a word is taken as a run of its characters without a check of its spelling:
    // "-1.5e3" ends at the comma after it, and "tru" passes too.
    if (first != '{' && first != '[') {
        const qsizetype start = i;
        while (i < n && isWordChar(static_cast<unsigned char>(p[i])))
            ++i;
        // Nothing was consumed, as with {"a":,} where the comma stands in the value's place.
        if (i == start)
            scanFail(what, "a value was expected", i);
        return i;
    }
    // A stack of the closing brackets still owed: {"a":[1]} pushes '}' and then ']', and takes
    // them off in reverse order.
    char closers[MaxDepth];
    int depth = 0;
    while (true) {
        if (i >= n)
            scanFail(what, "the text ends inside a value", i);
        const unsigned char c = static_cast<unsigned char>(p[i]);
        switch (Classes.of[c]) {
        // Separators are stepped over wherever they stand, so [1,,2] gets through here and is left
        // to the parser of the value.
        case ScanPlain:
            ++i;
            break;
        case ScanQuote:
            i = scanString(p, i, n, what);
            break;
        case ScanOpen:
            // Tested before the push, so that depth stays a valid index of closers.
            if (depth == MaxDepth)
                scanFail(what, "nested too deeply", i);
            closers[depth++] = c == '{' ? '}' : ']';
            ++i;
            break;
        case ScanClose:
            // depth is at least 1 here: the first byte scanned is an opening bracket, and the
            // function returns as soon as the count is back to 0.
            if (closers[depth - 1] != char(c))
                scanFail(what, "brackets do not match", i);
            ++i;
            if (--depth == 0)
                return i;
            break;
        default:
            scanFail(what, "unexpected character", i);
        }
    }
}

// Offsets into the scanned text, each end being one past the last byte. They mean something only
// together with that same text.
struct MemberExtent {
    qsizetype keyBegin;    // the key's opening quote
    qsizetype keyEnd;      // past its closing quote
    qsizetype valueBegin;
    qsizetype valueEnd;    // past the value
};

// The members of the object that is the whole text.
std::vector<MemberExtent> scanObjectMembers(QByteArrayView text, const char* what)
{
    const char* p = text.data();
    const qsizetype n = text.size();
    qsizetype i = skipBlanks(p, 0, n);
    if (i >= n || p[i] != '{') {
        // Not an object: the parser names what it is instead.
        parseObject(text.toByteArray(), what);
        // Reached when the parser accepts the text after all; without an opening brace here the
        // scan cannot go on.
        scanFail(what, "an object was expected", i);
    }
    std::vector<MemberExtent> members;
    i = skipBlanks(p, i + 1, n);
    // The empty object is handled apart because the loop demands a name at each turn. For the same
    // reason {"a":1,} is refused after its comma.
    if (i < n && p[i] == '}') {
        ++i;
    } else {
        while (true) {
            MemberExtent m{};
            if (i >= n || p[i] != '"')
                scanFail(what, "a member name was expected", i);
            m.keyBegin = i;
            i = scanString(p, i, n, what);
            m.keyEnd = i;
            i = skipBlanks(p, i, n);
            if (i >= n || p[i] != ':')
                scanFail(what, "':' was expected", i);
            i = skipBlanks(p, i + 1, n);
            m.valueBegin = i;
            i = scanValue(p, i, n, what);
            m.valueEnd = i;
            // Members are kept in the order of the text and with their repetitions; it is
            // decodeReply that refuses a second "result".
            members.push_back(m);
            i = skipBlanks(p, i, n);
            if (i < n && p[i] == ',') {
                i = skipBlanks(p, i + 1, n);
                continue;
            }
            if (i < n && p[i] == '}') {
                ++i;
                break;
            }
            scanFail(what, "',' or '}' was expected", i);
        }
    }
    if (skipBlanks(p, i, n) != n)
        scanFail(what, "text after the end", i);
    return members;
}

// Whether a member's key (with its quotes) reads `name`, escapes decoded.
bool isKey(QByteArrayView quoted, const char* name)
{
    // The key came from scanString, so it has both its quotes and at least two bytes.
    const QByteArrayView inner = quoted.sliced(1, quoted.size() - 2);
    if (!inner.contains('\\'))
        return inner == QByteArrayView(name);
    const QJsonDocument doc = QJsonDocument::fromJson('[' + quoted.toByteArray() + ']');
    return doc.isArray() && doc.array().at(0).toString() == QLatin1String(name);
}

} // namespace RpcMessageImpl

// Throws in every case; the callers rely on it and use the value right after their check.
void RpcValue::wrongType(const char* expected) const
{
    throw ERpcError(QStringLiteral("Wrong type of %1: expected %2, got %3")
                        .arg(m_what, QLatin1String(expected), RpcMessageImpl::jsonTypeName(m_value)));
}

int RpcValue::toInt() const
{
    const auto v = RpcMessageImpl::integralValue(m_value);
    if (!v)
        wrongType("an integer");
    // integralValue allows 64 bits: 2147483648 gets this far and is refused here instead of being
    // cut to a negative int.
    if (*v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max())
        throw ERpcError(QStringLiteral("Wrong value of %1: %2 is out of the range of an integer").arg(m_what).arg(*v));
    return int(*v);
}

qint64 RpcValue::toInt64() const
{
    const auto v = RpcMessageImpl::integralValue(m_value);
    if (!v)
        wrongType("an integer");
    return *v;
}

bool RpcValue::toBool() const
{
    if (!m_value.isBool())
        wrongType("a Boolean");
    return m_value.toBool();
}

double RpcValue::toDouble() const
{
    // JSON has one type for numbers, so an integer is accepted as well: 3 gives 3.0.
    if (!m_value.isDouble())
        wrongType("a number");
    return m_value.toDouble();
}

QString RpcValue::toString() const
{
    if (!m_value.isString())
        wrongType("a string");
    return m_value.toString();
}

Currency RpcValue::toCurrency() const
{
    // A JSON number is refused even when it would fit: read as a double, an amount could lose its
    // exact decimals.
    if (!m_value.isString())
        wrongType("an amount as a decimal string");
    const QString text = m_value.toString();
    Currency::ArgumentProblem problem = Currency::ArgumentProblem::None;
    const auto c = Currency::parseArgument(text, &problem);
    // The three problems throw, so *c is reached with None alone. This needs parseArgument to
    // report a problem whenever it returns no value.
    switch (problem) {
    case Currency::ArgumentProblem::None:
        break;
    case Currency::ArgumentProblem::NotAnAmount:
        throw ERpcError(QStringLiteral("Wrong value of %1: \"%2\" is not an amount").arg(m_what, text));
    case Currency::ArgumentProblem::TooFine:
        throw ERpcError(QStringLiteral("Wrong value of %1: \"%2\" has more than four decimals").arg(m_what, text));
    case Currency::ArgumentProblem::OutOfRange:
        throw ERpcError(QStringLiteral("Wrong value of %1: %2 is out of the range of an amount (it must stay below %3 either side of zero)")
                            .arg(m_what, text, QString::number(Currency::ArgumentLimitUnits)));
    }
    return *c;
}

QByteArray RpcValue::toBytes() const
{
    if (!m_value.isString())
        wrongType("base64 text");
    // Without the abort option, Qt skips characters that are not base64 and returns altered bytes
    // instead of an error.
    auto decoded = QByteArray::fromBase64Encoding(m_value.toString().toLatin1(),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw ERpcError(QStringLiteral("Wrong value of %1: not valid base64").arg(m_what));
    return std::move(*decoded);
}

QJsonObject RpcValue::toObject() const
{
    if (!m_value.isObject())
        wrongType("an object");
    return m_value.toObject();
}

QJsonArray RpcValue::toArray() const
{
    if (!m_value.isArray())
        wrongType("an array");
    return m_value.toArray();
}

RpcValue RpcValues::at(int index) const
{
    // Counted from 1 for the reader: at(0) speaks of "argument 1". The text goes along into the
    // RpcValue, so later complaints about type or range name the same argument.
    const QString what = QStringLiteral("argument %1 of %2").arg(index + 1).arg(m_call);
    if (index < 0 || index >= m_values.size())
        throw ERpcError(QStringLiteral("%1 is missing (%2 given)").arg(what).arg(m_values.size()));
    return RpcValue(m_values.at(index), what);
}

void RpcValues::expectCount(int n) const
{
    // Refuses surplus arguments too, which at() would not notice.
    if (m_values.size() != n)
        throw ERpcError(QStringLiteral("%1 takes %2 argument(s), %3 given").arg(m_call).arg(n).arg(m_values.size()));
}

RpcReply RpcReply::failure(qint64 id, RpcErrorInfo error)
{
    RpcReply r;
    r.id = id;
    r.error = std::move(error);
    return r;
}

namespace RpcMessageImpl {
// One pointer for each thread, null until a Scope sets it, so calls running on different threads
// do not see each other's writer.
thread_local RpcPartWriter* CurrentPartWriter = nullptr;
}

RpcPartWriter* RpcPartWriter::current()
{
    return RpcMessageImpl::CurrentPartWriter;
}

RpcPartWriter::Scope::Scope(RpcPartWriter* writer) : m_previous(RpcMessageImpl::CurrentPartWriter)
{
    // A writer that is null or not usable here hides the outer scope's writer rather than leaving
    // it current. The destructor puts the previous one back, so scopes must end on their own
    // thread in the reverse order of their start.
    RpcMessageImpl::CurrentPartWriter = writer && writer->usableHere() ? writer : nullptr;
}

RpcPartWriter::Scope::~Scope()
{
    RpcMessageImpl::CurrentPartWriter = m_previous;
}

namespace RpcCodec {

QByteArray encodeRequest(const RpcRequest& request)
{
    QJsonObject o;
    o.insert(QLatin1String("id"), request.id);
    o.insert(QLatin1String("call"), request.call);
    o.insert(QLatin1String("args"), request.args);
    // Written only when set; decodeRequest takes a missing "parts" as false.
    if (request.parts)
        o.insert(QLatin1String("parts"), true);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

RpcRequest decodeRequest(const QByteArray& json, std::optional<qint64>* idOut)
{
    const QJsonObject o = RpcMessageImpl::parseObject(json, "request");
    RpcRequest r;
    const auto id = RpcMessageImpl::integralValue(o.value(QLatin1String("id")));
    if (!id)
        throw ERpcError(QStringLiteral("Malformed request: \"id\" must be an integer"));
    r.id = *id;
    // Handed out as soon as it is known: if "call" or "args" then proves malformed and this
    // throws, the caller still has the id for its error reply. With a bad id it stays untouched.
    if (idOut)
        *idOut = *id;
    const QJsonValue call = o.value(QLatin1String("call"));
    if (!call.isString() || call.toString().isEmpty())
        throw ERpcError(QStringLiteral("Malformed request: \"call\" must name a method"));
    r.call = call.toString();
    const QJsonValue args = o.value(QLatin1String("args"));
    if (args.isArray())
        r.args = args.toArray();
    else if (!args.isUndefined() && !args.isNull())
        throw ERpcError(QStringLiteral("Malformed request: \"args\" must be an array"));
    r.parts = o.value(QLatin1String("parts")).toBool(false);
    return r;
}

QByteArray encodeReply(const RpcReply& reply)
{
    return RpcMessageImpl::encodeReplyAfter(reply, 0);
}

QByteArray encodeReplyFrame(const RpcReply& reply)
{
    QByteArray f = RpcMessageImpl::encodeReplyAfter(reply, 4);
    // The length is big-endian and does not count its own four bytes: 20 bytes of JSON give a
    // frame of 24 that starts 0, 0, 0, 20.
    qToBigEndian(quint32(f.size() - 4), f.data());
    return f;
}

QList<QByteArray> encodeReplyFrameParts(const RpcReply& reply)
{
    if (reply.error || reply.resultInParts || reply.resultText.isNull())
        return {encodeReplyFrame(reply)};
    // The frame of the reply without its result, then the result's text and
    // the closing brace (the same bytes as encodeReplyFrame gives).
    RpcReply rest = reply;
    rest.resultText = RpcJsonText(QByteArrayLiteral("0"));
    QByteArray head = encodeReplyFrame(rest);
    // Taken off are the length field and the "0"; the brace stays counted, since it is sent last.
    // For id 7 and an empty "out" the head is 32 bytes, so a text of 100 gives 32 - 5 + 100 = 127.
    const qsizetype payload = head.size() - 4 - 1 + reply.resultText.size();
    head.chop(2);  // the "0}"
    qToBigEndian(quint32(payload), head.data());
    // Three buffers of one frame: they have to be sent in this order with nothing between them.
    return {head, reply.resultText.bytes(), QByteArrayLiteral("}")};
}

RpcReply tooLargeReply(const RpcReply& reply, const QString& call, qint64 size, qint64 limit)
{
    RpcReply r = RpcReply::failure(
        reply.id, RpcErrorInfo{QStringLiteral("ERpcError"),
                               QStringLiteral("The result of %1 is too large to send: %2 bytes, over the limit of %3 bytes")
                                   .arg(call.isEmpty() ? QStringLiteral("the call") : call)
                                   .arg(size)
                                   .arg(limit),
                               false});
    // Keeps a reply without an id that way, so that it is still encoded with a null id.
    r.hasId = reply.hasId;
    return r;
}

RpcReply decodeReply(const QByteArray& json, ResultForm form)
{
    using namespace RpcMessageImpl;
    if (form == ResultForm::Value) {
        RpcReply r;
        const QJsonObject o = parseObject(json, "reply");
        if (readReplyMembers(o, r))
            return r;
        r.result = o.value(QLatin1String("result"));
        // A missing result becomes null, as it does in the text form below.
        if (r.result.isUndefined())
            r.result = QJsonValue();
        return r;
    }

    // The result stays text: the members are found without parsing their
    // values, the others are parsed as a small object of their own.
    const QByteArrayView text(json);
    const std::vector<MemberExtent> members = scanObjectMembers(text, "reply");
    QByteArray rest;
    rest.append('{');
    qsizetype resultBegin = -1;
    qsizetype resultEnd = -1;
    for (const MemberExtent& m : members) {
        // Compared with its escapes decoded, so a second "result" is found even when it is spelled
        // differently.
        if (isKey(text.sliced(m.keyBegin, m.keyEnd - m.keyBegin), "result")) {
            if (resultBegin >= 0)
                throw ERpcError(QStringLiteral("Malformed reply: \"result\" appears twice"));
            resultBegin = m.valueBegin;
            resultEnd = m.valueEnd;
            continue;
        }
        // More than the opening brace means that a member is there already.
        // {"id":7,"result":[1,2],"out":[]} leaves {"id":7,"out":[]} to be parsed.
        if (rest.size() > 1)
            rest.append(',');
        rest.append(text.sliced(m.keyBegin, m.valueEnd - m.keyBegin));
    }
    rest.append('}');
    RpcReply r;
    // With an error the result is dropped, as in the value form.
    if (readReplyMembers(parseObject(rest, "reply"), r))
        return r;
    r.resultText = resultBegin >= 0 ? RpcJsonText(json, resultBegin, resultEnd - resultBegin)
                                    : RpcJsonText(QByteArrayLiteral("null"));
    return r;
}

QByteArray encodeValue(const QJsonValue& value)
{
    // A QJsonDocument holds an array or an object and no bare value, so 42 is written as [42] and
    // the brackets are cut off.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.sliced(1, wrapped.size() - 2);
}

QList<QByteArray> partFrames(QByteArrayView lead, const QByteArray& piece, qint64 maxFrame)
{
    // At least 1, or the loop below would not advance; at most FrameLengthMask, so that a length
    // cannot run into the flag bits that header() adds to it.
    const qint64 step = std::max<qint64>(1, std::min<qint64>(maxFrame, FrameLengthMask));
    const qint64 total = lead.size() + piece.size();
    auto header = [](qint64 n, bool more, qsizetype room) {
        QByteArray h;
        h.reserve(4 + room);
        h.resize(4);
        qToBigEndian(quint32(n) | PartFrame | (more ? PieceContinues : 0u), h.data());
        return h;
    };
    QList<QByteArray> frames;
    // The entries of the list are buffers to send in order, not a frame each: here the header with
    // the lead and then the piece make up one frame, which saves joining them.
    if (total <= step) {
        QByteArray h = header(total, false, lead.size());
        h.append(lead);
        frames.append(std::move(h));
        if (!piece.isEmpty())
            frames.append(piece);
        return frames;
    }
    // Larger than a frame (a packet of expressions made whole): copied into
    // frames of their own.
    const QByteArray whole = lead.isEmpty() ? piece : lead.toByteArray() + piece;
    qint64 at = 0;
    do {
        const qint64 n = std::min<qint64>(step, whole.size() - at);
        // Set on each frame but the last: 10 bytes at a step of 4 go out as 4, 4 and 2, and the
        // first two carry PieceContinues.
        const bool more = at + n < whole.size();
        QByteArray f = header(n, more, n);
        f.append(whole.constData() + at, n);
        frames.append(std::move(f));
        at += n;
    } while (at < whole.size());
    return frames;
}

QByteArray frame(const QByteArray& payload)
{
    QByteArray f;
    f.resize(4 + payload.size());
    // A bare length without the PartFrame bit, unlike the headers of partFrames.
    qToBigEndian(quint32(payload.size()), f.data());
    memcpy(f.data() + 4, payload.constData(), size_t(payload.size()));
    return f;
}

} // namespace RpcCodec
