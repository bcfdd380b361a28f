#pragma once
// A strict, allocation-light JSON reader and writer for data packets. The reader works on the
// UTF-8 bytes in place and lets the packet decoder put each value straight into its column,
// so a large packet is never built as a tree of JSON values first.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstring>
#include <vector>

namespace dataset {

class RowColumn;

class JsonReader {
public:
    // `what` names the document in error messages ("data packet").
    JsonReader(QByteArrayView text, const char* what);

    // Where the text stands in a larger one (a piece of it): error messages
    // count bytes from there.
    void setBase(qsizetype base) { m_base = base; }

    qsizetype position() const { return m_pos; }
    const char* text() const { return m_data; }
    qsizetype remaining() const { return m_size - m_pos; }
    void setPosition(qsizetype pos) { m_pos = pos; }

    // The next significant character (after blanks), or 0 at the end. A packet has no blanks
    // between its values, so the usual case is one look at the next byte.
    char peek()
    {
        if (m_pos < m_size && static_cast<unsigned char>(m_data[m_pos]) > ' ') {
            return m_data[m_pos];
        }
        skipBlanks();
        return m_pos < m_size ? m_data[m_pos] : '\0';
    }
    void expect(char c);
    bool consume(char c)
    {
        if (peek() == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    void expectEnd();

    // A string at the current position: unescaped UTF-8 appended to `out`.
    void readStringInto(std::vector<char>& out);
    void readStringInto(QByteArray& out);
    // Into a text column's current value (between its beginUtf8 and endUtf8).
    void readStringInto(RowColumn& out);
    QString readString();
    // A string's UTF-8 as a view of the text itself when it holds no escapes (else unescaped
    // into scratch); valid until the next read.
    QByteArrayView readStringView(QByteArray& scratch);

    // A number at the current position. True when it is written as a whole number that
    // fits in 64 bits (then *integer holds it); *real always holds its value.
    bool readNumber(qint64* integer, double* real);
    bool readBoolean();   // true or false
    bool tryNull();       // consumes null when it is next

    // Skips one value of any kind, checking its syntax.
    void skipValue();

    // Adds a context to every later error ("row 12, field 'Name_a'"); empty clears it.
    void setContext(const QString& context)
    {
        m_context = context;
        m_row = -1;
        m_field = -1;
    }
    // The same for "row N", without building the text unless an error needs it.
    void setRowContext(int row)
    {
        m_context.clear();
        m_row = row;
        m_field = -1;
    }
    // The same for "field N".
    void setFieldContext(int field)
    {
        m_context.clear();
        m_row = -1;
        m_field = field;
    }
    [[noreturn]] void fail(const QString& message) const;

private:
    void skipBlanks();
    template <class Out> void readStringImpl(Out& out);
    void skipValueAt(int depth);

    const char* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
    qsizetype m_base = 0;
    const char* m_what;
    QString m_context;
    int m_row = -1;
    int m_field = -1;
};

// Appends JSON text to a byte buffer. Strings and numbers come out as QJsonDocument writes them
// in compact form. The buffer grows by doubling in place (a large text is not copied at every
// step); while the writer works it is longer than the text, and finish() (or the writer's end)
// cuts it to the text. Nothing else may touch the buffer meanwhile.
class JsonWriter {
public:
    // sizeHint: the bytes expected, reserved at once (0: none).
    explicit JsonWriter(QByteArray* out, qsizetype sizeHint = 0);
    ~JsonWriter() { finish(); }
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    // Cuts the buffer to the text written so far; writing may go on afterwards. A buffer
    // much larger than its text gives the rest back unless `giveBack` is false.
    void finish(bool giveBack = true);
    // The text written so far, handed out; the writer goes on into an empty buffer.
    QByteArray take();
    qsizetype size() const { return m_used; }
    // Room for n more bytes at once (a large piece about to be written).
    void reserve(qsizetype n)
    {
        if (m_capacity - m_used < n) {
            grow(n);
        }
    }

    void raw(const char* text, qsizetype n)
    {
        memcpy(room(n), text, size_t(n));
        m_used += n;
    }
    void raw(const char* text) { raw(text, qsizetype(strlen(text))); }
    void raw(char c)
    {
        *room(1) = c;
        ++m_used;
    }
    void string(QStringView text);
    // Throws EDatabaseError when the bytes are not valid UTF-8.
    void stringUtf8(QByteArrayView utf8);
    // The same, answering false (and writing nothing) when they are not.
    bool stringUtf8Checked(QByteArrayView utf8);
    void integer(qint64 value);
    void real(double value);   // shortest text that reads back exactly; null when not finite
    void boolean(bool value) { value ? raw("true") : raw("false"); }
    void null() { raw("null"); }

private:
    // Room for n more bytes at the end of the text.
    char* room(qsizetype n)
    {
        if (m_capacity - m_used < n) {
            grow(n);
        }
        return m_data + m_used;
    }
    void grow(qsizetype n);

    QByteArray* m_out;
    char* m_data = nullptr;
    qsizetype m_used = 0;
    qsizetype m_capacity = 0;  // the buffer's size while the writer works
};

} // namespace dataset
