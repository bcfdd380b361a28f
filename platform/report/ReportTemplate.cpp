/*
 * Turns the text of a report template into a Template, or throws EReportError naming the file and
 * line at fault. Template::parse walks the lines once: page, language, font and variable lines set
 * template-wide values, while band and table lines open a container that the object, column and
 * group lines below them fill. Checks that need the whole text, such as pairing group footers with
 * headers, run after that walk. LineReader converts the token values and reports what does not
 * fit. load() feeds parse() from a file, and mirrored() derives a left-right swapped copy for the
 * other language.
 */
#include "ReportTemplate.h"

#include "ReportError.h"
#include "ReportStatement.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPageSize>

#include <algorithm>
#include <cmath>

namespace report {

QStringList FontSpec::defaultFamilies()
{
    return {QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans Arabic UI")};
}

namespace detail_template {

struct Token {
    QString key;      // attribute name, empty for a positional token
    QString value;
    bool quoted = false;
};

// Made anew for each line, it carries the place that error messages name. Its converters either
// return a usable value or throw through fail(), so callers do not test their results.
class LineReader {
public:
    LineReader(const QString& fileName, int lineNo) : m_file(fileName), m_line(lineNo) {}

    // Being noreturn, it lets the converters end in a call to it without a return value, and lets
    // parsing code go on as if the tested condition held.
    [[noreturn]] void fail(const QString& what) const
    {
        const QString where = m_file.isEmpty() ? QStringLiteral("template") : m_file;
        throw EReportError(QStringLiteral("%1:%2: %3").arg(where).arg(m_line).arg(what));
    }

    QList<Token> tokenize(const QString& line) const
    {
        QList<StatementToken> read;
        QString error;
        if (!tokenizeStatement(line, read, &error)) {
            fail(error);
        }
        QList<Token> tokens;
        tokens.reserve(read.size());
        // The places in the line are dropped here, since they serve editing and parsing reads only
        // key, value and quoting.
        for (const StatementToken& t : read) {
            tokens.append(Token{t.key, t.value, t.quoted});
        }
        return tokens;
    }

    double number(const QString& text, const char* what) const
    {
        bool ok = false;
        const double v = text.toDouble(&ok);
        if (!ok) {
            fail(QStringLiteral("%1 must be a number, not \"%2\"").arg(QLatin1String(what), text));
        }
        return v;
    }

    QList<double> numbers(const QString& text, int count, const char* what) const
    {
        const QStringList parts = text.split(u',');
        // The count must match exactly. "1,2,,4" passes as four parts, but its empty third part is
        // then refused by number().
        if (parts.size() != count) {
            fail(QStringLiteral("%1 needs %2 numbers separated by commas, not \"%3\"")
                     .arg(QLatin1String(what)).arg(count).arg(text));
        }
        QList<double> out;
        for (const QString& p : parts) {
            // Blanks around a number can occur when the whole value was quoted, as in "10, 20, 30,
            // 5".
            out.append(number(p.trimmed(), what));
        }
        return out;
    }

    bool flag(const QString& text, const char* what) const
    {
        const QString t = text.toLower();
        // An empty value, as in `bold=`, counts as yes, in line with StatementLine::flag. Unlike
        // there, a word that is neither yes nor no is an error here.
        if (t.isEmpty() || t == QLatin1String("yes") || t == QLatin1String("true") || t == QLatin1String("1")) {
            return true;
        }
        if (t == QLatin1String("no") || t == QLatin1String("false") || t == QLatin1String("0")) {
            return false;
        }
        fail(QStringLiteral("%1 must be yes or no, not \"%2\"").arg(QLatin1String(what), text));
    }

    QColor color(const QString& text) const
    {
        const QColor c = QColor::fromString(text);
        if (!c.isValid()) {
            fail(QStringLiteral("\"%1\" is not a colour").arg(text));
        }
        return c;
    }

    TextTemplate textTemplate(const QString& text) const
    {
        try {
            return TextTemplate::parse(text);
        } catch (const EReportError& e) {
            // The parser's message is thrown again through fail(), which puts the template's file
            // and line before it.
            fail(e.message());
        }
    }

    Expression expression(const QString& text) const
    {
        QString t = text.trimmed();
        // A group condition may be written with or without its brackets.
        if (t.startsWith(u'[') && t.endsWith(u']')) {
            // "[db.User_name]" is handed to the expression parser as "db.User_name".
            t = t.mid(1, t.size() - 2);
        }
        try {
            return Expression::parse(t);
        } catch (const EReportError& e) {
            fail(e.message());
        }
    }

    HAlign halign(const QString& text) const
    {
        static const QHash<QString, HAlign> names = {
            {QStringLiteral("start"), HAlign::Start}, {QStringLiteral("end"), HAlign::End},
            {QStringLiteral("left"), HAlign::Left},   {QStringLiteral("right"), HAlign::Right},
            {QStringLiteral("center"), HAlign::Center}, {QStringLiteral("centre"), HAlign::Center},
        };
        const auto it = names.find(text.toLower());
        if (it == names.end()) {
            fail(QStringLiteral("align must be start, end, left, right or center, not \"%1\"").arg(text));
        }
        return *it;
    }

    // Applies a font attribute; false when the key is not one.
    bool fontAttribute(FontSpec& font, const Token& t) const
    {
        if (t.key == QLatin1String("font")) {
            // The named family comes first and the defaults follow as fallbacks, without naming
            // one twice: "noto sans" gives "noto sans", then "Noto Sans Arabic UI". A font
            // attribute replaces the list set before it.
            QStringList families = {t.value};
            for (const QString& f : FontSpec::defaultFamilies()) {
                if (f.compare(t.value, Qt::CaseInsensitive) != 0) {
                    families.append(f);
                }
            }
            font.families = families;
        } else if (t.key == QLatin1String("size")) {
            font.size = number(t.value, "size");
            if (font.size <= 0 || font.size > 200) {
                fail(QStringLiteral("size must lie between 0 and 200 points"));
            }
        } else if (t.key.isEmpty() && t.value.compare(QLatin1String("bold"), Qt::CaseInsensitive) == 0 && !t.quoted) {
            font.bold = true;
        } else if (t.key.isEmpty() && t.value.compare(QLatin1String("italic"), Qt::CaseInsensitive) == 0 && !t.quoted) {
            font.italic = true;
        } else if (t.key.isEmpty() && t.value.compare(QLatin1String("underline"), Qt::CaseInsensitive) == 0 && !t.quoted) {
            font.underline = true;
        } else if (t.key == QLatin1String("bold")) {
            font.bold = flag(t.value, "bold");
        } else if (t.key == QLatin1String("italic")) {
            font.italic = flag(t.value, "italic");
        } else if (t.key == QLatin1String("underline")) {
            font.underline = flag(t.value, "underline");
        } else {
            // False leaves the token to the caller, which tries its own attributes and reports the
            // token if none fits.
            return false;
        }
        return true;
    }

    // Takes the frame by value and rewrites just its four sides; width and colour come through as
    // they were. That is why `framewidth` and `frame` may stand in either order on a line.
    Frame frame(const QString& text, Frame f) const
    {
        const QString t = text.toLower();
        f.left = f.top = f.right = f.bottom = false;
        if (t == QLatin1String("all") || t == QLatin1String("yes")) {
            f.left = f.top = f.right = f.bottom = true;
        } else if (t != QLatin1String("none") && t != QLatin1String("no")) {
            // The whole words are tested before this loop, as "all" and "none" would otherwise be
            // read letter by letter. "lt" sets left and top, a repeated letter changes nothing,
            // and an empty text leaves no side set.
            for (const QChar c : t) {
                switch (c.unicode()) {
                case 'l':
                    f.left = true;
                    break;
                case 't':
                    f.top = true;
                    break;
                case 'r':
                    f.right = true;
                    break;
                case 'b':
                    f.bottom = true;
                    break;
                default:
                    fail(QStringLiteral("frame must be all, none or letters of l, t, r, b, not \"%1\"").arg(text));
                }
            }
        }
        return f;
    }

    [[noreturn]] void unknown(const Token& t) const
    {
        if (t.key.isEmpty()) {
            fail(QStringLiteral("unexpected \"%1\"").arg(t.value));
        }
        fail(QStringLiteral("unknown attribute \"%1\"").arg(t.key));
    }

    int lineNo() const { return m_line; }

private:
    QString m_file;
    int m_line;
};

QSizeF namedPageSize(const QString& name)
{
    static const QHash<QString, QPageSize::PageSizeId> ids = {
        {QStringLiteral("a3"), QPageSize::A3},         {QStringLiteral("a4"), QPageSize::A4},
        {QStringLiteral("a5"), QPageSize::A5},         {QStringLiteral("a6"), QPageSize::A6},
        {QStringLiteral("b5"), QPageSize::B5},         {QStringLiteral("letter"), QPageSize::Letter},
        {QStringLiteral("legal"), QPageSize::Legal},
    };
    const auto it = ids.find(name.toLower());
    if (it == ids.end()) {
        // A default QSizeF is invalid, which tells the caller that the name is no known paper and
        // may be a written size instead.
        return QSizeF();
    }
    return QPageSize::size(*it, QPageSize::Millimeter);
}

// Builds one object from its line and appends it to the band. The order is fixed: keyword,
// position, then for text, qr and check the quoted content, then attributes in any order. The item
// is appended at the very end, so a line that fails adds nothing.
void parseItem(const LineReader& r, const QList<Token>& tokens, const Template& tpl, Band& band)
{
    Item item;
    item.sourceLine = r.lineNo();
    // The object starts from a copy of the template's font as it stands at this line. A font line
    // further down therefore does not reach objects already read.
    item.font = tpl.font;
    const QString keyword = tokens[0].value.toLower();
    if (keyword == QLatin1String("text")) {
        item.kind = Item::Kind::Text;
    } else if (keyword == QLatin1String("line")) {
        item.kind = Item::Kind::Line;
    } else if (keyword == QLatin1String("rect")) {
        item.kind = Item::Kind::Rect;
        // A rect or check has all four sides unless a later frame attribute on its line says
        // otherwise.
        item.frame = r.frame(QStringLiteral("all"), item.frame);
    } else if (keyword == QLatin1String("image")) {
        item.kind = Item::Kind::Image;
    } else if (keyword == QLatin1String("qr")) {
        item.kind = Item::Kind::Qr;
    } else if (keyword == QLatin1String("check")) {
        item.kind = Item::Kind::Check;
        item.frame = r.frame(QStringLiteral("all"), item.frame);
    }
    if (tokens.size() < 2 || !tokens[1].key.isEmpty()) {
        r.fail(QStringLiteral("%1 needs its position: x,y,w,h in millimetres").arg(keyword));
    }
    const QList<double> g = r.numbers(tokens[1].value, 4, item.kind == Item::Kind::Line ? "x1,y1,x2,y2" : "x,y,w,h");
    if (item.kind == Item::Kind::Line) {
        item.line = QLineF(g[0], g[1], g[2], g[3]);
        // The end points may come in any order, so the box is normalized: 10,20,5,8 gives left 5,
        // top 8, width 5 and height 12.
        item.rect = QRectF(item.line.p1(), item.line.p2()).normalized();
    } else {
        // Only boxes are tested, because a line's last two numbers are an end point and not a
        // size.
        if (g[2] < 0 || g[3] < 0) {
            r.fail(QStringLiteral("width and height must not be negative"));
        }
        item.rect = QRectF(g[0], g[1], g[2], g[3]);
    }
    int next = 2;
    const bool takesText = item.kind == Item::Kind::Text || item.kind == Item::Kind::Qr || item.kind == Item::Kind::Check;
    if (takesText) {
        // The quotes are required so that a forgotten content is noticed: in `text 0,0,50,5 bold`
        // the word bold must not be printed as the text.
        if (tokens.size() <= 2 || !tokens[2].key.isEmpty() || !tokens[2].quoted) {
            r.fail(QStringLiteral("%1 needs its content as a quoted text after the position").arg(keyword));
        }
        item.text = r.textTemplate(tokens[2].value);
        next = 3;
    }
    // The attributes apply from left to right, so of two that set the same field the last one
    // stands. Font attributes are tried first; some of the others are accepted for one kind of
    // object only and end in unknown() elsewhere.
    for (int i = next; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (r.fontAttribute(item.font, t)) {
            continue;
        }
        if (t.key == QLatin1String("align")) {
            item.halign = r.halign(t.value);
        } else if (t.key == QLatin1String("valign")) {
            const QString v = t.value.toLower();
            if (v == QLatin1String("top")) {
                item.valign = VAlign::Top;
            } else if (v == QLatin1String("middle") || v == QLatin1String("center")) {
                item.valign = VAlign::Middle;
            } else if (v == QLatin1String("bottom")) {
                item.valign = VAlign::Bottom;
            } else {
                r.fail(QStringLiteral("valign must be top, middle or bottom, not \"%1\"").arg(t.value));
            }
        } else if (t.key == QLatin1String("dir")) {
            const QString v = t.value.toLower();
            if (v == QLatin1String("rtl")) {
                item.direction = Direction::RightToLeft;
            } else if (v == QLatin1String("ltr")) {
                item.direction = Direction::LeftToRight;
            } else if (v == QLatin1String("auto")) {
                item.direction = Direction::Auto;
            } else {
                r.fail(QStringLiteral("dir must be rtl, ltr or auto, not \"%1\"").arg(t.value));
            }
        } else if (t.key.isEmpty() && !t.quoted && t.value.compare(QLatin1String("nowrap"), Qt::CaseInsensitive) == 0) {
            item.wrap = false;
        } else if (t.key.isEmpty() && !t.quoted && t.value.compare(QLatin1String("grow"), Qt::CaseInsensitive) == 0) {
            item.grow = true;
        } else if (t.key.isEmpty() && !t.quoted && t.value.compare(QLatin1String("stretch"), Qt::CaseInsensitive) == 0) {
            item.stretch = true;
        } else if (t.key == QLatin1String("wrap")) {
            item.wrap = r.flag(t.value, "wrap");
        } else if (t.key == QLatin1String("grow")) {
            item.grow = r.flag(t.value, "grow");
        } else if (t.key == QLatin1String("stretch")) {
            item.stretch = r.flag(t.value, "stretch");
        } else if (t.key == QLatin1String("format")) {
            // The format name is tested while reading, so a misspelt one is reported with its
            // line.
            if (!isKnownFormat(t.value)) {
                r.fail(QStringLiteral("unknown format \"%1\"").arg(t.value));
            }
            item.format = t.value;
        } else if (t.key == QLatin1String("frame")) {
            item.frame = r.frame(t.value, item.frame);
        } else if (t.key == QLatin1String("framewidth")) {
            item.frame.width = r.number(t.value, "framewidth");
        } else if (t.key == QLatin1String("framecolor")) {
            item.frame.color = r.color(t.value);
        } else if (t.key == QLatin1String("fill")) {
            item.fill = r.color(t.value);
        } else if (t.key == QLatin1String("color")) {
            item.color = r.color(t.value);
        } else if (t.key == QLatin1String("width") && item.kind == Item::Kind::Line) {
            item.lineWidth = r.number(t.value, "width");
        } else if (t.key == QLatin1String("padding")) {
            item.padding = r.number(t.value, "padding");
        } else if (t.key == QLatin1String("name")) {
            // The name is stored without its outer blanks, so names that differ just in those
            // clash in the check at the end of Template::parse.
            if (t.value.trimmed().isEmpty()) {
                r.fail(QStringLiteral("name must not be empty"));
            }
            item.name = t.value.trimmed();
        } else if (t.key == QLatin1String("file") && item.kind == Item::Kind::Image) {
            item.file = t.value;
        } else if (t.key == QLatin1String("value") && item.kind == Item::Kind::Image) {
            item.text = r.textTemplate(t.value);
            // An image's value is held in the same field as the content of a text object, but must
            // be exactly one expression, without words around it.
            if (!item.text.single()) {
                r.fail(QStringLiteral("value of an image must be one [expression]"));
            }
        } else if (t.key == QLatin1String("fit") && item.kind == Item::Kind::Image) {
            const QString v = t.value.toLower();
            if (v != QLatin1String("keep") && v != QLatin1String("stretch")) {
                r.fail(QStringLiteral("fit must be keep or stretch, not \"%1\"").arg(t.value));
            }
            item.keepAspect = v == QLatin1String("keep");
        } else if (t.key == QLatin1String("level") && item.kind == Item::Kind::Qr) {
            // The level is accepted in either case and kept in upper case, the form that encodeQr
            // names.
            const QString v = t.value.toUpper();
            if (v != QLatin1String("L") && v != QLatin1String("M") && v != QLatin1String("Q") && v != QLatin1String("H")) {
                r.fail(QStringLiteral("level must be L, M, Q or H, not \"%1\"").arg(t.value));
            }
            item.qrLevel = v;
        } else {
            r.unknown(t);
        }
    }
    // Checked after the loop, since file and value may stand anywhere among the attributes. One of
    // them is enough, and both together are accepted.
    if (item.kind == Item::Kind::Image && item.file.isEmpty() && item.text.parts().isEmpty()) {
        r.fail(QStringLiteral("image needs file=\"…\" or value=\"[…]\""));
    }
    band.items.append(item);
}

// Reads one column into the table. What it prints ends up as a text template in either case,
// whether the line names a plain field or gives an expression, so nothing after this has to tell
// the two apart.
void parseColumn(const LineReader& r, const QList<Token>& tokens, Table& table)
{
    TableColumn col;
    col.sourceLine = r.lineNo();
    if (tokens.size() < 2 || !tokens[1].key.isEmpty()) {
        r.fail(QStringLiteral("column needs a field name or a quoted [expression]"));
    }
    const QString what = tokens[1].value;
    // A bracket marks a text with expressions. Anything else is the name of a field in the table's
    // data set.
    if (what.contains(u'[')) {
        col.value = r.textTemplate(what);
    } else {
        // The field name goes in quotes with its own quotes doubled: field `a"b` of data set db
        // becomes `[db."a""b"]`. Both parts are passed to one arg() call, which fills them in
        // together, so a `%2` inside the data set's name is not replaced.
        col.value = r.textTemplate(QStringLiteral("[%1.\"%2\"]").arg(table.dataSet, QString(what).replace(u'"', QLatin1String("\"\""))));
    }
    for (int i = 2; i < tokens.size(); ++i) {
        const Token& t = tokens[i];
        if (t.key == QLatin1String("width")) {
            col.width = r.number(t.value, "width");
            if (col.width <= 0) {
                r.fail(QStringLiteral("width must be above 0"));
            }
        } else if (t.key == QLatin1String("title")) {
            // The Arabic title stands before the bar and the English one after it: "A|B" gives A
            // and B. Without a bar both languages get the same title. Only the first bar splits,
            // so "A|B|C" leaves "B|C" for English.
            const int bar = int(t.value.indexOf(u'|'));
            col.titleArabic = bar < 0 ? t.value : t.value.left(bar);
            col.titleEnglish = bar < 0 ? t.value : t.value.mid(bar + 1);
        } else if (t.key == QLatin1String("title.ar")) {
            col.titleArabic = t.value;
        } else if (t.key == QLatin1String("title.en")) {
            col.titleEnglish = t.value;
        } else if (t.key == QLatin1String("align")) {
            col.align = r.halign(t.value);
        } else if (t.key == QLatin1String("format")) {
            if (!isKnownFormat(t.value)) {
                r.fail(QStringLiteral("unknown format \"%1\"").arg(t.value));
            }
            col.format = t.value;
        } else if (t.key.isEmpty() && !t.quoted && t.value.compare(QLatin1String("sum"), Qt::CaseInsensitive) == 0) {
            col.sum = true;
        } else {
            r.unknown(t);
        }
    }
    table.columns.append(col);
}

} // namespace detail_template

// Reads the whole text in one pass and then checks what spans several lines. The first error ends
// it by an exception, so a Template that is returned has passed all these checks. The file name
// serves just for messages and the fileName field; nothing is opened here.
Template Template::parse(const QString& text, const QString& fileName)
{
    using namespace detail_template;
    Template tpl;
    tpl.fileName = fileName;
    tpl.font.families = FontSpec::defaultFamilies();

    // Messages name the file without its folders, while the template keeps the name as it was
    // given.
    const QString name = fileName.isEmpty() ? QString() : QFileInfo(fileName).fileName();
    const QStringList lines = text.split(u'\n');
    bool sawMagic = false;
    // At most one of these two is set at a time: a band line clears table and a table line clears
    // band. They point into the template's lists, where an append may move the elements, so each
    // is taken again straight after its append.
    Band* band = nullptr;     // the band that object lines go to
    Table* table = nullptr;   // the table that column and group lines go to
    // Holds the lower-case names of the data sets that a data band or a table prints. It guards
    // against printing one twice and later shows which names the other bands may refer to.
    QHash<QString, bool> dataBands;

    for (int lineIndex = 0; lineIndex < lines.size(); ++lineIndex) {
        QString line = lines[lineIndex];
        if (line.endsWith(u'\r')) {
            line.chop(1);
        }
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#')) {
            continue;
        }
        // Blank lines and comments are skipped but still counted, so the number matches what an
        // editor shows.
        const LineReader r(name, lineIndex + 1);
        const QList<Token> tokens = r.tokenize(trimmed);
        // The trimmed line is not empty and tokenize() throws on an open quote, so there is a
        // first token to look at here.
        if (!tokens[0].key.isEmpty() || tokens[0].quoted) {
            r.fail(QStringLiteral("a line starts with a keyword"));
        }
        const QString keyword = tokens[0].value.toLower();

        // The first statement has to be the magic word with its version. Blank lines and comments
        // may come before it, and nothing else is read until it has been seen.
        if (!sawMagic) {
            if (keyword != QLatin1String(TemplateMagic)) {
                r.fail(QStringLiteral("not a report template (the first line must be \"%1 1\")").arg(QLatin1String(TemplateMagic)));
            }
            if (tokens.size() != 2 || tokens[1].value != QLatin1String("1")) {
                r.fail(QStringLiteral("unsupported template version (this program reads version 1)"));
            }
            sawMagic = true;
            continue;
        }

        if (keyword == QLatin1String("page")) {
            for (int i = 1; i < tokens.size(); ++i) {
                const Token& t = tokens[i];
                // A bare word is treated as a size, so `page A4` means the same as `page size=A4`.
                // The words portrait and landscape come the same way and are sorted out below.
                const QString key = t.key.isEmpty() ? QStringLiteral("size") : t.key;
                if (key == QLatin1String("size")) {
                    QSizeF s = namedPageSize(t.value);
                    if (!s.isValid()) {
                        // A size that is no paper name is read as width and height: "100x150"
                        // gives 100 by 150 millimetres. The text is lowered first so that a
                        // capital X splits too.
                        const QStringList wh = t.value.toLower().split(u'x');
                        if (wh.size() != 2) {
                            if (t.key.isEmpty()) {
                                const QString v = t.value.toLower();
                                if (v == QLatin1String("portrait") || v == QLatin1String("landscape")) {
                                    const bool wantLandscape = v == QLatin1String("landscape");
                                    if (tpl.page.landscape() != wantLandscape) {
                                        tpl.page.size.transpose();
                                    }
                                    // The orientation word is done with here; this goes on to the
                                    // next token of the page line and skips the size code below.
                                    continue;
                                }
                            }
                            r.fail(QStringLiteral("page size must be A3, A4, A5, A6, B5, Letter, Legal or WxH in millimetres, not \"%1\"").arg(t.value));
                        }
                        s = QSizeF(r.number(wh[0], "page width"), r.number(wh[1], "page height"));
                        if (s.width() < 20 || s.height() < 20 || s.width() > 2000 || s.height() > 2000) {
                            r.fail(QStringLiteral("page size must lie between 20 and 2000 millimetres"));
                        }
                    }
                    // A page already turned to landscape stays so when its size changes: after
                    // `landscape`, A5 with 148 by 210 is turned to 210 by 148. This makes both
                    // orders of the two words give the same page. A portrait page is not turned,
                    // so a written 300x200 stays as it is.
                    const bool wasLandscape = tpl.page.landscape();
                    tpl.page.size = s;
                    if (wasLandscape && !tpl.page.landscape()) {
                        tpl.page.size.transpose();
                    }
                } else if (key == QLatin1String("orientation")) {
                    const QString v = t.value.toLower();
                    if (v != QLatin1String("portrait") && v != QLatin1String("landscape")) {
                        r.fail(QStringLiteral("orientation must be portrait or landscape"));
                    }
                    // Turning swaps width and height only when the page does not yet lie as asked,
                    // so repeating the same orientation changes nothing.
                    if (tpl.page.landscape() != (v == QLatin1String("landscape"))) {
                        tpl.page.size.transpose();
                    }
                } else if (key == QLatin1String("margins")) {
                    const QStringList parts = t.value.split(u',');
                    QList<double> m;
                    // One number serves all four sides; otherwise exactly four are needed, in the
                    // order left, top, right, bottom.
                    if (parts.size() == 1) {
                        const double v = r.number(parts[0], "margins");
                        m = {v, v, v, v};
                    } else {
                        m = r.numbers(t.value, 4, "margins (left,top,right,bottom)");
                    }
                    tpl.page.marginLeft = m[0];
                    tpl.page.marginTop = m[1];
                    tpl.page.marginRight = m[2];
                    tpl.page.marginBottom = m[3];
                } else if (key == QLatin1String("printer")) {
                    tpl.page.printer = t.value;
                } else {
                    r.unknown(t);
                }
            }
            // Size, orientation and margins act together and may come in any order, so the room
            // left is measured after the whole line has been read.
            if (tpl.page.contentWidth() < 10 || tpl.page.contentHeight() < 10) {
                r.fail(QStringLiteral("the margins leave no room on the page"));
            }
            continue;
        }
        if (keyword == QLatin1String("language")) {
            // QList::value returns an empty token when the line has no second one, so a bare
            // `language` ends in the error below.
            const QString v = tokens.value(1).value.toLower();
            if (v == QLatin1String("ar") || v == QLatin1String("arabic")) {
                tpl.language = Language::Arabic;
            } else if (v == QLatin1String("en") || v == QLatin1String("english")) {
                tpl.language = Language::English;
            } else {
                r.fail(QStringLiteral("language must be ar or en"));
            }
            continue;
        }
        if (keyword == QLatin1String("font")) {
            for (int i = 1; i < tokens.size(); ++i) {
                // Works on a copy so that `family=` can be renamed to `font=`, the key that
                // fontAttribute knows.
                Token t = tokens[i];
                if (t.key == QLatin1String("family")) {
                    t.key = QStringLiteral("font");
                }
                if (!r.fontAttribute(tpl.font, t)) {
                    r.unknown(t);
                }
            }
            continue;
        }
        if (keyword == QLatin1String("variable")) {
            if (tokens.size() < 3 || !tokens[1].key.isEmpty() || !tokens[2].key.isEmpty()) {
                r.fail(QStringLiteral("variable needs a name and a value: variable Name \"text\" [type=money]"));
            }
            // Without a type the value stays text, even when it looks like a number: `variable N
            // "5"` holds the text 5, and `type=integer` makes it the number.
            QString type = QStringLiteral("text");
            for (int i = 3; i < tokens.size(); ++i) {
                if (tokens[i].key == QLatin1String("type")) {
                    type = tokens[i].value.toLower();
                } else {
                    r.unknown(tokens[i]);
                }
            }
            const QString v = tokens[2].value;
            Value value;
            if (type == QLatin1String("text")) {
                value = Value(v);
            } else if (type == QLatin1String("integer")) {
                bool ok = false;
                value = Value(v.toLongLong(&ok));
                // The number is already stored when this test runs, but fail() throws, so a failed
                // conversion does not reach the defaults.
                if (!ok) {
                    r.fail(QStringLiteral("\"%1\" is not an integer").arg(v));
                }
            } else if (type == QLatin1String("money")) {
                const auto money = Currency::parse(v);
                if (!money) {
                    r.fail(QStringLiteral("\"%1\" is not an amount").arg(v));
                }
                value = Value(*money);
            } else if (type == QLatin1String("bool")) {
                value = Value(r.flag(v, "a bool variable"));
            } else {
                r.fail(QStringLiteral("type must be text, integer, money or bool"));
            }
            tpl.defaults.insert(tokens[1].value, value);
            continue;
        }
        if (keyword == QLatin1String("table")) {
            if (tokens.size() < 2 || !tokens[1].key.isEmpty()) {
                r.fail(QStringLiteral("table needs the name of its data set"));
            }
            Table t;
            t.dataSet = tokens[1].value;
            t.sourceLine = r.lineNo();
            // Records how many bands were read before the table, which is its place among them: a
            // table written after two bands gets 2.
            t.position = int(tpl.bands.size());
            t.font = tpl.font;
            // The column headers start from the same font as the rows, in bold. The loop below
            // gives both a new size, while the other font attributes change the rows alone.
            t.headerFont = tpl.font;
            t.headerFont.bold = true;
            for (int i = 2; i < tokens.size(); ++i) {
                const Token& tk = tokens[i];
                if (tk.key == QLatin1String("height")) {
                    t.rowHeight = r.number(tk.value, "height");
                } else if (tk.key == QLatin1String("headerheight")) {
                    t.headerHeight = r.number(tk.value, "headerheight");
                } else if (tk.key == QLatin1String("headerfill")) {
                    // "none" stores an invalid QColor in place of a colour. It is tested first
                    // because color() accepts nothing that is not a colour.
                    t.headerFill = tk.value.compare(QLatin1String("none"), Qt::CaseInsensitive) == 0 ? QColor() : r.color(tk.value);
                } else if (tk.key == QLatin1String("total")) {
                    // Split like a column's title: Arabic before the first bar, English after it,
                    // and one text for both when there is no bar.
                    const int bar = int(tk.value.indexOf(u'|'));
                    t.totalArabic = bar < 0 ? tk.value : tk.value.left(bar);
                    t.totalEnglish = bar < 0 ? tk.value : tk.value.mid(bar + 1);
                } else if (tk.key == QLatin1String("whenempty")) {
                    t.whenEmpty = r.flag(tk.value, "whenempty");
                } else if (tk.key == QLatin1String("size")) {
                    r.fontAttribute(t.font, tk);
                    r.fontAttribute(t.headerFont, tk);
                } else if (!r.fontAttribute(t.font, tk)) {
                    r.unknown(tk);
                }
            }
            // A data set is printed once, by a table or by a data band. Names are compared in
            // lower case, so `Db` and `db` are the same set.
            if (dataBands.contains(t.dataSet.toLower())) {
                r.fail(QStringLiteral("data set \"%1\" is printed by a data band already").arg(t.dataSet));
            }
            dataBands.insert(t.dataSet.toLower(), true);
            tpl.tables.append(t);
            table = &tpl.tables.last();
            band = nullptr;
            continue;
        }
        if (keyword == QLatin1String("column") || keyword == QLatin1String("group")) {
            if (!table) {
                r.fail(QStringLiteral("%1 belongs to a table; write \"table <data set>\" first").arg(keyword));
            }
            if (keyword == QLatin1String("column")) {
                parseColumn(r, tokens, *table);
            } else {
                if (tokens.size() < 2 || !tokens[1].key.isEmpty()) {
                    r.fail(QStringLiteral("group needs its condition: group \"[db.User_name]\""));
                }
                TableGroup g;
                g.on = r.expression(tokens[1].value);
                // The label defaults to the condition itself, with brackets added when it has none
                // so that its value is printed and not its wording: `db.User_name` becomes
                // `[db.User_name]`. A label attribute replaces both the text and its parsed form,
                // which must stay in step.
                g.labelText = tokens[1].value.contains(u'[') ? tokens[1].value : QStringLiteral("[%1]").arg(tokens[1].value);
                g.label = r.textTemplate(g.labelText);
                for (int i = 2; i < tokens.size(); ++i) {
                    const Token& tk = tokens[i];
                    if (tk.key == QLatin1String("label")) {
                        g.labelText = tk.value;
                        g.label = r.textTemplate(tk.value);
                    } else if (tk.key.isEmpty() && !tk.quoted && tk.value.compare(QLatin1String("newpage"), Qt::CaseInsensitive) == 0) {
                        g.newPage = true;
                    } else {
                        r.unknown(tk);
                    }
                }
                table->groups.append(g);
            }
            continue;
        }

        static const QHash<QString, BandKind> bandKinds = {
            {QStringLiteral("title"), BandKind::Title},           {QStringLiteral("pageheader"), BandKind::PageHeader},
            {QStringLiteral("header"), BandKind::Header},         {QStringLiteral("groupheader"), BandKind::GroupHeader},
            {QStringLiteral("data"), BandKind::Data},             {QStringLiteral("groupfooter"), BandKind::GroupFooter},
            {QStringLiteral("footer"), BandKind::Footer},         {QStringLiteral("summary"), BandKind::Summary},
            {QStringLiteral("pagefooter"), BandKind::PageFooter},
        };
        const auto kindIt = bandKinds.find(keyword);
        if (kindIt != bandKinds.end()) {
            Band b;
            b.kind = *kindIt;
            b.sourceLine = r.lineNo();
            // Title, summary, page header and page footer stand outside the data, so their
            // attributes begin right after the keyword. For the other kinds the data set's name
            // comes first and the attributes start at token 2.
            const bool needsDataSet = b.kind == BandKind::Header || b.kind == BandKind::GroupHeader || b.kind == BandKind::Data
                || b.kind == BandKind::GroupFooter || b.kind == BandKind::Footer;
            int first = 1;
            if (needsDataSet) {
                if (tokens.size() < 2 || !tokens[1].key.isEmpty() || tokens[1].quoted) {
                    r.fail(QStringLiteral("%1 needs the name of its data set").arg(keyword));
                }
                b.dataSet = tokens[1].value;
                first = 2;
            }
            bool haveOn = false;
            for (int i = first; i < tokens.size(); ++i) {
                const Token& t = tokens[i];
                const bool bare = t.key.isEmpty() && !t.quoted;
                // Each attribute is tied to the band kinds that it fits. On another kind it falls
                // through to unknown(), so `newpage` on a footer is an error and is not silently
                // ignored.
                if (t.key == QLatin1String("height")) {
                    b.height = r.number(t.value, "height");
                    if (b.height < 0) {
                        r.fail(QStringLiteral("height must not be negative"));
                    }
                } else if (t.key == QLatin1String("on") && b.kind == BandKind::GroupHeader) {
                    b.groupOn = r.expression(t.value);
                    haveOn = true;
                } else if (t.key == QLatin1String("name") && (b.kind == BandKind::GroupHeader || b.kind == BandKind::GroupFooter)) {
                    b.groupName = t.value;
                } else if (bare && t.value.compare(QLatin1String("repeat"), Qt::CaseInsensitive) == 0
                           && (b.kind == BandKind::Header || b.kind == BandKind::GroupHeader)) {
                    b.repeat = true;
                } else if (bare && t.value.compare(QLatin1String("whenempty"), Qt::CaseInsensitive) == 0
                           && (b.kind == BandKind::Header || b.kind == BandKind::Footer)) {
                    b.whenEmpty = true;
                } else if (bare && t.value.compare(QLatin1String("newpage"), Qt::CaseInsensitive) == 0
                           && b.kind == BandKind::GroupHeader) {
                    b.newPage = true;
                } else if (t.key == QLatin1String("first") && b.kind == BandKind::PageHeader) {
                    b.firstPage = r.flag(t.value, "first");
                } else {
                    r.unknown(t);
                }
            }
            // Without a condition there would be nothing to tell where one group ends and the next
            // begins.
            if (b.kind == BandKind::GroupHeader && !haveOn) {
                r.fail(QStringLiteral("groupheader needs on=\"[expression]\""));
            }
            if (b.kind == BandKind::Data) {
                // The same register that tables use, so a table and a data band cannot both claim
                // a data set. The other bands naming it are not entered, as several of them may
                // share one data set.
                if (dataBands.contains(b.dataSet.toLower())) {
                    r.fail(QStringLiteral("data set \"%1\" has a data band already").arg(b.dataSet));
                }
                dataBands.insert(b.dataSet.toLower(), true);
            }
            if (b.height > tpl.page.contentHeight()) {
                r.fail(QStringLiteral("the band is higher than the page"));
            }
            tpl.bands.append(b);
            band = &tpl.bands.last();
            table = nullptr;
            continue;
        }

        if (keyword == QLatin1String("text") || keyword == QLatin1String("line") || keyword == QLatin1String("rect")
            || keyword == QLatin1String("image") || keyword == QLatin1String("qr") || keyword == QLatin1String("check")) {
            // Objects need an open band. A table line closes it, so an object written below a
            // table's columns is refused until the next band line.
            if (!band) {
                r.fail(QStringLiteral("%1 must stand in a band").arg(keyword));
            }
            parseItem(r, tokens, tpl, *band);
            continue;
        }
        r.fail(QStringLiteral("unknown keyword \"%1\"").arg(tokens[0].value));
    }
    // Reached when the text holds nothing but blank lines and comments; any other first statement
    // has either set the flag or thrown. There is no line to blame, so the message names just the
    // file.
    if (!sawMagic) {
        throw EReportError(QStringLiteral("%1: empty template").arg(name.isEmpty() ? QStringLiteral("template") : name));
    }

    // Every data band's header, group and footer bands must refer to a data set that is printed.
    QHash<QString, int> openGroups;
    for (Band& b : tpl.bands) {
        if (b.dataSet.isEmpty()) {
            continue;
        }
        // A header band stands above the data band it belongs to, so this can be checked only once
        // all lines are read. The reader is made with the band's own line, so that the message
        // points there.
        const LineReader r(name, b.sourceLine);
        if (!dataBands.contains(b.dataSet.toLower())) {
            r.fail(QStringLiteral("no data band or table prints data set \"%1\"").arg(b.dataSet));
        }
    }
    // An object's name is what the other language's template knows it by: one object each.
    QHash<QString, int> names;
    for (const Band& b : tpl.bands) {
        for (const Item& item : b.items) {
            if (item.name.isEmpty()) {
                continue;
            }
            // Names are compared in lower case, so "Total" and "total" clash, and across all
            // bands. The stored value is the line of the first holder, which the message quotes.
            const auto taken = names.constFind(item.name.toLower());
            if (taken != names.constEnd()) {
                LineReader(name, item.sourceLine)
                    .fail(QStringLiteral("the name \"%1\" is taken by the object of line %2").arg(item.name).arg(*taken));
            }
            names.insert(item.name.toLower(), item.sourceLine);
        }
    }
    // Pair group footers with their headers: by name, or the innermost group of the data
    // set that has no footer yet.
    QList<Band*> headers;
    for (Band& b : tpl.bands) {
        if (b.kind == BandKind::GroupHeader) {
            if (b.groupName.isEmpty()) {
                // An unnamed group gets its data set and its running number among all group
                // headers, so a third header, of data set db, becomes "db#3". The number keeps
                // unnamed groups of one data set apart, which the footer check needs.
                b.groupName = QStringLiteral("%1#%2").arg(b.dataSet.toLower()).arg(headers.size() + 1);
            }
            // Keeping pointers is possible because no band is added after the reading pass, so the
            // list's elements stay where they are.
            headers.append(&b);
        }
    }
    QHash<QString, bool> footed;
    for (Band& b : tpl.bands) {
        if (b.kind != BandKind::GroupFooter) {
            continue;
        }
        const LineReader r(name, b.sourceLine);
        Band* match = nullptr;
        // Runs from the last header back to the first, since groups written later lie further in.
        // With headers A and B of one data set, the first unnamed footer goes to B and the second
        // to A.
        for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
            Band* h = *it;
            if (h->dataSet.compare(b.dataSet, Qt::CaseInsensitive) != 0) {
                continue;
            }
            // A named footer finds its header even if that one has a footer already, so the check
            // below can report the duplicate. An unnamed footer passes over such headers and takes
            // the next one outward.
            if (!b.groupName.isEmpty() ? h->groupName.compare(b.groupName, Qt::CaseInsensitive) == 0
                                       : !footed.contains(h->groupName.toLower())) {
                match = h;
                break;
            }
        }
        if (!match) {
            r.fail(QStringLiteral("groupfooter has no group header of data set \"%1\"").arg(b.dataSet));
        }
        if (footed.contains(match->groupName.toLower())) {
            r.fail(QStringLiteral("the group has a footer already"));
        }
        footed.insert(match->groupName.toLower(), true);
        // The footer takes over the header's name, made up or written, so from here on a header
        // and its footer can be matched by groupName alone.
        b.groupName = match->groupName;
    }
    return tpl;
}

// Reads the file as UTF-8 and parses it. It throws both when the file cannot be opened and when
// its content is no valid template.
Template Template::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw EReportError(QStringLiteral("Cannot read the report template %1: %2").arg(path, file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    QString text = QString::fromUtf8(bytes);
    // A byte order mark left at the front is not a blank, so it would become part of the first
    // keyword and the magic word would not be recognized.
    if (text.startsWith(QChar(0xfeff))) {
        text.remove(0, 1);
    }
    Template tpl = parse(text, path);
    // Set after parsing, since parse() knows the name but not the folder. The path is made
    // absolute, so a later change of the working directory does not affect it.
    tpl.folder = QFileInfo(path).absolutePath();
    return tpl;
}

// Works on a copy and leaves this template as it is. Positions are mirrored across the content
// width, while the page with its margins and the tables are carried over unchanged.
Template Template::mirrored() const
{
    Template t = *this;
    t.language = language == Language::Arabic ? Language::English : Language::Arabic;
    const double width = page.contentWidth();
    // What stood out into a margin lands in the other one, which may be narrower: the
    // object is moved back onto the sheet (from the sheet's left edge when it is wider).
    const auto onSheet = [this, width](double left, double w) {
        // With a content width of 190 and margins of 15 left and 5 right, an object 20 wide at -10
        // would land at 180 and end at 200, past the sheet's edge at 195; it is moved to 175. The
        // outer max() comes last so that the left edge wins for an object wider than the sheet.
        return std::max(-page.marginLeft, std::min(left, width + page.marginRight - w));
    };
    for (Band& b : t.bands) {
        for (Item& item : b.items) {
            if (item.kind == Item::Kind::Line) {
                // Each end is mirrored on its own and keeps its role as first or second point. On
                // a width of 190, a line from 10 to 60 then runs from 180 to 130, so the left end
                // has to be looked up again below.
                item.line = QLineF(width - item.line.x1(), item.line.y1(), width - item.line.x2(), item.line.y2());
                const double left = std::min(item.line.x1(), item.line.x2());
                const double shift = onSheet(left, std::abs(item.line.dx())) - left;
                // The whole line is shifted by one amount, which keeps its length and slope;
                // fitting each end separately would bend it.
                item.line.translate(shift, 0);
                // The box is derived from the line as in parseItem and has to follow every move of
                // it.
                item.rect = QRectF(item.line.p1(), item.line.p2()).normalized();
                continue;
            }
            // What was the distance to the left edge becomes the distance to the right one: on a
            // width of 190, a box at 10 that is 40 wide moves to 140. Its size and height on the
            // page stay.
            item.rect.moveLeft(onSheet(width - item.rect.left() - item.rect.width(), item.rect.width()));
            std::swap(item.frame.left, item.frame.right);
            // Left and right trade places like the frame's sides. Start, end and center are kept
            // as written.
            switch (item.halign) {
            case HAlign::Left:
                item.halign = HAlign::Right;
                break;
            case HAlign::Right:
                item.halign = HAlign::Left;
                break;
            default:
                break;
            }
            // A direction that was set outright is turned round; Auto stays Auto.
            if (item.direction == Direction::LeftToRight) {
                item.direction = Direction::RightToLeft;
            } else if (item.direction == Direction::RightToLeft) {
                item.direction = Direction::LeftToRight;
            }
        }
    }
    return t;
}

} // namespace report
