#pragma once
// The designer's document: a template file as its lines, the template they parse to, and
// every change as one step of an undo stack. A change rewrites only the lines of what
// changed and is refused when the result would not parse, so the document is always a
// template the engine reads (or, for a file that did not parse when opened, that file as
// it stands until its text is corrected). Saving writes the lines back as they are, with
// the previous file kept as "<file>.bak"; a document opened and saved unchanged gives
// the file byte for byte.
//
// Objects, bands, tables and their columns are named by the index of their line (from 0).

#include "ReportTemplate.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QStringList>
#include <QUndoStack>

namespace report {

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
    bool modified() const { return !m_undo.isClean(); }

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
    // The statement of a line as written (its quoted content, its attributes).
    QString statement(int line) const { return m_lines.value(line); }
    // The content of a text, QR code or check ("Name: [db1.Name]"); for a picture its value=.
    QString content(int line) const;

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
    // moved by `offset`; their new lines, empty when refused.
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
    // The whole text, as the source view edits it.
    bool setText(const QString& text, const QString& label);

    // The template of the other language made from this one (Template::mirrored()): every
    // object at its mirrored place with left and right, frames and directions swapped, the
    // tables turning themselves; comments and everything else as they stand.
    QString mirroredText() const;
    // Where the other language's file of this template lives: "403.nrt" <-> "403_e.nrt".
    // "403_e.nrt" (or the older "403e.nrt") <-> "403.nrt", by the template's language.
    QString otherLanguagePath() const;

    // Writes the document to its file, the previous file kept as "<file>.bak". Refused
    // (false, error()) for a document that does not parse, and, unless `overwrite`, when
    // another program changed the file since it was opened (changedOnDisk()).
    bool save(bool overwrite = false);
    bool changedOnDisk() const;
    // Writes text as a template file beside the others, with the same backup.
    static bool writeFile(const QString& path, const QByteArray& bytes, QString* error);

signals:
    // After every change, undo and redo.
    void changed();

private:
    friend class DesignLinesCommand;
    bool apply(const QStringList& after, const QString& label, const QString& mergeKey = QString());
    void setLines(const QStringList& lines);
    bool fail(const QString& error);
    bool checkLines(const QList<int>& lines, bool itemsOnly);
    bool reorder(const QList<int>& lines, const QString& label, bool toFront);
    static int endOfOwner(const QStringList& lines, int ownerLine);
    QString newLine(const QString& text) const;
    QByteArray bytes() const;

    QString m_path;
    QStringList m_lines;   // each with its '\r' when the file has them
    bool m_bom = false;
    QByteArray m_loaded;   // the file as read or last saved
    QStringList m_undecodable;   // the lines of a file that is not UTF-8, as read
    Template m_template;
    bool m_valid = false;
    QString m_error;
    int m_errorLine = 0;
    QHash<int, Place> m_places;
    QUndoStack m_undo;
};

} // namespace report
