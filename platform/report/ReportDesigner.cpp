#include "ReportDesigner.h"

#include "ReportError.h"
#include "ReportPreview.h"
#include "ReportQr.h"
#include "ReportStatement.h"
#include "ReportText.h"
#include "T11_Routines.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <cmath>

namespace report {

namespace detail_designer {

constexpr double CaptionHeight = 5.0;   // mm of the strip that names a band
constexpr double BandGap = 1.5;         // mm between bands
constexpr double Grid = 1.0;            // mm
constexpr double GuideReach = 1.2;      // mm within which an edge takes a neighbour's
const char* const ClipboardType = "application/x-norvanta-report-objects";

DesignerRun& designerRun()
{
    static DesignerRun run;
    return run;
}

double snap(double v, bool on)
{
    return on ? std::round(v / Grid) * Grid : std::round(v * 10.0) / 10.0;
}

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

Qt::Alignment horizontal(const Item& item, bool pageRtl)
{
    const bool rtl = item.direction == Direction::RightToLeft || (item.direction == Direction::Inherit && pageRtl);
    switch (item.halign) {
    case HAlign::Left:
        return Qt::AlignLeft;
    case HAlign::Right:
        return Qt::AlignRight;
    case HAlign::Center:
        return Qt::AlignHCenter;
    case HAlign::End:
        return rtl ? Qt::AlignLeft : Qt::AlignRight;
    case HAlign::Start:
        break;
    }
    return rtl ? Qt::AlignRight : Qt::AlignLeft;
}

Qt::Alignment vertical(VAlign v)
{
    return v == VAlign::Middle ? Qt::AlignVCenter : v == VAlign::Bottom ? Qt::AlignBottom : Qt::AlignTop;
}

// Draws a text in a box given in millimetres, in the template's font.
void drawText(QPainter& p, const QRectF& mm, const QString& text, const FontSpec& font, Qt::Alignment align, bool wrap, QColor color)
{
    p.save();
    p.scale(1.0 / UnitsPerMm, 1.0 / UnitsPerMm);
    p.setFont(makeFont(font));
    p.setPen(color);
    const QRectF r(mm.x() * UnitsPerMm, mm.y() * UnitsPerMm, mm.width() * UnitsPerMm, mm.height() * UnitsPerMm);
    p.setClipRect(r);
    p.drawText(r, int(align | Qt::AlignAbsolute) | (wrap ? Qt::TextWordWrap : 0), text);
    p.restore();
}

void drawFrame(QPainter& p, const QRectF& r, const Frame& f)
{
    if (!f.any()) {
        return;
    }
    p.setPen(QPen(f.color, std::max(0.1, f.width)));
    if (f.left) {
        p.drawLine(r.topLeft(), r.bottomLeft());
    }
    if (f.right) {
        p.drawLine(r.topRight(), r.bottomRight());
    }
    if (f.top) {
        p.drawLine(r.topLeft(), r.topRight());
    }
    if (f.bottom) {
        p.drawLine(r.bottomLeft(), r.bottomRight());
    }
}

QStringList knownFormats()
{
    return {QString(), QStringLiteral("money"), QStringLiteral("#,##0"), QStringLiteral("#,##0.00"), QStringLiteral("#,#"),
            QStringLiteral("date"), QStringLiteral("datelong"), QStringLiteral("hijri"), QStringLiteral("gregorian"),
            QStringLiteral("time"), QStringLiteral("time12")};
}

} // namespace detail_designer

// The page at scale: bands, tables and objects, selection, dragging and placing.
class DesignCanvas : public QWidget {
public:
    explicit DesignCanvas(ReportDesigner* designer) : QWidget(designer), m_d(designer)
    {
        setFocusPolicy(Qt::StrongFocus);
        setMouseTracking(true);
        setAutoFillBackground(false);
    }

    struct Area {
        int line = -1;
        int band = -1;
        int table = -1;
        QRectF caption;   // sheet mm
        QRectF body;
        QString title;
    };

    double ppm() const { return m_d->zoom() * logicalDpiX() / 25.4; }
    static constexpr int Border = 16;   // pixels around the sheet

    const PageSetup& page() const { return m_d->document().layout().page; }

    QList<Area> areas() const
    {
        using namespace detail_designer;
        QList<Area> out;
        const Template& t = m_d->document().layout();
        double y = t.page.marginTop;
        const auto addTable = [&](int ti) {
            const Table& table = t.tables[ti];
            Area a;
            a.line = m_d->document().lineOf(table);
            a.table = ti;
            a.caption = QRectF(0, y, t.page.size.width(), CaptionHeight);
            a.body = QRectF(t.page.marginLeft, y + CaptionHeight, t.page.contentWidth(), table.headerHeight + table.rowHeight);
            a.title = m_d->tr2("جدول", "Table") + QStringLiteral(": ") + table.dataSet;
            out << a;
            y = a.body.bottom() + BandGap;
        };
        for (int b = 0; b <= t.bands.size(); ++b) {
            for (int ti = 0; ti < t.tables.size(); ++ti) {
                if (t.tables[ti].position == b) {
                    addTable(ti);
                }
            }
            if (b == t.bands.size()) {
                break;
            }
            const Band& band = t.bands[b];
            Area a;
            a.line = m_d->document().lineOf(band);
            a.band = b;
            a.caption = QRectF(0, y, t.page.size.width(), CaptionHeight);
            a.body = QRectF(t.page.marginLeft, y + CaptionHeight, t.page.contentWidth(), band.height);
            a.title = bandTitle(band, m_d->arabic());
            out << a;
            y = a.body.bottom() + BandGap;
        }
        return out;
    }

    double sheetHeight() const
    {
        const QList<Area> all = areas();
        const double used = all.isEmpty() ? page().marginTop : all.last().body.bottom();
        return std::max(page().size.height(), used + page().marginBottom);
    }

    void updateSize()
    {
        const double k = ppm();
        resize(int(page().size.width() * k) + 2 * Border, int(sheetHeight() * k) + 2 * Border);
        update();
    }

    QPointF toMm(QPointF px) const { return (px - QPointF(Border, Border)) / ppm(); }

    // The rectangles of a table's columns in the sheet, from the start edge.
    QList<QRectF> columnRects(const Area& a) const
    {
        const Table& table = m_d->document().layout().tables[a.table];
        double total = 0;
        for (const TableColumn& c : table.columns) {
            total += c.width;
        }
        const double k = total > a.body.width() ? a.body.width() / total : 1.0;
        const bool rtl = m_d->document().layout().rightToLeft();
        QList<QRectF> out;
        double x = rtl ? a.body.right() : a.body.left();
        for (const TableColumn& c : table.columns) {
            const double w = c.width * k;
            out << QRectF(rtl ? x - w : x, a.body.top(), w, a.body.height());
            x += rtl ? -w : w;
        }
        return out;
    }

    // An object's rectangle in the sheet (its live one while dragged).
    QRectF sheetRect(const Area& a, int itemLine, const Item& item) const
    {
        const auto live = m_live.constFind(itemLine);
        const QRectF r = live != m_live.constEnd() ? *live : item.rect;
        return r.translated(a.body.topLeft());
    }

    const Area* areaOfBand(const QList<Area>& all, int band) const
    {
        for (const Area& a : all) {
            if (a.band == band) {
                return &a;
            }
        }
        return nullptr;
    }

    // What lies under a point, topmost first: an object's line, a column's line, or -1.
    int objectAt(const QList<Area>& all, QPointF mm) const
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

    // Resize handles of the one selected object: 0..7 clockwise from the top-left.
    QList<QRectF> handles(const QRectF& r) const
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

    bool singleItem(const Area** area, const Item** item) const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    enum class Drag { None, Move, Resize, BandHeight, Rubber };
    void paintItem(QPainter& p, const QRectF& r, const Item& item) const;
    void dragTo(QPointF mm);

    ReportDesigner* m_d;
    Drag m_drag = Drag::None;
    QPointF m_start;            // mm where the drag began
    int m_handle = -1;
    int m_bandLine = -1;
    double m_bandHeight = 0;
    QRectF m_rubber;
    QHash<int, QRectF> m_live;  // line → band-relative rect while dragging
    QPointF m_delta;
    QList<QLineF> m_guides;     // sheet mm
    mutable QList<Area> m_areas;   // what singleItem() points into
};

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
    m_areas = areas();
    *area = areaOfBand(m_areas, m_d->document().placeOf(sel.first()).band);
    return *area != nullptr;
}

void DesignCanvas::paintItem(QPainter& p, const QRectF& r, const Item& item) const
{
    using namespace detail_designer;
    const DesignDocument& doc = m_d->document();
    const bool rtl = doc.layout().rightToLeft();
    if (item.fill.isValid()) {
        p.fillRect(r, item.fill);
    }
    switch (item.kind) {
    case Item::Kind::Line: {
        // The ends keep their places in the box (which a drag may have moved or resized).
        const QRectF box = item.rect;
        const auto map = [&](QPointF pt) {
            const double fx = box.width() > 0 ? (pt.x() - box.left()) / box.width() : 0;
            const double fy = box.height() > 0 ? (pt.y() - box.top()) / box.height() : 0;
            return QPointF(r.left() + fx * r.width(), r.top() + fy * r.height());
        };
        p.setPen(QPen(item.color, std::max(0.1, item.lineWidth)));
        p.drawLine(QLineF(map(item.line.p1()), map(item.line.p2())));
        return;
    }
    case Item::Kind::Text:
        drawText(p, r.adjusted(item.padding, item.padding, -item.padding, -item.padding), doc.content(item.sourceLine - 1), item.font,
                 horizontal(item, rtl) | vertical(item.valign), item.wrap, item.color);
        break;
    case Item::Kind::Image: {
        QImage image;
        if (!item.file.isEmpty()) {
            image = QImageReader(QFileInfo(doc.layout().folder + QLatin1Char('/') + item.file).absoluteFilePath()).read();
        }
        if (!image.isNull()) {
            p.drawImage(r, image);
        } else {
            p.fillRect(r, QColor(0xf3, 0xf3, 0xf3));
            FontSpec f;
            f.size = 7;
            drawText(p, r, m_d->tr2("صورة", "Picture") + QLatin1Char('\n') + (item.file.isEmpty() ? doc.content(item.sourceLine - 1) : item.file),
                     f, Qt::AlignCenter, true, Qt::darkGray);
        }
        break;
    }
    case Item::Kind::Qr: {
        QrMatrix m;
        try {
            m = encodeQr(doc.content(item.sourceLine - 1), item.qrLevel);
        } catch (const EReportError&) {
        }
        if (m.width > 0) {
            const double side = std::min(r.width(), r.height());
            const double cell = side / (m.width + 8);
            const QPointF o(r.center().x() - side / 2 + 4 * cell, r.center().y() - side / 2 + 4 * cell);
            for (int y = 0; y < m.width; ++y) {
                for (int x = 0; x < m.width; ++x) {
                    if (m.dark(x, y)) {
                        p.fillRect(QRectF(o.x() + x * cell, o.y() + y * cell, cell, cell), Qt::black);
                    }
                }
            }
        }
        break;
    }
    case Item::Kind::Check: {
        FontSpec f;
        f.size = 6;
        drawText(p, r, QStringLiteral("✓"), f, Qt::AlignCenter, false, Qt::darkGray);
        break;
    }
    case Item::Kind::Rect:
        break;
    }
    if (item.frame.any()) {
        drawFrame(p, r, item.frame);
    } else if (item.kind != Item::Kind::Line) {
        p.setPen(QPen(QColor(0xb0, 0xb0, 0xb0), 0, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
    }
}

void DesignCanvas::paintEvent(QPaintEvent*)
{
    using namespace detail_designer;
    QPainter p(this);
    p.fillRect(rect(), QColor(0x9a, 0xa3, 0xad));
    const DesignDocument& doc = m_d->document();
    if (!doc.valid()) {
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.translate(Border, Border);
    p.scale(ppm(), ppm());
    const PageSetup& pg = page();
    const QRectF sheet(0, 0, pg.size.width(), sheetHeight());
    p.fillRect(sheet.translated(0.8, 0.8), QColor(0x70, 0x78, 0x80));
    p.fillRect(sheet, Qt::white);
    p.setPen(QPen(QColor(0xc8, 0xd0, 0xe0), 0, Qt::DashLine));
    p.drawLine(QLineF(pg.marginLeft, 0, pg.marginLeft, sheet.height()));
    p.drawLine(QLineF(pg.size.width() - pg.marginRight, 0, pg.size.width() - pg.marginRight, sheet.height()));

    const QList<Area> all = areas();
    const QList<int> sel = m_d->selection();
    const bool rtlUi = m_d->arabic();
    for (const Area& a : all) {
        const bool bandSelected = sel.size() == 1 && sel.first() == a.line;
        p.fillRect(a.caption, bandSelected ? QColor(0xa9, 0xc8, 0xef) : QColor(0xdd, 0xe8, 0xf5));
        FontSpec captionFont;
        captionFont.size = 7;
        captionFont.bold = true;
        drawText(p, a.caption.adjusted(pg.marginLeft, 0, -pg.marginRight, 0), a.title, captionFont,
                 (rtlUi ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, false, QColor(0x30, 0x40, 0x60));
        if (m_d->snapToGrid() && a.body.height() > 0) {
            p.setPen(QPen(QColor(0xdd, 0xdd, 0xdd), 0));
            for (double x = a.body.left(); x <= a.body.right() + 0.01; x += 5 * Grid) {
                for (double y = a.body.top(); y <= a.body.bottom() + 0.01; y += 5 * Grid) {
                    p.drawPoint(QPointF(x, y));
                }
            }
        }
        p.setPen(QPen(QColor(0x90, 0xa0, 0xb8), 0));
        p.drawLine(QLineF(0, a.body.bottom(), pg.size.width(), a.body.bottom()));
        if (a.band >= 0) {
            for (const Item& item : doc.layout().bands[a.band].items) {
                paintItem(p, sheetRect(a, doc.lineOf(item), item), item);
            }
            continue;
        }
        // A table: its titles and one row of its fields.
        const Table& table = doc.layout().tables[a.table];
        const QList<QRectF> cols = columnRects(a);
        const bool english = doc.layout().language == Language::English;
        for (int c = 0; c < cols.size(); ++c) {
            const TableColumn& col = table.columns[c];
            const QRectF head(cols[c].left(), a.body.top(), cols[c].width(), table.headerHeight);
            const QRectF row(cols[c].left(), head.bottom(), cols[c].width(), table.rowHeight);
            if (table.headerFill.isValid()) {
                p.fillRect(head, table.headerFill);
            }
            Frame all4;
            all4.left = all4.right = all4.top = all4.bottom = true;
            drawFrame(p, head, all4);
            drawFrame(p, row, all4);
            drawText(p, head.adjusted(0.5, 0, -0.5, 0), english ? col.titleEnglish : col.titleArabic, table.headerFont, Qt::AlignCenter, false, Qt::black);
            const QString source = StatementLine(doc.statement(doc.lineOf(col))).positional(1);
            Item shown;
            shown.halign = col.align;
            drawText(p, row.adjusted(0.5, 0, -0.5, 0), source.contains(u'[') ? source : QLatin1Char('[') + source + QLatin1Char(']'), table.font,
                     horizontal(shown, doc.layout().rightToLeft()) | Qt::AlignVCenter, false, QColor(0x20, 0x40, 0x90));
            if (sel.contains(doc.lineOf(col))) {
                p.setPen(QPen(QColor(0x1e, 0x6f, 0xe0), 0.5));
                p.setBrush(Qt::NoBrush);
                p.drawRect(cols[c]);
            }
        }
    }

    // The selection, its handles, the guides and the rubber band.
    p.setBrush(Qt::NoBrush);
    for (const int line : sel) {
        const Item* item = doc.itemAt(line);
        const Area* a = item ? areaOfBand(all, doc.placeOf(line).band) : nullptr;
        if (!a) {
            continue;
        }
        const QRectF r = sheetRect(*a, line, *item);
        p.setPen(QPen(QColor(0x1e, 0x6f, 0xe0), 0, Qt::SolidLine));
        p.drawRect(r);
        if (sel.size() == 1) {
            for (const QRectF& h : handles(r)) {
                p.fillRect(h, QColor(0x1e, 0x6f, 0xe0));
            }
        }
    }
    p.setPen(QPen(QColor(0xe0, 0x20, 0xa0), 0));
    for (const QLineF& g : m_guides) {
        p.drawLine(g);
    }
    if (m_drag == Drag::Rubber) {
        p.setPen(QPen(QColor(0x1e, 0x6f, 0xe0), 0, Qt::DashLine));
        p.drawRect(m_rubber);
    }
}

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
    m_live.clear();
    m_guides.clear();
    m_delta = QPointF();

    if (!m_d->m_armed.isEmpty()) {
        for (const Area& a : all) {
            if (a.band >= 0 && (a.body.contains(mm) || a.caption.contains(mm))) {
                const QPointF at(detail_designer::snap(mm.x() - a.body.left(), m_d->snapToGrid()),
                                 detail_designer::snap(std::max(0.0, mm.y() - a.body.top()), m_d->snapToGrid()));
                const QString statement = m_d->m_armed;
                m_d->m_armed.clear();
                unsetCursor();
                const QList<int> added = m_d->m_doc.paste(a.line, statement, at, m_d->tr2("إضافة", "Add"));
                if (added.isEmpty()) {
                    m_d->showError(doc.error());
                } else {
                    m_d->select(added);
                }
                return;
            }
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
            m_d->select({hit});
        }
        m_drag = doc.itemAt(hit) ? Drag::Move : Drag::None;
        return;
    }
    for (const Area& a : all) {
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
    if (!toggle) {
        m_d->select({});
    }
    m_drag = Drag::Rubber;
    m_rubber = QRectF(mm, mm);
}

void DesignCanvas::dragTo(QPointF mm)
{
    using namespace detail_designer;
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
        d.setX(snap(first->rect.left() + d.x(), snapOn) - first->rect.left());
        d.setY(snap(first->rect.top() + d.y(), snapOn) - first->rect.top());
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
        const double x = snap(m_handle == 0 || m_handle == 6 || m_handle == 7 ? r.left() + d.x() : r.right() + d.x(), snapOn);
        const double y = snap(m_handle <= 2 ? r.top() + d.y() : r.bottom() + d.y(), snapOn);
        if (m_handle == 0 || m_handle == 6 || m_handle == 7) {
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
        m_bandHeight = std::max(0.0, snap(m_bandHeight + (mm.y() - m_start.y()), snapOn));
        m_start.setY(mm.y());
    } else if (m_drag == Drag::Rubber) {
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
    if (drag == Drag::Move && !m_delta.isNull()) {
        if (!doc.moveItems(sel, m_delta, m_d->tr2("نقل", "Move"))) {
            m_d->showError(doc.error());
        }
    } else if (drag == Drag::Resize && m_live.contains(sel.value(0))) {
        if (!doc.setGeometry({sel.first()}, {m_live.value(sel.first())}, m_d->tr2("تغيير الحجم", "Resize"))) {
            m_d->showError(doc.error());
        }
    } else if (drag == Drag::BandHeight) {
        if (!doc.setAttribute({m_bandLine}, QStringLiteral("height"), statementNumber(m_bandHeight), m_d->tr2("ارتفاع الشريط", "Band height"))) {
            m_d->showError(doc.error());
        }
    } else if (drag == Drag::Rubber) {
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
    m_live.clear();
    update();
}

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

void DesignCanvas::keyPressEvent(QKeyEvent* e)
{
    const bool fine = e->modifiers() & Qt::ControlModifier;
    const double step = fine || !m_d->snapToGrid() ? 0.1 : detail_designer::Grid;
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
    if (hit >= 0 && !m_d->selection().contains(hit)) {
        m_d->select({hit});
    }
    const bool any = !m_d->selection().isEmpty();
    QMenu menu(this);
    menu.addAction(m_d->tr2("قص", "Cut"), m_d, &ReportDesigner::cut)->setEnabled(any);
    menu.addAction(m_d->tr2("نسخ", "Copy"), m_d, &ReportDesigner::copy)->setEnabled(any);
    menu.addAction(m_d->tr2("لصق", "Paste"), m_d, &ReportDesigner::paste);
    menu.addAction(m_d->tr2("حذف", "Delete"), m_d, &ReportDesigner::deleteSelection)->setEnabled(any);
    menu.addSeparator();
    menu.addAction(m_d->tr2("إلى الأمام", "Bring to front"), m_d, &ReportDesigner::bringToFront)->setEnabled(any);
    menu.addAction(m_d->tr2("إلى الخلف", "Send to back"), m_d, &ReportDesigner::sendToBack)->setEnabled(any);
    menu.exec(e->globalPos());
}

// ---------------------------------------------------------------------------

DesignerRun setDesignerRun(DesignerRun run)
{
    DesignerRun previous = std::move(detail_designer::designerRun());
    detail_designer::designerRun() = std::move(run);
    return previous;
}

void runDesigner(ReportDesigner& designer)
{
    const DesignerRun& run = detail_designer::designerRun();
    if (run) {
        run(designer);
    } else {
        designer.exec();
    }
}

ReportDesigner::ReportDesigner(const QString& path, Report* data, QWidget* parent) : QDialog(parent), m_data(data)
{
    m_arabic = ApplicationIsRightToLeft();
    setLayoutDirection(m_arabic ? Qt::RightToLeft : Qt::LeftToRight);
    setModal(true);
    setObjectName(QStringLiteral("ReportDesigner"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(1280, 860);
    const bool read = m_doc.open(path);
    buildUi();
    connect(&m_doc, &DesignDocument::changed, this, &ReportDesigner::documentChanged);
    connect(m_doc.undoStack(), &QUndoStack::cleanChanged, this, [this] { documentChanged(); });
    if (!read) {
        showError(m_doc.error());
    }
    documentChanged();
    if (!m_doc.valid()) {
        showSource(true);
    }
}

ReportDesigner::~ReportDesigner()
{
    // The document's undo stack signals as it is cleared; the window is gone by then.
    m_doc.disconnect(this);
    m_doc.undoStack()->disconnect(this);
}

QWidget* ReportDesigner::canvas() const
{
    return m_canvas;
}

QPoint ReportDesigner::canvasPosition(int line) const
{
    const QList<DesignCanvas::Area> all = m_canvas->areas();
    const DesignDocument::Place p = m_doc.placeOf(line);
    QPointF mm;
    for (const DesignCanvas::Area& a : all) {
        if (a.line == line) {
            mm = a.caption.center();
        } else if (p.item >= 0 && a.band == p.band) {
            mm = a.body.topLeft() + m_doc.itemAt(line)->rect.center();
        } else if (p.column >= 0 && a.table == p.table) {
            mm = m_canvas->columnRects(a).value(p.column).center();
        }
    }
    return (mm * m_canvas->ppm() + QPointF(DesignCanvas::Border, DesignCanvas::Border)).toPoint();
}

QString ReportDesigner::tr2(const char* arabic, const char* english) const
{
    return m_arabic ? QString::fromUtf8(arabic) : QString::fromUtf8(english);
}

void ReportDesigner::buildUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("DesignerTools"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(bar);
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
    QAction* undo = m_doc.undoStack()->createUndoAction(this, tr2("تراجع", "Undo"));
    undo->setShortcut(QKeySequence::Undo);
    bar->addAction(undo);
    QAction* redo = m_doc.undoStack()->createRedoAction(this, tr2("إعادة", "Redo"));
    redo->setShortcuts({QKeySequence(QKeySequence::Redo), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    bar->addAction(redo);
    bar->addSeparator();
    action(tr2("قص", "Cut"), QKeySequence::Cut, [this] { cut(); });
    action(tr2("نسخ", "Copy"), QKeySequence::Copy, [this] { copy(); });
    action(tr2("لصق", "Paste"), QKeySequence::Paste, [this] { paste(); });
    action(tr2("حذف", "Delete"), QKeySequence::Delete, [this] { deleteSelection(); });
    action(tr2("إلى الأمام", "Bring to front"), QKeySequence(), [this] { bringToFront(); });
    action(tr2("إلى الخلف", "Send to back"), QKeySequence(), [this] { sendToBack(); });
    bar->addSeparator();
    QAction* grid = action(tr2("الشبكة", "Grid"), QKeySequence(), [this] {
        m_snap = !m_snap;
        m_canvas->update();
    });
    grid->setCheckable(true);
    grid->setChecked(m_snap);
    auto* zoom = new QComboBox(bar);
    for (int percent : {50, 75, 100, 125, 150, 200}) {
        zoom->addItem(QStringLiteral("%1 %").arg(percent), percent / 100.0);
    }
    zoom->setCurrentIndex(2);
    zoom->setFocusPolicy(Qt::NoFocus);
    connect(zoom, &QComboBox::activated, this, [this, zoom] { setZoom(zoom->currentData().toDouble()); });
    bar->addWidget(zoom);
    bar->addSeparator();
    action(tr2("معاينة", "Preview"), QKeySequence(Qt::Key_F5), [this] { preview(); });
    action(m_doc.layout().rightToLeft() || !m_doc.valid() ? tr2("إنشاء النموذج الإنجليزي", "Make the English template")
                                                         : tr2("إنشاء النموذج العربي", "Make the Arabic template"),
           QKeySequence(), [this] { makeOtherLanguage(); });
    m_sourceAction = action(tr2("نص النموذج", "Template text"), QKeySequence(), [this] { showSource(m_stack->currentIndex() == 0); }, false);
    m_sourceAction->setCheckable(true);

    // The palette: objects, then bands.
    auto* palette = new QToolBar(this);
    palette->setObjectName(QStringLiteral("DesignerPalette"));
    palette->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(palette);
    const auto place = [this, palette](const QString& text, const QString& statement) {
        QAction* a = palette->addAction(text);
        connect(a, &QAction::triggered, this, [this, statement] { arm(statement); });
        m_designActions << a;
    };
    place(tr2("نص", "Text"), QStringLiteral("text 0,0,40,6 \"%1\"").arg(tr2("نص", "Text")));
    QAction* field = palette->addAction(tr2("حقل", "Data field"));
    m_designActions << field;
    connect(field, &QAction::triggered, this, [this] {
        QMenu menu(this);
        for (const QString& set : dataSetNames()) {
            QMenu* sub = menu.addMenu(set);
            for (const QString& f : fieldNames(set)) {
                sub->addAction(f, this, [this, set, f] { arm(QStringLiteral("text 0,0,40,6 \"[%1.%2]\"").arg(set, f)); });
            }
        }
        QMenu* vars = menu.addMenu(tr2("المتغيرات", "Variables"));
        for (const QString& v : variableNames()) {
            vars->addAction(v, this, [this, v] { arm(QStringLiteral("text 0,0,40,6 \"[%1]\"").arg(v)); });
        }
        menu.exec(QCursor::pos());
    });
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
        menu.exec(QCursor::pos());
    });

    auto* split = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(split, 1);
    m_stack = new QStackedWidget(split);
    m_scroll = new QScrollArea(m_stack);
    m_scroll->setBackgroundRole(QPalette::Dark);
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_canvas = new DesignCanvas(this);
    m_canvas->setObjectName(QStringLiteral("canvas"));
    m_scroll->setWidget(m_canvas);
    m_stack->addWidget(m_scroll);
    auto* sourcePage = new QWidget(m_stack);
    auto* sourceLayout = new QVBoxLayout(sourcePage);
    m_sourceError = new QLabel(sourcePage);
    m_sourceError->setWordWrap(true);
    m_sourceError->setStyleSheet(QStringLiteral("color: #b00020;"));
    m_source = new QPlainTextEdit(sourcePage);
    m_source->setObjectName(QStringLiteral("source"));
    m_source->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_source->setLayoutDirection(Qt::LeftToRight);
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setStyleHint(QFont::Monospace);
    m_source->setFont(mono);
    auto* apply = new QPushButton(tr2("تطبيق النص", "Apply the text"), sourcePage);
    connect(apply, &QPushButton::clicked, this, &ReportDesigner::applySource);
    sourceLayout->addWidget(m_sourceError);
    sourceLayout->addWidget(m_source, 1);
    sourceLayout->addWidget(apply, 0, Qt::AlignLeading);
    m_stack->addWidget(sourcePage);
    m_panelArea = new QScrollArea(split);
    m_panelArea->setWidgetResizable(true);
    m_panelArea->setMinimumWidth(340);
    m_panelArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    split->addWidget(m_stack);
    split->addWidget(m_panelArea);
    split->setStretchFactor(0, 1);
    split->setSizes({960, 440});

    m_status = new QLabel(this);
    m_status->setContentsMargins(8, 3, 8, 3);
    layout->addWidget(m_status);
}

void ReportDesigner::documentChanged()
{
    const QString name = QFileInfo(m_doc.path()).fileName();
    setWindowTitle(tr2("مصمم التقارير", "Report designer") + QStringLiteral(" - ") + name + (m_doc.modified() ? QStringLiteral(" *") : QString()));
    QList<int> kept;
    for (const int line : m_selection) {
        const DesignDocument::Place p = m_doc.placeOf(line);
        if (p.band >= 0 || p.table >= 0) {
            kept << line;
        }
    }
    m_selection = kept;
    for (QAction* a : m_designActions) {
        a->setEnabled(m_doc.valid());
    }
    if (m_doc.valid()) {
        m_sourceError->clear();
        m_status->setText(name + QStringLiteral("  ·  ") + (m_doc.layout().rightToLeft() ? tr2("نموذج عربي", "Arabic template") : tr2("نموذج إنجليزي", "English template")));
    } else {
        m_sourceError->setText(m_doc.error());
        m_status->setText(m_doc.error());
    }
    if (m_stack->currentIndex() == 1 && m_source->toPlainText() != QString(m_doc.text()).remove(u'\r')) {
        m_source->setPlainText(QString(m_doc.text()).remove(u'\r'));
    }
    m_canvas->updateSize();
    if (!m_panelQueued) {
        m_panelQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_panelQueued = false;
            rebuildPanel();
        });
    }
}

void ReportDesigner::select(const QList<int>& lines)
{
    m_selection = lines;
    m_canvas->update();
    rebuildPanel();
}

void ReportDesigner::showError(const QString& message)
{
    m_status->setText(message);
    if (isVisible()) {
        QMessageBox::warning(this, windowTitle(), message);
    }
}

bool ReportDesigner::confirm(const QString& question)
{
    return QMessageBox::question(this, windowTitle(), question) == QMessageBox::Yes;
}

void ReportDesigner::setZoom(double zoom)
{
    m_zoom = std::clamp(zoom, 0.25, 4.0);
    m_canvas->updateSize();
}

void ReportDesigner::showSource(bool on)
{
    // Leaving the text applies what was typed there; a text that does not read stays.
    if (!on && m_stack->currentIndex() == 1 && m_source->toPlainText() != QString(m_doc.text()).remove(u'\r')) {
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
    m_sourceAction->setChecked(on);
}

void ReportDesigner::applySource()
{
    if (!m_doc.setText(m_source->toPlainText(), tr2("تعديل النص", "Edit the text"))) {
        m_sourceError->setText(m_doc.error());
        m_sourceAction->setChecked(true);
        return;
    }
    m_sourceError->clear();
    m_stack->setCurrentIndex(0);
    m_sourceAction->setChecked(false);
}

int ReportDesigner::targetBand() const
{
    for (const int line : m_selection) {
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
    m_canvas->setFocus();
}

void ReportDesigner::addBand(const QString& keyword)
{
    QString statement = keyword;
    const bool needsSet = keyword == QLatin1String("header") || keyword == QLatin1String("groupheader") || keyword == QLatin1String("data")
        || keyword == QLatin1String("groupfooter") || keyword == QLatin1String("footer");
    if (needsSet) {
        bool ok = false;
        const QString set = QInputDialog::getItem(this, windowTitle(), tr2("مجموعة البيانات:", "Data set:"), dataSetNames(), 0, true, &ok);
        if (!ok || set.trimmed().isEmpty()) {
            return;
        }
        statement += QLatin1Char(' ') + statementValue(set.trimmed());
        if (keyword == QLatin1String("groupheader")) {
            const QString on = QInputDialog::getText(this, windowTitle(), tr2("تبدأ مجموعة جديدة عند تغير:", "A new group starts when this changes:"),
                                                     QLineEdit::Normal, QStringLiteral("[%1.%2]").arg(set.trimmed(), fieldNames(set.trimmed()).value(0)), &ok);
            if (!ok) {
                return;
            }
            statement += QStringLiteral(" on=") + statementValue(on, true);
        }
    }
    statement += QStringLiteral(" height=10");
    const int after = m_selection.isEmpty() ? -1 : m_selection.first();
    const DesignDocument::Place p = m_doc.placeOf(after);
    const int anchor = p.band >= 0 ? m_doc.lineOf(m_doc.layout().bands[p.band]) : p.table >= 0 ? m_doc.lineOf(m_doc.layout().tables[p.table]) : -1;
    const int line = m_doc.addBand(anchor, statement, tr2("إضافة شريط", "Add band"));
    if (line < 0) {
        showError(m_doc.error());
        return;
    }
    select({line});
}

QStringList ReportDesigner::dataSetNames() const
{
    QStringList out = m_data ? m_data->dataSets().names() : QStringList();
    const auto add = [&out](const QString& name) {
        if (!name.isEmpty() && !out.contains(name, Qt::CaseInsensitive)) {
            out << name;
        }
    };
    for (const Band& b : m_doc.layout().bands) {
        add(b.dataSet);
    }
    for (const Table& t : m_doc.layout().tables) {
        add(t.dataSet);
    }
    return out;
}

QStringList ReportDesigner::fieldNames(const QString& dataSet) const
{
    QStringList out;
    if (const DataSet* set = m_data ? m_data->dataSets().find(dataSet) : nullptr) {
        for (int i = 0; i < set->fieldCount(); ++i) {
            out << set->fieldName(i);
        }
        return out;
    }
    // Without the report's data: the fields the template names.
    static const QRegularExpression named(QStringLiteral("\\b([A-Za-z_]\\w*)\\.([A-Za-z_]\\w*)\\b"));
    for (auto it = named.globalMatch(m_doc.text()); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(1).compare(dataSet, Qt::CaseInsensitive) == 0 && !out.contains(m.captured(2), Qt::CaseInsensitive)) {
            out << m.captured(2);
        }
    }
    for (const Table& t : m_doc.layout().tables) {
        if (t.dataSet.compare(dataSet, Qt::CaseInsensitive) != 0) {
            continue;
        }
        for (const TableColumn& c : t.columns) {
            const QString what = StatementLine(m_doc.statement(m_doc.lineOf(c))).positional(1);
            if (!what.contains(u'[') && !out.contains(what, Qt::CaseInsensitive)) {
                out << what;
            }
        }
    }
    return out;
}

QStringList ReportDesigner::variableNames() const
{
    QStringList out = m_data ? m_data->variableNames() : QStringList();
    for (auto it = m_doc.layout().defaults.begin(); it != m_doc.layout().defaults.end(); ++it) {
        if (!out.contains(it.key(), Qt::CaseInsensitive)) {
            out << it.key();
        }
    }
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    out << QStringLiteral("Page") << QStringLiteral("TotalPages") << QStringLiteral("Line");
    return out;
}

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
    // A data set the report was not given prints empty.
    for (const QString& name : dataSetNames()) {
        if (!rep.dataSets().find(name)) {
            rep.setDataSet(name, std::make_unique<MemoryDataSet>(fieldNames(name)));
        }
    }
    // So are the variables nobody set (the report window sets them when it prints).
    static const QRegularExpression unknown(QStringLiteral("unknown variable \"([^\"]+)\""));
    for (int round = 0;; ++round) {
        try {
            return rep.prepare();
        } catch (const EReportError& e) {
            const QRegularExpressionMatch m = unknown.match(e.message());
            if (!m.hasMatch() || rep.hasVariable(m.captured(1)) || round > 1000) {
                throw;
            }
            rep.setVariable(m.captured(1), Value(QString()));
        }
    }
}

void ReportDesigner::preview()
{
    PreparedReport pages;
    try {
        pages = prepared();
    } catch (const EReportError& e) {
        showError(e.message());
        return;
    }
    showPreview(pages, this);
}

bool ReportDesigner::save()
{
    if (!m_doc.valid()) {
        showError(m_doc.error());
        return false;
    }
    bool overwrite = false;
    if (m_doc.changedOnDisk()) {
        if (!confirm(tr2("تغير الملف من برنامج آخر بعد فتحه. هل تريد استبداله؟", "Another program changed the file since it was opened. Replace it?"))) {
            return false;
        }
        overwrite = true;
    }
    if (!m_doc.save(overwrite)) {
        showError(m_doc.error());
        return false;
    }
    m_status->setText(tr2("تم الحفظ، والنسخة السابقة في ", "Saved; the previous version is in ") + QFileInfo(m_doc.path()).fileName() + QStringLiteral(".bak"));
    return true;
}

void ReportDesigner::copy()
{
    const QString text = m_doc.copy(m_selection);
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
    copy();
    deleteSelection();
}

void ReportDesigner::paste()
{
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
    const DesignDocument::Place p = m_doc.placeOf(m_selection.value(0, -1));
    const bool columns = text.startsWith(QLatin1String("column"));
    if (columns && p.table >= 0) {
        owner = m_doc.lineOf(m_doc.layout().tables[p.table]);
    }
    const QList<int> added = m_doc.paste(owner, text, columns ? QPointF() : QPointF(2, 2), tr2("لصق", "Paste"));
    if (added.isEmpty()) {
        showError(m_doc.error());
        return;
    }
    select(added);
}

void ReportDesigner::deleteSelection()
{
    if (m_selection.isEmpty()) {
        return;
    }
    if (!m_doc.remove(m_selection, tr2("حذف", "Delete"))) {
        showError(m_doc.error());
        return;
    }
    select({});
}

void ReportDesigner::bringToFront()
{
    const int count = int(m_selection.size());
    if (count && m_doc.bringToFront(m_selection, tr2("إلى الأمام", "Bring to front"))) {
        select({});
    }
}

void ReportDesigner::sendToBack()
{
    const int count = int(m_selection.size());
    if (count && m_doc.sendToBack(m_selection, tr2("إلى الخلف", "Send to back"))) {
        select({});
    }
}

void ReportDesigner::nudge(QPointF delta, bool resize)
{
    QList<int> items;
    for (const int line : m_selection) {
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
            rects << QRectF(r.topLeft(), QSizeF(std::max(0.0, r.width() + delta.x()), std::max(0.0, r.height() + delta.y())));
        }
        ok = m_doc.setGeometry(items, rects, tr2("تغيير الحجم", "Resize"), true);
    } else {
        ok = m_doc.moveItems(items, delta, tr2("نقل", "Move"), true);
    }
    if (!ok) {
        m_status->setText(m_doc.error());
    }
}

bool ReportDesigner::makeOtherLanguage()
{
    if (!m_doc.valid()) {
        showError(m_doc.error());
        return false;
    }
    const QString path = m_doc.otherLanguagePath();
    const QString name = QFileInfo(path).fileName();
    if (QFileInfo::exists(path)
        && !confirm(tr2("الملف %1 موجود. هل تريد استبداله بصورة معكوسة من هذا النموذج؟ (تحفظ النسخة السابقة في %1.bak)",
                        "%1 exists. Replace it with this template mirrored? (Its previous version is kept as %1.bak)")
                        .arg(name))) {
        return false;
    }
    QString error;
    if (!DesignDocument::writeFile(path, m_doc.mirroredText().toUtf8(), &error)) {
        showError(error);
        return false;
    }
    m_status->setText(tr2("تم إنشاء ", "Written: ") + name);
    return true;
}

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
