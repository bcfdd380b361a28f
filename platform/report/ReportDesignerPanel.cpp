// The side of the report designer: the list of data sets with their fields and of the
// variables, dragged onto a band as texts; and the property panel of what is selected
// (objects, a band, a table, a column) or, with nothing selected, of the page. The panel
// is built from one table of attributes: what each edits, on what, with which field;
// every field writes its attribute when it is left or chosen, as one undo step.

#include "Form_Rows.h"
#include "ReportDesignCanvas.h"
#include "ReportDesigner.h"

#include "ReportStatement.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPageSize>
#include <QScrollArea>
#include <QToolButton>
#include <QTreeWidget>

namespace report {

namespace detail_panel {

// How an editor writes through the document: done says whether it took (a
// refusal rebuilds the panel), to the selected lines now, or to the first one.
struct Writes {
    // Takes the document's verdict on a write: true leaves the panel as it stands, false shows the
    // refusal and builds the panel again, so the field drops what was typed and shows the stored
    // value.
    std::function<void(bool)> done;
    // Looked up at the moment of writing rather than when the field was made, because steps taken
    // in between may have moved the selected lines to other line numbers.
    std::function<QList<int>()> linesNow;
    // For writes that make sense on one line alone: a positional, a content or a geometry.
    std::function<int()> firstNow;
};

// The list of fields and variables: each entry carries the text it places ("[db1.Name]").
class FieldList : public QTreeWidget {
public:
    using QTreeWidget::QTreeWidget;

protected:
    // The type a drop target has to look for. It must stay the same as the one mimeData fills in,
    // or the canvas would not recognise the drag.
    QStringList mimeTypes() const override { return {QLatin1String(DesignFieldMimeType)}; }
    // Packs the dragged entry's text as UTF-8. Looking at the first item is enough, since
    // makeFieldList sets single selection.
    QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override
    {
        // A group heading carries no text under UserRole. Returning nullptr makes Qt start no drag
        // at all, instead of one that would place an empty text.
        if (items.isEmpty() || items.first()->data(0, Qt::UserRole).toString().isEmpty()) {
            return nullptr;
        }
        auto* mime = new QMimeData;
        mime->setData(QLatin1String(DesignFieldMimeType), items.first()->data(0, Qt::UserRole).toString().toUtf8());
        return mime;
    }
};

// What a row of the panel edits.
enum Subject : unsigned {
    // Each subject is one bit, so a row can name several at once and rebuildPanel can test it with
    // a single AND. The six object bits stand in the order of Item::Kind, which subjectOf relies
    // on: moving one means moving the other.
    TextObject = 1u << 0,
    LineObject = 1u << 1,
    BoxObject = 1u << 2,
    PictureObject = 1u << 3,
    QrObject = 1u << 4,
    CheckObject = 1u << 5,
    AnyObject = 0x3fu,
    // The object bits without the line's: 0x3f without 0x02 leaves 0x3d. It keeps fill and frame
    // rows away from lines.
    NotLine = AnyObject & ~LineObject,
    // The band bits start at 6, right after the six object bits, and follow the order of BandKind.
    // A new object kind would need bit 6, so the bands, the 6 in subjectOf and both masks would
    // have to shift together.
    TitleBand = 1u << 6,
    PageHeaderBand = 1u << 7,
    HeaderBand = 1u << 8,
    GroupHeaderBand = 1u << 9,
    DataBand = 1u << 10,
    GroupFooterBand = 1u << 11,
    FooterBand = 1u << 12,
    SummaryBand = 1u << 13,
    PageFooterBand = 1u << 14,
    // Nine bits, 6 to 14, from TitleBand to PageFooterBand. The width of the mask has to grow with
    // the number of band kinds.
    AnyBand = 0x1ffu << 6,
    // The bands that may belong to a data set. The data set row is offered for these, and reads
    // Current::band without a check because of it.
    SetBand = HeaderBand | GroupHeaderBand | DataBand | GroupFooterBand | FooterBand,
    // Tables and columns have no kind to compute a bit from; rebuildPanel assigns these two
    // directly.
    TableSubject = 1u << 15,
    ColumnSubject = 1u << 16,
};

// Turns the kind into its Subject bit by shifting: a QR code is kind 4, and 1 << 4 is QrObject.
unsigned subjectOf(const Item& item)
{
    return 1u << unsigned(item.kind);   // Item::Kind counts Text, Line, Rect, Image, Qr, Check
}

// The same shift, moved past the six object bits: the data band is the fifth kind, value 4, so 6 +
// 4 gives bit 10, which is DataBand.
unsigned subjectOf(const Band& band)
{
    return 1u << (6 + unsigned(band.kind));   // BandKind counts Title … PageFooter
}

// How a row edits its attribute.
enum class Editor {
    Text,          // a line of text
    Number,        // millimetres or points
    Flag,          // a switch written bare ("bold")
    NotFlag,       // a switch shown the other way round ("nowrap" as "Wrap words")
    NoWhenOff,     // "first=no" when off, nothing when on
    Choice,        // one of the row's choices
    FreeChoice,    // one of the choices, or what is typed
    Colour,
    ColourOrNone,
    Content,       // the text of a text, QR code or check; a picture's field
    Position,      // x, y, w, h (a line's x1, y1, x2, y2)
    Frame,         // the four sides
    DataSet,       // a band's data set (its first positional)
    ColumnField,   // a column's field or [expression] (its first positional)
    Titles,        // a column's Arabic and English titles
};

// What the panel knows of the subject.
struct Current {
    // These pointers are borrowed from the document's layout and from a local of rebuildPanel, so
    // they hold only while the panel is being built. An editor's signal handler must copy the
    // values it needs and not keep a Current or one of its pointers.
    const Item* item = nullptr;
    const Band* band = nullptr;
    const Table* table = nullptr;
    // Set together with table, which then is the table the column belongs to. With a table
    // selected, table is set and column stays null.
    const TableColumn* column = nullptr;
    // The first selected line, parsed. It is set for every kind of subject, so a row may read raw
    // attributes through it without looking at the kind.
    const StatementLine* statement = nullptr;
    bool several = false;
};

using Choices = QList<std::pair<const char*, std::pair<const char*, const char*>>>;   // value, Arabic, English

// In these lists the first text is what goes into the template and the pair is what the user sees.
// An empty value stands for the default. The rows for align, valign and dir lower-case the
// attribute before it is looked up, so the values here must be lower case: "Center" in a template
// becomes "center" and finds the last entry.
const Choices Aligns = {{"", {"بداية السطر", "Start"}}, {"end", {"نهاية السطر", "End"}}, {"left", {"يسار", "Left"}},
                        {"right", {"يمين", "Right"}},   {"center", {"وسط", "Center"}}};
const Choices VAligns = {{"", {"أعلى", "Top"}}, {"middle", {"وسط", "Middle"}}, {"bottom", {"أسفل", "Bottom"}}};
const Choices Directions = {{"", {"اتجاه الصفحة", "The page's"}}, {"rtl", {"من اليمين إلى اليسار", "Right to left"}},
                            {"ltr", {"من اليسار إلى اليمين", "Left to right"}}, {"auto", {"من أول حرف", "From the first letter"}}};
// Most labels are the format words themselves, the same in both languages, because the field is
// editable and the user may type such a word directly.
const Choices Formats = {{"", {"كما هي", "As it is"}}, {"money", {"money", "money"}}, {"#,##0", {"#,##0", "#,##0"}},
                         {"#,##0.00", {"#,##0.00", "#,##0.00"}}, {"#,#", {"#,#", "#,#"}}, {"date", {"date", "date"}},
                         {"datelong", {"datelong", "datelong"}}, {"hijri", {"hijri", "hijri"}}, {"gregorian", {"gregorian", "gregorian"}},
                         {"time", {"time", "time"}}, {"time12", {"time12", "time12"}}};
const Choices Fonts = {{"", {"خط التقرير", "The report's font"}}, {"Noto Sans", {"Noto Sans", "Noto Sans"}},
                       {"Noto Sans Arabic UI", {"Noto Sans Arabic UI", "Noto Sans Arabic UI"}},
                       {"Noto Naskh Arabic", {"Noto Naskh Arabic", "Noto Naskh Arabic"}}, {"DejaVu Sans", {"DejaVu Sans", "DejaVu Sans"}}};
// The picture row derives its value from keepAspect: true gives the empty value and shows "Keep
// proportions", false gives "stretch".
const Choices Fits = {{"", {"مع حفظ النسبة", "Keep proportions"}}, {"stretch", {"ملء المربع", "Fill the box"}}};
// M is the default and therefore has the empty value. The row turns a level of "M" into an empty
// text before the lookup; without that step "M" would match no entry here.
const Choices Levels = {{"L", {"L", "L"}}, {"", {"M", "M"}}, {"Q", {"Q", "Q"}}, {"H", {"H", "H"}}};

// Reads the attribute as it is written in the statement, not as the layout parsed it. Rows use it
// where the panel must tell an attribute left out (empty) from one spelled out, or where the text
// itself is edited.
QString attributeOf(const Current& c, const char* key)
{
    return c.statement->attribute(QLatin1String(key));
}

struct Row {
    // Also the object name of most editors, by which they can be found in the panel. It is empty
    // where the editor writes a positional, the content or the geometry instead of a named
    // attribute.
    const char* key;   // the attribute written
    const char* arabic;
    const char* english;
    Editor editor;
    // Compared with the subject's bit in rebuildPanel. This mask is what protects value: a row
    // that reads c.item must list object bits alone, one that reads c.band band bits alone, and so
    // on, or it would follow a null pointer.
    unsigned subjects;
    // A plain function pointer, so the lambdas in the table cannot capture anything. Content,
    // Position and Frame rows return an empty QVariant, because their editors read the document or
    // the Current themselves.
    QVariant (*value)(const Current&);   // what the field shows
    // Needed by Choice and FreeChoice rows, which dereference it without a check; other editors
    // ignore it.
    const Choices* choices = nullptr;
    // The range and the decimals are used by Number rows. A row that leaves them out gets 0 to
    // 2000 with one decimal, which suits millimetres; font sizes give 1 to 200, and line widths 0
    // to 10 with two decimals.
    double least = 0;
    double most = 2000;
    int decimals = 1;
    // Set for content, picture file and position, where giving one value to several objects would
    // make them copies of each other or stack them in one place.
    bool alone = false;   // only with one object selected
};

// The properties, in the order the panel shows them.
const Row Rows[] = {
    // A band.
    {"", "مجموعة البيانات", "Data set", Editor::DataSet, SetBand, [](const Current& c) { return QVariant(c.band->dataSet); }},
    {"height", "الارتفاع (مم)", "Height (mm)", Editor::Number, AnyBand, [](const Current& c) { return QVariant(c.band->height); }},
    {"on", "تبدأ مجموعة عند تغير", "New group when this changes", Editor::Text, GroupHeaderBand, [](const Current& c) { return QVariant(attributeOf(c, "on")); }},
    {"name", "اسم المجموعة", "Group name", Editor::Text, GroupHeaderBand | GroupFooterBand, [](const Current& c) { return QVariant(attributeOf(c, "name")); }},
    {"repeat", "يتكرر في كل صفحة", "Repeat on every page", Editor::Flag, HeaderBand | GroupHeaderBand, [](const Current& c) { return QVariant(c.band->repeat); }},
    {"whenempty", "يطبع ولو لم توجد بيانات", "Print when there are no rows", Editor::Flag, HeaderBand | FooterBand, [](const Current& c) { return QVariant(c.band->whenEmpty); }},
    {"newpage", "كل مجموعة في صفحة جديدة", "Each group on a new page", Editor::Flag, GroupHeaderBand, [](const Current& c) { return QVariant(c.band->newPage); }},
    {"first", "يطبع في الصفحة الأولى", "Print on the first page", Editor::NoWhenOff, PageHeaderBand, [](const Current& c) { return QVariant(c.band->firstPage); }},
    // A table.
    {"height", "ارتفاع السطر (مم)", "Row height (mm)", Editor::Number, TableSubject, [](const Current& c) { return QVariant(c.table->rowHeight); }, nullptr, 1, 200},
    {"headerheight", "ارتفاع العناوين (مم)", "Title height (mm)", Editor::Number, TableSubject, [](const Current& c) { return QVariant(c.table->headerHeight); }, nullptr, 1, 200},
    {"size", "حجم الخط", "Font size", Editor::Number, TableSubject, [](const Current& c) { return QVariant(c.table->font.size); }, nullptr, 1, 200},
    {"total", "عنوان الإجمالي (عربي|إنجليزي)", "Total label (Arabic|English)", Editor::Text, TableSubject, [](const Current& c) { return QVariant(attributeOf(c, "total")); }},
    {"headerfill", "لون العناوين", "Title fill", Editor::Colour, TableSubject, [](const Current& c) { return QVariant(c.table->headerFill); }},
    // A column of a table.
    {"", "الحقل أو [التعبير]", "Field or [expression]", Editor::ColumnField, ColumnSubject, [](const Current& c) { return QVariant(c.statement->positional(1)); }},
    {"width", "العرض (مم)", "Width (mm)", Editor::Number, ColumnSubject, [](const Current& c) { return QVariant(c.column->width); }, nullptr, 1, 2000},
    {"title", "العنوان", "Title", Editor::Titles, ColumnSubject, [](const Current& c) { return QVariant(QStringList{c.column->titleArabic, c.column->titleEnglish}); }},
    {"align", "المحاذاة", "Alignment", Editor::Choice, ColumnSubject, [](const Current& c) { return QVariant(attributeOf(c, "align").toLower()); }, &Aligns},
    {"format", "التنسيق", "Format", Editor::FreeChoice, ColumnSubject, [](const Current& c) { return QVariant(c.column->format); }, &Formats},
    {"sum", "مجموع العمود", "Sum the column", Editor::Flag, ColumnSubject, [](const Current& c) { return QVariant(c.column->sum); }},
    // Objects: the first one's values; a change applies to all selected.
    {"", "النص", "Text", Editor::Content, TextObject | QrObject | CheckObject, [](const Current&) { return QVariant(); }, nullptr, 0, 0, 0, true},
    {"file", "ملف الصورة", "Picture file", Editor::Text, PictureObject, [](const Current& c) { return QVariant(attributeOf(c, "file")); }, nullptr, 0, 0, 0, true},
    {"", "أو الصورة من حقل", "Or from a field", Editor::Content, PictureObject, [](const Current&) { return QVariant(); }, nullptr, 0, 0, 0, true},
    {"", "الموضع", "Position", Editor::Position, AnyObject, [](const Current&) { return QVariant(); }, nullptr, 0, 0, 0, true},
    {"font", "الخط", "Font", Editor::FreeChoice, TextObject, [](const Current& c) { return QVariant(attributeOf(c, "font")); }, &Fonts},
    {"size", "حجم الخط", "Font size", Editor::Number, TextObject, [](const Current& c) { return QVariant(c.item->font.size); }, nullptr, 1, 200},
    {"bold", "عريض", "Bold", Editor::Flag, TextObject, [](const Current& c) { return QVariant(c.item->font.bold); }},
    {"italic", "مائل", "Italic", Editor::Flag, TextObject, [](const Current& c) { return QVariant(c.item->font.italic); }},
    {"underline", "تحته خط", "Underline", Editor::Flag, TextObject, [](const Current& c) { return QVariant(c.item->font.underline); }},
    {"align", "المحاذاة", "Alignment", Editor::Choice, TextObject, [](const Current& c) { return QVariant(attributeOf(c, "align").toLower()); }, &Aligns},
    {"valign", "المحاذاة الرأسية", "Vertical alignment", Editor::Choice, TextObject, [](const Current& c) { return QVariant(attributeOf(c, "valign").toLower()); }, &VAligns},
    {"dir", "اتجاه الكتابة", "Reading direction", Editor::Choice, TextObject, [](const Current& c) { return QVariant(attributeOf(c, "dir").toLower()); }, &Directions},
    {"format", "تنسيق الأرقام والتواريخ", "Format of numbers and dates", Editor::FreeChoice, TextObject, [](const Current& c) { return QVariant(c.item->format); }, &Formats},
    {"color", "لون النص", "Text colour", Editor::Colour, TextObject, [](const Current& c) { return QVariant(c.item->color); }},
    {"nowrap", "التفاف الكلمات", "Wrap words", Editor::NotFlag, TextObject, [](const Current& c) { return QVariant(c.item->wrap); }},
    {"grow", "يمتد الشريط لكل الأسطر", "The band grows to show every line", Editor::Flag, TextObject, [](const Current& c) { return QVariant(c.item->grow); }},
    {"stretch", "بارتفاع الشريط", "As high as the band", Editor::Flag, TextObject, [](const Current& c) { return QVariant(c.item->stretch); }},
    {"fill", "لون الخلفية", "Fill", Editor::ColourOrNone, NotLine, [](const Current& c) { return QVariant(c.item->fill); }},
    {"frame", "الإطار", "Frame", Editor::Frame, NotLine, [](const Current&) { return QVariant(); }},
    {"framewidth", "سمك الإطار (مم)", "Frame width (mm)", Editor::Number, NotLine, [](const Current& c) { return QVariant(c.item->frame.width); }, nullptr, 0, 10, 2},
    {"framecolor", "لون الإطار", "Frame colour", Editor::Colour, NotLine, [](const Current& c) { return QVariant(c.item->frame.color); }},
    {"width", "سمك الخط (مم)", "Line width (mm)", Editor::Number, LineObject, [](const Current& c) { return QVariant(c.item->lineWidth); }, nullptr, 0, 10, 2},
    {"color", "لون الخط", "Line colour", Editor::Colour, LineObject, [](const Current& c) { return QVariant(c.item->color); }},
    {"fit", "الملاءمة", "Fit", Editor::Choice, PictureObject, [](const Current& c) { return QVariant(c.item->keepAspect ? QString() : QStringLiteral("stretch")); }, &Fits},
    {"level", "تصحيح الأخطاء", "Error correction", Editor::Choice, QrObject,
     [](const Current& c) { return QVariant(c.item->qrLevel == QLatin1String("M") ? QString() : c.item->qrLevel); }, &Levels},
};

// Pairs the name shown in the size list with Qt's page size, from which the millimetres are taken.
// The names are not translated, so buildPagePanel can find an entry again by its text.
struct PageName {
    const char* name;
    QPageSize::PageSizeId id;
};
const PageName PageNames[] = {{"A3", QPageSize::A3}, {"A4", QPageSize::A4}, {"A5", QPageSize::A5}, {"A6", QPageSize::A6},
                              {"B5", QPageSize::B5}, {"Letter", QPageSize::Letter}, {"Legal", QPageSize::Legal}};

} // namespace detail_panel

QTreeWidget* ReportDesigner::makeFieldList(QWidget* parent)
{
    auto* list = new detail_panel::FieldList(parent);
    list->setObjectName(QStringLiteral("fields"));
    list->setHeaderHidden(true);
    list->setDragEnabled(true);
    // Entries leave the list but cannot be dropped into it, so a drag cannot rearrange the groups.
    list->setDragDropMode(QAbstractItemView::DragOnly);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // A double click (or Enter) arms the palette with it, for those who do not drag.
    connect(list, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        const QString text = item->data(0, Qt::UserRole).toString();
        // Headings are enabled and can be activated too, but they carry no text. With a template
        // that does not read there is no band to place anything in.
        if (!text.isEmpty() && m_doc.valid()) {
            // Arms a text object 40 mm wide and 6 mm high; the click that follows says where it
            // goes.
            arm(QStringLiteral("text 0,0,40,6 ") + statementValue(text, true));
        }
    });
    return list;
}

// Fills the list again from the document and the report's data while keeping open the groups the
// user had open. Clearing the tree destroys the items, so their state has to be read first.
void ReportDesigner::rebuildFieldList()
{
    // Groups are remembered by title, the one thing that survives the rebuild. A data set that was
    // renamed counts as a new group and comes up closed.
    QSet<QString> open;
    for (int i = 0; i < m_fields->topLevelItemCount(); ++i) {
        if (m_fields->topLevelItem(i)->isExpanded()) {
            open.insert(m_fields->topLevelItem(i)->text(0));
        }
    }
    // An empty list means a first fill, in which the groups start open. As a template that does
    // not read leaves the list empty, the first fill after it reads again opens them as well.
    const bool first = m_fields->topLevelItemCount() == 0;
    m_fields->clear();
    if (!m_doc.valid()) {
        return;
    }
    // Adds one heading with its entries. The text function turns a bare name into the bracketed
    // form the template uses, so data sets and variables can share the code.
    const auto group = [&](const QString& title, const QStringList& names, const std::function<QString(const QString&)>& text) {
        auto* top = new QTreeWidgetItem(m_fields, {title});
        // Enabled without being selectable or draggable, so a heading can be opened and closed but
        // not dropped on a band.
        top->setFlags(Qt::ItemIsEnabled);
        for (const QString& name : names) {
            auto* entry = new QTreeWidgetItem(top, {name});
            // The one place the text is stored: mimeData reads it for a drag and the itemActivated
            // handler for a double click. The visible label is the bare name.
            entry->setData(0, Qt::UserRole, text(name));
            entry->setToolTip(0, text(name));
            entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        }
        top->setExpanded(first || open.contains(title));
    };
    for (const QString& set : dataSetNames()) {
        // For the set "db1" and the field "Name" the entry shows "Name" and places "[db1.Name]".
        group(set, fieldNames(set), [set](const QString& f) { return QStringLiteral("[%1.%2]").arg(set, f); });
    }
    group(tr2("المتغيرات", "Variables"), variableNames(), [](const QString& v) { return QStringLiteral("[%1]").arg(v); });
}

// Throws the old panel away and builds one for the present selection. The first selected line
// decides which rows appear and what they show, while their writes go through identities taken
// from the whole selection. Because it may run from inside a signal of one of its own editors, by
// way of done, nothing of the old panel may be deleted on the spot.
void ReportDesigner::rebuildPanel()
{
    using namespace detail_panel;
    // takeWidget hands the old panel over to the caller, so it has to be disposed of here.
    // Deletion waits for the event loop, since the editor whose signal led here may still be on
    // the call stack.
    if (QWidget* old = m_panelArea->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("properties"));
    auto* form = new QFormLayout(panel);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // A QPointer, so it turns null by itself if the panel is destroyed elsewhere.
    m_panel = panel;
    // The form layout was attached above, before this call, as QScrollArea requires. The area owns
    // the panel from here on.
    m_panelArea->setWidget(panel);
    // A widget given to a scroll area that is already visible stays hidden until it is shown
    // explicitly.
    panel->show();
    // Without a readable template there is no layout to take values from, so the panel explains
    // that and offers no fields.
    if (!m_doc.valid()) {
        form->addRow(new QLabel(tr2("النموذج لا يُقرأ: صحح نصه.", "The template does not read: correct its text."), panel));
        return;
    }
    const QList<int> lines = selection();
    // The label is rich text because of the bold tag, so names taken from the template are
    // escaped; a "<" in a data set's name would otherwise be read as markup.
    const auto heading = [&](const QString& text) { form->addRow(new QLabel(QStringLiteral("<b>%1</b>").arg(text.toHtmlEscaped()), panel)); };
    if (lines.isEmpty()) {
        heading(tr2("الصفحة", "Page"));
        buildPagePanel(form);
        return;
    }

    // The subject: the first selected line's object, band, table or column.
    const int first = lines.first();
    const DesignDocument::Place place = m_doc.placeOf(first);
    // Lives until the end of this function, and current points to it. The editors' handlers run
    // later and therefore must not refer to it.
    const StatementLine statement(m_doc.statement(first));
    Current current;
    current.statement = &statement;
    current.several = lines.size() > 1;
    unsigned subject = 0;
    // The order of these tests matters: the place of a column names its table too, so the column
    // has to be tested before the table, or its rows would never appear.
    if (place.item >= 0) {
        current.item = m_doc.itemAt(first);
        subject = subjectOf(*current.item);
        static const std::pair<const char*, std::pair<const char*, const char*>> kindNames[] = {
            {"text", {"نص", "Text"}}, {"line", {"خط", "Line"}}, {"rect", {"مربع", "Box"}},
            {"image", {"صورة", "Picture"}}, {"qr", {"رمز QR", "QR code"}}, {"check", {"مربع اختيار", "Check box"}},
        };
        // Starts as the statement's own keyword, which remains the heading if the table above has
        // no name for it.
        QString kindName = statement.keyword();
        for (const auto& k : kindNames) {
            if (statement.keyword() == QLatin1String(k.first)) {
                kindName = tr2(k.second.first, k.second.second);
            }
        }
        // With three objects selected the heading reads "3 objects", although the rows below show
        // the values of the first.
        heading(current.several ? tr2("%1 عناصر", "%1 objects").arg(lines.size()) : kindName);
    } else if (place.band >= 0) {
        // Points into the document's layout. The rows read it now; later writes go by identity and
        // do not touch it.
        current.band = &m_doc.layout().bands[place.band];
        subject = subjectOf(*current.band);
        heading(tr2("الشريط", "Band") + QStringLiteral(": ") + statement.keyword());
    } else if (place.column >= 0) {
        current.table = &m_doc.layout().tables[place.table];
        current.column = &current.table->columns[place.column];
        subject = ColumnSubject;
        heading(tr2("عمود", "Column"));
    } else if (place.table >= 0) {
        current.table = &m_doc.layout().tables[place.table];
        subject = TableSubject;
        heading(tr2("جدول", "Table") + QStringLiteral(": ") + current.table->dataSet);
    }
    // Fields write to the lines selected when they were made, found again by identity.
    const QList<int> ids = m_doc.idsOf(lines);
    // -1 when there is no identity to take, so the lookups that follow get a number and not an
    // out-of-range access.
    const int firstId = ids.value(0, -1);
    for (const Row& row : Rows) {
        // With one text selected the subject is bit 0, so "Bold" (TextObject) passes and "Line
        // width" (LineObject) does not. With two texts "Bold" still passes, but "Position" is
        // dropped because it is marked alone.
        if (!(row.subjects & subject) || (row.alone && current.several)) {
            continue;
        }
        // A band that names no data set gets no field for one. Reading current.band is fine here
        // because DataSet rows apply to SetBand subjects alone, for which it is set.
        if (row.editor == Editor::DataSet && current.band->dataSet.isEmpty()) {
            continue;
        }
        addPanelRow(form, row, current, ids, firstId);
    }
}

// Builds the editor for one row and connects it to the document. The order within the cases is
// deliberate: the value is put in first and the signal connected afterwards, so that filling the
// panel does not itself write to the document and add undo steps. Handlers capture by value,
// because row values and Current are gone or stale when they run.
void ReportDesigner::addPanelRow(QFormLayout* form, const detail_panel::Row& row, const detail_panel::Current& current, const QList<int>& ids, int firstId)
{
    using namespace detail_panel;
    // The form was created on the panel, so its parent widget is the panel that is to own the
    // editors.
    QWidget* panel = form->parentWidget();
    const QString key = QLatin1String(row.key);
    const QString label = tr2(row.arabic, row.english);
    const QVariant value = row.value(current);
    // Writes through the document; a refusal says why and shows the values as they are.
    const auto done = [this](bool ok) {
        // check shows the reason and returns false on a refusal. Rebuilding then puts the stored
        // value back, so the panel does not go on showing something the template does not contain.
        if (!check(ok)) {
            rebuildPanel();
        }
    };
    const auto linesNow = [this, ids] { return m_doc.linesOfIds(ids); };
    const auto firstNow = [this, firstId] { return m_doc.lineOfId(firstId); };
    // Holds row by reference, which is sound because it is called within this function and not
    // from a later signal.
    const auto options = [this, &row](QComboBox* combo) {
        for (const auto& o : *row.choices) {
            // The value goes into the item's data and the translated label into its text. Writing
            // the label by mistake would put words of the interface's language into the template.
            combo->addItem(tr2(o.second.first, o.second.second), QString::fromUtf8(o.first));
        }
    };
    switch (row.editor) {
    case Editor::Text: {
        auto* edit = new QLineEdit(value.toString(), panel);
        edit->setObjectName(key);
        connect(edit, &QLineEdit::editingFinished, this, [this, edit, key, label, done, linesNow] {
            done(m_doc.setAttribute(linesNow(), key, edit->text().trimmed(), label));
        });
        form->addRow(label, edit);
        break;
    }
    case Editor::Number: {
        auto* spin = new QDoubleSpinBox(panel);
        spin->setObjectName(key);
        // Range and decimals have to come before the value. A spin box starts with a maximum of
        // 99.99 and two decimals and clamps what it is given, so a height of 120 set first would
        // end as 99.99.
        spin->setRange(row.least, row.most);
        spin->setDecimals(row.decimals);
        spin->setValue(value.toDouble());
        connect(spin, &QDoubleSpinBox::editingFinished, this, [this, spin, key, label, done, linesNow] {
            // Formats the number for the template with statementNumber instead of using the spin
            // box's text, which follows the locale.
            done(m_doc.setAttribute(linesNow(), key, statementNumber(spin->value()), label));
        });
        form->addRow(label, spin);
        break;
    }
    case Editor::Flag:
    case Editor::NotFlag:
    case Editor::NoWhenOff: {
        auto* box = new QCheckBox(label, panel);
        box->setObjectName(key);
        // Set before toggled is connected; afterwards it would count as a change by the user and
        // be written.
        box->setChecked(value.toBool());
        const Editor editor = row.editor;
        connect(box, &QCheckBox::toggled, this, [this, editor, key, label, done, linesNow](bool checked) {
            // This attribute is on by default and has to be spelled out to turn it off: an
            // unticked box writes first=no, a ticked one writes an empty value.
            if (editor == Editor::NoWhenOff) {
                done(m_doc.setAttribute(linesNow(), key, checked ? QString() : QStringLiteral("no"), label));
            } else {
                // For "nowrap" the box shows the opposite of the flag. Unticking "Wrap words"
                // passes checked = false, which sets nowrap to true.
                done(m_doc.setFlag(linesNow(), key, editor == Editor::NotFlag ? !checked : checked, label));
            }
        });
        form->addRow(box);
        break;
    }
    case Editor::Choice:
    case Editor::FreeChoice: {
        auto* combo = new QComboBox(panel);
        combo->setObjectName(key);
        combo->setEditable(row.editor == Editor::FreeChoice);
        options(combo);
        // Looks up the template's value, not the label: "end" finds the second entry of Aligns,
        // whatever the language of the interface.
        const int at = combo->findData(value.toString());
        if (at >= 0) {
            combo->setCurrentIndex(at);
        } else {
            // A free choice may hold a value that is not in the list, such as a font or a format
            // typed by hand; it is shown as it is written.
            combo->setEditText(value.toString());
        }
        const auto commit = [this, combo, key, label, done, linesNow] {
            const int i = combo->findText(combo->currentText());
            done(m_doc.setAttribute(linesNow(), key, i >= 0 ? combo->itemData(i).toString() : combo->currentText().trimmed(), label));
        };
        // activated comes from a choice by the user, not from setCurrentIndex in the code above.
        connect(combo, &QComboBox::activated, this, commit);
        // A combo box that is not editable has no line edit, so lineEdit() would be null.
        if (combo->isEditable()) {
            connect(combo->lineEdit(), &QLineEdit::editingFinished, this, commit);
        }
        form->addRow(label, combo);
        break;
    }
    case Editor::Colour:
    case Editor::ColourOrNone:
        form->addRow(label, colourEditor(row, value, panel, {done, linesNow, firstNow}));
        break;
    case Editor::Content:
        form->addRow(label, contentEditor(label, panel, firstId, {done, linesNow, firstNow}));
        break;
    case Editor::Position:
        addPositionRow(form, label, current, {done, linesNow, firstNow});
        break;
    case Editor::Frame:
        form->addRow(label, frameEditor(key, label, current, panel, {done, linesNow, firstNow}));
        break;
    case Editor::DataSet: {
        auto* combo = new QComboBox(panel);
        combo->setObjectName(QStringLiteral("dataset"));
        combo->setEditable(true);
        combo->addItems(dataSetNames());
        // The box is editable, so the band's data set shows even when the report does not know a
        // set of that name.
        combo->setCurrentText(value.toString());
        connect(combo, &QComboBox::activated, this, [this, combo, label, done, firstNow] {
            // The data set has no attribute name: it is the band statement's first positional, so
            // the row's empty key is not used and a single line is written.
            done(m_doc.setPositional(firstNow(), 1, combo->currentText().trimmed(), label));
        });
        form->addRow(label, combo);
        break;
    }
    case Editor::ColumnField: {
        auto* what = new QLineEdit(value.toString(), panel);
        what->setObjectName(QStringLiteral("field"));
        connect(what, &QLineEdit::editingFinished, this, [this, what, label, done, firstNow] {
            done(m_doc.setPositional(firstNow(), 1, what->text().trimmed(), label));
        });
        form->addRow(label, what);
        break;
    }
    case Editor::Titles: {
        // The row packs both titles into one list, Arabic first. value() yields an empty text if
        // one is absent.
        const QStringList titles = value.toStringList();
        auto* arabicTitle = new QLineEdit(titles.value(0), panel);
        arabicTitle->setObjectName(QStringLiteral("title.ar"));
        auto* englishTitle = new QLineEdit(titles.value(1), panel);
        englishTitle->setObjectName(QStringLiteral("title.en"));
        const auto commit = [this, arabicTitle, englishTitle, key, label, done, linesNow] {
            // Both titles live in one attribute, so leaving either field writes the two together;
            // writing one alone would lose the other. "Name" in English with no Arabic title
            // becomes "|Name". The separator is written even when both are empty.
            done(m_doc.setAttribute(linesNow(), key, arabicTitle->text() + QLatin1Char('|') + englishTitle->text(), label));
        };
        connect(arabicTitle, &QLineEdit::editingFinished, this, commit);
        connect(englishTitle, &QLineEdit::editingFinished, this, commit);
        form->addRow(tr2("العنوان بالعربي", "Arabic title"), arabicTitle);
        form->addRow(tr2("العنوان بالإنجليزي", "English title"), englishTitle);
        break;
    }
    }
}

// A colour's button: its swatch and name, and a menu to choose another (or none).
QWidget* ReportDesigner::colourEditor(const detail_panel::Row& row, const QVariant& value, QWidget* panel,
                                      const detail_panel::Writes& writes)
{
    using namespace detail_panel;
    // Copied out of writes so the handlers can keep them; the caller passes a temporary that is
    // gone when the call returns.
    const auto done = writes.done;
    const auto linesNow = writes.linesNow;
    const QString key = QLatin1String(row.key);
    const QString label = tr2(row.arabic, row.english);
    // Invalid when the object has no such colour, which shows as "None" with no swatch.
    const QColor color = value.value<QColor>();
    auto* button = new QToolButton(panel);
    button->setObjectName(key);
    button->setText(color.isValid() ? color.name() : tr2("بلا", "None"));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    if (color.isValid()) {
        QPixmap swatch(14, 14);
        swatch.fill(color);
        button->setIcon(QIcon(swatch));
    }
    auto* menu = new QMenu(button);
    menu->addAction(tr2("اختيار اللون…", "Choose a colour…"), this, [this, key, label, color, done, linesNow] {
        // The dialog opens on the present colour, or on white when there is none.
        const QColor chosen = QColorDialog::getColor(color.isValid() ? color : QColor(Qt::white), this, label);
        // Cancelling returns an invalid colour, and then nothing is written and no undo step is
        // made.
        if (chosen.isValid()) {
            // name() gives the form "#rrggbb", so any transparency is not written.
            done(m_doc.setAttribute(linesNow(), key, chosen.name(), label));
        }
    });
    if (row.editor == Editor::ColourOrNone) {
        // Offered for the fill alone among the present rows. Clearing the colour is a write of an
        // empty value, not of a colour.
        menu->addAction(tr2("بلا", "None"), this, [this, key, label, done, linesNow] { done(m_doc.setAttribute(linesNow(), key, QString(), label)); });
    }
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    return button;
}

// A text's content, with the picker of fields and variables.
QWidget* ReportDesigner::contentEditor(const QString& label, QWidget* panel, int firstId, const detail_panel::Writes& writes)
{
    const auto done = writes.done;
    const auto firstNow = writes.firstNow;
    // With the picker of fields and variables.
    auto* line = new QWidget(panel);
    // Reads the content from the document through the identity, since the row itself supplies no
    // value for this editor.
    auto* edit = new QLineEdit(m_doc.content(m_doc.lineOfId(firstId)), line);
    edit->setObjectName(QStringLiteral("content"));
    auto* pick = new QToolButton(line);
    pick->setText(QStringLiteral("[…]"));
    pick->setToolTip(tr2("إدراج حقل أو متغير", "Insert a field or a variable"));
    auto* menu = new QMenu(pick);
    // Puts the name in brackets at the cursor, replacing selected text, and writes at once.
    // Inserting from code does not raise editingFinished, so without the direct write the change
    // would wait until the field is left.
    const auto insert = [this, edit, label, done, firstNow](const QString& name) {
        edit->insert(QLatin1Char('[') + name + QLatin1Char(']'));
        done(m_doc.setContent(firstNow(), edit->text(), label));
    };
    for (const QString& set : dataSetNames()) {
        QMenu* sub = menu->addMenu(set);
        for (const QString& f : fieldNames(set)) {
            // Joins set and field with a dot, and insert adds the brackets: "db1" and "Name"
            // become "[db1.Name]", the same form the field list drags. The names are captured by
            // value because the loop variables are gone when the menu is used.
            sub->addAction(f, this, [insert, set, f] { insert(set + QLatin1Char('.') + f); });
        }
    }
    QMenu* vars = menu->addMenu(tr2("المتغيرات", "Variables"));
    for (const QString& v : variableNames()) {
        vars->addAction(v, this, [insert, v] { insert(v); });
    }
    pick->setMenu(menu);
    pick->setPopupMode(QToolButton::InstantPopup);
    TLay::Row({TLay(edit).Grow(1), pick}).Margins(0).Into(line);
    connect(edit, &QLineEdit::editingFinished, this, [this, edit, label, done, firstNow] { done(m_doc.setContent(firstNow(), edit->text(), label)); });
    return line;
}

// Where an object is: a line's two ends as text, anything else's x, y, width and height.
void ReportDesigner::addPositionRow(QFormLayout* form, const QString& label, const detail_panel::Current& current,
                                    const detail_panel::Writes& writes)
{
    using namespace detail_panel;
    QWidget* panel = form->parentWidget();
    const auto done = writes.done;
    const auto firstNow = writes.firstNow;
    // A reference into the layout, read while the row is built and not captured by the handlers
    // below.
    const Item& item = *current.item;
    if (item.kind == Item::Kind::Line) {
        // A line is edited as the text of its first positional, since its two ends do not fit
        // fields for width and height. What is typed goes to the document as it is, and a refusal
        // brings the old text back through done.
        auto* pos = new QLineEdit(current.statement->positional(1), panel);
        pos->setObjectName(QStringLiteral("position"));
        pos->setToolTip(QStringLiteral("x1,y1,x2,y2"));
        connect(pos, &QLineEdit::editingFinished, this, [this, pos, label, done, firstNow] {
            done(m_doc.setPositional(firstNow(), 1, pos->text().trimmed(), label));
        });
        form->addRow(label + QStringLiteral(" (x1,y1,x2,y2)"), pos);
        return;
    }
    auto* line = new QWidget(panel);
    QList<QDoubleSpinBox*> boxes;
    std::vector<TLay> cells;  // a caption and its box, two to a line
    // The order x, y, width, height is shared by the names, the boxes and the QRectF built in the
    // handler; changing it in one place means changing it in all.
    const double values[4] = {item.rect.x(), item.rect.y(), item.rect.width(), item.rect.height()};
    const char* names[4] = {"x", "y", "w", "h"};
    for (int i = 0; i < 4; ++i) {
        auto* s = new QDoubleSpinBox(line);
        s->setObjectName(QLatin1String(names[i]));
        // Positions may be negative, down to -2000 mm, while a width or a height starts at 0.
        s->setRange(i < 2 ? -2000 : 0, 2000);
        s->setDecimals(1);
        s->setValue(values[i]);
        s->setToolTip(QLatin1String(names[i]));
        // Caption and box are added in turn, so the grid of four cells to a line shows x and y
        // above w and h.
        cells.push_back(new QLabel(QLatin1String(names[i]), line));
        cells.push_back(s);
        boxes << s;
    }
    TLay::Grid(4, std::move(cells)).Margins(0).Into(line);
    for (QDoubleSpinBox* s : boxes) {
        // Each box captures the whole list, because leaving any one of them writes the complete
        // rectangle as a single step.
        connect(s, &QDoubleSpinBox::editingFinished, this, [this, boxes, label, done, firstNow] {
            done(m_doc.setGeometry({firstNow()}, {QRectF(boxes[0]->value(), boxes[1]->value(), boxes[2]->value(), boxes[3]->value())}, label));
        });
    }
    form->addRow(label, line);
}

// Which sides of an object's frame are drawn.
QWidget* ReportDesigner::frameEditor(const QString& key, const QString& label, const detail_panel::Current& current,
                                     QWidget* panel, const detail_panel::Writes& writes)
{
    const auto done = writes.done;
    const auto linesNow = writes.linesNow;
    // Sides, states, captions and boxes share one index, so the order left, top, right, bottom has
    // to be the same in all of them.
    const QStringList sides = {QStringLiteral("l"), QStringLiteral("t"), QStringLiteral("r"), QStringLiteral("b")};
    const bool on[4] = {current.item->frame.left, current.item->frame.top, current.item->frame.right, current.item->frame.bottom};
    const QString captions[4] = {tr2("يسار", "Left"), tr2("أعلى", "Top"), tr2("يمين", "Right"), tr2("أسفل", "Bottom")};
    auto* line = new QWidget(panel);
    QList<QCheckBox*> boxes;
    for (int i = 0; i < 4; ++i) {
        auto* b = new QCheckBox(captions[i], line);
        b->setObjectName(QStringLiteral("frame.") + sides[i]);
        b->setChecked(on[i]);
        boxes << b;
    }
    TLay::Grid(2, std::vector<TLay>(boxes.begin(), boxes.end())).Margins(0).Into(line);
    for (QCheckBox* b : boxes) {
        connect(b, &QCheckBox::toggled, this, [this, boxes, sides, key, label, done, linesNow] {
            // The attribute is built anew from the four boxes on every change instead of adding or
            // removing a letter. With several objects selected they therefore all get this set of
            // sides, not just the side that was toggled.
            QString letters;
            for (int i = 0; i < 4; ++i) {
                letters += boxes[i]->isChecked() ? sides[i] : QString();
            }
            // No side gives "none", four sides give "all", and anything between gives its letters:
            // left and bottom give "lb".
            done(m_doc.setAttribute(linesNow(), key, letters.isEmpty() ? QStringLiteral("none") : letters.size() == 4 ? QStringLiteral("all") : letters, label));
        });
    }
    return line;
}

// Builds the fields of the page setup, which share one commit: whichever field changes, a whole
// PageSetup is assembled from all of them and written. The language and the declared variables
// below are shown for information and have no editor here.
void ReportDesigner::buildPagePanel(QFormLayout* form)
{
    using namespace detail_panel;
    QWidget* panel = form->parentWidget();
    const auto done = [this](bool ok) {
        if (!check(ok)) {
            rebuildPanel();
        }
    };
    // A copy to fill the fields from. commit takes its own at the time of writing, as this one may
    // be out of date by then.
    const PageSetup pg = m_doc.layout().page;
    auto* size = new QComboBox(panel);
    size->setObjectName(QStringLiteral("pagesize"));
    QString current;
    for (const PageName& n : PageNames) {
        const QSizeF s = QPageSize::size(n.id, QPageSize::Millimeter);
        size->addItem(QLatin1String(n.name), QSizeF(s));
        // Compares within half a millimetre and in both orientations, so rounding and a turned
        // page still match: 297 x 210 is recognised as A4 through the second half of the test.
        if ((std::abs(s.width() - pg.size.width()) < 0.5 && std::abs(s.height() - pg.size.height()) < 0.5)
            || (std::abs(s.height() - pg.size.width()) < 0.5 && std::abs(s.width() - pg.size.height()) < 0.5)) {
            current = QLatin1String(n.name);
        }
    }
    // Carries an invalid size, by which commit knows that the measures have to come from the spin
    // boxes.
    size->addItem(tr2("مقاس خاص", "Custom"), QSizeF());
    // With no match the last entry, the custom one just added, is chosen; an added entry must
    // therefore go before it.
    size->setCurrentIndex(current.isEmpty() ? size->count() - 1 : size->findText(current));
    form->addRow(tr2("المقاس", "Size"), size);
    auto* orientation = new QComboBox(panel);
    orientation->setObjectName(QStringLiteral("orientation"));
    orientation->addItem(tr2("طولي", "Portrait"));
    orientation->addItem(tr2("عرضي", "Landscape"));
    orientation->setCurrentIndex(pg.landscape() ? 1 : 0);
    form->addRow(tr2("الاتجاه", "Orientation"), orientation);
    struct Measure {
        const char* name;
        const char* arabic;
        const char* english;
        double value;
        double most;
    };
    // commit reads the spin boxes by position, 0 and 1 for the size and 2 to 5 for the margins, so
    // this order is fixed.
    const Measure measures[] = {
        {"pagewidth", "العرض (مم)", "Width (mm)", pg.size.width(), 2000},
        {"pageheight", "الارتفاع (مم)", "Height (mm)", pg.size.height(), 2000},
        {"marginleft", "الهامش الأيسر", "Left margin", pg.marginLeft, 200},
        {"margintop", "الهامش العلوي", "Top margin", pg.marginTop, 200},
        {"marginright", "الهامش الأيمن", "Right margin", pg.marginRight, 200},
        {"marginbottom", "الهامش السفلي", "Bottom margin", pg.marginBottom, 200},
    };
    QList<QDoubleSpinBox*> spins;
    for (const Measure& m : measures) {
        auto* s = new QDoubleSpinBox(panel);
        s->setObjectName(QLatin1String(m.name));
        s->setRange(0, m.most);
        s->setDecimals(1);
        s->setValue(m.value);
        form->addRow(tr2(m.arabic, m.english), s);
        spins << s;
    }
    auto* printer = new QLineEdit(pg.printer, panel);
    printer->setObjectName(QStringLiteral("printer"));
    form->addRow(tr2("الطابعة", "Printer"), printer);
    // fromSize says which side wins when the named size and the typed measures differ: true takes
    // the size chosen in the list, false the two spin boxes.
    const auto commit = [this, size, orientation, spins, printer, done](bool fromSize) {
        // Starts from the document's present page, so whatever the setup holds beyond these fields
        // is kept.
        PageSetup p = m_doc.layout().page;
        QSizeF s = size->currentData().toSizeF();
        if (!fromSize || !s.isValid()) {
            s = QSizeF(spins[0]->value(), spins[1]->value());
        }
        // The orientation field has the last word. A4 comes as 210 x 297; with Landscape chosen,
        // true differs from 210 > 297, so it is turned to 297 x 210. Typed measures are turned by
        // the same rule: 300 x 200 under Portrait becomes 200 x 300.
        if ((orientation->currentIndex() == 1) != (s.width() > s.height())) {
            s.transpose();
        }
        p.size = s;
        p.marginLeft = spins[2]->value();
        p.marginTop = spins[3]->value();
        p.marginRight = spins[4]->value();
        p.marginBottom = spins[5]->value();
        p.printer = printer->text().trimmed();
        done(m_doc.setPage(p, tr2("إعداد الصفحة", "Page setup")));
    };
    connect(size, &QComboBox::activated, this, [commit] { commit(true); });
    // Also passes true, so a named size is taken and turned; for a custom size commit falls back
    // to the spin boxes.
    connect(orientation, &QComboBox::activated, this, [commit] { commit(true); });
    for (QDoubleSpinBox* s : spins) {
        connect(s, &QDoubleSpinBox::editingFinished, this, [commit] { commit(false); });
    }
    connect(printer, &QLineEdit::editingFinished, this, [commit] { commit(false); });
    form->addRow(new QLabel(m_doc.layout().rightToLeft() ? tr2("اللغة: عربي (من اليمين إلى اليسار)", "Language: Arabic (right to left)")
                                                         : tr2("اللغة: إنجليزي", "Language: English"),
                            panel));
    // The typed variables the template declares (changed in the template's text).
    QStringList declared;
    // Goes through the template's lines, because this list shows the declarations as they are
    // written and not the values the report holds.
    for (const QString& line : m_doc.lines()) {
        const StatementLine v(line);
        if (v.keyword() == QLatin1String("variable")) {
            const QString type = v.attribute(QStringLiteral("type"));
            // A declaration without a type counts as text. One named Rate with type number and the
            // value 15 reads: Rate (number) = "15".
            declared << QStringLiteral("%1 (%2) = \"%3\"").arg(v.positional(1), type.isEmpty() ? QStringLiteral("text") : type, v.positional(2));
        }
    }
    if (!declared.isEmpty()) {
        form->addRow(new QLabel(QStringLiteral("<b>%1</b>").arg(tr2("متغيرات النموذج", "Variables of the template").toHtmlEscaped()), panel));
        auto* list = new QLabel(declared.join(u'\n'), panel);
        list->setObjectName(QStringLiteral("variables"));
        list->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Keeps name, type and value in the same order when the interface is Arabic and runs from
        // right to left.
        list->setLayoutDirection(Qt::LeftToRight);
        form->addRow(list);
    }
}

} // namespace report
