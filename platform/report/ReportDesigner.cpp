/*
 * Runs the modal window in which a report template is edited, either as a drawn page or as its
 * stored text. Edits go through m_doc, and its changed signal leads back to documentChanged(),
 * which refreshes the title, selection, enabled actions and both views. The selection is held as
 * ids, because line numbers shift with edits; selection() turns them into current lines just
 * before a document call. Palette clicks only arm a statement, which place() later inserts.
 * Preview builds a fresh report from the current layout and fills in whatever data the template
 * names but was not supplied.
 */
#include "ReportDesigner.h"

#include "Form_Rows.h"
#include "ReportDesignCanvas.h"
#include "ReportError.h"
#include "ReportPreview.h"
#include "ReportStatement.h"
#include "T11_Routines.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace report {

namespace detail_designer {

// paste() recognises copied objects by this type alone. copy() also puts the same statements on
// the clipboard as plain text, but paste() does not read that form.
const char* const ClipboardType = "application/x-norvanta-report-objects";

// The holder is created on first use and shared by the whole process. It is returned by reference
// so that setDesignerRun() can replace its content; until then it is empty.
DesignerRun& designerRun()
{
    static DesignerRun run;
    return run;
}

// What the template's texts, conditions and columns name: data sets with their fields,
// and variables.
struct Named {
    QStringList dataSets;
    QHash<QString, QStringList> fields;   // lower-case data set → fields as written
    QStringList variables;
};

// Walks an expression tree and adds every name it meets to out. countArgument says that the node
// is a direct argument of Count, where a bare name means a data set and not a variable.
void collect(const ExprNode& node, bool countArgument, Named& out)
{
    // Names are compared without regard to case and the first spelling met is kept, so "Db1" after
    // "db1" adds nothing.
    const auto add = [](QStringList& list, const QString& name) {
        if (!name.isEmpty() && !list.contains(name, Qt::CaseInsensitive)) {
            list << name;
        }
    };
    if (node.kind == ExprNode::Kind::Field) {
        add(out.dataSets, node.dataSet);
        // The key is lower-cased so that differently written references to one set share a list. A
        // field without a data set is filed under the empty key while dataSets stays unchanged.
        add(out.fields[node.dataSet.toLower()], node.name);
    } else if (node.kind == ExprNode::Kind::Variable) {
        if (countArgument) {
            add(out.dataSets, node.name);   // Count(db2)
        } else if (node.name.compare(QLatin1String("Page"), Qt::CaseInsensitive) != 0
                   && node.name.compare(QLatin1String("TotalPages"), Qt::CaseInsensitive) != 0
                   && node.name.compare(QLatin1String("Line"), Qt::CaseInsensitive) != 0) {
            add(out.variables, node.name);
        }
    }
    // The flag is worked out anew for each node, so it reaches only the direct arguments. In
    // Count(db2) the name db2 is a data set, but a name nested in another call inside Count is a
    // variable again.
    const bool count = node.kind == ExprNode::Kind::Call && node.name.compare(QLatin1String("Count"), Qt::CaseInsensitive) == 0;
    for (const auto& arg : node.args) {
        collect(*arg, count, out);
    }
}

// Parts without an expression name nothing and are passed over.
void collect(const TextTemplate& text, Named& out)
{
    for (const TextTemplate::Part& part : text.parts()) {
        if (part.expr.root()) {
            collect(*part.expr.root(), false, out);
        }
    }
}

// Gathers names from bands first and tables second, each in template order. dataSetNames() keeps
// that order when it appends them to the report's own sets.
Named namedIn(const Template& t)
{
    Named out;
    for (const Band& b : t.bands) {
        if (!b.dataSet.isEmpty() && !out.dataSets.contains(b.dataSet, Qt::CaseInsensitive)) {
            out.dataSets << b.dataSet;
        }
        if (b.groupOn.root()) {
            collect(*b.groupOn.root(), false, out);
        }
        for (const Item& item : b.items) {
            collect(item.text, out);
        }
    }
    for (const Table& table : t.tables) {
        if (!out.dataSets.contains(table.dataSet, Qt::CaseInsensitive)) {
            out.dataSets << table.dataSet;
        }
        for (const TableColumn& c : table.columns) {
            collect(c.value, out);
        }
        for (const TableGroup& g : table.groups) {
            if (g.on.root()) {
                collect(*g.on.root(), false, out);
            }
            collect(g.label, out);
        }
    }
    return out;
}

} // namespace detail_designer

// Returns the runner that was installed before, so a caller can put it back afterwards. Installing
// an empty one brings back the normal exec().
DesignerRun setDesignerRun(DesignerRun run)
{
    DesignerRun previous = std::move(detail_designer::designerRun());
    detail_designer::designerRun() = std::move(run);
    return previous;
}

// An installed runner takes the place of exec(), so no modal loop starts unless the runner starts
// one itself.
void runDesigner(ReportDesigner& designer)
{
    const DesignerRun& run = detail_designer::designerRun();
    if (run) {
        run(designer);
    } else {
        designer.exec();
    }
}

double ReportDesigner::snapped(double mm, bool onGrid)
{
    return onGrid ? std::round(mm / Grid) * Grid : std::round(mm * 10.0) / 10.0;
}

// data may be null; each use of m_data tests for that and falls back on the names found in the
// template.
ReportDesigner::ReportDesigner(const QString& path, Report* data, QWidget* parent) : QDialog(parent), m_data(data)
{
    m_arabic = ApplicationIsRightToLeft();
    setLayoutDirection(m_arabic ? Qt::RightToLeft : Qt::LeftToRight);
    setModal(true);
    setObjectName(QStringLiteral("ReportDesigner"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(1280, 860);
    // The file is opened before the widgets are built because buildUi() reads the layout to label
    // an action. The result is kept until later, since showError() writes to the status label that
    // buildUi() creates. The signals are connected after both, so documentChanged() cannot run
    // while its widgets are missing.
    const bool read = m_doc.open(path);
    buildUi();
    connect(&m_doc, &DesignDocument::changed, this, &ReportDesigner::documentChanged);
    // Saving changes whether the document counts as modified without changing its text, so the
    // star in the title needs this second signal.
    connect(m_doc.undoStack(), &QUndoStack::cleanChanged, this, [this] { documentChanged(); });
    connect(&m_doc, &DesignDocument::fileStepFailed, this, [this](const QString& error) {
        showError(tr2("لم يتم التراجع أو الإعادة.", "The step was not undone or redone."), error);
    });
    if (!read) {
        showError(tr2("تعذر فتح النموذج.", "The template could not be opened."), m_doc.error());
    }
    documentChanged();
    // A template that does not read opens on its text, because the design actions are disabled
    // until it is valid again.
    if (!m_doc.valid()) {
        showSource(true);
    }
}

ReportDesigner::~ReportDesigner()
{
    // The document's undo stack signals as it is cleared; the window is gone by then.
    m_doc.disconnect(this);
    // The undo stack is a separate sender, so its cleanChanged connection has to be cut in
    // addition to those of the document.
    m_doc.undoStack()->disconnect(this);
}

// The refresh is called directly so that the state of the restore action is worked out again with
// the new folders, without waiting for an edit.
void ReportDesigner::setTemplateFolders(const QString& shipped, const QString& edited)
{
    m_doc.setTemplateFolders(shipped, edited);
    documentChanged();
}

QWidget* ReportDesigner::canvas() const
{
    return m_canvas;
}

// Gives the pixel on the canvas at the middle of what a template line stands for: the caption of a
// band or table, the object itself, or the column's cell. If no area matches, the point stays at
// 0,0 mm and its pixel is returned.
QPoint ReportDesigner::canvasPosition(int line) const
{
    const QList<DesignCanvas::Area> all = m_canvas->areas();
    const DesignDocument::Place p = m_doc.placeOf(line);
    QPointF mm;
    for (const DesignCanvas::Area& a : all) {
        if (a.line == line) {
            mm = a.caption.center();
        } else if (p.item >= 0 && a.band == p.band) {
            // An object's rectangle is relative to its band's body. With the body at 10,50 and an
            // object of 5,2,40,6, the centre 25,5 becomes 35,55 on the page.
            mm = a.body.topLeft() + m_doc.itemAt(line)->rect.center();
        } else if (p.column >= 0 && a.table == p.table) {
            mm = m_canvas->columnRects(a).value(p.column).center();
        }
    }
    return m_canvas->toPixels(mm);
}

// The language is fixed in the constructor, so captions made in buildUi() and messages made later
// agree.
QString ReportDesigner::tr2(const char* arabic, const char* english) const
{
    return m_arabic ? QString::fromUtf8(arabic) : QString::fromUtf8(english);
}

// Creates the widgets and members that documentChanged(), showError() and showSource() use without
// testing them, so it must run once, before any of those.
void ReportDesigner::buildUi()
{
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("DesignerTools"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // With design left true the action joins m_designActions, which documentChanged() disables
    // while the template is invalid. Save, restore and the text toggle pass false and are not tied
    // to that list; the last two are ways back from a template that does not read.
    const auto action = [this, bar](const QString& text, QKeySequence key, std::function<void()> f, bool design = true) {
        QAction* a = bar->addAction(text);
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setToolTip(text + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + QLatin1Char(')'));
        }
        connect(a, &QAction::triggered, this, std::move(f));
        if (design) {
            m_designActions << a;
        }
        return a;
    };
    action(tr2("حفظ", "Save"), QKeySequence::Save, [this] { save(); }, false);
    // Undo and redo actions made by the stack follow its state by themselves, so they stay out of
    // m_designActions.
    QAction* undo = m_doc.undoStack()->createUndoAction(this, tr2("تراجع", "Undo"));
    undo->setShortcut(QKeySequence::Undo);
    bar->addAction(undo);
    QAction* redo = m_doc.undoStack()->createRedoAction(this, tr2("إعادة", "Redo"));
    // Ctrl+Y besides the platform's keys, once: a key given twice is ambiguous and does nothing.
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    if (!redoKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_Y))) {
        redoKeys << QKeySequence(Qt::CTRL | Qt::Key_Y);
    }
    redo->setShortcuts(redoKeys);
    bar->addAction(redo);
    bar->addSeparator();
    action(tr2("قص", "Cut"), QKeySequence::Cut, [this] { cut(); });
    action(tr2("نسخ", "Copy"), QKeySequence::Copy, [this] { copy(); });
    action(tr2("لصق", "Paste"), QKeySequence::Paste, [this] { paste(); });
    action(tr2("حذف", "Delete"), QKeySequence::Delete, [this] { deleteSelection(); });
    action(tr2("إلى الأمام", "Bring to front"), QKeySequence(), [this] { bringToFront(); });
    action(tr2("إلى الخلف", "Send to back"), QKeySequence(), [this] { sendToBack(); });
    auto* arrange = new QToolButton(bar);
    arrange->setObjectName(QStringLiteral("arrange"));
    arrange->setText(tr2("محاذاة", "Align"));
    arrange->setPopupMode(QToolButton::InstantPopup);
    auto* arrangeMenu = new QMenu(arrange);
    // The actions must exist before they are added, since addArrangements() only hands out what
    // makeArrangements() has stored.
    makeArrangements();
    addArrangements(*arrangeMenu);
    arrange->setMenu(arrangeMenu);
    // A tool bar wraps a widget in an action, and disabling that action disables the whole button.
    m_designActions << bar->addWidget(arrange);
    bar->addSeparator();
    QAction* grid = action(tr2("الشبكة", "Grid"), QKeySequence(), [this] {
        m_snap = !m_snap;
        m_canvas->update();
    });
    grid->setCheckable(true);
    // setChecked() does not emit triggered, so setting the initial mark does not run the lambda
    // and flip m_snap. After that, each click changes the mark and the flag together.
    grid->setChecked(m_snap);
    auto* zoom = new QComboBox(bar);
    for (int percent : {50, 75, 100, 125, 150, 200}) {
        // The factor travels with the entry as its data, so "150 %" passes 1.5 to setZoom().
        zoom->addItem(QStringLiteral("%1 %").arg(percent), percent / 100.0);
    }
    // Index 2 is the 100 % entry. Selecting it from code does not emit activated, so setZoom() is
    // not called here.
    zoom->setCurrentIndex(2);
    // Without focus the box cannot take the keyboard away from the canvas after a click.
    zoom->setFocusPolicy(Qt::NoFocus);
    connect(zoom, &QComboBox::activated, this, [this, zoom] { setZoom(zoom->currentData().toDouble()); });
    bar->addWidget(zoom);
    bar->addSeparator();
    action(tr2("معاينة", "Preview"), QKeySequence(Qt::Key_F5), [this] { preview(); });
    // The caption is chosen once, from the template as opened; one that did not read gets the
    // English caption.
    action(m_doc.layout().rightToLeft() || !m_doc.valid() ? tr2("إنشاء النموذج الإنجليزي", "Make the English template")
                                                         : tr2("إنشاء النموذج العربي", "Make the Arabic template"),
           QKeySequence(), [this] { makeOtherLanguage(); });
    m_restoreAction = action(tr2("استرجاع النسخة السابقة", "Restore the previous version"), QKeySequence(), [this] { restorePreviousVersion(); }, false);
    m_restoreAction->setObjectName(QStringLiteral("restorePrevious"));
    // The toggle goes by the page shown and not by the action's own check mark. m_stack is created
    // further down, which works because the lambda runs only when the action is triggered.
    m_sourceAction = action(tr2("نص النموذج", "Template text"), QKeySequence(), [this] { showSource(m_stack->currentIndex() == 0); }, false);
    m_sourceAction->setCheckable(true);

    QToolBar* palette = buildPalette();

    auto* split = new QSplitter(Qt::Horizontal, this);
    m_stack = new QStackedWidget(split);
    m_scroll = new QScrollArea(m_stack);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_canvas = new DesignCanvas(this);
    m_canvas->setObjectName(QStringLiteral("canvas"));
    m_scroll->setWidget(m_canvas);
    // The order of the two pages matters: index 0 is the drawn page and index 1 the text, and the
    // rest of the class tests for these numbers.
    m_stack->addWidget(m_scroll);
    m_stack->addWidget(buildSourcePage());

    // Beside the page: the fields and variables to drag onto it, over the properties.
    auto* side = new QSplitter(Qt::Vertical, split);
    auto* fieldsBox = new QWidget(side);
    auto* fieldsTitle = new QLabel(tr2("الحقول والمتغيرات (اسحبها إلى شريط)", "Fields and variables (drag onto a band)"), fieldsBox);
    m_fields = makeFieldList(fieldsBox);
    TLay::Column({fieldsTitle, TLay(m_fields).Grow(1)}).Margins(4, 4, 4, 0).Into(fieldsBox);
    m_panelArea = new QScrollArea(side);
    m_panelArea->setWidgetResizable(true);
    m_panelArea->setMinimumWidth(340);
    m_panelArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    side->addWidget(fieldsBox);
    side->addWidget(m_panelArea);
    side->setSizes({260, 600});
    split->addWidget(m_stack);
    split->addWidget(side);
    // Only the page side takes the extra width when the window grows.
    split->setStretchFactor(0, 1);
    split->setSizes({960, 440});

    m_status = new QLabel(this);
    m_status->setContentsMargins(8, 3, 8, 3);
    TLay::Column({bar, palette, TLay(split).Grow(1), m_status}).Margins(0).Spacing(0).Into(this);
}

// The palette: objects, then bands.
QToolBar* ReportDesigner::buildPalette()
{
    auto* palette = new QToolBar(this);
    palette->setObjectName(QStringLiteral("DesignerPalette"));
    palette->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // A click here changes nothing in the document. It arms the statement, which is captured by
    // value because the lambda outlives this function. The position in the statement is a starting
    // value, as place() passes the real point separately.
    const auto place = [this, palette](const QString& text, const QString& statement) {
        QAction* a = palette->addAction(text);
        connect(a, &QAction::triggered, this, [this, statement] { arm(statement); });
        m_designActions << a;
    };
    place(tr2("نص", "Text"), QStringLiteral("text 0,0,40,6 \"%1\"").arg(tr2("نص", "Text")));
    place(tr2("خط", "Line"), QStringLiteral("line 0,0,40,0 width=0.3"));
    place(tr2("مربع", "Box"), QStringLiteral("rect 0,0,40,20"));
    place(tr2("صورة", "Picture"), QStringLiteral("image 0,0,30,20 value=\"[FirmName]\""));
    place(tr2("رمز QR", "QR code"), QStringLiteral("qr 0,0,25,25 \"[FirmName]\""));
    place(tr2("مربع اختيار", "Check box"), QStringLiteral("check 0,0,4,4 \"[True]\""));
    palette->addSeparator();
    QAction* bands = palette->addAction(tr2("إضافة شريط", "Add band"));
    m_designActions << bands;
    connect(bands, &QAction::triggered, this, [this] {
        QMenu menu(this);
        // Each entry pairs the keyword written into the template with its Arabic and English
        // captions. addBand() compares these keywords literally, so both places must change
        // together.
        const std::pair<const char*, std::pair<const char*, const char*>> kinds[] = {
            {"title", {"عنوان التقرير", "Report title"}}, {"pageheader", {"رأس الصفحة", "Page header"}},
            {"header", {"رأس البيانات", "Data header"}},  {"groupheader", {"رأس المجموعة", "Group header"}},
            {"data", {"البيانات", "Master data"}},         {"groupfooter", {"ذيل المجموعة", "Group footer"}},
            {"footer", {"ذيل البيانات", "Data footer"}},   {"summary", {"الخلاصة", "Summary"}},
            {"pagefooter", {"ذيل الصفحة", "Page footer"}},
        };
        for (const auto& k : kinds) {
            const QString keyword = QString::fromLatin1(k.first);
            menu.addAction(tr2(k.second.first, k.second.second), this, [this, keyword] { addBand(keyword); });
        }
        // exec() waits for the choice, so addBand() runs while the local menu still exists.
        // Closing the menu without a choice adds nothing.
        menu.exec(QCursor::pos());
    });
    return palette;
}

// The template's text, to read or edit as it is stored.
QWidget* ReportDesigner::buildSourcePage()
{
    auto* sourcePage = new QWidget(m_stack);
    m_sourceError = new QLabel(sourcePage);
    m_sourceError->setWordWrap(true);
    m_sourceError->setStyleSheet(QStringLiteral("color: #b00020;"));
    m_source = new QPlainTextEdit(sourcePage);
    m_source->setObjectName(QStringLiteral("source"));
    // Without wrapping, each template line takes one row on the screen, however long it is.
    m_source->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The text keeps running from left to right when the window itself is mirrored for Arabic.
    m_source->setLayoutDirection(Qt::LeftToRight);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    // The hint lets Qt choose another fixed-width font where the named one is not installed.
    mono.setStyleHint(QFont::Monospace);
    m_source->setFont(mono);
    auto* apply = new QPushButton(tr2("تطبيق النص", "Apply the text"), sourcePage);
    connect(apply, &QPushButton::clicked, this, &ReportDesigner::applySource);
    TLay::Column({m_sourceError, TLay(m_source).Grow(1), TLay(apply).Align(Qt::AlignLeading)}).Into(sourcePage);
    return sourcePage;
}

void ReportDesigner::fillEditMenu(QMenu& menu)
{
    const bool any = !m_selected.isEmpty();
    menu.addAction(tr2("قص", "Cut"), this, &ReportDesigner::cut)->setEnabled(any);
    menu.addAction(tr2("نسخ", "Copy"), this, &ReportDesigner::copy)->setEnabled(any);
    // Paste stays enabled without a selection, because targetBand() then falls back on a band of
    // the layout.
    menu.addAction(tr2("لصق", "Paste"), this, &ReportDesigner::paste);
    menu.addAction(tr2("حذف", "Delete"), this, &ReportDesigner::deleteSelection)->setEnabled(any);
    menu.addSeparator();
    menu.addAction(tr2("إلى الأمام", "Bring to front"), this, &ReportDesigner::bringToFront)->setEnabled(any);
    menu.addAction(tr2("إلى الخلف", "Send to back"), this, &ReportDesigner::sendToBack)->setEnabled(any);
    menu.addSeparator();
    addArrangements(menu);
}

// Runs once. A second call would append a second set of actions to m_arrangeActions and to each
// menu filled later.
void ReportDesigner::makeArrangements()
{
    struct Arrangement {
        const char* name;
        const char* arabic;
        const char* english;
        int least;   // selected objects it needs; 0 for a separator
        void (*run)(ReportDesigner*);
    };
    using Edge = DesignDocument::Edge;
    // Aligning and equal sizes need a second object to match. Distributing needs a third, since
    // with only two there is nothing between the outer ones to space out.
    static const Arrangement arrangements[] = {
        {"alignLeft", "محاذاة الحواف اليسرى", "Align left edges", 2, [](ReportDesigner* d) { d->align(Edge::Left); }},
        {"alignRight", "محاذاة الحواف اليمنى", "Align right edges", 2, [](ReportDesigner* d) { d->align(Edge::Right); }},
        {"alignTop", "محاذاة الحواف العليا", "Align top edges", 2, [](ReportDesigner* d) { d->align(Edge::Top); }},
        {"alignBottom", "محاذاة الحواف السفلى", "Align bottom edges", 2, [](ReportDesigner* d) { d->align(Edge::Bottom); }},
        {"alignHCentre", "توسيط أفقي", "Align centres across", 2, [](ReportDesigner* d) { d->align(Edge::HorizontalCentre); }},
        {"alignVCentre", "توسيط رأسي", "Align centres down", 2, [](ReportDesigner* d) { d->align(Edge::VerticalCentre); }},
        {nullptr, nullptr, nullptr, 0, nullptr},
        {"sameWidth", "نفس العرض", "Same width", 2, [](ReportDesigner* d) { d->sameSize(true, false); }},
        {"sameHeight", "نفس الارتفاع", "Same height", 2, [](ReportDesigner* d) { d->sameSize(false, true); }},
        {"sameSize", "نفس الحجم", "Same size", 2, [](ReportDesigner* d) { d->sameSize(true, true); }},
        {nullptr, nullptr, nullptr, 0, nullptr},
        {"distributeAcross", "توزيع أفقي بالتساوي", "Distribute evenly across", 3, [](ReportDesigner* d) { d->distribute(Qt::Horizontal); }},
        {"distributeDown", "توزيع رأسي بالتساوي", "Distribute evenly down", 3, [](ReportDesigner* d) { d->distribute(Qt::Vertical); }},
    };
    for (const Arrangement& a : arrangements) {
        auto* act = new QAction(this);
        if (!a.name) {
            act->setSeparator(true);
        } else {
            act->setText(tr2(a.arabic, a.english));
            act->setObjectName(QLatin1String(a.name));
            // The least count is stored on the action for updateArrangements(). Separators carry
            // no data, which reads back as 0.
            act->setData(a.least);
            const auto run = a.run;
            connect(act, &QAction::triggered, this, [this, run] { run(this); });
        }
        m_arrangeActions << act;
    }
}

void ReportDesigner::addArrangements(QMenu& menu)
{
    // A menu does not take ownership of these actions. The tool bar menu and the edit menu share
    // them, so enabling one updates both.
    menu.addActions(m_arrangeActions);
}

// Only objects count, not bands or columns. With a band and two texts selected the count is 2, so
// aligning is enabled and distributing is not.
void ReportDesigner::updateArrangements()
{
    int items = 0;
    for (const int line : selection()) {
        items += m_doc.itemAt(line) ? 1 : 0;
    }
    for (QAction* a : m_arrangeActions) {
        a->setEnabled(m_doc.valid() && items >= a->data().toInt());
    }
}

// Ask again after each edit: the ids stay with their objects, but the lines returned hold only for
// the text as it is now.
QList<int> ReportDesigner::selection() const
{
    return m_doc.linesOfIds(m_selected);
}

// lines must be numbers in the current text, for they are turned into ids at once. The panel is
// rebuilt immediately here, whereas documentChanged() defers it.
void ReportDesigner::select(const QList<int>& lines)
{
    m_selected = m_doc.idsOf(lines);
    updateArrangements();
    m_canvas->update();
    rebuildPanel();
}

void ReportDesigner::documentChanged()
{
    const QString name = QFileInfo(m_doc.path()).fileName();
    const QString title = tr2("مصمم التقارير", "Report designer") + QStringLiteral(" - ") + name + (m_doc.modified() ? QStringLiteral(" *") : QString());
    // The file's name keeps its order in an Arabic title ("403_e.nrt", not "e.nrt_403").
    setWindowTitle(m_arabic ? IsolateLatinRuns(title) : title);
    // The selection stays on its objects wherever a step moved them. Objects that a step
    // brought (back), an undone delete, a redone paste, become the selection.
    QSet<int> now;
    QList<int> appeared;
    for (int line = 0; line < m_doc.lines().size(); ++line) {
        const int id = m_doc.idOf(line);
        now.insert(id);
        const DesignDocument::Place p = m_doc.placeOf(line);
        // On the first run m_knownIds is empty, so opening a file does not select everything in
        // it. Later, if ids 1 to 3 were known and an undo brings back object 4, only 4 becomes the
        // selection. New bands are not counted; addBand() selects its own.
        if (!m_knownIds.isEmpty() && !m_knownIds.contains(id) && (p.item >= 0 || p.column >= 0)) {
            appeared << id;
        }
    }
    // This must follow the loop: replaced earlier, the set would already hold the new ids and
    // nothing would appear as new.
    m_knownIds = now;
    if (!appeared.isEmpty()) {
        m_selected = appeared;
    } else {
        QList<int> kept;
        for (const int id : m_selected) {
            const DesignDocument::Place p = m_doc.placeOf(m_doc.lineOfId(id));
            // An id that no longer leads to a band or table is dropped, so later commands do not
            // work on something that has gone.
            if (p.band >= 0 || p.table >= 0) {
                kept << id;
            }
        }
        m_selected = kept;
    }
    for (QAction* a : m_designActions) {
        a->setEnabled(m_doc.valid());
    }
    m_restoreAction->setEnabled(!m_doc.previousVersionPath().isEmpty());
    updateArrangements();
    if (m_doc.valid()) {
        m_sourceError->clear();
        m_status->setText(name + QStringLiteral("  ·  ") + (m_doc.layout().rightToLeft() ? tr2("نموذج عربي", "Arabic template") : tr2("نموذج إنجليزي", "English template")));
    } else {
        m_sourceError->setText(m_doc.error());
        m_status->setText(m_doc.error());
    }
    // The editor returns its text with plain line feeds, so carriage returns are removed before
    // comparing; a file with CRLF endings would otherwise differ each time. Equal text is left
    // alone because setPlainText() resets the cursor and the editor's own undo history.
    if (m_stack->currentIndex() == 1 && m_source->toPlainText() != QString(m_doc.text()).remove(u'\r')) {
        m_source->setPlainText(QString(m_doc.text()).remove(u'\r'));
    }
    m_canvas->invalidate();
    m_canvas->updateSize();
    // Several changes before control returns to the event loop cause only one rebuild. The delay
    // also means that a panel widget whose signal led to the change is not rebuilt while that
    // signal is still running.
    if (!m_panelQueued) {
        m_panelQueued = true;
        QTimer::singleShot(0, this, [this] {
            // The flag is cleared before the rebuild so that a change made during it can queue
            // another.
            m_panelQueued = false;
            rebuildPanel();
            rebuildFieldList();
        });
    }
}

// Passes ok through, so a document call can be wrapped in a condition. Call it directly after that
// document call, because the detail shown is whatever m_doc.error() holds at that moment.
bool ReportDesigner::check(bool ok, const QString& what)
{
    if (!ok) {
        showError(what.isEmpty() ? tr2("لم يتم التعديل.", "The change was not made.") : what, m_doc.error());
    }
    return ok;
}

void ReportDesigner::showError(const QString& what, const QString& detail)
{
    const QString message = detail.isEmpty() ? what : what + QLatin1Char('\n') + detail;
    m_status->setText(QString(message).replace(u'\n', QLatin1String("  ")));
    // The status line gets the message in any case, while the box appears only over a visible
    // window. A failure in the constructor therefore does not block.
    if (isVisible()) {
        QMessageBox::warning(this, windowTitle(), message);
    }
}

// Only Yes counts as consent; closing the box or pressing Esc is a refusal. Unlike showError(), it
// asks even when the window is not visible.
bool ReportDesigner::confirm(const QString& question)
{
    return QMessageBox::question(this, windowTitle(), question) == QMessageBox::Yes;
}

void ReportDesigner::setZoom(double zoom)
{
    // The limits are 25 % and 400 %, wider than the list offers, for callers that pass other
    // factors; 8.0 becomes 4.0.
    m_zoom = std::clamp(zoom, 0.25, 4.0);
    m_canvas->updateSize();
}

void ReportDesigner::showSource(bool on)
{
    // Leaving the text applies what was typed there; a text that does not read stays.
    if (!on && m_stack->currentIndex() == 1 && m_source->toPlainText() != QString(m_doc.text()).remove(u'\r')) {
        // applySource() switches the page itself when the text is accepted, so nothing may follow
        // here, or a refused text would be hidden.
        applySource();
        return;
    }
    if (on) {
        m_source->setPlainText(QString(m_doc.text()).remove(u'\r'));
        if (m_doc.errorLine() > 0) {
            QTextCursor c(m_source->document()->findBlockByNumber(m_doc.errorLine() - 1));
            c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            m_source->setTextCursor(c);
        }
    }
    m_stack->setCurrentIndex(on ? 1 : 0);
    // Keeps the check mark in step with the page when the switch comes from code and not from a
    // click.
    m_sourceAction->setChecked(on);
}

void ReportDesigner::applySource()
{
    // The new text goes in as one named step. If it is refused, the typed text stays in the editor
    // with the reason above it.
    if (!m_doc.setText(m_source->toPlainText(), tr2("تعديل النص", "Edit the text"))) {
        m_sourceError->setText(m_doc.error());
        // The click that tried to leave has already cleared the check mark, so it is set again to
        // match the page that stays.
        m_sourceAction->setChecked(true);
        return;
    }
    m_sourceError->clear();
    m_stack->setCurrentIndex(0);
    m_sourceAction->setChecked(false);
}

// Chooses the line of the band that receives pasted objects: that of the first selected line lying
// in a band, else the first band that is not a page header or footer, else the first of all. With
// page header, title and data and no selection it is the title. An empty layout gives -1.
int ReportDesigner::targetBand() const
{
    for (const int line : selection()) {
        const DesignDocument::Place p = m_doc.placeOf(line);
        if (p.band >= 0) {
            return m_doc.lineOf(m_doc.layout().bands[p.band]);
        }
    }
    for (const Band& b : m_doc.layout().bands) {
        if (b.kind != BandKind::PageHeader && b.kind != BandKind::PageFooter) {
            return m_doc.lineOf(b);
        }
    }
    return m_doc.layout().bands.isEmpty() ? -1 : m_doc.lineOf(m_doc.layout().bands.first());
}

void ReportDesigner::arm(const QString& statement)
{
    m_armed = statement;
    m_canvas->setCursor(Qt::CrossCursor);
    m_status->setText(tr2("انقر في شريط لوضع العنصر (Esc للإلغاء)", "Click into a band to place the object (Esc to cancel)"));
    // The canvas needs the keyboard focus for Esc to reach it after the click on the palette.
    m_canvas->setFocus();
}

bool ReportDesigner::place(int bandLine, QPointF at, const QString& statement)
{
    // A placed object is named, so that the other language's template knows it.
    StatementLine s(statement);
    if (!s.hasAttribute(QStringLiteral("name"))) {
        s.setAttribute(QStringLiteral("name"), m_doc.freshName(s.keyword()));
    }
    // Placing uses the same document call as pasting. An empty list means failure, and the earlier
    // selection is then left as it was.
    const QList<int> added = m_doc.paste(bandLine, s.text(), at, tr2("إضافة", "Add"));
    if (!check(!added.isEmpty())) {
        return false;
    }
    select(added);
    return true;
}

// Builds the band's statement piece by piece; for "title" it is simply "title height=10".
// Cancelling either question returns before the document is touched.
void ReportDesigner::addBand(const QString& keyword)
{
    QString statement = keyword;
    const bool needsSet = keyword == QLatin1String("header") || keyword == QLatin1String("groupheader") || keyword == QLatin1String("data")
        || keyword == QLatin1String("groupfooter") || keyword == QLatin1String("footer");
    if (needsSet) {
        bool ok = false;
        // The list is editable, so a data set that neither the report nor the template names yet
        // can be typed in.
        const QString set = QInputDialog::getItem(this, windowTitle(), tr2("مجموعة البيانات:", "Data set:"), dataSetNames(), 0, true, &ok);
        if (!ok || set.trimmed().isEmpty()) {
            return;
        }
        statement += QLatin1Char(' ') + statementValue(set.trimmed());
        if (keyword == QLatin1String("groupheader")) {
            // The suggested condition is the set's first known field: for set db1 with first field
            // No it is [db1.No]. Without known fields the part after the dot is empty and is left
            // to the user.
            const QString on = QInputDialog::getText(this, windowTitle(), tr2("تبدأ مجموعة جديدة عند تغير:", "A new group starts when this changes:"),
                                                     QLineEdit::Normal, QStringLiteral("[%1.%2]").arg(set.trimmed(), fieldNames(set.trimmed()).value(0)), &ok);
            if (!ok) {
                return;
            }
            statement += QStringLiteral(" on=") + statementValue(on, true);
        }
    }
    statement += QStringLiteral(" height=10");
    const QList<int> sel = selection();
    const DesignDocument::Place p = m_doc.placeOf(sel.isEmpty() ? -1 : sel.first());
    // The anchor is the line of the band or table holding the first selected line, or -1 when
    // there is none. The document gets it to decide where the new band goes.
    const int anchor = p.band >= 0 ? m_doc.lineOf(m_doc.layout().bands[p.band]) : p.table >= 0 ? m_doc.lineOf(m_doc.layout().tables[p.table]) : -1;
    const int line = m_doc.addBand(anchor, statement, tr2("إضافة شريط", "Add band"));
    if (check(line >= 0)) {
        select({line});
    }
}

// The report's own names come first and keep their spelling; the template adds only names not yet
// listed, ignoring case.
QStringList ReportDesigner::dataSetNames() const
{
    QStringList out = m_data ? m_data->dataSets().names() : QStringList();
    for (const QString& name : detail_designer::namedIn(m_doc.layout()).dataSets) {
        if (!out.contains(name, Qt::CaseInsensitive)) {
            out << name;
        }
    }
    return out;
}

QStringList ReportDesigner::fieldNames(const QString& dataSet) const
{
    QStringList out;
    // A set found in the report settles the answer alone. Fields that only the template mentions
    // are then not listed.
    if (const DataSet* set = m_data ? m_data->dataSets().find(dataSet) : nullptr) {
        for (int i = 0; i < set->fieldCount(); ++i) {
            out << set->fieldName(i);
        }
        return out;
    }
    // Without the report's data: the fields the template names.
    return detail_designer::namedIn(m_doc.layout()).fields.value(dataSet.toLower());
}

QStringList ReportDesigner::variableNames() const
{
    QStringList out = m_data ? m_data->variableNames() : QStringList();
    const auto add = [&out](const QString& name) {
        if (!out.contains(name, Qt::CaseInsensitive)) {
            out << name;
        }
    };
    for (auto it = m_doc.layout().defaults.begin(); it != m_doc.layout().defaults.end(); ++it) {
        add(it.key());
    }
    for (const QString& name : detail_designer::namedIn(m_doc.layout()).variables) {
        add(name);
    }
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    // Appended after sorting, so the built-in names stay at the end of the list.
    out << QStringLiteral("Page") << QStringLiteral("TotalPages") << QStringLiteral("Line");
    return out;
}

// Works on the layout in memory, so unsaved edits show in the preview. Throws EReportError when
// the template is invalid; preview() catches that along with errors from preparing.
PreparedReport ReportDesigner::prepared() const
{
    if (!m_doc.valid()) {
        throw EReportError(m_doc.error());
    }
    Report rep(m_doc.layout());
    if (m_data) {
        for (const QString& name : m_data->dataSets().names()) {
            rep.setDataSet(name, m_data->dataSets().find(name));
        }
        for (const QString& name : m_data->variableNames()) {
            rep.setVariable(name, m_data->variable(name));
        }
    }
    // What the template names and the report was not given: a data set of one row of
    // empty fields (its bands print once, empty), a variable of empty text.
    const detail_designer::Named named = detail_designer::namedIn(m_doc.layout());
    for (const QString& name : named.dataSets) {
        if (!rep.dataSets().find(name)) {
            auto set = std::make_unique<MemoryDataSet>(named.fields.value(name.toLower()));
            set->addRow({});
            rep.setDataSet(name, std::move(set));
        }
    }
    for (const QString& name : named.variables) {
        // A bare name can also be that of a data set, which needs no variable. The loop over data
        // sets must come first so that the sets it adds are found here.
        if (!rep.hasVariable(name) && !rep.dataSets().find(name)) {
            rep.setVariable(name, Value(QString()));
        }
    }
    return rep.prepare();
}

void ReportDesigner::preview()
{
    PreparedReport pages;
    try {
        // The pages are prepared completely before the preview opens, so a failing template shows
        // only the error.
        pages = prepared();
    } catch (const EReportError& e) {
        showError(tr2("تعذرت معاينة النموذج.", "The template could not be previewed."), e.message());
        return;
    }
    showPreview(pages, this);
}

// Returns true only when the file was written. reject() relies on this to keep the window open
// after a refused or failed save.
bool ReportDesigner::save()
{
    const QString what = tr2("لم يُحفظ النموذج.", "The template was not saved.");
    if (!m_doc.valid()) {
        showError(what, m_doc.error());
        return false;
    }
    // Becomes true only after the user has agreed to replace a file that changed on disk.
    bool overwrite = false;
    if (m_doc.changedOnDisk()) {
        if (!confirm(tr2("تغير الملف من برنامج آخر بعد فتحه. هل تريد استبداله؟", "Another program changed the file since it was opened. Replace it?"))) {
            return false;
        }
        overwrite = true;
    }
    if (!check(m_doc.save(overwrite), what)) {
        return false;
    }
    m_status->setText(tr2("تم الحفظ في ", "Saved as ") + m_doc.path());
    return true;
}

void ReportDesigner::copy()
{
    const QString text = m_doc.copy(selection());
    // With nothing to copy, the clipboard and the fallback keep their earlier content.
    if (text.isEmpty()) {
        return;
    }
    m_clipboardFallback = text;
    auto* mime = new QMimeData;
    mime->setData(QLatin1String(detail_designer::ClipboardType), text.toUtf8());
    mime->setText(text);
    QGuiApplication::clipboard()->setMimeData(mime);
}

void ReportDesigner::cut()
{
    // Copying comes first because deleting clears the selection.
    copy();
    deleteSelection();
}

void ReportDesigner::paste()
{
    // The window's last copy is the starting value, and objects on the clipboard replace it. If
    // the clipboard holds only other kinds of data, the last copy is pasted.
    QString text = m_clipboardFallback;
    if (const QMimeData* mime = QGuiApplication::clipboard()->mimeData()) {
        if (mime->hasFormat(QLatin1String(detail_designer::ClipboardType))) {
            text = QString::fromUtf8(mime->data(QLatin1String(detail_designer::ClipboardType)));
        }
    }
    if (text.isEmpty()) {
        return;
    }
    int owner = targetBand();
    const DesignDocument::Place p = m_doc.placeOf(selection().value(0, -1));
    // Columns belong to a table and not to a band. They go to the table of the first selected
    // line, if it has one, and carry no position; other objects are given the point 2,2.
    const bool columns = text.startsWith(QLatin1String("column"));
    if (columns && p.table >= 0) {
        owner = m_doc.lineOf(m_doc.layout().tables[p.table]);
    }
    const QList<int> added = m_doc.paste(owner, text, columns ? QPointF() : QPointF(2, 2), tr2("لصق", "Paste"));
    if (check(!added.isEmpty())) {
        select(added);
    }
}

void ReportDesigner::deleteSelection()
{
    const QList<int> sel = selection();
    // An empty selection makes no step to undo, and a refused removal keeps the selection.
    if (!sel.isEmpty() && check(m_doc.remove(sel, tr2("حذف", "Delete")))) {
        select({});
    }
}

// Reordering moves the template's lines, but the selection stays on its objects because it is held
// as ids.
void ReportDesigner::bringToFront()
{
    const QList<int> sel = selection();
    if (!sel.isEmpty()) {
        check(m_doc.bringToFront(sel, tr2("إلى الأمام", "Bring to front")));
    }
}

void ReportDesigner::sendToBack()
{
    const QList<int> sel = selection();
    if (!sel.isEmpty()) {
        check(m_doc.sendToBack(sel, tr2("إلى الخلف", "Send to back")));
    }
}

// Tests no count itself: the menu actions are disabled below two objects, and a refusal by the
// document is reported through check().
bool ReportDesigner::align(DesignDocument::Edge edge)
{
    return check(m_doc.align(selection(), edge, tr2("محاذاة", "Align")));
}

// The flags choose what is made equal; all three commands share this path and one undo caption.
bool ReportDesigner::sameSize(bool width, bool height)
{
    return check(m_doc.sameSize(selection(), width, height, tr2("نفس الحجم", "Same size")));
}

bool ReportDesigner::distribute(Qt::Orientation orientation)
{
    return check(m_doc.distribute(selection(), orientation, tr2("توزيع بالتساوي", "Distribute evenly")));
}

// Moves or resizes the selected objects by delta. Bands and columns in the selection are passed
// over, and with no object left nothing happens.
void ReportDesigner::nudge(QPointF delta, bool resize)
{
    QList<int> items;
    for (const int line : selection()) {
        if (m_doc.itemAt(line)) {
            items << line;
        }
    }
    if (items.isEmpty()) {
        return;
    }
    bool ok = false;
    if (resize) {
        QList<QRectF> rects;
        for (const int line : items) {
            const QRectF r = m_doc.itemAt(line)->rect;
            // The top left corner stays and the size stops at zero: a width of 3 changed by -5
            // becomes 0, not -2.
            rects << QRectF(r.topLeft(), QSizeF(std::max(0.0, r.width() + delta.x()), std::max(0.0, r.height() + delta.y())));
        }
        ok = m_doc.setGeometry(items, rects, tr2("تغيير الحجم", "Resize"), true);
    } else {
        ok = m_doc.moveItems(items, delta, tr2("نقل", "Move"), true);
    }
    if (!ok) {
        // A failure goes only to the status line and not through check(), so repeated calls do not
        // open a message box each time.
        m_status->setText(m_doc.error());
    }
}

// Reads the other language's template if there is one, mirrors this layout while keeping that
// file's texts, asks, and then writes. Nothing is written before the answer.
bool ReportDesigner::makeOtherLanguage()
{
    const QString what = tr2("لم يُنشأ نموذج اللغة الأخرى.", "The other language's template was not written.");
    if (!m_doc.valid()) {
        showError(what, m_doc.error());
        return false;
    }
    const QString target = m_doc.otherLanguagePath();
    const QString name = QFileInfo(target).fileName();
    // Empty when there is no such template yet; the question below is then skipped, as nothing is
    // replaced.
    const QString existingFile = m_doc.otherLanguageFile();
    QString existing;
    if (!existingFile.isEmpty()) {
        QFile file(existingFile);
        if (file.open(QIODevice::ReadOnly)) {
            existing = QString::fromUtf8(file.readAll());
            // A leading byte order mark is dropped so that mirrored() receives only the template's
            // own text.
            if (existing.startsWith(QChar(0xfeff))) {
                existing.remove(0, 1);
            }
        }
    }
    // Has to come before the question, which quotes its counts. With 12 texts kept and 3 objects
    // dropped both sentences appear; with none dropped the second is left out.
    const DesignDocument::Mirror mirror = m_doc.mirrored(existing);
    if (!existingFile.isEmpty()) {
        QString question = tr2("سيُستبدل تخطيط %1 بهذا النموذج معكوساً. تبقى نصوصه في %2 من عناصره.",
                               "The layout of %1 is replaced by this template mirrored. Its own texts are kept in %2 of its objects.")
                               .arg(name)
                               .arg(mirror.keptTexts);
        if (mirror.dropped > 0) {
            question += QLatin1Char(' ') + tr2("%1 من عناصره ليست في هذا النموذج وستُحذف.", "%1 of its objects are not in this template and go.").arg(mirror.dropped);
        }
        question += QLatin1Char('\n') + tr2("يمكن التراجع عن ذلك، أو استرجاع النسخة السابقة عند فتحه. هل تريد المتابعة؟",
                                            "This can be undone, or the previous version restored when it is opened. Go on?");
        if (!confirm(question)) {
            return false;
        }
    }
    // The target is the opposite of this template's direction. Here it only chooses the caption of
    // the undo step.
    const bool arabicTarget = !m_doc.layout().rightToLeft();
    if (!check(m_doc.writeOtherLanguage(mirror.text.toUtf8(), arabicTarget ? tr2("إنشاء النموذج العربي", "Make the Arabic template")
                                                                           : tr2("إنشاء النموذج الإنجليزي", "Make the English template")),
               what)) {
        return false;
    }
    m_status->setText(tr2("تم إنشاء ", "Written: ") + target);
    return true;
}

bool ReportDesigner::restorePreviousVersion()
{
    // Read before restoring, so that the message names the version that was used even if the path
    // differs afterwards.
    const QString from = m_doc.previousVersionPath();
    if (!check(m_doc.restorePreviousVersion(tr2("استرجاع النسخة السابقة", "Restore the previous version")),
               tr2("لم تُسترجع النسخة السابقة.", "The previous version was not restored."))) {
        return false;
    }
    m_status->setText(tr2("استُرجع النص من %1؛ احفظ لتثبيته.", "The text of %1 is back; save to keep it.").arg(QFileInfo(from).fileName()));
    return true;
}

// Esc and the window's close button both end here. Cancel keeps the window open, and so does Save
// when save() returns false; Discard closes it. A window that is not visible closes without
// asking.
void ReportDesigner::reject()
{
    if (m_doc.modified() && isVisible()) {
        const auto answer = QMessageBox::question(this, windowTitle(), tr2("حفظ التعديلات على النموذج؟", "Save the changes to the template?"),
                                                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Save && !save())) {
            return;
        }
    }
    QDialog::reject();
}

} // namespace report
