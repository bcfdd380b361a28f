/*
 * Sends RPC requests over one blocking socket, either as length-prefixed JSON frames over TCP or
 * as HTTP POSTs, and turns the answers into RpcReply values. Both exchange methods work in the
 * same order: drop a connection found dead, connect if needed, start the deadline, write the
 * request, read the answer. The TCP side writes its JSON with a writer of its own and can take a
 * result in parts before the final reply. The HTTP side keeps a session token between calls, so
 * its session does not depend on the connection. A malformed or oversized answer that leaves the
 * place in the stream in doubt closes the socket, and the next call connects again.
 */
#include "RpcClientChannels.h"

#include "RpcNetwork.h"
#include "RpcTls.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QUrl>
#include <QtEndian>

#include <new>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

RpcTcpChannel::RpcTcpChannel(RpcConnectionParams params)
    : m_params(std::move(params)), m_maxFrameSize(RpcCodec::DefaultMaxMessageSize)
{
}

RpcTcpChannel::~RpcTcpChannel() = default;

// Does nothing on a connected socket, so each exchange can call it. Connecting is given a full
// timeout() of its own, because the deadline of a call starts only after this returns.
void RpcTcpChannel::open()
{
    if (!m_socket.isConnected())
        m_socket.connect(m_params.hostName, quint16(m_params.port), timeout(), m_params.describe(), m_params.tls);
}

void RpcTcpChannel::close()
{
    m_socket.close();
}

void RpcTcpChannel::watchPeerClose(std::function<void()> closed)
{
    m_socket.setOnPeerClosed(std::move(closed));
}

bool RpcTcpChannel::isOpen() const
{
    return m_socket.isConnected();
}

// Must run before open(), which would leave a dead socket alone as long as it still counts as
// connected.
void RpcTcpChannel::dropClosedConnection()
{
    // Between calls the server sends nothing: anything readable now is its end
    // of the connection (a server that stopped), and a request written there
    // would be lost without an answer.
    if (m_socket.isConnected() && m_socket.isStale())
        m_socket.close();
}

namespace RpcClientFramesImpl {

// Compact JSON as Qt writes it, appended to a buffer that grows by doubling.
// Texts of ASCII characters (every encoded text the wire carries) are escaped
// here in one pass; any other scalar, rare and short, is written by Qt itself,
// so that the bytes are Qt's whatever the value.
class JsonOut {
public:
    // Keeps a reference only, so the buffer must outlive the writer. No pointer into the buffer is
    // kept between calls, which lets requestFrame append its own pieces in between.
    explicit JsonOut(QByteArray& out) : m_out(out) {}

    void value(const QJsonValue& v)
    {
        switch (v.type()) {
        case QJsonValue::String:
            text(v.toString());
            break;
        case QJsonValue::Array:
            array(v.toArray());
            break;
        case QJsonValue::Object:
            object(v.toObject());
            break;
        case QJsonValue::Bool:
            m_out += v.toBool() ? "true" : "false";
            break;
        case QJsonValue::Null:
            m_out += "null";
            break;
        // Numbers come here, so their digits are formatted by Qt.
        default:
            viaQt(v);
        }
    }

    void object(const QJsonObject& o)
    {
        m_out += '{';
        bool first = true;
        // QJsonObject iterates in key order, which is the order in which Qt writes the members.
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (!first)
                m_out += ',';
            first = false;
            text(it.key());
            m_out += ':';
            value(it.value());
        }
        m_out += '}';
    }

    void array(const QJsonArray& a)
    {
        m_out += '[';
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (i > 0)
                m_out += ',';
            value(a.at(i));
        }
        m_out += ']';
    }

private:
    // Reserves one byte per character plus two quotes, adds five for each escape, and cuts off
    // what was not used at the end. For a, newline, b it reserves 5 bytes, then 5 more, writes 6
    // with the quotes and drops 4.
    void text(const QString& s)
    {
        const char16_t* const begin = reinterpret_cast<const char16_t*>(s.constData());
        const char16_t* const end = begin + s.size();
        // Where this text begins in the buffer, so that a half-written text can be taken back.
        const qsizetype start = m_out.size();
        char* p = room(s.size() + 2);
        *p++ = '"';
        const char16_t* c = begin;
#ifdef __SSE2__
        // Sixteen characters at a time: narrowed to bytes and stored; a block
        // that holds a character to escape is written again one by one below.
        const __m128i high = _mm_set1_epi16(qint16(0xff80));
        const __m128i control = _mm_set1_epi8(0x1f);
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        // No escape has been written while this loop runs, so p is just one byte (the opening
        // quote) ahead of the characters done, and a store of 16 bytes stays inside the reserved
        // room.
        while (end - c >= 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + 8));
            // The mask keeps bits 7 to 15 of each character. Only if they are zero in all eight
            // lanes of a|b is every character below 0x80, and then all sixteen mask bits are set.
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), high), _mm_setzero_si128())) != 0xffff)
                break;  // a character beyond ASCII: Qt writes the text
            // Values below 0x80 pass through the saturating pack unchanged, first those of a, then
            // those of b.
            const __m128i bytes = _mm_packus_epi16(a, b);
            // SSE2 has no unsigned byte "less than", so a control character is found as a byte
            // equal to its minimum with 0x1f: 0x0a stays 0x0a and matches, 0x41 becomes 0x1f and
            // does not.
            const __m128i special = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(bytes, control), bytes),
                                                 _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
            // Neither c nor p has moved for this block, so the loop below takes it up from its
            // first character, and the rest of the text with it.
            if (_mm_movemask_epi8(special) != 0)
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), bytes);
            p += 16;
            c += 16;
        }
#endif
        static const char hex[] = "0123456789abcdef";
        // Also writes the last characters that do not fill a block of sixteen.
        for (; c != end; ++c) {
            const char16_t u = *c;
            // Taking the buffer back to start removes the opening quote too, since viaQt writes
            // the whole text with its own quotes.
            if (u >= 0x80) {
                m_out.truncate(start);
                return viaQt(QJsonValue(s));
            }
            if (u >= 0x20 && u != '"' && u != '\\') {
                *p++ = char(u);
                continue;
            }
            // Up to six bytes in place of one: room for them, and for the rest of the text as it stands.
            const qsizetype at = p - m_out.constData();
            // This may move the buffer and leave p dangling, hence the offset taken before and the
            // pointer rebuilt after. Five is enough: the longest escape has six bytes and one is
            // already counted.
            room(5);
            p = m_out.data() + at;
            *p++ = '\\';
            switch (u) {
            case '"': *p++ = '"'; break;
            case '\\': *p++ = '\\'; break;
            case '\b': *p++ = 'b'; break;
            case '\f': *p++ = 'f'; break;
            case '\n': *p++ = 'n'; break;
            case '\r': *p++ = 'r'; break;
            case '\t': *p++ = 't'; break;
            default:
                *p++ = 'u';
                *p++ = '0';
                *p++ = '0';
                *p++ = hex[u >> 4];
                *p++ = hex[u & 0xf];
            }
        }
        *p++ = '"';
        // Without this cut, reserved bytes that were never written would follow the closing quote.
        m_out.truncate(p - m_out.constData());
    }

    void viaQt(const QJsonValue& v)
    {
        // A QJsonDocument holds an array or an object, not a bare scalar, so the value is wrapped
        // in an array: 7 becomes [7], and the middle byte is appended.
        const QByteArray one = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
        m_out.append(one.constData() + 1, one.size() - 2);  // without the array's brackets
    }

    // `n` more bytes at the end, to be written through the pointer returned.
    char* room(qsizetype n)
    {
        const qsizetype at = m_out.size();
        // Doubling keeps the total copying in proportion to the final size. With 4090 bytes used
        // of 4096, asking for 10 needs 4100 and reserves 8192.
        if (at + n > m_out.capacity())
            m_out.reserve(qMax(at + n, 2 * m_out.capacity()));
        // The new bytes have no defined content until the caller writes them or truncates them
        // away.
        m_out.resize(at + n);
        return m_out.data() + at;
    }

    QByteArray& m_out;
};

} // namespace RpcClientFramesImpl

// Builds a four-byte big-endian length followed by the JSON. A call "A" with id 1 and no arguments
// gives {"args":[],"call":"A","id":1}, 29 bytes, so the header is 00 00 00 1d.
QByteArray RpcClientFrames::requestFrame(const RpcRequest& request)
{
    // The members in the order Qt writes an object's: by name.
    QByteArray frame;
    frame.reserve(4096);
    // Holds the place of the length, which is known only once the JSON is complete.
    frame.resize(4);
    RpcClientFramesImpl::JsonOut out(frame);
    frame += "{\"args\":";
    out.array(request.args);
    frame += ",\"call\":";
    out.value(request.call);
    frame += ",\"id\":";
    out.value(request.id);
    if (request.parts)
        frame += ",\"parts\":true";
    frame += '}';
    // The length counts the JSON alone, without these four bytes.
    qToBigEndian(quint32(frame.size() - 4), frame.data());
    return frame;
}

// Throws on a request over the limit before any of it is written, so the connection stays usable.
QByteArray RpcTcpChannel::frameOf(const RpcRequest& request) const
{
    RpcRequest wire = request;
    // Parts are asked for only when there is a sink to take them; readReply treats parts that come
    // without one as malformed. The flag is set on a copy because the caller's request is const.
    wire.parts = request.partSink != nullptr;
    QByteArray frame = RpcClientFrames::requestFrame(wire);
    const qint64 payload = frame.size() - 4;
    if (payload > m_maxFrameSize)
        throw ERpcError(QStringLiteral("The request %1 is too large (%2 bytes)").arg(request.call).arg(payload));
    return frame;
}

RpcReply RpcTcpChannel::readReply(const RpcRequest& request, const QDeadlineTimer& deadline)
{
    // The parts of a result come first, each piece handed on as it is complete;
    // then the reply. A piece its reader refused is remembered and the rest read
    // past, so that the connection stays in step: the server's error, if the
    // reply is one, wins (as it would over a result in one piece).
    qint64 total = 0;
    bool parts = false;
    QByteArray piece;
    std::optional<RpcErrorInfo> refused;
    // Always throws, so nothing after a call to it runs. The socket is closed because the
    // announced bytes are still unread and would be taken for the next header.
    auto tooLarge = [&](qint64 length) {
        m_socket.close();
        throw ERpcConnectionError(QStringLiteral("Connection to %1 closed: the answer to %2 is over the limit (%3 bytes)")
                                      .arg(m_params.describe(), request.call).arg(length));
    };
    quint32 raw = 0;
    // Each turn reads one frame. A result in two pieces, the first split over two frames, arrives
    // as part+continues, part, part, and then a frame without the part flag, which is the reply
    // and ends the loop.
    for (;;) {
        const QByteArray header = m_socket.readExactly(4, deadline, request.call);
        raw = qFromBigEndian<quint32>(header.constData());
        if (!(raw & RpcCodec::PartFrame))
            break;
        const qint64 length = raw & RpcCodec::FrameLengthMask;
        // Counts the bytes of all part frames of this reply. The frame limit applies to one frame
        // at a time, so the sum needs a limit of its own.
        total += length;
        if (!request.partSink) {
            m_socket.close();
            throw ERpcError(QStringLiteral("Malformed answer from %1 to %2: a result in parts that was not asked for")
                                .arg(m_params.describe(), request.call));
        }
        if (length > m_maxFrameSize || total > RpcCodec::MaxResultInParts)
            tooLarge(total);
        QByteArray body = m_socket.readExactly(length, deadline, request.call);
        // start() is called once, at the first part frame and before any add().
        if (!parts) {
            parts = true;
            request.partSink->start();
        }
        // A piece that fits in one frame is moved, not copied.
        if (piece.isEmpty())
            piece = std::move(body);
        else
            piece.append(body);
        if (raw & RpcCodec::PieceContinues)
            continue;
        if (!refused) {
            try {
                // The exchange empties piece before add() runs, so it is empty even when add()
                // throws.
                request.partSink->add(std::exchange(piece, QByteArray()));
            } catch (const Exception& e) {
                refused = RpcErrorInfo{e.className(), e.message(), false};
            } catch (const std::bad_alloc&) {
                refused = RpcErrorInfo{QStringLiteral("EOutOfMemory"), QStringLiteral("Out of memory"), false};
            } catch (const std::exception& e) {
                refused = RpcErrorInfo{QStringLiteral("Exception"), QString::fromLocal8Bit(e.what()), false};
            }
        }
        // Drops a piece that was skipped after a refusal; left in place, it would look like an
        // unfinished piece when the reply comes.
        piece = QByteArray();
    }
    if (qint64(raw) > m_maxFrameSize)
        tooLarge(raw);
    const QByteArray body = m_socket.readExactly(raw, deadline, request.call);
    RpcReply reply;
    try {
        // Bytes left here mean that the last part frame announced a continuation and the reply
        // came instead.
        if (!piece.isEmpty())
            throw ERpcError(QStringLiteral("Malformed answer from %1 to %2: a piece of the result was not finished")
                                .arg(m_params.describe(), request.call));
        reply = RpcCodec::decodeReply(body, resultForm(request));
    } catch (...) {
        m_socket.close();
        throw;
    }
    // What the reader refused is the call's error, as if the result had come in one piece.
    if (parts && !reply.error) {
        // With nothing refused, the optional is empty and the error stays unset. With a refusal,
        // the reply carries that error and does not claim a result in parts.
        reply.resultInParts = !refused;
        reply.error = refused;
    }
    return reply;
}

RpcReply RpcTcpChannel::exchange(const RpcRequest& request)
{
    dropClosedConnection();
    open();
    const RpcBlockingSocket::Exchange exchanging(m_socket);
    // One deadline covers writing and reading: of 60 seconds, a write that takes 20 leaves 40 for
    // the whole answer, however many frames it has.
    const QDeadlineTimer deadline(timeout());
    m_socket.writeAll(frameOf(request), deadline, request.call);
    return readReply(request, deadline);
}

// Needs at least one request, since front() on an empty vector is undefined. All requests and
// replies share one deadline, and a remote error comes back inside its reply without stopping the
// ones after it.
std::vector<RpcReply> RpcTcpChannel::exchangeMany(const std::vector<RpcRequest>& requests)
{
    dropClosedConnection();
    open();
    const RpcBlockingSocket::Exchange exchanging(m_socket);
    const QDeadlineTimer deadline(timeout());
    QByteArray frames;
    // All frames are built before the first byte is written, so one request over the limit means
    // that none is sent.
    for (const RpcRequest& r : requests)
        frames += frameOf(r);
    m_socket.writeAll(frames, deadline, requests.front().call);
    std::vector<RpcReply> replies;
    replies.reserve(requests.size());
    try {
        for (const RpcRequest& r : requests)
            replies.push_back(readReply(r, deadline));
    } catch (...) {
        // Replies still owed would answer the next call: the connection cannot go on.
        m_socket.close();
        throw;
    }
    return replies;
}

// ---------------------------------------------------------------------------

namespace RpcHttpChannelImpl {

constexpr qint64 MaxHeaderBytes = 64 * 1024;

// Turns " /a b/ " into /a%20b/rpc, and an empty path or only slashes into /rpc. Inner slashes are
// kept. A percent sign is encoded too, so the path must be given unencoded: %20 would become
// %2520.
QByteArray routePath(const QString& urlPath)
{
    QString p = urlPath.trimmed();
    while (p.startsWith(QLatin1Char('/')))
        p.remove(0, 1);
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    if (p.isEmpty())
        return QByteArrayLiteral("/rpc");
    return '/' + QUrl::toPercentEncoding(p, "/") + "/rpc";
}

struct Head {
    int status = 0;
    QByteArray reason;
    // Stays -1 when the header is absent, which differs from a valid empty body of 0.
    qint64 contentLength = -1;
    QByteArray session;
    bool close = false;
    bool chunked = false;
};

// Splits at line feeds and trims each line, which also removes the carriage returns. Names are
// compared in lower case, as HTTP ignores their case; when a header is repeated, the last one
// counts.
Head parseHead(const QByteArray& head)
{
    Head h;
    const QList<QByteArray> lines = head.split('\n');
    const QByteArray statusLine = lines.value(0).trimmed();
    const QList<QByteArray> parts = statusLine.split(' ');
    bool ok = false;
    if (parts.size() >= 2 && parts[0].startsWith("HTTP/1."))
        h.status = parts[1].toInt(&ok);
    if (!ok)
        throw ERpcError(QStringLiteral("Malformed HTTP answer: \"%1\"").arg(QString::fromLatin1(statusLine.left(80))));
    // Skips the first two words and their spaces: in "HTTP/1.1 404 Not Found" that is 8 + 3 + 2 =
    // 13, leaving "Not Found". Without a reason the result is empty.
    h.reason = statusLine.mid(parts[0].size() + parts[1].size() + 2);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // Skips blank lines and lines that have no name before a colon.
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            h.contentLength = value.toLongLong(&ok);
            if (!ok || h.contentLength < 0)
                throw ERpcError(QStringLiteral("Malformed HTTP answer: bad Content-Length"));
        } else if (name == "x-session") {
            h.session = value;
        } else if (name == "connection") {
            h.close = value.toLower().contains("close");
        } else if (name == "transfer-encoding") {
            h.chunked = value.toLower().contains("chunked");
        }
    }
    return h;
}

} // namespace RpcHttpChannelImpl

// The path is built from m_params because params has already been moved from, so m_params must be
// declared before m_path in the class.
RpcHttpChannel::RpcHttpChannel(RpcConnectionParams params)
    : m_params(std::move(params)), m_path(RpcHttpChannelImpl::routePath(m_params.urlPath)),
      m_maxBodySize(RpcCodec::DefaultMaxMessageSize)
{
}

RpcHttpChannel::~RpcHttpChannel() = default;

void RpcHttpChannel::open()
{
    if (!m_socket.isConnected())
        m_socket.connect(m_params.hostName, quint16(m_params.port), timeout(), m_params.describe(), m_params.tls);
}

// Leaves m_token alone, so the next call connects again and names the same session.
void RpcHttpChannel::close()
{
    m_socket.close();
}

bool RpcHttpChannel::isOpen() const
{
    return m_socket.isConnected();
}

RpcReply RpcHttpChannel::exchange(const RpcRequest& request)
{
    using namespace RpcHttpChannelImpl;
    // The server may have closed an idle keep-alive connection; that is found
    // before the request goes out, so nothing is ever sent twice.
    if (m_socket.isStale())
        m_socket.close();
    open();
    const RpcBlockingSocket::Exchange exchanging(m_socket);
    const QDeadlineTimer deadline(timeout());

    const QByteArray body = RpcCodec::encodeRequest(request);
    if (body.size() > m_maxBodySize)
        throw ERpcError(QStringLiteral("The request %1 is too large (%2 bytes)").arg(request.call).arg(body.size()));
    QByteArray message;
    message.reserve(body.size() + 256);
    // An IPv6 address needs brackets to keep its colons apart from the port's: ::1 becomes [::1].
    const QByteArray host = m_params.hostName.contains(QLatin1Char(':')) ? '[' + m_params.hostName.toUtf8() + ']'
                                                                        : m_params.hostName.toUtf8();
    message += "POST " + m_path + " HTTP/1.1\r\nHost: " + host + ':' + QByteArray::number(m_params.port)
               + "\r\nContent-Type: application/json\r\nConnection: keep-alive\r\nContent-Length: "
               + QByteArray::number(body.size()) + "\r\n";
    // The token is empty until an answer has named a session, so the first request goes without
    // the header.
    if (!m_token.isEmpty())
        message += "X-Session: " + m_token + "\r\n";
    message += "\r\n";
    message += body;
    m_socket.writeAll(message, deadline, request.call);

    const Head head = [&] {
        try {
            return parseHead(m_socket.readUntil("\r\n\r\n", MaxHeaderBytes, deadline, request.call));
        } catch (const ERpcConnectionError&) {
            throw;
        } catch (...) {
            // After a malformed head it is not known where the body ends, so the connection cannot
            // carry another call.
            m_socket.close();
            throw;
        }
    }();
    // Content-Length is the only way this reader finds the end of a body; a chunked answer is
    // refused even if it also gives a length.
    if (head.chunked || head.contentLength < 0) {
        m_socket.close();
        throw ERpcError(QStringLiteral("Malformed HTTP answer to %1: no Content-Length").arg(request.call));
    }
    if (head.contentLength > m_maxBodySize) {
        m_socket.close();
        throw ERpcConnectionError(QStringLiteral("Connection to %1 closed: the answer to %2 is over the limit (%3 bytes)")
                                      .arg(m_params.describe(), request.call).arg(head.contentLength));
    }
    const QByteArray replyBody = m_socket.readExactly(head.contentLength, deadline, request.call);
    // Done only after the body has been read, since the server announces the close along with this
    // answer.
    if (head.close)
        m_socket.close();
    // Checked after the body has been read, so that a connection kept alive stands at the start of
    // the next answer.
    if (head.status != 200)
        throw ERpcConnectionError(QStringLiteral("%1 answered HTTP %2 %3")
                                      .arg(m_params.describe()).arg(head.status).arg(QString::fromLatin1(head.reason)));
    // Taken before decoding, so a session named along with an error reply is kept too.
    if (!head.session.isEmpty())
        m_token = head.session;
    RpcReply reply = RpcCodec::decodeReply(replyBody, resultForm(request));
    // The server's answer to a token it does not know (an idle session that
    // ended, or a server that restarted): the request was not run. The token is
    // forgotten, so the next request opens a new session.
    if (reply.error && head.session.isEmpty() && !m_token.isEmpty()
        && reply.error->className == QLatin1String("ERpcError")
        && reply.error->message.startsWith(QLatin1String("Unknown or expired session"))) {
        // The case is recognised by an answer without X-Session, the error's class name and the
        // start of its message, so the server's wording matters here: if it changed, the old token
        // would be kept and sent again.
        m_token.clear();
        throw ERpcSessionLostError(reply.error->message);
    }
    return reply;
}
