#pragma once
// One statement line of a template file split into its tokens, with the place of each
// token in the line, and the edits the designer makes to such a line. An edit touches
// only the tokens it changes: the rest of the line (spacing, order, the way a value was
// quoted) stays as written, so a template under version control diffs well.

#include <QList>
#include <QString>

namespace report {

struct StatementToken {
    QString key;      // lower-case attribute name; empty for a positional or bare token
    QString value;    // without its quotes, escapes resolved
    bool quoted = false;
    int begin = 0;    // [begin, end) in the line
    int end = 0;
};

// Splits a line into tokens; false with *error set when a quoted text is not closed.
bool tokenizeStatement(const QString& line, QList<StatementToken>& tokens, QString* error = nullptr);

// A value as the format writes it: bare when it can stand so, else in quotes with
// `\"`, `\\` and `\n` escaped. quoted=true always quotes (the content of a text).
QString statementValue(const QString& value, bool quoted = false);

// Millimetres and points as templates write them: at most two decimals, no trailing zeros.
QString statementNumber(double value);
// Several of them as one value: "10,5.5,40,6".
QString statementNumbers(const QList<double>& values);

// A blank line or a comment ("# …"), which holds no statement.
bool isStatementComment(const QString& line);
// The lower-case keyword of a line's statement; empty for a blank line or a comment.
QString statementKeyword(const QString& line);

class StatementLine {
public:
    explicit StatementLine(const QString& line);

    QString text() const;   // the line as edited, its line end kept
    QString keyword() const;
    bool valid() const { return m_valid; }
    const QList<StatementToken>& tokens() const { return m_tokens; }

    // Positional tokens count from 0 (the keyword).
    QString positional(int index) const;
    void setPositional(int index, const QString& written);

    bool hasAttribute(const QString& key) const;
    QString attribute(const QString& key) const;
    // Replaces the attribute's value where it stands, or appends it to the line.
    void setAttribute(const QString& key, const QString& value, bool quoted = false);
    void removeAttribute(const QString& key);

    // A switch written bare (`bold`) or as `bold=yes|no`.
    bool flag(const QString& name) const;
    void setFlag(const QString& name, bool on);

private:
    int find(const QString& key) const;
    int findBare(const QString& name) const;
    void replace(int begin, int end, const QString& with);
    void removeToken(int index);
    void retokenize();

    QString m_line;
    QString m_lineEnd;
    QList<StatementToken> m_tokens;
    bool m_valid = true;
};

} // namespace report
