// The bands a template's tables become, and what the engine asks of the template's texts.
#include "ReportEngine_Tables.h"

#include "ReportError.h"

#include <QFileInfo>

namespace report {

namespace detail_engine {

QString sourceName(const Template& tpl)
{
    return tpl.fileName.isEmpty() ? QStringLiteral("template") : QFileInfo(tpl.fileName).fileName();
}

[[noreturn]] void failAt(const Template& tpl, int line, const QString& what)
{
    if (line > 0) {
        throw EReportError(QStringLiteral("%1:%2: %3").arg(sourceName(tpl)).arg(line).arg(what));
    }
    throw EReportError(QStringLiteral("%1: %2").arg(sourceName(tpl), what));
}

// A parse error is thrown again through failAt, so the user sees the file and line as well as the
// parser's message. Other exception types pass through unchanged.
TextTemplate parseText(const QString& text, const Template& tpl, int line)
{
    try {
        return TextTemplate::parse(text);
    } catch (const EReportError& e) {
        failAt(tpl, line, e.message());
    }
}

// Header, group, data and totals cells are all built here, so they share frame, wrapping and
// growth. The rect is relative to the band, with its top at 0, and line is kept so that an item
// can be traced to its source.
Item cell(const QRectF& rect, const TextTemplate& text, const FontSpec& font, HAlign align, const QString& format,
          int line)
{
    Item item;
    item.kind = Item::Kind::Text;
    item.rect = rect;
    item.text = text;
    item.font = font;
    item.halign = align;
    item.valign = VAlign::Middle;
    item.format = format;
    item.grow = true;
    item.stretch = true;
    item.wrap = true;
    item.frame.left = item.frame.top = item.frame.right = item.frame.bottom = true;
    item.sourceLine = line;
    return item;
}

// The bands of a table in the report's language; the first column stands at the start edge.
QList<Band> expandTable(const Table& table, const Template& tpl, int tableIndex)
{
    const bool rtl = tpl.rightToLeft();
    const double available = tpl.page.contentWidth();
    // Titles are plain text: brackets in them print as they stand.
    auto literal = [](QString text) { return text.replace(u'[', QLatin1String("[[")).replace(u']', QLatin1String("]]")); };

    double total = 0;
    for (const TableColumn& c : table.columns) {
        total += c.width;
    }
    // Columns wider than the page shrink in proportion; narrower ones keep their widths and are
    // not stretched. With 100 available, widths 60 and 90 become 40 and 60.
    const double scale = total > available ? available / total : 1.0;
    QList<QPair<double, double>> spans;   // x, width of each column
    double before = 0;
    for (const TableColumn& c : table.columns) {
        // Right to left, x is measured back from the right edge: scaled widths 40 and 60 on 100
        // stand at 60 and 0, so the first column is rightmost.
        const double w = c.width * scale;
        spans.append({rtl ? available - before - w : before, w});
        before += w;
    }
    // Taking the minimum and maximum makes this work in both directions, since right to left the
    // first column has the largest x. It reads spans[first] at once, so the range must hold a real
    // column.
    auto spanRect = [&](int first, int last, double height) {
        double left = spans[first].first;
        double right = spans[first].first + spans[first].second;
        for (int i = first; i <= last; ++i) {
            left = std::min(left, spans[i].first);
            right = std::max(right, spans[i].first + spans[i].second);
        }
        return QRectF(left, 0, right - left, height);
    };

    QList<Band> bands;
    // This must come before the bands are built: the group label spans columns 0 to size - 1, and
    // with no columns there is no span to read.
    if (table.columns.isEmpty()) {
        failAt(tpl, table.sourceLine, QStringLiteral("the table has no columns"));
    }

    Band header;
    header.kind = BandKind::Header;
    header.dataSet = table.dataSet;
    header.height = table.headerHeight;
    header.repeat = true;
    header.whenEmpty = table.whenEmpty;
    header.sourceLine = table.sourceLine;
    for (int i = 0; i < table.columns.size(); ++i) {
        const TableColumn& c = table.columns[i];
        TextTemplate title;
        const QString text = rtl ? c.titleArabic : c.titleEnglish;
        title = parseText(literal(text), tpl, c.sourceLine);
        Item item = cell(QRectF(spans[i].first, 0, spans[i].second, table.headerHeight), title, table.headerFont,
                         HAlign::Center, QString(), c.sourceLine);
        item.fill = table.headerFill;
        header.items.append(item);
    }
    bands.append(header);

    // The table index keeps groups of different tables apart: group 0 of table 1 is "table1#0".
    // Header and footer of a group must build the same name.
    const QString groupPrefix = QStringLiteral("table%1#").arg(tableIndex);
    // Group headers run from the first group inwards, ahead of the data band.
    for (int g = 0; g < table.groups.size(); ++g) {
        const TableGroup& group = table.groups[g];
        Band gh;
        gh.kind = BandKind::GroupHeader;
        gh.dataSet = table.dataSet;
        gh.groupName = groupPrefix + QString::number(g);
        gh.groupOn = group.on;
        gh.height = table.rowHeight;
        gh.repeat = true;
        gh.newPage = group.newPage;
        gh.sourceLine = table.sourceLine;
        FontSpec bold = table.font;
        bold.bold = true;
        Item label = cell(spanRect(0, int(table.columns.size()) - 1, table.rowHeight), group.label, bold, HAlign::Start,
                          QString(), table.sourceLine);
        gh.items.append(label);
        bands.append(gh);
    }

    Band data;
    data.kind = BandKind::Data;
    data.dataSet = table.dataSet;
    data.height = table.rowHeight;
    data.sourceLine = table.sourceLine;
    for (int i = 0; i < table.columns.size(); ++i) {
        const TableColumn& c = table.columns[i];
        data.items.append(cell(QRectF(spans[i].first, 0, spans[i].second, table.rowHeight), c.value, table.font, c.align,
                               c.format, c.sourceLine));
    }
    bands.append(data);

    bool anySum = false;
    for (const TableColumn& c : table.columns) {
        anySum = anySum || c.sum;
    }
    // Without a summed column there are no footers, not even for groups. The early return also
    // guarantees that the search for the first summed column in totalsBand ends.
    if (!anySum) {
        return bands;
    }
    // A totals row: the label over the columns before the first summed one, the sums under
    // their columns, empty cells elsewhere.
    // A group's totals row names its group ("Total - User: Ahmad"); the report's says "Total".
    auto totalsBand = [&](BandKind kind, const QString& groupName, const QString& groupLabel) {
        Band b;
        b.kind = kind;
        b.dataSet = table.dataSet;
        b.groupName = groupName;
        b.height = table.rowHeight;
        b.sourceLine = table.sourceLine;
        FontSpec bold = table.font;
        bold.bold = true;
        int firstSum = 0;
        while (!table.columns[firstSum].sum) {
            ++firstSum;
        }
        // When the first column is itself summed, no column is left for the label and the row
        // shows only sums.
        if (firstSum > 0) {
            QString label = literal(rtl ? table.totalArabic : table.totalEnglish);
            // Only the total's own wording is escaped. The group label is added as template text,
            // so its expressions are still evaluated.
            if (!groupLabel.isEmpty()) {
                label += QStringLiteral(" - ") + groupLabel;
            }
            b.items.append(cell(spanRect(0, firstSum - 1, table.rowHeight), parseText(label, tpl, table.sourceLine), bold,
                                HAlign::Start, QString(), table.sourceLine));
        }
        for (int i = firstSum; i < table.columns.size(); ++i) {
            const TableColumn& c = table.columns[i];
            // An unsummed column keeps this empty text but still gets a framed cell, so the row's
            // grid has no gaps.
            TextTemplate text;
            if (c.sum) {
                const Expression* e = c.value.single();
                if (!e) {
                    failAt(tpl, c.sourceLine, QStringLiteral("a summed column must hold one [expression]"));
                }
                // The column's expression is wrapped as source text and parsed again: a value of
                // [Qty * Price] gives [Sum(Qty * Price)]. Text around the expression could not be
                // summed, hence the check above.
                text = parseText(QStringLiteral("[Sum(%1)]").arg(e->text()), tpl, c.sourceLine);
            }
            b.items.append(cell(QRectF(spans[i].first, 0, spans[i].second, table.rowHeight), text, bold, c.align,
                                c.format, c.sourceLine));
        }
        return b;
    };
    // Footers run in reverse so that groups nest: headers 0, 1, then data, then footers 1, 0, and
    // the report's footer last.
    for (int g = int(table.groups.size()) - 1; g >= 0; --g) {
        bands.append(totalsBand(BandKind::GroupFooter, groupPrefix + QString::number(g), table.groups[g].labelText));
    }
    Band footer = totalsBand(BandKind::Footer, QString(), QString());
    bands.append(footer);
    return bands;
}

// Works on a copy of the template's bands. Going from the last table to the first keeps earlier
// positions valid while positions do not decrease, and tables sharing a position keep their order.
QList<Band> allBands(const Template& tpl)
{
    QList<Band> bands = tpl.bands;
    for (int t = int(tpl.tables.size()) - 1; t >= 0; --t) {
        const Table& table = tpl.tables[t];
        const QList<Band> expanded = expandTable(table, tpl, t);
        // A position past the end is clamped, so the table is appended.
        int at = std::min(table.position, int(bands.size()));
        for (const Band& b : expanded) {
            bands.insert(at++, b);
        }
    }
    return bands;
}

// Searches item texts and group expressions, stopping at the first match. Bands of tables are
// covered only if the caller passes the expanded list.
bool bandsMention(const QList<Band>& bands, const QString& variable)
{
    for (const Band& b : bands) {
        for (const Item& item : b.items) {
            if (item.text.mentions(variable)) {
                return true;
            }
        }
        if (b.groupOn.mentions(variable)) {
            return true;
        }
    }
    return false;
}

} // namespace detail_engine

// The index must be valid for the template's tables. It is also passed on as the table index, so
// group names equal those from allBands.
QList<Band> tableBands(const Template& tpl, int table)
{
    return detail_engine::expandTable(tpl.tables.at(table), tpl, table);
}

} // namespace report
