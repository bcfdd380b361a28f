#pragma once
// The report designer: a modal window over one template file. It shows the page at scale
// with its bands and their objects; objects are selected, moved and resized with the
// mouse and the arrow keys (snapped to a grid, with guides to the edges of their
// neighbours), added from a palette, cut, copied, pasted, deleted and put in front or
// behind; a panel edits the properties of the selection, of a band, of a table and of
// the page. Every change is a step of the document's undo stack (ReportDesignDocument.h).
// The preview prepares the edited template with the data of the report the designer was
// opened for and shows it in the report preview. The interface follows the application's
// language.
//
//   report::Report rep;                          // with its data sets and variables
//   report::ReportDesigner designer(path, &rep, parent);
//   report::runDesigner(designer);               // exec(), or what a test installed

#include "ReportDesignDocument.h"
#include "Report.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QAction;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace report {

class DesignCanvas;

class ReportDesigner : public QDialog {
    Q_OBJECT
public:
    // data: the report whose data sets and variables the preview and the field picker
    // use (not owned; nullptr for none); its own template is left as it is.
    explicit ReportDesigner(const QString& path, Report* data = nullptr, QWidget* parent = nullptr);
    ~ReportDesigner() override;

    DesignDocument& document() { return m_doc; }
    const DesignDocument& document() const { return m_doc; }
    bool arabic() const { return m_arabic; }

    // Lines of the selected objects (or of one band, table or column).
    QList<int> selection() const { return m_selection; }
    void select(const QList<int>& lines);

    // The edited template prepared with the report's data (throws EReportError).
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
    // Arms the palette: the next click into a band places an object of this statement.
    void arm(const QString& statement);
    // Writes the other language's template made by mirroring this one; asks first when
    // that file exists (its previous version is kept as "<file>.bak").
    bool makeOtherLanguage();
    void showSource(bool on);
    void setZoom(double zoom);
    double zoom() const { return m_zoom; }
    bool snapToGrid() const { return m_snap; }

    // The page view, and where on it the centre of an object, band or column stands.
    QWidget* canvas() const;
    QPoint canvasPosition(int line) const;

    // Texts of the interface in the application's language.
    QString tr2(const char* arabic, const char* english) const;

protected:
    void reject() override;   // asks before unsaved changes are lost

private:
    friend class DesignCanvas;
    void buildUi();
    void documentChanged();
    void rebuildPanel();
    void showError(const QString& message);
    bool confirm(const QString& question);
    int targetBand() const;
    void addBand(const QString& keyword);
    void applySource();

    DesignDocument m_doc;
    Report* m_data = nullptr;
    bool m_arabic = false;
    bool m_snap = true;
    double m_zoom = 1.0;
    QList<int> m_selection;
    QString m_armed;
    QString m_clipboardFallback;

    QStackedWidget* m_stack = nullptr;
    QScrollArea* m_scroll = nullptr;
    DesignCanvas* m_canvas = nullptr;
    QPlainTextEdit* m_source = nullptr;
    QLabel* m_sourceError = nullptr;
    QScrollArea* m_panelArea = nullptr;
    QPointer<QWidget> m_panel;
    QLabel* m_status = nullptr;
    QList<QAction*> m_designActions;   // off while the file does not parse
    QAction* m_sourceAction = nullptr;
    bool m_panelQueued = false;
};

// How a designer is run: exec() by default. Tests install their own and receive the
// designer instead of a modal window. Returns the run it replaced; an empty one restores
// exec().
using DesignerRun = std::function<void(ReportDesigner& Designer)>;
DesignerRun setDesignerRun(DesignerRun run);
void runDesigner(ReportDesigner& designer);

} // namespace report
