#pragma once
// A report template: page, bands and the objects in them, read from our own text
// format (docs/report-templates.md). One file per template key and language.

#include "ReportData.h"
#include "ReportExpression.h"

#include <QColor>
#include <QLineF>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace report {

// Template files carry this extension: "403.nrt" (Arabic), "403_e.nrt" (English).
inline constexpr const char* TemplateExtension = ".nrt";
// The first line of every template file.
inline constexpr const char* TemplateMagic = "norvanta-report";

enum class Language { Arabic, English };

struct FontSpec {
    QStringList families;   // first the chosen family, then the fall-backs
    double size = 10.0;     // points
    bool bold = false;
    bool italic = false;
    bool underline = false;

    static QStringList defaultFamilies();
};

struct Frame {
    bool left = false;
    bool top = false;
    bool right = false;
    bool bottom = false;
    double width = 0.2;   // mm
    QColor color = Qt::black;
    bool any() const { return left || top || right || bottom; }
};

// Horizontal alignment: Start and End follow the text's direction (Start is the right
// edge of right-to-left text); Left and Right are the page's edges.
enum class HAlign { Start, End, Left, Right, Center };
enum class VAlign { Top, Middle, Bottom };
enum class Direction { Inherit, LeftToRight, RightToLeft, Auto };

struct Item {
    enum class Kind { Text, Line, Rect, Image, Qr, Check };
    Kind kind = Kind::Text;
    QRectF rect;      // mm, relative to the band's top-left corner inside the margins
    QLineF line;      // Line only
    TextTemplate text;    // Text, Qr, Check, and Image when it takes its picture from a value
    QString format;
    FontSpec font;
    HAlign halign = HAlign::Start;
    VAlign valign = VAlign::Top;
    Direction direction = Direction::Inherit;
    bool wrap = true;
    bool grow = false;      // the band grows to show every line of the text
    bool stretch = false;   // the object's height follows the band's final height
    double padding = 0.5;   // mm inside the frame
    Frame frame;
    QColor fill;            // invalid: no fill
    QColor color = Qt::black;
    double lineWidth = 0.2; // Line
    QString file;           // Image from a file (relative to the template's folder)
    bool keepAspect = true; // Image
    QString qrLevel = QStringLiteral("M");
    // Optional; one object per name in a template. The designer knows the same object in
    // the other language's template by it.
    QString name;
    int sourceLine = 0;
};

enum class BandKind { Title, PageHeader, Header, GroupHeader, Data, GroupFooter, Footer, Summary, PageFooter };

struct Band {
    BandKind kind = BandKind::Title;
    QString dataSet;          // Header, GroupHeader, Data, GroupFooter, Footer
    QString groupName;        // GroupHeader / GroupFooter
    Expression groupOn;       // GroupHeader: a new group starts when its value changes
    double height = 0;        // mm
    bool repeat = false;      // Header, GroupHeader: printed again at the top of a new page
    bool whenEmpty = false;   // Header, Footer: printed even when the data set has no rows
    bool newPage = false;     // GroupHeader: each group starts on a new page
    bool firstPage = true;    // PageHeader: printed on the first page
    QList<Item> items;
    int sourceLine = 0;
};

// The compact form of a plain tabular report: a table of columns over one data set,
// with titles in both languages. Its header, rows, group bands and totals are made when
// the report is prepared, in the report's language: for Arabic the first column stands
// at the right edge.
struct TableColumn {
    TextTemplate value;
    QString titleArabic;
    QString titleEnglish;
    double width = 30;   // mm
    HAlign align = HAlign::Start;
    QString format;
    bool sum = false;
    int sourceLine = 0;
};

struct TableGroup {
    Expression on;
    TextTemplate label;   // the group header's text
    QString labelText;    // its source, which the group's totals row repeats
    bool newPage = false;
};

struct Table {
    QString dataSet;
    double rowHeight = 6;
    double headerHeight = 7;
    FontSpec font;
    FontSpec headerFont;
    QColor headerFill = QColor(0xe6, 0xe6, 0xe6);
    QString totalArabic = QStringLiteral("الإجمالي");
    QString totalEnglish = QStringLiteral("Total");
    bool whenEmpty = true;
    QList<TableColumn> columns;
    QList<TableGroup> groups;
    int sourceLine = 0;
    int position = 0;   // index in Template::bands before which the table stands
};

struct PageSetup {
    QSizeF size = QSizeF(210, 297);   // mm, in the page's orientation
    double marginLeft = 10;
    double marginTop = 10;
    double marginRight = 10;
    double marginBottom = 10;
    QString printer;   // the printer the template names, when installed
    bool landscape() const { return size.width() > size.height(); }
    double contentWidth() const { return size.width() - marginLeft - marginRight; }
    double contentHeight() const { return size.height() - marginTop - marginBottom; }
};

class Template {
public:
    // Reads a template; throws EReportError "<file>:<line>: <what>".
    static Template parse(const QString& text, const QString& fileName = QString());
    static Template load(const QString& path);

    // The same template for the other language: free-form objects move to their mirrored
    // places, left and right alignments and reading directions are swapped; tables mirror
    // themselves. This is what a report uses when only the other language's file exists.
    Template mirrored() const;

    PageSetup page;
    Language language = Language::Arabic;
    FontSpec font;
    QList<Band> bands;
    QList<Table> tables;
    Variables defaults;   // variables the template declares, with their values
    QString fileName;
    QString folder;       // for relative picture files

    bool rightToLeft() const { return language == Language::Arabic; }
};

} // namespace report
