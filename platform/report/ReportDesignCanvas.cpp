/*
 * Shows a report template as one long sheet of bands and tables and turns mouse, key and drop
 * events into edits. areas() stacks the bands and tables in millimetres, and both painting and hit
 * tests start from that layout, so they agree on where things are. A press chooses the kind of
 * drag, moves change the canvas's own preview, and the release hands the result to the document.
 * Objects are known by their template line, in the selection as in m_live. After a change of the
 * document invalidate() has to run, or cached items go on being drawn.
 */
#include "ReportDesignCanvas.h"

#include "Report.h"
#include "ReportDesigner.h"
#include "ReportError.h"
#include "ReportOutput.h"
#include "ReportStatement.h"
#include "ReportText.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <utility>

namespace report {

namespace detail_canvas {

constexpr double CaptionHeight = 5.0;   // mm of the strip that names a band
constexpr double BandGap = 1.5;         // mm between bands
constexpr double GuideReach = 1.2;      // mm within which an edge takes a neighbour's
const QColor SelectionColour(0x1e, 0x6f, 0xe0);

// Joins the band's name and its data set, as in "Master data: db1".
QString bandTitle(const Band& b, bool arabic)
{
    struct Names {
        BandKind kind;
        const char* arabic;
        const char* english;
    };
    static const Names names[] = {
        {BandKind::Title, "عنوان التقرير", "Report title"},
        {BandKind::PageHeader, "رأس الصفحة", "Page header"},
        {BandKind::Header, "رأس البيانات", "Data header"},
        {BandKind::GroupHeader, "رأس المجموعة", "Group header"},
        {BandKind::Data, "البيانات", "Master data"},
        {BandKind::GroupFooter, "ذيل المجموعة", "Group footer"},
        {BandKind::Footer, "ذيل البيانات", "Data footer"},
        {BandKind::Summary, "الخلاصة", "Summary"},
        {BandKind::PageFooter, "ذيل الصفحة", "Page footer"},
    };
    QString title;
    for (const Names& n : names) {
        if (n.kind == b.kind) {
            title = QString::fromUtf8(arabic ? n.arabic : n.english);
        }
    }
    if (!b.dataSet.isEmpty()) {
        title += QStringLiteral(": ") + b.dataSet;
    }
    return title;
}

// Draws a text of the view (a band's name) in a box given in millimetres.
void drawCaption(QPainter& p, const QRectF& mm, const QString& text, Qt::Alignment align)
{
    FontSpec font;
    font.size = 7;
    font.bold = true;
    // The painter arrives in millimetres, while the text is drawn at UnitsPerMm units to the
    // millimetre. Scaling down and multiplying the box up by the same factor leaves the box in
    // place; save() and restore() keep the scale and the clip from the caller.
    p.save();
    p.scale(1.0 / UnitsPerMm, 1.0 / UnitsPerMm);
    p.setFont(makeFont(font));
    p.setPen(QColor(0x30, 0x40, 0x60));
    const QRectF r(mm.x() * UnitsPerMm, mm.y() * UnitsPerMm, mm.width() * UnitsPerMm, mm.height() * UnitsPerMm);
    p.setClipRect(r);
    // AlignAbsolute keeps left and right as asked when the layout direction is right to left.
    p.drawText(r, int(align | Qt::AlignAbsolute), text);
    p.restore();
}

// The object with another box: a line's ends keep their places in it.
Item withRect(const Item& item, const QRectF& r)
{
    Item out = item;
    if (item.kind == Item::Kind::Line) {
        out.line = lineInBox(item.line, item.rect, r);
    }
    out.rect = r;
    return out;
}

// Takes the list by value because callers pass cached items: shifting those in the cache would
// move them further at each repaint. The line is moved as well as the box, since it has
// coordinates of its own.
void paintAt(QPainter& p, QList<PreparedItem> items, QPointF offset)
{
    PreparedPage page;
    for (PreparedItem& item : items) {
        item.rect.translate(offset);
        item.line.translate(offset);
    }
    page.items = std::move(items);
    paintPage(p, page);
}

} // namespace detail_canvas

// The designer is both the Qt parent, which deletes the canvas, and the source of the document,
// selection and zoom. Mouse tracking delivers moves without a button held, which the cursor shapes
// over the handles need. The background is not filled beforehand because paintEvent() covers the
// whole widget.
DesignCanvas::DesignCanvas(ReportDesigner* designer) : QWidget(designer), m_d(designer)
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAutoFillBackground(false);
    setAcceptDrops(true);
}

// Pixels per millimetre: at zoom 1 and 96 dpi, 96 / 25.4 is about 3.78. A tolerance in pixels is
// divided by this, so that it keeps its size on the screen when the zoom changes.
double DesignCanvas::ppm() const
{
    return m_d->zoom() * logicalDpiX() / 25.4;
}

QPointF DesignCanvas::toMm(QPointF px) const
{
    return (px - QPointF(Border, Border)) / ppm();
}

QPoint DesignCanvas::toPixels(QPointF mm) const
{
    return (mm * ppm() + QPointF(Border, Border)).toPoint();
}

// The caches are keyed by band and table index, so inserting or removing one shifts the entries
// after it too; hence both are emptied whole.
void DesignCanvas::invalidate()
{
    m_painted.clear();
    m_tables.clear();
}

// Lays a table out once and keeps the result until invalidate(). A failed layout is kept as well,
// as a view without bands, and so is not tried again at each paint. The reference points into
// m_tables and must not be held across invalidate().
const DesignCanvas::TableView& DesignCanvas::tableView(int table) const
{
    auto it = m_tables.find(table);
    if (it == m_tables.end()) {
        TableView view;
        try {
            view.bands = tableBands(m_d->document().layout(), table);
        } catch (const EReportError&) {
            // A table without columns shows as its strip alone.
        }
        for (const Band& b : view.bands) {
            view.height += b.height;
            view.items << designBandItems(m_d->document().layout(), b);
        }
        it = m_tables.insert(table, view);
    }
    return *it;
}

// Uses the cached items unless an object of the band is being dragged. Then the band is laid out
// from a copy with the boxes of m_live, and the result is not cached, so the cache still matches
// the document when the drag ends. The keys of m_live are one less than sourceLine.
QList<PreparedItem> DesignCanvas::bandItems(int band) const
{
    const Template& t = m_d->document().layout();
    const Band& b = t.bands[band];
    bool live = false;
    for (const Item& item : b.items) {
        live = live || m_live.contains(item.sourceLine - 1);
    }
    if (!live) {
        auto it = m_painted.constFind(band);
        if (it == m_painted.constEnd()) {
            it = m_painted.insert(band, designBandItems(t, b));
        }
        return *it;
    }
    // While dragged, the objects are laid out where they are being dragged to.
    Band moved = b;
    for (Item& item : moved.items) {
        const auto r = m_live.constFind(item.sourceLine - 1);
        if (r != m_live.constEnd()) {
            item = detail_canvas::withRect(item, *r);
        }
    }
    return designBandItems(t, moved);
}

// A table comes before the band whose index equals its position, so the loop takes one turn past
// the last band: with 3 bands, a table at position 3 follows band 2. Caption, body and gap add up:
// with a top margin of 10, a band 20 high has its caption at 10, its body from 15 to 35, and the
// next caption starts at 36.5.
QList<DesignCanvas::Area> DesignCanvas::areas() const
{
    using namespace detail_canvas;
    QList<Area> out;
    const DesignDocument& doc = m_d->document();
    const Template& t = doc.layout();
    double y = t.page.marginTop;
    for (int b = 0; b <= t.bands.size(); ++b) {
        for (int ti = 0; ti < t.tables.size(); ++ti) {
            if (t.tables[ti].position != b) {
                continue;
            }
            Area a;
            a.line = doc.lineOf(t.tables[ti]);
            // A table's area sets no band; the other methods take a negative band to mean a table.
            a.table = ti;
            a.caption = QRectF(0, y, t.page.size.width(), CaptionHeight);
            a.body = QRectF(t.page.marginLeft, y + CaptionHeight, t.page.contentWidth(), tableView(ti).height);
            a.title = m_d->tr2("جدول", "Table") + QStringLiteral(": ") + t.tables[ti].dataSet;
            out << a;
            y = a.body.bottom() + BandGap;
        }
        if (b == t.bands.size()) {
            break;
        }
        const Band& band = t.bands[b];
        Area a;
        a.line = doc.lineOf(band);
        a.band = b;
        a.caption = QRectF(0, y, t.page.size.width(), CaptionHeight);
        a.body = QRectF(t.page.marginLeft, y + CaptionHeight, t.page.contentWidth(), band.height);
        a.title = bandTitle(band, m_d->arabic());
        out << a;
        y = a.body.bottom() + BandGap;
    }
    return out;
}

// At least a page high, and more when captions and gaps push the bands beyond it. The last area
// gives the end because areas() lists them from top to bottom.
double DesignCanvas::sheetHeight(const QList<Area>& all) const
{
    const PageSetup& page = m_d->document().layout().page;
    const double used = all.isEmpty() ? page.marginTop : all.last().body.bottom();
    return std::max(page.size.height(), used + page.marginBottom);
}

// Has to run after a change of zoom or of a band's height, since the widget's size follows the
// sheet's. The border counts twice, once for each side.
void DesignCanvas::updateSize()
{
    const double k = ppm();
    resize(int(m_d->document().layout().page.size.width() * k) + 2 * Border, int(sheetHeight(areas()) * k) + 2 * Border);
    update();
}

// Takes the column positions from the cells of the table's Data band and stretches them over the
// full height of the table, so a click above or below the data row picks the column too. A table
// that could not be laid out gives an empty list.
QList<QRectF> DesignCanvas::columnRects(const Area& a) const
{
    QList<QRectF> out;
    const Table& table = m_d->document().layout().tables[a.table];
    for (const Band& b : tableView(a.table).bands) {
        if (b.kind != BandKind::Data) {
            continue;
        }
        // The row holds one cell per column, in the table's order.
        for (int c = 0; c < table.columns.size() && c < b.items.size(); ++c) {
            const QRectF cell = b.items[c].rect;
            out << QRectF(a.body.left() + cell.left(), a.body.top(), cell.width(), a.body.height());
        }
    }
    return out;
}

// An object's box is relative to its band's body; this gives it on the sheet. A dragged box goes
// before the document's, so outline and handles follow the mouse.
QRectF DesignCanvas::sheetRect(const Area& a, int itemLine, const Item& item) const
{
    const auto live = m_live.constFind(itemLine);
    const QRectF r = live != m_live.constEnd() ? *live : item.rect;
    return r.translated(a.body.topLeft());
}

// The result points into the list passed in, which has to outlive it.
const DesignCanvas::Area* DesignCanvas::areaOfBand(const QList<Area>& all, int band) const
{
    for (const Area& a : all) {
        if (a.band == band) {
            return &a;
        }
    }
    return nullptr;
}

// Walks a band's objects from last to first, so the later of two overlapping ones is picked. The
// box grows by 0.6 mm on each side, as a horizontal line may have a box without height. In a table
// the columns take the place of objects. Gives the template line, or -1.
int DesignCanvas::objectAt(const QList<Area>& all, QPointF mm) const
{
    const DesignDocument& doc = m_d->document();
    for (const Area& a : all) {
        if (a.band >= 0) {
            const QList<Item>& items = doc.layout().bands[a.band].items;
            for (int i = int(items.size()) - 1; i >= 0; --i) {
                const QRectF r = sheetRect(a, doc.lineOf(items[i]), items[i]).adjusted(-0.6, -0.6, 0.6, 0.6);
                if (r.contains(mm)) {
                    return doc.lineOf(items[i]);
                }
            }
        } else if (a.body.contains(mm)) {
            const QList<QRectF> cols = columnRects(a);
            for (int c = 0; c < cols.size(); ++c) {
                if (cols[c].contains(mm)) {
                    return doc.lineOf(doc.layout().tables[a.table].columns[c]);
                }
            }
        }
    }
    return -1;
}

// Gives the point relative to the band's body. A caption counts as part of its band, and a point
// there, say 3 mm above the body, gets y = 0. Tables are passed over, and at stays untouched when
// no band is found.
const DesignCanvas::Area* DesignCanvas::bandAt(const QList<Area>& all, QPointF mm, QPointF* at) const
{
    for (const Area& a : all) {
        if (a.band >= 0 && (a.body.contains(mm) || a.caption.contains(mm))) {
            const bool snapOn = m_d->snapToGrid();
            *at = QPointF(ReportDesigner::snapped(mm.x() - a.body.left(), snapOn), ReportDesigner::snapped(std::max(0.0, mm.y() - a.body.top()), snapOn));
            return &a;
        }
    }
    return nullptr;
}

// Squares of 5 pixels, clockwise from the top left: 0, 2, 4 and 6 are the corners, the odd numbers
// the sides between them. dragTo() and the cursor table in mouseMoveEvent() depend on this order.
QList<QRectF> DesignCanvas::handles(const QRectF& r) const
{
    const double h = 5.0 / ppm();
    const QPointF pts[8] = {r.topLeft(), {r.center().x(), r.top()}, r.topRight(), {r.right(), r.center().y()},
                            r.bottomRight(), {r.center().x(), r.bottom()}, r.bottomLeft(), {r.left(), r.center().y()}};
    QList<QRectF> out;
    for (const QPointF& p : pts) {
        out << QRectF(p.x() - h / 2, p.y() - h / 2, h, h);
    }
    return out;
}

bool DesignCanvas::singleItem(const Area** area, const Item** item) const
{
    const QList<int> sel = m_d->selection();
    if (sel.size() != 1) {
        return false;
    }
    const Item* it = m_d->document().itemAt(sel.first());
    if (!it) {
        return false;
    }
    *item = it;
    // Kept in a member because *area points into the list; the pointer holds until the next call
    // replaces it.
    m_areas = areas();
    *area = areaOfBand(m_areas, m_d->document().placeOf(sel.first()).band);
    return *area != nullptr;
}

void DesignCanvas::paintEvent(QPaintEvent*)
{
    using namespace detail_canvas;
    QPainter p(this);
    p.fillRect(rect(), QColor(0x9a, 0xa3, 0xad));
    const DesignDocument& doc = m_d->document();
    if (!doc.valid()) {
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.translate(Border, Border);
    // From here on the coordinates are millimetres from the sheet's corner. Pens of width 0 are
    // cosmetic in Qt and stay one pixel wide at this scale.
    p.scale(ppm(), ppm());
    const PageSetup& pg = doc.layout().page;
    const QList<Area> all = areas();
    const QRectF sheet(0, 0, pg.size.width(), sheetHeight(all));
    p.fillRect(sheet.translated(0.8, 0.8), QColor(0x70, 0x78, 0x80));
    p.fillRect(sheet, Qt::white);
    p.setPen(QPen(QColor(0xc8, 0xd0, 0xe0), 0, Qt::DashLine));
    p.drawLine(QLineF(pg.marginLeft, 0, pg.marginLeft, sheet.height()));
    p.drawLine(QLineF(pg.size.width() - pg.marginRight, 0, pg.size.width() - pg.marginRight, sheet.height()));

    const QList<int> sel = m_d->selection();
    const bool rtlUi = m_d->arabic();
    for (const Area& a : all) {
        const bool bandSelected = sel.size() == 1 && sel.first() == a.line;
        p.fillRect(a.caption, bandSelected ? QColor(0xa9, 0xc8, 0xef) : QColor(0xdd, 0xe8, 0xf5));
        drawCaption(p, a.caption.adjusted(pg.marginLeft, 0, -pg.marginRight, 0), a.title, (rtlUi ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        if (m_d->snapToGrid() && a.body.height() > 0) {
            p.setPen(QPen(QColor(0xdd, 0xdd, 0xdd), 0));
            // A dot at every fifth grid step. The 0.01 admits the dot on the far edge when the
            // added steps end slightly above it.
            for (double x = a.body.left(); x <= a.body.right() + 0.01; x += 5 * ReportDesigner::Grid) {
                for (double y = a.body.top(); y <= a.body.bottom() + 0.01; y += 5 * ReportDesigner::Grid) {
                    p.drawPoint(QPointF(x, y));
                }
            }
        }
        p.setPen(QPen(QColor(0x90, 0xa0, 0xb8), 0));
        p.drawLine(QLineF(0, a.body.bottom(), pg.size.width(), a.body.bottom()));
        if (a.band >= 0) {
            // Objects without a frame show their box, which prints nothing.
            p.setPen(QPen(QColor(0xb0, 0xb0, 0xb0), 0, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            for (const Item& item : doc.layout().bands[a.band].items) {
                if (!item.frame.any() && item.kind != Item::Kind::Line) {
                    p.drawRect(sheetRect(a, doc.lineOf(item), item));
                }
            }
            paintAt(p, bandItems(a.band), a.body.topLeft());
            continue;
        }
        double y = a.body.top();
        const TableView& view = tableView(a.table);
        for (int b = 0; b < view.bands.size(); ++b) {
            paintAt(p, view.items[b], QPointF(a.body.left(), y));
            // The bands of a table follow one another without a gap, matching the height that
            // tableView() summed up.
            y += view.bands[b].height;
        }
        const QList<QRectF> cols = columnRects(a);
        const Table& table = doc.layout().tables[a.table];
        p.setPen(QPen(SelectionColour, 0.5));
        p.setBrush(Qt::NoBrush);
        for (int c = 0; c < cols.size(); ++c) {
            if (sel.contains(doc.lineOf(table.columns[c]))) {
                p.drawRect(cols[c]);
            }
        }
    }

    // The selection, its handles (the first object's filled: sizes are taken from it), the
    // guides and the rubber band.
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < sel.size(); ++i) {
        const Item* item = doc.itemAt(sel[i]);
        const Area* a = item ? areaOfBand(all, doc.placeOf(sel[i]).band) : nullptr;
        if (!a) {
            continue;
        }
        const QRectF r = sheetRect(*a, sel[i], *item);
        p.setPen(QPen(SelectionColour, 0, Qt::SolidLine));
        p.drawRect(r);
        if (sel.size() == 1) {
            for (const QRectF& h : handles(r)) {
                p.fillRect(h, SelectionColour);
            }
        } else {
            for (const QRectF& h : handles(r)) {
                if (i == 0) {
                    p.fillRect(h, SelectionColour);
                } else {
                    p.fillRect(h, Qt::white);
                    p.drawRect(h);
                }
            }
        }
    }
    p.setPen(QPen(QColor(0xe0, 0x20, 0xa0), 0));
    for (const QLineF& g : m_guides) {
        p.drawLine(g);
    }
    if (m_drag == Drag::Rubber) {
        p.setPen(QPen(SelectionColour, 0, Qt::DashLine));
        p.drawRect(m_rubber);
    }
}

// The order of the tests decides what a press means: an armed statement is placed; then come the
// handles of a single selected object, an object or column, a band's lower edge or caption, and at
// last a rubber band on empty ground. Handles go before objects because they reach beyond their
// own box and may lie over a neighbour.
void DesignCanvas::mousePressEvent(QMouseEvent* e)
{
    setFocus();
    if (e->button() != Qt::LeftButton) {
        return;
    }
    const DesignDocument& doc = m_d->document();
    if (!doc.valid()) {
        return;
    }
    const QPointF mm = toMm(e->position());
    const QList<Area> all = areas();
    m_start = mm;
    // With the last drag's leftovers gone, a press and release without a move finds no delta and
    // no live box, and so neither moves nor resizes an object.
    m_live.clear();
    m_guides.clear();
    m_delta = QPointF();

    if (!m_d->m_armed.isEmpty()) {
        QPointF at;
        // A click outside the bands leaves the statement armed for another try.
        if (const Area* a = bandAt(all, mm, &at)) {
            const QString statement = m_d->m_armed;
            m_d->m_armed.clear();
            unsetCursor();
            m_d->place(a->line, at, statement);
        }
        return;
    }

    const Area* area = nullptr;
    const Item* item = nullptr;
    if (singleItem(&area, &item)) {
        const QList<QRectF> hs = handles(sheetRect(*area, m_d->selection().first(), *item));
        for (int i = 0; i < hs.size(); ++i) {
            if (hs[i].adjusted(-0.5, -0.5, 0.5, 0.5).contains(mm)) {
                m_drag = Drag::Resize;
                m_handle = i;
                return;
            }
        }
    }
    const int hit = objectAt(all, mm);
    const bool toggle = e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    if (hit >= 0) {
        QList<int> sel = m_d->selection();
        if (toggle) {
            if (sel.contains(hit)) {
                sel.removeAll(hit);
            } else {
                sel << hit;
            }
            m_d->select(sel);
        } else if (!sel.contains(hit)) {
            // Not done for an object that is already selected, so a group can be dragged by one of
            // its members.
            m_d->select({hit});
        }
        // A hit that is no item, such as a table column, is selected but not dragged.
        m_drag = doc.itemAt(hit) ? Drag::Move : Drag::None;
        return;
    }
    for (const Area& a : all) {
        // The edge can be caught within 3 pixels plus 0.3 mm: about 1.1 mm at 3.78 pixels per
        // millimetre, 1.8 mm at 2. The latter reaches across the 1.5 mm gap into the next caption,
        // where the edge wins because its area is tested first.
        if (a.band >= 0 && std::abs(mm.y() - a.body.bottom()) < 3.0 / ppm() + 0.3) {
            m_drag = Drag::BandHeight;
            m_bandLine = a.line;
            m_bandHeight = a.body.height();
            m_d->select({a.line});
            return;
        }
        if (a.caption.contains(mm)) {
            m_d->select({a.line});
            return;
        }
    }
    // With Ctrl or Shift the selection stays, and the rubber band adds to it on release.
    if (!toggle) {
        m_d->select({});
    }
    m_drag = Drag::Rubber;
    m_rubber = QRectF(mm, mm);
}

// Works out the preview of the drag in progress and leaves the document alone until
// mouseReleaseEvent(). A move or resize is measured from the press and the document's boxes, not
// from the previous mouse event, so rounding to the grid does not add up.
void DesignCanvas::dragTo(QPointF mm)
{
    using namespace detail_canvas;
    const DesignDocument& doc = m_d->document();
    const QList<Area> all = areas();
    const bool snapOn = m_d->snapToGrid();
    m_guides.clear();
    if (m_drag == Drag::Move) {
        const QList<int> sel = m_d->selection();
        const Item* first = doc.itemAt(sel.value(0));
        if (!first) {
            return;
        }
        QPointF d = mm - m_start;
        // The first object snaps to the grid; the others keep their distance from it.
        d.setX(ReportDesigner::snapped(first->rect.left() + d.x(), snapOn) - first->rect.left());
        d.setY(ReportDesigner::snapped(first->rect.top() + d.y(), snapOn) - first->rect.top());
        // Guides: an edge or centre near a neighbour's in the same band takes its place.
        QRectF box;
        for (const int line : sel) {
            if (const Item* it = doc.itemAt(line)) {
                box = box.isNull() ? it->rect : box.united(it->rect);
            }
        }
        const int band = doc.placeOf(sel.first()).band;
        const Area* area = areaOfBand(all, band);
        QRectF moved = box.translated(d);
        double bestX = GuideReach;
        double bestY = GuideReach;
        double guideX = -1;
        double guideY = -1;
        for (const Item& other : doc.layout().bands[band].items) {
            // The selected objects move along, and without this the box would catch on their own
            // old edges.
            if (sel.contains(doc.lineOf(other))) {
                continue;
            }
            const QRectF o = other.rect;
            for (const double mine : {moved.left(), moved.right(), moved.center().x()}) {
                for (const double theirs : {o.left(), o.right(), o.center().x()}) {
                    if (std::abs(theirs - mine) < bestX) {
                        bestX = std::abs(theirs - mine);
                        guideX = theirs;
                        d.setX(d.x() + theirs - mine);
                        moved = box.translated(d);
                    }
                }
            }
            for (const double mine : {moved.top(), moved.bottom()}) {
                for (const double theirs : {o.top(), o.bottom()}) {
                    if (std::abs(theirs - mine) < bestY) {
                        bestY = std::abs(theirs - mine);
                        guideY = theirs;
                        d.setY(d.y() + theirs - mine);
                        moved = box.translated(d);
                    }
                }
            }
        }
        // A value of -1 means that no neighbour was near enough. Object coordinates count from the
        // band's body, so its corner is added to draw on the sheet.
        if (area && guideX >= 0) {
            m_guides << QLineF(area->body.left() + guideX, area->body.top(), area->body.left() + guideX, area->body.bottom());
        }
        if (area && guideY >= 0) {
            m_guides << QLineF(area->body.left(), area->body.top() + guideY, area->body.right(), area->body.top() + guideY);
        }
        m_delta = d;
        m_live.clear();
        for (const int line : sel) {
            if (const Item* it = doc.itemAt(line)) {
                m_live.insert(line, it->rect.translated(d));
            }
        }
    } else if (m_drag == Drag::Resize) {
        const int line = m_d->selection().value(0);
        const Item* item = doc.itemAt(line);
        if (!item) {
            return;
        }
        QRectF r = item->rect;
        const QPointF d = mm - m_start;
        // The numbers are those of handles(): 0, 6 and 7 lie on the left, 2 to 4 on the right, 0
        // to 2 at the top and 4 to 6 at the bottom. A corner moves two edges; 1 and 5 leave the
        // width alone, 3 and 7 the height.
        const bool leftSide = m_handle == 0 || m_handle == 6 || m_handle == 7;
        const double x = ReportDesigner::snapped(leftSide ? r.left() + d.x() : r.right() + d.x(), snapOn);
        const double y = ReportDesigner::snapped(m_handle <= 2 ? r.top() + d.y() : r.bottom() + d.y(), snapOn);
        if (leftSide) {
            // An edge stops at the opposite one, so the box can shrink to nothing but does not
            // turn over: with the right edge at 50, a left edge dragged to 60 stays at 50.
            r.setLeft(std::min(x, r.right()));
        } else if (m_handle == 2 || m_handle == 3 || m_handle == 4) {
            r.setRight(std::max(x, r.left()));
        }
        if (m_handle <= 2) {
            r.setTop(std::min(y, r.bottom()));
        } else if (m_handle >= 4 && m_handle <= 6) {
            r.setBottom(std::max(y, r.top()));
        }
        m_live.insert(line, r);
    } else if (m_drag == Drag::BandHeight) {
        m_bandHeight = std::max(0.0, ReportDesigner::snapped(m_bandHeight + (mm.y() - m_start.y()), snapOn));
        m_start.setY(mm.y());
    } else if (m_drag == Drag::Rubber) {
        // Dragging up or to the left gives a negative size, which normalized() turns round.
        m_rubber = QRectF(m_start, mm).normalized();
    }
    update();
}

void DesignCanvas::mouseMoveEvent(QMouseEvent* e)
{
    const QPointF mm = toMm(e->position());
    if (m_drag == Drag::None) {
        if (!m_d->m_armed.isEmpty()) {
            setCursor(Qt::CrossCursor);
            return;
        }
        const Area* area = nullptr;
        const Item* item = nullptr;
        Qt::CursorShape shape = Qt::ArrowCursor;
        if (singleItem(&area, &item)) {
            const QList<QRectF> hs = handles(sheetRect(*area, m_d->selection().first(), *item));
            // One shape for each handle, in the order of handles(); opposite ones share a shape,
            // as 0 and 4 do.
            static const Qt::CursorShape shapes[8] = {Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor,
                                                      Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor, Qt::SizeHorCursor};
            for (int i = 0; i < hs.size(); ++i) {
                if (hs[i].adjusted(-0.5, -0.5, 0.5, 0.5).contains(mm)) {
                    shape = shapes[i];
                }
            }
        }
        setCursor(shape);
        return;
    }
    dragTo(mm);
}

// Turns the preview into an edit of the document. The drag state is cleared first, so a repaint
// during the edit draws the document's boxes and not the preview's.
void DesignCanvas::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        return;
    }
    const Drag drag = m_drag;
    m_drag = Drag::None;
    m_guides.clear();
    DesignDocument& doc = m_d->m_doc;
    const QList<int> sel = m_d->selection();
    const QHash<int, QRectF> live = std::exchange(m_live, {});
    if (drag == Drag::Move && !m_delta.isNull()) {
        m_d->check(doc.moveItems(sel, m_delta, m_d->tr2("نقل", "Move")));
    } else if (drag == Drag::Resize && live.contains(sel.value(0))) {
        m_d->check(doc.setGeometry({sel.first()}, {live.value(sel.first())}, m_d->tr2("تغيير الحجم", "Resize")));
    } else if (drag == Drag::BandHeight) {
        m_d->check(doc.setAttribute({m_bandLine}, QStringLiteral("height"), statementNumber(m_bandHeight), m_d->tr2("ارتفاع الشريط", "Band height")));
    } else if (drag == Drag::Rubber) {
        // Starts from the selection that the press left. After a click without movement the
        // rectangle is empty and intersects nothing, so that selection stays.
        QList<int> picked = sel;
        const QList<Area> all = areas();
        for (const Area& a : all) {
            if (a.band < 0) {
                continue;
            }
            for (const Item& item : doc.layout().bands[a.band].items) {
                const int line = doc.lineOf(item);
                if (m_rubber.intersects(sheetRect(a, line, item)) && !picked.contains(line)) {
                    picked << line;
                }
            }
        }
        m_d->select(picked);
    }
    update();
}

// Qt sends this in place of the second press, so the press is handled here to select what was hit,
// and the drag it may have started is dropped. The focus then goes to the panel's line edit named
// "content", with its text selected for overtyping.
void DesignCanvas::mouseDoubleClickEvent(QMouseEvent* e)
{
    mousePressEvent(e);
    m_drag = Drag::None;
    if (m_d->m_panel) {
        if (auto* content = m_d->m_panel->findChild<QLineEdit*>(QStringLiteral("content"))) {
            content->setFocus();
            content->selectAll();
        }
    }
}

// Arrow keys move the selection by one grid step, or by 0.1 mm with Ctrl or with snapping off;
// with Shift they resize it instead.
void DesignCanvas::keyPressEvent(QKeyEvent* e)
{
    const bool fine = e->modifiers() & Qt::ControlModifier;
    const double step = fine || !m_d->snapToGrid() ? 0.1 : ReportDesigner::Grid;
    const bool resize = e->modifiers() & Qt::ShiftModifier;
    switch (e->key()) {
    case Qt::Key_Left:
        m_d->nudge(QPointF(-step, 0), resize);
        return;
    case Qt::Key_Right:
        m_d->nudge(QPointF(step, 0), resize);
        return;
    case Qt::Key_Up:
        m_d->nudge(QPointF(0, -step), resize);
        return;
    case Qt::Key_Down:
        m_d->nudge(QPointF(0, step), resize);
        return;
    case Qt::Key_Escape:
        // Escape is used up when there is something to cancel. Otherwise it goes to QWidget, which
        // ignores it, so a parent such as a dialog can act on it.
        if (!m_d->m_armed.isEmpty() || !m_d->selection().isEmpty()) {
            m_d->m_armed.clear();
            unsetCursor();
            m_d->select({});
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(e);
}

void DesignCanvas::contextMenuEvent(QContextMenuEvent* e)
{
    if (!m_d->document().valid()) {
        return;
    }
    const int hit = objectAt(areas(), toMm(e->pos()));
    // Selecting the object under the mouse first makes the menu apply to it; a click within the
    // selection keeps the group.
    if (hit >= 0 && !m_d->selection().contains(hit)) {
        m_d->select({hit});
    }
    QMenu menu(this);
    m_d->fillEditMenu(menu);
    menu.exec(e->globalPos());
}

void DesignCanvas::dragEnterEvent(QDragEnterEvent* e)
{
    if (m_d->document().valid() && e->mimeData()->hasFormat(QLatin1String(DesignFieldMimeType))) {
        e->acceptProposedAction();
    }
}

void DesignCanvas::dragMoveEvent(QDragMoveEvent* e)
{
    QPointF at;
    // The list from areas() is a temporary that ends with the condition, so the pointer into it
    // may be tested here but not kept. dropEvent() holds its list in a variable because it reads
    // a->line later.
    if (e->mimeData()->hasFormat(QLatin1String(DesignFieldMimeType)) && bandAt(areas(), toMm(e->position()), &at)) {
        e->acceptProposedAction();
    } else {
        e->ignore();
    }
}

void DesignCanvas::dropEvent(QDropEvent* e)
{
    const QString text = QString::fromUtf8(e->mimeData()->data(QLatin1String(DesignFieldMimeType)));
    QPointF at;
    const QList<Area> all = areas();
    const Area* a = bandAt(all, toMm(e->position()), &at);
    // Without the field's text or a band under the mouse the drop is refused and the document
    // stays as it was.
    if (text.isEmpty() || !a) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    setFocus();
    // The drop point is handed to place() apart from the statement, whose numbers are the same for
    // every drop.
    m_d->place(a->line, at, QStringLiteral("text 0,0,40,6 ") + statementValue(text, true));
}

} // namespace report
