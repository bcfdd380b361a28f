#pragma once
// What the units of ClientDataSet share and callers never see: the field-name lists, the type
// checks of opening, the key text of the lookup index, and the link a detail keeps to its master.

#include "ClientDataSet.h"
#include "DataSource.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <vector>

namespace clientdataset_impl {

// "A;B; C" as its trimmed, non-empty names.
QStringList splitNames(const QString& names);
// Whether a column of type `column` may back a field declared `declared`.
bool compatibleTypes(DataType declared, DataType column);
// The type's name with a capital first letter, for messages.
QString typeTitle(DataType t);
// Canonical text of converted values, for the lookup index.
QString lookupKey(const QVariantList& values, const std::vector<Field*>& fields);

} // namespace clientdataset_impl

// Follows the master's current record.
class ClientDataSet::MasterLink : public DataLink {
public:
    explicit MasterLink(ClientDataSet* detail) : m_detail(detail) {}

protected:
    void activeChanged() override { m_detail->masterChanged(true); }
    void dataSetChanged() override { m_detail->masterChanged(false); }
    void dataSetScrolled() override { m_detail->masterChanged(false); }
    void stateChanged() override { m_detail->masterChanged(false); }
    void recordChanged(Field* field) override
    {
        if (!field) {
            m_detail->masterChanged(false);
            return;
        }
        for (const QString& name : clientdataset_impl::splitNames(m_detail->m_masterFieldNames)) {
            if (name.compare(field->fieldName(), Qt::CaseInsensitive) == 0) {
                m_detail->masterChanged(false);
                return;
            }
        }
    }

private:
    ClientDataSet* m_detail;
};
