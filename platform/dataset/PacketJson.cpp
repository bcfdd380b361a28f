/*
 * Reads JSON from a byte buffer step by step and writes it into a growing one, checking the UTF-8
 * in both directions. The reader keeps one position, m_pos, which a successful read moves past
 * what it took and which fail reports when it throws. Strings are scanned with a local pointer and
 * copied in whole stretches, broken just by escapes. The writer appends at m_used inside a
 * QByteArray kept larger than its text, so finish or take must run before that array is used.
 */
#include "PacketJson.h"

#include "Errors.h"
#include "RowStore.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <cmath>

namespace dataset {

namespace packetjson_impl {

// The UTF-8 bytes of a code point; their count.
int encodeUtf8(char* bytes, uint cp)
{
    // The caller supplies room for four bytes and a code point up to U+10FFFF that is no
    // surrogate; neither is checked here. The first byte's high bits tell the length and each
    // later byte carries six bits: U+20AC gives E2 82 AC.
    if (cp < 0x80) {
        bytes[0] = char(cp);
        return 1;
    }
    if (cp < 0x800) {
        bytes[0] = char(0xC0 | (cp >> 6));
        bytes[1] = char(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        bytes[0] = char(0xE0 | (cp >> 12));
        bytes[1] = char(0x80 | ((cp >> 6) & 0x3F));
        bytes[2] = char(0x80 | (cp & 0x3F));
        return 3;
    }
    bytes[0] = char(0xF0 | (cp >> 18));
    bytes[1] = char(0x80 | ((cp >> 12) & 0x3F));
    bytes[2] = char(0x80 | ((cp >> 6) & 0x3F));
    bytes[3] = char(0x80 | (cp & 0x3F));
    return 4;
}

// The overloads of appendUtf8 and appendRange let readStringImpl fill a vector, a QByteArray or a
// RowColumn with the same code; a new kind of target needs one of each.
void appendUtf8(std::vector<char>& out, uint cp)
{
    char bytes[4];
    out.insert(out.end(), bytes, bytes + encodeUtf8(bytes, cp));
}

void appendUtf8(QByteArray& out, uint cp)
{
    char bytes[4];
    out.append(bytes, encodeUtf8(bytes, cp));
}

void appendUtf8(RowColumn& out, uint cp)
{
    char bytes[4];
    out.appendText(bytes, size_t(encodeUtf8(bytes, cp)));
}

void appendRange(std::vector<char>& out, const char* b, const char* e) { out.insert(out.end(), b, e); }
void appendRange(QByteArray& out, const char* b, const char* e) { out.append(b, qsizetype(e - b)); }
void appendRange(RowColumn& out, const char* b, const char* e) { out.appendText(b, size_t(e - b)); }

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The length of the valid UTF-8 sequence at p (whose first byte is 0x80 or
// more), or 0 when it is not one: the rules of the reader above (no overlong
// forms, no surrogates, nothing past U+10FFFF), which are QJsonDocument's too.
int utf8SequenceLength(const char* p, const char* end)
{
    // The first byte gives the number of continuation bytes and the top bits of the code point. A
    // stray continuation byte (80 to BF), or F8 and above, fits no pattern and gives 0.
    const unsigned char c = static_cast<unsigned char>(*p);
    int extra = 0;
    uint cp = 0;
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // Tested before the loop, which would otherwise read past end when a sequence is cut off.
    if (end - p <= extra) {
        return 0;
    }
    for (int i = 1; i <= extra; ++i) {
        const unsigned char cc = static_cast<unsigned char>(p[i]);
        if ((cc & 0xC0) != 0x80) {
            return 0;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    // The smallest code point each length may hold. C0 AF decodes to 2F, below 80, and is refused
    // as overlong; E2 82 AC decodes to 20AC, above 800, and gives 3.
    const uint minimum = extra == 1 ? 0x80 : (extra == 2 ? 0x800 : 0x10000);
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    return extra + 1;
}

// How many bytes from p on (at most end - p, in steps of eight) are plain
// ASCII that a JSON string holds as they stand: no control character, no quote,
// no backslash, nothing of 0x80 or more. Texts are mostly such runs.
inline qsizetype plainAsciiRun(const char* p, const char* end)
{
    // Eight bytes are tested per step in one word. XOR with a repeated quote turns a quote byte
    // into 00, and subtracting 01 makes that FF, whose high bit shows it. A byte below 20 shows up
    // in the same way when 20 is subtracted.
    constexpr quint64 ones = 0x0101010101010101ULL;
    constexpr quint64 highs = 0x8080808080808080ULL;
    const char* q = p;
    // Fewer than eight bytes at the end stay uncounted, and a word with one special byte is left
    // whole. A result of 0 therefore does not mean that p stands on a special byte; callers look
    // at the byte themselves.
    while (end - q >= 8) {
        quint64 v;
        // Copied with memcpy because q may stand at any alignment.
        memcpy(&v, q, 8);
        const quint64 quote = v ^ (ones * '"');
        const quint64 slash = v ^ (ones * '\\');
        // A byte below 0x20, equal to '"' or '\\', or with its high bit set.
        // (A borrow may mark the byte after a marked one as well: no matter, the word is left.)
        const quint64 bad = ((v - ones * 0x20) | (quote - ones) | (slash - ones) | v) & highs;
        if (bad != 0) {
            break;
        }
        q += 8;
    }
    return q - p;
}

// The length of a two-byte UTF-8 sequence at p (Arabic letters, for one), or 0
// when the bytes are not one.
inline int twoByteSequence(const char* p, const char* end)
{
    // C0 and C1 are left out because they could begin nothing but overlong forms. D8 A7 (U+0627)
    // gives 2. A valid longer sequence gives 0 as well, so callers follow a 0 with the full check.
    const unsigned char c = static_cast<unsigned char>(p[0]);
    return c >= 0xC2 && c <= 0xDF && end - p >= 2 && (static_cast<unsigned char>(p[1]) & 0xC0) == 0x80 ? 2 : 0;
}

} // namespace packetjson_impl

JsonReader::JsonReader(QByteArrayView text, const char* what)
    : m_data(text.data())
    , m_size(text.size())
    , m_what(what)
{
}

// Always throws, and callers depend on it: readBoolean has no return after its call. One place is
// named at most, the context before the row and the row before the field. The byte reported is
// m_pos counted from m_base, so a scan that ran ahead in a local pointer stores its place in m_pos
// first.
void JsonReader::fail(const QString& message) const
{
    QString text = QStringLiteral("Malformed %1").arg(QString::fromLatin1(m_what));
    if (!m_context.isEmpty()) {
        text += QStringLiteral(" (%1)").arg(m_context);
    } else if (m_row >= 0) {
        text += QStringLiteral(" (row %1)").arg(m_row);
    } else if (m_field >= 0) {
        text += QStringLiteral(" (field %1)").arg(m_field);
    }
    text += QStringLiteral(" at byte %1: %2").arg(m_base + m_pos).arg(message);
    throw EDatabaseError(text);
}

void JsonReader::skipBlanks()
{
    while (m_pos < m_size) {
        const char c = m_data[m_pos];
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            ++m_pos;
        } else {
            break;
        }
    }
}

void JsonReader::expect(char c)
{
    if (peek() != c) {
        if (m_pos >= m_size) {
            fail(QStringLiteral("the text ends where '%1' was expected").arg(QLatin1Char(c)));
        }
        fail(QStringLiteral("'%1' expected").arg(QLatin1Char(c)));
    }
    ++m_pos;
}

// Called after one whole value has been read: blanks may follow it, anything else is an error.
void JsonReader::expectEnd()
{
    skipBlanks();
    if (m_pos != m_size) {
        fail(QStringLiteral("unexpected text after the end"));
    }
}

// Decodes a JSON string and appends it to out, which is not cleared first. runStart marks the
// beginning of the stretch not yet copied; it is flushed at each escape and at the closing quote.
// A string of x, an escaped line feed and y thus reaches out in three pieces. Pieces appended
// before an error stay in out.
template <class Out>
void JsonReader::readStringImpl(Out& out)
{
    using namespace packetjson_impl;
    if (peek() != '"') {
        fail(QStringLiteral("a string was expected"));
    }
    ++m_pos;
    const char* p = m_data + m_pos;
    const char* end = m_data + m_size;
    const char* runStart = p;
    while (true) {
        // This can stop up to seven plain bytes short of a special one; the c < 0x80 step below
        // passes over those one at a time.
        p += plainAsciiRun(p, end);
        if (p >= end) {
            // The input is used up, so the error names its end, not the opening quote.
            m_pos = m_size;
            fail(QStringLiteral("unterminated string"));
        }
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"') {
            appendRange(out, runStart, p);
            m_pos = (p - m_data) + 1;
            return;
        }
        if (c == '\\') {
            appendRange(out, runStart, p);
            if (p + 1 >= end) {
                m_pos = p - m_data;
                fail(QStringLiteral("unterminated string"));
            }
            const char e = p[1];
            // p now stands after the escape letter, which is why the unknown escape case steps
            // back by one to report it.
            p += 2;
            switch (e) {
            case '"': appendUtf8(out, '"'); break;
            case '\\': appendUtf8(out, '\\'); break;
            case '/': appendUtf8(out, '/'); break;
            case 'b': appendUtf8(out, '\b'); break;
            case 'f': appendUtf8(out, '\f'); break;
            case 'n': appendUtf8(out, '\n'); break;
            case 'r': appendUtf8(out, '\r'); break;
            case 't': appendUtf8(out, '\t'); break;
            case 'u': {
                // Checks that four characters are left, then sums them without moving p; p is
                // advanced after success. 20AC adds up to ((2*16+0)*16+10)*16+12 = 8364.
                auto hex4 = [&](const char* q, uint* v) {
                    if (end - q < 4) {
                        return false;
                    }
                    uint r = 0;
                    for (int i = 0; i < 4; ++i) {
                        const int h = hexValue(q[i]);
                        if (h < 0) {
                            return false;
                        }
                        r = r * 16 + uint(h);
                    }
                    *v = r;
                    return true;
                };
                uint cp = 0;
                if (!hex4(p, &cp)) {
                    m_pos = p - m_data;
                    fail(QStringLiteral("bad \\u escape"));
                }
                p += 4;
                // A code point above U+FFFF is written as two escapes, and the second must follow
                // at once. D83D with DE00 gives 10000 + (3D << 10) + 200 = 1F600 in hex. Half a
                // pair has no valid UTF-8 form, so it is refused in either order.
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    uint low = 0;
                    if (end - p >= 6 && p[0] == '\\' && p[1] == 'u' && hex4(p + 2, &low) && low >= 0xDC00
                        && low <= 0xDFFF) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        p += 6;
                    } else {
                        m_pos = p - m_data;
                        fail(QStringLiteral("unpaired surrogate in \\u escape"));
                    }
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    m_pos = p - m_data;
                    fail(QStringLiteral("unpaired surrogate in \\u escape"));
                }
                // Surrogates were joined or refused above, so what is appended is valid UTF-8.
                appendUtf8(out, cp);
                break;
            }
            default:
                m_pos = p - 1 - m_data;
                fail(QStringLiteral("unknown escape"));
            }
            // The next stretch starts after the escape, which keeps its backslash and letters out
            // of the copy.
            runStart = p;
            continue;
        }
        if (c < 0x20) {
            m_pos = p - m_data;
            fail(QStringLiteral("control character in a string"));
        }
        if (c < 0x80) {
            ++p;
            continue;
        }
        // Multi-byte UTF-8: check the sequence so that no broken text enters a data set.
        if (const int two = twoByteSequence(p, end)) {
            p += two;
            continue;
        }
        // Three- and four-byte sequences come here, and two-byte ones that failed the quick test.
        // The code point is worked out just to check it; the bytes stay in the current stretch and
        // are copied unchanged.
        int extra = 0;
        uint cp = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            m_pos = p - m_data;
            fail(QStringLiteral("invalid UTF-8"));
        }
        if (end - p <= extra) {
            m_pos = p - m_data;
            fail(QStringLiteral("invalid UTF-8"));
        }
        for (int i = 1; i <= extra; ++i) {
            const unsigned char cc = static_cast<unsigned char>(p[i]);
            if ((cc & 0xC0) != 0x80) {
                m_pos = p - m_data;
                fail(QStringLiteral("invalid UTF-8"));
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        const uint minimum = extra == 1 ? 0x80 : (extra == 2 ? 0x800 : 0x10000);
        if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            m_pos = p - m_data;
            fail(QStringLiteral("invalid UTF-8"));
        }
        p += extra + 1;
    }
}

void JsonReader::readStringInto(std::vector<char>& out) { readStringImpl(out); }
void JsonReader::readStringInto(QByteArray& out) { readStringImpl(out); }
void JsonReader::readStringInto(RowColumn& out) { readStringImpl(out); }

// Returns a view of the input itself when the string is plain ASCII without escapes, and copies
// into scratch otherwise. The view holds as long as the input, or, after a copy, until scratch is
// changed; callers cannot tell which, so they must keep to the shorter of the two.
QByteArrayView JsonReader::readStringView(QByteArray& scratch)
{
    if (peek() == '"') {
        const char* start = m_data + m_pos + 1;
        const char* end = m_data + m_size;
        const char* p = start;
        while (p < end && *p != '"' && *p != '\\' && static_cast<unsigned char>(*p) >= 0x20
               && static_cast<unsigned char>(*p) < 0x80) {
            ++p;
        }
        if (p < end && *p == '"') {
            m_pos = (p - m_data) + 1;
            return QByteArrayView(start, p - start);
        }
    }
    // m_pos has not moved past the opening quote, so the string is read again from its start. A
    // value that is no string also lands here and gets its error from readStringImpl.
    scratch.clear();
    readStringImpl(scratch);
    return QByteArrayView(scratch);
}

QString JsonReader::readString()
{
    QByteArray bytes;
    readStringImpl(bytes);
    return QString::fromUtf8(bytes);
}

// Returns true for a whole number that fits 64 bits, with both results set. On false just *real is
// set, so *integer must not be used. The form of the text decides, not the value: 12.0 returns
// false. The scan enforces JSON's grammar first, since from_chars would also take 01.
bool JsonReader::readNumber(qint64* integer, double* real)
{
    skipBlanks();
    const qsizetype start = m_pos;
    qsizetype p = m_pos;
    if (p < m_size && m_data[p] == '-') {
        ++p;
    }
    if (p >= m_size || m_data[p] < '0' || m_data[p] > '9') {
        fail(QStringLiteral("a number was expected"));
    }
    // No digit may follow a leading zero: 0, -0 and 0.5 pass, 01 fails.
    if (m_data[p] == '0') {
        ++p;
        if (p < m_size && m_data[p] >= '0' && m_data[p] <= '9') {
            fail(QStringLiteral("leading zero in a number"));
        }
    }
    // The digits of a whole number are summed as they are scanned; up to 18 of them cannot
    // overflow, so most numbers need no second pass.
    quint64 sum = 0;
    const qsizetype digitsStart = p;
    while (p < m_size && m_data[p] >= '0' && m_data[p] <= '9') {
        sum = sum * 10 + quint64(m_data[p] - '0');
        ++p;
    }
    // A longer run of digits may have wrapped sum, which is then ignored while the text is
    // converted again below. -12 leaves here with -12 and -12.0.
    if (p - digitsStart <= 18 && (p >= m_size || (m_data[p] != '.' && m_data[p] != 'e' && m_data[p] != 'E'))) {
        m_pos = p;
        *integer = m_data[start] == '-' ? -qint64(sum) : qint64(sum);
        *real = double(*integer);
        return true;
    }
    bool whole = true;
    if (p < m_size && m_data[p] == '.') {
        whole = false;
        ++p;
        if (p >= m_size || m_data[p] < '0' || m_data[p] > '9') {
            m_pos = p;
            fail(QStringLiteral("digits expected after the decimal point"));
        }
        while (p < m_size && m_data[p] >= '0' && m_data[p] <= '9') {
            ++p;
        }
    }
    if (p < m_size && (m_data[p] == 'e' || m_data[p] == 'E')) {
        whole = false;
        ++p;
        if (p < m_size && (m_data[p] == '+' || m_data[p] == '-')) {
            ++p;
        }
        if (p >= m_size || m_data[p] < '0' || m_data[p] > '9') {
            m_pos = p;
            fail(QStringLiteral("digits expected in the exponent"));
        }
        while (p < m_size && m_data[p] >= '0' && m_data[p] <= '9') {
            ++p;
        }
    }
    m_pos = p;
    const char* b = m_data + start;
    const char* e = m_data + p;
    // Nineteen digits or more reach this. 9223372036854775807 still fits; 9223372036854775808 does
    // not and goes on as a double.
    if (whole) {
        const auto r = std::from_chars(b, e, *integer);
        if (r.ec == std::errc() && r.ptr == e) {
            *real = double(*integer);
            return true;
        }
    }
    const auto r = std::from_chars(b, e, *real);
    // 1e400 ends here. The position goes back to the number's first character so that the error
    // points at it.
    if (r.ec != std::errc() || r.ptr != e || !std::isfinite(*real)) {
        m_pos = start;
        fail(QStringLiteral("number out of range"));
    }
    return false;
}

bool JsonReader::readBoolean()
{
    const char c = peek();
    // The length is tested before memcmp, so a text cut off inside the word is not read past its
    // end.
    if (c == 't' && m_size - m_pos >= 4 && memcmp(m_data + m_pos, "true", 4) == 0) {
        m_pos += 4;
        return true;
    }
    if (c == 'f' && m_size - m_pos >= 5 && memcmp(m_data + m_pos, "false", 5) == 0) {
        m_pos += 5;
        return false;
    }
    fail(QStringLiteral("true or false was expected"));
}

// False leaves the position on the value for the caller to read. A word that starts with n but is
// not null throws, since no other JSON value starts that way.
bool JsonReader::tryNull()
{
    if (peek() == 'n') {
        if (m_size - m_pos >= 4 && memcmp(m_data + m_pos, "null", 4) == 0) {
            m_pos += 4;
            return true;
        }
        fail(QStringLiteral("unknown word"));
    }
    return false;
}

void JsonReader::skipValue() { skipValueAt(0); }

// Skipped text is still checked: names and strings are decoded into a vector that is thrown away,
// and numbers are parsed, so malformed input fails here as it would in a real read.
void JsonReader::skipValueAt(int depth)
{
    // Bounds the recursion. The outermost value has depth 0, so 65 arrays inside one another pass
    // and the 66th fails.
    if (depth > 64) {
        fail(QStringLiteral("nested too deeply"));
    }
    const char c = peek();
    switch (c) {
    case '{':
        ++m_pos;
        if (consume('}')) {
            return;
        }
        // The empty object has already returned, so at least one member is due. A comma right
        // before the closing brace fails because readStringInto finds no quote.
        do {
            std::vector<char> ignored;
            readStringInto(ignored);
            expect(':');
            skipValueAt(depth + 1);
        } while (consume(','));
        expect('}');
        return;
    case '[':
        ++m_pos;
        if (consume(']')) {
            return;
        }
        // As with objects, a comma needs a value after it: the bracket in [1,] reaches readNumber,
        // which refuses it.
        do {
            skipValueAt(depth + 1);
        } while (consume(','));
        expect(']');
        return;
    case '"': {
        std::vector<char> ignored;
        readStringInto(ignored);
        return;
    }
    case 't':
    case 'f': readBoolean(); return;
    case 'n': tryNull(); return;
    // peek() answers '\0' at the end of the text. Since fail throws, control does not run on into
    // default.
    case '\0': fail(QStringLiteral("the text ends where a value was expected"));
    default: {
        qint64 i = 0;
        double d = 0;
        readNumber(&i, &d);
    }
    }
}

// Writes after whatever *out already holds. The writer keeps the pointer and a direct pointer to
// the bytes, so the array must outlive it and must not be changed from outside while writing goes
// on.
JsonWriter::JsonWriter(QByteArray* out, qsizetype sizeHint)
    : m_out(out)
    , m_used(out->size())
    , m_capacity(out->size())
{
    m_data = m_out->data();
    if (sizeHint > 0) {
        grow(sizeHint);
    }
}

// Makes room for at least n more bytes; doubling keeps the number of reallocations low. With 250
// of 256 bytes used and 24 asked, the sizes compared are 274, 512 and 256, and 512 is taken. The
// bytes may move, so pointers into the old buffer are void afterwards.
void JsonWriter::grow(qsizetype n)
{
    // reserve() takes the size asked (resize() would round a large buffer up
    // to the next power of two) and reallocates in place where it can.
    const qsizetype size = std::max({m_used + n, m_capacity * 2, qsizetype(256)});
    m_out->reserve(size);
    m_out->resize(size);
    m_data = m_out->data();
    m_capacity = size;
}

// Cuts the array back to the text written. With 80000 bytes used the allowance is 80000 / 8 + 4096
// = 14096, so a capacity of 100000 is squeezed and one of 90000 is kept. Squeezing may copy the
// text, which a small saving would not repay.
void JsonWriter::finish(bool giveBack)
{
    if (m_capacity != m_used) {
        m_out->resize(m_used);
        // A buffer much larger than its text (a size hint too large, the last
        // doubling) gives the rest back.
        if (giveBack && m_capacity - m_used > m_used / 8 + 4096) {
            m_out->squeeze();
        }
        // Both resize and squeeze may move the bytes, so the pointer is fetched again.
        m_data = m_out->data();
        m_capacity = m_used;
    }
}

// Hands the text over without copying it and leaves *m_out empty. The pointer and both counts are
// reset because the buffer they described now belongs to the result.
QByteArray JsonWriter::take()
{
    m_out->resize(m_used);
    QByteArray text = std::move(*m_out);
    *m_out = QByteArray();
    m_data = nullptr;
    m_used = 0;
    m_capacity = 0;
    return text;
}

void JsonWriter::string(QStringView text) { stringUtf8(text.toUtf8()); }

// Nothing of a refused text is left in the output when this throws, because stringUtf8Checked has
// already put m_used back.
void JsonWriter::stringUtf8(QByteArrayView utf8)
{
    if (!stringUtf8Checked(utf8)) {
        throw EDatabaseError(QStringLiteral("Text that is not valid UTF-8 cannot be written as JSON."));
    }
}

// Appends the text quoted and escaped, or returns false and leaves the output as it was. Plain
// stretches are copied whole: run marks the first byte not yet copied, and an escape or the end of
// the text flushes it.
bool JsonWriter::stringUtf8Checked(QByteArrayView utf8)
{
    // Escapes as QJsonDocument writes them, so that the text is the one a
    // parse and a compact write would give.
    static const char hex[] = "0123456789abcdef";
    const qsizetype start = m_used;
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    // Room for the plain text and its quotes; an escape asks for more.
    char* out = room(utf8.size() + 2);
    *out++ = '"';
    const char* run = p;
    while (p < end) {
        p += packetjson_impl::plainAsciiRun(p, end);
        if (p >= end) {
            break;
        }
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            int n = packetjson_impl::twoByteSequence(p, end);
            if (n == 0) {
                // The quick test covers two-byte forms; a 0 from it may still be a valid longer
                // sequence, so the full check decides.
                n = packetjson_impl::utf8SequenceLength(p, end);
            }
            if (n == 0) {
                // Drops the opening quote and whatever was already copied.
                m_used = start;
                return false;
            }
            p += n;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') {
            ++p;
            continue;
        }
        memcpy(out, run, size_t(p - run));
        out += p - run;
        // Recorded before room is called: the buffer may grow there and move, and what counts as
        // written is judged by m_used. out is then taken afresh.
        m_used = out - m_data;
        // Six bytes for the longest escape, the rest of the text counted from this byte on, and
        // one for the closing quote. The final copy below therefore needs no further request.
        out = room(6 + (end - p) + 1);
        *out++ = '\\';
        switch (c) {
        case '"': *out++ = '"'; break;
        case '\\': *out++ = '\\'; break;
        case '\b': *out++ = 'b'; break;
        case '\f': *out++ = 'f'; break;
        case '\n': *out++ = 'n'; break;
        case '\r': *out++ = 'r'; break;
        case '\t': *out++ = 't'; break;
        default:
            *out++ = 'u';
            *out++ = '0';
            *out++ = '0';
            *out++ = hex[c >> 4];
            *out++ = hex[c & 15];
        }
        ++p;
        run = p;
    }
    memcpy(out, run, size_t(end - run));
    out += end - run;
    *out++ = '"';
    m_used = out - m_data;
    return true;
}

void JsonWriter::integer(qint64 value)
{
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room and its error code needs no test.
    char* out = room(24);
    const auto r = std::to_chars(out, out + 24, value);
    m_used = r.ptr - m_data;
}

void JsonWriter::real(double value)
{
    if (!std::isfinite(value)) {
        // JSON has no infinity or NaN; SQLite stores NaN as NULL too.
        null();
        return;
    }
    // As QJsonDocument writes the number it reads from the shortest text that
    // reads back exactly: a whole number of 64 bits as an integer ("-0" as
    // "0"), anything else in its own shortest form ("1e-07", "1.5e+300").
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    // Text without a point or exponent is a whole number: 12.0 prints as "12" and goes out through
    // integer. 2 to the power 64 also prints as plain digits, twenty of them, but from_chars finds
    // it too large and it falls through to the general form.
    if (std::find_if(buf, r.ptr, [](char c) { return c == '.' || c == 'e'; }) == r.ptr) {
        qint64 whole = 0;
        const auto w = std::from_chars(buf, r.ptr, whole);
        if (w.ec == std::errc() && w.ptr == r.ptr) {
            integer(whole);
            return;
        }
    }
    const QByteArray text = QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
    raw(text.constData(), text.size());
}

} // namespace dataset
