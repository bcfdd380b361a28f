#include "ReportClientDataSet.h"

#include "ClientDataSet.h"

namespace report {

namespace detail_clientdataset {

// Lets the data set's controls show again however the walk ends.
class ControlsOff {
public:
    explicit ControlsOff(ClientDataSet& ds) : m_ds(ds) { m_ds.disableControls(); }
    ~ControlsOff() { m_ds.enableControls(); }
    ControlsOff(const ControlsOff&) = delete;
    ControlsOff& operator=(const ControlsOff&) = delete;

private:
    ClientDataSet& m_ds;
};

} // namespace detail_clientdataset

ClientDataSetView::ClientDataSetView(ClientDataSet& ds)
{
    const std::vector<Field*>& fields = ds.fields();
    for (const Field* f : fields) {
        m_rows.addField(f->fieldName());
    }
    if (!ds.active() || ds.isEmpty()) {
        return;
    }
    detail_clientdataset::ControlsOff quiet(ds);
    const int saved = ds.recNo();
    ds.first();
    while (!ds.eof()) {
        QList<Value> row;
        row.reserve(qsizetype(fields.size()));
        for (const Field* f : fields) {
            // A display text that says what the value says on its own is not kept: the
            // value prints the same, and the row stays as compact as its values.
            const Value value = Value::fromVariant(f->value());
            const QString shown = f->displayText();
            row.append(shown == value.toText() ? value : value.withDisplayText(shown));
        }
        m_rows.addRow(row);
        ds.next();
    }
    ds.setRecNo(saved);
}

} // namespace report
