// The designer's document and its files: saving, the folders of shipped and edited
// templates, the previous version, and the other language's template made by mirroring.

#include "ReportDesignDocument.h"

#include "ReportError.h"
#include "ReportStatement.h"
#include "T11_Routines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QUndoCommand>

#include <algorithm>
#include <cmath>

namespace report {

// A file the document wrote beside itself (the other language's template): undone, the
// file gets its previous bytes back (or goes, when there was none); redone, it is written
// again. Either only while the file still holds what the step left there.
class DesignFileCommand : public QUndoCommand {
public:
    // `existed` is passed apart from `before` because a missing file and an empty one both give
    // empty bytes, and undo must remove the first but rewrite the second.
    DesignFileCommand(DesignDocument* doc, QString path, bool existed, QByteArray before, QByteArray after, const QString& label)
        : QUndoCommand(label), m_doc(doc), m_path(std::move(path)), m_existed(existed), m_before(std::move(before)), m_after(std::move(after))
    {
    }
    void redo() override
    {
        // QUndoStack::push() calls redo() at once, and by then writeOtherLanguage() has already
        // written the file. Without this skip the check below would find the new bytes instead of
        // the old ones and report a failure.
        if (m_first) {
            m_first = false;   // written before the step was pushed
            return;
        }
        // A redo starts from what undo left: the previous bytes, or no file when the step had
        // created it.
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
        // Written here directly, because writeFile() would first copy the present bytes over that
        // backup. QSaveFile replaces the target in commit(), so a failed open or a short write
        // leaves the file as it stands.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(m_before) != m_before.size() || !file.commit()) {
            emit m_doc->fileStepFailed(BiText(QStringLiteral("تعذرت كتابة %1: %2"), QStringLiteral("Cannot write %1: %2")).arg(m_path, file.errorString()));
        }
    }

private:
    // The file is as the step expects it (its bytes, or missing when `present` is false).
    bool holds(bool redoing, const QByteArray& bytes, bool present) const
    {
        QFile file(m_path);
        const bool there = file.open(QIODevice::ReadOnly);
        // When no file is expected and none is there, `bytes` is not compared. Otherwise the whole
        // content must match, so a single changed byte stops the step.
        if (there == present && (!there || file.readAll() == bytes)) {
            return true;
        }
        // undo() and redo() return nothing, so the refusal reaches the window through the
        // document's signal.
        emit m_doc->fileStepFailed(
            (redoing ? BiText(QStringLiteral("لم يُعد إنشاء %1: تغير الملف من برنامج آخر."), QStringLiteral("%1 was not written again: another program changed it."))
                     : BiText(QStringLiteral("لم يُسترجع %1: تغير الملف من برنامج آخر بعد كتابته."), QStringLiteral("%1 was not put back: another program changed it since it was written.")))
                .arg(QFileInfo(m_path).fileName()));
        return false;
    }

    // Not owned. The command lives in the document's own undo stack, a member of the document, so
    // the pointer holds for as long as the command can run.
    DesignDocument* m_doc;
    QString m_path;
    bool m_existed;
    QByteArray m_before;
    QByteArray m_after;
    bool m_first = true;
};

namespace detail_design_files {

// The text of a file, without its byte-order mark; false when it cannot be read.
bool readText(const QString& path, QString* text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    *text = QString::fromUtf8(file.readAll());
    // The mark is no part of the text: the document keeps it in m_bom and bytes() puts it in front
    // again. Left here, it would stand in the first line.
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
                // Names are matched without regard to case. If two objects of the target share a
                // name, the later one replaces the earlier in the hash and is the one paired.
                targetNamed.insert(item.name.toLower(), &item);
            }
        }
    }
    // The ordinal counts the earlier bands of the same kind and data set, so repeated bands stay
    // apart. If a kind has the number 3, its first band on db1 gets "3/db1/0" and a second on DB1
    // gets "3/db1/1".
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
                // Looked up across the whole target, not just the matching band, so a named object
                // is still found after it moved to another band.
                if (const Item* other = targetNamed.value(item.name.toLower())) {
                    pairs.insert(item.sourceLine, other->sourceLine);
                }
            }
        }
        const Band* other = targetBands.value(bandKey(source.bands, bi));
        // Without a matching band the unnamed objects stay unpaired; the named ones were paired
        // above.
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
            // With equal counts the order alone decides, however far apart the objects lie. Two
            // empty lists also end here.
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
                // The limit is strict. An object 1 to the right, 2 lower and 4 wider scores 1 + 2
                // + 4/2 = 5, which is not below 5.0, so it stays unpaired; 3 wider gives 4.5 and
                // pairs.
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
                    // Taking the match out of the list keeps two objects from claiming the same
                    // one. Earlier objects choose first, so a later one may have to settle for its
                    // second nearest or for none.
                    pairs.insert(m->sourceLine, theirs.takeAt(best)->sourceLine);
                }
            }
        }
    }
    return pairs;
}

} // namespace detail_design_files

DesignDocument::Mirror DesignDocument::mirrored(const QString& existing) const
{
    Mirror result;
    // Without a parsed template there are no objects to mirror, so the text comes back as it is
    // with both counts at 0.
    if (!m_valid) {
        result.text = text();
        return result;
    }
    // The loop below walks both templates by the same band and item indexes, so mirroring must
    // keep their number and order.
    const Template mirror = m_template.mirrored();
    // The existing template of the other language, when it reads, gives its texts.
    Template target;
    QStringList targetLines;
    bool haveTarget = false;
    if (!existing.isEmpty()) {
        try {
            target = Template::parse(existing);
            targetLines = existing.split(u'\n');
            // Set last, so when the parse throws, the existing text is ignored as a whole and the
            // mirror keeps this document's own words.
            haveTarget = true;
        } catch (const EReportError&) {
        }
    }
    // The mirror is paired, not this template: both sides must lie in the other language's layout
    // for the comparison by place to mean anything. The result is looked up below by this
    // template's line numbers, so the mirror must carry the same ones.
    const QHash<int, int> pairs = haveTarget ? detail_design_files::pairObjects(mirror, target) : QHash<int, int>();
    // Starts from the lines as written and edits single parts of them, so comments and statements
    // the loop does not touch pass through unchanged.
    QStringList out = m_lines;
    for (int b = 0; b < m_template.bands.size(); ++b) {
        for (int i = 0; i < m_template.bands[b].items.size(); ++i) {
            const Item& was = m_template.bands[b].items[i];
            const Item& now = mirror.bands[b].items[i];
            const int line = lineOf(was);
            StatementLine s(out[line]);
            if (was.kind == Item::Kind::Line) {
                s.setPositional(1, statementNumbers({now.line.x1(), now.line.y1(), now.line.x2(), now.line.y2()}));
            } else {
                s.setPositional(1, statementNumbers({now.rect.x(), now.rect.y(), now.rect.width(), now.rect.height()}));
            }
            if (now.halign != was.halign) {
                s.setAttribute(QStringLiteral("align"), now.halign == HAlign::Left ? QStringLiteral("left") : QStringLiteral("right"));
            }
            // Rewritten only where the statement itself has a frame and a side changed. The
            // letters are put together in the order l, t, r, b: a frame at left and top becomes
            // one at top and right, written "tr".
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
            // Source lines count from 1 and the list from 0, hence the - 1. Other kinds may be
            // paired too, which matters for the dropped count, but take no text.
            if (hasText && pairs.contains(was.sourceLine)) {
                // The other language's words, written as that template writes them.
                const StatementLine theirs(targetLines.value(pairs.value(was.sourceLine) - 1));
                // Token 0 is the keyword and token 1 the geometry. Token 2 is taken as content
                // only when it is quoted and has no key, so an attribute in that place is not
                // mistaken for text.
                if (theirs.tokens().size() > 2 && theirs.tokens()[2].key.isEmpty() && theirs.tokens()[2].quoted) {
                    const StatementToken& t = theirs.tokens()[2];
                    const QString written = theirs.text().mid(t.begin, t.end - t.begin);
                    // The values are compared, not the spelling, so equal text leaves this
                    // document's way of writing it alone. It counts as kept either way. When they
                    // differ, the slice of their line goes in as written, quotes included.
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
        // Iterating a QHash gives its values, here the target's lines. With 10 objects in the
        // target and 8 of them paired, dropped becomes 2.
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
        const QString k = statementKeyword(out[i]);
        if (k == QLatin1String("language")) {
            // The first language statement is changed in place and ends the search. The insertion
            // below is for a template that states no language.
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
    // The new line goes after the later of the first statement and the page statement. With those
    // at indexes 0 and 3 it is inserted at 4; with neither found, at 0.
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
        // A template that is not Arabic and has no such ending needs a suffix of its own, or the
        // result would be the name of this very file: "403" gives "403_a".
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
    // The first file that exists wins: the path writeOtherLanguage() would write, then the one
    // beside this document, then the shipped one. With no folder of edited templates the first two
    // are the same path.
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
    // The old state must be read before the write, since undo restores from it. The file is closed
    // again first because on Windows an open handle can keep it from being replaced.
    const bool existed = file.open(QIODevice::ReadOnly);
    const QByteArray before = existed ? file.readAll() : QByteArray();
    file.close();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    if (!writeFile(path, bytes, &error)) {
        return fail(error);
    }
    // Pushed after the write succeeded, so a failed write leaves no step on the stack. The stack
    // takes ownership of the command.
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
    // Only the file name is kept: with an edited folder set, 403.nrt from any folder is saved as
    // 403.nrt in that one.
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
        // A document that is itself the shipped file has no earlier version there, so the absolute
        // paths are compared. After its first save among the edited templates m_path points to the
        // copy, and the shipped file qualifies.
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
    if (path.isEmpty() || !detail_design_files::readText(path, &previous)) {
        return fail(BiText(QStringLiteral("لا توجد نسخة سابقة من %1"), QStringLiteral("There is no previous version of %1"))
                        .arg(QFileInfo(m_path).fileName()));
    }
    try {
        // The result is thrown away. The parse only makes sure that a version that does not read
        // is refused, with the parser's message, before the document is touched.
        Template::parse(previous, path);
    } catch (const EReportError& e) {
        return fail(e.message());
    }
    return setText(previous, label);
}

QByteArray DesignDocument::bytes() const
{
    // Lines keep their own '\r', so joining them with '\n' gives back the line ends of the file,
    // even mixed ones.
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
        // A file that cannot be read counts as changed when the document had loaded bytes from it.
        // With nothing loaded there is nothing to lose, and the save may go ahead.
        return !m_loaded.isEmpty();
    }
    // Compares content, not times, so a file that was merely rewritten with the same bytes does
    // not block a save.
    return file.readAll() != m_loaded;
}

bool DesignDocument::writeFile(const QString& path, const QByteArray& bytes, QString* error)
{
    if (QFileInfo::exists(path)) {
        const QString backup = path + QStringLiteral(".bak");
        // QFile::copy() does not overwrite, so the older backup has to go first. One earlier
        // version is kept, and if the copy fails the write stops before the template is touched.
        QFile::remove(backup);
        if (!QFile::copy(path, backup)) {
            *error = BiText(QStringLiteral("تعذر حفظ النسخة السابقة في %1"), QStringLiteral("Cannot keep the previous version as %1")).arg(backup);
            return false;
        }
    }
    // Unbuffered: a write that fails as the file is closed (a full disk)
    // would otherwise put an empty file in place of the template.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(bytes) != bytes.size() || !file.commit()) {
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
    // Must come before anything is written, and compares with savePath(), which may differ from
    // the file opened.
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
    // From here on the document belongs to the edited copy. If m_path stayed at the shipped file,
    // changedOnDisk() would find the copy just written and refuse the next save. The template's
    // folder follows the path.
    if (target != m_path) {
        m_path = target;
        m_template.folder = QFileInfo(m_path).absolutePath();
    }
    // Takes the very bytes that were written, so the next changedOnDisk() compares against what
    // this save left. m_savedLines does the same for modified().
    m_loaded = data;
    m_savedLines = m_lines;
    m_undo.setClean();
    // No line changed, but path() and modified() may now answer differently, so listeners are
    // told.
    emit changed();
    return true;
}

} // namespace report
