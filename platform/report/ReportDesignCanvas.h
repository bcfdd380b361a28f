#pragma once
// The report designer's page view: the sheet at scale with each band under a strip that
// names it and each table as it prints (titles, group rows, a row, totals). Objects are
// painted by the report engine itself (designBandItems, paintPage), their texts showing
// their [expressions]; the view adds only what a designer needs on top: outlines of
// unframed objects, the grid, the selection and its handles, guides and the rubber band.
// The mouse selects, moves, resizes and places; the arrow keys move and resize; a field
// or variable dragged from the designer's list is dropped onto a band as a text.

#include "PreparedReport.h"

#include <QHash>
#include <QLineF>
#include <QList>
#include <QRectF>
#include <QWidget>

namespace report {

class ReportDesigner;

// What a drag from the designer's list of fields and variables carries: the text of the
// object it places ("[db1.Name]").
inline constexpr const char* DesignFieldMimeType = "application/x-norvanta-report-field";

class DesignCanvas : public QWidget {
public:
    explicit DesignCanvas(ReportDesigner* designer);

    // A band or a table on the sheet: its strip and its body, in millimetres of the sheet.
    struct Area {
        int line = -1;
        int band = -1;
        int table = -1;
        QRectF caption;
        QRectF body;
        QString title;
    };
    QList<Area> areas() const;
    // The columns of a table's area, as the table prints them, over the area's height.
    QList<QRectF> columnRects(const Area& a) const;
    double ppm() const;   // pixels per millimetre
    static constexpr int Border = 16;   // pixels around the sheet
    QPointF toMm(QPointF px) const;
    QPoint toPixels(QPointF mm) const;

    void updateSize();
    // The document changed: what was painted is laid out again.
    void invalidate();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    enum class Drag { None, Move, Resize, BandHeight, Rubber };
    struct TableView {
        QList<Band> bands;   // as the table prints them
        QList<QList<PreparedItem>> items;   // of each band, as the engine lays them out
        double height = 0;
    };
    double sheetHeight(const QList<Area>& all) const;
    const TableView& tableView(int table) const;
    QList<PreparedItem> bandItems(int band) const;
    QRectF sheetRect(const Area& a, int itemLine, const Item& item) const;
    const Area* areaOfBand(const QList<Area>& all, int band) const;
    int objectAt(const QList<Area>& all, QPointF mm) const;
    // The band whose body (or strip) holds the point, and the point in its coordinates.
    const Area* bandAt(const QList<Area>& all, QPointF mm, QPointF* at) const;
    QList<QRectF> handles(const QRectF& r) const;
    bool singleItem(const Area** area, const Item** item) const;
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
    mutable QHash<int, QList<PreparedItem>> m_painted;   // band → its items as the engine lays them out
    mutable QHash<int, TableView> m_tables;
};

} // namespace report
