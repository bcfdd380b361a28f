/*
 * Reads and edits ini settings while leaving the lines it does not change as they were.
 * IniDocument keeps each line's text beside its parsed name and value; lookups scan the lines in
 * order, edits rewrite, insert or remove single lines, and toText joins them again. IniFile keeps
 * no document between calls: each call loads the file afresh, so changes made on disk are seen by
 * the next read. A write loads, edits and saves under one mutex.
 */
#include "IniFile.h"

#include "Errors.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStringDecoder>

namespace IniFile_detail {

QMutex& fileMutex()
{
    // One mutex serves every IniFile object in the process, so two objects naming the same file
    // still take turns. It does not hold back other processes.
    static QMutex mutex;
    return mutex;
}

bool sameName(const QString& a, const QString& b)
{
    // Blanks around a name and its letter case do not count: " Port " and "port" are the same key.
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

bool isQuote(QChar c) { return c == u'"' || c == u'\''; }

bool wrappedInQuotes(const QString& v)
{
    // The length test keeps a lone quote character from counting as both its opening and closing
    // quote. The two ends must be the same kind of quote.
    return v.size() >= 2 && isQuote(v.front()) && v.front() == v.back();
}

QString unquote(const QString& trimmedValue)
{
    return wrappedInQuotes(trimmedValue) ? trimmedValue.mid(1, trimmedValue.size() - 2) : trimmedValue;
}

// The value as it is written after "=": as given, unless reading would change
// it (blanks at either end are trimmed, one pair of surrounding quotes is
// stripped); then it goes inside double quotes.
QString quoteForFile(const QString& value)
{
    // Handled first because front() and back() need at least one character. The line then ends
    // right after "=".
    if (value.isEmpty())
        return value;
    // The value 'x' with its own single quotes is written as "'x'"; reading strips only the outer
    // pair and gives 'x' back.
    if (value.front().isSpace() || value.back().isSpace() || wrappedInQuotes(value))
        return u'"' + value + u'"';
    return value;
}

bool hasLineBreak(const QString& s)
{
    return s.contains(u'\n') || s.contains(u'\r') || s.contains(QChar(0x2028)) || s.contains(QChar(0x2029));
}

void checkSectionName(const QString& section)
{
    const QString name = section.trimmed();
    if (name.isEmpty())
        throw EConvertError(QStringLiteral("Ini file: a section name may not be empty."));
    // parse ends a section name at the first "]", so a]b would come back as a, and the section
    // just written could not be found again.
    if (hasLineBreak(name) || name.contains(u']'))
        throw EConvertError(QStringLiteral("Ini file: the section name \"%1\" may not hold \"]\" or a line break.").arg(name));
}

void checkKey(const QString& section, const QString& key)
{
    const QString name = key.trimmed();
    if (name.isEmpty())
        throw EConvertError(QStringLiteral("Ini file: an empty key in section [%1].").arg(section.trimmed()));
    // parse cuts at the first "=" and takes a leading "[" or ";" as a section or a comment, so
    // such a key would not be read back as written.
    if (hasLineBreak(name) || name.contains(u'=') || name.startsWith(u'[') || name.startsWith(u';'))
        throw EConvertError(QStringLiteral("Ini file: the key \"%1\" in section [%2] may not hold \"=\" or a line break, "
                                           "nor start with \"[\" or \";\".")
                                .arg(name, section.trimmed()));
}

void checkValue(const QString& section, const QString& key, const QString& value)
{
    // The part after a break would become a line of its own, and could be read as another key or
    // section.
    if (hasLineBreak(value))
        throw EConvertError(QStringLiteral("Ini file: the value of %1 in section [%2] may not hold a line break.")
                                .arg(key.trimmed(), section.trimmed()));
}

} // namespace IniFile_detail

// ---------------------------------------------------------------------------
// IniDocument

void IniDocument::parse(const QString& input)
{
    using namespace IniFile_detail;
    m_lines.clear();
    // The byte order mark is set aside so that it does not hide a "[" on the first line; toText
    // puts it back.
    m_bom = input.startsWith(QChar(0xFEFF));
    const QString text = m_bom ? input.mid(1) : input;
    m_eol = QStringLiteral("\n");
    // The first line end decides for the whole document, so a file with mixed line ends gets one
    // style when it is written.
    const qsizetype firstLf = text.indexOf(u'\n');
    if (firstLf > 0 && text.at(firstLf - 1) == u'\r')
        m_eol = QStringLiteral("\r\n");
    m_finalEol = text.isEmpty() || text.endsWith(u'\n');

    // Text ending in a line end splits into one empty piece too many, which is dropped; m_finalEol
    // remembers that end. Only one piece goes, so real blank lines at the end stay.
    QStringList raw = text.split(u'\n');
    if (!raw.isEmpty() && raw.last().isEmpty())
        raw.removeLast();
    for (QString lineText : raw) {
        if (lineText.endsWith(u'\r'))
            lineText.chop(1);
        Line line;
        line.text = lineText;
        const QString t = lineText.trimmed();
        if (t.startsWith(u'[')) {
            // A "[" without "]" is kept as plain text and opens no section. Anything after the "]"
            // stays in the line's text but not in the name.
            const qsizetype close = t.indexOf(u']');
            if (close > 0) {
                line.kind = Line::Section;
                line.name = t.mid(1, close - 1).trimmed();
            }
        } else if (!t.startsWith(u';')) {
            const qsizetype eq = t.indexOf(u'=');
            // A line that starts with "=" has no key and is kept as plain text.
            if (eq > 0) {
                const QString key = t.left(eq).trimmed();
                if (!key.isEmpty()) {
                    line.kind = Line::Key;
                    line.name = key;
                    // Only the first "=" separates, so a=b=c has the value b=c. A ";" after the
                    // value belongs to the value.
                    line.value = unquote(t.mid(eq + 1).trimmed());
                }
            }
        }
        m_lines.append(line);
    }
}

QString IniDocument::toText() const
{
    QString out;
    if (m_bom)
        out += QChar(0xFEFF);
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        out += m_lines[i].text;
        // The last line gets a line end only if the text had one, or if a write added a line at
        // the end.
        if (i + 1 < m_lines.size() || m_finalEol)
            out += m_eol;
    }
    return out;
}

int IniDocument::findSection(const QString& section) const
{
    // The first section of a name wins; keys in a later section of the same name are not seen by
    // lookups.
    for (int i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].kind == Line::Section && IniFile_detail::sameName(m_lines[i].name, section))
            return i;
    return -1;
}

// Gives the index just past the section's last line: the next section line, or the number of
// lines.
int IniDocument::sectionEnd(int sectionLine) const
{
    int i = sectionLine + 1;
    while (i < m_lines.size() && m_lines[i].kind != Line::Section)
        ++i;
    return i;
}

// sectionLine must be a real index from findSection; callers test for -1 first.
int IniDocument::findKey(int sectionLine, const QString& key) const
{
    const int end = sectionEnd(sectionLine);
    for (int i = sectionLine + 1; i < end; ++i)
        if (m_lines[i].kind == Line::Key && IniFile_detail::sameName(m_lines[i].name, key))
            return i;
    return -1;
}

bool IniDocument::sectionExists(const QString& section) const
{
    return findSection(section) >= 0;
}

bool IniDocument::valueExists(const QString& section, const QString& key) const
{
    const int s = findSection(section);
    return s >= 0 && findKey(s, key) >= 0;
}

QString IniDocument::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    const int s = findSection(section);
    if (s < 0)
        return defaultValue;
    const int k = findKey(s, key);
    // A key that is present with nothing after "=" returns its empty value, not the default.
    return k < 0 ? defaultValue : m_lines[k].value;
}

void IniDocument::writeString(const QString& section, const QString& key, const QString& value)
{
    using namespace IniFile_detail;
    // All checks run before the first change, so a refused write leaves the document as it was.
    checkSectionName(section);
    checkKey(section, key);
    checkValue(section, key, value);

    const int s = findSection(section);
    if (s < 0) {
        Line head;
        head.kind = Line::Section;
        head.name = section.trimmed();
        head.text = u'[' + head.name + u']';
        Line entry;
        entry.kind = Line::Key;
        entry.name = key.trimmed();
        entry.value = value;
        entry.text = entry.name + u'=' + quoteForFile(value);
        m_lines.append(head);
        m_lines.append(entry);
        // The new lines go at the very end, so the text now ends with a line end even if it did
        // not before.
        m_finalEol = true;
        return;
    }
    const int k = findKey(s, key);
    if (k >= 0) {
        Line& line = m_lines[k];
        line.value = value;
        // The key keeps the spelling it has in the file, but indentation and blanks around "=" are
        // lost on the rewritten line.
        line.text = line.name + u'=' + quoteForFile(value);
        return;
    }
    // A new key goes after the section's last key, so that comments and blank
    // lines that separate it from the next section stay where they are.
    const int end = sectionEnd(s);
    // In a section without keys the new one goes directly below the header.
    int at = s + 1;
    for (int i = s + 1; i < end; ++i)
        if (m_lines[i].kind == Line::Key)
            at = i + 1;
    Line entry;
    entry.kind = Line::Key;
    entry.name = key.trimmed();
    entry.value = value;
    entry.text = entry.name + u'=' + quoteForFile(value);
    if (at == m_lines.size())
        m_finalEol = true;
    m_lines.insert(at, entry);
}

QStringList IniDocument::readSection(const QString& section) const
{
    QStringList keys;
    const int s = findSection(section);
    if (s < 0)
        return keys;
    const int end = sectionEnd(s);
    for (int i = s + 1; i < end; ++i) {
        if (m_lines[i].kind != Line::Key)
            continue;
        // A key that occurs twice counts once (the first occurrence wins).
        bool seen = false;
        for (const QString& k : keys)
            seen = seen || IniFile_detail::sameName(k, m_lines[i].name);
        // The list gives each name as its first occurrence spells it.
        if (!seen)
            keys.append(m_lines[i].name);
    }
    return keys;
}

QStringList IniDocument::readSections() const
{
    QStringList sections;
    for (const Line& line : m_lines) {
        if (line.kind != Line::Section)
            continue;
        bool seen = false;
        for (const QString& s : sections)
            seen = seen || IniFile_detail::sameName(s, line.name);
        if (!seen)
            sections.append(line.name);
    }
    return sections;
}

// A section runs to the next header, so comments standing just above that next header go with it.
// The position is looked up again each round because removal shifts the lines.
void IniDocument::eraseSection(const QString& section)
{
    // Every occurrence goes, so that a later duplicate does not take its place.
    for (int s = findSection(section); s >= 0; s = findSection(section))
        m_lines.remove(s, sectionEnd(s) - s);
}

void IniDocument::deleteKey(const QString& section, const QString& key)
{
    const int s = findSection(section);
    if (s < 0)
        return;
    // Duplicates must go too, or the next one would become the key's value. Only the first section
    // of that name is searched.
    for (int k = findKey(s, key); k >= 0; k = findKey(s, key))
        m_lines.remove(k);
}

// ---------------------------------------------------------------------------
// IniFile

IniDocument IniFile::load(bool forWriting) const
{
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        // Reading treats an unreadable file as empty; writing must not replace
        // a file whose content it could not read.
        if (forWriting && file.exists())
            throw EInOutError(QStringLiteral("Cannot read the ini file %1: %2").arg(m_fileName, file.errorString()));
        // A missing file gives an empty document, so the first write creates the file.
        return IniDocument();
    }
    const QByteArray bytes = file.readAll();
    // A file saved by hand in a single-byte encoding is read as Latin-1 rather
    // than losing its non-UTF-8 bytes when it is written back.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    // The flag keeps the byte order mark in the decoded text, where parse looks for it.
    QString text = utf8(bytes);
    // save writes UTF-8, so a file read this way changes encoding at its next write.
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    return IniDocument(text);
}

void IniFile::save(const IniDocument& doc) const
{
    // Unbuffered: a buffered write that fails only as the file is closed
    // (a full disk) is not seen by commit(), which then puts the empty new
    // file in place of the old one.
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw EInOutError(QStringLiteral("Cannot write the ini file %1: %2").arg(m_fileName, file.errorString()));
    const QByteArray bytes = doc.toText().toUtf8();
    // The old file is replaced only by commit, after the full length was written. On a short write
    // commit is not reached, and QSaveFile discards its temporary file.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw EInOutError(QStringLiteral("Cannot write the ini file %1: %2").arg(m_fileName, file.errorString()));
}

bool IniFile::sectionExists(const QString& section) const
{
    QMutexLocker lock(&IniFile_detail::fileMutex());
    return load().sectionExists(section);
}

bool IniFile::valueExists(const QString& section, const QString& key) const
{
    QMutexLocker lock(&IniFile_detail::fileMutex());
    return load().valueExists(section, key);
}

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const
{
    QMutexLocker lock(&IniFile_detail::fileMutex());
    return load().readString(section, key, defaultValue);
}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const
{
    bool ok = false;
    // Takes no lock itself: readString does, and locking this non-recursive mutex twice in one
    // thread would deadlock. Text such as 12.5, or a number too large for int, gives the default.
    const int value = readString(section, key).trimmed().toInt(&ok);
    return ok ? value : defaultValue;
}

QStringList IniFile::readSection(const QString& section) const
{
    QMutexLocker lock(&IniFile_detail::fileMutex());
    return load().readSection(section);
}

QStringList IniFile::readSections() const
{
    QMutexLocker lock(&IniFile_detail::fileMutex());
    return load().readSections();
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value)
{
    QMutexLocker lock(&IniFile_detail::fileMutex());
    // The lock covers the load, the change and the save; released in between, another thread's
    // write could be overwritten with older content.
    IniDocument doc = load(true);
    doc.writeString(section, key, value);
    save(doc);
}

void IniFile::writeInteger(const QString& section, const QString& key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::eraseSection(const QString& section)
{
    QMutexLocker lock(&IniFile_detail::fileMutex());
    IniDocument doc = load(true);
    // With nothing to erase the file is not rewritten, nor created when it is missing.
    if (!doc.sectionExists(section))
        return;
    doc.eraseSection(section);
    save(doc);
}

void IniFile::deleteKey(const QString& section, const QString& key)
{
    QMutexLocker lock(&IniFile_detail::fileMutex());
    IniDocument doc = load(true);
    // Looks where deleteKey looks, in the first section of that name, so an absent key leaves the
    // file untouched.
    if (!doc.valueExists(section, key))
        return;
    doc.deleteKey(section, key);
    save(doc);
}
