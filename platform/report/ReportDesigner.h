#pragma once
// The report designer: a modal window over one template file. It shows the page at scale
// with its bands and their objects, painted by the report engine (ReportDesignCanvas.h);
// objects are selected, moved and resized with the mouse and the arrow keys (snapped to a
// grid, with guides to the edges of their neighbours), aligned, made the same size and
// spread evenly, added from a palette or dragged from the list of fields and variables,
// cut, copied, pasted, deleted and put in front or behind; a panel edits the properties of
// the selection, of a band, of a table and of the page. Every change is a step of the
// document's undo stack (ReportDesignDocument.h); the selection follows its objects
// through every step. The preview prepares the edited template with the data of the
// report the designer was opened for, and with empty fields where it has none. The
// interface and its messages follow the application's language.
//
//   report::Report rep;                          // with its data sets and variables
//   report::ReportDesigner designer(path, &rep, parent);
//   designer.setTemplateFolders(shipped, edited);   // saves go among the edited ones
//   report::runDesigner(designer);               // exec(), or what a test installed

#include "Report.h"
#include "ReportDesignDocument.h"

#include <QDialog>
#include <QPointer>
#include <QSet>

#include <functional>

class QAction;
class QFormLayout;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QToolBar;
class QTreeWidget;

namespace report {

class DesignCanvas;
namespace detail_panel {
struct Current;
struct Row;
struct Writes;
} // namespace detail_panel

class ReportDesigner : public QDialog {
    Q_OBJECT
public:
    static constexpr double Grid = 1.0;   // mm
    // A coordinate on the grid (or to a tenth of a millimetre with the grid off).
    static double snapped(double mm, bool onGrid);

    // data: the report whose data sets and variables the preview and the field list use
    // (not owned; nullptr for none); its own template is left as it is.
    explicit ReportDesigner(const QString& path, Report* data = nullptr, QWidget* parent = nullptr);
    ~ReportDesigner() override;

    DesignDocument& document() { return m_doc; }
    const DesignDocument& document() const { return m_doc; }
    bool arabic() const { return m_arabic; }
    // The folders of shipped and of edited templates: Save and the other language's
    // template write among the edited ones (DesignDocument::setTemplateFolders).
    void setTemplateFolders(const QString& shipped, const QString& edited);

    // Lines of the selected objects (or of one band, table or column), first selected first.
    QList<int> selection() const;
    void select(const QList<int>& lines);

    // The edited template prepared with the report's data (throws EReportError). A data set
    // the report was not given, but the template names, is one row of empty fields; a
    // variable nobody set is an empty text.
    PreparedReport prepared() const;
    // The data sets and fields, and the variables, a text may name.
    QStringList dataSetNames() const;
    QStringList fieldNames(const QString& dataSet) const;
    QStringList variableNames() const;

    // The commands of the window's buttons and keys.
    void preview();
    bool save();
    void cut();
    void copy();
    void paste();
    void deleteSelection();
    void bringToFront();
    void sendToBack();
    void nudge(QPointF delta, bool resize);
    bool align(DesignDocument::Edge edge);
    bool sameSize(bool width, bool height);
    bool distribute(Qt::Orientation orientation);
    // Arms the palette: the next click into a band places an object of this statement.
    void arm(const QString& statement);
    // Places an object of the statement at `at` (mm in the band) in the band of `bandLine`,
    // named, and selects it.
    bool place(int bandLine, QPointF at, const QString& statement);
    // Writes the other language's template mirrored from this one, keeping that template's
    // texts; asks first when it exists. One undo step.
    bool makeOtherLanguage();
    // The previous version of the template (its backup, else the shipped one) into the
    // document, as one undo step.
    bool restorePreviousVersion();
    void showSource(bool on);
    void setZoom(double zoom);
    double zoom() const { return m_zoom; }
    bool snapToGrid() const { return m_snap; }

    // The page view, and where on it the centre of an object, band or column stands.
    QWidget* canvas() const;
    QPoint canvasPosition(int line) const;
    // The list of data sets with their fields, and of variables, to drag onto a band.
    QTreeWidget* fieldList() const { return m_fields; }

    // Texts of the interface in the application's language.
    QString tr2(const char* arabic, const char* english) const;

protected:
    void reject() override;   // asks before unsaved changes are lost

private:
    friend class DesignCanvas;
    void buildUi();
    QToolBar* buildPalette();
    QWidget* buildSourcePage();
    void documentChanged();
    void rebuildPanel();
    void rebuildFieldList();
    void addPanelRow(QFormLayout* form, const detail_panel::Row& row, const detail_panel::Current& current, const QList<int>& ids, int firstId);
    QWidget* colourEditor(const detail_panel::Row& row, const QVariant& value, QWidget* panel, const detail_panel::Writes& writes);
    QWidget* contentEditor(const QString& label, QWidget* panel, int firstId, const detail_panel::Writes& writes);
    void addPositionRow(QFormLayout* form, const QString& label, const detail_panel::Current& current, const detail_panel::Writes& writes);
    QWidget* frameEditor(const QString& key, const QString& label, const detail_panel::Current& current, QWidget* panel,
                         const detail_panel::Writes& writes);
    void buildPagePanel(QFormLayout* form);
    void fillEditMenu(QMenu& menu);
    void makeArrangements();
    void addArrangements(QMenu& menu);
    void updateArrangements();
    QTreeWidget* makeFieldList(QWidget* parent);
    // Shows what went wrong under a line that says what was not done; true when ok.
    bool check(bool ok, const QString& what = QString());
    void showError(const QString& what, const QString& detail);
    bool confirm(const QString& question);
    int targetBand() const;
    void addBand(const QString& keyword);
    void applySource();

    DesignDocument m_doc;
    Report* m_data = nullptr;
    bool m_arabic = false;
    bool m_snap = true;
    double m_zoom = 1.0;
    QList<int> m_selected;        // identities of the selected lines (DesignDocument::idOf)
    QSet<int> m_knownIds;         // every identity of the document, as last seen
    QString m_armed;
    QString m_clipboardFallback;

    QStackedWidget* m_stack = nullptr;
    QScrollArea* m_scroll = nullptr;
    DesignCanvas* m_canvas = nullptr;
    QPlainTextEdit* m_source = nullptr;
    QLabel* m_sourceError = nullptr;
    QScrollArea* m_panelArea = nullptr;
    QPointer<QWidget> m_panel;
    QTreeWidget* m_fields = nullptr;
    QLabel* m_status = nullptr;
    QList<QAction*> m_designActions;   // off while the file does not parse
    QAction* m_sourceAction = nullptr;
    QAction* m_restoreAction = nullptr;
    QList<QAction*> m_arrangeActions;   // align, same size, distribute
    bool m_panelQueued = false;
};

// How a designer is run: exec() by default. Tests install their own and receive the
// designer instead of a modal window. Returns the run it replaced; an empty one restores
// exec().
using DesignerRun = std::function<void(ReportDesigner& Designer)>;
DesignerRun setDesignerRun(DesignerRun run);
void runDesigner(ReportDesigner& designer);

} // namespace report
