/*
 * Holds a report template as a list of text lines and edits it by rewriting those lines, so the
 * text stays the source and the parsed template is derived from it. An editing method checks its
 * lines, builds new lines and identities in a DesignDraft and hands them to apply(), which parses
 * them on trial and pushes a DesignLinesCommand. The command's redo() and undo() call setLines(),
 * which parses again, rebuilds the maps from lines to objects and emits changed(). Line numbers
 * count from 0 and shift with an edit, while the identity given to a line follows it through
 * moves, undo and redo. Opening a text goes to setLines() directly and leaves an empty history.
 */
#include "ReportDesignDocument.h"

#include "ReportError.h"
#include "ReportStatement.h"
#include "T11_Routines.h"

#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QRegularExpression>
#include <QSet>
#include <QUndoCommand>

#include <algorithm>
#include <cmath>
#include <vector>

namespace report {

// One change of the document: its lines and their identities before and after. Steps of
// the same merge key (the arrow keys moving the same objects) join into one.
class DesignLinesCommand : public QUndoCommand {
public:
    // The two lists run in parallel: ids[i] is the identity of lines[i], so they must have the
    // same length.
    struct State {
        QStringList lines;
        QList<int> ids;
    };
    DesignLinesCommand(DesignDocument* doc, State before, State after, const QString& label, QString mergeKey)
        : QUndoCommand(label), m_doc(doc), m_before(std::move(before)), m_after(std::move(after)), m_mergeKey(std::move(mergeKey))
    {
    }
    // QUndoStack::push() calls redo() at once, so pushing the command is what carries the change
    // out the first time. Both directions put back whole lists, identities included, so an
    // identity noted before the change still finds its line after an undo.
    void redo() override { m_doc->setLines(m_after.lines, m_after.ids); }
    void undo() override { m_doc->setLines(m_before.lines, m_before.ids); }
    // QUndoStack tries to merge two commands only when their ids are equal and not -1, so a change
    // without a merge key stays a step of its own.
    int id() const override { return m_mergeKey.isEmpty() ? -1 : 1; }
    bool mergeWith(const QUndoCommand* other) override
    {
        const auto* next = dynamic_cast<const DesignLinesCommand*>(other);
        // Besides the key, the next step must start from exactly the lines this one ended with, or
        // the joined step would skip a state in between.
        if (!next || next->m_mergeKey != m_mergeKey || next->m_before.lines != m_after.lines) {
            return false;
        }
        // Only the end state is taken over. m_before stays, so one undo goes back to before the
        // first of the joined steps.
        m_after = next->m_after;
        return true;
    }

private:
    DesignDocument* m_doc;
    State m_before;
    State m_after;
    QString m_mergeKey;
};

// The lines a change builds, each keeping its identity; a new line takes a new one.
class DesignDraft {
public:
    // Works on copies of both lists, so a method may drop a half-built draft at any point and the
    // document is unchanged.
    explicit DesignDraft(DesignDocument& doc) : lines(doc.m_lines), ids(doc.m_ids), m_doc(doc) {}
    // Passing the id that take() gave back moves a line with its identity; leaving it out makes
    // the line a new one.
    void insert(int at, const QString& line, int id = -1)
    {
        lines.insert(at, line);
        ids.insert(at, id >= 0 ? id : m_doc.takeId());
    }
    QString take(int at, int* id)
    {
        *id = ids.takeAt(at);
        return lines.takeAt(at);
    }
    void removeAt(int at)
    {
        lines.removeAt(at);
        ids.removeAt(at);
    }
    bool apply(const QString& label, const QString& mergeKey = QString()) { return m_doc.apply(lines, ids, label, mergeKey); }

    QStringList lines;
    QList<int> ids;

private:
    DesignDocument& m_doc;
};

namespace detail_design {

// These are the statements that may stand inside a band. paste() accepts by this list and
// endOfOwner() finds the end of a band by it, so a new kind of object has to be added here for
// both.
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

// An object's statement moved by `delta` (its first positional is its place).
QString movedStatement(const QString& line, QPointF delta)
{
    StatementLine s(line);
    const QStringList parts = s.positional(1).split(u',');
    // A place that is not four values is handed back unchanged and left for the parser to judge.
    if (parts.size() != 4) {
        return line;
    }
    QList<double> v;
    for (const QString& p : parts) {
        v << p.trimmed().toDouble();
    }
    v[0] += delta.x();
    v[1] += delta.y();
    // A line's last two numbers are its other end point, not a size, so they move too. Moved by
    // (2, 3), a line at 10,5,40,5 becomes 12,8,42,8, while a rect with the same numbers becomes
    // 12,8,40,5.
    if (s.keyword() == QLatin1String("line")) {
        v[2] += delta.x();
        v[3] += delta.y();
    }
    s.setPositional(1, statementNumbers(v));
    return s.text();
}

// Takes the number from the first ":number: " in the message, so "a:12: text" gives 12. A message
// without one gives 0, meaning that no line is known; the numbers count from 1.
QString errorLineOf(const QString& message, int* line)
{
    static const QRegularExpression where(QStringLiteral(":(\\d+): "));
    const QRegularExpressionMatch m = where.match(message);
    *line = m.hasMatch() ? m.captured(1).toInt() : 0;
    return message;
}

QString objectNameOf(const QString& line)
{
    return StatementLine(line).attribute(QStringLiteral("name"));
}

// The first name of the form "Text1", "Text2", … that is not taken (lower-case names).
QString freeName(const QString& keyword, const QSet<QString>& taken)
{
    const QString stem = keyword.isEmpty() ? QStringLiteral("Object") : keyword.left(1).toUpper() + keyword.mid(1).toLower();
    // Counting starts at 1 each time, so gaps are filled: with text1 and text3 taken, the result
    // is Text2.
    for (int n = 1;; ++n) {
        const QString name = stem + QString::number(n);
        if (!taken.contains(name.toLower())) {
            return name;
        }
    }
}

// Names are gathered in lower case, so two that differ only in case count as the same name.
// freeName() relies on this when it looks up its candidates.
QSet<QString> namesOf(const QStringList& lines)
{
    QSet<QString> taken;
    for (const QString& line : lines) {
        const QString name = objectNameOf(line);
        if (!name.isEmpty()) {
            taken.insert(name.toLower());
        }
    }
    return taken;
}

} // namespace detail_design

// Each end point keeps its relative position in the box, and with it the way the line slants. With
// a box at (10, 10) of 20 x 10 going to one at (0, 0) of 40 x 10, the point (20, 15) lies halfway
// both ways and lands on (20, 5).
QLineF lineInBox(const QLineF& line, const QRectF& from, const QRectF& to)
{
    const auto map = [&](QPointF p) {
        // A horizontal or vertical line has a box without height or width. The fraction is then 0,
        // which avoids the division by zero and puts both ends on the left or top edge of the new
        // box.
        const double fx = from.width() > 0 ? (p.x() - from.left()) / from.width() : 0;
        const double fy = from.height() > 0 ? (p.y() - from.top()) / from.height() : 0;
        return QPointF(to.left() + fx * to.width(), to.top() + fy * to.height());
    };
    return QLineF(map(line.p1()), map(line.p2()));
}

DesignDocument::DesignDocument(QObject* parent) : QObject(parent)
{
}

// Returns false only when the file cannot be opened, and the lines held before then stay. A file
// that opens but does not parse still gives true; m_valid and m_error tell of that.
bool DesignDocument::open(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = BiText(QStringLiteral("تعذرت قراءة نموذج التقرير %1: %2"), QStringLiteral("Cannot read the report template %1: %2")).arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    const QString text = QString::fromUtf8(bytes);
    // Bytes that are not UTF-8 would be written back changed: such a file is shown,
    // never saved as it stands.
    openText(text, path);
    // Set after openText(), which clears it along with m_undecodable.
    m_loaded = bytes;
    if (text.toUtf8() != bytes) {
        m_undecodable = m_lines;
        // The same lines are set again because setLines() marks the document invalid only once
        // m_undecodable is filled.
        setLines(m_lines, m_ids);
    }
    return true;
}

// Starts the document afresh with new identities and no history. m_path has to be set before
// setLines(), which uses it for the parser's messages and the template's folder, and m_undecodable
// has to be cleared before it, or the old mark could be applied to the new text.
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
    // Splitting at the line feed alone leaves a carriage return at the end of each line of a CRLF
    // text. newLine() and setText() recognise such a text by it, and joining with line feeds gives
    // the same text back.
    const QStringList lines = t.split(u'\n');
    QList<int> ids;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        ids << takeId();
    }
    setLines(lines, ids);
    m_savedLines = m_lines;
    m_undo.setClean();
}

// Replaces the lines together with what is derived from them: the line of each identity, the
// parsed template, the error and the places. Undo, redo and opening all pass through here.
// Pointers into the former template, such as those from itemAt(), are no longer valid afterwards.
void DesignDocument::setLines(const QStringList& lines, const QList<int>& ids)
{
    m_lines = lines;
    m_ids = ids;
    m_lineOfId.clear();
    for (int i = 0; i < m_ids.size(); ++i) {
        m_lineOfId.insert(m_ids[i], i);
    }
    m_places.clear();
    try {
        m_template = Template::parse(text(), m_path.isEmpty() ? QString() : m_path);
        m_template.folder = m_path.isEmpty() ? QString() : QFileInfo(m_path).absolutePath();
        m_valid = true;
        m_error.clear();
        m_errorLine = 0;
    } catch (const EReportError& e) {
        // Text that does not parse is kept as lines, but the template is emptied. No places are
        // then entered below, and the methods that work on objects refuse until the text parses
        // again.
        m_template = Template();
        m_valid = false;
        m_error = detail_design::errorLineOf(e.message(), &m_errorLine);
    }
    // The mark holds only while the lines are exactly those that failed to decode. Changing the
    // text lifts it, and undoing back to those lines brings it back.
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
    // m_places leads from a line to indexes in the template. An index of -1 means that it does not
    // apply: a band's own line has no item, and a table's own line has no column.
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

// Lines without an identity are left out, so the result can be shorter than the input and must not
// be paired with it by index.
QList<int> DesignDocument::idsOf(const QList<int>& lines) const
{
    QList<int> out;
    for (const int line : lines) {
        if (idOf(line) >= 0) {
            out << idOf(line);
        }
    }
    return out;
}

// Identities whose line is gone are skipped, which lets a remembered selection shrink to what is
// still there.
QList<int> DesignDocument::linesOfIds(const QList<int>& ids) const
{
    QList<int> out;
    for (const int id : ids) {
        if (lineOfId(id) >= 0) {
            out << lineOfId(id);
        }
    }
    return out;
}

// The identities of an edited text: lines that stayed keep theirs (the longest run of
// lines the two have in common, in order), and so does a line rewritten in place where
// the statement is of the same kind; other lines are new.
QList<int> DesignDocument::idsFor(const QStringList& after)
{
    const QStringList& before = m_lines;
    QList<int> out(after.size(), -1);
    int pre = 0;
    // Equal lines at the start and end are matched first, so the costly table below covers only
    // the edited middle.
    while (pre < before.size() && pre < after.size() && before[pre] == after[pre]) {
        out[pre] = m_ids[pre];
        ++pre;
    }
    int suf = 0;
    // Leaving out the first pre lines keeps the two runs from overlapping. From A, A to A the
    // start takes the one remaining line and the end finds nothing more to match.
    while (suf < before.size() - pre && suf < after.size() - pre && before[before.size() - 1 - suf] == after[after.size() - 1 - suf]) {
        out[after.size() - 1 - suf] = m_ids[before.size() - 1 - suf];
        ++suf;
    }
    const int n = int(before.size()) - pre - suf;
    const int m = int(after.size()) - pre - suf;
    QList<QPair<int, int>> common;   // (before, after) of the middle, in order
    // The table takes n times m steps and as many cells, so its size is capped: 2000 by 2000 lines
    // still fits. Above that no common lines are sought in the middle, and its lines are matched
    // by position and keyword alone.
    if (n > 0 && m > 0 && qint64(n) * m <= 4'000'000) {
        // Cell (i, j) is the length of the longest common run of before from i on and after from j
        // on. The extra row and column stay 0 and stand for a used-up list, which is why the
        // filling goes from the end backwards.
        std::vector<int> len(size_t(n + 1) * size_t(m + 1), 0);
        const auto at = [&](int i, int j) -> int& { return len[size_t(i) * size_t(m + 1) + size_t(j)]; };
        for (int i = n - 1; i >= 0; --i) {
            for (int j = m - 1; j >= 0; --j) {
                at(i, j) = before[pre + i] == after[pre + j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
            }
        }
        for (int i = 0, j = 0; i < n && j < m;) {
            if (before[pre + i] == after[pre + j]) {
                common.append({i, j});
                ++i;
                ++j;
            } else if (at(i + 1, j) >= at(i, j + 1)) {
                ++i;
            } else {
                ++j;
            }
        }
    }
    // An end mark just past both middles, so the loop below also handles the lines after the last
    // common one. The test ci < n keeps it from being taken for a real line.
    common.append({n, m});
    int i0 = 0;
    int j0 = 0;
    // For a middle of text A, text B becoming text C, text B, text D, the pairs are (1, 1) and the
    // end mark (2, 3). C stands in A's place and takes its identity, B keeps its own, and D has no
    // counterpart and gets a new one.
    for (const auto& [ci, cj] : common) {
        // Between two common lines, a rewritten line keeps its place's identity.
        for (int k = 0; i0 + k < ci && j0 + k < cj; ++k) {
            const QString was = statementKeyword(before[pre + i0 + k]);
            if (was == statementKeyword(after[pre + j0 + k])) {
                out[pre + j0 + k] = m_ids[pre + i0 + k];
            }
        }
        if (ci < n) {
            out[pre + cj] = m_ids[pre + ci];
        }
        i0 = ci + 1;
        j0 = cj + 1;
    }
    for (int& id : out) {
        if (id < 0) {
            id = takeId();
        }
    }
    return out;
}

// Returns false so that a caller can report and leave in one statement. It does not touch m_valid:
// a refused edit leaves the document as valid as it was.
bool DesignDocument::fail(const QString& error)
{
    m_error = error;
    return false;
}

bool DesignDocument::apply(const QStringList& after, const QList<int>& afterIds, const QString& label, const QString& mergeKey)
{
    // An edit without effect succeeds but leaves no undo step. Identities are compared as well,
    // since swapping two equal lines changes nothing else.
    if (after == m_lines && afterIds == m_ids) {
        return true;
    }
    try {
        // A trial parse whose result is dropped. A change that does not parse is refused here,
        // before it can reach the document or its history.
        Template::parse(after.join(u'\n'), m_path);
    } catch (const EReportError& e) {
        return fail(e.message());
    }
    m_undo.push(new DesignLinesCommand(this, {m_lines, m_ids}, {after, afterIds}, label, mergeKey));
    return true;
}

// The guard of the methods that edit existing objects. With itemsOnly each line must be an object
// inside a band; otherwise bands, tables and columns pass too. One unsuitable line refuses the
// whole call, and the message counts lines from 1.
bool DesignDocument::checkLines(const QList<int>& lines, bool itemsOnly)
{
    if (!m_valid) {
        return fail(m_error);
    }
    if (lines.isEmpty()) {
        return fail(BiText(QStringLiteral("لم يُختر شيء"), QStringLiteral("nothing is selected")));
    }
    for (const int line : lines) {
        const Place p = placeOf(line);
        const bool ok = itemsOnly ? p.item >= 0 : (p.band >= 0 || p.table >= 0);
        if (!ok) {
            return fail(BiText(QStringLiteral("السطر %1 ليس عنصراً من النموذج"), QStringLiteral("line %1 is not an object of the template")).arg(line + 1));
        }
    }
    return true;
}

DesignDocument::Place DesignDocument::placeOf(int line) const
{
    return m_places.value(line);
}

// The pointer leads into m_template, which the next setLines() replaces, so it must not be kept
// across a change.
const Item* DesignDocument::itemAt(int line) const
{
    const Place p = placeOf(line);
    return p.item >= 0 ? &m_template.bands[p.band].items[p.item] : nullptr;
}

// Answers only for the band's own line; the line of an object inside the band gives null.
const Band* DesignDocument::bandAt(int line) const
{
    const Place p = placeOf(line);
    return p.band >= 0 && p.item < 0 ? &m_template.bands[p.band] : nullptr;
}

// An image keeps its content in the value attribute, the other objects in their second positional.
// setContent() writes by the same division.
QString DesignDocument::content(int line) const
{
    const StatementLine s(m_lines.value(line));
    return s.keyword() == QLatin1String("image") ? s.attribute(QStringLiteral("value")) : s.positional(2);
}

QString DesignDocument::freshName(const QString& keyword) const
{
    return detail_design::freeName(keyword, detail_design::namesOf(m_lines));
}

// Moving, aligning, sizing and distributing all end here, so each of them is one undo step for all
// its objects. rects[i] is the new box of lines[i].
bool DesignDocument::setGeometry(const QList<int>& lines, const QList<QRectF>& rects, const QString& label, bool merge)
{
    if (!checkLines(lines, true) || lines.size() != rects.size()) {
        return false;
    }
    DesignDraft draft(*this);
    for (int i = 0; i < lines.size(); ++i) {
        const Item& item = *itemAt(lines[i]);
        const QRectF r = rects[i];
        StatementLine s(draft.lines[lines[i]]);
        if (item.kind == Item::Kind::Line) {
            // The statement of a line holds end points, so the new box is translated into them;
            // writing the box itself would lose the slant.
            const QLineF l = lineInBox(item.line, item.rect, r);
            s.setPositional(1, statementNumbers({l.x1(), l.y1(), l.x2(), l.y2()}));
        } else {
            s.setPositional(1, statementNumbers({r.x(), r.y(), std::max(0.0, r.width()), std::max(0.0, r.height())}));
        }
        draft.lines[lines[i]] = s.text();
    }
    QString key;
    if (merge) {
        // The key is the label and the identities in the order given, such as "Move 4 7".
        // Repeating the action on the same objects joins into one step, while another label or
        // selection starts a new one.
        key = label;
        for (const int id : idsOf(lines)) {
            key += QLatin1Char(' ') + QString::number(id);
        }
    }
    return draft.apply(label, key);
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

bool DesignDocument::align(const QList<int>& lines, Edge edge, const QString& label)
{
    if (!checkLines(lines, true)) {
        return false;
    }
    if (lines.size() < 2) {
        return fail(BiText(QStringLiteral("اختر عنصرين أو أكثر"), QStringLiteral("choose two objects or more")));
    }
    QRectF box;
    for (const int line : lines) {
        box = box.isNull() ? itemAt(line)->rect : box.united(itemAt(line)->rect);
    }
    QList<QRectF> rects;
    for (const int line : lines) {
        QRectF r = itemAt(line)->rect;
        // The move functions shift a box and keep its size, where setLeft() and the like would
        // stretch it.
        switch (edge) {
        case Edge::Left:
            r.moveLeft(box.left());
            break;
        case Edge::Right:
            r.moveRight(box.right());
            break;
        case Edge::Top:
            r.moveTop(box.top());
            break;
        case Edge::Bottom:
            r.moveBottom(box.bottom());
            break;
        case Edge::HorizontalCentre:
            // Half the object's own width is taken off the centre: in a box from 0 to 40, an
            // object 10 wide starts at 15.
            r.moveLeft(box.center().x() - r.width() / 2);
            break;
        case Edge::VerticalCentre:
            r.moveTop(box.center().y() - r.height() / 2);
            break;
        }
        rects << r;
    }
    return setGeometry(lines, rects, label);
}

bool DesignDocument::sameSize(const QList<int>& lines, bool width, bool height, const QString& label)
{
    if (!checkLines(lines, true)) {
        return false;
    }
    if (lines.size() < 2) {
        return fail(BiText(QStringLiteral("اختر عنصرين أو أكثر"), QStringLiteral("choose two objects or more")));
    }
    // The first line of the list sets the size, so the order in which the caller passes the lines
    // matters. Each object keeps its top left corner.
    const QSizeF size = itemAt(lines.first())->rect.size();
    QList<QRectF> rects;
    for (const int line : lines) {
        QRectF r = itemAt(line)->rect;
        r.setSize(QSizeF(width ? size.width() : r.width(), height ? size.height() : r.height()));
        rects << r;
    }
    return setGeometry(lines, rects, label);
}

bool DesignDocument::distribute(const QList<int>& lines, Qt::Orientation orientation, const QString& label)
{
    if (!checkLines(lines, true)) {
        return false;
    }
    if (lines.size() < 3) {
        return fail(BiText(QStringLiteral("اختر ثلاثة عناصر أو أكثر"), QStringLiteral("choose three objects or more")));
    }
    const bool across = orientation == Qt::Horizontal;
    const auto start = [across](const QRectF& r) { return across ? r.left() : r.top(); };
    const auto extent = [across](const QRectF& r) { return across ? r.width() : r.height(); };
    QList<int> order = lines;
    // Spacing follows the order on the sheet, not that of the list; objects that start at the same
    // place keep the caller's order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return start(itemAt(a)->rect) < start(itemAt(b)->rect); });
    const QRectF first = itemAt(order.first())->rect;
    const QRectF last = itemAt(order.last())->rect;
    double sum = 0;
    for (const int line : order) {
        sum += extent(itemAt(line)->rect);
    }
    // The free space is shared out between neighbours. Objects 10 wide at 0, 12 and 50 span 60 and
    // fill 30, so the two gaps are 15 and the starts become 0, 25 and 50. The first and last stay
    // in place, and objects too wide for the span give a negative gap, an even overlap.
    const double gap = (start(last) + extent(last) - start(first) - sum) / double(order.size() - 1);
    double at = start(first);
    QList<QRectF> rects;
    for (const int line : order) {
        QRectF r = itemAt(line)->rect;
        if (across) {
            r.moveLeft(at);
        } else {
            r.moveTop(at);
        }
        at += extent(r) + gap;
        rects << r;
    }
    // The sorted list goes along, since rects was filled in its order.
    return setGeometry(order, rects, label);
}

bool DesignDocument::setAttribute(const QList<int>& lines, const QString& key, const QString& value, const QString& label)
{
    if (!checkLines(lines, false)) {
        return false;
    }
    DesignDraft draft(*this);
    for (const int line : lines) {
        StatementLine s(draft.lines[line]);
        // An empty value takes the attribute off the statement instead of writing it empty.
        if (value.isEmpty()) {
            s.removeAttribute(key);
        } else {
            s.setAttribute(key, value);
        }
        draft.lines[line] = s.text();
    }
    return draft.apply(label);
}

bool DesignDocument::setFlag(const QList<int>& lines, const QString& name, bool on, const QString& label)
{
    if (!checkLines(lines, false)) {
        return false;
    }
    DesignDraft draft(*this);
    for (const int line : lines) {
        StatementLine s(draft.lines[line]);
        s.setFlag(name, on);
        draft.lines[line] = s.text();
    }
    return draft.apply(label);
}

bool DesignDocument::setContent(int line, const QString& content, const QString& label)
{
    if (!checkLines({line}, true)) {
        return false;
    }
    DesignDraft draft(*this);
    StatementLine s(draft.lines[line]);
    if (s.keyword() == QLatin1String("image")) {
        if (content.isEmpty()) {
            s.removeAttribute(QStringLiteral("value"));
        } else {
            s.setAttribute(QStringLiteral("value"), content, true);
        }
    } else if (s.keyword() == QLatin1String("line") || s.keyword() == QLatin1String("rect")) {
        // These two have no place for a text; the draft is dropped and the line stays as it was.
        return fail(BiText(QStringLiteral("لا نص للعنصر %1"), QStringLiteral("a %1 has no text")).arg(s.keyword()));
    } else {
        s.setPositional(2, statementValue(content, true));
    }
    draft.lines[line] = s.text();
    return draft.apply(label);
}

// Positionals count from 1; for an object, the first is its place and the second its content.
bool DesignDocument::setPositional(int line, int index, const QString& value, const QString& label)
{
    if (!checkLines({line}, false) || index < 1) {
        return false;
    }
    DesignDraft draft(*this);
    StatementLine s(draft.lines[line]);
    s.setPositional(index, statementValue(value));
    draft.lines[line] = s.text();
    return draft.apply(label);
}

// Gives the line of the last object of a band, or the last column or group of a table, and
// ownerLine itself when there is none. Comments are passed over but do not count: with a band at
// 4, objects at 5 and 7 and comments at 6 and 8, the answer is 7, so the comment at 8 stays
// outside.
int DesignDocument::endOfOwner(const QStringList& lines, int ownerLine)
{
    const QString owner = statementKeyword(lines.value(ownerLine));
    const bool table = owner == QLatin1String("table");
    int last = ownerLine;
    for (int i = ownerLine + 1; i < lines.size(); ++i) {
        if (isStatementComment(lines[i])) {
            continue;
        }
        const QString k = statementKeyword(lines[i]);
        const bool child = table ? (k == QLatin1String("column") || k == QLatin1String("group")) : detail_design::isObjectKeyword(k);
        if (!child) {
            break;
        }
        last = i;
    }
    return last;
}

// The first line decides for the whole document whether a new line needs a carriage return.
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

// Adds the statements after the owner's last child and returns their line numbers in the changed
// document, or an empty list when nothing was added. The owner must be the line of a band or
// table, not of something inside it.
QList<int> DesignDocument::paste(int ownerLine, const QString& statements, QPointF offset, const QString& label)
{
    const Place owner = placeOf(ownerLine);
    if (!m_valid || owner.item >= 0 || owner.column >= 0 || (owner.band < 0 && owner.table < 0)) {
        fail(BiText(QStringLiteral("اختر شريطاً توضع فيه العناصر"), QStringLiteral("choose a band to put the objects in")));
        return {};
    }
    const int end = endOfOwner(m_lines, ownerLine);
    // New lines take the indentation of the last child; the first child of an owner is set two
    // spaces deeper than the owner.
    QString indent = detail_design::indentOf(m_lines[end]);
    if (end == ownerLine) {
        indent = detail_design::indentOf(m_lines[ownerLine]) + QStringLiteral("  ");
    }
    DesignDraft draft(*this);
    QSet<QString> taken = detail_design::namesOf(m_lines);
    QList<int> added;
    int at = end + 1;
    for (QString line : statements.split(u'\n')) {
        // The carriage return of the pasted text is removed because newLine() adds the document's
        // own ending.
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
        if (isStatementComment(line)) {
            continue;
        }
        const QString k = statementKeyword(line);
        const bool fits = owner.table >= 0 ? k == QLatin1String("column") : detail_design::isObjectKeyword(k);
        if (!fits) {
            fail(BiText(QStringLiteral("\"%1\" لا يوضع في هذا الشريط"), QStringLiteral("\"%1\" cannot stand in this band")).arg(line.trimmed()));
            // One statement that does not fit gives up the whole paste, including the lines
            // already in the draft.
            return {};
        }
        // The offset applies to objects of a band only; a table's column is inserted as it was
        // copied.
        QString moved = owner.table >= 0 ? line.trimmed() : detail_design::movedStatement(line.trimmed(), offset);
        // A copy is another object: a name the template has already is given a new one.
        const QString name = detail_design::objectNameOf(moved);
        if (!name.isEmpty() && taken.contains(name.toLower())) {
            // taken also holds the names given earlier in this paste. With Text1 in the template,
            // pasting two objects of that name gives Text2 and Text3.
            StatementLine s(moved);
            s.setAttribute(QStringLiteral("name"), detail_design::freeName(k, taken));
            moved = s.text();
        }
        if (!detail_design::objectNameOf(moved).isEmpty()) {
            taken.insert(detail_design::objectNameOf(moved).toLower());
        }
        draft.insert(at, newLine(indent + moved));
        added << at++;
    }
    if (added.isEmpty() || !draft.apply(label)) {
        return {};
    }
    return added;
}

// Objects and columns come out in document order, whatever the order of selection, and without
// indentation, which paste() supplies. Lines of bands and tables are left out.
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
    // An object chosen together with its band is listed twice. Removing its line number a second
    // time would take the line that moved up into its place.
    doomed.erase(std::unique(doomed.begin(), doomed.end()), doomed.end());
    DesignDraft draft(*this);
    // Going from the bottom up keeps the line numbers still to come correct.
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
        draft.removeAt(*it);
    }
    return draft.apply(label);
}

bool DesignDocument::bringToFront(const QList<int>& lines, const QString& label)
{
    return reorder(lines, label, true);
}

bool DesignDocument::sendToBack(const QList<int>& lines, const QString& label)
{
    return reorder(lines, label, false);
}

// Within a band, front is the end of its list of objects and back is right after the band's line.
// Chosen objects are handled band by band, so none leaves its band.
bool DesignDocument::reorder(const QList<int>& lines, const QString& label, bool toFront)
{
    if (!checkLines(lines, true)) {
        return false;
    }
    DesignDraft draft(*this);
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
        QList<int> movingIds;
        // Taking from the bottom up keeps the remaining numbers correct, and prepending restores
        // the original order, so the chosen objects keep their order among themselves. Their
        // identities travel with them.
        for (auto it = mine.rbegin(); it != mine.rend(); ++it) {
            int id = -1;
            moving.prepend(draft.take(*it, &id));
            movingIds.prepend(id);
        }
        // Moving within a band leaves the lines of the other bands where they were.
        int at = toFront ? endOfOwner(draft.lines, lineOf(band)) + 1 : lineOf(band) + 1;
        // For a band at 2 with objects at 3, 4 and 5, bringing 3 to the front first leaves the
        // band ending at 4, so the line goes back in at 5.
        for (int i = 0; i < moving.size(); ++i) {
            draft.insert(at++, moving[i], movingIds[i]);
        }
    }
    return draft.apply(label);
}

int DesignDocument::addBand(int afterLine, const QString& statement, const QString& label)
{
    if (!m_valid) {
        fail(m_error);
        return -1;
    }
    int at = int(m_lines.size());
    // With a line given, the new band follows the last child of that band or table and does not
    // split it.
    if (afterLine >= 0) {
        at = endOfOwner(m_lines, afterLine) + 1;
    } else {
        // Without one it goes to the end, but before blank lines there. A text that ends in a line
        // feed has an empty last line, which thus stays last.
        while (at > 0 && m_lines[at - 1].trimmed().isEmpty()) {
            --at;
        }
    }
    DesignDraft draft(*this);
    draft.insert(at, newLine(statement.trimmed()));
    return draft.apply(label) ? at : -1;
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
        // Sizes are compared within half a millimetre and in both orientations, so 297 x 210 is
        // found as A4 too; the word written after the size tells which way the sheet lies.
        if (near(s, page.size) || near(s.transposed(), page.size)) {
            size = QLatin1String(name);
            break;
        }
    }
    if (size.isEmpty()) {
        // A sheet that matches no name is written by its measures, such as 100x150.
        size = statementNumber(page.size.width()) + QLatin1Char('x') + statementNumber(page.size.height());
    }
    QString text = QStringLiteral("page %1 %2").arg(size, page.landscape() ? QStringLiteral("landscape") : QStringLiteral("portrait"));
    // Four equal margins are written as one number, otherwise as left, top, right, bottom.
    if (page.marginLeft == page.marginTop && page.marginTop == page.marginRight && page.marginRight == page.marginBottom) {
        text += QStringLiteral(" margins=") + statementNumber(page.marginLeft);
    } else {
        text += QStringLiteral(" margins=") + statementNumbers({page.marginLeft, page.marginTop, page.marginRight, page.marginBottom});
    }
    if (!page.printer.isEmpty()) {
        text += QStringLiteral(" printer=") + statementValue(page.printer);
    }
    DesignDraft draft(*this);
    int magic = -1;
    for (int i = 0; i < draft.lines.size(); ++i) {
        const QString k = statementKeyword(draft.lines[i]);
        if (k == QLatin1String("page")) {
            // A line that already says the same is left alone, so apply() finds no change and adds
            // no undo step. A rewritten one keeps its identity, as only its text is replaced.
            if (StatementLine(draft.lines[i]).text() != text) {
                draft.lines[i] = newLine(text);
            }
            return draft.apply(label);
        }
        if (magic < 0 && !k.isEmpty()) {
            // Remembers the first statement of the text. Without a page line the new one goes
            // right after it, or to the very top when there is no statement at all.
            magic = i;
        }
    }
    draft.insert(magic + 1, newLine(text));
    return draft.apply(label);
}

// Unlike the other edits this does not ask for a valid document, so a text that fails to parse can
// be repaired here. The new text itself must parse, or apply() refuses it.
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
        // A text that ends in a line feed splits into a last, empty element, to which the loop has
        // just added a carriage return. It is emptied again so that no stray character ends the
        // text.
        if (after.last() == QLatin1String("\r")) {
            after.last().clear();
        }
    }
    if (after == m_lines) {
        return true;
    }
    // Identities are matched against the present lines before the change, so objects that survive
    // the edit are still found by theirs.
    return apply(after, idsFor(after), label);
}

} // namespace report
