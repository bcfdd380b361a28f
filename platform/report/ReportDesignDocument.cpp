#include "ReportDesignDocument.h"

#include "ReportError.h"
#include "ReportStatement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUndoCommand>

#include <algorithm>

namespace report {

// One change of the document: its lines before and after. Steps of the same merge key
// (the arrow keys moving the same objects) join into one.
class DesignLinesCommand : public QUndoCommand {
public:
    DesignLinesCommand(DesignDocument* doc, QStringList before, QStringList after, const QString& label, QString mergeKey)
        : QUndoCommand(label), m_doc(doc), m_before(std::move(before)), m_after(std::move(after)), m_mergeKey(std::move(mergeKey))
    {
    }
    void redo() override { m_doc->setLines(m_after); }
    void undo() override { m_doc->setLines(m_before); }
    int id() const override { return m_mergeKey.isEmpty() ? -1 : 1; }
    bool mergeWith(const QUndoCommand* other) override
    {
        const auto* next = static_cast<const DesignLinesCommand*>(other);
        if (next->m_mergeKey != m_mergeKey || next->m_before != m_after) {
            return false;
        }
        m_after = next->m_after;
        return true;
    }

private:
    DesignDocument* m_doc;
    QStringList m_before;
    QStringList m_after;
    QString m_mergeKey;
};

namespace detail_design {

bool isComment(const QString& line)
{
    const QString t = line.trimmed();
    return t.isEmpty() || t.startsWith(u'#');
}

QString keywordOf(const QString& line)
{
    return isComment(line) ? QString() : StatementLine(line).keyword();
}

bool isObjectKeyword(const QString& k)
{
    return k == QLatin1String("text") || k == QLatin1String("line") || k == QLatin1String("rect")
        || k == QLatin1String("image") || k == QLatin1String("qr") || k == QLatin1String("check");
}

QString indentOf(const QString& line)
{
    int i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) {
        ++i;
    }
    return line.left(i);
}

QString geometryText(const QList<double>& v)
{
    QStringList parts;
    for (const double d : v) {
        parts << statementNumber(d);
    }
    return parts.join(u',');
}

// An object's statement moved by `delta` (its first positional is its place).
QString movedStatement(const QString& line, QPointF delta)
{
    StatementLine s(line);
    const QStringList parts = s.positional(1).split(u',');
    if (parts.size() != 4) {
        return line;
    }
    QList<double> v;
    for (const QString& p : parts) {
        v << p.trimmed().toDouble();
    }
    v[0] += delta.x();
    v[1] += delta.y();
    if (s.keyword() == QLatin1String("line")) {
        v[2] += delta.x();
        v[3] += delta.y();
    }
    s.setPositional(1, geometryText(v));
    return s.text();
}

QString errorLineOf(const QString& message, int* line)
{
    static const QRegularExpression where(QStringLiteral(":(\\d+): "));
    const QRegularExpressionMatch m = where.match(message);
    *line = m.hasMatch() ? m.captured(1).toInt() : 0;
    return message;
}

} // namespace detail_design

DesignDocument::DesignDocument(QObject* parent) : QObject(parent)
{
}

bool DesignDocument::open(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("Cannot read the report template %1: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    const QString text = QString::fromUtf8(bytes);
    // Bytes that are not UTF-8 would be written back changed: such a file is shown,
    // never saved as it stands.
    openText(text, path);
    m_loaded = bytes;
    if (text.toUtf8() != bytes) {
        m_undecodable = m_lines;
        setLines(m_lines);
    }
    return true;
}

void DesignDocument::openText(const QString& text, const QString& path)
{
    m_path = path;
    QString t = text;
    m_bom = t.startsWith(QChar(0xfeff));
    if (m_bom) {
        t.remove(0, 1);
    }
    m_loaded.clear();
    m_undecodable.clear();
    m_undo.clear();
    setLines(t.split(u'\n'));
    m_undo.setClean();
}

void DesignDocument::setLines(const QStringList& lines)
{
    m_lines = lines;
    m_places.clear();
    try {
        m_template = Template::parse(text(), m_path.isEmpty() ? QString() : m_path);
        m_template.folder = m_path.isEmpty() ? QString() : QFileInfo(m_path).absolutePath();
        m_valid = true;
        m_error.clear();
        m_errorLine = 0;
    } catch (const EReportError& e) {
        m_template = Template();
        m_valid = false;
        m_error = detail_design::errorLineOf(e.message(), &m_errorLine);
    }
    if (!m_undecodable.isEmpty() && m_lines == m_undecodable) {
        m_template = Template();
        m_valid = false;
        m_errorLine = 1;
        for (int i = 0; i < m_lines.size(); ++i) {
            if (m_lines[i].contains(QChar(QChar::ReplacementCharacter))) {
                m_errorLine = i + 1;
                break;
            }
        }
        m_error = QStringLiteral("%1:%2: the file is not UTF-8 text").arg(QFileInfo(m_path).fileName()).arg(m_errorLine);
    }
    for (int b = 0; b < m_template.bands.size(); ++b) {
        const Band& band = m_template.bands[b];
        m_places.insert(lineOf(band), Place{b, -1, -1, -1});
        for (int i = 0; i < band.items.size(); ++i) {
            m_places.insert(lineOf(band.items[i]), Place{b, i, -1, -1});
        }
    }
    for (int t = 0; t < m_template.tables.size(); ++t) {
        const Table& table = m_template.tables[t];
        m_places.insert(lineOf(table), Place{-1, -1, t, -1});
        for (int c = 0; c < table.columns.size(); ++c) {
            m_places.insert(lineOf(table.columns[c]), Place{-1, -1, t, c});
        }
    }
    emit changed();
}

bool DesignDocument::fail(const QString& error)
{
    m_error = error;
    return false;
}

bool DesignDocument::apply(const QStringList& after, const QString& label, const QString& mergeKey)
{
    if (after == m_lines) {
        return true;
    }
    try {
        Template::parse(after.join(u'\n'), m_path);
    } catch (const EReportError& e) {
        return fail(e.message());
    }
    m_undo.push(new DesignLinesCommand(this, m_lines, after, label, mergeKey));
    return true;
}

bool DesignDocument::checkLines(const QList<int>& lines, bool itemsOnly)
{
    if (!m_valid) {
        return fail(m_error);
    }
    if (lines.isEmpty()) {
        return fail(QStringLiteral("nothing is selected"));
    }
    for (const int line : lines) {
        const Place p = placeOf(line);
        const bool ok = itemsOnly ? p.item >= 0 : (p.band >= 0 || p.table >= 0);
        if (!ok) {
            return fail(QStringLiteral("line %1 is not an object of the template").arg(line + 1));
        }
    }
    return true;
}

DesignDocument::Place DesignDocument::placeOf(int line) const
{
    return m_places.value(line);
}

const Item* DesignDocument::itemAt(int line) const
{
    const Place p = placeOf(line);
    return p.item >= 0 ? &m_template.bands[p.band].items[p.item] : nullptr;
}

const Band* DesignDocument::bandAt(int line) const
{
    const Place p = placeOf(line);
    return p.band >= 0 && p.item < 0 ? &m_template.bands[p.band] : nullptr;
}

QString DesignDocument::content(int line) const
{
    const StatementLine s(m_lines.value(line));
    return s.keyword() == QLatin1String("image") ? s.attribute(QStringLiteral("value")) : s.positional(2);
}

bool DesignDocument::setGeometry(const QList<int>& lines, const QList<QRectF>& rects, const QString& label, bool merge)
{
    if (!checkLines(lines, true) || lines.size() != rects.size()) {
        return false;
    }
    QStringList after = m_lines;
    for (int i = 0; i < lines.size(); ++i) {
        const Item& item = *itemAt(lines[i]);
        const QRectF r = rects[i];
        StatementLine s(after[lines[i]]);
        if (item.kind == Item::Kind::Line) {
            // The ends keep their places in the object's box.
            const QRectF old = item.rect;
            const auto map = [&](QPointF p) {
                const double fx = old.width() > 0 ? (p.x() - old.left()) / old.width() : 0;
                const double fy = old.height() > 0 ? (p.y() - old.top()) / old.height() : 0;
                return QPointF(r.left() + fx * r.width(), r.top() + fy * r.height());
            };
            const QPointF a = map(item.line.p1());
            const QPointF b = map(item.line.p2());
            s.setPositional(1, detail_design::geometryText({a.x(), a.y(), b.x(), b.y()}));
        } else {
            s.setPositional(1, detail_design::geometryText({r.x(), r.y(), std::max(0.0, r.width()), std::max(0.0, r.height())}));
        }
        after[lines[i]] = s.text();
    }
    QString key;
    if (merge) {
        key = label;
        for (const int line : lines) {
            key += QLatin1Char(' ') + QString::number(line);
        }
    }
    return apply(after, label, key);
}

bool DesignDocument::moveItems(const QList<int>& lines, QPointF delta, const QString& label, bool merge)
{
    if (!checkLines(lines, true)) {
        return false;
    }
    QList<QRectF> rects;
    for (const int line : lines) {
        rects << itemAt(line)->rect.translated(delta);
    }
    return setGeometry(lines, rects, label, merge);
}

bool DesignDocument::setAttribute(const QList<int>& lines, const QString& key, const QString& value, const QString& label)
{
    if (!checkLines(lines, false)) {
        return false;
    }
    QStringList after = m_lines;
    for (const int line : lines) {
        StatementLine s(after[line]);
        if (value.isEmpty()) {
            s.removeAttribute(key);
        } else {
            s.setAttribute(key, value);
        }
        after[line] = s.text();
    }
    return apply(after, label);
}

bool DesignDocument::setFlag(const QList<int>& lines, const QString& name, bool on, const QString& label)
{
    if (!checkLines(lines, false)) {
        return false;
    }
    QStringList after = m_lines;
    for (const int line : lines) {
        StatementLine s(after[line]);
        s.setFlag(name, on);
        after[line] = s.text();
    }
    return apply(after, label);
}

bool DesignDocument::setContent(int line, const QString& content, const QString& label)
{
    if (!checkLines({line}, true)) {
        return false;
    }
    QStringList after = m_lines;
    StatementLine s(after[line]);
    if (s.keyword() == QLatin1String("image")) {
        if (content.isEmpty()) {
            s.removeAttribute(QStringLiteral("value"));
        } else {
            s.setAttribute(QStringLiteral("value"), content, true);
        }
    } else if (s.keyword() == QLatin1String("line") || s.keyword() == QLatin1String("rect")) {
        return fail(QStringLiteral("a %1 has no text").arg(s.keyword()));
    } else {
        s.setPositional(2, statementValue(content, true));
    }
    after[line] = s.text();
    return apply(after, label);
}

bool DesignDocument::setPositional(int line, int index, const QString& value, const QString& label)
{
    if (!checkLines({line}, false) || index < 1) {
        return false;
    }
    QStringList after = m_lines;
    StatementLine s(after[line]);
    s.setPositional(index, statementValue(value));
    after[line] = s.text();
    return apply(after, label);
}

int DesignDocument::endOfOwner(const QStringList& lines, int ownerLine)
{
    const QString owner = detail_design::keywordOf(lines.value(ownerLine));
    const bool table = owner == QLatin1String("table");
    int last = ownerLine;
    for (int i = ownerLine + 1; i < lines.size(); ++i) {
        if (detail_design::isComment(lines[i])) {
            continue;
        }
        const QString k = detail_design::keywordOf(lines[i]);
        const bool child = table ? (k == QLatin1String("column") || k == QLatin1String("group")) : detail_design::isObjectKeyword(k);
        if (!child) {
            break;
        }
        last = i;
    }
    return last;
}

QString DesignDocument::newLine(const QString& text) const
{
    const bool crlf = !m_lines.isEmpty() && m_lines.first().endsWith(u'\r');
    return crlf ? text + QLatin1Char('\r') : text;
}

int DesignDocument::addStatement(int ownerLine, const QString& statement, const QString& label)
{
    const QList<int> added = paste(ownerLine, statement, QPointF(), label);
    return added.isEmpty() ? -1 : added.first();
}

QList<int> DesignDocument::paste(int ownerLine, const QString& statements, QPointF offset, const QString& label)
{
    const Place owner = placeOf(ownerLine);
    if (!m_valid || owner.item >= 0 || owner.column >= 0 || (owner.band < 0 && owner.table < 0)) {
        fail(QStringLiteral("choose a band to put the objects in"));
        return {};
    }
    const int end = endOfOwner(m_lines, ownerLine);
    QString indent = detail_design::indentOf(m_lines[end]);
    if (end == ownerLine) {
        indent = detail_design::indentOf(m_lines[ownerLine]) + QStringLiteral("  ");
    }
    QStringList after = m_lines;
    QList<int> added;
    int at = end + 1;
    for (QString line : statements.split(u'\n')) {
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
        if (detail_design::isComment(line)) {
            continue;
        }
        const QString k = detail_design::keywordOf(line);
        const bool fits = owner.table >= 0 ? k == QLatin1String("column") : detail_design::isObjectKeyword(k);
        if (!fits) {
            fail(QStringLiteral("\"%1\" cannot stand in this band").arg(line.trimmed()));
            return {};
        }
        QString moved = owner.table >= 0 ? line.trimmed() : detail_design::movedStatement(line.trimmed(), offset);
        after.insert(at, newLine(indent + moved));
        added << at++;
    }
    if (added.isEmpty() || !apply(after, label)) {
        return {};
    }
    return added;
}

QString DesignDocument::copy(const QList<int>& lines) const
{
    QList<int> sorted = lines;
    std::sort(sorted.begin(), sorted.end());
    QStringList out;
    for (const int line : sorted) {
        if (placeOf(line).item >= 0 || placeOf(line).column >= 0) {
            out << m_lines[line].trimmed();
        }
    }
    return out.join(u'\n');
}

bool DesignDocument::remove(const QList<int>& lines, const QString& label)
{
    if (!checkLines(lines, false)) {
        return false;
    }
    QList<int> doomed;
    for (const int line : lines) {
        doomed << line;
        const Place p = placeOf(line);
        if (p.item < 0 && p.column < 0) {
            // A band or table goes with everything in it.
            for (int i = line + 1; i <= endOfOwner(m_lines, line); ++i) {
                doomed << i;
            }
        }
    }
    std::sort(doomed.begin(), doomed.end());
    doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
    QStringList after = m_lines;
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
        after.removeAt(*it);
    }
    return apply(after, label);
}

bool DesignDocument::bringToFront(const QList<int>& lines, const QString& label)
{
    return reorder(lines, label, true);
}

bool DesignDocument::sendToBack(const QList<int>& lines, const QString& label)
{
    return reorder(lines, label, false);
}

bool DesignDocument::reorder(const QList<int>& lines, const QString& label, bool toFront)
{
    if (!checkLines(lines, true)) {
        return false;
    }
    QStringList after = m_lines;
    for (const Band& band : m_template.bands) {
        QList<int> mine;
        for (const int line : lines) {
            if (placeOf(line).band == placeOf(lineOf(band)).band) {
                mine << line;
            }
        }
        if (mine.isEmpty()) {
            continue;
        }
        std::sort(mine.begin(), mine.end());
        QStringList moving;
        for (auto it = mine.rbegin(); it != mine.rend(); ++it) {
            moving.prepend(after.takeAt(*it));
        }
        // Moving within a band leaves the lines of the other bands where they were.
        int at = toFront ? endOfOwner(after, lineOf(band)) + 1 : lineOf(band) + 1;
        for (const QString& l : moving) {
            after.insert(at++, l);
        }
    }
    return apply(after, label);
}

int DesignDocument::addBand(int afterLine, const QString& statement, const QString& label)
{
    if (!m_valid) {
        fail(m_error);
        return -1;
    }
    int at = int(m_lines.size());
    if (afterLine >= 0) {
        at = endOfOwner(m_lines, afterLine) + 1;
    } else {
        while (at > 0 && m_lines[at - 1].trimmed().isEmpty()) {
            --at;
        }
    }
    QStringList after = m_lines;
    after.insert(at, newLine(statement.trimmed()));
    return apply(after, label) ? at : -1;
}

bool DesignDocument::setPage(const PageSetup& page, const QString& label)
{
    if (!m_valid) {
        return fail(m_error);
    }
    QString size;
    for (const char* name : {"A3", "A4", "A5", "A6", "B5", "Letter", "Legal"}) {
        static const QHash<QString, QPageSize::PageSizeId> ids = {
            {QStringLiteral("A3"), QPageSize::A3},         {QStringLiteral("A4"), QPageSize::A4},
            {QStringLiteral("A5"), QPageSize::A5},         {QStringLiteral("A6"), QPageSize::A6},
            {QStringLiteral("B5"), QPageSize::B5},         {QStringLiteral("Letter"), QPageSize::Letter},
            {QStringLiteral("Legal"), QPageSize::Legal},
        };
        const QSizeF s = QPageSize::size(ids.value(QLatin1String(name)), QPageSize::Millimeter);
        const auto near = [](QSizeF a, QSizeF b) {
            return std::abs(a.width() - b.width()) < 0.5 && std::abs(a.height() - b.height()) < 0.5;
        };
        if (near(s, page.size) || near(s.transposed(), page.size)) {
            size = QLatin1String(name);
            break;
        }
    }
    if (size.isEmpty()) {
        size = statementNumber(page.size.width()) + QLatin1Char('x') + statementNumber(page.size.height());
    }
    QString text = QStringLiteral("page %1 %2").arg(size, page.landscape() ? QStringLiteral("landscape") : QStringLiteral("portrait"));
    if (page.marginLeft == page.marginTop && page.marginTop == page.marginRight && page.marginRight == page.marginBottom) {
        text += QStringLiteral(" margins=") + statementNumber(page.marginLeft);
    } else {
        text += QStringLiteral(" margins=") + detail_design::geometryText({page.marginLeft, page.marginTop, page.marginRight, page.marginBottom});
    }
    if (!page.printer.isEmpty()) {
        text += QStringLiteral(" printer=") + statementValue(page.printer);
    }
    QStringList after = m_lines;
    int magic = -1;
    for (int i = 0; i < after.size(); ++i) {
        const QString k = detail_design::keywordOf(after[i]);
        if (k == QLatin1String("page")) {
            if (StatementLine(after[i]).text() != text) {
                after[i] = newLine(text);
            }
            return apply(after, label);
        }
        if (magic < 0 && !k.isEmpty()) {
            magic = i;
        }
    }
    after.insert(magic + 1, newLine(text));
    return apply(after, label);
}

bool DesignDocument::setText(const QString& text, const QString& label)
{
    QStringList after = text.split(u'\n');
    const bool crlf = !m_lines.isEmpty() && m_lines.first().endsWith(u'\r');
    if (crlf) {
        for (QString& l : after) {
            if (!l.endsWith(u'\r')) {
                l += u'\r';
            }
        }
        if (after.last() == QLatin1String("\r")) {
            after.last().clear();
        }
    }
    return apply(after, label);
}

QString DesignDocument::mirroredText() const
{
    if (!m_valid) {
        return text();
    }
    const Template mirror = m_template.mirrored();
    QStringList out = m_lines;
    for (int b = 0; b < m_template.bands.size(); ++b) {
        for (int i = 0; i < m_template.bands[b].items.size(); ++i) {
            const Item& was = m_template.bands[b].items[i];
            const Item& now = mirror.bands[b].items[i];
            const int line = lineOf(was);
            StatementLine s(out[line]);
            if (was.kind == Item::Kind::Line) {
                s.setPositional(1, detail_design::geometryText({now.line.x1(), now.line.y1(), now.line.x2(), now.line.y2()}));
            } else {
                s.setPositional(1, detail_design::geometryText({now.rect.x(), now.rect.y(), now.rect.width(), now.rect.height()}));
            }
            if (now.halign != was.halign) {
                s.setAttribute(QStringLiteral("align"), now.halign == HAlign::Left ? QStringLiteral("left") : QStringLiteral("right"));
            }
            if (s.hasAttribute(QStringLiteral("frame")) && (now.frame.left != was.frame.left || now.frame.right != was.frame.right)) {
                QString letters;
                letters += now.frame.left ? QStringLiteral("l") : QString();
                letters += now.frame.top ? QStringLiteral("t") : QString();
                letters += now.frame.right ? QStringLiteral("r") : QString();
                letters += now.frame.bottom ? QStringLiteral("b") : QString();
                s.setAttribute(QStringLiteral("frame"), letters);
            }
            if (now.direction != was.direction) {
                s.setAttribute(QStringLiteral("dir"), now.direction == Direction::RightToLeft ? QStringLiteral("rtl") : QStringLiteral("ltr"));
            }
            out[line] = s.text();
        }
    }
    const QString language = mirror.language == Language::Arabic ? QStringLiteral("ar") : QStringLiteral("en");
    int magic = -1;
    int page = -1;
    for (int i = 0; i < out.size(); ++i) {
        const QString k = detail_design::keywordOf(out[i]);
        if (k == QLatin1String("language")) {
            StatementLine s(out[i]);
            s.setPositional(1, language);
            out[i] = s.text();
            return (m_bom ? QString(QChar(0xfeff)) : QString()) + out.join(u'\n');
        }
        if (magic < 0 && !k.isEmpty()) {
            magic = i;
        }
        if (page < 0 && k == QLatin1String("page")) {
            page = i;
        }
    }
    out.insert(std::max(magic, page) + 1, newLine(QStringLiteral("language ") + language));
    return (m_bom ? QString(QChar(0xfeff)) : QString()) + out.join(u'\n');
}

QString DesignDocument::otherLanguagePath() const
{
    const QFileInfo info(m_path);
    const QString ext = QString::fromLatin1(TemplateExtension);
    QString base = info.fileName();
    if (base.endsWith(ext, Qt::CaseInsensitive)) {
        base.chop(ext.size());
    }
    QString other;
    if (m_template.language == Language::Arabic) {
        other = base + QStringLiteral("_e");
    } else if (base.endsWith(QLatin1String("_e"), Qt::CaseInsensitive)) {
        other = base.left(base.size() - 2);
    } else if (base.endsWith(u'e', Qt::CaseInsensitive)) {
        other = base.left(base.size() - 1);
    } else {
        other = base + QStringLiteral("_a");
    }
    return info.dir().filePath(other + ext);
}

QByteArray DesignDocument::bytes() const
{
    return (m_bom ? QString(QChar(0xfeff)) : QString()).toUtf8() + text().toUtf8();
}

bool DesignDocument::changedOnDisk() const
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        return !m_loaded.isEmpty();
    }
    return file.readAll() != m_loaded;
}

bool DesignDocument::writeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    if (QFileInfo::exists(path)) {
        const QString backup = path + QStringLiteral(".bak");
        QFile::remove(backup);
        if (!QFile::copy(path, backup)) {
            *error = QStringLiteral("Cannot keep the previous version as %1").arg(backup);
            return false;
        }
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

bool DesignDocument::save(bool overwrite)
{
    if (!m_valid) {
        return fail(m_error);
    }
    if (!overwrite && changedOnDisk()) {
        return fail(QStringLiteral("%1 was changed by another program since it was opened").arg(m_path));
    }
    const QByteArray data = bytes();
    QString error;
    if (!writeFile(m_path, data, &error)) {
        return fail(error);
    }
    m_loaded = data;
    m_undo.setClean();
    return true;
}

} // namespace report
