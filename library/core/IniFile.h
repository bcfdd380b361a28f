#pragma once
// The per-workstation ini file in the Windows ini format:
//
//   [Section]
//   Key=Value
//
// Sections and keys match without regard to case; the first occurrence of a
// section or key wins. Values are written as given (no escaping) and read with
// the blanks around them trimmed; a value that has leading or trailing blanks,
// or that is itself wrapped in quotes, is written inside double quotes, which
// reading strips, so every value reads back exactly as it was written. Lines
// that are neither a section, a key nor a comment are ignored on reading and
// kept on writing, as are comments, blank lines and the file's line ends.
// The file is UTF-8. (QSettings is no substitute: it escapes keys, quotes
// values and matches sections case-sensitively.)

#include <QString>
#include <QStringList>
#include <QList>

// The parsed text of one ini file; no file access.
class IniDocument {
public:
    IniDocument() = default;
    explicit IniDocument(const QString& text) { parse(text); }

    void parse(const QString& text);
    QString toText() const;

    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    // The value, or defaultValue when the section or key is missing.
    QString readString(const QString& section, const QString& key, const QString& defaultValue = QString()) const;
    // Throws EConvertError when the section, key or value cannot be stored in
    // the format (line breaks, a key with "=" or starting with "[" or ";", a
    // section with "]", an empty name).
    void writeString(const QString& section, const QString& key, const QString& value);
    // Keys of a section in file order.
    QStringList readSection(const QString& section) const;
    QStringList readSections() const;
    void eraseSection(const QString& section);
    void deleteKey(const QString& section, const QString& key);

private:
    struct Line {
        enum Kind { Other, Section, Key } kind = Other;
        QString text;   // the line as it stands in the file
        QString name;   // section or key name (trimmed)
        QString value;  // key value (unquoted)
    };
    int findSection(const QString& section) const;                 // line index or -1
    int sectionEnd(int sectionLine) const;                         // index after its last line
    int findKey(int sectionLine, const QString& key) const;        // line index or -1

    QList<Line> m_lines;
    QString m_eol = QStringLiteral("\n");
    bool m_bom = false;
    bool m_finalEol = true;
};

// An ini file on disk. Every call reads the file afresh and every write saves
// it at once (atomically, through a temporary file), so a value written by one
// window is seen by the next read anywhere. Calls of all IniFile objects in the
// process are serialised. A missing or unreadable file reads as empty.
class IniFile {
public:
    explicit IniFile(const QString& fileName) : m_fileName(fileName) {}
    const QString& fileName() const { return m_fileName; }

    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    QString readString(const QString& section, const QString& key, const QString& defaultValue = QString()) const;
    // The decimal integer stored there, defaultValue when missing or not a number.
    int readInteger(const QString& section, const QString& key, int defaultValue) const;
    QStringList readSection(const QString& section) const;
    QStringList readSections() const;

    // Throw EConvertError for names or values the format cannot hold and
    // EInOutError when the file cannot be written.
    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInteger(const QString& section, const QString& key, int value);
    void eraseSection(const QString& section);
    void deleteKey(const QString& section, const QString& key);

private:
    IniDocument load(bool forWriting = false) const;
    void save(const IniDocument& doc) const;
    QString m_fileName;
};
