#pragma once
// A client data set as a report reads it. The rows of the data set's view (after its
// filter and index), with every field — calculated and lookup fields included — are read
// once when the view is made: the layout reads each row several times (two passes, sums,
// groups), and moving the data set's cursor that often would compute its calculated fields
// (and their server look-ups) again and again. Make the view after the data set is opened
// and before the report is prepared.
//
//     ClientDataSet dbx;                     // opened through OpenQuery
//     report::ClientDataSetView view(dbx);
//     rep.setDataSet("dbx", &view);

#include "ReportData.h"

class ClientDataSet;

namespace report {

class ClientDataSetView : public DataSet {
public:
    // Walks the data set from its first record to its last and puts its cursor back where it
    // was. A closed data set gives its declared fields and no rows (a report over a query that
    // failed to open still prints, empty). Each value carries the field's display text.
    explicit ClientDataSetView(ClientDataSet& dataSet);

    int fieldCount() const override { return m_rows.fieldCount(); }
    QString fieldName(int field) const override { return m_rows.fieldName(field); }
    int rowCount() const override { return m_rows.rowCount(); }
    Value value(int row, int field) const override { return m_rows.value(row, field); }
    int fieldIndex(const QString& name) const override { return m_rows.fieldIndex(name); }

private:
    MemoryDataSet m_rows;
};

} // namespace report
