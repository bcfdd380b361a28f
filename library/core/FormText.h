#pragma once
// The text form in which windows store their tables of texts, one value per
// line inside parentheses:
//
//   BiStrings.Items = (
//     1
//     1
//     'العميل'
//     'Customer ')
//
// Integers are decimal; strings are in single quotes with a quote doubled;
// control characters are written as #13 and the like between quoted pieces
// ('a'#13#10'b'); a string may be continued on the next line with "+".
// The text is UTF-8 once written to a file.

#include <QString>
#include <QStringList>

namespace FormText {

// 'text' with quotes doubled and control characters as #n.
QString quoted(const QString& text);

// Builds "Name = (" + one indented value per line + ")".
QString property(const QString& name, const QStringList& values);

// Reads the values of one property. Every read throws EConvertError naming
// the line for text that is not what is expected.
class Reader {
public:
    explicit Reader(const QString& text) : m_text(text) {}

    bool atEnd();
    // When the text starts with a property name and "=", reads them and
    // returns the name; otherwise returns an empty name and reads nothing.
    QString readPropertyName();
    void expect(QChar c);
    bool tryRead(QChar c);
    int readInteger();
    QString readString();

    [[noreturn]] void fail(const QString& what) const;

private:
    void skipBlanks();
    int line() const;
    QString m_text;
    qsizetype m_pos = 0;
};

} // namespace FormText
