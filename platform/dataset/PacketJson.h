#pragma once
// A strict, allocation-light JSON reader and writer for data packets. The reader works on the
// UTF-8 bytes in place and lets the packet decoder put each value straight into its column,
// so a large packet is never built as a tree of JSON values first.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <vector>

namespace dataset {

class JsonReader {
public:
    // `what` names the document in error messages ("data packet").
    JsonReader(QByteArrayView text, const char* what);

    qsizetype position() const { return m_pos; }
    qsizetype remaining() const { return m_size - m_pos; }
    void setPosition(qsizetype pos) { m_pos = pos; }

    // The next significant character (after blanks), or 0 at the end.
    char peek();
    void expect(char c);
    bool consume(char c);
    void expectEnd();

    // A string at the current position: unescaped UTF-8 appended to `out`.
    void readStringInto(std::vector<char>& out);
    void readStringInto(QByteArray& out);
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
    }
    // The same for "row N", without building the text unless an error needs it.
    void setRowContext(int row)
    {
        m_context.clear();
        m_row = row;
    }
    [[noreturn]] void fail(const QString& message) const;

private:
    void skipBlanks();
    template <class Out> void readStringImpl(Out& out);
    void skipValueAt(int depth);

    const char* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
    const char* m_what;
    QString m_context;
    int m_row = -1;
};

// Appends JSON text to a byte buffer.
class JsonWriter {
public:
    explicit JsonWriter(QByteArray* out) : m_out(out) {}
    void raw(const char* text) { m_out->append(text); }
    void raw(char c) { m_out->append(c); }
    void string(QStringView text);
    void stringUtf8(QByteArrayView utf8);
    void integer(qint64 value);
    void real(double value);   // shortest text that reads back exactly; null when not finite
    void boolean(bool value) { m_out->append(value ? "true" : "false"); }
    void null() { m_out->append("null"); }

private:
    QByteArray* m_out;
};

} // namespace dataset
