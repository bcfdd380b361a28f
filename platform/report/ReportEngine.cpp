/*
 * Lays a report template out into pages: bands are printed from top to bottom, page breaks are
 * made where a band no longer fits, and every object is turned into positioned items. Report holds
 * the template and the caller's variables, and layOut merges them and drives one or more passes of
 * Layout. Within a pass, each band is first rendered in its own coordinates, which evaluates its
 * expressions against the current rows and settles its height, and is then placed at the running
 * vertical position. Header, group and data bands share that position, the current row of each
 * data set and the row range of the open group, so the order in which these are set matters. When
 * a template prints the total of pages, a counting pass runs first and the full passes follow.
 */
#include "Report.h"

#include "ReportEngine_Tables.h"
#include "ReportError.h"
#include "ReportQr.h"
#include "ReportText.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QRegularExpression>

namespace report {

void Report::loadTemplate(const QString& path)
{
    m_template = Template::load(path);
}

void Report::setVariable(const QString& name, const Value& value)
{
    // Names are matched without regard to case, so the key is lowered here and in every lookup;
    // setting "Total" after "total" replaces the value. The spelling last used is kept beside it
    // under the same key.
    m_variables.insert(name.toLower(), value);
    m_variableNames.insert(name.toLower(), name);
}

void Report::setVariables(const Variables& variables)
{
    for (auto it = variables.begin(); it != variables.end(); ++it) {
        setVariable(it.key(), it.value());
    }
}

// A value set by the caller wins over the template's default. An unknown name gives a null Value
// instead of an error, so only hasVariable can tell it from a variable that was set to null.
Value Report::variable(const QString& name) const
{
    const QString key = name.toLower();
    const auto it = m_variables.constFind(key);
    if (it != m_variables.constEnd()) {
        return *it;
    }
    // The defaults keep the template's spelling as their keys, so a lowered key could miss them;
    // they are searched one by one with a comparison that ignores case.
    for (auto d = m_template.defaults.begin(); d != m_template.defaults.end(); ++d) {
        if (d.key().compare(name, Qt::CaseInsensitive) == 0) {
            return d.value();
        }
    }
    return Value();
}

bool Report::hasVariable(const QString& name) const
{
    if (m_variables.contains(name.toLower())) {
        return true;
    }
    for (auto d = m_template.defaults.begin(); d != m_template.defaults.end(); ++d) {
        if (d.key().compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

namespace detail_engine {


// What belongs to one data band, gathered by collect before anything prints. The pointers lead
// into the layout's list of bands, which has to outlive it. groupHeaders and groupFooters have the
// same length and share their index.
struct Section {
    const Band* data = nullptr;
    const Band* header = nullptr;
    const Band* footer = nullptr;
    QList<const Band*> groupHeaders;   // outer to inner
    QList<const Band*> groupFooters;   // the footer of each group, or nullptr
    const DataSet* set = nullptr;
};

struct RenderedBand {
    double height = 0;
    QList<PreparedItem> items;   // relative to the band's top-left corner inside the margins
};

// Rows from begin up to but not including end: begin 3 and end 6 are rows 3, 4 and 5, and Count
// gives 3. A Range without a set puts no limit on an aggregate.
struct Range {
    const DataSet* set = nullptr;
    int begin = 0;
    int end = 0;
};

// One pass over the template, and the context in which its expressions are evaluated. It keeps
// references to what it is given, so the caller must hold those objects until the pass is over.
// Pages and positions build up in its fields and are not reset, so each pass needs a new Layout.
class Layout : public EvalContext {
public:
    // A layout that only counts the pages (`countOnly`) breaks them exactly as a full one
    // does but keeps no texts, frames or lines: the first pass of a report that prints its
    // total of pages is thrown away, and its texts are kept for the second by the caller's
    // TextLayoutScope.
    Layout(const Template& tpl, const QList<Band>& bands, const DataSets& sets, const Variables& vars, int totalPages,
           bool countOnly = false)
        : m_tpl(tpl), m_bands(bands), m_sets(sets), m_vars(vars), m_totalPages(totalPages), m_countOnly(countOnly)
    {
    }

    // The designer's view: texts show what the template writes in place of values, bands
    // keep their height, and nothing that cannot be read stops the painting.
    void setDesignMode() { m_design = true; }
    // Each page goes to the sink when it is finished, and its items are dropped.
    void setSink(PageSink* sink) { m_sink = sink; }
    QList<PreparedItem> designItems(const Band& band) { return render(band).items; }

    PreparedReport run()
    {
        // collect has to come first: the page footer it finds lowers the limit for every band, and
        // printing looks its sections up. The sink is told the printer and title before it gets a
        // page.
        collect();
        m_report.printer = m_tpl.page.printer;
        // Only the last suffix is dropped, so a template file called "invoice.v2.xml" gives the
        // title "invoice.v2".
        m_report.title = m_tpl.fileName.isEmpty() ? QString() : QFileInfo(m_tpl.fileName).completeBaseName();
        if (m_sink) {
            m_sink->begin(m_report);
        }

        startPage(false);
        // The report title comes before the first page header.
        int first = 0;
        while (first < m_bands.size() && m_bands[first].kind == BandKind::Title) {
            emitBand(m_bands[first]);
            ++first;
        }
        if (m_pageHeader && m_pageHeader->firstPage) {
            placeBand(render(*m_pageHeader));
        }
        // The space taken by the title and the page header does not count as content when a page
        // break is considered.
        m_pageStart = m_y;
        for (int i = first; i < m_bands.size(); ++i) {
            const Band& b = m_bands[i];
            switch (b.kind) {
            case BandKind::Title:
            case BandKind::Summary:
                emitBand(b);
                break;
            case BandKind::Data:
                printSection(m_sections[&b]);
                break;
            default:
                break;   // printed with their page or data band
            }
        }
        finishPage();
        // startPage hands over a page only when the next one begins, so the last page needs its
        // own call, after its footer has been placed.
        handOn();
        return m_report;
    }

    // EvalContext
    Value variable(const ExprNode& node) override
    {
        // The names page, totalpages and line are answered before the variables are looked at, so
        // a variable with one of these names is hidden inside a report.
        const QString name = node.name.toLower();
        if (name == QLatin1String("page")) {
            // A page is appended before its bands are rendered, so the number of pages so far is
            // the number of the current one, counted from 1.
            return Value(qint64(m_report.pages.size()));
        }
        if (name == QLatin1String("totalpages")) {
            return Value(qint64(m_totalPages));
        }
        if (name == QLatin1String("line")) {
            // The row number counts from 1 in a band with a data set; in any other band it is 0.
            if (m_band && !m_band->dataSet.isEmpty()) {
                const DataSet* set = m_sets.find(m_band->dataSet);
                return Value(qint64(m_row.value(set, 0) + 1));
            }
            return Value(qint64(0));
        }
        const auto it = m_vars.constFind(name);
        if (it != m_vars.constEnd()) {
            return *it;
        }
        throw EReportError(QStringLiteral("unknown variable \"%1\"").arg(node.name));
    }

    Value field(const ExprNode& node) override
    {
        // The lookup by name is done once for each node of an expression, as the same node is
        // evaluated for row after row. The node's address can serve as the key because the bands
        // that own the expressions stay alive during the pass.
        const auto cached = m_fieldCache.constFind(&node);
        const DataSet* set = nullptr;
        int index = -1;
        if (cached != m_fieldCache.constEnd()) {
            set = cached->first;
            index = cached->second;
        } else {
            set = m_sets.find(node.dataSet);
            if (!set) {
                throw EReportError(QStringLiteral("data set \"%1\" is not bound to the report").arg(node.dataSet));
            }
            index = set->fieldIndex(node.name);
            if (index < 0) {
                throw EReportError(QStringLiteral("data set \"%1\" has no field \"%2\"").arg(node.dataSet, node.name));
            }
            m_fieldCache.insert(&node, {set, index});
        }
        // A data set that is not being printed has no entry here and shows its first row. An empty
        // set has no row 0, so its fields read as null and do not raise an error.
        const int row = m_row.value(set, 0);
        if (row < 0 || row >= set->rowCount()) {
            return Value();
        }
        return set->value(row, index);
    }

    // Count gives a number of rows; any other aggregate is a sum over the non-null values of its
    // argument. The rows are those of the open group if it belongs to the same data set, otherwise
    // the whole set. Only the chosen set is moved from row to row, so in Sum(a.X * b.Y) the set a
    // is walked while b stays on its current row.
    Value aggregate(const ExprNode& node) override
    {
        const bool isCount = node.name.compare(QLatin1String("count"), Qt::CaseInsensitive) == 0;
        QString setName;
        // The argument of Count is taken as the name of a data set and is not evaluated. Without
        // an argument, the data set of the band being printed is used.
        if (isCount && !node.args.empty()) {
            setName = node.args[0]->name;
        } else if (!isCount) {
            setName = firstDataSet(*node.args[0]);
        }
        if (setName.isEmpty() && m_band) {
            setName = m_band->dataSet;
        }
        if (setName.isEmpty()) {
            throw EReportError(QStringLiteral("%1 needs a data set here: name a field, or write Count(<data set>)")
                                   .arg(node.name));
        }
        const DataSet* set = m_sets.find(setName);
        if (!set) {
            throw EReportError(QStringLiteral("data set \"%1\" is not bound to the report").arg(setName));
        }
        int begin = 0;
        int end = set->rowCount();
        if (m_scope.set == set) {
            begin = m_scope.begin;
            end = m_scope.end;
        }
        if (isCount) {
            return Value(qint64(end - begin));
        }
        // The argument is evaluated through this same context, which reads the current row from
        // m_row. The row is therefore moved for the sum and put back afterwards, or the rest of
        // the band would print the fields of the last row summed.
        const int saved = m_row.value(set, 0);
        qint64 intSum = 0;
        Currency moneySum;
        double floatSum = 0;
        // The rank only rises, so the widest type met decides the type of the result. All three
        // sums have to be kept up as the rows are read, because a floating point value may come
        // after many integers. Integers followed by one money value give money; a single Float
        // makes the whole result floating point.
        int rank = 0;   // 0 integers, 1 money, 2 floating point
        bool any = false;
        for (int r = begin; r < end; ++r) {
            m_row[set] = r;
            const Value v = Expression::evaluateNode(*node.args[0], *this);
            if (v.isNull()) {
                continue;
            }
            any = true;
            switch (v.type()) {
            case Value::Type::Float:
                rank = 2;
                floatSum += v.toDouble();
                break;
            case Value::Type::Money:
            case Value::Type::Text:
                rank = std::max(rank, 1);
                moneySum += v.toMoney();
                floatSum += v.toDouble();
                break;
            default:
                intSum += v.toInteger();
                moneySum += Currency::fromUnits(v.toInteger());
                floatSum += double(v.toInteger());
                break;
            }
        }
        m_row[set] = saved;
        // With no rows, or nothing but nulls, the sum is the integer 0 and not null.
        if (!any) {
            return Value(qint64(0));
        }
        if (rank == 2) {
            return Value(floatSum);
        }
        if (rank == 1) {
            return Value(moneySum);
        }
        return Value(intSum);
    }

    bool arabic() const override { return m_tpl.language == Language::Arabic; }

private:
    // Searches the expression depth first and from left to right, and gives the data set of the
    // first field it meets, or an empty string for an expression without fields.
    static QString firstDataSet(const ExprNode& node)
    {
        if (node.kind == ExprNode::Kind::Field) {
            return node.dataSet;
        }
        for (const auto& a : node.args) {
            const QString s = firstDataSet(*a);
            if (!s.isEmpty()) {
                return s;
            }
        }
        return QString();
    }

    void collect()
    {
        for (const Band& b : m_bands) {
            // The first page header and the first page footer of the template count; further ones
            // are passed over.
            if (b.kind == BandKind::PageHeader && !m_pageHeader) {
                m_pageHeader = &b;
            } else if (b.kind == BandKind::PageFooter && !m_pageFooter) {
                m_pageFooter = &b;
            } else if (b.kind == BandKind::Data) {
                Section s;
                s.data = &b;
                s.set = m_sets.find(b.dataSet);
                if (!s.set) {
                    failAt(m_tpl, b.sourceLine, QStringLiteral("data set \"%1\" is not bound to the report").arg(b.dataSet));
                }
                m_sections.insert(&b, s);
            }
        }
        // A second walk is needed because a header or footer may stand before its data band in the
        // template, and its section exists only after the first walk. Group footers wait for a
        // third walk, as they are matched by name to group headers that must all be known by then.
        for (const Band& b : m_bands) {
            if (b.dataSet.isEmpty() || b.kind == BandKind::Data) {
                continue;
            }
            Section* s = nullptr;
            for (auto& candidate : m_sections) {
                if (candidate.data->dataSet.compare(b.dataSet, Qt::CaseInsensitive) == 0) {
                    s = &candidate;
                }
            }
            if (!s) {
                continue;   // the template reader has refused this already
            }
            switch (b.kind) {
            case BandKind::Header:
                s->header = &b;
                break;
            case BandKind::Footer:
                s->footer = &b;
                break;
            case BandKind::GroupHeader:
                s->groupHeaders.append(&b);
                // An empty place is added with every header, so both lists stay the same length
                // and a group without a footer keeps nullptr.
                s->groupFooters.append(nullptr);
                break;
            default:
                break;
            }
        }
        for (const Band& b : m_bands) {
            if (b.kind != BandKind::GroupFooter) {
                continue;
            }
            for (auto& s : m_sections) {
                for (int g = 0; g < s.groupHeaders.size(); ++g) {
                    if (s.groupHeaders[g]->groupName == b.groupName) {
                        s.groupFooters[g] = &b;
                    }
                }
            }
        }
    }

    // The footer's room is held back on every page, so bands stop above it. On a content height of
    // 260 with a footer of 12, the last band may reach down to 248.
    double limit() const { return m_tpl.page.contentHeight() - (m_pageFooter ? m_pageFooter->height : 0); }
    bool fits(double height) const { return m_y + height <= limit() + Epsilon; }

    void startPage(bool withHeaders)
    {
        PreparedPage page;
        page.size = m_tpl.page.size;
        if (!m_countOnly && !m_report.pages.isEmpty()) {
            // The size has to be read before handOn, which empties the items of the last page when
            // there is a sink. The new page is appended only after that, since handOn works on
            // whichever page is last.
            page.items.reserve(m_report.pages.last().items.size());   // pages of a list are alike
            handOn();
        }
        m_report.pages.append(std::move(page));
        m_y = 0;
        if (!withHeaders) {
            m_pageStart = 0;
            return;
        }
        if (m_pageHeader) {
            placeBand(render(*m_pageHeader));
        }
        // m_section is set only while a data band is being printed, so a break anywhere else
        // brings back the page header alone.
        if (m_section) {
            if (m_section->header && m_section->header->repeat) {
                placeBand(render(*m_section->header));
            }
            // A break can happen in the middle of emitBand, which renders its band again
            // afterwards. The scope is lent to each repeated group header, so that its sums cover
            // its own group, and must then be restored or the waiting band would total the wrong
            // rows.
            const Range savedScope = m_scope;
            for (int g = 0; g < m_openGroups.size(); ++g) {
                const Band* gh = m_section->groupHeaders[g];
                if (gh->repeat) {
                    m_scope = m_openGroups[g];
                    placeBand(render(*gh));
                }
            }
            m_scope = savedScope;
        }
        m_pageStart = m_y;
    }

    void finishPage()
    {
        if (m_pageFooter) {
            // The footer sits at the bottom of the page however far the bands came. This moves m_y
            // past the content, so a band may be placed again only after startPage has set it
            // back.
            m_y = m_tpl.page.contentHeight() - m_pageFooter->height;
            placeBand(render(*m_pageFooter));
        }
    }

    // The page just finished to the sink; the report keeps its size only.
    void handOn()
    {
        if (m_sink && !m_report.pages.isEmpty()) {
            PreparedPage& done = m_report.pages.last();
            m_sink->page(done);
            done.items = QList<PreparedItem>();
        }
    }

    void newPage()
    {
        // The footer is rendered while the old page is still the last one, so it prints that
        // page's number.
        finishPage();
        startPage(true);
    }

    bool pageHasContent() const { return m_y > m_pageStart + Epsilon; }

    // Prints a band where it fits, on a new page when it does not; `keep` is the height that
    // must fit below it on the same page (the first row under a header).
    void emitBand(const Band& band, double keep = 0)
    {
        RenderedBand rb = render(band);
        // Without the test for content, a band taller than the page would ask for a new page for
        // ever; on a fresh page it is placed even if it does not fit. For example, with a limit of
        // 248, m_y at 230 and a height of 15, keep 0 lets the band stay at 245, while keep 6 needs
        // 251 and breaks the page.
        if (!fits(rb.height + keep) && pageHasContent()) {
            newPage();
            // Rendered again because the page number has changed, and with it perhaps the texts
            // and the height.
            rb = render(band);
        }
        placeBand(std::move(rb));
    }

    // Moves the band's items from its own corner to their place on the page and advances m_y. A
    // counting pass takes the height too, so its breaks fall in the same way, but drops the items.
    void placeBand(RenderedBand&& rb)
    {
        const double dx = m_tpl.page.marginLeft;
        const double dy = m_tpl.page.marginTop + m_y;
        m_y += rb.height;
        if (m_countOnly) {
            return;
        }
        QList<PreparedItem>& items = m_report.pages.last().items;
        for (PreparedItem& item : rb.items) {
            item.rect.translate(dx, dy);
            item.line.translate(dx, dy);
            items.append(std::move(item));
        }
    }

    // Prints one data band with its header, groups and footer. It first works out on which rows
    // each group starts, then walks the rows: the group headers that start there from outer to
    // inner, the row itself, then the footers of the groups that end there from inner to outer.
    void printSection(const Section& s)
    {
        const DataSet* set = s.set;
        const int n = set->rowCount();
        if (n == 0) {
            // An empty data set prints only the header and footer that ask for it, and their
            // fields read as null.
            m_row[set] = 0;
            if (s.header && s.header->whenEmpty) {
                emitBand(*s.header);
            }
            if (s.footer && s.footer->whenEmpty) {
                emitBand(*s.footer);
            }
            return;
        }

        // Where each group starts: a group starts where its own value changes or where an
        // outer group starts.
        const int levels = int(s.groupHeaders.size());
        // One line of flags for each group level and one flag for each row. They are worked out
        // beforehand because a group header may print a sum over its rows, which needs the end of
        // the group before its rows are printed.
        std::vector<std::vector<char>> starts(size_t(levels), std::vector<char>(size_t(n), 0));
        for (int g = 0; g < levels; ++g) {
            const Band* gh = s.groupHeaders[g];
            m_band = gh;
            Value previous;
            for (int r = 0; r < n; ++r) {
                m_row[set] = r;
                Value key;
                try {
                    key = gh->groupOn.evaluate(*this);
                } catch (const EReportError& e) {
                    failAt(m_tpl, gh->sourceLine, e.message());
                }
                // The outer levels are filled in first, so their flags can be passed inwards. With
                // outer keys A, A, B and inner keys x, x, x, the outer group starts on rows 0 and
                // 2, and so does the inner one, although its own value never changes.
                starts[size_t(g)][size_t(r)] = r == 0 || !(key == previous) || (g > 0 && starts[size_t(g - 1)][size_t(r)]);
                previous = key;
            }
        }
        m_band = nullptr;
        // Gives the row after the last one of the group that starts at r, or n if the group runs
        // to the end of the set. With starts on rows 0 and 2 of three rows, the ranges are 0 to 2
        // and 2 to 3.
        auto groupEnd = [&](int g, int r) {
            int e = r + 1;
            while (e < n && !starts[size_t(g)][size_t(e)]) {
                ++e;
            }
            return e;
        };

        m_section = &s;
        m_openGroups.clear();
        m_row[set] = 0;
        const double dataHeight = s.data->height;
        if (s.header) {
            // The header moves to the next page unless the group headers and one row fit below it.
            // With a row of 6 and group headers of 8 and 7, keep is 21. These are the heights in
            // the template, before any text grows.
            double keep = dataHeight;
            for (const Band* gh : s.groupHeaders) {
                keep += gh->height;
            }
            m_section = nullptr;   // the header is not repeated before it was printed once
            emitBand(*s.header, keep);
            m_section = &s;
        }
        QList<int> ends;
        for (int r = 0; r < n; ++r) {
            m_row[set] = r;
            for (int g = 0; g < levels; ++g) {
                if (!starts[size_t(g)][size_t(r)]) {
                    continue;
                }
                const Band* gh = s.groupHeaders[g];
                const Range range{set, r, groupEnd(g, r)};
                // The group that starts here and those inside it are taken off the list before its
                // header is printed. If the header causes a page break, startPage then repeats
                // only the outer groups, and this header is not printed twice.
                m_openGroups.resize(g);
                ends.resize(g);
                if (gh->newPage && r > 0 && pageHasContent()) {
                    newPage();
                }
                m_scope = range;
                double keep = dataHeight;
                for (int h = g + 1; h < levels; ++h) {
                    keep += s.groupHeaders[h]->height;
                }
                emitBand(*gh, keep);
                m_openGroups.append(range);
                ends.append(range.end);
            }
            // A row is printed without a scope, so an aggregate inside it covers the whole data
            // set and not its group.
            m_scope = Range();
            emitBand(*s.data);
            for (int g = levels - 1; g >= 0; --g) {
                // A group ends on this row when its range stops at the next one. The current row
                // is still the group's last, so that is what the fields of the footer show.
                if (g >= ends.size() || ends[g] != r + 1) {
                    continue;
                }
                m_scope = m_openGroups[g];
                if (s.groupFooters[g]) {
                    emitBand(*s.groupFooters[g]);
                }
                // The group is closed only after its footer, so a page break before the footer
                // still repeats the group's header.
                m_openGroups.resize(g);
                ends.resize(g);
            }
            m_scope = Range();
        }
        // The footer shows the fields of the last row. m_section is cleared before it prints, so a
        // footer that moves to a new page does not bring the repeated headers with it.
        m_row[set] = n - 1;
        m_openGroups.clear();
        m_section = nullptr;
        if (s.footer) {
            emitBand(*s.footer);
        }
        m_row[set] = 0;   // outside its bands a data set shows its first row again
    }

    // Start and End follow the direction of the text, Left and Right do not. AlignAbsolute keeps
    // Qt from mirroring the sides a second time when it draws right-to-left text.
    Qt::Alignment alignmentOf(HAlign align, bool rtl) const
    {
        switch (align) {
        case HAlign::Start:
            return (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
        case HAlign::End:
            return (rtl ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignAbsolute;
        case HAlign::Left:
            return Qt::AlignLeft | Qt::AlignAbsolute;
        case HAlign::Right:
            return Qt::AlignRight | Qt::AlignAbsolute;
        case HAlign::Center:
            return Qt::AlignHCenter;
        }
        return Qt::AlignLeft | Qt::AlignAbsolute;
    }

    QImage loadImage(const QString& file, int line)
    {
        // A relative name is taken from the template's folder, or used as it stands when the
        // template has none. The resulting path is also the key under which the picture is kept
        // for the rest of the pass.
        const QString path = QFileInfo(file).isAbsolute() || m_tpl.folder.isEmpty() ? file
                                                                                   : QDir(m_tpl.folder).filePath(file);
        const auto it = m_images.constFind(path);
        if (it != m_images.constEnd()) {
            return *it;
        }
        QImageReader reader(path);
        QImage image = reader.read();
        if (image.isNull()) {
            failAt(m_tpl, line, QStringLiteral("cannot read the picture %1: %2").arg(path, reader.errorString()));
        }
        m_images.insert(path, image);
        return image;
    }

    // An object between the two steps of render: its value or text has been evaluated and its text
    // broken into lines, but its final box waits for the height of the band.
    struct Pending {
        const Item* item = nullptr;
        QString text;
        TextBlock block;
        bool rtl = false;
        Value value;
    };

    // Works in two steps. The first evaluates every object and lets growing texts raise the height
    // of the band; the second makes the items, when that height is known to the objects that
    // stretch to it. The items are relative to the band's corner and do not depend on m_y, so
    // emitBand may throw a result away and render again.
    RenderedBand render(const Band& band)
    {
        m_band = &band;
        RenderedBand rb;
        rb.height = band.height;
        QList<Pending> pending;
        pending.reserve(band.items.size());
        for (const Item& item : band.items) {
            Pending p;
            p.item = &item;
            try {
                switch (item.kind) {
                case Item::Kind::Text: {
                    p.text = m_design ? designText(item.text) : item.text.evaluate(*this, item.format);
                    if (item.direction == Direction::Inherit) {
                        p.rtl = m_tpl.rightToLeft();
                    } else if (item.direction == Direction::Auto) {
                        p.rtl = p.text.isRightToLeft();
                    } else {
                        p.rtl = item.direction == Direction::RightToLeft;
                    }
                    const double inner = std::max(0.0, item.rect.width() - 2 * item.padding);
                    p.block = layoutText(p.text, item.font, inner, item.wrap, p.rtl);
                    if (item.grow && !m_design) {
                        // The band grows to hold the text with its padding. With the top at 2, a
                        // text block of 14 and padding of 1, it needs 18, so a band of 10 becomes
                        // 18 high. A counting pass does this too, as its page breaks depend on it.
                        rb.height = std::max(rb.height, item.rect.top() + p.block.height + 2 * item.padding);
                    }
                    break;
                }
                case Item::Kind::Qr:
                    p.text = m_design ? designText(item.text) : item.text.evaluate(*this, QString());
                    break;
                case Item::Kind::Check:
                case Item::Kind::Image:
                    if (m_design) {
                        p.value = Value(item.kind == Item::Kind::Check);   // a check shows its tick
                    } else if (const Expression* e = item.text.single()) {
                        p.value = e->evaluate(*this);
                    } else if (!item.text.parts().isEmpty()) {
                        p.value = Value(item.text.evaluate(*this, QString()));
                    }
                    break;
                default:
                    break;
                }
            } catch (const EReportError& e) {
                failAt(m_tpl, item.sourceLine, e.message());
            }
            pending.append(p);
        }
        // A band is never counted as higher than the content of a page, whatever its texts ask
        // for.
        const double height = std::min(rb.height, m_tpl.page.contentHeight());
        rb.height = height;
        for (const Pending& p : pending) {
            const Item& item = *p.item;
            if (m_countOnly && item.kind != Item::Kind::Image && item.kind != Item::Kind::Qr) {
                continue;   // pictures and codes are still read, for their errors
            }
            QRectF rect = item.rect;
            if (item.stretch) {
                // Reaches from the object's own top to the bottom of the band, but does not shrink
                // it. In a band that grew to 18, an object with its top at 3 becomes 15 high.
                rect.setHeight(std::max(rect.height(), height - rect.top()));
            }
            if (item.kind == Item::Kind::Text && item.grow && !m_design) {
                rect.setHeight(std::max(rect.height(), p.block.height + 2 * item.padding));
            }
            switch (item.kind) {
            case Item::Kind::Text:
                emitBox(rb, item, rect);
                emitText(rb, item, p, rect);
                break;
            case Item::Kind::Rect:
                emitBox(rb, item, rect);
                break;
            case Item::Kind::Line: {
                PreparedItem out;
                out.kind = PreparedItem::Kind::Line;
                out.line = item.line;
                out.rect = item.rect;
                out.width = item.lineWidth;
                out.color = item.color;
                out.band = band.kind;
                out.sourceLine = item.sourceLine;
                rb.items.append(out);
                break;
            }
            case Item::Kind::Check:
                emitBox(rb, item, rect);
                if (p.value.toBool()) {
                    // The three corners of the tick as shares of the box: down from the left to
                    // the low point, then up to the right. As y grows downwards, the second stroke
                    // rises and its rectangle would have a negative height without normalized.
                    const QPointF a(rect.left() + rect.width() * 0.2, rect.top() + rect.height() * 0.55);
                    const QPointF b(rect.left() + rect.width() * 0.42, rect.top() + rect.height() * 0.78);
                    const QPointF c(rect.left() + rect.width() * 0.8, rect.top() + rect.height() * 0.22);
                    for (const QLineF& l : {QLineF(a, b), QLineF(b, c)}) {
                        PreparedItem out;
                        out.kind = PreparedItem::Kind::Line;
                        out.line = l;
                        out.rect = QRectF(l.p1(), l.p2()).normalized();
                        out.width = std::max(0.3, item.frame.width * 1.5);
                        out.color = item.color;
                        out.band = band.kind;
                        out.sourceLine = item.sourceLine;
                        rb.items.append(out);
                    }
                }
                break;
            case Item::Kind::Image:
                emitImage(rb, item, p, rect);
                break;
            case Item::Kind::Qr:
                emitQr(rb, item, p, rect);
                break;
            }
        }
        // Cleared only now, because the emit helpers above take the kind of band from m_band. They
        // may be called only from within render.
        m_band = nullptr;
        return rb;
    }

    void emitBox(RenderedBand& rb, const Item& item, const QRectF& rect)
    {
        if (!item.frame.any() && !item.fill.isValid()) {
            return;
        }
        PreparedItem out;
        out.kind = PreparedItem::Kind::Box;
        out.rect = rect;
        out.frame = item.frame;
        out.fill = item.fill;
        out.band = m_band->kind;
        out.sourceLine = item.sourceLine;
        rb.items.append(out);
    }

    void emitText(RenderedBand& rb, const Item& item, const Pending& p, const QRectF& rect)
    {
        const QRectF inner = rect.adjusted(item.padding, item.padding, -item.padding, -item.padding);
        const double total = p.block.height;
        double offset = 0;
        // The vertical alignment applies only when there is room to spare. In an inner height of
        // 20, a block of 12 starts 4 lower for Middle and 8 lower for Bottom; a text that is too
        // high starts at the top.
        if (total < inner.height()) {
            if (item.valign == VAlign::Middle) {
                offset = (inner.height() - total) / 2;
            } else if (item.valign == VAlign::Bottom) {
                offset = inner.height() - total;
            }
        }
        const Qt::Alignment align = alignmentOf(item.halign, p.rtl);
        for (int i = 0; i < p.block.lines.size(); ++i) {
            const TextLine& line = p.block.lines[i];
            const double top = inner.top() + offset + line.top;
            // Lines that do not fit an object that does not grow are cut off, as on paper.
            if (i > 0 && top + line.height > inner.bottom() + 0.05) {
                break;
            }
            // An empty line makes no item, but the lines after it keep their distance, since each
            // top comes from the text layout.
            if (line.text.isEmpty()) {
                continue;
            }
            PreparedItem out;
            out.kind = PreparedItem::Kind::Text;
            out.rect = QRectF(inner.left(), top, inner.width(), line.height);
            out.text = line.text;
            out.shaped = line.shaped;
            out.font = item.font;
            out.color = item.color;
            out.alignment = align;
            out.rightToLeft = p.rtl;
            out.band = m_band->kind;
            out.sourceLine = item.sourceLine;
            rb.items.append(out);
        }
    }

    // The sources are tried in order: a file fixed in the template, bytes from a field, then a
    // file name from a field. An unreadable fixed file is reported as an error when printing,
    // while data that cannot be read as a picture prints nothing.
    void emitImage(RenderedBand& rb, const Item& item, const Pending& p, const QRectF& rect)
    {
        QImage image;
        if (!item.file.isEmpty() && m_design) {
            try {
                image = loadImage(item.file, item.sourceLine);
            } catch (const EReportError&) {
            }
        } else if (!item.file.isEmpty()) {
            image = loadImage(item.file, item.sourceLine);
        } else if (p.value.type() == Value::Type::Bytes) {
            image = QImage::fromData(p.value.toBytes());
        } else if (!p.value.isNull() && !p.value.toText().isEmpty()) {
            // A field holding a picture file's name: a missing file prints nothing.
            const QString file = p.value.toText();
            const QString path = QFileInfo(file).isAbsolute() || m_tpl.folder.isEmpty() ? file
                                                                                       : QDir(m_tpl.folder).filePath(file);
            image = QImage(path);
        }
        if (m_design && image.isNull()) {
            emitPicturePlaceholder(rb, item, rect);
            return;
        }
        if (image.isNull() || rect.isEmpty()) {
            return;
        }
        QRectF target = rect;
        if (item.keepAspect) {
            // Scaled to fit the box and centred in it: a picture of 400 by 300 in a box of 40 by
            // 40 becomes 40 by 30, with 5 free above and below.
            QSizeF s = QSizeF(image.size()).scaled(rect.size(), Qt::KeepAspectRatio);
            target = QRectF(QPointF(0, 0), s);
            target.moveCenter(rect.center());
        }
        PreparedItem out;
        out.kind = PreparedItem::Kind::Image;
        out.rect = target;
        out.image = image;
        out.band = m_band->kind;
        out.sourceLine = item.sourceLine;
        rb.items.append(out);
    }

    // The designer's stand-in for a picture it cannot show: a grey box naming its file or
    // expression.
    void emitPicturePlaceholder(RenderedBand& rb, const Item& item, const QRectF& rect)
    {
        // The grey fill and the small centred label are set on copies, as the item itself belongs
        // to the template being designed.
        Item box = item;
        box.fill = QColor(0xf3, 0xf3, 0xf3);
        emitBox(rb, box, rect);
        Pending p;
        p.item = &item;
        p.text = item.file.isEmpty() ? designText(item.text) : item.file;
        p.rtl = false;
        FontSpec small = item.font;
        small.size = 7;
        p.block = layoutText(p.text, small, std::max(0.0, rect.width() - 2 * item.padding), true, false);
        Item label = item;
        label.font = small;
        label.color = Qt::darkGray;
        label.halign = HAlign::Center;
        label.valign = VAlign::Middle;
        emitText(rb, label, p, rect);
    }

    // What a text writes, its expressions in brackets as in the template (a table's column
    // of a plain field shows as [db.Field], not as the quoted name it reads).
    static QString designText(const TextTemplate& text)
    {
        // Only plain names lose their quotes: db."Name" shows as [db.Name], while db."First Name"
        // keeps them because of the space.
        static const QRegularExpression quotedName(QStringLiteral("\\.\"([A-Za-z_]\\w*)\""));
        QString out;
        for (const TextTemplate::Part& part : text.parts()) {
            out += part.expr.isValid() ? QLatin1Char('[') + QString(part.expr.text()).replace(quotedName, QStringLiteral(".\\1")) + QLatin1Char(']')
                                       : part.literal;
        }
        return out;
    }

    void emitQr(RenderedBand& rb, const Item& item, const Pending& p, const QRectF& rect)
    {
        QrMatrix m;
        try {
            m = encodeQr(p.text, item.qrLevel);
        } catch (const EReportError& e) {
            if (m_design) {
                return;
            }
            failAt(m_tpl, item.sourceLine, e.message());
        }
        if (m.width == 0) {
            return;
        }
        // A quiet zone of four modules on every side, as readers expect.
        const double side = std::min(rect.width(), rect.height());
        // The free margin is part of the division, so it always fits inside the object. A code of
        // 21 modules in a square of 29 gets modules of size 1 and, once centred, 4 free on each
        // side.
        const double module = side / (m.width + 8);
        QRectF target(0, 0, module * m.width, module * m.width);
        target.moveCenter(rect.center());
        PreparedItem out;
        out.kind = PreparedItem::Kind::Qr;
        out.rect = target;
        out.text = p.text;
        out.qrWidth = m.width;
        out.qrModules = m.modules;
        out.color = item.color;
        out.band = m_band->kind;
        out.sourceLine = item.sourceLine;
        rb.items.append(out);
    }

    const Template& m_tpl;
    const QList<Band>& m_bands;
    const DataSets& m_sets;
    const Variables& m_vars;
    const int m_totalPages;
    const bool m_countOnly;
    bool m_design = false;
    PageSink* m_sink = nullptr;

    PreparedReport m_report;
    // How far the current page is filled, measured from the top margin; the next band goes here.
    double m_y = 0;
    // The value of m_y once the page's opening bands are placed. Only what goes beyond it counts
    // as content.
    double m_pageStart = 0;
    const Band* m_pageHeader = nullptr;
    const Band* m_pageFooter = nullptr;
    QHash<const Band*, Section> m_sections;
    const Section* m_section = nullptr;   // the data band being printed, for repeated headers
    // The row ranges of the groups whose headers are printed and whose footers are not, from outer
    // to inner, with the same index as the section's groupHeaders.
    QList<Range> m_openGroups;
    Range m_scope;                       // rows of Sum/Count in a group band
    const Band* m_band = nullptr;        // the band being evaluated
    // The current row of each data set. A set without an entry stands on row 0.
    QHash<const DataSet*, int> m_row;
    QHash<const ExprNode*, QPair<const DataSet*, int>> m_fieldCache;
    QHash<QString, QImage> m_images;
};

} // namespace detail_engine

// Renders a single band for the designer. The empty bands, data sets and variables are enough
// because design mode shows the text of expressions and does not evaluate them. The items are
// relative to the band's corner, not to a page.
QList<PreparedItem> designBandItems(const Template& tpl, const Band& band)
{
    using namespace detail_engine;
    const QList<Band> none;
    const DataSets sets;
    const Variables vars;
    Layout layout(tpl, none, sets, vars, 0);
    layout.setDesignMode();
    return layout.designItems(band);
}

PreparedReport Report::prepare() const
{
    return layOut(nullptr);
}

// The pages go to the sink as they are finished. The report returned still has an entry for each
// page, so its page count holds, but the entries carry no items.
PreparedReport Report::prepare(PageSink& sink) const
{
    return layOut(&sink);
}

PreparedReport Report::layOut(PageSink* sink) const
{
    using namespace detail_engine;
    TextLayoutScope keepTexts;
    const QList<Band> bands = allBands(m_template);

    // The template's own variables, then the caller's, which replace them.
    Variables vars;
    for (auto it = m_template.defaults.begin(); it != m_template.defaults.end(); ++it) {
        // Layout looks variables up by a lowered name, so the defaults are lowered here; the keys
        // of m_variables already are.
        vars.insert(it.key().toLower(), it.value());
    }
    for (auto it = m_variables.begin(); it != m_variables.end(); ++it) {
        vars.insert(it.key(), it.value());
    }

    // Only a template that mentions the total needs more than one pass. Otherwise the first pass
    // is a full one and goes straight to the sink.
    const bool printsTotal = bandsMention(bands, QStringLiteral("TotalPages"));
    Layout first(m_template, bands, m_dataSets, vars, 0, printsTotal);
    if (!printsTotal) {
        first.setSink(sink);
    }
    PreparedReport result = first.run();
    result.passes = 1;
    if (printsTotal) {
        // The second pass prints the total that the first one counted. Should the new
        // numbers change a page break, the count of the second pass holds.
        for (int pass = 2; pass <= 3; ++pass) {
            const int total = result.pageCount();
            keepTexts.replay();
            Layout again(m_template, bands, m_dataSets, vars, total);
            again.setSink(sink);
            result = again.run();
            result.passes = pass;
            if (result.pageCount() == total) {
                break;
            }
        }
    }
    return result;
}

} // namespace report
