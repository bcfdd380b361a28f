#pragma once
// The parts of the data grid that windows do not see: the table model that maps the grid's columns onto
// the data set's item model, the cell painter and editor factory, and the row header with the indicator
// and the record numbers.

#include "T11_dbGrid.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QStyledItemDelegate>

class DataSetModel;

// Rows are the data set model's rows (passed through, never copied); columns are the grid's columns,
// each reading the field it is bound to. An inactive link shows no rows.
class TxGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TxGridModel(TxCustomDBGrid* grid);

    void setSource(DataSetModel* source);
    void setActive(bool active);
    bool active() const { return m_active; }
    // The columns were added, removed or rebound.
    void resetColumns();
    // Every cell and title may read differently (a language switch).
    void refreshAll();
    void refreshColumn(int column);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

private:
    TxCustomDBGrid* m_grid;
    QPointer<DataSetModel> m_source;
    QList<QMetaObject::Connection> m_connections;
    bool m_active = false;
    bool m_inReset = false;
    bool m_inInsert = false;
    bool m_inRemove = false;
};

class TxGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TxGridDelegate(TxCustomDBGrid* grid);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The editor open now, if any.
    QWidget* editor() const { return m_editor; }
    // Whether the user changed the editor's value since it was filled.
    static bool editorModified(const QWidget* editor);
    static void setEditorModified(QWidget* editor, bool on);
    // The value the editor holds as the field's text (line edits and pick lists).
    static QString editorText(const QWidget* editor);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    TxCustomDBGrid* m_grid;
    mutable QPointer<QWidget> m_editor;
};

// The vertical header: the indicator of the current record (arrow, I-beam while editing, asterisk while
// inserting, dots for selected records) and the record numbers.
class TxGridRowHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TxGridRowHeader(TxCustomDBGrid* grid);
    QSize sizeHint() const override;
    int indicatorWidth() const;
    int recordNumberWidth() const;
    int totalWidth() const { return indicatorWidth() + recordNumberWidth(); }
    // The title cell over the record numbers ("No." / "م"), painted into the table's corner.
    void paintCorner(QPainter* painter, const QRect& rect) const;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    TxCustomDBGrid* m_grid;
};
