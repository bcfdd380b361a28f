#pragma once
// A table model over a client data set for Qt's views: one row per record in view (plus the
// record being inserted, at its place), one column per field. It reads the rows where they
// are, so a list of 100,000 records costs the view nothing until it paints a row.

#include "ClientDataSet.h"

#include <QAbstractTableModel>
#include <QPointer>

class DataSetModel : public QAbstractTableModel, private DataSetViewObserver {
    Q_OBJECT
public:
    enum Role {
        ValueRole = Qt::UserRole + 1,   // the field's value (QVariant in its type's form)
        FieldNameRole,                  // the field's name
    };

    explicit DataSetModel(ClientDataSet* dataSet, QObject* parent = nullptr);
    ~DataSetModel() override;

    ClientDataSet* dataSet() const { return m_dataSet; }
    Field* fieldAt(int column) const;
    // The column of a field (names compare without regard to case); -1 when none.
    int columnOf(const QString& fieldName) const;
    // The row of the data set's current record; -1 when there is none.
    int currentRow() const;
    // True between a view's "rows go away/come" and "they went/came": a view's current-row change meanwhile
    // is its own bookkeeping, not a move the user asked for.
    bool changingRows() const { return m_changingRows; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // DisplayRole: displayText; EditRole: text; ValueRole: value; TextAlignmentRole: the
    // field's alignment (numbers right-aligned by default).
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Moves to the row, puts the data set into edit state and sets the field's text. A refusal
    // (a field error, a before-handler's exception) returns false and is reported by
    // editFailed; the silent abort is not reported.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

signals:
    void currentRowChanged(int row);
    void editFailed(const QString& message, const QString& className);

private:
    void viewAboutToInsert(int row) override;
    void viewInserted() override;
    void viewAboutToRemove(int row) override;
    void viewRemoved() override;
    void viewRowChanged(int row) override;
    void viewReset() override;
    void viewCurrentChanged() override;

    QPointer<ClientDataSet> m_dataSet;
    int m_rows = 0;
    bool m_changingRows = false;
    int m_columns = 0;
};
