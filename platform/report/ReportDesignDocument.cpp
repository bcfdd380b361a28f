#include "ReportDesignDocument.h"

#include "ReportError.h"
#include "ReportStatement.h"
#include "T11_Routines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QRegularExpression>
#include <QSaveFile>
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
    struct State {
        QStringList lines;
        QList<int> ids;
    };
    DesignLinesCommand(DesignDocument* doc, State before, State after, const QString& label, QString mergeKey)
        : QUndoCommand(label), m_doc(doc), m_before(std::move(before)), m_after(std::move(after)), m_mergeKey(std::move(mergeKey))
    {
    }
    void redo() override { m_doc->setLines(m_after.lines, m_after.ids); }
    void undo() override { m_doc->setLines(m_before.lines, m_before.ids); }
    int id() const override { return m_mergeKey.isEmpty() ? -1 : 1; }
    bool mergeWith(const QUndoCommand* other) override
    {
        const auto* next = dynamic_cast<const DesignLinesCommand*>(other);
        if (!next || next->m_mergeKey != m_mergeKey || next->m_before.lines != m_after.lines) {
            return false;
        }
        m_after = next->m_after;
        return true;
    }

private:
    DesignDocument* m_doc;
    State m_before;
    State m_after;
    QString m_mergeKey;
};

// A file the document wrote beside itself (the other language's template): undone, the
// file gets its previous bytes back (or goes, when there was none); redone, it is written
// again. Either only while the file still holds what the step left there.
class DesignFileCommand : public QUndoCommand {
public:
    DesignFileCommand(DesignDocument* doc, QString path, bool existed, QByteArray before, QByteArray after, const QString& label)
        : QUndoCommand(label), m_doc(doc), m_path(std::move(path)), m_existed(existed), m_before(std::move(before)), m_after(std::move(after))
    {
    }
    void redo() override
    {
        if (m_first) {
            m_first = false;   // written before the step was pushed
            return;
        }
        if (!holds(true, m_before, m_existed)) {
            return;
        }
        QString error;
        if (!DesignDocument::writeFile(m_path, m_after, &error)) {
            emit m_doc->fileStepFailed(error);
        }
    }
    void undo() override
    {
        if (!holds(false, m_after, true)) {
            return;
        }
        if (!m_existed) {
            QFile::remove(m_path);
            return;
        }
        // The backup the write made stays: it is this same version.
        QSaveFile file(m_path);
        if (!file.open(QIODevice::WriteOnly) || file.write(m_before) != m_before.size() || !file.commit()) {
            emit m_doc->fileStepFailed(BiText(QStringLiteral("تعذرت كتابة %1: %2"), QStringLiteral("Cannot write %1: %2")).arg(m_path, file.errorString()));
        }
    }

private:
    // The file is as the step expects it (its bytes, or missing when `present` is false).
    bool holds(bool redoing, const QByteArray& bytes, bool present) const
    {
        QFile file(m_path);
        const bool there = file.open(QIODevice::ReadOnly);
        if (there == present && (!there || file.readAll() == bytes)) {
            return true;
        }
        emit m_doc->fileStepFailed(
            (redoing ? BiText(QStringLiteral("لم يُعد إنشاء %1: تغير الملف من برنامج آخر."), QStringLiteral("%1 was not written again: another program changed it."))
                     : BiText(QStringLiteral("لم يُسترجع %1: تغير الملف من برنامج آخر بعد كتابته."), QStringLiteral("%1 was not put back: another program changed it since it was written.")))
                .arg(QFileInfo(m_path).fileName()));
        return false;
    }

    DesignDocument* m_doc;
    QString m_path;
    bool m_existed;
    QByteArray m_before;
    QByteArray m_after;
    bool m_first = true;
};

// The lines a change builds, each keeping its identity; a new line takes a new one.
class DesignDraft {
public:
    explicit DesignDraft(DesignDocument& doc) : lines(doc.m_lines), ids(doc.m_ids), m_doc(doc) {}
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

QString objectNameOf(const QString& line)
{
    return StatementLine(line).attribute(QStringLiteral("name"));
}

// The first name of the form "Text1", "Text2", … that is not taken (lower-case names).
QString freeName(const QString& keyword, const QSet<QString>& taken)
{
    const QString stem = keyword.isEmpty() ? QStringLiteral("Object") : keyword.left(1).toUpper() + keyword.mid(1).toLower();
    for (int n = 1;; ++n) {
        const QString name = stem + QString::number(n);
        if (!taken.contains(name.toLower())) {
            return name;
        }
    }
}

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

// The text of a file, without its byte-order mark; false when it cannot be read.
bool readText(const QString& path, QString* text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    *text = QString::fromUtf8(file.readAll());
    if (text->startsWith(QChar(0xfeff))) {
        text->remove(0, 1);
    }
    return true;
}

// Pairs the objects of two templates of the same report: the same name, else (for objects
// without a name) the same kind in the same band — bands paired by kind, data set and
// order — in the same order, or by place where the two bands hold different numbers of
// them. Answers the target's line (from 1) for each source line (from 1).
QHash<int, int> pairObjects(const Template& source, const Template& target)
{
    QHash<int, int> pairs;
    QHash<QString, const Item*> targetNamed;
    for (const Band& b : target.bands) {
        for (const Item& item : b.items) {
            if (!item.name.isEmpty()) {
                targetNamed.insert(item.name.toLower(), &item);
            }
        }
    }
    const auto bandKey = [](const QList<Band>& bands, int index) {
        const Band& b = bands[index];
        int ordinal = 0;
        for (int i = 0; i < index; ++i) {
            ordinal += bands[i].kind == b.kind && bands[i].dataSet.compare(b.dataSet, Qt::CaseInsensitive) == 0;
        }
        return QStringLiteral("%1/%2/%3").arg(int(b.kind)).arg(b.dataSet.toLower()).arg(ordinal);
    };
    QHash<QString, const Band*> targetBands;
    for (int i = 0; i < target.bands.size(); ++i) {
        targetBands.insert(bandKey(target.bands, i), &target.bands[i]);
    }
    for (int bi = 0; bi < source.bands.size(); ++bi) {
        const Band& band = source.bands[bi];
        for (const Item& item : band.items) {
            if (!item.name.isEmpty()) {
                if (const Item* other = targetNamed.value(item.name.toLower())) {
                    pairs.insert(item.sourceLine, other->sourceLine);
                }
            }
        }
        const Band* other = targetBands.value(bandKey(source.bands, bi));
        if (!other) {
            continue;
        }
        for (const Item::Kind kind : {Item::Kind::Text, Item::Kind::Line, Item::Kind::Rect, Item::Kind::Image, Item::Kind::Qr, Item::Kind::Check}) {
            QList<const Item*> mine;
            QList<const Item*> theirs;
            for (const Item& item : band.items) {
                if (item.kind == kind && item.name.isEmpty()) {
                    mine << &item;
                }
            }
            for (const Item& item : other->items) {
                if (item.kind == kind && item.name.isEmpty()) {
                    theirs << &item;
                }
            }
            if (mine.size() == theirs.size()) {
                for (int i = 0; i < mine.size(); ++i) {
                    pairs.insert(mine[i]->sourceLine, theirs[i]->sourceLine);
                }
                continue;
            }
            // Objects came or went: the nearest one of the other template within a few
            // millimetres is the same object.
            for (const Item* m : mine) {
                int best = -1;
                double bestDistance = 5.0;
                for (int i = 0; i < theirs.size(); ++i) {
                    const QRectF a = m->rect;
                    const QRectF b = theirs[i]->rect;
                    const double d = std::abs(a.left() - b.left()) + std::abs(a.top() - b.top()) + std::abs(a.width() - b.width()) / 2;
                    if (d < bestDistance) {
                        bestDistance = d;
                        best = i;
                    }
                }
                if (best >= 0) {
                    pairs.insert(m->sourceLine, theirs.takeAt(best)->sourceLine);
                }
            }
        }
    }
    return pairs;
}

} // namespace detail_design

DesignDocument::DesignDocument(QObject* parent) : QObject(parent)
{
}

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
    m_loaded = bytes;
    if (text.toUtf8() != bytes) {
        m_undecodable = m_lines;
        setLines(m_lines, m_ids);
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
    const QStringList lines = t.split(u'\n');
    QList<int> ids;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        ids << takeId();
    }
    setLines(lines, ids);
    m_savedLines = m_lines;
    m_undo.setClean();
}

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
    while (pre < before.size() && pre < after.size() && before[pre] == after[pre]) {
        out[pre] = m_ids[pre];
        ++pre;
    }
    int suf = 0;
    while (suf < before.size() - pre && suf < after.size() - pre && before[before.size() - 1 - suf] == after[after.size() - 1 - suf]) {
        out[after.size() - 1 - suf] = m_ids[before.size() - 1 - suf];
        ++suf;
    }
    const int n = int(before.size()) - pre - suf;
    const int m = int(after.size()) - pre - suf;
    QList<QPair<int, int>> common;   // (before, after) of the middle, in order
    if (n > 0 && m > 0 && qint64(n) * m <= 4'000'000) {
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
    common.append({n, m});
    int i0 = 0;
    int j0 = 0;
    for (const auto& [ci, cj] : common) {
        // Between two common lines, a rewritten line keeps its place's identity.
        for (int k = 0; i0 + k < ci && j0 + k < cj; ++k) {
            const QString was = detail_design::keywordOf(before[pre + i0 + k]);
            if (was == detail_design::keywordOf(after[pre + j0 + k])) {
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

bool DesignDocument::fail(const QString& error)
{
    m_error = error;
    return false;
}

bool DesignDocument::apply(const QStringList& after, const QList<int>& afterIds, const QString& label, const QString& mergeKey)
{
    if (after == m_lines && afterIds == m_ids) {
        return true;
    }
    try {
        Template::parse(after.join(u'\n'), m_path);
    } catch (const EReportError& e) {
        return fail(e.message());
    }
    m_undo.push(new DesignLinesCommand(this, {m_lines, m_ids}, {after, afterIds}, label, mergeKey));
    return true;
}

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

QString DesignDocument::freshName(const QString& keyword) const
{
    return detail_design::freeName(keyword, detail_design::namesOf(m_lines));
}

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
        draft.lines[lines[i]] = s.text();
    }
    QString key;
    if (merge) {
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
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return start(itemAt(a)->rect) < start(itemAt(b)->rect); });
    const QRectF first = itemAt(order.first())->rect;
    const QRectF last = itemAt(order.last())->rect;
    double sum = 0;
    for (const int line : order) {
        sum += extent(itemAt(line)->rect);
    }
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
        return fail(BiText(QStringLiteral("لا نص للعنصر %1"), QStringLiteral("a %1 has no text")).arg(s.keyword()));
    } else {
        s.setPositional(2, statementValue(content, true));
    }
    draft.lines[line] = s.text();
    return draft.apply(label);
}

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
        fail(BiText(QStringLiteral("اختر شريطاً توضع فيه العناصر"), QStringLiteral("choose a band to put the objects in")));
        return {};
    }
    const int end = endOfOwner(m_lines, ownerLine);
    QString indent = detail_design::indentOf(m_lines[end]);
    if (end == ownerLine) {
        indent = detail_design::indentOf(m_lines[ownerLine]) + QStringLiteral("  ");
    }
    DesignDraft draft(*this);
    QSet<QString> taken = detail_design::namesOf(m_lines);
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
            fail(BiText(QStringLiteral("\"%1\" لا يوضع في هذا الشريط"), QStringLiteral("\"%1\" cannot stand in this band")).arg(line.trimmed()));
            return {};
        }
        QString moved = owner.table >= 0 ? line.trimmed() : detail_design::movedStatement(line.trimmed(), offset);
        // A copy is another object: a name the template has already is given a new one.
        const QString name = detail_design::objectNameOf(moved);
        if (!name.isEmpty() && taken.contains(name.toLower())) {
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
    DesignDraft draft(*this);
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
        for (auto it = mine.rbegin(); it != mine.rend(); ++it) {
            int id = -1;
            moving.prepend(draft.take(*it, &id));
            movingIds.prepend(id);
        }
        // Moving within a band leaves the lines of the other bands where they were.
        int at = toFront ? endOfOwner(draft.lines, lineOf(band)) + 1 : lineOf(band) + 1;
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
    if (afterLine >= 0) {
        at = endOfOwner(m_lines, afterLine) + 1;
    } else {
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
    DesignDraft draft(*this);
    int magic = -1;
    for (int i = 0; i < draft.lines.size(); ++i) {
        const QString k = detail_design::keywordOf(draft.lines[i]);
        if (k == QLatin1String("page")) {
            if (StatementLine(draft.lines[i]).text() != text) {
                draft.lines[i] = newLine(text);
            }
            return draft.apply(label);
        }
        if (magic < 0 && !k.isEmpty()) {
            magic = i;
        }
    }
    draft.insert(magic + 1, newLine(text));
    return draft.apply(label);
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
    if (after == m_lines) {
        return true;
    }
    return apply(after, idsFor(after), label);
}

DesignDocument::Mirror DesignDocument::mirrored(const QString& existing) const
{
    Mirror result;
    if (!m_valid) {
        result.text = text();
        return result;
    }
    const Template mirror = m_template.mirrored();
    // The existing template of the other language, when it reads, gives its texts.
    Template target;
    QStringList targetLines;
    bool haveTarget = false;
    if (!existing.isEmpty()) {
        try {
            target = Template::parse(existing);
            targetLines = existing.split(u'\n');
            haveTarget = true;
        } catch (const EReportError&) {
        }
    }
    const QHash<int, int> pairs = haveTarget ? detail_design::pairObjects(mirror, target) : QHash<int, int>();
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
            const bool hasText = was.kind == Item::Kind::Text || was.kind == Item::Kind::Qr;
            if (hasText && pairs.contains(was.sourceLine)) {
                // The other language's words, written as that template writes them.
                const StatementLine theirs(targetLines.value(pairs.value(was.sourceLine) - 1));
                if (theirs.tokens().size() > 2 && theirs.tokens()[2].key.isEmpty() && theirs.tokens()[2].quoted) {
                    const StatementToken& t = theirs.tokens()[2];
                    const QString written = theirs.text().mid(t.begin, t.end - t.begin);
                    if (s.positional(2) != t.value) {
                        s.setPositional(2, written);
                    }
                    ++result.keptTexts;
                }
            }
            out[line] = s.text();
        }
    }
    if (haveTarget) {
        QSet<int> used;
        for (const int l : pairs) {
            used.insert(l);
        }
        for (const Band& b : target.bands) {
            for (const Item& item : b.items) {
                result.dropped += used.contains(item.sourceLine) ? 0 : 1;
            }
        }
    }
    const QString language = mirror.language == Language::Arabic ? QStringLiteral("ar") : QStringLiteral("en");
    const QString bom = m_bom ? QString(QChar(0xfeff)) : QString();
    int magic = -1;
    int page = -1;
    for (int i = 0; i < out.size(); ++i) {
        const QString k = detail_design::keywordOf(out[i]);
        if (k == QLatin1String("language")) {
            StatementLine s(out[i]);
            s.setPositional(1, language);
            out[i] = s.text();
            result.text = bom + out.join(u'\n');
            return result;
        }
        if (magic < 0 && !k.isEmpty()) {
            magic = i;
        }
        if (page < 0 && k == QLatin1String("page")) {
            page = i;
        }
    }
    out.insert(std::max(magic, page) + 1, newLine(QStringLiteral("language ") + language));
    result.text = bom + out.join(u'\n');
    return result;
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
    if (!m_editedFolder.isEmpty()) {
        return QDir(m_editedFolder).filePath(other + ext);
    }
    return info.dir().filePath(other + ext);
}

QString DesignDocument::otherLanguageFile() const
{
    const QString target = otherLanguagePath();
    const QString name = QFileInfo(target).fileName();
    for (const QString& path : {target, QFileInfo(m_path).dir().filePath(name),
                                m_shippedFolder.isEmpty() ? QString() : QDir(m_shippedFolder).filePath(name)}) {
        if (!path.isEmpty() && QFileInfo(path).isFile()) {
            return path;
        }
    }
    return QString();
}

bool DesignDocument::writeOtherLanguage(const QByteArray& bytes, const QString& label)
{
    const QString path = otherLanguagePath();
    QFile file(path);
    const bool existed = file.open(QIODevice::ReadOnly);
    const QByteArray before = existed ? file.readAll() : QByteArray();
    file.close();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    if (!writeFile(path, bytes, &error)) {
        return fail(error);
    }
    m_undo.push(new DesignFileCommand(this, path, existed, before, bytes, label));
    return true;
}

void DesignDocument::setTemplateFolders(const QString& shipped, const QString& edited)
{
    m_shippedFolder = shipped;
    m_editedFolder = edited;
}

QString DesignDocument::savePath() const
{
    if (m_editedFolder.isEmpty()) {
        return m_path;
    }
    return QDir(m_editedFolder).filePath(QFileInfo(m_path).fileName());
}

QString DesignDocument::previousVersionPath() const
{
    const QString backup = savePath() + QStringLiteral(".bak");
    if (QFileInfo(backup).isFile()) {
        return backup;
    }
    if (!m_shippedFolder.isEmpty()) {
        const QString shipped = QDir(m_shippedFolder).filePath(QFileInfo(m_path).fileName());
        if (QFileInfo(shipped).isFile() && QFileInfo(shipped).absoluteFilePath() != QFileInfo(m_path).absoluteFilePath()) {
            return shipped;
        }
    }
    return QString();
}

bool DesignDocument::restorePreviousVersion(const QString& label)
{
    const QString path = previousVersionPath();
    QString previous;
    if (path.isEmpty() || !detail_design::readText(path, &previous)) {
        return fail(BiText(QStringLiteral("لا توجد نسخة سابقة من %1"), QStringLiteral("There is no previous version of %1"))
                        .arg(QFileInfo(m_path).fileName()));
    }
    try {
        Template::parse(previous, path);
    } catch (const EReportError& e) {
        return fail(e.message());
    }
    return setText(previous, label);
}

QByteArray DesignDocument::bytes() const
{
    return (m_bom ? QString(QChar(0xfeff)) : QString()).toUtf8() + text().toUtf8();
}

bool DesignDocument::changedOnDisk() const
{
    const QString target = savePath();
    QFile file(target);
    if (target != m_path) {
        // The first save of a shipped template among the edited ones: someone else's copy
        // there is another program's change.
        return file.exists();
    }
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
            *error = BiText(QStringLiteral("تعذر حفظ النسخة السابقة في %1"), QStringLiteral("Cannot keep the previous version as %1")).arg(backup);
            return false;
        }
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = BiText(QStringLiteral("تعذرت كتابة %1: %2"), QStringLiteral("Cannot write %1: %2")).arg(path, file.errorString());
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
        return fail(BiText(QStringLiteral("تغير %1 من برنامج آخر بعد فتحه"), QStringLiteral("%1 was changed by another program since it was opened")).arg(savePath()));
    }
    const QString target = savePath();
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
        return fail(BiText(QStringLiteral("تعذر إنشاء المجلد %1"), QStringLiteral("Cannot make the folder %1")).arg(QFileInfo(target).absolutePath()));
    }
    const QByteArray data = bytes();
    QString error;
    if (!writeFile(target, data, &error)) {
        return fail(error);
    }
    if (target != m_path) {
        m_path = target;
        m_template.folder = QFileInfo(m_path).absolutePath();
    }
    m_loaded = data;
    m_savedLines = m_lines;
    m_undo.setClean();
    emit changed();
    return true;
}

} // namespace report
