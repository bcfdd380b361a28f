#pragma once
// The designer's document: a template file as its lines, the template they parse to, and
// every change as one step of an undo stack. A change rewrites only the lines of what
// changed and is refused when the result would not parse, so the document is always a
// template the engine reads (or, for a file that did not parse when opened, that file as
// it stands until its text is corrected). Saving writes the lines back as they are, with
// the previous file kept as "<file>.bak"; a document opened and saved unchanged gives
// the file byte for byte.
//
// Objects, bands, tables and their columns are addressed by the index of their line (from
// 0) at the moment of the call. Every line also carries an identity (idOf) that stays with
// it through every change, undo and redo — moved, reordered or rewritten in the text view —
// so that what a window holds on to (its selection) keeps pointing at the same objects.
//
// Shipped templates and the ones an office edited live apart: with folders set
// (setTemplateFolders), a template opened from the shipped folder is saved into the folder
// of edited templates, which nothing but the designer writes.

#include "ReportTemplate.h"

#include <QByteArray>
#include <QHash>
#include <QLineF>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QStringList>
#include <QUndoStack>

namespace report {

// A line's ends when its box `from` becomes `to`: each keeps its place in the box.
QLineF lineInBox(const QLineF& line, const QRectF& from, const QRectF& to);

class DesignDocument : public QObject {
    Q_OBJECT
public:
    explicit DesignDocument(QObject* parent = nullptr);

    // Reads the file; false when it cannot be read (error()). A file that does not parse
    // opens all the same: valid() is false, error() is "<file>:<line>: <what>" and
    // errorLine() its line, and nothing but setText() changes it.
    bool open(const QString& path);
    // A document of the given text, for a file not yet written.
    void openText(const QString& text, const QString& path);

    QString path() const { return m_path; }
    bool valid() const { return m_valid; }
    QString error() const { return m_error; }
    int errorLine() const { return m_errorLine; }   // from 1; 0 when there is none
    const Template& layout() const { return m_template; }
    QString text() const { return m_lines.join(u'\n'); }
    const QStringList& lines() const { return m_lines; }
    QUndoStack* undoStack() { return &m_undo; }
    // The lines differ from the file as opened or last saved.
    bool modified() const { return m_lines != m_savedLines; }

    // Where a line stands: the band and object of an object's line, the band of a band's
    // line, the table and column of a table's or column's line; -1 for what it is not.
    struct Place {
        int band = -1;
        int item = -1;
        int table = -1;
        int column = -1;
    };
    Place placeOf(int line) const;
    const Item* itemAt(int line) const;
    const Band* bandAt(int line) const;
    // The line of a band, an object, a table or a column.
    int lineOf(const Band& band) const { return band.sourceLine - 1; }
    int lineOf(const Item& item) const { return item.sourceLine - 1; }
    int lineOf(const Table& table) const { return table.sourceLine - 1; }
    int lineOf(const TableColumn& column) const { return column.sourceLine - 1; }
    // The identity of a line, and the line that holds an identity now (-1: gone).
    int idOf(int line) const { return m_ids.value(line, -1); }
    int lineOfId(int id) const { return m_lineOfId.value(id, -1); }
    QList<int> idsOf(const QList<int>& lines) const;
    QList<int> linesOfIds(const QList<int>& ids) const;   // those still there, in the order given
    // The statement of a line as written (its quoted content, its attributes).
    QString statement(int line) const { return m_lines.value(line); }
    // The content of a text, QR code or check ("Name: [db1.Name]"); for a picture its value=.
    QString content(int line) const;
    // A name no object of the template has yet: "Text1", "Line3".
    QString freshName(const QString& keyword) const;

    // Changes. Each is one undo step named by `label`; false (error() says why) when it
    // would not parse or names no object, and then nothing changed.
    // merge: a step that follows one of the same label on the same objects joins it (the
    // arrow keys move in one step however often they are pressed).
    bool setGeometry(const QList<int>& lines, const QList<QRectF>& rects, const QString& label, bool merge = false);
    bool moveItems(const QList<int>& lines, QPointF delta, const QString& label, bool merge = false);
    bool setAttribute(const QList<int>& lines, const QString& key, const QString& value, const QString& label);
    bool setFlag(const QList<int>& lines, const QString& name, bool on, const QString& label);
    bool setContent(int line, const QString& content, const QString& label);
    bool setPositional(int line, int index, const QString& value, const QString& label);
    // A new statement after the last line of the band or table at `ownerLine`; the line
    // of the new statement, or -1.
    int addStatement(int ownerLine, const QString& statement, const QString& label);
    // Statements (copied from this or another template) into the band at `ownerLine`,
    // moved by `offset`; their new lines, empty when refused. A pasted object whose name
    // is taken gets a fresh one.
    QList<int> paste(int ownerLine, const QString& statements, QPointF offset, const QString& label);
    QString copy(const QList<int>& lines) const;
    bool remove(const QList<int>& lines, const QString& label);
    // Z-order: objects paint in the order of their lines within their band.
    bool bringToFront(const QList<int>& lines, const QString& label);
    bool sendToBack(const QList<int>& lines, const QString& label);
    // A new band (e.g. "summary height=20") after the band or table at `afterLine`
    // (-1: at the end); its line or -1.
    int addBand(int afterLine, const QString& statement, const QString& label);
    bool setPage(const PageSetup& page, const QString& label);
    // The whole text, as the source view edits it. Lines kept or rewritten in place keep
    // their identities.
    bool setText(const QString& text, const QString& label);

    // Several objects at once, each in its own band's coordinates. Left, right, top and
    // bottom take the outermost edge of the selection; the centres its middle. Same size
    // takes the first object's width and/or height. Distributing leaves the two outermost
    // objects where they are and spaces the others evenly between them (three or more).
    enum class Edge { Left, Right, Top, Bottom, HorizontalCentre, VerticalCentre };
    bool align(const QList<int>& lines, Edge edge, const QString& label);
    bool sameSize(const QList<int>& lines, bool width, bool height, const QString& label);
    bool distribute(const QList<int>& lines, Qt::Orientation orientation, const QString& label);

    // The template of the other language made from this one (Template::mirrored()): every
    // object at its mirrored place, kept on the sheet, with left and right, frames and
    // directions swapped, the tables turning themselves; comments and everything else as
    // they stand. Mirrored onto an existing template of that language, each object keeps
    // that template's text where the two hold the same object: the same name=, or for
    // objects without a name the same kind in the same band in the same order (by place
    // where the counts differ).
    struct Mirror {
        QString text;
        int keptTexts = 0;   // texts taken from the existing template
        int dropped = 0;     // objects of the existing template the mirror has no place for
    };
    Mirror mirrored(const QString& existing = QString()) const;
    QString mirroredText() const { return mirrored().text; }
    // Where the other language's file of this template is written: "403.nrt" <-> "403_e.nrt"
    // ("403_e.nrt" or the older "403e.nrt" <-> "403.nrt", by the template's language), in
    // the folder of edited templates when one is set, else beside this file.
    QString otherLanguagePath() const;
    // The file of the other language as it stands: the edited one, else the shipped one,
    // else the one beside this file; empty when there is none.
    QString otherLanguageFile() const;
    // Writes the other language's template as one undo step: undone, the file is as it
    // was (or gone again); false (error()) when it cannot be written.
    bool writeOtherLanguage(const QByteArray& bytes, const QString& label);

    // The folders of shipped and of edited templates (either may be empty).
    void setTemplateFolders(const QString& shipped, const QString& edited);
    // Where save() writes: the file of this name among the edited templates when that
    // folder is set, else the file opened.
    QString savePath() const;
    // The version a save replaced ("<file>.bak"), else for an edited template the shipped
    // one; empty when there is none.
    QString previousVersionPath() const;
    // Puts the previous version's text into the document, as one undo step (saved only when
    // the document is saved).
    bool restorePreviousVersion(const QString& label);

    // Writes the document to savePath(), the previous file kept as "<file>.bak". Refused
    // (false, error()) for a document that does not parse, and, unless `overwrite`, when
    // another program changed the file since it was opened (changedOnDisk()).
    bool save(bool overwrite = false);
    bool changedOnDisk() const;
    // Writes text as a template file beside the others, with the same backup.
    static bool writeFile(const QString& path, const QByteArray& bytes, QString* error);

signals:
    // After every change, undo and redo.
    void changed();
    // An undo or redo of a file the document wrote could not be done (the file was changed
    // since); the file is left as it is.
    void fileStepFailed(const QString& error);

private:
    friend class DesignLinesCommand;
    friend class DesignFileCommand;
    friend class DesignDraft;
    bool apply(const QStringList& after, const QList<int>& afterIds, const QString& label, const QString& mergeKey = QString());
    void setLines(const QStringList& lines, const QList<int>& ids);
    bool fail(const QString& error);
    bool checkLines(const QList<int>& lines, bool itemsOnly);
    bool reorder(const QList<int>& lines, const QString& label, bool toFront);
    static int endOfOwner(const QStringList& lines, int ownerLine);
    QString newLine(const QString& text) const;
    QByteArray bytes() const;
    QList<int> idsFor(const QStringList& after);
    int takeId() { return m_nextId++; }

    QString m_path;
    QStringList m_lines;   // each with its '\r' when the file has them
    QList<int> m_ids;      // the identity of each line
    QHash<int, int> m_lineOfId;
    int m_nextId = 0;
    QStringList m_savedLines;
    bool m_bom = false;
    QByteArray m_loaded;   // the file as read or last saved
    QStringList m_undecodable;   // the lines of a file that is not UTF-8, as read
    Template m_template;
    bool m_valid = false;
    QString m_error;
    int m_errorLine = 0;
    QHash<int, Place> m_places;
    QString m_shippedFolder;
    QString m_editedFolder;
    QUndoStack m_undo;
};

} // namespace report
